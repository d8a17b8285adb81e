// KBKDF against the SP 800-108 counter-mode vectors and composed feedback
// blocks; SSKDF and X963KDF against the X9.63 vectors and composed blocks.
#include <cstring>

#include "kdf/kdf_fixture.h"
#include "support/vectors.h"
#include "varnel/crypto.h"

namespace {

using namespace kdftest;

// Tests three KDFs by comparing their output with known-answer vectors and with blocks rebuilt
// here from single HMAC, digest or KMAC calls. A test fills a Params, derives through the fixture
// and compares hex strings, so a mismatch prints readably. The helpers block and be32 fix the byte
// order of the counter and length fields, which makes a misplaced field visible. Refusal tests
// compare the newest error code with a literal reason number, or demand that no provider record is
// left. The lookup below turns a vector section into a MAC name and its digest or cipher, writing
// the MAC only on a match and returning null for an unknown section.
const char* kPrf(const std::string& section, const char** mac) {
    struct Prf {
        const char* section;
        const char* mac;
        const char* alg;
    };
    static const Prf kPrfs[] = {
        {"PRF=HMAC_SHA1", "HMAC", "SHA1"},         {"PRF=HMAC_SHA256", "HMAC", "SHA2-256"},
        {"PRF=HMAC_SHA512", "HMAC", "SHA2-512"},   {"PRF=CMAC_AES128", "CMAC", "AES-128-CBC"},
        {"PRF=CMAC_AES256", "CMAC", "AES-256-CBC"},
    };
    for (const Prf& p : kPrfs)
        if (section == p.section) {
            *mac = p.mac;
            return p.alg;
        }
    return nullptr;
}

class Kbkdf : public KdfTest {};

TEST_F(Kbkdf, CounterModeVectors) {
    // Asked once before the loop; without CMAC its sections are skipped rather than failed.
    const bool cmac = have_mac("CMAC");
    size_t run = 0;
    for (const auto& v : tamzel_test::load_vectors("KDF/kbkdf-ctr-before-32.txt")) {
        const char* mac = nullptr;
        const char* alg = kPrf(v.section, &mac);
        // Must come before mac is used: on an unknown section mac is still null, and building a
        // std::string from null is undefined.
        ASSERT_NE(alg, nullptr) << v.section;
        if (std::string(mac) == "CMAC" && !cmac) continue;
        SCOPED_TRACE(v.section + " line " + std::to_string(v.line));
        Params p;
        // The same algorithm name goes in under a different key: "digest" for HMAC, "cipher" for
        // CMAC.
        p.str("mac", mac).str(std::string(mac) == "HMAC" ? "digest" : "cipher", alg).oct("key", v.bytes("KI"));
        // FixedInputData is already the whole string that follows the counter, so it goes in as
        // the label. The separator and the length field must be off, or the PRF would see extra
        // bytes and no vector would match.
        p.oct("salt", v.bytes("FixedInputData")).i32("use-l", 0).i32("use-separator", 0);
        const Bytes want = v.bytes("KO");
        // L counts bits and KO is in bytes: a 16-byte KO needs L = 128.
        ASSERT_EQ(static_cast<size_t>(v.num("L")), want.size() * 8);
        int ok = 0;
        EXPECT_EQ(to_hex(derive("KBKDF", p, want.size(), &ok)), to_hex(want));
        EXPECT_EQ(ok, 1);
        run++;
    }
    // Keeps the test from passing without having checked anything, for instance on an empty vector
    // list. It is a lower bound because the CMAC sections can drop out.
    EXPECT_GE(run, 12u);
}

// Blocks made by hand: [K(i-1)] || i || label || [0] || context || [L].
Bytes block(const Bytes& prev, uint32_t i, const Bytes& label, bool sep, const Bytes& context, uint32_t lbits,
            bool use_l) {
    Bytes m = prev;
    // Big-endian, high byte first: i = 1 appends 00 00 00 01. The cast keeps the low eight bits of
    // each shift.
    for (int s = 24; s >= 0; s -= 8) m.push_back(static_cast<uint8_t>(i >> s));
    m = cat(m, label);
    if (sep) m.push_back(0);
    m = cat(m, context);
    // The length in bits, also big-endian: 70 bytes are 560 bits, so 00 00 02 30 is appended.
    if (use_l)
        for (int s = 24; s >= 0; s -= 8) m.push_back(static_cast<uint8_t>(lbits >> s));
    return m;
}

TEST_F(Kbkdf, FeedbackAndCounterModesComposedFromHmac) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f"), label = text("label"), context = text("context");
    const Bytes iv = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
    struct Case {
        const char* mode;
        bool with_iv;
        int use_l, use_sep;
    } const cases[] = {
        {"FeedBack", true, 1, 1}, {"feedback", false, 1, 1}, {"FEEDBACK", true, 0, 0},
        {"COUNTER", false, 1, 1}, {"Counter", false, 0, 0},  {"counter", false, 1, 0},
    };
    const size_t len = 70;  // three SHA-256 blocks, the last cut
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.with_iv ? " with IV" : ""));
        // The first letter is enough, since the table holds only spellings of feedback and
        // counter. The mixed case in the table checks that the KDF ignores case in mode names.
        const bool feedback = c.mode[0] == 'f' || c.mode[0] == 'F';
        // Feedback without an IV starts from an empty value, so its first block has nothing before
        // the counter.
        Bytes want, prev = feedback && c.with_iv ? iv : Bytes{};
        // The counter starts at 1. The length grows 32, 64, 96, so the loop stops after three
        // rounds and the resize cuts 96 down to 70.
        for (uint32_t i = 1; want.size() < len; i++) {
            // The length field is the whole request, 560 bits, and is the same in each block.
            // Counter mode passes an empty previous value whatever prev holds.
            Bytes k = hmac("SHA2-256", key, block(feedback ? prev : Bytes{}, i, label, c.use_sep, context,
                                                  static_cast<uint32_t>(len * 8), c.use_l));
            want = cat(want, k);
            // Feedback chains the full 32-byte PRF output, so it is taken from k and not from the
            // trimmed result.
            prev = k;
        }
        want.resize(len);
        Params p;
        p.str("mac", "HMAC").str("digest", "SHA2-256").str("mode", c.mode).oct("key", key).oct("salt", label);
        p.oct("info", context).i32("use-l", c.use_l).i32("use-separator", c.use_sep);
        if (c.with_iv) p.oct("seed", iv);
        EXPECT_EQ(to_hex(derive("KBKDF", p, len)), to_hex(want));
    }
}

