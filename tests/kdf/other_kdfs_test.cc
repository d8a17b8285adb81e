// X942KDF-ASN1, SSHKDF, KRB5KDF and PBKDF1: published examples, blocks
// composed from the tested digests and ciphers, and their refusals.
#include "kdf/kdf_fixture.h"
#include "support/vectors.h"

namespace {

using namespace kdftest;

// Rebuilds four KDFs step by step and compares the result with what the provider derives. The X942
// tests write out the DER that follows the secret, the SSHKDF tests rebuild its hash chain, Krb5
// chains raw cipher blocks through ecb, and Pbkdf1 repeats a digest through iterated. All four
// fixtures add to KdfTest and use its contexts and helpers. Refusal tests drop or spoil an input
// and compare the reason with a literal number; some failures are expected when the parameters are
// applied, others only at the derive.
class X942 : public KdfTest {};

TEST_F(X942, TripleDesWrapExampleOfDiffieHellmanKeyAgreement) {
    // ZZ 00..13, 3DES key wrap, 192 bits of key: counters 1 and 2.
    Params p;
    p.str("digest", "SHA1").oct("secret", hex("00a931afd018bc5aacdf8e103d710735bb01e4e0"));
    p.str("cekalg", "DES3-WRAP");
    // 24 bytes need more than one 20-byte SHA-1 block: all of the first and 4 bytes of the second.
    EXPECT_EQ(to_hex(derive("X942KDF-ASN1", p, 24)), "a09661392376f7044d9052a397883246b67f5f1ef63eb5fb");
    Params q;  // the same through supp-pubinfo instead of the key bits
    q.str("digest", "SHA1").oct("secret", hex("00a931afd018bc5aacdf8e103d710735bb01e4e0"));
    // 000000c0 is 192, the key length in bits, so the same four bytes enter the hash and the
    // result is unchanged.
    q.str("cekalg", "DES3-WRAP").oct("supp-pubinfo", hex("000000c0"));
    EXPECT_EQ(to_hex(derive("X942KDF", q, 24)), "a09661392376f7044d9052a397883246b67f5f1ef63eb5fb");
}

TEST_F(X942, OtherInfoLayout) {
    const Bytes zz = text("shared secret");
    // The literal is split in the middle of a byte; the compiler joins the halves before hex reads
    // them. The closing 00000080 is 128 bits, taken from the AES-128 wrap cipher and not from the
    // 32 bytes requested.
    const Bytes other = hex("301B3011060960864801650304010504040000000" "1A206040400000080");
    Params p;
    p.str("digest", "SHA2-256").oct("secret", zz).str("cekalg", "AES-128-WRAP");
    EXPECT_EQ(to_hex(derive("X942KDF-ASN1", p, 32)), to_hex(digest("SHA2-256", cat(zz, other))));
    // The object identifier name and its dotted form must lead to the same encoded identifier, so
    // other serves unchanged.
    for (const char* alias : {"id-aes128-wrap", "2.16.840.1.101.3.4.1.5"}) {
        Params q;
        q.str("digest", "SHA2-256").oct("secret", zz).str("cekalg", alias);
        EXPECT_EQ(to_hex(derive("X942KDF-ASN1", q, 32)), to_hex(digest("SHA2-256", cat(zz, other)))) << alias;
    }

    // Party and supplementary fields, ukm standing in for partyu-info.
    Params f;
    // The secret is given as "key" here, which this KDF takes as well.
    f.str("digest", "SHA2-256").oct("key", zz).str("cekalg", "AES-256-WRAP").oct("ukm", text("U"));
    f.oct("partyv-info", text("V")).oct("supp-privinfo", text("P"));
    // The optional fields appear in tag order: A0 holds "U" (55), A1 "V" (56), A2 the key bits
    // (0100 = 256) and A3 "P" (50). The outer length 2A is 42 bytes: 19 for the key info, then 5,
    // 5, 8 and 5.
    const Bytes full = hex("302A3011060960864801650304012D0404000000" "01A0030401" "55A1030401" "56A206040400000100"
                           "A3030401" "50");
    EXPECT_EQ(to_hex(derive("X942KDF-ASN1", f, 32)), to_hex(digest("SHA2-256", cat(zz, full))));
    Params u;  // partyu-info wins over ukm
    u.str("digest", "SHA2-256").oct("key", zz).str("cekalg", "AES-256-WRAP").oct("ukm", text("X"));
    u.oct("partyu-info", text("U")).oct("partyv-info", text("V")).oct("supp-privinfo", text("P"));
    // Equality with full shows that the A0 field holds 55 from partyu-info and not the 58 that ukm
    // would give.
    EXPECT_EQ(to_hex(derive("X942KDF-ASN1", u, 32)), to_hex(digest("SHA2-256", cat(zz, full))));

    // acvp-info goes in verbatim after KeySpecificInfo, with the key bits.
    Params a;
    a.str("digest", "SHA2-256").oct("secret", zz).str("cekalg", "AES-192-WRAP").oct("acvp-info", hex("a0020400"));
    // Length 1F is 31: 19 bytes of key info, the 4 given bytes and 8 for the key bits, where C0 is
    // 192.
    const Bytes acvp = hex("301F30110609608648016503040119040400000001" "a0020400" "A2060404000000C0");
    EXPECT_EQ(to_hex(derive("X942KDF-ASN1", a, 32)), to_hex(digest("SHA2-256", cat(zz, acvp))));

    // Two blocks: the counter goes to 2.
    Params two;
    two.str("digest", "SHA1").oct("secret", zz).str("cekalg", "AES-128-WRAP");
    Bytes other2 = other;
    // Index 20 is the last byte of the counter: 4 bytes of sequence headers, 11 of object
    // identifier and 2 of octet string header put the counter at 17 to 20.
    other2[20] = 2;
    // 60 hex digits are 30 bytes: the whole first SHA-1 block and 10 bytes of the second.
    EXPECT_EQ(to_hex(derive("X942KDF-ASN1", two, 30)),
              to_hex(cat(digest("SHA1", cat(zz, other)), digest("SHA1", cat(zz, other2)))).substr(0, 60));
}

TEST_F(X942, Refusals) {
    const Bytes zz = text("zz");
    {
        // supp-pubinfo, even empty, turns the key bits off; turning them on again is refused.
        EVP_KDF_CTX* c = ctx("X942KDF-ASN1");
        ASSERT_NE(c, nullptr);
        Params p;
        p.str("digest", "SHA1").oct("secret", zz).str("cekalg", "AES-128-WRAP").oct("supp-pubinfo", Bytes{});
        ASSERT_EQ(EVP_KDF_CTX_apply_params(c, p.get()), 1);
        Bytes out(16);
        ASSERT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), nullptr), 1);
        // The outer length is 13, or 19 bytes: only the key info is left, with no A2 field.
        const Bytes other = hex("30133011" "0609608648016503040105" "040400000001");
        // 16 of the 20 digest bytes, so 32 hex digits.
        EXPECT_EQ(to_hex(out), to_hex(digest("SHA1", cat(zz, other))).substr(0, 32));
        Params on;
        on.i32("use-keybits", 1);
        ASSERT_EQ(EVP_KDF_CTX_apply_params(c, on.get()), 1);
        EXPECT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), nullptr), 1);  // the empty value is not held
        Params pub;
        pub.oct("supp-pubinfo", text("x"));
        ASSERT_EQ(EVP_KDF_CTX_apply_params(c, pub.get()), 1);
        // Must follow pub, because setting supp-pubinfo turns the key bits off. Both calls
        // succeed; the conflict is reported only at the derive, as 198.
        ASSERT_EQ(EVP_KDF_CTX_apply_params(c, on.get()), 1);
        ERR_empty_queue();
        EXPECT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), nullptr), 0);
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 198));
    }
    {
        Params p;
        // acvp-info already stands for the party fields, so giving partyv-info too is refused.
        p.str("digest", "SHA1").oct("secret", zz).str("cekalg", "AES-128-WRAP").oct("acvp-info", hex("0400"));
        p.oct("partyv-info", text("v"));
        expect_fails_with("X942KDF-ASN1", p, 16, 115);
    }
    {
        Params p;
        // From here each case leaves out one of secret, digest and cekalg from a set that
        // otherwise works, so the reason points at that gap. The last case has all three and fails
        // on its zero length.
        p.str("digest", "SHA1").str("cekalg", "AES-128-WRAP");
        expect_fails_with("X942KDF-ASN1", p, 16, 132);
    }
    {
        Params p;
        p.oct("secret", zz).str("cekalg", "AES-128-WRAP");
        expect_fails_with("X942KDF-ASN1", p, 16, 129);
    }
    {
        Params p;
        p.str("digest", "SHA1").oct("secret", zz);
        expect_fails_with("X942KDF-ASN1", p, 16, 144);
    }
    {
        Params p;
        p.str("digest", "SHA1").oct("secret", zz).str("cekalg", "AES-128-WRAP");
        expect_fails_with("X942KDF-ASN1", p, 0, 142);
    }
    // A cipher that exists but does not wrap keys and a name that does not exist get the same
    // reason, already when the parameter is applied.
    for (const char* bad : {"AES-128-CBC", "NO-SUCH-CIPHER"}) {
        Params p;
        p.str("cekalg", bad);
        EVP_KDF_CTX* c = ctx("X942KDF-ASN1");
        ERR_empty_queue();
        EXPECT_EQ(EVP_KDF_CTX_apply_params(c, p.get()), 0) << bad;
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 145)) << bad;
    }
}

