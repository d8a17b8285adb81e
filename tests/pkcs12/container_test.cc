// Whole containers: made with the defaults and with other schemes, read
// back (the order of password tries, the first key, the certificate that
// matches it, nothing left behind on failure), and re-keyed under a new
// password, PBES2 containers included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pkcs12/pkcs12_support.h"
#include "varnel/objects.h"

namespace {

using namespace pkcs12_test;

// These numbers are compared with what nid_of returns. The value for PBES2 also steers scheme_of,
// which decodes the parameters in one of two ways depending on it.
constexpr int kNidPbes2 = 161, kNidPbkdf2 = 69, kNidAes256Cbc = 427, kNidHmacSha256 = 799, kNidSha256 = 672;

// What a PBE identifier holds: its scheme, and for PBES2 the cipher and
// pseudo-random function; the salt and count in either case.
struct Scheme {
    // cipher and prf stay 0 for a scheme other than PBES2, because there the scheme's own NID
    // already settles both.
    int nid = 0, cipher = 0, prf = 0;
    long iter = 0;
    Bytes salt;
};
// Reads the scheme out of an identifier by decoding its parameters. A PBES2 identifier needs two
// levels: the outer sequence names the cipher and the key derivation, and the derivation's own
// parameters hold salt, count and pseudo-random function. GoogleTest's ASSERT macros work only in
// functions returning void, so a failed decode is recorded with EXPECT and the pointer is then
// tested before use.
Scheme scheme_of(const X509_ALGOR* alg) {
    Scheme s;
    s.nid = nid_of(alg->algorithm);
    if (s.nid != kNidPbes2) {
        auto* p = static_cast<PBEPARAM*>(ASN1_TYPE_decode_sequence(PBEPARAM_item(), alg->parameter));
        EXPECT_NE(p, nullptr);
        if (p != nullptr) {
            s.iter = ASN1_INTEGER_value(p->iter);
            // The salt is copied, since the decoded structure it lies in is destroyed just below.
            s.salt.assign(p->salt->data, p->salt->data + p->salt->length);
        }
        PBEPARAM_destroy(p);
        return s;
    }
    auto* p2 = static_cast<PBE2PARAM*>(ASN1_TYPE_decode_sequence(PBE2PARAM_item(), alg->parameter));
    EXPECT_NE(p2, nullptr);
    // A failed decode returns the scheme with its NID alone; count 0 and an empty salt then make
    // the callers' comparisons fail too.
    if (p2 == nullptr)
        return s;
    s.cipher = nid_of(p2->encryption->algorithm);
    EXPECT_EQ(nid_of(p2->keyfunc->algorithm), kNidPbkdf2);
    auto* kdf = static_cast<PBKDF2PARAM*>(ASN1_TYPE_decode_sequence(PBKDF2PARAM_item(), p2->keyfunc->parameter));
    EXPECT_NE(kdf, nullptr);
    if (kdf != nullptr) {
        // The pseudo-random function is an optional field of the PBKDF2 parameters, so its pointer
        // may be null in a well-formed identifier. The fixed number 163 is recorded in that case.
        s.prf = kdf->prf != nullptr ? nid_of(kdf->prf->algorithm) : 163;
        s.iter = ASN1_INTEGER_value(kdf->iter);
        // The salt field is a choice in PBKDF2, and this reads its octet string arm, so the helper
        // suits identifiers whose salt is given directly.
        const ASN1_OCTET_STRING* salt = kdf->salt->value.octet_string;
        s.salt.assign(salt->data, salt->data + salt->length);
    }
    PBKDF2PARAM_destroy(kdf);
    PBE2PARAM_destroy(p2);
    return s;
}

// The layout of a container: each safe's type and scheme, the kinds of the
// bags (encrypted ones opened with pass) and the shrouded keys' schemes.
struct Layout {
    // The vectors do not run in parallel. safe_schemes gets an entry only for an encrypted safe
    // and key_schemes only for a shrouded key, so safe types {encrypted, data} go with a single
    // safe scheme. An index into one vector says nothing about another.
    std::vector<int> safe_types;
    std::vector<Scheme> safe_schemes, key_schemes;
    std::vector<int> bag_types;
};
// Walks the bags depth first and flattens them: a nesting bag's own type is pushed before the
// types of the bags inside it. For a key nested one level down, bag_types holds the safe-contents
// type and then the key's type.
void add_bags(Layout& l, const VARNEL_PTR_STACK* bags) {
    for (int i = 0; i < VARNEL_sk_count(bags); i++) {
        const auto* bag = static_cast<const PKCS12_SAFEBAG*>(VARNEL_sk_value(bags, i));
        l.bag_types.push_back(PKCS12_SAFEBAG_type_nid(bag));
        if (const X509_SIG* sk = PKCS12_SAFEBAG_view_shrouded_key(bag))
            l.key_schemes.push_back(scheme_of(sk->algor));
        // The call is made for bags of whatever type, so the recursion ends where the view gives a
        // stack that the loop finds no entries in.
        add_bags(l, PKCS12_SAFEBAG_view_safes(bag));
    }
}
// Unpacks the safes in container order and opens them without looking at the MAC. The password
// matters only for encrypted safes; a shrouded key is never decrypted here, as its scheme is
// readable from outside.
Layout layout_of(const PKCS12* p12, const char* pass) {
    Layout l;
    Safes safes;
    safes.sk = PKCS12_unpack_authsafes(p12);
    EXPECT_NE(safes.sk, nullptr);
    for (int i = 0; i < VARNEL_sk_count(safes.sk); i++) {
        auto* p7 = static_cast<PKCS7*>(VARNEL_sk_value(safes.sk, i));
        const int type = nid_of(p7->type);
        l.safe_types.push_back(type);
        // A new holder for each safe. With a content type other than the two handled below, its
        // stack is never filled and the safe adds just its type to the layout.
        Bags bags;
        if (type == NID_pkcs7_encrypted) {
            l.safe_schemes.push_back(scheme_of(p7->d.encrypted->enc_data->algorithm));
            // A length of -1 has the password measured up to its terminating NUL.
            bags.sk = PKCS12_open_p7encdata(p7, pass, -1);
        } else if (type == NID_pkcs7_data) {
            bags.sk = PKCS12_unpack_p7data(p7);
        }
        add_bags(l, bags.sk);
    }
    return l;
}

// Result of one parse. The key and certificate are owned here, while the further certificates are
// kept as DER bytes, which outlive the stack they came from and can be compared with ==.
struct Parsed {
    int ok = 0;
    Key key;
    Cert cert;
    std::vector<Bytes> ca;
};
// Wraps PKCS12_parse so that its outputs have owners straight away. The flags decide whether an
// output pointer is passed at all, since a null output changes what the library reads and where
// certificates go.
Parsed parse(PKCS12* p12, const char* pass, bool want_cert = true, bool want_ca = true) {
    Parsed r;
    EVP_PKEY* k = nullptr;
    X509* x = nullptr;
    VARNEL_PTR_STACK* ca = nullptr;
    r.ok = PKCS12_parse(p12, pass, &k, want_cert ? &x : nullptr, want_ca ? &ca : nullptr);
    // Ownership is taken whatever the result was. Tests of failing parses can therefore check that
    // key and cert are null.
    r.key.reset(k);
    r.cert.reset(x);
    for (int i = 0; i < VARNEL_sk_count(ca); i++)
        r.ca.push_back(cert_der(static_cast<X509*>(VARNEL_sk_value(ca, i))));
    release_certs(ca);
    return r;
}

class Containers : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use id_
    // without checking it again.
    void SetUp() override {
        id_ = make_identity("Container owner", 31);
        ASSERT_NE(id_.cert, nullptr);
        ASSERT_NE(id_.key, nullptr);
    }
    // Several tests end with errors still queued, RefusedInputs for one. Emptying the queue here
    // keeps them out of later tests such as EmptyPasswordMac, which expects an empty queue without
    // clearing it first.
    void TearDown() override { ERR_empty_queue(); }

