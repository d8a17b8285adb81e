// Files the parser reads, and the dump of a store.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/err.h"
#include "varnel/bio.h"
#include "internal/lhash.h"

namespace {

void dump_entry(CONF_ENTRY* v, void* bio) {
    auto* out = static_cast<BIO*>(bio);
    if (v->name)
        BIO_format(out, "[%s] %s=%s\n", v->section, v->name, v->value);
    else
        BIO_format(out, "[[%s]]\n", v->section);
}

}  // namespace

extern "C" {

int def_load(CONF* conf, const char* name, long* eline) {
    BIO* in = BIO_new_file(name, "rb");
    if (!in) {
        if (ERR_REASON_ID(ERR_peek_newest_code()) == BIO_R_NO_SUCH_FILE &&
            ERR_LIBRARY_ID(ERR_peek_newest_code()) == ERR_LIB_BIO)
            VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_SUCH_FILE);
        else
            VARL_RAISE(ERR_LIB_CONF, ERR_R_SYS_LIB);
        return 0;
    }
    int ok = tamzel::conf::load_bio_named(conf, in, name, eline);
    BIO_release(in);
    return ok;
}

int conf_def_dump(const CONF* conf, BIO* out) {
    if (conf && conf->entries) tamzel::LHash<CONF_ENTRY>::walk_arg<void, dump_entry>(conf->entries, out);
    return 1;
}

}  // extern "C"
