// A second copy of the program as far as the single-instance check goes.
//
//   instance_probe DIR          exit 0 after printing "acquired" when it got
//                               the lock; else 3 when the running copy
//                               answered the raise request, 4 when it did not
//   instance_probe DIR crash    acquire, then end without releasing anything
#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/instance_guard.h"

int main(int argc, char* argv[]) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    const bool crash = argc > 2 && std::strcmp(argv[2], "crash") == 0;

    norvale::shell::InstanceGuard guard(QString::fromLocal8Bit(argv[1]));
    if (guard.acquire()) {
        std::puts("acquired");
        std::fflush(stdout);
        if (crash) std::_Exit(0);
        return 0;
    }
    return guard.askRunningCopyToRaise() ? 3 : 4;
}
