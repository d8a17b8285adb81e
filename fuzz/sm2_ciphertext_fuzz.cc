// SM2 ciphertext reading: a ciphertext that decodes re-encodes to exactly
// its input (the reader takes only DER), and the size query agrees; a
// decryption with a fixed key either fails cleanly or yields C2's length.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/sm2_impl.h"
#include "varnel/err.h"

TAMZEL_FUZZ_TARGET(sm2_ciphertext) {
    tamzel::sm2::Ciphertext ct;
    size_t pt = 0;
    const int sized = varl_sm2_plaintext_size(data, size, &pt);
    if (tamzel::sm2::decode_ciphertext(data, size, &ct)) {
        FUZZ_CHECK(sized == 1 && pt == ct.c2_len);
        std::vector<uint8_t> again(size + 1);
        const size_t n = tamzel::sm2::encode_ciphertext(ct.x, ct.y, ct.c3, ct.c3_len, ct.c2, ct.c2_len, again.data(),
                                                        again.size());
        FUZZ_CHECK(n == size && std::memcmp(again.data(), data, size) == 0);
        EC_KEY* key = EC_KEY_create_by_curve_name(1172);
        EVP_MD* md = EVP_MD_obtain(nullptr, "SM3", nullptr);
        BIGNUM* d = BN_new();
        if (key != nullptr && md != nullptr && d != nullptr && BN_assign_word(d, 0x1234567) &&
            EC_KEY_put_private_scalar(key, d)) {
            std::vector<uint8_t> out(ct.c2_len + 1, 0xAA);
            size_t len = out.size();
            const int ok = varl_sm2_decrypt(key, md, data, size, out.data(), &len);
            FUZZ_CHECK(ok == 0 || len == ct.c2_len);
            if (ok == 0)
                for (uint8_t b : out) FUZZ_CHECK(b == 0);
        }
        BN_destroy(d);
        EVP_MD_release(md);
        EC_KEY_release(key);
    } else {
        FUZZ_CHECK(sized == 0);
    }
    ERR_empty_queue();
    return 0;
}
