// The legacy key operations of X25519, X448 (RFC 7748: key generation and
// derivation), Ed25519 and Ed448 (RFC 8032: key generation and one-shot
// digest signing and verification of the whole message).
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/ec_key_impl.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "varnel/evp.h"

namespace {

// Builds four constant method tables, two for key exchange and two for signatures, and returns
// their addresses through the extern "C" getters at the end. All four share one keygen, which
// reads the algorithm number from the table it was called through. Derive, sign and verify are
// templates over an output length and a primitive, so length checks and error codes are written
// once for both curves. Key bytes are borrowed from the ECX_KEY behind the context's key object.
// For derive and sign, a null output pointer asks just for the length.
constexpr int kCtrlMd = 1;
constexpr int kCtrlPeerKey = 2;
constexpr int kCtrlDigestInit = 7;
constexpr size_t kEd25519SigLen = 64;
constexpr size_t kEd448SigLen = 114;

// The ECX key a key object holds (a legacy copy of a provider key).
const ECX_KEY* ecx_of(EVP_PKEY* pk) {
    // The result is borrowed, and no caller here releases it. The cast checks nothing, so pk must
    // hold an ECX key.
    return pk != nullptr ? static_cast<const ECX_KEY*>(evp_pkey_obtain_legacy(pk)) : nullptr;
}

int pkey_ecx_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY* pk) {
    const int id = ctx->pmeth->pkey_id;
    // The null and zero arguments carry no input key bytes: this operation makes a new pair.
    ECX_KEY* key = varl_ecx_key_op(nullptr, nullptr, 0, id, ECX_KEY_OP_KEYGEN, nullptr, nullptr);
    if (key == nullptr) return 0;
    // Once attached, the key belongs to pk. If attaching fails it is still held here and has to be
    // released.
    if (!EVP_PKEY_attach_key(pk, id, key)) {
        varl_ecx_key_release(key);
        return 0;
    }
    return 1;
}

// The own private bytes and the peer's public bytes of a derivation.
bool validate_ecx_derive(EVP_PKEY_CTX* ctx, const unsigned char** priv, const unsigned char** peer) {
    if (ctx->pkey == nullptr || ctx->peerkey == nullptr) {
        VARL_RAISE(ERR_LIB_EC, EC_R_KEYS_NOT_SET);
        return false;
    }
    // The own key needs its private part, while of the peer just the public bytes are used, so a
    // peer without a private part is accepted.
    const ECX_KEY* own = ecx_of(ctx->pkey);
    const ECX_KEY* other = ecx_of(ctx->peerkey);
    if (own == nullptr || own->privkey == nullptr) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        return false;
    }
    if (other == nullptr) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_PEER_KEY);
        return false;
    }
    *priv = own->privkey;
    *peer = other->pubkey;
    return true;
}

// A null key reports Len. Otherwise *keylen is the buffer size on entry and the secret length on
// return: for X25519 (32 bytes) a value of 31 is refused and 64 comes back as 32.
template <size_t Len, int (*Compute)(uint8_t*, const uint8_t*, const uint8_t*)>
int pkey_ecx_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen) {
    const unsigned char* priv = nullptr;
    const unsigned char* peer = nullptr;
    // Runs ahead of the length query too, so asking for the length fails while a key is unset.
    if (!validate_ecx_derive(ctx, &priv, &peer)) return 0;
    if (key != nullptr) {
        // The whole secret is written: a shorter buffer is refused.
        if (*keylen < Len) {
            VARL_RAISE(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
            return 0;
        }
        const int ok = Compute(key, priv, peer);
        tamzel::ec::declassify(&ok, sizeof ok);  // whether the secret is zero is public
        if (ok == 0) return 0;                    // RFC 7748 section 6
    }
    *keylen = Len;
    return 1;
}

// The peer key is merely accepted here; validate_ecx_derive reads it later from ctx->peerkey. The
// value -2 tells the caller that the command is not supported, as distinct from 0 for a failure.
int pkey_ecx_ctrl(EVP_PKEY_CTX*, int type, int, void*) { return type == kCtrlPeerKey ? 1 : -2; }

int pkey_ecd_ctrl(EVP_PKEY_CTX*, int type, int, void* p2) {
    switch (type) {
        case kCtrlMd:
            // The message is signed whole: no digest but the null one.
            if (p2 != nullptr && p2 != EVP_builtin_null_md()) {
                VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_DIGEST_TYPE);
                return 0;
            }
            return 1;
        case kCtrlDigestInit:
            return 1;
        default:
            return -2;
    }
}

// A missing key context, a missing key and a key that yields no ECX_KEY all end in the same raised
// error, so callers just return 0.
const ECX_KEY* signing_key(EVP_MD_CTX* ctx) {
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_pkey_ctx_of(ctx);
    const ECX_KEY* key = pctx != nullptr ? ecx_of(pctx->pkey) : nullptr;
    if (key == nullptr) VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_KEY);
    return key;
}

