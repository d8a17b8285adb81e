/* Version and build texts, calendar helpers and trace categories. */
#ifndef VARNEL_SERVICES_H
#define VARNEL_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARNEL_VERSION_NUMBER 0x30000060L

uint32_t VARNEL_version_number(void);
unsigned VARNEL_version_major(void);
unsigned VARNEL_version_minor(void);
unsigned VARNEL_version_patch(void);
const char* VARNEL_version_pre_release(void);
const char* VARNEL_version_build_metadata(void);
/* Texts by type: 0 the version, 1 compiler, 2 build date, 3 platform,
 * 4 configuration directory, 5 engines, 6 and 7 the bare version,
 * 8 modules, 9 processor; others "not available". */
const char* VARNEL_version_text(int type);
/* 1001.. 1008: directories, extension, separators, seed source, processor. */
const char* VARNEL_info(int type);

/* A broken-down UTC time: 32-bit fields in this order. */
typedef struct varnel_tm_st {
    int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
} VARNEL_TM;

VARNEL_TM* VARNEL_utc_breakdown(const int32_t* seconds, VARNEL_TM* record);
/* Adds days and seconds; 0 (record unchanged) outside the years 1900..9999. */
int VARNEL_utc_adjust(VARNEL_TM* record, int days, long seconds);
/* to - from as days and seconds of the same sign. */
int VARNEL_utc_diff(int* days, int* seconds, const VARNEL_TM* from, const VARNEL_TM* to);

/* Tracing is not built in; the categories are known by name. */
const char* VARL_trace_category_name(int number);
int VARL_trace_category_number(const char* name);
int VARL_trace_noop(void);
void VARL_trace_noop_void(void);

#ifdef __cplusplus
}
#endif

#endif
