/*
 * Builds a three-page dialog whose controls mirror one DeliveryPreferences value: values() reads
 * every control into a fresh struct and setValues() writes one back, the hidden wrap controls
 * included, so those fields pass through a Save unchanged. The constructor fills the controls from
 * the caller's live preferences, and every showing then reloads them from the settings store
 * through load(). While editing, signals keep dependent controls in step: the route and
 * authentication buttons drive applyEnabling, the two limit boxes and the provider list follow
 * each other, and the three DKIM fields redraw the DNS record. save() checks the entries before it
 * touches either the live preferences or the store.
 */
#include "app/preferences_dialog.h"

#include "app/tab_order.h"
#include "app/theme.h"
#include "delivery/dkim_signer.h"
#include "delivery/provider_presets.h"
#include "shell/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace norvale::app {

namespace {

// Builds a spin box with an object name, which is what findChild looks up by, as edit() does for
// line edits.
QSpinBox* spin(int minimum, int maximum, const char* name, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    return box;
}

// Same as spin() for a line edit; edit() later finds these by the name given here, e.g.
// "edSmtpHost".
QLineEdit* lineEdit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// Gives the forms one label column, so that groups one above the other
// line up.
void alignLabelColumns(std::initializer_list<QFormLayout*> forms) {
    // Two passes: the first finds the widest label size hint over all the forms, the second sets
    // that width as every label's minimum, so a form with short labels is pushed out to match the
    // widest one. Rows with no item in the label column are skipped by the null check.
    int width = 0;
    for (QFormLayout* form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole))
                width = std::max(width, label->widget()->sizeHint().width());
    for (QFormLayout* form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole))
                label->widget()->setMinimumWidth(width);
}

}  // namespace

