// Test data that benchmarks build themselves, reproducibly from a seed.
#pragma once

#include <cstdint>
#include <string>

namespace norvale::bench {

// Mixed text as a press-release program meets it: prose with a Zipf-like
// vocabulary, HTML and RTF paragraphs, and comma-delimited address lines.
std::string mixedTextCorpus(std::size_t size, std::uint32_t seed = 1);

}  // namespace norvale::bench
