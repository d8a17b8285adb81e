// Nonces, the OCSP extensions with their methods and constructors, the
// status texts and the printers.
#include "ocsp/ocsp_der.h"
#include "ocsp/ocsp_pki.h"
#include "varnel/objects.h"

namespace {

using namespace ocsp_der;

// Some tests provoke failures on purpose, such as times that do not parse, and these may leave
// entries in the error queue. Emptying it after each test keeps them from leaking into the next
// one.
struct OcspExt : testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

// Copies by the stored length, not up to a terminator, so contents holding zero bytes come through
// whole.
Der str(const ASN1_STRING* s) { return Der(reinterpret_cast<const char*>(s->data), static_cast<size_t>(s->length)); }

// Runs a printer against a memory BIO and returns what it wrote. The printer's own return value
// goes to result when the caller passes one; otherwise it is dropped and only the text is
// compared.
std::string printed(const std::function<int(BIO*)>& print, int* result = nullptr) {
    BIO* mem = BIO_create(BIO_sink_memory());
    const int r = print(mem);
    if (result != nullptr) *result = r;
    char* p = nullptr;
    // BIO_CTRL_INFO points p at the buffer inside the BIO, so the text has to be copied out before
    // BIO_release. With nothing written, n is not positive and p is left alone.
    const long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    std::string s = n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
    BIO_release(mem);
    return s;
}

// The extension value of the request's only nonce.
Der nonce_of(const OCSP_REQUEST* req) {
    // EXPECT and not ASSERT, since ASSERT needs a function returning void. The count of 1 also
    // proves that adding a nonce again replaced the earlier one and did not append a second.
    EXPECT_EQ(OCSP_REQUEST_ext_count(req), 1);
    // The search starts after the given position, so -1 takes in the whole list from index 0.
    const int i = OCSP_REQUEST_ext_find_nid(req, NID_id_pkix_OCSP_Nonce, -1);
    EXPECT_EQ(i, 0);
    const X509_EXTENSION* ext = OCSP_REQUEST_ext_at(req, i);
    EXPECT_EQ(X509_EXTENSION_is_critical(ext), 0);
    // The cast is there only because the accessor takes a non-const pointer. The value is read and
    // copied, not changed.
    return str(X509_EXTENSION_value(const_cast<X509_EXTENSION*>(ext)));
}

TEST_F(OcspExt, NoncesAreOctetStringsInsideTheExtensionValue) {
    Request req(OCSP_REQUEST_create());
    // No bytes and length 0 ask the library to make up a nonce itself. The default is 16 bytes,
    // which with the OCTET STRING header 04 10 gives the 18 expected below.
    ASSERT_EQ(OCSP_request_add_nonce(req.get(), nullptr, 0), 1);
    const Der first = nonce_of(req.get());
    ASSERT_EQ(first.size(), 18u);
    EXPECT_EQ(first.substr(0, 2), raw({0x04, 0x10}));
    // A negative length counts as no length at all, so this again yields 16 generated bytes. They
    // must differ from the first ones.
    ASSERT_EQ(OCSP_request_add_nonce(req.get(), nullptr, -5), 1);
    const Der second = nonce_of(req.get());  // replaced, still one
    EXPECT_EQ(second.size(), 18u);
    EXPECT_NE(second, first);

    // The second case needs the long form of a DER length: 200 is above 127, so the header is 04
    // 81 C8 and the value is 3 + 200 = 203 bytes.
    const struct {
        Der bytes;
        Der value;
    } cases[] = {
        {"abc", octets("abc")},
        {Der(200, 'n'), raw({0x04, 0x81, 0xC8}) + Der(200, 'n')},
    };
    for (const auto& c : cases) {
        // The same request is used in every pass, so given nonces replace earlier ones just as
        // generated ones do; nonce_of fails if two are left.
        ASSERT_EQ(OCSP_request_add_nonce(req.get(), reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         static_cast<int>(c.bytes.size())),
                  1);
        EXPECT_EQ(nonce_of(req.get()), c.value);
    }
    // The decoded value is the extension value as it is.
    int crit = 5;
    // The request still holds the 200-byte nonce from the last pass of the loop, hence cases[1]
    // below. crit starts at 5, so a 0 afterwards must have been written by the call. The returned
    // string belongs to the caller.
    auto* v = static_cast<ASN1_OCTET_STRING*>(
        OCSP_REQUEST_ext_decoded(req.get(), NID_id_pkix_OCSP_Nonce, &crit, nullptr));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(crit, 0);
    // The decoded string still begins with 04 81 C8: the inner header is part of the contents, so
    // code that wants the bare nonce has to strip it.
    EXPECT_EQ(str(v), cases[1].value);
    ASN1_OCTET_STRING_destroy(v);
    // On the wire the nonce sits in two OCTET STRINGs.
    EXPECT_NE(encode(OCSP_REQUEST_encode, req.get()).find(extension(kNonceOid, cases[1].value)), Der::npos);

    // The response side wraps its nonce in the same way: "xy" becomes 04 02 followed by the two
    // characters.
    Basic bs(OCSP_BASICRESP_create());
    ASSERT_EQ(OCSP_basic_add_nonce(bs.get(), reinterpret_cast<const unsigned char*>("xy"), 2), 1);
    EXPECT_EQ(OCSP_BASICRESP_ext_count(bs.get()), 1);
    EXPECT_EQ(str(X509_EXTENSION_value(OCSP_BASICRESP_ext_at(bs.get(), 0))), octets("xy"));
}

TEST_F(OcspExt, CheckAndCopyNonces) {
    // A null nonce builds a request without the extension. The length is fixed at 4, so a string
    // passed here needs at least four characters; basic_with has the same rule.
    auto request = [](const char* nonce) {
        Request r(OCSP_REQUEST_create());
        if (nonce != nullptr) {
            EXPECT_EQ(OCSP_request_add_nonce(r.get(), reinterpret_cast<const unsigned char*>(nonce), 4), 1);
        }
        return r;
    };
    auto basic_with = [](const char* nonce) {
        Basic b(OCSP_BASICRESP_create());
        if (nonce != nullptr) {
            EXPECT_EQ(OCSP_basic_add_nonce(b.get(), reinterpret_cast<const unsigned char*>(nonce), 4), 1);
        }
        return b;
    };
    // Five outcomes: 2 when neither side has a nonce, 3 when only the response has, -1 when only
    // the request has, 1 when they are equal and 0 when they differ. "aaaa" and "aaab" differ in
    // the last byte alone, so a comparison that stops early would be caught. Note that -1 is
    // nonzero, so a plain truth test does not mean a match.
    const struct {
        const char *req, *resp;
        int result;
    } cases[] = {
        {nullptr, nullptr, 2}, {nullptr, "aaaa", 3}, {"aaaa", nullptr, -1}, {"aaaa", "aaaa", 1}, {"aaaa", "aaab", 0},
    };
    for (const auto& c : cases) {
        Request r = request(c.req);
        Basic b = basic_with(c.resp);
        EXPECT_EQ(OCSP_check_nonce(r.get(), b.get()), c.result) << (c.req ? c.req : "-") << (c.resp ? c.resp : "-");
    }
    // Copying: none to copy gives 2; a copy then matches.
    Request none = request(nullptr);
    Basic b = basic_with(nullptr);
    // Having nothing to copy is not a failure: the result is 2, distinct from 1 for a copy made,
    // and the response must stay without extensions.
    EXPECT_EQ(OCSP_copy_nonce(b.get(), none.get()), 2);
    EXPECT_EQ(OCSP_BASICRESP_ext_count(b.get()), 0);
    Request with = request("wxyz");
    EXPECT_EQ(OCSP_copy_nonce(b.get(), with.get()), 1);
    EXPECT_EQ(OCSP_check_nonce(with.get(), b.get()), 1);
}

// An extension as DER, decoded.
struct Ext {
    // The wrapper owns x in both constructors and releases it at the end of its scope. x can be
    // null after a failure, so tests assert on it before going further.
    explicit Ext(const Der& der) : x(decode_all(X509_EXTENSION_from_der, der)) {}
    // Takes over the extension returned by a function under test, which lets a call be wrapped
    // directly with no release of its own.
    explicit Ext(X509_EXTENSION* e) : x(e) {}
    ~Ext() { X509_EXTENSION_release(x); }
    Der der() const { return encode(X509_EXTENSION_to_der, static_cast<const X509_EXTENSION*>(x)); }
    // The default indent of 4 is where the leading four spaces of the expected texts come from.
    std::string text(int indent = 4) const {
        return printed([&](BIO* b) { return X509V3_print_extension(b, x, 0, indent); });
    }
    X509_EXTENSION* x;
};

// These constants are complete DER identifiers, tag and length included, so they can be joined
// straight into seq(...) or passed to extension(...).
const Der kCrlIdOid = raw({0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x03});
const Der kNoCheckOid = raw({0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x05});
const Der kCutoffOid = raw({0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x06});
const Der kLocatorOid = raw({0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x07});
const Der kAcceptOid = raw({0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x04});
// The same prefix without the last byte, hence length 8 where the others have 9. It serves as the
// access method in service locators and, in the print test, as a hold instruction that prints as
// "OCSP".
const Der kOcspMethod = raw({0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01});
const Der kInvalidityOid = raw({0x06, 0x03, 0x55, 0x1D, 0x18});  // 2.5.29.24
const Der kHoldOid = raw({0x06, 0x03, 0x55, 0x1D, 0x17});        // 2.5.29.23

// Takes each extension through its method in full: print, decode, encode back to the same DER, and
// look up in a list. A new method can be covered by adding a row.
TEST_F(OcspExt, ExtensionMethodsPrint) {
    // One byte more than the 35 that fit on a line. These bytes go in without an OCTET STRING
    // header, unlike the first case, so the nonce method has to accept a value that is not valid
    // DER inside.
    const Der long_nonce = Der(36, '\xAB');
    const struct {
        const char* what;
        Der der;
        // Exact output at indent 4, including how it ends: the CRL id lines each close with a
        // newline, the others do not. The 0x01 at the end of the URL has to come out as a dot, and
        // noCheck prints nothing at all, not even the indent.
        std::string text;
    } cases[] = {
        {"nonce", extension(kNonceOid, octets("\x01\x02")), "    04020102"},
        {"long nonce", extension(kNonceOid, long_nonce),
         [] {
             std::string t = "    ";
             // The indent is written once at the start; the continuation line begins at column 0.
             for (int i = 0; i < 35; i++) t += "AB";
             return t + "\\\nAB";  // a backslash-newline after 35 bytes
         }()},
        {"CRL id, every field",
         extension(kCrlIdOid, seq(tlv(0xA0, tlv(0x16, "http://crl.test/\x01")) + tlv(0xA1, integer(0x2A)) +
                                  tlv(0xA2, gtime("20260101000000Z")))),
         "    crlUrl: http://crl.test/.\n    crlNum: 2A\n    crlTime: Jan  1 00:00:00 2026 GMT\n"},
        {"CRL id, number only", extension(kCrlIdOid, seq(tlv(0xA1, integer(7)))), "    crlNum: 07\n"},
        {"noCheck", extension(kNoCheckOid, raw({0x05, 0x00})), ""},
        {"archive cutoff", extension(kCutoffOid, gtime("20250601120000Z")), "    Jun  1 12:00:00 2025 GMT"},
        {"invalidity date", extension(kInvalidityOid, gtime("20240229235959Z")), "    Feb 29 23:59:59 2024 GMT"},
        {"hold instruction", extension(kHoldOid, kOcspMethod), "    OCSP"},
        {"service locator", extension(kLocatorOid, seq(kName + seq(seq(kOcspMethod + tlv(0x86, "http://o.test/"))))),
         "    Issuer: CN = test\n        OCSP - URI:http://o.test/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ext e(c.der);
        ASSERT_NE(e.x, nullptr);
        EXPECT_EQ(e.text(), c.text);
        // Each decodes to its value and encodes back through its method.
        const int nid = OBJ_object_to_nid(X509_EXTENSION_object(e.x));
        void* value = X509V3_EXT_decode(e.x);
        ASSERT_NE(value, nullptr);
        // The 0 marks the new extension as not critical, matching the DER in the table. Encoding
        // does not consume value, which is released further down.
        Ext again(X509V3_EXT_i2d(nid, 0, value));
        ASSERT_NE(again.x, nullptr);
        EXPECT_EQ(again.der(), c.der);
        VARNEL_PTR_STACK* list = nullptr;
        // The list starts as null, so this first add also has to create it; -1 appends. The list
        // keeps an extension of its own, since e.x is released by e and the list's entry is
        // released separately below.
        ASSERT_EQ(X509v3_add_ext(&list, e.x, -1) != nullptr, true);
        int crit = 0;
        // Decodes a second time, from the list, so found and value are two separate objects and
        // both need releasing.
        void* found = X509V3_get_decoded(list, nid, &crit, nullptr);
        EXPECT_NE(found, nullptr);
        const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
        ASSERT_NE(m, nullptr);
        for (void* v : {value, found}) {
            // A method describes its value either by an ASN.1 item or by its own free function.
            // The item has to be tried first, and releasing by the wrong way would mismatch how
            // the value was made.
            if (m->it != nullptr) ASN1_item_release(static_cast<ASN1_VALUE*>(v), m->it());
            else m->ext_free(v);
        }
        VARNEL_sk_release_all(list, [](void* x) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(x)); });
    }
}

