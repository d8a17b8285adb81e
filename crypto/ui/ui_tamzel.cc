// The default user-interface method: requesters on the default public
// screen (a string requester for prompts, message requesters otherwise),
// and the per-opener choice of the method new sessions use.
#include <cstring>

#include "amiga/intuition.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"
#include "internal/ui_impl.h"

using namespace amiga;

namespace {

// Answers a session's items with system requesters and decides which method new sessions get by
// default. The built-in method's read and write entries do not call the requester code directly:
// they go through the slots of the calling task's interface, which lead to ui_requester_read and
// ui_requester_write. Messages are shown in the write step, while questions and strings are both
// shown and answered in the read step. The chosen default is kept in a cell that native and 68k
// callers share; only their fallback methods differ.
constexpr int kAnswerSize = 8192;

// Stands in for open, flush and close. It must return a positive value, since UI_process takes 0
// as failure.
int ui_requester_noop(UI*) { return 1; }
int ui_default_read_entry(UI* ui, UI_PROMPT_ITEM* item);
int ui_default_write_entry(UI* ui, UI_PROMPT_ITEM* item);

// The three null callbacks mean that sessions on this method cannot duplicate user data and get
// the standard wording from UI_construct_prompt.
constexpr UI_METH kRequesterMethod = {const_cast<char*>("Tamzel user interface"),
                                      ui_requester_noop,
                                      ui_default_write_entry,
                                      ui_requester_noop,
                                      ui_default_read_entry,
                                      ui_requester_noop,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      {nullptr, nullptr}};

// Null means that no method was chosen, and the getters then fall back to the built-in one.
TAMZEL_CELL(const UI_METH*, selected_default, nullptr);

// The 68k twin: the same name, 68k routines (filled when the library loads).
TAMZEL_SHARED(UI_METH, requester_method_68k, const_cast<char*>("Tamzel user interface"), nullptr, nullptr, nullptr,
              nullptr, nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr});

// The requester routines are reached through the interface the calling task
// attached with, so a task whose interface replaces them gets its own; a
// task that has not attached has no requester (0).
int via_task_interface(unsigned slot, UI* ui, UI_PROMPT_ITEM* item) {
    amiga::Interface* main = tamzel::rt::task_main_interface();
    // The slot is checked against the vector count because the task's interface may have fewer
    // entries. UI_process treats the 0 as a failed write or read.
    if (!main || slot >= main->Data.NumVectors || !main->Vectors[slot]) return 0;
    auto fn = reinterpret_cast<int (*)(amiga::Interface*, UI*, UI_PROMPT_ITEM*)>(main->Vectors[slot]);
    return tamzel::call(fn, main, ui, item);
}

int ui_default_read_entry(UI* ui, UI_PROMPT_ITEM* item) {
    return via_task_interface(tamzel::slot::ui_requester_read, ui, item);
}
int ui_default_write_entry(UI* ui, UI_PROMPT_ITEM* item) {
    return via_task_interface(tamzel::slot::ui_requester_write, ui, item);
}

// The system's interfaces one string requester needs, released in reverse.
struct StringRequester {
    Library* intuition_base = nullptr;
    IntuitionIFace* intuition = nullptr;
    Screen* screen = nullptr;
    Library* class_base = nullptr;
    RequesterIFace* iface = nullptr;
    Object* object = nullptr;

    ~StringRequester() {
        // The object must go before the class library its class comes from, and the intuition
        // interface must outlast both the disposal and the screen unlock, which are called through
        // it.
        if (object) intuition->DisposeObject(object);
        if (iface) tamzel::IExec->DropInterface(iface);
        if (class_base) tamzel::IExec->CloseLibrary(class_base);
        if (screen) intuition->UnlockPubScreen(nullptr, screen);
        if (intuition) tamzel::IExec->DropInterface(intuition);
        if (intuition_base) tamzel::IExec->CloseLibrary(intuition_base);
    }
};

// Shows the string requester; true when OK was pressed.
bool ask_string(const UI_PROMPT_ITEM* item, char* answer, bool* opened) {
    // Its destructor releases whatever was obtained so far, so each return below needs no clean-up
    // of its own.
    StringRequester r;
    *opened = false;
    r.intuition_base = tamzel::IExec->OpenLibrary("intuition.library", 50);
    if (r.intuition_base)
        r.intuition = static_cast<IntuitionIFace*>(tamzel::IExec->GetInterface(r.intuition_base, "main", 1, nullptr));
    if (!r.intuition) return false;
    r.screen = r.intuition->LockPubScreen(nullptr);
    r.class_base = tamzel::IExec->OpenLibrary("requester.class", 44);
    if (r.class_base)
        r.iface = static_cast<RequesterIFace*>(tamzel::IExec->GetInterface(r.class_base, "main", 1, nullptr));
    Class* cl = r.iface ? r.iface->REQUESTER_GetClass() : nullptr;
    if (cl) {
        TagItem tags[10];
        const Tag keys[9] = {REQ_Type,     REQ_TitleText,  REQ_BodyText, REQ_GadgetText, REQS_Buffer,
                             REQS_MaxChars, REQ_Image,     REQS_AllowEmpty, REQS_Invisible};
        // Matched to the keys by position, so both arrays must change together. The length limit
        // leaves one byte of the buffer for the terminator, and typed text is hidden unless the
        // item asks for echo.
        const uintptr_t values[9] = {
            REQTYPE_STRING,
            reinterpret_cast<uintptr_t>(item->type == UIT_VERIFY ? "Verifying input" : "Please enter a string"),
            reinterpret_cast<uintptr_t>(item->text),
            reinterpret_cast<uintptr_t>("_OK|_Cancel"),
            reinterpret_cast<uintptr_t>(answer),
            kAnswerSize - 1,
            4,
            1,
            (item->input_flags & UI_INPUT_ECHO) ? 0u : 1u};
        for (int i = 0; i < 9; ++i) {
            tags[i].ti_Tag = keys[i];
            tags[i].ti_Data = values[i];
        }
        // The tenth entry closes the list after the nine pairs.
        tags[9].ti_Tag = TAG_DONE;
        tags[9].ti_Data = 0;
        r.object = r.intuition->NewObject(cl, nullptr, tags);
    }
    if (!r.object) return false;
    *opened = true;
    return r.intuition->IDoMethod(r.object, RM_OPENREQ, 0, 0, reinterpret_cast<uintptr_t>(r.screen)) == 1;
}

