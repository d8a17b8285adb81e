// KDF methods: the record built from a provider's dispatch table, fetching
// and the method readers.
#include "internal/evp_mac_kdf.h"
#include "internal/slots.h"

namespace {

using tamzel::evp::fill_first;

// Puts one dispatch entry into its slot and counts the required ones: ctxfns covers newctx and
// freectx, derive covers the derive entry. The other entries are optional and go uncounted, which
// is why their callers test for null first. An id with no case is ignored.
void fill(evp_kdf_fns& f, int id, void (*fn)(void), int& ctxfns, int& derive) {
    switch (id) {
        // The count must come before the fill, while an empty slot still marks the first entry
        // with this id. For ids 1, 1, 3, 5 ctxfns grows by 1, 0 and 1 to reach 2; counting every
        // entry would give 3 and fail the test in from_algorithm.
        case 1: ctxfns += !f.newctx; fill_first(f.newctx, fn); break;
        case 2: fill_first(f.dupctx, fn); break;
        case 3: ctxfns += !f.freectx; fill_first(f.freectx, fn); break;
        case 4: fill_first(f.reset, fn); break;
        case 5: derive += !f.derive; fill_first(f.derive, fn); break;
        case 6: fill_first(f.gettable_params, fn); break;
        case 7: fill_first(f.gettable_ctx_params, fn); break;
        case 8: fill_first(f.settable_ctx_params, fn); break;
        case 9: fill_first(f.get_params, fn); break;
        case 10: fill_first(f.get_ctx_params, fn); break;
        case 11: fill_first(f.set_ctx_params, fn); break;
        case tamzel::direct::kKdfTls13Entries: fill_first(f.tls13_entries, fn); break;
        default: break;
    }
}

void* from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    // Both counters start at 0 for each row and are captured by reference, so the second lambda
    // sees what the first one added up. A table with only ids 1 and 5 ends with ctxfns at 1 and
    // does not pass.
    int ctxfns = 0, derive = 0;
    return tamzel::evp::method_from_row<EVP_KDF>(
        name_id, row, prov, [&](evp_kdf_fns& f, int id, void (*fn)(void)) { fill(f, id, fn, ctxfns, derive); },
        [&](const evp_kdf_fns&) { return ctxfns == 2 && derive == 1; });
}

// Adapters to the void pointer signatures that the fetch calls take. The cast holds because the
// records handed over are those from_algorithm built as EVP_KDF.
int store_add_ref(void* m) { return EVP_KDF_add_ref(static_cast<EVP_KDF*>(m)); }
void store_release(void* m) { EVP_KDF_release(static_cast<EVP_KDF*>(m)); }

}  // namespace

extern "C" {

EVP_KDF* EVP_KDF_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties) {
    return static_cast<EVP_KDF*>(
        evp_fetch_method(libctx, VARL_OP_KDF, algorithm, properties, from_algorithm, store_add_ref, store_release));
}

void EVP_KDF_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_KDF* kdf, void* arg), void* arg) {
    evp_fetch_each(libctx, VARL_OP_KDF, reinterpret_cast<void (*)(void*, void*)>(fn), arg, from_algorithm,
                   store_add_ref, store_release);
}

int EVP_KDF_add_ref(EVP_KDF* kdf) { return tamzel::evp::method_add_ref(kdf); }
void EVP_KDF_release(EVP_KDF* kdf) { tamzel::evp::method_release(kdf); }
// This and the next two readers hand out pointers held in the record, not copies, and need a
// non-null kdf.
const char* EVP_KDF_name_of(const EVP_KDF* kdf) { return kdf->type_name; }
const char* EVP_KDF_description_of(const EVP_KDF* kdf) { return kdf->description; }
const VARL_PROVIDER* EVP_KDF_provider_of(const EVP_KDF* kdf) { return kdf->prov; }
int EVP_KDF_name_number_of(const EVP_KDF* kdf) { return kdf->name_id; }

int EVP_KDF_matches_name(const EVP_KDF* kdf, const char* name) {
    return kdf ? evp_name_matches(kdf->prov, kdf->name_id, kdf->type_name, name) : 0;
}

int EVP_KDF_each_name(const EVP_KDF* kdf, void (*fn)(const char* name, void* data), void* data) {
    // Without a provider fn is not called and the result is still 1, so success does not prove
    // that a name was seen.
    return kdf->prov ? evp_each_name(kdf->prov, kdf->name_id, fn, data) : 1;
}

int EVP_KDF_read_params(EVP_KDF* kdf, VARL_PARAM* params) {
    return kdf->fns.get_params ? tamzel::call(kdf->fns.get_params, params) : 1;
}

// The method's own parameters need no context, so this entry gets no algctx argument. The two
// lists below describe context parameters and pass nullptr in its place.
const VARL_PARAM* EVP_KDF_param_list(const EVP_KDF* kdf) {
    return tamzel::evp::method_list(kdf, kdf->fns.gettable_params);
}
const VARL_PARAM* EVP_KDF_ctx_param_list(const EVP_KDF* kdf) {
    return tamzel::evp::method_list(kdf, kdf->fns.gettable_ctx_params, nullptr);
}
const VARL_PARAM* EVP_KDF_ctx_settable_list(const EVP_KDF* kdf) {
    return tamzel::evp::method_list(kdf, kdf->fns.settable_ctx_params, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(EVP_KDF_obtain, EVP_KDF_obtain);
TAMZEL_SLOT(EVP_KDF_add_ref, EVP_KDF_add_ref);
TAMZEL_SLOT(EVP_KDF_release, EVP_KDF_release);
TAMZEL_SLOT(EVP_KDF_name_of, EVP_KDF_name_of);
TAMZEL_SLOT(EVP_KDF_description_of, EVP_KDF_description_of);
TAMZEL_SLOT(EVP_KDF_provider_of, EVP_KDF_provider_of);
TAMZEL_SLOT(EVP_KDF_matches_name, EVP_KDF_matches_name);
TAMZEL_SLOT(EVP_KDF_each_name, EVP_KDF_each_name);
TAMZEL_SLOT(EVP_KDF_each_provided, EVP_KDF_each_provided);
TAMZEL_SLOT(EVP_KDF_read_params, EVP_KDF_read_params);
TAMZEL_SLOT(EVP_KDF_param_list, EVP_KDF_param_list);
TAMZEL_SLOT(EVP_KDF_ctx_param_list, EVP_KDF_ctx_param_list);
TAMZEL_SLOT(EVP_KDF_ctx_settable_list, EVP_KDF_ctx_settable_list);
