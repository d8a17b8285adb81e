// X25519, X448, Ed25519 and Ed448 keys (RFC 8410) to and from DER and PEM:
// PrivateKeyInfo (RFC 5958 OneAsymmetricKey, CurvePrivateKey inside),
// EncryptedPrivateKeyInfo and SubjectPublicKeyInfo. Decoded keys go to the
// key manager by reference (the address of the key pointer).
#include <string.h>

#include "internal/call.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/pem_keys.h"
#include "internal/prov_helpers.h"
#include "internal/prov_codec_common.h"
#include "varnel/encoder.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

using namespace tamzel::prov::codec;

// Template arguments that choose the structure at compile time. The encrypted form is used by
// encoders only; the decoders are built for the other two.
constexpr int kPrivateKeyInfo = 0;
constexpr int kSubjectPublicKeyInfo = 1;
constexpr int kEncryptedPrivateKeyInfo = 2;

// The default case stands for Ed448, so nid must be one of the four types; another value would be
// misnamed and not rejected.
const char* type_name(int nid) {
    switch (nid) {
        case VARL_NID_X25519: return "X25519";
        case VARL_NID_X448: return "X448";
        case VARL_NID_ED25519: return "ED25519";
        default: return "ED448";
    }
}

using Ctx = KEY2ANY_CONTEXT;

// SubjectPublicKeyInfo of RFC 8410 section 4: SEQUENCE { SEQUENCE { OID },
// BIT STRING with no unused bits }, every length in short form.
bool spki_prefix(int nid, unsigned char* out, size_t* len) {
    // Writes all the bytes that precede the raw key. For Ed25519 the identifier has 3 bytes and
    // the key 32, so alg = 5, bits = 33 and contents = 2 + 5 + 2 + 33 = 42, giving a 12-byte
    // prefix and a 44-byte whole.
    const ASN1_OBJECT* oid = OBJ_nid2obj(nid);
    const int olen = OBJ_content_length(oid);
    const size_t keylen = varl_ecx_keylen_of_nid(nid);
    // The limit of 16 bounds the prefix at 9 + 16 = 25 bytes, within the 32 that both callers
    // reserve. It also keeps the lengths in one byte: with a 57-byte Ed448 key, contents is at
    // most 2 + 18 + 2 + 58 = 80, below 128.
    if (olen <= 0 || olen > 16 || keylen == 0) return false;
    const size_t alg = 2 + static_cast<size_t>(olen);  // contents of the AlgorithmIdentifier
    const size_t bits = 1 + keylen;                    // contents of the BIT STRING
    const size_t contents = 2 + alg + 2 + bits;
    unsigned char* p = out;
    *p++ = 0x30;
    *p++ = static_cast<unsigned char>(contents);
    *p++ = 0x30;
    *p++ = static_cast<unsigned char>(alg);
    *p++ = 0x06;
    *p++ = static_cast<unsigned char>(olen);
    __builtin_memcpy(p, OBJ_content_bytes(oid), static_cast<size_t>(olen));
    p += olen;
    *p++ = 0x03;
    *p++ = static_cast<unsigned char>(bits);
    *p++ = 0x00;
    *len = static_cast<size_t>(p - out);
    return true;
}

// Instead of parsing, builds the one prefix accepted for this key type and compares it with the
// input. Any other encoding, such as one with algorithm parameters, is declined with nullptr.
ECX_KEY* spki_decode(int nid, const unsigned char* der, size_t len, VARL_LIBRARY_CONTEXT* libctx) {
    unsigned char prefix[32];
    size_t plen = 0;
    // The order matters: the exact length test guarantees that der holds at least plen bytes
    // before memcmp reads them.
    if (!spki_prefix(nid, prefix, &plen) || len != plen + varl_ecx_keylen_of_nid(nid) ||
        memcmp(der, prefix, plen) != 0)
        return nullptr;
    return varl_ecx_key_op(nullptr, der + plen, static_cast<int>(len - plen), nid, ECX_KEY_OP_PUBLIC, libctx, nullptr);
}

