// CMS objects written and read as DER, PEM "CMS" and S/MIME, streamed in
// indefinite-length form or not: enveloped messages open after the trip,
// multipart/signed messages verify against the content part they carry,
// the stream BIO finishes what is written into it, and what the readers
// refuse.
#include <gtest/gtest.h>

#include <cstring>

#include "support/cms_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace cms_test;

// 33 bytes with bare LF line ends; kCanonical is the same text with CRLF, 35 bytes. Which of the
// two a test expects back shows whether the content was converted for signing: CMS_OPT_BINARY
// keeps LF, its absence gives CRLF.
const std::string kText = "An S/MIME line.\nAnd another one.\n";
const std::string kCanonical = "An S/MIME line.\r\nAnd another one.\r\n";

using Parties = OneCallParties;
Parties& parties() { return one_call_parties(); }

// The input BIO lives only for this call. Without CMS_OPT_STREAM the content is taken in here and
// the message is finished. With it nothing is signed yet, so the caller must supply the content
// again, through the writer or the stream BIO, before the message is complete.
Cms signed_message(unsigned int flags, const std::string& content = kText) {
    Parties& p = parties();
    Bio in = mem_bio(content);
    return Cms(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in.get(), flags));
}

// Decrypts with the shared RSA key and certificate. A failure is recorded by EXPECT_EQ and does
// not stop the test, so the caller's comparison still runs on whatever reached the sink.
std::string opened(CMS_ContentInfo* cms) {
    Parties& p = parties();
    Bio out = new_sink();
    EXPECT_EQ(CMS_decrypt(cms, p.rsa_key.get(), p.rsa.get(), nullptr, out.get(), 0), 1)
        << ERR_reason_text(ERR_peek_newest_code());
    return contents(out.get());
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(CmsPem, BlockNamedCmsRoundTrips) {
    Cms cms = signed_message(CMS_OPT_BINARY);
    ASSERT_NE(cms, nullptr);
    Bio out = new_sink();
    ASSERT_EQ(CMS_write_pem_bio(out.get(), cms.get()), 1);
    const std::string pem = contents(out.get());
    // rfind with position 0 can only match at the start, so this is a prefix test that does not
    // scan the whole block.
    EXPECT_EQ(pem.rfind("-----BEGIN CMS-----\n", 0), 0u);
    EXPECT_GE(pem.size(), 18u);
    // The closing line is 17 characters plus its newline, hence 18. Nothing may follow it.
    EXPECT_EQ(pem.substr(pem.size() - 18), "-----END CMS-----\n");
    Bio in = mem_bio(pem);
    Cms back(CMS_read_pem_bio(in.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(der_of(back.get()), der_of(cms.get()));

    // Streamed: the content is signed while the block is written.
    Cms streamed = signed_message(CMS_OPT_STREAM | CMS_OPT_BINARY);
    ASSERT_NE(streamed, nullptr);
    Bio content = mem_bio(kText);
    Bio out2 = new_sink();
    // The content comes from a new BIO because the one inside signed_message is already gone. The
    // flags repeat those given at signing, so the text is treated the same way and comes back
    // below with its LF line ends.
    ASSERT_EQ(CMS_write_pem_bio_streamed(out2.get(), streamed.get(), content.get(), CMS_OPT_STREAM | CMS_OPT_BINARY),
              1);
    const std::string pem2 = contents(out2.get());
    EXPECT_EQ(pem2.rfind("-----BEGIN CMS-----\n", 0), 0u);
    Bio in2 = mem_bio(pem2);
    Cms back2(CMS_read_pem_bio(in2.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(back2, nullptr);
    Bio vout = new_sink();
    // No content BIO is passed, so the text can only come from inside the message. This shows that
    // the streamed form embedded it.
    EXPECT_EQ(CMS_verify(back2.get(), nullptr, parties().store.get(), nullptr, vout.get(), 0), 1);
    EXPECT_EQ(contents(vout.get()), kText);

    // A block of another name is not read.
    Bio cert_pem = new_sink();
    ASSERT_EQ(PEM_write_bio_cert(cert_pem.get(), parties().rsa.get()), 1);
    // Errors from earlier calls would otherwise mix with this one; the second call keeps the
    // expected failure from reaching later checks.
    ERR_empty_queue();
    EXPECT_EQ(CMS_read_pem_bio(cert_pem.get(), nullptr, nullptr, nullptr), nullptr);
    ERR_empty_queue();
}

TEST(CmsDer, ReadIntoAnObjectKeepsItsBinding) {
    Cms cms = signed_message(CMS_OPT_BINARY);
    ASSERT_NE(cms, nullptr);
    Bio out = new_sink();
    ASSERT_EQ(CMS_write_der_bio(out.get(), cms.get()), 1);
    const std::string der = contents(out.get());
    EXPECT_EQ(Bytes(der.begin(), der.end()), der_of(cms.get()));

    LegacyContext lc;
    // The object is bound to a library context and property query before anything is decoded into
    // it. The checks below show that decoding fills it without replacing that binding.
    CMS_ContentInfo* into = CMS_ContentInfo_new_ex(lc.libctx, "provider=default");
    ASSERT_NE(into, nullptr);
    Bio in = mem_bio(der);
    // The reader returns the same object it was given, so back owns what into points to and into
    // must not be released separately.
    Cms back(CMS_read_der_bio(in.get(), &into));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back.get(), into);
    EXPECT_EQ(varl_cms_ctx_libctx(varl_cms_ctx_of(back.get())), lc.libctx);
    EXPECT_STREQ(varl_cms_ctx_propq(varl_cms_ctx_of(back.get())), "provider=default");
    // The decoded signer points at the context of the message it belongs to, so the binding set on
    // the outer object also reaches the parts created while decoding.
    EXPECT_EQ(signer_at(back.get(), 0)->cms_ctx, varl_cms_ctx_of(back.get()));
    Bio vout = new_sink();
    EXPECT_EQ(CMS_verify(back.get(), nullptr, parties().store.get(), nullptr, vout.get(), 0), 1);
    back.reset();

    // Cut short, nothing comes back.
    const std::string short_der = der.substr(0, der.size() - 10);
    Bio cut = mem_bio(short_der);
    ERR_empty_queue();
    EXPECT_EQ(CMS_read_der_bio(cut.get(), nullptr), nullptr);
    ERR_empty_queue();
}

TEST(CmsSmime, EnvelopedMessagesOpenAfterTheTrip) {
    Parties& p = parties();
    CertList to{p.rsa.get()};
    for (unsigned int flags : {static_cast<unsigned int>(CMS_OPT_BINARY),
                               static_cast<unsigned int>(CMS_OPT_STREAM | CMS_OPT_BINARY)}) {
        SCOPED_TRACE(flags & CMS_OPT_STREAM ? "streamed" : "whole");
        Bio in = mem_bio(kText);
        Cms cms(CMS_encrypt_noctx(to, in.get(), EVP_builtin_aes_128_cbc(), flags));
        ASSERT_NE(cms, nullptr);
        Bio out = new_sink();
        // In the streamed case in is still unread and is encrypted during this call. In the whole
        // case CMS_encrypt_noctx has already consumed it and the object is complete. The same call
        // serves both.
        ASSERT_EQ(CMS_write_smime(out.get(), cms.get(), in.get(), static_cast<int>(flags)), 1);
        const std::string mime = contents(out.get());
        EXPECT_TRUE(has(mime, "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\""))
            << mime;
        EXPECT_TRUE(has(mime, "Content-Transfer-Encoding: base64"));
        Bio min = mem_bio(mime);
        BIO* bcont = nullptr;
        Cms back(CMS_read_smime(min.get(), &bcont));
        ASSERT_NE(back, nullptr);
        // Only a multipart message has a separate content part to hand out. Here the content is
        // inside the object, so the pointer stays null and there is nothing to release.
        EXPECT_EQ(bcont, nullptr);
        EXPECT_EQ(opened(back.get()), kText);
    }
}

TEST(CmsSmime, MultipartSignedVerifiesAgainstItsContentPart) {
    Parties& p = parties();
    // CMS_OPT_BINARY is left out on purpose: the text is converted to CRLF, and the digest covers
    // that form. The content part must therefore carry kCanonical, which is checked below, or a
    // verifier reading the part would get another digest.
    const unsigned int flags = CMS_OPT_DETACHED | CMS_OPT_STREAM;
    Cms cms = signed_message(flags);
    ASSERT_NE(cms, nullptr);
    Bio in = mem_bio(kText);
    Bio out = new_sink();
    ASSERT_EQ(CMS_write_smime(out.get(), cms.get(), in.get(), static_cast<int>(flags)), 1);
    const std::string mime = contents(out.get());
    EXPECT_TRUE(has(mime, "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                          "micalg=\"sha-256\"; boundary=\"----"))
        << mime;
    EXPECT_TRUE(has(mime, kCanonical));

    // Reads a message and verifies it against its own content part, storing what the verifier
    // wrote in content. The checks inside are EXPECT, since a gtest ASSERT returns void and cannot
    // be used in a lambda that returns int.
    auto verify_mime = [&](const std::string& m, unsigned int vflags, std::string* content) {
        Bio min = mem_bio(m);
        BIO* bcont = nullptr;
        Cms back(CMS_read_smime(min.get(), &bcont));
        EXPECT_NE(back, nullptr);
        EXPECT_NE(bcont, nullptr);
        // -100 differs from both results the callers expect, 1 and 0, so a reading failure cannot
        // pass for a rejected signature. The content part belongs to the caller and is released on
        // both ways out.
        if (back == nullptr || bcont == nullptr) {
            BIO_release(bcont);
            return -100;
        }
        Bio vout = new_sink();
        const int r = CMS_verify(back.get(), nullptr, p.store.get(), bcont, vout.get(), vflags);
        BIO_release(bcont);
        *content = contents(vout.get());
        return r;
    };
    std::string content;
    EXPECT_EQ(verify_mime(mime, 0, &content), 1) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(content, kCanonical);

    // One changed letter in the content part.
    std::string changed = mime;
    const size_t at = changed.find("And another");
    ASSERT_NE(at, std::string::npos);
    // Swapping A for a keeps the length, the boundary and the headers as they were, so the message
    // still parses and only the content digest differs.
    changed[at] = 'a';
    ERR_empty_queue();
    // With this flag output is held back until the checks have passed. content still holds the
    // text of the first call, so finding it empty afterwards shows that the verifier released
    // nothing.
    EXPECT_EQ(verify_mime(changed, CMS_OPT_WRITE_AFTER_CHECK, &content), 0);
    EXPECT_EQ(newest_reason(), CMS_R_CONTENT_VERIFY_ERROR);
    EXPECT_EQ(content, "");
    ERR_empty_queue();
}

TEST(CmsSmime, OpaqueSignedTextAndCertsOnly) {
    Parties& p = parties();
    Cms cms = signed_message(CMS_OPT_TEXT);
    ASSERT_NE(cms, nullptr);
    Bio out = new_sink();
    // The message was signed without streaming and carries its content, so the writer needs no
    // content BIO.
    ASSERT_EQ(CMS_write_smime(out.get(), cms.get(), nullptr, 0), 1);
    const std::string mime = contents(out.get());
    EXPECT_TRUE(has(mime, "smime-type=signed-data;"));
    Bio min = mem_bio(mime);
    Cms back(CMS_read_smime(min.get(), nullptr));
    ASSERT_NE(back, nullptr);
    Bio vout = new_sink();
    // CMS_OPT_TEXT is given for signing and verifying alike. The output equals kCanonical exactly:
    // the line ends were converted and no MIME header is left in front of the text.
    EXPECT_EQ(CMS_verify(back.get(), nullptr, p.store.get(), nullptr, vout.get(), CMS_OPT_TEXT), 1);
    EXPECT_EQ(contents(vout.get()), kCanonical);

    // Without a signer the message only carries certificates; it is
    // finished like any other.
    CertList certs{p.signer.cert.get()};
    const std::string nothing;
    Bio empty = mem_bio(nothing);
    // Neither certificate nor key is given, so no signer is added, and the empty BIO supplies zero
    // bytes of content. The certificate travels only through the list.
    Cms only(CMS_sign_noctx(nullptr, nullptr, certs, empty.get(), 0));
    ASSERT_NE(only, nullptr) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(signer_count(only.get()), 0);
    Bio out2 = new_sink();
    ASSERT_EQ(CMS_write_smime(out2.get(), only.get(), nullptr, 0), 1);
    // Both messages are signed-data objects; having no signer is what turns the smime-type from
    // signed-data into certs-only.
    EXPECT_TRUE(has(contents(out2.get()), "smime-type=certs-only;"));
}

TEST(CmsSmime, DataObjectIsWrittenWithAnUnsupportedTypeNoted) {
    Bio in = mem_bio(kText);
    Cms data(CMS_make_data(in.get(), CMS_OPT_BINARY));
    ASSERT_NE(data, nullptr);
    Bio out = new_sink();
    // The write below succeeds and still leaves a reason in the queue. Clearing first ties that
    // reason to this call, since the return value alone would not show it.
    ERR_empty_queue();
    EXPECT_EQ(CMS_write_smime(out.get(), data.get(), nullptr, 0), 1);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_CONTENT_TYPE);
    EXPECT_FALSE(has(contents(out.get()), "smime-type="));
    ERR_empty_queue();
    // Not MIME at all.
    const std::string not_mime = "no headers here\n\nbody\n";
    Bio junk = mem_bio(not_mime);
    EXPECT_EQ(CMS_read_smime(junk.get(), nullptr), nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
}

TEST(CmsStreamBio, WhatIsWrittenIntoItIsSignedAndEncoded) {
    Parties& p = parties();
    Cms cms = signed_message(CMS_OPT_STREAM | CMS_OPT_BINARY);
    ASSERT_NE(cms, nullptr);
    Bio sink = new_sink();
    // The returned head sits in front of sink: bytes written to it are digested and encoded on
    // their way down the chain.
    BIO* head = CMS_open_stream_bio(sink.get(), cms.get());
    ASSERT_NE(head, nullptr);
    // Three writes of 33 bytes form one content of 99 bytes under a single signature; the
    // boundaries between writes leave no trace in the result.
    for (int i = 0; i < 3; i++) ASSERT_EQ(BIO_write_bytes(head, kText.data(), static_cast<int>(kText.size())), static_cast<int>(kText.size()));
    // The flush completes the message: the signature can only be made once all content has passed
    // through. It must come after the last write and before the chain is taken apart.
    EXPECT_EQ(BIO_ctrl(head, BIO_CTRL_FLUSH, 0, nullptr), 1);
    // Releases only the BIOs that were put in front of sink. sink has its own owner and is still
    // read below, so releasing the whole chain would free it twice.
    while (head != sink.get()) {
        BIO* next = BIO_unlink(head);
        BIO_release(head);
        head = next;
    }
    const std::string ber = contents(sink.get());
    Cms back = cms_from_der(Bytes(ber.begin(), ber.end()));
    ASSERT_NE(back, nullptr);
    Bio vout = new_sink();
    EXPECT_EQ(CMS_verify(back.get(), nullptr, p.store.get(), nullptr, vout.get(), 0), 1);
    EXPECT_EQ(contents(vout.get()), kText + kText + kText);
}

}  // namespace
