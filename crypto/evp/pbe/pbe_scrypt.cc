// scrypt through the "SCRYPT" derivation, and PBES2 key set-up from
// scrypt parameters.
#include "internal/err.h"
#include "internal/evp_pbe.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/params.h"
#include "varnel/pkcs5.h"

namespace {

// Two layers share one route to the key. The lower one hands password, salt, costs and a memory
// limit to a fetched derivation. The upper one decodes SCRYPT_PARAMS from an ASN.1 value, checks
// them against the cipher already set in the context, derives a key of that cipher's key length
// through the lower one and installs it. The cipher must therefore be chosen before the key set-up
// is called. Both layers report 1 for success and 0 for failure.
constexpr uint64_t kDefaultMaxMem = 33554432;

bool read_u64(const ASN1_INTEGER* a, uint64_t& v) { return a && ASN1_INTEGER_read_uint64(&v, a) == 1; }

}  // namespace

// N must be a power of two above 1, which n & (n - 1) tests: 16384 & 16383 is 0, while 12 & 11 is
// 8 and fails. Both factors are held to 32 bits first so that r * p cannot wrap in 64 bits. With r
// = 8 and p = 1 the product 8 passes; 32768 times 32768 is exactly 2^30 and fails.
bool tamzel::pbe::scrypt_costs_valid(uint64_t n, uint64_t r, uint64_t p) {
    if (n < 2 || (n & (n - 1)) != 0 || r == 0 || p == 0) return false;
    if (r > 0xffffffffu || p > 0xffffffffu) return false;
    return r * p < (uint64_t{1} << 30);
}

extern "C" {

int EVP_PBE_scrypt_ex(const char* pass, size_t passlen, const unsigned char* salt, size_t saltlen, uint64_t N,
                      uint64_t r, uint64_t p, uint64_t maxmem, unsigned char* key, size_t keylen,
                      VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    static const char kEmpty[] = "";
    if (r > 0xffffffffu || p > 0xffffffffu) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_PARAMETER_TOO_LARGE);
        return 0;
    }
    // A null password or salt counts as empty and its length argument is ignored, so the
    // parameters below carry a real pointer with length 0.
    if (!pass) {
        pass = kEmpty;
        passlen = 0;
    }
    if (!salt) {
        salt = reinterpret_cast<const unsigned char*>(kEmpty);
        saltlen = 0;
    }
    if (maxmem == 0) maxmem = kDefaultMaxMem;
    EVP_KDF* kdf = EVP_KDF_obtain(libctx, "SCRYPT", propq);
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    // Dropping the fetched reference before the null test spares both exits from releasing it.
    EVP_KDF_release(kdf);
    if (!kctx) return 0;
    // The records point at this call's own arguments, so they are good only until it returns.
    VARL_PARAM params[7] = {
        VARL_PARAM_make_octet_string("pass", const_cast<char*>(pass), passlen),
        VARL_PARAM_make_octet_string("salt", const_cast<unsigned char*>(salt), saltlen),
        VARL_PARAM_make_uint64("n", &N),
        VARL_PARAM_make_uint64("r", &r),
        VARL_PARAM_make_uint64("p", &p),
        VARL_PARAM_make_uint64("maxmem_bytes", &maxmem),
        VARL_PARAM_make_terminator(),
    };
    int ret = EVP_KDF_derive_key(kctx, key, keylen, params) == 1 ? 1 : 0;
    EVP_KDF_CTX_dispose(kctx);
    return ret;
}

int EVP_PBE_scrypt_default(const char* pass, size_t passlen, const unsigned char* salt, size_t saltlen, uint64_t N,
                           uint64_t r, uint64_t p, uint64_t maxmem, unsigned char* key, size_t keylen) {
    return EVP_PBE_scrypt_ex(pass, passlen, salt, saltlen, N, r, p, maxmem, key, keylen, nullptr, nullptr);
}

int PKCS5_v2_scrypt_keyivgen_ex(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                                const EVP_CIPHER*, const EVP_MD*, int en_de, VARL_LIBRARY_CONTEXT* libctx,
                                const char* propq) {
    if (!EVP_CIPHER_CTX_cipher_of(ctx)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    SCRYPT_PARAMS* sp = nullptr;
    if (param && param->type == V_ASN1_SEQUENCE && param->value.sequence)
        sp = static_cast<SCRYPT_PARAMS*>(ASN1_item_unpack(param->value.sequence, SCRYPT_PARAMS_item()));
    if (!sp) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    int ret = 0;
    int keylen = EVP_CIPHER_CTX_key_length_of(ctx);
    uint64_t n = 0, r = 0, p = 0, want = 0;
    tamzel::SecretBuffer<64> key;
    if (keylen < 0 || keylen > 64) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        goto done;
    }
    // The encoded key length is optional, but when present it must equal the cipher's: 16 encoded
    // for a 32-byte key fails.
    if (sp->keyLength && (!read_u64(sp->keyLength, want) || want != static_cast<uint64_t>(keylen))) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEYLENGTH);
        goto done;
    }
    if (!read_u64(sp->costParameter, n) || !read_u64(sp->blockSize, r) ||
        !read_u64(sp->parallelizationParameter, p) || !tamzel::pbe::scrypt_costs_valid(n, r, p)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_ILLEGAL_SCRYPT_PARAMETERS);
        goto done;
    }
    if (!pass)
        passlen = 0;
    else if (passlen == -1)
        passlen = static_cast<int>(__builtin_strlen(pass));
    // Only -1 asks for the string's length; other negative lengths end here, before the cast to
    // size_t would make them huge. No error is raised on this exit.
    if (passlen < 0) goto done;
    // The memory limit is passed as 0, which selects the default. Cipher and IV are null in the
    // init call, so it supplies only the key and the direction.
    if (EVP_PBE_scrypt_ex(pass, static_cast<size_t>(passlen), ASN1_STRING_data_ptr(sp->salt),
                          static_cast<size_t>(ASN1_STRING_get_length(sp->salt)), n, r, p, 0, key.get(),
                          static_cast<size_t>(keylen), libctx, propq))
        ret = EVP_CipherInitEngine(ctx, nullptr, nullptr, key.get(), nullptr, en_de) ? 1 : 0;
done:
    SCRYPT_PARAMS_destroy(sp);
    return ret;
}

int PKCS5_v2_scrypt_keyivgen_default(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                                     const EVP_CIPHER* c, const EVP_MD* md, int en_de) {
    return PKCS5_v2_scrypt_keyivgen_ex(ctx, pass, passlen, param, c, md, en_de, nullptr, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(PKCS5_v2_scrypt_keyivgen_ex, PKCS5_v2_scrypt_keyivgen_ex);
TAMZEL_SLOT(PKCS5_v2_scrypt_keyivgen_default, PKCS5_v2_scrypt_keyivgen_default);
