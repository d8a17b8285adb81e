// User-interface sessions: queued items, their answers, and one processing
// run through a method.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/ui_impl.h"
#include "varnel/err.h"

namespace {

// Keeps a session's list of prompts, verifications, yes/no questions and messages, and runs them
// through the callbacks of a method. Queue functions borrow the caller's texts while dup functions
// copy them, and a flag on the item records which case applies. UI_process opens the method,
// writes every item, flushes, reads every item and closes; readers hand answers back through
// UI_set_result_ex, which checks them and fills the caller's buffer. Callbacks that are null are
// skipped, so this method without callbacks makes a run succeed without doing anything.
constexpr UI_METH kNullMethod = {const_cast<char*>("Varnel NULL UI"), nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr}};

void ui_item_release(UI_PROMPT_ITEM* item) {
    if (!item) return;
    // Borrowed texts belong to the caller and are left alone. The result buffer is never freed
    // here, whatever the flag says.
    if (item->flags & UI_ITEM_OWNS_TEXTS) {
        VARL_free(const_cast<char*>(item->text));
        if (item->type == UIT_BOOLEAN) {
            VARL_free(const_cast<char*>(item->u.boolean.action));
            VARL_free(const_cast<char*>(item->u.boolean.ok));
            VARL_free(const_cast<char*>(item->u.boolean.cancel));
        }
    }
    VARL_free(item);
}

void ui_item_release_void(void* p) { ui_item_release(static_cast<UI_PROMPT_ITEM*>(p)); }

