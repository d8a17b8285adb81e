// Value processing: quotes, escapes and "$" variables of one text.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/buffer.h"

namespace tamzel::conf {
namespace {

constexpr size_t kMaxValue = 65536;

// An output that grows as it is written.
class Out {
public:
    Out() : buf_(BUF_MEM_new()) {}
    ~Out() { BUF_MEM_destroy(buf_); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    bool ok() const { return buf_ != nullptr; }
    size_t size() const { return len_; }
    bool put(const char* p, size_t n) {
        if (!BUF_MEM_grow(buf_, len_ + n + 1)) return false;
        std::memcpy(buf_->data + len_, p, n);
        len_ += n;
        return true;
    }
    bool put(char c) { return put(&c, 1); }
    char* take() {
        if (!put('\0')) return nullptr;
        char* s = buf_->data;
        buf_->data = nullptr;
        buf_->max = buf_->length = 0;
        return s;
    }

private:
    BUF_MEM* buf_;
    size_t len_ = 0;
};

char unescape(char c) {
    switch (c) {
    case 'r': return '\r';
    case 'n': return '\n';
    case 'b': return '\b';
    case 't': return '\t';
    default: return c;
    }
}

// One "$" variable starting after the dollar; from is left after it. The
// section and name are cut in place for the lookup and put back.
bool expand(CONF* conf, const char* section, char*& from, Out& out) {
    char close = 0;
    if (*from == '{') close = '}';
    else if (*from == '(') close = ')';
    if (close) ++from;
    const char* sect = section;
    char* name = from;
    char* e = from;
    char* cut = nullptr;
    while (is_varname(conf, *e)) ++e;
    if (e[0] == ':' && e[1] == ':') {
        cut = e;
        *cut = '\0';
        sect = name;
        e += 2;
        name = e;
        while (is_varname(conf, *e)) ++e;
    }
    char saved = *e;
    char* end = e;
    *end = '\0';
    const char* value = nullptr;
    bool closed = !close || saved == close;
    if (closed) value = conf_get_string(conf, sect, name);
    *end = saved;
    if (cut) *cut = ':';
    if (!closed) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_CLOSE_BRACE);
        return false;
    }
    if (!value) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_VARIABLE_HAS_NO_VALUE);
        return false;
    }
    size_t n = std::strlen(value);
    if (n > kMaxValue || out.size() + n > kMaxValue) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_VARIABLE_EXPANSION_TOO_LONG);
        return false;
    }
    if (!out.put(value, n)) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_BUF_LIB);
        return false;
    }
    from = close ? e + 1 : e;
    return true;
}

}  // namespace

bool str_copy(CONF* conf, const char* section, char** target, char* from) {
    Out out;
    if (!out.ok()) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_BUF_LIB);
        return false;
    }
    bool ok = true;
    for (;;) {
        char c = *from;
        if (is(conf, c, kQuote)) {
            ++from;
            while (ok && !is_eof(conf, *from) && *from != c) {
                if (is_esc(conf, *from)) {
                    ++from;
                    if (is_eof(conf, *from)) break;
                }
                ok = out.put(*from++);
            }
            if (*from == c) ++from;
        } else if (is(conf, c, kDQuote)) {
            ++from;
            while (ok && !is_eof(conf, *from)) {
                if (*from == c) {
                    if (from[1] != c) break;
                    ++from;  // a doubled quote stands for one
                }
                ok = out.put(*from++);
            }
            if (*from == c) ++from;
        } else if (is_esc(conf, c)) {
            ++from;
            char v = *from;
            if (is_eof(conf, v)) break;
            ++from;
            ok = out.put(unescape(v));
        } else if (is_eof(conf, c)) {
            break;
        } else if (is_dollar(conf, c) && (!conf->dollarid || from[1] == '{' || from[1] == '(')) {
            ++from;
            if (!expand(conf, section, from, out)) return false;
        } else {
            ok = out.put(*from++);
        }
        if (!ok) break;
    }
    char* s = ok ? out.take() : nullptr;
    if (!s) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_BUF_LIB);
        return false;
    }
    VARL_free(*target);
    *target = s;
    return true;
}

}  // namespace tamzel::conf
