// What the control tests share: an application method for each key type
// whose control records what it gets and answers gets, and contexts in a
// chosen operation with or without stand-in provider state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "tests/support/hex.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace ctrl_test {

// ---- the legacy method stand-in ----
enum class Arg { None, Md, Cipher, Bytes, Obj, Bn };

struct CtrlLog {
    int calls = 0;
    int cmd = 0;
    int p1 = 0;
    bool p2_null = true;
    std::string p2;  // rendered by `render_as`
    Arg render_as = Arg::None;
    // What a get answers: through the pointer (an int, a pointer) and as
    // the result.
    int answer_int = 0;
    const void* answer_ptr = nullptr;
    int result = 1;
};
inline CtrlLog g_ctrl;

inline std::string obj_text(const ASN1_OBJECT* o) {
    char buf[80];
    return OBJ_object_to_text(buf, sizeof buf, o, 0) > 0 ? buf : "?";
}

inline int m_ctrl(EVP_PKEY_CTX* ctx, int cmd, int p1, void* p2) {
    // Identifier queries the translation makes itself.
    if (cmd == 17) return (*static_cast<size_t*>(p2) = 3), 1;
    if (cmd == 16) return (std::memcpy(p2, "abc", 3)), 1;
    g_ctrl.calls++;
    g_ctrl.cmd = cmd;
    g_ctrl.p1 = p1;
    g_ctrl.p2_null = p2 == nullptr;
    g_ctrl.p2.clear();
    if (p2 != nullptr) {
        switch (g_ctrl.render_as) {
        case Arg::Md: g_ctrl.p2 = EVP_MD_name_of(static_cast<const EVP_MD*>(p2)); break;
        case Arg::Cipher: g_ctrl.p2 = EVP_CIPHER_name_of(static_cast<const EVP_CIPHER*>(p2)); break;
        case Arg::Bytes: g_ctrl.p2 = tamzel_test::to_hex(static_cast<const uint8_t*>(p2), static_cast<size_t>(p1)); break;
        case Arg::Obj:
            g_ctrl.p2 = obj_text(static_cast<const ASN1_OBJECT*>(p2));
            ASN1_OBJECT_destroy(static_cast<ASN1_OBJECT*>(p2));  // taken over
            break;
        default: break;
        }
    }
    // The set0 controls take the octets over, as the built-in methods do.
    const int id = ctx->pmeth->pkey_id;
    const bool derive = ctx->operation == EVP_PKEY_OP_DERIVE;
    const bool crypt = (ctx->operation & EVP_PKEY_OP_TYPE_CRYPT) != 0;
    const bool taken = (id == 920 && derive && cmd == 4107) || (id == 408 && derive && cmd == 4105) ||
                       (id == 6 && crypt && cmd == 4106);
    if (taken && g_ctrl.result > 0) VARL_free(p2);
    return g_ctrl.result;
}

// A get control: answers through the pointer, the int or the pointer form.
inline int m_ctrl_get_int(EVP_PKEY_CTX*, int cmd, int p1, void* p2) {
    g_ctrl.calls++;
    g_ctrl.cmd = cmd;
    g_ctrl.p1 = p1;
    if (p2 != nullptr) *static_cast<int*>(p2) = g_ctrl.answer_int;
    return g_ctrl.result;
}
inline int m_ctrl_get_ptr(EVP_PKEY_CTX*, int cmd, int p1, void* p2) {
    g_ctrl.calls++;
    g_ctrl.cmd = cmd;
    g_ctrl.p1 = p1;
    if (p2 != nullptr) *static_cast<const void**>(p2) = g_ctrl.answer_ptr;
    return g_ctrl.result;
}

struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const {
        // Stand-in provider state is not the context's to clean up.
        c->op_state = nullptr;
        c->op_method = nullptr;
        c->operation = 0;
        EVP_PKEY_CTX_release(c);
    }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

inline int g_dummy_state;

inline constexpr int kTypes[] = {6, 912, 28, 920, 116, 408};

class ControlMethods : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        for (int id : kTypes) {
            EVP_PKEY_METH_OPS* m = EVP_PKEY_meth_new(id, 0);
            ASSERT_NE(m, nullptr);
            EVP_PKEY_meth_install_ctrl(m, &m_ctrl, nullptr);
            ASSERT_EQ(EVP_PKEY_meth_add0(m), 1);
            methods_.push_back(m);
        }
        g_ctrl = CtrlLog{};
    }
    void TearDown() override {
        for (EVP_PKEY_METH_OPS* m : methods_) {
            EXPECT_EQ(EVP_PKEY_meth_withdraw(m), 1);
            EVP_PKEY_meth_release(m);
        }
        ERR_empty_queue();
    }
    EVP_PKEY_METH_OPS* method(int id) {
        for (size_t i = 0; i < methods_.size(); ++i)
            if (kTypes[i] == id) return methods_[i];
        return nullptr;
    }
    // A context of the type in operation `op`, with stand-in provider state
    // when `provided`.
    static Ctx context(int type, int op, bool provided) {
        Ctx c(EVP_PKEY_CTX_create_for_id(type, nullptr));
        if (c == nullptr) return c;
        c->operation = op;
        if (provided) {
            if (op & EVP_PKEY_OP_TYPE_GEN)
                c->op_method = &g_dummy_state;
            else
                c->op_state = &g_dummy_state;
        }
        return c;
    }
    std::vector<EVP_PKEY_METH_OPS*> methods_;
};

}  // namespace ctrl_test
