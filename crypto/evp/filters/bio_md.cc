// The digest filter: data passes unchanged and feeds a digest context.
#include "internal/bio.h"
#include "internal/slots.h"
#include "varnel/evp_filters.h"

namespace {

using tamzel::bio::clear_retry;

// Hands data through between the caller and the next BIO without changing it and adds what really
// passed to a digest. The digest context is the BIO's whole state, held directly in ptr and owned
// by the filter. A digest is chosen with BIO_CTRL_SET_MD, reads and writes then feed the context,
// and gets ends the calculation and returns the value.
EVP_MD_CTX* ctx_of(BIO* b) { return static_cast<EVP_MD_CTX*>(b->ptr); }

int md_new(BIO* b) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr)
        return 0;
    b->init = 1;
    b->ptr = ctx;
    return 1;
}

int md_free(BIO* b) {
    if (b == nullptr)
        return 0;
    EVP_MD_CTX_dispose(ctx_of(b));
    b->ptr = nullptr;
    b->init = 0;
    return 1;
}

int md_write(BIO* b, const char* in, int inl) {
    if (in == nullptr || inl <= 0)
        return 0;
    EVP_MD_CTX* ctx = ctx_of(b);
    int r = 0;
    if (ctx != nullptr && b->next_bio != nullptr) {
        // The next BIO comes first because it decides how much counts: if it takes 60 of 100
        // bytes, 60 are digested, and the other 40 follow when the caller offers them again.
        r = BIO_write_bytes(b->next_bio, in, inl);
        if (b->init && r > 0 && !EVP_DigestUpdate(ctx, in, static_cast<size_t>(r))) {
            clear_retry(b);
            return 0;
        }
    }
    if (b->next_bio != nullptr) {
        clear_retry(b);
        BIO_take_retry_from_next(b);
    }
    return r;
}

int md_read(BIO* b, char* out, int outl) {
    EVP_MD_CTX* ctx = ctx_of(b);
    if (out == nullptr || ctx == nullptr || b->next_bio == nullptr)
        return 0;
    int r = BIO_read_bytes(b->next_bio, out, outl);
    // The bytes are digested after the read, since their number is known only then.
    if (b->init && r > 0 && EVP_DigestUpdate(ctx, out, static_cast<size_t>(r)) <= 0)
        return -1;
    clear_retry(b);
    BIO_take_retry_from_next(b);
    return r;
}

int md_gets(BIO* b, char* buf, int size) {
    EVP_MD_CTX* ctx = ctx_of(b);
    const EVP_MD* md = ctx != nullptr ? EVP_MD_CTX_md_of(ctx) : nullptr;
    // gets returns the raw digest and not a line of text. The buffer must hold all of it; a
    // smaller one gives 0 and leaves the context unfinished.
    if (md == nullptr || size < EVP_MD_get_size(md))
        return 0;
    unsigned int len = 0;
    // This finishes the calculation, so a reset or a new BIO_CTRL_SET_MD is needed before another
    // message is digested.
    if (EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(buf), &len) <= 0)
        return -1;
    return static_cast<int>(len);
}

long md_ctrl(BIO* b, int cmd, long num, void* ptr) {
    EVP_MD_CTX* ctx = ctx_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET: {
        if (!b->init)
            return 0;
        // The digest in use is chosen again, so a reset begins a new message with the same
        // algorithm.
        int r = EVP_DigestInitEngine(ctx, EVP_MD_CTX_md_of(ctx), nullptr);
        if (r <= 0)
            return r;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
    case BIO_CTRL_DUP: {
        BIO* dup = static_cast<BIO*>(ptr);
        if (!EVP_MD_CTX_copy_ex(ctx_of(dup), ctx))
            return 0;
        b->init = 1;
        return 1;
    }
    case BIO_CTRL_DO_STATE_MACHINE:
        return tamzel::bio::pass_on_state_machine(b, num, ptr);
    case BIO_CTRL_SET_MD: {
        int r = EVP_DigestInitEngine(ctx, static_cast<const EVP_MD*>(ptr), nullptr);
        if (r > 0)
            b->init = 1;
        return r;
    }
    case BIO_CTRL_GET_MD:
        if (!b->init)
            return 0;
        *static_cast<const EVP_MD**>(ptr) = EVP_MD_CTX_md_of(ctx);
        return 1;
    case BIO_CTRL_GET_MD_CTX:
        *static_cast<EVP_MD_CTX**>(ptr) = ctx;
        // The pointer is lent: the context stays with the filter, and md_free disposes of it. The
        // caller may set it up directly, hence the ready mark.
        b->init = 1;
        return 1;
    case BIO_CTRL_SET_MD_CTX:
        if (!b->init || ptr == nullptr)
            return 0;
        // The filter owns its context: the one replaced goes.
        if (ptr != ctx)
            EVP_MD_CTX_dispose(ctx);
        // Ownership of the new context passes to the filter, so the caller must not dispose of it.
        b->ptr = ptr;
        return 1;
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

constexpr BIO_meth kDigest = tamzel::bio::make_method({
    .type = BIO_TYPE_MD,
    .name = "message digest",
    .write = md_write,
    .read = md_read,
    .gets = md_gets,
    .ctrl = md_ctrl,
    .create = md_new,
    .destroy = md_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_digest(void) { return &kDigest; }

TAMZEL_SLOT(BIO_filter_digest, BIO_filter_digest);
