// Orders and hashes of certificates, CRLs and names, searches in and
// builders of certificate lists, and the private-key match.
#include <cstring>

#include "internal/x509_impl.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "internal/x509_store.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// Folds a comparison result of any size to -1, 0 or 1, so that the -2 some functions below return
// for a failure can't be mistaken for an ordinary "less".
int sign_of(int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; }

// Reads the first four digest bytes with the lowest first: 78 56 34 12 gives 0x12345678. The casts
// come before the shifts so that a top byte of 0x80 or more is not shifted into the sign bit of an
// int. The caller must have at least four bytes.
unsigned long le32(const unsigned char* md) {
    return (static_cast<unsigned long>(md[0]) | static_cast<unsigned long>(md[1]) << 8 |
            static_cast<unsigned long>(md[2]) << 16 | static_cast<unsigned long>(md[3]) << 24) &
           0xffffffffUL;
}

// Shorter first, then byte order.
int bytes_order(const unsigned char* a, long alen, const unsigned char* b, long blen) {
    // A difference in length settles the order, so memcmp only sees equal lengths: a 300-byte body
    // sorts before a 301-byte one whatever the bytes are.
    if (alen != blen)
        return alen < blen ? -1 : 1;
    if (alen == 0)
        return 0;
    return sign_of(memcmp(a, b, static_cast<size_t>(alen)));
}

// The DER of the body: the stored one, or a fresh one when it was edited
// after it was stored (the caller frees *fresh).
bool body_der(const X509* x, const unsigned char** der, long* len, unsigned char** fresh) {
    *fresh = nullptr;
    const ASN1_SAVED_ENCODING& enc = x->cert_info.enc;
    // The stored bytes count only while the modified mark is clear; once the body has been edited
    // they describe the old contents.
    if (!enc.modified && enc.enc != nullptr) {
        *der = enc.enc;
        *len = enc.len;
        // On this path *der points into x and *fresh stays null, so the caller frees *fresh and
        // never *der.
        return true;
    }
    int n = X509_CINF_to_der(&x->cert_info, fresh);
    if (n <= 0)
        return false;
    *der = *fresh;
    *len = n;
    return true;
}

constexpr int kNidSecp384r1 = 715;
constexpr int kNidPrime256v1 = 415;
constexpr int kNidEcdsaSha256 = 794;
constexpr int kNidEcdsaSha384 = 795;
constexpr unsigned long kSuiteB128 = X509_V_FLAG_SUITEB_128_LOS_ONLY;
constexpr unsigned long kSuiteB192 = X509_V_FLAG_SUITEB_192_LOS;

// One key against the signature it made (-1: none given). After a P-384
// key no P-256 key may follow up the chain.
int suite_b_key(const EVP_PKEY* pkey, int sign_nid, unsigned long* flags) {
    // A missing key and a key of another type get the same code, so everything below may rely on
    // an EC key.
    if (pkey == nullptr || !EVP_PKEY_has_type_name(pkey, "EC"))
        return X509_V_ERR_SUITE_B_INVALID_ALGORITHM;
    char name[80];
    size_t len = 0;
    if (!EVP_PKEY_query_group_name(pkey, name, sizeof name, &len))
        return X509_V_ERR_SUITE_B_INVALID_CURVE;
    // The curve picks the one signature algorithm that may go with it: P-384 with ECDSA-SHA384,
    // P-256 with ECDSA-SHA256. Any other curve is refused.
    switch (OBJ_short_name_to_nid(name)) {
    case kNidSecp384r1:
        if (sign_nid != -1 && sign_nid != kNidEcdsaSha384)
            return X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM;
        // The level is tested before the 128-bit flag is cleared, so a refused P-384 key leaves
        // *flags as it was. X509_chain_suite_b_check relies on that when it compares the flags to
        // pick its error code.
        if (!(*flags & kSuiteB192))
            return X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED;
        *flags &= ~kSuiteB128;
        return X509_V_OK;
    case kNidPrime256v1:
        if (sign_nid != -1 && sign_nid != kNidEcdsaSha256)
            return X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM;
        if (!(*flags & kSuiteB128))
            return X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED;
        return X509_V_OK;
    default:
        return X509_V_ERR_SUITE_B_INVALID_CURVE;
    }
}

}  // namespace

