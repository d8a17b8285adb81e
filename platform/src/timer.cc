// Stand-in timer.device, message ports and I/O requests, and the clock.
#include "amiga/timer.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

#include "standin_local.h"

namespace amiga {

namespace {

// Serves one in-process timer device: OpenDevice checks an I/O request and marks it, DoIO finishes
// its command before returning, and CloseDevice clears the marks. The clock, the last wait, the
// request sizes and the counters share one state object behind one mutex. A request has to come
// from alloc_other_object, because OpenDevice looks its size up in a table filled there. Freezing
// the clock turns waits into additions to the frozen time, so sleeping code returns at once and
// still sees time pass.
constexpr int64_t k1978 = 252460800;  // seconds from 1970-01-01 to 1978-01-01
constexpr ULONG kEClockRate = 50'000'000;

struct TimerState {
    std::mutex m;
    bool frozen = false;
    int64_t frozen_us = 0;  // since 1978
    standin::TimerWait last{0, 0, 0};
    // Keyed by request address and holding the size the caller asked for, not the larger size
    // allocated; OpenDevice judges by this figure.
    std::unordered_map<void*, ULONG> request_sizes;
    long open_devices = 0;
    // Negative means no override; zero or more is the byte count DoIO reports for an entropy read.
    long entropy_actual = -1;
    long entropy_reads = 0;
    Device device{};
    TimerIFace iface{};
};

// Built on first use and never deleted, so the device record stays valid during program exit. The
// static initialiser runs once even when threads race here.
TimerState& timer() {
    static TimerState* t = [] {
        auto* s = new TimerState;
        s->device.lib_Node.ln_Type = 3;  // a device
        s->device.lib_Node.ln_Name = "timer.device";
        s->device.lib_Version = 53;
        s->iface.Data.LibBase = &s->device;
        s->iface.Data.Version = 1;
        s->iface.Data.Name = "main";
        // This runs inside the static's initialiser, so it must not lead back into timer().
        detail::add_system_library(&s->device);
        return s;
    }();
    return *t;
}

int64_t host_now_us() {
    using namespace std::chrono;
    // Shifts the host's count to the 1978 epoch: 2922 days (eight years, two of them leap years)
    // of 86400 seconds.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() - k1978 * 1000000;
}

void wait_for(ULONG secs, ULONG micros) {
    TimerState& t = timer();
    {
        std::lock_guard<std::mutex> g(t.m);
        t.last = {secs, micros, t.last.count + 1};
        if (t.frozen) {
            // Widened before multiplying: 5000 seconds are 5000000000 microseconds, more than 32
            // bits hold.
            t.frozen_us += int64_t{secs} * 1000000 + micros;
            return;
        }
    }
    // The lock is already released; holding it here would block clock readers for the whole wait.
    std::this_thread::sleep_for(std::chrono::seconds(secs) + std::chrono::microseconds(micros));
}

LONG finish(IORequest* io, int8_t err) {
    io->io_Error = err;
    return err;
}

}  // namespace

namespace detail {

int64_t clock_us() {
    TimerState& t = timer();
    std::lock_guard<std::mutex> g(t.m);
    return t.frozen ? t.frozen_us : host_now_us();
}

void* alloc_other_object(ULONG type, const TagItem* tags) {
    if (type == ASOT_PORT) {
        auto* port = new (std::nothrow) MsgPort{};
        if (port) port->mp_SigTask = exec_interface()->FindTask(nullptr);
        return port;
    }
    if (type == ASOT_IOREQUEST) {
        auto size = static_cast<ULONG>(GetTagDataRaw(ASOIOR_Size, sizeof(IOStdReq), tags));
        size_t real = size;
        if (real < sizeof(IOStdReq)) real = sizeof(IOStdReq);
        // The block is at least as large as both structs, so the casts in DoIO stay inside it even
        // when a smaller size was asked for.
        if (real < sizeof(TimeRequest)) real = sizeof(TimeRequest);
        void* mem = ::operator new(real, std::nothrow);
        if (!mem) return nullptr;
        // A zero io_Device marks the request as not open: DoIO refuses it and CloseDevice ignores
        // it.
        std::memset(mem, 0, real);
        auto* io = static_cast<IORequest*>(mem);
        io->io_Message.mn_ReplyPort = reinterpret_cast<MsgPort*>(GetTagDataRaw(ASOIOR_ReplyPort, 0, tags));
        io->io_Message.mn_Length = static_cast<uint16_t>(size);
        TimerState& t = timer();
        std::lock_guard<std::mutex> g(t.m);
        t.request_sizes[mem] = size;
        return mem;
    }
    return nullptr;
}

void free_other_object(ULONG type, void* obj) {
    if (type == ASOT_PORT) {
        delete static_cast<MsgPort*>(obj);
    } else if (type == ASOT_IOREQUEST) {
        TimerState& t = timer();
        {
            std::lock_guard<std::mutex> g(t.m);
            // Forgotten before the memory is released, so a later block at the same address cannot
            // inherit the old size.
            t.request_sizes.erase(obj);
        }
        ::operator delete(obj);
    }
}

Interface* device_interface(Library* lib, const char* name) {
    TimerState& t = timer();
    if (lib == &t.device && std::strcmp(name, "main") == 0) return &t.iface;
    return nullptr;
}

}  // namespace detail

LONG ExecIFace::OpenDevice(const char* name, ULONG unit, IORequest* io, ULONG) {
    if (!io) return IOERR_OPENFAIL;
    TimerState& t = timer();
    std::string point = std::string("OpenDevice:") + (name ? name : "");
    bool fail = standin::should_fail(point.c_str());
    // Called before the || so that both failure points are consulted each time; unit 5 asks for
    // "OpenDevice:timer.device" and then "OpenDevice:timer.device:5".
    fail = standin::should_fail((point + ":" + std::to_string(unit)).c_str()) || fail;
    if (fail || !name || std::strcmp(name, "timer.device") != 0 || (unit != UNIT_MICROHZ && unit != UNIT_ENTROPY))
        return finish(io, IOERR_OPENFAIL);
    ULONG need = unit == UNIT_ENTROPY ? ENTROPYREQUEST_SIZE : TIMEREQUEST_SIZE;
    {
        std::lock_guard<std::mutex> g(t.m);
        auto it = t.request_sizes.find(io);
        // An address missing from the table gets the same error as a request that is too short,
        // and neither raises the open count.
        if (it == t.request_sizes.end() || it->second < need) return finish(io, IOERR_BADLENGTH);
        t.open_devices++;
    }
    io->io_Device = &t.device;
    // Stored plus one so that unit 0 does not look like a null pointer; DoIO takes the one off
    // again.
    io->io_Unit = reinterpret_cast<Unit*>(static_cast<uintptr_t>(unit + 1));
    return finish(io, 0);
}

void ExecIFace::CloseDevice(IORequest* io) {
    if (!io || !io->io_Device) return;
    TimerState& t = timer();
    // With the device cleared, a second close returns early and the count drops once per open.
    io->io_Device = nullptr;
    io->io_Unit = nullptr;
    std::lock_guard<std::mutex> g(t.m);
    t.open_devices--;
}

LONG ExecIFace::DoIO(IORequest* io) {
    if (!io || !io->io_Device) return IOERR_OPENFAIL;
    if (standin::should_fail("DoIO")) return finish(io, IOERR_OPENFAIL);
    ULONG unit = static_cast<ULONG>(reinterpret_cast<uintptr_t>(io->io_Unit)) - 1;
    if (unit == UNIT_MICROHZ) {
        auto* tr = reinterpret_cast<TimeRequest*>(io);
        if (io->io_Command == TR_ADDREQUEST) {
            // Surplus microseconds carry into the seconds: 1 s and 2500000 us become 3 s and
            // 500000 us.
            wait_for(tr->Time.Seconds + tr->Time.Microseconds / 1000000, tr->Time.Microseconds % 1000000);
            return finish(io, 0);
        }
        if (io->io_Command == TR_GETSYSTIME) {
            int64_t us = detail::clock_us();
            tr->Time = {static_cast<ULONG>(us / 1000000), static_cast<ULONG>(us % 1000000)};
            return finish(io, 0);
        }
        return finish(io, IOERR_NOCMD);
    }
    auto* sr = reinterpret_cast<IOStdReq*>(io);
    if (io->io_Command != TR_READENTROPY) return finish(io, IOERR_NOCMD);
    if (standin::should_fail("DoIO:entropy")) return finish(io, IOERR_OPENFAIL);
    auto* out = static_cast<uint8_t*>(sr->io_Data);
    long forced;
    {
        TimerState& t = timer();
        std::lock_guard<std::mutex> g(t.m);
        forced = t.entropy_actual;
        t.entropy_reads++;
    }
    if (forced >= 0) {
        // Writing stops at the buffer's end, but io_Actual reports the forced count: 40 forced on
        // a length of 32 fills at most 32 bytes and reports 40.
        ULONG fill = static_cast<ULONG>(forced) < sr->io_Length ? static_cast<ULONG>(forced) : sr->io_Length;
        ULONG got = 0;
        while (got < fill) {
            ssize_t n = getrandom(out + got, fill - got, 0);
            if (n <= 0) break;
            got += static_cast<ULONG>(n);
        }
        sr->io_Actual = static_cast<ULONG>(forced);
        return finish(io, 0);
    }
    ULONG done = 0;
    // getrandom may deliver less than asked, so the loop continues behind the filled part; an
    // error ends it, and the short count fails the request.
    while (done < sr->io_Length) {
        ssize_t n = getrandom(out + done, sr->io_Length - done, 0);
        if (n <= 0) break;
        done += static_cast<ULONG>(n);
    }
    sr->io_Actual = done;
    return finish(io, done == sr->io_Length ? 0 : IOERR_OPENFAIL);
}

void TimerIFace::GetSysTime(TimeVal* tv) {
    int64_t us = detail::clock_us();
    tv->Seconds = static_cast<ULONG>(us / 1000000);
    tv->Microseconds = static_cast<ULONG>(us % 1000000);
}

ULONG TimerIFace::ReadEClock(EClockVal* ev) {
    using namespace std::chrono;
    auto ns = static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
    // One tick is 1000000000 / 50000000 = 20 ns. The steady clock feeds this counter, so neither
    // freeze_clock nor a change of the host's date moves it.
    uint64_t ticks = ns / (1000000000 / kEClockRate);
    ev->ev_hi = static_cast<ULONG>(ticks >> 32);
    ev->ev_lo = static_cast<ULONG>(ticks);
    return kEClockRate;
}

namespace standin {

void freeze_clock(ULONG seconds, ULONG micros) {
    TimerState& t = timer();
    std::lock_guard<std::mutex> g(t.m);
    t.frozen = true;
    t.frozen_us = int64_t{seconds} * 1000000 + micros;
}

void thaw_clock() {
    TimerState& t = timer();
    std::lock_guard<std::mutex> g(t.m);
    // The next reading is host time again, so the clock may jump forwards or backwards from the
    // frozen value.
    t.frozen = false;
}

TimerWait last_timer_wait() {
    TimerState& t = timer();
    std::lock_guard<std::mutex> g(t.m);
    return t.last;
}

void set_entropy_actual(long actual) {
    TimerState& t = timer();
    std::lock_guard<std::mutex> g(t.m);
    // Stays in force for later reads until set again; a negative value removes the override.
    t.entropy_actual = actual;
}

long entropy_reads() {
    TimerState& t = timer();
    std::lock_guard<std::mutex> g(t.m);
    return t.entropy_reads;
}

long open_devices() {
    TimerState& t = timer();
    std::lock_guard<std::mutex> g(t.m);
    return t.open_devices;
}

}  // namespace standin
}  // namespace amiga
