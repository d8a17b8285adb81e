// What every part of the CMP code shares: the texts of status values and
// failure bits, status information, printing a status, the log (a
// context's callback, queued errors handed to a callback, a callback that
// writes to a BIO, reading log lines back) and small octet-string, text and
// store operations.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "internal/cmp_impl.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/init_impl.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/stack.h"
#include "internal/strings.h"
#include "varnel/services.h"

namespace {

using tamzel::Stack;

// The status value is the index, so the order must follow the numbering: 0 gives "accepted", 2
// "rejection", 6 "key update warning". The lookup takes its upper limit from the size of this
// array, so a text added at the end becomes reachable without another change.
constexpr const char* kStatusTexts[] = {
    "PKIStatus: accepted",
    "PKIStatus: granted with modifications",
    "PKIStatus: rejection",
    "PKIStatus: waiting",
    "PKIStatus: revocation warning - a revocation of the cert is imminent",
    "PKIStatus: revocation notification - a revocation of the cert has occurred",
    "PKIStatus: key update warning - update already done for the cert",
};

// The index is the bit number in the failure bit string, not the mask: bit 2, mask 4, is
// "badRequest". An entry that moves would rename a failure in the printed status.
constexpr const char* kFailureNames[VARL_CMP_PKIFAILUREINFO_MAX + 1] = {
    "badAlg",           "badMessageCheck",    "badRequest",          "badTime",          "badCertId",
    "badDataFormat",    "wrongAuthority",     "incorrectData",       "missingTimeStamp", "badPOP",
    "certRevoked",      "certConfirmed",      "wrongIntegrity",      "badRecipientNonce", "timeNotAvailable",
    "unacceptedPolicy", "unacceptedExtension", "addInfoNotAvailable", "badSenderNonce",   "badCertTemplate",
    "signerNotTrusted", "transactionIdInUse", "unsupportedVersion",  "notAuthorized",    "systemUnavail",
    "systemFailure",    "duplicateCertReq",
};

// Indexed by log level, 0 for EMERG up to 7 for DEBUG. varl_cmp_level_from_text matches these
// spellings exactly, upper case included.
constexpr const char* kLevelNames[] = {"EMERG", "ALERT", "CRIT", "ERROR", "WARN", "NOTE", "INFO", "DEBUG"};

// Appends to buf at *used; false when the piece does not fit the room left.
bool append(char* buf, size_t size, size_t* used, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
bool append(char* buf, size_t size, size_t* used, const char* fmt, ...) {
    // *used must be below size, or this subtraction leaves no room or wraps around. A successful
    // call keeps that true, and the next one starts on the terminator the last one wrote.
    const size_t room = size - *used;
    va_list ap;
    va_start(ap, fmt);
    const int n = BIO_vformat_into(buf + *used, room, fmt, ap);
    va_end(ap);
    // A length equal to the room is already too long, because the terminator needs a byte: with 10
    // bytes left, 9 characters fit and 10 do not. *used stays as it was on failure, though buf may
    // hold part of the piece.
    if (n < 0 || static_cast<size_t>(n) >= room)
        return false;
    *used += static_cast<size_t>(n);
    return true;
}

}  // namespace

extern "C" {

const char* varl_cmp_PKIStatus_to_string(int status) {
    // The sign is tested before the value serves as an index. With seven texts, status 7 is the
    // first to be refused; it raises an error and gives null. The returned text is static and must
    // not be freed.
    if (status >= 0 && status < static_cast<int>(sizeof kStatusTexts / sizeof kStatusTexts[0]))
        return kStatusTexts[status];
    VARL_RAISE_DATA(ERR_LIB_CMP, CMP_R_ERROR_PARSING_PKISTATUS, "PKIStatus: invalid=%d", status);
    return nullptr;
}

// Gives -1 when there is no status to read, a value that no entry of the status table uses.
int varl_cmp_pkisi_read_status(const VARL_CMP_PKISI* si) {
    if (si == nullptr || si->status == nullptr)
        return -1;
    return varl_cmp_asn1_get_int(si->status);
}

// The list still belongs to si; the caller must not release it.
VARNEL_PTR_STACK* varl_cmp_pkisi_peek_statusString(const VARL_CMP_PKISI* si) {
    return si != nullptr ? si->statusString : nullptr;
}

// Packs the bit string into an int, bit i becoming 1 << i: failures 0 and 2 give 1 + 4 = 5. An
// absent failInfo gives 0, no failure, while a null si gives -1.
int varl_cmp_pkisi_failure_bits(const VARL_CMP_PKISI* si) {
    if (si == nullptr)
        return -1;
    int mask = 0;
    if (si->failInfo != nullptr)
        for (int i = 0; i <= VARL_CMP_PKIFAILUREINFO_MAX; i++)
            if (ASN1_BIT_STRING_test_bit(si->failInfo, i))
                mask |= 1 << i;
    return mask;
}

// Has three results: 1 for set, 0 for clear, -1 for no answer. Compare with 1, since -1 also
// counts as true in a condition. Just the bit out of range raises an error; a missing si or
// failInfo gives -1 silently.
int varl_cmp_pkisi_check_pkifailureinfo(const VARL_CMP_PKISI* si, int bit) {
    if (bit < 0 || bit > VARL_CMP_PKIFAILUREINFO_MAX) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_INVALID_ARGS);
        return -1;
    }
    if (si == nullptr || si->failInfo == nullptr)
        return -1;
    return ASN1_BIT_STRING_test_bit(si->failInfo, bit) ? 1 : 0;
}

