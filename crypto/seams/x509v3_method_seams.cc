// Extension methods whose types are built by later work: each row holds
// its NID and flags and no operations, so decoding gives NULL and building
// fails with "extension setting not supported" until the real record
// replaces it here.
#include "internal/x509v3.h"

extern "C" {

const X509V3_EXT_METHOD varl_v3_nsCertType = {71, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_nsBaseUrl = {72, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_nsRevocationUrl = {73, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_nsCaRevocationUrl = {74, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_nsRenewalUrl = {75, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_nsCaPolicyUrl = {76, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_nsSslServerName = {77, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_nsComment = {78, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_subjectKeyIdentifier = {82, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_keyUsage = {83, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_privateKeyUsagePeriod = {84, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_basicConstraints = {87, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_crlNumber = {88, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_certificatePolicies = {89, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_authorityKeyIdentifier = {90, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_crlDistributionPoints = {103, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_extendedKeyUsage = {126, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_deltaCRL = {140, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_CRLReason = {141, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_invalidityDate = {142, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_SXNetID = {143, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_authorityInfoAccess = {177, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_sbgp_ipAddrBlock = {290, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_sbgp_autonomousSysNum = {291, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_Nonce = {366, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_CrlID = {367, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_acceptableResponses = {368, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_noCheck = {369, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_archiveCutoff = {370, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_serviceLocator = {371, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_subjectInfoAccess = {398, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_policyConstraints = {401, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_holdInstructionCode = {430, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_proxyCertInfo = {663, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_policyMappings = {747, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_inhibitAnyPolicy = {748, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_issuingDistributionPoint = {770, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_freshestCRL = {857, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_subjectSignTool = {1007, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_issuerSignTool = {1008, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_tlsfeature = {1020, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_x509ExtAdmission = {1093, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // extern "C"