// Builds an item without queueing it. On failure the text has not been taken over, so an owned
// text is still the caller's to free.
UI_PROMPT_ITEM* general_allocate_prompt(UI* ui, const char* text, bool owned, int type, int input_flags,
                                        char* result) {
    (void)ui;
    if (!text) {
        VARL_RAISE(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // These three types store an answer, so a missing buffer is refused when queueing instead of
    // when the user has already typed. Info and error items have no answer.
    if ((type == UIT_PROMPT || type == UIT_VERIFY || type == UIT_BOOLEAN) && !result) {
        VARL_RAISE(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
        return nullptr;
    }
    auto* item = static_cast<UI_PROMPT_ITEM*>(VARL_zalloc(sizeof(UI_PROMPT_ITEM)));
    if (!item) return nullptr;
    item->type = type;
    item->text = text;
    item->input_flags = input_flags;
    item->result = result;
    item->flags = owned ? UI_ITEM_OWNS_TEXTS : 0;
    return item;
}

// Takes over the item in every case: when the list cannot be created or extended, the item is
// released together with its owned texts, so callers must not touch it after a failure.
int append_item(UI* ui, UI_PROMPT_ITEM* item) {
    if (!ui->items) {
        ui->items = VARNEL_sk_create_empty();
        if (!ui->items) {
            ui_item_release(item);
            return -1;
        }
    }
    int n = VARNEL_sk_append(ui->items, item);
    if (n <= 0) {
        ui_item_release(item);
        return -1;
    }
    return n;
}

int ui_queue_item(UI* ui, const char* text, bool owned, int type, int flags, char* result, int min, int max,
                  const char* test) {
    UI_PROMPT_ITEM* item = general_allocate_prompt(ui, text, owned, type, flags, result);
    if (!item) {
        // No item exists to own the copy yet. Past this point append_item does the cleaning up,
        // and freeing the text here as well would free it twice.
        if (owned) VARL_free(const_cast<char*>(text));
        return -1;
    }
    if (type == UIT_PROMPT || type == UIT_VERIFY) {
        item->u.string.min = min;
        item->u.string.max = max;
        item->u.string.test = test;
    }
    return append_item(ui, item);
}

void free_texts(const char* const* texts) {
    for (int i = 0; i < 4; ++i) VARL_free(const_cast<char*>(texts[i]));
}

// Owned texts are freed here when no item takes them over.
int general_allocate_boolean(UI* ui, const char* prompt, const char* action, const char* ok, const char* cancel,
                             bool owned, int flags, char* result) {
    const char* texts[4] = {prompt, action, ok, cancel};
    // Checked before the loop below, which reads both strings. A null prompt is caught later, by
    // general_allocate_prompt.
    if (!ok || !cancel) {
        VARL_RAISE(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        if (owned) free_texts(texts);
        return -1;
    }
    for (const char* p = ok; *p; ++p)
        if (std::strchr(cancel, *p)) {
            // One shared character is enough to raise the error. The item is still queued, and
            // UI_set_result_ex tests the ok characters first, so a shared character counts as ok.
            VARL_RAISE(ERR_LIB_UI, UI_R_COMMON_OK_AND_CANCEL_CHARACTERS);
            break;
        }
    UI_PROMPT_ITEM* item = general_allocate_prompt(ui, prompt, owned, UIT_BOOLEAN, flags, result);
    if (!item) {
        if (owned) free_texts(texts);
        return -1;
    }
    // These must be set before append_item, whose failure path frees the owned texts through the
    // item.
    item->u.boolean.action = action;
    item->u.boolean.ok = ok;
    item->u.boolean.cancel = cancel;
    return append_item(ui, item);
}

char* dup_or_raise(const char* text) {
    char* c = VARL_strdup(text);
    if (!c) VARL_RAISE(ERR_LIB_UI, ERR_R_MALLOC_FAILURE);
    return c;
}

// An info or error item over a copy of the text.
int dup_text_item(UI* ui, const char* text, int type) {
    char* copy = nullptr;
    // A null text is passed on as null, so that general_allocate_prompt raises the error for it.
    if (text && !(copy = dup_or_raise(text))) return -1;
    return ui_queue_item(ui, copy, true, type, 0, nullptr, 0, 0, nullptr);
}

UI_PROMPT_ITEM* item_at(UI* ui, int i) {
    if (i < 0) {
        VARL_RAISE(ERR_LIB_UI, UI_R_INDEX_TOO_SMALL);
        return nullptr;
    }
    if (i >= VARNEL_sk_count(ui->items)) {
        VARL_RAISE(ERR_LIB_UI, UI_R_INDEX_TOO_LARGE);
        return nullptr;
    }
    return static_cast<UI_PROMPT_ITEM*>(VARNEL_sk_value(ui->items, i));
}

// Guards the accessors below: length limits and result length have a meaning for these two types
// only, and others get null or -1.
bool is_string_item(const UI_PROMPT_ITEM* item) { return item->type == UIT_PROMPT || item->type == UIT_VERIFY; }

struct ErrorLines {
    UI* ui;
};

// Wraps one line of the error queue in a temporary item and sends it to the writer. The item lives
// on this stack frame and does not own the line, so a writer must not keep the pointer. Returns 0
// when the writer fails, 1 otherwise.
int print_error_line(const char* line, size_t, void* user) {
    UI* ui = static_cast<ErrorLines*>(user)->ui;
    UI_PROMPT_ITEM item{};
    item.type = UIT_ERROR;
    item.text = line;
    if (ui->method->writer && tamzel::call(ui->method->writer, ui, &item) <= 0) return 0;
    return 1;
}

// The result of the flusher or a reader: true to go on; otherwise ok and
// phase say how the run ends (-1 from the method: interrupted, no redo).
bool step_went_on(UI* ui, int r, const char* failing_phase, int* ok, const char** phase) {
    // The result -2 sets an interruption apart from a failure: UI_process raises its processing
    // error just for -1.
    if (r == -1) {
        ui->flags &= ~UI_FLAG_REDOABLE_BIT;
        *ok = -2;
        *phase = "processing";
        return false;
    }
    if (r == 0) {
        *ok = -1;
        *phase = failing_phase;
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

const UI_METH* UI_null_method(void) { return &kNullMethod; }

UI* UI_new_method(const UI_METH* method) {
    auto* ui = static_cast<UI*>(VARL_zalloc(sizeof(UI)));
    if (!ui) {
        VARL_RAISE(ERR_LIB_UI, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ui->lock = CRYPTO_lock_create();
    if (!ui->lock) {
        VARL_RAISE(ERR_LIB_UI, ERR_R_MALLOC_FAILURE);
        // The session has no method yet and UI_release reads through it, so the memory is freed
        // directly.
        VARL_free(ui);
        return nullptr;
    }
    // The caller's method comes first, then the current default, then the null method, so a
    // session made here has a method that can be read without a check.
    if (!method) method = UI_current_default_method();
    if (!method) method = &kNullMethod;
    ui->method = method;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_UI, ui, &ui->ex_data)) {
        UI_release(ui);
        return nullptr;
    }
    return ui;
}

UI* UI_create(void) { return UI_new_method(nullptr); }

void UI_release(UI* ui) {
    if (!ui) return;
    // Owned user data goes first, while the session and its method are still whole for the
    // callback.
    if ((ui->flags & UI_FLAG_OWNS_DATA_BIT) && ui->method->destroy_data)
        tamzel::call(ui->method->destroy_data, ui, ui->user_data);
    VARNEL_sk_release_all(ui->items, ui_item_release_void);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_UI, ui, &ui->ex_data);
    CRYPTO_lock_destroy(ui->lock);
    VARL_free(ui);
}

const UI_METH* UI_method_in_use(UI* ui) { return ui->method; }

// The method must not be null, because UI_process, UI_release and others read through it
// unchecked.
const UI_METH* UI_use_method(UI* ui, const UI_METH* method) {
    ui->method = method;
    return ui->method;
}

// Returns the former data only if the caller still owns it. Data owned by the session is destroyed
// here and null is returned, so that nobody uses it afterwards. The new data is always borrowed.
void* UI_attach_user_data(UI* ui, void* data) {
    void* old = ui->user_data;
    if (ui->flags & UI_FLAG_OWNS_DATA_BIT) {
        if (ui->method->destroy_data) tamzel::call(ui->method->destroy_data, ui, old);
        old = nullptr;
    }
    ui->flags &= ~UI_FLAG_OWNS_DATA_BIT;
    ui->user_data = data;
    return old;
}

int UI_dup_user_data(UI* ui, void* data) {
    // Both handlers are required: without the destroying one, the session could make a copy but
    // never release it.
    if (!ui->method->dup_data || !ui->method->destroy_data) {
        VARL_RAISE(ERR_LIB_UI, UI_R_USER_DATA_DUPLICATION_UNSUPPORTED);
        return -1;
    }
    void* copy = tamzel::call(ui->method->dup_data, ui, data);
    if (!copy) {
        VARL_RAISE(ERR_LIB_UI, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // Runs after the copy succeeded, so a failed duplication leaves the old data in place. It
    // destroys an older owned copy and clears the owning flag, which is set again for the new
    // copy.
    UI_attach_user_data(ui, nullptr);
    ui->user_data = copy;
    ui->flags |= UI_FLAG_OWNS_DATA_BIT;
    return 0;
}

void* UI_user_data(UI* ui) { return ui->user_data; }

int UI_store_ex_data(UI* ui, int index, void* value) { return CRYPTO_set_ex_data(&ui->ex_data, index, value); }

void* UI_fetch_ex_data(const UI* ui, int index) { return CRYPTO_fetch_ex_data(&ui->ex_data, index); }

int UI_ctrl(UI* ui, int cmd, long arg, void*, void (*)(void)) {
    if (!ui) {
        VARL_RAISE(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    switch (cmd) {
    case UI_CTRL_PRINT_ERRORS: {
        // The call returns the setting from before the change, as 1 or 0, so a caller can restore
        // it later.
        int old = (ui->flags & UI_FLAG_PRINT_ERRORS_BIT) ? 1 : 0;
        if (arg)
            ui->flags |= UI_FLAG_PRINT_ERRORS_BIT;
        else
            ui->flags &= ~UI_FLAG_PRINT_ERRORS_BIT;
        return old;
    }
    case UI_CTRL_IS_REDOABLE:
        // Tells whether the last answer was refused for its length alone, in which case asking
        // again makes sense.
        return (ui->flags & UI_FLAG_REDOABLE_BIT) ? 1 : 0;
    default:
        VARL_RAISE(ERR_LIB_UI, UI_R_UNKNOWN_CONTROL_COMMAND);
        return -1;
    }
}

char* UI_construct_prompt(UI* ui, const char* description, const char* object_name) {
    // A method's own builder replaces the standard wording entirely, including the handling of a
    // null description.
    if (ui && ui->method->prompt_builder)
        return tamzel::call(ui->method->prompt_builder, ui, description, object_name);
    if (!description) return nullptr;
    static const char kStart[] = "Please enter ";
    static const char kFor[] = " for ";
    // The sizes of the fixed parts include their terminators, hence the - 1. Description "PIN" and
    // object "card" give 13 + 3 + 5 + 4 = 25 characters, and 26 bytes are allocated for "Please
    // enter PIN for card". The caller owns the returned string.
    size_t n = sizeof kStart - 1 + std::strlen(description);
    if (object_name) n += sizeof kFor - 1 + std::strlen(object_name);
    auto* out = static_cast<char*>(VARL_malloc(n + 1));
    if (!out) {
        VARL_RAISE(ERR_LIB_UI, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    char* p = out;
    auto put = [&p](const char* s) {
        size_t l = std::strlen(s);
        std::memcpy(p, s, l);
        p += l;
    };
    put(kStart);
    put(description);
    if (object_name) {
        put(kFor);
        put(object_name);
    }
    *p = '\0';
    return out;
}

// The prompt is not copied and must outlive the session's use of it. The result buffer needs
// maxsize + 1 bytes, for the longest answer and its terminator.
int UI_queue_input_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize) {
    return ui_queue_item(ui, prompt, false, UIT_PROMPT, flags, result_buf, minsize, maxsize, nullptr);
}

int UI_dup_input_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize) {
    char* copy = nullptr;
    if (prompt && !(copy = dup_or_raise(prompt))) return 0;
    return ui_queue_item(ui, copy, true, UIT_PROMPT, flags, result_buf, minsize, maxsize, nullptr);
}

int UI_queue_verify_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize,
                           const char* test_buf) {
    return ui_queue_item(ui, prompt, false, UIT_VERIFY, flags, result_buf, minsize, maxsize, test_buf);
}

// Only the prompt is copied. The test buffer and the result buffer stay the caller's and must
// remain valid while the session is processed.
int UI_dup_verify_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize,
                         const char* test_buf) {
    char* copy = nullptr;
    if (prompt && !(copy = dup_or_raise(prompt))) return -1;
    return ui_queue_item(ui, copy, true, UIT_VERIFY, flags, result_buf, minsize, maxsize, test_buf);
}

// The result buffer needs two bytes: one character and its terminator.
int UI_queue_input_boolean(UI* ui, const char* prompt, const char* action_desc, const char* ok_chars,
                           const char* cancel_chars, int flags, char* result_buf) {
    return general_allocate_boolean(ui, prompt, action_desc, ok_chars, cancel_chars, false, flags, result_buf);
}

int UI_dup_input_boolean(UI* ui, const char* prompt, const char* action_desc, const char* ok_chars,
                         const char* cancel_chars, int flags, char* result_buf) {
    const char* in[4] = {prompt, action_desc, ok_chars, cancel_chars};
    const char* copy[4] = {};
    // Either all given texts are copied or none is kept. Null inputs stay null in the copies, so
    // general_allocate_boolean can report a missing text that it requires.
    for (int i = 0; i < 4; ++i)
        if (in[i] && !(copy[i] = dup_or_raise(in[i]))) {
            free_texts(copy);
            return -1;
        }
    return general_allocate_boolean(ui, copy[0], copy[1], copy[2], copy[3], true, flags, result_buf);
}

int UI_queue_info_string(UI* ui, const char* text) {
    return ui_queue_item(ui, text, false, UIT_INFO, 0, nullptr, 0, 0, nullptr);
}

int UI_dup_info_string(UI* ui, const char* text) { return dup_text_item(ui, text, UIT_INFO); }

int UI_queue_error_string(UI* ui, const char* text) {
    return ui_queue_item(ui, text, false, UIT_ERROR, 0, nullptr, 0, 0, nullptr);
}

int UI_dup_error_string(UI* ui, const char* text) { return dup_text_item(ui, text, UIT_ERROR); }

// The returned pointer is the result buffer given when queueing, not a copy. Null means a bad
// index or an item that takes no string.
const char* UI_get0_result(UI* ui, int i) {
    UI_PROMPT_ITEM* item = item_at(ui, i);
    return item ? UI_item_result_text(item) : nullptr;
}

int UI_get_result_length(UI* ui, int i) {
    UI_PROMPT_ITEM* item = item_at(ui, i);
    return item ? UI_item_result_length(item) : -1;
}

int UI_set_result_ex(UI* ui, UI_PROMPT_ITEM* item, const char* result, int len) {
    // Cleared on each answer and set again for a wrong length, so the flag describes the latest
    // answer and not an earlier one.
    ui->flags &= ~UI_FLAG_REDOABLE_BIT;
    switch (item->type) {
    case UIT_PROMPT:
    case UIT_VERIFY:
        // With limits 4 and 8, an answer of 3 characters is refused here and one of 9 just below;
        // the result buffer keeps its old content both times.
        if (len < item->u.string.min) {
            ui->flags |= UI_FLAG_REDOABLE_BIT;
            VARL_RAISE_DATA(ERR_LIB_UI, UI_R_RESULT_TOO_SMALL, "You must type in %d to %d characters",
                            item->u.string.min, item->u.string.max);
            return -1;
        }
        if (len > item->u.string.max) {
            ui->flags |= UI_FLAG_REDOABLE_BIT;
            VARL_RAISE_DATA(ERR_LIB_UI, UI_R_RESULT_TOO_LARGE, "You must type in %d to %d characters",
                            item->u.string.min, item->u.string.max);
            return -1;
        }
        if (!item->result) {
            VARL_RAISE(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
            return -1;
        }
        // The copy goes by length and adds its own terminator, so result needs no terminator of
        // its own within len bytes.
        std::memcpy(item->result, result, static_cast<size_t>(len));
        item->result[len] = '\0';
        item->result_len = len;
        return 0;
    case UIT_BOOLEAN:
        if (!item->result) {
            VARL_RAISE(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
            return -1;
        }
        // An answer matching neither set leaves an empty string, and the call still succeeds.
        item->result[0] = '\0';
        // The first character found in either set decides. With ok "yY" and cancel "nN", the
        // answer " Y" skips the space and stores "y", the first ok character. The loop must stop
        // at a terminator, since strchr would find that one in both sets.
        for (int i = 0; i < len && result[i]; ++i) {
            if (std::strchr(item->u.boolean.ok, result[i])) {
                item->result[0] = item->u.boolean.ok[0];
                break;
            }
            if (std::strchr(item->u.boolean.cancel, result[i])) {
                item->result[0] = item->u.boolean.cancel[0];
                break;
            }
        }
        item->result[1] = '\0';
        return 0;
    default:
        return 0;
    }
}

int UI_set_result_text(UI* ui, UI_PROMPT_ITEM* item, const char* result) {
    return UI_set_result_ex(ui, item, result, static_cast<int>(std::strlen(result)));
}

int UI_item_type(UI_PROMPT_ITEM* item) { return item->type; }
int UI_item_input_flags(UI_PROMPT_ITEM* item) { return item->input_flags; }
const char* UI_item_text(UI_PROMPT_ITEM* item) { return item->text; }
const char* UI_item_action_text(UI_PROMPT_ITEM* item) {
    return item->type == UIT_BOOLEAN ? item->u.boolean.action : nullptr;
}
const char* UI_item_test_text(UI_PROMPT_ITEM* item) {
    return item->type == UIT_VERIFY ? item->u.string.test : nullptr;
}
const char* UI_item_result_text(UI_PROMPT_ITEM* item) { return is_string_item(item) ? item->result : nullptr; }
int UI_item_result_length(UI_PROMPT_ITEM* item) { return is_string_item(item) ? item->result_len : -1; }
int UI_item_min_length(UI_PROMPT_ITEM* item) { return is_string_item(item) ? item->u.string.min : -1; }
int UI_item_max_length(UI_PROMPT_ITEM* item) { return is_string_item(item) ? item->u.string.max : -1; }

// Returns 0 on success, -1 on failure with an error raised, and -2 when the flusher or a reader
// reports an interruption. Method and item count are taken once at the start, so items queued by a
// callback are left out of this run.
int UI_process(UI* ui) {
    const UI_METH* m = ui->method;
    const char* phase = nullptr;
    int ok = 0;
    int n = VARNEL_sk_count(ui->items);
    // Even a failed opening passes through the closer, so a closer must cope with a session that
    // never opened.
    if (m->opener && tamzel::call(m->opener, ui) <= 0) {
        ok = -1;
        phase = "opening session";
        goto closing;
    }
    if (ui->flags & UI_FLAG_PRINT_ERRORS_BIT) {
        ErrorLines lines{ui};
        ERR_print_to_callback(print_error_line, &lines);
    }
    // All items are written before the first is read, with the flush in between, so a method may
    // collect them and show them together.
    for (int i = 0; i < n && m->writer; ++i)
        if (tamzel::call(m->writer, ui, static_cast<UI_PROMPT_ITEM*>(VARNEL_sk_value(ui->items, i))) <= 0) {
            ok = -1;
            phase = "writing strings";
            goto closing;
        }
    if (m->flusher && !step_went_on(ui, tamzel::call(m->flusher, ui), "flushing", &ok, &phase)) goto closing;
    for (int i = 0; i < n && m->reader; ++i) {
        const int r = tamzel::call(m->reader, ui, static_cast<UI_PROMPT_ITEM*>(VARNEL_sk_value(ui->items, i)));
        if (!step_went_on(ui, r, "reading strings", &ok, &phase)) goto closing;
    }
    phase = nullptr;
closing:
    if (m->closer && tamzel::call(m->closer, ui) <= 0) {
        // An earlier failure keeps its phase in the message. A failing closer also turns an
        // interruption's -2 into -1.
        if (!phase) phase = "closing session";
        ok = -1;
    }
    if (ok == -1) VARL_RAISE_DATA(ERR_LIB_UI, UI_R_PROCESSING_ERROR, "while %s", phase);
    return ok;
}

UI_METH* UI_create_method(const char* name) {
    auto* m = static_cast<UI_METH*>(VARL_zalloc(sizeof(UI_METH)));
    if (m) m->name = VARL_strdup(name ? name : "");
    // The three steps share one clean-up path; the zeroed allocation leaves the name null if
    // duplicating it failed. A null name argument is stored as an empty string.
    if (!m || !m->name || !CRYPTO_init_ex_data(CRYPTO_EX_INDEX_UI_METHOD, m, &m->ex_data)) {
        if (m) VARL_free(m->name);
        VARL_free(m);
        VARL_RAISE(ERR_LIB_UI, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return m;
}

// For methods from UI_create_method only, as it frees the name and the structure. Sessions keep a
// bare pointer to their method, so they must be released first.
void UI_release_method(UI_METH* method) {
    if (!method) return;
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_UI_METHOD, method, &method->ex_data);
    VARL_free(method->name);
    VARL_free(method);
}

const char* UI_METH_name(const UI_METH* method) { return method ? method->name : nullptr; }

// Generates a setter and getter pair for one callback. Setting null is allowed and makes
// UI_process skip that step; a null method gives -1 from the setter and null from the getter.
#define UI_METH_FIELD(put, get, type, field)          \
    int put(UI_METH* method, type fn) {               \
        if (!method) return -1;                       \
        method->field = fn;                           \
        return 0;                                     \
    }                                                 \
    type get(const UI_METH* method) { return method ? method->field : nullptr; }

UI_METH_FIELD(UI_METH_put_opener, UI_METH_opener, UI_open_fn, opener)
UI_METH_FIELD(UI_METH_put_writer, UI_METH_writer, UI_write_fn, writer)
UI_METH_FIELD(UI_METH_put_flusher, UI_METH_flusher, UI_flush_fn, flusher)
UI_METH_FIELD(UI_METH_put_reader, UI_METH_reader, UI_read_fn, reader)
UI_METH_FIELD(UI_METH_put_closer, UI_METH_closer, UI_close_fn, closer)
UI_METH_FIELD(UI_METH_put_prompt_builder, UI_METH_prompt_builder, UI_prompt_fn, prompt_builder)
#undef UI_METH_FIELD

int UI_METH_put_data_handlers(UI_METH* method, UI_dup_data_fn dup, UI_destroy_data_fn destroy) {
    if (!method) return -1;
    // The two are set together because UI_dup_user_data refuses a method that has just one of
    // them.
    method->dup_data = dup;
    method->destroy_data = destroy;
    return 0;
}

UI_dup_data_fn UI_METH_data_duplicator(const UI_METH* method) { return method ? method->dup_data : nullptr; }
UI_destroy_data_fn UI_METH_data_destroyer(const UI_METH* method) { return method ? method->destroy_data : nullptr; }

int UI_METH_store_ex_data(UI_METH* method, int index, void* value) {
    return CRYPTO_set_ex_data(&method->ex_data, index, value);
}

const void* UI_METH_fetch_ex_data(const UI_METH* method, int index) {
    return CRYPTO_fetch_ex_data(&method->ex_data, index);
}

}  // extern "C"
