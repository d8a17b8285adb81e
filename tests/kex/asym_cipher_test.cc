// Asymmetric encryption through the front end: the PKCS #1 v2.1 OAEP and
// PKCS #1 v1.5 encryption examples through EVP_PKEY_decrypt, round trips
// with labels and digests, the TLS premaster mode, padding names, SM2, and
// the legacy path.
#include <cstring>

#include "internal/evp_pkey_ctx.h"
#include "kex/kex_util.h"
#include "kex/rsa_keys.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"

namespace {

using namespace kex_test;
using tamzel_test::to_hex;

// Encrypts and decrypts through the EVP_PKEY front end and checks return codes, output bytes and
// queued errors. Most tests build a key, describe the padding in a VARL_PARAM array and give both
// to run(), which makes a fresh context per call, so only the key and the params link an
// encryption to its decryption. Tests that read back, copy or misuse a context create a Ctx of
// their own. Refusals are matched as a pair of library number and reason number from
// newest_error(), so the queue is emptied after planned failures to keep an old entry out of a
// later check.
constexpr int kLibEvp = 6;
constexpr int kLibProv = 57;

// The const_cast only satisfies the constructor's non-const pointer. The values passed here are
// string literals, so such a param must be used as input and never as a buffer to write into.
VARL_PARAM utf8(const char* k, const char* v) { return VARL_PARAM_make_utf8_string(k, const_cast<char*>(v), 0); }

// rc is the code of the last call made, and out is empty unless that code is 1.
struct Crypt {
    int rc = 0;
    Bytes out;
};

// One encryption or decryption with `params` at start; room 0: the size the
// length query reports.
Crypt run(EVP_PKEY* key, bool encrypt, const Bytes& in, const VARL_PARAM* params, size_t room = 0) {
    Crypt r;
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, key, nullptr));
    r.rc = encrypt ? EVP_PKEY_encrypt_start_ex(c.get(), params) : EVP_PKEY_decrypt_start_ex(c.get(), params);
    if (r.rc != 1) return r;
    auto fn = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    size_t n = 0;
    // A null output asks for the size only. A failure here ends the run with its own code, so a
    // caller can't tell from rc which of the three calls refused.
    if ((r.rc = fn(c.get(), nullptr, &n, in.data(), in.size())) != 1) return r;
    // The override changes the buffer and the capacity passed in n together, so a test can offer k
    // - 1 bytes without risking a write past the end.
    if (room != 0) n = room;
    r.out.resize(n);
    r.rc = fn(c.get(), r.out.data(), &n, in.data(), in.size());
    // The size query may report more than is written, as when a 5-byte message comes out of a
    // whole RSA block, so the buffer is cut to the final n. Clearing it on failure keeps
    // unfinished output from being compared as a result.
    r.out.resize(r.rc == 1 ? n : 0);
    return r;
}

TEST(RsaCipher, OaepExamplesDecrypt) {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/oaep-vect.txt");
    // The exact count stops a loader that finds too few examples from letting the loops below pass
    // without testing anything.
    ASSERT_EQ(examples.size(), 3u);
    VARL_PARAM oaep[] = {utf8("pad-mode", "oaep"), VARL_PARAM_make_terminator()};
    for (const auto& ex : examples) {
        Pkey key = rsa_key(ex.key);
        ASSERT_NE(key, nullptr) << ex.name;
        for (const auto& c : ex.cases) {
            Crypt d = run(key.get(), false, c.result, oaep);
            ASSERT_EQ(d.rc, 1) << c.name;
            EXPECT_EQ(d.out, c.message) << c.name;
            // And a fresh encryption comes back.
            Crypt e = run(key.get(), true, c.message, oaep);
            ASSERT_EQ(e.rc, 1) << c.name;
            // OAEP mixes in a random seed, so a fresh ciphertext can't be compared with the one in
            // the file. Its length, which equals the modulus length, and the round trip are what
            // can be checked.
            EXPECT_EQ(e.out.size(), ex.key.n.size());
            EXPECT_EQ(run(key.get(), false, e.out, oaep).out, c.message) << c.name;
        }
    }
}

