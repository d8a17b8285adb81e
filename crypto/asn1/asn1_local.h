// Shared by the ASN.1 codec's files.
#ifndef TAMZEL_CRYPTO_ASN1_LOCAL_H
#define TAMZEL_CRYPTO_ASN1_LOCAL_H

#include "internal/err.h"
#include "varnel/asn1t.h"

// Records an ASN.1 error under a function name the callers read back.
#define ASN1_RAISE_AS(func, reason) varl_err_raise(ERR_LIB_ASN1, (reason), __FILE__, __LINE__, (func))

extern "C" {
// Content octets of the primitive types, used by the template codec.
ASN1_INTEGER* varl_c2i_ASN1_INTEGER(ASN1_INTEGER** a, const unsigned char** pp, long len);
int asn1_integer_to_content(const ASN1_INTEGER* a, unsigned char** pp);
size_t c2i_ibuf(unsigned char* b, int* pneg, const unsigned char* p, size_t plen);
int varl_c2i_uint64_int(uint64_t* ret, int* neg, const unsigned char** pp, long len);
int asn1_uint64_to_content(unsigned char* p, uint64_t r, int neg);
int asn1_string_get_int64(int64_t* pr, const ASN1_STRING* a, int itype);
ASN1_STRING* bn_to_asn1_string(const struct bignum_st* bn, ASN1_STRING* ai, int atype);
struct bignum_st* asn1_string_to_bn(const ASN1_INTEGER* ai, struct bignum_st* bn, int itype);
ASN1_OBJECT* varl_c2i_ASN1_OBJECT(ASN1_OBJECT** a, const unsigned char** pp, long len);
int asn1_bit_string_to_content(const ASN1_BIT_STRING* a, unsigned char** pp);
ASN1_BIT_STRING* varl_c2i_ASN1_BIT_STRING(ASN1_BIT_STRING** a, const unsigned char** pp, long len);
}

#endif
