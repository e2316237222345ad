// `norvale send PROJECT [--resume [--resend-unconfirmed] | --restart]
// [--report FILE.csv] [--at "YYYY-MM-DD HH:MM" [--local-morning]]
// [--data-dir DIR]`: the mailing of a saved project
// without a window, for scheduled releases. It runs the same checks, list
// building, preferences, engines and saving of the outcome as the window;
// the summary of what is about to be sent comes first on the output, then
// one status line per recipient; messages go to the error stream. A
// project with an unfinished mailing, or one mailed before, is sent again
// only with --resume (the recipients not yet sent; with
// --resend-unconfirmed also those whose servers did not confirm the
// message) or --restart (everyone). SIGINT or SIGTERM stops the mailing as
// Stop does, and the recipients not yet sent stay pending for --resume.
// With --at the summary comes at once and the sending waits until then,
// printing a countdown line each minute; a time passed is a usage error.
//
// Needs a QGuiApplication (the release is assembled as a text document);
// the offscreen platform will do.
#pragma once

#include <QStringList>

namespace norvale::mailing {

// Exit statuses.
inline constexpr int kSendOk = 0;       // every recipient sent
inline constexpr int kSendRefused = 1;  // a check failed, the project cannot be read, or another
                                        // Norvale is sending it
inline constexpr int kSendUsage = 2;    // bad arguments, or an earlier mailing needs --resume or
                                        // --restart
inline constexpr int kSendStopped = 3;  // stopped by a signal
inline constexpr int kSendIncomplete = 4;  // some refused, not sent yet, or unconfirmed; or the
                                           // receiving servers refuse the sender
inline constexpr int kSendNotSaved = 5;  // the outcome could not be saved in the project; the
                                         // mailing journal beside it keeps it

// `arguments` are those after "send"; `executableDirectory` is the default
// data directory.
int runSendCommand(const QStringList& arguments, const QString& executableDirectory);

}  // namespace norvale::mailing
