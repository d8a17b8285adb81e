/* Elliptic-curve groups and points over prime fields: groups from raw
 * parameters with one of three arithmetic methods, point arithmetic,
 * scalar multiplication and the X9.62 / SEC 1 point encodings.
 * Results written 1/0 are 1 on success and 0 on failure (the error is on
 * the calling task's queue); a BN_CTX argument may be NULL, the call then
 * makes its own temporaries. */
#ifndef VARNEL_EC_H
#define VARNEL_EC_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/bn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The struct behind this name, like those of the group and the point, is not defined in this
   header. Code that includes it can hold only pointers, and must create, read and change the
   objects through the functions below. */
typedef struct ec_arith_method_st EC_ARITH_METHOD;
typedef struct ec_group_st EC_GROUP;
typedef struct ec_point_st EC_POINT;

/* Field kinds (object NIDs). */
#define EC_FIELD_PRIME 406
/* Fields of 2^m elements, whose members are polynomials with one-bit coefficients. The binary
   functions below are the ones that match it. */
#define EC_FIELD_CHARACTERISTIC_TWO 407

/* Method flags. */
#define EC_ARITH_DEFAULT_OCTETS 1
/* The three method flags are separate bits, so they combine with OR and must be tested with a
   mask, not by equality: 3 means default octets on a custom curve. */
#define EC_ARITH_CUSTOM_CURVE 2
#define EC_ARITH_CANNOT_SIGN 4

/* Point conversion forms: the first octet before the y-bit is added. */
#define EC_POINT_FORM_COMPRESSED 2
/* This form takes no y-bit, so its first octet stays 04, while compressed gives 02 or 03 and
   hybrid 06 or 07. With 32-byte coordinates it fills 1 + 32 + 32 = 65 bytes, and compressed 33. */
#define EC_POINT_FORM_UNCOMPRESSED 4
/* Carries y in full and its bit in the first octet as well, so an encoding can contradict itself;
   a decoder has to compare the two. */
#define EC_POINT_FORM_HYBRID 6

/* Parameter encodings of a group. */
#define EC_ENCODING_EXPLICIT 0
/* A named curve is written as its object identifier alone. The explicit form spells out field,
   coefficients, base point and order, so a reader can use it without knowing the curve. */
#define EC_ENCODING_NAMED_CURVE 1

/* Basis kinds of characteristic-two groups (NIDs). */
#define EC_BASIS_TRINOMIAL 682
#define EC_BASIS_PENTANOMIAL 683

/* Reasons of the EC error library (16). */
#define EC_R_BUFFER_TOO_SMALL 100
/* Reason numbers have meaning only together with their library number: 100 is a small buffer here
   but a failed control call among the DSO reasons. The number 105 has no name in this list. */
#define EC_R_INCOMPATIBLE_OBJECTS 101
#define EC_R_INVALID_ENCODING 102
#define EC_R_INVALID_FIELD 103
#define EC_R_INVALID_FORM 104
/* The point at infinity is a valid group element but has no affine x and y, so operations that
   need coordinates cannot serve it. */
#define EC_R_POINT_AT_INFINITY 106
#define EC_R_POINT_IS_NOT_ON_CURVE 107
#define EC_R_SLOT_FULL 108
#define EC_R_INVALID_COMPRESSION_BIT 109
/* Not every x belongs to a point: x^3 + ax + b must be a square modulo p, which holds for only
   about half of the values. */
