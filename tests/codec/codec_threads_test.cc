// Decoder and encoder stores shared between tasks: each task builds key
// contexts on one library context (fetching from the stores, taking and
// dropping references on the shared methods), decodes a toy key from PEM
// text and encodes it again.
#include <atomic>

#include "support/opener.h"
#include "tests/codec/toy_provider.h"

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

}  // namespace
