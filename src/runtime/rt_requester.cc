// The library's message requester: a requester.class object on the default
// public screen, or an easy requester when the class is not there.
#include <cstring>

#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

namespace tamzel {

namespace {

constexpr char kDefaultTitle[] = "Tamzel/Varnel internal error";
constexpr char kDefaultButton[] = "Ok";

ULONG image_of(int32_t kind) {
    switch (kind) {
    case 1: return 2;  // warning
    case 2: return 3;  // error
    case 3: return 4;  // question
    default: return 1; // information
    }
}

// An easy requester reads its texts as formats: percent signs are doubled
// so the text shows as it stands.
char* as_format(const char* text) {
    size_t n = 0;
    for (const char* p = text; *p; ++p) n += *p == '%' ? 2 : 1;
    auto* out = static_cast<char*>(rt::malloc(n + 1));
    if (!out) return nullptr;
    char* q = out;
    for (const char* p = text; *p; ++p) {
        *q++ = *p;
        if (*p == '%') *q++ = '%';
    }
    *q = 0;
    return out;
}

int32_t easy_request(IntuitionIFace* in, const char* title, const char* body, const char* buttons) {
    char* text = as_format(body);
    char* gadgets = as_format(buttons);
    EasyStruct es;
    es.es_StructSize = EASYSTRUCT_SIZE;
    es.es_Flags = 0;
    es.es_Title = title;
    es.es_TextFormat = text;
    es.es_GadgetFormat = gadgets;
    es.es_Screen = nullptr;
    es.es_TagList = nullptr;
    int32_t result;
    if (text && gadgets) {
        result = in->EasyRequestArgs(nullptr, &es, nullptr, nullptr);
    } else {
        // No memory for the copies: the texts go in as arguments instead.
        uintptr_t args[2];
        args[0] = reinterpret_cast<uintptr_t>(body);
        args[1] = reinterpret_cast<uintptr_t>(buttons);
        es.es_TextFormat = "%s";
        es.es_GadgetFormat = "%s";
        result = in->EasyRequestArgs(nullptr, &es, nullptr, args);
    }
    rt::free(gadgets);
    rt::free(text);
    return result;
}

}  // namespace

}  // namespace tamzel

extern "C" int32_t tamzel_show_requester(int32_t kind, const char* title, const char* body, const char* buttons) {
    using namespace tamzel;
    IntuitionIFace* in = opener->iintuition;
    if (!in) return 0;
    if (!title) title = kDefaultTitle;
    if (!buttons) buttons = kDefaultButton;
    if (!body) body = "";
    Screen* screen = in->LockPubScreen(nullptr);
    Library* req_base = IExec->OpenLibrary("requester.class", 44);
    auto* ireq = req_base ? static_cast<RequesterIFace*>(IExec->GetInterface(req_base, "main", 1, nullptr)) : nullptr;
    Class* cl = ireq ? ireq->REQUESTER_GetClass() : nullptr;
    Object* obj = nullptr;
    if (cl) {
        TagItem tags[6];
        tags[0].ti_Tag = REQ_Type;
        tags[0].ti_Data = 0;
        tags[1].ti_Tag = REQ_TitleText;
        tags[1].ti_Data = reinterpret_cast<uintptr_t>(title);
        tags[2].ti_Tag = REQ_Image;
        tags[2].ti_Data = image_of(kind);
        tags[3].ti_Tag = REQ_BodyText;
        tags[3].ti_Data = reinterpret_cast<uintptr_t>(body);
        tags[4].ti_Tag = REQ_GadgetText;
        tags[4].ti_Data = reinterpret_cast<uintptr_t>(buttons);
        tags[5].ti_Tag = TAG_DONE;
        tags[5].ti_Data = 0;
        obj = in->NewObject(cl, nullptr, tags);
    }
    int32_t result;
    if (obj) {
        result = static_cast<int32_t>(in->IDoMethod(obj, RM_OPENREQ, 0, 0, reinterpret_cast<uintptr_t>(screen)));
        in->DisposeObject(obj);
    } else {
        result = easy_request(in, title, body, buttons);
    }
    if (ireq) IExec->DropInterface(ireq);
    if (req_base) IExec->CloseLibrary(req_base);
    in->UnlockPubScreen(nullptr, screen);
    return result;
}

extern "C" void tamzel_fatal_message(const char* text) {
    if (text) tamzel_show_requester(2, nullptr, text, nullptr);
}
