// DER BIO readers and writers of keys: the typed RSA, DSA and EC keys in
// their own structures and as key infos, PKCS#8 (plain and encrypted), and
// key objects.
#include "internal/pkey_der.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"
#include "varnel/x509.h"

namespace {

// One whole DER element from the BIO, decoded by `decode`.
template <class T, class Decode>
T* read_element(BIO* bp, Decode decode) {
    BUF_MEM* b = nullptr;
    const int n = asn1_d2i_read_bio(bp, &b);
    // A negative length means that no whole element was read, so b must not be looked at.
    if (n < 0) return nullptr;
    // The decoder moves p forward through the buffer, while b keeps the memory. The buffer is
    // destroyed after decoding whether or not r is null, so the decoder must not leave pointers
    // into it.
    const auto* p = reinterpret_cast<const unsigned char*>(b->data);
    T* r = decode(&p, static_cast<long>(n));
    BUF_MEM_destroy(b);
    return r;
}

template <class T, T* (*D2i)(T**, const unsigned char**, long)>
T* read_typed(BIO* bp, T** slot) {
    // The decoder is a template argument, so one definition serves each key type and only the slot
    // needs capturing. The decoder alone decides how an object already in the slot is treated.
    return read_element<T>(bp, [slot](const unsigned char** p, long n) { return D2i(slot, p, n); });
}

template <class T, int (*I2d)(const T*, unsigned char**)>
int write_typed(BIO* bp, const T* x) {
    // The encoder is a template argument and not a captured value; a lambda with a capture would
    // not convert to the function pointer that ASN1_i2d_bio takes.
    return ASN1_i2d_bio([](const void* v, unsigned char** out) { return I2d(static_cast<const T*>(v), out); }, bp, x);
}

}  // namespace

extern "C" {

// The private and public RSA forms are the bare PKCS#1 structures, with no algorithm identifier.
// The spki pair wraps the public key in a SubjectPublicKeyInfo, so its output cannot be read back
// by RSA_public_from_bio.
RSA* RSA_private_from_bio(BIO* bp, RSA** rsa) { return read_typed<RSA, RSAPrivateKey_from_der>(bp, rsa); }
int RSA_private_to_bio(BIO* bp, const RSA* rsa) { return write_typed<RSA, RSAPrivateKey_to_der>(bp, rsa); }
RSA* RSA_public_from_bio(BIO* bp, RSA** rsa) { return read_typed<RSA, RSAPublicKey_from_der>(bp, rsa); }
int RSA_public_to_bio(BIO* bp, const RSA* rsa) { return write_typed<RSA, RSAPublicKey_to_der>(bp, rsa); }
RSA* RSA_spki_from_bio(BIO* bp, RSA** rsa) { return read_typed<RSA, RSA_from_spki_der>(bp, rsa); }
int RSA_spki_to_bio(BIO* bp, const RSA* rsa) { return write_typed<RSA, i2d_RSA_PUBKEY>(bp, rsa); }
DSA* DSA_private_from_bio(BIO* bp, DSA** dsa) { return read_typed<DSA, DSA_private_key_decode_der>(bp, dsa); }
int DSA_private_to_bio(BIO* bp, const DSA* dsa) { return write_typed<DSA, DSA_private_key_encode_der>(bp, dsa); }
DSA* DSA_spki_from_bio(BIO* bp, DSA** dsa) { return read_typed<DSA, DSA_from_spki_der>(bp, dsa); }
int DSA_spki_to_bio(BIO* bp, const DSA* dsa) { return write_typed<DSA, i2d_DSA_PUBKEY>(bp, dsa); }
// Reads the bare ECPrivateKey structure, not PKCS#8; a key wrapped as PKCS#8 is read with
// PrivateKey_from_bio or PKCS8_PRIV_KEY_INFO_from_bio.
EC_KEY* EC_private_from_bio(BIO* bp, EC_KEY** key) { return read_typed<EC_KEY, d2i_ECPrivateKey>(bp, key); }
int EC_private_to_bio(BIO* bp, const EC_KEY* key) { return write_typed<EC_KEY, i2d_ECPrivateKey>(bp, key); }
EC_KEY* EC_spki_from_bio(BIO* bp, EC_KEY** key) { return read_typed<EC_KEY, EC_KEY_from_spki_der>(bp, key); }
int EC_spki_to_bio(BIO* bp, const EC_KEY* key) { return write_typed<EC_KEY, i2d_EC_PUBKEY>(bp, key); }

// An encrypted PKCS#8 key has the shape of an X509_SIG, an algorithm followed by an octet string,
// so that type carries it. Nothing is decrypted here, and the writer expects a value that is
// already encrypted.
X509_SIG* PKCS8_encrypted_from_bio(BIO* bp, X509_SIG** p8) { return read_typed<X509_SIG, X509_SIG_from_der>(bp, p8); }
int PKCS8_encrypted_to_bio(BIO* bp, const X509_SIG* p8) { return write_typed<X509_SIG, X509_SIG_to_der>(bp, p8); }
PKCS8_PRIV_KEY_INFO* PKCS8_PRIV_KEY_INFO_from_bio(BIO* bp, PKCS8_PRIV_KEY_INFO** p8) {
    return read_typed<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_from_der>(bp, p8);
}
int PKCS8_PRIV_KEY_INFO_to_bio(BIO* bp, const PKCS8_PRIV_KEY_INFO* p8) {
    return write_typed<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_to_der>(bp, p8);
}

EVP_PKEY* PUBKEY_from_bio(BIO* bp, EVP_PKEY** key) { return read_typed<EVP_PKEY, EVP_PKEY_from_spki_der>(bp, key); }
int PUBKEY_to_bio(BIO* bp, const EVP_PKEY* key) { return write_typed<EVP_PKEY, EVP_PKEY_to_spki_der>(bp, key); }

EVP_PKEY* PrivateKey_from_bio(BIO* bp, EVP_PKEY** key) {
    // The reader works out the key type from the DER itself, so the caller need not know it
    // beforehand.
    return read_typed<EVP_PKEY, d2i_AutoPrivateKey_detect>(bp, key);
}
int PrivateKey_to_bio(BIO* bp, const EVP_PKEY* key) { return write_typed<EVP_PKEY, i2d_PrivateKey>(bp, key); }

EVP_PKEY* PrivateKey_from_bio_ex(BIO* bp, EVP_PKEY** key, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // Uses read_element directly, because the decoder takes a context and a property query that do
    // not fit the signature read_typed expects. Capturing by reference is fine as the lambda is
    // called before this function returns.
    return read_element<EVP_PKEY>(bp, [&](const unsigned char** p, long n) {
        return d2i_AutoPrivateKey_detect_ex(key, p, n, libctx, propq);
    });
}

int PKCS8_key_info_to_bio(BIO* bp, const EVP_PKEY* key) {
    // The key is converted to a temporary PKCS#8 structure that belongs to this function, and it
    // is released whether or not the write worked. The output is the unencrypted form; a key that
    // cannot be converted gives 0 and nothing is written.
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    if (p8 == nullptr) return 0;
    const int r = PKCS8_PRIV_KEY_INFO_to_bio(bp, p8);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return r;
}

}  // extern "C"
