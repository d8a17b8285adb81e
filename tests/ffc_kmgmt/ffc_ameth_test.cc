// The DH, X9.42 DH and DSA key-type rows: SubjectPublicKeyInfo (RFC 3279
// 2.3.2, 2.3.3) and PKCS#8 forms byte for byte, the private readers,
// printing, parameter rows, and the moves to a provider key.
#include <gtest/gtest.h>

#include <string>

#include "ffc/ffc_test_util.h"
#include "ffc_kmgmt/ffc_fixtures.h"
#include "internal/call.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_ameth.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

using namespace ffc_test;
using tamzel_test::Bytes;
using tamzel_test::VectorCase;
using namespace ffc_fixtures;
using Group = ffc_fixtures::Values;

namespace {

// Runs the DH, X9.42 DH and DSA key-type rows through their function pointers and compares what
// they write with DER assembled by hand from published numbers. dh_key and dsa_key wrap those
// numbers in an EVP_PKEY; spki_of and from_spki then take it through pub_encode and pub_decode,
// and printed captures the text output. The private-key tests follow the same pattern through
// PKCS#8, and the last test moves a key into a bare DSA object through an import callback. The
// error queue outlives a single test, so the tests that provoke refusals empty it before they end.
const Bytes kOidDhx = tamzel_test::hex("06072A8648CE3E0201");  // 1.2.840.10046.2.1
const Bytes kOidDh = tamzel_test::hex("06092A864886F70D010301");  // 1.2.840.113549.1.3.1
const Bytes kOidDsa = tamzel_test::hex("06072A8648CE380401");  // 1.2.840.10040.4.1

// Releases the key even when a failed ASSERT leaves a test early. unique_ptr skips the deleter for
// null, so the empty Pkey that from_spki returns on refusal needs no special care.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_release(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The id picks the row that the same DH numbers are attached under: 920 for X9.42, 28 for PKCS#3.
// q is set in both cases, which lets the tests show that the PKCS#3 encoding drops it. Without
// with_priv the private value is null, and the printing test relies on that for its refusal.
Pkey dh_key(int id, const Group& gr, bool with_priv) {
    DH* dh = DH_create();
    DH_attach_pqg(dh, raw(gr.p), raw(gr.q), raw(gr.g));
    DH_attach_key_pair(dh, raw(gr.y), with_priv ? raw(gr.x) : nullptr);
    Pkey pk(EVP_PKEY_new());
    // An ASSERT would not compile in a function that returns a value, because gtest's fatal checks
    // return void. EXPECT records the failure and lets the helper hand back pk.
    EXPECT_TRUE(EVP_PKEY_attach_key(pk.get(), id, dh));
    return pk;
}
Pkey dsa_key(const Group& gr, bool with_priv) {
    DSA* dsa = DSA_create();
    DSA_attach_pqg(dsa, raw(gr.p), raw(gr.q), raw(gr.g));
    DSA_attach_key_pair(dsa, raw(gr.y), with_priv ? raw(gr.x) : nullptr);
    Pkey pk(EVP_PKEY_new());
    EXPECT_TRUE(EVP_PKEY_attach_key(pk.get(), 116, dsa));
    return pk;
}

// Gets the bytes in two steps: the row's pub_encode fills an X509_PUBKEY, which is then
// serialised. A refusal at either step gives an empty result that equals no expected encoding, so
// callers need only compare.
Bytes spki_of(const EVP_PKEY* pk) {
    X509_PUBKEY* pub = X509_PUBKEY_create();
    Bytes out;
    if (tamzel::call(pk->ameth->pub_encode, pub, pk) == 1) {
        unsigned char* der = nullptr;
        const int n = X509_PUBKEY_to_der(pub, &der);
        if (n > 0) out.assign(der, der + n);
        VARL_free(der);
    }
    X509_PUBKEY_release(pub);
    return out;
}

// A key of type `id` read from the SubjectPublicKeyInfo bytes.
Pkey from_spki(int id, const Bytes& der) {
    // The reader advances the pointer it is given, so it works on a local one and der stays as it
    // was.
    const unsigned char* p = der.data();
    X509_PUBKEY* pub = X509_PUBKEY_from_der(nullptr, &p, static_cast<long>(der.size()));
    Pkey pk(EVP_PKEY_new());
    // The type has to be set before the next line, because it selects the row that pk->ameth
    // points to while no key is attached yet.
    EVP_PKEY_assign_type(pk.get(), id);
    // Bytes that do not parse as a SubjectPublicKeyInfo count as a refusal, just like a row that
    // rejects them.
    const int ok = pub != nullptr ? tamzel::call(pk->ameth->pub_decode, pk.get(), pub) : 0;
    X509_PUBKEY_release(pub);
    // The move is required: the conditional expression would otherwise copy pk, which unique_ptr
    // forbids.
    return ok == 1 ? std::move(pk) : Pkey();
}

// Returns up to 4096 bytes of what one print method wrote to a memory BIO. The method's own result
// goes out through r, so a caller can check the text and the return value separately.
std::string printed(int (*fn)(BIO*, const EVP_PKEY*, int, ASN1_PCTX*), const EVP_PKEY* pk, int indent, int* r) {
    BIO* mem = BIO_create(BIO_sink_memory());
    *r = tamzel::call(fn, mem, pk, indent, static_cast<ASN1_PCTX*>(nullptr));
    char buf[4096];
    const int n = BIO_read_bytes(mem, buf, sizeof buf);
    BIO_release(mem);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(FfcKeyRows, X942PublicKeyInfoRoundTrip) {
    const Group gr = rfc5114_1024();
    Pkey pk = dh_key(920, gr, false);
    // X9.42 parameters are ordered p, g, q, whereas the DSA ones below are p, q, g. Swapping q and
    // g would still be well-formed DER, so only the byte comparison catches it.
    const Bytes want = seq({seq({kOidDhx, seq({der_int(gr.p), der_int(gr.g), der_int(gr.q)})}),
                            bit_string(der_int(gr.y))});
    EXPECT_EQ(spki_of(pk.get()), want);
    Pkey back = from_spki(920, want);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(tamzel::call(back->ameth->pub_cmp, back.get(), pk.get()), 1);
    // The encoding carries bare numbers and no group name, so the group has to be recognised from
    // the values.
    EXPECT_EQ(DH_query_group_id(static_cast<DH*>(back->pkey)), FFC_ID_DH_1024_160);
    EXPECT_EQ(tamzel::call(back->ameth->pkey_public_check, static_cast<const EVP_PKEY*>(back.get())), 1);
    // The PKCS#3 row writes DHparams: no q.
    Pkey dh = dh_key(28, gr, false);
    const Bytes pkcs3 = seq({seq({kOidDh, seq({der_int(gr.p), der_int(gr.g)})}), bit_string(der_int(gr.y))});
    EXPECT_EQ(spki_of(dh.get()), pkcs3);
    ASSERT_NE(from_spki(28, pkcs3), nullptr);
    // Parameters that are no SEQUENCE.
    const Bytes null_params = seq({seq({kOidDh, tlv(0x05, {})}), bit_string(der_int(gr.y))});
    // The parameters here are a well-formed NULL, so the outer structure still parses and the
    // refusal comes from the DH row, as the reason code confirms.
    EXPECT_EQ(from_spki(28, null_params), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), DH_R_PARAMETER_ENCODING_ERROR);
    ERR_empty_queue();
}

TEST(FfcKeyRows, DsaPublicKeyInfoWithAndWithoutParameters) {
    const Group gr = cavp_dsa();
    Pkey pk = dsa_key(gr, false);
    const Bytes with = seq({seq({kOidDsa, seq({der_int(gr.p), der_int(gr.q), der_int(gr.g)})}),
                            bit_string(der_int(gr.y))});
    // The parameters are absent altogether here, not NULL: the algorithm sequence holds the OID
    // alone. save_parameters switches between the two forms.
    const Bytes without = seq({seq({kOidDsa}), bit_string(der_int(gr.y))});
    pk->save_parameters = 1;
    EXPECT_EQ(spki_of(pk.get()), with);
    pk->save_parameters = 0;
    EXPECT_EQ(spki_of(pk.get()), without);
    Pkey a = from_spki(116, with);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(equal(DSA_peek_q(static_cast<DSA*>(a->pkey)), gr.q));
    Pkey b = from_spki(116, without);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(DSA_peek_p(static_cast<DSA*>(b->pkey)), nullptr);
    EXPECT_TRUE(equal(DSA_peek_pub(static_cast<DSA*>(b->pkey)), gr.y));
    EXPECT_EQ(tamzel::call(b->ameth->param_missing, static_cast<const EVP_PKEY*>(b.get())), 1);
    // param_copy takes the destination first, so b receives the parameters of a. Before this call
    // b had only a public value; afterwards the two compare equal.
    EXPECT_EQ(tamzel::call(b->ameth->param_copy, b.get(), static_cast<const EVP_PKEY*>(a.get())), 1);
    EXPECT_EQ(tamzel::call(b->ameth->param_cmp, static_cast<const EVP_PKEY*>(a.get()),
                           static_cast<const EVP_PKEY*>(b.get())),
              1);
}

// PKCS#8: the private value is written as an INTEGER and read back with
// the public value recomputed.
TEST(FfcKeyRows, PrivateKeyInfoRoundTrip) {
    const Group dg = rfc5114_1024(), sg = cavp_dsa();
    // Each case keeps a pointer to its group for the expected private value, so dg and sg must
    // outlive the table.
    const struct {
        Pkey key;
        Bytes algorithm;
        const Group* gr;
    } kCases[] = {
        {dh_key(920, dg, true), seq({kOidDhx, seq({der_int(dg.p), der_int(dg.g), der_int(dg.q)})}), &dg},
        {dh_key(28, dg, true), seq({kOidDh, seq({der_int(dg.p), der_int(dg.g)})}), &dg},
        {dsa_key(sg, true), seq({kOidDsa, seq({der_int(sg.p), der_int(sg.q), der_int(sg.g)})}), &sg},
    };
    for (const auto& c : kCases) {
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_create();
        ASSERT_EQ(tamzel::call(c.key->ameth->priv_encode, p8, static_cast<const EVP_PKEY*>(c.key.get())), 1);
        unsigned char* der = nullptr;
        const int n = PKCS8_PRIV_KEY_INFO_to_der(p8, &der);
        ASSERT_GT(n, 0);
        // PrivateKeyInfo is version 0, the algorithm, then an OCTET STRING (0x04) whose content is
        // itself a complete DER INTEGER, hence the nested der_int.
        const Bytes want = seq({der_int("00"), c.algorithm, tlv(0x04, der_int(c.gr->x))});
        EXPECT_EQ(Bytes(der, der + n), want);
        VARL_free(der);
        Pkey back(EVP_PKEY_new());
        EVP_PKEY_assign_type(back.get(), c.key->ameth->pkey_id);
        // Decoding starts from the p8 object that priv_encode filled; der served only for the byte
        // comparison.
        ASSERT_EQ(tamzel::call(back->ameth->priv_decode_ex, back.get(), static_cast<const PKCS8_PRIV_KEY_INFO*>(p8),
                               static_cast<VARL_LIBRARY_CONTEXT*>(nullptr), static_cast<const char*>(nullptr)),
                  1);
        EXPECT_EQ(tamzel::call(back->ameth->pub_cmp, static_cast<const EVP_PKEY*>(back.get()),
                               static_cast<const EVP_PKEY*>(c.key.get())),
                  1);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    }
}

TEST(FfcKeyRows, PrivateKeyReadersRefuse) {
    const Group sg = cavp_dsa();
    const Bytes params = seq({der_int(sg.p), der_int(sg.q), der_int(sg.g)});
    // lib chooses both the reader to call and the library expected in the error. In the first case
    // the INTEGER content is the single byte FF, which is -1 in two's complement. The second puts
    // an OCTET STRING (0x04) where an INTEGER (0x02) belongs.
    const struct {
        Bytes der;
        int lib, reason;
    } kCases[] = {
        // A negative private value.
        {seq({der_int("00"), seq({kOidDsa, params}), tlv(0x04, tlv(0x02, Bytes{0xFF}))}), ERR_LIB_DSA,
         DSA_R_DECODE_ERROR},
        // DSA parameters under a key that is no INTEGER.
        {seq({der_int("00"), seq({kOidDsa, params}), tlv(0x04, tlv(0x04, Bytes{0x01}))}), ERR_LIB_DSA,
         DSA_R_DECODE_ERROR},
        // A DH key under an object that is no DH key type.
        {seq({der_int("00"), seq({kOidDsa, params}), tlv(0x04, der_int("05"))}), ERR_LIB_DH,
         DH_R_INVALID_PARAMETER_NID},
    };
    for (size_t i = 0; i < 3; ++i) {
        const unsigned char* p = kCases[i].der.data();
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(kCases[i].der.size()));
        ASSERT_NE(p8, nullptr) << i;
        // The outer parse must succeed for each case. Emptying the queue after it ties the code
        // read below to the key reader.
        ERR_empty_queue();
        if (kCases[i].lib == ERR_LIB_DSA)
            EXPECT_EQ(varl_dsa_key_from_pkcs8(p8, nullptr, nullptr), nullptr) << i;
        else
            EXPECT_EQ(varl_dh_key_from_pkcs8(p8, nullptr, nullptr), nullptr) << i;
        const uint32_t code = ERR_peek_newest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(code), kCases[i].lib) << i;
        EXPECT_EQ(ERR_REASON_ID(code), kCases[i].reason) << i;
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    }
    ERR_empty_queue();
}

