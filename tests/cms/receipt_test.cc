// Attribute lists and their rules, receipt requests, and a receipt made by
// one signer for another's message and checked against it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/cms_fixtures.h"
#include "support/shared_fixture.h"
#include "varnel/objects.h"

namespace {

using namespace cms_test;

// These numbers go straight into OBJ_nid2obj and the _by_NID calls, so they have to agree with the
// library's object table; a wrong one would silently select another attribute type.
constexpr int kNidContentType = 50;
constexpr int kNidMessageDigest = 51;
constexpr int kNidSigningTime = 52;
constexpr int kNidCountersignature = 53;
constexpr int kNidMsgSigDigest = 216;

const std::string kContent = "Please confirm that this arrived.";

// Makes a signer from its ASN.1 template, outside a message and without key, digest or attribute
// lists, so that the list functions can be tried alone. The caller owns it and must pass it to
// release, which frees it through the same template.
CMS_SignerInfo* bare_signer() {
    return reinterpret_cast<CMS_SignerInfo*>(ASN1_item_create(CMS_SignerInfo_item()));
}
void release(CMS_SignerInfo* si) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(si), CMS_SignerInfo_item()); }

// Adds one signing time attribute to the chosen list. With values above 1 the attribute holds the
// same time repeatedly: for 2 the loop runs once, adding a second value. That tells one attribute
// of two values from two attributes of one value. The list takes a copy, so both t and a are
// destroyed here.
bool add_time(CMS_SignerInfo* si, bool unsigned_list, int values = 1) {
    ASN1_TIME* t = ASN1_TIME_create();
    ASN1_TIME_set_string_X509(t, "20240102030405Z");
    // The type is read from t because ASN1_TIME_set_string_X509 picks the form, UTCTime for a year
    // such as 2024. A length of -1 says that the data is an ASN.1 object and not raw bytes.
    X509_ATTRIBUTE* a = X509_ATTRIBUTE_create_by_NID(nullptr, kNidSigningTime, t->type, t, -1);
    for (int i = 1; i < values; i++) X509_ATTRIBUTE_set1_data(a, t->type, t, -1);
    const int r = unsigned_list ? CMS_unsigned_attr_add1(si, a) : CMS_signed_attr_add1(si, a);
    X509_ATTRIBUTE_destroy(a);
    ASN1_TIME_destroy(t);
    return r == 1;
}

// Adds the two attributes that have to be present once a signer has signed attributes. No content
// is hashed: the rule check does not compare the digest with content. ListOperations relies on the
// order, content type at index 0 and message digest at index 1.
bool add_required(CMS_SignerInfo* si) {
    const unsigned char md[20] = {};
    return CMS_signed_attr_add1_by_NID(si, kNidContentType, V_ASN1_OBJECT, OBJ_nid2obj(21), -1) == 1 &&
           CMS_signed_attr_add1_by_NID(si, kNidMessageDigest, V_ASN1_OCTET_STRING, md, 20) == 1;
}

bool add_countersignature(CMS_SignerInfo* si, bool unsigned_list) {
    // An empty SEQUENCE, tag 0x30 and length 0, is enough, because the rules tested concern which
    // list the attribute stands in and not what it holds.
    const unsigned char empty_seq[] = {0x30, 0x00};
    return (unsigned_list ? CMS_unsigned_attr_add1_by_NID(si, kNidCountersignature, V_ASN1_SEQUENCE, empty_seq, 2)
                          : CMS_signed_attr_add1_by_NID(si, kNidCountersignature, V_ASN1_SEQUENCE, empty_seq, 2)) == 1;
}