// Keeps references to the caller's live preferences and the settings store, so both must outlive
// the dialog. The build methods assign the member widgets, so they must run before the tab chain
// and setValues, which use them.
PreferencesDialog::PreferencesDialog(delivery::DeliveryPreferences& live,
                                     shell::SettingsStore& settings, QWidget* parent)
    : QDialog(parent), m_live(live), m_settings(settings) {
    setWindowTitle(tr("Preferences"));
    auto* pages = new QTabWidget(this);
    pages->addTab(buildEmailPage(), tr("Email Settings"));
    pages->addTab(buildNoticePage(), tr("Remove Notice"));
    pages->addTab(buildAuthenticationPage(), tr("Authentication"));

    auto* saveButton = new QPushButton(themeIcon("document-save", QStyle::SP_DialogSaveButton),
                                       tr("&Save"), this);
    saveButton->setObjectName("SaveBtn");
    auto* cancelButton = new QPushButton(themeIcon("dialog-cancel", QStyle::SP_DialogCancelButton),
                                         tr("&Cancel"), this);
    cancelButton->setObjectName("CancelBtn");
    // Save runs the checks and may keep the dialog open; Cancel only rejects, leaving the live
    // preferences and the store untouched.
    connect(saveButton, &QPushButton::clicked, this, &PreferencesDialog::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    // The pages' controls in the order they read: the server's fields sit
    // between the two route buttons, and the connections per message in
    // the form at the top.
    chainTabOrder({pages->tabBar(), m_returnEmail, m_connections, m_connectionsPerDomain, m_timeOut,
                   m_messagesPerConnection, m_server, m_host, m_port, m_authentication, m_account,
                   m_password, m_allowPlainLogin, m_direct, m_pacePreset, m_maxPerMinute,
                   m_maxPerDay, m_notice, m_includeNotice, m_dkimDomain, m_dkimSelector,
                   m_dkimKeyFile, m_dkimBrowse, m_dkimRecord, saveButton, cancelButton});
    tabToCheckedButton({m_server, m_direct});
    // Starts from the live values; showEvent replaces them with the stored ones each time the
    // dialog opens.
    setValues(m_live);
}

QWidget* PreferencesDialog::buildEmailPage() {
    auto* page = new QWidget;
    m_returnEmail = lineEdit("ReturnEmail", page);
    m_connections = spin(delivery::kMinConnections, delivery::kMaxConnections, "Connections", page);
    m_timeOut = spin(delivery::kMinTimeOut, delivery::kMaxTimeOut, "TimeOut", page);
    // Stored and loaded, but not offered.
    m_wrapText = new QCheckBox(tr("Wrap Text when sending at"), page);
    m_wrapText->setObjectName("WrapText");
    m_wrapText->hide();
    m_wrapCount = spin(delivery::kMinWrapCount, delivery::kMaxWrapCount, "WrapCount", page);
    m_wrapCount->hide();
    auto* form = new QFormLayout;
    form->addRow(tr("Return E-mail Address:"), m_returnEmail);
    form->addRow(tr("Email Connections:"), m_connections);
    // Created after the first two rows were added and added as the third row, so the form shows it
    // between connections and time out; applyEnabling enables it only on the direct route.
    m_connectionsPerDomain = spin(delivery::kMinConnections, delivery::kMaxConnectionsPerDomain,
                                  "ConnectionsPerDomain", page);
    m_connectionsPerDomain->setToolTip(
        tr("Sending straight to recipients: how many connections go to one mail server at "
           "once. Receivers distrust a crowd from one sender."));
    form->addRow(tr("Connections per mail server:"), m_connectionsPerDomain);
    form->addRow(tr("Time Out (Seconds):"), m_timeOut);

    auto* method = new QGroupBox(tr("Method for sending Press Release"), page);
    // The server route first: from most office and home lines the direct
    // route is blocked, or its mail is taken for junk.
    m_server = new QRadioButton(tr("Send through my mail server (recommended)"), method);
    m_server->setObjectName("rbLocalSmtp");
    m_direct = new QRadioButton(
        tr("Deliver straight to each journalist's mail server (needs a fixed address and your "
           "own domain)"),
        method);
    m_direct->setObjectName("rbDns");
    m_host = lineEdit("edSmtpHost", method);
    m_port = lineEdit("edSmtpPort", method);
    m_hostLabel = new QLabel(tr("Local SMTP server"), method);
    m_portLabel = new QLabel(tr("SMTP port"), method);
    m_authentication = new QCheckBox(tr("My server requires authentication"), method);
    m_authentication->setObjectName("cbServerAut");
    m_account = lineEdit("edAccountName", method);
    m_password = lineEdit("edPassword", method);
    m_password->setEchoMode(QLineEdit::Password);
    m_allowPlainLogin = new QCheckBox(tr("Allow login without encryption"), method);
    m_allowPlainLogin->setObjectName("cbAllowPlainLogin");
    // Connected to clicked, not toggled, so only a user's tick brings the warning; setValues
    // checking the box on load stays silent, and unticking shows nothing.
    connect(m_allowPlainLogin, &QAbstractButton::clicked, this, [this](bool ticked) {
        if (ticked)
            QMessageBox::warning(this, windowTitle(),
                                 tr("Your account name and password will cross the network "
                                    "readable by anyone on the way whenever the server offers "
                                    "no encryption. Tick this only for a server on a network "
                                    "you trust."));
    });
    // Parented to the method group, yet its row goes into the top form, so it appears above the
    // group next to the other connection settings.
    m_messagesPerConnection = spin(delivery::kMinMessagesPerConnection,
                                   delivery::kMaxMessagesPerConnection, "MessagesPerConnection",
                                   method);
    m_messagesPerConnection->setToolTip(
        tr("How many messages one connection carries. Providers count logins: fewer, longer "
           "connections keep within their limits."));
    form->addRow(tr("Messages per connection:"), m_messagesPerConnection);
    m_accountLabel = new QLabel(tr("Account name"), method);
    m_passwordLabel = new QLabel(tr("Password"), method);
    // On a switch both radio buttons emit toggled, one turning off and one on, so applyEnabling
    // runs twice; it reads only the current states, so the result is the same.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(m_direct),
                               static_cast<QAbstractButton*>(m_server),
                               static_cast<QAbstractButton*>(m_authentication)})
        connect(b, &QAbstractButton::toggled, this, &PreferencesDialog::applyEnabling);

    auto* server = new QFormLayout;
    server->addRow(m_hostLabel, m_host);
    server->addRow(m_portLabel, m_port);
    server->addRow(QString(), m_authentication);
    server->addRow(m_accountLabel, m_account);
    server->addRow(m_passwordLabel, m_password);
    server->addRow(QString(), m_allowPlainLogin);
    auto* methodLayout = new QVBoxLayout(method);
    methodLayout->addWidget(m_server);
    methodLayout->addLayout(server);
    methodLayout->addWidget(m_direct);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(method);
    QWidget* limits = buildLimitsBox(page);
    layout->addWidget(limits);
    layout->addStretch(1);
    // Only the server form and the limits form share a label column; the top form keeps its own.
    alignLabelColumns({server, static_cast<QFormLayout*>(limits->layout())});
    return page;
}

