#include "app/main_window.h"

#include "app/about_dialog.h"
#include "app/contact_dialog.h"
#include "app/import_dialog.h"
#include "app/preferences_dialog.h"
#include "app/removed_addresses_dialog.h"
#include "app/report_dialog.h"
#include "app/search_result_dialog.h"
#include "app/compose_step.h"
#include "app/spell_check_dialog.h"
#include "app/contact_step.h"
#include "app/loading_panel.h"
#include "app/step_page.h"
#include "app/step_sounds.h"
#include "app/target_step.h"
#include "app/theme.h"
#include "compose/release_assembly.h"
#include "compose/rtf_reader.h"
#include "compose/spell_checker.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "media/contact_editing.h"
#include "media/media_report.h"
#include "media/media_schema.h"
#include "media/media_search.h"
#include "media/target_market.h"
#include "project/project_document.h"
#include "tables/table_dataset.h"
#include "util/windows1252.h"
#include "shell/application_state.h"
#include "shell/data_files.h"
#include "shell/sender_contact.h"
#include "util/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QDateEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace norvale::app {

namespace {

constexpr QSize kInitialSize(660, 584);
constexpr QSize kMinimumSize(660, 550);
constexpr int kLingerMs = 500;
constexpr const char* kWindowSection = "Main Window";
constexpr const char* kGeometryValue = "Geometry";
// The maker's update page, opened in the browser.
constexpr const char* kUpdatePage = "www.brackwell.example.com/Norvale/update.htm";

constexpr const char* kPreferencesSection = "Preferences";

int captionHeight(const QWidget* w) {
    return w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
}

}  // namespace

MainWindow::MainWindow(shell::ApplicationState& state, QWidget* parent)
    : QMainWindow(parent), m_state(state) {
    setObjectName("mainWindow");
    m_sounds = new StepSounds(this);
    // The personal word list lives beside the settings file.
    const QFileInfo settingsFile(m_state.settings().filePath());
    m_spellChecker = std::make_unique<compose::SpellChecker>(
        compose::SpellChecker::defaultDictionary(),
        settingsFile.dir().filePath(settingsFile.completeBaseName() + QStringLiteral(" words.txt")));
    m_scratch = new QTextDocument(this);
    m_market = new media::TargetMarket(this);
    buildSteps();
    buildMenus();

    m_loadingPanel = new LoadingPanel(this);
    m_loadingPanel->hide();
    m_lingerTimer = new QTimer(this);
    m_lingerTimer->setSingleShot(true);
    m_lingerTimer->setInterval(kLingerMs);
    connect(m_lingerTimer, &QTimer::timeout, this, [this] {
        m_loadingPanel->hide();
        QCoreApplication::processEvents();
    });

    fillDataFiles();
    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
    restorePlacement();
    updateCaption();
    showContact();
}

MainWindow::~MainWindow() {
    if (m_waitCursor) QApplication::restoreOverrideCursor();
}

void MainWindow::buildSteps() {
    m_steps = new QStackedWidget(this);
    setCentralWidget(m_steps);
    m_pages[0] = new StepPage(1, tr("Contact Information"),
                              tr("Enter your company information here"), m_steps);
    m_pages[1] = new StepPage(2, tr("Compose Press Release"),
                              tr("Enter your press release information below"), m_steps);
    m_pages[2] = new StepPage(3, tr("Target Market"),
                              tr("Select your target media from the list below"), m_steps);
    m_pages[3] = new StepPage(4, tr("Blast Your Release"),
                              tr("You are now ready to send your press release"), m_steps);
    for (StepPage* page : m_pages)
        m_steps->addWidget(page);

    m_contactStep = new ContactStep;
    m_pages[0]->setBody(m_contactStep);
    connect(m_contactStep, &ContactStep::setDefaultRequested, this,
            &MainWindow::saveDefaultContact);
    m_composeStep = new ComposeStep(*m_spellChecker);
    m_pages[1]->setBody(m_composeStep);
    connect(m_composeStep->body(), &QTextEdit::textChanged, this, &MainWindow::copyBodyToScratch);
    connect(m_composeStep, &ComposeStep::spellCheckRequested, this, &MainWindow::checkSpelling);
    m_pages[2]->setBody(buildTargetBody());
    m_pages[3]->setBody(buildBlastBody());

    auto next = [this](void (MainWindow::*step)()) {
        return [this, step] {
            m_sounds->play(StepSounds::Sound::Next);
            (this->*step)();
        };
    };
    auto back = [this](void (MainWindow::*step)()) {
        return [this, step] {
            m_sounds->play(StepSounds::Sound::Back);
            (this->*step)();
        };
    };
    connect(m_pages[0]->nextButton(), &QPushButton::clicked, this, next(&MainWindow::showCompose));
    connect(m_pages[1]->backButton(), &QPushButton::clicked, this, back(&MainWindow::showContact));
    connect(m_pages[1]->nextButton(), &QPushButton::clicked, this, next(&MainWindow::showTarget));
    connect(m_pages[2]->backButton(), &QPushButton::clicked, this, back(&MainWindow::showCompose));
    connect(m_pages[2]->nextButton(), &QPushButton::clicked, this, next(&MainWindow::showBlast));
    connect(m_pages[3]->backButton(), &QPushButton::clicked, this, back(&MainWindow::showTarget));
}

