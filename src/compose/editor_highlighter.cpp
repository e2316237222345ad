/*
 * Marks one paragraph at a time: QSyntaxHighlighter calls highlightBlock for each block that
 * changes. Links that findLinks detects get the link colour and an underline. Then, when a spell
 * checker is available, each word span from spellCheckedWords that the checker rejects gets the
 * wavy red underline.
 */
#include "compose/editor_highlighter.h"

#include "compose/spell_checker.h"
#include "compose/text_links.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QTextCharFormat>

namespace norvale::compose {

EditorHighlighter::EditorHighlighter(QTextDocument* document, const SpellChecker& checker)
    : QSyntaxHighlighter(document), m_checker(checker) {}

void EditorHighlighter::highlightBlock(const QString& text) {
    const QList<TextLink> links = findLinks(text);
    QTextCharFormat link;
    link.setForeground(QGuiApplication::palette().color(QPalette::Link));
    link.setFontUnderline(true);
    for (const TextLink& l : links)
        setFormat(l.start, l.length, link);

    // Without a usable checker only the links are marked.
    if (!m_checker.isAvailable()) return;
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(QColor(Qt::red));
    for (const WordSpan& word : spellCheckedWords(text)) {
        // Each span is checked by its own text, cut from the paragraph.
        if (!m_checker.isCorrect(text.mid(word.start, word.length)))
            setFormat(word.start, word.length, misspelt);
    }
}

}  // namespace norvale::compose
