/* Engines: named, reference-counted bundles of algorithm implementations,
 * the tables that say which engine serves a NID, and the built-in engines. */
#ifndef VARNEL_ENGINE_H
#define VARNEL_ENGINE_H

#include <stdint.h>

#include "varnel/crypto.h"
#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct engine_st ENGINE;
/* The method tables are named here by incomplete types, so this header can pass pointers to them
   but cannot look inside or copy them by value. */
typedef struct rsa_meth_st RSA_meth;
typedef struct dsa_meth_st DSA_meth;
typedef struct dh_meth_st DH_meth;
typedef struct ec_key_ops_st EC_KEY_ops;
typedef struct rand_functions_st RAND_FUNCTIONS;
/* The same typedef stands in evp.h. Repeating it is valid in C11 and C++ as long as both name the
   same struct, so the two lines must be changed together. */
typedef struct evp_pkey_method_st EVP_PKEY_METH_OPS;
typedef struct evp_pkey_asn1_method_st EVP_PKEY_ASN1_OPS;
struct evp_pkey_st;
/* Declared at file scope because a struct first named inside a C parameter list belongs to that
   prototype alone, and callers' pointers would then have an incompatible type. */
struct ssl_st;
struct ui_method_st;

/* Engine flags. */
#define ENGINE_FLAGS_MANUAL_CMD_CTRL 0x2
/* The flags are separate bits of one int and combine with OR: this one with
   ENGINE_FLAGS_NO_REGISTER_ALL gives 0xc. ENGINE_assign_flags takes the whole word, so pass the
   complete set. */
#define ENGINE_FLAGS_BY_ID_COPY 0x4
#define ENGINE_FLAGS_NO_REGISTER_ALL 0x8

/* Command flags of a command-table row. */
#define ENGINE_CMD_FLAG_NUMERIC 0x1
/* Distinct bits again, stored in cmd_flags of a table row. They describe the input a command
   takes, which the control function receives as a long i or a pointer p. */
#define ENGINE_CMD_FLAG_STRING 0x2
#define ENGINE_CMD_FLAG_NO_INPUT 0x4
#define ENGINE_CMD_FLAG_INTERNAL 0x8

/* The built-in control commands. */
#define ENGINE_CTRL_HAS_CTRL_FUNCTION 10
/* The first and next commands walk an engine's command numbers. The queries after them turn a name
   into a number, or a number into its name, description or flags; the length queries exist so that
   a buffer can be sized before the text is fetched. */
#define ENGINE_CTRL_GET_FIRST_CMD_TYPE 11
#define ENGINE_CTRL_GET_NEXT_CMD_TYPE 12
#define ENGINE_CTRL_GET_CMD_FROM_NAME 13
#define ENGINE_CTRL_GET_NAME_LEN_FROM_CMD 14
#define ENGINE_CTRL_GET_NAME_FROM_CMD 15
#define ENGINE_CTRL_GET_DESC_LEN_FROM_CMD 16
#define ENGINE_CTRL_GET_DESC_FROM_CMD 17
/* Built-in commands occupy 10 to 18. They travel in the same cmd argument as an engine's own
   commands, so a cmd_num in that range would be ambiguous. */
#define ENGINE_CTRL_GET_CMD_FLAGS 18

/* Table flags. */
#define ENGINE_TABLE_FLAG_NOINIT 0x1

/* Method kinds of ENGINE_offer_as_default. */
#define ENGINE_METHOD_RSA 0x1
/* One bit per kind of method, so kinds combine with OR: RSA with EC is 0x1 | 0x800 = 0x801. Bits
   0x10, 0x20 and 0x100 have no name here. */
#define ENGINE_METHOD_DSA 0x2
#define ENGINE_METHOD_DH 0x4
#define ENGINE_METHOD_RAND 0x8
#define ENGINE_METHOD_CIPHERS 0x40
#define ENGINE_METHOD_DIGESTS 0x80
#define ENGINE_METHOD_PKEY_METHS 0x200
#define ENGINE_METHOD_PKEY_ASN1_METHS 0x400
#define ENGINE_METHOD_EC 0x800
/* Wider than the named bits, whose union is 0xecf. To offer everything but random numbers, clear
   that bit: 0xffff & ~0x8 = 0xfff7. */
