// RSA, RSA-PSS, DH, X9.42 DH, DSA, EC and SM2 keys to and from PrivateKeyInfo
// (RFC 5958), EncryptedPrivateKeyInfo and SubjectPublicKeyInfo (RFC 5280),
// in DER and PEM. The structures are read and written by each key type's
// own ASN.1 methods; decoded keys go to the key manager by reference.
#include "internal/call.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/ec.h"
#include "internal/ec_backend.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_ameth.h"
#include "internal/mem.h"
#include "internal/pem_seam.h"
#include "internal/pkey_asn1.h"
#include "internal/rsa.h"
#include "providers/implementations/encode_decode/codec_common.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/encoder.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/rsa.h"
#include "varnel/x509.h"

namespace {

using namespace tamzel::prov::codec;

enum class Base { Rsa, Dh, Dsa, Ec };

struct KeyType {
    const char* name;
    int nid;  // the type a structure must carry
    Base base;
};

constexpr KeyType kRsa{"RSA", 6, Base::Rsa};
constexpr KeyType kRsaPss{"RSA-PSS", 912, Base::Rsa};
constexpr KeyType kDh{"DH", 28, Base::Dh};
constexpr KeyType kDhx{"DHX", 920, Base::Dh};
constexpr KeyType kDsa{"DSA", 116, Base::Dsa};
constexpr KeyType kEc{"EC", 408, Base::Ec};
constexpr KeyType kSm2{"SM2", 1172, Base::Ec};

constexpr int kPrivateKeyInfo = 0;
constexpr int kSubjectPublicKeyInfo = 1;
constexpr int kEncryptedPrivateKeyInfo = 2;

struct Ctx {
    VARL_PROV_CONTEXT* provctx;
    int selection;
    char* cipher;
    char* propq;
};

void* newctx(void* provctx) {
    auto* c = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
    if (c != nullptr) c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}

void freectx(void* vctx) {
    auto* c = static_cast<Ctx*>(vctx);
    if (c == nullptr) return;
    VARL_free(c->cipher);
    VARL_free(c->propq);
    VARL_free(c);
}

VARL_LIBRARY_CONTEXT* libctx_of(const Ctx* c) {
    return c->provctx != nullptr ? varl_prov_ctx_library_context(c->provctx) : nullptr;
}

// ---- key data of each base type ----

void free_key(Base b, void* key) {
    switch (b) {
        case Base::Rsa: RSA_release(static_cast<RSA*>(key)); break;
        case Base::Dh: DH_release(static_cast<DH*>(key)); break;
        case Base::Dsa: DSA_release(static_cast<DSA*>(key)); break;
        case Base::Ec: EC_KEY_release(static_cast<EC_KEY*>(key)); break;
    }
}

bool retain_key(Base b, void* key) {
    switch (b) {
        case Base::Rsa: return RSA_retain(static_cast<RSA*>(key)) != 0;
        case Base::Dh: return DH_retain(static_cast<DH*>(key)) != 0;
        case Base::Dsa: return DSA_retain(static_cast<DSA*>(key)) != 0;
        case Base::Ec: return EC_KEY_retain(static_cast<EC_KEY*>(key)) != 0;
    }
    return false;
}

void bind_key(Base b, void* key, VARL_LIBRARY_CONTEXT* libctx) {
    switch (b) {
        case Base::Rsa: varl_rsa_assign_libctx(static_cast<RSA*>(key), libctx); break;
        case Base::Dh: varl_dh_bind_context(static_cast<DH*>(key), libctx); break;
        case Base::Dsa: varl_dsa_bind_context(static_cast<DSA*>(key), libctx); break;
        case Base::Ec: varl_ec_key_put_libctx(static_cast<EC_KEY*>(key), libctx); break;
    }
}

// The type-specific checks: an EC row takes no SM2 key and an SM2 row only
// SM2 keys; RSA and RSA-PSS keys each only their own rows. DH rows take
// only keys of their own OID.
bool check_key(const KeyType& t, void* key, int decoded_type) {
    switch (t.base) {
        case Base::Ec: {
            const bool sm2 = (EC_KEY_query_flags(static_cast<EC_KEY*>(key)) & EC_KEY_SM2_RANGE) != 0;
            return sm2 == (t.nid == kSm2.nid);
        }
        case Base::Rsa: {
            const int kind = RSA_query_flag_bits(static_cast<RSA*>(key), RSA_KIND_MASK);
            return kind == (t.nid == kRsaPss.nid ? RSA_KIND_PSS : 0);
        }
        case Base::Dh: return decoded_type == 0 || decoded_type == t.nid;
        case Base::Dsa: return true;
    }
    return false;
}

// The key object's own key, with a reference for the caller.
void* key_of_pkey(Base b, const EVP_PKEY* pk) {
    void* key = EVP_PKEY_legacy_key_of(pk);
    if (key == nullptr || !retain_key(b, key)) return nullptr;
    return key;
}

// ---- decoding ----

void* spki_decode(const KeyType& t, const unsigned char* der, size_t len, int* decoded_type) {
    const unsigned char* p = der;
    EVP_PKEY* pk = varl_d2i_PUBKEY_legacy(nullptr, &p, static_cast<long>(len));
    void* key = nullptr;
    if (pk != nullptr && p == der + len && EVP_PKEY_query_base_id(pk) ==
                                               EVP_PKEY_base_type(t.base == Base::Ec ? kEc.nid : t.nid)) {
        *decoded_type = EVP_PKEY_query_id(pk);
        key = key_of_pkey(t.base, pk);
    }
    EVP_PKEY_release(pk);
    return key;
}

void* pki_decode(const KeyType& t, const unsigned char* der, size_t len, VARL_LIBRARY_CONTEXT* libctx) {
    const unsigned char* p = der;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(len));
    const ASN1_OBJECT* alg = nullptr;
    void* key = nullptr;
    if (p8 != nullptr && p == der + len && PKCS8_PRIV_KEY_INFO_read(&alg, nullptr, nullptr, nullptr, p8) &&
        OBJ_object_to_nid(alg) == t.nid) {
        switch (t.base) {
            case Base::Dh: key = varl_dh_key_from_pkcs8(p8, libctx, nullptr); break;
            case Base::Dsa: key = varl_dsa_key_from_pkcs8(p8, libctx, nullptr); break;
            case Base::Ec: key = varl_ec_key_from_pkcs8(p8, libctx, nullptr); break;
            case Base::Rsa: {
                EVP_PKEY* pk = EVP_PKEY_new();
                if (pk != nullptr && EVP_PKEY_assign_type(pk, t.nid) && pk->ameth != nullptr &&
                    pk->ameth->priv_decode != nullptr && tamzel::call(pk->ameth->priv_decode, pk, p8))
                    key = key_of_pkey(t.base, pk);
                EVP_PKEY_release(pk);
                break;
            }
        }
    }
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return key;
}

