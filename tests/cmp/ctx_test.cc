// The context: defaults, option bounds, the rules between its fields, and
// the header it fills (names, transaction id, nonces, implicit confirm).
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/cmp_impl.h"
#include "support/cmp_messages.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;
using Ctx = Owned<VARL_CMP_CTX, VARL_CMP_CTX_free>;
using Header = Owned<VARL_CMP_PKIHEADER, VARL_CMP_PKIHEADER_release>;
using Name = Owned<X509_NAME, X509_NAME_release>;
using Gn = Owned<GENERAL_NAME, GENERAL_NAME_release>;

// Uses EXPECT because the ASSERT macros return without a value and so can't be used in a function
// that returns one.
Ctx new_ctx() {
    Ctx ctx(VARL_CMP_CTX_new(nullptr, nullptr));
    EXPECT_NE(ctx, nullptr);
    return ctx;
}

// The first -1 has the text measured up to its terminator, so cn must be a terminated string.
Name name_cn(const char* cn) {
    Name n(X509_NAME_create());
    X509_NAME_append_by_txt(n.get(), "CN", ASN1_CHARS_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return n;
}

// Builds a subjectAltName extension with one DNS name. The caller owns the result.
X509_EXTENSION* san_ext() {
    VARNEL_PTR_STACK* names = VARNEL_sk_create_empty();
    GENERAL_NAME* gn = GENERAL_NAME_create();
    ASN1_IA5STRING* dns = ASN1_IA5STRING_create();
    ASN1_STRING_set(dns, "a.example", -1);
    // From here the string belongs to gn, and once appended gn is released through the list, so
    // neither is released by itself.
    GENERAL_NAME_set0_content(gn, GEN_DNS, dns);
    VARNEL_sk_append(names, gn);
    // The names are encoded into the extension, so the list can go right after this.
    X509_EXTENSION* ext = X509V3_EXT_i2d(tamzel::cmp::kNidSubjectAltName, 0, names);
    VARNEL_sk_release_all(names, [](void* v) { GENERAL_NAME_release(static_cast<GENERAL_NAME*>(v)); });
    return ext;
}

TEST(CmpContext, Defaults) {
    Ctx ctx = new_ctx();
    // -1 in the table stands for a setting that has not been made, as with the message timeout and
    // the revocation reason.
    const struct {
        int opt;
        int want;
    } rows[] = {{VARL_CMP_CTX_OPTION_LOG_LEVEL, 6},     {VARL_CMP_CTX_OPTION_KEEP_ALIVE, 1},
                {VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT, -1}, {VARL_CMP_CTX_OPTION_POPO_METHOD, 1},
                {VARL_CMP_CTX_OPTION_REVOCATION_REASON, -1}, {VARL_CMP_CTX_OPTION_PBM_OWF_NID, 672},
                {VARL_CMP_CTX_OPTION_PBM_MAC_NID, 781},    {VARL_CMP_CTX_OPTION_DIGEST_NID, 672},
                {VARL_CMP_CTX_OPTION_SEND_UNPROTECTED, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(VARL_CMP_CTX_get_option(ctx.get(), r.opt), r.want) << r.opt;
    // No exchange has taken place, so there is neither a status nor failure information to report.
    EXPECT_EQ(VARL_CMP_CTX_get_status(ctx.get()), -1);
    EXPECT_EQ(VARL_CMP_CTX_get_failInfoCode(ctx.get()), -1);
    EXPECT_EQ(ctx->pbm_slen, 16);
    EXPECT_EQ(ctx->pbm_itercnt, 500);
    // Emptied so that newest_reason below speaks of the calls that follow.
    ERR_empty_queue();
    // -1 is also the answer for a null context, so the return value alone does not tell an error
    // from an unset status.
    EXPECT_EQ(VARL_CMP_CTX_get_status(nullptr), -1);
    EXPECT_EQ(VARL_CMP_CTX_get_option(nullptr, 0), -1);
    EXPECT_EQ(newest_reason(), CMP_R_NULL_ARGUMENT);
    EXPECT_EQ(VARL_CMP_CTX_get_option(ctx.get(), 99), -1);
    EXPECT_EQ(newest_reason(), CMP_R_INVALID_OPTION);
    ERR_empty_queue();
}

TEST(CmpContext, OptionBounds) {
    Ctx ctx = new_ctx();
    // The rows share one context and run in order, so an accepted value is what the next refused
    // row must leave in place: log level 8 is stored, 9 is refused, and 8 is read back. For the
    // unknown option 77, the sign of the value is checked before the option: -1 is too small, 0 an
    // invalid option.
    const struct {
        int opt;
        int val;
        int reason;  // 0: accepted
    } rows[] = {
        {VARL_CMP_CTX_OPTION_LOG_LEVEL, 8, 0},
        {VARL_CMP_CTX_OPTION_LOG_LEVEL, 9, CMP_R_VALUE_TOO_LARGE},
        {VARL_CMP_CTX_OPTION_LOG_LEVEL, -1, CMP_R_VALUE_TOO_SMALL},
        {VARL_CMP_CTX_OPTION_POPO_METHOD, -1, 0},
        {VARL_CMP_CTX_OPTION_POPO_METHOD, 3, 0},
        {VARL_CMP_CTX_OPTION_POPO_METHOD, 4, CMP_R_VALUE_TOO_LARGE},
        {VARL_CMP_CTX_OPTION_REVOCATION_REASON, -1, 0},
        {VARL_CMP_CTX_OPTION_REVOCATION_REASON, 10, 0},
        {VARL_CMP_CTX_OPTION_REVOCATION_REASON, 11, CMP_R_VALUE_TOO_LARGE},
        {VARL_CMP_CTX_OPTION_REVOCATION_REASON, -2, CMP_R_VALUE_TOO_SMALL},
        {VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT, 0, 0},
        {VARL_CMP_CTX_OPTION_TRANSACTION_TIMEOUT, 1000000, 0},
        {77, -1, CMP_R_VALUE_TOO_SMALL},
        {77, 0, CMP_R_INVALID_OPTION},
        {VARL_CMP_CTX_OPTION_DIGEST_NID, 0, CMP_R_UNSUPPORTED_ALGORITHM},
        {VARL_CMP_CTX_OPTION_PBM_OWF_NID, 673, 0},  // SHA384
    };
    for (const auto& r : rows) {
        const int before = VARL_CMP_CTX_get_option(ctx.get(), r.opt);
        // Reading option 77 above already queues an error, so the queue is emptied between that
        // read and the call under test.
        ERR_empty_queue();
        EXPECT_EQ(VARL_CMP_CTX_set_option(ctx.get(), r.opt, r.val), r.reason == 0 ? 1 : 0) << r.opt << "=" << r.val;
        if (r.reason == 0) {
            EXPECT_EQ(VARL_CMP_CTX_get_option(ctx.get(), r.opt), r.val) << r.opt;
        } else {
            EXPECT_EQ(newest_reason(), r.reason) << r.opt << "=" << r.val;
            // A refused value must leave the setting as it was. For option 77 both reads give -1.
            EXPECT_EQ(VARL_CMP_CTX_get_option(ctx.get(), r.opt), before) << r.opt;
        }
    }
    ERR_empty_queue();
}

TEST(CmpContext, SubjectAltNamesFromOneSourceOnly) {
    Ctx ctx = new_ctx();
    Gn dns(GENERAL_NAME_create());
    ASN1_IA5STRING* s = ASN1_IA5STRING_create();
    ASN1_STRING_set(s, "b.example", -1);
    GENERAL_NAME_set0_content(dns.get(), GEN_DNS, s);
    // The context does not take over dns, which is used again below with a second context.
    ASSERT_EQ(VARL_CMP_CTX_push1_subjectAltName(ctx.get(), dns.get()), 1);
    VARNEL_PTR_STACK* exts = VARNEL_sk_create_empty();
    VARNEL_sk_append(exts, san_ext());
    ERR_empty_queue();
    // The names were pushed first, so extensions that carry a subjectAltName are refused. The
    // refused list stays with the caller.
    EXPECT_EQ(VARL_CMP_CTX_set0_reqExtensions(ctx.get(), exts), 0);
    EXPECT_EQ(newest_reason(), CMP_R_MULTIPLE_SAN_SOURCES);

    Ctx other = new_ctx();
    // The same list goes to a context without pushed names. This time it is taken over, so the
    // test does not release it.
    ASSERT_EQ(VARL_CMP_CTX_set0_reqExtensions(other.get(), exts), 1);
    EXPECT_EQ(VARL_CMP_CTX_reqExtensions_have_SAN(other.get()), 1);
    // The rule holds in the other order too: extensions first, then a pushed name.
    EXPECT_EQ(VARL_CMP_CTX_push1_subjectAltName(other.get(), dns.get()), 0);
    EXPECT_EQ(newest_reason(), CMP_R_MULTIPLE_SAN_SOURCES);
    // This looks at the request extensions alone, so the pushed name in ctx does not count. A null
    // context gives -1, apart from the plain no.
    EXPECT_EQ(VARL_CMP_CTX_reqExtensions_have_SAN(ctx.get()), 0);
    EXPECT_EQ(VARL_CMP_CTX_reqExtensions_have_SAN(nullptr), -1);
    ERR_empty_queue();
}

TEST(CmpContext, KeyToCertify) {
    Ctx ctx = new_ctx();
    Key own = fixture_key("client");
    Cert cert = fixture_cert("client");
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(ctx.get(), own.get()), 1);
    // With neither a new key nor a CSR, the context's own key is the one to certify.
    EXPECT_EQ(VARL_CMP_CTX_get0_newPkey(ctx.get(), 1), own.get());
    X509_REQ* req = X509_to_X509_REQ(cert.get(), own.get(), EVP_find_digest_by_name("SHA256"));
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(VARL_CMP_CTX_set1_p10CSR(ctx.get(), req), 1);
    // The context keeps its own hold on the request, so ours can be released at once.
    X509_REQ_release(req);
    // A CSR takes precedence over the own key but carries just a public key. Asking for a private
    // key (1) thus gives null, not the own key, and asking for any key (0) succeeds.
    EXPECT_EQ(VARL_CMP_CTX_get0_newPkey(ctx.get(), 1), nullptr);
    EXPECT_NE(VARL_CMP_CTX_get0_newPkey(ctx.get(), 0), nullptr);
    Key fresh = fixture_key("newkey");
    // One reference for the context to take over, one for fresh to drop.
    EVP_PKEY_add_ref(fresh.get());
    ASSERT_EQ(VARL_CMP_CTX_set0_newPkey(ctx.get(), 0, fresh.get()), 1);
    // An explicit new key comes before the CSR. It was set with 0, as a public key, so a request
    // for a private one still gives null.
    EXPECT_EQ(VARL_CMP_CTX_get0_newPkey(ctx.get(), 0), fresh.get());
    EXPECT_EQ(VARL_CMP_CTX_get0_newPkey(ctx.get(), 1), nullptr);
}

TEST(CmpContext, ReinitKeepsSettingsAndDropsResults) {
    Ctx ctx = new_ctx();
    ASSERT_EQ(VARL_CMP_CTX_set1_server(ctx.get(), "ca.example"), 1);
    const unsigned char secret[] = "s3cret";
    // 6 counts the characters of the secret without the terminating zero.
    ASSERT_EQ(VARL_CMP_CTX_set1_secretValue(ctx.get(), secret, 6), 1);
    ASSERT_EQ(VARL_CMP_CTX_set_option(ctx.get(), VARL_CMP_CTX_OPTION_VALIDITY_DAYS, 30), 1);
    Header hdr(VARL_CMP_PKIHEADER_create());
    // Filling a header also stores a transaction id and a sender nonce in the context, which gives
    // reinit something to drop.
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), hdr.get()), 1);
    ASSERT_NE(ctx->transactionID, nullptr);
    varl_cmp_ctx_record_status(ctx.get(), 0);
    // release() gives up the fixture's ownership, so the certificate now belongs to the context.
    varl_cmp_ctx_record_newCert(ctx.get(), fixture_cert("newcert").release());
    // Results of the last transaction go (status, id, nonce, new certificate), while server,
    // secret and options stay, so one context can run several transactions.
    ASSERT_EQ(VARL_CMP_CTX_reinit(ctx.get()), 1);
    EXPECT_EQ(VARL_CMP_CTX_get_status(ctx.get()), -1);
    EXPECT_EQ(ctx->transactionID, nullptr);
    EXPECT_EQ(ctx->senderNonce, nullptr);
    EXPECT_EQ(VARL_CMP_CTX_get0_newCert(ctx.get()), nullptr);
    EXPECT_STREQ(ctx->server, "ca.example");
    ASSERT_NE(ctx->secretValue, nullptr);
    EXPECT_EQ(VARL_CMP_CTX_get_option(ctx.get(), VARL_CMP_CTX_OPTION_VALIDITY_DAYS), 30);
    // An empty list comes out for no certificates at all.
    VARNEL_PTR_STACK* caPubs = VARL_CMP_CTX_get1_caPubs(ctx.get());
    ASSERT_NE(caPubs, nullptr);
    EXPECT_EQ(VARNEL_sk_count(caPubs), 0);
    // The list is the caller's own; it is empty, so there are no entries to release.
    VARNEL_sk_release(caPubs);
}