#define ENGINE_METHOD_ALL 0xffff

/* Reasons of error library 38. */
#define ENGINE_R_ALREADY_LOADED 100
/* A reason goes into the low 23 bits of a packed code with the library number above it. For
   library 38 and this reason, ERR_PACK_CODE gives (38 << 23) | 101 = 0x13000065. The numbers have
   gaps, so a new reason must be checked against the whole list. */
#define ENGINE_R_UNIMPLEMENTED_PUBLIC_KEY_METHOD 101
#define ENGINE_R_ENGINE_CONFIGURATION_ERROR 102
#define ENGINE_R_CONFLICTING_ENGINE_ID 103
#define ENGINE_R_DSO_FAILURE 104
#define ENGINE_R_ENGINE_IS_NOT_IN_LIST 105
#define ENGINE_R_FINISH_FAILED 106
#define ENGINE_R_ID_OR_NAME_MISSING 108
#define ENGINE_R_INIT_FAILED 109
#define ENGINE_R_INTERNAL_LIST_ERROR 110
#define ENGINE_R_NOT_LOADED 112
#define ENGINE_R_NO_SUCH_ENGINE 116
#define ENGINE_R_NOT_INITIALISED 117
#define ENGINE_R_CTRL_COMMAND_NOT_IMPLEMENTED 119
#define ENGINE_R_NO_CONTROL_FUNCTION 120
#define ENGINE_R_NO_LOAD_FUNCTION 125
#define ENGINE_R_FAILED_LOADING_PRIVATE_KEY 128
#define ENGINE_R_FAILED_LOADING_PUBLIC_KEY 129
#define ENGINE_R_NO_REFERENCE 130
#define ENGINE_R_DSO_NOT_FOUND 132
#define ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER 133
#define ENGINE_R_CMD_NOT_EXECUTABLE 134
#define ENGINE_R_COMMAND_TAKES_INPUT 135
#define ENGINE_R_COMMAND_TAKES_NO_INPUT 136
#define ENGINE_R_INVALID_CMD_NAME 137
#define ENGINE_R_INVALID_CMD_NUMBER 138
#define ENGINE_R_INVALID_ARGUMENT 143
#define ENGINE_R_NO_INDEX 144
#define ENGINE_R_VERSION_INCOMPATIBILITY 145
#define ENGINE_R_UNIMPLEMENTED_CIPHER 146
#define ENGINE_R_UNIMPLEMENTED_DIGEST 147
#define ENGINE_R_ENGINES_SECTION_ERROR 148
#define ENGINE_R_ENGINE_SECTION_ERROR 149
#define ENGINE_R_INVALID_STRING 150
#define ENGINE_R_INVALID_INIT_VALUE 151

/* One row of an engine's command table. The table is handed over as a bare pointer without a
   count, so its end has to be recognisable from a row's contents. */
typedef struct ENGINE_CMD_DEF {
    /* Unsigned here, but the cmd argument of ENGINE_ctrl is an int, so a number above 0x7fffffff
       cannot pass through unchanged. */
    uint32_t cmd_num;
    const char* cmd_name;
    const char* cmd_desc;
    uint32_t cmd_flags;
} ENGINE_CMD_DEF;

/* The init, finish and destroy hooks share this type. The compiler therefore cannot notice when
   two of them are assigned to each other's slot. */
typedef int (*ENGINE_GEN_INT_FUNC_PTR)(ENGINE* e);
/* The callback has its own argument f because ISO C does not guarantee that a function pointer
   survives conversion to void*. A command may use i, p or f, according to what it needs. */
typedef int (*ENGINE_CTRL_FUNC_PTR)(ENGINE* e, int cmd, long i, void* p, void (*f)(void));
typedef struct evp_pkey_st* (*ENGINE_LOAD_KEY_PTR)(ENGINE* e, const char* key_id, struct ui_method_st* ui,
                                                    void* callback_data);
/* Returns several objects at once: certificate, key and extra data come back through the double
   pointers, leaving the int result free for status. */
