// Signing and verifying certificates, requests and signed public keys
// through the generic ASN.1 signer; fingerprints; the DER BIO and HTTP
// wrappers.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/rsa_pss_asn1.h"
#include "internal/x509.h"
#include "internal/x509_crl.h"
#include "internal/x509_req.h"
#include "internal/x509_store.h"
#include "varnel/asn1t.h"
#include "varnel/evp.h"
#include "varnel/http.h"
#include "varnel/objects.h"
#include "varnel/pkcs7.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

// These three are compared with the public key NID of a signature algorithm in X509_digest_sig, to
// pick a digest where the algorithm's identifier names none.
constexpr int kNidRsaPss = 912;
constexpr int kNidEd25519 = 1087;
constexpr int kNidEd448 = 1088;

// The digest of the DER of a value, with a library context when given.
int item_fingerprint(const ASN1_ITEM_DEF* it, const void* value, const EVP_MD* md, unsigned char* out,
                     unsigned int* len, VARL_LIBRARY_CONTEXT* libctx = nullptr, const char* propq = nullptr) {
    // The value and the digest are checked here so that the wrappers below can pass their
    // arguments straight through. A wrapper that reads a context out of its object has to deal
    // with a null object itself, as X509_REQ_fingerprint does.
    if (value == nullptr || md == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return ASN1_item_hash_ex(it, md, value, out, len, libctx, propq);
}

constexpr int kNidSha1 = 64;

// The digest an RSA-PSS signature's parameters name (SHA-1 when absent),
// read without range checks; 0 when they cannot be read.
int pss_digest_nid(const X509_ALGOR* alg) {
    RSA_PSS_PARAMS* p = varl_rsa_pss_params_from_algor(alg);
    const EVP_MD *md = nullptr, *mgf1 = nullptr;
    int salt = 0, trailer = 0;
    // The digest for the MGF1 mask and the salt and trailer values are read only because the call
    // returns them together; the result depends on md alone. The parameters are released before md
    // is used, since md does not come from that structure's memory but is a digest object.
    const int ok = varl_rsa_pss_params_values(p, &md, &mgf1, &salt, &trailer);
    RSA_PSS_PARAMS_destroy(p);
    return ok && md != nullptr ? EVP_MD_nid_of(md) : 0;
}

// Compares by NID and not by pointer, so a fetched SHA-1 and the built-in one both count. The
// digest must not be null.
bool is_sha1(const EVP_MD* md) { return EVP_MD_nid_of(md) == kNidSha1; }

template <class T>
T* decode_from_bio(const ASN1_ITEM_DEF* it, BIO* bp, T** slot, VARL_LIBRARY_CONTEXT* libctx = nullptr,
                   const char* propq = nullptr) {
    // The ASN.1 functions work on untyped values, so the cast relies on the item describing
    // exactly type T; the compiler cannot check that pairing. The same holds for encode_to_bio.
    return reinterpret_cast<T*>(
        ASN1_item_decode_bio_ex(it, bp, reinterpret_cast<ASN1_VALUE**>(slot), libctx, propq));
}

template <class T>
int encode_to_bio(const ASN1_ITEM_DEF* it, BIO* bp, const T* value) {
    return ASN1_item_i2d_bio(it, bp, reinterpret_cast<const ASN1_VALUE*>(value));
}

// An HTTP GET of a DER object (at most 100 KiB) decoded as the item.
void* fetch_http(const char* url, BIO* bio, BIO* rbio, int timeout, const ASN1_ITEM_DEF* it) {
    // The limit of 102400 bytes is 100 * 1024. A response that cannot be fetched gives null here,
    // before any decoding is tried.
    BIO* mem = VARL_HTTP_get(url, nullptr, nullptr, bio, rbio, nullptr, nullptr, 1024, nullptr, nullptr, 1,
                             102400, timeout);
    if (mem == nullptr)
        return nullptr;
    void* value = ASN1_item_decode_bio(it, mem, nullptr);
    // The response is released whether or not decoding worked, so the caller owns only the
    // returned value, which is null on a decoding failure. The casts in X509_fetch_http and
    // X509_CRL_fetch_http rely on the item they pass in.
    BIO_release(mem);
    return value;
}

}  // namespace

