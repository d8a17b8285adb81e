// The base64, cipher and digest filters: known answers, their edge cases
// and round trips of 0 to 70000 bytes through memory and pair BIOs, with
// and without a filter that makes transfers short and asks for retries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/bn_rand_source.h"
#include "support/hex.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"
#include "varnel/evp.h"
#include "varnel/evp_filters.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// The top byte of the 32-bit state is used, as the low bits of this generator have short periods.
// Equal arguments give equal bytes.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<unsigned char>(seed >> 24);
    }
    return b;
}

// Returns a copy of what the memory BIO holds now, so the text stays usable after the chain is
// released. A missing buffer or null data reads as an empty string.
std::string mem_text(BIO* mem) {
    BUF_MEM* m = nullptr;
    m = static_cast<BUF_MEM*>(BIO_ctrl_ptr_result(mem, BIO_CTRL_GET_BUF_MEM, 0));
    return m != nullptr && m->data != nullptr ? std::string(m->data, m->length) : std::string();
}

// EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
BIO* filter(const BIO_meth* m) {
    BIO* f = BIO_create(m);
    EXPECT_NE(f, nullptr);
    return f;
}

// Tells a transfer that can be repeated later from an end of data or a failure; all of them return
// a result of 0 or less.
bool retrying(const BIO* b) { return BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY) != 0; }

// Makes a filter stack for one end of a transfer; the bottom BIO is given.
using Stack = std::function<BIO*(BIO* bottom)>;

// Writes `data` through the writer stack over end a of a pair and reads it
// back through the reader stack over end b, both sides taking turns; the
// pair's buffers are small so that writes and reads keep asking for retries.
Bytes through_pair(const Bytes& data, const Stack& writer, const Stack& reader, size_t piece) {
    BIO *a = nullptr, *b = nullptr;
    // With 700 bytes each way, a larger piece cannot pass in one go, so the writer has to cope
    // with short writes and full buffers.
    EXPECT_EQ(BIO_new_pair(&a, 700, &b, 700), 1);
    BIO* w = writer(a);
    BIO* r = reader(b);
    Bytes out;
    size_t off = 0;
    bool flushed = false, shut = false;
    std::vector<unsigned char> buf(piece + 7);
    // Each turn makes at most one writer step and one read, so neither side can wait for the other
    // for ever. The bound ends a transfer that has stalled, and the caller's comparison then
    // fails.
    for (int guard = 0; guard < 10000000; guard++) {
        if (off < data.size()) {
            int n = static_cast<int>(std::min(piece, data.size() - off));
            int k = BIO_write_bytes(w, data.data() + off, n);
            if (k > 0) {
                // Only the accepted bytes are counted. After a retry `off` is unchanged and the
                // same data is offered again.
                off += static_cast<size_t>(k);
            } else if (!retrying(w)) {
                ADD_FAILURE() << "write failed at " << off;
                break;
            }
        } else if (!flushed) {
            // The flush pushes out what the filters still hold, such as a partial line or a
            // padding block. That may not fit into the pair either, so it is repeated until it
            // succeeds.
            long k = BIO_ctrl(w, BIO_CTRL_FLUSH, 0, nullptr);
            if (k > 0) {
                flushed = true;
            } else if (!retrying(w)) {
                ADD_FAILURE() << "flush failed";
                break;
            }
        } else if (!shut) {
            // This must wait for the flush, as nothing can be written afterwards. From here on an
            // empty pair means the end of data to the reader instead of a retry.
            BIO_ctrl(a, BIO_CTRL_SHUTDOWN_WR, 0, nullptr);
            shut = true;
        }
        int k = BIO_read_bytes(r, buf.data(), static_cast<int>(buf.size()));
        if (k > 0) {
            out.insert(out.end(), buf.begin(), buf.begin() + k);
        } else if (!retrying(r)) {
            // With the writing side shut, a read that gives nothing and asks for no retry is the
            // normal end. Before that, an error or an end of file means that data was lost.
            if (shut)
                break;
            if (k < 0 || BIO_ctrl(r, BIO_CTRL_EOF, 0, nullptr) == 1) {
                ADD_FAILURE() << "read ended early at " << out.size();
                break;
            }
        }
    }
    // Each release also frees the pair's end at the bottom of the stack, and it is reached after a
    // failure as well.
    BIO_release_chain(w);
    BIO_release_chain(r);
    return out;
}

