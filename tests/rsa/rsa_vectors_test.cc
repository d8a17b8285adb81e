// The PKCS #1 v2.1 OAEP and PSS examples and the PKCS #1 v1.5 encryption
// and signature examples: each seed or salt goes in through the test random
// source, each result must match the vector and come back through the
// inverse operation.
#include <gtest/gtest.h>

#include "tests/rsa/rsa_test_util.h"
#include "varnel/evp.h"

using namespace rsa_test;

namespace {

// The SHA-1 DigestInfo prefix of RFC 8017 section 9.2, note 1.
const Bytes kSha1Info = tamzel_test::hex("3021300906052b0e03021a05000414");

// A failed digest is reported by EXPECT, not ASSERT, because gtest's ASSERT macros need a function
// that returns void. The 20 octets are the fixed SHA-1 output length.
Bytes sha1(const Bytes& m) {
    Bytes out(20);
    EXPECT_EQ(EVP_DigestOneShot(m.data(), m.size(), out.data(), nullptr, EVP_builtin_sha1(), nullptr), 1);
    return out;
}

TEST(RsaVectors, OaepEncryptAndDecrypt) {
    const auto examples = load_pkcs1("pkcs1-v2.1/oaep-vect.txt");
    ASSERT_EQ(examples.size(), 3u);
    for (const Example& ex : examples) {
        Rsa key = make_key(ex.key);
        const int k = RSA_query_modulus_bytes(key.get());
        ASSERT_EQ(ex.cases.size(), 6u) << ex.name;
        for (const Case& c : ex.cases) {
            QueuedRandom rnd;
            // OAEP draws its seed from the random source, so the vector's seed has to be queued
            // before the encryption runs. That makes the ciphertext repeatable and lets it be
            // compared octet for octet. The queue is declared inside the loop, so no case can use
            // up what an earlier one left.
            rnd.push(c.random);
            Bytes out(static_cast<size_t>(k));
            ASSERT_EQ(RSA_encrypt_with_public(static_cast<int>(c.message.size()), c.message.data(), out.data(),
                                              key.get(), RSA_PKCS1_OAEP_PADDING),
                      k)
                << c.name;
            EXPECT_EQ(hexs(out), hexs(c.result)) << c.name;
            // Nothing left over shows that the encryption drew the whole seed.
            EXPECT_EQ(rnd.left(), 0u);
            // The plaintext length is known only from the return value, so the buffer has room for
            // a full modulus and is cut to the message length before the comparison.
            Bytes back(static_cast<size_t>(k));
            // The queue is emptied here so that the peek at the end of the case sees only what the
            // decryption left behind.
            ERR_empty_queue();
            // The input is the vector's ciphertext and not the one just made, so decryption is
            // judged independently of the encryption above.
            ASSERT_EQ(RSA_decrypt_with_private(k, c.result.data(), back.data(), key.get(), RSA_PKCS1_OAEP_PADDING),
                      static_cast<int>(c.message.size()))
                << c.name;
            back.resize(c.message.size());
            EXPECT_EQ(back, c.message) << c.name;
            EXPECT_EQ(ERR_peek_newest_code(), 0u) << c.name;  // raised reasons were marked for clearing
        }
    }
}

// Signing takes two steps here: the PSS block is encoded into em, then the private operation is
// applied to it without further padding. Verifying mirrors this: the public operation recovers the
// block and the PSS check runs on that. The split lets a failure be pinned to the encoding or to
// the arithmetic.
TEST(RsaVectors, PssSignAndVerify) {
    const auto examples = load_pkcs1("pkcs1-v2.1/pss-vect.txt");
    ASSERT_EQ(examples.size(), 4u);
    for (const Example& ex : examples) {
        Rsa key = make_key(ex.key);
        const int k = RSA_query_modulus_bytes(key.get());
        for (const Case& c : ex.cases) {
            const Bytes mhash = sha1(c.message);
            QueuedRandom rnd;
            // The random value of a PSS case is the salt. Its size is also passed as the salt
            // length below, so the encoder asks for as many octets as were queued.
            rnd.push(c.random);
            Bytes em(static_cast<size_t>(k)), sig(static_cast<size_t>(k));
            ASSERT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key.get(), em.data(), mhash.data(), EVP_builtin_sha1(), nullptr,
                                                     static_cast<int>(c.random.size())),
                      1)
                << c.name;
            // Without padding the input must be a block as long as the modulus, which is why em is
            // sized to k.
            ASSERT_EQ(RSA_encrypt_with_private(k, em.data(), sig.data(), key.get(), RSA_NO_PADDING), k);
            EXPECT_EQ(hexs(sig), hexs(c.result)) << c.name;
            Bytes rec(static_cast<size_t>(k));
            ASSERT_EQ(RSA_decrypt_with_public(k, c.result.data(), rec.data(), key.get(), RSA_NO_PADDING), k);
            // The same block is checked twice, once with the salt length stated and once with the
            // length worked out from the block itself.
            for (int slen : {static_cast<int>(c.random.size()), RSA_PSS_SALTLEN_AUTO})
                EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha1(), nullptr, rec.data(),
                                                    slen),
                          1)
                    << c.name << " " << slen;
        }
    }
}

