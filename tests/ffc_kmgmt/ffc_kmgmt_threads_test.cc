// One DSA key data and one DH key data of the default provider's key
// managers used by several tasks at once: validation (the Montgomery
// context for p is made by whichever task is first), matching, export and
// parameter reads, with the key managers looked up on every task.
#include <gtest/gtest.h>

#include <atomic>

#include "ffc/ffc_test_util.h"
#include "ffc_kmgmt/ffc_fixtures.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/evp_pkey.h"
#include "support/opener.h"
#include "varnel/evp.h"

using namespace ffc_test;

namespace {

int count_params(const VARL_PARAM* params, void* arg) {
    int n = 0;
    for (const VARL_PARAM* p = params; p->key != nullptr; ++p) ++n;
    *static_cast<int*>(arg) = n;
    return 1;
}

TEST(FfcKeyManagerThreads, SharedKeyDataAcrossTasks) {
    const ffc_fixtures::Values dv = ffc_fixtures::cavp_dsa(), hv = ffc_fixtures::rfc5114_1024();
    DSA* dsa = DSA_create();
    ASSERT_TRUE(DSA_attach_pqg(dsa, raw(dv.p), raw(dv.q), raw(dv.g)));
    ASSERT_TRUE(DSA_attach_key_pair(dsa, raw(dv.y), raw(dv.x)));
    DH* dh = DH_create();
    ASSERT_TRUE(DH_attach_pqg(dh, raw(hv.p), raw(hv.q), raw(hv.g)));
    ASSERT_TRUE(DH_attach_key_pair(dh, raw(hv.y), raw(hv.x)));
    // What one task alone exports.
    int want_n = 0;
    {
        EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, "DSA", nullptr);
        ASSERT_NE(km, nullptr);
        ASSERT_EQ(evp_keymgmt_op_export(km, dsa, 0x87, count_params, &want_n), 1);
        EVP_KEYMGMT_release(km);
    }
    ASSERT_GE(want_n, 5);
    std::atomic<int> failures{0};
    tamzel_test::in_tasks(4, [&](int) {
        EVP_KEY_MANAGER* dsa_km = EVP_KEYMGMT_lookup(nullptr, "DSA", nullptr);
        EVP_KEY_MANAGER* dh_km = EVP_KEYMGMT_lookup(nullptr, "DHX", nullptr);
        if (dsa_km == nullptr || dh_km == nullptr) {
            ++failures;
        } else {
            int n = 0;
            int bits = 0;
            VARL_PARAM get[] = {VARL_PARAM_make_int("bits", &bits), VARL_PARAM_make_terminator()};
            void* copy = evp_keymgmt_op_dup(dsa_km, dsa, 0x87);
            const int results[] = {evp_keymgmt_op_validate(dsa_km, dsa, 7, 1), evp_keymgmt_op_validate(dh_km, dh, 7, 1),
                                   evp_keymgmt_op_match(dsa_km, dsa, copy, 0x87),
                                   evp_keymgmt_op_export(dsa_km, dsa, 0x87, count_params, &n),
                                   evp_keymgmt_op_get_params(dh_km, dh, get)};
            for (int r : results) failures += r != 1;
            failures += n != want_n;
            failures += bits != 1024;
            evp_keymgmt_op_free(dsa_km, copy);
        }
        EVP_KEYMGMT_release(dsa_km);
        EVP_KEYMGMT_release(dh_km);
    });
    EXPECT_EQ(failures.load(), 0);
    DSA_release(dsa);
    DH_release(dh);
}

}  // namespace
