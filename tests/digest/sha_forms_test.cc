// Every SHA-256 and SHA-512 block-function form (the integer forms, the
// vector forms and the capability-selected entry) through the same CAVP
// tables, and through inputs that are misaligned and cross a 4096-byte
// boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "internal/sha_impl.h"
#include "internal/md_family.h"
#include "internal/services.h"
#include "internal/sha_x86.h"
#include "support/x86_forms.h"
#include "support/vectors.h"
#include "tests/digest/digest_table.h"

namespace {

using digest_test::Bytes;

// Runs the same messages through several implementations of the SHA block functions and requires
// equal digests or chaining words. A parameter record carries a form's raw block functions, a
// whole-digest function and the processor bits it needs, and the suites are instantiated from the
// lists that runnable_forms returns. The CAVP tests hash whole messages, while the misalignment
// and random tests call block functions on bare records and compare with a reference run. The
// absorb and last-block tests compare entire records, buffer and count included. Some helpers
// replace the capability word that steers the selected entries, and put it back before returning.
struct Form {
    const char* name;
    void (*blocks256)(SHA256_STATE*, const void*, size_t);
    void (*blocks512)(SHA512_STATE*, const void*, size_t);
    // Returns the finished digest, already cut to the output size of the named family.
    Bytes (*digest)(const char* family, const Bytes& msg);
    uint32_t word;  // x86 bits the form needs
};

// The block functions are template arguments, so buffering, counting and padding are the same code
// for each instance and just the compression differs. The digest is serialised here from the
// chaining words, not by the public finish calls, which would choose their own block function.
template <void (*B256)(SHA256_STATE*, const void*, size_t), void (*B512)(SHA512_STATE*, const void*, size_t)>
Bytes digest_with(const char* family, const Bytes& msg) {
    // A std::string makes the == tests below compare characters; on the bare pointers they would
    // compare addresses.
    const std::string f = family;
    Bytes out;
    if (f == "SHA224" || f == "SHA256") {
        SHA256_STATE s;
        f == "SHA224" ? SHA224_begin(&s) : SHA256_begin(&s);
        tamzel::md::absorb<SHA256_STATE, B256>(&s, msg.data(), msg.size());
        tamzel::md::finish64<SHA256_STATE, B256, true>(&s);
        // SHA-224 has out_size 28, so seven of the eight words are written; k runs downwards to
        // put the high byte of each word first.
        for (uint32_t i = 0; i < s.out_size / 4; ++i)
            for (int k = 3; k >= 0; --k) out.push_back(uint8_t(s.h[i] >> (8 * k)));
        return out;
    }
    // The name must be one of the next four by now. The matching begin supplies both the initial
    // words and the out_size used for the cut below.
    SHA512_STATE s;
    if (f == "SHA384") SHA384_begin(&s);
    if (f == "SHA512") SHA512_begin(&s);
    if (f == "SHA512_224") varl_sha512_224_begin(&s);
    if (f == "SHA512_256") varl_sha512_256_begin(&s);
    tamzel::sha::absorb128<B512>(&s, msg.data(), msg.size());
    tamzel::sha::finish128<B512>(&s);
    for (uint32_t i = 0; i < 8; ++i)
        for (int k = 7; k >= 0; --k) out.push_back(uint8_t(s.h[i] >> (8 * k)));
    // All 64 bytes are written first and then cut, because SHA-512/224 needs 28 bytes, which is
    // three and a half 8-byte words.
    out.resize(s.out_size);
    return out;
}

// The selected entry with the vector-crypto bit set in the capability word.
Bytes digest_crypto207(const char* family, const Bytes& msg) {
    const uint32_t saved = varl_ppccap();
    // The new bit is added to the current word, so whatever else was set stays in force.
    varl_ppccap_set(saved | VARNEL_PPC_CRYPTO207);
    Bytes out = digest_with<sha256_blocks, sha512_blocks>(family, msg);
    // Put back only after the digest has been computed, so later tests find the word they would
    // have had anyway.
    varl_ppccap_set(saved);
    return out;
}

// The selected entry with the host's x86 bits in the capability word.
Bytes digest_host(const char* family, const Bytes& msg) {
    const uint32_t saved = varl_ppccap();
    // Here the word is replaced instead of extended: bits of the saved word that are not in this
    // expression are off during the run.
    varl_ppccap_set(VARNEL_PPC_FPU | varl_x86cap_probe());
    Bytes out = digest_with<sha256_blocks, sha512_blocks>(family, msg);
    varl_ppccap_set(saved);
    return out;
}

// The three selected entries hold the same block functions and differ in their digest function
// alone. Tests that call blocks256 or blocks512 directly therefore run all three under whatever
// capability word is in force; the word is switched only on the digest path. A new form needs a
// row here with the bits it depends on, or 0 if it needs none.
std::vector<Form> forms() {
    return tamzel_test::runnable_forms<Form>({
        {"integer", sha256_blocks_ppc, sha512_blocks_ppc, digest_with<sha256_blocks_ppc, sha512_blocks_ppc>, 0},
        {"vector", sha256_blocks_power8, sha512_blocks_power8, digest_with<sha256_blocks_power8, sha512_blocks_power8>,
         0},
        {"selected", sha256_blocks, sha512_blocks, digest_with<sha256_blocks, sha512_blocks>, 0},
        {"selected_crypto207", sha256_blocks, sha512_blocks, digest_crypto207, 0},
        {"selected_host", sha256_blocks, sha512_blocks, digest_host, 0},
#if TAMZEL_X86
        {"x86", sha256_blocks_shani, sha512_blocks_avx2, digest_with<sha256_blocks_shani, sha512_blocks_avx2>,
         VARNEL_X86_SHA | VARNEL_X86_AVX2},
        {"x86_vex", sha256_blocks_shani_avx, sha512_blocks_avx2,
         digest_with<sha256_blocks_shani_avx, sha512_blocks_avx2>, VARNEL_X86_SHA | VARNEL_X86_AVX2},
        {"x86_avx512", sha256_blocks_shani, sha512_blocks_avx512, digest_with<sha256_blocks_shani, sha512_blocks_avx512>,
         VARNEL_X86_SHA | VARNEL_X86_AVX2 | VARNEL_X86_AVX512},
#endif
    });
}

class ShaForm : public ::testing::TestWithParam<Form> {};

TEST_P(ShaForm, CavpShortAndLongMessages) {
    for (const char* family : {"SHA224", "SHA256", "SHA384", "SHA512", "SHA512_224", "SHA512_256"}) {
        for (const char* kind : {"ShortMsg", "LongMsg"}) {
            std::string path = std::string("nist-shavs/") + family + kind + ".rsp";
            auto cases = tamzel_test::load_vectors(path);
            // Without this, a file that yielded no cases would let the loop pass with nothing
            // tested.
            ASSERT_FALSE(cases.empty()) << path;
            for (const auto& c : cases) {
                Bytes msg = c.bytes("Msg");
                // Len counts bits. The CAVP files write the empty message as Msg = 00 with Len =
                // 0, so the decoded byte has to be dropped; Len = 24 keeps three bytes.
                msg.resize(size_t(c.num("Len")) / 8);
                EXPECT_EQ(tamzel_test::to_hex(GetParam().digest(family, msg)), c.str("MD"))
                    << path << " Len " << c.str("Len");
            }
        }
    }
}

// Blocks at every misalignment, starting a little before a 4096-byte
// boundary so that one block straddles it; the result must match the same
// blocks run from an aligned copy.
TEST_P(ShaForm, MisalignedAcrossPageBoundary) {
    // The 4096 alignment makes offsets within the array tell where the boundaries lie, so offset
    // 8192 is sure to be one.
    alignas(4096) static uint8_t page[3 * 4096];
    for (size_t i = 0; i < sizeof page; ++i) page[i] = uint8_t(i * 13 + 5);
    constexpr size_t kBlocks = 6;
    for (size_t lead : {1u, 2u, 3u, 5u, 64u + 1, 128u + 3, 200u}) {
        // With lead 1 the input starts at offset 7809. Six 64-byte blocks end at 8193, so the last
        // one has a single byte past the boundary; six 128-byte blocks end at 8577, and the third
        // straddles it.
        const uint8_t* in = page + 4096 + 4096 - 3 * 128 + lead;  // crosses 8192
        alignas(8) uint8_t copy[kBlocks * 128];
        std::memcpy(copy, in, sizeof copy);

        SHA256_STATE a, b;
        SHA256_begin(&a);
        b = a;
        GetParam().blocks256(&a, in, kBlocks);
        // The reference is the vector form for SHA-256 and the integer form for SHA-512. When the
        // parameter is that same form, the check still sets its misaligned run against its aligned
        // one.
        sha256_blocks_power8(&b, copy, kBlocks);
        EXPECT_EQ(std::memcmp(a.h, b.h, sizeof a.h), 0) << "lead " << lead;

        SHA512_STATE c, d;
        SHA512_begin(&c);
        d = c;
        GetParam().blocks512(&c, in, kBlocks);
        sha512_blocks_ppc(&d, copy, kBlocks);
        EXPECT_EQ(std::memcmp(c.h, d.h, sizeof c.h), 0) << "lead " << lead;
    }
}

// The names become part of the test names, so those in forms() must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, ShaForm, ::testing::ValuesIn(forms()),
                         [](const auto& info) { return std::string(info.param.name); });