// Every case has its own Params and context, so nothing held from one case can mask the failure of
// the next.
TEST_F(Kbkdf, Refusals) {
    const Bytes key = hex("00112233445566778899aabbccddeeff");
    {
        Params p;
        // No MAC or key is set either, yet the expected reason is 125 and not 114: a bad mode is
        // reported ahead of missing inputs.
        p.str("mode", "pipeline");
        expect_fails_with("KBKDF", p, 16, 125);
    }
    {
        Params p;  // neither a MAC nor a key
        p.oct("salt", text("x"));
        expect_fails_with("KBKDF", p, 16, 114);
    }
    {
        Params p;
        // With a key and no MAC the reason is 150 instead of 114, so the two situations stay
        // distinguishable.
        p.oct("key", key);
        expect_fails_with("KBKDF", p, 16, 150);
    }
    {
        Params p;
        p.str("mac", "HMAC").str("digest", "SHA2-256").oct("key", key);
        // Everything needed is set; only the zero length can cause the refusal.
        expect_fails_with("KBKDF", p, 0, 105);
    }
    {
        // A 20-byte IV against a 32-byte PRF output; the output is wiped.
        Params p;
        p.str("mac", "HMAC").str("digest", "SHA2-256").oct("key", key).oct("seed", Bytes(20, 7));
        p.str("mode", "feedback");
        // Calls the KDF directly instead of through derive, whose buffer starts as zeros and so
        // could not show the wipe. Here 40 bytes of 0xee must all turn to zero.
        EVP_KDF_CTX* c = ctx("KBKDF");
        ASSERT_NE(c, nullptr);
        Bytes out(40, 0xee);
        EXPECT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), p.get()), 0);
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 154));
        EXPECT_EQ(out, Bytes(40, 0));
    }
    for (const char* other : {"KMAC128", "POLY1305"}) {
        if (!have_mac(other)) continue;
        Params p;
        // Both MACs can be fetched but KBKDF does not take them. No key is set, and still 151 is
        // expected rather than 114.
        p.str("mac", other);
        expect_fails_with("KBKDF", p, 16, 151);
    }
    if (have_mac("CMAC")) {
        Params p;
        // The seed rule follows the PRF: AES gives 16-byte blocks, so 20 bytes are refused here as
        // they were for SHA-256.
        p.str("mac", "CMAC").str("cipher", "AES-128-CBC").oct("key", key).oct("seed", Bytes(20, 1));
        p.str("mode", "feedback");
        expect_fails_with("KBKDF", p, 16, 154);
    }
}

