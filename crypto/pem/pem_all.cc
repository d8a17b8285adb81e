// Typed PEM readers and writers: the first matching block decoded with the
// object's DER reader, or the object's DER written (optionally encrypted).
#include <cstring>

#include "internal/pem_impl.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_keys.h"
#include "internal/slots.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/ec_asn1.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"
#include "varnel/pkcs5.h"
#include "varnel/pkcs7.h"
#include "varnel/x509.h"

namespace {

// The DER coders of each type under the reader's and writer's shapes.
template <class T, T* (*from_der)(T**, const unsigned char**, long)>
void* reader(void** x, const unsigned char** in, long len) {
    // The slot travels as void** through PEM_ASN1_read_bio and gets its real type back here, so
    // from_der works on the caller's own pointer. Its result, null on failure, goes back
    // unchanged.
    return from_der(reinterpret_cast<T**>(x), in, len);
}
template <class T, int (*to_der)(const T*, unsigned char**)>
int writer(const void* x, unsigned char** out) {
    // A null out asks only for the length. PEM_ASN1_write_bio relies on that: it calls once with
    // null to size its buffer and again to fill it.
    return to_der(static_cast<const T*>(x), out);
}

// Binding the decoder as a template argument gives each type a real function of the PEM_der_reader
// shape. Casting the typed decoder's pointer instead would call it through the wrong function
// type, which C++ leaves undefined. T is fixed for the decoder and the result alike, so the cast
// back from void* names the type that was decoded.
template <class T, T* (*from_der)(T**, const unsigned char**, long)>
T* read_typed(const char* name, BIO* bio, T** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return static_cast<T*>(PEM_ASN1_read_bio(reader<T, from_der>, name, bio, reinterpret_cast<void**>(x), cb, u));
}
// A null cipher sends PEM_ASN1_write_bio down its plain branch, where the key string, callback and
// user data are not looked at. Anything written through this helper therefore gets no PEM-level
// encryption.
template <class T, int (*to_der)(const T*, unsigned char**)>
int write_typed(const char* name, BIO* bio, const T* x) {
    return PEM_ASN1_write_bio(writer<T, to_der>, name, bio, x, nullptr, nullptr, 0, nullptr, nullptr);
}

}  // namespace

