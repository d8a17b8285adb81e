// The operations through interface "main", and the tuning values and
// options text held per opener.
#include <gtest/gtest.h>

#include <string>

#include "amiga/exec.h"
#include "internal/mem.h"
#include "support/hex.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/bn.h"

using tamzel_test::call_slot;

namespace {

// The number stays in a throughout: the product and the increment are both written back over their
// own operand, so the text read later is 123456789012345678901234567890 * 1000 + 7.
TEST(BnSlots, ArithmeticThroughTheInterface) {
    amiga::Interface* m = tamzel_test::main_interface();
    auto* a = call_slot<BIGNUM*>(m, slot::BN_new);
    auto* b = call_slot<BIGNUM*>(m, slot::BN_new);
    auto* ctx = call_slot<BN_CTX*>(m, slot::BN_CTX_create);
    ASSERT_TRUE(a && b && ctx);
    // The return value is the count of digits taken from the string, 30 here, rather than a plain
    // 1 for success.
    EXPECT_EQ(call_slot<int>(m, slot::BN_from_decimal, &a, "123456789012345678901234567890"), 30);
    EXPECT_EQ(call_slot<int>(m, slot::BN_assign_word, b, BN_ULONG{1000}), 1);
    EXPECT_EQ(call_slot<int>(m, slot::BN_multiply, a, a, b, ctx), 1);
    EXPECT_EQ(call_slot<int>(m, slot::BN_increment_by_word, a, BN_ULONG{7}), 1);
    auto* text = call_slot<char*>(m, slot::BN_bn2dec, a);
    EXPECT_STREQ(text, "123456789012345678901234567890007");
    VARL_free(text);
    BIGNUM* q = call_slot<BIGNUM*>(m, slot::BN_new);
    // Since 7 is below the divisor 1000, the remainder must be exactly 7. b is divisor and
    // remainder at once, so the divisor has to be used up before the remainder lands in it.
    EXPECT_EQ(call_slot<int>(m, slot::BN_div, q, b, a, b, ctx), 1);  // rm into b
    EXPECT_EQ(call_slot<BN_ULONG>(m, slot::BN_read_word, b), 7u);
    call_slot<void>(m, slot::BN_CTX_destroy, ctx);
    call_slot<void>(m, slot::BN_destroy, q);
    call_slot<void>(m, slot::BN_destroy, b);
    call_slot<void>(m, slot::BN_wipe_and_destroy, a);
}

TEST(BnSlots, TuningValuesBelongToTheOpener) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* other = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ASSERT_NE(other, nullptr);
    amiga::Interface* mine = tamzel_test::main_interface();
    amiga::Interface* theirs = amiga::extended(other)->IMain;
    // Both openers are set before either is read; shared storage would make the first read below
    // return 9 instead of 3.
    call_slot<void>(mine, slot::BN_set_tuning_params, 3, 4, 5, 6);
    call_slot<void>(theirs, slot::BN_set_tuning_params, 9, -1, -1, -1);
    EXPECT_EQ(call_slot<int>(mine, slot::BN_get_tuning_param, 0), 3);
    EXPECT_EQ(call_slot<int>(theirs, slot::BN_get_tuning_param, 0), 9);
    // A parameter passed as -1 must read back as 0, not as -1.
    EXPECT_EQ(call_slot<int>(theirs, slot::BN_get_tuning_param, 1), 0);
    auto* t1 = call_slot<const char*>(mine, slot::BN_options_text);
    auto* t2 = call_slot<const char*>(theirs, slot::BN_options_text);
    EXPECT_STREQ(t1, "bn(64,32)");
    EXPECT_STREQ(t2, "bn(64,32)");
    EXPECT_NE(t1, t2);  // each opener's own buffer
    // Closed last, because theirs and t2 were obtained through this opening.
    exec->CloseLibrary(other);
}

}  // namespace

extern "C" int bn_c_square_and_divide(unsigned char out[16]);

namespace {

TEST(BnSlots, PublicHeaderWorksFromC) {
    unsigned char out[16];
    int n = bn_c_square_and_divide(out);
    ASSERT_EQ(n, 12);
    // (2^64 - 1) * (2^32 - 1) gives these 12 bytes. The length is asserted first because it sets
    // the end of the range read from out.
    EXPECT_EQ(tamzel_test::Bytes(out, out + n), tamzel_test::hex("FFFFFFFEFFFFFFFF00000001"));
}

}  // namespace
