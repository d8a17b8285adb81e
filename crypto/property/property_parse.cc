// Parsers of property definitions (name=value,...) and queries (which add
// -name, ?name and !=). Both end in a set sorted by name number.
#include <stdlib.h>
#include <string.h>

#include "crypto/property/property_local.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"

namespace {

constexpr size_t kMaxName = 100;    // 99 characters stored
constexpr size_t kMaxValue = 1000;  // 999 characters stored

using tamzel::ascii::hex_value;
using tamzel::ascii::is_alnum;
using tamzel::ascii::is_alpha;
using tamzel::ascii::is_digit;
using tamzel::ascii::is_print;
using tamzel::ascii::is_space;
char lower(char c) { return static_cast<char>(tamzel::ascii::to_lower(c)); }

const char* skip_space(const char* s) {
    while (is_space(*s)) s++;
    return s;
}

// Matches `word` case-insensitively and skips spaces after it.
bool match_ch(const char** t, const char* word) {
    const char* s = *t;
    for (; *word; word++, s++)
        if (lower(*s) != *word) return false;
    *t = skip_space(s);
    return true;
}

// Up to N - 1 characters of a name or value; too_long tells of more.
template <size_t N>
struct Collected {
    char text[N];
    size_t len = 0;
    bool too_long = false;
    void put(char c) {
        if (len < N - 1)
            text[len++] = c;
        else
            too_long = true;
    }
    const char* done() {
        text[len] = '\0';
        return text;
    }
};

bool parse_name(VARL_LIBRARY_CONTEXT* ctx, const char** t, bool create, int32_t* idx) {
    Collected<kMaxName> name;
    const char* s = *t;
    bool dotted = false;
    if (!is_alpha(*s)) {
        VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_IDENTIFIER, "HERE-->%s", *t);
        return false;
    }
    for (;;) {
        do name.put(lower(*s++));
        while (*s == '_' || is_alnum(*s));
        if (*s != '.') break;
        dotted = true;
        name.put(*s++);
        if (!is_alpha(*s)) {
            VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_IDENTIFIER, "HERE-->%s", s);
            return false;
        }
    }
    if (name.too_long) {
        VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_NAME_TOO_LONG, "HERE-->%s", *t);
        return false;
    }
    *t = skip_space(s);
    *idx = static_cast<int32_t>(varl_property_name_index(ctx, name.done(), create && dotted));
    return true;
}

// The digits after the number must end at a separator.
bool number_end(const char** t, const char* s, int reason) {
    if (!is_space(*s) && *s != '\0' && *s != ',') {
        VARL_RAISE_DATA(ERR_LIB_PROP, reason, "HERE-->%s", *t);
        return false;
    }
    *t = skip_space(s);
    return true;
}

// Digits of one base (8, 10 or 16) up to the end of the clause.
bool parse_in_base(const char** t, PROPERTY_ITEM* res, int base, int reason) {
    auto digit = [base](char c) {
        int d = hex_value(c);
        return d < base ? d : -1;
    };
    const char* s = *t;
    uint64_t v = 0;
    if (digit(*s) < 0) return false;
    do {
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit(*s++));
    } while (digit(*s) >= 0);
    if (!number_end(t, s, reason)) return false;
    res->type = PROPERTY_TYPE_NUMBER;
    res->v.number = static_cast<int64_t>(v);
    return true;
}

bool parse_number(const char** t, PROPERTY_ITEM* res) { return parse_in_base(t, res, 10, PROP_R_NOT_A_DECIMAL_DIGIT); }
bool parse_hex(const char** t, PROPERTY_ITEM* res) {
    return parse_in_base(t, res, 16, PROP_R_NOT_AN_HEXADECIMAL_DIGIT);
}
bool parse_oct(const char** t, PROPERTY_ITEM* res) { return parse_in_base(t, res, 8, PROP_R_NOT_AN_OCTAL_DIGIT); }

