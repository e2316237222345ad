/*
 * Checks that writeProject and readProject carry a ProjectDocument, its check marks and its
 * mailing into a StreamContainer and back, by looking at entry names, the raw text of single
 * entries, and round trips through saved files and the command-line container tool. The mailing
 * entries (pending and unconfirmed recipients and the sending history) are also read and rewritten
 * on their own through readProjectMailing and saveProjectMailing, which are expected to leave
 * every other entry alone. Older projects that lack newer entries, and damaged entries, are
 * expected to read as far as they go. Each container is configured through configure() before use,
 * so a file one container saves can be loaded by another.
 */
#include "project/project_document.h"

#include "container/stream_container.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace norvale::project {
namespace {

using container::StreamContainer;

// Containers as a project writes them.
void configure(StreamContainer& c) {
    // Compression, encryption and the key are set as one group so that a file saved by one
    // configured container opens in another configured the same way; the reopening tests call this
    // on both sides.
    c.setCompressed(true);
    c.setEncrypted(true);
    c.setKey("KWT904");
}

// Every contact field and several flags get values other than a fresh document's, so a round trip
// that dropped any of them would show up in the field-by-field comparisons.
ProjectDocument sampleDocument() {
    ProjectDocument d;
    d.contact.contact = "Jo Smith";
    // Given as UTF-8 here, the accented letter is expected back from the raw entry as the single
    // Latin-1 byte 0xE9 (see the Company check below).
    d.contact.company = QString::fromUtf8("Caf\u00e9 Tools");
    d.contact.address1 = "1 Main St";
    d.contact.address2 = "Suite 2";
    d.contact.city = "Springfield";
    d.contact.state = "IL";
    d.contact.zip = "62701";
    d.contact.country = "USA";
    d.contact.email = "jo@example.com";
    d.contact.webSite = "www.example.com";
    d.contact.phone = "555-0100";
    d.contact.fax = "555-0101";
    d.contact.placement = shell::ContactPlacement::Bottom;
    d.htmlFormat = false;
    d.textFormat = true;
    d.releaseImmediate = false;
    d.specificDate = true;
    d.releaseDate = QDate(2026, 3, 9);
    d.subject = "Big \xe9vent";
    d.headline = "Head";
    // An RTF body with a trailing CRLF; readProject is expected to hand it back byte for byte.
    d.body = "{\\rtf1 body\\par}\r\n";
    d.dataFile = "USA Media";
    return d;
}

// Runs the container tool built alongside the tests through the shell and gathers its standard
// output; if popen fails the pointer is null, no deleter runs and the result is an empty string.
std::string runTool(const std::string& arguments) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen((std::string(NORVALE_CONTAINER_TOOL) + " " + arguments).c_str(), "r"), pclose);
    std::array<char, 4096> buffer{};
    // fgets stops at a newline or after 4095 bytes, so the loop appends one piece at a time until
    // end of stream; testing pipe first skips reading when popen failed.
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    return out;
}

