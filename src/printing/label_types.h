// The label types of the label table "Labels.mt" in the data directory:
// the sheets the user picks from, each with its dimensions. The table is
// shipped with the program and only read.
#pragma once

#include "printing/label_sheet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace norvale::printing {

// The entry of the label list that stands for dimensions typed by hand.
inline constexpr const char* kCustomLabelEntry = "<Custom Label>";

struct LabelType {
    std::int32_t id = 0;         // "LabelID"
    std::string name;            // "LabelName", Windows-1252
    LabelDimensions dimensions;  // the page shifts are 0
};

// Every row of `<dataDirectory>/Labels.mt`, in table order. Throws the
// dataset's DatabaseError when the table cannot be opened or read.
std::vector<LabelType> loadLabelTypes(const std::string& dataDirectory);

}  // namespace norvale::printing