typedef int (*ENGINE_SSL_CLIENT_CERT_PTR)(ENGINE* e, struct ssl_st* ssl, void* ca_names, void** cert,
                                          struct evp_pkey_st** key, void** extra, struct ui_method_st* ui,
                                          void* callback_data);
/* One function serves two questions: which method implements nid, answered through cipher, and
   which NIDs the engine covers, answered through nids. The array behind nids is const and reached
   by pointer, so it has to outlive the call. */
typedef int (*ENGINE_CIPHERS_PTR)(ENGINE* e, const EVP_CIPHER** cipher, const int** nids, int nid);
typedef int (*ENGINE_DIGESTS_PTR)(ENGINE* e, const EVP_MD** md, const int** nids, int nid);
/* Hands back a non-const method pointer, unlike the cipher and digest selectors, so the two groups
   cannot share one typedef. */
typedef int (*ENGINE_PKEY_METHS_PTR)(ENGINE* e, EVP_PKEY_METH_OPS** method, const int** nids, int nid);
typedef int (*ENGINE_PKEY_ASN1_METHS_PTR)(ENGINE* e, EVP_PKEY_ASN1_OPS** method, const int** nids, int nid);

/* Objects, references and the list. */
ENGINE* ENGINE_new(void);
/* References and initialisation are counted by separate pairs of calls: this one goes with
   ENGINE_release, ENGINE_init with ENGINE_finish. Undo each success with its own partner. */
int ENGINE_up_ref(ENGINE* e);
int ENGINE_release(ENGINE* e);
int ENGINE_init(ENGINE* e);
int ENGINE_finish(ENGINE* e);
int ENGINE_add(ENGINE* e);
int ENGINE_remove(ENGINE* e);
ENGINE* ENGINE_get_first(void);
ENGINE* ENGINE_get_last(void);
ENGINE* ENGINE_get_next(ENGINE* e);
ENGINE* ENGINE_get_prev(ENGINE* e);
ENGINE* ENGINE_by_id(const char* id);

/* Controls. */
int ENGINE_ctrl(ENGINE* e, int cmd, long i, void* p, void (*f)(void));
/* Names the command by text instead of number. cmd_optional tells the call how to treat an engine
   that lacks the command, so callers probing several engines can use one command list. */
int ENGINE_ctrl_cmd(ENGINE* e, const char* cmd_name, long i, void* p, void (*f)(void), int cmd_optional);
/* Takes the argument as text, for settings that arrive as strings, while the form above carries a
   long, a pointer and a callback. */
int ENGINE_ctrl_cmd_string(ENGINE* e, const char* cmd_name, const char* arg, int cmd_optional);
int ENGINE_cmd_is_executable(ENGINE* e, int cmd);

/* Key loaders. */
struct evp_pkey_st* ENGINE_load_private_key(ENGINE* e, const char* key_id, struct ui_method_st* ui,
                                            void* callback_data);
struct evp_pkey_st* ENGINE_load_public_key(ENGINE* e, const char* key_id, struct ui_method_st* ui,
                                           void* callback_data);
int ENGINE_load_ssl_client_cert(ENGINE* e, struct ssl_st* ssl, void* ca_names, void** cert,
                                struct evp_pkey_st** key, void** extra, struct ui_method_st* ui, void* callback_data);

/* Field accessors. */
int ENGINE_set_id(ENGINE* e, const char* id);
int ENGINE_set_name(ENGINE* e, const char* name);
const char* ENGINE_id_of(const ENGINE* e);
const char* ENGINE_name_of(const ENGINE* e);
int ENGINE_assign_destroy(ENGINE* e, ENGINE_GEN_INT_FUNC_PTR f);
int ENGINE_assign_init(ENGINE* e, ENGINE_GEN_INT_FUNC_PTR f);
int ENGINE_assign_finish(ENGINE* e, ENGINE_GEN_INT_FUNC_PTR f);
int ENGINE_assign_ctrl(ENGINE* e, ENGINE_CTRL_FUNC_PTR f);
int ENGINE_assign_flags(ENGINE* e, int flags);
/* The table is const and passed without its length. Keep it in static storage or otherwise alive
   for as long as the engine may consult it. */
