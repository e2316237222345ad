#include "compose/release_assembly.h"

#include "compose/rtf_converter.h"
#include "compose/rtf_reader.h"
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

}  // namespace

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

    if (filledIn(in.headline)) insertLinesAtTop(preview, {in.headline, blank});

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
    return converter.convertRtf(writeRtf(preview));
}

}  // namespace norvale::compose
