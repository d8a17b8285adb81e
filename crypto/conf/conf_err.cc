// Reason texts of the configuration and compression libraries.
#include "internal/conf.h"
#include "internal/err.h"

namespace {

#define CONF_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_CONF, r), text}
#define COMP_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_COMP, r), text}

const ERR_TEXT_PAIR kConfReasons[] = {
    CONF_ROW(110, "error loading dso"),  // first: the loader tests this code
    CONF_ROW(100, "missing close square bracket"),
    CONF_ROW(101, "missing equal sign"),
    CONF_ROW(102, "no close brace"),
    CONF_ROW(103, "unable to create new section"),
    CONF_ROW(104, "variable has no value"),
    CONF_ROW(105, "no conf"),
    CONF_ROW(106, "no conf or environment variable"),
    CONF_ROW(107, "no section"),
    CONF_ROW(108, "no value"),
    CONF_ROW(109, "module initialization error"),
    CONF_ROW(111, "recursive directory include"),
    CONF_ROW(112, "missing init function"),
    CONF_ROW(113, "unknown module name"),
    CONF_ROW(114, "no such file"),
    CONF_ROW(115, "list cannot be null"),
    CONF_ROW(116, "variable expansion too long"),
    CONF_ROW(117, "ssl command section empty"),
    CONF_ROW(118, "ssl command section not found"),
    CONF_ROW(119, "ssl section empty"),
    CONF_ROW(120, "ssl section not found"),
    CONF_ROW(121, "number too large"),
    CONF_ROW(122, "invalid pragma"),
    CONF_ROW(123, "mandatory braces in variable expansion"),
    CONF_ROW(124, "varnel conf references missing section"),
    CONF_ROW(125, "relative path"),
    {0, nullptr},
};

const ERR_TEXT_PAIR kCompReasons[] = {
    COMP_ROW(99, "zlib deflate error"),
    COMP_ROW(100, "zlib inflate error"),
    COMP_ROW(101, "zlib not supported"),
    {0, nullptr},
};

}  // namespace

extern "C" {

int varl_conf_error_texts_load(void) { return varl_error_table_load(kConfReasons); }
int varl_comp_error_texts_load(void) { return varl_error_table_load(kCompReasons); }
int ERR_load_CONF_texts(void) { return varl_conf_error_texts_load(); }
int ERR_load_COMP_texts(void) { return varl_comp_error_texts_load(); }

}  // extern "C"
