// The engine record and what the engine files share.
#ifndef TAMZEL_INTERNAL_ENGINE_IMPL_H
#define TAMZEL_INTERNAL_ENGINE_IMPL_H

#include "varnel/engine.h"
#include "varnel/stack.h"

struct engine_st {
    const char* id;
    const char* name;
    const RSA_meth* rsa_method;
    const DSA_meth* dsa_method;
    const DH_meth* dh_method;
    const EC_KEY_ops* ec_method;
    const RAND_FUNCTIONS* rand_method;
    ENGINE_CIPHERS_PTR cipher_selector;
    ENGINE_DIGESTS_PTR digest_selector;
    ENGINE_PKEY_METHS_PTR pkey_method_selector;
    ENGINE_PKEY_ASN1_METHS_PTR pkey_asn1_selector;
    ENGINE_GEN_INT_FUNC_PTR destroy;
    ENGINE_GEN_INT_FUNC_PTR init;
    ENGINE_GEN_INT_FUNC_PTR finish;
    ENGINE_CTRL_FUNC_PTR ctrl;
    ENGINE_LOAD_KEY_PTR private_key_loader;
    ENGINE_LOAD_KEY_PTR public_key_loader;
    ENGINE_SSL_CLIENT_CERT_PTR client_cert_loader;
    const ENGINE_CMD_DEF* cmd_table;
    int flags;
    int struct_refs;
    int funct_refs;
    CRYPTO_EX_RECORD ex_data;
    engine_st* prev;
    engine_st* next;
    engine_st* prev_dyn;
    engine_st* next_dyn;
    const void* dynamic_id;
};

namespace tamzel::engine {

// The global engine lock; taken exclusively. Null until lock_setup succeeds.
CRYPTO_SHARED_LOCK* global_lock();
// Runs the run-once set-up of the lock; false (with "malloc failure" raised
// under `func`) when it failed.
bool lock_setup(const char* func);

// RAII holder of the global lock.
class Locked {
public:
    Locked() : ok_(CRYPTO_lock_exclusive(global_lock()) != 0) {}
    ~Locked() {
        if (ok_) CRYPTO_lock_release(global_lock());
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    explicit operator bool() const { return ok_; }

private:
    bool ok_;
};

}  // namespace tamzel::engine

extern "C" {

int engine_init_locked(ENGINE* e);
int engine_unlocked_finish(ENGINE* e, int release_during_callback);
int engine_release_ref(ENGINE* e, int take_lock);
void engine_clear_methods(ENGINE* e);
int engine_dyn_list_add(ENGINE* e, const void* dynamic_id, int take_lock);
void engine_dyn_list_remove(ENGINE* e, int take_lock);
int engine_cleanup_push_front(void (*f)(void));
int engine_cleanup_push_back(void (*f)(void));
void engine_module_cleanup(void);
// Lists a built-in engine just made and drops the creation reference.
void engine_list_builtin(ENGINE* e);

// Calls fn(nid, engines, default engine, arg) for every pile of a table
// (kinds in table order: cipher, digest, pkey methods, pkey ASN.1, RSA, DSA,
// DH, EC, random).
void engine_table_doall(int kind, void (*fn)(int, VARNEL_PTR_STACK*, ENGINE*, void*), void* arg);
void engine_cipher_table_cleanup(void);
void engine_digest_table_cleanup(void);
void engine_pkey_meth_table_cleanup(void);
void engine_pkey_asn1_table_cleanup(void);
void engine_rsa_table_cleanup(void);
void engine_dsa_table_cleanup(void);
void engine_dh_table_cleanup(void);
void engine_ec_table_cleanup(void);
void engine_rand_table_cleanup(void);

// Takes a freed engine out of every table (lock held): the piles hold no
// reference to the engines they list.
void engine_tables_forget_locked(ENGINE* e);

// Frees methods the selectors made (only those marked as allocated).
void engine_free_pkey_methods(ENGINE* e);

// Key-method getters of the key types and the random library.
const RSA_meth* RSA_current_default_meth(void);
const DSA_meth* DSA_current_default_meth(void);
const DH_meth* DH_current_default_meth(void);
const EC_KEY_ops* EC_KEY_builtin_ops(void);
const RAND_FUNCTIONS* RAND_builtin_method(void);
void EVP_PKEY_meth_release(EVP_PKEY_METH_OPS* method);
const char* EVP_PKEY_asn1_name_of(const EVP_PKEY_ASN1_OPS* method);

}  // extern "C"

#endif
