// Objects added at run time: one hash table per opener, keyed four ways.
#include <cstring>

#include "internal/cells.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/slots.h"

namespace {

using tamzel::obj::AddedKind;

// Registers ASN.1 objects at run time and finds them again by OID, short name, long name or NID.
// OBJ_create turns text into an object, refuses names and OIDs already known, reserves a NID and
// calls OBJ_add_object, which stores a duplicate under up to four entries of one table. added_find
// searches that table with a probe entry on the stack. As several entries share one object,
// OBJ_added_purge counts them before it frees anything.
constexpr int kAllDynamic =
    ASN1_OBJECT_FLAG_DYNAMIC | ASN1_OBJECT_FLAG_DYNAMIC_STRINGS | ASN1_OBJECT_FLAG_DYNAMIC_DATA;
constexpr int kFirstAddedNid = 1248;

struct Added {
    int kind;
    // Shared by the entries of the same object, so removing one entry must not free it.
    ASN1_OBJECT* obj;
};

TAMZEL_CELL(LHASH_TABLE*, added, nullptr);
TAMZEL_CELL(int, next_nid, kFirstAddedNid);

// Kind in the top two bits, 30 bits of the key below.
uint32_t added_hash(const Added* a) {
    const ASN1_OBJECT* o = a->obj;
    uint32_t h = 0;
    switch (a->kind) {
    case tamzel::obj::kByOid:
        h = static_cast<uint32_t>(o->length) << 20;
        // The shifts run 0, 3, up to 21 and start again at the ninth byte; the length was placed
        // from bit 20 up.
        for (int i = 0; i < o->length; i++)
            h ^= static_cast<uint32_t>(o->data[i]) << ((i * 3) % 24);
        break;
    case tamzel::obj::kByShortName:
        h = lhash_string_hash(o->sn);
        break;
    case tamzel::obj::kByLongName:
        h = lhash_string_hash(o->ln);
        break;
    case tamzel::obj::kByNid:
        h = static_cast<uint32_t>(o->nid);
        break;
    }
    // Gives the same NID or string a different hash under each kind; kinds must stay within 0 to 3
    // to fit two bits.
    return (h & 0x3fffffffu) | (static_cast<uint32_t>(a->kind) << 30);
}

int name_compare(const char* a, const char* b) {
    // A missing name sorts before a present one, and two missing names are equal.
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    return std::strcmp(a, b);
}

int added_compare(const Added* ca, const Added* cb) {
    // Must look at the same key field as added_hash does for a kind: entries that compare equal
    // have to hash equal.
    if (ca->kind != cb->kind)
        return ca->kind - cb->kind;
    const ASN1_OBJECT* a = ca->obj;
    const ASN1_OBJECT* b = cb->obj;
    switch (ca->kind) {
    case tamzel::obj::kByOid:
        if (a->length != b->length)
            return a->length - b->length;
        // With length 0 the data pointer may be null, so memcmp is not called.
        return a->length ? std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) : 0;
    case tamzel::obj::kByShortName:
        return name_compare(a->sn, b->sn);
    case tamzel::obj::kByLongName:
        return name_compare(a->ln, b->ln);
    default:
        return a->nid - b->nid;
    }
}

using Table = tamzel::LHash<Added>;

bool ensure_table() {
    if (*added == nullptr)
        *added = Table::create<added_hash, added_compare>();
    return *added != nullptr;
}

// A built-in row added as it is (it is never copied) must not be written or freed.
bool is_builtin(const ASN1_OBJECT* o) {
    const tamzel::obj::BuiltIn& b = tamzel::obj::builtin();
    return o >= b.rows && o < b.rows + b.row_count;
}

// Purge walks: reset the objects, count their entries, free at zero.
void purge_reset(Added* a) {
    if (is_builtin(a->obj))
        return;
    // From here on nid serves as a reference count. Resetting, counting and freeing need separate
    // full walks, since the entries of one object are scattered over the table.
    a->obj->nid = 0;
    // OBJ_add_object cleared these flags; they must be back before ASN1_OBJECT_destroy can free
    // the object and its parts.
    a->obj->flags |= kAllDynamic;
}
void purge_count(Added* a) {
    if (!is_builtin(a->obj))
        a->obj->nid++;
}
void purge_free(Added* a) {
    // An object with four entries was counted to 4 and goes with the fourth one, so no remaining
    // entry points to freed memory.
    if (!is_builtin(a->obj) && --a->obj->nid == 0)
        ASN1_OBJECT_destroy(a->obj);
    VARL_free(a);
}

}  // namespace

bool tamzel::obj::added_exists() { return *added != nullptr; }

ASN1_OBJECT* tamzel::obj::added_find(AddedKind kind, const ASN1_OBJECT* key) {
    if (*added == nullptr)
        return nullptr;
    // Hash and compare only read the key, which makes the const_cast harmless; key needs just the
    // field that kind selects.
    Added probe{kind, const_cast<ASN1_OBJECT*>(key)};
    Added* hit = Table::fetch(*added, &probe);
    return hit ? hit->obj : nullptr;
}

