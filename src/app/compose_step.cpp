/*
 * Builds the compose step of a press-release editor: radio switches for e-mail format and release
 * date with an optional embargo, subject and headline lines, a formatting toolbar and a rich-text
 * body that keeps pictures out. Toolbar actions write formats into the body through
 * applyCharFormat, toggleList and insertLink. selectionChange reads the format at the caret back
 * into the controls with m_updating set, and every handler that checks that flag returns early, so
 * those updates are not written back into the text. One event filter serves the body, its viewport
 * and the bar's tool buttons: it handles list markers, Ctrl+Tab, Enter on an empty item, link
 * clicks and hovering, and it sends focus back to the body. Getters such as streamMode, embargo
 * and fillReleaseInputs pass the step's state on, and the matching setters restore it.
 */
#include "app/compose_step.h"

#include "app/attachments_panel.h"
#include "app/colour_menu_style.h"
#include "app/tab_order.h"
#include "app/theme.h"
#include "compose/colour_table.h"
#include "compose/editor_highlighter.h"
#include "compose/pictures.h"
#include "compose/spell_checker.h"
#include "compose/text_links.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QTimeZone>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <limits>

namespace norvale::app {

namespace {

// The starting point size for both the document's default font and the size spin box, so the two
// agree before anything is typed.
constexpr int kInitialFontSize = compose::kBodyPointSize;

// The object name lets the button be found by name later; the parent, a group box here, owns the
// button and groups it with its siblings for auto-exclusivity.
QRadioButton* radio(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// One entry per fallback picture; each has its own case in drawnIcon's switch.
enum class Glyph {
    Bold, Italic, Underline, Colour, Left, Center, Right, Print, Spell, Wrap, Link, Bullets, Numbers,
    Field
};

// Toolbar pictures drawn here, for desktops whose icon theme lacks them.
QIcon drawnIcon(Glyph glyph) {
    // Drawn into a transparent 32-pixel square that the bar scales down (it asks for 18 px); the
    // pen takes the palette's window text colour, so the picture follows a light or dark palette.
    constexpr int kSize = 32;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    p.setPen(QPen(ink, 2.5));
    QFont font(QStringLiteral("Serif"));
    font.setPixelSize(24);
    // Centres the text in a rectangle two pixels short of the bottom, leaving room for the
    // underline and colour strip; it sets the font on each call because the cases change the font
    // just before calling.
    const auto letter = [&](const char* text) {
        p.setFont(font);
        p.drawText(QRect(0, 0, kSize, kSize - 2), Qt::AlignCenter, QString::fromLatin1(text));
    };
    // Four strokes six pixels apart from y 7, alternately 26 and 16 pixels wide; e.g. a short
    // right-aligned stroke starts at 32 - 3 - 16 = 13, a long centred one at (32 - 26) / 2 = 3.
    const auto lines = [&](Qt::Alignment alignment) {
        for (int i = 0; i < 4; ++i) {
            const int width = i % 2 ? 16 : 26;
            const int left = alignment == Qt::AlignLeft    ? 3
                             : alignment == Qt::AlignRight ? kSize - 3 - width
                                                           : (kSize - width) / 2;
            p.drawLine(left, 7 + i * 6, left + width, 7 + i * 6);
        }
    };
    switch (glyph) {
    case Glyph::Bold:
        font.setBold(true);
        letter("B");
        break;
    case Glyph::Italic:
        font.setItalic(true);
        letter("I");
        break;
    case Glyph::Underline:
        letter("U");
        // The bar sits at y 29, inside the strip that letter leaves below the text.
        p.drawLine(8, 29, 24, 29);
        break;
    case Glyph::Colour:
        font.setPixelSize(20);
        letter("A");
        // The red strip stands for the colour the button applies to text.
        p.fillRect(5, 26, 22, 5, QColor(255, 0, 0));
        break;
    case Glyph::Left:
        lines(Qt::AlignLeft);
        break;
    case Glyph::Center:
        lines(Qt::AlignHCenter);
        break;
    case Glyph::Right:
        lines(Qt::AlignRight);
        break;
    case Glyph::Print:
        p.drawRect(9, 4, 14, 9);
        p.drawRoundedRect(4, 13, 24, 11, 2, 2);
        p.drawRect(9, 20, 14, 9);
        break;
    case Glyph::Spell:
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        // The letters take the top half; a green tick is drawn under them with a thicker pen.
        p.drawText(QRect(0, 0, kSize, 16), Qt::AlignCenter, QStringLiteral("abc"));
        p.setPen(QPen(QColor(0, 140, 0), 3));
        p.drawPolyline(QPolygon({QPoint(9, 22), QPoint(14, 28), QPoint(25, 16)}));
        break;
    case Glyph::Field:
        font.setPixelSize(22);
        font.setBold(true);
        letter("{ }");
        break;
    case Glyph::Link:
        p.drawRoundedRect(3, 11, 15, 10, 5, 5);
        p.drawRoundedRect(14, 11, 15, 10, 5, 5);
        break;
    case Glyph::Bullets:
    // Both list pictures share three rows and their lines; only the marker on the left differs.
    case Glyph::Numbers:
        for (int i = 0; i < 3; ++i) {
            if (glyph == Glyph::Bullets) {
                p.drawEllipse(QPointF(6, 8 + i * 8), 1.5, 1.5);
            } else {
                font.setPixelSize(9);
                p.setFont(font);
                p.drawText(QRect(0, 3 + i * 8, 10, 10), Qt::AlignCenter, QString::number(i + 1));
            }
            p.drawLine(12, 8 + i * 8, 29, 8 + i * 8);
        }
        break;
    case Glyph::Wrap:
        p.drawLine(3, 8, 29, 8);
        p.drawLine(3, 16, 24, 16);
        // Qt counts arc angles in sixteenths of a degree: from 90 degrees sweeping -180 draws the
        // right half of a circle, turning the second line down into the return arrow.
        p.drawArc(18, 16, 10, 10, 90 * 16, -180 * 16);
        p.drawLine(23, 26, 12, 26);
        p.drawLine(12, 26, 16, 22);
        p.drawLine(12, 26, 16, 30);
        break;
    }
    return QIcon(pixmap);
}

// The desktop theme's icon of that name wins; the drawn picture is used only when the theme has
// none.
QIcon toolbarIcon(const QString& themeName, Glyph glyph) {
    return QIcon::fromTheme(themeName, drawnIcon(glyph));
}

// Adds a checkable action to the bar; callers connect toggled or triggered themselves and group it
// where needed.
QAction* toggle(QToolBar* bar, const QString& icon, Glyph fallback, const QString& text,
                const char* name) {
    QAction* action = bar->addAction(toolbarIcon(icon, fallback), text);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    return action;
}

// The text colour of a format: none when it is automatic.
std::optional<QRgb> colourOf(const QTextCharFormat& format) {
    // Both tests are needed: the Automatic colour item writes a foreground property holding an
    // empty brush, which must also count as no colour.
    if (!format.hasProperty(QTextFormat::ForegroundBrush) ||
        format.foreground().style() == Qt::NoBrush)
        return std::nullopt;
    // QColor::rgb includes the alpha byte; markColourOfSelection forces it opaque before
    // comparing.
    return format.foreground().color().rgb();
}

// The body editor. A release carries no pictures: a picture pasted or
// dropped into it would reach the reader as an empty box, so it is left out
// and a short notice says so.
class BodyEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    // Image-only data is accepted here so that a drop or paste reaches insertFromMimeData, which
    // then declines it.
    bool canInsertFromMimeData(const QMimeData* source) const override {
        // A picture alone is taken too, so that dropping one gets the notice.
        return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
    }

    void insertFromMimeData(const QMimeData* source) override {
        // The base class test decides whether anything other than a picture can be inserted; if
        // not, nothing is inserted and a picture only brings up the notice.
        if (!QTextEdit::canInsertFromMimeData(source)) {
            if (source->hasImage()) tellPicturesAreNotSent();
            return;
        }
        // One undo step for the paste and the removal.
        QTextCursor edit = textCursor();
        edit.beginEditBlock();
        // The start is taken before inserting, so the range from there to the caret afterwards
        // covers exactly what was pasted; removePictures strips images in that range and returns
        // how many it took out.
        const int from = edit.selectionStart();
        QTextEdit::insertFromMimeData(source);
        const int removed = compose::removePictures(*document(), from, textCursor().position());
        edit.endEditBlock();
        if (removed > 0) tellPicturesAreNotSent();
    }

private:
    // The tooltip appears just below the caret, its position mapped from viewport to global
    // coordinates.
    void tellPicturesAreNotSent() {
        QToolTip::showText(viewport()->mapToGlobal(cursorRect().bottomLeft()),
                           ComposeStep::tr("Pictures are not sent with a release, so the "
                                           "picture was left out."),
                           this);
    }
};

}  // namespace

// The checker is held by reference, so it must outlive the step. Order matters: the body is made
// before buildFormatBar, whose handlers and chainTabOrder use it, and the layout needs both.
ComposeStep::ComposeStep(compose::SpellChecker& checker, QWidget* parent)
    : QWidget(parent), m_checker(checker) {
    // In buildSwitches m_html is checked before its toggled handler is connected, so that handler,
    // which touches m_formatBar and m_body, cannot run before they exist.
    QWidget* switches = buildSwitches();

    m_subject = new QLineEdit(this);
    m_subject->setObjectName("Subject");
    m_subject->setPlaceholderText(tr("< Type your e-mail subject here >"));
    m_headline = new QLineEdit(this);
    m_headline->setObjectName("HeadLine");
    m_headline->setPlaceholderText(tr("< Enter your headline here >"));
    // Enter in the subject or headline moves on to the next control instead of doing nothing.
    for (QLineEdit* edit : {m_subject, m_headline})
        connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    auto* texts = new QFormLayout;
    texts->setVerticalSpacing(kRowSpacing);
    texts->addRow(tr("E-mail Subject:"), m_subject);
    texts->addRow(tr("Headline:"), m_headline);

    m_body = new BodyEdit(this);
    m_body->setObjectName("MyMessage");
    m_body->setPlaceholderText(tr("< Type your press release here >"));
    m_body->setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab goes on to the next control, as in every other field, so that
    // the keyboard is never caught in the release; Ctrl+Tab types a tab.
    m_body->setTabChangesFocus(true);
    // A custom menu, so that spelling suggestions, the link action and the field menu join cut,
    // copy and paste (see showEditMenu).
    m_body->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events arrive at the viewport (link clicks and hover) and key presses at the editor
    // itself, so both are filtered; mouse tracking makes MouseMove arrive with no button held,
    // which the hover cursor needs.
    m_body->viewport()->installEventFilter(this);
    m_body->installEventFilter(this);
    m_body->viewport()->setMouseTracking(true);
    // The size goes on the document's default font, so text with no size of its own is drawn at
    // it, and selectionChange falls back to it when a format carries no point size.
    QFont bodyFont = m_body->document()->defaultFont();
    bodyFont.setPointSize(kInitialFontSize);
    m_body->document()->setDefaultFont(bodyFont);
    // The highlighter is parented to the document, which owns it; it marks words through the same
    // checker the edit menu asks.
    new compose::EditorHighlighter(m_body->document(), m_checker);
    // The click position becomes global for exec, and the document position under the click is
    // passed on, so suggestions are for the word clicked rather than the one at the caret.
    connect(m_body, &QTextEdit::customContextMenuRequested, this, [this](const QPoint& pos) {
        showEditMenu(m_body->viewport()->mapToGlobal(pos),
                     m_body->cursorForPosition(pos).position());
    });
    // Both signals refresh the bar: the caret can move without a format change, and the format can
    // change without the caret moving.
    connect(m_body, &QTextEdit::cursorPositionChanged, this, &ComposeStep::selectionChange);
    connect(m_body, &QTextEdit::currentCharFormatChanged, this, &ComposeStep::selectionChange);

    buildFormatBar();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kGroupSpacing * 2, kGroupSpacing, kGroupSpacing * 2,
                               kGroupSpacing);
    layout->setSpacing(kRowSpacing);
    layout->addWidget(switches);
    layout->addLayout(texts);
    layout->addWidget(m_formatBar);
    // Stretch 1 gives the body all spare height.
    layout->addWidget(m_body, 1);
    m_attachments = new AttachmentsPanel(this);
    layout->addWidget(m_attachments);