// Returns a new key that the caller owns, or nullptr when the bytes are no PrivateKeyInfo, have
// something after it, or name another algorithm than nid.
ECX_KEY* pki_decode(int nid, const unsigned char* der, size_t len, VARL_LIBRARY_CONTEXT* libctx) {
    const unsigned char* p = der;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(len));
    const ASN1_OBJECT* alg = nullptr;
    ECX_KEY* key = nullptr;
    if (p8 != nullptr && p == der + len && PKCS8_PRIV_KEY_INFO_read(&alg, nullptr, nullptr, nullptr, p8) &&
        OBJ_object_to_nid(alg) == nid)
        key = varl_ecx_key_decode_pkcs8(p8, libctx, nullptr);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return key;
}

// One body for both structures and all four key types. Input that does not decode returns 1
// without calling cb; otherwise the result is whatever hand_key reports.
template <int Nid, int Structure>
int der2key_decode(void* vctx, VARL_SHARED_BIO* in, int selection, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                   VARL_PASSPHRASE_CALLBACK*, void*) {
    auto* c = static_cast<Ctx*>(vctx);
    // Remembered because export_object, called later on the same context, uses it to decide
    // whether the private key may go out.
    c->selection = selection;
    size_t len = 0;
    unsigned char* der = varl_read_der(in, &len);
    if (der == nullptr) return 1;
    // Input that names another key type is left early, before a full decode is attempted.
    if (Structure == kPrivateKeyInfo && pki_names_other_type(der, len, Nid)) {
        free_der(der, len);
        return 1;
    }
    // Errors of input that is not this decoder's are the framework's to drop.
    ECX_KEY* key = Structure == kPrivateKeyInfo ? pki_decode(Nid, der, len, libctx_of(c))
                                                : spki_decode(Nid, der, len, libctx_of(c));
    // The input may hold a private key and is no longer needed once decoding has been tried, so it
    // is released on the failure path too.
    free_der(der, len);
    if (key == nullptr) return 1;
    // The callback gets the address of ref and may clear it to take the key over. After the call
    // ref, not key, tells what is left to release.
    void* ref = key;
    const int ok = hand_key(&ref, type_name(Nid),
                            Structure == kPrivateKeyInfo ? "PrivateKeyInfo" : "SubjectPublicKeyInfo", cb, cbarg);
    // Still ours when no key manager took it.
    varl_ecx_key_release(static_cast<ECX_KEY*>(ref));
    return ok;
}

// Takes the reference that der2key_decode handed out, the address of a key pointer, and passes the
// key's parts to cb as parameters. The pointer is only read, never cleared, so ownership does not
// change.
int export_object(void* vctx, const void* reference, size_t reference_sz, VARL_EXPORT_CALLBACK* cb, void* cbarg) {
    auto* c = static_cast<Ctx*>(vctx);
    // The size is the only check that the reference has the expected form before it is read as a
    // pointer to a key.
    if (reference_sz != sizeof(ECX_KEY*)) return 0;
    const ECX_KEY* key = *static_cast<ECX_KEY* const*>(reference);
    if (key == nullptr) return 0;
    // Room for both parts and the terminator.
    VARL_PARAM params[3];
    int n = 0;
    if (key->haspubkey)
        params[n++] = VARL_PARAM_make_octet_string("pub", const_cast<unsigned char*>(key->pubkey), key->keylen);
    // A selection of 0 counts as no restriction; any other value must include a private part
    // before the private key is exported.
    if (key->privkey != nullptr && (c->selection == 0 || (c->selection & EVP_KEY_PARTS_PRIVATE) != 0))
        params[n++] = VARL_PARAM_make_octet_string("priv", key->privkey, key->keylen);
    params[n] = VARL_PARAM_make_terminator();
    return tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
}

// A selection of 0 is accepted by each instantiation. Otherwise the public structure needs a
// public bit and the private ones a private bit, so a selection with both kinds suits either.
template <int Structure>
int does_selection(void*, int selection) {
    if (selection == 0) return 1;
    return Structure == kSubjectPublicKeyInfo ? (selection & EVP_KEY_PARTS_PUBLIC) != 0
                                              : (selection & EVP_KEY_PARTS_PRIVATE) != 0;
}

// ---- encoding ----