TEST(CmpContext, UntrustedListHoldsEachCertificateOnce) {
    Ctx ctx = new_ctx();
    Cert ca = fixture_cert("ca");
    Cert server = fixture_cert("server");
    VARNEL_PTR_STACK* certs = VARNEL_sk_create_empty();
    // The list borrows the certificates; ca and server still own them, which is why the list alone
    // is released later.
    VARNEL_sk_append(certs, ca.get());
    VARNEL_sk_append(certs, server.get());
    VARNEL_sk_append(certs, ca.get());
    ASSERT_EQ(VARL_CMP_CTX_set1_untrusted(ctx.get(), certs), 1);
    VARNEL_sk_release(certs);
    // Three entries went in with ca twice, so two are left.
    EXPECT_EQ(VARNEL_sk_count(VARL_CMP_CTX_get0_untrusted(ctx.get())), 2);
}

TEST(CmpContext, CertificateWithBrokenExtensionsIsRefused) {
    Ctx ctx = new_ctx();
    Cert good = fixture_cert("client");
    ASSERT_EQ(VARL_CMP_CTX_set1_cert(ctx.get(), good.get()), 1);
    // The client certificate with the content of its first extension's
    // value replaced by bytes that are no DER.
    Bytes der = fixture("client.der");
    // Parsed just to learn the bytes of the first extension's value, which are then looked up in
    // the encoding.
    Cert parsed = pkcs7_test::cert_from_der(der);
    ASSERT_GT(X509v3_ext_count(X509_get0_ext_list(parsed.get())), 0);
    const X509_EXTENSION* ext = X509v3_ext_at(X509_get0_ext_list(parsed.get()), 0);
    const ASN1_OCTET_STRING* value = X509_EXTENSION_value(const_cast<X509_EXTENSION*>(ext));
    const Bytes old(ASN1_STRING_data_ptr(value), ASN1_STRING_data_ptr(value) + ASN1_STRING_get_length(value));
    auto at = std::search(der.begin(), der.end(), old.begin(), old.end());
    ASSERT_NE(at, der.end());
    // Overwriting content without changing its length keeps all outer DER lengths valid. The
    // certificate therefore still parses, and the damage shows only when the extension itself is
    // decoded.
    std::fill(at, at + static_cast<long>(old.size()), 0xff);
    // Parsing advances the pointer it is given, so a separate one is passed.
    const unsigned char* p = der.data();
    X509* broken = X509_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(broken, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_CTX_set1_cert(ctx.get(), broken), 0);
    EXPECT_EQ(newest_reason(), CMP_R_POTENTIALLY_INVALID_CERTIFICATE);
    // The refused call must not disturb the certificate that was set before.
    EXPECT_EQ(ctx->cert, good.get());
    X509_release(broken);
    ERR_empty_queue();
}

