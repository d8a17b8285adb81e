/*
 * Opens the library once for the whole test program and keeps its base and "main" interface in two
 * globals that the tests and InOpener read. The main thread is attached, runs the tests with the
 * interface's data installed, then undoes this in reverse: data register, attachment, library.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "amiga/exec.h"
#include "support/opener.h"
#include "support/scratch_folder.h"
#include "tamzel/tamzel.h"

namespace tamzel_test {
namespace {
amiga::Library* g_base = nullptr;
amiga::Interface* g_main = nullptr;
}  // namespace

amiga::Library* opener_base() { return g_base; }
amiga::Interface* main_interface() { return g_main; }

// Reads g_main, so no InOpener may be made before main() has set it.
InOpener::InOpener() : saved_(amiga::data_base_register()) {
    amiga::set_data_base_register(g_main->Data.EnvironmentVector);
}
InOpener::~InOpener() { amiga::set_data_base_register(saved_); }

}  // namespace tamzel_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const tamzel_test::ScratchFolder scratch;
    amiga::ExecIFace* exec = amiga::exec_interface();
    tamzel_test::g_base = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    if (!tamzel_test::g_base) {
        std::fprintf(stderr, "cannot open " TAMZEL_LIBRARY_NAME "\n");
        return 1;
    }
    tamzel_test::g_main = amiga::extended(tamzel_test::g_base)->IMain;
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    tamzel_test::call_slot<uint32_t>(tamzel_test::g_main, TAMZEL_SLOT_TASK_ATTACH, none);
    int rc;
    {
        // The block puts the old register value back before the detach and the close.
        tamzel_test::InOpener in;
        rc = RUN_ALL_TESTS();
    }
    tamzel_test::call_slot<uint32_t>(tamzel_test::g_main, TAMZEL_SLOT_TASK_DETACH, none);
    exec->CloseLibrary(tamzel_test::g_base);
    return rc;
}