// Through memory: all written and flushed first, then read back.
Bytes through_memory(const Bytes& data, const Stack& writer, const Stack& reader, size_t piece) {
    BIO* mem = BIO_create(BIO_sink_memory());
    // With 0 set here, reading the drained memory gives an end of data rather than a request to
    // retry.
    BIO_ctrl(mem, BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr);
    BIO* w = writer(mem);
    for (size_t off = 0; off < data.size(); off += piece) {
        int n = static_cast<int>(std::min(piece, data.size() - off));
        // Memory takes whatever it is given, so a short write is a failure here, unlike in
        // through_pair.
        EXPECT_EQ(BIO_write_bytes(w, data.data() + off, n), n);
    }
    EXPECT_EQ(BIO_ctrl(w, BIO_CTRL_FLUSH, 0, nullptr), 1);
    // Must come before the release: freeing the writer's chain with the memory still linked would
    // take away the data the reader needs. The memory is freed later with the reader's chain.
    BIO_unlink(mem);  // the writer's filters go, the memory stays
    BIO_release_chain(w);
    BIO* r = reader(mem);
    Bytes out;
    std::vector<unsigned char> buf(piece);
    for (;;) {
        int k = BIO_read_bytes(r, buf.data(), static_cast<int>(buf.size()));
        if (k <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + k);
    }
    BIO_release_chain(r);
    return out;
}

// Puts the filter for short transfers directly above the bottom BIO, so the filter under test
// meets the retries on its own reads and writes. The result is the top of the whole stack.
BIO* with_nbio(BIO* top, BIO* bottom) {
    BIO* nb = filter(BIO_filter_nbio_test());
    BIO_chain_append(nb, bottom);
    return BIO_chain_append(top, nb);
}

Stack base64_stack(bool nbio, bool no_nl) {
    // The flags are captured by value because the returned function runs after base64_stack has
    // returned.
    return [=](BIO* bottom) {
        BIO* f = filter(BIO_filter_base64());
        if (no_nl)
            BIO_add_flags(f, BIO_FLAGS_BASE64_NO_NL);
        return nbio ? with_nbio(f, bottom) : BIO_chain_append(f, bottom);
    };
}

// The ciphertext expected in Sp80038aCbcVector depends on this key and the IV below. The round
// trips use them too, but would work with other values.
const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const unsigned char kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Holds the fetched cipher for a test. It has to outlive the stacks made from it, since they
// capture the bare pointer.
struct Cipher {
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, "AES-128-CBC", nullptr);
    ~Cipher() { EVP_CIPHER_release(c); }
};

Stack cipher_stack(const EVP_CIPHER* c, int enc, bool nbio) {
    return [=](BIO* bottom) {
        BIO* f = filter(BIO_filter_cipher());
        // `enc` is 1 to encrypt and 0 to decrypt. The key and IV are installed before the filter
        // is linked to anything, so no data can reach it without them.
        EXPECT_EQ(BIO_install_cipher(f, c, kKey, kIv, enc), 1);
        return nbio ? with_nbio(f, bottom) : BIO_chain_append(f, bottom);
    };
}

// 0 to 200 covers the remainders for groups of 3, cipher blocks of 16 and lines of 48 bytes. The
// next values lie around powers of two, where buffers tend to end, and the steps of 4999 change
// the remainder each time, by 1 modulo 3 and by 7 modulo 16.
std::vector<size_t> sizes() {
    std::vector<size_t> s;
    for (size_t n = 0; n <= 200; n++)
        s.push_back(n);
    for (size_t n : {1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 8191u, 8192u, 8193u})
        s.push_back(n);
    for (size_t n = 211; n <= 70000; n += 4999)
        s.push_back(n);
    s.push_back(70000);
    return s;
}

