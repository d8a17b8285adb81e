// Asymmetric encryption: the method record of operation 13, its fetch,
// and encrypting and decrypting through a key-operation context on both
// paths.
#include "crypto/evp/pkey/op_method.h"
#include "internal/evp_pkey.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using tamzel::evp::OpSetup;

// Encrypting and decrypting each take a start call and then the operation on the same context.
// Starting clears what the context held, records the direction and tries a fetched provider
// method; when the set-up settles on none, it falls back to the legacy method table of the
// context. The operation calls pass both a provider entry and a legacy entry to one shared helper,
// along with the direction they need. The remaining functions fetch method objects, count
// references to them, enumerate them and read their fields.
void raise_as(const char* func, int reason) { VARL_RAISE_AS(func, ERR_LIB_EVP, reason); }

using M = EVP_PKCIPHER_METHOD;
// The member list pairs each init with its operation, encryption first. fill and valid take the
// same list, so a change to one belongs in the other too.
constexpr auto fill = tamzel::evp::fill_two_way<M, &M::encrypt_init, &M::encrypt,
                                                &M::decrypt_init, &M::decrypt>;
constexpr auto valid = tamzel::evp::valid_two_way<M, &M::encrypt_init, &M::encrypt,
                                                  &M::decrypt_init, &M::decrypt>;

// Shared constructor callback of the operation set-up, the fetch and the enumeration, which is why
// the result is untyped.
void* evp_asym_cipher_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    return tamzel::evp::op_method_from_row<EVP_PKCIPHER_METHOD>(name_id, row, prov, "evp_asym_cipher_new",
                                                                __func__, fill, valid);
}

EVP_PKCIPHER_METHOD* method_of(const EVP_PKEY_CTX* ctx) {
    return static_cast<EVP_PKCIPHER_METHOD*>(ctx->op_method);
}

// Returns a positive value when the context is ready, -2 when the operation is not supported, and
// otherwise the failing value of 0 or below. The params reach a provider's init only; the legacy
// init takes just the context.
int evp_pkey_asym_cipher_init(EVP_PKEY_CTX* ctx, int operation, const VARL_PARAM* params) {
    static constexpr const char* kFunc = "evp_pkey_asym_cipher_init";
    if (ctx == nullptr) {
        raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // Whatever an earlier start left is dropped first, so a context can be started again, even in
    // the other direction.
    evp_pkey_ctx_drop_operation(ctx);
    ctx->operation = operation;
    ERR_QUEUE* eq = ERR_queue_current();
    // Errors raised while a provider is sought are provisional: the legacy fallback unwinds them
    // to this mark, while a final failure drops just the mark and then raises its own reason.
    varl_err_place_mark_on(eq);
    if (ctx->keymgmt != nullptr) {
        if (ctx->pkey == nullptr) {
            varl_err_drop_last_mark_on(eq);
            raise_as(kFunc, EVP_R_NO_KEY_SET);
            tamzel::evp::op_cleanup(ctx);
            return 0;
        }
        void* keydata = nullptr;
        int reason = 0;
        const OpSetup s =
            tamzel::evp::op_setup(ctx, VARL_OP_ASYM_CIPHER, evp_asym_cipher_from_algorithm, &keydata, &reason, eq);
        if (s == OpSetup::kFailed) {
            varl_err_drop_last_mark_on(eq);
            raise_as(kFunc, reason);
            tamzel::evp::op_cleanup(ctx);
            return 0;
        }
        if (s == OpSetup::kProvider) {
            EVP_PKCIPHER_METHOD* m = method_of(ctx);
            auto init = operation == EVP_PKEY_OP_ENCRYPT ? m->encrypt_init : m->decrypt_init;
            // A method may lack the init for this direction, so the pointer chosen above is tested
            // before the call.
            if (init == nullptr) {
                raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
                tamzel::evp::op_cleanup(ctx);
                return -2;
            }
            // keydata is the key as op_setup left it for this provider. A result of 0 or below
            // clears the operation again and is passed on unchanged.
            const int r = tamzel::call(init, ctx->op_state, keydata, params);
            if (r <= 0) {
                tamzel::evp::op_cleanup(ctx);
                return r;
            }
            return 1;
        }
    }
    varl_err_unwind_to_mark_on(eq);
    const EVP_PKEY_METH_OPS* pm = ctx->pmeth;
    if (pm == nullptr || pm->encrypt == nullptr) {
        raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    auto init = operation == EVP_PKEY_OP_ENCRYPT ? pm->encrypt_init : pm->decrypt_init;
    // A legacy init is optional: without one there is nothing to prepare, and the start succeeds.
    // In a provider method a missing init means -2 instead.
    if (init == nullptr) return 1;
    const int r = tamzel::call(init, ctx);
    if (r <= 0) tamzel::evp::op_cleanup(ctx);
    return r;
}

}  // namespace

extern "C" {

int EVP_PKEY_encrypt_start(EVP_PKEY_CTX* ctx) { return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_ENCRYPT, nullptr); }
int EVP_PKEY_encrypt_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_ENCRYPT, params);
}
int EVP_PKEY_decrypt_start(EVP_PKEY_CTX* ctx) { return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_DECRYPT, nullptr); }
int EVP_PKEY_decrypt_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    return evp_pkey_asym_cipher_init(ctx, EVP_PKEY_OP_DECRYPT, params);
}

