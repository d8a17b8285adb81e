// Decoder and encoder stores shared between tasks: each task builds key
// contexts on one library context (fetching from the stores, taking and
// dropping references on the shared methods, sharing what key contexts are
// made of), decodes a toy key from PEM text and encodes it again.
#include <atomic>
#include <string>

#include "support/opener.h"
#include "tests/codec/toy_provider.h"
#include "varnel/ec.h"
#include "varnel/evp.h"

namespace {

const VARL_ALGORITHM_ROW kKeymgmt[] = {{"TOY", "provider=toy", toy::kKeymgmt, nullptr}, toy::kEnd};
const VARL_ALGORITHM_ROW kDecoders[] = {
    {"TOY", "provider=toy,input=DER,structure=type-specific", toy::kDecTypeSpecific, nullptr},
    {"DER", "provider=toy,input=PEM", toy::kDecPem, nullptr},
    toy::kEnd,
};
const VARL_ALGORITHM_ROW kEncoders[] = {
    {"TOY", "provider=toy,output=DER,structure=type-specific", toy::kEncTypeSpecific, nullptr},
    toy::kEnd,
};
const toy::Tables kToy = {kKeymgmt, kEncoders, kDecoders};

class CodecThreads : public toy::World {};

TEST_F(CodecThreads, TasksShareTheStores) {
    open("toy", &toy::init<kToy>);
    std::atomic<int> good{0};
    constexpr int kTasks = 4, kRounds = 20;
    tamzel_test::in_tasks(kTasks, [&](int) {
        for (int r = 0; r < kRounds; r++) {
            EVP_PKEY* k = nullptr;
            VARL_DECODER_CTX* d =
                VARL_DECODER_CTX_new_for_pkey(&k, nullptr, nullptr, "TOY", EVP_KEY_PARTS_ALL, lib_, nullptr);
            const std::string pem = "P:54026869\n";
            const auto* p = reinterpret_cast<const unsigned char*>(pem.data());
            size_t n = pem.size();
            const bool decoded = VARL_DECODER_from_data(d, &p, &n) == 1 && k != nullptr;
            VARL_DECODER_CTX_destroy(d);
            if (!decoded) continue;
            VARL_ENCODER_CTX* e = VARL_ENCODER_CTX_new_for_pkey(k, EVP_KEY_PARTS_ALL, "DER", nullptr, nullptr);
            unsigned char* out = nullptr;
            size_t len = 0;
            if (VARL_ENCODER_to_data(e, &out, &len) == 1 && std::string(reinterpret_cast<char*>(out), len) ==
                                                                 std::string("T\x02" "hi", 4))
                good++;
            CRYPTO_mem_release(out, __FILE__, __LINE__);
            VARL_ENCODER_CTX_destroy(e);
            EVP_PKEY_release(k);
        }
    });
    EXPECT_EQ(good.load(), kTasks * kRounds);
}

// A provider that only adds a second decoder of the toy key type.
const VARL_ALGORITHM_ROW kExtraDecoders[] = {
    {"TOY", "provider=extra,input=DER,structure=type-specific", toy::kDecTypeSpecific, nullptr}, toy::kEnd};
const toy::Tables kExtra = {nullptr, nullptr, kExtraDecoders};

// Key contexts of one key type share what they are made of per library
// context; tasks make and run them while another task opens and closes a
// provider, which makes the shared part be rebuilt.
TEST_F(CodecThreads, KeyContextsWhileProvidersChange) {
    open("toy", &toy::init<kToy>);
    ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "extra", &toy::init<kExtra>), 1);
    std::atomic<int> good{0};
    constexpr int kTasks = 4, kRounds = 30;
    tamzel_test::in_tasks(kTasks, [&](int t) {
        if (t == 0) {
            for (int r = 0; r < 10; r++) VARL_PROVIDER_close(VARL_PROVIDER_open(lib_, "extra"));
            return;
        }
        for (int r = 0; r < kRounds; r++) {
            EVP_PKEY* k = nullptr;
            VARL_DECODER_CTX* d =
                VARL_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, "TOY", EVP_KEY_PARTS_ALL, lib_, nullptr);
            const unsigned char der[] = {'T', 1, 'z'};
            const unsigned char* p = der;
            size_t n = sizeof der;
            if (VARL_DECODER_from_data(d, &p, &n) == 1 && k != nullptr) good++;
            VARL_DECODER_CTX_destroy(d);
            EVP_PKEY_release(k);
        }
    });
    EXPECT_EQ(good.load(), (kTasks - 1) * kRounds);
}

std::string encode_key(const EVP_PKEY* k, const char* structure) {
    VARL_ENCODER_CTX* e = VARL_ENCODER_CTX_new_for_pkey(k, EVP_KEY_PARTS_ALL, "DER", structure, nullptr);
    unsigned char* out = nullptr;
    size_t len = 0;
    std::string s;
    if (VARL_ENCODER_to_data(e, &out, &len) == 1) s.assign(reinterpret_cast<char*>(out), len);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    VARL_ENCODER_CTX_destroy(e);
    return s;
}

// One EC key encoded by several tasks at once: PKCS#8 leaves the SEC 1
// parameters out (RFC 5915 section 3) without touching the key's encoding
// flags, so the "EC PRIVATE KEY" form other tasks write meanwhile keeps
// them, and both stay as one task alone writes them.
TEST(CodecThreadsEc, Pkcs8LeavesTheSharedKeysFlags) {
    char p256[] = "P-256";
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("group", p256, 0), VARL_PARAM_make_terminator()};
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr);
    EVP_PKEY* k = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_start(pctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(pctx, params), 1);
    ASSERT_EQ(EVP_PKEY_keygen(pctx, &k), 1);
    EVP_PKEY_CTX_release(pctx);
    const auto* ec = static_cast<const EC_KEY*>(k->keydata);
    const unsigned int flags = EC_KEY_query_enc_flags(ec);
    const std::string pkcs8 = encode_key(k, "PrivateKeyInfo");
    const std::string sec1 = encode_key(k, "type-specific");
    // [0] { prime256v1 } appears in the SEC 1 form only.
    const std::string params_field("\xa0\x0a\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07", 12);
    EXPECT_NE(sec1.find(params_field), std::string::npos);
    EXPECT_EQ(pkcs8.find(params_field), std::string::npos);
    ASSERT_FALSE(pkcs8.empty());
    std::atomic<int> good{0};
    constexpr int kTasks = 4, kRounds = 25;
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (int r = 0; r < kRounds; r++) {
            const bool first = (t + r) % 2 == 0;
            if (encode_key(k, first ? "PrivateKeyInfo" : "type-specific") == (first ? pkcs8 : sec1)) good++;
        }
    });
    EXPECT_EQ(good.load(), kTasks * kRounds);
    EXPECT_EQ(EC_KEY_query_enc_flags(ec), flags);
    EVP_PKEY_release(k);
}

}  // namespace
