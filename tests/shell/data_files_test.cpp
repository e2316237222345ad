/*
 * Checks the table helpers against real files in temporary folders. listMediaTables turns the .mti
 * files of one folder, or of a user folder laid over a shipped one, into sorted table names.
 * tableDirectory says which of the two folders holds a named table. seedUserTables copies the
 * shipped My Contacts and RemoveEmails tables, with all their companion files, into the user's
 * folder, and defaultMediaTableIndex picks the preferred table from a list. Each test writes its
 * files before calling a helper, so results depend only on what the test made; makeFiles, mode and
 * contents serve the later tests.
 */
#include "shell/data_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

namespace norvale::shell {
namespace {

// The expected list shows the rules the helper keeps. Only files with an .mti suffix in any case
// count, and only the last .mti is cut, so x.mti.mti gives x.mti. RemoveEmails is dropped in every
// spelling, but RemoveEmails2 stays. The .txt, .bak, .mtd and .mt files are skipped. Names sort
// without regard to case, so alpha comes before Canada Media.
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
    // A folder with the table suffix checks that only files, not folders, are listed.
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
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(listMediaTables(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// Makes each file of `files` (name, contents) in `folder`.
::testing::AssertionResult makeFiles(const QString& folder,
                                     std::initializer_list<std::pair<const char*, const char*>> files) {
    // mkpath also succeeds when the folder already exists, so a test can add files to a folder it
    // made earlier.
    if (!QDir().mkpath(folder)) return ::testing::AssertionFailure() << "mkpath";
    for (const auto& [name, contents] : files) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
        // Writing an empty text returns 0, which is not below zero, so empty files are made
        // without counting as a failure.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) < 0)
            return ::testing::AssertionFailure() << name;
    }
    return ::testing::AssertionSuccess();
}

// The mode bits, as the system holds them (whoever runs the test).
std::filesystem::perms mode(const QString& path) {
    // encodeName gives the path in the file system's encoding, and masking keeps only the
    // permission bits, so the result compares directly with values such as owner_read |
    // owner_write.
    return std::filesystem::status(QFile::encodeName(path).toStdString()).permissions() &
           std::filesystem::perms::mask;
}

QByteArray contents(const QString& file) {
    QFile f(file);
    // An absent or unreadable file reads as the text (missing), so a failed expectation cannot be
    // mistaken for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST(DataFilesTest, UsersTablesBesideTheShippedOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    ASSERT_TRUE(makeFiles(user, {{"My Contacts.mti", ""},
                                 {"RemoveEmails.mti", ""},
                                 {"usa media.mti", ""},
                                 {"Zoo.mti", ""},
                                 {"notes.txt", ""}}));
    ASSERT_TRUE(makeFiles(shipped, {{"USA Media.mti", ""},
                                    {"Canada Media.mti", ""},
                                    {"My Contacts.mti", ""},
                                    {"RemoveEmails.mti", ""},
                                    {"a b.mti", ""},
                                    {"Labels.mt", ""}}));

    // The user's "usa media" hides the shipped "USA Media"; the order is
    // that of the file names, as in one folder.
    const QStringList both = {QStringLiteral("a b"), QStringLiteral("Canada Media"),
                              QStringLiteral("My Contacts"), QStringLiteral("usa media"),
                              QStringLiteral("Zoo")};
    EXPECT_EQ(listMediaTables(user, shipped), both);
    // A trailing slash on the user folder must not change the result.
    EXPECT_EQ(listMediaTables(user + QLatin1Char('/'), shipped), both);
    // The same folder given twice must not list its tables twice, and a missing user folder falls
    // back to the shipped list alone.
    EXPECT_EQ(listMediaTables(shipped, shipped), listMediaTables(shipped));
    EXPECT_EQ(listMediaTables(dir.filePath(QStringLiteral("missing")), shipped),
              listMediaTables(shipped));

    EXPECT_EQ(tableDirectory(QStringLiteral("My Contacts"), user, shipped), user);
    EXPECT_EQ(tableDirectory(QStringLiteral("usa media"), user, shipped), user);
    // The lookup ignores case, so USA Media resolves to the user's usa media file.
    EXPECT_EQ(tableDirectory(QStringLiteral("USA Media"), user, shipped), user);
    EXPECT_EQ(tableDirectory(QStringLiteral("Canada Media"), user, shipped), shipped);
    // A name found in neither folder is given the shipped folder.
    EXPECT_EQ(tableDirectory(QStringLiteral("Nowhere"), user, shipped), shipped);
}

