// Step 2: the release editor. Binds the format switch, release date,
// subject, headline, the formatting toolbar and the body editor; streams,
// spell checking and link detection come from src/compose. In HTML mode
// Ctrl+B, Ctrl+I and Ctrl+U toggle bold, italic and underline, Ctrl+K
// ("Insert link") makes a link, and "* " or "1. " typed at the start of a
// paragraph starts a bulleted or numbered list (as the list buttons do).
// Tab leaves the body for the next control; Ctrl+Tab types a tab.
//
// The toolbar follows the caret: while it is brought in line with the
// editor (the updating mark), its own change handlers do nothing.
#pragma once

#include "compose/release_assembly.h"
#include "util/merge_fields.h"

#include <QWidget>

#include <optional>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFontComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;
class QTextCharFormat;
class QTextEdit;
class QToolBar;
class QToolButton;

namespace norvale::compose {
class SpellChecker;
}

namespace norvale::app {

class AttachmentsPanel;

class ComposeStep : public QWidget {
    Q_OBJECT
public:
    // `checker` must outlive the step.
    ComposeStep(compose::SpellChecker& checker, QWidget* parent = nullptr);

    QTextEdit* body() const { return m_body; }
    // The files sent with the release.
    AttachmentsPanel* attachments() const { return m_attachments; }
    QLineEdit* subject() const { return m_subject; }
    QLineEdit* headline() const { return m_headline; }
    QDateEdit* releaseDate() const { return m_releaseDate; }
    // "Embargo until": the box, the date and time as read in the zone, and
    // the zone (IANA ids, the user's own first).
    QCheckBox* embargoBox() const { return m_embargo; }
    QDateTimeEdit* embargoUntil() const { return m_embargoUntil; }
    QComboBox* embargoZone() const { return m_embargoZone; }
    // The embargo when the box is ticked.
    std::optional<compose::Embargo> embargo() const;
    // A wall-clock time (its date and time are taken, whatever its zone);
    // an unknown zone leaves the one chosen.
    void setEmbargo(bool on, const QDateTime& until, const QByteArray& zone);
    QToolBar* formatBar() const { return m_formatBar; }
    QMenu* colourMenu() const { return m_colourMenu; }
    // "Insert field": the merge fields by name, on the toolbar and in the
    // body's context menu.
    QMenu* fieldMenu() const { return m_fieldMenu; }

    // The body's stream mode: rich text with "HTML", plain text otherwise.
    compose::StreamMode streamMode() const;
    void setStreamMode(compose::StreamMode mode);
    compose::ReleaseDateChoice dateChoice() const;
    void setDateChoice(compose::ReleaseDateChoice choice);
    // The radio boxes set one after the other, as a project stores them:
    // the last one set wins, and clearing the selected one leaves none.
    void setFormatFlags(bool html, bool plainText);
    void setDateFlags(bool immediate, bool specificDate, bool noDate);
    bool htmlSelected() const;
    bool plainTextSelected() const;
    bool wrapText() const;
    // The body as its stream (RTF or plain text, Windows-1252).
    std::string bodyStream() const;
    // The step's part of the release: body, mode, headline, date, embargo.
    void fillReleaseInputs(compose::ReleaseInputs& inputs) const;

    // Brings the toolbar in line with the editor (also on every caret move).
    void selectionChange();

    // Makes the selection a link to `address` (a web address or an e-mail
    // address, as typed), or inserts the address as a link when nothing is
    // selected. An empty address changes nothing.
    void insertLink(const QString& address);
    // Asks for the address of a link ("Insert link", Ctrl+K).
    void askForLink();
    // Turns the paragraphs of the selection into a list of `style`, or back
    // into paragraphs when they already are one.
    void toggleList(int style);
    // Types the reference of `field` ("{FirstName}") at the caret, in place
    // of the selection, as one run in the format typed there.
    void insertMergeField(util::MergeField field);

    // Cut, Copy and Paste on the body, with spelling suggestions when
    // `spellingAt` (a position in the body) lies in a misspelt word.
    void showEditMenu(const QPoint& globalPos, std::optional<int> spellingAt);

signals:
    void printRequested();
    void spellCheckRequested();
    // The format switch or the wrap button changed: the preview follows.
    void streamModeChanged(compose::StreamMode mode);
    void wrapChanged(bool wrap);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chainTabOrder();
    QWidget* buildSwitches();
    void buildFormatBar();
    void buildColourMenu();
    void buildFieldMenu();
    void applyCharFormat(const QTextCharFormat& format);
    void markColourOfSelection();
    void openLinkAt(const QPoint& viewportPos);
    bool startListFromMarker();

    compose::SpellChecker& m_checker;
    QRadioButton* m_html = nullptr;
    QRadioButton* m_plain = nullptr;
    QRadioButton* m_immediate = nullptr;
    QRadioButton* m_specific = nullptr;
    QRadioButton* m_noDate = nullptr;
    QDateEdit* m_releaseDate = nullptr;
    QCheckBox* m_embargo = nullptr;
    QDateTimeEdit* m_embargoUntil = nullptr;
    QComboBox* m_embargoZone = nullptr;
    QLineEdit* m_subject = nullptr;
    QLineEdit* m_headline = nullptr;
    QToolBar* m_formatBar = nullptr;
    QFontComboBox* m_fontName = nullptr;
    QSpinBox* m_fontSize = nullptr;
    QAction* m_bold = nullptr;
    QAction* m_italic = nullptr;
    QAction* m_underline = nullptr;
    QAction* m_left = nullptr;
    QAction* m_center = nullptr;
    QAction* m_right = nullptr;
    QAction* m_wrap = nullptr;
    QAction* m_link = nullptr;
    QAction* m_bulletList = nullptr;
    QAction* m_numberedList = nullptr;
    QToolButton* m_colourButton = nullptr;
    QMenu* m_colourMenu = nullptr;
    QActionGroup* m_colourGroup = nullptr;
    QMenu* m_fieldMenu = nullptr;
    QTextEdit* m_body = nullptr;
    AttachmentsPanel* m_attachments = nullptr;
    bool m_updating = false;
};

}  // namespace norvale::app
