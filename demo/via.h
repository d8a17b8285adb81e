// Calling the library through an opener's interface "main".
#ifndef TAMZEL_DEMO_VIA_H
#define TAMZEL_DEMO_VIA_H

#include <cstddef>
#include <cstdio>

#include "amiga/exec.h"
#include "internal/slot_table.h"

namespace demo {

// A bare slot: the fixed and retired ones, which no header declares.
template <class R, class... A>
R call(amiga::Interface* iface, unsigned slot, A... a) {
    return reinterpret_cast<R (*)(amiga::Interface*, A...)>(iface->Vectors[slot])(iface, a...);
}

// One exported function reached through an interface's entry, typed by the
// public header's declaration, so arguments convert as in a direct call.
template <class F>
struct Call;
template <class R, class... A>
struct Call<R(A...)> {
    amiga::Interface* iface;
    R (*entry)(amiga::Interface*, A...);
    R operator()(A... a) const { return entry(iface, a...); }
};

template <class F>
Call<F> by_slot(amiga::Interface* iface, unsigned slot) {
    return {iface, reinterpret_cast<decltype(Call<F>::entry)>(iface->Vectors[slot])};
}

// Hands each printed error line to stdout (for ERR_print_to_callback).
inline int print_line(const char* line, size_t length, void*) {
    std::fwrite(line, 1, length, stdout);
    return 1;
}

}  // namespace demo

// VIA(main, EVP_MD_obtain)(nullptr, "SHA2-256", nullptr): the slot from the
// generated slot table.
#define VIA(iface, name) (::demo::by_slot<decltype(::name)>((iface), ::tamzel::slot::name))

#endif
