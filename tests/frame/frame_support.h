// Shared by the frame tests: opening and fully unloading the library.
#ifndef TAMZEL_TESTS_FRAME_SUPPORT_H
#define TAMZEL_TESTS_FRAME_SUPPORT_H

#include <gtest/gtest.h>

#include "amiga/libraries.h"
#include "amiga/standin.h"
#include "src/frame/tamzel_base.h"
#include "tamzel/tamzel.h"

namespace frame_test {

// All helpers below reach exec through this one call, so no test has to keep the interface itself.
inline amiga::ExecIFace* exec() { return amiga::exec_interface(); }

inline tamzel::LibraryBase* as_base(amiga::Library* lib) { return reinterpret_cast<tamzel::LibraryBase*>(lib); }

inline amiga::Interface* main_of(amiga::Library* lib) { return amiga::extended(lib)->IMain; }
inline amiga::Interface* manager_of(amiga::Library* lib) { return amiga::extended(lib)->ILibrary; }

inline amiga::Library* open() { return exec()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION); }

// R and the deduced A form the whole signature of the call, so each argument must already have the
// type the slot expects; a wrong one still compiles. The interface itself goes in first, ahead of
// the others.
template <class R, class... A>
R call_slot(amiga::Interface* iface, unsigned slot, A... a) {
    return reinterpret_cast<R (*)(amiga::Interface*, A...)>(iface->Vectors[slot])(iface, a...);
}

// Accepts an opener's base as well as the resident one. The result is null when the expunge is put
// off.
inline amiga::APTR manager_expunge(amiga::Library* lib) {
    amiga::Interface* m = manager_of(lib);
    return reinterpret_cast<amiga::APTR (*)(amiga::Interface*)>(m->Vectors[6])(m);
}

// What the stand-in holds, to show that a sequence left nothing behind.
struct Held {
    // now() fills these by position, so the order here and the order of its calls must stay the
    // same.
    long objects, vecs, copies, dos, elf, intuition, utility, locale, timezone;
    static Held now() {
        using namespace amiga::standin;
        return {live_sys_objects(),        live_vec_allocs(),           live_data_copies(),
                open_libraries("dos.library"), open_libraries("elf.library"), open_libraries("intuition.library"),
                open_libraries("utility.library"), open_libraries("locale.library"),
                open_libraries("timezone.library")};
    }
    bool operator==(const Held&) const = default;
};

inline void PrintTo(const Held& h, std::ostream* os) {
    *os << "{objects " << h.objects << ", vecs " << h.vecs << ", copies " << h.copies << ", dos " << h.dos << ", elf "
        << h.elf << ", intuition " << h.intuition << ", utility " << h.utility << ", locale " << h.locale
        << ", timezone " << h.timezone << "}";
}

// Each test starts with the library not loaded, so opener ids start at 1.
class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        amiga::standin::clear_failures();
        baseline_ = Held::now();
    }
    // Failures are cleared first, since unload() has to open the library again. Comparing comes
    // last, once the openers and the resident base are gone.
    void TearDown() override {
        amiga::standin::clear_failures();
        for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) exec()->CloseLibrary(*it);
        opened_.clear();
        unload();
        EXPECT_EQ(Held::now(), baseline_);
    }
    // Removes a loaded library that has no openers left.
    static void unload() {
        // Opening is the way to reach the resident base; a library that was not loaded is loaded
        // for this and removed again. The parent is read before the close, because the opener's
        // base must not be used after it.
        amiga::Library* lib = open();
        if (!lib) return;
        tamzel::LibraryBase* res = as_base(lib)->parent;
        exec()->CloseLibrary(lib);
        exec()->RemLibrary(&res->lib);
    }
    // Null passes through unrecorded, so a test can wrap open() first and assert afterwards.
    amiga::Library* keep(amiga::Library* lib) {
        if (lib) opened_.push_back(lib);
        return lib;
    }
    void forget(amiga::Library* lib) { std::erase(opened_, lib); }

    Held baseline_{};
    std::vector<amiga::Library*> opened_;
};

}  // namespace frame_test

#endif
