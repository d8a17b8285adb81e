// The legacy key-operation method of DH (28) and X9.42 DH (920): parameter
// and key generation, derivation with an optional X9.42 KDF, controls and
// control strings.
#include <cstring>

#include "dh_local.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// Runs DH key operations from one settings block kept in ctx->data: controls and control strings
// fill it, and parameter generation, key generation and derivation read it later. The two method
// tables at the end share every function and differ only in the key type id, which key generation
// gives to its result. A nonzero param_nid selects a ready group, and parameter generation then
// ignores the length, generator and type settings. The order of controls matters, because several
// are checked against paramgen_type or param_nid as they stand at that moment.
constexpr int kCtrlPeerKey = 2;
constexpr int kAlg = 0x1000;
constexpr int kPrimeLen = kAlg + 1;
constexpr int kGenerator = kAlg + 2;
constexpr int kRfc5114 = kAlg + 3;
constexpr int kSubprimeLen = kAlg + 4;
constexpr int kParamgenType = kAlg + 5;
constexpr int kKdfType = kAlg + 6;
constexpr int kKdfMd = kAlg + 7;
constexpr int kGetKdfMd = kAlg + 8;
constexpr int kKdfOutlen = kAlg + 9;
constexpr int kGetKdfOutlen = kAlg + 10;
constexpr int kKdfUkm = kAlg + 11;
constexpr int kGetKdfUkm = kAlg + 12;
constexpr int kKdfOid = kAlg + 13;
constexpr int kGetKdfOid = kAlg + 14;
constexpr int kNid = kAlg + 15;
constexpr int kPad = kAlg + 16;
constexpr unsigned char kKdfNone = 1;
constexpr unsigned char kKdfX942 = 2;

// Settings of one context. The block owns kdf_oid and kdf_ukm and frees them with itself, while md
// and kdf_md are shared with duplicates and never freed here. param_nid is 0 for no group, 1 to 3
// for an RFC 5114 group, otherwise the NID of a named group.
struct DH_PKEY_CTX {
    int prime_len;
    int generator;
    int paramgen_type;  // 0 safe prime, 1 FIPS 186-2, 2 FIPS 186-4
    int subprime_len;   // -1: by the prime length
    int pad;
    const EVP_MD* md;
    int param_nid;
    // Storage behind ctx->keygen_info, so each context needs a block of its own.
    int gentmp[2];
    unsigned char kdf_type;
    ASN1_OBJECT* kdf_oid;
    const EVP_MD* kdf_md;
    unsigned char* kdf_ukm;
    size_t kdf_ukmlen;
    size_t kdf_outlen;
};

DH_PKEY_CTX* data_of(const EVP_PKEY_CTX* ctx) { return static_cast<DH_PKEY_CTX*>(ctx->data); }

int pkey_dh_init(EVP_PKEY_CTX* ctx) {
    // Zeroed memory supplies the defaults that are not set below: safe-prime generation, no
    // padding, no chosen group and null KDF fields.
    auto* d = static_cast<DH_PKEY_CTX*>(VARL_zalloc(sizeof(DH_PKEY_CTX)));
    if (d == nullptr) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    d->prime_len = 2048;
    d->subprime_len = -1;
    d->generator = 2;
    d->kdf_type = kKdfNone;
    ctx->data = d;
    ctx->keygen_info = d->gentmp;
    ctx->keygen_info_count = 2;
    return 1;
}

void pkey_dh_release_data(EVP_PKEY_CTX* ctx) {
    DH_PKEY_CTX* d = data_of(ctx);
    // Together with the reset of data at the end, this makes a second call do nothing.
    if (d == nullptr) return;
    VARL_free(d->kdf_ukm);
    ASN1_OBJECT_destroy(d->kdf_oid);
    VARL_free(d);
    ctx->data = nullptr;
}

