// The packet reader and the DER helpers: what reads written again gives back
// the input where the input is in minimal form. Length-prefixed records are
// read and rebuilt with the writer; DER INTEGERs and signature pairs are read
// and written forward and back to front. The first byte picks the mode.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/der.h"
#include "internal/packet.h"
#include "varnel/bn.h"
#include "varnel/buffer.h"
#include "varnel/err.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Every length in the TLVs (nested in SEQUENCEs) in its shortest form.
bool minimal_lengths(const unsigned char* p, size_t n) {
    while (n > 0) {
        // Tag and first length byte are both needed before either is read.
        if (n < 2) return false;
        const unsigned tag = p[0];
        size_t len = p[1], head = 2;
        if (len == 0x81) {
            // 0x81 is the shortest form only from 0x80 up: 81 7f would fit in the single byte 7f
            // and is refused.
            if (n < 3 || p[2] < 0x80) return false;
            len = p[2];
            head = 3;
        } else if (len == 0x82) {
            // Likewise a zero high byte means one length byte would have done, as in 82 00 ff.
            if (n < 4 || p[2] == 0) return false;
            len = size_t{p[2]} << 8 | p[3];
            head = 4;
        } else if (len > 0x80) {
            return false;
        }
        // Each branch has made sure that n is at least head, so the subtraction cannot wrap, and a
        // length reaching past the end is refused.
        if (n - head < len) return false;
        // SEQUENCE content is walked by the same rules; the content of other tags is skipped
        // unread.
        if (tag == VARL_DER_SEQUENCE && !minimal_lengths(p + head, len)) return false;
        p += head + len;
        n -= head + len;
    }
    return true;
}

// Runs the callback on a growing writer and returns a copy of the bytes, taken before the buffer
// is destroyed. A callback or writer that fails gives an empty result, which callers expecting
// output check for.
template <class F>
Bytes forward(F write) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET w{};
    Bytes out;
    if (buf && WPACKET_init_grow(&w, buf)) {
        if (write(&w) && WPACKET_complete(&w))
            out.assign(reinterpret_cast<unsigned char*>(buf->data), reinterpret_cast<unsigned char*>(buf->data) + w.written);
        else
            WPACKET_release(&w);
    }
    BUF_MEM_destroy(buf);
    return out;
}

// Runs the callback on a writer that fills a fixed buffer from its end towards its start. A
// failure gives an empty result, as in forward().
template <class F>
Bytes back_to_front(F write) {
    static unsigned char mem[4096];
    WPACKET w{};
    if (!WPACKET_init_fixed_der(&w, mem, sizeof mem)) return {};
    if (!write(&w)) {
        WPACKET_release(&w);
        return {};
    }
    size_t n = 0;
    WPACKET_bytes_written(&w, &n);
    if (!WPACKET_complete(&w)) return {};
    // The output sits at the tail of the buffer: with n = 10 it is the last 10 of the 4096 bytes.
    // The copy matters because the static buffer is reused by the next call.
    return Bytes(mem + sizeof mem - n, mem + sizeof mem);
}

void records(const unsigned char* in, size_t n, size_t lenbytes) {
    RPACKET pkt;
    rpacket_init(&pkt, in, n);
    std::vector<RPACKET> subs;
    RPACKET sub;
    while (rpacket_get_length_prefixed(&pkt, lenbytes, &sub)) subs.push_back(sub);
    // The bytes taken by complete records. With one-byte lengths, 02 aa bb 05 cc yields one
    // record: the second wants five bytes and finds one, so used is 3 and the reader must still
    // stand at in + 3.
    const size_t used = n - rpacket_remaining(&pkt);
    FUZZ_CHECK(rpacket_data(&pkt) == in + used);
    // The prefixes have a fixed width, so rewriting the records must give the same bytes with no
    // condition on minimal form.
    const Bytes again = forward([&](WPACKET* w) {
        for (const RPACKET& s : subs)
            if (!WPACKET_sub_append_bytes(w, rpacket_data(&s), rpacket_remaining(&s), lenbytes)) return false;
        return true;
    });
    FUZZ_CHECK(again == Bytes(in, in + used));
    // A failed read consumes nothing; an exact read takes all.
    RPACKET whole;
    rpacket_init(&whole, in, n);
    // The exact read succeeds only if the one record fills the whole input, which leaves n -
    // lenbytes bytes of content.
    if (rpacket_as_length_prefixed(&whole, lenbytes, &sub)) {
        FUZZ_CHECK(rpacket_remaining(&whole) == 0 && rpacket_remaining(&sub) == n - lenbytes);
    } else {
        FUZZ_CHECK(rpacket_remaining(&whole) == n && rpacket_data(&whole) == in);
    }
}

