// Certificate sets: slots by key type, the current slot, loading and
// matching certificates and keys, chains (files, building), copies, the
// built-in security callback and the verification of a peer's chain.
#include <gtest/gtest.h>

#include "tests/ssl_cert/ssl_cert_support.h"

namespace {

using namespace ssl_cert_test;

// Exercises the certificate set, which keeps one slot per key type with a certificate, a private
// key and a chain, and points at a current slot. Credentials loaded through a context or a
// connection go to the slot their key selects; chain building, copying and the security level work
// on the same set. Tests that change a set held by a context or connection get it from
// ssl_cert_own first. Refusals are mostly identified by the newest error reason, so the queue is
// emptied where an old entry could mislead. The constants are slot indexes.
constexpr size_t kRsa = 0, kEc = 3, kEd25519 = 7;

// A new set starts at slot 0 with level 1 and the built-in security callback.
TEST(SslCertSet, NewSetDefaults) {
    SSL_CERT_SET* c = ssl_cert_new();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->key, &c->pkeys[0]);
    EXPECT_EQ(c->sec_level, 1);
    EXPECT_EQ(c->sec_cb, &ssl_default_security_callback);
    // No slot holds certificate and key: stepping leaves the current slot.
    ssl_cert_holder h{c, false, false};
    // Step 1 asks for the first filled slot and step 2 for the next one after the current.
    EXPECT_EQ(ssl_cert_step_current(&h, 1), 0);
    EXPECT_EQ(c->key, &c->pkeys[0]);
    // Slot 8 is the last, so step 2 has nowhere to go; 3 is neither of the two steps and is
    // refused too.
    c->key = &c->pkeys[8];
    EXPECT_EQ(ssl_cert_step_current(&h, 2), 0);
    EXPECT_EQ(ssl_cert_step_current(&h, 3), 0);
    ssl_cert_release(c);
}

// Pins the order of the slots, on which the indexes used in the other tests rest.
TEST(SslCertSet, SlotTable) {
    const struct {
        int nid;
        size_t slot;
        // Several key types may share one authentication mask: slots 0 and 1 both give SSL_aRSA,
        // and 3, 7 and 8 give SSL_aECDSA.
        uint32_t amask;
    } rows[] = {{6, 0, SSL_aRSA},      {912, 1, SSL_aRSA},    {116, 2, SSL_aDSS},
                {408, 3, SSL_aECDSA},  {811, 4, SSL_aGOST01}, {979, 5, SSL_aGOST12},
                {980, 6, SSL_aGOST12}, {1087, 7, SSL_aECDSA}, {1088, 8, SSL_aECDSA}};
    for (const auto& r : rows) {
        // Outside the nine slots, so a success that does not write the index is noticed.
        size_t idx = 99;
        ASSERT_EQ(ssl_cert_slot_by_nid(r.nid, &idx), 1) << r.nid;
        EXPECT_EQ(idx, r.slot);
        EXPECT_EQ(ssl_cert_slot_info(idx)->amask, r.amask);
    }
    size_t idx = 0;
    EXPECT_EQ(ssl_cert_slot_by_nid(672, &idx), 0);
    // 9 is the first index past the table. The -1 below converts to the largest size_t and must be
    // caught by the same bound.
    EXPECT_EQ(ssl_cert_slot_info(9), nullptr);
    EXPECT_EQ(ssl_cert_slot_info(static_cast<size_t>(-1)), nullptr);
    for (const char* name : {"rsa_leaf_key.pem", "p256_leaf_key.pem", "ed25519_leaf_key.pem"}) {
        Key k = key(name);
        EXPECT_NE(ssl_cert_slot_by_key(k.get(), &idx), nullptr) << name;
    }
    Key ed = key("ed25519_leaf_key.pem");
    ASSERT_NE(ssl_cert_slot_by_key(ed.get(), &idx), nullptr);
    EXPECT_EQ(idx, kEd25519);
}

