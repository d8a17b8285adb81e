// RC2 in ECB, CBC, 64-bit OFB and CFB, with its effective key bits and the
// algorithm-identifier parameter SEQUENCE {version, iv}.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/asn1.h"
#include "varnel/rc2.h"

namespace {

using namespace tamzel::prov::legacy;

// Wires RC2 into the shared legacy cipher templates and adds what is special to it: a strength in
// effective bits that is separate from the key length. The init functions run the generic set-up,
// where initkey builds the schedule from both numbers, and then set_ctx_params. That setter and
// get_ctx_params also carry the bits and the IV as one DER value, using a small table to turn bits
// into a version number and back. The generic record must stay the first member, since family()
// casts between the two.
struct VARL_RC2_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    RC2_SCHED ks;
    size_t key_bits;  // effective key bits
};

struct Rc2 {
    using Ctx = VARL_RC2_CTX;
    static constexpr bool kPassProvider = false;
    // The effective bits start equal to the algorithm's key bits: 40 for Cbc40, 128 for the M
    // modes.
    static void start(Ctx* ctx, Shape s) { ctx->key_bits = s.kbits; }
    static void dup_failed() { VARL_RAISE_AS("rc2_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

VARL_RC2_CTX* rc2(void* v) { return static_cast<VARL_RC2_CTX*>(v); }

// The schedule takes key_bits as it stands at this moment. A later change through "keybits" or
// "alg_id_param" reaches the cipher only when a key is set again.
int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    VARL_RC2_CTX* ctx = family<VARL_RC2_CTX>(c);
    // The core reads at most 128 key bytes and 1024 bits.
    RC2_prepare_key(&ctx->ks, clamp_length(keylen, 128), key, clamp_length(ctx->key_bits, 1024));
    return 1;
}

// The version numbers of the parameter and the effective key bits they stand for.
struct Magic {
    long version;
    size_t bits;
};
// Read in both directions: version 58 gives 128 bits and 128 bits give version 58. Strengths
// outside these three have no version number.
constexpr Magic kMagic[] = {{160, 40}, {120, 64}, {58, 128}};

size_t magic_to_keybits(long version) {
    for (const Magic& m : kMagic)
        if (m.version == version) return m.bits;
    VARL_RAISE_AS("rc2_magic_to_keybits", ERR_LIB_PROV, PROV_R_UNSUPPORTED_KEY_SIZE);
    // Zero can mean failure because no row of the table has 0 bits.
    return 0;
}

long keybits_to_magic(size_t bits) {
    for (const Magic& m : kMagic)
        if (m.bits == bits) return m.version;
    VARL_RAISE_AS("rc2_keybits_to_magic", ERR_LIB_PROV, PROV_R_UNSUPPORTED_KEY_SIZE);
    return 0;
}

// The 0 returned also serves the bool functions below as false.
int failed(const char* fn, int reason) {
    VARL_RAISE_AS(fn, ERR_LIB_PROV, reason);
    return 0;
}

// Installs the IV and the key bits of a DER parameter; 0 on any fault.
bool read_alg_id(VARL_RC2_CTX* ctx, const VARL_PARAM* p) {
    // The IV is decoded into a 16-byte array, so a longer context IV is turned away first.
    if (p->data_type != VARL_PARAM_OCTET_STRING || ctx->base.ivlen > 16) return false;
    const auto* der = static_cast<const unsigned char*>(p->data);
    ASN1_TYPE* type = ASN1_TYPE_from_der(nullptr, &der, static_cast<long>(p->data_size));
    if (!type) return false;
    unsigned char iv[16];
    long version = 0;
    const int n = ASN1_TYPE_get_int_octetstring(type, &version, iv, static_cast<int>(ctx->base.ivlen));
    // Released before the result is judged, so that the failure returns below have nothing to
    // free.
    ASN1_TYPE_destroy(type);
    // The IV must have exactly the context's length, 8 bytes for the 64-bit modes.
    if (n < 0 || static_cast<size_t>(n) != ctx->base.ivlen) return false;
    if (!varl_cipher_generic_initiv(&ctx->base, iv, static_cast<size_t>(n))) return false;
    const size_t bits = magic_to_keybits(version);
    if (bits == 0) return false;
    ctx->key_bits = bits;
    // Version 160 gives 40 effective bits and so a key length of 5 bytes.
    ctx->base.keylen = bits / 8;
    return true;
}

int set_ctx_params(void* vctx, const VARL_PARAM* params) {
    constexpr const char* fn = "rc2_set_ctx_params";
    if (!params) return 1;
    // The order decides when several are given: "keylen" is handled first, then "keybits", and
    // "alg_id_param" last, which replaces both values.
    if (!varl_cipher_var_keylen_set_ctx_params(vctx, params)) return 0;
    VARL_RC2_CTX* ctx = rc2(vctx);
    const VARL_PARAM* p;
    if ((p = VARL_PARAM_find_const(params, "keybits")) && !VARL_PARAM_read_size(p, &ctx->key_bits))
        return failed(fn, PROV_R_FAILED_TO_GET_PARAMETER);
    if ((p = VARL_PARAM_find_const(params, "alg_id_param")) && !read_alg_id(ctx, p))
        return failed(fn, PROV_R_FAILED_TO_SET_PARAMETER);
    return 1;
}

// The DER of {version, working IV}; with no buffer only its length.
bool write_alg_id(VARL_RC2_CTX* ctx, VARL_PARAM* p) {
    constexpr const char* fn = "rc2_get_ctx_params";
    if (p->data_type != VARL_PARAM_OCTET_STRING) return failed(fn, PROV_R_FAILED_TO_SET_PARAMETER);
    ASN1_TYPE* type = ASN1_TYPE_create();
    if (!type) return failed(fn, ERR_R_MALLOC_FAILURE);
    const long version = keybits_to_magic(ctx->key_bits);
    if (!ASN1_TYPE_put_int_octetstring(type, version, ctx->base.iv, static_cast<int>(ctx->base.ivlen))) {
        ASN1_TYPE_destroy(type);
        return failed(fn, ERR_R_MALLOC_FAILURE);
    }
    // The first encoding only measures; the second, below, writes once the length is known to fit.
    const int len = ASN1_TYPE_to_der(type, nullptr);
    bool ok = len > 0;
    if (ok && p->data) {
        ok = static_cast<size_t>(len) <= p->data_size;
        // A local copy of the pointer, so that p->data keeps its value even if the encoder moves
        // the one it is given.
        auto* out = static_cast<unsigned char*>(p->data);
        if (ok) ok = ASN1_TYPE_to_der(type, &out) == len;
    }
    ASN1_TYPE_destroy(type);
    // Set even when the buffer was too small, so the caller learns the size it needs.
    if (len > 0) p->return_size = static_cast<size_t>(len);
    if (!ok) return failed(fn, PROV_R_FAILED_TO_SET_PARAMETER);
    return true;
}

int get_ctx_params(void* vctx, VARL_PARAM* params) {
    if (!varl_cipher_generic_get_ctx_params(vctx, params)) return 0;
    VARL_RC2_CTX* ctx = rc2(vctx);
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "keybits")) && !VARL_PARAM_write_size(p, ctx->key_bits))
        return failed("rc2_get_ctx_params", PROV_R_FAILED_TO_SET_PARAMETER);
    if ((p = VARL_PARAM_find(params, "alg_id_param")) && !write_alg_id(ctx, p)) return 0;
    return 1;
}

