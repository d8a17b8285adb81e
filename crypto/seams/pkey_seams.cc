// Stand-ins for the public-key front end used by the codec's signing and
// verifying: key-operation contexts exist only where tests make them, and
// the one-shot signing and verifying run what tests install, else fail.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_seam.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"

struct evp_pkey_ctx_st {
    int operation;
    EVP_PKEY* pkey;
};

namespace {

struct Signer {
    varl_test_sign_fn sign;
    varl_test_verify_fn verify;
};
TAMZEL_CELL(Signer, signer, {nullptr, nullptr});

EVP_PKEY* key_of_md_ctx(EVP_MD_CTX* ctx) {
    EVP_PKEY_CTX* p = ctx != nullptr ? EVP_MD_CTX_pkey_ctx_of(ctx) : nullptr;
    return p != nullptr ? p->pkey : nullptr;
}

}  // namespace

extern "C" {

EVP_PKEY* EVP_PKEY_new(void) {
    auto* k = static_cast<EVP_PKEY*>(VARL_zalloc(sizeof(EVP_PKEY)));
    if (k != nullptr)
        k->references = 1;
    return k;
}

namespace {
void free_key_data(EVP_PKEY* k) {
    if (k->ameth != nullptr && k->ameth->pkey_free != nullptr)
        tamzel::call(k->ameth->pkey_free, k);
    k->pkey = nullptr;
}
}  // namespace

void EVP_PKEY_release(EVP_PKEY* pkey) {
    if (pkey == nullptr || --pkey->references > 0)
        return;
    free_key_data(pkey);
    VARL_free(pkey);
}

int EVP_PKEY_assign_type(EVP_PKEY* pkey, int type) {
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_lookup(nullptr, type);
    if (pkey == nullptr || ameth == nullptr)
        return 0;
    free_key_data(pkey);
    pkey->ameth = ameth;
    pkey->type = type;
    pkey->save_type = type;
    return 1;
}

EVP_PKEY* EVP_PKEY_CTX_key_of(const EVP_PKEY_CTX* ctx) { return ctx != nullptr ? ctx->pkey : nullptr; }
int EVP_PKEY_CTX_operation_of(const EVP_PKEY_CTX* ctx) { return ctx != nullptr ? ctx->operation : 0; }
int EVP_PKEY_CTX_query_params(EVP_PKEY_CTX*, VARL_PARAM*) { return 0; }

int EVP_PKEY_has_type_name(const EVP_PKEY* pkey, const char* name) {
    if (pkey == nullptr || name == nullptr)
        return 0;
    int nid = OBJ_short_name_to_nid(name);
    if (nid == 0)
        nid = OBJ_long_name_to_nid(name);
    if (nid == 0 && pkey->ameth != nullptr && pkey->ameth->pem_str != nullptr)
        return VARNEL_compare_nocase(pkey->ameth->pem_str, name) == 0;
    return nid != 0 && (nid == pkey->type || (pkey->ameth != nullptr && nid == pkey->ameth->pkey_id));
}

int EVP_DigestSignOneShot(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                          size_t tbslen) {
    EVP_PKEY* k = key_of_md_ctx(ctx);
    if (signer->sign == nullptr || k == nullptr || siglen == nullptr)
        return 0;
    return signer->sign(k, sig, siglen, tbs, tbslen);
}

int EVP_DigestVerifyOneShot(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                            size_t tbslen) {
    EVP_PKEY* k = key_of_md_ctx(ctx);
    if (signer->verify == nullptr || k == nullptr)
        return -1;
    return signer->verify(k, sig, siglen, tbs, tbslen);
}

int varl_rsa_pss_to_ctx(EVP_MD_CTX*, EVP_PKEY_CTX*, const X509_ALGOR*, EVP_PKEY*) { return 0; }

EVP_PKEY_CTX* varl_pkey_ctx_test_only_new(EVP_PKEY* pkey, int operation) {
    auto* p = static_cast<EVP_PKEY_CTX*>(VARL_zalloc(sizeof(EVP_PKEY_CTX)));
    if (p != nullptr) {
        p->pkey = pkey;
        p->operation = operation;
    }
    return p;
}

void varl_pkey_ctx_test_only_free(EVP_PKEY_CTX* ctx) { VARL_free(ctx); }

int varl_pkey_seam_digest_start(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, EVP_PKEY* pkey) {
    EVP_PKEY_CTX* p = ctx != nullptr ? EVP_MD_CTX_pkey_ctx_of(ctx) : nullptr;
    if (signer->sign == nullptr || p == nullptr || p->pkey != pkey)
        return 0;
    if (md != nullptr && EVP_DigestInitEngine(ctx, md, nullptr) <= 0)
        return 0;
    if (pctx != nullptr)
        *pctx = p;
    return 1;
}

void varl_pkey_test_only_install_signer(varl_test_sign_fn sign, varl_test_verify_fn verify) {
    *signer = {sign, verify};
}

}  // extern "C"
