// The libFuzzer side of every target: opens the library once, attaches the
// fuzzing thread and keeps its opener data installed.
#include <cstdio>

#include "amiga/exec.h"
#include "fuzz/fuzz_target.h"
#include "tamzel/tamzel.h"

void tamzel_fuzz::fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, file, line);
    __builtin_trap();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    amiga::Library* base = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    if (!base) __builtin_trap();
    amiga::Interface* main = amiga::extended(base)->IMain;
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    auto attach = reinterpret_cast<uint32_t (*)(amiga::Interface*, const amiga::TagItem*)>(
        main->Vectors[TAMZEL_SLOT_TASK_ATTACH]);
    attach(main, none);
    // The fuzzer calls back on this thread only: keep the opener's data installed.
    amiga::set_data_base_register(main->Data.EnvironmentVector);
    return 0;
}
