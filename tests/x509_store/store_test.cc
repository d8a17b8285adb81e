// The store's cache, its lookups and the retrieval functions.
#include <cstring>

#include "internal/err.h"
#include "tests/x509_store/store_fixtures.h"

namespace {

using namespace store_test;

int count_type(X509_STORE* s, int type) {
    int n = 0;
    // The list belongs to the store and is not released here. The lock is held for the whole walk,
    // so entries cannot change under it.
    VARNEL_PTR_STACK* objs = X509_STORE_get0_object_list(s);
    X509_STORE_lock_objects(s);
    for (int i = 0; i < VARNEL_sk_count(objs); i++)
        n += X509_OBJECT_type(static_cast<X509_OBJECT*>(VARNEL_sk_value(objs, i))) == type;
    X509_STORE_unlock_objects(s);
    return n;
}

// A lookup that answers from one object and counts the requests.
struct Answer {
    int calls = 0;
    X509_OBJECT obj{};
};

// Counts the request before comparing types, so refused requests show in calls as well. The copy
// into ret is a plain structure copy that takes no reference; a->obj has to keep its object alive
// during the call.
int answer_find(X509_LOOKUP* lu, int type, const X509_NAME*, X509_OBJECT* ret) {
    auto* a = static_cast<Answer*>(X509_LOOKUP_get0_data(lu));
    a->calls++;
    if (a->obj.type != type)
        return 0;
    *ret = a->obj;
    return 1;
}

// Owns a lookup method in which only the find by subject is set. Stores keep using the method
// until they are released, so declare it before them.
struct Meth {
    X509_LOOKUP_METH* m;
    Meth() : m(X509_LOOKUP_meth_new("answer")) { X509_LOOKUP_meth_set_find_by_subject(m, answer_find); }
    ~Meth() { X509_LOOKUP_meth_release(m); }
};

TEST(X509Store, AddingTwiceKeepsOneEntry) {
    Store s(X509_STORE_new());
    // Two objects decoded from the same file: the store has to recognise the duplicate by content,
    // not by pointer.
    Cert ca = cert("GoodCACert"), ca_again = cert("GoodCACert");
    ASSERT_EQ(X509_STORE_add_cert(s.get(), ca.get()), 1);
    // Adding a duplicate counts as success, though nothing is added.
    ASSERT_EQ(X509_STORE_add_cert(s.get(), ca_again.get()), 1);
    EXPECT_EQ(count_type(s.get(), X509_OBJ_CERT), 1);
    // One reference is the test's and one the cache's.
    EXPECT_EQ(ca->references, 2);
    EXPECT_EQ(ca_again->references, 1);  // the entry not added was released
    // Another certificate of the same subject goes beside it.
    Cert other = with_serial(ca.get(), 99);
    ASSERT_EQ(X509_STORE_add_cert(s.get(), other.get()), 1);
    EXPECT_EQ(count_type(s.get(), X509_OBJ_CERT), 2);
    Crl c1 = crl("GoodCACRL"), c2 = crl("GoodCACRL");
    ASSERT_EQ(X509_STORE_add_crl(s.get(), c1.get()), 1);
    ASSERT_EQ(X509_STORE_add_crl(s.get(), c2.get()), 1);
    EXPECT_EQ(count_type(s.get(), X509_OBJ_CRL), 1);
    EXPECT_EQ(X509_STORE_add_cert(s.get(), nullptr), 0);

    VARNEL_PTR_STACK* all = X509_STORE_get1_all_certs(s.get());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(VARNEL_sk_count(all), 2);
    // The list carries its own references, so both the certificates and the list are released
    // here.
    VARNEL_sk_release_all(all, [](void* p) { X509_release(static_cast<X509*>(p)); });
    // Drops whatever the earlier calls left, so that the oldest code read below comes from the
    // call with a null store.
    ERR_empty_queue();
    EXPECT_EQ(X509_STORE_get1_all_certs(nullptr), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), ERR_R_PASSED_NULL_PARAMETER);
}