int key_to_p8info(int nid, const ECX_KEY* key, unsigned char** out) {
    // Returns the length of the DER left in *out, which the caller must wipe and free, or a value
    // of 0 or less on failure.
    if (key->privkey == nullptr) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        return -1;
    }
    // RFC 8410 section 7: CurvePrivateKey ::= OCTET STRING, in a version 0
    // record without attributes or public key.
    ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_create();
    unsigned char* penc = nullptr;
    int penclen = -1;
    if (oct != nullptr && ASN1_OCTET_STRING_assign(oct, key->privkey, static_cast<int>(key->keylen)))
        penclen = ASN1_OCTET_STRING_to_der(oct, &penc);
    // This string held the private key, so it is cleansed and not merely freed. The encoded copy
    // in penc lives on.
    ASN1_STRING_destroy_cleansed(oct);
    PKCS8_PRIV_KEY_INFO* p8 = penclen > 0 ? PKCS8_PRIV_KEY_INFO_create() : nullptr;
    // Success hands penc to p8, so it is freed here only on failure. V_ASN1_UNDEF leaves the
    // algorithm parameters out, as RFC 8410 requires. A 32-byte key makes penc 34 bytes (04 20 and
    // the key), which PKCS#8 wraps in its own OCTET STRING, for 48 bytes in all.
    if (p8 == nullptr || !PKCS8_PRIV_KEY_INFO_assign(p8, OBJ_nid2obj(nid), 0, V_ASN1_UNDEF, nullptr, penc, penclen)) {
        if (penc != nullptr) VARL_clear_free(penc, static_cast<size_t>(penclen));
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        VARL_RAISE(ERR_LIB_EC, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    const int n = PKCS8_PRIV_KEY_INFO_to_der(p8, out);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return n;
}

// Encrypts what key_to_p8info produces, using the cipher and property query stored in the context.
// The plaintext DER is wiped whether or not the encryption worked.
int epki_der(const Ctx* c, int nid, const ECX_KEY* key, VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg,
             unsigned char** out) {
    unsigned char* der = nullptr;
    const int derlen = key_to_p8info(nid, key, &der);
    if (derlen <= 0) return -1;
    const int n = p8info_to_encp8(libctx_of(c), c->cipher, c->propq, der, derlen, pw_cb, pw_arg, out);
    VARL_clear_free(der, static_cast<size_t>(derlen));
    return n;
}

template <int Nid, int Structure, bool Pem>
int key2any_encode(void* vctx, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM*, int,
                   VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg) {
    auto* c = static_cast<Ctx*>(vctx);
    const auto* key = static_cast<const ECX_KEY*>(obj);
    // The sizes must agree before anything is copied: the public branch below relies on keylen
    // fitting its fixed buffer.
    if (key == nullptr || key->keylen != varl_ecx_keylen_of_nid(Nid)) {
        VARL_RAISE(ERR_LIB_EC, EC_R_INVALID_KEY);
        return 0;
    }
    if (Structure == kSubjectPublicKeyInfo) {
        // Holds the prefix, at most 25 bytes, and the longest key.
        unsigned char der[32 + ECX_MAX_KEYLEN];
        size_t len = 0;
        if (!key->haspubkey || !spki_prefix(Nid, der, &len)) return 0;
        __builtin_memcpy(der + len, key->pubkey, key->keylen);
        return write_maybe_pem(out, Pem, "PUBLIC KEY", der, len + key->keylen);
    }
    // A PrivateKeyInfo encoder told a cipher writes the encrypted form.
    const bool plain = Structure == kPrivateKeyInfo && c->cipher == nullptr;
    // Without a cipher the encrypted form fails; it never falls back to writing the key in the
    // clear.
    if (Structure == kEncryptedPrivateKeyInfo && c->cipher == nullptr) return 0;
    unsigned char* der = nullptr;
    // plain chooses both the encoding here and the PEM label below, so the label always matches
    // the contents.
    const int n = plain ? key_to_p8info(Nid, key, &der) : epki_der(c, Nid, key, pw_cb, pw_arg, &der);
    if (n <= 0) return 0;
    const bool ok =
        write_maybe_pem(out, Pem, plain ? "PRIVATE KEY" : "ENCRYPTED PRIVATE KEY", der, static_cast<size_t>(n));
    VARL_clear_free(der, static_cast<size_t>(n));
    return ok;
}

// Builds a key from parameters for callers that have no key object of this kind. Private
// parameters are considered only when the selection asks for them. The result must go back through
// free_object; nullptr means failure.
template <int Nid>
void* import_object(void* vctx, int selection, const VARL_PARAM params[]) {
    auto* c = static_cast<Ctx*>(vctx);
    ECX_KEY* key = varl_ecx_key_new(libctx_of(c), varl_ecx_type_of_nid(Nid), 0, nullptr);
    if (key != nullptr && !varl_ecx_key_load_params(key, params, (selection & EVP_KEY_PARTS_PRIVATE) != 0)) {
        varl_ecx_key_release(key);
        key = nullptr;
    }
    return key;
}

void free_object(void* obj) { varl_ecx_key_release(static_cast<ECX_KEY*>(obj)); }

}  // namespace

