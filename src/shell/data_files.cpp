#include "shell/data_files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace norvale::shell {

namespace {

constexpr const char* kTableExtension = ".mti";
constexpr const char* kRemovedAddressesTable = "REMOVEEMAILS.MTI";

// Table names are compared in upper case throughout the program.
bool sameTableName(const QString& a, const QString& b) {
    return a.toUpper() == b.toUpper();
}

}  // namespace

QStringList listMediaTables(const QString& directory) {
    QDir dir(directory);
    dir.setNameFilters({QLatin1Char('*') + QLatin1String(kTableExtension)});
    // Without QDir::CaseSensitive the mask matches "X.MTI" as well.
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Unsorted);

    QStringList fileNames = dir.entryList();
    std::sort(fileNames.begin(), fileNames.end(), [](const QString& a, const QString& b) {
        const int blind = QString::compare(a, b, Qt::CaseInsensitive);
        // Names differing only in case still get one fixed order.
        return blind != 0 ? blind < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });

    const qsizetype extensionLength = qsizetype(qstrlen(kTableExtension));
    QStringList tables;
    for (const QString& fileName : fileNames) {
        if (sameTableName(fileName, QLatin1String(kRemovedAddressesTable))) continue;
        const QString baseName = fileName.chopped(extensionLength);
        if (!baseName.isEmpty()) tables.append(baseName);
    }
    return tables;
}

int defaultMediaTableIndex(const QStringList& tables) {
    const QString wanted = QString::fromLatin1(kDefaultMediaTable);
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (sameTableName(tables[i], wanted)) return int(i);
    }
    return -1;
}

}  // namespace norvale::shell
