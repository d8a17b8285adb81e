// The encoder and decoder libraries keep no reason texts of their own: the
// reports of empty contexts print their reason numbers.
#include <string>

#include "internal/err.h"
#include "support/opener.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"
#include "varnel/err.h"

namespace {

// Peeks, so the report stays queued. The text lands in a std::string before the local buffer goes
// away.
std::string newest_text() {
    char buf[256];
    return ERR_code_text(ERR_peek_newest_code(), buf);
}

TEST(CodecReasons, EmptyContextsPrintTheirReasons) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    ERR_empty_queue();
    VARL_DECODER_CTX* dctx = VARL_DECODER_CTX_new();
    BIO* in = BIO_new_mem_buf("x", 1);
    EXPECT_EQ(VARL_DECODER_from_bio(dctx, in), 0);
    // The low digits of the code are the reason in hex: 0x66 is 102. With no text registered, the
    // number itself is printed.
    EXPECT_EQ(newest_text(), "error:1E000066:DECODER routines::reason(102)");
    BIO_release(in);
    VARL_DECODER_CTX_destroy(dctx);

    VARL_ENCODER_CTX* ectx = VARL_ENCODER_CTX_new();
    BIO* out = BIO_create(BIO_sink_memory());
    EXPECT_EQ(VARL_ENCODER_to_bio(ectx, out), 0);
    // 0x65 is 101. The decoder's report is still queued beneath this one, which is why the newest
    // code is read.
    EXPECT_EQ(newest_text(), "error:1D800065:ENCODER routines::reason(101)");
    BIO_release(out);
    VARL_ENCODER_CTX_destroy(ectx);
    ERR_empty_queue();
}

// The common reasons still print under both libraries.
TEST(CodecReasons, CommonReasonsPrint) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER)),
                 "passed a null parameter");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE)), "malloc failure");
    // A null text here is what makes a report fall back to the reason(...) form, while the shared
    // reasons above resolve under either library.
    EXPECT_EQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_DECODER, DECODER_R_DECODER_NOT_FOUND)), nullptr);
    EXPECT_EQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ENCODER, ENCODER_R_ENCODER_NOT_FOUND)), nullptr);
}

}  // namespace
