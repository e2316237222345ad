/*
 * Walks misspelled words through the compose step's subject and headline line edits (when the body
 * sits in a ComposeStep) and then through the body, one word at a time. findFrom asks the checker
 * for the next misspelling from a field and position, selects it in its widget and fills in the
 * suggestions; m_field and m_start record where the current word lies. Change, Ignore and Add act
 * on that word and then call findFrom again past it. When no misspelling is left, the dialog
 * accepts itself. Calling start() begins the walk.
 */
#include "app/spell_check_dialog.h"

#include "app/compose_step.h"
#include "compose/spell_checker.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace norvale::app {

SpellCheckDialog::SpellCheckDialog(QTextEdit& body, compose::SpellChecker& checker,
                                   QWidget* parent)
    : QDialog(parent), m_body(body), m_checker(checker) {
    // Without a ComposeStep parent, the list stays empty and only the body is checked.
    if (auto* step = qobject_cast<ComposeStep*>(body.parentWidget()))
        m_lines = {step->subject(), step->headline()};
    setWindowTitle(tr("Spell Checking"));
    m_notFound = new QLabel(this);
    m_notFound->setObjectName("notInDictionary");
    m_changeTo = new QLineEdit(this);
    m_changeTo->setObjectName("changeTo");
    m_suggestions = new QListWidget(this);
    m_suggestions->setObjectName("suggestions");
    // Picking a suggestion copies it into the change box, which is the text Change writes.
    connect(m_suggestions, &QListWidget::currentTextChanged, m_changeTo, &QLineEdit::setText);
    // A double-click changes the word at once.
    connect(m_suggestions, &QListWidget::itemDoubleClicked, this, &SpellCheckDialog::change);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    QPushButton* changeButton = buttons->addButton(tr("&Change"), QDialogButtonBox::ActionRole);
    QPushButton* ignoreButton = buttons->addButton(tr("&Ignore"), QDialogButtonBox::ActionRole);
    QPushButton* addButton = buttons->addButton(tr("&Add to Dictionary"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    changeButton->setDefault(true);
    connect(changeButton, &QPushButton::clicked, this, &SpellCheckDialog::change);
    connect(ignoreButton, &QPushButton::clicked, this, &SpellCheckDialog::ignore);
    connect(addButton, &QPushButton::clicked, this, &SpellCheckDialog::add);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(tr("Not in dictionary:"), m_notFound);
    form->addRow(tr("Change to:"), m_changeTo);
    form->addRow(tr("Suggestions:"), m_suggestions);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addWidget(buttons);
}

// Returns false when no field holds a misspelling; findFrom has then already accepted the dialog.
bool SpellCheckDialog::start() {
    m_field = 0;
    findFrom(0);
    return !m_word.isEmpty();
}

void SpellCheckDialog::findFrom(int position) {
    std::optional<compose::WordSpan> next;
    // Field index m_lines.size() is the body, and every field after the first one searched starts
    // at position 0. With a subject and a headline, no hit in either line edit and a hit in the
    // body leave m_field at 2.
    for (; m_field <= m_lines.size(); ++m_field, position = 0) {
        next = m_field < m_lines.size()
                   ? m_checker.nextMisspelling(m_lines[m_field]->text(), position)
                   : m_checker.nextMisspelling(*m_body.document(), position);
        if (next) break;
    }
    if (!next) {
        m_word.clear();
        accept();
        return;
    }
    m_start = next->start;
    if (m_field < m_lines.size()) {
        QLineEdit* line = m_lines[m_field];
        line->setSelection(next->start, next->length);
        // The word is read back from the selection, so m_word holds exactly the text now at
        // m_start.
        m_word = line->selectedText();
    } else {
        QTextCursor cursor(m_body.document());
        cursor.setPosition(next->start);
        cursor.setPosition(next->start + next->length, QTextCursor::KeepAnchor);
        m_body.setTextCursor(cursor);
        m_word = cursor.selectedText();
    }
    m_notFound->setText(m_word);
    m_suggestions->clear();
    m_suggestions->addItems(m_checker.suggestions(m_word));
    // The first suggestion fills the change box through currentTextChanged; with no suggestions,
    // the box gets the word itself, so Change writes it back unaltered.
    if (m_suggestions->count() > 0) {
        m_suggestions->setCurrentRow(0);
    } else {
        m_changeTo->setText(m_word);
    }
}

// Reads the text now at the word's place, to tell whether the field has changed since the word was
// found. Body positions are clamped below characterCount(), whose last position is the closing
// paragraph separator, so a shortened body yields shorter text instead of an invalid cursor.
QString SpellCheckDialog::wordInField() const {
    const int length = static_cast<int>(m_word.size());
    if (m_field < m_lines.size()) return m_lines[m_field]->text().mid(m_start, length);
    QTextCursor cursor(m_body.document());
    cursor.setPosition(std::min(m_start, m_body.document()->characterCount() - 1));
    cursor.setPosition(std::min(m_start + length, m_body.document()->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

void SpellCheckDialog::change() {
    if (m_word.isEmpty()) return;
    // Only the word itself is replaced; when the text moved meanwhile, the
    // walk goes on from there instead of overwriting something else.
    if (wordInField() != m_word) {
        findFrom(m_start);
        return;
    }
    const QString replacement = m_changeTo->text();
    if (m_field < m_lines.size()) {
        QLineEdit* line = m_lines[m_field];
        line->setSelection(m_start, static_cast<int>(m_word.size()));
        // insert replaces the selected word in the line edit.
        line->insert(replacement);
    } else {
        QTextCursor cursor(m_body.document());
        cursor.setPosition(m_start);
        cursor.setPosition(m_start + static_cast<int>(m_word.size()), QTextCursor::KeepAnchor);
        cursor.insertText(replacement);  // keeps the format of the word
    }
    // The walk resumes just past the new text: a 5-letter word at 10 replaced by a 6-letter one
    // resumes at 16.
    findFrom(m_start + static_cast<int>(replacement.size()));
}

void SpellCheckDialog::ignore() {
    if (m_word.isEmpty()) return;
    // Tells the checker to pass over this word from now on, then resumes after it.
    m_checker.ignore(m_word);
    findFrom(m_start + static_cast<int>(m_word.size()));
}

void SpellCheckDialog::add() {
    if (m_word.isEmpty()) return;
    m_checker.addToDictionary(m_word);
    // Marks the whole body as changed, so all of it is laid out and redrawn, not only the block
    // holding the word.
    m_body.document()->markContentsDirty(0, m_body.document()->characterCount());
    findFrom(m_start + static_cast<int>(m_word.size()));
}

}  // namespace norvale::app