// The two member pointers name the same operation in both method types, and the direction goes
// with them. __func__ is expanded here so that the helper receives the public function's name.
int EVP_PKEY_encrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    return tamzel::evp::one_shot(__func__, ctx, EVP_PKEY_OP_ENCRYPT, &EVP_PKCIPHER_METHOD::encrypt,
                                 &EVP_PKEY_METH_OPS::encrypt, out, outlen, in, inlen);
}

int EVP_PKEY_decrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    return tamzel::evp::one_shot(__func__, ctx, EVP_PKEY_OP_DECRYPT, &EVP_PKCIPHER_METHOD::decrypt,
                                 &EVP_PKEY_METH_OPS::decrypt, out, outlen, in, inlen);
}

// The three callbacks tell the generic fetch how to build a method from a provider's row and how
// to take and drop references. EVP_PKCIPHER_METHOD_release gives the result back.
EVP_PKCIPHER_METHOD* EVP_PKCIPHER_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm,
                                                const char* properties) {
    return static_cast<EVP_PKCIPHER_METHOD*>(evp_fetch_method(libctx, VARL_OP_ASYM_CIPHER, algorithm, properties,
                                                              evp_asym_cipher_from_algorithm,
                                                              tamzel::evp::op_store_add_ref,
                                                              tamzel::evp::op_store_release));
}

void EVP_PKCIPHER_METHOD_release(EVP_PKCIPHER_METHOD* m) { tamzel::evp::op_method_release(m); }
int EVP_PKCIPHER_METHOD_add_ref(EVP_PKCIPHER_METHOD* m) { return tamzel::evp::op_method_add_ref(m); }
// This getter and those for name and description read the field directly, so m must not be null,
// and the provider comes without a new reference.
VARL_PROVIDER* EVP_PKCIPHER_METHOD_provider_of(const EVP_PKCIPHER_METHOD* m) { return m->prov; }
int EVP_PKCIPHER_METHOD_has_name(const EVP_PKCIPHER_METHOD* m, const char* name) {
    return tamzel::evp::op_has_name(m, name);
}
const char* EVP_PKCIPHER_METHOD_name_of(const EVP_PKCIPHER_METHOD* m) { return m->type_name; }
const char* EVP_PKCIPHER_METHOD_description_of(const EVP_PKCIPHER_METHOD* m) { return m->description; }

void EVP_PKCIPHER_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_PKCIPHER_METHOD*, void*),
                                       void* arg) {
    evp_fetch_each(libctx, VARL_OP_ASYM_CIPHER, reinterpret_cast<void (*)(void*, void*)>(fn), arg,
                   evp_asym_cipher_from_algorithm, tamzel::evp::op_store_add_ref, tamzel::evp::op_store_release);
}

int EVP_PKCIPHER_METHOD_each_name(const EVP_PKCIPHER_METHOD* m, void (*fn)(const char*, void*), void* data) {
    return tamzel::evp::op_each_name(m, fn, data);
}

const VARL_PARAM* EVP_PKCIPHER_METHOD_queryable_params(const EVP_PKCIPHER_METHOD* m) {
    return tamzel::evp::op_queryable(m);
}

const VARL_PARAM* EVP_PKCIPHER_METHOD_applicable_params(const EVP_PKCIPHER_METHOD* m) {
    return tamzel::evp::op_applicable(m);
}

}  // extern "C"

// Each function of the extern "C" block has one slot here; the helpers of the unnamed namespace
// have none.
TAMZEL_SLOT(EVP_PKEY_encrypt_start, EVP_PKEY_encrypt_start);
TAMZEL_SLOT(EVP_PKEY_encrypt_start_ex, EVP_PKEY_encrypt_start_ex);
TAMZEL_SLOT(EVP_PKEY_decrypt_start, EVP_PKEY_decrypt_start);
TAMZEL_SLOT(EVP_PKEY_decrypt_start_ex, EVP_PKEY_decrypt_start_ex);
TAMZEL_SLOT(EVP_PKEY_encrypt, EVP_PKEY_encrypt);
TAMZEL_SLOT(EVP_PKEY_decrypt, EVP_PKEY_decrypt);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_obtain, EVP_PKCIPHER_METHOD_obtain);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_release, EVP_PKCIPHER_METHOD_release);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_add_ref, EVP_PKCIPHER_METHOD_add_ref);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_provider_of, EVP_PKCIPHER_METHOD_provider_of);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_has_name, EVP_PKCIPHER_METHOD_has_name);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_name_of, EVP_PKCIPHER_METHOD_name_of);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_description_of, EVP_PKCIPHER_METHOD_description_of);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_each_provided, EVP_PKCIPHER_METHOD_each_provided);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_each_name, EVP_PKCIPHER_METHOD_each_name);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_queryable_params, EVP_PKCIPHER_METHOD_queryable_params);
TAMZEL_SLOT(EVP_PKCIPHER_METHOD_applicable_params, EVP_PKCIPHER_METHOD_applicable_params);
