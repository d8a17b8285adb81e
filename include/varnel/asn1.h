/* The object-identifier record and the DER helpers the object database uses. */
#ifndef VARNEL_ASN1_H
#define VARNEL_ASN1_H

#ifdef __cplusplus
extern "C" {
#endif

#define V_ASN1_UNIVERSAL 0x00
#define V_ASN1_CONSTRUCTED 0x20
#define V_ASN1_OBJECT 6

/* Record flags. Rows of the built-in table have flags 0. */
#define ASN1_OBJECT_FLAG_DYNAMIC 0x01         /* the record is allocated */
#define ASN1_OBJECT_FLAG_DYNAMIC_STRINGS 0x04 /* the names are allocated */
#define ASN1_OBJECT_FLAG_DYNAMIC_DATA 0x08    /* the content is allocated */

typedef struct asn1_object_st {
    const char* sn;
    const char* ln;
    int nid;
    int length; /* content bytes: the DER value without tag and length */
    const unsigned char* data;
    int flags;
} ASN1_OBJECT;

/* Reasons of library 13 (ASN1). */
#define ASN1_R_BUFFER_TOO_SMALL 107
#define ASN1_R_FIRST_NUM_TOO_LARGE 122
#define ASN1_R_INVALID_DIGIT 130
#define ASN1_R_INVALID_SEPARATOR 131
#define ASN1_R_MISSING_SECOND_NUMBER 138
#define ASN1_R_SECOND_NUMBER_TOO_LARGE 147
#define ASN1_R_BAD_OBJECT_HEADER 102
#define ASN1_R_WRONG_TAG 168
#define ASN1_R_INVALID_OBJECT_ENCODING 216
#define ASN1_R_ADDING_OBJECT 171
#define ASN1_R_ERROR_LOADING_SECTION 172

ASN1_OBJECT* ASN1_OBJECT_new(void);
void ASN1_OBJECT_destroy(ASN1_OBJECT* a);
/* Content bytes of a dotted OID (len -1: NUL-terminated); with out NULL only
 * the count. 0 on error. */
int a2d_ASN1_OBJECT(unsigned char* out, int olen, const char* buf, int num);
/* Identifier, length and content octets together; -1 on overflow. */
int ASN1_total_length(int constructed, int length, int tag);
void ASN1_write_header(unsigned char** pp, int constructed, int length, int tag, int xclass);
/* One primitive OBJECT IDENTIFIER (tag 6); *pp is advanced past it. */
ASN1_OBJECT* d2i_ASN1_OBJECT(ASN1_OBJECT** a, const unsigned char** pp, long length);

#ifdef __cplusplus
}
#endif

#endif
