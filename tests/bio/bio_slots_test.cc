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
    EXPECT_EQ(call_slot<int>(theirs, slot::BIO_get_new_index), 129);
    EXPECT_EQ(call_slot<int>(theirs, slot::BIO_get_new_index), 130);
    {
        tamzel::DataScope scope(theirs->Data.EnvironmentVector);
        bio_module_cleanup();
    }
    exec->CloseLibrary(other);
}

TEST(BioSlots, MemoryRoundTripThroughTheInterface) {
    amiga::Interface* m = tamzel_test::main_interface();
    auto* meth = call_slot<const BIO_meth*>(m, slot::BIO_sink_memory);
    BIO* b = call_slot<BIO*>(m, slot::BIO_create, meth);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(call_slot<int>(m, slot::BIO_write_bytes, b, static_cast<const void*>("slot"), 4), 4);
    EXPECT_EQ(call_slot<int>(m, slot::BIO_pending_count, b), 4);
    char buf[8] = {};
    EXPECT_EQ(call_slot<int>(m, slot::BIO_read_bytes, b, static_cast<void*>(buf), 8), 4);
    EXPECT_EQ(std::string(buf), "slot");
    EXPECT_EQ(call_slot<int>(m, slot::BIO_get_type_code, b), BIO_TYPE_MEM);
    EXPECT_EQ(call_slot<int>(m, slot::BIO_release, b), 1);

    BIO* x;
    BIO* y;
    ASSERT_EQ(call_slot<int>(m, slot::BIO_new_pair, &x, size_t{0}, &y, size_t{0}), 1);
    EXPECT_EQ(call_slot<size_t>(m, slot::BIO_pair_write_guarantee, x), 17408u);
    call_slot<void>(m, slot::BIO_release_void, x);
    call_slot<void>(m, slot::BIO_release_void, y);
}

}  // namespace
