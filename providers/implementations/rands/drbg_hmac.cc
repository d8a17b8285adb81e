// HMAC-DRBG: the HMAC mechanism, computed through an HMAC context keyed with K
// over the digest named by "digest".
#include <cstring>
#include <initializer_list>

#include "internal/err.h"
#include "internal/mem.h"
#include "providers/implementations/rands/drbg_local.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/provider.h"

namespace {

// Implements a deterministic random generator whose secret state is a key K and a value V, both as
// long as the digest's output. Setting parameters loads the digest and the HMAC context and
// derives the sizes, which seeding and output rely on. Instantiate resets K and V to fixed bytes
// and mixes in the seed through update; reseed and generate go through the same update, and
// generate draws output by repeatedly replacing V with its own HMAC. The state sits in one
// HmacState reached through the instance's data pointer.
constexpr unsigned long kMdFlagXof = 0x2;

struct HmacState {
    // Null until a MAC has been loaded; instantiate refuses to run without it.
    EVP_MAC_CTX* ctx;
    PROV_DIGEST_HOLDER digest;
    // Digest output size in bytes, at most 64. It is the length of K and V in use, not HMAC's
    // internal block size.
    size_t blocklen;
    unsigned char K[64];
    unsigned char V[64];
};

HmacState* state_of(VARL_DRBG_INSTANCE* drbg) { return static_cast<HmacState*>(drbg->data); }

// A borrowed byte range; a null pointer or zero length makes mac skip it.
struct Piece {
    const unsigned char* p;
    size_t n;
};

// out = HMAC(K, pieces...), block-length bytes.
bool mac(HmacState* h, unsigned char* out, std::initializer_list<Piece> pieces) {
    // The key is taken in here and the pieces are fed before finish writes, so out may be K or V
    // itself, as mac_step relies on.
    if (!EVP_MAC_start(h->ctx, h->K, h->blocklen, nullptr)) return false;
    for (const Piece& pc : pieces)
        if (pc.p && pc.n && !EVP_MAC_feed(h->ctx, pc.p, pc.n)) return false;
    size_t len = 0;
    // The output must be exactly blocklen bytes; any other length counts as failure, since K and V
    // would then be only partly renewed.
    return EVP_MAC_finish(h->ctx, out, &len, sizeof(h->V)) && len == h->blocklen;
}

// K = HMAC(K, V || b || in1 || in2 || in3); V = HMAC(K, V).
bool mac_step(HmacState* h, unsigned char b, const unsigned char* in1, size_t in1len, const unsigned char* in2,
              size_t in2len, const unsigned char* in3, size_t in3len) {
    // The order matters: the new K is computed from the old V, and the new V is then computed
    // under the new K.
    return mac(h, h->K, {{h->V, h->blocklen}, {&b, 1}, {in1, in1len}, {in2, in2len}, {in3, in3len}}) &&
           mac(h, h->V, {{h->V, h->blocklen}});
}

bool update(HmacState* h, const unsigned char* in1, size_t in1len, const unsigned char* in2, size_t in2len,
            const unsigned char* in3, size_t in3len) {
    // The 0x00 round runs even without input, so a call with nothing to mix in still replaces both
    // K and V.
    if (!mac_step(h, 0x00, in1, in1len, in2, in2len, in3, in3len)) return false;
    // A null pointer counts as length zero, matching what mac feeds. Only when some input exists
    // does the 0x01 round follow, mixing the same input in a second time.
    size_t total = (in1 ? in1len : 0) + (in2 ? in2len : 0) + (in3 ? in3len : 0);
    return total == 0 || mac_step(h, 0x01, in1, in1len, in2, in2len, in3, in3len);
}

int drbg_hmac_instantiate(VARL_DRBG_INSTANCE* drbg, const unsigned char* ent, size_t entlen,
                          const unsigned char* nonce, size_t noncelen, const unsigned char* pers, size_t perslen) {
    HmacState* h = state_of(drbg);
    if (!h->ctx) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISSING_MAC);
        return 0;
    }
    // Fixed starting values, so nothing of an earlier seeding survives; the secrecy comes entirely
    // from the update that follows.
    std::memset(h->K, 0x00, h->blocklen);
    std::memset(h->V, 0x01, h->blocklen);
    return update(h, ent, entlen, nonce, noncelen, pers, perslen);
}

