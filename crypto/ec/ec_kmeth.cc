// EC key method records: the built-in one, the per-opener default, records
// made by callers and their slot writers and readers.
#include "internal/cells.h"
#include "internal/ec_key_impl.h"
#include "internal/engine_impl.h"
#include "internal/mem.h"

namespace {

// Holds the table of EC key operations that a key calls through, and the means to replace it. The
// constant record below has no life-cycle hooks, only key generation, ECDH, signing and verifying.
// A caller makes a writable record with EC_KEY_ops_create, fills its slots with the put functions,
// then installs it on one key or selects it as the default. Keys and the default cell keep a bare
// pointer to the record, so it must outlive its users. The initialisers are positional and must
// follow the member order of EC_KEY_ops.
constexpr EC_KEY_ops kBuiltin = {
    "Varnel EC_KEY method",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    varl_ec_key_run_group_keygen,
    varl_ecdh_compute_key,
    varl_ecdsa_sign_der,
    varl_ecdsa_sign_setup,
    varl_ecdsa_sign_sig,
    varl_ecdsa_verify_der,
    varl_ecdsa_verify_sig,
};

TAMZEL_CELL(const EC_KEY_ops*, default_method, nullptr);  // NULL: the built-in record

// Lets a reader of several slots pass NULL for those it has no use for.
template <class T>
void put_out(T* out, T value) {
    if (out != nullptr) *out = value;
}

}  // namespace

extern "C" {

const EC_KEY_ops* EC_KEY_builtin_method(void) { return &kBuiltin; }

// What the software engine offers for EC keys.
const EC_KEY_ops* EC_KEY_builtin_ops(void) { return &kBuiltin; }

// Resolved at each call, so a later EC_KEY_select_default_method shows up here at once.
const EC_KEY_ops* EC_KEY_current_default_method(void) {
    return *default_method != nullptr ? *default_method : &kBuiltin;
}

// Passing NULL brings the built-in record back. The record is not copied.
void EC_KEY_select_default_method(const EC_KEY_ops* ops) { *default_method = ops; }

// Swaps the operations of an existing key. The result is that of the new record's on_init, or 1
// without one; when on_init fails, the new record is already in place and stays there.
int EC_KEY_install_method(EC_KEY* key, const EC_KEY_ops* ops) {
    // The old on_finish runs first, while the key still has its old record and engine, so the hook
    // sees the state it was working with.
    if (key->key_method != nullptr && key->key_method->on_finish != nullptr)
        tamzel::call(key->key_method->on_finish, key);
    if (key->key_engine != nullptr) ENGINE_finish(key->key_engine);
    // Cleared because the key's hold on the engine has just been given up; a stale pointer would
    // be finished again by the next install.
    key->key_engine = nullptr;
    key->key_method = ops;
    // Called after key_method is set, so the hook finds the key already under its new record.
    if (ops->on_init != nullptr) return tamzel::call(ops->on_init, key);
    return 1;
}

EC_KEY_ops* EC_KEY_ops_create(const EC_KEY_ops* templ) {
    auto* ops = static_cast<EC_KEY_ops*>(VARL_zalloc(sizeof(EC_KEY_ops)));
    if (ops == nullptr) return nullptr;
    // Without a template the zeroed record stays, with its slots NULL until the put functions fill
    // them.
    if (templ != nullptr) *ops = *templ;
    // Must follow the template copy, which overwrites the flags. A copy of the built-in record
    // goes from flags 0 to just EC_KEY_OPS_DYNAMIC.
    ops->ops_flags |= EC_KEY_OPS_DYNAMIC;
    return ops;
}

void EC_KEY_ops_destroy(EC_KEY_ops* ops) {
    // Only records from EC_KEY_ops_create have the flag, so passing the built-in one, whose flags
    // are 0, frees nothing.
    if (ops != nullptr && (ops->ops_flags & EC_KEY_OPS_DYNAMIC)) VARL_free(ops);
}

void EC_KEY_ops_put_init(EC_KEY_ops* ops, int (*on_init)(EC_KEY*), void (*on_finish)(EC_KEY*),
                         int (*on_copy)(EC_KEY*, const EC_KEY*), int (*on_set_group)(EC_KEY*, const EC_GROUP*),
                         int (*on_set_private)(EC_KEY*, const BIGNUM*),
                         int (*on_set_public)(EC_KEY*, const EC_POINT*)) {
    // Six slots are replaced together and a NULL argument clears its slot. To change one hook,
    // fetch the others with EC_KEY_ops_read_init and pass them back.
    ops->on_init = on_init;
    ops->on_finish = on_finish;
    ops->on_copy = on_copy;
    ops->on_set_group = on_set_group;
    ops->on_set_private = on_set_private;
    ops->on_set_public = on_set_public;
}

void EC_KEY_ops_put_keygen(EC_KEY_ops* ops, int (*generate)(EC_KEY*)) { ops->generate = generate; }

void EC_KEY_ops_put_compute_key(EC_KEY_ops* ops,
                                int (*derive_secret)(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*)) {
    ops->derive_secret = derive_secret;
}

void EC_KEY_ops_put_sign(EC_KEY_ops* ops,
                         int (*sign_digest)(int, const unsigned char*, int, unsigned char*, unsigned int*,
                                            const BIGNUM*, const BIGNUM*, EC_KEY*),
                         int (*prepare_signing)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**),
                         ECDSA_SIG* (*sign_digest_to_sig)(const unsigned char*, int, const BIGNUM*, const BIGNUM*,
                                                          EC_KEY*)) {
    // The three signing slots are independent: replacing sign_digest alone leaves the template's
    // sign_digest_to_sig in force.
    ops->sign_digest = sign_digest;
    ops->prepare_signing = prepare_signing;
    ops->sign_digest_to_sig = sign_digest_to_sig;
}

