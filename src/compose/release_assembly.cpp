#include "compose/release_assembly.h"

#include "compose/rtf_converter.h"
#include "compose/rtf_reader.h"
#include "compose/text_links.h"
#include "util/text.h"
#include "util/windows1252.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <memory>

namespace norvale::compose {
namespace {

constexpr char kBlankLine[] = " ";

bool filledIn(const QString& text) {
    return !text.trimmed().isEmpty();
}

// A new first paragraph holding `line`; the old first paragraph keeps its
// own format (alignment, list) below it.
void insertLineAtTop(QTextDocument& document, const QString& line) {
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::Start);
    cursor.insertBlock(cursor.blockFormat(), cursor.blockCharFormat());
    cursor.movePosition(QTextCursor::Start);
    if (QTextList* list = cursor.block().textList()) list->remove(cursor.block());
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
}

void appendLine(QTextDocument& document, const QString& line) {
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
}

void insertLinesAtTop(QTextDocument& document, const QStringList& lines) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        insertLineAtTop(document, lines[i]);
}

struct LinkSpan {
    int start = 0;  // in the document
    int end = 0;
    QString href;
};

// The links of a block: those made with "Insert link" (anchors) and
// addresses typed as text, which the editor shows as links too.
QList<LinkSpan> linksOf(const QTextBlock& block) {
    QList<LinkSpan> links;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (!format.isAnchor() || format.anchorHref().isEmpty()) continue;
        const int start = fragment.position();
        const int end = start + fragment.length();
        if (!links.isEmpty() && links.back().end == start && links.back().href == format.anchorHref())
            links.back().end = end;
        else
            links.push_back({start, end, format.anchorHref()});
    }
    const QString text = block.text();
    for (const TextLink& typed : findLinks(text)) {
        const int start = block.position() + typed.start;
        const int end = start + typed.length;
        const bool inAnchor = std::any_of(links.begin(), links.end(), [&](const LinkSpan& l) {
            return start < l.end && l.start < end;
        });
        // The target of a tag typed as text (<a href="...">) is no link of its own.
        const QStringView before = QStringView(text).left(typed.start);
        const bool inTypedTag = before.endsWith(u'=') || before.endsWith(QStringLiteral("=\"")) ||
                                before.endsWith(QStringLiteral("='"));
        if (!inAnchor && !inTypedTag)
            links.push_back(
                {start, end,
                 linkTarget(text.mid(typed.start, typed.length)).toString(QUrl::FullyEncoded)});
    }
    std::sort(links.begin(), links.end(),
              [](const LinkSpan& a, const LinkSpan& b) { return a.start < b.start; });
    return links;
}

// Writes every link as the anchor tags the converter turns typed tags into,
// so that the mail carries <a href> around the link's text.
void typeLinksAsTags(QTextDocument& document) {
    QList<LinkSpan> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        links += linksOf(block);
    QTextCursor cursor(&document);
    for (auto link = links.crbegin(); link != links.crend(); ++link) {
        // The anchor itself would be written as an RTF field.
        cursor.setPosition(link->start);
        cursor.setPosition(link->end, QTextCursor::KeepAnchor);
        QTextCharFormat plain;
        plain.setAnchor(false);
        plain.setAnchorHref(QString());
        cursor.mergeCharFormat(plain);

        QString href = link->href;
        href.replace(u'"', QStringLiteral("%22"));
        cursor.setPosition(link->end);
        cursor.insertText(QStringLiteral("</a>"));
        cursor.setPosition(link->start + 1);
        const QTextCharFormat first = cursor.charFormat();
        cursor.setPosition(link->start);
        cursor.insertText(QStringLiteral("<a href=\"%1\">").arg(href), first);
    }
}

}  // namespace

QDateTime Embargo::until() const {
    if (!local.isValid() || !zone.isValid()) return {};
    return QDateTime(local.date(), local.time(), zone);
}

QString embargoLine(const Embargo& embargo) {
    const QDateTime at = embargo.until();
    if (!at.isValid()) return QStringLiteral("EMBARGOED");
    // Editors read the line in English whatever the sender's locale.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("EMBARGOED UNTIL %1 %2, %3")
        .arg(at.time().toString(QStringLiteral("HH:mm")), embargo.zone.abbreviation(at),
             english.toString(at.date(), QStringLiteral("d MMMM yyyy")));
}

QString mailSubject(const QString& subject, bool embargoed) {
    return embargoed ? QStringLiteral("Embargoed: ") + subject : subject;
}