    // Links the chain down to the body; the attach button is then put after the body.
    chainTabOrder();
    setTabOrder(m_body, m_attachments->attachButton());
    // Sets the bar once from the empty document's format, with m_updating keeping those changes
    // out of the text.
    selectionChange();
}

// Tab goes down the step as it reads: the switches, subject and headline,
// each control of the format bar (made after the body, but above it), then
// the body. The bar's buttons are reached by Tab; clicked, or pressed by
// their letter, they leave the caret in the body (see eventFilter).
void ComposeStep::chainTabOrder() {
    // The chain starts at the headline and follows the bar's action order; separators and actions
    // with no widget are skipped.
    QWidget* previous = m_headline;
    setTabOrder(m_subject, m_headline);
    for (QAction* action : m_formatBar->actions()) {
        QWidget* control = m_formatBar->widgetForAction(action);
        if (!control || action->isSeparator()) continue;
        // TabFocus lets Tab reach a tool button while a click gives it no focus; focus that still
        // reaches it another way is sent back to the body by eventFilter.
        if (qobject_cast<QToolButton*>(control)) {
            control->setFocusPolicy(Qt::TabFocus);
            control->installEventFilter(this);
        }
        setTabOrder(previous, control);
        previous = control;
    }
    setTabOrder(previous, m_body);
}

