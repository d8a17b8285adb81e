// The legacy key-operation method of DSA (116): parameter and key
// generation, signing and verifying digests, controls and control strings.
#include <cstring>

#include "dsa_local.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "varnel/dsa.h"
#include "varnel/evp.h"

namespace {

// Each context carries a small settings block that pkey_dsa_start allocates, the controls fill in,
// and the later operations read, so sizes and digests must be set before generating or signing.
// Control strings are parsed and then sent through pkey_dsa_ctrl, which keeps the range checks in
// one place. Parameter and key generation build a new DSA object and hand its ownership to the
// target EVP_PKEY, while signing and verifying use the key already held by the context. The whole
// set of functions is reached through one constant table, returned by dsa_pkey_method_of.
constexpr int kCtrlMd = 1;
constexpr int kCtrlPeerKey = 2;
constexpr int kCtrlDigestInit = 5;
constexpr int kCtrlPkcs7Sign = 7;
constexpr int kCtrlCmsSign = 11;
constexpr int kCtrlGetMd = 13;
constexpr int kAlg = 0x1000;
constexpr int kPbits = kAlg + 1;
constexpr int kQbits = kAlg + 2;
constexpr int kParamgenMd = kAlg + 3;

// Owned by the context from pkey_dsa_start to pkey_dsa_release_data. The digest pointers are
// borrowed: they are copied and dropped but not freed here.
struct DSA_PKEY_CTX {
    int nbits;
    int qbits;
    const EVP_MD* pmd;  // generation digest
    // ctx->keygen_info points into this array, so the block must live as long as the context uses
    // it.
    int gentmp[2];
    const EVP_MD* md;  // signing digest
};

DSA_PKEY_CTX* data_of(const EVP_PKEY_CTX* ctx) { return static_cast<DSA_PKEY_CTX*>(ctx->data); }

int pkey_dsa_start(EVP_PKEY_CTX* ctx) {
    // Zeroed memory leaves both digests NULL, which later code reads as "not set".
    auto* d = static_cast<DSA_PKEY_CTX*>(VARL_zalloc(sizeof(DSA_PKEY_CTX)));
    if (d == nullptr) return 0;
    d->nbits = 2048;
    d->qbits = 224;
    ctx->data = d;
    ctx->keygen_info = d->gentmp;
    ctx->keygen_info_count = 2;
    return 1;
}

int pkey_dsa_duplicate_data(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src) {
    // The copy gets a block of its own, so each context can free its data independently. gentmp is
    // left out because keygen_info of dst already points at its own array.
    if (!pkey_dsa_start(dst)) return 0;
    const DSA_PKEY_CTX* s = data_of(src);
    DSA_PKEY_CTX* d = data_of(dst);
    d->nbits = s->nbits;
    d->qbits = s->qbits;
    d->pmd = s->pmd;
    d->md = s->md;
    return 1;
}

void pkey_dsa_release_data(EVP_PKEY_CTX* ctx) {
    VARL_free(ctx->data);
    ctx->data = nullptr;
}

// SHA1, DSA, DSA-SHA, SHA224, SHA256, SHA384, SHA512, SHA3-224 ... SHA3-512.
constexpr int kSigningDigests[] = {64, 116, 66, 675, 672, 673, 674, 1096, 1097, 1098, 1099};

bool signing_digest_allowed(int nid) {
    for (int n : kSigningDigests)
        if (n == nid) return true;
    return false;
}

// Returns 1 when the setting is taken, 0 with an error raised for a refused digest, and -2 for an
// unknown control or a value out of range.
int pkey_dsa_ctrl(EVP_PKEY_CTX* ctx, int type, int p1, void* p2) {
    DSA_PKEY_CTX* d = data_of(ctx);
    switch (type) {
    case kPbits:
        if (p1 < 256) return -2;
        d->nbits = p1;
        return 1;
    case kQbits:
        // Zero passes as well and reaches the generator unchanged as the size of q.
        if (p1 != 0 && p1 != 160 && p1 != 224 && p1 != 256) return -2;
        d->qbits = p1;
        return 1;
    case kParamgenMd: {
        const int nid = EVP_MD_nid_of(static_cast<const EVP_MD*>(p2));
        // Narrower than the signing list: SHA512 (674) may sign but is refused for generation.
        if (nid != 64 && nid != 675 && nid != 672) {
            VARL_RAISE(ERR_LIB_DSA, DSA_R_INVALID_DIGEST_TYPE);
            return 0;
        }
        d->pmd = static_cast<const EVP_MD*>(p2);
        return 1;
    }
    case kCtrlMd:
        if (!signing_digest_allowed(EVP_MD_nid_of(static_cast<const EVP_MD*>(p2)))) {
            VARL_RAISE(ERR_LIB_DSA, DSA_R_INVALID_DIGEST_TYPE);
            return 0;
        }
        d->md = static_cast<const EVP_MD*>(p2);
        return 1;
    case kCtrlGetMd:
        *static_cast<const EVP_MD**>(p2) = d->md;
        return 1;
    // Nothing needs to be stored for these, but they must succeed, since the default branch would
    // report them as unsupported.
    case kCtrlDigestInit:
    case kCtrlPkcs7Sign:
    case kCtrlCmsSign:
        return 1;
    case kCtrlPeerKey:
        VARL_RAISE(ERR_LIB_DSA, DSA_R_PEER_KEY_NOT_SUPPORTED);
        return -2;
    default:
        return -2;
    }
}

// For example, "dsa_paramgen_q_bits" with "256" stores 256 in qbits, while "200" parses but gets
// -2 from the control. Text that is not a number also gives -2; an unknown digest name gives 0.
int pkey_dsa_ctrl_str(EVP_PKEY_CTX* ctx, const char* type, const char* value) {
    int n = 0;
    if (std::strcmp(type, "dsa_paramgen_bits") == 0)
        return tamzel::ffc::read_decimal(value, &n) ? pkey_dsa_ctrl(ctx, kPbits, n, nullptr) : -2;
    if (std::strcmp(type, "dsa_paramgen_q_bits") == 0)
        return tamzel::ffc::read_decimal(value, &n) ? pkey_dsa_ctrl(ctx, kQbits, n, nullptr) : -2;
    if (std::strcmp(type, "dsa_paramgen_md") == 0) {
        const EVP_MD* md = EVP_find_digest_by_name(value);
        if (md == nullptr) {
            VARL_RAISE(ERR_LIB_DSA, DSA_R_INVALID_DIGEST_TYPE);
            return 0;
        }
        return pkey_dsa_ctrl(ctx, kParamgenMd, 0, const_cast<EVP_MD*>(md));
    }
    return -2;
}

// A digest of the signing digest's size, when one is set.
bool digest_length_ok(const DSA_PKEY_CTX* d, size_t tbslen) {
    return d->md == nullptr || tbslen == static_cast<size_t>(EVP_MD_get_size(d->md));
}

int pkey_dsa_sign_digest(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                         size_t tbslen) {
    // The upper bound keeps the cast to int below from overflowing. With SHA256 set, a 20-byte
    // digest is refused here.
    if (!digest_length_ok(data_of(ctx), tbslen) || tbslen > 0x7fffffff) return 0;
    unsigned int n = 0;
    const int r =
        DSA_sign_to_der(0, tbs, static_cast<int>(tbslen), sig, &n, static_cast<DSA*>(ctx->pkey->pkey));
    // *siglen is written only on success.
    if (r <= 0) return r;
    *siglen = n;
    return 1;
}

int pkey_dsa_verify_digest(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                           size_t tbslen) {
    if (!digest_length_ok(data_of(ctx), tbslen) || tbslen > 0x7fffffff || siglen > 0x7fffffff) return 0;
    return DSA_verify_der(0, tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen),
                          static_cast<DSA*>(ctx->pkey->pkey));
}

