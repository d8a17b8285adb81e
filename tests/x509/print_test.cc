// Certificates, requests and CRLs as text, the signature dump and the
// verify callback that explains failures.
#include <gtest/gtest.h>

#include <string>

#include "internal/x509.h"
#include "internal/x509_store.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

using namespace x509_test;

// The deleter lets a failing ASSERT, which returns from the test at once, still release the
// certificate through the library's own function.
struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;

// The decoder advances the pointer it is given, so it gets a local copy. A failed decode gives an
// empty Cert, which callers check with ASSERT_NE before they use it.
Cert decode_cert(const Bytes& der) {
    const unsigned char* p = der.data();
    return Cert(X509_from_der(nullptr, &p, static_cast<long>(der.size())));
}

// The return code is checked with EXPECT and not ASSERT, so the text comes back even after a
// failed print and the caller's comparison shows how far the printer got.
std::string print_cert(X509* x, unsigned long nmflags, unsigned long cflag) {
    asn1_test::MemOut out;
    EXPECT_EQ(X509_print_flags(out.get(), x, nmflags, cflag), 1);
    return out.text();
}

// Each full line holds 18 bytes after 8 spaces and ends in a colon; the last byte has none.
// Fourteen full lines and a last one of 4 give 14 * 18 + 4 = 256 bytes, the length of a 2048-bit
// RSA signature.
constexpr const char* kGoodCaSignature =
    "    Signature Algorithm: sha256WithRSAEncryption\n"
    "    Signature Value:\n"
    "        35:87:97:16:e6:75:35:cd:c0:12:ff:96:5c:21:42:ac:27:6b:\n"
    "        32:bb:08:2d:96:b1:70:41:aa:03:4f:5a:3e:e6:b6:f4:3e:68:\n"
    "        b1:bc:ff:9d:10:73:64:ae:9f:ba:36:56:7c:05:f4:3d:7c:51:\n"
    "        47:bc:1a:3d:ee:3d:46:07:fa:84:88:d6:f0:dd:c8:a7:23:98:\n"
    "        c6:ca:45:4e:2b:93:47:a8:dd:41:cd:0d:7c:2a:21:57:3d:09:\n"
    "        04:bd:b2:6c:95:fb:1d:47:0b:02:f8:4d:3a:ea:f8:b5:cb:2b:\n"
    "        1f:ea:56:28:f4:62:a9:3e:50:97:c0:b6:b8:36:8e:76:0a:5e:\n"
    "        c0:ae:14:c0:50:42:75:82:1a:bc:1a:d6:0d:53:a6:14:69:fd:\n"
    "        19:98:1e:73:32:9d:81:66:66:b5:ed:cc:5c:fe:53:d5:c4:03:\n"
    "        b0:be:80:fa:b8:92:a0:c8:fe:25:5f:21:3d:6c:ea:50:6d:74:\n"
    "        1e:74:96:b0:d5:c2:5d:a8:61:f0:2f:5b:fe:ac:0b:6b:1e:d9:\n"
    "        09:5e:66:27:54:9a:bc:e2:54:d3:f8:a0:47:97:20:da:24:53:\n"
    "        a4:fa:a7:ff:c7:33:51:46:41:8c:36:8c:eb:e9:29:c2:ad:58:\n"
    "        24:80:9d:e8:04:6e:0b:06:63:30:13:2a:39:8f:24:f2:74:9e:\n"
    "        91:c5:ab:33\n";

// This stops exactly where kGoodCaSignature begins, so joining the two gives the full print and
// this part alone is the print without the signature dump. A non-critical extension keeps a space
// after its colon, where a critical one has the word "critical"; the spaces are part of the
// expected text.
constexpr const char* kGoodCaBody =
    "Certificate:\n"
    "    Data:\n"
    "        Version: 3 (0x2)\n"
    "        Serial Number: 2 (0x2)\n"
    "        Signature Algorithm: sha256WithRSAEncryption\n"
    "        Issuer: C=US, O=Test Certificates 2011, CN=Trust Anchor\n"
    "        Validity\n"
    "            Not Before: Jan  1 08:30:00 2010 GMT\n"
    "            Not After : Dec 31 08:30:00 2030 GMT\n"
    "        Subject: C=US, O=Test Certificates 2011, CN=Good CA\n"
    "        X509v3 extensions:\n"
    "            X509v3 Authority Key Identifier: \n"
    "                E4:7D:5F:D1:5C:95:86:08:2C:05:AE:BE:75:B6:65:A7:D9:5D:A8:66\n"
    "            X509v3 Subject Key Identifier: \n"
    "                58:01:84:24:1B:BC:2B:52:94:4A:3D:A5:10:72:14:51:F5:AF:3A:C9\n"
    "            X509v3 Key Usage: critical\n"
    "                Certificate Sign, CRL Sign\n"
    "            X509v3 Certificate Policies: \n"
    "                Policy: 2.16.840.1.101.3.2.1.48.1\n"
    "            X509v3 Basic Constraints: critical\n"
    "                CA:TRUE\n";