TEST(Base64Filter, RoundTripsThroughMemory) {
    for (bool no_nl : {false, true}) {
        for (size_t n : sizes()) {
            SCOPED_TRACE(testing::Message() << "no_nl " << no_nl << " size " << n);
            Bytes data = pattern(n, static_cast<uint32_t>(n));
            // Multiples of 7 go in tiny pieces of 1 to 13 bytes, other sizes in pieces of 1000 to
            // 3999. Size 14 is written 2 bytes at a time, and 70000 goes 9 at a time.
            size_t piece = n % 7 == 0 ? 1 + n % 13 : 1000 + n % 3000;
            ASSERT_EQ(through_memory(data, base64_stack(false, no_nl), base64_stack(false, no_nl), piece), data);
        }
    }
}

TEST(Base64Filter, RoundTripsThroughPairsWithRetries) {
    for (bool nbio : {false, true}) {
        for (bool no_nl : {false, true}) {
            for (size_t n : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 1024u, 1500u, 4097u, 20000u, 70000u}) {
                SCOPED_TRACE(testing::Message() << "nbio " << nbio << " no_nl " << no_nl << " size " << n);
                Bytes data = pattern(n, 99);
                // The piece follows from the size: 1500 gives 1501, more than the pair holds,
                // while 20000 and 70000 give single bytes.
                ASSERT_EQ(through_pair(data, base64_stack(nbio, no_nl), base64_stack(nbio, no_nl), 1 + n % 2000),
                          data);
            }
        }
    }
}

TEST(Base64Filter, WhatReachesTheNextBio) {
    struct Case {
        size_t n;
        bool no_nl;
        size_t before_flush;
        std::string after_flush;  // "" means: same length check only
    } cases[] = {
        {1, false, 0, "AA==\n"},
        {1, true, 0, "AA=="},
        {47, false, 0, ""},
        {48, false, 65, ""},
        {3, true, 4, "AAAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        BIO* mem = BIO_create(BIO_sink_memory());
        BIO* f = base64_stack(false, c.no_nl)(mem);
        Bytes zeros(c.n, 0);
        // The filter reports all input as taken even when it holds it back: 47 bytes with newlines
        // on leave the memory empty until the flush.
        ASSERT_EQ(BIO_write_bytes(f, zeros.data(), static_cast<int>(c.n)), static_cast<int>(c.n));
        // A full line of 48 bytes passes at once as 65 characters. Without newlines a single group
        // of three is enough to be passed on.
        EXPECT_EQ(mem_text(mem).size(), c.before_flush);
        EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), 1);
        if (!c.after_flush.empty()) {
            EXPECT_EQ(mem_text(mem), c.after_flush);
        }
        BIO_release_chain(f);
    }
}

// Reads everything through a base64 filter over the given text.
std::string decode_text(const std::string& text, bool no_nl, int* eof = nullptr) {
    BIO* mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    BIO* f = base64_stack(false, no_nl)(mem);
    std::string out;
    char buf[100];
    for (;;) {
        int k = BIO_read_bytes(f, buf, sizeof(buf));
        if (k <= 0)
            break;
        out.append(buf, static_cast<size_t>(k));
    }
    // The end of file is asked for after the read loop, which has to reach the end first, and
    // before the chain is gone.
    if (eof != nullptr)
        *eof = static_cast<int>(BIO_ctrl(f, BIO_CTRL_EOF, 0, nullptr));
    BIO_release_chain(f);
    return out;
}

TEST(Base64Filter, ReadingSkipsHeadersAndStopsAtTheEnd) {
    // The BEGIN line is no base64 and is skipped; the '-' of the END line stops decoding, so the
    // text behind it is not returned.
    EXPECT_EQ(decode_text("-----BEGIN THING-----\nQUJD\nREVG\n-----END THING-----\ngarbage\n", false), "ABCDEF");
    EXPECT_EQ(decode_text("Zm9vYmFy\n", false), "foobar");
    // No newline at all: decoding starts only at a complete line.
    EXPECT_EQ(decode_text("Zm9vYmFy", false), "");
    EXPECT_EQ(decode_text("Zm9vYmFy", true), "foobar");
    // A long first line without a newline is dropped up to its newline.
    EXPECT_EQ(decode_text(std::string(1024, 'A') + "AAAA\nQUJD\n", false), "ABC");
    int eof = 0;
    // The bad character in the second line also costs the good first line, as both are decoded in
    // the same read. The filter then reports the end of file, as it does for the unfinished group
    // "QU".
    EXPECT_EQ(decode_text("QUJD\nQU!D\n", false, &eof), "");
    EXPECT_EQ(eof, 1);
    EXPECT_EQ(decode_text("QU", true, &eof), "");
    EXPECT_EQ(eof, 1);
}

