// Reading a file the user attaches to the release: its bytes, its name as
// the reader will see it and its type from its content and name.
#pragma once

#include "project/project_document.h"

#include <QString>

#include <cstddef>
#include <stdexcept>

namespace norvale::project {

// No single file may make a message bigger than receivers take.
inline constexpr std::size_t kLargestAttachment = 20u << 20;

struct AttachError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws AttachError, naming the file, when it cannot be read or is larger
// than kLargestAttachment.
AttachedFile readAttachedFile(const QString& path);

}  // namespace norvale::project
