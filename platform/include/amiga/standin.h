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

/* Settings. */
void set_timezone_offset(LONG minutes_west);
void set_locale_offset(LONG minutes_west);

/* What is held right now: for leak checks of the frame. */
long open_libraries(const char* name);
long live_sys_objects();
long live_vec_allocs();
long live_data_copies();

/* A caller's socket library base ("bsdsocket.library"), opened by a task. */
Library* socket_library();

}  // namespace standin
}  // namespace amiga

#endif
