// The "GMAC" MAC: GCM over empty plaintext with the message as additional
// data, run through a cipher context of a GCM cipher.
#include "internal/err.h"
#include "internal/evp_impl.h"
#include "internal/mem.h"
#include "providers/implementations/macs/maccommon.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

// Produces a GMAC tag by driving a GCM cipher context that is given additional data and no
// plaintext. Parameters pick the cipher, then the key, then the IV, and each step depends on the
// one before it being in the cipher context. Update feeds the message in as additional data; final
// closes the encryption and then asks the cipher for its tag. The holder keeps the fetched cipher
// for the life of the context, while the working state is in cctx.
constexpr size_t kTag = 16;
constexpr unsigned long kGcmMode = 6;

// Owns cctx and whatever the holder refers to; provctx is borrowed and is used to find the library
// context when a cipher is fetched.
struct GmacCtx {
    VARL_PROV_CONTEXT* provctx;
    EVP_CIPHER_CTX* cctx;
    PROV_CIPHER_HOLDER cipher;
};

// Also cleans up after gmac_new when the cipher context could not be allocated, with cctx still
// null.
void gmac_free(void* vctx) {
    auto* c = static_cast<GmacCtx*>(vctx);
    if (!c) return;
    EVP_CIPHER_CTX_dispose(c->cctx);
    varl_prov_cipher_holder_clear(&c->cipher);
    VARL_free(c);
}

void* gmac_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<GmacCtx*>(VARL_zalloc(sizeof(GmacCtx)));
    if (!c) return nullptr;
    if (!(c->cctx = EVP_CIPHER_CTX_alloc())) {
        gmac_free(c);
        return nullptr;
    }
    c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}

void* gmac_dup(void* vsrc) {
    if (!varl_prov_available()) return nullptr;
    auto* src = static_cast<GmacCtx*>(vsrc);
    auto* c = static_cast<GmacCtx*>(gmac_new(src->provctx));
    // The copied cipher context carries key, IV and data absorbed so far, so both contexts can go
    // on separately from the same point.
    if (c && (!EVP_CIPHER_CTX_copy(c->cctx, src->cctx) || !varl_prov_cipher_holder_copy(&c->cipher, &src->cipher))) {
        gmac_free(c);
        return nullptr;
    }
    return c;
}

// The expected length comes from the cipher context, so the cipher has to be set first. With
// AES-256-GCM, 32 bytes pass and 16 are refused.
int set_key(GmacCtx* c, const unsigned char* key, size_t len) {
    if (len != static_cast<size_t>(EVP_CIPHER_CTX_key_length_of(c->cctx))) {
        VARL_RAISE_AS("gmac_setkey", ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // The null cipher and IV mean that only the key changes.
    return EVP_EncryptInitEngine(c->cctx, nullptr, nullptr, key, nullptr);
}

// The order cipher, key, IV is fixed by the code, not by the order in the caller's list. A failure
// part way leaves the earlier steps applied.
int gmac_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<GmacCtx*>(vctx);
    if (!params) return 1;
    if (!c->cctx) return 0;
    // "properties" is read only together with "cipher"; on its own it has no effect here.
    if (VARL_PARAM_find_const(params, "cipher")) {
        if (!varl_prov_cipher_holder_load(&c->cipher, params, varl_prov_ctx_library_context(c->provctx))) return 0;
        const EVP_CIPHER* cipher = varl_prov_cipher_holder_cipher(&c->cipher);
        // Refused before cctx is touched, so cctx still has its previous cipher after this error.
        if ((EVP_CIPHER_mode_of(cipher) & EVP_CIPH_MODE) != kGcmMode) {
            VARL_RAISE_AS("gmac_set_ctx_params", ERR_LIB_PROV, PROV_R_INVALID_MODE);
            return 0;
        }
        if (!EVP_EncryptInitEngine(c->cctx, cipher, varl_prov_cipher_holder_engine(&c->cipher), nullptr, nullptr))
            return 0;
    }
    const VARL_PARAM* p = nullptr;
    if (!octets_param(params, "key", &p)) return 0;
    if (p && !set_key(c, static_cast<const unsigned char*>(p->data), p->data_size)) return 0;
    if (!octets_param(params, "iv", &p)) return 0;
    if (p) {
        size_t ivlen = p->data_size;
        VARL_PARAM set[] = {VARL_PARAM_make_size("ivlen", &ivlen), VARL_PARAM_make_terminator()};
        // The cipher has to learn the IV length first, because the init call below receives a bare
        // pointer without a length. A 12-byte IV, for example, sets "ivlen" to 12 and then passes
        // the 12 bytes.
        if (!c->cctx->cipher || evp_cipher_ctx_apply_generic(c->cctx->cipher, c->cctx->algctx, set) <= 0 ||
            !EVP_EncryptInitEngine(c->cctx, nullptr, nullptr, nullptr, static_cast<const unsigned char*>(p->data)))
            return 0;
    }
    return 1;
}

int gmac_init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    auto* c = static_cast<GmacCtx*>(vctx);
    if (!varl_prov_available() || !gmac_set_ctx_params(c, params)) return 0;
    // Runs after the parameters, so this key replaces one given among them. It passes no IV, so an
    // IV set just before has to be kept by the cipher context.
    if (key) return set_key(c, key, keylen);
    return EVP_EncryptInitEngine(c->cctx, nullptr, nullptr, nullptr, nullptr);
}

