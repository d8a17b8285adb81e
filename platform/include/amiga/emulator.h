/* The stand-in's 68k emulator, as tests see it.
 *
 * Emulated memory is a 32-bit big-endian address space. Code and data placed
 * here live in an arena the host maps below 4 GiB, so their addresses travel
 * in 68k registers unchanged; IsNative answers no for them. Host values wider
 * than 32 bits handed to EmulateTags (a code pointer or a register value) get
 * a window in a handle range for the length of the outermost emulation, so a
 * 68k routine can read through them. On a 32-bit host every pointer is its
 * own 68k address. */
#ifndef AMIGA_EMULATOR_H
#define AMIGA_EMULATOR_H

#include <cstddef>

#include "amiga/exec.h"

namespace amiga::emulator {

/* Registers as a native entry sees them: D0-D7, then A0-A7. */
constexpr int kA7 = 15;
using NativeEntry = ULONG (*)(ULONG* regs);

/* Copies bytes (68k code or data) into emulated memory; returns their place. */
void* place(const void* bytes, size_t n);
/* Zeroed emulated memory. */
void* reserve(size_t n);
/* A routine in emulated memory that runs `fn` natively: a trap record whose
 * native result becomes D0, followed by the return to the caller. */
void* bind_native(NativeEntry fn);
/* The 32-bit word a trap record holds to reach `fn`. */
ULONG entry_word(NativeEntry fn);

/* Emulated memory access (big-endian), valid during an emulation for
 * handle windows and at any time for the arena. */
ULONG read32(ULONG addr);
uint16_t read16(ULONG addr);
uint8_t read8(ULONG addr);
void write32(ULONG addr, ULONG v);
void* host_address(ULONG addr);
ULONG address_of(const void* p); /* the arena or host address as a 68k word */

/* The return address every emulation starts with: reaching it ends the run. */
ULONG exit_address();
/* How many EmulateTags calls this thread has made. */
long calls();
/* How many IsNative questions this thread has asked. */
long native_queries();

}  // namespace amiga::emulator

#endif
