// The key object: life cycle, typing (by id, name or key manager), legacy
// keys, size figures, comparison, parameter copy and parameter access.
#include "internal/evp_links.h"
#include "internal/call.h"
#include "internal/ctype.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/ecx.h"
#include "internal/evp_ctrl_translate.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/pkey_asn1.h"
#include "internal/rsa.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "internal/strings.h"
#include "internal/threads.h"
#include "internal/x509_attribute.h"
#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/engine.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/rsa.h"

namespace {

// Key types are object NIDs, which is why OBJ_nid2sn can name a type that kTypeNames lacks. kSm2
// does double duty: it is the key type and also the curve NID that EVP_PKEY_attach_key compares a
// group against.
constexpr int kRsa = 6, kRsaPss = 912, kEc = 408, kSm2 = 1172, kDh = 28, kDhx = 920, kDsa = 116;

struct TypeName {
    int id;
    const char* name;
};
// Both directions scan from the top and the first fitting row wins. Type 920 therefore reads back
// as "X9.42 DH", while "DHX" serves only as a second spelling from name to id; swapping those two
// rows would change the name reported for such keys.
constexpr TypeName kTypeNames[] = {{6, "RSA"},       {912, "RSA-PSS"}, {408, "EC"},    {1087, "ED25519"},
                                   {1088, "ED448"},  {1034, "X25519"}, {1035, "X448"}, {1172, "SM2"},
                                   {28, "DH"},       {920, "X9.42 DH"}, {920, "DHX"},  {116, "DSA"}};

using Attributes = tamzel::Stack<X509_ATTRIBUTE>;

// The key owns the attributes as well as the stack, so each element is popped and destroyed before
// the emptied stack itself goes.
void free_attributes(EVP_PKEY* pk) {
    while (Attributes::count(pk->attributes) > 0) X509_ATTRIBUTE_destroy(Attributes::pop(pk->attributes));
    Attributes::release(pk->attributes);
    pk->attributes = nullptr;
}

// Only key material counts, in legacy form or as provider data. An object that merely has a type
// or a key manager is not assigned, and set_type does not empty it.
bool assigned(const EVP_PKEY* pk) { return pk->pkey != nullptr || pk->keydata != nullptr; }

// Decides EVP_PKEY_FLAG_FOREIGN in EVP_PKEY_attach_key: true when the key runs on a method other
// than the built-in one. An EC or SM2 key counts as foreign if it is bound to an engine or if its
// method is not the current default, so the answer reflects the default at the time of the call.
bool foreign_key(int type, void* key) {
    if (key == nullptr) return false;
    switch (type) {
        case kRsa: return varl_rsa_uses_foreign_method(static_cast<RSA*>(key)) != 0;
        case kDh: return varl_dh_uses_foreign_method(static_cast<DH*>(key)) != 0;
        case kDsa: return varl_dsa_uses_foreign_method(static_cast<DSA*>(key)) != 0;
        case kEc:
        case kSm2: {
            auto* ec = static_cast<EC_KEY*>(key);
            return EC_KEY_engine_of(ec) != nullptr || EC_KEY_method_of(ec) != EC_KEY_current_default_method();
        }
        default: return false;
    }
}

// Carries the findings of probe_name across the walk over a key manager's names.
// EVP_PKEY_set_type_by_keymgmt starts it empty and hands the result to set_type.
struct NameProbe {
    // The first name that has a legacy method, kept as the pointer the walk passed in and not
    // copied. It stays null when no name has one, which is no error: the key is then typed by its
    // manager alone.
    const char* first;
    // The method of the first name when no engine supplied it: typing by
    // that name finds it again, so it is not looked up twice.
    const EVP_PKEY_ASN1_OPS* first_builtin;
    // Set when two names lead to different legacy types, which makes the manager ambiguous and the
    // typing fail.
    bool second;
};

// Whether a legacy method (perhaps an engine's) answers to the name; what
// the lookup raises is for the caller to drop.
void probe_name(const char* name, void* arg) {
    auto* p = static_cast<NameProbe*>(arg);
    ENGINE* found = nullptr;
    // The engine reference is wanted only to learn where the method came from, so it is given back
    // at once. An engine's method is not remembered in first_builtin, since set_type must look it
    // up again to obtain a reference that the key can hold.
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_lookup_by_name(&found, name, -1);
    const bool by_engine = found != nullptr;
    ENGINE_finish(found);
    if (ameth != nullptr) {
        // Later names are accepted if they are the first in another letter case or map to the same
        // type id. "X9.42 DH" followed by "DHX" gives 920 both times and is fine; "RSA" followed
        // by "EC" gives 6 and 408 and sets second.
        if (p->first == nullptr) {
            p->first = name;
            p->first_builtin = by_engine ? nullptr : ameth;
        } else if (VARNEL_compare_nocase(p->first, name) != 0 &&
                 evp_pkey_name_to_type_id(p->first) != evp_pkey_name_to_type_id(name))
            p->second = true;
    }
}

// Whether the two size-figure reads of a legacy method apply.
template <class F>
int size_figure(const EVP_PKEY* pk, F EVP_PKEY_ASN1_OPS::*op, int32_t cached) {
    // The cached figure is the answer only when the method has no such operation; otherwise the
    // operation's result replaces it, even if it is an error. Results below zero become 0, so a
    // method returning -2 reads as size 0 to the caller.
    int r = cached;
    if (pk->ameth != nullptr && pk->ameth->*op != nullptr) r = tamzel::call(pk->ameth->*op, pk);
    return r > 0 ? r : 0;
}

}  // namespace

