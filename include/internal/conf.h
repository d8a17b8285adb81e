/* Inside the library: the value store under the configuration objects and
 * the library-level loading. */
#ifndef TAMZEL_INTERNAL_CONF_H
#define TAMZEL_INTERNAL_CONF_H

#include <stddef.h>

#include "varnel/conf.h"

#ifdef __cplusplus
extern "C" {
#endif

int def_load(CONF* conf, const char* name, long* eline);
int def_load_bio(CONF* conf, BIO* bio, long* eline);
int conf_def_dump(const CONF* conf, BIO* bio);

int conf_new_data(CONF* conf);
void conf_free_data(CONF* conf);
CONF_ENTRY* conf_new_section(CONF* conf, const char* section);
CONF_ENTRY* conf_get_section(const CONF* conf, const char* section);
VARNEL_PTR_STACK* conf_get_section_values(const CONF* conf, const char* section);
int conf_add_string(CONF* conf, CONF_ENTRY* section, CONF_ENTRY* entry);
char* conf_get_string(const CONF* conf, const char* section, const char* name);

/* The load flags with the error-hiding ones cleared when the file sets a
 * non-zero "config_diagnostics". */
unsigned long conf_diagnostic_flags(const CONF* conf, unsigned long flags);
/* NCONF_get_number_e with its errors discarded; 0 when absent or invalid. */
long CONF_number_quiet(const CONF* conf, const char* section, const char* name);

/* Library-level loading: once per opener, or marked done without loading. */
int varl_config_once(const VARNEL_INIT_SETTINGS* settings);
void varl_config_disable(void);
void conf_modules_release(void);
/* Registrations of the built-in modules, in the order the library makes
 * them; each gives the result of its registration. */
int oid_conf_register(void);
int stbl_conf_register(void);
int engine_conf_module_register(void);
int alg_conf_register(void);
int varl_ssl_conf_add_module(void);
int varl_provider_add_conf_module(void);
int random_conf_register(void);

/* The "providers" module: adds {prefix, value} to *pairs (INFOPAIR records,
 * the stack made on first use) or, when value names a section, each key as
 * prefix.key recursively; names over 511 characters fail. 1 or 0. */
int provider_conf_read_parameters(VARNEL_PTR_STACK** pairs, const char* prefix, const char* value, const CONF* cnf);
void provider_conf_free_parameters(VARNEL_PTR_STACK* pairs);

/* The "ssl_conf" storage for the TLS layer. */
typedef struct conf_ssl_command_st CONF_SSL_COMMAND;
int conf_ssl_list_find(const char* name, size_t* index);
const CONF_SSL_COMMAND* conf_ssl_list_at(size_t index, const char** name, size_t* count);
void conf_ssl_command_at(const CONF_SSL_COMMAND* commands, size_t index, const char** command,
                         const char** argument);

#ifdef __cplusplus
}
#endif

#endif
