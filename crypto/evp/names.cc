// The cipher and digest name registry: records and aliases in the name-alias
// table (type 2 ciphers, type 1 digests), found by name or, failing that, by
// any other name the library context's name map gives the same number.
#include "internal/call.h"
#include "internal/evp_impl.h"
#include "internal/evp_names.h"
#include "internal/namemap.h"
#include "internal/slots.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"

namespace {

// Ciphers and digests are stored as plain char pointers in one name table, so the templates here
// cast on the way in and back on the way out, with the table type fixing which record type is
// meant. Registration enters a record under its short and long names. Finding and walking first
// run the library initialisation that adds the built-in methods, and give up if that fails. The
// library context matters only for the name map; the table itself is not tied to a context.
template <class M>
const char* as_data(const M* record) {
    return reinterpret_cast<const char*>(record);
}

// Reverses as_data. The table keeps no record type, so M must match the type number the entry was
// stored under.
template <class M>
const M* as_record(const char* data) {
    return reinterpret_cast<const M*>(data);
}

// The first name of the number that gives a record wins.
// A NID without a name (not in the object table) registers nothing.
int insert(const char* name, int type, const char* data) {
    // A NULL name or record is refused before the table is touched, and the caller sees it as a
    // failed registration.
    return name != nullptr && data != nullptr && OBJ_NAME_insert(name, type, data);
}

// Carries the result through the name map's single void* argument. A NULL found also means that no
// name has matched yet.
template <class M, int Type>
struct Pick {
    const M* found;
};

// Called for each name that shares the number. Once a record is found, later names are skipped, so
// the map's order decides between several matches.
template <class M, int Type>
void name_pick(const char* name, void* arg) {
    auto* pick = static_cast<Pick<M, Type>*>(arg);
    if (pick->found == nullptr) pick->found = as_record<M>(OBJ_NAME_lookup(name, Type));
}

// Looks the name up directly, then through its synonyms. If the table holds only "B" and the map
// gives "A" and "B" the same number, a search for "A" misses at first, then name_pick tries both
// names and returns the record of "B".
template <class M, int Type>
const M* find_by_name(VARL_LIBRARY_CONTEXT* ctx, const char* name, uint64_t option) {
    if (!VARNEL_init_crypto(option, nullptr)) return nullptr;
    if (const char* hit = OBJ_NAME_lookup(name, Type)) return as_record<M>(hit);
    const NAME_MAP* map = varl_namemap_of_ctx(ctx);
    // Number 0 stands for no map or a name the map does not know; either way there are no synonyms
    // to try.
    const int number = map ? varl_namemap_lookup(map, name) : 0;
    if (number == 0) return nullptr;
    Pick<M, Type> pick{nullptr};
    if (!varl_namemap_each_name(map, number, name_pick<M, Type>, &pick)) return nullptr;
    return pick.found;
}

// The table's iterator passes on one pointer, so the caller's function and its argument travel
// together.
template <class M>
struct Walk {
    void (*fn)(const M* record, const char* from, const char* to, void* arg);
    void* arg;
};

// An alias passes (NULL, alias, target); a record (record, name, NULL).
template <class M>
void each_adapter(const OBJ_NAME* entry, void* arg) {
    auto* walk = static_cast<Walk<M>*>(arg);
    // The data of an alias is the target's name, not a record, so it must not go through
    // as_record.
    if (entry->alias)
        tamzel::call(walk->fn, static_cast<const M*>(nullptr), entry->name, entry->data, walk->arg);
    else
        tamzel::call(walk->fn, as_record<M>(entry->data), entry->name, static_cast<const char*>(nullptr),
                     walk->arg);
}

// Returns nothing, so a failed initialisation looks to the caller like an empty table: fn is not
// called.
template <class M>
void walk(int type, void (*fn)(const M*, const char*, const char*, void*), void* arg, uint64_t option,
          bool sorted) {
    if (!VARNEL_init_crypto(option, nullptr)) return;
    Walk<M> w{fn, arg};
    if (sorted)
        OBJ_NAME_each_sorted(type, each_adapter<M>, &w);
    else
        OBJ_NAME_each(type, each_adapter<M>, &w);
}

}  // namespace