#define EC_R_INVALID_COMPRESSED_POINT 110
#define EC_R_NOT_INITIALIZED 111
#define EC_R_INVALID_ARGUMENT 112
#define EC_R_UNDEFINED_GENERATOR 113
#define EC_R_UNKNOWN_ORDER 114
#define EC_R_ASN1_ERROR 115
#define EC_R_INVALID_KEY 116
#define EC_R_INVALID_LENGTH 117
#define EC_R_DISCRIMINANT_IS_ZERO 118
#define EC_R_EC_GROUP_NEW_BY_NAME_FAILURE 119
#define EC_R_GROUP2PKPARAMETERS_FAILURE 120
#define EC_R_I2D_ECPKPARAMETERS_FAILURE 121
#define EC_R_INVALID_GROUP_ORDER 122
#define EC_R_INVALID_PRIVATE_KEY 123
#define EC_R_MISSING_PARAMETERS 124
#define EC_R_MISSING_PRIVATE_KEY 125
#define EC_R_NOT_IMPLEMENTED 126
#define EC_R_EXPLICIT_PARAMS_NOT_SUPPORTED 127
#define EC_R_UNDEFINED_ORDER 128
#define EC_R_UNKNOWN_GROUP 129
#define EC_R_WRONG_ORDER 130
#define EC_R_UNSUPPORTED_FIELD 131
#define EC_R_INVALID_PENTANOMIAL_BASIS 132
#define EC_R_INVALID_PEER_KEY 133
#define EC_R_PASSED_NULL_PARAMETER 134
#define EC_R_NOT_A_NIST_PRIME 135
#define EC_R_LADDER_POST_FAILURE 136
#define EC_R_INVALID_TRINOMIAL_BASIS 137
#define EC_R_INVALID_DIGEST_TYPE 138
#define EC_R_NO_PARAMETERS_SET 139
#define EC_R_KEYS_NOT_SET 140
#define EC_R_INVALID_CURVE 141
#define EC_R_DECODE_ERROR 142
#define EC_R_FIELD_TOO_LARGE 143
#define EC_R_BIGNUM_OUT_OF_RANGE 144
#define EC_R_WRONG_CURVE_PARAMETERS 145
#define EC_R_COORDINATES_OUT_OF_RANGE 146
#define EC_R_GF2M_NOT_SUPPORTED 147
#define EC_R_KDF_PARAMETER_ERROR 148
#define EC_R_PEER_KEY_ERROR 149
#define EC_R_SHARED_INFO_ERROR 150
#define EC_R_INVALID_DIGEST 151
#define EC_R_OPERATION_NOT_SUPPORTED 152
#define EC_R_LADDER_PRE_FAILURE 153
#define EC_R_NO_PRIVATE_VALUE 154
#define EC_R_POINT_ARITHMETIC_FAILURE 155
#define EC_R_BAD_SIGNATURE 156
/* ECDSA has to start again with another nonce when r or s comes out as 0. A signer that was handed
   a finished kinv and r cannot draw one for them, so the caller must supply a new pair. */
#define EC_R_NEED_NEW_SETUP_VALUES 157
#define EC_R_RANDOM_NUMBER_GENERATION_FAILED 158
#define EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING 159
#define EC_R_CURVE_DOES_NOT_SUPPORT_ECDH 160
#define EC_R_INVALID_OUTPUT_LENGTH 161
#define EC_R_LADDER_STEP_FAILURE 162
#define EC_R_POINT_COORDINATES_BLIND_FAILURE 163
#define EC_R_UNKNOWN_COFACTOR 164
#define EC_R_CANNOT_INVERT 165
#define EC_R_FAILED_MAKING_PUBLIC_KEY 166
#define EC_R_MISSING_OID 167
#define EC_R_INVALID_A 168
#define EC_R_INVALID_B 169
#define EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA 170
#define EC_R_INVALID_COFACTOR 171
#define EC_R_INVALID_P 172
#define EC_R_INVALID_GENERATOR 173
#define EC_R_INVALID_NAMED_GROUP_CONVERSION 174
#define EC_R_INVALID_SEED 175

/* Arithmetic methods: simple (standard residues), Montgomery residues, and
 * the NIST-prime fast reductions (P-192, P-224, P-256, P-384, P-521 only). */
const EC_ARITH_METHOD* EC_ARITH_prime_simple(void);
/* Residues are held as x*R mod p, which lets a product be reduced without a division. With p = 13
   and R = 16, the value 3 is held as 48 mod 13 = 9, so stored coordinates must not be read as
   plain numbers. */
const EC_ARITH_METHOD* EC_ARITH_prime_mont(void);
/* These primes are sums and differences of a few powers of two, so high bits can be folded onto
   low ones by adding. For P-521, p = 2^521 - 1, and bit 521 simply counts as bit 0. */
const EC_ARITH_METHOD* EC_ARITH_prime_nist(void);
const EC_ARITH_METHOD* EC_ARITH_binary_simple(void);
int EC_ARITH_METHOD_query_field_kind(const EC_ARITH_METHOD* meth);

/* Group life cycle. */
EC_GROUP* varl_ec_group_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const EC_ARITH_METHOD* meth);
/* Takes a method but no curve, so the parameters come afterwards and in order: first the curve,
   then a generator point made for this group, with its order and cofactor. */
EC_GROUP* EC_GROUP_create(const EC_ARITH_METHOD* meth);
void EC_GROUP_release(EC_GROUP* group);
void EC_GROUP_release_wiped(EC_GROUP* group);
int EC_GROUP_copy(EC_GROUP* dest, const EC_GROUP* src);
/* Gives a separate new group that the caller has to release, whereas the copy function above
   writes into a group that already exists. */
