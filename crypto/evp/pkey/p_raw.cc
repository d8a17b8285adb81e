// Raw and encoded key bytes of a key object, and the group name of a
// generation context.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/slots.h"
#include "varnel/engine.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"
#include "varnel/pkey_ops.h"

namespace {

// Moves key bytes in and out of key objects, raw or in the encoded public form, and sets or reads
// the group name while a context is generating. Objects with a key manager are served by
// parameters or an export callback, the others by the function table of their key type. The four
// raw-key makers share one builder, which tries the provider route first and may then turn to the
// key type's raw setter. The caller owns both the keys and the encoded buffer that come back.
constexpr int kCtrlSetEncodedPub = 9;
constexpr int kCtrlGetEncodedPub = 10;
constexpr int kSelectPrivate = 1;
constexpr int kSelectPublic = 2;
// Includes the private bit 1 and the public bit 2, so the same selection serves raw keys of both
// kinds.
constexpr int kSelectAll = 0x87;

// A null context counts as not generating, so the group name calls can test theirs without a null
// check of their own.
bool generating(const EVP_PKEY_CTX* ctx) {
    return ctx != nullptr && (ctx->operation == EVP_PKEY_OP_PARAMGEN || ctx->operation == EVP_PKEY_OP_KEYGEN);
}

// The raw part an export hands over, read as an octet string.
struct RawRead {
    // The parameter to pick from the exported set, "priv" or "pub".
    const char* name;
    unsigned char* buf;
    // Holds the room in buf on entry and the length of the key part afterwards.
    size_t* len;
};

// Called back by the export with its parameters. A missing, wrongly typed or empty record gives 0;
// a null buf asks for the length only.
int read_raw(const VARL_PARAM* params, void* arg) {
    auto* r = static_cast<RawRead*>(arg);
    const VARL_PARAM* p = VARL_PARAM_find_const(params, r->name);
    if (p == nullptr || p->data_type != VARL_PARAM_OCTET_STRING || p->data == nullptr) return 0;
    if (r->buf != nullptr) std::memcpy(r->buf, p->data, p->data_size < *r->len ? p->data_size : *r->len);
    *r->len = p->data_size;
    return 1;
}

// Serves both raw getters; priv picks the parameter name, the selection and the table entry
// together, so they cannot get out of step. func is the public caller's name, so errors are
// recorded under that and not under this helper.
int raw_key(const EVP_PKEY* pk, bool priv, unsigned char* buf, size_t* len, const char* func) {
    if (pk == nullptr || len == nullptr) return 0;
    if (pk->keymgmt != nullptr) {
        RawRead r{priv ? "priv" : "pub", buf, len};
        return evp_keymgmt_op_export(pk->keymgmt, pk->keydata, priv ? kSelectPrivate : kSelectPublic, &read_raw,
                                     &r);
    }
    const EVP_PKEY_ASN1_OPS* am = pk->ameth;
    // A missing table and a missing getter end alike, as an operation this key type does not
    // support.
    auto get = am != nullptr ? (priv ? am->get_priv_key : am->get_pub_key) : nullptr;
    if (get == nullptr) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return 0;
    }
    if (!tamzel::call(get, pk, buf, len)) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_GET_RAW_KEY_FAILED);
        return 0;
    }
    return 1;
}