const VARL_PARAM kReadable[] = {
    VARL_LEGACY_P_UINT("keylen"), VARL_LEGACY_P_UINT("ivlen"),   VARL_LEGACY_P_UINT("padding"),    VARL_LEGACY_P_UINT("num"), VARL_LEGACY_P_OCT("iv"),
    VARL_LEGACY_P_OCT("updated-iv"), VARL_LEGACY_P_UINT("keybits"), VARL_LEGACY_P_OCT("alg_id_param"), VARL_LEGACY_P_END,
};
const VARL_PARAM kWritable[] = {
    VARL_LEGACY_P_UINT("padding"), VARL_LEGACY_P_UINT("num"), VARL_LEGACY_P_UINT("keylen"), VARL_LEGACY_P_UINT("keybits"), VARL_LEGACY_P_OCT("alg_id_param"), VARL_LEGACY_P_END,
};
const VARL_PARAM* readable(void*, void*) { return kReadable; }
const VARL_PARAM* writable(void*, void*) { return kWritable; }

using Hw = HwTables<VARL_RC2_CTX, initkey, RC2_ecb_block, RC2_cbc_run, RC2_ofb64_run, RC2_cfb64_run>;
using M = Modes<Rc2, Hw, 128, 64, kVarKey>;
using Cbc40 = Modes<Rc2, Hw, 40, 64, kVarKey>::Cbc;
using Cbc64 = Modes<Rc2, Hw, 64, 64, kVarKey>::Cbc;

}  // namespace

// The family's own setter is used twice, as the parameter slot and inside both inits.
#define VARL_RC2_DISPATCH(id, A, block)                                                               \
    VARL_LEGACY_DISPATCH(id, A, block, &encrypt_init<set_ctx_params>, &decrypt_init<set_ctx_params>, \
                         &freectx<Rc2>, &dupctx<Rc2>, &get_ctx_params, &set_ctx_params, &readable, &writable)
VARL_RC2_DISPATCH(rc2128ecb, M::Ecb, true);
VARL_RC2_DISPATCH(rc2128cbc, M::Cbc, true);
// This table and the next differ from rc2128cbc in their starting key length and effective bits;
// the hw functions are the same.
VARL_RC2_DISPATCH(rc240cbc, Cbc40, true);
VARL_RC2_DISPATCH(rc264cbc, Cbc64, true);
VARL_RC2_DISPATCH(rc2128cfb64, M::Cfb, false);
VARL_RC2_DISPATCH(rc2128ofb64, M::Ofb, false);