// The CRL entry extensions invalidityDate (142) and holdInstructionCode
// (430): found by NID and by their identifiers.
TEST_F(OcspExt, CrlEntryExtensionMethodsPrint) {
    const X509V3_EXT_METHOD* inv = X509V3_EXT_find_by_NID(142);
    const X509V3_EXT_METHOD* hold = X509V3_EXT_find_by_NID(430);
    ASSERT_TRUE(inv != nullptr && hold != nullptr);
    ASSERT_TRUE(inv->it != nullptr && hold->it != nullptr && inv->i2r != nullptr && hold->i2r != nullptr);
    const Der t = gtime("20240229235959Z");
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    // Decoding moves the pointer it is given past what it read, so p is passed and t stays usable
    // as the buffer.
    void* when = ASN1_item_decode(nullptr, &p, static_cast<long>(t.size()), inv->it());
    ASSERT_NE(when, nullptr);
    // Calls the printer of the method directly, without X509V3_print_extension around it, so the
    // two leading spaces show that i2r applies the indent itself.
    EXPECT_EQ(printed([&](BIO* b) { return inv->i2r(inv, when, b, 2); }), "  Feb 29 23:59:59 2024 GMT");
    ASN1_item_release(static_cast<ASN1_VALUE*>(when), inv->it());
    // The object comes from the library's own table and is not released here. The printer shows
    // its long name, not the dotted numbers.
    EXPECT_EQ(printed([&](BIO* b) { return hold->i2r(hold, OBJ_nid2obj(NID_id_pkix_OCSP_basic), b, 3); }),
              "   Basic OCSP Response");
}