// Outside the method's group: the limits hold on either route.
QWidget* PreferencesDialog::buildLimitsBox(QWidget* page) {
    auto* box = new QGroupBox(tr("Sending limits of your provider"), page);
    m_pacePreset = new QComboBox(box);
    m_pacePreset->setObjectName("PacePreset");
    m_pacePreset->addItem(tr("Custom"));
    for (const delivery::ProviderPreset& preset : delivery::kProviderPresets)
        m_pacePreset->addItem(
            QString::fromUtf8(preset.name.data(), static_cast<qsizetype>(preset.name.size())));
    // Zero is the minimum, which the special value text shows as "No limit": a day limit of 0
    // displays "No limit", not 0.
    m_maxPerMinute = spin(0, delivery::kMaxPerMinute, "MaxPerMinute", box);
    m_maxPerDay = spin(0, delivery::kMaxPerDay, "MaxPerDay", box);
    for (QSpinBox* limit : {m_maxPerMinute, m_maxPerDay}) {
        limit->setSpecialValueText(tr("No limit"));
        // Any change, typed or set by a preset, re-selects the matching provider entry.
        connect(limit, &QSpinBox::valueChanged, this, &PreferencesDialog::showPacePreset);
    }
    m_maxPerMinute->setToolTip(tr("Messages go evenly spaced, never more than this in a minute."));
    m_maxPerDay->setToolTip(
        tr("Counted over the last 24 hours, across mailings: what does not fit waits."));
    // activated fires only on a user's choice, not when showPacePreset sets the index, so the two
    // slots do not call each other in a loop.
    connect(m_pacePreset, &QComboBox::activated, this, &PreferencesDialog::choosePacePreset);
    auto* form = new QFormLayout(box);
    form->addRow(tr("Provider:"), m_pacePreset);
    form->addRow(tr("Messages per minute:"), m_maxPerMinute);
    form->addRow(tr("Messages per day:"), m_maxPerDay);
    return box;
}

void PreferencesDialog::choosePacePreset(int index) {
    if (index < 1) return;  // "Custom" keeps the values
    // Item 0 is Custom, so list item n maps to preset n - 1. Setting the first box fires
    // showPacePreset while the second still holds its old value, so the list may pass through
    // another entry before the second setValue settles it.
    const delivery::ProviderPreset& preset = delivery::kProviderPresets.at(index - 1);
    m_maxPerMinute->setValue(preset.perMinute);
    m_maxPerDay->setValue(preset.perDay);
}

// The preset whose limits the boxes hold, else "Custom".
void PreferencesDialog::showPacePreset() {
    // Item 0 is Custom and the presets follow from item 1, so the found index is shifted by one:
    // preset 2 shows as item 3, and a result of -1 lands on Custom.
    m_pacePreset->setCurrentIndex(
        delivery::providerPresetOf(m_maxPerMinute->value(), m_maxPerDay->value()) + 1);
}

QWidget* PreferencesDialog::buildNoticePage() {
    auto* page = new QWidget;
    m_notice = new QPlainTextEdit(page);
    m_notice->setObjectName("RemoveText");
    // Tab moves focus on instead of typing a tab, so the chained tab order reaches the include
    // box.
    m_notice->setTabChangesFocus(true);
    m_includeNotice = new QCheckBox(tr("Include \"Remove\" notice at bottom of release"), page);
    m_includeNotice->setObjectName("IncludeNotice");
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_notice, 1);
    layout->addWidget(m_includeNotice);
    return page;
}

