/* Holds a system semaphore, exclusively or shared, for a scope. The exec
 * interface is passed in, so the port runtime and the toolkit share it. */
#ifndef TAMZEL_INTERNAL_SEMAPHORE_H
#define TAMZEL_INTERNAL_SEMAPHORE_H

#include "amiga/exec.h"

namespace tamzel {

class SemaphoreGuard {
public:
    SemaphoreGuard(amiga::ExecIFace* exec, amiga::SignalSemaphore* sem, bool shared = false) : exec_(exec), sem_(sem) {
        if (shared)
            exec_->ObtainSemaphoreShared(sem_);
        else
            exec_->ObtainSemaphore(sem_);
    }
    ~SemaphoreGuard() { exec_->ReleaseSemaphore(sem_); }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

private:
    amiga::ExecIFace* exec_;
    amiga::SignalSemaphore* sem_;
};

}  // namespace tamzel

#endif