extern "C" {

// Strips the key material, manager and type but leaves the object itself, its attributes and its
// ex_data in place. The order matters: evp_pkey_drop_legacy may need pk->type to find a method, so
// the type is cleared last, and the key data is freed through the manager before the manager's
// reference is released.
void evp_pkey_empty(EVP_PKEY* pk) {
    evp_keymgmt_util_clear_cache(pk, 1);
    evp_pkey_drop_legacy(pk);
    if (pk->keymgmt != nullptr) {
        if (pk->keydata != nullptr) evp_keymgmt_op_free(pk->keymgmt, pk->keydata);
        EVP_KEYMGMT_release(pk->keymgmt);
    }
    pk->keydata = nullptr;
    pk->keymgmt = nullptr;
    pk->type = 0;
}

// Falls back to the object table's short name for types without a row, so the result for those is
// whatever OBJ_nid2sn gives.
const char* evp_pkey_type_id_to_name(int type) {
    for (const TypeName& t : kTypeNames)
        if (t.id == type) return t.name;
    return OBJ_nid2sn(type);
}

// Returns 0 for a null or unknown name. The comparison ignores case, so "rsa" gives 6.
int evp_pkey_name_to_type_id(const char* name) {
    if (name == nullptr) return 0;
    // Rows whose first letter differs are passed over without a comparison.
    const int first = tamzel::ascii::to_lower(static_cast<unsigned char>(name[0]));
    for (const TypeName& t : kTypeNames)
        if (tamzel::ascii::to_lower(static_cast<unsigned char>(t.name[0])) == first &&
            VARNEL_compare_nocase(t.name, name) == 0)
            return t.id;
    // Names outside the table go through the object names, but a NID alone is not enough: it must
    // have a key method registered, and the id returned is that method's pkey_id, which need not
    // be the NID looked up.
    const int nid = tamzel::obj::short_or_long_name_to_nid(name);
    if (nid == 0) return 0;
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_lookup(nullptr, nid);
    return ameth != nullptr ? ameth->pkey_id : 0;
}

// The zeroed allocation is what makes a new key blank: type 0, no method, no manager and no
// material. The caller owns the single reference, and a failure at either step undoes the earlier
// ones.
EVP_PKEY* EVP_PKEY_new(void) {
    auto* pk = static_cast<EVP_PKEY*>(VARL_zalloc(sizeof(EVP_PKEY)));
    if (pk == nullptr || (pk->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_free(pk);
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    pk->references = 1;
    // Parameter saving starts switched on; EVP_PKEY_keep_parameters changes it.
    pk->save_parameters = 1;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_EVP_PKEY, pk, &pk->ex_data)) {
        CRYPTO_lock_destroy(pk->lock);
        VARL_free(pk);
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return pk;
}

int EVP_PKEY_add_ref(EVP_PKEY* pk) {
    int n = 0;
    if (pk == nullptr || !CRYPTO_locked_add(&pk->references, 1, &n, pk->lock)) return 0;
    // Adding to a live key gives at least 2. A result of 1 means the count had already reached 0,
    // so the caller has not gained a usable reference.
    return n > 1 ? 1 : 0;
}

// Accepts null, which cleanup paths such as the end of EVP_PKEY_copy_parameters rely on. Only the
// call that brings the count to 0 goes on to tear the key down.
void EVP_PKEY_release(EVP_PKEY* pk) {
    if (pk == nullptr) return;
    int n = 0;
    CRYPTO_locked_add(&pk->references, -1, &n, pk->lock);
    if (n > 0) return;
    evp_pkey_empty(pk);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_EVP_PKEY, pk, &pk->ex_data);
    CRYPTO_lock_destroy(pk->lock);
    free_attributes(pk);
    VARL_free(pk);
}

// Frees the legacy side of the key, whether it is the key proper or the legacy copy cached beside
// provider data, and then lets go of both engines. The type, the method pointer and the provider
// data are left alone.
void evp_pkey_drop_legacy(EVP_PKEY* pk) {
    if (pk == nullptr) return;
    const EVP_PKEY_ASN1_OPS* ameth = pk->ameth;
    ENGINE* looked_up = nullptr;
    // A provider key has no method of its own, so freeing its cached legacy copy needs one found
    // by type. The engine that may come with it is held in looked_up until the free has run.
    if (ameth == nullptr && pk->legacy_cache_pkey != nullptr)
        ameth = EVP_PKEY_asn1_lookup(&looked_up, pk->type);
    if (ameth != nullptr) {
        // The free operation works on pk->pkey, so the cached copy is moved there first.
        if (pk->legacy_cache_pkey != nullptr) {
            pk->pkey = pk->legacy_cache_pkey;
            pk->legacy_cache_pkey = nullptr;
        }
        if (ameth->pkey_free != nullptr) {
            // The free operation reads the method through the object.
            const EVP_PKEY_ASN1_OPS* own = pk->ameth;
            pk->ameth = ameth;
            tamzel::call(ameth->pkey_free, pk);
            pk->ameth = own;
        }
        pk->pkey = nullptr;
    }
    // Engines are released only after the free operation, because the method just called may
    // belong to one of them.
    if (looked_up != nullptr) ENGINE_finish(looked_up);
    ENGINE_finish(pk->engine);
    pk->engine = nullptr;
    ENGINE_finish(pk->pmeth_engine);
    pk->pmeth_engine = nullptr;
}

namespace {

// Typing, with the method of `str` given when the caller has just looked it
// up without an engine (the lookup would give the same).
int set_type(EVP_PKEY* pk, ENGINE* e, int type, const char* str, int len, EVP_KEY_MANAGER* keymgmt,
             const EVP_PKEY_ASN1_OPS* known) {
    // A key manager is combined neither with a numeric type nor with an explicit engine; a name
    // may accompany it, to supply the legacy type id.
    if (keymgmt != nullptr && (type != 0 || e != nullptr)) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (pk != nullptr) {
        // Old material goes before the new type is known to exist, so a later failure in this
        // function leaves the key without what it held.
        if (assigned(pk)) evp_pkey_empty(pk);
        // Short cut for a repeated request: the method already in place is kept. A key just
        // emptied above has type 0 and does not take it, so its method is looked up afresh.
        if (pk->type != 0 && type == pk->save_type && pk->ameth != nullptr) return 1;
        ENGINE_finish(pk->engine);
        pk->engine = nullptr;
        ENGINE_finish(pk->pmeth_engine);
        pk->pmeth_engine = nullptr;
    }
    // found starts as the caller's engine and changes only if a lookup made without one brings its
    // own. found != e therefore means that this function holds an engine reference it must either
    // release or store in the key.
    ENGINE* found = e;
    const EVP_PKEY_ASN1_OPS* ameth = nullptr;
    if (known != nullptr)
        ameth = known;
    else if (str != nullptr)
        ameth = EVP_PKEY_asn1_lookup_by_name(e != nullptr ? nullptr : &found, str, len);
    else if (type != 0)
        ameth = EVP_PKEY_asn1_lookup(e != nullptr ? nullptr : &found, type);
    // With a null pk the call only asks whether the type exists, so a looked-up engine is released
    // here. Resetting found makes it equal to e again, which keeps the failure branch below from
    // releasing it a second time.
    if (pk == nullptr && found != e) {
        ENGINE_finish(found);
        found = nullptr;
    }
    // A missing legacy method is an error only without a key manager; keys that exist solely in a
    // provider pass.
    if (ameth == nullptr && keymgmt == nullptr) {
        if (found != e) ENGINE_finish(found);
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
        return 0;
    }
    if (pk == nullptr) return 1;
    if (keymgmt != nullptr) {
        // The key holds its own reference to the manager, released by evp_pkey_empty.
        if (!EVP_KEYMGMT_add_ref(keymgmt)) {
            if (found != e) ENGINE_finish(found);
            VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        pk->keymgmt = keymgmt;
    }
    // save_type records what was asked for and type what the key became. Typing by id 6 stores 6
    // in both; typing by the name "RSA" stores 0 and then the method's pkey_id.
    pk->save_type = type;
    pk->type = type;
    // A managed key keeps no legacy method even if one was found. A null ameth together with a
    // manager is what sends the other functions down the provider path.
    if (keymgmt == nullptr) pk->ameth = ameth;
    else pk->ameth = nullptr;
    // Requests without a number take their id from the method. A managed key with no legacy
    // counterpart gets -1, which differs from the 0 of a blank key, so it still counts as typed.
    if (ameth == nullptr || type == 0) pk->type = ameth != nullptr ? ameth->pkey_id : -1;
    if (e != nullptr && !ENGINE_init(e)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    // The key now owns this reference: the one from ENGINE_init for a given engine, or the one the
    // lookup returned. evp_pkey_drop_legacy releases it.
    pk->engine = found;
    return 1;
}

}  // namespace

int pkey_set_type(EVP_PKEY* pk, ENGINE* e, int type, const char* str, int len, EVP_KEY_MANAGER* keymgmt) {
    return set_type(pk, e, type, str, len, keymgmt, nullptr);
}

int EVP_PKEY_assign_type(EVP_PKEY* pk, int type) { return pkey_set_type(pk, nullptr, type, nullptr, -1, nullptr); }

int EVP_PKEY_assign_type_name(EVP_PKEY* pk, const char* name, int len) {
    return pkey_set_type(pk, nullptr, 0, name, len, nullptr);
}

// Types the key by a manager and derives the legacy id from the manager's names. It fails for a
// null manager, a failed walk or names of two different legacy types; a manager with no legacy
// name succeeds with type -1.
int EVP_PKEY_set_type_by_keymgmt(EVP_PKEY* pk, EVP_KEY_MANAGER* keymgmt) {
    NameProbe probe{nullptr, nullptr, false};
    // The task's queue is found once for the mark and its unwinding.
    ERR_QUEUE* eq = ERR_queue_current();
    // Lookups that miss may raise errors although a miss is normal here. The mark lets the queue
    // return to its earlier state, and the unwinding comes before the real error is raised, which
    // would otherwise be lost with the rest.
    varl_err_place_mark_on(eq);
    const bool walked = keymgmt != nullptr && EVP_KEYMGMT_each_name(keymgmt, &probe_name, &probe);
    varl_err_unwind_to_mark_on(eq);
    if (!walked || probe.second) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return set_type(pk, nullptr, 0, probe.first, -1, keymgmt, probe.first_builtin);
}

int EVP_PKEY_query_id(const EVP_PKEY* pk) { return pk != nullptr ? pk->type : 0; }

// Maps an alias type to its base through the method's pkey_base_id, and gives 0 if no method is
// found. The engine is released only after the id has been read from the method.
int EVP_PKEY_base_type(int type) {
    ENGINE* e = nullptr;
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_lookup(&e, type);
    const int id = ameth != nullptr ? ameth->pkey_base_id : 0;
    ENGINE_finish(e);
    return id;
}

int EVP_PKEY_query_base_id(const EVP_PKEY* pk) { return pk != nullptr ? EVP_PKEY_base_type(pk->type) : 0; }

int EVP_PKEY_has_type_name(const EVP_PKEY* pk, const char* name) {
    if (pk == nullptr || name == nullptr) return 0;
    // A key manager without a provider names nothing:
    // such a key answers by its type.
    if (pk->keymgmt != nullptr && pk->keymgmt->prov != nullptr) return EVP_KEYMGMT_has_name(pk->keymgmt, name);
    // An unknown name maps to 0, and 0 is also the type of a blank key. Without the second test a
    // blank key would claim every unknown name.
    if (pk->type == evp_pkey_name_to_type_id(name) && pk->type != 0) return 1;
    // A key type added at run time answers to its method's name.
    return pk->ameth != nullptr && pk->ameth->pem_str != nullptr && VARNEL_compare_nocase(pk->ameth->pem_str, name) == 0;
}

// A managed key reports each name of its manager, a legacy key exactly one, the short name of its
// type. An untyped key returns 0 without calling fn.
int EVP_PKEY_each_type_name(const EVP_PKEY* pk, void (*fn)(const char* name, void* data), void* data) {
    if (pk == nullptr) return 0;
    if (pk->keymgmt != nullptr) return EVP_KEYMGMT_each_name(pk->keymgmt, fn, data);
    if (pk->type == 0) return 0;
    tamzel::call(fn, OBJ_nid2sn(pk->type), data);
    return 1;
}

// A key without material has no description, even when its type is set. The manager's text goes
// first; the method's info is the fallback.
const char* EVP_PKEY_description_of(const EVP_PKEY* pk) {
    if (pk == nullptr || !assigned(pk)) return nullptr;
    if (pk->keymgmt != nullptr && pk->keymgmt->description != nullptr) return pk->keymgmt->description;
    return pk->ameth != nullptr ? pk->ameth->info : nullptr;
}

// On success the key takes over the caller's reference and adds none; the EVP_PKEY_attach_RSA
// family adds one so that the caller keeps its own.
int EVP_PKEY_attach_key(EVP_PKEY* pk, int type, void* key) {
    const int base = EVP_PKEY_base_type(type);
    if (key != nullptr && (base == kEc || base == kSm2)) {
        const EC_GROUP* g = EC_KEY_peek_group(static_cast<EC_KEY*>(key));
        if (g != nullptr) {
            // For these keys the curve decides the type, not the caller. Type 408 with a key on
            // curve 1172 becomes 1172, and type 1172 with a key on another curve becomes 408. A
            // key without a group keeps the requested type.
            const bool sm2 = EC_GROUP_query_curve_nid(g) == kSm2;
            if (sm2 && type == kEc) type = kSm2;
            else if (!sm2 && type == kSm2) type = kEc;
        }
    }
    // Assigning the type also frees material that pk already held, so this must come before the
    // new pointer is stored.
    if (pk == nullptr || !EVP_PKEY_assign_type(pk, type)) return 0;
    pk->pkey = key;
    pk->flags = foreign_key(pk->type, key) ? (pk->flags | EVP_PKEY_FLAG_FOREIGN) : (pk->flags & ~EVP_PKEY_FLAG_FOREIGN);
    // With a null key the type has been set and the material stays empty, yet the result is 0.
    return key != nullptr;
}

int EVP_PKEY_attach_RSA(EVP_PKEY* pk, RSA* key) {
    const int ok = EVP_PKEY_attach_key(pk, kRsa, key);
    if (ok) RSA_retain(key);
    return ok;
}

// Does not convert: a provider key gives null here, while the typed getters below go through
// evp_pkey_obtain_legacy.
void* EVP_PKEY_legacy_key_of(const EVP_PKEY* pk) {
    return pk != nullptr && pk->keymgmt == nullptr ? pk->pkey : nullptr;
}

// The type is checked before the cast, since evp_pkey_obtain_legacy returns an untyped pointer.
// Plain RSA and RSA-PSS keys share the RSA structure, so both types pass.
RSA* evp_pkey_get0_RSA_int(const EVP_PKEY* pk) {
    if (pk == nullptr || (pk->type != kRsa && pk->type != kRsaPss)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
        return nullptr;
    }
    return static_cast<RSA*>(evp_pkey_obtain_legacy(const_cast<EVP_PKEY*>(pk)));
}

RSA* EVP_PKEY_borrow_RSA(const EVP_PKEY* pk) { return evp_pkey_get0_RSA_int(pk); }

// The acquire functions return a key the caller must release, and the borrow functions add no
// reference. If the retain fails the result is null, so a non-null result here carries a
// reference.
RSA* EVP_PKEY_acquire_RSA(const EVP_PKEY* pk) {
    RSA* rsa = evp_pkey_get0_RSA_int(pk);
    if (rsa != nullptr && !RSA_retain(rsa)) return nullptr;
    return rsa;
}

int EVP_PKEY_attach_DSA(EVP_PKEY* pk, DSA* key) {
    const int ok = EVP_PKEY_attach_key(pk, kDsa, key);
    if (ok) DSA_retain(key);
    return ok;
}

int EVP_PKEY_attach_DH(EVP_PKEY* pk, DH* key) {
    // A key with q and no named safe-prime group is an X9.42 key.
    const int type = key != nullptr && DH_query_group_id(key) == 0 && DH_peek_q(key) != nullptr ? kDhx : kDh;
    const int ok = EVP_PKEY_attach_key(pk, type, key);
    if (ok) DH_retain(key);
    return ok;
}

int EVP_PKEY_attach_EC_KEY(EVP_PKEY* pk, EC_KEY* key) {
    // The reference is taken up front and returned if the attach fails, so a failed call leaves
    // the caller's reference count as it was.
    if (key == nullptr || !EC_KEY_retain(key)) return 0;
    const int ok = EVP_PKEY_attach_key(pk, kEc, key);
    if (!ok) EC_KEY_release(key);
    return ok;
}

DSA* EVP_PKEY_borrow_DSA(const EVP_PKEY* pk) {
    if (pk == nullptr || pk->type != kDsa) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_EXPECTING_A_DSA_KEY);
        return nullptr;
    }
    return static_cast<DSA*>(evp_pkey_obtain_legacy(const_cast<EVP_PKEY*>(pk)));
}

DSA* EVP_PKEY_acquire_DSA(const EVP_PKEY* pk) {
    DSA* dsa = EVP_PKEY_borrow_DSA(pk);
    if (dsa != nullptr && !DSA_retain(dsa)) return nullptr;
    return dsa;
}

DH* evp_pkey_get0_DH_int(const EVP_PKEY* pk) {
    if (pk == nullptr || (pk->type != kDh && pk->type != kDhx)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_EXPECTING_A_DH_KEY);
        return nullptr;
    }
    return static_cast<DH*>(evp_pkey_obtain_legacy(const_cast<EVP_PKEY*>(pk)));
}

