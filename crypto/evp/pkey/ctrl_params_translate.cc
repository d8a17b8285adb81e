// Translation between the legacy controls of key contexts and parameter
// arrays, in four directions: control to parameters and control string to
// parameters (provider contexts), parameters to controls (legacy contexts)
// and parameter queries on keys that hold a legacy key. The tables and the
// special fix-ups are in ctrl_params_tables.cc.
#include <string.h>

#include "crypto/evp/pkey/ctrl_params_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/bn.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"

namespace tamzel::evp::ctrl {

// Folds ASCII letters only and ignores the locale, so bytes above 127 must match exactly. Strings
// of different length fail at the shorter one's terminator, since zero then meets a non-zero byte.
// Both pointers must be non-null; the table lookup checks that before it calls.
bool equal_ignoring_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

namespace {

// The types whose answer has a length. After a get, default_fixup_args turns the record's
// return_size into the control's result for these types only.
bool is_string_type(unsigned t) {
    return t == VARL_PARAM_UTF8_STRING || t == VARL_PARAM_OCTET_STRING || t == VARL_PARAM_UTF8_PTR ||
           t == VARL_PARAM_OCTET_PTR;
}

// Frees whatever a fix-up stored in allocated_buf and clears the fields, so the record keeps no
// stale pointer. The drivers call it after success and failure alike, so a fix-up that stores its
// buffer there need not free it on its own error paths.
void release_buffer(EVP_CTRL_PARAM_WORK* w) {
    VARL_free(w->allocated_buf);
    w->allocated_buf = nullptr;
    w->allocated_buf_sz = 0;
}

// A missing row and a row without its own fix-up both go to default_fixup_args, which must
// therefore cope with a null row. Its default_check decides, state by state, whether that is an
// error.
int run_fixup(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    EVP_CTRL_PARAM_FIXUP f = row != nullptr && row->fixup != nullptr ? row->fixup : &default_fixup_args;
    return tamzel::call(f, state, row, w);
}

int legacy_id(const EVP_PKEY_CTX* ctx) { return ctx->legacy_keytype; }

// Writes an unsigned big number as the record's native-order integer.
int build_bignum_record(const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    const auto* bn = static_cast<const BIGNUM*>(w->p2);
    // Rounds bits up to whole bytes: 17 bits give (17 + 7) / 8 = 3. Zero has no bits and would
    // give an empty buffer, so it is raised to one byte below.
    size_t n = static_cast<size_t>(BN_bit_length(bn) + 7) / 8;
    if (n == 0) n = 1;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(n));
    if (buf == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Ownership passes to the work record before the number is written, so a failed write still
    // leaves the buffer to release_buffer.
    w->allocated_buf = buf;
    w->allocated_buf_sz = n;
    *w->params = VARL_PARAM_make_bignum(row->param_key, buf, n);
    // The parameter layer's own writer: host byte order, as every integer.
    if (!VARL_PARAM_write_bignum(w->params, bn)) return 0;
    // Marks the record as unanswered again after it was filled here, so a size left by the writer
    // is not taken for one reported by the exchange.
    w->params->return_size = VARL_PARAM_UNMODIFIED;
    return 1;
}

// Fills the single record that the port will exchange. Mostly it only points at the caller's
// memory or at w->p1, so the work record must stay in place until the exchange is over.
int pre_ctrl_to_params(const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    // A row that serves both directions carries no action of its own, so its fix-up must choose
    // get or set before it comes here.
    if (w->action == EVP_CTRL_ACTION_NONE) {
        VARL_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED, "[action:%d, state:%d]", w->action, 1);
        return 0;
    }
    if (row->optype != 0 && !evp_pkey_ctx_is_provided(w->pctx)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    const char* key = row->param_key;
    switch (row->param_data_type) {
    // The record refers to w->p1 itself: a set sends the caller's integer, and a get overwrites
    // it. The driver recognises that case by comparing the record's data address with &w.p1.
    case VARL_PARAM_INTEGER:
        *w->params = VARL_PARAM_make_int(key, &w->p1);
        return 1;
    case VARL_PARAM_UNSIGNED_INTEGER:
        // For unsigned rows a non-null p2 means the value is a BIGNUM; otherwise it is the plain
        // integer in p1. The BIGNUM is serialised into a temporary buffer that is never read back,
        // so only a set can work this way.
        if (w->p2 != nullptr) {
            if (w->action != EVP_CTRL_ACTION_SET) {
                VARL_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED,
                                "[action:%d, state:%d] trying to get a BIGNUM via ctrl call", w->action, 1);
                return 0;
            }
            return build_bignum_record(row, w);
        }
        *w->params = VARL_PARAM_make_uint(key, reinterpret_cast<unsigned int*>(&w->p1));
        return 1;
    case VARL_PARAM_UTF8_STRING: {
        auto* s = static_cast<char*>(w->p2);
        if (s == nullptr) return 0;
        // On a get, p1 is the size of the caller's buffer. A negative size counts as zero rather
        // than turning into a huge size_t.
        size_t n = w->p1 > 0 ? static_cast<size_t>(w->p1) : 0;
        // A set of a name passes its text; its length is the text's own.
        if (w->action == EVP_CTRL_ACTION_SET && s != nullptr) n = strlen(s);
        *w->params = VARL_PARAM_make_utf8_string(key, s, n);
        return 1;
    }
    case VARL_PARAM_OCTET_STRING:
        *w->params = VARL_PARAM_make_octet_string(key, w->p2, w->p1 > 0 ? static_cast<size_t>(w->p1) : 0);
        return 1;
    // For the two pointer types p2 is the address of the caller's pointer variable, not of the
    // data, so a get can store a reference there without copying the bytes.
    case VARL_PARAM_UTF8_PTR:
        *w->params = VARL_PARAM_make_utf8_ref(key, static_cast<char**>(w->p2), w->p1 > 0 ? static_cast<size_t>(w->p1) : 0);
        return 1;
    case VARL_PARAM_OCTET_PTR:
        *w->params = VARL_PARAM_make_octet_ref(key, static_cast<void**>(w->p2), w->p1 > 0 ? static_cast<size_t>(w->p1) : 0);
        return 1;
    default:
        return 0;
    }
}

// Turns the text value into one typed record, using the settable list to find the type that
// belongs to the name. Returns -2 when the name is unknown and 0 when it is known but its value
// could not be converted.
int pre_ctrl_str_to_params(const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != EVP_CTRL_ACTION_SET) {
        VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "[action:%d, state:%d] only setting allowed",
                        w->action, 4);
        return 0;
    }
    // Without a row the caller's name is used unchanged, so parameters that have no table entry
    // can still be set by their own name.
    const char* name = w->ctrl_str;
    if (row != nullptr) {
        name = row->param_key;
        if (w->ishex) {
            const size_t n = strlen(row->param_key);
            // Room is needed for the three letters of the prefix, the key and its terminator. A
            // key of 6 characters needs 6 + 4 = 10 bytes.
            if (n + 4 > sizeof w->name_buf) {
                VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            memcpy(w->name_buf, "hex", 3);
            // Copies n + 1 bytes so that the key's terminator ends the combined name.
            memcpy(w->name_buf + 3, row->param_key, n + 1);
            // True only for an empty key, which would leave the bare prefix as the name.
            if (n + 3 <= 3) {
                VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            name = w->name_buf;
        }
    }
    const char* value = static_cast<const char*>(w->p2);
    int found = 0;
    if (value == nullptr ||
        !VARL_PARAM_allocate_from_text(w->params, w->settable, name, value, strlen(value), &found)) {
        // found tells a known name with a bad value from an unknown name. A null value never
        // reaches the parser, so found stays 0 and the result is -2.
        if (found) return 0;
        VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, "[action:%d, state:%d] name=%s, value=%s",
                        w->action, 4, w->ctrl_str != nullptr ? w->ctrl_str : name, value != nullptr ? value : "");
        return -2;
    }
    // The parser allocated the record's data, so the work record takes it over and the driver
    // frees it after the exchange.
    w->allocated_buf = w->params->data;
    w->allocated_buf_sz = w->params->data_size;
    return 1;
}

