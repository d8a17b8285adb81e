/* What the CMP code and the tests use of the certificate request types
 * beyond the public API: the generated operations of the types that are not
 * exported, the copies kept inside, and the pushes onto the lists of
 * controls and registration information. */
#ifndef TAMZEL_INTERNAL_CRMF_IMPL_H
#define TAMZEL_INTERNAL_CRMF_IMPL_H

#include "varnel/crmf.h"

#ifdef __cplusplus
extern "C" {
#endif

VARL_CRMF_ASN1_OPS(VARL_CRMF_OPTIONALVALIDITY)
VARL_CRMF_ASN1_OPS(VARL_CRMF_ATTRIBUTETYPEANDVALUE)
VARL_CRMF_ASN1_OPS(VARL_CRMF_CERTREQUEST)
VARL_CRMF_ASN1_OPS(VARL_CRMF_PKMACVALUE)
VARL_CRMF_ASN1_OPS(VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO)
VARL_CRMF_ASN1_OPS(VARL_CRMF_POPOSIGNINGKEYINPUT)
VARL_CRMF_ASN1_OPS(VARL_CRMF_POPOSIGNINGKEY)
VARL_CRMF_ASN1_OPS(VARL_CRMF_POPOPRIVKEY)
VARL_CRMF_ASN1_OPS(VARL_CRMF_POPO)
VARL_CRMF_ASN1_OPS(VARL_CRMF_PRIVATEKEYINFO)
VARL_CRMF_ASN1_OPS(VARL_CRMF_ENCKEYWITHID_IDENTIFIER)
VARL_CRMF_ASN1_OPS(VARL_CRMF_ENCKEYWITHID)

VARL_CRMF_PKIPUBLICATIONINFO* VARL_CRMF_PKIPUBLICATIONINFO_dup(const VARL_CRMF_PKIPUBLICATIONINFO* a);
VARL_CRMF_ATTRIBUTETYPEANDVALUE* VARL_CRMF_ATTRIBUTETYPEANDVALUE_dup(const VARL_CRMF_ATTRIBUTETYPEANDVALUE* a);
VARL_CRMF_CERTREQUEST* VARL_CRMF_CERTREQUEST_dup(const VARL_CRMF_CERTREQUEST* a);

/* An INTEGER as int: -1 with the ASN.1 reason "invalid number", "too small"
 * or "too large" when it is unreadable or outside 32 bits (a stored -1 is
 * also -1, without an error). */
int varl_crmf_asn1_get_int(const ASN1_INTEGER* a);

/* Appends the attribute (taken on success) to the request's controls or
 * to the message's registration information, making the list when absent
 * (a list made here is dropped again when the append fails). */
int VARL_CRMF_MSG_push0_regCtrl(VARL_CRMF_MSG* crm, VARL_CRMF_ATTRIBUTETYPEANDVALUE* ctrl);
int VARL_CRMF_MSG_push0_regInfo(VARL_CRMF_MSG* crm, VARL_CRMF_ATTRIBUTETYPEANDVALUE* ri);

#ifdef __cplusplus
}
#endif

#endif