template <const KeyType& T, int Structure>
int decode(void* vctx, VARL_SHARED_BIO* in, int selection, VARL_OBJECT_CALLBACK* cb, void* cbarg,
           VARL_PASSPHRASE_CALLBACK*, void*) {
    auto* c = static_cast<Ctx*>(vctx);
    c->selection = selection;
    const int mask = Structure == kPrivateKeyInfo ? EVP_KEY_PARTS_PRIVATE : EVP_KEY_PARTS_PUBLIC;
    if (selection != 0 && (selection & mask) == 0) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    size_t len = 0;
    unsigned char* der = read_der(in, &len);
    if (der == nullptr) return 1;
    // Input that is not this decoder's leaves errors for the framework to drop.
    int decoded_type = 0;
    void* key = Structure == kPrivateKeyInfo ? pki_decode(T, der, len, libctx_of(c))
                                             : spki_decode(T, der, len, &decoded_type);
    free_der(der, len);
    if (key != nullptr && !check_key(T, key, decoded_type)) {
        free_key(T.base, key);
        key = nullptr;
    }
    if (key == nullptr) return 1;
    bind_key(T.base, key, libctx_of(c));
    void* ref = key;
    const int ok = hand_key(&ref, T.name, Structure == kPrivateKeyInfo ? "PrivateKeyInfo" : "SubjectPublicKeyInfo",
                            cb, cbarg);
    // Still ours when no key manager took it.
    if (ref != nullptr) free_key(T.base, ref);
    return ok;
}

