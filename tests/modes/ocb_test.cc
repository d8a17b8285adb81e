// OCB: the RFC 7253 appendix A samples, nonce and tag length rules, the
// growing L table, copies, and the stream-function path.
#include <gtest/gtest.h>

#include <cstring>

#include "aes/aes_sets.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

const BLOCK128_FN kEnc = tamzel::aes::kTableImpl.encrypt;
const BLOCK128_FN kDec = tamzel::aes::kTableImpl.decrypt;

using Keys = TableKeys;

// A stream function from the per-block definition (RFC 7253 section 4.2).
bool g_stream_decrypts = false;
// Counts calls rather than blocks, so a test can tell one long run from many short ones.
int g_stream_calls = 0;
// start is the one-based number of the first block. The signature has no direction, so seal and
// open set g_stream_decrypts before they call into the mode.
void test_stream(const unsigned char* in, unsigned char* out, size_t blocks, const void* key, uint32_t start,
                 unsigned char offset[16], const unsigned char (*l)[16], unsigned char checksum[16]) {
    ++g_stream_calls;
    const auto* k = static_cast<const AES_SCHED*>(key);
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        // The number of trailing zero bits picks the table entry: blocks 1 and 3 use l[0], block 2
        // uses l[1] and block 32 uses l[5]. The block number must not be zero, for which
        // __builtin_ctz is undefined.
        const unsigned z = static_cast<unsigned>(__builtin_ctz(start + static_cast<uint32_t>(b)));
        uint8_t t[16], p[16];
        // The input is saved first, so in and out may be the same buffer and the checksum can
        // still read the plaintext.
        std::memcpy(p, in, 16);
        // The offset is updated in the caller's buffer and carries from block to block and on into
        // the next call.
        for (int i = 0; i < 16; ++i) offset[i] ^= l[z][i];
        for (int i = 0; i < 16; ++i) t[i] = p[i] ^ offset[i];
        g_stream_decrypts ? AES_decrypt_block(t, t, k) : AES_encrypt_block(t, t, k);
        for (int i = 0; i < 16; ++i) out[i] = t[i] ^ offset[i];
        // The checksum covers plaintext in both directions, which is the output when decrypting
        // and the saved input when encrypting.
        for (int i = 0; i < 16; ++i) checksum[i] ^= g_stream_decrypts ? out[i] : p[i];
    }
}

// The state is given pointers into keys, so keys is declared first and outlives the wipe in the
// destructor. Copying an Ocb would leave the copy's state pointing at the original's schedules.
struct Ocb {
    Keys keys;
    OCB128_STATE st{};
    Ocb(const Bytes& k, bool stream = false) : keys(k) {
        // EXPECT is used because a fatal ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(CRYPTO_ocb128_init(&st, &keys.enc, &keys.dec, kEnc, kDec, stream ? test_stream : nullptr), 1);
    }
    ~Ocb() { CRYPTO_ocb128_wipe(&st); }
};

// Ciphertext then tag, with the AAD and message cut at `cut` (whole blocks).
Bytes seal(OCB128_STATE* st, const Bytes& nonce, const Bytes& aad, const Bytes& pt, size_t cut = 0) {
    // Setting the nonce starts a new message, so one state can serve many calls of seal and open.
    EXPECT_EQ(CRYPTO_ocb128_set_nonce(st, nonce.data(), nonce.size(), 16), 1);
    // Each cut is held to the whole blocks available: with cut 16, 20 bytes split as 16 and 4, and
    // 8 bytes as 0 and 8. A partial block may only come last, so cut itself must be a multiple of
    // 16.
    const size_t acut = std::min(cut, aad.size() / 16 * 16), pcut = std::min(cut, pt.size() / 16 * 16);
    EXPECT_EQ(CRYPTO_ocb128_absorb_aad(st, aad.data(), acut), 1);
    EXPECT_EQ(CRYPTO_ocb128_absorb_aad(st, aad.data() + acut, aad.size() - acut), 1);
    Bytes out(pt.size() + 16);
    g_stream_decrypts = false;
    // With the default cut this call has zero length and must succeed without changing the result.
    EXPECT_EQ(CRYPTO_ocb128_seal(st, pt.data(), out.data(), pcut), 1);
    EXPECT_EQ(CRYPTO_ocb128_seal(st, pt.data() + pcut, out.data() + pcut, pt.size() - pcut), 1);
    EXPECT_EQ(CRYPTO_ocb128_export_tag(st, out.data() + pt.size(), 16), 1);
    return out;
}

