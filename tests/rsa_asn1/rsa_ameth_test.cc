// The RSA and RSA-PSS key-type methods: SubjectPublicKeyInfo and PKCS#8
// forms (RFC 8017 A.1, RFC 4055 section 1.2), the default digest, RSASSA-PSS
// signature information and item verification.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/der.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/x509.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/pkey/pkey_support.h"
#include "tests/support/vectors.h"
#include "tests/support/hex.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa_asn1.h"
#include "varnel/x509.h"

namespace {

using namespace pkey_test;
using tamzel_test::Bytes;
using tamzel_test::der::tlv;
using tamzel_test::hex;

// Builds the packed value that ERR_peek_newest_code returns, so that a test compares library and
// reason in one step.
uint32_t rsa_reason(int reason) { return ERR_PACK_CODE(4, reason); }

class RsaAmeth : public TwoProviders {
protected:
    // A legacy key of the fixture, typed RSA or RSA-PSS.
    Key legacy(int type) {
        // The key starts as a provider key and is downgraded to a legacy one. Its RSA object is
        // then attached to a fresh EVP_PKEY under the requested type, so the RSA and RSA-PSS tests
        // work on the same numbers and differ only in the type.
        Km km = manager("RSA", "default");
        Params p = rsa_params(kRsa2, 2, true);
        Key k = provider_key(km.get(), p.get());
        EVP_PKEY* l = nullptr;
        // Failure gives a null Key, so callers must check the result before they use k->ameth.
        if (k == nullptr || !evp_pkey_copy_downgraded(&l, k.get())) return nullptr;
        RSA* rsa = EVP_PKEY_borrow_RSA(l);
        // The RSA object is only borrowed from l. The extra reference is the one handed to out, so
        // releasing l below does not take the object away from the new key.
        RSA_retain(rsa);
        Key out(EVP_PKEY_new());
        EVP_PKEY_attach_key(out.get(), type, rsa);
        EVP_PKEY_release(l);
        return out;
    }
};

// Two DER pieces joined.
Bytes cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}
// The OID is kept with its tag and length (06 09 and nine octets), so joining it to parameter DER
// gives the whole content of an AlgorithmIdentifier.
const Bytes kPssOid = hex("06092a864886f70d01010a");

// Encodes through the key's own method table, so the result depends on the key type. An encoding
// failure gives an empty vector, which no expected encoding in these tests equals.
Bytes spki_der(const EVP_PKEY* k) {
    X509_PUBKEY* pub = X509_PUBKEY_create();
    EXPECT_EQ(k->ameth->pub_encode(pub, k), 1);
    unsigned char* der = nullptr;
    const int n = X509_PUBKEY_to_der(pub, &der);
    Bytes out;
    if (n > 0) out.assign(der, der + n);
    VARL_free(der);
    X509_PUBKEY_release(pub);
    return out;
}

// A plain octet search, enough to find an AlgorithmIdentifier inside a key info without parsing
// the structure around it.
bool contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST_F(RsaAmeth, PublicKeyInfoRoundTrip) {
    Key k = legacy(6);
    ASSERT_NE(k, nullptr);
    const Bytes der = spki_der(k.get());
    // rsaEncryption with an explicit NULL parameter.
    EXPECT_TRUE(contains(der, hex("300d06092a864886f70d0101010500")));
    // The decoder advances the pointer it is given, so it gets a separate cursor and der stays
    // usable.
    const unsigned char* p = der.data();
    X509_PUBKEY* pub = X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(pub, nullptr);
    Key back(EVP_PKEY_new());
    // The type has to be set before decoding, because it is what selects the method table that
    // back->ameth points to.
    ASSERT_EQ(EVP_PKEY_assign_type(back.get(), 6), 1);
    ASSERT_EQ(back->ameth->pub_decode(back.get(), pub), 1);
    // The comparison returns 1 for equal keys, unlike memcmp, where 0 means equal.
    EXPECT_EQ(back->ameth->pub_cmp(back.get(), k.get()), 1);
    X509_PUBKEY_release(pub);
}

