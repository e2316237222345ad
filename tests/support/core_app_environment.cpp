// The application object that timers, item models and sockets need.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A gtest global environment: SetUp runs before the first test and TearDown after the last, so one
// QCoreApplication spans the whole run.
class CoreAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // QCoreApplication needs argc and argv to stay valid while it exists, so both are members that
    // live as long as m_app.
    int m_argc = 1;
    char m_name[6] = "tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

// gtest takes ownership of the environment; the pointer is kept only so the registration runs
// during static initialisation.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new CoreAppEnvironment);

}  // namespace
