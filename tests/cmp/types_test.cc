// The CMP types as the codec reads and writes them: BouncyCastle's
// messages round trip, each of the 27 bodies decodes to its alternative,
// general information by its type, the library context of messages.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/cmp_impl.h"
#include "support/cmp_messages.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;
using Itav = Owned<VARL_CMP_ITAV, VARL_CMP_ITAV_release>;
using Body = Owned<VARL_CMP_PKIBODY, VARL_CMP_PKIBODY_release>;

// Feeds DER to the CMP decoders and compares what the encoders give back with the input, byte for
// byte. The DER comes from fixture files or is put together with seq, tlv and hex, so an expected
// encoding can also be written out by hand. Objects made by decoding, building or copying mostly
// sit in owners that release them; raw pointers appear where a call takes over or replaces an
// object. Tests that check an error empty the queue first, so that the newest reason belongs to
// the call under test.
TEST(CmpTypes, BouncyCastleMessagesRoundTrip) {
    for (const BcMessage& m : kBcMessages) {
        for (const char* prot : {"pbm", "sig"}) {
            const std::string name = std::string(m.name) + "_" + prot + ".der";
            const Bytes der = fixture(name);
            Msg msg(decode_all(VARL_CMP_MSG_decode, der));
            ASSERT_NE(msg, nullptr) << name;
            EXPECT_EQ(msg->body->type, m.body) << name;
            // Comparing all the bytes also catches a field that was dropped, reordered or encoded
            // in another form, which the type check above would miss.
            EXPECT_EQ(encode(VARL_CMP_MSG_encode, msg.get()), der) << name;
            EXPECT_NE(msg->protection, nullptr) << name;
            // Both sides are booleans: a "sig" message must carry extraCerts and a "pbm" message
            // must not.
            EXPECT_EQ(msg->extraCerts != nullptr, std::string(prot) == "sig") << name;
            Msg copy(VARL_CMP_MSG_dup(msg.get()));
            ASSERT_NE(copy, nullptr) << name;
            EXPECT_EQ(encode(VARL_CMP_MSG_encode, copy.get()), der) << name;
        }
    }
}

// Each body decodes to the alternative of its tag and back.
TEST(CmpTypes, EveryBodyKind) {
    Cert cert = fixture_cert("client");
    Key key = fixture_key("client");
    // p10cr needs a real certification request, so one is derived from the client certificate and
    // signed with its key.
    X509_REQ* req = X509_to_X509_REQ(cert.get(), key.get(), EVP_find_digest_by_name("SHA256"));
    ASSERT_NE(req, nullptr);
    const Bytes p10 = encode(X509_REQ_to_der, static_cast<const X509_REQ*>(req));
    X509_REQ_release(req);
    const Bytes x509 = fixture("ca.der");
    const Bytes empty = seq({});
    const Bytes integer = tamzel_test::hex("020100");
    // Tag 0x18 is GeneralizedTime; the 15 characters are year to seconds and the closing Z.
    const Bytes gtime = tlv(0x18, {'2', '0', '2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'});
    const Bytes pkisi = seq({integer});
    // 0xa4 is the context tag [4], the directoryName form of GeneralName, here around an empty
    // name; the integer after it is the serial number.
    const Bytes certid = seq({tlv(0xa4, seq({})), integer});
    const Bytes certrep = seq({empty});
    // The position is the tag: entry n is wrapped as body n in the loop below, so the order must
    // not change.
    const Bytes content[27] = {
        empty,                                  // ir
        certrep,                                // ip
        empty,                                  // cr
        certrep,                                // cp
        p10,                                    // p10cr
        seq({seq({tlv(0x04, {1}), tlv(0x04, {2})})}),  // popdecc
        seq({integer}),                         // popdecr
        empty,                                  // kur
        certrep,                                // kup
        empty,                                  // krr
        seq({pkisi}),                           // krp
        seq({seq({empty})}),                    // rr
        seq({seq({pkisi})}),                    // rp
        empty,                                  // ccr
        certrep,                                // ccp
        seq({x509, x509, x509}),                // ckuann
        x509,                                   // cann
        seq({integer, certid, gtime, gtime}),   // rann
        empty,                                  // crlann
        tamzel_test::hex("0500"),               // pkiconf
        empty,                                  // nested
        empty,                                  // genm
        empty,                                  // genp
        seq({pkisi}),                           // error
        empty,                                  // certConf
        empty,                                  // pollReq
        seq({seq({integer, integer})}),         // pollRep
    };
    for (int n = 0; n < 27; n++) {
        // 0xa0 marks a constructed, context-specific tag and the low five bits hold its number: n
        // = 4 gives 0xa4, n = 26 gives 0xba. One byte is enough for numbers up to 30.
        const Bytes der = tlv(static_cast<uint8_t>(0xa0 | n), content[n]);
        Body body(decode_all(VARL_CMP_PKIBODY_decode, der));
        ASSERT_NE(body, nullptr) << n;
        EXPECT_EQ(body->type, n);
        EXPECT_EQ(encode(VARL_CMP_PKIBODY_encode, body.get()), der) << n;
    }
    // The loop knows the bodies by number alone; these two checks tie the constants to the same
    // numbering.
    EXPECT_EQ(VARL_CMP_PKIBODY_ERROR, 23);
    EXPECT_EQ(VARL_CMP_PKIBODY_POLLREP, 26);
    ERR_empty_queue();
    // 27 is the first number past the last alternative (tag byte 0xbb), so it must be refused
    // although its content is well formed.
    EXPECT_EQ(decode_all(VARL_CMP_PKIBODY_decode, tlv(0xa0 | 27, empty)), nullptr);
    ERR_empty_queue();
}