TEST(X509Store, TheCacheStaysSortedByTypeAndName) {
    Store s(X509_STORE_new());
    // Deliberately not in name order. The CRL goes in before them as well, although its type sorts
    // after the certificates.
    const char* names[] = {"ValidCertificatePathTest1EE", "TrustAnchorRootCertificate", "GoodCACert", "DSACACert",
                           "UIDCACert"};
    Crl c = crl("TrustAnchorRootCRL");
    ASSERT_EQ(X509_STORE_add_crl(s.get(), c.get()), 1);
    for (const char* n : names) {
        Cert x = cert(n);
        ASSERT_EQ(X509_STORE_add_cert(s.get(), x.get()), 1);
    }
    VARNEL_PTR_STACK* objs = X509_STORE_get0_object_list(s.get());
    ASSERT_EQ(VARNEL_sk_count(objs), 6);
    EXPECT_TRUE(VARNEL_sk_in_order(objs));
    for (int i = 1; i < 6; i++) {
        auto* a = static_cast<X509_OBJECT*>(VARNEL_sk_value(objs, i - 1));
        auto* b = static_cast<X509_OBJECT*>(VARNEL_sk_value(objs, i));
        // With a single CRL in the list, two neighbours of equal type are certificates, so
        // data.x509 is the right member to read. The five subjects differ, hence strictly less.
        if (a->type == b->type)
            EXPECT_LT(X509_NAME_compare(X509_get0_subject(a->data.x509), X509_get0_subject(b->data.x509)), 0);
        else
            EXPECT_LT(a->type, b->type);
    }
    Cert ca = cert("GoodCACert");
    int i = X509_OBJECT_index_by_subject(objs, X509_OBJ_CERT, X509_get0_subject(ca.get()));
    ASSERT_GE(i, 0);
    EXPECT_EQ(X509_compare(X509_OBJECT_get0_cert(static_cast<X509_OBJECT*>(VARNEL_sk_value(objs, i))), ca.get()), 0);
    EXPECT_EQ(X509_OBJECT_index_by_subject(objs, X509_OBJ_NONE, X509_get0_subject(ca.get())), -1);
    // The name is in the cache, but only as a certificate: type and name must both match.
    EXPECT_EQ(X509_OBJECT_index_by_subject(objs, X509_OBJ_CRL, X509_get0_subject(ca.get())), -1);
    // CRLs are filed under their issuer's name, as they have no subject.
    EXPECT_NE(X509_OBJECT_find_by_subject(objs, X509_OBJ_CRL, X509_CRL_get0_issuer(c.get())), nullptr);
}

