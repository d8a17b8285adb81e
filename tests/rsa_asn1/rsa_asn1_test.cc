// RSA types of the ASN.1 codec against DER written here from the
// definitions of RFC 8017 appendix A and RFC 4055: keys with two and ten
// primes, the PSS and OAEP parameter sets, clones and malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/der.h"
#include "internal/mem.h"
#include "tests/pkey/pkey_support.h"
#include "tests/support/hex.h"
#include "tests/support/vectors.h"
#include "varnel/asn1.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"
#include "internal/pkey_der.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::der::tlv;
using tamzel_test::der::cat;
using tamzel_test::hex;
using pkey_test::hex_of;

// A non-negative INTEGER from hex digits.
Bytes integer(std::string h) {
    // Two digits make an octet, so an odd count gets a leading zero: "10001" becomes 01 00 01.
    // Redundant zero octets are then removed, but one stays in front of an octet with its top bit
    // set.
    if (h.size() % 2) h = "0" + h;
    Bytes v = hex(h);
    while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(v.begin());
    // DER integers are signed, so a value with its top bit set needs a zero octet in front to stay
    // positive: "80" becomes 02 02 00 80. An empty value becomes a single zero octet, 02 01 00.
    if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0);
    return tlv(0x02, v);
}
Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }

// Taking the encoder as a function pointer lets one helper serve both private and public keys. The
// encoder allocates the buffer because der starts out null, and the copy lets it be freed here.
// Failure gives an empty vector.
Bytes der_of(int (*to_der)(const RSA*, unsigned char**), const RSA* rsa) {
    unsigned char* der = nullptr;
    const int n = to_der(rsa, &der);
    if (n <= 0) return {};
    Bytes out(der, der + n);
    VARL_free(der);
    return out;
}

// Fixture numbers may carry leading zeros that the printed form of a BIGNUM lacks, so they are
// removed before comparing. The string needs at least one non-zero digit.
std::string strip(const char* h) {
    std::string s(h);
    size_t z = s.find_first_not_of('0');
    return s.substr(z);
}

// RSAPrivateKey of a fixture with `primes` primes (RFC 8017 A.1.2).
Bytes private_der(const RsaFixture& f, int primes) {
    // The version is 0 for two primes and 1 for more, and it must agree with whether the list of
    // other primes follows. The public exponent is fixed at 10001, so a fixture used here has to
    // have that exponent.
    Bytes body = cat({integer(primes > 2 ? "1" : "0"), integer(f.n), integer("10001"), integer(f.d),
                      integer(f.factors[0]), integer(f.factors[1]), integer(f.exponents[0]), integer(f.exponents[1]),
                      integer(f.coefficients[0])});
    if (primes > 2) {
        Bytes others;
        for (int i = 2; i < primes; i++) {
            // The first two primes share one coefficient, so the coefficient index trails the
            // prime index by one: the third prime, i = 2, uses coefficients[1].
            const Bytes info = seq({integer(f.factors[i]), integer(f.exponents[i]), integer(f.coefficients[i - 1])});
            others.insert(others.end(), info.begin(), info.end());
        }
        // The other primes form a SEQUENCE OF, so the collected entries get a header of their own
        // and become the last field of the key.
        body = cat({body, tlv(0x30, others)});
    }
    return tlv(0x30, body);
}