extern "C" {

// Returns -1 for null arguments and 0 when the two algorithm identifiers differ; otherwise the
// result is that of the signature check. Callers must therefore test for a value above zero, since
// -1 is also true in a plain condition.
int X509_verify_signature(X509* x, EVP_PKEY* pkey) {
    if (x == nullptr || pkey == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // The outer algorithm must be the one the body names (RFC 5280 4.1.1.2).
    if (X509_ALGOR_compare(&x->sig_alg, &x->cert_info.signature) != 0)
        return 0;
    // The signature covers only the certificate body, so the outer algorithm is not protected by
    // it. That is why the comparison with the copy inside the body comes first.
    return ASN1_item_verify_default(X509_CINF_item(), &x->sig_alg, &x->signature, &x->cert_info, pkey);
}

// Both algorithm identifiers, the one in the body and the outer one, are handed to the signer, so
// that they end up equal as X509_verify_signature demands. The certificate's own library context
// and property query select the implementation.
int X509_sign(X509* x, EVP_PKEY* pkey, const EVP_MD* md) {
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The body is encoded afresh from its fields for signing; a failure
    // leaves a decoded certificate's received encoding in use.
    const int32_t was = x->cert_info.enc.modified;
    // While this flag is 0 a decoded body is written out from its received bytes, so field changes
    // made since decoding would be missing from what is signed.
    x->cert_info.enc.modified = 1;
    x->sha1_kept = 0;
    const int r = ASN1_item_sign_ex(X509_CINF_item(), &x->cert_info.signature, &x->sig_alg, &x->signature,
                                    &x->cert_info, nullptr, pkey, md, x->libctx, x->propq);
    // On success the flag stays at 1, because the received bytes no longer match the new body. On
    // failure the earlier value returns: a certificate that came in with 0 goes back to 0.
    x->cert_info.enc.modified = r > 0 ? 1 : was;
    return r;
}

// The digest of the certificate named by its signature algorithm, for
// channel binding and certificate confirmation hashes: RSA-PSS names it in
// its parameters; a signature without its own digest takes SHA-256 (SHA-512
// for Ed25519, SHAKE256 for Ed448) and says so. MD5 and SHA-1 stay what they
// are: certificate confirmations must hash with the signature's own digest.
ASN1_OCTET_STRING* X509_digest_sig(const X509* cert, EVP_MD** md_used, int* md_is_fallback) {
    // Both outputs are cleared before the first check, so that they hold defined values on each
    // error path. They are filled in only once the digest string exists.
    if (md_used != nullptr)
        *md_used = nullptr;
    if (md_is_fallback != nullptr)
        *md_is_fallback = 0;
    if (cert == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // The signature NID is split into a digest part and a key part. An algorithm such as
    // sha256WithRSAEncryption gives both; RSA-PSS and the Edwards curve algorithms give a digest
    // of 0, which leads to the special cases below.
    int mdnid = 0, pknid = 0;
    if (!OBJ_pair_for_signature(X509_signature_nid(cert), &mdnid, &pknid)) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS);
        return nullptr;
    }
    // For RSA-PSS the digest found in the parameters is stored in mdnid by the condition itself,
    // so the code below treats it like a digest named by the identifier. Parameters that cannot be
    // read give 0 and end in an error instead of a fallback digest.
    if (mdnid == 0 && pknid == kNidRsaPss && (mdnid = pss_digest_nid(&cert->sig_alg)) == 0) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
        return nullptr;
    }
    bool fallback = false;
    EVP_MD* fetched = nullptr;
    const EVP_MD* md = nullptr;
    if (mdnid != 0) {
        // The digest is fetched under the certificate's context first. The built-in lookup is
        // tried only if that fails and the key type is not RSA-PSS; a digest found that way leaves
        // fetched null, so there is no reference to hand over.
        const char* name = OBJ_nid2sn(mdnid);
        fetched = EVP_MD_obtain(cert->libctx, name, cert->propq);
        md = fetched;
        // The digest of the signature's own identifier may be a built-in one.
        if (md == nullptr && pknid != kNidRsaPss)
            md = EVP_find_digest_by_name(name);
    } else if (pknid != 0) {
        // This branch is for signatures that name no digest: Ed25519 takes SHA512, Ed448 takes
        // SHAKE256 and any other key type takes SHA256. Setting fallback tells the caller that the
        // choice was made here and does not come from the certificate.
        const char* name = pknid == kNidEd25519 ? "SHA512" : pknid == kNidEd448 ? "SHAKE256" : "SHA256";
        md = fetched = EVP_MD_obtain(cert->libctx, name, cert->propq);
        if (md == nullptr)
            return nullptr;
        fallback = true;
    }
    if (md == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
        return nullptr;
    }
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASN1_OCTET_STRING* out = nullptr;
    // The condition holds only when the string was created but could not be filled, and then the
    // string is freed. If hashing or creation fails, out is still null, so all three failures meet
    // in the check that follows.
    if (X509_fingerprint(cert, md, buf, &len) && (out = ASN1_STRING_type_new(V_ASN1_OCTET_STRING)) != nullptr &&
        !ASN1_STRING_set(out, buf, static_cast<int>(len))) {
        ASN1_STRING_destroy(out);
        out = nullptr;
    }
    if (out == nullptr) {
        EVP_MD_release(fetched);
        return nullptr;
    }
    if (md_is_fallback != nullptr)
        *md_is_fallback = fallback ? 1 : 0;
    // The reference to a fetched digest passes to the caller, who must release it; without md_used
    // it is released here. With a built-in digest md_used stays null even though the call
    // succeeds.
    if (md_used != nullptr && fetched != nullptr)
        *md_used = fetched;
    else
        EVP_MD_release(fetched);
    return out;
}

