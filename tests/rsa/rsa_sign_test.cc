// PKCS#1 v1.5 signatures over digests: the CAVP SigGen15 and SigVer15
// vectors, hand-made blocks that carry a DigestInfo in a form other than
// the one DER encoding (all must fail), verify-recover and the length rules.
#include <gtest/gtest.h>

#include "tests/rsa/rsa_test_util.h"
#include "varnel/evp.h"

using namespace rsa_test;
using tamzel_test::hex;

namespace {

// Runs ready-made digests through the RSA signing, verifying and recovering calls and compares the
// results with published vectors or with blocks built by hand. Keys are built from hex by
// public_key, and digest() hashes messages, so a test mostly picks an NID and the bytes to sign.
// sign_content signs any block content at all, which serves both to build odd encodings and to pin
// the exact bytes that RSA_sign pads. verify() empties the error queue first, so newest_reason()
// read after a refusal speaks of that call and not of an earlier one.
constexpr int kSha1 = 64, kSha224 = 675, kSha256 = 672, kSha384 = 673, kSha512 = 674;
constexpr int kMd5Sha1 = 114, kMdc2 = 95;

// Ties the digest name used in the vector files to the NID that RSA_sign takes and to the getter
// for the matching EVP_MD.
struct Alg {
    const char* name;
    int nid;
    const EVP_MD* (*md)();
};
const Alg kAlgs[] = {{"SHA1", kSha1, EVP_builtin_sha1},       {"SHA224", kSha224, EVP_builtin_sha224},
                     {"SHA256", kSha256, EVP_builtin_sha256}, {"SHA384", kSha384, EVP_builtin_sha384},
                     {"SHA512", kSha512, EVP_builtin_sha512}};

const Alg& alg_of(const std::string& name) {
    for (const Alg& a : kAlgs)
        if (name == a.name) return a;
    // An unknown name fails the test but still yields a valid reference, so the caller runs on
    // with the first entry instead of crashing.
    ADD_FAILURE() << "no digest " << name;
    return kAlgs[0];
}

Bytes digest(const EVP_MD* md, const Bytes& m) {
    // The buffer gets its exact size from the digest beforehand, so the call below needs no length
    // output.
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    EXPECT_EQ(EVP_DigestOneShot(m.data(), m.size(), out.data(), nullptr, md, nullptr), 1);
    return out;
}

// Without d the key can only verify, which is what the SigVer cases need. No primes are set
// either, so private operations have just n and d to work with. Nothing here frees the numbers
// from bn_hex: the key has to take them over.
Rsa public_key(const std::string& n, const std::string& e, const std::string& d = "") {
    Rsa r(RSA_create());
    EXPECT_EQ(RSA_assign_key_triple(r.get(), bn_hex(n), bn_hex(e), d.empty() ? nullptr : bn_hex(d)), 1);
    return r;
}

using SigCase = rsa_test::SigCase;

TEST(RsaSign, CavpSigGen15) {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigGen15_186-2.txt");
    // An exact count keeps a truncated file or a loader that drops records from passing with fewer
    // cases.
    ASSERT_EQ(cases.size(), 55u);
    for (const SigCase& c : cases) {
        Rsa key = public_key(c.n, c.e, c.d);
        const Alg& a = alg_of(c.alg);
        const Bytes h = digest(a.md(), c.msg);
        // A signature is as long as the modulus, so the buffer is sized from the key and siglen
        // must come back equal to it.
        Bytes sig(static_cast<size_t>(RSA_query_modulus_bytes(key.get())));
        unsigned int siglen = 0;
        ASSERT_EQ(RSA_sign(a.nid, h.data(), static_cast<unsigned>(h.size()), sig.data(), &siglen, key.get()), 1)
            << c.line;
        ASSERT_EQ(siglen, sig.size());
        // PKCS#1 v1.5 signing uses no random padding, so the result can be compared with the
        // vector byte for byte.
        EXPECT_EQ(hexs(sig), hexs(c.sig)) << c.line;
        EXPECT_EQ(RSA_verify_signature(a.nid, h.data(), static_cast<unsigned>(h.size()), sig.data(), siglen,
                                       key.get()),
                  1)
            << c.line;
    }
}

TEST(RsaSign, CavpSigVer15) {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigVer15_186-3.rsp");
    ASSERT_GT(cases.size(), 60u);
    int passes = 0;
    for (const SigCase& c : cases) {
        Rsa key = public_key(c.n, c.e);
        const Alg& a = alg_of(c.alg);
        const Bytes h = digest(a.md(), c.msg);
        // Cases that are meant to fail leave errors queued; clearing them keeps one case from
        // piling onto the next.
        ERR_empty_queue();
        EXPECT_EQ(RSA_verify_signature(a.nid, h.data(), static_cast<unsigned>(h.size()), c.sig.data(),
                                       static_cast<unsigned>(c.sig.size()), key.get()),
                  c.pass ? 1 : 0)
            << c.line;
        passes += c.pass;
    }
    // If every case were a failing one, a verifier that refuses everything would satisfy the loop;
    // at least one accepted signature rules that out.
    EXPECT_GT(passes, 0);
}

// The 512-bit key of the length rules, and the 1024-bit SigGen key.
const char* kN512 =
    "b385365b3f0543ae3837ca8fbe8767bbe346ecef7aaba165ef5c93a36e3753606670ee55dae6035abbee272511aa56ccc5c7e51e24a7"
    "4268587cd0b6a51b0da3";
const char* kD512 =
    "9a36730d4b43d07216e5066318fee483a8a7c2ddadf945fa74f687f53ab6d82d64852a540d9ae992a74f5b651c79264dc17f104f4c09"
    "60f358ba149c77160ff1";

// A 64-byte modulus leaves 64 - 11 = 53 bytes for content, small enough for the tests to reach the
// size limit with ordinary digests.
Rsa key512() { return public_key(kN512, "010001", kD512); }

Rsa key1024() {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigGen15_186-2.txt");
    // ASSERT cannot be used in a function that returns a value, so an empty list is only recorded
    // here; at(0) then throws instead of reading past the end.
    EXPECT_FALSE(cases.empty());
    return public_key(cases.at(0).n, cases.at(0).e, cases.at(0).d);
}

// A signature over the raw block content: 00 01 FF.. 00 content.
Bytes sign_content(RSA* key, const Bytes& content) {
    // The content may be at most k - 11 bytes, since the padding needs eleven; success returns the
    // full modulus length k whatever the content's size.
    const int k = RSA_query_modulus_bytes(key);
    Bytes sig(static_cast<size_t>(k));
    EXPECT_EQ(RSA_encrypt_with_private(static_cast<int>(content.size()), content.data(), sig.data(), key,
                                       RSA_PKCS1_PADDING),
              k);
    return sig;
}

int verify(int nid, const Bytes& h, const Bytes& sig, RSA* key) {
    ERR_empty_queue();
    return RSA_verify_signature(nid, h.data(), static_cast<unsigned>(h.size()), sig.data(),
                                static_cast<unsigned>(sig.size()), key);
}

// Each form is signed with valid padding, so a refusal can only come from the content. In the
// accepted form the outer length 0x31 = 49 is 15 bytes of algorithm identifier (2 + 11 of OID + 2
// of NULL) plus 34 of octet string (2 + 32). The variants adjust their lengths to match: dropping
// the NULL gives 0x2f = 47, doubling it gives 0x33 = 51.
TEST(RsaSign, OtherDigestInfoFormsFail) {
    Rsa key = key1024();
    const Bytes h = digest(EVP_builtin_sha256(), hex("616263"));
    const std::string oid = "0609608648016503040201";
    const std::string hh = hexs(h);
    struct Form {
        const char* what;
        std::string content;
        // The return value expected from verify(): 1 for the one accepted encoding, 0 for the
        // rest.
        int ok;
    } forms[] = {
        {"DER", "3031300d" + oid + "05000420" + hh, 1},
        {"no NULL", "302f300b" + oid + "0420" + hh, 0},
        {"two NULLs", "3033300f" + oid + "050005000420" + hh, 0},
        {"long-form outer length", "308131300d" + oid + "05000420" + hh, 0},
        {"long-form digest length", "3032300d" + oid + "0500048120" + hh, 0},
        {"indefinite outer length", "3080300d" + oid + "05000420" + hh + "0000", 0},
        {"trailing byte", "3031300d" + oid + "05000420" + hh + "00", 0},
        {"trailing byte in the length", "3032300d" + oid + "05000421" + hh + "00", 0},
        {"bare digest", hh, 0},
    };
    for (const Form& f : forms) {
        const Bytes sig = sign_content(key.get(), hex(f.content));
        EXPECT_EQ(verify(kSha256, h, sig, key.get()), f.ok) << f.what;
        if (!f.ok) {
            EXPECT_EQ(newest_reason(), RSA_R_BAD_SIGNATURE) << f.what;
        }
    }
}

TEST(RsaSign, LengthRules) {
    Rsa key = key512();
    Bytes sig(64);
    unsigned int siglen = 0;
    // RSA_sign takes a finished digest and does no hashing, so filler bytes of the right length
    // serve as well as real ones.
    const Bytes h32(32, 0x5a), h64(64, 0x5a), h20(20, 0x11);
    // 19 + 32 + 11 = 62 fits 64 bytes; 19 + 64 + 11 does not.
    EXPECT_EQ(RSA_sign(kSha256, h32.data(), 32, sig.data(), &siglen, key.get()), 1);
    EXPECT_EQ(siglen, 64u);
    EXPECT_EQ(verify(kSha256, h32, sig, key.get()), 1);
    // The same block under SHA-384 names another digest.
    EXPECT_EQ(verify(kSha384, h32, sig, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_BAD_SIGNATURE);
    ERR_empty_queue();
    EXPECT_EQ(RSA_sign(kSha512, h64.data(), 64, sig.data(), &siglen, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
    // A digest whose length is not its NID's.
    ERR_empty_queue();
    // SHA-1 needs 20 bytes and gets 32. The size would fit the key, so the refusal is about the
    // digest's own length.
    EXPECT_EQ(RSA_sign(kSha1, h32.data(), 32, sig.data(), &siglen, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_DIGEST_LENGTH);
    ERR_empty_queue();
    // MD5-SHA1 wants 36 bytes and reports a wrong length with a reason of its own, unlike the
    // plain digests.
    EXPECT_EQ(RSA_sign(kMd5Sha1, h32.data(), 32, sig.data(), &siglen, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_MESSAGE_LENGTH);
    ERR_empty_queue();
    // NID 0 and an NID with no known identifier are refused for different reasons, so both are
    // pinned.
    EXPECT_EQ(RSA_sign(0, h20.data(), 20, sig.data(), &siglen, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_UNKNOWN_ALGORITHM_TYPE);
    ERR_empty_queue();
    EXPECT_EQ(RSA_sign(99999, h20.data(), 20, sig.data(), &siglen, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD);
    // A signature one byte short is refused before any arithmetic.
    ASSERT_EQ(RSA_sign(kSha1, h20.data(), 20, sig.data(), &siglen, key.get()), 1);
    EXPECT_EQ(verify(kSha1, h20, Bytes(sig.begin(), sig.end() - 1), key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_WRONG_SIGNATURE_LENGTH);
    // The signature is good here, but a 19-byte value is no SHA-1 digest.
    EXPECT_EQ(verify(kSha1, Bytes(h20.begin(), h20.end() - 1), sig, key.get()), 0);
}

TEST(RsaSign, RecoverAndMd5Sha1) {
    Rsa key = key1024();
    // Room for 64 bytes, the longest digest any recovery in this test asks for.
    unsigned char rm[64];
    size_t rm_len = 0;
    Bytes sig(128);
    unsigned int siglen = 0;
    const Bytes h20 = digest(EVP_builtin_sha1(), hex("00"));
    ASSERT_EQ(RSA_sign(kSha1, h20.data(), 20, sig.data(), &siglen, key.get()), 1);
    // With a null digest the call recovers instead of comparing: it writes the digest found in the
    // block to rm and its length to rm_len.
    ASSERT_EQ(varl_rsa_verify(kSha1, nullptr, 0, rm, &rm_len, sig.data(), sig.size(), key.get()), 1);
    EXPECT_EQ(hexs(rm, rm_len), hexs(h20));
    // Recovered under another digest, the DigestInfo does not match.
    EXPECT_EQ(varl_rsa_verify(kSha256, nullptr, 0, rm, &rm_len, sig.data(), sig.size(), key.get()), 0);

    const Bytes h36 = digest(EVP_builtin_md5_sha1(), hex("00"));
    // 16 bytes of MD5 followed by 20 of SHA-1.
    ASSERT_EQ(h36.size(), 36u);
    ASSERT_EQ(RSA_sign(kMd5Sha1, h36.data(), 36, sig.data(), &siglen, key.get()), 1);
    // No prefix: the block holds the 36 bytes alone.
    EXPECT_EQ(hexs(sig), hexs(sign_content(key.get(), h36)));
    EXPECT_EQ(verify(kMd5Sha1, h36, sig, key.get()), 1);
    ASSERT_EQ(varl_rsa_verify(kMd5Sha1, nullptr, 0, rm, &rm_len, sig.data(), sig.size(), key.get()), 1);
    EXPECT_EQ(hexs(rm, rm_len), hexs(h36));
    Bytes other = h36;
    // Flipping one bit of the last byte shows that the comparison reaches the very end of the 36
    // bytes.
    other[35] ^= 1;
    EXPECT_EQ(verify(kMd5Sha1, other, sig, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_BAD_SIGNATURE);
    // A SHA-1 block is not an MD5-SHA1 one.
    EXPECT_EQ(verify(kMd5Sha1, h36, sign_content(key.get(), h20), key.get()), 0);
    // Recovery from a block shorter than the digest.
    EXPECT_EQ(varl_rsa_verify(kSha512, nullptr, 0, rm, &rm_len, sign_content(key.get(), h20).data(), 128,
                              key.get()),
              0);
    // The block carries 20 bytes and SHA-512 needs 64, so the length is what gets reported, not a
    // bad signature.
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_DIGEST_LENGTH);
}

TEST(RsaSign, Mdc2BothForms) {
    Rsa key = key1024();
    const Bytes h = hex("000102030405060708090a0b0c0d0e0f");  // stands for an MDC-2 value
    Bytes sig(128);
    unsigned int siglen = 0;
    ASSERT_EQ(RSA_sign(kMdc2, h.data(), 16, sig.data(), &siglen, key.get()), 1);
    // The full form: 0x1c = 28 is 10 bytes of algorithm identifier plus 18 of octet string (2 +
    // 16).
    EXPECT_EQ(hexs(sig), hexs(sign_content(key.get(), hex("301c300806045508036505000410" + hexs(h)))));
    EXPECT_EQ(verify(kMdc2, h, sig, key.get()), 1);
    // This overwrites sig with the short form, just the header 04 10 and the 16 bytes. The verify
    // and recover calls below therefore run on that form, through the same entry points that took
    // the full one.
    ASSERT_EQ(RSA_sign_ASN1_OCTET_STRING(0, h.data(), 16, sig.data(), &siglen, key.get()), 1);
    EXPECT_EQ(hexs(sig), hexs(sign_content(key.get(), hex("0410" + hexs(h)))));
    EXPECT_EQ(verify(kMdc2, h, sig, key.get()), 1);
    unsigned char rm[64];
    size_t rm_len = 0;
    ASSERT_EQ(varl_rsa_verify(kMdc2, nullptr, 0, rm, &rm_len, sig.data(), sig.size(), key.get()), 1);
    EXPECT_EQ(hexs(rm, rm_len), hexs(h));
    // The bare form serves MDC-2 alone.
    EXPECT_EQ(verify(kSha1, h, sig, key.get()), 0);
}

TEST(RsaSign, OctetStringForm) {
    Rsa key = key512();
    Bytes sig(64);
    unsigned int siglen = 0;
    const Bytes m = hex("0102030405");
    ASSERT_EQ(RSA_sign_ASN1_OCTET_STRING(0, m.data(), 5, sig.data(), &siglen, key.get()), 1);
    EXPECT_EQ(RSA_verify_ASN1_OCTET_STRING(0, m.data(), 5, sig.data(), siglen, key.get()), 1);
    // Four bytes are a true prefix of the signed five, yet the string's encoded length differs, so
    // a prefix does not pass.
    EXPECT_EQ(RSA_verify_ASN1_OCTET_STRING(0, m.data(), 4, sig.data(), siglen, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_BAD_SIGNATURE);
    EXPECT_EQ(RSA_verify_ASN1_OCTET_STRING(0, m.data(), 5, sig.data(), siglen - 1, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_WRONG_SIGNATURE_LENGTH);
    // 64 - 11 = 53 bytes hold the string's two header bytes and 51 of data.
    const Bytes big(52, 7), fits(51, 7);
    EXPECT_EQ(RSA_sign_ASN1_OCTET_STRING(0, big.data(), 52, sig.data(), &siglen, key.get()), 0);
    EXPECT_EQ(newest_reason(), RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
    // 2 + 51 + 11 = 64 fills the block exactly; one byte more was refused above.
    EXPECT_EQ(RSA_sign_ASN1_OCTET_STRING(0, fits.data(), 51, sig.data(), &siglen, key.get()), 1);
}

// The method's own slots take over both operations.
int fixed_sign(int, const unsigned char*, unsigned int, unsigned char* sigret, unsigned int* siglen, const RSA*) {
    // A one-byte result is something the built-in signer cannot give for a 64-byte key, so seeing
    // it proves that the slot ran.
    sigret[0] = 0xAB;
    *siglen = 1;
    return 1;
}
int refuse_verify(int, const unsigned char*, unsigned int, const unsigned char*, unsigned int, const RSA*) {
    return 0;
}

TEST(RsaSign, MethodSlots) {
    Rsa key = key512();
    // The slots are changed on a copy, so the built-in method other keys use stays as it is.
    RSA_meth* meth = RSA_meth_dup(RSA_builtin_method());
    ASSERT_NE(meth, nullptr);
    RSA_meth_assign_sign(meth, fixed_sign);
    RSA_meth_assign_verify(meth, refuse_verify);
    ASSERT_EQ(RSA_assign_method(key.get(), meth), 1);
    Bytes sig(64);
    unsigned int siglen = 0;
    const Bytes h(20, 1);
    EXPECT_EQ(RSA_sign(kSha1, h.data(), 20, sig.data(), &siglen, key.get()), 1);
    EXPECT_EQ(siglen, 1u);
    EXPECT_EQ(sig[0], 0xAB);
    EXPECT_EQ(RSA_verify_signature(kSha1, h.data(), 20, sig.data(), 64, key.get()), 0);
    // The key still points at the method, so it has to go before the method is released.
    key.reset();
    RSA_meth_release(meth);
}

}  // namespace
