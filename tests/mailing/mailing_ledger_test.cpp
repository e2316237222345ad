#include "mailing/blast.h"
#include "mailing/mailing_journal.h"
#include "mailing/mailing_ledger.h"
#include "mailing/mailing_lock.h"
#include "small_disk.h"

#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "project/project_document.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace norvale::mailing {
namespace {

using State = RecipientState;

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

const util::RecipientList kRecipients{{"a@example.test", 4},
                                      {"b@example.test", 7},
                                      // Odd bytes an enciphered field may hold.
                                      {"c d%\t\x7f\xe9@example.test", 9},
                                      {"e@example.test", 12}};

TEST(MailingLedger, RecipientsMoveThroughTheirStates) {
    MailingLedger ledger(kRecipients);
    EXPECT_EQ(ledger.count(State::Pending), 4);
    EXPECT_FALSE(ledger.record(0, State::Sent));  // not handed out: no outcome
    EXPECT_TRUE(ledger.handOut(0));
    EXPECT_FALSE(ledger.handOut(0));
    EXPECT_TRUE(ledger.handOut(1));
    EXPECT_TRUE(ledger.handOut(2));
    EXPECT_TRUE(ledger.handOut(3));
    EXPECT_TRUE(ledger.record(0, State::Sent));
    EXPECT_FALSE(ledger.record(0, State::Failed));  // a second report changes nothing
    EXPECT_TRUE(ledger.record(1, State::Deferred, "450 Greylisted"));
    EXPECT_TRUE(ledger.record(2, State::Failed, "550 No such user"));
    ledger.returnUnfinished();  // 3 had no result
    EXPECT_EQ(ledger.state(3), State::Pending);
    EXPECT_EQ(ledger.reply(1), "450 Greylisted");
    EXPECT_EQ(ledger.indicesIn(State::Deferred), std::vector<int>{1});
    EXPECT_EQ(ledger.count(State::Sent) + ledger.count(State::Deferred) +
                  ledger.count(State::Failed) + ledger.count(State::Pending),
              4);
    // Deferred ones go out again; sent and refused ones never.
    EXPECT_TRUE(ledger.handOut(1));
    EXPECT_EQ(ledger.attempts(1), 2);
    EXPECT_TRUE(ledger.record(1, State::Sent));
    EXPECT_EQ(ledger.unsent(), (util::RecipientList{kRecipients[3]}));
}

TEST(MailingJournal, ReplaysEveryRecordedOutcome) {
    QTemporaryDir dir;
    const std::filesystem::path project = dir.filePath("release.nvp").toStdString();
    EXPECT_EQ(journalPath(project).filename(), "release.nvp-journal");
    {
        MailingLedger ledger(kRecipients);
        ledger.openJournal(journalPath(project));
        for (int i = 0; i < 4; ++i) ledger.handOut(i);
        ledger.record(2, State::Sent);
        ledger.record(0, State::Deferred, "451 4.3.0 Try\r\nlater");  // a line break in a reply
        ledger.record(1, State::Failed, "550 5.1.1 No such user");
        // Killed here: 3 was in flight, 0 deferred.
    }
    const std::optional<JournalReplay> replay = readJournal(journalPath(project));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->recipients, kRecipients);
    EXPECT_EQ(replay->marks, (std::vector<JournalMark>{JournalMark::Deferred, JournalMark::Failed,
                                                       JournalMark::Sent, JournalMark::None}));
    EXPECT_EQ(replay->unsent(), (util::RecipientList{kRecipients[0], kRecipients[3]}));
    EXPECT_FALSE(readJournal(dir.filePath("none-journal").toStdString()));
}

