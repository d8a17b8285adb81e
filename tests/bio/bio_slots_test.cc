// BIO calls through the slots of interface "main", and per-opener numbering.
#include <gtest/gtest.h>

#include <string>

#include "amiga/exec.h"
#include "internal/bio.h"
#include "internal/cells.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"

namespace {

using tamzel_test::call_slot;

TEST(BioSlots, NewIndexesStartAt129InEachOpener) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* other = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ASSERT_NE(other, nullptr);
    amiga::Interface* theirs = amiga::extended(other)->IMain;
    EXPECT_EQ(call_slot<int>(theirs, 4887), 129);
    EXPECT_EQ(call_slot<int>(theirs, 4887), 130);
    {
        tamzel::DataScope scope(theirs->Data.EnvironmentVector);
        bio_module_cleanup();
    }
    exec->CloseLibrary(other);
}

TEST(BioSlots, MemoryRoundTripThroughTheInterface) {
    amiga::Interface* m = tamzel_test::main_interface();
    auto* meth = call_slot<const BIO_meth*>(m, 315);
    BIO* b = call_slot<BIO*>(m, 289, meth);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(call_slot<int>(m, 295, b, static_cast<const void*>("slot"), 4), 4);
    EXPECT_EQ(call_slot<int>(m, 276, b), 4);
    char buf[8] = {};
    EXPECT_EQ(call_slot<int>(m, 293, b, static_cast<void*>(buf), 8), 4);
    EXPECT_EQ(std::string(buf), "slot");
    EXPECT_EQ(call_slot<int>(m, 3409, b), BIO_TYPE_MEM);
    EXPECT_EQ(call_slot<int>(m, 291, b), 1);

    BIO* x;
    BIO* y;
    ASSERT_EQ(call_slot<int>(m, 348, &x, size_t{0}, &y, size_t{0}), 1);
    EXPECT_EQ(call_slot<size_t>(m, 278, x), 17408u);
    call_slot<void>(m, 292, x);
    call_slot<void>(m, 292, y);
}

}  // namespace
