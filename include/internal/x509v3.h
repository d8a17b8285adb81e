/* What the rest of the library uses of the extension code. */
#ifndef TAMZEL_INTERNAL_X509V3_H
#define TAMZEL_INTERNAL_X509V3_H

#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The decoded value of the certificate's only extension with this NID:
 * NULL when absent, undecodable or present more than once (*crit -2 for
 * duplicates, -1 when absent, else the critical flag). */
void* varl_x509_decoded_ext(const X509* x, int nid, const struct ASN1_ITEM_st* it, int* crit);

/* A request's public key info (borrowed). */
X509_PUBKEY* X509_REQ_get0_pubkey_info(const struct X509_req_st* req);

/* Frees the extension values the cache keeps in a certificate. */
void varl_x509v3_cache_release(X509* x);

/* The built-in extension methods, one per registry row. */
extern const X509V3_EXT_METHOD varl_v3_nsCertType;
extern const X509V3_EXT_METHOD varl_v3_nsBaseUrl;
extern const X509V3_EXT_METHOD varl_v3_nsRevocationUrl;
extern const X509V3_EXT_METHOD varl_v3_nsCaRevocationUrl;
extern const X509V3_EXT_METHOD varl_v3_nsRenewalUrl;
extern const X509V3_EXT_METHOD varl_v3_nsCaPolicyUrl;
extern const X509V3_EXT_METHOD varl_v3_nsSslServerName;
extern const X509V3_EXT_METHOD varl_v3_nsComment;
extern const X509V3_EXT_METHOD varl_v3_subjectKeyIdentifier;
extern const X509V3_EXT_METHOD varl_v3_keyUsage;
extern const X509V3_EXT_METHOD varl_v3_privateKeyUsagePeriod;
extern const X509V3_EXT_METHOD varl_v3_subjectAltName;
extern const X509V3_EXT_METHOD varl_v3_issuerAltName;
extern const X509V3_EXT_METHOD varl_v3_basicConstraints;
extern const X509V3_EXT_METHOD varl_v3_crlNumber;
extern const X509V3_EXT_METHOD varl_v3_certificatePolicies;
extern const X509V3_EXT_METHOD varl_v3_authorityKeyIdentifier;
extern const X509V3_EXT_METHOD varl_v3_crlDistributionPoints;
extern const X509V3_EXT_METHOD varl_v3_extendedKeyUsage;
extern const X509V3_EXT_METHOD varl_v3_deltaCRL;
extern const X509V3_EXT_METHOD varl_v3_CRLReason;
extern const X509V3_EXT_METHOD varl_v3_invalidityDate;
extern const X509V3_EXT_METHOD varl_v3_SXNetID;
extern const X509V3_EXT_METHOD varl_v3_authorityInfoAccess;
extern const X509V3_EXT_METHOD varl_v3_sbgp_ipAddrBlock;
extern const X509V3_EXT_METHOD varl_v3_sbgp_autonomousSysNum;
extern const X509V3_EXT_METHOD varl_v3_Nonce;
extern const X509V3_EXT_METHOD varl_v3_CrlID;
extern const X509V3_EXT_METHOD varl_v3_acceptableResponses;
extern const X509V3_EXT_METHOD varl_v3_noCheck;
extern const X509V3_EXT_METHOD varl_v3_archiveCutoff;
extern const X509V3_EXT_METHOD varl_v3_serviceLocator;
extern const X509V3_EXT_METHOD varl_v3_subjectInfoAccess;
extern const X509V3_EXT_METHOD varl_v3_policyConstraints;
extern const X509V3_EXT_METHOD varl_v3_holdInstructionCode;
extern const X509V3_EXT_METHOD varl_v3_proxyCertInfo;
extern const X509V3_EXT_METHOD varl_v3_nameConstraints;
extern const X509V3_EXT_METHOD varl_v3_policyMappings;
extern const X509V3_EXT_METHOD varl_v3_inhibitAnyPolicy;
extern const X509V3_EXT_METHOD varl_v3_issuingDistributionPoint;
extern const X509V3_EXT_METHOD varl_v3_certificateIssuer;
extern const X509V3_EXT_METHOD varl_v3_freshestCRL;
extern const X509V3_EXT_METHOD varl_v3_ct_precert_scts;
extern const X509V3_EXT_METHOD varl_v3_ct_precert_poison;
extern const X509V3_EXT_METHOD varl_v3_ct_cert_scts;
extern const X509V3_EXT_METHOD varl_v3_subjectSignTool;
extern const X509V3_EXT_METHOD varl_v3_issuerSignTool;
extern const X509V3_EXT_METHOD varl_v3_tlsfeature;
extern const X509V3_EXT_METHOD varl_v3_x509ExtAdmission;
/* The list item of sbgp-ipAddrBlock values (the cache releases through it). */
const struct ASN1_ITEM_st* IPAddrBlocks_item(void);

#ifdef __cplusplus
}

namespace tamzel::x509v3 {

// The first two bytes of a named-bit string as one flag word, the first
// byte low (how key usage and reason flags are kept).
inline uint32_t first_two_bytes(const ASN1_BIT_STRING* bs) {
    uint32_t w = 0;
    if (bs->length > 0)
        w = bs->data[0];
    if (bs->length > 1)
        w |= static_cast<uint32_t>(bs->data[1]) << 8;
    return w;
}

}  // namespace tamzel::x509v3
#endif

#endif
