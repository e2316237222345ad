// The main window's projects: New, Open, Save, Save As and the reopening
// at start-up, the preferences and the removed-addresses list.
#include "app/main_window.h"

#include "app/attachments_panel.h"
#include "app/compose_step.h"
#include "app/contact_step.h"
#include "app/preferences_dialog.h"
#include "app/removed_addresses_dialog.h"
#include "app/target_step.h"
#include "compose/rtf_reader.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "mailing/blast.h"
#include "mailing/mailing_lock.h"
#include "media/media_tree_builder.h"
#include "media/target_market.h"
#include "project/project_document.h"
#include "shell/application_state.h"
#include "shell/sender_contact.h"
#include "tables/table_dataset.h"
#include "util/windows1252.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextEdit>

#include <optional>

namespace norvale::app {

namespace {

// The settings section that holds the last project used: rememberWorkFile writes the entry there
// and openWork reads it back at start-up.
constexpr const char* kPreferencesSection = "Preferences";

}  // namespace

// Gathers the four steps into a project document. It serves both as what a save writes and as what
// the question about unsaved changes compares. Subject and headline are converted from UTF-8 to
// Windows-1252, so a comparison sees the converted text.
project::ProjectDocument MainWindow::currentDocument() const {
    project::ProjectDocument d;
    d.contact = m_contactStep->contact();
    d.htmlFormat = m_composeStep->htmlSelected();
    d.textFormat = m_composeStep->plainTextSelected();
    const compose::ReleaseDateChoice date = m_composeStep->dateChoice();
    d.releaseImmediate = date == compose::ReleaseDateChoice::Immediate;
    d.specificDate = date == compose::ReleaseDateChoice::Specific;
    // Unlike the other two date choices, which come through dateChoice(), the "no release date"
    // choice is read from its radio button, found by object name.
    d.noReleaseDate = m_composeStep->findChild<QRadioButton*>("NoReleaseDate")->isChecked();
    d.releaseDate = m_composeStep->releaseDate()->date();
    d.subject = util::utf8ToWindows1252(m_composeStep->subject()->text().toStdString());
    d.headline = util::utf8ToWindows1252(m_composeStep->headline()->text().toStdString());
    d.body = m_composeStep->bodyStream();
    // With nothing chosen in the table list the index is -1, and dataFile keeps its default value.
    if (m_dataFile->currentIndex() >= 0)
        d.dataFile = util::utf8ToWindows1252(m_dataFile->currentText().toStdString());
    d.embargo = m_composeStep->embargoBox()->isChecked();
    d.embargoUntil = m_composeStep->embargoUntil()->dateTime();
    d.embargoZone = m_composeStep->embargoZone()->currentData().toByteArray();
    d.sendLaterAt = m_sendLaterAt;
    d.sendLaterLocalMorning = m_sendLaterLocalMorning;
    d.attachments = m_composeStep->attachments()->attachments();
    d.attachReleasePdf = m_composeStep->attachments()->attachReleasePdf();
    return d;
}

// Sets the steps from a project. The open paths call it with withBody false when readProject
// threw, so the body already on screen is kept. A stored release date that is not valid leaves the
// date editor as it is.
void MainWindow::applyDocument(const project::ProjectDocument& d, bool withBody) {
    m_contactStep->setContact(d.contact);
    m_composeStep->setFormatFlags(d.htmlFormat, d.textFormat);
    m_composeStep->setDateFlags(d.releaseImmediate, d.specificDate, d.noReleaseDate);
    m_composeStep->subject()->setText(QString::fromStdString(util::windows1252ToUtf8(d.subject)));
    if (d.releaseDate.isValid()) m_composeStep->releaseDate()->setDate(d.releaseDate);
    m_composeStep->headline()->setText(QString::fromStdString(util::windows1252ToUtf8(d.headline)));
    m_composeStep->setEmbargo(d.embargo, d.embargoUntil, d.embargoZone);
    // The send-later time and morning flag live in the window rather than the compose step;
    // sendLaterAt() and the mailing code read them from here.
    m_sendLaterAt = d.sendLaterAt;
    m_sendLaterLocalMorning = d.sendLaterLocalMorning;
    m_composeStep->attachments()->setAttachments(d.attachments, d.attachReleasePdf);
    if (withBody)
        compose::readStream(*m_composeStep->body()->document(), d.body, m_composeStep->streamMode());
}

// The match ignores case. When no entry matches, findText gives -1, which clears the selection;
// dataFileChange then opens whatever the list shows.
void MainWindow::selectDataFile(const QString& entry) {
    m_dataFile->setCurrentIndex(m_dataFile->findText(entry, Qt::MatchFixedString));
}

// Syncs at once so the stored last project is on disk before anything else runs. An empty file
// name stores an empty entry, which is what openWork reads back as "no project to reopen".
void MainWindow::rememberWorkFile(const QString& file) {
    m_state.settings().writeString(kPreferencesSection, QString::fromLatin1(project::kWorkFileName.data()),
                                   file);
    m_state.settings().sync();
}

// Keeps the other tables' marks from the project's own file, the ordinary case of saving over it.
bool MainWindow::writeProjectFile() {
    return writeProject(m_state.projectFileName());
}

bool MainWindow::writeProject(const QString& keptMarksFrom) {
    const QString file = m_state.projectFileName();
    // The marks of the tables that are not open stay as this project's
    // file has them; a project saved for the first time, or under a new
    // name, takes none from the file it is written to.
    project::CheckMarks marks;
    if (!keptMarksFrom.isEmpty()) marks = project::storedCheckMarks(keptMarksFrom.toStdString());
    // Saving shows only the message, so a gauge left visible by an earlier task is hidden first.
    busyGauge()->hide();
    // The loading panel is paired with hideLoadingPanel below. Because every exception is caught
    // into `failure`, the panel is hidden and the window re-enabled on both success and failure.
    showLoadingPanel(QString::fromLatin1(project::kSavingMessage.data()));
    std::optional<std::string> failure;
    try {
        updateCaption();
        const project::ProjectDocument document = currentDocument();
        // A table that failed to open has no tree: its stored marks stay.
        if (!m_market->tableEntry().isEmpty() && m_market->table().active())
            project::setOpenTableMarks(
                marks, util::utf8ToWindows1252(m_market->tableEntry().toStdString()),
                media::checkMarkLines(m_market->model().tree(), m_market->myContactsMode()));
        // Written compressed and encrypted with the data key. The open paths set only the key
        // before loading.
        container::StreamContainer projectFile;
        projectFile.setCompressed(true);
        projectFile.setEncrypted(true);
        projectFile.setKey(std::string(container::kDataKey));
        project::writeProject(projectFile, document, marks, projectMailing());
        // The target is the current project name, which may differ from keptMarksFrom. Under Save
        // As the marks come from the old file and the project goes to the new one.
        projectFile.saveToFile(file.toStdString());
    } catch (const std::exception& e) {
        failure = e.what();
    }
    hideLoadingPanel();
    // The error is reported only after the busy panel is down. Then the message box is not shown
    // while the window is still disabled.
    if (failure) {
        showErrorText(*failure);
        return false;
    }
    // Only a successful write resets the saved state, so after a failure the project still counts
    // as changed.
    markSaved();
    return true;
}

namespace {

// The open and save dialogs of projects, in the data folder.
QString askProjectFile(QWidget* parent, const std::string_view title, QFileDialog::AcceptMode mode,
                       const QString& folder) {
    // Returns an empty string when the user cancels or nothing is selected, and every caller
    // treats that as "stop".
    QFileDialog dialog(parent, QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())),
                       folder);
    dialog.setAcceptMode(mode);
    // Open only accepts a file that exists, while the save dialogs accept a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(project::kProjectFilter.data()));
    dialog.setDefaultSuffix(QString::fromLatin1(project::kProjectExtension.data()));
    // The dialog's own overwrite question is turned off, so picking an existing file replaces it
    // without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

// `current` is taken before any new name is set. For a first save it is empty, so writeProject
// keeps no other tables' marks. Example: an unsaved project saved as a.nvp writes only the open
// table's marks.
bool MainWindow::saveProject() {
    const QString current = m_state.projectFileName();
    if (current.isEmpty()) {
        const QString file = askProjectFile(this, project::kSaveDialogTitle,
                                            QFileDialog::AcceptSave, m_state.dataDirectory());
        // Returning false here lets maySetProjectAside stop New or Open when the user cancels the
        // save dialog.
        if (file.isEmpty()) return false;
        m_state.setProjectFileName(file);
        rememberWorkFile(file);
    }
    return writeProject(current);
}

// Passes the old file name so the marks of tables not open carry over from the old file into the
// new one. The write's success is not reported to the caller.
void MainWindow::saveProjectAs() {
    const QString file = askProjectFile(this, project::kSaveAsDialogTitle, QFileDialog::AcceptSave,
                                        m_state.dataDirectory());
    if (file.isEmpty()) return;
    const QString current = m_state.projectFileName();
    m_state.setProjectFileName(file);
    rememberWorkFile(file);
    updateCaption();
    writeProject(current);
}

// The question about unsaved changes comes first. If the user then cancels the open dialog, the
// project stays, already saved if they chose Save.
void MainWindow::openProject() {
    if (!maySetProjectAside()) return;
    const QString file = askProjectFile(this, project::kOpenDialogTitle, QFileDialog::AcceptOpen,
                                        m_state.dataDirectory());
    if (!file.isEmpty()) openProjectFile(file);
}

namespace {

// Compares the documents field by field; the check marks are compared separately in
// hasUnsavedChanges.
bool sameDocument(const project::ProjectDocument& a, const project::ProjectDocument& b) {
    return a.contact == b.contact && a.htmlFormat == b.htmlFormat &&
           a.textFormat == b.textFormat && a.releaseImmediate == b.releaseImmediate &&
           a.specificDate == b.specificDate && a.noReleaseDate == b.noReleaseDate &&
           a.releaseDate == b.releaseDate && a.subject == b.subject &&
           a.headline == b.headline && a.body == b.body && a.dataFile == b.dataFile &&
           a.embargo == b.embargo && a.embargoUntil == b.embargoUntil &&
           a.sendLaterAt == b.sendLaterAt && a.sendLaterLocalMorning == b.sendLaterLocalMorning &&
           a.embargoZone == b.embargoZone && a.attachments == b.attachments &&
           a.attachReleasePdf == b.attachReleasePdf;
}

}  // namespace

// Table and marks are filled only while the table is active. A table that failed to open therefore
// compares like no table at all.
MainWindow::SavedState MainWindow::presentState() const {
    SavedState state;
    state.document = currentDocument();
    if (m_market->table().active()) {
        state.table = m_market->tableEntry();
        state.marks = media::checkMarkLines(m_market->model().tree(), m_market->myContactsMode());
    }
    return state;
}

void MainWindow::markSaved() {
    m_saved = std::make_unique<SavedState>(presentState());
}

// Before the first markSaved there is no saved state, and nothing counts as changed.
bool MainWindow::hasUnsavedChanges() const {
    if (!m_saved) return false;
    const SavedState now = presentState();
    return !sameDocument(now.document, m_saved->document) || now.table != m_saved->table ||
           now.marks != m_saved->marks;
}

// Save is the default button. Its result is saveProject's, so a cancelled save dialog or a failed
// write keeps the current project. Cancel or closing the box lands in the default case.
bool MainWindow::maySetProjectAside() {
    if (!hasUnsavedChanges()) return true;
    switch (QMessageBox::question(this, QString::fromLatin1(kProgramCaption),
                                  tr("Save changes to the project?"),
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                  QMessageBox::Save)) {
    case QMessageBox::Save:
        return saveProject();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void MainWindow::openProjectFile(const QString& file) {
    busyGauge()->hide();
    container::StreamContainer projectFile;
    projectFile.setKey(std::string(container::kDataKey));
    QString recoveryNote;
    try {
        // Recovery runs before the file is read and may throw, for example while another copy is
        // sending this project. The note it returns is shown only once loading succeeds.
        recoveryNote = mailing::recoverInterruptedMailing(file);
        projectFile.loadFromFile(file.toStdString());
    } catch (const std::exception& e) {
        // The project in use stays the current one, so a later Save cannot
        // overwrite the file that failed to open (or that another Norvale
        // is sending).
        showError(e);
        // Rebuilt so the preview matches the project that is still current.
        buildPreview();
        return;
    }
    if (!recoveryNote.isEmpty()) showErrorText(recoveryNote.toStdString());
    // The file becomes the current project before its document is read. Even if reading fails
    // below, later saves go to this file.
    m_state.setProjectFileName(file);
    rememberWorkFile(file);
    updateCaption();
    // The mailings of this project, and no other's.
    bool pendingWhole = false;
    setProjectMailing(project::readProjectMailing(projectFile, &pendingWhole));
    // A resume is pending only when the file marks the mailing as unfinished and recipients
    // remain. Example: the flag is set but the list is empty, so no resume is offered.
    m_state.setResumePending(pendingWhole && !m_state.pendingRecipients().empty());
    // The document to fill starts as the present steps.
    project::ProjectDocument document = currentDocument();
    try {
        project::readProject(projectFile, document);
        applyDocument(document, true);
        selectDataFile(QString::fromStdString(util::windows1252ToUtf8(document.dataFile)));
        dataFileChange();
    } catch (const std::exception& e) {
        // On a read failure the fields are applied without the body, and dataFileChange is not
        // called, so the open table stays.
        applyDocument(document, false);
        showError(e);
    }
    // The order matters: preview first, then markSaved so the loaded state counts as unchanged,
    // then the resume question last, over a complete window.
    buildPreview();
    markSaved();
    askToResume();
}

void MainWindow::openWork() {
    // Cleared first so a failed start-up never offers to resume.
    m_state.setResumePending(false);
    const QString commandLine = m_state.commandLineProject();
    const QString candidate = project::startupProject(
        commandLine, m_state.settings().readString(
                         kPreferencesSection, QString::fromLatin1(project::kWorkFileName.data())));
    // With no project to reopen, the table chosen in the list is opened and that state becomes the
    // saved one.
    if (candidate.isEmpty()) {
        dataFileChange();
        markSaved();
        return;
    }
    // Named before reading so the caption, set inside the try, shows the file being opened.
    m_state.setProjectFileName(candidate);
    container::StreamContainer projectFile;
    projectFile.setKey(std::string(container::kDataKey));
    project::ProjectDocument document = currentDocument();
    QString recoveryNote;
    try {
        recoveryNote = mailing::recoverInterruptedMailing(candidate);
        projectFile.loadFromFile(candidate.toStdString());
        updateCaption();
        project::readProject(projectFile, document);
    } catch (const mailing::MailingBusyError& e) {
        // Another Norvale is sending it: a new project here, and the last
        // one is still the one to open next time.
        m_state.setProjectFileName(QString());
        updateCaption();
        showError(e);
        // Passing false keeps the stored last project, because the project name was already
        // cleared and would otherwise overwrite it with an empty one.
        startNewProject(false);
        buildPreview();
        markSaved();
        return;
    } catch (const std::exception& e) {
        // A project that cannot be read at start is said once and a new
        // one begins. The last project is forgotten so that the next start
        // is clean; one named on the command line leaves it alone.
        m_state.setProjectFileName(QString());
        updateCaption();
        // Only a project taken from the stored setting is forgotten.
        if (commandLine.trimmed().isEmpty()) rememberWorkFile(QString());
        showError(e);
        startNewProject(false);
        buildPreview();
        markSaved();
        return;
    }
    if (!recoveryNote.isEmpty()) showErrorText(recoveryNote.toStdString());
    applyDocument(document, true);
    bool pendingWhole = false;
    setProjectMailing(project::readProjectMailing(projectFile, &pendingWhole));
    m_state.setResumePending(pendingWhole && !m_state.pendingRecipients().empty());
    selectDataFile(QString::fromStdString(util::windows1252ToUtf8(document.dataFile)));
    dataFileChange();
    buildPreview();
    markSaved();
}

void MainWindow::newProject() {
    if (!maySetProjectAside()) return;
    startNewProject(true);
}

void MainWindow::startNewProject(bool rememberWork) {
    if (rememberWork) rememberWorkFile(m_state.projectFileName());
    // An unfinished mailing stays with the project it belongs to.
    setProjectMailing({});
    m_state.setResumePending(false);
    // The default contact is loaded over the current one.
    shell::SenderContact contact = m_contactStep->contact();
    shell::loadDefaultContact(m_state.settings(), contact);
    m_contactStep->setContact(contact);
    m_composeStep->subject()->clear();
    m_composeStep->headline()->clear();
    m_targetStep->searchText()->clear();
    m_composeStep->body()->clear();
    showContact();
    // The table list is not reset, so the same table is reopened, now with the check marks of a
    // project that has none stored.
    dataFileChange();
    m_state.setProjectFileName(QString());
    updateCaption();
    markSaved();
}

void MainWindow::showPreferences() {
    PreferencesDialog dialog(m_preferences, m_state.settings(), this);
    // The preview is rebuilt on OK because the removal notice from the preferences is part of the
    // assembled release.
    if (dialog.exec() == QDialog::Accepted) buildPreview();
}

void MainWindow::showRemovedAddresses() {
    RemovedAddressesDialog dialog(m_state.dataDirectory(), this);
    dialog.exec();
}

}  // namespace norvale::app
