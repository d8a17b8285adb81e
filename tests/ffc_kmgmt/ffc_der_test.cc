// DER forms of DH and DSA: PKCS#3 DHparams, X9.42 DomainParameters with
// ValidationParms (RFC 3279 2.3.3), DSA keys and parameters (RFC 3279
// 2.3.2): byte-exact round trips of inputs built here from the RFC 3526
// and RFC 5114 groups and the CAVP DSA values, named-group recognition,
// and refusals.
#include <gtest/gtest.h>

#include <string>

#include "ffc/ffc_test_util.h"
#include "ffc_kmgmt/ffc_fixtures.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/mem.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"

using namespace ffc_test;
using tamzel_test::Bytes;
using namespace ffc_fixtures;

namespace {

// Decodes DER built from published numbers, inspects the resulting DH or DSA object and encodes it
// again to compare with the input byte for byte. rfc5114 and modp2048_p keep the groups of their
// vector files in function statics, and encoded turns an encoder's output into Bytes for
// comparison. Objects from the decoders mostly sit in Dh or Dsa, which free them even when an
// ASSERT ends the test early. The refusal tests feed inputs that are cut short, incomplete or
// wrongly tagged and empty the error queue afterwards.
struct DhFree {
    void operator()(DH* d) const { DH_release(d); }
};
using Dh = std::unique_ptr<DH, DhFree>;
struct DsaFree {
    void operator()(DSA* d) const { DSA_release(d); }
};
using Dsa = std::unique_ptr<DSA, DsaFree>;

// The cases of a file that hold a group (a "P" line), in file order.
std::vector<tamzel_test::VectorCase> groups_of(const char* path) {
    std::vector<tamzel_test::VectorCase> out;
    for (const auto& c : tamzel_test::load_vectors(path))
        if (c.has("P")) out.push_back(c);
    return out;
}
// Counts from 0 among the records that hold a P, so rfc5114(1) is the second group of the file.
// The static is filled on the first call and the reference stays valid after it; at() throws when
// count is out of range.
const tamzel_test::VectorCase& rfc5114(int count) {
    static const std::vector<tamzel_test::VectorCase> cases = groups_of("rfc5114/RFC5114.txt");
    return cases.at(static_cast<size_t>(count));
}
// RFC 3526 section 3, the 2048-bit MODP group.
std::string modp2048_p() {
    static const std::vector<tamzel_test::VectorCase> cases = groups_of("rfc3526/rfc3526.txt");
    // Index 1 depends on the order of the file: one other group comes before the 2048-bit one.
    return cases.at(1).str("P");
}

// Works for DH and DSA alike, since enc is whichever encoder the caller names. der starts as null
// so that the encoder allocates the buffer, and a result of 0 or less gives empty Bytes.
template <class T, class Enc>
Bytes encoded(const T* v, Enc enc) {
    unsigned char* der = nullptr;
    const int n = enc(v, &der);
    Bytes out;
    if (n > 0) out.assign(der, der + n);
    VARL_free(der);
    return out;
}

TEST(DhDer, Pkcs3ParamsRoundTripAndNamedGroup) {
    // The optional third INTEGER is the private value length. E0 hex is 224, the number expected
    // from DH_query_private_bits below; when the field is missing, 0 is expected.
    const Bytes with_length = seq({der_int(modp2048_p()), der_int("02"), der_int("E0")});
    const Bytes without = seq({der_int(modp2048_p()), der_int("02")});
    for (const Bytes* in : {&with_length, &without}) {
        const unsigned char* p = in->data();
        Dh dh(DH_params_decode_der(nullptr, &p, static_cast<long>(in->size())));
        ASSERT_NE(dh, nullptr);
        // The decoder must leave p just past the last byte it consumed, here the end of the input.
        EXPECT_EQ(p, in->data() + in->size());
        EXPECT_EQ(DH_query_private_bits(dh.get()), in == &with_length ? 224 : 0);
        EXPECT_EQ(DH_query_group_id(dh.get()), FFC_ID_MODP_2048);
        EXPECT_NE(DH_peek_q(dh.get()), nullptr);  // filled in from the group
        EXPECT_EQ(DH_has_flags(dh.get(), DH_FLAG_TYPE_MASK), DH_FLAG_TYPE_DH);
        // The object now has a q taken from the group, yet the encoding must come out as it went
        // in, without one.
        EXPECT_EQ(encoded(dh.get(), DH_params_encode_der), *in);
    }
}

TEST(DhDer, Pkcs3ReuseReplacesTheObject) {
    const Bytes in = seq({der_int(modp2048_p()), der_int("02")});
    DH* target = DH_create();
    const unsigned char* p = in.data();
    DH* got = DH_params_decode_der(&target, &p, static_cast<long>(in.size()));
    ASSERT_NE(got, nullptr);
    // target is read after the call, so this holds whether the decoder kept the object or put
    // another in its place. Either way target is what has to be released at the end.
    EXPECT_EQ(got, target);
    // A second decode into an object that holds the group's shared numbers.
    p = in.data();
    // The first decode moved p to the end of the input, which is why it was set back before this
    // call.
    ASSERT_NE(DH_params_decode_der(&target, &p, static_cast<long>(in.size())), nullptr);
    EXPECT_EQ(DH_query_group_id(target), FFC_ID_MODP_2048);
    DH_release(target);
}

TEST(DhDer, X942RoundTripWithAndWithoutValidation) {
    const auto& g = rfc5114(1);  // 2048-bit MODP group with 224-bit q
    const Bytes seed = tamzel_test::hex("00112233445566778899AABBCCDDEEFF0011223344556677");
    // A BIT STRING starts with its number of unused bits. The seed is whole bytes, so that number
    // is 0.
    Bytes bits{0x00};
    bits.insert(bits.end(), seed.begin(), seed.end());
    const Bytes plain = seq({der_int(g.str("P")), der_int(g.str("G")), der_int(g.str("Q"))});
    // After p, g and q come j and then the sequence of seed and counter. The 05 is not the real (p
    // - 1) / q, which would have about 2048 - 224 = 1824 bits; the decoder is expected to carry it
    // as given.
    const Bytes full = seq({der_int(g.str("P")), der_int(g.str("G")), der_int(g.str("Q")), der_int("05"),
                            seq({tlv(0x03, bits), der_int("1234")})});
    {
        const unsigned char* p = plain.data();
        Dh dh(DH_x942_params_decode_der(nullptr, &p, static_cast<long>(plain.size())));
        ASSERT_NE(dh, nullptr);
        EXPECT_EQ(DH_has_flags(dh.get(), DH_FLAG_TYPE_MASK), DH_FLAG_TYPE_DHX);
        EXPECT_EQ(DH_query_group_id(dh.get()), FFC_ID_DH_2048_224);
        EXPECT_TRUE(equal(DH_peek_q(dh.get()), g.str("Q")));
        EXPECT_EQ(encoded(dh.get(), DH_x942_params_encode_der), plain);
    }
    {
        const unsigned char* p = full.data();
        Dh dh(DH_x942_params_decode_der(nullptr, &p, static_cast<long>(full.size())));
        ASSERT_NE(dh, nullptr);
        const ffc_params* fp = varl_dh_peek_ffc_params(dh.get());
        EXPECT_EQ(fp->pcounter, 0x1234);
        // This has to be fatal, because the next line reads seedlen bytes from the seed pointer.
        ASSERT_EQ(fp->seedlen, seed.size());
        EXPECT_EQ(Bytes(fp->seed, fp->seed + fp->seedlen), seed);
        EXPECT_TRUE(equal(fp->j, "05"));
        EXPECT_EQ(encoded(dh.get(), DH_x942_params_encode_der), full);
        // Without a counter the validation parameters are left out.
        varl_ffc_params_store_pcounter(varl_dh_peek_ffc_params(dh.get()), -1);
        // The seed is still in the object, but without a counter the whole sequence goes. j stays,
        // being a field of its own.
        const Bytes no_vp = seq({der_int(g.str("P")), der_int(g.str("G")), der_int(g.str("Q")), der_int("05")});
        EXPECT_EQ(encoded(dh.get(), DH_x942_params_encode_der), no_vp);
    }
}

TEST(DhDer, DuplicateKeepsLengthOnlyForPkcs3) {
    const Bytes in = seq({der_int(modp2048_p()), der_int("02"), der_int("E0")});
    const unsigned char* p = in.data();
    Dh dh(DH_params_decode_der(nullptr, &p, static_cast<long>(in.size())));
    ASSERT_NE(dh, nullptr);
    Dh copy(DH_params_duplicate(dh.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DH_query_private_bits(copy.get()), 224);
    EXPECT_EQ(BN_compare(DH_peek_p(copy.get()), DH_peek_p(dh.get())), 0);
    // With the X9.42 type flag raised, duplicating the same object no longer carries the length
    // over: 224 in the first copy, 0 in the next. The X9.42 form above has no field for it.
    DH_raise_flags(dh.get(), DH_FLAG_TYPE_DHX);
    Dh x(DH_params_duplicate(dh.get()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(DH_query_private_bits(x.get()), 0);
}

TEST(DhDer, Refusals) {
    const auto& g = rfc5114(1);
    const Bytes good = seq({der_int(modp2048_p()), der_int("02")});
    // The + 4 in the SET case skips the header of good. p takes 261 bytes as an INTEGER and g
    // takes 3, so the content is 264 bytes long and the header is 30 82 01 08.
    const Bytes cases[] = {
        Bytes(good.begin(), good.end() - 1),                        // short
        seq({der_int(modp2048_p())}),                               // no g
        tlv(0x31, Bytes(good.begin() + 4, good.end())),             // a SET
        seq({der_int(g.str("P")), der_int(g.str("G"))}),            // X9.42 without q
    };
    // The last case stays out of this loop: p followed by g is a complete PKCS#3 form, and only
    // the X9.42 reader has to refuse it.
    for (size_t i = 0; i < 3; ++i) {
        const unsigned char* p = cases[i].data();
        EXPECT_EQ(DH_params_decode_der(nullptr, &p, static_cast<long>(cases[i].size())), nullptr) << i;
        // A refusal must not move the caller's pointer, so the same bytes can still be offered to
        // another decoder.
        EXPECT_EQ(p, cases[i].data()) << i;
    }
    const unsigned char* p = cases[3].data();
    EXPECT_EQ(DH_x942_params_decode_der(nullptr, &p, static_cast<long>(cases[3].size())), nullptr);
    ERR_empty_queue();
}

TEST(DsaDer, KeysAndParamsRoundTrip) {
    const Values v = cavp_dsa();
    // der_int would turn a missing x into the INTEGER 0, and the failure would then surface far
    // from its cause.
    ASSERT_FALSE(v.x.empty());
    const Bytes priv = seq({der_int("00"), der_int(v.p), der_int(v.q), der_int(v.g), der_int(v.y), der_int(v.x)});
    // The public form puts y first, while the private form begins with version 0 and has y and x
    // after the parameters.
    const Bytes pub = seq({der_int(v.y), der_int(v.p), der_int(v.q), der_int(v.g)});
    const Bytes params = seq({der_int(v.p), der_int(v.q), der_int(v.g)});
    // Each row pairs a decoder with its encoder and says which key values the form carries, so the
    // loop also checks that absent values stay null.
    const struct {
        const Bytes* in;
        DSA* (*dec)(DSA**, const unsigned char**, long);
        int (*enc)(const DSA*, unsigned char**);
        bool has_priv, has_pub;
    } kForms[] = {
        {&priv, DSA_private_key_decode_der, DSA_private_key_encode_der, true, true},
        {&pub, DSA_public_key_decode_der, DSA_public_key_encode_der, false, true},
        {&params, DSA_params_decode_der, DSA_params_encode_der, false, false},
    };
    for (const auto& f : kForms) {
        const unsigned char* p = f.in->data();
        Dsa d(f.dec(nullptr, &p, static_cast<long>(f.in->size())));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(p, f.in->data() + f.in->size());
        EXPECT_TRUE(equal(DSA_peek_p(d.get()), v.p));
        EXPECT_TRUE(equal(DSA_peek_q(d.get()), v.q));
        EXPECT_TRUE(equal(DSA_peek_g(d.get()), v.g));
        EXPECT_EQ(DSA_peek_priv(d.get()) != nullptr, f.has_priv);
        EXPECT_EQ(DSA_peek_pub(d.get()) != nullptr, f.has_pub);
        if (f.has_priv) {
            EXPECT_TRUE(equal(DSA_peek_priv(d.get()), v.x));
            // Beyond the single numbers, this checks that y belongs to x under the decoded
            // parameters.
            EXPECT_TRUE(varl_dsa_check_key_pair(d.get()));
        }
        EXPECT_EQ(encoded(d.get(), f.enc), *f.in);
    }
    const unsigned char* p = params.data();
    Dsa d(DSA_params_decode_der(nullptr, &p, static_cast<long>(params.size())));
    Dsa copy(DSA_params_duplicate(d.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(encoded(copy.get(), DSA_params_encode_der), params);
}

TEST(DsaDer, Refusals) {
    const Values v = cavp_dsa();
    const Bytes cases[] = {
        seq({der_int(v.y), der_int(v.p), der_int(v.q)}),                      // public key without g
        seq({der_int(v.p), der_int(v.q), der_int(v.g), der_int("01")}),       // extra field
        seq({der_int(v.p), der_int(v.q), der_int(v.g), der_int(v.y)}),        // private key short
    };
    // Paired by index with the cases above, because an input is malformed only for its own
    // decoder. The four INTEGERs of the second case, for instance, have the shape of a public key.
    DSA* (*const decoders[])(DSA**, const unsigned char**, long) = {DSA_public_key_decode_der, DSA_params_decode_der,
                                                                   DSA_private_key_decode_der};
    for (size_t i = 0; i < 3; ++i) {
        const unsigned char* p = cases[i].data();
        EXPECT_EQ(decoders[i](nullptr, &p, static_cast<long>(cases[i].size())), nullptr) << i;
    }
    ERR_empty_queue();
    // A key without values does not encode.
    Dsa empty(DSA_create());
    unsigned char* out = nullptr;
    // The encoder has to report the missing values with a negative result, not with a length of 0.
    EXPECT_LT(DSA_public_key_encode_der(empty.get(), &out), 0);
    ERR_empty_queue();
}

}  // namespace
