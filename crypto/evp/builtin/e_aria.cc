// The built-in ARIA plain-mode records: the schedule is the whole method
// data and decides the direction (the decryption schedule only for ECB and
// CBC decryption).
#include "e_glue.h"
#include "internal/aria.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::rec;
using Aria = Generic128<ARIA_SCHED, aria_process_block, aria_process_block>;

// Expands the key into the context's schedule, the only state these records keep. ECB and CBC
// decryption run the cipher backwards and need the decryption schedule. CFB, OFB and CTR only ever
// encrypt a feedback or counter block, so they take the encryption schedule in both directions.
// Returns 1 on success and 0 on failure.
int aria_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int enc) {
    const unsigned long mode = mode_of(ctx);
    // The context holds the key length in bytes and the schedule functions want bits, so 16
    // becomes 128 and 32 becomes 256.
    const int32_t bits = EVP_CIPHER_CTX_key_length_of(ctx) * 8;
    auto* ks = data_of<ARIA_SCHED>(ctx);
    // The condition groups as (enc || mode is neither ECB nor CBC). CBC with enc = 0 picks the
    // decryption schedule; CTR with enc = 0 still picks the encryption one.
    const int r = enc || (mode != kEcb && mode != kCbc) ? aria_prepare_encrypt_schedule(key, bits, ks)
                                                         : aria_prepare_decrypt_schedule(key, bits, ks);
    // Only a negative result counts as failure.
    if (r < 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_ARIA_KEY_SETUP_FAILED);
        return 0;
    }
    return 1;
}

// The entries are positional: ECB, CBC, CFB, CFB1, CFB8, OFB, CTR. CFB8 reuses the CFB routine
// through an adapter over the cipher type.
constexpr ModeFns kAriaFns{ecb_cipher<Aria>,           cbc_cipher<Aria>, cfb_cipher<Aria>, cfb1_cipher<Aria>,
                           cfb_cipher<Cfb8Of<Aria>>, ofb_cipher<Aria>,
                           ctr_cipher<ARIA_SCHED, aria_process_block>};

// Builds the seven mode records of one key size at compile time. The data size is that of the bare
// schedule, which is why aria_init_key writes an ARIA_SCHED straight into the method data.
constexpr ModeRecords aria(const int (&nid)[7], int key) {
    return mode_records(nid, key, int(sizeof(ARIA_SCHED)), aria_init_key, kAriaFns, EVP_CIPHER_write_asn1_iv,
                        EVP_CIPHER_read_asn1_iv);
}

// The identifiers go by position and are deliberately not ascending, as 1080 and 1083 stand
// between 1067 and 1068. Sorting them would give modes the wrong identifiers.
constexpr ModeRecords k128 = aria({1065, 1066, 1067, 1080, 1083, 1068, 1069}, 16);
constexpr ModeRecords k192 = aria({1070, 1071, 1072, 1081, 1084, 1073, 1074}, 24);
constexpr ModeRecords k256 = aria({1075, 1076, 1077, 1082, 1085, 1078, 1079}, 32);

}  // namespace

