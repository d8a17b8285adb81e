/* ASN.1 values: identifier and length octets, the string record that carries
 * INTEGER, ENUMERATED, BIT STRING, OCTET STRING and the character strings,
 * and the object-identifier record. */
#ifndef VARNEL_ASN1_H
#define VARNEL_ASN1_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Identifier classes and the constructed bit. */
#define V_ASN1_UNIVERSAL 0x00
#define V_ASN1_APPLICATION 0x40
#define V_ASN1_CONTEXT_SPECIFIC 0x80
#define V_ASN1_PRIVATE 0xc0
#define V_ASN1_CONSTRUCTED 0x20
#define V_ASN1_PRIMITIVE_TAG 0x1f

/* Universal tags, and the pseudo-tags used where a tag is expected. */
#define V_ASN1_UNDEF (-1)
#define V_ASN1_OTHER (-3)
#define V_ASN1_ANY (-4)
#define V_ASN1_EOC 0
#define V_ASN1_BOOLEAN 1
#define V_ASN1_INTEGER 2
#define V_ASN1_BIT_STRING 3
#define V_ASN1_OCTET_STRING 4
#define V_ASN1_NULL 5
#define V_ASN1_OBJECT 6
#define V_ASN1_OBJECT_DESCRIPTOR 7
#define V_ASN1_EXTERNAL 8
#define V_ASN1_REAL 9
#define V_ASN1_ENUMERATED 10
#define V_ASN1_UTF8STRING 12
#define V_ASN1_SEQUENCE 16
#define V_ASN1_SET 17
#define V_ASN1_NUMERICSTRING 18
#define V_ASN1_PRINTABLESTRING 19
#define V_ASN1_T61STRING 20
#define V_ASN1_VIDEOTEXSTRING 21
#define V_ASN1_IA5STRING 22
#define V_ASN1_UTCTIME 23
#define V_ASN1_GENERALIZEDTIME 24
#define V_ASN1_GRAPHICSTRING 25
#define V_ASN1_VISIBLESTRING 26
#define V_ASN1_GENERALSTRING 27
#define V_ASN1_UNIVERSALSTRING 28
#define V_ASN1_BMPSTRING 30
/* Added to the type of a negative INTEGER or ENUMERATED. */
#define V_ASN1_NEG 0x100
#define V_ASN1_NEG_INTEGER (V_ASN1_NEG | V_ASN1_INTEGER)
#define V_ASN1_NEG_ENUMERATED (V_ASN1_NEG | V_ASN1_ENUMERATED)

/* Result word of ASN1_get_object. */
#define ASN1_HEADER_ERROR 0x80
#define ASN1_HEADER_CONSTRUCTED 0x20
#define ASN1_HEADER_INDEFINITE 0x01

/* The string record. */
#define ASN1_STRING_FLAG_BITS_LEFT 0x08 /* the low three bits hold the unused-bit count */
#define ASN1_STRING_FLAG_NDEF 0x10      /* the bytes are not owned by the record */
#define ASN1_STRING_FLAG_MSTRING 0x40
#define ASN1_STRING_FLAG_EMBED 0x80 /* the record lies inside another value */

typedef struct asn1_string_st {
    int32_t length;
    int32_t type;
    unsigned char* data;
    int32_t flags;
} ASN1_STRING;

typedef ASN1_STRING ASN1_INTEGER;
typedef ASN1_STRING ASN1_ENUMERATED;
typedef ASN1_STRING ASN1_BIT_STRING;
typedef ASN1_STRING ASN1_OCTET_STRING;
typedef ASN1_STRING ASN1_PRINTABLESTRING;
typedef ASN1_STRING ASN1_T61STRING;
typedef ASN1_STRING ASN1_IA5STRING;
typedef ASN1_STRING ASN1_UTF8STRING;
typedef ASN1_STRING ASN1_BMPSTRING;
typedef ASN1_STRING ASN1_UNIVERSALSTRING;
typedef ASN1_STRING ASN1_GENERALSTRING;
typedef ASN1_STRING ASN1_VISIBLESTRING;
typedef ASN1_STRING ASN1_UTCTIME;
typedef ASN1_STRING ASN1_GENERALIZEDTIME;
typedef ASN1_STRING ASN1_TIME;

/* Object record flags. Rows of the built-in table have flags 0. */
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

struct bio_st;
struct bignum_st;
struct varnel_ptr_stack_st;
struct varl_library_context_st;