extern "C" {

// The short name goes in first. If the long name then fails, the result is 0 but the short name
// stays registered.
int EVP_register_cipher(const EVP_CIPHER* cipher) {
    if (cipher == nullptr) return 0;
    const int nid = cipher->nid;
    if (!insert(OBJ_nid2sn(nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(cipher))) return 0;
    return insert(OBJ_nid2ln(nid), OBJ_NAME_TYPE_CIPHER_METH, as_data(cipher));
}

int EVP_register_digest(const EVP_MD* md) {
    if (md == nullptr) return 0;
    const int nid = md->type;
    const char* short_name = OBJ_nid2sn(nid);
    if (!insert(short_name, OBJ_NAME_TYPE_MD_METH, as_data(md))) return 0;
    int r = insert(OBJ_nid2ln(nid), OBJ_NAME_TYPE_MD_METH, as_data(md));
    if (!r) return 0;
    // A digest may also be found under the names of its pkey_type. With type 64 and pkey_type 65,
    // both names of 65 become aliases of the short name of 64. A pkey_type of 0 adds none, and one
    // equal to the type would only alias the digest to itself.
    if (md->pkey_type != 0 && md->pkey_type != nid) {
        constexpr int kAlias = OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS;
        if (!insert(OBJ_nid2sn(md->pkey_type), kAlias, short_name)) return 0;
        r = insert(OBJ_nid2ln(md->pkey_type), kAlias, short_name);
    }
    return r;
}

const EVP_CIPHER* EVP_find_cipher_by_name_ex(VARL_LIBRARY_CONTEXT* ctx, const char* name) {
    return find_by_name<EVP_CIPHER, OBJ_NAME_TYPE_CIPHER_METH>(ctx, name, VARNEL_INIT_ADD_ALL_CIPHERS);
}

const EVP_MD* EVP_find_digest_by_name_ex(VARL_LIBRARY_CONTEXT* ctx, const char* name) {
    return find_by_name<EVP_MD, OBJ_NAME_TYPE_MD_METH>(ctx, name, VARNEL_INIT_ADD_ALL_DIGESTS);
}

const EVP_CIPHER* EVP_find_cipher_by_name(const char* name) { return EVP_find_cipher_by_name_ex(nullptr, name); }

const EVP_MD* EVP_find_digest_by_name(const char* name) { return EVP_find_digest_by_name_ex(nullptr, name); }

void EVP_CIPHER_each_registered(void (*fn)(const EVP_CIPHER*, const char*, const char*, void*), void* arg) {
    walk<EVP_CIPHER>(OBJ_NAME_TYPE_CIPHER_METH, fn, arg, VARNEL_INIT_ADD_ALL_CIPHERS, false);
}

void EVP_CIPHER_each_registered_sorted(void (*fn)(const EVP_CIPHER*, const char*, const char*, void*),
                                       void* arg) {
    walk<EVP_CIPHER>(OBJ_NAME_TYPE_CIPHER_METH, fn, arg, VARNEL_INIT_ADD_ALL_CIPHERS, true);
}

void EVP_MD_each_registered(void (*fn)(const EVP_MD*, const char*, const char*, void*), void* arg) {
    walk<EVP_MD>(OBJ_NAME_TYPE_MD_METH, fn, arg, VARNEL_INIT_ADD_ALL_DIGESTS, false);
}

void EVP_MD_each_registered_sorted(void (*fn)(const EVP_MD*, const char*, const char*, void*), void* arg) {
    walk<EVP_MD>(OBJ_NAME_TYPE_MD_METH, fn, arg, VARNEL_INIT_ADD_ALL_DIGESTS, true);
}

// Purges three types by number, then whatever is left with -1. The run-time additions kept outside
// the name table, such as those of EVP_PBE_alg_add_type, are dropped as well.
void evp_registry_cleanup(void) {
    OBJ_NAME_purge(OBJ_NAME_TYPE_KDF_METH);
    OBJ_NAME_purge(OBJ_NAME_TYPE_CIPHER_METH);
    OBJ_NAME_purge(OBJ_NAME_TYPE_MD_METH);
    OBJ_NAME_purge(-1);
    EVP_PBE_clear_added();
    OBJ_sigid_purge();
    evp_pkey_meth_clear_added();
}

// A slot kept for compatibility; it does nothing.
void EVP_registry_noop(void) {}

}  // extern "C"

TAMZEL_SLOT(EVP_register_cipher, EVP_register_cipher);
TAMZEL_SLOT(EVP_register_digest, EVP_register_digest);
TAMZEL_SLOT(EVP_find_cipher_by_name, EVP_find_cipher_by_name);
TAMZEL_SLOT(EVP_find_digest_by_name, EVP_find_digest_by_name);
TAMZEL_SLOT(EVP_registry_noop, EVP_registry_noop);
TAMZEL_SLOT(EVP_MD_each_registered_sorted, EVP_MD_each_registered_sorted);
TAMZEL_SLOT(EVP_CIPHER_each_registered, EVP_CIPHER_each_registered);
TAMZEL_SLOT(EVP_CIPHER_each_registered_sorted, EVP_CIPHER_each_registered_sorted);
TAMZEL_SLOT(EVP_MD_each_registered, EVP_MD_each_registered);
