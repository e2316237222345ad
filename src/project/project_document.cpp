/*
 * Maps a ProjectDocument, its check marks and its mailings to named entries of a StreamContainer
 * and back. writeProject clears the container and writes every entry, handing the mailing entries
 * to writeProjectMailing. readProject and readProjectMailing read the entries back and accept a
 * file that lacks the newer entries. Contact fields are converted between QString and Windows-1252
 * on the way. savePendingRecipients and saveProjectMailing load an existing file, replace only
 * their own entries, and save it again, so every other entry survives. A recipient list is stored
 * as two parallel line lists, addresses and tree positions, which must be read together.
 */
#include "project/project_document.h"

#include "container/memory_stream.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "util/text.h"
#include "util/windows1252.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

namespace norvale::project {
namespace {

// 30 December 1899, day 0 of the stored dates.
const QDate kDayZero(1899, 12, 30);

// Each recipient list uses a pair of entries: the addresses, and the tree positions under the
// "...Obj" name.
constexpr std::string_view kPendingEntry = "DoubleSend";
constexpr std::string_view kPendingTagEntry = "DoubleSendObj";
constexpr std::string_view kUnconfirmedEntry = "Unconfirmed";
constexpr std::string_view kUnconfirmedTagEntry = "UnconfirmedObj";
constexpr std::string_view kHistoryEntry = "SendingHistory";
constexpr std::string_view kEmbargoEntry = "Embargo";
constexpr std::string_view kEmbargoUntilEntry = "EmbargoUntil";
constexpr std::string_view kEmbargoZoneEntry = "EmbargoZone";
constexpr std::string_view kSendLaterEntry = "SendLaterAt";
constexpr std::string_view kLocalMorningEntry = "SendLaterLocalMorning";
// A wall-clock time: the zone is an entry of its own.
const QString kEmbargoTime = QStringLiteral("yyyy-MM-dd'T'HH:mm");

// Loads the project file, lets `write` change entries and saves it; the
// container's save replaces the file only once the new one is written.
void rewriteEntries(const std::filesystem::path& projectFile,
                    const std::function<void(container::StreamContainer&)>& write) {
    // Uses the same compression, encryption and key as storedCheckMarks, so both read the file in
    // the same format.
    container::StreamContainer c;
    c.setCompressed(true);
    c.setEncrypted(true);
    c.setKey(std::string(container::kDataKey));
    c.loadFromFile(projectFile);
    // `write` touches only its own entries; every other entry loaded here is saved back unchanged.
    write(c);
    c.saveToFile(projectFile);
}

std::string to1252(const QString& text) {
    return util::utf8ToWindows1252(text.toStdString());
}

QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

using shell::ContactPlacement;

struct PlacementEntry {
    const char* name;
    ContactPlacement placement;
};

// One table serves both writeProject and readProject. Its order matters when reading, because the
// last entry set to true wins.
constexpr PlacementEntry kPlacements[] = {
    {shell::kContactTop, ContactPlacement::Top},
    {shell::kContactBottom, ContactPlacement::Bottom},
    {shell::kContactDontInsert, ContactPlacement::DontInsert},
};

std::string joined(const std::vector<std::string>& lines) {
    return util::joinLines(lines);
}

// The time of a history line; local time, so the user reads it as shown.
const QString kHistoryTime = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

// Line i of the address entry and line i of the tag entry describe the same recipient. Addresses a
// and b at positions 3 and 7 give the lines a, b and 3, 7.
void writeRecipients(container::StreamContainer& c, std::string_view addressEntry,
                     std::string_view tagEntry, const util::RecipientList& recipients) {
    std::vector<std::string> addresses;
    std::vector<std::string> positions;
    for (const util::RecipientEntry& entry : recipients) {
        addresses.push_back(entry.address);
        positions.push_back(std::to_string(entry.treePosition));
    }
    c.writeString(addressEntry, joined(addresses));
    c.writeString(tagEntry, joined(positions));
}

bool readRecipients(const container::StreamContainer& c, std::string_view addressEntry,
                    std::string_view tagEntry, util::RecipientList& recipients) {
    // If either entry is missing, the result is false and nothing is appended.
    if (!c.contains(addressEntry) || !c.contains(tagEntry)) return false;
    const std::vector<std::string> positions = util::splitLines(c.readString(tagEntry));
    container::MemoryStream stream;
    c.copyStreamTo(addressEntry, stream);
    const std::vector<std::string> addresses = util::splitLines(stream.bytes());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // More addresses than positions stops the read with false, after the earlier recipients
        // are already appended. Surplus positions are ignored.
        if (i >= positions.size()) return false;
        const std::string& text = positions[i];
        int position = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
        // The whole line must be a number: "12x" and an empty line are rejected. from_chars does
        // accept a leading minus sign.
        if (error != std::errc() || end != text.data() + text.size()) return false;
        recipients.push_back({addresses[i], position});
    }
    return true;
}

// Writes the finish time as local time, then the four counts, each after a tab. Sent 40, failed 2,
// deferred 0 and unconfirmed 1 append "\t40\t2\t0\t1".
std::string historyLine(const MailingRecord& record) {
    std::string line = record.finished.toLocalTime().toString(kHistoryTime).toStdString();
    for (const int count : {record.sent, record.failed, record.deferred, record.unconfirmed})
        line += '\t' + std::to_string(count);
    return line;
}

// A count is a non-negative decimal number and nothing else.
bool parseCount(std::string_view text, int& count) {
    // from_chars skips no whitespace and takes no plus sign, so " 5" and "+5" fail; a negative
    // number fails the final check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc() && end == text.data() + text.size() && count >= 0;
}

// Splits on every tab and requires exactly five fields. A trailing tab yields an empty last field,
// which parseCount then rejects.
std::optional<MailingRecord> parseHistoryLine(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        // When no tab is left, tab is npos, so the length is huge and substr takes the rest of the
        // line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 5) return std::nullopt;
    MailingRecord record;
    // Read without a zone, the text is taken as local time, which matches what historyLine writes.
    record.finished = QDateTime::fromString(
        QString::fromLatin1(fields[0].data(), static_cast<qsizetype>(fields[0].size())),
        kHistoryTime);
    if (!record.finished.isValid() || !parseCount(fields[1], record.sent) ||
        !parseCount(fields[2], record.failed) || !parseCount(fields[3], record.deferred) ||
        !parseCount(fields[4], record.unconfirmed))
        return std::nullopt;
    return record;
}

}  // namespace

