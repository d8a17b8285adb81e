// SubjectPublicKeyInfo DER of the typed keys (RSA, DSA, EC, DH, X9.42 DH and
// the four RFC 8410 types): writers over a temporary key object, readers
// through the key types' own methods.
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/rsa.h"
#include "varnel/x509.h"

namespace {

// Encodes and decodes SubjectPublicKeyInfo for concrete key types by passing each through a
// temporary EVP_PKEY. A Typed row reduces one C type to three functions over void pointers, so
// write_typed and read_typed need no code per type. TYPED_SPKI binds a row and a type number to an
// exported writer and reader. The calls share no mutable state; ownership moves through reference
// counts.
struct Typed {
    int (*retain)(void*);
    void (*release)(void*);
    void* (*extract)(const EVP_PKEY*);  // with a new reference
};

// The functions are template arguments, so the lambdas capture nothing and convert to plain
// function pointers, which lets the rows be constexpr.
template <typename T, int (*Retain)(T*), void (*Release)(T*), T* (*Extract)(const EVP_PKEY*)>
constexpr Typed typed() {
    return {[](void* k) { return Retain(static_cast<T*>(k)); }, [](void* k) { Release(static_cast<T*>(k)); },
            [](const EVP_PKEY* pk) -> void* { return Extract(pk); }};
}

constexpr Typed kRsa = typed<RSA, RSA_retain, RSA_release, EVP_PKEY_acquire_RSA>();
constexpr Typed kDsa = typed<DSA, DSA_retain, DSA_release, EVP_PKEY_acquire_DSA>();
constexpr Typed kEc = typed<EC_KEY, EC_KEY_retain, EC_KEY_release, EVP_PKEY_acquire_EC_KEY>();
constexpr Typed kDh = typed<DH, DH_retain, DH_release, EVP_PKEY_acquire_DH>();
constexpr Typed kX25519 = typed<ECX_KEY, varl_ecx_key_retain, varl_ecx_key_release, evp_pkey_acquire_X25519>();
constexpr Typed kX448 = typed<ECX_KEY, varl_ecx_key_retain, varl_ecx_key_release, evp_pkey_acquire_X448>();
constexpr Typed kEd25519 = typed<ECX_KEY, varl_ecx_key_retain, varl_ecx_key_release, evp_pkey_acquire_ED25519>();
constexpr Typed kEd448 = typed<ECX_KEY, varl_ecx_key_retain, varl_ecx_key_release, evp_pkey_acquire_ED448>();

// Gives 0 for a null key, -1 when the key object cannot be set up, and otherwise the result of the
// encoder.
int write_typed(const Typed& t, int type, const void* key, unsigned char** out) {
    if (key == nullptr) return 0;
    EVP_PKEY* pk = EVP_PKEY_new();
    if (pk == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    auto* k = const_cast<void*>(key);
    // The key object holds a reference of its own while it encodes.
    int n = -1;
    if (t.retain(k)) {
        // A successful attach hands the new reference to pk, whose release drops it; after a
        // failed one it is still held here and must be given back.
        if (EVP_PKEY_attach_key(pk, type, k))
            n = EVP_PKEY_to_spki_der(pk, out);
        else
            t.release(k);
    }
    EVP_PKEY_release(pk);
    return n;
}

// accept: the key types the reader takes (0 ends the list).
void* read_typed(const Typed& t, const int (&accept)[2], void** slot, const unsigned char** in, long len) {
    // Decoding moves a local cursor, so *in is unchanged on every failure.
    const unsigned char* p = *in;
    EVP_PKEY* pk = varl_spki_der_to_key_legacy(nullptr, &p, len);
    if (pk == nullptr) return nullptr;
    const int id = EVP_PKEY_query_id(pk);
    // The list {6, 0} takes type 6 alone, while {408, 1172} takes either; testing accept[1]
    // against 0 keeps the list end from matching as a type.
    void* key = id == accept[0] || (accept[1] != 0 && id == accept[1]) ? t.extract(pk) : nullptr;
    // The extracted key carries its own reference and so outlives pk.
    EVP_PKEY_release(pk);
    if (key == nullptr) return nullptr;
    *in = p;
    if (slot != nullptr) {
        // The old key goes only once the new one is in hand, so a failed read leaves the slot as
        // it was.
        if (*slot != nullptr) t.release(*slot);
        *slot = key;
    }
    return key;
}

}  // namespace

#define TYPED_SPKI(writer, reader, T, table, type, also)                                    \
    int writer(const T* key, unsigned char** out) { return write_typed(table, type, key, out); } \
    T* reader(T** slot, const unsigned char** in, long len) {                                 \
        static constexpr int kAccept[2] = {type, also};                                      \
        return static_cast<T*>(read_typed(table, kAccept, reinterpret_cast<void**>(slot), in, len)); \
    }

extern "C" {
TYPED_SPKI(i2d_RSA_PUBKEY, RSA_from_spki_der, RSA, kRsa, 6, 0)
TYPED_SPKI(i2d_DSA_PUBKEY, DSA_from_spki_der, DSA, kDsa, 116, 0)
TYPED_SPKI(i2d_EC_PUBKEY, EC_KEY_from_spki_der, EC_KEY, kEc, 408, 1172)
TYPED_SPKI(varl_i2d_DH_PUBKEY, varl_DH_from_spki_der, DH, kDh, 28, 0)
TYPED_SPKI(varl_i2d_DHx_PUBKEY, varl_DHx_from_spki_der, DH, kDh, 920, 0)
TYPED_SPKI(varl_i2d_ED25519_PUBKEY, varl_ED25519_from_spki_der, ECX_KEY, kEd25519, 1087, 0)
TYPED_SPKI(varl_i2d_ED448_PUBKEY, varl_ED448_from_spki_der, ECX_KEY, kEd448, 1088, 0)
TYPED_SPKI(varl_i2d_X25519_PUBKEY, varl_X25519_from_spki_der, ECX_KEY, kX25519, 1034, 0)
TYPED_SPKI(varl_i2d_X448_PUBKEY, varl_X448_from_spki_der, ECX_KEY, kX448, 1035, 0)
}
