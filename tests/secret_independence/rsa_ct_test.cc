// Secret independence of the RSA private-key paths: the private operation
// by equal-size CRT with blinding, the type 2 and OAEP checks over good and
// bad blocks, and the TLS premaster check. The key's private exponents and
// coefficient, and every decrypted block, are secret; lengths are public. The key of two 512-bit primes is the first record of
// tests/vectors/rsa-keys/multiprime.rsp (sig = pow(msg, d, n)).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/prov_tables.h"
#include "internal/rsa_impl.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

constexpr const char* kN =
    "bd5de5c66a2bcc7b488f49de4ddc9349aee7a777f774cc5ecedf50cfbf2ad8d4acaea61065508091b19868e38bef3255"
    "43eca12766f09a87e1bd4f8f92a6c026795e1cca3e816d05ac3bcc9823ff69e48e9fbc90a032fe5285c55a47916ccec7"
    "bfe88da4f72b4ee24d77c0396f7b038547c65e52edb8f0dbe444459617bc4bb1";
constexpr const char* kD =
    "2035775e9f3261ee5a321d0355c4fdbc5ba685428f716b4d78ec5ce7690195addecd39ebb1ffd64e71a195bd96509204"
    "14b08bdc92d2bbc5feec5f3af15bb174cec6b45a4f059d86ed37b47ae350dd217973bb1da7ccdaa0777dadb599a58c4d"
    "7da0001bbca2da539b7c521b6072d908b8cafe4ebc59428b4cdb2fedeabb134d";
constexpr const char* kP =
    "ea432a2848c344aefff66732967bb9dfb2f892d1901d98370c28f48d1a3c0fc4ceacdb209f3fc984e908d4b10eea5d1c"
    "332308c3c0c15a4a7d4b23288194f40f";
constexpr const char* kQ =
    "cef0405943b6a879b3a0ebfc59deb6bd7d658382c78bbb5f3e95ded7fdd009c98d6996d3833270b53dab2b336fd507fa"
    "aa389055c4dcf925bab203a6c77c043f";
constexpr const char* kDmp1 =
    "a493cf1842163d389cc6a5359b170d3ca56590effd496d58af084ed69aa9bb824e988dd1db4f5aea2f356f077d2d1580"
    "ec441eb237c71f01da086188e1909ded";
constexpr const char* kDmq1 =
    "9de37b05607fb60d9d3b33b2879340d4551fa5f69b6f8697c5f5ad6018fca8eb0a253cf9c6892eab6a10f65639864d9f"
    "384f0df912ca12a271ceaeb08a559a1b";
constexpr const char* kIqmp =
    "94021205ffbc4a612a2790b146b64f19b4e5f008795d1cca20cce81c8f98b9b3f4c923ce3fa4441d13d6f8718f18e89e"
    "58930c9794d75ffdc6145ca83197763d";
constexpr const char* kMsg =
    "a174f4fbfd9778d297a7313b7b94432e18b080ead503eb251f1c7cbf9cd0ed3a97f45a0c75dff79dd5f5735da8bfb8d7"
    "a8e8048aafea69889d2982f811171b71d7b80a837c3213f6abf4b8d64f87a56b3d260c2970a114a6fa41e738f6b58b93"
    "c4282dbbc5d5940452d29d157de875ba881a0ed0909cb8aed84220a20ac1a42e";
constexpr const char* kSig =
    "4ca37ac19c0d841d040ff4add61db77561618010418ad81791132880072939073c894d5525e06dc918167b0954c11549"
    "c718814c69d90427cbf2fa141002b2e17b9b4a9399fbbd5f7cbf5a1dde64a94cb60e08e1758dbcaa62873e1f644cc57c"
    "98b239b6bb37a517c5eadd8870ee16dd4d8da9442b6a63d6eab5887abda23dc8";

BIGNUM* bn(const char* h) {
    const Bytes b = hex(h);
    return BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr);
}

using ct_check::secret_used_limbs;

