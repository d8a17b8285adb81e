/* Stand-in timer.device: unit 0 (waits, system time, E-clock) and unit 5
 * (entropy from the host's random source). */
#ifndef AMIGA_TIMER_H
#define AMIGA_TIMER_H

#include "amiga/exec.h"

namespace amiga {

constexpr ULONG UNIT_MICROHZ = 0;
constexpr ULONG UNIT_ENTROPY = 5;
constexpr uint16_t TR_ADDREQUEST = 9;
constexpr uint16_t TR_GETSYSTIME = 10;
constexpr uint16_t TR_READENTROPY = 12;

/* The sizes of the two requests on the real system; OpenDevice refuses a
 * request made smaller than its unit needs. */
constexpr ULONG TIMEREQUEST_SIZE = 40;
constexpr ULONG ENTROPYREQUEST_SIZE = 48;

struct TimeVal {
    ULONG Seconds;
    ULONG Microseconds;
};
struct TimeRequest {
    IORequest Request;
    TimeVal Time;
};
struct EClockVal {
    ULONG ev_hi;
    ULONG ev_lo;
};

struct TimerIFace : Interface {
    /* Seconds since 1978-01-01 of the local clock, and microseconds. */
    void GetSysTime(TimeVal* tv);
    /* Fills the count; returns the counting rate in Hz. */
    ULONG ReadEClock(EClockVal* ev);
};

}  // namespace amiga

#endif
