// Copies made by encoding a value and decoding the encoding.
#include "internal/asn1_codec.h"
#include "internal/mem.h"

namespace {

// Copies a value by encoding it to DER and decoding that into a new value, so the copy is built
// from the encoding and not from the source's memory. One path takes a pair of encode and decode
// functions, the other an item definition. In the item path, a definition with an event callback
// is told before and after the copy and can supply the library context and property query used for
// decoding.
bool has_event_callback(const ASN1_ITEM_DEF* it) {
    if (it->kind != ASN1_KIND_SEQUENCE && it->kind != ASN1_KIND_CHOICE && it->kind != ASN1_KIND_NDEF_SEQUENCE)
        return false;
    // The hooks pointer is read as ASN1_SEQ_HOOKS only for the three kinds let through above.
    const auto* hooks = static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
    return hooks != nullptr && hooks->callback != nullptr;
}

}  // namespace

extern "C" {

void* ASN1_dup(ASN1_encode_fn* i2d, ASN1_decode_fn* d2i, const void* x) {
    if (x == nullptr || i2d == nullptr || d2i == nullptr)
        return nullptr;
    unsigned char* der = nullptr;
    int m = asn1_encode_with(i2d, x, 10, &der, __func__);
    void* ret = nullptr;
    if (m > 0) {
        // The decoder advances r, so der keeps the start of the buffer for the free below.
        const unsigned char* r = der;
        ret = tamzel::call(d2i, static_cast<void**>(nullptr), &r, static_cast<long>(m));
    }
    VARL_free(der);
    return ret;
}

void* ASN1_item_dup(const ASN1_ITEM_DEF* it, const void* x) {
    if (x == nullptr || it == nullptr)
        return nullptr;
    VARL_LIBRARY_CONTEXT* libctx = nullptr;
    const char* propq = nullptr;
    bool hooked = has_event_callback(it);
    auto* src = const_cast<ASN1_VALUE*>(static_cast<const ASN1_VALUE*>(x));
    // These events run before any encoding, and the first to fail ends the copy. Without a
    // callback, libctx and propq stay null for the decode.
    if (hooked) {
        if (!tamzel::asn1::raise_event(ASN1_EVENT_DUP_BEFORE, &src, it, nullptr) ||
            !tamzel::asn1::raise_event(ASN1_EVENT_GET_LIBCTX, &src, it, &libctx) ||
            !tamzel::asn1::raise_event(ASN1_EVENT_GET_PROPQ, &src, it, &propq)) {
            VARL_RAISE_DATA_AS(__func__, ERR_LIB_ASN1, ASN1_R_AUX_ERROR, "Type=%s", it->name);
            return nullptr;
        }
    }
    unsigned char* der = nullptr;
    int n = ASN1_item_encode(src, &der, it);
    if (der == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    const unsigned char* p = der;
    ASN1_VALUE* ret = ASN1_item_decode_ex(nullptr, &p, n, it, libctx, propq);
    VARL_free(der);
    if (hooked && !tamzel::asn1::raise_event(ASN1_EVENT_DUP_AFTER, &ret, it, src)) {
        VARL_RAISE_DATA_AS(__func__, ERR_LIB_ASN1, ASN1_R_AUX_ERROR, "Type=%s", it->name);
        // The copy belongs to this function until it is returned, so a refused after-event must
        // release it here.
        ASN1_item_release(ret, it);
        return nullptr;
    }
    return ret;
}

void* varl_asn1_item_copy(const ASN1_ITEM_DEF* it, const void* value) { return ASN1_item_dup(it, value); }

}  // extern "C"

#include "internal/slots.h"
TAMZEL_SLOT(ASN1_dup, ASN1_dup);
TAMZEL_SLOT(ASN1_item_dup, ASN1_item_dup);