class Sshkdf : public KdfTest {};

TEST_F(Sshkdf, KeysComposedFromTheDigest) {
    // k is in SSH's integer encoding, a four-byte length of 1 and then the byte 01. It is hashed
    // as given, so the caller supplies the length prefix.
    const Bytes k = hex("0000000101"), h = digest("SHA2-256", text("exchange")), sid = digest("SHA2-256", text("id"));
    for (const char* letter : {"A", "C", "F"}) {
        SCOPED_TRACE(letter);
        // 65 is 32 + 32 + 1 and runs the extension step twice, 32 ends on a block edge and 16 cuts
        // the first block. Length 0 must succeed here, unlike in KBKDF and SSKDF.
        for (size_t len : {size_t{0}, size_t{32}, size_t{65}, size_t{16}}) {
            Bytes want;
            // Only the first block includes the letter and the session id. Later blocks hash k, h
            // and all the output so far.
            if (len) want = digest("SHA2-256", cat(cat(cat(k, h), text(letter)), sid));
            while (want.size() < len) want = cat(want, digest("SHA2-256", cat(cat(k, h), want)));
            want.resize(len);
            Params p;
            p.str("digest", "SHA2-256").oct("key", k).oct("xcghash", h).oct("session_id", sid).str("type", letter);
            int ok = 0;
            EXPECT_EQ(to_hex(derive("SSHKDF", p, len, &ok)), to_hex(want)) << len;
            EXPECT_EQ(ok, 1);
        }
    }
    // The letter by pointer.
    const char* letter = "B";
    Params p;
    p.str("digest", "SHA1").oct("key", k).oct("xcghash", h).oct("session_id", sid);
    // The parameter holds the address of letter, not the text, so letter must stay alive until the
    // derive is done. raw makes no copy of it.
    p.raw(VARL_PARAM_make_utf8_ref("type", const_cast<char**>(&letter), 0));
    EXPECT_EQ(to_hex(derive("SSHKDF", p, 20)), to_hex(digest("SHA1", cat(cat(cat(k, h), text("B")), sid))));
}