QWidget* PreferencesDialog::buildAuthenticationPage() {
    auto* page = new QWidget;
    auto* note = new QLabel(tr("Releases are signed with DKIM when the domain, the selector and "
                               "the key file are all set, so that receivers can tell they really "
                               "come from your domain."),
                            page);
    note->setWordWrap(true);
    m_dkimDomain = lineEdit("DkimDomain", page);
    m_dkimDomain->setPlaceholderText(tr("example.com"));
    m_dkimSelector = lineEdit("DkimSelector", page);
    m_dkimSelector->setPlaceholderText(tr("news"));
    m_dkimKeyFile = lineEdit("DkimKeyFile", page);
    m_dkimKeyFile->setPlaceholderText(tr("RSA private key, PEM"));
    m_dkimBrowse = new QPushButton(tr("Browse..."), page);
    m_dkimBrowse->setObjectName("DkimBrowse");
    connect(m_dkimBrowse, &QPushButton::clicked, this, &PreferencesDialog::chooseDkimKeyFile);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(m_dkimKeyFile, 1);
    keyRow->addWidget(m_dkimBrowse);
    auto* form = new QFormLayout;
    form->addRow(tr("Signing domain:"), m_dkimDomain);
    form->addRow(tr("Selector:"), m_dkimSelector);
    form->addRow(tr("Key file:"), keyRow);

    m_dkimRecord = new QPlainTextEdit(page);
    m_dkimRecord->setObjectName("DkimRecord");
    m_dkimRecord->setReadOnly(true);
    m_dkimRecord->setPlaceholderText(
        tr("The TXT record to publish appears here once the three are set."));
    // Each keystroke in any of the three fields rebuilds the record.
    for (QLineEdit* e : {m_dkimDomain, m_dkimSelector, m_dkimKeyFile})
        connect(e, &QLineEdit::textChanged, this, &PreferencesDialog::showDkimRecord);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("DNS TXT record to publish:"), page));
    layout->addWidget(m_dkimRecord, 1);
    return page;
}

void PreferencesDialog::chooseDkimKeyFile() {
    const QString current = m_dkimKeyFile->text();
    QFileDialog dialog(this, tr("DKIM Key File"),
                       current.isEmpty() ? QString() : QFileInfo(current).absolutePath());
    dialog.setNameFilters({tr("PEM keys (*.pem *.key)"), tr("All files (*)")});
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling keeps the field as it was. Setting the text fires textChanged, so the record is
    // redrawn for the new key.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    m_dkimKeyFile->setText(dialog.selectedFiles().first());
}

// Reads the key again on every change, so the record always matches the
// file that will sign, and a file that cannot serve says why at once.
void PreferencesDialog::showDkimRecord() {
    const QString domain = m_dkimDomain->text().trimmed();
    const QString selector = m_dkimSelector->text().trimmed();
    const QString keyFile = m_dkimKeyFile->text();
    // Clearing lets the placeholder show until all three are set; a domain or selector of only
    // spaces counts as empty after trimming.
    if (domain.isEmpty() || selector.isEmpty() || keyFile.isEmpty()) {
        m_dkimRecord->clear();
        return;
    }
    try {
        // QFile::encodeName turns the path into the local file-name encoding before it reaches the
        // signer as a std::string.
        const delivery::DkimSigner signer(domain.toStdString(), selector.toStdString(),
                                          QFile::encodeName(keyFile).toStdString());
        m_dkimRecord->setPlainText(tr("Name:  %1\nType:  TXT\nValue: %2")
                                       .arg(QString::fromStdString(signer.dnsRecordName()),
                                            QString::fromStdString(signer.dnsRecordValue())));
    } catch (const delivery::DkimError& e) {
        // Only DkimError is caught here; its message stands in the box in place of the record.
        m_dkimRecord->setPlainText(QString::fromStdString(e.what()));
    }
}

// Searches all descendants by object name, e.g. edit("edPassword") gives the password field;
// findChild returns null when no line edit has that name.
QLineEdit* PreferencesDialog::edit(const char* objectName) const {
    return findChild<QLineEdit*>(QString::fromLatin1(objectName));
}

// Reads every control into a new struct; nothing is taken from m_live.
delivery::DeliveryPreferences PreferencesDialog::values() const {
    delivery::DeliveryPreferences p;
    p.returnEmail = m_returnEmail->text();
    p.connections = m_connections->value();
    p.timeOut = m_timeOut->value();
    p.wrapText = m_wrapText->isChecked();
    p.wrapCount = m_wrapCount->value();
    p.direct = m_direct->isChecked();
    p.smtpHost = m_host->text();
    p.smtpPort = m_port->text();
    p.serverAuthentication = m_authentication->isChecked();
    p.allowPlainLogin = m_allowPlainLogin->isChecked();
    p.messagesPerConnection = m_messagesPerConnection->value();
    p.connectionsPerDomain = m_connectionsPerDomain->value();
    p.maxPerMinute = m_maxPerMinute->value();
    p.maxPerDay = m_maxPerDay->value();
    p.accountName = m_account->text();
    p.password = m_password->text();
    // A memo's text: its lines joined with CR LF.
    p.removeText = m_notice->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    p.includeNotice = m_includeNotice->isChecked();
    // Domain and selector are trimmed as showDkimRecord trims them; the key path is kept as typed.
    p.dkimDomain = m_dkimDomain->text().trimmed();
    p.dkimSelector = m_dkimSelector->text().trimmed();
    p.dkimKeyFile = m_dkimKeyFile->text();
    return p;
}