TEST_F(RsaAmeth, PssKeyWithoutParametersHasNone) {
    Key k = legacy(912);
    ASSERT_NE(k, nullptr);
    const Bytes der = spki_der(k.get());
    // id-RSASSA-PSS with no parameter at all.
    EXPECT_TRUE(contains(der, hex("300b06092a864886f70d01010a")));
    // The length 0x0b (11) in the check above leaves room for the OID alone. This one rules out a
    // NULL after it, the form that plain RSA uses with length 0x0d (13).
    EXPECT_FALSE(contains(der, hex("06092a864886f70d01010a0500")));
    const unsigned char* p = der.data();
    X509_PUBKEY* pub = X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(pub, nullptr);
    Key back(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_assign_type(back.get(), 912), 1);
    ASSERT_EQ(back->ameth->pub_decode(back.get(), pub), 1);
    const RSA* rsa = static_cast<const RSA*>(back->pkey);
    // The PSS type is also recorded in the flags of the RSA object, not only in the EVP_PKEY
    // around it.
    EXPECT_EQ(RSA_query_flag_bits(rsa, 0xF000), 0x1000);
    // Null parameters mean an unrestricted key. That differs from an empty SEQUENCE, which is
    // present and stands for the RFC 4055 defaults.
    EXPECT_EQ(RSA_peek_pss_params(rsa), nullptr);
    // The default digest: SHA-256, advisory.
    int nid = 0;
    // This control has two success values, 1 here and 2 for a key whose parameters fix the digest,
    // so the exact number is compared and not just success.
    EXPECT_EQ(back->ameth->pkey_ctrl(back.get(), 3, 0, &nid), 1);
    EXPECT_EQ(nid, 672);
    X509_PUBKEY_release(pub);
}

TEST_F(RsaAmeth, PssParametersInTheKeyInfo) {
    // SHA-384, MGF1 with SHA-384, salt 48, as a SubjectPublicKeyInfo.
    const char* params = "3034a00f300d06096086480165030402020500a11c301a06092a864886f70d010108300d06096086480165030402020500a203020130";
    Key k = legacy(912);
    ASSERT_NE(k, nullptr);
    // Only the inner RSAPublicKey comes from the library. The wrapping is built by hand, so the
    // decoder is not merely tested against the matching encoder.
    Bytes key;
    {
        unsigned char* d = nullptr;
        const int n = RSAPublicKey_to_der(static_cast<const RSA*>(k->pkey), &d);
        key.assign(d, d + n);
        VARL_free(d);
    }
    const Bytes algid = tlv(0x30, cat(kPssOid, hex(params)));
    // The leading zero octet is the count of unused bits that opens the content of every BIT
    // STRING.
    const Bytes spki = tlv(0x30, cat(algid, tlv(0x03, cat(Bytes{0}, key))));
    const unsigned char* p = spki.data();
    X509_PUBKEY* pub = X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(spki.size()));
    ASSERT_NE(pub, nullptr);
    Key back(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_assign_type(back.get(), 912), 1);
    ASSERT_EQ(back->ameth->pub_decode(back.get(), pub), 1);
    int nid = 0;
    EXPECT_EQ(back->ameth->pkey_ctrl(back.get(), 3, 0, &nid), 2);  // mandatory
    // The digest now comes from the key's parameters: 673 in place of the 672 reported for a key
    // without any.
    EXPECT_EQ(nid, 673);
    // It encodes back to the same key info.
    EXPECT_EQ(spki_der(back.get()), spki);
    X509_PUBKEY_release(pub);
}

TEST_F(RsaAmeth, Pkcs8RoundTrip) {
    for (int type : {6, 912}) {
        SCOPED_TRACE(type);
        Key k = legacy(type);
        ASSERT_NE(k, nullptr);
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k.get());
        ASSERT_NE(p8, nullptr);
        EVP_PKEY* back = evp_pkcs82pkey_legacy(p8, nullptr, nullptr);
        ASSERT_NE(back, nullptr);
        // The type has to survive through the algorithm identifier alone, since nothing tells the
        // decoder which of the two kinds to expect.
        EXPECT_EQ(EVP_PKEY_query_id(back), type);
        // A comparison of public keys says nothing about the private numbers, so these are checked
        // both directly and through the method's own pkey_check.
        EXPECT_EQ(RSA_validate_key(static_cast<const RSA*>(back->pkey)), 1);
        EXPECT_EQ(back->ameth->pub_cmp(back, k.get()), 1);
        EXPECT_EQ(back->ameth->pkey_check(back), 1);
        EVP_PKEY_release(back);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    }
}

