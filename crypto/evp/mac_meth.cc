// MAC methods: the record built from a provider's dispatch table, fetching
// and the method readers.
#include "internal/evp_mac_kdf.h"
#include "internal/slots.h"

namespace {

using tamzel::evp::fill_first;

// Sorts one dispatch entry into its slot and keeps two tallies of required entries: ctxfns for
// newctx and freectx, compfns for init, update and final. The ids are numbered apart from the KDF
// ones: 4 is init here but reset there, so the two switches cannot be merged.
void fill(evp_mac_fns& f, int id, void (*fn)(void), int& ctxfns, int& compfns) {
    switch (id) {
        case 1: ctxfns += !f.newctx; fill_first(f.newctx, fn); break;
        case 2: fill_first(f.dupctx, fn); break;
        case 3: ctxfns += !f.freectx; fill_first(f.freectx, fn); break;
        // Adds 1 only while the slot is empty, so a repeated id cannot stand in for a missing one.
        // Ids 4, 4, 5 bring compfns to 2, not 3, and the missing final is noticed.
        case 4: compfns += !f.init; fill_first(f.init, fn); break;
        case 5: compfns += !f.update; fill_first(f.update, fn); break;
        case 6: compfns += !f.final; fill_first(f.final, fn); break;
        case 7: fill_first(f.get_params, fn); break;
        case 8: fill_first(f.get_ctx_params, fn); break;
        case 9: fill_first(f.set_ctx_params, fn); break;
        case 10: fill_first(f.gettable_params, fn); break;
        case 11: fill_first(f.gettable_ctx_params, fn); break;
        case 12: fill_first(f.settable_ctx_params, fn); break;
        // Optional: without it EVP_MAC_CTX_output_size falls back to the size parameter and
        // EVP_MAC_finish takes the general path.
        case tamzel::direct::kMacOutputSize: fill_first(f.output_size, fn); break;
        default: break;
    }
}

void* from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    int ctxfns = 0, compfns = 0;
    // The test reads the tallies, not the record, so it is meaningful only after the table has
    // been run through fill. Ids 1, 3, 4, 5 and 6 are the least that pass, giving 2 and 3.
    return tamzel::evp::method_from_row<EVP_MAC>(
        name_id, row, prov, [&](evp_mac_fns& f, int id, void (*fn)(void)) { fill(f, id, fn, ctxfns, compfns); },
        [&](const evp_mac_fns&) { return ctxfns == 2 && compfns == 3; });
}

// The fetch code handles records as void pointers; these restore the EVP_MAC type that
// from_algorithm created.
int store_add_ref(void* m) { return EVP_MAC_add_ref(static_cast<EVP_MAC*>(m)); }
void store_release(void* m) { EVP_MAC_release(static_cast<EVP_MAC*>(m)); }

}  // namespace

extern "C" {

// The result is null on failure; otherwise the caller holds a reference and must give it back with
// EVP_MAC_release, as EVP_Q_mac does.
EVP_MAC* EVP_MAC_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties) {
    return static_cast<EVP_MAC*>(
        evp_fetch_method(libctx, VARL_OP_MAC, algorithm, properties, from_algorithm, store_add_ref, store_release));
}

void EVP_MAC_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_MAC* mac, void* arg), void* arg) {
    evp_fetch_each(libctx, VARL_OP_MAC, reinterpret_cast<void (*)(void*, void*)>(fn), arg, from_algorithm,
                   store_add_ref, store_release);
}

int EVP_MAC_add_ref(EVP_MAC* mac) { return tamzel::evp::method_add_ref(mac); }
void EVP_MAC_release(EVP_MAC* mac) { tamzel::evp::method_release(mac); }
const char* EVP_MAC_name_of(const EVP_MAC* mac) { return mac->type_name; }
const char* EVP_MAC_description_of(const EVP_MAC* mac) { return mac->description; }
const VARL_PROVIDER* EVP_MAC_provider_of(const EVP_MAC* mac) { return mac->prov; }
int EVP_MAC_name_number_of(const EVP_MAC* mac) { return mac->name_id; }

int EVP_MAC_matches_name(const EVP_MAC* mac, const char* name) {
    // A null method matches nothing and gives 0, whereas the plain readers above need a non-null
    // mac.
    return mac ? evp_name_matches(mac->prov, mac->name_id, mac->type_name, name) : 0;
}

int EVP_MAC_each_name(const EVP_MAC* mac, void (*fn)(const char* name, void* data), void* data) {
    // A record without a provider reports 1 with no call to fn, so a caller that needs a name must
    // note whether fn ran.
    return mac->prov ? evp_each_name(mac->prov, mac->name_id, fn, data) : 1;
}

int EVP_MAC_read_params(EVP_MAC* mac, VARL_PARAM* params) {
    // The getter is optional, and its absence counts as success with params untouched.
    return mac->fns.get_params ? tamzel::call(mac->fns.get_params, params) : 1;
}

const VARL_PARAM* EVP_MAC_param_list(const EVP_MAC* mac) {
    return tamzel::evp::method_list(mac, mac->fns.gettable_params);
}
const VARL_PARAM* EVP_MAC_ctx_param_list(const EVP_MAC* mac) {
    return tamzel::evp::method_list(mac, mac->fns.gettable_ctx_params, nullptr);
}
// Can be asked before any context exists, hence the nullptr for algctx. EVP_Q_mac uses it that way
// to choose between digest and cipher before it creates its context.
const VARL_PARAM* EVP_MAC_ctx_settable_list(const EVP_MAC* mac) {
    return tamzel::evp::method_list(mac, mac->fns.settable_ctx_params, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(EVP_MAC_obtain, EVP_MAC_obtain);
TAMZEL_SLOT(EVP_MAC_add_ref, EVP_MAC_add_ref);
TAMZEL_SLOT(EVP_MAC_release, EVP_MAC_release);
TAMZEL_SLOT(EVP_MAC_name_of, EVP_MAC_name_of);
TAMZEL_SLOT(EVP_MAC_description_of, EVP_MAC_description_of);
TAMZEL_SLOT(EVP_MAC_provider_of, EVP_MAC_provider_of);
TAMZEL_SLOT(EVP_MAC_matches_name, EVP_MAC_matches_name);
TAMZEL_SLOT(EVP_MAC_each_name, EVP_MAC_each_name);
TAMZEL_SLOT(EVP_MAC_each_provided, EVP_MAC_each_provided);
TAMZEL_SLOT(EVP_MAC_read_params, EVP_MAC_read_params);
TAMZEL_SLOT(EVP_MAC_param_list, EVP_MAC_param_list);
TAMZEL_SLOT(EVP_MAC_ctx_param_list, EVP_MAC_ctx_param_list);
TAMZEL_SLOT(EVP_MAC_ctx_settable_list, EVP_MAC_ctx_settable_list);