int ENGINE_assign_cmd_table(ENGINE* e, const ENGINE_CMD_DEF* defns);
int ENGINE_assign_private_key_loader(ENGINE* e, ENGINE_LOAD_KEY_PTR f);
int ENGINE_assign_public_key_loader(ENGINE* e, ENGINE_LOAD_KEY_PTR f);
int ENGINE_assign_client_cert_loader(ENGINE* e, ENGINE_SSL_CLIENT_CERT_PTR f);
ENGINE_GEN_INT_FUNC_PTR ENGINE_destroy_of(const ENGINE* e);
ENGINE_GEN_INT_FUNC_PTR ENGINE_init_of(const ENGINE* e);
ENGINE_GEN_INT_FUNC_PTR ENGINE_finish_of(const ENGINE* e);
ENGINE_CTRL_FUNC_PTR ENGINE_ctrl_of(const ENGINE* e);
int ENGINE_flags_of(const ENGINE* e);
const ENGINE_CMD_DEF* ENGINE_cmd_table_of(const ENGINE* e);
ENGINE_LOAD_KEY_PTR ENGINE_private_key_loader_of(const ENGINE* e);
ENGINE_LOAD_KEY_PTR ENGINE_public_key_loader_of(const ENGINE* e);
ENGINE_SSL_CLIENT_CERT_PTR ENGINE_client_cert_loader_of(const ENGINE* e);
int ENGINE_put_ex_data(ENGINE* e, int index, void* value);
void* ENGINE_fetch_ex_data(const ENGINE* e, int index);
void* ENGINE_static_state_token(void);

/* Method fields and selectors. */
int ENGINE_assign_rsa_method(ENGINE* e, const RSA_meth* m);
int ENGINE_assign_dsa_method(ENGINE* e, const DSA_meth* m);
int ENGINE_assign_dh_method(ENGINE* e, const DH_meth* m);
int ENGINE_assign_ec_method(ENGINE* e, const EC_KEY_ops* m);
int ENGINE_assign_rand_method(ENGINE* e, const RAND_FUNCTIONS* m);
int ENGINE_assign_cipher_selector(ENGINE* e, ENGINE_CIPHERS_PTR f);
int ENGINE_assign_digest_selector(ENGINE* e, ENGINE_DIGESTS_PTR f);
int ENGINE_assign_pkey_method_selector(ENGINE* e, ENGINE_PKEY_METHS_PTR f);
int ENGINE_assign_pkey_asn1_selector(ENGINE* e, ENGINE_PKEY_ASN1_METHS_PTR f);
const RSA_meth* ENGINE_rsa_method_of(const ENGINE* e);
const DSA_meth* ENGINE_dsa_method_of(const ENGINE* e);
const DH_meth* ENGINE_dh_method_of(const ENGINE* e);
const EC_KEY_ops* ENGINE_ec_method_of(const ENGINE* e);
const RAND_FUNCTIONS* ENGINE_rand_method_of(const ENGINE* e);
ENGINE_CIPHERS_PTR ENGINE_cipher_selector_of(const ENGINE* e);
ENGINE_DIGESTS_PTR ENGINE_digest_selector_of(const ENGINE* e);
ENGINE_PKEY_METHS_PTR ENGINE_pkey_method_selector_of(const ENGINE* e);
ENGINE_PKEY_ASN1_METHS_PTR ENGINE_pkey_asn1_selector_of(const ENGINE* e);

/* Tables. */
unsigned int ENGINE_table_flags_of(void);
/* Takes no engine, so the setting is shared by the tables as a whole. A caller that changes it for
   one lookup should restore the previous value. */
void ENGINE_assign_table_flags(unsigned int flags);

/* The families below repeat one pattern: offer, offer as default, withdraw, offer from all
   engines, find. Ciphers, digests and the two key-method families are looked up by NID, since one
   engine can serve some algorithms of a family and not others. */
int ENGINE_offer_ciphers(ENGINE* e);
int ENGINE_offer_ciphers_as_default(ENGINE* e);
void ENGINE_withdraw_ciphers(ENGINE* e);
void ENGINE_offer_all_ciphers(void);
ENGINE* ENGINE_find_cipher_engine(int nid);
const EVP_CIPHER* ENGINE_get_cipher(ENGINE* e, int nid);