QWidget* MainWindow::buildTargetBody() {
    m_targetStep = new TargetStep(*m_market);
    m_dataFile = m_targetStep->dataFile();
    connect(m_targetStep, &TargetStep::dataFileChosen, this, &MainWindow::dataFileChange);
    connect(m_targetStep, &TargetStep::nodeClicked, this, &MainWindow::showMediaDetails);
    connect(m_targetStep, &TargetStep::clearSelectionClicked, this, &MainWindow::clearSelection);
    connect(m_targetStep, &TargetStep::searchRequested, this, &MainWindow::searchMedia);
    connect(m_targetStep, &TargetStep::reportRequested, this, &MainWindow::showMediaReport);
    connect(m_targetStep, &TargetStep::newContactClicked, this, &MainWindow::newContact);
    connect(m_targetStep, &TargetStep::editContactClicked, this, &MainWindow::editContact);
    connect(m_targetStep, &TargetStep::deleteContactClicked, this, &MainWindow::deleteContact);
    connect(m_targetStep, &TargetStep::importContactsClicked, this, &MainWindow::importContacts);
    media::MediaTreeModel& model = m_market->model();
    connect(&model, &media::MediaTreeModel::busyStarted, this, [this] {
        busyGauge()->hide();
        showLoadingPanel(tr("Please wait ..."));
    });
    connect(&model, &media::MediaTreeModel::busyFinished, this, &MainWindow::hideLoadingPanel);
    connect(&model, &media::MediaTreeModel::selectedCountChanged, m_targetStep,
            &TargetStep::setSelectedCount);
    return m_targetStep;
}

void MainWindow::dataFileChange() {
    m_targetStep->clearDetails();
    if (m_dataFile->currentIndex() < 0) {
        hideLoadingPanel();
        return;
    }
    const QString entry = m_dataFile->currentText();
    const bool myContacts = media::isMyContacts(util::utf8ToWindows1252(entry.toStdString()));
    m_state.setMyContactsMode(myContacts);
    m_targetStep->setMyContactsMode(myContacts);
    m_targetStep->setSelectedCount(0);
    m_targetStep->setAvailableCount(0);
    QProgressBar* gauge = busyGauge();
    gauge->setValue(0);
    gauge->show();
    showLoadingPanel(tr("Loading Media Data..."));
    const media::GaugeProgress progress = [gauge](int position) {
        gauge->setValue(position);
        QCoreApplication::processEvents();
    };
    try {
        m_market->openTable(m_state.dataDirectory(), entry);
        const std::int64_t records = m_market->recordCount();
        gauge->setMaximum(records > 0 ? static_cast<int>(records) : 1);
        if (records == 0) gauge->setValue(1);
        m_targetStep->setAvailableCount(records);
        m_market->buildTree(progress);
    } catch (const std::exception& e) {
        hideLoadingPanel();
        QMessageBox::critical(this, QString::fromLatin1(kProgramCaption), QString::fromStdString(e.what()));
        return;
    }
    if (!m_state.projectFileName().isEmpty()) {
        try {
            const std::vector<std::string> lines =
                m_market->storedCheckMarks(m_state.projectFileName().toStdString());
            if (!lines.empty()) {
                showLoadingPanel(tr("Loading Project Info..."));
                const int nodes = m_market->model().tree().size();
                gauge->setValue(0);
                gauge->setMaximum(myContacts ? std::max(1, nodes - 1)
                                             : std::max(1, static_cast<int>(lines.size()) - 1));
                m_market->restoreCheckMarks(lines, progress);
            }
        } catch (const std::exception& e) {
            hideLoadingPanel();
            QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                                  QString::fromStdString(e.what()));
        }
    }
    hideLoadingPanel();
}