/* Reasons of library 13 (ASN1). */
#define ASN1_R_AUX_ERROR 100
#define ASN1_R_BAD_OBJECT_HEADER 102
#define ASN1_R_BOOLEAN_IS_WRONG_LENGTH 106
#define ASN1_R_BUFFER_TOO_SMALL 107
#define ASN1_R_DATA_IS_WRONG 109
#define ASN1_R_DECODE_ERROR 110
#define ASN1_R_ENCODE_ERROR 112
#define ASN1_R_CIPHER_HAS_NO_OBJECT_IDENTIFIER 113
#define ASN1_R_ERROR_SETTING_CIPHER_PARAMS 114
#define ASN1_R_EXPECTING_AN_INTEGER 115
#define ASN1_R_EXPECTING_AN_OBJECT 116
#define ASN1_R_EXPLICIT_LENGTH_MISMATCH 119
#define ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED 120
#define ASN1_R_FIELD_MISSING 121
#define ASN1_R_FIRST_NUM_TOO_LARGE 122
#define ASN1_R_HEADER_TOO_LONG 123
#define ASN1_R_ILLEGAL_CHARACTERS 124
#define ASN1_R_ILLEGAL_NULL 125
#define ASN1_R_ILLEGAL_OPTIONAL_ANY 126
#define ASN1_R_ILLEGAL_TAGGED_ANY 127
#define ASN1_R_INTEGER_TOO_LARGE_FOR_LONG 128
#define ASN1_R_INVALID_BIT_STRING_BITS_LEFT 129
#define ASN1_R_INVALID_DIGIT 130
#define ASN1_R_INVALID_SEPARATOR 131
#define ASN1_R_INVALID_BMPSTRING_LENGTH 132
#define ASN1_R_INVALID_UNIVERSALSTRING_LENGTH 133
#define ASN1_R_INVALID_UTF8STRING 134
#define ASN1_R_MISSING_EOC 137
#define ASN1_R_MISSING_SECOND_NUMBER 138
#define ASN1_R_MSTRING_NOT_UNIVERSAL 139
#define ASN1_R_MSTRING_WRONG_TAG 140
#define ASN1_R_NON_HEX_CHARACTERS 141
#define ASN1_R_NO_MATCHING_CHOICE_TYPE 143
#define ASN1_R_NULL_IS_WRONG_LENGTH 144
#define ASN1_R_ODD_NUMBER_OF_CHARS 145
#define ASN1_R_SECOND_NUMBER_TOO_LARGE 147
#define ASN1_R_SEQUENCE_LENGTH_MISMATCH 148
#define ASN1_R_SEQUENCE_NOT_CONSTRUCTED 149
#define ASN1_R_SHORT_LINE 150
#define ASN1_R_STRING_TOO_LONG 151
#define ASN1_R_STRING_TOO_SHORT 152
#define ASN1_R_NOT_ENOUGH_DATA 142
#define ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM 161
#define ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM 199
#define ASN1_R_WRONG_PUBLIC_KEY_TYPE 200
#define ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED 208
#define ASN1_R_UNSUPPORTED_TYPE 196
#define ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE 163
#define ASN1_R_UNKNOWN_OBJECT_TYPE 162
#define ASN1_R_OBJECT_NOT_KNOWN_FOR_MD 105
#define ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE 167
#define ASN1_R_CONTEXT_NOT_INITIALISED 217
#define ASN1_R_TOO_LONG 155
#define ASN1_R_TYPE_NOT_CONSTRUCTED 156
#define ASN1_R_UNEXPECTED_EOC 159
#define ASN1_R_UNKNOWN_FORMAT 160
#define ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE 164
#define ASN1_R_WRONG_TAG 168
#define ASN1_R_ILLEGAL_OPTIONS_ON_ITEM_TEMPLATE 170
#define ASN1_R_ADDING_OBJECT 171
#define ASN1_R_ERROR_LOADING_SECTION 172
#define ASN1_R_LENGTH_TOO_LONG 173
#define ASN1_R_ERROR_GETTING_TIME 174
#define ASN1_R_TYPE_NOT_PRIMITIVE 195
#define ASN1_R_NESTED_ASN1_STRING 197
#define ASN1_R_NESTED_TOO_DEEP 201
#define ASN1_R_BMPSTRING_IS_WRONG_LENGTH 214
#define ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH 215
#define ASN1_R_INVALID_OBJECT_ENCODING 216
#define ASN1_R_ILLEGAL_PADDING 221
#define ASN1_R_ILLEGAL_ZERO_CONTENT 222
#define ASN1_R_TOO_LARGE 223
#define ASN1_R_TOO_SMALL 224
#define ASN1_R_WRONG_INTEGER_TYPE 225
#define ASN1_R_ILLEGAL_NEGATIVE_VALUE 226
#define ASN1_R_INVALID_SCRYPT_PARAMETERS 227
#define ASN1_R_UNKNOWN_DIGEST 229
#define ASN1_R_BAD_TEMPLATE 230
#define ASN1_R_INVALID_STRING_TABLE_VALUE 231
#define ASN1_R_INVALID_VALUE 232
#define ASN1_R_UNKNOWN_TAG 233
#define ASN1_R_MISSING_VALUE 234
#define ASN1_R_ILLEGAL_NESTED_TAGGING 235
#define ASN1_R_ILLEGAL_IMPLICIT_TAG 236
#define ASN1_R_DEPTH_EXCEEDED 237
#define ASN1_R_INVALID_NUMBER 238
#define ASN1_R_INVALID_MODIFIER 239
#define ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG 240
#define ASN1_R_ILLEGAL_NULL_VALUE 241
#define ASN1_R_NOT_ASCII_FORMAT 242
#define ASN1_R_ILLEGAL_BOOLEAN 243
#define ASN1_R_INTEGER_NOT_ASCII_FORMAT 244
#define ASN1_R_ILLEGAL_INTEGER 245
#define ASN1_R_OBJECT_NOT_ASCII_FORMAT 246
#define ASN1_R_ILLEGAL_OBJECT 247
#define ASN1_R_TIME_NOT_ASCII_FORMAT 248
#define ASN1_R_ILLEGAL_TIME_VALUE 249
#define ASN1_R_ILLEGAL_FORMAT 250
#define ASN1_R_ILLEGAL_HEX 251
#define ASN1_R_LIST_ERROR 252
#define ASN1_R_ILLEGAL_BITSTRING_FORMAT 253
#define ASN1_R_MIME_PARSE_ERROR 254
#define ASN1_R_MIME_NO_CONTENT_TYPE 255
#define ASN1_R_INVALID_MIME_TYPE 256
#define ASN1_R_NO_CONTENT_TYPE 257
#define ASN1_R_NO_MULTIPART_BOUNDARY 258
#define ASN1_R_NO_MULTIPART_BODY_FAILURE 259
#define ASN1_R_MIME_SIG_PARSE_ERROR 260
#define ASN1_R_NO_SIG_CONTENT_TYPE 261
#define ASN1_R_SIG_INVALID_MIME_TYPE 262
#define ASN1_R_ASN1_SIG_PARSE_ERROR 263
#define ASN1_R_ASN1_PARSE_ERROR 264
#define ASN1_R_STREAMING_NOT_SUPPORTED 265

/* Identifier and length octets. The result word has ASN1_HEADER_ERROR on
 * failure; then the cursor has not moved. */
#if defined(__GNUC__)
__attribute__((warn_unused_result))
#endif
int ASN1_get_object(const unsigned char** pp, long* plength, int* ptag, int* pclass, long max);
/* form: 0 primitive, 1 constructed, 2 constructed with indefinite length. */
void ASN1_write_header(unsigned char** pp, int form, int length, int tag, int xclass);
int ASN1_write_end_of_contents(unsigned char** pp);
/* Identifier, length and content octets together; -1 on overflow. */
int ASN1_total_length(int form, int length, int tag);
int ASN1_skip_end_of_contents(unsigned char** pp, long length);
int ASN1_skip_end_of_contents_const(const unsigned char** pp, long length);

/* The string record. */
int ASN1_STRING_set(ASN1_STRING* str, const void* data, int len);
int ASN1_STRING_copy_into(ASN1_STRING* dst, const ASN1_STRING* src);
void ASN1_STRING_adopt(ASN1_STRING* str, void* data, int len);
ASN1_STRING* ASN1_STRING_type_new(int type);
ASN1_STRING* ASN1_STRING_create(void);
ASN1_STRING* ASN1_STRING_clone(const ASN1_STRING* str);
int ASN1_STRING_compare(const ASN1_STRING* a, const ASN1_STRING* b);
void ASN1_STRING_destroy(ASN1_STRING* a);
void ASN1_STRING_destroy_cleansed(ASN1_STRING* a);
void ASN1_STRING_release_embedded(ASN1_STRING* a, int embedded);
int ASN1_STRING_get_length(const ASN1_STRING* x);
int ASN1_STRING_get_type(const ASN1_STRING* x);
const unsigned char* ASN1_STRING_data_ptr(const ASN1_STRING* x);
unsigned char* ASN1_STRING_data_mutable(ASN1_STRING* x);
void ASN1_STRING_set_length(ASN1_STRING* x, int len);
/* The strings' bytes joined with sep (NULL: none); NULL past a non-zero max. */
char* varl_asn1_utf8_stack_to_text(const struct varnel_ptr_stack_st* list, const char* sep, size_t max_len);

