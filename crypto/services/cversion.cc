// Version, build and information texts.
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "internal/threads.h"
#include "varnel/services.h"

namespace {

// Answers version, build and installation queries, mostly with fixed strings. The CPU and seed
// texts are written once into the info cell by build_info, which VARNEL_info triggers before it
// looks at the type. The returned pointers refer to literals or to that cell, so the caller does
// not own them.
constexpr char kCpuPrefix[] = "CPUINFO: ";
// sizeof counts the terminating null, so one is taken off: the prefix is 9 characters long.
constexpr unsigned kCpuPrefixLength = sizeof kCpuPrefix - 1;

// Built on first use, per opener.
struct InfoTexts {
    CRYPTO_ONCE_FLAG once;
    char cpu[128];
    char seed[512];
};
TAMZEL_CELL(InfoTexts, info, {});

void build_info() {
    // A capability word of 5 gives "CPUINFO: VARNEL_ppccap=0x5".
    BIO_format_into(info->cpu, sizeof info->cpu, "%sVARNEL_ppccap=0x%x", kCpuPrefix, varl_ppccap());
    VARNEL_copy_bounded(info->seed, "os-specific", sizeof info->seed);
}

}  // namespace

extern "C" {

uint32_t VARNEL_version_number(void) { return VARNEL_VERSION_NUMBER; }
unsigned VARNEL_version_major(void) { return 3; }
unsigned VARNEL_version_minor(void) { return 0; }
unsigned VARNEL_version_patch(void) { return 6; }
const char* VARNEL_version_pre_release(void) { return ""; }
const char* VARNEL_version_build_metadata(void) { return ""; }

const char* VARNEL_info(int type) {
    CRYPTO_once(&info->once, &build_info);
    switch (type) {
    case 1001: return "Tamzel:";
    case 1002: return "Tamzel:engines";
    case 1003: return "Tamzel:modules";
    case 1004: return ".so";
    case 1005: return "/";
    case 1006: return ";";
    case 1007: return info->seed;
    case 1008: return info->cpu[0] ? info->cpu + kCpuPrefixLength : nullptr;
    // Skips the prefix, so the same example yields "VARNEL_ppccap=0x5"; an empty buffer yields
    // null.
    default: return nullptr;
    }
}

const char* VARNEL_version_text(int type) {
    switch (type) {
    case 0: return "Varnel 3.0.6 11 Oct 2022";
    case 1: return "compiler: g++ " __VERSION__ " -std=c++20 -fno-exceptions -fno-rtti";
    case 2: return "built on: Tue Oct 11 18:27:14 2022 UTC";
    case 3: return "platform: amiga-os4";
    case 4: return "VARNELDIR: \"Tamzel:\"";
    case 5: return "ENGINESDIR: \"Tamzel:engines\"";
    case 6:
    case 7: return "3.0.6";
    case 8: return "MODULESDIR: \"Tamzel:modules\"";
    // The call to VARNEL_info comes first because it makes sure the text has been built. The
    // answer is then the whole buffer with its prefix, unlike type 1008.
    case 9: return VARNEL_info(1008) ? info->cpu : "CPUINFO: N/A";
    default: return "not available";
    }
}

}  // extern "C"

TAMZEL_SLOT(VARNEL_version_number, VARNEL_version_number);
TAMZEL_SLOT(VARNEL_version_number_2, VARNEL_version_number);
TAMZEL_SLOT(VARNEL_version_major, VARNEL_version_major);
TAMZEL_SLOT(VARNEL_version_minor, VARNEL_version_minor);
TAMZEL_SLOT(VARNEL_version_patch, VARNEL_version_patch);
TAMZEL_SLOT(VARNEL_version_pre_release, VARNEL_version_pre_release);
TAMZEL_SLOT(VARNEL_version_build_metadata, VARNEL_version_build_metadata);
TAMZEL_SLOT(VARNEL_version_text, VARNEL_version_text);
TAMZEL_SLOT(VARNEL_version_text_2, VARNEL_version_text);
TAMZEL_SLOT(VARNEL_info, VARNEL_info);
