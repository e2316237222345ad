/*
 * Runs `norvale check`: it parses the arguments, loads the stored preferences and network
 * settings, and opens the project only to read it and count the recipients an unfinished mailing
 * still has pending. It then passes these to checkRoute() with the pace limits, the sending log
 * and the current time. Each finding is printed as a line, and routeCheckStatus() of the findings
 * becomes the exit status.
 */
#include "mailing/check_command.h"

#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "delivery/delivery_preferences.h"
#include "mailing/mailing_network.h"
#include "mailing/route_check.h"
#include "mailing/sending_pace.h"
#include "project/project_document.h"
#include "shell/application_state.h"
#include "shell/data_files.h"
#include "util/windows1252.h"

#include <cstdio>

namespace norvale::mailing {

namespace {

// Flushes after every line, so lines on the output and the error stream appear in the order they
// were written.
void printLine(std::FILE* stream, const QString& text) {
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

// Exception texts are taken as Windows-1252 bytes and converted to UTF-8 before printing.
QString fromWindows1252(const std::string& text) {
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

const char* const kUsage =
    "usage: norvale check PROJECT [--data-dir DIR]\n"
    "\n"
    "Checks how receivers will judge the project's mailing over the sending\n"
    "method of the preferences: the route, the direct route's host name, and\n"
    "the SPF, DMARC and DKIM records of the return address's domain. Prints a\n"
    "line per finding, starting \"ok:\", \"warning:\" or \"problem:\".\n"
    "\n"
    "  --data-dir DIR   where the table files are\n"
    "\n"
    "Exit status: 0 all ok; 4 warnings only; 1 a problem, or the preferences or\n"
    "the project cannot be read; 2 bad arguments.";

// The usage text goes to the error stream and exits with 2.
int usage() {
    printLine(stderr, QString::fromLatin1(kUsage));
    return kCheckUsage;
}

}  // namespace

int runCheckCommand(const QStringList& arguments, const QString& executableDirectory) {
    QString projectFile;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Help goes to the output and counts as all ok.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            printLine(stdout, QString::fromLatin1(kUsage));
            return kRouteCheckOk;
        }
        // Skips the directory that follows; a trailing "--data-dir" with no value is a usage
        // error.
        if (a == QLatin1String("--data-dir")) {
            if (++i == arguments.size()) return usage();
        } else if (a.startsWith(QLatin1String("--")) || !projectFile.isEmpty()) {
            return usage();
        } else {
            projectFile = a;
        }
    }
    if (projectFile.isEmpty()) return usage();

    // resolveDataFolders() gets the whole argument list, so that is where "--data-dir" takes
    // effect.
    shell::ApplicationState state(shell::resolveDataFolders(arguments, executableDirectory));
    RouteCheckInputs inputs;
    try {
        delivery::loadPreferences(state.settings(), inputs.preferences);
    } catch (const std::exception& e) {
        printLine(stderr, QStringLiteral("The stored preferences cannot be read: %1")
                              .arg(fromWindows1252(e.what())));
        // Unreadable preferences exit with the problem status, 1.
        return kRouteCheckProblem;
    }
    inputs.network = mailingNetwork(state.settings());

    // Only read: a check changes nothing in the project, not even an
    // interrupted mailing's outcomes beside it.
    try {
        container::StreamContainer stored;
        stored.setCompressed(true);
        stored.setEncrypted(true);
        stored.setKey(std::string(container::kDataKey));
        stored.loadFromFile(projectFile.toStdString());
        project::ProjectDocument document;
        // The document is read and then dropped; reading it only proves the project can be opened.
        project::readProject(stored, document);
        // An unfinished mailing's rest is what the day's limit must hold.
        inputs.recipientCount = static_cast<int>(project::readProjectMailing(stored).pending.size());
    } catch (const std::exception& e) {
        printLine(stderr, QStringLiteral("Cannot open the project %1: %2")
                              .arg(projectFile, fromWindows1252(e.what())));
        return kRouteCheckProblem;
    }

    // The log and the limits let the check judge whether the day's limit can take the pending
    // count.
    const SendingLog sendingLog(sendingLogPath(state.dataDirectory()));
    inputs.limits = paceLimits(inputs.preferences);
    inputs.log = &sendingLog;
    inputs.nowMs = QDateTime::currentMSecsSinceEpoch();
    const std::vector<RouteFinding> findings = checkRoute(inputs);
    for (const RouteFinding& finding : findings)
        printLine(stdout, finding.line());
    // 0 when all are ok, 4 with warnings only, 1 with any problem.
    return routeCheckStatus(findings);
}

}  // namespace norvale::mailing
