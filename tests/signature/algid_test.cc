// The AlgorithmIdentifier writers against the DER of RFC 3279, RFC 4055,
// RFC 5754, RFC 5758 and RFC 8410, and the key and digest checks.
#include <gtest/gtest.h>

#include "internal/der.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/prov_der_algid.h"
#include "internal/rsa.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/rsa.h"

namespace {

// Has each writer produce its DER in a small buffer and compares the hex with known encodings,
// then checks which keys and digests the RSA signature code accepts. The constants are object
// registry numbers, and some are looked up by name below to show that they match. Writers run
// inside written(), which reduces any failure to "fail" and can pass on the raw return value;
// settings() builds the PSS parameters. Where error records matter, the queue is emptied first, so
// that the newest record belongs to the call under test.
constexpr int kMd5 = 4, kSha1 = 64, kSha224 = 675, kSha256 = 672, kSha384 = 673, kSha512 = 674, kSha512_224 = 1094,
              kSha512_256 = 1095, kSha3_224 = 1096, kSha3_512 = 1099, kSm3 = 1143, kMgf1 = 911, kMdc2 = 95;

// What a writer produced, as hex; "fail" when it gave `expect_fail`.
template <class F>
std::string written(F&& write, int* result = nullptr) {
    // The longest encoding expected here is 67 bytes. A writer that outgrows the buffer would show
    // up as "fail".
    unsigned char buf[128];
    WPACKET pkt{};
    EXPECT_EQ(WPACKET_init_fixed_der(&pkt, buf, sizeof buf), 1);
    // The raw value is kept because the writers don't fail alike: some give 0 and one gives -1.
    const int r = write(&pkt);
    if (result != nullptr) *result = r;
    size_t len = 0;
    std::string out = "fail";
    // The packet must be completed before its length is read. Afterwards the current position is
    // the start of the encoding, so the bytes are read forward from there.
    if (r == 1 && WPACKET_complete(&pkt) && WPACKET_bytes_written(&pkt, &len))
        out = tamzel_test::to_hex(WPACKET_current_position(&pkt), len);
    // Runs on success and failure alike; the hex has already been copied out.
    WPACKET_release(&pkt);
    return out;
}

TEST(AlgorithmIds, RsaSignatures) {
    // RFC 3279 2.2.1, RFC 4055 5, RFC 8017 appendix C, RFC 8702... the SHA-3
    // ones from NIST's CSOR registry (2.16.840.1.101.3.4.3.13-16).
    const struct {
        int nid;
        const char* der;
    } rows[] = {
        {3, "300d06092a864886f70d0101020500"},
        {257, "300d06092a864886f70d0101030500"},
        {kMd5, "300d06092a864886f70d0101040500"},
        {kSha1, "300d06092a864886f70d0101050500"},
        {kMdc2, "300906052b0e03020e0500"},
        {117, "300a06062b24030301020500"},
        {kSha224, "300d06092a864886f70d01010e0500"},
        {kSha256, "300d06092a864886f70d01010b0500"},
        {kSha384, "300d06092a864886f70d01010c0500"},
        {kSha512, "300d06092a864886f70d01010d0500"},
        {kSha512_224, "300d06092a864886f70d01010f0500"},
        {kSha512_256, "300d06092a864886f70d0101100500"},
        {kSha3_224, "300d060960864801650304030d0500"},
        {kSha3_512, "300d06096086480165030403100500"},
    };
    // A tag of -1 leaves the SEQUENCE bare. RSA signature identifiers end in a NULL: for SHA-256,
    // 11 bytes of OID element and the 2 bytes 0500 give the length 0d.
    for (const auto& r : rows)
        EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_rsa_sig_algid(p, -1, r.nid); }), r.der) << r.nid;
    // The table's digest numbers are the object registry's.
    const std::pair<int, const char*> names[] = {{3, "MD2"},       {257, "MD4"},         {kMdc2, "MDC2"},
                                                 {117, "RIPEMD160"}, {kSha512_224, "SHA512-224"},
                                                 {kSha3_224, "SHA3-224"}, {kSm3, "SM3"}};
    for (const auto& [nid, sn] : names) EXPECT_STREQ(OBJ_nid2sn(nid), sn) << nid;
    int result = 0;
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_rsa_sig_algid(p, -1, kSm3); }, &result), "fail");
    EXPECT_EQ(result, -1);  // no OID, unlike a failed write
    // An explicit context tag around it.
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_rsa_sig_algid(p, 2, kSha256); }),
              "a20f300d06092a864886f70d01010b0500");
}