/* INTEGER and ENUMERATED: sign in the type, minimal magnitude in the bytes. */
ASN1_INTEGER* ASN1_INTEGER_clone(const ASN1_INTEGER* x);
int ASN1_INTEGER_compare(const ASN1_INTEGER* x, const ASN1_INTEGER* y);
ASN1_INTEGER* d2i_ASN1_UINTEGER(ASN1_INTEGER** a, const unsigned char** pp, long length);
int ASN1_INTEGER_assign_long(ASN1_INTEGER* a, long v);
long ASN1_INTEGER_value(const ASN1_INTEGER* a);
ASN1_INTEGER* ASN1_INTEGER_from_bignum(const struct bignum_st* bn, ASN1_INTEGER* ai);
struct bignum_st* ASN1_INTEGER_to_bignum(const ASN1_INTEGER* ai, struct bignum_st* bn);
int ASN1_ENUMERATED_assign_long(ASN1_ENUMERATED* a, long v);
long ASN1_ENUMERATED_value(const ASN1_ENUMERATED* a);
ASN1_ENUMERATED* ASN1_ENUMERATED_from_bignum(const struct bignum_st* bn, ASN1_ENUMERATED* ai);
struct bignum_st* ASN1_ENUMERATED_to_bignum(const ASN1_ENUMERATED* ai, struct bignum_st* bn);
int ASN1_ENUMERATED_read_int64(int64_t* pr, const ASN1_ENUMERATED* a);
int ASN1_ENUMERATED_assign_int64(ASN1_ENUMERATED* a, int64_t r);
int ASN1_INTEGER_read_int64(int64_t* pr, const ASN1_INTEGER* a);
int ASN1_INTEGER_read_uint64(uint64_t* pr, const ASN1_INTEGER* a);
int ASN1_INTEGER_assign_int64(ASN1_INTEGER* a, int64_t r);
int ASN1_INTEGER_assign_uint64(ASN1_INTEGER* a, uint64_t r);

/* OBJECT IDENTIFIER. */
ASN1_OBJECT* ASN1_OBJECT_new(void);
void ASN1_OBJECT_destroy(ASN1_OBJECT* a);
int i2d_ASN1_OBJECT(const ASN1_OBJECT* a, unsigned char** pp);
/* One primitive OBJECT IDENTIFIER (tag 6); *pp is advanced past it. */
ASN1_OBJECT* d2i_ASN1_OBJECT(ASN1_OBJECT** a, const unsigned char** pp, long length);
int i2a_ASN1_OBJECT(struct bio_st* bp, const ASN1_OBJECT* a);
int ASN1_OBJECT_to_text(char* buf, int buf_len, const ASN1_OBJECT* a);
/* Content bytes of a dotted OID (len -1: NUL-terminated); with out NULL only
 * the count. 0 on error. */
int a2d_ASN1_OBJECT(unsigned char* out, int olen, const char* buf, int num);
ASN1_OBJECT* ASN1_OBJECT_build(int nid, const unsigned char* data, int len, const char* sn, const char* ln);

/* BIT STRING and OCTET STRING. */
int ASN1_BIT_STRING_assign(ASN1_BIT_STRING* a, const unsigned char* d, int length);
int ASN1_BIT_STRING_set_bit(ASN1_BIT_STRING* a, int n, int value);
int ASN1_BIT_STRING_test_bit(const ASN1_BIT_STRING* a, int n);
int ASN1_BIT_STRING_within_mask(const ASN1_BIT_STRING* a, const unsigned char* flags, int flags_len);
ASN1_OCTET_STRING* ASN1_OCTET_STRING_clone(const ASN1_OCTET_STRING* a);
int ASN1_OCTET_STRING_compare(const ASN1_OCTET_STRING* a, const ASN1_OCTET_STRING* b);
int ASN1_OCTET_STRING_assign(ASN1_OCTET_STRING* str, const unsigned char* data, int len);

/* ANY: a value of any universal type. */
typedef struct asn1_type_st {
    int type; /* universal tag, V_ASN1_OTHER, or -1 while empty */
    union {
        char* ptr;
        int boolean;
        ASN1_STRING* asn1_string;
        ASN1_OBJECT* object;
        ASN1_INTEGER* integer;
        ASN1_OCTET_STRING* octet_string;
        ASN1_BIT_STRING* bit_string;
        ASN1_STRING* sequence;
    } value;
} ASN1_TYPE;

struct ASN1_ITEM_st;
struct ASN1_VALUE_st;

int ASN1_TYPE_get_kind(const ASN1_TYPE* a);
void ASN1_TYPE_assign(ASN1_TYPE* a, int type, void* value);
int ASN1_TYPE_assign_copy(ASN1_TYPE* a, int type, const void* value);
int ASN1_TYPE_compare(const ASN1_TYPE* a, const ASN1_TYPE* b);
ASN1_TYPE* ASN1_TYPE_encode_sequence(const struct ASN1_ITEM_st* it, void* value, ASN1_TYPE** t);
void* ASN1_TYPE_decode_sequence(const struct ASN1_ITEM_st* it, const ASN1_TYPE* t);

/* The generic codec: any value of any declared item. */
struct ASN1_VALUE_st* ASN1_item_decode(struct ASN1_VALUE_st** val, const unsigned char** in, long len,
                                       const struct ASN1_ITEM_st* it);
struct ASN1_VALUE_st* ASN1_item_decode_ex(struct ASN1_VALUE_st** val, const unsigned char** in, long len,
                                          const struct ASN1_ITEM_st* it, struct varl_library_context_st* libctx,
                                          const char* propq);
int ASN1_item_encode(const struct ASN1_VALUE_st* val, unsigned char** out, const struct ASN1_ITEM_st* it);
int ASN1_item_encode_indefinite(const struct ASN1_VALUE_st* val, unsigned char** out, const struct ASN1_ITEM_st* it);
int ASN1_item_ex_i2d(const struct ASN1_VALUE_st** pval, unsigned char** out, const struct ASN1_ITEM_st* it, int tag,
                     int aclass);
/* Encode and decode functions of the old calling form. */
typedef int ASN1_encode_fn(const void* value, unsigned char** out);
typedef void* ASN1_decode_fn(void** value, const unsigned char** in, long len);
struct bio_st;
struct buf_mem_st;
void* ASN1_dup(ASN1_encode_fn* i2d, ASN1_decode_fn* d2i, const void* x);
void* ASN1_item_dup(const struct ASN1_ITEM_st* it, const void* x);
/* One whole element read from a BIO (never a byte past it) and decoded. */
void* ASN1_decode_bio(void* (*xnew)(void), ASN1_decode_fn* d2i, struct bio_st* in, void** x);
struct ASN1_VALUE_st* ASN1_item_decode_bio(const struct ASN1_ITEM_st* it, struct bio_st* in,
                                           struct ASN1_VALUE_st** x);
struct ASN1_VALUE_st* ASN1_item_decode_bio_ex(const struct ASN1_ITEM_st* it, struct bio_st* in,
                                              struct ASN1_VALUE_st** x, struct varl_library_context_st* libctx,
                                              const char* propq);
int ASN1_i2d_bio(ASN1_encode_fn* i2d, struct bio_st* out, const void* x);
int ASN1_item_i2d_bio(const struct ASN1_ITEM_st* it, struct bio_st* out, const struct ASN1_VALUE_st* x);
struct bio_st* ASN1_item_i2d_mem_bio(const struct ASN1_ITEM_st* it, const struct ASN1_VALUE_st* val);
/* Length of the element read into a new buffer, -1 on failure. */
int asn1_d2i_read_bio(struct bio_st* in, struct buf_mem_st** pb);
struct ASN1_VALUE_st* ASN1_item_create(const struct ASN1_ITEM_st* it);
struct ASN1_VALUE_st* ASN1_item_create_ex(const struct ASN1_ITEM_st* it, struct varl_library_context_st* libctx,
                                          const char* propq);
