// What the TLS certificate layer calls in layers not built yet, under the
// contracted signatures: releasing a certificate set's custom extensions.
#include "internal/mem.h"
#include "ssl/ssl_local.h"

extern "C" {

// The custom-extension records own nothing yet but their array.
void custom_exts_release(TLS_CUSTOM_EXT_LIST* exts) {
    VARL_free(exts->meths);
    exts->meths = nullptr;
    exts->meths_count = 0;
}

}  // extern "C"
