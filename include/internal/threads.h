/* Locks and run-once of the port. */
#ifndef TAMZEL_INTERNAL_THREADS_H
#define TAMZEL_INTERNAL_THREADS_H

#include "varnel/crypto.h"

/* The per-opener run-once lock: made at Open, freed at the last Close. */
int varl_once_lock_create(void);
int varl_once_lock_destroy(void);

/* There is no fork on this system. */
int varl_fork_id_none(void);

#ifdef __cplusplus
namespace tamzel {

/* Holds a lock exclusively (or shared) for a scope. */
class LockGuard {
public:
    explicit LockGuard(CRYPTO_SHARED_LOCK* lock, bool shared = false) : lock_(lock) {
        if (shared)
            CRYPTO_lock_shared(lock_);
        else
            CRYPTO_lock_exclusive(lock_);
    }
    ~LockGuard() { CRYPTO_lock_release(lock_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CRYPTO_SHARED_LOCK* lock_;
};

}  // namespace tamzel
#endif

#endif
