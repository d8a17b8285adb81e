// Content of PKCS#7 messages through digest and cipher chains: signed data
// with and without signed attributes (signed over the sorted set, checked
// over the received order), a changed byte of content, signature or
// attribute refused, enveloped and signed-and-enveloped data keyed for RSA
// recipients and decrypted, digested and detached content, the streamed
// form, the RFC 4134 messages, and the errors of each step.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/x509_attribute.h"
#include "support/hex.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/evp_filters.h"
#include "varnel/objects.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

namespace {

using namespace pkcs7_test;
using tamzel_test::hex;
using tamzel_test::to_hex;

// At 62 bytes the text ends inside a block of the ciphers used below: CBC pads it to 64 with 8- or
// 16-byte blocks, while OFB leaves it at 62. The tests therefore exercise the final padded block
// as well as full ones.
const std::string kContent = "Content that goes through the chain, more than one block long.";

// Writes content through the message's chain and finishes the message.
bool finish(PKCS7* p7, const std::string& content, BIO* tail = nullptr) {
    // A tail given by the caller becomes the end of the chain, where the message would otherwise
    // put a BIO of its own. On a null return nothing was linked that needs undoing, so the early
    // return leaves the tail to its owner.
    BIO* chain = PKCS7_dataInit(p7, tail);
    if (chain == nullptr)
        return false;
    const int n = static_cast<int>(content.size());
    // The order matters and the && keeps it: the digest and cipher filters must see all of the
    // content, the flush then pushes out the cipher's last block, and only then may
    // PKCS7_dataFinal collect digests, signatures and the content buffer. A short write or failed
    // flush stops before the message is finished.
    const bool ok = BIO_write_bytes(chain, content.data(), n) == n && BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr) > 0 &&
                    PKCS7_dataFinal(p7, chain) == 1;
    // The tail belongs to the caller. Unless it is unlinked first, releasing the chain below would
    // free it too, and the caller's own wrapper would free it a second time.
    if (tail != nullptr)
        BIO_unlink(tail);
    BIO_release_chain(chain);
    return ok;
}

// Reads until the BIO reports end or error; both give a result of 0 or less, so a failed read
// looks like a short text. Reading is also what feeds the digest filters of a decoding chain, so
// some callers need the read even when they drop the string.
std::string read_all(BIO* b) {
    std::string out;
    char buf[700];  // not a multiple of the block size
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// The cipher filter's verdict on the last block.
long cipher_status(BIO* chain) {
    // Meaningful only once the chain has been read to its end, since the last block is judged
    // then. The -100 for a chain without a cipher filter cannot be mistaken for the 1 that the
    // tests expect on success.
    BIO* c = BIO_find_type(chain, BIO_TYPE_CIPHER);
    return c != nullptr ? BIO_ctrl(c, BIO_CTRL_GET_CIPHER_STATUS, 0, nullptr) : -100;
}

PKCS7_SIGNER_INFO* signer_at(PKCS7* p7, int i) {
    // The result is borrowed from the message's signer list and must not outlive the message or be
    // released by the caller.
    return static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(PKCS7_signer_infos_of(p7), i));
}

// Signed data with one signer (and its certificate), content type
// attribute unless plain.
P7 new_signed(EVP_PKEY* key, X509* cert, const EVP_MD* md, bool attributes) {
    // EXPECT is used here because gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns one. A failed step is recorded and the message still goes back to
    // the test.
    P7 p7(PKCS7_create());
    EXPECT_EQ(PKCS7_set_type(p7.get(), NID_pkcs7_signed), 1);
    // The type has to be set before this, as the inner content is stored inside the signed-data
    // structure that the type creates. The signer and certificate go into the same structure.
    EXPECT_EQ(PKCS7_make_inner_content(p7.get(), NID_pkcs7_data), 1);
    PKCS7_SIGNER_INFO* si = PKCS7_add_signature(p7.get(), cert, key, md);
    EXPECT_NE(si, nullptr);
    // The certificate travels in the message because check_signer and PKCS7_dataVerify look the
    // signer's certificate up there.
    EXPECT_EQ(PKCS7_add_certificate(p7.get(), cert), 1);
    // Adding one signed attribute changes what is signed: the signature then covers the attribute
    // set, and the content is bound to it only through the digest attribute that finishing adds.
    // Without attributes the signature covers the content directly.
    if (attributes && si != nullptr) {
        EXPECT_EQ(PKCS7_add_content_type_attr(si, nullptr), 1);
    }
    return p7;
}

// Reads the content of a received message through its chain and checks
// signer i with its certificate from the message: the verdict.
int check_signer(PKCS7* p7, int i, BIO* detached = nullptr, std::string* content = nullptr) {
    // With detached content the caller's BIO supplies the bytes and sits at the end of the chain;
    // otherwise the chain reads the content held in the message.
    BIO* chain = PKCS7_dataDecode(p7, nullptr, detached, nullptr);
    if (chain == nullptr)
        return -100;
    // The whole content must pass through the digest filters before the signature is checked, so
    // this read comes first even when the caller does not ask for the text.
    const std::string got = read_all(chain);
    if (content != nullptr)
        *content = got;
    PKCS7_SIGNER_INFO* si = signer_at(p7, i);
    const int r = PKCS7_signatureVerify(chain, p7, si, PKCS7_find_signer_cert(p7, si));
    // As in finish, the caller's BIO is taken off the chain so that only the filters made by
    // PKCS7_dataDecode are released here. It has been read to its end by now, so another check
    // needs a new BIO.
    if (detached != nullptr)
        BIO_unlink(detached);
    BIO_release_chain(chain);
    return r;
}

