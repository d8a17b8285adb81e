// The certificate record (RFC 5280 4.1): its DER form, its life and the
// hook that keeps the values derived from the extensions consistent.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3.h"
#include "varnel/crypto.h"
#include "varnel/sha.h"

namespace {

namespace a = tamzel::asn1;

// Defines how certificates are created, decoded, encoded and freed, using field tables that the
// ASN.1 item functions walk. During those steps x509_hook sets up and drops the members that are
// not part of the DER. Decoding runs through varl_x509_from_der_for, which makes a new record,
// checks that it encodes back to its input, attaches the context and keeps the SHA-1 digest;
// X509_from_der then swaps the record into the caller's pointer. Code that edits cert_info must
// set enc.modified, or the kept encoding is written out again.
constexpr auto kCinfFields = a::fields<X509_CINF>({
    TAMZEL_ASN1_FIELD(X509_CINF, version, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 0,
                      ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(X509_CINF, serialNumber, ASN1_FIELD_EMBEDDED, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(X509_CINF, signature, ASN1_FIELD_EMBEDDED, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509_CINF, issuer, 0, 0, X509_NAME_item),
    TAMZEL_ASN1_FIELD(X509_CINF, validity, ASN1_FIELD_EMBEDDED, 0, X509_VAL_item),
    TAMZEL_ASN1_FIELD(X509_CINF, subject, 0, 0, X509_NAME_item),
    TAMZEL_ASN1_FIELD(X509_CINF, key, 0, 0, X509_PUBKEY_item),
    TAMZEL_ASN1_FIELD(X509_CINF, issuerUID, ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 1,
                      ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(X509_CINF, subjectUID, ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 2,
                      ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(X509_CINF, extensions,
                      ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 3,
                      X509_EXTENSION_item),
});
// The body keeps its received encoding, which signatures are checked over.
constexpr ASN1_SEQ_HOOKS kCinfHooks =
    a::seq_hooks<X509_CINF>(ASN1_HOOK_KEEP_ENCODING, nullptr, 0, 0, offsetof(X509_CINF, enc));
constexpr ASN1_ITEM_DEF kCinf = a::sequence<X509_CINF>("X509_CINF", kCinfFields, &kCinfHooks);

// The derived values as a new record has them.
bool derived_init(X509* x) {
    // A path length of 0 is itself a valid constraint, so absence needs -1.
    x->ex_pathlen = -1;
    x->ex_pcpathlen = -1;
    x->ex_flags = 0;
    x->ex_kusage = 0;
    x->ex_xkusage = 0;
    x->ex_nscert = 0;
    x->skid = nullptr;
    x->akid = nullptr;
    x->policy_cache = nullptr;
    x->crldp = nullptr;
    x->altname = nullptr;
    x->nc = nullptr;
    x->rfc3779_addr = nullptr;
    x->rfc3779_asid = nullptr;
    x->distinguishing_id = nullptr;
    x->aux = nullptr;
    memset(x->sha1_hash, 0, sizeof x->sha1_hash);
    // The hash counts only while this flag is 1; clearing it keeps a reused record from showing
    // the fingerprint of its former content.
    x->sha1_kept = 0;
    X509_SIGNATURE_INFO_set(&x->siginf, 0, 0, -1, 0);
    // This is the one step whose failure is reported, and the pointers are already null by then,
    // so the record can still be freed.
    return CRYPTO_init_ex_data(CRYPTO_EX_INDEX_X509, x, &x->ex_data) != 0;
}

// The values the extension cache keeps are freed by the extension code.
void derived_release(X509* x) {
    // Ex data goes first, so that free callbacks registered for it find the other members still in
    // place.
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509, x, &x->ex_data);
    ASN1_OCTET_STRING_destroy(x->skid);
    x->skid = nullptr;
    varl_x509v3_cache_release(x);
    ASN1_OCTET_STRING_destroy(x->distinguishing_id);
    x->distinguishing_id = nullptr;
    X509_CERT_AUX_release(static_cast<X509_CERT_AUX*>(x->aux));
    x->aux = nullptr;
}

int x509_hook(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void* arg) {
    auto* x = reinterpret_cast<X509*>(*pval);
    switch (event) {
    case ASN1_EVENT_NEW_AFTER:
        return derived_init(x) ? 1 : 0;
    case ASN1_EVENT_DECODE_BEFORE:
        // Decoding into a used record forgets every derived value.
        derived_release(x);
        // This must follow derived_release, because it overwrites the pointers without freeing
        // what they held.
        return derived_init(x) ? 1 : 0;
    case ASN1_EVENT_FREE_AFTER:
        derived_release(x);
        // The query string is no derived value: it is freed here with the record, and the hook
        // leaves it in place when a used record is decoded into.
        VARL_free(x->propq);
        x->propq = nullptr;
        return 1;
    default: {
        int r = 1;
        tamzel::x509::context_event(event, x, arg, &r);
        return r;
    }
    }
}

// The signature is embedded too, so X509_create needs no extra step for it, unlike
// X509_REQ_create.
constexpr auto kX509Fields = a::fields<X509>({
    TAMZEL_ASN1_FIELD(X509, cert_info, ASN1_FIELD_EMBEDDED, 0, X509_CINF_item),
    TAMZEL_ASN1_FIELD(X509, sig_alg, ASN1_FIELD_EMBEDDED, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509, signature, ASN1_FIELD_EMBEDDED, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_SEQ_HOOKS kX509Hooks =
    a::seq_hooks<X509>(ASN1_HOOK_REFCOUNT, x509_hook, offsetof(X509, references), offsetof(X509, lock));
constexpr ASN1_ITEM_DEF kX509 = a::sequence<X509>("X509", kX509Fields, &kX509Hooks);

// The DER a certificate was decoded from is what its fingerprint digests:
// taking it here spares the extension cache encoding the record again.
void keep_fingerprint(X509* x, const unsigned char* der, size_t len) {
    SHA1_STATE st;
    // A failed digest only leaves sha1_kept at 0 and does not fail the decode, so readers must
    // test the flag before using the hash.
    x->sha1_kept = SHA1_begin(&st) && SHA1_absorb(&st, der, len) && SHA1_finish(x->sha1_hash, &st) ? 1 : 0;
}

}  // namespace

X509_ASN1_ITEM(X509_CINF, X509_CINF, kCinf)

extern "C" {

const ASN1_ITEM_DEF* X509_item(void) { return &kX509; }

X509* X509_create(void) { return reinterpret_cast<X509*>(ASN1_item_create(&kX509)); }

void X509_release(X509* x) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(x), &kX509); }

int X509_to_der(const X509* x, unsigned char** out) { return tamzel::asn1::encode_as(x, out, &kX509); }

// Reads one certificate from the front of the input. Bytes after it are allowed, and *in moves
// past the certificate on success only.
X509* varl_x509_from_der_for(const unsigned char** in, long len, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (in == nullptr || *in == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    const unsigned char* p = *in;
    auto* x = reinterpret_cast<X509*>(ASN1_item_decode_ex(nullptr, &p, len, &kX509, libctx, propq));
    if (x == nullptr)
        return nullptr;
    // The body is kept as received; what lies around it must be DER, so
    // that the certificate encodes back to exactly these bytes.
    unsigned char* der = nullptr;
    // With len 1000 and a certificate of 800 bytes, consumed is 800; just those bytes are compared
    // and digested, and 200 are left to the caller.
    const long consumed = p - *in;
    int n = X509_to_der(x, &der);
    // A failed encoding gives an n that cannot equal consumed, so memcmp is not reached with a
    // null buffer.
    bool same = n == consumed && memcmp(der, *in, static_cast<size_t>(n)) == 0;
    VARL_free(der);
    if (!same) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        X509_release(x);
        return nullptr;
    }
    if (!varl_x509_attach_libctx(x, libctx, propq)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_release(x);
        return nullptr;
    }
    keep_fingerprint(x, *in, static_cast<size_t>(consumed));
    *in = p;
    return x;
}

// A passed certificate's library context and query carry over to the one
// decoded in its place.
X509* X509_from_der(X509** a, const unsigned char** in, long len) {
    // The old record lends its context and query to the decode, so it has to stay alive until the
    // new one is complete. A failed decode leaves *a as it was.
    const X509* old = a != nullptr ? *a : nullptr;
    X509* x = varl_x509_from_der_for(in, len, old != nullptr ? old->libctx : nullptr, old != nullptr ? old->propq : nullptr);
    if (x == nullptr)
        return nullptr;
    if (a != nullptr) {
        // Others who hold a reference to the old record keep it unchanged, because a new object
        // takes its place.
        X509_release(*a);
        *a = x;
    }
    return x;
}

X509* X509_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    X509* x = X509_create();
    // A failed attach releases the new certificate, so no record without its context is returned.
    if (x != nullptr && !varl_x509_attach_libctx(x, libctx, propq)) {
        X509_release(x);
        return nullptr;
    }
    return x;
}

int varl_x509_attach_libctx(X509* x, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return tamzel::x509::attach_libctx(x, libctx, propq);
}

int X509_add_ref(X509* x) { return tamzel::x509::add_ref(x); }

X509* X509_clone(const X509* x) { return static_cast<X509*>(ASN1_item_dup(&kX509, x)); }

int X509_encode_tbs(X509* x, unsigned char** out) {
    if (x == nullptr)
        return -1;
    // Without this mark, a decoded certificate with edited fields would return the body as it was
    // received.
    x->cert_info.enc.modified = 1;
    return X509_CINF_to_der(&x->cert_info, out);
}

// A null certificate gives 0 here and null from the getter.
int X509_ex_data_set(X509* x, int idx, void* arg) {
    return x != nullptr ? CRYPTO_set_ex_data(&x->ex_data, idx, arg) : 0;
}

void* X509_ex_data_get(const X509* x, int idx) { return x != nullptr ? CRYPTO_fetch_ex_data(&x->ex_data, idx) : nullptr; }

}  // extern "C"
