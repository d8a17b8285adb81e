// The "ssl_conf" module: named command lists kept for the TLS layer.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"

// Turns the section named by the "ssl_conf" entry into an array of named command lists that
// outlives the parsed configuration. ssl_module_init copies all strings into ssl_lists, and the
// accessors at the end hand out borrowed pointers into it. Those pointers last until the module is
// initialised again or finished, since both run ssl_conf_release.
struct conf_ssl_command_st {
    char* cmd;
    char* arg;
};

namespace {

struct CONF_SSL_LIST {
    char* name;
    CONF_SSL_COMMAND* cmds;
    size_t cmd_count;
};

TAMZEL_CELL(CONF_SSL_LIST*, ssl_lists, nullptr);
TAMZEL_CELL(size_t, ssl_list_count, 0);

// May run twice in a row: when ssl_module_init fails it releases the lists, and module_init then
// calls this as the finish callback. Resetting both cells makes the second call find nothing. It
// also accepts half-built lists.
void ssl_conf_release(CONF_MODULE_INSTANCE*) {
    CONF_SSL_LIST* lists = *ssl_lists;
    for (size_t i = 0; lists && i < *ssl_list_count; ++i) {
        VARL_free(lists[i].name);
        for (size_t j = 0; lists[i].cmds && j < lists[i].cmd_count; ++j) {
            VARL_free(lists[i].cmds[j].cmd);
            VARL_free(lists[i].cmds[j].arg);
        }
        VARL_free(lists[i].cmds);
    }
    VARL_free(lists);
    *ssl_lists = nullptr;
    *ssl_list_count = 0;
}

// Two levels of sections are read: each entry of the outer one gives a list name, and its value
// names the section with that list's commands.
int ssl_module_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    const char* section = CONF_module_instance_value(md);
    VARNEL_PTR_STACK* lists = NCONF_get_section(cnf, section);
    if (!lists) {
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_SSL_SECTION_NOT_FOUND, "section=%s", section);
        return 0;
    }
    int n = tamzel::Stack<CONF_ENTRY>::count(lists);
    if (n <= 0) {
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_SSL_SECTION_EMPTY, "section=%s", section);
        return 0;
    }
    // There is one set of lists, so a further "ssl_conf" entry replaces the earlier one instead of
    // adding to it.
    ssl_conf_release(nullptr);
    *ssl_lists = static_cast<CONF_SSL_LIST*>(VARL_zalloc(sizeof(CONF_SSL_LIST) * static_cast<size_t>(n)));
    if (!*ssl_lists) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    *ssl_list_count = static_cast<size_t>(n);
    for (int i = 0; i < n; ++i) {
        auto* v = tamzel::Stack<CONF_ENTRY>::value(lists, i);
        VARNEL_PTR_STACK* cmds = NCONF_get_section(cnf, v->value);
        int c = tamzel::Stack<CONF_ENTRY>::count(cmds);
        if (!cmds || c <= 0) {
            VARL_RAISE_DATA(ERR_LIB_CONF, cmds ? CONF_R_SSL_COMMAND_SECTION_EMPTY : CONF_R_SSL_COMMAND_SECTION_NOT_FOUND,
                            "name=%s, value=%s", v->name, v->value);
            ssl_conf_release(nullptr);
            return 0;
        }
        CONF_SSL_LIST& l = (*ssl_lists)[i];
        l.name = VARL_strdup(v->name);
        // Zeroed memory matters here: if a copy fails midway, the release walks all c commands and
        // must find null in those not yet filled.
        l.cmds = static_cast<CONF_SSL_COMMAND*>(VARL_zalloc(sizeof(CONF_SSL_COMMAND) * static_cast<size_t>(c)));
        if (!l.name || !l.cmds) {
            VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
            ssl_conf_release(nullptr);
            return 0;
        }
        l.cmd_count = static_cast<size_t>(c);
        for (int j = 0; j < c; ++j) {
            auto* cv = tamzel::Stack<CONF_ENTRY>::value(cmds, j);
            const char* dot = std::strchr(cv->name, '.');
            // The part up to the first dot is dropped, which lets one section repeat a command
            // under distinct names: "1.Options" and "2.Options" both become "Options".
            l.cmds[j].cmd = VARL_strdup(dot ? dot + 1 : cv->name);
            l.cmds[j].arg = VARL_strdup(cv->value);
            if (!l.cmds[j].cmd || !l.cmds[j].arg) {
                VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
                ssl_conf_release(nullptr);
                return 0;
            }
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int varl_ssl_conf_add_module(void) { return CONF_module_register("ssl_conf", ssl_module_init, ssl_conf_release); }

// Names are compared exactly, case included, and the first match wins. index is written only when
// 1 is returned.
int conf_ssl_list_find(const char* name, size_t* index) {
    if (!name) return 0;
    for (size_t i = 0; i < *ssl_list_count; ++i)
        if (std::strcmp((*ssl_lists)[i].name, name) == 0) {
            *index = i;
            return 1;
        }
    return 0;
}

// The index is not checked, so it must come from conf_ssl_list_find with no reload in between. The
// list and its name remain owned by the module.
const CONF_SSL_COMMAND* conf_ssl_list_at(size_t index, const char** name, size_t* count) {
    const CONF_SSL_LIST& l = (*ssl_lists)[index];
    *name = l.name;
    *count = l.cmd_count;
    return l.cmds;
}

// The caller must keep index below the count given by conf_ssl_list_at.
void conf_ssl_command_at(const CONF_SSL_COMMAND* commands, size_t index, const char** command, const char** argument) {
    *command = commands[index].cmd;
    *argument = commands[index].arg;
}

}  // extern "C"
