// Stand-in intuition.library requesters and requester.class.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "standin_local.h"

namespace amiga {

// Created by NewObject and freed by DisposeObject. The three strings are copies of the tag texts,
// but buffer remains the caller's memory and must live for as long as the object may still be
// opened.
struct Object {
    ULONG image;
    std::string title, body, buttons;
    ULONG type;
    char* buffer;
    ULONG max_chars;
    bool hidden;
};
struct Class {
    int unused;
};

namespace {

// State for the whole process. The mutex m covers the backend, its user pointer and screen_locks;
// the two counters are atomic and change without it.
struct UiState {
    std::mutex m;
    standin::RequesterBackend backend = nullptr;
    void* user = nullptr;
    std::atomic<long> format_faults{0};
    std::atomic<long> objects{0};
    Screen screen{"Workbench"};
    int screen_locks = 0;
    // Serves by its address: REQUESTER_GetClass hands it out, and NewObject accepts no other class
    // pointer.
    Class requester_class{};
};

// Allocated on first use and never deleted, so the state stays valid for code that runs during
// static destruction.
UiState& ui() {
    static UiState* u = new UiState;
    return *u;
}

LONG default_backend(const standin::Requester* r) {
    std::fprintf(stderr, "[%s image %u] %s: %s [%s]\n", r->easy ? "easy requester" : "requester",
                 static_cast<unsigned>(r->image), r->title, r->body, r->buttons);
    // The first button; with a single button that is button 0.
    return std::strchr(r->buttons, '|') ? 1 : 0;
}

LONG show(standin::Requester& r) {
    standin::RequesterBackend b;
    void* user;
    {
        // Backend and user are copied as a pair under the lock, and the call is made after its
        // release. The mutex is not recursive, so a backend that called set_requester_backend with
        // the lock still held would deadlock.
        std::lock_guard<std::mutex> g(ui().m);
        b = ui().backend;
        user = ui().user;
    }
    return b ? b(&r, user) : default_backend(&r);
}

// Formats like the system's: %% is a percent sign, any other directive takes
// the next argument (strings for %s, numbers otherwise).
std::string format(const char* fmt, const uintptr_t*& args) {
    // args is a reference and moves past each argument used, so a second call goes on where the
    // first stopped. With arguments 5 and 7, "%ld of %ld" gives "5 of 7" and leaves args two
    // places further on.
    std::string out;
    for (const char* p = fmt ? fmt : ""; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Flags, width, precision and the l modifier are skipped without effect: "%5ld" with 42
        // gives "42", not a padded field.
        const char* d = p + 1;
        while (*d && std::strchr("-0123456789.l", *d)) ++d;
        // A directive cut off by the end of the text ends the formatting and leaves no trace in
        // the result.
        if (!*d) break;
        // With no argument array there is nothing to read, so a marker goes into the text and the
        // fault shows up in requester_format_faults.
        if (!args) {
            ui().format_faults++;
            out += "<missing argument>";
        } else if (*d == 's') {
            auto* s = reinterpret_cast<const char*>(*args++);
            out += s ? s : "";
        } else {
            out += std::to_string(static_cast<long>(*args++));
        }
        p = d;
    }
    return out;
}

}  // namespace

Screen* IntuitionIFace::LockPubScreen(const char* name) {
    if (name || standin::should_fail("LockPubScreen")) return nullptr;
    std::lock_guard<std::mutex> g(ui().m);
    ui().screen_locks++;
    return &ui().screen;
}

void IntuitionIFace::UnlockPubScreen(const char*, Screen* screen) {
    if (!screen) return;
    std::lock_guard<std::mutex> g(ui().m);
    ui().screen_locks--;
}

LONG IntuitionIFace::EasyRequestArgs(Window* window, const EasyStruct* es, ULONG*, const uintptr_t* args) {
    if (!es) return 0;
    const uintptr_t* a = args;
    // The body must be formatted before the buttons, since both draw on one argument list: with
    // "%s" and "%s|Cancel", the first argument goes to the body and the second to the first
    // button.
    std::string body = format(es->es_TextFormat, a);
    std::string buttons = format(es->es_GadgetFormat, a);
    // The request points into body and buttons, so it is good only until this method returns.
    standin::Requester r{true,    0,       es->es_Title ? es->es_Title : "",
                         body.c_str(), buttons.c_str(), window != nullptr || es->es_Screen != nullptr,
                         0,       nullptr, 0,
                         false};
    return show(r);
}

Object* IntuitionIFace::NewObject(Class* cl, const char*, const TagItem* tags) {
    // The class is tested first, so a call with the wrong class does not use up a failure set for
    // NewObject.
    if (cl != &ui().requester_class || standin::should_fail("NewObject")) return nullptr;
    auto* o = new (std::nothrow) Object;
    if (!o) return nullptr;
    auto text = [&](Tag t) {
        const char* s = reinterpret_cast<const char*>(GetTagDataRaw(t, 0, tags));
        return std::string(s ? s : "");
    };
    o->image = static_cast<ULONG>(GetTagDataRaw(REQ_Image, 0, tags));
    o->title = text(REQ_TitleText);
    o->body = text(REQ_BodyText);
    o->buttons = text(REQ_GadgetText);
    o->type = static_cast<ULONG>(GetTagDataRaw(REQ_Type, REQTYPE_INFO, tags));
    o->buffer = reinterpret_cast<char*>(GetTagDataRaw(REQS_Buffer, 0, tags));
    o->max_chars = static_cast<ULONG>(GetTagDataRaw(REQS_MaxChars, 0, tags));
    o->hidden = GetTagDataRaw(REQS_Invisible, 0, tags) != 0;
    ui().objects++;
    return o;
}

void IntuitionIFace::DisposeObject(Object* obj) {
    if (!obj) return;
    delete obj;
    ui().objects--;
}

ULONG IntuitionIFace::IDoMethod(Object* obj, ULONG method, uintptr_t, uintptr_t, uintptr_t a3) {
    if (!obj || method != RM_OPENREQ) return 0;
    // The request is rebuilt from the object on each call, so one object can be opened repeatedly.
    // a3 decides the same field that EasyRequestArgs sets when it has a window or a screen.
    standin::Requester r{false,         obj->image,  obj->title.c_str(), obj->body.c_str(),
                         obj->buttons.c_str(), a3 != 0, obj->type,  obj->buffer,
                         obj->max_chars, obj->hidden};
    return static_cast<ULONG>(show(r));
}

Class* RequesterIFace::REQUESTER_GetClass() { return &ui().requester_class; }

namespace standin {

void set_requester_backend(RequesterBackend backend, void* user) {
    std::lock_guard<std::mutex> g(ui().m);
    ui().backend = backend;
    ui().user = user;
}

long requester_format_faults() { return ui().format_faults.load(); }
long live_requester_objects() { return ui().objects.load(); }

}  // namespace standin
}  // namespace amiga
