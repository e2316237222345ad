#include "app/screenshots.h"

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "app/splash_screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QThread>

namespace norvale::app {

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

}  // namespace

bool saveScreenshots(MainWindow& window, const QString& directory) {
    QDir dir(directory);
    if (!dir.mkpath(".")) return false;
    bool ok = true;
    auto save = [&](QWidget& w, const char* name) {
        settle();
        ok = w.grab().save(dir.filePath(QString::fromLatin1(name))) && ok;
    };

    window.showContact();
    save(window, "step1-contact.png");
    window.showCompose();
    save(window, "step2-compose.png");
    window.showTarget();
    save(window, "step3-target.png");
    window.showBlast();
    save(window, "step4-blast.png");

    window.showContact();
    window.showLoadingPanel(QStringLiteral("Loading media data ..."));
    save(window, "busy.png");
    window.hideLoadingPanel();

    AboutDialog about(&window);
    about.show();
    save(about, "about.png");
    about.close();

    SplashScreen splash;
    splash.showNow();
    save(splash, "splash.png");
    splash.close();
    return ok;
}

}  // namespace norvale::app
