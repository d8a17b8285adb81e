// Encoder contexts for keys: the encoders named after the key's type, those
// of the key manager's own provider tried first, and the construct callback
// that hands them the key data or an object imported from its export.
#include "internal/codec_impl.h"
#include "internal/evp_pkey.h"
#include "internal/slots.h"

using tamzel::codec::PtrList;

namespace {

struct KeyEncode {
    const EVP_PKEY* key;
    int selection;
    VARL_ENCODER_STEP* export_step;
    const void* object;
    void* imported;
};

int import_object(const VARL_PARAM params[], void* arg) {
    auto* data = static_cast<KeyEncode*>(arg);
    VARL_ENCODER_STEP* step = data->export_step;
    data->imported = tamzel::call(step->encoder->import_object, step->encoderctx, data->selection, params);
    return data->imported != nullptr;
}

void cleanup(void* arg) {
    auto* data = static_cast<KeyEncode*>(arg);
    if (data->export_step == nullptr) return;
    VARL_ENCODER* e = data->export_step->encoder;
    if (data->imported != nullptr && e->free_object != nullptr) tamzel::call(e->free_object, data->imported);
    data->imported = nullptr;
    data->object = nullptr;
    data->export_step = nullptr;
}

const void* construct(VARL_ENCODER_STEP* step, void* arg) {
    auto* data = static_cast<KeyEncode*>(arg);
    if (data->object != nullptr) return data->object;
    const EVP_KEY_MANAGER* km = data->key->keymgmt;
    if (VARL_ENCODER_get0_provider(step->encoder) == EVP_KEYMGMT_provider_of(km)) {
        data->object = data->key->keydata;
        return data->object;
    }
    data->export_step = step;
    if (!evp_keymgmt_op_export(km, data->key->keydata, data->selection, &import_object, data)) {
        // What was imported before the export failed is not kept.
        cleanup(data);
        return nullptr;
    }
    data->object = data->imported;
    return data->object;
}

struct Visit {
    VARL_ENCODER_CTX* ctx;
    const VARL_PROVIDER* own;
    bool own_pass;
    const tamzel::codec::NameList* names;
};

void visit(VARL_ENCODER* e, void* arg) {
    auto* v = static_cast<Visit*>(arg);
    const bool own = VARL_ENCODER_get0_provider(e) == v->own;
    if (own != v->own_pass) return;
    for (int i = 0; i < v->names->list.n; i++) {
        if (!VARL_ENCODER_matches_name(e, v->names->list.items[i])) continue;
        if (e->does_selection != nullptr &&
            !tamzel::call(e->does_selection, tamzel::codec::head_provctx(&e->head), v->ctx->selection))
            continue;
        if ((own || e->import_object != nullptr) && VARL_ENCODER_CTX_add_encoder(v->ctx, e)) return;
    }
}

}  // namespace

extern "C" {

int varl_encoder_ctx_setup_for_pkey(VARL_ENCODER_CTX* ctx, const EVP_PKEY* pkey, int selection, const char*) {
    auto* data = static_cast<KeyEncode*>(VARL_zalloc(sizeof(KeyEncode)));
    if (data == nullptr) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    tamzel::codec::NameList names{};
    EVP_KEY_MANAGER* km = pkey->keymgmt;
    if (!EVP_KEYMGMT_each_name(km, &tamzel::codec::collect_name, &names) || names.failed) {
        names.list.release();
        VARL_free(data);
        return 0;
    }
    const VARL_PROVIDER* own = EVP_KEYMGMT_provider_of(km);
    VARL_LIBRARY_CONTEXT* libctx = varl_provider_lib_ctx(own);
    // Runs try the list from its end: the key's own provider goes last.
    for (const bool own_pass : {false, true}) {
        Visit v{ctx, own, own_pass, &names};
        VARL_ENCODER_each_provided(libctx, &visit, &v);
    }
    names.list.release();
    if (ctx->steps.n == 0) {
        VARL_free(data);
        return 1;
    }
    data->key = pkey;
    data->selection = selection;
    VARL_ENCODER_CTX_set_construct(ctx, &construct);
    VARL_ENCODER_CTX_set_construct_data(ctx, data);
    VARL_ENCODER_CTX_set_cleanup(ctx, &cleanup);
    return 1;
}

VARL_ENCODER_CTX* VARL_ENCODER_CTX_new_for_pkey(const EVP_PKEY* pkey, int selection, const char* output_type,
                                                const char* output_struct, const char* propquery) {
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (pkey->pkey == nullptr && pkey->keymgmt == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT, "The passed EVP_PKEY must be assigned a key");
        return nullptr;
    }
    VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new();
    if (ctx == nullptr) return nullptr;
    bool ok = VARL_ENCODER_CTX_set_output_type(ctx, output_type) &&
              (output_struct == nullptr || VARL_ENCODER_CTX_set_output_structure(ctx, output_struct)) &&
              VARL_ENCODER_CTX_set_selection(ctx, selection);
    if (ok && pkey->keymgmt != nullptr) ok = varl_encoder_ctx_setup_for_pkey(ctx, pkey, selection, propquery);
    if (!ok) {
        VARL_ENCODER_CTX_destroy(ctx);
        return nullptr;
    }
    VARL_ENCODER_CTX_extend_chain(ctx);
    int save = pkey->save_parameters;
    VARL_PARAM params[2] = {VARL_PARAM_make_int("save-parameters", &save), VARL_PARAM_make_terminator()};
    VARL_ENCODER_CTX_set_params(ctx, params);
    return ctx;
}

}  // extern "C"

TAMZEL_SLOT(VARL_ENCODER_CTX_new_for_pkey, VARL_ENCODER_CTX_new_for_pkey);
