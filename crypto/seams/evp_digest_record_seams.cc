// Stand-in for the built-in SHA-1 digest record until the built-in records
// exist: there is none; tests may install one of their own.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/digest_records.h"

namespace {

TAMZEL_CELL(const VARL_DIGEST_RECORD_TEST_HOOKS*, record_hooks, nullptr);

}  // namespace

extern "C" {

const EVP_MD* EVP_builtin_sha1(void) {
    const VARL_DIGEST_RECORD_TEST_HOOKS* h = *record_hooks;
    return h && h->builtin_sha1 ? tamzel::call(h->builtin_sha1) : nullptr;
}

void varl_digest_records_test_only_install(const VARL_DIGEST_RECORD_TEST_HOOKS* hooks) { *record_hooks = hooks; }

}  // extern "C"
