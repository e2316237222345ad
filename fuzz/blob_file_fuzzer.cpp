// Opens arbitrary bytes as a blob file and works with it: the engine answers
// with BlobError, never a crash, a hang or a runaway allocation. A session
// that opened for writing must leave a file that opens again, with every
// blob it wrote reading back unchanged, after a compacting close.
//
// Input: a control byte (bit 0: put a usable block size at offset 0, chosen
// by bits 1-2; bit 3: open read-only), an operation count byte, the file
// image, and at the end the operations, 5 bytes each: a kind byte and a
// little-endian 32-bit argument.

#include "tables/blob_file.h"
#include "tables/errors.h"
#include "util/bytes.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace norvale::tables;

namespace {

// Each operation takes five bytes from the tail of the input: the kind at ops + k*5 and the
// little-endian argument at ops + k*5 + 1.
constexpr std::size_t kOperationSize = 5;
// Owners given out by allocate and setOwner start here and count up by one, so no two calls in a
// session get the same owner.
constexpr std::int32_t kOwnerBase = 1000000;
// Bits 1-2 of the control byte index this list: control 0b0101 gives index 2, so 128 is written at
// offset 0.
constexpr std::int32_t kBlockSizes[] = {32, 64, 128, 512};

// What the session put into one blob; the model keys it by the blob's number.
struct Written {
    std::int32_t owner;
    int field;
    std::string data;
};

// The path is built once per process, under /dev/shm when that exists, in a directory named by the
// process id, so processes running at the same time use different files.
const fs::path& scratchFile() {
    static const fs::path path = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path dir = base / ("norvale-blob-fuzz-" + std::to_string(getpid()));
        fs::create_directories(dir);
        return dir / "fuzz.blb";
    }();
    return path;
}

