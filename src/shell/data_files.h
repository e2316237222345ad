// The media tables offered in step 3: the "*.mti" table files of the data
// directory.
#pragma once

#include <QString>
#include <QStringList>

namespace norvale::shell {

inline constexpr const char* kDefaultMediaTable = "USA Media";

// Base names (without ".mti") of the table files in `directory`, sorted by
// name without regard to case; the removed-addresses table "RemoveEmails.mti"
// (in any letter case) is not a media table and is left out.
QStringList listMediaTables(const QString& directory);

// Index of "USA Media" (any letter case) in `tables`, or -1.
int defaultMediaTableIndex(const QStringList& tables);

}  // namespace norvale::shell
