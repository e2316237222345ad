#include "mailing/sending_run.h"

#include "delivery/server_sender.h"
#include "util/text.h"
#include "util/windows1252.h"

#include <algorithm>

namespace norvale::mailing {

namespace {

const QString kSendingLabel = QStringLiteral("Sending Press Release...");
const QString kCancellingLabel = QStringLiteral("Cancelling....Please wait.");
const QString kCompleted = QStringLiteral("Completed...");
const QString kStop = QStringLiteral("Stop");
// A recipient that has failed once; a second report of it adds nothing.
constexpr const char* kFailedMark = "bad45";

QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

QString sendingMessage(int number, int total) {
    return QStringLiteral("Sending Message %1 of %2").arg(number).arg(total);
}

void emptyPending(util::RecipientList& pending, int index) {
    if (index >= 0 && index < static_cast<int>(pending.size())) pending[index].address.clear();
}

class DirectRun final : public SendingRun {
public:
    DirectRun(const MailingSetup& setup, util::RecipientList recipients,
              util::RecipientList& pending, ReportRowMaker rows,
              delivery::DirectMailer::QueryFactory queries)
        : m_setup(setup),
          m_entries(std::move(recipients)),
          m_pending(pending),
          m_rowMaker(std::move(rows)),
          m_mailer(std::move(queries)) {
        m_mailer.setRecipients(m_entries);
        m_mailer.onGetData = [this](int index, std::string&, std::string&, std::vector<std::string>&) {
            updateStatus();
            emptyPending(m_pending, index);
        };
        m_mailer.onEMailProcessed = [this](int index, int error) { processed(index, error); };
        m_mailer.onFinished = [this](bool) {
            if (!m_cancelled) finish(QStringLiteral("View Report"));
        };
    }

    void start() override {
        const delivery::DeliveryPreferences& p = m_setup.preferences;
        m_display.stopCaption = kStop;
        m_display.progressMaximum = static_cast<int>(m_entries.size());
        m_processed = 0;
        m_failed = 0;
        m_display.sendingLabel = kSendingLabel;
        updateStatus();

        m_mailer.setDnsServers(m_setup.dnsServerList);
        m_mailer.setDnsPort(m_setup.network.dnsPort);
        m_mailer.setSmtpPort(m_setup.network.mxPort);
        m_mailer.setConnections(p.connections);
        m_mailer.setTimeOut(p.timeOut);
        const std::string returnEmail = util::utf8ToWindows1252(p.returnEmail.toStdString());
        m_mailer.setFrom(util::trimmed(returnEmail));
        m_mailer.setHeaderFrom("<" + returnEmail + ">");
        m_mailer.setSubject(m_setup.content.subject);
        m_mailer.setBodyType(m_setup.content.type);
        m_mailer.setBody(util::splitLines(m_setup.content.body));
        if (m_entries.empty()) {
            // Nothing to send (a resumed mailing whose list ran out): done.
            finish(QStringLiteral("View Report"));
            return;
        }
        try {
            m_mailer.send();
        } catch (const std::exception& e) {
            // The window stays open for Stop; it says why nothing is sent.
            m_startError = fromWindows1252(e.what());
            addLine(m_startError);
        }
    }

    void stop() override {
        m_cancelled = true;
        m_mailer.stop();
        m_display.sendingLabel = kCancellingLabel;
        changed();
    }

private:
    void processed(int index, int error) {
        if (m_cancelled || index < 0 || index >= static_cast<int>(m_entries.size())) return;
        util::RecipientEntry& entry = m_entries[index];
        const std::string status = directStatusText(error);
        if (error != 0) ++m_failed;
        if (entry.address != kFailedMark) {
            ++m_processed;
            addRow(m_rowMaker, entry.treePosition, status);
            addLine(fromWindows1252(entry.address + " - " + status));
        }
        if (error != 0) entry.address = kFailedMark;
        updateStatus();
    }

    void updateStatus() {
        const int total = m_display.progressMaximum;
        m_processed = std::min(m_processed, total);
        m_display.sendStatus = sendingMessage(m_processed + 1, total);
        m_display.successful = QStringLiteral("%1 Successfully Sent").arg(m_processed);
        m_display.failed = QStringLiteral("%1 Failed to Send").arg(m_failed);
        m_display.progress = m_processed;
        changed();
    }

    MailingSetup m_setup;
    util::RecipientList m_entries;
    util::RecipientList& m_pending;
    ReportRowMaker m_rowMaker;
    delivery::DirectMailer m_mailer;
    int m_processed = 0;
    int m_failed = 0;
    bool m_cancelled = false;
};

class ServerRun final : public SendingRun {
public:
    ServerRun(const MailingSetup& setup, util::RecipientList recipients,
              util::RecipientList& pending, ReportRowMaker rows)
        : m_setup(setup),
          m_entries(std::move(recipients)),
          m_pending(pending),
          m_rowMaker(std::move(rows)) {
        m_sender.onHandedOver = [this](int index) { emptyPending(m_pending, index); };
        m_sender.onSent = [this](int, const util::RecipientEntry& entry) {
            if (m_stopped) return;
            ++m_sent;
            updateStatus();
            addLine(fromWindows1252(entry.address) + QStringLiteral(" - Successfully Sent."));
            addRow(m_rowMaker, entry.treePosition, "Successfully Sent.");
        };
    }

