// Walks the misspelt words of the subject, the headline and the body, in
// that order: each is selected in its field and offered with suggestions;
// Change replaces it (and nothing else), Ignore skips it for this run, Add
// puts it in the personal word list. Web and e-mail addresses and words
// with digits are not checked.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;

namespace norvale::compose {
class SpellChecker;
}

namespace norvale::app {

class SpellCheckDialog : public QDialog {
    Q_OBJECT
public:
    // The subject and the headline are those of the compose step that holds
    // `body`, when it sits in one.
    SpellCheckDialog(QTextEdit& body, compose::SpellChecker& checker, QWidget* parent = nullptr);

    // Shows the first misspelling; false when there is none.
    bool start();
    QString currentWord() const { return m_word; }
    QListWidget* suggestions() const { return m_suggestions; }

    void change();
    void ignore();
    void add();

private:
    // Moves on to the next misspelling from `position` of the current field,
    // then through the fields after it, or ends the dialog.
    void findFrom(int position);
    // The misspelt word as it stands in its field now.
    QString wordInField() const;

    QList<QLineEdit*> m_lines;  // checked before the body
    qsizetype m_field = 0;      // index into m_lines; m_lines.size(): the body
    QTextEdit& m_body;
    compose::SpellChecker& m_checker;
    QLabel* m_notFound = nullptr;
    QLineEdit* m_changeTo = nullptr;
    QListWidget* m_suggestions = nullptr;
    QString m_word;
    int m_start = 0;
};

}  // namespace norvale::app
