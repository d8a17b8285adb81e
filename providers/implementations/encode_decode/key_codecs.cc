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
#include "internal/pem_keys.h"
#include "internal/pkey_asn1.h"
#include "internal/rsa.h"
#include "internal/prov_helpers.h"
#include "internal/prov_codec_common.h"
#include "varnel/bio.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/encoder.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"
#include "varnel/x509.h"

namespace {

using namespace tamzel::prov::codec;

// Groups the key types by the C struct that holds their key data. KeyType rows that share a Base
// share the switches below, and nid tells the variants apart, as with kDh and kDhx on a DH object.
enum class Base { Rsa, Dh, Dsa, Ec };

// One row per key type. The codec functions are templates on a reference to such a row, so what
// differs between types is looked up from it and not written out per type.
struct KeyType {
    const char* name;
    int nid;  // the type a structure must carry
    Base base;
};

// These rows serve as template arguments by reference, which needs objects with static storage
// duration; a local or temporary KeyType could not be passed as T. The nid values are repeated as
// case labels in keymgmt_of, so the two places must change together.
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
// Covers the formats that belong to one key type and have no algorithm identifier around them,
// such as RSAPrivateKey or DH parameters. What such a structure can hold depends on the key type,
// hence type_specific_mask.
constexpr int kTypeSpecific = 3;

// The key parts a type-specific structure can hold, by key type.
constexpr int type_specific_mask(Base b) {
    switch (b) {
        case Base::Rsa: return EVP_KEY_PARTS_KEYPAIR;
        case Base::Dh: return EVP_KEY_PARTS_ALL_PARAMS;
        case Base::Dsa: return EVP_KEY_PARTS_ALL;
        case Base::Ec: return EVP_KEY_PARTS_PRIVATE | EVP_KEY_PARTS_ALL_PARAMS;
    }
    // Reached only if b is none of the enumerators. An empty mask then makes each selection test
    // fail.
    return 0;
}

// The parts a structure can carry, used by the decoder, the encoder and does_selection alike. Both
// PrivateKeyInfo forms fall into the last branch and count as private only, even though a
// selection may name more parts besides.
constexpr int structure_mask(Base b, int structure) {
    return structure == kSubjectPublicKeyInfo ? EVP_KEY_PARTS_PUBLIC
           : structure == kTypeSpecific       ? type_specific_mask(b)
                                              : EVP_KEY_PARTS_PRIVATE;
}

using Ctx = KEY2ANY_CONTEXT;

// ---- key data of each base type ----

void free_key(Base b, void* key) {
    // The void pointer carries no type of its own, so b must be the Base the key was made with; a
    // wrong one would cast to an unrelated struct. What is dropped is one reference, and the
    // object goes away with its last.
    switch (b) {
        case Base::Rsa: RSA_release(static_cast<RSA*>(key)); break;
        case Base::Dh: DH_release(static_cast<DH*>(key)); break;
        case Base::Dsa: DSA_release(static_cast<DSA*>(key)); break;
        case Base::Ec: EC_KEY_release(static_cast<EC_KEY*>(key)); break;
    }
}

// Adds a reference, to be matched by one free_key with the same Base. On false no reference was
// taken, so the caller must not release one.
bool retain_key(Base b, void* key) {
    switch (b) {
        case Base::Rsa: return RSA_retain(static_cast<RSA*>(key)) != 0;
        case Base::Dh: return DH_retain(static_cast<DH*>(key)) != 0;
        case Base::Dsa: return DSA_retain(static_cast<DSA*>(key)) != 0;
        case Base::Ec: return EC_KEY_retain(static_cast<EC_KEY*>(key)) != 0;
    }
    return false;
}

// Run once on each freshly decoded key before it is handed on. Several decoders, among them
// spki_decode and the type-specific readers, are called without a library context, so the key gets
// the provider's one here.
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
            // Both sides are reduced to bool, so a key passes when its flag and the row agree. A
            // key with the SM2 flag gives true == false on the kEc row and is refused, and true ==
            // true on the kSm2 row.
            const bool sm2 = (EC_KEY_query_flags(static_cast<EC_KEY*>(key)) & EC_KEY_SM2_RANGE) != 0;
            return sm2 == (t.nid == kSm2.nid);
        }
        case Base::Rsa: {
            // The masked kind is 0 for a plain RSA key, so the kRsa row asks for exactly 0 and not
            // merely for "not PSS".
            const int kind = RSA_query_flag_bits(static_cast<RSA*>(key), RSA_KIND_MASK);
            return kind == (t.nid == kRsaPss.nid ? RSA_KIND_PSS : 0);
        }
        // Only spki_decode fills in decoded_type. It stays 0 for the other structures, where the
        // OID comparison in pki_decode or the choice of reader has already settled DH against DHX.
        case Base::Dh: return decoded_type == 0 || decoded_type == t.nid;
        case Base::Dsa: return true;
    }
    return false;
}