extern "C" {

// The flags are a by-value copy here, so the bit that suite_b_key may clear for a P-384 key is
// lost on return. One key is judged and no state carries over to a later call.
int X509_CRL_suite_b_check(X509_CRL* crl, EVP_PKEY* pkey, unsigned long flags) {
    if (!(flags & X509_V_FLAG_SUITEB_128_LOS))
        return X509_V_OK;
    return suite_b_key(pkey, varl_x509_crl_signature_nid(crl), &flags);
}

int X509_chain_suite_b_check(int* perror_depth, X509* x, VARNEL_PTR_STACK* chain, unsigned long flags) {
    if (!(flags & X509_V_FLAG_SUITEB_128_LOS))
        return X509_V_OK;
    // The working copy loses its 128-bit flag at the first P-384 key, while flags keeps what the
    // caller asked for; both are needed to tell the two level errors apart at the end.
    unsigned long tflags = flags;
    int i = 0;
    // Without a separate certificate the chain's first entry takes its place, and the loop starts
    // at index 1 so as not to check it twice.
    if (x == nullptr) {
        x = static_cast<X509*>(VARNEL_sk_value(chain, 0));
        i = 1;
    }
    if (x == nullptr)
        return X509_V_ERR_SUITE_B_INVALID_ALGORITHM;
    const EVP_PKEY* pk = X509_get0_key(x);
    // With no chain to walk, x's key alone is judged: -1 tells suite_b_key that there is no
    // signature to match.
    if (chain == nullptr)
        return suite_b_key(pk, -1, &tflags);
    int rv = X509_V_OK;
    int depth = 0;
    // The encoded version counts from zero, so 2 means a v3 certificate.
    if (X509_version_of(x) != 2) {
        rv = X509_V_ERR_SUITE_B_INVALID_VERSION;
    } else if ((rv = suite_b_key(pk, -1, &tflags)) == X509_V_OK) {
        // Each key against the signature it made on the one below it.
        for (depth = i; depth < VARNEL_sk_count(chain); depth++) {
            // Read before x moves up: this is the algorithm on the lower certificate, which the
            // next certificate's key must fit.
            const int sign_nid = X509_signature_nid(x);
            x = static_cast<X509*>(VARNEL_sk_value(chain, depth));
            if (X509_version_of(x) != 2) {
                rv = X509_V_ERR_SUITE_B_INVALID_VERSION;
                break;
            }
            pk = X509_get0_key(x);
            if ((rv = suite_b_key(pk, sign_nid, &tflags)) != X509_V_OK)
                break;
        }
        // The last one's own signature.
        if (rv == X509_V_OK)
            rv = suite_b_key(pk, X509_signature_nid(x), &tflags);
    }
    if (rv != X509_V_OK) {
        // A signature fault lies with the certificate signed.
        if ((rv == X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM || rv == X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED) &&
            depth > 0)
            depth--;
        // A changed copy means that a P-384 key came earlier, so the refusal is about order and
        // not about the level requested. With both levels allowed, a P-384 leaf under a P-256
        // issuer fails at depth 1; the depth is moved back to 0 and the code becomes
        // CANNOT_SIGN_P_384_WITH_P_256.
        if (rv == X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED && flags != tflags)
            rv = X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256;
        if (perror_depth != nullptr)
            *perror_depth = depth;
    }
    return rv;
}

int X509_issuer_compare(const X509* a, const X509* b) {
    return X509_NAME_compare(X509_get0_issuer(a), X509_get0_issuer(b));
}

int X509_subject_compare(const X509* a, const X509* b) {
    return X509_NAME_compare(X509_get0_subject(a), X509_get0_subject(b));
}

int X509_CRL_issuer_compare(const X509_CRL* a, const X509_CRL* b) {
    return X509_NAME_compare(X509_CRL_get0_issuer(a), X509_CRL_get0_issuer(b));
}

// A null sorts before any certificate and two nulls are equal. The serial decides first, and the
// issuer names are compared only when the serials agree.
int X509_issuer_serial_compare(const X509* a, const X509* b) {
    if (b == nullptr)
        return a != nullptr ? 1 : 0;
    if (a == nullptr)
        return -1;
    int r = ASN1_INTEGER_compare(X509_get0_serial(a), X509_get0_serial(b));
    if (r != 0)
        return sign_of(r);
    return X509_issuer_compare(a, b);
}

// Orders by SHA-1 fingerprint where both certificates have one, and otherwise by the encoded body,
// so the order says nothing about names or dates. A null sorts first. The result is -2 when a body
// can't be encoded; callers that test for 0 then take the two as different.
int X509_compare(const X509* a, const X509* b) {
    if (a == b)
        return 0;
    if (a == nullptr || b == nullptr)
        return a == nullptr ? -1 : 1;
    // Fills the cached flags and fingerprint read just below; without it they could still be
    // unset. The cast is needed because that cache lives inside the const certificate.
    X509_test_purpose(const_cast<X509*>(a), -1, 0);
    X509_test_purpose(const_cast<X509*>(b), -1, 0);
    if (!(a->ex_flags & EXFLAG_NO_FINGERPRINT) && !(b->ex_flags & EXFLAG_NO_FINGERPRINT)) {
        int r = memcmp(a->sha1_hash, b->sha1_hash, sizeof a->sha1_hash);
        if (r != 0)
            return sign_of(r);
    }
    // Equal fingerprints (or none): the bodies decide. An edited body is
    // encoded afresh rather than declared equal to anything.
    const unsigned char *da = nullptr, *db = nullptr;
    long la = 0, lb = 0;
    unsigned char *fa = nullptr, *fb = nullptr;
    int r = -2;
    if (body_der(a, &da, &la, &fa) && body_der(b, &db, &lb, &fb))
        r = bytes_order(da, la, db, lb);
    // Freed on every path, including the one where the second encoding failed after the first had
    // succeeded. Both pointers start as null, so an encoding that was never tried leaves nothing
    // behind.
    VARL_free(fa);
    VARL_free(fb);
    return r;
}

// Returns -2 when either fingerprint is unavailable, even if a and b are the same CRL, so a
// missing fingerprint never reads as equality.
int X509_CRL_fingerprint_compare(const X509_CRL* a, const X509_CRL* b) {
    const unsigned char* fa = varl_x509_crl_fingerprint(a);
    const unsigned char* fb = varl_x509_crl_fingerprint(b);
    if (fa == nullptr || fb == nullptr)
        return -2;
    return sign_of(memcmp(fa, fb, 20));
}

unsigned long X509_issuer_dir_hash(const X509* x) {
    return X509_NAME_dir_hash(X509_get0_issuer(x), nullptr, nullptr, nullptr);
}

unsigned long X509_subject_dir_hash(const X509* x) {
    return X509_NAME_dir_hash(X509_get0_subject(x), nullptr, nullptr, nullptr);
}

// Hashes the DER of the name and keeps four bytes of the digest. Failure gives 0, which a real
// digest could also give, so the result can't serve as an error check.
unsigned long X509_NAME_md5_hash(const X509_NAME* name) {
    const unsigned char* der = nullptr;
    size_t len = 0;
    unsigned char md[64];
    size_t mdlen = 0;
    if (name == nullptr || !X509_NAME_get0_encoding(name, &der, &len) ||
        !EVP_DigestQuick(nullptr, "MD5", "-fips", der, len, md, &mdlen) || mdlen < 4)
        return 0;
    return le32(md);
}

unsigned long X509_subject_md5_hash(const X509* x) { return X509_NAME_md5_hash(X509_get0_subject(x)); }

unsigned long X509_issuer_md5_hash(const X509* x) { return X509_NAME_md5_hash(X509_get0_issuer(x)); }

// Unlike the name hashes above, this one digests the printed one-line form of the issuer followed
// by the raw serial bytes. Changing the text form or the order would change every value. The
// result is 0 on a null certificate or any failure.
unsigned long X509_issuer_serial_md5_hash(const X509* x) {
    if (x == nullptr)
        return 0;
    // With no buffer passed in, the text is allocated here and has to be freed below.
    char* text = X509_NAME_oneline(X509_get0_issuer(x), nullptr, 0);
    EVP_MD* md5 = EVP_MD_obtain(x->libctx, "MD5", x->propq);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    const ASN1_INTEGER* serial = X509_get0_serial(x);
    unsigned char md[64];
    unsigned int mdlen = 0;
    unsigned long ret = 0;
    if (text != nullptr && md5 != nullptr && ctx != nullptr && EVP_DigestInitEngine(ctx, md5, nullptr) &&
        EVP_DigestUpdate(ctx, text, strlen(text)) &&
        EVP_DigestUpdate(ctx, serial->data, static_cast<size_t>(serial->length)) &&
        EVP_DigestFinal_ex(ctx, md, &mdlen) && mdlen >= 4)
        ret = le32(md);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md5);
    VARL_free(text);
    return ret;
}

