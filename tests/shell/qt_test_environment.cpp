// The application object the event-loop tests need, and a settings file and
// configuration folder of the test's own, so that no test can reach the
// user's real settings by accident.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        m_configDir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_configDir->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configDir->path()));
        qputenv("NORVALE_SETTINGS_FILE", QFile::encodeName(m_configDir->filePath("tests.ini")));
        m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }
    void TearDown() override {
        m_app.reset();
        m_configDir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_configDir;
    int m_argc = 1;
    char m_name[12] = "shell_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