// Unpacks a caller's record into the p1 and p2 arguments of a legacy control. A get has nothing to
// unpack yet; its answer is stored later by write_result.
int pre_params_to_ctrl(const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != EVP_CTRL_ACTION_SET) return 1;
    const VARL_PARAM* p = w->params;
    switch (row->param_data_type) {
    case VARL_PARAM_INTEGER:
        return VARL_PARAM_read_int(p, &w->p1);
    case VARL_PARAM_UNSIGNED_INTEGER:
        // A fix-up that wants a big number puts a BIGNUM in p2 beforehand, and the value is read
        // into that object. With p2 null the value must fit an unsigned int and goes into p1.
        if (w->p2 != nullptr) {
            auto* bn = static_cast<BIGNUM*>(w->p2);
            return VARL_PARAM_read_bignum(p, &bn);
        }
        return VARL_PARAM_read_uint(p, reinterpret_cast<unsigned int*>(&w->p1));
    case VARL_PARAM_UTF8_STRING: {
        char* s = nullptr;
        if (!VARL_PARAM_read_utf8_string(p, &s, 0)) return 0;
        // The reader allocates the copy because s starts out null. It stays alive during the
        // control call and is freed by release_buffer afterwards.
        w->allocated_buf = s;
        w->p2 = s;
        return 1;
    }
    case VARL_PARAM_OCTET_STRING: {
        void* b = nullptr;
        size_t n = 0;
        if (!VARL_PARAM_read_octets(p, &b, 0, &n)) return 0;
        w->allocated_buf = b;
        w->allocated_buf_sz = n;
        w->p2 = b;
        // sz keeps the length as a size_t, while p1 carries it as the int that a control takes.
        w->sz = n;
        w->p1 = static_cast<int>(n);
        return 1;
    }
    case VARL_PARAM_OCTET_PTR: {
        const void* b = nullptr;
        size_t n = 0;
        if (!VARL_PARAM_read_octet_ref(p, &b, &n)) return 0;
        // This pointer refers to the caller's own data, so it is not stored in allocated_buf;
        // release_buffer would otherwise free memory that belongs to the caller.
        w->p2 = const_cast<void*>(b);
        w->sz = n;
        w->p1 = static_cast<int>(n);
        return 1;
    }
    default:
        VARL_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED, "[action:%d, state:%d] unknown VARL_PARAM data type %d",
                        w->action, 7, static_cast<int>(row->param_data_type));
        return 0;
    }
}

