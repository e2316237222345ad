// The preferences window's sending limits, driven through its real widgets.
#include "app/preferences_dialog.h"
#include "delivery/delivery_preferences.h"
#include "shell/settings_store.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using norvale::app::PreferencesDialog;
using norvale::delivery::DeliveryPreferences;
using norvale::shell::SettingsStore;

// Builds a preferences dialog over a fresh settings file and a live DeliveryPreferences value for
// every test. It checks how provider presets and typed limits match each other, how the sending
// route is chosen, and what Save and Cancel write to the file and to the live value.
class PreferencesDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
    // The dialog is given this value and, on Save, writes the limits and route into it. It is
    // declared before m_dialog, so it is destroyed after the dialog.
    DeliveryPreferences m_live;
    std::unique_ptr<PreferencesDialog> m_dialog;

    // Each helper finds its widget by object name, so it returns null if the dialog names the
    // widget differently.
    QComboBox* preset() const { return m_dialog->findChild<QComboBox*>("PacePreset"); }
    QSpinBox* perMinute() const { return m_dialog->findChild<QSpinBox*>("MaxPerMinute"); }
    QSpinBox* perDay() const { return m_dialog->findChild<QSpinBox*>("MaxPerDay"); }

    // Opens the list of presets and clicks the entry named `name`.
    void choose(const QString& name) {
        QComboBox* box = preset();
        // Opens the popup and clicks the entry, instead of setting the index directly, so the
        // dialog reacts to the choice as it would to a user's.
        const int index = box->findText(name);
        QVERIFY2(index >= 0, qPrintable(name));
        box->showPopup();
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        // modelColumn is used because the combo box may show a column other than 0 of its model.
        const QModelIndex item = list->model()->index(index, box->modelColumn());
        // Scrolling first puts the entry inside the viewport, so its visual rectangle is a point
        // that can be clicked.
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(box->currentText(), name);
    }

    // Types `text` over what the box holds, as a user does.
    static void type(QSpinBox* box, const QString& text) {
        box->setFocus();
        // Selecting everything first makes the typed text replace the value. Typing "5000" passes
        // through 5, 50 and 500 before the final value.
        box->selectAll();
        QTest::keyClicks(box, text);
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_settings = std::make_unique<SettingsStore>(m_dir->filePath("settings.ini"));
        // The live value is reset as well, since earlier tests save into it.
        m_live = DeliveryPreferences{};
        m_dialog = std::make_unique<PreferencesDialog>(m_live, *m_settings);
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    // Only the dialog is dropped here; init replaces the settings store and the directory.
    void cleanup() { m_dialog.reset(); }

    void freshSettingsHaveNoLimits() {
        QCOMPARE(perMinute()->value(), 0);
        QCOMPARE(perDay()->value(), 0);
        // A limit of zero is displayed as the text "No limit" rather than as 0.
        QCOMPARE(perMinute()->text(), QStringLiteral("No limit"));
        QCOMPARE(perDay()->text(), QStringLiteral("No limit"));
        // Entry 0 is "Custom", followed by four provider presets.
        QCOMPARE(preset()->itemText(0), QStringLiteral("Custom"));
        QCOMPARE(preset()->count(), 5);
        // No limits are those of one's own server.
        QCOMPARE(preset()->currentText(), QStringLiteral("My own server (no limits)"));
        // They hold on either route: never disabled with the method.
        QVERIFY(perMinute()->isEnabled());
        QVERIFY(perDay()->isEnabled());
    }

    void aPresetFillsTheBoxesAndEditingMakesThemCustom() {
        const struct {
            const char* name;
            int perMinute;
            int perDay;
        } presets[] = {
            {"Microsoft 365 / Outlook.com", 30, 10000},
            {"Amazon SES (new account)", 60, 200},
            {"Google Workspace / Gmail", 20, 2000},
            {"My own server (no limits)", 0, 0},
        };
        // Choosing each preset must set both boxes to that provider's pair of limits.
        for (const auto& p : presets) {
            choose(QString::fromLatin1(p.name));
            QCOMPARE(perMinute()->value(), p.perMinute);
            QCOMPARE(perDay()->value(), p.perDay);
        }

        choose("Microsoft 365 / Outlook.com");
        // 30 per minute with 5000 per day matches no preset pair, so the preset box falls back to
        // Custom.
        type(perDay(), "5000");
        QCOMPARE(perDay()->value(), 5000);
        QCOMPARE(preset()->currentText(), QStringLiteral("Custom"));
        // "Custom" chosen keeps what is typed.
        choose("Custom");
        QCOMPARE(perMinute()->value(), 30);
        QCOMPARE(perDay()->value(), 5000);
        // Typed back to a provider's limits, the provider shows again.
        type(perDay(), "10000");
        QCOMPARE(preset()->currentText(), QStringLiteral("Microsoft 365 / Outlook.com"));
        type(perMinute(), "31");
        QCOMPARE(preset()->currentText(), QStringLiteral("Custom"));
    }

    void saveStoresTheLimits() {
        choose("Amazon SES (new account)");
        type(perMinute(), "45");
        // Save accepts the dialog, writes both limits as text under "Sending Method" and copies
        // them into the live value.
        QTest::mouseClick(m_dialog->findChild<QPushButton*>("SaveBtn"), Qt::LeftButton);
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QCOMPARE(m_settings->readString("Sending Method", "MaxPerMinute"), QStringLiteral("45"));
        QCOMPARE(m_settings->readString("Sending Method", "MaxPerDay"), QStringLiteral("200"));
        QCOMPARE(m_live.maxPerMinute, 45);
        QCOMPARE(m_live.maxPerDay, 200);

        // Shown again, the window reads them back, and names no preset.
        m_dialog = std::make_unique<PreferencesDialog>(m_live, *m_settings);
        m_dialog->show();
        QCOMPARE(perMinute()->value(), 45);
        QCOMPARE(perDay()->value(), 200);
        QCOMPARE(preset()->currentText(), QStringLiteral("Custom"));
        choose("Google Workspace / Gmail");
        QTest::mouseClick(m_dialog->findChild<QPushButton*>("SaveBtn"), Qt::LeftButton);
        DeliveryPreferences stored;
        // Reading back through loadPreferences must succeed and give the preset's 20 and 2000.
        QVERIFY(norvale::delivery::loadPreferences(*m_settings, stored));
        QCOMPARE(stored.maxPerMinute, 20);
        QCOMPARE(stored.maxPerDay, 2000);
    }

    // The route choice in words a press officer knows, the realistic route
    // on top, and no note steering towards direct delivery.
    void routeChoiceInPlainWords() {
        QRadioButton* server = m_dialog->serverButton();
        QRadioButton* direct = m_dialog->directButton();
        QCOMPARE(server->objectName(), QStringLiteral("rbLocalSmtp"));
        QCOMPARE(direct->objectName(), QStringLiteral("rbDns"));
        QCOMPARE(server->text(), QStringLiteral("Send through my mail server (recommended)"));
        QCOMPARE(direct->text(),
                 QStringLiteral("Deliver straight to each journalist's mail server (needs a fixed "
                                "address and your own domain)"));
        // Mapping each button's origin into dialog coordinates compares their heights: the server
        // route must sit above the direct one.
        QVERIFY(server->mapTo(m_dialog.get(), QPoint()).y() <
                direct->mapTo(m_dialog.get(), QPoint()).y());
        QCOMPARE(m_dialog->authentication()->text(),
                 QStringLiteral("My server requires authentication"));
        // No label in the dialog may contain the word "difficulty".
        for (const QLabel* label : m_dialog->findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QStringLiteral("difficulty")),
                     qPrintable(label->text()));

        // Clicking the server route opens its fields; the choice is stored.
        QTest::mouseClick(server, Qt::LeftButton);
        // Choosing the server route enables its host field.
        QVERIFY(m_dialog->edit("edSmtpHost")->isEnabled());
        QTest::keyClicks(m_dialog->edit("edSmtpHost"), QStringLiteral("mail.example.test"));
        QTest::mouseClick(m_dialog->findChild<QPushButton*>("SaveBtn"), Qt::LeftButton);
        // The route is stored as two flags, "0" for the direct route and "1" for the server route.
        QCOMPARE(m_settings->readString("Sending Method", "RemoteSmtpServer"), QStringLiteral("0"));
        QCOMPARE(m_settings->readString("Sending Method", "LocalSmtpServer"), QStringLiteral("1"));
        QVERIFY(!m_live.direct);
    }

    // A new user finds the recommended route chosen, whatever the window
    // held before; a stored direct choice stays direct, shown and saved.
    void routeOfFreshAndStoredSettings() {
        // Rebuilds and shows the dialog with a chosen live route, keeping whatever the settings
        // file holds.
        const auto reopen = [this](bool liveDirect) {
            m_live.direct = liveDirect;
            m_dialog = std::make_unique<PreferencesDialog>(m_live, *m_settings);
            m_dialog->show();
        };
        // With no route stored, the server route is chosen even though the live value says direct,
        // and its host and port fields are enabled.
        reopen(true);
        QVERIFY(m_dialog->serverButton()->isChecked());
        QVERIFY(!m_dialog->directButton()->isChecked());
        QVERIFY(m_dialog->edit("edSmtpHost")->isEnabled());
        QVERIFY(m_dialog->edit("edSmtpPort")->isEnabled());

        // Stored flags that choose the direct route outweigh a live value of false, and the host
        // field is disabled.
        m_settings->writeString("Sending Method", "RemoteSmtpServer", "1");
        m_settings->writeString("Sending Method", "LocalSmtpServer", "0");
        reopen(false);
        QVERIFY(m_dialog->directButton()->isChecked());
        QVERIFY(!m_dialog->edit("edSmtpHost")->isEnabled());
        QTest::mouseClick(m_dialog->findChild<QPushButton*>("SaveBtn"), Qt::LeftButton);
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        // Saving keeps the direct route, both in the live value and in the file, and a later
        // reopen still shows it.
        QVERIFY(m_live.direct);
        QCOMPARE(m_settings->readString("Sending Method", "RemoteSmtpServer"), QStringLiteral("1"));
        reopen(false);
        QVERIFY(m_dialog->directButton()->isChecked());
    }

    // Cancel leaves the stored limits as they were.
    void cancelStoresNothing() {
        choose("Google Workspace / Gmail");
        QTest::mouseClick(m_dialog->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
        // Cancel rejects the dialog. MaxPerDay is never written, so reading it gives an empty
        // string, and the live value keeps its zero.
        QVERIFY(m_settings->readString("Sending Method", "MaxPerDay").isEmpty());
        QCOMPARE(m_live.maxPerDay, 0);
    }
};

// QTEST_MAIN creates the application object, which the dialog's widgets need, and runs the private
// slots in order with init and cleanup around each.
QTEST_MAIN(PreferencesDialogTest)
#include "preferences_dialog_test.moc"
