// Records of registered modules and started instances.
#ifndef TAMZEL_CRYPTO_CONF_MOD_LOCAL_H
#define TAMZEL_CRYPTO_CONF_MOD_LOCAL_H

#include <cstdint>

#include "internal/conf.h"

struct conf_module_st {
    void* dso;  // always NULL: modules are built in
    char* name;
    CONF_module_init_fn* init;
    CONF_module_finish_fn* finish;
    int32_t links;
    void* usr_data;
};

struct conf_instance_st {
    CONF_MODULE_DEF* module;
    char* name;
    char* value;
    unsigned long flags;
    void* usr_data;
};

#endif