EC_GROUP* EC_GROUP_duplicate(const EC_GROUP* src);
/* 0 same curve and base point, 1 different, -1 failure. */
int EC_GROUP_compare(const EC_GROUP* a, const EC_GROUP* b, BN_CTX* ctx);

/* Accessors: peek returns the stored object, fetch copies into out. */
const EC_ARITH_METHOD* EC_GROUP_peek_method(const EC_GROUP* group);
/* The peek functions lend a pointer into the group: the caller must not release it or use it after
   the group is gone. */
const EC_POINT* EC_GROUP_peek_generator(const EC_GROUP* group);
const BIGNUM* EC_GROUP_peek_order(const EC_GROUP* group);
/* The number of points on the curve divided by the order of the generator. It is 1 for the NIST
   prime curves, where each point other than infinity generates the whole group. */
const BIGNUM* EC_GROUP_peek_cofactor(const EC_GROUP* group);
const BIGNUM* EC_GROUP_peek_field(const EC_GROUP* group);
/* Belongs to the order n, not to the field prime p. It serves arithmetic on scalars, such as the
   mod n steps of ECDSA, and would give wrong results for coordinates. */
BN_MONT_CTX* EC_GROUP_peek_order_mont(const EC_GROUP* group);
const unsigned char* EC_GROUP_peek_seed(const EC_GROUP* group);
/* The seed is raw bytes without a terminator, so its length has to be taken from here and not from
   a string function. */
size_t EC_GROUP_query_seed_length(const EC_GROUP* group);
/* Because the value is copied, out must be an existing number, and it stays usable after the group
   is released. */
int EC_GROUP_fetch_order(const EC_GROUP* group, BIGNUM* out, BN_CTX* ctx);
int EC_GROUP_fetch_cofactor(const EC_GROUP* group, BIGNUM* out, BN_CTX* ctx);
/* This can differ from the field's degree: secp160r1 has a 160-bit field but a 161-bit order. Size
   scalars by this value and coordinates by the degree. */
int EC_GROUP_query_order_bits(const EC_GROUP* group);
/* Returns nothing, so it cannot report a NID that does not fit the parameters.
   EC_GROUP_check_named_curve is the call that compares the parameters with the built-in curves. */
void EC_GROUP_assign_curve_nid(EC_GROUP* group, int nid);
int EC_GROUP_query_curve_nid(const EC_GROUP* group);
void EC_GROUP_assign_encoding_kind(EC_GROUP* group, int kind);
int EC_GROUP_query_encoding_kind(const EC_GROUP* group);
void EC_GROUP_assign_point_form(EC_GROUP* group, int form);
int EC_GROUP_query_point_form(const EC_GROUP* group);
int EC_GROUP_query_field_kind(const EC_GROUP* group);
size_t EC_GROUP_set_seed(EC_GROUP* group, const unsigned char* seed, size_t len);

/* Curve, generator, basis and precomputed multiples. */
int EC_GROUP_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int EC_GROUP_get_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx);
/* The curve is y^2 = x^3 + ax + b modulo p. A small one for checking by hand is p = 17, a = 2, b =
   2: the point G = (5, 1) lies on it, since 125 + 10 + 2 = 137 and 137 mod 17 = 1. */
int EC_GROUP_set_prime_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int EC_GROUP_get_prime_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx);
/* The curve is y^2 + xy = x^3 + ax^2 + b, and p is not a prime but the reduction polynomial as a
   bit string: x^4 + x + 1 sets bits 4, 1 and 0 and is passed as 19. */
int EC_GROUP_set_binary_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int EC_GROUP_get_binary_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx);
/* The size of a field element in bits. A coordinate takes that many bits rounded up to whole
   bytes: 256 gives 32 bytes, 521 gives (521 + 7) / 8 = 66. */
int EC_GROUP_get_degree(const EC_GROUP* group);
/* For a prime curve 4a^3 + 27b^2 must not be 0 modulo p, or the curve is singular and its points
   form no elliptic-curve group. With a = -3 and b = 2 the sum is -108 + 108 = 0, which is singular
   for any p. */
int EC_GROUP_check_discriminant(const EC_GROUP* group, BN_CTX* ctx);
/* The order is the smallest n > 0 with n*G at infinity, and order times cofactor is the number of
   points on the curve. On the p = 17 example G = (5, 1) has order 19 and cofactor 1. */
