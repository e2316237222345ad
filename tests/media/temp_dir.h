// A directory of its own under the system's temporary directory, removed
// with everything in it when the object goes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace norvale::media::testing {

class TempDir {
public:
    explicit TempDir(const std::string& label = "media") {
        static int counter = 0;
        m_path =
            std::filesystem::temp_directory_path() /
            ("norvale-" + label + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace norvale::media::testing