bool intern_value(VARL_LIBRARY_CONTEXT* ctx, const char* text, bool create, PROPERTY_ITEM* res) {
    res->type = PROPERTY_TYPE_STRING;
    res->v.str[0] = varl_property_value_index(ctx, text, create);
    res->v.str[1] = 0;
    return true;
}

bool parse_string(VARL_LIBRARY_CONTEXT* ctx, const char** t, char delim, PROPERTY_ITEM* res, bool create) {
    Collected<kMaxValue> v;
    const char* s = *t;
    while (*s != '\0' && *s != delim) v.put(*s++);
    if (*s == '\0') {
        VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_NO_MATCHING_STRING_DELIMITER, "HERE-->%c%s", delim, *t);
        return false;
    }
    if (v.too_long) {
        VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_STRING_TOO_LONG, "HERE-->%s", *t);
        return false;
    }
    intern_value(ctx, v.done(), create, res);
    *t = skip_space(s + 1);
    return true;
}

bool parse_unquoted(VARL_LIBRARY_CONTEXT* ctx, const char** t, PROPERTY_ITEM* res, bool create) {
    Collected<kMaxValue> v;
    const char* s = *t;
    if (*s == '\0' || *s == ',') return false;
    while (is_print(*s) && !is_space(*s) && *s != ',') v.put(lower(*s++));
    if (!is_space(*s) && *s != '\0' && *s != ',') {
        VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_ASCII_CHARACTER, "HERE-->%s", s);
        return false;
    }
    if (v.too_long) {
        VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_STRING_TOO_LONG, "HERE-->%s", *t);
        return false;
    }
    *t = skip_space(s);
    intern_value(ctx, v.done(), create, res);
    return res->v.str[0] != 0;
}

bool parse_value(VARL_LIBRARY_CONTEXT* ctx, const char** t, PROPERTY_ITEM* res, bool create) {
    const char* s = *t;
    bool r = false;
    if (*s == '"' || *s == '\'') {
        s++;
        r = parse_string(ctx, &s, s[-1], res, create);
    } else if (*s == '+') {
        s++;
        r = parse_number(&s, res);
    } else if (*s == '-') {
        s++;
        r = parse_number(&s, res);
        res->v.number = static_cast<int64_t>(0 - static_cast<uint64_t>(res->v.number));
    } else if (*s == '0' && s[1] == 'x') {
        s += 2;
        r = parse_hex(&s, res);
    } else if (*s == '0' && is_digit(s[1])) {
        s++;
        r = parse_oct(&s, res);
    } else if (is_digit(*s)) {
        return parse_number(t, res);
    } else if (is_alpha(*s)) {
        return parse_unquoted(ctx, t, res, create);
    }
    if (r) *t = s;
    return r;
}

int compare_items(const void* a, const void* b) {
    int32_t x = static_cast<const PROPERTY_ITEM*>(a)->name_idx, y = static_cast<const PROPERTY_ITEM*>(b)->name_idx;
    return x < y ? -1 : x > y;
}

// Growable list of clauses while parsing.
struct Clauses {
    PROPERTY_ITEM* items = nullptr;
    uint32_t count = 0, room = 0;
    ~Clauses() { VARL_free(items); }
    PROPERTY_ITEM* add() {
        if (count == room) {
            uint32_t n = room ? room * 2 : 8;
            auto* p = static_cast<PROPERTY_ITEM*>(VARL_realloc(items, n * sizeof(PROPERTY_ITEM)));
            if (!p) return nullptr;
            items = p;
            room = n;
        }
        PROPERTY_ITEM* it = &items[count++];
        memset(it, 0, sizeof *it);
        return it;
    }
};