// Returns 0 when the tag matches. ct must end in a 16-byte tag, as its size less 16 gives the
// message length; tag_len only sets how many tag bytes are compared. pt is filled before the tag
// is checked.
int open(OCB128_STATE* st, const Bytes& nonce, const Bytes& aad, const Bytes& ct, Bytes& pt, size_t tag_len = 16) {
    EXPECT_EQ(CRYPTO_ocb128_set_nonce(st, nonce.data(), nonce.size(), 16), 1);
    EXPECT_EQ(CRYPTO_ocb128_absorb_aad(st, aad.data(), aad.size()), 1);
    pt.assign(ct.size() - 16, 0);
    g_stream_decrypts = true;
    EXPECT_EQ(CRYPTO_ocb128_open(st, ct.data(), pt.data(), pt.size()), 1);
    return CRYPTO_ocb128_finalize(st, ct.data() + pt.size(), tag_len);
}

TEST(Ocb, Rfc7253AppendixA) {
    auto cases = load_vectors("rfc7253/rfc7253.txt");
    // The exact count keeps a short load from passing with samples left out.
    ASSERT_EQ(cases.size(), 16u);
    for (bool stream : {false, true})
        for (const auto& v : cases) {
            Ocb o(v.bytes("Key"), stream);
            const Bytes nonce = v.bytes("Nonce"), aad = v.bytes("AAD"), pt = v.bytes("Plaintext");
            const std::string want = to_hex(v.bytes("Ciphertext"));
            EXPECT_EQ(to_hex(seal(&o.st, nonce, aad, pt)), want) << "line " << v.line;
            // Cutting after the first block checks that offset, checksum and block number carry
            // over between calls.
            EXPECT_EQ(to_hex(seal(&o.st, nonce, aad, pt, 16)), want) << "line " << v.line << " in pieces";
            Bytes back;
            EXPECT_EQ(open(&o.st, nonce, aad, v.bytes("Ciphertext"), back), 0) << "line " << v.line;
            EXPECT_EQ(back, pt);
        }
}

TEST(Ocb, NonceAndTagLengths) {
    Ocb o(Bytes(16, 3));
    const Bytes n(16, 1);
    // Nonces of 1 to 15 bytes are accepted, and the lengths just outside that range return -1.
    for (size_t len : {0u, 16u}) EXPECT_EQ(CRYPTO_ocb128_set_nonce(&o.st, n.data(), len, 16), -1) << len;
    for (size_t len : {1u, 15u}) EXPECT_EQ(CRYPTO_ocb128_set_nonce(&o.st, n.data(), len, 16), 1) << len;
    for (size_t tag : {0u, 17u}) EXPECT_EQ(CRYPTO_ocb128_set_nonce(&o.st, n.data(), 12, tag), -1) << tag;
    // One byte longer than the largest tag, so the 17-byte requests below stay within the buffer.
    uint8_t t[17];
    for (size_t tag : {1u, 16u}) {
        EXPECT_EQ(CRYPTO_ocb128_set_nonce(&o.st, n.data(), 12, tag), 1);
        EXPECT_EQ(CRYPTO_ocb128_export_tag(&o.st, t, tag), 1);
        EXPECT_EQ(CRYPTO_ocb128_finalize(&o.st, t, tag), 0);
    }
    EXPECT_EQ(CRYPTO_ocb128_export_tag(&o.st, t, 0), -1);
    EXPECT_EQ(CRYPTO_ocb128_finalize(&o.st, t, 0), -1);
    EXPECT_EQ(CRYPTO_ocb128_export_tag(&o.st, t, 17), -1);
    EXPECT_EQ(CRYPTO_ocb128_finalize(&o.st, t, 17), -1);
    // The tag length enters the nonce block: 8- and 16-byte tags differ.
    uint8_t a[16], b[16];
    // Both exports ask for 16 bytes, so the difference can only come from the lengths 8 and 16
    // given to set_nonce. A short tag is thus not a cut-down long one.
    CRYPTO_ocb128_set_nonce(&o.st, n.data(), 12, 8);
    CRYPTO_ocb128_export_tag(&o.st, a, 16);
    CRYPTO_ocb128_set_nonce(&o.st, n.data(), 12, 16);
    CRYPTO_ocb128_export_tag(&o.st, b, 16);
    EXPECT_NE(to_hex(a, 16), to_hex(b, 16));
}

