// The content core: the content slot and placeholder, certificate and CRL
// sets, and data, digested and encrypted content through their chains.
#include <gtest/gtest.h>

#include "support/cms_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace cms_test;

// Creates or decodes CMS objects, runs their content through the BIO chain of CMS_dataInit, and
// checks the content slot, the stored digest or the decrypted text that results. Content goes in
// through finish_with and comes out through drain; the digest can be checked only once the chain
// has been read. Two helpers, one encrypting and one decrypting, serve the encrypted-data tests.
// Chains are raw pointers that the tests release themselves, while the objects sit in owners. The
// text is 32 bytes long, exactly two AES blocks, so CBC padding adds a whole third block.
const std::string kText = "Bytes that go through the chain.";

// Returns a copy of the content, taken by length so that zero bytes survive. A missing slot, an
// empty slot and content of length zero all give "", so callers that care about the difference
// must look at the slot itself.
std::string content_of(CMS_ContentInfo* cms) {
    ASN1_OCTET_STRING** slot = CMS_get0_content(cms);
    if (slot == nullptr || *slot == nullptr) return "";
    return std::string(reinterpret_cast<char*>((*slot)->data), static_cast<size_t>((*slot)->length));
}

TEST(CmsContent, PlaceholderCollectsWhatTheChainReceives) {
    Cms cms(varl_cms_data_create(nullptr, nullptr));
    ASSERT_NE(cms, nullptr);
    ASN1_OCTET_STRING** slot = CMS_get0_content(cms.get());
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(*slot, nullptr);
    // The slot already holds a string, so the object does not count as detached; the flag marks
    // that string as still waiting for its content.
    EXPECT_EQ((*slot)->flags, CMS_CONTENT_PLACEHOLDER);
    EXPECT_EQ(CMS_detached_state(cms.get()), 0);
    ASSERT_TRUE(finish_with(cms.get(), "abc"));
    EXPECT_EQ(content_of(cms.get()), "abc");
    // Once the content is in, the flag must be gone, or the collected bytes would still pass for a
    // placeholder.
    EXPECT_EQ((*CMS_get0_content(cms.get()))->flags & CMS_CONTENT_PLACEHOLDER, 0);
    // Encoded as data, it decodes to the same bytes.
    Cms back = cms_from_der(der_of(cms.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(content_of(back.get()), "abc");
    // Data has no encapsulated type.
    ERR_empty_queue();
    EXPECT_EQ(CMS_eContentType_of(back.get()), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_CONTENT_TYPE);
}

TEST(CmsContent, DetachedSignedContentReadsFromANullSink) {
    Cms cms = cms_from_der(rfc4134("4.3.bin"));
    ASSERT_NE(cms, nullptr);
    EXPECT_EQ(CMS_detached_state(cms.get()), 1);
    BIO* chain = CMS_dataInit(cms.get(), nullptr);
    ASSERT_NE(chain, nullptr);
    // With no content in the message and no BIO given, the chain reads as empty, yet it still
    // holds the digest filter that the next line looks for.
    EXPECT_EQ(drain(chain), "");
    EXPECT_NE(BIO_find_type(chain, BIO_TYPE_MD), nullptr);
    BIO_release_chain(chain);
    // Attaching the content again, and removing it.
    ASSERT_EQ(CMS_set_detached(cms.get(), 0), 1);
    EXPECT_EQ(CMS_detached_state(cms.get()), 0);
    ASSERT_EQ(CMS_set_detached(cms.get(), 1), 1);
    EXPECT_EQ(CMS_detached_state(cms.get()), 1);
}

TEST(CmsContent, CertificatesAreUniqueAndCrlsAreNot) {
    Cms cms = cms_from_der(rfc4134("4.11.bin"));
    ASSERT_NE(cms, nullptr);
    VARNEL_PTR_STACK* certs = CMS_certificates_copy(cms.get());
    ASSERT_NE(certs, nullptr);
    const int ncerts = VARNEL_sk_count(certs);
    // The next check takes entry 0, so the list must not be empty.
    EXPECT_GT(ncerts, 0);
    ERR_empty_queue();
    // An add0 call takes over the caller's reference when it succeeds. It fails here, so the
    // certificate still belongs to the copied list and is released with it.
    EXPECT_EQ(CMS_add0_cert(cms.get(), static_cast<X509*>(VARNEL_sk_value(certs, 0))), 0);
    EXPECT_EQ(newest_reason(), CMS_R_CERTIFICATE_ALREADY_PRESENT);
    VARNEL_sk_release_all(certs, [](void* x) { X509_release(static_cast<X509*>(x)); });

    VARNEL_PTR_STACK* before = CMS_crls_copy(cms.get());
    // A message without CRLs may give a null list, which counts as zero.
    const int ncrls = before != nullptr ? VARNEL_sk_count(before) : 0;
    VARNEL_sk_release_all(before, [](void* x) { X509_CRL_release(static_cast<X509_CRL*>(x)); });
    Crl crl = rfc4134_crl("CarlRSACRLEmpty");
    ASSERT_NE(crl, nullptr);
    ASSERT_EQ(CMS_crl_add1(cms.get(), crl.get()), 1);
    // The same CRL goes in twice and both calls succeed, so the count grows by two, for instance
    // from 0 to 2. add1 leaves the caller's own reference alone, and the owner still releases it.
    ASSERT_EQ(CMS_crl_add1(cms.get(), crl.get()), 1);
    VARNEL_PTR_STACK* after = CMS_crls_copy(cms.get());
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(VARNEL_sk_count(after), ncrls + 2);
    VARNEL_sk_release_all(after, [](void* x) { X509_CRL_release(static_cast<X509_CRL*>(x)); });
    // The set survives a round trip; the second copy of the CRL too.
    Cms back = cms_from_der(der_of(cms.get()));
    ASSERT_NE(back, nullptr);
    VARNEL_PTR_STACK* again = CMS_crls_copy(back.get());
    EXPECT_EQ(again != nullptr ? VARNEL_sk_count(again) : 0, ncrls + 2);
    VARNEL_sk_release_all(again, [](void* x) { X509_CRL_release(static_cast<X509_CRL*>(x)); });
}

TEST(CmsContent, DigestedDataStoresAndChecksItsDigest) {
    // The example: SHA-1 of the sample content.
    Cms example = cms_from_der(rfc4134("6.0.bin"));
    ASSERT_NE(example, nullptr);
    BIO* chain = CMS_dataInit(example.get(), nullptr);
    ASSERT_NE(chain, nullptr);
    // Reading is what feeds the digest filter: the chain must be drained to its end before the
    // final step compares digests.
    EXPECT_EQ(drain(chain), text(rfc4134("ExContent.bin")));
    EXPECT_EQ(varl_cms_DigestedData_do_final(example.get(), chain, 1), 1);
    // A stored digest a byte short is a length error, a changed one a
    // verification failure.
    ASN1_OCTET_STRING* digest = example->d.digestedData->digest;
    // Only the length changes, not the buffer, so adding one below restores the full digest.
    digest->length--;
    ERR_empty_queue();
    EXPECT_EQ(varl_cms_DigestedData_do_final(example.get(), chain, 1), 0);
    EXPECT_EQ(newest_reason(), CMS_R_MESSAGEDIGEST_WRONG_LENGTH);
    BIO_release_chain(chain);
    digest->length++;
    // One bit differs while the length is right again, so the failure must come from comparing the
    // bytes.
    digest->data[3] ^= 0x40;
    chain = CMS_dataInit(example.get(), nullptr);
    // The text is not needed, but without this read the new chain would have hashed nothing.
    drain(chain);
    ERR_empty_queue();
    EXPECT_EQ(varl_cms_DigestedData_do_final(example.get(), chain, 1), 0);
    EXPECT_EQ(newest_reason(), CMS_R_VERIFICATION_FAILURE);
    BIO_release_chain(chain);

    // Made here with SHA-256.
    Cms mine(varl_cms_digested_data_create(EVP_builtin_sha256(), nullptr, nullptr));
    ASSERT_NE(mine, nullptr);
    // Keeps the content inside the message, so that the decoded copy below can be checked without
    // supplying it again.
    ASSERT_EQ(CMS_set_detached(mine.get(), 0), 1);
    ASSERT_TRUE(finish_with(mine.get(), kText));
    EXPECT_EQ(mine->d.digestedData->version, 0);
    EXPECT_EQ(mine->d.digestedData->digest->length, 32);
    unsigned char want[32];
    unsigned int n = 0;
    // The expected digest is computed without any CMS code, so an error in the chain cannot hide
    // in both values.
    ASSERT_EQ(EVP_DigestOneShot(kText.data(), kText.size(), want, &n, EVP_builtin_sha256(), nullptr), 1);
    EXPECT_EQ(Bytes(want, want + 32), Bytes(mine->d.digestedData->digest->data, mine->d.digestedData->digest->data + 32));
    Cms back = cms_from_der(der_of(mine.get()));
    ASSERT_NE(back, nullptr);
    chain = CMS_dataInit(back.get(), nullptr);
    EXPECT_EQ(drain(chain), kText);
    EXPECT_EQ(varl_cms_DigestedData_do_final(back.get(), chain, 1), 1);
    BIO_release_chain(chain);
}

// Encrypts content under key and returns the message decoded afresh from its DER. The result thus
// carries only what was encoded, and the reader has to supply the key again. EXPECT is used
// because the ASSERT macros work only in functions returning void.
Cms encrypted(const EVP_CIPHER* cipher, const Bytes& key, const std::string& content) {
    Cms cms(CMS_ContentInfo_create());
    EXPECT_EQ(CMS_EncryptedData_set1_key(cms.get(), cipher, key.data(), key.size()), 1);
    EXPECT_EQ(CMS_set_detached(cms.get(), 0), 1);
    EXPECT_TRUE(finish_with(cms.get(), content));
    return cms_from_der(der_of(cms.get()));
}

// Reads the content of cms with key, or returns a marker in angle brackets naming the step that
// failed. With keep set, the caller receives the chain and must release it; on an early return
// keep is left untouched, so the caller should start it at null.
std::string decrypt(CMS_ContentInfo* cms, const Bytes& key, bool debug, BIO** keep = nullptr) {
    // A null cipher means the algorithm already in the message is used.
    if (CMS_EncryptedData_set1_key(cms, nullptr, key.data(), key.size()) != 1) return "<no key>";
    // Has to be set before the chain is made, since that is the step in which a wrong key length
    // is either reported or hidden.
    cms->d.encryptedData->encryptedContentInfo->debug = debug ? 1 : 0;
    BIO* chain = CMS_dataInit(cms, nullptr);
    if (chain == nullptr) return "<no chain>";
    const std::string out = drain(chain);
    if (keep != nullptr)
        *keep = chain;
    else
        BIO_release_chain(chain);
    return out;
}

TEST(CmsContent, EncryptedDataRoundTripsUnderTheCallersKey) {
    const Bytes key16(16, 0x5a);
    const Bytes key32(32, 0xa5);
    Cms cbc = encrypted(EVP_find_cipher_by_name("AES-128-CBC"), key16, kText);
    ASSERT_NE(cbc, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(CMS_eContentType_of(cbc.get())), 21);
    EXPECT_EQ(cbc->d.encryptedData->version, 0);
    EXPECT_EQ(decrypt(cbc.get(), key16, false), kText);
    // 1000 is not a multiple of the 16-byte block: 62 blocks hold 992 bytes, and the last 8 are
    // padded to a full block, 1008 in all.
    Cms cbc256 = encrypted(EVP_find_cipher_by_name("AES-256-CBC"), key32, std::string(1000, 'q'));
    EXPECT_EQ(decrypt(cbc256.get(), key32, false), std::string(1000, 'q'));
    // No key, or an empty one.
    Cms none(CMS_ContentInfo_create());
    ERR_empty_queue();
    // The key pointer is valid; the zero length alone makes this a missing key.
    EXPECT_EQ(CMS_EncryptedData_set1_key(none.get(), EVP_find_cipher_by_name("AES-128-CBC"), key16.data(), 0), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NO_KEY);
    Cms data(varl_cms_data_create(nullptr, nullptr));
    ERR_empty_queue();
    // Without a cipher the call can only add a key to an object that is already encrypted data,
    // and plain data is not.
    EXPECT_EQ(CMS_EncryptedData_set1_key(data.get(), nullptr, key16.data(), key16.size()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_ENCRYPTED_DATA);
}

TEST(CmsContent, AKeyOfTheWrongLengthIsHiddenUnlessDebugging) {
    const Bytes key16(16, 0x5a);
    Cms cms = encrypted(EVP_find_cipher_by_name("AES-128-CBC"), key16, kText);
    ASSERT_NE(cms, nullptr);
    // Its first 16 bytes equal the right key, so merely cutting it to length would decrypt
    // correctly. The unequal text below therefore shows that the key was not just shortened.
    const Bytes key24(24, 0x5a);
    // A random key replaces it: the chain is made, no error is left, and
    // the content comes out wrong.
    ERR_empty_queue();
    BIO* chain = nullptr;
    const std::string garbage = decrypt(cms.get(), key24, false, &chain);
    // The failure markers of decrypt differ from the text as well, so the chain is needed to show
    // that decryption really ran.
    ASSERT_NE(chain, nullptr);
    EXPECT_NE(garbage, kText);
    BIO_release_chain(chain);
    // A fresh decode, so that no key from the first attempt is left in the object.
    Cms again = cms_from_der(der_of(cms.get()));
    ERR_empty_queue();
    EXPECT_EQ(decrypt(again.get(), key24, true), "<no chain>");
    EXPECT_EQ(newest_reason(), CMS_R_INVALID_KEY_LENGTH);
}

TEST(CmsContent, UnprocessedTypesAreRefused) {
    // Compressed data: SEQUENCE { OID compressedData, [0] { SEQUENCE {
    //   INTEGER 0, AlgorithmIdentifier { 1.2.840.113549.1.9.16.3.8 },
    //   SEQUENCE { OID data } } } }
    const Bytes compressed = {0x30, 0x34, 0x06, 0x0b, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x10, 0x01,
                              0x09, 0xa0, 0x25, 0x30, 0x23, 0x02, 0x01, 0x00, 0x30, 0x0d, 0x06, 0x0b, 0x2a, 0x86,
                              0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x10, 0x03, 0x08, 0x30, 0x0f, 0x06, 0x09, 0x2a,
                              0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01, 0xa0, 0x02, 0x04, 0x00};
    Cms cms = cms_from_der(compressed);
    ASSERT_NE(cms, nullptr);
    // An unsupported type still decodes and encodes unchanged; it is refused only when its content
    // is asked for.
    EXPECT_EQ(der_of(cms.get()), compressed);
    ERR_empty_queue();
    EXPECT_EQ(CMS_dataInit(cms.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_TYPE);
}

TEST(CmsContent, TheBindingIsKeptAndHandedOn) {
    Cms cms(CMS_ContentInfo_new_ex(nullptr, "provider=default"));
    ASSERT_NE(cms, nullptr);
    const CMS_LIB_BINDING* b = varl_cms_ctx_of(cms.get());
    ASSERT_NE(varl_cms_ctx_propq(b), nullptr);
    EXPECT_STREQ(varl_cms_ctx_propq(b), "provider=default");
    // Decoding into the object keeps its query; its signers point at it.
    const Bytes der = rfc4134("4.2.bin");
    const unsigned char* p = der.data();
    // Decoding works on a raw pointer, so the owner lets go first. The call must return the same
    // object, which the owner then takes back.
    CMS_ContentInfo* raw = cms.release();
    ASSERT_EQ(CMS_ContentInfo_decode(&raw, &p, static_cast<long>(der.size())), raw);
    cms.reset(raw);
    EXPECT_STREQ(varl_cms_ctx_propq(varl_cms_ctx_of(cms.get())), "provider=default");
    // The addresses are compared: the signer refers to the binding inside this object and holds no
    // copy, so the object has to outlive its use.
    EXPECT_EQ(signer_at(cms.get(), 0)->cms_ctx, varl_cms_ctx_of(cms.get()));
}

}  // namespace