// The key object's own key, with a reference for the caller.
void* key_of_pkey(Base b, const EVP_PKEY* pk) {
    // The pointer still belongs to pk, so the extra reference has to be taken before spki_decode
    // releases pk, or the key would be freed along with it.
    void* key = EVP_PKEY_legacy_key_of(pk);
    if (key == nullptr || !retain_key(b, key)) return nullptr;
    return key;
}

// ---- decoding ----

void* spki_decode(const KeyType& t, const unsigned char* der, size_t len, int* decoded_type) {
    const unsigned char* p = der;
    EVP_PKEY* pk = varl_spki_der_to_key_legacy(nullptr, &p, static_cast<long>(len));
    void* key = nullptr;
    // The parser moves p past what it consumed, so p == der + len means no bytes are left over: a
    // 290-byte structure in a 294-byte buffer is refused. Both EC rows compare against the EC base
    // type here; telling SM2 from EC is left to check_key.
    if (pk != nullptr && p == der + len && EVP_PKEY_query_base_id(pk) ==
                                               EVP_PKEY_base_type(t.base == Base::Ec ? kEc.nid : t.nid)) {
        *decoded_type = EVP_PKEY_query_id(pk);
        key = key_of_pkey(t.base, pk);
    }
    // Runs on every path. A key that was kept has its own reference from key_of_pkey and outlives
    // pk.
    EVP_PKEY_release(pk);
    return key;
}

// Returns a new key that the caller owns, or null. The algorithm OID must equal the row's nid
// exactly, so an SM2 row wants the sm2 OID and not the general EC one; this matches what
// name_algorithm writes.
void* pki_decode(const KeyType& t, const unsigned char* der, size_t len, VARL_LIBRARY_CONTEXT* libctx) {
    const unsigned char* p = der;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(len));
    const ASN1_OBJECT* alg = nullptr;
    void* key = nullptr;
    if (p8 != nullptr && p == der + len && PKCS8_PRIV_KEY_INFO_read(&alg, nullptr, nullptr, nullptr, p8) &&
        OBJ_object_to_nid(alg) == t.nid) {
        // The RSA reader takes no library context, unlike the other three; bind_key supplies it
        // later for all four.
        switch (t.base) {
            case Base::Dh: key = varl_dh_key_from_pkcs8(p8, libctx, nullptr); break;
            case Base::Dsa: key = varl_dsa_key_from_pkcs8(p8, libctx, nullptr); break;
            case Base::Ec: key = varl_ec_key_from_pkcs8(p8, libctx, nullptr); break;
            case Base::Rsa: key = varl_rsa_key_from_pkcs8(p8); break;
        }
    }
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return key;
}

// One part of a type-specific structure: 1 private, 2 public, 4 parameters.
void* type_specific_read(const KeyType& t, int part, const unsigned char* der, size_t len) {
    const unsigned char* p = der;
    const long n = static_cast<long>(len);
    void* key = nullptr;
    // A part the type has no reader for leaves key null, for example part 2 for EC. The parts
    // handled here have to agree with type_specific_mask, since type_specific_decode asks only for
    // parts in that mask.
    switch (t.base) {
        case Base::Rsa:
            if (part == 1) key = RSAPrivateKey_from_der(nullptr, &p, n);
            if (part == 2) key = RSAPublicKey_from_der(nullptr, &p, n);
            break;
        case Base::Dh:
            if (part == 4)
                key = t.nid == kDhx.nid ? DH_x942_params_decode_der(nullptr, &p, n) : DH_params_decode_der(nullptr, &p, n);
            break;
        case Base::Dsa:
            if (part == 1) key = DSA_private_key_decode_der(nullptr, &p, n);
            if (part == 2) key = DSA_public_key_decode_der(nullptr, &p, n);
            if (part == 4) key = DSA_params_decode_der(nullptr, &p, n);
            break;
        case Base::Ec:
            if (part == 1) key = d2i_ECPrivateKey(nullptr, &p, n);
            if (part == 4) key = d2i_ECParameters(nullptr, &p, n);
            break;
    }
    // A reader may succeed on a valid prefix. Leftover bytes mean the input as a whole is
    // something else, so the key is released and the result is the same as a failed parse.
    if (key != nullptr && p != der + len) {
        free_key(t.base, key);
        key = nullptr;
    }
    return key;
}

