// Marks the release body as it is typed: detected links in link colour,
// underlined, and misspelt words with a wavy red line. The marks are layout
// decorations only: they never reach the document's formats, its RTF or
// its HTML.
#pragma once

#include <QSyntaxHighlighter>

namespace norvale::compose {

class SpellChecker;

class EditorHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // `checker` must outlive the highlighter.
    EditorHighlighter(QTextDocument* document, const SpellChecker& checker);

protected:
    void highlightBlock(const QString& text) override;

private:
    const SpellChecker& m_checker;
};

}  // namespace norvale::compose