TEST(X509Store, CertificatesComeFromTheCacheCrlsFromTheLookupsFirst) {
    Meth meth;  // outlives the store
    Store s(X509_STORE_new());
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), meth.m);
    ASSERT_NE(lu, nullptr);
    // Adding the same method again gives back the lookup already there, not a second one.
    EXPECT_EQ(X509_STORE_add_lookup(s.get(), meth.m), lu);
    EXPECT_EQ(X509_LOOKUP_get0_store(lu), s.get());
    Answer answer;
    // The lookup gets a bare pointer to a local, which is taken back at the end of the test.
    X509_LOOKUP_set0_data(lu, &answer);

    Cert ca = cert("GoodCACert");
    ASSERT_EQ(X509_STORE_add_cert(s.get(), ca.get()), 1);
    Ctx ctx(s.get());
    X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(ca.get()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(X509_OBJECT_get0_cert(o), ca.get());
    EXPECT_EQ(ca->references, 3);  // the caller, the cache and the entry
    X509_OBJECT_release(o);
    // The cache had the certificate, so the lookup was not asked.
    EXPECT_EQ(answer.calls, 0);
    // Type 0 finds nothing in the cache; the lookup is asked and cannot help.
    EXPECT_EQ(X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_NONE, X509_get0_subject(ca.get())), nullptr);
    EXPECT_EQ(answer.calls, 1);

    // A cached CRL is used only when the lookup has nothing.
    Crl cached = crl("GoodCACRL"), fresh = crl("GoodCACRL");
    ASSERT_EQ(X509_STORE_add_crl(s.get(), cached.get()), 1);
    // Takes a reference of its own on fresh, beside the one the Crl holder has.
    X509_OBJECT_hold_crl(&answer.obj, fresh.get());
    o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CRL, X509_CRL_get0_issuer(cached.get()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(X509_OBJECT_get0_crl(o), fresh.get());
    // The lookup was asked although a CRL of that issuer was cached, and its answer won.
    EXPECT_EQ(answer.calls, 2);
    X509_OBJECT_release(o);
    // Must come before the next line: overwriting obj releases nothing, so the reference would
    // leak.
    X509_CRL_release(fresh.get());  // the reference held by answer.obj
    answer.obj = X509_OBJECT{};
    o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CRL, X509_CRL_get0_issuer(cached.get()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(X509_OBJECT_get0_crl(o), cached.get());
    EXPECT_EQ(answer.calls, 3);
    X509_OBJECT_release(o);

    // Looking for a list of CRLs asks the lookup too, which has nothing now. The one result is the
    // cached CRL, as a new reference.
    VARNEL_PTR_STACK* crls = X509_STORE_CTX_find_crls(&ctx.ctx, X509_CRL_get0_issuer(cached.get()));
    ASSERT_NE(crls, nullptr);
    EXPECT_EQ(VARNEL_sk_count(crls), 1);
    EXPECT_EQ(answer.calls, 4);
    VARNEL_sk_release_all(crls, [](void* p) { X509_CRL_release(static_cast<X509_CRL*>(p)); });
    // answer is destroyed before the store, being declared after it, so the lookup must not still
    // point to it when the store is released.
    X509_LOOKUP_set0_data(lu, nullptr);
}

TEST(X509Store, FindIssuerPrefersAValidOneThenTheLatestNotAfter) {
    Cert ca = cert("GoodCACert"), ee = cert("ValidCertificatePathTest1EE");
    const int64_t year = 365 * 86400;
    // Three copies with the same subject and different windows around the check time: ended two
    // years before it, ended one year before it, and open from a year before to a year after.
    Cert expired_early = with_validity(ca.get(), kIn2020 - 5 * year, kIn2020 - 2 * year);
    Cert expired_late = with_validity(ca.get(), kIn2020 - 5 * year, kIn2020 - 1 * year);
    Cert valid = with_validity(ca.get(), kIn2020 - year, kIn2020 + year);
    ASSERT_TRUE(expired_early && expired_late && valid);
    {
        Store s(X509_STORE_new());
        // The valid one goes in between the expired ones, so taking simply the first or the last
        // added would fail the test.
        for (X509* x : {expired_early.get(), valid.get(), expired_late.get()})
            ASSERT_EQ(X509_STORE_add_cert(s.get(), x), 1);
        Ctx ctx(s.get());
        ctx.at_time(kIn2020);
        X509* issuer = nullptr;
        ASSERT_EQ(X509_STORE_CTX_find_issuer(&issuer, &ctx.ctx, ee.get()), 1);
        EXPECT_EQ(issuer, valid.get());
        // The issuer comes with a reference that the caller has to release.
        X509_release(issuer);
    }
    {
        Store s(X509_STORE_new());
        // With no valid candidate the search still succeeds: the end one year back beats the end
        // two years back.
        for (X509* x : {expired_early.get(), expired_late.get()})
            ASSERT_EQ(X509_STORE_add_cert(s.get(), x), 1);
        Ctx ctx(s.get());
        ctx.at_time(kIn2020);
        X509* issuer = nullptr;
        ASSERT_EQ(X509_STORE_CTX_find_issuer(&issuer, &ctx.ctx, ee.get()), 1);
        EXPECT_EQ(issuer, expired_late.get());
        X509_release(issuer);
        // The issuer test of the context decides.
        ctx.ctx.check_issued = [](X509_STORE_CTX*, X509*, X509*) { return 0; };
        // issuer still holds the pointer released above. The failing call has to reset it to null,
        // or a caller could release it again.
        EXPECT_EQ(X509_STORE_CTX_find_issuer(&issuer, &ctx.ctx, ee.get()), 0);
        EXPECT_EQ(issuer, nullptr);
        // No certificate of the name.
        ctx.ctx.check_issued = nullptr;
        // The issuer of ca is the trust anchor, which was not added to this store.
        EXPECT_EQ(X509_STORE_CTX_find_issuer(&issuer, &ctx.ctx, ca.get()), 0);
    }
    // Both stores are gone by now, so a count above 1 would mean a leaked reference.
    EXPECT_EQ(valid->references, 1);
    EXPECT_EQ(expired_late->references, 1);
}

TEST(X509Store, FindCertsGivesTheRunOfTheName) {
    Store s(X509_STORE_new());
    Cert ca = cert("GoodCACert");
    Cert ca2 = with_serial(ca.get(), 12);
    Cert root = cert("TrustAnchorRootCertificate");
    // The root goes in between the two certificates of one name, yet the search must return just
    // those two.
    for (X509* x : {ca.get(), root.get(), ca2.get()})
        ASSERT_EQ(X509_STORE_add_cert(s.get(), x), 1);
    Ctx ctx(s.get());
    VARNEL_PTR_STACK* l = X509_STORE_CTX_find_certs(&ctx.ctx, X509_get0_subject(ca.get()));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(VARNEL_sk_count(l), 2);
    // Held by the test, the cache and the returned list.
    EXPECT_EQ(ca->references, 3);
    VARNEL_sk_release_all(l, [](void* p) { X509_release(static_cast<X509*>(p)); });
    Cert ee = cert("ValidCertificatePathTest1EE");
    // No match gives a null pointer, not an empty list.
    EXPECT_EQ(X509_STORE_CTX_find_certs(&ctx.ctx, X509_get0_subject(ee.get())), nullptr);
    // A context without a store finds nothing and must not fail in another way.
    Ctx none(nullptr);
    EXPECT_EQ(X509_STORE_CTX_find_certs(&none.ctx, X509_get0_subject(ca.get())), nullptr);
    EXPECT_EQ(X509_STORE_CTX_find_crls(&none.ctx, X509_get0_subject(ca.get())), nullptr);
}

TEST(X509Store, ReferencesAndLifeOfLookups) {
    // Static because the callbacks are plain function pointers, made from lambdas that cannot
    // capture locals. They are set to zero apart from the declaration so that a repeated run
    // starts afresh.
    static int stopped, destroyed;
    stopped = destroyed = 0;
    X509_LOOKUP_METH* m = X509_LOOKUP_meth_new("counted");
    X509_LOOKUP_meth_set_stop(m, [](X509_LOOKUP*) { return ++stopped; });
    X509_LOOKUP_meth_set_destroy(m, [](X509_LOOKUP*) { ++destroyed; });
    EXPECT_NE(X509_LOOKUP_meth_get_stop(m), nullptr);
    EXPECT_EQ(X509_LOOKUP_meth_get_start(m), nullptr);
    X509_STORE* s = X509_STORE_new();
    ASSERT_NE(X509_STORE_add_lookup(s, m), nullptr);
    // The store now has two references, so the first release below must leave the lookup running;
    // the second one stops and destroys it, once each.
    EXPECT_EQ(X509_STORE_add_ref(s), 1);
    X509_STORE_release(s);
    EXPECT_EQ(stopped, 0);
    X509_STORE_release(s);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(destroyed, 1);
    // Released after the store, whose lookup still calls stop and destroy through it.
    X509_LOOKUP_meth_release(m);

    // A method whose create refuses gives no lookup.
    X509_LOOKUP_METH* refusing = X509_LOOKUP_meth_new("refusing");
    X509_LOOKUP_meth_set_create(refusing, [](X509_LOOKUP*) { return 0; });
    EXPECT_EQ(X509_LOOKUP_new(refusing), nullptr);
    X509_LOOKUP_meth_release(refusing);
    // Calls without a method.
    EXPECT_EQ(X509_LOOKUP_control(nullptr, 1, nullptr, 0, nullptr), -1);
    // Starting and finding report 0 when there is no lookup, whereas control reports -1.
    EXPECT_EQ(X509_LOOKUP_start(nullptr), 0);
    EXPECT_EQ(X509_LOOKUP_find_by_alias(nullptr, 1, "a", 1, nullptr), 0);
    X509_STORE_release(nullptr);
}

TEST(X509Store, StepsAndParameters) {
    Store s(X509_STORE_new());
    // The getter shows only what was set; a new store has no function of its own here.
    EXPECT_EQ(X509_STORE_get_find_issuer(s.get()), nullptr);
    X509_STORE_set_find_issuer(s.get(), X509_STORE_CTX_find_issuer);
    EXPECT_EQ(X509_STORE_get_find_issuer(s.get()), X509_STORE_CTX_find_issuer);
    X509_STORE_set_find_crls(s.get(), X509_STORE_CTX_find_crls);
    EXPECT_EQ(X509_STORE_get_find_crls(s.get()), X509_STORE_CTX_find_crls);
    EXPECT_EQ(X509_STORE_add_flags(s.get(), X509_V_FLAG_TRUSTED_FIRST), 1);
    EXPECT_EQ(X509_STORE_use_depth(s.get(), 5), 1);
    // Flags and depth set on the store end up in its verification parameters.
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(X509_STORE_get0_verify_param(s.get())), 5);
    EXPECT_TRUE(X509_VERIFY_PARAM_flags(X509_STORE_get0_verify_param(s.get())) & X509_V_FLAG_TRUSTED_FIRST);
    // An unknown purpose is refused with 0, while the trust value 2 below is accepted.
    EXPECT_EQ(X509_STORE_use_purpose(s.get(), 99), 0);
    EXPECT_EQ(X509_STORE_use_trust(s.get(), 2), 1);
    Ctx ctx(s.get());
    EXPECT_EQ(X509_STORE_CTX_get0_owner(&ctx.ctx), s.get());
}

