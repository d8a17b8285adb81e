// The SM2 code's internals: field lengths, the strict DER pieces of the
// ciphertext, and owning wrappers for the temporaries.
#ifndef TAMZEL_INTERNAL_SM2_IMPL_H
#define TAMZEL_INTERNAL_SM2_IMPL_H

#include <cstddef>
#include <cstdint>

#include "internal/ec.h"
#include "internal/err.h"
#include "internal/sm2.h"
#include "varnel/bn.h"
#include "varnel/evp.h"

#define SM2_RAISE(reason) VARL_RAISE(ERR_LIB_SM2, (reason))

namespace tamzel::sm2 {

// Bytes of the curve's field prime; 0 when the curve cannot be read.
size_t field_length(const EC_GROUP* group);

// a left-padded to len bytes; false when it does not fit.
bool pad_bytes(const BIGNUM* a, uint8_t* out, size_t len);

// k P (k G for a null p) as x || y, each of len = field_length(group)
// bytes, on the group's fixed-width form or else the fixed-width ladder of
// any prime field up to 521 bits: 1 done, 0 neither serves (the generic
// product does), -1 failure or a product at infinity.
// Nothing of k or of the product leaves but whether it is infinity.
int fixed_product(const EC_GROUP* group, const BIGNUM* k, const EC_POINT* p, uint8_t* xy, size_t len,
                  BN_CTX* ctx);  // CT: k's limb count, whether the product is infinity

struct Ciphertext {
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    const uint8_t* c3 = nullptr;  // into the DER input
    size_t c3_len = 0;
    const uint8_t* c2 = nullptr;
    size_t c2_len = 0;
    ~Ciphertext() {
        BN_destroy(x);
        BN_destroy(y);
    }
};

// SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 } in
// DER, nothing after it.
bool decode_ciphertext(const uint8_t* in, size_t len, Ciphertext* ct);
// Length of the DER ciphertext with these parts.
size_t ciphertext_der_length(const BIGNUM* x, const BIGNUM* y, size_t c3_len, size_t c2_len);
// Writes it into out (room bytes); the length, or 0 when it does not fit.
size_t encode_ciphertext(const BIGNUM* x, const BIGNUM* y, const uint8_t* c3, size_t c3_len, const uint8_t* c2,
                         size_t c2_len, uint8_t* out, size_t room);
// Length of a DER header for content of n bytes.
size_t der_header_length(size_t n);

// Signing (GB/T 32918.2 6.1) in pieces, fixed-width over d, k and
// (1 + d)^-1; the point product k G lies between draw_nonce and
// sign_finish. dw = d at n's limb count, inv = (1 + d)^-1 mod n: 1, 0 on
// failure, -1 for a key that cannot sign (1 + d = 0 mod n, d wider than n).
int sign_inverse(const EC_GROUP* group, BIGNUM* inv, BIGNUM* dw, const BIGNUM* d,
                 BN_CTX* ctx);  // CT: limb counts, whether 1 + d = 0 mod n
// k uniform in [1, n) at n's limb count, from the private generator
// (candidates of n's bit length, the unusable ones thrown away).
bool draw_nonce(const EC_GROUP* group, BIGNUM* k, BN_CTX* ctx);  // CT: limb counts, whether a draw was 0
// r = e + x1 mod n, s = (1 + d)^-1 (k - r d) mod n: 1 done, 0 when k must
// be drawn again (r = 0, r + k = n, s = 0), -1 on failure. e and x1 are
// public; s leaves as a public value.
int sign_finish(const EC_GROUP* group, BIGNUM* r, BIGNUM* s, const BIGNUM* e, const BIGNUM* x1, const BIGNUM* k,
                const BIGNUM* dw, const BIGNUM* inv, BN_CTX* ctx);  // CT: limb counts, whether r + k = n

// Owning wrappers of the temporaries.
struct Md {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    Md() = default;
    ~Md() { EVP_MD_CTX_dispose(ctx); }
    Md(const Md&) = delete;
    Md& operator=(const Md&) = delete;
};

struct Point {
    EC_POINT* p;
    explicit Point(const EC_GROUP* g) : p(EC_POINT_new(g)) {}
    ~Point() { EC_POINT_release_wiped(p); }
    Point(const Point&) = delete;
    Point& operator=(const Point&) = delete;
};

}  // namespace tamzel::sm2

#endif
