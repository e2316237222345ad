// Tab walks every window as it reads: top to bottom, left to right, then
// the window's own buttons; Shift+Tab walks the same way back. Each case
// opens the real window, puts the focus on its first control and presses
// Tab until the focus comes back round.
#include "app/compose_step.h"
#include "app/contact_dialog.h"
#include "app/import_dialog.h"
#include "app/labels_dialog.h"
#include "app/main_window.h"
#include "printing/label_types.h"
#include "app/preferences_dialog.h"
#include "app/removed_addresses_dialog.h"
#include "app/report_dialog.h"
#include "app/send_dialog.h"
#include "app/test_message_dialog.h"
#include "delivery/delivery_preferences.h"
#include "mail_peers.h"
#include "mailing/sending_run.h"
#include "shell/application_state.h"
#include "shell/settings_store.h"
#include "tables/table_dataset.h"
#include "test_data.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QAction>

#include <functional>
#include <memory>

using norvale::app::MainWindow;
using norvale::shell::ApplicationState;
using norvale::shell::SettingsStore;
using Step = MainWindow::Step;

namespace {

// A control by its object name; the inner edit of a spin or combo box by
// its box's.
QString nameOf(const QWidget* w) {
    // A null focus widget still yields an entry, so a walk that loses the focus shows where it
    // went instead of crashing on the name lookup.
    if (!w) return QStringLiteral("(none)");
    // A tool button that carries a default action reports the action's object name, so a button
    // made from an action is named by that action.
    if (auto* tool = qobject_cast<const QToolButton*>(w); tool && tool->defaultAction())
        return tool->defaultAction()->objectName();
    // Climbs the parents until it finds a name that does not start with "qt_", which Qt gives to
    // its internal children such as a spin box's line edit; the inner edit then reports its box's
    // name.
    for (const QWidget* named = w; named; named = named->parentWidget())
        if (!named->objectName().isEmpty() && !named->objectName().startsWith("qt_"))
            return named->objectName();
    // With no usable name anywhere up the chain, the class name is used; the preferences cases
    // expect "QTabBar" this way.
    return QString::fromLatin1(w->metaObject()->className());
}

// The controls Tab (or Shift+Tab) reaches from `first`, until the focus
// is back on it. A control keeps the key for a few presses at most (a
// date edit's sections); one that keeps it longer traps the keyboard.
QStringList walk(QWidget* first, bool forward) {
    // Caps the presses so that a cycle which never returns to the first control still ends; 80 is
    // well above the longest wanted list, which is the compose step's 27 entries.
    constexpr int kLimit = 80;
    // The loop breaks when the focus is still on one control after four presses, so a control may
    // keep the key for three extra presses, enough for a three-section date edit.
    constexpr int kMostPressesInOne = 4;
    first->setFocus(Qt::TabFocusReason);
    QStringList names;
    // Reads back the real focus widget, because setFocus may place the focus on a proxy or child
    // rather than on `first` itself.
    QWidget* at = QApplication::focusWidget();
    int pressesHere = 0;
    for (int i = 0; at && i < kLimit; ++i) {
        // Repeats in a row collapse into one entry, so a date edit's sections count once. A
        // control met again later, after others, is listed a second time, which shows a loop.
        if (names.isEmpty() || names.last() != nameOf(at)) {
            names << nameOf(at);
            pressesHere = 0;
        } else if (++pressesHere == kMostPressesInOne) {
            names << QStringLiteral("(Tab kept by %1)").arg(nameOf(at));
            break;
        }
        // The key goes to the widget that holds the focus, as a real key press would. Backtab with
        // Shift is the event Qt produces for Shift+Tab.
        if (forward) QTest::keyClick(at, Qt::Key_Tab);
        else QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
        at = QApplication::focusWidget();
        // Stops on reaching the start again without adding it, so the list names each control of
        // one round once.
        if (at == first) break;
    }
    return names;
}

// Tab from the first control gives `want` and comes back round; Shift+Tab
// from the first control goes round the other way.
void checkOrder(QWidget* window, const QString& first, const QStringList& want) {
    // The window must be active before focus and key presses take effect; qWaitForWindowActive
    // fails the check if that never happens.
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget* start = nullptr;
    // findChildren matches the name at any depth. Several children can share a name, but only a
    // visible one can take the focus, so the last visible match is used.
    for (QWidget* w : window->findChildren<QWidget*>(first))
        if (w->isVisible()) start = w;
    // On failure QVERIFY2 returns from checkOrder only, so callers check QTest::currentTestFailed
    // themselves.
    QVERIFY2(start, qPrintable(first));
    // Both sequences are joined into one string so that a mismatch prints the whole order rather
    // than the first wrong entry.
    const QString forward = walk(start, true).join(", ");
    QVERIFY2(forward == want.join(", "), qPrintable("\n got: " + forward + "\nwant: " + want.join(", ")));
    // From the first control back to the last, then up to the first again.
    QStringList reversed = want.mid(1);
    std::reverse(reversed.begin(), reversed.end());
    reversed.prepend(want.first());
    const QString back = walk(start, false).join(", ");
    QVERIFY2(back == reversed.join(", "),
             qPrintable("\n got: " + back + "\nwant: " + reversed.join(", ")));
}

}  // namespace

