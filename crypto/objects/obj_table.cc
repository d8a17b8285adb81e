// The built-in object table: lookups by NID, short name, long name and OID.
#include <cstring>

#include "internal/init.h"
#include "internal/bsearch.h"
#include "internal/err.h"
#include "internal/objects.h"
#include "internal/slots.h"
#include "varnel/crypto.h"

namespace {

#include "obj_data.inc"

constexpr tamzel::obj::BuiltIn kBuiltIn = {obj_rows,     obj_row_count, obj_sn_index,  obj_sn_index_count,
                                           obj_ln_index, obj_ln_index_count, obj_oid_index, obj_oid_index_count};

int cmp_oid(const void* key, const void* elem) {
    return OBJ_compare(static_cast<const ASN1_OBJECT*>(key), &obj_rows[*static_cast<const uint32_t*>(elem)]);
}

int search_index(const void* key, const uint32_t* index, int count, int (*cmp)(const void*, const void*)) {
    auto* hit = static_cast<const uint32_t*>(varl_binary_search(key, index, count, sizeof *index, cmp, 0));
    return hit ? obj_rows[*hit].nid : NID_undef;
}

// A name index searched with its comparison inline: the name of the row
// each entry points at (its short or long name).
// Only the entries whose names begin with the key's first byte are searched
// (`first` gives where they lie), so a name no row begins like, an OID's
// dotted text say, costs no comparison.
template <const char* ASN1_OBJECT::*Name>
int search_names(const char* s, const uint32_t* index, const uint16_t* first) {
    // Names are short: a byte loop beats a call to strcmp here.
    auto cmp = [](const void* key, const void* elem) {
        const auto* a = static_cast<const unsigned char*>(key);
        const auto* b = reinterpret_cast<const unsigned char*>(obj_rows[*static_cast<const uint32_t*>(elem)].*Name);
        while (*a && *a == *b) a++, b++;
        return static_cast<int>(*a) - static_cast<int>(*b);
    };
    const unsigned char lead = static_cast<unsigned char>(s[0]);
    const int lo = first[lead];
    auto* hit = static_cast<const uint32_t*>(
        tamzel::binary_search(s, index + lo, first[lead + 1] - lo, sizeof *index, cmp, 0));
    return hit ? obj_rows[*hit].nid : NID_undef;
}

// The row of a built-in NID, or NULL with "unknown nid" for an unassigned one.
const ASN1_OBJECT* builtin_row(int nid) {
    if (nid != NID_undef && obj_rows[nid].nid == NID_undef) {
        VARL_RAISE(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID);
        return nullptr;
    }
    return &obj_rows[nid];
}

// Objects the configuration file defines exist before a lookup answers. A
// lookup made while the configuration loads (oid_section creating objects)
// finds the step in progress on its task and does not load again.
void load_configuration() { varl_init_load_config(); }

// Added objects first, then the index of that name; the configuration
// already loaded and s given.
int find_name(tamzel::obj::AddedKind kind, const char* s) {
    ASN1_OBJECT key{};
    bool by_short = kind == tamzel::obj::kByShortName;
    (by_short ? key.sn : key.ln) = s;
    if (const ASN1_OBJECT* o = tamzel::obj::added_find(kind, &key))
        return o->nid;
    return by_short ? search_names<&ASN1_OBJECT::sn>(s, obj_sn_index, obj_sn_first)
                    : search_names<&ASN1_OBJECT::ln>(s, obj_ln_index, obj_ln_first);
}

int name_to_nid(tamzel::obj::AddedKind kind, const char* s) {
    load_configuration();
    return s != nullptr ? find_name(kind, s) : NID_undef;
}

}  // namespace

const tamzel::obj::BuiltIn& tamzel::obj::builtin() { return kBuiltIn; }