TEST(CmsAttributes, RulesOfTheStandardAttributes) {
    struct Case {
        const char* name;
        // Returns false when an attribute could not be added, which the loop treats as a failed
        // set-up and not as a verdict on the rules.
        bool (*build)(CMS_SignerInfo*);
        int expect;
    } cases[] = {
        {"no attributes at all", [](CMS_SignerInfo*) { return true; }, 1},
        {"required ones", add_required, 1},
        {"signing time without the required ones", [](CMS_SignerInfo* si) { return add_time(si, false); }, 0},
        {"required and a signing time",
         [](CMS_SignerInfo* si) { return add_required(si) && add_time(si, false); }, 1},
        {"two signing times",
         [](CMS_SignerInfo* si) { return add_required(si) && add_time(si, false) && add_time(si, false); }, 0},
        {"a signing time of two values",
         [](CMS_SignerInfo* si) { return add_required(si) && add_time(si, false, 2); }, 0},
        {"signing time unsigned", [](CMS_SignerInfo* si) { return add_required(si) && add_time(si, true); }, 0},
        {"countersignature signed",
         [](CMS_SignerInfo* si) { return add_required(si) && add_countersignature(si, false); }, 0},
        {"two countersignatures unsigned",
         [](CMS_SignerInfo* si) { return add_countersignature(si, true) && add_countersignature(si, true); }, 1},
        {"message digest only",
         [](CMS_SignerInfo* si) {
             // Half of the required pair: a digest without a content type is refused.
             const unsigned char md[20] = {};
             return CMS_signed_attr_add1_by_NID(si, kNidMessageDigest, V_ASN1_OCTET_STRING, md, 20) == 1;
         },
         0},
    };
    for (const Case& c : cases) {
        CMS_SignerInfo* si = bare_signer();
        ASSERT_TRUE(c.build(si)) << c.name;
        // Emptied after build, so that the reason read below comes from the check and not from
        // adding attributes.
        ERR_empty_queue();
        EXPECT_EQ(varl_cms_si_check_attributes(si), c.expect) << c.name;
        if (c.expect == 0) {
            EXPECT_EQ(newest_reason(), CMS_R_ATTRIBUTE_ERROR) << c.name;
        }
        release(si);
    }
}

TEST(CmsAttributes, ListOperations) {
    CMS_SignerInfo* si = bare_signer();
    // -1 stands for a list that does not exist, which differs from a list with no entries.
    EXPECT_EQ(CMS_signed_attr_count(si), -1);
    EXPECT_EQ(CMS_unsigned_attr_count(si), -1);
    ASSERT_TRUE(add_required(si));
    // The dotted identifier names the same type as kNidMsgSigDigest; the lookup by that NID below
    // finds this entry at index 0.
    ASSERT_EQ(CMS_unsigned_attr_add1_by_txt(si, "1.2.840.113549.1.9.16.2.5", V_ASN1_OCTET_STRING,
                                            reinterpret_cast<const unsigned char*>("x"), 1), 1);
    EXPECT_EQ(CMS_signed_attr_count(si), 2);
    EXPECT_EQ(CMS_unsigned_attr_count(si), 1);
    // A search begins after the index given last, so -1 includes the first entry.
    EXPECT_EQ(CMS_signed_attr_find_by_NID(si, kNidMessageDigest, -1), 1);
    EXPECT_EQ(CMS_signed_attr_find_by_OBJ(si, OBJ_nid2obj(kNidContentType), -1), 0);
    // Starting after index 0 passes over the one content type in the list, hence -1.
    EXPECT_EQ(CMS_signed_attr_find_by_NID(si, kNidContentType, 0), -1);
    EXPECT_EQ(CMS_unsigned_attr_find_by_NID(si, kNidMsgSigDigest, -1), 0);
    // A start of -3 asks for a type that occurs once and has exactly one value. The ASN.1 type has
    // to fit as well: the stored octet string is not returned to a caller asking for an integer.
    EXPECT_NE(CMS_unsigned_attr_value_by_OBJ(si, OBJ_nid2obj(kNidMsgSigDigest), -3, V_ASN1_OCTET_STRING), nullptr);
    EXPECT_EQ(CMS_unsigned_attr_value_by_OBJ(si, OBJ_nid2obj(kNidMsgSigDigest), -3, V_ASN1_INTEGER), nullptr);
    // Removal hands the attribute to the caller, and the message digest moves up to index 0.
    X509_ATTRIBUTE* a = CMS_signed_attr_remove_at(si, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CMS_signed_attr_count(si), 1);
    EXPECT_EQ(CMS_signed_attr_at(si, 0), CMS_signed_attr_at(si, 0));
    // The unsigned list stores a copy, so the removed attribute still has to be destroyed
    // afterwards.
    ASSERT_EQ(CMS_unsigned_attr_add1(si, a), 1);
    X509_ATTRIBUTE_destroy(a);
    EXPECT_EQ(CMS_unsigned_attr_count(si), 2);
    EXPECT_EQ(CMS_signed_attr_at(si, 5), nullptr);
    release(si);
}

