/* What the CMP code, the client and server built on it and the tests share
 * beyond the public API: the context record, the generated operations of
 * the types that are not exported, and the routines of the header,
 * protection, message, status and logging code. */
#ifndef TAMZEL_INTERNAL_CMP_IMPL_H
#define TAMZEL_INTERNAL_CMP_IMPL_H

#include <stdarg.h>
#include <stdint.h>

#include "internal/crmf_impl.h"
#include "varnel/cmp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Generated operations of the types that are not exported. */
#define VARL_CMP_ASN1_OPS(name) VARL_CRMF_ASN1_OPS(name)
VARL_CMP_ASN1_OPS(VARL_CMP_ITAV)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTRESPONSE)
VARL_CMP_ASN1_OPS(VARL_CMP_POLLREQ)
VARL_CMP_ASN1_OPS(VARL_CMP_POLLREP)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTREPMESSAGE)
VARL_CMP_ASN1_OPS(VARL_CMP_PKIBODY)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTSTATUS)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTORENCCERT)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTIFIEDKEYPAIR)
VARL_CMP_ASN1_OPS(VARL_CMP_REVDETAILS)
VARL_CMP_ASN1_OPS(VARL_CMP_REVREPCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_KEYRECREPCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_PROTECTEDPART)
VARL_CMP_ASN1_OPS(VARL_CMP_REVANNCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_CHALLENGE)
VARL_CMP_ASN1_OPS(VARL_CMP_CAKEYUPDANNCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_ERRORMSGCONTENT)
const struct ASN1_ITEM_st* VARL_CMP_MSGS_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POPODECKEYCHALLCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POPODECKEYRESPCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_REVREQCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_CERTCONFIRMCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POLLREQCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POLLREPCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_GENMSGCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_GENREPCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_CRLANNCONTENT_item(void);

/* Binds a message to a library context and a copy of the property query
 * (NULL clears it); 0 only when the copy cannot be made. */
int varl_cmp_msg_attach_libctx(VARL_CMP_MSG* msg, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* An INTEGER as int, as varl_crmf_asn1_get_int. */
int varl_cmp_asn1_get_int(const ASN1_INTEGER* a);

#ifdef __cplusplus
}
#endif

#endif
