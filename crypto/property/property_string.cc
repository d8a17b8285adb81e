// Interned property names and values, numbered from 1 in order of first
// use, separately for names and values. Lookups share the table lock;
// creation takes it exclusively and looks again.
#include <string.h>

#include "crypto/property/property_local.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"

namespace {

struct StringEntry {
    const char* text;
    uint32_t number;
    char body[1];
};

using Table = tamzel::LHash<StringEntry>;

uint32_t entry_hash(const StringEntry* e) { return lhash_string_hash(e->text); }
int entry_compare(const StringEntry* a, const StringEntry* b) { return strcmp(a->text, b->text); }
void entry_free(StringEntry* e) { VARL_free(e); }

void table_free(LHASH_TABLE* t) {
    if (!t) return;
    Table::walk<entry_free>(t);
    lhash_destroy(t);
}

const VARL_LIB_CTX_SLOT_METHOD kStringsMethod = {0, &varl_property_strings_new, &varl_property_strings_free};

struct FindNumber {
    uint32_t number;
    const char* found;
};

void find_number(StringEntry* e, FindNumber* f) {
    if (e->number == f->number) f->found = e->text;
}

constexpr const char* kSeedNames[] = {"provider", "version", "fips", "output", "input", "structure"};
constexpr const char* kSeedValues[] = {"yes", "no"};

}  // namespace

namespace tamzel::property {

PROPERTY_STRINGS* strings_of(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<PROPERTY_STRINGS*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_PROPERTY_STRING_SLOT, &kStringsMethod));
}

}  // namespace tamzel::property

extern "C" {

void* varl_property_strings_new(VARL_LIBRARY_CONTEXT*) {
    auto* s = static_cast<PROPERTY_STRINGS*>(VARL_zalloc(sizeof(PROPERTY_STRINGS)));
    if (!s) return nullptr;
    s->lock = CRYPTO_lock_create();
    s->names = Table::create<entry_hash, entry_compare>();
    s->values = Table::create<entry_hash, entry_compare>();
    if (!s->lock || !s->names || !s->values) {
        varl_property_strings_free(s);
        return nullptr;
    }
    return s;
}

void varl_property_strings_free(void* data) {
    auto* s = static_cast<PROPERTY_STRINGS*>(data);
    if (!s) return;
    table_free(s->names);
    table_free(s->values);
    CRYPTO_lock_destroy(s->lock);
    VARL_free(s);
}

uint32_t varl_property_string(CRYPTO_SHARED_LOCK* lock, LHASH_TABLE* table, uint32_t* counter, const char* text) {
    if (!lock || !table || !text) return 0;
    StringEntry probe;
    probe.text = text;
    if (!CRYPTO_lock_shared(lock)) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return 0;
    }
    StringEntry* e = Table::fetch(table, &probe);
    uint32_t number = e ? e->number : 0;
    CRYPTO_lock_release(lock);
    if (e || !counter) return number;
    if (!CRYPTO_lock_exclusive(lock)) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        return 0;
    }
    e = Table::fetch(table, &probe);
    if (e) {
        number = e->number;
    } else if (*counter + 1 != 0) {
        size_t len = strlen(text);
        e = static_cast<StringEntry*>(VARL_malloc(sizeof(StringEntry) + len));
        if (e) {
            memcpy(e->body, text, len + 1);
            e->text = e->body;
            e->number = *counter + 1;
            Table::store(table, e);
            if (lhash_failures(table)) {
                VARL_free(e);
            } else {
                number = ++*counter;
            }
        }
    }
    CRYPTO_lock_release(lock);
    return number;
}

uint32_t varl_property_name_index(VARL_LIBRARY_CONTEXT* ctx, const char* name, int create) {
    PROPERTY_STRINGS* s = tamzel::property::strings_of(ctx);
    if (!s) return 0;
    return varl_property_string(s->lock, s->names, create ? &s->last_name : nullptr, name);
}

uint32_t varl_property_value_index(VARL_LIBRARY_CONTEXT* ctx, const char* value, int create) {
    PROPERTY_STRINGS* s = tamzel::property::strings_of(ctx);
    if (!s) return 0;
    return varl_property_string(s->lock, s->values, create ? &s->last_value : nullptr, value);
}

const char* varl_property_str(VARL_LIBRARY_CONTEXT* ctx, int names, uint32_t number) {
    PROPERTY_STRINGS* s = tamzel::property::strings_of(ctx);
    if (!s || number == 0) return nullptr;
    if (!CRYPTO_lock_shared(s->lock)) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return nullptr;
    }
    FindNumber f{number, nullptr};
    Table::walk_arg<FindNumber, find_number>(names ? s->names : s->values, &f);
    CRYPTO_lock_release(s->lock);
    return f.found;
}

const char* varl_property_name_text(VARL_LIBRARY_CONTEXT* ctx, uint32_t number) {
    return varl_property_str(ctx, 1, number);
}

const char* varl_property_value_text(VARL_LIBRARY_CONTEXT* ctx, uint32_t number) {
    return varl_property_str(ctx, 0, number);
}

int varl_property_strings_seed(VARL_LIBRARY_CONTEXT* ctx) {
    uint32_t want = 0;
    for (const char* n : kSeedNames)
        if (varl_property_name_index(ctx, n, 1) != ++want) return 0;
    want = 0;
    for (const char* v : kSeedValues)
        if (varl_property_value_index(ctx, v, 1) != ++want) return 0;
    return 1;
}

}  // extern "C"
