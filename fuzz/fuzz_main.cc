// The libFuzzer side of every target: one program holds them all, and each
// target's name is a link to it (fuzz_<name>); the program runs the target
// its name gives. It opens the library once, attaches the fuzzing thread and
// keeps its opener data installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "amiga/exec.h"
#include "fuzz/fuzz_target.h"
#include "tamzel/tamzel.h"

namespace tamzel_fuzz {

namespace {
Body chosen = nullptr;
}  // namespace

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", what, file, line);
    __builtin_trap();
}

}  // namespace tamzel_fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* self = *argc > 0 ? (*argv)[0] : "";
    const char* base_name = std::strrchr(self, '/') ? std::strrchr(self, '/') + 1 : self;
    constexpr char kPrefix[] = "fuzz_";
    if (std::strncmp(base_name, kPrefix, sizeof kPrefix - 1) == 0)
        for (auto* r = tamzel_fuzz::registered(); r; r = r->next)
            if (std::strcmp(base_name + sizeof kPrefix - 1, r->name) == 0) tamzel_fuzz::chosen = r->body;
    if (!tamzel_fuzz::chosen) {
        std::fprintf(stderr, "%s: run this program as fuzz_<target>, a link to it; the targets:\n", self);
        for (auto* r = tamzel_fuzz::registered(); r; r = r->next) std::fprintf(stderr, "  %s\n", r->name);
        std::exit(2);
    }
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tamzel_fuzz::chosen(data, size); }