int EC_GROUP_set_generator(EC_GROUP* group, const EC_POINT* generator, const BIGNUM* order,
                           const BIGNUM* cofactor);
int EC_GROUP_query_basis_kind(const EC_GROUP* group);
/* The reduction polynomial is x^m + x^k + 1, so one exponent describes it; sect233r1 has m = 233
   and k = 74. */
int EC_GROUP_get_trinomial_basis(const EC_GROUP* group, unsigned int* k);
/* Three middle exponents are needed here, as in x^163 + x^7 + x^6 + x^3 + 1 for the 163-bit SEC
   curves. */
int EC_GROUP_get_pentanomial_basis(const EC_GROUP* group, unsigned int* k1, unsigned int* k2, unsigned int* k3);
/* Takes the group without const, unlike the point arithmetic, so it belongs in the setup phase:
   after the generator is set, and before the group is shared between threads. */
int EC_GROUP_prepare_multiples(EC_GROUP* group, BN_CTX* ctx);
int EC_GROUP_has_prepared_multiples(const EC_GROUP* group);

/* Points. */
EC_POINT* EC_POINT_new(const EC_GROUP* group);
void EC_POINT_release(EC_POINT* point);
void EC_POINT_release_wiped(EC_POINT* point);
int EC_POINT_copy(EC_POINT* dest, const EC_POINT* src);
/* The source comes first and the group second, the reverse of most point functions here. */
EC_POINT* EC_POINT_duplicate(const EC_POINT* src, const EC_GROUP* group);
const EC_ARITH_METHOD* EC_POINT_peek_method(const EC_POINT* point);
int EC_POINT_set_to_infinity(const EC_GROUP* group, EC_POINT* point);
/* Jacobian coordinates: the affine point is x = X/Z^2, y = Y/Z^3, and Z = 0 stands for infinity.
   Modulo 17, (5, 1) with Z = 2 becomes X = 5*4 = 3 and Y = 1*8 = 8. */
int EC_POINT_set_Jprojective_coordinates_GFp(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                             const BIGNUM* y, const BIGNUM* z, BN_CTX* ctx);
/* One point has many such triples, one for each non-zero Z, so equal points can give different X,
   Y and Z. Use EC_POINT_cmp to test equality. */
int EC_POINT_get_Jprojective_coordinates_GFp(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y,
                                             BIGNUM* z, BN_CTX* ctx);
int EC_POINT_set_affine_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                                    BN_CTX* ctx);
/* Infinity has no answer here; where a result may be infinity, ask EC_POINT_is_at_infinity first. */
int EC_POINT_get_affine_coordinates(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y,
                                    BN_CTX* ctx);
int EC_POINT_set_prime_affine(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                              BN_CTX* ctx);
int EC_POINT_get_prime_affine(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y, BN_CTX* ctx);
int EC_POINT_set_binary_affine(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                               BN_CTX* ctx);
int EC_POINT_get_binary_affine(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y, BN_CTX* ctx);
int EC_POINT_add(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx);
/* Doubling uses the tangent, because the chord through two equal points has no slope. On the p =
   17 example the slope at (5, 1) is (3*25 + 2)/2 = 13, which gives 2G = (6, 3). */
int EC_POINT_dbl(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, BN_CTX* ctx);
/* Works in place, so duplicate the point first if the old value is still needed. On a prime curve
   (x, y) becomes (x, p - y): (5, 1) turns into (5, 16) modulo 17. */
int EC_POINT_invert(const EC_GROUP* group, EC_POINT* a, BN_CTX* ctx);
int EC_POINT_is_at_infinity(const EC_GROUP* group, const EC_POINT* point);
/* 1 on the curve, 0 not, -1 failure. */
int EC_POINT_is_on_curve(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx);
/* 0 equal, 1 different, -1 failure. */
int EC_POINT_cmp(const EC_GROUP* group, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx);
/* Changes the representation and not the point: the coordinates are scaled until Z is 1. This
   costs a field inversion, and pays off when the point is used in many later additions. */
int EC_POINT_make_affine(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx);
int EC_POINTs_make_affine(const EC_GROUP* group, size_t num, EC_POINT* points[], BN_CTX* ctx);

/* r = scalar*G + sum of scalars[i]*points[i]; scalar may be NULL. */
int EC_POINTs_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, size_t num, const EC_POINT* points[],
                  const BIGNUM* scalars[], BN_CTX* ctx);
/* r = g_scalar*G + p_scalar*point; either term may be absent. */
int EC_POINT_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* g_scalar, const EC_POINT* point,
                 const BIGNUM* p_scalar, BN_CTX* ctx);

