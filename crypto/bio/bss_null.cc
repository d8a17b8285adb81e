// The null sink: swallows writes, reads nothing.
#include <cstring>

#include "internal/bio.h"
#include "internal/slots.h"

namespace {

// Implements a BIO that keeps no state: writes and puts report the full length as if everything
// had been taken, and reads return 0 at once.
int null_read(BIO*, char*, int) { return 0; }
int null_write(BIO*, const char*, int n) { return n; }
int null_puts(BIO*, const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
int null_gets(BIO*, char*, int) { return 0; }

// End of file answers 1 to match reads that find nothing, and flush or reset succeed as there is
// nothing to do. Commands outside this list, such as a pending count, return 0.
long null_ctrl(BIO*, int cmd, long, void*) {
    switch (cmd) {
    case BIO_CTRL_RESET:
    case BIO_CTRL_EOF:
    case BIO_CTRL_SET:
    case BIO_CTRL_SET_CLOSE:
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_meth kNull = tamzel::bio::make_method({
    .type = BIO_TYPE_NULL,
    .name = "NULL",
    .write = null_write,
    .read = null_read,
    .puts = null_puts,
    .gets = null_gets,
    .ctrl = null_ctrl,
});

}  // namespace

extern "C" {

const BIO_meth* BIO_sink_null(void) { return &kNull; }
// No such kind on this system.
const BIO_meth* BIO_sink_unavailable(void) { return nullptr; }

}  // extern "C"

TAMZEL_SLOT(BIO_sink_null, BIO_sink_null);
TAMZEL_SLOT(BIO_sink_unavailable, BIO_sink_unavailable);
