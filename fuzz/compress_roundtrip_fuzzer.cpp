// Whatever goes in comes out of compress and decompress unchanged.

#include "container/compression.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (norvale::container::decompressBuffer(norvale::container::compressBuffer(input)) != input)
        std::abort();
    return 0;
}