// The private key without e (so no public check of the result), its
// blinding record made while the values are still known.
RSA* private_key() {
    RSA* rsa = RSA_create();
    EXPECT_EQ(RSA_assign_key_triple(rsa, bn(kN), BN_new(), bn(kD)), 1);
    BN_destroy(rsa->e);
    rsa->e = nullptr;
    EXPECT_EQ(RSA_assign_factors(rsa, bn(kP), bn(kQ)), 1);
    EXPECT_EQ(RSA_assign_crt_params(rsa, bn(kDmp1), bn(kDmq1), bn(kIqmp)), 1);
    EXPECT_EQ(RSA_enable_blinding(rsa, nullptr), 1);
    return rsa;
}

// Marks the key's secret exponents and coefficient. The primes stay
// unmarked: as moduli of the big-number exponentiation (its odd-modulus
// test and Montgomery one branch on them) they are outside this check.
void mark_key(RSA* rsa) {
    for (const BIGNUM* s : {rsa->d, rsa->dmp1, rsa->dmq1, rsa->iqmp}) secret_used_limbs(s);
}

std::vector<std::pair<Bytes, int>> type2_blocks();

TEST(RsaSecrets, PrivateOperationCrtBlinded) {
    RSA* rsa = private_key();
    const Bytes msg = hex(kMsg);
    unsigned char out[128];
    ASSERT_EQ(RSA_decrypt_with_private(128, msg.data(), out, rsa, RSA_NO_PADDING), 128);
    mark_key(rsa);
    for (int i = 0; i < 3; ++i) {  // the owned record, then its updates
        ASSERT_EQ(RSA_decrypt_with_private(128, msg.data(), out, rsa, RSA_NO_PADDING), 128);
        reveal(out, sizeof out);
        EXPECT_EQ(to_hex(out, sizeof out), kSig);
    }
    // The whole decryption of type 2 blocks, good and bad.
    RSA* pub = RSA_create();
    BIGNUM* e = BN_new();
    ASSERT_EQ(BN_assign_word(e, 65537), 1);
    ASSERT_EQ(RSA_assign_key_triple(pub, bn(kN), e, nullptr), 1);
    for (auto& [block, want] : type2_blocks()) {
        unsigned char c[128], m[128];
        ASSERT_EQ(RSA_encrypt_with_public(128, block.data(), c, pub, RSA_NO_PADDING), 128);
        const int r = ct_check::revealed(RSA_decrypt_with_private(128, c, m, rsa, RSA_PKCS1_PADDING));
        reveal(m, sizeof m);
        EXPECT_EQ(r, want);
        ERR_empty_queue();
    }
    RSA_release(pub);
    RSA_release(rsa);
}

// Type 2 blocks of 128 bytes: a good one with a 20-byte message and bad
// ones (wrong type byte, no zero separator, seven padding bytes).
std::vector<std::pair<Bytes, int>> type2_blocks() {
    Bytes good(128, 0x5A);
    good[0] = 0x00;
    good[1] = 0x02;
    good[107] = 0x00;  // message of 20 bytes follows
    for (int i = 0; i < 20; ++i) good[108 + i] = static_cast<uint8_t>(i + 1);
    Bytes wrong_type = good;
    wrong_type[1] = 0x01;
    Bytes no_zero = good;
    no_zero[107] = 0x11;
    Bytes short_pad = good;
    short_pad[9] = 0x00;
    return {{good, 20}, {wrong_type, -1}, {no_zero, -1}, {short_pad, -1}};
}

TEST(RsaSecrets, Type2Check) {
    for (auto& [block, want] : type2_blocks()) {
        Bytes b = block;
        unsigned char to[128] = {0};
        secret(b.data(), b.size());
        const int r = ct_check::revealed(RSA_padding_check_PKCS1_type_2(to, 128, b.data(), 128, 128));
        reveal(to, sizeof to);
        EXPECT_EQ(r, want);
        if (want > 0) {
            EXPECT_EQ(to_hex(to, 20), "0102030405060708090a0b0c0d0e0f1011121314");
        }
        ERR_empty_queue();
    }
}