// The caller owns the result and releases it with VARL_CMP_PKISI_release. A null text leaves out
// the status strings, and a fail_info of 0 leaves failInfo absent instead of empty.
VARL_CMP_PKISI* VARL_CMP_PKISI_make(int status, int fail_info, const char* text) {
    VARL_CMP_PKISI* si = VARL_CMP_PKISI_create();
    if (si == nullptr)
        return nullptr;
    bool ok = ASN1_INTEGER_assign_long(si->status, status) == 1;
    if (ok && text != nullptr) {
        // The list is hung on si before it is filled, so the single release at the end also covers
        // a list whose text could not be added.
        ok = (si->statusString = Stack<ASN1_UTF8STRING>::create()) != nullptr &&
             varl_cmp_utf8_list_add_text(si->statusString, text, -1);
    }
    for (int i = 0; ok && i <= VARL_CMP_PKIFAILUREINFO_MAX; i++) {
        if ((fail_info & (1 << i)) == 0)
            continue;
        // The bit string is created at the first bit that is set. For fail_info 5 it comes into
        // being at i = 0 and is used again at i = 2.
        if (si->failInfo == nullptr && (si->failInfo = ASN1_BIT_STRING_create()) == nullptr)
            ok = false;
        else
            ok = ASN1_BIT_STRING_set_bit(si->failInfo, i, 1) == 1;
    }
    if (!ok) {
        VARL_CMP_PKISI_release(si);
        return nullptr;
    }
    return si;
}

// Status 2 with fail_info 5 and one string "no" gives: PKIStatus: rejection; PKIFailureInfo:
// badAlg, badRequest; StatusString: "no". The result is buf itself, or null when a piece does not
// fit, in which case buf may hold a partial text that should not be used.
char* varl_cmp_format_status(int status, int fail_info, const VARNEL_PTR_STACK* status_strings, char* buf,
                             size_t bufsize) {
    if (buf == nullptr || status < 0)
        return nullptr;
    const char* text = varl_cmp_PKIStatus_to_string(status);
    if (text == nullptr)
        return nullptr;
    size_t used = 0;
    // A size of 0 is refused before append is called, which needs at least one byte of room for
    // the terminator.
    if (bufsize == 0 || !append(buf, bufsize, &used, "%s", text))
        return nullptr;
    // The two positive statuses are expected to come without failure bits, so the note on missing
    // failure info is left out for them.
    const bool positive = status == VARL_CMP_PKISTATUS_accepted || status == VARL_CMP_PKISTATUS_grantedWithMods;
    if (fail_info != 0) {
        if (!append(buf, bufsize, &used, "; PKIFailureInfo: "))
            return nullptr;
        bool printed = false;
        for (int i = 0; i <= VARL_CMP_PKIFAILUREINFO_MAX; i++) {
            if ((fail_info & (1 << i)) == 0)
                continue;
            if (!append(buf, bufsize, &used, "%s%s", printed ? ", " : "", kFailureNames[i]))
                return nullptr;
            printed = true;
        }
        if (!printed && !positive && !append(buf, bufsize, &used, "; <no failure info>"))
            return nullptr;
    } else if (!positive && !append(buf, bufsize, &used, "; <no failure info>")) {
        return nullptr;
    }
    const int n = Stack<ASN1_UTF8STRING>::count(status_strings);
    if (n > 0) {
        if (!append(buf, bufsize, &used, "; StatusString%s: ", n > 1 ? "s" : ""))
            return nullptr;
        for (int i = 0; i < n; i++) {
            const ASN1_UTF8STRING* s = Stack<ASN1_UTF8STRING>::value(status_strings, i);
            const int len = ASN1_STRING_get_length(s);
            // The length goes into the format as a precision, so printing does not run past the
            // string's own length in search of a terminator.
            if (!append(buf, bufsize, &used, "\"%.*s\"%s", len, reinterpret_cast<const char*>(ASN1_STRING_data_ptr(s)),
                        i < n - 1 ? ", " : ""))
                return nullptr;
        }
    }
    return buf;
}

