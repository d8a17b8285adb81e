// EMSA-PSS encoding and verification with MGF1 (RFC 8017 section 9.1) and
// its salt-length rules: -1 the digest length, -2 the maximum when signing
// and any length when verifying, -3 the maximum.
#include <cstring>

#include "internal/rsa_impl.h"

#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/evp.h"
#include "varnel/rand.h"

namespace {

// Builds and checks the padded block that an RSA-PSS signature carries; the RSA operation itself
// is left to the caller. Encoding draws a random salt, hashes it with the message digest into H,
// masks the 0x01 separator and the salt with MGF1 output seeded by H, and ends the block with H
// and 0xBC. Verification removes the mask, finds the salt behind the separator and recomputes H
// from it. Both directions share pss_hash and fit_salt, so they agree on the hash input and on the
// room for the salt.
constexpr int kMaxDigest = 64;
constexpr int kLocalDb = 1024;
constexpr unsigned char kZeroes[8] = {0};

// H = Hash(8 zero bytes || mHash || salt).
bool pss_hash(unsigned char* out, const EVP_MD* md, const unsigned char* mhash, int hlen, const unsigned char* salt,
              int slen) {
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    if (c == nullptr) return false;
    // The chain stops at the first step that fails. An empty salt skips its update, so salt may be
    // null when slen is 0.
    const bool ok = EVP_DigestInitEngine(c, md, nullptr) && EVP_DigestUpdate(c, kZeroes, sizeof kZeroes) &&
                    EVP_DigestUpdate(c, mhash, static_cast<size_t>(hlen)) &&
                    (slen == 0 || EVP_DigestUpdate(c, salt, static_cast<size_t>(slen))) &&
                    EVP_DigestFinal_ex(c, out, nullptr);
    EVP_MD_CTX_dispose(c);
    return ok;
}

// The room emLen - hLen - 2 for the salt: -3 takes all of it, a longer
// salt (or no room at all) fails with the reason given, for func.
bool fit_salt(int emlen, int hlen, int* slen, int reason, const char* func) {
    // With emlen 256 and hlen 32 the room is 256 - 32 - 2 = 222 bytes; the 2 are the 0x01
    // separator and the 0xBC trailer. A length of -2 passes through unchanged, which the verifier
    // relies on.
    if (emlen < hlen + 2 || (*slen != RSA_PSS_SALTLEN_MAX && *slen > emlen - hlen - 2)) {
        VARL_RAISE_AS(func, ERR_LIB_RSA, reason);
        return false;
    }
    if (*slen == RSA_PSS_SALTLEN_MAX) *slen = emlen - hlen - 2;
    return true;
}

}  // namespace

extern "C" {

// EM receives as many bytes as the modulus has, and mHash must hold a full digest of md.
int RSA_padding_add_PKCS1_PSS_mgf1(RSA* rsa, unsigned char* EM, const unsigned char* mHash, const EVP_MD* md,
                                   const EVP_MD* mgf1md, int sLen) {
    if (mgf1md == nullptr) mgf1md = md;
    const int hlen = EVP_MD_get_size(md);
    if (hlen < 0) return 0;
    if (sLen == RSA_PSS_SALTLEN_DIGEST) {
        sLen = hlen;
    } else if (sLen == RSA_PSS_SALTLEN_AUTO) {
        sLen = RSA_PSS_SALTLEN_MAX;
    } else if (sLen < RSA_PSS_SALTLEN_MAX) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_SLEN_CHECK_FAILED);
        return 0;
    }
    // The encoded message is one bit shorter than the modulus, and this is how many bits its top
    // byte uses. 2048 bits give 2047 & 7 = 7; 2049 bits give 0, so the 257-byte block starts with
    // a zero byte and emlen drops to 256.
    const int msbits = (BN_bit_length(rsa->n) - 1) & 7;
    int emlen = RSA_query_modulus_bytes(rsa);
    if (msbits == 0) {
        *EM++ = 0x00;
        --emlen;
    }
    if (!fit_salt(emlen, hlen, &sLen, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, __func__)) return 0;
    unsigned char* salt = nullptr;
    if (sLen > 0) {
        if ((salt = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(sLen)))) == nullptr) {
            VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (RAND_bytes_ex(rsa->libctx, salt, static_cast<size_t>(sLen), 0) != 1) {
            VARL_clear_free(salt, static_cast<size_t>(sLen));
            return 0;
        }
    }
    const int masked_len = emlen - hlen - 1;
    unsigned char* h = EM + masked_len;
    int ret = 0;
    // H must be in place before the mask is generated, because it is the MGF1 seed.
    if (pss_hash(h, md, mHash, hlen, salt, sLen) && RSA_mgf1_generate(EM, masked_len, h, hlen, mgf1md) == 0) {
        // With emlen 256 and a 32-byte digest and salt, 0x01 lands at offset 190, the salt at 191
        // to 222 and H at 223. The zero padding before 0x01 needs no write, since the bare mask is
        // already its masked form.
        unsigned char* p = EM + emlen - sLen - hlen - 2;
        *p++ ^= 0x01;
        for (int i = 0; i < sLen; ++i) *p++ ^= salt[i];
        // Clears the bits above the encoded length, so the block read as a number stays below the
        // modulus.
        if (msbits != 0) EM[0] &= static_cast<unsigned char>(0xFF >> (8 - msbits));
        EM[emlen - 1] = 0xBC;
        ret = 1;
    }
    if (salt != nullptr) VARL_clear_free(salt, static_cast<size_t>(sLen));
    return ret;
}

