// Norvale: start one copy, show the splash while the windows are created,
// then run the main window.
//
//   norvale [PROJECT] [--data-dir DIR] [--screenshots DIR]
//   NORVALE_TIME_STARTUP=1 norvale ...   (prints when the window became usable
//                                          and quits: bench/app/startup_bench.sh)
//   norvale send PROJECT [--resume [--resend-unconfirmed] | --restart] [--report FILE.csv]
//                        [--data-dir DIR]        (--help: the exit statuses)
//   norvale check PROJECT [--data-dir DIR]     (the route and DNS records of the sender:
//                                               0 all ok, 4 warnings, 1 a problem)
//
// Run from a build's bin/, or with --data-dir, one folder holds every
// table; an installed copy reads its shipped tables from PREFIX/share/norvale
// and keeps the user's in $XDG_DATA_HOME/norvale.

#include "app/main_window.h"
#include "app/screenshots.h"
#include "app/splash_screen.h"
#include "app/step_sounds.h"
#include "app/target_step.h"
#include "mailing/check_command.h"
#include "mailing/send_command.h"
#include "shell/application_state.h"
#include "shell/data_files.h"
#include "shell/instance_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace norvale;

namespace {

QString optionValue(const QStringList& arguments, const QString& option) {
    const qsizetype i = arguments.indexOf(option);
    return i >= 0 && i + 1 < arguments.size() ? arguments[i + 1] : QString();
}

// The start-up benchmark's view of a start: the wall clock when main()
// begins and when the window is usable, with the milestones between in
// milliseconds since main(). Usable means the start-up sequence has opened
// the table and built its tree, step 3 has been shown and its tree painted,
// and no event is waiting. Lines go to standard output as
// "startup <what> <value>"; then the program quits.
class StartupClock {
public:
    StartupClock() : m_on(qEnvironmentVariableIntValue("NORVALE_TIME_STARTUP") != 0) {
        m_sinceMain.start();
        if (m_on) std::printf("startup main-epoch-ns %lld\n", epochNanoseconds());
    }

    void mark(const char* milestone) const {
        if (m_on) std::printf("startup %s %.1f\n", milestone, static_cast<double>(m_sinceMain.nsecsElapsed()) / 1e6);
    }

    // Reports and quits once `window` is usable.
    void watch(app::MainWindow& window) const {
        if (!m_on) return;
        QObject::connect(&window, &app::MainWindow::startupFinished, &window, [this, &window] {
            mark("tree-built");
            new FirstPaint(window.targetStep()->tree()->viewport(), [this] {
                mark("usable");
                std::printf("startup usable-epoch-ns %lld\n", epochNanoseconds());
                std::fflush(stdout);
                QApplication::exit(0);
            });
            window.showTarget();
        });
    }

private:
    // Calls `then` once `widget` has painted and the events its paint left
    // waiting have been handled.
    class FirstPaint final : public QObject {
    public:
        FirstPaint(QWidget* widget, std::function<void()> then)
            : QObject(widget), m_then(std::move(then)) {
            widget->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, this, m_then);
            }
            return false;
        }

    private:
        std::function<void()> m_then;
    };

    static long long epochNanoseconds() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    bool m_on;
    QElapsedTimer m_sinceMain;
};

}  // namespace

int main(int argc, char** argv) {
    StartupClock clock;
    if (argc > 1 && std::strcmp(argv[1], "send") == 0) {
        // A mailing without a window: no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        QGuiApplication::setApplicationName(QStringLiteral("Norvale"));
        QGuiApplication::setOrganizationName(QStringLiteral("Brackwell"));
        return mailing::runSendCommand(QGuiApplication::arguments().mid(2),
                                       QGuiApplication::applicationDirPath());
    }
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) {
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Norvale"));
        QCoreApplication::setOrganizationName(QStringLiteral("Brackwell"));
        return mailing::runCheckCommand(QCoreApplication::arguments().mid(2),
                                        QCoreApplication::applicationDirPath());
    }
    QApplication application(argc, argv);
    clock.mark("application");
    QApplication::setApplicationName(QStringLiteral("Norvale"));
    QApplication::setOrganizationName(QStringLiteral("Brackwell"));
    const QStringList arguments = QApplication::arguments();
    const QString screenshotDirectory = optionValue(arguments, QStringLiteral("--screenshots"));

    shell::InstanceGuard guard;
    if (screenshotDirectory.isEmpty() && !guard.acquire()) {
        guard.askRunningCopyToRaise();
        QMessageBox::information(nullptr, QStringLiteral("Norvale"),
                                 QStringLiteral("Program is already running"));
        return 0;
    }
    clock.mark("single-copy-check");

    app::SplashScreen splash;
    splash.showNow();
    clock.mark("splash");

    const shell::DataFolders folders =
        shell::resolveDataFolders(arguments, QApplication::applicationDirPath());
    const QString seedProblem = shell::seedUserTables(folders.user, folders.shipped);
    shell::ApplicationState state(folders);
    state.setCommandLineProject(shell::projectArgument(arguments));
    app::MainWindow window(state);
    clock.mark("window-built");
    QObject::connect(&guard, &shell::InstanceGuard::raiseRequested, &window,
                     &app::MainWindow::bringToFront);

    splash.close();
    window.show();
    clock.mark("window-shown");
    clock.watch(window);
    if (!seedProblem.isEmpty()) {
        // The window still works with the shipped tables; the user's own
        // cannot be written until the folder is fixed.
        if (screenshotDirectory.isEmpty()) {
            QMessageBox::warning(&window, QStringLiteral("Norvale"), seedProblem);
        } else {
            qWarning("%s", qPrintable(seedProblem));
        }
    }

    if (!screenshotDirectory.isEmpty()) {
        window.sounds()->setEnabled(false);
        QObject::connect(&window, &app::MainWindow::startupFinished, &window, [&] {
            const bool ok = app::saveScreenshots(window, screenshotDirectory);
            // Closed as a user closes it, so that it keeps its placement.
            window.close();
            QApplication::exit(ok ? 0 : 1);
        });
    }
    return QApplication::exec();
}
