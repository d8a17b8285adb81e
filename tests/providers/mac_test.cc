// The provider MACs through the MAC front end: KMAC (SP 800-185 samples),
// Poly1305 (RFC 8439), SipHash (the reference tables) and the keyed BLAKE2
// MACs (RFC 7693 Appendix E), with their parameter limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/blake2.h"
#include "internal/err.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Reads the reason of the newest queued error without taking it off the queue. A test can
// therefore check several refusals in a row, each against the error it has just raised, and leave
// the clearing to the Mac destructor.
uint32_t last_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }

// The parameter is given b's own buffer and size, so b has to stay alive and unresized while the
// parameter is in use. The const_cast only satisfies the mutable pointer the constructor function
// takes.
VARL_PARAM octets(const char* key, const Bytes& b) {
    return VARL_PARAM_make_octet_string(key, const_cast<uint8_t*>(b.data()), b.size());
}

// Owns one obtained MAC and one context made from it. If the name is not found both pointers stay
// null, which is why tests that depend on a name assert ctx() first. The destructor also empties
// the error queue, so refusals expected in one test do not show up in the next.
class Mac {
public:
    explicit Mac(const char* name) {
        mac_ = EVP_MAC_obtain(nullptr, name, nullptr);
        ctx_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
    }
    ~Mac() {
        EVP_MAC_CTX_dispose(ctx_);
        EVP_MAC_release(mac_);
        ERR_empty_queue();
    }
    EVP_MAC_CTX* ctx() const { return ctx_; }
    // Starts with a key and, in the same call, optional parameters. It always hands over the
    // vector's pointer and size, so a restart under the key already held is written in the tests
    // as a direct EVP_MAC_start with a null key.
    int start(const Bytes& key, const VARL_PARAM* params = nullptr) {
        return EVP_MAC_start(ctx_, key.data(), key.size(), params);
    }
    int apply(const VARL_PARAM* params) { return EVP_MAC_CTX_apply_params(ctx_, params); }
    // Feeds the message and finishes; "" on failure.
    std::string run(const Bytes& msg, bool xof = false, size_t outsize = 0) {
        if (!EVP_MAC_feed(ctx_, msg.data(), msg.size())) return "";
        // With outsize 0 the context is asked for its current output size, so a "size" parameter
        // set earlier decides the buffer. A non-zero outsize forces a buffer of that length, as
        // the SipHash test does with 15 to provoke a refusal.
        Bytes out(outsize ? outsize : EVP_MAC_CTX_output_size(ctx_));
        size_t len = out.size();
        // The XOF finish has no length argument, so len keeps the full buffer size for it. The
        // plain finish reports through len how much it wrote.
        int ok = xof ? EVP_MAC_finish_xof(ctx_, out.data(), out.size())
                     : EVP_MAC_finish(ctx_, out.data(), &len, out.size());
        return ok ? to_hex(out.data(), len) : "";
    }

private:
    EVP_MAC* mac_ = nullptr;
    EVP_MAC_CTX* ctx_ = nullptr;
};

// ---- KMAC

TEST(Kmac, Sp800_185Samples) {
    for (const auto& c : tamzel_test::load_vectors("sp800-185/kmac.txt")) {
        SCOPED_TRACE(c.line);
        Mac m(c.str("ALG").c_str());
        ASSERT_NE(m.ctx(), nullptr);
        const Bytes custom = c.bytes("S");
        // The samples give L in bits and the parameter is in bytes: L = 256 becomes size 32. The
        // variable must live until the start below, because the parameter holds its address.
        size_t size = static_cast<size_t>(c.num("L")) / 8;
        std::vector<VARL_PARAM> p = {VARL_PARAM_make_size("size", &size)};
        // A sample with an empty S passes no "custom" at all, so it also shows that the default
        // customisation is the empty one.
        if (!custom.empty()) p.push_back(octets("custom", custom));
        p.push_back(VARL_PARAM_make_terminator());
        ASSERT_EQ(m.start(c.bytes("KEY"), p.data()), 1);
        EXPECT_EQ(m.run(c.bytes("DATA"), c.num("XOF") == 1), c.str("OUT"));
    }
}

