// Shared by the files of the X.509 code and the extension code.
#ifndef TAMZEL_INTERNAL_X509_IMPL_H
#define TAMZEL_INTERNAL_X509_IMPL_H

#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509.h"

// The five entries of a type made and released by the generic codec.
#define X509_ASN1_ITEM(name, type, item)                                                                      \
    extern "C" const ASN1_ITEM_DEF* name##_item(void) { return &item; }                                      \
    extern "C" type* name##_create(void) { return reinterpret_cast<type*>(ASN1_item_create(&item)); }        \
    extern "C" void name##_release(type* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &item); }  \
    extern "C" type* name##_from_der(type** a, const unsigned char** in, long len) {                         \
        return ::tamzel::asn1::decode_as(a, in, len, &item);                                                 \
    }                                                                                                        \
    extern "C" int name##_to_der(const type* a, unsigned char** out) {                                       \
        return ::tamzel::asn1::encode_as(a, out, &item);                                                     \
    }

namespace tamzel::x509 {

// The character after "Issuer:"/"Subject:" and the indent of the name for
// the name flags of the text printers.
void name_layout(unsigned long nmflags, char* mlch, int* nmindent);
// The "Subject Public Key Info" section; with check, a failed key print fails.
bool print_public_key(struct bio_st* bp, const X509_PUBKEY* key, const struct evp_pkey_st* pkey, bool check);

// The library context and a copy of the property query of a record.
template <class T>
int attach_libctx(T* v, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (v == nullptr)
        return 1;
    char* copy = nullptr;
    if (propq != nullptr && (copy = VARL_strdup(propq)) == nullptr)
        return 0;
    VARL_free(v->propq);
    v->propq = copy;
    v->libctx = libctx;
    return 1;
}

// The hook events about a record's library context: after a copy the copy
// takes the source's context and a copy of its query; the two questions
// are answered. False for any other event.
template <class T>
bool context_event(int event, T* v, void* arg, int* result) {
    switch (event) {
    case ASN1_EVENT_DUP_AFTER: {
        const auto* src = static_cast<const T*>(arg);
        *result = attach_libctx(v, src->libctx, src->propq);
        return true;
    }
    case ASN1_EVENT_GET_LIBCTX:
        *static_cast<VARL_LIBRARY_CONTEXT**>(arg) = v->libctx;
        *result = 1;
        return true;
    case ASN1_EVENT_GET_PROPQ:
        *static_cast<const char**>(arg) = v->propq;
        *result = 1;
        return true;
    default:
        return false;
    }
}

// One more reference under the record's lock: 1 when the count is now
// above 1.
template <class T>
int add_ref(T* v) {
    int n = 0;
    if (v == nullptr || !CRYPTO_locked_add(&v->references, 1, &n, v->lock))
        return 0;
    return n > 1 ? 1 : 0;
}

// Decodes one T; what lies around a body kept as received must be DER, so
// that the value encodes back to exactly the bytes read.
template <class T>
T* decode_strict(T** a, const unsigned char** in, long len, const ASN1_ITEM_DEF* it) {
    if (in == nullptr || *in == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    const unsigned char* p = *in;
    T* v = nullptr;
    if (::tamzel::asn1::decode_as(&v, &p, len, it) == nullptr)
        return nullptr;
    unsigned char* der = nullptr;
    const long consumed = p - *in;
    const int n = ::tamzel::asn1::encode_as(v, &der, it);
    const bool same = n == consumed && memcmp(der, *in, static_cast<size_t>(n)) == 0;
    VARL_free(der);
    if (!same) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(v), it);
        return nullptr;
    }
    *in = p;
    if (a != nullptr) {
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(*a), it);
        *a = v;
    }
    return v;
}

// Rebuilds the DER and canonical caches of a name when it was edited or has
// none; false when it cannot be encoded.
bool name_refresh(const X509_NAME* name);

}  // namespace tamzel::x509

// 1 when the decoders of a key type are all the library's own, which read
// exactly one DER element: decoding such a key can wait until it is asked.
extern "C" int varl_decoder_pkey_reads_one_element(const char* keytype, int selection, VARL_LIBRARY_CONTEXT* libctx);
// 1 when the library's own decoders of the key type would take the key its
// type's method read from the info (*out then the key they make); 0 when
// the decoders must run.
extern "C" int varl_decoder_pkey_adopt_spki(struct evp_pkey_st** out, const struct evp_pkey_st* legacy, const char* keytype,
                                            int selection, VARL_LIBRARY_CONTEXT* libctx, const char* propquery);

#endif
