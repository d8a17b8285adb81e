// RFC 8410 key decoding: the first byte picks the key type (X25519, X448,
// Ed25519, Ed448) and the form (SubjectPublicKeyInfo or PKCS#8), the rest is
// DER. A decoded key re-encodes to the canonical form of its bytes; an
// Ed448 public key then goes through point decoding in a verification.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/call.h"
#include "internal/curve448.h"
#include "internal/ecx.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "varnel/crypto.h"
#include "varnel/err.h"

namespace {

constexpr int kNids[4] = {VARL_NID_X25519, VARL_NID_X448, VARL_NID_ED25519, VARL_NID_ED448};
constexpr uint8_t kOidLast[4] = {0x6e, 0x6f, 0x70, 0x71};  // 1.3.101.110 .. 113

// SEQUENCE { SEQUENCE { OID 1.3.101.x }, BIT STRING (0 unused) key }
size_t canonical_spki(uint8_t* out, int t, const uint8_t* key, size_t n) {
    const uint8_t head[] = {0x30, static_cast<uint8_t>(10 + n), 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65,
                            kOidLast[t], 0x03, static_cast<uint8_t>(n + 1), 0x00};
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + sizeof head, key, n);
    return sizeof head + n;
}

// SEQUENCE { INTEGER 0, SEQUENCE { OID }, OCTET STRING { OCTET STRING key } }
size_t canonical_pkcs8(uint8_t* out, int t, const uint8_t* key, size_t n) {
    const uint8_t head[] = {0x30, static_cast<uint8_t>(14 + n), 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b,
                            0x65, kOidLast[t], 0x04, static_cast<uint8_t>(n + 2), 0x04, static_cast<uint8_t>(n)};
    std::memcpy(out, head, sizeof head);
    std::memcpy(out + sizeof head, key, n);
    return sizeof head + n;
}

}  // namespace

TAMZEL_FUZZ_TARGET(ecx_key) {
    if (size < 1) return 0;
    const int t = data[0] & 3;
    const bool priv = (data[0] & 4) != 0;
    const uint8_t* der = data + 1;
    const long len = static_cast<long>(size - 1);
    EVP_PKEY* pk = EVP_PKEY_new();
    if (pk == nullptr || !EVP_PKEY_assign_type(pk, kNids[t])) {
        EVP_PKEY_release(pk);
        return 0;
    }
    const EVP_PKEY_ASN1_OPS* m = pk->ameth;
    uint8_t want[128], *got = nullptr;
    int got_len = -1;
    size_t want_len = 0;
    const unsigned char* p = der;
    if (!priv) {
        auto* pub = reinterpret_cast<X509_PUBKEY*>(ASN1_item_decode(nullptr, &p, len, X509_PUBKEY_item()));
        if (pub != nullptr && tamzel::call(m->pub_decode, pk, pub) == 1) {
            const auto* key = static_cast<const ECX_KEY*>(pk->pkey);
            FUZZ_CHECK(key->keylen == varl_ecx_keylen_of_nid(kNids[t]));
            want_len = canonical_spki(want, t, key->pubkey, key->keylen);
            auto* again = reinterpret_cast<X509_PUBKEY*>(ASN1_item_create(X509_PUBKEY_item()));
            FUZZ_CHECK(tamzel::call(m->pub_encode, again, pk) == 1);
            got_len = ASN1_item_encode(reinterpret_cast<const struct ASN1_VALUE_st*>(again), &got, X509_PUBKEY_item());
            ASN1_item_release(reinterpret_cast<struct ASN1_VALUE_st*>(again), X509_PUBKEY_item());
            if (t == 3) {
                // R = 0 (y = 0) and S = 0 pass the cofactored check of RFC 8032
                // 5.2.7 for a key of small order, so only the answer's range
                // is checked.
                uint8_t sig[114] = {};
                const int ok = varl_ed448_signature_verify(nullptr, der, static_cast<size_t>(len), sig, key->pubkey,
                                                           nullptr, 0, nullptr);
                FUZZ_CHECK(ok == 0 || ok == 1);
            }
        }
        ASN1_item_release(reinterpret_cast<struct ASN1_VALUE_st*>(pub), X509_PUBKEY_item());
    } else {
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, len);
        if (p8 != nullptr && tamzel::call(m->priv_decode_ex, pk, p8, nullptr, nullptr) == 1) {
            const auto* key = static_cast<const ECX_KEY*>(pk->pkey);
            FUZZ_CHECK(key->privkey != nullptr && key->haspubkey);
            want_len = canonical_pkcs8(want, t, key->privkey, key->keylen);
            PKCS8_PRIV_KEY_INFO* again = PKCS8_PRIV_KEY_INFO_create();
            FUZZ_CHECK(tamzel::call(m->priv_encode, again, pk) == 1);
            got_len = PKCS8_PRIV_KEY_INFO_to_der(again, &got);
            PKCS8_PRIV_KEY_INFO_destroy(again);
        }
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    }
    if (want_len != 0) {
        FUZZ_CHECK(got_len == static_cast<int>(want_len));
        FUZZ_CHECK(got != nullptr && std::memcmp(got, want, want_len) == 0);
    }
    CRYPTO_mem_release(got, __FILE__, __LINE__);
    EVP_PKEY_release(pk);
    ERR_empty_queue();
    return 0;
}
