// Editing and reading the entries of a distinguished name.
#include <cstring>

#include "internal/stack.h"
#include "internal/x509_impl.h"
#include "varnel/objects.h"

namespace {

using Entries = tamzel::Stack<X509_NAME_ENTRY>;

// Reads the first matching entry only; later duplicates have to be walked with
// X509_NAME_find_by_OBJ. Returns -1 when no entry matches, otherwise a byte count without the
// terminator. Bytes are copied as stored, with no character set conversion.
int text_of(const X509_NAME* name, const ASN1_OBJECT* obj, char* buf, int len) {
    int i = X509_NAME_find_by_OBJ(name, obj, -1);
    if (i < 0)
        return -1;
    const ASN1_STRING* data = X509_NAME_ENTRY_value(X509_NAME_entry_at(name, i));
    if (buf == nullptr)
        return data->length;
    if (len <= 0)
        return 0;
    // One byte is kept for the terminator and a longer value is cut without an error: with a
    // length of 10 and len 5, n is 4 and buf[4] ends the text. A null buf gives the full length,
    // so a caller can ask for that first.
    int n = data->length < len - 1 ? data->length : len - 1;
    if (n > 0)
        memcpy(buf, data->data, static_cast<size_t>(n));
    buf[n] = '\0';
    return n;
}

// Adds a made entry and frees it: the name holds a copy.
int add_made(X509_NAME* name, X509_NAME_ENTRY* ne, int loc, int set) {
    // Lets the append functions pass a maker's result straight in, null on failure included.
    if (ne == nullptr)
        return 0;
    int ret = X509_NAME_add_entry(name, ne, loc, set);
    // Runs whether or not the add succeeded, because ne is owned here in both cases.
    X509_NAME_ENTRY_release(ne);
    return ret;
}

}  // namespace

