// SM2 public-key encryption (GB/T 32918.4): C1 = kG, the mask from the
// X9.63 KDF over k P, C2 = M XOR mask, C3 = H(x2 || M || y2), written as
// the DER SM2_Ciphertext.
#include <cstring>

#include "internal/call.h"
#include "internal/ec_ladder.h"
#include "internal/cells.h"
#include "internal/constant_time.h"
#include "internal/ec_key_impl.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/sm2_impl.h"
#include "internal/wiped.h"

namespace {

// Encrypts to an SM2 public key and decrypts with the private one. Both directions bring the
// shared point to x2 || y2, each padded to the field length, and from those bytes derive the XOR
// stream through mask and the check value through c3_digest. fixed_product computes the points
// where it serves the group, and generic point multiplication takes over where it does not.
// Decryption parses the DER first and leaves the rest to finish_decrypt, which writes the
// plaintext before checking it, so its caller must clear the output on failure.
TAMZEL_CELL(varl_sm2_mask_fn, mask_source, nullptr);

}  // namespace

// A non-null fn replaces the KDF for encryption and decryption alike and is given neither the
// digest nor the library context; nullptr brings the KDF back.
extern "C" void varl_sm2_test_only_install_mask(varl_sm2_mask_fn fn) { *mask_source = fn; }

namespace tamzel::sm2 {

int mask(unsigned char* out, size_t len, const unsigned char* z, size_t zlen, const EVP_MD* digest,
         VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (*mask_source != nullptr) return tamzel::call(*mask_source, out, len, z, zlen);
    return varl_ecdh_derive_x963_kdf(out, len, z, zlen, nullptr, 0, digest, libctx, propq);
}

// Bytes in one coordinate, rounded up: a 256-bit p gives 263 / 8 = 32 and a 521-bit p gives 528 /
// 8 = 66. The result is 0 without a group or a field, which callers have to refuse.
size_t field_length(const EC_GROUP* group) {
    const BIGNUM* p = group != nullptr ? EC_GROUP_peek_field(group) : nullptr;
    return p != nullptr ? static_cast<size_t>(BN_bit_length(p) + 7) / 8 : 0;
}

// Keeps leading zeros. A coordinate that happens to be short must still fill len bytes, or the KDF
// and hash input would shift.
bool pad_bytes(const BIGNUM* a, uint8_t* out, size_t len) {
    return BN_to_bytes_be_padded(a, out, static_cast<int>(len)) >= 0;
}

// Computes k * p, or k * G when p is null, as x || y of len bytes each. Returns 1 with xy filled,
// 0 when the caller has to take the generic path, and a negative value on failure or when the
// product is infinity. xy is written only when the result is 1.
int fixed_product(const EC_GROUP* group, const BIGNUM* k, const EC_POINT* p, uint8_t* xy, size_t len,
                  BN_CTX* ctx) {  // CT: k's limb count, whether the product is infinity
    namespace fixed = tamzel::ec::fixed;
    // Wider fields and characteristic two take the generic code.
    if (len > fixed::kMaxFieldBytes || group->method->field_kind != EC_FIELD_PRIME) return 0;
    fixed::Affine a{};
    const int served = tamzel::ec::secret_mul_affine(group, &a, k, p, ctx);
    tamzel::ec::declassify(&a.infinity, sizeof a.infinity);
    const bool infinity = a.infinity;
    if (served > 0 && !infinity) {  // public: only infinity is told
        std::memcpy(xy, a.x, len);
        std::memcpy(xy + len, a.y, len);
    }
    // The affine copy holds the secret coordinates, so it is wiped whatever the outcome.
    VARNEL_wipe(&a, sizeof a);
    return served <= 0 ? served : infinity ? -1 : 1;
}

namespace {

using Block = tamzel::WipedBlock;

struct Ctx {
    BN_CTX* ctx;
    explicit Ctx(VARL_LIBRARY_CONTEXT* libctx) : ctx(BN_CTX_new_ex(libctx)) {}
    ~Ctx() { BN_CTX_destroy(ctx); }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
};

// Holds nonces and shared coordinates as well as public numbers, so the destructor wipes before it
// frees. A failed BN_new leaves b null, which users test before the first use.
struct Num {
    BIGNUM* b = BN_new();
    ~Num() { BN_wipe_and_destroy(b); }
    Num() = default;
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
};

// All ones when every byte is zero. CT: only n leaks.
uint8_t all_zero(const uint8_t* p, size_t n) {
    // ORs all n bytes together with no early exit, so the running time does not tell where the
    // first nonzero byte is.
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i) acc |= p[i];
    return ct::is_zero<uint8_t>(acc);
}

// C3 = H(x2 || M || y2) with x2y2 = x2 || y2 (field_len bytes each).
bool c3_digest(EVP_MD_CTX* md, const EVP_MD* digest, const uint8_t* x2y2, size_t field_len, const uint8_t* msg,
               size_t msg_len, uint8_t* out) {
    return EVP_DigestInitEngine(md, digest, nullptr) && EVP_DigestUpdate(md, x2y2, field_len) &&
           EVP_DigestUpdate(md, msg, msg_len) && EVP_DigestUpdate(md, x2y2 + field_len, field_len) &&
           EVP_DigestFinal_ex(md, out, nullptr);
}

}  // namespace

