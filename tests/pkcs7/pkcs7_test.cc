// PKCS#7 messages (RFC 2315) built from the grammar around PKITS
// certificates and CRLs: decoded and re-encoded byte for byte, refused when
// damaged, and the binding, streaming, attribute, BIO and PEM operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/x509.h"
#include "internal/x509_attribute.h"
#include "internal/x509_crl.h"
#include "support/der.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pem.h"
#include "varnel/pkcs7.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::der::tlv;
using tamzel_test::der::cat;
using tamzel_test::der::seq;
using tamzel_test::der::set;
using tamzel_test::hex;
using tamzel_test::to_hex;

// DER building: context-specific tags and small INTEGERs.
Bytes ctx(int n, std::initializer_list<Bytes> parts) { return tlv(static_cast<uint8_t>(0xa0 + n), cat(parts)); }
// Only one content byte is written, so this covers 0 to 127. From 128 on, DER needs a leading zero
// byte to keep the number positive, which is why the capabilities test spells its 128 out as 00 80
// through tlv.
Bytes integer(uint8_t v) { return tlv(0x02, {v}); }
// The size of the string becomes the length, so 32 characters give 04 20 and the 32 bytes. No
// terminating NUL is added.
Bytes octets(const std::string& s) { return tlv(0x04, Bytes(s.begin(), s.end())); }
// Takes the content bytes in hex, without tag and length. The nine bytes of kData come out as 06
// 09 and the nine bytes, 11 in all, which is the 11 in the offset used to damage the [0] tag.
Bytes oid(const char* h) { return tlv(0x06, hex(h)); }

const char kData[] = "2a864886f70d010701";
const char kSigned[] = "2a864886f70d010702";
const char kEnveloped[] = "2a864886f70d010703";
const char kSignEnv[] = "2a864886f70d010704";
const char kDigested[] = "2a864886f70d010705";
const char kEncrypted[] = "2a864886f70d010706";
const char kContentType[] = "2a864886f70d010903";
const char kMessageDigest[] = "2a864886f70d010904";
const char kSha256[] = "608648016503040201";

// This identifier has no parameters at all while rsa_alg carries an explicit NULL. Both spellings
// occur in the built messages, and re-encoding must keep each as it was received.
Bytes sha256_alg() { return seq({oid(kSha256)}); }
Bytes rsa_alg() { return seq({oid("2a864886f70d010101"), tlv(0x05, {})}); }
// The parameter is the eight-byte initialisation vector, one DES block long.
Bytes des3_alg() { return seq({oid("2a864886f70d0307"), octets("12345678")}); }
// A Name is a SEQUENCE of SETs of type and value pairs; here it is a single common name as a
// PrintableString. Each level of nesting is needed for the issuer to parse.
Bytes name_ca() { return seq({set({seq({oid("550403"), tlv(0x13, {'C', 'A'})})})}); }
// Serial number 5 is what the signer and recipient tests read back, so changing it here breaks
// those checks.
Bytes issuer_serial() { return seq({name_ca(), integer(5)}); }
Bytes content_info(const char* type, const Bytes& content) { return seq({oid(type), ctx(0, {content})}); }
Bytes data_info(const std::string& s) { return content_info(kData, octets(s)); }

// The value has the length of a SHA-256 digest, 32 bytes, and the field test checks that length.
// No test in this program part compares it with the digest of any content.
Bytes attr_md() { return seq({oid(kMessageDigest), set({octets(std::string(32, 'd'))})}); }
Bytes attr_ct() { return seq({oid(kContentType), set({oid(kData)})}); }
// Received out of DER order: messageDigest first.
Bytes signer_info() {
    // The attribute lists are implicitly tagged: a0 and a1 take the place of the SET tag 31, and
    // the attributes follow directly. The tests that encode a list by itself therefore expect 31
    // in front of the same attributes. There are two signed attributes and one unsigned, which the
    // counts below rely on.
    return seq({integer(1), issuer_serial(), sha256_alg(), tlv(0xa0, cat({attr_md(), attr_ct()})), rsa_alg(),
                octets("sig!"), tlv(0xa1, seq({oid("2a864886f70d010905"), set({tlv(0x17, hex("3939"))})}))});
}
Bytes recip_info() { return seq({integer(0), issuer_serial(), rsa_alg(), octets("wrapped-key")}); }
// The encrypted bytes are an implicitly tagged OCTET STRING, so the tag is the primitive 80 and
// not the constructed a0 that ctx would give. Sixteen bytes are two whole DES blocks.
Bytes enc_content() { return seq({oid(kData), des3_alg(), tlv(0x80, Bytes(16, 0xee))}); }