TEST(FfcKeyRows, Printing) {
    const Group sg = cavp_dsa(), dg = rfc5114_1024();
    int r = 0;
    Pkey dsa = dsa_key(sg, true);
    const std::string params = printed(dsa->ameth->param_print, dsa.get(), 4, &r);
    EXPECT_EQ(r, 1);
    // rfind from position 0 can match only at the start, so this is a prefix test and the numbers
    // printed after the heading are not compared.
    EXPECT_EQ(params.rfind("Public-Key: (1024 bit)\n", 0), 0u) << params;
    const std::string priv = printed(dsa->ameth->priv_print, dsa.get(), 2, &r);
    EXPECT_EQ(priv.rfind("  Private-Key: (1024 bit)\n  priv:\n", 0), 0u) << priv;
    Pkey dh = dh_key(920, dg, false);
    const std::string pub = printed(dh->ameth->pub_print, dh.get(), 0, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(pub.rfind("DH Public-Key: (1024 bit)\n    public-key:\n", 0), 0u) << pub;
    ERR_empty_queue();
    printed(dh->ameth->priv_print, dh.get(), 0, &r);  // no private value
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER));
    BIO* mem = BIO_create(BIO_sink_memory());
    EXPECT_EQ(DH_print_params_bio(mem, static_cast<DH*>(dh->pkey)), 1);
    // The expected text is exactly 20 characters long, four blanks included, and the zeroed buffer
    // supplies the terminator after the 20 bytes read.
    char buf[64] = {};
    BIO_read_bytes(mem, buf, 20);
    EXPECT_EQ(std::string(buf), "    DH Parameters: (");
    BIO_release(mem);
    ERR_empty_queue();
}

