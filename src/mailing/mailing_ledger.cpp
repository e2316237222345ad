#include "mailing/mailing_ledger.h"

#include <limits>

namespace norvale::mailing {

MailingLedger::MailingLedger(util::RecipientList recipients)
    : m_recipients(std::move(recipients)),
      m_states(m_recipients.size(), RecipientState::Pending),
      m_attempts(m_recipients.size(), 0),
      m_replies(m_recipients.size()) {
    m_counts[static_cast<int>(RecipientState::Pending)] = size();
}

MailingLedger::~MailingLedger() = default;

void MailingLedger::openJournal(const std::filesystem::path& path) {
    m_journal = std::make_unique<MailingJournal>(path, m_recipients);
}

void MailingLedger::sync() {
    if (m_journal) m_journal->sync();
}

void MailingLedger::discardJournal() {
    if (!m_journal) return;
    m_journal->remove();
    m_journal.reset();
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
    if (m_attempts[index] < std::numeric_limits<std::uint16_t>::max()) ++m_attempts[index];
    return true;
}

bool MailingLedger::record(int index, RecipientState outcome, const std::string& reply) {
    if (index < 0 || index >= size() || m_states[index] != RecipientState::InFlight) return false;
    if (m_journal) {
        const JournalMark mark = outcome == RecipientState::Sent       ? JournalMark::Sent
                                 : outcome == RecipientState::Deferred ? JournalMark::Deferred
                                                                       : JournalMark::Failed;
        m_journal->append(index, mark, reply);
    }
    move(index, outcome);
    m_replies[index] = outcome == RecipientState::Sent ? std::string() : reply;
    return true;
}

void MailingLedger::returnUnfinished() {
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
    for (int i = 0; i < size(); ++i)
        if (m_states[i] != RecipientState::Sent && m_states[i] != RecipientState::Failed)
            list.push_back(m_recipients[i]);
    return list;
}

}  // namespace norvale::mailing