// Stores the answer of a get in the caller's record and does nothing for a set. It expects p1, p2
// and, for key queries, sz to hold the value already.
int write_result(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != EVP_CTRL_ACTION_GET) return 1;
    VARL_PARAM* p = w->params;
    unsigned type = row->param_data_type;
    // A row without a type leaves the choice to the caller's record. This happens only for key
    // queries, since default_check refuses such a row after a control call.
    if (type == 0) {
        if (row->fixup == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        type = p->data_type;
    }
    switch (type) {
    case VARL_PARAM_INTEGER:
        return VARL_PARAM_write_int(p, w->p1);
    case VARL_PARAM_UNSIGNED_INTEGER:
        // A non-null p2 is taken as a BIGNUM here, so whoever supplies a plain unsigned value in
        // p1 must clear p2 first.
        if (w->p2 != nullptr) return VARL_PARAM_write_bignum(p, static_cast<const BIGNUM*>(w->p2));
        return VARL_PARAM_write_uint(p, static_cast<unsigned int>(w->p1));
    case VARL_PARAM_UTF8_STRING:
        return VARL_PARAM_write_utf8_string(p, static_cast<const char*>(w->p2));
    case VARL_PARAM_OCTET_STRING:
    case VARL_PARAM_OCTET_PTR: {
        // A key query has no control result, so its length comes from sz. After a control call the
        // length is in p1, where a negative value counts as zero.
        const size_t n = state == EVP_CTRL_STATE_PKEY ? w->sz : w->p1 > 0 ? static_cast<size_t>(w->p1) : 0;
        // The caller's record says whether it wants a copy or the pointer.
        if (p->data_type == VARL_PARAM_OCTET_PTR) return VARL_PARAM_write_octet_ref(p, w->p2, n);
        return VARL_PARAM_write_octets(p, w->p2, n);
    }
    default:
        VARL_RAISE_DATA(ERR_LIB_EVP, ERR_R_UNSUPPORTED,
                        "[action:%d, state:%d] unsupported VARL_PARAM data type %d", w->action, state,
                        static_cast<int>(type));
        return 0;
    }
}

}  // namespace