int hmac_reseed(VARL_DRBG_INSTANCE* drbg, const unsigned char* ent, size_t entlen, const unsigned char* adin,
                size_t adinlen) {
    return update(state_of(drbg), ent, entlen, adin, adinlen, nullptr, 0);
}

int hmac_generate(VARL_DRBG_INSTANCE* drbg, unsigned char* out, size_t outlen, const unsigned char* adin,
                  size_t adinlen) {
    HmacState* h = state_of(drbg);
    // Additional input is mixed in before output, so it affects this request's bytes, and again by
    // the closing update.
    if (adin && adinlen && !update(h, adin, adinlen, nullptr, 0, nullptr, 0)) return 0;
    while (outlen) {
        // Each block is the HMAC of the one before. With a 32-byte digest, 70 bytes come from
        // three new values of V, using 32, 32 and 6 bytes.
        if (!mac(h, h->V, {{h->V, h->blocklen}})) return 0;
        size_t take = outlen < h->blocklen ? outlen : h->blocklen;
        std::memcpy(out, h->V, take);
        out += take;
        outlen -= take;
    }
    // Replaces K and V after the output is taken, so the state left behind is not the one that
    // produced it. It runs for an empty request too.
    return update(h, adin, adinlen, nullptr, 0, nullptr, 0);
}

int hmac_uninstantiate(VARL_DRBG_INSTANCE* drbg) {
    HmacState* h = state_of(drbg);
    // Clears exactly what hmac_verify_zeroization checks; the MAC context and digest remain
    // loaded.
    VARNEL_wipe(h->K, sizeof(h->K));
    VARNEL_wipe(h->V, sizeof(h->V));
    return varl_prov_drbg_mark_uninstantiated(drbg);
}

int drbg_hmac_set_ctx_params(void* vdrbg, const VARL_PARAM params[]) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    HmacState* h = state_of(drbg);
    VARL_LIBRARY_CONTEXT* libctx = varl_prov_ctx_library_context(drbg->provctx);
    if (!varl_prov_digest_holder_load(&h->digest, params, libctx)) return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&h->digest);
    if (md && (EVP_MD_flags_of(md) & kMdFlagXof)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
        return 0;
    }
    // A MAC named after the digest takes the digest already held.
    const char* held = nullptr;
    // Applies when the caller names a MAC but no digest: the loader is given the name of the
    // digest loaded earlier.
    if (md && params && !VARL_PARAM_find_const(params, "digest") && VARL_PARAM_find_const(params, "mac"))
        held = EVP_MD_name_of(md);
    if (!varl_prov_macctx_load(&h->ctx, params, nullptr, nullptr, held, libctx)) return 0;
    // The arithmetic assumes HMAC: a MAC keyed with K whose output has the
    // digest's size.
    if (h->ctx && !EVP_MAC_matches_name(EVP_MAC_CTX_method_of(h->ctx), "HMAC")) {
        // The context is dropped and the pointer cleared, so a rejected MAC cannot be used by a
        // later instantiate or freed twice.
        EVP_MAC_CTX_dispose(h->ctx);
        h->ctx = nullptr;
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_MAC);
        return 0;
    }
    // Sizes are set only once both the MAC and the digest are present; until then the call just
    // handles the common parameters.
    if (h->ctx && md) {
        int size = EVP_MD_get_size(md);
        // K and V hold at most 64 bytes.
        if (size <= 0 || size > 64) return 0;
        h->blocklen = static_cast<size_t>(size);
        // Rounded down to a multiple of 64 bits and capped at 256: a 28-byte digest gives 224,
        // then 192; a 48-byte one gives 384, then 256.
        uint32_t strength = static_cast<uint32_t>(h->blocklen * 8) & ~63u;
        drbg->strength = strength > 256 ? 256 : strength;
        drbg->min_entropylen = drbg->strength / 8;
        // Half the entropy minimum: strength 256 asks for 32 bytes of entropy and 16 of nonce.
        drbg->min_noncelen = drbg->strength / 16;
        drbg->seedlen = static_cast<uint32_t>(h->blocklen);
    }
    return varl_drbg_set_ctx_params_common(drbg, params);
}

