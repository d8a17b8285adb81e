// CRL decoding and encoding, the values cached from the extensions, lookups
// by serial number and issuer, methods, and delta CRLs.
#include <gtest/gtest.h>

#include "internal/call.h"
#include "internal/pkey_der.h"
#include "tests/x509_crl/crl_fixtures.h"
#include "support/keygen.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/signature.h"

namespace {

using namespace crl_test;
using x509_test::oldest_reason;

// The tests decode PKITS CRLs and CRLs edited from them, and check the values the decoder caches,
// lookups by serial and issuer, setters, replaceable methods and the making of delta CRLs. Edited
// CRLs are encoded and decoded again, because the cached values are filled in while decoding and
// would not follow a change in place. The default method and its call counters are process-wide,
// so the method test restores the default before it ends. Checks that read the error queue need it
// emptied before the call they examine.
struct CacheCase {
    const char* name;
    uint32_t flags;      // of EXFLAG_CRITICAL, EXFLAG_INVALID, EXFLAG_FRESHEST
    int idp_flags;
    // Mask of the reasons the CRL covers. It is CRLDP_ALL_REASONS where the issuing distribution
    // point does not limit them.
    int idp_reasons;
    // Number of revoked entries; 0 also stands for a list that is absent.
    int entries;
    long crl_number;     // -1 absent
    long base_number;    // -1 absent
};

// The reason masks keep the first byte of the bit string low and the second byte high.
// keyCompromise and cACompromise are bits 1 and 2, counted from the top, so they give 0x40 + 0x20
// = 0x60. The remaining reasons of the first byte give 0x1f, and aACompromise, the top bit of the
// second byte, adds 0x8000, which makes 0x801f.
const CacheCase kCacheCases[] = {
    {"GoodCACRL", 0, 0, CRLDP_ALL_REASONS, 2, 1, -1},
    {"UnknownCRLExtensionCACRL", EXFLAG_CRITICAL, 0, CRLDP_ALL_REASONS, 1, 1, -1},
    {"UnknownCRLEntryExtensionCACRL", EXFLAG_CRITICAL, 0, CRLDP_ALL_REASONS, 1, 1, -1},
    {"onlyContainsUserCertsCACRL", 0, IDP_PRESENT | IDP_ONLYUSER, CRLDP_ALL_REASONS, 0, 1, -1},
    {"onlyContainsCACertsCACRL", 0, IDP_PRESENT | IDP_ONLYCA, CRLDP_ALL_REASONS, 0, 1, -1},
    {"onlyContainsAttributeCertsCACRL", 0, IDP_PRESENT | IDP_ONLYATTR, CRLDP_ALL_REASONS, 0, 1, -1},
    // keyCompromise and cACompromise (RFC 5280 5.2.5 ReasonFlags).
    {"onlySomeReasonsCA1compromiseCRL", 0, IDP_PRESENT | IDP_REASONS, 0x60, 1, 1, -1},
    // Every other reason, aACompromise from the second byte.
    {"onlySomeReasonsCA1otherreasonsCRL", 0, IDP_PRESENT | IDP_REASONS, 0x801f, 1, 1, -1},
    {"indirectCRLCA5CRL", 0, IDP_PRESENT | IDP_INDIRECT, CRLDP_ALL_REASONS, 11, 1, -1},
    {"distributionPoint1CACRL", 0, IDP_PRESENT, CRLDP_ALL_REASONS, 1, 1, -1},
    {"deltaCRLCA1CRL", EXFLAG_FRESHEST, 0, CRLDP_ALL_REASONS, 3, 1, -1},
    {"deltaCRLCA1deltaCRL", 0, 0, CRLDP_ALL_REASONS, 4, 5, 1},
};

// Turns an absent number into -1, the marker the table uses, so that one comparison covers both
// cases.
long value_or(const ASN1_INTEGER* i) { return i != nullptr ? ASN1_INTEGER_value(i) : -1; }

TEST(CrlDecode, PkitsCachedValues) {
    for (const CacheCase& c : kCacheCases) {
        SCOPED_TRACE(c.name);
        Bytes der = crl_der(c.name);
        ASSERT_FALSE(der.empty());
        Crl crl = decode(der);
        ASSERT_NE(crl, nullptr);
        // Encoding an untouched CRL must give back the same bytes, which the signature depends on.
        EXPECT_EQ(encode(crl.get()), der);
        // The mask also holds EXFLAG_NO_FINGERPRINT, which no row lists, so this line demands that
        // the fingerprint could be computed as well.
        EXPECT_EQ(crl->flags & (EXFLAG_CRITICAL | EXFLAG_INVALID | EXFLAG_FRESHEST | EXFLAG_NO_FINGERPRINT),
                  c.flags);
        EXPECT_TRUE(crl->flags & EXFLAG_SET);
        EXPECT_EQ(crl->idp_flags, c.idp_flags);
        EXPECT_EQ(crl->idp_reasons, c.idp_reasons);
        const VARNEL_PTR_STACK* list = X509_CRL_get0_revoked_list(crl.get());
        // A CRL that revokes nothing may have no list at all, so null is counted as 0 entries.
        EXPECT_EQ(list != nullptr ? VARNEL_sk_count(list) : 0, c.entries);
        EXPECT_EQ(value_or(crl->crl_number), c.crl_number);
        EXPECT_EQ(value_or(crl->base_crl_number), c.base_number);
        EXPECT_NE(crl->akid, nullptr);
        // The version field counts from zero, so 1 means a version 2 CRL, the version that may
        // carry extensions.
        EXPECT_EQ(X509_CRL_list_version(crl.get()), 1);
        EXPECT_EQ(X509_CRL_signature_nid(crl.get()), 668);  // sha256WithRSAEncryption
        // The fingerprint is the SHA-1 of the whole DER.
        unsigned char md[20];
        unsigned int mdlen = 0;
        ASSERT_EQ(EVP_DigestOneShot(der.data(), der.size(), md, &mdlen, EVP_builtin_sha1(), nullptr), 1);
        // The fingerprint is asked for before sha1_hash is read, so the comparison below does not
        // depend on when the hash is computed.
        ASSERT_NE(varl_x509_crl_fingerprint(crl.get()), nullptr);
        EXPECT_EQ(Bytes(md, md + 20), Bytes(crl->sha1_hash, crl->sha1_hash + 20));
    }
}

TEST(CrlDecode, GoodCaEntries) {
    Crl crl = pkits("GoodCACRL");
    ASSERT_NE(crl, nullptr);
    const VARNEL_PTR_STACK* list = X509_CRL_get0_revoked_list(crl.get());
    ASSERT_EQ(VARNEL_sk_count(list), 2);
    const auto* r0 = static_cast<const X509_REVOKED*>(VARNEL_sk_value(list, 0));
    EXPECT_EQ(ASN1_INTEGER_value(X509_REVOKED_get0_serial(r0)), 14);
    EXPECT_EQ(varl_x509_revoked_reason(r0), CRL_REASON_KEY_COMPROMISE);
    EXPECT_EQ(ASN1_TIME_compare_epoch(X509_REVOKED_get0_date(r0), 1262334600), 0);  // 100101083000Z
    // The entry names no certificate issuer, so the field stays null and the entry belongs to the
    // CRL's own issuer.
    EXPECT_EQ(r0->issuer, nullptr);
    EXPECT_EQ(ASN1_TIME_compare_epoch(X509_CRL_get0_this_update(crl.get()), 1262334600), 0);
    EXPECT_NE(X509_CRL_get0_next_update(crl.get()), nullptr);
    const ASN1_BIT_STRING* sig = nullptr;
    const X509_ALGOR* alg = nullptr;
    X509_CRL_get0_signature_parts(crl.get(), &sig, &alg);
    // An RSA signature is as long as the modulus, so 256 bytes means a 2048-bit key.
    EXPECT_EQ(sig->length, 256);
    EXPECT_EQ(OBJ_object_to_nid(alg->algorithm), 668);
}

// Each entry takes the certificate issuer of the last entry that named one
// (RFC 5280 5.3.3); entries before the first take the CRL issuer.
TEST(CrlDecode, IndirectEntriesInheritTheIssuer) {
    Crl crl = pkits("indirectCRLCA5CRL");
    ASSERT_NE(crl, nullptr);
    const VARNEL_PTR_STACK* list = X509_CRL_get0_revoked_list(crl.get());
    // Entries are read by their position in the file. A lookup may sort the list, so none is made
    // before these checks.
    auto at = [list](int i) { return static_cast<const X509_REVOKED*>(VARNEL_sk_value(list, i)); };
    // The issuer lists are held once in crl->issuers and entries point at them, so inheritance is
    // checked by comparing addresses. Entries 1 to 3 share list 0, entries 4 and 6 share list 1,
    // entry 7 has list 2 and entry 10 has list 3.
    ASSERT_EQ(VARNEL_sk_count(crl->issuers), 4);
    EXPECT_EQ(at(0)->issuer, nullptr);
    EXPECT_EQ(at(1)->issuer, VARNEL_sk_value(crl->issuers, 0));
    EXPECT_EQ(at(2)->issuer, at(1)->issuer);
    EXPECT_EQ(at(3)->issuer, at(1)->issuer);
    EXPECT_EQ(at(4)->issuer, VARNEL_sk_value(crl->issuers, 1));
    EXPECT_EQ(at(6)->issuer, at(4)->issuer);
    EXPECT_EQ(at(7)->issuer, VARNEL_sk_value(crl->issuers, 2));
    EXPECT_EQ(at(10)->issuer, VARNEL_sk_value(crl->issuers, 3));
}

// What lies around the kept body must be DER.
TEST(CrlDecode, RefusesNonDerAndTruncatedInput) {
    Bytes der = crl_der("GoodCACRL");
    // The edit below rewrites the length header by position, so the test stops if the file does
    // not start with this form.
    ASSERT_EQ(der[1], 0x82);  // outer length in two bytes
    // The same length in three bytes is BER, not DER.
    Bytes ber = der;
    // The header 82 hi lo becomes 83 00 hi lo: the same number, written one byte longer. DER asks
    // for the shortest form, so the decoder has to refuse it.
    ber[1] = 0x83;
    ber.insert(ber.begin() + 2, 0x00);
    ERR_empty_queue();
    EXPECT_EQ(decode(ber), nullptr);
    EXPECT_NE(ERR_peek_oldest_code(), 0u);
    // The cuts run from no input at all, through a broken header and half a body, to a single
    // missing byte at the end.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{10}, der.size() / 2, der.size() - 1}) {
        Bytes part(der.begin(), der.begin() + static_cast<long>(cut));
        const unsigned char* p = part.data();
        EXPECT_EQ(X509_CRL_from_der(nullptr, &p, static_cast<long>(part.size())), nullptr) << cut;
    }
    ERR_empty_queue();
    const unsigned char* p = der.data();
    Bytes with_tail = der;
    // One stray byte follows the CRL. Decoding must still succeed and leave the pointer on that
    // byte, so that a caller can read on from there.
    with_tail.push_back(0);
    p = with_tail.data();
    Crl one(X509_CRL_from_der(nullptr, &p, static_cast<long>(with_tail.size())));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(p, with_tail.data() + der.size());  // reads one CRL only
}

