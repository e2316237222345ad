// Underlines the misspelt words of a document as it is typed. The marks are
// layout decorations only: they never reach the document's formats, its
// RTF or its HTML.
#pragma once

#include <QSyntaxHighlighter>

namespace norvale::compose {

class SpellChecker;

class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // `checker` must outlive the highlighter.
    SpellHighlighter(QTextDocument* document, const SpellChecker& checker);

protected:
    void highlightBlock(const QString& text) override;

private:
    const SpellChecker& m_checker;
};

}  // namespace norvale::compose