// SHA-1 has one form; the same boundary walk applies.
TEST(Sha1Form, MisalignedAcrossPageBoundary) {
    alignas(4096) static uint8_t page[2 * 4096];
    for (size_t i = 0; i < sizeof page; ++i) page[i] = uint8_t(i * 11 + 3);
    for (size_t lead : {1u, 2u, 3u, 63u}) {
        // With lead 1 this is offset 3905, so the third of the five blocks runs from 4033 to 4097
        // and crosses the boundary.
        const uint8_t* in = page + 4096 - 2 * 64 - 64 + lead;
        alignas(8) uint8_t copy[5 * 64];
        std::memcpy(copy, in, sizeof copy);
        SHA1_STATE a, b;
        SHA1_begin(&a);
        b = a;
        sha1_blocks_ppc(&a, in, 5);
        // Same function as the line above; the aligned copy serves as the reference.
        sha1_blocks_ppc(&b, copy, 5);
        EXPECT_EQ(std::memcmp(a.h, b.h, sizeof a.h), 0) << "lead " << lead;
    }
}

// The SHA-1 forms through the CAVP messages.
struct Sha1Form {
    const char* name;
    void (*blocks)(SHA1_STATE*, const void*, size_t);
    // x86 bits the form needs, 0 for none.
    uint32_t word;
};