PROPERTY_SET* stack_to_property_list(VARL_LIBRARY_CONTEXT* ctx, Clauses& c) {
    if (c.count > 1) qsort(c.items, c.count, sizeof(PROPERTY_ITEM), &compare_items);
    PROPERTY_SET* r = tamzel::property::set_alloc(c.count);
    if (!r) return nullptr;
    for (uint32_t i = 0; i < c.count; i++) {
        if (i > 0 && c.items[i].name_idx == c.items[i - 1].name_idx) {
            const char* name = varl_property_name_text(ctx, static_cast<uint32_t>(c.items[i].name_idx));
            VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Duplicated name `%s'", name ? name : "");
            varl_property_set_release(r);
            return nullptr;
        }
        r->items[i] = c.items[i];
        r->flags |= c.items[i].flags & PROPERTY_FLAG_OPTIONAL;
    }
    return r;
}

bool clause_end(const char** t) {
    if (match_ch(t, ",")) return true;
    if (**t != '\0') {
        VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_TRAILING_CHARACTERS, "HERE-->%s", *t);
        return false;
    }
    return true;
}

void set_yes(PROPERTY_ITEM* it) {
    it->type = PROPERTY_TYPE_STRING;
    it->v.str[0] = PROPERTY_VALUE_YES;
}

}  // namespace

namespace tamzel::property {

PROPERTY_SET* set_alloc(uint32_t n) {
    auto* r = static_cast<PROPERTY_SET*>(
        VARL_zalloc(sizeof(PROPERTY_SET) + (n > 0 ? n - 1 : 0) * sizeof(PROPERTY_ITEM)));
    if (r) r->count = n;
    return r;
}

}  // namespace tamzel::property

extern "C" {

PROPERTY_SET* varl_parse_property(VARL_LIBRARY_CONTEXT* ctx, const char* text) {
    if (!text) return nullptr;
    Clauses c;
    const char* s = skip_space(text);
    bool done = *s == '\0';
    while (!done) {
        const char* start = s;
        PROPERTY_ITEM* it = c.add();
        if (!it || !parse_name(ctx, &s, true, &it->name_idx)) return nullptr;
        it->oper = PROPERTY_OPER_EQ;
        if (it->name_idx == 0) {
            VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Unknown name HERE-->%s", start);
            return nullptr;
        }
        if (match_ch(&s, "=")) {
            if (!parse_value(ctx, &s, it, true)) {
                VARL_RAISE_DATA(ERR_LIB_PROP, PROP_R_NO_VALUE, "HERE-->%s", start);
                return nullptr;
            }
        } else {
            set_yes(it);
        }
        if (!clause_end(&s)) return nullptr;
        done = *s == '\0';
    }
    return stack_to_property_list(ctx, c);
}

PROPERTY_SET* varl_parse_query(VARL_LIBRARY_CONTEXT* ctx, const char* text, int create_values) {
    if (!text) return nullptr;
    Clauses c;
    const char* s = skip_space(text);
    bool done = *s == '\0';
    while (!done) {
        PROPERTY_ITEM* it = c.add();
        if (!it) return nullptr;
        if (match_ch(&s, "-")) {
            it->oper = PROPERTY_OVERRIDE;
            if (!parse_name(ctx, &s, true, &it->name_idx)) return nullptr;
        } else {
            if (match_ch(&s, "?")) it->flags = PROPERTY_FLAG_OPTIONAL;
            if (!parse_name(ctx, &s, true, &it->name_idx)) return nullptr;
            if (match_ch(&s, "=")) {
                it->oper = PROPERTY_OPER_EQ;
            } else if (match_ch(&s, "!=")) {
                it->oper = PROPERTY_OPER_NE;
            } else {
                it->oper = PROPERTY_OPER_EQ;
                set_yes(it);
                goto next;
            }
            if (!parse_value(ctx, &s, it, create_values != 0)) it->type = PROPERTY_TYPE_UNDEFINED;
        }
    next:
        if (!clause_end(&s)) return nullptr;
        done = *s == '\0';
    }
    return stack_to_property_list(ctx, c);
}

void varl_property_set_release(PROPERTY_SET* set) { VARL_free(set); }

}  // extern "C"
