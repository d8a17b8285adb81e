// Key managers: the record built from a provider's key-management table,
// fetching, and one wrapper per function id.
#include "internal/evp_mac_kdf.h"
#include "internal/evp_pkey.h"
#include "internal/namemap.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

using tamzel::evp::fill_first;

// Fills the slot of one dispatch entry; the first entry of an id wins.
void fill(EVP_KEY_MANAGER* km, int id, void (*fn)(void)) {
    switch (id) {
        case EVP_KM_NEW: fill_first(km->new_fn, fn); break;
        case EVP_KM_GEN_INIT: fill_first(km->gen_init, fn); break;
        case EVP_KM_GEN_SET_TEMPLATE: fill_first(km->gen_set_template, fn); break;
        case EVP_KM_GEN_SET_PARAMS: fill_first(km->gen_set_params, fn); break;
        case EVP_KM_GEN_SETTABLE_PARAMS: fill_first(km->gen_settable_params, fn); break;
        case EVP_KM_GEN: fill_first(km->gen, fn); break;
        case EVP_KM_GEN_CLEANUP: fill_first(km->gen_cleanup, fn); break;
        case EVP_KM_LOAD: fill_first(km->load, fn); break;
        case EVP_KM_FREE: fill_first(km->free, fn); break;
        case EVP_KM_GET_PARAMS: fill_first(km->get_params, fn); break;
        case EVP_KM_GETTABLE_PARAMS: fill_first(km->gettable_params, fn); break;
        case EVP_KM_SET_PARAMS: fill_first(km->set_params, fn); break;
        case EVP_KM_SETTABLE_PARAMS: fill_first(km->settable_params, fn); break;
        case EVP_KM_QUERY_OPERATION_NAME: fill_first(km->query_operation_name, fn); break;
        case EVP_KM_HAS: fill_first(km->has, fn); break;
        case EVP_KM_VALIDATE: fill_first(km->validate, fn); break;
        case EVP_KM_MATCH: fill_first(km->match, fn); break;
        case EVP_KM_IMPORT: fill_first(km->import, fn); break;
        case EVP_KM_IMPORT_TYPES: fill_first(km->import_types, fn); break;
        case EVP_KM_EXPORT: fill_first(km->export_fn, fn); break;
        case EVP_KM_EXPORT_TYPES: fill_first(km->export_types, fn); break;
        case EVP_KM_DUP: fill_first(km->dup, fn); break;
        // Ids with no case here are skipped, so a table with further entries still builds a
        // record; valid then judges what was filled.
        default: break;
    }
}

// True when both slots are filled or both are empty. With get_params set and gettable_params empty
// it compares false with true and returns false, so valid refuses the record.
template <class A, class B>
bool pair_complete(A a, B b) {
    return (a == nullptr) == (b == nullptr);
}

// The least a key manager must offer: a way to free key data, a has test and one source of key
// data (new_fn, gen or load). A table with just free, has and load passes. The wrappers below lean
// on these rules: evp_keymgmt_op_free and evp_keymgmt_op_has call their slots without a null test,
// so loosening a rule here means adding a test there.
bool valid(const EVP_KEY_MANAGER* km) {
    return km->free != nullptr && (km->new_fn != nullptr || km->gen != nullptr || km->load != nullptr) &&
           km->has != nullptr && pair_complete(km->get_params, km->gettable_params) &&
           pair_complete(km->set_params, km->settable_params) &&
           pair_complete(km->gen_set_params, km->gen_settable_params) &&
           pair_complete(km->import, km->import_types) && pair_complete(km->export_fn, km->export_types) &&
           (km->gen == nullptr || (km->gen_init != nullptr && km->gen_cleanup != nullptr));
}

// Builder handed to the three look-ups and to EVP_KEYMGMT_each_provided. method_from_row makes the
// record, with fill and valid passed in to load the slots and to check them. The result may be
// null, and the name map is attached just for a record that has a provider.
void* keymgmt_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    auto* km =
        tamzel::evp::method_from_row<EVP_KEY_MANAGER>(name_id, row, prov, {"keymgmt_new"}, __func__, fill, valid);
    // The map already holds the row's names (they were given the number),
    // and a context keeps its map while it lives.
    if (km != nullptr && prov != nullptr) km->names = varl_namemap_of_ctx(varl_provider_lib_ctx(prov));
    return km;
}