const VARL_DISPATCH_ENTRY* keymgmt_of(const KeyType& t);

// The key manager's function of an id, or NULL.
using KmFunction = void (*)(void);
KmFunction km_function(const KeyType& t, uint32_t id) {
    for (const VARL_DISPATCH_ENTRY* d = keymgmt_of(t); d->function_id != 0; d++)
        if (d->function_id == id) return d->function;
    return nullptr;
}

template <const KeyType& T>
int export_object(void* vctx, const void* reference, size_t reference_sz, VARL_EXPORT_CALLBACK* cb, void* cbarg) {
    auto* c = static_cast<Ctx*>(vctx);
    if (reference_sz != sizeof(void*)) return 0;
    void* key = *static_cast<void* const*>(reference);
    using ExportFn = int (*)(void*, int, VARL_EXPORT_CALLBACK*, void*);
    auto fn = reinterpret_cast<ExportFn>(km_function(T, EVP_KM_EXPORT));
    if (key == nullptr || fn == nullptr) return 0;
    const int selection = c->selection != 0 ? c->selection : EVP_KEY_PARTS_ALL;
    return tamzel::call(fn, key, selection, cb, cbarg);
}

template <int Structure>
int does_selection(void*, int selection) {
    if (selection == 0) return 1;
    if (selection & EVP_KEY_PARTS_PRIVATE) return Structure != kSubjectPublicKeyInfo;
    if (selection & EVP_KEY_PARTS_PUBLIC) return Structure == kSubjectPublicKeyInfo;
    return 0;
}

// ---- encoding ----

// A key object of the type around the key data, for its ASN.1 methods.
EVP_PKEY* wrap(const KeyType& t, const void* obj) {
    EVP_PKEY* pk = EVP_PKEY_new();
    auto* key = const_cast<void*>(obj);
    if (pk == nullptr || !retain_key(t.base, key)) {
        EVP_PKEY_release(pk);
        return nullptr;
    }
    if (!EVP_PKEY_attach_key(pk, t.nid, key)) {
        free_key(t.base, key);
        EVP_PKEY_release(pk);
        return nullptr;
    }
    return pk;
}

// SM2 keys are written under the sm2 OID, with the EC parameters.
bool name_algorithm(const KeyType& t, X509_ALGOR* alg) {
    if (t.nid != kSm2.nid) return true;
    return alg != nullptr && X509_ALGOR_assign(alg, OBJ_nid2obj(kSm2.nid), 0, nullptr);
}

int spki_der(const KeyType& t, const void* obj, unsigned char** out) {
    EVP_PKEY* pk = wrap(t, obj);
    X509_PUBKEY* pub = pk != nullptr ? X509_PUBKEY_create() : nullptr;
    int n = -1;
    X509_ALGOR* alg = nullptr;
    if (pub != nullptr && pk->ameth != nullptr && pk->ameth->pub_encode != nullptr &&
        tamzel::call(pk->ameth->pub_encode, pub, static_cast<const EVP_PKEY*>(pk)) &&
        X509_PUBKEY_get0_fields(nullptr, nullptr, nullptr, &alg, pub) && name_algorithm(t, alg))
        n = X509_PUBKEY_to_der(pub, out);
    X509_PUBKEY_release(pub);
    EVP_PKEY_release(pk);
    return n;
}

