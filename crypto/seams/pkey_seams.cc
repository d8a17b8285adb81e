// Stand-ins for the parts of the public-key front end the codec's signing,
// verifying and key entry points use that are not built yet: tests make key
// contexts that borrow their key (freed by the tests), the one-shot signing and
// verifying run what tests install, else fail, and the decoder and encoder
// chains reach only a provider stand-in that tests install.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_seam.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"

struct varl_decoder_ctx_st {
    EVP_PKEY** slot;
    const char* structure;
    const char* keytype;
    int selection;
};

struct varl_encoder_ctx_st {
    const EVP_PKEY* pkey;
    const char* structure;
    int selection;
};


namespace {

struct Signer {
    varl_test_sign_fn sign;
    varl_test_verify_fn verify;
};
TAMZEL_CELL(Signer, signer, {nullptr, nullptr});
TAMZEL_CELL(VARL_TEST_KEY_PROVIDER, provider, {nullptr, nullptr, nullptr});

// The stand-in key manager of test keys: no lock, so it is never counted
// or freed; its key data is the key object itself.
TAMZEL_CELL(EVP_KEY_MANAGER, stand_in, {});
void stand_in_free(void*) {}
void* stand_in_new(void*) { return nullptr; }
int stand_in_has(const void* keydata, int selection) {
    return provider->holds != nullptr ? tamzel::call(provider->holds, static_cast<const EVP_PKEY*>(keydata), selection)
                                      : 0;
}

EVP_PKEY* key_of_md_ctx(EVP_MD_CTX* ctx) {
    EVP_PKEY_CTX* p = ctx != nullptr ? EVP_MD_CTX_pkey_ctx_of(ctx) : nullptr;
    return p != nullptr ? p->pkey : nullptr;
}

}  // namespace

extern "C" {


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

// The digest so far, signed or verified by what tests install.
int EVP_SignFinish(EVP_MD_CTX* ctx, unsigned char* sig, unsigned int* siglen, EVP_PKEY* pkey) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    size_t len = pkey != nullptr ? static_cast<size_t>(EVP_PKEY_query_size(pkey)) : 0;
    if (signer->sign == nullptr || pkey == nullptr || siglen == nullptr || !EVP_DigestFinal_ex(ctx, md, &mdlen) ||
        signer->sign(pkey, sig, &len, md, mdlen) <= 0)
        return 0;
    *siglen = static_cast<unsigned int>(len);
    return 1;
}

int EVP_VerifyFinish(EVP_MD_CTX* ctx, const unsigned char* sig, unsigned int siglen, EVP_PKEY* pkey) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (signer->verify == nullptr || pkey == nullptr || !EVP_DigestFinal_ex(ctx, md, &mdlen))
        return -1;
    return signer->verify(pkey, sig, siglen, md, mdlen);
}

EVP_PKEY* evp_pkcs82pkey_legacy(const PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const ASN1_OBJECT* alg = nullptr;
    if (p8 == nullptr || !PKCS8_PRIV_KEY_INFO_read(&alg, nullptr, nullptr, nullptr, p8))
        return nullptr;
    EVP_PKEY* k = EVP_PKEY_new();
    if (k == nullptr)
        return nullptr;
    if (!EVP_PKEY_assign_type(k, OBJ_object_to_nid(alg))) {
        EVP_PKEY_release(k);
        return nullptr;
    }
    int ok = 0;
    if (k->ameth->priv_decode_ex != nullptr)
        ok = tamzel::call(k->ameth->priv_decode_ex, k, p8, libctx, propq);
    else if (k->ameth->priv_decode != nullptr)
        ok = tamzel::call(k->ameth->priv_decode, k, p8);
    if (ok <= 0) {
        EVP_PKEY_release(k);
        return nullptr;
    }
    return k;
}