// One context serves both derivations, because the test is about what it holds between calls and
// what a restart drops.
TEST_F(Kbkdf, EmptyValuesKeepTheOldOnesAndResetRestoresDefaults) {
    const Bytes key = hex("0f0e0d0c0b0a09080706050403020100");
    EVP_KDF_CTX* c = ctx("KBKDF");
    ASSERT_NE(c, nullptr);
    Params set;
    set.str("mac", "HMAC").str("digest", "SHA1").oct("key", key).oct("salt", text("L")).i32("use-l", 0);
    ASSERT_EQ(EVP_KDF_CTX_apply_params(c, set.get()), 1);
    Params empty;
    // Params.oct passes a non-null pointer with size zero, so these arrive as present but empty
    // values, not as absent ones.
    empty.oct("salt", Bytes{}).oct("key", Bytes{});
    Bytes a(20), b(20);
    ASSERT_EQ(EVP_KDF_derive_key(c, a.data(), a.size(), empty.get()), 1);
    // The PRF input is 00000001, "L" and the zero separator. The 160 is ignored because use_l is
    // false, matching the use-l of 0 set above.
    EXPECT_EQ(to_hex(a), to_hex(hmac("SHA1", key, block({}, 1, text("L"), true, {}, 160, false))));
    EVP_KDF_CTX_restart(c);
    Params again;
    // use-l is not given again, so the default decides. The expected input below ends in 000000a0,
    // which is 160 bits, showing that the restart turned the length field back on.
    again.str("mac", "HMAC").str("digest", "SHA1").oct("key", key).oct("salt", text("L"));
    ASSERT_EQ(EVP_KDF_derive_key(c, b.data(), b.size(), again.get()), 1);
    EXPECT_EQ(to_hex(b), to_hex(hmac("SHA1", key, block({}, 1, text("L"), true, {}, 160, true))));
}

class Sskdf : public KdfTest {};

TEST_F(Sskdf, X963Vectors) {
    size_t run = 0;
    for (const auto& v : tamzel_test::load_vectors("KDF/ansx963_2001-subset.txt")) {
        SCOPED_TRACE(v.section + " line " + std::to_string(v.line));
        const Bytes want = v.bytes("key_data");
        // The second name is an alias of the first and must give the same bytes.
        for (const char* name : {"X963KDF", "X942KDF-CONCAT"}) {
            Params p;
            // In these vectors the section text is itself the digest name, so no lookup like kPrf
            // is needed.
            p.str("digest", v.section).oct("secret", v.bytes("Z"));
            const Bytes info = v.bytes("SharedInfo");
            if (!info.empty()) p.oct("info", info);
            EXPECT_EQ(to_hex(derive(name, p, want.size())), to_hex(want)) << name;
        }
        run++;
    }
    // An exact count works here because the loop skips nothing.
    EXPECT_EQ(run, 20u);
}