int pki_der(const KeyType& t, const void* obj, unsigned char** out) {
    EVP_PKEY* pk = wrap(t, obj);
    PKCS8_PRIV_KEY_INFO* p8 = pk != nullptr ? PKCS8_PRIV_KEY_INFO_create() : nullptr;
    int n = -1;
    const X509_ALGOR* alg = nullptr;
    if (p8 != nullptr && pk->ameth != nullptr && pk->ameth->priv_encode != nullptr &&
        tamzel::call(pk->ameth->priv_encode, p8, static_cast<const EVP_PKEY*>(pk)) &&
        PKCS8_PRIV_KEY_INFO_read(nullptr, nullptr, nullptr, &alg, p8) &&
        name_algorithm(t, const_cast<X509_ALGOR*>(alg)))
        n = PKCS8_PRIV_KEY_INFO_to_der(p8, out);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    EVP_PKEY_release(pk);
    return n;
}

template <const KeyType& T, int Structure, bool Pem>
int encode(void* vctx, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM*, int, VARL_PASSPHRASE_CALLBACK* pw_cb,
           void* pw_arg) {
    auto* c = static_cast<Ctx*>(vctx);
    if (obj == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char* der = nullptr;
    if (Structure == kSubjectPublicKeyInfo) {
        const int n = spki_der(T, obj, &der);
        if (n <= 0) return 0;
        const bool ok = write_maybe_pem(out, Pem, "PUBLIC KEY", der, static_cast<size_t>(n));
        VARL_free(der);
        return ok;
    }
    // A PrivateKeyInfo encoder told a cipher writes the encrypted form.
    const bool plain = Structure == kPrivateKeyInfo && c->cipher == nullptr;
    if (Structure == kEncryptedPrivateKeyInfo && c->cipher == nullptr) return 0;
    int n = pki_der(T, obj, &der);
    if (n <= 0) return 0;
    if (!plain) {
        unsigned char* enc = nullptr;
        const int m = encrypt_pki(libctx_of(c), c->cipher, c->propq, der, n, pw_cb, pw_arg, &enc);
        VARL_clear_free(der, static_cast<size_t>(n));
        if (m <= 0) return 0;
        der = enc;
        n = m;
    }
    const bool ok =
        write_maybe_pem(out, Pem, plain ? "PRIVATE KEY" : "ENCRYPTED PRIVATE KEY", der, static_cast<size_t>(n));
    VARL_clear_free(der, static_cast<size_t>(n));
    return ok;
}

int set_ctx_params(void* vctx, const VARL_PARAM params[]) {
    auto* c = static_cast<Ctx*>(vctx);
    return set_cipher_params(params, &c->cipher, &c->propq);
}

// Key data of another provider's key, made by this type's key manager.
template <const KeyType& T>
void* import_object(void* vctx, int selection, const VARL_PARAM params[]) {
    auto* c = static_cast<Ctx*>(vctx);
    using NewFn = void* (*)(void*);
    using ImportFn = int (*)(void*, int, const VARL_PARAM*);
    using FreeFn = void (*)(void*);
    auto fnew = reinterpret_cast<NewFn>(km_function(T, EVP_KM_NEW));
    auto fimport = reinterpret_cast<ImportFn>(km_function(T, EVP_KM_IMPORT));
    auto ffree = reinterpret_cast<FreeFn>(km_function(T, EVP_KM_FREE));
    if (fnew == nullptr || fimport == nullptr || ffree == nullptr) return nullptr;
    void* key = tamzel::call(fnew, static_cast<void*>(c->provctx));
    if (key != nullptr && !tamzel::call(fimport, key, selection, params)) {
        tamzel::call(ffree, key);
        key = nullptr;
    }
    return key;
}

template <const KeyType& T>
void free_object(void* obj) {
    if (obj != nullptr) free_key(T.base, obj);
}

}  // namespace

