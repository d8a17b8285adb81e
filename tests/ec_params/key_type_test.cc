// The EC key-type method: the RFC 7468 SubjectPublicKeyInfo (RFC 5480)
// and PKCS#8 (RFC 5958 over RFC 5915) examples byte for byte, explicit
// parameters of P-256 read as P-256, the text dumps against golden files,
// size figures, controls, checks and the move to and from key managers.
#include <gtest/gtest.h>

#include <map>

#include "tests/ec_params/key_type_util.h"

using namespace ec_params_test;

namespace {

struct PubFree {
    void operator()(X509_PUBKEY* p) const { X509_PUBKEY_release(p); }
};
using Pub = std::unique_ptr<X509_PUBKEY, PubFree>;
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_destroy(p); }
};
using P8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free>;

// Borrowed pointer, good only while the key object lives. The cast checks nothing, so the object
// has to hold an EC key.
const EC_KEY* ec(const Pkey& pk) { return static_cast<const EC_KEY*>(pk->pkey); }

// Parses the DER, then has the EC method fill an empty EC key object. Null means a step failed;
// failed parsing is also recorded as a test failure, while a refusal by the method is left to the
// caller to judge.
Pkey spki_decode(const Bytes& der) {
    const unsigned char* p = der.data();
    Pub pub(X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_TRUE(pub);
    if (!pub) return nullptr;
    Pkey pk = empty_ec();
    if (!tamzel::ec::ameth::eckey_pub_decode(pk.get(), pub.get())) return nullptr;
    return pk;
}

Bytes spki_encode(const Pkey& pk) {
    Pub pub(X509_PUBKEY_create());
    EXPECT_TRUE(tamzel::ec::ameth::eckey_pub_encode(pub.get(), pk.get()));
    unsigned char* out = nullptr;
    const int len = X509_PUBKEY_to_der(pub.get(), &out);
    // A negative length becomes an empty range, so a failed encoding gives an empty vector and the
    // comparison fails instead of the copy.
    Bytes b(out, out + (len > 0 ? len : 0));
    VARL_free(out);
    return b;
}

// Tells how the curve is written in the AlgorithmIdentifier: an object type for a name, a sequence
// for explicit parameters, -1 if parsing fails. alg belongs to pub, so its type is read before pub
// goes.
int param_type_of(const Bytes& spki) {
    const unsigned char* p = spki.data();
    Pub pub(X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(spki.size())));
    X509_ALGOR* alg = nullptr;
    if (!pub || !X509_PUBKEY_get0_fields(nullptr, nullptr, nullptr, &alg, pub.get())) return -1;
    int ptype = -1;
    X509_ALGOR_read(nullptr, &ptype, nullptr, alg);
    return ptype;
}

Pkey p8_decode(const Bytes& der) {
    const unsigned char* p = der.data();
    P8 p8(PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_TRUE(p8);
    Pkey pk = empty_ec();
    if (!p8 || !tamzel::ec::ameth::eckey_private_decode_in_context(pk.get(), p8.get(), nullptr, nullptr))
        return nullptr;
    return pk;
}

Bytes p8_encode(const Pkey& pk) {
    P8 p8(PKCS8_PRIV_KEY_INFO_create());
    EXPECT_TRUE(tamzel::ec::ameth::eckey_priv_encode(p8.get(), pk.get()));
    unsigned char* out = nullptr;
    const int len = PKCS8_PRIV_KEY_INFO_to_der(p8.get(), &out);
    Bytes b(out, out + (len > 0 ? len : 0));
    VARL_free(out);
    return b;
}

// RFC 7468 figure 15: a P-384 key named by its curve's OID.
TEST(EcKeyType, SubjectPublicKeyInfoExample) {
    const Bytes der = rfc7468_block("PUBLIC KEY");
    Pkey pk = spki_decode(der);
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->type, 408);
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(ec(pk))), 715);
    EXPECT_EQ(spki_encode(pk), der);
    EXPECT_EQ(tamzel::ec::ameth::eckey_order_bits(pk.get()), 384);
    EXPECT_EQ(tamzel::ec::ameth::eckey_security_strength(pk.get()), 192);
    EXPECT_EQ(tamzel::ec::ameth::eckey_public_check(pk.get()), 1);
    ERR_empty_queue();
    // The full check needs the private half too, so the key that just passed the public check
    // fails here.
    EXPECT_EQ(tamzel::ec::ameth::ec_pkey_check(pk.get()), 0);
    EXPECT_EQ(reason_of(ERR_peek_newest_code()), static_cast<uint32_t>(EC_R_MISSING_PRIVATE_KEY));
}

