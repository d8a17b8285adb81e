// Reason texts of the encoder and decoder libraries, as the error-string
// calls print them for the reports of empty contexts.
#include <string>

#include "internal/err.h"
#include "support/opener.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"
#include "varnel/err.h"

namespace {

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
    EXPECT_EQ(newest_text(), "error:1E000066:DECODER routines::decoder not found");
    BIO_release(in);
    VARL_DECODER_CTX_destroy(dctx);

    VARL_ENCODER_CTX* ectx = VARL_ENCODER_CTX_new();
    BIO* out = BIO_create(BIO_sink_memory());
    EXPECT_EQ(VARL_ENCODER_to_bio(ectx, out), 0);
    EXPECT_EQ(newest_text(), "error:1D800065:ENCODER routines::encoder not found");
    BIO_release(out);
    VARL_ENCODER_CTX_destroy(ectx);
    ERR_empty_queue();
}

// The common reasons still print under both libraries, and the two tables
// do not answer for each other's codes.
TEST(CodecReasons, CommonReasonsAndNoCrossTalk) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER)),
                 "passed a null parameter");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE)), "malloc failure");
    EXPECT_EQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ENCODER, DECODER_R_DECODER_NOT_FOUND)), nullptr);
    EXPECT_EQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_DECODER, ENCODER_R_ENCODER_NOT_FOUND)), nullptr);
}

}  // namespace