// The key and certificate pairs for the three key types. Members are initialised in the order they
// are declared, so ec must stay above ec_cert, whose initialiser uses the key.
struct Signers {
    Key rsa = rfc4134_key("AlicePrivRSASign");
    Cert rsa_cert = rfc4134_cert("AliceRSASignByCarl");
    Key dsa = rfc4134_key("AlicePrivDSSSign");
    Cert dsa_cert = rfc4134_cert("AliceDSSSignByCarlNoInherit");
    Key ec = p256_key();
    Cert ec_cert = make_cert(ec.get(), "EC signer", 21, Role::signer);
};

// Signs, encodes, decodes and verifies one message per row. The cases hold raw pointers borrowed
// from s, which outlives the loop.
TEST(Pkcs7Content, SignedDataRoundTripsForEachKeyType) {
    Signers s;
    struct Case {
        const char* what;
        EVP_PKEY* key;
        X509* cert;
        const EVP_MD* md;
        bool attributes;
    } cases[] = {
        {"RSA, attributes", s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), true},
        {"RSA, plain", s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha1(), false},
        {"DSA, attributes", s.dsa.get(), s.dsa_cert.get(), EVP_builtin_sha1(), true},
        {"ECDSA, plain", s.ec.get(), s.ec_cert.get(), EVP_builtin_sha256(), false},
        {"ECDSA, attributes", s.ec.get(), s.ec_cert.get(), EVP_builtin_sha256(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.key, nullptr);
        ASSERT_NE(c.cert, nullptr);
        P7 p7 = new_signed(c.key, c.cert, c.md, c.attributes);
        ASSERT_TRUE(finish(p7.get(), kContent)) << ERR_reason_text(ERR_peek_newest_code());
        const Bytes der = der_of(p7.get());
        ASSERT_FALSE(der.empty());
        P7 back = p7_from_der(der);
        ASSERT_NE(back, nullptr);
        // Decoding followed by encoding must give back the same bytes, so nothing in the message
        // is reordered or rewritten on the way.
        EXPECT_EQ(der_of(back.get()), der);
        std::string content;
        EXPECT_EQ(check_signer(back.get(), 0, nullptr, &content), 1) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(content, kContent);
        PKCS7_SIGNER_INFO* si = signer_at(back.get(), 0);
        // The three are the content type from new_signed plus the signing time and the digest,
        // which finishing adds. A signer without attributes has no list at all, which X509at_count
        // reports as -1 and not as 0.
        EXPECT_EQ(X509at_count(si->auth_attr), c.attributes ? 3 : -1);
        if (c.attributes) {
            unsigned char md[64];
            unsigned int mdlen = 0;
            // Computes the digest of the content apart from the chain, so the attribute is
            // compared with an independent value and not with what the filter produced.
            ASSERT_TRUE(EVP_DigestOneShot(kContent.data(), kContent.size(), md, &mdlen, c.md, nullptr));
            const ASN1_OCTET_STRING* got = PKCS7_digest_attr_value(si->auth_attr);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(to_hex(got->data, static_cast<size_t>(got->length)), to_hex(md, mdlen));
            EXPECT_NE(PKCS7_signed_attr_value(si, 52), nullptr);
        }
        // Success must also leave the error queue empty; a record from a lookup that was tried and
        // recovered from would show up here.
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
}

// Sets a signing time and a wrong digest before finishing. Finishing must keep the first, because
// the caller may choose it, and overwrite the second, because only the digest of the real content
// can verify.
TEST(Pkcs7Content, SigningKeepsAGivenTimeAndReplacesTheDigest) {
    Signers s;
    P7 p7 = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), true);
    PKCS7_SIGNER_INFO* si = signer_at(p7.get(), 0);
    // 1000000000 seconds after the epoch is 2001-09-09 01:46:40 UTC, which in the two-digit-year
    // form reads 010909014640Z, the string expected below.
    ASN1_TIME* t = ASN1_TIME_adj(nullptr, 1000000000, 0, 0);
    // The signer takes the time object over, so the test does not release t.
    ASSERT_TRUE(PKCS7_add0_attrib_signing_time(si, t));
    ASSERT_TRUE(PKCS7_add_digest_attr(si, reinterpret_cast<const unsigned char*>("stale"), 5));
    ASSERT_TRUE(finish(p7.get(), kContent));
    // Still three: content type, time and digest. A fourth would mean that finishing had appended
    // its own time or digest beside the given one.
    EXPECT_EQ(X509at_count(si->auth_attr), 3);
    const ASN1_TYPE* when = PKCS7_signed_attr_value(si, 52);
    ASSERT_NE(when, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(when->value.asn1_string->data),
                          static_cast<size_t>(when->value.asn1_string->length)),
              "010909014640Z");
    // The stale value was 5 bytes long, so a length of 32 shows that the SHA-256 digest took its
    // place.
    EXPECT_EQ(PKCS7_digest_attr_value(si->auth_attr)->length, 32);
    // Signed over the sorted set: the list now holds that order.
    unsigned char* sorted = nullptr;
    unsigned char* stored = nullptr;
    // The two items encode the same list differently: the signing one sorts it as DER asks of a
    // set, the verifying one writes it in the order it is stored. Equal output means the stored
    // order is already the sorted one.
    const int n1 = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE_st*>(si->auth_attr), &sorted,
                                    PKCS7_ATTR_SIGN_item());
    const int n2 = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE_st*>(si->auth_attr), &stored,
                                    PKCS7_ATTR_VERIFY_item());
    ASSERT_GT(n1, 0);
    EXPECT_EQ(to_hex(sorted, static_cast<size_t>(n1)), to_hex(stored, static_cast<size_t>(n2)));
    CRYPTO_mem_release(sorted, __FILE__, __LINE__);
    CRYPTO_mem_release(stored, __FILE__, __LINE__);
    P7 back = p7_from_der(der_of(p7.get()));
    // Checks that the stored order, the signature and the replaced digest still agree after a trip
    // through the encoding.
    EXPECT_EQ(check_signer(back.get(), 0), 1);
}