extern "C" {

// Calls PEM_ASN1_write_bio directly because write_typed has no way to pass a cipher. With enc null
// the key is written in the clear and the pass-phrase arguments are ignored. With enc set, kstr is
// the pass phrase if given, otherwise cb is asked.
int PEM_write_bio_ec_key(BIO* bio, const EC_KEY* x, const EVP_CIPHER* enc, const unsigned char* kstr, int klen,
                         PEM_PASSPHRASE_CB* cb, void* u) {
    return PEM_ASN1_write_bio(writer<EC_KEY, i2d_ECPrivateKey>, "EC PRIVATE KEY", bio, x, enc, kstr, klen, cb, u);
}

int PEM_write_bio_ec_group(BIO* bio, const EC_GROUP* x) {
    return write_typed<EC_GROUP, i2d_ECPKParameters>("EC PARAMETERS", bio, x);
}
// This label covers curve parameters alone; the private key has a block of its own under "EC
// PRIVATE KEY".
EC_GROUP* PEM_read_bio_ec_group(BIO* bio, EC_GROUP** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<EC_GROUP, EC_GROUP_decode_ecpkparameters>("EC PARAMETERS", bio, x, cb, u);
}

int PEM_write_bio_rsa_key(BIO* bio, const RSA* x, const EVP_CIPHER* enc, const unsigned char* kstr, int klen,
                          PEM_PASSPHRASE_CB* cb, void* u) {
    return PEM_ASN1_write_bio(writer<RSA, RSAPrivateKey_to_der>, "RSA PRIVATE KEY", bio, x, enc, kstr, klen, cb, u);
}
// The block holds the bare RSA public key, without the algorithm identifier that the
// PEM_NAME_PUBLIC form carries. The two encodings differ, so label and coder have to be changed
// together, in the reader and the writer.
RSA* PEM_read_bio_rsa_public_raw(BIO* bio, RSA** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<RSA, RSAPublicKey_from_der>("RSA PUBLIC KEY", bio, x, cb, u);
}
int PEM_write_bio_rsa_public_raw(BIO* bio, const RSA* x) {
    return write_typed<RSA, RSAPublicKey_to_der>("RSA PUBLIC KEY", bio, x);
}
// The RSA, DSA, EC and X509_PUBKEY readers all ask for this same label, so it does not tell the
// key type. Whether a block suits RSA is left to the DER decoder, and a null from it is reported
// as an ASN.1 error.
RSA* PEM_read_bio_rsa_spki(BIO* bio, RSA** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<RSA, RSA_from_spki_der>(PEM_NAME_PUBLIC, bio, x, cb, u);
}
int PEM_write_bio_rsa_spki(BIO* bio, const RSA* x) { return write_typed<RSA, i2d_RSA_PUBKEY>(PEM_NAME_PUBLIC, bio, x); }

int PEM_write_bio_dsa_key(BIO* bio, const DSA* x, const EVP_CIPHER* enc, const unsigned char* kstr, int klen,
                          PEM_PASSPHRASE_CB* cb, void* u) {
    return PEM_ASN1_write_bio(writer<DSA, DSA_private_key_encode_der>, "DSA PRIVATE KEY", bio, x, enc, kstr, klen,
                              cb, u);
}
DSA* PEM_read_bio_dsa_spki(BIO* bio, DSA** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<DSA, DSA_from_spki_der>(PEM_NAME_PUBLIC, bio, x, cb, u);
}
int PEM_write_bio_dsa_spki(BIO* bio, const DSA* x) { return write_typed<DSA, i2d_DSA_PUBKEY>(PEM_NAME_PUBLIC, bio, x); }
// Parameters have their own label, so this reader asks for a different block than the DSA key and
// public key readers do.
DSA* PEM_read_bio_dsa_params(BIO* bio, DSA** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<DSA, DSA_params_decode_der>("DSA PARAMETERS", bio, x, cb, u);
}
int PEM_write_bio_dsa_params(BIO* bio, const DSA* x) {
    return write_typed<DSA, DSA_params_encode_der>("DSA PARAMETERS", bio, x);
}

EC_KEY* PEM_read_bio_ec_spki(BIO* bio, EC_KEY** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<EC_KEY, EC_KEY_from_spki_der>(PEM_NAME_PUBLIC, bio, x, cb, u);
}
int PEM_write_bio_ec_spki(BIO* bio, const EC_KEY* x) {
    return write_typed<EC_KEY, i2d_EC_PUBKEY>(PEM_NAME_PUBLIC, bio, x);
}

// PEM_read_bio_DHparams picks its decoder by the label, so each of the two DH writers must keep
// its label paired with its encoding.
int PEM_write_bio_dh_params(BIO* bio, const DH* x) {
    return write_typed<DH, DH_params_encode_der>("DH PARAMETERS", bio, x);
}
int PEM_write_bio_dhx_params(BIO* bio, const DH* x) {
    return write_typed<DH, DH_x942_params_encode_der>("X9.42 DH PARAMETERS", bio, x);
}

// Parameters under either DH name: X9.42 ones decoded as such.
DH* PEM_read_bio_DHparams(BIO* bio, DH** x, PEM_PASSPHRASE_CB* cb, void* u) {
    // These stay null and zero until a block is found, and the early return on failure leaves
    // nothing here to free.
    unsigned char* data = nullptr;
    char* name = nullptr;
    long len = 0;
    // The label actually found comes back in name, because the one asked for does not settle which
    // of the two encodings follows.
    if (!PEM_read_bio_matching(&data, &len, &name, "DH PARAMETERS", bio, cb, u)) return nullptr;
    // The decoder moves the pointer it is given, so it gets a copy and data keeps the start of the
    // allocation for the free below.
    const unsigned char* p = data;
    DH* ret = std::strcmp(name, "X9.42 DH PARAMETERS") == 0 ? DH_x942_params_decode_der(x, &p, len)
                                                            : DH_params_decode_der(x, &p, len);
    // A decoding failure only adds an error; control still runs on to release the name and the
    // data.
    if (ret == nullptr) VARL_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    VARL_free(name);
    VARL_clear_free(data, static_cast<size_t>(len));
    return ret;
}

}  // extern "C"