int tamzel::obj::short_or_long_name_to_nid(const char* s) {
    load_configuration();
    if (s == nullptr)
        return NID_undef;
    const int nid = find_name(kByShortName, s);
    return nid != NID_undef ? nid : find_name(kByLongName, s);
}

extern "C" {

ASN1_OBJECT* OBJ_nid2obj(int nid) {
    using namespace tamzel::obj;
    if (nid >= 0 && nid < obj_row_count)
        // Built-in rows are never written: they have flags 0, so nothing frees or changes them.
        return const_cast<ASN1_OBJECT*>(builtin_row(nid));
    if (nid >= obj_row_count)
        load_configuration();
    if (nid < 0 || !added_exists()) {
        if (nid < 0)
            VARL_RAISE(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID);
        return nullptr;
    }
    ASN1_OBJECT key{};
    key.nid = nid;
    ASN1_OBJECT* found = added_find(kByNid, &key);
    if (found == nullptr)
        VARL_RAISE(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID);
    return found;
}

const char* OBJ_nid2sn(int nid) {
    const ASN1_OBJECT* o = OBJ_nid2obj(nid);
    return o ? o->sn : nullptr;
}

const char* OBJ_nid2ln(int nid) {
    const ASN1_OBJECT* o = OBJ_nid2obj(nid);
    return o ? o->ln : nullptr;
}

int OBJ_short_name_to_nid(const char* s) { return name_to_nid(tamzel::obj::kByShortName, s); }
int OBJ_long_name_to_nid(const char* s) { return name_to_nid(tamzel::obj::kByLongName, s); }

int OBJ_object_to_nid(const ASN1_OBJECT* a) {
    load_configuration();
    if (a == nullptr)
        return NID_undef;
    if (a->nid != NID_undef)
        return a->nid;
    if (a->length == 0)
        return NID_undef;
    if (const ASN1_OBJECT* o = tamzel::obj::added_find(tamzel::obj::kByOid, a))
        return o->nid;
    return search_index(a, obj_oid_index, obj_oid_index_count, cmp_oid);
}

int OBJ_compare(const ASN1_OBJECT* a, const ASN1_OBJECT* b) {
    int d = a->length - b->length;
    if (d != 0 || a->length == 0)
        return d;
    return std::memcmp(a->data, b->data, static_cast<size_t>(a->length));
}

int OBJ_content_length(const ASN1_OBJECT* obj) { return obj ? obj->length : 0; }
const unsigned char* OBJ_content_bytes(const ASN1_OBJECT* obj) { return obj ? obj->data : nullptr; }

const void* OBJ_binary_search_ex(const void* key, const void* base, int num, int size,
                                 int (*cmp)(const void*, const void*), int flags) {
    return varl_binary_search(key, base, num, size, cmp, flags);
}

const void* OBJ_binary_search(const void* key, const void* base, int num, int size,
                              int (*cmp)(const void*, const void*)) {
    return varl_binary_search(key, base, num, size, cmp, 0);
}

}  // extern "C"

TAMZEL_SLOT(OBJ_nid2obj, OBJ_nid2obj);
TAMZEL_SLOT(OBJ_nid2sn, OBJ_nid2sn);
TAMZEL_SLOT(OBJ_nid2ln, OBJ_nid2ln);
TAMZEL_SLOT(OBJ_object_to_nid, OBJ_object_to_nid);
TAMZEL_SLOT(OBJ_short_name_to_nid, OBJ_short_name_to_nid);
TAMZEL_SLOT(OBJ_long_name_to_nid, OBJ_long_name_to_nid);
TAMZEL_SLOT(OBJ_compare, OBJ_compare);
TAMZEL_SLOT(OBJ_content_length, OBJ_content_length);
TAMZEL_SLOT(OBJ_content_bytes, OBJ_content_bytes);
TAMZEL_SLOT(OBJ_binary_search_ex, OBJ_binary_search_ex);
TAMZEL_SLOT(OBJ_binary_search, OBJ_binary_search);
