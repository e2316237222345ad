// Inputs shared by the container benchmarks.
#pragma once

#include <string>

namespace norvale::bench {

// The plain directory image of a typical small project (about 2 KB).
const std::string& projectImage();
// 1 MB of mixed text.
const std::string& textCorpus();

}  // namespace norvale::bench