// The OID 1.3.6.1.5.5.7.4.arc. Its first byte joins two arcs, 1 * 40 + 3 = 43 = 0x2b; the last arc
// is written as one byte, so it must stay below 128.
Bytes oid_it(int arc) { return tlv(0x06, {0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, static_cast<uint8_t>(arc)}); }

TEST(CmpTypes, GeneralInformationByType) {
    // id-it-subscriptionRequest has no row: its value stays an ANY.
    const Bytes subscription = seq({oid_it(8), seq({tamzel_test::hex("020105")})});
    Itav a(decode_all(VARL_CMP_ITAV_decode, subscription));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(VARL_CMP_ITAV_get0_infoType(a.get())), NID_id_it_subscriptionRequest);
    EXPECT_EQ(a->infoValue.other->type, V_ASN1_SEQUENCE);
    EXPECT_EQ(encode(VARL_CMP_ITAV_encode, a.get()), subscription);

    // The value is not released here after the call: the ITAV is expected to own it. The same goes
    // for the tag list below, which in turn holds its string.
    Itav confirm(VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_implicitConfirm), ASN1_NULL_create()));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(encode(VARL_CMP_ITAV_encode, confirm.get()), seq({oid_it(13), tamzel_test::hex("0500")}));

    VARNEL_PTR_STACK* tags = VARNEL_sk_create_empty();
    ASN1_STRING* en = ASN1_UTF8STRING_create();
    ASN1_STRING_set(en, "en", 2);
    VARNEL_sk_append(tags, en);
    Itav lang(VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_suppLangTags), tags));
    ASSERT_NE(lang, nullptr);
    const Bytes lang_der = seq({oid_it(16), seq({tlv(0x0c, {'e', 'n'})})});
    EXPECT_EQ(encode(VARL_CMP_ITAV_encode, lang.get()), lang_der);
    Itav lang_back(decode_all(VARL_CMP_ITAV_decode, lang_der));
    ASSERT_NE(lang_back, nullptr);
    // The count is read through the typed member: a known type is parsed into its list, unlike the
    // ANY above.
    EXPECT_EQ(VARNEL_sk_count(lang_back->infoValue.suppLangTagsValue), 1);

    // A query: a type without value.
    const Bytes query = seq({oid_it(2)});
    Itav q(decode_all(VARL_CMP_ITAV_decode, query));
    ASSERT_NE(q, nullptr);
    // The absent value is reported as null, and the copy below must leave it out again rather than
    // write an ASN.1 NULL.
    EXPECT_EQ(VARL_CMP_ITAV_get0_infoValue(q.get()), nullptr);
    Itav copy(VARL_CMP_ITAV_dup(q.get()));
    EXPECT_EQ(encode(VARL_CMP_ITAV_encode, copy.get()), query);

    EXPECT_EQ(VARL_CMP_ITAV_build(nullptr, nullptr), nullptr);
    EXPECT_EQ(VARL_CMP_ITAV_get0_infoType(nullptr), nullptr);
}

TEST(CmpTypes, PushingGeneralInformation) {
    VARNEL_PTR_STACK* list = nullptr;
    // Pushing through a null list pointer creates the list. The ITAV built in the call then
    // belongs to the list and is released with it at the end.
    ASSERT_EQ(VARL_CMP_ITAV_push0_stack_item(&list, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_caProtEncCert), nullptr)),
              1);
    ASSERT_NE(list, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_ITAV_push0_stack_item(&list, nullptr), 0);
    // Reason codes are numbered per library, so the library is checked along with the reason.
    EXPECT_EQ(newest_library(), ERR_LIB_CMP);
    EXPECT_EQ(newest_reason(), CMP_R_NULL_ARGUMENT);
    EXPECT_EQ(VARNEL_sk_count(list), 1);
    VARNEL_PTR_STACK* none = nullptr;
    // A refused push must not leave a new, empty list behind.
    EXPECT_EQ(VARL_CMP_ITAV_push0_stack_item(&none, nullptr), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(VARL_CMP_ITAV_push0_stack_item(nullptr, nullptr), 0);
    VARNEL_sk_release_all(list, [](void* v) { VARL_CMP_ITAV_release(static_cast<VARL_CMP_ITAV*>(v)); });
}

