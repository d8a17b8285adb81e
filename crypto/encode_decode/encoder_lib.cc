// Encoder contexts and the encoding run: the chain is found backwards from
// the wanted output type to the encoder that takes the object itself, then
// each step encodes the output of the one below it.
#include "internal/bio.h"
#include "internal/codec_impl.h"
#include "internal/slots.h"

using tamzel::codec::same_name;

namespace {

struct Level {
    VARL_ENCODER_CTX* ctx;
    BIO* out;
    int index;
    int depth;
    VARL_ENCODER_STEP* next;
    int structure_count;
    VARL_ENCODER_STEP* prev;
    unsigned char* running;
    size_t running_len;
    const char* data_type;
};

bool null_ctx(const void* ctx) {
    if (ctx != nullptr) return false;
    VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
    return true;
}

VARL_ENCODER_STEP* step_at(VARL_ENCODER_CTX* ctx, int i) { return ctx->steps.items[i]; }

void step_free(VARL_ENCODER_STEP* step) {
    if (step == nullptr) return;
    if (step->encoder->freectx != nullptr) tamzel::call(step->encoder->freectx, step->encoderctx);
    VARL_ENCODER_release(step->encoder);
    VARL_free(step);
}

// Runs one encode call of `cand` into the caller's BIO (first level) or a
// new memory BIO whose contents become the level's running output.
int encode_into(Level* data, VARL_ENCODER_STEP* cand, const void* obj, const VARL_PARAM* params) {
    VARL_ENCODER_CTX* ctx = data->ctx;
    BIO* mem = nullptr;
    BIO* out = data->out;
    if (data->next != nullptr && (out = mem = BIO_create(BIO_sink_memory())) == nullptr) return 0;
    VARL_SHARED_BIO* cbio = varl_core_bio_wrap(out);
    if (cbio == nullptr) {
        BIO_release(mem);
        return 0;
    }
    const int ok = tamzel::call(cand->encoder->encode, cand->encoderctx, cbio, obj, params, ctx->selection,
                                &varl_pw_prompt_for_write, static_cast<void*>(&ctx->pwdata));
    varl_core_bio_release(cbio);
    data->prev = cand;
    VARL_free(data->running);
    data->running = nullptr;
    data->running_len = 0;
    if (mem != nullptr) {
        if (ok == 0) {
            BIO_release(mem);
        } else if (!tamzel::codec::take_mem_bio(mem, &data->running, &data->running_len)) {
            return 0;
        }
    }
    return ok;
}

int encoder_process(Level* data) {
    VARL_ENCODER_CTX* ctx = data->ctx;
    if (data->next == nullptr) data->structure_count = ctx->output_structure == nullptr ? -1 : 0;
    int result = 0;
    int count = data->structure_count;
    VARL_ENCODER_STEP* cand = nullptr;
    for (int i = data->index - 1; i >= 0 && result == 0; i--) {
        VARL_ENCODER_STEP* s = step_at(ctx, i);
        if (data->next == nullptr) {
            if (ctx->output_type != nullptr && !same_name(s->output_type, ctx->output_type)) continue;
        } else if (!VARL_ENCODER_matches_name(data->next->encoder, s->output_type)) {
            continue;
        }
        count = data->structure_count;
        if (ctx->output_structure != nullptr && s->output_structure != nullptr) {
            if (!same_name(s->output_structure, ctx->output_structure)) continue;
            count++;
        }
        Level below{ctx, nullptr, i, data->depth + 1, s, count, nullptr, nullptr, 0, nullptr};
        result = encoder_process(&below);
        data->prev = below.prev;
        data->running = below.running;
        data->running_len = below.running_len;
        data->data_type = below.data_type;
        cand = s;
    }
    // Out of candidates: nothing below fits.
    if (result == 0) return -1;
    if (result == -1) {
        // Nothing below fits: this candidate takes the object itself.
        if (count == 0) return 0;
        const void* obj = tamzel::call(ctx->construct, cand, ctx->construct_data);
        data->data_type = cand->encoder->head.type_name;
        if (obj == nullptr) return 0;
        result = encode_into(data, cand, obj, nullptr);
        if (ctx->cleanup != nullptr) tamzel::call(ctx->cleanup, ctx->construct_data);
    } else {
        if (data->running == nullptr) {
            VARL_RAISE(ERR_LIB_ENCODER, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        VARL_PARAM params[4];
        int n = 0;
        params[n++] = VARL_PARAM_make_utf8_string("data-type", const_cast<char*>(data->data_type), 0);
        if (data->prev != nullptr && data->prev->output_structure != nullptr)
            params[n++] = VARL_PARAM_make_utf8_string("data-structure",
                                                      const_cast<char*>(data->prev->output_structure), 0);
        params[n++] = VARL_PARAM_make_octet_string("data", data->running, data->running_len);
        params[n] = VARL_PARAM_make_terminator();
        result = encode_into(data, cand, nullptr, params);
    }
    if (result == 0 || data->next == nullptr) {
        VARL_free(data->running);
        data->running = nullptr;
    }
    return result;
}

}  // namespace

extern "C" {

VARL_ENCODER_CTX* VARL_ENCODER_CTX_new(void) {
    auto* ctx = static_cast<VARL_ENCODER_CTX*>(VARL_zalloc(sizeof(VARL_ENCODER_CTX)));
    if (ctx == nullptr) VARL_RAISE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE);
    return ctx;
}

void VARL_ENCODER_CTX_destroy(VARL_ENCODER_CTX* ctx) {
    if (ctx == nullptr) return;
    for (int i = 0; i < ctx->steps.n; i++) step_free(ctx->steps.items[i]);
    ctx->steps.release();
    VARL_free(ctx->construct_data);
    varl_pw_reset(&ctx->pwdata);
    VARL_free(ctx->output_type);
    VARL_free(ctx->output_structure);
    VARL_free(ctx);
}

int VARL_ENCODER_CTX_set_selection(VARL_ENCODER_CTX* ctx, int selection) {
    if (null_ctx(ctx)) return 0;
    if (selection == 0) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    ctx->selection = selection;
    return 1;
}

int VARL_ENCODER_CTX_set_output_type(VARL_ENCODER_CTX* ctx, const char* output_type) {
    if (null_ctx(ctx) || null_ctx(output_type)) return 0;
    if (tamzel::codec::set_copy(&ctx->output_type, output_type)) return 1;
    VARL_RAISE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE);
    return 0;
}

int VARL_ENCODER_CTX_set_output_structure(VARL_ENCODER_CTX* ctx, const char* output_structure) {
    if (null_ctx(ctx) || null_ctx(output_structure)) return 0;
    if (tamzel::codec::set_copy(&ctx->output_structure, output_structure)) return 1;
    VARL_RAISE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE);
    return 0;
}

