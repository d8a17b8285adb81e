/* Raising errors on the calling task's error queue: one line at the point of
 * failure, VARL_RAISE(ERR_LIB_BN, BN_R_DIV_BY_ZERO); or with a text,
 * VARL_RAISE_DATA(lib, reason, "name=%s", name). */
#ifndef TAMZEL_INTERNAL_ERR_H
#define TAMZEL_INTERNAL_ERR_H

#ifdef __cplusplus
extern "C" {
#endif

void varl_err_raise(int lib, int reason, const char* file, int line, const char* func);
void varl_err_raise_data(int lib, int reason, const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));

#ifdef __cplusplus
}
#endif

#define VARL_RAISE(lib, reason) varl_err_raise((lib), (reason), __FILE__, __LINE__, __func__)
#define VARL_RAISE_DATA(lib, reason, ...) \
    varl_err_raise_data((lib), (reason), __FILE__, __LINE__, __func__, __VA_ARGS__)

#endif
