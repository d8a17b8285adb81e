// The built-in RC2 records: effective key bits in the method data (from the
// key length at install, or control 3), and the {version, IV} parameters.
#include "e_glue.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/rc2.h"

namespace {

using namespace tamzel::rec;

// key_bits is kept apart from the context's key length: control 0 or 3 writes it, and
// rc2_setup_key passes it to RC2_prepare_key when the schedule is built. It has to be in place
// before the key is set; a later change leaves ks as it was until the next key setup.
struct RC2_RECORD_DATA {
    int key_bits;
    RC2_SCHED ks;
};

const RC2_SCHED* rc2_sched(const RC2_RECORD_DATA* d) { return &d->ks; }
using Rc2 = Cores<RC2_RECORD_DATA, 8, rc2_sched, RC2_ecb_block, RC2_cbc_run, RC2_cfb64_run, RC2_ofb64_run>;

int rc2_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    auto* d = data_of<RC2_RECORD_DATA>(ctx);
    RC2_prepare_key(&d->ks, EVP_CIPHER_CTX_key_length_of(ctx), key, d->key_bits);
    return 1;
}

int rc2_control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<RC2_RECORD_DATA>(ctx);
    switch (type) {
        // A key length of 16 bytes gives 16 * 8 = 128 bits, one of 5 bytes gives 40.
        case 0: d->key_bits = EVP_CIPHER_CTX_key_length_of(ctx) * 8; return 1;
        case 2: *static_cast<int*>(ptr) = d->key_bits; return 1;
        case 3:
            if (arg < 1) return 0;
            d->key_bits = arg;
            return 1;
        default: return -1;
    }
}

struct Version {
    int bits;
    long version;
};
// Used in both directions: writing turns 64 bits into 120, reading turns 120 back into 64. Reading
// refuses a version that has no entry here.
constexpr Version kVersions[] = {{128, 58}, {64, 120}, {40, 160}};

int rc2_write_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type) {
    if (!type) return 0;
    int bits = 0;
    long version = 0;
    if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetRc2KeyBits, 0, &bits) > 0)
        for (const Version& v : kVersions)
            if (v.bits == bits) version = v.version;
    return ASN1_TYPE_put_int_octetstring(type, version, EVP_CIPHER_CTX_initial_iv_of(ctx),
                                         EVP_CIPHER_CTX_iv_length_of(ctx));
}

// Returns the IV length on success, 0 for a null type and -1 on failure. The IV is installed with
// a null cipher and key and direction -1, so those stay as they are. Then version 120, for
// example, becomes 64 key bits and a key length of 64 / 8 = 8 bytes, ready for a key set
// afterwards.
int rc2_read_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type) {
    if (!type) return 0;
    const int l = EVP_CIPHER_CTX_iv_length_of(ctx);
    unsigned char iv[16];
    long version = 0;
    // The range is checked before the read because iv holds 16 bytes. A stored IV whose length
    // differs from the context's is refused.
    if (l < 0 || l > int(sizeof(iv)) || ASN1_TYPE_get_int_octetstring(type, &version, iv, l) != l) return -1;
    int bits = 0;
    for (const Version& v : kVersions)
        if (v.version == version) bits = v.bits;
    // No table entry has 0 bits, so 0 means the version was not found. Nothing in the context has
    // been changed at this point.
    if (bits == 0) {
        VARL_RAISE_AS("rc2_magic_to_meth", ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_SIZE);
        return -1;
    }
    if (l > 0 && !EVP_CipherInitEngine(ctx, nullptr, nullptr, nullptr, iv, -1)) return -1;
    if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetRc2KeyBits, bits, nullptr) <= 0 ||
        EVP_CIPHER_CTX_set_key_length(ctx, bits / 8) <= 0)
        return -1;
    return l;
}

TAMZEL_PLAIN_RECORD_FNS(rc2, Rc2);
constexpr PlainRecords<Rc2> kRc2 =
    plain_records<Rc2>({38, 37, 39, 40}, rc2_records, 16, kVariableLength | kCtrlInit, rc2_setup_key, rc2_control,
                       rc2_write_params, rc2_read_params);
constexpr int kRc2Size = int(sizeof(RC2_RECORD_DATA));
// Shares its functions with kRc2.cbc but has a key length of 5 bytes, which control 0 turns into
// 40 key bits; the record below has 8 bytes, hence 64.
constexpr EVP_CIPHER kRc2_40 = record(98, 8, 5, 8, kVariableLength | kCtrlInit | kCbc, kRc2Size,
           {rc2_setup_key, rc2_record_cbc, nullptr, rc2_control, rc2_write_params, rc2_read_params});
constexpr EVP_CIPHER kRc2_64 = record(166, 8, 8, 8, kVariableLength | kCtrlInit | kCbc, kRc2Size,
           {rc2_setup_key, rc2_record_cbc, nullptr, rc2_control, rc2_write_params, rc2_read_params});

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_rc2_ecb(void) { return &kRc2.ecb; }
const EVP_CIPHER* EVP_builtin_rc2_cbc(void) { return &kRc2.cbc; }
const EVP_CIPHER* EVP_builtin_rc2_cfb(void) { return &kRc2.cfb; }
const EVP_CIPHER* EVP_builtin_rc2_ofb(void) { return &kRc2.ofb; }
const EVP_CIPHER* EVP_builtin_rc2_40_cbc(void) { return &kRc2_40; }
const EVP_CIPHER* EVP_builtin_rc2_64_cbc(void) { return &kRc2_64; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_rc2_ecb, EVP_builtin_rc2_ecb);
TAMZEL_SLOT(EVP_builtin_rc2_cbc, EVP_builtin_rc2_cbc);
TAMZEL_SLOT(EVP_builtin_rc2_40_cbc, EVP_builtin_rc2_40_cbc);
TAMZEL_SLOT(EVP_builtin_rc2_64_cbc, EVP_builtin_rc2_64_cbc);
TAMZEL_SLOT(EVP_builtin_rc2_cfb, EVP_builtin_rc2_cfb);
TAMZEL_SLOT(EVP_builtin_rc2_ofb, EVP_builtin_rc2_ofb);