char* VARL_CMP_snprint_PKIStatusInfo(const VARL_CMP_PKISI* statusInfo, char* buf, size_t bufsize) {
    if (statusInfo == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    long status = -1;
    int64_t v = 0;
    // The range is checked on the 64-bit value, before it is narrowed. Cut to an int, 4294967296
    // would turn into 0 and print as "accepted". A status that is absent, unreadable or out of
    // range stays -1, for which varl_cmp_format_status returns null.
    if (statusInfo->status != nullptr && ASN1_INTEGER_read_int64(&v, statusInfo->status) == 1 && v >= 0 &&
        v <= INT32_MAX)
        status = static_cast<long>(v);
    return varl_cmp_format_status(static_cast<int>(status), varl_cmp_pkisi_failure_bits(statusInfo),
                                  statusInfo->statusString, buf, bufsize);
}

char* VARL_CMP_CTX_snprint_PKIStatus(const VARL_CMP_CTX* ctx, char* buf, size_t bufsize) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    // Prints what the context has stored, so a context whose status is negative gives null, with
    // no error raised here.
    return varl_cmp_format_status(ctx->status, ctx->failInfoCode, ctx->statusString, buf, bufsize);
}

int varl_cmp_ctx_log(int level, const VARL_CMP_CTX* ctx, const char* func, const char* file, int line,
                     const char* fmt, ...) {
    // A higher level is less severe, so level 7 is dropped at verbosity 6. Dropping a message
    // counts as success, as does having no context or no callback.
    if (ctx == nullptr || ctx->log_cb == nullptr || level > ctx->log_verbosity)
        return 1;
    if (fmt == nullptr)
        return 0;
    char msg[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = BIO_vformat_into(msg, sizeof msg, fmt, ap);
    va_end(ap);
    // An empty message, or one of 2048 characters or more, is not passed on in part: the callback
    // is not called and the result is 0.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof msg)
        return 0;
    // The callback gets placeholders for a null function or file name, and its own result becomes
    // the result of the log call.
    return tamzel::call(ctx->log_cb, func != nullptr ? func : "(unset function name)",
                        file != nullptr ? file : "(unset file name)", line, level, static_cast<const char*>(msg));
}

void VARL_CMP_CTX_report_errors(const VARL_CMP_CTX* ctx) {
    // Below error verbosity the queue is left untouched, so the errors stay there for the caller
    // to read.
    if (ctx != nullptr && ctx->log_verbosity < VARL_CMP_LOG_ERR)
        return;
    VARL_CMP_report_errors(ctx != nullptr ? ctx->log_cb : nullptr);
}

// Takes errors off the queue, oldest first, until it is empty or the callback returns 0 or less.
// In the second case the error just handed over is gone and the later ones remain queued.
void VARL_CMP_report_errors(VARL_CMP_log_cb_t log_fn) {
    for (;;) {
        const char* file = nullptr;
        const char* func = nullptr;
        const char* data = nullptr;
        int line = 0;
        int flags = 0;
        const uint32_t code = ERR_take_oldest_full(&file, &line, &func, &data, &flags);
        if (code == 0)
            break;
        const char* component;
        // The function name is the preferred component. When it is missing, empty or the "(unknown
        // function)" placeholder, the library's name is used, and after that whatever function
        // text there is.
        if (func != nullptr && *func != '\0' && std::strcmp(func, "(unknown function)") != 0) {
            component = func;
        } else {
            component = ERR_library_text(code);
            if (component == nullptr)
                component = func != nullptr ? func : "(unknown function)";
        }
        char rsbuf[256];
        const char* reason;
        // A system error carries the operating system's error number instead of a library reason,
        // so the flag is masked off and the system's text looked up. Without a text the bare
        // number is printed, as "reason(N)".
        if (ERR_SYSTEM_ERROR(code)) {
            const auto number = static_cast<unsigned long>(code & ~ERR_SYSTEM_FLAG);
            if (VARNEL_system_error_text(static_cast<int>(number), rsbuf, sizeof rsbuf) == 0)
                BIO_format_into(rsbuf, sizeof rsbuf, "reason(%lu)", number);
            reason = rsbuf;
        } else {
            reason = ERR_reason_text(code);
            if (reason == nullptr) {
                BIO_format_into(rsbuf, sizeof rsbuf, "reason(%lu)", static_cast<unsigned long>(ERR_REASON_ID(code)));
                reason = rsbuf;
            }
        }
        char msg[4096];
        // The data counts as text just when its flag says so; otherwise the reason stands alone.
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0)
            BIO_format_into(msg, sizeof msg, "%s:%s", reason, data);
        else
            BIO_format_into(msg, sizeof msg, "%s", reason);
        // With no callback the loop goes on, so the queue is emptied and nothing is printed.
        if (log_fn == nullptr)
            continue;
        if (tamzel::call(log_fn, component, file, line, static_cast<int>(VARL_CMP_LOG_ERR),
                         static_cast<const char*>(msg)) <= 0)
            break;
    }
}

