// Reading a configuration file into the value store.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "crypto/conf/conf_input.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/buffer.h"

namespace tamzel::conf {
namespace {

constexpr int kReadSize = 512;

char* eat_ws(const CONF* conf, char* p) {
    while (is_blank(conf, *p) && !is_eof(conf, *p)) ++p;
    return p;
}

// Cuts trailing blanks in place and never moves before start, so a text of blanks alone becomes
// empty.
void trim_ws(const CONF* conf, char* start) {
    char* p = start + std::strlen(start);
    while (p > start && is_blank(conf, p[-1])) --p;
    *p = '\0';
}

// Skips the escape and the character after it. If the escape is last, it stops on the end
// character so that callers do not run past the text.
char* scan_esc(const CONF* conf, char* p) { return is_eof(conf, p[1]) ? p + 1 : p + 2; }

// A name run; an escape protects the next character and stays in the name.
char* eat_name(const CONF* conf, char* p) {
    for (;;) {
        if (is_esc(conf, *p)) {
            p = scan_esc(conf, p);
            continue;
        }
        if (!is_name(conf, *p)) return p;
        ++p;
    }
}

// Returns the position after the closing quote, or the end of the text when the quote is left
// open. An escaped quote does not close the run.
char* scan_quote(const CONF* conf, char* p) {
    char q = *p++;
    while (!is_eof(conf, *p) && *p != q) {
        if (is_esc(conf, *p)) {
            ++p;
            if (is_eof(conf, *p)) return p;
        }
        ++p;
    }
    return *p == q ? p + 1 : p;
}

// Here escapes mean nothing and a doubled quote stands for a literal one: "a""b" is skipped as a
// single run.
char* scan_dquote(const CONF* conf, char* p) {
    char q = *p++;
    while (!is_eof(conf, *p)) {
        if (*p == q) {
            if (p[1] != q) break;
            ++p;
        }
        ++p;
    }
    return *p == q ? p + 1 : p;
}

// Cuts the line at the first comment character that is neither quoted nor escaped. A kFComment
// character counts only as the first nonblank of the line.
void clear_comments(const CONF* conf, char* p) {
    p = eat_ws(conf, p);
    if (is(conf, *p, kFComment)) {
        *p = '\0';
        return;
    }
    for (;;) {
        if (is(conf, *p, kComment)) {
            *p = '\0';
            return;
        }
        if (is(conf, *p, kQuote))
            p = scan_quote(conf, p);
        else if (is(conf, *p, kDQuote))
            p = scan_dquote(conf, p);
        else if (is_esc(conf, *p))
            p = scan_esc(conf, p);
        else if (is_eof(conf, *p))
            return;
        else
            ++p;
    }
}

int parse_bool(const char* v) {
    if (strcasecmp_ascii(v, "on") == 0 || strcasecmp_ascii(v, "true") == 0) return 1;
    if (strcasecmp_ascii(v, "off") == 0 || strcasecmp_ascii(v, "false") == 0) return 0;
    return -1;
}

bool pragma(CONF* conf, char* p) {
    if (*p == '=') p = eat_ws(conf, p + 1);
    trim_ws(conf, p);
    char* val = std::strchr(p, ':');
    if (!val || val == p || val[1] == '\0') {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_INVALID_PRAGMA);
        return false;
    }
    *val++ = '\0';
    trim_ws(conf, p);
    val = eat_ws(conf, val);
    if (std::strcmp(p, "dollarid") == 0 || std::strcmp(p, "abspath") == 0) {
        int b = parse_bool(val);
        if (b < 0) {
            VARL_RAISE(ERR_LIB_CONF, CONF_R_INVALID_PRAGMA);
            return false;
        }
        (p[0] == 'd' ? conf->dollarid : conf->abspath) = b;
    } else if (std::strcmp(p, "includedir") == 0) {
        // Copied before the old directory is freed, so a failed allocation leaves the previous
        // setting in place.
        char* dir = VARL_strdup(val);
        if (!dir) {
            VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
            return false;
        }
        VARL_free(conf->includedir);
        conf->includedir = dir;
    }
    return true;
}

// State of one load. section is an owned copy of the current section's name and current its entry,
// and header changes both together; buff, section and inputs are released by load_bio_named, not
// by a destructor.
struct Loader {
    CONF* conf;
    Inputs inputs;
    BUF_MEM* buff = nullptr;
    char* section = nullptr;
    CONF_ENTRY* current = nullptr;
    long line = 0;
    const char* path = nullptr;

