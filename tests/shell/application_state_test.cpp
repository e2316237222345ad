/*
 * Checks how the program finds its folders and what state it starts with: resolveDataFolders picks
 * the data folder from a --data-dir argument, then the NORVALE_DATA_DIR variable, then the
 * executable's folder, and an installed copy splits the user's tables into the XDG data folder
 * while the shipped tables stay under share. ApplicationState is then built on those folders and
 * lists and locates tables across the user's and the shipped folder, with a given or default
 * settings store. Each case sets environment variables through ScopedEnv, where a null value means
 * unset. projectArgument picks the project file from the command line.
 */
#include "shell/application_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace norvale::shell {
namespace {

// A separator is added only when missing, so the root stays a single slash.
TEST(DataDirectoryTest, TrailingSeparator) {
    struct Case {
        const char* directory;
        const char* want;
    };
    const Case cases[] = {
        {"/opt/norvale", "/opt/norvale/"},
        {"/opt/norvale/", "/opt/norvale/"},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withTrailingSeparator(QString::fromUtf8(c.directory)).toStdString(), c.want);
    }
}

// The last --data-dir wins in either form; an empty value or an empty variable counts as not
// given; a relative folder is made absolute against the working folder; the executable's folder is
// cleaned of "." and ".."; an option without a value falls through to the variable; and a longer
// option name is not taken for it.
TEST(DataDirectoryTest, ArgumentThenEnvironmentThenExecutableDirectory) {
    const QString cwd = QDir::currentPath();
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray environment;  // null: not set
        const char* executableDirectory;
        QString want;
    };
    const QString prog = QStringLiteral("norvale");
    const QString dd = QStringLiteral("--data-dir");
    const Case cases[] = {
        {"executable directory", {prog}, {}, "/opt/norvale", QStringLiteral("/opt/norvale/")},
        {"executable directory with separator",
         {prog},
         {},
         "/opt/norvale/",
         QStringLiteral("/opt/norvale/")},
        {"executable directory cleaned",
         {prog},
         {},
         "/opt/x/../norvale/./",
         QStringLiteral("/opt/norvale/")},
        {"empty environment ignored",
         {prog},
         QByteArray(""),
         "/opt/norvale",
         QStringLiteral("/opt/norvale/")},
        {"environment", {prog}, "/srv/data", "/opt/norvale", QStringLiteral("/srv/data/")},
        {"two arguments",
         {prog, dd, QStringLiteral("/a/b")},
         "/srv/data",
         "/opt/norvale",
         QStringLiteral("/a/b/")},
        {"one argument",
         {prog, QStringLiteral("--data-dir=/a/b/")},
         "/srv/data",
         "/opt/norvale",
         QStringLiteral("/a/b/")},
        {"after a project file",
         {prog, QStringLiteral("release.nvp"), dd, QStringLiteral("/a")},
         {},
         "/opt/norvale",
         QStringLiteral("/a/")},
        {"last one counts",
         {prog, dd, QStringLiteral("/a"), QStringLiteral("--data-dir=/b")},
         {},
         "/opt/norvale",
         QStringLiteral("/b/")},
        {"relative",
         {prog, dd, QStringLiteral("rel/dir")},
         {},
         "/opt/norvale",
         cwd + QStringLiteral("/rel/dir/")},
        {"option without value",
         {prog, dd},
         "/srv/data",
         "/opt/norvale",
         QStringLiteral("/srv/data/")},
        {"empty value",
         {prog, QStringLiteral("--data-dir=")},
         {},
         "/opt/norvale",
         QStringLiteral("/opt/norvale/")},
        {"similar option",
         {prog, QStringLiteral("--data-directory=/a")},
         {},
         "/opt/norvale",
         QStringLiteral("/opt/norvale/")},
    };
    for (const Case& c : cases) {
        const ScopedEnv env("NORVALE_DATA_DIR", c.environment);
        // Not an installed copy: one folder holds the tables, the user's too.
        const DataFolders folders =
            resolveDataFolders(c.arguments, QString::fromUtf8(c.executableDirectory));
        EXPECT_EQ(folders.user, c.want) << c.name;
        EXPECT_EQ(folders.shipped, c.want) << c.name;
        // The program folder stays the executable's folder, whichever source gave the data folder.
        EXPECT_EQ(folders.program, QStringLiteral("/opt/norvale/")) << c.name;
    }
}

