// Key exchange: the method record of operation 11, its fetch, and deriving
// a shared secret from the context's key and a peer key on both paths.
#include "crypto/evp/pkey/op_method.h"
#include "internal/evp_pkey.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using tamzel::evp::OpHead;
using tamzel::evp::OpSetup;

// The peer control is sent twice with this number: first with 0 to ask whether the method takes
// the peer, then with 1 once ctx->peerkey is set.
constexpr int kCtrlPeerKey = 2;

void raise_as(const char* func, int reason) { VARL_RAISE_AS(func, ERR_LIB_EVP, reason); }

// Maps a provider's function id to its slot in the record. Ids outside 1 to 10 are ignored, so an
// id of 11 leaves the record as it was.
void fill(EVP_EXCHANGE_METHOD* m, int id, void (*fn)(void)) {
    using tamzel::evp::fill_slot;
    switch (id) {
        case 1: fill_slot(m->newctx, fn); break;
        case 2: fill_slot(m->init, fn); break;
        case 3: fill_slot(m->derive, fn); break;
        case 4: fill_slot(m->set_peer, fn); break;
        case 5: fill_slot(m->freectx, fn); break;
        case 6: fill_slot(m->dupctx, fn); break;
        case 7: fill_slot(m->set_ctx_params, fn); break;
        case 8: fill_slot(m->settable_ctx_params, fn); break;
        case 9: fill_slot(m->get_ctx_params, fn); break;
        case 10: fill_slot(m->gettable_ctx_params, fn); break;
        default: break;
    }
}

// These four slots are required, since no context could be made, started, used and freed without
// them. set_peer is optional, so EVP_PKEY_derive_set_peer_ex tests it before the call.
bool valid(const EVP_EXCHANGE_METHOD* m) {
    return m->newctx != nullptr && m->init != nullptr && m->derive != nullptr && m->freectx != nullptr;
}

void* evp_keyexch_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    return tamzel::evp::op_method_from_row<EVP_EXCHANGE_METHOD>(name_id, row, prov, "evp_keyexch_new", __func__,
                                                                fill, valid);
}

// The cast holds only while the operation is derive: op_method is shared between operations, and a
// KEM context keeps an EVP_KEM_METHOD there. Check ctx->operation first, as provided() does.
EVP_EXCHANGE_METHOD* method_of(const EVP_PKEY_CTX* ctx) { return static_cast<EVP_EXCHANGE_METHOD*>(ctx->op_method); }

bool provided(const EVP_PKEY_CTX* ctx) {
    return ctx->operation == EVP_PKEY_OP_DERIVE && ctx->op_state != nullptr && ctx->op_method != nullptr;
}

// A context made from a key manager alone derives with an empty key of it
// (the KDF exchanges).
bool give_empty_key(EVP_PKEY_CTX* ctx) {
    void* kd = evp_keymgmt_op_new(ctx->keymgmt);
    if (kd == nullptr) return false;
    // kd passes to the new key only if wrapping succeeds. On failure it is still held here and
    // must be freed through its manager.
    ctx->pkey = evp_keymgmt_util_wrap_keydata(ctx->keymgmt, kd);
    if (ctx->pkey != nullptr) return true;
    evp_keymgmt_op_free(ctx->keymgmt, kd);
    return false;
}

}  // namespace