    bool header(char* s);
    bool assignment(char* pname, char* end, char* psection, char* p);
    bool logical_line(char* buf);
    bool run(BIO* in);
};

bool Loader::header(char* s) {
    char* start = eat_ws(conf, s + 1);
    char* run = start;
    // Collects several name runs so that a section name may hold inner blanks: "[ my sect ]" gives
    // "my sect". end stays behind the last run, which drops the blanks before the bracket. A pass
    // that makes no progress is an error.
    for (;;) {
        char* end = eat_name(conf, run);
        char* p = eat_ws(conf, end);
        if (*p == ']') {
            *end = '\0';
            break;
        }
        if (is_eof(conf, *p) || p == run) {
            VARL_RAISE(ERR_LIB_CONF, CONF_R_MISSING_CLOSE_SQUARE_BRACKET);
            return false;
        }
        run = p;
    }
    // Expands the new name in the context of the old section and then replaces that section
    // string.
    if (!str_copy(conf, section, &section, start)) return false;
    current = conf_get_section(conf, section);
    if (!current) current = conf_new_section(conf, section);
    if (!current) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION);
        return false;
    }
    return true;
}

bool Loader::assignment(char* pname, char* end, char* psection, char* p) {
    // Must be tested before the terminator is written: in "a=b", p and end are the same character.
    if (*p != '=') {
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_MISSING_EQUAL_SIGN, "HERE-->%s", p);
        return false;
    }
    *end = '\0';
    char* start = eat_ws(conf, p + 1);
    trim_ws(conf, start);
    auto* v = static_cast<CONF_ENTRY*>(VARL_zalloc(sizeof(CONF_ENTRY)));
    if (!v || !(v->name = VARL_strdup(pname))) {
        VARL_free(v);
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return false;
    }
    CONF_ENTRY* target = current;
    bool ok = str_copy(conf, psection, &v->value, start);
    // "other::name = value" stores into another section, created if needed, without changing the
    // current one.
    if (ok && std::strcmp(psection, section) != 0) {
        target = conf_get_section(conf, psection);
        if (!target) target = conf_new_section(conf, psection);
        if (!target) {
            VARL_RAISE(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION);
            ok = false;
        }
    }
    if (ok && !conf_add_string(conf, target, v)) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    // The store takes over v only when conf_add_string succeeds; until then the entry and its
    // strings are freed here.
    if (!ok) {
        VARL_free(v->name);
        VARL_free(v->value);
        VARL_free(v);
    }
    return ok;
}

bool Loader::logical_line(char* buf) {
    clear_comments(conf, buf);
    char* s = eat_ws(conf, buf);
    if (is_eof(conf, *s)) return true;
    if (*s == '[') return header(s);
    char* pname = s;
    char* end = eat_name(conf, s);
    char* psection = section;
    // Splits "sect::name" in place, so that psection is "sect" and pname starts two characters
    // further on.
    if (end[0] == ':' && end[1] == ':') {
        *end = '\0';
        psection = pname;
        pname = end + 2;
        end = eat_name(conf, pname);
    }
    char* p = eat_ws(conf, end);
    if (std::strncmp(pname, ".pragma", 7) == 0 && (p != pname + 7 || *p == '=')) return pragma(conf, p);
    if (std::strncmp(pname, ".include", 8) == 0 && (p != pname + 8 || *p == '=')) {
        if (*p == '=') p = eat_ws(conf, p + 1);
        trim_ws(conf, p);
        char* path = nullptr;
        if (!str_copy(conf, psection, &path, p)) return false;
        bool ok = inputs.include(conf, path);
        VARL_free(path);
        return ok;
    }
    return assignment(pname, end, psection, p);
}

