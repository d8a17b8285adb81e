// Attributes {type, SET OF values} (RFC 2986 4.1, RFC 5958 2) and attribute
// lists, as requests and private-key records carry them.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_attribute.h"
#include "internal/x509_impl.h"
#include "varnel/objects.h"

namespace {

namespace a = tamzel::asn1;

// The order of the entries is the order of encoding: the type first, then the values as a SET OF
// of any type.
constexpr auto kAttrFields = a::fields<X509_ATTRIBUTE>({
    TAMZEL_ASN1_FIELD(X509_ATTRIBUTE, object, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(X509_ATTRIBUTE, set, ASN1_FIELD_SET_OF, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kAttr = a::sequence<X509_ATTRIBUTE>("X509_ATTRIBUTE", kAttrFields);

// Marks a type as an input character format rather than an ASN.1 tag; X509_ATTRIBUTE_set1_data
// then takes the tag from the string it builds.
constexpr int kMultiByteFlag = 0x1000;

// Searches resume just past the last hit: 3 gives 4 and -1 gives 0. Values below -1, which
// X509at_data_by_OBJ uses as modes, also start at 0.
int start_after(int lastpos) { return lastpos < -1 ? 0 : lastpos + 1; }

// Adds a standalone attribute as a copy and frees it.
VARNEL_PTR_STACK* add_made(VARNEL_PTR_STACK** list, X509_ATTRIBUTE* attr) {
    if (attr == nullptr)
        return nullptr;
    VARNEL_PTR_STACK* r = X509at_add1_attr(list, attr);
    // The list holds its own copy, so the standalone attribute is freed whether or not the
    // addition succeeded.
    X509_ATTRIBUTE_release(attr);
    return r;
}

}  // namespace

X509_ASN1_ITEM(X509_ATTRIBUTE, X509_ATTRIBUTE, kAttr)

extern "C" {

void X509_ATTRIBUTE_destroy(X509_ATTRIBUTE* attr) { X509_ATTRIBUTE_release(attr); }

// A deep copy made through the ASN.1 description, so the result shares nothing with attr and must
// be released separately.
X509_ATTRIBUTE* X509_ATTRIBUTE_clone(const X509_ATTRIBUTE* attr) {
    return static_cast<X509_ATTRIBUTE*>(ASN1_item_dup(&kAttr, attr));
}

// Makes an attribute with one value. On success the attribute takes over value without copying it;
// on failure value has not been touched and remains the caller's.
X509_ATTRIBUTE* X509_ATTRIBUTE_build(int nid, int type, void* value) {
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    if (obj == nullptr)
        return nullptr;
    X509_ATTRIBUTE* attr = X509_ATTRIBUTE_create();
    ASN1_TYPE* v = ASN1_TYPE_create();
    // All steps that can fail are done before the object and value are put in place. In this
    // branch v is not part of the set, so it is freed on its own beside the attribute.
    if (attr == nullptr || v == nullptr || !VARNEL_sk_append(attr->set, v)) {
        ASN1_TYPE_destroy(v);
        X509_ATTRIBUTE_release(attr);
        ASN1_OBJECT_destroy(obj);
        return nullptr;
    }
    ASN1_OBJECT_destroy(attr->object);
    attr->object = obj;
    ASN1_TYPE_assign(v, type, value);
    return attr;
}

int X509_ATTRIBUTE_copy_object(X509_ATTRIBUTE* attr, const ASN1_OBJECT* obj) {
    if (attr == nullptr || obj == nullptr)
        return 0;
    // The copy is made before the old object is destroyed, so a failed copy leaves the attribute
    // as it was.
    ASN1_OBJECT* copy = OBJ_dup(obj);
    if (copy == nullptr)
        return 0;
    ASN1_OBJECT_destroy(attr->object);
    attr->object = copy;
    return 1;
}

// Appends one value to the set and keeps those already there. The type and length choose the form:
// the multi-byte flag converts the text to a string type suited to the attribute, another len than
// -1 wraps the bytes in a string of the given type, and len -1 means data points to a value that
// is copied whole.
int X509_ATTRIBUTE_set1_data(X509_ATTRIBUTE* attr, int type, const void* data, int len) {
    if (attr == nullptr)
        return 0;
    ASN1_STRING* s = nullptr;
    int atype = type;
    if (type & kMultiByteFlag) {
        // The object of the attribute guides the choice of string type, so it must be set before
        // the value, as X509_ATTRIBUTE_create_by_OBJ does.
        s = ASN1_STRING_assign_by_nid(nullptr, static_cast<const unsigned char*>(data), len, type,
                                      OBJ_object_to_nid(attr->object));
        if (s == nullptr) {
            VARL_RAISE(ERR_LIB_X509, ERR_R_ASN1_LIB);
            return 0;
        }
        atype = s->type;
    } else if (len != -1) {
        s = ASN1_STRING_type_new(type);
        if (s == nullptr || !ASN1_STRING_set(s, data, len)) {
            ASN1_STRING_destroy(s);
            VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    // Type 0 asks for an attribute with an empty set, so success is reported without adding a
    // value and any string made on the way is dropped.
    if (atype == 0) {
        ASN1_STRING_destroy(s);
        return 1;
    }
    ASN1_TYPE* v = ASN1_TYPE_create();
    bool ok = v != nullptr;
    // In the first case data is copied into v. In the second v takes over s, and s is cleared so
    // that the cleanup below cannot free it a second time.
    if (ok && len == -1 && !(type & kMultiByteFlag))
        ok = ASN1_TYPE_assign_copy(v, atype, data) != 0;
    else if (ok)
        ASN1_TYPE_assign(v, atype, s), s = nullptr;
    if (!ok || !VARNEL_sk_append(attr->set, v)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        ASN1_TYPE_destroy(v);
        ASN1_STRING_destroy(s);
        return 0;
    }
    return 1;
}

// Fills the attribute in *slot if there is one, replacing its object and appending the value;
// otherwise it creates one and stores it in *slot when slot is given. Without a slot the caller
// owns the result.
X509_ATTRIBUTE* X509_ATTRIBUTE_create_by_OBJ(X509_ATTRIBUTE** slot, const ASN1_OBJECT* obj, int type,
                                             const void* data, int len) {
    X509_ATTRIBUTE* attr = slot != nullptr ? *slot : nullptr;
    const bool fresh = attr == nullptr;
    if (fresh && (attr = X509_ATTRIBUTE_create()) == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!X509_ATTRIBUTE_copy_object(attr, obj) || !X509_ATTRIBUTE_set1_data(attr, type, data, len)) {
        // An attribute that came in through slot still belongs to the caller, so just one created
        // here is released on failure.
        if (fresh)
            X509_ATTRIBUTE_release(attr);
        return nullptr;
    }
    if (slot != nullptr && *slot == nullptr)
        *slot = attr;
    return attr;
}

X509_ATTRIBUTE* X509_ATTRIBUTE_create_by_NID(X509_ATTRIBUTE** slot, int nid, int type, const void* data, int len) {
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    if (obj == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_NID);
        return nullptr;
    }
    X509_ATTRIBUTE* attr = X509_ATTRIBUTE_create_by_OBJ(slot, obj, type, data, len);
    // X509_ATTRIBUTE_create_by_OBJ stores its own copy of the object, so this one is freed on
    // success and failure alike.
    ASN1_OBJECT_destroy(obj);
    return attr;
}

X509_ATTRIBUTE* X509_ATTRIBUTE_create_by_txt(X509_ATTRIBUTE** slot, const char* name, int type,
                                             const unsigned char* data, int len) {
    ASN1_OBJECT* obj = OBJ_txt2obj(name, 0);
    if (obj == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME, "name=%s", name);
        return nullptr;
    }
    X509_ATTRIBUTE* attr = X509_ATTRIBUTE_create_by_OBJ(slot, obj, type, data, len);
    ASN1_OBJECT_destroy(obj);
    return attr;
}

ASN1_OBJECT* X509_ATTRIBUTE_object(X509_ATTRIBUTE* attr) { return attr != nullptr ? attr->object : nullptr; }

int X509_ATTRIBUTE_value_count(const X509_ATTRIBUTE* attr) {
    return attr != nullptr ? VARNEL_sk_count(attr->set) : 0;
}

// The result points into the attribute and must not be freed. An index outside the set gives null
// without raising an error.
ASN1_TYPE* X509_ATTRIBUTE_value_at(const X509_ATTRIBUTE* attr, int idx) {
    if (attr == nullptr || idx < 0 || idx >= VARNEL_sk_count(attr->set))
        return nullptr;
    return static_cast<ASN1_TYPE*>(VARNEL_sk_value(attr->set, idx));
}

void* X509_ATTRIBUTE_get0_data(X509_ATTRIBUTE* attr, int idx, int type, void*) {
    ASN1_TYPE* v = X509_ATTRIBUTE_value_at(attr, idx);
    if (v == nullptr)
        return nullptr;
    // Booleans and NULL have no pointer to return, so asking for them is a type error even if the
    // stored value has that type. The pointer returned for other types still belongs to the
    // attribute.
    if (type == V_ASN1_BOOLEAN || type == V_ASN1_NULL || v->type != type) {
        VARL_RAISE(ERR_LIB_X509, X509_R_WRONG_TYPE);
        return nullptr;
    }
    return v->value.ptr;
}

// A missing list gives -1, which tells it from an empty one with 0.
int X509at_count(const VARNEL_PTR_STACK* list) { return list != nullptr ? VARNEL_sk_count(list) : -1; }

// To visit all matches, start with -1 and pass each result back as lastpos. With matches at 1 and
// 4, the calls return 1, then 4, then -1.
int X509at_find_by_OBJ(const VARNEL_PTR_STACK* list, const ASN1_OBJECT* obj, int lastpos) {
    if (list == nullptr)
        return -1;
    for (int i = start_after(lastpos); i < VARNEL_sk_count(list); i++)
        if (OBJ_compare(static_cast<const X509_ATTRIBUTE*>(VARNEL_sk_value(list, i))->object, obj) == 0)
            return i;
    return -1;
}

int X509at_find_by_NID(const VARNEL_PTR_STACK* list, int nid, int lastpos) {
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    // An unknown NID gives -2, distinct from the -1 for an attribute that is not in the list.
    if (obj == nullptr)
        return -2;
    const int i = X509at_find_by_OBJ(list, obj, lastpos);
    ASN1_OBJECT_destroy(obj);
    return i;
}

// With matches at 1 and 4, a lastpos of -1 returns data from 1, while -2 returns null, because the
// second search starts after 1 and finds 4. Data comes from the first value of the attribute and
// must be of the requested type.
void* X509at_data_by_OBJ(const VARNEL_PTR_STACK* list, const ASN1_OBJECT* obj, int lastpos, int type) {
    const int i = X509at_find_by_OBJ(list, obj, lastpos);
    if (i == -1)
        return nullptr;
    // -2 and below ask for the only attribute with the object, -3 and below
    // also for its only value.
    if (lastpos <= -2 && X509at_find_by_OBJ(list, obj, i) != -1)
        return nullptr;
    auto* attr = static_cast<X509_ATTRIBUTE*>(VARNEL_sk_value(list, i));
    if (lastpos <= -3 && X509_ATTRIBUTE_value_count(attr) != 1)
        return nullptr;
    return X509_ATTRIBUTE_get0_data(attr, 0, type, nullptr);
}

X509_ATTRIBUTE* X509at_entry_at(const VARNEL_PTR_STACK* list, int loc) {
    if (list == nullptr || loc < 0 || loc >= VARNEL_sk_count(list))
        return nullptr;
    return static_cast<X509_ATTRIBUTE*>(VARNEL_sk_value(list, loc));
}

// The attribute leaves the list and becomes the caller's to release; the entries behind it move
// down by one.
X509_ATTRIBUTE* X509at_remove_at(VARNEL_PTR_STACK* list, int loc) {
    if (list == nullptr || loc < 0 || loc >= VARNEL_sk_count(list))
        return nullptr;
    return static_cast<X509_ATTRIBUTE*>(VARNEL_sk_delete(list, loc));
}

// Adds a copy, so attr remains the caller's. A null *list is replaced by a new list, but this is
// written back just on success: after a failure *list is as it was, and a list created here has
// been freed.
VARNEL_PTR_STACK* X509at_add1_attr(VARNEL_PTR_STACK** list, const X509_ATTRIBUTE* attr) {
    if (list == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    X509_ATTRIBUTE* copy = X509_ATTRIBUTE_clone(attr);
    if (copy == nullptr)
        return nullptr;
    const bool fresh = *list == nullptr;
    VARNEL_PTR_STACK* sk = fresh ? VARNEL_sk_create_empty() : *list;
    if (sk == nullptr || !VARNEL_sk_append(sk, copy)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_ATTRIBUTE_release(copy);
        if (fresh)
            VARNEL_sk_release(sk);
        return nullptr;
    }
    *list = sk;
    return sk;
}

VARNEL_PTR_STACK* X509at_add1_attr_from_OBJ(VARNEL_PTR_STACK** list, const ASN1_OBJECT* obj, int type,
                                            const unsigned char* bytes, int len) {
    return add_made(list, X509_ATTRIBUTE_create_by_OBJ(nullptr, obj, type, bytes, len));
}

VARNEL_PTR_STACK* X509at_add1_attr_from_NID(VARNEL_PTR_STACK** list, int nid, int type, const unsigned char* bytes,
                                            int len) {
    return add_made(list, X509_ATTRIBUTE_create_by_NID(nullptr, nid, type, bytes, len));
}

VARNEL_PTR_STACK* X509at_add1_attr_from_txt(VARNEL_PTR_STACK** list, const char* name, int type,
                                            const unsigned char* bytes, int len) {
    return add_made(list, X509_ATTRIBUTE_create_by_txt(nullptr, name, type, bytes, len));
}

}  // extern "C"
