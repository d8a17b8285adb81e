// Encoder methods: the record built from a provider's encoder table, the
// encoder store of the library context, steps and the accessors.
#include "internal/codec_impl.h"
#include "internal/context.h"
#include "internal/slots.h"

using tamzel::codec::MethodHead;

namespace {

const EVP_FETCH_KIND kEncoderKind = {VARL_LIB_CTX_ENCODER_STORE_SLOT, ERR_LIB_ENCODER, "Name", nullptr};

template <class F>
void fill_first(F& slot, void (*fn)(void)) {
    if (slot == nullptr) slot = reinterpret_cast<F>(fn);
}

void encoder_free(VARL_ENCODER* e) {
    tamzel::codec::head_free(&e->head);
    VARL_free(e);
}

void fill(VARL_ENCODER* e, uint32_t id, void (*fn)(void)) {
    switch (id) {
        case VARL_FUNC_ENCODER_NEWCTX: fill_first(e->newctx, fn); break;
        case VARL_FUNC_ENCODER_FREECTX: fill_first(e->freectx, fn); break;
        case VARL_FUNC_ENCODER_GET_PARAMS: fill_first(e->get_params, fn); break;
        case VARL_FUNC_ENCODER_GETTABLE_PARAMS: fill_first(e->gettable_params, fn); break;
        case VARL_FUNC_ENCODER_SET_CTX_PARAMS: fill_first(e->set_ctx_params, fn); break;
        case VARL_FUNC_ENCODER_SETTABLE_CTX_PARAMS: fill_first(e->settable_ctx_params, fn); break;
        case VARL_FUNC_ENCODER_DOES_SELECTION: fill_first(e->does_selection, fn); break;
        case VARL_FUNC_ENCODER_ENCODE: fill_first(e->encode, fn); break;
        case VARL_FUNC_ENCODER_IMPORT_OBJECT: fill_first(e->import_object, fn); break;
        case VARL_FUNC_ENCODER_FREE_OBJECT: fill_first(e->free_object, fn); break;
        default: break;
    }
}

bool valid(const VARL_ENCODER* e) {
    const bool ctx_pair = (e->newctx == nullptr) == (e->freectx == nullptr);
    const bool obj_pair = (e->import_object == nullptr) == (e->free_object == nullptr);
    return e->encode != nullptr && (ctx_pair || obj_pair);
}

void* encoder_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    auto* e = static_cast<VARL_ENCODER*>(VARL_zalloc(sizeof(VARL_ENCODER)));
    if (e == nullptr) {
        VARL_RAISE_AS("varl_encoder_new", ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!tamzel::codec::head_init(&e->head, name_id, row, prov, ERR_LIB_ENCODER, "varl_encoder_new")) {
        encoder_free(e);
        return nullptr;
    }
    for (const VARL_DISPATCH_ENTRY* d = row->implementation; d != nullptr && d->function_id != 0; d++)
        fill(e, d->function_id, d->function);
    if (!valid(e)) {
        encoder_free(e);
        VARL_RAISE_AS("encoder_from_algorithm", ERR_LIB_ENCODER, ERR_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    if (!tamzel::codec::head_take_provider(&e->head, prov)) {
        encoder_free(e);
        return nullptr;
    }
    return e;
}

int store_add_ref(void* m) { return VARL_ENCODER_add_ref(static_cast<VARL_ENCODER*>(m)); }
void store_release(void* m) { VARL_ENCODER_release(static_cast<VARL_ENCODER*>(m)); }

VARL_ENCODER* fetch(VARL_LIBRARY_CONTEXT* libctx, int id, const char* name, const char* properties) {
    return static_cast<VARL_ENCODER*>(evp_fetch_method_of_kind(&kEncoderKind, libctx, VARL_OP_ENCODER, id, name,
                                                               properties, encoder_from_algorithm, store_add_ref,
                                                               store_release));
}

bool null_encoder(const VARL_ENCODER* e) {
    if (e != nullptr) return false;
    VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
    return true;
}

}  // namespace

extern "C" {

VARL_ENCODER* VARL_ENCODER_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* properties) {
    return fetch(libctx, 0, name, properties);
}

VARL_ENCODER* varl_encoder_obtain_by_number(VARL_LIBRARY_CONTEXT* libctx, int id, const char* properties) {
    return fetch(libctx, id, nullptr, properties);
}

int VARL_ENCODER_add_ref(VARL_ENCODER* encoder) {
    tamzel::codec::head_add_ref(&encoder->head);
    return 1;
}

void VARL_ENCODER_release(VARL_ENCODER* encoder) {
    if (encoder != nullptr && tamzel::codec::head_drop_ref(&encoder->head)) encoder_free(encoder);
}

const VARL_PROVIDER* VARL_ENCODER_get0_provider(const VARL_ENCODER* encoder) {
    return null_encoder(encoder) ? nullptr : encoder->head.prov;
}

const char* VARL_ENCODER_get0_properties(const VARL_ENCODER* encoder) {
    return null_encoder(encoder) ? nullptr : encoder->head.row->property_definition;
}

const PROPERTY_SET* varl_encoder_parsed_properties(const VARL_ENCODER* encoder) {
    return null_encoder(encoder) ? nullptr : encoder->head.props;
}

int varl_encoder_get_number(const VARL_ENCODER* encoder) {
    return null_encoder(encoder) ? 0 : encoder->head.name_id;
}

const char* VARL_ENCODER_name_of(const VARL_ENCODER* encoder) {
    return encoder != nullptr ? encoder->head.type_name : nullptr;
}

const char* VARL_ENCODER_description_of(const VARL_ENCODER* encoder) {
    return encoder != nullptr ? encoder->head.row->algorithm_description : nullptr;
}

int VARL_ENCODER_matches_name(const VARL_ENCODER* encoder, const char* name) {
    return encoder != nullptr ? tamzel::codec::head_matches_name(&encoder->head, name) : 0;
}

void VARL_ENCODER_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(VARL_ENCODER* encoder, void* arg),
                                void* arg) {
    evp_fetch_each_of_kind(&kEncoderKind, libctx, VARL_OP_ENCODER, reinterpret_cast<void (*)(void*, void*)>(fn), arg,
                           encoder_from_algorithm, store_add_ref, store_release);
}

int VARL_ENCODER_each_name(const VARL_ENCODER* encoder, void (*fn)(const char* name, void* data), void* data) {
    return encoder != nullptr ? tamzel::codec::head_each_name(&encoder->head, fn, data) : 0;
}

int VARL_ENCODER_read_params(VARL_ENCODER* encoder, VARL_PARAM params[]) {
    if (encoder == nullptr || encoder->get_params == nullptr) return 0;
    return tamzel::call(encoder->get_params, params);
}

const VARL_PARAM* VARL_ENCODER_param_descriptors(const VARL_ENCODER* encoder) {
    if (encoder == nullptr || encoder->gettable_params == nullptr) return nullptr;
    return tamzel::call(encoder->gettable_params, tamzel::codec::head_provctx(&encoder->head));
}

const VARL_PARAM* VARL_ENCODER_ctx_param_descriptors(const VARL_ENCODER* encoder) {
    if (encoder == nullptr || encoder->settable_ctx_params == nullptr) return nullptr;
    return tamzel::call(encoder->settable_ctx_params, tamzel::codec::head_provctx(&encoder->head));
}

int varl_encoder_store_flush_cache(VARL_LIBRARY_CONTEXT* libctx) {
    METHOD_STORE* store = evp_fetch_store_in_slot(libctx, VARL_LIB_CTX_ENCODER_STORE_SLOT);
    return store != nullptr ? varl_method_store_clear_cache(store) : 1;
}

int varl_encoder_store_drop_provider(const VARL_PROVIDER* prov) {
    METHOD_STORE* store = evp_fetch_store_in_slot(varl_provider_lib_ctx(prov), VARL_LIB_CTX_ENCODER_STORE_SLOT);
    return store != nullptr ? varl_method_store_drop_provider(store, prov) : 1;
}

VARL_ENCODER* VARL_ENCODER_STEP_encoder_of(VARL_ENCODER_STEP* step) {
    return step != nullptr ? step->encoder : nullptr;
}

void* VARL_ENCODER_STEP_encoder_ctx_of(VARL_ENCODER_STEP* step) {
    return step != nullptr ? step->encoderctx : nullptr;
}

const char* VARL_ENCODER_STEP_output_type_of(VARL_ENCODER_STEP* step) {
    return step != nullptr ? step->output_type : nullptr;
}

const char* VARL_ENCODER_STEP_output_structure_of(VARL_ENCODER_STEP* step) {
    return step != nullptr ? step->output_structure : nullptr;
}

}  // extern "C"