// The configuration text has no effect on noCheck: the value is DER NULL, 05 00, whether the text
// is a word, empty or contains a comma. No configuration or context is needed either.
TEST_F(OcspExt, NoCheckFromAnyText) {
    for (const char* text : {"yes", "", "ignored, whatever"}) {
        Ext e(X509V3_EXT_from_conf(nullptr, nullptr, "noCheck", text));
        ASSERT_NE(e.x, nullptr) << text;
        EXPECT_EQ(e.der(), extension(kNoCheckOid, raw({0x05, 0x00})));
    }
}

TEST_F(OcspExt, Constructors) {
    // 300 is 0x012C, so the INTEGER needs two content bytes: 02 02 01 2C.
    const long number = 300;
    Ext crl(OCSP_crlid_extension("http://crl.test/", &number, "20260102030405Z"));
    ASSERT_NE(crl.x, nullptr);
    EXPECT_EQ(crl.der(), extension(kCrlIdOid, seq(tlv(0xA0, tlv(0x16, "http://crl.test/")) +
                                                   tlv(0xA1, raw({0x02, 0x02, 0x01, 0x2C})) +
                                                   tlv(0xA2, gtime("20260102030405Z")))));
    // Every field is optional. With none given the result is still an extension, holding an empty
    // SEQUENCE, and not null.
    Ext bare(OCSP_crlid_extension(nullptr, nullptr, nullptr));
    EXPECT_EQ(bare.der(), extension(kCrlIdOid, seq("")));
    // A time that does not parse makes the whole call fail, so no half-filled extension is
    // returned. The queue is emptied afterwards to let the next calls start without old errors.
    EXPECT_EQ(OCSP_crlid_extension(nullptr, nullptr, "not a time"), nullptr);
    ERR_empty_queue();

    Ext cutoff(OCSP_archive_cutoff_extension("20200101000000Z"));
    EXPECT_EQ(cutoff.der(), extension(kCutoffOid, gtime("20200101000000Z")));
    // A year alone is not a GeneralizedTime, so the result is null here too.
    EXPECT_EQ(OCSP_archive_cutoff_extension("2020"), nullptr);
    ERR_empty_queue();

    X509_NAME* issuer = decode_all(X509_NAME_from_der, kName);
    ASSERT_NE(issuer, nullptr);
    // The array carries no length, so the null at the end is what stops the loop over it.
    const char* urls[] = {"http://a.test/", "http://b.test/", nullptr};
    // Each URL gets its own access description, in the order of the array, with the OCSP method
    // and the URL under tag 0x86.
    Ext loc(OCSP_service_locator_extension(issuer, urls));
    EXPECT_EQ(loc.der(), extension(kLocatorOid, seq(kName + seq(seq(kOcspMethod + tlv(0x86, "http://a.test/")) +
                                                                seq(kOcspMethod + tlv(0x86, "http://b.test/"))))));
    // Without URLs the locator part is left out altogether; an empty SEQUENCE after the name would
    // not match.
    Ext loc_only(OCSP_service_locator_extension(issuer, nullptr));
    EXPECT_EQ(loc_only.der(), extension(kLocatorOid, seq(kName)));
    // The name is still ours after both calls, so the constructor must not take it over.
    X509_NAME_release(issuer);

    // A name that resolves to no object is left out.
    const char* names[] = {"basicOCSPResponse", "no such name", "1.3.6.1.5.5.7.48.1.2", nullptr};
    Ext accept(OCSP_accept_responses_extension(names));
    ASSERT_NE(accept.x, nullptr);
    // The first name is given as text and the third as dotted numbers, and both resolve. The
    // unknown one between them causes no failure, and the order of the rest is kept.
    EXPECT_EQ(accept.der(), extension(kAcceptOid, seq(kBasicOid + kNonceOid)));
    EXPECT_EQ(X509_EXTENSION_is_critical(accept.x), 0);
}

