// norvale-rtf2html: converts an RTF file to the HTML that Norvale e-mails.
//
//   norvale-rtf2html [--stats] [FILE]   (standard input when FILE is missing or "-")
//   norvale-rtf2html --version
//
// --stats reports on standard error the bytes read and written, the seconds
// from reading to the end of writing, and the peak memory (for benchmarks).
//
// The conversion is the mail's converter (mailHtmlSettings()) fed
// the way the send windows feed it: the text is split into lines and joined
// with CR LF first. The HTML goes to standard output as bytes.

#include "compose/rtf_converter.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <sys/stat.h>

namespace {

constexpr const char* kUsage =
    "usage: norvale-rtf2html [--stats] [FILE]\n"
    "Converts RTF (from FILE or standard input) to HTML on standard output.\n"
    "--stats reports sizes, seconds and peak memory on standard error.\n";

// Reads a whole stream; a regular file in one read of its known size.
std::string readAll(std::FILE* in) {
    std::string bytes;
    struct stat info {};
    if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() < 65536 ? 65536 : bytes.size() * 2);
        const std::size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, in);
        used += got;
        if (got == 0) break;
    }
    bytes.resize(used);
    return bytes;
}

// The process's peak resident memory in kB, from /proc (0 when unknown).
long peakMemoryKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = "-";
    bool stats = false;
    if (argc > 1 && std::string(argv[1]) == "--stats") {
        stats = true;
        --argc;
        ++argv;
    }
    if (argc > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argc == 2) {
        const std::string arg = argv[1];
        if (arg == "--version") {
            std::printf("%s\n", norvale::compose::RtfConverter::versionText().c_str());
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        path = arg;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        std::string rtf;
        if (path == "-") {
            rtf = readAll(stdin);
        } else {
            std::FILE* in = std::fopen(path.c_str(), "rb");
            if (!in) {
                std::fprintf(stderr, "norvale-rtf2html: %s: %s\n", path.c_str(),
                             std::strerror(errno));
                return 1;
            }
            rtf = readAll(in);
            std::fclose(in);
        }
        norvale::compose::RtfConverter converter(norvale::compose::mailHtmlSettings());
        const std::string html = converter.convertRichEdit(rtf);
        const std::size_t inputSize = rtf.size();
        rtf.clear();
        rtf.shrink_to_fit();
        if (std::fwrite(html.data(), 1, html.size(), stdout) != html.size() ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "norvale-rtf2html: cannot write the output\n");
            return 1;
        }
        if (stats) {
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            std::fprintf(stderr, "in %zu out %zu seconds %.6f conversion %.6f peak_kb %ld\n",
                         inputSize, html.size(), seconds.count(),
                         std::chrono::duration<double>(converter.lastDuration()).count(),
                         peakMemoryKb());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvale-rtf2html: %s\n", e.what());
        return 1;
    }
    return 0;
}