TEST_F(Sshkdf, Refusals) {
    const Bytes k = text("k"), h = text("h"), sid = text("s");
    // "@" and "G" sit directly before "A" and after "F" in ASCII, so both ends of the range are
    // tested; "a" shows that case matters.
    for (const char* bad : {"a", "G", "@"}) {
        Params p;
        p.str("type", bad);
        EVP_KDF_CTX* c = ctx("SSHKDF");
        ERR_empty_queue();
        EXPECT_EQ(EVP_KDF_CTX_apply_params(c, p.get()), 0) << bad;
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 138)) << bad;
    }
    {
        Params p;
        p.str("type", "AB");
        EVP_KDF_CTX* c = ctx("SSHKDF");
        ERR_empty_queue();
        // Two letters also fail, but with no record at all, where a single wrong letter leaves
        // 138.
        EXPECT_EQ(EVP_KDF_CTX_apply_params(c, p.get()), 0);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
    // The flags say which inputs are given. Each row has exactly one false, so each reason belongs
    // to one missing input.
    struct Missing {
        bool md, key, xcg, sid, type;
        int reason;
    } const cases[] = {
        {false, true, true, true, true, 129}, {true, false, true, true, true, 128},
        {true, true, false, true, true, 135}, {true, true, true, false, true, 133},
        {true, true, true, true, false, 134},
    };
    for (const Missing& m : cases) {
        Params p;
        if (m.md) p.str("digest", "SHA1");
        if (m.key) p.oct("key", k);
        if (m.xcg) p.oct("xcghash", h);
        if (m.sid) p.oct("session_id", sid);
        if (m.type) p.str("type", "A");
        expect_fails_with("SSHKDF", p, 16, m.reason);
    }
}