TEST_F(OcspExt, ExtensionListsOfEveryObject) {
    Request req(OCSP_REQUEST_create());
    // The request takes over the decoded id, which is why it is not released here. The entry
    // returned belongs to the request and lives only as long as it does.
    OCSP_ONEREQ* one = OCSP_request_add_certid(req.get(), decode_all(OCSP_CERTID_decode, cert_id(1, 5)));
    Basic bs(OCSP_BASICRESP_create());
    CertId id(decode_all(OCSP_CERTID_decode, cert_id(1, 5)));
    // Here the id stays with the caller: CertId releases it, so the response has to keep a copy.
    // The single response returned is owned by bs.
    OCSP_SINGLERESP* single =
        OCSP_basic_add1_status(bs.get(), id.get(), V_OCSP_CERTSTATUS_GOOD, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(one && single);
    const long number = 9;
    Ext crl(OCSP_crlid_extension(nullptr, &number, nullptr));
    ASN1_GENERALIZEDTIME* when = ASN1_GENERALIZEDTIME_from_epoch(nullptr, 1577836800);  // 2020-01-01
    // The same operations on each list, and the list is where the DER puts
    // it.
    const struct {
        // One row per object with the same five operations, so a single loop can hold all four
        // lists to the same behaviour. The lambdas capture by reference, so the objects above must
        // outlive the table.
        const char* what;
        std::function<int(const X509_EXTENSION*)> add;
        std::function<int()> count;
        std::function<int(int, void*, int, unsigned long)> add_value;
        std::function<void*(int, int*)> decoded;
        std::function<X509_EXTENSION*(int)> remove;
    } lists[] = {
        {"request", [&](auto e) { return OCSP_REQUEST_ext_add(req.get(), e, -1); },
         [&] { return OCSP_REQUEST_ext_count(req.get()); },
         [&](int n, void* v, int c, unsigned long f) { return OCSP_REQUEST_ext_add_value(req.get(), n, v, c, f); },
         [&](int n, int* c) { return OCSP_REQUEST_ext_decoded(req.get(), n, c, nullptr); },
         [&](int i) { return OCSP_REQUEST_ext_remove(req.get(), i); }},
        {"request entry", [&](auto e) { return OCSP_ONEREQ_ext_add(one, e, -1); },
         [&] { return OCSP_ONEREQ_ext_count(one); },
         [&](int n, void* v, int c, unsigned long f) { return OCSP_ONEREQ_ext_add_value(one, n, v, c, f); },
         [&](int n, int* c) { return OCSP_ONEREQ_ext_decoded(one, n, c, nullptr); },
         [&](int i) { return OCSP_ONEREQ_ext_remove(one, i); }},
        {"basic response", [&](auto e) { return OCSP_BASICRESP_ext_add(bs.get(), e, -1); },
         [&] { return OCSP_BASICRESP_ext_count(bs.get()); },
         [&](int n, void* v, int c, unsigned long f) { return OCSP_BASICRESP_ext_add_value(bs.get(), n, v, c, f); },
         [&](int n, int* c) { return OCSP_BASICRESP_ext_decoded(bs.get(), n, c, nullptr); },
         [&](int i) { return OCSP_BASICRESP_ext_remove(bs.get(), i); }},
        {"single response", [&](auto e) { return OCSP_SINGLERESP_ext_add(single, e, -1); },
         [&] { return OCSP_SINGLERESP_ext_count(single); },
         [&](int n, void* v, int c, unsigned long f) { return OCSP_SINGLERESP_ext_add_value(single, n, v, c, f); },
         [&](int n, int* c) { return OCSP_SINGLERESP_ext_decoded(single, n, c, nullptr); },
         [&](int i) { return OCSP_SINGLERESP_ext_remove(single, i); }},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(l.count(), 0);
        // The same crl.x goes into all four lists and is still released by crl, so adding has to
        // copy it.
        ASSERT_EQ(l.add(crl.x), 1);
        // Encodes the time into a new critical extension at the end of the list. when itself is
        // not taken over; it is used again for the next list and released at the end of the test.
        ASSERT_EQ(l.add_value(NID_id_pkix_OCSP_archiveCutoff, when, 1, X509V3_ADD_DEFAULT), 1);
        EXPECT_EQ(l.count(), 2);
        // Starts at a value the call would not leave behind, so the 1 expected below proves that
        // the critical flag was reported.
        int crit = -5;
        auto* t = static_cast<ASN1_GENERALIZEDTIME*>(l.decoded(NID_id_pkix_OCSP_archiveCutoff, &crit));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(crit, 1);
        EXPECT_EQ(str(t), "20200101000000Z");
        ASN1_GENERALIZEDTIME_destroy(t);
        // Removing hands the extension to the caller, who must release it. The CRL id was added
        // first, so it is at index 0, and the archive cutoff then moves down from 1 to 0. The
        // checks after the loop rely on that.
        X509_EXTENSION* gone = l.remove(0);
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(OBJ_object_to_nid(X509_EXTENSION_object(gone)), NID_id_pkix_OCSP_CrlID);
        X509_EXTENSION_release(gone);
        EXPECT_EQ(l.count(), 1);
    }
    EXPECT_EQ(OCSP_REQUEST_ext_find_nid(req.get(), NID_id_pkix_OCSP_archiveCutoff, -1), 0);
    EXPECT_EQ(OCSP_REQUEST_ext_find_nid(req.get(), 118, -1), -2);  // a NID without an object
    EXPECT_EQ(OCSP_REQUEST_ext_find_nid(req.get(), 142, -1), -1);  // invalidityDate: none in the list
    // The second argument selects which kind to find: 1 gives the critical cutoff at index 0,
    // while 0 finds nothing because no entry without the flag is left.
    EXPECT_EQ(OCSP_ONEREQ_ext_find_critical(one, 1, -1), 0);
    EXPECT_EQ(OCSP_ONEREQ_ext_find_critical(one, 0, -1), -1);
    EXPECT_EQ(OCSP_BASICRESP_ext_find_obj(bs.get(), OBJ_nid2obj(NID_id_pkix_OCSP_archiveCutoff), -1), 0);
    // Starting from 0 means looking after index 0. The only entry sits there, so the search finds
    // nothing.
    EXPECT_EQ(OCSP_SINGLERESP_ext_find_nid(single, NID_id_pkix_OCSP_archiveCutoff, 0), -1);
    // In the request's DER the list sits under [2].
    const Der critical_inv = seq(kCutoffOid + raw({0x01, 0x01, 0xFF}) + octets(gtime("20200101000000Z")));
    // The entry is the archive cutoff with the BOOLEAN 01 01 FF ahead of its value; for an
    // extension that is not critical DER leaves that field out. Tag 0xA2 is the constructed form
    // of [2].
    EXPECT_NE(encode(OCSP_REQUEST_encode, req.get()).find(tlv(0xA2, seq(critical_inv))), Der::npos);
    ASN1_GENERALIZEDTIME_destroy(when);
}

TEST_F(OcspExt, StatusTexts) {
    const struct {
        // The three functions share a signature, so one table serves them all. It covers gaps
        // inside a range (response status 4, reason 7), a code just past the end (certificate
        // status 3) and a negative one; they all give "(UNKNOWN)" and never null.
        const char* (*fn)(long);
        long code;
        const char* text;
    } rows[] = {
        {OCSP_response_status_text, 0, "successful"}, {OCSP_response_status_text, 1, "malformedrequest"},
        {OCSP_response_status_text, 2, "internalerror"}, {OCSP_response_status_text, 3, "trylater"},
        {OCSP_response_status_text, 4, "(UNKNOWN)"}, {OCSP_response_status_text, 5, "sigrequired"},
        {OCSP_response_status_text, 6, "unauthorized"}, {OCSP_cert_status_text, 0, "good"},
        {OCSP_cert_status_text, 1, "revoked"}, {OCSP_cert_status_text, 2, "unknown"},
        {OCSP_cert_status_text, 3, "(UNKNOWN)"}, {OCSP_reason_text, 0, "unspecified"},
        {OCSP_reason_text, 1, "keyCompromise"}, {OCSP_reason_text, 2, "cACompromise"},
        {OCSP_reason_text, 3, "affiliationChanged"}, {OCSP_reason_text, 4, "superseded"},
        {OCSP_reason_text, 5, "cessationOfOperation"}, {OCSP_reason_text, 6, "certificateHold"},
        {OCSP_reason_text, 7, "(UNKNOWN)"}, {OCSP_reason_text, 8, "removeFromCRL"},
        {OCSP_reason_text, -1, "(UNKNOWN)"},
    };
    for (const auto& r : rows) EXPECT_STREQ(r.fn(r.code), r.text) << r.code;
}

TEST_F(OcspExt, ResponsePrint) {
    // Status only.
    Response later(decode_all(OCSP_RESPONSE_decode, seq(enumerated(3))));
    int r = 0;
    // Without response bytes there is nothing after the status to print, and that still counts as
    // success.
    EXPECT_EQ(printed([&](BIO* b) { return OCSP_response_print(b, later.get(), 0); }, &r),
              "OCSP Response Data:\n    OCSP Response Status: trylater (0x3)\n");
    EXPECT_EQ(r, 1);
    // Another response type.
    Response other(decode_all(OCSP_RESPONSE_decode, response(0, kNonceOid, "")));
    // The identifier is one the library knows but no response type it can print, so it is named
    // and the printer stops there without trying to decode the empty body.
    EXPECT_EQ(printed([&](BIO* b) { return OCSP_response_print(b, other.get(), 0); }),
              "OCSP Response Data:\n    OCSP Response Status: successful (0x0)\n"
              "    Response Type: OCSP Nonce (unknown response type)\n");

    // The first entry uses reason 7, which has no name and must print as unknown with its number.
    // The second carries an extension of its own: "n" is 0x6E, so its value prints as 04016E.
    const Der b = basic(respid_name(kName),
                        single(cert_id(1, 5), revoked("20250601120000Z", 7)) +
                            single(cert_id(1, 6), kGood, extension(kNonceOid, octets("n"))));
    Response rsp(decode_all(OCSP_RESPONSE_decode, response(0, kBasicOid, b)));
    ASSERT_NE(rsp, nullptr);
    const std::string text = printed([&](BIO* bio) { return OCSP_response_print(bio, rsp.get(), 0); }, &r);
    EXPECT_EQ(r, 1);
    // cert_id(1, ...) fills the name hash with the byte 1 and the key hash with the next one, 2,
    // for 20 bytes each. Both entries share them and differ only in the serial number.
    const std::string hashes =
        "      Issuer Name Hash: 0101010101010101010101010101010101010101\n"
        "      Issuer Key Hash: 0202020202020202020202020202020202020202\n";
    // The version prints as the encoded value plus one, with the encoded value in brackets: 0
    // gives "1 (0x0)". A blank line closes each single response.
    const std::string want =
        "OCSP Response Data:\n"
        "    OCSP Response Status: successful (0x0)\n"
        "    Response Type: Basic OCSP Response\n"
        "    Version: 1 (0x0)\n"
        "    Responder Id: CN = test\n"
        "    Produced At: Jan  1 00:00:00 2026 GMT\n"
        "    Responses:\n"
        "    Certificate ID:\n"
        "      Hash Algorithm: sha1\n" +
        hashes +
        "      Serial Number: 05\n"
        "    Cert Status: revoked\n"
        "    Revocation Time: Jun  1 12:00:00 2025 GMT\n"
        "    Revocation Reason: (UNKNOWN) (0x7)\n"
        "    This Update: Jan  1 00:00:00 2026 GMT\n"
        "    Next Update: Jan  8 00:00:00 2026 GMT\n"
        "\n"
        "    Certificate ID:\n"
        "      Hash Algorithm: sha1\n" +
        hashes +
        "      Serial Number: 06\n"
        "    Cert Status: good\n"
        "    This Update: Jan  1 00:00:00 2026 GMT\n"
        "    Next Update: Jan  8 00:00:00 2026 GMT\n"
        "        Response Single Extensions:\n"
        "            OCSP Nonce: \n"
        "                04016E\n"
        "\n"
        "    Signature Algorithm: sha256WithRSAEncryption";
    // Only the beginning is compared, because the signature that follows is not part of the
    // expected text. On a mismatch the whole output is shown.
    EXPECT_EQ(text.substr(0, want.size()), want) << text;
}

// A time that does not parse prints as such and the printer goes on.
TEST_F(OcspExt, ResponsePrintGoesOnPastABadTime) {
    // The month is 13. The digits have the right form, so decoding accepts the response and the
    // fault comes to light only when the time is printed.
    const Der bad = seq(cert_id(1, 5) + kGood + gtime("20261301000000Z"));
    Response rsp(decode_all(OCSP_RESPONSE_decode,
                            response(0, kBasicOid, basic(respid_name(kName), bad))));
    ASSERT_NE(rsp, nullptr);
    int r = 0;
    const std::string text = printed([&](BIO* b) { return OCSP_response_print(b, rsp.get(), 0); }, &r);
    EXPECT_EQ(r, 1);
    EXPECT_NE(text.find("    This Update: Bad time value\n"), std::string::npos) << text;
    // The signature comes after the entries, so finding it shows that the printer did not stop at
    // the bad time.
    EXPECT_NE(text.find("Signature Algorithm"), std::string::npos) << text;
}

TEST_F(OcspExt, RequestPrint) {
    // The four nested sequences are, from the outside, the request, its to-be-signed part, the
    // list of entries and the one entry. The byte 0x10 makes the hashes print as 10 and 11
    // repeated.
    Request req(decode_all(OCSP_REQUEST_decode, seq(seq(seq(seq(cert_id(0x10, 7)))))));
    ASSERT_NE(req, nullptr);
    int r = 0;
    EXPECT_EQ(printed([&](BIO* b) { return OCSP_request_print(b, req.get(), 0); }, &r),
              "OCSP Request Data:\n"
              "    Version: 1 (0x0)\n"
              "    Requestor List:\n"
              "        Certificate ID:\n"
              "          Hash Algorithm: sha1\n"
              "          Issuer Name Hash: 1010101010101010101010101010101010101010\n"
              "          Issuer Key Hash: 1111111111111111111111111111111111111111\n"
              "          Serial Number: 07\n");
    EXPECT_EQ(r, 1);

    // Signed: the requestor name, the extensions, the signature and the
    // signer's certificate printed and as PEM.
    std::unique_ptr<ocsp_pki::Pki> pki = ocsp_pki::make_pki();
    ASSERT_TRUE(pki->ok());
    // The nonce goes in before signing because the signature covers the extensions; adding it
    // later would leave a signature that no longer matches.
    ASSERT_EQ(OCSP_request_add_nonce(req.get(), reinterpret_cast<const unsigned char*>("\x0A\x0B"), 2), 1);
    // Signing also sets the requestor name from the certificate's subject and includes the
    // certificate. That is why the name line and the PEM block appear now, though the first print
    // had neither.
    ASSERT_EQ(OCSP_request_sign(req.get(), pki->leaf.x(), pki->leaf.k(), EVP_builtin_sha256(), nullptr, 0), 1);
    const std::string text = printed([&](BIO* b) { return OCSP_request_print(b, req.get(), 0); }, &r);
    EXPECT_EQ(r, 1);
    // The signature bytes are not known in advance, so the output is searched for the parts that
    // are fixed instead of being compared whole.
    for (const char* part : {"    Version: 1 (0x0)\n    Requestor Name: DirName:O = Tamzel OCSP, CN = leaf.test\n",
                             "          Serial Number: 07\n    Request Extensions:\n        OCSP Nonce: \n"
                             "            04020A0B\n",
                             "    Signature Algorithm: ecdsa-with-SHA256", "-----BEGIN CERTIFICATE-----"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
