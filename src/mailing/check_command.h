// `norvale check PROJECT [--data-dir DIR]`: the route check of the
// preferences a mailing of the project would use, without a window. It
// reads the preferences and the network settings as `norvale send` does,
// opens the project to be sure it can be read, and prints one line per
// finding ("ok: ...", "warning: ..." or "problem: ...") on the output;
// messages go to the error stream.
//
// Needs only a QCoreApplication; waits for the DNS answers on its event
// loop.
#pragma once

#include <QString>
#include <QStringList>

namespace norvale::mailing {

// Exit statuses besides routeCheckStatus()'s 0 (all ok), 1 (a problem) and
// 4 (warnings): 1 also when the preferences or the project cannot be read.
inline constexpr int kCheckUsage = 2;  // bad arguments

// `arguments` are those after "check"; `executableDirectory` is the default
// data directory.
int runCheckCommand(const QStringList& arguments, const QString& executableDirectory);

}  // namespace norvale::mailing