void PreferencesDialog::setValues(const delivery::DeliveryPreferences& p) {
    m_returnEmail->setText(p.returnEmail);
    m_connections->setValue(p.connections);
    m_timeOut->setValue(p.timeOut);
    m_wrapText->setChecked(p.wrapText);
    m_wrapCount->setValue(p.wrapCount);
    (p.direct ? m_direct : m_server)->setChecked(true);
    m_host->setText(p.smtpHost);
    m_port->setText(p.smtpPort);
    m_authentication->setChecked(p.serverAuthentication);
    m_messagesPerConnection->setValue(p.messagesPerConnection);
    m_connectionsPerDomain->setValue(p.connectionsPerDomain);
    m_maxPerMinute->setValue(p.maxPerMinute);
    m_maxPerDay->setValue(p.maxPerDay);
    // Called directly because valueChanged fires only when a value changes; if both limits already
    // held the loaded numbers, the list would not be updated.
    showPacePreset();
    // setChecked emits no clicked signal, so loading a ticked box shows no warning.
    m_allowPlainLogin->setChecked(p.allowPlainLogin);
    m_account->setText(p.accountName);
    m_password->setText(p.password);
    QString notice = p.removeText;
    // Undoes the CR LF joining of values(): "a\r\nb" shows as two lines and is stored again as
    // "a\r\nb".
    m_notice->setPlainText(notice.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_includeNotice->setChecked(p.includeNotice);
    m_dkimDomain->setText(p.dkimDomain);
    m_dkimSelector->setText(p.dkimSelector);
    m_dkimKeyFile->setText(p.dkimKeyFile);
    // Called directly because toggled fires only on a change; showDkimRecord below likewise, since
    // textChanged stays silent when a text is set to what it already was.
    applyEnabling();
    showDkimRecord();
}

void PreferencesDialog::load() {
    // Starts from the controls' current values, so whatever loadPreferences leaves untouched stays
    // as shown.
    delivery::DeliveryPreferences loaded = values();
    try {
        delivery::loadPreferences(m_settings, loaded);
    } catch (const std::exception& e) {
        // A failed load is reported, and the values as they stand after the attempt are still
        // applied.
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
    setValues(loaded);
}

void PreferencesDialog::save() {
    const delivery::DeliveryPreferences entered = values();
    // checkPreferences returns a message when an entry is rejected; the dialog then stays open and
    // neither the live preferences nor the store change.
    if (const auto problem = delivery::checkPreferences(entered)) {
        QMessageBox::warning(this, windowTitle(), *problem);
        return;
    }
    // The live preferences are updated before storing, so a failed store still leaves the entries
    // in force for this run, as the message says.
    m_live = entered;
    if (!delivery::savePreferences(m_settings, entered))
        QMessageBox::warning(this, windowTitle(),
                             tr("The preferences could not be stored in %1; they hold until "
                                "Norvale closes.")
                                 .arg(m_settings.filePath()));
    // Closes with Accepted whether or not storing succeeded.
    accept();
}

void PreferencesDialog::showEvent(QShowEvent* event) {
    // Reloads on every showing, so edits dropped by Cancel do not reappear next time.
    load();
    QDialog::showEvent(event);
}

void PreferencesDialog::applyEnabling() {
    // Example: with direct checked, server is false, so host, port and the authentication box are
    // disabled, connections per mail server is enabled, and the login fields are disabled whatever
    // the box holds.
    const bool server = !m_direct->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_hostLabel), static_cast<QWidget*>(m_portLabel),
                       static_cast<QWidget*>(m_host), static_cast<QWidget*>(m_port),
                       static_cast<QWidget*>(m_authentication)})
        w->setEnabled(server);
    m_connectionsPerDomain->setEnabled(!server);
    // The login fields need both the server route and a ticked box.
    const bool login = server && m_authentication->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_account), static_cast<QWidget*>(m_password),
                       static_cast<QWidget*>(m_accountLabel), static_cast<QWidget*>(m_passwordLabel),
                       static_cast<QWidget*>(m_allowPlainLogin)})
        w->setEnabled(login);
}

}  // namespace norvale::app