    // Builds a container from the fixture's identity. For the two NIDs, 0 picks the library's
    // default scheme and -1 leaves that part unencrypted; for mac_iter, 0 picks the default count
    // and -1 leaves the MAC out.
    P12 make(const char* pass, int nid_key = 0, int nid_cert = 0, int mac_iter = 0, const char* name = "owner",
             bool with_root = true) {
        CertList ca{id_.root.get()};
        return P12(PKCS12_create_default(pass, name, id_.key.get(), id_.cert.get(), with_root ? ca.sk : nullptr,
                                         nid_key, nid_cert, 0, mac_iter, 0));
    }

    Identity id_;
};

TEST_F(Containers, DefaultsArePbes2WithAes256AndASha256Mac) {
    P12 p12 = make("pw");
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(p12->version), 3);
    const Layout l = layout_of(p12.get(), "pw");
    // Certificates come first in an encrypted safe. The key's safe is plain data because the key
    // inside it is already encrypted as a shrouded bag, which is why the bag types end with the
    // key.
    EXPECT_EQ(l.safe_types, (std::vector<int>{NID_pkcs7_encrypted, NID_pkcs7_data}));
    EXPECT_EQ(l.bag_types,
              (std::vector<int>{PKCS12_NID_CERT_BAG, PKCS12_NID_CERT_BAG, PKCS12_NID_SHROUDED_KEY_BAG}));
    // Fatal checks, as the loop below reads element 0 of both vectors.
    ASSERT_EQ(l.safe_schemes.size(), 1u);
    ASSERT_EQ(l.key_schemes.size(), 1u);
    for (const Scheme& s : {l.safe_schemes[0], l.key_schemes[0]}) {
        EXPECT_EQ(s.nid, kNidPbes2);
        EXPECT_EQ(s.cipher, kNidAes256Cbc);
        EXPECT_EQ(s.prf, kNidHmacSha256);
        EXPECT_EQ(s.iter, 2048);
        EXPECT_EQ(s.salt.size(), 8u);
    }
    const X509_ALGOR* macalg = nullptr;
    const ASN1_INTEGER* iter = nullptr;
    // The null arguments are the parts of the MAC data not asked for here.
    PKCS12_view_mac(nullptr, &macalg, nullptr, &iter, p12.get());
    EXPECT_EQ(nid_of(macalg->algorithm), kNidSha256);
    EXPECT_EQ(ASN1_INTEGER_value(iter), 2048);

    // Read back through DER: the key, the certificate with its name and key
    // id (the SHA-1 fingerprint), and the further certificate.
    P12 back = p12_from_der(der_of(p12.get()));
    ASSERT_NE(back, nullptr);
    Parsed r = parse(back.get(), "pw");
    ASSERT_EQ(r.ok, 1);
    ASSERT_NE(r.key, nullptr);
    EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
    ASSERT_NE(r.cert, nullptr);
    EXPECT_EQ(cert_der(r.cert.get()), cert_der(id_.cert.get()));
    EXPECT_EQ(r.ca, (std::vector<Bytes>{cert_der(id_.root.get())}));
    int len = 0;
    const unsigned char* alias = X509_alias_text(r.cert.get(), &len);
    ASSERT_NE(alias, nullptr);
    // The alias comes with a length, so the string is built from both and does not count on a
    // terminating NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<size_t>(len)), "owner");
    // A SHA-1 digest is 20 bytes, so the buffer fits exactly.
    unsigned char fp[20];
    unsigned int fplen = 0;
    ASSERT_EQ(X509_fingerprint(id_.cert.get(), EVP_builtin_sha1(), fp, &fplen), 1);
    const unsigned char* kid = X509_keyid_bytes(r.cert.get(), &len);
    ASSERT_NE(kid, nullptr);
    EXPECT_EQ(Bytes(kid, kid + len), Bytes(fp, fp + fplen));
}

