/* Verification parameter sets: the settings of one certificate
 * verification, their merge rules and the named sets. */
#ifndef VARNEL_X509_VFY_H
#define VARNEL_X509_VFY_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_VERIFY_PARAM_st X509_VERIFY_PARAM;

/* Inheritance flags. */
#define X509_VP_FLAG_DEFAULT 0x1    /* copy a source value over the destination's own */
#define X509_VP_FLAG_OVERWRITE 0x2  /* copy every field */
#define X509_VP_FLAG_RESET_FLAGS 0x4 /* clear the verification flags first */
#define X509_VP_FLAG_LOCKED 0x8     /* the destination takes nothing */
#define X509_VP_FLAG_ONCE 0x10      /* clear the destination's inheritance flags */

/* Verification flags used by the parameter code. */
#define X509_V_FLAG_USE_CHECK_TIME 0x2
#define X509_V_FLAG_POLICY_CHECK 0x80
#define X509_V_FLAG_EXPLICIT_POLICY 0x100
#define X509_V_FLAG_INHIBIT_ANY 0x200
#define X509_V_FLAG_INHIBIT_MAP 0x400
#define X509_V_FLAG_POLICY_MASK 0x780
#define X509_V_FLAG_TRUSTED_FIRST 0x8000
#define X509_V_FLAG_SUITEB_128_LOS_ONLY 0x10000
#define X509_V_FLAG_SUITEB_192_LOS 0x20000

X509_VERIFY_PARAM* X509_VERIFY_PARAM_new(void);
void X509_VERIFY_PARAM_release(X509_VERIFY_PARAM* param);
/* 1, or 0 when a copy failed. */
int X509_VERIFY_PARAM_merge(X509_VERIFY_PARAM* to, const X509_VERIFY_PARAM* from);
int X509_VERIFY_PARAM_set1(X509_VERIFY_PARAM* to, const X509_VERIFY_PARAM* from);
int X509_VERIFY_PARAM_set1_name(X509_VERIFY_PARAM* param, const char* name);
const char* X509_VERIFY_PARAM_name(const X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_add_flags(X509_VERIFY_PARAM* param, unsigned long flags);
int X509_VERIFY_PARAM_remove_flags(X509_VERIFY_PARAM* param, unsigned long flags);
unsigned long X509_VERIFY_PARAM_flags(const X509_VERIFY_PARAM* param);
uint32_t X509_VERIFY_PARAM_inherit_flags(const X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_set_inherit_flags(X509_VERIFY_PARAM* param, uint32_t flags);
/* Purposes 1 to 9 and trust ids 1 to 8; others are refused (0). */
int X509_VERIFY_PARAM_set_purpose_id(X509_VERIFY_PARAM* param, int purpose);
int X509_VERIFY_PARAM_set_trust_id(X509_VERIFY_PARAM* param, int trust);
int X509_VERIFY_PARAM_purpose(const X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_trust(const X509_VERIFY_PARAM* param);
void X509_VERIFY_PARAM_set_max_depth(X509_VERIFY_PARAM* param, int depth);
int X509_VERIFY_PARAM_max_depth(const X509_VERIFY_PARAM* param);
void X509_VERIFY_PARAM_set_security_level(X509_VERIFY_PARAM* param, int level);
int X509_VERIFY_PARAM_security_level(const X509_VERIFY_PARAM* param);
/* Stores the time and sets X509_V_FLAG_USE_CHECK_TIME. */
void X509_VERIFY_PARAM_set_check_time(X509_VERIFY_PARAM* param, int64_t t);
int64_t X509_VERIFY_PARAM_check_time(const X509_VERIFY_PARAM* param);

/* Host names: namelen 0 means up to the NUL; a name with a NUL before its
 * last byte is refused. set1 replaces the list (NULL clears it), add1
 * appends. */
int X509_VERIFY_PARAM_set1_host_name(X509_VERIFY_PARAM* param, const char* name, size_t namelen);
int X509_VERIFY_PARAM_add1_host_name(X509_VERIFY_PARAM* param, const char* name, size_t namelen);
char* X509_VERIFY_PARAM_host_name(const X509_VERIFY_PARAM* param, int idx);
void X509_VERIFY_PARAM_set_host_flags(X509_VERIFY_PARAM* param, unsigned int flags);
unsigned int X509_VERIFY_PARAM_host_flags(const X509_VERIFY_PARAM* param);
char* X509_VERIFY_PARAM_peer_name(const X509_VERIFY_PARAM* param);
void X509_VERIFY_PARAM_take_peer_name(X509_VERIFY_PARAM* to, X509_VERIFY_PARAM* from);
/* With NULL the field is cleared; length 0 means up to the first zero byte. */
int X509_VERIFY_PARAM_set1_email_addr(X509_VERIFY_PARAM* param, const char* email, size_t emaillen);
char* X509_VERIFY_PARAM_email(const X509_VERIFY_PARAM* param);
/* Length 0, 4 or 16. */
int X509_VERIFY_PARAM_set1_ip(X509_VERIFY_PARAM* param, const unsigned char* ip, size_t iplen);
/* An IPv4 or IPv6 address in text form; 0 when the text does not convert. */
int X509_VERIFY_PARAM_set1_ip_text(X509_VERIFY_PARAM* param, const char* text);
/* The stored address as new text (free with VARL_free); NULL without one. */
char* int_X509_VERIFY_PARAM_get0_ip(X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_add0_policy(X509_VERIFY_PARAM* param, ASN1_OBJECT* policy);
int X509_VERIFY_PARAM_set1_policies(X509_VERIFY_PARAM* param, const VARNEL_PTR_STACK* policies);
const VARNEL_PTR_STACK* X509_VERIFY_PARAM_policies(const X509_VERIFY_PARAM* param);

/* Named sets: "default", "pkcs7", "smime_sign", "ssl_client", "ssl_server"
 * and those added (which are found first). */
const X509_VERIFY_PARAM* X509_VERIFY_PARAM_find(const char* name);
int X509_VERIFY_PARAM_table_add(X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_table_count(void);
const X509_VERIFY_PARAM* X509_VERIFY_PARAM_table_entry(int id);
void X509_VERIFY_PARAM_table_release(void);

/* The same operations under the names the store and verification code use. */
X509_VERIFY_PARAM* X509_VERIFY_PARAM_create(void);
void X509_VERIFY_PARAM_use_depth(X509_VERIFY_PARAM* param, int depth);
int X509_VERIFY_PARAM_use_purpose(X509_VERIFY_PARAM* param, int purpose);
int X509_VERIFY_PARAM_use_trust(X509_VERIFY_PARAM* param, int trust);
char* X509_VERIFY_PARAM_get0_email_addr(const X509_VERIFY_PARAM* param);
char* X509_VERIFY_PARAM_host_at(const X509_VERIFY_PARAM* param, int idx);

#ifdef __cplusplus
}
#endif

#endif
