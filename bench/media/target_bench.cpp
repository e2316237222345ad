// The target step on a full media table: building the tree, checking and
// unchecking the largest media-type group, counting the selection, a
// keyword search, a search narrowed by media type, state and text (beside
// the keyword search's walk of the same table as its anchor) and restoring
// a check mark for every record, each beside its goal, with the peak
// memory of the process.
//
//   target_bench [TABLE.mti]     (default: a generated 150 000-record table)

#include "media/media_search.h"
#include "media/media_tree_builder.h"
#include "media/sample_media.h"
#include "media/sample_tables.h"
#include "media/target_market.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace norvale::media;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, double ms, double goal) {
    std::printf("%-44s %9.1f ms   goal < %6.0f ms   %s\n", what, ms, goal, ms < goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    fs::path table;
    fs::path scratch;
    // Flags meant for the other benchmarks ("--benchmark_filter=...") are not a table.
    if (argc > 1 && !std::string(argv[1]).starts_with("--")) {
        table = argv[1];
    } else {
        scratch = fs::temp_directory_path() / ("norvale-target-bench-" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        writeMediaTable(scratch, "USA Media.mti",
                        generateMediaRecords(SampleCountry::Usa, kDefaultUsaRecords, kDefaultSampleSeed));
        table = scratch / "USA Media.mti";
    }

    TargetMarket market;
    auto start = std::chrono::steady_clock::now();
    market.openTable(QString::fromStdString(table.parent_path().string()),
                     QString::fromStdString(table.stem().string()));
    market.buildTree();
    const double build = millisecondsSince(start);
    const MediaTree& tree = market.model().tree();
    std::printf("%s: %lld records, %d tree nodes\n", table.filename().c_str(),
                static_cast<long long>(market.recordCount()), tree.size());
    report("open, walk and build the tree", build, 1000);

    // The media type with the most records.
    int largest = -1;
    int largestSize = 0;
    const std::vector<int>& top = tree.children(MediaTree::kNoNode);
    for (std::size_t i = 0; i < top.size(); ++i) {
        const int end = i + 1 < top.size() ? top[i + 1] : tree.size();
        if (end - top[i] > largestSize) {
            largestSize = end - top[i];
            largest = top[i];
        }
    }
    std::printf("largest media type \"%s\": %d nodes\n", tree.caption(largest).c_str(), largestSize);
    start = std::chrono::steady_clock::now();
    market.model().click(largest);
    report("check the largest media type", millisecondsSince(start), 100);
    start = std::chrono::steady_clock::now();
    const int selected = market.model().updateSelectedCount();
    report("count the selection", millisecondsSince(start), 50);
    std::printf("  (%d records selected)\n", selected);
    start = std::chrono::steady_clock::now();
    market.model().click(largest);
    report("uncheck it again", millisecondsSince(start), 100);

    // A media type of exactly 50 000 records in 50 categories.
    MediaTree group;
    const int type = group.append(MediaTree::kNoNode, "Magazines", -1, CheckType::Cascading);
    for (int c = 0; c < 50; ++c) {
        const int category = group.append(type, "Category " + std::to_string(c), -1, CheckType::Plain);
        for (int r = 0; r < 1000; ++r)
            group.append(category, "Outlet", c * 1000 + r, CheckType::None);
    }
    MediaTreeModel model;
    model.setTree(std::move(group));
    start = std::chrono::steady_clock::now();
    model.click(type);
    report("check a media type of 50 000 records", millisecondsSince(start), 100);
    start = std::chrono::steady_clock::now();
    model.click(type);
    report("uncheck it again", millisecondsSince(start), 100);

    start = std::chrono::steady_clock::now();
    const auto found = searchMedia(market.table(), SearchMode::KeyWord, "news", false);
    const double keyword = millisecondsSince(start);
    report("KeyWord search \"news\"", keyword, 300);
    std::printf("  (%zu records found)\n", found ? found->rows.size() : 0u);

    // The largest media type in the state with the most records of the
    // sample ("CA"), or the table's first state.
    SearchCriteria criteria;
    criteria.mediaType = tree.caption(largest);
    const std::vector<std::string>& states = market.states();
    criteria.state = std::find(states.begin(), states.end(), "CA") != states.end() ? "CA"
                     : states.empty()                                             ? ""
                                                                                  : states.front();
    criteria.text = "morning";
    start = std::chrono::steady_clock::now();
    const auto narrowed = searchMedia(market.table(), criteria, false);
    const double combined = millisecondsSince(start);
    report("media type + state + text search", combined, 300);
    std::printf("  (%zu records found with \"%s\", \"%s\", \"morning\"; %.2fx the KeyWord walk)\n",
                narrowed ? narrowed->rows.size() : 0u, criteria.mediaType.c_str(),
                criteria.state.c_str(), combined / keyword);

    std::vector<std::string> lines;
    for (int node = 0; node < tree.size(); ++node)
        if (!tree.hasChildren(node)) lines.push_back(std::to_string(node));
    start = std::chrono::steady_clock::now();
    market.restoreCheckMarks(lines);
    report("restore a check mark for every record", millisecondsSince(start), 1000);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (!scratch.empty()) fs::remove_all(scratch);
    return 0;
}
