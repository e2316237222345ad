/*
 * Stores a text as the only entry, named by the key itself, of a fresh container that is
 * compressed and enciphered with that key; the saved bytes are the value. Deciphering loads them
 * with the same key and reads that entry.
 */
#include "container/text_cipher.h"

#include "container/stream_container.h"

namespace norvale::container {

std::string encipherText(std::string_view key, std::string_view text) {
    StreamContainer container;
    container.setCompressed(true);
    container.setEncrypted(true);
    container.setKey(std::string(key));
    container.writeString(key, text);
    return container.saveToBytes();
}

std::string decipherText(std::string_view key, std::string_view value) {
    // An empty value does not reach loadFromBytes, which would reject anything under ten bytes as
    // corrupt.
    if (value.empty()) return {};
    StreamContainer container;
    container.setCompressed(true);
    container.setEncrypted(true);
    container.setKey(std::string(key));
    container.loadFromBytes(value);
    return container.readString(key);
}

}  // namespace norvale::container