TEST(RsaCipher, Pkcs1v15ExamplesDecrypt) {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pkcs1v15crypt-vectors.txt");
    ASSERT_FALSE(examples.empty());
    int n = 0;
    for (const auto& ex : examples) {
        Pkey key = rsa_key(ex.key);
        ASSERT_NE(key, nullptr) << ex.name;
        for (const auto& c : ex.cases) {
            Crypt d = run(key.get(), false, c.result, nullptr);
            ASSERT_EQ(d.rc, 1) << c.name;
            EXPECT_EQ(d.out, c.message) << c.name;
            ++n;
        }
        // Encryption runs PKCS#1 v1.5 by default.
        Crypt e = run(key.get(), true, ex.cases[0].message, nullptr);
        ASSERT_EQ(e.rc, 1);
        EXPECT_EQ(run(key.get(), false, e.out, nullptr).out, ex.cases[0].message);
    }
    EXPECT_GT(n, 0);
}

// Returns a copy, since the loaded list is a temporary. The file is read again on each call, and
// at() checks that a first example exists.
rsa_test::Key first_oaep_key() { return rsa_test::load_pkcs1("pkcs1-v2.1/oaep-vect.txt").at(0).key; }

TEST(RsaCipher, OaepLabelsAndDigests) {
    Pkey key = rsa_key(first_oaep_key());
    ASSERT_NE(key, nullptr);
    Bytes label = {'k', 'e', 'x'}, other = {'x', 'e', 'k'}, msg = {1, 2, 3, 4, 5};
    // The two digests differ on purpose. A mix-up made the same way in both directions would
    // survive the round trip, but shows when the names are read back from the context.
    VARL_PARAM with[] = {utf8("pad-mode", "oaep"), utf8("digest", "SHA256"), utf8("mgf1-digest", "SHA1"),
                         VARL_PARAM_make_octet_string("oaep-label", label.data(), label.size()),
                         VARL_PARAM_make_terminator()};
    // Only the label differs from the array above, so the refusal further down can't come from the
    // digests or the padding mode.
    VARL_PARAM wrong[] = {utf8("pad-mode", "oaep"), utf8("digest", "SHA256"), utf8("mgf1-digest", "SHA1"),
                          VARL_PARAM_make_octet_string("oaep-label", other.data(), other.size()),
                          VARL_PARAM_make_terminator()};
    Crypt e = run(key.get(), true, msg, with);
    ASSERT_EQ(e.rc, 1);
    EXPECT_EQ(run(key.get(), false, e.out, with).out, msg);
    ERR_empty_queue();
    EXPECT_EQ(run(key.get(), false, e.out, wrong).rc, 0);
    ERR_empty_queue();
    // Read back; the copy of a context keeps its own label.
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_start_ex(c.get(), with), 1);
    Ctx dup(EVP_PKEY_CTX_dup(c.get()));
    ASSERT_NE(dup, nullptr);
    // The original goes away before the copy is used, so a copy that merely pointed at the
    // original's label could not pass reliably.
    c.reset();
    char md[20] = {0}, mgf[20] = {0};
    void* lab = nullptr;
    // The digest names are written into local buffers, while the label query hands back a pointer
    // in lab and its length in return_size.
    VARL_PARAM get[] = {VARL_PARAM_make_utf8_string("digest", md, sizeof md),
                        VARL_PARAM_make_utf8_string("mgf1-digest", mgf, sizeof mgf),
                        VARL_PARAM_make_octet_ref("oaep-label", &lab, 0), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_query_params(dup.get(), get), 1);
    // The digest was set as "SHA256" but is reported under another name, so code comparing names
    // must expect "SHA2-256".
    EXPECT_STREQ(md, "SHA2-256");
    EXPECT_STREQ(mgf, "SHA1");
    ASSERT_EQ(get[2].return_size, label.size());
    EXPECT_EQ(std::memcmp(lab, label.data(), label.size()), 0);
    Bytes back(128);
    size_t n = back.size();
    // No start call is made on the copy: the begun decryption has to come over with the
    // parameters. n goes in as the capacity, 128, and comes out as the message length, 5.
    ASSERT_EQ(EVP_PKEY_decrypt(dup.get(), back.data(), &n, e.out.data(), e.out.size()), 1);
    back.resize(n);
    EXPECT_EQ(back, msg);
}

