// Key and digest checks of the public-key implementations. Only RSA-PSS
// keys are refused anything (they serve signing and verifying only); the
// other checks accept every key and digest, and the digest lookups classify.
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/prov.h"
#include "internal/prov_der_algid.h"
#include "varnel/err.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

namespace {

// Digests RSA signatures take beyond the approved ones.
const VARL_PROV_NID_NAME kRsaExtraDigests[] = {
    {4, "MD5"}, {114, "MD5-SHA1"}, {3, "MD2"}, {257, "MD4"}, {95, "MDC2"}, {117, "RIPEMD160"},
};

}  // namespace

extern "C" {

int varl_rsa_check_key(VARL_LIBRARY_CONTEXT*, const RSA* rsa, int operation) {
    switch (operation) {
        case EVP_PKEY_OP_SIGN:
        case EVP_PKEY_OP_VERIFY:
            return 1;
        case EVP_PKEY_OP_VERIFYRECOVER:
        case EVP_PKEY_OP_ENCRYPT:
        case EVP_PKEY_OP_DECRYPT:
        case EVP_PKEY_OP_ENCAPSULATE:
        case EVP_PKEY_OP_DECAPSULATE:
            if (RSA_query_flag_bits(rsa, RSA_KIND_MASK) == RSA_KIND_PSS) {
                VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "operation: %d",
                                operation);
                return 0;
            }
            return 1;
        default:
            VARL_RAISE_DATA(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "invalid operation: %d", operation);
            return 0;
    }
}

int varl_ec_key_security_ok(VARL_LIBRARY_CONTEXT*, const void*, int) { return 1; }
int varl_dsa_key_security_ok(VARL_LIBRARY_CONTEXT*, const void*, int) { return 1; }
int varl_dh_key_security_ok(VARL_LIBRARY_CONTEXT*, const void*) { return 1; }
int varl_digest_security_ok(VARL_LIBRARY_CONTEXT*, const EVP_MD*) { return 1; }

int varl_digest_approved_nid_for(VARL_LIBRARY_CONTEXT*, const EVP_MD* md, int) {
    return varl_prov_approved_digest_nid(md);
}

int varl_rsa_sig_digest_nid(VARL_LIBRARY_CONTEXT*, const EVP_MD* md) {
    const int nid = varl_prov_approved_digest_nid(md);
    if (nid != 0) return nid;
    return varl_prov_digest_nid_from_table(md, kRsaExtraDigests, sizeof kRsaExtraDigests / sizeof kRsaExtraDigests[0]);
}

}  // extern "C"
