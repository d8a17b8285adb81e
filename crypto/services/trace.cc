// Trace categories; tracing itself is not built in.
#include <cstddef>

#include "internal/init_impl.h"
#include "internal/slots.h"
#include "varnel/crypto.h"
#include "varnel/services.h"

namespace {

// Translates trace category names to numbers and back by searching one constant table, and gives
// the no-op trace entry points their fixed answers. The table is read only, so the lookups share
// no changing state.
struct Category {
    const char* name;
    int number;
};
// The numbers run from 0 to 17 without gaps and no name occurs twice, so the first match is the
// only one.
constexpr Category kCategories[] = {
    {"ALL", 0},          {"TRACE", 1},          {"INIT", 2},         {"TLS", 3},
    {"TLS_CIPHER", 4},   {"CONF", 5},           {"ENGINE_TABLE", 6}, {"ENGINE_REF_COUNT", 7},
    {"PKCS5V2", 8},      {"PKCS12_KEYGEN", 9},  {"PKCS12_DECRYPT", 10}, {"X509V3_POLICY", 11},
    {"BN_CTX", 12},      {"CMP", 13},           {"STORE", 14},       {"DECODER", 15},
    {"ENCODER", 16},     {"REF_COUNT", 17},
};

}  // namespace

extern "C" {

const char* VARL_trace_category_name(int number) {
    for (const Category& c : kCategories)
        if (c.number == number) return c.name;
    return nullptr;
}

int VARL_trace_category_number(const char* name) {
    if (!name) return -1;
    // Case is ignored, so "tls_cipher" gives 4. An unknown name gives -1 and not 0, because 0 is
    // the number of "ALL".
    for (const Category& c : kCategories)
        if (VARNEL_compare_nocase(c.name, name) == 0) return c.number;
    return -1;
}

int VARL_trace_noop(void) { return 0; }
void VARL_trace_noop_void(void) {}

}  // extern "C"

namespace tamzel::init {

// Step of the library clean-up: tracing keeps no channels or callbacks, so
// there is nothing to release.
void trace_cleanup() {}

}  // namespace tamzel::init

TAMZEL_SLOT(VARL_trace_category_name, VARL_trace_category_name);
TAMZEL_SLOT(VARL_trace_category_number, VARL_trace_category_number);
// Six slots share this one function, so changing its result changes all of them.
TAMZEL_SLOT(VARL_trace_noop, VARL_trace_noop);
TAMZEL_SLOT(VARL_trace_noop_2, VARL_trace_noop);
TAMZEL_SLOT(VARL_trace_noop_3, VARL_trace_noop);
TAMZEL_SLOT(VARL_trace_noop_4, VARL_trace_noop);
TAMZEL_SLOT(VARL_trace_noop_5, VARL_trace_noop);
TAMZEL_SLOT(VARL_trace_noop_6, VARL_trace_noop);
TAMZEL_SLOT(VARL_trace_noop_void, VARL_trace_noop_void);
