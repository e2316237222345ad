// `norvale send PROJECT [--resume] [--report FILE.csv] [--data-dir DIR]`:
// the mailing of a saved project without a window, for scheduled releases.
// It runs the same checks, list building, preferences, engines and
// pending-list saving as the window; messages go to the error stream, one
// status line per recipient to the output. SIGINT or SIGTERM stops the
// mailing as Stop does, and the recipients not yet handed over stay
// pending in the project for --resume.
//
// Needs a QGuiApplication (the release is assembled as a text document);
// the offscreen platform will do.
#pragma once

#include <QStringList>

namespace norvale::mailing {

inline constexpr int kSendOk = 0;
inline constexpr int kSendRefused = 1;  // a check failed, or the project cannot be read
inline constexpr int kSendUsage = 2;
inline constexpr int kSendStopped = 3;
inline constexpr int kSendIncomplete = 4;

// `arguments` are those after "send"; `executableDirectory` is the default
// data directory.
int runSendCommand(const QStringList& arguments, const QString& executableDirectory);

}  // namespace norvale::mailing