// The journal lists the recipients' addresses: only its owner may read
// it, even under a umask that would let others.
TEST(MailingJournal, IsPrivateToTheUserWhateverTheUmask) {
    QTemporaryDir dir;
    const std::filesystem::path journal = journalPath(dir.filePath("release.nvp").toStdString());
    const mode_t before = ::umask(0);
    {
        MailingLedger ledger(kRecipients);
        ledger.openJournal(journal);
        ledger.handOut(0);
        ledger.record(0, State::Sent);
    }
    ::umask(before);
    struct stat info {};
    ASSERT_EQ(::stat(journal.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A process may die at any byte of a write: whatever was written whole
// counts, nothing else does, and a journal that does not list the whole
// mailing means nothing of it was sent.
TEST(MailingJournal, AJournalCutAnywhereLosesOnlyWhatWasNotWrittenWhole) {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("release.nvp-journal").toStdString();
    std::size_t listed = 0;  // the size once every recipient is listed
    {
        MailingJournal journal(path, kRecipients);
        listed = fileText(path).size();
        journal.append(1, JournalMark::Sent);
        journal.append(3, JournalMark::Failed, "550 refused");
        journal.append(0, JournalMark::Sent);
    }
    const std::string whole = fileText(path);
    const std::size_t firstEnd = whole.find('\n', listed) + 1;
    const std::size_t secondEnd = whole.find('\n', firstEnd) + 1;
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        writeFile(path, whole.substr(0, size));
        const std::optional<JournalReplay> replay = readJournal(path);
        if (size < listed) {
            EXPECT_FALSE(replay) << size;
            continue;
        }
        ASSERT_TRUE(replay) << size;
        util::RecipientList want = kRecipients;
        if (size >= firstEnd) want.erase(want.begin() + 1);
        if (size >= secondEnd) want.pop_back();
        if (size == whole.size()) want.erase(want.begin());
        EXPECT_EQ(replay->unsent(), want) << size;
    }

    // A damaged record ends the journal there: what follows is not trusted.
    std::string damaged = whole;
    damaged[firstEnd + 2] ^= 0x01;
    writeFile(path, damaged);
    const std::optional<JournalReplay> replay = readJournal(path);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->unsent(),
              (util::RecipientList{kRecipients[0], kRecipients[2], kRecipients[3]}));
    writeFile(path, "not a journal\n");
    EXPECT_FALSE(readJournal(path));
}

TEST(MailingJournal, AnInterruptedMailingIsReplayedIntoItsProject) {
    QTemporaryDir dir;
    const QString project = dir.filePath("release.nvp");
    container::StreamContainer c;
    c.setCompressed(true);
    c.setEncrypted(true);
    c.setKey(std::string(container::kDataKey));
    project::ProjectDocument document;
    document.subject = "Harbour opens";
    // An earlier mailing left one unconfirmed recipient outside this one.
    project::writeProject(c, document, {},
                          project::ProjectMailing{{{"old@example.test", 1}},
                                                  {{"z@example.test", 20}, kRecipients[3]},
                                                  {}});
    c.saveToFile(project.toStdString());
    {
        MailingLedger ledger(kRecipients);
        ledger.openJournal(journalPath(project.toStdString()));
        for (int i = 0; i < 4; ++i) ledger.handOut(i);
        ledger.record(0, State::Sent);
        ledger.record(1, State::Unconfirmed, "no reply");
        ledger.record(3, State::Sent);
    }
    // Not while another holds the project's lock; the journal stays.
    {
        const MailingLock other(project.toStdString());
        EXPECT_THROW(recoverInterruptedMailing(project), MailingBusyError);
        EXPECT_TRUE(std::filesystem::exists(journalPath(project.toStdString())));
    }
    EXPECT_EQ(recoverInterruptedMailing(project), QString());
    EXPECT_FALSE(std::filesystem::exists(journalPath(project.toStdString())));
    container::StreamContainer stored;
    stored.setKey(std::string(container::kDataKey));
    stored.loadFromFile(project.toStdString());
    const project::ProjectMailing mailing = project::readProjectMailing(stored);
    EXPECT_EQ(mailing.pending, (util::RecipientList{kRecipients[2]}));
    // The journal settles whoever it lists; the earlier unconfirmed one stays.
    EXPECT_EQ(mailing.unconfirmed, (util::RecipientList{{"z@example.test", 20}, kRecipients[1]}));
    ASSERT_EQ(mailing.history.size(), 1u);
    EXPECT_EQ(mailing.history[0].sent, 2);
    EXPECT_EQ(mailing.history[0].deferred, 1);
    EXPECT_EQ(mailing.history[0].unconfirmed, 1);
    project::ProjectDocument read;
    project::readProject(stored, read);
    EXPECT_EQ(read.subject, "Harbour opens");

    // A journal that cannot be understood is kept under another name.
    writeFile(journalPath(project.toStdString()), "norvale-journal 1 2 0000\ngarbage\n");
    const QString note = recoverInterruptedMailing(project);
    EXPECT_TRUE(note.contains("release.nvp-journal.damaged-")) << note.toStdString();
    EXPECT_FALSE(std::filesystem::exists(journalPath(project.toStdString())));
    int keptFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
        if (entry.path().filename().string().starts_with("release.nvp-journal.damaged-")) {
            ++keptFiles;
            EXPECT_EQ(fileText(entry.path()), "norvale-journal 1 2 0000\ngarbage\n");
        }
    EXPECT_EQ(keptFiles, 1);

    // A project that cannot be read keeps its journal for a later try.
    writeFile(dir.filePath("damaged.nvp").toStdString(), "not a project");
    const std::filesystem::path kept = journalPath(dir.filePath("damaged.nvp").toStdString());
    { MailingJournal journal(kept, kRecipients); }
    EXPECT_ANY_THROW(recoverInterruptedMailing(dir.filePath("damaged.nvp")));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

// A journal on a disk that fills up: the room reserved at the start takes
// the outcomes, the shortage is said while there is still room, and an
// outcome the journal cannot take is kept in the ledger all the same.
TEST(MailingJournal, AFullDiskLosesNoOutcome) {
    const SmallDisk disk("1m");
    if (disk.path().empty()) GTEST_SKIP() << "no small disk to be had (it takes root)";
    const std::string& mountPoint = disk.path();
    const std::filesystem::path journal = journalPath(mountPoint + "/release.nvp");

    util::RecipientList many;
    for (int i = 0; i < 2000; ++i) many.push_back({"r" + std::to_string(i) + "@example.test", i});
    MailingLedger ledger(many);
    ledger.openJournal(journal);
    // The rest of the disk is taken by something else.
    disk.fill();
    const std::string reply(400, 'r');
    int recorded = 0;
    for (int i = 0; i < 2000 && !ledger.journalInTrouble(); ++i) {
        ledger.handOut(i);
        ASSERT_TRUE(ledger.record(i, State::Deferred, reply)) << i;
        ++recorded;
    }
    ASSERT_TRUE(ledger.journalInTrouble());
    EXPECT_GT(recorded, 100);
    // What was under way still finds room.
    for (int i = recorded; i < recorded + 20; ++i) {
        ledger.handOut(i);
        EXPECT_NO_THROW(ledger.record(i, State::Sent)) << i;
    }
    ledger.sync();
    const std::optional<JournalReplay> replay = readJournal(journal);
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->marks[static_cast<std::size_t>(recorded + 19)], JournalMark::Sent);

    // Past the reserve, an append fails; the outcome is kept in memory.
    bool failed = false;
    for (int i = recorded + 20; i < 2000 && !failed; ++i) {
        ledger.handOut(i);
        try {
            ledger.record(i, State::Deferred, reply);
        } catch (const JournalError&) {
            failed = true;
        }
        EXPECT_EQ(ledger.state(i), State::Deferred) << i;
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(ledger.journaled());

    // A new mailing on a full disk does not start.
    EXPECT_THROW(MailingJournal(mountPoint + "/other.nvp-journal", many), JournalError);
}

}  // namespace
}  // namespace norvale::mailing