int ENGINE_offer_digests(ENGINE* e);
int ENGINE_offer_digests_as_default(ENGINE* e);
void ENGINE_withdraw_digests(ENGINE* e);
void ENGINE_offer_all_digests(void);
ENGINE* ENGINE_find_digest_engine(int nid);
const EVP_MD* ENGINE_get_digest(ENGINE* e, int nid);

int ENGINE_offer_pkey_meths(ENGINE* e);
int ENGINE_offer_pkey_meths_as_default(ENGINE* e);
void ENGINE_withdraw_pkey_meths(ENGINE* e);
void ENGINE_offer_all_pkey_meths(void);
ENGINE* ENGINE_find_pkey_meth_engine(int nid);
EVP_PKEY_METH_OPS* ENGINE_get_pkey_meth(ENGINE* e, int nid);

int ENGINE_offer_pkey_asn1_meths(ENGINE* e);
int ENGINE_offer_pkey_asn1_meths_as_default(ENGINE* e);
void ENGINE_withdraw_pkey_asn1_meths(ENGINE* e);
void ENGINE_offer_all_pkey_asn1_meths(void);
ENGINE* ENGINE_find_pkey_asn1_engine(int nid);
EVP_PKEY_ASN1_OPS* ENGINE_get_pkey_asn1_meth(ENGINE* e, int nid);
/* Name and length travel together, so the name may be a slice of a longer string without a
   terminator. Passing a length that includes a terminator would look for a different name. */
const EVP_PKEY_ASN1_OPS* ENGINE_pkey_asn1_by_name(ENGINE* e, const char* name, int length);
/* Here engine is an output: the search covers more than one engine and must report where the
   method was found. */
const EVP_PKEY_ASN1_OPS* ENGINE_pkey_asn1_find_str(ENGINE** engine, const char* name, int length);

int ENGINE_offer_rsa(ENGINE* e);
int ENGINE_offer_rsa_as_default(ENGINE* e);
void ENGINE_withdraw_rsa(ENGINE* e);
void ENGINE_offer_all_rsa(void);
/* Takes no NID, unlike the cipher lookup: an engine has a single RSA method, so there is nothing
   to select by. DSA, DH, EC and random numbers follow the same form. */
ENGINE* ENGINE_find_rsa_engine(void);

int ENGINE_offer_dsa(ENGINE* e);
int ENGINE_offer_dsa_as_default(ENGINE* e);
void ENGINE_withdraw_dsa(ENGINE* e);
void ENGINE_offer_all_dsa(void);
ENGINE* ENGINE_find_dsa_engine(void);

int ENGINE_offer_dh(ENGINE* e);
int ENGINE_offer_dh_as_default(ENGINE* e);
void ENGINE_withdraw_dh(ENGINE* e);
void ENGINE_offer_all_dh(void);
ENGINE* ENGINE_find_dh_engine(void);

int ENGINE_offer_ec(ENGINE* e);
int ENGINE_offer_ec_as_default(ENGINE* e);
void ENGINE_withdraw_ec(ENGINE* e);
void ENGINE_offer_all_ec(void);
ENGINE* ENGINE_find_ec_engine(void);

int ENGINE_offer_rand(ENGINE* e);
int ENGINE_offer_rand_as_default(ENGINE* e);
void ENGINE_withdraw_rand(ENGINE* e);
void ENGINE_offer_all_rand(void);
ENGINE* ENGINE_find_rand_engine(void);

/* Takes an OR of the ENGINE_METHOD bits, while the next function takes the choice as text, which
   suits values read from configuration. */
int ENGINE_offer_as_default(ENGINE* e, unsigned int flags);
int ENGINE_set_default_string(ENGINE* e, const char* list);
int ENGINE_offer_everything(ENGINE* e);
int ENGINE_offer_everything_all(void);

/* Where engines come from. */
void ENGINE_load_builtin_engines(void);
void ENGINE_load_dynamic(void);
void ENGINE_load_software_engine(void);
int engine_conf_module_register(void);

int ERR_load_ENGINE_texts(void);

#ifdef __cplusplus
}
#endif

#endif