// Works like X509_sign, but the key and digest come from a context the caller has already set up,
// so no library context is passed. The modified flag follows the same rule: 1 after success, the
// earlier value after failure.
int X509_sign_ctx(X509* x, EVP_MD_CTX* ctx) {
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const int32_t was = x->cert_info.enc.modified;
    x->cert_info.enc.modified = 1;
    x->sha1_kept = 0;
    const int r = ASN1_item_sign_ctx(X509_CINF_item(), &x->cert_info.signature, &x->sig_alg, &x->signature,
                                     &x->cert_info, ctx);
    x->cert_info.enc.modified = r > 0 ? 1 : was;
    return r;
}

// Returns -1 for a null request, otherwise the verifier's result. The request's distinguishing_id
// goes along with the body, because some signature schemes, SM2 among them, mix an identifier of
// the signer into the digest.
int X509_REQ_verify_signature_ex(X509_REQ* req, EVP_PKEY* pkey, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (req == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    return ASN1_item_verify_pkey_ex(X509_REQ_INFO_item(), &req->sig_alg, req->signature, &req->req_info,
                                    req->distinguishing_id, pkey, libctx, propq);
}

int X509_REQ_verify_signature(X509_REQ* req, EVP_PKEY* pkey) {
    return X509_REQ_verify_signature_ex(req, pkey, nullptr, nullptr);
}

// Signed public key and challenge.
int NETSCAPE_SPKI_sign_with(NETSCAPE_SPKI* spki, EVP_PKEY* pkey, const EVP_MD* md) {
    if (spki == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Only one algorithm field is filled, so the second slot is null. The signature covers spkac,
    // which holds the public key and the challenge; set the key with NETSCAPE_SPKI_set1_key before
    // signing, as a later change would not match the signature.
    return ASN1_item_sign_ex(NETSCAPE_SPKAC_item(), &spki->sig_algor, nullptr, spki->signature, spki->spkac,
                             nullptr, pkey, md, nullptr, nullptr);
}

int NETSCAPE_SPKI_verify_signature(NETSCAPE_SPKI* spki, EVP_PKEY* pkey) {
    if (spki == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    return ASN1_item_verify_pkey_ex(NETSCAPE_SPKAC_item(), &spki->sig_algor, spki->signature, spki->spkac, nullptr,
                                    pkey, nullptr, nullptr);
}

int NETSCAPE_SPKI_set1_key(NETSCAPE_SPKI* spki, EVP_PKEY* pkey) {
    if (spki == nullptr || spki->spkac == nullptr)
        return 0;
    return X509_PUBKEY_set(&spki->spkac->pubkey, pkey);
}

EVP_PKEY* NETSCAPE_SPKI_get1_key(const NETSCAPE_SPKI* spki) {
    if (spki == nullptr || spki->spkac == nullptr)
        return nullptr;
    // As the get1 in the name says by convention, the caller receives a reference of its own and
    // must release it.
    return X509_PUBKEY_get(spki->spkac->pubkey);
}

NETSCAPE_SPKI* NETSCAPE_SPKI_b64_decode(const char* text, int len) {
    // A length of zero or less means that text ends in a NUL and is measured here. With a positive
    // length exactly that many characters are read and no terminator is needed.
    if (len <= 0)
        len = static_cast<int>(std::strlen(text));
    // Base64 turns 4 characters into 3 bytes, so a buffer as long as the text is ample: 400
    // characters yield at most 300 bytes.
    auto* der = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len) + 1));
    if (der == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    const int n = EVP_Base64DecodeBlock(der, reinterpret_cast<const unsigned char*>(text), len);
    if (n < 0) {
        VARL_RAISE(ERR_LIB_X509, X509_R_BASE64_DECODE_ERROR);
        VARL_free(der);
        return nullptr;
    }
    // The decoder advances the pointer it is given, so it gets a copy and der keeps the start of
    // the block for the free below.
    const unsigned char* p = der;
    NETSCAPE_SPKI* spki = NETSCAPE_SPKI_from_der(nullptr, &p, n);
    VARL_free(der);
    return spki;
}

char* NETSCAPE_SPKI_b64_encode(const NETSCAPE_SPKI* spki) {
    // The first call, with no output buffer, only measures the encoding. The second call below
    // writes it, so the object must not change between the two.
    const int n = NETSCAPE_SPKI_to_der(spki, nullptr);
    if (n <= 0)
        return nullptr;
    auto* der = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(n)));
    // Base64 writes 4 characters for every 3 bytes and then a NUL: 300 bytes need 401 characters,
    // and 600 are allocated. The caller frees the returned text.
    auto* text = static_cast<char*>(VARL_malloc(static_cast<size_t>(n) * 2));
    if (der == nullptr || text == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        VARL_free(der);
        VARL_free(text);
        return nullptr;
    }
    unsigned char* p = der;
    NETSCAPE_SPKI_to_der(spki, &p);
    EVP_Base64EncodeBlock(reinterpret_cast<unsigned char*>(text), der, n);
    VARL_free(der);
    return text;
}

