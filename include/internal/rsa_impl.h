// The RSA code's internals: the key, method and extra-prime records.
#ifndef TAMZEL_INTERNAL_RSA_IMPL_H
#define TAMZEL_INTERNAL_RSA_IMPL_H

#include "internal/bn.h"
#include "internal/err.h"
#include "internal/rsa.h"

struct rsa_prime_info_st {
    BIGNUM* r;   // CT: secret prime
    BIGNUM* d;   // CT: d mod (r - 1)
    BIGNUM* t;   // CT: (product of the preceding primes)^-1 mod r
    BIGNUM* pp;  // CT: product of the preceding primes
    BN_MONT_CTX* m;  // of r, made on first use under the key lock
};

struct rsa_meth_st {
    char* name;
    RSA_op_fn pub_enc;
    RSA_op_fn pub_dec;
    RSA_op_fn priv_enc;
    RSA_op_fn priv_dec;
    RSA_crt_exp_fn crt_exp;
    RSA_bn_exp_fn bn_exp;
    RSA_hook_fn init;
    RSA_hook_fn finish;
    int32_t flags;
    void* app_data;
    RSA_sign_fn sign;
    RSA_verify_fn verify;
    RSA_keygen_fn keygen;
    RSA_mp_keygen_fn multi_prime_keygen;
};

struct rsa_st {
    VARL_LIBRARY_CONTEXT* libctx;
    int32_t version;  // 0 two primes, 1 with extra primes
    const RSA_meth* meth;
    ENGINE* engine;
    BIGNUM* n;
    BIGNUM* e;
    BIGNUM* d;     // CT: secret, as are the five below
    BIGNUM* p;
    BIGNUM* q;
    BIGNUM* dmp1;
    BIGNUM* dmq1;
    BIGNUM* iqmp;
    RSA_PSS_SETTINGS pss_settings;
    RSA_PSS_PARAMS* pss_params;
    VARNEL_PTR_STACK* prime_infos;  // of RSA_PRIME_INFO
    CRYPTO_EX_RECORD ex_data;
    int32_t references;  // under lock
    int32_t flags;
    // Made once on first use under lock, freed by the method's finish.
    BN_MONT_CTX* mont_n;
    BN_MONT_CTX* mont_p;
    BN_MONT_CTX* mont_q;
    // The first belongs to the task that made it; every other task shares
    // the second under its own lock. Both made under lock.
    BN_BLINDING* blinding;
    BN_BLINDING* mt_blinding;
    // The context of n each record was made with (its values are in that
    // Montgomery form), or NULL.
    BN_MONT_CTX* blinding_mont;
    BN_MONT_CTX* mt_blinding_mont;
    CRYPTO_SHARED_LOCK* lock;
    int32_t dirty_cnt;
};

namespace tamzel::rsa {

constexpr int kVersionMulti = 1;
constexpr int kMaxModulusBits = 16384;
constexpr int kSmallModulusBits = 3072;
constexpr int kMaxSmallExponentBits = 64;
constexpr int kNidSha1 = 64;
constexpr int kNidMgf1 = 911;

inline int modulus_bytes(const RSA* rsa) { return (BN_bit_length(rsa->n) + 7) / 8; }
inline RSA_PRIME_INFO* prime_info(const RSA* rsa, int i) {
    return static_cast<RSA_PRIME_INFO*>(VARNEL_sk_value(rsa->prime_infos, i));
}
inline int extra_prime_count(const RSA* rsa) {
    const int n = VARNEL_sk_count(rsa->prime_infos);
    return n < 0 ? 0 : n;
}

// A constant-time view of a secret number: shares its limbs.
struct CtView {
    explicit CtView(const BIGNUM* b) { BN_alias_with_flags(&view, b, BN_FLAG_CONSTANT_TIME); }
    BIGNUM view;
    const BIGNUM* get() const { return &view; }
};

// A BN_CTX frame, opened on entry and closed on every way out; secret()
// gives a temporary with the constant-time flag.
struct BnFrame {
    explicit BnFrame(BN_CTX* c) : ctx(c) { BN_CTX_start(ctx); }
    ~BnFrame() { BN_CTX_close_frame(ctx); }
    BnFrame(const BnFrame&) = delete;
    BnFrame& operator=(const BnFrame&) = delete;
    BIGNUM* secret() {
        BIGNUM* b = BN_CTX_get(ctx);
        if (b != nullptr) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
        return b;
    }
    BN_CTX* ctx;
};

// A BN_CTX of secure numbers, wiped when freed.
struct SecureCtx {
    explicit SecureCtx(VARL_LIBRARY_CONTEXT* libctx) : ctx(BN_CTX_new_ex_secure_pool(libctx)) {}
    ~SecureCtx() { BN_CTX_destroy(ctx); }
    SecureCtx(const SecureCtx&) = delete;
    SecureCtx& operator=(const SecureCtx&) = delete;
    BN_CTX* ctx;
};

// The Montgomery context at *slot, made once under the key lock.
BN_MONT_CTX* mont_of(RSA* rsa, BN_MONT_CTX** slot, const BIGNUM* mod, BN_CTX* ctx);

// Cached contexts and blinding records go when a value changes.
void drop_caches(RSA* rsa);

// The constant-time block helpers of the type 2 and OAEP checks.
void copy_right_aligned(unsigned char* em, int num, const unsigned char* from, int flen);  // CT: num
void shift_message_down(unsigned char* em, unsigned int from, unsigned int end, unsigned int span,
                        unsigned int shift);  // CT: from, end, span

// prefix || m in a new buffer for the DigestInfo of NID type; 1 or 0.
int encode_pkcs1(unsigned char** out, size_t* out_len, int type, const unsigned char* m, size_t m_len);
// The digest length of NID type taken out of a signature, or 0.
int digest_length_of(int type);

// The built-in method's hooks.
int builtin_crt_exp(BIGNUM* r0, const BIGNUM* i, RSA* rsa, BN_CTX* ctx);

}  // namespace tamzel::rsa

#endif