int ASN1_item_create_in_place(struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it);
void ASN1_item_release(struct ASN1_VALUE_st* val, const struct ASN1_ITEM_st* it);
void ASN1_item_release_in_place(struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it);

/* The universal items: accessor, create, destroy, from DER, to DER. */
#define VARNEL_ASN1_UNIVERSAL(name, type)                                              \
    const struct ASN1_ITEM_st* name##_item(void);                                      \
    type* name##_create(void);                                                         \
    void name##_destroy(type* a);                                                      \
    type* name##_from_der(type** a, const unsigned char** in, long len);               \
    int name##_to_der(const type* a, unsigned char** out);
VARNEL_ASN1_UNIVERSAL(ASN1_OCTET_STRING, ASN1_OCTET_STRING)
VARNEL_ASN1_UNIVERSAL(ASN1_INTEGER, ASN1_INTEGER)
VARNEL_ASN1_UNIVERSAL(ASN1_ENUMERATED, ASN1_ENUMERATED)
VARNEL_ASN1_UNIVERSAL(ASN1_BIT_STRING, ASN1_BIT_STRING)
VARNEL_ASN1_UNIVERSAL(ASN1_UTF8STRING, ASN1_UTF8STRING)
VARNEL_ASN1_UNIVERSAL(ASN1_PRINTABLESTRING, ASN1_PRINTABLESTRING)
VARNEL_ASN1_UNIVERSAL(ASN1_T61STRING, ASN1_T61STRING)
VARNEL_ASN1_UNIVERSAL(ASN1_IA5STRING, ASN1_IA5STRING)
VARNEL_ASN1_UNIVERSAL(ASN1_GENERALSTRING, ASN1_GENERALSTRING)
VARNEL_ASN1_UNIVERSAL(ASN1_UTCTIME, ASN1_UTCTIME)
VARNEL_ASN1_UNIVERSAL(ASN1_GENERALIZEDTIME, ASN1_GENERALIZEDTIME)
VARNEL_ASN1_UNIVERSAL(ASN1_VISIBLESTRING, ASN1_VISIBLESTRING)
VARNEL_ASN1_UNIVERSAL(ASN1_UNIVERSALSTRING, ASN1_UNIVERSALSTRING)
VARNEL_ASN1_UNIVERSAL(ASN1_BMPSTRING, ASN1_BMPSTRING)
VARNEL_ASN1_UNIVERSAL(ASN1_PRINTABLE, ASN1_STRING)
VARNEL_ASN1_UNIVERSAL(DISPLAYTEXT, ASN1_STRING)
VARNEL_ASN1_UNIVERSAL(DIRECTORYSTRING, ASN1_STRING)
/* ASN1_NULL values are the marker 1 when present. */
typedef int ASN1_NULL;
const struct ASN1_ITEM_st* ASN1_NULL_item(void);
ASN1_NULL* ASN1_NULL_create(void);
void ASN1_NULL_destroy(ASN1_NULL* a);
ASN1_NULL* ASN1_NULL_from_der(ASN1_NULL** a, const unsigned char** in, long len);
int ASN1_NULL_to_der(const ASN1_NULL* a, unsigned char** out);
const struct ASN1_ITEM_st* ASN1_ANY_item(void);
ASN1_TYPE* ASN1_TYPE_create(void);
void ASN1_TYPE_destroy(ASN1_TYPE* a);
ASN1_TYPE* ASN1_TYPE_from_der(ASN1_TYPE** a, const unsigned char** in, long len);
int ASN1_TYPE_to_der(const ASN1_TYPE* a, unsigned char** out);
const struct ASN1_ITEM_st* ASN1_SEQUENCE_ANY_item(void);
const struct ASN1_ITEM_st* ASN1_SET_ANY_item(void);
struct varnel_ptr_stack_st* ASN1_SEQUENCE_ANY_from_der(struct varnel_ptr_stack_st** a, const unsigned char** in,
                                                       long len);
int ASN1_SEQUENCE_ANY_to_der(const struct varnel_ptr_stack_st* a, unsigned char** out);
struct varnel_ptr_stack_st* ASN1_SET_ANY_from_der(struct varnel_ptr_stack_st** a, const unsigned char** in, long len);
int ASN1_SET_ANY_to_der(const struct varnel_ptr_stack_st* a, unsigned char** out);
const struct ASN1_ITEM_st* ASN1_OBJECT_item(void);
const struct ASN1_ITEM_st* ASN1_SEQUENCE_item(void);
const struct ASN1_ITEM_st* ASN1_BOOLEAN_item(void);
const struct ASN1_ITEM_st* ASN1_TBOOLEAN_item(void);
const struct ASN1_ITEM_st* ASN1_FBOOLEAN_item(void);
const struct ASN1_ITEM_st* ASN1_OCTET_STRING_NDEF_item(void);

/* INTEGER items with native values: BIGNUM pointers (CBIGNUM: wiped,
 * constant-time), pointers to 32/64-bit integers (or the integer itself when
 * embedded; Z: zero is not written), and LONG/ZLONG: a 32-bit value in the
 * slot itself, 0x7fffffff resp. 0 meaning absent. */
const struct ASN1_ITEM_st* BIGNUM_item(void);
const struct ASN1_ITEM_st* CBIGNUM_item(void);
const struct ASN1_ITEM_st* INT32_item(void);
const struct ASN1_ITEM_st* UINT32_item(void);
const struct ASN1_ITEM_st* ZINT32_item(void);
const struct ASN1_ITEM_st* ZUINT32_item(void);
const struct ASN1_ITEM_st* INT64_item(void);
const struct ASN1_ITEM_st* UINT64_item(void);
const struct ASN1_ITEM_st* ZINT64_item(void);
const struct ASN1_ITEM_st* ZUINT64_item(void);
const struct ASN1_ITEM_st* LONG_item(void);
const struct ASN1_ITEM_st* ZLONG_item(void);

/* AlgorithmIdentifier, DigestInfo and Validity. Parameter type -1 means no
 * parameter, 0 leaves it as it is. */
typedef struct X509_algor_st {
    ASN1_OBJECT* algorithm;
    ASN1_TYPE* parameter; /* NULL when absent */
} X509_ALGOR;
typedef struct X509_sig_st {
    X509_ALGOR* algor;
    ASN1_OCTET_STRING* digest;
} X509_SIG;
typedef struct X509_val_st {
    ASN1_TIME* notBefore;
    ASN1_TIME* notAfter;
} X509_VAL;
VARNEL_ASN1_UNIVERSAL(X509_ALGOR, X509_ALGOR)
VARNEL_ASN1_UNIVERSAL(X509_SIG, X509_SIG)
VARNEL_ASN1_UNIVERSAL(X509_VAL, X509_VAL)
const struct ASN1_ITEM_st* X509_ALGORS_item(void);
struct varnel_ptr_stack_st* X509_ALGORS_from_der(struct varnel_ptr_stack_st** a, const unsigned char** in, long len);
int X509_ALGORS_to_der(const struct varnel_ptr_stack_st* a, unsigned char** out);
X509_ALGOR* X509_ALGOR_clone(const X509_ALGOR* alg);
int X509_ALGOR_assign(X509_ALGOR* alg, ASN1_OBJECT* aobj, int ptype, void* pval);
void X509_ALGOR_read(const ASN1_OBJECT** paobj, int* pptype, const void** ppval, const X509_ALGOR* alg);
int X509_ALGOR_compare(const X509_ALGOR* a, const X509_ALGOR* b);
int X509_ALGOR_copy_into(X509_ALGOR* dest, const X509_ALGOR* src);
/* The digest identifier inside an MGF1 identifier, newly made; NULL otherwise. */
X509_ALGOR* X509_ALGOR_mgf1_decode(const X509_ALGOR* alg);
/* Identifiers of digests: NULL parameter, or none when the digest asks so.
 * SHA-1, the default, is not written: the out pointer is left (new_for_md)
 * or set to NULL (mgf1_for_md) and 1 returned. */