int VARL_ENCODER_CTX_set_construct(VARL_ENCODER_CTX* ctx, VARL_ENCODER_CONSTRUCT* construct) {
    if (null_ctx(ctx)) return 0;
    ctx->construct = construct;
    return 1;
}

int VARL_ENCODER_CTX_set_construct_data(VARL_ENCODER_CTX* ctx, void* construct_data) {
    if (null_ctx(ctx)) return 0;
    ctx->construct_data = construct_data;
    return 1;
}

int VARL_ENCODER_CTX_set_cleanup(VARL_ENCODER_CTX* ctx, VARL_ENCODER_CLEANUP* cleanup) {
    if (null_ctx(ctx)) return 0;
    ctx->cleanup = cleanup;
    return 1;
}

int VARL_ENCODER_CTX_count_encoders(VARL_ENCODER_CTX* ctx) { return ctx != nullptr ? ctx->steps.n : 0; }

int VARL_ENCODER_CTX_get_num_encoders(VARL_ENCODER_CTX* ctx) { return VARL_ENCODER_CTX_count_encoders(ctx); }

int VARL_ENCODER_CTX_add_encoder(VARL_ENCODER_CTX* ctx, VARL_ENCODER* encoder) {
    if (ctx == nullptr || encoder == nullptr) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const tamzel::codec::MethodHead& h = encoder->head;
    if (encoder->newctx == nullptr) return 0;
    void* ectx = tamzel::call(encoder->newctx, tamzel::codec::head_provctx(&h));
    if (ectx == nullptr) return 0;
    auto* step = static_cast<VARL_ENCODER_STEP*>(VARL_zalloc(sizeof(VARL_ENCODER_STEP)));
    bool ok = step != nullptr;
    if (!ok) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE);
    } else if (h.props == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                        "there are no property definitions with encoder %s", h.type_name);
        ok = false;
    } else if ((step->output_type = tamzel::codec::head_property(&h, "output")) == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                        "the mandatory 'output' property is missing for encoder %s (properties: %s)", h.type_name,
                        h.row->property_definition);
        ok = false;
    }
    if (ok) {
        step->output_structure = tamzel::codec::head_property(&h, "structure");
        VARL_ENCODER_add_ref(encoder);
        step->encoder = encoder;
        step->encoderctx = ectx;
        if (ctx->steps.push(step)) return 1;
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_MALLOC_FAILURE);
        VARL_ENCODER_release(encoder);
    }
    VARL_free(step);
    tamzel::call(encoder->freectx, ectx);
    return 0;
}