int RSA_pad_PSS_block(RSA* rsa, unsigned char* EM, const unsigned char* mHash, const EVP_MD* md, int sLen) {
    return RSA_padding_add_PKCS1_PSS_mgf1(rsa, EM, mHash, md, nullptr, sLen);
}

int RSA_verify_PKCS1_PSS_mgf1(RSA* rsa, const unsigned char* mHash, const EVP_MD* md, const EVP_MD* mgf1md,
                              const unsigned char* EM, int sLen) {
    if (mgf1md == nullptr) mgf1md = md;
    const int hlen = EVP_MD_get_size(md);
    if (hlen < 0) return 0;
    if (sLen == RSA_PSS_SALTLEN_DIGEST) {
        sLen = hlen;
    } else if (sLen < RSA_PSS_SALTLEN_MAX) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_SLEN_CHECK_FAILED);
        return 0;
    }
    const int msbits = (BN_bit_length(rsa->n) - 1) & 7;
    int emlen = RSA_query_modulus_bytes(rsa);
    // One test serves both shapes: 7 used bits check just the top bit, and 0 used bits require the
    // whole leading byte to be zero.
    if (EM[0] & (0xFF << msbits)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_FIRST_OCTET_INVALID);
        return 0;
    }
    if (msbits == 0) {
        ++EM;
        --emlen;
    }
    if (!fit_salt(emlen, hlen, &sLen, RSA_R_DATA_TOO_LARGE, __func__)) return 0;
    if (EM[emlen - 1] != 0xBC) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_LAST_OCTET_INVALID);
        return 0;
    }
    const int masked_len = emlen - hlen - 1;
    const unsigned char* h = EM + masked_len;
    // Moduli up to 8192 bits unmask on the stack.
    unsigned char local[kLocalDb];
    unsigned char* db = local;
    if (masked_len > kLocalDb &&
        (db = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(masked_len)))) == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ret = 0;
    tamzel::SecretBuffer<kMaxDigest> hprime;
    do {
        if (RSA_mgf1_generate(db, masked_len, h, hlen, mgf1md) < 0) break;
        for (int i = 0; i < masked_len; ++i) db[i] ^= EM[i];
        if (msbits != 0) db[0] &= static_cast<unsigned char>(0xFF >> (8 - msbits));
        // The scan stops at the last byte, so a block of zeros stays in bounds and then fails the
        // 0x01 test.
        int i = 0;
        while (db[i] == 0 && i < masked_len - 1) ++i;
        if (db[i++] != 0x01) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_SLEN_RECOVERY_FAILED);
            break;
        }
        // i is now just past the separator. With masked_len 223 and 0x01 at offset 190, the salt
        // is 223 - 191 = 32 bytes.
        const int found = masked_len - i;
        if (sLen != RSA_PSS_SALTLEN_AUTO && found != sLen) {
            VARL_RAISE_DATA(ERR_LIB_RSA, RSA_R_SLEN_CHECK_FAILED, "expected: %d retrieved: %d", sLen, found);
            break;
        }
        if (!pss_hash(hprime.get(), md, mHash, hlen, db + i, found)) break;
        if (std::memcmp(hprime.get(), h, static_cast<size_t>(hlen)) != 0) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
            break;
        }
        ret = 1;
    } while (false);
    // db holds the unmasked salt, so failures inside the loop also leave through this cleanup.
    if (db == local)
        VARNEL_wipe(local, static_cast<size_t>(masked_len));
    else
        VARL_clear_free(db, static_cast<size_t>(masked_len));
    return ret;
}

int RSA_verify_PSS_block(RSA* rsa, const unsigned char* mHash, const EVP_MD* md, const unsigned char* EM, int sLen) {
    return RSA_verify_PKCS1_PSS_mgf1(rsa, mHash, md, nullptr, EM, sLen);
}

}  // extern "C"

TAMZEL_SLOT(RSA_padding_add_PKCS1_PSS_mgf1, RSA_padding_add_PKCS1_PSS_mgf1);
TAMZEL_SLOT(RSA_pad_PSS_block, RSA_pad_PSS_block);
TAMZEL_SLOT(RSA_verify_PKCS1_PSS_mgf1, RSA_verify_PKCS1_PSS_mgf1);
TAMZEL_SLOT(RSA_verify_PSS_block, RSA_verify_PSS_block);