// Returns 1 when an answer was stored and, for a verification, matched; otherwise 0, which ends
// the run in UI_process.
int read_string(UI* ui, UI_PROMPT_ITEM* item) {
    auto* answer = static_cast<char*>(VARL_malloc(kAnswerSize));
    if (!answer) return 0;
    answer[0] = '\0';
    bool opened = false;
    bool ok = ask_string(item, answer, &opened);
    // A message appears only when no requester could be shown; a user pressing Cancel gets none.
    if (!opened) tamzel_show_requester(2, "Tamzel error", "Could not open string requester!", "Cancel");
    if (ok) {
        answer[kAnswerSize - 1] = '\0';
        ok = UI_set_result_text(ui, item, answer) >= 0;
    }
    // The answer may be a password, so the whole buffer is handed over for clearing, and this
    // happens before the early return to cover success and failure alike.
    VARL_clear_free(answer, kAnswerSize);
    if (!ok) return 0;
    if (item->type == UIT_VERIFY) {
        const char* test = item->u.string.test;
        // Compares the stored result, since the typed answer is already gone. A missing test
        // string counts as a mismatch.
        if (!test || std::strcmp(item->result, test) != 0) {
            tamzel_show_requester(2, "Error", "Verify error!", "Cancel");
            return 0;
        }
    }
    return 1;
}

// Looks at the first character of each set only: "yY" with "nN" gives Yes and No buttons, while
// "jJ" with "nN" gives OK and Cancel.
bool is_yes_no(const UI_PROMPT_ITEM* item) {
    char ok = item->u.boolean.ok[0], cancel = item->u.boolean.cancel[0];
    return (ok == 'y' || ok == 'Y') && (cancel == 'n' || cancel == 'N');
}

}  // namespace

extern "C" {

// Prompts, verifications and questions pass through silently, because the read step shows their
// text.
int ui_requester_write(UI*, UI_PROMPT_ITEM* item) {
    if (item->type == UIT_ERROR)
        tamzel_show_requester(2, "Tamzel caller error", item->text, "Continue");
    else if (item->type == UIT_INFO)
        tamzel_show_requester(0, "Tamzel caller information", item->text, "Continue");
    return 1;
}

int ui_requester_read(UI* ui, UI_PROMPT_ITEM* item) {
    switch (item->type) {
    case UIT_BOOLEAN: {
        int pressed = tamzel_show_requester(3, "Question", item->text, is_yes_no(item) ? "Yes|No" : "OK|Cancel");
        // Button 0 is the cancel one. The press is turned into the item's own first character, so
        // Yes with ok "yY" is stored as "y".
        char answer[2] = {pressed == 0 ? item->u.boolean.cancel[0] : item->u.boolean.ok[0], '\0'};
        return UI_set_result_text(ui, item, answer) >= 0 ? 1 : 0;
    }
    case UIT_PROMPT:
    case UIT_VERIFY:
        return read_string(ui, item);
    default:
        return 1;
    }
}

// Passing null returns to the built-in method. The method is not copied, so it must stay valid
// while it is selected.
const UI_METH* UI_select_default_method(const UI_METH* method) {
    *selected_default = method;
    return method;
}

const UI_METH* UI_current_default_method(void) { return *selected_default ? *selected_default : &kRequesterMethod; }

const UI_METH* UI_builtin_method(void) { return &kRequesterMethod; }

const UI_METH* UI_builtin_method_68k(void) { return &requester_method_68k; }

const UI_METH* UI_current_default_method_68k(void) {
    return *selected_default ? *selected_default : &requester_method_68k;
}

// Must run before a session uses the 68k method: until then its callbacks are null and UI_process
// would skip every step. One small routine serves open, flush and close.
void ui_68k_method_bind(void) {
    const void *noop, *reader, *writer;
    ui_68k_routines(&noop, &reader, &writer);
    UI_METH& m = requester_method_68k;
    m.opener = reinterpret_cast<UI_open_fn>(const_cast<void*>(noop));
    m.flusher = reinterpret_cast<UI_flush_fn>(const_cast<void*>(noop));
    m.closer = reinterpret_cast<UI_close_fn>(const_cast<void*>(noop));
    m.reader = reinterpret_cast<UI_read_fn>(const_cast<void*>(reader));
    m.writer = reinterpret_cast<UI_write_fn>(const_cast<void*>(writer));
}

}  // extern "C"

TAMZEL_SLOT(ui_requester_read, ui_requester_read);
TAMZEL_SLOT(ui_requester_write, ui_requester_write);
// These getters have a 68k form too, because a 68k caller needs a fallback method whose callbacks
// are 68k code.
TAMZEL_SLOT_WITH_68K(UI_current_default_method, UI_current_default_method, UI_current_default_method_68k);
TAMZEL_SLOT_WITH_68K(UI_builtin_method, UI_builtin_method, UI_builtin_method_68k);
