// Helpers of the legacy ECX key-operation tests: owning wrappers, legacy
// key objects from raw bytes, and the built-in methods registered as the
// application's so that contexts made for such keys take them.
#ifndef TAMZEL_TESTS_ECX_PMETH_UTIL_H
#define TAMZEL_TESTS_ECX_PMETH_UTIL_H

#include <gtest/gtest.h>

#include <memory>

#include "internal/call.h"
#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/pkey_asn1.h"
#include "support/hex.h"
#include "varnel/evp.h"

namespace ecx_pmeth_test {

using tamzel_test::Bytes;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_release(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_release(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_dispose(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

inline const EVP_PKEY_METH_OPS* builtin(int nid) {
    switch (nid) {
        case VARL_NID_X25519: return varl_x25519_pkey_method();
        case VARL_NID_X448: return varl_x448_pkey_method();
        case VARL_NID_ED25519: return varl_ed25519_pkey_method();
        default: return varl_ed448_pkey_method();
    }
}

// Copies of the four built-in records registered as the application's, so
// a context made for a key without an engine takes the legacy method, as
// it does for a key of a foreign method.
class LegacyMethods {
public:
    LegacyMethods() {
        for (int i = 0; i < 4; ++i) {
            const EVP_PKEY_METH_OPS* src = builtin(kNids[i]);
            m_[i] = EVP_PKEY_meth_new(src->pkey_id, src->flags);
            EVP_PKEY_meth_clone_into(m_[i], src);
            EXPECT_EQ(EVP_PKEY_meth_add0(m_[i]), 1);
        }
    }
    ~LegacyMethods() {
        for (EVP_PKEY_METH_OPS* m : m_) {
            EVP_PKEY_meth_withdraw(m);
            EVP_PKEY_meth_release(m);
        }
    }
    LegacyMethods(const LegacyMethods&) = delete;
    LegacyMethods& operator=(const LegacyMethods&) = delete;

    static constexpr int kNids[4] = {VARL_NID_X25519, VARL_NID_X448, VARL_NID_ED25519, VARL_NID_ED448};

private:
    EVP_PKEY_METH_OPS* m_[4] = {};
};

// A legacy key object from raw bytes through the key-type method.
inline Pkey legacy_key(int nid, const Bytes& b, bool priv) {
    Pkey pk(EVP_PKEY_new());
    EXPECT_EQ(EVP_PKEY_assign_type(pk.get(), nid), 1);
    auto set = priv ? pk->ameth->set_priv_key : pk->ameth->set_pub_key;
    EXPECT_EQ(tamzel::call(set, pk.get(), b.data(), b.size()), 1);
    EXPECT_EQ(pk->keymgmt, nullptr);
    return pk;
}

// A context of the legacy method for the key.
inline Ctx legacy_ctx(EVP_PKEY* pk) {
    Ctx c(EVP_PKEY_CTX_create(pk, nullptr));
    EXPECT_NE(c, nullptr);
    if (c != nullptr) {
        EXPECT_NE(c->pmeth, nullptr);
        EXPECT_EQ(c->keymgmt, nullptr);
    }
    return c;
}

}  // namespace ecx_pmeth_test

#endif