// Loading makes the credential's slot current. Stepping then follows the slot index and skips
// slots that are not filled: 0, 3, 7, then 0 is returned because nothing is left.
TEST(SslCertSet, EachCredentialGoesToItsSlot) {
    Tls t;
    ASSERT_TRUE(t.load_ctx("rsa_leaf"));
    EXPECT_EQ(t.current(t.ctx->cert), kRsa);
    ASSERT_TRUE(t.load_ctx("p256_leaf"));
    EXPECT_EQ(t.current(t.ctx->cert), kEc);
    ASSERT_TRUE(t.load_ctx("ed25519_leaf"));
    EXPECT_EQ(t.current(t.ctx->cert), kEd25519);
    ssl_cert_holder* h = &t.ctx->cert;
    ASSERT_EQ(ssl_cert_step_current(h, 1), 1);
    EXPECT_EQ(t.current(*h), kRsa);
    ASSERT_EQ(ssl_cert_step_current(h, 2), 1);
    EXPECT_EQ(t.current(*h), kEc);
    ASSERT_EQ(ssl_cert_step_current(h, 2), 1);
    EXPECT_EQ(t.current(*h), kEd25519);
    EXPECT_EQ(ssl_cert_step_current(h, 2), 0);
    // The slots are changed directly below, so the set is taken through ssl_cert_own.
    SSL_CERT_SET* c = ssl_cert_own(h);
    // An equal certificate (another object) selects the slot that has a key.
    Cert copy = cert("p256_leaf.pem");
    // Proves that the two are different objects, so the selection below has to compare contents
    // and not addresses.
    ASSERT_NE(copy.get(), c->pkeys[kEc].x509);
    EXPECT_EQ(ssl_cert_select_by_cert(h, copy.get()), 1);
    EXPECT_EQ(t.current(c), kEc);
    // The slot owns a reference to its key: it is released and the pointer cleared, or the set
    // would release it a second time later.
    EVP_PKEY_release(c->pkeys[kEc].privatekey);
    c->pkeys[kEc].privatekey = nullptr;
    // Moves the current slot away from the one looked for, so that an unwanted selection would
    // show.
    c->key = &c->pkeys[kRsa];
    EXPECT_EQ(ssl_cert_select_by_cert(h, copy.get()), 0);
    EXPECT_EQ(t.current(c), kRsa);
}

