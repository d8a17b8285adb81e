// EC keys in SubjectPublicKeyInfo (RFC 5480) and PKCS#8 (RFC 5958 over
// RFC 5915) through the EC key-type method. The first byte picks the form,
// the rest is DER. A key that decodes encodes again, and that encoding
// decodes to the same group, point and scalar and encodes the same again.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/call.h"
#include "internal/ec.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

namespace {

// Gives a key whose type is already assigned, because decode() calls through pk->ameth straight
// away. The caller owns the result; a key whose type can't be assigned is released here.
EVP_PKEY* empty_ec() {
    EVP_PKEY* pk = EVP_PKEY_new();
    if (pk != nullptr && !EVP_PKEY_assign_type(pk, 408)) {
        EVP_PKEY_release(pk);
        return nullptr;
    }
    return pk;
}

// Borrowed from pk: the pointer is used only after a successful decode() and before pk is
// released.
const EC_KEY* ec_of(const EVP_PKEY* pk) { return static_cast<const EC_KEY*>(pk->pkey); }

// The key's form as DER, or -1.
int encode(const EVP_PKEY* pk, bool priv, unsigned char** out) {
    const EVP_PKEY_ASN1_OPS* m = pk->ameth;
    // Stays -1 unless the container was created, filled from the key and written as DER, so one
    // test of len covers each of those failures.
    int len = -1;
    if (priv) {
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_create();
        if (p8 != nullptr && tamzel::call(m->priv_encode, p8, pk) == 1) len = PKCS8_PRIV_KEY_INFO_to_der(p8, out);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    } else {
        X509_PUBKEY* pub = X509_PUBKEY_create();
        if (pub != nullptr && tamzel::call(m->pub_encode, pub, pk) == 1) len = X509_PUBKEY_to_der(pub, out);
        X509_PUBKEY_release(pub);
    }
    return len;
}

EVP_PKEY* decode(const unsigned char* der, long len, bool priv) {
    EVP_PKEY* pk = empty_ec();
    if (pk == nullptr) return nullptr;
    // The parser advances p, not der. Where p stops isn't looked at, so bytes left over after the
    // structure don't make decode() fail here.
    const unsigned char* p = der;
    bool ok = false;
    if (priv) {
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, len);
        ok = p8 != nullptr && tamzel::call(pk->ameth->priv_decode_ex, pk, p8, nullptr, nullptr) == 1;
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    } else {
        X509_PUBKEY* pub = X509_PUBKEY_from_der(nullptr, &p, len);
        ok = pub != nullptr && tamzel::call(pk->ameth->pub_decode, pk, pub) == 1;
        X509_PUBKEY_release(pub);
    }
    if (!ok) {
        EVP_PKEY_release(pk);
        return nullptr;
    }
    return pk;
}

}  // namespace

TAMZEL_FUZZ_TARGET(ec_key_info) {
    if (size < 1 || size > 2000) return 0;
    // Only the low bit counts: 0x00 and 0x02 both give SubjectPublicKeyInfo, 0x01 and 0x03 both
    // give PKCS#8.
    const bool priv = (data[0] & 1) != 0;
    EVP_PKEY* pk = decode(data + 1, static_cast<long>(size - 1), priv);
    if (pk != nullptr) {
        unsigned char* der = nullptr;
        const int len = encode(pk, priv, &der);
        FUZZ_CHECK(len > 0);
        // len is tested again because FUZZ_CHECK returns in a build where fail() only records the
        // failure.
        EVP_PKEY* back = len > 0 ? decode(der, len, priv) : nullptr;
        FUZZ_CHECK(back != nullptr);
        if (back != nullptr) {
            const EC_KEY* a = ec_of(pk);
            const EC_KEY* b = ec_of(back);
            FUZZ_CHECK(EC_GROUP_compare(EC_KEY_peek_group(a), EC_KEY_peek_group(b), nullptr) == 0);
            const EC_POINT* qa = EC_KEY_peek_public_point(a);
            const EC_POINT* qb = EC_KEY_peek_public_point(b);
            // Having no public point is allowed, but both keys must agree on it before the points
            // are compared.
            FUZZ_CHECK((qa == nullptr) == (qb == nullptr));
            if (qa != nullptr && qb != nullptr) FUZZ_CHECK(EC_POINT_cmp(EC_KEY_peek_group(a), qa, qb, nullptr) == 0);
            if (priv)
                FUZZ_CHECK(BN_compare(EC_KEY_peek_private_scalar(a), EC_KEY_peek_private_scalar(b)) == 0);
            unsigned char* again = nullptr;
            const int len2 = encode(back, priv, &again);
            // Compared with the first encoding, not with the input, which need not be in the form
            // the encoder writes. The length test comes first, so memcmp runs only when both
            // buffers hold len bytes.
            FUZZ_CHECK(len2 == len && std::memcmp(again, der, static_cast<size_t>(len)) == 0);
            CRYPTO_mem_release(again, __FILE__, __LINE__);
            EVP_PKEY_release(back);
        }
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        EVP_PKEY_release(pk);
    }
    ERR_empty_queue();
    return 0;
}