int VARL_ENCODER_CTX_extend_chain(VARL_ENCODER_CTX*) { return 1; }

int VARL_ENCODER_CTX_set_params(VARL_ENCODER_CTX* ctx, const VARL_PARAM params[]) {
    if (null_ctx(ctx)) return 0;
    int ok = 1;
    for (int i = 0; i < ctx->steps.n; i++) {
        VARL_ENCODER_STEP* s = step_at(ctx, i);
        if (s->encoderctx == nullptr || s->encoder->set_ctx_params == nullptr) continue;
        if (!tamzel::call(s->encoder->set_ctx_params, s->encoderctx, params)) ok = 0;
    }
    return ok;
}

int VARL_ENCODER_CTX_choose_cipher(VARL_ENCODER_CTX* ctx, const char* cipher_name, const char* propquery) {
    VARL_PARAM params[3];
    int n = 0;
    params[n++] = VARL_PARAM_make_utf8_string("cipher", const_cast<char*>(cipher_name), 0);
    params[n++] = VARL_PARAM_make_utf8_string("properties", const_cast<char*>(propquery), 0);
    params[n] = VARL_PARAM_make_terminator();
    return VARL_ENCODER_CTX_set_params(ctx, params);
}

int VARL_ENCODER_CTX_set_cipher(VARL_ENCODER_CTX* ctx, const char* cipher_name, const char* propquery) {
    return VARL_ENCODER_CTX_choose_cipher(ctx, cipher_name, propquery);
}

int VARL_ENCODER_CTX_set_passphrase_bytes(VARL_ENCODER_CTX* ctx, const unsigned char* kstr, size_t klen) {
    return null_ctx(ctx) ? 0 : varl_pw_set_passphrase(&ctx->pwdata, kstr, klen);
}

int VARL_ENCODER_CTX_set_passphrase(VARL_ENCODER_CTX* ctx, const unsigned char* kstr, size_t klen) {
    return VARL_ENCODER_CTX_set_passphrase_bytes(ctx, kstr, klen);
}

int VARL_ENCODER_CTX_set_pem_callback(VARL_ENCODER_CTX* ctx, VARL_PEM_PASSWORD_CALLBACK* cb, void* cbarg) {
    return null_ctx(ctx) ? 0 : varl_pw_set_pem_password_cb(&ctx->pwdata, cb, cbarg);
}

int VARL_ENCODER_CTX_set_pem_password_cb(VARL_ENCODER_CTX* ctx, int (*cb)(char*, int, int, void*), void* data) {
    return VARL_ENCODER_CTX_set_pem_callback(ctx, cb, data);
}

