// 68k callers on several tasks at once: each opens its own opener through
// LVO -6, calls through it and through its overflow library, and closes it.
#include <thread>
#include <vector>

#include "m68k/m68k_support.h"
#include "src/frame/tamzel_base.h"
#include "support/opener.h"

using namespace m68k_test;

namespace {

TEST(M68kThreads, OpenersMadeAndUsedFromSeveralTasks) {
    amiga::Library* resident = &reinterpret_cast<tamzel::LibraryBase*>(tamzel_test::opener_base())->parent->lib;
    constexpr int kTasks = 4, kRounds = 3;
    // Plain ints give each task an element of its own to write; std::vector<bool> packs its
    // elements into shared words, so the tasks would race on them.
    std::vector<int> ok(kTasks, 0);
    std::vector<std::thread> ts;
    for (int t = 0; t < kTasks; ++t)
        ts.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                Seen s = call(resident, -6, {});
                // A failed open leaves the round uncounted, so it shows up later as a total below
                // kRounds instead of a crash here.
                if (!s.d0) continue;
                auto* lib = static_cast<amiga::Library*>(emu::host_address(s.d0));
                auto* main = amiga::extended(lib)->IMain;
                const int l = lvo(slot::VARL_LIBRARY_CONTEXT_global_default);
                void* ctx = call(base_for(slot::VARL_LIBRARY_CONTEXT_global_default, lib), l, {}, true).p;
                bool same = ctx && ctx == tamzel_test::call_slot<void*>(main, slot::VARL_LIBRARY_CONTEXT_global_default);
                bool reserved = call(lib, lvo(4), {}, true).p == main;
                // The close comes last, after both pointers have been fetched through the opener.
                call(lib, -12, {});
                ok[t] += same && reserved;
            }
        });
    for (auto& th : ts) th.join();
    // The totals are read only after every join, so no lock is needed; a clean task scores 3.
    for (int t = 0; t < kTasks; ++t) EXPECT_EQ(ok[t], kRounds) << "task " << t;
}

}  // namespace