TEST_F(Containers, OtherSchemesAndNoEncryption) {
    // RC2 comes from the legacy provider, so it has to be loaded for the RC2-40 case to encrypt
    // and decrypt.
    WithLegacy legacy;
    struct Case {
        const char* what;
        int nid_key, nid_cert;
        std::vector<int> safes;
        // The type expected for the key's bag: shrouded when nid_key names a scheme, a plain key
        // bag when it is -1.
        int key_bag;
    } cases[] = {
        {"triple DES", PKCS12_NID_PBE_SHA1_3DES, PKCS12_NID_PBE_SHA1_3DES, {NID_pkcs7_encrypted, NID_pkcs7_data},
         PKCS12_NID_SHROUDED_KEY_BAG},
        {"RC2-40 certificates", PKCS12_NID_PBE_SHA1_3DES, PKCS12_NID_PBE_SHA1_RC2_40,
         {NID_pkcs7_encrypted, NID_pkcs7_data}, PKCS12_NID_SHROUDED_KEY_BAG},
        {"nothing encrypted", -1, -1, {NID_pkcs7_data, NID_pkcs7_data}, PKCS12_NID_KEY_BAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P12 p12 = make("pw", c.nid_key, c.nid_cert);
        ASSERT_NE(p12, nullptr);
        const Layout l = layout_of(p12.get(), "pw");
        EXPECT_EQ(l.safe_types, c.safes);
        // Two certificates and one key make three bags, with the certificates' safe first. Index 2
        // is therefore the key in every case, and the fatal check protects that access.
        ASSERT_EQ(l.bag_types.size(), 3u);
        EXPECT_EQ(l.bag_types[2], c.key_bag);
        // With nid_cert at -1 no safe is encrypted and safe_schemes is empty, so element 0 may be
        // read only for a real scheme.
        if (c.nid_cert > 0) {
            EXPECT_EQ(l.safe_schemes[0].nid, c.nid_cert);
        }
        Parsed r = parse(p12.get(), "pw");
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
        EXPECT_EQ(cert_der(r.cert.get()), cert_der(id_.cert.get()));
    }
}

TEST_F(Containers, OnlyFurtherCertificates) {
    CertList ca{id_.root.get(), id_.cert.get()};
    // Without a key or certificate of its own, the container has no key safe, just the encrypted
    // one for the list.
    P12 p12(PKCS12_create_default("pw", nullptr, nullptr, nullptr, ca.sk, 0, 0, 0, 0, 0));
    ASSERT_NE(p12, nullptr);
    const Layout l = layout_of(p12.get(), "pw");
    EXPECT_EQ(l.safe_types, std::vector<int>{NID_pkcs7_encrypted});
    Parsed r = parse(p12.get(), "pw");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.key, nullptr);
    // The owner's certificate is in the container but is not singled out, as there is no key for
    // it to match. It stays in the list, in the order given.
    EXPECT_EQ(r.cert, nullptr);
    EXPECT_EQ(r.ca, (std::vector<Bytes>{cert_der(id_.root.get()), cert_der(id_.cert.get())}));
}