TEST(X509Store, ObjectEntries) {
    X509_OBJECT* o = X509_OBJECT_new();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(X509_OBJECT_type(o), X509_OBJ_NONE);
    // An entry that holds nothing yet still accepts the call.
    EXPECT_EQ(X509_OBJECT_add_ref(o), 1);
    Cert ca = cert("GoodCACert");
    Crl c = crl("GoodCACRL");
    ASSERT_EQ(X509_OBJECT_hold_cert(o, ca.get()), 1);
    EXPECT_EQ(X509_OBJECT_get0_cert(o), ca.get());
    // The getters check the type, so asking a certificate entry for a CRL gives null instead of a
    // pointer of the wrong kind.
    EXPECT_EQ(X509_OBJECT_get0_crl(o), nullptr);
    // The same entry changes from certificate to CRL, and has to drop its reference on the first.
    ASSERT_EQ(X509_OBJECT_hold_crl(o, c.get()), 1);
    EXPECT_EQ(ca->references, 1);  // the old object was released
    EXPECT_EQ(X509_OBJECT_type(o), X509_OBJ_CRL);
    EXPECT_EQ(X509_OBJECT_get0_crl(o), c.get());
    X509_OBJECT_release(o);
    // Without an entry to fill, the call fails and takes no certificate.
    EXPECT_EQ(X509_OBJECT_hold_cert(nullptr, ca.get()), 0);
    X509_OBJECT_release(nullptr);
}

}  // namespace