void EC_KEY_ops_put_verify(EC_KEY_ops* ops,
                           int (*verify_digest)(int, const unsigned char*, int, const unsigned char*, int, EC_KEY*),
                           int (*verify_sig_record)(const unsigned char*, int, const ECDSA_SIG*, EC_KEY*)) {
    ops->verify_digest = verify_digest;
    ops->verify_sig_record = verify_sig_record;
}

void EC_KEY_ops_read_init(const EC_KEY_ops* ops, int (**on_init)(EC_KEY*), void (**on_finish)(EC_KEY*),
                          int (**on_copy)(EC_KEY*, const EC_KEY*), int (**on_set_group)(EC_KEY*, const EC_GROUP*),
                          int (**on_set_private)(EC_KEY*, const BIGNUM*),
                          int (**on_set_public)(EC_KEY*, const EC_POINT*)) {
    put_out(on_init, ops->on_init);
    put_out(on_finish, ops->on_finish);
    put_out(on_copy, ops->on_copy);
    put_out(on_set_group, ops->on_set_group);
    put_out(on_set_private, ops->on_set_private);
    put_out(on_set_public, ops->on_set_public);
}

void EC_KEY_ops_read_keygen(const EC_KEY_ops* ops, int (**generate)(EC_KEY*)) { put_out(generate, ops->generate); }

void EC_KEY_ops_read_compute_key(const EC_KEY_ops* ops,
                                 int (**derive_secret)(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*)) {
    put_out(derive_secret, ops->derive_secret);
}

void EC_KEY_ops_read_sign(const EC_KEY_ops* ops,
                          int (**sign_digest)(int, const unsigned char*, int, unsigned char*, unsigned int*,
                                              const BIGNUM*, const BIGNUM*, EC_KEY*),
                          int (**prepare_signing)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**),
                          ECDSA_SIG* (**sign_digest_to_sig)(const unsigned char*, int, const BIGNUM*, const BIGNUM*,
                                                            EC_KEY*)) {
    put_out(sign_digest, ops->sign_digest);
    put_out(prepare_signing, ops->prepare_signing);
    put_out(sign_digest_to_sig, ops->sign_digest_to_sig);
}

void EC_KEY_ops_read_verify(const EC_KEY_ops* ops,
                            int (**verify_digest)(int, const unsigned char*, int, const unsigned char*, int, EC_KEY*),
                            int (**verify_sig_record)(const unsigned char*, int, const ECDSA_SIG*, EC_KEY*)) {
    put_out(verify_digest, ops->verify_digest);
    put_out(verify_sig_record, ops->verify_sig_record);
}

}  // extern "C"
