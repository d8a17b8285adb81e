// Error raising; the queue that records these comes with the error library.
#include "internal/err.h"

extern "C" {

void varl_err_raise(int, int, const char*, int, const char*) {}

void varl_err_raise_data(int, int, const char*, int, const char*, const char*, ...) {}

}  // extern "C"