// The order of loading decides who gives way: a new certificate displaces a key that does not fit,
// while a new key that does not fit is refused.
TEST(SslCertSet, KeysAndCertificatesMustMatch) {
    Tls t;
    // Key first, then a certificate of another key: the slot keeps the
    // certificate and drops the key.
    Key k = key("rsa_root_key.pem");
    // Accepted, since the slot has no certificate yet to compare the key with.
    ASSERT_EQ(SSL_CTX_use_PrivateKey(t.ctx, k.get()), 1);
    Cert leaf = cert("rsa_leaf.pem");
    ASSERT_EQ(SSL_CTX_use_certificate(t.ctx, leaf.get()), 1);
    // The same address: the slot refers to the caller's object and makes no copy.
    EXPECT_EQ(t.ctx->cert->pkeys[kRsa].x509, leaf.get());
    EXPECT_EQ(t.ctx->cert->pkeys[kRsa].privatekey, nullptr);
    // Certificate first, then a key that does not match: refused, the
    // certificate stays.
    EXPECT_EQ(SSL_CTX_use_PrivateKey(t.ctx, k.get()), 0);
    EXPECT_EQ(t.ctx->cert->pkeys[kRsa].x509, leaf.get());
    EXPECT_EQ(t.ctx->cert->pkeys[kRsa].privatekey, nullptr);
    ERR_empty_queue();
    // The refused key left the certificate usable, so its own key can still complete the slot.
    Key right = key("rsa_leaf_key.pem");
    EXPECT_EQ(SSL_CTX_use_PrivateKey(t.ctx, right.get()), 1);
    EXPECT_EQ(t.ctx->cert->pkeys[kRsa].privatekey, right.get());
    // NULL arguments.
    EXPECT_EQ(SSL_CTX_use_certificate(t.ctx, nullptr), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
    EXPECT_EQ(SSL_use_PrivateKey(t.s, nullptr), 0);
}

TEST(SslCertSet, CertAndKeyTogether) {
    Tls t;
    Cert leaf = cert("p256_leaf.pem");
    Cert inter = cert("p256_int.pem");
    Key k = key("p256_leaf_key.pem");
    // Also a P-256 key, so the refusal must come from the key's value and not from its type.
    Key wrong = key("p256_int_key.pem");
    VARNEL_PTR_STACK* chain = VARNEL_sk_create(nullptr);
    // The stack holds only the pointer; inter still owns the certificate, and the plain release at
    // the end frees the stack alone.
    VARNEL_sk_append(chain, inter.get());
    EXPECT_EQ(SSL_use_cert_and_key(t.s, leaf.get(), wrong.get(), chain, 0), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_PRIVATE_KEY_MISMATCH));
    // Succeeds without override, which shows that the mismatch before it stored nothing in the
    // slot.
    ASSERT_EQ(SSL_use_cert_and_key(t.s, leaf.get(), k.get(), chain, 0), 1);
    SSL_CERT_SLOT& slot = ssl_cert_own(&t.s->cert)->pkeys[kEc];
    EXPECT_EQ(slot.x509, leaf.get());
    EXPECT_EQ(slot.privatekey, k.get());
    ASSERT_EQ(VARNEL_sk_count(slot.chain), 1);
    // The slot is taken: without override nothing changes.
    EXPECT_EQ(SSL_use_cert_and_key(t.s, leaf.get(), k.get(), nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NOT_REPLACING_CERTIFICATE));
    EXPECT_EQ(VARNEL_sk_count(slot.chain), 1);
    // With override the whole slot is replaced, so the null chain removes the one stored earlier.
    EXPECT_EQ(SSL_use_cert_and_key(t.s, leaf.get(), k.get(), nullptr, 1), 1);
    EXPECT_EQ(slot.chain, nullptr);
    // A slot that holds only a chain counts as taken.
    Cert rsa = cert("rsa_leaf.pem");
    // The slot becomes the owner of what is assigned, so it gets its own stack with its own
    // references; chain itself is released below.
    ssl_cert_own(&t.s->cert)->pkeys[kRsa].chain = X509_chain_copy_refs(chain);
    EXPECT_EQ(SSL_use_cert_and_key(t.s, rsa.get(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NOT_REPLACING_CERTIFICATE));
    // Without a key the certificate's public key fills the slot.
    EXPECT_EQ(SSL_use_cert_and_key(t.s, rsa.get(), nullptr, nullptr, 1), 1);
    EXPECT_NE(t.s->cert->pkeys[kRsa].privatekey, nullptr);
    VARNEL_sk_release(chain);
}

TEST(SslCertSet, ChainFiles) {
    Tls t;
    // The first certificate in the file fills the slot and the rest become the chain, so a file of
    // two gives a chain of one.
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(t.ctx, lib_path("rsa_chain.pem").c_str()), 1);
    SSL_CERT_SLOT& slot = ssl_cert_own(&t.ctx->cert)->pkeys[kRsa];
    ASSERT_NE(slot.x509, nullptr);
    EXPECT_EQ(X509_compare(slot.x509, cert("rsa_leaf.pem").get()), 0);
    ASSERT_EQ(VARNEL_sk_count(slot.chain), 1);
    EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(slot.chain, 0)), cert("rsa_int.pem").get()), 0);
    // Reading PEM entries up to the end of a file stops on an error of its own, which must not be
    // left behind after a successful load.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // Only the end entity: an empty chain.
    ASSERT_EQ(SSL_use_certificate_chain_file(t.s, lib_path("p256_leaf.pem").c_str()), 1);
    // At most 0, so that a negative count for an absent stack passes as well as an empty one.
    EXPECT_LE(VARNEL_sk_count(t.s->cert->pkeys[kEc].chain), 0);
    // A damaged second certificate fails the load.
    std::string text = tls_fixtures::text("p256_chain.pem");
    // The marker is 10 characters long, so starting there passes over one at the very start of the
    // text.
    const size_t second = text.find("-----BEGIN", 10);
    ASSERT_NE(second, std::string::npos);
    // The BEGIN line with its newline takes 28 characters, so offset 40 lies 12 characters into
    // the encoded body. The star put after it is not a base64 character, so decoding fails.
    text[second + 40] = text[second + 40] == 'A' ? 'B' : 'A';
    text[second + 41] = '*';
    const std::string damaged = ::testing::TempDir() + "damaged_chain.pem";
    FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    // The first certificate is intact, yet the call as a whole must fail: a damaged chain entry is
    // not the same as the end of the file.
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(t.ctx, tmp_lib_path("damaged_chain.pem").c_str()), 0);
    std::remove(damaged.c_str());
    ERR_empty_queue();
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(t.ctx, lib_path("no_such_file.pem").c_str()), 0);
    // A file that cannot be opened is reported as a system error and not as a bad certificate.
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_SYS_LIB)));
}