// The expected list is in case-insensitive alphabetical order ("HTMLFormat" after "Headline",
// "USAContacts" after "UnconfirmedObj"), so names() is expected to report entries in that order,
// not in the order they were written.
TEST(ProjectDocument, EveryEntryWrittenAndReadBack) {
    StreamContainer c;
    configure(c);
    CheckMarks marks;
    // Check marks are stored one per line with CRLF endings, as the MyContacts check shows; a list
    // left empty becomes an empty string, not a missing entry.
    marks.myContacts = {"4", "7"};
    marks.usaContacts = {"2"};
    // Each pending recipient is an address and a number; the numbers go on their own into
    // DoubleSendObj, one per CRLF-ended line.
    const util::RecipientList pending = {{"a@example.test", 5}, {"b@example.test", 9}};
    writeProject(c, sampleDocument(), marks, ProjectMailing{pending, {}, {}});

    const std::vector<std::string> wantNames = {
        "Address1", "Address2", "CanadaContacts", "City", "Company", "Contact", "ContactBottom",
        "ContactDontInsert", "ContactTop", "Country", "DataFile", "DoubleSend", "DoubleSendObj",
        "Email", "Embargo", "EmbargoUntil", "EmbargoZone", "Fax", "Headline", "HTMLFormat",
        "MyContacts", "MyMessage", "NoReleaseDate", "Phone", "ReleaseDate", "ReleaseImmediate",
        "SendingHistory", "SendLaterAt", "SendLaterLocalMorning", "SpecificDate", "State",
        "Subject", "TextFormat", "Unconfirmed", "UnconfirmedObj", "USAContacts", "WebSite",
        "Zip"};
    EXPECT_EQ(c.names(), wantNames);
    EXPECT_EQ(c.readString("Company"), "Caf\xe9 Tools");
    EXPECT_EQ(c.readString("MyContacts"), "4\r\n7\r\n");
    EXPECT_EQ(c.readString("CanadaContacts"), "");
    EXPECT_EQ(c.readString("DoubleSendObj"), "5\r\n9\r\n");
    // The date is stored as a day count where 30 December 1899 is day 0: 1 January 2000 is 36526,
    // plus 26 years with 7 leap days (9497), plus 31 + 28 + 8 days into 2026, gives 46090.
    EXPECT_EQ(c.readFloat("ReleaseDate"), 46090.0);  // 9 March 2026

    // readProject fills a default document; only the fields this test set are compared, so the
    // embargo and send-later fields are left to the tests below.
    ProjectDocument back;
    readProject(c, back);
    const ProjectDocument want = sampleDocument();
    EXPECT_EQ(back.contact, want.contact);
    EXPECT_EQ(back.htmlFormat, want.htmlFormat);
    EXPECT_EQ(back.textFormat, want.textFormat);
    EXPECT_EQ(back.releaseImmediate, want.releaseImmediate);
    EXPECT_EQ(back.specificDate, want.specificDate);
    EXPECT_EQ(back.noReleaseDate, want.noReleaseDate);
    EXPECT_EQ(back.releaseDate, want.releaseDate);
    EXPECT_EQ(back.subject, want.subject);
    EXPECT_EQ(back.headline, want.headline);
    EXPECT_EQ(back.body, want.body);
    EXPECT_EQ(back.dataFile, want.dataFile);

    util::RecipientList read;
    // True means the address list and the number list matched up and the whole pending list was
    // read.
    EXPECT_TRUE(readPendingRecipients(c, read));
    EXPECT_EQ(read, pending);
}

// Compares every field that readProject fills except the attachments, which have their own test.
void expectSameDocument(const ProjectDocument& got, const ProjectDocument& want) {
    EXPECT_EQ(got.contact, want.contact);
    EXPECT_EQ(got.htmlFormat, want.htmlFormat);
    EXPECT_EQ(got.textFormat, want.textFormat);
    EXPECT_EQ(got.releaseImmediate, want.releaseImmediate);
    EXPECT_EQ(got.specificDate, want.specificDate);
    EXPECT_EQ(got.noReleaseDate, want.noReleaseDate);
    EXPECT_EQ(got.releaseDate, want.releaseDate);
    EXPECT_EQ(got.subject, want.subject);
    EXPECT_EQ(got.headline, want.headline);
    EXPECT_EQ(got.body, want.body);
    EXPECT_EQ(got.dataFile, want.dataFile);
    EXPECT_EQ(got.embargo, want.embargo);
    EXPECT_EQ(got.embargoUntil, want.embargoUntil);
    EXPECT_EQ(got.embargoZone, want.embargoZone);
    EXPECT_EQ(got.sendLaterAt, want.sendLaterAt);
    EXPECT_EQ(got.sendLaterLocalMorning, want.sendLaterLocalMorning);
}

