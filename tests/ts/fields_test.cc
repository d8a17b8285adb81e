// The field accessors: copying setters keep the very value they already
// hold and leave a field unchanged on a failed copy, flags are stored as
// the codec holds BOOLEANs, and the extension lists of requests and token
// infos are created on the first insertion and dropped whole.
#include <gtest/gtest.h>

#include "internal/err.h"
#include "ts/ts_fixtures.h"

namespace {

using namespace ts_test;

TEST(TsFields, SettingTheValueAlreadyHeldKeepsIt) {
    Req req(TS_REQ_create());
    // The temporary integer is gone at the end of this statement, so the request can only be
    // holding its own copy afterwards.
    ASSERT_EQ(TS_REQ_set_nonce(req.get(), integer(9).get()), 1);
    const ASN1_INTEGER* held = TS_REQ_nonce_of(req.get());
    ASSERT_NE(held, nullptr);
    // The argument is the request's own nonce. A setter that freed the old value before copying
    // would read freed memory here; keeping the pointer, as the next check demands, avoids that.
    EXPECT_EQ(TS_REQ_set_nonce(req.get(), held), 1);
    EXPECT_EQ(TS_REQ_nonce_of(req.get()), held);
    EXPECT_EQ(ASN1_INTEGER_value(held), 9);
    // Another value is copied, not taken.
    Integer other = integer(10);
    ASSERT_EQ(TS_REQ_set_nonce(req.get(), other.get()), 1);
    EXPECT_NE(TS_REQ_nonce_of(req.get()), other.get());
    EXPECT_EQ(ASN1_INTEGER_value(TS_REQ_nonce_of(req.get())), 10);
}

TEST(TsFields, AccuracySecondsAreRequiredMillisAndMicrosOptional) {
    TS_ACCURACY* a = TS_ACCURACY_create();
    ASSERT_EQ(TS_ACCURACY_set_seconds(a, integer(3).get()), 1);
    ASSERT_EQ(TS_ACCURACY_set_millis(a, integer(4).get()), 1);
    ASSERT_EQ(TS_ACCURACY_set_micros(a, integer(5).get()), 1);
    ERR_empty_queue();
    // A null here counts as a failed copy, hence the allocation reason, and the 3 set before must
    // survive. For the two optional fields below, null is a valid way to clear them.
    EXPECT_EQ(TS_ACCURACY_set_seconds(a, nullptr), 0);
    const auto errors = drain_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].lib, kLibTs);
    EXPECT_EQ(errors[0].reason, ERR_R_MALLOC_FAILURE);
    EXPECT_EQ(ASN1_INTEGER_value(TS_ACCURACY_seconds_of(a)), 3);
    EXPECT_EQ(TS_ACCURACY_set_millis(a, nullptr), 1);
    EXPECT_EQ(TS_ACCURACY_millis_of(a), nullptr);
    EXPECT_EQ(TS_ACCURACY_set_micros(a, nullptr), 1);
    EXPECT_EQ(TS_ACCURACY_micros_of(a), nullptr);
    // Only the seconds are left to encode: 30 03 is a SEQUENCE of three bytes, and 02 01 03 is an
    // INTEGER of one byte with the value 3.
    EXPECT_EQ(tamzel_test::to_hex(der_of(a, TS_ACCURACY_to_der)), "3003020103");
    TS_ACCURACY_destroy(a);
}

TEST(TsFields, FlagsAreHeldAsTheCodecHoldsBooleans) {
    Req req(TS_REQ_create());
    Info info(TS_TST_INFO_create());
    // Any nonzero flag has to end up as the same byte, so 7, -1 and 1 are all stored as 0xff and
    // read back as 1.
    for (int flag : {7, -1, 1}) {
        ASSERT_EQ(TS_REQ_assign_cert_req(req.get(), flag), 1);
        EXPECT_EQ(req->cert_req, 0xff);
        EXPECT_EQ(TS_REQ_cert_req_of(req.get()), 1);
        ASSERT_EQ(TS_TST_INFO_assign_ordering(info.get(), flag), 1);
        EXPECT_EQ(info->ordering, 0xff);
        EXPECT_EQ(TS_TST_INFO_ordering_of(info.get()), 1);
    }
    // The loop left the field at 0xff, so this shows that a set flag can be cleared again.
    ASSERT_EQ(TS_REQ_assign_cert_req(req.get(), 0), 1);
    EXPECT_EQ(req->cert_req, 0);
    EXPECT_EQ(TS_REQ_cert_req_of(req.get()), 0);
}