struct evp_md_st;
int X509_ALGOR_assign_md(X509_ALGOR* alg, const struct evp_md_st* md);
int X509_ALGOR_new_for_md(X509_ALGOR** palg, const struct evp_md_st* md);
int X509_ALGOR_mgf1_for_md(X509_ALGOR** palg, const struct evp_md_st* mgf1md);
/* The digest an identifier names; NULL means SHA-1. */
const struct evp_md_st* varl_x509_algor_get_md(const X509_ALGOR* alg);
void X509_SIG_read(const X509_SIG* sig, const X509_ALGOR** palg, const ASN1_OCTET_STRING** pdigest);
void X509_SIG_read_mutable(X509_SIG* sig, X509_ALGOR** palg, ASN1_OCTET_STRING** pdigest);

/* Signed public key and challenge. The public key info is a type of the
 * certificate code. */
typedef struct X509_pubkey_st X509_PUBKEY;
typedef struct Netscape_spkac_st {
    X509_PUBKEY* pubkey;
    ASN1_IA5STRING* challenge;
} NETSCAPE_SPKAC;
typedef struct Netscape_spki_st {
    NETSCAPE_SPKAC* spkac;
    X509_ALGOR sig_algor; /* inside the record */
    ASN1_BIT_STRING* signature;
} NETSCAPE_SPKI;
VARNEL_ASN1_UNIVERSAL(NETSCAPE_SPKAC, NETSCAPE_SPKAC)
VARNEL_ASN1_UNIVERSAL(NETSCAPE_SPKI, NETSCAPE_SPKI)
/* Writes the key's algorithm, the key, the challenge and the signature. */
int NETSCAPE_SPKI_print_bio(struct bio_st* out, const NETSCAPE_SPKI* spki);

/* A certificate sequence: its type object is set on creation; the
 * certificates are optional. */
typedef struct Netscape_certificate_sequence {
    ASN1_OBJECT* type;
    struct varnel_ptr_stack_st* certs;
} NETSCAPE_CERT_SEQUENCE;
VARNEL_ASN1_UNIVERSAL(NETSCAPE_CERT_SEQUENCE, NETSCAPE_CERT_SEQUENCE)
#undef VARNEL_ASN1_UNIVERSAL

/* What the PEM reader fills: a private key holder and one item of a bundle. */
struct evp_pkey_st;
struct evp_cipher_st;
struct x509_st;
struct X509_crl_st;
typedef struct evp_cipher_info_st {
    const struct evp_cipher_st* cipher; /* NULL when not encrypted */
    unsigned char iv[16];
} EVP_CIPHER_INFO;
typedef struct private_key_st {
    int32_t version; /* not used */
    X509_ALGOR* enc_algor;
    ASN1_OCTET_STRING* enc_pkey;
    struct evp_pkey_st* dec_pkey;
    int32_t key_length; /* not used */
    char* key_data;
    int32_t key_free; /* non-zero: key_data goes with the holder */
    unsigned char unused[20];
} X509_PKEY;
typedef struct X509_info_st {
    struct x509_st* x509;
    struct X509_crl_st* crl;
    X509_PKEY* x_pkey;
    EVP_CIPHER_INFO enc_cipher;
    int32_t enc_len;
    char* enc_data; /* owned */
} X509_INFO;
X509_PKEY* X509_PKEY_new(void);
void X509_PKEY_destroy(X509_PKEY* x);
X509_INFO* X509_INFO_new(void);
void X509_INFO_destroy(X509_INFO* x);

/* The item list (145 entries in a fixed order; an entry whose type is not
 * built yet gives NULL), values packed into strings, ANY values carrying
 * octets, hexadecimal text and small printers. */
const struct ASN1_ITEM_st* ASN1_item_find_by_name(const char* name);
const struct ASN1_ITEM_st* ASN1_item_by_index(size_t i);
/* The list's name at index i, also for entries not built; NULL past the end. */
const char* varl_asn1_item_list_name(size_t i);
ASN1_STRING* ASN1_item_pack(void* obj, const struct ASN1_ITEM_st* it, ASN1_STRING** oct);
void* ASN1_item_unpack(const ASN1_STRING* oct, const struct ASN1_ITEM_st* it);
int ASN1_TYPE_put_octetstring(ASN1_TYPE* a, const unsigned char* data, int len);
int ASN1_TYPE_get_octetstring(const ASN1_TYPE* a, unsigned char* data, int max_len);
int ASN1_TYPE_put_int_octetstring(ASN1_TYPE* a, long num, const unsigned char* data, int len);
int ASN1_TYPE_get_int_octetstring(const ASN1_TYPE* a, long* num, unsigned char* data, int max_len);
int varl_asn1_type_put_octetstring_int(ASN1_TYPE* a, long num, const unsigned char* data, int len);
int varl_asn1_type_get_octetstring_int(const ASN1_TYPE* a, long* num, unsigned char* data, int max_len);
int ASN1_INTEGER_print_hex(struct bio_st* bp, const ASN1_INTEGER* a);
int a2i_ASN1_INTEGER(struct bio_st* bp, ASN1_INTEGER* bs, char* buf, int size);
int ASN1_ENUMERATED_print_hex(struct bio_st* bp, const ASN1_ENUMERATED* a);
int a2i_ASN1_ENUMERATED(struct bio_st* bp, ASN1_ENUMERATED* bs, char* buf, int size);
int ASN1_STRING_print_hex(struct bio_st* bp, const ASN1_STRING* a, int type);
int a2i_ASN1_STRING(struct bio_st* bp, ASN1_STRING* bs, char* buf, int size);
/* Named bits of a BIT STRING; a table ends with a NULL long name. */
typedef struct BIT_STRING_BITNAME_st {
    int32_t bitnum;
    const char* lname;
    const char* sname;
} BIT_NAME_ROW;
int ASN1_BIT_STRING_print_names(struct bio_st* out, const ASN1_BIT_STRING* bs, const BIT_NAME_ROW* tbl, int indent);
int ASN1_BIT_STRING_bit_by_name(const char* name, const BIT_NAME_ROW* tbl);
int ASN1_BIT_STRING_put_by_name(ASN1_BIT_STRING* bs, const char* name, int value, const BIT_NAME_ROW* tbl);
int ASN1_print_hex_block(struct bio_st* bp, const unsigned char* buf, size_t buflen, int indent);
int ASN1_print_bignum(struct bio_st* bp, const char* number, const struct bignum_st* num, unsigned char* buf,
                      int indent);

