#include "gateway/clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "polld.h"

namespace gwsim::gw {

namespace {

// The monotonic clock in milliseconds.
uint64_t monotonicMillis() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace

void Clock::moveTo(uint64_t at) {
    now_ = std::max(now_, at);
    const uint64_t units = now_ / unit_;
    if (units > hostlist::polldClock() && hostlist::polldAdvance(units - hostlist::polldClock())) {
        timerDue_ = true;
    }
}

void Clock::pause(unsigned micros, bool wall) {
    if (wall) {
        struct timespec ts;
        ts.tv_sec = micros / 1000000;
        ts.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    const unsigned total = pauseRemainderMicros_ + micros;
    now_ += total / 1000;
    pauseRemainderMicros_ = total % 1000;
}

bool Clock::takeTimerDue() {
    const bool due = timerDue_;
    timerDue_ = false;
    return due;
}

void Clock::startWall() { wallStart_ = monotonicMillis(); }

uint64_t Clock::wallNow() const { return monotonicMillis() - wallStart_; }

void Clock::waitWall(uint64_t millis) {
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(millis / 1000);
    ts.tv_nsec = static_cast<long>(millis % 1000) * 1000000L;
    nanosleep(&ts, nullptr);  // a signal ends it early
}

}  // namespace gwsim::gw