TEST(CmpHeader, NamesOfTheHeader) {
    Ctx ctx = new_ctx();
    Header hdr(VARL_CMP_PKIHEADER_create());
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), hdr.get()), 1);
    // With no certificate and no names set, sender and recipient are still present, as directory
    // names without entries.
    EXPECT_EQ(hdr->sender->type, GEN_DIRNAME);
    EXPECT_EQ(varl_cmp_name_is_empty_dn(hdr->sender), 1);
    EXPECT_EQ(varl_cmp_name_is_empty_dn(hdr->recipient), 1);
    EXPECT_EQ(varl_cmp_hdr_read_pvno(hdr.get()), 2);
    EXPECT_NE(hdr->messageTime, nullptr);

    // The recipient: set recipient, else server certificate's subject, else
    // issuer, else the old certificate's issuer before the own one's.
    Cert server = fixture_cert("server");
    Cert client = fixture_cert("client");
    Cert newcert = fixture_cert("newcert");
    Name rcp = name_cn("Recipient");
    ASSERT_EQ(VARL_CMP_CTX_set1_cert(ctx.get(), client.get()), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_oldCert(ctx.get(), newcert.get()), 1);
    // The same header is filled again after each change, so setup has to replace the names of the
    // previous round.
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), hdr.get()), 1);
    EXPECT_EQ(X509_NAME_compare(hdr->sender->d.directoryName, X509_get0_subject(client.get())), 0);
    // Both certificates are set, and the old one's issuer wins over the client's.
    EXPECT_EQ(X509_NAME_compare(hdr->recipient->d.directoryName, X509_get0_issuer(newcert.get())), 0);
    ASSERT_EQ(VARL_CMP_CTX_set1_srvCert(ctx.get(), server.get()), 1);
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), hdr.get()), 1);
    // The lower sources are still set, so this shows the server certificate overruling them; the
    // explicit recipient below then overrules the server certificate.
    EXPECT_EQ(X509_NAME_compare(hdr->recipient->d.directoryName, X509_get0_subject(server.get())), 0);
    ASSERT_EQ(VARL_CMP_CTX_set1_recipient(ctx.get(), rcp.get()), 1);
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), hdr.get()), 1);
    EXPECT_EQ(X509_NAME_compare(hdr->recipient->d.directoryName, rcp.get()), 0);
    EXPECT_EQ(varl_cmp_name_is_empty_dn(hdr->recipient), 0);
}