/* Point encodings. point2oct returns the length (0 on failure), only the
 * length when buf is NULL. */
size_t EC_POINT_point2oct(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf, size_t len,
                          BN_CTX* ctx);
/* The first octet tells the form and with it the length that must follow; a lone 00 octet is the
   point at infinity. The group supplies the coordinate size, since the octets do not name the
   curve. */
int EC_POINT_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len, BN_CTX* ctx);
/* One x fits the two roots y and p - y, and because p is odd exactly one of them is odd; y_bit
   selects by that parity. For x = 5 modulo 17 the roots are 1 and 16, so y_bit 1 means y = 1 and
   y_bit 0 means y = 16. */
int EC_POINT_set_compressed_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, int y_bit,
                                        BN_CTX* ctx);
int EC_POINT_set_prime_compressed(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, int y_bit,
                                  BN_CTX* ctx);
/* In characteristic two the bit is not the low bit of y but that of y/x, since the two candidates
   are y and x + y. For x = 0 there is a single y and the bit is 0. */
int EC_POINT_set_binary_compressed(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, int y_bit,
                                   BN_CTX* ctx);
/* A new buffer in *out (the caller releases it); its length, 0 on failure. */
size_t EC_POINT_point2buf(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char** out,
                          BN_CTX* ctx);
/* Upper-case hexadecimal of the encoding; the caller releases the text. */
char* EC_POINT_to_hex(const EC_GROUP* group, const EC_POINT* point, int form, BN_CTX* ctx);
EC_POINT* EC_POINT_from_hex(const EC_GROUP* group, const char* hex, EC_POINT* point, BN_CTX* ctx);
/* The octets are read as one big-endian number. A finite point starts with a non-zero form octet,
   so no leading byte is lost; infinity, the single octet 00, becomes the number 0. */
BIGNUM* EC_POINT_to_bignum(const EC_GROUP* group, const EC_POINT* point, int form, BIGNUM* bn, BN_CTX* ctx);
EC_POINT* EC_POINT_bn2point(const EC_GROUP* group, const BIGNUM* bn, EC_POINT* point, BN_CTX* ctx);

/* Built-in named curves, group checks and the parameter printer. */
typedef struct {
    /* Identifies the row and can be passed on to EC_GROUP_new_by_curve_nid. To size an array of
       rows, first call the listing function with n = 0: it copies min(0, count) rows and still
       returns the count. */
    int32_t nid;
    const char* comment;
} EC_CURVE_LISTING;

/* Declared here because in C a struct tag that first appears inside a parameter list is visible
   only in that prototype. It also spares includers the BIO header. */
struct bio_st;
EC_GROUP* EC_GROUP_new_by_curve_name_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq, int nid);
EC_GROUP* EC_GROUP_new_by_curve_nid(int nid);
/* Copies min(n, count) rows in table order; returns the count (82). */
size_t EC_list_builtin_curves(EC_CURVE_LISTING* r, size_t n);
/* NIST names have the form "P-256", while EC_curve_name_of_nid gives the standard name of the same
   curve, "prime256v1". The two kinds of text are not interchangeable. */
