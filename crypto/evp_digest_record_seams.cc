// Stand-ins for the digest method records until the algorithm front end
// exists: no record exists, so no digest has flags, answers to a name or is
// found; tests may install readers for records of their own.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/digest_records.h"

namespace {

TAMZEL_CELL(const VARL_DIGEST_RECORD_TEST_HOOKS*, record_hooks, nullptr);

}  // namespace

extern "C" {

unsigned long EVP_MD_flags_of(const EVP_MD* md) {
    const VARL_DIGEST_RECORD_TEST_HOOKS* h = *record_hooks;
    return h && h->flags_of && md ? tamzel::call(h->flags_of, md) : 0;
}

int EVP_MD_matches_name(const EVP_MD* md, const char* name) {
    const VARL_DIGEST_RECORD_TEST_HOOKS* h = *record_hooks;
    return h && h->matches_name && md && name ? tamzel::call(h->matches_name, md, name) : 0;
}

const EVP_MD* EVP_find_digest_by_name(const char* name) {
    const VARL_DIGEST_RECORD_TEST_HOOKS* h = *record_hooks;
    return h && h->find_by_name && name ? tamzel::call(h->find_by_name, name) : nullptr;
}

const EVP_MD* EVP_builtin_sha1(void) {
    const VARL_DIGEST_RECORD_TEST_HOOKS* h = *record_hooks;
    return h && h->builtin_sha1 ? tamzel::call(h->builtin_sha1) : nullptr;
}

void varl_digest_records_test_only_install(const VARL_DIGEST_RECORD_TEST_HOOKS* hooks) { *record_hooks = hooks; }

}  // extern "C"