std::vector<Sha1Form> sha1_forms() {
    return tamzel_test::runnable_forms<Sha1Form>({
        {"integer", sha1_blocks_ppc, 0},
#if TAMZEL_X86
        {"x86", sha1_blocks_shani, VARNEL_X86_SHA},
#endif
    });
}

class Sha1Forms : public ::testing::TestWithParam<Sha1Form> {};

TEST_P(Sha1Forms, CavpShortAndLongMessages) {
    for (const char* kind : {"ShortMsg", "LongMsg"}) {
        auto cases = tamzel_test::load_vectors(std::string("nist-shavs/SHA1") + kind + ".rsp");
        ASSERT_FALSE(cases.empty());
        for (const auto& c : cases) {
            Bytes msg = c.bytes("Msg");
            msg.resize(size_t(c.num("Len")) / 8);
            SHA1_STATE s;
            SHA1_begin(&s);
            // Whole blocks through the form, the tail through the integer form.
            const size_t whole = msg.size() / 64;
            if (whole) GetParam().blocks(&s, msg.data(), whole);
            tamzel::md::absorb<SHA1_STATE, sha1_blocks_ppc>(&s, msg.data() + 64 * whole, msg.size() - 64 * whole);
            // The form was handed its blocks directly, so absorb counted the tail alone. The count
            // is set from the full length before finish64 puts it into the padding: a 163-byte
            // message has 35 bytes in the tail and needs 1304 here, not 280.
            s.Nl = static_cast<uint32_t>(msg.size() * 8);
            s.Nh = static_cast<uint32_t>((uint64_t{msg.size()} * 8) >> 32);
            tamzel::md::finish64<SHA1_STATE, sha1_blocks_ppc, true>(&s);
            Bytes out;
            for (uint32_t w : s.h)
                for (int k = 3; k >= 0; --k) out.push_back(uint8_t(w >> (8 * k)));
            EXPECT_EQ(tamzel_test::to_hex(out), c.str("MD")) << kind << " Len " << c.str("Len");
        }
    }
}

