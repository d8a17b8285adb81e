// The "NULL filter": passes everything on unchanged.
#include "bio_filter.h"
#include "internal/slots.h"

namespace {

using tamzel::bio::clear_retry;

// Forwards reads, writes, puts and gets to the next BIO and keeps no data of its own. After the
// call, read and write replace this BIO's retry flags with those of the next one, so a caller that
// sees only the top of the chain can still tell a retry from a failure. Without a next BIO all
// four return 0.
int nullf_read(BIO* b, char* out, int outl) {
    if (!out || !b->next_bio) return 0;
    int r = BIO_read_bytes(b->next_bio, out, outl);
    clear_retry(b);
    BIO_take_retry_from_next(b);
    return r;
}

int nullf_write(BIO* b, const char* in, int inl) {
    if (!in || inl <= 0 || !b->next_bio) return 0;
    int r = BIO_write_bytes(b->next_bio, in, inl);
    clear_retry(b);
    BIO_take_retry_from_next(b);
    return r;
}

int nullf_puts(BIO* b, const char* s) { return b->next_bio ? BIO_puts(b->next_bio, s) : 0; }
int nullf_gets(BIO* b, char* out, int size) { return b->next_bio ? BIO_gets(b->next_bio, out, size) : 0; }

constexpr BIO_meth kNullFilter = tamzel::bio::make_method({
    .type = BIO_TYPE_NULL_FILTER,
    .name = "NULL filter",
    .write = nullf_write,
    .read = nullf_read,
    .puts = nullf_puts,
    .gets = nullf_gets,
    .ctrl = tamzel::bio::pass_through_ctrl,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_null(void) { return &kNullFilter; }

TAMZEL_SLOT(BIO_filter_null, BIO_filter_null);
