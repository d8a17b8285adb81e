/* Attributes {object, SET OF ANY} and attribute lists, as the codec's
 * PKCS#8 type uses them. */
#ifndef TAMZEL_INTERNAL_X509_ATTRIBUTE_H
#define TAMZEL_INTERNAL_X509_ATTRIBUTE_H

#include "varnel/asn1.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_attributes_st {
    ASN1_OBJECT* object;
    VARNEL_PTR_STACK* set; /* of ASN1_TYPE */
} X509_ATTRIBUTE;

const struct ASN1_ITEM_st* X509_ATTRIBUTE_item(void);
X509_ATTRIBUTE* X509_ATTRIBUTE_create(void);
void X509_ATTRIBUTE_destroy(X509_ATTRIBUTE* a);
X509_ATTRIBUTE* X509_ATTRIBUTE_from_der(X509_ATTRIBUTE** a, const unsigned char** in, long len);
int X509_ATTRIBUTE_to_der(const X509_ATTRIBUTE* a, unsigned char** out);
VARNEL_PTR_STACK* X509at_add1_attr(VARNEL_PTR_STACK** list, const X509_ATTRIBUTE* attr);
VARNEL_PTR_STACK* X509at_add1_attr_from_OBJ(VARNEL_PTR_STACK** list, const ASN1_OBJECT* obj, int type,
                                            const unsigned char* bytes, int len);
VARNEL_PTR_STACK* X509at_add1_attr_from_NID(VARNEL_PTR_STACK** list, int nid, int type, const unsigned char* bytes,
                                            int len);

#ifdef __cplusplus
}
#endif

#endif
