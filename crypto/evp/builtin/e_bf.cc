// The built-in Blowfish records: the schedule is the whole method data.
#include "e_glue.h"
#include "internal/slots.h"
#include "varnel/blowfish.h"

namespace {

using namespace tamzel::rec;
using Bf = Cores<BF_SCHED, 8, self<BF_SCHED>, BF_ecb_block, BF_cbc_run, BF_cfb64_run, BF_ofb64_run>;

int bf_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    // Blowfish keys vary in length, so the length comes from the context and not from a constant.
    const int len = EVP_CIPHER_CTX_key_length_of(ctx);
    // A negative length stops here, before it can reach the key setup.
    if (len < 0) return 0;
    BF_prepare_key(data_of<BF_SCHED>(ctx), len, key);
    return 1;
}

// Must come before kBf, whose initialiser uses bf_records.
TAMZEL_PLAIN_RECORD_FNS(bf, Bf);
// The default key length is 16 bytes, and kVariableLength marks it as changeable, which
// bf_setup_key relies on.
constexpr PlainRecords<Bf> kBf =
    plain_records<Bf>({92, 91, 93, 94}, bf_records, 16, kVariableLength, bf_setup_key, nullptr,
                      EVP_CIPHER_write_asn1_iv, EVP_CIPHER_read_asn1_iv);

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_bf_ecb(void) { return &kBf.ecb; }
const EVP_CIPHER* EVP_builtin_bf_cbc(void) { return &kBf.cbc; }
const EVP_CIPHER* EVP_builtin_bf_cfb(void) { return &kBf.cfb; }
const EVP_CIPHER* EVP_builtin_bf_ofb(void) { return &kBf.ofb; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_bf_ecb, EVP_builtin_bf_ecb);
TAMZEL_SLOT(EVP_builtin_bf_cbc, EVP_builtin_bf_cbc);
TAMZEL_SLOT(EVP_builtin_bf_cfb, EVP_builtin_bf_cfb);
TAMZEL_SLOT(EVP_builtin_bf_ofb, EVP_builtin_bf_ofb);
