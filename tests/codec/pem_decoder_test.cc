// The PEM decoder of the default provider in a key chain of the toy
// providers: labels, headers that are not encryption headers, encrypted
// blocks and their pass phrases.
#include "tests/codec/toy_provider.h"
#include "varnel/evp.h"
#include "varnel/pem.h"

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
    // A wrong pass phrase stops the run with the PEM error.
    EXPECT_EQ(decode(block, "wrong"), "");
    EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()), ERR_LIB_PEM);
    ERR_empty_queue();
    // No way to ask: the run stops too.
    EXPECT_EQ(decode(block), "");
    EXPECT_NE(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_UNSUPPORTED));
}

}  // namespace
