#include "shell/application_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace norvale::shell {
namespace {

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
        EXPECT_EQ(resolveDataDirectory(c.arguments, QString::fromUtf8(c.executableDirectory)),
                  c.want)
            << c.name;
    }
}

TEST(ApplicationStateTest, StartsEmptyWithTheDataKey) {
    QTemporaryDir dir;
    auto settings = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("s.ini")));
    SettingsStore* const given = settings.get();
    ApplicationState state(QStringLiteral("/opt/norvale"), std::move(settings));

    EXPECT_EQ(state.dataDirectory(), QStringLiteral("/opt/norvale/"));
    EXPECT_EQ(state.dataKey(), QStringLiteral("KWT904"));
    EXPECT_TRUE(state.projectFileName().isEmpty());
    EXPECT_FALSE(state.myContactsMode());
    EXPECT_FALSE(state.resumePending());
    EXPECT_TRUE(state.pendingRecipients().empty());
    EXPECT_TRUE(state.serverRecipients().empty());
    EXPECT_EQ(&state.settings(), given);
}

TEST(ApplicationStateTest, WithoutSettingsUsesTheUsersStore) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("user.ini"));
    const ScopedEnv env("NORVALE_SETTINGS_FILE", QFile::encodeName(file));
    ApplicationState state(QStringLiteral("/opt/norvale/"));
    EXPECT_EQ(state.settings().filePath(), file);
}

}  // namespace
}  // namespace norvale::shell

namespace norvale::shell {
namespace {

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
