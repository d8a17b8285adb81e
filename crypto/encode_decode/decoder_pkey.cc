// Decoder contexts for keys: the decoders named after the wanted key types,
// the decoders that feed them, and the construct callback that turns a
// decoded object reference into a key object.
#include <string.h>

#include "crypto/encode_decode/codec_local.h"
#include "internal/evp_pkey.h"
#include "internal/slots.h"

using tamzel::codec::PtrList;

namespace {

struct KeyConstruct {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    int selection;
    PtrList<EVP_KEY_MANAGER> keymgmts;
    char* object_type;
    EVP_PKEY** target;
};

void construct_free(KeyConstruct* data) {
    if (data == nullptr) return;
    for (int i = 0; i < data->keymgmts.n; i++) EVP_KEYMGMT_release(data->keymgmts.items[i]);
    data->keymgmts.release();
    VARL_free(data->propq);
    VARL_free(data->object_type);
    VARL_free(data);
}

void cleanup(void* arg) { construct_free(static_cast<KeyConstruct*>(arg)); }

EVP_KEY_MANAGER* keymgmt_for(KeyConstruct* data, const VARL_PROVIDER* prov) {
    for (int i = 0; i < data->keymgmts.n; i++) {
        EVP_KEY_MANAGER* km = data->keymgmts.items[i];
        if (EVP_KEYMGMT_provider_of(km) == prov && evp_keymgmt_can_load(km) && data->object_type != nullptr &&
            EVP_KEYMGMT_has_name(km, data->object_type)) {
            EVP_KEYMGMT_add_ref(km);
            return km;
        }
    }
    return data->object_type != nullptr ? EVP_KEYMGMT_lookup(data->libctx, data->object_type, data->propq)
                                        : nullptr;
}

int construct(VARL_DECODER_STEP* step, const VARL_PARAM params[], void* arg) {
    auto* data = static_cast<KeyConstruct*>(arg);
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "data-type");
    if (p != nullptr) {
        char* type = nullptr;
        if (!VARL_PARAM_read_utf8_string(p, &type, 0)) return 0;
        VARL_free(data->object_type);
        data->object_type = type;
    }
    p = VARL_PARAM_find_const(params, "reference");
    if (p == nullptr || p->data_type != VARL_PARAM_OCTET_STRING) return 0;
    VARL_DECODER* decoder = VARL_DECODER_STEP_decoder_of(step);
    const VARL_PROVIDER* prov = decoder->head.prov;
    EVP_KEY_MANAGER* km = keymgmt_for(data, prov);
    if (km == nullptr) return *data->target != nullptr;
    void* keydata = nullptr;
    if (EVP_KEYMGMT_provider_of(km) == prov) {
        keydata = evp_keymgmt_op_load(km, p->data, p->data_size);
    } else {
        // Across providers: the decoder exports its object as parameters,
        // which the key manager imports (only the recorded selection).
        KEY_IMPORT_STATE st{km, nullptr, data->selection};
        const int exported = decoder->export_object != nullptr &&
                             VARL_DECODER_export(step, p->data, p->data_size, &evp_keymgmt_util_try_import, &st);
        keydata = st.keydata;
        if (!exported && keydata != nullptr) {
            evp_keymgmt_op_free(km, keydata);
            keydata = nullptr;
        }
    }
    EVP_PKEY* pkey = nullptr;
    if (keydata != nullptr && (pkey = evp_keymgmt_util_wrap_keydata(km, keydata)) == nullptr)
        evp_keymgmt_op_free(km, keydata);
    *data->target = pkey;
    EVP_KEYMGMT_release(km);
    return *data->target != nullptr;
}

struct Collect {
    KeyConstruct* data;
    bool failed;
};

void collect_keymgmt(EVP_KEY_MANAGER* km, void* arg) {
    auto* c = static_cast<Collect*>(arg);
    EVP_KEYMGMT_add_ref(km);
    if (!c->data->keymgmts.push(km)) EVP_KEYMGMT_release(km);
}

struct AddSteps {
    VARL_DECODER_CTX* ctx;
    const tamzel::codec::NameList* names;
    bool failed;
};