// Fingerprints.
int X509_CRL_digest(const X509_CRL* crl, const EVP_MD* md, unsigned char* out, unsigned int* len) {
    if (md == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The stored hash is used only on a CRL that was decoded (EXFLAG_SET) and whose hash could be
    // computed. A CRL built in memory lacks EXFLAG_SET and is encoded and hashed afresh below, as
    // is any request for another digest.
    if (is_sha1(md) && (crl->flags & EXFLAG_SET) && !(crl->flags & EXFLAG_NO_FINGERPRINT)) {
        std::memcpy(out, crl->sha1_hash, sizeof crl->sha1_hash);
        if (len != nullptr)
            *len = sizeof crl->sha1_hash;
        return 1;
    }
    return item_fingerprint(X509_CRL_item(), crl, md, out, len, crl->libctx, crl->propq);
}

int X509_REQ_fingerprint(const X509_REQ* req, const EVP_MD* md, unsigned char* out, unsigned int* len) {
    // The context is picked with a null test, so that a null request reaches item_fingerprint and
    // is reported there.
    return item_fingerprint(X509_REQ_item(), req, md, out, len, req != nullptr ? req->libctx : nullptr,
                            req != nullptr ? req->propq : nullptr);
}

int X509_NAME_fingerprint(const X509_NAME* name, const EVP_MD* md, unsigned char* out, unsigned int* len) {
    return item_fingerprint(X509_NAME_item(), name, md, out, len);
}

int PKCS7_ISSUER_AND_SERIAL_fingerprint(const PKCS7_ISSUER_AND_SERIAL* ias, const EVP_MD* md, unsigned char* out,
                                        unsigned int* len) {
    return item_fingerprint(PKCS7_ISSUER_AND_SERIAL_item(), ias, md, out, len);
}

// Hashes only the contents of the public key bit string, without its tag, length or unused-bits
// byte and without the algorithm identifier. The result therefore differs from a digest of the
// whole key info. A certificate without a key gives 0 and puts no error on the queue.
int X509_key_bits_digest(const X509* x, const EVP_MD* md, unsigned char* out, unsigned int* len) {
    const ASN1_BIT_STRING* key =
        x != nullptr && x->cert_info.key != nullptr ? x->cert_info.key->public_key : nullptr;
    if (key == nullptr)
        return 0;
    return EVP_DigestOneShot(key->data, static_cast<size_t>(key->length), out, len, md, nullptr);
}

// DER through BIOs.
X509* X509_from_bio(BIO* bp, X509** x) { return decode_from_bio(X509_item(), bp, x); }
int X509_to_bio(BIO* bp, const X509* x) { return encode_to_bio(X509_item(), bp, x); }
X509_CRL* X509_CRL_from_bio(BIO* bp, X509_CRL** crl) { return decode_from_bio(X509_CRL_item(), bp, crl); }
int X509_CRL_to_bio(BIO* bp, const X509_CRL* crl) { return encode_to_bio(X509_CRL_item(), bp, crl); }
X509_REQ* X509_REQ_from_bio(BIO* bp, X509_REQ** req) {
    // A request already in the slot lends its library context and property query to the new
    // decoding. An empty slot or a null req leaves the defaults.
    const X509_REQ* old = req != nullptr ? *req : nullptr;
    return decode_from_bio(X509_REQ_item(), bp, req, old != nullptr ? old->libctx : nullptr,
                           old != nullptr ? old->propq : nullptr);
}
int X509_REQ_to_bio(BIO* bp, const X509_REQ* req) { return encode_to_bio(X509_REQ_item(), bp, req); }
// Decoded through the message's own reader, so an object in the slot lends
// its binding; the content then takes it over.
PKCS7* PKCS7_from_bio(BIO* bp, PKCS7** p7) {
    // The lambda adapts the typed reader to the void pointers that ASN1_decode_bio expects. It
    // captures nothing, since only such a lambda converts to a plain function pointer.
    auto* ret = static_cast<PKCS7*>(ASN1_decode_bio(
        nullptr,
        [](void** x, const unsigned char** in, long len) -> void* {
            return PKCS7_from_der(reinterpret_cast<PKCS7**>(x), in, len);
        },
        bp, reinterpret_cast<void**>(p7)));
    PKCS7_resolve_libctx(ret);
    return ret;
}
int PKCS7_to_bio(BIO* bp, const PKCS7* p7) { return encode_to_bio(PKCS7_item(), bp, p7); }
X509_PUBKEY* X509_PUBKEY_from_bio(BIO* bp, X509_PUBKEY** key) { return decode_from_bio(X509_PUBKEY_item(), bp, key); }
int X509_PUBKEY_to_bio(BIO* bp, const X509_PUBKEY* key) { return encode_to_bio(X509_PUBKEY_item(), bp, key); }

X509* X509_fetch_http(const char* url, BIO* bio, BIO* rbio, int timeout) {
    return static_cast<X509*>(fetch_http(url, bio, rbio, timeout, X509_item()));
}

X509_CRL* X509_CRL_fetch_http(const char* url, BIO* bio, BIO* rbio, int timeout) {
    return static_cast<X509_CRL*>(fetch_http(url, bio, rbio, timeout, X509_CRL_item()));
}

}  // extern "C"