TEST(RsaCipher, PaddingNames) {
    Pkey key = rsa_key(first_oaep_key());
    ASSERT_NE(key, nullptr);
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encrypt_start(c.get()), 1);
    // Each call asks the context again with a zeroed buffer, so a failed query yields an empty
    // name and not the previous answer.
    auto read_back = [&]() {
        char name[16] = {0};
        VARL_PARAM g[] = {VARL_PARAM_make_utf8_string("pad-mode", name, sizeof name), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(c.get(), g), 1);
        return std::string(name);
    };
    EXPECT_EQ(read_back(), "pkcs1");
    // The swapped spelling is deliberate: it is accepted as an alias and reads back as "oaep".
    VARL_PARAM oeap[] = {utf8("pad-mode", "oeap"), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(c.get(), oeap), 1);
    EXPECT_EQ(read_back(), "oaep");
    char sha[10] = {0};
    VARL_PARAM d[] = {VARL_PARAM_make_utf8_string("digest", sha, sizeof sha), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_query_params(c.get(), d), 1);
    EXPECT_STREQ(sha, "SHA1");  // OAEP chosen without a digest
    for (const char* refused : {"pss", "oaep2", ""}) {
        VARL_PARAM p[] = {utf8("pad-mode", refused), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_apply_params(c.get(), p), 0) << refused;
        // A refused mode must leave the earlier one in force, not reset it to the default.
        EXPECT_EQ(read_back(), "oaep") << refused;
    }
    // The mode can also be given as an integer, and PSS, a signature padding, has to be refused by
    // that route too.
    int pss = RSA_PKCS1_PSS_PADDING;
    VARL_PARAM p6[] = {VARL_PARAM_make_int("pad-mode", &pss), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_PKEY_CTX_apply_params(c.get(), p6), 0);
    // The typed setter reaches the provider through the translation.
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(c.get(), RSA_NO_PADDING), 1);
    EXPECT_EQ(read_back(), "none");
    ERR_empty_queue();
}

TEST(RsaCipher, LengthsAndFailures) {
    Pkey key = rsa_key(first_oaep_key());
    const size_t k = first_oaep_key().n.size();
    Bytes msg(10, 7);
    EXPECT_EQ(run(key.get(), true, msg, nullptr).out.size(), k);
    ERR_empty_queue();
    // One byte less than the ciphertext needs is an error; the output is not truncated.
    EXPECT_EQ(run(key.get(), true, msg, nullptr, k - 1).rc, 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 142}));
    // A message too long for the padding fails with 0, never -1.
    Bytes big(k, 1);
    // PKCS #1 v1.5 spends at least 11 bytes on padding, so the longest message is k - 11 bytes and
    // one of k bytes can't fit.
    EXPECT_EQ(run(key.get(), true, big, nullptr).rc, 0);
    ERR_empty_queue();
    // Decrypting on an encryption context is refused by the front end.
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encrypt_start(c.get()), 1);
    size_t n = 0;
    // Even a size query is refused in the wrong state. The front end answers -1 here and -2 for a
    // null context below, while failures inside the operation give 0.
    EXPECT_EQ(EVP_PKEY_decrypt(c.get(), nullptr, &n, msg.data(), msg.size()), -1);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibEvp, 151}));
    EXPECT_EQ(EVP_PKEY_encrypt(nullptr, nullptr, &n, msg.data(), msg.size()), -2);
    ERR_empty_queue();
}

