// Matching, merging, looking up and printing parsed property sets.
#include <string.h>

#include "crypto/property/property_local.h"
#include "internal/mem.h"

namespace {

bool same_value(const PROPERTY_ITEM& a, const PROPERTY_ITEM& b) {
    return a.type == b.type && a.v.str[0] == b.v.str[0] && a.v.str[1] == b.v.str[1];
}

// A clause the definition lacks is measured against the string "no".
bool matches_absent(const PROPERTY_ITEM& q) {
    bool eq = q.oper == PROPERTY_OPER_EQ;
    switch (q.type) {
        case PROPERTY_TYPE_STRING:
            return (q.v.str[0] == PROPERTY_VALUE_NO) == eq;
        case PROPERTY_TYPE_UNDEFINED:
            return !eq;
        default:
            return false;
    }
}

// "%lld" of v, written into num[24].
const char* decimal(int64_t v, char* num) {
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char* p = num + 23;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    return p;
}

// Appends text to the output, counting what does not fit.
struct Out {
    char* buf;
    size_t size;
    size_t needed = 0;
    void put(const char* s) {
        size_t n = strlen(s);
        if (needed + 1 < size) {
            size_t room = size - 1 - needed;
            memcpy(buf + needed, s, n < room ? n : room);
        }
        needed += n;
    }
};

}  // namespace

extern "C" {

int varl_property_score(const PROPERTY_SET* query, const PROPERTY_SET* defn) {
    int score = 0;
    uint32_t j = 0;
    for (uint32_t i = 0; i < query->count; i++) {
        const PROPERTY_ITEM& q = query->items[i];
        if (q.oper == PROPERTY_OVERRIDE) continue;
        while (j < defn->count && defn->items[j].name_idx < q.name_idx) j++;
        bool match;
        if (j < defn->count && defn->items[j].name_idx == q.name_idx)
            match = same_value(q, defn->items[j]) == (q.oper == PROPERTY_OPER_EQ);
        else
            match = matches_absent(q);
        if (match)
            score++;
        else if (!(q.flags & PROPERTY_FLAG_OPTIONAL))
            return -1;
    }
    return score;
}

int varl_property_set_has_optional(const PROPERTY_SET* set) { return set && (set->flags & PROPERTY_FLAG_OPTIONAL) != 0; }

PROPERTY_SET* varl_property_merge_sets(const PROPERTY_SET* a, const PROPERTY_SET* b) {
    PROPERTY_SET* r = tamzel::property::set_alloc(a->count + b->count);
    if (!r) return nullptr;
    uint32_t i = 0, j = 0, n = 0;
    while (i < a->count || j < b->count) {
        const PROPERTY_ITEM* take;
        if (j >= b->count || (i < a->count && a->items[i].name_idx < b->items[j].name_idx)) {
            take = &a->items[i++];
        } else if (i >= a->count || b->items[j].name_idx < a->items[i].name_idx) {
            take = &b->items[j++];
        } else {
            take = &a->items[i++];
            j++;
        }
        r->items[n++] = *take;
        r->flags |= take->flags & PROPERTY_FLAG_OPTIONAL;
    }
    r->count = n;
    if (n < a->count + b->count && n > 0) {
        auto* s = static_cast<PROPERTY_SET*>(VARL_realloc(r, sizeof(PROPERTY_SET) + (n - 1) * sizeof(PROPERTY_ITEM)));
        if (s) r = s;
    }
    return r;
}

const PROPERTY_ITEM* varl_property_find_item(const PROPERTY_SET* set, VARL_LIBRARY_CONTEXT* ctx, const char* name) {
    if (!set || !name) return nullptr;
    int32_t idx = static_cast<int32_t>(varl_property_name_index(ctx, name, 0));
    if (idx == 0) return nullptr;
    uint32_t lo = 0, hi = set->count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int32_t m = set->items[mid].name_idx;
        if (m == idx) return &set->items[mid];
        if (m < idx)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

uint32_t varl_property_item_type(const PROPERTY_ITEM* item) { return item->type; }

const char* varl_property_item_text(VARL_LIBRARY_CONTEXT* ctx, const PROPERTY_ITEM* item) {
    if (!item || item->type != PROPERTY_TYPE_STRING) return nullptr;
    return varl_property_value_text(ctx, item->v.str[0]);
}

int64_t varl_property_item_number(const PROPERTY_ITEM* item) {
    return item && item->type == PROPERTY_TYPE_NUMBER ? item->v.number : 0;
}

int varl_property_is_yes(VARL_LIBRARY_CONTEXT* ctx, const char* name, const PROPERTY_SET* set) {
    const PROPERTY_ITEM* it = varl_property_find_item(set, ctx, name);
    if (!it || (it->flags & PROPERTY_FLAG_OPTIONAL) || it->type != PROPERTY_TYPE_STRING) return 0;
    if (it->oper == PROPERTY_OPER_EQ) return it->v.str[0] == PROPERTY_VALUE_YES;
    if (it->oper == PROPERTY_OPER_NE) return it->v.str[0] != PROPERTY_VALUE_YES;
    return 0;
}

size_t varl_property_set_to_text(VARL_LIBRARY_CONTEXT* ctx, const PROPERTY_SET* set, char* buf, size_t size) {
    Out out{buf, buf ? size : 0};
    bool first = true;
    for (uint32_t k = set ? set->count : 0; k-- > 0;) {
        const PROPERTY_ITEM& it = set->items[k];
        if (it.name_idx == 0) continue;
        if (!first) out.put(",");
        first = false;
        if (it.flags & PROPERTY_FLAG_OPTIONAL) out.put("?");
        if (it.oper == PROPERTY_OVERRIDE) out.put("-");
        const char* name = varl_property_name_text(ctx, static_cast<uint32_t>(it.name_idx));
        if (!name) return 0;
        out.put(name);
        if (it.oper == PROPERTY_OVERRIDE) continue;
        out.put(it.oper == PROPERTY_OPER_NE ? "!=" : "=");
        if (it.type == PROPERTY_TYPE_NUMBER) {
            char num[24];
            out.put(decimal(it.v.number, num));
        } else if (it.type == PROPERTY_TYPE_STRING) {
            const char* v = varl_property_value_text(ctx, it.v.str[0]);
            if (!v) return 0;
            out.put(v);
        } else {
            return 0;
        }
    }
    if (out.size > 0) out.buf[out.needed < out.size ? out.needed : out.size - 1] = '\0';
    return out.needed + 1;
}

}  // extern "C"