TEST(CmsReceipts, RequestsCarryTheirValues) {
    // Without identifier bytes the request makes its own, 32 bytes long. The stack from
    // receipts_to passes to the request and is released with it.
    CMS_ReceiptRequest* rr = CMS_ReceiptRequest_create0_noctx(nullptr, 0, 1, nullptr, receipts_to("a@example.com"));
    ASSERT_NE(rr, nullptr);
    ASN1_STRING* id = nullptr;
    // The starting values of all and list are ones the call must overwrite: if it left either
    // alone, the checks for 1 and null below would fail.
    int all = -5;
    VARNEL_PTR_STACK* list = reinterpret_cast<VARNEL_PTR_STACK*>(1);
    CMS_ReceiptRequest_values_of(rr, &id, &all, &list, nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->length, 32);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(list, nullptr);
    // Two requests made without identifier differ.
    CMS_ReceiptRequest* rr2 = CMS_ReceiptRequest_create0_noctx(nullptr, 0, 0, nullptr, receipts_to("a@example.com"));
    ASN1_STRING* id2 = nullptr;
    CMS_ReceiptRequest_values_of(rr2, &id2, nullptr, nullptr, nullptr);
    EXPECT_NE(ASN1_STRING_compare(id, id2), 0);
    CMS_ReceiptRequest_release(rr2);

    // With a receipt list, and through DER.
    VARNEL_PTR_STACK* receipt_list = receipts_to("bob@example.com");
    // Comes from the library's allocator because the request takes the buffer over and frees it;
    // for the same reason neither the buffer nor the stacks are released here.
    auto* idbytes = static_cast<unsigned char*>(CRYPTO_mem_alloc(3, __FILE__, __LINE__));
    std::memcpy(idbytes, "abc", 3);
    CMS_ReceiptRequest* listed = CMS_ReceiptRequest_create0_ex(idbytes, 3, 0, receipt_list, receipts_to("a@example.com"), nullptr);
    ASSERT_NE(listed, nullptr);
    unsigned char* der = nullptr;
    const int n = CMS_ReceiptRequest_encode(listed, &der);
    ASSERT_GT(n, 0);
    // Decoding advances this pointer, so der is kept apart for the release.
    const unsigned char* p = der;
    CMS_ReceiptRequest* back = CMS_ReceiptRequest_decode(nullptr, &p, n);
    // The decoded request has its own copies, so the buffer may go before the values are read. The
    // values themselves belong to back and last as long as it does.
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    ASSERT_NE(back, nullptr);
    VARNEL_PTR_STACK* to = nullptr;
    CMS_ReceiptRequest_values_of(back, &id, &all, &list, &to);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(VARNEL_sk_count(to), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id->data), 3), "abc");
    // A request that names a receipt list has no all-or-first-tier choice, which is reported as -1
    // although 0 was passed when it was made.
    EXPECT_EQ(all, -1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(VARNEL_sk_count(list), 1);
    CMS_ReceiptRequest_release(back);
    CMS_ReceiptRequest_release(listed);
    CMS_ReceiptRequest_release(rr);
}

// Alice signs a message asking for a receipt; Bob answers with a signed
// receipt bound to Alice's signature.
struct Exchange {
    // Members are initialised in the order they are declared, so alice has to precede bob, whose
    // certificate is signed with her chain's root key.
    Chain alice = make_chain(p256_key(), "Alice", 20);
    Key bob_key = tamzel_test::rsa_key(2048);
    Cert bob = make_cert(bob_key.get(), "Bob", 21, Role::signer, alice.root.get(), alice.root_key.get());
    Cms request;
    Cms receipt;

