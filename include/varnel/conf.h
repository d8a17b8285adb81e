/* Configuration files: the value store, configuration objects, modules. */
#ifndef VARNEL_CONF_H
#define VARNEL_CONF_H

#include <stdint.h>

#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/lhash.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conf_st CONF;
typedef struct conf_dialect_st CONF_DIALECT;

/* One value (section, name, value), or the record of a section itself
 * (name NULL, value its stack of entries in file order). */
typedef struct conf_entry_st {
    char* section;
    char* name;
    char* value;
} CONF_ENTRY;

struct conf_dialect_st {
    const char* name;
    CONF* (*create)(const CONF_DIALECT* dialect);
    int (*init)(CONF* conf);
    int (*destroy)(CONF* conf);
    int (*destroy_data)(CONF* conf);
    int (*load_bio)(CONF* conf, BIO* bio, long* eline);
    int (*dump)(const CONF* conf, BIO* bio);
    int (*is_number)(const CONF* conf, char c);
    int (*to_int)(const CONF* conf, char c);
    int (*load)(CONF* conf, const char* name, long* eline);
};

struct conf_st {
    const CONF_DIALECT* dialect;
    const uint16_t* class_table;
    LHASH_TABLE* entries;
    int32_t dollarid;
    int32_t abspath;
    char* includedir;
    VARL_LIBRARY_CONTEXT* libctx;
};

/* Reasons of library CONF. */
#define CONF_R_MISSING_CLOSE_SQUARE_BRACKET 100
#define CONF_R_MISSING_EQUAL_SIGN 101
#define CONF_R_NO_CLOSE_BRACE 102
#define CONF_R_UNABLE_TO_CREATE_NEW_SECTION 103
#define CONF_R_VARIABLE_HAS_NO_VALUE 104
#define CONF_R_NO_CONF 105
#define CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE 106
#define CONF_R_NO_SECTION 107
#define CONF_R_NO_VALUE 108
#define CONF_R_MODULE_INITIALIZATION_ERROR 109
#define CONF_R_ERROR_LOADING_DSO 110
#define CONF_R_RECURSIVE_DIRECTORY_INCLUDE 111
#define CONF_R_MISSING_INIT_FUNCTION 112
#define CONF_R_UNKNOWN_MODULE_NAME 113
#define CONF_R_NO_SUCH_FILE 114
#define CONF_R_LIST_CANNOT_BE_NULL 115
#define CONF_R_VARIABLE_EXPANSION_TOO_LONG 116
#define CONF_R_SSL_COMMAND_SECTION_EMPTY 117
#define CONF_R_SSL_COMMAND_SECTION_NOT_FOUND 118
#define CONF_R_SSL_SECTION_EMPTY 119
#define CONF_R_SSL_SECTION_NOT_FOUND 120
#define CONF_R_NUMBER_TOO_LARGE 121
#define CONF_R_INVALID_PRAGMA 122
#define CONF_R_MANDATORY_BRACES_IN_VARIABLE_EXPANSION 123
#define CONF_R_VARNEL_CONF_REFERENCES_MISSING_SECTION 124
#define CONF_R_RELATIVE_PATH 125

/* Load flags of the module-loading functions. */
#define CONF_LOAD_IGNORE_ERRORS 0x1
#define CONF_LOAD_IGNORE_RETURN_CODES 0x2
#define CONF_LOAD_SILENT 0x4
#define CONF_LOAD_NO_DSO 0x8
#define CONF_LOAD_IGNORE_MISSING_FILE 0x10
#define CONF_LOAD_DEFAULT_SECTION 0x20

const CONF_DIALECT* NCONF_default_dialect(void);
const CONF_DIALECT* NCONF_win32_dialect(void);