DH* EVP_PKEY_borrow_DH(const EVP_PKEY* pk) { return evp_pkey_get0_DH_int(pk); }

DH* EVP_PKEY_acquire_DH(const EVP_PKEY* pk) {
    DH* dh = evp_pkey_get0_DH_int(pk);
    if (dh != nullptr && !DH_retain(dh)) return nullptr;
    return dh;
}

EC_KEY* evp_pkey_get0_EC_KEY_int(const EVP_PKEY* pk) {
    // Checks the base id rather than the type, so aliases whose method has the EC base pass as
    // well. A null key gives 0 and is refused with the same error.
    if (EVP_PKEY_query_base_id(pk) != kEc) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_EXPECTING_AN_EC_KEY);
        return nullptr;
    }
    return static_cast<EC_KEY*>(evp_pkey_obtain_legacy(const_cast<EVP_PKEY*>(pk)));
}

EC_KEY* EVP_PKEY_borrow_EC_KEY(const EVP_PKEY* pk) { return evp_pkey_get0_EC_KEY_int(pk); }

EC_KEY* EVP_PKEY_acquire_EC_KEY(const EVP_PKEY* pk) {
    EC_KEY* ec = evp_pkey_get0_EC_KEY_int(pk);
    if (ec != nullptr && !EC_KEY_retain(ec)) return nullptr;
    return ec;
}

