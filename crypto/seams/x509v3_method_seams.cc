// Extension methods whose types are built by later work: each row holds
// its NID and flags and no operations, so decoding gives NULL and building
// fails with "extension setting not supported" until the real record
// replaces it here.
#include "internal/x509v3.h"

extern "C" {

const X509V3_EXT_METHOD varl_v3_privateKeyUsagePeriod = {84, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_invalidityDate = {142, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_SXNetID = {143, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_authorityInfoAccess = {177, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_Nonce = {366, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_CrlID = {367, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_noCheck = {369, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_archiveCutoff = {370, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_serviceLocator = {371, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_subjectInfoAccess = {398, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_holdInstructionCode = {430, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_proxyCertInfo = {663, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_issuerSignTool = {1008, X509V3_EXT_MULTILINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_tlsfeature = {1020, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_x509ExtAdmission = {1093, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // extern "C"