/* Character strings. Input forms of the conversions: */
#define ASN1_CHARS_FORM 0x1000
#define ASN1_CHARS_UTF8 0x1000
#define ASN1_CHARS_BYTE 0x1001
#define ASN1_CHARS_BMP 0x1002
#define ASN1_CHARS_UNIVERSAL 0x1004
/* Type bits of the permitted-type masks (as ASN1_tag_to_bit). */
#define B_ASN1_NUMERICSTRING 0x0001
#define B_ASN1_PRINTABLESTRING 0x0002
#define B_ASN1_T61STRING 0x0004
#define B_ASN1_VIDEOTEXSTRING 0x0008
#define B_ASN1_IA5STRING 0x0010
#define B_ASN1_GRAPHICSTRING 0x0020
#define B_ASN1_ISO64STRING 0x0040
#define B_ASN1_GENERALSTRING 0x0080
#define B_ASN1_UNIVERSALSTRING 0x0100
#define B_ASN1_OCTET_STRING 0x0200
#define B_ASN1_BIT_STRING 0x0400
#define B_ASN1_BMPSTRING 0x0800
#define B_ASN1_UNKNOWN 0x1000
#define B_ASN1_UTF8STRING 0x2000
#define B_ASN1_UTCTIME 0x4000
#define B_ASN1_GENERALIZEDTIME 0x8000
#define B_ASN1_SEQUENCE 0x10000
/* PrintableString, T61String, BMPString, UTF8String. */
#define ASN1_DEFAULT_STRING_MASK 0x2806UL

/* One UTF-8 character: bytes used or written (or needed with out NULL);
 * -1 short input or room, -2 not encodable, -3 bad continuation, -4 overlong. */
int UTF8_decode_char(const unsigned char* str, long len, unsigned long* val);
int UTF8_encode_char(unsigned char* str, int len, unsigned long value);
/* Stores text as the most restrictive type the mask permits; the chosen
 * tag, or -1. len -1: up to the NUL; mask 0: the default mask. */
int ASN1_mbstring_convert(ASN1_STRING** out, const unsigned char* in, int len, int inform, unsigned long mask);
int ASN1_mbstring_ncopy(ASN1_STRING** out, const unsigned char* in, int len, int inform, unsigned long mask,
                        long minsize, long maxsize);
/* 19 PrintableString, 22 IA5String or 20 T61String for the bytes. */
int ASN1_printable_kind(const unsigned char* s, int len);
int ASN1_UNIVERSALSTRING_narrow(ASN1_STRING* s);
/* The string as new NUL-terminated UTF-8 (the caller frees it); its length or < 0. */
int ASN1_STRING_convert_utf8(unsigned char** out, const ASN1_STRING* in);
/* Bytes per character of a string tag: 0 UTF-8, 1, 2, 4; -1 for none. */
int varl_asn1_char_width(int tag);

/* The string table: permitted types and sizes by NID. */
#define ASN1_STRING_TABLE_FLAG_DYNAMIC 0x1 /* the row was added at run time */
#define ASN1_STRING_TABLE_FLAG_NOMASK 0x2  /* the global mask does not apply */
typedef struct asn1_string_table_st {
    int32_t nid;
    int32_t minsize;
    int32_t maxsize;
    uint32_t mask;
    uint32_t flags;
} ASN1_STRING_TABLE;
const ASN1_STRING_TABLE* ASN1_STRING_TABLE_lookup(int nid);
int ASN1_STRING_TABLE_add(int nid, long minsize, long maxsize, unsigned long mask, unsigned long flags);
void ASN1_STRING_TABLE_release_all(void);
/* The configuration modules "oid_section" and "stbl_section". */
void asn1_register_oid_module(void);
void asn1_register_stbl_module(void);
/* A "|"-separated list of string-type keywords, or "DIR", to a type mask. 1 or 0. */
int ASN1_text_to_mask(const char* text, unsigned long* out_mask);
/* One line of the generator language to a value; SEQUENCE and SET take their
 * elements from sections of the configuration. NULL on failure. */
typedef struct v3_ext_ctx X509V3_CTX;
struct conf_st;
ASN1_TYPE* ASN1_generate_v3(const char* str, X509V3_CTX* ctx);
ASN1_TYPE* ASN1_generate_from_conf(const char* str, const struct conf_st* cnf);
/* The "asn1" filter: every write becomes one primitive chunk (OCTET STRING
 * by default); a prefix is written before the first chunk and a suffix at
 * flush. The callbacks get the BIO, the extra buffer, its length and the
 * extra argument, and return above 0 on success. */
typedef int ASN1_bio_extra_cb(struct bio_st* b, unsigned char** pbuf, int* plen, void* parg);
const struct bio_method_st* BIO_filter_asn1(void);
int BIO_asn1_put_prefix(struct bio_st* b, ASN1_bio_extra_cb* prefix, ASN1_bio_extra_cb* prefix_free);
int BIO_asn1_query_prefix(struct bio_st* b, ASN1_bio_extra_cb** pprefix, ASN1_bio_extra_cb** pprefix_free);
int BIO_asn1_put_suffix(struct bio_st* b, ASN1_bio_extra_cb* suffix, ASN1_bio_extra_cb* suffix_free);
int BIO_asn1_query_suffix(struct bio_st* b, ASN1_bio_extra_cb** psuffix, ASN1_bio_extra_cb** psuffix_free);
/* What an item's callback gets on the streaming events: the output, the BIO
 * the content is to be written into (set by the callback) and where the
 * callback records the start of the streamed content. */
typedef struct ASN1_STREAMING_CTX_st {
    struct bio_st* out;
    struct bio_st* ndef_bio;
    unsigned char** boundary;
} ASN1_STREAMING_CTX;
/* A chain that streams a value of an item with a streaming callback to out:
 * the BIO to write the content into, or NULL. */
struct bio_st* BIO_new_NDEF(struct bio_st* out, struct ASN1_VALUE_st* val, const struct ASN1_ITEM_st* it);
/* Copies the body of a text/plain MIME message. 1 or 0. */
int SMIME_text(struct bio_st* in, struct bio_st* out);
/* Copies text with CRLF line ends (flags 0x1 text header, 0x80 binary, 0x80000
 * trailing blanks and empty lines at the end dropped). 1 or 0. */
int SMIME_crlf_copy(struct bio_st* in, struct bio_st* out, int flags);
/* Reads an S/MIME message: one base64 part, or multipart/signed whose first
 * part goes to *bcont (when given) and whose second is decoded. */
struct ASN1_VALUE_st* SMIME_read_ASN1_ex(struct bio_st* bio, int flags, struct bio_st** bcont,
                                         const struct ASN1_ITEM_st* it, struct ASN1_VALUE_st** x,
                                         struct varl_library_context_st* libctx, const char* propq);
/* Writes a value as an S/MIME message: one base64 part, or with flag 0x40 and
 * content multipart/signed with the content first. 1 or 0. */
