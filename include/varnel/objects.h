/* The object-identifier database: NIDs, names, OIDs, objects added at run
 * time, the name-alias table and the signature cross reference. */
#ifndef VARNEL_OBJECTS_H
#define VARNEL_OBJECTS_H

#include "varnel/asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NID_undef 0
#define SN_undef "UNDEF"
#define LN_undef "undefined"

/* Reasons of library 8 (OBJ). */
#define OBJ_R_UNKNOWN_NID 101
#define OBJ_R_OID_EXISTS 102
#define OBJ_R_UNKNOWN_OBJECT_NAME 103

/* Name-alias types; new ones are numbered from OBJ_NAME_TYPE_NUM. */
#define OBJ_NAME_TYPE_UNDEF 0x00
#define OBJ_NAME_TYPE_MD_METH 0x01
#define OBJ_NAME_TYPE_CIPHER_METH 0x02
#define OBJ_NAME_TYPE_PKEY_METH 0x03
#define OBJ_NAME_TYPE_COMP_METH 0x04
#define OBJ_NAME_TYPE_MAC_METH 0x05
#define OBJ_NAME_TYPE_KDF_METH 0x06
#define OBJ_NAME_TYPE_NUM 0x07
#define OBJ_NAME_ALIAS 0x8000

typedef struct obj_name_st {
    int type;
    int alias;
    const char* name;
    const char* data;
} OBJ_NAME;

ASN1_OBJECT* OBJ_nid2obj(int nid);
const char* OBJ_nid2sn(int nid);
const char* OBJ_nid2ln(int nid);
int OBJ_object_to_nid(const ASN1_OBJECT* o);
int OBJ_short_name_to_nid(const char* s);
int OBJ_long_name_to_nid(const char* s);
ASN1_OBJECT* OBJ_txt2obj(const char* s, int no_name);
int OBJ_object_to_text(char* buf, int buf_len, const ASN1_OBJECT* a, int no_name);
int OBJ_text_to_nid(const char* s);
int OBJ_reserve_nids(int num);
int OBJ_add_object(const ASN1_OBJECT* obj);
int OBJ_create(const char* oid, const char* sn, const char* ln);
struct bio_st;
/* Creates an object per line "OID short-name long name"; returns how many. */
int OBJ_create_from_bio(struct bio_st* in);
ASN1_OBJECT* OBJ_dup(const ASN1_OBJECT* o);
int OBJ_compare(const ASN1_OBJECT* a, const ASN1_OBJECT* b);
int OBJ_content_length(const ASN1_OBJECT* obj);
const unsigned char* OBJ_content_bytes(const ASN1_OBJECT* obj);
const void* OBJ_binary_search_ex(const void* key, const void* base, int num, int size,
                                 int (*cmp)(const void*, const void*), int flags);
const void* OBJ_binary_search(const void* key, const void* base, int num, int size,
                              int (*cmp)(const void*, const void*));
/* Frees every added object (library clean-up). */
void OBJ_added_purge(void);

int OBJ_NAME_init(void);
int OBJ_NAME_new_index(unsigned long (*hash_func)(const char*), int (*cmp_func)(const char*, const char*),
                       void (*free_func)(const char*, int, const char*));
const char* OBJ_NAME_lookup(const char* name, int type);
int OBJ_NAME_insert(const char* name, int type, const char* data);
int OBJ_NAME_delete(const char* name, int type);
void OBJ_NAME_purge(int type);
void OBJ_NAME_each(int type, void (*fn)(const OBJ_NAME*, void* arg), void* arg);
void OBJ_NAME_each_sorted(int type, void (*fn)(const OBJ_NAME*, void* arg), void* arg);

int OBJ_pair_for_signature(int signid, int* pdig_nid, int* ppkey_nid);
int OBJ_signature_for_pair(int* psignid, int dig_nid, int pkey_nid);
int OBJ_add_sigid(int signid, int dig_id, int pkey_id);
void OBJ_sigid_purge(void);

/* Registers the reason texts of the object library (8) unless they are
 * already known; 1. */
int ERR_load_OBJ_texts(void);

#ifdef __cplusplus
}
#endif

#endif
