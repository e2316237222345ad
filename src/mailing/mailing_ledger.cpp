/*
 * Keeps, beside the recipient list, one state, one attempt counter and one reply per recipient,
 * all indexed alike, plus a count per state that move() adjusts on each change of state. handOut()
 * takes a pending or deferred recipient into flight, record() moves it from flight to its outcome
 * and appends that outcome to the journal, and returnUnfinished() puts the rest back to pending. A
 * journal error in sync() or record() marks the journal failed and drops it, while the ledger
 * keeps the outcome.
 */
#include "mailing/mailing_ledger.h"

#include <limits>

namespace norvale::mailing {

MailingLedger::MailingLedger(util::RecipientList recipients)
    : m_recipients(std::move(recipients)),
      m_states(m_recipients.size(), RecipientState::Pending),
      m_attempts(m_recipients.size(), 0),
      m_replies(m_recipients.size()) {
    // Every state starts Pending, so its count is the list size; the other five stay zero until
    // move() shifts one.
    m_counts[static_cast<int>(RecipientState::Pending)] = size();
}

MailingLedger::~MailingLedger() = default;

void MailingLedger::openJournal(const std::filesystem::path& path) {
    m_journal = std::make_unique<MailingJournal>(path, m_recipients);
    m_journalPath = path;
}

void MailingLedger::sync() {
    if (!m_journal) return;
    try {
        m_journal->sync();
    } catch (const JournalError&) {
        m_journalFailed = true;
        // Dropping the journal keeps m_journalPath, so discardJournal() can still delete the file
        // it left.
        m_journal.reset();
        throw;
    }
}

void MailingLedger::discardJournal() {
    if (m_journal) {
        m_journal->remove();
        m_journal.reset();
    } else if (!m_journalPath.empty()) {
        // Given up after a failure: what it holds is kept elsewhere now.
        std::error_code ignored;
        std::filesystem::remove(m_journalPath, ignored);
    }
    // With the path cleared, a second call does nothing.
    m_journalPath.clear();
}

void MailingLedger::move(int index, RecipientState to) {
    --m_counts[static_cast<int>(m_states[index])];
    ++m_counts[static_cast<int>(to)];
    m_states[index] = to;
}

bool MailingLedger::handOut(int index) {
    if (index < 0 || index >= size()) return false;
    const RecipientState s = m_states[index];
    if (s != RecipientState::Pending && s != RecipientState::Deferred) return false;
    move(index, RecipientState::InFlight);
    // The counter stops at 65535 instead of wrapping to zero.
    if (m_attempts[index] < std::numeric_limits<std::uint16_t>::max()) ++m_attempts[index];
    return true;
}

bool MailingLedger::journalInTrouble() const {
    return m_journalFailed || (m_journal && m_journal->shortOfSpace());
}

bool MailingLedger::record(int index, RecipientState outcome, const std::string& reply) {
    if (index < 0 || index >= size() || m_states[index] != RecipientState::InFlight) return false;
    if (outcome == RecipientState::Pending || outcome == RecipientState::InFlight) return false;
    move(index, outcome);
    // A sent recipient's earlier reply is cleared; the journal is handed the reply as given, and
    // its append keeps it only for outcomes other than sent.
    m_replies[index] = outcome == RecipientState::Sent ? std::string() : reply;
    if (m_journal) {
        // Pending and InFlight were refused above, so anything not Sent, Deferred or Failed here
        // is Unconfirmed.
        const JournalMark mark = outcome == RecipientState::Sent       ? JournalMark::Sent
                                 : outcome == RecipientState::Deferred ? JournalMark::Deferred
                                 : outcome == RecipientState::Failed   ? JournalMark::Failed
                                                                       : JournalMark::Unconfirmed;
        try {
            m_journal->append(index, mark, reply);
        } catch (const JournalError&) {
            // What is recorded here is saved with the project; a journal
            // that missed an outcome would mislead a replay less than none.
            m_journalFailed = true;
            m_journal.reset();
            throw;
        }
    }
    return true;
}

void MailingLedger::returnUnfinished() {
    // Attempts are left as they were: a hand-out that ended without a result still counts.
    for (int i = 0; i < size(); ++i)
        if (m_states[i] == RecipientState::InFlight) move(i, RecipientState::Pending);
}

std::vector<int> MailingLedger::indicesIn(RecipientState state) const {
    std::vector<int> indices;
    for (int i = 0; i < size(); ++i)
        if (m_states[i] == state) indices.push_back(i);
    return indices;
}

util::RecipientList MailingLedger::unsent() const {
    util::RecipientList list;
    // In flight counts as unsent: no outcome was recorded for it.
    for (int i = 0; i < size(); ++i)
        if (m_states[i] == RecipientState::Pending || m_states[i] == RecipientState::InFlight ||
            m_states[i] == RecipientState::Deferred)
            list.push_back(m_recipients[i]);
    return list;
}

util::RecipientList MailingLedger::unconfirmed() const {
    util::RecipientList list;
    for (int i = 0; i < size(); ++i)
        if (m_states[i] == RecipientState::Unconfirmed) list.push_back(m_recipients[i]);
    return list;
}

}  // namespace norvale::mailing