extern "C" {

// Tries the provider first and the legacy method table second. Returns 1 when started, 0 or the
// legacy method's own value on failure, and -2 when ctx is null or the key type cannot derive.
int EVP_PKEY_derive_init_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    if (ctx == nullptr) {
        raise_as(__func__, ERR_R_PASSED_NULL_PARAMETER);
        return -2;
    }
    // The earlier operation is dropped before anything else can fail, so a failed start does not
    // bring it back.
    evp_pkey_ctx_drop_operation(ctx);
    ctx->operation = EVP_PKEY_OP_DERIVE;
    ERR_QUEUE* eq = ERR_queue_current();
    varl_err_place_mark_on(eq);
    if (ctx->keymgmt != nullptr) {
        if (ctx->pkey == nullptr && !give_empty_key(ctx)) {
            varl_err_drop_last_mark_on(eq);
            raise_as(__func__, EVP_R_INITIALIZATION_ERROR);
            tamzel::evp::op_cleanup(ctx);
            return 0;
        }
        void* keydata = nullptr;
        int reason = 0;
        // kFailed ends the call with the reason written by op_setup, kProvider means op_state,
        // op_method and keydata are ready for init, and any other outcome falls through to the
        // legacy path.
        const OpSetup s = tamzel::evp::op_setup(ctx, VARL_OP_KEYEXCH, evp_keyexch_from_algorithm, &keydata, &reason, eq);
        if (s == OpSetup::kFailed) {
            varl_err_drop_last_mark_on(eq);
            raise_as(__func__, reason);
            tamzel::evp::op_cleanup(ctx);
            return 0;
        }
        if (s == OpSetup::kProvider) {
            ctx->operation = EVP_PKEY_OP_DERIVE;
            return tamzel::call(method_of(ctx)->init, ctx->op_state, keydata, params) != 0 ? 1 : 0;
        }
    }
    // Errors of the provider attempt are discarded, since finding no provider method is no failure
    // while a legacy method can take over.
    varl_err_unwind_to_mark_on(eq);
    const EVP_PKEY_METH_OPS* pm = ctx->pmeth;
    if (pm == nullptr || pm->derive == nullptr) {
        raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (pm->derive_init == nullptr) return 1;
    const int r = tamzel::call(pm->derive_init, ctx);
    // Resetting the operation makes a later EVP_PKEY_derive fail with
    // EVP_R_OPERATION_NOT_INITIALIZED instead of running on a half-started context.
    if (r <= 0) ctx->operation = EVP_PKEY_OP_UNDEFINED;
    return r;
}

int EVP_PKEY_derive_start(EVP_PKEY_CTX* ctx) { return EVP_PKEY_derive_init_ex(ctx, nullptr); }

// Needs a started operation. validate_peer is read on the provider path only. Returns 1 when the
// peer is set, -2 when unsupported, and otherwise -1 or the called method's value.
int EVP_PKEY_derive_set_peer_ex(EVP_PKEY_CTX* ctx, EVP_PKEY* peer, int validate_peer) {
    if (ctx == nullptr || peer == nullptr) {
        raise_as(__func__, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (provided(ctx)) {
        EVP_EXCHANGE_METHOD* m = method_of(ctx);
        if (m->set_peer == nullptr) {
            raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -2;
        }
        if (validate_peer) {
            EVP_PKEY_CTX* check = EVP_PKEY_CTX_create_for_key(ctx->libctx, peer, ctx->propquery);
            if (check == nullptr) return -1;
            const int ok = EVP_PKEY_full_public_check(check);
            EVP_PKEY_CTX_release(check);
            if (ok <= 0) return -1;
        }
        // The peer's data has to live in the provider that runs the exchange, so the manager is
        // looked up by name in m->prov, wherever peer itself came from.
        EVP_KEY_MANAGER* km =
            evp_keymgmt_lookup_from_provider(m->prov, EVP_KEYMGMT_name_of(ctx->keymgmt), ctx->propquery);
        EVP_KEY_MANAGER* used = km;
        void* peer_data = km != nullptr ? evp_pkey_export_to_key_manager(peer, ctx->libctx, &used, ctx->propquery)
                                        : nullptr;
        EVP_KEYMGMT_release(km);
        // peer_data is borrowed: it is peer's own key data or an entry of its export cache, so it
        // outlives the release of km and is not freed here. Null is not final; it leads to the
        // legacy path below.
        if (peer_data != nullptr) return tamzel::call(m->set_peer, ctx->op_state, peer_data);
    }
    const EVP_PKEY_METH_OPS* pm = ctx->pmeth;
    if (pm == nullptr || pm->ctrl == nullptr ||
        (pm->derive == nullptr && pm->encrypt == nullptr && pm->decrypt == nullptr)) {
        raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (ctx->operation != EVP_PKEY_OP_DERIVE && ctx->operation != EVP_PKEY_OP_ENCRYPT &&
        ctx->operation != EVP_PKEY_OP_DECRYPT) {
        raise_as(__func__, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    // First pass, a query. A result of 0 or -2 is returned as it is, 2 means the method has dealt
    // with the peer itself and gives 1 at once, and 1 goes on to the checks below.
    int r = tamzel::call(pm->ctrl, ctx, kCtrlPeerKey, 0, static_cast<void*>(peer));
    if (r <= 0) return r;
    if (r == 2) return 1;
    if (ctx->pkey == nullptr) {
        raise_as(__func__, EVP_R_NO_KEY_SET);
        return -1;
    }
    if (ctx->pkey->type != peer->type) {
        raise_as(__func__, EVP_R_DIFFERENT_KEY_TYPES);
        return -1;
    }
    // A peer without parameters passes, as there is nothing to compare. Only a result of 0 refuses
    // it here.
    if (!EVP_PKEY_lacks_parameters(peer) && EVP_PKEY_compare_parameters(ctx->pkey, peer) == 0) {
        raise_as(__func__, EVP_R_DIFFERENT_PARAMETERS);
        return -1;
    }
    EVP_PKEY_release(ctx->peerkey);
    // The field is set before the second control so that the method can read it from ctx. The
    // reference is taken only after success, so the failure branch clears the field without
    // releasing anything.
    ctx->peerkey = peer;
    r = tamzel::call(pm->ctrl, ctx, kCtrlPeerKey, 1, static_cast<void*>(peer));
    if (r <= 0) {
        ctx->peerkey = nullptr;
        return r;
    }
    EVP_PKEY_add_ref(peer);
    return 1;
}

int EVP_PKEY_derive_attach_peer(EVP_PKEY_CTX* ctx, EVP_PKEY* peer) { return EVP_PKEY_derive_set_peer_ex(ctx, peer, 1); }

int EVP_PKEY_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen) {
    if (ctx == nullptr || keylen == nullptr) {
        raise_as(__func__, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (ctx->operation != EVP_PKEY_OP_DERIVE) {
        raise_as(__func__, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    // With a null key the provider is given a capacity of 0 and *keylen is not read. With a
    // 32-byte buffer the caller must have stored 32 there.
    if (ctx->op_state != nullptr)
        return tamzel::call(method_of(ctx)->derive, ctx->op_state, key, keylen, key != nullptr ? *keylen : 0);
    const EVP_PKEY_METH_OPS* pm = ctx->pmeth;
    if (pm == nullptr || pm->derive == nullptr) {
        raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // A result of 0 or more settles the call; a negative one means the method itself must run.
    if (const int r = tamzel::evp::legacy_size_rule(__func__, ctx, key, keylen); r >= 0) return r;
    return tamzel::call(pm->derive, ctx, key, keylen);
}

EVP_EXCHANGE_METHOD* EVP_EXCHANGE_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm,
                                                const char* properties) {
    return static_cast<EVP_EXCHANGE_METHOD*>(evp_fetch_method(libctx, VARL_OP_KEYEXCH, algorithm, properties,
                                                              evp_keyexch_from_algorithm,
                                                              tamzel::evp::op_store_add_ref,
                                                              tamzel::evp::op_store_release));
}

void EVP_EXCHANGE_METHOD_release(EVP_EXCHANGE_METHOD* m) { tamzel::evp::op_method_release(m); }
int EVP_EXCHANGE_METHOD_add_ref(EVP_EXCHANGE_METHOD* m) { return tamzel::evp::op_method_add_ref(m); }
// Hands out the record's own pointer without taking a reference, so use it only while m is held. m
// must not be null.
VARL_PROVIDER* EVP_EXCHANGE_METHOD_provider_of(const EVP_EXCHANGE_METHOD* m) { return m->prov; }
int EVP_EXCHANGE_METHOD_has_name(const EVP_EXCHANGE_METHOD* m, const char* name) {
    return tamzel::evp::op_has_name(m, name);
}
const char* EVP_EXCHANGE_METHOD_name_of(const EVP_EXCHANGE_METHOD* m) { return m->type_name; }
const char* EVP_EXCHANGE_METHOD_description_of(const EVP_EXCHANGE_METHOD* m) { return m->description; }

void EVP_EXCHANGE_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_EXCHANGE_METHOD*, void*),
                                       void* arg) {
    evp_fetch_each(libctx, VARL_OP_KEYEXCH, reinterpret_cast<void (*)(void*, void*)>(fn), arg,
                   evp_keyexch_from_algorithm, tamzel::evp::op_store_add_ref, tamzel::evp::op_store_release);
}

int EVP_EXCHANGE_METHOD_each_name(const EVP_EXCHANGE_METHOD* m, void (*fn)(const char*, void*), void* data) {
    return tamzel::evp::op_each_name(m, fn, data);
}

const VARL_PARAM* EVP_EXCHANGE_METHOD_queryable_params(const EVP_EXCHANGE_METHOD* m) {
    return tamzel::evp::op_queryable(m);
}

const VARL_PARAM* EVP_EXCHANGE_METHOD_applicable_params(const EVP_EXCHANGE_METHOD* m) {
    return tamzel::evp::op_applicable(m);
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_derive_start, EVP_PKEY_derive_start);
TAMZEL_SLOT(EVP_PKEY_derive_init_ex, EVP_PKEY_derive_init_ex);
TAMZEL_SLOT(EVP_PKEY_derive_attach_peer, EVP_PKEY_derive_attach_peer);
TAMZEL_SLOT(EVP_PKEY_derive_set_peer_ex, EVP_PKEY_derive_set_peer_ex);
TAMZEL_SLOT(EVP_PKEY_derive, EVP_PKEY_derive);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_obtain, EVP_EXCHANGE_METHOD_obtain);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_release, EVP_EXCHANGE_METHOD_release);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_add_ref, EVP_EXCHANGE_METHOD_add_ref);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_provider_of, EVP_EXCHANGE_METHOD_provider_of);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_has_name, EVP_EXCHANGE_METHOD_has_name);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_name_of, EVP_EXCHANGE_METHOD_name_of);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_description_of, EVP_EXCHANGE_METHOD_description_of);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_each_provided, EVP_EXCHANGE_METHOD_each_provided);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_each_name, EVP_EXCHANGE_METHOD_each_name);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_queryable_params, EVP_EXCHANGE_METHOD_queryable_params);
TAMZEL_SLOT(EVP_EXCHANGE_METHOD_applicable_params, EVP_EXCHANGE_METHOD_applicable_params);
