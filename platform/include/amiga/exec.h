/* Stand-in for the AmigaOS 4 exec interfaces the library uses.
 * Written from what the library expects of the host system; tasks are host
 * threads, libraries live in this process, memory comes from the host heap. */
#ifndef AMIGA_EXEC_H
#define AMIGA_EXEC_H

#include <cstddef>
#include <cstdint>

namespace amiga {

using ULONG = uint32_t;
using LONG = int32_t;
using APTR = void*;
using BPTR = struct SegList*;

/* Tag lists: ti_Data is wide enough for a pointer on every host. */
using Tag = uint32_t;
struct TagItem {
    Tag ti_Tag;
    uintptr_t ti_Data;
};
constexpr Tag TAG_DONE = 0;
constexpr Tag TAG_IGNORE = 1;
constexpr Tag TAG_MORE = 2;
constexpr Tag TAG_SKIP = 3;
constexpr Tag TAG_USER = 0x80000000u;

struct Node {
    Node* ln_Succ;
    Node* ln_Pred;
    uint8_t ln_Type;
    int8_t ln_Pri;
    const char* ln_Name;
};
constexpr uint8_t NT_LIBRARY = 9;

struct Interface;

struct Library {
    Node lib_Node;
    uint8_t lib_Flags;
    uint8_t lib_ABIVersion;
    uint16_t lib_NegSize;
    uint16_t lib_PosSize;
    uint16_t lib_Version;
    uint16_t lib_Revision;
    const char* lib_IdString;
    ULONG lib_Sum;
    uint16_t lib_OpenCnt;
};
constexpr uint8_t LIBF_CHANGED = 0x02;
constexpr uint8_t LIBF_SUMUSED = 0x04;
constexpr uint8_t LIBF_DELEXP = 0x08;

/* The record the system keeps behind every library base. */
struct ExtendedLibrary {
    Interface* ILibrary; /* manager interface "__library" */
    Interface* IMain;    /* interface "main" */
    Library* base;
    void* vectors68k;    /* the 68k jump table built from CLT_Vector68K */
    Interface* owned[2]; /* the interfaces CreateLibrary made (freed with the base) */
};
ExtendedLibrary* extended(Library* lib);

/* A function in a vector table; callers cast it to its real type. */
using VecFn = void (*)();
/* Vector tables end with this entry (the address of a marker function, so
 * tables stay constant data). */
void vector_end();
constexpr VecFn VEC_END = &vector_end;

struct InterfaceData {
    Library* LibBase;
    ULONG RefCount;
    ULONG Version;
    ULONG Flags;
    const char* Name;
    void* EnvironmentVector; /* the data pointer installed by the entries */
    ULONG NumVectors;
};
struct Interface {
    InterfaceData Data;
    VecFn* Vectors;
};

/* Create-library tags. CLT_Vector68K: a table of pointers to 68k trap
 * records (10 bytes: 0x4EF80000, 16-bit 4, the 32-bit native entry word),
 * ended by the word kVector68kEnd; a NULL entry is left empty. */
constexpr Tag CLT_Vector68K = TAG_USER + 1;
constexpr uintptr_t kVector68kEnd = 0xFFFFFFFFu;
constexpr Tag CLT_InitFunc = TAG_USER + 3;
constexpr Tag CLT_SegList = TAG_USER + 5;
constexpr Tag CLT_Interfaces = TAG_USER + 9;
constexpr Tag CLT_DataSize = TAG_USER + 10;
constexpr Tag CLT_NoLegacyIFace = TAG_USER + 12;
/* Interface-description tags. */
constexpr Tag MIT_VectorTable = TAG_USER + 1;
constexpr Tag MIT_Version = TAG_USER + 6;
constexpr Tag MIT_Name = TAG_USER + 9;

struct ExecIFace;
using LibInitFn = Library* (*)(Library* base, BPTR seglist, ExecIFace* iexec);

/* Resident tag as found in a loaded file. */
struct Resident {
    uint16_t rt_MatchWord;
    const Resident* rt_MatchTag;
    const void* rt_EndSkip;
    uint8_t rt_Flags;
    uint8_t rt_Version;
    uint8_t rt_Type;
    int8_t rt_Pri;
    const char* rt_Name;
    const char* rt_IdString;
    const TagItem* rt_Init;
};
constexpr uint16_t RTC_MATCHWORD = 0x4AFC;
constexpr uint8_t RTF_AUTOINIT = 0x80;
constexpr uint8_t RTF_NATIVE = 0x20;

/* Semaphores: exclusive or shared; the exclusive owner may obtain again. */
struct SignalSemaphore {
    alignas(16) unsigned char impl[128]; /* made by InitSemaphore */
};

struct Task {
    Node tc_Node;
    void* impl;
};

/* Messages, ports and I/O requests. */
struct MsgPort {
    Node mp_Node;
    uint8_t mp_Flags;
    uint8_t mp_SigBit;
    Task* mp_SigTask;
};
struct Message {
    Node mn_Node;
    MsgPort* mn_ReplyPort;
    uint16_t mn_Length;
};
using Device = Library;
struct Unit;
struct IORequest {
    Message io_Message;
    Device* io_Device;
    Unit* io_Unit;
    uint16_t io_Command;
    uint8_t io_Flags;
    int8_t io_Error;
};
struct IOStdReq {
    Message io_Message;
    Device* io_Device;
    Unit* io_Unit;
    uint16_t io_Command;
    uint8_t io_Flags;
    int8_t io_Error;
    ULONG io_Actual;
    ULONG io_Length;
    APTR io_Data;
    ULONG io_Offset;
};
constexpr int8_t IOERR_OPENFAIL = -1;
constexpr int8_t IOERR_NOCMD = -3;
constexpr int8_t IOERR_BADLENGTH = -4;

/* System object types and tags. */
constexpr ULONG ASOT_SEMAPHORE = 8;
constexpr ULONG ASOT_MEMPOOL = 10;
constexpr ULONG ASOT_PORT = 5;
constexpr ULONG ASOT_IOREQUEST = 0;
constexpr Tag ASOSEM_Size = TAG_USER + 10;
constexpr Tag ASOPOOL_MFlags = TAG_USER + 10;
constexpr Tag ASOPOOL_Puddle = TAG_USER + 11;
constexpr Tag ASOPOOL_Threshold = TAG_USER + 12;
constexpr Tag ASOPOOL_Name = TAG_USER + 14;
constexpr Tag ASOPOOL_Protected = TAG_USER + 16;
constexpr ULONG MEMF_SHARED = 0x1000;
constexpr Tag ASOIOR_Size = TAG_USER + 10;
constexpr Tag ASOIOR_ReplyPort = TAG_USER + 11;
constexpr Tag AVT_Type = TAG_USER + 1;
constexpr Tag AVT_ClearWithValue = TAG_USER + 3;

/* Processor information tags. */
constexpr Tag GCIT_Family = TAG_USER + 2;
constexpr Tag GCIT_VectorUnit = TAG_USER + 12;

/* Emulator tags. */
constexpr Tag ET_RegisterD0 = TAG_USER + 1;
constexpr Tag ET_RegisterA0 = TAG_USER + 9;
constexpr Tag ET_RegisterA5 = TAG_USER + 14;
constexpr Tag ET_RegisterA7 = TAG_USER + 16;
/* A stack address for the run; small values leave the emulator's own stack. */
constexpr Tag ET_StackPtr = TAG_USER + 23;

/* The exec "main" interface. */
struct ExecIFace : Interface {
    Library* CreateLibrary(const TagItem* tags);
    void DeleteLibrary(Library* lib);
    void AddLibrary(Library* lib);
    void Remove(Node* node);
    Library* OpenLibrary(const char* name, ULONG version);
    APTR CloseLibrary(Library* lib);
    APTR RemLibrary(Library* lib);
    Interface* GetInterface(Library* lib, const char* name, ULONG version, const TagItem* tags);
    void DropInterface(Interface* iface);

