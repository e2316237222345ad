/*
 * Runs a saved project's mailing from the command line and turns its outcome into an exit status.
 * runSendCommand parses the arguments, loads the preferences, the project and its mailing record,
 * and decides from --resume or --restart what happens to an unfinished or earlier mailing. It then
 * opens the recipient table, assembles the release into a QTextDocument and hands everything to
 * blastSend. CommandHost answers blastSend's questions without a window, runs the sending inside a
 * local event loop, and writes the CSV report. SIGINT and SIGTERM reach that loop through a socket
 * pair, because a signal handler can only write a byte.
 */
#include "mailing/send_command.h"

#include "compose/release_assembly.h"
#include "compose/rtf_writer.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "mailing/blast.h"
#include "mailing/mailing_journal.h"
#include "mailing/mailing_lock.h"
#include "media/grid_export.h"
#include "media/target_market.h"
#include "project/project_document.h"
#include "shell/application_state.h"
#include "shell/data_files.h"
#include "shell/settings_store.h"
#include "util/windows1252.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextDocument>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace norvale::mailing {

namespace {

// Each line is flushed at once, so stdout and stderr lines keep their order when both go to one
// terminal or file.
void printLine(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

// Matches how the project file is stored, so that loadFromFile can read it.
void prepareContainer(container::StreamContainer& c) {
    c.setCompressed(true);
    c.setEncrypted(true);
    c.setKey(std::string(container::kDataKey));
}

// One countdown line a minute while a --at start is pending.
constexpr qint64 kCountdownEveryMs = 60'000;

// "2027-01-14 09:00" (seconds and a "T" between allowed), local time.
QDateTime parseStartTime(const QString& text) {
    // Tried in turn on the trimmed text, and the first valid parse wins. For example,
    // "2027-01-14T09:00" fails the first two formats and matches the third. An invalid QDateTime
    // means no format fitted.
    for (const char* format : {"yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd'T'HH:mm",
                               "yyyy-MM-dd'T'HH:mm:ss"}) {
        const QDateTime at = QDateTime::fromString(text.trimmed(), QString::fromLatin1(format));
        if (at.isValid()) return at;
    }
    return {};
}

// A signal handler may only write to a descriptor; the event loop reads it.
int g_stopPipe[2] = {-1, -1};

extern "C" void requestStop(int) {
    const char byte = 1;
    // One byte per signal; each one wakes the notifier in runSending once.
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

// Answers blastSend's callbacks for the command. m_failed records a refusal by the checks, a start
// error or a report that could not be written; m_stopRequested records a signal; runSendCommand
// reads both after blastSend returns.
class CommandHost final : public BlastHost {
public:
    // `sendAgain` answers the questions whose safe answer is No: whether to
    // mail a project mailed before (--restart) and, when resuming, whether
    // to mail the unconfirmed again (--resend-unconfirmed).
    CommandHost(QString projectFile, QString reportFile, bool sendAgain, bool sendAnyway)
        : m_projectFile(std::move(projectFile)),
          m_reportFile(std::move(reportFile)),
          m_sendAgain(sendAgain),
          m_sendAnyway(sendAnyway) {}

    bool stopRequested() const { return m_stopRequested; }
    bool failed() const { return m_failed; }

    void inform(const QString& message) override { printLine(stderr, message); }
    void showTargetStep() override {}
    void showPreferences() override {}

    // setMailing must come first, since m_mailing is dereferenced here. The empty name on failure
    // tells the caller nothing was saved.
    QString saveProject() override {
        // Only what the project keeps of its mailings changes; every other
        // entry stays as stored.
        try {
            project::saveProjectMailing(m_projectFile.toStdString(), *m_mailing);
        } catch (const std::exception& e) {
            printLine(stderr, QStringLiteral("Cannot save %1: %2")
                                  .arg(m_projectFile, fromWindows1252(e.what())));
            return {};
        }
        return m_projectFile;
    }

    // Sends when there is no problem, or when --send-anyway was given; otherwise it refuses and
    // marks the command failed.
    bool confirmSending(const SendingSummary& summary) override {
        for (const QString& line : summary.lines()) printLine(stdout, line);
        for (const QString& line : summary.leftOutDetails) printLine(stdout, "  " + line);
        if (!summary.problem() || m_sendAnyway) return true;
        printLine(stderr, QStringLiteral("The checks found a problem (above); nothing was "
                                         "sent. Mend it, or add --send-anyway."));
        m_failed = true;
        return false;
    }
    // The question and the answer given both go on the error stream, so a log shows what was
    // decided.
    bool confirmSendingAgain(const QString& question) override {
        printLine(stderr, question + (m_sendAgain ? QStringLiteral(" Yes") : QStringLiteral(" No")));
        return m_sendAgain;
    }

    void showBusy(const QString&) override {}
    void setGauge(int, int) override {}
    void hideBusy() override {}

    // Returns true only when the run finished on its own; a run ended by a signal returns false.
    bool runSending(SendingRun& run) override {
        QEventLoop loop;
        run.onStatusLine = [](const QString& line) { printLine(stdout, line); };
        // Waiting to start: the countdown now and then, not every second.
        QElapsedTimer sinceCountdown;
        // startsAtMs() of 0 means no scheduled start, so nothing is printed. The elapsed timer
        // starts out invalid, so the first call prints and later calls print once every
        // kCountdownEveryMs.
        run.onDisplayChanged = [&run, &sinceCountdown] {
            if (run.startsAtMs() == 0) return;
            if (sinceCountdown.isValid() && sinceCountdown.elapsed() < kCountdownEveryMs) return;
            sinceCountdown.start();
            printLine(stdout, run.display().sendStatus);
        };
        run.onFinished = [&loop] { loop.quit(); };
        // Watches the read end of the socket pair that requestStop writes to.
        QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(&stopNotifier, &QSocketNotifier::activated, &loop, [&] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_stopPipe[0], &byte, 1);
            // As the window's Stop: the conversations under way finish (a
            // second signal cuts them), and the run ends by itself.
            m_stopRequested = true;
            // Every signal calls stop() again, which is how a second one cuts the conversations.
            run.stop();
        });
        // Deferred with a zero timer, so that run.start() and any finish it reports happen inside
        // loop.exec(), where loop.quit() takes effect.
        QTimer::singleShot(0, &loop, [&] {
            run.start();
            if (!run.startError().isEmpty()) {
                m_failed = true;
                // Stopping after a start error lets the run finish and quit the loop.
                run.stop();
            }
        });
        if (!run.display().finished) loop.exec();
        // The callbacks capture loop and sinceCountdown, which end with this function while run
        // lives on, so they are cleared before returning.
        run.onStatusLine = nullptr;
        run.onDisplayChanged = nullptr;
        run.onFinished = nullptr;
        return run.display().finished && !m_stopRequested;
    }

    void showReport(const std::vector<media::ReportRow>& rows) override {
        if (m_reportFile.isEmpty()) return;
        media::ExportGrid grid;
        grid.headers.assign(media::kReportHeaders.begin(), media::kReportHeaders.end());
        // The rows hold the tables' Windows-1252; the file is UTF-8.
        for (const media::ReportRow& row : rows) {
            std::vector<std::string>& cells = grid.rows.emplace_back();
            for (const std::string& cell : row) cells.push_back(util::windows1252ToUtf8(cell));
        }
        // Set before the write, so a failed write still keeps reportRefusal from replacing the
        // file with an empty one.
        m_reportWritten = true;
        try {
            media::writeExportFile(m_reportFile.toStdString(), media::ExportFormat::CommaDelimited,
                                   grid);
        } catch (const media::ExportError& e) {
            printLine(stderr, QString::fromStdString(e.what()));
            m_failed = true;
        }
    }

    // A mailing the checks refused still leaves a report, without rows, so
    // that no report of an earlier run passes for this one; why nothing
    // went is on the error stream already.
    void reportRefusal() {
        // Does nothing without --report, or when showReport has already written the file.
        if (m_reportFile.isEmpty() || m_reportWritten) return;
        showReport({});
        printLine(stderr, QStringLiteral("Nothing was sent; %1 lists no messages.").arg(m_reportFile));
    }

    void setMailing(project::ProjectMailing& mailing) { m_mailing = &mailing; }

private:
    QString m_projectFile;
    QString m_reportFile;
    bool m_sendAgain = false;
    bool m_sendAnyway = false;
    project::ProjectMailing* m_mailing = nullptr;
    bool m_stopRequested = false;
    bool m_failed = false;
    bool m_reportWritten = false;
};

// Maps the stored project onto the composer's inputs. noReleaseDate takes priority over
// specificDate, so a project with both set gets no date. An embargo is set only when its flag is
// on, with its zone built from the stored zone id.
compose::ReleaseInputs releaseInputs(const project::ProjectDocument& d,
                                     const delivery::DeliveryPreferences& preferences) {
    compose::ReleaseInputs inputs;
    inputs.body = d.body;
    // As the window's boxes take the flags: the last one set wins, and
    // none set leaves the first choice.
    inputs.mode = d.textFormat ? compose::StreamMode::PlainText : compose::StreamMode::RichText;
    inputs.headline = fromWindows1252(d.headline);
    inputs.dateChoice = d.noReleaseDate  ? compose::ReleaseDateChoice::None
                        : d.specificDate ? compose::ReleaseDateChoice::Specific
                                         : compose::ReleaseDateChoice::Immediate;
    inputs.releaseDate = d.releaseDate;
    inputs.contact = d.contact;
    inputs.includeNotice = preferences.includeNotice;
    inputs.noticeText = preferences.removeText;
    if (d.embargo)
        inputs.embargo = compose::Embargo{d.embargoUntil, QTimeZone(d.embargoZone)};
    return inputs;
}

const char* const kUsage =
    "usage: norvale send PROJECT [--resume [--resend-unconfirmed] | --restart]\n"
    "                            [--send-anyway] [--wait] [--report FILE.csv]\n"
    "                            [--at \"YYYY-MM-DD HH:MM\" [--local-morning]]\n"
    "                            [--data-dir DIR]\n"
    "\n"
    "Sends the saved project's release to the recipients it has chosen, as the\n"
    "window's Send does; the summary and the route check come first, then a\n"
    "line per recipient.\n"
    "\n"
    "  --resume              finish the project's unfinished mailing\n"
    "  --resend-unconfirmed  with --resume: also mail those whose servers did not\n"
    "                        confirm the message (they may have it already)\n"
    "  --restart             discard the unfinished mailing, or the record of the\n"
    "                        last one, and mail everyone again\n"
    "  --send-anyway         send although the route check found a problem\n"
    "  --wait                when the day's limit (MaxPerDay) is spent, wait until\n"
    "                        it allows more, rather than end with the rest pending\n"
    "  --report FILE.csv     write the report of the mailing\n"
    "  --at \"YYYY-MM-DD HH:MM\"\n"
    "                        wait until then (local time), counting down, and send;\n"
    "                        a time already passed is refused\n"
    "  --local-morning       with --at: recipients of the US and Canadian tables at\n"
    "                        that time of their own state or province\n"
    "  --data-dir DIR        where the table files are\n"
    "\n"
    "Exit status: 0 all sent; 1 not sent (a check failed, the route check found a\n"
    "problem, the project cannot be read, or another Norvale is sending it); 2 bad\n"
    "arguments (a start time passed among them), or the project needs --resume or\n"
    "--restart; 3 stopped by a signal (also while waiting to start);\n"
    "4 some recipients were refused, are not sent yet (the day's limit among the\n"
    "reasons) or not confirmed, or receiving servers refuse the sender; 5 the\n"
    "outcome could not be saved in the project (the mailing journal beside it\n"
    "keeps it until the project is opened again).";

// Prints the usage text on stderr and gives the status for bad arguments.
int usage() {
    printLine(stderr, QString::fromLatin1(kUsage));
    return kSendUsage;
}

}  // namespace

