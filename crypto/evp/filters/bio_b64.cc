// The base64 filter: encodes what is written, decodes what is read.
#include "internal/base64.h"
#include "crypto/evp/filters/bio_evp_filter.h"
#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/evp_filters.h"

namespace {

using tamzel::bio::clear_retry;

// Turns bytes into base64 text on the way to the next BIO and text back into bytes on the way from
// it. One state record serves both directions: mode says which is active, and changing it restarts
// the codec and drops what was buffered. Converted bytes wait in buf between buf_off and buf_len
// until the next BIO or the caller takes them, while tmp_data collects input too short to convert.
// A writer has to flush at the end, since the last incomplete group is padded and sent only then.
constexpr int kChunk = 1024;
// 1024 / 48 is 21, so 22 lines of 65 characters make 1430 bytes and 72 remain spare.
constexpr int kBufSize = 1502;  // ((kChunk / 48) + 1) lines of 65 characters and then some

// tmp_data holds at most two raw bytes when encoding without newlines, and text not yet decoded
// when reading. read_result is positive while reading may go on; zero or less records the end or a
// decoding error and keeps the read loop from running until a reset.
struct BIO_B64_STATE {
    int buf_len;
    int buf_off;
    int tmp_len;
    int skip_line;
    int mode;  // 0 none, 1 encoding, 2 decoding
    int at_start;
    int read_result;
    EVP_BASE64_CTX* codec;
    unsigned char buf[kBufSize];
    unsigned char tmp_data[kChunk];
};

constexpr int kEncoding = 1;
constexpr int kDecoding = 2;

BIO_B64_STATE* state_of(BIO* b) { return static_cast<BIO_B64_STATE*>(b->ptr); }
bool no_newlines(BIO* b) { return (b->flags & BIO_FLAGS_BASE64_NO_NL) != 0; }

int b64_new(BIO* b) {
    return tamzel::bio::new_state<BIO_B64_STATE>(b, "b64_new", [](BIO_B64_STATE* s) {
        s->at_start = 1;
        // The record arrives zeroed, and a read_result of 0 would look like the end of the input,
        // so b64_read would never ask the next BIO for anything.
        s->read_result = 1;
        s->codec = EVP_BASE64_CTX_alloc();
        return s->codec != nullptr;
    });
}

int b64_free(BIO* b) {
    return tamzel::bio::free_state<BIO_B64_STATE>(b, [](BIO_B64_STATE* s) { EVP_BASE64_CTX_dispose(s->codec); });
}

int drain(BIO* b, BIO_B64_STATE* s) { return tamzel::bio::drain_buffer(b, s); }

int b64_write(BIO* b, const char* in, int inl) {
    BIO_B64_STATE* s = state_of(b);
    if (s == nullptr || b->next_bio == nullptr)
        return 0;
    clear_retry(b);
    // Both directions use buf and tmp_data, so leftovers of a read must go before anything is
    // encoded.
    if (s->mode != kEncoding) {
        s->mode = kEncoding;
        s->buf_len = s->buf_off = s->tmp_len = 0;
        EVP_EncodeStart(s->codec);
    }
    // Text left from an earlier call goes first, which keeps the order and frees buf for the next
    // piece. On failure no new input has been taken, so the caller can repeat the same write.
    int r = drain(b, s);
    if (r <= 0)
        return r;
    // BIO_CTRL_FLUSH calls with no input just for the drain above. The 0 it gets is no failure,
    // which is why it compares buf_off with buf_len afterwards.
    if (in == nullptr || inl <= 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    int done = 0;
    while (inl > 0) {
        int n = inl > kChunk ? kChunk : inl;
        int used = 0;
        // Without newlines the text must carry no padding before its end, so only whole groups of
        // three are encoded. Writing 4 bytes encodes 3 and keeps 1 in tmp_data; a later write of 5
        // adds 2 to that one, encodes the group, then encodes the other 3.
        if (no_newlines(b)) {
            if (s->tmp_len > 0) {
                while (s->tmp_len < 3 && used < n)
                    s->tmp_data[s->tmp_len++] = p[used++];
                if (s->tmp_len < 3)
                    return done + used;
                s->buf_len = EVP_Base64EncodeBlock(s->buf, s->tmp_data, 3);
                s->tmp_len = 0;
            } else if (n < 3) {
                __builtin_memcpy(s->tmp_data, p, static_cast<size_t>(n));
                s->tmp_len = n;
                return done + n;
            } else {
                // A full piece of 1024 bytes uses 1023 here; the odd byte is met again in the next
                // round.
                used = n - n % 3;
                s->buf_len = EVP_Base64EncodeBlock(s->buf, p, used);
            }
        } else {
            if (!EVP_EncodeFeed(s->codec, s->buf, &s->buf_len, p, n))
                return done > 0 ? done : -1;
            used = n;
        }
        done += used;
        p += used;
        inl -= used;
        s->buf_off = 0;
        r = drain(b, s);
        // The piece counts as taken although its text may still wait in buf; were it offered
        // again, it would be encoded twice.
        if (r <= 0)
            return done > 0 ? done : r;
    }
    return done;
}

int b64_puts(BIO* b, const char* str) { return b64_write(b, str, static_cast<int>(__builtin_strlen(str))); }

// Moves the unused bytes of tmp_data (from `from`) to its front.
void keep_from(BIO_B64_STATE* s, int from) {
    int left = s->tmp_len - from;
    // The two ranges may overlap, hence a move and not a copy.
    if (left > 0 && from > 0)
        __builtin_memmove(s->tmp_data, s->tmp_data + from, static_cast<size_t>(left));
    s->tmp_len = left > 0 ? left : 0;
}

// Looks for the first line that decodes; true once found (it then starts
// tmp_data), false to read more.
bool find_start(BIO_B64_STATE* s) {
    int line = 0;
    bool newline = false;
    for (int i = 0; i < s->tmp_len; i++) {
        if (s->tmp_data[i] != '\n')
            continue;
        newline = true;
        int len = i + 1 - line;
        // The text up to this newline is the tail of a line whose beginning was dropped below, so
        // it is passed over without a trial.
        if (s->skip_line) {
            s->skip_line = 0;
        } else {
            unsigned char scratch[kChunk];
            int outl = 0;
            // Each trial starts the codec afresh, and the restart after it lets b64_read decode
            // the accepted line again from its first character. The trial output is thrown away.
            EVP_DecodeStart(s->codec);
            int r = EVP_DecodeFeed(s->codec, scratch, &outl, s->tmp_data + line, len);
            VARNEL_wipe(scratch, sizeof(scratch));
            EVP_DecodeStart(s->codec);
            if (r > 0 || outl > 0) {
                // With an 11-byte first line that is rejected and a second that decodes, line is
                // 11 and the second line moves to the front of tmp_data.
                keep_from(s, line);
                s->at_start = 0;
                return true;
            }
        }
        line = i + 1;
    }
    // A full buffer without a newline leaves no room to read more, so it is dropped and the rest
    // of that line marked for skipping. Otherwise the unfinished last line stays and is completed
    // by the next read.
    if (!newline && s->tmp_len == kChunk) {
        s->skip_line = 1;
        s->tmp_len = 0;
    } else {
        keep_from(s, line);
    }
    return false;
}

int b64_read(BIO* b, char* out, int outl) {
    BIO_B64_STATE* s = state_of(b);
    if (out == nullptr || s == nullptr || b->next_bio == nullptr)
        return 0;
    clear_retry(b);
    if (s->mode != kDecoding) {
        s->mode = kDecoding;
        s->buf_len = s->buf_off = s->tmp_len = 0;
        EVP_DecodeStart(s->codec);
    }
    int delivered = 0;
    {
        int n = tamzel::bio::deliver_held(s, out, outl);
        delivered += n;
        out += n;
        outl -= n;
    }
    int last = 0;
    while (outl > 0 && s->read_result > 0) {
        int r = BIO_read_bytes(b->next_bio, s->tmp_data + s->tmp_len, kChunk - s->tmp_len);
        if (r <= 0) {
            // A retry leaves read_result positive and tmp_data in place, so a later call carries
            // on. A real end is recorded, but text already collected still goes through the
            // decoder below.
            last = r;
            if (b->next_bio->flags & BIO_FLAGS_SHOULD_RETRY)
                break;
            s->read_result = r;
            if (s->tmp_len == 0)
                break;
        } else {
            s->tmp_len += r;
        }
        if (!no_newlines(b)) {
            if (s->at_start && !find_start(s)) {
                if (s->read_result <= 0)
                    break;
                continue;
            }
            // Whole chunks, unless the source has ended.
            if (s->tmp_len < kChunk && s->read_result > 0)
                continue;
        }
        int produced;
        if (no_newlines(b)) {
            // Ten characters give whole = 8; the other two stay in tmp_data for the next round.
            int whole = s->tmp_len - s->tmp_len % 4;
            // Fewer than four characters so far: wait for more while the
            // source lasts (a short read is no end of the text).
            if (whole == 0 && s->read_result > 0)
                continue;
            int n = whole > 0 ? EVP_Base64DecodeBlock(s->buf, s->tmp_data, whole) : 0;
            if (n > 0 && whole > 0) {
                // The block decoder counts padding as output. Four characters give 3 bytes; one
                // '=' at the end makes that 2, and two make it 1.
                if (s->tmp_data[whole - 1] == '=')
                    n--;
                if (whole > 1 && s->tmp_data[whole - 2] == '=')
                    n--;
            }
            keep_from(s, whole);
            produced = n > 0 ? n : 0;
            // When the source has ended with fewer than four characters left, n is 0 and the loop
            // stops.
            s->read_result = n;
        } else {
            int n = 0;
            s->read_result = EVP_DecodeFeed(s->codec, s->buf, &n, s->tmp_data, s->tmp_len);
            s->tmp_len = 0;
            produced = n;
        }
        // Bytes delivered before the bad text are still returned, and the negative read_result
        // keeps later calls from decoding on.
        if (s->read_result < 0) {
            s->buf_len = 0;
            return delivered;
        }
        // buf can be overwritten because the loop goes on only while the caller has room, which
        // means the previous deliver_held emptied it.
        s->buf_len = produced;
        s->buf_off = 0;
        int n = tamzel::bio::deliver_held(s, out, outl);
        delivered += n;
        out += n;
        outl -= n;
    }
    BIO_take_retry_from_next(b);
    return delivered > 0 ? delivered : last;
}

long b64_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BIO_B64_STATE* s = state_of(b);
    if (s == nullptr || b->next_bio == nullptr)
        return 0;
    switch (cmd) {
    case BIO_CTRL_RESET:
        s->at_start = 1;
        s->read_result = 1;
        // With no mode set, the next read or write restarts the codec and clears the buffer
        // counters.
        s->mode = 0;
        s->skip_line = 0;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_EOF:
        return s->read_result <= 0 ? 1 : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_PENDING:
        return s->buf_len - s->buf_off > 0 ? s->buf_len - s->buf_off : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_WPENDING:
        if (s->buf_len - s->buf_off > 0)
            return s->buf_len - s->buf_off;
        // The size of the final text is not known before the codec finishes, so 1 merely says that
        // something waits.
        if (s->mode == kEncoding && (EVP_BASE64_CTX_pending(s->codec) > 0 || s->tmp_len > 0))
            return 1;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
        for (;;) {
            // Once buf is empty, the unfinished group is encoded into it and the write below sends
            // it. The next round then finds nothing left and passes the flush on, so the next BIO
            // is flushed after the last text has reached it.
            if (s->buf_off == s->buf_len) {
                if (no_newlines(b)) {
                    if (s->mode != kEncoding || s->tmp_len == 0)
                        return tamzel::bio::pass_on(b, cmd, num, ptr);
                    s->buf_len = EVP_Base64EncodeBlock(s->buf, s->tmp_data, s->tmp_len);
                    s->tmp_len = s->buf_off = 0;
                } else {
                    if (s->mode != kEncoding || EVP_BASE64_CTX_pending(s->codec) == 0)
                        return tamzel::bio::pass_on(b, cmd, num, ptr);
                    s->buf_off = 0;
                    EVP_EncodeFinish(s->codec, s->buf, &s->buf_len);
                }
            }
            int r = b64_write(b, nullptr, 0);
            if (r < 0)
                return r;
            if (s->buf_off != s->buf_len)
                return 0;  // the next BIO took nothing: try again later
        }
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_DO_STATE_MACHINE:
        return tamzel::bio::pass_on_state_machine(b, num, ptr);
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

constexpr BIO_meth kBase64 = tamzel::bio::make_method({
    .type = BIO_TYPE_BASE64,
    .name = "base64 encoding",
    .write = b64_write,
    .read = b64_read,
    .puts = b64_puts,
    .ctrl = b64_ctrl,
    .create = b64_new,
    .destroy = b64_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_base64(void) { return &kBase64; }

TAMZEL_SLOT(BIO_filter_base64, BIO_filter_base64);
