// ANY values: read, replace, copy and compare, and a SEQUENCE carried as its
// encoding.
#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/objects.h"

extern "C" {

// BOOLEAN and NULL carry no allocated value, so the type alone answers for them; a FALSE boolean
// would otherwise look like an unset pointer. Other types report 0 while their pointer is null.
int ASN1_TYPE_get_kind(const ASN1_TYPE* a) {
    if (a->type == V_ASN1_BOOLEAN || a->type == V_ASN1_NULL || a->value.ptr != nullptr)
        return a->type;
    return 0;
}

// Takes over `value` without copying it, so the caller must not free it afterwards. For BOOLEAN
// the pointer is only a truth flag: non-null stores 0xff, null stores 0.
void ASN1_TYPE_assign(ASN1_TYPE* a, int type, void* value) {
    if (a->type != V_ASN1_BOOLEAN && a->type != V_ASN1_NULL && a->value.ptr != nullptr)
        asn1_primitive_release(reinterpret_cast<ASN1_VALUE**>(&a), nullptr, 0);
    // The old value is tested and released under its old type, so the type may change only now.
    a->type = type;
    if (type == V_ASN1_BOOLEAN)
        a->value.boolean = value != nullptr ? 0xff : 0;
    else
        a->value.ptr = static_cast<char*>(value);
}

// The copy is made before `a` is touched: if it fails, 0 is returned and `a` keeps its old value.
// Null values and booleans have nothing to duplicate and go straight through.
int ASN1_TYPE_assign_copy(ASN1_TYPE* a, int type, const void* value) {
    if (value == nullptr || type == V_ASN1_BOOLEAN) {
        ASN1_TYPE_assign(a, type, const_cast<void*>(value));
        return 1;
    }
    void* copy;
    if (type == V_ASN1_OBJECT)
        copy = OBJ_dup(static_cast<const ASN1_OBJECT*>(value));
    else
        copy = ASN1_STRING_clone(static_cast<const ASN1_STRING*>(value));
    if (copy == nullptr)
        return 0;
    ASN1_TYPE_assign(a, type, copy);
    return 1;
}

// Zero means equal. -1 also covers a null argument or differing types, so the result is no sort
// order. Booleans subtract: 0xff against 0 gives 255.
int ASN1_TYPE_compare(const ASN1_TYPE* a, const ASN1_TYPE* b) {
    if (a == nullptr || b == nullptr || a->type != b->type)
        return -1;
    switch (a->type) {
    case V_ASN1_BOOLEAN:
        return a->value.boolean - b->value.boolean;
    case V_ASN1_NULL:
        return 0;
    default:
        break;
    }
    if (a->value.ptr == nullptr || b->value.ptr == nullptr)
        return a->value.ptr == b->value.ptr ? 0 : -1;
    if (a->type == V_ASN1_OBJECT)
        return OBJ_compare(a->value.object, b->value.object);
    return ASN1_STRING_compare(a->value.asn1_string, b->value.asn1_string);
}

ASN1_TYPE* ASN1_TYPE_encode_sequence(const ASN1_ITEM_DEF* it, void* value, ASN1_TYPE** t) {
    unsigned char* der = nullptr;
    int len = ASN1_item_encode(static_cast<const ASN1_VALUE*>(value), &der, it);
    if (len <= 0)
        return nullptr;
    ASN1_STRING* oct = ASN1_STRING_create();
    if (oct == nullptr) {
        VARL_free(der);
        return nullptr;
    }
    // From here the string owns `der`, so the failure path below destroys only the string.
    ASN1_STRING_adopt(oct, der, len);
    // An existing `*t` is reused and its old value released by the assign; otherwise a new object
    // is made.
    ASN1_TYPE* rt = (t != nullptr && *t != nullptr) ? *t : ASN1_TYPE_create();
    if (rt == nullptr) {
        ASN1_STRING_destroy(oct);
        return nullptr;
    }
    if (t != nullptr)
        *t = rt;
    ASN1_TYPE_assign(rt, V_ASN1_SEQUENCE, oct);
    return rt;
}

void* ASN1_TYPE_decode_sequence(const ASN1_ITEM_DEF* it, const ASN1_TYPE* t) {
    if (t == nullptr || t->type != V_ASN1_SEQUENCE || t->value.sequence == nullptr)
        return nullptr;
    // A local cursor, because the decoder advances the pointer it is given and the stored string
    // must keep its start.
    const unsigned char* p = t->value.sequence->data;
    return ASN1_item_decode(nullptr, &p, t->value.sequence->length, it);
}

}  // extern "C"

TAMZEL_SLOT(ASN1_TYPE_get_kind, ASN1_TYPE_get_kind);
TAMZEL_SLOT(ASN1_TYPE_assign, ASN1_TYPE_assign);
TAMZEL_SLOT(ASN1_TYPE_assign_copy, ASN1_TYPE_assign_copy);
TAMZEL_SLOT(ASN1_TYPE_compare, ASN1_TYPE_compare);
TAMZEL_SLOT(ASN1_TYPE_encode_sequence, ASN1_TYPE_encode_sequence);
TAMZEL_SLOT(ASN1_TYPE_decode_sequence, ASN1_TYPE_decode_sequence);
