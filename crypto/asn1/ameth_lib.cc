// The key-type ASN.1 method registry: the built-in tables, run-time
// additions (per opener, sorted by id), aliases and engine lookups.
#include "internal/asn1_codec.h"
#include "internal/evp_links.h"
#include "internal/cells.h"
#include "internal/ec_ameth.h"
#include "internal/ecx.h"
#include "internal/ffc_ameth.h"
#include "internal/ctype.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/rsa_ameth.h"
#include "internal/slots.h"
#include "varnel/bio.h"
#include "varnel/engine.h"
#include "varnel/evp.h"

namespace {

// Makes the alias rows of the table, which carry a base id and no name or operations. The
// const_casts only fit the field types: rows made here lack ASN1_PKEY_DYNAMIC, so
// EVP_PKEY_asn1_destroy never frees their strings.
constexpr EVP_PKEY_ASN1_OPS builtin(int id, int base, uint32_t flags, const char* name, const char* info) {
    EVP_PKEY_ASN1_OPS t{};
    t.pkey_id = id;
    t.pkey_base_id = base;
    t.pkey_flags = flags;
    t.pem_str = const_cast<char*>(name);
    t.info = const_cast<char*>(info);
    return t;
}

// Sorted by id: the lookup searches it by halves. The operations of each
// key type come with that key type's code.
constexpr EVP_PKEY_ASN1_OPS kBuiltin[] = {
    tamzel::rsa::asn1_ops(6, "RSA", "Varnel RSA method", ASN1_PKEY_SIGPARAM_NULL),
    builtin(19, 6, ASN1_PKEY_ALIAS, nullptr, nullptr),
    tamzel::dh_ameth::asn1_ops(28, "DH", "Varnel PKCS#3 DH method"),
    builtin(66, 116, ASN1_PKEY_ALIAS, nullptr, nullptr),
    builtin(67, 116, ASN1_PKEY_ALIAS, nullptr, nullptr),
    builtin(70, 116, ASN1_PKEY_ALIAS, nullptr, nullptr),
    builtin(113, 116, ASN1_PKEY_ALIAS, nullptr, nullptr),
    tamzel::dsa_ameth::asn1_ops("DSA", "Varnel DSA method"),
    tamzel::ec::ameth::asn1_ops(),
    tamzel::rsa::asn1_ops(912, "RSA-PSS", "Varnel RSA-PSS method", ASN1_PKEY_SIGPARAM_NULL),
    tamzel::dh_ameth::asn1_ops(920, "X9.42 DH", "Varnel X9.42 DH method"),
    tamzel::ecx::asn1_ops(1034, "X25519", "Varnel X25519 algorithm"),
    tamzel::ecx::asn1_ops(1035, "X448", "Varnel X448 algorithm"),
    tamzel::ecx::asn1_ops(1087, "ED25519", "Varnel ED25519 algorithm"),
    tamzel::ecx::asn1_ops(1088, "ED448", "Varnel ED448 algorithm"),
    builtin(1172, 408, ASN1_PKEY_ALIAS, nullptr, nullptr),
};
// Also the index at which run-time additions begin in EVP_PKEY_asn1_at, and part of the step limit
// when aliases are followed.
constexpr int kBuiltinCount = static_cast<int>(sizeof(kBuiltin) / sizeof(kBuiltin[0]));

// The first letter of each built-in row's name with bit 0x20 set (0 for an
// alias): a name whose first byte gives another value cannot be the row's
// in any case, so the lookup by name passes such rows at a glance.
struct FirstLetters {
    unsigned char of[kBuiltinCount];
};
// Computed at compile time from kBuiltin, so the two cannot drift apart. "RSA" gives 'R' 0x52 |
// 0x20 = 0x72. A looked-up byte also has bit 0x20 set and so is never 0, which keeps alias rows
// from matching.
constexpr FirstLetters kFirstLetters = [] {
    FirstLetters f{};
    for (int i = 0; i < kBuiltinCount; i++) {
        const EVP_PKEY_ASN1_OPS& t = kBuiltin[i];
        f.of[i] = (t.pkey_flags & ASN1_PKEY_ALIAS) || t.pem_str == nullptr
                      ? 0
                      : static_cast<unsigned char>(t.pem_str[0] | 0x20);
    }
    return f;
}();

// The run-time rows, kept in ascending id order with no id twice. The array holds the pointers
// passed to EVP_PKEY_asn1_add0, not copies, so a row must live as long as it is registered. `room`
// is the allocated number of slots, `count` the used ones.
struct Added {
    const EVP_PKEY_ASN1_OPS** rows;
    int count;
    int room;
};
TAMZEL_CELL(Added, added, {nullptr, 0, 0});

// Looks up one id without following aliases. Additions are searched first, so an added row takes
// the place of a built-in row with the same id.
const EVP_PKEY_ASN1_OPS* find_one(int id) {
    for (int i = 0; i < added->count; i++)
        if (added->rows[i]->pkey_id == id)
            return added->rows[i];
    // Halving over the 16 built-in rows. For id 1034, the first probe is row 7, whose id is
    // smaller, so lo becomes 8; the next probe is (8 + 15) / 2 = 11, which is the row wanted.
    int lo = 0, hi = kBuiltinCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (kBuiltin[mid].pkey_id == id)
            return &kBuiltin[mid];
        if (kBuiltin[mid].pkey_id < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Follows aliases to the table of a base id; `last` receives the id looked
// up last. An alias chain longer than the registry is a cycle: NULL.
const EVP_PKEY_ASN1_OPS* resolve(int id, int* last) {
    // For id 19 the first pass finds an alias with base id 6; the second finds row 6, which is no
    // alias, and returns it with `*last` = 6. An id without a row also ends the loop, with `*last`
    // set to that id.
    for (int steps = 0; steps <= kBuiltinCount + added->count; steps++) {
        const EVP_PKEY_ASN1_OPS* t = find_one(id);
        if (last != nullptr)
            *last = id;
        if (t == nullptr || !(t->pkey_flags & ASN1_PKEY_ALIAS))
            return t;
        id = t->pkey_base_id;
    }
    return nullptr;
}

// Whether following aliases from `from` comes back to `id`.
bool leads_to(int from, int id) {
    // Run before a new alias is stored. Making 6 an alias of 19 would start here with `from` = 19;
    // row 19 leads on to 6, which equals `id`, so the answer is true and the alias is refused.
    for (int steps = 0; steps <= kBuiltinCount + added->count; steps++) {
        if (from == id)
            return true;
        const EVP_PKEY_ASN1_OPS* t = find_one(from);
        if (t == nullptr || !(t->pkey_flags & ASN1_PKEY_ALIAS))
            return false;
        from = t->pkey_base_id;
    }
    // More steps than there are rows means the chain is already circular, and it is reported as
    // leading back so that the caller refuses it.
    return true;
}

// Compares a whole table name `a`, which ends in NUL, with `len` bytes at `b`, which need no
// terminator. Case is ignored.
bool same_name(const char* a, const char* b, int len) {
    // Folding the case changes only bit 0x20 of a letter: first bytes that
    // differ elsewhere cannot match.
    if (len > 0 && ((a[0] ^ b[0]) & ~0x20) != 0)
        return false;
    for (int i = 0; i < len; i++) {
        // The NUL test stops the loop at the end of a shorter `a`, before anything past its
        // terminator is read.
        if (a[i] == '\0' || tamzel::ascii::to_lower(a[i]) != tamzel::ascii::to_lower(b[i]))
            return false;
    }
    // The table name must end here too, so a prefix is no match: "rsa" with length 3 agrees with
    // the start of "RSA-PSS" but then meets '-'. It does match "RSA".
    return a[len] == '\0';
}

}  // namespace

extern "C" {

int EVP_PKEY_asn1_count(void) { return kBuiltinCount + added->count; }

// Indexes run over the built-in rows first and then the additions in id order, so index 16 is the
// addition with the lowest id. Aliases are included. A later registration can shift the indexes of
// the additions, though not those of the built-in rows.
const EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_at(int idx) {
    if (idx < 0)
        return nullptr;
    if (idx < kBuiltinCount)
        return &kBuiltin[idx];
    idx -= kBuiltinCount;
    return idx < added->count ? added->rows[idx] : nullptr;
}

const EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_lookup(ENGINE** pe, int type) {
    int last = type;
    const EVP_PKEY_ASN1_OPS* t = resolve(type, &last);
    if (t == nullptr)
        return nullptr;
    // With a non-null `pe`, an engine that serves the resolved id takes precedence over the table
    // row. It is asked about `last`, not `type`: a lookup of 19 asks for 6. `*pe` becomes null
    // when no engine serves the id, and the table row is returned.
    if (pe != nullptr) {
        ENGINE* e = ENGINE_find_pkey_asn1_engine(last);
        *pe = e;
        if (e != nullptr)
            return ENGINE_get_pkey_asn1_meth(e, last);
    }
    return t;
}

// `len` may be -1 for a NUL-terminated name; any other negative length finds nothing. Aliases have
// no name and are never returned. With a non-null `pe`, engines are asked before the tables.
const EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_lookup_by_name(ENGINE** pe, const char* name, int len) {
    if (name == nullptr)
        return nullptr;
    if (len == -1)
        len = static_cast<int>(__builtin_strlen(name));
    if (len < 0)
        return nullptr;
    if (pe != nullptr) {
        ENGINE* e = nullptr;
        const EVP_PKEY_ASN1_OPS* t = ENGINE_pkey_asn1_find_str(&e, name, len);
        if (t != nullptr && e != nullptr) {
            // ENGINE_init takes a functional reference for the caller, and the release then drops
            // the reference that came with the search. The order matters: releasing first could
            // let the engine go before it is initialised. If the init fails, the result is NULL
            // and the tables are not tried.
            int ok = ENGINE_init(e);
            ENGINE_release(e);
            *pe = ok ? e : nullptr;
            return ok ? t : nullptr;
        }
        *pe = nullptr;
    }
    // Run-time additions from the last, then the built-ins from the last:
    // the table read from its end.
    auto named = [name, len](const EVP_PKEY_ASN1_OPS* t) {
        return !(t->pkey_flags & ASN1_PKEY_ALIAS) && t->pem_str != nullptr && same_name(t->pem_str, name, len);
    };
    const Added& a = *added;
    for (int i = a.count - 1; i >= 0; i--)
        if (named(a.rows[i]))
            return a.rows[i];
    // Matches the form of kFirstLetters: 'r' and 'R' both give 0x72. An empty name has no first
    // byte, so the filter is skipped for it below and same_name decides alone.
    const unsigned char lead = len > 0 ? static_cast<unsigned char>(name[0] | 0x20) : 0;
    for (int i = kBuiltinCount - 1; i >= 0; i--)
        if ((len == 0 || kFirstLetters.of[i] == lead) && named(&kBuiltin[i]))
            return &kBuiltin[i];
    return nullptr;
}

// Registers the row itself, not a copy. After a return of 1 the registry holds it until
// EVP_PKEY_asn1_release_all; after 0 it still belongs to the caller.
int EVP_PKEY_asn1_add0(const EVP_PKEY_ASN1_OPS* ameth) {
    if (ameth == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    bool alias = (ameth->pkey_flags & ASN1_PKEY_ALIAS) != 0;
    // A name exactly when not an alias; an alias never leads back to itself.
    if ((ameth->pem_str == nullptr) != alias || (alias && leads_to(ameth->pkey_base_id, ameth->pkey_id))) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Only additions are checked for a duplicate id. An id that the built-in table already has is
    // accepted, and the new row then hides the built-in one in lookups by id.
    for (int i = 0; i < added->count; i++) {
        if (added->rows[i]->pkey_id == ameth->pkey_id) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_PKEY_APPLICATION_ASN1_METHOD_ALREADY_REGISTERED);
            return 0;
        }
    }
    // Room grows 0, 8, 16, 32 and so on. The new pointer is stored only after the null check, so a
    // failed growth leaves the registry with its old array and count.
    if (added->count == added->room) {
        int room = added->room ? added->room * 2 : 8;
        auto* rows = static_cast<const EVP_PKEY_ASN1_OPS**>(
            VARL_realloc(added->rows, static_cast<size_t>(room) * sizeof(*added->rows)));
        if (rows == nullptr)
            return 0;
        added->rows = rows;
        added->room = room;
    }
    int at = added->count;
    // Opens a gap from the end to keep the ids ascending. Adding 1250 to {1200, 1300} moves 1300
    // to slot 2 and puts 1250 in slot 1.
    while (at > 0 && added->rows[at - 1]->pkey_id > ameth->pkey_id) {
        added->rows[at] = added->rows[at - 1];
        at--;
    }
    added->rows[at] = ameth;
    added->count++;
    return 1;
}

// Makes an unregistered row with its own copies of the two strings, either of which may be null.
// The caller fills in the operations through the assign functions and then registers or destroys
// it.
EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_new(int id, int flags, const char* name, const char* description) {
    auto* t = static_cast<EVP_PKEY_ASN1_OPS*>(VARL_zalloc(sizeof(EVP_PKEY_ASN1_OPS)));
    if (t == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    t->pkey_id = id;
    // A row is its own base until EVP_PKEY_asn1_add_alias_of points it elsewhere.
    t->pkey_base_id = id;
    // This flag is what lets EVP_PKEY_asn1_destroy free the row, so it is set whatever the caller
    // passes.
    t->pkey_flags = static_cast<uint32_t>(flags) | ASN1_PKEY_DYNAMIC;
    // The zeroed allocation leaves fields not yet reached as null, so the destroy below can take a
    // half-filled row.
    if ((description != nullptr && (t->info = VARL_strdup(description)) == nullptr) ||
        (name != nullptr && (t->pem_str = VARL_strdup(name)) == nullptr)) {
        EVP_PKEY_asn1_destroy(t);
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return t;
}

// Makes `from` another id for `to`: after (6, 5000), a lookup of 5000 resolves to row 6. Aliasing
// an id to itself is refused by the cycle check in EVP_PKEY_asn1_add0.
int EVP_PKEY_asn1_add_alias_of(int to, int from) {
    EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_new(from, ASN1_PKEY_ALIAS, nullptr, nullptr);
    if (t == nullptr)
        return 0;
    // Must be set before registering, since the cycle check starts from the base id.
    t->pkey_base_id = to;
    if (!EVP_PKEY_asn1_add0(t)) {
        EVP_PKEY_asn1_destroy(t);
        return 0;
    }
    return 1;
}

// Does nothing for rows without ASN1_PKEY_DYNAMIC, so static rows may be passed too. It does not
// take the row out of the registry; a registered row must be left to EVP_PKEY_asn1_release_all.
void EVP_PKEY_asn1_destroy(EVP_PKEY_ASN1_OPS* ameth) {
    if (ameth == nullptr || !(ameth->pkey_flags & ASN1_PKEY_DYNAMIC))
        return;
    VARL_free(ameth->pem_str);
    VARL_free(ameth->info);
    VARL_free(ameth);
}

// Destroys the dynamic rows, frees the array and goes back to the empty state, from which rows can
// be added again. Pointers to dynamic additions handed out by earlier lookups are invalid
// afterwards.
void EVP_PKEY_asn1_release_all(void) {
    for (int i = 0; i < added->count; i++)
        EVP_PKEY_asn1_destroy(const_cast<EVP_PKEY_ASN1_OPS*>(added->rows[i]));
    VARL_free(added->rows);
    *added = {nullptr, 0, 0};
}

// Copies the whole row and then puts the identity of `dst` back, so a newly added operation field
// is carried over without a change here. Keeping the flags and strings matters for freeing: taking
// them from `src` could lose ASN1_PKEY_DYNAMIC or leave two rows owning the same strings.
void EVP_PKEY_asn1_copy_ops(EVP_PKEY_ASN1_OPS* dst, const EVP_PKEY_ASN1_OPS* src) {
    EVP_PKEY_ASN1_OPS keep = *dst;
    *dst = *src;
    dst->pkey_id = keep.pkey_id;
    dst->pkey_base_id = keep.pkey_base_id;
    dst->pkey_flags = keep.pkey_flags;
    dst->pem_str = keep.pem_str;
    dst->info = keep.info;
}

// Reports the row as stored, without following an alias. Null output pointers are skipped. The
// strings still belong to the row, may be null, and last only as long as it does.
int EVP_PKEY_asn1_read_info(int* id, int* base_id, int* flags, const char** description, const char** name,
                            const EVP_PKEY_ASN1_OPS* ameth) {
    if (ameth == nullptr)
        return 0;
    if (id != nullptr)
        *id = ameth->pkey_id;
    if (base_id != nullptr)
        *base_id = ameth->pkey_base_id;
    if (flags != nullptr)
        *flags = static_cast<int>(ameth->pkey_flags);
    if (description != nullptr)
        *description = ameth->info;
    if (name != nullptr)
        *name = ameth->pem_str;
    return 1;
}

// Like the other assign functions, this replaces its whole group of callbacks at once: a null
// argument clears what was set before. `a` itself must not be null.
void EVP_PKEY_asn1_assign_public(EVP_PKEY_ASN1_OPS* a, int (*pub_decode)(EVP_PKEY*, const X509_pubkey_st*),
                                 int (*pub_encode)(X509_pubkey_st*, const EVP_PKEY*),
                                 int (*pub_cmp)(const EVP_PKEY*, const EVP_PKEY*),
                                 int (*pub_print)(BIO*, const EVP_PKEY*, int, asn1_pctx_st*),
                                 int (*pkey_size)(const EVP_PKEY*), int (*pkey_bits)(const EVP_PKEY*)) {
    a->pub_decode = pub_decode;
    a->pub_encode = pub_encode;
    a->pub_cmp = pub_cmp;
    a->pub_print = pub_print;
    a->pkey_size = pkey_size;
    a->pkey_bits = pkey_bits;
}

void EVP_PKEY_asn1_assign_private(EVP_PKEY_ASN1_OPS* a,
                                  int (*priv_decode)(EVP_PKEY*, const pkcs8_priv_key_info_st*),
                                  int (*priv_encode)(pkcs8_priv_key_info_st*, const EVP_PKEY*),
                                  int (*priv_print)(BIO*, const EVP_PKEY*, int, asn1_pctx_st*)) {
    a->priv_decode = priv_decode;
    a->priv_encode = priv_encode;
    a->priv_print = priv_print;
}

// All six parameter callbacks are replaced together, so a caller changing one must pass the other
// five again.
void EVP_PKEY_asn1_assign_param(EVP_PKEY_ASN1_OPS* a, int (*param_decode)(EVP_PKEY*, const unsigned char**, int),
                                int (*param_encode)(const EVP_PKEY*, unsigned char**),
                                int (*param_missing)(const EVP_PKEY*),
                                int (*param_copy)(EVP_PKEY*, const EVP_PKEY*),
                                int (*param_cmp)(const EVP_PKEY*, const EVP_PKEY*),
                                int (*param_print)(BIO*, const EVP_PKEY*, int, asn1_pctx_st*)) {
    a->param_decode = param_decode;
    a->param_encode = param_encode;
    a->param_missing = param_missing;
    a->param_copy = param_copy;
    a->param_cmp = param_cmp;
    a->param_print = param_print;
}

void EVP_PKEY_asn1_assign_free(EVP_PKEY_ASN1_OPS* a, void (*pkey_free)(EVP_PKEY*)) { a->pkey_free = pkey_free; }

void EVP_PKEY_asn1_assign_ctrl(EVP_PKEY_ASN1_OPS* a, int (*pkey_ctrl)(EVP_PKEY*, int, long, void*)) {
    a->pkey_ctrl = pkey_ctrl;
}

// Verify and sign are set as a pair; passing null for one drops it.
void EVP_PKEY_asn1_assign_item(EVP_PKEY_ASN1_OPS* a, EVP_PKEY_ASN1_ITEM_VERIFY* item_verify,
                               EVP_PKEY_ASN1_ITEM_SIGN* item_sign) {
    a->item_verify = item_verify;
    a->item_sign = item_sign;
}

void EVP_PKEY_asn1_assign_siginf(EVP_PKEY_ASN1_OPS* a,
                                 int (*siginf_set)(void*, const X509_ALGOR*, const ASN1_STRING*)) {
    a->siginf_set = siginf_set;
}

void EVP_PKEY_asn1_assign_check(EVP_PKEY_ASN1_OPS* a, int (*pkey_check)(const EVP_PKEY*)) {
    a->pkey_check = pkey_check;
}

void EVP_PKEY_asn1_assign_public_check(EVP_PKEY_ASN1_OPS* a, int (*pkey_pub_check)(const EVP_PKEY*)) {
    a->pkey_public_check = pkey_pub_check;
}

void EVP_PKEY_asn1_assign_param_check(EVP_PKEY_ASN1_OPS* a, int (*pkey_param_check)(const EVP_PKEY*)) {
    a->pkey_param_check = pkey_param_check;
}

void EVP_PKEY_asn1_assign_set_priv_key(EVP_PKEY_ASN1_OPS* a,
                                       int (*set_priv_key)(EVP_PKEY*, const unsigned char*, size_t)) {
    a->set_priv_key = set_priv_key;
}

void EVP_PKEY_asn1_assign_set_pub_key(EVP_PKEY_ASN1_OPS* a,
                                      int (*set_pub_key)(EVP_PKEY*, const unsigned char*, size_t)) {
    a->set_pub_key = set_pub_key;
}

// Sets only the getter. The matching setter has its own assign function, so a row can hold one
// without the other.
void EVP_PKEY_asn1_assign_get_priv_key(EVP_PKEY_ASN1_OPS* a,
                                       int (*get_priv_key)(const EVP_PKEY*, unsigned char*, size_t*)) {
    a->get_priv_key = get_priv_key;
}

void EVP_PKEY_asn1_assign_get_pub_key(EVP_PKEY_ASN1_OPS* a,
                                      int (*get_pub_key)(const EVP_PKEY*, unsigned char*, size_t*)) {
    a->get_pub_key = get_pub_key;
}

void EVP_PKEY_asn1_assign_security_bits(EVP_PKEY_ASN1_OPS* a, int (*pkey_security_bits)(const EVP_PKEY*)) {
    a->pkey_security_bits = pkey_security_bits;
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_asn1_lookup, EVP_PKEY_asn1_lookup);
TAMZEL_SLOT(EVP_PKEY_asn1_add0, EVP_PKEY_asn1_add0);
TAMZEL_SLOT(EVP_PKEY_asn1_new, EVP_PKEY_asn1_new);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_public, EVP_PKEY_asn1_assign_public);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_free, EVP_PKEY_asn1_assign_free);
TAMZEL_SLOT(EVP_PKEY_asn1_add_alias_of, EVP_PKEY_asn1_add_alias_of);
TAMZEL_SLOT(EVP_PKEY_asn1_at, EVP_PKEY_asn1_at);
TAMZEL_SLOT(EVP_PKEY_asn1_count, EVP_PKEY_asn1_count);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_private, EVP_PKEY_asn1_assign_private);
TAMZEL_SLOT(EVP_PKEY_asn1_read_info, EVP_PKEY_asn1_read_info);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_param, EVP_PKEY_asn1_assign_param);
TAMZEL_SLOT(EVP_PKEY_asn1_lookup_by_name, EVP_PKEY_asn1_lookup_by_name);
TAMZEL_SLOT(EVP_PKEY_asn1_copy_ops, EVP_PKEY_asn1_copy_ops);
TAMZEL_SLOT(EVP_PKEY_asn1_destroy, EVP_PKEY_asn1_destroy);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_ctrl, EVP_PKEY_asn1_assign_ctrl);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_item, EVP_PKEY_asn1_assign_item);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_security_bits, EVP_PKEY_asn1_assign_security_bits);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_check, EVP_PKEY_asn1_assign_check);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_siginf, EVP_PKEY_asn1_assign_siginf);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_public_check, EVP_PKEY_asn1_assign_public_check);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_param_check, EVP_PKEY_asn1_assign_param_check);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_set_priv_key, EVP_PKEY_asn1_assign_set_priv_key);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_set_pub_key, EVP_PKEY_asn1_assign_set_pub_key);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_get_priv_key, EVP_PKEY_asn1_assign_get_priv_key);
TAMZEL_SLOT(EVP_PKEY_asn1_assign_get_pub_key, EVP_PKEY_asn1_assign_get_pub_key);
