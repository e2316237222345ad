// The media tables offered in step 3: the "*.mti" table files of the data
// directory, or of the user's folder and the shipped folder of an installed
// copy together; and the user's own tables that must be writable.
#pragma once

#include <QString>
#include <QStringList>

namespace norvale::shell {

inline constexpr const char* kDefaultMediaTable = "USA Media";

// Base names (without ".mti") of the table files in `directory`, sorted by
// name without regard to case; the removed-addresses table "RemoveEmails.mti"
// (in any letter case) is not a media table and is left out.
QStringList listMediaTables(const QString& directory);

// The tables of both folders, sorted as above. A table of the user's folder
// hides a shipped table of the same name (names compared in upper case).
// The same folder given twice is listed once.
QStringList listMediaTables(const QString& userDirectory, const QString& shippedDirectory);

// The folder whose table the list entry `entry` names: the user's folder
// when it lists that table (names compared in upper case), else the
// shipped folder.
QString tableDirectory(const QString& entry, const QString& userDirectory,
                       const QString& shippedDirectory);

// Gives the user's folder (made, private to the user, when missing) the
// tables the program writes, "My Contacts" and "RemoveEmails", as copies of
// the shipped folder's empty ones when it lacks them; a table the user
// already has is never touched. Empty on success, else what went wrong.
QString seedUserTables(const QString& userDirectory, const QString& shippedDirectory);

// Index of "USA Media" (any letter case) in `tables`, or -1.
int defaultMediaTableIndex(const QStringList& tables);

}  // namespace norvale::shell