void add_step(VARL_DECODER* d, void* arg) {
    auto* a = static_cast<AddSteps*>(arg);
    if (a->failed) return;
    if (d->does_selection != nullptr &&
        !tamzel::call(d->does_selection, tamzel::codec::head_provctx(&d->head), a->ctx->selection))
        return;
    for (int i = 0; i < a->names->list.n; i++) {
        if (!VARL_DECODER_matches_name(d, a->names->list.items[i])) continue;
        void* dctx = d->newctx != nullptr ? tamzel::call(d->newctx, tamzel::codec::head_provctx(&d->head)) : nullptr;
        VARL_DECODER_STEP* step = dctx != nullptr ? varl_decoder_instance_new(d, dctx) : nullptr;
        if (step == nullptr) {
            if (dctx != nullptr) tamzel::call(d->freectx, dctx);
            a->failed = true;
        } else if (!varl_decoder_ctx_add_decoder_inst(a->ctx, step)) {
            varl_decoder_instance_free(step);
            a->failed = true;
        }
        return;
    }
}

}  // namespace

extern "C" {

int varl_decoder_ctx_setup_for_pkey(VARL_DECODER_CTX* ctx, EVP_PKEY** pkey, const char* keytype,
                                    VARL_LIBRARY_CONTEXT* libctx, const char* propquery) {
    const bool ec_alias =
        keytype != nullptr && (strcmp(keytype, "id-ecPublicKey") == 0 || strcmp(keytype, "1.2.840.10045.2.1") == 0);
    auto* data = static_cast<KeyConstruct*>(VARL_zalloc(sizeof(KeyConstruct)));
    if (data == nullptr || (propquery != nullptr && (data->propq = VARL_strdup(propquery)) == nullptr)) {
        construct_free(data);
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    data->libctx = libctx;
    data->selection = ctx->selection;
    data->target = pkey;
    Collect c{data, false};
    EVP_KEYMGMT_each_provided(libctx, &collect_keymgmt, &c);

    tamzel::codec::NameList names{};
    for (int i = 0; i < data->keymgmts.n && !names.failed; i++) {
        EVP_KEY_MANAGER* km = data->keymgmts.items[i];
        if (keytype == nullptr || EVP_KEYMGMT_has_name(km, keytype) || (ec_alias && EVP_KEYMGMT_has_name(km, "SM2")))
            names.failed = !EVP_KEYMGMT_each_name(km, &tamzel::codec::collect_name, &names) || names.failed;
    }
    if (names.failed) {
        names.list.release();
        construct_free(data);
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    AddSteps a{ctx, &names, false};
    VARL_DECODER_each_provided(libctx, &add_step, &a);
    names.list.release();
    if (a.failed) {
        construct_free(data);
        return 0;
    }
    // Tests only: a stand-in decodes when no decoder could.
    if (varl_pkey_standin_installed()) {
        ctx->standin_target = pkey;
        if (keytype != nullptr && (ctx->standin_keytype = VARL_strdup(keytype)) == nullptr) {
            construct_free(data);
            return 0;
        }
    }
    if (ctx->steps.n == 0) {
        construct_free(data);
        return 1;
    }
    VARL_DECODER_CTX_set_construct(ctx, &construct);
    VARL_DECODER_CTX_set_construct_data(ctx, data);
    VARL_DECODER_CTX_set_cleanup(ctx, &cleanup);
    return 1;
}

VARL_DECODER_CTX* VARL_DECODER_CTX_new_for_pkey(EVP_PKEY** pkey, const char* input_type, const char* input_struct,
                                                const char* keytype, int selection, VARL_LIBRARY_CONTEXT* libctx,
                                                const char* propquery) {
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    if (ctx == nullptr) return nullptr;
    if (!VARL_DECODER_CTX_set_input_type(ctx, input_type) || !VARL_DECODER_CTX_set_input_structure(ctx, input_struct) ||
        !VARL_DECODER_CTX_set_selection(ctx, selection) ||
        !varl_decoder_ctx_setup_for_pkey(ctx, pkey, keytype, libctx, propquery) ||
        !VARL_DECODER_CTX_add_extra(ctx, libctx, propquery)) {
        VARL_DECODER_CTX_destroy(ctx);
        return nullptr;
    }
    return ctx;
}

}  // extern "C"

TAMZEL_SLOT(VARL_DECODER_CTX_new_for_pkey, VARL_DECODER_CTX_new_for_pkey);
