// The configuration module "oid_section": one new object per entry of its
// section, named by the entry; the value is an OID or "long name, OID".
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/conf.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/asn1.h"

namespace {

using tamzel::ascii::is_space;

bool do_create(const char* value, const char* name) {
    const char* comma = std::strrchr(value, ',');
    if (!comma) return OBJ_create(value, name, name) != NID_undef;
    const char* oid = comma + 1;
    while (is_space(*oid)) ++oid;
    const char* ln = value;
    while (ln < comma && is_space(*ln)) ++ln;
    const char* end = comma;
    while (end > ln && is_space(end[-1])) --end;
    if (!*oid || end == ln) return false;
    size_t n = static_cast<size_t>(end - ln);
    auto* copy = static_cast<char*>(VARL_malloc(n + 1));
    if (!copy) {
        VARL_RAISE_AS("do_create", ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return false;
    }
    std::memcpy(copy, ln, n);
    copy[n] = '\0';
    bool ok = OBJ_create(oid, name, copy) != NID_undef;
    VARL_free(copy);
    return ok;
}

int oid_module_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    return asn1_conf_each_entry(md, cnf, do_create, "oid_module_init", ASN1_R_ADDING_OBJECT);
}

void oid_module_finish(CONF_MODULE_INSTANCE*) {}

}  // namespace

extern "C" {

int asn1_conf_each_entry(CONF_MODULE_INSTANCE* md, const CONF* cnf, bool (*fn)(const char* value, const char* name),
                         const char* func, int reason) {
    VARNEL_PTR_STACK* section = NCONF_get_section(cnf, CONF_module_instance_value(md));
    if (!section) {
        VARL_RAISE_AS(func, ERR_LIB_ASN1, ASN1_R_ERROR_LOADING_SECTION);
        return 0;
    }
    for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(section); ++i) {
        auto* v = tamzel::Stack<CONF_ENTRY>::value(section, i);
        if (!fn(v->value, v->name)) {
            VARL_RAISE_AS(func, ERR_LIB_ASN1, reason);
            return 0;
        }
    }
    return 1;
}

int oid_conf_register(void) { return CONF_module_register("oid_section", oid_module_init, oid_module_finish); }

void asn1_register_oid_module(void) { oid_conf_register(); }

}  // extern "C"

TAMZEL_SLOT(asn1_register_oid_module, asn1_register_oid_module);