namespace {
// Shared by the four X25519, X448, ED25519 and ED448 getters. The id is what tells them apart, as
// all use ECX_KEY; the key returned carries a reference for the caller.
ECX_KEY* acquire_ecx(const EVP_PKEY* pk, int id) {
    if (EVP_PKEY_query_base_id(pk) != id) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_EXPECTING_AN_ECX_KEY);
        return nullptr;
    }
    auto* key = static_cast<ECX_KEY*>(evp_pkey_obtain_legacy(const_cast<EVP_PKEY*>(pk)));
    if (key != nullptr && !varl_ecx_key_retain(key)) return nullptr;
    return key;
}

// The bytes of a MAC key held as an octet string.
const unsigned char* mac_key_bytes(const EVP_PKEY* pk, int type, int reason, size_t* len) {
    if (pk == nullptr || pk->type != type) {
        VARL_RAISE(ERR_LIB_EVP, reason);
        return nullptr;
    }
    const auto* os = static_cast<const ASN1_OCTET_STRING*>(evp_pkey_obtain_legacy(const_cast<EVP_PKEY*>(pk)));
    // len is written only on success. The bytes returned belong to the octet string, so the caller
    // must not free them.
    if (os == nullptr) return nullptr;
    *len = static_cast<size_t>(os->length);
    return os->data;
}
}  // namespace

