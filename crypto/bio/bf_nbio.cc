// The "non-blocking IO test filter": short transfers and retries at random.
#include "bio_filter.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

using tamzel::bio::clear_retry;

// Makes the BIO behind it look like a slow non-blocking one, which exercises a caller's retry
// handling. A read, or a write that does not follow a refused one, draws 0 to 7: 0 refuses with
// the retry flag set, and any other value caps the transfer at that many bytes. When the next BIO
// refuses a write, its length goes into lwn and the following write uses that in place of a draw.
// puts and gets skip all this and go straight on.
struct NbioCtx {
    int lwn; /* length of the refused write, tried again next time */
};

int nbiof_new(BIO* b) {
    auto* c = static_cast<NbioCtx*>(VARL_malloc(sizeof(NbioCtx)));
    if (!c) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Not above 0, so the first write makes a draw.
    c->lwn = -1;
    b->ptr = c;
    b->init = 1;
    return 1;
}

int nbiof_free(BIO* b) {
    if (!b->ptr) return 0;
    VARL_free(b->ptr);
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// 0 to 7 from one random byte, or -1 when none can be drawn.
int draw() {
    unsigned char n;
    if (RAND_priv_bytes_default(&n, 1) != 1) return -1;
    return n & 7;
}

int nbiof_read(BIO* b, char* out, int outl) {
    if (!out || !b->next_bio) return 0;
    clear_retry(b);
    int k = draw();
    // No retry flag is set here, so a failed draw looks like a hard error, unlike the refusal for
    // 0 below.
    if (k < 0) return -1;
    if (k == 0) {
        tamzel::bio::set_retry_read(b);
        return -1;
    }
    int r = BIO_read_bytes(b->next_bio, out, outl > k ? k : outl);
    if (r < 0) BIO_take_retry_from_next(b);
    return r;
}

int nbiof_write(BIO* b, const char* in, int inl) {
    auto* c = static_cast<NbioCtx*>(b->ptr);
    if (!in || inl <= 0 || !b->next_bio || !c) return 0;
    clear_retry(b);
    int k;
    if (c->lwn > 0) {
        k = c->lwn;
        c->lwn = 0;
    } else {
        k = draw();
        if (k < 0) return -1;
    }
    if (k == 0) {
        tamzel::bio::set_retry_write(b);
        return -1;
    }
    int n = inl > k ? k : inl;
    int r = BIO_write_bytes(b->next_bio, in, n);
    if (r < 0) {
        BIO_take_retry_from_next(b);
        // If 5 is drawn for 100 bytes and the next BIO refuses, 5 is stored, so the repeated call
        // offers 5 bytes again instead of a new random length.
        c->lwn = n;
    }
    return r;
}

int nbiof_puts(BIO* b, const char* s) { return b->next_bio ? BIO_puts(b->next_bio, s) : 0; }
int nbiof_gets(BIO* b, char* out, int size) { return b->next_bio ? BIO_gets(b->next_bio, out, size) : 0; }

}  // namespace

namespace tamzel::bio {

// The test filter and the "NULL filter" answer their commands alike.
long pass_through_ctrl(BIO* b, int cmd, long num, void* ptr) {
    switch (cmd) {
    case BIO_CTRL_DUP:
        return 0;
    case BIO_CTRL_DO_STATE_MACHINE:
        return pass_on_state_machine(b, num, ptr);
    default:
        return pass_on(b, cmd, num, ptr);
    }
}

}  // namespace tamzel::bio

namespace {

constexpr BIO_meth kNbio = tamzel::bio::make_method({
    .type = BIO_TYPE_NBIO_TEST,
    .name = "non-blocking IO test filter",
    .write = nbiof_write,
    .read = nbiof_read,
    .puts = nbiof_puts,
    .gets = nbiof_gets,
    .ctrl = tamzel::bio::pass_through_ctrl,
    .create = nbiof_new,
    .destroy = nbiof_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_nbio_test(void) { return &kNbio; }

TAMZEL_SLOT(BIO_filter_nbio_test, BIO_filter_nbio_test);