QString startupProject(const QString& commandLine, const QString& lastUsed) {
    // A non-empty command line wins even when its file is missing. One made only of whitespace
    // gives no project and does not fall back to lastUsed.
    if (!commandLine.isEmpty()) return commandLine.trimmed().isEmpty() ? QString() : commandLine;
    return QFileInfo::exists(lastUsed) ? lastUsed : QString();
}

double toDayCount(const QDate& date) {
    // Counts whole days from kDayZero, so 1 January 1900 gives 2.
    return static_cast<double>(kDayZero.daysTo(date));
}

QDate fromDayCount(double days) {
    // NaN, infinity and counts beyond three million days give an invalid date. This keeps the cast
    // to qint64 within range.
    if (!std::isfinite(days) || std::abs(days) > 3.0e6) return {};
    // floor drops the time of day, rounding toward earlier days: 2.75 gives 1 January 1900, and
    // -0.5 gives 29 December 1899.
    return kDayZero.addDays(static_cast<qint64>(std::floor(days)));
}

CheckMarks storedCheckMarks(const std::filesystem::path& projectFile) {
    CheckMarks marks;
    try {
        container::StreamContainer stored;
        stored.setCompressed(true);
        stored.setEncrypted(true);
        stored.setKey(std::string(container::kDataKey));
        stored.loadFromFile(projectFile);
        // Marks are read straight into `marks`. If any read throws, the catch returns an empty set
        // rather than a partial one.
        marks.myContacts = util::splitLines(stored.readString("MyContacts"));
        marks.canadaContacts = util::splitLines(stored.readString("CanadaContacts"));
        marks.usaContacts = util::splitLines(stored.readString("USAContacts"));
    } catch (const std::exception&) {
        // No file yet, or one that cannot be read: nothing to keep.
        return {};
    }
    return marks;
}

void setOpenTableMarks(CheckMarks& marks, std::string_view tableEntry,
                       std::vector<std::string> lines) {
    // ASCII-only upper-casing makes the comparison ignore case: "usa media" matches. Any other
    // name, including an empty one, goes to the Canadian list.
    std::string upper(tableEntry);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "MY CONTACTS") {
        marks.myContacts = std::move(lines);
    } else if (upper == "USA MEDIA") {
        marks.usaContacts = std::move(lines);
    } else {
        marks.canadaContacts = std::move(lines);
    }
}

