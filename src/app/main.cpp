// Norvale: start one copy, show the splash while the windows are created,
// then run the main window.
//
//   norvale [PROJECT] [--data-dir DIR] [--screenshots DIR]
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
#include "mailing/check_command.h"
#include "mailing/send_command.h"
#include "shell/application_state.h"
#include "shell/data_files.h"
#include "shell/instance_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>

#include <cstring>

using namespace norvale;

namespace {

QString optionValue(const QStringList& arguments, const QString& option) {
    const qsizetype i = arguments.indexOf(option);
    return i >= 0 && i + 1 < arguments.size() ? arguments[i + 1] : QString();
}

}  // namespace

int main(int argc, char** argv) {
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

    app::SplashScreen splash;
    splash.showNow();

    const shell::DataFolders folders =
        shell::resolveDataFolders(arguments, QApplication::applicationDirPath());
    const QString seedProblem = shell::seedUserTables(folders.user, folders.shipped);
    shell::ApplicationState state(folders);
    state.setCommandLineProject(shell::projectArgument(arguments));
    app::MainWindow window(state);
    QObject::connect(&guard, &shell::InstanceGuard::raiseRequested, &window,
                     &app::MainWindow::bringToFront);

    splash.close();
    window.show();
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