TEST(ProjectDocument, EmbargoAndSendLaterSavedAndReopenedAreEqual) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("embargo.nvp").toStdString();
    ProjectDocument d = sampleDocument();
    d.embargo = true;
    // Given in UTC, the embargo time is written without seconds or an offset, and its zone is kept
    // apart as a time zone name.
    d.embargoUntil = QDateTime(QDate(2027, 1, 14), QTime(9, 0), Qt::UTC);
    d.embargoZone = "America/New_York";
    d.sendLaterAt = QDateTime(QDate(2027, 1, 14), QTime(8, 30),
                              QTimeZone("Europe/Berlin"));
    d.sendLaterLocalMorning = true;
    StreamContainer c;
    configure(c);
    writeProject(c, d, {}, {});
    c.saveToFile(file);
    // SendLaterAt, by contrast, keeps seconds and the offset in force: Berlin in January is UTC+1,
    // so 08:30 there is written as 08:30:00+01:00.
    EXPECT_EQ(c.readString("EmbargoUntil"), "2027-01-14T09:00");
    EXPECT_EQ(c.readString("EmbargoZone"), "America/New_York");
    EXPECT_EQ(c.readString("SendLaterAt"), "2027-01-14T08:30:00+01:00");

    StreamContainer reopened;
    configure(reopened);
    reopened.loadFromFile(file);
    ProjectDocument back;
    readProject(reopened, back);
    expectSameDocument(back, d);

    // Off: the time and zone chosen stay for next time, nothing is set to start.
    d.embargo = false;
    // An invalid QDateTime is written as an empty SendLaterAt entry and reads back as invalid, so
    // "no later start" survives a save.
    d.sendLaterAt = QDateTime();
    d.sendLaterLocalMorning = false;
    // Writing into the same container again replaces the entries written above rather than adding
    // to them.
    writeProject(c, d, {}, {});
    EXPECT_EQ(c.readString("SendLaterAt"), "");
    ProjectDocument off;
    readProject(c, off);
    expectSameDocument(off, d);
}

TEST(ProjectDocument, OlderProjectOpensUnchanged) {
    // Written before these entries existed: every one of the others, as then.
    StreamContainer now;
    configure(now);
    writeProject(now, sampleDocument(), {}, {});
    const std::vector<std::string> newer = {"Embargo", "EmbargoUntil", "EmbargoZone",
                                            "SendLaterAt", "SendLaterLocalMorning"};
    StreamContainer older;
    configure(older);
    // Every entry except the five newer ones is copied across; the assertion after the loop proves
    // each of the five was really written.
    for (const std::string& name : now.names()) {
        if (std::find(newer.begin(), newer.end(), name) != newer.end()) continue;
        container::MemoryStream entry;
        now.copyStreamTo(name, entry);
        older.addStream(name, entry);
    }
    ASSERT_EQ(older.count() + newer.size(), now.count());
    // Opened over a window that had an embargo and a later start set.
    ProjectDocument opened;
    // Values left over from an earlier project: after reading, the embargo, the later start and
    // the local-morning flag match a fresh document, while the embargo time and zone keep what was
    // there.
    opened.embargo = true;
    opened.embargoUntil = QDateTime(QDate(2027, 5, 1), QTime(10, 0), Qt::UTC);
    opened.embargoZone = "Europe/Paris";
    opened.sendLaterAt = QDateTime::currentDateTime();
    opened.sendLaterLocalMorning = true;
    readProject(older, opened);
    ProjectDocument want = sampleDocument();
    want.embargoUntil = opened.embargoUntil;  // the controls keep what they held
    want.embargoZone = opened.embargoZone;
    expectSameDocument(opened, want);
    // A damaged time reads as none rather than as some other moment.
    older.writeString("EmbargoUntil", "2027-01-14 09:00");
    older.writeString("SendLaterAt", "soon");
    ProjectDocument damaged;
    readProject(older, damaged);
    EXPECT_FALSE(damaged.embargoUntil.isValid());
    EXPECT_FALSE(damaged.sendLaterAt.isValid());
}

// A copy of `c` without the entries `left`.
std::unique_ptr<StreamContainer> withoutEntries(const StreamContainer& c,
                                               const std::vector<std::string>& left) {
    // Each entry goes through a MemoryStream because copyStreamTo and addStream work on streams;
    // the copy is left unconfigured since it is only ever read in memory.
    auto copy = std::make_unique<StreamContainer>();
    for (const std::string& name : c.names()) {
        if (std::find(left.begin(), left.end(), name) != left.end()) continue;
        container::MemoryStream entry;
        c.copyStreamTo(name, entry);
        copy->addStream(name, entry);
    }
    return copy;
}