TEST(Kmac, NamesDefaultsAndRestartUnderTheSameKey) {
    // The two spellings, without and with the hyphen, must both find their algorithm.
    Mac a("KMAC128"), b("KMAC-256");
    ASSERT_NE(a.ctx(), nullptr);
    ASSERT_NE(b.ctx(), nullptr);
    EXPECT_EQ(EVP_MAC_CTX_output_size(a.ctx()), 32u);
    EXPECT_EQ(EVP_MAC_CTX_output_size(b.ctx()), 64u);
    // The block size is the Keccak rate, 200 bytes less twice the strength in bytes: 200 - 2*16 =
    // 168 for KMAC128 and 200 - 2*32 = 136 for KMAC256.
    EXPECT_EQ(EVP_MAC_CTX_block_size_of(a.ctx()), 168u);
    EXPECT_EQ(EVP_MAC_CTX_block_size_of(b.ctx()), 136u);
    // No key has been set on this context yet, so there is nothing to fall back on. The BLAKE2
    // test expects the same reason when it starts without a key.
    EXPECT_EQ(a.start({}, nullptr), 0);
    EXPECT_EQ(last_reason(), 114u);
    const Bytes key = hex("404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f");
    ASSERT_EQ(a.start(key), 1);
    const std::string first = a.run(hex("00010203"));
    EXPECT_EQ(first, "e5780b0d3ea6f7d3a429c5706aa43a00fadbd7d49628839e3187243f456ee14e");
    // A null key reuses the one held by the context. Getting the first MAC again for the same
    // message shows that nothing of the finished message is left in the state.
    ASSERT_EQ(EVP_MAC_start(a.ctx(), nullptr, 0, nullptr), 1);
    EXPECT_EQ(a.run(hex("00010203")), first);
}

TEST(Kmac, KeyCustomAndSizeLimits) {
    Mac m("KMAC-128");
    // Key lengths from 4 to 256 bytes are accepted. Both ends are probed with the limit itself and
    // with the length just outside it, 3 and 257.
    EXPECT_EQ(m.start(Bytes(3, 1)), 0);
    EXPECT_EQ(last_reason(), 105u);
    EXPECT_EQ(m.start(Bytes(257, 1)), 0);
    EXPECT_EQ(m.start(Bytes(4, 1)), 1);
    EXPECT_EQ(m.start(Bytes(256, 1)), 1);
    // The largest output size taken is 0x1FFFFF bytes. In bits that is 0xFFFFF8, which still fits
    // in three bytes, while 0x200000 bytes would be 0x1000000 bits and need a fourth.
    size_t size = 0x1FFFFF;
    VARL_PARAM ok_size[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_terminator()};
    EXPECT_EQ(m.apply(ok_size), 1);
    // The array holds the address of size, so changing the variable is enough to change what the
    // next apply asks for.
    size = 0x200000;
    EXPECT_EQ(m.apply(ok_size), 0);
    EXPECT_EQ(last_reason(), 217u);
    const Bytes c256(256, 'c'), c257(257, 'c');
    VARL_PARAM custom[] = {octets("custom", c256), VARL_PARAM_make_terminator()};
    EXPECT_EQ(m.apply(custom), 1);
    // The customisation string may have 256 bytes and no more. Replacing the element in place
    // keeps the terminator that follows it.
    custom[0] = octets("custom", c257);
    EXPECT_EQ(m.apply(custom), 0);
    EXPECT_EQ(last_reason(), 111u);
    // Secrets only as octet strings.
    void* ptr = const_cast<uint8_t*>(c256.data());
    // An octet ref carries the address of a pointer instead of the bytes. Sixteen is an allowed
    // key length, so the refusal is about the parameter's type and not its size.
    VARL_PARAM ref[] = {VARL_PARAM_make_octet_ref("key", &ptr, 16), VARL_PARAM_make_terminator()};
    EXPECT_EQ(m.apply(ref), 0);
}

