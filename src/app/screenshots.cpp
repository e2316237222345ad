/*
 * Steps the main window through each of its steps and the side windows, filling in sample text,
 * and grabs each one as a PNG in the given directory. Every grab goes through save. It first lets
 * pending events run, so layouts and paints land in the picture, and it folds each write result
 * into one return value. The function types into the contact and compose steps and checks a group
 * in the target tree. At the end it marks the window saved.
 */
#include "app/screenshots.h"

#include "app/about_dialog.h"
#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/loading_panel.h"
#include "app/main_window.h"
#include "app/preferences_dialog.h"
#include "shell/application_state.h"
#include "app/splash_screen.h"
#include "app/target_step.h"
#include "media/target_market.h"
#include "compose/rtf_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeView>
#include <QThread>

namespace norvale::app {

namespace {

// Runs the event loop five times, 20 ms apart, about 100 ms in all, so queued layouts, paints and
// short timers have taken effect before a grab.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// A short release with what the editor offers, for the pictures.
constexpr char kSampleRelease[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Symbol;}}"
    "{\\colortbl ;\\red0\\green0\\blue128;\\red128\\green0\\blue0;}"
    "\\pard\\qc\\plain\\f0\\fs32\\cf1\\b Acme Tools opens its first caf\\'e9\\par\r\n"
    "\\pard\\plain\\f0\\fs24 Springfield, March 9 - Acme Tools today opened \\i The Workbench\\plain\\f0\\fs24 , "
    "a caf\\'e9 for makers. Visit www.example.com or write to press@example.com.\\par\r\n"
    "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-720\\li720 "
    "Open seven days a week\\par\r\n{\\pntext\\f1\\'b7\\tab}Free workshops for teh community\\par\r\n"
    "\\pard\\plain\\f0\\fs24\\cf2\\ul Opening offer ends Friday.\\par\r\n}\r\n";

}  // namespace

bool saveScreenshots(MainWindow& window, const QString& directory) {
    QDir dir(directory);
    // Creates the directory and any missing parents; if that fails, the function returns false
    // before any picture is taken.
    if (!dir.mkpath(".")) return false;
    bool ok = true;
    // The write is tried before ok is read, so one failed file does not stop later pictures from
    // being saved; ok ends false if any write failed.
    auto save = [&](QWidget& w, const char* name) {
        settle();
        ok = w.grab().save(dir.filePath(QString::fromLatin1(name))) && ok;
    };

    // The busy panel of the start-up load lingers a moment: the pictures
    // show the window once it has gone.
    QElapsedTimer waited;
    waited.start();
    // Waits at most 5000 ms; if the panel is still up by then, the pictures are taken with it
    // shown.
    while (window.loadingPanel()->isVisible() && waited.elapsed() < 5000)
        settle();

    window.showContact();
    save(window, "step1-contact.png");
    window.showCompose();
    save(window, "step2-compose.png");

    // The same steps with a release written.
    window.contactStep()->edit("Company")->setText(QStringLiteral("Acme Tools"));
    window.contactStep()->edit("Phone")->setText(QStringLiteral("555-0100"));
    ComposeStep& compose = *window.composeStep();
    compose.subject()->setText(QStringLiteral("Acme Tools opens The Workbench"));
    compose.headline()->setText(QStringLiteral("A cafe for makers opens in Springfield"));
    // The sample RTF goes through the same reader the compose step uses, so the picture shows what
    // that reader makes of it.
    compose::readRtf(*compose.body()->document(), kSampleRelease);
    QTextCursor caret(compose.body()->document());
    // Puts the caret at a fixed spot inside the text before the grab.
    caret.setPosition(5);
    compose.body()->setTextCursor(caret);
    save(window, "step2-compose-release.png");
    // Popped up at a fixed point of the window; the menu itself is grabbed, then closed before the
    // next step.
    compose.colourMenu()->popup(window.mapToGlobal(QPoint(300, 300)));
    save(*compose.colourMenu(), "colour-menu.png");
    compose.colourMenu()->close();
    window.showTarget();
    save(window, "step3-target.png");

    // A group checked and a record's details shown.
    media::MediaTreeModel& model = window.targetMarket().model();
    // Only when the tree holds more than three nodes; otherwise the selected-tree picture is
    // skipped.
    if (model.tree().size() > 3) {
        QTreeView* tree = window.targetStep()->tree();
        const QModelIndex first = model.index(0, 0);
        tree->expand(first);
        // The second child of the first top-level node; when it is missing, nothing is clicked,
        // but the picture is still taken.
        const QModelIndex group = model.index(1, 0, first);
        if (group.isValid()) {
            tree->expand(group);
            model.click(model.nodeOf(group));
            const QModelIndex record = model.index(0, 0, group);
            // Shows the group's first record when it has one, else the group itself.
            tree->setCurrentIndex(record.isValid() ? record : group);
        }
        QThread::msleep(600);  // the selected count follows after 500 ms
        save(window, "step3-target-selected.png");
    }
    window.showBlast();
    save(window, "step4-blast.png");

    window.showContact();
    // Shown over the contact step, then hidden again so the dialogs below appear over the plain
    // window.
    window.showLoadingPanel(QStringLiteral("Loading media data ..."));
    save(window, "busy.png");
    window.hideLoadingPanel();

    // Each side window is shown for its grab and closed afterwards; as stack objects, they are
    // destroyed when the function returns.
    PreferencesDialog preferences(window.preferences(), window.state().settings(), &window);
    preferences.show();
    save(preferences, "preferences.png");
    preferences.close();

    AboutDialog about(&window);
    about.show();
    save(about, "about.png");
    about.close();

    SplashScreen splash;
    splash.showNow();
    save(splash, "splash.png");
    splash.close();
    // What was typed for the pictures is no one's work to keep: the window
    // closes without asking.
    window.markSaved();
    return ok;
}

}  // namespace norvale::app
