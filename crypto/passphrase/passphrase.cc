// Pass-phrase sources: where a pass phrase comes from, asked on demand,
// optionally cached for the rest of one operation. Every copy is wiped.
#include "internal/passphrase.h"

#include <cstring>
#include <type_traits>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"

namespace {

// The input flag of pass-phrase prompts.
constexpr int kDefaultPasswordFlag = 2;

// Supplies a pass phrase from a source that holds the phrase itself, a callback or a UI method,
// and can keep the answer for later questions. The setters empty the source and then fill first
// and second, whose meaning depends on kind. varl_pw_get_passphrase tries a fixed phrase, then the
// cache, and only then asks; the prompt functions at the end adapt it to callback signatures, with
// the source as their argument. Emptying relies on the old kind and pointers, so a source must be
// zeroed before its first use, and kind may change only afterwards.
void clear(VARL_PASSPHRASE_SOURCE* src) {
    if (src->kind == VARL_PW_EXPLICIT && src->first.bytes) VARL_clear_free(src->first.bytes, src->second.len);
    src->first.bytes = nullptr;
    varl_pw_drop_cache(src);
}

// func is the public function's name, so that the error is reported under it and not under this
// helper.
bool null_check(const VARL_PASSPHRASE_SOURCE* src, const void* what, const char* func) {
    if (src && what) return true;
    VARL_RAISE_AS(func, ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
    return false;
}

// A zeroed answer buffer of n bytes, wiped on release.
struct Answer {
    char* p;
    size_t n;
    // p is null when the allocation fails, so users must test it. n is kept because the release
    // wipes the whole buffer.
    explicit Answer(size_t size) : p(static_cast<char*>(VARL_zalloc(size))), n(size) {}
    ~Answer() {
        if (p) VARL_clear_free(p, n);
    }
    // A copy would release the same buffer twice.
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
};

// Releases the prompt text and the UI on each return of do_ui_passphrase, also when only one of
// them was obtained.
struct UiSession {
    UI* ui = nullptr;
    char* prompt = nullptr;
    ~UiSession() {
        VARL_free(prompt);
        UI_release(ui);
    }
};

// Asks through a UI, twice if verify is set. *len is set only on success, and buf gets no
// terminator.
int do_ui_passphrase(char* buf, size_t size, size_t* len, const char* info, int verify, const UI_METH* method,
                     void* data) {
    static const char kFunc[] = "do_ui_passphrase";
    if (!buf || size == 0 || !len) {
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    UiSession s;
    s.ui = UI_new_method(method);
    if (!s.ui) {
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (data) UI_attach_user_data(s.ui, data);
    s.prompt = UI_construct_prompt(s.ui, "pass phrase", info);
    if (!s.prompt) {
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The UI calls take an int, so a larger size_t is capped instead of turning negative.
    int max = size > 0x7ffffffe ? 0x7ffffffe : static_cast<int>(size);
    // One byte more than the longest answer, for the terminator.
    Answer first(size + 1);
    if (!first.p) {
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The call's positive result counts from 1 and the index used below from 0; a result of 0 or
    // less thus turns into a negative index.
    int index = UI_queue_input_string(s.ui, s.prompt, kDefaultPasswordFlag, first.p, 0, max) - 1;
    if (index < 0) {
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_UI_LIB);
        return 0;
    }
    // Declared outside the if because the UI writes into it later, during UI_process.
    Answer second(verify ? size + 1 : 0);
    if (verify) {
        if (!second.p) {
            VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // Passing first.p makes the UI compare the second answer with the first.
        if (UI_queue_verify_string(s.ui, s.prompt, kDefaultPasswordFlag, second.p, 0, max, first.p) <= 0) {
            VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_UI_LIB);
            return 0;
        }
    }
    // Cancelling has its own error, so callers can tell it from a failing UI.
    switch (UI_process(s.ui)) {
    case -2:
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_INTERRUPTED_OR_CANCELLED);
        return 0;
    case -1:
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_UI_LIB);
        return 0;
    default:
        break;
    }
    int n = UI_get_result_length(s.ui, index);
    if (n < 0) {
        VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_UI_LIB);
        return 0;
    }
    std::memcpy(buf, first.p, static_cast<size_t>(n));
    *len = static_cast<size_t>(n);
    return 1;
}

// Clears the source, then makes it a callback or UI-method source.
template <class F>
int set_asking(VARL_PASSPHRASE_SOURCE* src, int kind, F* first, void* data, const char* func) {
    if (!null_check(src, reinterpret_cast<const void*>(first), func)) return 0;
    // Runs after the null check, so a bad call leaves the old source intact, and before kind
    // changes, because clear needs the old kind to know whether first holds a phrase to free.
    clear(src);
    src->kind = kind;
    // The type of F picks the member at compile time; what is neither callback type is stored as a
    // UI method.
    if constexpr (std::is_same_v<F, VARL_PEM_STYLE_CB>)
        src->first.pem_cb = first;
    else if constexpr (std::is_same_v<F, VARL_PASSPHRASE_CB>)
        src->first.param_cb = first;
    else
        src->first.method = first;
    src->second.data = data;
    // Turns caching off, so varl_pw_cache_on must be called after the setter.
    src->flags = 0;
    return 1;
}

// Returns the length, or -1 on failure, since 0 is a valid length. arg must be the source.
int pem_style(char* buf, int size, int verify, void* arg, const char* info) {
    if (size < 0) return -1;
    // Room for three letters and a terminator, so info must be four bytes long like "PEM".
    char text[4];
    std::memcpy(text, info, 4);
    // The size can stay 0 because varl_pw_get_passphrase reads this text up to its terminator.
    VARL_PARAM params[2] = {{"info", VARL_PARAM_UTF8_STRING, text, 0, VARL_PARAM_UNMODIFIED},
                            {nullptr, 0, nullptr, 0, 0}};
    size_t len = 0;
    if (!varl_pw_get_passphrase(buf, static_cast<size_t>(size), &len, params, verify,
                                static_cast<VARL_PASSPHRASE_SOURCE*>(arg)))
        return -1;
    return static_cast<int>(len);
}

}  // namespace

extern "C" {

int varl_pw_set_passphrase(VARL_PASSPHRASE_SOURCE* src, const unsigned char* bytes, size_t len) {
    if (!null_check(src, bytes, __func__)) return 0;
    clear(src);
    // One byte at least gives an empty phrase a non-null pointer, which the lookup requires. If
    // this fails, the former phrase is already gone.
    auto* copy = static_cast<unsigned char*>(VARL_malloc(len ? len : 1));
    if (!copy) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (len) std::memcpy(copy, bytes, len);
    src->kind = VARL_PW_EXPLICIT;
    src->first.bytes = copy;
    src->second.len = len;
    src->flags = 0;
    src->cached = nullptr;
    return 1;
}

int varl_pw_set_pem_password_cb(VARL_PASSPHRASE_SOURCE* src, VARL_PEM_STYLE_CB* cb, void* data) {
    return set_asking(src, VARL_PW_PEM_CB, cb, data, __func__);
}

int varl_pw_set_varl_passphrase_cb(VARL_PASSPHRASE_SOURCE* src, VARL_PASSPHRASE_CB* cb, void* data) {
    return set_asking(src, VARL_PW_PARAM_CB, cb, data, __func__);
}

int varl_pw_set_ui_method(VARL_PASSPHRASE_SOURCE* src, const UI_METH* method, void* data) {
    return set_asking(src, VARL_PW_UI_METHOD, method, data, __func__);
}

// Has no effect on a fixed phrase, which is answered before the cache is looked at.
int varl_pw_cache_on(VARL_PASSPHRASE_SOURCE* src) {
    src->flags |= VARL_PW_CACHE_BIT;
    return 1;
}

// The stored answer stays in memory, and turning the cache on again would use it;
// varl_pw_drop_cache removes it.
int varl_pw_cache_off(VARL_PASSPHRASE_SOURCE* src) {
    src->flags &= ~VARL_PW_CACHE_BIT;
    return 1;
}

void varl_pw_drop_cache(VARL_PASSPHRASE_SOURCE* src) {
    // The extra byte is the terminator, which cached_len leaves out.
    if (src->cached) VARL_clear_free(src->cached, src->cached_len + 1);
    src->cached = nullptr;
    src->cached_len = 0;
}

void varl_pw_reset(VARL_PASSPHRASE_SOURCE* src) {
    if (!src) return;
    // Must come before the memset, which would lose the pointers to free.
    clear(src);
    std::memset(src, 0, sizeof *src);
}

int varl_pw_get_passphrase(char* buf, size_t size, size_t* len, const VARL_PARAM* params, int verify,
                           VARL_PASSPHRASE_SOURCE* src) {
    static const char kFunc[] = "varl_pw_get_passphrase";
    if (src->kind == VARL_PW_EXPLICIT && src->first.bytes) {
        // A phrase longer than the buffer is cut and the call still succeeds: 12 bytes into 8 give
        // *len 8. No terminator is added.
        size_t n = size < src->second.len ? size : src->second.len;
        std::memcpy(buf, src->first.bytes, n);
        *len = n;
        return 1;
    }
    if ((src->flags & VARL_PW_CACHE_BIT) && src->cached) {
        size_t n = size < src->cached_len ? size : src->cached_len;
        std::memcpy(buf, src->cached, n);
        *len = n;
        return 1;
    }
    int ret;
    if (src->kind == VARL_PW_PARAM_CB) {
        // The callback gets params unchanged; verify is not passed to it.
        ret = tamzel::call(src->first.param_cb, buf, size, len, params, src->second.data);
    } else {
        const char* info = nullptr;
        const VARL_PARAM* p = params ? VARL_PARAM_find_const(params, "info") : nullptr;
        if (p) {
            if (p->data_type != VARL_PARAM_UTF8_STRING) {
                VARL_RAISE_DATA_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT,
                                   "Prompt info data type incorrect");
                return 0;
            }
            // Used as a C string, so the caller's text must be terminated; data_size is not looked
            // at.
            info = static_cast<const char*>(p->data);
        }
        UI_METH* temporary = nullptr;
        const UI_METH* method = nullptr;
        if (src->kind == VARL_PW_PEM_CB) {
            // The wrapper lives for this one question. temporary stays null for a source's own UI
            // method, so that one is not released below.
            temporary = UI_UTIL_pem_callback_method(src->first.pem_cb, verify);
            if (!temporary) {
                VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            method = temporary;
        } else if (src->kind == VARL_PW_UI_METHOD) {
            method = src->first.method;
        } else {
            VARL_RAISE_DATA_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, "No password method specified");
            return 0;
        }
        ret = do_ui_passphrase(buf, size, len, info, verify, method, src->second.data);
        UI_release_method(temporary);
    }
    // Only a successful answer is cached.
    if (!ret || !(src->flags & VARL_PW_CACHE_BIT)) return ret;
    if (src->cached && src->cached_len >= *len) {
        std::memcpy(src->cached, buf, *len);
    } else {
        // The old size includes the terminator, or is 0 when there was no cache.
        size_t old = src->cached ? src->cached_len + 1 : 0;
        auto* grown = static_cast<char*>(VARL_clear_realloc(src->cached, old, *len + 1));
        if (!grown) {
            // The call is about to report failure, so the answer must not stay behind in the
            // caller's buffer.
            VARNEL_wipe(buf, *len);
            VARL_RAISE_AS(kFunc, ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        std::memcpy(grown, buf, *len);
        src->cached = grown;
    }
    src->cached[*len] = '\0';
    src->cached_len = *len;
    return 1;
}

int varl_pw_pem_style_prompt(char* buf, int size, int verify, void* src) {
    return pem_style(buf, size, verify, src, "PEM");
}

int varl_pw_pvk_style_prompt(char* buf, int size, int verify, void* src) {
    return pem_style(buf, size, verify, src, "PVK");
}

// A phrase for reading is asked for once.
int varl_pw_prompt_for_read(char* buf, size_t size, size_t* len, const VARL_PARAM* params, void* src) {
    return varl_pw_get_passphrase(buf, size, len, params, 0, static_cast<VARL_PASSPHRASE_SOURCE*>(src));
}

// A mistyped phrase would make the written data unreadable, so a UI asks twice. A fixed or cached
// phrase is returned without asking.
int varl_pw_prompt_for_write(char* buf, size_t size, size_t* len, const VARL_PARAM* params, void* src) {
    return varl_pw_get_passphrase(buf, size, len, params, 1, static_cast<VARL_PASSPHRASE_SOURCE*>(src));
}

}  // extern "C"
