// Stand-ins for what key contexts reach that is not built yet: the
// built-in legacy methods other than RSA's are records with their key type
// id and flags but no functions.
#include "internal/evp_pkey_ctx.h"

namespace {

constexpr EVP_PKEY_METH_OPS record(int id, int flags) {
    EVP_PKEY_METH_OPS m{};
    m.pkey_id = id;
    m.flags = flags;
    return m;
}

constexpr EVP_PKEY_METH_OPS kX25519 = record(1034, 0);
constexpr EVP_PKEY_METH_OPS kX448 = record(1035, 0);
constexpr EVP_PKEY_METH_OPS kEd25519 = record(1087, EVP_PKEY_FLAG_SIGCTX_CUSTOM);
constexpr EVP_PKEY_METH_OPS kEd448 = record(1088, EVP_PKEY_FLAG_SIGCTX_CUSTOM);

}  // namespace

extern "C" {

const EVP_PKEY_METH_OPS* varl_x25519_pkey_method(void) { return &kX25519; }
const EVP_PKEY_METH_OPS* varl_x448_pkey_method(void) { return &kX448; }
const EVP_PKEY_METH_OPS* varl_ed25519_pkey_method(void) { return &kEd25519; }
const EVP_PKEY_METH_OPS* varl_ed448_pkey_method(void) { return &kEd448; }

}  // extern "C"