namespace {

// A typed key out of a generic private key, replacing *x when given.
template <class T, T* (*Acquire)(const EVP_PKEY*), void (*Release)(T*)>
T* read_private(BIO* bio, T** x, PEM_PASSPHRASE_CB* cb, void* u) {
    // The generic key is read with no slot, so *x is not touched until a key of the right type is
    // in hand.
    EVP_PKEY* pk = PEM_read_bio_private_key(bio, nullptr, cb, u);
    // Acquire has to run before pk is released, and the typed key must hold a reference of its own
    // since it outlives pk.
    T* key = pk != nullptr ? Acquire(pk) : nullptr;
    EVP_PKEY_release(pk);
    // The old object goes only after success, so a failed read leaves *x as it was. Afterwards *x
    // and the return value are the same pointer with one reference between them, to be released
    // once. When x is given, *x must be initialised, since its value is handed to Release.
    if (key != nullptr && x != nullptr) {
        Release(*x);
        *x = key;
    }
    return key;
}

}  // namespace

extern "C" {

// No label is named here: the block is read as a generic private key, and the key type is settled
// by the acquire step.
RSA* PEM_read_bio_rsa_key(BIO* bio, RSA** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_private<RSA, EVP_PKEY_acquire_RSA, RSA_release>(bio, x, cb, u);
}
DSA* PEM_read_bio_dsa_key(BIO* bio, DSA** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_private<DSA, EVP_PKEY_acquire_DSA, DSA_release>(bio, x, cb, u);
}
EC_KEY* PEM_read_bio_ec_key(BIO* bio, EC_KEY** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_private<EC_KEY, EVP_PKEY_acquire_EC_KEY, EC_KEY_release>(bio, x, cb, u);
}


// Finds the first block that matches name, decodes it and frees the DER. The object in the result
// is the decoder's, along with its handling of x.
void* PEM_ASN1_read_bio(PEM_der_reader* d2i, const char* name, BIO* bio, void** x, PEM_PASSPHRASE_CB* cb, void* u) {
    unsigned char* data = nullptr;
    long len = 0;
    if (!PEM_read_bio_matching(&data, &len, nullptr, name, bio, cb, u)) return nullptr;
    const unsigned char* p = data;
    void* ret = tamzel::call(d2i, x, &p, len);
    if (!ret) VARL_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    // The buffer is cleared as well as freed because this path serves private keys too. len is
    // still the block's length, as the decoder received it by value.
    VARL_clear_free(data, static_cast<size_t>(len));
    return ret;
}

X509* PEM_read_bio_cert(BIO* bio, X509** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<X509, X509_from_der>(PEM_NAME_X509, bio, x, cb, u);
}
int PEM_write_bio_cert(BIO* bio, const X509* x) { return write_typed<X509, X509_to_der>(PEM_NAME_X509, bio, x); }

// The certificate and the trust data after it.
X509* PEM_read_bio_trusted_cert(BIO* bio, X509** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<X509, X509_AUX_from_der>(PEM_NAME_X509_TRUSTED, bio, x, cb, u);
}
int PEM_write_bio_trusted_cert(BIO* bio, const X509* x) {
    return write_typed<X509, i2d_X509_AUX>(PEM_NAME_X509_TRUSTED, bio, x);
}

X509_CRL* PEM_read_bio_crl(BIO* bio, X509_CRL** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<X509_CRL, X509_CRL_from_der>(PEM_NAME_X509_CRL, bio, x, cb, u);
}
int PEM_write_bio_crl(BIO* bio, const X509_CRL* x) {
    return write_typed<X509_CRL, X509_CRL_to_der>(PEM_NAME_X509_CRL, bio, x);
}

PKCS7* PEM_read_bio_pkcs7_msg(BIO* bio, PKCS7** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<PKCS7, PKCS7_from_der>("PKCS7", bio, x, cb, u);
}
int PEM_write_bio_pkcs7_msg(BIO* bio, const PKCS7* x) { return write_typed<PKCS7, PKCS7_to_der>("PKCS7", bio, x); }

X509_REQ* PEM_read_bio_cert_request(BIO* bio, X509_REQ** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<X509_REQ, X509_REQ_from_der>(PEM_NAME_X509_REQ, bio, x, cb, u);
}
int PEM_write_bio_cert_request(BIO* bio, const X509_REQ* x) {
    return write_typed<X509_REQ, X509_REQ_to_der>(PEM_NAME_X509_REQ, bio, x);
}
// The DER is the same as in PEM_write_bio_cert_request; only the label differs.
int PEM_write_bio_cert_request_new(BIO* bio, const X509_REQ* x) {
    return write_typed<X509_REQ, X509_REQ_to_der>(PEM_NAME_X509_REQ_OLD, bio, x);
}

X509_PUBKEY* PEM_read_bio_spki_record(BIO* bio, X509_PUBKEY** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<X509_PUBKEY, X509_PUBKEY_from_der>(PEM_NAME_PUBLIC, bio, x, cb, u);
}
int PEM_write_bio_spki_record(BIO* bio, const X509_PUBKEY* x) {
    return write_typed<X509_PUBKEY, X509_PUBKEY_to_der>(PEM_NAME_PUBLIC, bio, x);
}

// A sequence shares its label with a single certificate, so the decoder alone tells them apart.
NETSCAPE_CERT_SEQUENCE* PEM_read_bio_cert_sequence(BIO* bio, NETSCAPE_CERT_SEQUENCE** x, PEM_PASSPHRASE_CB* cb,
                                                   void* u) {
    return read_typed<NETSCAPE_CERT_SEQUENCE, NETSCAPE_CERT_SEQUENCE_from_der>(PEM_NAME_X509, bio, x, cb, u);
}
int PEM_write_bio_cert_sequence(BIO* bio, const NETSCAPE_CERT_SEQUENCE* x) {
    return write_typed<NETSCAPE_CERT_SEQUENCE, NETSCAPE_CERT_SEQUENCE_to_der>(PEM_NAME_X509, bio, x);
}

X509_SIG* PEM_read_bio_pkcs8_sealed(BIO* bio, X509_SIG** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<X509_SIG, X509_SIG_from_der>(PEM_NAME_PKCS8, bio, x, cb, u);
}
// The structure already carries the key in encrypted form, so no PEM cipher is applied on top of
// it.
int PEM_write_bio_pkcs8_sealed(BIO* bio, const X509_SIG* x) {
    return write_typed<X509_SIG, X509_SIG_to_der>(PEM_NAME_PKCS8, bio, x);
}

PKCS8_PRIV_KEY_INFO* PEM_read_bio_pkcs8_plain(BIO* bio, PKCS8_PRIV_KEY_INFO** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return read_typed<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_from_der>(PEM_NAME_PKCS8INF, bio, x, cb, u);
}
// No cipher is passed, so the private key is written readable to whoever has the output.
int PEM_write_bio_pkcs8_plain(BIO* bio, const PKCS8_PRIV_KEY_INFO* x) {
    return write_typed<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_to_der>(PEM_NAME_PKCS8INF, bio, x);
}

}  // extern "C"
