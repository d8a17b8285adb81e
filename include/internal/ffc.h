/* Finite-field domain parameters shared by DH and DSA: the parameter record,
 * the named groups, FIPS 186-4/186-2 generation and validation, private
 * values and key checks. */
#ifndef TAMZEL_INTERNAL_FFC_H
#define TAMZEL_INTERNAL_FFC_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/bn.h"
#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bio_st;
typedef struct varl_param_bld_st VARL_PARAM_BLD;

/* Validation flags. */
#define FFC_PARAM_FLAG_VALIDATE_PQ 0x01
#define FFC_PARAM_FLAG_VALIDATE_G 0x02
#define FFC_PARAM_FLAG_VALIDATE_PQG 0x03
#define FFC_PARAM_FLAG_VALIDATE_LEGACY 0x04

/* Parameter types of the generation engines. */
#define FFC_PARAM_TYPE_DSA 0
#define FFC_PARAM_TYPE_DH 1

/* Engine modes. */
#define FFC_PARAM_MODE_VERIFY 0
#define FFC_PARAM_MODE_GENERATE 1

/* Result bits of generation and validation. */
#define FFC_CHECK_P_NOT_FOUND 0x00001
#define FFC_CHECK_INVALID_G 0x00008
#define FFC_CHECK_Q_NOT_PRIME 0x00010
#define FFC_CHECK_BAD_N 0x00020
#define FFC_CHECK_BAD_LN_PAIR 0x00080
#define FFC_CHECK_INVALID_SEED_SIZE 0x00100
#define FFC_CHECK_MISSING_SEED_OR_COUNTER 0x00200
#define FFC_CHECK_INVALID_G_OR_MISSING 0x00400
#define FFC_CHECK_INVALID_PQ 0x00800
#define FFC_CHECK_INVALID_COUNTER 0x01000
#define FFC_CHECK_P_MISMATCH 0x02000
#define FFC_CHECK_Q_MISMATCH 0x04000
#define FFC_CHECK_G_MISMATCH 0x08000
#define FFC_CHECK_COUNTER_MISMATCH 0x10000

/* Result bits of the key checks. */
#define FFC_ERROR_PUBKEY_TOO_SMALL 0x01
#define FFC_ERROR_PUBKEY_TOO_LARGE 0x02
#define FFC_ERROR_PUBKEY_INVALID 0x04
#define FFC_ERROR_PRIVKEY_TOO_SMALL 0x10
#define FFC_ERROR_PRIVKEY_TOO_LARGE 0x20

/* Ids of the named groups (the object NIDs of their names; 1 to 3 for the
 * RFC 5114 groups). */
#define FFC_ID_DH_1024_160 1
#define FFC_ID_DH_2048_224 2
#define FFC_ID_DH_2048_256 3
#define FFC_ID_FFDHE2048 1126
#define FFC_ID_FFDHE3072 1127
#define FFC_ID_FFDHE4096 1128
#define FFC_ID_FFDHE6144 1129
#define FFC_ID_FFDHE8192 1130
#define FFC_ID_MODP_1536 1212
#define FFC_ID_MODP_2048 1213
#define FFC_ID_MODP_3072 1214
#define FFC_ID_MODP_4096 1215
#define FFC_ID_MODP_6144 1216
#define FFC_ID_MODP_8192 1217

/* p, q, g and j are owned, except references to the named-group table's
 * read-only numbers, which release and copy leave alone. The digest name
 * and properties are owned copies. */
typedef struct ffc_params_st {
    BIGNUM* p;
    BIGNUM* q;
    BIGNUM* g;
    BIGNUM* j;
    unsigned char* seed;
    uint32_t seedlen;
    int32_t pcounter;
    int32_t nid;
    int32_t gindex;
    int32_t h;
    uint32_t flags;
    char* mdname;
    char* mdprops;
    int32_t keylength;
} ffc_params;

typedef struct ffc_group_entry_st FFC_GROUP_ENTRY;

