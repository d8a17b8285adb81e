/* Stand-in dos.library: segment lists, DOS variables, date stamps, locks,
 * examine data, directory contexts, volume information and error codes.
 * Files are the host's: a volume name ("Tamzel:") maps to a host directory
 * through the assign table; a path without a volume is relative to the
 * host's current directory. Names match without regard to case. */
#ifndef AMIGA_DOS_H
#define AMIGA_DOS_H

#include "amiga/exec.h"

namespace amiga {

constexpr Tag GSLI_ElfHandle = 0x80000FA4;
struct ElfHandle;

struct DateStamp {
    LONG ds_Days;   /* since 1978-01-01 */
    LONG ds_Minute; /* since midnight */
    LONG ds_Tick;   /* 1/50 s within the minute */
};
constexpr LONG TICKS_PER_SECOND = 50;

/* Lock modes. */
constexpr LONG SHARED_LOCK = -2;
constexpr LONG EXCLUSIVE_LOCK = -1;

struct FileLock {
    MsgPort* fl_Port; /* the volume's handler */
    void* impl;
};

/* Examine data. Type: the kind in the low byte, EXD_LINK for a hard link. */
constexpr ULONG FSO_TYPE_SOFTLINK = 0;
constexpr ULONG FSO_TYPE_FILE = 1;
constexpr ULONG FSO_TYPE_DIRECTORY = 2;
constexpr ULONG FSO_TYPE_PIPE = 3;
constexpr ULONG FSO_TYPE_SOCKET = 4;
constexpr ULONG EXD_LINK = 0x100;
struct ExamineData {
    ULONG Type;
    int64_t FileSize;
    ULONG Protection; /* owner R W E D (bits 3-0) inverted; group 11-8, other 15-12 */
    ULONG OwnerUID;
    ULONG OwnerGID;
    DateStamp Date;
    const char* Name;
    const char* Link;
};
constexpr Tag EX_FileLockInput = 0x80001967;
constexpr Tag EX_StringNameInput = 0x80001968;
constexpr Tag EX_DataFields = 0x8000196E;

struct InfoData {
    LONG id_NumSoftErrors;
    LONG id_UnitNumber;
    LONG id_DiskState;
    LONG id_NumBlocks;
    LONG id_NumBlocksUsed;
    LONG id_BytesPerBlock;
    LONG id_DiskType;
    BPTR id_VolumeNode;
    LONG id_InUse;
};

/* AllocDosObject types. */
constexpr ULONG DOS_INFODATA = 9;
constexpr ULONG DOS_EXAMINEDATA = 13;

/* GetVar flags. */
constexpr ULONG GVF_GLOBAL_ONLY = 0x100;
constexpr ULONG GVF_LOCAL_ONLY = 0x200;
constexpr ULONG GVF_BINARY_VAR = 0x400;   /* the whole value, line feeds too */
constexpr ULONG GVF_DONT_NULL_TERM = 0x800;

/* Error codes (IoErr). */
constexpr LONG ERROR_NO_FREE_STORE = 103;
constexpr LONG ERROR_OBJECT_IN_USE = 202;
constexpr LONG ERROR_OBJECT_EXISTS = 203;
constexpr LONG ERROR_DIR_NOT_FOUND = 204;
constexpr LONG ERROR_OBJECT_NOT_FOUND = 205;
constexpr LONG ERROR_OBJECT_WRONG_TYPE = 212;
constexpr LONG ERROR_DEVICE_NOT_MOUNTED = 218;
constexpr LONG ERROR_NO_MORE_ENTRIES = 232;

struct DOSIFace : Interface {
    LONG GetSegListInfoTags(BPTR seglist, const TagItem* tags);
    BPTR LoadSeg(const char* name);
    void UnLoadSeg(BPTR seglist);

    struct DateStamp* DateStamp(struct DateStamp* ds);

    /* The length read, or -1 when the variable does not exist. Local
     * variables (of the calling task) come before global ones. */
    LONG GetVar(const char* name, char* buffer, LONG size, ULONG flags);
    LONG SetVar(const char* name, const char* value, LONG size, ULONG flags);
    LONG DeleteVar(const char* name, ULONG flags);

    FileLock* Lock(const char* name, LONG mode);
    void UnLock(FileLock* lock);
    ExamineData* ExamineObjectTags(const TagItem* tags);
    APTR ObtainDirContextTags(const TagItem* tags);
    ExamineData* ExamineDir(APTR context);
    void ReleaseDirContext(APTR context);
    LONG Info(FileLock* lock, InfoData* info);
    APTR AllocDosObject(ULONG type, const TagItem* tags);
    void FreeDosObject(ULONG type, APTR obj);
    LONG SetProtection(const char* name, ULONG bits);

    const char* PathPart(const char* path);
    const char* FilePart(const char* path);

    LONG IoErr();
    LONG SetIoErr(LONG code);

    /* Buffered files. */
    APTR FOpen(const char* name, LONG mode, LONG bufsize);
    LONG FClose(APTR file);
    ULONG FRead(APTR file, APTR buffer, ULONG blocklen, ULONG blocks);
    ULONG FWrite(APTR file, const void* buffer, ULONG blocklen, ULONG blocks);
    char* FGets(APTR file, char* buffer, ULONG size);
    LONG FFlush(APTR file);
    int64_t GetFilePosition(APTR file);
    LONG ChangeFilePosition(APTR file, int64_t position, LONG mode);
};

constexpr LONG MODE_READWRITE = 1004;
constexpr LONG MODE_OLDFILE = 1005;
constexpr LONG MODE_NEWFILE = 1006;
constexpr LONG OFFSET_BEGINNING = -1;
constexpr LONG OFFSET_CURRENT = 0;
constexpr LONG OFFSET_END = 1;

}  // namespace amiga

#endif