TEST(Ocb, EmptyMessageTagAndShortCompare) {
    Ocb o(hex("000102030405060708090a0b0c0d0e0f"));
    const Bytes nonce = hex("bbaa99887766554433221100");
    ASSERT_EQ(CRYPTO_ocb128_set_nonce(&o.st, nonce.data(), 12, 16), 1);
    uint8_t t[16], want[16];
    // With no message and no AAD both sums are zero, so the tag is just the encryption of the
    // starting offset XOR l_dollar.
    for (int i = 0; i < 16; ++i) want[i] = o.st.offset[i] ^ o.st.l_dollar[i];
    AES_encrypt_block(want, want, &o.keys.enc);
    ASSERT_EQ(CRYPTO_ocb128_export_tag(&o.st, t, 16), 1);
    EXPECT_EQ(to_hex(t, 16), to_hex(want, 16));
    EXPECT_EQ(to_hex(t, 16), "785407bfffc8ad9edcc5520ac9111ee6");  // RFC 7253 appendix A, first sample
    // This changes the eleventh byte, so comparing 10 bytes still matches while comparing 11
    // returns 1.
    t[10] ^= 1;
    EXPECT_EQ(CRYPTO_ocb128_finalize(&o.st, t, 10), 0);
    EXPECT_EQ(CRYPTO_ocb128_finalize(&o.st, t, 11), 1);
}

TEST(Ocb, TableGrowsAtBlock32) {
    for (bool stream : {false, true}) {
        Ocb o(Bytes(16, 5), stream);
        // Blocks 1 to 31 need only entries 0 to 4, which are ready after init. Block 32 has five
        // trailing zero bits and needs entry 5, so the table must grow.
        EXPECT_EQ(o.st.max_l_index, 5u);
        EXPECT_EQ(o.st.l_index, 4u);
        // Forty blocks pass the growth point, and the extra 3 bytes add a partial block after it.
        Bytes pt(40 * 16 + 3);
        for (size_t i = 0; i < pt.size(); ++i) pt[i] = static_cast<uint8_t>(i);
        const Bytes nonce(12, 7);
        // seal also clears g_stream_decrypts, which the direct calls below rely on: the open that
        // ended the previous round left it set.
        const Bytes one = seal(&o.st, nonce, {}, pt);
        EXPECT_EQ(o.st.l_index, 5u);
        EXPECT_EQ(o.st.max_l_index, 9u);
        // Block by block gives the same; opening restores.
        Ocb p(Bytes(16, 5), stream);
        ASSERT_EQ(CRYPTO_ocb128_set_nonce(&p.st, nonce.data(), 12, 16), 1);
        Bytes ct(pt.size() + 16);
        for (size_t at = 0; at < pt.size(); at += 16) {
            // The last piece is 643 - 640 = 3 bytes; every other piece is a whole block.
            const size_t n = std::min<size_t>(16, pt.size() - at);
            ASSERT_EQ(CRYPTO_ocb128_seal(&p.st, pt.data() + at, ct.data() + at, n), 1);
        }
        CRYPTO_ocb128_export_tag(&p.st, ct.data() + pt.size(), 16);
        EXPECT_EQ(ct, one);
        Bytes back;
        EXPECT_EQ(open(&p.st, nonce, {}, one, back), 0);
        EXPECT_EQ(back, pt);
    }
}

