#include "shell/data_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvale::shell {
namespace {

TEST(DataFilesTest, ListsTableFilesWithoutTheRemovedAddressesTable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* const files[] = {
        "USA Media.mti",    "Canada Media.mti",  "My Contacts.mti",  "Zeta.MTI",
        "alpha.mti",        "x.mti.mti",         "RemoveEmails.mti", "REMOVEEMAILS.MTI",
        "removeemails.Mti", "RemoveEmails2.mti", "notes.txt",        "a.mti.bak",
        "USA Media.mtd",    "Labels.mt",
    };
    for (const char* name : files) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dir.mti")));

    const QStringList want = {
        QStringLiteral("alpha"),       QStringLiteral("Canada Media"),
        QStringLiteral("My Contacts"), QStringLiteral("RemoveEmails2"),
        QStringLiteral("USA Media"),   QStringLiteral("x.mti"),
        QStringLiteral("Zeta"),
    };
    EXPECT_EQ(listMediaTables(dir.path()), want);
}

TEST(DataFilesTest, EmptyOrMissingDirectoryHasNoTables) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(listMediaTables(dir.path()).isEmpty());
    EXPECT_TRUE(listMediaTables(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(DataFilesTest, DefaultTableIndex) {
    struct Case {
        QStringList tables;
        int want;
    };
    const Case cases[] = {
        {{}, -1},
        {{QStringLiteral("Canada Media"), QStringLiteral("My Contacts")}, -1},
        {{QStringLiteral("Canada Media"), QStringLiteral("USA Media")}, 1},
        {{QStringLiteral("usa media"), QStringLiteral("Zeta")}, 0},
        {{QStringLiteral("USA Media 2"), QStringLiteral("USA"), QStringLiteral("USA MEDIA")}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultMediaTableIndex(c.tables), c.want) << c.tables.join(", ").toStdString();
    }
}

}  // namespace
}  // namespace norvale::shell
