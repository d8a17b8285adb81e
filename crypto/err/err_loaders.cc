// Loading every library's reason texts, and the exported one-line loaders.
#include "internal/err_impl.h"
#include "internal/slots.h"

extern "C" {

// Runs the reason-text loaders of the libraries, either all in one pass or one library at a time.
// The full pass goes through a fixed list and stops at the first loader that returns 0, handing
// that 0 to its caller; 1 means that the whole list succeeded. Nothing is undone on failure, so
// loaders that ran before the failing one keep their effect. No state is held here: a second call
// walks the list again, and any guard against repeated loading has to sit in the loaders
// themselves.
int varl_all_error_texts_load(void) {
    // The base texts come before those of any library. If they fail, no library loader is tried at
    // all.
    if (!ERR_register_base_texts()) return 0;
    if (!varl_bn_error_texts_load()) return 0;
    if (!varl_rsa_error_texts_load()) return 0;
    if (!varl_dh_error_texts_load()) return 0;
    if (!varl_evp_error_texts_load()) return 0;
    if (!varl_buf_error_texts_load()) return 0;
    if (!varl_obj_error_texts_load()) return 0;
    // Loaders come in two naming forms, varl_*_error_texts_load and *_reason_texts_load. Both are
    // tested alike, with 0 as failure, so a new entry must follow that convention.
    if (!pem_reason_texts_load()) return 0;
    if (!varl_dsa_error_texts_load()) return 0;
    if (!varl_x509_error_texts_load()) return 0;
    if (!varl_asn1_error_texts_load()) return 0;
    if (!varl_conf_error_texts_load()) return 0;
    if (!varl_crypto_error_texts_load()) return 0;
    if (!varl_comp_error_texts_load()) return 0;
    if (!varl_ec_error_texts_load()) return 0;
    if (!varl_bio_error_texts_load()) return 0;
    if (!pkcs7_reason_texts_load()) return 0;
    if (!varl_x509v3_error_texts_load()) return 0;
    if (!pkcs12_reason_texts_load()) return 0;
    if (!varl_rand_error_texts_load()) return 0;
    // The dso, http, crmf, cmp, ess, property and provider loaders have no one-line form below; in
    // this file they are reached through this list alone.
    if (!dso_reason_texts_load()) return 0;
    if (!ts_reason_texts_load()) return 0;
    if (!varl_engine_error_texts_load()) return 0;
    if (!varl_http_error_texts_load()) return 0;
    if (!ocsp_reason_texts_load()) return 0;
    if (!ui_reason_texts_load()) return 0;
    if (!cms_reason_texts_load()) return 0;
    if (!crmf_reason_texts_load()) return 0;
    if (!cmp_reason_texts_load()) return 0;
    if (!ct_reason_texts_load()) return 0;
    if (!ess_reason_texts_load()) return 0;
    if (!varl_async_error_texts_load()) return 0;
    if (!store_reason_texts_load()) return 0;
    if (!varl_property_error_texts_load()) return 0;
    if (!varl_provider_error_texts_load()) return 0;
    // Reached only when each loader above returned nonzero, so a result of 1 never stands for a
    // partial load.
    return 1;
}

// From here on each exported loader forwards to one library's loader and returns its result
// unchanged. None of them calls ERR_register_base_texts, so a caller that uses only these gets
// whatever that single loader registers.
int ERR_load_texts_ASN1(void) { return varl_asn1_error_texts_load(); }
int ERR_load_texts_ASYNC(void) { return varl_async_error_texts_load(); }
int ERR_load_texts_BIO(void) { return varl_bio_error_texts_load(); }
int ERR_load_texts_BN(void) { return varl_bn_error_texts_load(); }
int ERR_load_texts_BUF(void) { return varl_buf_error_texts_load(); }
int ERR_load_texts_CMS(void) { return cms_reason_texts_load(); }
int ERR_load_texts_COMP(void) { return varl_comp_error_texts_load(); }
int ERR_load_texts_CONF(void) { return varl_conf_error_texts_load(); }
int ERR_load_texts_CRYPTO(void) { return varl_crypto_error_texts_load(); }
int ERR_load_texts_CT(void) { return ct_reason_texts_load(); }
int ERR_load_texts_DH(void) { return varl_dh_error_texts_load(); }
int ERR_load_texts_DSA(void) { return varl_dsa_error_texts_load(); }
int ERR_load_texts_EC(void) { return varl_ec_error_texts_load(); }
int ERR_load_texts_ENGINE(void) { return varl_engine_error_texts_load(); }
int ERR_load_texts_EVP(void) { return varl_evp_error_texts_load(); }
int ERR_load_texts_OBJ(void) { return varl_obj_error_texts_load(); }
int ERR_load_texts_OCSP(void) { return ocsp_reason_texts_load(); }
int ERR_load_texts_PEM(void) { return pem_reason_texts_load(); }
int ERR_load_texts_PKCS12(void) { return pkcs12_reason_texts_load(); }
int ERR_load_texts_PKCS7(void) { return pkcs7_reason_texts_load(); }
int ERR_load_texts_RAND(void) { return varl_rand_error_texts_load(); }
int ERR_load_texts_RSA(void) { return varl_rsa_error_texts_load(); }
int ERR_load_texts_STORE(void) { return store_reason_texts_load(); }
int ERR_load_texts_TS(void) { return ts_reason_texts_load(); }
int ERR_load_texts_UI(void) { return ui_reason_texts_load(); }
int ERR_load_texts_X509(void) { return varl_x509_error_texts_load(); }
int ERR_load_texts_X509V3(void) { return varl_x509v3_error_texts_load(); }

}  // extern "C"

