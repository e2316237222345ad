// The decompressor on arbitrary bytes: a result or "Compressed file is
// corrupt", never a crash, a hang or a runaway allocation.

#include "container/compression.h"
#include "container/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kMark{"\x01\x02\x03\x04\x05\x06\x07\x08", 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string out;
    bool decoded = false;
    try {
        out = norvale::container::decompressBuffer(input);
        decoded = true;
    } catch (const norvale::container::CorruptFileError&) {
    }
    if (decoded) {
        // The stored size is what comes out, and no more than the input allows.
        const auto stored = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                       static_cast<std::uint32_t>(data[3]) << 24);
        if (out.size() != stored) std::abort();
        if (out.size() > (size - 4) * norvale::container::kMaxDecompressionRatio) std::abort();
    }

    // With an expected start the output is the same when it begins so, and
    // the error otherwise: the container's mark, the output's own first
    // bytes, and those with the last one changed.
    std::string nearly = out.substr(0, 5);
    if (!nearly.empty()) nearly.back() = static_cast<char>(nearly.back() ^ 1);
    for (const std::string_view start :
         {kMark, std::string_view(out).substr(0, 5), std::string_view(nearly)}) {
        const bool begins = decoded && out.starts_with(start);
        try {
            if (norvale::container::decompressBuffer(input, start) != out || !begins) std::abort();
        } catch (const norvale::container::CorruptFileError&) {
            if (begins) std::abort();
        }
    }
    return 0;
}