Bytes crl_der() { return x509_test::read_file("pkits/crls/GoodCACRL.crl"); }

// Several tests index into this message: certificate 0 is the CA, certificate 1 the anchor, and
// there is one CRL and one signer. The certificates are joined without sorting because signed data
// has to come back in the order it was stored.
Bytes signed_data() {
    // Certificates in stored order (the anchor after the CA) and a CRL.
    return content_info(kSigned,
                        seq({integer(1), set({sha256_alg()}), data_info("hello"),
                             tlv(0xa0, cat({x509_test::pkits("GoodCACert"),
                                            x509_test::pkits("TrustAnchorRootCertificate")})),
                             tlv(0xa1, crl_der()), set({signer_info()})}));
}

struct P7Free {
    void operator()(PKCS7* p) const { PKCS7_destroy(p); }
};
using P7 = std::unique_ptr<PKCS7, P7Free>;

// The decoder moves p past what it read, so on success p must stand at the end of the buffer;
// leftover bytes are reported but the object is still returned. On failure the holder is empty and
// the errors stay queued for the caller.
P7 decode(const Bytes& der) {
    const unsigned char* p = der.data();
    PKCS7* p7 = PKCS7_from_der(nullptr, &p, static_cast<long>(der.size()));
    if (p7 != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return P7(p7);
}

// Encodes through the message's ASN.1 template and returns hex, so a mismatch prints as readable
// text instead of raw bytes.
std::string der_of(const PKCS7* p7) {
    return asn1_test::der_hex(p7, PKCS7_item());
}

int type_of(const PKCS7* p7) { return OBJ_object_to_nid(p7->type); }

struct RoundTrip {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Each message
    // is built only inside the loop, after its name is on the trace.
    Bytes (*der)();
    int nid;
};

// Byte equality says more than that the types parse: the signer info in two of the rows has its
// attributes out of DER order, so an encoder that sorted them would fail here. The row with only a
// type shows that the content may be absent altogether.
TEST(Pkcs7Types, KnownTypesDecodeAndReencodeByteForByte) {
    const RoundTrip cases[] = {
        {"data", [] { return data_info("hello world"); }, NID_pkcs7_data},
        {"signed", signed_data, NID_pkcs7_signed},
        {"enveloped",
         [] { return content_info(kEnveloped, seq({integer(0), set({recip_info()}), enc_content()})); },
         NID_pkcs7_enveloped},
        {"signed and enveloped",
         [] {
             // The order of the fields is fixed by the grammar: recipients come before the digest
             // algorithms, and the encrypted content before the certificates and CRLs. With a
             // single certificate, the sorting that this type applies has nothing to change.
             return content_info(kSignEnv, seq({integer(1), set({recip_info()}), set({sha256_alg()}), enc_content(),
                                                tlv(0xa0, x509_test::pkits("GoodCACert")), tlv(0xa1, crl_der()),
                                                set({signer_info()})}));
         },
         NID_pkcs7_signedAndEnveloped},
        {"digested",
         [] {
             return content_info(kDigested,
                                 seq({integer(0), sha256_alg(), data_info("abc"), octets(std::string(32, 'h'))}));
         },
         NID_pkcs7_digest},
        {"encrypted", [] { return content_info(kEncrypted, seq({integer(0), enc_content()})); }, NID_pkcs7_encrypted},
        {"type only", [] { return seq({oid(kSigned)}); }, NID_pkcs7_signed},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes der = c.der();
        P7 p7 = decode(der);
        ASSERT_NE(p7, nullptr);
        EXPECT_EQ(type_of(p7.get()), c.nid);
        // A known type must not fall back to the generic form, not even when the message holds
        // nothing but its type.
        EXPECT_EQ(PKCS7_is_other_type(p7.get()), 0);
        EXPECT_EQ(der_of(p7.get()), to_hex(der));
    }
}

TEST(Pkcs7Types, SignedDataFieldsAndKeptOrders) {
    P7 p7 = decode(signed_data());
    ASSERT_NE(p7, nullptr);
    // Borrowed from p7, like each pointer taken out of it below; none of them is released here.
    const PKCS7_SIGNED* s = p7->d.sign;
    ASSERT_EQ(VARNEL_sk_count(s->cert), 2);
    ASSERT_EQ(VARNEL_sk_count(s->crl), 1);
    ASSERT_EQ(VARNEL_sk_count(s->signer_info), 1);
    // The length is given explicitly because an OCTET STRING is counted, not terminated.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s->contents->d.data->data), 5), "hello");
    auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(s->signer_info, 0));
    // The signer points at the context inside the message and holds no copy. A change to the
    // message's binding is thus seen by its signers at once, and a signer must not be used after
    // its message is destroyed.
    EXPECT_EQ(si->ctx, &p7->ctx);
    EXPECT_EQ(ASN1_INTEGER_value(si->issuer_and_serial->serial), 5);
    ASSERT_EQ(X509at_count(si->auth_attr), 2);
    EXPECT_EQ(X509at_count(si->unauth_attr), 1);
    // Received order kept for verifying; sorted for signing.
    EXPECT_EQ(asn1_test::der_hex(si->auth_attr, PKCS7_ATTR_VERIFY_item()), to_hex(tlv(0x31, cat({attr_md(), attr_ct()}))));
    // The contentType attribute starts with 30 18 and messageDigest with 30 2f, so contentType
    // sorts first. This encoding also reorders the list itself, so the check of the received order
    // has to come before it.
    EXPECT_EQ(asn1_test::der_hex(si->auth_attr, PKCS7_ATTR_SIGN_item()), to_hex(tlv(0x31, cat({attr_ct(), attr_md()}))));
    // The message arrived with messageDigest first, yet entry 0 is now contentType: the sort made
    // while encoding for signing was written back to the list.
    EXPECT_EQ(OBJ_object_to_nid(X509_ATTRIBUTE_object(X509at_entry_at(si->auth_attr, 0))), 50);
    ASN1_OCTET_STRING* md = PKCS7_digest_attr_value(si->auth_attr);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(md->length, 32);
}

