// Local trust settings of a certificate: the uses it is trusted or rejected
// for, an alias and a key identifier, carried after the certificate's DER
// in the trusted-certificate form.
#include <cstring>

#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "varnel/objects.h"

namespace {

namespace a = tamzel::asn1;

// Keeps a certificate's local settings in a separate record at x->aux and reads or writes it
// behind the certificate's DER. The record is made on demand: setters go through aux_of, which
// creates it, and getters through peek, which does not, so a certificate without settings encodes
// as plain DER. The helpers take a pointer to member, so one pair serves alias and keyid, and
// another trust and reject. Strings and lists handed out stay owned by the certificate.
constexpr auto kAuxFields = a::fields<X509_CERT_AUX>({
    TAMZEL_ASN1_FIELD(X509_CERT_AUX, trust, ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(X509_CERT_AUX, reject,
                      ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(X509_CERT_AUX, alias, ASN1_FIELD_OPTIONAL, 0, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(X509_CERT_AUX, keyid, ASN1_FIELD_OPTIONAL, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(X509_CERT_AUX, other,
                      ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 1,
                      X509_ALGOR_item),
});
constexpr ASN1_ITEM_DEF kAux = a::sequence<X509_CERT_AUX>("X509_CERT_AUX", kAuxFields);

// Null means the record could not be allocated. Code that reads or removes settings tests x->aux
// instead, since creating an empty record would add a block to the encoding.
X509_CERT_AUX* aux_of(X509* x) {
    if (x->aux == nullptr)
        x->aux = X509_CERT_AUX_create();
    return static_cast<X509_CERT_AUX*>(x->aux);
}

const X509_CERT_AUX* peek(const X509* x) { return static_cast<const X509_CERT_AUX*>(x->aux); }

void object_release(void* o) { ASN1_OBJECT_destroy(static_cast<ASN1_OBJECT*>(o)); }

// Replaces the string, or with NULL bytes removes it.
int set_string(X509* x, ASN1_STRING* X509_CERT_AUX::*field, int type, const unsigned char* bytes, int len) {
    // Removal keeps the aux record itself, so X509_has_aux still answers 1 afterwards.
    if (bytes == nullptr) {
        if (x->aux != nullptr) {
            ASN1_STRING_destroy(static_cast<X509_CERT_AUX*>(x->aux)->*field);
            static_cast<X509_CERT_AUX*>(x->aux)->*field = nullptr;
        }
        return 1;
    }
    X509_CERT_AUX* aux = aux_of(x);
    if (aux == nullptr)
        return 0;
    // The type matters only when the string is first made; an existing one is reused and gets new
    // bytes.
    if (aux->*field == nullptr && (aux->*field = ASN1_STRING_type_new(type)) == nullptr)
        return 0;
    return ASN1_STRING_set(aux->*field, bytes, len);
}

const unsigned char* get_string(const X509* x, ASN1_STRING* X509_CERT_AUX::*field, int* len) {
    const ASN1_STRING* s = peek(x) != nullptr ? peek(x)->*field : nullptr;
    if (s == nullptr)
        return nullptr;
    // The length is written only when the string exists, so callers must check the returned
    // pointer before using it.
    if (len != nullptr)
        *len = s->length;
    return s->data;
}

int add_usage(X509* x, VARNEL_PTR_STACK* X509_CERT_AUX::*field, const ASN1_OBJECT* obj) {
    X509_CERT_AUX* aux = aux_of(x);
    if (aux == nullptr)
        return 0;
    if (aux->*field == nullptr && (aux->*field = VARNEL_sk_create_empty()) == nullptr)
        return 0;
    // A null object still leaves a list in place, empty if it is new, which X509_trust_list
    // returns as non-null. X509_add1_reject_usage turns null away before this.
    if (obj == nullptr)
        return 1;
    ASN1_OBJECT* copy = OBJ_dup(obj);
    // The list owns the copy only once the append succeeds; until then it is freed here.
    if (copy == nullptr || !VARNEL_sk_append(aux->*field, copy)) {
        ASN1_OBJECT_destroy(copy);
        return 0;
    }
    return 1;
}

void clear_usage(X509* x, VARNEL_PTR_STACK* X509_CERT_AUX::*field) {
    if (x->aux == nullptr)
        return;
    auto* aux = static_cast<X509_CERT_AUX*>(x->aux);
    VARNEL_sk_release_all(aux->*field, object_release);
    // Null makes the next add_usage build a new list.
    aux->*field = nullptr;
}

}  // namespace

X509_ASN1_ITEM(X509_CERT_AUX, X509_CERT_AUX, kAux)

extern "C" {

X509* X509_AUX_from_der(X509** a, const unsigned char** in, long len) {
    if (in == nullptr || *in == nullptr || len <= 0)
        return nullptr;
    // Noted before the decode, because X509_from_der overwrites *a.
    const bool fresh = a == nullptr || *a == nullptr;
    const unsigned char* q = *in;
    X509* x = X509_from_der(a, &q, len);
    if (x == nullptr)
        return nullptr;
    // With len 830 and a certificate of 800 bytes, rest is 30 and the settings are read from
    // there; with rest 0 there are none.
    const long rest = len - (q - *in);
    if (rest > 0) {
        // The block goes into the record the certificate was decoded into.
        auto** slot = reinterpret_cast<X509_CERT_AUX**>(&x->aux);
        if (X509_CERT_AUX_from_der(slot, &q, rest) == nullptr) {
            // A certificate the caller had no record for is freed and *a cleared, so no dangling
            // pointer remains. Otherwise x has already replaced the caller's record and stays
            // owned through *a.
            if (fresh) {
                X509_release(x);
                if (a != nullptr)
                    *a = nullptr;
            }
            return nullptr;
        }
    }
    *in = q;
    return x;
}

// A null out only counts, a non-null *out is written to and advanced, and a null *out receives a
// new buffer that the caller owns.
int i2d_X509_AUX(const X509* x, unsigned char** out) {
    if (out == nullptr || *out != nullptr) {
        unsigned char* start = out != nullptr ? *out : nullptr;
        const int n = X509_to_der(x, out);
        if (n <= 0)
            return n;
        const int m = peek(x) != nullptr ? X509_CERT_AUX_to_der(peek(x), out) : 0;
        // The certificate has already advanced *out, so the pointer is put back to where it began.
        if (m < 0) {
            if (out != nullptr)
                *out = start;
            return m;
        }
        return n + m;
    }
    // Both inner calls take the first branch, so the recursion goes one level deep. A certificate
    // of 800 bytes with 30 of settings gives 830.
    const int total = i2d_X509_AUX(x, nullptr);
    if (total <= 0)
        return total;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(total)));
    if (buf == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // Encoding advances p, while buf keeps the start that the caller receives.
    unsigned char* p = buf;
    const int n = i2d_X509_AUX(x, &p);
    if (n <= 0) {
        VARL_free(buf);
        *out = nullptr;
        return n;
    }
    *out = buf;
    return n;
}

int X509_has_aux(const X509* x) { return x != nullptr && x->aux != nullptr ? 1 : 0; }

int X509_set1_alias_text(X509* x, const unsigned char* name, int len) {
    return set_string(x, &X509_CERT_AUX::alias, V_ASN1_UTF8STRING, name, len);
}

int X509_set1_keyid_bytes(X509* x, const unsigned char* id, int len) {
    return set_string(x, &X509_CERT_AUX::keyid, V_ASN1_OCTET_STRING, id, len);
}

const unsigned char* X509_alias_text(const X509* x, int* len) { return get_string(x, &X509_CERT_AUX::alias, len); }

const unsigned char* X509_keyid_bytes(const X509* x, int* len) { return get_string(x, &X509_CERT_AUX::keyid, len); }

VARNEL_PTR_STACK* X509_trust_list(const X509* x) { return peek(x) != nullptr ? peek(x)->trust : nullptr; }

VARNEL_PTR_STACK* X509_reject_list(const X509* x) { return peek(x) != nullptr ? peek(x)->reject : nullptr; }

int X509_add1_trust_usage(X509* x, const ASN1_OBJECT* obj) { return add_usage(x, &X509_CERT_AUX::trust, obj); }

int X509_add1_reject_usage(X509* x, const ASN1_OBJECT* obj) {
    return obj != nullptr ? add_usage(x, &X509_CERT_AUX::reject, obj) : 0;
}

void X509_trust_clear(X509* x) { clear_usage(x, &X509_CERT_AUX::trust); }

void X509_reject_clear(X509* x) { clear_usage(x, &X509_CERT_AUX::reject); }

}  // extern "C"
