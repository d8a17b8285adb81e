// The parts of decoders and encoders that do not depend on the side: the
// method head built from an algorithm row, names, properties and strings.
#include "internal/codec_impl.h"

#include <string.h>

#include "internal/namemap.h"
#include "varnel/buffer.h"

namespace tamzel::codec {

// Keeps what encoder and decoder methods have in common: a reference-counted head with name
// number, algorithm row, parsed properties and provider, plus small string and memory BIO helpers.
// head_init fills the head except for the provider, which head_take_provider adds; until then
// head_matches_name matches nothing. On failure head_init leaves in place what it had already set.
// When head_drop_ref returns true, the last reference is gone and head_free may run.
bool head_init(MethodHead* h, int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov, int lib,
               const char* fn) {
    if ((h->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_RAISE_AS(fn, lib, ERR_R_MALLOC_FAILURE);
        return false;
    }
    h->refcnt = 1;
    h->name_id = name_id;
    h->row = row;
    if ((h->type_name = varl_algorithm_get1_first_name(row)) == nullptr) return false;
    if (row->property_definition == nullptr) return true;
    h->props = varl_parse_property(varl_provider_lib_ctx(prov), row->property_definition);
    return h->props != nullptr;
}

bool head_take_provider(MethodHead* h, VARL_PROVIDER* prov) {
    // The pointer is stored after the reference is taken, so head_free does not release one that
    // was never held.
    if (prov != nullptr && !varl_provider_take_ref(prov)) return false;
    h->prov = prov;
    return true;
}

void head_free(MethodHead* h) {
    VARL_free(h->type_name);
    varl_property_set_release(h->props);
    if (h->prov != nullptr) varl_provider_release(h->prov);
    CRYPTO_lock_destroy(h->lock);
}

void head_add_ref(MethodHead* h) {
    int ref = 0;
    CRYPTO_locked_add(&h->refcnt, 1, &ref, h->lock);
}

bool head_drop_ref(MethodHead* h) {
    int ref = 0;
    CRYPTO_locked_add(&h->refcnt, -1, &ref, h->lock);
    // Decides on the count the locked add returned; reading h->refcnt again could touch a head
    // another thread has freed.
    return ref <= 0;
}

int head_matches_name(const MethodHead* h, const char* name) {
    if (h->prov == nullptr || name == nullptr) return 0;
    const NAME_MAP* map = varl_namemap_of_ctx(varl_provider_lib_ctx(h->prov));
    const int id = varl_namemap_lookup(map, name);
    // Number 0 means the name is unknown and must not count as a match.
    return id != 0 && id == h->name_id;
}

int head_each_name(const MethodHead* h, void (*fn)(const char*, void*), void* data) {
    // Without a provider there are no names to visit, which counts as success.
    if (h->prov == nullptr) return 1;
    return varl_namemap_each_name(varl_namemap_of_ctx(varl_provider_lib_ctx(h->prov)), h->name_id, fn, data);
}

void* head_provctx(const MethodHead* h) { return h->prov != nullptr ? varl_provider_context(h->prov) : nullptr; }

const char* head_property(const MethodHead* h, const char* name) {
    VARL_LIBRARY_CONTEXT* lib = varl_provider_lib_ctx(h->prov);
    const PROPERTY_ITEM* item = varl_property_find_item(h->props, lib, name);
    return item != nullptr ? varl_property_item_text(lib, item) : nullptr;
}

void collect_name(const char* name, void* arg) {
    auto* n = static_cast<NameList*>(arg);
    // The callback returns nothing, so a failed push is latched in the list and later names are
    // skipped.
    if (!n->failed && !n->list.push(name)) n->failed = true;
}

bool set_copy(char** field, const char* value) {
    char* copy = nullptr;
    // Copies before freeing, so a failed allocation keeps the old value. A null value clears the
    // field.
    if (value != nullptr && (copy = VARL_strdup(value)) == nullptr) return false;
    VARL_free(*field);
    *field = copy;
    return true;
}

bool same_name(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        // Folds ASCII letters alone, whatever the locale: 'D' (68) becomes 'd' (100).
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool take_mem_bio(BIO* mem, unsigned char** data, size_t* len) {
    BUF_MEM* bm = nullptr;
    if (BIO_ctrl(mem, BIO_CTRL_GET_BUF_MEM, 0, &bm) <= 0 || bm == nullptr) {
        BIO_release(mem);
        return false;
    }
    // Without BIO_NOCLOSE the release below would free the buffer. Its bytes pass to the caller,
    // and clearing bm->data lets BUF_MEM_destroy free just the header. The BIO is consumed on
    // failure as well.
    BIO_ctrl(mem, BIO_CTRL_SET_CLOSE, BIO_NOCLOSE, nullptr);
    BIO_release(mem);
    *data = reinterpret_cast<unsigned char*>(bm->data);
    *len = bm->length;
    bm->data = nullptr;
    BUF_MEM_destroy(bm);
    return true;
}

}  // namespace tamzel::codec
