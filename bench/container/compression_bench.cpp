// Our compressor and decompressor beside zlib at level 6 on the same bytes.
// zlib's streams are reused between iterations, as ours are, so neither side
// pays for allocating its tables per call.

#include "bench_data.h"
#include "container/compression.h"
#include "container/stream_container.h"
#include "support/corpus.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

namespace norvale::bench {

// Built once on first use, in a function-local static. The container holds uncompressed named
// fields and an RTF-wrapped Body of generated text, and is saved to bytes. The result is later fed
// to both compressors as a realistic small input.
const std::string& projectImage() {
    static const std::string image = [] {
        container::StreamContainer c;
        c.setCompressed(false);
        c.setDecimalSeparator('.');
        c.writeString("FirstName", "Margaret");
        c.writeString("LastName", "Holloway");
        c.writeString("Company", "Brightwater Outdoor Supply");
        c.writeString("Address1", "1450 Harbor View Drive");
        c.writeString("City", "Portland");
        c.writeString("State", "OR");
        c.writeString("Zip", "97209");
        c.writeString("Phone", "(503) 555-0147");
        c.writeString("Email", "press@brightwater.example.com");
        c.writeString("WebSite", "www.brightwater.example.com");
        c.writeString("Subject", "Brightwater opens its first store in Canada");
        c.writeString("Headline", "Brightwater Outdoor Supply Opens Vancouver Flagship");
        c.writeFloat("ReleaseDate", 46367.5);
        c.writeBoolean("HTMLFormat", true);
        c.writeString("DataFile", "USA Media");
        std::string body =
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
            "Arial;}}\r\n{\\colortbl "
            ";\\red0\\green0\\blue128;}\r\n\\viewkind4\\uc1\\pard\\f0\\fs20 ";
        body += mixedTextCorpus(1400, 42);
        body += "\\par\r\n}\r\n";
        c.writeString("Body", body);
        // substr(2) throws std::out_of_range if the saved bytes are ever shorter than two.
        return c.saveToBytes().substr(2);  // without the two flag bytes
    }();
    return image;
}

const std::string& textCorpus() {
    // 1 << 20 is 1 048 576, the 1 MB input of argument 1.
    static const std::string corpus = mixedTextCorpus(1 << 20);
    return corpus;
}

namespace {

// Only 0 selects the project image; any other argument, including 1, selects the text corpus.
const std::string& input(int which) {
    return which == 0 ? projectImage() : textCorpus();
}

// A fresh compressed buffer is made on every iteration. Throughput is counted in input bytes, and
// the bytes_out counter keeps the packed size from the last iteration.
void BM_Compress(benchmark::State& state) {
    const std::string& data = input(static_cast<int>(state.range(0)));
    std::size_t out = 0;
    for (auto _ : state) {
        std::string packed = container::compressBuffer(data);
        out = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["bytes_out"] = static_cast<double>(out);
}

void BM_Decompress(benchmark::State& state) {
    const std::string& data = input(static_cast<int>(state.range(0)));
    // The input is compressed once, outside the timed loop, so that only decompression is
    // measured.
    const std::string packed = container::compressBuffer(data);
    for (auto _ : state) {
        std::string plain = container::decompressBuffer(packed);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Holds one level-6 deflate stream for its whole life. compress only resets it, so zlib's internal
// state is allocated once, not on every call.
class ZlibDeflater {
public:
    ZlibDeflater() {
        if (deflateInit(&m_stream, 6) != Z_OK) throw std::runtime_error("deflateInit failed");
    }
    ~ZlibDeflater() { deflateEnd(&m_stream); }
    std::size_t compress(const std::string& in, std::string& out) {
        deflateReset(&m_stream);
        // deflateBound is zlib's worst-case output size, so a single deflate call with Z_FINISH
        // must reach Z_STREAM_END. After the first call with the same input, the resize does not
        // grow the buffer.
        out.resize(deflateBound(&m_stream, in.size()));
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_stream.avail_in = static_cast<uInt>(in.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("deflate failed");
        // out keeps its bound-sized length; only the first total_out bytes, counted since the
        // reset, are compressed data.
        return m_stream.total_out;
    }

private:
    z_stream m_stream{};
};

class ZlibInflater {
public:
    ZlibInflater() {
        if (inflateInit(&m_stream) != Z_OK) throw std::runtime_error("inflateInit failed");
    }
    ~ZlibInflater() { inflateEnd(&m_stream); }
    // inSize is needed because `in` is longer than the compressed data; out must already be as
    // long as the whole plain text, or the single Z_FINISH call throws.
    void decompress(const std::string& in, std::size_t inSize, std::string& out) {
        inflateReset(&m_stream);
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_stream.avail_in = static_cast<uInt>(inSize);
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        if (inflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("inflate failed");
    }

private:
    z_stream m_stream{};
};

void BM_ZlibCompress(benchmark::State& state) {
    const std::string& data = input(static_cast<int>(state.range(0)));
    ZlibDeflater deflater;
    std::string out;
    std::size_t size = 0;
    for (auto _ : state) {
        size = deflater.compress(data, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["bytes_out"] = static_cast<double>(size);
}

void BM_ZlibInflate(benchmark::State& state) {
    const std::string& data = input(static_cast<int>(state.range(0)));
    ZlibDeflater deflater;
    std::string packed;
    // The packed string keeps its deflateBound length, so packedSize is passed on separately.
    const std::size_t packedSize = deflater.compress(data, packed);
    ZlibInflater inflater;
    // Sized once, outside the timed loop, to exactly the original length, so each inflate fits in
    // one call.
    std::string out(data.size(), '\0');
    for (auto _ : state) {
        inflater.decompress(packed, packedSize, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Argument 0: the 2 KB project image; 1: the 1 MB text corpus.
BENCHMARK(BM_Compress)->Arg(0)->Arg(1);
// Each registration runs twice, as BM_ZlibCompress/0 and /1, the names that main pairs for
// comparison.
BENCHMARK(BM_ZlibCompress)->Arg(0)->Arg(1);
BENCHMARK(BM_Decompress)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1);

}  // namespace
}  // namespace norvale::bench
