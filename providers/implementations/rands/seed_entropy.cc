// System entropy: timer.device's entropy unit first, then the jitter of
// one-microsecond waits measured with the E-clock; and per-call nonce
// material. Everything runs on the calling task's own requests.
#include <cstring>

#include "amiga/timer.h"
#include "internal/rand_pool.h"
#include "internal/runtime.h"
#include "internal/word_io.h"
#include "varnel/crypto.h"
#include "varnel/sha.h"

using namespace amiga;

namespace {

// Fills an entropy pool from timer.device and supplies the distinguishing bytes for nonces.
// Gathering asks the device's entropy source first, and timing jitter then makes up whatever the
// pool still lacks. Both sources hash their raw bytes with SHA-256 before adding them, and both
// use requests that the runtime holds for the calling task, so a task that is not attached gathers
// nothing.
constexpr size_t kBlock = 32;
// One byte per timed wait; with the four bytes of system time they fill a 32-byte block.
constexpr int kSamples = 28;
constexpr int kMaxWaits = 1000;

void gather_unit5(VARL_ENTROPY_POOL* pool) {
    size_t needed = varl_rand_pool_bytes_needed(pool, 1);
    if (needed == 0) return;
    IORequest* io = tamzel::rt::task_entropy_request();
    if (!io) return;
    auto* sr = reinterpret_cast<IOStdReq*>(io);
    unsigned char buf[kBlock];
    unsigned char digest[SHA256_DIGEST_LENGTH];
    while (needed > 0) {
        sr->io_Command = TR_READENTROPY;
        sr->io_Length = kBlock;
        sr->io_Data = buf;
        // Cleared so that a count left by an earlier read cannot be mistaken for this one.
        sr->io_Actual = 0;
        if (tamzel::IExec->DoIO(io) != 0) break;
        size_t n = sr->io_Actual;
        // A read that delivers nothing ends the phase; a device claiming
        // more than it was asked for is held to the buffer.
        if (n == 0) break;
        if (n > kBlock) n = kBlock;
        SHA256_oneshot(buf, n, digest);
        // Credits at most the bytes actually read, at 8 bits each: a 20-byte read adds 20 digest
        // bytes and 160 bits, although the digest has 32.
        size_t take = n < needed ? n : needed;
        needed -= take;
        if (!varl_rand_pool_add(pool, digest, take, take * 8)) break;
    }
    VARNEL_wipe(buf, sizeof(buf));
    VARNEL_wipe(digest, sizeof(digest));
}

void gather_jitter(VARL_ENTROPY_POOL* pool) {
    // The factor 4 matches the credit below of 2 bits per byte: four bytes are added for each 8
    // bits wanted.
    size_t needed = varl_rand_pool_bytes_needed(pool, 4);
    if (needed == 0) return;
    IORequest* io = tamzel::rt::task_wait_request();
    TimerIFace* timer = tamzel::rt::task_timer_interface();
    if (!io || !timer) return;
    auto* tr = reinterpret_cast<TimeRequest*>(io);
    unsigned char block[kBlock];
    unsigned char digest[SHA256_DIGEST_LENGTH];
    EClockVal ev;
    timer->ReadEClock(&ev);
    while (needed > 0) {
        bool stop = false;
        for (int i = 0; i < kSamples && !stop; i++) {
            for (int waits = 1;; waits++) {
                // The request is filled in again on each pass, as timer.device may change its time
                // fields.
                io->io_Command = TR_ADDREQUEST;
                tr->Time.Seconds = 0;
                tr->Time.Microseconds = 1;
                if (tamzel::IExec->DoIO(io) != 0) {
                    stop = true;
                    break;
                }
                ULONG prev = ev.ev_lo;
                timer->ReadEClock(&ev);
                // A previous reading of zero is not used as a baseline; the wait is repeated, up
                // to kMaxWaits times.
                if (prev != 0) {
                    // Keeps the low byte of the elapsed ticks. Unsigned subtraction survives a
                    // wrap: from FFFFFFFE to 00000010 gives 0x12.
                    block[i] = static_cast<unsigned char>(ev.ev_lo - prev);
                    break;
                }
                if (waits >= kMaxWaits) {
                    stop = true;
                    break;
                }
            }
        }
        TimeVal tv;
        timer->GetSysTime(&tv);
        tamzel::word::store_be32(block + kSamples, tv.Microseconds);
        // Leaves before hashing, since an interrupted round has not filled every sample.
        if (stop) break;
        size_t take = needed < kBlock ? needed : kBlock;
        SHA256_oneshot(block, kBlock, digest);
        if (!varl_rand_pool_add(pool, digest, take, take * 2)) break;
        needed -= take;
    }
    VARNEL_wipe(block, sizeof(block));
    VARNEL_wipe(digest, sizeof(digest));
}

}  // namespace

extern "C" {

size_t varl_pool_gather_entropy(VARL_ENTROPY_POOL* pool) {
    if (tamzel::rt::task_attached()) {
        gather_unit5(pool);
        gather_jitter(pool);
    }
    // Reports what the pool holds, so a failed source shows up only as a smaller result.
    return varl_rand_pool_entropy_ready(pool);
}

int varl_pool_add_nonce_material(VARL_ENTROPY_POOL* pool) {
    // Zero-filled, so the time fields have a defined value when no timer is available.
    unsigned char data[16] = {};
    Task* task = tamzel::IExec->FindTask(nullptr);
    // The stand-in's tasks carry no process number: the task's address.
    tamzel::word::store_be32(data, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task)));
    tamzel::word::store_be32(data + 4, static_cast<uint32_t>(CRYPTO_current_thread()));
    if (tamzel::rt::task_attached()) {
        if (TimerIFace* timer = tamzel::rt::task_timer_interface()) {
            TimeVal tv;
            timer->GetSysTime(&tv);
            tamzel::word::store_be32(data + 8, tv.Seconds);
            tamzel::word::store_be32(data + 12, tv.Microseconds);
        }
    }
    // Credited with no entropy: these bytes tell calls apart but can be predicted.
    return varl_rand_pool_add(pool, data, sizeof(data), 0);
}

// Needs only the wait request; the device's entropy source is optional, as gather_unit5 simply
// returns without it.
int varl_entropy_source_init(void) { return tamzel::rt::task_wait_request() != nullptr; }

void varl_entropy_source_cleanup(void) {}

void varl_entropy_source_keep_open(int) {}

}  // extern "C"