TEST(RsaSecrets, OaepCheck) {
    const Bytes label = {'l', 'a', 'b'};
    const Bytes msg = hex("00112233445566778899aabbccddeeff0123456789");
    Bytes block(128);
    ASSERT_EQ(RSA_pad_OAEP_mgf1(block.data(), 128, msg.data(), static_cast<int>(msg.size()), label.data(), 3,
                                EVP_builtin_sha256(), nullptr),
              1);
    Bytes bad_lead = block, bad_db = block;
    bad_lead[0] = 0x01;
    bad_db[100] ^= 0x40;
    for (auto& [b0, want] : std::vector<std::pair<Bytes, int>>{{block, 21}, {bad_lead, -1}, {bad_db, -1}}) {
        Bytes b = b0;
        unsigned char to[128] = {0};
        secret(b.data(), b.size());
        const int r = ct_check::revealed(RSA_padding_check_PKCS1_OAEP_mgf1(to, 128, b.data(), 128, 128, label.data(),
                                                                           3, EVP_builtin_sha256(), nullptr));
        reveal(to, sizeof to);
        EXPECT_EQ(r, want);
        if (want > 0) {
            EXPECT_EQ(to_hex(to, msg.size()), to_hex(msg));
        }
        ERR_empty_queue();
    }
}

// The legacy method's OAEP decryption (private operation, OAEP check and
// the length written by mask) over a good and a tampered ciphertext.
TEST(RsaSecrets, LegacyMethodOaepDecrypt) {
    RSA* rsa = private_key();
    RSA* pub = RSA_create();
    BIGNUM* e = BN_new();
    ASSERT_EQ(BN_assign_word(e, 65537), 1);
    ASSERT_EQ(RSA_assign_key_triple(pub, bn(kN), e, nullptr), 1);
    const Bytes msg = hex("00112233445566778899aabbccddeeff0123456789");
    Bytes block(128);
    ASSERT_EQ(RSA_pad_OAEP_mgf1(block.data(), 128, msg.data(), static_cast<int>(msg.size()), nullptr, 0,
                                EVP_builtin_sha256(), nullptr),
              1);
    unsigned char good[128];
    ASSERT_EQ(RSA_encrypt_with_public(128, block.data(), good, pub, RSA_NO_PADDING), 128);
    unsigned char bad[128];
    std::memcpy(bad, good, sizeof bad);
    bad[64] ^= 1;
    EVP_PKEY* pk = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_attach_key(pk, 6, rsa), 1);
    const EVP_PKEY_METH_OPS* m = rsa_pmeth_record();
    auto* ctx = static_cast<EVP_PKEY_CTX*>(VARL_zalloc(sizeof(EVP_PKEY_CTX)));
    ctx->pmeth = m;
    ctx->pkey = pk;
    ctx->operation = EVP_PKEY_OP_DECRYPT;
    ASSERT_EQ(m->init(ctx), 1);
    ASSERT_EQ(m->ctrl(ctx, 4097, RSA_PKCS1_OAEP_PADDING, nullptr), 1);
    ASSERT_EQ(m->ctrl(ctx, 4105, 0, const_cast<EVP_MD*>(EVP_builtin_sha256())), 1);
    unsigned char warm[128];
    size_t warmlen = sizeof warm;
    ASSERT_EQ(m->decrypt(ctx, warm, &warmlen, good, 128), 1);  // blinding made while unmarked
    mark_key(rsa);
    for (auto [c, want] : {std::pair<const unsigned char*, int>{good, 1}, {bad, -1}}) {
        unsigned char out[128] = {0};
        size_t outlen = 7;
        const int r = ct_check::revealed(m->decrypt(ctx, out, &outlen, c, 128));
        reveal(out, sizeof out);
        reveal(&outlen, sizeof outlen);
        EXPECT_EQ(r < 1 ? -1 : 1, want);
        if (want == 1) {
            EXPECT_EQ(outlen, msg.size());
            EXPECT_EQ(to_hex(out, msg.size()), to_hex(msg));
        } else {
            EXPECT_EQ(outlen, 7u);
        }
        ERR_empty_queue();
    }
    m->cleanup(ctx);
    VARL_free(ctx);
    EVP_PKEY_release(pk);
    RSA_release(pub);
}

