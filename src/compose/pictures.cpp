/*
 * Removes embedded objects from a range in two passes. The first pass walks the blocks and
 * fragments that overlap [from, to) and collects the position of each object replacement
 * character. The second pass deletes those characters one at a time, starting from the last one.
 */
#include "compose/pictures.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <utility>
#include <vector>

namespace norvale::compose {

int removePictures(QTextDocument& document, int from, int to) {
    // Each object is one U+FFFC character carrying the object's format.
    std::vector<int> positions;
    // The walk starts at the block holding `from` and ends at the first block that starts at or
    // after `to`.
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString text = fragment.text();
            for (int k = 0; k < text.size(); ++k) {
                const int position = fragment.position() + k;
                // Blocks at the edges reach outside the range, so each character's own position is
                // checked as well.
                if (position >= from && position < to && text[k] == QChar::ObjectReplacementCharacter)
                    positions.push_back(position);
            }
        }
    }
    QTextCursor cursor(&document);
    // One edit block, so all the removals undo as a single step.
    cursor.beginEditBlock();
    // Deleting from the last position keeps the earlier positions valid; each removal shifts only
    // the text after it.
    for (auto at = positions.rbegin(); at != positions.rend(); ++at) {
        cursor.setPosition(*at);
        cursor.setPosition(*at + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    return static_cast<int>(positions.size());
}

}  // namespace norvale::compose
