// The PEM decoder of the default provider in a key chain of the toy
// providers: labels, headers that are not encryption headers, encrypted
// blocks and their pass phrases; and the SubjectPublicKeyInfo decoder's
// naming of key types.
#include "tests/codec/toy_provider.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "support/hex.h"
#include "tests/codec/codec_files.h"

namespace {

const VARL_ALGORITHM_ROW kKeymgmt[] = {{"TOY", "provider=toy", toy::kKeymgmt, nullptr}, toy::kEnd};
const VARL_ALGORITHM_ROW kDecoders[] = {
    {"TOY", "provider=toy,input=DER,structure=PrivateKeyInfo", toy::kDecPkcs8, nullptr},
    {"TOY", "provider=toy,input=DER,structure=type-specific", toy::kDecTypeSpecific, nullptr},
    toy::kEnd,
};
const toy::Tables kToy = {kKeymgmt, nullptr, kDecoders};

struct PemCase {
    const char* name;
    const char* text;
    bool decodes;
};

class PemDecoder : public toy::World {
protected:
    void SetUp() override {
        World::SetUp();
        provs_.push_back(VARL_PROVIDER_open(lib_, "default"));
        ASSERT_NE(provs_.back(), nullptr);
        open("toy", &toy::init<kToy>);
    }
    // The secret of the key decoded from `text`, "" when none.
    std::string decode(const std::string& text, const char* pass = nullptr, int* asked = nullptr) {
        EVP_PKEY* k = nullptr;
        VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, "TOY", EVP_KEY_PARTS_ALL, lib_,
                                                              nullptr);
        EXPECT_NE(ctx, nullptr);
        pass_ = pass;
        asked_ = asked;
        if (pass != nullptr) VARL_DECODER_CTX_set_pem_callback(ctx, &give_pass, this);
        BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        std::string secret;
        if (VARL_DECODER_from_bio(ctx, in) == 1 && k != nullptr) {
            const auto* key = static_cast<const toy::Key*>(k->keydata);
            secret.assign(reinterpret_cast<const char*>(key->secret), key->len);
        }
        EVP_PKEY_release(k);
        BIO_release(in);
        VARL_DECODER_CTX_destroy(ctx);
        return secret;
    }
    static int give_pass(char* buf, int size, int, void* arg) {
        auto* self = static_cast<PemDecoder*>(arg);
        if (self->asked_ != nullptr) ++*self->asked_;
        const int n = static_cast<int>(strlen(self->pass_));
        if (n > size) return -1;
        memcpy(buf, self->pass_, static_cast<size_t>(n));
        return n;
    }
    const char* pass_ = nullptr;
    int* asked_ = nullptr;
};

TEST_F(PemDecoder, LabelsAndHeaders) {
    const PemCase cases[] = {
        {"private key", "-----BEGIN PRIVATE KEY-----\nSwJoaQ==\n-----END PRIVATE KEY-----\n", true},
        // A header that is no encryption header leaves the block readable.
        {"comment header",
         "-----BEGIN PRIVATE KEY-----\nComment: a note on the key\n\nSwJoaQ==\n-----END PRIVATE KEY-----\n", true},
        {"unknown label", "-----BEGIN SM2 PRIVATE KEY-----\nSwJoaQ==\n-----END SM2 PRIVATE KEY-----\n", false},
        {"label of another type", "-----BEGIN EC PRIVATE KEY-----\nVAJoaQ==\n-----END EC PRIVATE KEY-----\n", false},
        {"not pem", "SwJoaQ==\n", false},
    };
    for (const PemCase& c : cases) {
        ERR_empty_queue();
        EXPECT_EQ(decode(c.text), c.decodes ? "hi" : "") << c.name;
        if (!c.decodes) {
            EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_UNSUPPORTED)) << c.name;
        }
    }
}

int raw_der(const void* object, unsigned char** out) {
    const auto* s = static_cast<const std::string*>(object);
    if (out != nullptr && *out != nullptr) {
        memcpy(*out, s->data(), s->size());
        *out += s->size();
    } else if (out != nullptr) {
        *out = static_cast<unsigned char*>(CRYPTO_mem_alloc(s->size(), __FILE__, __LINE__));
        memcpy(*out, s->data(), s->size());
    }
    return static_cast<int>(s->size());
}

std::string encrypted_block(const char* pass) {
    const std::string der("K\x03" "key", 5);
    BIO* out = BIO_create(BIO_sink_memory());
    EXPECT_EQ(PEM_ASN1_write_bio(&raw_der, "PRIVATE KEY", out, &der, EVP_builtin_aes_128_cbc(),
                                 reinterpret_cast<const unsigned char*>(pass), static_cast<int>(strlen(pass)), nullptr,
                                 nullptr),
              1);
    char* text = nullptr;
    const long n = BIO_ctrl(out, BIO_CTRL_INFO, 0, &text);
    std::string s(text, static_cast<size_t>(n));
    BIO_release(out);
    return s;
}