void MainWindow::showMediaDetails(int node) {
    if (node == media::MediaTree::kNoNode) return;
    media::MediaDetails details;
    try {
        if (m_market->model().tree().data(node) == -1) {
            m_targetStep->clearDetails();
        } else if (m_market->details(node, details)) {
            m_targetStep->showDetails(details);
        }
    } catch (const std::exception& e) {
        m_targetStep->showDetails(details);
        QMessageBox::critical(this, QString::fromLatin1(kProgramCaption), QString::fromStdString(e.what()));
    }
    QCoreApplication::processEvents();
}

void MainWindow::searchMedia() {
    QComboBox* modes = m_targetStep->searchMode();
    // A typed mode that names no item searches by keyword.
    if (modes->findText(modes->currentText()) < 0 || modes->currentIndex() < 0)
        modes->setCurrentIndex(0);
    const std::string text = util::utf8ToWindows1252(m_targetStep->searchText()->text().toStdString());
    if (util::trimmed(text).size() < 2 || !m_market->table().active()) return;
    QProgressBar* gauge = busyGauge();
    const std::int64_t records = m_market->recordCount();
    gauge->setMaximum(records > 0 ? static_cast<int>(records) : 1);
    gauge->setValue(records > 0 ? 0 : 1);
    gauge->show();
    showLoadingPanel(tr("Search ..."));
    std::optional<media::SearchResult> result;
    try {
        result = media::searchMedia(m_market->table(), media::searchModeOf(modes->currentIndex()),
                                    text, m_market->myContactsMode(), [gauge](int position) {
                                        gauge->setValue(position);
                                        QCoreApplication::processEvents();
                                    });
    } catch (const std::exception& e) {
        hideLoadingPanel();
        QMessageBox::critical(this, QString::fromLatin1(kProgramCaption), QString::fromStdString(e.what()));
        return;
    }
    hideLoadingPanel();
    if (!result) return;
    SearchResultDialog dialog(*result, m_state.settings(), m_state.dataDirectory(), this);
    dialog.onAddToMailingList = [this](const std::vector<int>& positions) {
        try {
            for (int position : positions)
                m_market->model().setCheckState(position, media::CheckState::Checked);
        } catch (const std::exception& e) {
            QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                                  QString::fromStdString(e.what()));
        }
    };
    dialog.exec();
}

void MainWindow::showMediaReport() {
    if (!m_market->table().active()) return;
    ReportDialog dialog(m_state.settings(), m_state.dataDirectory(), this);
    QProgressBar* gauge = busyGauge();
    const QLocale locale;
    const media::ReportClock clock = [&locale] {
        const QDateTime now = QDateTime::currentDateTime();
        return std::array<std::string, 2>{
            util::utf8ToWindows1252(locale.toString(now.date(), QLocale::ShortFormat).toStdString()),
            util::utf8ToWindows1252(locale.toString(now.time(), QLocale::ShortFormat).toStdString())};
    };
    int start = 0;
    for (;;) {
        gauge->setMaximum(std::max(1, m_market->model().tree().size()));
        gauge->setValue(start);
        gauge->show();
        showLoadingPanel(tr("Generating Report..."));
        media::ReportPage page;
        try {
            page = media::generateReportPage(m_market->table(), m_market->model().tree(),
                                             m_market->myContactsMode(), start, clock,
                                             [gauge](int position) {
                                                 gauge->setValue(position);
                                                 QCoreApplication::processEvents();
                                             });
        } catch (const std::exception& e) {
            hideLoadingPanel();
            QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                                  QString::fromStdString(e.what()));
            return;
        }
        hideLoadingPanel();
        dialog.setRows(page.rows);
        dialog.setNextPageVisible(page.stoppedAt.has_value());
        if (dialog.exec() != ReportDialog::kNextPage || !page.stoppedAt) return;
        start = *page.stoppedAt + 1;
    }
}

