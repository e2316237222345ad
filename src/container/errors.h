// Error families of the project-file container and its codecs.
//
// CorruptFileError carries the fixed texts the user sees: the container's
// "File is corrupt." and the decompressor's "Compressed file is corrupt".
// StreamReadError is a read past the end of the data ("Stream read error").
// FileError and ConversionError are the file system's and number parsing's.
#pragma once

#include <stdexcept>
#include <string>

namespace norvale::container {

class CorruptFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StreamReadError : public std::runtime_error {
public:
    StreamReadError() : std::runtime_error("Stream read error") {}
};

// A text that is no decimal number ("'%s' is not a valid floating point value").
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file could not be opened, created, read or written; the message names
// the file and the system's reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cipher was given a key it cannot use (an empty key).
class CipherKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kFileIsCorrupt = "File is corrupt.";
inline constexpr const char* kCompressedFileIsCorrupt = "Compressed file is corrupt";

}  // namespace norvale::container