// Big-endian counter: 258 gives 00 00 01 02. The casts are needed because braces do not allow
// narrowing.
Bytes be32(uint32_t i) { return {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}; }

TEST_F(Sskdf, DigestAndHmacFormsComposed) {
    const Bytes z = hex("c0ffee00112233445566778899aabbccddeeff"), info = text("fixed info");
    const size_t len = 50;
    Bytes want_digest, want_x963, want_hmac;
    const Bytes salt(32, 0);  // the default HMAC salt: one zero digest length
    // One length drives all three results, since each uses SHA-256 and grows by 32 bytes a round:
    // two rounds give 64, cut to 50.
    for (uint32_t i = 1; want_digest.size() < len; i++) {
        // SSKDF hashes the counter before the secret, X963KDF after it. That position is the only
        // difference between the first two results.
        want_digest = cat(want_digest, digest("SHA2-256", cat(cat(be32(i), z), info)));
        want_x963 = cat(want_x963, digest("SHA2-256", cat(cat(z, be32(i)), info)));
        want_hmac = cat(want_hmac, hmac("SHA2-256", salt, cat(cat(be32(i), z), info)));
    }
    want_digest.resize(len);
    want_x963.resize(len);
    want_hmac.resize(len);
    Params d;
    d.str("digest", "SHA2-256").oct("secret", z).oct("info", info);
    EXPECT_EQ(to_hex(derive("SSKDF", d, len)), to_hex(want_digest));
    Params x;
    x.str("digest", "SHA2-256").oct("secret", z).oct("info", info);
    EXPECT_EQ(to_hex(derive("X963KDF", x, len)), to_hex(want_x963));
    // Confirms that the inputs really tell the two layouts apart.
    EXPECT_NE(want_digest, want_x963);
    Params h;
    // The secret goes in as "key" here and as "secret" in the salted case below, so both names are
    // tried with a MAC.
    h.str("mac", "HMAC").str("digest", "SHA2-256").oct("key", z).oct("info", info);
    EXPECT_EQ(to_hex(derive("SSKDF", h, len)), to_hex(want_hmac));
    Params hs;  // an explicit salt
    hs.str("mac", "HMAC").str("digest", "SHA2-256").oct("secret", z).oct("info", info).oct("salt", text("salt"));
    // 32 bytes are one HMAC block, so only counter 1 appears.
    EXPECT_EQ(to_hex(derive("SSKDF", hs, 32)), to_hex(hmac("SHA2-256", text("salt"), cat(cat(be32(1), z), info))));
}

TEST_F(Sskdf, KeyIsTheSecretOnlyWithoutSecret) {
    Params both;
    // "key" comes after "secret" in the array and must still lose, so the choice does not follow
    // parameter order. 20 bytes are one SHA-1 block.
    both.str("digest", "SHA1").oct("secret", text("S")).oct("key", text("K"));
    EXPECT_EQ(to_hex(derive("SSKDF", both, 20)), to_hex(digest("SHA1", cat(be32(1), text("S")))));
    Params key;
    key.str("digest", "SHA1").oct("key", text("K"));
    EXPECT_EQ(to_hex(derive("SSKDF", key, 20)), to_hex(digest("SHA1", cat(be32(1), text("K")))));
}

