/*
 * Underlines in red, with the spell-check style, every word of a block that findWords() yields and
 * the checker rejects, using QSyntaxHighlighter's per-block formats.
 */
#include "compose/spell_highlighter.h"

#include "compose/spell_checker.h"

#include <QColor>
#include <QTextCharFormat>

namespace norvale::compose {

SpellHighlighter::SpellHighlighter(QTextDocument* document, const SpellChecker& checker)
    : QSyntaxHighlighter(document), m_checker(checker) {}

void SpellHighlighter::highlightBlock(const QString& text) {
    // With no dictionary, nothing is marked.
    if (!m_checker.isAvailable()) return;
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(QColor(Qt::red));
    for (const WordSpan& word : findWords(text))
        if (!m_checker.isCorrect(text.mid(word.start, word.length)))
            setFormat(word.start, word.length, misspelt);
}

}  // namespace norvale::compose