// RFC 5246 7.4.7.1: a premaster block with the client's version; bad
// blocks and versions give 48 random bytes and success.
TEST(RsaCipher, TlsPremasterMode) {
    const rsa_test::Key kk = first_oaep_key();
    Pkey key = rsa_key(kk);
    const size_t k = kk.n.size();
    // Lays out 00 02, nonzero filler, a zero separator and 48 secret bytes ending the block. With
    // k = 128 the separator is at index 79 and the secret at 80 to 127. The secret counts 1 to 48
    // before its first two bytes are replaced by the version. The filler must not be zero, or the
    // padding would end early.
    auto block = [k](uint8_t first, uint8_t type, uint8_t sep, uint8_t major, uint8_t minor) {
        Bytes b(k, 0x5a);
        b[0] = first;
        b[1] = type;
        b[k - 49] = sep;
        for (size_t i = 0; i < 48; i++) b[k - 48 + i] = static_cast<uint8_t>(i + 1);
        b[k - 48] = major;
        b[k - 47] = minor;
        return b;
    };
    int none = RSA_NO_PADDING, tls = 7;
    unsigned int v = 0x0303;
    // Raw RSA encrypts the block exactly as built. Ordinary v1.5 encryption would write its own
    // header and could not produce the malformed blocks.
    VARL_PARAM raw[] = {VARL_PARAM_make_int("pad-mode", &none), VARL_PARAM_make_terminator()};
    VARL_PARAM pm[] = {VARL_PARAM_make_int("pad-mode", &tls), VARL_PARAM_make_uint("tls-client-version", &v),
                       VARL_PARAM_make_terminator()};
    auto premaster = [&](const Bytes& b) {
        Crypt e = run(key.get(), true, b, raw);
        EXPECT_EQ(e.rc, 1);
        return run(key.get(), false, e.out, pm);
    };
    Crypt good = premaster(block(0, 2, 0, 3, 3));
    ASSERT_EQ(good.rc, 1);
    ASSERT_EQ(good.out.size(), 48u);
    EXPECT_EQ(Bytes(good.out.begin(), good.out.begin() + 2), (Bytes{3, 3}));
    EXPECT_EQ(good.out.back(), 48);
    // Each block spoils one thing: the first byte, the type, the separator, or the version, where
    // 3,1 does not match the 0x0303 in pm.
    const Bytes bad_blocks[] = {block(1, 2, 0, 3, 3), block(0, 1, 0, 3, 3), block(0, 2, 7, 3, 3),
                                block(0, 2, 0, 3, 1)};
    for (const Bytes& b : bad_blocks) {
        Crypt r = premaster(b);
        ASSERT_EQ(r.rc, 1);
        ASSERT_EQ(r.out.size(), 48u);
        EXPECT_NE(r.out, good.out);
        // The version bytes are left out because the last bad block differs there anyway.
        // Comparing the other 46 bytes shows that its real secret was not returned.
        EXPECT_NE(Bytes(r.out.begin() + 2, r.out.end()), Bytes(good.out.begin() + 2, good.out.end()));
    }
    EXPECT_EQ(ERR_peek_newest_code(), 0u);  // nothing tells a bad block apart
    // No client version; a 47-byte output.
    VARL_PARAM nov[] = {VARL_PARAM_make_int("pad-mode", &tls), VARL_PARAM_make_terminator()};
    Crypt e = run(key.get(), true, block(0, 2, 0, 3, 3), raw);
    EXPECT_EQ(run(key.get(), false, e.out, nov).rc, 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 161}));
    EXPECT_EQ(run(key.get(), false, e.out, pm, 47).rc, 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 142}));
}

// A key held in legacy form runs the RSA legacy method.
TEST(RsaCipher, LegacyPath) {
    const rsa_test::Key kk = first_oaep_key();
    rsa_test::Rsa r = rsa_test::make_key(kk);
    Pkey key(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_attach_RSA(key.get(), r.get()), 1);
    key->flags |= EVP_PKEY_FLAG_FOREIGN;  // the built-in legacy method serves it
    Ctx probe(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    // Without this check the round trip could run through a provider and prove nothing about the
    // legacy method.
    ASSERT_EQ(probe->keymgmt, nullptr);
    Bytes msg = {9, 8, 7};
    Crypt e = run(key.get(), true, msg, nullptr);
    ASSERT_EQ(e.rc, 1);
    EXPECT_EQ(e.out.size(), kk.n.size());
    EXPECT_EQ(run(key.get(), false, e.out, nullptr).out, msg);
    // A message too long for the padding is a plain failure here too.
    Bytes big(kk.n.size(), 1);
    EXPECT_EQ(run(key.get(), true, big, nullptr).rc, 0);
    ERR_empty_queue();
}

// A legacy method with decryption but no encryption cannot start either.
TEST(AsymCipher, LegacyMethodWithoutEncrypt) {
    rsa_test::Rsa r = rsa_test::make_key(first_oaep_key());
    Pkey key(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_attach_RSA(key.get(), r.get()), 1);
    key->flags |= EVP_PKEY_FLAG_FOREIGN;
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    ASSERT_NE(c->pmeth, nullptr);
    const EVP_PKEY_METH_OPS* real = c->pmeth;
    // The change is made on a local copy, so the method table that other contexts use stays as it
    // was.
    EVP_PKEY_METH_OPS no_encrypt = *real;
    no_encrypt.encrypt = nullptr;
    c->pmeth = &no_encrypt;
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_decrypt_start(c.get()), -2);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibEvp, 150}));
    EXPECT_EQ(EVP_PKEY_encrypt_start(c.get()), -2);
    ERR_empty_queue();
    // Must run before the test ends: no_encrypt is destroyed before c, whose cleanup would
    // otherwise follow a pointer to a dead local. Only EXPECT checks stand between the swap and
    // this line, so none can return early past it.
    c->pmeth = real;
}