// Offsets of the bytes a test changes in a signed message.
size_t find(const Bytes& der, const Bytes& what, size_t from = 0) {
    // Adding to i, and not subtracting the sizes, keeps the unsigned comparison right when the
    // pattern is longer than the message: the loop then does not run. The first match wins. A miss
    // records a test failure and returns 0, so the caller still gets a usable index.
    for (size_t i = from; i + what.size() <= der.size(); i++)
        if (std::memcmp(der.data() + i, what.data(), what.size()) == 0)
            return i;
    ADD_FAILURE() << "not found: " << to_hex(what);
    return 0;
}

// Flips one bit in the encoded message and checks which step notices. With attributes the
// signature covers only the attributes, so changed content is caught by comparing digests; without
// them the signature itself fails. A changed signature or attribute is a signature failure either
// way.
TEST(Pkcs7Content, AChangedByteFailsWithItsReason) {
    Signers s;
    const Bytes content(kContent.begin(), kContent.end());
    struct Case {
        const char* what;
        bool attributes;
        int part;  // 0 content, 1 signature, 2 signed attribute
        int reason;
    } cases[] = {
        {"content, with attributes", true, 0, PKCS7_R_DIGEST_FAILURE},
        {"content, plain", false, 0, PKCS7_R_SIGNATURE_FAILURE},
        {"signature, with attributes", true, 1, PKCS7_R_SIGNATURE_FAILURE},
        {"signature, plain", false, 1, PKCS7_R_SIGNATURE_FAILURE},
        {"signing time", true, 2, PKCS7_R_SIGNATURE_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P7 p7 = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), c.attributes);
        ASSERT_TRUE(finish(p7.get(), kContent));
        PKCS7_SIGNER_INFO* si = signer_at(p7.get(), 0);
        Bytes der = der_of(p7.get());
        size_t at = 0;
        if (c.part == 0) {
            // Offset 5 is the second n of "Content"; flipping its lowest bit turns it into o. The
            // length is unchanged, so the message still parses and the failure must come from the
            // check.
            at = find(der, content) + 5;
        } else if (c.part == 1) {
            // The signature is copied from the finished message, since its bytes are not known
            // beforehand and are needed as the search pattern.
            const Bytes sig(si->enc_digest->data, si->enc_digest->data + si->enc_digest->length);
            at = find(der, sig) + 17;
        } else {
            const ASN1_TYPE* t = PKCS7_signed_attr_value(si, 52);
            const Bytes when(t->value.asn1_string->data, t->value.asn1_string->data + t->value.asn1_string->length);
            // In a time such as 010909014640Z, index 11 is the last digit of the seconds. Flipping
            // the lowest bit of a digit gives another digit, 0 to 1 or 8 to 9, so the time stays
            // well formed and only the signature can object.
            at = find(der, when) + 11;  // the seconds
        }
        der[at] ^= 0x01;
        P7 back = p7_from_der(der);
        ASSERT_NE(back, nullptr);
        // A refusal may come back as 0 or as a negative value, so the test accepts both and tells
        // the cases apart by the recorded reason.
        EXPECT_LE(check_signer(back.get(), 0), 0);
        EXPECT_EQ(newest_library(), ERR_LIB_PKCS7);
        EXPECT_EQ(newest_reason(), c.reason);
        // Empties the queue so that the next row reads a reason of its own and not one left by
        // this row.
        ERR_empty_queue();
    }
}

