// Time, the calendar breakdown, waits and the task's timer requests.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <cstring>

#include "amiga/libraries.h"
#include "amiga/standin.h"
#include "amiga/timer.h"
#include "attached.h"
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

namespace rt = tamzel::rt;
namespace standin = amiga::standin;
using amiga::ULONG;

namespace {

constexpr int64_t k1978 = 252460800;

// Holds an input second and the fields expected for it. Weekdays count from Sunday as 0 and yday
// starts at 0, so 31 December is 364 in a common year and 365 in a leap year.
struct Calendar {
    int32_t secs;
    int year, mon, mday, hour, min, sec, wday, yday;
};

// Known dates (year since 1900, month from 0).
const Calendar kDates[] = {
    {0, 70, 0, 1, 0, 0, 0, 4, 0},                 // 1970-01-01, a Thursday
    {68255999, 72, 1, 29, 23, 59, 59, 2, 59},     // 1972-02-29 23:59:59
    {951782400, 100, 1, 29, 0, 0, 0, 2, 59},      // 2000-02-29
    {951868800, 100, 2, 1, 0, 0, 0, 3, 60},       // 2000-03-01
    {978220800, 100, 11, 31, 0, 0, 0, 0, 365},    // 2000-12-31, the last day of a 400-year cycle
    {1009756800, 101, 11, 31, 0, 0, 0, 1, 364},   // 2001-12-31
    {1078099199, 104, 1, 29, 23, 59, 59, 0, 59},  // 2004-02-29 23:59:59
    {1104451200, 104, 11, 31, 0, 0, 0, 5, 365},   // 2004-12-31, the last day of a 4-year block
    {2147483647, 138, 0, 19, 3, 14, 7, 2, 18},    // 2038-01-19 03:14:07
};

TEST(Time, GmtimeKnownDates) {
    for (const Calendar& c : kDates) {
        SCOPED_TRACE(c.secs);
        rt::time_t t = c.secs;
        rt::tm out;
        // The fill makes a field that gmtime_r leaves unwritten show up as a wrong value instead
        // of an accidental zero.
        std::memset(&out, 0x55, sizeof out);
        EXPECT_EQ(rt::gmtime_r(&t, &out), &out);
        EXPECT_EQ(out.tm_year, c.year);
        EXPECT_EQ(out.tm_mon, c.mon);
        EXPECT_EQ(out.tm_mday, c.mday);
        EXPECT_EQ(out.tm_hour, c.hour);
        EXPECT_EQ(out.tm_min, c.min);
        EXPECT_EQ(out.tm_sec, c.sec);
        EXPECT_EQ(out.tm_wday, c.wday);
        EXPECT_EQ(out.tm_yday, c.yday);
        EXPECT_EQ(out.tm_isdst, 0);
    }
}

TEST(Time, GmtimeAgreesWithTheHostOverTheWholeRange) {
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A fixed seed and unsigned wraparound give the same sequence on each run, so a failing
        // second can be reproduced.
        x = x * 1103515245u + 12345u;
        // Masking off the top bit keeps the input between 0 and 2147483647, so times before 1970
        // are not tried.
        int32_t secs = static_cast<int32_t>(x & 0x7FFFFFFF);
        // Every fourth value is moved to the edge of its day, alternating between the last and the
        // first second. With 100000 the day starts at 86400, so the result is 172799 when i is a
        // multiple of 8 and 86400 otherwise.
        if (i % 4 == 0) secs = secs / 86400 * 86400 + (i % 8 ? 0 : 86399);  // day edges
        rt::time_t t = secs;
        rt::tm mine;
        rt::gmtime_r(&t, &mine);
        std::time_t ht = secs;
        std::tm host;
        ASSERT_NE(::gmtime_r(&ht, &host), nullptr);
        ASSERT_EQ(mine.tm_year, host.tm_year) << secs;
        ASSERT_EQ(mine.tm_mon, host.tm_mon) << secs;
        ASSERT_EQ(mine.tm_mday, host.tm_mday) << secs;
        ASSERT_EQ(mine.tm_hour, host.tm_hour) << secs;
        ASSERT_EQ(mine.tm_min, host.tm_min) << secs;
        ASSERT_EQ(mine.tm_sec, host.tm_sec) << secs;
        ASSERT_EQ(mine.tm_wday, host.tm_wday) << secs;
        ASSERT_EQ(mine.tm_yday, host.tm_yday) << secs;
    }
}

