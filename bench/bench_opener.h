// The opener a benchmark file runs in, and a scope that installs its data
// on the calling thread. Each file that includes this opens its own.
#ifndef TAMZEL_BENCH_OPENER_H
#define TAMZEL_BENCH_OPENER_H

#include "amiga/exec.h"
#include "tamzel/tamzel.h"

namespace {

amiga::Interface* opener() {
    static amiga::Interface* main = [] {
        amiga::Library* base = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
        return base ? amiga::extended(base)->IMain : nullptr;
    }();
    return main;
}

struct InData {
    InData() : saved(amiga::data_base_register()) {
        amiga::set_data_base_register(opener()->Data.EnvironmentVector);
    }
    ~InData() { amiga::set_data_base_register(saved); }
    InData(const InData&) = delete;
    InData& operator=(const InData&) = delete;
    void* saved;
};

// A scope in which the calling task has joined the opener (TLS contexts draw
// their ticket keys from the task's generator).
struct Task {
    Task() { slot(TAMZEL_SLOT_TASK_ATTACH); }
    ~Task() { slot(TAMZEL_SLOT_TASK_DETACH); }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    static void slot(unsigned n) {
        static const amiga::TagItem no_tags[] = {{amiga::TAG_DONE, 0}};
        auto fn = reinterpret_cast<uint32_t (*)(amiga::Interface*, const amiga::TagItem*)>(opener()->Vectors[n]);
        fn(opener(), no_tags);
    }
};

}  // namespace

#endif
