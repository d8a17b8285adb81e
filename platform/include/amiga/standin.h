/* Controls of the stand-in system for tests: failure injection, settings,
 * the files a program can load, and counters of what is held. */
#ifndef AMIGA_STANDIN_H
#define AMIGA_STANDIN_H

#include "amiga/exec.h"

namespace amiga {

/* A library file "on disk": found by OpenLibrary through its name. The
 * loader applies the file's relocations (fills its pointer tables) once,
 * when the file is first loaded. */
struct LibraryFile {
    const char* name;
    const Resident* resident;
    char* data_start; /* the ".data" section */
    char* data_end;
    void (*relocate)();
};
void register_file(const LibraryFile* file);

namespace standin {

/* Named failure points, for example "OpenLibrary:dos.library",
 * "GetInterface:bsdsocket.library", "AllocVecTags", "CreateLibrary",
 * "CopyDataSegment", "AllocSysObject:10", "OpenElfTags", "GetSection:.data",
 * "GetSegListInfo". A point fails after `skip` successful calls, then for
 * `times` calls (0 = every call from then on). */
void fail(const char* point, unsigned skip = 0, unsigned times = 0);
void clear_failures();
bool should_fail(const char* point);
/* Whether any point is set (until clear_failures): a stand-in call that
 * names its point at run time builds the name only then. */
bool failures_set();

/* Settings. */
void set_timezone_offset(LONG minutes_west);
void set_locale_offset(LONG minutes_west);
/* The processor exec reports: family and vector-unit type (0 = none). */
void set_cpu(ULONG family, ULONG vector_unit);

/* What is held right now: for leak checks of the frame. */
long open_libraries(const char* name);
long live_sys_objects();
long live_vec_allocs();
long live_pooled_blocks(); /* blocks in all memory pools */
long live_puddles();       /* puddles the pools carve their small blocks from */
long live_data_copies();

/* A caller's socket library base ("bsdsocket.library"), opened by a task. */
Library* socket_library();

/* The system clock. By default it follows the host's clock (the local clock
 * reads as UTC). Frozen, it stands at the given time and timer waits move it
 * forward instead of sleeping. Seconds count from 1978-01-01. */
void freeze_clock(ULONG seconds, ULONG micros);
void thaw_clock();
/* The delay of the last timer wait this process made. */
struct TimerWait {
    ULONG seconds;
    ULONG micros;
    long count;
};
TimerWait last_timer_wait();
/* timer.device unit 5 draws from the host's entropy source. A test can make
 * it report `actual` bytes read (filling at most the request's length;
 * 0 = a read that delivers nothing but succeeds), or -1 for real reads.
 * Fail "OpenDevice:timer.device:5" to make the unit missing, "DoIO:entropy"
 * to make a read fail. */
void set_entropy_actual(long actual);
/* Entropy reads made since the process started. */
long entropy_reads();
/* Devices and device-made objects held now. */
long open_devices();

/* dos.library. Volumes: set_assign("Tamzel", "/host/dir"), or NULL to
 * remove. Variables: global ones start as the process environment; local
 * ones belong to the calling task; a NULL value removes. Injected failures
 * of dos calls ("Lock", "GetVar", "ExamineObject", "ObtainDirContext",
 * "Info", "AllocDosObject") leave `injected_ioerr` (default 103) in IoErr. */
void set_assign(const char* volume, const char* host_dir);
void set_var(const char* name, const char* value, bool local = false);
void set_block_size(LONG bytes);
void set_injected_ioerr(LONG code);
long live_dos_objects(); /* locks, examine data, info data, directory contexts */

}  // namespace standin
}  // namespace amiga

#endif
