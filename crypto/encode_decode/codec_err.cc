// Reason texts of the encoder and decoder libraries.
#include "internal/err.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"

namespace {

// Holds the reason texts of both libraries in tables ended by a zero row, and passes each table to
// varl_error_table_load through its own load function, which returns that call's result.
const ERR_TEXT_PAIR kEncoderReasons[] = {
    {ERR_PACK_CODE(ERR_LIB_ENCODER, ENCODER_R_ENCODER_NOT_FOUND), "encoder not found"},
    {0, nullptr},
};

const ERR_TEXT_PAIR kDecoderReasons[] = {
    {ERR_PACK_CODE(ERR_LIB_DECODER, DECODER_R_DECODER_NOT_FOUND), "decoder not found"},
    {0, nullptr},
};

}  // namespace

extern "C" int varl_encoder_error_texts_load(void) { return varl_error_table_load(kEncoderReasons); }
extern "C" int varl_decoder_error_texts_load(void) { return varl_error_table_load(kDecoderReasons); }