int SMIME_output_ASN1_ex(struct bio_st* bio, struct ASN1_VALUE_st* val, struct bio_st* data, int flags, int ctype_nid,
                         int econt_nid, const struct varnel_ptr_stack_st* mdalgs, const struct ASN1_ITEM_st* it,
                         struct varl_library_context_st* libctx);
int SMIME_output_ASN1_default(struct bio_st* bio, struct ASN1_VALUE_st* val, struct bio_st* data, int flags,
                              int ctype_nid, int econt_nid, const struct varnel_ptr_stack_st* mdalgs,
                              const struct ASN1_ITEM_st* it);
/* The DER of a value; with flag 0x1000 streamed with the content of in. 1 or 0. */
int i2d_ASN1_bio_stream(struct bio_st* out, struct ASN1_VALUE_st* val, struct bio_st* in, int flags,
                        const struct ASN1_ITEM_st* it);
/* As i2d_ASN1_bio_stream, in base64 (and between PEM lines with the label). */
int B64_write_ASN1(struct bio_st* out, struct ASN1_VALUE_st* val, struct bio_st* in, int flags,
                   const struct ASN1_ITEM_st* it);
int PEM_armour_ASN1_stream(struct bio_st* out, struct ASN1_VALUE_st* val, struct bio_st* in, int flags,
                           const char* hdr, const struct ASN1_ITEM_st* it);
struct ASN1_VALUE_st* SMIME_read_ASN1_default(struct bio_st* bio, struct bio_st** bcont, const struct ASN1_ITEM_st* it);
ASN1_STRING* ASN1_STRING_assign_by_nid(ASN1_STRING** out, const unsigned char* in, int inlen, int inform, int nid);
/* The global mask ANDed into the table's masks (initially UTF8String only). */
void ASN1_STRING_assign_default_mask(unsigned long mask);
int ASN1_STRING_assign_default_mask_text(const char* p);
unsigned long ASN1_STRING_query_default_mask(void);

/* UTCTime and GeneralizedTime. Seconds since 1970 are 64-bit so that the
 * years past 2038 and the 2050 switch work on every host. */
#define ASN1_STRING_FLAG_X509_TIME 0x100 /* strict parsing: seconds, 'Z', no fraction */
#define ASN1_DTFLGS_TYPE_MASK 0x0F
#define ASN1_DTFLGS_RFC822 0x00
#define ASN1_DTFLGS_ISO8601 0x01
struct varnel_tm_st;
const struct ASN1_ITEM_st* ASN1_TIME_item(void);
ASN1_TIME* ASN1_TIME_create(void);
void ASN1_TIME_destroy(ASN1_TIME* a);
ASN1_TIME* ASN1_TIME_from_der(ASN1_TIME** a, const unsigned char** in, long len);
int ASN1_TIME_to_der(const ASN1_TIME* a, unsigned char** out);
ASN1_TIME* ASN1_TIME_clone(const ASN1_TIME* a);
ASN1_UTCTIME* ASN1_UTCTIME_clone(const ASN1_UTCTIME* a);
ASN1_GENERALIZEDTIME* ASN1_GENERALIZEDTIME_clone(const ASN1_GENERALIZEDTIME* a);
ASN1_TIME* ASN1_TIME_from_epoch(ASN1_TIME* s, int64_t t);
ASN1_TIME* ASN1_TIME_adj(ASN1_TIME* s, int64_t t, int offset_day, long offset_sec);
ASN1_UTCTIME* ASN1_UTCTIME_from_epoch(ASN1_UTCTIME* s, int64_t t);
ASN1_UTCTIME* ASN1_UTCTIME_adjust(ASN1_UTCTIME* s, int64_t t, int offset_day, long offset_sec);
ASN1_GENERALIZEDTIME* ASN1_GENERALIZEDTIME_from_epoch(ASN1_GENERALIZEDTIME* s, int64_t t);
ASN1_GENERALIZEDTIME* ASN1_GENERALIZEDTIME_adjust(ASN1_GENERALIZEDTIME* s, int64_t t, int offset_day,
                                                  long offset_sec);
int ASN1_TIME_validate(const ASN1_TIME* t);
int ASN1_UTCTIME_validate(const ASN1_UTCTIME* t);
int ASN1_GENERALIZEDTIME_validate(const ASN1_GENERALIZEDTIME* t);
int ASN1_TIME_assign_text(ASN1_TIME* s, const char* str);
int ASN1_UTCTIME_assign_text(ASN1_UTCTIME* s, const char* str);
int ASN1_GENERALIZEDTIME_assign_text(ASN1_GENERALIZEDTIME* s, const char* str);
int ASN1_TIME_set_string_X509(ASN1_TIME* s, const char* str);
ASN1_GENERALIZEDTIME* ASN1_TIME_to_generalized(const ASN1_TIME* t, ASN1_GENERALIZEDTIME** out);
int ASN1_TIME_normalise(ASN1_TIME* s);
/* Broken-down UTC of the value (NULL: now). */
int ASN1_TIME_to_broken_down(const ASN1_TIME* s, struct varnel_tm_st* tm);
/* to - from in days and seconds of one sign; NULL means now. */
int ASN1_TIME_difference(int* pday, int* psec, const ASN1_TIME* from, const ASN1_TIME* to);
/* -1, 0, 1; -2 when a value does not parse. */
int ASN1_TIME_compare_times(const ASN1_TIME* a, const ASN1_TIME* b);
int ASN1_TIME_compare_epoch(const ASN1_TIME* s, int64_t t);
int ASN1_UTCTIME_compare_epoch(const ASN1_UTCTIME* s, int64_t t);
int ASN1_TIME_print_bio(struct bio_st* bp, const ASN1_TIME* tm);
int ASN1_TIME_print_flags(struct bio_st* bp, const ASN1_TIME* tm, unsigned long flags);
int ASN1_UTCTIME_print_bio(struct bio_st* bp, const ASN1_UTCTIME* tm);
int ASN1_GENERALIZEDTIME_print_bio(struct bio_st* bp, const ASN1_GENERALIZEDTIME* tm);
/* The parser (tm may be NULL), the formatter (type 23, 24, or -1 to choose)
 * and the printer (1, 0, or -1 for a value that does not parse). */
int varl_asn1_time_to_tm(const ASN1_TIME* d, struct varnel_tm_st* tm);
ASN1_TIME* varl_asn1_time_from_tm(ASN1_TIME* s, const struct varnel_tm_st* ts, int type);
int varl_asn1_time_print_flags(struct bio_st* bp, const ASN1_TIME* tm, unsigned long flags);

/* The type bit of a universal tag 0..30 (multi-string masks); 0 otherwise. */
unsigned long ASN1_tag_to_bit(int tag);

/* Element-by-element dump of BER/DER bytes. The name of a universal tag
 * (the negative INTEGER and ENUMERATED types map to their tags), "(unknown)"
 * outside 0..30. The dumps return 1, or 0 after printing what went wrong;
 * *pp is left where parsing stopped. Dump amount: 0 no hex blocks, -1 whole
 * contents, n > 0 at most n bytes of each. */
const char* ASN1_tag_name(int tag);
int ASN1_dump_elements(struct bio_st* bp, const unsigned char** pp, long len, int indent, int dump);
int ASN1_dump_elements_plain(struct bio_st* bp, const unsigned char** pp, long len, int indent);