extern "C" {
extern const VARL_DISPATCH_ENTRY varl_rsa_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_rsapss_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dh_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dhx_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_ec_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm2_keymgmt_functions[];
}

namespace {

const VARL_DISPATCH_ENTRY* keymgmt_of(const KeyType& t) {
    switch (t.nid) {
        case 6: return varl_rsa_keymgmt_functions;
        case 912: return varl_rsapss_keymgmt_functions;
        case 28: return varl_dh_keymgmt_functions;
        case 920: return varl_dhx_keymgmt_functions;
        case 116: return varl_dsa_keymgmt_functions;
        case 1172: return varl_sm2_keymgmt_functions;
        default: return varl_ec_keymgmt_functions;
    }
}

}  // namespace

#define FN(f) VARL_PROV_FN(f)
#define KEY_DECODER(table, type, structure)                                 \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                        \
        {VARL_FUNC_DECODER_NEWCTX, FN(&newctx)},                            \
        {VARL_FUNC_DECODER_FREECTX, FN(&freectx)},                          \
        {VARL_FUNC_DECODER_DOES_SELECTION, FN(&does_selection<structure>)}, \
        {VARL_FUNC_DECODER_DECODE, FN((&decode<type, structure>))},         \
        {VARL_FUNC_DECODER_EXPORT_OBJECT, FN(&export_object<type>)},        \
        {0, nullptr},                                                       \
    };
#define KEY_ENCODER(table, type, structure, pem)                                                         \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                                                     \
        {VARL_FUNC_ENCODER_NEWCTX, FN(&newctx)},                                                         \
        {VARL_FUNC_ENCODER_FREECTX, FN(&freectx)},                                                       \
        {VARL_FUNC_ENCODER_SET_CTX_PARAMS, FN(&set_ctx_params)},                                         \
        {VARL_FUNC_ENCODER_SETTABLE_CTX_PARAMS, FN(&settable_cipher_params)},                            \
        {VARL_FUNC_ENCODER_DOES_SELECTION,                                                               \
         FN(&does_selection<structure == kSubjectPublicKeyInfo ? kSubjectPublicKeyInfo : kPrivateKeyInfo>)}, \
        {VARL_FUNC_ENCODER_ENCODE, FN((&encode<type, structure, pem>))},                                 \
        {VARL_FUNC_ENCODER_IMPORT_OBJECT, FN(&import_object<type>)},                                     \
        {VARL_FUNC_ENCODER_FREE_OBJECT, FN(&free_object<type>)},                                         \
        {0, nullptr},                                                                                    \
    };
#define KEY_CODECS(name, type)                                                          \
    KEY_DECODER(varl_##name##_pki_der_decoder, type, kPrivateKeyInfo)                  \
    KEY_DECODER(varl_##name##_spki_der_decoder, type, kSubjectPublicKeyInfo)           \
    KEY_ENCODER(varl_##name##_pki_der_encoder, type, kPrivateKeyInfo, false)           \
    KEY_ENCODER(varl_##name##_pki_pem_encoder, type, kPrivateKeyInfo, true)            \
    KEY_ENCODER(varl_##name##_epki_der_encoder, type, kEncryptedPrivateKeyInfo, false) \
    KEY_ENCODER(varl_##name##_epki_pem_encoder, type, kEncryptedPrivateKeyInfo, true)  \
    KEY_ENCODER(varl_##name##_spki_der_encoder, type, kSubjectPublicKeyInfo, false)    \
    KEY_ENCODER(varl_##name##_spki_pem_encoder, type, kSubjectPublicKeyInfo, true)

KEY_CODECS(rsa, kRsa)
KEY_CODECS(rsapss, kRsaPss)
KEY_CODECS(dh, kDh)
KEY_CODECS(dhx, kDhx)
KEY_CODECS(dsa, kDsa)
KEY_CODECS(ec, kEc)
KEY_CODECS(sm2, kSm2)