QWidget* ComposeStep::buildSwitches() {
    // Radio buttons with the same group box as parent are auto-exclusive among themselves, so
    // format and date form two separate groups.
    auto* row = new QWidget(this);
    auto* format = new QGroupBox(tr("E-mail Format :"), row);
    m_html = radio(tr("HTML"), "HTMLFormat", format);
    m_plain = radio(tr("Plain Text"), "TextFormat", format);
    m_html->setChecked(true);
    tabToCheckedButton({m_html, m_plain});
    auto* formatLayout = new QVBoxLayout(format);
    formatLayout->addWidget(m_html);
    formatLayout->addWidget(m_plain);
    // Switching to plain text hides the bar and disables the rich-format actions, whose shortcuts
    // then no longer fire; setAcceptRichText(false) makes pastes arrive as plain text and leaves
    // formatting already in the document untouched.
    connect(m_html, &QRadioButton::toggled, this, [this](bool html) {
        m_formatBar->setVisible(html);
        for (QAction* a : {m_bold, m_italic, m_underline, m_link, m_bulletList, m_numberedList})
            a->setEnabled(html);
        m_body->setAcceptRichText(html);
        // Only m_html's toggled is connected, so moving between the two buttons emits once per
        // change.
        emit streamModeChanged(streamMode());
    });

    auto* date = new QGroupBox(tr("Release Date :"), row);
    m_immediate = radio(tr("For Immediate Release"), "ReleaseImmediate", date);
    m_specific = radio(tr("Specific Date"), "SpecificDate", date);
    m_noDate = radio(tr("No Release Date"), "NoReleaseDate", date);
    m_immediate->setChecked(true);
    tabToCheckedButton({m_immediate, m_noDate, m_specific});
    // The picker counts only with "Specific Date", but it can be set at any
    // time.
    m_releaseDate = new QDateEdit(QDate::currentDate(), date);
    m_releaseDate->setObjectName("ReleaseDate");
    m_releaseDate->setCalendarPopup(true);
    // The date is shown in the locale's short format.
    m_releaseDate->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    // The embargo goes with any date choice: a line above the release and
    // a word before the subject.
    m_embargo = new QCheckBox(tr("Embargo until"), date);
    m_embargo->setObjectName("Embargo");
    m_embargoUntil = new QDateTimeEdit(date);
    m_embargoUntil->setObjectName("EmbargoUntil");
    m_embargoUntil->setAccessibleName(tr("Embargo until, date and time"));
    // A wall-clock time in the chosen zone: held as UTC so that no clock
    // change of this computer's zone moves it.
    m_embargoUntil->setTimeSpec(Qt::UTC);
    // The default embargo is tomorrow at 09:00, held with a UTC spec; the zone comes separately
    // from m_embargoZone, and embargo() pairs the two.
    m_embargoUntil->setDateTime(QDateTime(QDate::currentDate().addDays(1), QTime(9, 0), Qt::UTC));
    m_embargoUntil->setCalendarPopup(true);
    m_embargoUntil->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) +
                                     QStringLiteral(" HH:mm"));
    m_embargoZone = new QComboBox(date);
    m_embargoZone->setObjectName("EmbargoZone");
    m_embargoZone->setAccessibleName(tr("Embargo time zone"));
    // Each item shows its zone id and keeps the raw id as data, which setEmbargo finds with
    // findData and embargo() turns into a QTimeZone; the first choice is selected.
    for (const QByteArray& id : compose::embargoZoneChoices(QTimeZone::systemTimeZoneId()))
        m_embargoZone->addItem(QString::fromLatin1(id), id);
    m_embargoZone->setCurrentIndex(0);
    // Both pickers start disabled, matching the unchecked box, and then follow the box through its
    // toggled signal.
    for (QWidget* part : {static_cast<QWidget*>(m_embargoUntil), static_cast<QWidget*>(m_embargoZone)}) {
        part->setEnabled(false);
        connect(m_embargo, &QCheckBox::toggled, part, &QWidget::setEnabled);
    }
    // Grid rows: immediate and no-date first, specific with its picker second, the embargo and its
    // pickers third.
    auto* dateLayout = new QGridLayout(date);
    dateLayout->addWidget(m_immediate, 0, 0);
    dateLayout->addWidget(m_noDate, 0, 1);
    dateLayout->addWidget(m_specific, 1, 0);
    dateLayout->addWidget(m_releaseDate, 1, 1);
    auto* embargoRow = new QHBoxLayout;
    embargoRow->addWidget(m_embargoUntil);
    embargoRow->addWidget(m_embargoZone, 1);
    dateLayout->addWidget(m_embargo, 2, 0);
    dateLayout->addLayout(embargoRow, 2, 1);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGroupSpacing);
    layout->addWidget(format);
    layout->addWidget(date, 1);
    return row;
}