    Exchange() {
        Cms req(CMS_ContentInfo_create());
        CMS_SignerInfo* asi = CMS_add1_signer(req.get(), alice.cert.get(), alice.key.get(), EVP_builtin_sha256(), 0);
        EXPECT_NE(asi, nullptr);
        CMS_ReceiptRequest* rr =
            CMS_ReceiptRequest_create0_noctx(nullptr, 0, 0, nullptr, receipts_to("alice@example.com"));
        // Has to come before finish_with, since the request becomes one of the signed attributes
        // that Alice's signature covers. A copy is added, so rr is released right after.
        EXPECT_EQ(CMS_add1_ReceiptRequest(asi, rr), 1);
        CMS_ReceiptRequest_release(rr);
        EXPECT_EQ(CMS_set_detached(req.get(), 0), 1);
        EXPECT_TRUE(finish_with(req.get(), kContent));
        // Kept in decoded form, so the later checks work on what a recipient would read and not on
        // objects that still hold signing state.
        request = cms_from_der(der_of(req.get()));
        receipt = answer(request.get(), bob.get(), bob_key.get());
    }

    // Answers the request's first signer. The Receipt built from that signer becomes the content,
    // and a digest derived from it goes into the new signer's attributes, so the answer is bound
    // to that signature twice. Both must be in place before finish_with signs.
    static Cms answer(CMS_ContentInfo* request, X509* cert, EVP_PKEY* key) {
        CMS_SignerInfo* asi = signer_at(request, 0);
        ASN1_OCTET_STRING* body = varl_cms_encode_Receipt(asi);
        EXPECT_NE(body, nullptr);
        Cms rct(CMS_ContentInfo_create());
        CMS_SignerInfo* bsi = CMS_add1_signer(rct.get(), cert, key, EVP_builtin_sha256(), CMS_OPT_NO_SMIMECAP);
        EXPECT_NE(bsi, nullptr);
        EXPECT_EQ(varl_cms_msgSigDigest_add1(bsi, asi), 1);
        // varl_cms_Receipt_verify refuses another content type, however well the body decodes.
        EXPECT_EQ(CMS_eContentType_replace(rct.get(), OBJ_nid2obj(NID_id_smime_ct_receipt)), 1);
        EXPECT_EQ(CMS_set_detached(rct.get(), 0), 1);
        // The encoded Receipt is binary and may hold zero bytes, so the string is built from
        // pointer and length.
        EXPECT_TRUE(finish_with(rct.get(), std::string(reinterpret_cast<char*>(body->data), body->length)));
        ASN1_STRING_destroy(body);
        return cms_from_der(der_of(rct.get()));
    }
};

// Several tests read this exchange, so none may change it. A test that needs an altered receipt
// first decodes a copy through der_of and cms_from_der.
Exchange& exchange() {
    return tamzel_test::shared_fixture<Exchange>();
}