// The fetch code handles methods as void pointers; these two adapters give it the reference
// counting of this type.
int store_add_ref(void* m) { return EVP_KEYMGMT_add_ref(static_cast<EVP_KEY_MANAGER*>(m)); }
void store_release(void* m) { EVP_KEYMGMT_release(static_cast<EVP_KEY_MANAGER*>(m)); }

// A key manager without a provider has no provider context, so its functions get null in that
// place.
void* provctx_of(const EVP_KEY_MANAGER* km) { return km->prov != nullptr ? varl_provider_context(km->prov) : nullptr; }

}  // namespace

extern "C" {

// The cast back is right because the builder passed here makes EVP_KEY_MANAGER records. The
// builder and the two reference callbacks must stay a matching set in all three look-ups.
EVP_KEY_MANAGER* EVP_KEYMGMT_lookup(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* properties) {
    return static_cast<EVP_KEY_MANAGER*>(evp_fetch_method(libctx, VARL_OP_KEYMGMT, name, properties,
                                                          keymgmt_from_algorithm, store_add_ref, store_release));
}

// For callers that already hold the number of the name; the builder is the same, so the record has
// the same shape as one found by name.
EVP_KEY_MANAGER* evp_keymgmt_lookup_by_number(VARL_LIBRARY_CONTEXT* libctx, int name_id, const char* properties) {
    return static_cast<EVP_KEY_MANAGER*>(evp_fetch_method_by_number(
        libctx, VARL_OP_KEYMGMT, name_id, properties, keymgmt_from_algorithm, store_add_ref, store_release));
}

// Takes a provider in place of a library context, so the search is tied to that provider.
EVP_KEY_MANAGER* evp_keymgmt_lookup_from_provider(VARL_PROVIDER* prov, const char* name, const char* properties) {
    return static_cast<EVP_KEY_MANAGER*>(evp_fetch_method_from_provider(
        prov, VARL_OP_KEYMGMT, name, properties, keymgmt_from_algorithm, store_add_ref, store_release));
}

int EVP_KEYMGMT_add_ref(EVP_KEY_MANAGER* km) {
    int ref = 0;
    // The count is changed under the record's lock or atomically, so several threads may take
    // references at once. The new count goes to ref and is not needed; the result is always 1.
    CRYPTO_locked_add(&km->refcnt, 1, &ref, km->lock);
    return 1;
}

void EVP_KEYMGMT_release(EVP_KEY_MANAGER* km) { tamzel::evp::method_release(km); }

// These accessors hand out the record's own fields and take no reference, so a caller that keeps a
// pointer must keep km alive as well.
const VARL_PROVIDER* EVP_KEYMGMT_provider_of(const EVP_KEY_MANAGER* km) { return km->prov; }
const char* EVP_KEYMGMT_description_of(const EVP_KEY_MANAGER* km) { return km->description; }
const char* EVP_KEYMGMT_name_of(const EVP_KEY_MANAGER* km) { return km->type_name; }
int evp_keymgmt_name_number(const EVP_KEY_MANAGER* km) { return km->name_id; }

int EVP_KEYMGMT_has_name(const EVP_KEY_MANAGER* km, const char* name) {
    // Without a provider the type name is all there is to compare with, so a record lacking both
    // can match nothing.
    if (km == nullptr || name == nullptr || (km->prov == nullptr && km->type_name == nullptr)) return 0;
    // A provider's method is named first by the first name of its row,
    // which the name map holds under the method's number: asked by that
    // name, it needs no look-up.
    if (km->prov != nullptr && km->name_id != 0 && km->type_name != nullptr &&
        VARNEL_compare_nocase(km->type_name, name) == 0)
        return 1;
    // Asks the map kept in the record, without going through the provider. The test for zero comes
    // first: otherwise a look-up that gives 0 would match a method that has no number.
    if (km->prov != nullptr && km->names != nullptr)
        return km->name_id != 0 && varl_namemap_lookup(km->names, name) == km->name_id;
    // Reached by a method without a provider, which is matched by its type name, or by one that
    // carries no map.
    return evp_name_matches(km->prov, km->name_id, km->type_name, name);
}

void EVP_KEYMGMT_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_KEY_MANAGER* km, void* arg), void* arg) {
    evp_fetch_each(libctx, VARL_OP_KEYMGMT, reinterpret_cast<void (*)(void*, void*)>(fn), arg,
                   keymgmt_from_algorithm, store_add_ref, store_release);
}