// On success the cursor must stand just past the last octet, which shows that the whole input was
// consumed. A null result raises no failure here, so the caller has to check it. The returned key
// belongs to the caller.
RSA* decode_private(const Bytes& der) {
    const unsigned char* p = der.data();
    RSA* rsa = RSAPrivateKey_from_der(nullptr, &p, static_cast<long>(der.size()));
    if (rsa != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return rsa;
}

TEST(RsaKeyDer, TwoPrimePrivateAndPublicKeys) {
    const Bytes der = private_der(kRsa2, 2);
    RSA* rsa = decode_private(der);
    ASSERT_NE(rsa, nullptr);
    // These comparisons catch fields that were read in the wrong order, which a round trip alone
    // would miss if the encoder made the same mistake.
    EXPECT_EQ(hex_of(RSA_peek_n(rsa)), strip(kRsa2.n));
    EXPECT_EQ(hex_of(RSA_peek_e(rsa)), "10001");
    EXPECT_EQ(hex_of(RSA_peek_d(rsa)), strip(kRsa2.d));
    EXPECT_EQ(hex_of(RSA_peek_q(rsa)), strip(kRsa2.factors[1]));
    EXPECT_EQ(hex_of(RSA_peek_iqmp(rsa)), strip(kRsa2.coefficients[0]));
    EXPECT_EQ(RSA_count_extra_primes(rsa), 0);
    EXPECT_EQ(RSA_validate_key(rsa), 1);
    // Encodes back to the same octets.
    EXPECT_EQ(der_of(&RSAPrivateKey_to_der, rsa), der);
    // RSAPublicKey (RFC 8017 A.1.1).
    const Bytes pub = seq({integer(kRsa2.n), integer("10001")});
    EXPECT_EQ(der_of(&RSAPublicKey_to_der, rsa), pub);
    const unsigned char* p = pub.data();
    RSA* back = RSAPublicKey_from_der(nullptr, &p, static_cast<long>(pub.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(hex_of(RSA_peek_n(back)), strip(kRsa2.n));
    // A key read from the public form has no private exponent, and the accessor shows this as
    // null.
    EXPECT_EQ(RSA_peek_d(back), nullptr);
    RSA_release(back);
    // Clones go through the encoding: the public one keeps n and e only.
    RSA* pc = RSAPublicKey_clone(rsa);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(RSA_peek_d(pc), nullptr);
    EXPECT_EQ(der_of(&RSAPublicKey_to_der, pc), pub);
    RSA_release(pc);
    RSA* kc = RSAPrivateKey_clone(rsa);
    ASSERT_NE(kc, nullptr);
    // Comparing encodings covers every field of the private key at once.
    EXPECT_EQ(der_of(&RSAPrivateKey_to_der, kc), der);
    RSA_release(kc);
    RSA_release(rsa);
}

// Keys of three to five primes (RFC 8017 A.1.2 OtherPrimeInfos), with a
// raw signature sig = msg^d mod n to check the decoded key by.
TEST(RsaKeyDer, MultiPrimeKeysCarryOtherPrimeInfos) {
    // The count is checked after the loop, so a vector file that lost its multi-prime sections
    // cannot let the test pass without testing anything.
    int seen = 0;
    for (const tamzel_test::VectorCase& v : tamzel_test::load_vectors("rsa-keys/multiprime.rsp")) {
        if (!v.has("r3")) continue;
        SCOPED_TRACE(v.section);
        ++seen;
        Bytes others;
        int count = 0;
        // Extra primes are numbered from r3 and read until the first missing number. A key of five
        // primes has r3, r4 and r5, so count ends at 3.
        for (int i = 3; v.has("r" + std::to_string(i)); ++i, ++count) {
            const std::string k = std::to_string(i);
            const Bytes info = seq({integer(v.str("r" + k)), integer(v.str("d" + k)), integer(v.str("t" + k))});
            others.insert(others.end(), info.begin(), info.end());
        }
        const Bytes der = seq({integer("1"), integer(v.str("n")), integer(v.str("e")), integer(v.str("d")),
                               integer(v.str("p")), integer(v.str("q")), integer(v.str("dmp1")),
                               integer(v.str("dmq1")), integer(v.str("iqmp")), tlv(0x30, others)});
        RSA* rsa = decode_private(der);
        ASSERT_NE(rsa, nullptr);
        EXPECT_EQ(RSA_count_extra_primes(rsa), count);
        // The products of the preceding primes were made on decoding: the
        // CRT signature matches.
        Bytes msg = v.bytes("msg");
        const Bytes sig = v.bytes("sig");
        Bytes out(static_cast<size_t>(RSA_query_modulus_bytes(rsa)));
        // The raw operation works on a block as long as the modulus, so the message is padded with
        // zeros on the left, which leaves its value unchanged. The message must not be longer than
        // the modulus, since the size difference is unsigned.
        msg.insert(msg.begin(), out.size() - msg.size(), 0);
        ASSERT_EQ(RSA_encrypt_with_private(static_cast<int>(msg.size()), msg.data(), out.data(), rsa, 3),
                  static_cast<int>(out.size()));
        Bytes want = sig;
        // The stored signature may be shorter than the modulus, while the computed one has full
        // length. Zeros in front bring the two to the same size.
        want.insert(want.begin(), out.size() - want.size(), 0);
        EXPECT_EQ(out, want);
        EXPECT_EQ(der_of(&RSAPrivateKey_to_der, rsa), der);
        RSA_release(rsa);
    }
    EXPECT_EQ(seen, 4);
}

TEST(RsaKeyDer, MalformedKeysAreRefused) {
    const Bytes good = private_der(kRsa2, 2);
    struct Case {
        const char* name;
        Bytes der;
    };
    // The outer header still announces the full length, so the content ends one octet early.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes one_short = seq({integer("0"), integer(kRsa2.n), integer("10001")});
    // Version 1 promises other primes that are not there.
    Bytes no_others = private_der(kRsa2, 2);
    // Finds the value octet of the version INTEGER. In the long length form the low bits of octet
    // 1 count the length octets, so a header 30 82 hh ll puts the value at 2 + 2 + 2 = 6. In the
    // short form it is at 4, after two headers of two octets.
    no_others[no_others[1] & 0x80 ? 2 + (no_others[1] & 0x7f) + 2 : 4] = 1;
    Bytes wrong_tag = good;
    wrong_tag[0] = 0x31;
    Bytes public_short = seq({integer(kRsa2.n)});
    const Case cases[] = {
        {"truncated", truncated}, {"three fields", one_short}, {"version 1 without others", no_others},
        {"SET for SEQUENCE", wrong_tag}, {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* p = c.der.data();
        EXPECT_EQ(RSAPrivateKey_from_der(nullptr, &p, static_cast<long>(c.der.size())), nullptr);
        // A refused input must leave the caller's cursor where it was.
        EXPECT_EQ(p, c.der.data());
    }
    // This input has a modulus but no public exponent.
    const unsigned char* p = public_short.data();
    EXPECT_EQ(RSAPublicKey_from_der(nullptr, &p, static_cast<long>(public_short.size())), nullptr);
    // The refusals above leave entries in the error queue, which are dropped so that they do not
    // reach a later test.
    ERR_empty_queue();
}

// ---- PSS and OAEP parameters (RFC 4055 sections 3.1 and 4.1) ----
const Bytes kSha256Id = hex("300d 0609 608648016503040201 0500");
// The parameter of the MGF1 identifier is itself a digest identifier, hence the nesting. kSha256Id
// has to be defined first, because these constants are initialised in the order in which they are
// written.
const Bytes kMgf1Sha256 = seq({hex("0609 2a864886f70d010108"), kSha256Id});

// A failed encoding gives an empty vector, which differs from the encoding of an empty parameter
// set, 30 00.
Bytes encode_pss(const RSA_PSS_PARAMS* p) {
    unsigned char* der = nullptr;
    const int n = RSA_PSS_PARAMS_to_der(p, &der);
    if (n <= 0) return {};
    Bytes out(der, der + n);
    VARL_free(der);
    return out;
}

TEST(RsaParamsDer, PssParameterSets) {
    // All defaults: SHA-1, MGF1 with SHA-1, salt 20, trailer 1.
    const Bytes empty = hex("3000");
    const unsigned char* p = empty.data();
    RSA_PSS_PARAMS* d = RSA_PSS_PARAMS_from_der(nullptr, &p, static_cast<long>(empty.size()));
    ASSERT_NE(d, nullptr);
    // Absent fields stay null and the decoder does not fill in the defaults. This is why the set
    // encodes back to 30 00.
    EXPECT_EQ(d->hashAlgorithm, nullptr);
    EXPECT_EQ(d->maskGenAlgorithm, nullptr);
    EXPECT_EQ(d->saltLength, nullptr);
    EXPECT_EQ(d->trailerField, nullptr);
    EXPECT_EQ(encode_pss(d), empty);
    RSA_PSS_PARAMS_destroy(d);

    // SHA-256, MGF1 with SHA-256, salt 32.
    const Bytes sha256 = cat({tlv(0xa0, kSha256Id), tlv(0xa1, kMgf1Sha256), tlv(0xa2, integer("20"))});
    const Bytes der = tlv(0x30, sha256);
    // The fields take 17, 30 and 5 octets, which is 52, and the outer header adds 2 for a total of
    // 54, or 0x36.
    EXPECT_EQ(der.size(), 0x36u);
    p = der.data();
    RSA_PSS_PARAMS* s = RSA_PSS_PARAMS_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->hashAlgorithm, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(s->hashAlgorithm->algorithm), 672);
    ASSERT_NE(s->maskGenAlgorithm, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(s->maskGenAlgorithm->algorithm), 911);
    EXPECT_EQ(ASN1_INTEGER_value(s->saltLength), 32);
    EXPECT_EQ(s->trailerField, nullptr);
    EXPECT_EQ(encode_pss(s), der);
    RSA_PSS_PARAMS* c = RSA_PSS_PARAMS_clone(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(encode_pss(c), der);
    RSA_PSS_PARAMS_destroy(c);
    RSA_PSS_PARAMS_destroy(s);

    // With the trailer field written out, and built field by field.
    RSA_PSS_PARAMS* b = RSA_PSS_PARAMS_create();
    ASSERT_NE(b, nullptr);
    BIGNUM* one = BN_new();
    BN_assign_word(one, 1);
    // The ASN.1 integer is a separate object made from the value, so the BIGNUM can be freed at
    // once. The parameter set then owns the integer and frees it with itself.
    b->trailerField = ASN1_INTEGER_from_bignum(one, nullptr);
    BN_destroy(one);
    ASSERT_NE(b->trailerField, nullptr);
    // A trailer set to its default of 1 is still written, because the encoder goes by whether the
    // field is present and not by its value.
    EXPECT_EQ(encode_pss(b), hex("3005 a303 020101"));
    RSA_PSS_PARAMS_destroy(b);

    // saltLength alone; a trailer other than 1 still decodes (it is
    // checked where the parameters are used).
    for (auto [text, salt, trailer] : {std::tuple{"3005 a203 020114", 20L, 0L}, std::tuple{"3005 a303 020102", -1L, 2L}}) {
        const Bytes x = hex(text);
        p = x.data();
        RSA_PSS_PARAMS* r = RSA_PSS_PARAMS_from_der(nullptr, &p, static_cast<long>(x.size()));
        ASSERT_NE(r, nullptr) << text;
        // A salt of -1 and a trailer of 0 in the table mark a field that the input does not
        // contain, so it is not looked at.
        if (salt >= 0) {
            EXPECT_EQ(ASN1_INTEGER_value(r->saltLength), salt);
        }
        if (trailer != 0) {
            EXPECT_EQ(ASN1_INTEGER_value(r->trailerField), trailer);
        }
        RSA_PSS_PARAMS_destroy(r);
    }
    // An implicit tag, an OCTET STRING for the salt, and fields out of order.
    for (const char* bad : {"3003 820114", "3005 a203 040114", "300a a303 020101 a203 020114"}) {
        // The outer lengths are all correct (3, 5 and 10 octets), so each input is refused for its
        // content and not for being cut short.
        const Bytes x = hex(bad);
        p = x.data();
        EXPECT_EQ(RSA_PSS_PARAMS_from_der(nullptr, &p, static_cast<long>(x.size())), nullptr) << bad;
    }
    ERR_empty_queue();
}

TEST(RsaParamsDer, OaepParameterSets) {
    // SHA-256, MGF1 with SHA-256, pSpecified with an empty label.
    const Bytes psource = seq({hex("0609 2a864886f70d010109"), hex("0400")});
    const Bytes der = tlv(0x30, cat({tlv(0xa0, kSha256Id), tlv(0xa1, kMgf1Sha256), tlv(0xa2, psource)}));
    // The three fields take 17, 30 and 17 octets, which is 64, and with the outer header 66, or
    // 0x42.
    EXPECT_EQ(der.size(), 0x42u);
    const unsigned char* p = der.data();
    RSA_OAEP_PARAMS* o = RSA_OAEP_PARAMS_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->pSourceFunc, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(o->pSourceFunc->algorithm), 935);
    EXPECT_EQ(OBJ_object_to_nid(o->hashFunc->algorithm), 672);
    unsigned char* out = nullptr;
    const int n = RSA_OAEP_PARAMS_to_der(o, &out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(out, out + n), der);
    VARL_free(out);
    RSA_OAEP_PARAMS_destroy(o);

    const Bytes empty = hex("3000");
    p = empty.data();
    o = RSA_OAEP_PARAMS_from_der(nullptr, &p, 2);
    ASSERT_NE(o, nullptr);
    // As with PSS, absent OAEP fields stay null and are not replaced by their defaults.
    EXPECT_EQ(o->hashFunc, nullptr);
    EXPECT_EQ(o->pSourceFunc, nullptr);
    RSA_OAEP_PARAMS_destroy(o);
}

// The public key of an RSA key object reads and writes as RSAPublicKey.
TEST(RsaKeyDer, PublicKeyOfAKeyObject) {
    const Bytes pub = seq({integer(kRsa2.n), integer("10001")});
    const unsigned char* p = pub.data();
    // The key type is passed in because RSAPublicKey holds only the two numbers and no algorithm
    // identifier.
    EVP_PKEY* k = d2i_PublicKey(6, nullptr, &p, static_cast<long>(pub.size()));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_query_bits(k), 512);
    unsigned char* out = nullptr;
    const int n = i2d_PublicKey(k, &out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(out, out + n), pub);
    VARL_free(out);
    EVP_PKEY_release(k);
}

}  // namespace
