// A field of the dataset's current record as text, as TableDataset::text()
// gives it, but without the copy that text() makes of a text field: the
// tree build and the searches read several fields of every record of
// tables of 150 000 records.
//
// Valid while the dataset stays on the record. Not copyable: the view may
// point into the object itself.
#pragma once

#include "tables/table_dataset.h"
#include "tables/value_text.h"

#include <string>
#include <string_view>

namespace norvale::media {

class FieldText {
public:
    FieldText(const tables::TableDataset& table, const std::string& field)
        : m_value(table.value(field)), m_text(textOf(m_value, m_spare)) {}
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;

    std::string_view view() const { return m_text; }

private:
    static std::string_view textOf(const tables::Value& value, std::string& spare) {
        if (value.kind() == tables::Value::Kind::Text) return value.asString();
        spare = tables::variantToText(value);
        return spare;
    }

    tables::Value m_value;
    std::string m_spare;
    std::string_view m_text;
};

}  // namespace norvale::media