TEST(SslCertSet, FilesOfBothTypes) {
    Tls t;
    EXPECT_EQ(SSL_CTX_use_certificate_file(t.ctx, lib_path("ed25519_leaf.pem").c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(t.ctx, lib_path("ed25519_leaf_key.pem").c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_NE(t.ctx->cert->pkeys[kEd25519].privatekey, nullptr);
    // The file is the one that loaded above; only the type, neither PEM nor ASN1, is wrong.
    EXPECT_EQ(SSL_CTX_use_certificate_file(t.ctx, lib_path("ed25519_leaf.pem").c_str(), 3), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_SSL_FILETYPE));
    // DER: the certificate's encoding written out and read back.
    const std::string d = der("rsa_leaf.pem");
    const std::string file = ::testing::TempDir() + "rsa_leaf.der";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(d.data(), 1, d.size(), f);
    std::fclose(f);
    EXPECT_EQ(SSL_use_certificate_file(t.s, tmp_lib_path("rsa_leaf.der").c_str(), SSL_FILETYPE_ASN1), 1);
    // The type is taken at its word: a PEM file declared as ASN1 fails instead of being
    // recognised.
    EXPECT_EQ(SSL_use_certificate_file(t.s, lib_path("rsa_leaf.pem").c_str(), SSL_FILETYPE_ASN1), 0);
    std::remove(file.c_str());
    ERR_empty_queue();
    const auto* p = reinterpret_cast<const unsigned char*>(d.data());
    // The context call takes the length before the pointer and the connection call the other way
    // round.
    EXPECT_EQ(SSL_CTX_use_certificate_ASN1(t.ctx, static_cast<int>(d.size()), p), 1);
    // One byte short, so the encoding promises more content than it is given.
    EXPECT_EQ(SSL_use_certificate_ASN1(t.s, p, static_cast<int>(d.size()) - 1), 0);
}

// A copy has its own chain stack and signature algorithm list but shares the certificate objects,
// so changing or releasing it must leave the original intact.
TEST(SslCertSet, CopiesAreDeep) {
    Tls t;
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(t.ctx, lib_path("p256_chain.pem").c_str()), 1);
    Key k = key("p256_leaf_key.pem");
    ASSERT_EQ(SSL_CTX_use_PrivateKey(t.ctx, k.get()), 1);
    ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.ctx->cert), "ecdsa_secp256r1_sha256", 0), 1);
    ssl_cert_own(&t.ctx->cert)->sec_level = 2;
    SSL_CERT_SET* copy = ssl_cert_dup(t.ctx->cert);
    ASSERT_NE(copy, nullptr);
    // The current slot must point into the copy's own array; a pointer copied as it stands would
    // still refer to the original set.
    EXPECT_EQ(copy->key, &copy->pkeys[kEc]);
    EXPECT_EQ(copy->pkeys[kEc].x509, t.ctx->cert->pkeys[kEc].x509);
    EXPECT_NE(copy->pkeys[kEc].chain, t.ctx->cert->pkeys[kEc].chain);
    EXPECT_EQ(VARNEL_sk_count(copy->pkeys[kEc].chain), 1);
    ASSERT_EQ(copy->conf_sigalgslen, 1u);
    EXPECT_NE(copy->conf_sigalgs, t.ctx->cert->conf_sigalgs);
    // 0x0403 is the TLS code point of ecdsa_secp256r1_sha256, the algorithm set above.
    EXPECT_EQ(copy->conf_sigalgs[0], 0x0403);
    EXPECT_EQ(copy->sec_level, 2);
    ssl_cert_release(copy);
    // The context's set is unharmed.
    EXPECT_EQ(VARNEL_sk_count(t.ctx->cert->pkeys[kEc].chain), 1);
}

// Builds the slot's chain from a store holding `trusted`.
int build(Tls& t, const char* trusted, int flags) {
    // Null leaves the store as it is, so a later call on the same context still trusts what an
    // earlier one added.
    if (trusted != nullptr) {
        Cert r = cert(trusted);
        X509_STORE_add_cert(t.ctx->cert_store, r.get());
    }
    // Without a connection the context's set is the one that gets the chain.
    return ssl_build_cert_chain(nullptr, t.ctx, flags);
}

