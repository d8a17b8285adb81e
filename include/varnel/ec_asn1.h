/* X9.62 / SEC 1 domain parameters and the SEC 1 private key as ASN.1
 * values of the table-driven codec, and the group conversions both ways. */
#ifndef VARNEL_EC_ASN1_H
#define VARNEL_EC_ASN1_H

#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/ec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Holds the middle exponents of a binary-field polynomial x^m + x^k3 + x^k2 + x^k1 + 1; m itself
   sits in the enclosing X9_62_CHARACTERISTIC_TWO. X9.62 orders them 0 < k1 < k2 < k3 < m: the
   163-bit NIST fields have m = 163 and k1, k2, k3 = 3, 6, 7. */
typedef struct x9_62_pentanomial_st {
    int32_t k1;
    int32_t k2;
    int32_t k3;
} X9_62_PENTANOMIAL;

typedef struct x9_62_characteristic_two_st {
    int32_t m;
    ASN1_OBJECT* type;
    /* The object identifier in type decides which member is live, so set or test type before
       touching p. The members share storage, and reading the wrong one reinterprets a pointer to
       another structure. ptr is the untyped view of the same pointer. */
    union {
        char* ptr;
        ASN1_NULL* onBasis;
        ASN1_INTEGER* tpBasis;
        X9_62_PENTANOMIAL* ppBasis;
        ASN1_TYPE* other;
    } p;
} X9_62_CHARACTERISTIC_TWO;

typedef struct x9_62_fieldid_st {
    ASN1_OBJECT* fieldType;
    /* Follows fieldType in the same way: an integer p for a prime field, the nested structure for
       a binary one. Changing fieldType without replacing p leaves the two in disagreement. */
    union {
        char* ptr;
        ASN1_INTEGER* prime;
        X9_62_CHARACTERISTIC_TWO* char_two;
        ASN1_TYPE* other;
    } p;
} X9_62_FIELDID;

typedef struct x9_62_curve_st {
    /* The coefficients are field elements written as octet strings, not ASN.1 integers, so leading
       zero octets count. X9.62 gives them the full field width: a 521-bit field needs 66 octets. */
    ASN1_OCTET_STRING* a;
    ASN1_OCTET_STRING* b;
    ASN1_BIT_STRING* seed;
} X9_62_CURVE;

typedef struct ec_parameters_st {
    int32_t version;
    X9_62_FIELDID* fieldID;
    X9_62_CURVE* curve;
    ASN1_OCTET_STRING* base;
    ASN1_INTEGER* order;
    /* Optional in X9.62, as is the curve's seed, so code reading a decoded value must allow for
       NULL in both. */
    ASN1_INTEGER* cofactor;
} ECPARAMETERS;

/* type: 0 named curve, 1 explicit parameters, 2 implicitly CA. */
typedef struct ecpk_parameters_st {
    int32_t type;
    union {
        ASN1_OBJECT* named_curve;
        ECPARAMETERS* parameters;
        ASN1_NULL* implicitlyCA;
    } value;
} ECPKPARAMETERS;

typedef struct ec_privatekey_st {
    int32_t version;
    ASN1_OCTET_STRING* privateKey;
    /* SEC 1 makes parameters and publicKey optional. A key found inside a container that already
       names the curve may come without parameters, and the group must then be supplied from there. */
    ECPKPARAMETERS* parameters;
    ASN1_BIT_STRING* publicKey;
} EC_PRIVATEKEY;

const struct ASN1_ITEM_st* X9_62_PENTANOMIAL_item(void);
X9_62_PENTANOMIAL* X9_62_PENTANOMIAL_create(void);
void X9_62_PENTANOMIAL_destroy(X9_62_PENTANOMIAL* a);
const struct ASN1_ITEM_st* X9_62_CHARACTERISTIC_TWO_item(void);
X9_62_CHARACTERISTIC_TWO* X9_62_CHARACTERISTIC_TWO_create(void);
void X9_62_CHARACTERISTIC_TWO_destroy(X9_62_CHARACTERISTIC_TWO* a);
const struct ASN1_ITEM_st* X9_62_FIELDID_item(void);
const struct ASN1_ITEM_st* X9_62_CURVE_item(void);
const struct ASN1_ITEM_st* ECPARAMETERS_item(void);
ECPARAMETERS* ECPARAMETERS_create(void);
void ECPARAMETERS_destroy(ECPARAMETERS* a);
const struct ASN1_ITEM_st* ECPKPARAMETERS_item(void);
ECPKPARAMETERS* ECPKPARAMETERS_create(void);
void ECPKPARAMETERS_destroy(ECPKPARAMETERS* a);
ECPKPARAMETERS* ECPKPARAMETERS_from_der(ECPKPARAMETERS** a, const unsigned char** in, long len);
int ECPKPARAMETERS_to_der(const ECPKPARAMETERS* a, unsigned char** out);
const struct ASN1_ITEM_st* EC_PRIVATEKEY_item(void);
EC_PRIVATEKEY* EC_PRIVATEKEY_create(void);
void EC_PRIVATEKEY_destroy(EC_PRIVATEKEY* a);
EC_PRIVATEKEY* EC_PRIVATEKEY_from_der(EC_PRIVATEKEY** a, const unsigned char** in, long len);
int EC_PRIVATEKEY_to_der(const EC_PRIVATEKEY* a, unsigned char** out);
/* The selectors of the two typed fields: by basis type, by field type. */
const struct asn1_selector_def_st* X9_62_CHARACTERISTIC_TWO_selector(void);
const struct asn1_selector_def_st* X9_62_FIELDID_selector(void);

ECPARAMETERS* EC_GROUP_get_ecparameters(const EC_GROUP* group, ECPARAMETERS* params);
ECPKPARAMETERS* EC_GROUP_get_ecpkparameters(const EC_GROUP* group, ECPKPARAMETERS* params);
EC_GROUP* EC_GROUP_new_from_ecparameters(const ECPARAMETERS* params);
EC_GROUP* EC_GROUP_new_from_ecpkparameters(const ECPKPARAMETERS* params);

#ifdef __cplusplus
}
#endif

#endif