class Krb5 : public KdfTest {
protected:
    // Runs plain block encryption, the building step from which the tests below put together the
    // expected AES keys.
    Bytes ecb(const char* cipher, const Bytes& key, const Bytes& in) {
        EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, cipher, nullptr);
        EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_alloc();
        Bytes out(in.size() + 32);
        int n = 0, m = 0;
        EXPECT_EQ(EVP_EncryptInitEngine(x, c, nullptr, key.data(), nullptr), 1);
        // Padding has to be off before the data goes in; otherwise a 16-byte input would come out
        // as 32 bytes and the comparisons would fail.
        EVP_CIPHER_CTX_choose_padding(x, 0);
        EXPECT_EQ(EVP_EncryptUpdate(x, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
        EXPECT_EQ(EVP_EncryptFinal_ex(x, out.data() + n, &m), 1);
        out.resize(static_cast<size_t>(n + m));
        EVP_CIPHER_CTX_dispose(x);
        EVP_CIPHER_release(c);
        return out;
    }
};

TEST_F(Krb5, TripleDesDerivedKeys) {
    for (const auto& v : tamzel_test::load_vectors("rfc3961/des3-dr-dk.txt")) {
        SCOPED_TRACE("line " + std::to_string(v.line));
        Params dr;
        dr.str("cipher", "DES-EDE3-CBC").oct("key", v.bytes("key")).oct("constant", v.bytes("usage"));
        // The same key and constant are derived twice and only the length differs: 21 bytes give
        // the raw DR value, 24 the DK key, where every 7 bytes have become 8 with parity bits.
        EXPECT_EQ(to_hex(derive("KRB5KDF", dr, 21)), to_hex(v.bytes("DR")));
        Params dk;
        dk.str("cipher", "DES-EDE3-CBC").oct("key", v.bytes("key")).oct("constant", v.bytes("usage"));
        EXPECT_EQ(to_hex(derive("KRB5KDF", dk, 24)), to_hex(v.bytes("DK")));
    }
}

TEST_F(Krb5, AesBlocksOfTheFoldedConstant) {
    const Bytes key16 = hex("000102030405060708090a0b0c0d0e0f");
    // 128-fold of "kerberos".
    const Bytes folded = hex("6b65726265726f737b9b5b2b93132b93");
    Params a;
    a.str("cipher", "AES-128-CBC").oct("key", key16).oct("constant", text("kerberos"));
    EXPECT_EQ(to_hex(derive("KRB5KDF", a, 16)), to_hex(ecb("AES-128-ECB", key16, folded)));
    Params b;
    // This constant is already one block long, so it is used without folding and must give the
    // same key as "kerberos" did.
    b.str("cipher", "AES-128-CBC").oct("key", key16).oct("constant", folded);
    EXPECT_EQ(to_hex(derive("KRB5KDF", b, 16)), to_hex(ecb("AES-128-ECB", key16, folded)));

    const Bytes key32 = hex("00a931afd018bc5aacdf8e103d710735bb01e4e01415161718191a1b1c1d1e1f");
    const Bytes c5 = hex("0000000299");
    Params c;
    // 32 bytes are two AES blocks. The second is the encryption of the first, which the ECB check
    // below confirms.
    c.str("cipher", "AES-256-CBC").oct("key", key32).oct("constant", c5);
    const Bytes out = derive("KRB5KDF", c, 32);
    // Must hold before the iterators below, which reach past 16 bytes.
    ASSERT_EQ(out.size(), 32u);
    const Bytes first(out.begin(), out.begin() + 16), second(out.begin() + 16, out.end());
    EXPECT_EQ(to_hex(ecb("AES-256-ECB", key32, first)), to_hex(second));
    // The 5-byte constant is folded to 16 bytes, not padded.
    Bytes padded = c5;
    padded.resize(16);
    EXPECT_NE(to_hex(first), to_hex(ecb("AES-256-ECB", key32, padded)));
}

TEST_F(Krb5, RefusalsAndSize) {
    const Bytes key16(16, 1), key24(24, 3);
    {
        Params p;
        // One byte longer than the AES block; a constant may be shorter than a block or fill it,
        // but not exceed it.
        p.str("cipher", "AES-128-CBC").oct("key", key16).oct("constant", Bytes(17, 2));
        expect_fails_with("KRB5KDF", p, 16, 157);
    }
    {
        Params p;
        p.str("cipher", "DES-EDE3-CBC").oct("key", key24).oct("constant", Bytes(5, 2));
        expect_fails_with("KRB5KDF", p, 16, 139);
    }
    {
        Params p;
        // The next three cases lack the cipher, the key and the constant in turn, and each gap has
        // its own reason.
        p.oct("key", key16).oct("constant", Bytes(5, 2));
        expect_fails_with("KRB5KDF", p, 16, 155);
    }
    {
        Params p;
        p.str("cipher", "AES-128-CBC").oct("constant", Bytes(5, 2));
        expect_fails_with("KRB5KDF", p, 16, 128);
    }
    {
        Params p;
        p.str("cipher", "AES-128-CBC").oct("key", key16);
        expect_fails_with("KRB5KDF", p, 16, 156);
    }
    EVP_KDF_CTX* c = ctx("KRB5KDF");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(EVP_KDF_CTX_output_size(c), 64u);
    Params p;
    p.str("cipher", "AES-256-CBC");
    // Before a cipher is set the size is 64; afterwards it is the cipher's key length, 32 bytes
    // for AES-256.
    ASSERT_EQ(EVP_KDF_CTX_apply_params(c, p.get()), 1);
    EXPECT_EQ(EVP_KDF_CTX_output_size(c), 32u);
}

class Pbkdf1 : public KdfTest {
protected:
    // The first digest counts as one iteration, so the loop adds iter - 1 more: 7 means one digest
    // and six repeats. Both 0 and 1 give a single digest.
    Bytes iterated(const char* md, const Bytes& first, uint64_t iter) {
        Bytes v = digest(md, first);
        for (uint64_t i = 1; i < iter; i++) v = digest(md, v);
        return v;
    }
};

TEST_F(Pbkdf1, IteratedDigestOfPasswordAndSalt) {
    const Bytes pass = text("password"), salt = hex("78f5245c5617987c");
    struct Case {
        const char* md;
        uint64_t iter;
        // No length exceeds its digest, because PBKDF1 cannot stretch its output. Shorter ones
        // take the front of the last digest, such as 10 of 32 bytes.
        size_t len;
    } const cases[] = {{"MD5", 1000, 16}, {"SHA1", 1000, 16}, {"SHA1", 2, 20}, {"SHA2-256", 7, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.md);
        Params p;
        p.str("digest", c.md).oct("pass", pass).oct("salt", salt).u64("iter", c.iter);
        Bytes want = iterated(c.md, cat(pass, salt), c.iter);
        want.resize(c.len);
        EXPECT_EQ(to_hex(derive("PBKDF1", p, c.len)), to_hex(want));
    }
    Params zero, one;
    // An iteration count of 0 is not refused; it must give the same result as 1.
    zero.str("digest", "MD5").oct("pass", pass).oct("salt", salt).u64("iter", 0);
    one.str("digest", "MD5").oct("pass", pass).oct("salt", salt).u64("iter", 1);
    EXPECT_EQ(to_hex(derive("PBKDF1", zero, 16)), to_hex(derive("PBKDF1", one, 16)));
    // An empty password and an empty salt count as given.
    Params empty;
    empty.str("digest", "SHA1").oct("pass", Bytes{}).oct("salt", Bytes{}).u64("iter", 1);
    EXPECT_EQ(to_hex(derive("PBKDF1", empty, 20)), to_hex(digest("SHA1", Bytes{})));
}

TEST_F(Pbkdf1, Refusals) {
    const Bytes pass = text("pw"), salt(8, 1);
    {
        Params p;
        p.oct("pass", pass).oct("salt", salt).u64("iter", 2);
        // Unlike the missing salt and password below, a missing digest fails without a provider
        // record.
        expect_fails_silently("PBKDF1", p, 16);
    }
    {
        Params p;
        // Leaving the salt out fails with 131, while an empty salt is accepted above, so absent
        // and empty are different states.
        p.str("digest", "MD5").oct("pass", pass);
        expect_fails_with("PBKDF1", p, 16, 131);
    }
    {
        Params p;
        p.str("digest", "MD5").oct("salt", salt);
        expect_fails_with("PBKDF1", p, 16, 130);
    }
    // No more than one digest: 17 bytes of MD5, and past the 64-byte buffer.
    for (size_t len : {size_t{17}, size_t{65}, size_t{200}}) {
        Params p;
        // The length alone is at fault: an MD5 digest is 16 bytes, so 17 is the first length
        // refused.
        p.str("digest", "MD5").oct("pass", pass).oct("salt", salt).u64("iter", 3);
        expect_fails_with("PBKDF1", p, len, 105);
    }
    // Fetching it needs the legacy provider.
    EXPECT_EQ(EVP_KDF_obtain(libctx_, "PBKDF1", "provider=default"), nullptr);
    ERR_empty_queue();
}

}  // namespace