// A CRL built field by field, with the extensions of the case, decoded
// again.
Crl built(void (*extend)(X509_CRL*)) {
    // extend is a plain function pointer, so the lambdas passed in must not capture anything. A
    // null result means that the fixture or the edit failed, and the caller asserts on it.
    Crl base = pkits("GoodCACRL");
    if (base == nullptr)
        return nullptr;
    return edited(base.get(), extend);
}

TEST(CrlDecode, InconsistentExtensionsMarkTheCrlInvalid) {
    struct Case {
        const char* what;
        void (*extend)(X509_CRL*);
        uint32_t flags;
        int idp_flags;
    };
    const Case cases[] = {
        {"user and CA certificates only",
         [](X509_CRL* c) {
             ISSUING_DIST_POINT* idp = ISSUING_DIST_POINT_create();
             // The two restrictions contradict each other, since no certificate fits both. The
             // decoder records this in idp_flags as IDP_INVALID and leaves the CRL's general flags
             // clear.
             idp->onlyuser = 1;
             idp->onlyCA = 1;
             set_ext(c, 770, idp, 1);
             ISSUING_DIST_POINT_release(idp);
         },
         0, IDP_PRESENT | IDP_ONLYUSER | IDP_ONLYCA | IDP_INVALID},
        {"delta indicator without a CRL number",
         [](X509_CRL* c) {
             // A delta CRL has to carry its own number besides the base number. The case adds the
             // indicator and then takes the CRL number away.
             ASN1_INTEGER* one = integer(1);
             set_ext(c, 140, one, 1);
             ASN1_INTEGER_destroy(one);
             // Removal hands the extension to the caller, so it is released in the same statement.
             X509_EXTENSION_release(X509v3_remove_ext_at(c->crl.extensions,
                                                        X509v3_find_ext_by_NID(c->crl.extensions, 88, -1)));
         },
         EXFLAG_INVALID, 0},
        {"CRL number twice",
         [](X509_CRL* c) {
             X509_EXTENSION* ex = X509v3_ext_at(c->crl.extensions, X509v3_find_ext_by_NID(c->crl.extensions, 88, -1));
             // The list does not take over ex, so an extension already in it can be added once
             // more, and the CRL number ends up in the list twice.
             X509v3_add_ext(&c->crl.extensions, ex, -1);
         },
         EXFLAG_INVALID, 0},
        {"undecodable issuing distribution point",
         [](X509_CRL* c) {
             ASN1_OCTET_STRING* junk = ASN1_OCTET_STRING_create();
             // The value is well-formed DER of the wrong type. The CRL as a whole still decodes,
             // and the failure appears when the extension's own value is decoded.
             ASN1_STRING_set(junk, "\x02\x01\x00", 3);
             X509_EXTENSION* ex = X509_EXTENSION_create_by_NID(nullptr, 770, 1, junk);
             X509v3_add_ext(&c->crl.extensions, ex, -1);
             X509_EXTENSION_release(ex);
             ASN1_OCTET_STRING_destroy(junk);
         },
         EXFLAG_INVALID, 0},
        {"critical unknown extension",
         [](X509_CRL* c) {
             ASN1_OCTET_STRING* v = ASN1_OCTET_STRING_create();
             ASN1_STRING_set(v, "\x05\x00", 2);
             ASN1_OBJECT* obj = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
             X509_EXTENSION* ex = X509_EXTENSION_create_by_OBJ(nullptr, obj, 1, v);
             // The extension is well formed but its OID is unknown, so the CRL is flagged as
             // critical and not as invalid.
             X509v3_add_ext(&c->crl.extensions, ex, -1);
             ASN1_OBJECT_destroy(obj);
             X509_EXTENSION_release(ex);
             ASN1_OCTET_STRING_destroy(v);
         },
         EXFLAG_CRITICAL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Crl crl = built(c.extend);
        ASSERT_NE(crl, nullptr);
        // Other flags are masked out, because decoding sets more of them than the case describes.
        EXPECT_EQ(crl->flags & (EXFLAG_INVALID | EXFLAG_CRITICAL), c.flags);
        EXPECT_EQ(crl->idp_flags, c.idp_flags);
    }
    ERR_empty_queue();
}

TEST(CrlDecode, UndecodableReasonStopsTheEntryScan) {
    Crl base = pkits("GoodCACRL");
    ASSERT_NE(base, nullptr);
    Crl crl = edited(base.get(), [](X509_CRL* c) {
        // Changing the tag byte alone keeps all lengths right, so the CRL still parses, and the
        // error is confined to the reason code of the first entry.
        auto* r = static_cast<X509_REVOKED*>(VARNEL_sk_value(c->crl.revoked, 0));
        X509_EXTENSION* ex = X509v3_ext_at(r->extensions, 0);
        ex->value.data[0] = 0x02;  // an INTEGER where the ENUMERATED belongs
    });
    ASSERT_NE(crl, nullptr);
    EXPECT_TRUE(crl->flags & EXFLAG_INVALID);
    ERR_empty_queue();
}

TEST(CrlLookup, BySerial) {
    Crl crl = pkits("GoodCACRL");
    ASSERT_NE(crl, nullptr);
    struct Case {
        long serial;
        int result;
    };
    // Serials 14 and 15 are listed, and 13 and 16 lie just outside them. -14 has the same
    // magnitude as 14, so it is found wrongly if the sign is ignored.
    for (const Case& c : {Case{14, 1}, Case{15, 1}, Case{13, 0}, Case{16, 0}, Case{-14, 0}}) {
        ASN1_INTEGER* s = integer(c.serial);
        X509_REVOKED* r = nullptr;
        EXPECT_EQ(X509_CRL_find_serial(crl.get(), &r, s), c.result) << c.serial;
        if (c.result == 1) {
            ASSERT_NE(r, nullptr);
            // r points into the CRL's list and is not released; comparing its serial shows that
            // the right entry came back and not just the right answer.
            EXPECT_EQ(ASN1_INTEGER_compare(X509_REVOKED_get0_serial(r), s), 0);
        }
        ASN1_INTEGER_destroy(s);
    }
}

TEST(CrlLookup, LongAndNegativeSerials) {
    Crl lng = pkits("LongSerialNumberCACRL");
    Crl neg = pkits("NegativeSerialNumberCACRL");
    ASSERT_NE(lng, nullptr);
    ASSERT_NE(neg, nullptr);
    // 20 octets, the most RFC 5280 4.1.2.2 allows.
    Bytes der = tamzel_test::hex("02147f0102030405060708090a0b0c0d0e0f10111213");
    const unsigned char* p = der.data();
    ASN1_INTEGER* s = ASN1_INTEGER_from_der(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_EQ(X509_CRL_find_serial(lng.get(), nullptr, s), 1);
    // Flipping the lowest bit changes the serial by one and keeps its length, so the comparison
    // has to reach the last byte to tell the two apart.
    s->data[s->length - 1] ^= 1;
    EXPECT_EQ(X509_CRL_find_serial(lng.get(), nullptr, s), 0);
    ASN1_INTEGER_destroy(s);
    // -1 and 1 have the same magnitude byte, so the sign alone decides between the hit and the
    // miss.
    ASN1_INTEGER* m1 = integer(-1);
    ASN1_INTEGER* p1 = integer(1);
    EXPECT_EQ(X509_CRL_find_serial(neg.get(), nullptr, m1), 1);
    EXPECT_EQ(X509_CRL_find_serial(neg.get(), nullptr, p1), 0);
    ASN1_INTEGER_destroy(m1);
    ASN1_INTEGER_destroy(p1);
}

// Entries appended out of order are sorted by the first lookup; an entry
// listed as removeFromCRL answers 2.
TEST(CrlLookup, UnsortedEntriesAndRemoveFromCrl) {
    Crl crl(X509_CRL_create());
    ASSERT_NE(crl, nullptr);
    // Each entry is handed over to the CRL, which releases it later. This is why the loop keeps no
    // pointer to it.
    for (long s : {9L, 3L, 700L, 5L, 1L})
        ASSERT_EQ(X509_CRL_add0_revoked(crl.get(), entry(s)), 1);
    // The entry is fetched before the first lookup, while the list is still in the order of
    // adding: 9, 3, 700, 5, 1, so index 3 is serial 5. The pointer stays good after sorting,
    // because sorting moves pointers and not entries.
    X509_REVOKED* r5 = static_cast<X509_REVOKED*>(VARNEL_sk_value(crl->crl.revoked, 3));
    // The cached field is set directly, so the CRL needs no reason extension and no decoding for
    // this case.
    r5->reason = CRL_REASON_REMOVE_FROM_CRL;
    for (long s : {1L, 3L, 9L, 700L}) {
        ASN1_INTEGER* i = integer(s);
        X509_REVOKED* r = nullptr;
        EXPECT_EQ(X509_CRL_find_serial(crl.get(), &r, i), 1) << s;
        ASN1_INTEGER_destroy(i);
    }
    ASN1_INTEGER* five = integer(5);
    X509_REVOKED* r = nullptr;
    EXPECT_EQ(X509_CRL_find_serial(crl.get(), &r, five), 2);
    EXPECT_EQ(r, r5);
    ASN1_INTEGER_destroy(five);
    ASN1_INTEGER* four = integer(4);
    EXPECT_EQ(X509_CRL_find_serial(crl.get(), nullptr, four), 0);
    ASN1_INTEGER_destroy(four);
    // Ordering numbers the entries.
    ASSERT_EQ(X509_CRL_order_revoked(crl.get()), 1);
    // The sorted serials are 1, 3, 5, 9 and 700, so their sequence numbers run from 0 to 4 and the
    // last position holds 700.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(static_cast<X509_REVOKED*>(VARNEL_sk_value(crl->crl.revoked, i))->sequence, i);
    EXPECT_EQ(ASN1_INTEGER_value(
                  X509_REVOKED_get0_serial(static_cast<X509_REVOKED*>(VARNEL_sk_value(crl->crl.revoked, 4)))),
              700);
}

// An indirect CRL: an entry naming a certificate issuer matches only that
// issuer; two entries with one serial and different issuers are told apart.
TEST(CrlLookup, IndirectIssuers) {
    Crl crl = pkits("indirectCRLCA5CRL");
    ASSERT_NE(crl, nullptr);
    const X509_NAME* crl_issuer = X509_CRL_get0_issuer(crl.get());
    // Takes the directory name out of the first general name of an issuer list. The name is
    // borrowed from crl.
    auto dirname = [&crl](int list) {
        auto* gens = static_cast<GENERAL_NAMES*>(VARNEL_sk_value(crl->issuers, list));
        return static_cast<const GENERAL_NAME*>(VARNEL_sk_value(gens, 0))->d.directoryName;
    };
    const X509_NAME* ca6 = dirname(0);
    const X509_NAME* ca7 = dirname(1);
    // The two issuers must differ, or the checks that tell them apart would prove nothing.
    ASSERT_NE(X509_NAME_compare(ca6, ca7), 0);
    // The method's lookup is called directly because X509_CRL_find_serial has no parameter for an
    // issuer. The entry found is dropped here, and just the result code is returned.
    auto lookup = [&crl](long serial, const X509_NAME* issuer) {
        ASN1_INTEGER* s = integer(serial);
        X509_REVOKED* r = nullptr;
        int rv = tamzel::call(crl->meth->crl_lookup, crl.get(), &r, static_cast<const ASN1_INTEGER*>(s), issuer);
        ASN1_INTEGER_destroy(s);
        return rv;
    };
    // Serial 1 names no certificate issuer, so it belongs to the CRL's issuer. A null issuer asks
    // for the same thing, and any other name misses.
    EXPECT_EQ(lookup(1, nullptr), 1);
    EXPECT_EQ(lookup(1, crl_issuer), 1);
    EXPECT_EQ(lookup(1, ca6), 0);
    EXPECT_EQ(lookup(3, nullptr), 0);  // names CA6, not the CRL issuer
    EXPECT_EQ(lookup(3, ca6), 1);
    EXPECT_EQ(lookup(3, ca7), 0);
    EXPECT_EQ(lookup(6, ca7), 1);
    EXPECT_EQ(lookup(6, ca6), 0);

    // The same serial twice, for two issuers: the matching entry is found.
    Crl two = edited(crl.get(), [](X509_CRL* c) {
        // Entry 4 belongs to ca7, and its clone brings its extensions along. Given serial 3, which
        // an entry of ca6 already uses, the CRL then lists the same serial for both issuers.
        auto* copy = X509_REVOKED_clone(static_cast<X509_REVOKED*>(VARNEL_sk_value(c->crl.revoked, 4)));
        ASN1_INTEGER* s = integer(3);
        X509_REVOKED_set1_serial(copy, s);
        // The setter made its own copy, so the number can be destroyed here.
        ASN1_INTEGER_destroy(s);
        X509_CRL_add0_revoked(c, copy);
    });
    ASSERT_NE(two, nullptr);
    // A lookup that stopped at the first entry with serial 3 would fail for one of the two names.
    for (const X509_NAME* nm : {ca6, ca7}) {
        ASN1_INTEGER* s = integer(3);
        X509_REVOKED* r = nullptr;
        ASSERT_EQ(tamzel::call(two->meth->crl_lookup, two.get(), &r, static_cast<const ASN1_INTEGER*>(s), nm), 1);
        ASSERT_NE(r->issuer, nullptr);
        // The answer code is 1 for both names, so the issuer of the returned entry is what shows
        // that the right one was chosen.
        const auto* g = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(r->issuer, 0));
        EXPECT_EQ(X509_NAME_compare(g->d.directoryName, nm), 0);
        ASN1_INTEGER_destroy(s);
    }
}

TEST(CrlRecord, SettersAndCopies) {
    // The property query is set here so that the clone further down can be checked for carrying it
    // along.
    Crl crl(X509_CRL_create_ex(nullptr, "provider=default"));
    ASSERT_NE(crl, nullptr);
    Crl good = pkits("GoodCACRL");
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(X509_CRL_set1_issuer(crl.get(), X509_CRL_get0_issuer(good.get())), 1);
    ASSERT_EQ(X509_ALGOR_copy_into(&crl->crl.sig_alg, &good->crl.sig_alg), 1);
    ASSERT_EQ(X509_ALGOR_copy_into(&crl->sig_alg, &good->sig_alg), 1);
    EXPECT_EQ(X509_CRL_list_version(crl.get()), 0);
    ASSERT_EQ(X509_CRL_set_list_version(crl.get(), 1), 1);
    EXPECT_EQ(X509_CRL_list_version(crl.get()), 1);
    ASN1_TIME* t = ASN1_TIME_from_epoch(nullptr, 1700000000);
    ASSERT_EQ(X509_CRL_set1_this_update(crl.get(), t), 1);
    // The setter receives the very object the CRL already holds. If it freed the old time before
    // copying the new one, it would read freed memory, and the check below would see a wrong time.
    EXPECT_EQ(X509_CRL_set1_this_update(crl.get(), X509_CRL_this_update(crl.get())), 1);  // same object
    EXPECT_EQ(ASN1_TIME_compare_epoch(X509_CRL_get0_this_update(crl.get()), 1700000000), 0);
    EXPECT_EQ(X509_CRL_get0_next_update(crl.get()), nullptr);
    ASN1_TIME_destroy(t);
    X509_REVOKED* r = entry(42);
    const ASN1_INTEGER* serial = X509_REVOKED_get0_serial(r);
    // The same self-assignment for the serial: the borrowed pointer must still read 42 afterwards.
    EXPECT_EQ(X509_REVOKED_set1_serial(r, serial), 1);
    EXPECT_EQ(ASN1_INTEGER_value(serial), 42);
    X509_REVOKED* copy = X509_REVOKED_clone(r);
    ASSERT_NE(copy, nullptr);
    // The comparison takes pointers to pointers, as a sort callback does, so it needs two
    // variables whose addresses can be passed.
    const X509_REVOKED* pa = r;
    const X509_REVOKED* pb = copy;
    EXPECT_EQ(X509_REVOKED_compare(&pa, &pb), 0);
    X509_REVOKED_release(copy);
    // From here on r belongs to the CRL and must not be released by the test.
    ASSERT_EQ(X509_CRL_add0_revoked(crl.get(), r), 1);
    Crl dup(X509_CRL_clone(crl.get()));
    ASSERT_NE(dup, nullptr);
    ASSERT_NE(dup->propq, nullptr);
    EXPECT_STREQ(dup->propq, "provider=default");
    // Equal text at a different address shows that the clone has its own string, so either CRL can
    // be released first.
    EXPECT_NE(dup->propq, crl->propq);
    // The extra reference is dropped at once. The smart pointer still holds the first one and
    // releases the CRL at the end of the test.
    EXPECT_EQ(X509_CRL_add_ref(crl.get()), 1);
    X509_CRL_release(crl.get());
}

// A method counts its calls; new CRLs take the default set at their making.
int g_inits, g_frees, g_lookups;
// The comma expression counts the call and then returns 1, which reports success to the library.
int count_init(X509_CRL*) { return ++g_inits, 1; }
int count_free(X509_CRL*) { return ++g_frees, 1; }
int fail_init(X509_CRL*) { return 0; }
// The built-in lookup answers 0, 1 or 2 in the tests above, so a 7 can only have come from this
// method.
int count_lookup(X509_CRL*, X509_REVOKED**, const ASN1_INTEGER*, const X509_NAME*) { return ++g_lookups, 7; }

TEST(CrlMethod, DefaultMethodAndHooks) {
    g_inits = g_frees = g_lookups = 0;
    // The last argument, the verify function, is left out so that the test can see what a CRL
    // without one answers.
    X509_CRL_METHOD* m = X509_CRL_METHOD_new(count_init, count_free, count_lookup, nullptr);
    ASSERT_NE(m, nullptr);
    X509_CRL_use_default_method(m);
    {
        // The inner scope makes the CRL go away before the check that the free function ran once.
        Crl crl = pkits("GoodCACRL");
        ASSERT_NE(crl, nullptr);
        EXPECT_EQ(g_inits, 1);
        int data = 0;
        // The pointer is stored for the method's own use and handed back unchanged. It refers to a
        // local variable, which here is declared after the CRL and is not touched at its release.
        X509_CRL_set_method_data(crl.get(), &data);
        EXPECT_EQ(X509_CRL_method_data(crl.get()), &data);
        ASN1_INTEGER* s = integer(14);
        EXPECT_EQ(X509_CRL_find_serial(crl.get(), nullptr, s), 7);
        EXPECT_EQ(g_lookups, 1);
        ASN1_INTEGER_destroy(s);
        EXPECT_EQ(X509_CRL_verify_signature(crl.get(), nullptr), 0);  // no verify
    }
    EXPECT_EQ(g_frees, 1);  // once, at the release
    // Null brings the built-in method back. The count of inits staying at 1 in the next block
    // shows that new CRLs no longer use the counting one.
    X509_CRL_use_default_method(nullptr);
    {
        Crl crl = pkits("GoodCACRL");
        ASSERT_NE(crl, nullptr);
        EXPECT_EQ(g_inits, 1);
        ASN1_INTEGER* s = integer(14);
        EXPECT_EQ(X509_CRL_find_serial(crl.get(), nullptr, s), 1);
        ASN1_INTEGER_destroy(s);
    }
    // The method is released after the CRL that used it and after it has stopped being the
    // default, so nothing refers to it any more.
    X509_CRL_METHOD_release(m);
    // An init that fails fails the decoding.
    X509_CRL_METHOD* bad = X509_CRL_METHOD_new(fail_init, nullptr, nullptr, nullptr);
    X509_CRL_use_default_method(bad);
    EXPECT_EQ(pkits("GoodCACRL"), nullptr);
    // The default is reset before bad is released. In the other order, the next CRL made in this
    // process would take a method that no longer exists.
    X509_CRL_use_default_method(nullptr);
    X509_CRL_METHOD_release(bad);
    ERR_empty_queue();
}

// Signs and verifies with one RSA key, using a signing and a verifying context that are new for
// each test, and keeps GoodCACRL as the base. A test derives its newer CRL from that base and
// passes both to X509_CRL_diff.
class CrlDiff : public testing::Test {
protected:
    // The key is made once for the suite. release() takes it out of its smart pointer, so
    // TearDownTestSuite has to free it.
    static void SetUpTestSuite() { key_ = tamzel_test::rsa_key().release(); }
    static void TearDownTestSuite() {
        EVP_PKEY_release(key_);
        key_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(key_, nullptr);
        sign_ctx_ = EVP_MD_CTX_alloc();
        verify_ctx_ = EVP_MD_CTX_alloc();
        // Both contexts are started with SHA-256 and the same key, so what one signs the other has
        // to accept.
        ASSERT_EQ(EVP_DigestSignStart(sign_ctx_, nullptr, EVP_builtin_sha256(), nullptr, key_), 1);
        ASSERT_EQ(EVP_DigestVerifyStart(verify_ctx_, nullptr, EVP_builtin_sha256(), nullptr, key_), 1);
        base_ = pkits("GoodCACRL");
        ASSERT_NE(base_, nullptr);
        // A test that reads the queue should see just its own errors, so whatever the setup left
        // is dropped.
        ERR_empty_queue();
    }
    void TearDown() override {
        EVP_MD_CTX_dispose(sign_ctx_);
        EVP_MD_CTX_dispose(verify_ctx_);
        ERR_empty_queue();
    }
    // GoodCACRL numbered n, listing serials 14, 15 and the extra ones.
    Crl newer(long n, std::initializer_list<long> extra) {
        // The edit works on a clone, so base_ keeps number 1 and its two entries. Both n and extra
        // are captured by reference, which is fine because edited runs the lambda before it
        // returns.
        return edited(base_.get(), [&](X509_CRL* c) {
            set_number(c, n);
            for (long s : extra)
                X509_CRL_add0_revoked(c, entry(s));
        });
    }
    // Checks the signature over the body against the CRL's own algorithm and signature fields,
    // with the fixture's key. The result is 1 for a match and 0 for a body that was changed after
    // signing.
    int verify(X509_CRL* crl) {
        return ASN1_item_verify_ctx(X509_CRL_INFO_item(), &crl->sig_alg, &crl->signature, &crl->crl, verify_ctx_);
    }
    static EVP_PKEY* key_;
    EVP_MD_CTX* sign_ctx_ = nullptr;
    EVP_MD_CTX* verify_ctx_ = nullptr;
    Crl base_;
};
EVP_PKEY* CrlDiff::key_ = nullptr;

TEST_F(CrlDiff, DeltaOfTwoFullCrls) {
    Crl n = newer(3, {20, 2});
    ASSERT_NE(n, nullptr);
    // Without a key the inputs are not verified and the result comes back unsigned, so the test
    // signs it further down.
    Crl delta(X509_CRL_diff(base_.get(), n.get(), nullptr, nullptr));
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(X509_CRL_list_version(delta.get()), 1);
    EXPECT_EQ(X509_NAME_compare(X509_CRL_get0_issuer(delta.get()), X509_CRL_get0_issuer(n.get())), 0);
    const VARNEL_PTR_STACK* list = X509_CRL_get0_revoked_list(delta.get());
    // Serials 14 and 15 are in both CRLs and are left out. What remains is 20 and 2, in the order
    // in which they were added and not sorted by number.
    ASSERT_EQ(VARNEL_sk_count(list), 2);
    EXPECT_EQ(ASN1_INTEGER_value(X509_REVOKED_get0_serial(static_cast<X509_REVOKED*>(VARNEL_sk_value(list, 0)))), 20);
    EXPECT_EQ(ASN1_INTEGER_value(X509_REVOKED_get0_serial(static_cast<X509_REVOKED*>(VARNEL_sk_value(list, 1)))), 2);
    // The delta CRL indicator is critical and holds the base's number.
    const VARNEL_PTR_STACK* exts = X509_CRL_get0_ext_list(delta.get());
    // The search starts at the beginning of the list. Asserting that the index is not negative
    // keeps the next line from asking for an extension at -1.
    int i = X509v3_find_ext_by_NID(exts, 140, -1);
    ASSERT_GE(i, 0);
    EXPECT_EQ(X509_EXTENSION_is_critical(X509v3_ext_at(exts, i)), 1);

    // Signed, it decodes as a delta of base number 1 with CRL number 3, and
    // its signature covers the body.
    ASSERT_GT(X509_CRL_sign_ctx(delta.get(), sign_ctx_), 0);
    Crl back = decode(encode(delta.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(value_or(back->base_crl_number), 1);
    EXPECT_EQ(value_or(back->crl_number), 3);
    EXPECT_EQ(X509_CRL_signature_nid(back.get()), 668);
    EXPECT_EQ(verify(back.get()), 1);
    // The extra entry changes the body while the old signature is carried over, so the signature
    // must no longer match.
    Crl changed = edited(back.get(), [](X509_CRL* c) { X509_CRL_add0_revoked(c, entry(99)); });
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(verify(changed.get()), 0);
    ERR_empty_queue();
}

// With a key both CRLs must verify with it.
TEST_F(CrlDiff, KeyedInputsMustVerify) {
    Crl n = newer(2, {30});
    ASSERT_NE(n, nullptr);
    // Both CRLs still carry the signature made for GoodCACRL by its issuer, which the fixture's
    // key cannot verify, so no delta is made.
    EXPECT_EQ(X509_CRL_diff(base_.get(), n.get(), key_, nullptr), nullptr);
    EXPECT_EQ(static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())), X509_R_CRL_VERIFY_FAILURE);
    // Both signed by the key: the delta is made and signed with it.
    ASSERT_GT(X509_CRL_sign(base_.get(), key_, EVP_builtin_sha256()), 0);
    ASSERT_GT(X509_CRL_sign(n.get(), key_, EVP_builtin_sha256()), 0);
    ERR_empty_queue();
    Crl delta(X509_CRL_diff(base_.get(), n.get(), key_, EVP_builtin_sha256()));
    ASSERT_NE(delta, nullptr);
    // The digest passed to X509_CRL_diff was used to sign the delta, so no separate signing step
    // is needed before it verifies.
    EXPECT_EQ(verify(delta.get()), 1);
}

TEST_F(CrlDiff, Refusals) {
    // Number 1 is also the number of the base, so the extra entry alone does not make this CRL
    // newer.
    Crl same = newer(1, {20});
    Crl other_issuer = edited(base_.get(), [](X509_CRL* c) {
        // The variants for issuer, key identifier and distribution point are numbered 2, above the
        // base's 1, so the number check cannot be what refuses them.
        set_number(c, 2);
        X509_NAME* nm = X509_NAME_create();
        X509_NAME_append_by_txt(nm, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("Other"), -1,
                                -1, 0);
        X509_CRL_set1_issuer(c, nm);
        X509_NAME_release(nm);
    });
    Crl no_number = edited(base_.get(), [](X509_CRL* c) {
        X509_EXTENSION_release(
            X509v3_remove_ext_at(c->crl.extensions, X509v3_find_ext_by_NID(c->crl.extensions, 88, -1)));
    });
    Crl other_akid = edited(base_.get(), [](X509_CRL* c) {
        set_number(c, 2);
        X509_EXTENSION* ex = X509v3_ext_at(c->crl.extensions, X509v3_find_ext_by_NID(c->crl.extensions, 90, -1));
        // One bit of the last byte changes the key identifier and leaves all lengths right, so the
        // extension still decodes and just its value differs.
        ex->value.data[ex->value.length - 1] ^= 1;
    });
    Crl with_idp = edited(base_.get(), [](X509_CRL* c) {
        set_number(c, 2);
        ISSUING_DIST_POINT* idp = ISSUING_DIST_POINT_create();
        idp->onlyuser = 1;
        set_ext(c, 770, idp, 1);
        ISSUING_DIST_POINT_release(idp);
    });
    // These two are a real delta CRL and a full CRL from PKITS, used in both orders to see that a
    // delta is refused as either input.
    Crl delta = pkits("deltaCRLCA1deltaCRL");
    Crl delta_base = pkits("deltaCRLCA1CRL");
    for (X509_CRL* c : {same.get(), other_issuer.get(), no_number.get(), other_akid.get(), with_idp.get(),
                        delta.get(), delta_base.get()})
        ASSERT_NE(c, nullptr);
    struct Case {
        const char* what;
        X509_CRL* base;
        X509_CRL* newer;
        int reason;
    };
    // The first two rows use the same pair in both orders. Both CRLs are numbered 1, so neither
    // counts as newer than the other.
    const Case cases[] = {
        {"same number", base_.get(), same.get(), X509_R_NEWER_CRL_NOT_NEWER},
        {"older newer", same.get(), base_.get(), X509_R_NEWER_CRL_NOT_NEWER},
        {"issuer", base_.get(), other_issuer.get(), X509_R_ISSUER_MISMATCH},
        {"no number", base_.get(), no_number.get(), X509_R_NO_CRL_NUMBER},
        {"akid", base_.get(), other_akid.get(), X509_R_AKID_MISMATCH},
        {"idp", base_.get(), with_idp.get(), X509_R_IDP_MISMATCH},
        {"newer is a delta", delta_base.get(), delta.get(), X509_R_CRL_ALREADY_DELTA},
        {"base is a delta", delta.get(), delta_base.get(), X509_R_CRL_ALREADY_DELTA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // oldest_reason looks at the first queued error, so an error left by the previous row
        // would be taken for this one's.
        ERR_empty_queue();
        EXPECT_EQ(X509_CRL_diff(c.base, c.newer, nullptr, nullptr), nullptr);
        EXPECT_EQ(oldest_reason(), c.reason);
    }
}

TEST(CrlExtMatch, Cases) {
    Crl a = pkits("GoodCACRL");
    Crl b = pkits("GoodCACRL");
    Crl other = pkits("UnknownCRLExtensionCACRL");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(x509_crl_ext_match(a.get(), b.get(), 90), 1);      // equal values
    EXPECT_EQ(x509_crl_ext_match(a.get(), other.get(), 90), 0);  // different keys
    EXPECT_EQ(x509_crl_ext_match(a.get(), other.get(), 770), 1); // both absent
    Crl twice = edited(a.get(), [](X509_CRL* c) {
        // The first extension is added a second time, which leaves two with the same NID in one
        // CRL.
        X509v3_add_ext(&c->crl.extensions, X509v3_ext_at(c->crl.extensions, 0), -1);
    });
    ASSERT_NE(twice, nullptr);
    // The NID is read from whatever extension comes first in a, so the check follows the one that
    // was doubled. Even a CRL compared with itself gives 0, because a repeated extension has no
    // single value to compare.
    EXPECT_EQ(x509_crl_ext_match(twice.get(), twice.get(), OBJ_object_to_nid(X509_EXTENSION_object(
                                                                X509v3_ext_at(X509_CRL_get0_ext_list(a.get()), 0)))),
              0);
}

}  // namespace