namespace {

constexpr std::string_view kAttachmentsEntry = "Attachments";
constexpr std::string_view kAttachReleasePdfEntry = "AttachReleasePdf";

std::string attachmentEntry(std::size_t index) {
    // Entry names are one-based: index 0 gives "Attachment1".
    return "Attachment" + std::to_string(index + 1);
}

// Every attachment gets its own stream, written even when its bytes are null, so reading finds the
// entry and keeps the file with no bytes. The list entry is written only when there are
// attachments, and the PDF flag only when it is true; both read back as absent.
void writeAttachments(container::StreamContainer& c, const ProjectDocument& d) {
    std::string list;
    for (std::size_t i = 0; i < d.attachments.size(); ++i) {
        const AttachedFile& file = d.attachments[i];
        // A tab or line break in a name would end its line early.
        QString name = file.fileName;
        name.replace(QRegularExpression(QStringLiteral("[\\t\\r\\n]")), QStringLiteral(" "));
        // The type comes first, so the first tab on reading separates it from the name. Names are
        // written as UTF-8.
        list += file.mimeType.toStdString() + '\t' + name.toStdString() + "\r\n";
        c.addEmptyStream(attachmentEntry(i));
        if (file.bytes) c.streamByName(attachmentEntry(i)).write(*file.bytes);
    }
    if (!d.attachments.empty()) {
        c.addEmptyStream(kAttachmentsEntry);
        c.streamByName(kAttachmentsEntry).write(list);
    }
    if (d.attachReleasePdf) c.writeBoolean(kAttachReleasePdfEntry, true);
}

void readAttachments(const container::StreamContainer& c, ProjectDocument& d) {
    d.attachments.clear();
    d.attachReleasePdf = c.readBoolean(kAttachReleasePdfEntry);
    if (!c.contains(kAttachmentsEntry)) return;
    container::MemoryStream list;
    c.copyStreamTo(kAttachmentsEntry, list);
    std::size_t index = 0;
    // index advances for every line, including skipped ones, so line n stays paired with entry
    // "Attachment" n+1.
    for (const std::string& line : util::splitLines(list.bytes())) {
        const std::size_t tab = line.find('\t');
        const std::string entry = attachmentEntry(index++);
        // A file whose bytes are missing is left out rather than sent empty.
        if (tab == std::string::npos || !c.contains(entry)) continue;
        container::MemoryStream bytes;
        c.copyStreamTo(entry, bytes);
        d.attachments.push_back({QString::fromStdString(line.substr(tab + 1)),
                                 QByteArray::fromStdString(line.substr(0, tab)),
                                 std::make_shared<const std::string>(bytes.bytes())});
    }
}

}  // namespace

void writeProject(container::StreamContainer& c, const ProjectDocument& d, const CheckMarks& marks,
                  const ProjectMailing& mailing) {
    // Clearing first keeps entries of an earlier save, such as attachments beyond the current
    // count, from surviving.
    c.clear();
    for (const PlacementEntry& p : kPlacements)
        c.writeBoolean(p.name, d.contact.placement == p.placement);
    for (const shell::ContactField& field : shell::contactFields())
        c.writeString(field.name, to1252(d.contact.*field.member));
    c.writeBoolean("HTMLFormat", d.htmlFormat);
    c.writeBoolean("TextFormat", d.textFormat);
    c.writeBoolean("ReleaseImmediate", d.releaseImmediate);
    c.writeBoolean("SpecificDate", d.specificDate);
    c.writeBoolean("NoReleaseDate", d.noReleaseDate);
    // Stored as a floating day count from kDayZero, with no time of day.
    c.writeFloat("ReleaseDate", toDayCount(d.releaseDate));
    c.writeString("Subject", d.subject);
    c.writeString("Headline", d.headline);
    c.addEmptyStream("MyMessage");
    c.streamByName("MyMessage").write(d.body);
    c.writeString("DataFile", d.dataFile);
    c.writeBoolean(kEmbargoEntry, d.embargo);
    // Written as held, with no zone. An invalid time writes empty text, which readProject ignores,
    // leaving its document's time unchanged.
    c.writeString(kEmbargoUntilEntry, d.embargoUntil.toString(kEmbargoTime).toStdString());
    c.writeString(kEmbargoZoneEntry, d.embargoZone.toStdString());
    c.writeString(kSendLaterEntry,
                  d.sendLaterAt.isValid()
                      ? d.sendLaterAt.toOffsetFromUtc(d.sendLaterAt.offsetFromUtc())
                            .toString(Qt::ISODate)
                            .toStdString()
                      : std::string());
    c.writeBoolean(kLocalMorningEntry, d.sendLaterLocalMorning);
    writeAttachments(c, d);

    writeProjectMailing(c, mailing);

    // The check marks are written last, from `marks` rather than from the document.
    c.writeString("MyContacts", joined(marks.myContacts));
    c.writeString("USAContacts", joined(marks.usaContacts));
    c.writeString("CanadaContacts", joined(marks.canadaContacts));
}