TEST_F(RsaAmeth, SignatureInformation) {
    // The tls member holds the masked flag value, 2 or 0, because it is compared with info.flags &
    // 2u and not with a truth value.
    struct Case {
        const char* params;
        int mdnid, secbits;
        uint32_t tls;
    };
    // The first two rows differ only in the last octet, the salt length. 0x20 is 32, the size of a
    // SHA-256 digest, and sets the flag; 0x14 is 20 and does not, as TLS 1.3 wants a salt as long
    // as the digest. The third row takes the SHA-1 defaults, rated at 64 bits and not at half the
    // digest length, which would be 80.
    const Case cases[] = {
        {"3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402010500a203020120",
         672, 128, 2},
        {"3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402010500a203020114",
         672, 128, 0},
        {"3000", 64, 64, 0},
    };
    // The table is looked up by type alone, since signature information is read from an identifier
    // and needs no key.
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_lookup(nullptr, 912);
    ASSERT_NE(ameth, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const Bytes der = tlv(0x30, cat(kPssOid, hex(c.params)));
        const unsigned char* p = der.data();
        X509_ALGOR* alg = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(alg, nullptr);
        // The structure starts zeroed, so a flag bit seen below must have been set by siginf_set.
        X509_SIG_INFO info{};
        ASSERT_EQ(ameth->siginf_set(&info, alg, nullptr), 1);
        EXPECT_EQ(info.mdnid, c.mdnid);
        EXPECT_EQ(info.pknid, 912);
        EXPECT_EQ(info.secbits, c.secbits);
        EXPECT_EQ(info.flags & 2u, c.tls);
        X509_ALGOR_destroy(alg);
    }
    // Item verification takes RSASSA-PSS identifiers only.
    X509_ALGOR* plain = X509_ALGOR_create();
    X509_ALGOR_assign(plain, OBJ_nid2obj(668), V_ASN1_NULL, nullptr);
    ERR_empty_queue();
    // The other arguments are all null, so this call relies on the identifier being rejected
    // before any of them is used. The same holds for the null info in the siginf_set call below.
    EXPECT_EQ(ameth->item_verify(nullptr, nullptr, nullptr, plain, nullptr, nullptr), -1);
    EXPECT_EQ(ERR_peek_newest_code(), rsa_reason(155));
    EXPECT_EQ(ameth->siginf_set(nullptr, plain, nullptr), 0);
    X509_ALGOR_destroy(plain);
}

// Binary mode keeps line endings as stored, so the comparison is exact. A file that cannot be
// opened is reported by name and gives an empty string.
std::string golden(const std::string& name) {
    std::ifstream in(tamzel_test::vectors_dir() + "/rsa-print/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(RsaAmeth, PrintedFormsMatchTheGoldenFiles) {
    Key k = legacy(6);
    ASSERT_NE(k, nullptr);
    {
        asn1_test::MemBio out;
        ASSERT_EQ(k->ameth->pub_print(out.b, k.get(), 0, nullptr), 1);
        EXPECT_EQ(out.text(), golden("rsa_public.txt"));
    }
    // An RSA-PSS key restricted to SHA-256 with a minimum salt of 32.
    const char* params = "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402010500a203020120";
    // The public key octets of the plain RSA key are reused under a PSS identifier, so both
    // printed forms show the same modulus.
    Bytes key;
    {
        unsigned char* d = nullptr;
        const int n = RSAPublicKey_to_der(static_cast<const RSA*>(k->pkey), &d);
        key.assign(d, d + n);
        VARL_free(d);
    }
    const Bytes spki = tlv(0x30, cat(tlv(0x30, cat(kPssOid, hex(params))), tlv(0x03, cat(Bytes{0}, key))));
    const unsigned char* p = spki.data();
    X509_PUBKEY* pub = X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(spki.size()));
    ASSERT_NE(pub, nullptr);
    Key pss(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_assign_type(pss.get(), 912), 1);
    ASSERT_EQ(pss->ameth->pub_decode(pss.get(), pub), 1);
    X509_PUBKEY_release(pub);
    {
        asn1_test::MemBio out;
        ASSERT_EQ(pss->ameth->pub_print(out.b, pss.get(), 0, nullptr), 1);
        EXPECT_EQ(out.text(), golden("rsa_pss_public_restricted.txt"));
    }
    // The signature form of the same parameters.
    {
        const Bytes der = tlv(0x30, cat(kPssOid, hex(params)));
        const unsigned char* q = der.data();
        X509_ALGOR* alg = X509_ALGOR_from_der(nullptr, &q, static_cast<long>(der.size()));
        ASSERT_NE(alg, nullptr);
        asn1_test::MemBio out;
        // Here pss supplies only the method table. The parameters printed come from alg, and no
        // signature value is passed.
        ASSERT_EQ(pss->ameth->sig_print(out.b, alg, nullptr, 4, nullptr), 1);
        EXPECT_EQ(out.text(), golden("pss_signature_params.txt"));
        X509_ALGOR_destroy(alg);
    }
}

