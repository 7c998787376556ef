// The gateway's time in milliseconds since the run began: simulated,
// moved by the scenario's events and the plug-in's pauses, or with the
// lab the wall clock. The polling daemon's clock follows it in the
// scenario's timer units, and the detection timer falls due by it.
#ifndef GWSIM_GATEWAY_CLOCK_H
#define GWSIM_GATEWAY_CLOCK_H

#include <cstdint>

namespace gwsim::gw {

class Clock {
public:
    explicit Clock(uint64_t timerUnitMillis) : unit_(timerUnitMillis) {}

    uint64_t now() const { return now_; }
    // The polling daemon's timer unit.
    uint64_t unit() const { return unit_; }
    // What the story reads the time from.
    const uint64_t *source() const { return &now_; }
    // Time moves on to at (never back); the polling daemon's clock follows.
    void moveTo(uint64_t at);
    // A pause of the plug-in moves the time on; wall: it takes wall time.
    void pause(unsigned micros, bool wall);
    // The armed detection timer expired on the polling daemon's clock, and
    // its request has not been taken yet.
    bool timerDue() const { return timerDue_; }
    bool takeTimerDue();

    // The lab's time: the wall clock from the start of the lab.
    void startWall();
    uint64_t wallNow() const;
    // Waits that long on the wall clock, or less when a signal arrives.
    static void waitWall(uint64_t millis);

private:
    const uint64_t unit_;
    uint64_t now_ = 0;
    unsigned pauseRemainderMicros_ = 0;
    bool timerDue_ = false;
    uint64_t wallStart_ = 0;
};

}  // namespace gwsim::gw

#endif