// The result is 1 for a chain that verifies, 2 for one that was kept although verification failed,
// and 0 for a failure.
TEST(SslCertSet, BuildingChains) {
    {
        Tls t;
        EXPECT_EQ(build(t, nullptr, 0), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_CERTIFICATE_SET));
    }
    {
        // The intermediate as untrusted input, the root in the store.
        Tls t;
        ASSERT_EQ(SSL_CTX_use_certificate_chain_file(t.ctx, lib_path("rsa_chain.pem").c_str()), 1);
        ASSERT_EQ(build(t, "rsa_root.pem", SSL_BUILD_CHAIN_FLAG_UNTRUSTED), 1);
        VARNEL_PTR_STACK* chain = t.ctx->cert->key->chain;
        // The end entity is not part of the stored chain: the intermediate comes first and the
        // root from the store second.
        ASSERT_EQ(VARNEL_sk_count(chain), 2);
        EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(chain, 1)), cert("rsa_root.pem").get()), 0);
        // The self-signed root is dropped on request.
        ASSERT_EQ(build(t, nullptr, SSL_BUILD_CHAIN_FLAG_UNTRUSTED | SSL_BUILD_CHAIN_FLAG_NO_ROOT), 1);
        // The chain is read from the slot again, since the second build replaced the one fetched
        // before.
        ASSERT_EQ(VARNEL_sk_count(t.ctx->cert->key->chain), 1);
        EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(t.ctx->cert->key->chain, 0)),
                               cert("rsa_int.pem").get()),
                  0);
        // NO_ROOT keeps a last certificate that is not self-signed:
        // trusting only the intermediate, it ends the chain.
        Tls u;
        ASSERT_EQ(SSL_CTX_use_certificate_chain_file(u.ctx, lib_path("rsa_chain.pem").c_str()), 1);
        // The intermediate comes from the store here, as the UNTRUSTED flag is not given. The
        // result is 2 because verification does not succeed without a trusted root.
        ASSERT_EQ(build(u, "rsa_int.pem", SSL_BUILD_CHAIN_FLAG_NO_ROOT | SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR), 2);
        ASSERT_EQ(VARNEL_sk_count(u.ctx->cert->key->chain), 1);
    }
    {
        // Nothing trusted: a failure, or 2 when failures are tolerated.
        Tls t;
        ASSERT_EQ(SSL_CTX_use_certificate_chain_file(t.ctx, lib_path("p256_chain.pem").c_str()), 1);
        EXPECT_EQ(build(t, nullptr, SSL_BUILD_CHAIN_FLAG_UNTRUSTED), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CERTIFICATE_VERIFY_FAILED));
        // Emptied so that the check after the next build shows whether CLEAR_ERROR removed that
        // build's own errors.
        ERR_empty_queue();
        EXPECT_EQ(build(t, nullptr, SSL_BUILD_CHAIN_FLAG_UNTRUSTED | SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR |
                                        SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR),
                  2);
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
        // Trusting only the slot's own certificates (the chain check).
        EXPECT_EQ(build(t, nullptr, SSL_BUILD_CHAIN_FLAG_CHECK | SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR), 2);
    }
}

struct SecCase {
    // Levels outside 0 to 5 are clamped: 9 acts as 5 and -3 as 0.
    int level;
    int op;
    int bits;
    // For op 9 this is compared by size and not used as a NID: level 3 refuses 0x0301 but takes
    // 0x0302, which level 4 refuses.
    int nid;
    // Only zero or non-zero counts, as the callback's answer is reduced to that before the
    // comparison.
    int want;
};

