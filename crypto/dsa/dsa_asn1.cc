// DER forms of DSA keys and parameters (RFC 3279 section 2.3.2 and the
// traditional private-key form).
#include <cstddef>

#include "dsa_local.h"
#include "internal/asn1_decl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"

namespace {

namespace a = tamzel::asn1;

// Makes and frees the object through the DSA library in place of the template code's own
// allocation, so a decoded key has its lock, reference count and method set up. 2 tells the
// template code that the step is already done, 0 that it failed, and 1 to go on as usual.
int dsa_asn1_callback(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    switch (event) {
    case ASN1_EVENT_NEW_BEFORE:
        *pval = reinterpret_cast<ASN1_VALUE*>(DSA_create());
        return *pval != nullptr ? 2 : 0;
    case ASN1_EVENT_FREE_BEFORE:
        // Gives up one reference: if others hold the object it lives on, so the pointer is cleared
        // here rather than used again.
        DSA_release(reinterpret_cast<DSA*>(*pval));
        *pval = nullptr;
        return 2;
    default:
        return 1;
    }
}

constexpr ASN1_SEQ_HOOKS kHooks = a::seq_hooks<DSA>(0, dsa_asn1_callback);

// Field order is the order on the wire. version lies inside the DSA itself, hence the embedded
// flag, while the numbers are reached through pointers.
constexpr auto kPrivateFields = a::fields<DSA>({
    TAMZEL_ASN1_FIELD(DSA, version, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(DSA, params.p, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, params.q, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, params.g, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, pub_key, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, priv_key, 0, 0, CBIGNUM_item),
});
constexpr ASN1_ITEM_DEF kPrivate = a::sequence<DSA>("DSA", kPrivateFields, &kHooks);

// Here pub_key comes before p, q and g, while the private form has it after them; reordering would
// change the encoding.
constexpr auto kPublicFields = a::fields<DSA>({
    TAMZEL_ASN1_FIELD(DSA, pub_key, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, params.p, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, params.q, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, params.g, 0, 0, BIGNUM_item),
});
constexpr ASN1_ITEM_DEF kPublic = a::sequence<DSA>("DSA", kPublicFields, &kHooks);

constexpr auto kParamsFields = a::fields<DSA>({
    TAMZEL_ASN1_FIELD(DSA, params.p, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, params.q, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DSA, params.g, 0, 0, BIGNUM_item),
});
constexpr ASN1_ITEM_DEF kParams = a::sequence<DSA>("DSA", kParamsFields, &kHooks);

// Decodes into a new object, which replaces *dsa when dsa is given.
DSA* decode(const ASN1_ITEM_DEF* it, DSA** dsa, const unsigned char** in, long length) {
    // Starting from null makes the decoder create an object through the callback, so a failed
    // decode leaves the caller's object alone.
    ASN1_VALUE* v = nullptr;
    // A local cursor: *in moves past the consumed bytes only on success.
    const unsigned char* p = *in;
    if (ASN1_item_decode(&v, &p, length, it) == nullptr) return nullptr;
    *in = p;
    DSA* r = reinterpret_cast<DSA*>(v);
    r->dirty_cnt++;
    if (dsa != nullptr) {
        DSA_release(*dsa);
        *dsa = r;
    }
    return r;
}

int encode(const ASN1_ITEM_DEF* it, const DSA* dsa, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(dsa), out, it);
}

}  // namespace

extern "C" {

DSA* DSA_private_key_decode_der(DSA** dsa, const unsigned char** in, long length) {
    return decode(&kPrivate, dsa, in, length);
}
DSA* DSA_public_key_decode_der(DSA** dsa, const unsigned char** in, long length) {
    return decode(&kPublic, dsa, in, length);
}
DSA* DSA_params_decode_der(DSA** dsa, const unsigned char** in, long length) {
    return decode(&kParams, dsa, in, length);
}
int DSA_private_key_encode_der(const DSA* dsa, unsigned char** out) { return encode(&kPrivate, dsa, out); }
int DSA_public_key_encode_der(const DSA* dsa, unsigned char** out) { return encode(&kPublic, dsa, out); }
int DSA_params_encode_der(const DSA* dsa, unsigned char** out) { return encode(&kParams, dsa, out); }

// Copies by encoding p, q and g and decoding them again, so keys, flags and application data of
// the source stay behind. The result has its own numbers and a reference count of 1.
DSA* DSA_params_duplicate(const DSA* dsa) {
    unsigned char* der = nullptr;
    const int n = DSA_params_encode_der(dsa, &der);
    if (n < 0) return nullptr;
    // The decoder advances p, so der keeps the start of the buffer for the free below.
    const unsigned char* p = der;
    DSA* d = DSA_params_decode_der(nullptr, &p, n);
    VARL_free(der);
    return d;
}

}  // extern "C"

TAMZEL_SLOT(DSA_public_key_decode_der, DSA_public_key_decode_der);
TAMZEL_SLOT(DSA_private_key_decode_der, DSA_private_key_decode_der);
TAMZEL_SLOT(DSA_params_decode_der, DSA_params_decode_der);
TAMZEL_SLOT(DSA_public_key_encode_der, DSA_public_key_encode_der);
TAMZEL_SLOT(DSA_private_key_encode_der, DSA_private_key_encode_der);
TAMZEL_SLOT(DSA_params_encode_der, DSA_params_encode_der);
TAMZEL_SLOT(DSA_params_duplicate, DSA_params_duplicate);
