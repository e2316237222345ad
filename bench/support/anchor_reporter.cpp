/*
 * Collects one figure per benchmark name while the console reporter prints its usual table, then
 * prints each registered pair of figures as a ratio after that table. A figure holds the time per
 * iteration and, when the run sets them, the throughput and the output size. compare() registers
 * pairs, ReportRuns fills m_figures, and Finalize only reads both, so every compare() call has to
 * come before Finalize. With repetitions, a median aggregate replaces the single-run figure under
 * the same name and blocks any later ones.
 */
#include "support/anchor_reporter.h"

#include <cstdio>

namespace norvale::bench {

// Only records the pair; a name that never reports a run makes Finalize skip the whole row.
void AnchorReporter::compare(std::string label, std::string ours, std::string anchor) {
    m_comparisons.push_back({std::move(label), std::move(ours), std::move(anchor)});
}

void AnchorReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With --benchmark_repetitions the median stands for the benchmark.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Other aggregates such as mean or stddev are dropped, as are iteration runs with no
        // iterations; only plain iteration runs and medians become figures.
        if (!median && (run.run_type != Run::RT_Iteration || run.iterations == 0)) continue;
        const std::string name = run.run_name.str();
        // Once a name has a median, later repetitions are ignored so they cannot overwrite it;
        // iteration figures stored before the median are replaced by it through the map
        // assignment.
        if (!median && m_medians.count(name)) continue;
        if (median) m_medians.insert(name);
        Figure f;
        // The adjusted real time is in the run's own time unit; dividing by the unit's multiplier
        // gives seconds, e.g. 2500 in milliseconds over 1e3 is 2.5 s.
        f.secondsPerIteration =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
            f.bytesPerSecond = it->second.value;
        if (auto it = run.counters.find("bytes_out"); it != run.counters.end())
            f.bytesOut = it->second.value;
        m_figures[name] = f;
    }
}

void AnchorReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %14s %14s %8s\n", "ours beside the anchor", "ours", "anchor", "ratio");
    for (const Comparison& c : m_comparisons) {
        auto ours = m_figures.find(c.ours);
        auto anchor = m_figures.find(c.anchor);
        // A pair with either name missing prints nothing, not even its time row.
        if (ours == m_figures.end() || anchor == m_figures.end()) continue;
        const Figure& o = ours->second;
        const Figure& a = anchor->second;
        // Throughput is compared only when both sides set it; a speed ratio above 1 means ours is
        // faster, while a time ratio above 1 below means ours is slower.
        if (o.bytesPerSecond > 0 && a.bytesPerSecond > 0) {
            std::printf("%-44s %9.1f MB/s %9.1f MB/s %7.2fx  (speed, ours/anchor)\n",
                        c.label.c_str(), o.bytesPerSecond / 1e6, a.bytesPerSecond / 1e6,
                        o.bytesPerSecond / a.bytesPerSecond);
        } else {
            std::printf("%-44s %11.2f us %11.2f us %7.2fx  (time, ours/anchor)\n", c.label.c_str(),
                        o.secondsPerIteration * 1e6, a.secondsPerIteration * 1e6,
                        o.secondsPerIteration / a.secondsPerIteration);
        }
        if (o.bytesOut > 0 && a.bytesOut > 0)
            std::printf("%-44s %11.0f B  %11.0f B  %7.3fx  (size, ours/anchor)\n", "", o.bytesOut,
                        a.bytesOut, o.bytesOut / a.bytesOut);
    }
    std::fflush(stdout);
}

}  // namespace norvale::bench
