/*
 * Reads every row of the label table in the data directory into a LabelType, in table order. Two
 * helpers turn numeric cells into doubles and grid counts, so an empty, textual or non-finite cell
 * becomes 0 instead of an error. loadLabelTypes opens the table read-only, walks it from the first
 * row to end of file, and closes it.
 */
#include "printing/label_types.h"

#include "media/media_schema.h"
#include "tables/table_dataset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace norvale::printing {

namespace {

// A number field as a double; empty fields (and values that are no
// number) read as 0.
double number(const tables::TableDataset& table, const char* field) {
    // Integer cells are converted, Float and Currency cells go through asDouble, and any other
    // kind stays 0.
    const tables::Value v = table.value(field);
    double value = 0;
    switch (v.kind()) {
        case tables::Value::Kind::Integer:
            value = static_cast<double>(v.asInteger());
            break;
        case tables::Value::Kind::Float:
        case tables::Value::Kind::Currency:
            value = v.asDouble();
            break;
        default:
            break;
    }
    // NaN or infinity also becomes 0, so later layout arithmetic on the dimensions stays finite.
    return std::isfinite(value) ? value : 0;
}

// Clamps into [0, kMaxGridCount] before rounding, so a negative or huge cell cannot overflow the
// int. For example, 2.6 gives 3 and -4 gives 0.
int count(const tables::TableDataset& table, const char* field) {
    return static_cast<int>(
        std::lround(std::clamp(number(table, field), 0.0, static_cast<double>(kMaxGridCount))));
}

}  // namespace

std::vector<LabelType> loadLabelTypes(const std::string& dataDirectory) {
    tables::TableDataset table;
    table.setTableName(
        (std::filesystem::path(dataDirectory) / std::string(media::kLabelsFile)).string());
    table.setReadOnly(true);
    table.open();
    std::vector<LabelType> types;
    for (table.first(); !table.eof(); table.next()) {
        LabelType t;
        const tables::Value id = table.value(std::string(media::kLabelIdField));
        // An id stored as any kind other than an integer becomes 0.
        t.id = id.kind() == tables::Value::Kind::Integer ? static_cast<std::int32_t>(id.asInteger())
                                                         : 0;
        t.name = table.text(std::string(media::kLabelNameField));
        LabelDimensions& d = t.dimensions;
        d.labelWidth = number(table, "LabelWidth");
        d.labelHeight = number(table, "LabelHeight");
        d.columns = count(table, "Columns");
        d.rows = count(table, "Rows");
        d.leftMargin = number(table, "PageLeftMargin");
        d.topMargin = number(table, "PageTopMargin");
        d.hGap = number(table, "HGap");
        d.vGap = number(table, "VGap");
        types.push_back(std::move(t));
    }
    table.close();
    return types;
}

}  // namespace norvale::printing