// The certificates are handed over in the wrong order on purpose, so the test passes only if
// encoding really sorts them.
TEST(Pkcs7Types, CertificatesOfSignedAndEnvelopedAreSorted) {
    const Bytes ca = x509_test::pkits("GoodCACert"), anchor = x509_test::pkits("TrustAnchorRootCertificate");
    // The expected order is worked out from the bytes of the two files, since a SET OF in DER is
    // sorted by comparing encodings. Replacing a fixture then cannot turn the expectation round.
    const bool ca_first = std::lexicographical_compare(ca.begin(), ca.end(), anchor.begin(), anchor.end());
    const Bytes first = ca_first ? ca : anchor, second = ca_first ? anchor : ca;
    // Building both the input and the expected output with one lambda leaves the order of the two
    // certificates as their only difference.
    auto body = [&](const Bytes& a, const Bytes& b) {
        return content_info(kSignEnv, seq({integer(1), set({recip_info()}), set({sha256_alg()}), enc_content(),
                                           tlv(0xa0, cat({a, b})), set({signer_info()})}));
    };
    P7 p7 = decode(body(second, first));
    ASSERT_NE(p7, nullptr);
    EXPECT_EQ(der_of(p7.get()), to_hex(body(first, second)));
    // Signed data keeps the stored order either way.
    const Bytes sd = content_info(kSigned, seq({integer(1), set({}), data_info("x"), tlv(0xa0, cat({second, first})),
                                                set({})}));
    P7 s = decode(sd);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(der_of(s.get()), to_hex(sd));
}

TEST(Pkcs7Types, UnknownContentTypeIsKeptAsOther) {
    struct Case {
        // Content under an unknown type may be any ASN.1 value. The three cases are an OCTET
        // STRING, another primitive type and a constructed one.
        Bytes content;
        bool octets;
    } cases[] = {{octets("xyz"), true}, {integer(7), false}, {seq({integer(1), octets("a")}), false}};
    for (const Case& c : cases) {
        const Bytes der = content_info("2a0304", c.content);
        P7 p7 = decode(der);
        ASSERT_NE(p7, nullptr);
        EXPECT_EQ(PKCS7_is_other_type(p7.get()), 1);
        EXPECT_EQ(der_of(p7.get()), to_hex(der));
        // A borrowed pointer, given only when the unknown content is itself an OCTET STRING. The
        // INTEGER and the SEQUENCE give null, although the SEQUENCE has an OCTET STRING inside it.
        ASN1_OCTET_STRING* os = PKCS7_inner_octets(p7.get());
        EXPECT_EQ(os != nullptr, c.octets);
        if (os != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(os->data), static_cast<size_t>(os->length)), "xyz");
        }
    }
    P7 data = decode(data_info("abc"));
    ASSERT_NE(PKCS7_inner_octets(data.get()), nullptr);
    // Signed data has no octets of its own at this level; the "hello" sits one message further in
    // and is not looked up. The temporary message lives until the end of the full expression, long
    // enough for the call.
    EXPECT_EQ(PKCS7_inner_octets(decode(signed_data()).get()), nullptr);
}