// On success pkey owns the new object. A failed attach is reported as 0 although generation itself
// returned a positive value.
int pkey_dsa_make_params(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey) {
    DSA_PKEY_CTX* d = data_of(ctx);
    BN_GENCB* pcb = nullptr;
    if (ctx->pkey_gencb != nullptr) {
        if ((pcb = BN_GENCB_new()) == nullptr) return 0;
        evp_pkey_attach_bn_gencb(pcb, ctx);
    }
    DSA* dsa = DSA_create();
    if (dsa == nullptr) {
        BN_GENCB_destroy(pcb);
        return 0;
    }
    if (d->pmd != nullptr) varl_ffc_params_use_digest(&dsa->params, EVP_MD_name_of(d->pmd), nullptr);
    int res = 0;
    const int r = varl_ffc_params_fips186_4_make(nullptr, &dsa->params, FFC_PARAM_TYPE_DSA,
                                                 static_cast<size_t>(d->nbits), static_cast<size_t>(d->qbits), &res,
                                                 pcb);
    BN_GENCB_destroy(pcb);
    if (r > 0) {
        // The generator wrote straight into dsa->params, so values cached for an earlier p and g
        // must go and the change must be counted.
        tamzel::dsa::forget_p(dsa);
        dsa->dirty_cnt++;
        if (EVP_PKEY_attach_key(pkey, 116, dsa)) return r;
    }
    DSA_release(dsa);
    return r > 0 ? 0 : r;
}

int pkey_dsa_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey) {
    if (ctx->pkey == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, DSA_R_NO_PARAMETERS_SET);
        return 0;
    }
    DSA* dsa = DSA_create();
    if (dsa == nullptr) return 0;
    // From a successful attach on, pkey owns dsa, which is why the later failure paths do not
    // release it.
    if (!EVP_PKEY_attach_key(pkey, 116, dsa)) {
        DSA_release(dsa);
        return 0;
    }
    // DSA_make_key needs p, q and g in the new object, so they are copied from the context's key
    // first.
    if (!EVP_PKEY_copy_parameters(pkey, ctx->pkey)) return 0;
    return DSA_make_key(static_cast<DSA*>(pkey->pkey));
}

constexpr EVP_PKEY_METH_OPS make_method() {
    EVP_PKEY_METH_OPS m{};
    m.pkey_id = 116;
    m.flags = EVP_PKEY_FLAG_AUTOARGLEN;
    m.init = pkey_dsa_start;
    m.copy = pkey_dsa_duplicate_data;
    m.cleanup = pkey_dsa_release_data;
    m.paramgen = pkey_dsa_make_params;
    m.keygen = pkey_dsa_keygen;
    m.sign = pkey_dsa_sign_digest;
    m.verify = pkey_dsa_verify_digest;
    m.ctrl = pkey_dsa_ctrl;
    m.ctrl_str = pkey_dsa_ctrl_str;
    return m;
}

constexpr EVP_PKEY_METH_OPS kDsa = make_method();

}  // namespace

extern "C" const EVP_PKEY_METH_OPS* dsa_pkey_method_of(void) { return &kDsa; }