const char* EC_curve_nid_to_nist(int nid);
int EC_curve_nist_to_nid(const char* name);
/* Groups with the Montgomery prime method or the characteristic-two method. */
EC_GROUP* EC_GROUP_new_prime_curve(const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
/* Receives only p, a and b, so the result still lacks a base point and an order. Set a generator
   before multiplying by G or making keys. */
EC_GROUP* EC_GROUP_new_binary_curve(const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
/* NID of the built-in curve equal to the group's parameters, 0 none, -1
 * failure; with nist_only, only curves with a NIST name count. */
int EC_GROUP_check_named_curve(const EC_GROUP* group, int nist_only, BN_CTX* ctx);
/* 1 when the curve is non-singular, G on it and order*G at infinity. */
int EC_GROUP_check(const EC_GROUP* group, BN_CTX* ctx);
int ECPKParameters_print(struct bio_st* bp, const EC_GROUP* group, int indent);
/* Keys, ECDSA and ECDH. */
struct engine_st;
struct evp_md_st;
typedef struct ec_key_st EC_KEY;
typedef struct ec_key_ops_st EC_KEY_ops;
typedef struct ECDSA_SIG_st ECDSA_SIG;

/* Encoding flags of a key. */
#define EC_KEY_ENC_NO_PARAMETERS 1
/* The ECPrivateKey structure of SEC 1 has two optional parts, the parameters and the public point.
   A key written without parameters can be read only by someone who already knows its curve. */
#define EC_KEY_ENC_NO_PUBLIC 2
/* Key flags. */
#define EC_KEY_SM2_RANGE 4
/* Cofactor ECDH multiplies the shared point by the cofactor h too, which sends a peer point of
   small order to infinity. With h = 1 the result equals plain ECDH. */
#define EC_KEY_COFACTOR_ECDH 0x1000
#define EC_KEY_CHECK_NAMED 0x2000
#define EC_KEY_CHECK_NAMED_NIST 0x4000
/* Covers both check bits: 0x2000 | 0x4000 = 0x6000. */
#define EC_KEY_CHECK_MASK 0x6000
/* Method flags. */
#define EC_KEY_OPS_DYNAMIC 1

EC_KEY* EC_KEY_create(void);
EC_KEY* EC_KEY_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
EC_KEY* EC_KEY_create_with_engine(struct engine_st* engine);
/* Chooses the curve only; the scalar and public point still come from key generation or from the
   put functions. */
EC_KEY* EC_KEY_create_by_curve_name(int nid);
EC_KEY* EC_KEY_create_by_curve_name_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq, int nid);
void EC_KEY_release(EC_KEY* key);
/* Adds a reference for another holder, and each successful retain needs its own EC_KEY_release. */
int EC_KEY_retain(EC_KEY* key);
EC_KEY* EC_KEY_copy(EC_KEY* dest, const EC_KEY* src);

const EC_KEY_ops* EC_KEY_method_of(const EC_KEY* key);
struct engine_st* EC_KEY_engine_of(const EC_KEY* key);
const EC_GROUP* EC_KEY_peek_group(const EC_KEY* key);
const EC_POINT* EC_KEY_peek_public_point(const EC_KEY* key);
/* A borrowed pointer to the secret itself, not a copy, so do not release, log or keep it beyond
   the life of the key. */
const BIGNUM* EC_KEY_peek_private_scalar(const EC_KEY* key);
/* The key's application data: slot `index` of its extra data (class 8). */
int EC_KEY_store_ex_value(EC_KEY* key, int index, void* value);
void* EC_KEY_fetch_ex_value(const EC_KEY* key, int index);
unsigned int EC_KEY_query_flags(const EC_KEY* key);
void EC_KEY_add_flags(EC_KEY* key, unsigned int bits);
void EC_KEY_drop_flags(EC_KEY* key, unsigned int bits);
unsigned int EC_KEY_query_enc_flags(const EC_KEY* key);
/* The encoding flags have no add or drop functions like the key flags. To add one bit, combine it
   with the present value: query gives 1, and putting 1 | 2 stores 3. */
void EC_KEY_put_enc_flags(EC_KEY* key, unsigned int flags);
int EC_KEY_query_point_form(const EC_KEY* key);
void EC_KEY_put_point_form(EC_KEY* key, int form);
void EC_KEY_put_encoding_kind(EC_KEY* key, int kind);
int EC_KEY_prepare_multiples(EC_KEY* key, BN_CTX* ctx);
int EC_KEY_signing_allowed(const EC_KEY* key);

/* Comes before the scalar and the public point, as both have meaning only relative to a group: the
   order bounds the scalar, and the curve equation decides which points exist. */
int EC_KEY_put_group(EC_KEY* key, const EC_GROUP* group);
/* A valid scalar lies in 1 to n - 1, because 0 and n both give infinity as public point. With
   order 19 that is 1 to 18. */
int EC_KEY_put_private_scalar(EC_KEY* key, const BIGNUM* priv);
int EC_KEY_put_public_point(EC_KEY* key, const EC_POINT* pub);
int EC_KEY_set_public_key_affine_coordinates(EC_KEY* key, BIGNUM* x, BIGNUM* y);

size_t EC_KEY_public_to_buf(const EC_KEY* key, int form, unsigned char** out, BN_CTX* ctx);
int EC_KEY_public_from_octets(EC_KEY* key, const unsigned char* buf, size_t len, BN_CTX* ctx);
/* SEC 1 fixes the length by the order, not by the value, and pads with leading zeros: 32 bytes for
   a 256-bit order, 66 for a 521-bit one. */
size_t EC_KEY_priv2oct(const EC_KEY* key, unsigned char* buf, size_t len);
int EC_KEY_oct2priv(EC_KEY* key, const unsigned char* buf, size_t len);
/* The buffer holds the plain private scalar, so wipe it before releasing it. */
size_t EC_KEY_priv2buf(const EC_KEY* key, unsigned char** out);

/* Needs a group with generator and order. A key pair is a random d in 1 to n - 1 and the point Q =
   d*G; with d = 2 on the p = 17 example, Q = (6, 3). */
int EC_KEY_generate_key(EC_KEY* key);
int EC_KEY_check_key(const EC_KEY* key);

const EC_KEY_ops* EC_KEY_builtin_method(void);
const EC_KEY_ops* EC_KEY_current_default_method(void);
void EC_KEY_select_default_method(const EC_KEY_ops* ops);
int EC_KEY_install_method(EC_KEY* key, const EC_KEY_ops* ops);
EC_KEY_ops* EC_KEY_ops_create(const EC_KEY_ops* templ);
void EC_KEY_ops_destroy(EC_KEY_ops* ops);
/* Takes all six callbacks in one call. To change one and keep the others, fetch them with
   EC_KEY_ops_read_init, replace that one and pass the full set back. */
void EC_KEY_ops_put_init(EC_KEY_ops* ops, int (*on_init)(EC_KEY*), void (*on_finish)(EC_KEY*),
                         int (*on_copy)(EC_KEY*, const EC_KEY*), int (*on_set_group)(EC_KEY*, const EC_GROUP*),
                         int (*on_set_private)(EC_KEY*, const BIGNUM*),
                         int (*on_set_public)(EC_KEY*, const EC_POINT*));
void EC_KEY_ops_put_keygen(EC_KEY_ops* ops, int (*generate)(EC_KEY*));
void EC_KEY_ops_put_compute_key(EC_KEY_ops* ops,
                                int (*derive_secret)(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*));
/* The three callbacks mirror the public signing calls: signature as bytes, preparation of kinv and
   r, and signature as a record. A replacement should keep them consistent, since callers may use
   any of these routes. */
void EC_KEY_ops_put_sign(EC_KEY_ops* ops,
                         int (*sign_digest)(int, const unsigned char*, int, unsigned char*, unsigned int*,
                                            const BIGNUM*, const BIGNUM*, EC_KEY*),
                         int (*prepare_signing)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**),
                         ECDSA_SIG* (*sign_digest_to_sig)(const unsigned char*, int, const BIGNUM*, const BIGNUM*,
                                                          EC_KEY*));