void integer(const unsigned char* in, size_t n) {
    RPACKET pkt;
    rpacket_init(&pkt, in, n);
    BIGNUM* v = BN_new();
    if (v && varl_der_read_integer(&pkt, v)) {
        // The integer need not fill the input, so the bytes after it are left out of the
        // comparisons.
        const size_t used = n - rpacket_remaining(&pkt);
        FUZZ_CHECK(!BN_sign_negative(v));
        const Bytes fw = forward([&](WPACKET* w) { return varl_der_write_integer(w, v) != 0; });
        const Bytes bf = back_to_front([&](WPACKET* w) { return varl_der_emit_bignum(w, -1, v) != 0; });
        // The two writers work in opposite directions and must still agree on every byte.
        FUZZ_CHECK(!fw.empty() && fw == bf);
        // A length such as 81 01 can't be expected to come back, since the writers choose their
        // own length form; only minimal input is compared.
        if (minimal_lengths(in, used)) FUZZ_CHECK(fw == Bytes(in, in + used));
    } else {
        FUZZ_CHECK(rpacket_remaining(&pkt) == n);
    }
    BN_destroy(v);
}

void sig_pair(const unsigned char* in, size_t n) {
    BIGNUM* r = BN_new();
    BIGNUM* s = BN_new();
    const unsigned char* p = in;
    // Zero stands for a failed read or a failed allocation, and the pointer must then not have
    // moved.
    const size_t used = r && s ? varl_der_read_sig_pair(r, s, &p, n) : 0;
    FUZZ_CHECK(p == in + used);
    if (used) {
        const Bytes fw = forward([&](WPACKET* w) { return varl_der_write_sig_pair(w, r, s) != 0; });
        // The writer fills from the end, so s is emitted before r to make r come first in the
        // finished sequence.
        const Bytes bf = back_to_front([&](WPACKET* w) {
            return varl_der_seq_open(w, -1) && varl_der_emit_bignum(w, -1, s) && varl_der_emit_bignum(w, -1, r) &&
                   varl_der_seq_close(w, -1);
        });
        FUZZ_CHECK(!fw.empty() && fw == bf);
        if (minimal_lengths(in, used)) FUZZ_CHECK(fw == Bytes(in, in + used));
        BIGNUM* r2 = BN_new();
        BIGNUM* s2 = BN_new();
        const unsigned char* q = fw.data();
        // The rewritten pair must read back to its very end and give the same two numbers.
        FUZZ_CHECK(r2 && s2 && varl_der_read_sig_pair(r2, s2, &q, fw.size()) == fw.size());
        FUZZ_CHECK(BN_compare(r, r2) == 0 && BN_compare(s, s2) == 0);
        BN_destroy(r2);
        BN_destroy(s2);
    }
    BN_destroy(r);
    BN_destroy(s);
}

}  // namespace

TAMZEL_FUZZ_TARGET(packet_der) {
    if (size < 1 || size > 4096) return 0;
    const unsigned char* in = data + 1;
    const size_t n = size - 1;
    // Remainders 0 to 2 become prefix widths 1 to 3, 3 reads an integer and 4 a signature pair: a
    // first byte of 7 leaves 2 and reads records with three-byte lengths.
    switch (data[0] % 5) {
    case 0:
    case 1:
    case 2: records(in, n, data[0] % 5 + 1); break;
    case 3: integer(in, n); break;
    default: sig_pair(in, n); break;
    }
    ERR_empty_queue();
    return 0;
}