// Second half of decryption, starting from the shared x2 || y2. c3 must point to as many bytes as
// the digest yields and out must have room for c2_len. out receives the candidate plaintext before
// C3 is compared, because the hash covers that plaintext; on a 0 return the caller must not use it
// and has to wipe it.
int finish_decrypt(const EVP_MD* digest, const uint8_t* x2y2, size_t field_len, const uint8_t* c2, size_t c2_len,
                   const uint8_t* c3, uint8_t* out, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const int md_size = EVP_MD_get_size(digest);
    if (md_size <= 0) return 0;
    Block stream(c2_len);
    Block computed(static_cast<size_t>(md_size));
    Md md;
    if (stream.p == nullptr || computed.p == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // An empty C2 needs no stream, so the KDF is not asked for zero bytes.
    if (c2_len != 0 && !tamzel::sm2::mask(stream.p, c2_len, x2y2, 2 * field_len, digest, libctx, propq)) {
        SM2_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    for (size_t i = 0; i < c2_len; ++i) out[i] = static_cast<uint8_t>(c2[i] ^ stream.p[i]);
    if (md.ctx == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!c3_digest(md.ctx, digest, x2y2, field_len, out, c2_len, computed.p)) {
        SM2_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    // A mask of all zeros would leave the message in the clear (GB/T 32918.4
    // 7.1 B5): refused like a bad C3, and not told apart from one.
    uint8_t good = static_cast<uint8_t>(ct::bytes_eq(computed.p, c3, static_cast<size_t>(md_size)));
    // The guard on c2_len matters: all_zero over no bytes is all ones, which would refuse every
    // empty message. Both tests are folded into one value first, so only the joint verdict is
    // revealed.
    if (c2_len != 0) good = static_cast<uint8_t>(good & ~all_zero(stream.p, c2_len));  // public: the length
    varl_ffc_declassify_bytes(&good, sizeof good);
    if (good == 0) {  // public: the verdict
        SM2_RAISE(SM2_R_INVALID_DIGEST);
        return 0;
    }
    return 1;
}

}  // namespace tamzel::sm2

using namespace tamzel::sm2;

extern "C" {

// Gives an upper bound, not the exact size, since the coordinates are not known yet.
int varl_sm2_encrypted_size(const EC_KEY* key, const EVP_MD* digest, size_t msg_len, size_t* ct_size) {
    const size_t field_len = field_length(key != nullptr ? EC_KEY_peek_group(key) : nullptr);
    const int md_size = digest != nullptr ? EVP_MD_get_size(digest) : -1;
    if (field_len == 0 || md_size < 0 || ct_size == nullptr) return 0;
    // Each INTEGER is counted with a leading zero byte, needed when the coordinate's top bit is
    // set. With a 32-byte field, a 32-byte digest and 16 message bytes, an integer takes 2 + 33 =
    // 35, the body 70 + 34 + 18 = 122 and the whole 124.
    const size_t integer = der_header_length(field_len + 1) + field_len + 1;
    const size_t body = 2 * integer + der_header_length(static_cast<size_t>(md_size)) +
                        static_cast<size_t>(md_size) + der_header_length(msg_len) + msg_len;
    *ct_size = der_header_length(body) + body;
    return 1;
}

// Needs only the encoding, no key: the plaintext is as long as the C2 octet string. A successful
// result says nothing about whether the ciphertext will decrypt.
int varl_sm2_plaintext_size(const unsigned char* ct, size_t ct_len, size_t* pt_size) {
    Ciphertext c;
    if (!decode_ciphertext(ct, ct_len, &c)) {
        SM2_RAISE(SM2_R_INVALID_ENCODING);
        return 0;
    }
    *pt_size = c.c2_len;
    return 1;
}

// On entry *out_len is the room in out; on success it becomes the length written, and on failure
// it keeps its value. The result is 1 or 0, with an error raised on each failure.
int varl_sm2_encrypt(const EC_KEY* key, const EVP_MD* digest, const unsigned char* msg, size_t msg_len,
                     unsigned char* out, size_t* out_len) {
    if (key == nullptr || digest == nullptr || out == nullptr || out_len == nullptr || (msg == nullptr && msg_len)) {
        SM2_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* group = EC_KEY_peek_group(key);
    const EC_POINT* pub = EC_KEY_peek_public_point(key);
    VARL_LIBRARY_CONTEXT* libctx = varl_ec_key_peek_libctx(key);
    const char* propq = varl_ec_key_peek_propq(key);
    Md md;
    if (md.ctx == nullptr) {
        SM2_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    const int md_size = EVP_MD_get_size(digest);
    const size_t field_len = field_length(group);
    if (md_size <= 0 || field_len == 0 || pub == nullptr) {
        SM2_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    Point kg(group), kp(group);
    Ctx bn(libctx);
    Num k, x1, y1, x2, y2;
    if (kg.p == nullptr || kp.p == nullptr || bn.ctx == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (k.b == nullptr || x1.b == nullptr || y1.b == nullptr || x2.b == nullptr || y2.b == nullptr) {
        SM2_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    // Set before the nonce is drawn, so that generic multiplications by k also see the
    // constant-time flag.
    BN_add_flags(k.b, BN_FLAG_CONSTANT_TIME);
    Block x2y2(2 * field_len), c3(static_cast<size_t>(md_size)), c2(msg_len);
    if (x2y2.p == nullptr || c3.p == nullptr || c2.p == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const size_t room = *out_len;
    // The whole buffer is zeroed before msg is read, so msg must not overlap out.
    std::memset(out, 0, room);
    const BIGNUM* order = EC_GROUP_peek_order(group);
    // A mask of all zeros is drawn again (GB/T 32918.4 6.1 A5).
    for (;;) {
        if (!BN_secret_rand_below_ex(k.b, order, 0, bn.ctx)) {
            SM2_RAISE(ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // C1 = k G is public; x2 || y2 of k P stays secret.
        const int fixed_c1 = fixed_product(group, k.b, nullptr, x2y2.p, field_len, bn.ctx);
        // x2y2 serves twice. Here it holds C1, which is copied into x1 and y1 before the next
        // product overwrites the buffer with the secret coordinates; only the C1 bytes are
        // declassified.
        if (fixed_c1 > 0) {
            tamzel::ec::declassify(x2y2.p, 2 * field_len);
            if (BN_from_bytes_be(x2y2.p, static_cast<int>(field_len), x1.b) == nullptr ||
                BN_from_bytes_be(x2y2.p + field_len, static_cast<int>(field_len), y1.b) == nullptr) {
                SM2_RAISE(ERR_R_BN_LIB);
                return 0;
            }
        }
        // If the fixed code declined C1 it is not tried again for k P, and an error in the first
        // product carries over. The condition below then runs the generic code only for the
        // products still missing, possibly just k P.
        const int fixed_kp = fixed_c1 > 0 ? fixed_product(group, k.b, pub, x2y2.p, field_len, bn.ctx) : fixed_c1;
        if (fixed_kp < 0 ||
            (fixed_c1 == 0 && (!EC_POINT_mul(group, kg.p, k.b, nullptr, nullptr, bn.ctx) ||
                               !EC_POINT_get_affine_coordinates(group, kg.p, x1.b, y1.b, bn.ctx))) ||
            (fixed_kp == 0 && (!EC_POINT_mul(group, kp.p, nullptr, pub, k.b, bn.ctx) ||
                               !EC_POINT_get_affine_coordinates(group, kp.p, x2.b, y2.b, bn.ctx)))) {
            SM2_RAISE(ERR_R_EC_LIB);
            return 0;
        }
        // The fixed path has already written padded bytes, so only the generic path has to convert
        // x2 and y2.
        if (fixed_kp == 0 &&
            (!pad_bytes(x2.b, x2y2.p, field_len) || !pad_bytes(y2.b, x2y2.p + field_len, field_len))) {
            SM2_RAISE(ERR_R_INTERNAL_ERROR);
            return 0;
        }
        if (msg_len == 0) break;  // public: nothing to mask
        if (!tamzel::sm2::mask(c2.p, msg_len, x2y2.p, 2 * field_len, digest, libctx, propq)) {
            SM2_RAISE(ERR_R_EVP_LIB);
            return 0;
        }
        // c2 still holds the bare mask at this point. The test has to come before the message is
        // XORed in, and a zero mask leads to a new k and therefore a new C1 too.
        uint8_t zero = all_zero(c2.p, msg_len);
        varl_ffc_declassify_bytes(&zero, sizeof zero);
        if (zero == 0) break;  // public: the verdict that the mask was zero
    }
    for (size_t i = 0; i < msg_len; ++i) c2.p[i] ^= msg[i];
    EVP_MD* fetched = EVP_MD_obtain(libctx, EVP_MD_name_of(digest), propq);
    if (fetched == nullptr) {
        SM2_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The hash takes the plaintext msg, not c2, which by now is masked.
    const bool hashed = c3_digest(md.ctx, fetched, x2y2.p, field_len, msg, msg_len, c3.p);
    EVP_MD_release(fetched);
    if (!hashed) {
        SM2_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    const size_t written = encode_ciphertext(x1.b, y1.b, c3.p, c3.n, c2.p, msg_len, out, room);
    if (written == 0) {
        SM2_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *out_len = written;
    return 1;
}

// On entry *out_len is the room in out; it is set to the plaintext length only on success. out is
// filled before ct is parsed, so the two buffers must not overlap.
int varl_sm2_decrypt(const EC_KEY* key, const EVP_MD* digest, const unsigned char* ct, size_t ct_len,
                     unsigned char* out, size_t* out_len) {
    if (key == nullptr || digest == nullptr || out == nullptr || out_len == nullptr) {
        SM2_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* group = EC_KEY_peek_group(key);
    const size_t field_len = field_length(group);
    const int md_size = EVP_MD_get_size(digest);
    if (field_len == 0 || md_size <= 0) return 0;
    const size_t room = *out_len;
    std::memset(out, 0xFF, room);
    struct Clear {  // the output is cleared on every failure
        uint8_t* out;
        size_t room;
        bool done = false;
        ~Clear() {
            if (!done) VARNEL_wipe(out, room);
        }
    } clear{out, room};
    Ciphertext c;
    if (!decode_ciphertext(ct, ct_len, &c)) {
        SM2_RAISE(SM2_R_ASN1_ERROR);
        return 0;
    }
    if (c.c3_len != static_cast<size_t>(md_size)) {
        SM2_RAISE(SM2_R_INVALID_ENCODING);
        return 0;
    }
    // Checked before any point arithmetic, because finish_decrypt writes c2_len bytes without
    // knowing the room.
    if (c.c2_len > room) {
        SM2_RAISE(SM2_R_BUFFER_TOO_SMALL);
        return 0;
    }
    const BIGNUM* d = EC_KEY_peek_private_scalar(key);
    Ctx bn(varl_ec_key_peek_libctx(key));
    if (bn.ctx == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    Num x2, y2;
    if (x2.b == nullptr || y2.b == nullptr) {
        SM2_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    Block x2y2(2 * field_len);
    Point c1(group), shared(group);
    if (x2y2.p == nullptr || c1.p == nullptr || shared.p == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (d == nullptr || !EC_POINT_set_affine_coordinates(group, c1.p, c.x, c.y, bn.ctx)) {
        SM2_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    // d C1 as x2 || y2, secret.
    const int fixed = fixed_product(group, d, c1.p, x2y2.p, field_len, bn.ctx);
    // A negative result, which includes a shared point at infinity, ends the call; only 0 allows
    // the generic multiplication.
    if (fixed < 0 || (fixed == 0 && (!EC_POINT_mul(group, shared.p, nullptr, c1.p, d, bn.ctx) ||
                                     !EC_POINT_get_affine_coordinates(group, shared.p, x2.b, y2.b, bn.ctx)))) {
        SM2_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    if (fixed == 0 && (!pad_bytes(x2.b, x2y2.p, field_len) || !pad_bytes(y2.b, x2y2.p + field_len, field_len))) {
        SM2_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!finish_decrypt(digest, x2y2.p, field_len, c.c2, c.c2_len, c.c3, out, varl_ec_key_peek_libctx(key),
                        varl_ec_key_peek_propq(key)))
        return 0;
    // Set only after C3 has matched. On each earlier return past the guard's declaration its
    // destructor wipes the whole room, including plaintext that finish_decrypt had already
    // written.
    clear.done = true;
    *out_len = c.c2_len;
    return 1;
}

}  // extern "C"
