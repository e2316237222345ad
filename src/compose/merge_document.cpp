#include "compose/merge_document.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string>
#include <vector>

namespace norvale::compose {
namespace {

struct Replacement {
    int start = 0;  // in the document
    int end = 0;
    QString text;
};

// The references of one paragraph. They are found in its UTF-8 text, as
// the mail's text is read; `unitAt` maps a byte offset back to the UTF-16
// position (references begin and end on ASCII, so the offset is exact).
void findInBlock(const QTextBlock& block, const util::MergeValues& values,
                 std::vector<Replacement>& out) {
    QString text = block.text();
    // A soft line break ends a line in the mail too.
    text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains('{')) return;
    std::vector<int> unitAt(static_cast<std::size_t>(utf8.size()) + 1, 0);
    std::size_t byte = 0;
    for (qsizetype unit = 0; unit < text.size(); ++unit) {
        const char16_t c = text[unit].unicode();
        unitAt[byte] = static_cast<int>(unit);
        if (QChar::isHighSurrogate(c) && unit + 1 < text.size() &&
            QChar::isLowSurrogate(text[unit + 1].unicode())) {
            byte += 4;
            ++unit;
        } else {
            byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    unitAt[byte] = static_cast<int>(text.size());
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (const util::MergeReference& reference : util::findMergeReferences(view)) {
        const std::string_view value = util::mergeReplacement(reference, values);
        out.push_back({block.position() + unitAt[reference.start],
                       block.position() + unitAt[reference.start + reference.length],
                       QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))});
    }
}

}  // namespace

int fillMergeFields(QTextDocument& document, const util::MergeValues& values) {
    std::vector<Replacement> replacements;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        findInBlock(block, values, replacements);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // From the end, so that the positions found stay right.
    for (auto r = replacements.rbegin(); r != replacements.rend(); ++r) {
        cursor.setPosition(r->start + 1);
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(r->start);
        cursor.setPosition(r->end, QTextCursor::KeepAnchor);
        cursor.insertText(r->text, format);
    }
    cursor.endEditBlock();
    return static_cast<int>(replacements.size());
}

}  // namespace norvale::compose