TEST(Pkcs7Types, DamagedInputsAreRefused) {
    const Bytes good = signed_data();
    // Without its last byte the message is shorter than the outer length announces.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes wrong_outer = good;
    // The outer tag turns from SEQUENCE (30) into SET (31), while all the lengths stay right.
    wrong_outer[0] = 0x31;
    // The [0] content under [1].
    Bytes wrong_explicit = data_info("hello");
    // Two bytes of outer header and 11 bytes of object identifier put the [0] tag at index 13.
    // Only the tag number changes, so nothing but the tag check can refuse it.
    wrong_explicit[2 + 11] = 0xa1;
    // An inner length one past the outer one.
    Bytes overlong = data_info("hello");
    overlong[2 + 11 + 1 + 1] = 6;
    // Data whose content is not an OCTET STRING.
    const Bytes wrong_data = content_info(kData, integer(1));
    // Signed data without its signer infos.
    const Bytes short_signed = content_info(kSigned, seq({integer(1), set({}), data_info("x")}));
    // Pointers avoid copying the messages; all six objects live to the end of the test.
    const Bytes* bad[] = {&truncated, &wrong_outer, &wrong_explicit, &overlong, &wrong_data, &short_signed};
    for (const Bytes* b : bad) {
        SCOPED_TRACE(to_hex(*b).substr(0, 40));
        const unsigned char* p = b->data();
        EXPECT_EQ(PKCS7_from_der(nullptr, &p, static_cast<long>(b->size())), nullptr);
        // A refusal has to leave a reason. The queue is emptied after each case, so the error of
        // one input cannot satisfy this check for the next.
        EXPECT_NE(ERR_peek_oldest_code(), 0u);
        ERR_empty_queue();
    }
    // A failed decode into an object with a query leaks and frees nothing twice.
    PKCS7* slot = PKCS7_new_ex(nullptr, "fips=no");
    const unsigned char* p = truncated.data();
    EXPECT_EQ(PKCS7_from_der(&slot, &p, static_cast<long>(truncated.size())), nullptr);
    // The decoder was given the address of slot, so slot is read again here instead of a saved
    // copy of the old pointer. Nothing is asserted: a double release would show as a crash or
    // under a memory checker.
    PKCS7_destroy(slot);
    ERR_empty_queue();
}