// Probes both sides of each limit. Level 1 asks for 80 bits, so 79 fails; level 2 refuses 111.
// Temporary DH keys need 80 bits even at level 0, where an end-entity key of 1 bit passes.
TEST(SslCertSet, DefaultSecurityCallback) {
    Tls t;
    const SecCase cases[] = {
        {0, SSL_SECOP_TMP_DH, 79, 0, 0},      {0, SSL_SECOP_TMP_DH, 80, 0, 1},   {0, SSL_SECOP_EE_KEY, 1, 0, 1},
        {1, SSL_SECOP_EE_KEY, 79, 0, 0},      {1, SSL_SECOP_EE_KEY, 80, 0, 1},   {2, SSL_SECOP_EE_KEY, 111, 0, 0},
        {9, SSL_SECOP_EE_KEY, 255, 0, 0},     {9, SSL_SECOP_EE_KEY, 256, 0, 1},  {-3, SSL_SECOP_EE_KEY, 0, 0, 1},
        {3, 9, 0, 0x0301, 0},                 {3, 9, 0, 0x0302, 1},              {4, 9, 0, 0x0302, 0},
        {2, 9, 0, 0x0300, 0},                 {5, 9, 0, 0x0304, 1},              {2, SSL_SECOP_TICKET, 0, 0, 1},
        {3, SSL_SECOP_TICKET, 0, 0, 0},       {1, 15, 0, 0, 1},                  {2, 15, 0, 0, 0},
    };
    for (const SecCase& c : cases) {
        // The callback reads the level from the connection's set, so it is set anew for each row.
        ssl_cert_own(&t.s->cert)->sec_level = c.level;
        EXPECT_EQ(ssl_default_security_callback(t.s, nullptr, c.op, c.bits, c.nid, nullptr, nullptr) != 0, c.want != 0)
            << "level " << c.level << " op " << std::hex << c.op << " bits " << std::dec << c.bits;
    }
    int level = 0;
    ssl_cert_own(&t.s->cert)->sec_level = 9;
    // Level 9 is reported as the 5 it is clamped to, with that level's 256 bits.
    EXPECT_EQ(ssl_security_level_bits(t.s, nullptr, &level), 256);
    EXPECT_EQ(level, 5);
    ssl_cert_own(&t.s->cert)->sec_level = -3;
    EXPECT_EQ(ssl_security_level_bits(t.s, nullptr, &level), 0);
    EXPECT_EQ(level, 0);
    // The context's level decides when a context is given.
    ssl_cert_own(&t.ctx->cert)->sec_level = 2;
    // The connection is still at -3, which would give 0, so 112 can only come from the context.
    // The level output may be null.
    EXPECT_EQ(ssl_security_level_bits(t.s, t.ctx, nullptr), 112);
}