// Private, then public, then parameters, as far as the selection reaches;
// with an explicit selection the first part asked for decides.
void* type_specific_decode(const KeyType& t, int selection, const unsigned char* der, size_t len) {
    const int mask = type_specific_mask(t.base);
    // No selection means anything the structure can hold, which turns the loop into a series of
    // guesses. For DSA with selection 0, a parameters blob fails as private key, fails as public
    // key and is then read as parameters.
    const int effective = selection != 0 ? selection : mask;
    const struct {
        int bits, part;
    } parts[] = {{EVP_KEY_PARTS_PRIVATE, 1}, {EVP_KEY_PARTS_PUBLIC, 2}, {EVP_KEY_PARTS_ALL_PARAMS, 4}};
    for (const auto& pt : parts) {
        if ((effective & pt.bits) == 0 || (mask & pt.bits) == 0) continue;
        void* key = type_specific_read(t, pt.part, der, len);
        // With an explicit selection this returns after the first part tried, even with null.
        // Asked for private and public parts, an RSA decoder given an RSAPublicKey tries only the
        // private form and gives up.
        if (key != nullptr || selection != 0) return key;
    }
    return nullptr;
}

// Returns 1 both when a key was passed on and when the input is not for this decoder, so that the
// framework can go on to the next one. 0 is left for a selection the structure cannot serve and
// for a failure reported through hand_key.
template <const KeyType& T, int Structure>
int der2key_decode(void* vctx, VARL_SHARED_BIO* in, int selection, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                   VARL_PASSPHRASE_CALLBACK*, void*) {
    auto* c = static_cast<Ctx*>(vctx);
    // Kept in the context because export_object gets no selection argument and reads it from
    // there. It has to be set before hand_key runs the callback.
    c->selection = selection;
    const int mask = structure_mask(T.base, Structure);
    // Any overlap is enough here, which is looser than does_selection. For SubjectPublicKeyInfo, a
    // selection of private and public parts passes this test, while does_selection answers no
    // because private comes first.
    if (selection != 0 && (selection & mask) == 0) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    size_t len = 0;
    unsigned char* der = varl_read_der(in, &len);
    if (der == nullptr) return 1;
    // Ends early, before a key is parsed, when the algorithm in the structure is another type's.
    // pki_decode still compares the OID itself, so this test does not decide acceptance alone.
    if (Structure == kPrivateKeyInfo && pki_names_other_type(der, len, T.nid)) {
        free_der(der, len);
        return 1;
    }
    // Input that is not this decoder's leaves errors for the framework to drop.
    int decoded_type = 0;
    // Everything that is neither of the two named structures is treated as type-specific. The
    // tables at the end instantiate decoders for those three only; a decoder for
    // kEncryptedPrivateKeyInfo would wrongly land in the last branch.
    void* key = Structure == kPrivateKeyInfo         ? pki_decode(T, der, len, libctx_of(c))
                : Structure == kSubjectPublicKeyInfo ? spki_decode(T, der, len, &decoded_type)
                                                     : type_specific_decode(T, selection, der, len);
    free_der(der, len);
    if (key != nullptr && !check_key(T, key, decoded_type)) {
        free_key(T.base, key);
        key = nullptr;
    }
    if (key == nullptr) return 1;
    bind_key(T.base, key, libctx_of(c));
    // The address of ref is passed so that the receiver can take the key by setting ref to null.
    // That is how ownership is told apart afterwards, independently of the value in ok.
    void* ref = key;
    const char* structure = Structure == kPrivateKeyInfo         ? "PrivateKeyInfo"
                            : Structure == kSubjectPublicKeyInfo ? "SubjectPublicKeyInfo"
                                                                 : "type-specific";
    const int ok = hand_key(&ref, T.name, structure, cb, cbarg);
    // Still ours when no key manager took it.
    if (ref != nullptr) free_key(T.base, ref);
    return ok;
}

