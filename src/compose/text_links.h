// Links in typed text, found as a rich-edit control detects them: web
// addresses with a scheme or starting with "www.", "mailto:" links and bare
// e-mail addresses. Trailing punctuation is not part of a link.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace norvale::compose {

struct TextLink {
    int start = 0;
    int length = 0;
    friend bool operator==(const TextLink&, const TextLink&) = default;
};

QList<TextLink> findLinks(const QString& text);

// What the desktop should open for a link's text: "www.x" as a web page,
// a bare address as a new mail.
QUrl linkTarget(const QString& linkText);

}  // namespace norvale::compose