TEST(Pkcs7Types, IndefiniteFormAndDuplicate) {
    P7 p7 = decode(data_info("hi"));
    ASSERT_NE(p7, nullptr);
    unsigned char* out = nullptr;
    // With out null, the encoder allocates the buffer itself and the caller has to release it.
    const int n = PKCS7_to_der_indefinite(p7.get(), &out);
    ASSERT_GT(n, 0);
    // Only the outer SEQUENCE and the [0] wrapper take the open length 80; the type and the octets
    // keep ordinary lengths. The closing eight zeros are two end-of-contents pairs, one for each
    // open level.
    EXPECT_EQ(to_hex(out, static_cast<size_t>(n)), "3080" + to_hex(oid(kData)) + "a080" + to_hex(octets("hi")) +
                                                          "00000000");
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    // The query is not part of the DER, so equal encodings alone would not show that the copy has
    // it. It is set after decoding and then looked for in the copy.
    ASSERT_TRUE(varl_pkcs7_set1_propq(p7.get(), "provider=default"));
    P7 copy(PKCS7_dup(p7.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(der_of(copy.get()), der_of(p7.get()));
    EXPECT_STREQ(varl_pkcs7_ctx_propq(varl_pkcs7_ctx_of(copy.get())), "provider=default");
}

TEST(Pkcs7Binding, DecodingIntoAnObjectKeepsItsQueryAndBindsTheContent) {
    PKCS7* p7 = PKCS7_new_ex(nullptr, "fips=no");
    ASSERT_NE(p7, nullptr);
    const Bytes der = signed_data();
    const unsigned char* p = der.data();
    PKCS7* got = PKCS7_from_der(&p7, &p, static_cast<long>(der.size()));
    // The same object must come back, filled in place. The query was set on it before decoding,
    // and a replacement object would have lost it.
    ASSERT_EQ(got, p7);
    EXPECT_STREQ(varl_pkcs7_ctx_propq(varl_pkcs7_ctx_of(p7)), "fips=no");
    // The second certificate is looked at, which shows that the binding reaches beyond the first
    // entry of the list.
    auto* cert = static_cast<X509*>(VARNEL_sk_value(p7->d.sign->cert, 1));
    EXPECT_STREQ(cert->propq, "fips=no");
    auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(p7->d.sign->signer_info, 0));
    EXPECT_EQ(varl_pkcs7_ctx_propq(si->ctx), std::string("fips=no"));
    // CRLs take the binding when the message is resolved.
    auto* crl = static_cast<X509_CRL*>(VARNEL_sk_value(p7->d.sign->crl, 0));
    // Certificates and signers were bound while decoding, but the CRL still has no query. This
    // check has to stand before the resolve call, which then passes the query on to the CRL.
    EXPECT_EQ(crl->propq, nullptr);
    PKCS7_resolve_libctx(p7);
    EXPECT_STREQ(crl->propq, "fips=no");
    // A null query clears the stored one.
    ASSERT_TRUE(varl_pkcs7_set1_propq(p7, nullptr));
    EXPECT_EQ(varl_pkcs7_ctx_propq(varl_pkcs7_ctx_of(p7)), nullptr);
    PKCS7* other = PKCS7_new_ex(nullptr, "x=1");
    // The first argument is the source and the second the target. The signer read on the next line
    // belongs to p7 and shows x=1 without a new resolve, because it points at the context of p7.
    ASSERT_TRUE(varl_pkcs7_copy_ctx(other, p7));
    EXPECT_STREQ(si->ctx->propq, "x=1");
    // The context calls accept null, and a null context gives a null query.
    EXPECT_EQ(varl_pkcs7_ctx_of(nullptr), nullptr);
    EXPECT_EQ(varl_pkcs7_ctx_propq(nullptr), nullptr);
    varl_pkcs7_bind_libctx(nullptr);
    PKCS7_destroy(other);
    PKCS7_destroy(p7);
}

TEST(Pkcs7Stream, BoundaryAndCallback) {
    P7 data = decode(data_info("abc"));
    unsigned char** boundary = nullptr;
    ASSERT_EQ(PKCS7_stream_boundary(&boundary, data.get()), 1);
    // The boundary is the address of the string's data pointer, not the data itself, so a caller
    // can find out where the content goes even if the buffer is set later.
    EXPECT_EQ(boundary, &data->d.data->data);
    // The call also marks the string for indefinite-length encoding, which streaming needs because
    // the total size is not known in advance.
    EXPECT_NE(data->d.data->flags & ASN1_STRING_FLAG_NDEF, 0);
    data->d.data->flags &= ~ASN1_STRING_FLAG_NDEF;

    // The encrypted content has a type and an algorithm but no [0] octets, as in a message whose
    // content is still to be streamed.
    const Bytes env = content_info(kEnveloped, seq({integer(0), set({recip_info()}),
                                                    seq({oid(kData), des3_alg()})}));
    P7 e = decode(env);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->d.enveloped->enc_data->enc_data, nullptr);
    ASSERT_EQ(PKCS7_stream_boundary(&boundary, e.get()), 1);
    // The missing string was created by the boundary call, so the address it returns has something
    // to point into.
    ASSERT_NE(e->d.enveloped->enc_data->enc_data, nullptr);
    EXPECT_EQ(boundary, &e->d.enveloped->enc_data->enc_data->data);

    P7 dig = decode(content_info(kDigested, seq({integer(0), sha256_alg(), data_info("a"), octets("d")})));
    P7 enc = decode(content_info(kEncrypted, seq({integer(0), enc_content()})));
    P7 other = decode(content_info("2a0304", octets("o")));
    // Digested, encrypted and unknown types offer no place to stream into: the boundary call
    // returns 0 and no streaming BIO is opened for them.
    for (PKCS7* p : {dig.get(), enc.get(), other.get()}) {
        EXPECT_EQ(PKCS7_stream_boundary(&boundary, p), 0);
        asn1_test::MemOut sink;
        EXPECT_EQ(PKCS7_open_stream_bio(sink.get(), p), nullptr);
        ERR_empty_queue();
    }
}

struct SiFree {
    void operator()(PKCS7_SIGNER_INFO* s) const { PKCS7_SIGNER_INFO_destroy(s); }
};
using Si = std::unique_ptr<PKCS7_SIGNER_INFO, SiFree>;

// Callers pass the result straight on to an add call and keep no pointer, relying on the attribute
// to take it over.
ASN1_OCTET_STRING* new_octets(const std::string& s) {
    ASN1_OCTET_STRING* os = ASN1_STRING_type_new(V_ASN1_OCTET_STRING);
    ASN1_STRING_set(os, s.data(), static_cast<int>(s.size()));
    return os;
}

