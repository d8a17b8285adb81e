/* Attributes {object, SET OF ANY} and attribute lists. */
#ifndef TAMZEL_INTERNAL_X509_ATTRIBUTE_H
#define TAMZEL_INTERNAL_X509_ATTRIBUTE_H

#include "varnel/asn1.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares a record that pairs one object identifier with a stack of values, and C-linkage calls
   that work on a single attribute or on a list of them. A list has no type of its own: it is a
   plain VARNEL_PTR_STACK, the same type that holds one attribute's values, so the compiler cannot
   tell the two apart. Creating and adding calls take the address of the caller's pointer, while
   searching, reading and removing calls take the list itself. The attributes field of a
   certificate request's info record is such a list. */
typedef struct x509_attributes_st {
    ASN1_OBJECT* object;
    /* The stack holds untyped pointers, so pushing anything but an ASN1_TYPE compiles without a
       warning. */
    VARNEL_PTR_STACK* set; /* of ASN1_TYPE */
} X509_ATTRIBUTE;

const struct ASN1_ITEM_st* X509_ATTRIBUTE_item(void);
X509_ATTRIBUTE* X509_ATTRIBUTE_create(void);
void X509_ATTRIBUTE_destroy(X509_ATTRIBUTE* a);
void X509_ATTRIBUTE_release(X509_ATTRIBUTE* a);
X509_ATTRIBUTE* X509_ATTRIBUTE_clone(const X509_ATTRIBUTE* a);
/* An attribute of the NID holding one value, which it takes over. */
X509_ATTRIBUTE* X509_ATTRIBUTE_build(int nid, int type, void* value);
int X509_ATTRIBUTE_copy_object(X509_ATTRIBUTE* attr, const ASN1_OBJECT* obj);
/* type may carry the multi-byte input flag 0x1000; len -1 copies data as a
 * value of the type; type 0 adds no value. */
int X509_ATTRIBUTE_set1_data(X509_ATTRIBUTE* attr, int type, const void* data, int len);
X509_ATTRIBUTE* X509_ATTRIBUTE_create_by_OBJ(X509_ATTRIBUTE** slot, const ASN1_OBJECT* obj, int type,
                                             const void* data, int len);
X509_ATTRIBUTE* X509_ATTRIBUTE_create_by_NID(X509_ATTRIBUTE** slot, int nid, int type, const void* data, int len);
X509_ATTRIBUTE* X509_ATTRIBUTE_create_by_txt(X509_ATTRIBUTE** slot, const char* name, int type,
                                             const unsigned char* data, int len);
ASN1_OBJECT* X509_ATTRIBUTE_object(X509_ATTRIBUTE* attr);
int X509_ATTRIBUTE_value_count(const X509_ATTRIBUTE* attr);
ASN1_TYPE* X509_ATTRIBUTE_value_at(const X509_ATTRIBUTE* attr, int idx);
/* The result is an untyped pointer, so the caller must cast it to match the type it asked for. */
void* X509_ATTRIBUTE_get0_data(X509_ATTRIBUTE* attr, int idx, int type, void* unused);
/* -1 for a NULL list. */
int X509at_count(const VARNEL_PTR_STACK* list);
int X509at_find_by_OBJ(const VARNEL_PTR_STACK* list, const ASN1_OBJECT* obj, int lastpos);
int X509at_find_by_NID(const VARNEL_PTR_STACK* list, int nid, int lastpos);
void* X509at_data_by_OBJ(const VARNEL_PTR_STACK* list, const ASN1_OBJECT* obj, int lastpos, int type);
/* A loop over the entries needs a signed index: X509at_count gives -1 for a NULL list, which an
   unsigned comparison turns into a huge bound. */
X509_ATTRIBUTE* X509at_entry_at(const VARNEL_PTR_STACK* list, int loc);
X509_ATTRIBUTE* X509at_remove_at(VARNEL_PTR_STACK* list, int loc);
VARNEL_PTR_STACK* X509at_add1_attr_from_txt(VARNEL_PTR_STACK** list, const char* name, int type,
                                            const unsigned char* bytes, int len);
/* The input position goes in by address, so pass a copy of the pointer if the start of the buffer
   is needed later. */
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