// Starts with pkey_dh_init so that keygen_info in dst points into dst's own block, then
// deep-copies the two owned fields. If a copy fails, dst keeps a partly filled block whose
// remaining pointers are still null, which pkey_dh_release_data can free as it stands.
int pkey_dh_duplicate_data(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src) {
    if (!pkey_dh_init(dst)) return 0;
    const DH_PKEY_CTX* s = data_of(src);
    DH_PKEY_CTX* d = data_of(dst);
    d->prime_len = s->prime_len;
    d->subprime_len = s->subprime_len;
    d->generator = s->generator;
    d->paramgen_type = s->paramgen_type;
    d->pad = s->pad;
    d->md = s->md;
    d->param_nid = s->param_nid;
    d->kdf_type = s->kdf_type;
    if (s->kdf_oid != nullptr && (d->kdf_oid = OBJ_dup(s->kdf_oid)) == nullptr) return 0;
    d->kdf_md = s->kdf_md;
    if (s->kdf_ukm != nullptr) {
        if ((d->kdf_ukm = static_cast<unsigned char*>(VARL_memdup(s->kdf_ukm, s->kdf_ukmlen))) == nullptr) return 0;
        d->kdf_ukmlen = s->kdf_ukmlen;
    }
    d->kdf_outlen = s->kdf_outlen;
    return 1;
}

int pkey_dh_control(EVP_PKEY_CTX* ctx, int type, int p1, void* p2) {
    DH_PKEY_CTX* d = data_of(ctx);
    switch (type) {
    case kPrimeLen:
        if (p1 < 256) return -2;
        d->prime_len = p1;
        return 1;
    case kSubprimeLen:
        // The type has to be set before the subprime length: while paramgen_type is 0, the
        // default, this control gives -2.
        if (d->paramgen_type == DH_PARAMGEN_TYPE_GENERATOR) return -2;
        d->subprime_len = p1;
        return 1;
    case kPad:
        d->pad = p1;
        return 1;
    case kGenerator:
        // The reverse of the subprime rule, since only the safe-prime branch of
        // pkey_dh_make_params reads the generator.
        if (d->paramgen_type != DH_PARAMGEN_TYPE_GENERATOR) return -2;
        d->generator = p1;
        return 1;
    case kParamgenType:
        if (p1 < 0 || p1 > 2) return -2;
        d->paramgen_type = p1;
        return 1;
    case kRfc5114:
        // A group can be picked once through this control or kNid; a second pick finds param_nid
        // nonzero and gives -2.
        if (p1 < 1 || p1 > 3 || d->param_nid != 0) return -2;
        d->param_nid = p1;
        return 1;
    case kNid:
        if (p1 <= 0 || d->param_nid != 0) return -2;
        d->param_nid = p1;
        return 1;
    case kCtrlPeerKey:
        // Nothing to store, because pkey_dh_derive reads the peer from ctx->peerkey.
        return 1;
    case kKdfType:
        // An argument of -2 is a query, answered through the return value with 1 or 2.
        if (p1 == -2) return d->kdf_type;
        if (p1 != kKdfNone && p1 != kKdfX942) return -2;
        d->kdf_type = static_cast<unsigned char>(p1);
        return 1;
    case kKdfMd:
        d->kdf_md = static_cast<const EVP_MD*>(p2);
        return 1;
    case kGetKdfMd:
        *static_cast<const EVP_MD**>(p2) = d->kdf_md;
        return 1;
    case kKdfOutlen:
        if (p1 <= 0) return -2;
        d->kdf_outlen = static_cast<size_t>(p1);
        return 1;
    case kGetKdfOutlen:
        *static_cast<int*>(p2) = static_cast<int>(d->kdf_outlen);
        return 1;
    case kKdfUkm:
        // The context takes over p2, so the caller must not free it afterwards. Passing null drops
        // the old material and forces the length to 0, whatever p1 says.
        VARL_free(d->kdf_ukm);
        d->kdf_ukm = static_cast<unsigned char*>(p2);
        d->kdf_ukmlen = p2 != nullptr ? static_cast<size_t>(p1) : 0;
        return 1;
    case kGetKdfUkm:
        *static_cast<unsigned char**>(p2) = d->kdf_ukm;
        // The length is the return value, and the pointer handed out still belongs to the context.
        return static_cast<int>(d->kdf_ukmlen);
    case kKdfOid:
        // The object is taken over, not copied, and replaces the one held before.
        ASN1_OBJECT_destroy(d->kdf_oid);
        d->kdf_oid = static_cast<ASN1_OBJECT*>(p2);
        return 1;
    case kGetKdfOid:
        *static_cast<ASN1_OBJECT**>(p2) = d->kdf_oid;
        return 1;
    default:
        return -2;
    }
}