TEST(CmpTypes, StatusIsAPlainInteger) {
    Owned<VARL_CMP_PKISI, VARL_CMP_PKISI_release> si(VARL_CMP_PKISI_create());
    // Writes into the integer that create has already allocated for the status.
    ASSERT_EQ(ASN1_INTEGER_assign_long(si->status, 2), 1);
    EXPECT_EQ(encode(VARL_CMP_PKISI_encode, si.get()), seq({tamzel_test::hex("020102")}));
    Owned<VARL_CMP_PKISI, VARL_CMP_PKISI_release> copy(VARL_CMP_PKISI_dup(si.get()));
    EXPECT_EQ(varl_cmp_asn1_get_int(copy->status), 2);

    // v is stored in the status, want is the int read back, and reason is the newest error, 0 for
    // none. The int limits are the edges: 2147483647 passes, while 2147483648 is one too many. As
    // -1 is both a valid value and the failure result, only the reason tells the two apart.
    struct Row {
        int64_t v;
        int want;
        int reason;
    } rows[] = {{2147483647LL, 2147483647, 0}, {-1, -1, 0}, {2147483648LL, -1, ASN1_R_TOO_LARGE},
                {-2147483649LL, -1, ASN1_R_TOO_SMALL}};
    for (const Row& r : rows) {
        ASSERT_EQ(ASN1_INTEGER_assign_int64(si->status, r.v), 1);
        // Without this a reason left by an earlier call could be taken for this row's.
        ERR_empty_queue();
        EXPECT_EQ(varl_cmp_asn1_get_int(si->status), r.want) << r.v;
        EXPECT_EQ(newest_reason(), r.reason) << r.v;
    }
}

// A copy keeps the context and a query of its own; decoding into a message
// decodes in its context.
TEST(CmpTypes, LibraryContextOfMessages) {
    // The messages below keep a bare pointer to this context, so it is destroyed last, after the
    // message that refers to it.
    VARL_LIBRARY_CONTEXT* libctx = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(libctx, nullptr);
    const Bytes der = fixture("genm_sig.der");
    Msg msg(decode_all(VARL_CMP_MSG_decode, der));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->libctx, nullptr);
    EXPECT_EQ(msg->propq, nullptr);
    ASSERT_EQ(varl_cmp_msg_attach_libctx(msg.get(), libctx, "provider=default"), 1);

    Msg copy(VARL_CMP_MSG_dup(msg.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->libctx, libctx);
    ASSERT_NE(copy->propq, nullptr);
    // The context is shared by pointer, but the query string is duplicated; releasing the original
    // below shows that the copy does not depend on it.
    EXPECT_NE(copy->propq, msg->propq);
    EXPECT_STREQ(copy->propq, "provider=default");
    msg.reset();
    EXPECT_STREQ(copy->propq, "provider=default");

    // The decoder takes the address of a raw pointer, so the owner gives the message up here and a
    // new owner takes it back after the call.
    VARL_CMP_MSG* into = copy.release();
    const unsigned char* p = der.data();
    ASSERT_NE(VARL_CMP_MSG_decode(&into, &p, static_cast<long>(der.size())), nullptr);
    Msg again(into);
    EXPECT_EQ(again->libctx, libctx);
    EXPECT_STREQ(again->propq, "provider=default");

    // A failed decode leaves the message as it was.
    const Bytes bad = seq({tamzel_test::hex("020102")});
    p = bad.data();
    EXPECT_EQ(VARL_CMP_MSG_decode(&into, &p, static_cast<long>(bad.size())), nullptr);
    // The pointer must be unchanged, as the owner still holds the same object and will release it.
    EXPECT_EQ(into, again.get());
    ERR_empty_queue();

    // Attaching nulls clears the stored query instead of keeping the old one.
    ASSERT_EQ(varl_cmp_msg_attach_libctx(again.get(), nullptr, nullptr), 1);
    EXPECT_EQ(again->propq, nullptr);
    again.reset();
    VARL_LIBRARY_CONTEXT_destroy(libctx);
}

TEST(CmpTypes, MessagesThroughBios) {
    const Bytes der = fixture("ip_sig.der");
    Bio in = pkcs7_test::mem_bio(der);
    Msg msg(VARL_CMP_MSG_from_bio(in.get(), nullptr));
    ASSERT_NE(msg, nullptr);
    Bio out = pkcs7_test::new_sink();
    ASSERT_EQ(VARL_CMP_MSG_to_bio(out.get(), msg.get()), 1);
    // The DER is handled as a string with a length, so zero bytes in it do not cut the comparison
    // short.
    const std::string written = pkcs7_test::contents(out.get());
    EXPECT_EQ(Bytes(written.begin(), written.end()), der);
}

}  // namespace