// Declared ahead of its definition because it returns tables that need C linkage declarations,
// which come after this namespace is closed.
const VARL_DISPATCH_ENTRY* keymgmt_of(const KeyType& t);

// The key manager's function of an id, or NULL.
using KmFunction = void (*)(void);
KmFunction km_function(const KeyType& t, uint32_t id) {
    // Dispatch tables end with an entry whose id is 0, so the loop needs no length. An id the key
    // manager does not offer gives null, and callers test for that before casting.
    for (const VARL_DISPATCH_ENTRY* d = keymgmt_of(t); d->function_id != 0; d++)
        if (d->function_id == id) return d->function;
    return nullptr;
}

// Serves the case where the key has to leave as parameters instead of by pointer. The reference is
// the address of a key pointer, as der2key_decode passed it, and the key is only read here: no
// reference is taken or dropped.
template <const KeyType& T>
int export_object(void* vctx, const void* reference, size_t reference_sz, VARL_EXPORT_CALLBACK* cb, void* cbarg) {
    auto* c = static_cast<Ctx*>(vctx);
    // The reference must be exactly one pointer wide, 8 bytes on a 64-bit platform, before it is
    // read as one.
    if (reference_sz != sizeof(void*)) return 0;
    void* key = *static_cast<void* const*>(reference);
    using ExportFn = int (*)(void*, int, VARL_EXPORT_CALLBACK*, void*);
    auto fn = reinterpret_cast<ExportFn>(km_function(T, EVP_KM_EXPORT));
    if (key == nullptr || fn == nullptr) return 0;
    const int selection = c->selection != 0 ? c->selection : EVP_KEY_PARTS_ALL;
    return tamzel::call(fn, key, selection, cb, cbarg);
}

// The first of private key, public key and parameters the selection holds
// must be a part the structure can carry.
template <const KeyType& T, int Structure>
int does_selection(void*, int selection) {
    // An empty selection means the caller does not care, so every structure qualifies.
    if (selection == 0) return 1;
    const int mask = structure_mask(T.base, Structure);
    // The order private, public, parameters is the order of strength, and only the first part
    // present counts. A request for private key and parameters therefore rejects a DH parameters
    // encoder, although it could write the parameters.
    for (const int bits : {EVP_KEY_PARTS_PRIVATE, EVP_KEY_PARTS_PUBLIC, EVP_KEY_PARTS_ALL_PARAMS})
        if (selection & bits) return (mask & bits) != 0;
    return 0;
}

// ---- encoding ----

// A key object of the type around the key data, for its ASN.1 methods.
EVP_PKEY* wrap(const KeyType& t, const void* obj) {
    // The const is cast away because counting a reference changes the object; the key material is
    // left alone. The caller releases the result with EVP_PKEY_release, which also drops the
    // reference taken here.
    EVP_PKEY* pk = EVP_PKEY_new();
    auto* key = const_cast<void*>(obj);
    if (pk == nullptr || !retain_key(t.base, key)) {
        EVP_PKEY_release(pk);
        return nullptr;
    }
    if (!EVP_PKEY_attach_key(pk, t.nid, key)) {
        // A failed attach leaves the new reference with this function, so it is released
        // separately from the still empty pk.
        free_key(t.base, key);
        EVP_PKEY_release(pk);
        return nullptr;
    }
    return pk;
}

// SM2 keys are written under the sm2 OID, with the EC parameters.
bool name_algorithm(const KeyType& t, X509_ALGOR* alg) {
    // Other types keep the identifier their ASN.1 method wrote. For SM2 only the OID is replaced:
    // the 0 passed as parameter type leaves the curve parameters in alg as they are.
    if (t.nid != kSm2.nid) return true;
    return alg != nullptr && X509_ALGOR_assign(alg, OBJ_nid2obj(kSm2.nid), 0, nullptr);
}