TEST_F(Sskdf, Refusals) {
    {
        Params p;
        p.str("digest", "SHA1");
        // Reusing p is fine: derive makes a new context for each call, and get() rebuilds the
        // array.
        expect_fails_with("SSKDF", p, 16, 132);
        expect_fails_with("X963KDF", p, 16, 132);
    }
    {
        Params p;
        p.oct("secret", text("z"));
        expect_fails_with("SSKDF", p, 16, 129);
        expect_fails_with("X963KDF", p, 16, 129);
    }
    {
        Params p;
        // Choosing HMAC does not replace the digest; without one the reason is the same 129.
        p.str("mac", "HMAC").oct("secret", text("z"));
        expect_fails_with("SSKDF", p, 16, 129);
    }
    {
        Params p;
        // SSKDF accepts this MAC and digest pairing, but X963KDF refuses to be given a MAC.
        p.str("mac", "HMAC").str("digest", "SHA1").oct("secret", text("z"));
        expect_fails_with("X963KDF", p, 16, 136);
    }
    if (have_mac("CMAC")) {
        Params p;
        p.str("mac", "CMAC").str("cipher", "AES-128-CBC").oct("secret", text("z"));
        expect_fails_with("SSKDF", p, 16, 137);
    }
    {
        Params p;
        p.str("digest", "SHA1").oct("secret", text("z"));
        expect_fails_silently("SSKDF", p, 0);
        expect_fails_silently("X963KDF", p, 0);
        // One byte above 2^30. derive allocates the full length before the call, so this case
        // needs about 1 GiB of memory.
        expect_fails_silently("SSKDF", p, (size_t{1} << 30) + 1);
    }
    {
        Params p;
        p.sz("maclen", 0);
        EVP_KDF_CTX* c = ctx("SSKDF");
        ASSERT_NE(c, nullptr);
        // A zero maclen is refused when the parameters are applied, so no derive is needed.
        EXPECT_EQ(EVP_KDF_CTX_apply_params(c, p.get()), 0);
    }
}

TEST_F(Sskdf, KmacForms) {
    if (!have_mac("KMAC128")) GTEST_SKIP() << "no KMAC";
    const Bytes z = text("secret"), info = text("info");
    for (const char* kmac : {"KMAC128", "KMAC256"}) {
        SCOPED_TRACE(kmac);
        // With no salt given, the KMAC key is all zeros, and its length depends on the variant.
        const size_t salt_len = std::string(kmac) == "KMAC128" ? 164 : 132;
        // Builds the expected value from a single KMAC call of the full size. There is no counter
        // loop: even 100 bytes use counter 1 only.
        auto kmac_of = [&](size_t size) {
            EVP_MAC* m = EVP_MAC_obtain(libctx_, kmac, nullptr);
            EVP_MAC_CTX* c = EVP_MAC_CTX_new(m);
            char custom[] = "KDF";
            // The array points at size and custom, so both must live until EVP_MAC_start has read
            // them. KMAC mixes the output length into its input, so a shorter result is not a
            // prefix of a longer one.
            VARL_PARAM mp[] = {VARL_PARAM_make_octet_string("custom", custom, 3), VARL_PARAM_make_size("size", &size),
                               VARL_PARAM_make_terminator()};
            const Bytes key(salt_len, 0), msg = cat(cat(be32(1), z), info);
            Bytes out(size);
            size_t got = 0;
            // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
            // that returns void.
            EXPECT_EQ(EVP_MAC_start(c, key.data(), key.size(), mp), 1);
            EXPECT_EQ(EVP_MAC_feed(c, msg.data(), msg.size()), 1);
            EXPECT_EQ(EVP_MAC_finish(c, out.data(), &got, size), 1);
            EVP_MAC_CTX_dispose(c);
            EVP_MAC_release(m);
            return out;
        };
        Params p;
        p.str("mac", kmac).oct("secret", z).oct("info", info);
        EXPECT_EQ(to_hex(derive("SSKDF", p, 100)), to_hex(kmac_of(100)));
        Params ok40;
        ok40.str("mac", kmac).oct("secret", z).oct("info", info).sz("maclen", 40);
        EXPECT_EQ(to_hex(derive("SSKDF", ok40, 40)), to_hex(kmac_of(40)));
        // The same parameters worked for 40 bytes, so the mismatch between maclen 40 and a 32-byte
        // request is what fails.
        expect_fails_silently("SSKDF", ok40, 32);
    }
}

}  // namespace