// QtTest runs each private slot as a test, calling init before it and cleanup after it.
class TabOrderTest : public QObject {
    Q_OBJECT

private:
    // Each test gets a new directory; init replaces the old one, and destroying a QTemporaryDir
    // removes its directory by default.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;

    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Fills the directory with the test tables; dialogs() opens "My Contacts.mti" from it.
        norvale::app::testing::writeTables(m_dir->path());
        // The settings live in the per-test directory, so values a dialog stores in one test do
        // not reach the next.
        m_settings = std::make_unique<SettingsStore>(file("settings.ini"));
    }

    // Only the settings are dropped here; the directory stays until the next init replaces it.
    void cleanup() { m_settings.reset(); }

    // The steps of the main window: the step's controls, then Back and Next.
    void mainWindowSteps() {
        // The path is passed with a trailing slash, as a directory prefix. The main window gets
        // its own settings file, apart from m_settings.
        ApplicationState state(m_dir->path() + "/", std::make_unique<SettingsStore>(file("main.ini")));
        MainWindow window(state);
        // Wide enough for the whole format bar.
        window.resize(1600, 900);
        // The spy is made before show so that a signal emitted during show is still counted; if
        // nothing was counted, the test waits up to 60 s.
        QSignalSpy started(&window, &MainWindow::startupFinished);
        window.show();
        QVERIFY(started.count() > 0 || started.wait(60000));

        const struct {
            Step step;
            const char* first;
            QStringList want;
        } cases[] = {
            {Step::Contact, "Contact",
             {"Contact", "Company", "Address1", "City", "State", "Zip", "Country", "Email",
              "WebSite", "Phone", "Fax", "ContactTop", "SetDefault", "nextButton"}},
            {Step::Compose, "HTMLFormat",
             {"HTMLFormat", "ReleaseImmediate", "ReleaseDate", "Embargo", "Subject", "HeadLine", "FontName",
              "FontSize", "BoldBtn", "ItalicBtn", "UnderlineBtn", "BulletListBtn",
              "NumberedListBtn", "LinkBtn", "InsertFieldBtn", "ColorBtn", "LeftBtn", "CenterBtn",
              "RightBtn", "PrintBtn", "SpellBtn", "WrapYes", "MyMessage", "AttachFileBtn", "AttachReleasePdf",
              "backButton", "nextButton"}},
            {Step::Target, "DataFile",
             {"DataFile", "MediaList", "ReportBtn", "btClearSelection", "cbSearch", "SearchText",
              "SearchBtn", "cbMediaType", "cbState", "SearchCity", "SearchWords", "FindBtn",
              "backButton", "nextButton"}},
            {Step::Blast, "sendButton",
             {"sendButton", "sendLaterButton", "printButton", "labelsButton", "testMessageButton",
              "PreviewAs", "MailPreview", "backButton"}},
        };
        for (const auto& c : cases) {
            switch (c.step) {
            case Step::Contact: window.showContact(); break;
            case Step::Compose: window.showCompose(); break;
            case Step::Target: window.showTarget(); break;
            case Step::Blast: window.showBlast(); break;
            }
            checkOrder(&window, QString::fromLatin1(c.first), c.want);
            // A failed check inside checkOrder only leaves checkOrder; this stops the loop at the
            // first step whose order is wrong.
            if (QTest::currentTestFailed()) return;
        }

        // In the release Ctrl+Tab types a tab, and the focus stays.
        window.showCompose();
        // The body is typed into directly: "a", Ctrl+Tab, then "b" must give "a\tb" and leave the
        // focus in the body.
        QTextEdit* body = window.composeStep()->body();
        body->setFocus();
        QTest::keyClicks(body, "a");
        QTest::keyClick(body, Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClicks(body, "b");
        QCOMPARE(body->toPlainText(), QStringLiteral("a\tb"));
        QCOMPARE(QApplication::focusWidget(), body);
    }

    // Each dialog as it opens, and again with its parts that come and go.
    void dialogs() {
        using Make = std::function<std::unique_ptr<QDialog>()>;
        // Default delivery preferences are passed as the live values each preferences dialog
        // edits.
        norvale::delivery::DeliveryPreferences live;
        // The contacts table is opened before the import dialog is given it.
        norvale::tables::TableDataset contacts;
        contacts.setTableName(file("My Contacts.mti").toStdString());
        contacts.open();
        // One CRLF-ended line gives the import dialog's grid a row to show.
        QFile lines(file("import.csv"));
        QVERIFY(lines.open(QIODevice::WriteOnly));
        lines.write("Station Delta,ann@example.test\r\n");
        lines.close();
        // One address for the "importing" case, whose loaded file brings up the import list and
        // its buttons.
        QFile removed(file("removed.txt"));
        QVERIFY(removed.open(QIODevice::WriteOnly));
        removed.write("gone@example.test\n");
        removed.close();
        // A run that ends at once: its server listens on no port.
        norvale::mailing::MailingSetup setup;
        setup.preferences.smtpHost = QStringLiteral("127.0.0.1");
        setup.preferences.smtpPort = QString::number(norvale::delivery::peers::freeTcpPort());
        setup.preferences.returnEmail = QStringLiteral("press@example.com");
        // With no retry delays the failed connection is not retried, so the run ends instead of
        // waiting.
        setup.network.retryDelaysSeconds.clear();
        // Each call makes a separate run to one recipient.
        const auto run = [&] {
            return norvale::mailing::makeServerRun(setup, {{"jo@example.test", -1}}, {});
        };
        // The test message and sending dialogs each take their own run by reference; both runs are
        // declared before the cases and outlive every dialog made from them.
        std::unique_ptr<norvale::mailing::SendingRun> testRun = run();
        std::unique_ptr<norvale::mailing::SendingRun> mailingRun = run();

        // Builds a factory for a preferences dialog opened on the given tab page; `set` then turns
        // on the option that shows extra controls, or is empty for none.
        const auto preferences = [&](int page, std::function<void(norvale::app::PreferencesDialog&)> set) {
            return [&, page, set]() -> std::unique_ptr<QDialog> {
                auto dialog = std::make_unique<norvale::app::PreferencesDialog>(live, *m_settings);
                dialog->show();  // loads the stored values
                // Takes the first QTabWidget found in the dialog and selects the page being
                // tested.
                dialog->findChild<QTabWidget*>()->setCurrentIndex(page);
                if (set) set(*dialog);
                return dialog;
            };
        };
        // With one label type given, the cases expect row 1 to show only the font, print and close
        // controls and row 0 to add the custom size fields.
        const auto labels = [&](bool custom) {
            return [&, custom]() -> std::unique_ptr<QDialog> {
                auto dialog = std::make_unique<norvale::app::LabelsDialog>(*m_settings);
                dialog->show();  // reads the stored choice
                (void)QTest::qWaitForWindowExposed(dialog.get());
                // One sheet of 3 columns by 10 rows, each label 2.625 by 1.
                norvale::printing::LabelType type;
                type.name = "5160 Address";
                type.dimensions.labelWidth = 2.625;
                type.dimensions.labelHeight = 1;
                type.dimensions.columns = 3;
                type.dimensions.rows = 10;
                dialog->setLabelTypes({type});
                dialog->labelList()->setCurrentRow(custom ? 0 : 1);
                return dialog;
            };
        };
        // Loading removed.txt brings up the import part, which adds lbImport and its three buttons
        // between btDeleteAll and btClose.
        const auto removedAddresses = [&](bool importing) {
            return [&, importing]() -> std::unique_ptr<QDialog> {
                auto dialog =
                    std::make_unique<norvale::app::RemovedAddressesDialog>(m_dir->path() + "/");
                if (importing) dialog->loadImportFile(file("removed.txt"));
                return dialog;
            };
        };
        // The next-page button is shown only when asked for, and the cases expect it just before
        // SaveBtn.
        const auto report = [&](bool nextPage) {
            return [&, nextPage]() -> std::unique_ptr<QDialog> {
                auto dialog = std::make_unique<norvale::app::ReportDialog>(*m_settings, m_dir->path());
                dialog->setNextPageVisible(nextPage);
                return dialog;
            };
        };
        // Both report cases share these fields and differ only in btNextPage.
        const QStringList reportFields{"MediaType", "Company", "FirstName", "LastName", "EmailBox",
                                       "Address",   "Address2", "City",     "State",    "Zip",
                                       "Phone",     "Fax",      "StatusBox", "DateBox", "TimeBox",
                                       "cbCountry"};  // "TLS" shows in a mailing's report only
        const struct {
            const char* name;
            Make make;
            const char* first;
            QStringList want;
        } cases[] = {
            {"preferences, server route",
             preferences(0, {}),
             "ReturnEmail",
             {"ReturnEmail", "Connections", "TimeOut", "MessagesPerConnection", "rbLocalSmtp",
              "edSmtpHost", "edSmtpPort", "cbServerAut", "PacePreset", "MaxPerMinute", "MaxPerDay",
              "SaveBtn", "CancelBtn", "QTabBar"}},
            {"preferences, server route with a login",
             preferences(0, [](norvale::app::PreferencesDialog& d) { d.authentication()->setChecked(true); }),
             "ReturnEmail",
             {"ReturnEmail", "Connections", "TimeOut", "MessagesPerConnection", "rbLocalSmtp",
              "edSmtpHost", "edSmtpPort", "cbServerAut", "edAccountName", "edPassword",
              "cbAllowPlainLogin", "PacePreset", "MaxPerMinute", "MaxPerDay", "SaveBtn",
              "CancelBtn", "QTabBar"}},
            {"preferences, direct route",
             preferences(0, [](norvale::app::PreferencesDialog& d) { d.directButton()->setChecked(true); }),
             "ReturnEmail",
             {"ReturnEmail", "Connections", "ConnectionsPerDomain", "TimeOut",
              "MessagesPerConnection", "rbDns", "PacePreset", "MaxPerMinute", "MaxPerDay",
              "SaveBtn", "CancelBtn", "QTabBar"}},
            {"preferences, remove notice",
             preferences(1, {}),
             "RemoveText",
             {"RemoveText", "IncludeNotice", "SaveBtn", "CancelBtn", "QTabBar"}},
            {"preferences, authentication",
             preferences(2, {}),
             "DkimDomain",
             {"DkimDomain", "DkimSelector", "DkimKeyFile", "DkimBrowse", "DkimRecord", "SaveBtn",
              "CancelBtn", "QTabBar"}},
            {"contact",
             [] { return std::make_unique<norvale::app::ContactDialog>(std::vector<std::string>{"Radio"}); },
             "MType",
             {"MType", "MCompany", "MFirstName", "MLastName", "MPhone", "MFax", "MAddress1",
              "MAddress2", "MCountry", "MState", "MZip", "MCity", "MEmail", "MWebSite", "SaveBtn",
              "CancelBtn"}},
            {"import",
             [&]() -> std::unique_ptr<QDialog> {
                 auto dialog = std::make_unique<norvale::app::ImportDialog>(contacts);
                 dialog->openFile(file("import.csv"));
                 return dialog;
             },
             "CommaDelimited",
             {"CommaDelimited", "OpenBtn", "BackBtn", "NextBtn", "StringGrid", "ImportAs1",
              "ImportAs2", "importNow", "CancelBtn"}},
            {"labels, a sheet from the list",
             labels(false),
             "LabelList",
             {"LabelList", "fontButton", "printButton", "closeButton"}},
            {"labels, custom",
             labels(true),
             "LabelList",
             {"LabelList", "LabelWidth", "LabelHeight", "LabelColumns", "LabelRows", "LeftMargin",
              "TopMargin", "HGap", "VGap", "PageShiftX", "PageShiftY", "fontButton",
              "printButton", "closeButton"}},
            {"removed addresses",
             removedAddresses(false),
             "Email",
             {"Email", "dbgrdRemove", "btRemoveContact", "btImportContact", "btDeleteAll",
              "btClose"}},
            {"removed addresses, importing",
             removedAddresses(true),
             "Email",
             {"Email", "dbgrdRemove", "btRemoveContact", "btImportContact", "btDeleteAll",
              "lbImport", "btInsert", "btSelectAll", "btDeselectAll", "btClose"}},
            {"report",
             report(false),
             "ReportGrid",
             QStringList{"ReportGrid"} + reportFields + QStringList{"SaveBtn", "PrintBtn", "CloseBtn"}},
            {"report with a next page",
             report(true),
             "ReportGrid",
             QStringList{"ReportGrid"} + reportFields +
                 QStringList{"btNextPage", "SaveBtn", "PrintBtn", "CloseBtn"}},
            {"test message",
             [&] {
                 return std::make_unique<norvale::app::TestMessageDialog>(
                     *testRun, QStringLiteral("jo@example.test"), QStringLiteral("through 127.0.0.1"));
             },
             "CloseBtn",
             {"CloseBtn"}},
            {"sending",
             [&] { return std::make_unique<norvale::app::SendDialog>(*mailingRun); },
             "StatusList",
             {"StatusList", "StopBtn"}},
        };
        // Each dialog is made fresh and destroyed at the end of its iteration, before the next
        // case builds its own.
        for (const auto& c : cases) {
            std::unique_ptr<QDialog> dialog = c.make();

            // The case name is printed first so that a failure's output tells which case it came
            // from.
            qInfo() << c.name;
            checkOrder(dialog.get(), QString::fromLatin1(c.first), c.want);
            if (QTest::currentTestFailed()) return;
        }
    }
};

// QTEST_MAIN supplies a main that creates the QApplication and runs the slots; the moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TabOrderTest)
#include "tab_order_test.moc"
