// Errors of the RTF-to-HTML converter.
//
// RtfConverterError carries the converter's own texts (kRtfHeaderMissing,
// kRecursiveReplace). ConversionError is a hex escape that is no number
// ("'$zz' is not a valid integer value"). FileExistsError ("File exists")
// and FileError come from the variants that save the result to a file.
#pragma once

#include <stdexcept>
#include <string>

namespace norvale::compose {

inline constexpr const char* kRtfHeaderMissing =
    "RTF converter: RTF header is missing. Conversion aborted.";
inline constexpr const char* kRecursiveReplace = "RTF converter: recursive string replace";
inline constexpr const char* kFileExists = "File exists";

class RtfConverterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileExistsError : public std::runtime_error {
public:
    FileExistsError() : std::runtime_error(kFileExists) {}
};

// A file could not be written; the message names the file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace norvale::compose