int VARL_ENCODER_CTX_set_ui_method(VARL_ENCODER_CTX* ctx, const UI_METH* ui_method, void* ui_data) {
    return null_ctx(ctx) ? 0 : varl_pw_set_ui_method(&ctx->pwdata, ui_method, ui_data);
}

int VARL_ENCODER_CTX_set_passphrase_callback(VARL_ENCODER_CTX* ctx, VARL_PASSPHRASE_CALLBACK* cb, void* cbarg) {
    return null_ctx(ctx) ? 0 : varl_pw_set_varl_passphrase_cb(&ctx->pwdata, cb, cbarg);
}

int VARL_ENCODER_to_bio(VARL_ENCODER_CTX* ctx, BIO* out) {
    if (ctx == nullptr || ctx->steps.n == 0) {
        VARL_RAISE_DATA(ERR_LIB_ENCODER, ENCODER_R_ENCODER_NOT_FOUND,
                        "No encoders were found. For standard encoders you need at least one of the default or "
                        "base providers available. Did you forget to load them?");
        return 0;
    }
    if (out == nullptr) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Level first{ctx, out, ctx->steps.n, 0, nullptr, 0, nullptr, nullptr, 0, nullptr};
    const int ok = encoder_process(&first);
    VARL_free(first.running);
    return ok > 0 ? 1 : 0;
}

int VARL_ENCODER_to_data(VARL_ENCODER_CTX* ctx, unsigned char** pdata, size_t* pdata_len) {
    if (pdata_len == nullptr) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char* enc = nullptr;
    size_t len = 0;
    BIO* mem = BIO_create(BIO_sink_memory());
    if (mem == nullptr) return 0;
    if (!VARL_ENCODER_to_bio(ctx, mem)) {
        BIO_release(mem);
        return 0;
    }
    if (!tamzel::codec::take_mem_bio(mem, &enc, &len)) return 0;
    int ok = 1;
    if (pdata == nullptr) {
        *pdata_len = len;
    } else if (*pdata == nullptr) {
        *pdata = enc;
        *pdata_len = len;
        enc = nullptr;
    } else if (*pdata_len < len) {
        ok = 0;
    } else {
        __builtin_memcpy(*pdata, enc, len);
        *pdata += len;
        *pdata_len -= len;
    }
    VARL_free(enc);
    return ok;
}

}  // extern "C"

TAMZEL_SLOT(VARL_ENCODER_CTX_new, VARL_ENCODER_CTX_new);
TAMZEL_SLOT(VARL_ENCODER_CTX_destroy, VARL_ENCODER_CTX_destroy);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_selection, VARL_ENCODER_CTX_set_selection);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_output_type, VARL_ENCODER_CTX_set_output_type);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_output_structure, VARL_ENCODER_CTX_set_output_structure);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_construct, VARL_ENCODER_CTX_set_construct);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_construct_data, VARL_ENCODER_CTX_set_construct_data);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_cleanup, VARL_ENCODER_CTX_set_cleanup);
TAMZEL_SLOT(VARL_ENCODER_CTX_count_encoders, VARL_ENCODER_CTX_count_encoders);
TAMZEL_SLOT(VARL_ENCODER_CTX_add_encoder, VARL_ENCODER_CTX_add_encoder);
TAMZEL_SLOT(VARL_ENCODER_CTX_extend_chain, VARL_ENCODER_CTX_extend_chain);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_params, VARL_ENCODER_CTX_set_params);
TAMZEL_SLOT(VARL_ENCODER_CTX_choose_cipher, VARL_ENCODER_CTX_choose_cipher);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_passphrase_bytes, VARL_ENCODER_CTX_set_passphrase_bytes);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_pem_callback, VARL_ENCODER_CTX_set_pem_callback);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_ui_method, VARL_ENCODER_CTX_set_ui_method);
TAMZEL_SLOT(VARL_ENCODER_CTX_set_passphrase_callback, VARL_ENCODER_CTX_set_passphrase_callback);
TAMZEL_SLOT(VARL_ENCODER_to_bio, VARL_ENCODER_to_bio);
TAMZEL_SLOT(VARL_ENCODER_to_data, VARL_ENCODER_to_data);
