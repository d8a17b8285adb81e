// The older API: the same operations on a bare value store, through a
// temporary object of this API's dialect.
#include "crypto/conf/conf_local.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "varnel/bio.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

TAMZEL_CELL(const CONF_DIALECT*, default_dialect, nullptr);

// A temporary object over the store, or false when it cannot be made.
bool attach(CONF* conf, LHASH_TABLE* store) { return CONF_attach_hash(conf, store) != 0; }

}  // namespace

extern "C" {

void CONF_set_default_dialect(const CONF_DIALECT* dialect) { *default_dialect = dialect; }

int CONF_attach_hash(CONF* conf, LHASH_TABLE* store) {
    if (!*default_dialect) *default_dialect = NCONF_default_dialect();
    if (!tamzel::call((*default_dialect)->init, conf)) return 0;
    conf->entries = store;
    return 1;
}

LHASH_TABLE* CONF_load_from_bio(LHASH_TABLE* store, BIO* bio, long* eline) {
    CONF ctmp;
    if (!attach(&ctmp, store)) return nullptr;
    int ok = NCONF_load_bio(&ctmp, bio, eline);
    VARL_free(ctmp.includedir);
    return ok ? ctmp.entries : nullptr;
}

LHASH_TABLE* CONF_load(LHASH_TABLE* store, const char* file, long* eline) {
    BIO* in = BIO_new_file(file, "rb");
    if (!in) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_SYS_LIB);
        return nullptr;
    }
    LHASH_TABLE* r = CONF_load_from_bio(store, in, eline);
    BIO_release(in);
    return r;
}

VARNEL_PTR_STACK* CONF_section_of_hash(LHASH_TABLE* store, const char* section) {
    CONF ctmp;
    if (!store || !attach(&ctmp, store)) return nullptr;
    return NCONF_get_section(&ctmp, section);
}

char* CONF_string_of_hash(LHASH_TABLE* store, const char* section, const char* name) {
    if (!store) return NCONF_get_string(nullptr, section, name);
    CONF ctmp;
    if (!attach(&ctmp, store)) return nullptr;
    return NCONF_get_string(&ctmp, section, name);
}

long CONF_number_of_hash(LHASH_TABLE* store, const char* section, const char* name) {
    if (!store) return CONF_number_quiet(nullptr, section, name);
    CONF ctmp;
    if (!attach(&ctmp, store)) return 0;
    return CONF_number_quiet(&ctmp, section, name);
}

void CONF_free_hash(LHASH_TABLE* store) {
    CONF ctmp;
    if (!store || !attach(&ctmp, store)) return;
    NCONF_clear(&ctmp);
}

int CONF_dump_hash(LHASH_TABLE* store, BIO* bio) {
    CONF ctmp;
    if (!attach(&ctmp, store)) return 0;
    return NCONF_dump_bio(&ctmp, bio);
}

}  // extern "C"

TAMZEL_SLOT(CONF_set_default_dialect, CONF_set_default_dialect);
TAMZEL_SLOT(CONF_attach_hash, CONF_attach_hash);
TAMZEL_SLOT(CONF_load, CONF_load);
TAMZEL_SLOT(CONF_load_from_bio, CONF_load_from_bio);
TAMZEL_SLOT(CONF_section_of_hash, CONF_section_of_hash);
TAMZEL_SLOT(CONF_string_of_hash, CONF_string_of_hash);
TAMZEL_SLOT(CONF_number_of_hash, CONF_number_of_hash);
TAMZEL_SLOT(CONF_free_hash, CONF_free_hash);
TAMZEL_SLOT(CONF_dump_hash, CONF_dump_hash);
