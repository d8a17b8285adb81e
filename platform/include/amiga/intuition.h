/* Stand-in intuition.library (public screens, easy requesters, objects) and
 * requester.class. What a requester would show goes to a back end: by
 * default a line on standard error, answered with the first button; tests
 * install their own to see what was shown and choose the answer. */
#ifndef AMIGA_INTUITION_H
#define AMIGA_INTUITION_H

#include "amiga/exec.h"

namespace amiga {

struct Screen {
    const char* Title;
};
struct Window;
struct Class;
struct Object;

/* es_TextFormat and es_GadgetFormat are format strings over `args`. */
struct EasyStruct {
    ULONG es_StructSize;
    ULONG es_Flags;
    const char* es_Title;
    const char* es_TextFormat;
    const char* es_GadgetFormat;
    Screen* es_Screen;
    const TagItem* es_TagList;
};
constexpr ULONG EASYSTRUCT_SIZE = 28; /* on the real system */

/* requester.class attributes and methods. */
constexpr Tag REQ_Type = 0x85045001;
constexpr Tag REQ_TitleText = 0x85045002;
constexpr Tag REQ_BodyText = 0x85045003;
constexpr Tag REQ_GadgetText = 0x85045004;
constexpr Tag REQ_Image = 0x85045007;
constexpr Tag REQS_AllowEmpty = 0x85045101;
constexpr Tag REQS_Buffer = 0x85045102;
constexpr Tag REQS_MaxChars = 0x85045104;
constexpr Tag REQS_Invisible = 0x85045203;
constexpr ULONG REQTYPE_INFO = 0;
constexpr ULONG REQTYPE_STRING = 2;
constexpr ULONG RM_OPENREQ = 0x650001;

struct IntuitionIFace : Interface {
    Screen* LockPubScreen(const char* name);
    void UnlockPubScreen(const char* name, Screen* screen);
    /* args: the format arguments, one uintptr_t each, or NULL. */
    LONG EasyRequestArgs(Window* window, const EasyStruct* es, ULONG* idcmp, const uintptr_t* args);
    Object* NewObject(Class* cl, const char* class_id, const TagItem* tags);
    void DisposeObject(Object* obj);
    /* RM_OPENREQ takes (attributes, window, screen). */
    ULONG IDoMethod(Object* obj, ULONG method, uintptr_t a1, uintptr_t a2, uintptr_t a3);
};

struct RequesterIFace : Interface {
    Class* REQUESTER_GetClass();
};

namespace standin {

/* What a requester shows, with every format already applied. */
struct Requester {
    bool easy;         /* an easy requester, else a requester.class object */
    ULONG image;       /* requester.class image */
    const char* title;
    const char* body;
    const char* buttons; /* separated by '|' */
    bool on_screen;    /* on a locked public screen */
    ULONG type;        /* requester.class type: 0 message, 2 string */
    char* buffer;      /* string requesters: the answer, edited in place */
    ULONG max_chars;   /* string requesters: characters the buffer takes */
    bool hidden;       /* string requesters: the typing is not shown */
};
/* Returns the button chosen. NULL restores the default. */
using RequesterBackend = LONG (*)(const Requester* shown, void* user);
void set_requester_backend(RequesterBackend backend, void* user);
/* Format directives an easy requester met without an argument for them. */
long requester_format_faults();
long live_requester_objects();

}  // namespace standin
}  // namespace amiga

#endif