TEST(Pkcs7Attributes, PutReplacesInPlaceAndAppends) {
    Si si(PKCS7_SIGNER_INFO_create());
    ASSERT_TRUE(PKCS7_add_signed_attr(si.get(), 51, V_ASN1_OCTET_STRING, new_octets("one")));
    ASSERT_TRUE(PKCS7_add_content_type_attr(si.get(), nullptr));
    ASSERT_TRUE(PKCS7_add_signed_attr(si.get(), 51, V_ASN1_OCTET_STRING, new_octets("two")));
    // The list grew to 51, 50 and then stayed at two entries: the second 51 replaced the first,
    // which is still at index 0.
    ASSERT_EQ(X509at_count(si->auth_attr), 2);
    EXPECT_EQ(X509at_find_by_NID(si->auth_attr, 51, -1), 0);
    ASN1_OCTET_STRING* md = PKCS7_digest_attr_value(si->auth_attr);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(md->data), 3), "two");
    // A second content type is refused and the first kept.
    EXPECT_EQ(PKCS7_add_content_type_attr(si.get(), OBJ_nid2obj(NID_pkcs7_signed)), 0);
    ASN1_TYPE* ct = PKCS7_signed_attr_value(si.get(), 50);
    ASSERT_NE(ct, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(ct->value.object), NID_pkcs7_data);
    // Signed and unsigned attributes are separate lists, so the signed content type is not found
    // here until one is added to the unsigned list.
    EXPECT_EQ(PKCS7_unsigned_attr_value(si.get(), 50), nullptr);
    ASSERT_TRUE(PKCS7_add_unsigned_attr(si.get(), 50, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_digest)));
    EXPECT_NE(PKCS7_unsigned_attr_value(si.get(), 50), nullptr);
    // A messageDigest that is not an OCTET STRING gives no digest.
    VARNEL_PTR_STACK* odd = nullptr;
    // The list starts out null and is created by the first put. A BOOLEAN has no object behind it:
    // its value travels in the pointer itself, so there is nothing to allocate or release.
    ASSERT_TRUE(varl_pkcs7_put_attribute(&odd, 51, V_ASN1_BOOLEAN, reinterpret_cast<void*>(1)));
    EXPECT_EQ(PKCS7_digest_attr_value(odd), nullptr);
    VARNEL_sk_release_all(odd, [](void* a) { X509_ATTRIBUTE_release(static_cast<X509_ATTRIBUTE*>(a)); });
}

