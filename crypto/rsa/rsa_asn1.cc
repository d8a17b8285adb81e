// RSA types of the ASN.1 codec: RSAPublicKey and RSAPrivateKey (RFC 8017
// A.1) over the RSA record, the other-prime records, and the RSASSA-PSS
// and RSAES-OAEP parameters (RFC 8017 A.2, RFC 4055).
#include "internal/rsa_impl.h"

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/slots.h"
#include "varnel/rsa_asn1.h"

namespace {

namespace a = tamzel::asn1;

// The record is the library's own: made and freed by RSA, and the extra
// primes' products are computed once a multi-prime key is read.
int rsa_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    // The record has to come from RSA_create, because the templates below describe only some of
    // its fields. Returning 2 tells the codec that the hook has done the step itself, so its own
    // allocation is skipped.
    if (event == ASN1_EVENT_NEW_BEFORE) {
        *pval = reinterpret_cast<ASN1_VALUE*>(RSA_create());
        return *pval != nullptr ? 2 : 0;
    }
    if (event == ASN1_EVENT_FREE_BEFORE) {
        // This drops one reference instead of freeing the memory outright, so a record that is
        // held elsewhere survives.
        RSA_release(reinterpret_cast<RSA*>(*pval));
        *pval = nullptr;
        return 2;
    }
    if (event == ASN1_EVENT_DECODE_AFTER) {
        RSA* rsa = reinterpret_cast<RSA*>(*pval);
        // Two-prime keys need no further work. For a multi-prime key the products are not part of
        // the encoding and must be derived from the primes just read; if that fails, the whole
        // decode fails.
        if (rsa->version != tamzel::rsa::kVersionMulti) return 1;
        return varl_rsa_extra_prime_products(rsa) == 1 ? 1 : 0;
    }
    return 1;
}

// Only freeing is special here; the other events return 1 and leave the codec to its normal
// handling.
int prime_info_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    if (event == ASN1_EVENT_FREE_BEFORE) {
        varl_rsa_prime_info_release(reinterpret_cast<RSA_PRIME_INFO*>(*pval));
        *pval = nullptr;
        return 2;
    }
    return 1;
}

// maskHash is not among the encoded fields in kPssFields, so the codec would not free it. It is
// released before the record goes, and returning 1 lets the codec free the remaining fields.
int pss_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    if (event == ASN1_EVENT_FREE_BEFORE) X509_ALGOR_destroy(reinterpret_cast<RSA_PSS_PARAMS*>(*pval)->maskHash);
    return 1;
}

// The same arrangement as for PSS: maskHash lies outside kOaepFields and has to be released by
// hand.
int oaep_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    if (event == ASN1_EVENT_FREE_BEFORE) X509_ALGOR_destroy(reinterpret_cast<RSA_OAEP_PARAMS*>(*pval)->maskHash);
    return 1;
}

// Both RSA templates share these hooks, so a public key is also created, released and checked
// after decoding as a full RSA record.
constexpr ASN1_SEQ_HOOKS kRsaHooks = a::seq_hooks<RSA>(0, &rsa_event);
constexpr ASN1_SEQ_HOOKS kPrimeInfoHooks = a::seq_hooks<RSA_PRIME_INFO>(0, &prime_info_event);
constexpr ASN1_SEQ_HOOKS kPssHooks = a::seq_hooks<RSA_PSS_PARAMS>(0, &pss_event);
constexpr ASN1_SEQ_HOOKS kOaepHooks = a::seq_hooks<RSA_OAEP_PARAMS>(0, &oaep_event);

// One extra prime is encoded as prime, exponent and coefficient, in that order. Other members of
// RSA_PRIME_INFO do not appear in the encoding.
constexpr auto kPrimeInfoFields = a::fields<RSA_PRIME_INFO>({
    TAMZEL_ASN1_FIELD(RSA_PRIME_INFO, r, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA_PRIME_INFO, d, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA_PRIME_INFO, t, 0, 0, CBIGNUM_item),
});
constexpr ASN1_ITEM_DEF kPrimeInfo = a::sequence<RSA_PRIME_INFO>("RSA_PRIME_INFO", kPrimeInfoFields, &kPrimeInfoHooks);
const ASN1_ITEM_DEF* prime_info_item() { return &kPrimeInfo; }