void MainWindow::showError(const std::exception& error) {
    QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                          QString::fromStdString(util::windows1252ToUtf8(error.what())));
}

void MainWindow::newContact() {
    ContactDialog dialog(media::mediaTypeChoices(m_market->model().tree()), this);
    try {
        m_market->table().append();
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    finishContactDialog(dialog);
}

void MainWindow::finishContactDialog(ContactDialog& dialog) {
    tables::TableDataset& table = m_market->table();
    if (dialog.exec() != QDialog::Accepted) {
        table.cancel();
        QCoreApplication::processEvents();
        return;
    }
    try {
        media::writeContact(table, dialog.values(), container::kDataKey);
        table.post();
    } catch (const std::exception& e) {
        // Nothing can post the record any more; it is not kept half-made.
        table.cancel();
        showError(e);
        return;
    }
    dataFileChange();
}

void MainWindow::editContact() {
    const QString caption = QString::fromLatin1(kProgramCaption);
    const int node = m_targetStep->selectedNode();
    if (node == media::MediaTree::kNoNode) {
        QMessageBox::information(this, caption, tr("Please select a record to edit!"));
        return;
    }
    const std::int32_t recordId = m_market->model().tree().data(node);
    if (recordId == -1) {
        QMessageBox::information(this, caption,
                                 tr("Please select a media record to edit!  To rename category "
                                    "headings you must change the media type of each record in "
                                    "that category!"));
        return;
    }
    tables::TableDataset& table = m_market->table();
    ContactDialog dialog(media::mediaTypeChoices(m_market->model().tree()), this);
    try {
        if (!table.locate(std::string(media::kRecordIdField), {tables::Value::integer(recordId)})) {
            QMessageBox::information(this, caption, tr("Record could not be found for editing!"));
            return;
        }
        table.edit();
        dialog.setValues(media::readContact(table, container::kDataKey));
    } catch (const std::exception& e) {
        table.cancel();
        showError(e);
        return;
    }
    finishContactDialog(dialog);
}

void MainWindow::deleteContact() {
    const QString caption = QString::fromLatin1(kProgramCaption);
    const int node = m_targetStep->selectedNode();
    if (node == media::MediaTree::kNoNode) {
        QMessageBox::information(this, caption, tr("Please select a record to delete!"));
        return;
    }
    const media::MediaTree& tree = m_market->model().tree();
    tables::TableDataset& table = m_market->table();
    try {
        if (tree.data(node) == -1) {
            const std::string group = tree.caption(node);
            if (QMessageBox::question(this, caption,
                                      tr("Are you sure you want to delete category : ") +
                                          QString::fromStdString(util::windows1252ToUtf8(group)),
                                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
            media::deleteMediaType(table, group);
        } else {
            if (!table.locate(std::string(media::kRecordIdField),
                              {tables::Value::integer(tree.data(node))})) {
                QMessageBox::information(this, caption, tr("Record could not be found for deleting!"));
                return;
            }
            const QString name = QString::fromStdString(
                util::windows1252ToUtf8(table.text(std::string(media::kMediaNameField))));
            if (QMessageBox::question(this, caption, tr("Are you sure you want to delete: ") + name,
                                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
            table.remove();
        }
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    dataFileChange();
}

void MainWindow::importContacts() {
    ImportDialog dialog(m_market->table(), this);
    if (dialog.exec() == QDialog::Accepted) dataFileChange();
}

project::ProjectDocument MainWindow::currentDocument() const {
    project::ProjectDocument d;
    d.contact = m_contactStep->contact();
    d.htmlFormat = m_composeStep->htmlSelected();
    d.textFormat = m_composeStep->plainTextSelected();
    const compose::ReleaseDateChoice date = m_composeStep->dateChoice();
    d.releaseImmediate = date == compose::ReleaseDateChoice::Immediate;
    d.specificDate = date == compose::ReleaseDateChoice::Specific;
    d.noReleaseDate = m_composeStep->findChild<QRadioButton*>("NoReleaseDate")->isChecked();
    d.releaseDate = m_composeStep->releaseDate()->date();
    d.subject = util::utf8ToWindows1252(m_composeStep->subject()->text().toStdString());
    d.headline = util::utf8ToWindows1252(m_composeStep->headline()->text().toStdString());
    d.body = m_composeStep->bodyStream();
    if (m_dataFile->currentIndex() >= 0)
        d.dataFile = util::utf8ToWindows1252(m_dataFile->currentText().toStdString());
    return d;
}

void MainWindow::applyDocument(const project::ProjectDocument& d, bool withBody) {
    m_contactStep->setContact(d.contact);
    m_composeStep->setFormatFlags(d.htmlFormat, d.textFormat);
    m_composeStep->setDateFlags(d.releaseImmediate, d.specificDate, d.noReleaseDate);
    m_composeStep->subject()->setText(QString::fromStdString(util::windows1252ToUtf8(d.subject)));
    if (d.releaseDate.isValid()) m_composeStep->releaseDate()->setDate(d.releaseDate);
    m_composeStep->headline()->setText(QString::fromStdString(util::windows1252ToUtf8(d.headline)));
    if (withBody)
        compose::readStream(*m_composeStep->body()->document(), d.body, m_composeStep->streamMode());
}

void MainWindow::selectDataFile(const QString& entry) {
    m_dataFile->setCurrentIndex(m_dataFile->findText(entry, Qt::MatchFixedString));
}

void MainWindow::rememberWorkFile(const QString& file) {
    m_state.settings().writeString(kPreferencesSection, QString::fromLatin1(project::kWorkFileName.data()),
                                   file);
    m_state.settings().sync();
}

bool MainWindow::writeProjectFile() {
    const QString file = m_state.projectFileName();
    // The marks of the tables that are not open stay as the file has them.
    project::CheckMarks marks = project::storedCheckMarks(file.toStdString());
    busyGauge()->hide();
    showLoadingPanel(QString::fromLatin1(project::kSavingMessage.data()));
    bool saved = true;
    try {
        updateCaption();
        const project::ProjectDocument document = currentDocument();
        if (!m_market->tableEntry().isEmpty())
            project::setOpenTableMarks(
                marks, util::utf8ToWindows1252(m_market->tableEntry().toStdString()),
                media::checkMarkLines(m_market->model().tree(), m_market->myContactsMode()));
        container::StreamContainer projectFile;
        projectFile.setCompressed(true);
        projectFile.setEncrypted(true);
        projectFile.setKey(std::string(container::kDataKey));
        project::writeProject(projectFile, document, marks, m_state.pendingRecipients());
        projectFile.saveToFile(file.toStdString());
    } catch (const std::exception& e) {
        hideLoadingPanel();
        showError(e);
        saved = false;
    }
    hideLoadingPanel();
    return saved;
}

namespace {

// The open and save dialogs of projects, in the data folder.
QString askProjectFile(QWidget* parent, const std::string_view title, QFileDialog::AcceptMode mode,
                       const QString& folder) {
    QFileDialog dialog(parent, QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())),
                       folder);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(project::kProjectFilter.data()));
    dialog.setDefaultSuffix(QString::fromLatin1(project::kProjectExtension.data()));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

void MainWindow::saveProject() {
    if (m_state.projectFileName().isEmpty()) {
        const QString file = askProjectFile(this, project::kSaveDialogTitle,
                                            QFileDialog::AcceptSave, m_state.dataDirectory());
        if (file.isEmpty()) return;
        m_state.setProjectFileName(file);
        rememberWorkFile(file);
    }
    writeProjectFile();
}

void MainWindow::saveProjectAs() {
    const QString file = askProjectFile(this, project::kSaveAsDialogTitle, QFileDialog::AcceptSave,
                                        m_state.dataDirectory());
    if (file.isEmpty()) return;
    m_state.setProjectFileName(file);
    rememberWorkFile(file);
    updateCaption();
    writeProjectFile();
}

void MainWindow::openProject() {
    const QString file = askProjectFile(this, project::kOpenDialogTitle, QFileDialog::AcceptOpen,
                                        m_state.dataDirectory());
    if (!file.isEmpty()) openProjectFile(file);
}

void MainWindow::openProjectFile(const QString& file) {
    busyGauge()->hide();
    container::StreamContainer projectFile;
    projectFile.setKey(std::string(container::kDataKey));
    try {
        projectFile.loadFromFile(file.toStdString());
    } catch (const std::exception& e) {
        // The project in use stays the current one, so a later Save cannot
        // overwrite the file that failed to open.
        showError(e);
        buildPreview();
        return;
    }
    m_state.setProjectFileName(file);
    rememberWorkFile(file);
    updateCaption();
    project::ProjectDocument document = currentDocument();
    try {
        project::readProject(projectFile, document);
        applyDocument(document, true);
        selectDataFile(QString::fromStdString(util::windows1252ToUtf8(document.dataFile)));
        dataFileChange();
    } catch (const std::exception& e) {
        applyDocument(document, false);
        showError(e);
    }
    buildPreview();
}

void MainWindow::openWork() {
    m_state.setResumePending(false);
    QString candidate = m_state.commandLineProject();
    if (candidate.isEmpty()) {
        candidate = m_state.settings().readString(kPreferencesSection,
                                                  QString::fromLatin1(project::kWorkFileName.data()));
        if (!QFileInfo::exists(candidate)) candidate.clear();
    }
    if (candidate.trimmed().isEmpty()) {
        dataFileChange();
        return;
    }
    m_state.setProjectFileName(candidate);
    container::StreamContainer projectFile;
    projectFile.setKey(std::string(container::kDataKey));
    project::ProjectDocument document = currentDocument();
    try {
        projectFile.loadFromFile(candidate.toStdString());
        updateCaption();
        project::readProject(projectFile, document);
    } catch (const std::exception&) {
        // A project that cannot be read at start gives a new one.
        newProject();
        buildPreview();
        return;
    }
    applyDocument(document, true);
    util::RecipientList& pending = m_state.pendingRecipients();
    if (project::readPendingRecipients(projectFile, pending) && !pending.empty())
        m_state.setResumePending(true);
    selectDataFile(QString::fromStdString(util::windows1252ToUtf8(document.dataFile)));
    dataFileChange();
    buildPreview();
}

void MainWindow::newProject() {
    rememberWorkFile(m_state.projectFileName());
    shell::SenderContact contact = m_contactStep->contact();
    shell::loadDefaultContact(m_state.settings(), contact);
    m_contactStep->setContact(contact);
    m_composeStep->subject()->clear();
    m_composeStep->headline()->clear();
    m_targetStep->searchText()->clear();
    m_composeStep->body()->clear();
    showContact();
    dataFileChange();
    m_state.setProjectFileName(QString());
    updateCaption();
}

void MainWindow::showPreferences() {
    PreferencesDialog dialog(m_preferences, m_state.settings(), this);
    if (dialog.exec() == QDialog::Accepted) buildPreview();
}

void MainWindow::showRemovedAddresses() {
    RemovedAddressesDialog dialog(m_state.dataDirectory(), this);
    dialog.exec();
}

void MainWindow::clearSelection() {
    if (!m_market->model().tree().anyChecked()) return;
    if (QMessageBox::question(this, QString::fromLatin1(kProgramCaption),
                              tr("Are you sure you want to de-select all contacts?"),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    m_targetStep->tree()->clearSelection();
    m_market->model().clearSelection();
}

QWidget* MainWindow::buildBlastBody() {
    auto* body = new QWidget;
    auto* send = new QPushButton(themeIcon("mail-send", QStyle::SP_DialogOkButton),
                                 tr("Send Press Release"), body);
    send->setObjectName("sendButton");
    auto* print = new QPushButton(themeIcon("document-print", QStyle::SP_FileIcon),
                                  tr("Print Press Release"), body);
    print->setObjectName("printButton");
    auto* labels =
        new QPushButton(themeIcon("document-print-preview", QStyle::SP_FileDialogDetailedView),
                        tr("Print Labels"), body);
    labels->setObjectName("labelsButton");
    m_messagePreview = new QTextEdit(body);
    m_messagePreview->setObjectName("MessagePreview");
    m_messagePreview->setReadOnly(true);
    // Lines added around the body take the body's default font.
    m_messagePreview->document()->setDefaultFont(m_composeStep->body()->document()->defaultFont());
    m_messagePreview->setContextMenuPolicy(Qt::CustomContextMenu);
    // The preview's edit menu acts on the body, as the body's own does.
    connect(m_messagePreview, &QTextEdit::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_composeStep->showEditMenu(m_messagePreview->viewport()->mapToGlobal(pos), std::nullopt);
    });
    connect(m_composeStep, &ComposeStep::wrapChanged, this, [this](bool wrap) {
        m_messagePreview->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kGroupSpacing);
    buttons->addWidget(send);
    buttons->addWidget(print);
    buttons->addWidget(labels);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(kGroupSpacing * 2, kGroupSpacing * 2, kGroupSpacing * 2,
                               kGroupSpacing * 2);
    layout->setSpacing(kGroupSpacing);
    layout->addLayout(buttons);
    layout->addWidget(m_messagePreview, 1);
    return body;
}

void MainWindow::buildMenus() {
    auto add = [this](QMenu* menu, const char* name, const QString& text,
                      const QKeySequence& shortcut = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) a->setShortcut(shortcut);
        return a;
    };

    QMenu* file = menuBar()->addMenu(tr("File"));
    connect(add(file, "actionNew", tr("New"), QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, &MainWindow::newProject);
    connect(add(file, "actionOpen", tr("Open"), QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &MainWindow::openProject);
    connect(add(file, "actionSave", tr("Save"), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &MainWindow::saveProject);
    connect(add(file, "actionSaveAs", tr("Save As")), &QAction::triggered, this,
            &MainWindow::saveProjectAs);
    file->addSeparator();
    add(file, "actionPrintRelease", tr("Print Press Release"));
    add(file, "actionPrintLabels", tr("Print Labels"));
    file->addSeparator();
    connect(add(file, "actionExit", tr("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
            &QAction::triggered, this, &QWidget::close);

    QMenu* steps = menuBar()->addMenu(tr("Steps"));
    connect(add(steps, "actionShowContact", tr("1.  Contact Information")), &QAction::triggered,
            this, &MainWindow::showContact);
    connect(add(steps, "actionShowCompose", tr("2.  Compose Press Release")), &QAction::triggered,
            this, &MainWindow::showCompose);
    connect(add(steps, "actionShowTarget", tr("3.  Target Market")), &QAction::triggered, this,
            &MainWindow::showTarget);
    connect(add(steps, "actionShowBlast", tr("4.  Blast Your Release")), &QAction::triggered, this,
            &MainWindow::showBlast);

    QMenu* settings = menuBar()->addMenu(tr("Settings"));
    connect(add(settings, "actionPreferences", tr("Preferences")), &QAction::triggered, this,
            &MainWindow::showPreferences);
    settings->addSeparator();
    connect(add(settings, "actionRemoveEmails", tr("Remove E-Mail from Media")),
            &QAction::triggered, this, &MainWindow::showRemovedAddresses);

    QMenu* updates = menuBar()->addMenu(tr("Updates"));
    connect(add(updates, "actionUpdates", tr("Check for New Database Update (Fee)")),
            &QAction::triggered, this, &MainWindow::openUpdatePage);

    QMenu* help = menuBar()->addMenu(tr("Help"));
    QAction* helpItem = add(help, "actionHelp", tr("Norvale 4.3 Help"), QKeySequence::HelpContents);
    connect(helpItem, &QAction::triggered, this, &MainWindow::openHelp);
    help->addSeparator();
    connect(add(help, "actionAbout", tr("About")), &QAction::triggered, this,
            &MainWindow::showAbout);
}

QAction* MainWindow::action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

void MainWindow::fillDataFiles() {
    const QStringList tables = shell::listMediaTables(m_state.dataDirectory());
    m_dataFile->clear();
    m_dataFile->addItems(tables);
    // Selecting does not load the table; the start-up sequence does.
    m_dataFile->setCurrentIndex(shell::defaultMediaTableIndex(tables));
}

void MainWindow::showContact() {
    m_steps->setCurrentWidget(m_pages[0]);
    if (isVisible()) m_contactStep->edit("Contact")->setFocus();
}

void MainWindow::showCompose() {
    m_composeStep->selectionChange();
    m_steps->setCurrentWidget(m_pages[1]);
    if (isVisible()) m_composeStep->subject()->setFocus();
}

void MainWindow::showTarget() {
    m_steps->setCurrentWidget(m_pages[2]);
    if (isVisible()) m_dataFile->setFocus();
}

void MainWindow::showBlast() {
    m_steps->setCurrentWidget(m_pages[3]);
    buildPreview();
}

void MainWindow::buildPreview() {
    compose::ReleaseInputs inputs;
    m_composeStep->fillReleaseInputs(inputs);
    inputs.contact = m_contactStep->contact();
    inputs.includeNotice = m_preferences.includeNotice;
    inputs.noticeText = m_preferences.removeText;
    compose::buildPreview(*m_messagePreview->document(), inputs);
}

void MainWindow::copyBodyToScratch() {
    const compose::StreamMode mode = m_composeStep->streamMode();
    compose::readStream(*m_scratch, m_composeStep->bodyStream(), mode);
}

void MainWindow::checkSpelling() {
    if (!m_spellChecker->isAvailable()) {
        if (!m_dictionaryMissingSaid)
            QMessageBox::information(this, QString::fromLatin1(kProgramCaption),
                                     m_spellChecker->loadError());
        else
            statusBar()->showMessage(m_spellChecker->loadError(), 5000);
        m_dictionaryMissingSaid = true;
        return;
    }
    SpellCheckDialog dialog(*m_composeStep->body(), *m_spellChecker, this);
    if (dialog.start() && dialog.exec() != QDialog::Accepted) return;
    QMessageBox::information(this, QString::fromLatin1(kProgramCaption),
                             tr("The spelling check is complete."));
}

MainWindow::Step MainWindow::currentStep() const {
    return static_cast<Step>(m_steps->currentIndex());
}

StepPage* MainWindow::stepPage(Step step) const {
    return m_pages[static_cast<int>(step)];
}

QProgressBar* MainWindow::busyGauge() const {
    return m_loadingPanel->gauge();
}

void MainWindow::showLoadingPanel(const QString& message) {
    m_lingerTimer->stop();
    m_loadingPanel->setMessage(message);
    m_loadingPanel->startAnimation();
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    placeLoadingPanel();
    setEnabled(false);
    m_loadingPanel->show();
    m_loadingPanel->raise();
    QCoreApplication::processEvents();
}

void MainWindow::hideLoadingPanel() {
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    setEnabled(true);
    m_lingerTimer->start();
    m_loadingPanel->stopAnimation();
}

void MainWindow::placeLoadingPanel() {
    m_loadingPanel->adjustSize();
    const int caption = captionHeight(this);
    // Centred in the window with its caption bar, as the user sees it.
    const int left = (width() - m_loadingPanel->width()) / 2;
    const int top = (height() + caption - m_loadingPanel->height()) / 2 - caption;
    m_loadingPanel->move(left, std::max(0, top));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_loadingPanel && m_loadingPanel->isVisible()) placeLoadingPanel();
}

void MainWindow::updateCaption() {
    const QString& project = m_state.projectFileName();
    setWindowTitle(project.isEmpty() ? QString::fromLatin1(kProgramCaption)
                                     : QString::fromLatin1(kProgramCaption) + ' ' + project);
}

void MainWindow::restorePlacement() {
    const QByteArray saved = QByteArray::fromBase64(
        m_state.settings().readString(kWindowSection, kGeometryValue).toLatin1());
    if (!saved.isEmpty() && restoreGeometry(saved)) return;
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_startupScheduled) return;
    m_startupScheduled = true;
    QTimer::singleShot(1, this, &MainWindow::runStartup);
}

void MainWindow::runStartup() {
    // The stored delivery preferences, then the last project; the question
    // about an unfinished mailing joins this sequence with the senders.
    try {
        delivery::loadPreferences(m_state.settings(), m_preferences);
    } catch (const std::exception& e) {
        showError(e);
    }
    openWork();
    emit startupFinished();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    m_state.settings().writeString(kWindowSection, kGeometryValue,
                                   QString::fromLatin1(saveGeometry().toBase64()));
    m_state.settings().sync();
    QMainWindow::closeEvent(event);
}

void MainWindow::bringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::saveDefaultContact() {
    shell::saveDefaultContact(m_state.settings(), m_contactStep->contact());
    m_state.settings().sync();
}

void MainWindow::openHelp() {
    const QString help = QDir(QCoreApplication::applicationDirPath()).filePath("Help.html");
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void MainWindow::openUpdatePage() {
    const std::string address = util::normalizeWebAddress(kUpdatePage);
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(address)));
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.move(geometry().center() - about.rect().center());
    about.exec();
}

}  // namespace norvale::app