// The slots pair each of the 27 one-line loaders with its own name. varl_all_error_texts_load is
// not among them, so a new one-line loader needs both its function and a line here.
TAMZEL_SLOT(ERR_load_texts_ASN1, ERR_load_texts_ASN1);
TAMZEL_SLOT(ERR_load_texts_ASYNC, ERR_load_texts_ASYNC);
TAMZEL_SLOT(ERR_load_texts_BIO, ERR_load_texts_BIO);
TAMZEL_SLOT(ERR_load_texts_BN, ERR_load_texts_BN);
TAMZEL_SLOT(ERR_load_texts_BUF, ERR_load_texts_BUF);
TAMZEL_SLOT(ERR_load_texts_CMS, ERR_load_texts_CMS);
TAMZEL_SLOT(ERR_load_texts_COMP, ERR_load_texts_COMP);
TAMZEL_SLOT(ERR_load_texts_CONF, ERR_load_texts_CONF);
TAMZEL_SLOT(ERR_load_texts_CRYPTO, ERR_load_texts_CRYPTO);
TAMZEL_SLOT(ERR_load_texts_CT, ERR_load_texts_CT);
TAMZEL_SLOT(ERR_load_texts_DH, ERR_load_texts_DH);
TAMZEL_SLOT(ERR_load_texts_DSA, ERR_load_texts_DSA);
TAMZEL_SLOT(ERR_load_texts_EC, ERR_load_texts_EC);
TAMZEL_SLOT(ERR_load_texts_ENGINE, ERR_load_texts_ENGINE);
TAMZEL_SLOT(ERR_load_texts_EVP, ERR_load_texts_EVP);
TAMZEL_SLOT(ERR_load_texts_OBJ, ERR_load_texts_OBJ);
TAMZEL_SLOT(ERR_load_texts_OCSP, ERR_load_texts_OCSP);
TAMZEL_SLOT(ERR_load_texts_PEM, ERR_load_texts_PEM);
TAMZEL_SLOT(ERR_load_texts_PKCS12, ERR_load_texts_PKCS12);
TAMZEL_SLOT(ERR_load_texts_PKCS7, ERR_load_texts_PKCS7);
TAMZEL_SLOT(ERR_load_texts_RAND, ERR_load_texts_RAND);
TAMZEL_SLOT(ERR_load_texts_RSA, ERR_load_texts_RSA);
TAMZEL_SLOT(ERR_load_texts_STORE, ERR_load_texts_STORE);
TAMZEL_SLOT(ERR_load_texts_TS, ERR_load_texts_TS);
TAMZEL_SLOT(ERR_load_texts_UI, ERR_load_texts_UI);
TAMZEL_SLOT(ERR_load_texts_X509, ERR_load_texts_X509);
TAMZEL_SLOT(ERR_load_texts_X509V3, ERR_load_texts_X509V3);