TEST(RsaVectors, Pkcs1v15EncryptAndDecrypt) {
    const auto examples = load_pkcs1("pkcs1-v2.1/pkcs1v15crypt-vectors.txt");
    ASSERT_EQ(examples.size(), 3u);
    for (const Example& ex : examples) {
        Rsa key = make_key(ex.key);
        const int k = RSA_query_modulus_bytes(key.get());
        ASSERT_EQ(ex.cases.size(), 4u);
        for (const Case& c : ex.cases) {
            QueuedRandom rnd;
            // The random octets are the padding string of the block 00 02 PS 00 M, so a vector
            // must supply k - 3 - message length of them. With a 128-octet modulus and a 20-octet
            // message that is 105.
            rnd.push(c.random);
            Bytes out(static_cast<size_t>(k));
            ASSERT_EQ(RSA_encrypt_with_public(static_cast<int>(c.message.size()), c.message.data(), out.data(),
                                              key.get(), RSA_PKCS1_PADDING),
                      k);
            EXPECT_EQ(hexs(out), hexs(c.result)) << ex.name << " " << hexs(c.message);
            Bytes back(static_cast<size_t>(k));
            ERR_empty_queue();
            ASSERT_EQ(RSA_decrypt_with_private(k, c.result.data(), back.data(), key.get(), RSA_PKCS1_PADDING),
                      static_cast<int>(c.message.size()));
            back.resize(c.message.size());
            EXPECT_EQ(back, c.message);
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
        }
    }
}

// PKCS #1 v1.5 signatures are deterministic, so no random source is queued and the signature must
// match the vector directly.
TEST(RsaVectors, Pkcs1v15SignAndVerify) {
    const auto examples = load_pkcs1("pkcs1-v2.1/pkcs1v15sign-vectors.txt");
    ASSERT_EQ(examples.size(), 3u);
    for (const Example& ex : examples) {
        Rsa key = make_key(ex.key);
        const int k = RSA_query_modulus_bytes(key.get());
        for (const Case& c : ex.cases) {
            Bytes info = kSha1Info;
            const Bytes h = sha1(c.message);
            // The prefix is 15 octets and the hash 20, so info is 35 octets. That agrees with the
            // prefix's own lengths: 0x21 (33) octets after the outer header and 0x14 (20) in the
            // final OCTET STRING.
            info.insert(info.end(), h.begin(), h.end());
            Bytes sig(static_cast<size_t>(k));
            ASSERT_EQ(RSA_encrypt_with_private(static_cast<int>(info.size()), info.data(), sig.data(), key.get(),
                                               RSA_PKCS1_PADDING),
                      k);
            EXPECT_EQ(hexs(sig), hexs(c.result)) << ex.name;
            Bytes rec(static_cast<size_t>(k));
            // The public operation strips the padding and returns the 35 octets of the DigestInfo.
            // The rest of rec is unused and is cut off before the comparison.
            ASSERT_EQ(RSA_decrypt_with_public(k, c.result.data(), rec.data(), key.get(), RSA_PKCS1_PADDING),
                      static_cast<int>(info.size()));
            rec.resize(info.size());
            EXPECT_EQ(rec, info);
        }
    }
}

}  // namespace
