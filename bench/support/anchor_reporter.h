// Console reporter that, after the usual table, prints each of our figures
// beside its anchor measured in the same run (e.g. our compressor beside
// zlib), as a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace norvale::bench {

class AnchorReporter : public benchmark::ConsoleReporter {
public:
    // `ours` and `anchor` are benchmark names as printed. Throughput (bytes
    // per second) is compared when both set it, else time per iteration. A
    // user counter "bytes_out" on both adds a size comparison.
    void compare(std::string label, std::string ours, std::string anchor);

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figure {
        double secondsPerIteration = 0;
        double bytesPerSecond = 0;
        double bytesOut = 0;
    };
    struct Comparison {
        std::string label, ours, anchor;
    };
    std::map<std::string, Figure> m_figures;
    std::set<std::string> m_medians;
    std::vector<Comparison> m_comparisons;
};

}  // namespace norvale::bench