// Builds a shipped folder of three tables, each a header (.mti) and a records file (.MTD), one
// with an extra .ma1 file, plus Labels.mt. The user folder under the same root is not made, so the
// seeding must create it.
class SeedUserTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The empty tables as an installed copy ships them: not writable.
        ASSERT_TRUE(makeFiles(m_shipped, {{"My Contacts.mti", "contacts header"},
                                          {"My Contacts.MTD", "contacts records"},
                                          {"My Contacts.ma1", "contacts index"},
                                          {"RemoveEmails.mti", "removed header"},
                                          {"RemoveEmails.MTD", "removed records"},
                                          {"USA Media.mti", "usa header"},
                                          {"USA Media.MTD", "usa records"},
                                          {"Labels.mt", "labels"}}));
        // Read-only sources show that the owner read/write mode expected on the copies comes from
        // the seeding, not from the source files.
        for (const QString& name : QDir(m_shipped).entryList(QDir::Files))
            QFile::setPermissions(QDir(m_shipped).filePath(name),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    QString user(const QString& name) const { return QDir(m_user).filePath(name); }
    QStringList userFiles() const {
        QDir dir(m_user);
        // QDir::Name sorts by case, so upper case comes first: My Contacts.MTD comes before My
        // Contacts.ma1, which comes before My Contacts.mti.
        dir.setSorting(QDir::Name);
        return dir.entryList(QDir::Files);
    }

    QTemporaryDir m_dir;
    // Members are initialised in declaration order, so m_dir already exists when these paths are
    // built from it.
    QString m_shipped = m_dir.filePath(QStringLiteral("share/norvale"));
    QString m_user = m_dir.filePath(QStringLiteral("data/norvale"));
};

TEST_F(SeedUserTablesTest, FirstStartCopiesTheWritableTablesForThisUserAlone) {
    // An empty string means success; a failure returns a non-empty message, as the last test
    // shows.
    EXPECT_EQ(seedUserTables(m_user, m_shipped), QString());
    // USA Media and Labels.mt are not copied. Every file of the two seeded tables is copied,
    // whatever the case of its suffix.
    EXPECT_EQ(userFiles(), QStringList({"My Contacts.MTD", "My Contacts.ma1", "My Contacts.mti",
                                        "RemoveEmails.MTD", "RemoveEmails.mti"}));
    EXPECT_EQ(contents(user("My Contacts.MTD")), "contacts records");
    EXPECT_EQ(contents(user("RemoveEmails.mti")), "removed header");
    using std::filesystem::perms;
    // The new user folder is open to its owner alone (rwx), and each copy is read/write for the
    // owner alone, although the sources were read-only for all.
    EXPECT_EQ(mode(m_user), perms::owner_all);
    for (const QString& name : userFiles())
        EXPECT_EQ(mode(user(name)), perms::owner_read | perms::owner_write)
            << name.toStdString();
}

// A user table counts as present without regard to case. The user's my contacts stops My Contacts
// from being copied, while the absent RemoveEmails is still seeded.
TEST_F(SeedUserTablesTest, TheUsersOwnTablesAreNeverReplaced) {
    ASSERT_TRUE(makeFiles(m_user, {{"my contacts.mti", "own header"}, {"my contacts.MTD", "own"}}));
    EXPECT_EQ(seedUserTables(m_user, m_shipped), QString());
    EXPECT_EQ(contents(user("my contacts.MTD")), "own");
    EXPECT_FALSE(QFileInfo::exists(user("My Contacts.mti")));
    EXPECT_EQ(contents(user("RemoveEmails.MTD")), "removed records");

    // A second start changes nothing.
    ASSERT_TRUE(makeFiles(m_user, {{"RemoveEmails.MTD", "one address"}}));
    EXPECT_EQ(seedUserTables(m_user, m_shipped), QString());
    EXPECT_EQ(contents(user("RemoveEmails.MTD")), "one address");
}

TEST_F(SeedUserTablesTest, CopyCutShortIsMadeWholeAtTheNextStart) {
    // The header is copied last: without it the table was never whole.
    ASSERT_TRUE(makeFiles(m_user, {{"My Contacts.MTD", "half"}, {"My Contacts.MTD.part", "h"}}));
    // A records file with a .part leftover and no header is treated as an unfinished copy. The
    // records are overwritten, the header is added and the .part file is removed.
    EXPECT_EQ(seedUserTables(m_user, m_shipped), QString());
    EXPECT_EQ(contents(user("My Contacts.MTD")), "contacts records");
    EXPECT_EQ(contents(user("My Contacts.mti")), "contacts header");
    EXPECT_FALSE(QFileInfo::exists(user("My Contacts.MTD.part")));
}

TEST_F(SeedUserTablesTest, FailuresAreSaidAndOneFolderNeedsNothing) {
    // A plain file stands where the user folder should be made, so seeding fails and returns a
    // non-empty message.
    ASSERT_TRUE(makeFiles(m_dir.filePath(QStringLiteral("data")), {{"norvale", "a file"}}));
    EXPECT_NE(seedUserTables(m_user, m_shipped), QString());

    // Run from one folder (a build, --data-dir), nothing is copied.
    EXPECT_EQ(seedUserTables(m_shipped, m_shipped + QLatin1Char('/')), QString());
    // All eight shipped files are still there and nothing was added beside them.
    EXPECT_EQ(QDir(m_shipped).entryList(QDir::Files).size(), 8);
}

// The index is that of the name equal to USA Media without regard to case. USA Media 2 and USA do
// not match, and a list without a match gives -1.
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