bool Loader::run(BIO* in) {
    buff = BUF_MEM_new();
    if (!buff) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_BUF_LIB);
        return false;
    }
    section = VARL_strdup("default");
    if (!section || !conf_new_data(conf)) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return false;
    }
    current = conf_get_section(conf, section);
    if (!current) current = conf_new_section(conf, section);
    if (!current) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_UNABLE_TO_CREATE_NEW_SECTION);
        return false;
    }
    inputs.start(in, path);
    size_t collected = 0;
    bool pending = false;  // a physical line continues or is incomplete
    bool first = true;
    for (;;) {
        // Growing may move the data, so p and d are taken from buff->data anew on each pass.
        if (!BUF_MEM_grow(buff, collected + kReadSize)) {
            VARL_RAISE(ERR_LIB_CONF, ERR_R_BUF_LIB);
            return false;
        }
        char* p = buff->data + collected;
        *p = '\0';
        if (BIO_gets(inputs.current(), p, kReadSize - 1) < 0) return false;
        p[kReadSize - 1] = '\0';
        size_t got = std::strlen(p);
        if (first) {
            first = false;
            // Drops a UTF-8 byte order mark at the very start. The move covers got - 2 bytes: the
            // got - 3 that remain and the terminator.
            if (got >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
                std::memmove(p, p + 3, got - 2);
                got -= 3;
            }
        }
        // An empty read ends the current input. If a line is still pending, it is handled first,
        // so a last line without a line end is not lost.
        if (got == 0 && !pending) {
            if (!inputs.finish_current()) return true;
            continue;
        }
        size_t i = got;
        while (i > 0 && (p[i - 1] == '\r' || p[i - 1] == '\n')) --i;
        p[i] = '\0';
        collected += i;
        // No line end was stripped, so the chunk is only part of a longer line; the next read
        // appends at collected.
        if (got && i == got) {  // no line end yet: keep collecting
            pending = true;
            continue;
        }
        ++line;
        char* d = buff->data;
        // A single escape at the line end joins the next line and is removed. Two in a row are an
        // escaped escape and end the line normally.
        if (collected > 0 && is_esc(conf, d[collected - 1]) && !(collected > 1 && is_esc(conf, d[collected - 2]))) {
            d[--collected] = '\0';
            pending = true;
            continue;
        }
        pending = false;
        collected = 0;
        if (!logical_line(d)) return false;
    }
}

}  // namespace
}  // namespace tamzel::conf

namespace tamzel::conf {

// Returns 1 or 0. On failure eline receives the number of lines counted, which is also added to
// the error.
int load_bio_named(CONF* conf, BIO* in, const char* path, long* eline) {
    bool fresh = conf && !conf->entries;
    Loader l{conf, {}};
    l.path = path;
    bool ok = conf && l.run(in);
    BUF_MEM_destroy(l.buff);
    VARL_free(l.section);
    l.inputs.release();
    if (ok) return 1;
    if (eline) *eline = l.line;
    char number[24];
    ERR_append_data(2, "line ", int_text(l.line, number));
    if (fresh && conf) {  // the store this load made goes; the pragmas stay
        char* dir = conf->includedir;
        conf->includedir = nullptr;
        conf_free_data(conf);
        conf->includedir = dir;
    }
    return 0;
}

}  // namespace tamzel::conf

extern "C" int def_load_bio(CONF* conf, BIO* in, long* eline) {
    return tamzel::conf::load_bio_named(conf, in, nullptr, eline);
}
