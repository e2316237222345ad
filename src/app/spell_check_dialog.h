// Walks the misspelt words of the body from its start: each is selected in
// the editor and offered with suggestions; Change replaces it, Ignore skips
// it for this run, Add puts it in the personal word list.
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
    SpellCheckDialog(QTextEdit& body, compose::SpellChecker& checker, QWidget* parent = nullptr);

    // Shows the first misspelling; false when there is none.
    bool start();
    QString currentWord() const { return m_word; }
    QListWidget* suggestions() const { return m_suggestions; }

    void change();
    void ignore();
    void add();

private:
    // Moves on to the next misspelling from `position`, or ends the dialog.
    void findFrom(int position);

    QTextEdit& m_body;
    compose::SpellChecker& m_checker;
    QLabel* m_notFound = nullptr;
    QLineEdit* m_changeTo = nullptr;
    QListWidget* m_suggestions = nullptr;
    QString m_word;
    int m_start = 0;
};

}  // namespace norvale::app