CONF* NCONF_new_ex(VARL_LIBRARY_CONTEXT* libctx, const CONF_DIALECT* dialect);
CONF* NCONF_create(const CONF_DIALECT* dialect);
void NCONF_destroy(CONF* conf);
void NCONF_clear(CONF* conf);
int NCONF_load(CONF* conf, const char* file, long* eline);
int NCONF_load_bio(CONF* conf, BIO* bio, long* eline);
int NCONF_dump_bio(const CONF* conf, BIO* bio);
VARL_LIBRARY_CONTEXT* NCONF_lib_ctx(const CONF* conf);
VARNEL_PTR_STACK* NCONF_section_names(const CONF* conf);
VARNEL_PTR_STACK* NCONF_get_section(const CONF* conf, const char* section);
char* NCONF_get_string(const CONF* conf, const char* section, const char* name);
int NCONF_get_number_e(const CONF* conf, const char* section, const char* name, long* result);

/* The older API on a bare value store (a hash table of CONF_ENTRY). */
void CONF_set_default_dialect(const CONF_DIALECT* dialect);
int CONF_attach_hash(CONF* conf, LHASH_TABLE* store);
LHASH_TABLE* CONF_load(LHASH_TABLE* store, const char* file, long* eline);
LHASH_TABLE* CONF_load_from_bio(LHASH_TABLE* store, BIO* bio, long* eline);
VARNEL_PTR_STACK* CONF_section_of_hash(LHASH_TABLE* store, const char* section);
char* CONF_string_of_hash(LHASH_TABLE* store, const char* section, const char* name);
long CONF_number_of_hash(LHASH_TABLE* store, const char* section, const char* name);
void CONF_free_hash(LHASH_TABLE* store);
int CONF_dump_hash(LHASH_TABLE* store, BIO* bio);

/* Modules. */
typedef struct conf_module_st CONF_MODULE_DEF;
typedef struct conf_instance_st CONF_MODULE_INSTANCE;
typedef int CONF_module_init_fn(CONF_MODULE_INSTANCE* instance, const CONF* conf);
typedef void CONF_module_finish_fn(CONF_MODULE_INSTANCE* instance);
typedef int CONF_list_fn(const char* item, int length, void* arg);

int CONF_module_register(const char* name, CONF_module_init_fn* init, CONF_module_finish_fn* finish);
const char* CONF_instance_name(const CONF_MODULE_INSTANCE* instance);
const char* CONF_module_instance_value(const CONF_MODULE_INSTANCE* instance);
void* CONF_instance_user_data(const CONF_MODULE_INSTANCE* instance);
void CONF_instance_set_user_data(CONF_MODULE_INSTANCE* instance, void* data);
CONF_MODULE_DEF* CONF_instance_module(const CONF_MODULE_INSTANCE* instance);
unsigned long CONF_instance_flags(const CONF_MODULE_INSTANCE* instance);
unsigned long CONF_instance_set_flags(CONF_MODULE_INSTANCE* instance, unsigned long flags);
void* CONF_module_user_data(CONF_MODULE_DEF* module);
void CONF_module_set_user_data(CONF_MODULE_DEF* module, void* data);
char* CONF_default_file_name(void);
int CONF_parse_list(const char* list, int separator, int skip_blanks, CONF_list_fn* callback, void* arg);
void VARNEL_load_builtin_modules(void);
int CONF_modules_load(const CONF* conf, const char* appname, unsigned long flags);
int CONF_load_modules_from_file_ex(VARL_LIBRARY_CONTEXT* libctx, const char* file, const char* appname,
                                   unsigned long flags);
int CONF_load_modules_from_file(const char* file, const char* appname, unsigned long flags);
void CONF_finish_instances(void);
void CONF_unload_modules(int all);
int VARNEL_load_config_for_app(const char* appname);

/* Settings handed to library initialisation. */
struct varnel_init_settings_st {
    char* filename;
    char* appname;
    unsigned long flags;
};
VARNEL_INIT_SETTINGS* VARNEL_INIT_settings_new(void);
void VARNEL_INIT_settings_free(VARNEL_INIT_SETTINGS* settings);

int ERR_load_CONF_texts(void);
int ERR_load_COMP_texts(void);

#ifdef __cplusplus
}
#endif

#endif