int VARL_CMP_log_to_bio(BIO* bio, const char* func, const char* file, int line, int level, const char* msg) {
    (void)func;
    (void)file;
    (void)line;
    static constexpr const char* kPrinted[] = {"EMERG", "ALERT", "CRIT", "error", "warning", "NOTE", "info", "DEBUG"};
    // The level is checked against both ends before it serves as an index. The result of 1 on
    // success also keeps VARL_CMP_report_errors going when this function is its callback.
    const char* name = level >= 0 && level <= VARL_CMP_LOG_DEBUG ? kPrinted[level] : "(unknown level)";
    return BIO_format(bio, "CMP %s: %s\n", name, msg) >= 0 ? 1 : 0;
}

int VARL_CMP_log_start(void) { return 1; }

int VARL_CMP_log_stop(void) { return VARL_trace_noop(); }

int varl_cmp_log_close(void) { return VARL_CMP_log_stop(); }

// "CMP WARN: x" gives 4: the prefix is skipped and the four letters before the first colon are
// compared. Text without a colon, or with some other word before it, gives -1.
int varl_cmp_level_from_text(const char* text) {
    const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
    if (colon == nullptr)
        return -1;
    if (std::strncmp(text, "CMP ", 4) == 0)
        text += 4;
    if (text > colon)
        return -1;
    const size_t len = static_cast<size_t>(colon - text);
    // The longest level names have five letters, so a longer word cannot match.
    if (len > 5)
        return -1;
    // The lengths must be equal as well, or a shortened word such as "WAR" would pass as WARN.
    for (int i = 0; i <= VARL_CMP_LOG_DEBUG; i++)
        if (std::strlen(kLevelNames[i]) == len && std::strncmp(text, kLevelNames[i], len) == 0)
            return i;
    return -1;
}