ECX_KEY* evp_pkey_acquire_X25519(const EVP_PKEY* pk) { return acquire_ecx(pk, 1034); }
ECX_KEY* evp_pkey_acquire_X448(const EVP_PKEY* pk) { return acquire_ecx(pk, 1035); }
ECX_KEY* evp_pkey_acquire_ED25519(const EVP_PKEY* pk) { return acquire_ecx(pk, 1087); }
ECX_KEY* evp_pkey_acquire_ED448(const EVP_PKEY* pk) { return acquire_ecx(pk, 1088); }

const unsigned char* EVP_PKEY_get0_hmac(const EVP_PKEY* pk, size_t* len) {
    return mac_key_bytes(pk, 855, EVP_R_EXPECTING_AN_HMAC_KEY, len);
}
const unsigned char* EVP_PKEY_get0_poly1305(const EVP_PKEY* pk, size_t* len) {
    return mac_key_bytes(pk, 1061, EVP_R_EXPECTING_A_POLY1305_KEY, len);
}
const unsigned char* EVP_PKEY_get0_siphash(const EVP_PKEY* pk, size_t* len) {
    return mac_key_bytes(pk, 1062, EVP_R_EXPECTING_A_SIPHASH_KEY, len);
}

// Sets the engine for key operations, kept apart from pk->engine, which came with the type. The
// new engine must start and offer a method for the key's type before the old one is released, so a
// refused engine leaves the key unchanged. A null e just clears the setting.
int EVP_PKEY_set1_engine(EVP_PKEY* pk, ENGINE* e) {
    if (e != nullptr) {
        if (!ENGINE_init(e)) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_ENGINE_LIB);
            return 0;
        }
        if (ENGINE_get_pkey_meth(e, pk->type) == nullptr) {
            ENGINE_finish(e);
            VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
            return 0;
        }
    }
    ENGINE_finish(pk->pmeth_engine);
    pk->pmeth_engine = e;
    return 1;
}

ENGINE* EVP_PKEY_engine_of(const EVP_PKEY* pk) { return pk != nullptr ? pk->engine : nullptr; }