// KMAC absorbs the requested output length at the end of the message, and the XOF variant absorbs
// 0 in its place. The same key, message and size therefore give unrelated outputs.
TEST(Kmac, XofChangesTheOutputAndFinalChecksTheBuffer) {
    const Bytes key(32, 7), msg = hex("00010203");
    Mac plain("KMAC-128"), xof("KMAC-128");
    ASSERT_EQ(plain.start(key), 1);
    ASSERT_EQ(xof.start(key), 1);
    const std::string a = plain.run(msg), b = xof.run(msg, true);
    // 64 hex digits are the default 32 bytes. Equal lengths matter here, since otherwise the
    // inequality below could come from a truncated or failed run.
    ASSERT_EQ(a.size(), 64u);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_NE(a, b);
    Mac small("KMAC-128");
    ASSERT_EQ(small.start(key), 1);
    ASSERT_EQ(EVP_MAC_feed(small.ctx(), msg.data(), msg.size()), 1);
    // One byte less than the default 32-byte output.
    unsigned char out[31];
    EXPECT_EQ(EVP_MAC_finish_xof(small.ctx(), out, sizeof out), 0);  // the front end refuses
}

// ---- Poly1305

TEST(Poly1305Mac, Rfc8439TagsAndTheOneKeyRule) {
    // Each vector gets its own Mac, because a Poly1305 context accepts no second message under the
    // same key.
    for (const auto& c : tamzel_test::load_vectors("rfc7539/poly1305/rfc7539.txt")) {
        SCOPED_TRACE(c.line);
        Mac m("POLY1305");
        ASSERT_EQ(m.start(c.bytes("KEY")), 1);
        EXPECT_EQ(m.run(c.bytes("MSG")), to_hex(c.bytes("TAG")));
        // The key served its message: no restart without a new one.
        EXPECT_EQ(EVP_MAC_start(m.ctx(), nullptr, 0, nullptr), 0);
    }
    // RFC 8439 section 2.5.2.
    Mac m("POLY1305");
    ASSERT_EQ(m.start(hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b")), 1);
    // These 34 bytes make two full 16-byte blocks and a tail of 2, so the handling of a partial
    // last block is covered too.
    const std::string msg = "Cryptographic Forum Research Group";
    EXPECT_EQ(m.run(Bytes(msg.begin(), msg.end())), "a8061dc1305136c6c22b8baf0c0127a9");
}

TEST(Poly1305Mac, KeyThroughParametersAndItsLength) {
    Mac m("POLY1305");
    // A Poly1305 key is exactly 32 bytes, 16 for r and 16 for s, so 31 is refused.
    EXPECT_EQ(m.start(Bytes(31, 1)), 0);
    EXPECT_EQ(last_reason(), 105u);
    const Bytes key = hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");
    // The key argument of the start is null here and the key arrives as a parameter. This has to
    // count as a new key, or the one-message rule would refuse the start.
    VARL_PARAM p[] = {octets("key", key), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_MAC_start(m.ctx(), nullptr, 0, p), 1);  // a fresh key: one message
    const std::string msg = "Cryptographic Forum Research Group";
    EXPECT_EQ(m.run(Bytes(msg.begin(), msg.end())), "a8061dc1305136c6c22b8baf0c0127a9");
    // One byte short of the 16-byte tag.
    unsigned char out[15];
    size_t len = 0;
    EXPECT_EQ(EVP_MAC_finish(m.ctx(), out, &len, sizeof out), 0);
}

// ---- SipHash

TEST(SipHashMac, ReferenceTables) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    size_t n = 0;
    for (const auto& c : tamzel_test::load_vectors("siphash/siphash_vectors.txt")) {
        SCOPED_TRACE(c.line);
        Mac m("SIPHASH");
        size_t size = static_cast<size_t>(c.num("OUTLEN"));
        unsigned int cr = static_cast<unsigned int>(c.num("C")), dr = static_cast<unsigned int>(c.num("D"));
        // Output size and both round counts come from the row, so one loop covers each variant in
        // the file. They are passed with the key in one start, and the variables behind them stay
        // in scope for the run.
        VARL_PARAM p[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_uint("c-rounds", &cr),
                          VARL_PARAM_make_uint("d-rounds", &dr), VARL_PARAM_make_terminator()};
        ASSERT_EQ(m.start(key, p), 1);
        // The message is not stored in the file. It is rebuilt from its length as the bytes 0, 1,
        // 2 and so on, and LEN = 0 gives the empty message.
        Bytes msg(static_cast<size_t>(c.num("LEN")));
        for (size_t i = 0; i < msg.size(); i++) msg[i] = static_cast<uint8_t>(i);
        EXPECT_EQ(m.run(msg), c.str("OUT"));
        n++;
    }
    // Without this count a vector file that loaded empty or short would let the test pass with
    // little or nothing checked.
    EXPECT_GT(n, 64u);
}

TEST(SipHashMac, SizesRoundsAndRestarts) {
    Mac m("SIPHASH");
    // 12 is not an accepted output size. Size 0 is accepted below and means the default: after the
    // start the context reports 16 bytes.
    size_t size = 12;
    VARL_PARAM p[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_terminator()};
    EXPECT_EQ(m.apply(p), 0);
    size = 0;
    EXPECT_EQ(m.apply(p), 1);
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(m.start(Bytes(15, 0)), 0);
    ASSERT_EQ(m.start(key), 1);
    EXPECT_EQ(EVP_MAC_CTX_output_size(m.ctx()), 16u);
    // Both start at 9, so the 2 and 4 read back must have been written by the context. They are
    // the rounds of SipHash-2-4.
    unsigned int cr = 9, dr = 9;
    VARL_PARAM get[] = {VARL_PARAM_make_uint("c-rounds", &cr), VARL_PARAM_make_uint("d-rounds", &dr),
                        VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_MAC_CTX_read_params(m.ctx(), get), 1);
    EXPECT_EQ(cr, 2u);
    EXPECT_EQ(dr, 4u);
    const std::string first = m.run({});
    EXPECT_EQ(first, "a3817f04ba25a8e66df67214c7550293");
    ASSERT_EQ(EVP_MAC_start(m.ctx(), nullptr, 0, nullptr), 1);  // the saved keyed state
    EXPECT_EQ(m.run({}), first);
    // The context has finished its message, so it is started again before the short-buffer run.
    // The empty string then comes from the 15-byte buffer, which cannot take the 16-byte MAC.
    ASSERT_EQ(EVP_MAC_start(m.ctx(), nullptr, 0, nullptr), 1);
    EXPECT_EQ(m.run({}, false, 15), "");
    // The key only as a 16-byte octet string.
    void* ptr = const_cast<uint8_t*>(key.data());
    VARL_PARAM ref[] = {VARL_PARAM_make_octet_ref("key", &ptr, 16), VARL_PARAM_make_terminator()};
    EXPECT_EQ(m.apply(ref), 0);
}

// ---- BLAKE2 MACs

// RFC 7693 Appendix E: a grand hash over unkeyed and keyed hashes of
// generated inputs, for BLAKE2b and BLAKE2s.
void selftest_seq(uint8_t* out, size_t len, uint32_t seed) {
    // A Fibonacci-like sequence in wrapping 32-bit arithmetic, of which each output byte is the
    // top byte. With seed 1 the sums are DEAD4BAE, DEAD4BAF and BD5A975D (the carry is dropped),
    // so the first bytes are DE, DE and BD. The type must stay unsigned and 32 bits wide for the
    // grand hashes to match.
    uint32_t a = 0xDEAD4BAD * seed, b = 1;
    for (size_t i = 0; i < len; i++) {
        const uint32_t t = a + b;
        a = b;
        b = t;
        out[i] = static_cast<uint8_t>(t >> 24);
    }
}

// One body serves BLAKE2b and BLAKE2s, with the state types and functions as template arguments.
// Each of the 4 * 6 length pairs adds an unkeyed hash from the internal functions and a keyed one
// from the MAC front end to the grand hash. A single wrong byte in those 48 results changes the
// returned string.
template <class State, class Param, void (*Defaults)(Param*), void (*SetLen)(Param*, uint8_t),
          int (*Init)(State*, const Param*), int (*Update)(State*, const void*, size_t),
          int (*Final)(unsigned char*, State*)>
std::string rfc7693_selftest(const char* mac_name, const size_t (&md_len)[4], const size_t (&in_len)[6]) {
    State grand;
    Param gp;
    Defaults(&gp);
    // The grand hash is 32 bytes long for both algorithms, whatever outlen the loops are at.
    SetLen(&gp, 32);
    Init(&grand, &gp);
    uint8_t in[1024], key[64], md[64];
    for (size_t outlen : md_len) {
        for (size_t inlen : in_len) {
            selftest_seq(in, inlen, static_cast<uint32_t>(inlen));
            State s;
            Param p;
            Defaults(&p);
            SetLen(&p, static_cast<uint8_t>(outlen));
            Init(&s, &p);
            Update(&s, in, inlen);
            Final(md, &s);
            // The unkeyed digest goes in before the keyed one. The expected value depends on this
            // order and on the order of the two loops.
            Update(&grand, md, outlen);
            // The key is as long as the digest and is generated with that length as its seed.
            selftest_seq(key, outlen, static_cast<uint32_t>(outlen));
            Mac m(mac_name);
            size_t size = outlen;
            VARL_PARAM sp[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_terminator()};
            EXPECT_EQ(m.start(Bytes(key, key + outlen), sp), 1);
            EXPECT_EQ(EVP_MAC_CTX_output_size(m.ctx()), outlen);
            // run returns hex, while the grand hash takes raw bytes, so the MAC is decoded first.
            // The size check below reports a run that failed.
            const Bytes got = hex(m.run(Bytes(in, in + inlen)));
            EXPECT_EQ(got.size(), outlen);
            Update(&grand, got.data(), got.size());
        }
    }
    Final(md, &grand);
    return to_hex(md, 32);
}

TEST(Blake2Mac, Rfc7693SelfTest) {
    // The input lengths sit on both sides of a block edge: 128 and 129 for BLAKE2b, 64 and 65 for
    // BLAKE2s. Length 0 covers the empty message.
    constexpr size_t b_md[4] = {20, 32, 48, 64}, b_in[6] = {0, 3, 128, 129, 255, 1024};
    constexpr size_t s_md[4] = {16, 20, 28, 32}, s_in[6] = {0, 3, 64, 65, 255, 1024};
    // The extra parentheses keep the macro from splitting its arguments at the commas of the
    // template list.
    EXPECT_EQ((rfc7693_selftest<BLAKE2B_STATE, BLAKE2B_PARAM, BLAKE2b_param_defaults, BLAKE2b_param_set_digest_length,
                                BLAKE2b_init, BLAKE2b_update, BLAKE2b_final>("BLAKE2BMAC", b_md, b_in)),
              "c23a7800d98123bd10f506c61e29da5603d763b8bbad2e737f5e765a7bccd475");
    EXPECT_EQ((rfc7693_selftest<BLAKE2S_STATE, BLAKE2S_PARAM, BLAKE2s_param_defaults, BLAKE2s_param_set_digest_length,
                                BLAKE2s_init, BLAKE2s_update, BLAKE2s_final>("BLAKE2SMAC", s_md, s_in)),
              "6a411f08ce25adcdfb02aba641451cec53c598b24f4fc787fbdc88797f4c1dfe");
}

TEST(Blake2Mac, KeySizeCustomAndSaltLimits) {
    Mac b("BLAKE2BMAC"), s("BLAKE2SMAC");
    EXPECT_EQ(EVP_MAC_start(b.ctx(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(last_reason(), 114u);
    // The longest BLAKE2b key is 64 bytes: 65 is refused and 64 is taken.
    EXPECT_EQ(b.start(Bytes(65, 1)), 0);
    EXPECT_EQ(last_reason(), 105u);
    EXPECT_EQ(b.start(Bytes(64, 1)), 1);
    // One more than the 32 bytes BLAKE2s can produce.
    size_t size = 33;
    VARL_PARAM p[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_terminator()};
    EXPECT_EQ(s.apply(p), 0);
    EXPECT_EQ(last_reason(), 113u);
    size = 16;
    EXPECT_EQ(s.apply(p), 1);
    ASSERT_EQ(s.start(Bytes(32, 2)), 1);
    EXPECT_EQ(EVP_MAC_CTX_output_size(s.ctx()), 16u);
    // 32 hex digits, that is the 16 bytes set before the start. The size applied earlier survives
    // a start that brings a key.
    EXPECT_EQ(s.run(Bytes(3, 'a')).size(), 32u);
    // BLAKE2s has room for 8 bytes each of personalisation and salt, so nine is one too many for
    // both. Each has its own reason code, 111 for "custom" and 112 for "salt".
    const Bytes nine(9, 'p'), eight(8, 's');
    VARL_PARAM custom[] = {octets("custom", nine), VARL_PARAM_make_terminator()};
    EXPECT_EQ(s.apply(custom), 0);
    EXPECT_EQ(last_reason(), 111u);
    VARL_PARAM salt[] = {octets("salt", eight), VARL_PARAM_make_terminator()};
    EXPECT_EQ(s.apply(salt), 1);
    salt[0] = octets("salt", nine);
    EXPECT_EQ(s.apply(salt), 0);
    EXPECT_EQ(last_reason(), 112u);
    void* ptr = const_cast<uint8_t*>(eight.data());
    // Eight bytes would be a valid salt, so only the reference type can be the cause of the
    // refusal.
    VARL_PARAM ref[] = {VARL_PARAM_make_octet_ref("salt", &ptr, 8), VARL_PARAM_make_terminator()};
    EXPECT_EQ(s.apply(ref), 0);
}

TEST(Blake2Mac, SaltAndPersonalisationChangeTheMac) {
    // Salt and personalisation have the same length but different contents, so the three MACs
    // below must differ pairwise.
    const Bytes key(32, 3), msg(40, 'm'), salt(8, 1), custom(8, 2);
    Mac plain("BLAKE2SMAC"), salted("BLAKE2SMAC"), personal("BLAKE2SMAC");
    ASSERT_EQ(plain.start(key), 1);
    VARL_PARAM sp[] = {octets("salt", salt), VARL_PARAM_make_terminator()};
    ASSERT_EQ(salted.start(key, sp), 1);
    VARL_PARAM cp[] = {octets("custom", custom), VARL_PARAM_make_terminator()};
    ASSERT_EQ(personal.start(key, cp), 1);
    const std::string a = plain.run(msg), b = salted.run(msg), c = personal.run(msg);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    // A restart keeps key, salt and size.
    ASSERT_EQ(EVP_MAC_start(salted.ctx(), nullptr, 0, nullptr), 1);
    EXPECT_EQ(salted.run(msg), b);
}

TEST(MacDuplicates, EveryRowContinuesFromACopy) {
    struct Row {
        const char* name;
        size_t keylen;
    };
    for (const Row& r : {Row{"KMAC-128", 32}, Row{"KMAC-256", 32}, Row{"SIPHASH", 16}, Row{"POLY1305", 32},
                         Row{"BLAKE2BMAC", 64}, Row{"BLAKE2SMAC", 32}}) {
        SCOPED_TRACE(r.name);
        Mac a(r.name), b(r.name);
        // 50 bytes end inside a block for each of these MACs, for example 3 * 16 + 2 for Poly1305.
        // The copy is only right if it carries the buffered bytes along with the chaining state.
        const Bytes key(r.keylen, 0x4b), head(50, 'h'), tail(70, 't');
        ASSERT_EQ(a.start(key), 1);
        ASSERT_EQ(b.start(key), 1);
        ASSERT_EQ(EVP_MAC_feed(a.ctx(), head.data(), head.size()), 1);
        EVP_MAC_CTX* dup = EVP_MAC_CTX_dup(a.ctx());
        ASSERT_NE(dup, nullptr);
        Bytes whole(head);
        whole.insert(whole.end(), tail.begin(), tail.end());
        // The reference comes from the second context, which takes all 120 bytes in one piece.
        const std::string want = b.run(whole);
        ASSERT_EQ(EVP_MAC_feed(dup, tail.data(), tail.size()), 1);
        unsigned char out[64];
        size_t len = 0;
        ASSERT_EQ(EVP_MAC_finish(dup, out, &len, sizeof out), 1);
        EXPECT_EQ(to_hex(out, len), want);
        // The duplicate belongs to no Mac object, so it is released by hand.
        EVP_MAC_CTX_dispose(dup);
    }
}

}  // namespace

#include "internal/evp_mac_kdf.h"

namespace {

// Each MAC's own final refuses a buffer shorter than its MAC, whatever the
// front end checked before.
TEST(MacFinals, RefuseShortBuffersThemselves) {
    struct Row {
        const char* name;
        size_t keylen;
        const char* sub;
        size_t macsize;
    };
    // sub names the digest or cipher that HMAC and CMAC are built on; the other rows need none.
    // macsize is the full MAC length in bytes.
    for (const Row& r : {Row{"HMAC", 16, "SHA2-256", 32}, Row{"KMAC-128", 32, nullptr, 32},
                         Row{"SIPHASH", 16, nullptr, 16}, Row{"POLY1305", 32, nullptr, 16},
                         Row{"BLAKE2BMAC", 64, nullptr, 64}, Row{"BLAKE2SMAC", 32, nullptr, 32},
                         Row{"CMAC", 16, "AES-128-CBC", 16}}) {
        SCOPED_TRACE(r.name);
        Mac m(r.name);
        const Bytes key(r.keylen, 0x21);
        std::vector<VARL_PARAM> p;
        // HMAC takes its algorithm as "digest" and CMAC as "cipher". The name is turned into a
        // string so that == compares text and not pointers.
        if (r.sub) p.push_back(VARL_PARAM_make_utf8_string(std::string(r.name) == "CMAC" ? "cipher" : "digest",
                                                            const_cast<char*>(r.sub), 0));
        p.push_back(VARL_PARAM_make_terminator());
        ASSERT_EQ(m.start(key, p.data()), 1);
        EVP_MAC_CTX* ctx = m.ctx();
        unsigned char out[64];
        size_t len = 0;
        // Calls the final function straight from the method table on the algorithm's own context,
        // so EVP_MAC_finish cannot refuse first.
        EXPECT_EQ(tamzel::call(ctx->meth->fns.final, ctx->algctx, out, &len, r.macsize - 1), 0);
        // The refused call must not have used up the state: the same context still finishes when
        // given exactly macsize bytes.
        EXPECT_EQ(tamzel::call(ctx->meth->fns.final, ctx->algctx, out, &len, r.macsize), 1);
        EXPECT_EQ(len, r.macsize);
    }
}

}  // namespace