// SP 800-38A F.2.1 (CBC-AES128.Encrypt) through the cipher filter, with the
// padding block the filter's final step adds.
TEST(CipherFilter, Sp80038aCbcVector) {
    Cipher aes;
    ASSERT_NE(aes.c, nullptr);
    Bytes plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    BIO* mem = BIO_create(BIO_sink_memory());
    BIO* f = cipher_stack(aes.c, 1, false)(mem);
    // The result counts plaintext bytes, although the filter produces a different amount of
    // output.
    ASSERT_EQ(BIO_write_bytes(f, plain.data(), 64), 64);
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), 1);  // the final step runs once
    std::string text = mem_text(mem);
    // 64 bytes already fill whole blocks, so the padding adds a block of 16 and gives 80. A second
    // final step would make the text longer still.
    ASSERT_EQ(text.size(), 80u);
    // Just the first four blocks belong to the published vector, so the padding block is left out
    // of the comparison.
    EXPECT_EQ(to_hex(Bytes(text.begin(), text.begin() + 64)),
              "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
              "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_GET_CIPHER_STATUS, 0, nullptr), 1);
    BIO_release_chain(f);
}

TEST(CipherFilter, RoundTripsAndBadPadding) {
    Cipher aes;
    ASSERT_NE(aes.c, nullptr);
    for (size_t n : sizes()) {
        SCOPED_TRACE(n);
        Bytes data = pattern(n, 5);
        size_t piece = 1 + n % 5000;
        // Sizes that are multiples of 16, 0 among them, gain a whole padding block that the
        // reading side has to remove again.
        ASSERT_EQ(through_memory(data, cipher_stack(aes.c, 1, false), cipher_stack(aes.c, 0, false), piece), data);
    }
    for (bool nbio : {false, true}) {
        for (size_t n : {0u, 15u, 16u, 17u, 4096u, 70000u}) {
            SCOPED_TRACE(n);
            Bytes data = pattern(n, 6);
            ASSERT_EQ(through_pair(data, cipher_stack(aes.c, 1, nbio), cipher_stack(aes.c, 0, nbio), 777), data);
        }
    }
    // A ciphertext whose padding is wrong: status 0 once all was read.
    Bytes junk = pattern(32, 8);
    BIO* mem = BIO_new_mem_buf(junk.data(), 32);
    BIO* f = cipher_stack(aes.c, 0, false)(mem);
    unsigned char buf[64];
    // The status is settled by the final step, which runs when the source is exhausted, so
    // everything is read before asking.
    while (BIO_read_bytes(f, buf, sizeof(buf)) > 0) {
    }
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_GET_CIPHER_STATUS, 0, nullptr), 0);
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_EOF, 0, nullptr), 1);
    BIO_release_chain(f);
}

