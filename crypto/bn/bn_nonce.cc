// Nonces for DSA and ECDSA signatures: SHA-512 over a counter, the private
// key, the message and fresh private random bytes, reduced into the range.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/bn_rand_source.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/sha.h"

using namespace tamzel::bn;

extern "C" {

// Derives a per-signature secret below range by hashing the private key, the message and fresh
// random bytes, block by block, into a buffer eight bytes longer than the range. That buffer
// becomes a number in out and is reduced modulo the range, so the result lies in [0, range). The
// failures after the buffers are set up leave through the one-pass do loop, so the cleanup below
// it serves success and failure alike.
int BN_generate_dsa_nonce(BIGNUM* out, const BIGNUM* range, const BIGNUM* priv, const unsigned char* message,
                          size_t message_len, BN_CTX* ctx) {  // CT: the key's copy has a fixed length
    constexpr int kKeyBytes = 96;
    VARL_LIBRARY_CONTEXT* libctx = ctx ? bn_ctx_get_library_context(ctx) : nullptr;
    // The extra 64 bits make the bias of the final reduction negligible. A 256-bit range gives 32
    // + 8 = 40 bytes.
    const size_t num = static_cast<size_t>((BN_bit_length(range) + 7) / 8 + 8);
    auto* k = static_cast<unsigned char*>(VARL_malloc(num));
    if (!k) return 0;
    // out is written before the reduction: keep the range when out is it.
    BIGNUM* range_copy = out == range ? BN_duplicate(range) : nullptr;
    if (out == range && !range_copy) {
        VARL_free(k);
        return 0;
    }
    const BIGNUM* bound = range_copy ? range_copy : range;
    tamzel::SecretBuffer<kKeyBytes> key;
    tamzel::SecretBuffer<64> random;
    tamzel::SecretBuffer<SHA512_DIGEST_LENGTH> digest;
    EVP_MD* md = nullptr;
    EVP_MD_CTX* mdctx = nullptr;
    int ok = 0;
    do {
        // Padding to 96 bytes hides the key's real length from the hash timing; a longer key is
        // refused.
        if (BN_to_bytes_be_padded(priv, key, kKeyBytes) < 0) {
            VARL_RAISE(ERR_LIB_BN, BN_R_PRIVATE_KEY_TOO_LARGE);
            break;
        }
        md = EVP_MD_obtain(libctx, "SHA512", nullptr);
        if (!md || !(mdctx = EVP_MD_CTX_alloc())) {
            VARL_RAISE(ERR_LIB_BN, BN_R_NO_SUITABLE_DIGEST);
            break;
        }
        uint32_t done = 0;
        bool failed = false;
        // One digest fills 64 bytes, so a 521-bit range needs 66 + 8 = 74 bytes and two passes,
        // taking 64 and then 10. Each pass draws new random bytes, and done, hashed as a
        // big-endian counter, separates the blocks.
        while (done < num) {
            if (RAND_priv_bytes_ex(libctx, random, sizeof(random), 0) != 1) {
                failed = true;
                break;
            }
            const unsigned char counter[4] = {static_cast<unsigned char>(done >> 24),
                                              static_cast<unsigned char>(done >> 16),
                                              static_cast<unsigned char>(done >> 8), static_cast<unsigned char>(done)};
            if (!EVP_DigestInitFresh(mdctx, md) || !EVP_DigestUpdate(mdctx, counter, 4) ||
                !EVP_DigestUpdate(mdctx, key, kKeyBytes) || !EVP_DigestUpdate(mdctx, message, message_len) ||
                !EVP_DigestUpdate(mdctx, random, sizeof(random)) || !EVP_DigestFinal_ex(mdctx, digest, nullptr)) {
                failed = true;
                break;
            }
            size_t take = num - done < sizeof(digest) ? num - done : sizeof(digest);
            std::memcpy(k + done, digest, take);
            done += static_cast<uint32_t>(take);
        }
        if (failed) break;
        if (!BN_from_bytes_be(k, static_cast<int>(num), out)) break;
        // Only the remainder is wanted; bound is still intact here even when out and range are the
        // same object.
        ok = BN_div(nullptr, out, out, bound, ctx) == 1;
    } while (false);
    BN_destroy(range_copy);
    EVP_MD_CTX_dispose(mdctx);
    EVP_MD_release(md);
    VARL_clear_free(k, num);
    return ok;
}

}  // extern "C"

TAMZEL_SLOT(BN_generate_dsa_nonce, BN_generate_dsa_nonce);