void ComposeStep::buildFormatBar() {
    m_formatBar = new QToolBar(tr("Format"), this);
    m_formatBar->setObjectName("FormatBar");
    m_formatBar->setIconSize(QSize(18, 18));

    m_fontName = new QFontComboBox(m_formatBar);
    m_fontName->setObjectName("FontName");
    // Editable, so a family name can be typed as well as picked.
    m_fontName->setEditable(true);
    m_fontName->setMinimumContentsLength(12);
    m_formatBar->addWidget(m_fontName);
    // Every format handler returns early while m_updating is set, so selectionChange can move the
    // controls to the caret's format without writing it back into the text.
    connect(m_fontName, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        if (m_updating) return;
        QTextCharFormat format;
        format.setFontFamilies({font.family()});
        applyCharFormat(format);
        // Focus goes back to the body so typing can go on at once.
        m_body->setFocus();
    });

    m_fontSize = new QSpinBox(m_formatBar);
    m_fontSize->setObjectName("FontSize");
    m_fontSize->setRange(1, std::numeric_limits<int>::max());
    m_fontSize->setValue(kInitialFontSize);
    m_fontSize->setAlignment(Qt::AlignRight);
    // The box is kept to about ten digits' width so it does not widen the bar.
    m_fontSize->setMaximumWidth(m_fontSize->fontMetrics().horizontalAdvance(QStringLiteral("00000")) * 2);
    // Without keyboard tracking valueChanged fires when typing ends (Enter or leaving the box),
    // not at each digit, so typing 12 does not first set size 1.
    m_fontSize->setKeyboardTracking(false);
    m_formatBar->addWidget(m_fontSize);
    connect(m_fontSize, &QSpinBox::valueChanged, this, [this](int points) {
        if (m_updating) return;
        if (points > 0) {
            QTextCharFormat format;
            format.setFontPointSize(points);
            applyCharFormat(format);
        }
        m_body->setFocus();
    });
    m_formatBar->addSeparator();

    m_bold = toggle(m_formatBar, "format-text-bold", Glyph::Bold, tr("Bold"),
                    "BoldBtn");
    m_italic = toggle(m_formatBar, "format-text-italic", Glyph::Italic,
                      tr("Italic"), "ItalicBtn");
    m_underline = toggle(m_formatBar, "format-text-underline", Glyph::Underline,
                         tr("Underline"), "UnderlineBtn");
    // The keys work wherever the focus is in the step, the body above all.
    const auto shortcut = [this](QAction* action, const QKeySequence& keys) {
        // Adding the action to the step too, with WidgetWithChildrenShortcut, makes the keys work
        // in any child of the step and nowhere else.
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    };
    shortcut(m_bold, QKeySequence(Qt::CTRL | Qt::Key_B));
    shortcut(m_italic, QKeySequence(Qt::CTRL | Qt::Key_I));
    shortcut(m_underline, QKeySequence(Qt::CTRL | Qt::Key_U));
    // Releasing sets Normal weight explicitly rather than clearing it, so merging it into a bold
    // run makes it plain.
    connect(m_bold, &QAction::toggled, this, [this](bool down) {
        if (m_updating) return;
        QTextCharFormat format;
        format.setFontWeight(down ? QFont::Bold : QFont::Normal);
        applyCharFormat(format);
    });
    connect(m_italic, &QAction::toggled, this, [this](bool down) {
        if (m_updating) return;
        QTextCharFormat format;
        format.setFontItalic(down);
        applyCharFormat(format);
    });
    connect(m_underline, &QAction::toggled, this, [this](bool down) {
        if (m_updating) return;
        QTextCharFormat format;
        format.setFontUnderline(down);
        applyCharFormat(format);
    });

    m_bulletList = toggle(m_formatBar, "format-list-unordered", Glyph::Bullets, tr("Bulleted List"),
                          "BulletListBtn");
    m_numberedList = toggle(m_formatBar, "format-list-ordered", Glyph::Numbers,
                            tr("Numbered List"), "NumberedListBtn");
    // Connected to triggered, not toggled: selectionChange sets the checked state itself, and
    // toggleList decides from the document, not the button, whether to make or remove a list.
    connect(m_bulletList, &QAction::triggered, this, [this] {
        if (!m_updating) toggleList(QTextListFormat::ListDisc);
    });
    connect(m_numberedList, &QAction::triggered, this, [this] {
        if (!m_updating) toggleList(QTextListFormat::ListDecimal);
    });
    // A plain action, not checkable; Ctrl+K works anywhere in the step while the action is
    // enabled.
    m_link = m_formatBar->addAction(toolbarIcon("insert-link", Glyph::Link), tr("Insert link"));
    m_link->setObjectName("LinkBtn");
    shortcut(m_link, QKeySequence(Qt::CTRL | Qt::Key_K));
    connect(m_link, &QAction::triggered, this, &ComposeStep::askForLink);

    // The menu must exist before the button below takes its title.
    buildFieldMenu();
    auto* fieldButton = new QToolButton(m_formatBar);
    fieldButton->setObjectName("InsertFieldBtn");
    // A picture like its neighbours, so that the bar fits a small window;
    // the text still gives the button its letter (Alt+I).
    fieldButton->setText(m_fieldMenu->title());
    fieldButton->setIcon(drawnIcon(Glyph::Field));
    fieldButton->setAccessibleName(tr("Insert field"));
    fieldButton->setToolTip(tr("Insert field (Alt+I): a name or outlet that each recipient's "
                               "mail fills in"));
    fieldButton->setMenu(m_fieldMenu);
    // InstantPopup opens the menu on any press, since the button has no action of its own.
    fieldButton->setPopupMode(QToolButton::InstantPopup);
    m_formatBar->addWidget(fieldButton);

    // Made before the button, which hands the menu to setMenu.
    buildColourMenu();
    m_colourButton = new QToolButton(m_formatBar);
    m_colourButton->setObjectName("ColorBtn");
    m_colourButton->setText(tr("Color"));
    m_colourButton->setIcon(toolbarIcon("format-text-color", Glyph::Colour));
    m_colourButton->setToolTip(tr("Color"));
    m_colourButton->setStatusTip(tr("Formats the selection with a color"));
    m_colourButton->setMenu(m_colourMenu);
    m_colourButton->setPopupMode(QToolButton::InstantPopup);
    m_formatBar->addWidget(m_colourButton);
    m_formatBar->addSeparator();

    // The alignment values of the buttons: 0 left, 1 right, 2 centre.
    auto* alignments = new QActionGroup(this);
    m_left = toggle(m_formatBar, "format-justify-left", Glyph::Left, tr("Align Left"),
                    "LeftBtn");
    m_center = toggle(m_formatBar, "format-justify-center", Glyph::Center, tr("Center"),
                      "CenterBtn");
    m_right = toggle(m_formatBar, "format-justify-right", Glyph::Right,
                     tr("Align Right"), "RightBtn");
    m_left->setData(0);
    m_right->setData(1);
    m_center->setData(2);
    for (QAction* a : {m_left, m_center, m_right})
        alignments->addAction(a);
    // The group's triggered signal passes the clicked action, whose data picks the alignment;
    // QTextEdit::setAlignment applies it to the paragraph or paragraphs the cursor covers.
    connect(alignments, &QActionGroup::triggered, this, [this](QAction* clicked) {
        if (m_updating) return;
        const int tag = clicked->data().toInt();
        m_body->setAlignment(tag == 2 ? Qt::AlignHCenter : tag == 1 ? Qt::AlignRight : Qt::AlignLeft);
    });
    m_formatBar->addSeparator();

    QAction* print = m_formatBar->addAction(toolbarIcon("document-print", Glyph::Print),
                                            tr("Print Press Release"));
    print->setObjectName("PrintBtn");
    // Printing and spell checking only emit signals; the step does neither itself.
    connect(print, &QAction::triggered, this, &ComposeStep::printRequested);
    QAction* spell = m_formatBar->addAction(toolbarIcon("tools-check-spelling", Glyph::Spell),
                                            tr("Spell Checking"));
    spell->setObjectName("SpellBtn");
    connect(spell, &QAction::triggered, this, &ComposeStep::spellCheckRequested);
    m_wrap = toggle(m_formatBar, "format-text-wrap", Glyph::Wrap,
                    tr("Yes Wrap"), "WrapYes");
    m_wrap->setToolTip(tr("Text wrap"));
    // Checked before its handler is connected, matching the WidgetWidth wrap the constructor set,
    // so no wrapChanged is emitted while building.
    m_wrap->setChecked(true);
    // Turning wrap off gives long lines a horizontal scroll bar; wrapChanged passes the choice on.
    connect(m_wrap, &QAction::toggled, this, [this](bool wrap) {
        m_body->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        emit wrapChanged(wrap);
    });
}