// The exit status is decided in a fixed order: an unsaved outcome (5), then a stop (3), then a
// refusal or failure (1), then an incomplete mailing (4). For example, a run stopped by a signal
// whose save also failed ends with 5.
int runSendCommand(const QStringList& arguments, const QString& executableDirectory) {
    QString projectFile;
    QString reportFile;
    bool resume = false;
    bool restart = false;
    bool resendUnconfirmed = false;
    bool sendAnyway = false;
    bool wait = false;
    QDateTime startAt;
    bool localMorning = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // --help wins over every other argument and exits with 0 before anything is checked.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            printLine(stdout, QString::fromLatin1(kUsage));
            return kSendOk;
        }
        if (a == QLatin1String("--resume")) {
            resume = true;
        } else if (a == QLatin1String("--restart")) {
            restart = true;
        } else if (a == QLatin1String("--resend-unconfirmed")) {
            resendUnconfirmed = true;
        } else if (a == QLatin1String("--send-anyway")) {
            sendAnyway = true;
        } else if (a == QLatin1String("--wait")) {
            wait = true;
        } else if (a == QLatin1String("--local-morning")) {
            localMorning = true;
        } else if (a == QLatin1String("--at")) {
            if (++i == arguments.size()) return usage();
            startAt = parseStartTime(arguments[i]);
            if (!startAt.isValid()) {
                printLine(stderr, QStringLiteral("--at \"%1\" is not a date and time such as "
                                                 "\"2027-01-14 09:00\".")
                                      .arg(arguments[i]));
                return kSendUsage;
            }
        } else if (a == QLatin1String("--report") || a == QLatin1String("--data-dir")) {
            if (++i == arguments.size()) return usage();
            if (a == QLatin1String("--report")) reportFile = arguments[i];
        } else if (a.startsWith(QLatin1String("--")) || !projectFile.isEmpty()) {
            return usage();
        } else {
            projectFile = a;
        }
    }
    // --resume with --restart, --resend-unconfirmed without --resume, and --local-morning without
    // --at are all rejected.
    if (projectFile.isEmpty() || (resume && restart) || (resendUnconfirmed && !resume) ||
        (localMorning && !startAt.isValid()))
        return usage();
    // Compared with the current local time, the same clock parseStartTime reads in, so a time of
    // this very minute that has already begun is refused.
    if (startAt.isValid() && startAt <= QDateTime::currentDateTime()) {
        printLine(stderr, QStringLiteral("The time to start, %1, has passed; nothing was sent.")
                              .arg(startAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        return kSendUsage;
    }

    const shell::DataFolders folders = shell::resolveDataFolders(arguments, executableDirectory);
    const QString seedProblem = shell::seedUserTables(folders.user, folders.shipped);
    if (!seedProblem.isEmpty()) printLine(stderr, seedProblem);
    // The seeding problem is only reported; loading continues after it.
    shell::ApplicationState state(folders);
    delivery::DeliveryPreferences preferences;
    try {
        delivery::loadPreferences(state.settings(), preferences);
    } catch (const std::exception& e) {
        printLine(stderr, QStringLiteral("The stored preferences cannot be read: %1")
                              .arg(fromWindows1252(e.what())));
        return kSendRefused;
    }

    project::ProjectDocument document;
    project::ProjectMailing mailing;
    container::StreamContainer stored;
    prepareContainer(stored);
    try {
        // A mailing that was cut short left its outcomes beside the project.
        const QString note = recoverInterruptedMailing(projectFile);
        if (!note.isEmpty()) printLine(stderr, note);
        stored.loadFromFile(projectFile.toStdString());
        project::readProject(stored, document);
        mailing = project::readProjectMailing(stored);
    } catch (const MailingBusyError& e) {
        printLine(stderr, QString::fromStdString(e.what()));
        return kSendRefused;
    } catch (const std::exception& e) {
        printLine(stderr, QStringLiteral("Cannot open the project %1: %2")
                              .arg(projectFile, fromWindows1252(e.what())));
        return kSendRefused;
    }
    if (resume) {
        // Unconfirmed recipients alone count as unfinished only with --resend-unconfirmed.
        // Otherwise there is nothing to resume and the command exits with 0.
        if (mailing.pending.empty() && (mailing.unconfirmed.empty() || !resendUnconfirmed)) {
            printLine(stderr, QStringLiteral("The project holds no unfinished mailing."));
            return kSendOk;
        }
    } else if (restart) {
        // The history is kept; only the unfinished state is dropped, so every recipient is mailed
        // again.
        mailing.pending.clear();
        mailing.unconfirmed.clear();
    } else if (!mailing.pending.empty()) {
        // Never a silent second mailing to everyone.
        printLine(stderr, QStringLiteral("The project holds an unfinished mailing: %1 recipient%2 "
                                         "not sent yet. Use --resume to finish it, or --restart "
                                         "to discard it and mail everyone again.")
                              .arg(mailing.pending.size())
                              .arg(mailing.pending.size() == 1 ? "" : "s"));
        return kSendUsage;
    } else if (!mailing.history.empty()) {
        printLine(stderr, QStringLiteral("%1. Use --restart to send the release to all of them "
                                         "again.")
                              .arg(sendingHistoryText(mailing.history)));
        return kSendUsage;
    }

    media::TargetMarket market;
    const QString entry = fromWindows1252(document.dataFile);
    // A project without a data file opens no table: media stays null, and the market's empty tree
    // is passed on.
    if (!entry.isEmpty()) {
        try {
            market.openTable(state.tableDirectory(entry), entry);
            market.buildTree();
            market.restoreCheckMarks(market.storedCheckMarks(projectFile.toStdString()));
        } catch (const std::exception& e) {
            printLine(stderr, QStringLiteral("Cannot open the table \"%1\": %2")
                                  .arg(entry, fromWindows1252(e.what())));
            return kSendRefused;
        }
    }

    QTextDocument preview;
    QFont font = QGuiApplication::font();
    font.setPointSize(compose::kBodyPointSize);
    preview.setDefaultFont(font);
    compose::buildPreview(preview, releaseInputs(document, preferences));
    // Matches the mode chosen in releaseInputs: rich text is sent as HTML, plain text as plain.
    const bool html = !document.textFormat;

    BlastInputs inputs;
    inputs.tree = &market.model().tree();
    inputs.media = entry.isEmpty() ? nullptr : &market.table();
    inputs.myContactsMode = market.myContactsMode();
    inputs.tableEntry = entry;
    inputs.dataDirectory = state.dataDirectory();
    inputs.waitForDailyLimit = wait;
    inputs.startAt = startAt;
    inputs.localMorning = localMorning;
    inputs.preferences = preferences;
    inputs.projectFileName = projectFile;
    inputs.network = mailingNetwork(state.settings());
    const QString subject = compose::mailSubject(
        QString::fromStdString(util::windows1252ToUtf8(document.subject)), document.embargo);
    // Built only when blastSend asks for it. It captures preview, subject, html and document by
    // reference, and all of them live until this function returns.
    inputs.content = [&] {
        MailContent content = releaseContent(preview, subject, html, document.contact);
        attachFiles(content, preview, document.attachments, document.attachReleasePdf);
        return content;
    };
    inputs.clock = deliveryReportClock();

    // The socket pair must exist before the handlers are installed. g_stopPipe[1] is written by
    // requestStop and g_stopPipe[0] is read by runSendCommand's loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_stopPipe) != 0) return kSendRefused;
    struct sigaction action = {};
    // No flags are set, and both signals share one handler.
    action.sa_handler = requestStop;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    // The single sendAgain answer depends on the mode: with --resume it is --resend-unconfirmed;
    // otherwise it is --restart. For example, a plain --resume answers No to mailing the
    // unconfirmed again.
    CommandHost host(projectFile, reportFile, resume ? resendUnconfirmed : restart, sendAnyway);
    host.setMailing(mailing);
    BlastResult result;
    try {
        result = blastSend(resume, inputs, mailing, host);
    } catch (const std::exception& e) {
        printLine(stderr, fromWindows1252(e.what()));
        // Even an exception leaves an empty report, so an old one cannot pass for this run.
        host.reportRefusal();
        return kSendRefused;
    }
    // Both a refused mailing and one with nobody to send to leave an empty report.
    if (result.outcome == BlastOutcome::Refused || result.outcome == BlastOutcome::NothingToSend)
        host.reportRefusal();
    if (result.saveFailed) {
        printLine(stderr, QStringLiteral("The outcome of the mailing could not be saved in %1; "
                                         "%2 keeps it until the project is opened again.")
                              .arg(projectFile,
                                   QString::fromStdString(
                                       journalPath(projectFile.toStdString()).string())));
        // Checked first, so an unsaved outcome is never hidden behind another status.
        return kSendNotSaved;
    }
    if (host.stopRequested()) return kSendStopped;
    if (result.outcome == BlastOutcome::Refused || host.failed()) return kSendRefused;
    // Any recipient refused, pending or unconfirmed, or a sender refused by the receiving servers,
    // makes the status incomplete. The counts are printed so that a --resume can be planned.
    if (result.failed > 0 || result.unsent > 0 || result.unconfirmed > 0 || result.senderRefused) {
        printLine(stderr, QStringLiteral("%1 sent, %2 refused, %3 not sent yet (kept for "
                                         "--resume), %4 not confirmed")
                              .arg(result.sent)
                              .arg(result.failed)
                              .arg(result.unsent)
                              .arg(result.unconfirmed));
        return kSendIncomplete;
    }
    return kSendOk;
}

}  // namespace norvale::mailing