const char* varl_cmp_log_split_metadata(const char* text, int* level, char** func, char** file, int* line) {
    *level = -1;
    *func = nullptr;
    *file = nullptr;
    *line = 0;
    const char* first = text != nullptr ? std::strchr(text, ':') : nullptr;
    if (first == nullptr)
        return text;
    // A line that opens with a level has no metadata in front. It is returned whole, prefix
    // included, with just *level set.
    const int direct = varl_cmp_level_from_text(text);
    if (direct >= 0) {
        *level = direct;
        return text;
    }
    const char* second = std::strchr(first + 1, ':');
    if (second == nullptr)
        return text;
    const char* p = second + 1;
    long number = 0;
    bool digits = false;
    while (*p >= '0' && *p <= '9') {
        // Digits past the ninth are consumed but not added, so the number stays at or below
        // 999999999 and fits an int.
        if (number < 100000000)
            number = number * 10 + (*p - '0');
        digits = true;
        p++;
    }
    if (!digits || *p != ':')
        return text;
    const char* rest = p + 1;
    const int lvl = varl_cmp_level_from_text(rest);
    if (lvl < 0)
        return text;
    char* f = VARL_strndup(text, static_cast<size_t>(first - text));
    char* fl = VARL_strndup(first + 1, static_cast<size_t>(second - first - 1));
    // The results are assigned after both copies exist, so running out of memory leaves level at
    // -1 and both names null.
    if (f == nullptr || fl == nullptr) {
        VARL_free(f);
        VARL_free(fl);
        return text;
    }
    *level = lvl;
    *func = f;
    *file = fl;
    *line = static_cast<int>(number);
    // The search cannot come back empty, since a level was found in rest and that takes a colon.
    const char* msg = std::strchr(rest, ':') + 1;
    if (*msg == ' ')
        msg++;
    return msg;
}

int varl_cmp_asn1_octet_string_set1(ASN1_OCTET_STRING** tgt, const ASN1_OCTET_STRING* src) {
    if (tgt == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return 0;
    }
    // Setting a string to itself must stop here: going on would destroy src while the caller still
    // holds it.
    if (*tgt == src)
        return 1;
    ASN1_OCTET_STRING* copy = nullptr;
    if (src != nullptr && (copy = ASN1_OCTET_STRING_clone(src)) == nullptr)
        return 0;
    // The old value goes after the copy has succeeded, so a failure leaves *tgt unchanged. A null
    // src clears the target.
    ASN1_OCTET_STRING_destroy(*tgt);
    *tgt = copy;
    return 1;
}

int varl_cmp_asn1_octet_string_set1_bytes(ASN1_OCTET_STRING** tgt, const unsigned char* bytes, int len) {
    if (tgt == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return 0;
    }
    ASN1_OCTET_STRING* fresh = nullptr;
    // Null bytes clear the target, while non-null bytes with length 0 store an empty string.
    if (bytes != nullptr) {
        if ((fresh = ASN1_OCTET_STRING_create()) == nullptr)
            return 0;
        if (ASN1_STRING_set(fresh, bytes, len) != 1) {
            ASN1_OCTET_STRING_destroy(fresh);
            return 0;
        }
    }
    // The old string is destroyed after its replacement is filled, so bytes may point into the
    // string being replaced.
    ASN1_OCTET_STRING_destroy(*tgt);
    *tgt = fresh;
    return 1;
}

// Takes over src without copying. When tgt is null, src remains the caller's. src must not be the
// string *tgt already holds, as that one is destroyed first.
int varl_cmp_octet_string_replace0(ASN1_OCTET_STRING** tgt, ASN1_OCTET_STRING* src) {
    if (tgt == nullptr)
        return 0;
    ASN1_OCTET_STRING_destroy(*tgt);
    *tgt = src;
    return 1;
}

int varl_cmp_utf8_list_add_text(VARNEL_PTR_STACK* list, const char* text, int len) {
    if (list == nullptr || text == nullptr)
        return 0;
    ASN1_UTF8STRING* s = ASN1_UTF8STRING_create();
    if (s == nullptr)
        return 0;
    // A length of -1 makes ASN1_STRING_set measure the text itself. Until the append succeeds the
    // new string belongs to this function, so either failure destroys it here.
    if (ASN1_STRING_set(s, text, len) != 1 || Stack<ASN1_UTF8STRING>::append(list, s) <= 0) {
        ASN1_UTF8STRING_destroy(s);
        return 0;
    }
    return 1;
}

// Stops at the first certificate that cannot be added; those added before it stay in the store. A
// list without entries is a success.
int varl_cmp_X509_STORE_add1_certs(X509_STORE* store, const VARNEL_PTR_STACK* certs, int only_self_signed) {
    if (store == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return 0;
    }
    for (int i = 0; i < Stack<X509>::count(certs); i++) {
        X509* cert = Stack<X509>::value(certs, i);
        if (only_self_signed && X509_self_signed(cert, 0) != 1)
            continue;
        if (X509_STORE_add_cert(store, cert) != 1)
            return 0;
    }
    return 1;
}

}  // extern "C"