// A negative mode only reads the setting. The result is the previous value, so 0 may mean either
// that saving was off or that the key is not of a DSA or EC base type.
int EVP_PKEY_keep_parameters(EVP_PKEY* pk, int mode) {
    if (pk == nullptr) return 0;
    const int base = EVP_PKEY_query_base_id(pk);
    if (base != kDsa && base != kEc) return 0;
    const int previous = pk->save_parameters;
    if (mode >= 0) pk->save_parameters = mode;
    return previous;
}

int EVP_PKEY_query_bits(const EVP_PKEY* pk) {
    return pk != nullptr ? size_figure(pk, &EVP_PKEY_ASN1_OPS::pkey_bits, pk->cache_bits) : 0;
}

int EVP_PKEY_query_security_bits(const EVP_PKEY* pk) {
    return pk != nullptr ? size_figure(pk, &EVP_PKEY_ASN1_OPS::pkey_security_bits, pk->cache_security_bits) : 0;
}

int EVP_PKEY_query_size(const EVP_PKEY* pk) {
    return pk != nullptr ? size_figure(pk, &EVP_PKEY_ASN1_OPS::pkey_size, pk->cache_size) : 0;
}

// Returns 0 for a null key and for a legacy method without the operation, meaning nothing is
// missing. Types that have no parameters thus pass the checks in EVP_PKEY_copy_parameters.
int EVP_PKEY_lacks_parameters(const EVP_PKEY* pk) {
    if (pk == nullptr) return 0;
    if (pk->keymgmt != nullptr) return !evp_keymgmt_util_holds(pk, EVP_KEY_PARTS_DOMAIN);
    if (pk->ameth == nullptr || pk->ameth->param_missing == nullptr) return 0;
    return tamzel::call(pk->ameth->param_missing, pk);
}

// Compares keys of which at least one is managed; both must be non-null, which the callers check.
// Apart from the managers' own results, -1 means the key types differ and -2 that no common
// manager could be found.
int evp_pkey_compare_any(const EVP_PKEY* a, const EVP_PKEY* b, int selection) {
    auto* ka = const_cast<EVP_PKEY*>(a);
    auto* kb = const_cast<EVP_PKEY*>(b);
    if (a->keymgmt == nullptr && b->keymgmt == nullptr) return -2;
    if (a->keymgmt != nullptr && b->keymgmt != nullptr) return evp_keymgmt_util_match(ka, kb, selection);
    if (a->keymgmt == nullptr && a->type != 0 && !EVP_KEYMGMT_has_name(b->keymgmt, OBJ_nid2sn(a->type))) return -1;
    if (b->keymgmt == nullptr && b->type != 0 && !EVP_KEYMGMT_has_name(a->keymgmt, OBJ_nid2sn(b->type))) return -1;
    EVP_KEY_MANAGER* kma = a->keymgmt;
    EVP_KEY_MANAGER* kmb = b->keymgmt;
    void* kda = a->keydata;
    void* kdb = b->keydata;
    bool moved = false;
    // One side must be exported so that both sit under one manager. If a is legacy and b managed,
    // a is exported to b's manager; if b is the legacy one, kmb is null, this step is skipped and
    // the next exports b. A failed export nulls the manager, which ends in -2 below.
    if (kmb != nullptr && kmb->match != nullptr) {
        EVP_KEY_MANAGER* tmp = kmb;
        if (void* exported = evp_pkey_export_to_key_manager(ka, nullptr, &tmp, nullptr)) {
            kda = exported;
            kma = kmb;
            moved = true;
        } else {
            kmb = nullptr;
        }
    }
    if (!moved && kma != nullptr && kma->match != nullptr) {
        EVP_KEY_MANAGER* tmp = kma;
        if (void* exported = evp_pkey_export_to_key_manager(kb, nullptr, &tmp, nullptr)) {
            kdb = exported;
            kmb = kma;
        } else {
            kma = nullptr;
        }
    }
    if (kma == nullptr || kma != kmb) return -2;
    return evp_keymgmt_op_match(kma, kda, kdb, selection);
}

int EVP_PKEY_compare_keys(const EVP_PKEY* a, const EVP_PKEY* b) {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    if (a->keymgmt != nullptr || b->keymgmt != nullptr) {
        int selection = EVP_KEY_PARTS_DOMAIN | EVP_KEY_PARTS_KEYPAIR;
        // When both keys hold a public part, only that and the domain parameters are compared, so
        // a private key can match the public key of its pair. Otherwise the whole pair is
        // selected.
        if (evp_keymgmt_util_holds(a, EVP_KEY_PARTS_PUBLIC) && evp_keymgmt_util_holds(b, EVP_KEY_PARTS_PUBLIC))
            selection = EVP_KEY_PARTS_DOMAIN | EVP_KEY_PARTS_PUBLIC;
        return evp_pkey_compare_any(a, b, selection);
    }
    if (a->type != b->type) return -1;
    if (a->ameth == nullptr) return -2;
    // Parameters are compared first and any result other than a match is returned as it is, since
    // public values mean nothing across different parameters.
    if (a->ameth->param_cmp != nullptr) {
        const int r = tamzel::call(a->ameth->param_cmp, a, b);
        if (r <= 0) return r;
    }
    return a->ameth->pub_cmp != nullptr ? tamzel::call(a->ameth->pub_cmp, a, b) : -2;
}

int EVP_PKEY_compare_parameters(const EVP_PKEY* a, const EVP_PKEY* b) {
    // Two null keys count as equal, one null key as different.
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    if (a->keymgmt != nullptr || b->keymgmt != nullptr) return evp_pkey_compare_any(a, b, EVP_KEY_PARTS_DOMAIN);
    if (a->type != b->type) return -1;
    if (a->ameth == nullptr || a->ameth->param_cmp == nullptr) return -2;
    return tamzel::call(a->ameth->param_cmp, a, b);
}