TEST(RsaPrint, ThreePrimePrivateKey) {
    const tamzel_test::VectorCase* three = nullptr;
    const auto cases = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    // The pointer refers to an element of cases, which must therefore stay alive and unchanged
    // while three is in use.
    for (const auto& c : cases)
        if (c.section == "three-prime-2048") three = &c;
    ASSERT_NE(three, nullptr);
    BIGNUM* v[11] = {};
    // The order matters, because the setters below pick values by index: 0 to 2 for the key
    // triple, 3 and 4 for the factors, 5 to 7 for the CRT values and 8 to 10 for the third prime.
    const char* names[] = {"n", "e", "d", "p", "q", "dmp1", "dmq1", "iqmp", "r3", "d3", "t3"};
    for (int i = 0; i < 11; ++i) v[i] = bn(three->str(names[i]).c_str());
    RSA* rsa = RSA_create();
    // The setters take over the numbers they are given, so the test does not free any of v
    // afterwards.
    ASSERT_EQ(RSA_assign_key_triple(rsa, v[0], v[1], v[2]), 1);
    ASSERT_EQ(RSA_assign_factors(rsa, v[3], v[4]), 1);
    ASSERT_EQ(RSA_assign_crt_params(rsa, v[5], v[6], v[7]), 1);
    BIGNUM* primes[] = {v[8]};
    BIGNUM* exps[] = {v[9]};
    BIGNUM* coeffs[] = {v[10]};
    ASSERT_EQ(RSA_assign_extra_primes(rsa, primes, exps, coeffs, 1), 1);
    Key k(EVP_PKEY_new());
    // From here k owns rsa. The raw pointer is still used for printing below, which is valid
    // because k lives to the end of the test.
    ASSERT_EQ(EVP_PKEY_attach_key(k.get(), 6, rsa), 1);
    asn1_test::MemBio out;
    ASSERT_EQ(k->ameth->priv_print(out.b, k.get(), 2, nullptr), 1);
    EXPECT_EQ(out.text(), golden("rsa_three_prime_private.txt"));
    asn1_test::MemBio again;
    // The method table and the direct RSA call must print the same text, so both are held to one
    // golden file.
    ASSERT_EQ(RSA_print_to_bio(again.b, rsa, 2), 1);
    EXPECT_EQ(again.text(), golden("rsa_three_prime_private.txt"));
    // The traditional form is RSAPrivateKey.
    unsigned char* der = nullptr;
    const int n = k->ameth->old_priv_encode(k.get(), &der);
    ASSERT_GT(n, 0);
    Key back(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_assign_type(back.get(), 6), 1);
    // The decoder moves q, while der keeps the start of the buffer for VARL_free.
    const unsigned char* q = der;
    ASSERT_EQ(back->ameth->old_priv_decode(back.get(), &q, n), 1);
    // A count of one shows that the third prime went through the encoding and was not dropped.
    EXPECT_EQ(RSA_count_extra_primes(static_cast<const RSA*>(back->pkey)), 1);
    VARL_free(der);
}

}  // namespace
