// The two dialects: their character classes and the object operations.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace tamzel::conf {
namespace {

constexpr const char kPunctChars[] = "!%&*+,-./;?^|~@";

struct Table {
    uint16_t v[128];
    constexpr uint16_t& operator[](char c) { return v[static_cast<unsigned char>(c)]; }
};

constexpr Table make_table(bool win32) {
    Table t{};
    for (int c = '0'; c <= '9'; ++c) t.v[c] = kNumber;
    for (int c = 'A'; c <= 'Z'; ++c) t.v[c] = kUpper;
    for (int c = 'a'; c <= 'z'; ++c) t.v[c] = kLower;
    t.v[0] = kEof;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = kBlank;
    t['_'] = kUnderscore;
    for (const char* p = kPunctChars; *p; ++p) t.v[static_cast<unsigned char>(*p)] = kPunct;
    t['$'] = kDollar;
    if (win32) {
        t['"'] = kDQuote;
        t[';'] |= kFComment;
    } else {
        t['\\'] = kEsc;
        t['"'] = t['\''] = t['`'] = kQuote;
        t['#'] = kComment;
    }
    return t;
}

constexpr Table kDefaultTable = make_table(false);
constexpr Table kWin32Table = make_table(true);

CONF* def_create(const CONF_DIALECT* dialect);
int def_init_default(CONF* conf);
int def_init_win32(CONF* conf);

int fill(CONF* conf, const CONF_DIALECT* dialect, const uint16_t* table) {
    if (!conf) return 0;
    conf->dialect = dialect;
    conf->class_table = table;
    conf->entries = nullptr;
    conf->dollarid = 0;
    conf->abspath = 0;
    conf->includedir = nullptr;
    conf->libctx = nullptr;
    return 1;
}

int def_destroy_data(CONF* conf) {
    if (!conf) return 0;
    conf_free_data(conf);
    return 1;
}

int def_destroy(CONF* conf) {
    if (!def_destroy_data(conf)) return 0;
    VARL_free(conf);
    return 1;
}

int def_is_number(const CONF* conf, char c) { return is(conf, c, kNumber); }
int def_to_int(const CONF*, char c) { return c - '0'; }

}  // namespace

constexpr CONF_DIALECT kDefault = {"Varnel default", def_create, def_init_default, def_destroy,
                                   def_destroy_data, def_load_bio, conf_def_dump, def_is_number,
                                   def_to_int, def_load};
constexpr CONF_DIALECT kWin32 = {"WIN32", def_create, def_init_win32, def_destroy, def_destroy_data,
                                 def_load_bio, conf_def_dump, def_is_number, def_to_int, def_load};

namespace {

int def_init_default(CONF* conf) { return fill(conf, &kDefault, kDefaultTable.v); }
int def_init_win32(CONF* conf) { return fill(conf, &kWin32, kWin32Table.v); }

CONF* def_create(const CONF_DIALECT* dialect) {
    auto* conf = static_cast<CONF*>(VARL_zalloc(sizeof(CONF)));
    if (!conf) return nullptr;
    if (tamzel::call(dialect->init, conf) == 0) {
        VARL_free(conf);
        return nullptr;
    }
    return conf;
}

}  // namespace
}  // namespace tamzel::conf

extern "C" {
const CONF_DIALECT* NCONF_default_dialect(void) { return &tamzel::conf::kDefault; }
const CONF_DIALECT* NCONF_win32_dialect(void) { return &tamzel::conf::kWin32; }
}

TAMZEL_SLOT(NCONF_default_dialect, NCONF_default_dialect);
TAMZEL_SLOT(NCONF_win32_dialect, NCONF_win32_dialect);