TEST(Pkcs7Attributes, StandardAttributesEncodings) {
    Si si(PKCS7_SIGNER_INFO_create());
    const unsigned char digest[4] = {1, 2, 3, 4};
    // Four bytes are accepted, so the length is not tied to any digest algorithm here.
    ASSERT_TRUE(PKCS7_add_digest_attr(si.get(), digest, 4));
    ASN1_TIME* t = ASN1_TIME_adj(nullptr, 0, 0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(PKCS7_add0_attrib_signing_time(si.get(), t));
    // A null time is accepted as well and replaces the first signing time, which is why the signed
    // list ends with two attributes and not three.
    ASSERT_TRUE(PKCS7_add0_attrib_signing_time(si.get(), nullptr));
    // 2050 and later is a GeneralizedTime.
    ASN1_TIME* late = ASN1_TIME_adj(nullptr, 2555000000LL, 0, 0);
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(PKCS7_add_unsigned_attr(si.get(), 52, late->type, late));
    EXPECT_EQ(PKCS7_unsigned_attr_value(si.get(), 52)->type, V_ASN1_GENERALIZEDTIME);
    ASSERT_EQ(X509at_count(si->auth_attr), 2);
    EXPECT_EQ(PKCS7_signed_attr_value(si.get(), 52)->type, V_ASN1_UTCTIME);
    EXPECT_EQ(asn1_test::der_hex(X509at_entry_at(si->auth_attr, 0), X509_ATTRIBUTE_item()),
              to_hex(seq({oid(kMessageDigest), set({tlv(0x04, {1, 2, 3, 4})})})));

    VARNEL_PTR_STACK* caps = VARNEL_sk_create_empty();
    // A size is written only when it is positive: both 0 and -1 give an identifier without
    // parameters, and 128 becomes the INTEGER 00 80.
    ASSERT_TRUE(PKCS7_simple_smimecap(caps, 427, 0));    // aes256-cbc
    ASSERT_TRUE(PKCS7_simple_smimecap(caps, 37, 128));   // rc2-cbc, 128 bits
    ASSERT_TRUE(PKCS7_simple_smimecap(caps, 44, -1));    // des-ede3-cbc
    ASSERT_TRUE(PKCS7_add_attrib_smimecap(si.get(), caps));
    const Bytes want = seq({seq({oid("60864801650304012a")}), seq({oid("2a864886f70d0302"), tlv(0x02, {0x00, 0x80})}),
                            seq({oid("2a864886f70d0307")})});
    ASN1_TYPE* v = PKCS7_signed_attr_value(si.get(), 167);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->type, V_ASN1_SEQUENCE);
    // The attribute holds the whole encoded SEQUENCE, tag and length included, so it can be
    // compared with the built DER directly.
    EXPECT_EQ(to_hex(v->value.sequence->data, static_cast<size_t>(v->value.sequence->length)), to_hex(want));
    VARNEL_PTR_STACK* back = PKCS7_smimecap_list_of(si.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(VARNEL_sk_count(back), 3);
    auto release_alg = [](void* a) { X509_ALGOR_destroy(static_cast<X509_ALGOR*>(a)); };
    // The list read back was decoded afresh, so it is released here with its entries. The one
    // passed in was only encoded and still belongs to the test.
    VARNEL_sk_release_all(back, release_alg);
    VARNEL_sk_release_all(caps, release_alg);
    Si none(PKCS7_SIGNER_INFO_create());
    EXPECT_EQ(PKCS7_smimecap_list_of(none.get()), nullptr);
    // An attribute of the right kind whose value is not a SEQUENCE gives no list, just like an
    // absent one.
    ASSERT_TRUE(PKCS7_add_signed_attr(none.get(), 167, V_ASN1_OCTET_STRING, new_octets("x")));
    EXPECT_EQ(PKCS7_smimecap_list_of(none.get()), nullptr);
}

TEST(Pkcs7Attributes, ReplaceListsInstallsCopies) {
    P7 p7 = decode(signed_data());
    ASSERT_NE(p7, nullptr);
    auto* from = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(p7->d.sign->signer_info, 0));
    Si si(PKCS7_SIGNER_INFO_create());
    ASSERT_TRUE(PKCS7_add_digest_attr(si.get(), reinterpret_cast<const unsigned char*>("z"), 1));
    // The digest attribute added just before disappears: the list is replaced, not merged, and the
    // count below is two instead of three.
    ASSERT_TRUE(PKCS7_replace_signed_attrs(si.get(), from->auth_attr));
    ASSERT_TRUE(PKCS7_replace_unsigned_attrs(si.get(), from->unauth_attr));
    ASSERT_EQ(X509at_count(si->auth_attr), 2);
    EXPECT_NE(X509at_entry_at(si->auth_attr, 0), X509at_entry_at(from->auth_attr, 0));
    EXPECT_EQ(asn1_test::der_hex(si->auth_attr, PKCS7_ATTR_VERIFY_item()),
              asn1_test::der_hex(from->auth_attr, PKCS7_ATTR_VERIFY_item()));
    // Replacing a list with itself and clearing.
    ASSERT_TRUE(PKCS7_replace_signed_attrs(si.get(), si->auth_attr));
    EXPECT_EQ(X509at_count(si->auth_attr), 2);
    ASSERT_TRUE(PKCS7_replace_unsigned_attrs(si.get(), nullptr));
    EXPECT_EQ(si->unauth_attr, nullptr);
    // Destroying the message frees the original attributes and leaves from dangling. The lookup
    // that follows works only if the signer owns copies.
    p7.reset();
    EXPECT_NE(PKCS7_signed_attr_value(si.get(), 50), nullptr);
}

TEST(Pkcs7Attributes, RecipientIdentifiers) {
    const Bytes se = content_info(kSignEnv, seq({integer(1), set({recip_info(), recip_info()}), set({}),
                                                 enc_content(), set({})}));
    P7 p7 = decode(se);
    ASSERT_NE(p7, nullptr);
    // With two recipients, index 1 is the last valid one; 2 and -1 lie just outside and give null.
    PKCS7_ISSUER_AND_SERIAL* id = PKCS7_recipient_id_at(p7.get(), 1);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(id->serial), 5);
    EXPECT_EQ(PKCS7_recipient_id_at(p7.get(), 2), nullptr);
    EXPECT_EQ(PKCS7_recipient_id_at(p7.get(), -1), nullptr);
    P7 env = decode(content_info(kEnveloped, seq({integer(0), set({recip_info()}), enc_content()})));
    // A plain enveloped message gives null even at index 0, where it does have a recipient.
    // Callers must not take null to mean that there are no recipients.
    EXPECT_EQ(PKCS7_recipient_id_at(env.get(), 0), nullptr);
}

