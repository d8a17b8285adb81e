/* Stand-ins for dos.library, elf.library, utility.library, locale.library,
 * timezone.library, intuition.library and a caller's socket library. */
#ifndef AMIGA_LIBRARIES_H
#define AMIGA_LIBRARIES_H

#include "amiga/dos.h"
#include "amiga/exec.h"
#include "amiga/intuition.h"
#include "amiga/socket.h"

namespace amiga {


/* ---- elf.library ---- */
constexpr Tag OET_ElfHandle = TAG_USER + 4;
constexpr Tag GST_SectionName = TAG_USER + 2;
constexpr Tag CET_FreeUnneeded = TAG_USER + 3;
constexpr Tag CET_ReClose = TAG_USER + 5;
struct SectionHeader {
    const char* name;
    void* addr;
    ULONG size;
};
struct ElfIFace : Interface {
    ElfHandle* OpenElfTags(const TagItem* tags);
    SectionHeader* GetSectionHeaderTags(ElfHandle* h, const TagItem* tags);
    void CloseElfTags(ElfHandle* h, const TagItem* tags);
    APTR CopyDataSegment(ElfHandle* h, ULONG* offset);
    void FreeDataSegmentCopy(ElfHandle* h, APTR copy);
};

/* ---- utility.library ---- */
struct UtilityIFace : Interface {
    const TagItem* NextTagItem(const TagItem** state);
    const TagItem* FindTagItem(Tag tag, const TagItem* list);
    uintptr_t GetTagData(Tag tag, uintptr_t def, const TagItem* list);
    LONG Stricmp(const char* a, const char* b);
};
/* The same walk, for code that has no utility interface at hand. */
const TagItem* next_tag_item(const TagItem** state);

/* ---- locale.library ---- */
struct Locale {
    const char* loc_LocaleName;
    LONG loc_GMTOffset; /* minutes west of UTC */
};
struct LocaleIFace : Interface {
    Locale* OpenLocale(const char* name);
    void CloseLocale(Locale* loc);
};

/* ---- timezone.library ---- */
constexpr Tag TZA_UTCOffset = TAG_USER + 2;
struct TimezoneIFace : Interface {
    LONG GetTimezoneAttrs(const TagItem* tags);
};



}  // namespace amiga

#endif
