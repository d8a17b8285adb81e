// The one-call operations hold bounded memory when the content streams:
// enveloping written as indefinite-length BER, opening detached
// ciphertext, detached S/MIME signing and verifying, each over 8 MiB that
// a source BIO makes as it is read. The most the library holds at once,
// counted through the allocation hooks of an opener of the test's own,
// stays far below the content's size. The checked mode of decryption
// holds the content, as it says.
#include <gtest/gtest.h>

#include "support/alloc_watch.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/cms.h"

namespace {

using namespace pkcs7_test;

constexpr size_t kContent = size_t{8} << 20;
constexpr size_t kBound = 256 * 1024;

// `left` bytes of a pattern, made as they are read.
struct Source {
    size_t left = kContent;
    size_t at = 0;
};
int source_read(BIO* b, char* out, int n) {
    auto* s = static_cast<Source*>(BIO_get_impl_data(b));
    const size_t k = static_cast<size_t>(n) < s->left ? static_cast<size_t>(n) : s->left;
    for (size_t i = 0; i < k; i++) out[i] = static_cast<char>((s->at + i) * 131 >> 3);
    s->at += k;
    s->left -= k;
    return static_cast<int>(k);
}
long source_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

struct Content {
    BIO_meth* meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test content source");
    Source s;
    BIO* b = nullptr;
    Content() {
        BIO_meth_put_read(meth, source_read);
        BIO_meth_put_ctrl(meth, source_ctrl);
        b = BIO_create(meth);
        BIO_set_impl_data(b, &s);
        BIO_set_ready(b, 1);
    }
    ~Content() {
        BIO_release(b);
        BIO_meth_destroy(meth);
    }
};

// The peak beyond what was live when the step began.
template <class Step>
size_t peak_of(tamzel_test::AllocWatch& w, Step step) {
    const size_t start = w.live_bytes;
    w.peak_bytes = w.live_bytes;
    step();
    return w.peak_bytes - start;
}

TEST(CmsMemory, StreamedOperationsHoldBoundedMemory) {
    tamzel_test::AllocWatch w;
    tamzel_test::in_watched_opener(w, [&] {
        Key key = p256_key();
        ASSERT_NE(key, nullptr);
        Cert cert = make_cert(key.get(), "Memory test party", 60, Role::signer);
        ASSERT_NE(cert, nullptr);
        CertList to{cert.get()};
        const unsigned int stream = CMS_OPT_STREAM | CMS_OPT_BINARY;

        // Enveloping, written as it encrypts.
        const size_t enc_peak = peak_of(w, [&] {
            Content c;
            BIO* sink = BIO_create(BIO_sink_null());
            CMS_ContentInfo* cms = CMS_encrypt_noctx(to, nullptr, EVP_builtin_aes_128_gcm(), stream);
            ASSERT_NE(cms, nullptr);
            EXPECT_EQ(CMS_write_der_bio_streamed(sink, cms, c.b, static_cast<int>(stream)), 1);
            CMS_ContentInfo_release(cms);
            BIO_release(sink);
        });
        EXPECT_LT(enc_peak, kBound);

        // Detached ciphertext made once (in the test's memory, outside the
        // counted steps), then opened with and without holding the output.
        std::string ciphertext;
        Bytes der;
        {
            CMS_ContentInfo* cms = CMS_encrypt_noctx(to, nullptr, EVP_builtin_aes_128_cbc(),
                                                     CMS_OPT_DETACHED | CMS_OPT_PARTIAL | CMS_OPT_BINARY);
            ASSERT_NE(cms, nullptr);
            Content c;
            Bio collect = new_sink();
            ASSERT_EQ(CMS_final(cms, c.b, collect.get(), CMS_OPT_BINARY), 1);
            ciphertext = contents(collect.get());
            unsigned char* p = nullptr;
            const int n = CMS_ContentInfo_encode(cms, &p);
            der.assign(p, p + n);
            CRYPTO_mem_release(p, __FILE__, __LINE__);
            CMS_ContentInfo_release(cms);
        }
        ASSERT_EQ(ciphertext.size(), kContent + 16);
        auto open = [&](unsigned int flags) {
            const unsigned char* p = der.data();
            CMS_ContentInfo* cms = CMS_ContentInfo_decode(nullptr, &p, static_cast<long>(der.size()));
            ASSERT_NE(cms, nullptr);
            BIO* dcont = BIO_new_mem_buf(ciphertext.data(), static_cast<int>(ciphertext.size()));
            BIO* sink = BIO_create(BIO_sink_null());
            EXPECT_EQ(CMS_decrypt(cms, key.get(), cert.get(), dcont, sink, flags), 1);
            BIO_release(sink);
            BIO_release(dcont);
            CMS_ContentInfo_release(cms);
        };
        EXPECT_LT(peak_of(w, [&] { open(CMS_OPT_BINARY); }), kBound);
        EXPECT_GE(peak_of(w, [&] { open(CMS_OPT_BINARY | CMS_OPT_WRITE_AFTER_CHECK); }), kContent);

        // Detached S/MIME signing, and verifying the content from the source.
        const unsigned int detached = CMS_OPT_STREAM | CMS_OPT_DETACHED | CMS_OPT_BINARY;
        CMS_ContentInfo* sig = CMS_sign_noctx(cert.get(), key.get(), nullptr, nullptr, detached);
        ASSERT_NE(sig, nullptr);
        const size_t sign_peak = peak_of(w, [&] {
            Content c;
            BIO* sink = BIO_create(BIO_sink_null());
            EXPECT_EQ(CMS_write_smime(sink, sig, c.b, static_cast<int>(detached)), 1);
            BIO_release(sink);
        });
        EXPECT_LT(sign_peak, kBound);
        const size_t verify_peak = peak_of(w, [&] {
            Content c;
            EXPECT_EQ(CMS_verify(sig, nullptr, nullptr, c.b, nullptr, CMS_OPT_BINARY | CMS_OPT_NO_SIGNER_CERT_VERIFY),
                      1);
        });
        EXPECT_LT(verify_peak, kBound);
        CMS_ContentInfo_release(sig);
        ERR_empty_queue();
    });
}

}  // namespace