    void InitSemaphore(SignalSemaphore* sem);
    void ObtainSemaphore(SignalSemaphore* sem);
    void ObtainSemaphoreShared(SignalSemaphore* sem);
    void ReleaseSemaphore(SignalSemaphore* sem);

    APTR AllocVecTags(ULONG size, const TagItem* tags);
    void FreeVec(APTR mem);
    APTR AllocSysObject(ULONG type, const TagItem* tags);
    APTR AllocSysObjectTags(ULONG type, const TagItem* tags);
    void FreeSysObject(ULONG type, APTR obj);
    APTR AllocPooled(APTR pool, ULONG size);
    void FreePooled(APTR pool, APTR mem, ULONG size);
    void CopyMem(const void* src, void* dst, ULONG size);

    /* FindTask(NULL), the calling task, is read from a per-thread word
     * once the task's record exists; names and a task's first call go out
     * of line. */
    Task* FindTask(const char* name);

    /* Devices: 0 on success, else an I/O error (also left in io_Error). */
    LONG OpenDevice(const char* name, ULONG unit, IORequest* io, ULONG flags);
    void CloseDevice(IORequest* io);
    LONG DoIO(IORequest* io);

    bool IsNative(const void* code);
    ULONG GetCPUInfoTags(const TagItem* tags);
    ULONG EmulateTags(const void* code, const TagItem* tags);
};

/* The calling thread's task record, once made (FindTask(NULL)). */
extern constinit thread_local Task* current_task_word;
Task* find_task_slow(const char* name);

inline Task* ExecIFace::FindTask(const char* name) {
    if (name == nullptr)
        if (Task* me = current_task_word) return me;
    return find_task_slow(name);
}

/* The exec interface and base handed to every library's init. */
ExecIFace* exec_interface();
Library* exec_base();

/* The data-base register: the global-data pointer of the running thread.
 * Library entries load it from their interface's environment vector. */
extern constinit thread_local void* data_base_reg;
inline void* data_base_register() { return data_base_reg; }
inline void set_data_base_register(void* p) { data_base_reg = p; }

}  // namespace amiga

#endif