    void start() override {
        m_display.stopCaption = kStop;
        m_display.progressMaximum = static_cast<int>(m_entries.size());
        m_display.progress = 0;
        m_display.sendingLabel = kSendingLabel;
        m_sent = 0;
        updateStatus();

        const delivery::DeliveryPreferences& p = m_setup.preferences;
        delivery::ServerMailing mailing;
        const auto settings = serverSettings(p, m_setup.network);
        if (!settings) {
            m_startError = QStringLiteral("'%1' is not a valid integer value").arg(p.smtpPort.trimmed());
            addLine(m_startError);
            return;
        }
        mailing.server = *settings;
        mailing.returnAddress = util::utf8ToWindows1252(p.returnEmail.toStdString());
        mailing.message.subject = m_setup.content.subject;
        mailing.message.type = m_setup.content.type;
        mailing.message.body = util::splitLines(m_setup.content.body);
        mailing.threadLimit = p.connections;
        m_sender.run(m_entries, mailing);
        if (!m_stopped) finish(QStringLiteral("&View Report"));
    }

    void stop() override {
        m_stopped = true;
        m_sender.stop();
        m_display.sendingLabel = kCancellingLabel;
        changed();
    }

private:
    void updateStatus() {
        m_display.sendStatus = sendingMessage(m_sent + 1, m_display.progressMaximum);
        m_display.progress = m_sent;
        changed();
    }

    MailingSetup m_setup;
    util::RecipientList m_entries;
    util::RecipientList& m_pending;
    ReportRowMaker m_rowMaker;
    delivery::ServerSender m_sender;
    int m_sent = 0;
    bool m_stopped = false;
};

}  // namespace

SendingRun::~SendingRun() = default;

void SendingRun::changed() {
    if (onDisplayChanged) onDisplayChanged();
}

void SendingRun::addLine(const QString& line) {
    if (onStatusLine) onStatusLine(line);
}

void SendingRun::addRow(const ReportRowMaker& rows, int treePosition, const std::string& status) {
    if (!rows) return;
    if (std::optional<media::ReportRow> row = rows(treePosition, status))
        m_rows.push_back(std::move(*row));
}

void SendingRun::finish(const QString& viewReportCaption) {
    m_display.finished = true;
    m_display.sendStatus = kCompleted;
    m_display.stopCaption = viewReportCaption;
    changed();
    if (onFinished) onFinished();
}

std::unique_ptr<SendingRun> makeDirectRun(const MailingSetup& setup,
                                          util::RecipientList recipients,
                                          util::RecipientList& pending, ReportRowMaker rows,
                                          delivery::DirectMailer::QueryFactory queries) {
    return std::make_unique<DirectRun>(setup, std::move(recipients), pending, std::move(rows),
                                       std::move(queries));
}

std::unique_ptr<SendingRun> makeServerRun(const MailingSetup& setup,
                                          util::RecipientList recipients,
                                          util::RecipientList& pending, ReportRowMaker rows) {
    return std::make_unique<ServerRun>(setup, std::move(recipients), pending, std::move(rows));
}

std::string directStatusText(int error) {
    switch (error) {
    case 0: return "Successfully Sent!";
    case 550: return "Failed: Mailbox unavailable";
    case 551: return "Failed: User not local";
    case 552: return "Failed: Exceeded storage allocation";
    case 553: return "Failed: Incorrect from address";
    case 554: return "Failed: Transaction failed";
    case -1: return "Failed: Invalid DNS";
    case -2: return "Failed: Time Out - Recipient's SMTP Server didn't respond";
    case -3: return "Failed: Could not perform the OPEN command";
    case -4: return "Failed: Could not perform the RCPT command";
    case -5: return "Failed: Could not perform the MAILFROM command";
    case -6: return "Failed: Could not perform the QUIT command";
    case -7: return "Failed: Could not perform the DATA command";
    case -8: return "Failed: Aborted by user";
    case -9: return "Failed: DNS Server not responding";
    default: break;
    }
    if (error > 0) return "Failed: Recipient's  SMTP server returned error " + std::to_string(error);
    return "Failed: Error " + std::to_string(error);
}

void compactPending(util::RecipientList& pending) {
    std::erase_if(pending, [](const util::RecipientEntry& e) { return e.address.empty(); });
}

std::optional<delivery::ServerSettings> serverSettings(
    const delivery::DeliveryPreferences& preferences, const MailingNetwork& network) {
    bool isNumber = false;
    const int port = preferences.smtpPort.trimmed().toInt(&isNumber);
    if (!isNumber) return std::nullopt;
    delivery::ServerSettings settings;
    settings.host = preferences.smtpHost.trimmed();
    settings.port = port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
    settings.authenticate = preferences.serverAuthentication;
    settings.account = preferences.accountName.trimmed();
    settings.password = preferences.password.trimmed();
    settings.extraAuthorities = network.extraAuthorities;
    return settings;
}

}  // namespace norvale::mailing