QList<QByteArray> embargoZoneChoices(const QByteArray& own) {
    static const char* const kCommon[] = {
        "America/New_York", "America/Chicago",  "America/Denver",   "America/Phoenix",
        "America/Los_Angeles", "America/Anchorage", "Pacific/Honolulu", "America/Toronto",
        "America/Winnipeg", "America/Edmonton", "America/Vancouver", "America/Halifax",
        "America/St_Johns", "America/Regina",   "UTC",              "Europe/London",
        "Europe/Dublin",    "Europe/Paris",     "Europe/Berlin",    "Europe/Madrid",
        "Europe/Rome",      "Europe/Amsterdam", "Europe/Stockholm", "Europe/Athens",
        "Europe/Helsinki",  "Europe/Moscow",
    };
    QList<QByteArray> zones;
    const auto add = [&zones](const QByteArray& id) {
        if (!id.isEmpty() && !zones.contains(id) && QTimeZone::isTimeZoneIdAvailable(id))
            zones.push_back(id);
    };
    // The system's own id may be one the zone list leaves out ("Etc/UTC").
    if (!own.isEmpty() && QTimeZone(own).isValid()) zones.push_back(own);
    for (const char* id : kCommon) add(id);
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) add(id);
    return zones;
}

QStringList contactBlockLines(const shell::SenderContact& c) {
    QStringList lines;
    // The address alone does not earn the heading.
    if (filledIn(c.company) || filledIn(c.contact) || filledIn(c.country) || filledIn(c.phone) ||
        filledIn(c.fax) || filledIn(c.email) || filledIn(c.webSite))
        lines << QStringLiteral("CONTACT INFO:");
    if (filledIn(c.company)) lines << c.company;
    if (filledIn(c.contact)) lines << c.contact;
    // The address block is assembled on UTF-8 bytes; it only trims blanks
    // and joins, so no character is lost.
    const std::string address =
        util::formatAddress(c.address1.toStdString(), c.address2.toStdString(),
                            c.city.toStdString(), c.state.toStdString(), c.zip.toStdString());
    if (!address.empty())
        lines << QString::fromStdString(address).split(QStringLiteral("\r\n"));
    if (filledIn(c.country)) lines << c.country;
    if (filledIn(c.phone)) lines << QStringLiteral("Phone: ") + c.phone;
    if (filledIn(c.fax)) lines << QStringLiteral("Fax: ") + c.fax;
    if (filledIn(c.email)) lines << c.email;
    if (filledIn(c.webSite)) lines << c.webSite;
    lines << QString::fromLatin1(kBlankLine);
    return lines;
}

void buildPreview(QTextDocument& preview, const ReleaseInputs& in) {
    const QString blank = QString::fromLatin1(kBlankLine);
    readStream(preview, in.body, in.mode);

    if (filledIn(in.headline)) {
        insertLinesAtTop(preview, {in.headline, blank});
        // A heading, so that the mail shows it as one.
        QTextCursor headline(&preview);
        QTextBlockFormat heading;
        heading.setHeadingLevel(1);
        headline.mergeBlockFormat(heading);
    }

    const QStringList contact = contactBlockLines(in.contact);
    if (in.contact.placement == shell::ContactPlacement::Top) insertLinesAtTop(preview, contact);
    if (in.contact.placement == shell::ContactPlacement::Bottom) {
        appendLine(preview, blank);
        for (const QString& line : contact)
            appendLine(preview, line);
    }

    switch (in.dateChoice) {
    case ReleaseDateChoice::Immediate:
        insertLinesAtTop(preview, {QStringLiteral("FOR IMMEDIATE RELEASE"), blank});
        break;
    case ReleaseDateChoice::Specific:
        insertLinesAtTop(preview, {QStringLiteral("RELEASE DATE: ") +
                                       QLocale().toString(in.releaseDate, QLocale::ShortFormat),
                                   blank});
        break;
    case ReleaseDateChoice::None:
        break;
    }
    if (in.embargo) insertLinesAtTop(preview, {embargoLine(*in.embargo), blank});

    if (in.includeNotice) {
        appendLine(preview, blank);
        static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
        QStringList lines = in.noticeText.split(kLineBreak);
        // A break after the last line ends it; it starts no empty line.
        if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
        for (const QString& line : lines)
            appendLine(preview, line);
    }
}

std::string mailBody(const QTextDocument& preview, bool html) {
    if (!html) return writePlainText(preview);
    RtfConverter converter(mailHtmlSettings());
    // The editor's font table names faces without their kind; an installed
    // fixed-pitch face is monospace whatever its name, the rest goes by name.
    converter.events().fontKind = [](std::string_view face) {
        // The font database needs a GUI application; without one the name decides.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
            return FontKind::Unknown;
        const QString family = QString::fromStdString(util::windows1252ToUtf8(face));
        return QFontDatabase::isFixedPitch(family) ? FontKind::Monospace : FontKind::Unknown;
    };
    const std::unique_ptr<QTextDocument> copy(preview.clone());
    typeLinksAsTags(*copy);
    return converter.convertRtf(writeRtf(*copy));
}

}  // namespace norvale::compose