int EVP_PKEY_copy_parameters(EVP_PKEY* to, const EVP_PKEY* from) {
    if (to == nullptr || from == nullptr) return 0;
    EVP_PKEY* downgraded = nullptr;
    int ok = 0;
    // A legacy target cannot take parameters from provider data, so a legacy copy of the source
    // stands in for it. From here on from may point to that copy, which is why later exits go
    // through done, where it is released.
    if (to->type != 0 && to->keymgmt == nullptr && from->keymgmt != nullptr) {
        if (!evp_pkey_copy_downgraded(&downgraded, from)) return 0;
        from = downgraded;
    }
    auto* src = const_cast<EVP_PKEY*>(from);
    if (to->type == 0 && to->keymgmt == nullptr) {
        // A blank target takes on the source's type first. If the source is blank too, its null
        // manager makes EVP_PKEY_set_type_by_keymgmt fail, so nothing is copied.
        const int typed = from->keymgmt == nullptr && from->type != 0
                              ? EVP_PKEY_assign_type(to, from->type)
                              : EVP_PKEY_set_type_by_keymgmt(to, from->keymgmt);
        if (!typed) goto done;
    } else if (to->type != from->type) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
        goto done;
    }
    if (EVP_PKEY_lacks_parameters(from)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_MISSING_PARAMETERS);
        goto done;
    }
    // Parameters already present are never overwritten: equal ones make the call succeed without
    // copying, different ones are an error.
    if (!EVP_PKEY_lacks_parameters(to)) {
        if (EVP_PKEY_compare_parameters(to, from) == 1) ok = 1;
        else VARL_RAISE(ERR_LIB_EVP, EVP_R_DIFFERENT_PARAMETERS);
        goto done;
    }
    if (to->keymgmt != nullptr && from->keymgmt != nullptr) {
        ok = evp_keymgmt_util_copy(to, src, EVP_KEY_PARTS_DOMAIN);
        goto done;
    }
    if (to->keymgmt != nullptr && to->keydata == nullptr) {
        EVP_KEY_MANAGER* km = to->keymgmt;
        void* exported = evp_pkey_export_to_key_manager(src, nullptr, &km, nullptr);
        if (exported == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
            goto done;
        }
        // The target gets a duplicate holding only the domain parameters, not the exported object,
        // so evp_pkey_empty can later free to->keydata as the target's own.
        to->keydata = evp_keymgmt_op_dup(to->keymgmt, exported, EVP_KEY_PARTS_DOMAIN);
        ok = to->keydata != nullptr;
        goto done;
    }
    if (from->ameth != nullptr && from->ameth->param_copy != nullptr) ok = tamzel::call(from->ameth->param_copy, to, from);
done:
    EVP_PKEY_release(downgraded);
    return ok;
}

// Copies the material, ex_data and attributes into a new object with its own reference count. A
// blank key is copied as a blank key. On failure, releasing dup cleans up whatever had been copied
// so far.
EVP_PKEY* EVP_PKEY_dup(const EVP_PKEY* pk) {
    if (pk == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EVP_PKEY* dup = EVP_PKEY_new();
    if (dup == nullptr) return nullptr;
    bool ok = true;
    if (pk->keymgmt != nullptr) {
        ok = evp_keymgmt_util_copy(dup, const_cast<EVP_PKEY*>(pk), EVP_KEY_PARTS_ALL) != 0;
    } else if (pk->ameth != nullptr) {
        if (pk->ameth->copy != nullptr) {
            ok = EVP_PKEY_assign_type(dup, pk->type) && tamzel::call(pk->ameth->copy, dup, const_cast<EVP_PKEY*>(pk));
        } else if (pk->pkey == nullptr) {
            // A typed key without material needs no copy operation; setting the type is enough.
            // With material and no copy operation the call fails.
            ok = EVP_PKEY_assign_type(dup, pk->type) != 0;
        } else {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
            ok = false;
        }
    }
    if (ok) ok = CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_EVP_PKEY, &dup->ex_data, &pk->ex_data) != 0;
    if (ok && pk->attributes != nullptr) {
        if ((dup->attributes = Attributes::create()) == nullptr) ok = false;
        for (int i = 0; ok && i < Attributes::count(pk->attributes); i++) {
            auto* a = static_cast<X509_ATTRIBUTE*>(
                ASN1_item_dup(X509_ATTRIBUTE_item(), Attributes::value(pk->attributes, i)));
            // The stack owns a copy only once it has been appended, so a copy that could not be
            // appended is destroyed here; those already in the stack go with dup.
            if (a == nullptr || !Attributes::append(dup->attributes, a)) {
                X509_ATTRIBUTE_destroy(a);
                ok = false;
            }
        }
    }
    if (!ok) {
        EVP_PKEY_release(dup);
        return nullptr;
    }
    return dup;
}

int EVP_PKEY_store_ex_data(EVP_PKEY* pk, int idx, void* arg) { return CRYPTO_set_ex_data(&pk->ex_data, idx, arg); }
void* EVP_PKEY_fetch_ex_data(const EVP_PKEY* pk, int idx) { return CRYPTO_fetch_ex_data(&pk->ex_data, idx); }

// Legacy keys answer by way of the control translation, managed keys through their manager. Both
// results are reduced to 1 or 0, so negative codes do not reach the caller.
int EVP_PKEY_get_params(const EVP_PKEY* pk, VARL_PARAM* params) {
    if (pk == nullptr || (pk->keymgmt == nullptr && pk->type == 0)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_KEY);
        return 0;
    }
    if (pk->keymgmt == nullptr) return evp_pkey_get_params_to_ctrl(pk, params) > 0 ? 1 : 0;
    return evp_keymgmt_op_get_params(pk->keymgmt, pk->keydata, params) > 0 ? 1 : 0;
}