void ComposeStep::buildColourMenu() {
    m_colourMenu = new QMenu(tr("Color"), this);
    m_colourMenu->setObjectName("ColorMenu");
    // QWidget::setStyle does not take ownership, so the style is parented to the menu and goes
    // with it.
    auto* style = new ColourMenuStyle(QApplication::style()->name());
    style->setParent(m_colourMenu);
    m_colourMenu->setStyle(style);
    m_colourGroup = new QActionGroup(m_colourMenu);
    // ExclusiveOptional allows every item to be unchecked, which markColourOfSelection needs when
    // the caret's colour is not on the list.
    m_colourGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const compose::MenuColour& colour : compose::menuColours()) {
        QAction* item = m_colourMenu->addAction(compose::colourCaption(colour.rgb));
        item->setCheckable(true);
        // A colour item stores its value as uint; Automatic, having no rgb, stores an invalid
        // QVariant, which markColourOfSelection tells apart with isValid.
        item->setData(colour.rgb ? QVariant(static_cast<uint>(*colour.rgb)) : QVariant());
        m_colourGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item, colour] {
            // An optional-exclusive group unchecks an item clicked while checked, so it is checked
            // again here.
            item->setChecked(true);
            // Automatic is a foreground without a brush: the text is drawn in
            // the window text colour and RTF carries no colour for it.
            QTextCharFormat format;
            format.setForeground(colour.rgb ? QBrush(QColor(*colour.rgb)) : QBrush());
            applyCharFormat(format);
        });
    }
    // The check marks are set from the caret's format just before the menu opens.
    connect(m_colourMenu, &QMenu::aboutToShow, this, &ComposeStep::markColourOfSelection);
}

void ComposeStep::buildFieldMenu() {
    m_fieldMenu = new QMenu(tr("&Insert field"), this);
    m_fieldMenu->setObjectName("InsertFieldMenu");
    // Each index from 0 to kMergeFieldCount is cast to the enum, so the fields must be numbered
    // without gaps from 0.
    for (int i = 0; i < util::kMergeFieldCount; ++i) {
        const auto field = static_cast<util::MergeField>(i);
        // The recipient's fields first, then the sender's own.
        if (i > 0 && util::isRecipientField(static_cast<util::MergeField>(i - 1)) &&
            !util::isRecipientField(field))
            m_fieldMenu->addSeparator();
        const std::string_view label = util::mergeFieldLabel(field);
        // The reference it types is shown beside the name.
        QAction* item = m_fieldMenu->addAction(
            QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())) + u'\t' +
            QString::fromStdString(util::mergeFieldReference(field)));
        // The object name is "Field" followed by the field's name.
        item->setObjectName(QStringLiteral("Field") +
                            QString::fromLatin1(util::mergeFieldName(field).data(),
                                                static_cast<qsizetype>(util::mergeFieldName(field).size())));
        connect(item, &QAction::triggered, this, [this, field] { insertMergeField(field); });
    }
}

void ComposeStep::insertMergeField(util::MergeField field) {
    // The reference replaces any selection and takes the caret's current format, so it looks like
    // the text around it; setting the cursor back leaves the caret after it.
    QTextCursor cursor = m_body->textCursor();
    cursor.insertText(QString::fromStdString(util::mergeFieldReference(field)),
                      m_body->currentCharFormat());
    m_body->setTextCursor(cursor);
    m_body->setFocus();
}

