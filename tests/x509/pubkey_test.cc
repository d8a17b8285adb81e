/*
 * Checks how public key infos are read, built, compared and written, on their own, inside
 * certificates and through memory BIOs. The usual path is DER into an X509_PUBKEY, then a key
 * borrowed from it, then an encoder whose output is held against the bytes that were read. The
 * X509PubkeyLater tests rely on the key being made when it is first asked for, so they change
 * fields, input or providers between decoding and asking. For comparison, through_decoders makes
 * the same key with a decoder context and expect_same_key sets the two side by side. Tests that
 * inspect the error queue depend on it being empty beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "internal/ec.h"
#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/err.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/decoder.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

namespace {

using namespace x509_test;
using tamzel_test::to_hex;

// Frees the info together with the reference it holds on its key, so a key from X509_PUBKEY_get0
// must not be used after its Pub is gone.
struct PubFree {
    void operator()(X509_PUBKEY* p) const { X509_PUBKEY_release(p); }
};
using Pub = std::unique_ptr<X509_PUBKEY, PubFree>;

// RFC 8410 10.1: an Ed25519 SubjectPublicKeyInfo.
Bytes ed25519_spki() { return pem_blocks("rfc8410/examples.txt", "PUBLIC KEY").at(0); }

// The whole input must be consumed: the pointer has to end up just past the last byte, so trailing
// data counts as a failure even if an info was decoded.
Pub decode_info(const Bytes& der) {
    const unsigned char* p = der.data();
    X509_PUBKEY* pub = X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_EQ(p, der.data() + der.size());
    return Pub(pub);
}

TEST(X509Pubkey, FieldsAndRoundTrip) {
    for (const Bytes& der : {ed25519_spki(), pem_blocks("rfc7468/rfc7468-examples.txt", "PUBLIC KEY").at(0)}) {
        Pub pub = decode_info(der);
        ASSERT_NE(pub, nullptr);
        // A null output pointer makes the encoder allocate the buffer, which the caller then frees
        // with VARL_free.
        unsigned char* out = nullptr;
        int n = X509_PUBKEY_to_der(pub.get(), &out);
        EXPECT_EQ(Bytes(out, out + n), der);
        VARL_free(out);
    }
    Pub pub = decode_info(ed25519_spki());
    ASN1_OBJECT* alg = nullptr;
    const unsigned char* key = nullptr;
    int key_len = 0;
    X509_ALGOR* algor = nullptr;
    ASSERT_EQ(X509_PUBKEY_get0_fields(&alg, &key, &key_len, &algor, pub.get()), 1);
    EXPECT_EQ(OBJ_object_to_nid(alg), 1087);
    // An Ed25519 identifier has no parameters at all, so the pointer is null and does not lead to
    // an ASN.1 NULL value.
    EXPECT_EQ(algor->parameter, nullptr);
    // The key bits are borrowed from the info, so they are read while pub is alive and are not
    // freed here.
    EXPECT_EQ(to_hex(key, static_cast<size_t>(key_len)),
              "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
}

TEST(X509Pubkey, Set0FieldsBuildsTheWireForm) {
    Pub pub(X509_PUBKEY_create());
    ASSERT_NE(pub, nullptr);
    // The buffer must come from the library's allocator because set0 takes it over and the info
    // frees it later. For the same reason the test does not free it.
    auto* bits = static_cast<unsigned char*>(VARL_malloc(2));
    bits[0] = 0xab;
    bits[1] = 0xcd;
    // The parameter type -1 leaves the parameters out of the encoding altogether.
    ASSERT_EQ(X509_PUBKEY_set0_fields(pub.get(), OBJ_nid2obj(1087), -1, nullptr, bits, 2), 1);
    unsigned char* out = nullptr;
    int n = X509_PUBKEY_to_der(pub.get(), &out);
    // Read from the outside in, 30 0c opens 12 bytes. The first 7 are the identifier, 30 05 around
    // the object identifier 06 03 2b6570. The other 5 are the bit string 03 03, its unused-bits
    // count 00 and the bytes ab cd.
    EXPECT_EQ(to_hex(out, static_cast<size_t>(n)), "300c300506032b6570030300abcd");
    VARL_free(out);
}

TEST(X509Pubkey, EqualDupAndContext) {
    Pub a = decode_info(ed25519_spki());
    Pub b = decode_info(ed25519_spki());
    Pub other = decode_info(pem_blocks("rfc7468/rfc7468-examples.txt", "PUBLIC KEY").at(0));
    EXPECT_EQ(X509_PUBKEY_equal(a.get(), a.get()), 1);
    // A missing info on one side is an ordinary "not equal", not an error value.
    EXPECT_EQ(X509_PUBKEY_equal(a.get(), nullptr), 0);
    EXPECT_EQ(X509_PUBKEY_equal(a.get(), b.get()), 1);  // both keys decode: the same key
    EXPECT_EQ(X509_PUBKEY_equal(a.get(), other.get()), 0);
    Pub copy(X509_PUBKEY_dup(a.get()));
    ASSERT_NE(copy, nullptr);
    // The copy is checked part by part, identifier and key bits, so the result does not rest on
    // X509_PUBKEY_equal, which can also decide by the decoded keys.
    EXPECT_EQ(X509_ALGOR_compare(copy->algor, a->algor), 0);
    EXPECT_EQ(ASN1_STRING_compare(copy->public_key, a->public_key), 0);

    Pub bound(X509_PUBKEY_create_ex(nullptr, "provider=default"));
    ASSERT_NE(bound, nullptr);
    const char* propq = nullptr;
    // This starts as an arbitrary non-null pointer, never followed, so finding null afterwards
    // proves that the call wrote it.
    VARL_LIBRARY_CONTEXT* libctx = reinterpret_cast<VARL_LIBRARY_CONTEXT*>(&propq);
    ASSERT_EQ(varl_x509_pubkey_context(&libctx, &propq, bound.get()), 1);
    EXPECT_EQ(libctx, nullptr);
    EXPECT_STREQ(propq, "provider=default");
}

TEST(X509Pubkey, KeysThroughTheDecodersAndEncoders) {
    const Bytes der = ed25519_spki();
    const unsigned char* p = der.data();
    EVP_PKEY* slot = nullptr;
    EVP_PKEY* k = d2i_PUBKEY_in_ctx(&slot, &p, static_cast<long>(der.size()), nullptr, "provider=default");
    ASSERT_NE(k, nullptr);
    // The slot and the return value are the same pointer with one reference between them, so the
    // key is released once, through k.
    EXPECT_EQ(slot, k);
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(k->references, 1);

    // To DER into a new buffer: the pointer is left at its start.
    unsigned char* out = nullptr;
    int n = EVP_PKEY_to_spki_der(k, &out);
    ASSERT_EQ(n, static_cast<int>(der.size()));
    EXPECT_EQ(Bytes(out, out + n), der);
    VARL_free(out);
    // Into the caller's buffer: the pointer advances.
    Bytes buf(der.size());
    unsigned char* q = buf.data();
    EXPECT_EQ(EVP_PKEY_to_spki_der(k, &q), n);
    EXPECT_EQ(q, buf.data() + n);
    EXPECT_EQ(buf, der);
    // A missing key gives 0, while a key that exists but cannot be encoded gives -1, as
    // SetRefusesWhatItCannotEncode checks.
    EXPECT_EQ(EVP_PKEY_to_spki_der(nullptr, &q), 0);

    // An info set from the key holds that key.
    X509_PUBKEY* info = nullptr;
    // Setting the key takes a reference, so the count goes from 1 to 2, and reading it back with
    // get0 adds none. Releasing the info brings the count back to 1, which leaves k to its owner.
    ASSERT_EQ(X509_PUBKEY_set(&info, k), 1);
    EXPECT_EQ(X509_PUBKEY_get0(info), k);
    EXPECT_EQ(k->references, 2);
    // The pointer still holds the address of the buffer freed above. Without this reset the
    // encoder would take it for a caller's buffer and write there.
    out = nullptr;
    n = X509_PUBKEY_to_der(info, &out);
    EXPECT_EQ(Bytes(out, out + n), der);
    VARL_free(out);
    X509_PUBKEY_release(info);
    EXPECT_EQ(k->references, 1);
    EVP_PKEY_release(k);
}

TEST(X509Pubkey, SetRefusesWhatItCannotEncode) {
    ERR_empty_queue();
    X509_PUBKEY* info = nullptr;
    EXPECT_EQ(X509_PUBKEY_set(&info, nullptr), 0);
    EXPECT_EQ(X509_PUBKEY_set(nullptr, nullptr), 0);
    // A new key with no type and no material has nothing to encode. The refusal must also leave
    // info null, without a half-built object behind.
    EVP_PKEY* bare = EVP_PKEY_new();
    EXPECT_EQ(X509_PUBKEY_set(&info, bare), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(EVP_PKEY_to_spki_der(bare, nullptr), -1);
    EVP_PKEY_release(bare);
    // The refusals above left their own entries. They are dropped so that the oldest reason read
    // below belongs to the call with a null info.
    ERR_empty_queue();
    EXPECT_EQ(X509_PUBKEY_get0(nullptr), nullptr);
    EXPECT_EQ(x509_test::oldest_reason(), [] {
        // The constant goes through the same extraction as a queued code, so the comparison is
        // between two plain reason numbers.
        const uint32_t c = ERR_R_PASSED_NULL_PARAMETER;
        return ERR_REASON_ID(c);
    }());
    ERR_empty_queue();
}

// The key info of a certificate, as DER.
Bytes spki_of(const Bytes& cert) {
    const unsigned char* p = cert.data();
    X509* x = X509_from_der(nullptr, &p, static_cast<long>(cert.size()));
    EXPECT_NE(x, nullptr);
    unsigned char* der = nullptr;
    // A certificate that did not decode gives -1 and so an empty result. Callers check for empty
    // before using the bytes.
    const int n = x != nullptr ? X509_PUBKEY_to_der(X509_get0_pubkey_info(x), &der) : -1;
    Bytes out = n > 0 ? Bytes(der, der + n) : Bytes{};
    VARL_free(der);
    X509_release(x);
    return out;
}

// Runs one typed writer and collects its output; a result of 0 or less becomes an empty buffer. T
// is deduced from the arguments, so a call with nullptr as the key has to name it, as in
// write<RSA>.
template <typename T>
Bytes write(int (*writer)(const T*, unsigned char**), const T* key) {
    unsigned char* der = nullptr;
    const int n = writer(key, &der);
    Bytes out = n > 0 ? Bytes(der, der + n) : Bytes{};
    VARL_free(der);
    return out;
}

TEST(X509Pubkey, TypedKeysReadAndWriteTheirKeyInfos) {
    const Bytes rsa_info = spki_of(pkits("GoodCACert"));
    const Bytes dsa_info = spki_of(pkits("DSACACert"));
    const Bytes ec_info = spki_of(pem_blocks("rfc7468/rfc7468-examples.txt", "CERTIFICATE").at(0));
    ASSERT_FALSE(rsa_info.empty());
    ASSERT_FALSE(dsa_info.empty());
    ASSERT_FALSE(ec_info.empty());

    // One pointer serves all the readers in this test. A successful read moves it to the end of
    // its input, so it is set again before the next one.
    const unsigned char* p = rsa_info.data();
    RSA* slot = nullptr;
    RSA* rsa = RSA_from_spki_der(&slot, &p, static_cast<long>(rsa_info.size()));
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(slot, rsa);
    EXPECT_EQ(p, rsa_info.data() + rsa_info.size());
    EXPECT_EQ(write(i2d_RSA_PUBKEY, rsa), rsa_info);
    RSA_release(rsa);

    p = dsa_info.data();
    DSA* dsa = DSA_from_spki_der(nullptr, &p, static_cast<long>(dsa_info.size()));
    ASSERT_NE(dsa, nullptr);
    EXPECT_EQ(write(i2d_DSA_PUBKEY, dsa), dsa_info);
    DSA_release(dsa);

    p = ec_info.data();
    EC_KEY* ec = EC_KEY_from_spki_der(nullptr, &p, static_cast<long>(ec_info.size()));
    ASSERT_NE(ec, nullptr);
    EXPECT_EQ(write(i2d_EC_PUBKEY, ec), ec_info);
    EC_KEY_release(ec);

    // A reader takes only its own type and leaves the input where it was.
    p = dsa_info.data();
    EXPECT_EQ(RSA_from_spki_der(nullptr, &p, static_cast<long>(dsa_info.size())), nullptr);
    EXPECT_EQ(p, dsa_info.data());
    p = rsa_info.data();
    EXPECT_EQ(EC_KEY_from_spki_der(nullptr, &p, static_cast<long>(rsa_info.size())), nullptr);
    // The pointer is not set again here: the EC reader refused the same bytes just before, and a
    // refusal leaves the input where it was.
    EXPECT_EQ(varl_DH_from_spki_der(nullptr, &p, static_cast<long>(rsa_info.size())), nullptr);
    // No key, no bytes.
    EXPECT_EQ(write<RSA>(i2d_RSA_PUBKEY, nullptr).size(), 0u);
    ERR_empty_queue();

    // RFC 8410 section 10.1's X25519 key.
    const Bytes x25519 = tamzel_test::hex("302a300506032b656e032100"
                                          "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    p = x25519.data();
    ECX_KEY* x = varl_X25519_from_spki_der(nullptr, &p, static_cast<long>(x25519.size()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(write(varl_i2d_X25519_PUBKEY, x), x25519);
    p = x25519.data();
    // An Ed25519 info has the same layout and the same 32-byte key length. Only the last byte of
    // the object identifier differs, 6e here against 70, so the refusal must come from the
    // identifier.
    EXPECT_EQ(varl_ED25519_from_spki_der(nullptr, &p, static_cast<long>(x25519.size())), nullptr);
    varl_ecx_key_release(x);
    ERR_empty_queue();
}

// Returns a key the caller must release, or null if creating the context, starting or applying the
// parameters failed. The parameter array must end with a terminator.
EVP_PKEY* generated(const char* type, VARL_PARAM* params) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr);
    EVP_PKEY* k = nullptr;
    if (pctx != nullptr && EVP_PKEY_keygen_start(pctx) == 1 && EVP_PKEY_CTX_apply_params(pctx, params) == 1)
        EVP_PKEY_keygen(pctx, &k);
    EVP_PKEY_CTX_release(pctx);
    return k;
}

// Every writer's DER read back by its reader, through one memory BIO.
TEST(X509Pubkey, KeyBioFormsRoundTrip) {
    // The parameters below store the addresses of bits and group, so both variables must stay
    // alive until the keys have been generated.
    size_t bits = 1024;
    char group[] = "P-256";
    VARL_PARAM rsa_params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    VARL_PARAM ec_params[] = {VARL_PARAM_make_utf8_string("group", group, 0), VARL_PARAM_make_terminator()};
    EVP_PKEY* rk = generated("RSA", rsa_params);
    EVP_PKEY* ek = generated("EC", ec_params);
    ASSERT_NE(rk, nullptr);
    ASSERT_NE(ek, nullptr);
    // The typed keys are references of their own, which is why rsa and ec are released at the end
    // in addition to rk and ek.
    RSA* rsa = EVP_PKEY_acquire_RSA(rk);
    EC_KEY* ec = EVP_PKEY_acquire_EC_KEY(ek);
    ASSERT_NE(rsa, nullptr);
    ASSERT_NE(ec, nullptr);
    // Everything goes through this one BIO in first-in, first-out order, so each write has to be
    // paired with its read before the next pair starts.
    BIO* mem = BIO_create(BIO_sink_memory());
    // An empty BIO shows that each reader took exactly the bytes its writer produced; a reader
    // that stopped short would leave a rest behind.
    auto drained = [&] { return BIO_pending_count(mem) == 0; };

    ASSERT_EQ(RSA_private_to_bio(mem, rsa), 1);
    RSA* r1 = RSA_private_from_bio(mem, nullptr);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(BN_compare(RSA_peek_n(r1), RSA_peek_n(rsa)), 0);
    ASSERT_EQ(RSA_public_to_bio(mem, rsa), 1);
    RSA* r2 = RSA_public_from_bio(mem, nullptr);
    ASSERT_EQ(RSA_spki_to_bio(mem, rsa), 1);
    RSA* r3 = RSA_spki_from_bio(mem, nullptr);
    ASSERT_NE(r2, nullptr);
    ASSERT_NE(r3, nullptr);
    EXPECT_EQ(BN_compare(RSA_peek_e(r3), RSA_peek_e(rsa)), 0);
    EXPECT_TRUE(drained());
    for (RSA* r : {r1, r2, r3}) RSA_release(r);

    ASSERT_EQ(EC_private_to_bio(mem, ec), 1);
    EC_KEY* e1 = EC_private_from_bio(mem, nullptr);
    ASSERT_EQ(EC_spki_to_bio(mem, ec), 1);
    EC_KEY* e2 = EC_spki_from_bio(mem, nullptr);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    // Comparing points gives 0 for equal, 1 for different and a negative value for an error, so
    // expecting 0 rules out both of the others.
    EXPECT_EQ(EC_POINT_cmp(EC_KEY_peek_group(ec), EC_KEY_peek_public_point(e2), EC_KEY_peek_public_point(ec), nullptr),
              0);
    EC_KEY_release(e1);
    EC_KEY_release(e2);

    ASSERT_EQ(PUBKEY_to_bio(mem, ek), 1);
    EVP_PKEY* k1 = PUBKEY_from_bio(mem, nullptr);
    ASSERT_EQ(PrivateKey_to_bio(mem, rk), 1);
    EVP_PKEY* k2 = PrivateKey_from_bio(mem, nullptr);
    // This key has the EC key attached directly, unlike ek, which was generated through a context.
    // The attachment holds its own reference, so releasing this key leaves ec usable.
    EVP_PKEY* legacy = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_attach_EC_KEY(legacy, ec), 1);
    ASSERT_EQ(PKCS8_key_info_to_bio(mem, legacy), 1);
    EVP_PKEY_release(legacy);
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_bio(mem, nullptr);
    ASSERT_EQ(PrivateKey_to_bio(mem, ek), 1);
    EVP_PKEY* k3 = PrivateKey_from_bio_ex(mem, nullptr, nullptr, nullptr);
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k2, nullptr);
    ASSERT_NE(p8, nullptr);
    ASSERT_NE(k3, nullptr);
    // Unlike the number and point comparisons above, comparing keys gives 1 when they match.
    EXPECT_EQ(EVP_PKEY_compare_keys(k1, ek), 1);
    EXPECT_EQ(EVP_PKEY_compare_keys(k2, rk), 1);
    EXPECT_EQ(EVP_PKEY_compare_keys(k3, ek), 1);
    EXPECT_TRUE(drained());
    // Nothing more to read.
    EXPECT_EQ(PUBKEY_from_bio(mem, nullptr), nullptr);
    for (EVP_PKEY* k : {k1, k2, k3}) EVP_PKEY_release(k);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    BIO_release(mem);
    RSA_release(rsa);
    EC_KEY_release(ec);
    EVP_PKEY_release(rk);
    EVP_PKEY_release(ek);
    ERR_empty_queue();
}

// The keys of received certificates are read when first asked for: what is
// read must not depend on when that is.
struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;

// GoodCACert with the RSAPublicKey inside its key bits tagged as a SET: the
// certificate decodes, its key does not.
Bytes broken_key_cert() {
    Bytes der = pkits("GoodCACert");
    // The pattern is the start of the key's bit string: tag 03, length 82 010f (271 bytes),
    // unused-bits count 00, and then the header 30 82 01 of the sequence inside.
    const Bytes bits = tamzel_test::hex("0382010f00308201");
    auto at = std::search(der.begin(), der.end(), bits.begin(), bits.end());
    // Without a match the result is empty, and the test using it stops there instead of running on
    // an unchanged certificate.
    if (at == der.end())
        return {};
    // Index 5 is the tag 30 of the inner sequence, and 31 is the tag of a SET. No length changes,
    // so the structure around the bit string still decodes.
    at[5] = 0x31;
    return der;
}

TEST(X509PubkeyLater, KeyIsTheReceivedOneWhenAskedAfterChanges) {
    const Bytes der = pkits("GoodCACert");
    Cert ref(decode(der));
    ASSERT_NE(ref, nullptr);
    // The expected key comes from a separate certificate decoded from the same bytes, which
    // nothing below alters.
    EVP_PKEY* want = X509_get0_key(ref.get());
    ASSERT_NE(want, nullptr);

    // The input is gone before the key is asked for.
    auto* copy = static_cast<unsigned char*>(VARL_memdup(der.data(), der.size()));
    const unsigned char* p = copy;
    Cert x(X509_from_der(nullptr, &p, static_cast<long>(der.size())));
    // The buffer is cleared before it is freed, because freed memory often keeps its content and a
    // leftover pointer into it might still find the right key.
    memset(copy, 0, der.size());
    VARL_free(copy);
    ASSERT_NE(x, nullptr);

    // Copies made before the key was asked for read it too.
    Cert dup(X509_clone(x.get()));
    ASSERT_NE(dup, nullptr);

    // The fields of the info are replaced before the key is asked for.
    X509_PUBKEY* info = X509_get0_pubkey_info(x.get());
    const Bytes other = ed25519_spki();
    Pub ed = decode_info(other);
    ASSERT_NE(ed, nullptr);
    ASN1_OBJECT* alg = nullptr;
    const unsigned char* bits = nullptr;
    int nbits = 0;
    ASSERT_EQ(X509_PUBKEY_get0_fields(&alg, &bits, &nbits, nullptr, ed.get()), 1);
    // The setter takes over both the bits and the object identifier, so it is given duplicates and
    // ed keeps its own.
    auto* pk = static_cast<unsigned char*>(VARL_memdup(bits, static_cast<size_t>(nbits)));
    // From here on the fields of x describe an Ed25519 key, yet the key asked for below must still
    // be the RSA key that was received.
    ASSERT_EQ(X509_PUBKEY_set0_fields(info, OBJ_dup(alg), V_ASN1_UNDEF, nullptr, pk, nbits), 1);

    for (X509* c : {x.get(), dup.get()}) {
        EVP_PKEY* k = X509_get0_key(c);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(EVP_PKEY_compare_keys(k, want), 1);
        // The second request returns the same pointer, so the key is kept and not made again.
        EXPECT_EQ(X509_get0_key(c), k);  // read once
    }
    // The two certificates hold equal keys in separate objects; neither borrows from the other.
    EXPECT_NE(X509_get0_key(x.get()), X509_get0_key(dup.get()));
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST(X509PubkeyLater, UnreadableKeyIsReportedEachTimeItIsAsked) {
    const Bytes der = broken_key_cert();
    ASSERT_FALSE(der.empty());
    ERR_empty_queue();
    Cert x(decode(der));
    ASSERT_NE(x, nullptr);
    // Decoding queues nothing about the bad key, because nobody has asked for it yet.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // The second round shows that a failure is not remembered as a silent null. Each request
    // queues exactly two entries, the decoders' own first and the X.509 one after it, and taking
    // them both leaves the queue empty for the next round.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(X509_get0_key(x.get()), nullptr) << round;
        const uint32_t first = ERR_take_oldest_code();
        const uint32_t second = ERR_take_oldest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(first), ERR_LIB_EVP) << round;
        EXPECT_EQ(ERR_REASON_ID(first), 114) << round;
        EXPECT_EQ(ERR_LIBRARY_ID(second), ERR_LIB_X509) << round;
        EXPECT_EQ(ERR_REASON_ID(second), X509_R_PUBLIC_KEY_DECODE_ERROR) << round;
        EXPECT_EQ(ERR_take_oldest_code(), 0u) << round;
    }
    // A copy reports the same; the certificate still re-encodes as received.
    Cert dup(X509_clone(x.get()));
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(X509_get0_key(dup.get()), nullptr);
    ERR_empty_queue();
    // The damaged tag is part of what was received, so it has to come back unchanged even after
    // failed attempts to read the key.
    EXPECT_EQ(encode(x.get()), der);
}

TEST(X509PubkeyLater, SetKeyBeforeAskingWins) {
    Cert x(decode(pkits("GoodCACert")));
    Cert other(decode(pkits("TrustAnchorRootCertificate")));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(other, nullptr);
    EVP_PKEY* k = X509_get0_key(other.get());
    ASSERT_NE(k, nullptr);
    // The key is replaced before the received one was ever read. If the pending bytes were still
    // used afterwards, the first request would bring back the old key.
    ASSERT_EQ(X509_set1_key(x.get(), k), 1);
    // The same pointer is expected, not just an equal key: the certificate shares the object it
    // was given.
    EXPECT_EQ(X509_get0_key(x.get()), k);
}

}  // namespace

namespace {

// A key info carries the algorithm parameters as well as the public part, so a decoder has to be
// asked for both.
constexpr int kPublicKeySelection = EVP_KEY_PARTS_PUBLIC | EVP_KEY_PARTS_ALL_PARAMS;

// This overload writes a key, while the one above takes the bytes of a certificate. It also
// returns an empty buffer on failure, since the encoder then gives 0 or less.
Bytes spki_of(EVP_PKEY* k) {
    unsigned char* out = nullptr;
    const int n = EVP_PKEY_to_spki_der(k, &out);
    Bytes der;
    if (n > 0) der.assign(out, out + n);
    VARL_free(out);
    return der;
}

// The SubjectPublicKeyInfo of a new key on a named curve; explicit
// parameters when asked.
Bytes ec_spki(int nid, bool explicit_params) {
    EC_KEY* ec = EC_KEY_create_by_curve_name(nid);
    EVP_PKEY* k = EVP_PKEY_new();
    Bytes der;
    // If any step fails, der stays empty, and the tests check for that before using the result.
    if (ec != nullptr && k != nullptr && EC_KEY_generate_key(ec)) {
        if (explicit_params) {
            // The group inside the key can only be looked at, so the encoding is changed on a
            // duplicate that is then put into the key. The duplicate is released afterwards
            // because the key does not depend on this reference.
            EC_GROUP* g = EC_GROUP_duplicate(EC_KEY_peek_group(ec));
            EC_GROUP_assign_encoding_kind(g, EC_ENCODING_EXPLICIT);
            EC_KEY_put_group(ec, g);
            EC_GROUP_release(g);
        }
        if (EVP_PKEY_attach_EC_KEY(k, ec))  // the key takes its own reference
            der = spki_of(k);
    }
    EC_KEY_release(ec);
    EVP_PKEY_release(k);
    return der;
}

Bytes cert_spki(const std::string& name) {
    Cert x(decode(pkits(name)));
    unsigned char* out = nullptr;
    const int n = x ? X509_PUBKEY_to_der(X509_get0_pubkey_info(x.get()), &out) : 0;
    Bytes der;
    if (n > 0) der.assign(out, out + n);
    VARL_free(out);
    return der;
}

// The key of an info through a decoder context, as the decoders give it.
EVP_PKEY* through_decoders(const Bytes& der, VARL_LIBRARY_CONTEXT* libctx) {
    // The info is decoded here just to learn its algorithm; the decoder below starts again from
    // the same bytes.
    Pub info = decode_info(der);
    char oid[51] = "";
    ASN1_OBJECT* alg = nullptr;
    X509_PUBKEY_get0_fields(&alg, nullptr, nullptr, nullptr, info.get());
    // The last argument asks for the dotted number even when the algorithm has a known name.
    OBJ_object_to_text(oid, sizeof oid, alg, 1);
    EVP_PKEY* k = nullptr;
    // The decoder stores its result through this address of k, so k has to stay in place until the
    // context is done with it.
    VARL_DECODER_CTX* dctx = VARL_DECODER_CTX_new_for_pkey(&k, "DER", "SubjectPublicKeyInfo", oid,
                                                           kPublicKeySelection, libctx, nullptr);
    const unsigned char* p = der.data();
    size_t left = der.size();
    // A key counts only if all of the input was used. Otherwise it is released and null is
    // returned; on success the caller owns the key.
    if (dctx == nullptr || !VARL_DECODER_from_data(dctx, &p, &left) || left != 0) {
        EVP_PKEY_release(k);
        k = nullptr;
    }
    VARL_DECODER_CTX_destroy(dctx);
    return k;
}

std::string param_text(const EVP_PKEY* k, const char* name) {
    char buf[80] = "";
    size_t len = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string(name, buf, sizeof buf), VARL_PARAM_make_terminator()};
    // A call can succeed without filling this entry, so the size is checked too. The "-" keeps a
    // parameter the key lacks apart from an empty one, and two keys that both lack it compare as
    // equal.
    if (!EVP_PKEY_get_params(k, params) || params[0].return_size == VARL_PARAM_UNMODIFIED) return "-";
    len = params[0].return_size;
    return std::string(buf, len);
}

// Everything a caller reads of a key that the two roads could differ in.
void expect_same_key(const EVP_PKEY* got, const EVP_PKEY* want, const Bytes& der) {
    // ASSERT leaves only this helper, and the calling test carries on after it. The caller
    // therefore must not count on either key being non-null afterwards.
    ASSERT_NE(got, nullptr);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(got->keymgmt, want->keymgmt);
    EXPECT_EQ(got->ameth, want->ameth);
    EXPECT_EQ(EVP_PKEY_query_id(got), EVP_PKEY_query_id(want));
    EXPECT_EQ(EVP_PKEY_query_base_id(got), EVP_PKEY_query_base_id(want));
    EXPECT_EQ(EVP_PKEY_query_bits(got), EVP_PKEY_query_bits(want));
    EXPECT_EQ(EVP_PKEY_query_security_bits(got), EVP_PKEY_query_security_bits(want));
    EXPECT_EQ(EVP_PKEY_query_size(got), EVP_PKEY_query_size(want));
    EXPECT_EQ(EVP_PKEY_compare_keys(got, want), 1);
    for (const char* name : {"group", "encoding", "point-format"})
        EXPECT_EQ(param_text(got, name), param_text(want, name)) << name;
    EXPECT_EQ(spki_of(const_cast<EVP_PKEY*>(got)), der);
    // The key data has a type of its own for each algorithm. It may be read as an EC_KEY only
    // under this base id, so the group checks stay inside the branch.
    if (EVP_PKEY_query_base_id(want) == 408) {
        const auto* a = static_cast<const EC_KEY*>(got->keydata);
        const auto* b = static_cast<const EC_KEY*>(want->keydata);
        const EC_GROUP* ga = EC_KEY_peek_group(a);
        const EC_GROUP* gb = EC_KEY_peek_group(b);
        // The groups must belong to the same library context, which comparing their curve values
        // would not reveal.
        EXPECT_EQ(ga->library_context, gb->library_context);
        EXPECT_EQ(EC_GROUP_query_curve_nid(ga), EC_GROUP_query_curve_nid(gb));
        EXPECT_EQ(EC_GROUP_query_encoding_kind(ga), EC_GROUP_query_encoding_kind(gb));
        EXPECT_EQ(EC_GROUP_query_point_form(ga), EC_GROUP_query_point_form(gb));
        EXPECT_EQ(EC_GROUP_compare(ga, gb, nullptr), 0);
        EXPECT_EQ(EC_KEY_query_flags(a), EC_KEY_query_flags(b));
    }
}

TEST(X509PubkeyLater, KeyAskedForIsWhatTheDecodersMake) {
    const struct {
        const char* label;
        Bytes der;
        bool reencodes;  // SM2 keys are written with their own OID
    } cases[] = {
        {"RSA", cert_spki("GoodCACert"), true},
        {"P-256", ec_spki(415, false), true},
        {"P-384", ec_spki(715, false), true},
        {"P-256, explicit parameters", ec_spki(415, true), true},
        {"secp256k1, explicit parameters", ec_spki(714, true), true},
        {"SM2", ec_spki(1172, false), false},
        {"DSA", cert_spki("DSACACert"), true},
        {"Ed25519", ed25519_spki(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.der.empty());
        ERR_empty_queue();
        Pub info = decode_info(c.der);
        ASSERT_NE(info, nullptr);
        EVP_PKEY* want = through_decoders(c.der, nullptr);
        // This key is borrowed from info and is not released, whereas the one from the decoders
        // belongs to the test.
        EVP_PKEY* got = X509_PUBKEY_get0(info.get());
        // SM2 does not come back as the bytes that were read, so there the expected encoding is
        // what the decoders' key writes.
        expect_same_key(got, want, c.reencodes ? c.der : spki_of(want));
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
        EVP_PKEY_release(want);
    }
}

// A key whose type's method cannot read it is left to the decoders, which
// say why, each time it is asked for.
TEST(X509PubkeyLater, UnreadablePointIsReportedAsTheDecodersSay) {
    Bytes der = ec_spki(415, false);
    ASSERT_FALSE(der.empty());
    // The last byte of the info is the last byte of the uncompressed point. Flipping one bit there
    // leaves all tags and lengths alone, so the info decodes and only the key is refused.
    der[der.size() - 1] ^= 1;  // y no longer on the curve
    Pub info = decode_info(der);
    ASSERT_NE(info, nullptr);
    ERR_empty_queue();
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(X509_PUBKEY_get0(info.get()), nullptr);
        const uint32_t first = ERR_take_oldest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(first), ERR_LIB_EVP) << round;
        EXPECT_EQ(ERR_REASON_ID(first), 114) << round;
        const uint32_t second = ERR_take_oldest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(second), ERR_LIB_X509) << round;
        EXPECT_EQ(ERR_REASON_ID(second), X509_R_PUBLIC_KEY_DECODE_ERROR) << round;
        // With the queue empty after two entries, the first attempt by the key type's own method
        // has left no trace beside the decoders' report.
        EXPECT_EQ(ERR_take_oldest_code(), 0u) << round;
    }
}

// Providers opened or closed after an info was read count when its key is
// asked for.
TEST(X509PubkeyLater, ProvidersChangedBeforeTheKeyIsAskedFor) {
    const Bytes rsa = cert_spki("GoodCACert");
    const Bytes ec = ec_spki(415, false);
    // A context of its own lets the test close a provider without affecting the default context
    // that the other tests use.
    VARL_LIBRARY_CONTEXT* lib = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(lib, nullptr);
    VARL_PROVIDER* prov = VARL_PROVIDER_open(lib, "default");
    ASSERT_NE(prov, nullptr);
    // An info read for the context (as the record a bound reader fills).
    auto in_lib = [&](const Bytes& der) {
        Pub info = decode_info(der);
        // The context is set before anyone asks for the key, since that request is when the
        // context decides which providers are used.
        if (info) info->libctx = lib;
        return info;
    };
    // Keys asked for while the provider is there: its key managers.
    for (const Bytes* der : {&rsa, &ec}) {
        // Each info lives for one round, so it and its key are gone before the provider is closed.
        Pub info = in_lib(*der);
        EVP_PKEY* k = X509_PUBKEY_get0(info.get());
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(EVP_KEYMGMT_provider_of(k->keymgmt), prov);
    }
    // Read now, asked for once the provider is closed.
    Pub late_rsa = in_lib(rsa);
    Pub late_ec = in_lib(ec);
    ASSERT_EQ(VARL_PROVIDER_close(prov), 1);
    for (X509_PUBKEY* info : {late_rsa.get(), late_ec.get()}) {
        EVP_PKEY* k = X509_PUBKEY_get0(info);
        if (k != nullptr) {
            EXPECT_NE(EVP_KEYMGMT_provider_of(k->keymgmt), prov);
        }
        // The decoders run on the same context at the same moment, so the late request is held to
        // what they would give now and not to what was possible when the info was read.
        EVP_PKEY* want = through_decoders(info == late_rsa.get() ? rsa : ec, lib);
        // The context has no provider left: no key manager takes the key.
        EXPECT_EQ(k, nullptr);
        EXPECT_EQ(k == nullptr, want == nullptr);
        if (k != nullptr && want != nullptr) {
            EXPECT_EQ(k->keymgmt, want->keymgmt);
        }
        EVP_PKEY_release(want);
    }
    ERR_empty_queue();
    // Both infos still point to the context, so they are released before it is destroyed.
    late_rsa.reset();
    late_ec.reset();
    VARL_LIBRARY_CONTEXT_destroy(lib);
}

}  // namespace

namespace {

// Keys of one curve share its group read only: a setter on one key gives
// that key a group of its own and reaches neither another key read from
// the same bytes nor later groups by name.
TEST(X509PubkeyLater, KeysOfOneCurveChangeOnlyTheirOwnGroup) {
    const Bytes der = ec_spki(415, false);
    ASSERT_FALSE(der.empty());
    Pub first = decode_info(der);
    Pub second = decode_info(der);
    ASSERT_TRUE(first && second);
    EVP_PKEY* a = X509_PUBKEY_get0(first.get());
    EVP_PKEY* b = X509_PUBKEY_get0(second.get());
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const EC_GROUP* gb = EC_KEY_peek_group(static_cast<const EC_KEY*>(b->keydata));
    // The pointers themselves are equal: two separate infos on one curve lead to a single shared
    // group.
    EXPECT_EQ(EC_KEY_peek_group(static_cast<const EC_KEY*>(a->keydata)), gb);

    char compressed[] = "compressed";
    VARL_PARAM set[] = {VARL_PARAM_make_utf8_string("point-format", compressed, 0), VARL_PARAM_make_terminator()};
    // The change goes through the key's parameters, which is the point where the shared group has
    // to be replaced by one that belongs to this key.
    ASSERT_EQ(EVP_PKEY_set_params(a, set), 1);
    EXPECT_EQ(param_text(a, "point-format"), "compressed");
    const EC_GROUP* ga = EC_KEY_peek_group(static_cast<const EC_KEY*>(a->keydata));
    EXPECT_NE(ga, gb);
    EXPECT_EQ(EC_GROUP_query_point_form(ga), EC_POINT_FORM_COMPRESSED);
    EXPECT_EQ(param_text(b, "point-format"), "uncompressed");
    // The group pointer taken before the change is still valid because b holds that group, and its
    // point form must be as it was.
    EXPECT_EQ(EC_GROUP_query_point_form(gb), EC_POINT_FORM_UNCOMPRESSED);
    EXPECT_EQ(spki_of(b), der);
    // On this curve an uncompressed point takes 65 bytes and a compressed one 33, so the two
    // encodings cannot be equal.
    EXPECT_NE(spki_of(a), der);  // the point now travels compressed

    // A group created by name after the change must not pick up the compressed form either.
    EC_GROUP* later = EC_GROUP_new_by_curve_nid(415);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(EC_GROUP_query_point_form(later), EC_POINT_FORM_UNCOMPRESSED);
    EC_GROUP_release(later);
    // The same holds for a key read from the original bytes after the change: it starts from the
    // unmodified group.
    Pub third = decode_info(der);
    EVP_PKEY* c = X509_PUBKEY_get0(third.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(param_text(c, "point-format"), "uncompressed");
}

}  // namespace
