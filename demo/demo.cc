// Opens the library as an application would, attaches its task, calls
// through interface "main", and shows that two openers keep their own data.
#include <cstdio>

#include "amiga/exec.h"
#include "amiga/standin.h"
#include "tamzel/tamzel.h"

using namespace amiga;

namespace {

template <class R, class... A>
R call(Interface* iface, unsigned slot, A... a) {
    return reinterpret_cast<R (*)(Interface*, A...)>(iface->Vectors[slot])(iface, a...);
}

// Hands each printed error line to stdout.
int print_line(const char* line, size_t length, void*) {
    std::fwrite(line, 1, length, stdout);
    return 1;
}

// Records an error through a failing call, reads it back and prints the queue.
void show_errors(Interface* main) {
    std::puts("an extra-data index for class 18 (there is none):");
    int index = call<int>(main, 537, 18, 0L, static_cast<void*>(nullptr), static_cast<void*>(nullptr),
                          static_cast<void*>(nullptr), static_cast<void*>(nullptr));
    std::printf("  result %d\n", index);
    const char *file, *function, *data;
    int line, flags;
    uint32_t code = call<uint32_t>(main, 5721, &file, &line, &function, &data, &flags);
    char text[256];
    call<void>(main, 674, code, text, sizeof text);
    std::printf("  recorded %08X in %s at %s:%d\n  %s\n", code, function, file, line, text);
    std::puts("the queue printed:");
    call<void>(main, 678, &print_line, static_cast<void*>(nullptr));
    std::printf("queue empty afterwards: %s\n", call<uint32_t>(main, 666) == 0 ? "yes" : "no");
}

// Fetches "SHA2-256" and digests a fixed text, every step through "main".
void show_digest(Interface* main) {
    static const char kText[] = "The quick brown fox jumps over the lazy dog";
    void* md = call<void*>(main, 5602, static_cast<void*>(nullptr), "SHA2-256", static_cast<const char*>(nullptr));
    void* ctx = call<void*>(main, 697);
    unsigned char out[64];
    unsigned int len = 0;
    int ok = md && ctx && call<int>(main, 700, ctx, static_cast<const void*>(md), static_cast<void*>(nullptr)) &&
             call<int>(main, 701, ctx, static_cast<const void*>(kText), sizeof kText - 1) &&
             call<int>(main, 702, ctx, out, &len);
    call<void>(main, 698, ctx);
    call<void>(main, 5694, md);
    std::printf("SHA2-256(\"%s\") = ", kText);
    if (!ok) {
        std::puts("failed");
        return;
    }
    for (unsigned int i = 0; i < len; i++) std::printf("%02x", out[i]);
    std::puts("");
}

}  // namespace

int main() {
    ExecIFace* IExec = exec_interface();
    Library* first = IExec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    Library* second = IExec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    if (!first || !second) {
        std::puts("cannot open " TAMZEL_LIBRARY_NAME);
        return 20;
    }
    std::printf("opened: %s", first->lib_IdString);
    std::printf("version %u.%u\n", first->lib_Version, first->lib_Revision);

    Interface* m1 = nullptr;
    Interface* m2 = nullptr;
    int32_t my_errno = 0;
    const TagItem tags1[] = {{TAMZEL_TAG_SOCKET_BASE, reinterpret_cast<uintptr_t>(standin::socket_library())},
                             {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&my_errno)},
                             {TAMZEL_TAG_GET_MAIN_IFACE, reinterpret_cast<uintptr_t>(&m1)},
                             {TAG_DONE, 0}};
    Interface* main1 = IExec->GetInterface(first, "main", 1, nullptr);
    Interface* main2 = IExec->GetInterface(second, "main", 1, nullptr);
    std::printf("attach through the first opener: %u\n", call<uint32_t>(main1, TAMZEL_SLOT_TASK_ATTACH, tags1));
    const TagItem tags2[] = {{TAMZEL_TAG_GET_MAIN_IFACE, reinterpret_cast<uintptr_t>(&m2)}, {TAG_DONE, 0}};
    std::printf("attach through the second opener: %u\n", call<uint32_t>(main2, TAMZEL_SLOT_TASK_ATTACH, tags2));
    std::printf("out-tag gave the first interface: %s\n", m1 == main1 ? "yes" : "no");
    std::printf("slot 4 returns its interface: %s\n",
                call<Interface*>(main1, TAMZEL_SLOT_RESERVED) == main1 ? "yes" : "no");
    std::printf("retired slot 9 returns %u\n", call<uint32_t>(main1, 9));
    std::printf("data copies: %p and %p (%s)\n", main1->Data.EnvironmentVector, main2->Data.EnvironmentVector,
                main1->Data.EnvironmentVector != main2->Data.EnvironmentVector ? "independent" : "shared");

    show_errors(main1);
    show_digest(main1);

    call<uint32_t>(main1, TAMZEL_SLOT_TASK_DETACH, static_cast<const TagItem*>(nullptr));
    call<uint32_t>(main2, TAMZEL_SLOT_TASK_DETACH, static_cast<const TagItem*>(nullptr));
    IExec->DropInterface(main1);
    IExec->DropInterface(main2);
    IExec->CloseLibrary(second);
    IExec->CloseLibrary(first);
    std::puts("closed");
    return 0;
}