TEST(AlgorithmIds, DsaEcdsaSm2AndEdwards) {
    // RFC 3279 2.2.2 and 2.2.3, RFC 5758 3.1 and 3.2, the SHA-3 OIDs of the
    // NIST registry, RFC 8410 3.
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_dsa_sig_algid(p, -1, nullptr, kSha1); }),
              "300906072a8648ce380403");
    // Unlike the RSA ones, these identifiers have no NULL. The SEQUENCE length 0b is just the OID
    // element, 2 bytes of header and 9 of content.
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_dsa_sig_algid(p, -1, nullptr, kSha256); }),
              "300b0609608648016503040302");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_dsa_sig_algid(p, -1, nullptr, kSha3_512); }),
              "300b0609608648016503040308");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_ecdsa_sig_algid(p, -1, nullptr, kSha1); }),
              "300906072a8648ce3d0401");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_ecdsa_sig_algid(p, -1, nullptr, kSha384); }),
              "300a06082a8648ce3d040303");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_ecdsa_sig_algid(p, -1, nullptr, kSha3_224); }),
              "300b0609608648016503040309");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_sm2_sig_algid(p, -1, nullptr, kSm3); }),
              "300a06082a811ccf55018375");
    // These name a key type, so no digest is passed. The four differ only in the last byte of the
    // OID, 6e to 71.
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_x25519_algid(p, -1); }), "300506032b656e");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_x448_algid(p, -1); }), "300506032b656f");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_ed25519_algid(p, -1); }), "300506032b6570");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_ed448_algid(p, -1); }), "300506032b6571");
    // Digests without an OID for the family.
    int r = 7;
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_ecdsa_sig_algid(p, -1, nullptr, kSha512_256); }, &r),
              "fail");
    // ECDSA answers 0 for a digest without an OID, where the RSA writer above gives -1. A caller
    // testing for one value would miss the other.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_dsa_sig_algid(p, -1, nullptr, kMd5); }), "fail");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_sm2_sig_algid(p, -1, nullptr, kSha256); }), "fail");
}

// Starts from the defaults and then sets each member. The setters take any value, so a negative
// salt length or a trailer of 2 gets as far as the writer, which has to refuse it.
RSA_PSS_SETTINGS settings(int hash, int mgf1, int saltlen, int trailer = 1) {
    RSA_PSS_SETTINGS s{};
    varl_rsa_pss_settings_init_default(&s);
    varl_rsa_pss_settings_set_hash(&s, hash);
    varl_rsa_pss_settings_set_maskgen(&s, kMgf1);
    varl_rsa_pss_settings_set_mgf1_hash(&s, mgf1);
    varl_rsa_pss_settings_set_saltlen(&s, saltlen);
    varl_rsa_pss_settings_set_trailer(&s, trailer);
    return s;
}

TEST(AlgorithmIds, RsassaPssParameters) {
    // RFC 4055 section 3.1: members at their defaults are left out.
    const struct {
        int hash, mgf1, salt;
        const char* der;
    } rows[] = {
        {kSha1, kSha1, 20, "3000"},
        {kSha256, kSha256, 32,
         "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402010500a203020120"},
        {kSha1, kSha1, 0, "3005a203020100"},
        {kSha512, kSha1, 20, "3011a00f300d06096086480165030402030500"},
        {kSha1, kSha224, 20, "301ea11c301a06092a864886f70d010108300d06096086480165030402040500"},
        {kSha384, kSha384, 300,
         "3035a00f300d06096086480165030402020500a11c301a06092a864886f70d010108300d06096086480165030402020500a20402"
         "02012c"},
    };
    // The lengths add up from the parts. For SHA-256 with salt 32 they are 17 bytes for the hash,
    // 30 for the mask generation and 5 for the salt: 52, or 34 in hex. Salt 300 is 012c and needs
    // two content bytes, which makes the total 53. Salt 0 is written out, because the default is
    // 20.
    for (const auto& r : rows) {
        const RSA_PSS_SETTINGS s = settings(r.hash, r.mgf1, r.salt);
        EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_RSASSA_PSS_params(p, -1, &s); }), r.der)
            << r.hash << " " << r.salt;
    }
    ERR_empty_queue();
    const RSA_PSS_SETTINGS neg = settings(kSha1, kSha1, -1);
    EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_RSASSA_PSS_params(p, -1, &neg); }), "fail");
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 150);
    const RSA_PSS_SETTINGS trailer = settings(kSha1, kSha1, 20, 2);
    EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_RSASSA_PSS_params(p, -1, &trailer); }), "fail");
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 139);
    // Removes the two records just checked, so that the failures below can be shown to add none.
    ERR_empty_queue();
    // Digests PSS parameters cannot name, absent or empty settings: 0, no record.
    const RSA_PSS_SETTINGS sha3 = settings(kSha3_224, kSha1, 20);
    const RSA_PSS_SETTINGS md5_mgf1 = settings(kSha256, kMd5, 20);
    // All zero is not the same as all defaults: the defaults encode as 3000, while this is
    // refused.
    const RSA_PSS_SETTINGS empty{};
    for (const RSA_PSS_SETTINGS* s : {&sha3, &md5_mgf1, &empty, static_cast<const RSA_PSS_SETTINGS*>(nullptr)})
        EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_RSASSA_PSS_params(p, -1, s); }), "fail");
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST(AlgorithmIds, RsaKeyTypes) {
    // The key type has no NULL after its OID, so the length is 0b where the RSA signature
    // identifiers have 0d.
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_rsa_type_algid(p, -1, 0, nullptr); }),
              "300b06092a864886f70d010101");
    // An unrestricted RSA-PSS key: the OID alone.
    const RSA_PSS_SETTINGS empty{};
    // The same zeroed settings that the parameter writer refuses are accepted here and mean that
    // no parameters are written.
    EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_rsa_type_algid(p, -1, RSA_KIND_PSS, &empty); }),
              "300b06092a864886f70d01010a");
    // The 54 bytes of parameters follow the 11 of the OID element, 65 in all, or 41 in hex.
    const RSA_PSS_SETTINGS s = settings(kSha256, kSha256, 32);
    EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_rsa_type_algid(p, -1, RSA_KIND_PSS, &s); }),
              "304106092a864886f70d01010a3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06"
              "096086480165030402010500a203020120");
    EXPECT_EQ(written([](WPACKET* p) { return varl_DER_w_rsa_type_algid(p, -1, 0x2000, nullptr); }), "fail");
    RSA* rsa = RSA_create();
    // Here the type comes from the key itself, and a newly created one counts as plain RSA.
    EXPECT_EQ(written([&](WPACKET* p) { return varl_DER_w_rsa_key_algid(p, -1, rsa); }),
              "300b06092a864886f70d010101");
    RSA_release(rsa);
}

