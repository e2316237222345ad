// Loading crafted project files beside loading a real one: what a hostile
// file costs. The crafted ones are blocks of codes that use no bits, each
// block claiming 16 MB. Counters give the file's size and what it claims.

#include "bench_data.h"
#include "container/compression.h"
#include "container/errors.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "stream_builder.h"
#include "util/bytes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace norvale::bench {
namespace {

constexpr std::string_view kMark{"\x01\x02\x03\x04\x05\x06\x07\x08", 8};

// A project file of 6 + `streamSize` bytes, compressed and not enciphered:
// the stored size, `start` as one literal block per byte, then blocks of
// 65535 matches of 256 bytes.
std::string crafted(std::int32_t declared, std::size_t streamSize, std::string_view start) {
    container::StreamBuilder b(declared);
    for (unsigned char c : start)
        b.constantBlock(1, c);
    while (b.bitCount() + 52 <= streamSize * 8)
        b.constantBlock(65535, 509);
    std::string out = b.done();
    out.resize(4 + streamSize, '\0');
    return "& " + out;
}

// What the issue describes: 851 bytes claiming 2 GB, its output without the
// mark.
std::string claiming2GB() {
    return crafted(2'000'000'000, 845, "X");
}

// 851 bytes claiming all that they may (8192 bytes per byte of stream),
// beginning with the mark and one entry as large as the rest.
std::string atTheBound() {
    const std::size_t stream = 845;
    const auto declared = static_cast<std::int32_t>(stream * container::kMaxDecompressionRatio);
    std::string head(kMark);
    util::appendI32LE(head, 1);
    util::appendU16LE(head, 1);
    head += 'A';
    util::appendI32LE(head, static_cast<std::int32_t>(declared - head.size() - 4));
    return crafted(declared, stream, head);
}

std::string projectFile() {
    container::StreamContainer c;
    c.loadFromBytes("  " + projectImage());
    c.setKey(std::string(container::kDataKey));
    c.setCompressed(true);
    c.setEncrypted(true);
    return c.saveToBytes();
}

// A plain file of `count` empty entries, in name order or reversed.
std::string directory(int count, bool reversed) {
    std::string file = "  " + std::string(kMark);
    util::appendI32LE(file, count);
    for (int i = 0; i < count; ++i) {
        const std::string name = "Entry" + std::to_string(1000000 + (reversed ? count - i : i));
        util::appendU16LE(file, static_cast<std::uint16_t>(name.size()));
        file += name;
        util::appendI32LE(file, 0);
    }
    return file;
}

void load(benchmark::State& state, const std::string& file, double claimed) {
    for (auto _ : state) {
        container::StreamContainer c;
        c.setKey(std::string(container::kDataKey));
        try {
            c.loadFromBytes(file);
        } catch (const container::CorruptFileError&) {
        } catch (const container::StreamReadError&) {
        }
        benchmark::DoNotOptimize(c.names().size());
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
    state.counters["claimed_bytes"] = claimed;
}

void BM_LoadProject(benchmark::State& state) {
    load(state, projectFile(), static_cast<double>(projectImage().size()));
}

void BM_LoadCrafted(benchmark::State& state) {
    const std::string file = state.range(0) == 0 ? claiming2GB() : atTheBound();
    load(state, file, util::getI32LE(reinterpret_cast<const unsigned char*>(file.data()) + 2));
}

void BM_LoadDirectory(benchmark::State& state) {
    const std::string file = directory(50000, state.range(0) == 1);
    load(state, file, static_cast<double>(file.size()));
}

BENCHMARK(BM_LoadProject);
// Argument 0: 851 bytes claiming 2 GB; 1: 851 bytes claiming 6.9 MB.
BENCHMARK(BM_LoadCrafted)->Arg(0)->Arg(1);
// Argument 0: 50 000 entries in name order; 1: in reverse order.
BENCHMARK(BM_LoadDirectory)->Arg(0)->Arg(1);

}  // namespace
}  // namespace norvale::bench