int pkey_dh_ctrl_str(EVP_PKEY_CTX* ctx, const char* type, const char* value) {
    int n = 0;
    if (std::strcmp(type, "dh_param") == 0) {
        // The group ids are the NIDs of the groups' names; names the object
        // table does not hold yet are looked up among the named groups.
        int nid = OBJ_short_name_to_nid(value);
        if (nid == 0) nid = varl_ffc_named_group_peek_id(varl_ffc_named_group_by_name(value));
        if (nid == 0) {
            VARL_RAISE(ERR_LIB_DH, DH_R_INVALID_PARAMETER_NAME);
            return -2;
        }
        // Stored directly, so unlike the kNid control a later name replaces an earlier choice.
        data_of(ctx)->param_nid = nid;
        return 1;
    }
    struct Row {
        const char* name;
        int ctrl;
    };
    static constexpr Row kRows[] = {{"dh_paramgen_prime_len", kPrimeLen},
                                    {"dh_paramgen_generator", kGenerator},
                                    {"dh_paramgen_subprime_len", kSubprimeLen},
                                    {"dh_paramgen_type", kParamgenType},
                                    {"dh_pad", kPad}};
    if (std::strcmp(type, "dh_rfc5114") == 0) {
        // Unlike the kRfc5114 control, 0 is accepted here and clears an earlier group choice.
        if (!tamzel::ffc::read_decimal(value, &n) || n < 0 || n > 3) return -2;
        data_of(ctx)->param_nid = n;
        return 1;
    }
    // These names go through the checks of pkey_dh_control. For example, dh_paramgen_prime_len
    // with the text 128 parses well but still gives -2, because the control wants at least 256.
    for (const Row& r : kRows)
        if (std::strcmp(type, r.name) == 0) return tamzel::ffc::read_decimal(value, &n) ? pkey_dh_control(ctx, r.ctrl, n, nullptr) : -2;
    return -2;
}

int pkey_dh_make_params(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey) {
    DH_PKEY_CTX* d = data_of(ctx);
    if (d->param_nid != 0) {
        DH* dh = DH_create_by_group_id(d->param_nid);
        if (dh == nullptr) return 0;
        // Ids 1 to 3 give an X9.42 key; a larger id is a NID and gives a plain DH key.
        if (!EVP_PKEY_attach_key(pkey, d->param_nid < 4 ? 920 : 28, dh)) {
            DH_release(dh);
            return 0;
        }
        return 1;
    }
    BN_GENCB* pcb = nullptr;
    if (ctx->pkey_gencb != nullptr) {
        if ((pcb = BN_GENCB_new()) == nullptr) return 0;
        evp_pkey_attach_bn_gencb(pcb, ctx);
    }
    DH* dh = DH_create();
    int r = 0;
    int type = 28;
    if (dh != nullptr) {
        if (d->paramgen_type == DH_PARAMGEN_TYPE_GENERATOR) {
            r = dh_builtin_genparams(dh, d->prime_len, d->generator, pcb);
        } else {
            if (d->md != nullptr) varl_ffc_params_use_digest(&dh->params, EVP_MD_name_of(d->md), nullptr);
            // Without an explicit length, q follows p: a 1024-bit p gets 160 bits, the default
            // 2048-bit p gets 256.
            const int qbits = d->subprime_len != -1 ? d->subprime_len : d->prime_len < 2048 ? 160 : 256;
            int res = 0;
            r = d->paramgen_type == DH_PARAMGEN_TYPE_FIPS_186_2
                    ? varl_ffc_params_fips186_2_make(nullptr, &dh->params, FFC_PARAM_TYPE_DH,
                                                     static_cast<size_t>(d->prime_len), static_cast<size_t>(qbits),
                                                     &res, pcb)
                    : varl_ffc_params_fips186_4_make(nullptr, &dh->params, FFC_PARAM_TYPE_DH,
                                                     static_cast<size_t>(d->prime_len), static_cast<size_t>(qbits),
                                                     &res, pcb);
            type = 920;
        }
    }
    BN_GENCB_destroy(pcb);
    // r is still 0 when no DH could be created, so dh is touched only after a successful
    // generation. Once attached it belongs to pkey; until then it has to be released here.
    if (r > 0) {
        dh->dirty_cnt++;
        if (EVP_PKEY_attach_key(pkey, type, dh)) return 1;
    }
    DH_release(dh);
    return 0;
}