void ComposeStep::markColourOfSelection() {
    // Automatic (invalid data) is checked when the caret's format has no colour; a colour item is
    // checked when the format's colour, with alpha forced opaque, equals its stored value, e.g.
    // pure red gives 0xffff0000. With no match, every item ends unchecked.
    const std::optional<QRgb> current = colourOf(m_body->currentCharFormat());
    for (QAction* item : m_colourGroup->actions()) {
        const QVariant rgb = item->data();
        const bool match = rgb.isValid() ? current && (*current | 0xff000000u) == rgb.toUInt()
                                         : !current;
        item->setChecked(match);
    }
}

void ComposeStep::applyCharFormat(const QTextCharFormat& format) {
    // The selection, or the word at the caret when nothing is selected.
    QTextCursor cursor = m_body->textCursor();
    if (!cursor.hasSelection()) cursor.select(QTextCursor::WordUnderCursor);
    // mergeCharFormat changes the existing text; mergeCurrentCharFormat sets the format for what
    // is typed next, so with no selection both the word and the following typing get it.
    cursor.mergeCharFormat(format);
    m_body->mergeCurrentCharFormat(format);
}

void ComposeStep::selectionChange() {
    // The scope guard clears m_updating on every way out of the method.
    m_updating = true;
    const auto clear = qScopeGuard([this] { m_updating = false; });
    const QTextCharFormat format = m_body->currentCharFormat();
    // DemiBold and above counts as bold, so a semi-bold run lights the button too.
    m_bold->setChecked(format.fontWeight() >= QFont::DemiBold);
    m_italic->setChecked(format.fontItalic());
    m_underline->setChecked(format.fontUnderline());
    // A size of zero or less means the format sets none, so the default font's size is shown;
    // lround rounds half away from zero, e.g. 10.5 points shows as 11.
    const double points = format.fontPointSize() > 0 ? format.fontPointSize()
                                                     : m_body->document()->defaultFont().pointSizeF();
    m_fontSize->setValue(static_cast<int>(std::lround(points)));
    const QStringList families = format.fontFamilies().toStringList();
    // With no family in the format, the default font's family is shown.
    m_fontName->setCurrentFont(QFont(families.isEmpty() ? m_body->document()->defaultFont().family()
                                                        : families.first()));
    const QTextList* list = m_body->textCursor().currentList();
    // Any list style other than decimal counts as bulleted.
    const bool numbered = list && list->format().style() == QTextListFormat::ListDecimal;
    m_bulletList->setChecked(list && !numbered);
    m_numberedList->setChecked(numbered);
    // Only horizontal bits are kept; an alignment matching none of the three, such as justify,
    // leaves whichever button was checked before.
    const Qt::Alignment alignment = m_body->alignment() & Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignHCenter) {
        m_center->setChecked(true);
    } else if (alignment & Qt::AlignRight) {
        m_right->setChecked(true);
    } else if (alignment & (Qt::AlignLeft | Qt::AlignLeading)) {
        m_left->setChecked(true);
    }
}

compose::StreamMode ComposeStep::streamMode() const {
    // Plain text is also returned when neither button is checked, which setFormatFlags allows.
    return m_html->isChecked() ? compose::StreamMode::RichText : compose::StreamMode::PlainText;
}

void ComposeStep::setStreamMode(compose::StreamMode mode) {
    (mode == compose::StreamMode::RichText ? m_html : m_plain)->setChecked(true);
}

compose::ReleaseDateChoice ComposeStep::dateChoice() const {
    // Immediate is tested first, then specific.
    if (m_immediate->isChecked()) return compose::ReleaseDateChoice::Immediate;
    if (m_specific->isChecked()) return compose::ReleaseDateChoice::Specific;
    // "No Release Date", or no box selected at all: no date line either way.
    return compose::ReleaseDateChoice::None;
}

namespace {

// Sets radio boxes of one group in turn; none checked is allowed.
void setRadios(std::initializer_list<std::pair<QRadioButton*, bool>> boxes) {
    // With auto-exclusivity on, the checked button of a group cannot be unchecked by setting it
    // false, so it is turned off while the states are set and back on afterwards.
    for (const auto& [box, on] : boxes)
        box->setAutoExclusive(false);
    QRadioButton* selected = nullptr;
    // When several flags are true the last one wins: e.g. {{a, true}, {b, true}} checks only b.
    for (const auto& [box, on] : boxes)
        if (on) selected = box;
    for (const auto& [box, on] : boxes)
        box->setChecked(box == selected);
    for (const auto& [box, on] : boxes)
        box->setAutoExclusive(true);
}

}  // namespace

void ComposeStep::setFormatFlags(bool html, bool plainText) {
    // If m_html changes state, its toggled handler already updates the editor; the block below
    // still runs so that the editor and the signal follow the box even when nothing changed.
    setRadios({{m_html, html}, {m_plain, plainText}});
    // The editor follows the box selected; with none it stays as it was.
    if (html || plainText) {
        m_formatBar->setVisible(m_html->isChecked());
        for (QAction* a : {m_bold, m_italic, m_underline, m_link, m_bulletList, m_numberedList})
            a->setEnabled(m_html->isChecked());
        m_body->setAcceptRichText(m_html->isChecked());
        emit streamModeChanged(streamMode());
    }
}

void ComposeStep::setDateFlags(bool immediate, bool specificDate, bool noDate) {
    // Same last-wins rule; with all three false no box is checked and dateChoice returns None.
    setRadios({{m_immediate, immediate}, {m_specific, specificDate}, {m_noDate, noDate}});
}

bool ComposeStep::htmlSelected() const {
    return m_html->isChecked();
}

bool ComposeStep::plainTextSelected() const {
    return m_plain->isChecked();
}

void ComposeStep::setDateChoice(compose::ReleaseDateChoice choice) {
    // Checking one button lets the group's exclusivity uncheck the others.
    switch (choice) {
    case compose::ReleaseDateChoice::Immediate:
        m_immediate->setChecked(true);
        break;
    case compose::ReleaseDateChoice::Specific:
        m_specific->setChecked(true);
        break;
    case compose::ReleaseDateChoice::None:
        m_noDate->setChecked(true);
        break;
    }
}