// Returns the first match as a borrowed pointer: no reference is taken, so it is good only while
// something else holds the certificate. Null entries in the list are skipped.
X509* X509_find_by_issuer_serial(const VARNEL_PTR_STACK* sk, const X509_NAME* name, const ASN1_INTEGER* serial) {
    if (sk == nullptr || serial == nullptr)
        return nullptr;
    for (int i = 0; i < VARNEL_sk_count(sk); i++) {
        auto* x = static_cast<X509*>(VARNEL_sk_value(sk, i));
        if (x != nullptr && ASN1_INTEGER_compare(X509_get0_serial(x), serial) == 0 &&
            X509_NAME_compare(X509_get0_issuer(x), name) == 0)
            return x;
    }
    return nullptr;
}

X509* X509_find_by_subject_name(const VARNEL_PTR_STACK* sk, const X509_NAME* name) {
    for (int i = 0; i < VARNEL_sk_count(sk); i++) {
        auto* x = static_cast<X509*>(VARNEL_sk_value(sk, i));
        if (X509_NAME_compare(X509_get0_subject(x), name) == 0)
            return x;
    }
    return nullptr;
}

// Adds x to sk under the given flags. A result of 1 means success, not that x was added: a
// duplicate or a skipped self-signed certificate also gives 1, with no reference taken.
int X509_add_cert(VARNEL_PTR_STACK* sk, X509* x, int flags) {
    if (sk == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (flags & X509_ADD_NO_DUP) {
        for (int i = 0; i < VARNEL_sk_count(sk); i++) {
            auto* e = static_cast<X509*>(VARNEL_sk_value(sk, i));
            // The pointer test comes first, so the same object is recognised even where
            // X509_compare would have to encode it. A comparison that fails with -2 doesn't count
            // as a duplicate.
            if (e == x || X509_compare(e, x) == 0)
                return 1;
        }
    }
    if (flags & X509_ADD_NO_SELF_SIGNED) {
        // Three outcomes: positive means self-signed and is skipped as a success, negative means
        // the test itself failed and is passed on as 0, and zero lets the certificate in.
        int self = X509_self_signed(x, 0);
        if (self != 0)
            return self > 0 ? 1 : 0;
    }
    int r = (flags & X509_ADD_PREPEND) ? VARNEL_sk_prepend(sk, x) : VARNEL_sk_append(sk, x);
    if (r <= 0) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The reference is taken only once the list holds x, so a failed insertion leaves the count
    // untouched.
    if (flags & X509_ADD_UP_REF)
        (void)X509_add_ref(x);
    return 1;
}

// Creates the list on first use and stores it in *sk. If the add then fails, the new list stays
// there, empty, for the caller to release.
int varl_x509_add_cert_new(VARNEL_PTR_STACK** sk, X509* x, int flags) {
    if (*sk == nullptr && (*sk = VARNEL_sk_create_empty()) == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return X509_add_cert(*sk, x, flags);
}

// Stops at the first failure; certificates added before it stay in the list.
int varl_x509_add_cert_list_new(VARNEL_PTR_STACK** sk, const VARNEL_PTR_STACK* certs, int flags) {
    const int n = VARNEL_sk_count(certs);
    for (int i = 0; i < n; i++) {
        // Prepending one at a time would reverse the batch, so it is walked backwards: for A, B, C
        // the calls prepend C, B, A and the list starts A, B, C.
        int j = (flags & X509_ADD_PREPEND) ? n - 1 - i : i;
        if (!varl_x509_add_cert_new(sk, static_cast<X509*>(VARNEL_sk_value(certs, j)), flags))
            return 0;
    }
    return 1;
}

int X509_add_certs(VARNEL_PTR_STACK* sk, const VARNEL_PTR_STACK* certs, int flags) {
    if (sk == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The list is known to exist here, so the helper never creates one and passing the address of
    // the local pointer loses nothing.
    return varl_x509_add_cert_list_new(&sk, certs, flags);
}

// The duplicate shares the certificates with the original, so each entry needs a reference of its
// own before the copy can outlive the source. The caller owns both the list and those references.
VARNEL_PTR_STACK* X509_chain_copy_refs(const VARNEL_PTR_STACK* chain) {
    VARNEL_PTR_STACK* copy = VARNEL_sk_dup(chain);
    if (copy == nullptr)
        return nullptr;
    for (int i = 0; i < VARNEL_sk_count(copy); i++) {
        if (!X509_add_ref(static_cast<X509*>(VARNEL_sk_value(copy, i)))) {
            // Entry i got no reference, so only those below it are given back: a failure at index
            // 2 releases 1 and then 0. Releasing more would take references that belong to the
            // original chain.
            while (--i >= 0)
                X509_release(static_cast<X509*>(VARNEL_sk_value(copy, i)));
            VARNEL_sk_release(copy);
            return nullptr;
        }
    }
    return copy;
}

// Returns 1 only on a match. Each known kind of mismatch raises its own error; any other result
// gives 0 with nothing raised.
int X509_check_private_key(const X509* x, const EVP_PKEY* pkey) {
    const EVP_PKEY* pub = x != nullptr ? X509_get0_key(x) : nullptr;
    if (pub == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
        return 0;
    }
    switch (EVP_PKEY_compare_keys(pub, pkey)) {
    case 1:
        return 1;
    case 0:
        VARL_RAISE(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
        return 0;
    case -1:
        VARL_RAISE(ERR_LIB_X509, X509_R_KEY_TYPE_MISMATCH);
        return 0;
    case -2:
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_KEY_TYPE);
        return 0;
    default:
        return 0;
    }
}

// A certificate for a request: its subject as subject and issuer, valid from
// now for the given days, its key, signed with pkey. Signed with SHA-256:
// an MD5 signature would be refused by verifiers (ours included) and is
// open to collision forgery.
X509* X509_REQ_to_X509(X509_REQ* r, int days, EVP_PKEY* pkey) {
    X509* x = X509_create();
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    EVP_PKEY* key = X509_REQ_get0_key(r);
    // The chain of && fixes the order: the signature must come last because it covers every field
    // set before it. Version 2 means v3 and is set only when the request carries attributes. The
    // days are widened to long before multiplying, since 24856 days times 86400 no longer fits a
    // 32-bit int.
    const bool ok = (X509_REQ_attr_count(r) == 0 || X509_set_cert_version(x, 2)) &&
                    X509_set1_subject(x, X509_REQ_get0_subject(r)) && X509_set1_issuer(x, X509_REQ_get0_subject(r)) &&
                    X509_time_now_plus(X509_getm_validity_start(x), 0) != nullptr &&
                    X509_time_now_plus(X509_getm_validity_end(x), static_cast<long>(days) * 86400) != nullptr &&
                    key != nullptr && X509_set1_key(x, key) && X509_sign(x, pkey, EVP_builtin_sha256()) > 0;
    if (!ok) {
        X509_release(x);
        return nullptr;
    }
    return x;
}

}  // extern "C"