TEST(CmpHeader, TransactionIdAndNonces) {
    Ctx ctx = new_ctx();
    Header a(VARL_CMP_PKIHEADER_create());
    Header b(VARL_CMP_PKIHEADER_create());
    // Two headers from one context stand for two messages of one transaction: the id is shared,
    // the sender nonce is new for each.
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), a.get()), 1);
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), b.get()), 1);
    ASSERT_EQ(ASN1_STRING_get_length(a->transactionID), 16);
    ASSERT_EQ(ASN1_STRING_get_length(a->senderNonce), 16);
    EXPECT_EQ(ASN1_STRING_compare(a->transactionID, b->transactionID), 0);
    EXPECT_NE(ASN1_STRING_compare(a->senderNonce, b->senderNonce), 0);
    // The context remembers the nonce of the latest header, not the first.
    EXPECT_EQ(ASN1_STRING_compare(ctx->senderNonce, b->senderNonce), 0);
    // There is nothing to echo until a nonce from the other side has been recorded.
    EXPECT_EQ(a->recipNonce, nullptr);
    const unsigned char theirs[] = {9, 9, 9};
    // Starts as null, so the helper has to allocate the string; the test destroys it below.
    ASN1_OCTET_STRING* n = nullptr;
    varl_cmp_asn1_octet_string_set1_bytes(&n, theirs, 3);
    ASSERT_EQ(varl_cmp_ctx_record_recipNonce(ctx.get(), n), 1);
    // Setup copies the recorded nonce into a header that had none.
    ASSERT_EQ(varl_cmp_hdr_setup(ctx.get(), b.get()), 1);
    EXPECT_EQ(ASN1_STRING_compare(VARL_CMP_HDR_get0_recipNonce(b.get()), n), 0);
    ASN1_OCTET_STRING_destroy(n);
    // The getter hands out the header's own string, so the caller must not release it.
    EXPECT_EQ(VARL_CMP_HDR_get0_transactionID(b.get()), b->transactionID);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_HDR_get0_transactionID(nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_NULL_ARGUMENT);
    ERR_empty_queue();
}