TEST(X509Print, PkitsCertificate) {
    Cert x = decode_cert(pkits("GoodCACert"));
    ASSERT_NE(x, nullptr);
    // The key text comes from the key-type printers; left out here.
    EXPECT_EQ(print_cert(x.get(), 0, X509_PRINT_NO_PUBKEY), std::string(kGoodCaBody) + kGoodCaSignature);
    // Without the signature dump and the trust data, the print ends after the extensions.
    EXPECT_EQ(print_cert(x.get(), 0, X509_PRINT_NO_PUBKEY | X509_PRINT_NO_SIGDUMP | X509_PRINT_NO_AUX), kGoodCaBody);
    // Only the key identifiers.
    EXPECT_EQ(print_cert(x.get(), 0, (0x1FFF & ~X509_PRINT_NO_EXTENSIONS) | X509_PRINT_ONLY_KEY_IDS),
              "        X509v3 extensions:\n"
              "            X509v3 Authority Key Identifier: \n"
              "                E4:7D:5F:D1:5C:95:86:08:2C:05:AE:BE:75:B6:65:A7:D9:5D:A8:66\n"
              "            X509v3 Subject Key Identifier: \n"
              "                58:01:84:24:1B:BC:2B:52:94:4A:3D:A5:10:72:14:51:F5:AF:3A:C9\n");
    // One field per line: the names start on the next line, indented by 12.
    const std::string multi = print_cert(x.get(), 0x40000UL, 0x1FFF & ~X509_PRINT_NO_ISSUER);
    // Calling rfind with position 0 can match at the very start only, so this tests a prefix. What
    // follows the first 12 spaces of the name is not compared.
    EXPECT_EQ(multi.rfind("        Issuer:\n            ", 0), 0u) << multi;
}

TEST(X509Print, SerialNumbers) {
    const struct {
        // Hexadecimal magnitude of the serial, without a sign: -2 is the content 02 with negative
        // set, not a two's complement byte.
        std::string content;
        bool negative;
        const char* printed;
    } cases[] = {
        {"01", false, "        Serial Number: 1 (0x1)\n"},
        {"7fffffff", false, "        Serial Number: 2147483647 (0x7fffffff)\n"},
        {"02", true, "        Serial Number: -2 (-0x2)\n"},
        // -1 cannot be told from a failed read: the hexadecimal form.
        {"01", true, "        Serial Number:\n             (Negative)01\n"},
        {"0102030405", false, "        Serial Number:\n            01:02:03:04:05\n"},
        {"0102030405060708090a0b0c0d0e0f1011121314", false,
         "        Serial Number:\n            01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:12:13:14\n"},
    };
    for (const auto& c : cases) {
        // An empty certificate will do, because the flags used below print the serial number and
        // none of the unset fields.
        Cert x(X509_create());
        const Bytes bytes = tamzel_test::hex(c.content);
        // The field is filled directly, content first and then the type, since the type alone
        // carries the sign. The cases cover both layouts: the four bytes 7fffffff still print as a
        // decimal number with the hexadecimal in brackets, while the five bytes 0102030405 go on a
        // line of their own as separate bytes.
        ASN1_STRING_set(&x->cert_info.serialNumber, bytes.data(), static_cast<int>(bytes.size()));
        x->cert_info.serialNumber.type = c.negative ? V_ASN1_NEG_INTEGER : V_ASN1_INTEGER;
        EXPECT_EQ(print_cert(x.get(), 0, 0x1FFF & ~X509_PRINT_NO_SERIAL), c.printed) << c.content;
    }
}

