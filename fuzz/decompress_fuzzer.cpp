// The decompressor on arbitrary bytes: a result or "Compressed file is
// corrupt", never a crash, a hang or a runaway allocation.

#include "container/compression.h"
#include "container/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        const std::string out = norvale::container::decompressBuffer(input);
        // The stored size is what comes out.
        const auto stored = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                       static_cast<std::uint32_t>(data[3]) << 24);
        if (out.size() != stored) std::abort();
    } catch (const norvale::container::CorruptFileError&) {
    }
    return 0;
}