TEST_F(Containers, RefusedInputs) {
    // With no key, certificate or list there is nothing to store, and this is refused instead of
    // giving an empty container.
    EXPECT_EQ(PKCS12_create_default("pw", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_INVALID_NULL_ARGUMENT);
    ERR_empty_queue();
    Key other = pkcs7_test::p256_key();
    // The key does not belong to the certificate. The test asks only that some error is queued,
    // without pinning its reason.
    EXPECT_EQ(PKCS12_create_default("pw", nullptr, other.get(), id_.cert.get(), nullptr, 0, 0, 0, 0, 0), nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
    EXPECT_EQ(PKCS12_parse(nullptr, "pw", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_INVALID_NULL_PKCS12_POINTER);
    // A new container's authenticated safes can be started as plain data; signed data is refused
    // as a mode.
    EXPECT_EQ(PKCS12_init_default(NID_pkcs7_signed), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_UNSUPPORTED_PKCS12_MODE);
}

TEST_F(Containers, AWrongPasswordFailsAtTheMac) {
    P12 p12 = make("pw");
    ASSERT_NE(p12, nullptr);
    // The cast is needed because the elements of the braced list must share one type: the literals
    // become const char*, while a bare nullptr would have a type of its own.
    for (const char* pass : {"px", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(pass != nullptr ? pass : "NULL");
        ERR_empty_queue();
        Parsed r = parse(p12.get(), pass);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.key, nullptr);
        EXPECT_EQ(r.cert, nullptr);
        EXPECT_TRUE(r.ca.empty());
        const uint32_t e = ERR_peek_newest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(e), kLibPkcs12);
        EXPECT_EQ(ERR_REASON_ID(e), PKCS12_R_MAC_VERIFY_FAILURE);
    }
}

// Without MAC data: a NULL or empty password passes and decrypts with the
// NULL password; any other is refused at the MAC.
TEST_F(Containers, NoMac) {
    // The NULL password encrypts the parts here, and -1 as the MAC count leaves the MAC out.
    P12 p12 = make(nullptr, 0, 0, -1);
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(PKCS12_has_mac(p12.get()), 0);
    for (const char* pass : {static_cast<const char*>(nullptr), ""}) {
        Parsed r = parse(p12.get(), pass);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
        EXPECT_EQ(cert_der(r.cert.get()), cert_der(id_.cert.get()));
    }
    ERR_empty_queue();
    EXPECT_EQ(parse(p12.get(), "pw").ok, 0);
    const auto errs = drain_errors();
    // Must be fatal: size() is unsigned, so with a single error size() - 2 would wrap round to a
    // huge index. The two newest entries are the cause, then the general failure reported on top
    // of it.
    ASSERT_GE(errs.size(), 2u);
    EXPECT_EQ(errs[errs.size() - 2], std::make_pair(kLibPkcs12, PKCS12_R_MAC_ABSENT));
    EXPECT_EQ(errs.back(), std::make_pair(kLibPkcs12, PKCS12_R_MAC_VERIFY_FAILURE));
    // Re-keying is stricter than parsing: it fails on a container without a MAC even with the NULL
    // password that parse accepts.
    EXPECT_EQ(PKCS12_newpass(p12.get(), nullptr, "new"), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_MAC_VERIFY_FAILURE);
}

// A MAC made with the empty string: the NULL password's try fails, the
// empty one's succeeds, and the parts are decrypted with it.
TEST_F(Containers, EmptyPasswordMac) {
    P12 p12 = make("");
    ASSERT_NE(p12, nullptr);
    // Passing NULL or the empty string leads to the same result, though the two derive different
    // keys; NullAndEmptyPasswordsAndLengths in the derivation tests shows that difference.
    for (const char* pass : {static_cast<const char*>(nullptr), ""}) {
        Parsed r = parse(p12.get(), pass);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
        // The failed first try leaves nothing on the queue.
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
}

// A container assembled safe by safe: two keys (the first wins) and three
// certificates of which the second is the key's.
TEST_F(Containers, FirstKeyAndTheMatchingCertificate) {
    WithLegacy legacy;  // safe NID 0 is RC2-40
    Identity second = make_identity("Second", 32);
    Bags certs, keys;
    ASSERT_NE(PKCS12_append_cert_bag(&certs.sk, id_.root.get()), nullptr);
    ASSERT_NE(PKCS12_append_cert_bag(&certs.sk, id_.cert.get()), nullptr);
    ASSERT_NE(PKCS12_append_cert_bag(&certs.sk, second.cert.get()), nullptr);
    // The scheme -1 stores this key in a plain bag, while the next one is shrouded, so the first
    // key wins whichever form it has.
    ASSERT_NE(PKCS12_append_key_bag(&keys.sk, id_.key.get(), 0, 1000, -1, "pw"), nullptr);
    ASSERT_NE(PKCS12_append_key_bag(&keys.sk, second.key.get(), 0, 1000, PKCS12_NID_PBE_SHA1_3DES, "pw"), nullptr);
    Safes safes;
    ASSERT_EQ(PKCS12_append_safe(&safes.sk, certs.sk, 0, 1000, "pw"), 1);
    ASSERT_EQ(PKCS12_append_safe(&safes.sk, keys.sk, -1, 0, "pw"), 1);
    P12 p12(PKCS12_build_from_safes(safes.sk, 0));
    ASSERT_NE(p12, nullptr);
    // The MAC covers the finished safes, so it is set once they are built in. The null salt and
    // digest leave those choices to the library.
    ASSERT_EQ(PKCS12_set_mac(p12.get(), "pw", -1, nullptr, 0, 1000, nullptr), 1);
    EXPECT_EQ(layout_of(p12.get(), "pw").safe_schemes[0].nid, PKCS12_NID_PBE_SHA1_RC2_40);
    Parsed r = parse(p12.get(), "pw");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
    EXPECT_EQ(cert_der(r.cert.get()), cert_der(id_.cert.get()));
    // The key's certificate is taken out of the middle, and the others keep their bag order.
    EXPECT_EQ(r.ca, (std::vector<Bytes>{cert_der(id_.root.get()), cert_der(second.cert.get())}));
    // Without certificate outputs the certificate bags are not read.
    Parsed k = parse(p12.get(), "pw", false, false);
    ASSERT_EQ(k.ok, 1);
    EXPECT_EQ(key_der(k.key.get()), key_der(id_.key.get()));
    // Without a key output every certificate goes to the list.
    VARNEL_PTR_STACK* all = nullptr;
    // With no key to match against, the owner's certificate is not set apart, so the count is 3
    // where the parse above listed 2.
    ASSERT_EQ(PKCS12_parse(p12.get(), "pw", nullptr, nullptr, &all), 1);
    EXPECT_EQ(VARNEL_sk_count(all), 3);
    release_certs(all);
}

// A failure part way leaves no key, certificate or list entry behind, and
// adds "parse error".
TEST_F(Containers, AFailedWalkLeavesNothing) {
    WithLegacy legacy;
    Bags keys, certs;
    ASSERT_NE(PKCS12_append_key_bag(&keys.sk, id_.key.get(), 0, 0, -1, nullptr), nullptr);
    ASSERT_NE(PKCS12_append_cert_bag(&certs.sk, id_.cert.get()), nullptr);
    Safes safes;
    // The keys' safe goes first and is readable, so the walk has met a key by the time the
    // certificates fail. In the other order there would be no key to clean up.
    ASSERT_EQ(PKCS12_append_safe(&safes.sk, keys.sk, -1, 0, "pw"), 1);
    ASSERT_EQ(PKCS12_append_safe(&safes.sk, certs.sk, PKCS12_NID_PBE_SHA1_3DES, 1000, "pw"), 1);
    // The certificates' ciphertext damaged in the last byte of its next to
    // last block: that flips the last padding byte in a known way, so the
    // padding is always wrong (damage to the last block itself leaves random
    // plaintext that pads correctly once in 256 runs).
    auto* enc = static_cast<PKCS7*>(VARNEL_sk_value(safes.sk, 1))->d.encrypted->enc_data->enc_data;
    // Triple DES has 8-byte blocks, so 16 bytes means at least two of them and keeps the index
    // below in range: 16 - 9 = 7, the last byte of the first block.
    ASSERT_GE(enc->length, 16);
    // In CBC a flipped bit in one ciphertext block flips the same bit in the next block's
    // plaintext. Padding of one byte 1 becomes 0, 8 becomes 9, and 2,2 becomes 2,3; none of these
    // is valid padding.
    enc->data[enc->length - 9] ^= 0x01;
    P12 p12(PKCS12_build_from_safes(safes.sk, 0));
    ASSERT_NE(p12, nullptr);
    // Set after the damage, so the MAC covers the altered bytes and verifies. The parse then fails
    // in the decryption and not at the password check.
    ASSERT_EQ(PKCS12_set_mac(p12.get(), "pw", -1, nullptr, 0, 1000, nullptr), 1);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    VARNEL_PTR_STACK* ca = VARNEL_sk_create_empty();
    // The stack holds a reference of its own, given up by release_certs at the end, while id_.root
    // keeps the fixture's.
    X509_add_ref(id_.root.get());
    ASSERT_EQ(VARNEL_sk_append(ca, id_.root.get()), 1);
    ERR_empty_queue();
    EXPECT_EQ(PKCS12_parse(p12.get(), "pw", &key, &cert, &ca), 0);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(cert, nullptr);
    ASSERT_NE(ca, nullptr);
    // The caller's list comes back as it went in, holding just the entry added above.
    EXPECT_EQ(VARNEL_sk_count(ca), 1);
    EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_PARSE_ERROR));
    release_certs(ca);
}

TEST_F(Containers, NewPasswordForTripleDes) {
    P12 p12 = make("old", PKCS12_NID_PBE_SHA1_3DES, PKCS12_NID_PBE_SHA1_3DES);
    ASSERT_NE(p12, nullptr);
    const Layout before = layout_of(p12.get(), "old");
    ASSERT_EQ(PKCS12_newpass(p12.get(), "old", "new"), 1);
    // Written to DER and read again, so the checks below apply to the encoded container and not to
    // state left in memory.
    P12 back = p12_from_der(der_of(p12.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(parse(back.get(), "old").ok, 0);
    ERR_empty_queue();
    Parsed r = parse(back.get(), "new");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
    EXPECT_EQ(cert_der(r.cert.get()), cert_der(id_.cert.get()));
    const Layout after = layout_of(back.get(), "new");
    ASSERT_EQ(after.safe_schemes.size(), before.safe_schemes.size());
    ASSERT_EQ(after.key_schemes.size(), before.key_schemes.size());
    // Round 0 compares the certificates' safe and round 1 the shrouded key.
    for (size_t i = 0; i < 2; i++) {
        const Scheme& a = i == 0 ? after.safe_schemes[0] : after.key_schemes[0];
        const Scheme& b = i == 0 ? before.safe_schemes[0] : before.key_schemes[0];
        EXPECT_EQ(a.nid, PKCS12_NID_PBE_SHA1_3DES);
        EXPECT_EQ(a.iter, b.iter);
        EXPECT_EQ(a.salt.size(), b.salt.size());
        // Fresh salts show that the parts were encrypted anew, with keys not derived from the
        // former salt.
        EXPECT_NE(a.salt, b.salt);
    }
}

// The library's own default output: PBES2 safes and keys keep their cipher,
// pseudo-random function and count, with fresh salts.
TEST_F(Containers, NewPasswordForPbes2) {
    P12 p12 = make("old");
    ASSERT_NE(p12, nullptr);
    const Layout before = layout_of(p12.get(), "old");
    const ASN1_OCTET_STRING* macsalt = nullptr;
    PKCS12_view_mac(nullptr, nullptr, &macsalt, nullptr, p12.get());
    // Copied out, because the view points into the container that PKCS12_newpass is about to
    // change.
    const Bytes mac_salt(macsalt->data, macsalt->data + macsalt->length);
    // The new password has a two-byte UTF-8 character. A hex escape runs on through hex digits,
    // and the w is none, so it ends the escape after a9.
    ASSERT_EQ(PKCS12_newpass(p12.get(), "old", "n\xc3\xa9w"), 1);
    Parsed r = parse(p12.get(), "n\xc3\xa9w");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
    EXPECT_EQ(r.ca, (std::vector<Bytes>{cert_der(id_.root.get())}));
    const Layout after = layout_of(p12.get(), "n\xc3\xa9w");
    EXPECT_EQ(after.safe_types, before.safe_types);
    EXPECT_EQ(after.bag_types, before.bag_types);
    for (size_t i = 0; i < 2; i++) {
        const Scheme& a = i == 0 ? after.safe_schemes[0] : after.key_schemes[0];
        const Scheme& b = i == 0 ? before.safe_schemes[0] : before.key_schemes[0];
        EXPECT_EQ(a.nid, kNidPbes2);
        EXPECT_EQ(a.cipher, b.cipher);
        EXPECT_EQ(a.prf, b.prf);
        EXPECT_EQ(a.iter, b.iter);
        EXPECT_EQ(a.salt.size(), b.salt.size());
        EXPECT_NE(a.salt, b.salt);
    }
    // The MAC keeps its salt.
    PKCS12_view_mac(nullptr, nullptr, &macsalt, nullptr, p12.get());
    EXPECT_EQ(Bytes(macsalt->data, macsalt->data + macsalt->length), mac_salt);
}

TEST_F(Containers, AFailedNewPasswordChangesNothing) {
    P12 p12 = make("old");
    ASSERT_NE(p12, nullptr);
    const Bytes der = der_of(p12.get());
    EXPECT_EQ(PKCS12_newpass(p12.get(), "wrong", "new"), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_MAC_VERIFY_FAILURE);
    // Comparing the whole encoding covers the MAC, salts and ciphertext at once, so a partly
    // re-keyed container would show.
    EXPECT_EQ(der_of(p12.get()), der);
    EXPECT_EQ(PKCS12_newpass(nullptr, "old", "new"), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_INVALID_NULL_PKCS12_POINTER);
}

// Keys nested in a safe-contents bag are found and re-keyed, and a safe of
// a content type without bags of ours is carried over as it is.
TEST_F(Containers, NestedKeysAndForeignSafes) {
    Bags inner;
    ASSERT_NE(PKCS12_append_key_bag(&inner.sk, id_.key.get(), 0, 1000, PKCS12_NID_PBE_SHA1_3DES, "old"), nullptr);
    Bags outer;
    PKCS12_SAFEBAG* nest = PKCS12_SAFEBAG_create();
    ASSERT_NE(nest, nullptr);
    nest->type = OBJ_nid2obj(PKCS12_NID_SAFE_CONTENTS_BAG);
    // The nesting bag takes over the stack of keys, and inner lets go of it so that the stack does
    // not have two owners.
    nest->value.safes = inner.sk;
    inner.sk = nullptr;
    outer.sk = VARNEL_sk_create_empty();
    ASSERT_EQ(VARNEL_sk_append(outer.sk, nest), 1);
    Safes safes;
    // The outer safe is plain data, so the key's own shrouding is what the password has to open.
    ASSERT_EQ(PKCS12_append_safe(&safes.sk, outer.sk, -1, 0, "old"), 1);
    PKCS7* foreign = PKCS7_create();
    ASN1_TYPE* value = ASN1_TYPE_create();
    ASSERT_EQ(ASN1_TYPE_put_octetstring(value, reinterpret_cast<const unsigned char*>("opaque"), 6), 1);
    ASSERT_EQ(PKCS7_set_other_type(foreign, OBJ_create("1.3.6.1.4.1.55555.12.2", "p12-opaque", "p12 opaque"), value),
              1);
    ASSERT_GT(VARNEL_sk_append(safes.sk, foreign), 0);
    P12 p12(PKCS12_build_from_safes(safes.sk, 0));
    ASSERT_NE(p12, nullptr);
    ASSERT_EQ(PKCS12_set_mac(p12.get(), "old", -1, nullptr, 0, 1000, nullptr), 1);
    // The container holds no certificates, so just the key is asked for; finding it means the
    // parse went down into the nested bag.
    Parsed r = parse(p12.get(), "old", false, false);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
    ASSERT_EQ(PKCS12_newpass(p12.get(), "old", "new"), 1);
    Parsed n = parse(p12.get(), "new", false, false);
    ASSERT_EQ(n.ok, 1);
    EXPECT_EQ(key_der(n.key.get()), key_der(id_.key.get()));
    Safes after;
    after.sk = PKCS12_unpack_authsafes(p12.get());
    ASSERT_EQ(VARNEL_sk_count(after.sk), 2);
    // safes still holds the foreign part that was put in, so its encoding can be compared with the
    // one in the re-keyed container.
    EXPECT_EQ(pkcs7_test::der_of(static_cast<PKCS7*>(VARNEL_sk_value(after.sk, 1))), pkcs7_test::der_of(foreign));
}

TEST_F(Containers, SecretBagsAndUnknownBagsAreSkipped) {
    Bags bags;
    // The secret bag comes first, so a parse that stopped at it would reach neither the
    // certificate nor the key.
    ASSERT_NE(PKCS12_append_secret_bag(&bags.sk, NID_pkcs7_data, reinterpret_cast<const unsigned char*>("s"), 1),
              nullptr);
    ASSERT_NE(PKCS12_append_cert_bag(&bags.sk, id_.cert.get()), nullptr);
    // The key stays unencrypted, which lets the check below look at its key info directly.
    ASSERT_NE(PKCS12_append_key_bag(&bags.sk, id_.key.get(), 0x80, 0, -1, nullptr), nullptr);
    // The key usage travels on the key info.
    const auto* keybag = static_cast<PKCS12_SAFEBAG*>(VARNEL_sk_value(bags.sk, 2));
    EXPECT_NE(PKCS8_find_attr(PKCS12_SAFEBAG_view_key_info(keybag), 83), nullptr);
    Safes safes;
    ASSERT_EQ(PKCS12_append_safe(&safes.sk, bags.sk, -1, 0, nullptr), 1);
    P12 p12(PKCS12_build_from_safes(safes.sk, 0));
    ASSERT_NE(p12, nullptr);
    // No MAC was set on this container, and such a container is refused for a password that is
    // neither NULL nor empty, as NoMac shows.
    Parsed r = parse(p12.get(), nullptr);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(key_der(r.key.get()), key_der(id_.key.get()));
    EXPECT_EQ(cert_der(r.cert.get()), cert_der(id_.cert.get()));
}

}  // namespace
