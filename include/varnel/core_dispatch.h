/* Dispatch tables between the core and providers. */
#ifndef VARNEL_CORE_DISPATCH_H
#define VARNEL_CORE_DISPATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct varl_dispatch_entry_st {
    uint32_t function_id;
    void (*function)(void);
} VARL_DISPATCH_ENTRY;

typedef struct varl_algorithm_row_st {
    const char* algorithm_names; /* ':'-separated */
    const char* property_definition;
    const VARL_DISPATCH_ENTRY* implementation;
    const char* algorithm_description;
} VARL_ALGORITHM_ROW;

typedef struct varl_provider_st VARL_PROVIDER;
typedef VARL_PROVIDER VARL_CORE_HANDLE;

typedef int (*VARL_provider_init_fn)(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                                     const VARL_DISPATCH_ENTRY** out, void** provctx);

/* Operations. */
#define VARL_OP_DIGEST 1
#define VARL_OP_CIPHER 2
#define VARL_OP_MAC 3
#define VARL_OP_KDF 4
#define VARL_OP_RAND 5
#define VARL_OP_KEYMGMT 10
#define VARL_OP_KEYEXCH 11
#define VARL_OP_SIGNATURE 12
#define VARL_OP_ASYM_CIPHER 13
#define VARL_OP_KEM 14
#define VARL_OP_ENCODER 20
#define VARL_OP_DECODER 21
#define VARL_OP_STORE 22
#define VARL_OP__HIGHEST 22

/* Core functions handed to providers. */
#define VARL_FUNC_CORE_GETTABLE_PARAMS 1
#define VARL_FUNC_CORE_GET_PARAMS 2
#define VARL_FUNC_CORE_THREAD_START 3
#define VARL_FUNC_CORE_GET_LIBCTX 4
#define VARL_FUNC_CORE_NEW_ERROR 5
#define VARL_FUNC_CORE_SET_ERROR_DEBUG 6
#define VARL_FUNC_CORE_VSET_ERROR 7
#define VARL_FUNC_CORE_SET_ERROR_MARK 8
#define VARL_FUNC_CORE_CLEAR_LAST_ERROR_MARK 9
#define VARL_FUNC_CORE_POP_ERROR_TO_MARK 10
#define VARL_FUNC_CRYPTO_MALLOC 20
#define VARL_FUNC_CRYPTO_ZALLOC 21
#define VARL_FUNC_CRYPTO_FREE 22
#define VARL_FUNC_CRYPTO_CLEAR_FREE 23
#define VARL_FUNC_CRYPTO_REALLOC 24
#define VARL_FUNC_CRYPTO_CLEAR_REALLOC 25
#define VARL_FUNC_CRYPTO_SECURE_MALLOC 26
#define VARL_FUNC_CRYPTO_SECURE_ZALLOC 27
#define VARL_FUNC_CRYPTO_SECURE_FREE 28
#define VARL_FUNC_CRYPTO_SECURE_CLEAR_FREE 29
#define VARL_FUNC_CRYPTO_SECURE_ALLOCATED 30
#define VARL_FUNC_VARNEL_WIPE 31
#define VARL_FUNC_SELF_TEST_CB 100
#define VARL_FUNC_GET_ENTROPY 101
#define VARL_FUNC_CLEANUP_ENTROPY 102
#define VARL_FUNC_GET_NONCE 103
#define VARL_FUNC_CLEANUP_NONCE 104
#define VARL_FUNC_PROVIDER_REGISTER_CHILD_CB 105
#define VARL_FUNC_PROVIDER_DEREGISTER_CHILD_CB 106
#define VARL_FUNC_PROVIDER_NAME 107
#define VARL_FUNC_PROVIDER_GET0_PROVIDER_CTX 108
#define VARL_FUNC_PROVIDER_GET0_DISPATCH 109
#define VARL_FUNC_PROVIDER_UP_REF 110
#define VARL_FUNC_PROVIDER_FREE 111

/* A provider's own functions. */
#define VARL_FUNC_PROVIDER_TEARDOWN 1024
#define VARL_FUNC_PROVIDER_GETTABLE_PARAMS 1025
#define VARL_FUNC_PROVIDER_GET_PARAMS 1026
#define VARL_FUNC_PROVIDER_QUERY_OPERATION 1027
#define VARL_FUNC_PROVIDER_UNQUERY_OPERATION 1028
#define VARL_FUNC_PROVIDER_GET_REASON_STRINGS 1029
#define VARL_FUNC_PROVIDER_GET_CAPABILITIES 1030
#define VARL_FUNC_PROVIDER_SELF_TEST 1031

#ifdef __cplusplus
}
#endif

#endif
