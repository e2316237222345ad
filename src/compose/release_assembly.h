// Release assembly: the text that step 4 previews and that is printed and
// e-mailed, built from the body and the inputs of steps 1 and 2. The body
// is copied through its stream (RTF, or plain text in plain-text mode), so
// a plain-text release carries no formatting; the other lines are added as
// plain, left-aligned paragraphs around it.
//
// Runs on the GUI thread (it fills a QTextDocument).
#pragma once

#include "compose/rtf_writer.h"
#include "shell/sender_contact.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <string>

class QTextDocument;

namespace norvale::compose {

// The point size of the body editor's default font.
inline constexpr int kBodyPointSize = 12;

enum class ReleaseDateChoice { Immediate, Specific, None };

// Held back from publication until a moment in a chosen time zone.
struct Embargo {
    QDateTime local;  // the date and time as read on a clock in `zone`
    QTimeZone zone;

    // The moment itself; invalid when either part is.
    QDateTime until() const;
    friend bool operator==(const Embargo&, const Embargo&) = default;
};

struct ReleaseInputs {
    std::string body;  // the editor's stream in `mode`
    StreamMode mode = StreamMode::RichText;
    QString headline;
    ReleaseDateChoice dateChoice = ReleaseDateChoice::Immediate;
    QDate releaseDate;  // counts only with ReleaseDateChoice::Specific
    shell::SenderContact contact;
    bool includeNotice = false;
    QString noticeText;  // lines ended or separated by CR LF, LF or CR
    std::optional<Embargo> embargo;  // a line above everything else
};

// "EMBARGOED UNTIL 09:00 EST, 14 January 2027": the time, the zone's
// abbreviation on that date, and the date in English.
QString embargoLine(const Embargo& embargo);
// The subject as mailed: "Embargoed: " in front while under an embargo.
QString mailSubject(const QString& subject, bool embargoed);
// The zones offered for an embargo: `own` first, then common zones of
// North America and Europe, then every other zone the system knows, each
// once.
QList<QByteArray> embargoZoneChoices(const QByteArray& own);

// "CONTACT INFO:", the filled-in fields and address lines, and a closing
// " " line, which is there even when nothing is filled in.
QStringList contactBlockLines(const shell::SenderContact& contact);

// Replaces `preview` with the assembled release: embargo line, date line,
// contact block (top or bottom), headline, body and removal notice. Dates are written in
// the default locale's short format.
void buildPreview(QTextDocument& preview, const ReleaseInputs& inputs);

// The text that is e-mailed: the preview as HTML (its rich text through the
// mail's RTF-to-HTML converter, mailHtmlSettings(): colours end where they
// ended, faces become web-safe family lists) or as plain text, Windows-1252
// with CR LF line ends. Throws the converter's errors.
std::string mailBody(const QTextDocument& preview, bool html);

}  // namespace norvale::compose
