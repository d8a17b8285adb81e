// The error queue meets the BIOs: printing to one, and texts taken from a
// memory BIO.
#include "internal/err_impl.h"
#include "internal/slots.h"
#include "varnel/bio.h"

namespace {

int write_line(const char* line, size_t length, void* bio) {
    return BIO_write_bytes(static_cast<BIO*>(bio), line, static_cast<int>(length));
}

}  // namespace

extern "C" {

void ERR_print_to_bio(BIO* bio) { ERR_print_to_callback(&write_line, bio); }

void ERR_append_bio_text(const char* separator, BIO* bio) {
    if (!bio) return;
    char* data = nullptr;
    long n = BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    if (n <= 0 || !data) return;
    if (data[n - 1] != '\0') {
        if (BIO_write_bytes(bio, "", 1) != 1) return;
        n = BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    }
    if (n > 1 && data) ERR_append_split_text(separator, data);
}

}  // extern "C"

TAMZEL_SLOT(ERR_print_to_bio, ERR_print_to_bio);
TAMZEL_SLOT(ERR_append_bio_text, ERR_append_bio_text);