#define FN(f) VARL_PROV_FN(f)
// The extra parentheses around der2key_decode keep the comma between its template arguments from
// splitting the argument of FN.
#define ECX_DECODER(table, nid, structure)                                  \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                        \
        {VARL_FUNC_DECODER_NEWCTX, FN(&key_codec_newctx)},                  \
        {VARL_FUNC_DECODER_FREECTX, FN(&key_codec_freectx)},                \
        {VARL_FUNC_DECODER_DOES_SELECTION, FN(&does_selection<structure>)}, \
        {VARL_FUNC_DECODER_DECODE, FN((&der2key_decode<nid, structure>))},  \
        {VARL_FUNC_DECODER_EXPORT_OBJECT, FN(&export_object)},              \
        {0, nullptr},                                                       \
    };
// Naming the instantiation through encode_fn keeps template commas out of FN. The encrypted form
// uses the selection test of the plain one, since both need a private key.
#define ECX_ENCODER(table, encode_fn, nid, structure, pem)                                                   \
    constexpr auto encode_fn = &key2any_encode<nid, structure, pem>;                                         \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                                                         \
        {VARL_FUNC_ENCODER_NEWCTX, FN(&key_codec_newctx)},                                                   \
        {VARL_FUNC_ENCODER_FREECTX, FN(&key_codec_freectx)},                                                 \
        {VARL_FUNC_ENCODER_SET_CTX_PARAMS, FN(&key_codec_set_params)},                                       \
        {VARL_FUNC_ENCODER_SETTABLE_CTX_PARAMS, FN(&settable_cipher_params)},                                \
        {VARL_FUNC_ENCODER_DOES_SELECTION,                                                                   \
         FN(&does_selection<structure == kSubjectPublicKeyInfo ? kSubjectPublicKeyInfo : kPrivateKeyInfo>)}, \
        {VARL_FUNC_ENCODER_ENCODE, FN(encode_fn)},                                                           \
        {VARL_FUNC_ENCODER_IMPORT_OBJECT, FN(&import_object<nid>)},                                          \
        {VARL_FUNC_ENCODER_FREE_OBJECT, FN(&free_object)},                                                   \
        {0, nullptr},                                                                                        \
    };
// The DER and PEM encoders of one structure; their encode functions are
// named after the key type, the structure and the output.
#define ECX_ENCODERS(name, nid, st, word, structure)                                                    \
    ECX_ENCODER(varl_##name##_##st##_der_encoder, name##_to_##word##_der_encode, nid, structure, false) \
    ECX_ENCODER(varl_##name##_##st##_pem_encoder, name##_to_##word##_pem_encode, nid, structure, true)
// Each use defines eight tables: DER decoders for two structures, and DER and PEM encoders for
// three. For x25519 the names run from varl_x25519_pki_der_decoder to
// varl_x25519_spki_pem_encoder.
#define ECX_CODECS(name, nid)                                                        \
    ECX_DECODER(varl_##name##_pki_der_decoder, nid, kPrivateKeyInfo)                 \
    ECX_DECODER(varl_##name##_spki_der_decoder, nid, kSubjectPublicKeyInfo)          \
    ECX_ENCODERS(name, nid, pki, PrivateKeyInfo, kPrivateKeyInfo)                    \
    ECX_ENCODERS(name, nid, epki, EncryptedPrivateKeyInfo, kEncryptedPrivateKeyInfo) \
    ECX_ENCODERS(name, nid, spki, SubjectPublicKeyInfo, kSubjectPublicKeyInfo)

ECX_CODECS(x25519, VARL_NID_X25519)
ECX_CODECS(x448, VARL_NID_X448)
ECX_CODECS(ed25519, VARL_NID_ED25519)
ECX_CODECS(ed448, VARL_NID_ED448)