TEST(ProjectDocument, AttachmentsSavedAndReopenedAreEqual) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("kit.nvp").toStdString();
    ProjectDocument d = sampleDocument();
    std::string pdf = "%PDF-1.4\n";
    // More than 65536 bytes running through every byte value, NUL included, so the entry has to
    // hold binary data of some size.
    for (int i = 0; i < 70000; ++i) pdf += static_cast<char>(i % 256);
    // The length 7 keeps the NUL inside the PNG bytes that a C-string constructor would stop at;
    // the empty file checks that zero bytes still count as an attachment.
    d.attachments = {
        {QString::fromUtf8("Présentation «Harbour».pdf"), "application/pdf",
         std::make_shared<const std::string>(pdf)},
        {"logo.png", "image/png", std::make_shared<const std::string>(std::string("\x89PNG\0\r\n", 7))},
        {"empty.txt", "text/plain", std::make_shared<const std::string>()},
    };
    d.attachReleasePdf = true;
    StreamContainer c;
    configure(c);
    writeProject(c, d, {}, {});
    c.saveToFile(file);
    StreamContainer reopened;
    configure(reopened);
    reopened.loadFromFile(file);
    ProjectDocument back;
    readProject(reopened, back);
    EXPECT_EQ(back.attachments, d.attachments);
    EXPECT_TRUE(back.attachReleasePdf);

    // A name with a tab or line break keeps its line; a file whose bytes
    // are gone is left out, the others kept.
    d.attachments[1].fileName = "logo\tv2\n.png";
    writeProject(c, d, {}, {});
    // Attachment entries are numbered from 1: dropping Attachment1 loses the PDF, and the logo and
    // the empty file move up in their original order.
    readProject(*withoutEntries(c, {"Attachment1"}), back);
    ASSERT_EQ(back.attachments.size(), 2u);
    EXPECT_EQ(back.attachments[0].fileName, "logo v2 .png");
    EXPECT_EQ(back.attachments[1].fileName, "empty.txt");

    // Without the entries (an older project): none, and no PDF.
    StreamContainer now;
    writeProject(now, sampleDocument(), {}, {});
    EXPECT_FALSE(now.contains("Attachments"));
    EXPECT_FALSE(now.contains("AttachReleasePdf"));
    back.attachReleasePdf = true;
    readProject(now, back);
    EXPECT_TRUE(back.attachments.empty());
    EXPECT_FALSE(back.attachReleasePdf);
}

TEST(ProjectDocument, FileReadsBackThroughTheContainerTool) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("release.nvp").toStdString();
    StreamContainer c;
    configure(c);
    writeProject(c, sampleDocument(), {}, {});
    c.saveToFile(file);
    // The path is wrapped in single quotes because popen hands the command line to the shell.
    const std::string dump = runTool("dump '" + file + "' --key KWT904");
    for (const char* want : {"Subject", "Big", "DataFile", "USA Media", "DoubleSend", "MyMessage"})
        EXPECT_NE(dump.find(want), std::string::npos) << want << " not in\n" << dump;
}