void hmac_data_free(VARL_DRBG_INSTANCE* drbg) {
    HmacState* h = state_of(drbg);
    if (!h) return;
    EVP_MAC_CTX_dispose(h->ctx);
    varl_prov_digest_holder_clear(&h->digest);
    CRYPTO_secmem_release_wiped(h, sizeof(HmacState), __FILE__, __LINE__);
    // Makes a repeated call return at the null check above.
    drbg->data = nullptr;
}

int hmac_setup(VARL_DRBG_INSTANCE* drbg) {
    auto* h = static_cast<HmacState*>(CRYPTO_secmem_alloc_zeroed(sizeof(HmacState), __FILE__, __LINE__));
    if (!h) {
        VARL_RAISE_AS("drbg_hmac_new", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    drbg->data = h;
    drbg->data_free = hmac_data_free;
    drbg->max_request = 1 << 16;
    return 1;
}

using Mechanism = tamzel::prov::DrbgMechanism<hmac_setup, drbg_hmac_instantiate, hmac_uninstantiate,
                                                hmac_reseed, hmac_generate, hmac_data_free, drbg_hmac_set_ctx_params>;

const VARL_PARAM kGettable[] = {
    {"mac", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    VARL_DRBG_GETTABLE_COMMON,
};
const VARL_PARAM kSettable[] = {
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"mac", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    VARL_DRBG_SETTABLE_COMMON,
};

const VARL_PARAM* hmac_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* hmac_settable(void*, void*) { return kSettable; }

int hmac_get_ctx_params(void* vdrbg, VARL_PARAM params[]) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    HmacState* h = state_of(drbg);
    VARL_PARAM* p;
    // Asking for a name that is not set yet fails the whole call rather than leaving the parameter
    // unwritten.
    if ((p = VARL_PARAM_find(params, "mac")) &&
        (!h->ctx || !VARL_PARAM_write_utf8_string(p, EVP_MAC_name_of(EVP_MAC_CTX_method_of(h->ctx)))))
        return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&h->digest);
    if ((p = VARL_PARAM_find(params, "digest")) && (!md || !VARL_PARAM_write_utf8_string(p, EVP_MD_name_of(md))))
        return 0;
    return varl_drbg_get_ctx_params_common(drbg, params);
}

int hmac_verify_zeroization(void* vdrbg) {
    HmacState* h = state_of(static_cast<VARL_DRBG_INSTANCE*>(vdrbg));
    unsigned char acc = 0;
    // K and V have the same size, so one index covers both.
    for (size_t i = 0; i < sizeof(h->K); i++) acc |= h->K[i] | h->V[i];
    return acc == 0;
}

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_drbg_hmac_functions[] = {
    VARL_DRBG_MECHANISM_ENTRIES(Mechanism),
    VARL_DRBG_COMMON_ENTRIES,
    {VARL_FUNC_RAND_GETTABLE_CTX_PARAMS, VARL_PROV_FN(&hmac_gettable)},
    {VARL_FUNC_RAND_SETTABLE_CTX_PARAMS, VARL_PROV_FN(&hmac_settable)},
    {VARL_FUNC_RAND_GET_CTX_PARAMS, VARL_PROV_FN(&hmac_get_ctx_params)},
    {VARL_FUNC_RAND_SET_CTX_PARAMS, VARL_PROV_FN(&drbg_hmac_set_ctx_params)},
    {VARL_FUNC_RAND_VERIFY_ZEROIZATION, VARL_PROV_FN(&hmac_verify_zeroization)},
    {0, nullptr},
};

}  // extern "C"
