// Tests run with an opened library: its data installed for the test thread.
#ifndef TAMZEL_TESTS_OPENER_H
#define TAMZEL_TESTS_OPENER_H

#include "amiga/exec.h"
#include "internal/slot_table.h"

// Tests call the slots of interface "main" by name: slot::VARNEL_shutdown.
namespace slot = tamzel::slot;

namespace tamzel_test {

// The opener every test program opens before its tests run.
amiga::Library* opener_base();
amiga::Interface* main_interface();

// Runs the calling thread with the test opener's data (for new threads).
class InOpener {
public:
    InOpener();
    ~InOpener();
    InOpener(const InOpener&) = delete;
    InOpener& operator=(const InOpener&) = delete;

private:
    void* saved_;
};

// A call through a slot of an interface "main".
template <class R, class... A>
R call_slot(amiga::Interface* iface, unsigned slot, A... a) {
    auto fn = reinterpret_cast<R (*)(amiga::Interface*, A...)>(iface->Vectors[slot]);
    return fn(iface, a...);
}

}  // namespace tamzel_test

#endif
