// Operations on extension records and on extension lists, as certificates,
// CRLs and CRL entries carry them.
#include "internal/asn1_codec.h"
#include "internal/x509_impl.h"
#include "varnel/objects.h"

namespace {

// The search start after lastpos; below -1 starts at the beginning.
int start_after(int lastpos) { return lastpos < -1 ? 0 : lastpos + 1; }

// The list stores untyped pointers, so this cast relies on each element being an X509_EXTENSION.
// The index is not checked here, and the loops below keep it under the list's count.
const X509_EXTENSION* at(const VARNEL_PTR_STACK* list, int i) {
    return static_cast<const X509_EXTENSION*>(VARNEL_sk_value(list, i));
}

}  // namespace

extern "C" {

X509_EXTENSION* X509_EXTENSION_clone(const X509_EXTENSION* ex) {
    return static_cast<X509_EXTENSION*>(ASN1_item_dup(X509_EXTENSION_item(), ex));
}

// The whole list is one ASN.1 value to the codec, hence the casts between the stack and
// ASN1_VALUE. X509_EXTENSIONS_to_der must use the same item, or a list would not survive a round
// trip.
VARNEL_PTR_STACK* X509_EXTENSIONS_from_der(VARNEL_PTR_STACK** a, const unsigned char** in, long len) {
    return reinterpret_cast<VARNEL_PTR_STACK*>(
        ASN1_item_decode(reinterpret_cast<ASN1_VALUE**>(a), in, len, X509_EXTENSIONS_item()));
}

int X509_EXTENSIONS_to_der(const VARNEL_PTR_STACK* a, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(a), out, X509_EXTENSIONS_item());
}

// The object and the value handed out still belong to ex, so a caller must not free them. A later
// X509_EXTENSION_replace_object can leave an earlier object pointer dangling.
ASN1_OBJECT* X509_EXTENSION_object(X509_EXTENSION* ex) { return ex != nullptr ? ex->object : nullptr; }

ASN1_OCTET_STRING* X509_EXTENSION_value(X509_EXTENSION* ex) { return ex != nullptr ? &ex->value : nullptr; }

// A positive value means critical. Both -1 and 0 read as not critical.
int X509_EXTENSION_is_critical(const X509_EXTENSION* ex) { return ex != nullptr && ex->critical > 0 ? 1 : 0; }

int X509_EXTENSION_mark_critical(X509_EXTENSION* ex, int crit) {
    if (ex == nullptr)
        return 0;
    // -1 leaves the DEFAULT FALSE field out of the encoding.
    ex->critical = crit ? 0xff : -1;
    return 1;
}

int X509_EXTENSION_replace_object(X509_EXTENSION* ex, const ASN1_OBJECT* obj) {
    if (ex == nullptr || obj == nullptr)
        return 0;
    // The copy is made before the old object goes, so a failed copy leaves ex unchanged, and obj
    // may even be ex->object itself.
    ASN1_OBJECT* copy = OBJ_dup(obj);
    if (copy == nullptr)
        return 0;
    ASN1_OBJECT_destroy(ex->object);
    ex->object = copy;
    return 1;
}

int X509_EXTENSION_replace_data(X509_EXTENSION* ex, const ASN1_OCTET_STRING* data) {
    if (ex == nullptr || data == nullptr)
        return 0;
    return ASN1_STRING_set(&ex->value, data->data, data->length);
}

// Fills the extension in *slot, or a new one if slot or *slot is null. The result is also stored
// in *slot when that was null, so the two pointers then name one object, to be released once.
X509_EXTENSION* X509_EXTENSION_create_by_OBJ(X509_EXTENSION** slot, const ASN1_OBJECT* obj, int crit,
                                             const ASN1_OCTET_STRING* data) {
    X509_EXTENSION* ex = slot != nullptr ? *slot : nullptr;
    const bool fresh = ex == nullptr;
    if (fresh && (ex = X509_EXTENSION_create()) == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!X509_EXTENSION_replace_object(ex, obj) || !X509_EXTENSION_mark_critical(ex, crit) ||
        !X509_EXTENSION_replace_data(ex, data)) {
        // An extension that came in through slot stays with the caller on failure, though earlier
        // steps may already have changed it.
        if (fresh)
            X509_EXTENSION_release(ex);
        return nullptr;
    }
    if (slot != nullptr && *slot == nullptr)
        *slot = ex;
    return ex;
}