class FrozenClock : public testing::Test {
protected:
    // 2020-09-13 12:26:40 UTC read off the local clock.
    static constexpr ULONG kLocal = 1600000000 - k1978;
    void SetUp() override { standin::freeze_clock(kLocal, 250000); }
    void TearDown() override {
        standin::thaw_clock();
        standin::clear_failures();
    }
};

TEST_F(FrozenClock, TimeAndTimeOfDayReadTheLocalClock) {
    rt::time_t stored = 0;
    EXPECT_EQ(rt::time(&stored), 1600000000);
    EXPECT_EQ(stored, 1600000000);
    EXPECT_EQ(rt::time(nullptr), 1600000000);
    rt::timeval tv{};
    // Both fields start at 1 so that the expected 0 and -1 prove they were written.
    rt::timezone tz{1, 1};
    ASSERT_EQ(rt::gettimeofday(&tv, &tz), 0);
    EXPECT_EQ(tv.tv_sec, 1600000000);
    EXPECT_EQ(tv.tv_usec, 250000);
    EXPECT_EQ(tz.tz_minuteswest, 0);
    EXPECT_EQ(tz.tz_dsttime, -1);
    // Both pointers are optional; with neither given the call still reports whether the task has a
    // timer, as the unattached test below shows.
    EXPECT_EQ(rt::gettimeofday(nullptr, nullptr), 0);
}

TEST_F(FrozenClock, WideTimeGoesPast2038) {
    EXPECT_EQ(rt::time64(), 1600000000);
    // 2050-01-01 and 2100-01-01, which the 32-bit reading cannot hold.
    for (int64_t t : {int64_t{2524608000}, int64_t{4102444800}}) {
        // An unsigned 32-bit count from 1978 still holds these dates: 4102444800 less k1978 is
        // 3849984000, below the limit of 4294967295.
        standin::freeze_clock(static_cast<ULONG>(t - k1978), 0);
        EXPECT_EQ(rt::time64(), t);
    }
}

TEST_F(FrozenClock, OffsetEastOfUtcIsTakenOff) {
    // A second opener made while the zone is one hour east.
    standin::set_timezone_offset(-60);
    // The offset is taken when the opener is made, so it must be set before this line and may be
    // reset right after. The opener keeps its -60, and DataScope below makes the calls use that
    // opener's data.
    tamzel_test::OtherOpener other;
    standin::set_timezone_offset(0);
    ASSERT_TRUE(other.ok());
    tamzel::DataScope scope(other.data());
    // Minutes count west of UTC, so -60 means the local clock runs an hour ahead and 3600 seconds
    // come off.
    EXPECT_EQ(rt::time(nullptr), 1600000000 - 3600);
    rt::timeval tv{};
    rt::timezone tz{};
    ASSERT_EQ(rt::gettimeofday(&tv, &tz), 0);
    EXPECT_EQ(tv.tv_sec, 1600000000 - 3600);
    EXPECT_EQ(tz.tz_minuteswest, -60);
}