/* String print flags (bits 0 to 15 of the print flag word). */
#define ASN1_PRINT_ESC_RFC2253 0x1UL
#define ASN1_PRINT_ESC_CTRL 0x2UL
#define ASN1_PRINT_ESC_MSB 0x4UL
#define ASN1_PRINT_ESC_QUOTE 0x8UL
#define ASN1_PRINT_UTF8_CONVERT 0x10UL
#define ASN1_PRINT_IGNORE_TYPE 0x20UL
#define ASN1_PRINT_SHOW_TYPE 0x40UL
#define ASN1_PRINT_DUMP_ALL 0x80UL
#define ASN1_PRINT_DUMP_UNKNOWN 0x100UL
#define ASN1_PRINT_DUMP_DER 0x200UL
#define ASN1_PRINT_ESC_RFC2254 0x400UL

/* Name print flags (the upper bits of the same word). The separator bits
 * hold one of the four styles, the field-name bits one of four. */
#define NAME_PRINT_SEP_MASK 0xF0000UL
#define NAME_PRINT_SEP_COMMA_PLUS 0x10000UL
#define NAME_PRINT_SEP_COMMA_SPACE 0x20000UL
#define NAME_PRINT_SEP_SEMICOLON_SPACE 0x30000UL
#define NAME_PRINT_SEP_MULTILINE 0x40000UL
#define NAME_PRINT_REVERSE 0x100000UL
#define NAME_PRINT_FN_MASK 0x600000UL
#define NAME_PRINT_FN_SHORT 0x0UL
#define NAME_PRINT_FN_LONG 0x200000UL
#define NAME_PRINT_FN_OID 0x400000UL
#define NAME_PRINT_FN_NONE 0x600000UL
#define NAME_PRINT_SPACE_EQ 0x800000UL
#define NAME_PRINT_DUMP_UNKNOWN_FIELDS 0x1000000UL
#define NAME_PRINT_FN_ALIGN 0x2000000UL

/* Printable bytes, newline and carriage return as they are, others as '.':
 * 1, or 0 on a write failure or a NULL string. */
int ASN1_STRING_print_bio(struct bio_st* bp, const ASN1_STRING* v);
/* Characters printed, -1 on failure. */
int ASN1_STRING_print_flags(struct bio_st* bp, const ASN1_STRING* str, unsigned long flags);
struct X509_name_st;
int X509_NAME_print_flags(struct bio_st* bp, const struct X509_name_st* name, int indent, unsigned long flags);

/* Print context of the item printer: what is shown. The item printer reads
 * the flags and the string flags; the name flags go to the print hooks of
 * external types; the certificate and object flags are only kept. */
typedef struct asn1_pctx_st {
    uint32_t flags;
    uint32_t nm_flags;
    uint32_t cert_flags;
    uint32_t oid_flags;
    uint32_t str_flags;
} ASN1_PCTX;

#define ASN1_PRINT_ABSENT 0x1UL          /* absent values as "<ABSENT>" */
#define ASN1_PRINT_BRACES 0x2UL          /* SEQUENCEs and lists in braces */
#define ASN1_PRINT_LIST_HEADER 0x4UL     /* "SET OF name {" list headers */
#define ASN1_PRINT_TYPE_NAMES 0x8UL      /* primitives with their type name */
#define ASN1_PRINT_HIDE_ANY_TYPE 0x10UL  /* ANY values without their type name */
#define ASN1_PRINT_HIDE_FIELD_NAME 0x40UL
#define ASN1_PRINT_FIELD_TYPE 0x80UL     /* each field's type name after its name */
#define ASN1_PRINT_HIDE_TYPE_NAME 0x100UL

/* A value as indented text; NULL context: the default one (absent values
 * shown). 1, or 0 when a write failed or a value could not be printed. */
int ASN1_item_print_bio(struct bio_st* out, const struct ASN1_VALUE_st* value, int indent,
                        const struct ASN1_ITEM_st* it, const ASN1_PCTX* pctx);
ASN1_PCTX* ASN1_PCTX_new(void);
void ASN1_PCTX_destroy(ASN1_PCTX* p);
unsigned long ASN1_PCTX_query_flags(const ASN1_PCTX* p);
void ASN1_PCTX_assign_flags(ASN1_PCTX* p, unsigned long flags);
unsigned long ASN1_PCTX_query_name_flags(const ASN1_PCTX* p);
void ASN1_PCTX_assign_name_flags(ASN1_PCTX* p, unsigned long flags);
unsigned long ASN1_PCTX_query_cert_flags(const ASN1_PCTX* p);
void ASN1_PCTX_assign_cert_flags(ASN1_PCTX* p, unsigned long flags);
unsigned long ASN1_PCTX_query_oid_flags(const ASN1_PCTX* p);
void ASN1_PCTX_assign_oid_flags(ASN1_PCTX* p, unsigned long flags);
unsigned long ASN1_PCTX_query_str_flags(const ASN1_PCTX* p);
void ASN1_PCTX_assign_str_flags(ASN1_PCTX* p, unsigned long flags);

/* Scan context, kept for applications: the library fills only the
 * callback given to ASN1_SCTX_new. */
struct asn1_field_def_st;
typedef struct asn1_sctx_st ASN1_SCTX;
struct asn1_sctx_st {
    const struct ASN1_ITEM_st* it;
    const struct asn1_field_def_st* tt;
    uint32_t flags;
    int32_t words[6];
    int (*scan_cb)(ASN1_SCTX* ctx);
    void* app_data;
};
ASN1_SCTX* ASN1_SCTX_new(int (*scan_cb)(ASN1_SCTX* ctx));
void ASN1_SCTX_destroy(ASN1_SCTX* p);
const struct ASN1_ITEM_st* ASN1_SCTX_query_item(const ASN1_SCTX* p);
const struct asn1_field_def_st* ASN1_SCTX_query_field(const ASN1_SCTX* p);
unsigned long ASN1_SCTX_query_flags(const ASN1_SCTX* p);
void* ASN1_SCTX_query_app_data(const ASN1_SCTX* p);
void ASN1_SCTX_assign_app_data(ASN1_SCTX* p, void* data);

/* Signing and verifying the DER of a value, and digesting it. */
struct evp_md_ctx_st;
struct evp_md_st;
int ASN1_item_sign_ctx(const struct ASN1_ITEM_st* it, X509_ALGOR* algor1, X509_ALGOR* algor2,
                       ASN1_BIT_STRING* signature, const void* data, struct evp_md_ctx_st* ctx);
int ASN1_item_verify_ctx(const struct ASN1_ITEM_st* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                         const void* data, struct evp_md_ctx_st* ctx);
int ASN1_item_hash(const struct ASN1_ITEM_st* it, const struct evp_md_st* md, const void* data, unsigned char* out,
                   unsigned int* len);
int ASN1_item_hash_ex(const struct ASN1_ITEM_st* it, const struct evp_md_st* md, const void* data,
                      unsigned char* out, unsigned int* len, struct varl_library_context_st* libctx,
                      const char* propq);
int ASN1_digest(ASN1_encode_fn* i2d, const struct evp_md_st* md, const void* data, unsigned char* out,
                unsigned int* len);

#ifdef __cplusplus
}
#endif

#endif
