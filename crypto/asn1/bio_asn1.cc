// The "asn1" filter: each write goes out as one primitive chunk, with bytes
// from callbacks before the first chunk and at flush.
#include "internal/asn1_codec.h"
#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"

namespace {

using tamzel::bio::clear_retry;

// Space for one tag and length. asn1_bio_write refuses a chunk whose header would not fit.
constexpr int kHeaderSize = 20;

// Controls of the filter.
constexpr int kSetPrefix = 149;
constexpr int kGetPrefix = 150;
constexpr int kSetSuffix = 151;
constexpr int kGetSuffix = 152;
// The streaming code in bio_ndef.cc sends this control through its own copy of the number, so the
// two must stay equal.
constexpr int kSetExArg = 153;
constexpr int kGetExArg = 154;

// Writes go from kStart through the optional prefix to kHeader, then cycle through header, header
// copy and data copy for each chunk. A flush leaves the cycle at kHeader, through the optional
// suffix, for kDone. kStart must stay distinct from kHeader so the prefix is requested once.
enum State { kStart, kPrefixCopy, kHeader, kHeaderCopy, kDataCopy, kSuffixCopy, kDone };

// Everything needed to resume after the next BIO refuses a write or takes just part of it. The
// header and the extra bytes keep their own positions, so a retry continues where the last write
// stopped.
struct BIO_ASN1_STATE {
    int state;
    unsigned char* buf; /* the chunk header */
    int bufsize;
    int bufpos;  /* header bytes written */
    int buflen;  /* header bytes still to write */
    int copylen; /* content bytes left in the chunk */
    int asn1_class;
    int asn1_tag;
    ASN1_bio_extra_cb* prefix;
    ASN1_bio_extra_cb* prefix_free;
    ASN1_bio_extra_cb* suffix;
    ASN1_bio_extra_cb* suffix_free;
    // Supplied by the prefix or suffix callback and given back through its release callback; the
    // filter does not free it itself.
    unsigned char* ex_buf;
    int ex_len;
    int ex_pos;
    // Callbacks receive the address of this field, not its value, so that a release callback can
    // clear it, as ndef_suffix_free does.
    void* ex_arg;
};

// The pair of callbacks a get or set control carries.
struct CbPair {
    ASN1_bio_extra_cb* cb;
    ASN1_bio_extra_cb* free_cb;
};

int asn1_bio_new(BIO* b) {
    // The zeroed memory matters: null callbacks mean no prefix or suffix, and the write positions
    // must start at 0.
    auto* ctx = static_cast<BIO_ASN1_STATE*>(VARL_zalloc(sizeof(BIO_ASN1_STATE)));
    if (ctx == nullptr) {
        ASN1_RAISE_AS("asn1_bio_new", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ctx->buf = static_cast<unsigned char*>(VARL_malloc(kHeaderSize));
    if (ctx->buf == nullptr) {
        ASN1_RAISE_AS("asn1_bio_init", ERR_R_MALLOC_FAILURE);
        VARL_free(ctx);
        return 0;
    }
    ctx->bufsize = kHeaderSize;
    ctx->asn1_class = V_ASN1_UNIVERSAL;
    ctx->asn1_tag = V_ASN1_OCTET_STRING;
    ctx->state = kStart;
    b->ptr = ctx;
    b->init = 1;
    return 1;
}

int asn1_bio_free(BIO* b) {
    auto* ctx = static_cast<BIO_ASN1_STATE*>(b->ptr);
    if (ctx == nullptr) return 0;
    // Both release callbacks run here even if they already ran after their bytes went out, so they
    // must tolerate a repeated call. The streaming callbacks do so by checking for a cleared
    // argument. Destroying the filter before a flush is complete also releases their data this
    // way.
    if (ctx->prefix_free != nullptr) tamzel::call(ctx->prefix_free, b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
    if (ctx->suffix_free != nullptr) tamzel::call(ctx->suffix_free, b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
    VARL_free(ctx->buf);
    VARL_free(ctx);
    b->ptr = nullptr;
    b->init = 0;
    return 1;
}

// Writes the pending prefix or suffix bytes; when all are out, releases them
// and moves to `next`. A refused write leaves the state for a retry.
int flush_extra(BIO* b, BIO_ASN1_STATE* ctx, ASN1_bio_extra_cb* release, State next) {
    // Succeeds without changing the state, so callers enter a copy state just when call_extra has
    // reported bytes.
    if (ctx->ex_len <= 0) return 1;
    for (;;) {
        int ret = BIO_write_bytes(b->next_bio, ctx->ex_buf + ctx->ex_pos, ctx->ex_len);
        if (ret <= 0) return ret;
        ctx->ex_len -= ret;
        if (ctx->ex_len > 0) {
            // If 6 of 10 bytes are taken, ex_len becomes 4 and ex_pos 6, and the loop offers the
            // rest.
            ctx->ex_pos += ret;
        } else {
            if (release != nullptr) tamzel::call(release, b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
            ctx->state = next;
            // Reset for the suffix, which uses the same buffer fields as the prefix.
            ctx->ex_pos = 0;
            return ret;
        }
    }
}

// Asks a prefix or suffix callback for its bytes: -1 on failure, else whether
// there are bytes to write.
int call_extra(BIO* b, BIO_ASN1_STATE* ctx, ASN1_bio_extra_cb* cb) {
    if (tamzel::call(cb, b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg) <= 0) {
        // Keeps a callback failure from looking like a write worth retrying.
        clear_retry(b);
        return -1;
    }
    return ctx->ex_len > 0 ? 1 : 0;
}

// Runs the state machine until the input is used up or the next BIO refuses. The result counts
// content bytes alone, not prefix or header bytes.
int asn1_bio_write(BIO* b, const char* in, int inl) {
    auto* ctx = static_cast<BIO_ASN1_STATE*>(b->ptr);
    if (in == nullptr || inl < 0 || ctx == nullptr || b->next_bio == nullptr) return 0;
    int wrlen = 0;
    int ret = 0;
    for (;;) {
        switch (ctx->state) {
        case kStart:
            if (ctx->prefix != nullptr) {
                int r = call_extra(b, ctx, ctx->prefix);
                // The state is still kStart, so a later write asks the callback again.
                if (r < 0) return 0;
                ctx->state = r > 0 ? kPrefixCopy : kHeader;
            } else {
                ctx->state = kHeader;
            }
            break;
        case kPrefixCopy:
            ret = flush_extra(b, ctx, ctx->prefix_free, kHeader);
            if (ret <= 0) goto done;
            break;
        case kHeader: {
            int total = ASN1_total_length(0, inl, ctx->asn1_tag);
            if (total < 0) return 0;
            // The total includes the content, so the difference is the header size. For an octet
            // string of 300 bytes the total is 304 and the header 04 82 01 2C takes 4.
            ctx->buflen = total - inl;
            if (ctx->buflen > ctx->bufsize) return 0;
            // A copy of the pointer, since writing the header advances it.
            unsigned char* p = ctx->buf;
            ASN1_write_header(&p, 0, inl, ctx->asn1_tag, ctx->asn1_class);
            // The header now promises this many bytes, whatever length a later retry brings.
            ctx->copylen = inl;
            ctx->state = kHeaderCopy;
            break;
        }
        case kHeaderCopy:
            ret = BIO_write_bytes(b->next_bio, ctx->buf + ctx->bufpos, ctx->buflen);
            if (ret <= 0) goto done;
            ctx->buflen -= ret;
            if (ctx->buflen > 0) {
                ctx->bufpos += ret;
            } else {
                ctx->bufpos = 0;
                ctx->state = kDataCopy;
            }
            break;
        case kDataCopy: {
            // If a 100-byte chunk stops after 60, 40 are still owed. A following write of 50 gives
            // 40 to this chunk and puts the other 10 in a new one.
            int wrmax = inl > ctx->copylen ? ctx->copylen : inl;
            ret = BIO_write_bytes(b->next_bio, in, wrmax);
            if (ret <= 0) goto done;
            wrlen += ret;
            ctx->copylen -= ret;
            in += ret;
            inl -= ret;
            if (ctx->copylen == 0) ctx->state = kHeader;
            if (inl == 0) goto done;
            break;
        }
        default:
            // Past the suffix nothing more is written.
            ret = 0;
            goto done;
        }
    }
done:
    clear_retry(b);
    BIO_take_retry_from_next(b);
    // Bytes already taken win over a refusal, which the caller then meets on its next write.
    return wrlen > 0 ? wrlen : ret;
}

// Reading passes straight through; the framing applies to writes alone.
int asn1_bio_read(BIO* b, char* out, int outl) {
    return b->next_bio ? BIO_read_bytes(b->next_bio, out, outl) : 0;
}

int asn1_bio_puts(BIO* b, const char* s) {
    return asn1_bio_write(b, s, static_cast<int>(__builtin_strlen(s)));
}

int asn1_bio_gets(BIO* b, char* out, int size) { return b->next_bio ? BIO_gets(b->next_bio, out, size) : 0; }

// A refused write of the next BIO: its result, with its retry state.
long refused(BIO* b, int ret) {
    clear_retry(b);
    BIO_take_retry_from_next(b);
    return ret;
}

long asn1_bio_flush(BIO* b, BIO_ASN1_STATE* ctx, long num, void* ptr) {
    if (b->next_bio == nullptr) return 0;
    // kHeader means the last chunk is complete, the one point where a suffix may follow.
    if (ctx->state == kHeader) {
        if (ctx->suffix != nullptr) {
            int r = call_extra(b, ctx, ctx->suffix);
            if (r < 0) return 0;
            if (r == 0) {
                ctx->state = kDone;
            } else {
                ctx->state = kSuffixCopy;
                int ret = flush_extra(b, ctx, ctx->suffix_free, kDone);
                if (ret <= 0) return refused(b, ret);
            }
        } else {
            ctx->state = kDone;
        }
    } else if (ctx->state == kSuffixCopy) {
        // Resumes a refused suffix without asking the callback again, which would replace the
        // partly written bytes.
        int ret = flush_extra(b, ctx, ctx->suffix_free, kDone);
        if (ret <= 0) return refused(b, ret);
    }
    // Reached when nothing has been written yet or a prefix or chunk is unfinished; the flush is
    // then not passed on.
    if (ctx->state != kDone) {
        clear_retry(b);
        return 0;
    }
    // Once the state is kDone, further flushes add no bytes and just reach the next BIO.
    long ret = BIO_ctrl(b->next_bio, BIO_CTRL_FLUSH, num, ptr);
    clear_retry(b);
    BIO_take_retry_from_next(b);
    return ret;
}

long asn1_bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    auto* ctx = static_cast<BIO_ASN1_STATE*>(b->ptr);
    if (ctx == nullptr) return 0;
    // Meaningful for the four prefix and suffix controls alone; the others read ptr in their own
    // way.
    auto* pair = static_cast<CbPair*>(ptr);
    switch (cmd) {
    case kSetPrefix:
        ctx->prefix = pair->cb;
        ctx->prefix_free = pair->free_cb;
        return 1;
    case kGetPrefix:
        pair->cb = ctx->prefix;
        pair->free_cb = ctx->prefix_free;
        return 1;
    case kSetSuffix:
        ctx->suffix = pair->cb;
        ctx->suffix_free = pair->free_cb;
        return 1;
    case kGetSuffix:
        pair->cb = ctx->suffix;
        pair->free_cb = ctx->suffix_free;
        return 1;
    case kSetExArg:
        ctx->ex_arg = ptr;
        return 1;
    case kGetExArg:
        *static_cast<void**>(ptr) = ctx->ex_arg;
        return 1;
    case BIO_CTRL_FLUSH:
        return asn1_bio_flush(b, ctx, num, ptr);
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

constexpr BIO_meth kAsn1Filter = tamzel::bio::make_method({
    .type = BIO_TYPE_ASN1,
    .name = "asn1",
    .write = asn1_bio_write,
    .read = asn1_bio_read,
    .puts = asn1_bio_puts,
    .gets = asn1_bio_gets,
    .ctrl = asn1_bio_ctrl,
    .create = asn1_bio_new,
    .destroy = asn1_bio_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

int set_pair(BIO* b, int cmd, ASN1_bio_extra_cb* cb, ASN1_bio_extra_cb* free_cb) {
    // The pair may live on the stack because the control copies both pointers before it returns.
    CbPair pair{cb, free_cb};
    return static_cast<int>(BIO_ctrl(b, cmd, 0, &pair));
}

int get_pair(BIO* b, int cmd, ASN1_bio_extra_cb** pcb, ASN1_bio_extra_cb** pfree_cb) {
    CbPair pair{nullptr, nullptr};
    // The caller's pointers are written just on success and otherwise keep their values.
    int ret = static_cast<int>(BIO_ctrl(b, cmd, 0, &pair));
    if (ret > 0) {
        *pcb = pair.cb;
        *pfree_cb = pair.free_cb;
    }
    return ret;
}

}  // namespace

extern "C" {

const BIO_meth* BIO_filter_asn1(void) { return &kAsn1Filter; }

int BIO_asn1_put_prefix(BIO* b, ASN1_bio_extra_cb* prefix, ASN1_bio_extra_cb* prefix_free) {
    return set_pair(b, kSetPrefix, prefix, prefix_free);
}

int BIO_asn1_query_prefix(BIO* b, ASN1_bio_extra_cb** pprefix, ASN1_bio_extra_cb** pprefix_free) {
    return get_pair(b, kGetPrefix, pprefix, pprefix_free);
}

int BIO_asn1_put_suffix(BIO* b, ASN1_bio_extra_cb* suffix, ASN1_bio_extra_cb* suffix_free) {
    return set_pair(b, kSetSuffix, suffix, suffix_free);
}

int BIO_asn1_query_suffix(BIO* b, ASN1_bio_extra_cb** psuffix, ASN1_bio_extra_cb** psuffix_free) {
    return get_pair(b, kGetSuffix, psuffix, psuffix_free);
}

}  // extern "C"

TAMZEL_SLOT(BIO_filter_asn1, BIO_filter_asn1);
TAMZEL_SLOT(BIO_asn1_put_prefix, BIO_asn1_put_prefix);
TAMZEL_SLOT(BIO_asn1_query_prefix, BIO_asn1_query_prefix);
TAMZEL_SLOT(BIO_asn1_put_suffix, BIO_asn1_put_suffix);
TAMZEL_SLOT(BIO_asn1_query_suffix, BIO_asn1_query_suffix);