// Checks that the row has the fields the coming step reads. A result of -2 means the command is
// not supported, while 0 or -1 reports an unusable table row or a similar failure. States not
// listed pass unchecked, even with a null row.
int default_check(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK*) {
    switch (state) {
    case EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS:
        if (row == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        if (row->param_key == nullptr || row->param_data_type == 0) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        return 1;
    case EVP_CTRL_STATE_PRE_CTRL_STR_TO_PARAMS:
        // No row is acceptable only for control strings, because the name itself may be a
        // parameter that the provider knows.
        if (row == nullptr) return 1;
        if (row->action == EVP_CTRL_ACTION_GET) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        if (row->param_key == nullptr || row->param_data_type == 0) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        return 1;
    case EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL:
    case EVP_CTRL_STATE_POST_PARAMS_TO_CTRL:
        if (row == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        if (row->ctrl_num == 0 || row->param_data_type == 0) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        return 1;
    default:
        return 1;
    }
}

// The standard handling for each state, also usable by a special fix-up around its own
// adjustments. It is called once before the exchange or control and once after it, with the same
// work record, so what the first call leaves in p1, p2 and the buffer is there for the second.
int default_fixup_args(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    int ret = default_check(state, row, w);
    if (ret <= 0) return ret;
    switch (state) {
    case EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS:
        return pre_ctrl_to_params(row, w);
    case EVP_CTRL_STATE_POST_CTRL_TO_PARAMS:
        if (w->action == EVP_CTRL_ACTION_GET && is_string_type(row->param_data_type))
            w->p1 = static_cast<int>(w->params->return_size);
        return 1;
    case EVP_CTRL_STATE_PRE_CTRL_STR_TO_PARAMS:
        return pre_ctrl_str_to_params(row, w);
    case EVP_CTRL_STATE_POST_CTRL_STR_TO_PARAMS:
        return 1;
    case EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL:
        return pre_params_to_ctrl(row, w);
    case EVP_CTRL_STATE_PKEY:
    case EVP_CTRL_STATE_POST_PARAMS_TO_CTRL:
        return write_result(state, row, w);
    default:
        VARL_RAISE_DATA(ERR_LIB_EVP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, "[action:%d, state:%d]", w->action, state);
        return 0;
    }
}

size_t format_int(char* buf, int v) {
    char tmp[12];
    size_t n = 0;
    // Negating in unsigned arithmetic avoids overflow for the smallest int: -2147483648 becomes
    // 2147483648, which an int cannot hold.
    unsigned int u = v < 0 ? 0u - static_cast<unsigned int>(v) : static_cast<unsigned int>(v);
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    // The digits were produced last one first, so they are copied out backwards. For 32-bit ints
    // buf needs 12 bytes: a sign, ten digits and the terminator. The returned length leaves out
    // the terminator.
    size_t o = 0;
    if (v < 0) buf[o++] = '-';
    while (n > 0) buf[o++] = tmp[--n];
    buf[o] = 0;
    return o;
}

// Accepts an optional sign followed by decimal digits and nothing else; spaces, an empty string
// and a lone sign fail. On failure *v is left untouched.
bool parse_int(const char* s, int* v) {
    if (s == nullptr) return false;
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    if (*s == 0) return false;
    long long acc = 0;
    for (; *s != 0; ++s) {
        if (*s < '0' || *s > '9') return false;
        acc = acc * 10 + (*s - '0');
        // Stops as soon as the magnitude passes 2147483648, so acc can't overflow however long the
        // input is. That value itself must pass here because it is valid with a minus sign.
        if (acc > 2147483648LL) return false;
    }
    if (neg) acc = -acc;
    // Refuses 2147483648 without a minus sign, while "-2147483648" has become negative by now and
    // passes.
    if (acc > 2147483647LL) return false;
    *v = static_cast<int>(acc);
    return true;
}

// Copies s into name_buf and cuts it if it is too long, so the result is terminated in every case.
// Callers get no sign that a name was shortened.
void put_name(EVP_CTRL_PARAM_WORK* w, const char* s) {
    size_t n = strlen(s);
    if (n > sizeof w->name_buf - 1) n = sizeof w->name_buf - 1;
    memcpy(w->name_buf, s, n);
    w->name_buf[n] = 0;
}

namespace {

// Anything other than a get is applied as a set, so the action must be settled before the
// exchange.
int port_exchange(EVP_PKEY_CTX* ctx, int action, VARL_PARAM* params, void*) {
    return action == EVP_CTRL_ACTION_GET ? EVP_PKEY_CTX_query_params_checked(ctx, params)
                                         : EVP_PKEY_CTX_apply_params_checked(ctx, params);
}

// The default port goes straight to the context. Its null settable list makes the control string
// driver ask the context for its applicable parameters.
constexpr EVP_CTRL_PARAM_PORT kContextPort = {&port_exchange, nullptr, nullptr};

// Zeroing matters: a null allocated_buf means there is nothing to release, and a null p2 selects
// the plain integer forms in the default fix-up.
void init_work(EVP_CTRL_PARAM_WORK* w, EVP_PKEY_CTX* ctx) {
    memset(w, 0, sizeof *w);
    w->pctx = ctx;
}

}  // namespace

}  // namespace tamzel::evp::ctrl

using namespace tamzel::evp::ctrl;

extern "C" {

// Returns the first matching row, so table order decides between overlapping entries. The query is
// matched by control number if it has one, else by control name, else by parameter key; a query
// with none of them gets null.
const EVP_CTRL_PARAM_ROW* evp_ctrl_param_lookup(EVP_CTRL_PARAM_ROW* q, const EVP_CTRL_PARAM_ROW* table,
                                                size_t rows) {
    for (size_t i = 0; i < rows; ++i) {
        const EVP_CTRL_PARAM_ROW* r = &table[i];
        // A row names either two key types or none; one with a single -1 is skipped.
        if ((r->keytype1 == -1) != (r->keytype2 == -1)) continue;
        // Operation types are bit masks, and one shared bit is enough. A query of -1 has every bit
        // set and so matches any row with a non-zero mask.
        if (r->optype != -1 && (q->optype & r->optype) == 0) continue;
        if (r->keytype1 != -1 && q->keytype1 != r->keytype1 && q->keytype2 != r->keytype2) continue;
        if (q->ctrl_num != 0) {
            if (q->ctrl_num == r->ctrl_num) return r;
            continue;
        }
        if (q->ctrl_str != nullptr || q->ctrl_hexstr != nullptr) {
            if (r->action == EVP_CTRL_ACTION_GET) continue;
            if (q->ctrl_str != nullptr && r->ctrl_str != nullptr && equal_ignoring_case(q->ctrl_str, r->ctrl_str)) {
                // The caller passes the same name in both fields, and the one that did not match
                // is cleared. What remains in q tells whether the value is plain text or
                // hexadecimal.
                q->ctrl_hexstr = nullptr;
                return r;
            }
            if (q->ctrl_hexstr != nullptr && r->ctrl_hexstr != nullptr && equal_ignoring_case(q->ctrl_hexstr, r->ctrl_hexstr)) {
                q->ctrl_str = nullptr;
                return r;
            }
            continue;
        }
        if (q->param_key != nullptr) {
            // A row without an action serves both get and set, so it matches either request.
            if (r->action != EVP_CTRL_ACTION_NONE && r->action != q->action) continue;
            if (r->param_key == nullptr || !equal_ignoring_case(r->param_key, q->param_key)) continue;
            return r;
        }
        return nullptr;
    }
    return nullptr;
}

int evp_pkey_ctx_ctrl_to_param_via(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2,
                                   const EVP_CTRL_PARAM_PORT* port) {
    if (keytype == -1) keytype = legacy_id(ctx);
    EVP_CTRL_PARAM_ROW q{};
    q.ctrl_num = cmd;
    q.keytype1 = q.keytype2 = keytype;
    q.optype = optype;
    size_t rows = 0;
    const EVP_CTRL_PARAM_ROW* table = evp_ctrl_param_context_table(&rows);
    const EVP_CTRL_PARAM_ROW* row = evp_ctrl_param_lookup(&q, table, rows);
    if (row == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The row was chosen by the caller's key type, which may differ from the context's own. A
    // context with a legacy method for neither of the row's types is refused before any
    // conversion.
    if (ctx->pmeth != nullptr && row->keytype1 != -1 && ctx->pmeth->pkey_id != row->keytype1 &&
        ctx->pmeth->pkey_id != row->keytype2)
        return -1;
    EVP_CTRL_PARAM_WORK w;
    init_work(&w, ctx);
    // The fix-up fills the first entry, and the second stays a terminator that ends the array for
    // the exchange.
    VARL_PARAM array[2] = {VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
    w.params = array;
    w.action = row->action;
    w.ctrl_cmd = cmd;
    w.p1 = p1;
    w.p2 = p2;
    int ret = run_fixup(EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS, row, &w);
    if (ret > 0) {
        ret = tamzel::call(port->exchange, ctx, w.action, array, port->arg);
        if (ret > 0) {
            // A value read over the integer argument is the answer itself.
            if (!(w.action == EVP_CTRL_ACTION_GET && array[0].data == &w.p1)) w.p1 = ret;
            // May replace p1 once more. If a string get reports a return_size of 32, p1 becomes 32
            // and the control returns 32 rather than the exchange's status.
            ret = run_fixup(EVP_CTRL_STATE_POST_CTRL_TO_PARAMS, row, &w);
            if (ret > 0) ret = w.p1;
        }
    }
    release_buffer(&w);
    return ret;
}

int evp_pkey_ctx_ctrl_str_to_param_via(EVP_PKEY_CTX* ctx, const char* name, const char* value,
                                       const EVP_CTRL_PARAM_PORT* port) {
    EVP_CTRL_PARAM_ROW q{};
    q.action = EVP_CTRL_ACTION_SET;
    q.keytype1 = q.keytype2 = legacy_id(ctx);
    // A context with no operation started asks with -1, so the operation does not narrow the
    // search.
    q.optype = ctx->operation != EVP_PKEY_OP_UNDEFINED ? ctx->operation : -1;
    q.ctrl_str = q.ctrl_hexstr = name;
    size_t rows = 0;
    const EVP_CTRL_PARAM_ROW* table = evp_ctrl_param_context_table(&rows);
    const EVP_CTRL_PARAM_ROW* row = evp_ctrl_param_lookup(&q, table, rows);
    EVP_CTRL_PARAM_WORK w;
    init_work(&w, ctx);
    VARL_PARAM array[2] = {VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
    w.params = array;
    if (row != nullptr) {
        w.action = row->action;
        w.ishex = q.ctrl_hexstr != nullptr && q.ctrl_str == nullptr;
    } else {
        w.action = EVP_CTRL_ACTION_SET;
    }
    w.ctrl_str = name;
    w.p1 = value != nullptr ? static_cast<int>(strlen(value)) : 0;
    w.p2 = const_cast<char*>(value);
    w.settable = port->settable != nullptr ? port->settable : EVP_PKEY_CTX_applicable_params(ctx);
    int ret = run_fixup(EVP_CTRL_STATE_PRE_CTRL_STR_TO_PARAMS, row, &w);
    // If a fix-up succeeds but leaves an action other than set, there is nothing to exchange and
    // its result is returned as it is.
    if (ret > 0 && w.action == EVP_CTRL_ACTION_SET) {
        ret = tamzel::call(port->exchange, ctx, w.action, array, port->arg);
        if (ret > 0) ret = run_fixup(EVP_CTRL_STATE_POST_CTRL_STR_TO_PARAMS, row, &w);
    }
    release_buffer(&w);
    return ret;
}

int evp_pkey_ctx_ctrl_to_param(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2) {
    return evp_pkey_ctx_ctrl_to_param_via(ctx, keytype, optype, cmd, p1, p2, &kContextPort);
}

int evp_pkey_ctx_ctrl_str_to_param(EVP_PKEY_CTX* ctx, const char* name, const char* value) {
    return evp_pkey_ctx_ctrl_str_to_param_via(ctx, name, value, &kContextPort);
}

// Handles the records one at a time, each with its own work record, and stops at the first
// failure. Records before it have already taken effect by then. Every failure is reported as 0,
// and an empty array succeeds.
int evp_pkey_ctx_params_to_ctrl(EVP_PKEY_CTX* ctx, int action, VARL_PARAM* params) {
    if (ctx == nullptr || params == nullptr) return 0;
    size_t rows = 0;
    const EVP_CTRL_PARAM_ROW* table = evp_ctrl_param_context_table(&rows);
    const int op = ctx->operation != EVP_PKEY_OP_UNDEFINED ? ctx->operation : -1;
    for (VARL_PARAM* p = params; p->key != nullptr; ++p) {
        EVP_CTRL_PARAM_ROW q{};
        q.action = action;
        q.keytype1 = q.keytype2 = legacy_id(ctx);
        q.optype = op;
        q.param_key = p->key;
        const EVP_CTRL_PARAM_ROW* row = evp_ctrl_param_lookup(&q, table, rows);
        EVP_CTRL_PARAM_WORK w;
        init_work(&w, ctx);
        w.params = p;
        if (row != nullptr) {
            // A row serving both directions takes the request's.
            w.action = row->action != EVP_CTRL_ACTION_NONE ? row->action : action;
            w.ctrl_cmd = row->ctrl_num;
        }
        int ret = run_fixup(EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL, row, &w);
        // A positive result implies that row is not null, since default_check refuses a missing
        // row in this state. A fix-up can set the action to none when it needs no control call.
        if (ret > 0 && w.action != EVP_CTRL_ACTION_NONE) {
            // A get whose control answers through its pointer argument gets
            // a target here unless the fix-up gave one.
            if (row->action == EVP_CTRL_ACTION_GET && w.p2 == nullptr) {
                w.p2 = &w.out;
                w.p2_is_out = true;
            }
            ret = EVP_PKEY_CTX_ctrl(ctx, legacy_id(ctx), op, w.ctrl_cmd, w.p1, w.p2);
            if (ret > 0) {
                if (w.p2_is_out) {
                    if (w.out_int || row->param_data_type == VARL_PARAM_INTEGER ||
                        row->param_data_type == VARL_PARAM_UNSIGNED_INTEGER) {
                        w.p1 = w.out.i;
                        // The integer now lies in p1. Leaving p2 set would make write_result treat
                        // the address of w.out as a BIGNUM.
                        w.p2 = nullptr;
                    } else {
                        // For other types the control stored a pointer, and its return value
                        // serves as the length: a result of 20 makes an octet answer of 20 bytes.
                        w.p1 = ret;
                        w.p2 = w.out.ptr;
                    }
                } else {
                    w.p1 = ret;
                }
                ret = run_fixup(EVP_CTRL_STATE_POST_PARAMS_TO_CTRL, row, &w);
            }
        }
        release_buffer(&w);
        if (ret <= 0) return 0;
    }
    return 1;
}

int evp_pkey_ctx_set_params_to_ctrl(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    // The cast only fits the shared signature: for a set, the default handling reads the records
    // and write_result returns without storing anything.
    return evp_pkey_ctx_params_to_ctrl(ctx, EVP_CTRL_ACTION_SET, const_cast<VARL_PARAM*>(params));
}

int evp_pkey_ctx_get_params_to_ctrl(EVP_PKEY_CTX* ctx, VARL_PARAM* params) {
    return evp_pkey_ctx_params_to_ctrl(ctx, EVP_CTRL_ACTION_GET, params);
}

// Answers from the key itself, with neither a context nor a control call. An unknown parameter
// ends the query with -2, and so does an empty array, because ret is never replaced.
int evp_pkey_get_params_to_ctrl(const EVP_PKEY* pkey, VARL_PARAM* params) {
    if (pkey == nullptr || params == nullptr) return 0;
    size_t rows = 0;
    const EVP_CTRL_PARAM_ROW* table = evp_ctrl_param_key_table(&rows);
    int ret = -2;
    for (VARL_PARAM* p = params; p->key != nullptr; ++p) {
        EVP_CTRL_PARAM_ROW q{};
        q.action = EVP_CTRL_ACTION_GET;
        // With -1 as key type only rows open to all key types can match.
        q.keytype1 = q.keytype2 = -1;
        q.optype = -1;
        q.param_key = p->key;
        const EVP_CTRL_PARAM_ROW* row = evp_ctrl_param_lookup(&q, table, rows);
        if (row == nullptr || row->action != EVP_CTRL_ACTION_GET || row->fixup == nullptr) return -2;
        EVP_CTRL_PARAM_WORK w;
        init_work(&w, nullptr);
        w.action = EVP_CTRL_ACTION_GET;
        // The key travels in p2, where the row's fix-up finds it; the default handling would take
        // p2 for the value itself. That is why a row without its own fix-up is refused above.
        w.p2 = const_cast<EVP_PKEY*>(pkey);
        w.params = p;
        ret = run_fixup(EVP_CTRL_STATE_PKEY, row, &w);
        release_buffer(&w);
    }
    return ret;
}

}  // extern "C"
