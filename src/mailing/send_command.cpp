#include "mailing/send_command.h"

#include "compose/release_assembly.h"
#include "compose/rtf_writer.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "mailing/blast.h"
#include "media/grid_export.h"
#include "media/target_market.h"
#include "project/project_document.h"
#include "shell/application_state.h"
#include "shell/data_files.h"
#include "shell/settings_store.h"
#include "util/windows1252.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextDocument>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

namespace norvale::mailing {

namespace {

void printLine(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

void prepareContainer(container::StreamContainer& c) {
    c.setCompressed(true);
    c.setEncrypted(true);
    c.setKey(std::string(container::kDataKey));
}

// A signal handler may only write to a descriptor; the event loop reads it.
int g_stopPipe[2] = {-1, -1};

extern "C" void requestStop(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

class CommandHost final : public BlastHost {
public:
    CommandHost(QString projectFile, QString reportFile)
        : m_projectFile(std::move(projectFile)), m_reportFile(std::move(reportFile)) {}

    bool stopRequested() const { return m_stopRequested; }
    bool failed() const { return m_failed; }

    void inform(const QString& message) override { printLine(stderr, message); }
    void showTargetStep() override {}
    void showPreferences() override {}

    QString saveProject() override {
        // Only the pending list changes; every other entry stays as stored.
        try {
            project::savePendingRecipients(m_projectFile.toStdString(), *m_pending);
        } catch (const std::exception& e) {
            printLine(stderr, QStringLiteral("Cannot save %1: %2")
                                  .arg(m_projectFile, fromWindows1252(e.what())));
            m_failed = true;
            return {};
        }
        return m_projectFile;
    }

    void showBusy(const QString&) override {}
    void setGauge(int, int) override {}
    void hideBusy() override {}

    bool runSending(SendingRun& run) override {
        QEventLoop loop;
        run.onStatusLine = [](const QString& line) { printLine(stdout, line); };
        run.onFinished = [&loop] { loop.quit(); };
        QSocketNotifier stopNotifier(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(&stopNotifier, &QSocketNotifier::activated, &loop, [&] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_stopPipe[0], &byte, 1);
            // As the window's Stop: the conversations under way finish (a
            // second signal cuts them), and the run ends by itself.
            m_stopRequested = true;
            run.stop();
        });
        QTimer::singleShot(0, &loop, [&] {
            run.start();
            if (!run.startError().isEmpty()) {
                m_failed = true;
                run.stop();
            }
        });
        if (!run.display().finished) loop.exec();
        run.onStatusLine = nullptr;
        run.onFinished = nullptr;
        return run.display().finished && !m_stopRequested;
    }

    void showReport(const std::vector<media::ReportRow>& rows) override {
        if (m_reportFile.isEmpty()) return;
        media::ExportGrid grid;
        grid.headers.assign(media::kReportHeaders.begin(), media::kReportHeaders.end());
        for (const media::ReportRow& row : rows) grid.rows.emplace_back(row.begin(), row.end());
        std::ofstream out(m_reportFile.toStdString(), std::ios::binary | std::ios::trunc);
        out << media::exportCsv(grid);
        if (!out.flush()) {
            printLine(stderr, QStringLiteral("Cannot create file %1").arg(m_reportFile));
            m_failed = true;
        }
    }

    void setPending(util::RecipientList& pending) { m_pending = &pending; }

private:
    QString m_projectFile;
    QString m_reportFile;
    util::RecipientList* m_pending = nullptr;
    bool m_stopRequested = false;
    bool m_failed = false;
};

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
    return inputs;
}

int usage() {
    printLine(stderr, QStringLiteral(
                          "usage: norvale send PROJECT [--resume] [--report FILE.csv] "
                          "[--data-dir DIR]"));
    return kSendUsage;
}

}  // namespace

int runSendCommand(const QStringList& arguments, const QString& executableDirectory) {
    QString projectFile;
    QString reportFile;
    bool resume = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--resume")) {
            resume = true;
        } else if (a == QLatin1String("--report") || a == QLatin1String("--data-dir")) {
            if (++i == arguments.size()) return usage();
            if (a == QLatin1String("--report")) reportFile = arguments[i];
        } else if (a.startsWith(QLatin1String("--")) || !projectFile.isEmpty()) {
            return usage();
        } else {
            projectFile = a;
        }
    }
    if (projectFile.isEmpty()) return usage();

    const shell::DataFolders folders = shell::resolveDataFolders(arguments, executableDirectory);
    const QString seedProblem = shell::seedUserTables(folders.user, folders.shipped);
    if (!seedProblem.isEmpty()) printLine(stderr, seedProblem);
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
    util::RecipientList pending;
    container::StreamContainer stored;
    prepareContainer(stored);
    try {
        // A mailing that was cut short left its outcomes beside the project.
        recoverInterruptedMailing(projectFile);
        stored.loadFromFile(projectFile.toStdString());
        project::readProject(stored, document);
    } catch (const std::exception& e) {
        printLine(stderr, QStringLiteral("Cannot open the project %1: %2")
                              .arg(projectFile, fromWindows1252(e.what())));
        return kSendRefused;
    }
    if (resume) {
        project::readPendingRecipients(stored, pending);
        if (pending.empty()) {
            printLine(stderr, QStringLiteral("The project holds no unfinished mailing."));
            return kSendOk;
        }
    }

    media::TargetMarket market;
    const QString entry = fromWindows1252(document.dataFile);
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
    const bool html = !document.textFormat;

    BlastInputs inputs;
    inputs.tree = &market.model().tree();
    inputs.media = entry.isEmpty() ? nullptr : &market.table();
    inputs.myContactsMode = market.myContactsMode();
    inputs.tableEntry = entry;
    inputs.dataDirectory = state.dataDirectory();
    inputs.preferences = preferences;
    inputs.projectFileName = projectFile;
    inputs.network = mailingNetwork(state.settings());
    const QString subject = QString::fromStdString(util::windows1252ToUtf8(document.subject));
    inputs.content = [&] { return releaseContent(preview, subject, html); };
    inputs.clock = deliveryReportClock();

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_stopPipe) != 0) return kSendRefused;
    struct sigaction action = {};
    action.sa_handler = requestStop;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    CommandHost host(projectFile, reportFile);
    host.setPending(pending);
    BlastResult result;
    try {
        result = blastSend(resume, inputs, pending, host);
    } catch (const std::exception& e) {
        printLine(stderr, fromWindows1252(e.what()));
        return kSendRefused;
    }
    if (host.stopRequested()) return kSendStopped;
    if (result.outcome == BlastOutcome::Refused || host.failed()) return kSendRefused;
    if (result.failed > 0 || result.unsent > 0) {
        printLine(stderr, QStringLiteral("%1 sent, %2 refused, %3 not sent yet (kept for --resume)")
                              .arg(result.sent)
                              .arg(result.failed)
                              .arg(result.unsent));
        return kSendIncomplete;
    }
    return kSendOk;
}

}  // namespace norvale::mailing