extern "C" {

int OBJ_reserve_nids(int num) {
    // Returns the first of num consecutive NIDs: a first call with 3 returns 1248, and the next
    // call starts at 1251.
    int ret = *next_nid;
    *next_nid += num;
    return ret;
}

ASN1_OBJECT* OBJ_dup(const ASN1_OBJECT* o) {
    if (o == nullptr)
        return nullptr;
    // An object without the dynamic flag is returned as the same pointer, so callers must compare
    // pointers before they destroy a "copy".
    if (!(o->flags & ASN1_OBJECT_FLAG_DYNAMIC))
        return const_cast<ASN1_OBJECT*>(o);
    ASN1_OBJECT* r = ASN1_OBJECT_new();
    if (r == nullptr) {
        VARL_RAISE(ERR_LIB_OBJ, ERR_R_ASN1_LIB);
        return nullptr;
    }
    // Set before the parts are copied, so that the destroy at fail also frees those already made.
    r->flags = o->flags | kAllDynamic;
    if (o->length > 0 && (r->data = static_cast<unsigned char*>(VARL_memdup(o->data, static_cast<size_t>(o->length)))) == nullptr)
        goto fail;
    r->length = o->length;
    r->nid = o->nid;
    if (o->ln != nullptr && (r->ln = VARL_strdup(o->ln)) == nullptr)
        goto fail;
    if (o->sn != nullptr && (r->sn = VARL_strdup(o->sn)) == nullptr)
        goto fail;
    return r;
fail:
    ASN1_OBJECT_destroy(r);
    VARL_RAISE(ERR_LIB_OBJ, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

int OBJ_add_object(const ASN1_OBJECT* obj) {
    if (obj == nullptr || !ensure_table())
        return NID_undef;
    ASN1_OBJECT* o = OBJ_dup(obj);
    if (o == nullptr)
        return NID_undef;
    // The entries are allocated before the table is touched, so running out of memory here leaves
    // the table as it was.
    Added* entries[4] = {nullptr, nullptr, nullptr, nullptr};
    bool ok = (entries[tamzel::obj::kByNid] = static_cast<Added*>(VARL_malloc(sizeof(Added)))) != nullptr;
    if (ok && o->length != 0 && obj->data != nullptr)
        ok = (entries[tamzel::obj::kByOid] = static_cast<Added*>(VARL_malloc(sizeof(Added)))) != nullptr;
    if (ok && o->sn != nullptr)
        ok = (entries[tamzel::obj::kByShortName] = static_cast<Added*>(VARL_malloc(sizeof(Added)))) != nullptr;
    if (ok && o->ln != nullptr)
        ok = (entries[tamzel::obj::kByLongName] = static_cast<Added*>(VARL_malloc(sizeof(Added)))) != nullptr;
    if (!ok) {
        VARL_RAISE(ERR_LIB_OBJ, ERR_R_MALLOC_FAILURE);
        for (Added* e : entries)
            VARL_free(e);
        // o equals obj when OBJ_dup returned a static object, which is not ours to destroy.
        if (o != obj)
            ASN1_OBJECT_destroy(o);
        return NID_undef;
    }
    for (int kind = 0; kind < 4; kind++) {
        // Keys that the object lacks have no entry; the NID entry is always there.
        if (entries[kind] == nullptr)
            continue;
        entries[kind]->kind = kind;
        entries[kind]->obj = o;
        // A replaced entry goes; the object it pointed to stays with its other entries.
        VARL_free(Table::store(*added, entries[kind]));
    }
    // Users of the object never free it: the table owns it. A static row has no flags to clear.
    if (o->flags != 0)
        o->flags &= ~kAllDynamic;
    return o->nid;
}

int OBJ_create(const char* oid, const char* sn, const char* ln) {
    // The names are checked before the OID is parsed, and the NID is reserved last, so a rejected
    // object uses up no number.
    if ((sn != nullptr && OBJ_short_name_to_nid(sn) != NID_undef) ||
        (ln != nullptr && OBJ_long_name_to_nid(ln) != NID_undef)) {
        VARL_RAISE(ERR_LIB_OBJ, OBJ_R_OID_EXISTS);
        return NID_undef;
    }
    ASN1_OBJECT* tmp = OBJ_txt2obj(oid, 1);
    if (tmp == nullptr)
        return NID_undef;
    if (OBJ_object_to_nid(tmp) != NID_undef) {
        VARL_RAISE(ERR_LIB_OBJ, OBJ_R_OID_EXISTS);
        ASN1_OBJECT_destroy(tmp);
        return NID_undef;
    }
    tmp->nid = OBJ_reserve_nids(1);
    // The caller's strings are only lent to tmp for the add, and are nulled again so that
    // destroying tmp cannot free them.
    tmp->sn = sn;
    tmp->ln = ln;
    int ok = OBJ_add_object(tmp);
    tmp->sn = tmp->ln = nullptr;
    ASN1_OBJECT_destroy(tmp);
    return ok;
}

void OBJ_added_purge(void) {
    // Purging without a table does nothing. Afterwards a new add builds a fresh table, but
    // next_nid is not reset, so numbers already handed out do not return.
    if (*added == nullptr)
        return;
    lhash_set_contract_load(*added, 0);
    Table::walk<purge_reset>(*added);
    Table::walk<purge_count>(*added);
    Table::walk<purge_free>(*added);
    lhash_destroy(*added);
    *added = nullptr;
}

}  // extern "C"

TAMZEL_SLOT(OBJ_reserve_nids, OBJ_reserve_nids);
TAMZEL_SLOT(OBJ_add_object, OBJ_add_object);
TAMZEL_SLOT(OBJ_create, OBJ_create);
TAMZEL_SLOT(OBJ_dup, OBJ_dup);
