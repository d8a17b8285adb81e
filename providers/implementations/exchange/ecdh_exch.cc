// The "ECDH" key exchange: the x-coordinate of d Q (SEC 1 3.3.1, with the
// cofactor variant 3.3.2 on request), plain or through the X9.63 KDF.
#include <cstring>

#include "internal/ec.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_der_algid.h"
#include "internal/prov_tables.h"
#include "providers/implementations/exchange/exch_local.h"
#include "varnel/bn.h"
#include "varnel/ec.h"
#include "varnel/provider.h"

using namespace tamzel::exch;

namespace {

// Computes an elliptic-curve shared secret from a private key and a peer's public key, and returns
// it raw or runs it through the X9.63 KDF. The key goes in through ecdh_init and then the peer
// through ecdh_set_peer, which compares the two groups and so needs the key first. Parameters
// given at init or later pick the cofactor mode and the KDF. ecdh_derive reads them and calls
// plain_derive, either straight into the caller's buffer or into a temporary that feeds the KDF.
// The context holds its own reference on both keys until they are replaced or the context is
// freed.
constexpr int kKdfNone = 0;
constexpr int kKdfX963 = 1;
constexpr char kX963Name[] = "X963KDF";

struct ECDH_EXCH_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    EC_KEY* k;
    EC_KEY* peerk;
    // -1 follows the key's own EC_KEY_COFACTOR_ECDH flag; 0 and 1 force the cofactor off or on
    // whatever that flag says.
    int cofactor_mode;
    int kdf_type;
    KdfSettings kdf;
};

void* ecdh_newctx(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    // Zeroed memory matters here: the key pointers and the KDF settings must start out null,
    // because later calls release whatever they find in them.
    auto* ctx = static_cast<ECDH_EXCH_CONTEXT*>(VARL_zalloc(sizeof(ECDH_EXCH_CONTEXT)));
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->libctx = libctx_of(provctx);
    ctx->cofactor_mode = -1;
    ctx->kdf_type = kKdfNone;
    return ctx;
}

int ecdh_set_ctx_params(void* vctx, const VARL_PARAM* params);

int ecdh_init(void* vctx, void* vkey, const VARL_PARAM* params) {
    auto* ctx = static_cast<ECDH_EXCH_CONTEXT*>(vctx);
    auto* key = static_cast<EC_KEY*>(vkey);
    // The new key is retained before the old one is released, so initialising again with the key
    // already held cannot drop its last reference.
    if (!varl_prov_available() || ctx == nullptr || key == nullptr || !EC_KEY_retain(key)) return 0;
    EC_KEY_release(ctx->k);
    ctx->k = key;
    // Cofactor mode and KDF type go back to their defaults before params are applied, so choices
    // from an earlier init do not carry over. The peer and the other KDF settings stay as they
    // were.
    ctx->cofactor_mode = -1;
    ctx->kdf_type = kKdfNone;
    return ecdh_set_ctx_params(ctx, params) && varl_ec_key_security_ok(ctx->libctx, key, 0);
}

int ecdh_set_peer(void* vctx, void* vpeer) {
    auto* ctx = static_cast<ECDH_EXCH_CONTEXT*>(vctx);
    auto* peer = static_cast<EC_KEY*>(vpeer);
    if (!varl_prov_available() || ctx == nullptr || peer == nullptr) return 0;
    BN_CTX* bn = BN_CTX_new_ex(ctx->k != nullptr ? varl_ec_key_peek_libctx(ctx->k) : ctx->libctx);
    if (bn == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Without a key of our own there is no group to compare with, so a peer set before init is
    // refused as a domain mismatch.
    const EC_GROUP* a = ctx->k != nullptr ? EC_KEY_peek_group(ctx->k) : nullptr;
    const EC_GROUP* b = EC_KEY_peek_group(peer);
    const bool same = a != nullptr && b != nullptr && EC_GROUP_compare(a, b, bn) == 0;
    BN_CTX_destroy(bn);
    if (!same) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
        return 0;
    }
    // The reference is taken last, after every check, so a refused peer leaves the previous one in
    // place and nothing to undo.
    if (!varl_ec_key_security_ok(ctx->libctx, peer, 0) || !EC_KEY_retain(peer)) return 0;
    EC_KEY_release(ctx->peerk);
    ctx->peerk = peer;
    return 1;
}