// Builds the structure through the type's own method, corrects the algorithm and serialises it.
// Returns the length, or a value of 0 or less on failure. The caller passes a null *out, gets an
// allocated buffer and has to free it.
int key_to_pubkey(const KeyType& t, const void* obj, unsigned char** out) {
    EVP_PKEY* pk = wrap(t, obj);
    X509_PUBKEY* pub = pk != nullptr ? X509_PUBKEY_create() : nullptr;
    int n = -1;
    X509_ALGOR* alg = nullptr;
    // The tests depend on their order: pub is non-null only if pk is, so pk->ameth may be read.
    // alg points into pub, so the change made by name_algorithm shows up in the DER written next.
    if (pub != nullptr && pk->ameth != nullptr && pk->ameth->pub_encode != nullptr &&
        tamzel::call(pk->ameth->pub_encode, pub, static_cast<const EVP_PKEY*>(pk)) &&
        X509_PUBKEY_get0_fields(nullptr, nullptr, nullptr, &alg, pub) && name_algorithm(t, alg))
        n = X509_PUBKEY_to_der(pub, out);
    X509_PUBKEY_release(pub);
    EVP_PKEY_release(pk);
    return n;
}

// The private counterpart of key_to_pubkey, with the same result and buffer rules. The buffer
// holds an unencrypted private key, so callers have to release it with VARL_clear_free.
int key_to_p8info(const KeyType& t, const void* obj, unsigned char** out) {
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

// Encoders take only key data of their own variant.
bool encode_type_ok(const KeyType& t, const void* obj) {
    if (t.base == Base::Rsa) {
        const int kind = RSA_query_flag_bits(static_cast<const RSA*>(obj), RSA_KIND_MASK);
        return kind == (t.nid == kRsaPss.nid ? RSA_KIND_PSS : 0);
    }
    // The flag and the row are compared as bools: a DHX key has the flag set and suits only kDhx,
    // a plain DH key only kDh. This matters because both use the same struct but different
    // parameter encodings.
    if (t.base == Base::Dh)
        return (DH_has_flags(static_cast<const DH*>(obj), DH_FLAG_TYPE_DHX) != 0) == (t.nid == kDhx.nid);
    return true;
}

// The part a type-specific encoder writes for a selection: 1 private, 2
// public, 4 parameters; 0 when the structure holds none of those asked.
int type_specific_part(Base b, int selection) {
    const int mask = type_specific_mask(b);
    if ((selection & EVP_KEY_PARTS_PRIVATE) && (mask & EVP_KEY_PARTS_PRIVATE)) return 1;
    if ((selection & EVP_KEY_PARTS_PUBLIC) && (mask & EVP_KEY_PARTS_PUBLIC)) return 2;
    if ((selection & EVP_KEY_PARTS_ALL_PARAMS) && (mask & EVP_KEY_PARTS_ALL_PARAMS)) return 4;
    return 0;
}

int type_specific_der(const KeyType& t, int part, const void* obj, unsigned char** out) {
    switch (t.base) {
        case Base::Rsa:
            // The else branch stands for the public key alone. Part 4 cannot arrive for RSA, since
            // type_specific_part takes its answer from a mask without parameters; DH and EC rely
            // on their masks in the same way.
            return part == 1 ? RSAPrivateKey_to_der(static_cast<const RSA*>(obj), out)
                             : RSAPublicKey_to_der(static_cast<const RSA*>(obj), out);
        case Base::Dh:
            return t.nid == kDhx.nid ? DH_x942_params_encode_der(static_cast<const DH*>(obj), out)
                                     : DH_params_encode_der(static_cast<const DH*>(obj), out);
        case Base::Dsa: {
            const auto* dsa = static_cast<const DSA*>(obj);
            return part == 1   ? DSA_private_key_encode_der(dsa, out)
                   : part == 2 ? DSA_public_key_encode_der(dsa, out)
                               : DSA_params_encode_der(dsa, out);
        }
        case Base::Ec:
            return part == 1 ? i2d_ECPrivateKey(static_cast<const EC_KEY*>(obj), out)
                             : i2d_ECParameters(static_cast<const EC_KEY*>(obj), out);
    }
    return -1;
}

const char* type_specific_label(const KeyType& t, int part) {
    // Rows follow the order in the chain below and columns are private, public and parameters. A
    // null marks a part the type's mask excludes, so a new part in type_specific_mask needs a
    // label here as well.
    static constexpr const char* kLabels[][3] = {
        {"RSA PRIVATE KEY", "RSA PUBLIC KEY", nullptr},
        {"RSA-PSS PRIVATE KEY", "RSA-PSS PUBLIC KEY", nullptr},
        {nullptr, nullptr, "DH PARAMETERS"},
        {nullptr, nullptr, "X9.42 DH PARAMETERS"},
        {"DSA PRIVATE KEY", "DSA PUBLIC KEY", "DSA PARAMETERS"},
        {"EC PRIVATE KEY", nullptr, "EC PARAMETERS"},
        {"SM2 PRIVATE KEY", nullptr, "SM2 PARAMETERS"},
    };
    const int row = t.nid == kRsa.nid      ? 0
                    : t.nid == kRsaPss.nid ? 1
                    : t.nid == kDh.nid     ? 2
                    : t.nid == kDhx.nid    ? 3
                    : t.nid == kDsa.nid    ? 4
                    : t.nid == kEc.nid     ? 5
                                           : 6;
    return kLabels[row][part == 1 ? 0 : part == 2 ? 1 : 2];
}

// Lets DER that is already encoded pass through PEM_ASN1_write_bio, which expects an object and a
// function to encode it. It borrows the buffer, which must outlive the call.
struct HeldDer {
    const unsigned char* der;
    int len;
};

int copy_held_der(const void* object, unsigned char** out) {
    const auto* h = static_cast<const HeldDer*>(object);
    // Follows the usual i2d contract in three cases. For 121 bytes held, a null out just returns
    // 121, a null *out receives an allocated copy, and otherwise the bytes go to *out, which is
    // moved on by 121 so that a caller can append.
    if (out == nullptr) return h->len;
    if (*out == nullptr) {
        *out = static_cast<unsigned char*>(VARL_memdup(h->der, static_cast<size_t>(h->len)));
        return *out != nullptr ? h->len : -1;
    }
    __builtin_memcpy(*out, h->der, static_cast<size_t>(h->len));
    *out += h->len;
    return h->len;
}

// A type-specific private key in PEM under a cipher: the traditional
// Proc-Type and DEK-Info headers, keyed by a pass phrase from the callback.
bool write_encrypted_pem(const Ctx* c, VARL_SHARED_BIO* out, const char* label, const unsigned char* der, int len,
                         VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg) {
    const EVP_CIPHER* cipher = EVP_find_cipher_by_name_ex(libctx_of(c), c->cipher);
    // Both are required before anything is written: without a cipher or a way to get a pass
    // phrase, the call fails instead of falling back to an unencrypted key.
    if (cipher == nullptr || pw_cb == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return false;
    }
    constexpr size_t kMaxPass = 1024;
    auto* pass = static_cast<unsigned char*>(VARL_zalloc(kMaxPass));
    size_t plen = 0;
    // Tells the callback that the pass phrase is for encryption, so an interactive one can ask for
    // it twice; a typing error would make the key unreadable.
    int verify = 1;
    VARL_PARAM info[2] = {VARL_PARAM_make_int("verify", &verify), VARL_PARAM_make_terminator()};
    bool ok = pass != nullptr &&
              tamzel::call(pw_cb, reinterpret_cast<char*>(pass), kMaxPass, &plen, static_cast<const VARL_PARAM*>(info),
                           pw_arg) != 0;
    // The PEM text is first collected in memory because PEM_ASN1_write_bio needs a BIO, while out
    // is the caller's shared handle. A failed callback leaves mem null, and every later step then
    // drops through to the cleanup.
    BIO* mem = ok ? BIO_create(BIO_sink_secure_memory()) : nullptr;
    const HeldDer held{der, len};
    ok = mem != nullptr && PEM_ASN1_write_bio(copy_held_der, label, mem, &held, cipher, pass, static_cast<int>(plen),
                                              nullptr, nullptr) > 0;
    char* text = nullptr;
    // This yields the length and a pointer into the BIO's own buffer, not a copy, so write_out has
    // to finish before mem is released.
    const long n = ok ? BIO_ctrl(mem, BIO_CTRL_INFO, 0, &text) : -1;
    ok = ok && n > 0 && write_out(out, text, static_cast<size_t>(n));
    BIO_release(mem);
    // Clears the whole 1024 bytes and not just plen, on the failure paths too, as a callback may
    // have written something before it failed.
    if (pass != nullptr) VARL_clear_free(pass, kMaxPass);
    return ok;
}

template <const KeyType& T, int Structure, bool Pem>
int key2any_encode(void* vctx, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM*, int selection,
                   VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg) {
    auto* c = static_cast<Ctx*>(vctx);
    if (obj == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // For the three general structures part is a plain yes or no, and only the type-specific form
    // gives the number a meaning. 0 means that the structure carries nothing of what was asked.
    const int part = Structure == kTypeSpecific ? type_specific_part(T.base, selection)
                     : (selection & structure_mask(T.base, Structure)) != 0 ? 1
                                                                             : 0;
    if (part == 0 || !encode_type_ok(T, obj)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    unsigned char* der = nullptr;
    if (Structure == kTypeSpecific) {
        const int n = type_specific_der(T, part, obj, &der);
        if (n <= 0) return 0;
        const char* label = type_specific_label(T, part);
        // The traditional encryption lives in PEM headers and is meant for private keys, so a
        // cipher has an effect here only for PEM output of part 1. Public keys and parameters go
        // out as they are.
        const bool ok = Pem && part == 1 && c->cipher != nullptr
                            ? write_encrypted_pem(c, out, label, der, n, pw_cb, pw_arg)
                            : write_maybe_pem(out, Pem, label, der, static_cast<size_t>(n));
        // The buffer may hold a private key, so it is wiped with its full length whichever part it
        // was. The public key branch below can use a plain free.
        VARL_clear_free(der, static_cast<size_t>(n));
        return ok;
    }
    if (Structure == kSubjectPublicKeyInfo) {
        const int n = key_to_pubkey(T, obj, &der);
        if (n <= 0) return 0;
        const bool ok = write_maybe_pem(out, Pem, "PUBLIC KEY", der, static_cast<size_t>(n));
        VARL_free(der);
        return ok;
    }
    // A PrivateKeyInfo encoder told a cipher writes the encrypted form.
    const bool plain = Structure == kPrivateKeyInfo && c->cipher == nullptr;
    // An encrypted structure cannot be made without a cipher. The test comes before key_to_p8info,
    // so the private key is not serialised for nothing.
    if (Structure == kEncryptedPrivateKeyInfo && c->cipher == nullptr) return 0;
    int n = key_to_p8info(T, obj, &der);
    if (n <= 0) return 0;
    if (!plain) {
        unsigned char* enc = nullptr;
        const int m = p8info_to_encp8(libctx_of(c), c->cipher, c->propq, der, n, pw_cb, pw_arg, &enc);
        // The unencrypted DER is wiped right after the encryption and before its result is
        // checked, so no failure path leaves it behind. From here der and n describe the encrypted
        // structure, and the common ending frees that one.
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
    // All three functions are required up front. Without the free function, a key whose import
    // fails could not be disposed of.
    if (fnew == nullptr || fimport == nullptr || ffree == nullptr) return nullptr;
    void* key = tamzel::call(fnew, static_cast<void*>(c->provctx));
    // An object the import refused may be partly filled, so it goes back to the key manager's own
    // free function and the caller sees null. On success the caller owns the key and returns it
    // through free_object.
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
// Inside a braced linkage block the word extern is still needed: without it these lines would
// define const arrays instead of naming tables defined elsewhere.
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
    // Each RSA, DH and EC variant has a table of its own, so the choice goes by nid and not by
    // Base. The kEc row has no case and is served by the default.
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
// The inner parentheses around two-argument templates keep the preprocessor from splitting them at
// the comma. Written as a single declaration, extern "C" also gives the const table external
// linkage, which a const at namespace scope would otherwise lack.
#define KEY_DECODER(table, type, structure)                                         \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                                \
        {VARL_FUNC_DECODER_NEWCTX, FN(&key_codec_newctx)},                          \
        {VARL_FUNC_DECODER_FREECTX, FN(&key_codec_freectx)},                        \
        {VARL_FUNC_DECODER_DOES_SELECTION, FN((&does_selection<type, structure>))}, \
        {VARL_FUNC_DECODER_DECODE, FN((&der2key_decode<type, structure>))},         \
        {VARL_FUNC_DECODER_EXPORT_OBJECT, FN(&export_object<type>)},                \
        {0, nullptr},                                                               \
    };
// Defines a named constant for the encode function before the table, so encode_fn must be unique
// across all uses; KEY_ENCODERS builds it from key type, structure and output form.
#define KEY_ENCODER(table, encode_fn, type, structure, pem)                         \
    constexpr auto encode_fn = &key2any_encode<type, structure, pem>;               \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                                \
        {VARL_FUNC_ENCODER_NEWCTX, FN(&key_codec_newctx)},                          \
        {VARL_FUNC_ENCODER_FREECTX, FN(&key_codec_freectx)},                        \
        {VARL_FUNC_ENCODER_SET_CTX_PARAMS, FN(&key_codec_set_params)},              \
        {VARL_FUNC_ENCODER_SETTABLE_CTX_PARAMS, FN(&settable_cipher_params)},       \
        {VARL_FUNC_ENCODER_DOES_SELECTION, FN((&does_selection<type, structure>))}, \
        {VARL_FUNC_ENCODER_ENCODE, FN(encode_fn)},                                  \
        {VARL_FUNC_ENCODER_IMPORT_OBJECT, FN(&import_object<type>)},                \
        {VARL_FUNC_ENCODER_FREE_OBJECT, FN(&free_object<type>)},                    \
        {0, nullptr},                                                               \
    };
// The DER and PEM encoders of one structure; their encode functions are
// named after the key type, the structure and the output.
#define KEY_ENCODERS(name, type, st, word, structure)                                                    \
    KEY_ENCODER(varl_##name##_##st##_der_encoder, name##_to_##word##_der_encode, type, structure, false) \
    KEY_ENCODER(varl_##name##_##st##_pem_encoder, name##_to_##word##_pem_encode, type, structure, true)
// Yields eight tables for a key type: two decoders and three pairs of encoders. For rsa, the
// encrypted pair includes varl_rsa_epki_pem_encoder, whose function is
// rsa_to_EncryptedPrivateKeyInfo_pem_encode.
#define KEY_CODECS(name, type)                                                        \
    KEY_DECODER(varl_##name##_pki_der_decoder, type, kPrivateKeyInfo)                 \
    KEY_DECODER(varl_##name##_spki_der_decoder, type, kSubjectPublicKeyInfo)          \
    KEY_ENCODERS(name, type, pki, PrivateKeyInfo, kPrivateKeyInfo)                    \
    KEY_ENCODERS(name, type, epki, EncryptedPrivateKeyInfo, kEncryptedPrivateKeyInfo) \
    KEY_ENCODERS(name, type, spki, SubjectPublicKeyInfo, kSubjectPublicKeyInfo)

// The first argument becomes part of the external table names and the second selects the row, so
// changing a first argument breaks every declaration of those tables elsewhere.
KEY_CODECS(rsa, kRsa)
KEY_CODECS(rsapss, kRsaPss)
KEY_CODECS(dh, kDh)
KEY_CODECS(dhx, kDhx)
KEY_CODECS(dsa, kDsa)
KEY_CODECS(ec, kEc)
KEY_CODECS(sm2, kSm2)

#define KEY_TYPE_SPECIFIC_ENCODERS(name, word, type) KEY_ENCODERS(name, type, type_specific, word, kTypeSpecific)

KEY_TYPE_SPECIFIC_ENCODERS(rsa, type_specific_keypair, kRsa)
KEY_TYPE_SPECIFIC_ENCODERS(rsapss, PKCS1, kRsaPss)
KEY_TYPE_SPECIFIC_ENCODERS(dh, type_specific_params, kDh)
KEY_TYPE_SPECIFIC_ENCODERS(dhx, type_specific_params, kDhx)
KEY_TYPE_SPECIFIC_ENCODERS(dsa, type_specific, kDsa)
KEY_TYPE_SPECIFIC_ENCODERS(ec, type_specific_no_pub, kEc)
KEY_TYPE_SPECIFIC_ENCODERS(sm2, type_specific_no_pub, kSm2)
KEY_DECODER(varl_rsa_type_specific_der_decoder, kRsa, kTypeSpecific)
KEY_DECODER(varl_dh_type_specific_der_decoder, kDh, kTypeSpecific)
KEY_DECODER(varl_dhx_type_specific_der_decoder, kDhx, kTypeSpecific)
KEY_DECODER(varl_dsa_type_specific_der_decoder, kDsa, kTypeSpecific)
KEY_DECODER(varl_ec_type_specific_der_decoder, kEc, kTypeSpecific)
