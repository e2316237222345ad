// What a delivery engine asks before each message goes: how long to wait
// so that the route's limits hold, and what it tells back (a message
// handed out, a throttling reply, a message taken). The mailing's pace
// over its sending log implements it; the engines only wait as told.
//
// Owner's thread.
#pragma once

#include <QtGlobal>

namespace norvale::delivery {

class Pacer {
public:
    virtual ~Pacer() = default;
    // 0: one may go now; above 0: ask again after that many ms; below 0:
    // none may go in this run (the day's budget is spent).
    virtual qint64 waitMs() = 0;
    virtual void handedOut() = 0;
    // The server asked for a slower pace.
    virtual void throttled() = 0;
    // The server took a message.
    virtual void delivered() = 0;
};

}  // namespace norvale::delivery