int EVP_KEYMGMT_each_name(const EVP_KEY_MANAGER* km, void (*fn)(const char* name, void* data), void* data) {
    // A method without a provider has no names in a map: fn is not called, and the result still
    // counts as success.
    if (km->prov == nullptr) return 1;
    if (km->names != nullptr) return varl_namemap_each_name(km->names, km->name_id, fn, data);
    return evp_each_name(km->prov, km->name_id, fn, data);
}

// In the three list functions null means that the manager offers no such list. The provider
// context is passed because no key data exists at this point.
const VARL_PARAM* EVP_KEYMGMT_gettable_list(const EVP_KEY_MANAGER* km) {
    return km->gettable_params != nullptr ? tamzel::call(km->gettable_params, provctx_of(km)) : nullptr;
}

const VARL_PARAM* EVP_KEYMGMT_settable_list(const EVP_KEY_MANAGER* km) {
    return km->settable_params != nullptr ? tamzel::call(km->settable_params, provctx_of(km)) : nullptr;
}

const VARL_PARAM* EVP_KEYMGMT_gen_settable_list(const EVP_KEY_MANAGER* km) {
    // The first argument is the place of a generation context. The list can be asked for before
    // gen_init has made one, so it is null.
    return km->gen_settable_params != nullptr ? tamzel::call(km->gen_settable_params, nullptr, provctx_of(km))
                                              : nullptr;
}

void* evp_keymgmt_op_new(const EVP_KEY_MANAGER* km) {
    // Null is an ordinary answer here: valid also accepts a manager that makes its keys by gen or
    // load alone.
    return km->new_fn != nullptr ? tamzel::call(km->new_fn, provctx_of(km)) : nullptr;
}

// First step of key generation. The pointer returned is the genctx to hand to the template,
// parameter and gen wrappers, and at last to evp_keymgmt_op_gen_cleanup, whether or not gen
// succeeded.
void* evp_keymgmt_op_gen_init(const EVP_KEY_MANAGER* km, int selection, const VARL_PARAM* params) {
    return km->gen_init != nullptr ? tamzel::call(km->gen_init, provctx_of(km), selection, params) : nullptr;
}

int evp_keymgmt_op_gen_set_template(const EVP_KEY_MANAGER* km, void* genctx, void* templ) {
    // A manager without this slot ignores the template and reports success, while the parameter
    // wrapper below reports failure when its slot is empty.
    return km->gen_set_template != nullptr ? tamzel::call(km->gen_set_template, genctx, templ) : 1;
}

int evp_keymgmt_op_gen_set_params(const EVP_KEY_MANAGER* km, void* genctx, const VARL_PARAM* params) {
    return km->gen_set_params != nullptr ? tamzel::call(km->gen_set_params, genctx, params) : 0;
}

void* evp_keymgmt_op_gen(const EVP_KEY_MANAGER* km, void* genctx, varl_param_callback_fn cb, void* cbarg) {
    return km->gen != nullptr ? tamzel::call(km->gen, genctx, cb, cbarg) : nullptr;
}

void evp_keymgmt_op_gen_cleanup(const EVP_KEY_MANAGER* km, void* genctx) {
    // Testing gen is enough: valid refuses a record that has gen but no gen_cleanup.
    if (km->gen != nullptr) tamzel::call(km->gen_cleanup, genctx);
}

// Accepts a null manager and answers 0, which also covers evp_keymgmt_op_load, since that asks
// here first.
int evp_keymgmt_can_load(const EVP_KEY_MANAGER* km) { return km != nullptr && km->load != nullptr; }

void* evp_keymgmt_op_load(const EVP_KEY_MANAGER* km, const void* reference, size_t reference_sz) {
    return evp_keymgmt_can_load(km) ? tamzel::call(km->load, reference, reference_sz) : nullptr;
}

void evp_keymgmt_op_free(const EVP_KEY_MANAGER* km, void* keydata) { tamzel::call(km->free, keydata); }

int evp_keymgmt_op_get_params(const EVP_KEY_MANAGER* km, void* keydata, VARL_PARAM* params) {
    // An empty slot reports success and leaves the parameters untouched, so a caller must look at
    // return_size to learn whether a value came back. default_digest_name in m_sigver.cc does so
    // and then reads "none".
    return km->get_params != nullptr ? tamzel::call(km->get_params, keydata, params) : 1;
}