TAMZEL_SLOT(VARL_ENCODER_obtain, VARL_ENCODER_obtain);
TAMZEL_SLOT(VARL_ENCODER_add_ref, VARL_ENCODER_add_ref);
TAMZEL_SLOT(VARL_ENCODER_release, VARL_ENCODER_release);
TAMZEL_SLOT(VARL_ENCODER_get0_provider, VARL_ENCODER_get0_provider);
TAMZEL_SLOT(VARL_ENCODER_get0_properties, VARL_ENCODER_get0_properties);
TAMZEL_SLOT(VARL_ENCODER_name_of, VARL_ENCODER_name_of);
TAMZEL_SLOT(VARL_ENCODER_description_of, VARL_ENCODER_description_of);
TAMZEL_SLOT(VARL_ENCODER_matches_name, VARL_ENCODER_matches_name);
TAMZEL_SLOT(VARL_ENCODER_each_provided, VARL_ENCODER_each_provided);
TAMZEL_SLOT(VARL_ENCODER_each_name, VARL_ENCODER_each_name);
TAMZEL_SLOT(VARL_ENCODER_read_params, VARL_ENCODER_read_params);
TAMZEL_SLOT(VARL_ENCODER_param_descriptors, VARL_ENCODER_param_descriptors);
TAMZEL_SLOT(VARL_ENCODER_ctx_param_descriptors, VARL_ENCODER_ctx_param_descriptors);
TAMZEL_SLOT(VARL_ENCODER_STEP_encoder_of, VARL_ENCODER_STEP_encoder_of);
TAMZEL_SLOT(VARL_ENCODER_STEP_encoder_ctx_of, VARL_ENCODER_STEP_encoder_ctx_of);
TAMZEL_SLOT(VARL_ENCODER_STEP_output_type_of, VARL_ENCODER_STEP_output_type_of);
TAMZEL_SLOT(VARL_ENCODER_STEP_output_structure_of, VARL_ENCODER_STEP_output_structure_of);
