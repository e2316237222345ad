#include "app/main_window.h"

#include "app/about_dialog.h"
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
#include "media/target_market.h"
#include "util/windows1252.h"
#include "shell/application_state.h"
#include "shell/data_files.h"
#include "shell/sender_contact.h"
#include "util/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace norvale::app {

namespace {

constexpr QSize kInitialSize(660, 584);
constexpr QSize kMinimumSize(660, 550);
// Step 4's view of the release as mailed.
constexpr char kMailPreviewName[] = "MailPreview";
constexpr int kLingerMs = 500;
constexpr const char* kWindowSection = "Main Window";
constexpr const char* kGeometryValue = "Geometry";
// The maker's update page, opened in the browser.
constexpr const char* kUpdatePage = "www.brackwell.example.com/Norvale/update.htm";


int captionHeight(const QWidget* w) {
    return w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
}

// The release as the recipient's mail client shows it: the HTML part, or
// the plain text of a plain-text release, each made by the call that makes
// the e-mail, so that colours, breaks and fonts seen here are those that
// arrive.
void showAsMailed(QTextBrowser& view, const QTextDocument& release, bool html) {
    try {
        const QString text =
            QString::fromStdString(util::windows1252ToUtf8(compose::mailBody(release, html)));
        if (html) {
            view.setHtml(text);
        } else {
            view.setPlainText(text);
        }
    } catch (const std::exception& e) {
        view.setPlainText(QString::fromStdString(util::windows1252ToUtf8(e.what())));
    }
}

}  // namespace

MainWindow::MainWindow(shell::ApplicationState& state, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_network(mailing::mailingNetwork(state.settings())) {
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
    markSaved();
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
    // The copy is made when asked for, not on every key stroke.
    connect(m_composeStep->body(), &QTextEdit::textChanged, this, [this] { m_scratchStale = true; });
    connect(m_composeStep, &ComposeStep::streamModeChanged, this, [this] { m_scratchStale = true; });
    connect(m_composeStep, &ComposeStep::spellCheckRequested, this, &MainWindow::checkSpelling);
    connect(m_composeStep, &ComposeStep::printRequested, this, &MainWindow::printTypedRelease);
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
    // The header's Send starts a new mailing, as the body's send button does.
    connect(m_pages[3]->nextButton(), &QPushButton::clicked, this, [this] { blastSend(false); });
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
        // Inside a longer operation (restoring check marks) its message and
        // gauge stay.
        if (m_busyDepth > 0) {
            showLoadingPanel(m_loadingPanel->message());
            return;
        }
        busyGauge()->hide();
        showLoadingPanel(tr("Please wait ..."));
    });
    connect(&model, &media::MediaTreeModel::busyFinished, this, &MainWindow::hideLoadingPanel);
    connect(&model, &media::MediaTreeModel::selectedCountChanged, m_targetStep,
            &TargetStep::setSelectedCount);
    return m_targetStep;
}

void MainWindow::showError(const std::exception& error) {
    showErrorText(error.what());
}

void MainWindow::showErrorText(const std::string& what) {
    QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                          QString::fromStdString(util::windows1252ToUtf8(what)));
}

