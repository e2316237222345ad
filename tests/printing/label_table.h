// Writes a label table "Labels.mt" into a folder, as the program ships it:
// the rows of media::labelSheets() unless others are given. Header-only;
// used by the printing tests and the labels window tests.
#pragma once

#include "media/media_schema.h"
#include "media/sample_tables.h"
#include "tables/table_dataset.h"
#include "tables/table_definition.h"

#include <filesystem>
#include <vector>

namespace norvale::printing::testing {

inline void writeLabelTable(const std::filesystem::path& directory,
                            const std::vector<media::LabelSheet>& sheets = media::labelSheets()) {
    tables::createTable(directory, media::labelsDefinition(), true);
    tables::TableDataset table;
    table.setTableName((directory / std::string(media::kLabelsFile)).string());
    table.open();
    using tables::Value;
    for (const media::LabelSheet& s : sheets) {
        table.append();
        table.setValue("LabelID", Value::integer(s.id));
        table.setValue("LabelName", Value::text(s.name));
        table.setValue("LabelWidth", Value::floating(s.width));
        table.setValue("LabelHeight", Value::floating(s.height));
        table.setValue("Columns", Value::integer(s.columns));
        table.setValue("Rows", Value::integer(s.rows));
        table.setValue("PageLeftMargin", Value::floating(s.leftMargin));
        table.setValue("PageTopMargin", Value::floating(s.topMargin));
        table.setValue("HGap", Value::floating(s.horizontalGap));
        table.setValue("VGap", Value::floating(s.verticalGap));
        table.post();
    }
    table.close();
}

}  // namespace norvale::printing::testing
