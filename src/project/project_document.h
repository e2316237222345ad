// The project document: everything the four steps hold, stored as named
// entries of a compressed, enciphered stream container (a ".nvp" file).
// Reading and writing here are pure mappings between the entries and a
// ProjectDocument; the window decides when to do which.
//
// Texts in the container are Windows-1252; the contact fields are QStrings
// as the window holds them. QtCore; not thread-safe.
#pragma once

#include "shell/sender_contact.h"
#include "util/recipient_list.h"

#include <QDate>
#include <QDateTime>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::container {
class StreamContainer;
}

namespace norvale::project {

inline constexpr std::string_view kProjectFilter = "Project File (*.nvp)";
inline constexpr std::string_view kProjectExtension = "nvp";
inline constexpr std::string_view kOpenDialogTitle = "Open Project";
inline constexpr std::string_view kSaveDialogTitle = "Save Project";
inline constexpr std::string_view kSaveAsDialogTitle = "Save As";
inline constexpr std::string_view kSavingMessage = "Saving Project Info...";
// The settings value (section "Preferences") naming the last project.
inline constexpr std::string_view kWorkFileName = "WorkFileName";

// A file that goes with the release.
struct AttachedFile {
    QString fileName;  // as the reader sees it
    QByteArray mimeType;
    std::shared_ptr<const std::string> bytes;

    friend bool operator==(const AttachedFile& a, const AttachedFile& b) {
        const auto size = [](const AttachedFile& f) { return f.bytes ? f.bytes->size() : 0; };
        return a.fileName == b.fileName && a.mimeType == b.mimeType && size(a) == size(b) &&
               (size(a) == 0 || *a.bytes == *b.bytes);
    }
};

struct ProjectDocument {
    shell::SenderContact contact;  // with its placement
    bool htmlFormat = true;
    bool textFormat = false;
    bool releaseImmediate = true;
    bool specificDate = false;
    bool noReleaseDate = false;
    QDate releaseDate;
    std::string subject;   // Windows-1252
    std::string headline;  // Windows-1252
    std::string body;      // the editor's stream: RTF, or plain text
    std::string dataFile;  // the table list entry, empty for none
    // An embargo: a wall-clock time (held as UTC, so that no clock change
    // here moves it) in the zone named by its IANA id. The time and zone
    // stay when the embargo is off.
    bool embargo = false;
    QDateTime embargoUntil;
    QByteArray embargoZone;
    // A mailing set to start later, or invalid; with `sendLaterLocalMorning`
    // recipients in the US and Canadian tables get it at that clock time of
    // their own state or province.
    QDateTime sendLaterAt;
    bool sendLaterLocalMorning = false;
    std::vector<AttachedFile> attachments;
    // The release goes as a PDF too, made when it is sent.
    bool attachReleasePdf = false;
};

// The check-mark entries: lines of record ids ("My Contacts") or tree
// positions (the media tables), in tree order.
struct CheckMarks {
    std::vector<std::string> myContacts;
    std::vector<std::string> usaContacts;
    std::vector<std::string> canadaContacts;
};

// One mailing as the project's history keeps it.
struct MailingRecord {
    QDateTime finished;  // local time, whole seconds
    int sent = 0, failed = 0, deferred = 0, unconfirmed = 0;

    friend bool operator==(const MailingRecord&, const MailingRecord&) = default;
};

// What a project keeps of its mailings: the pending list, the recipients
// whose server did not confirm, and the history.
struct ProjectMailing {
    util::RecipientList pending;
    // The server never confirmed these messages; they may have arrived.
    util::RecipientList unconfirmed;
    std::vector<MailingRecord> history;  // oldest first
};

// The project to open at start: the one named on the command line (as
// given, even when missing), else the last one used when that file exists;
// empty (after trimming) for none.
QString startupProject(const QString& commandLine, const QString& lastUsed);

// Day counts from 30 December 1899, the fraction being the time of day.
double toDayCount(const QDate& date);
QDate fromDayCount(double days);

// The check marks kept in the project file, so that saving with one table
// open keeps those of the others. A file that does not exist or cannot be
// read gives none.
CheckMarks storedCheckMarks(const std::filesystem::path& projectFile);
// Puts the open table's marks into the list of its entry: "My Contacts",
// "USA Media", or any other table into the "CanadaContacts" list.
void setOpenTableMarks(CheckMarks& marks, std::string_view tableEntry,
                       std::vector<std::string> lines);

// Replaces the container's entries with the project, its check marks and
// its mailings. The embargo and send-later entries ("Embargo",
// "EmbargoUntil" as "yyyy-MM-ddTHH:mm", "EmbargoZone", "SendLaterAt" as an
// ISO date and time with its UTC offset, empty for none, and
// "SendLaterLocalMorning") came later than the others; older readers pass
// over them, and a project without them reads as no embargo and nothing
// set to start later. So do the attachments: "Attachments", UTF-8 lines
// "type TAB name", one per file, whose bytes are the entries
// "Attachment1", "Attachment2", ..., and "AttachReleasePdf", each
// written only when there is something to keep; a project without them
// has none.
void writeProject(container::StreamContainer& container, const ProjectDocument& document,
                  const CheckMarks& marks, const ProjectMailing& mailing);

// Replaces the mailing entries: the pending list ("DoubleSend" and
// "DoubleSendObj"), the unconfirmed recipients ("Unconfirmed" and
// "UnconfirmedObj", laid out alike) and "SendingHistory", a line per
// mailing, oldest first: "yyyy-MM-ddTHH:mm:ss" (local time), then sent,
// failed, deferred and unconfirmed in decimal, separated by tabs.
void writeProjectMailing(container::StreamContainer& container, const ProjectMailing& mailing);

// Rewrites the mailing entries of the project file at `projectFile`, every
// other entry as stored. Throws the container's errors; the file is then
// as it was.
void saveProjectMailing(const std::filesystem::path& projectFile, const ProjectMailing& mailing);

// Replaces only the pending-recipient entries ("DoubleSend" and
// "DoubleSendObj"), as a mailing run without a window saves them.
void writePendingRecipients(container::StreamContainer& container,
                            const util::RecipientList& pending);

// Rewrites the pending-recipient entries of the project file at
// `projectFile`, every other entry as stored. Throws the container's
// errors; the file is then as it was.
void savePendingRecipients(const std::filesystem::path& projectFile,
                           const util::RecipientList& pending);

// The step inputs of a loaded project. An embargo time or zone missing
// from the file leaves the one in `document`. A project without a body entry
// throws std::out_of_range after the other items are read into
// `document`.
void readProject(const container::StreamContainer& container, ProjectDocument& document);

// Appends the pending recipients of an unfinished mailing to `pending`.
// Returns false when an entry is missing or does not fit ("DoubleSendObj"
// not a number, fewer numbers than addresses); the entries added before the
// fault stay.
bool readPendingRecipients(const container::StreamContainer& container,
                           util::RecipientList& pending);

// The mailing entries. The pending list is read as readPendingRecipients()
// reads it, its result going to `pendingWhole` when given; the unconfirmed
// recipients alike, as far as they fit; history lines that do not parse are
// skipped. Missing entries give empty lists; never throws for missing or
// damaged mailing entries, so an older project reads as no mailing.
ProjectMailing readProjectMailing(const container::StreamContainer& container,
                                  bool* pendingWhole = nullptr);

}  // namespace norvale::project