TEST(TsFields, VersionsStatusAndCopiedParts) {
    Info info(TS_TST_INFO_create());
    ASSERT_EQ(TS_TST_INFO_assign_version(info.get(), 1), 1);
    EXPECT_EQ(TS_TST_INFO_version_of(info.get()), 1);
    ASN1_GENERALIZEDTIME* t = ASN1_GENERALIZEDTIME_create();
    ASSERT_EQ(ASN1_GENERALIZEDTIME_assign_text(t, "20240229120000.5Z"), 1);
    ASSERT_EQ(TS_TST_INFO_set_time(info.get(), t), 1);
    // Destroyed before the time is read back, so the next check passes only if the info holds a
    // copy.
    ASN1_GENERALIZEDTIME_destroy(t);
    EXPECT_EQ(gen_time(info.get()), "20240229120000.5Z");
    ASSERT_EQ(TS_TST_INFO_set_policy_id(info.get(), object(kPolicy).get()), 1);
    EXPECT_EQ(OBJ_compare(TS_TST_INFO_policy_id_of(info.get()), object(kPolicy).get()), 0);
    GENERAL_NAME* name = GENERAL_NAME_create();
    ASN1_IA5STRING* dns = ASN1_IA5STRING_create();
    ASN1_STRING_set(dns, "tsa.test", -1);
    // The name takes over dns, so releasing name further down covers both.
    GENERAL_NAME_set0_content(name, GEN_DNS, dns);
    ASSERT_EQ(TS_TST_INFO_set_tsa(info.get(), name), 1);
    EXPECT_NE(TS_TST_INFO_tsa_of(info.get()), name);
    EXPECT_EQ(GENERAL_NAME_compare(TS_TST_INFO_tsa_of(info.get()), name), 0);
    GENERAL_NAME_release(name);

    Resp resp(TS_RESP_create());
    TS_STATUS_INFO* si = TS_STATUS_INFO_create();
    ASSERT_EQ(TS_STATUS_INFO_assign_status(si, TS_STATUS_WAITING), 1);
    ASSERT_EQ(TS_RESP_set_status_info(resp.get(), si), 1);
    // The response keeps its own copy, so the original is destroyed here and the checks below read
    // the copy.
    TS_STATUS_INFO_destroy(si);
    EXPECT_EQ(ASN1_INTEGER_value(TS_STATUS_INFO_status_of(TS_RESP_status_info_of(resp.get()))), TS_STATUS_WAITING);
    EXPECT_EQ(TS_STATUS_INFO_text_of(TS_RESP_status_info_of(resp.get())), nullptr);
    EXPECT_EQ(TS_STATUS_INFO_failure_info_of(TS_RESP_status_info_of(resp.get())), nullptr);

    // Attaching replaces (and frees) both the token and its info.
    TS_RESP_attach_token(resp.get(), PKCS7_create(), TS_TST_INFO_create());
    // Attaching takes ownership, so info has to let go of its pointer, or it would be freed twice.
    // The version 1 read below is the one assigned at the top of the test, which shows that the
    // second info replaced the first.
    TS_RESP_attach_token(resp.get(), PKCS7_create(), info.release());
    EXPECT_NE(TS_RESP_token_of(resp.get()), nullptr);
    EXPECT_EQ(TS_TST_INFO_version_of(TS_RESP_tst_info_of(resp.get())), 1);
}

// One table for both families: a request's and a token info's lists.
template <class T>
struct Family {
    T* (*create)();
    void (*destroy)(T*);
    void (*drop)(T*);
    int (*count)(T*);
    int (*by_nid)(T*, int, int);
    int (*by_object)(T*, const ASN1_OBJECT*, int);
    int (*by_critical)(T*, int, int);
    X509_EXTENSION* (*at)(T*, int);
    X509_EXTENSION* (*remove)(T*, int);
    int (*insert)(T*, X509_EXTENSION*, int);
    void* (*decoded)(T*, int, int*, int*);
    VARNEL_PTR_STACK* (*list)(T*);
};