// The content depends only on the argument and is 1 to 1500 bytes long: argument 3001 gives 3001 %
// 1500 + 1 = 2 bytes.
std::string contentOf(std::uint32_t argument) {
    std::string s(argument % 1500 + 1, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>((argument >> (i % 24)) + i * 31);
    return s;
}

// Where the blob `number` is in the model, or the end.
std::map<std::int32_t, Written>::iterator find(std::map<std::int32_t, Written>& model,
                                               std::int32_t number) {
    return model.find(number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both the control byte and the count byte are needed.
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    // The count is capped at 31 and then at what follows the header: size 12 with count byte 5
    // needs 25 bytes but only 10 are left, so the count becomes 10 / 5 = 2 and the image is empty.
    std::size_t operations = data[1] % 32;
    if (operations * kOperationSize > size - 2) operations = (size - 2) / kOperationSize;
    const std::size_t imageSize = size - 2 - operations * kOperationSize;
    std::string image(reinterpret_cast<const char*>(data + 2), imageSize);
    const std::uint8_t* ops = data + 2 + imageSize;

    std::int32_t blockSize = 0;
    // With bit 0 set, the image is padded with zeros to at least one block, and its first four
    // bytes are overwritten with a block size from the list.
    if (control & 1) {
        blockSize = kBlockSizes[(control >> 1) & 3];
        if (image.size() < static_cast<std::size_t>(blockSize))
            image.resize(static_cast<std::size_t>(blockSize), '\0');
        norvale::util::putU32LE(reinterpret_cast<unsigned char*>(image.data()),
                                static_cast<std::uint32_t>(blockSize));
    }
    const bool readOnly = control & 8;
    const fs::path& path = scratchFile();
    {
        // The stream closes at the end of this scope, so the image is on disk before BlobFile
        // opens the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }

    std::map<std::int32_t, Written> model;  // by number
    // Keeps the model in step with compaction. It moves an entry only when owner and field match
    // what the session wrote, ignores blobs the session did not write, and aborts if the target
    // number already holds a blob of the session.
    const BlobFile::BlobMoved moved = [&](std::int32_t owner, int field, std::int32_t from,
                                          std::int32_t to) {
        const auto it = find(model, from);
        if (it == model.end() || it->second.owner != owner || it->second.field != field) return;
        Written w = std::move(it->second);
        model.erase(it);
        if (model.count(to)) std::abort();  // moved onto a live blob
        model.emplace(to, std::move(w));
    };

    BlobFile f;
    try {
        // An image that does not open, whether open returns false or throws, ends the run with
        // nothing to check.
        if (!f.open(path, readOnly)) return 0;
    } catch (const BlobError&) {
        return 0;
    }
    std::int32_t nextOwner = kOwnerBase;
    for (std::size_t k = 0; k < operations; ++k) {
        const std::uint8_t kind = ops[k * kOperationSize];
        const std::uint32_t argument = norvale::util::getU32LE(ops + k * kOperationSize + 1);
        std::int32_t number = static_cast<std::int32_t>(argument);
        // Bits 3-4 of the kind choose the number. 1 gives a block-aligned offset inside the file
        // or up to two blocks past its end. 2 gives the number of a blob in the model. Any other
        // value uses the argument as it is.
        switch ((kind >> 3) & 3) {
            case 1: {
                // For example, a 1000-byte file with 64-byte blocks gives 15 blocks, so the number
                // is (argument % 17) * 64, at most 1024.
                const auto blocks = static_cast<std::uint32_t>(fs::file_size(path) / f.blockSize());
                number = static_cast<std::int32_t>(argument % (blocks + 2)) * f.blockSize();
                break;
            }
            case 2:
                if (!model.empty()) {
                    auto it = model.begin();
                    // This takes the (argument mod size)-th blob of the session, counted in number
                    // order.
                    std::advance(it, static_cast<long>(argument % model.size()));
                    number = it->first;
                }
                break;
            default:
                break;
        }
        try {
            // Bits 0-2 pick the operation; they are read apart from the bits that chose the
            // number.
            switch (kind % 8) {
                case 0:
                    // A blob of this session must read back exactly, with its owner. Any other
                    // number may only throw BlobError.
                    if (const auto it = find(model, number); it != model.end()) {
                        try {
                            if (f.readOwned(number, it->second.owner) != it->second.data)
                                std::abort();
                        } catch (const BlobError&) {
                            std::abort();  // a blob of this session became unreadable
                        }
                    } else {
                        f.read(number);
                    }
                    break;
                case 1:
                    f.readHeader(number);
                    break;
                case 2:
                    // The upper 24 bits of the argument serve as an arbitrary owner.
                    f.readOwned(number, static_cast<std::int32_t>(argument >> 8));
                    break;
                case 3: {
                    const std::string content = contentOf(argument);
                    const int field = static_cast<int>(argument % 3);
                    const std::int32_t owner = nextOwner++;
                    const std::int32_t at = f.allocate(content, owner, field);
                    // allocate must not hand out a number the model still holds.
                    if (model.count(at)) std::abort();  // handed out a live blob
                    model[at] = {owner, field, content};
                    break;
                }
                case 4: {
                    const std::string content = contentOf(argument * 2654435761u);
                    f.rewrite(number, content);
                    // The model changes only after rewrite returns. If rewrite throws, the model
                    // keeps the old content, which the final check then expects to find.
                    if (const auto it = find(model, number); it != model.end())
                        it->second.data = content;
                    break;
                }
                case 5:
                    f.free(number);
                    // This is reached only if free did not throw.
                    model.erase(number);
                    break;
                case 6: {
                    const std::int32_t record = nextOwner++;
                    f.setOwner(number, record);
                    if (const auto it = find(model, number); it != model.end())
                        it->second.owner = record;
                    break;
                }
                default:
                    // An argument that is a multiple of 16 empties the file. Any other argument
                    // compacts it and reports each move through `moved`.
                    if (argument % 16 == 0) {
                        f.empty();
                        model.clear();
                    } else {
                        f.compact(moved);
                    }
                    break;
            }
        } catch (const BlobError&) {
        }
    }
    // The compacting close may move blobs too, and `moved` records these moves in the model.
    f.close(true, moved);
    // Only a session opened for writing is checked again.
    if (readOnly) return 0;

    // What this session wrote must have survived it.
    BlobFile again;
    try {
        // The reopen is read-only. Each blob in the model must read back with its owner and its
        // content, and any failure aborts.
        if (!again.open(path, true)) std::abort();
        for (const auto& [number, written] : model)
            if (again.readOwned(number, written.owner) != written.data) std::abort();
    } catch (const BlobError&) {
        std::abort();
    }
    return 0;
}
