// Stand-ins for the digest and cipher method records until the algorithm
// front end exists: no record is registered in the algorithm-name table, so
// no NID stands behind one. Tests may install readers for records they
// placed there themselves.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/legacy_names.h"

namespace {

TAMZEL_CELL(const VARL_LEGACY_NID_TEST_HOOKS*, nid_hooks, nullptr);

}  // namespace

extern "C" {

int EVP_MD_nid_of(const EVP_MD* md) {
    const VARL_LEGACY_NID_TEST_HOOKS* h = *nid_hooks;
    return h && h->md_nid && md ? tamzel::call(h->md_nid, md) : 0;
}

int EVP_CIPHER_base_nid_of(const EVP_CIPHER* cipher) {
    const VARL_LEGACY_NID_TEST_HOOKS* h = *nid_hooks;
    return h && h->cipher_nid && cipher ? tamzel::call(h->cipher_nid, cipher) : 0;
}

void varl_legacy_nid_test_only_install(const VARL_LEGACY_NID_TEST_HOOKS* hooks) { *nid_hooks = hooks; }

}  // extern "C"
