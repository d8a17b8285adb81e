// What the signature tests share: key objects over RSA keys (legacy form,
// or provider-held through the RSA and RSA-PSS key managers), owning
// handles for digest and key-operation contexts, and signing and verifying
// a message through the digest-sign calls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "tests/rsa/rsa_test_util.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/signature.h"

namespace sig_test {

using rsa_test::Bytes;

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_dispose(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_release(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// A key object holding the RSA key in legacy form (with a reference of its own).
inline Key legacy_key(rsa_test::Rsa rsa) {
    Key k(EVP_PKEY_new());
    EXPECT_EQ(EVP_PKEY_attach_RSA(k.get(), rsa.get()), 1);
    return k;
}

inline Key legacy_key(const rsa_test::Key& values) { return legacy_key(rsa_test::make_key(values)); }

// A provider key of the key manager `type` ("RSA" or "RSA-PSS") from hex
// values; PSS restrictions when `pss_digest` is given.
inline Key provider_key(const char* type, const std::string& n, const std::string& e, const std::string& d,
                        const char* pss_digest = nullptr, int saltlen = 0) {
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, type, nullptr);
    EXPECT_NE(km, nullptr);
    if (km == nullptr) return nullptr;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    BIGNUM* nb = rsa_test::bn_hex(n);
    BIGNUM* eb = rsa_test::bn_hex(e);
    BIGNUM* db = d.empty() ? nullptr : rsa_test::bn_hex(d);
    VARL_PARAM_BLD_push_bignum(bld, "n", nb);
    VARL_PARAM_BLD_push_bignum(bld, "e", eb);
    if (db != nullptr) VARL_PARAM_BLD_push_bignum(bld, "d", db);
    if (pss_digest != nullptr) {
        VARL_PARAM_BLD_push_utf8_string(bld, "digest", pss_digest, 0);
        VARL_PARAM_BLD_push_utf8_string(bld, "mgf1-digest", pss_digest, 0);
        VARL_PARAM_BLD_queue_int(bld, "saltlen", saltlen);
    }
    VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
    Key k(EVP_PKEY_new());
    const int selection = db != nullptr ? EVP_KEY_PARTS_ALL : (EVP_KEY_PARTS_PUBLIC | 0x80);
    EXPECT_NE(evp_keymgmt_util_import_into(k.get(), km, selection, params), nullptr);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    BN_destroy(nb);
    BN_destroy(eb);
    BN_destroy(db);
    EVP_KEYMGMT_release(km);
    return k;
}

inline VARL_PARAM str_param(const char* key, const char* value) {
    return VARL_PARAM_make_utf8_string(key, const_cast<char*>(value), 0);
}

// A signature of msg by the digest-sign calls, "" on failure.
inline Bytes digest_sign(EVP_PKEY* key, const char* md, const Bytes& msg, const VARL_PARAM* params = nullptr) {
    MdCtx ctx(EVP_MD_CTX_alloc());
    if (EVP_DigestSignStart_ex(ctx.get(), nullptr, md, nullptr, nullptr, key, params) != 1) return {};
    size_t len = 0;
    if (EVP_DigestSignOneShot(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1) return {};
    Bytes sig(len);
    if (EVP_DigestSignOneShot(ctx.get(), sig.data(), &len, msg.data(), msg.size()) != 1) return {};
    sig.resize(len);
    return sig;
}

inline int digest_verify(EVP_PKEY* key, const char* md, const Bytes& msg, const Bytes& sig,
                         const VARL_PARAM* params = nullptr) {
    MdCtx ctx(EVP_MD_CTX_alloc());
    if (EVP_DigestVerifyStart_ex(ctx.get(), nullptr, md, nullptr, nullptr, key, params) != 1) return -100;
    return EVP_DigestVerifyOneShot(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size());
}

// CAVP digest names as the digests answer to them.
inline const char* digest_name(const std::string& cavp) {
    if (cavp == "SHA1") return "SHA1";
    if (cavp == "SHA224") return "SHA2-224";
    if (cavp == "SHA256") return "SHA2-256";
    if (cavp == "SHA384") return "SHA2-384";
    if (cavp == "SHA512") return "SHA2-512";
    ADD_FAILURE() << "digest " << cavp;
    return "SHA1";
}

}  // namespace sig_test