TEST(SslCertSet, SuitesUnderTheSecurityLevels) {
    Tls t;
    const SSL_CIPHER* tls13 = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
    const SSL_CIPHER* rsa_kx = ssl3_cipher_by_standard_name("TLS_RSA_WITH_AES_128_GCM_SHA256");
    const SSL_CIPHER* ecdhe = ssl3_cipher_by_standard_name("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    const SSL_CIPHER* anon = ssl3_cipher_by_standard_name("TLS_DH_anon_WITH_AES_128_GCM_SHA256");
    ASSERT_NE(tls13, nullptr);
    ASSERT_NE(rsa_kx, nullptr);
    ASSERT_NE(ecdhe, nullptr);
    // Passes 128 bits, which is enough for level 3, so the refusals below come from the suite's
    // key exchange or authentication and not from its strength.
    auto allowed = [&](int level, const SSL_CIPHER* c) {
        ssl_cert_own(&t.s->cert)->sec_level = level;
        return ssl_default_security_callback(t.s, nullptr, SSL_SECOP_CIPHER_SUPPORTED, 128, 0,
                                             const_cast<SSL_CIPHER*>(c), nullptr);
    };
    // TLS 1.3 suites name no key exchange, so the forward-secrecy demand of level 3 does not
    // exclude them.
    EXPECT_EQ(allowed(3, tls13), 1);
    // RSA key exchange has no forward secrecy: refused at level 3, still accepted at level 2.
    EXPECT_EQ(allowed(3, rsa_kx), 0);
    EXPECT_EQ(allowed(2, rsa_kx), 1);
    EXPECT_EQ(allowed(3, ecdhe), 1);
    EXPECT_EQ(allowed(0, rsa_kx), 1);
    if (anon != nullptr) {
        // Anonymous suites do not authenticate the peer and pass only at level 0.
        EXPECT_EQ(allowed(1, anon), 0);
        EXPECT_EQ(allowed(0, anon), 1);
    }
}

TEST(SslCertSet, EndEntityKeysUnderTheSecurityLevel) {
    // RSA-2048 gives 112 bits: enough at level 2, too small at level 3.
    Tls t;
    Cert rsa = cert("rsa_leaf.pem");
    ssl_cert_own(&t.ctx->cert)->sec_level = 3;
    EXPECT_EQ(SSL_CTX_use_certificate(t.ctx, rsa.get()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_EE_KEY_TOO_SMALL));
    Cert inter = cert("rsa_int.pem");
    // A chain certificate goes through the same size check but is reported as a CA key, with a
    // reason of its own.
    EXPECT_EQ(ssl_cert_add1_chain_cert(nullptr, t.ctx, inter.get()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CA_KEY_TOO_SMALL));
    ssl_cert_own(&t.ctx->cert)->sec_level = 2;
    EXPECT_EQ(SSL_CTX_use_certificate(t.ctx, rsa.get()), 1);
    EXPECT_EQ(ssl_cert_add1_chain_cert(nullptr, t.ctx, inter.get()), 1);
    // P-256 gives 128 bits.
    Cert ec = cert("p256_leaf.pem");
    ssl_cert_own(&t.ctx->cert)->sec_level = 3;
    EXPECT_EQ(SSL_CTX_use_certificate(t.ctx, ec.get()), 1);
    // The chain of one peer.
    VARNEL_PTR_STACK* chain = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(chain, rsa.get());
    VARNEL_sk_append(chain, inter.get());
    ssl_cert_own(&t.s->cert)->sec_level = 2;
    // With no separate end entity the first certificate of the stack is taken as one.
    EXPECT_EQ(ssl_security_cert_chain(t.s, chain, nullptr, 1), 1);
    ssl_cert_own(&t.s->cert)->sec_level = 3;
    // The refusal comes back as the reason code itself, so the result must be compared with 1 and
    // not tested for being non-zero.
    EXPECT_EQ(ssl_security_cert_chain(t.s, chain, nullptr, 1), SSL_R_EE_KEY_TOO_SMALL);
    // The end entity is now given separately and is strong enough, so the stack's first
    // certificate is judged as a CA.
    EXPECT_EQ(ssl_security_cert_chain(t.s, chain, ec.get(), 1), SSL_R_CA_KEY_TOO_SMALL);
    // Empties the stack without releasing the certificates, which rsa and inter still own. With no
    // end entity left to judge, the check reports an internal error.
    VARNEL_sk_zero(chain);
    EXPECT_EQ(ssl_security_cert_chain(t.s, chain, nullptr, 1), ERR_R_INTERNAL_ERROR);
    VARNEL_sk_release(chain);
}

// The peer's chain of `files` verified by a connection trusting `root`.
int verify_peer(bool server, const char* root, std::initializer_list<const char*> files, long* result,
                int* chain_len) {
    Tls t;
    // The role has to be set before verifying, because it decides which purpose the peer's
    // certificate must serve.
    if (server) SSL_become_server(t.s);
    else SSL_become_client(t.s);
    Cert r = cert(root);
    X509_STORE_add_cert(t.ctx->cert_store, r.get());
    VARNEL_PTR_STACK* sk = VARNEL_sk_create(nullptr);
    // release hands the certificate over to the stack, so the stack is freed together with its
    // elements below.
    for (const char* f : files) VARNEL_sk_append(sk, cert(f).release());
    // A value verification would not produce, so a caller can tell that the result was never
    // written.
    t.s->verify_result = 12345;
    const int ok = ssl_verify_cert_chain(t.s, sk);
    *result = t.s->verify_result;
    *chain_len = VARNEL_sk_count(t.s->verified_chain);
    VARNEL_sk_release_all(sk, [](void* x) { X509_release(static_cast<X509*>(x)); });
    return ok;
}

TEST(SslCertSet, VerifyingThePeersChain) {
    long result = 0;
    int len = 0;
    // A client verifies a server's chain, a server a client's: the
    // purposes follow the role.
    EXPECT_EQ(verify_peer(false, "rsa_root.pem", {"rsa_leaf.pem", "rsa_int.pem"}, &result, &len), 1);
    EXPECT_EQ(result, X509_V_OK);
    // The peer sent two certificates; the third is the root taken from the store.
    EXPECT_EQ(len, 3);
    EXPECT_EQ(verify_peer(true, "p256_root.pem", {"p256_client.pem", "p256_int.pem"}, &result, &len), 1);
    EXPECT_EQ(result, X509_V_OK);
    // The same files passed when a server verified them: a client certificate does not serve as a
    // server's.
    EXPECT_EQ(verify_peer(false, "p256_root.pem", {"p256_client.pem", "p256_int.pem"}, &result, &len), 0);
    EXPECT_EQ(result, X509_V_ERR_INVALID_PURPOSE);
    EXPECT_EQ(verify_peer(false, "p256_root.pem", {"p256_expired.pem", "p256_int.pem"}, &result, &len), 0);
    EXPECT_EQ(result, X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(verify_peer(false, "p256_root.pem", {"unknown_leaf.pem"}, &result, &len), 0);
    // The issuer is neither among the sent certificates nor in the store.
    EXPECT_EQ(result, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    // An empty list: 0 and the result untouched.
    EXPECT_EQ(verify_peer(false, "p256_root.pem", {}, &result, &len), 0);
    EXPECT_EQ(result, 12345);
    EXPECT_GE(SSL_verify_ctx_ex_index(), 0);
    // The index is allocated once and then repeated, so data stored under it can be found by later
    // calls.
    EXPECT_EQ(SSL_verify_ctx_ex_index(), SSL_verify_ctx_ex_index());
}

// Reset by the test before use, so the count covers just its own verification.
int g_app_calls = 0;
// Accepts any chain and checks that the connection stored in the verification context is the one
// passed as arg.
int app_verify(X509_STORE_CTX* ctx, void* arg) {
    g_app_calls++;
    // The connection is reachable from the verification context.
    EXPECT_EQ(X509_STORE_CTX_ex_data_get(ctx, SSL_verify_ctx_ex_index()), arg);
    return 1;
}

TEST(SslCertSet, AnApplicationVerifierDecides) {
    Tls t;
    // The callback is stored as an untyped pointer, so the compiler does not check its signature;
    // it has to match what the library calls.
    t.ctx->app_verify_callback = reinterpret_cast<void*>(&app_verify);
    t.ctx->app_verify_arg = t.s;
    VARNEL_PTR_STACK* sk = VARNEL_sk_create(nullptr);
    // The chain that VerifyingThePeersChain refuses, here without any trusted root, so the 1 below
    // can only be the callback's answer.
    VARNEL_sk_append(sk, cert("unknown_leaf.pem").release());
    g_app_calls = 0;
    EXPECT_EQ(ssl_verify_cert_chain(t.s, sk), 1);
    EXPECT_EQ(g_app_calls, 1);
    VARNEL_sk_release_all(sk, [](void* x) { X509_release(static_cast<X509*>(x)); });
}

TEST(SslCertSet, CaNames) {
    Tls t;
    Cert a = cert("rsa_root.pem");
    Cert b = cert("p256_root.pem");
    EXPECT_EQ(SSL_CTX_add_client_ca_cert(t.ctx, a.get()), 1);
    EXPECT_EQ(SSL_CTX_add_client_ca_cert(t.ctx, b.get()), 1);
    // A null certificate is refused and adds no entry: the count below stays at 2.
    EXPECT_EQ(SSL_CTX_add_client_ca_cert(t.ctx, nullptr), 0);
    ASSERT_EQ(VARNEL_sk_count(SSL_CTX_get_client_ca_names(t.ctx)), 2);
    // A server without its own list answers with the context's.
    SSL_become_server(t.s);
    // The same address, so the connection borrows the context's list and the caller must not free
    // it.
    EXPECT_EQ(SSL_get_client_ca_names(t.s), SSL_CTX_get_client_ca_names(t.ctx));
    // The connection takes over the duplicate, which is why the test does not free it. From here
    // on the two lists are separate.
    SSL_set_client_ca_names(t.s, SSL_dup_CA_list(SSL_CTX_get_client_ca_names(t.ctx)));
    EXPECT_NE(SSL_get_client_ca_names(t.s), SSL_CTX_get_client_ca_names(t.ctx));
    EXPECT_EQ(VARNEL_sk_count(SSL_get_client_ca_names(t.s)), 2);
    const auto* na = X509_get0_subject(a.get());
    const auto* nb = X509_get0_subject(b.get());
    // The names come from two separately loaded certificates, so they are equal by content only.
    EXPECT_EQ(ssl_ca_name_cmp(na, X509_get0_subject(cert("rsa_root.pem").get())), 0);
    EXPECT_NE(ssl_ca_name_cmp(na, nb), 0);
    // Swapping the arguments must flip the sign, as sorting by this comparison needs.
    EXPECT_EQ(ssl_ca_name_cmp(na, nb) > 0, ssl_ca_name_cmp(nb, na) < 0);
    EXPECT_EQ(SSL_get0_ca_names(t.s), SSL_CTX_get0_ca_names(t.ctx));
    // Gives the connection its own list with just this name; until then it answered with the
    // context's.
    EXPECT_EQ(SSL_add_ca_name_cert(t.s, a.get()), 1);
    EXPECT_EQ(VARNEL_sk_count(SSL_get0_ca_names(t.s)), 1);
}

}  // namespace