TEST(X509Print, SignatureBytes) {
    // 36 bytes are exactly two lines of 18. The first line runs from 00 to 11 (17) and ends in a
    // colon, the second from 12 to 23 (35) and ends without one, so a full last line must still be
    // treated as the last. The 8 passed below is the indent.
    Bytes raw(36);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = static_cast<unsigned char>(i);
    ASN1_STRING* s = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
    ASN1_STRING_set(s, raw.data(), static_cast<int>(raw.size()));
    asn1_test::MemOut out;
    EXPECT_EQ(X509_print_signature_bytes(out.get(), s, 8), 1);
    EXPECT_EQ(out.text(),
              "        00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:\n"
              "        12:13:14:15:16:17:18:19:1a:1b:1c:1d:1e:1f:20:21:22:23\n");
    ASN1_STRING_destroy(s);
}

TEST(X509Print, PkitsCrl) {
    // The buffer has to stay alive while p walks through it, so it is a named variable and not a
    // temporary.
    Bytes der = read_file("pkits/crls/GoodCACRL.crl");
    const unsigned char* p = der.data();
    X509_CRL* c = X509_CRL_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(c, nullptr);
    asn1_test::MemOut out;
    EXPECT_EQ(X509_CRL_print_text(out.get(), c), 1);
    const std::string text = out.text();
    const std::string head =
        "Certificate Revocation List (CRL):\n"
        "        Version 2 (0x1)\n"
        "        Signature Algorithm: sha256WithRSAEncryption\n"
        "        Issuer: C=US, O=Test Certificates 2011, CN=Good CA\n"
        "        Last Update: Jan  1 08:30:00 2010 GMT\n"
        "        Next Update: Dec 31 08:30:00 2030 GMT\n"
        "        CRL extensions:\n"
        "            X509v3 Authority Key Identifier: \n"
        "                58:01:84:24:1B:BC:2B:52:94:4A:3D:A5:10:72:14:51:F5:AF:3A:C9\n"
        "            X509v3 CRL Number: \n"
        "                1\n"
        "Revoked Certificates:\n"
        "    Serial Number: 0E\n"
        "        Revocation Date: Jan  1 08:30:00 2010 GMT\n"
        "        CRL entry extensions:\n"
        "            X509v3 CRL Reason Code: \n"
        "                Key Compromise\n"
        "    Serial Number: 0F\n"
        "        Revocation Date: Jan  1 08:30:01 2010 GMT\n"
        "        CRL entry extensions:\n"
        "            X509v3 CRL Reason Code: \n"
        "                Key Compromise\n"
        "    Signature Algorithm: sha256WithRSAEncryption\n"
        "    Signature Value:\n"
        "        3d:bc:f3:0b:8a:29:c3:f0:6e:c5:6a:84:ec:bb:c4:f6:8d:4a:\n";
    // Only the start is compared, up to and including the first line of signature bytes. This
    // covers both revoked entries, whose serials are printed as plain hexadecimal.
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The last 20 characters are the final line: 8 spaces, 11 characters for four bytes with three
    // colons, and the newline. Together with the head this shows that the signature is printed to
    // its end.
    EXPECT_EQ(text.substr(text.size() - 20), "        e3:d3:56:44\n");
    X509_CRL_release(c);
}

struct ReqFree {
    void operator()(X509_REQ* r) const { X509_REQ_release(r); }
};
using Req = std::unique_ptr<X509_REQ, ReqFree>;

// The expect argument is the return code the printer must give, 1 unless a caller passes another.
// The text is returned in either case.
std::string print_req(X509_REQ* r, unsigned long cflag, int expect = 1) {
    asn1_test::MemOut out;
    EXPECT_EQ(X509_REQ_print_ex(out.get(), r, 0, cflag), expect);
    return out.text();
}

// The requests built here are given no key and are never signed, so both of those sections are
// switched off.
constexpr unsigned long kReqHeadOnly =
    X509_PRINT_NO_PUBKEY | X509_PRINT_NO_SIGDUMP;