int pkey_dh_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey) {
    DH_PKEY_CTX* d = data_of(ctx);
    DH* dh = nullptr;
    if (ctx->pkey == nullptr && d->param_nid == 0) {
        VARL_RAISE(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return 0;
    }
    dh = d->param_nid != 0 ? DH_create_by_group_id(d->param_nid) : DH_create();
    if (dh == nullptr) return 0;
    // The DH is attached first so that pkey has an object to receive the copied parameters. From
    // then on pkey owns dh, which is why the later failures return without releasing it.
    if (!EVP_PKEY_attach_key(pkey, ctx->pmeth->pkey_id, dh)) {
        DH_release(dh);
        return 0;
    }
    if (ctx->pkey != nullptr && !EVP_PKEY_copy_parameters(pkey, ctx->pkey)) return 0;
    return DH_make_key(static_cast<DH*>(pkey->pkey));
}

int pkey_dh_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen) {
    DH_PKEY_CTX* d = data_of(ctx);
    if (ctx->pkey == nullptr || ctx->peerkey == nullptr || ctx->pkey->pkey == nullptr ||
        ctx->peerkey->pkey == nullptr || EVP_PKEY_base_type(ctx->peerkey->type) != EVP_PKEY_base_type(ctx->pkey->type)) {
        VARL_RAISE(ERR_LIB_DH, DH_R_KEYS_NOT_SET);
        return 0;
    }
    DH* dh = static_cast<DH*>(ctx->pkey->pkey);
    const BIGNUM* peer = static_cast<DH*>(ctx->peerkey->pkey)->pub_key;
    if (peer == nullptr) {
        VARL_RAISE(ERR_LIB_DH, DH_R_KEYS_NOT_SET);
        return 0;
    }
    if (d->kdf_type == kKdfNone) {
        // A null key asks for the size only, which is the longest the secret can be.
        if (key == nullptr) {
            *keylen = static_cast<size_t>(DH_query_size(dh));
            return 1;
        }
        // Without padding, leading zero bytes are dropped, so the secret can be shorter than the
        // size query said; keylen is therefore rewritten from r.
        const int r = d->pad ? DH_derive_secret_padded(key, peer, dh) : DH_derive_secret(key, peer, dh);
        if (r < 0) return r;
        *keylen = static_cast<size_t>(r);
        return 1;
    }
    if (d->kdf_type != kKdfX942) return 0;
    if (d->kdf_outlen == 0 || d->kdf_oid == nullptr) return 0;
    if (key == nullptr) {
        *keylen = d->kdf_outlen;
        return 1;
    }
    // The length was fixed by kKdfOutlen, and a different one is refused instead of cut: with 32
    // configured, a *keylen of 48 gives 0.
    if (*keylen != d->kdf_outlen) return 0;
    const auto zlen = static_cast<size_t>(DH_query_size(dh));
    auto* z = static_cast<unsigned char*>(VARL_malloc(zlen));
    if (z == nullptr) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The KDF reads all zlen bytes of z, so the padded form is required; a shorter secret would
    // leave the tail of z unset and give the two sides different keys.
    int ok = DH_derive_secret_padded(z, peer, dh) > 0 &&
             DH_derive_x942_key(key, *keylen, z, zlen, d->kdf_oid, d->kdf_ukm, d->kdf_ukmlen, d->kdf_md);
    // z holds the raw shared secret, so it is wiped whether or not the KDF succeeded.
    VARL_clear_free(z, zlen);
    return ok ? 1 : 0;
}

constexpr EVP_PKEY_METH_OPS method(int id) {
    EVP_PKEY_METH_OPS m{};
    m.pkey_id = id;
    m.init = pkey_dh_init;
    m.copy = pkey_dh_duplicate_data;
    m.cleanup = pkey_dh_release_data;
    m.paramgen = pkey_dh_make_params;
    m.keygen = pkey_dh_keygen;
    m.derive = pkey_dh_derive;
    m.ctrl = pkey_dh_control;
    m.ctrl_str = pkey_dh_ctrl_str;
    return m;
}

constexpr EVP_PKEY_METH_OPS kDh = method(28);
constexpr EVP_PKEY_METH_OPS kDhx = method(920);

}  // namespace

extern "C" {

const EVP_PKEY_METH_OPS* dh_pkey_method_of(void) { return &kDh; }
const EVP_PKEY_METH_OPS* dhx_pkey_method_of(void) { return &kDhx; }

}  // extern "C"