extern "C" {

int X509_NAME_count_entries(const X509_NAME* name) { return name != nullptr ? Entries::count(name->entries) : 0; }

// Starting at -1 and passing each result back as lastpos visits every match in order; -1 ends the
// walk.
int X509_NAME_find_by_OBJ(const X509_NAME* name, const ASN1_OBJECT* obj, int lastpos) {
    if (name == nullptr)
        return -1;
    if (lastpos < 0)
        lastpos = -1;
    const int n = Entries::count(name->entries);
    for (int i = lastpos + 1; i < n; i++)
        if (OBJ_compare(Entries::value(name->entries, i)->object, obj) == 0)
            return i;
    return -1;
}

int X509_NAME_find_by_NID(const X509_NAME* name, int nid, int lastpos) {
    const ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    // Keeps an unknown nid (-2) apart from a name that has no such entry (-1), so callers should
    // test for a negative result rather than for -1.
    if (obj == nullptr)
        return -2;
    return X509_NAME_find_by_OBJ(name, obj, lastpos);
}

// The entry still belongs to the name and must not be released by the caller.
X509_NAME_ENTRY* X509_NAME_entry_at(const X509_NAME* name, int loc) {
    if (name == nullptr || loc < 0 || loc >= Entries::count(name->entries))
        return nullptr;
    return Entries::value(name->entries, loc);
}

// Ownership of the entry passes to the caller, and later entries move down one index. Entries of
// one RDN share a set number and the numbers run without gaps, so removal may have to renumber:
// sets 0,1,2 without the middle entry become 0,1, while 0,1,1 without its second entry stays 0,1.
X509_NAME_ENTRY* X509_NAME_remove_entry_at(X509_NAME* name, int loc) {
    if (name == nullptr || loc < 0 || loc >= Entries::count(name->entries))
        return nullptr;
    X509_NAME_ENTRY* ret = Entries::remove(name->entries, loc);
    name->modified = 1;
    const int n = Entries::count(name->entries);
    // The last entry was removed, so nothing follows that could need a new number, and index loc
    // no longer exists.
    if (loc == n)
        return ret;
    // At the front there is no left neighbour, so one is assumed just below the removed set.
    // Removing set 0 gives prev -1; a next of 1 then shows a gap, a next of 0 does not.
    int prev = loc > 0 ? Entries::value(name->entries, loc - 1)->set : ret->set - 1;
    int next = Entries::value(name->entries, loc)->set;
    // The removed entry was alone in its RDN: close the gap.
    if (prev + 1 < next)
        for (int i = loc; i < n; i++)
            Entries::value(name->entries, i)->set--;
    return ret;
}

// Inserts a copy of ne, which stays the caller's. A set of 0 starts a new RDN, -1 joins the RDN of
// the entry before loc, and another value joins that of the entry now at loc. For sets 0,1,2 and
// loc 1 the results are 0,1,2,3 for set 0, 0,0,1,2 for set -1 and 0,1,1,2 for set 1.
int X509_NAME_add_entry(X509_NAME* name, const X509_NAME_ENTRY* ne, int loc, int set) {
    if (name == nullptr || ne == nullptr)
        return 0;
    const int n = Entries::count(name->entries);
    if (loc < 0 || loc > n)
        loc = n;
    // Must be taken before set is overwritten below with the number to store.
    bool inc = set == 0;
    name->modified = 1;
    if (set == -1) {
        // There is no earlier entry to join, so the copy becomes a new first RDN and the others
        // shift up.
        if (loc == 0) {
            set = 0;
            inc = true;
        } else {
            set = Entries::value(name->entries, loc - 1)->set;
        }
    } else if (loc < n) {
        set = Entries::value(name->entries, loc)->set;
    } else {
        // At the end the copy opens a new RDN even when set is not 0, as there is no entry at loc
        // to join.
        set = n == 0 ? 0 : Entries::value(name->entries, loc - 1)->set + 1;
    }
    X509_NAME_ENTRY* copy = X509_NAME_ENTRY_clone(ne);
    if (copy == nullptr)
        return 0;
    copy->set = set;
    if (!Entries::insert(name->entries, copy, loc)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_NAME_ENTRY_release(copy);
        return 0;
    }
    // n is the count from before the insertion, so index n is now the last entry and the loop has
    // to include it.
    if (inc)
        for (int i = loc + 1; i <= n; i++)
            Entries::value(name->entries, i)->set++;
    return 1;
}

int X509_NAME_append_by_OBJ(X509_NAME* name, const ASN1_OBJECT* obj, int type, const unsigned char* bytes, int len,
                            int loc, int set) {
    return add_made(name, X509_NAME_ENTRY_make_by_OBJ(nullptr, obj, type, bytes, len), loc, set);
}

int X509_NAME_append_by_NID(X509_NAME* name, int nid, int type, const unsigned char* bytes, int len, int loc,
                            int set) {
    return add_made(name, X509_NAME_ENTRY_create_by_NID(nullptr, nid, type, bytes, len), loc, set);
}

int X509_NAME_append_by_txt(X509_NAME* name, const char* field, int type, const unsigned char* bytes, int len,
                            int loc, int set) {
    return add_made(name, X509_NAME_ENTRY_create_by_txt(nullptr, field, type, bytes, len), loc, set);
}

int X509_NAME_text_by_OBJ(const X509_NAME* name, const ASN1_OBJECT* obj, char* buf, int len) {
    return obj != nullptr ? text_of(name, obj, buf, len) : -1;
}

int X509_NAME_text_by_NID(const X509_NAME* name, int nid, char* buf, int len) {
    const ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    return obj != nullptr ? text_of(name, obj, buf, len) : -1;
}

// The duplicate is made before the old object is destroyed, so a failure leaves the entry
// unchanged and passing the entry's own object works.
int X509_NAME_ENTRY_set_object(X509_NAME_ENTRY* ne, const ASN1_OBJECT* obj) {
    if (ne == nullptr || obj == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    ASN1_OBJECT* copy = OBJ_dup(obj);
    if (copy == nullptr)
        return 0;
    ASN1_OBJECT_destroy(ne->object);
    ne->object = copy;
    return 1;
}

int X509_NAME_ENTRY_replace_data(X509_NAME_ENTRY* ne, int type, const unsigned char* bytes, int len) {
    if (ne == nullptr || (bytes == nullptr && len != 0))
        return 0;
    // For these types the string is built under the rules for the entry's object, so the object
    // has to be set before the data.
    if (type > 0 && (type & ASN1_CHARS_FORM))
        return ASN1_STRING_assign_by_nid(&ne->value, bytes, len, type, OBJ_object_to_nid(ne->object)) != nullptr;
    // A negative len means bytes is a C string; the check above has already ruled out null here.
    if (len < 0)
        len = static_cast<int>(strlen(reinterpret_cast<const char*>(bytes)));
    if (ne->value == nullptr && (ne->value = ASN1_STRING_type_new(V_ASN1_UTF8STRING)) == nullptr)
        return 0;
    if (!ASN1_STRING_set(ne->value, bytes, len))
        return 0;
    // -2 picks the string type from the bytes, -1 keeps the type the value already has, and other
    // values are stored as given.
    if (type == -2)
        ne->value->type = ASN1_printable_kind(bytes, len);
    else if (type != -1)
        ne->value->type = type;
    return 1;
}

ASN1_OBJECT* X509_NAME_ENTRY_object(const X509_NAME_ENTRY* ne) { return ne != nullptr ? ne->object : nullptr; }

ASN1_STRING* X509_NAME_ENTRY_value(const X509_NAME_ENTRY* ne) { return ne != nullptr ? ne->value : nullptr; }

int X509_NAME_ENTRY_rdn_index(const X509_NAME_ENTRY* ne) { return ne != nullptr ? ne->set : -1; }

// Fills the entry in *slot if there is one, otherwise creates one and also stores it in *slot when
// slot is given. In that case the result and *slot are the same entry, to be released once.
X509_NAME_ENTRY* X509_NAME_ENTRY_make_by_OBJ(X509_NAME_ENTRY** slot, const ASN1_OBJECT* obj, int type,
                                             const unsigned char* bytes, int len) {
    if (obj == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    X509_NAME_ENTRY* ne = slot != nullptr ? *slot : nullptr;
    const bool made = ne == nullptr;
    if (made && (ne = X509_NAME_ENTRY_create()) == nullptr)
        return nullptr;
    if (!X509_NAME_ENTRY_set_object(ne, obj) || !X509_NAME_ENTRY_replace_data(ne, type, bytes, len)) {
        // Only an entry created here is freed on failure; one supplied through slot stays with the
        // caller.
        if (made)
            X509_NAME_ENTRY_release(ne);
        return nullptr;
    }
    if (slot != nullptr && *slot == nullptr)
        *slot = ne;
    return ne;
}

X509_NAME_ENTRY* X509_NAME_ENTRY_create_by_NID(X509_NAME_ENTRY** slot, int nid, int type, const unsigned char* bytes,
                                               int len) {
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    if (obj == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_NID);
        return nullptr;
    }
    X509_NAME_ENTRY* ne = X509_NAME_ENTRY_make_by_OBJ(slot, obj, type, bytes, len);
    // The entry holds its own duplicate, so obj can be given up whether or not the call succeeded.
    ASN1_OBJECT_destroy(obj);
    return ne;
}

X509_NAME_ENTRY* X509_NAME_ENTRY_create_by_txt(X509_NAME_ENTRY** slot, const char* field, int type,
                                               const unsigned char* bytes, int len) {
    ASN1_OBJECT* obj = field != nullptr ? OBJ_txt2obj(field, 0) : nullptr;
    if (obj == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME, "name=%s", field != nullptr ? field : "");
        return nullptr;
    }
    X509_NAME_ENTRY* ne = X509_NAME_ENTRY_make_by_OBJ(slot, obj, type, bytes, len);
    ASN1_OBJECT_destroy(obj);
    return ne;
}

// The forms the string printers use.
int X509_NAME_entry_count_of(const X509_NAME* name) { return X509_NAME_count_entries(name); }
int X509_NAME_ENTRY_set_of(const X509_NAME_ENTRY* ne) { return X509_NAME_ENTRY_rdn_index(ne); }
ASN1_OBJECT* X509_NAME_ENTRY_object_of(const X509_NAME_ENTRY* ne) { return X509_NAME_ENTRY_object(ne); }
ASN1_STRING* X509_NAME_ENTRY_data_of(const X509_NAME_ENTRY* ne) { return X509_NAME_ENTRY_value(ne); }

}  // extern "C"