TEST(ProjectDocument, EmptyPendingListAndFaultyEntries) {
    StreamContainer c;
    configure(c);
    writeProject(c, sampleDocument(), {}, {});
    // An empty pending list is written as an empty DoubleSendObj string and a DoubleSend stream of
    // zero bytes; both entries exist.
    EXPECT_EQ(c.readString("DoubleSendObj"), "");
    EXPECT_EQ(c.streamByName("DoubleSend").size(), 0u);
    util::RecipientList pending;
    EXPECT_TRUE(readPendingRecipients(c, pending));
    EXPECT_TRUE(pending.empty());

    struct Case {
        const char* name;
        std::string addresses;
        const char* positions;
        bool wantOk;
        std::size_t wantEntries;
    };
    // The address list bounds the result: fewer numbers keep the pairs that have one and report
    // failure, a bad number stops reading at that line, and surplus numbers are ignored without
    // failing.
    const Case cases[] = {
        {"fewer numbers", "a\r\nb\r\nc\r\n", "1\r\n2\r\n", false, 2},
        {"not a number", "a\r\nb\r\n", "1\r\nx\r\n", false, 1},
        {"more numbers", "a\r\n", "1\r\n2\r\n", true, 1},
    };
    for (const Case& k : cases) {
        c.addEmptyStream("DoubleSend");
        // Clearing after addEmptyStream makes sure the bytes of the previous case do not remain
        // ahead of the new addresses.
        c.streamByName("DoubleSend").clear();
        c.streamByName("DoubleSend").write(k.addresses);
        c.writeString("DoubleSendObj", k.positions);
        util::RecipientList list;
        EXPECT_EQ(readPendingRecipients(c, list), k.wantOk) << k.name;
        EXPECT_EQ(list.size(), k.wantEntries) << k.name;
    }
    StreamContainer none;
    // A container with no pending entries at all reads as a failure, unlike one holding empty
    // entries.
    EXPECT_FALSE(readPendingRecipients(none, pending));
}

ProjectMailing sampleMailing() {
    ProjectMailing m;
    m.pending = {{"a@example.test", 5}, {"b@example.test", 9}};
    // The capital letter checks that addresses are stored and read without any change of case.
    m.unconfirmed = {{"c@example.test", 3}, {"D@example.test", 12}};
    // A time of 23:59:59 checks that seconds are kept; each entry holds a time and four counts.
    m.history = {{QDateTime(QDate(2025, 11, 30), QTime(23, 59, 59)), 12, 1, 2, 3},
                 {QDateTime(QDate(2026, 3, 9), QTime(8, 5, 7)), 40, 0, 0, 0}};
    return m;
}

void expectSameMailing(const ProjectMailing& got, const ProjectMailing& want) {
    EXPECT_EQ(got.pending, want.pending);
    EXPECT_EQ(got.unconfirmed, want.unconfirmed);
    EXPECT_EQ(got.history, want.history);
}

TEST(ProjectMailing, WrittenInLinesAndReadBack) {
    StreamContainer c;
    configure(c);
    writeProject(c, sampleDocument(), {}, sampleMailing());
    EXPECT_EQ(c.readString("DoubleSend"), "a@example.test\r\nb@example.test\r\n");
    EXPECT_EQ(c.readString("DoubleSendObj"), "5\r\n9\r\n");
    EXPECT_EQ(c.readString("Unconfirmed"), "c@example.test\r\nD@example.test\r\n");
    EXPECT_EQ(c.readString("UnconfirmedObj"), "3\r\n12\r\n");
    // Each history line is an ISO date and time with seconds followed by the four counts,
    // separated by tabs and ended by CRLF.
    EXPECT_EQ(c.readString("SendingHistory"),
              "2025-11-30T23:59:59\t12\t1\t2\t3\r\n2026-03-09T08:05:07\t40\t0\t0\t0\r\n");
    // Set to whether the pending list was read whole, as readPendingRecipients reports it.
    bool pendingWhole = false;
    expectSameMailing(readProjectMailing(c, &pendingWhole), sampleMailing());
    EXPECT_TRUE(pendingWhole);

    // Through a file, and with nothing to keep: every entry there, empty.
    QTemporaryDir dir;
    const std::string file = dir.filePath("release.nvp").toStdString();
    c.saveToFile(file);
    // Saving an empty mailing over the file still writes all five entries, each as an empty
    // string, and an empty pending list counts as read whole.
    saveProjectMailing(file, {});
    StreamContainer stored;
    configure(stored);
    stored.loadFromFile(file);
    for (const char* name :
         {"DoubleSend", "DoubleSendObj", "Unconfirmed", "UnconfirmedObj", "SendingHistory"}) {
        EXPECT_TRUE(stored.contains(name)) << name;
        EXPECT_EQ(stored.readString(name), "") << name;
    }
    expectSameMailing(readProjectMailing(stored, &pendingWhole), {});
    EXPECT_TRUE(pendingWhole);
}

