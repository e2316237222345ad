/*
 * Finds web, mailto and e-mail links in plain text with one shared regular expression, and turns a
 * link's text into a URL to open.
 */
#include "compose/text_links.h"

#include <QRegularExpression>

namespace norvale::compose {

QList<TextLink> findLinks(const QString& text) {
    static const QRegularExpression kLink(
        QStringLiteral(R"((?:\b(?:https?|ftp|file)://|\bmailto:|\bwww\.)[^\s<>"]+)"
                       R"(|\b[\w.+-]+@[\w-]+(?:\.[\w-]+)+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QList<TextLink> links;
    for (auto it = kLink.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        int length = static_cast<int>(match.capturedLength());
        while (length > 0 && QStringLiteral(".,;:!?)]}'").contains(text[match.capturedStart() + length - 1]))
            --length;
        if (length > 0) links.push_back({static_cast<int>(match.capturedStart()), length});
    }
    return links;
}

QUrl linkTarget(const QString& linkText) {
    // A text with no colon but an at sign is taken as a bare e-mail address; anything else goes to
    // QUrl::fromUserInput.
    if (!linkText.contains(u':') && linkText.contains(u'@'))
        return QUrl(QStringLiteral("mailto:") + linkText);
    return QUrl::fromUserInput(linkText);
}

}  // namespace norvale::compose
