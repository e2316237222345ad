// The preferences window: delivery settings on the page "Email Settings"
// (with the provider's sending limits, filled from a preset or typed),
// the removal notice on the page "Remove Notice" and DKIM signing on the
// page "Authentication", which shows the DNS record to publish for the
// chosen key (or why the key cannot be used). It shows the stored
// values each time it opens; Save checks the entries, stores them and
// hands them to the caller's live preferences.
#pragma once

#include "delivery/delivery_preferences.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::app {

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(delivery::DeliveryPreferences& live, shell::SettingsStore& settings,
                      QWidget* parent = nullptr);

    // The controls' values, and putting values into them.
    delivery::DeliveryPreferences values() const;
    void setValues(const delivery::DeliveryPreferences& values);
    // Reads the stored values into the controls (as on showing).
    void load();
    // Checks, stores and closes with OK; a check that fails keeps the
    // window open with its message.
    void save();

    QLineEdit* edit(const char* objectName) const;
    QRadioButton* directButton() const { return m_direct; }
    QRadioButton* serverButton() const { return m_server; }
    QCheckBox* authentication() const { return m_authentication; }
    QCheckBox* allowPlainLogin() const { return m_allowPlainLogin; }
    QPushButton* dkimBrowseButton() const { return m_dkimBrowse; }
    QPlainTextEdit* dkimRecord() const { return m_dkimRecord; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildEmailPage();
    QWidget* buildLimitsBox(QWidget* page);
    QWidget* buildNoticePage();
    QWidget* buildAuthenticationPage();
    void applyEnabling();
    void choosePacePreset(int index);
    void showPacePreset();
    void chooseDkimKeyFile();
    void showDkimRecord();

    delivery::DeliveryPreferences& m_live;
    shell::SettingsStore& m_settings;
    QLineEdit* m_returnEmail = nullptr;
    QSpinBox* m_connections = nullptr;
    QSpinBox* m_timeOut = nullptr;
    QCheckBox* m_wrapText = nullptr;
    QSpinBox* m_wrapCount = nullptr;
    QRadioButton* m_direct = nullptr;
    QRadioButton* m_server = nullptr;
    QLabel* m_hostLabel = nullptr;
    QLabel* m_portLabel = nullptr;
    QLineEdit* m_host = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_authentication = nullptr;
    QLabel* m_accountLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_allowPlainLogin = nullptr;
    QSpinBox* m_messagesPerConnection = nullptr;
    QSpinBox* m_connectionsPerDomain = nullptr;
    QComboBox* m_pacePreset = nullptr;
    QSpinBox* m_maxPerMinute = nullptr;
    QSpinBox* m_maxPerDay = nullptr;
    QPlainTextEdit* m_notice = nullptr;
    QCheckBox* m_includeNotice = nullptr;
    QLineEdit* m_dkimDomain = nullptr;
    QLineEdit* m_dkimSelector = nullptr;
    QLineEdit* m_dkimKeyFile = nullptr;
    QPushButton* m_dkimBrowse = nullptr;
    QPlainTextEdit* m_dkimRecord = nullptr;
};

}  // namespace norvale::app