// Rounds the field degree up to whole bytes: 256 bits give (256 + 7) / 8 = 32, and 521 bits give
// 528 / 8 = 66. A key without a group gives 0.
size_t field_bytes(const EC_KEY* k) {
    const EC_GROUP* g = EC_KEY_peek_group(k);
    return g != nullptr ? (static_cast<size_t>(EC_GROUP_get_degree(g)) + 7) / 8 : 0;
}

// The plain secret: at most min(outsize, field size) leading bytes.
int plain_derive(ECDH_EXCH_CONTEXT* ctx, unsigned char* out, size_t* outlen, size_t outsize) {
    if (ctx->k == nullptr || ctx->peerk == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const size_t size = field_bytes(ctx->k);
    // A size query reports the full field size, but it still fails until both keys are set.
    if (out == nullptr) {
        *outlen = size;
        return 1;
    }
    const EC_POINT* q = EC_KEY_peek_public_point(ctx->peerk);
    EC_KEY* use = ctx->k;
    EC_KEY* copy = nullptr;
    const bool own_flag = (EC_KEY_query_flags(ctx->k) & EC_KEY_COFACTOR_ECDH) != 0;
    const BIGNUM* h = EC_GROUP_peek_cofactor(EC_KEY_peek_group(ctx->k));
    // A changed flag is needed only if the requested mode differs from the key's flag and the
    // cofactor is not 1. With h = 1 both variants give the same point, so the key is used as it
    // is. With h = 4, mode 1 and the flag clear, the code goes on to make a copy.
    if (ctx->cofactor_mode != -1 && ctx->cofactor_mode != (own_flag ? 1 : 0) && !(h != nullptr && BN_equals_word(h, 1))) {
        // The flag is changed on a duplicate because ctx->k is shared by reference, and other
        // holders of the key would see the change.
        if ((copy = EC_KEY_duplicate(ctx->k)) == nullptr) return 0;
        if (ctx->cofactor_mode == 1)
            EC_KEY_add_flags(copy, EC_KEY_COFACTOR_ECDH);
        else
            EC_KEY_drop_flags(copy, EC_KEY_COFACTOR_ECDH);
        use = copy;
    }
    // A short buffer is not an error here; it shortens the secret. For a 32-byte field, outsize 20
    // asks for 20 bytes and outsize 64 asks for 32.
    const size_t n = outsize < size ? outsize : size;
    const int r = q != nullptr ? ECDH_compute_key(out, n, q, use, nullptr) : 0;
    EC_KEY_release(copy);
    if (r < 1) return 0;
    *outlen = static_cast<size_t>(r);
    return 1;
}

int ecdh_derive(void* vctx, unsigned char* out, size_t* outlen, size_t outsize) {
    auto* ctx = static_cast<ECDH_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    if (ctx->kdf_type == kKdfNone) return plain_derive(ctx, out, outlen, outsize);
    // With a KDF the length is the configured kdf-outlen, so this query succeeds even before any
    // key is set.
    if (out == nullptr) {
        *outlen = ctx->kdf.outlen;
        return 1;
    }
    if (outsize < ctx->kdf.outlen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (ctx->k == nullptr || ctx->peerk == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    // The buffer is exactly one field element long, so plain_derive does not truncate the KDF's
    // input. Its destructor wipes the secret on each return below.
    SecretBuffer z(field_bytes(ctx->k));
    if (z.p == nullptr) return 0;
    size_t zlen = 0;
    if (!plain_derive(ctx, z.p, &zlen, z.n)) return 0;
    if (!varl_ecdh_derive_x963_kdf(out, ctx->kdf.outlen, z.p, zlen, ctx->kdf.ukm, ctx->kdf.ukmlen, ctx->kdf.md,
                                   ctx->libctx, nullptr))
        return 0;
    *outlen = ctx->kdf.outlen;
    return 1;
}

void ecdh_freectx(void* vctx) {
    auto* ctx = static_cast<ECDH_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    EC_KEY_release(ctx->k);
    EC_KEY_release(ctx->peerk);
    ctx->kdf.clear();
    VARL_free(ctx);
}

void* ecdh_dupctx(void* vctx) {
    const auto* src = static_cast<const ECDH_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* dst = static_cast<ECDH_EXCH_CONTEXT*>(VARL_zalloc(sizeof(ECDH_EXCH_CONTEXT)));
    if (dst == nullptr) return nullptr;
    *dst = *src;
    // The struct assignment copied pointers for which dst holds no references. They are cleared
    // before anything can fail, or ecdh_freectx(dst) would release what belongs to src.
    dst->k = nullptr;
    dst->peerk = nullptr;
    dst->kdf = KdfSettings{};
    bool ok = dst->kdf.copy_from(src->kdf);
    // The pointer is stored only once the retain has succeeded, so the cleanup below releases just
    // the references dst really took.
    if (ok && src->k != nullptr) ok = EC_KEY_retain(src->k) && (dst->k = src->k) != nullptr;
    if (ok && src->peerk != nullptr) ok = EC_KEY_retain(src->peerk) && (dst->peerk = src->peerk) != nullptr;
    if (!ok) {
        ecdh_freectx(dst);
        return nullptr;
    }
    return dst;
}

// Settings are applied one after another without rollback: if kdf-type is refused, a cofactor mode
// from the same call stays in force. Null params count as success and change nothing.
int ecdh_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<ECDH_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    if (params == nullptr) return 1;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "ecdh-cofactor-mode");
    if (p != nullptr) {
        int mode = 0;
        if (!VARL_PARAM_read_int(p, &mode) || mode < -1 || mode > 1) return 0;
        ctx->cofactor_mode = mode;
    }
    if ((p = VARL_PARAM_find_const(params, "kdf-type")) != nullptr) {
        char name[80] = {0};
        if (!read_name(p, name, sizeof name)) return 0;
        // An empty name turns the KDF off; any other name must match X963KDF exactly, including
        // case.
        if (name[0] == '\0')
            ctx->kdf_type = kKdfNone;
        else if (std::strcmp(name, kX963Name) == 0)
            ctx->kdf_type = kKdfX963;
        else
            return 0;
    }
    return ctx->kdf.apply(ctx->libctx, params) ? 1 : 0;
}

constexpr VARL_PARAM kSettable[] = {
    {"ecdh-cofactor-mode", VARL_PARAM_INTEGER, nullptr, 4, 0},
    {"kdf-type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest-props", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"kdf-ukm", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// The digest properties are missing from this list because KdfSettings keeps only the fetched
// digest and cannot report them.
constexpr VARL_PARAM kGettable[] = {
    {"ecdh-cofactor-mode", VARL_PARAM_INTEGER, nullptr, 4, 0},
    {"kdf-type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"kdf-ukm", VARL_PARAM_OCTET_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VARL_PARAM* ecdh_settable_ctx_params(void*, void*) { return kSettable; }
const VARL_PARAM* ecdh_gettable_ctx_params(void*, void*) { return kGettable; }

int ecdh_get_ctx_params(void* vctx, VARL_PARAM* params) {
    const auto* ctx = static_cast<const ECDH_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "ecdh-cofactor-mode");
    if (p != nullptr) {
        int mode = ctx->cofactor_mode;
        // The default is resolved before it is reported, so the caller sees 0 or 1 and not -1.
        // Without a key it reads as 0.
        if (mode == -1)
            mode = ctx->k != nullptr && (EC_KEY_query_flags(ctx->k) & EC_KEY_COFACTOR_ECDH) != 0 ? 1 : 0;
        if (!VARL_PARAM_write_int(p, mode)) return 0;
    }
    if ((p = VARL_PARAM_find(params, "kdf-type")) != nullptr &&
        !VARL_PARAM_write_utf8_string(p, ctx->kdf_type == kKdfX963 ? kX963Name : ""))
        return 0;
    return ctx->kdf.report(params) ? 1 : 0;
}

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_ecdh_keyexch_functions[] = {
    VARL_EXCH_ENTRY(kNewCtx, &ecdh_newctx),
    VARL_EXCH_ENTRY(kInit, &ecdh_init),
    VARL_EXCH_ENTRY(kDerive, &ecdh_derive),
    VARL_EXCH_ENTRY(kSetPeer, &ecdh_set_peer),
    VARL_EXCH_ENTRY(kFreeCtx, &ecdh_freectx),
    VARL_EXCH_ENTRY(kDupCtx, &ecdh_dupctx),
    VARL_EXCH_ENTRY(kSetCtxParams, &ecdh_set_ctx_params),
    VARL_EXCH_ENTRY(kSettableCtxParams, &ecdh_settable_ctx_params),
    VARL_EXCH_ENTRY(kGetCtxParams, &ecdh_get_ctx_params),
    VARL_EXCH_ENTRY(kGettableCtxParams, &ecdh_gettable_ctx_params),
    {0, nullptr},
};