int evp_keymgmt_op_set_params(const EVP_KEY_MANAGER* km, void* keydata, const VARL_PARAM* params) {
    return km->set_params != nullptr ? tamzel::call(km->set_params, keydata, params) : 1;
}

const char* evp_keymgmt_op_operation_name(const EVP_KEY_MANAGER* km, int operation_id) {
    if (km == nullptr) return nullptr;
    const char* name =
        km->query_operation_name != nullptr ? tamzel::call(km->query_operation_name, operation_id) : nullptr;
    // A manager that gives no name for the operation is taken to use its own type name for it:
    // with type_name "RSA" and no query function, each operation id yields "RSA".
    return name != nullptr ? name : km->type_name;
}

int evp_keymgmt_op_has(const EVP_KEY_MANAGER* km, const void* keydata, int selection) {
    return tamzel::call(km->has, keydata, selection);
}

int evp_keymgmt_op_validate(const EVP_KEY_MANAGER* km, const void* keydata, int selection, int checktype) {
    // The fallbacks differ on purpose of meaning: without a validate function a key counts as
    // valid (1), but without a match function two keys count as different (0).
    return km->validate != nullptr ? tamzel::call(km->validate, keydata, selection, checktype) : 1;
}

int evp_keymgmt_op_match(const EVP_KEY_MANAGER* km, const void* keydata1, const void* keydata2, int selection) {
    return km->match != nullptr ? tamzel::call(km->match, keydata1, keydata2, selection) : 0;
}

int evp_keymgmt_op_import(const EVP_KEY_MANAGER* km, void* keydata, int selection, const VARL_PARAM* params) {
    // Import and export without a slot fail with 0, unlike the parameter wrappers, so a caller
    // can't take data that was never moved for a success.
    return km->import != nullptr ? tamzel::call(km->import, keydata, selection, params) : 0;
}

const VARL_PARAM* evp_keymgmt_op_import_types(const EVP_KEY_MANAGER* km, int selection) {
    return km->import_types != nullptr ? tamzel::call(km->import_types, selection) : nullptr;
}

int evp_keymgmt_op_export(const EVP_KEY_MANAGER* km, void* keydata, int selection, varl_param_callback_fn cb,
                          void* cbarg) {
    return km->export_fn != nullptr ? tamzel::call(km->export_fn, keydata, selection, cb, cbarg) : 0;
}

const VARL_PARAM* evp_keymgmt_op_export_types(const EVP_KEY_MANAGER* km, int selection) {
    return km->export_types != nullptr ? tamzel::call(km->export_types, selection) : nullptr;
}

void* evp_keymgmt_op_dup(const EVP_KEY_MANAGER* km, const void* keydata, int selection) {
    // Null covers both a manager that can't duplicate and a duplication that failed.
    return km->dup != nullptr ? tamzel::call(km->dup, keydata, selection) : nullptr;
}

}  // extern "C"

// The public EVP_KEYMGMT functions are entered here under their own names; the evp_keymgmt helpers
// are not.
TAMZEL_SLOT(EVP_KEYMGMT_lookup, EVP_KEYMGMT_lookup);
TAMZEL_SLOT(EVP_KEYMGMT_add_ref, EVP_KEYMGMT_add_ref);
TAMZEL_SLOT(EVP_KEYMGMT_release, EVP_KEYMGMT_release);
TAMZEL_SLOT(EVP_KEYMGMT_provider_of, EVP_KEYMGMT_provider_of);
TAMZEL_SLOT(EVP_KEYMGMT_description_of, EVP_KEYMGMT_description_of);
TAMZEL_SLOT(EVP_KEYMGMT_name_of, EVP_KEYMGMT_name_of);
TAMZEL_SLOT(EVP_KEYMGMT_has_name, EVP_KEYMGMT_has_name);
TAMZEL_SLOT(EVP_KEYMGMT_each_provided, EVP_KEYMGMT_each_provided);
TAMZEL_SLOT(EVP_KEYMGMT_each_name, EVP_KEYMGMT_each_name);
TAMZEL_SLOT(EVP_KEYMGMT_gettable_list, EVP_KEYMGMT_gettable_list);
TAMZEL_SLOT(EVP_KEYMGMT_settable_list, EVP_KEYMGMT_settable_list);
TAMZEL_SLOT(EVP_KEYMGMT_gen_settable_list, EVP_KEYMGMT_gen_settable_list);
