// Secret independence of the ECX key codecs: an Ed25519 PrivateKeyInfo whose
// private key bytes are secret is decoded through a decoder context (the
// public key is computed from them), then encoded again through an encoder
// context; the output is the RFC 8410 example's DER.
#include <gtest/gtest.h>

#include <vector>

#include "internal/ec_key_impl.h"
#include "internal/ecx.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/crypto.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"
#include "varnel/err.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;

int take(VARL_DECODER_STEP*, const VARL_PARAM* params, void* arg) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "reference");
    if (p == nullptr || p->data_size != sizeof(ECX_KEY*)) return 0;
    auto** slot = static_cast<ECX_KEY**>(p->data);
    *static_cast<ECX_KEY**>(arg) = *slot;
    *slot = nullptr;
    return 1;
}

const void* give(VARL_ENCODER_STEP*, void* arg) { return arg; }

// Decodes an Ed25519 PrivateKeyInfo through a decoder context holding the
// one decoder of that structure; the key lands in *key. The result of the
// run, or -1 when the decoder is missing.
int decode_pki(const Bytes& der, ECX_KEY** key) {
    VARL_DECODER* d = VARL_DECODER_obtain(nullptr, "ED25519", "structure=PrivateKeyInfo");
    if (d == nullptr) return -1;
    VARL_DECODER_CTX* dctx = VARL_DECODER_CTX_new();
    const int added = VARL_DECODER_CTX_add_decoder(dctx, d);
    VARL_DECODER_release(d);
    if (added != 1) {
        VARL_DECODER_CTX_destroy(dctx);
        return -1;
    }
    VARL_DECODER_CTX_set_construct(dctx, &take);
    VARL_DECODER_CTX_set_construct_data(dctx, key);
    const unsigned char* p = der.data();
    size_t n = der.size();
    const int r = VARL_DECODER_from_data(dctx, &p, &n);
    VARL_DECODER_CTX_destroy(dctx);
    return r;
}

void ecx_pkcs8(uint32_t) {
    // RFC 8410 section 10.3, the version 0 example.
    Bytes der = hex("302e020100300506032b657004220420"
                    "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842");
    const Bytes want = der;
    secret(der.data() + 16, 32);
    ECX_KEY* key = nullptr;
    ASSERT_EQ(decode_pki(der, &key), 1);
    ASSERT_NE(key, nullptr);
    reveal(key->pubkey, sizeof key->pubkey);  // public once made

    VARL_ENCODER_CTX* ectx = VARL_ENCODER_CTX_new();
    VARL_ENCODER* e = VARL_ENCODER_obtain(nullptr, "ED25519", "output=der,structure=PrivateKeyInfo");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(VARL_ENCODER_CTX_add_encoder(ectx, e), 1);
    VARL_ENCODER_release(e);
    VARL_ENCODER_CTX_set_output_type(ectx, "DER");
    VARL_ENCODER_CTX_set_selection(ectx, 0x87);
    VARL_ENCODER_CTX_set_construct(ectx, &give);
    VARL_ENCODER_CTX_set_construct_data(ectx, key);
    unsigned char* out = nullptr;
    size_t len = 0;
    ASSERT_EQ(VARL_ENCODER_to_data(ectx, &out, &len), 1);
    VARL_ENCODER_CTX_set_construct_data(ectx, nullptr);  // the key is not the context's
    VARL_ENCODER_CTX_destroy(ectx);
    reveal(out, len);
    EXPECT_EQ(Bytes(out, out + len), want);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    varl_ecx_key_release(key);
}

using ct_check::reveal_hook;

// RFC 8410 section 10.3, the version 1 example: the public key made from
// the secret private key is checked against the one the key carries (only
// the verdict is declassified); a different public key is refused.
void ecx_pkcs8_v1(uint32_t) {
    tamzel::ec::test_only_install_declassify(reveal_hook);
    const char* kV1 =
        "3072020101300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842"
        "a01f301d060a2a864886f70d01090914310f0c0d437572646c6520436861697273"
        "81210019bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1";
    for (const bool good : {true, false}) {
        Bytes der = hex(kV1);
        if (!good) der.back() ^= 1;
        secret(der.data() + 16, 32);
        ECX_KEY* key = nullptr;
        EXPECT_EQ(decode_pki(der, &key), good ? 1 : 0);
        EXPECT_EQ(key != nullptr, good);
        if (key != nullptr) {
            reveal(key->pubkey, sizeof key->pubkey);
            EXPECT_EQ(key->pubkey[0], 0x19);
        }
        varl_ecx_key_release(key);
        ERR_empty_queue();
    }
    tamzel::ec::test_only_install_declassify(nullptr);
}

const Case kCases[] = {
    {"ecx_pkcs8_codec", ecx_pkcs8, 0},
    {"ecx_pkcs8_v1_codec", ecx_pkcs8_v1, 0},
};

class CodecSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(CodecSecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(KeyCodecs, CodecSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