QWidget* MainWindow::buildBlastBody() {
    auto* body = new QWidget;
    auto* send = new QPushButton(themeIcon("mail-send", QStyle::SP_DialogOkButton),
                                 tr("Send Press Release"), body);
    send->setObjectName("sendButton");
    connect(send, &QPushButton::clicked, this, [this] { blastSend(false); });
    auto* print = new QPushButton(themeIcon("document-print", QStyle::SP_FileIcon),
                                  tr("Print Press Release"), body);
    print->setObjectName("printButton");
    connect(print, &QPushButton::clicked, this, &MainWindow::printAssembledRelease);
    auto* labels =
        new QPushButton(themeIcon("document-print-preview", QStyle::SP_FileDialogDetailedView),
                        tr("Print Labels"), body);
    labels->setObjectName("labelsButton");
    connect(labels, &QPushButton::clicked, this, &MainWindow::printLabels);
    auto* test = new QPushButton(themeIcon("mail-send", QStyle::SP_DialogApplyButton),
                                 tr("Send Test Message"), body);
    test->setObjectName("testMessageButton");
    test->setToolTip(tr("Send the release, exactly as a recipient gets it, to yourself first"));
    connect(test, &QPushButton::clicked, this, &MainWindow::sendTestMessage);
    // The assembled release, which sending and printing take. It is not
    // shown as it is: step 4 shows the mail made from it.
    m_messagePreview = new QTextEdit(body);
    m_messagePreview->setObjectName("MessagePreview");
    m_messagePreview->setReadOnly(true);
    m_messagePreview->hide();
    // Lines added around the body take the body's default font.
    const QFont bodyFont = m_composeStep->body()->document()->defaultFont();
    m_messagePreview->document()->setDefaultFont(bodyFont);
    auto* mail = new QTextBrowser(body);
    mail->setObjectName(QString::fromLatin1(kMailPreviewName));
    // A link opens in the browser, as from a mail client; the view itself
    // never moves away from the release.
    mail->setOpenLinks(false);
    connect(mail, &QTextBrowser::anchorClicked, this, [](const QUrl& link) {
        if (!link.isRelative()) QDesktopServices::openUrl(link);
    });
    // The body's 12 points stand for a mail client's medium size.
    mail->document()->setDefaultFont(bodyFont);
    mail->setContextMenuPolicy(Qt::CustomContextMenu);
    // The preview's edit menu acts on the preview: it can be copied from,
    // not changed (the body it shows is edited in step 2).
    connect(mail, &QTextEdit::customContextMenuRequested, this, [this, mail](const QPoint& pos) {
        QMenu menu(this);
        menu.setObjectName("EditPopupMenu");
        QAction* cut = menu.addAction(tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
        cut->setObjectName("CutItm");
        cut->setEnabled(false);
        QAction* copy = menu.addAction(tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), mail,
                                       &QTextEdit::copy);
        copy->setObjectName("CopyItm");
        copy->setEnabled(mail->textCursor().hasSelection());
        QAction* paste = menu.addAction(tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
        paste->setObjectName("PasteItm");
        paste->setEnabled(false);
        menu.addSeparator();
        menu.addAction(tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), mail,
                       &QTextEdit::selectAll)
            ->setObjectName("SelectAllItm");
        menu.exec(mail->viewport()->mapToGlobal(pos));
    });
    connect(m_composeStep, &ComposeStep::wrapChanged, this, [this, mail](bool wrap) {
        const auto mode = wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap;
        m_messagePreview->setLineWrapMode(mode);
        mail->setLineWrapMode(mode);
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kGroupSpacing);
    buttons->addWidget(send);
    buttons->addWidget(print);
    buttons->addWidget(labels);
    buttons->addWidget(test);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(kGroupSpacing * 2, kGroupSpacing * 2, kGroupSpacing * 2,
                               kGroupSpacing * 2);
    layout->setSpacing(kGroupSpacing);
    layout->addLayout(buttons);
    layout->addWidget(mail, 1);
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
    connect(add(file, "actionPrintRelease", tr("Print Press Release")), &QAction::triggered, this,
            &MainWindow::printAssembledRelease);
    connect(add(file, "actionPrintLabels", tr("Print Labels")), &QAction::triggered, this,
            &MainWindow::printLabels);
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
    const QStringList tables = m_state.mediaTables();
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
    if (isVisible()) m_targetStep->searchText()->setFocus();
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
    if (auto* mail = findChild<QTextBrowser*>(QString::fromLatin1(kMailPreviewName)))
        showAsMailed(*mail, *m_messagePreview->document(), m_composeStep->htmlSelected());
}

const QTextDocument& MainWindow::scratchCopy() {
    if (!m_scratchStale) return *m_scratch;
    m_scratchStale = false;
    const compose::StreamMode mode = m_composeStep->streamMode();
    compose::readStream(*m_scratch, m_composeStep->bodyStream(), mode);
    return *m_scratch;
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
    // Busy spells nest: the window stays disabled until the outermost ends.
    ++m_busyDepth;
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
    // One end without a start (an error path that ends the busy state just
    // in case) ends nothing that is still running.
    if (m_busyDepth > 0) --m_busyDepth;
    if (m_busyDepth > 0) return;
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
    askToResume();
    emit startupFinished();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!maySetProjectAside()) {
        event->ignore();
        return;
    }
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
    const QString help = QDir(m_state.programDirectory()).filePath("Help.html");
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
