#include "shell/data_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace norvale::shell {

namespace {

constexpr const char* kTableExtension = ".mti";
constexpr const char* kRemovedAddressesTable = "REMOVEEMAILS.MTI";
// The tables the program writes; every other table is only read.
constexpr const char* kUserTables[] = {"My Contacts", "RemoveEmails"};

// Table names are compared in upper case throughout the program.
bool sameTableName(const QString& a, const QString& b) {
    return a.toUpper() == b.toUpper();
}

bool fileNameLess(const QString& a, const QString& b) {
    const int blind = QString::compare(a, b, Qt::CaseInsensitive);
    // Names differing only in case still get one fixed order.
    return blind != 0 ? blind < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QString tableFileName(const QString& table) {
    return table + QLatin1String(kTableExtension);
}

bool sameFolder(const QString& a, const QString& b) {
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

// The files of the table `table` in `directory` (its header, record,
// index and blob files: the name before the last point is the table's),
// the header file last.
QFileInfoList tableFileSet(const QString& directory, const QString& table) {
    QFileInfoList files;
    for (const QFileInfo& file : QDir(directory).entryInfoList(QDir::Files)) {
        const QString name = file.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && sameTableName(name.left(dot), table)) files.append(file);
    }
    std::stable_partition(files.begin(), files.end(), [&](const QFileInfo& file) {
        return !sameTableName(file.fileName(), tableFileName(table));
    });
    return files;
}

bool hasTable(const QString& directory, const QString& table) {
    for (const QFileInfo& file : tableFileSet(directory, table)) {
        if (sameTableName(file.fileName(), tableFileName(table))) return true;
    }
    return false;
}

// Copies `from` to `to` through a temporary name, so that a copy cut short
// never leaves a file under the table's name; the copy is the user's alone.
QString copyPrivately(const QFileInfo& from, const QString& to) {
    namespace fs = std::filesystem;
    const fs::path source(QFile::encodeName(from.absoluteFilePath()).toStdString());
    const fs::path target(QFile::encodeName(to).toStdString());
    fs::path partial = target;
    partial += ".part";
    std::error_code error;
    fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error);
    if (!error) {
        fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, error);
    }
    if (!error) fs::rename(partial, target, error);
    if (!error) return {};
    fs::remove(partial, error);
    return QStringLiteral("Cannot copy %1 to %2: %3")
        .arg(from.absoluteFilePath(), to, QString::fromLocal8Bit(error.message()));
}

}  // namespace

QStringList listMediaTables(const QString& directory) {
    QDir dir(directory);
    dir.setNameFilters({QLatin1Char('*') + QLatin1String(kTableExtension)});
    // Without QDir::CaseSensitive the mask matches "X.MTI" as well.
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Unsorted);

    QStringList fileNames = dir.entryList();
    std::sort(fileNames.begin(), fileNames.end(), fileNameLess);

    const qsizetype extensionLength = qsizetype(qstrlen(kTableExtension));
    QStringList tables;
    for (const QString& fileName : fileNames) {
        if (sameTableName(fileName, QLatin1String(kRemovedAddressesTable))) continue;
        const QString baseName = fileName.chopped(extensionLength);
        if (!baseName.isEmpty()) tables.append(baseName);
    }
    return tables;
}

QStringList listMediaTables(const QString& userDirectory, const QString& shippedDirectory) {
    QStringList tables = listMediaTables(userDirectory);
    if (sameFolder(userDirectory, shippedDirectory)) return tables;
    QSet<QString> own;
    for (const QString& table : tables) own.insert(table.toUpper());
    for (const QString& table : listMediaTables(shippedDirectory)) {
        if (!own.contains(table.toUpper())) tables.append(table);
    }
    // Ordered as the file names of one folder would be.
    std::sort(tables.begin(), tables.end(), [](const QString& a, const QString& b) {
        return fileNameLess(tableFileName(a), tableFileName(b));
    });
    return tables;
}

QString tableDirectory(const QString& entry, const QString& userDirectory,
                       const QString& shippedDirectory) {
    for (const QString& table : listMediaTables(userDirectory)) {
        if (sameTableName(table, entry)) return userDirectory;
    }
    return shippedDirectory;
}

QString seedUserTables(const QString& userDirectory, const QString& shippedDirectory) {
    if (sameFolder(userDirectory, shippedDirectory)) return {};
    const QDir user(userDirectory);
    if (!user.exists()) {
        if (!QDir().mkpath(user.absolutePath()))
            return QStringLiteral("Cannot create the folder %1").arg(user.absolutePath());
        QFile::setPermissions(user.absolutePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    for (const char* name : kUserTables) {
        const QString table = QString::fromLatin1(name);
        if (hasTable(userDirectory, table) || !hasTable(shippedDirectory, table)) continue;
        for (const QFileInfo& file : tableFileSet(shippedDirectory, table)) {
            const QString problem = copyPrivately(file, user.filePath(file.fileName()));
            if (!problem.isEmpty()) return problem;
        }
    }
    return {};
}

int defaultMediaTableIndex(const QStringList& tables) {
    const QString wanted = QString::fromLatin1(kDefaultMediaTable);
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (sameTableName(tables[i], wanted)) return int(i);
    }
    return -1;
}

}  // namespace norvale::shell
