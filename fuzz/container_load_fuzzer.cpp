// The container loader on arbitrary bytes: the corrupt-file or stream-read
// error, or a directory that saves and loads back unchanged.

#include "container/errors.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace norvale::container;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    StreamContainer c;
    c.setKey(std::string(kDataKey));
    try {
        c.loadFromBytes(input);
    } catch (const CorruptFileError&) {
        return 0;
    } catch (const StreamReadError&) {
        return 0;
    }
    StreamContainer copy;
    copy.setKey(c.key());
    copy.loadFromBytes(c.saveToBytes());
    if (copy.names() != c.names()) std::abort();
    for (const std::string& name : c.names())
        if (copy.readString(name) != c.readString(name)) std::abort();
    return 0;
}