void EC_KEY_ops_put_verify(EC_KEY_ops* ops,
                           int (*verify_digest)(int, const unsigned char*, int, const unsigned char*, int, EC_KEY*),
                           int (*verify_sig_record)(const unsigned char*, int, const ECDSA_SIG*, EC_KEY*));
void EC_KEY_ops_read_init(const EC_KEY_ops* ops, int (**on_init)(EC_KEY*), void (**on_finish)(EC_KEY*),
                          int (**on_copy)(EC_KEY*, const EC_KEY*), int (**on_set_group)(EC_KEY*, const EC_GROUP*),
                          int (**on_set_private)(EC_KEY*, const BIGNUM*),
                          int (**on_set_public)(EC_KEY*, const EC_POINT*));
void EC_KEY_ops_read_keygen(const EC_KEY_ops* ops, int (**generate)(EC_KEY*));
void EC_KEY_ops_read_compute_key(const EC_KEY_ops* ops,
                                 int (**derive_secret)(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*));
void EC_KEY_ops_read_sign(const EC_KEY_ops* ops,
                          int (**sign_digest)(int, const unsigned char*, int, unsigned char*, unsigned int*,
                                              const BIGNUM*, const BIGNUM*, EC_KEY*),
                          int (**prepare_signing)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**),
                          ECDSA_SIG* (**sign_digest_to_sig)(const unsigned char*, int, const BIGNUM*, const BIGNUM*,
                                                            EC_KEY*));
void EC_KEY_ops_read_verify(const EC_KEY_ops* ops,
                            int (**verify_digest)(int, const unsigned char*, int, const unsigned char*, int, EC_KEY*),
                            int (**verify_sig_record)(const unsigned char*, int, const ECDSA_SIG*, EC_KEY*));

/* ECDH: bytes written to out, 0 on failure. */
int ECDH_compute_key(void* out, size_t outlen, const EC_POINT* peer, const EC_KEY* key,
                     void* (*kdf)(const void* in, size_t inlen, void* out, size_t* outlen));

/* ECDSA. Verification: 1 valid, 0 invalid, -1 error. */
ECDSA_SIG* ECDSA_SIG_new(void);
void ECDSA_SIG_release(ECDSA_SIG* sig);
int ECDSA_SIG_to_der(const ECDSA_SIG* sig, unsigned char** out);
/* The address of the read pointer is passed, so the call can move it past the octets it used. Keep
   a separate pointer to the start of the buffer if it has to be released later. */