// A signer whose attributes came in another order than DER's: signed over
// the received order by its maker, checked over it here, kept on
// re-encoding.
TEST(Pkcs7Content, ReceivedAttributeOrderIsKeptAndChecked) {
    Signers s;
    P7 p7 = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), true);
    // Finishing sorts the attributes and signs them in that order. The steps below replace both
    // the order and the signature.
    ASSERT_TRUE(finish(p7.get(), kContent));
    PKCS7_SIGNER_INFO* si = signer_at(p7.get(), 0);
    // Reverse the sorted list and sign its encoding as it stands.
    VARNEL_PTR_STACK* attrs = si->auth_attr;
    const int n = VARNEL_sk_count(attrs);
    // Swaps from both ends towards the middle. With three attributes i takes only the value 0:
    // entries 0 and 2 change places and entry 1 stays. The pointers are only moved within the
    // list, so ownership does not change.
    for (int i = 0; i < n / 2; i++) {
        void* a = VARNEL_sk_value(attrs, i);
        VARNEL_sk_set(attrs, i, VARNEL_sk_value(attrs, n - 1 - i));
        VARNEL_sk_set(attrs, n - 1 - i, a);
    }
    unsigned char* tbs = nullptr;
    // The verifying item is used because it keeps the stored order; the signing item would sort
    // the list again and undo the reversal.
    const int tbslen =
        ASN1_item_encode(reinterpret_cast<const ASN1_VALUE_st*>(attrs), &tbs, PKCS7_ATTR_VERIFY_item());
    ASSERT_GT(tbslen, 0);
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestSignStart_ex(mctx, nullptr, "SHA256", nullptr, nullptr, s.rsa.get(), nullptr), 1);
    size_t siglen = 0;
    // The first call has no output buffer and only reports the room the signature needs; the
    // second one signs, and siglen then holds the length written.
    ASSERT_EQ(EVP_DigestSignOneShot(mctx, nullptr, &siglen, tbs, static_cast<size_t>(tbslen)), 1);
    Bytes sig(siglen);
    ASSERT_EQ(EVP_DigestSignOneShot(mctx, sig.data(), &siglen, tbs, static_cast<size_t>(tbslen)), 1);
    EVP_MD_CTX_dispose(mctx);
    CRYPTO_mem_release(tbs, __FILE__, __LINE__);
    // The signature from finish covered the sorted order and would no longer match, so it is
    // replaced by the one made over the reversed encoding.
    ASSERT_TRUE(ASN1_STRING_set(si->enc_digest, sig.data(), static_cast<int>(siglen)));
    const Bytes der = der_of(p7.get());
    P7 back = p7_from_der(der);
    ASSERT_NE(back, nullptr);
    // Had decoding or encoding sorted the set, these bytes would differ, and the signature over
    // the received order would be lost with them.
    EXPECT_EQ(der_of(back.get()), der);
    EXPECT_EQ(check_signer(back.get(), 0), 1) << ERR_reason_text(ERR_peek_newest_code());
}

// Finishes a normal message and then renames the signer's digest algorithm. The message's own list
// of digests still names SHA-256, so the chain gets that filter, and the signer's entry must be
// matched to it through the digest that belongs to the signature algorithm.
TEST(Pkcs7Content, DigestFilterFoundThroughTheSignatureAlgorithm) {
    Signers s;
    P7 p7 = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), false);
    ASSERT_TRUE(finish(p7.get(), kContent));
    // The signer names sha256WithRSAEncryption where the digest belongs.
    PKCS7_SIGNER_INFO* si = signer_at(p7.get(), 0);
    ASSERT_TRUE(X509_ALGOR_assign(si->digest_alg, OBJ_nid2obj(668), V_ASN1_NULL, nullptr));
    P7 back = p7_from_der(der_of(p7.get()));
    EXPECT_EQ(check_signer(back.get(), 0), 1) << ERR_reason_text(ERR_peek_newest_code());
}