// An installed copy: PREFIX/bin/norvale beside PREFIX/share/norvale.
TEST(DataDirectoryTest, InstalledCopyKeepsTheUsersTablesInTheXdgDataFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("prefix/bin"));
    // PREFIX/bin maps to PREFIX/share/norvale/ with a trailing separator; both folders are then
    // created so the tree on disk is laid out like an installed copy.
    const QString shipped = installedDataDirectory(bin);
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(shipped));
    EXPECT_EQ(shipped, dir.filePath(QStringLiteral("prefix/share/norvale/")));

    const QByteArray home = QFile::encodeName(dir.filePath(QStringLiteral("home")));
    const QByteArray xdg = QFile::encodeName(dir.filePath(QStringLiteral("xdg")));
    const QString prog = QStringLiteral("norvale");
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray dataHome;     // XDG_DATA_HOME; null: not set
        QByteArray environment;  // NORVALE_DATA_DIR; null: not set
        QString user;
        QString tables;
    };
    // With XDG_DATA_HOME set the user's folder is a norvale folder inside it; unset, it falls back
    // to .local/share/norvale under HOME; an argument or NORVALE_DATA_DIR puts the user's and the
    // shipped tables in one folder.
    const Case cases[] = {
        {"XDG_DATA_HOME", {prog}, xdg, {}, dir.filePath("xdg/norvale/"), shipped},
        {"default of XDG_DATA_HOME",
         {prog},
         {},
         {},
         dir.filePath("home/.local/share/norvale/"),
         shipped},
        {"data directory argument: one folder for everything",
         {prog, QStringLiteral("--data-dir"), dir.filePath("own")},
         xdg,
         {},
         dir.filePath("own/"),
         dir.filePath("own/")},
        {"data directory variable",
         {prog},
         xdg,
         QFile::encodeName(dir.filePath("env")),
         dir.filePath("env/"),
         dir.filePath("env/")},
    };
    // HOME points into the temporary folder for every case so the default XDG location is never
    // the real home.
    const ScopedEnv homeEnv("HOME", home);
    for (const Case& c : cases) {
        const ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        const ScopedEnv named("NORVALE_DATA_DIR", c.environment);
        const DataFolders folders = resolveDataFolders(c.arguments, bin);
        EXPECT_EQ(folders.user, c.user) << c.name;
        EXPECT_EQ(folders.shipped, c.tables) << c.name;
        // The help page is the installed one, whatever holds the tables.
        EXPECT_EQ(folders.program, shipped) << c.name;
    }
}

// The table list and the folder of each table, with a user's folder and a
// shipped one.
TEST(ApplicationStateTest, ListsAndOpensTablesOfBothFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath(QStringLiteral("user/"));
    const QString shipped = dir.filePath(QStringLiteral("shipped/"));
    // Creates the folder if needed and an empty file in it, returning whether the file could be
    // opened for writing.
    const auto touch = [](const QString& folder, const char* name) {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QString::fromUtf8(name)));
        return file.open(QIODevice::WriteOnly);
    };
    for (const char* name : {"My Contacts.mti", "RemoveEmails.mti", "Local Press.mti"})
        ASSERT_TRUE(touch(user, name));
    for (const char* name : {"My Contacts.mti", "RemoveEmails.mti", "USA Media.mti", "Labels.mt"})
        ASSERT_TRUE(touch(shipped, name));

    ApplicationState state(DataFolders{user, shipped, shipped},
                           std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("s.ini"))));
    EXPECT_EQ(state.dataDirectory(), user);
    EXPECT_EQ(state.shippedDataDirectory(), shipped);
    // Tables are the base names of .mti files from both folders, each listed once and sorted;
    // RemoveEmails and files with other suffixes are not listed.
    EXPECT_EQ(state.mediaTables(),
              QStringList({QStringLiteral("Local Press"), QStringLiteral("My Contacts"),
                           QStringLiteral("USA Media")}));
    // A table present in both folders opens from the user's folder; one only shipped opens from
    // the shipped folder.
    EXPECT_EQ(state.tableDirectory(QStringLiteral("My Contacts")), user);
    EXPECT_EQ(state.tableDirectory(QStringLiteral("Local Press")), user);
    EXPECT_EQ(state.tableDirectory(QStringLiteral("USA Media")), shipped);
}

TEST(ApplicationStateTest, StartsEmptyWithTheDataKey) {
    QTemporaryDir dir;
    auto settings = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("s.ini")));
    SettingsStore* const given = settings.get();
    // Built from one folder, the state adds the trailing separator and uses that folder for data,
    // shipped tables and program alike.
    ApplicationState state(QStringLiteral("/opt/norvale"), std::move(settings));

    EXPECT_EQ(state.dataDirectory(), QStringLiteral("/opt/norvale/"));
    EXPECT_EQ(state.shippedDataDirectory(), QStringLiteral("/opt/norvale/"));
    EXPECT_EQ(state.programDirectory(), QStringLiteral("/opt/norvale/"));
    EXPECT_EQ(state.dataKey(), QStringLiteral("KWT904"));
    EXPECT_TRUE(state.projectFileName().isEmpty());
    EXPECT_FALSE(state.myContactsMode());
    EXPECT_FALSE(state.resumePending());
    EXPECT_TRUE(state.pendingRecipients().empty());
    EXPECT_TRUE(state.serverRecipients().empty());
    // The state keeps the very store it was given, not a copy of it.
    EXPECT_EQ(&state.settings(), given);
}

TEST(ApplicationStateTest, WithoutSettingsUsesTheUsersStore) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("user.ini"));
    const ScopedEnv env("NORVALE_SETTINGS_FILE", QFile::encodeName(file));
    // Given no store, the state opens the one at the file named by NORVALE_SETTINGS_FILE.
    ApplicationState state(QStringLiteral("/opt/norvale/"));
    EXPECT_EQ(state.settings().filePath(), file);
}

}  // namespace
}  // namespace norvale::shell

namespace norvale::shell {
namespace {

// The program name is skipped, and --data-dir and --screenshots each take the next argument as
// their value, while the joined --data-dir=value form takes none; the first remaining argument is
// the project and later ones are ignored.
TEST(ProjectArgumentTest, FirstArgumentThatIsNoOption) {
    const struct {
        QStringList arguments;
        QString want;
    } cases[] = {
        {{"norvale"}, ""},
        {{"norvale", "release.nvp"}, "release.nvp"},
        {{"norvale", "--data-dir", "/data", "release.nvp"}, "release.nvp"},
        {{"norvale", "--data-dir=/data", "release.nvp", "other.nvp"}, "release.nvp"},
        {{"norvale", "--screenshots", "/tmp/x"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectArgument(c.arguments), c.want) << c.arguments.join(' ').toStdString();
}

}  // namespace
}  // namespace norvale::shell