PKCS8_PRIV_KEY_INFO* EVP_PKEY2PKCS8(const EVP_PKEY* pkey) {
    if (pkey == nullptr || pkey->ameth == nullptr || pkey->ameth->priv_encode == nullptr)
        return nullptr;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_create();
    if (p8 != nullptr && tamzel::call(pkey->ameth->priv_encode, p8, pkey) <= 0) {
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        p8 = nullptr;
    }
    return p8;
}

VARL_DECODER_CTX* VARL_DECODER_CTX_new_for_pkey(EVP_PKEY** pkey, const char*, const char* input_struct,
                                                const char* keytype, int selection, VARL_LIBRARY_CONTEXT*,
                                                const char*) {
    if (pkey == nullptr)
        return nullptr;
    auto* c = static_cast<VARL_DECODER_CTX*>(VARL_zalloc(sizeof(VARL_DECODER_CTX)));
    if (c != nullptr)
        *c = {pkey, input_struct, keytype, selection};
    return c;
}

int VARL_DECODER_from_data(VARL_DECODER_CTX* ctx, const unsigned char** pdata, size_t* pdata_len) {
    if (ctx == nullptr || pdata == nullptr || *pdata == nullptr || pdata_len == nullptr ||
        provider->decode == nullptr)
        return 0;
    return tamzel::call(provider->decode, ctx->slot, ctx->structure, ctx->keytype, ctx->selection, pdata,
                        pdata_len) > 0;
}

void VARL_DECODER_CTX_destroy(VARL_DECODER_CTX* ctx) { VARL_free(ctx); }

VARL_ENCODER_CTX* VARL_ENCODER_CTX_new_for_pkey(const EVP_PKEY* pkey, int selection, const char*,
                                                const char* output_struct, const char*) {
    if (pkey == nullptr)
        return nullptr;
    auto* c = static_cast<VARL_ENCODER_CTX*>(VARL_zalloc(sizeof(VARL_ENCODER_CTX)));
    if (c != nullptr)
        *c = {pkey, output_struct, selection};
    return c;
}

int VARL_ENCODER_to_data(VARL_ENCODER_CTX* ctx, unsigned char** pdata, size_t* pdata_len) {
    if (pdata_len == nullptr) {
        VARL_RAISE(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (ctx == nullptr || ctx->pkey->keymgmt == nullptr || provider->encode == nullptr)
        return 0;
    unsigned char* der = nullptr;
    const int n = tamzel::call(provider->encode, ctx->pkey, ctx->selection, ctx->structure, &der);
    if (n <= 0 || der == nullptr) {
        VARL_free(der);
        return 0;
    }
    const auto len = static_cast<size_t>(n);
    int ok = 1;
    if (pdata == nullptr) {
        *pdata_len = len;
    } else if (*pdata == nullptr) {
        *pdata = der;
        *pdata_len = len;
        der = nullptr;
    } else if (*pdata_len < len) {
        ok = 0;
    } else {
        __builtin_memcpy(*pdata, der, len);
        *pdata += len;
        *pdata_len -= len;
    }
    VARL_free(der);
    return ok;
}

void VARL_ENCODER_CTX_destroy(VARL_ENCODER_CTX* ctx) { VARL_free(ctx); }

// DSA keys are not built yet: their public form reads and writes nothing.
DSA* d2i_DSAPublicKey(DSA**, const unsigned char**, long) { return nullptr; }
int i2d_DSAPublicKey(const DSA*, unsigned char**) { return -1; }

void varl_pkey_test_only_install_provider(const VARL_TEST_KEY_PROVIDER* p) {
    *provider = p != nullptr ? *p : VARL_TEST_KEY_PROVIDER{nullptr, nullptr, nullptr};
}

void varl_pkey_test_only_mark_provider(EVP_PKEY* pkey) {
    if (stand_in->free == nullptr) {
        stand_in->free = &stand_in_free;
        stand_in->new_fn = &stand_in_new;
        stand_in->has = &stand_in_has;
    }
    pkey->keymgmt = &stand_in.get();
    pkey->keydata = pkey;
}

}  // extern "C"