TEST(Pkcs7Users, IssuerAndSerialFingerprintDigestsItsDer) {
    const Bytes der = issuer_serial();
    const unsigned char* p = der.data();
    PKCS7_ISSUER_AND_SERIAL* ias = PKCS7_ISSUER_AND_SERIAL_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(ias, nullptr);
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA256", nullptr);
    ASSERT_NE(md, nullptr);
    unsigned char got[64], want[64];
    unsigned int got_len = 0, want_len = 0;
    ASSERT_TRUE(PKCS7_ISSUER_AND_SERIAL_fingerprint(ias, md, got, &got_len));
    // The expected value is computed over the DER the object was decoded from, so the fingerprint
    // has to cover the encoding of both the issuer and the serial number.
    ASSERT_TRUE(EVP_DigestOneShot(der.data(), der.size(), want, &want_len, md, nullptr));
    EXPECT_EQ(to_hex(got, got_len), to_hex(want, want_len));
    EXPECT_EQ(got_len, 32u);
    EXPECT_EQ(PKCS7_ISSUER_AND_SERIAL_fingerprint(ias, nullptr, got, &got_len), 0);
    ERR_empty_queue();
    EVP_MD_release(md);
    PKCS7_ISSUER_AND_SERIAL_destroy(ias);
}

TEST(Pkcs7Users, BioRoundTripResolvesTheContent) {
    const Bytes der = signed_data();
    // The BIO reads from der without copying it, so der has to outlive it.
    BIO* in = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    ASSERT_NE(in, nullptr);
    PKCS7* p7 = PKCS7_new_ex(nullptr, "q=1");
    ASSERT_EQ(PKCS7_from_bio(in, &p7), p7);
    BIO_release(in);
    EXPECT_STREQ(p7->ctx.propq, "q=1");
    // After reading from a BIO the CRL already has the query, with no resolve call in between,
    // unlike after PKCS7_from_der.
    EXPECT_STREQ(static_cast<X509_CRL*>(VARNEL_sk_value(p7->d.sign->crl, 0))->propq, "q=1");
    asn1_test::MemOut out;
    ASSERT_EQ(PKCS7_to_bio(out.get(), p7), 1);
    const std::string written = out.text();
    EXPECT_EQ(to_hex(Bytes(written.begin(), written.end())), to_hex(der));
    PKCS7_destroy(p7);
    BIO* bad = BIO_new_mem_buf(der.data(), static_cast<int>(der.size() - 3));
    EXPECT_EQ(PKCS7_from_bio(bad, nullptr), nullptr);
    BIO_release(bad);
    ERR_empty_queue();
}

TEST(Pkcs7Users, PemRoundTripKeepsTheBinding) {
    P7 p7 = decode(signed_data());
    ASSERT_NE(p7, nullptr);
    asn1_test::MemOut out;
    ASSERT_EQ(PEM_write_bio_pkcs7_msg(out.get(), p7.get()), 1);
    const std::string text = out.text();
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // text starts with the line.
    EXPECT_EQ(text.rfind("-----BEGIN PKCS7-----\n", 0), 0u);
    EXPECT_NE(text.find("-----END PKCS7-----\n"), std::string::npos);
    BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    PKCS7* back = PKCS7_new_ex(nullptr, "p=2");
    ASSERT_EQ(PEM_read_bio_pkcs7_msg(in, &back, nullptr, nullptr), back);
    BIO_release(in);
    EXPECT_EQ(der_of(back), der_of(p7.get()));
    EXPECT_STREQ(back->ctx.propq, "p=2");
    PKCS7_destroy(back);
    // Another label is not read.
    const std::string cert = "-----BEGIN CERTIFICATE-----\n" + text.substr(22);
    BIO* wrong = BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size()));
    EXPECT_EQ(PEM_read_bio_pkcs7_msg(wrong, nullptr, nullptr, nullptr), nullptr);
    BIO_release(wrong);
    ERR_empty_queue();
}

}  // namespace

namespace {

TEST(Pkcs7Types, PrintNamesTheChosenContent) {
    P7 p7 = decode(content_info(kDigested, seq({integer(0), sha256_alg(), data_info("abc"), octets("d")})));
    ASSERT_NE(p7, nullptr);
    asn1_test::MemOut out;
    ASSERT_EQ(PKCS7_print_ctx(out.get(), p7.get(), 0, nullptr), 1);
    const std::string text = out.text();
    EXPECT_EQ(text.rfind("PKCS7:", 0), 0u) << text;
    // The names of the fields inside the chosen content are looked for, d.digest for the message
    // and d.data for the data nested in it, so printing has to descend through both levels.
    EXPECT_NE(text.find("d.digest:"), std::string::npos) << text;
    EXPECT_NE(text.find("d.data:"), std::string::npos) << text;
}

}  // namespace