extern "C" {

// The accessors return the address of a constant record with static storage, so callers own
// nothing and get the same pointer each time.
const EVP_CIPHER* EVP_builtin_aria_128_ecb(void) { return &k128.ecb; }
const EVP_CIPHER* EVP_builtin_aria_128_cbc(void) { return &k128.cbc; }
const EVP_CIPHER* EVP_builtin_aria_128_cfb(void) { return &k128.cfb; }
const EVP_CIPHER* EVP_builtin_aria_128_cfb1(void) { return &k128.cfb1; }
const EVP_CIPHER* EVP_builtin_aria_128_cfb8(void) { return &k128.cfb8; }
const EVP_CIPHER* EVP_builtin_aria_128_ofb(void) { return &k128.ofb; }
const EVP_CIPHER* EVP_builtin_aria_128_ctr(void) { return &k128.ctr; }
const EVP_CIPHER* EVP_builtin_aria_192_ecb(void) { return &k192.ecb; }
const EVP_CIPHER* EVP_builtin_aria_192_cbc(void) { return &k192.cbc; }
const EVP_CIPHER* EVP_builtin_aria_192_cfb(void) { return &k192.cfb; }
const EVP_CIPHER* EVP_builtin_aria_192_cfb1(void) { return &k192.cfb1; }
const EVP_CIPHER* EVP_builtin_aria_192_cfb8(void) { return &k192.cfb8; }
const EVP_CIPHER* EVP_builtin_aria_192_ofb(void) { return &k192.ofb; }
const EVP_CIPHER* EVP_builtin_aria_192_ctr(void) { return &k192.ctr; }
const EVP_CIPHER* EVP_builtin_aria_256_ecb(void) { return &k256.ecb; }
const EVP_CIPHER* EVP_builtin_aria_256_cbc(void) { return &k256.cbc; }
const EVP_CIPHER* EVP_builtin_aria_256_cfb(void) { return &k256.cfb; }
const EVP_CIPHER* EVP_builtin_aria_256_cfb1(void) { return &k256.cfb1; }
const EVP_CIPHER* EVP_builtin_aria_256_cfb8(void) { return &k256.cfb8; }
const EVP_CIPHER* EVP_builtin_aria_256_ofb(void) { return &k256.ofb; }
const EVP_CIPHER* EVP_builtin_aria_256_ctr(void) { return &k256.ctr; }

}  // extern "C"

// Each of the 21 accessors above has one entry here; the order does not follow the definitions.
TAMZEL_SLOT(EVP_builtin_aria_256_ofb, EVP_builtin_aria_256_ofb);
TAMZEL_SLOT(EVP_builtin_aria_256_cfb, EVP_builtin_aria_256_cfb);
TAMZEL_SLOT(EVP_builtin_aria_128_cfb1, EVP_builtin_aria_128_cfb1);
TAMZEL_SLOT(EVP_builtin_aria_128_ecb, EVP_builtin_aria_128_ecb);
TAMZEL_SLOT(EVP_builtin_aria_128_cfb, EVP_builtin_aria_128_cfb);
TAMZEL_SLOT(EVP_builtin_aria_192_ecb, EVP_builtin_aria_192_ecb);
TAMZEL_SLOT(EVP_builtin_aria_128_cbc, EVP_builtin_aria_128_cbc);
TAMZEL_SLOT(EVP_builtin_aria_192_ofb, EVP_builtin_aria_192_ofb);
TAMZEL_SLOT(EVP_builtin_aria_192_cbc, EVP_builtin_aria_192_cbc);
TAMZEL_SLOT(EVP_builtin_aria_192_cfb1, EVP_builtin_aria_192_cfb1);
TAMZEL_SLOT(EVP_builtin_aria_128_cfb8, EVP_builtin_aria_128_cfb8);
TAMZEL_SLOT(EVP_builtin_aria_256_cfb1, EVP_builtin_aria_256_cfb1);
TAMZEL_SLOT(EVP_builtin_aria_192_cfb8, EVP_builtin_aria_192_cfb8);
TAMZEL_SLOT(EVP_builtin_aria_256_cfb8, EVP_builtin_aria_256_cfb8);
TAMZEL_SLOT(EVP_builtin_aria_256_cbc, EVP_builtin_aria_256_cbc);
TAMZEL_SLOT(EVP_builtin_aria_128_ofb, EVP_builtin_aria_128_ofb);
TAMZEL_SLOT(EVP_builtin_aria_192_cfb, EVP_builtin_aria_192_cfb);
TAMZEL_SLOT(EVP_builtin_aria_256_ecb, EVP_builtin_aria_256_ecb);
TAMZEL_SLOT(EVP_builtin_aria_256_ctr, EVP_builtin_aria_256_ctr);
TAMZEL_SLOT(EVP_builtin_aria_128_ctr, EVP_builtin_aria_128_ctr);
TAMZEL_SLOT(EVP_builtin_aria_192_ctr, EVP_builtin_aria_192_ctr);
