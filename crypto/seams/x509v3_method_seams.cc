// Extension methods whose types are built by later work: each row holds
// its NID and flags and no operations, so decoding gives NULL and building
// fails with "extension setting not supported" until the real record
// replaces it here.
#include "internal/x509v3.h"

extern "C" {

const X509V3_EXT_METHOD varl_v3_invalidityDate = {142, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_Nonce = {366, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_CrlID = {367, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_noCheck = {369, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_archiveCutoff = {370, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_serviceLocator = {371, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_holdInstructionCode = {430, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // extern "C"