// Every form against the integer one over random lengths, alignments and a
// split point: the selected entries run with the host's word.
TEST_P(Sha1Forms, AgreesWithTheIntegerForm) {
    // The fixed seed gives the same lengths, offsets and bytes on each run, so a failure can be
    // repeated.
    std::mt19937 rng(5);
    std::vector<uint8_t> store(4096 + 64 * 64 + 16);
    for (int run = 0; run < 200; ++run) {
        // split may be anything from 0 to blocks, so either part can be empty. The tests on the
        // counts below skip such a part, and no form is called with zero blocks.
        const size_t blocks = rng() % 65, lead = rng() % 16, split = blocks ? rng() % (blocks + 1) : 0;
        uint8_t* in = store.data() + lead;
        for (size_t i = 0; i < 64 * blocks; ++i) in[i] = uint8_t(rng());
        SHA1_STATE a, b;
        SHA1_begin(&a);
        b = a;
        if (split) GetParam().blocks(&a, in, split);
        // Goes on from the chaining words the first call left, so a form that failed to store its
        // state in full would show up here.
        if (blocks - split) GetParam().blocks(&a, in + 64 * split, blocks - split);
        if (blocks) sha1_blocks_ppc(&b, in, blocks);
        ASSERT_EQ(std::memcmp(a.h, b.h, sizeof a.h), 0) << blocks << " split " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Sha1Forms, ::testing::ValuesIn(sha1_forms()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ShaForm, AgreesWithTheIntegerForms) {
    std::mt19937 rng(6);
    // The largest input is 32 blocks of 128 bytes from lead 15, which ends at byte 4111 and stays
    // within the store.
    std::vector<uint8_t> store(128 * 33 + 16);
    for (int run = 0; run < 200; ++run) {
        const size_t blocks = rng() % 33, lead = rng() % 16, split = blocks ? rng() % (blocks + 1) : 0;
        uint8_t* in = store.data() + lead;
        for (size_t i = 0; i < 128 * blocks; ++i) in[i] = uint8_t(rng());
        SHA256_STATE a, b;
        SHA256_begin(&a);
        b = a;
        if (split) GetParam().blocks256(&a, in, split);
        // Both families read the same bytes, but SHA-256 sees twice as many blocks. With blocks 5
        // and split 2 it gets 2 and then 8, while SHA-512 gets 2 and then 3.
        if (2 * blocks - split) GetParam().blocks256(&a, in + 64 * split, 2 * blocks - split);
        if (blocks) sha256_blocks_ppc(&b, in, 2 * blocks);
        ASSERT_EQ(std::memcmp(a.h, b.h, sizeof a.h), 0) << blocks << " split " << split;
        SHA512_STATE c, d;
        SHA512_begin(&c);
        d = c;
        if (split) GetParam().blocks512(&c, in, split);
        if (blocks - split) GetParam().blocks512(&c, in + 128 * split, blocks - split);
        if (blocks) sha512_blocks_ppc(&d, in, blocks);
        ASSERT_EQ(std::memcmp(c.h, d.h, sizeof c.h), 0) << blocks << " split " << split;
    }
}

// Two or three short pieces of every length up to a block land in the
// buffer as one feed of the same bytes would leave it.
TEST(Sha256Absorb, ShortPiecesFillTheBufferAsOneFeed) {
    uint8_t msg[3 * 64];
    for (size_t i = 0; i < sizeof msg; ++i) msg[i] = uint8_t(i * 41 + 11);
    for (size_t a = 0; a <= 64; ++a)
        for (size_t b = 0; b <= 64; ++b) {
            SHA256_STATE one, pieces;
            SHA256_begin(&one);
            pieces = one;
            // The longest feed is 64 + 64 + 3 = 131 bytes, within the 192 of msg.
            ASSERT_EQ(SHA256_absorb(&one, msg, a + b + 3), 1);
            ASSERT_EQ(SHA256_absorb(&pieces, msg, a), 1);
            ASSERT_EQ(SHA256_absorb(&pieces, msg + a, b), 1);
            // Three more bytes show that the earlier pieces left the record ready to continue.
            // With a = 60 and b = 3 the buffer holds 63, so this feed completes a block and leaves
            // two bytes over.
            ASSERT_EQ(SHA256_absorb(&pieces, msg + a + b, 3), 1);
            // The whole record is compared, so buffer bytes beyond the buffered count must agree
            // as well.
            ASSERT_EQ(std::memcmp(&one, &pieces, sizeof one), 0) << a << " then " << b;
        }
}

#if TAMZEL_X86
// States to finish: SHA-224 and SHA-256 after 0, 1 and 3 whole blocks,
// every buffered count 0-63, and bit counts whose low word is about to wrap.
struct LastBlockCase {
    SHA256_STATE state;
    std::string label;
};

// Two sizes, three block counts, two count settings and 64 buffered lengths make 768 records. The
// label names the combination, since a failing record alone would not show it.
std::vector<LastBlockCase> last_block_cases() {
    std::vector<LastBlockCase> out;
    uint8_t msg[3 * 64 + 63];
    for (size_t i = 0; i < sizeof msg; ++i) msg[i] = uint8_t(i * 29 + 7);
    for (int size : {28, 32})
        for (size_t blocks : {0u, 1u, 3u})
            for (uint32_t lo : {0u, 0xffffff00u})
                for (size_t num = 0; num < 64; ++num) {
                    SHA256_STATE s;
                    size == 28 ? SHA224_begin(&s) : SHA256_begin(&s);
                    // Absorbing through the integer form keeps the starting records independent of
                    // the forms under test.
                    tamzel::md::absorb<SHA256_STATE, sha256_blocks_ppc>(&s, msg, 64 * blocks + num);
                    // Just the count is changed; chaining words and buffer stay as absorbed. The
                    // sum remains below the wrap: num 63 gives 0xfffffff8.
                    if (lo) s.Nl = lo + uint32_t(8 * num);
                    out.push_back({s, std::to_string(size) + " blocks " + std::to_string(blocks) + " num " +
                                          std::to_string(num) + (lo ? " wrapping" : "")});
                }
    return out;
}

// No x86 bit is set in this word, which is used for the side that the register forms are compared
// with.
uint32_t portable_word() { return VARNEL_PPC_FPU; }

// The words that pick each register form of the last block on this
// processor: the SHA extensions alone, and with the AVX forms.
std::vector<uint32_t> register_form_words() {
    std::vector<uint32_t> out;
    // A processor that lacks the second group gives a shorter list, and the loops over it then run
    // fewer times.
    for (uint32_t bits : {uint32_t{VARNEL_X86_SHA}, uint32_t{VARL_SHA256_AVX_BITS}})
        if (tamzel_test::processor_has(bits)) out.push_back(VARNEL_PPC_FPU | bits);
    return out;
}

// The last block laid out in registers gives the digest and leaves the
// state as the padding steps and the integer block function do.
TEST(Sha256LastBlock, RegisterFormLeavesWhatThePaddingStepsLeave) {
    // Skipping reports the gap openly; with an empty word list the loops would pass without
    // checking anything.
    if (!tamzel_test::processor_has(VARNEL_X86_SHA)) GTEST_SKIP() << "no SHA extensions";
    for (uint32_t word : register_form_words())
        for (const auto& c : last_block_cases()) {
            SHA256_STATE a = c.state, b = c.state;
            // Zeroed because SHA-224 writes 28 bytes while the comparison covers 32, so the last
            // four must match on both sides.
            unsigned char da[32] = {}, db[32] = {};
            {
                // The braces limit the life of w, so each finish runs under its own capability
                // word.
                tamzel_test::CapWord w(word);
                ASSERT_EQ(SHA256_finish(da, &a), 1) << c.label;
            }
            {
                tamzel_test::CapWord w(portable_word());
                ASSERT_EQ(SHA256_finish(db, &b), 1) << c.label;
            }
            EXPECT_EQ(std::memcmp(da, db, sizeof da), 0) << c.label << " word " << word;
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.label << " word " << word;
        }
}

// HMAC's outer step with the inner digest kept in registers against the
// steps it stands for: finish, copy of the outer state, feed of the digest,
// finish.
TEST(Sha256LastBlock, HmacTailInRegistersMatchesTheSteps) {
    if (!tamzel_test::processor_has(VARNEL_X86_SHA)) GTEST_SKIP() << "no SHA extensions";
    uint8_t pad[64];
    // Shaped like HMAC's outer pad block: 0x5c xored with made-up key bytes 0, 3, 6 and so on.
    for (size_t i = 0; i < sizeof pad; ++i) pad[i] = uint8_t(0x5c ^ (i * 3));
    const std::vector<LastBlockCase> cases = last_block_cases();
    for (uint32_t word : register_form_words()) {
        // 512 is the true count after one pad block. The 32-byte inner digest adds 256 bits:
        // 0xfffffe00 then becomes 0xffffff00 without wrapping, while 0xffffff00 wraps to 0 and
        // must carry into the high word.
        for (uint32_t outer_lo : {512u, 0xfffffe00u, 0xffffff00u}) {
            SHA256_STATE outer;
            SHA256_begin(&outer);
            tamzel::md::absorb<SHA256_STATE, sha256_blocks_ppc>(&outer, pad, sizeof pad);
            outer.Nl = outer_lo;
            for (const auto& c : cases) {
                // The reference steps feed a 32-byte inner digest, so the SHA-224 records do not
                // apply.
                if (c.state.out_size != 32) continue;
                SHA256_STATE a = c.state, b = c.state;
                unsigned char ma[32] = {}, mb[32] = {}, inner[32];
                {
                    tamzel_test::CapWord w(word);
                    ASSERT_EQ(varl_sha256_hmac_tail(&a, &outer, ma), 1) << c.label;
                }
                {
                    tamzel_test::CapWord w(portable_word());
                    ASSERT_EQ(SHA256_finish(inner, &b), 1);
                    // A copy is fed and finished, so outer itself stays usable for the next case.
                    b = outer;
                    ASSERT_EQ(SHA256_absorb(&b, inner, sizeof inner), 1);
                    ASSERT_EQ(SHA256_finish(mb, &b), 1);
                }
                const std::string where = c.label + " outer " + std::to_string(outer_lo) + " word " +
                                          std::to_string(word);
                EXPECT_EQ(std::memcmp(ma, mb, sizeof ma), 0) << where;
                // The tail has to leave its first record as the finished outer hash, not as the
                // inner one it started from.
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << where;
            }
        }
    }
}
#endif

}  // namespace