int gmac_update(void* vctx, const unsigned char* data, size_t len) {
    auto* c = static_cast<GmacCtx*>(vctx);
    int outl = 0;
    while (len > 0) {
        // EVP_EncryptUpdate takes an int length, so longer input is cut up: 0x80000000 bytes go in
        // as 0x7FFFFFFF and then 1.
        const size_t piece = len > 0x7FFFFFFF ? 0x7FFFFFFF : len;
        // The null output pointer is what marks the data as additional data instead of plaintext
        // to encrypt.
        if (!EVP_EncryptUpdate(c->cctx, nullptr, &outl, data, static_cast<int>(piece))) return 0;
        data += piece;
        len -= piece;
    }
    return 1;
}

int gmac_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    auto* c = static_cast<GmacCtx*>(vctx);
    if (!varl_prov_available() || !out_fits(outsize, kTag) || !c->cctx->cipher) return 0;
    int n = 0;
    // The tag exists only once the encryption is finished, so this has to precede the query. No
    // ciphertext comes out, since no plaintext went in, and n is not used.
    if (!EVP_EncryptFinal_ex(c->cctx, out, &n)) return 0;
    VARL_PARAM get[] = {VARL_PARAM_make_octet_string("tag", out, kTag), VARL_PARAM_make_terminator()};
    if (evp_cipher_ctx_query_generic(c->cctx->cipher, c->cctx->algctx, get) <= 0) return 0;
    *outl = kTag;
    return 1;
}

// Takes no context because the tag size is a constant, which is why the table lists it under
// kMacGetParams and not under the context slot.
int gmac_get_params(VARL_PARAM* params) {
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    return !p || VARL_PARAM_write_size(p, kTag);
}

constexpr VARL_PARAM kGettable[] = {{"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kSettable[] = {
    {"cipher", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"iv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// Has one argument where gmac_settable has two, in line with the different slots they fill.
const VARL_PARAM* gmac_gettable(void*) { return kGettable; }
const VARL_PARAM* gmac_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_gmac_functions[] = {
    {kMacNewCtx, VARL_MAC_FN(&gmac_new)},
    {kMacDupCtx, VARL_MAC_FN(&gmac_dup)},
    {kMacFreeCtx, VARL_MAC_FN(&gmac_free)},
    {kMacInit, VARL_MAC_FN(&gmac_init)},
    {kMacUpdate, VARL_MAC_FN(&gmac_update)},
    {kMacFinal, VARL_MAC_FN(&gmac_final)},
    {kMacGetParams, VARL_MAC_FN(&gmac_get_params)},
    {kMacSetCtxParams, VARL_MAC_FN(&gmac_set_ctx_params)},
    {kMacGettableParams, VARL_MAC_FN(&gmac_gettable)},
    {kMacSettableCtxParams, VARL_MAC_FN(&gmac_settable)},
    {0, nullptr},
};
