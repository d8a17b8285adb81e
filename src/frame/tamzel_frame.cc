// The library frame: resident tag, init, Open, Close, Expunge, and the
// per-opener set-up and tear-down.
#include <cstring>

#include "amiga/standin.h"
#include "internal/semaphore.h"
#include "internal/threads.h"
#include "src/frame/tamzel_base.h"
#include "tamzel/tamzel.h"
#include "varnel/crypto.h"

using namespace amiga;

namespace tamzel {

TAMZEL_SHARED(ExecIFace*, IExec, nullptr);
TAMZEL_SHARED(Library*, SysBase, nullptr);
TAMZEL_SHARED(Library*, DOSBase, nullptr);
TAMZEL_SHARED(DOSIFace*, IDOS, nullptr);

TAMZEL_CELL(OpenerCells, opener, {});

namespace {

constexpr char kName[] = TAMZEL_LIBRARY_NAME;
constexpr char kIdString[] = TAMZEL_ID_STRING;
[[gnu::used]] constexpr char kVersionString[] = "$VER: " TAMZEL_ID_STRING;

LibraryBase* base_of(Interface* iface) { return reinterpret_cast<LibraryBase*>(iface->Data.LibBase); }

ULONG mgr_obtain(Interface* self) { return __atomic_add_fetch(&self->Data.RefCount, 1, __ATOMIC_SEQ_CST); }
ULONG mgr_release(Interface* self) { return __atomic_sub_fetch(&self->Data.RefCount, 1, __ATOMIC_SEQ_CST); }
APTR mgr_empty(Interface*) { return nullptr; }
Library* tamzel_open(Interface* self, ULONG version);
APTR tamzel_close(Interface* self);
APTR tamzel_expunge(Interface* self);

const VecFn kManagerVectors[] = {
    reinterpret_cast<VecFn>(&mgr_obtain),     reinterpret_cast<VecFn>(&mgr_release),
    reinterpret_cast<VecFn>(&mgr_empty),      reinterpret_cast<VecFn>(&mgr_empty),
    reinterpret_cast<VecFn>(&tamzel_open),    reinterpret_cast<VecFn>(&tamzel_close),
    reinterpret_cast<VecFn>(&tamzel_expunge), reinterpret_cast<VecFn>(&mgr_empty),
    VEC_END,
};

const TagItem kManagerDescription[] = {
    {MIT_Name, reinterpret_cast<uintptr_t>("__library")},
    {MIT_VectorTable, reinterpret_cast<uintptr_t>(kManagerVectors)},
    {MIT_Version, 1},
    {TAG_DONE, 0},
};

// Filled in at load: the main vector table is made from the slot records.
TAMZEL_SHARED(TagItem, main_description[2], {});
TAMZEL_SHARED(const TagItem*, interface_list[3], {});

Library* tamzel_init(Library* lib, BPTR seglist, ExecIFace* iexec);

const TagItem kCreateTags[] = {
    {CLT_DataSize, sizeof(LibraryBase)},
    {CLT_InitFunc, reinterpret_cast<uintptr_t>(&tamzel_init)},
    {CLT_Interfaces, reinterpret_cast<uintptr_t>(interface_list)},
    {CLT_Vector68K, reinterpret_cast<uintptr_t>(m68k_library_table)},
    {TAG_DONE, 0},
};

const Resident kResident = {
    RTC_MATCHWORD, &kResident, &kCreateTags, RTF_AUTOINIT | RTF_NATIVE, TAMZEL_LIBRARY_VERSION, NT_LIBRARY, 0,
    kName,         kIdString,  kCreateTags,
};

void relocate() {
    tamzel_fill_main_vectors();
    tamzel_fill_68k_tables();
    static const TagItem fixed[] = {{MIT_Name, reinterpret_cast<uintptr_t>("main")}, {MIT_Version, 1}, {TAG_DONE, 0}};
    main_description[0].ti_Tag = MIT_VectorTable;
    main_description[0].ti_Data = reinterpret_cast<uintptr_t>(tamzel_main_vectors());
    main_description[1].ti_Tag = TAG_MORE;
    main_description[1].ti_Data = reinterpret_cast<uintptr_t>(fixed);
    interface_list[0] = kManagerDescription;
    interface_list[1] = main_description;
    interface_list[2] = nullptr;
}

const LibraryFile kFile = {kName, &kResident, __start_tamzel_cells, __stop_tamzel_cells, &relocate};
[[gnu::used, gnu::section("amiga_files")]] const LibraryFile* const kFileEntry = &kFile;

void* shared_alloc(uint32_t size) {
    static const TagItem tags[] = {{AVT_Type, MEMF_SHARED}, {AVT_ClearWithValue, 0}, {TAG_DONE, 0}};
    return IExec->AllocVecTags(size, tags);
}
void shared_free(void* p) { IExec->FreeVec(p); }

void close_reopened_elf(LibraryBase* b) {
    static const TagItem close_tags[] = {{CET_ReClose, 1}, {TAG_DONE, 0}};
    b->elf->CloseElfTags(b->elf_handle, close_tags);
}

void drop_elf(ElfIFace* ielf) {
    Library* lib = ielf->Data.LibBase;
    IExec->DropInterface(ielf);
    IExec->CloseLibrary(lib);
}

void drop_dos() {
    if (IDOS) IExec->DropInterface(IDOS);
    if (DOSBase) IExec->CloseLibrary(DOSBase);
    IDOS = nullptr;
    DOSBase = nullptr;
}

Library* init_fail(Library* lib, ExecIFace* iexec) {
    drop_dos();
    iexec->DeleteLibrary(lib);
    return nullptr;
}

Library* tamzel_init(Library* lib, BPTR seglist, ExecIFace* iexec) {
    auto* b = reinterpret_cast<LibraryBase*>(lib);
    lib->lib_Node.ln_Type = NT_LIBRARY;
    lib->lib_Node.ln_Pri = 0;
    lib->lib_Node.ln_Name = kName;
    lib->lib_Flags = LIBF_SUMUSED | LIBF_CHANGED;
    lib->lib_Version = TAMZEL_LIBRARY_VERSION;
    lib->lib_Revision = TAMZEL_LIBRARY_REVISION;
    lib->lib_IdString = kIdString;
    b->seglist = seglist;
    if (!seglist) return lib;  // an opener base being made

    IExec = iexec;
    SysBase = exec_base();
    DOSBase = iexec->OpenLibrary("dos.library", 52);
    if (!DOSBase) return init_fail(lib, iexec);
    IDOS = static_cast<DOSIFace*>(iexec->GetInterface(DOSBase, "main", 1, nullptr));
    if (!IDOS) return init_fail(lib, iexec);
    iexec->InitSemaphore(&b->sem);

    Library* elf_base = iexec->OpenLibrary("elf.library", 52);
    if (!elf_base) return init_fail(lib, iexec);
    auto* ielf = static_cast<ElfIFace*>(iexec->GetInterface(elf_base, "main", 1, nullptr));
    if (!ielf) {
        iexec->CloseLibrary(elf_base);
        return init_fail(lib, iexec);
    }
    ElfHandle* handle = nullptr;
    const TagItem seg_tags[] = {{GSLI_ElfHandle, reinterpret_cast<uintptr_t>(&handle)}, {TAG_DONE, 0}};
    IDOS->GetSegListInfoTags(seglist, seg_tags);
    ElfHandle* reopened = nullptr;
    if (handle) {
        const TagItem open_tags[] = {{OET_ElfHandle, reinterpret_cast<uintptr_t>(handle)}, {TAG_DONE, 0}};
        reopened = ielf->OpenElfTags(open_tags);
    }
    if (!reopened) {
        drop_elf(ielf);
        return init_fail(lib, iexec);
    }
    static const TagItem sect_tags[] = {{GST_SectionName, reinterpret_cast<uintptr_t>(".data")}, {TAG_DONE, 0}};
    b->elf = ielf;
    b->elf_handle = reopened;
    if (!ielf->GetSectionHeaderTags(reopened, sect_tags)) {
        close_reopened_elf(b);
        drop_elf(ielf);
        return init_fail(lib, iexec);
    }
    static const TagItem unneeded[] = {{CET_FreeUnneeded, 0}, {TAG_DONE, 0}};
    ielf->CloseElfTags(reopened, unneeded);
    b->parent = b;

    iexec->InitSemaphore(&b->task_sem);
    b->tasks = tamzel_table_new(7, &shared_alloc, &shared_free);
    b->opener_counter = 0;
    if (!b->tasks) {
        close_reopened_elf(b);
        drop_elf(ielf);
        return init_fail(lib, iexec);
    }
    return lib;
}

// Locks the resident base's semaphore; the open count and the delayed-expunge
// flag change only under it.
SemaphoreGuard base_lock(LibraryBase* b) { return {IExec, &b->sem}; }

Library* tamzel_open(Interface* self, ULONG) {
    LibraryBase* res = base_of(self)->parent;
    auto lock = base_lock(res);
    res->lib.lib_Flags &= static_cast<uint8_t>(~LIBF_DELEXP);

    auto* nb = reinterpret_cast<LibraryBase*>(IExec->CreateLibrary(kCreateTags));
    if (!nb) return nullptr;
    IExec->InitSemaphore(&nb->sem);
    nb->parent = res;
    nb->opener_id = 0;
    nb->overflow = tamzel_overflow_create(nb);
    if (!nb->overflow) {
        IExec->DeleteLibrary(&nb->lib);
        return nullptr;
    }
    ULONG offset = 0;
    nb->data_copy = res->elf->CopyDataSegment(res->elf_handle, &offset);
    if (!nb->data_copy) {
        IExec->DeleteLibrary(nb->overflow);
        IExec->DeleteLibrary(&nb->lib);
        return nullptr;
    }
    nb->lib.lib_OpenCnt = 1;
    Interface* main = extended(&nb->lib)->IMain;
    main->Data.EnvironmentVector = static_cast<char*>(nb->data_copy) + offset;
    if (tamzel_opener_setup(main, nb) != 0) {
        res->elf->FreeDataSegmentCopy(res->elf_handle, nb->data_copy);
        IExec->DeleteLibrary(nb->overflow);
        IExec->DeleteLibrary(&nb->lib);
        return nullptr;
    }
    res->lib.lib_OpenCnt++;
    return &nb->lib;
}

APTR tamzel_close(Interface* self) {
    LibraryBase* b = base_of(self);
    if (--b->lib.lib_OpenCnt != 0) return nullptr;
    LibraryBase* res = b->parent;
    IExec->DeleteLibrary(b->overflow);
    b->overflow = nullptr;
    tamzel_opener_teardown(extended(&b->lib)->IMain, b);
    res->elf->FreeDataSegmentCopy(res->elf_handle, b->data_copy);
    b->data_copy = nullptr;
    IExec->DeleteLibrary(&b->lib);

    bool expunge = false;
    {
        auto lock = base_lock(res);
        res->lib.lib_OpenCnt--;
        expunge = (res->lib.lib_Flags & LIBF_DELEXP) && res->lib.lib_OpenCnt == 0;
    }
    return expunge ? tamzel_expunge_now(res) : nullptr;
}

APTR tamzel_expunge(Interface* self) {
    LibraryBase* b = base_of(self);
    LibraryBase* res = b->parent;
    bool now = false;
    {
        auto lock = base_lock(res);
        now = b == res && res->lib.lib_OpenCnt == 0;
        if (!now) res->lib.lib_Flags |= LIBF_DELEXP;
    }
    return now ? tamzel_expunge_now(res) : nullptr;
}

}  // namespace

BPTR tamzel_expunge_now(LibraryBase* res) {
    close_reopened_elf(res);
    drop_elf(res->elf);
    res->elf = nullptr;
    IExec->Remove(&res->lib.lib_Node);
    tamzel_table_free(res->tasks);
    res->tasks = nullptr;
    drop_dos();
    BPTR seg = res->seglist;
    IExec->DeleteLibrary(&res->lib);
    return seg;
}

Library* tamzel_overflow_create(LibraryBase* base) {
    static const VecFn empty[] = {
        reinterpret_cast<VecFn>(&mgr_empty), reinterpret_cast<VecFn>(&mgr_empty),
        reinterpret_cast<VecFn>(&mgr_empty), reinterpret_cast<VecFn>(&mgr_empty),
        reinterpret_cast<VecFn>(&mgr_empty), reinterpret_cast<VecFn>(&mgr_empty),
        reinterpret_cast<VecFn>(&mgr_empty), reinterpret_cast<VecFn>(&mgr_empty),
        VEC_END,
    };
    static const TagItem desc[] = {
        {MIT_Name, reinterpret_cast<uintptr_t>("__library")},
        {MIT_VectorTable, reinterpret_cast<uintptr_t>(empty)},
        {MIT_Version, 1},
        {TAG_DONE, 0},
    };
    static const TagItem* const list[] = {desc, nullptr};
    static const TagItem tags[] = {
        {CLT_DataSize, sizeof(LibraryBase)},
        {CLT_Interfaces, reinterpret_cast<uintptr_t>(list)},
        {CLT_Vector68K, reinterpret_cast<uintptr_t>(m68k_overflow_table)},
        {CLT_NoLegacyIFace, 1},
        {TAG_DONE, 0},
    };
    Library* ov = IExec->CreateLibrary(tags);
    if (!ov) return nullptr;
    Interface* main = extended(&base->lib)->IMain;
    extended(ov)->IMain = main;
    auto obtain = reinterpret_cast<ULONG (*)(Interface*)>(main->Vectors[0]);
    obtain(main);
    return ov;
}

int tamzel_opener_setup(Interface* main, LibraryBase* base) {
    DataScope scope(main->Data.EnvironmentVector);
    opener->self = base;
    opener->parent = base->parent;
    if (tamzel_opener_construct() != 0) {
        tamzel_opener_teardown(main, base);
        return 1;
    }
    LibraryBase* res = base->parent;
    IExec->ObtainSemaphore(&res->task_sem);
    base->opener_id = ++res->opener_counter;
    IExec->ReleaseSemaphore(&res->task_sem);
    if (!varl_once_lock_create()) {
        tamzel_opener_teardown(main, base);
        return 1;
    }
    OpenerCells& c = *opener;
    c.intuition_base = IExec->OpenLibrary("intuition.library", 50);
    if (c.intuition_base) c.utility_base = IExec->OpenLibrary("utility.library", 50);
    if (c.utility_base)
        c.iintuition = static_cast<IntuitionIFace*>(IExec->GetInterface(c.intuition_base, "main", 1, nullptr));
    if (c.iintuition)
        c.iutility = static_cast<UtilityIFace*>(IExec->GetInterface(c.utility_base, "main", 1, nullptr));
    if (!c.iutility) {
        tamzel_opener_teardown(main, base);
        return 1;
    }
    return 0;
}

void tamzel_opener_teardown(Interface* main, LibraryBase* base) {
    DataScope scope(main->Data.EnvironmentVector);
    VARNEL_shutdown();
    varl_once_lock_destroy();
    if (base->parent && base->parent->tasks) tamzel_forget_opener_tasks(base);
    OpenerCells& c = *opener;
    if (c.iutility) IExec->DropInterface(c.iutility);
    if (c.utility_base) IExec->CloseLibrary(c.utility_base);
    if (c.iintuition) IExec->DropInterface(c.iintuition);
    if (c.intuition_base) IExec->CloseLibrary(c.intuition_base);
    c.iutility = nullptr;
    c.utility_base = nullptr;
    c.iintuition = nullptr;
    c.intuition_base = nullptr;
    tamzel_opener_destruct();
}

int tamzel_opener_construct() {
    OpenerCells& c = *opener;
    IExec->InitSemaphore(&c.pool_sem);
    static const TagItem pool_tags[] = {
        {ASOPOOL_MFlags, MEMF_SHARED}, {ASOPOOL_Protected, 0},
        {ASOPOOL_Puddle, 8192},        {ASOPOOL_Threshold, 4096},
        {ASOPOOL_Name, reinterpret_cast<uintptr_t>("Tamzel")}, {TAG_DONE, 0},
    };
    c.pool = IExec->AllocSysObjectTags(ASOT_MEMPOOL, pool_tags);
    if (!c.pool) return 1;

    c.locale_base = IExec->OpenLibrary("locale.library", 50);
    if (c.locale_base) c.ilocale = static_cast<LocaleIFace*>(IExec->GetInterface(c.locale_base, "main", 1, nullptr));
    if (!c.locale_base || !c.ilocale) return 0;  // the offset stays 0

    Library* tz_base = IExec->OpenLibrary("timezone.library", 52);
    auto* itz = tz_base ? static_cast<TimezoneIFace*>(IExec->GetInterface(tz_base, "main", 1, nullptr)) : nullptr;
    if (itz) {
        LONG offset = 0;
        const TagItem q[] = {{TZA_UTCOffset, reinterpret_cast<uintptr_t>(&offset)}, {TAG_DONE, 0}};
        itz->GetTimezoneAttrs(q);
        c.tz_offset = offset;
        IExec->DropInterface(itz);
        IExec->CloseLibrary(tz_base);
        return 0;
    }
    if (tz_base) IExec->CloseLibrary(tz_base);
    if (Locale* loc = c.ilocale->OpenLocale(nullptr)) {
        c.tz_offset = loc->loc_GMTOffset;
        c.ilocale->CloseLocale(loc);
    }
    return 0;
}

void tamzel_opener_destruct() {
    OpenerCells& c = *opener;
    if (c.ilocale) IExec->DropInterface(c.ilocale);
    if (c.locale_base) IExec->CloseLibrary(c.locale_base);
    c.ilocale = nullptr;
    c.locale_base = nullptr;
    if (c.pool) IExec->FreeSysObject(ASOT_MEMPOOL, c.pool);
    c.pool = nullptr;
}

}  // namespace tamzel