/* The record. */
void varl_ffc_params_setup_defaults(ffc_params* params);
void varl_ffc_params_clear(ffc_params* params);
void varl_ffc_params_take_pqg(ffc_params* params, BIGNUM* p, BIGNUM* q, BIGNUM* g);
void varl_ffc_params_peek_pqg(const ffc_params* params, const BIGNUM** p, const BIGNUM** q, const BIGNUM** g);
void varl_ffc_params_take_cofactor(ffc_params* params, BIGNUM* j);
int varl_ffc_params_store_seed(ffc_params* params, const unsigned char* seed, size_t length);
int varl_ffc_params_store_generation_data(ffc_params* params, const unsigned char* seed, size_t length,
                                          int pcounter);
void varl_ffc_params_peek_generation_data(const ffc_params* params, unsigned char** seed, size_t* length,
                                          int* pcounter);
void varl_ffc_params_store_gindex(ffc_params* params, int index);
void varl_ffc_params_store_pcounter(ffc_params* params, int index);
void varl_ffc_params_store_hindex(ffc_params* params, int index);
void varl_ffc_params_store_flags(ffc_params* params, unsigned int flags);
void varl_ffc_params_switch_flags(ffc_params* params, unsigned int bits, int on);
int varl_ffc_params_use_digest(ffc_params* params, const char* name, const char* properties);
int varl_ffc_params_same_group(const ffc_params* a, const ffc_params* b, int ignore_q);
int varl_ffc_params_duplicate_into(ffc_params* dst, const ffc_params* src);
int varl_ffc_params_import(ffc_params* params, const VARL_PARAM* array);
int varl_ffc_params_export(const ffc_params* params, VARL_PARAM_BLD* builder, VARL_PARAM* array);
int varl_ffc_params_print_bio(struct bio_st* bio, const ffc_params* params, int indent);

/* Named groups. */
const FFC_GROUP_ENTRY* varl_ffc_named_group_by_name(const char* name);
const FFC_GROUP_ENTRY* varl_ffc_named_group_by_id(int id);
const FFC_GROUP_ENTRY* varl_ffc_named_group_by_numbers(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g);
int varl_ffc_named_group_peek_id(const FFC_GROUP_ENTRY* row);
const char* varl_ffc_named_group_peek_name(const FFC_GROUP_ENTRY* row);
int varl_ffc_named_group_peek_private_bits(const FFC_GROUP_ENTRY* row);
const BIGNUM* varl_ffc_named_group_peek_q(const FFC_GROUP_ENTRY* row);
int varl_ffc_params_adopt_named_group(ffc_params* params, const FFC_GROUP_ENTRY* row);
/* 1 when a is one of the table's read-only numbers (never freed or copied). */
int varl_ffc_number_is_shared(const BIGNUM* a);

/* Generation and validation (FIPS 186-4 A.1.1.2, A.2.1, A.2.3; FIPS 186-2). */
int varl_ffc_params_fips186_4_run(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int mode, int type, size_t L,
                                  size_t N, int* res, BN_GENCB* cb);
int varl_ffc_params_fips186_4_make(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int type, size_t L, size_t N,
                                   int* res, BN_GENCB* cb);
int varl_ffc_params_fips186_4_check(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res,
                                    BN_GENCB* cb);
int varl_ffc_params_fips186_2_run(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int mode, int type, size_t L,
                                  size_t N, int* res, BN_GENCB* cb);
int varl_ffc_params_fips186_2_make(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int type, size_t L, size_t N,
                                   int* res, BN_GENCB* cb);
int varl_ffc_params_fips186_2_check(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res,
                                    BN_GENCB* cb);
int varl_ffc_params_simple_validate(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res);
int varl_ffc_params_full_validate(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res);
int varl_ffc_check_unverifiable_g(BN_CTX* ctx, BN_MONT_CTX* mont, const BIGNUM* p, const BIGNUM* q,
                                  const BIGNUM* g, BIGNUM* tmp, int* ret);

