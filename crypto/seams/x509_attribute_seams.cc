// Stand-in for the attribute type and list operations of the X.509 code:
// the X509_ATTRIBUTE item {object, SET OF ANY} and the three list adders.
#include "crypto/asn1/asn1_local.h"
#include "internal/asn1_decl.h"
#include "internal/stack.h"
#include "internal/x509_attribute.h"
#include "varnel/objects.h"

namespace {

namespace a = tamzel::asn1;

// Builds attributes and puts them on a caller's list. X509at_add1_attr duplicates a given
// attribute, while the OBJ and NID adders assemble one through make. All three pass the result
// straight to append, which owns it from then on and destroys it if the list cannot take it. A
// failed duplicate or make arrives there as null and becomes a null result.
constexpr auto kAttrFields = a::fields<X509_ATTRIBUTE>({
    TAMZEL_ASN1_FIELD(X509_ATTRIBUTE, object, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(X509_ATTRIBUTE, set, ASN1_FIELD_SET_OF, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kAttr = a::sequence<X509_ATTRIBUTE>("X509_ATTRIBUTE", kAttrFields);

VARNEL_PTR_STACK* append(VARNEL_PTR_STACK** list, X509_ATTRIBUTE* attr) {
    if (attr == nullptr)
        return nullptr;
    bool fresh = *list == nullptr;
    if (fresh && (*list = tamzel::Stack<X509_ATTRIBUTE>::create()) == nullptr) {
        X509_ATTRIBUTE_destroy(attr);
        return nullptr;
    }
    if (!tamzel::Stack<X509_ATTRIBUTE>::append(*list, attr)) {
        X509_ATTRIBUTE_destroy(attr);
        // Only a list made by this call is undone, so on failure the caller's pointer is null
        // again; a list that already existed stays in place.
        if (fresh) {
            VARNEL_sk_release(*list);
            *list = nullptr;
        }
        return nullptr;
    }
    return *list;
}

X509_ATTRIBUTE* make(ASN1_OBJECT* obj, int type, const unsigned char* bytes, int len) {
    X509_ATTRIBUTE* attr = X509_ATTRIBUTE_create();
    ASN1_TYPE* value = ASN1_TYPE_create();
    ASN1_STRING* s = ASN1_STRING_type_new(type);
    // Adding value to the set comes last, so in the failure block value is not yet owned by attr
    // and each piece is destroyed separately.
    if (attr == nullptr || value == nullptr || s == nullptr || obj == nullptr ||
        !ASN1_STRING_set(s, bytes, len) || !tamzel::Stack<ASN1_TYPE>::append(attr->set, value)) {
        ASN1_STRING_destroy(s);
        ASN1_TYPE_destroy(value);
        X509_ATTRIBUTE_destroy(attr);
        ASN1_OBJECT_destroy(obj);
        return nullptr;
    }
    ASN1_TYPE_assign(value, type, s);
    // The object that came with the new attribute is destroyed before obj takes its place.
    ASN1_OBJECT_destroy(attr->object);
    attr->object = obj;
    return attr;
}

}  // namespace

TAMZEL_ASN1_ITEM(X509_ATTRIBUTE, X509_ATTRIBUTE, kAttr)

extern "C" {

VARNEL_PTR_STACK* X509at_add1_attr(VARNEL_PTR_STACK** list, const X509_ATTRIBUTE* attr) {
    if (list == nullptr || attr == nullptr)
        return nullptr;
    return append(list, static_cast<X509_ATTRIBUTE*>(ASN1_item_dup(&kAttr, attr)));
}

VARNEL_PTR_STACK* X509at_add1_attr_from_OBJ(VARNEL_PTR_STACK** list, const ASN1_OBJECT* obj, int type,
                                            const unsigned char* bytes, int len) {
    if (list == nullptr || obj == nullptr)
        return nullptr;
    // make consumes its object on success and on failure alike, so it gets a copy and the caller
    // keeps obj.
    return append(list, make(OBJ_dup(obj), type, bytes, len));
}

VARNEL_PTR_STACK* X509at_add1_attr_from_NID(VARNEL_PTR_STACK** list, int nid, int type, const unsigned char* bytes,
                                            int len) {
    if (list == nullptr)
        return nullptr;
    return append(list, make(OBJ_nid2obj(nid), type, bytes, len));
}

}  // extern "C"