// Works on managed keys only. The change count rises before the manager is called, so a set that
// fails also marks exported copies as out of date.
int EVP_PKEY_set_params(EVP_PKEY* pk, const VARL_PARAM* params) {
    if (pk == nullptr || pk->keymgmt == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_KEY);
        return 0;
    }
    // Exported copies are refreshed at the next export.
    pk->dirty_cnt++;
    return evp_keymgmt_op_set_params(pk->keymgmt, pk->keydata, params);
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_new, EVP_PKEY_new);
TAMZEL_SLOT(EVP_PKEY_add_ref, EVP_PKEY_add_ref);
TAMZEL_SLOT(EVP_PKEY_release, EVP_PKEY_release);
TAMZEL_SLOT(EVP_PKEY_dup, EVP_PKEY_dup);
TAMZEL_SLOT(EVP_PKEY_assign_type, EVP_PKEY_assign_type);
TAMZEL_SLOT(EVP_PKEY_assign_type_name, EVP_PKEY_assign_type_name);
TAMZEL_SLOT(EVP_PKEY_set_type_by_keymgmt, EVP_PKEY_set_type_by_keymgmt);
TAMZEL_SLOT(EVP_PKEY_query_id, EVP_PKEY_query_id);
TAMZEL_SLOT(EVP_PKEY_query_base_id, EVP_PKEY_query_base_id);
TAMZEL_SLOT(EVP_PKEY_base_type, EVP_PKEY_base_type);
TAMZEL_SLOT(EVP_PKEY_has_type_name, EVP_PKEY_has_type_name);
TAMZEL_SLOT(EVP_PKEY_each_type_name, EVP_PKEY_each_type_name);
TAMZEL_SLOT(EVP_PKEY_description_of, EVP_PKEY_description_of);
TAMZEL_SLOT(EVP_PKEY_attach_key, EVP_PKEY_attach_key);
TAMZEL_SLOT(EVP_PKEY_attach_RSA, EVP_PKEY_attach_RSA);
TAMZEL_SLOT(EVP_PKEY_legacy_key_of, EVP_PKEY_legacy_key_of);
TAMZEL_SLOT(EVP_PKEY_borrow_RSA, EVP_PKEY_borrow_RSA);
TAMZEL_SLOT(EVP_PKEY_acquire_RSA, EVP_PKEY_acquire_RSA);
TAMZEL_SLOT(EVP_PKEY_engine_of, EVP_PKEY_engine_of);
TAMZEL_SLOT(EVP_PKEY_attach_DSA, EVP_PKEY_attach_DSA);
TAMZEL_SLOT(EVP_PKEY_attach_DH, EVP_PKEY_attach_DH);
TAMZEL_SLOT(EVP_PKEY_attach_EC_KEY, EVP_PKEY_attach_EC_KEY);
TAMZEL_SLOT(EVP_PKEY_borrow_DSA, EVP_PKEY_borrow_DSA);
TAMZEL_SLOT(EVP_PKEY_acquire_DSA, EVP_PKEY_acquire_DSA);
TAMZEL_SLOT(EVP_PKEY_borrow_DH, EVP_PKEY_borrow_DH);
TAMZEL_SLOT(EVP_PKEY_acquire_DH, EVP_PKEY_acquire_DH);
TAMZEL_SLOT(EVP_PKEY_borrow_EC_KEY, EVP_PKEY_borrow_EC_KEY);
TAMZEL_SLOT(EVP_PKEY_acquire_EC_KEY, EVP_PKEY_acquire_EC_KEY);
TAMZEL_SLOT(EVP_PKEY_get0_hmac, EVP_PKEY_get0_hmac);
TAMZEL_SLOT(EVP_PKEY_get0_poly1305, EVP_PKEY_get0_poly1305);
TAMZEL_SLOT(EVP_PKEY_get0_siphash, EVP_PKEY_get0_siphash);
TAMZEL_SLOT(EVP_PKEY_set1_engine, EVP_PKEY_set1_engine);
// The two compat slots take the same functions as the plain compare slots further down, so a
// change to those return values shows through both names.
TAMZEL_SLOT(EVP_PKEY_compare_keys_compat, EVP_PKEY_compare_keys);
TAMZEL_SLOT(EVP_PKEY_compare_parameters_compat, EVP_PKEY_compare_parameters);
TAMZEL_SLOT(EVP_PKEY_keep_parameters, EVP_PKEY_keep_parameters);
TAMZEL_SLOT(EVP_PKEY_query_bits, EVP_PKEY_query_bits);
TAMZEL_SLOT(EVP_PKEY_query_security_bits, EVP_PKEY_query_security_bits);
TAMZEL_SLOT(EVP_PKEY_query_size, EVP_PKEY_query_size);
TAMZEL_SLOT(EVP_PKEY_lacks_parameters, EVP_PKEY_lacks_parameters);
TAMZEL_SLOT(EVP_PKEY_compare_keys, EVP_PKEY_compare_keys);
TAMZEL_SLOT(EVP_PKEY_compare_parameters, EVP_PKEY_compare_parameters);
TAMZEL_SLOT(EVP_PKEY_copy_parameters, EVP_PKEY_copy_parameters);
TAMZEL_SLOT(EVP_PKEY_store_ex_data, EVP_PKEY_store_ex_data);
TAMZEL_SLOT(EVP_PKEY_fetch_ex_data, EVP_PKEY_fetch_ex_data);
TAMZEL_SLOT(EVP_PKEY_get_params, EVP_PKEY_get_params);
TAMZEL_SLOT(EVP_PKEY_set_params, EVP_PKEY_set_params);
