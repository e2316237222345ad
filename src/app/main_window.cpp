/*
 * The main window of a four-step mailing wizard (contact, compose, target market, send), held as
 * four StepPage widgets in one stack. The constructor builds the steps and menus, the busy panel
 * and its linger timer, then fills the media table list and restores placement; the first show
 * queues runStartup, which loads the delivery preferences, opens the last work, asks about an
 * unfinished mailing and emits startupFinished. Model and window work share one nesting busy state
 * (m_busyDepth) that disables the window and sets a wait cursor. Step 4 assembles the release into
 * a hidden editor and renders a mail preview from it, optionally filled for one recipient.
 */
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
#include "compose/merge_document.h"
#include "compose/release_assembly.h"
#include "compose/rtf_reader.h"
#include "compose/spell_checker.h"
#include "delivery/recipient_preparation.h"
#include "media/media_report.h"
#include "media/target_market.h"
#include "tables/table_dataset.h"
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
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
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

#include <optional>

namespace norvale::app {

namespace {

// Both the floor passed to setMinimumSize and the size initialSize starts from before growing it
// to a share of the screen.
constexpr QSize kMinimumSize(660, 550);
// The first window takes about two thirds of the screen: room for the
// release and the media list without hiding everything else.
constexpr int kScreenShareNumerator = 2;
constexpr int kScreenShareDenominator = 3;
// A readable line: about 80 characters of the editor's font, however wide
// the window is made.
constexpr int kReadableColumnChars = 80;
// Step 4's view of the release as mailed.
constexpr char kMailPreviewName[] = "MailPreview";
// How many of the chosen recipients "Preview as:" offers: enough to look
// at a few kinds of record, few enough to read at once.
constexpr int kPreviewRecipients = 200;
// How long the busy panel stays up after the outermost busy spell ends; a spell that starts within
// this time stops the timer, so the panel stays up without being hidden in between.
constexpr int kLingerMs = 500;
// The window geometry is stored as Base64 text under this section and key: restorePlacement reads
// it, closeEvent writes it.
constexpr const char* kWindowSection = "Main Window";
constexpr const char* kGeometryValue = "Geometry";
// The maker's update page, opened in the browser.
constexpr const char* kUpdatePage = "www.brackwell.example.com/Norvale/update.htm";


// The style's title bar height for this window; placeLoadingPanel uses it to centre the panel on
// the window as seen with its caption.
int captionHeight(const QWidget* w) {
    return w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
}

// The release as the recipient's mail client shows it: the HTML part, or
// the plain text of a plain-text release, each made by the call that makes
// the e-mail, so that colours, breaks and fonts seen here are those that
// arrive.
void showAsMailed(QTextBrowser& view, const QTextDocument& release, bool html) {
    // A failure while building the mail is shown in the view itself instead of a message box, so
    // the preview never stays stale without saying why.
    try {
        // mailBody yields Windows-1252 bytes, converted to UTF-8 before they become a QString.
        const QString text =
            QString::fromStdString(util::windows1252ToUtf8(compose::mailBody(release, html)));
        if (html) {
            view.setHtml(text);
        } else {
            view.setPlainText(text);
        }
    } catch (const std::exception& e) {
        // The exception text is treated as Windows-1252 too, and replaces the whole preview.
        view.setPlainText(QString::fromStdString(util::windows1252ToUtf8(e.what())));
    }
}

}  // namespace

// The order matters: the spell checker and market must exist before buildSteps hands them by
// reference to ComposeStep and TargetStep; fillDataFiles needs m_dataFile, set in buildTargetBody;
// capTextColumn needs m_composeStep; markSaved comes after everything is filled in.
MainWindow::MainWindow(shell::ApplicationState& state, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_network(mailing::mailingNetwork(state.settings())) {
    setObjectName("mainWindow");
    m_sounds = new StepSounds(this);
    // The personal word list lives beside the settings file.
    const QFileInfo settingsFile(m_state.settings().filePath());
    // For a settings file named "app.ini" the word list is "app words.txt" in the same folder;
    // completeBaseName drops only the last suffix.
    m_spellChecker = std::make_unique<compose::SpellChecker>(
        compose::SpellChecker::defaultDictionary(),
        settingsFile.dir().filePath(settingsFile.completeBaseName() + QStringLiteral(" words.txt")));
    // Owned by the window and filled lazily by scratchCopy when m_scratchStale is set.
    m_scratch = new QTextDocument(this);
    m_market = new media::TargetMarket(this);
    buildSteps();
    buildMenus();

    m_loadingPanel = new LoadingPanel(this);
    m_loadingPanel->hide();
    m_lingerTimer = new QTimer(this);
    m_lingerTimer->setSingleShot(true);
    m_lingerTimer->setInterval(kLingerMs);
    // Processing events right after hiding lets the hide be painted at once rather than after
    // whatever work comes next.
    connect(m_lingerTimer, &QTimer::timeout, this, [this] {
        m_loadingPanel->hide();
        QCoreApplication::processEvents();
    });

    fillDataFiles();
    nameControls();
    capTextColumn(*m_composeStep->body());
    setMinimumSize(kMinimumSize);
    resize(initialSize());
    // A saved geometry overrides the size just set; without one, the window is centred using that
    // computed size.
    restorePlacement();
    updateCaption();
    showContact();
    markSaved();
}

MainWindow::~MainWindow() {
    // The override cursor is application-wide and stacks, so a busy spell still open at
    // destruction must give its cursor back here.
    if (m_waitCursor) QApplication::restoreOverrideCursor();
}

void MainWindow::buildSteps() {
    // The pages go into m_pages and the stack in the same order, so stack index 0 to 3 equals the
    // Step value; currentStep and stepPage rely on this.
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

    // Each factory wraps a step method so a click plays the Next or Back sound before the step
    // changes; menu and shortcut routes call the step methods directly, without sound.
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
    // Step 4 has one Send button, the body's, beside printing and the test
    // message; a second in the header was one too many.
    m_pages[3]->nextButton()->hide();
}

QWidget* MainWindow::buildTargetBody() {
    m_targetStep = new TargetStep(*m_market);
    // The table chooser belongs to TargetStep; the window keeps a pointer so fillDataFiles can
    // fill it.
    m_dataFile = m_targetStep->dataFile();
    connect(m_targetStep, &TargetStep::dataFileChosen, this, &MainWindow::dataFileChange);
    connect(m_targetStep, &TargetStep::nodeClicked, this, &MainWindow::showMediaDetails);
    connect(m_targetStep, &TargetStep::clearSelectionClicked, this, &MainWindow::clearSelection);
    connect(m_targetStep, &TargetStep::searchRequested, this, &MainWindow::searchMedia);
    connect(m_targetStep, &TargetStep::combinedSearchRequested, this,
            &MainWindow::searchMediaCombined);
    connect(m_targetStep, &TargetStep::reportRequested, this, &MainWindow::showMediaReport);
    connect(m_targetStep, &TargetStep::newContactClicked, this, &MainWindow::newContact);
    connect(m_targetStep, &TargetStep::editContactClicked, this, &MainWindow::editContact);
    connect(m_targetStep, &TargetStep::deleteContactClicked, this, &MainWindow::deleteContact);
    connect(m_targetStep, &TargetStep::importContactsClicked, this, &MainWindow::importContacts);
    media::MediaTreeModel& model = m_market->model();
    // busyStarted and busyFinished from the model pair up with showLoadingPanel and
    // hideLoadingPanel, each changing m_busyDepth by one.
    connect(&model, &media::MediaTreeModel::busyStarted, this, [this] {
        // Inside a longer operation (restoring check marks) its message and
        // gauge stay.
        if (m_busyDepth > 0) {
            // Re-showing with the current message still increments the depth, which the matching
            // busyFinished takes back.
            showLoadingPanel(m_loadingPanel->message());
            return;
        }
        // A model spell on its own has no progress to report, so a gauge left over from an earlier
        // spell is hidden.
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
    // Error texts are Windows-1252 bytes and are converted before display.
    QMessageBox::critical(this, QString::fromLatin1(kProgramCaption),
                          QString::fromStdString(util::windows1252ToUtf8(what)));
}

QWidget* MainWindow::buildBlastBody() {
    auto* body = new QWidget;
    auto* send = new QPushButton(themeIcon("mail-send", QStyle::SP_DialogOkButton),
                                 tr("Send Press Release"), body);
    send->setObjectName("sendButton");
    connect(send, &QPushButton::clicked, this, [this] { blastSend(false); });
    auto* later = new QPushButton(themeIcon("appointment-new", QStyle::SP_BrowserReload),
                                  tr("Send later..."), body);
    later->setObjectName("sendLaterButton");
    later->setToolTip(tr("Start the mailing at a date and time you choose, while Norvale runs"));
    connect(later, &QPushButton::clicked, this, &MainWindow::sendLater);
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
    // The mail shown with the fields filled for one recipient. The release
    // above stays as written: sending fills it for each recipient itself.
    m_previewAs = new QComboBox(body);
    m_previewAs->setObjectName("PreviewAs");
    m_previewAs->setAccessibleName(tr("Preview as"));
    m_previewAs->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Data -1 marks the entry that shows merge fields unfilled; showMailPreview treats any
    // negative position this way, and fillPreviewChoices never removes this first item.
    m_previewAs->addItem(tr("Fields as written"), -1);
    auto* previewAsLabel = new QLabel(tr("Pre&view as:"), body);
    previewAsLabel->setBuddy(m_previewAs);
    // Every change of entry re-renders the mail; fillPreviewChoices blocks this while it rebuilds
    // the list.
    connect(m_previewAs, &QComboBox::currentIndexChanged, this, &MainWindow::showMailPreview);
    auto* mail = new QTextBrowser(body);
    mail->setObjectName(QString::fromLatin1(kMailPreviewName));
    // A link opens in the browser, as from a mail client; the view itself
    // never moves away from the release.
    mail->setOpenLinks(false);
    // Relative links are dropped; absolute ones go to the desktop's handler, so the view keeps
    // showing the release.
    connect(mail, &QTextBrowser::anchorClicked, this, [](const QUrl& link) {
        if (!link.isRelative()) QDesktopServices::openUrl(link);
    });
    // The body's 12 points stand for a mail client's medium size.
    mail->document()->setDefaultFont(bodyFont);
    // The custom menu replaces the browser's own, which would offer actions that do not apply to a
    // read-only preview.
    mail->setContextMenuPolicy(Qt::CustomContextMenu);
    // The preview's edit menu acts on the preview: it can be copied from,
    // not changed (the body it shows is edited in step 2).
    connect(mail, &QTextEdit::customContextMenuRequested, this, [this, mail](const QPoint& pos) {
        QMenu menu(this);
        menu.setObjectName("EditPopupMenu");
        QAction* cut = menu.addAction(tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
        cut->setObjectName("CutItm");
        // Cut and Paste are listed but disabled; Copy is enabled only while text is selected, read
        // each time the menu opens.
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
        // The menu is modal and lives on the stack; pos is in viewport coordinates, hence the
        // mapping.
        menu.exec(mail->viewport()->mapToGlobal(pos));
    });
    // The compose step's wrap choice applies to both the hidden release and the visible mail, so
    // they break lines alike.
    connect(m_composeStep, &ComposeStep::wrapChanged, this, [this, mail](bool wrap) {
        const auto mode = wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap;
        m_messagePreview->setLineWrapMode(mode);
        mail->setLineWrapMode(mode);
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kGroupSpacing);
    buttons->addWidget(send);
    buttons->addWidget(later);
    buttons->addWidget(print);
    buttons->addWidget(labels);
    buttons->addWidget(test);
    buttons->addStretch(1);
    auto* previewAs = new QHBoxLayout;
    previewAs->addWidget(previewAsLabel);
    previewAs->addWidget(m_previewAs);
    previewAs->addStretch(1);
    auto* layout = new QVBoxLayout(body);
    // The outer margin is twice the spacing between groups.
    layout->setContentsMargins(kGroupSpacing * 2, kGroupSpacing * 2, kGroupSpacing * 2,
                               kGroupSpacing * 2);
    layout->setSpacing(kGroupSpacing);
    layout->addLayout(buttons);
    layout->addLayout(previewAs);
    layout->addWidget(mail, 1);
    return body;
}

void MainWindow::buildMenus() {
    // Creates an item named for lookup through action(); an empty key sequence leaves the item
    // without a shortcut.
    auto add = [this](QMenu* menu, const char* name, const QString& text,
                      const QKeySequence& shortcut = {}) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) a->setShortcut(shortcut);
        return a;
    };

    // Every menu and item has its letter (Alt+F opens File), and the steps
    // their keys Ctrl+1 to Ctrl+4.
    QMenu* file = menuBar()->addMenu(tr("&File"));
    connect(add(file, "actionNew", tr("&New"), QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, &MainWindow::newProject);
    connect(add(file, "actionOpen", tr("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &MainWindow::openProject);
    connect(add(file, "actionSave", tr("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &MainWindow::saveProject);
    connect(add(file, "actionSaveAs", tr("Save &As")), &QAction::triggered, this,
            &MainWindow::saveProjectAs);
    file->addSeparator();
    connect(add(file, "actionPrintRelease", tr("&Print Press Release")), &QAction::triggered,
            this, &MainWindow::printAssembledRelease);
    connect(add(file, "actionPrintLabels", tr("Print &Labels")), &QAction::triggered, this,
            &MainWindow::printLabels);
    file->addSeparator();
    connect(add(file, "actionExit", tr("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q)),
            &QAction::triggered, this, &QWidget::close);

    QMenu* steps = menuBar()->addMenu(tr("S&teps"));
    connect(add(steps, "actionShowContact", tr("&1.  Contact Information"),
                QKeySequence(Qt::CTRL | Qt::Key_1)),
            &QAction::triggered, this, &MainWindow::showContact);
    connect(add(steps, "actionShowCompose", tr("&2.  Compose Press Release"),
                QKeySequence(Qt::CTRL | Qt::Key_2)),
            &QAction::triggered, this, &MainWindow::showCompose);
    connect(add(steps, "actionShowTarget", tr("&3.  Target Market"),
                QKeySequence(Qt::CTRL | Qt::Key_3)),
            &QAction::triggered, this, &MainWindow::showTarget);
    connect(add(steps, "actionShowBlast", tr("&4.  Blast Your Release"),
                QKeySequence(Qt::CTRL | Qt::Key_4)),
            &QAction::triggered, this, &MainWindow::showBlast);

    QMenu* settings = menuBar()->addMenu(tr("Setti&ngs"));
    connect(add(settings, "actionPreferences", tr("&Preferences")), &QAction::triggered, this,
            &MainWindow::showPreferences);
    settings->addSeparator();
    connect(add(settings, "actionRemoveEmails", tr("&Remove E-Mail from Media")),
            &QAction::triggered, this, &MainWindow::showRemovedAddresses);

    QMenu* updates = menuBar()->addMenu(tr("&Updates"));
    connect(add(updates, "actionUpdates", tr("&Check for New Database Update (Fee)")),
            &QAction::triggered, this, &MainWindow::openUpdatePage);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* helpItem =
        add(help, "actionHelp", tr("Norvale 4.3 &Help"), QKeySequence::HelpContents);
    connect(helpItem, &QAction::triggered, this, &MainWindow::openHelp);
    help->addSeparator();
    connect(add(help, "actionAbout", tr("&About")), &QAction::triggered, this,
            &MainWindow::showAbout);

    // F10 opens the menu bar, as in most desktop programs.
    auto* menuKey = new QAction(this);
    menuKey->setObjectName("actionMenuBar");
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        const QList<QAction*> menus = menuBar()->actions();
        // Without a menu there is nothing to activate, and first() would fail on an empty list.
        if (menus.isEmpty()) return;
        menuBar()->setFocus(Qt::ShortcutFocusReason);
        menuBar()->setActiveAction(menus.first());
    });
}

// Screen readers name each control: by its label where it has one (a form
// row's label, a button's text), else by the name given here.
void MainWindow::nameControls() {
    // Object names mapped to spoken names; QT_TR_NOOP only marks the texts, which are translated
    // by tr when applied below.
    const struct {
        const char* objectName;
        const char* name;
    } named[] = {
        {"Subject", QT_TR_NOOP("Subject")},
        {"HeadLine", QT_TR_NOOP("Headline")},
        {"MyMessage", QT_TR_NOOP("Press release text")},
        {"ReleaseDate", QT_TR_NOOP("Release date")},
        {"FontName", QT_TR_NOOP("Font")},
        {"FontSize", QT_TR_NOOP("Font size")},
        {"DataFile", QT_TR_NOOP("Media table")},
        {"MediaList", QT_TR_NOOP("Media list: check the journalists and outlets to mail")},
        {"cbSearch", QT_TR_NOOP("Search in")},
        {"SearchText", QT_TR_NOOP("Search text")},
        {kMailPreviewName, QT_TR_NOOP("Preview of the release as mailed")},
    };
    // Each pass names only controls that have no name yet, so this table takes precedence over
    // form labels, which take precedence over tooltips and placeholders.
    for (const auto& n : named)
        for (QWidget* w : findChildren<QWidget*>(QString::fromLatin1(n.objectName)))
            if (w->accessibleName().isEmpty()) w->setAccessibleName(tr(n.name));

    // Form rows give their label; buttons already speak their text.
    for (QFormLayout* form : findChildren<QFormLayout*>()) {
        // A row's label gives its field a name with mnemonics and a trailing colon removed:
        // "&Subject:" becomes "Subject".
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            QWidget* field = fieldItem ? fieldItem->widget() : nullptr;
            // Rows whose label is not a QLabel, or without a field widget, are skipped.
            if (!label || !field || !field->accessibleName().isEmpty()) continue;
            QString text = label->text();
            text.remove(QLatin1Char('&'));
            if (text.endsWith(QLatin1Char(':'))) text.chop(1);
            field->setAccessibleName(text.trimmed());
        }
    }
    for (QWidget* w : findChildren<QWidget*>()) {
        // Only controls reachable with Tab are named here; a button with text is skipped because
        // its text is spoken already.
        if (!w->accessibleName().isEmpty() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
            continue;
        QString name = w->toolTip();
        // A line edit without a tooltip falls back to its placeholder text; others stay unnamed.
        if (name.isEmpty())
            if (auto* edit = qobject_cast<QLineEdit*>(w)) name = edit->placeholderText();
        if (!name.isEmpty()) w->setAccessibleName(name);
    }
}

// Lines of the release wrap at a readable width in a wide window, and at
// the window's edge in a narrow one; the release's own line breaks and a
// chosen "no wrap" are left alone.
void MainWindow::capTextColumn(QTextEdit& editor) {
    // The filter is a child of the editor, so it is deleted along with it.
    class Cap final : public QObject {
    public:
        explicit Cap(QTextEdit& e) : QObject(&e), m_editor(e) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Resize) apply(m_editor);
            return false;
        }
        static void apply(QTextEdit& e) {
            // A chosen NoWrap is kept; only the two wrapping modes are switched between.
            if (e.lineWrapMode() == QTextEdit::NoWrap) return;
            const QFontMetrics metrics(e.document()->defaultFont());
            // With an 'n' 7 px wide and a 4 px document margin the column is 7 × 80 + 2 × 4 = 568
            // px; a 900 px viewport then wraps at 568, a 500 px one at its own edge.
            const int column = metrics.horizontalAdvance(QLatin1Char('n')) * kReadableColumnChars +
                               2 * static_cast<int>(e.document()->documentMargin());
            if (e.viewport()->width() > column) {
                e.setLineWrapMode(QTextEdit::FixedPixelWidth);
                e.setLineWrapColumnOrWidth(column);
            } else {
                e.setLineWrapMode(QTextEdit::WidgetWidth);
            }
        }

    private:
        QTextEdit& m_editor;
    };
    // Installed on the viewport, whose resize is what changes the room for text.
    editor.viewport()->installEventFilter(new Cap(editor));
    // When wrapping is turned back on the cap is applied at once, rather than at the next resize.
    connect(m_composeStep, &ComposeStep::wrapChanged, &editor, [&editor](bool wrap) {
        if (wrap) Cap::apply(editor);
    });
}

QSize MainWindow::initialSize() const {
    QSize size = kMinimumSize;
    if (const QScreen* screen = QApplication::primaryScreen()) {
        // On a 1920 × 1040 free area two thirds are 1280 × 693, kept as is; on 800 × 600 they are
        // 533 × 400, raised to 660 × 550; the result never exceeds the free area.
        const QSize available = screen->availableGeometry().size();
        size = size.expandedTo(available * kScreenShareNumerator / kScreenShareDenominator)
                   .boundedTo(available);
    }
    // Without a primary screen the minimum size is used.
    return size;
}

QAction* MainWindow::action(const QString& objectName) const {
    // Returns null when no action has that object name.
    return findChild<QAction*>(objectName);
}

void MainWindow::fillDataFiles() {
    const QStringList tables = m_state.mediaTables();
    // Clearing first lets this be called again after the table list changes without doubling
    // entries.
    m_dataFile->clear();
    m_dataFile->addItems(tables);
    // Selecting does not load the table; the start-up sequence does.
    m_dataFile->setCurrentIndex(shell::defaultMediaTableIndex(tables));
}

void MainWindow::showContact() {
    m_steps->setCurrentWidget(m_pages[0]);
    // The constructor calls this before the window is shown, when focus is not set; the other step
    // methods guard the same way.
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
    // The preview is rebuilt on every visit to step 4, so edits made in steps 1 to 3 appear.
    buildPreview();
}

void MainWindow::buildPreview() {
    compose::ReleaseInputs inputs;
    m_composeStep->fillReleaseInputs(inputs);
    inputs.contact = m_contactStep->contact();
    // The notice settings come from the delivery preferences loaded in runStartup.
    inputs.includeNotice = m_preferences.includeNotice;
    inputs.noticeText = m_preferences.removeText;
    compose::buildPreview(*m_messagePreview->document(), inputs);
    fillPreviewChoices();
    showMailPreview();
}

void MainWindow::fillPreviewChoices() {
    // The chosen position is remembered and found again after the rebuild; if it is gone, findData
    // gives -1 and max falls back to the first entry.
    const QVariant chosen = m_previewAs->currentData();
    // Without the blocker every removal and addition would render the mail again; buildPreview
    // renders once after this returns.
    const QSignalBlocker quiet(m_previewAs);
    // Removes everything after the "Fields as written" entry.
    while (m_previewAs->count() > 1)
        m_previewAs->removeItem(1);
    // Without an open table only the first entry is offered.
    if (m_market->table().active()) {
        tables::TableDataset& table = m_market->table();
        const media::MediaTree& tree = m_market->model().tree();
        for (const util::RecipientEntry& recipient : delivery::firstRecipients(
                 tree, table, m_market->myContactsMode(), kPreviewRecipients)) {
            const QString address =
                QString::fromStdString(util::windows1252ToUtf8(recipient.address));
            const std::optional<util::MergeValues> values =
                media::recipientFields(table, tree, recipient.treePosition);
            const QString caption =
                values ? QString::fromStdString(media::recipientCaption(*values)) : QString();
            // An entry shows the recipient's caption, or the address where none can be made; the
            // address is also its tooltip and the tree position its data.
            m_previewAs->addItem(caption.isEmpty() ? address : caption, recipient.treePosition);
            m_previewAs->setItemData(m_previewAs->count() - 1, address, Qt::ToolTipRole);
        }
    }
    m_previewAs->setCurrentIndex(std::max(0, m_previewAs->findData(chosen)));
}

void MainWindow::showMailPreview() {
    // Found by object name, since the view is a local in buildBlastBody; nothing is done if it
    // does not exist.
    auto* mail = findChild<QTextBrowser*>(QString::fromLatin1(kMailPreviewName));
    if (!mail) return;
    const QTextDocument& release = *m_messagePreview->document();
    const int treePosition = m_previewAs->currentData().toInt();
    std::optional<util::MergeValues> record;
    // A recipient is filled only for a real tree position in an open table; if recipientFields
    // finds no record, the unfilled release is shown.
    if (treePosition >= 0 && m_market->table().active())
        record = media::recipientFields(m_market->table(), m_market->model().tree(), treePosition);
    if (!record) {
        showAsMailed(*mail, release, m_composeStep->htmlSelected());
        return;
    }
    // A copy is filled: the release itself is what sending takes.
    const std::unique_ptr<QTextDocument> filled(release.clone());
    compose::fillMergeFields(
        *filled, util::withRecipientValues(mailing::senderFields(m_contactStep->contact()), *record));
    showAsMailed(*mail, *filled, m_composeStep->htmlSelected());
}

const QTextDocument& MainWindow::scratchCopy() {
    // An up-to-date copy is returned without re-reading; the flag is cleared before reading.
    if (!m_scratchStale) return *m_scratch;
    m_scratchStale = false;
    const compose::StreamMode mode = m_composeStep->streamMode();
    compose::readStream(*m_scratch, m_composeStep->bodyStream(), mode);
    return *m_scratch;
}

void MainWindow::checkSpelling() {
    if (!m_spellChecker->isAvailable()) {
        // The first failure is explained in a message box; later ones only show the load error in
        // the status bar for five seconds.
        if (!m_dictionaryMissingSaid)
            QMessageBox::information(this, QString::fromLatin1(kProgramCaption),
                                     m_spellChecker->loadError());
        else
            statusBar()->showMessage(m_spellChecker->loadError(), 5000);
        m_dictionaryMissingSaid = true;
        return;
    }
    SpellCheckDialog dialog(*m_composeStep->body(), *m_spellChecker, this);
    // When start returns false the completion message appears straight away; when it returns true,
    // cancelling the dialog skips the message.
    if (dialog.start() && dialog.exec() != QDialog::Accepted) return;
    QMessageBox::information(this, QString::fromLatin1(kProgramCaption),
                             tr("The spelling check is complete."));
}

MainWindow::Step MainWindow::currentStep() const {
    // Valid only because pages were added in Step order.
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
    // A pending linger would otherwise hide the panel of this new spell.
    m_lingerTimer->stop();
    m_loadingPanel->setMessage(message);
    m_loadingPanel->startAnimation();
    // Override cursors stack in Qt, so it is set only once per outermost spell and restored once.
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    placeLoadingPanel();
    setEnabled(false);
    m_loadingPanel->show();
    m_loadingPanel->raise();
    // Lets the panel and cursor be painted before the caller starts its blocking work.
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
    // The animation stops now, but the panel itself is hidden only after the linger delay.
    m_lingerTimer->start();
    m_loadingPanel->stopAnimation();
}

void MainWindow::placeLoadingPanel() {
    // Sized to its contents before its size is used for centring.
    m_loadingPanel->adjustSize();
    const int caption = captionHeight(this);
    // Centred in the window with its caption bar, as the user sees it.
    const int left = (width() - m_loadingPanel->width()) / 2;
    // With a 550 px window, a 30 px caption and a 100 px panel, top is (550 + 30 − 100) / 2 − 30 =
    // 210 instead of 225; a negative top is clamped to 0.
    const int top = (height() + caption - m_loadingPanel->height()) / 2 - caption;
    m_loadingPanel->move(left, std::max(0, top));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Resize events can arrive before the panel is created, hence the null check.
    if (m_loadingPanel && m_loadingPanel->isVisible()) placeLoadingPanel();
}

void MainWindow::updateCaption() {
    const QString& project = m_state.projectFileName();
    // An open project's file name follows the program caption after one space.
    setWindowTitle(project.isEmpty() ? QString::fromLatin1(kProgramCaption)
                                     : QString::fromLatin1(kProgramCaption) + ' ' + project);
}

void MainWindow::restorePlacement() {
    // The value is stored as Latin-1 Base64 text and decoded back to the raw geometry bytes.
    const QByteArray saved = QByteArray::fromBase64(
        m_state.settings().readString(kWindowSection, kGeometryValue).toLatin1());
    // An empty or unreadable saved value falls back to centring on the primary screen.
    if (!saved.isEmpty() && restoreGeometry(saved)) return;
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // showEvent also comes after being restored from minimized; the flag lets start-up run only
    // once.
    if (m_startupScheduled) return;
    m_startupScheduled = true;
    // Queued through a timer so the show completes and the event loop runs before the start-up
    // work.
    QTimer::singleShot(1, this, &MainWindow::runStartup);
}

void MainWindow::runStartup() {
    // The stored delivery preferences, then the last project; the question
    // about an unfinished mailing joins this sequence with the senders.
    try {
        // A failure to load the preferences is reported, and start-up goes on with whatever
        // preferences hold.
        delivery::loadPreferences(m_state.settings(), m_preferences);
    } catch (const std::exception& e) {
        showError(e);
    }
    openWork();
    askToResume();
    // The start-up benchmark and the screenshot run both wait for this signal.
    emit startupFinished();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // When the project may not be set aside the close is refused, and the placement is not saved
    // either.
    if (!maySetProjectAside()) {
        event->ignore();
        return;
    }
    // The geometry is written and synced before the window closes, so it is on disk even if the
    // program ends right after.
    m_state.settings().writeString(kWindowSection, kGeometryValue,
                                   QString::fromLatin1(saveGeometry().toBase64()));
    m_state.settings().sync();
    QMainWindow::closeEvent(event);
}

void MainWindow::bringToFront() {
    // A minimized window is restored first; raise and activate alone would not bring it back.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::saveDefaultContact() {
    shell::saveDefaultContact(m_state.settings(), m_contactStep->contact());
    // Synced at once so the default contact is written even if the program ends abnormally later.
    m_state.settings().sync();
}

void MainWindow::openHelp() {
    // The help page is looked for in the program directory and opened by the desktop's handler for
    // local files.
    const QString help = QDir(m_state.programDirectory()).filePath("Help.html");
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void MainWindow::openUpdatePage() {
    // The stored address has no scheme; it is normalized and then read as user input to become a
    // URL.
    const std::string address = util::normalizeWebAddress(kUpdatePage);
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(address)));
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    // The dialog is centred over the window before it is shown modally.
    about.move(geometry().center() - about.rect().center());
    about.exec();
}

}  // namespace norvale::app