TEST_F(FrozenClock, UsleepWaitsSecondsAndMicroseconds) {
    // 2500000 splits into 2 seconds and 500000 microseconds, while 999999 and 1000000 lie on
    // either side of the split. Even a wait of 0 is expected to send one request.
    const uint32_t waits[] = {2500000, 1, 999999, 1000000, 0};
    for (uint32_t us : waits) {
        SCOPED_TRACE(us);
        rt::timeval a{}, b{};
        ASSERT_EQ(rt::gettimeofday(&a, nullptr), 0);
        long count = standin::last_timer_wait().count;
        EXPECT_EQ(rt::usleep(us), 0);
        standin::TimerWait w = standin::last_timer_wait();
        EXPECT_EQ(w.count, count + 1);
        EXPECT_EQ(w.seconds, us / 1000000);
        EXPECT_EQ(w.micros, us % 1000000);
        ASSERT_EQ(rt::gettimeofday(&b, nullptr), 0);
        // The frozen clock moves only by the waits made through it, so the difference is exact.
        // The 64-bit arithmetic keeps the multiplication from overflowing.
        EXPECT_EQ((int64_t{b.tv_sec} - a.tv_sec) * 1000000 + b.tv_usec - a.tv_usec, int64_t{us});
    }
}

// A wait that fails is not the same as having no timer: here DoIO fails once and usleep still
// returns 0, while a task without a record gets -1.
TEST_F(FrozenClock, UsleepSucceedsWhateverTheRequestReturns) {
    ASSERT_EQ(rt::usleep(1), 0);  // the timer is open
    standin::fail("DoIO", 0, 1);
    EXPECT_EQ(rt::usleep(10), 0);
}

TEST(Timer, TaskWithoutRecordHasNoTimer) {
    tamzel_test::run_unattached([] {
        EXPECT_EQ(rt::gettimeofday(nullptr, nullptr), -1);
        EXPECT_EQ(rt::usleep(1), -1);
    });
    EXPECT_EQ(tamzel_task_timer(nullptr), nullptr);
    EXPECT_EQ(tamzel_task_entropy_timer(nullptr), nullptr);
}