X509_EXTENSION* X509_EXTENSION_create_by_NID(X509_EXTENSION** slot, int nid, int crit,
                                             const ASN1_OCTET_STRING* data) {
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    if (obj == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_NID);
        return nullptr;
    }
    X509_EXTENSION* ex = X509_EXTENSION_create_by_OBJ(slot, obj, crit, data);
    // The extension holds its own copy from OBJ_dup, so obj can go whether or not the call
    // succeeded.
    ASN1_OBJECT_destroy(obj);
    return ex;
}

int X509v3_ext_count(const VARNEL_PTR_STACK* list) { return list != nullptr ? VARNEL_sk_count(list) : 0; }

// Passing the last result back as lastpos finds the next match. With matches at 1 and 4, lastpos
// -1 gives 1, then 1 gives 4, and 4 gives -1.
int X509v3_find_ext_by_OBJ(const VARNEL_PTR_STACK* list, const ASN1_OBJECT* obj, int lastpos) {
    if (list == nullptr || obj == nullptr)
        return -1;
    for (int i = start_after(lastpos); i < VARNEL_sk_count(list); i++)
        if (OBJ_compare(at(list, i)->object, obj) == 0)
            return i;
    return -1;
}

// An unknown nid gives -2, which keeps it apart from -1 for an extension that is not in the list.
int X509v3_find_ext_by_NID(const VARNEL_PTR_STACK* list, int nid, int lastpos) {
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    if (obj == nullptr)
        return -2;
    const int i = X509v3_find_ext_by_OBJ(list, obj, lastpos);
    ASN1_OBJECT_destroy(obj);
    return i;
}

int X509v3_find_ext_by_crit(const VARNEL_PTR_STACK* list, int crit, int lastpos) {
    if (list == nullptr)
        return -1;
    const bool want = crit != 0;
    for (int i = start_after(lastpos); i < VARNEL_sk_count(list); i++)
        if ((at(list, i)->critical > 0) == want)
            return i;
    return -1;
}

X509_EXTENSION* X509v3_ext_at(const VARNEL_PTR_STACK* list, int loc) {
    if (list == nullptr || loc < 0 || loc >= VARNEL_sk_count(list))
        return nullptr;
    return static_cast<X509_EXTENSION*>(VARNEL_sk_value(list, loc));
}

// The removed record is not released here. It passes to the caller, while later records move down
// by one.
X509_EXTENSION* X509v3_remove_ext_at(VARNEL_PTR_STACK* list, int loc) {
    if (list == nullptr || loc < 0 || loc >= VARNEL_sk_count(list))
        return nullptr;
    return static_cast<X509_EXTENSION*>(VARNEL_sk_delete(list, loc));
}

// Inserts a copy, so ex stays with the caller. *slot is written only on success, which leaves it
// null if a new list could not be filled.
VARNEL_PTR_STACK* X509v3_add_ext(VARNEL_PTR_STACK** slot, const X509_EXTENSION* ex, int loc) {
    if (slot == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    VARNEL_PTR_STACK* list = *slot;
    const bool fresh = list == nullptr;
    if (fresh && (list = VARNEL_sk_create_empty()) == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    const int n = VARNEL_sk_count(list);
    // A position out of range means append. With three records, -1 and 7 both become 3, while 1
    // puts the copy before the second record.
    if (loc < 0 || loc > n)
        loc = n;
    X509_EXTENSION* copy = X509_EXTENSION_clone(ex);
    if (copy == nullptr || !VARNEL_sk_insert(list, copy, loc)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_EXTENSION_release(copy);
        if (fresh)
            VARNEL_sk_release(list);
        return nullptr;
    }
    *slot = list;
    return list;
}

}  // extern "C"
