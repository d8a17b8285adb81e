// The provider MSBLOB and PVK decoders through a key decoder context: a key
// that decodes encodes back through the matching encoder, and that output
// decodes to the same key. The first byte picks the input type.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "varnel/bn.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

EVP_PKEY* decode(const char* type, const uint8_t* in, size_t len) {
    EVP_PKEY* key = nullptr;
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&key, type, nullptr, nullptr, 0, nullptr, nullptr);
    if (ctx == nullptr) return nullptr;
    const unsigned char* p = in;
    size_t left = len;
    VARL_DECODER_from_data(ctx, &p, &left);
    VARL_DECODER_CTX_destroy(ctx);
    return key;
}

}  // namespace

TAMZEL_FUZZ_TARGET(ms_decoder) {
    if (size < 1 || size > 8192) return 0;
    const char* type = (data[0] & 1) != 0 ? "PVK" : "MSBLOB";
    EVP_PKEY* key = decode(type, data + 1, size - 1);
    if (key != nullptr) {
        int level = 0;
        VARL_PARAM params[] = {VARL_PARAM_make_int("encrypt-level", &level), VARL_PARAM_make_terminator()};
        // A private key is written whole, a public one as a public blob.
        BIGNUM* d = nullptr;
        const bool priv = EVP_PKEY_query_bn_param(key, "d", &d) || EVP_PKEY_query_bn_param(key, "priv", &d);
        BN_destroy(d);
        const int selection = priv ? EVP_KEY_PARTS_ALL : EVP_KEY_PARTS_PUBLIC_KEY;
        VARL_ENCODER_CTX* ectx =
            VARL_ENCODER_CTX_new_for_pkey(key, selection, priv ? type : "MSBLOB", nullptr, nullptr);
        FUZZ_CHECK(ectx != nullptr);
        VARL_ENCODER_CTX_set_params(ectx, params);
        unsigned char* out = nullptr;
        size_t outlen = 0;
        if (VARL_ENCODER_to_data(ectx, &out, &outlen) == 1) {
            EVP_PKEY* again = decode(priv ? type : "MSBLOB", out, outlen);
            FUZZ_CHECK(again != nullptr);
            FUZZ_CHECK(EVP_PKEY_compare_keys(key, again) == 1);
            EVP_PKEY_release(again);
        }
        VARL_free(out);
        VARL_ENCODER_CTX_destroy(ectx);
        EVP_PKEY_release(key);
    }
    ERR_empty_queue();
    return 0;
}
