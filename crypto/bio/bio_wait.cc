// Waiting on a BIO until a deadline, and connecting with retries.
#include "internal/bio.h"
#include "internal/err.h"
#include "internal/runtime.h"
#include "internal/slots.h"
#include "varnel/err.h"

namespace {

namespace rt = tamzel::rt;

// 1 when waiting may go on, 0 at the deadline, -1 on error.
int wait_step(BIO* b, time_t deadline, unsigned nap_ms) {
    if (deadline == 0) return 1;  // no time limit
    long fd = BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr);
    // Only numbers from 1 to 255 are waited on with select. Others, including -1 for no
    // descriptor, fall back to a timed nap.
    if (fd > 0 && fd < 256)
        return BIO_socket_wait_ready(static_cast<int>(fd), BIO_check_flags(b, BIO_FLAGS_READ), deadline);
    long left = static_cast<long>(deadline) - static_cast<long>(rt::time(nullptr));
    if (left < 0) return 0;
    // The nap is cut to the time left: 2 seconds left with a nap of 5000 gives 2000 ms. In the
    // deadline's own second the limit is 1000 ms.
    unsigned long ms = left == 0 ? (nap_ms < 1000 ? nap_ms : 1000)
                                 : (static_cast<unsigned long>(left) * 1000 < nap_ms
                                        ? static_cast<unsigned long>(left) * 1000
                                        : nap_ms);
    rt::usleep(static_cast<uint32_t>(ms * 1000));
    return 1;
}

}  // namespace

extern "C" {

int BIO_wait(BIO* b, time_t deadline, unsigned int nap_ms) {
    int r = wait_step(b, deadline, nap_ms);
    if (r <= 0) VARL_RAISE(ERR_LIB_BIO, r == 0 ? BIO_R_TRANSFER_TIMEOUT : BIO_R_TRANSFER_ERROR);
    return r;
}

int BIO_do_connect_retry(BIO* b, int timeout, int nap_ms) {
    // A timeout of 0 or less gives no deadline. The two differ further down: 0 allows retries, a
    // negative value allows a single attempt.
    time_t deadline = timeout > 0 ? rt::time(nullptr) + timeout : 0;
    if (!b) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (nap_ms < 0) nap_ms = 100;
    // Non-blocking mode is needed only with a time limit, since a blocking connect could overrun
    // the deadline.
    BIO_ctrl(b, BIO_CTRL_SET_NBIO, timeout > 0, nullptr);
    for (;;) {
        // The mark lets a failed attempt's errors be removed before the next one.
        ERR_place_mark();
        long rv = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
        if (rv > 0) {
            ERR_drop_last_mark();
            return static_cast<int>(rv);
        }
        // Error and retry flag are both read before the reset below, which may change them.
        uint32_t err = ERR_peek_newest_code();
        bool retry = BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY) != 0;
        if (!ERR_SYSTEM_ERROR(err) && ERR_LIBRARY_ID(err) == ERR_LIB_BIO) {
            int reason = ERR_REASON_ID(err);
            if (reason == BIO_R_CONNECT_ERROR || reason == BIO_R_NBIO_CONNECT_ERROR || reason == ERR_R_SYS_LIB) {
                // After a failed connect the BIO has to start over; otherwise the next attempt
                // would carry on from the failed state.
                BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr);
                retry = true;
            }
        }
        if (timeout >= 0 && retry) {
            ERR_unwind_to_mark();
            int w = wait_step(b, deadline, static_cast<unsigned>(nap_ms));
            if (w > 0) continue;
            VARL_RAISE(ERR_LIB_BIO, w == 0 ? BIO_R_CONNECT_TIMEOUT : BIO_R_CONNECT_ERROR);
            return w;
        }
        ERR_drop_last_mark();
        // Makes sure the caller finds a reason in the queue even when the BIO reported none.
        if (err == 0) VARL_RAISE(ERR_LIB_BIO, BIO_R_CONNECT_ERROR);
        return -1;
    }
}

}  // extern "C"

TAMZEL_SLOT(BIO_wait, BIO_wait);
TAMZEL_SLOT(BIO_do_connect_retry, BIO_do_connect_retry);