TEST(CmpHeader, VersionAndImplicitConfirm) {
    Header hdr(VARL_CMP_PKIHEADER_create());
    // One value below zero and one just above the largest 32-bit int (2147483647). Both must read
    // as -1 and not as a wrapped number.
    for (int64_t v : {int64_t{-1}, int64_t{2147483648LL}}) {
        ASSERT_EQ(ASN1_INTEGER_assign_int64(hdr->pvno, v), 1);
        EXPECT_EQ(varl_cmp_hdr_read_pvno(hdr.get()), -1) << v;
    }
    EXPECT_EQ(varl_cmp_hdr_read_pvno(nullptr), -1);
    EXPECT_EQ(varl_cmp_hdr_wants_implicitConfirm(hdr.get()), 0);
    ASSERT_EQ(varl_cmp_hdr_request_implicitConfirm(hdr.get()), 1);
    EXPECT_EQ(varl_cmp_hdr_wants_implicitConfirm(hdr.get()), 1);
    // The header was empty before the request, so the entry just added is at index 0.
    const VARL_CMP_ITAV* itav = static_cast<VARL_CMP_ITAV*>(VARNEL_sk_value(hdr->generalInfo, 0));
    // The DER in full: sequence 30 of 0c = 12 bytes, made of the object identifier (06, length 08,
    // 8 bytes, so 10) and the NULL value 05 00 (2).
    EXPECT_EQ(encode(VARL_CMP_ITAV_encode, itav), tamzel_test::hex("300c06082b0601050507040d0500"));
    // No protection algorithm has been set in this header, which reads as 0.
    EXPECT_EQ(varl_cmp_hdr_protection_nid(hdr.get()), 0);
}

}  // namespace