// Premaster blocks of 128 bytes with version 3.3: a good one, an old
// version and a bad padding (a zero inside PS), each with its verdict.
std::vector<std::pair<Bytes, bool>> premaster_blocks() {
    Bytes good(128, 0x77);
    good[0] = 0x00;
    good[1] = 0x02;
    good[79] = 0x00;
    good[80] = 0x03;
    good[81] = 0x03;
    for (int i = 2; i < 48; ++i) good[80 + i] = static_cast<uint8_t>(i);
    Bytes old_version = good, bad_pad = good;
    old_version[81] = 0x01;
    bad_pad[40] = 0x00;
    return {{good, true}, {old_version, false}, {bad_pad, false}};
}

TEST(RsaSecrets, TlsPremasterCheck) {
    const auto blocks = premaster_blocks();
    for (const auto& [b0, ok] : blocks) {
        Bytes b = b0;
        unsigned char to[48];
        secret(b.data(), b.size());
        ASSERT_EQ(varl_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to, sizeof to, b.data(), b.size(), 0x0303, 0), 48);
        reveal(to, sizeof to);
        EXPECT_EQ(to_hex(to, 48) == to_hex(b0.data() + 80, 48), ok);
    }
}

// The default provider's RSA cipher in the TLS premaster mode: the private
// operation into its scratch block and the premaster check, for a good
// block, an old version and a bad padding; every answer is 48 bytes.
TEST(RsaSecrets, ProviderTlsPremasterDecrypt) {
    auto fn = [](uint32_t id) {
        for (const VARL_DISPATCH_ENTRY* d = varl_rsa_asym_cipher_functions; d->function_id != 0; d++)
            if (d->function_id == id) return d->function;
        return static_cast<void (*)(void)>(nullptr);
    };
    auto newctx = reinterpret_cast<void* (*)(void*)>(fn(1));
    auto init = reinterpret_cast<int (*)(void*, void*, const VARL_PARAM*)>(fn(4));
    auto decrypt = reinterpret_cast<int (*)(void*, unsigned char*, size_t*, size_t, const unsigned char*, size_t)>(fn(5));
    auto freectx = reinterpret_cast<void (*)(void*)>(fn(6));
    RSA* rsa = private_key();
    RSA* pub = RSA_create();
    BIGNUM* e = BN_new();
    ASSERT_EQ(BN_assign_word(e, 65537), 1);
    ASSERT_EQ(RSA_assign_key_triple(pub, bn(kN), e, nullptr), 1);
    const auto blocks = premaster_blocks();
    int mode = 7;
    unsigned int version = 0x0303;
    VARL_PARAM params[] = {VARL_PARAM_make_int("pad-mode", &mode), VARL_PARAM_make_uint("tls-client-version", &version),
                           VARL_PARAM_make_terminator()};
    void* ctx = newctx(nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(init(ctx, rsa, params), 1);
    unsigned char c[128], warm[48];
    size_t n = 0;
    ASSERT_EQ(RSA_encrypt_with_public(128, blocks[0].first.data(), c, pub, RSA_NO_PADDING), 128);
    ASSERT_EQ(decrypt(ctx, warm, &n, sizeof warm, c, sizeof c), 1);  // blinding made while unmarked
    mark_key(rsa);
    for (const auto& [block, ok] : blocks) {
        ASSERT_EQ(RSA_encrypt_with_public(128, block.data(), c, pub, RSA_NO_PADDING), 128);
        unsigned char out[48];
        n = 0;
        ASSERT_EQ(decrypt(ctx, out, &n, sizeof out, c, sizeof c), 1);
        reveal(out, sizeof out);
        EXPECT_EQ(n, 48u);
        EXPECT_EQ(to_hex(out, 48) == to_hex(block.data() + 80, 48), ok);
    }
    freectx(ctx);
    RSA_release(rsa);
    RSA_release(pub);
}

}  // namespace