void writePendingRecipients(container::StreamContainer& c, const util::RecipientList& pending) {
    writeRecipients(c, kPendingEntry, kPendingTagEntry, pending);
}

void writeProjectMailing(container::StreamContainer& c, const ProjectMailing& mailing) {
    writePendingRecipients(c, mailing.pending);
    writeRecipients(c, kUnconfirmedEntry, kUnconfirmedTagEntry, mailing.unconfirmed);
    std::vector<std::string> lines;
    for (const MailingRecord& record : mailing.history)
        lines.push_back(historyLine(record));
    // History lines are written in the order given; readProjectMailing keeps that order.
    c.writeString(kHistoryEntry, joined(lines));
}

void savePendingRecipients(const std::filesystem::path& projectFile,
                           const util::RecipientList& pending) {
    rewriteEntries(projectFile,
                   [&](container::StreamContainer& c) { writePendingRecipients(c, pending); });
}

void saveProjectMailing(const std::filesystem::path& projectFile, const ProjectMailing& mailing) {
    rewriteEntries(projectFile,
                   [&](container::StreamContainer& c) { writeProjectMailing(c, mailing); });
}

void readProject(const container::StreamContainer& c, ProjectDocument& d) {
    // Radio boxes set one after the other: the last one set wins, and
    // clearing the selected one leaves none.
    d.contact.placement = ContactPlacement::None;
    for (const PlacementEntry& p : kPlacements)
        if (c.readBoolean(p.name)) d.contact.placement = p.placement;
    for (const shell::ContactField& field : shell::contactFields())
        d.contact.*field.member = fromWindows1252(c.readString(field.name));
    d.htmlFormat = c.readBoolean("HTMLFormat");
    d.textFormat = c.readBoolean("TextFormat");
    d.releaseImmediate = c.readBoolean("ReleaseImmediate");
    d.specificDate = c.readBoolean("SpecificDate");
    d.noReleaseDate = c.readBoolean("NoReleaseDate");
    d.subject = c.readString("Subject");
    d.releaseDate = fromDayCount(c.readFloat("ReleaseDate"));
    d.headline = c.readString("Headline");
    d.dataFile = c.readString("DataFile");
    d.embargo = c.readBoolean(kEmbargoEntry);
    // Held in UTC only so that no clock change of this computer's zone
    // moves it.
    const QString untilText = QString::fromStdString(c.readString(kEmbargoUntilEntry));
    const QDate untilDate = QDate::fromString(untilText.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime untilTime = QTime::fromString(untilText.mid(11), QStringLiteral("HH:mm"));
    // Only exactly sixteen characters with 'T' at index 10 and a valid date and time are taken.
    // Anything else, including empty text, leaves embargoUntil as it was.
    if (untilText.size() == 16 && untilText[10] == u'T' && untilDate.isValid() &&
        untilTime.isValid()) d.embargoUntil = QDateTime(untilDate, untilTime, Qt::UTC);
    const std::string zone = c.readString(kEmbargoZoneEntry);
    // An empty zone keeps the zone already in the document.
    if (!zone.empty()) d.embargoZone = QByteArray::fromStdString(zone);
    d.sendLaterAt =
        QDateTime::fromString(QString::fromStdString(c.readString(kSendLaterEntry)), Qt::ISODate);
    d.sendLaterLocalMorning = c.readBoolean(kLocalMorningEntry);
    readAttachments(c, d);
    // The body is checked last, so every other field is already read into `d` when this throws.
    if (!c.contains("MyMessage")) throw std::out_of_range("List index out of bounds (MyMessage)");
    container::MemoryStream body;
    c.copyStreamTo("MyMessage", body);
    d.body = body.bytes();
}

bool readPendingRecipients(const container::StreamContainer& c, util::RecipientList& pending) {
    return readRecipients(c, kPendingEntry, kPendingTagEntry, pending);
}

ProjectMailing readProjectMailing(const container::StreamContainer& c, bool* pendingWhole) {
    ProjectMailing mailing;
    // Only the pending list reports whether it was whole. The unconfirmed list's result is
    // dropped, keeping whatever was read before a fault.
    const bool whole = readRecipients(c, kPendingEntry, kPendingTagEntry, mailing.pending);
    if (pendingWhole) *pendingWhole = whole;
    readRecipients(c, kUnconfirmedEntry, kUnconfirmedTagEntry, mailing.unconfirmed);
    // Lines that parseHistoryLine rejects are skipped; the rest keep their stored order.
    for (const std::string& line : util::splitLines(c.readString(kHistoryEntry)))
        if (std::optional<MailingRecord> record = parseHistoryLine(line))
            mailing.history.push_back(*record);
    return mailing;
}

}  // namespace norvale::project