// RFC 7468 figure 12: a secp256k1 ECPrivateKey without its parameters field
// inside a PKCS#8 OneAsymmetricKey.
TEST(EcKeyType, PrivateKeyInfoExample) {
    const Bytes der = rfc7468_block("PRIVATE KEY");
    Pkey pk = p8_decode(der);
    ASSERT_TRUE(pk);
    // The ECPrivateKey does not name its curve, so this can only have come from the algorithm
    // identifier around it.
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(ec(pk))), 714);
    ASSERT_NE(EC_KEY_peek_public_point(ec(pk)), nullptr);
    EXPECT_EQ(tamzel::ec::ameth::ec_pkey_check(pk.get()), 1);
    const unsigned int flags = EC_KEY_query_enc_flags(ec(pk));
    EXPECT_EQ(p8_encode(pk), der);
    // The key's own flags are not touched by the encoding.
    EXPECT_EQ(EC_KEY_query_enc_flags(ec(pk)), flags);
    // The example leaves the parameters out and the encoding matched it, yet the key does not have
    // the flag for that; the encoder has to apply it for its own run only.
    EXPECT_EQ(flags & EC_KEY_ENC_NO_PARAMETERS, 0u);
}

// A P-256 key written with explicit parameters reads back as P-256.
TEST(EcKeyType, ExplicitP256IsRecognised) {
    Key k(EC_KEY_create_by_curve_name(415));
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    EC_KEY_put_encoding_kind(k.get(), EC_ENCODING_EXPLICIT);
    Pkey pk = wrap(k.release());
    const Bytes spki = spki_encode(pk);
    EXPECT_EQ(param_type_of(spki), V_ASN1_SEQUENCE);
    Pkey back = spki_decode(spki);
    ASSERT_TRUE(back);
    const EC_GROUP* g = EC_KEY_peek_group(ec(back));
    EXPECT_EQ(EC_GROUP_query_curve_nid(g), 415);
    // Recognising the curve must not lose how its parameters arrived: written by name, the key
    // would no longer give the same octets on the next line.
    EXPECT_EQ(varl_ec_key_explicit_params_flag(ec(back)), 1);
    EXPECT_EQ(spki_encode(back), spki);
    EXPECT_EQ(tamzel::ec::ameth::eckey_public_equal(back.get(), pk.get()), 1);
    EXPECT_EQ(tamzel::ec::ameth::eckey_group_equal(back.get(), pk.get()), 1);

    const Bytes p8 = p8_encode(pk);
    Pkey priv = p8_decode(p8);
    ASSERT_TRUE(priv);
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(ec(priv))), 415);
    EXPECT_EQ(p8_encode(priv), p8);
}

// Named encoding on a group without a curve NID falls back to explicit.
TEST(EcKeyType, UnnamedGroupWritesExplicit) {
    Ctx ctx(BN_CTX_create());
    Group raw = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    EC_GROUP_assign_encoding_kind(raw.get(), EC_ENCODING_NAMED_CURVE);
    Key k(EC_KEY_create());
    ASSERT_TRUE(EC_KEY_put_group(k.get(), raw.get()));
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    Pkey pk = wrap(k.release());
    const Bytes spki = spki_encode(pk);
    EXPECT_EQ(param_type_of(spki), V_ASN1_SEQUENCE);
    Pkey back = spki_decode(spki);
    ASSERT_TRUE(back);
    // The group that was written had no name; the decoder finds one by matching the parameters to
    // a known curve.
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(ec(back))), 415);
    EXPECT_EQ(varl_ec_key_explicit_params_flag(ec(back)), 1);
}