TEST(ProjectMailing, OlderProjectsAndDamagedEntriesReadAsFarAsTheyGo) {
    // A project from before the entries existed.
    StreamContainer older;
    configure(older);
    // Only the pending entries are written; the unconfirmed list and history, absent here, read as
    // empty.
    writePendingRecipients(older, {{"a@example.test", 5}});
    bool pendingWhole = false;
    ProjectMailing read = readProjectMailing(older, &pendingWhole);
    EXPECT_EQ(read.pending, (util::RecipientList{{"a@example.test", 5}}));
    EXPECT_TRUE(pendingWhole);
    EXPECT_TRUE(read.unconfirmed.empty());
    EXPECT_TRUE(read.history.empty());
    StreamContainer none;
    expectSameMailing(readProjectMailing(none, &pendingWhole), {});
    EXPECT_FALSE(pendingWhole);
    // The flag pointer may be left out.
    expectSameMailing(readProjectMailing(none), {});

    StreamContainer c;
    configure(c);
    writeProjectMailing(c, sampleMailing());
    // The second number is not a number, so only the first pending recipient is kept and the
    // pending list is reported as not whole.
    c.writeString("DoubleSendObj", "5\r\nx\r\n");
    // One number for two unconfirmed addresses keeps just the first pair.
    c.writeString("UnconfirmedObj", "3\r\n");
    // Each damaged history line is skipped on its own and reading goes on past it: bad date or
    // time, an empty line, three or five counts, a negative count, a letter, a trailing space, a
    // count beyond the int range, month 13 and a space for the "T"; only the two good lines
    // remain.
    c.writeString("SendingHistory",
                  "2025-11-30T23:59:59\t12\t1\t2\t3\r\n"
                  "garbage\r\n"
                  "\r\n"
                  "2025-12-01T10:00:00\t1\t2\t3\r\n"        // a count missing
                  "2025-12-01T10:00:00\t1\t2\t3\t4\t5\r\n"  // one too many
                  "2025-12-01T10:00:00\t1\t-2\t3\t4\r\n"
                  "2025-12-01T10:00:00\t1\tx\t3\t4\r\n"
                  "2025-12-01T10:00:00\t1 \t2\t3\t4\r\n"
                  "2025-12-01T10:00:00\t1\t2\t3\t99999999999\r\n"
                  "2025-13-01T10:00:00\t1\t2\t3\t4\r\n"
                  "2025-12-01 10:00:00\t1\t2\t3\t4\r\n"
                  "2026-03-09T08:05:07\t40\t0\t0\t0\r\n");
    read = readProjectMailing(c, &pendingWhole);
    EXPECT_FALSE(pendingWhole);
    EXPECT_EQ(read.pending, (util::RecipientList{{"a@example.test", 5}}));
    EXPECT_EQ(read.unconfirmed, (util::RecipientList{{"c@example.test", 3}}));
    EXPECT_EQ(read.history, sampleMailing().history);
}

TEST(ProjectMailing, SavingRewritesOnlyTheMailingEntries) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("release.nvp").toStdString();
    StreamContainer c;
    configure(c);
    CheckMarks marks;
    marks.usaContacts = {"2", "5"};
    writeProject(c, sampleDocument(), marks, {});
    // An entry that writeProject never writes; it must come through saveProjectMailing unchanged.
    c.writeString("FromANewerVersion", "kept");
    c.saveToFile(file);

    // saveProjectMailing opens the saved file itself, replaces the five mailing entries and writes
    // the file back, keeping the same set of names.
    saveProjectMailing(file, sampleMailing());
    StreamContainer saved;
    configure(saved);
    saved.loadFromFile(file);
    EXPECT_EQ(saved.names(), c.names());
    const std::vector<std::string> mailingEntries = {
        "DoubleSend", "DoubleSendObj", "SendingHistory", "Unconfirmed", "UnconfirmedObj"};
    for (const std::string& name : c.names()) {
        if (std::find(mailingEntries.begin(), mailingEntries.end(), name) == mailingEntries.end()) {
            EXPECT_EQ(saved.readString(name), c.readString(name)) << name;
        }
    }
    expectSameMailing(readProjectMailing(saved), sampleMailing());

    // A file that cannot be read is left as it was.
    {
        // Overwrites the project with bytes that no container can load.
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("damaged", f);
        std::fclose(f);
    }
    // Loading fails before anything is written, so the call throws and the damaged bytes stay on
    // disk as they were.
    EXPECT_ANY_THROW(saveProjectMailing(file, sampleMailing()));
    QFile damaged(QString::fromStdString(file));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), "damaged");
}

