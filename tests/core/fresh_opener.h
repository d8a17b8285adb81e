// A second opener of the library with data of its own, for tests of state
// that the test program's opener has already used up.
#ifndef TAMZEL_TESTS_CORE_FRESH_OPENER_H
#define TAMZEL_TESTS_CORE_FRESH_OPENER_H

#include "amiga/exec.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"

namespace tamzel_test {

class FreshOpener {
public:
    FreshOpener() {
        base_ = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
        if (base_) main_ = amiga::extended(base_)->IMain;
    }
    ~FreshOpener() {
        if (base_) amiga::exec_interface()->CloseLibrary(base_);
    }
    FreshOpener(const FreshOpener&) = delete;
    FreshOpener& operator=(const FreshOpener&) = delete;

    amiga::Interface* main() const { return main_; }
    template <class R, class... A>
    R call(unsigned slot, A... a) const {
        return call_slot<R>(main_, slot, a...);
    }

private:
    amiga::Library* base_ = nullptr;
    amiga::Interface* main_ = nullptr;
};

}  // namespace tamzel_test

#endif