// Starts at -1 so that a callback that did not run cannot pass for one called with selection 0.
int g_selection = -1;
// Receives the exported values in place of a provider: notes the selection, then loads key values
// and domain parameters into the DSA given as keydata. It succeeds only if both imports do.
int g_import(void* keydata, int selection, const VARL_PARAM* params) {
    g_selection = selection;
    return varl_dsa_key_import(static_cast<DSA*>(keydata), params, 1) &&
           varl_dsa_params_import(static_cast<DSA*>(keydata), params);
}

TEST(FfcKeyRows, ExportToProviderAndBack) {
    const Group sg = cavp_dsa();
    Pkey pk = dsa_key(sg, true);
    DSA* target = DSA_create();
    // The callback travels as a plain pointer, so the compiler cannot check its signature against
    // the way export_to calls it.
    ASSERT_EQ(tamzel::call(pk->ameth->export_to, static_cast<const EVP_PKEY*>(pk.get()), static_cast<void*>(target),
                           reinterpret_cast<void*>(&g_import), static_cast<VARL_LIBRARY_CONTEXT*>(nullptr),
                           static_cast<const char*>(nullptr)),
              1);
    // 0x07 is private (1), public (2) and domain parameters (4) together, all of which pk holds.
    EXPECT_EQ(g_selection, 0x07);
    EXPECT_TRUE(varl_dsa_check_key_pair(target));
    DSA_release(target);

    // The key row's import reads the exported values into a new key.
    Pkey back(EVP_PKEY_new());
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    Bn p = hex_bn(sg.p), q = hex_bn(sg.q), g = hex_bn(sg.g), y = hex_bn(sg.y);
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld, "p", p.get()) && VARL_PARAM_BLD_push_bignum(bld, "q", q.get()) &&
                VARL_PARAM_BLD_push_bignum(bld, "g", g.get()) && VARL_PARAM_BLD_push_bignum(bld, "pub", y.get()));
    VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
    EXPECT_EQ(tamzel::call(pk->ameth->import_from, static_cast<const VARL_PARAM*>(params), static_cast<void*>(back.get())),
              1);
    // back was created without a type, so the import itself must have set it.
    EXPECT_EQ(EVP_PKEY_base_type(back->type), 116);
    EXPECT_EQ(tamzel::call(pk->ameth->pub_cmp, static_cast<const EVP_PKEY*>(back.get()),
                           static_cast<const EVP_PKEY*>(pk.get())),
              1);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);

    int nid = 0;
    // nid starts at 0, so the value compared next has to come from the control call.
    EXPECT_EQ(tamzel::call(pk->ameth->pkey_ctrl, pk.get(), 3, 0L, static_cast<void*>(&nid)), 1);
    EXPECT_EQ(nid, 672);
}

}  // namespace