ECDSA_SIG* ECDSA_SIG_from_der(ECDSA_SIG** sig, const unsigned char** in, long len);
void ECDSA_SIG_peek_pair(const ECDSA_SIG* sig, const BIGNUM** r, const BIGNUM** s);
const BIGNUM* ECDSA_SIG_peek_r(const ECDSA_SIG* sig);
const BIGNUM* ECDSA_SIG_peek_s(const ECDSA_SIG* sig);
int ECDSA_SIG_adopt_pair(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s);
/* DER adds headers and perhaps a zero byte before each number. For a 256-bit order each integer
   takes up to 2 + 33 bytes, and the sequence header 2 more: 72 in all. */
int ECDSA_max_signature_size(const EC_KEY* key);
/* Computes s = kinv*(e + r*d) mod n, where kinv and r must stem from the same nonce. With n = 19,
   d = 2, e = 5 and k = 3: 3G = (10, 6) gives r = 10, kinv = 13 and s = 13*25 mod 19 = 2. Use a
   pair for one digest only, since two signatures with the same nonce reveal d. */
ECDSA_SIG* ECDSA_do_sign_ex(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key);
ECDSA_SIG* ECDSA_sign_to_record(const unsigned char* dgst, int dlen, EC_KEY* key);
int ECDSA_sign_ex(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                  const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key);
/* No capacity is passed for sig, so the buffer must hold ECDSA_max_signature_size bytes. The
   length in siglen can be smaller and can vary between signatures, because DER drops leading
   zeros. */
int ECDSA_sign_to_der(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                      EC_KEY* key);
/* Does the part of signing that does not depend on the digest, so it can run ahead of time. Its
   two results go together into one later ECDSA_do_sign_ex or ECDSA_sign_ex call. */
int ECDSA_sign_setup(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r);
/* Recomputes the nonce point as (e/s)*G + (r/s)*Q and compares its x modulo n with r. For the
   signature (10, 2) above, 1/s is 10, the factors are 12 and 5, and 12 + 5*2 = 22 = 3 mod 19 leads
   back to 3G with x = 10. */
int ECDSA_do_verify(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key);
/* Compare the result with 1: the error value -1 is also true in a plain condition and would pass
   for a valid signature. */
int ECDSA_verify(int type, const unsigned char* dgst, int dlen, const unsigned char* sig, int siglen, EC_KEY* key);

/* Key DER (SEC 1 ECPrivateKey) and public-key octets. */
EC_KEY* d2i_ECPrivateKey(EC_KEY** key, const unsigned char** in, long len);
int i2d_ECPrivateKey(const EC_KEY* key, unsigned char** out);
/* For a named curve the output is just the object identifier, 10 bytes for prime256v1; explicit
   parameters take far more. */
int i2d_ECPKParameters(const EC_GROUP* group, unsigned char** out);
EC_GROUP* EC_GROUP_decode_ecpkparameters(EC_GROUP** group, const unsigned char** in, long len);
int i2d_ECParameters(const EC_KEY* key, unsigned char** out);
EC_KEY* d2i_ECParameters(EC_KEY** key, const unsigned char** in, long len);
/* The octets carry no curve, and 65 bytes fit P-256 as well as secp256k1. The key passed in
   therefore has to hold its group already. */
EC_KEY* o2i_ECPublicKey(EC_KEY** key, const unsigned char** in, long len);
int i2o_ECPublicKey(const EC_KEY* key, unsigned char** out);

/* A group from parameter records ("group", or the explicit curve); explicit
 * parameters of a built-in curve give that named curve. */
struct varl_param_st;
EC_GROUP* EC_GROUP_new_from_params(const struct varl_param_st* params, VARL_LIBRARY_CONTEXT* libctx,
                                   const char* propq);
/* A copy of every part of the key. */
EC_KEY* EC_KEY_duplicate(const EC_KEY* src);
/* The standard name of a built-in curve ("prime256v1"), or NULL. */
const char* EC_curve_name_of_nid(int nid);
/* Text dumps: the private one when the key holds a scalar, else the
 * public one; the parameters at indent 4. */
int EC_KEY_print_text(struct bio_st* bp, const EC_KEY* key, int indent);
int ECParameters_print_text(struct bio_st* bp, const EC_KEY* key);

#ifdef __cplusplus
}
#endif

#endif