TEST(AsymCipher, MethodRecords) {
    for (const char* name : {"RSA", "rsaEncryption", "SM2"}) {
        EVP_PKCIPHER_METHOD* m = EVP_PKCIPHER_METHOD_obtain(nullptr, name, nullptr);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(EVP_PKCIPHER_METHOD_has_name(m, name), 1);
        EXPECT_NE(VARL_PARAM_find_const(EVP_PKCIPHER_METHOD_applicable_params(m), "digest"), nullptr);
        EXPECT_NE(VARL_PARAM_find_const(EVP_PKCIPHER_METHOD_queryable_params(m), "digest"), nullptr);
        // Each successful obtain is paired with one release.
        EVP_PKCIPHER_METHOD_release(m);
    }
}

// ---- SM2 ----

Pkey sm2_key() {
    Ctx g(EVP_PKEY_CTX_create_for_name(nullptr, "SM2", nullptr));
    EVP_PKEY* k = nullptr;
    // ASSERT macros can't be used in a function that returns a value. On failure k stays null,
    // which callers test for.
    EXPECT_EQ(EVP_PKEY_keygen_start(g.get()), 1);
    EXPECT_EQ(EVP_PKEY_generate(g.get(), &k), 1);
    return Pkey(k);
}

TEST(Sm2Cipher, RoundTripAndSizes) {
    Pkey key = sm2_key();
    ASSERT_NE(key, nullptr);
    Bytes msg(100, 0x61);
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encrypt_start(c.get()), 1);
    size_t n = 0;
    ASSERT_EQ(EVP_PKEY_encrypt(c.get(), nullptr, &n, msg.data(), msg.size()), 1);
    // The DER upper bound for 100 bytes: two integers of up to 35 bytes, 34 for the hash and 102
    // for the data make 206, plus a 3-byte sequence header. A real ciphertext is shorter when a
    // coordinate needs no leading zero byte.
    EXPECT_EQ(n, 209u);
    Crypt e = run(key.get(), true, msg, nullptr);
    ASSERT_EQ(e.rc, 1);
    Crypt d = run(key.get(), false, e.out, nullptr);
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(d.out, msg);
    // Another digest both ways.
    VARL_PARAM sha[] = {utf8("digest", "SHA256"), VARL_PARAM_make_terminator()};
    Crypt e2 = run(key.get(), true, msg, sha);
    ASSERT_EQ(e2.rc, 1);
    EXPECT_EQ(run(key.get(), false, e2.out, sha).out, msg);
    ERR_empty_queue();
    EXPECT_EQ(run(key.get(), false, e2.out, nullptr).rc, 0);  // SM3 does not open it
    ERR_empty_queue();
    // Output buffers shorter than the size query are refused.
    EXPECT_EQ(run(key.get(), true, msg, nullptr, 150).rc, 0);
    ERR_empty_queue();
    // One byte short of the 100-byte message.
    EXPECT_EQ(run(key.get(), false, e.out, nullptr, 99).rc, 0);
    ERR_empty_queue();
    // A flipped byte of C3 fails.
    Bytes bad = e.out;
    bad[bad.size() - 101] ^= 1;
    EXPECT_EQ(run(key.get(), false, bad, nullptr).rc, 0);
    ERR_empty_queue();
}

}  // namespace