TEST(Ocb, StreamFunctionTakesRunsOfWholeBlocks) {
    Ocb o(Bytes(16, 6), true);
    g_stream_calls = 0;
    seal(&o.st, Bytes(12, 1), {}, Bytes(100, 2));
    // 100 bytes hold six whole blocks, which go in one call. Neither the empty first piece nor the
    // 4-byte tail reaches the stream function.
    EXPECT_EQ(g_stream_calls, 1);
}

TEST(Ocb, CopiesCarryOnAndTakeNewKeys) {
    Ocb o(Bytes(16, 8));
    const Bytes nonce(12, 9), aad(20, 1), pt(70, 2);
    ASSERT_EQ(CRYPTO_ocb128_set_nonce(&o.st, nonce.data(), 12, 16), 1);
    ASSERT_EQ(CRYPTO_ocb128_absorb_aad(&o.st, aad.data(), aad.size()), 1);
    OCB128_STATE copy;
    // Null key pointers keep the source's keys. The copy is taken after the AAD, so the matching
    // tags below show that its sum came along.
    ASSERT_EQ(CRYPTO_ocb128_copy_ctx(&copy, &o.st, nullptr, nullptr), 1);
    // Each state has its own table, so wiping the copy leaves the original usable.
    EXPECT_NE(copy.l, o.st.l);
    Bytes c1(70), c2(70);
    uint8_t t1[16], t2[16];
    CRYPTO_ocb128_seal(&o.st, pt.data(), c1.data(), 70);
    CRYPTO_ocb128_seal(&copy, pt.data(), c2.data(), 70);
    CRYPTO_ocb128_export_tag(&o.st, t1, 16);
    CRYPTO_ocb128_export_tag(&copy, t2, 16);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(to_hex(t1, 16), to_hex(t2, 16));
    CRYPTO_ocb128_wipe(&copy);

    // New key pointers are used from then on.
    Keys other(Bytes(16, 0x42));
    ASSERT_EQ(CRYPTO_ocb128_copy_ctx(&copy, &o.st, &other.enc, &other.dec), 1);
    EXPECT_EQ(copy.keyenc, &other.enc);
    EXPECT_EQ(copy.keydec, &other.dec);
    // Both states restart with the same nonce and no data, so only the key can make the tags
    // differ.
    CRYPTO_ocb128_set_nonce(&copy, nonce.data(), 12, 16);
    CRYPTO_ocb128_set_nonce(&o.st, nonce.data(), 12, 16);
    CRYPTO_ocb128_export_tag(&copy, t2, 16);
    CRYPTO_ocb128_export_tag(&o.st, t1, 16);
    EXPECT_NE(to_hex(t1, 16), to_hex(t2, 16));
    CRYPTO_ocb128_wipe(&copy);
}

TEST(Ocb, NewAndWipe) {
    Keys k(Bytes(16, 1));
    OCB128_STATE* s = CRYPTO_ocb128_new(&k.enc, &k.dec, kEnc, kDec, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->l_index, 4u);
    // Wiping releases the table and clears its pointer but not the state itself, which VARL_free
    // returns.
    CRYPTO_ocb128_wipe(s);
    EXPECT_EQ(s->l, nullptr);
    VARL_free(s);
    // A null state must be accepted.
    CRYPTO_ocb128_wipe(nullptr);
}

}  // namespace
