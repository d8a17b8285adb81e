// The built-in CAST5 records: the schedule is the whole method data.
#include "e_glue.h"
#include "internal/slots.h"
#include "varnel/cast.h"

namespace {

using namespace tamzel::rec;
using Cast = Cores<CAST_SCHED, 8, self<CAST_SCHED>, CAST_ecb_block, CAST_cbc_run, CAST_cfb64_run, CAST_ofb64_run>;

// Builds the four plain-mode CAST5 records on the mode functions from e_glue.h and hands out
// pointers to them. Key setup fills the context's schedule, which the mode runs then read in both
// directions, so the IV and direction arguments go unused here.
int cast5_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    const int len = EVP_CIPHER_CTX_key_length_of(ctx);
    if (len < 1) return 0;
    // kCast declares 16 bytes together with kVariableLength, so the length has to come from the
    // context and not from a constant.
    CAST_prepare_key(data_of<CAST_SCHED>(ctx), len, key);
    return 1;
}

TAMZEL_PLAIN_RECORD_FNS(cast5, Cast);
constexpr PlainRecords<Cast> kCast =
    plain_records<Cast>({109, 108, 110, 111}, cast5_records, 16, kVariableLength, cast5_setup_key, nullptr,
                        EVP_CIPHER_write_asn1_iv, EVP_CIPHER_read_asn1_iv);

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_cast5_ecb(void) { return &kCast.ecb; }
const EVP_CIPHER* EVP_builtin_cast5_cbc(void) { return &kCast.cbc; }
const EVP_CIPHER* EVP_builtin_cast5_cfb(void) { return &kCast.cfb; }
const EVP_CIPHER* EVP_builtin_cast5_ofb(void) { return &kCast.ofb; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_cast5_ecb, EVP_builtin_cast5_ecb);
TAMZEL_SLOT(EVP_builtin_cast5_cbc, EVP_builtin_cast5_cbc);
TAMZEL_SLOT(EVP_builtin_cast5_cfb, EVP_builtin_cast5_cfb);
TAMZEL_SLOT(EVP_builtin_cast5_ofb, EVP_builtin_cast5_ofb);