TEST(SecurityChecks, RsaKeysAndDigests) {
    RSA* plain = RSA_create();
    RSA* pss = RSA_create();
    // Neither key has any numbers in it; the check depends on this type flag and the operation.
    RSA_raise_flag_bits(pss, RSA_KIND_PSS);
    for (int op : {EVP_PKEY_OP_SIGN, EVP_PKEY_OP_VERIFY, EVP_PKEY_OP_VERIFYRECOVER, EVP_PKEY_OP_ENCRYPT,
                   EVP_PKEY_OP_DECRYPT, EVP_PKEY_OP_ENCAPSULATE, EVP_PKEY_OP_DECAPSULATE})
        EXPECT_EQ(varl_rsa_check_key(nullptr, plain, op), 1) << op;
    EXPECT_EQ(varl_rsa_check_key(nullptr, pss, EVP_PKEY_OP_SIGN), 1);
    EXPECT_EQ(varl_rsa_check_key(nullptr, pss, EVP_PKEY_OP_VERIFY), 1);
    ERR_empty_queue();
    EXPECT_EQ(varl_rsa_check_key(nullptr, pss, EVP_PKEY_OP_DECRYPT), 0);
    const char* data = nullptr;
    int flags = 0;
    // The data string belongs to the error record, so it is compared before the queue is emptied.
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_with_data(&data, &flags)), 178);
    EXPECT_STREQ(data, "operation: 1024");
    // Even a plain key is refused for an operation outside the list above, with a different reason
    // from the PSS refusal.
    EXPECT_EQ(varl_rsa_check_key(nullptr, plain, EVP_PKEY_OP_DERIVE), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_INTERNAL_ERROR));
    ERR_empty_queue();
    RSA_release(plain);
    RSA_release(pss);

    // For each digest, approved is the number expected from the approved list and rsa the one
    // expected for RSA signatures; 0 means not accepted. The second set is wider: MD5 and MD5-SHA1
    // are in it but not in the first.
    struct Row {
        const char* name;
        int approved, rsa;
    };
    const Row rows[] = {{"SHA1", kSha1, kSha1},           {"SHA2-256", kSha256, kSha256},
                        {"SHA2-512/224", kSha512_224, kSha512_224}, {"SHA3-512", kSha3_512, kSha3_512},
                        {"MD5", 0, kMd5},                  {"MD5-SHA1", 0, 114},
                        {"SM3", 0, 0},                     {"SHAKE-128", 0, 0}};
    for (const Row& r : rows) {
        EVP_MD* md = EVP_MD_obtain(nullptr, r.name, nullptr);
        ASSERT_NE(md, nullptr) << r.name;
        EXPECT_EQ(varl_digest_approved_nid_for(nullptr, md, 0), r.approved) << r.name;
        EXPECT_EQ(varl_rsa_sig_digest_nid(nullptr, md), r.rsa) << r.name;
        // Accepts every digest in the table, even those with 0 in both columns, so it can't stand
        // in for the two checks above.
        EXPECT_EQ(varl_digest_security_ok(nullptr, md), 1);
        EVP_MD_release(md);
    }
    // A null digest gives 0, the same answer as one that RSA signatures don't support.
    EXPECT_EQ(varl_rsa_sig_digest_nid(nullptr, nullptr), 0);
}

}  // namespace