/* Private values and key checks. */
int varl_ffc_make_private_key(BN_CTX* ctx, const ffc_params* params, int N, int s, BIGNUM* priv);  // CT: N, s
int varl_ffc_check_public_key_range(const ffc_params* params, const BIGNUM* pub_key, int* ret);
int varl_ffc_check_public_key(const ffc_params* params, const BIGNUM* pub_key, int* ret);
int varl_ffc_check_private_key(const BIGNUM* upper, const BIGNUM* priv, int* ret);

/* The Jacobi symbol (a/n) of public numbers, 0 <= a < n, n odd: 1, -1 or
 * 0; -2 for other arguments or a pool failure. */
int varl_ffc_jacobi(const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx);
/* The same by a chosen form, for tests: batches of steps on 64-bit words
 * (where the compiler has 128-bit products; else as AUTO), on 32-bit
 * words, or the plain binary method; a batched form returns 2 when it ran
 * out of steps, where AUTO goes on by the binary method. */
#define VARL_FFC_JACOBI_AUTO 0
#define VARL_FFC_JACOBI_BATCH64 1
#define VARL_FFC_JACOBI_BATCH32 2
#define VARL_FFC_JACOBI_BINARY 3
int varl_ffc_jacobi_form(const BIGNUM* a, const BIGNUM* n, int form);

/* Values that become public (a signature, a verdict the caller sees)
 * are declassified: a test of secret independence installs a hook that
 * tells its checker so; without one nothing happens. */
void varl_ffc_declassify(const BIGNUM* a);
void varl_ffc_declassify_bytes(const void* p, size_t n);
/* 1 when a is zero; the verdict is declassified. CT: the limb count. */
int varl_ffc_declassified_zero(const BIGNUM* a);
void varl_ffc_test_only_install_declassify(void (*hook)(const void* p, size_t n));

/* Security strength of a finite-field or factoring modulus of n bits
 * (SP 800-56B rev 2, 7.5): 2048 bits give 112, 3072 bits 128. */
int varl_ffc_modulus_strength(int nbits);

#ifdef __cplusplus
}

namespace tamzel::ffc {

// A decimal integer, all of the text.
inline bool read_decimal(const char* value, int* out) {
    if (value == nullptr) return false;
    const bool neg = *value == '-';
    const char* p = neg ? value + 1 : value;
    if (*p == '\0') return false;
    long v = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 0x7fffffffL) return false;
    }
    *out = static_cast<int>(neg ? -v : v);
    return true;
}


// An owned pool (nullptr when it could not be made) and a frame on it that
// closes on every exit.
class Pool {
public:
    explicit Pool(VARL_LIBRARY_CONTEXT* libctx, bool make = true) : ctx_(make ? BN_CTX_new_ex(libctx) : nullptr) {}
    ~Pool() { BN_CTX_destroy(ctx_); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    BN_CTX* get() const { return ctx_; }

private:
    BN_CTX* ctx_;
};

class Frame {
public:
    explicit Frame(BN_CTX* ctx) : ctx_(ctx) { BN_CTX_start(ctx); }
    ~Frame() { BN_CTX_close_frame(ctx_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    BIGNUM* get() const { return BN_CTX_get(ctx_); }

private:
    BN_CTX* ctx_;
};

// A number the scope owns, wiped when it goes.
class Owned {
public:
    explicit Owned(BIGNUM* a = nullptr) : a_(a) {}
    ~Owned() { BN_wipe_and_destroy(a_); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    BIGNUM* get() const { return a_; }
    BIGNUM* release() {
        BIGNUM* a = a_;
        a_ = nullptr;
        return a;
    }
    void reset(BIGNUM* a) {
        BN_wipe_and_destroy(a_);
        a_ = a;
    }

private:
    BIGNUM* a_;
};

}  // namespace tamzel::ffc
#endif

#endif