TEST(Timer, MonotonicClockAdvancesAndIsZeroWithoutATimer) {
    const uint64_t a = rt::monotonic_us();
    // Zero is the answer for a missing timer, so a real reading has to differ from it.
    ASSERT_NE(a, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const uint64_t b = rt::monotonic_us();
    // sleep_for waits at least the time given, which makes 3000 microseconds a firm lower bound;
    // the upper bound of ten seconds leaves room for a busy host.
    EXPECT_GE(b, a + 3000);
    EXPECT_LT(b, a + 10000000);
    tamzel_test::run_unattached([] { EXPECT_EQ(rt::monotonic_us(), 0u); });
}

TEST(Timer, RequestsShareOnePortAndCloseCleanly) {
    long objects = standin::live_sys_objects(), devices = standin::open_devices();
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    tamzel_test::run_attached(none, [&] {
        tamzel::TaskRecord* rec = tamzel::tamzel_task_record();
        ASSERT_NE(rec, nullptr);
        amiga::IORequest* t = tamzel_task_timer(rec);
        ASSERT_NE(t, nullptr);
        // The request is kept in the record, so a second call returns the same one and opens
        // nothing more.
        EXPECT_EQ(tamzel_task_timer(rec), t);
        amiga::IORequest* e = tamzel_task_entropy_timer(rec);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(tamzel_task_entropy_timer(rec), e);
        EXPECT_EQ(t->io_Message.mn_ReplyPort, e->io_Message.mn_ReplyPort);
        EXPECT_EQ(t->io_Message.mn_ReplyPort, rec->timer_port);
        EXPECT_NE(rec->timer_iface, nullptr);
        // One device open for each request. The count was taken before attaching, so attaching by
        // itself opens no timer device.
        EXPECT_EQ(standin::open_devices(), devices + 2);

        // The E-clock counts on as a 64-bit value in two words.
        auto* timer = static_cast<amiga::TimerIFace*>(rec->timer_iface);
        amiga::EClockVal e1{}, e2{};
        EXPECT_GT(timer->ReadEClock(&e1), 0u);
        timer->ReadEClock(&e2);
        // The two words are joined before comparing, because the low word alone can wrap between
        // the readings.
        EXPECT_GE((uint64_t{e2.ev_hi} << 32 | e2.ev_lo), (uint64_t{e1.ev_hi} << 32 | e1.ev_lo));
        // The three objects are the shared port and the two requests.
        EXPECT_EQ(standin::live_sys_objects(), objects + 3);

        // The entropy unit fills the data it is given.
        auto* sr = reinterpret_cast<amiga::IOStdReq*>(e);
        uint8_t buf[32] = {};
        sr->io_Command = amiga::TR_READENTROPY;
        sr->io_Length = sizeof buf;
        sr->io_Data = buf;
        EXPECT_EQ(amiga::exec_interface()->DoIO(e), 0);
        EXPECT_EQ(sr->io_Actual, sizeof buf);
        int nonzero = 0;
        for (uint8_t b : buf) nonzero += b != 0;
        EXPECT_GT(nonzero, 0);
    });
    // Nothing in the body closes the timers; the counts return to their start because ending the
    // attachment does it.
    EXPECT_EQ(standin::open_devices(), devices);
    EXPECT_EQ(standin::live_sys_objects(), objects);
}

// Each call a timer open makes can fail; what the open made is undone and
// the next use tries again.
TEST(Timer, FailedOpenUndoesItsStepsAndIsRetried) {
    struct Case {
        const char* point;
        bool entropy;
    };
    // Text after the first colon narrows the failure to one kind of object, device or unit, so
    // that each step of an open can be failed by itself.
    const Case cases[] = {
        {"AllocSysObject:5", false},        {"AllocSysObject:0", false}, {"OpenDevice:timer.device:0", false},
        {"GetInterface:timer.device", false}, {"AllocSysObject:5", true},  {"AllocSysObject:0", true},
        {"OpenDevice:timer.device:5", true},
    };
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        long objects = standin::live_sys_objects(), devices = standin::open_devices();
        tamzel_test::run_attached(none, [&] {
            tamzel::TaskRecord* rec = tamzel::tamzel_task_record();
            auto open = [&] { return c.entropy ? tamzel_task_entropy_timer(rec) : tamzel_task_timer(rec); };
            // Only one call fails, which leaves the retry below free to succeed.
            standin::fail(c.point, 0, 1);
            EXPECT_EQ(open(), nullptr);
            EXPECT_EQ(rec->timer_port, nullptr);
            EXPECT_EQ(rec->timer_iface, nullptr);
            EXPECT_EQ(standin::live_sys_objects(), objects);
            EXPECT_EQ(standin::open_devices(), devices);
            if (!c.entropy) {
                // In the plain timer rows this call is the retry that opens the timer, and open()
                // below then returns the request already made. In the entropy rows open() is
                // itself the retry.
                EXPECT_EQ(rt::gettimeofday(nullptr, nullptr), 0);
            }
            EXPECT_NE(open(), nullptr);
            standin::clear_failures();
        });
        EXPECT_EQ(standin::live_sys_objects(), objects);
        EXPECT_EQ(standin::open_devices(), devices);
    }
}

// A failed open may undo only what it made itself. The port came from the earlier entropy open and
// its request still replies there, so it must survive, and the retry then uses it.
TEST(Timer, FailureAfterThePortExistsKeepsThePort) {
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    tamzel_test::run_attached(none, [&] {
        tamzel::TaskRecord* rec = tamzel::tamzel_task_record();
        ASSERT_NE(tamzel_task_entropy_timer(rec), nullptr);
        void* port = rec->timer_port;
        standin::fail("GetInterface:timer.device", 0, 1);
        EXPECT_EQ(tamzel_task_timer(rec), nullptr);
        EXPECT_EQ(rec->timer_port, port);
        EXPECT_NE(tamzel_task_timer(rec), nullptr);
        standin::clear_failures();
    });
}

}  // namespace
