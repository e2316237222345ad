// Deciphering a stored e-mail field of arbitrary bytes: a text or the
// container's error, never a crash.

#include "container/errors.h"
#include "container/text_cipher.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace norvale::container;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        const std::string text = decipherText(kDataKey, input);
        // A text that came out goes back in and out the same.
        if (decipherText(kDataKey, encipherText(kDataKey, text)) != text) std::abort();
    } catch (const CorruptFileError&) {
    } catch (const StreamReadError&) {
    }
    return 0;
}