TEST(X509Print, RequestAttributesAndExtensions) {
    Req bare(X509_REQ_create());
    X509_NAME* n = X509_NAME_create();
    X509_NAME_append_by_txt(n, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("req"), 3, -1, 0);
    X509_REQ_set1_subject(bare.get(), n);
    // The request keeps its own copy of the subject: the name is released here and the print below
    // still shows CN=req.
    X509_NAME_release(n);
    // The stored version is one less than the printed one, so 0 appears as "1 (0x0)".
    X509_REQ_set_request_version(bare.get(), 0);
    // With no attributes the printer writes (none), yet the heading for requested extensions still
    // appears with nothing under it.
    EXPECT_EQ(print_req(bare.get(), kReqHeadOnly),
              "Certificate Request:\n    Data:\n        Version: 1 (0x0)\n        Subject: CN=req\n"
              "        Attributes:\n            (none)\n            Requested Extensions:\n");

    // A challenge password and an extension request, which is not listed among the attributes.
    ASSERT_EQ(X509_REQ_add1_attr_by_NID(bare.get(), 54, V_ASN1_UTF8STRING,
                                        reinterpret_cast<const unsigned char*>("secret"), 6),
              1);
    X509V3_CTX ctx;
    // A context with no issuer, subject, request or CRL is enough here, because CA:FALSE refers to
    // none of them.
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    VARNEL_PTR_STACK* exts = VARNEL_sk_create_empty();
    VARNEL_sk_append(exts, X509V3_EXT_from_conf(nullptr, &ctx, "basicConstraints", "critical,CA:FALSE"));
    ASSERT_EQ(X509_REQ_add_extension_list(bare.get(), exts), 1);
    // Both the stack and its extensions are released before printing, so the output below can come
    // only from what the request itself stored.
    VARNEL_sk_release_all(exts, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    // Header, version and subject were checked above and are switched off, which leaves the
    // attributes and the extensions.
    EXPECT_EQ(print_req(bare.get(), kReqHeadOnly | X509_PRINT_NO_HEADER | X509_PRINT_NO_VERSION |
                                         X509_PRINT_NO_SUBJECT),
              "        Attributes:\n"
              "            challengePassword        :secret\n"
              "            Requested Extensions:\n"
              "                X509v3 Basic Constraints: critical\n"
              "                    CA:FALSE\n");
}

TEST(X509Print, VerifyCallback) {
    Cert x = decode_cert(pkits("ValidCertificatePathTest1EE"));
    ASSERT_NE(x, nullptr);
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    // The context gets neither a store nor untrusted certificates, which is why the failure text
    // further down reports both lists as missing.
    ASSERT_EQ(X509_STORE_CTX_init(ctx, nullptr, x.get(), nullptr), 1);
    ERR_empty_queue();
    // A success passes through as 1 and queues nothing. The queue was emptied just before, so an
    // entry found after this call would come from the callback.
    EXPECT_EQ(X509_STORE_CTX_print_verify_cb(1, ctx), 1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // No verification is run. The three fields the callback reports on are set by hand to stand
    // for a failure at depth 0, with x as the certificate concerned.
    ctx->error = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
    ctx->error_depth = 0;
    ctx->current_cert = x.get();
    // The callback hands back the 0 it was given, so it explains a failure without overriding it.
    EXPECT_EQ(X509_STORE_CTX_print_verify_cb(0, ctx), 0);
    const char* file = nullptr;
    int line = 0;
    const char* data = nullptr;
    int flags = 0;
    const uint32_t code = ERR_take_oldest_line_data(&file, &line, &data, &flags);
    // A queued code packs more than the reason, so the reason is extracted before it is compared.
    EXPECT_EQ(static_cast<int>(ERR_REASON_ID(code)), X509_R_CERTIFICATE_VERIFICATION_FAILED);
    ASSERT_NE(data, nullptr);
    const std::string text = data;
    // The message is searched and not compared whole, because it also describes the certificate,
    // and those details are not under test here.
    EXPECT_NE(text.find("Certificate verification at depth = 0 error = 20 (unable to get local issuer certificate)\n"
                        "Failure for:\n    certificate\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Non-trusted certs:\n    (no certificates)\nCerts in trust store:\n    (no trusted store)"),
              std::string::npos)
        << text;
    ERR_empty_queue();
    // The context was given x without a reference being taken here, so it is released while x is
    // still alive.
    X509_STORE_CTX_release(ctx);
}

}  // namespace