// The primitives take their arguments in differing orders; these four wrappers give them one shape
// for signing and one for verifying, as the templates below require.
int sign_ed25519(const ECX_KEY* key, unsigned char* sig, const unsigned char* tbs, size_t tbslen) {
    return varl_ed25519_signature_create(sig, tbs, tbslen, key->pubkey, key->privkey, nullptr, nullptr);
}
int sign_ed448(const ECX_KEY* key, unsigned char* sig, const unsigned char* tbs, size_t tbslen) {
    return varl_ed448_signature_create(key->libctx, sig, tbs, tbslen, key->pubkey, key->privkey, nullptr, 0,
                                       key->propq);
}
int verify_ed25519(const ECX_KEY* key, const unsigned char* sig, const unsigned char* tbs, size_t tbslen) {
    return varl_ed25519_signature_verify(tbs, tbslen, sig, key->pubkey, key->libctx, key->propq);
}
int verify_ed448(const ECX_KEY* key, const unsigned char* sig, const unsigned char* tbs, size_t tbslen) {
    return varl_ed448_signature_verify(key->libctx, tbs, tbslen, sig, key->pubkey, nullptr, 0, key->propq);
}

// One signature of Len bytes over the whole message; a key without a
// private part signs nothing.
template <size_t Len, int (*Sign)(const ECX_KEY*, unsigned char*, const unsigned char*, size_t)>
int pkey_ecd_digestsign(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                        size_t tbslen) {
    const ECX_KEY* key = signing_key(ctx);
    if (key == nullptr) return 0;
    // Checked before the length query, so a public-only key fails even when just the size is asked
    // for.
    if (key->privkey == nullptr) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        return 0;
    }
    if (sig == nullptr) {
        *siglen = Len;
        return 1;
    }
    if (*siglen < Len) {
        VARL_RAISE(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    // *siglen is written after success alone; a failed signing leaves the caller's buffer size in
    // place.
    if (!Sign(key, sig, tbs, tbslen)) return 0;
    *siglen = Len;
    return 1;
}

template <size_t Len, int (*Verify)(const ECX_KEY*, const unsigned char*, const unsigned char*, size_t)>
int pkey_ecd_digestverify(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                          size_t tbslen) {
    const ECX_KEY* key = signing_key(ctx);
    // The primitive gets no length, so it is settled here: for Ed25519 a signature of 63 or 65
    // bytes returns 0 without being read.
    if (key == nullptr || siglen != Len) return 0;
    return Verify(key, sig, tbs, tbslen);
}

constexpr auto pkey_ecd_digestsign25519 = pkey_ecd_digestsign<kEd25519SigLen, sign_ed25519>;
constexpr auto pkey_ecd_digestsign448 = pkey_ecd_digestsign<kEd448SigLen, sign_ed448>;
constexpr auto pkey_ecd_digestverify25519 = pkey_ecd_digestverify<kEd25519SigLen, verify_ed25519>;
constexpr auto pkey_ecd_digestverify448 = pkey_ecd_digestverify<kEd448SigLen, verify_ed448>;

constexpr EVP_PKEY_METH_OPS exchange_ops(int id, int (*derive)(EVP_PKEY_CTX*, unsigned char*, size_t*)) {
    // The value initialisation leaves each hook not assigned below null.
    EVP_PKEY_METH_OPS m{};
    m.pkey_id = id;
    m.flags = 0;
    m.keygen = pkey_ecx_keygen;
    m.derive = derive;
    m.ctrl = pkey_ecx_ctrl;
    return m;
}

constexpr EVP_PKEY_METH_OPS signature_ops(int id, decltype(EVP_PKEY_METH_OPS::digestsign) sign,
                                          decltype(EVP_PKEY_METH_OPS::digestverify) verify) {
    EVP_PKEY_METH_OPS m{};
    m.pkey_id = id;
    m.flags = EVP_PKEY_FLAG_SIGCTX_CUSTOM;
    m.keygen = pkey_ecx_keygen;
    m.ctrl = pkey_ecd_ctrl;
    // The message goes straight to these one-shot hooks; no hook that would sign a finished digest
    // is filled in.
    m.digestsign = sign;
    m.digestverify = verify;
    return m;
}

constexpr EVP_PKEY_METH_OPS kX25519 =
    exchange_ops(VARL_NID_X25519, pkey_ecx_derive<X25519_KEYLEN, varl_x25519_compute>);
constexpr EVP_PKEY_METH_OPS kX448 = exchange_ops(VARL_NID_X448, pkey_ecx_derive<X448_KEYLEN, varl_x448_compute>);
constexpr EVP_PKEY_METH_OPS kEd25519 =
    signature_ops(VARL_NID_ED25519, pkey_ecd_digestsign25519, pkey_ecd_digestverify25519);
constexpr EVP_PKEY_METH_OPS kEd448 = signature_ops(VARL_NID_ED448, pkey_ecd_digestsign448, pkey_ecd_digestverify448);

}  // namespace

extern "C" {

// The tables have static lifetime and are shared by all callers, who must not free them.
const EVP_PKEY_METH_OPS* varl_x25519_pkey_method(void) { return &kX25519; }
const EVP_PKEY_METH_OPS* varl_x448_pkey_method(void) { return &kX448; }
const EVP_PKEY_METH_OPS* varl_ed25519_pkey_method(void) { return &kEd25519; }
const EVP_PKEY_METH_OPS* varl_ed448_pkey_method(void) { return &kEd448; }

}  // extern "C"