bool ComposeStep::wrapText() const {
    return m_wrap->isChecked();
}

std::string ComposeStep::bodyStream() const {
    // The whole document is written in the current mode, so switching the format changes what is
    // produced from the same text.
    return compose::writeStream(*m_body->document(), streamMode());
}

void ComposeStep::fillReleaseInputs(compose::ReleaseInputs& inputs) const {
    // Only these fields are set; any other field of inputs keeps what the caller put there. The
    // release date is copied whatever the date choice.
    inputs.body = bodyStream();
    inputs.mode = streamMode();
    inputs.headline = m_headline->text();
    inputs.dateChoice = dateChoice();
    inputs.releaseDate = m_releaseDate->date();
    inputs.embargo = embargo();
}

std::optional<compose::Embargo> ComposeStep::embargo() const {
    // When the box is checked, the picker's time is paired with the zone built from the selected
    // id's data.
    if (!m_embargo->isChecked()) return std::nullopt;
    return compose::Embargo{m_embargoUntil->dateTime(),
                            QTimeZone(m_embargoZone->currentData().toByteArray())};
}

void ComposeStep::setEmbargo(bool on, const QDateTime& until, const QByteArray& zone) {
    // Checking the box also enables the two pickers through the toggled connection made in
    // buildSwitches.
    m_embargo->setChecked(on);
    // The date and time are taken as they read and relabelled UTC, not converted: 09:00 stays
    // 09:00. An invalid time leaves the picker as it was.
    if (until.isValid()) m_embargoUntil->setDateTime(QDateTime(until.date(), until.time(), Qt::UTC));
    const int index = m_embargoZone->findData(zone);
    // A zone id missing from the list leaves the current choice.
    if (index >= 0) m_embargoZone->setCurrentIndex(index);
}

void ComposeStep::showEditMenu(const QPoint& globalPos, std::optional<int> spellingAt) {
    // The menu is a local, so its actions and their connections go when it is destroyed after exec
    // returns.
    QMenu menu(this);
    menu.setObjectName("EditPopupMenu");
    if (spellingAt && m_checker.isAvailable()) {
        // The word as the spell check sees it: none inside a link or with digits.
        QTextCursor word(m_body->document());
        const QTextBlock block = m_body->document()->findBlock(*spellingAt);
        const int offset = *spellingAt - block.position();
        // The span holding the click is taken, counting the position just after its last letter:
        // in "quick brown", offset 5 still selects "quick".
        for (const compose::WordSpan& span : compose::spellCheckedWords(block.text()))
            if (offset >= span.start && offset <= span.start + span.length) {
                word.setPosition(block.position() + span.start);
                word.setPosition(block.position() + span.start + span.length,
                                 QTextCursor::KeepAnchor);
            }
        const QString text = word.selectedText();
        // The text is empty when no span holds the click, and then no spelling items appear.
        if (!text.isEmpty() && !m_checker.isCorrect(text)) {
            // At most eight suggestions are offered.
            const QStringList suggestions = m_checker.suggestions(text).mid(0, 8);
            for (const QString& suggestion : suggestions)
                connect(menu.addAction(suggestion), &QAction::triggered, this,
                        [word, suggestion]() mutable { word.insertText(suggestion); });
            if (suggestions.isEmpty()) menu.addAction(tr("(no suggestions)"))->setEnabled(false);
            connect(menu.addAction(tr("Add to Dictionary")), &QAction::triggered, this,
                    [this, text] {
                        m_checker.addToDictionary(text);
                        // Marking the whole document dirty makes the highlighter run again, so the
                        // added word loses its mark everywhere.
                        m_body->document()->markContentsDirty(0, m_body->document()->characterCount());
                    });
            menu.addSeparator();
        }
    }
    // The key sequences are shown beside the items; the items call the body's own cut, copy and
    // paste.
    QAction* cut = menu.addAction(tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X), m_body, &QTextEdit::cut);
    cut->setObjectName("CutItm");
    menu.addAction(tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), m_body, &QTextEdit::copy)
        ->setObjectName("CopyItm");
    menu.addAction(tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), m_body, &QTextEdit::paste)
        ->setObjectName("PasteItm");
    menu.addSeparator();
    // The link item is offered only in HTML mode; the field menu always.
    if (m_link->isEnabled()) menu.addAction(m_link);
    menu.addMenu(m_fieldMenu);
    menu.exec(globalPos);
}

void ComposeStep::askForLink() {
    // Returns at once in plain-text mode, whichever way it is reached.
    if (!m_link->isEnabled()) return;
    const QTextCursor cursor = m_body->textCursor();
    const QTextCharFormat format = cursor.charFormat();
    // Inside an existing link its target is offered for editing.
    QString address = format.isAnchor() ? format.anchorHref() : QString();
    // A selected address is offered as the link's own target.
    if (address.isEmpty() && cursor.hasSelection()) {
        const QString selected = cursor.selectedText().trimmed();
        const QList<compose::TextLink> links = compose::findLinks(selected);
        // The selection is offered only when it is exactly one detected link and nothing else
        // around it.
        if (links.size() == 1 && links.front().length == selected.size()) address = selected;
    }
    QInputDialog dialog(this);
    dialog.setObjectName("InsertLinkDialog");
    dialog.setWindowTitle(tr("Insert link"));
    dialog.setLabelText(tr("Web address or e-mail address:"));
    dialog.setTextValue(address);
    // Cancelling leaves the document untouched.
    if (dialog.exec() != QDialog::Accepted) return;
    insertLink(dialog.textValue());
    m_body->setFocus();
}

