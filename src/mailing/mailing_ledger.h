// The ledger of a mailing: the one record of who it is for and what became
// of each of them. Every recipient (address and tree position) is pending,
// in flight (handed to a sender), sent, deferred (the server said "try
// later", could not be reached, or refused this sender; with its reply),
// failed (refused for good; with its reply) or unconfirmed (its final dot
// got no answer, so it may have arrived: never handed out again). Both
// delivery paths, the sending window, the report and `norvale send` read
// and change it; the pending list saved in the project is what it has not
// seen sent, refused or perhaps delivered.
//
// With a journal (openJournal()), every outcome is written to the disk as
// it is recorded, before anyone is told of it; see mailing_journal.h. An
// outcome the journal cannot take is still kept here, so that it is saved
// with the project; the journal is then given up.
//
// Plain C++; one owner thread.
#pragma once

#include "mailing/mailing_journal.h"
#include "util/recipient_list.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace norvale::mailing {

enum class RecipientState : std::uint8_t { Pending, InFlight, Sent, Deferred, Failed, Unconfirmed };

class MailingLedger {
public:
    explicit MailingLedger(util::RecipientList recipients);
    ~MailingLedger();
    MailingLedger(const MailingLedger&) = delete;
    MailingLedger& operator=(const MailingLedger&) = delete;

    // Starts the journal at `path` with every recipient; throws JournalError.
    void openJournal(const std::filesystem::path& path);
    bool journaled() const { return m_journal != nullptr; }
    const std::filesystem::path& journalPath() const { return m_journalPath; }
    // The journal failed (then it is given up) or is short of room: no
    // more recipients should be handed out.
    bool journalInTrouble() const;
    // Forces the recorded outcomes to the disk; throws JournalError.
    void sync();
    // Deletes the journal once the outcome is kept elsewhere (the project).
    void discardJournal();

    int size() const { return static_cast<int>(m_recipients.size()); }
    const util::RecipientEntry& recipient(int index) const { return m_recipients[index]; }
    RecipientState state(int index) const { return m_states[index]; }
    // The last reply of a deferred or failed recipient.
    const std::string& reply(int index) const { return m_replies[index]; }
    // How often the recipient was handed out.
    int attempts(int index) const { return m_attempts[index]; }
    int count(RecipientState state) const { return m_counts[static_cast<int>(state)]; }

    // A pending or deferred recipient goes to a sender. False otherwise.
    bool handOut(int index);
    // The outcome of a recipient in flight: Sent, Deferred, Failed or
    // Unconfirmed. False (and nothing recorded) when it is not in flight: a
    // late or second report. Throws JournalError when the journal cannot be
    // written; the outcome is recorded here all the same, and the journal
    // is given up (left on the disk as it is).
    bool record(int index, RecipientState outcome, const std::string& reply = {});
    // Every recipient still in flight is pending again: its turn ended
    // without a result (a stop, a sender that gave up on it).
    void returnUnfinished();

    // The recipients in `state`, in list order.
    std::vector<int> indicesIn(RecipientState state) const;
    // Those neither sent, refused for good nor unconfirmed, in list order:
    // the pending list of the project.
    util::RecipientList unsent() const;
    // Those whose servers did not confirm the message, in list order.
    util::RecipientList unconfirmed() const;

private:
    void move(int index, RecipientState to);

    util::RecipientList m_recipients;
    std::vector<RecipientState> m_states;
    std::vector<std::uint16_t> m_attempts;
    std::vector<std::string> m_replies;
    int m_counts[6] = {};
    std::unique_ptr<MailingJournal> m_journal;
    std::filesystem::path m_journalPath;
    bool m_journalFailed = false;
};

}  // namespace norvale::mailing
