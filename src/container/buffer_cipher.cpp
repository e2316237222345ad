#include "container/buffer_cipher.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "container/blowfish.h"
#include "container/errors.h"
#include "util/bytes.h"

namespace norvale::container {

namespace {

constexpr std::size_t kBlockSize = 8;
// Callers use few distinct keys, often one key for thousands of short buffers
// (every enciphered address), while a schedule costs 521 block encipherments.
constexpr std::size_t kCachedSchedules = 4;

struct CachedSchedule {
    std::string key;
    std::unique_ptr<const Blowfish> cipher;
};

// The schedule for `key`, from this thread's cache when it is there. The
// cache is kept most recently used first; the last entry is the one evicted.
const Blowfish& scheduleFor(std::string_view key) {
    thread_local std::vector<CachedSchedule> cache;

    auto hit = std::find_if(cache.begin(), cache.end(),
                            [key](const CachedSchedule& entry) { return entry.key == key; });
    if (hit == cache.end()) {
        // Built before the cache is touched, so a throwing key leaves it intact.
        auto cipher = std::make_unique<const Blowfish>(key);
        if (cache.size() < kCachedSchedules) {
            cache.push_back({});
        }
        hit = cache.end() - 1;
        hit->key.assign(key);
        hit->cipher = std::move(cipher);
    }
    std::rotate(cache.begin(), hit, hit + 1);
    return *cache.front().cipher;
}

unsigned char* bytesOf(std::string& buffer) {
    return reinterpret_cast<unsigned char*>(buffer.data());
}

}  // namespace

void encipherBuffer(std::string& buffer, std::string_view key) {
    if (buffer.empty()) return;
    const Blowfish& cipher = scheduleFor(key);
    if (!cipher.keyAccepted()) return;

    const std::size_t n = buffer.size();
    const std::size_t padding = kBlockSize - (n + 1) % kBlockSize;
    buffer.append(padding, '\x01');
    buffer.push_back(static_cast<char>(padding));

    unsigned char* block = bytesOf(buffer);
    for (std::size_t offset = 0; offset < buffer.size(); offset += kBlockSize) {
        std::uint32_t left = util::getU32LE(block + offset);
        std::uint32_t right = util::getU32LE(block + offset + 4);
        cipher.encryptBlock(left, right);
        util::putU32LE(block + offset, left);
        util::putU32LE(block + offset + 4, right);
    }
}

void decipherBuffer(std::string& buffer, std::string_view key) {
    if (buffer.empty()) return;
    const Blowfish& cipher = scheduleFor(key);
    if (!cipher.keyAccepted()) return;

    // A trailing partial block is left as it is; only whole blocks were enciphered.
    const std::size_t n = buffer.size();
    const std::size_t wholeBlocks = n - n % kBlockSize;
    unsigned char* block = bytesOf(buffer);
    for (std::size_t offset = 0; offset < wholeBlocks; offset += kBlockSize) {
        std::uint32_t left = util::getU32LE(block + offset);
        std::uint32_t right = util::getU32LE(block + offset + 4);
        cipher.decryptBlock(left, right);
        util::putU32LE(block + offset, left);
        util::putU32LE(block + offset + 4, right);
    }

    const std::size_t padding = static_cast<unsigned char>(buffer.back());
    if (padding + 1 > n) {
        throw CorruptFileError("Deciphered data is shorter than its padding count");
    }
    buffer.resize(n - padding - 1);
}

}  // namespace norvale::container
