// Password prompts over a session, and a method that answers prompts from a
// PEM pass-phrase callback.
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ui_impl.h"
#include "internal/wiped.h"
#include "varnel/pem.h"

namespace {

// Asks for a password, optionally with a repeat entry, by queueing strings on a UI and processing
// it, and also wraps a pass-phrase callback as a UI method. The wrapper keeps the callback and its
// flag in a record attached to the method as ex data, under an index registered once on first use.
// When a UI runs with that method, cb_read fetches the record, calls the callback and stores its
// answer as the prompt's result; the open, write and close steps just report success.
constexpr int kMaxPrompt = 8192;
constexpr int kCallbackBuffer = 1024;

struct PEM_CB_RECORD {
    UI_PEM_PASSPHRASE_CB* cb;
    int32_t rwflag;
};

struct PemCbIndex {
    CRYPTO_ONCE_FLAG once;
    int32_t index;
};
TAMZEL_CELL(PemCbIndex, pem_cb_index, {CRYPTO_ONCE_INIT, -1});

int cb_record_dup(CRYPTO_EX_RECORD*, const CRYPTO_EX_RECORD*, void** value, int, long, void*) {
    if (!*value) return 0;
    // A duplicated method needs its own record: cb_record_free runs per method, so a shared one
    // would be freed twice.
    void* copy = VARL_memdup(*value, sizeof(PEM_CB_RECORD));
    *value = copy;
    return copy != nullptr;
}

void cb_record_free(void*, void* value, CRYPTO_EX_RECORD*, int, long, void*) { VARL_free(value); }

void register_index() {
    pem_cb_index->index =
        CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_UI_METHOD, 0, nullptr, nullptr, cb_record_dup, cb_record_free);
}

int cb_noop(UI*) { return 1; }
int cb_write(UI*, UI_PROMPT_ITEM*) { return 1; }

int cb_read(UI* ui, UI_PROMPT_ITEM* item) {
    if (item->type != UIT_PROMPT) return 1;
    const auto* rec =
        static_cast<const PEM_CB_RECORD*>(UI_METH_fetch_ex_data(UI_method_in_use(ui), pem_cb_index->index));
    if (!rec) return 0;
    // The extra byte holds the NUL when the callback fills all 1024 bytes.
    tamzel::Wiped<char[kCallbackBuffer + 1]> buf;
    int size = item->u.string.max < kCallbackBuffer ? item->u.string.max : kCallbackBuffer;
    if (size < 0) size = 0;
    int len = tamzel::call(rec->cb, buf.get(), size, static_cast<int>(rec->rwflag), UI_user_data(ui));
    if (len < 0) return len;
    // A callback may report more than it was offered; clamping keeps the NUL below inside buf.
    if (len > size) len = size;
    buf.get()[len] = '\0';
    return UI_set_result_ex(ui, item, buf.get(), len) >= 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int UI_UTIL_prompt_password(char* buf, char* verify_buf, int size, const char* prompt, int verify) {
    if (size < 1) return -1;
    UI* ui = UI_new_method(nullptr);
    if (!ui) return -1;
    // size counts the NUL, so a 16-byte buffer accepts at most 15 characters.
    int ok = UI_queue_input_string(ui, prompt, 0, buf, 0, size - 1);
    if (ok >= 0 && verify) ok = UI_queue_verify_string(ui, prompt, 0, verify_buf, 0, size - 1, buf);
    if (ok >= 0) ok = UI_process(ui);
    UI_release(ui);
    return ok > 0 ? 0 : ok;
}

int UI_UTIL_prompt_password_buf(char* buf, int size, const char* prompt, int verify) {
    // buf and check share one size, so it may not exceed the local check buffer.
    if (size > kMaxPrompt) size = kMaxPrompt;
    tamzel::Wiped<char[kMaxPrompt]> check;
    return UI_UTIL_prompt_password(buf, check.get(), size, prompt, verify);
}

UI_METH* UI_UTIL_pem_callback_method(UI_PEM_PASSPHRASE_CB* cb, int rwflag) {
    auto* rec = static_cast<PEM_CB_RECORD*>(VARL_malloc(sizeof(PEM_CB_RECORD)));
    if (!rec) return nullptr;
    rec->cb = cb ? cb : PEM_def_callback;
    rec->rwflag = rwflag;
    UI_METH* m = UI_create_method("PEM password callback wrapper");
    if (!m || UI_METH_put_opener(m, cb_noop) < 0 || UI_METH_put_reader(m, cb_read) < 0 ||
        UI_METH_put_writer(m, cb_write) < 0 || UI_METH_put_closer(m, cb_noop) < 0 ||
        !CRYPTO_once(&pem_cb_index->once, register_index) || pem_cb_index->index < 0 ||
        !UI_METH_store_ex_data(m, pem_cb_index->index, rec)) {
        // rec belongs to the method only once the final store succeeds, so on every failure it is
        // freed separately.
        UI_release_method(m);
        VARL_free(rec);
        return nullptr;
    }
    return m;
}

}  // extern "C"