void ComposeStep::insertLink(const QString& address) {
    const QString typed = address.trimmed();
    if (typed.isEmpty()) return;
    // linkTarget turns what was typed into a URL, kept fully encoded as the anchor target.
    const QString href = compose::linkTarget(typed).toString(QUrl::FullyEncoded);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(href);
    link.setFontUnderline(true);
    link.setForeground(QColor(0, 0, 255));
    QTextCursor cursor = m_body->textCursor();
    cursor.beginEditBlock();
    // With a selection, that text becomes the link; with none, the typed address is inserted as
    // its own text, keeping the caret's format plus the link properties. The edit block makes this
    // one undo step.
    if (cursor.hasSelection()) {
        cursor.mergeCharFormat(link);
    } else {
        QTextCharFormat format = cursor.charFormat();
        format.merge(link);
        cursor.insertText(typed, format);
    }
    cursor.endEditBlock();
    // What is typed after the link is no part of it.
    QTextCharFormat after = m_body->currentCharFormat();
    after.setAnchor(false);
    after.clearProperty(QTextFormat::AnchorHref);
    after.setFontUnderline(false);
    // Clearing the foreground drops the blue, so the next text takes the automatic colour.
    after.clearForeground();
    cursor.clearSelection();
    // setTextCursor takes its typing format from the text at the cursor, which is the link, so the
    // plain format is set after it.
    m_body->setTextCursor(cursor);
    m_body->setCurrentCharFormat(after);
}

void ComposeStep::toggleList(int style) {
    QTextCursor cursor = m_body->textCursor();
    const QTextList* current = cursor.currentList();
    cursor.beginEditBlock();
    // Only the list at the cursor's position is compared; the same style removes the list,
    // anything else runs createList, which turns the cursor's paragraphs into a new list of that
    // style.
    if (current && current->format().style() == style) {
        // Back to paragraphs: every block of the selection leaves its list.
        QTextCursor walk(m_body->document());
        walk.setPosition(cursor.selectionStart());
        const int end = cursor.selectionEnd();
        // The loop starts at the block holding the selection start and runs while a block begins
        // at or before its end, so the block holding the end is included too.
        for (QTextBlock block = walk.block(); block.isValid() && block.position() <= end;
             block = block.next()) {
            if (QTextList* list = block.textList()) {
                list->remove(block);
                QTextCursor at(block);
                QTextBlockFormat plain = block.blockFormat();
                // The indent is set to zero so a former item lines up with the plain paragraphs.
                plain.setIndent(0);
                at.setBlockFormat(plain);
            }
        }
    } else {
        cursor.createList(static_cast<QTextListFormat::Style>(style));
    }
    cursor.endEditBlock();
    // The buttons are refreshed here, since the cursor and format signals need not fire for a list
    // change.
    selectionChange();
}

// "* " or "1. " typed at the start of a paragraph starts a list there.
bool ComposeStep::startListFromMarker() {
    // Works only in HTML mode, where the bullet action is enabled, with no selection and outside a
    // list.
    if (!m_bulletList->isEnabled()) return false;
    QTextCursor cursor = m_body->textCursor();
    if (cursor.hasSelection() || cursor.currentList()) return false;
    // The filter calls this before the space is inserted, so for "* " the text before the caret is
    // just "*"; "x*" or a marker away from the start of the paragraph does not match.
    const QString before = cursor.block().text().left(cursor.positionInBlock());
    int style = 0;
    // Both list styles are negative Qt enum values, so 0 marks no marker.
    if (before == QStringLiteral("*")) style = QTextListFormat::ListDisc;
    if (before == QStringLiteral("1.")) style = QTextListFormat::ListDecimal;
    if (style == 0) return false;
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    // The marker is removed and the list made in one edit block, so one undo takes both back;
    // returning true makes the filter swallow the space.
    cursor.removeSelectedText();
    cursor.createList(static_cast<QTextListFormat::Style>(style));
    cursor.endEditBlock();
    m_body->setTextCursor(cursor);
    selectionChange();
    return true;
}

void ComposeStep::openLinkAt(const QPoint& viewportPos) {
    const QTextCursor at = m_body->cursorForPosition(viewportPos);
    const QTextBlock block = at.block();
    const int offset = at.position() - block.position();
    // Links are found in the block's plain text, not from anchor formats; the range is half-open,
    // and the first link holding the offset is opened.
    for (const compose::TextLink& link : compose::findLinks(block.text()))
        if (offset >= link.start && offset < link.start + link.length) {
            QDesktopServices::openUrl(compose::linkTarget(block.text().mid(link.start, link.length)));
            return;
        }
}

bool ComposeStep::eventFilter(QObject* watched, QEvent* event) {
    // Tab and Backtab leave focus on the button so the keyboard can walk the bar; focus from
    // anywhere else goes back to the body.
    if (event->type() == QEvent::FocusIn && qobject_cast<QToolButton*>(watched)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Once the button's own handling of the click or letter is over.
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            QMetaObject::invokeMethod(m_body, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    }
    if (watched == m_body && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad flag are allowed, so Shift+Space and keypad Enter count; Ctrl, Alt
        // or Meta do not.
        const bool plainKey = (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
        if (key->key() == Qt::Key_Space && plainKey && startListFromMarker()) return true;
        // Exactly Ctrl; setTabChangesFocus would otherwise move focus on.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            m_body->insertPlainText(QStringLiteral("\t"));
            return true;
        }
        // Enter on an empty item ends the list, as in word processors.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plainKey) {
            QTextCursor cursor = m_body->textCursor();
            if (QTextList* list = cursor.currentList();
                list && !cursor.hasSelection() && cursor.block().text().isEmpty()) {
                // The block leaves the list with its indent reset; returning true stops Enter from
                // also inserting a new line.
                list->remove(cursor.block());
                QTextBlockFormat plain = cursor.blockFormat();
                plain.setIndent(0);
                cursor.setBlockFormat(plain);
                selectionChange();
                return true;
            }
        }
    }
    if (watched == m_body->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A plain left click on a detected link opens it.
            if (mouse->button() == Qt::LeftButton && !m_body->textCursor().hasSelection())
                openLinkAt(mouse->position().toPoint());
        } else if (event->type() == QEvent::MouseMove) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QTextCursor at = m_body->cursorForPosition(mouse->position().toPoint());
            const int offset = at.position() - at.block().position();
            bool overLink = false;
            // The links of the block under the mouse are found again at each move, and any one
            // holding the offset shows the hand cursor.
            for (const compose::TextLink& link : compose::findLinks(at.block().text()))
                overLink = overLink || (offset >= link.start && offset < link.start + link.length);
            m_body->viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
        }
    }
    // Every event is passed on; the key cases that return true above are the only ones consumed.
    return QWidget::eventFilter(watched, event);
}

}  // namespace norvale::app