// Takes one list through its whole life: absent, created by the first insertion, searched,
// shortened, dropped and created again. The steps depend on each other, since every position
// checked follows from the insertions before it.
template <class T>
void exercise(const Family<T>& f) {
    T* v = f.create();
    ASSERT_NE(v, nullptr);
    // Read from the object instead of assumed, so the test does not fix what an absent list counts
    // as, only that dropping the list leads back to it.
    const int absent = f.count(v);
    EXPECT_EQ(f.list(v), nullptr);
    X509_EXTENSION* bc = X509V3_EXT_from_conf(nullptr, nullptr, "basicConstraints", "critical,CA:TRUE");
    X509_EXTENSION* ku = X509V3_EXT_from_conf(nullptr, nullptr, "keyUsage", "digitalSignature");
    ASSERT_NE(bc, nullptr);
    ASSERT_NE(ku, nullptr);
    // Position -1 appends. With bc then put at 0, the list is bc, ku, and the lookups below expect
    // these positions.
    ASSERT_EQ(f.insert(v, ku, -1), 1);
    ASSERT_EQ(f.insert(v, bc, 0), 1);  // in front
    EXPECT_EQ(f.count(v), 2);
    EXPECT_EQ(f.by_nid(v, 87, -1), 0);  // basicConstraints
    EXPECT_EQ(f.by_nid(v, 83, -1), 1);  // keyUsage
    // A search begins after the given position: -1 covers the whole list, while 1 starts behind
    // ku, the last entry, and finds nothing.
    EXPECT_EQ(f.by_nid(v, 83, 1), -1);
    EXPECT_EQ(f.by_object(v, X509_EXTENSION_object(ku), -1), 1);
    // Only bc was made with "critical", so the critical search stops at 0 and the non-critical one
    // at 1.
    EXPECT_EQ(f.by_critical(v, 1, -1), 0);
    EXPECT_EQ(f.by_critical(v, 0, -1), 1);
    EXPECT_NE(f.at(v, 0), bc);  // a copy was inserted
    // A starting value that is neither 0 nor 1, so the 1 checked below must have been written by
    // the call.
    int crit = -5;
    auto* decoded = static_cast<BASIC_CONSTRAINTS*>(f.decoded(v, 87, &crit, nullptr));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(crit, 1);
    EXPECT_NE(decoded->ca, 0);
    BASIC_CONSTRAINTS_release(decoded);
    // Removal hands the extension to the caller, who has to release it.
    X509_EXTENSION* removed = f.remove(v, 0);
    ASSERT_NE(removed, nullptr);
    X509_EXTENSION_release(removed);
    EXPECT_EQ(f.count(v), 1);
    f.drop(v);
    EXPECT_EQ(f.list(v), nullptr);
    EXPECT_EQ(f.count(v), absent);
    // ku is still the test's own after two insertions, because the list holds copies. This last
    // list is left for destroy to free.
    ASSERT_EQ(f.insert(v, ku, -1), 1);  // a new list
    EXPECT_EQ(f.count(v), 1);
    // Dropping from a null object must simply do nothing.
    f.drop(nullptr);
    X509_EXTENSION_release(bc);
    X509_EXTENSION_release(ku);
    f.destroy(v);
}

TEST(TsFields, RequestExtensions) {
    // The members are filled by position and several share a signature, such as by_nid and
    // by_critical or destroy and drop. Swapping two of those would still compile, so the order
    // must follow Family exactly.
    exercise(Family<TS_REQ>{TS_REQ_create, TS_REQ_destroy, TS_REQ_drop_extensions, TS_REQ_extension_count,
                            TS_REQ_find_extension_by_nid, TS_REQ_find_extension_by_object,
                            TS_REQ_find_extension_by_critical, TS_REQ_extension_at, TS_REQ_remove_extension,
                            TS_REQ_insert_extension, TS_REQ_decoded_extension, TS_REQ_extensions_of});
}

TEST(TsFields, TokenInfoExtensions) {
    // The same order applies here.
    exercise(Family<TS_TST_INFO>{
        TS_TST_INFO_create, TS_TST_INFO_destroy, TS_TST_INFO_drop_extensions, TS_TST_INFO_extension_count,
        TS_TST_INFO_find_extension_by_nid, TS_TST_INFO_find_extension_by_object,
        TS_TST_INFO_find_extension_by_critical, TS_TST_INFO_extension_at, TS_TST_INFO_remove_extension,
        TS_TST_INFO_insert_extension, TS_TST_INFO_decoded_extension, TS_TST_INFO_extensions_of});
}

}  // namespace