TEST(Pkcs7Content, DetachedContentTravelsOutside) {
    Signers s;
    P7 p7 = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), true);
    // Must come before PKCS7_dataInit, which picks the end of the chain by it: a null BIO that
    // swallows the bytes, where attached content would be gathered in memory.
    ASSERT_EQ(PKCS7_ctrl(p7.get(), PKCS7_OP_SET_DETACHED, 1), 1);
    BIO* chain = PKCS7_dataInit(p7.get(), nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_NE(BIO_find_type(chain, BIO_TYPE_NULL), nullptr);
    ASSERT_EQ(BIO_write_bytes(chain, kContent.data(), static_cast<int>(kContent.size())),
              static_cast<int>(kContent.size()));
    // Finishing succeeds without a memory BIO here, because a detached message has no content to
    // store; only the digests are taken from the chain.
    ASSERT_EQ(PKCS7_dataFinal(p7.get(), chain), 1);
    BIO_release_chain(chain);
    const Bytes der = der_of(p7.get());
    // The search reaching the end proves that the text is nowhere in the encoded message.
    EXPECT_EQ(std::search(der.begin(), der.end(), kContent.begin(), kContent.end()), der.end());
    P7 back = p7_from_der(der);
    // With neither content in the message nor a BIO from the caller there is nothing to read, so
    // no chain is built at all.
    EXPECT_EQ(PKCS7_dataDecode(back.get(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_CONTENT);
    ERR_empty_queue();
    Bio detached = mem_bio(kContent);
    EXPECT_EQ(check_signer(back.get(), 0, detached.get()), 1);
    const std::string longer = kContent + ".";
    Bio other = mem_bio(longer);
    // The signature over the attributes is still good; it is the digest of the 63 bytes that no
    // longer equals the signed digest attribute, hence the digest reason.
    EXPECT_LE(check_signer(back.get(), 0, other.get()), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_DIGEST_FAILURE);
    ERR_empty_queue();
}

// The streamed form: the content string is written by the streaming
// encoder, not taken from a memory BIO.
TEST(Pkcs7Content, StreamedSignedDataVerifies) {
    Signers s;
    P7 p7 = new_signed(s.ec.get(), s.ec_cert.get(), EVP_builtin_sha256(), true);
    Bio in = mem_bio(kContent);
    Bio out = new_sink();
    // No call to finish is needed: the encoder pulls the content from the input BIO, runs it
    // through the message's chain and completes the signer as it writes.
    ASSERT_EQ(i2d_ASN1_bio_stream(out.get(), reinterpret_cast<ASN1_VALUE_st*>(p7.get()), in.get(), 0x1000 | 0x80,
                                  PKCS7_item()),
              1);
    const std::string streamed = contents(out.get());
    ASSERT_GT(streamed.size(), 4u);
    // Byte 0 is the tag and byte 1 the length octet, where 0x80 means that the length is left open
    // until an end marker. The cast is needed because a signed char holding 0x80 would compare as
    // -128.
    EXPECT_EQ(static_cast<unsigned char>(streamed[1]), 0x80);  // indefinite length
    P7 back = p7_from_der(Bytes(streamed.begin(), streamed.end()));
    ASSERT_NE(back, nullptr);
    std::string content;
    EXPECT_EQ(check_signer(back.get(), 0, nullptr, &content), 1);
    EXPECT_EQ(content, kContent);
}

// Two RSA recipients. Alice's signing key serves as the second one, so that a message can be
// addressed to more than one key, or to a key other than the one tried.
struct Recipient {
    Key bob = rfc4134_key("BobPrivRSAEncrypt");
    Cert bob_cert = rfc4134_cert("BobRSASignByCarl");
    Key alice = rfc4134_key("AlicePrivRSASign");
    Cert alice_cert = rfc4134_cert("AliceRSASignByCarl");
};

// Builds an unfinished message; the type comes first because the cipher and the recipients are
// stored in the structure it creates. The content key is wrapped for the recipients later, when
// the chain is set up.
P7 new_enveloped(const EVP_CIPHER* cipher, std::initializer_list<X509*> to) {
    P7 p7(PKCS7_create());
    EXPECT_EQ(PKCS7_set_type(p7.get(), NID_pkcs7_enveloped), 1);
    EXPECT_EQ(PKCS7_set_cipher(p7.get(), cipher), 1);
    for (X509* x : to)
        EXPECT_NE(PKCS7_add_recipient_cert(p7.get(), x), nullptr);
    return p7;
}

// With a certificate only the matching recipient is used; with a null one the key is tried against
// the recipients of the message. A missing chain gives a marker text that differs from any content
// the tests compare with.
std::string decrypt(PKCS7* p7, EVP_PKEY* key, X509* cert, long* status = nullptr) {
    BIO* chain = PKCS7_dataDecode(p7, key, nullptr, cert);
    if (chain == nullptr)
        return "<no chain>";
    std::string out = read_all(chain);
    // The status has to be asked after the read, when the last block has been seen, and before the
    // chain that holds the filter is released.
    if (status != nullptr)
        *status = cipher_status(chain);
    BIO_release_chain(chain);
    return out;
}

// Covers block modes with 16- and 8-byte blocks and one stream mode without padding. The message
// names two recipients, so at least one of the keys must get past an entry wrapped for the other.
TEST(Pkcs7Content, EnvelopedDataDecryptsForItsRecipients) {
    Recipient r;
    for (const char* name : {"AES-128-CBC", "AES-256-CBC", "DES-EDE3-CBC", "AES-192-OFB"}) {
        SCOPED_TRACE(name);
        const EVP_CIPHER* cipher = EVP_find_cipher_by_name(name);
        ASSERT_NE(cipher, nullptr);
        P7 p7 = new_enveloped(cipher, {r.alice_cert.get(), r.bob_cert.get()});
        ASSERT_TRUE(finish(p7.get(), kContent)) << ERR_reason_text(ERR_peek_newest_code());
        PKCS7_ENC_CONTENT* ec = p7->d.enveloped->enc_data;
        EXPECT_EQ(OBJ_object_to_nid(ec->algorithm->algorithm), EVP_CIPHER_base_nid_of(cipher));
        ASSERT_NE(ec->algorithm->parameter, nullptr);
        EXPECT_EQ(ec->algorithm->parameter->type, V_ASN1_OCTET_STRING);
        // The algorithm's parameter is the IV in an octet string, 16 bytes for the AES ciphers and
        // 8 for DES-EDE3-CBC. The recipient cannot start decrypting without it.
        EXPECT_EQ(ec->algorithm->parameter->value.octet_string->length, EVP_CIPHER_iv_length_of(cipher));
        const Bytes der = der_of(p7.get());
        EXPECT_EQ(std::search(der.begin(), der.end(), kContent.begin(), kContent.end()), der.end());
        P7 back = p7_from_der(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(der_of(back.get()), der);
        long status = 0;
        EXPECT_EQ(decrypt(back.get(), r.bob.get(), nullptr, &status), kContent);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(decrypt(back.get(), r.alice.get(), nullptr), kContent);
        EXPECT_EQ(decrypt(back.get(), r.bob.get(), r.bob_cert.get()), kContent);
        // Trying a key on another recipient's entry may fail inside, but no record of that may
        // stay on the queue once decryption has worked.
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
}

// Here the key and the certificate belong together, yet neither belongs to the message. With a
// certificate given the mismatch is reported outright, unlike the case of a key alone in the next
// test.
TEST(Pkcs7Content, RecipientCertificateMustMatchARecipient) {
    Recipient r;
    P7 p7 = new_enveloped(EVP_find_cipher_by_name("AES-128-CBC"), {r.bob_cert.get()});
    ASSERT_TRUE(finish(p7.get(), kContent));
    EXPECT_EQ(PKCS7_dataDecode(p7.get(), r.alice.get(), nullptr, r.alice_cert.get()), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_RECIPIENT_MATCHES_CERTIFICATE);
    ERR_empty_queue();
}

// A key no recipient was encrypted to gives a chain and no error; the
// content comes out wrong, under a key drawn afresh each time.
TEST(Pkcs7Content, WrongKeyGivesGarbageUnderAFreshKey) {
    Recipient r;
    // OFB adds no padding, so a wrong key still yields 62 bytes and the sizes can be compared.
    // Under CBC the final block would most likely fail its padding check and shorten the output.
    P7 p7 = new_enveloped(EVP_find_cipher_by_name("AES-128-OFB"), {r.bob_cert.get()});
    ASSERT_TRUE(finish(p7.get(), kContent));
    ERR_place_mark();
    const std::string first = decrypt(p7.get(), r.alice.get(), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u) << "the failed recipient left a record";
    const std::string second = decrypt(p7.get(), r.alice.get(), nullptr);
    ASSERT_EQ(first.size(), kContent.size());
    EXPECT_NE(first, kContent);
    EXPECT_NE(first, second);
}

TEST(Pkcs7Content, Rfc4134EnvelopedDataDecryptsWithBobsKey) {
    Recipient r;
    P7 p7 = p7_from_der(rfc4134("5.1.bin"));
    ASSERT_NE(p7, nullptr);
    // The published bytes must survive decoding and encoding unchanged before decryption is tried
    // on them.
    EXPECT_EQ(der_of(p7.get()), rfc4134("5.1.bin"));
    long status = 0;
    EXPECT_EQ(decrypt(p7.get(), r.bob.get(), nullptr, &status), text(rfc4134("ExContent.bin")));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(decrypt(p7.get(), r.bob.get(), r.bob_cert.get()), text(rfc4134("ExContent.bin")));
    // The key-identifier recipient of 5.2 is not a PKCS#7 form.
    EXPECT_EQ(p7_from_der(rfc4134("5.2.bin")), nullptr);
    ERR_empty_queue();
}

TEST(Pkcs7Content, SignedAndEnvelopedDataRoundTrips) {
    Recipient r;
    P7 p7(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(p7.get(), NID_pkcs7_signedAndEnveloped), 1);
    ASSERT_EQ(PKCS7_set_cipher(p7.get(), EVP_find_cipher_by_name("AES-128-CBC")), 1);
    ASSERT_NE(PKCS7_add_recipient_cert(p7.get(), r.bob_cert.get()), nullptr);
    // Alice signs and Bob receives: the signature is made with her key while the content key is
    // wrapped for his, so the two roles cannot be mixed up unnoticed.
    PKCS7_SIGNER_INFO* si = PKCS7_add_signature(p7.get(), r.alice_cert.get(), r.alice.get(), EVP_builtin_sha256());
    ASSERT_NE(si, nullptr);
    ASSERT_EQ(PKCS7_add_content_type_attr(si, nullptr), 1);
    ASSERT_EQ(PKCS7_add_certificate(p7.get(), r.alice_cert.get()), 1);
    ASSERT_TRUE(finish(p7.get(), kContent)) << ERR_reason_text(ERR_peek_newest_code());
    P7 back = p7_from_der(der_of(p7.get()));
    ASSERT_NE(back, nullptr);
    BIO* chain = PKCS7_dataDecode(back.get(), r.bob.get(), nullptr, nullptr);
    ASSERT_NE(chain, nullptr);
    // One read both decrypts and digests, so the signature check below needs this chain and needs
    // it read to the end.
    EXPECT_EQ(read_all(chain), kContent);
    PKCS7_SIGNER_INFO* got = signer_at(back.get(), 0);
    EXPECT_EQ(PKCS7_signatureVerify(chain, back.get(), got, r.alice_cert.get()), 1);
    BIO_release_chain(chain);
    Store store = store_of({rfc4134_cert("CarlRSASelf").get()});
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    // A fresh chain for the second check, which also builds a certificate path from Alice to the
    // root in the store. The text itself was compared above; this read only runs the digest
    // filter.
    chain = PKCS7_dataDecode(back.get(), r.bob.get(), nullptr, nullptr);
    read_all(chain);
    EXPECT_EQ(PKCS7_dataVerify(store.get(), ctx, chain, back.get(), got), 1)
        << ERR_reason_text(ERR_peek_newest_code());
    BIO_release_chain(chain);
    X509_STORE_CTX_release(ctx);
}

// A digested message has no signer: finishing stores the plain digest of the content next to it.
// The digest algorithm must be set before the chain is built, as it decides which filter goes in.
TEST(Pkcs7Content, DigestedDataHoldsTheDigestOfItsContent) {
    P7 p7(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(p7.get(), NID_pkcs7_digest), 1);
    ASSERT_EQ(PKCS7_set_digest(p7.get(), EVP_builtin_sha256()), 1);
    ASSERT_EQ(PKCS7_make_inner_content(p7.get(), NID_pkcs7_data), 1);
    ASSERT_TRUE(finish(p7.get(), "abc"));
    // SHA-256("abc"), FIPS 180-2 appendix B.1.
    EXPECT_EQ(to_hex(p7->d.digest->digest->data, static_cast<size_t>(p7->d.digest->digest->length)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(text(Bytes(p7->d.digest->contents->d.data->data,
                         p7->d.digest->contents->d.data->data + p7->d.digest->contents->d.data->length)),
              "abc");
}

// The signatures of RFC 4134's signed examples, each signer checked with
// its certificate from the message and chained to Carl's root.
TEST(Pkcs7Content, Rfc4134SignaturesVerify) {
    const std::string content = text(rfc4134("ExContent.bin"));
    // The signer count and the detached flag follow the example files, and the root named is the
    // self-signed certificate that the signers chain to. Only 4.3 has its content outside the
    // message.
    struct Case {
        const char* file;
        int signers;
        bool detached;
        const char* root;
    } cases[] = {
        {"4.1.bin", 1, false, "CarlDSSSelf"}, {"4.2.bin", 1, false, "CarlRSASelf"},
        {"4.3.bin", 1, true, "CarlDSSSelf"},  {"4.4.bin", 1, false, "CarlDSSSelf"},
        {"4.5.bin", 1, false, "CarlRSASelf"}, {"4.6.bin", 2, false, "CarlDSSSelf"},
        {"4.10.bin", 1, false, "CarlDSSSelf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes der = rfc4134(c.file);
        P7 p7 = p7_from_der(der);
        ASSERT_NE(p7, nullptr);
        if (std::string(c.file) != "4.5.bin") {
            EXPECT_EQ(der_of(p7.get()), der);
        }
        // The certificate passed in is a temporary that ends with this statement, so the store has
        // to hold a reference of its own.
        Store store = store_of({rfc4134_cert(c.root).get()});
        for (int i = 0; i < c.signers; i++) {
            // The chain first: Diane's key (4.6) takes its parameters from
            // Carl's certificate there.
            X509_STORE_CTX* ctx = X509_STORE_CTX_create();
            // Made anew for each signer because reading drains it. It is created for attached
            // messages too, where it is simply not passed on.
            Bio detached = mem_bio(content);
            BIO* chain = PKCS7_dataDecode(p7.get(), nullptr, c.detached ? detached.get() : nullptr, nullptr);
            ASSERT_NE(chain, nullptr);
            EXPECT_EQ(read_all(chain), content);
            EXPECT_EQ(PKCS7_dataVerify(store.get(), ctx, chain, p7.get(), signer_at(p7.get(), i)), 1)
                << i << ": " << ERR_reason_text(ERR_peek_newest_code());
            if (c.detached)
                BIO_unlink(detached.get());
            BIO_release_chain(chain);
            X509_STORE_CTX_release(ctx);
            // The first BIO has been read to its end, so the check by signature alone gets another
            // one over the same content.
            Bio again = mem_bio(content);
            EXPECT_EQ(check_signer(p7.get(), i, c.detached ? again.get() : nullptr), 1)
                << i << ": " << ERR_reason_text(ERR_peek_newest_code());
        }
        // Checked after all signers of a file, so a stray record from any of the steps above is
        // tied to that file by the trace.
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
    // The signer identified by key identifier (4.7) is not a PKCS#7 form.
    EXPECT_EQ(p7_from_der(rfc4134("4.7.bin")), nullptr);
    ERR_empty_queue();
}

// The content bytes a memory BIO holds are taken over once: re-signing a
// received message keeps its own content, finishing twice keeps it too,
// and bytes of a caller's read-only BIO are copied, not taken.
TEST(Pkcs7Content, ContentBufferIsTakenOverOnce) {
    Signers s;
    P7 p7 = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), true);
    BIO* chain = PKCS7_dataInit(p7.get(), nullptr);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(BIO_write_bytes(chain, kContent.data(), static_cast<int>(kContent.size())),
              static_cast<int>(kContent.size()));
    ASSERT_EQ(PKCS7_dataFinal(p7.get(), chain), 1);
    // The first call has already moved the content out of the chain's memory BIO. A second one
    // must not replace it with an empty buffer; the decoding and check below would show that.
    ASSERT_EQ(PKCS7_dataFinal(p7.get(), chain), 1);
    // The message is encoded after the chain is gone, so the content must belong to the message by
    // now and not to the BIO.
    BIO_release_chain(chain);
    const Bytes der = der_of(p7.get());
    P7 back = p7_from_der(der);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(check_signer(back.get(), 0), 1);

    // A second signer over the received content, read through the chain.
    ASSERT_NE(PKCS7_add_signature(back.get(), s.ec_cert.get(), s.ec.get(), EVP_builtin_sha256()), nullptr);
    ASSERT_EQ(PKCS7_add_certificate(back.get(), s.ec_cert.get()), 1);
    // For a message that already has content the chain is a source and not a sink: the bytes are
    // read out of it, and this read feeds the digest filters for the new signer.
    chain = PKCS7_dataInit(back.get(), nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(read_all(chain), kContent);
    // Only the new signer has a private key here; the received one came from the encoding without
    // it. Its signature must stay as it was, which the check of both signers below confirms.
    ASSERT_EQ(PKCS7_dataFinal(back.get(), chain), 1);
    BIO_release_chain(chain);
    P7 twice = p7_from_der(der_of(back.get()));
    ASSERT_NE(twice, nullptr);
    std::string content;
    EXPECT_EQ(check_signer(twice.get(), 0, nullptr, &content), 1);
    EXPECT_EQ(content, kContent);
    EXPECT_EQ(check_signer(twice.get(), 1), 1);

    // Data whose chain ends in the caller's read-only bytes.
    P7 data(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(data.get(), NID_pkcs7_data), 1);
    const std::string mine = "the caller's own bytes";
    Bio theirs = mem_bio(mine);
    chain = PKCS7_dataInit(data.get(), theirs.get());
    // Plain data needs no filter, so the chain is the caller's BIO itself. That is why it is not
    // released here: theirs still owns it.
    ASSERT_EQ(chain, theirs.get());
    ASSERT_EQ(PKCS7_dataFinal(data.get(), chain), 1);
    // Different addresses show that the bytes were copied. Taking over the pointer would leave the
    // message freeing memory that belongs to the string.
    ASSERT_NE(data->d.data->data, reinterpret_cast<const unsigned char*>(mine.data()));
    EXPECT_EQ(text(Bytes(data->d.data->data, data->d.data->data + data->d.data->length)), mine);
}

// Drives each step into a refusal and checks the reason it records. The queue is emptied between
// groups, and the newest record is the one compared.
TEST(Pkcs7Content, StepsRecordTheirReasons) {
    Signers s;
    Recipient r;
    EXPECT_EQ(PKCS7_dataInit(nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_INVALID_NULL_POINTER);
    P7 untyped(PKCS7_create());
    EXPECT_EQ(PKCS7_dataInit(untyped.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_CONTENT);
    // The null chain does no harm here, since the missing content type is noticed before the chain
    // is used.
    EXPECT_EQ(PKCS7_dataFinal(untyped.get(), nullptr), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_CONTENT);
    P7 enc(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(enc.get(), NID_pkcs7_encrypted), 1);
    EXPECT_EQ(PKCS7_dataInit(enc.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
    P7 env(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(env.get(), NID_pkcs7_enveloped), 1);
    // The type is set but no cipher was chosen, so there is no algorithm to make a key or an IV
    // for.
    EXPECT_EQ(PKCS7_dataInit(env.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_CIPHER_NOT_INITIALIZED);
    ERR_empty_queue();

    // A digest the library does not know.
    P7 odd = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), false);
    // Entry 0 is the digest that new_signed registered for its only signer. Exchanging its
    // identifier for an unregistered one makes the digest filter impossible to build.
    auto* alg = static_cast<X509_ALGOR*>(VARNEL_sk_value(odd->d.sign->md_algs, 0));
    ASSERT_TRUE(X509_ALGOR_assign(alg, OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1), V_ASN1_NULL, nullptr));
    EXPECT_EQ(PKCS7_dataInit(odd.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNKNOWN_DIGEST_TYPE);
    ERR_empty_queue();

    // Finishing a signed message whose chain holds no memory BIO.
    P7 p7 = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), false);
    Bio null_sink(BIO_create(BIO_sink_null()));
    // The digest filter is in place, so writing and flushing succeed; the failure comes from
    // PKCS7_dataFinal, which looks for the memory BIO holding the attached content. finish unlinks
    // the sink, so null_sink still frees it once.
    EXPECT_FALSE(finish(p7.get(), kContent, null_sink.get()));
    EXPECT_EQ(newest_reason(), PKCS7_R_UNABLE_TO_FIND_MEM_BIO);
    // No digest filter for the signer.
    Bio plain = new_sink();
    EVP_MD_CTX* mdc = nullptr;
    EXPECT_EQ(PKCS7_find_digest(&mdc, plain.get(), 672), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
    ERR_empty_queue();

    // Decoding: types without a decryption or digest chain, an unknown
    // cipher, signed data whose inner content is not data.
    P7 data(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(data.get(), NID_pkcs7_data), 1);
    EXPECT_EQ(PKCS7_dataDecode(data.get(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
    P7 sealed = new_enveloped(EVP_find_cipher_by_name("AES-128-CBC"), {r.bob_cert.get()});
    ASSERT_TRUE(finish(sealed.get(), kContent));
    // The message is sealed properly first and only its cipher identifier is changed afterwards,
    // so the recipient and the key are good and the cipher lookup is what fails.
    ASSERT_TRUE(X509_ALGOR_assign(sealed->d.enveloped->enc_data->algorithm, OBJ_txt2obj("1.3.6.1.4.1.99999.2", 1),
                                  0, nullptr));
    EXPECT_EQ(PKCS7_dataDecode(sealed.get(), r.bob.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNSUPPORTED_CIPHER_TYPE);
    P7 nested = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), false);
    // Swaps the inner data for a nested signed type. The outer message is still signed data, so
    // the refusal comes from the check of what it contains.
    ASSERT_EQ(PKCS7_make_inner_content(nested.get(), NID_pkcs7_signed), 1);
    EXPECT_EQ(PKCS7_dataDecode(nested.get(), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_INVALID_SIGNED_DATA_TYPE);
    ERR_empty_queue();

    // Checking a signer of a message that carries no signers' certificates.
    P7 signed_msg = new_signed(s.rsa.get(), s.rsa_cert.get(), EVP_builtin_sha256(), false);
    ASSERT_TRUE(finish(signed_msg.get(), kContent));
    VARNEL_sk_release_all(signed_msg->d.sign->cert, [](void* x) { X509_release(static_cast<X509*>(x)); });
    // The list and its certificates were just released; clearing the pointer keeps the message's
    // own destructor from releasing them again and makes the message one without certificates.
    signed_msg->d.sign->cert = nullptr;
    Store store = store_of({rfc4134_cert("CarlRSASelf").get()});
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    BIO* chain = PKCS7_dataDecode(signed_msg.get(), nullptr, nullptr, nullptr);
    ASSERT_NE(chain, nullptr);
    // The chain has not been read, which does not matter here: looking up the signer's certificate
    // fails before any digest is compared.
    EXPECT_EQ(PKCS7_dataVerify(store.get(), ctx, chain, signed_msg.get(), signer_at(signed_msg.get(), 0)), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNABLE_TO_FIND_CERTIFICATE);
    // sealed is enveloped data and has no signers. The type is refused before the signer or chain
    // is looked at, and the result is -1, an error, as opposed to the 0 of the failed lookup
    // above.
    EXPECT_EQ(PKCS7_signatureVerify(chain, sealed.get(), signer_at(signed_msg.get(), 0), s.rsa_cert.get()), -1);
    EXPECT_EQ(newest_reason(), PKCS7_R_WRONG_PKCS7_TYPE);
    BIO_release_chain(chain);
    X509_STORE_CTX_release(ctx);
    ERR_empty_queue();
}

}  // namespace