// The order of the entries is the order in the DER, so it must stay as RFC 8017 gives it. The
// version is embedded in the record instead of being held by pointer, and prime_infos is optional
// because two-prime keys leave it out.
constexpr auto kPrivateFields = a::fields<RSA>({
    TAMZEL_ASN1_FIELD(RSA, version, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(RSA, n, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, e, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, d, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, p, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, q, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, dmp1, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, dmq1, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, iqmp, 0, 0, CBIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, prime_infos, ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, prime_info_item),
});
constexpr ASN1_ITEM_DEF kPrivate = a::sequence<RSA>("RSAPrivateKey", kPrivateFields, &kRsaHooks);

// The public form has no version, so decoding it leaves that member as RSA_create set it.
constexpr auto kPublicFields = a::fields<RSA>({
    TAMZEL_ASN1_FIELD(RSA, n, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(RSA, e, 0, 0, BIGNUM_item),
});
constexpr ASN1_ITEM_DEF kPublic = a::sequence<RSA>("RSAPublicKey", kPublicFields, &kRsaHooks);

// Each parameter field sits in its own explicit context tag and may be absent. A missing field
// arrives as a null pointer, which readers such as the printer take as the default.
constexpr uint32_t kExplicitOpt = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;

// The fourth argument is the context tag number. Since all fields are optional, the tag alone
// tells which ones are present: a record with only a salt length contains just tag 2.
constexpr auto kPssFields = a::fields<RSA_PSS_PARAMS>({
    TAMZEL_ASN1_FIELD(RSA_PSS_PARAMS, hashAlgorithm, kExplicitOpt, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(RSA_PSS_PARAMS, maskGenAlgorithm, kExplicitOpt, 1, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(RSA_PSS_PARAMS, saltLength, kExplicitOpt, 2, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(RSA_PSS_PARAMS, trailerField, kExplicitOpt, 3, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kPss = a::sequence<RSA_PSS_PARAMS>("RSA_PSS_PARAMS", kPssFields, &kPssHooks);

constexpr auto kOaepFields = a::fields<RSA_OAEP_PARAMS>({
    TAMZEL_ASN1_FIELD(RSA_OAEP_PARAMS, hashFunc, kExplicitOpt, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(RSA_OAEP_PARAMS, maskGenFunc, kExplicitOpt, 1, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(RSA_OAEP_PARAMS, pSourceFunc, kExplicitOpt, 2, X509_ALGOR_item),
});
constexpr ASN1_ITEM_DEF kOaep = a::sequence<RSA_OAEP_PARAMS>("RSA_OAEP_PARAMS", kOaepFields, &kOaepHooks);

}  // namespace

TAMZEL_ASN1_ITEM(RSA_PSS_PARAMS, RSA_PSS_PARAMS, kPss)
TAMZEL_ASN1_ITEM(RSA_OAEP_PARAMS, RSA_OAEP_PARAMS, kOaep)

extern "C" {

const ASN1_ITEM_DEF* RSAPublicKey_item(void) { return &kPublic; }
// Advances *in past the bytes it consumed. The key decoders pass null for a, receive a new key and
// own it.
RSA* RSAPublicKey_from_der(RSA** a, const unsigned char** in, long len) {
    return tamzel::asn1::decode_as(a, in, len, &kPublic);
}
// Returns the encoded length, or a value of zero or less on failure. Callers that pass the address
// of a null pointer get an allocated buffer that they must free.
int RSAPublicKey_to_der(const RSA* a, unsigned char** out) { return tamzel::asn1::encode_as(a, out, &kPublic); }
// The copy is made by encoding and decoding through the public template, so it carries only n and
// e, even when the source has private values.
RSA* RSAPublicKey_clone(const RSA* rsa) { return static_cast<RSA*>(ASN1_item_dup(&kPublic, rsa)); }

const ASN1_ITEM_DEF* RSAPrivateKey_item(void) { return &kPrivate; }
RSA* RSAPrivateKey_from_der(RSA** a, const unsigned char** in, long len) {
    return tamzel::asn1::decode_as(a, in, len, &kPrivate);
}
int RSAPrivateKey_to_der(const RSA* a, unsigned char** out) { return tamzel::asn1::encode_as(a, out, &kPrivate); }
// The copy holds what the private template encodes. Members outside it, such as the flags and PSS
// restrictions, are not carried over; rsa_ameth_copy uses varl_rsa_dup for a copy of all key
// parts.
RSA* RSAPrivateKey_clone(const RSA* rsa) { return static_cast<RSA*>(ASN1_item_dup(&kPrivate, rsa)); }

RSA_PSS_PARAMS* RSA_PSS_PARAMS_clone(const RSA_PSS_PARAMS* p) {
    return static_cast<RSA_PSS_PARAMS*>(ASN1_item_dup(&kPss, p));
}

}  // extern "C"

TAMZEL_SLOT(RSAPublicKey_item, RSAPublicKey_item);
TAMZEL_SLOT(RSAPublicKey_from_der, RSAPublicKey_from_der);
TAMZEL_SLOT(RSAPublicKey_to_der, RSAPublicKey_to_der);
TAMZEL_SLOT(RSAPublicKey_clone, RSAPublicKey_clone);
TAMZEL_SLOT(RSAPrivateKey_item, RSAPrivateKey_item);
TAMZEL_SLOT(RSAPrivateKey_from_der, RSAPrivateKey_from_der);
TAMZEL_SLOT(RSAPrivateKey_to_der, RSAPrivateKey_to_der);
TAMZEL_SLOT(RSAPrivateKey_clone, RSAPrivateKey_clone);
TAMZEL_SLOT(RSA_PSS_PARAMS_item, RSA_PSS_PARAMS_item);
TAMZEL_SLOT(RSA_PSS_PARAMS_create, RSA_PSS_PARAMS_create);
TAMZEL_SLOT(RSA_PSS_PARAMS_destroy, RSA_PSS_PARAMS_destroy);
TAMZEL_SLOT(RSA_PSS_PARAMS_from_der, RSA_PSS_PARAMS_from_der);
TAMZEL_SLOT(RSA_PSS_PARAMS_to_der, RSA_PSS_PARAMS_to_der);
TAMZEL_SLOT(RSA_PSS_PARAMS_clone, RSA_PSS_PARAMS_clone);
TAMZEL_SLOT(RSA_OAEP_PARAMS_item, RSA_OAEP_PARAMS_item);
TAMZEL_SLOT(RSA_OAEP_PARAMS_create, RSA_OAEP_PARAMS_create);
TAMZEL_SLOT(RSA_OAEP_PARAMS_destroy, RSA_OAEP_PARAMS_destroy);
TAMZEL_SLOT(RSA_OAEP_PARAMS_from_der, RSA_OAEP_PARAMS_from_der);
TAMZEL_SLOT(RSA_OAEP_PARAMS_to_der, RSA_OAEP_PARAMS_to_der);
