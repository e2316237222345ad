/*
 * Parses the benchmark flags, rejects any it does not recognise, then gives an AnchorReporter
 * labelled pairs of run names before any benchmark runs, so the pairs must be registered before
 * RunSpecifiedBenchmarks. Names carry the argument after a slash, so "BM_Compress/0" is
 * BM_Compress on the 2 KB project image.
 */
#include "support/anchor_reporter.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv first; anything left over ends the program
    // with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    norvale::bench::AnchorReporter reporter;
    reporter.compare("compress 2 KB project image vs zlib -6", "BM_Compress/0",
                     "BM_ZlibCompress/0");
    reporter.compare("compress 1 MB text vs zlib -6", "BM_Compress/1", "BM_ZlibCompress/1");
    reporter.compare("decompress 2 KB project image vs inflate", "BM_Decompress/0",
                     "BM_ZlibInflate/0");
    reporter.compare("decompress 1 MB text vs inflate", "BM_Decompress/1", "BM_ZlibInflate/1");
    reporter.compare("DecipherText 31-byte address vs key schedule", "BM_DecipherText",
                     "BM_BlowfishKeySchedule");
    reporter.compare("load 851-byte file claiming 2 GB vs 2 KB project", "BM_LoadCrafted/0",
                     "BM_LoadProject");
    reporter.compare("load 851-byte file claiming 6.9 MB vs 2 KB project", "BM_LoadCrafted/1",
                     "BM_LoadProject");
    reporter.compare("load 50 000 entries in reverse order vs in order", "BM_LoadDirectory/1",
                     "BM_LoadDirectory/0");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