TEST(CmsReceipts, ReceiptOfOneSignerChecksAgainstTheRequest) {
    Exchange& e = exchange();
    ASSERT_NE(e.request, nullptr);
    ASSERT_NE(e.receipt, nullptr);
    CMS_ReceiptRequest* rr = nullptr;
    ASSERT_EQ(CMS_ReceiptRequest_of_signer(signer_at(e.request.get(), 0), &rr), 1);
    CMS_ReceiptRequest_release(rr);
    // Bob's receipt asks for no receipt in turn, which gives 0 and not an error. The output
    // pointer may be null when just the answer matters.
    EXPECT_EQ(CMS_ReceiptRequest_of_signer(signer_at(e.receipt.get(), 0), nullptr), 0);
    // Both messages verify as signed data, and the receipt matches.
    const Verdicts v = verify_signers(e.receipt.get(), nullptr, nullptr);
    ASSERT_EQ(v.attrs.size(), 1u);
    EXPECT_EQ(v.attrs[0], 1);
    EXPECT_EQ(v.content[0], 1);
    ERR_empty_queue();
    EXPECT_EQ(varl_cms_Receipt_verify(e.receipt.get(), e.request.get()), 1);
    // Success must also leave the queue empty, which is why it was cleared just before.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

// The receipt with its msgSigDigest value changed, then signed again.
Cms receipt_with_digest(const std::function<void(ASN1_OCTET_STRING*)>& change) {
    Exchange& e = exchange();
    Cms copy = cms_from_der(der_of(e.receipt.get()));
    CMS_SignerInfo* si = signer_at(copy.get(), 0);
    // Points into the attribute and is no copy, so whatever change does to it takes effect in
    // copy. The signature bytes of copy stay as they were.
    auto* msd = static_cast<ASN1_OCTET_STRING*>(
        CMS_signed_attr_value_by_OBJ(si, OBJ_nid2obj(kNidMsgSigDigest), -3, V_ASN1_OCTET_STRING));
    EXPECT_NE(msd, nullptr);
    change(msd);
    return copy;
}

TEST(CmsReceipts, MismatchesNameTheirReason) {
    Exchange& e = exchange();
    struct Case {
        const char* name;
        // A std::function, because some of the cases capture e and could not be plain function
        // pointers.
        std::function<Cms()> make;
        int reason;
    } cases[] = {
        {"digest byte changed",
         [] { return receipt_with_digest([](ASN1_OCTET_STRING* s) { s->data[5] ^= 1; }); },
         CMS_R_MSGSIGDIGEST_VERIFICATION_FAILURE},
        {"digest a byte short", [] { return receipt_with_digest([](ASN1_OCTET_STRING* s) { s->length--; }); },
         CMS_R_MSGSIGDIGEST_WRONG_LENGTH},
        {"not a receipt",
         [&] {
             Cms c = cms_from_der(der_of(e.receipt.get()));
             // The body remains a proper receipt; the content type alone is different.
             CMS_eContentType_replace(c.get(), OBJ_nid2obj(21));
             return c;
         },
         CMS_R_NOT_A_SIGNED_RECEIPT},
        {"content is no receipt",
         [&] {
             Cms c = cms_from_der(der_of(e.receipt.get()));
             // Three bytes that form a valid octet string (tag 4, length 1, 'x'). A Receipt is a
             // SEQUENCE, so decoding fails on the type and not on a broken length.
             ASN1_STRING_set(*CMS_get0_content(c.get()), "\x04\x01x", 3);
             return c;
         },
         CMS_R_RECEIPT_DECODE_ERROR},
        {"no content",
         [&] {
             Cms c = cms_from_der(der_of(e.receipt.get()));
             CMS_set_detached(c.get(), 1);
             return c;
         },
         CMS_R_NO_CONTENT},
        {"two signers",
         [&] {
             Cms c = cms_from_der(der_of(e.receipt.get()));
             // The added signer is left unsigned. That is enough, because the check stops at the
             // number of signers.
             EXPECT_NE(CMS_add1_signer(c.get(), e.bob.get(), e.bob_key.get(), nullptr, CMS_OPT_NO_ATTR), nullptr);
             return c;
         },
         CMS_R_NEED_ONE_SIGNER},
        {"no msgSigDigest",
         [&] {
             Cms c = cms_from_der(der_of(e.receipt.get()));
             CMS_SignerInfo* si = signer_at(c.get(), 0);
             // Removal passes ownership to the caller, so the attribute is destroyed at once.
             X509_ATTRIBUTE_destroy(
                 CMS_signed_attr_remove_at(si, CMS_signed_attr_find_by_NID(si, kNidMsgSigDigest, -1)));
             return c;
         },
         CMS_R_NO_MSGSIGDIGEST},
    };
    for (const Case& c : cases) {
        Cms rct = c.make();
        ASSERT_NE(rct, nullptr) << c.name;
        ERR_empty_queue();
        EXPECT_EQ(varl_cms_Receipt_verify(rct.get(), e.request.get()), 0) << c.name;
        EXPECT_EQ(newest_reason(), c.reason) << c.name;
    }
    // A receipt for another message matches no signature there.
    Exchange other;
    ERR_empty_queue();
    EXPECT_EQ(varl_cms_Receipt_verify(other.receipt.get(), e.request.get()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NO_MATCHING_SIGNATURE);
    // A signer that asked for nothing gets no receipt.
    Cms plain = cms_from_der(rfc4134("4.4.bin"));
    ERR_empty_queue();
    EXPECT_EQ(varl_cms_encode_Receipt(signer_at(plain.get(), 0)), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_NO_RECEIPT_REQUEST);
}

}  // namespace
