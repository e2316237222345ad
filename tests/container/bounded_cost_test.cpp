// Crafted files that claim far more data than their size: a few hundred
// bytes of blocks whose codes use no bits, each block 16 MB of output. Every
// way in (the decompressor, a project file, an enciphered e-mail field)
// refuses them or stops at the stored size. Their cost is stated in bytes:
// each runs in a child process that reports its peak memory growth, with
// 100 MB of address space outside AddressSanitizer, so a runaway decode ends
// the child rather than the machine. The decoder's work follows the bytes it
// produces; how long that takes is measured in bench/container. An alarm
// only keeps a hung child from stalling the suite.

#include "container/buffer_cipher.h"
#include "container/compression.h"
#include "container/errors.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "stream_builder.h"
#include "util/bytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define NORVALE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVALE_ASAN 1
#endif
#endif

namespace norvale::container {
namespace {

constexpr std::string_view kMark{"\x01\x02\x03\x04\x05\x06\x07\x08", 8};
constexpr long kMB = 1024 * 1024;
// Far beyond what any case needs, even in a sanitizer build on a busy machine.
constexpr unsigned kHangGuardSeconds = 60;

// `start` as literals, one block each, then blocks of 65535 matches of 256
// bytes repeating the last byte, until the stream holds `streamSize` bytes
// after the stored size.
std::string bomb(std::int32_t declared, std::size_t streamSize, std::string_view start) {
    StreamBuilder b(declared);
    for (unsigned char c : start)
        b.constantBlock(1, c);
    while (b.bitCount() + 52 <= streamSize * 8)
        b.constantBlock(65535, 509);
    std::string out = b.done();
    out.resize(4 + streamSize, '\0');
    return out;
}

// The largest stored size accepted for a stream of `streamSize` bytes.
std::int32_t largestAccepted(std::size_t streamSize) {
    return static_cast<std::int32_t>(streamSize * kMaxDecompressionRatio);
}

// A project file, or an e-mail field's value: compressed and enciphered
// with the data key.
std::string enciphered(std::string packed) {
    encipherBuffer(packed, kDataKey);
    return "&*" + packed;
}

std::string load(const std::string& file) {
    StreamContainer c;
    c.setKey(std::string(kDataKey));
    c.loadFromBytes(file);
    std::string out = "loaded";
    for (const std::string& name : c.names())
        out += " " + name + ":" + std::to_string(c.readString(name).size());
    return out;
}

std::string decompressed(const std::string& packed) {
    const std::string out = decompressBuffer(packed);
    return "decompressed " + std::to_string(out.size());
}

std::string deciphered(const std::string& value) {
    return "deciphered " + std::to_string(decipherText(kDataKey, value).size());
}

long statusField(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

struct Cost {
    std::string outcome;  // what `work` returned or threw, or how the child ended
    long peakGrowth = 0;  // bytes of resident memory beyond the child's start
};

// Runs `work` in a child process given `seconds` and reports how it went.
Cost costOf(const std::function<std::string()>& work, unsigned seconds) {
    int fds[2];
    if (pipe(fds) != 0) return {"no pipe", 0};
    const pid_t child = fork();
    if (child < 0) return {"no fork", 0};
    if (child == 0) {
        close(fds[0]);
        alarm(seconds);
#ifndef NORVALE_ASAN
        // AddressSanitizer's shadow memory needs a vast address space; under
        // it the peak growth below is the measure.
        const rlim_t room = static_cast<rlim_t>(statusField("VmSize:")) * 1024 + 100 * kMB;
        const rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
#endif
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        std::string outcome;
        try {
            outcome = work();
        } catch (const CorruptFileError& e) {
            outcome = std::string("CorruptFileError: ") + e.what();
        } catch (const StreamReadError& e) {
            outcome = std::string("StreamReadError: ") + e.what();
        } catch (const std::bad_alloc&) {
            outcome = "out of memory";
        } catch (const std::exception& e) {
            outcome = std::string("other error: ") + e.what();
        }
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const std::string report =
            std::to_string((after.ru_maxrss - before.ru_maxrss) * 1024) + "\n" + outcome;
        const ssize_t written = write(fds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return {signal == SIGALRM ? "still working after " + std::to_string(seconds) + " s"
                                  : "ended by signal " + std::to_string(signal),
                0};
    }
    const std::size_t newline = report.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos)
        return {"no report", 0};
    return {report.substr(newline + 1), std::atol(report.c_str())};
}

TEST(BoundedCostTest, CraftedFilesCostLittle) {
    // 847 bytes of stream claiming 2 GB: about 130 blocks of 16 MB, within
    // reach of the blocks, far beyond any real ratio.
    const std::string twoGB = bomb(2'000'000'000, 847, kMark);
    // 8 KB of stream claiming all that its size allows (64 MB), but not
    // beginning with the mark.
    const std::string wrongStart =
        bomb(largestAccepted(8192), 8192, "\x01\x02\x03\x04\x05\x06\x07\x09");

    // 256 bytes claiming all that they allow (2 MB) and beginning with the
    // mark, a count of 1 and the head of an entry as large as the rest; its
    // data repeats the last byte of its size.
    const std::int32_t atBound = largestAccepted(256);
    std::string entryHead(kMark);
    util::appendI32LE(entryHead, 1);
    util::appendU16LE(entryHead, 1);
    entryHead += 'A';
    const auto entrySize = static_cast<std::int32_t>(atBound - entryHead.size() - 4);
    util::appendI32LE(entryHead, entrySize);
    const std::string oneLargeEntry = bomb(atBound, 256, entryHead);
    // The same with only the mark: the count and entry head are 08 bytes,
    // and the first entry runs past the end.
    const std::string pastTheEnd = bomb(atBound, 256, kMark);


    const long few = 16 * kMB;  // the process's own noise; the decode itself needs far less
    const long severalTimesTheBound = 3 * atBound + few;
    struct Case {
        const char* name;
        std::function<std::string()> work;
        std::string want;
        long maxGrowth;
    };
    const Case cases[] = {
        {"stream claiming 2 GB", [&] { return decompressed(twoGB); },
         "CorruptFileError: Compressed file is corrupt", few},
        {"project file claiming 2 GB", [&] { return load(enciphered(twoGB)); },
         "CorruptFileError: File is corrupt.", few},
        {"e-mail field claiming 2 GB", [&] { return deciphered(enciphered(twoGB)); },
         "CorruptFileError: File is corrupt.", few},
        {"stream of 2 GB claiming 1000 bytes", [&] { return decompressed(bomb(1000, 847, kMark)); },
         "decompressed 1000", few},
        {"project file without the mark", [&] { return load(enciphered(wrongStart)); },
         "CorruptFileError: File is corrupt.", few},
        {"e-mail field without the mark", [&] { return deciphered(enciphered(wrongStart)); },
         "CorruptFileError: File is corrupt.", few},
        {"project file as large as its size allows",
         [&] { return load(enciphered(oneLargeEntry)); }, "loaded A:" + std::to_string(entrySize),
         severalTimesTheBound},
        {"e-mail field as large as its size allows",
         [&] { return deciphered(enciphered(oneLargeEntry)); }, "deciphered 0",
         severalTimesTheBound},
        {"project file whose directory runs past the end",
         [&] { return load(enciphered(pastTheEnd)); }, "StreamReadError: Stream read error",
         severalTimesTheBound},
    };
    for (const Case& c : cases) {
        const Cost cost = costOf(c.work, kHangGuardSeconds);
        EXPECT_EQ(cost.outcome, c.want) << c.name;
        EXPECT_LE(cost.peakGrowth, c.maxGrowth) << c.name;
    }
}

}  // namespace
}  // namespace norvale::container