TEST(ProjectDocument, MissingBodyFailsAfterTheOtherItems) {
    StreamContainer c;
    configure(c);
    // Only these two entries exist; readProject still sets the subject and, from ContactTop, the
    // Top placement before it throws std::out_of_range, so a failed read leaves the document
    // partly filled rather than untouched.
    c.writeString("Subject", "kept");
    c.writeBoolean("ContactTop", true);
    ProjectDocument d;
    EXPECT_THROW(readProject(c, d), std::out_of_range);
    EXPECT_EQ(d.subject, "kept");
    EXPECT_EQ(d.contact.placement, shell::ContactPlacement::Top);
}

TEST(ProjectDocument, CheckMarksOfTablesNotOpenAreKept) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("release.nvp").toStdString();
    StreamContainer c;
    configure(c);
    CheckMarks stored;
    stored.myContacts = {"1"};
    stored.usaContacts = {"2"};
    stored.canadaContacts = {"3"};
    writeProject(c, sampleDocument(), stored, {});
    c.saveToFile(file);

    struct Case {
        const char* table;
        std::vector<std::string> my, usa, canada;
    };
    const Case cases[] = {
        {"USA Media", {"1"}, {"9"}, {"3"}},
        {"canada media", {"1"}, {"2"}, {"9"}},
        {"MY CONTACTS", {"9"}, {"2"}, {"3"}},
        {"Europe Media", {"1"}, {"2"}, {"9"}},
    };
    for (const Case& k : cases) {
        // storedCheckMarks reads all three lists from the file; setOpenTableMarks then replaces
        // only the list of the named table, matched without regard to case, and any other table
        // name replaces the Canada list, as the last case shows.
        CheckMarks marks = storedCheckMarks(file);
        setOpenTableMarks(marks, k.table, {"9"});
        EXPECT_EQ(marks.myContacts, k.my) << k.table;
        EXPECT_EQ(marks.usaContacts, k.usa) << k.table;
        EXPECT_EQ(marks.canadaContacts, k.canada) << k.table;
    }
    // No file, or a damaged one: nothing is kept.
    EXPECT_TRUE(storedCheckMarks(dir.filePath("none.nvp").toStdString()).usaContacts.empty());
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs("damaged", f);
        std::fclose(f);
    }
    EXPECT_TRUE(storedCheckMarks(file).myContacts.empty());
}

TEST(ProjectDocument, StartupProject) {
    QTemporaryDir dir;
    const QString existing = dir.filePath("last.nvp");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A given name is returned as it is; with none given, the last project is used only if its
    // file exists; a name of only spaces gives an empty result rather than the last project.
    EXPECT_EQ(startupProject("given.nvp", existing), "given.nvp");  // not tested for existence
    EXPECT_EQ(startupProject("", existing), existing);
    EXPECT_EQ(startupProject("", dir.filePath("gone.nvp")), "");
    EXPECT_EQ(startupProject("  ", existing), "");
}

TEST(ProjectDocument, DayCounts) {
    // The fraction of a day is dropped when turning a count back into a date, and a count far
    // outside any date gives an invalid QDate.
    EXPECT_EQ(toDayCount(QDate(1899, 12, 30)), 0.0);
    EXPECT_EQ(toDayCount(QDate(2000, 1, 1)), 36526.0);
    EXPECT_EQ(fromDayCount(36526.75), QDate(2000, 1, 1));
    EXPECT_FALSE(fromDayCount(1e300).isValid());
}

}  // namespace
}  // namespace norvale::project