TEST_F(PemDecoder, EncryptedBlocks) {
    const std::string block = encrypted_block("sesame");
    ASSERT_NE(block.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
    int asked = 0;
    EXPECT_EQ(decode(block, "sesame", &asked), "key");
    EXPECT_EQ(asked, 1);
    ERR_empty_queue();
    // A wrong pass phrase stops the run with the PEM error. The IV is
    // random, so about one wrong key in 256 leaves valid padding; take the
    // first of a few fresh blocks that shows the error.
    bool refused = false;
    for (int i = 0; i < 8 && !refused; i++) {
        const std::string got = decode(encrypted_block("sesame"), "wrong");
        EXPECT_NE(got, "key");
        refused = got.empty() && ERR_LIBRARY_ID(ERR_peek_newest_code()) == ERR_LIB_PEM;
        ERR_empty_queue();
    }
    EXPECT_TRUE(refused);
    // No way to ask: the run stops too.
    EXPECT_EQ(decode(block), "");
    EXPECT_NE(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_UNSUPPORTED));
}

// What the SubjectPublicKeyInfo decoder names the key of a DER input, ""
// when it declines.
std::string spki_type(VARL_LIBRARY_CONTEXT* lib, const std::string& der) {
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    VARL_DECODER* d = VARL_DECODER_obtain(lib, "DER", "structure=SubjectPublicKeyInfo");
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(VARL_DECODER_CTX_add_decoder(ctx, d), 1);
    VARL_DECODER_release(d);
    struct Seen {
        std::string type, data;
    } seen;
    VARL_DECODER_CTX_set_construct(ctx, [](VARL_DECODER_STEP*, const VARL_PARAM* p, void* arg) {
        auto* s = static_cast<Seen*>(arg);
        const char* t = nullptr;
        const void* v = nullptr;
        size_t n = 0;
        VARL_PARAM_read_utf8_view(VARL_PARAM_find_const(p, "data-type"), &t);
        VARL_PARAM_read_octet_view(VARL_PARAM_find_const(p, "data"), &v, &n);
        s->type = t != nullptr ? t : "?";
        s->data.assign(static_cast<const char*>(v), n);
        return 1;
    });
    VARL_DECODER_CTX_set_construct_data(ctx, &seen);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    size_t n = der.size();
    VARL_DECODER_from_data(ctx, &p, &n);
    VARL_DECODER_CTX_destroy(ctx);
    if (!seen.type.empty()) {
        EXPECT_EQ(seen.data, der);  // handed on unchanged
    }
    ERR_empty_queue();
    return seen.type;
}

std::string pem_body(const std::string& block) {
    BIO* in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    EXPECT_EQ(PEM_read_bio_block(in, &name, &header, &data, &len), 1);
    std::string der(reinterpret_cast<char*>(data), static_cast<size_t>(len));
    CRYPTO_mem_release(name, __FILE__, __LINE__);
    CRYPTO_mem_release(header, __FILE__, __LINE__);
    CRYPTO_mem_release(data, __FILE__, __LINE__);
    BIO_release(in);
    return der;
}

TEST_F(PemDecoder, SubjectPublicKeyInfoNamesTheKeyType) {
    const std::string p384 =
        pem_body(codec_files::blocks(codec_files::read_file("rfc7468/rfc7468-examples.txt"), "PUBLIC KEY").at(0));
    EXPECT_EQ(spki_type(lib_, p384), "id-ecPublicKey");
    const std::string ed25519 =
        pem_body(codec_files::blocks(codec_files::read_file("rfc8410/examples.txt"), "PUBLIC KEY").at(0));
    EXPECT_EQ(spki_type(lib_, ed25519), "ED25519");
    // id-ecPublicKey on the SM2 curve (1.2.156.10197.1.301).
    tamzel_test::Bytes sm2 = tamzel_test::hex("3059301306072a8648ce3d020106082a811ccf5501822d03420004");
    sm2.resize(sm2.size() + 64, 0x11);
    EXPECT_EQ(spki_type(lib_, std::string(sm2.begin(), sm2.end())), "SM2");
    // Not a SubjectPublicKeyInfo: declined.
    const tamzel_test::Bytes pkcs8 = tamzel_test::hex("302e020100300506032b657004220420"
                                                      "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842");
    EXPECT_EQ(spki_type(lib_, std::string(pkcs8.begin(), pkcs8.end())), "");
}

}  // namespace
