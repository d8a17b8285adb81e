/* What the object database's files share, and the name look-up the key front end uses. */
#ifndef TAMZEL_INTERNAL_OBJECTS_H
#define TAMZEL_INTERNAL_OBJECTS_H

#include <cstdint>

#include "varnel/objects.h"

/* One row of the signature cross reference. */
struct nid_triple {
    int sign_id;
    int hash_id;
    int pkey_id;
};

namespace tamzel::obj {

/* The built-in table and its indices (generated from crypto/objects/objects.txt). */
struct BuiltIn {
    const ASN1_OBJECT* rows;
    int row_count;
    const uint32_t* by_short_name;
    int short_count;
    const uint32_t* by_long_name;
    int long_count;
    const uint32_t* by_oid;
    int oid_count;
};
const BuiltIn& builtin();

/* The cross-reference table by signature NID and its index by (digest, key). */
struct SigTable {
    const nid_triple* rows;
    int row_count;
    const nid_triple* const* by_pair;
    int pair_count;
};
const SigTable& sigtable();

/* Kinds of entries of the added-object table. */
enum AddedKind { kByOid = 0, kByShortName = 1, kByLongName = 2, kByNid = 3 };
/* The added object whose field of that kind equals the key's, or NULL
 * (also when nothing was ever added). */
ASN1_OBJECT* added_find(AddedKind kind, const ASN1_OBJECT* key);
bool added_exists();

/* OBJ_short_name_to_nid of the name, else OBJ_long_name_to_nid: one pass of
 * the configuration step for both. */
int short_or_long_name_to_nid(const char* s);

}  // namespace tamzel::obj

#endif