TEST(DigestFilter, HashesWhatPassesBothWays) {
    BIO* mem = BIO_create(BIO_sink_memory());
    BIO* md = filter(BIO_filter_digest());
    // The control call takes a plain void pointer, hence the cast that removes const.
    ASSERT_EQ(BIO_ctrl(md, BIO_CTRL_SET_MD, 0, const_cast<EVP_MD*>(EVP_builtin_sha256())), 1);
    BIO_chain_append(md, mem);
    ASSERT_EQ(BIO_write_bytes(md, "ab", 2), 2);
    // The two writes must give the digest of "abc" as a whole, so the state has to carry over
    // between them.
    ASSERT_EQ(BIO_write_bytes(md, "c", 1), 1);
    EXPECT_EQ(mem_text(mem), "abc");
    unsigned char small[31];
    EXPECT_EQ(BIO_gets(md, reinterpret_cast<char*>(small), 31), 0);  // too small: context untouched
    unsigned char value[32];
    ASSERT_EQ(BIO_gets(md, reinterpret_cast<char*>(value), 32), 32);
    // FIPS 180-2 appendix B.1.
    EXPECT_EQ(to_hex(Bytes(value, value + 32)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const EVP_MD* got = nullptr;
    EXPECT_EQ(BIO_ctrl(md, BIO_CTRL_GET_MD, 0, &got), 1);
    EXPECT_EQ(got, EVP_builtin_sha256());

    // Reading: reset starts a new digest.
    EXPECT_EQ(BIO_ctrl(md, BIO_CTRL_RESET, 0, nullptr), 1);
    // Written below the digest filter, so these bytes are hashed just when they are read through
    // it.
    BIO_write_bytes(mem, "abc", 3);
    char text[3];
    ASSERT_EQ(BIO_read_bytes(md, text, 3), 3);
    ASSERT_EQ(BIO_gets(md, reinterpret_cast<char*>(value), 32), 32);
    EXPECT_EQ(to_hex(Bytes(value, value + 32)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A context set in place of the filter's own: the old one goes with it.
    EVP_MD_CTX* fresh = EVP_MD_CTX_alloc();
    // The new context is initialised before it is handed over. After that the test leaves it to
    // the filter and does not dispose of it itself.
    ASSERT_EQ(EVP_DigestInitEngine(fresh, EVP_builtin_sha256(), nullptr), 1);
    EXPECT_EQ(BIO_ctrl(md, BIO_CTRL_SET_MD_CTX, 0, fresh), 1);
    EVP_MD_CTX* now = nullptr;
    EXPECT_EQ(BIO_ctrl(md, BIO_CTRL_GET_MD_CTX, 0, &now), 1);
    EXPECT_EQ(now, fresh);
    BIO_release_chain(md);
}

TEST(DigestFilter, UnderBase64RoundTrip) {
    // base64 over digest over memory: the digest sees the text.
    Bytes data = pattern(5000, 3);
    BIO* mem = BIO_create(BIO_sink_memory());
    BIO* md = filter(BIO_filter_digest());
    ASSERT_EQ(BIO_ctrl(md, BIO_CTRL_SET_MD, 0, const_cast<EVP_MD*>(EVP_builtin_sha256())), 1);
    // The inner append runs first and puts the digest on the memory; base64 then goes on top of
    // both.
    BIO* top = BIO_chain_append(filter(BIO_filter_base64()), BIO_chain_append(md, mem));
    ASSERT_EQ(BIO_write_bytes(top, data.data(), 5000), 5000);
    // 5000 bytes are 104 lines and 8 bytes over. The flush sends that remainder through the
    // digest, so the hash and the stored text both cover the complete encoding.
    ASSERT_EQ(BIO_ctrl(top, BIO_CTRL_FLUSH, 0, nullptr), 1);
    std::string text = mem_text(mem);
    unsigned char value[32], expect[32];
    unsigned int len = 0;
    // Asked of the digest filter itself, not of the top of the stack. The value is then compared
    // with a separate hash of the stored text.
    ASSERT_EQ(BIO_gets(md, reinterpret_cast<char*>(value), 32), 32);
    ASSERT_EQ(EVP_DigestOneShot(text.data(), text.size(), expect, &len, EVP_builtin_sha256(), nullptr), 1);
    EXPECT_EQ(to_hex(Bytes(value, value + 32)), to_hex(Bytes(expect, expect + 32)));
    BIO_release_chain(top);
}

// Fills the buffer with 0, 1, 2 and so on, wrapping after 255. The counter is static and goes on
// across calls and tests, so two streams made from the same data can differ; the tests compare
// lengths and decoded data, not whole streams.
int counting_source(int, unsigned char* buf, size_t num, unsigned int) {
    static unsigned char next = 0;
    for (size_t i = 0; i < num; i++)
        buf[i] = next++;
    return 1;
}

// Installs the predictable source for one scope and removes it when the scope ends, also when an
// ASSERT returns early.
struct RandSource {
    RandSource() { bn_test_only_install_rand_source(&counting_source); }
    ~RandSource() { bn_test_only_install_rand_source(nullptr); }
};

Stack reliable_stack(const EVP_MD* md, bool nbio) {
    return [=](BIO* bottom) {
        BIO* f = filter(BIO_filter_reliable());
        // The digest has to be set before any transfer, since the filter passes nothing without
        // one, as NothingWithoutADigest shows.
        EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_SET_MD, 0, const_cast<EVP_MD*>(md)), 1);
        return nbio ? with_nbio(f, bottom) : BIO_chain_append(f, bottom);
    };
}

// The stream a writer makes of `data` written at once and flushed.
std::string reliable_stream(const Bytes& data, const EVP_MD* md) {
    BIO* mem = BIO_create(BIO_sink_memory());
    BIO* f = reliable_stack(md, false)(mem);
    // Empty data makes no write at all, and the flush alone has to produce the stream.
    if (!data.empty()) {
        EXPECT_EQ(BIO_write_bytes(f, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    }
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), 1);
    std::string text = mem_text(mem);
    BIO_release_chain(f);
    return text;
}

// Reads a stream back; `result` receives the filter's read result.
Bytes reliable_read(const std::string& stream, const EVP_MD* md, long* result = nullptr, long* eof = nullptr) {
    BIO* mem = BIO_new_mem_buf(stream.data(), static_cast<int>(stream.size()));
    BIO* f = reliable_stack(md, false)(mem);
    Bytes out;
    unsigned char buf[1000];
    for (;;) {
        int k = BIO_read_bytes(f, buf, sizeof(buf));
        if (k <= 0)
            break;
        out.insert(out.end(), buf, buf + k);
    }
    // Both values are taken after the loop has met the end or an error, and before the release.
    // The result is 1 for a stream that checked out and 0 for a refused one.
    if (result != nullptr)
        *result = BIO_ctrl(f, BIO_CTRL_INFO, 0, nullptr);
    if (eof != nullptr)
        *eof = BIO_ctrl(f, BIO_CTRL_EOF, 0, nullptr);
    BIO_release_chain(f);
    return out;
}

TEST(ReliableFilter, DataInSameDataOut) {
    RandSource rand;
    EVP_MD* fetched = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(fetched, nullptr);
    // The same sizes run with the built-in digest and with one obtained by name, as the filter has
    // to work with either kind.
    for (const EVP_MD* md : {EVP_builtin_sha256(), static_cast<const EVP_MD*>(fetched)}) {
        for (size_t n : sizes()) {
            SCOPED_TRACE(n);
            Bytes data = pattern(n, 11);
            // Pieces run from 1 to 4500 bytes, so some exceed a block of 4096 and many end in the
            // middle of one.
            ASSERT_EQ(through_memory(data, reliable_stack(md, false), reliable_stack(md, false), 1 + n % 4500),
                      data);
        }
        for (size_t n : {0u, 1u, 4096u, 4097u, 70000u}) {
            SCOPED_TRACE(n);
            Bytes data = pattern(n, 12);
            ASSERT_EQ(through_pair(data, reliable_stack(md, true), reliable_stack(md, true), 3000), data);
        }
    }
    // Released after the loops because the stacks hold the bare pointer.
    EVP_MD_release(fetched);
}

TEST(ReliableFilter, BlockLayout) {
    RandSource rand;
    const EVP_MD* md = EVP_builtin_sha256();
    // Signature (2 x 32), a block of 4096 and one of 904.
    std::string s = reliable_stream(pattern(5000, 1), md);
    ASSERT_EQ(s.size(), 64u + (4 + 4096 + 32) + (4 + 904 + 32));
    // The length stands in front of the payload with its high byte first: 4096 is 00001000. The
    // second block starts 4 + 4096 + 32 = 4132 bytes further on, and its 904 is 00000388.
    EXPECT_EQ(to_hex(Bytes(s.begin() + 64, s.begin() + 68)), "00001000");
    EXPECT_EQ(to_hex(Bytes(s.begin() + 64 + 4132, s.begin() + 68 + 4132)), "00000388");
    // Exactly 4096 bytes: the full block waits until the flush, which sends
    // no further block.
    BIO* mem = BIO_create(BIO_sink_memory());
    BIO* f = reliable_stack(md, false)(mem);
    Bytes data = pattern(4096, 2);
    ASSERT_EQ(BIO_write_bytes(f, data.data(), 4096), 4096);
    // The signature is already out after the write, but not a byte of the block.
    EXPECT_EQ(mem_text(mem).size(), 64u);
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(mem_text(mem).size(), 64u + 4 + 4096 + 32);
    BIO_release_chain(f);
}

TEST(ReliableFilter, CorruptionStopsTheReader) {
    RandSource rand;
    const EVP_MD* md = EVP_builtin_sha256();
    // Makes three blocks, of 4096, 4096 and 1808 bytes.
    Bytes data = pattern(10000, 3);
    std::string s = reliable_stream(data, md);
    // -5 is not an expected answer, so a value of 0 or 1 later on must have come from the filter.
    long result = -5, eof = -5;
    ASSERT_EQ(reliable_read(s, md, &result), data);
    EXPECT_EQ(result, 1);
    // One payload byte of the second block changed: the first block arrives.
    std::string bad = s;
    // The offset skips the signature, the first block and the 4 length bytes of the second, and
    // hits payload byte 6.
    bad[64 + 4132 + 10] ^= 1;
    Bytes got = reliable_read(bad, md, &result, &eof);
    EXPECT_EQ(got, Bytes(data.begin(), data.begin() + 4096));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(eof, 1);
    // Two blocks swapped: refused at the first of them.
    std::string a = reliable_stream(pattern(8192, 4), md);
    // 8192 bytes make two blocks of equal size, so the swapped stream still has a valid layout and
    // an intact payload. The refusal shows that a block's check value depends on what came before
    // it.
    std::string swapped = a.substr(0, 64) + a.substr(64 + 4132, 4132) + a.substr(64, 4132) + a.substr(64 + 8264);
    EXPECT_TRUE(reliable_read(swapped, md, &result).empty());
    EXPECT_EQ(result, 0);
    // The signature changed, or another digest on the reading side.
    std::string sig = s;
    sig[3] ^= 0x80;
    EXPECT_TRUE(reliable_read(sig, md, &result).empty());
    EXPECT_EQ(result, 0);
    // SHA-1 values have 20 bytes while the stream was made with 32, so the signature does not
    // match either.
    EXPECT_TRUE(reliable_read(s, EVP_builtin_sha1(), &result).empty());
    EXPECT_EQ(result, 0);
}

TEST(ReliableFilter, OversizedHeaderIsRefused) {
    RandSource rand;
    const EVP_MD* md = EVP_builtin_sha256();
    std::string s = reliable_stream(pattern(10, 5), md);
    // 4097 is one more than a block may hold. The other two are near 2^32: adding 32 to 0xfffffff0
    // in 32 bits wraps round to 16, and 0xffffffff is -1 as a signed int.
    for (uint32_t len : {4097u, 0xfffffff0u, 0xffffffffu}) {
        SCOPED_TRACE(len);
        std::string bad = s;
        // Overwrites the length field behind the signature, high byte first; 4097 is stored as 00
        // 00 10 01.
        for (int i = 0; i < 4; i++)
            bad[64 + static_cast<size_t>(i)] = static_cast<char>(len >> (24 - 8 * i));
        // With these bytes, enough data follows for a block of 4097 and its digest, so in that
        // case the refusal must come from the length and not from a stream that is too short.
        bad += std::string(5000, 'x');
        long result = -5, eof = -5;
        EXPECT_TRUE(reliable_read(bad, md, &result, &eof).empty());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(eof, 1);
    }
}

TEST(ReliableFilter, NothingWithoutADigest) {
    BIO* mem = BIO_create(BIO_sink_memory());
    BIO* f = BIO_chain_append(filter(BIO_filter_reliable()), mem);
    char c = 'x';
    // Not ready until a digest is set: nothing passes.
    EXPECT_LE(BIO_write_bytes(f, &c, 1), 0);
    EXPECT_LE(BIO_read_bytes(f, &c, 1), 0);
    EXPECT_EQ(mem_text(mem), "");
    const EVP_MD* got = nullptr;
    // With no digest set, the query itself reports 0.
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_GET_MD, 0, &got), 0);
    BIO_release_chain(f);
}

}  // namespace