// The four raw-key makers: the provider route unless an engine offers the
// type (or one is given), then the key type's raw setter.
EVP_PKEY* new_raw_key_int(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq, int id, ENGINE* e,
                          const unsigned char* key, size_t len, bool priv) {
    EVP_PKEY_CTX* ctx = nullptr;
    EVP_PKEY* pk = nullptr;
    // A given engine skips the provider route altogether. Without one, the lookup is made just to
    // see whether some engine offers the type, and the reference it returned is given back at
    // once.
    if (e == nullptr) {
        ENGINE* found = nullptr;
        if (name != nullptr)
            EVP_PKEY_asn1_lookup_by_name(&found, name, -1);
        else
            EVP_PKEY_asn1_lookup(&found, id);
        const bool engine_offers = found != nullptr;
        ENGINE_finish(found);
        if (!engine_offers) {
            // The provider route needs a name, so a caller that gave only a numeric type has it
            // turned into the short name.
            const char* type = name != nullptr ? name : OBJ_nid2sn(id);
            ctx = EVP_PKEY_CTX_create_for_name(libctx, type, propq);
            if (ctx == nullptr) return nullptr;
            // The task's queue is found once for the mark and its end.
            ERR_QUEUE* eq = ERR_queue_current();
            varl_err_place_mark_on(eq);
            // The mark makes a failed start silent: its errors are removed before the key type's
            // setter is tried. After a good start the mark is dropped and later errors stay.
            if (EVP_PKEY_fromdata_start(ctx) == 1) {
                varl_err_drop_last_mark_on(eq);
                VARL_PARAM params[2] = {
                    VARL_PARAM_make_octet_string(priv ? "priv" : "pub", const_cast<unsigned char*>(key), len),
                    VARL_PARAM_make_terminator()};
                // Once the start has worked this route is final; bytes refused here are not
                // offered to the raw setter below.
                if (EVP_PKEY_fromdata(ctx, &pk, kSelectAll, params) != 1) {
                    VARL_RAISE_AS("new_raw_key_int", ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED);
                    pk = nullptr;
                }
                EVP_PKEY_CTX_release(ctx);
                return pk;
            }
            varl_err_unwind_to_mark_on(eq);
        }
    }
    pk = EVP_PKEY_new();
    if (pk == nullptr) {
        VARL_RAISE_AS("new_raw_key_int", ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        EVP_PKEY_CTX_release(ctx);
        return nullptr;
    }
    // With a name the id is passed as 0, so the type is chosen by name alone. A type that sets up
    // without an ameth table fails too, as the setter is read from it.
    bool ok = pkey_set_type(pk, e, name != nullptr ? 0 : id, name, -1, nullptr) && pk->ameth != nullptr;
    if (ok) {
        auto set = priv ? pk->ameth->set_priv_key : pk->ameth->set_pub_key;
        if (set == nullptr) {
            VARL_RAISE_AS("new_raw_key_int", ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            ok = false;
        } else if (!tamzel::call(set, pk, key, len)) {
            VARL_RAISE_AS("new_raw_key_int", ERR_LIB_EVP, EVP_R_KEY_SETUP_FAILED);
            ok = false;
        }
    }
    // ctx is set here only if the provider route was tried and could not start.
    EVP_PKEY_CTX_release(ctx);
    if (!ok) {
        EVP_PKEY_release(pk);
        return nullptr;
    }
    return pk;
}

}  // namespace

extern "C" {

// Returns -2 outside generation and -1 for a null name; otherwise the result of applying the
// parameter is passed on.
int EVP_PKEY_CTX_set_group_name(EVP_PKEY_CTX* ctx, const char* name) {
    if (!generating(ctx)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    if (name == nullptr) return -1;
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>(name), 0),
                            VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

// name must have room for namelen bytes. A failed query gives -1, never 0, and -2 is kept for a
// context that is not generating.
int EVP_PKEY_CTX_get_group_name(EVP_PKEY_CTX* ctx, char* name, size_t namelen) {
    if (!generating(ctx)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    if (name == nullptr) return -1;
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string("group", name, namelen), VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_query_params(ctx, params) ? 1 : -1;
}

int EVP_PKEY_set_encoded_pubkey(EVP_PKEY* pk, const unsigned char* pub, size_t publen) {
    if (pk == nullptr) return 0;
    if (pk->keymgmt != nullptr) {
        VARL_PARAM params[2] = {
            VARL_PARAM_make_octet_string("encoded-pub-key", const_cast<unsigned char*>(pub), publen),
            VARL_PARAM_make_terminator()};
        return EVP_PKEY_set_params(pk, params);
    }
    // The control takes its length as a long, so a length that turns negative in that type is
    // refused first.
    if (static_cast<long>(publen) < 0 || pk->ameth == nullptr || pk->ameth->pkey_ctrl == nullptr) return 0;
    return tamzel::call(pk->ameth->pkey_ctrl, pk, kCtrlSetEncodedPub, static_cast<long>(publen),
                        static_cast<void*>(const_cast<unsigned char*>(pub))) > 0
               ? 1
               : 0;
}

// Returns the length, with 0 for failure, and hands over a new buffer that the caller must free.
// With a key manager the value is read twice: once without a buffer for the size, then into one of
// that size.
size_t EVP_PKEY_get_encoded_pubkey(EVP_PKEY* pk, unsigned char** ppub) {
    if (pk == nullptr || ppub == nullptr) return 0;
    if (pk->keymgmt != nullptr) {
        VARL_PARAM params[2] = {VARL_PARAM_make_octet_string("encoded-pub-key", nullptr, 0),
                                VARL_PARAM_make_terminator()};
        if (!EVP_PKEY_get_params(pk, params) || params[0].return_size == 0 ||
            params[0].return_size == VARL_PARAM_UNMODIFIED)
            return 0;
        *ppub = nullptr;
        const size_t n = params[0].return_size;
        auto* buf = static_cast<unsigned char*>(VARL_malloc(n));
        if (buf == nullptr) return 0;
        // The record is built anew, as the first one had no buffer and already carries a result.
        params[0] = VARL_PARAM_make_octet_string("encoded-pub-key", buf, n);
        if (!EVP_PKEY_get_params(pk, params)) {
            // *ppub was set to null before the allocation, so the caller is not left with a
            // pointer to this freed buffer.
            VARL_free(buf);
            return 0;
        }
        *ppub = buf;
        return n;
    }
    if (pk->ameth == nullptr || pk->ameth->pkey_ctrl == nullptr) return 0;
    const int r = tamzel::call(pk->ameth->pkey_ctrl, pk, kCtrlGetEncodedPub, 0L, static_cast<void*>(ppub));
    // The control's positive result is the length; zero and negative codes both become 0, since
    // size_t cannot carry an error code.
    return r > 0 ? static_cast<size_t>(r) : 0;
}

int EVP_PKEY_get_raw_private_key(const EVP_PKEY* pk, unsigned char* priv, size_t* len) {
    return raw_key(pk, true, priv, len, __func__);
}

int EVP_PKEY_get_raw_public_key(const EVP_PKEY* pk, unsigned char* pub, size_t* len) {
    return raw_key(pk, false, pub, len, __func__);
}

// Gives no name, so the builder works from the numeric type and the default library context.
EVP_PKEY* EVP_PKEY_make_raw_private_key(int type, ENGINE* e, const unsigned char* priv, size_t len) {
    return new_raw_key_int(nullptr, nullptr, nullptr, type, e, priv, len, true);
}

EVP_PKEY* EVP_PKEY_make_raw_public_key(int type, ENGINE* e, const unsigned char* pub, size_t len) {
    return new_raw_key_int(nullptr, nullptr, nullptr, type, e, pub, len, false);
}

// Gives the type by name and no engine, so the provider route is tried unless an engine offers
// that name.
EVP_PKEY* EVP_PKEY_make_raw_private_key_ex(VARL_LIBRARY_CONTEXT* libctx, const char* keytype, const char* propq,
                                           const unsigned char* priv, size_t len) {
    return new_raw_key_int(libctx, keytype, propq, 0, nullptr, priv, len, true);
}

EVP_PKEY* EVP_PKEY_make_raw_public_key_ex(VARL_LIBRARY_CONTEXT* libctx, const char* keytype, const char* propq,
                                          const unsigned char* pub, size_t len) {
    return new_raw_key_int(libctx, keytype, propq, 0, nullptr, pub, len, false);
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_CTX_set_group_name, EVP_PKEY_CTX_set_group_name);
TAMZEL_SLOT(EVP_PKEY_CTX_get_group_name, EVP_PKEY_CTX_get_group_name);
TAMZEL_SLOT(EVP_PKEY_set_encoded_pubkey, EVP_PKEY_set_encoded_pubkey);
TAMZEL_SLOT(EVP_PKEY_get_encoded_pubkey, EVP_PKEY_get_encoded_pubkey);
TAMZEL_SLOT(EVP_PKEY_get_raw_private_key, EVP_PKEY_get_raw_private_key);
TAMZEL_SLOT(EVP_PKEY_get_raw_public_key, EVP_PKEY_get_raw_public_key);
TAMZEL_SLOT(EVP_PKEY_make_raw_private_key, EVP_PKEY_make_raw_private_key);
TAMZEL_SLOT(EVP_PKEY_make_raw_public_key, EVP_PKEY_make_raw_public_key);
TAMZEL_SLOT(EVP_PKEY_make_raw_private_key_ex, EVP_PKEY_make_raw_private_key_ex);
TAMZEL_SLOT(EVP_PKEY_make_raw_public_key_ex, EVP_PKEY_make_raw_public_key_ex);
