// A small disk for tests of what a full disk does: a tmpfs of a given size
// mounted on a temporary folder, unmounted with the object. Mounting needs
// root (as in CI); path() is empty when the disk could not be had.
#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace norvale::mailing {

class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        if (::geteuid() != 0 || !m_dir.isValid()) return;
        const std::string at = m_dir.path().toStdString();
        if (std::system(("mount -t tmpfs -o size=" + size + " tmpfs '" + at + "' 2>/dev/null").c_str()) == 0)
            m_path = at;
    }
    ~SmallDisk() {
        if (!m_path.empty()) [[maybe_unused]] int ignored = std::system(("umount '" + m_path + "'").c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& path() const { return m_path; }
    // Takes whatever room is left on it.
    void fill() const {
        std::ofstream out(m_path + "/filler", std::ios::binary);
        const std::string block(64 * 1024, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }

private:
    QTemporaryDir m_dir;
    std::string m_path;
};

}  // namespace norvale::mailing