TEST(EcKeyType, AlgorithmIdentifierParameters) {
    X509_ALGOR* alg = X509_ALGOR_create();
    ASSERT_TRUE(X509_ALGOR_assign(alg, OBJ_nid2obj(408), V_ASN1_NULL, nullptr));
    ERR_empty_queue();
    // NULL is neither a curve name nor explicit parameters, so no group can be built.
    EXPECT_EQ(varl_ec_key_param_from_x509_algor(alg, nullptr, nullptr), nullptr);
    EXPECT_EQ(reason_of(ERR_peek_newest_code()), static_cast<uint32_t>(EC_R_DECODE_ERROR));
    EXPECT_EQ(varl_x509_algor_names_sm2(alg), 0);
    ASSERT_TRUE(X509_ALGOR_assign(alg, OBJ_nid2obj(408), V_ASN1_OBJECT, OBJ_nid2obj(1172)));
    EXPECT_EQ(varl_x509_algor_names_sm2(alg), 1);
    Key k(varl_ec_key_param_from_x509_algor(alg, nullptr, nullptr));
    ASSERT_TRUE(k);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(EC_KEY_peek_group(k.get())), EC_ENCODING_NAMED_CURVE);

    // Explicit parameters of the SM2 curve name it too.
    Group sm2(EC_GROUP_new_by_curve_nid(1172));
    EC_GROUP_assign_encoding_kind(sm2.get(), EC_ENCODING_EXPLICIT);
    unsigned char* der = nullptr;
    const int len = i2d_ECPKParameters(sm2.get(), &der);
    ASSERT_GT(len, 0);
    ASN1_STRING* seq = ASN1_STRING_create();
    // From here seq owns der, and alg owns seq after the next assignment, so the one destroy below
    // releases all three.
    ASN1_STRING_adopt(seq, der, len);
    ASSERT_TRUE(X509_ALGOR_assign(alg, OBJ_nid2obj(408), V_ASN1_SEQUENCE, seq));
    EXPECT_EQ(varl_x509_algor_names_sm2(alg), 1);
    X509_ALGOR_destroy(alg);

    // A private key info whose key octets are not an ECPrivateKey.
    const Bytes bad = tlv(0x30, cat({tamzel_test::hex("020100"),
                                     tlv(0x30, tamzel_test::hex("06072a8648ce3d0201" "06052b8104000a")),
                                     tlv(0x04, tamzel_test::hex("0401ff"))}));
    const unsigned char* p = bad.data();
    P8 p8(PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(bad.size())));
    // The wrapper itself has to parse, or the error below would say nothing about the key octets
    // inside.
    ASSERT_TRUE(p8);
    ERR_empty_queue();
    EXPECT_EQ(varl_ec_key_from_pkcs8(p8.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(reason_of(ERR_peek_newest_code()), static_cast<uint32_t>(EC_R_DECODE_ERROR));
}

TEST(EcKeyType, TextDumps) {
    Pkey priv = p8_decode(rfc7468_block("PRIVATE KEY"));
    Pkey pub = spki_decode(rfc7468_block("PUBLIC KEY"));
    ASSERT_TRUE(priv && pub);
    {
        MemBio m;
        ASSERT_TRUE(tamzel::ec::ameth::eckey_private_print(m.b, priv.get(), 0, nullptr));
        EXPECT_EQ(m.text(), golden("private-secp256k1.txt"));
    }
    {
        MemBio m;
        // Printing the bare key has to match printing it through the key object, hence the same
        // golden file.
        ASSERT_TRUE(EC_KEY_print_text(m.b, ec(priv), 0));
        EXPECT_EQ(m.text(), golden("private-secp256k1.txt"));
    }
    {
        MemBio m;
        ASSERT_TRUE(tamzel::ec::ameth::eckey_public_print(m.b, pub.get(), 4, nullptr));
        EXPECT_EQ(m.text(), golden("public-secp384r1-indent4.txt"));
    }
    {
        MemBio m;
        // Takes no indent argument; the golden file holds the indent of four that it applies
        // itself.
        ASSERT_TRUE(ECParameters_print_text(m.b, ec(pub)));
        EXPECT_EQ(m.text(), golden("parameters-secp384r1-indent4.txt"));
    }
}

TEST(EcKeyType, ControlsAndFigures) {
    Pkey pk = wrap(EC_KEY_create_by_curve_name(415));
    int nid = 0;
    EXPECT_EQ(tamzel::ec::ameth::eckey_control(pk.get(), 3, 0, &nid), 1);
    EXPECT_EQ(nid, 672);
    EXPECT_EQ(tamzel::ec::ameth::eckey_control(pk.get(), 99, 0, nullptr), -2);
    Pkey sm2 = wrap(EC_KEY_create_by_curve_name(1172));
    // wrap attaches the key as type 408, but the object takes its type from the curve, so an SM2
    // key does not look like an ordinary EC key.
    EXPECT_EQ(sm2->type, 1172);
    // Success here is 2, not 1, so a caller testing for exactly 1 would take this answer for a
    // failure.
    EXPECT_EQ(tamzel::ec::ameth::eckey_control(sm2.get(), 3, 0, &nid), 2);
    EXPECT_EQ(nid, 1143);

    // Set and get the encoded public key.
    const Bytes der = rfc7468_block("PUBLIC KEY");
    Pkey p384 = spki_decode(der);
    unsigned char* enc = nullptr;
    // Control 10 allocates the encoding, which the caller frees, and returns its length: 1 form
    // octet and two 48-octet coordinates make 97.
    const int len = tamzel::ec::ameth::eckey_control(p384.get(), 10, 0, &enc);
    ASSERT_EQ(len, 97);
    // The target needs its group beforehand, as the bare point octets do not say which curve they
    // are on.
    Pkey other = wrap(EC_KEY_create_by_curve_name(715));
    EXPECT_EQ(tamzel::ec::ameth::eckey_control(other.get(), 9, len, enc), 1);
    EXPECT_EQ(tamzel::ec::ameth::eckey_public_equal(other.get(), p384.get()), 1);
    VARL_free(enc);

    // Security bits follow the order's bit count.
    struct Case {
        int nid;
        int bits;
        int strength;
    };
    // Strength is not plainly half the order: 192 bits give 80, not 96, and 521 give 256, not 260.
    // 113 bits give 56, the half rounded down.
    for (const Case& c : {Case{409, 192, 80}, Case{712, 225, 112}, Case{716, 521, 256}, Case{741, 113, 56}, Case{709, 161, 80}}) {
        Pkey k = wrap(EC_KEY_create_by_curve_name(c.nid));
        EXPECT_EQ(tamzel::ec::ameth::eckey_order_bits(k.get()), c.bits) << c.nid;
        EXPECT_EQ(tamzel::ec::ameth::eckey_security_strength(k.get()), c.strength) << c.nid;
    }
    // The largest DER signature: each integer is up to 32 octets plus a zero sign octet and a
    // 2-octet header, so 2 x 35 = 70, and the outer header makes 72.
    EXPECT_EQ(tamzel::ec::ameth::eckey_signature_size(pk.get()), 72);
}

TEST(EcKeyType, ParametersAndCopies) {
    Pkey pub = spki_decode(rfc7468_block("PUBLIC KEY"));
    unsigned char* der = nullptr;
    const int len = tamzel::ec::ameth::eckey_group_encode(pub.get(), &der);
    ASSERT_GT(len, 0);
    // A named curve is written as its OID alone, with no sequence around it.
    EXPECT_EQ(tamzel_test::to_hex(der, static_cast<size_t>(len)), "06052b81040022");
    Pkey params = empty_ec();
    // The decoder moves p, so der is kept unchanged for the release.
    const unsigned char* p = der;
    ASSERT_TRUE(tamzel::ec::ameth::eckey_group_decode(params.get(), &p, len));
    VARL_free(der);
    EXPECT_EQ(tamzel::ec::ameth::eckey_lacks_group(params.get()), 0);
    EXPECT_EQ(tamzel::ec::ameth::eckey_group_equal(params.get(), pub.get()), 1);
    EXPECT_EQ(tamzel::ec::ameth::ec_pkey_param_check(params.get()), 1);
    // One side has no point: -2 says the keys cannot be compared, which is different from 0 for
    // unequal ones.
    EXPECT_EQ(tamzel::ec::ameth::eckey_public_equal(params.get(), pub.get()), -2);

    Pkey copy = empty_ec();
    ASSERT_TRUE(tamzel::ec::ameth::eckey_duplicate_into(copy.get(), pub.get()));
    EXPECT_EQ(tamzel::ec::ameth::eckey_public_equal(copy.get(), pub.get()), 1);
    EXPECT_NE(ec(copy), ec(pub));

    Pkey to = empty_ec();
    EXPECT_EQ(tamzel::ec::ameth::eckey_lacks_group(to.get()), 1);
    ASSERT_TRUE(tamzel::ec::ameth::eckey_group_copy(to.get(), pub.get()));
    EXPECT_EQ(tamzel::ec::ameth::eckey_group_equal(to.get(), pub.get()), 1);
    Pkey p256 = wrap(EC_KEY_create_by_curve_name(415));
    EXPECT_EQ(tamzel::ec::ameth::eckey_group_equal(to.get(), p256.get()), 0);
}

// What an importer receives from a legacy key, captured by name.
struct Captured {
    int selection = 0;
    std::map<std::string, Bytes> octets;
    std::map<std::string, std::string> texts;
    std::map<std::string, int> ints;
};

// Plays the key manager's part: files each record by its type, then imports the same records into
// a fresh key. The result of that import is the callback's answer, so records that do not form a
// key are reported back to the export.
int capture(void* arg, int selection, const VARL_PARAM* params) {
    auto* c = static_cast<Captured*>(arg);
    c->selection = selection;
    for (const VARL_PARAM* p = params; p->key != nullptr; ++p) {
        const auto* d = static_cast<const uint8_t*>(p->data);
        // Octet strings and the unsigned "priv" both fall to the last branch; the octets of "priv"
        // are in native order, so the test checks their size and not their value.
        if (p->data_type == VARL_PARAM_UTF8_STRING)
            c->texts[p->key] = std::string(static_cast<const char*>(p->data), p->data_size);
        else if (p->data_type == VARL_PARAM_INTEGER)
            VARL_PARAM_read_int(p, &c->ints[p->key]);
        else
            c->octets[p->key] = Bytes(d, d + p->data_size);
    }
    Pkey pk = empty_ec();
    return tamzel::ec::ameth::ec_pkey_import_from(params, pk.get());
}

TEST(EcKeyType, ExportToKeyManager) {
    Pkey pk = p8_decode(rfc7468_block("PRIVATE KEY"));
    Captured c;
    // The callback travels as a void pointer, so the compiler cannot check it: capture has to keep
    // the exact signature the export calls.
    ASSERT_EQ(tamzel::ec::ameth::eckey_export_to_provider(pk.get(), &c, reinterpret_cast<void*>(&capture), nullptr,
                                                          nullptr),
              1);
    EXPECT_EQ(c.selection, 0x87);
    EXPECT_EQ(c.texts["group"], "secp256k1");
    EXPECT_EQ(c.octets["pub"].size(), 33u);
    EXPECT_EQ(c.octets["priv"].size(), 32u);
    EXPECT_EQ(c.ints["use-cofactor-flag"], 0);

    // The import side builds the same key.
    Pkey back = empty_ec();
    // Only the group and the public key are passed this time, so the public halves are what can be
    // compared.
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    ASSERT_TRUE(VARL_PARAM_BLD_push_utf8_string(bld, "group", "secp256k1", 0));
    ASSERT_TRUE(VARL_PARAM_BLD_push_octet_string(bld, "pub", c.octets["pub"].data(), 33));
    VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
    ASSERT_TRUE(tamzel::ec::ameth::ec_pkey_import_from(params, back.get()));
    EXPECT_EQ(tamzel::ec::ameth::eckey_public_equal(back.get(), pk.get()), 1);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
}

}  // namespace
