/*
 * Calls the object functions of the core's dispatch table by their id, as a provider would, and
 * reads the outcome back through the OBJ lookups. An object has to exist before a signature triple
 * can name it, so the test creates one first.
 */
#include <gtest/gtest.h>

#include "internal/provider.h"
#include "varnel/objects.h"

namespace {

// Searches up to the zero id and gives null for an id that is not there. The cast is unchecked, so
// F must be the entry's real signature.
template <class F>
F core_fn(unsigned id) {
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch; d->function_id; d++)
        if (d->function_id == id) return reinterpret_cast<F>(d->function);
    return nullptr;
}

using AddSigid = int (*)(const VARL_CORE_HANDLE*, const char*, const char*, const char*);
using Create = int (*)(const VARL_CORE_HANDLE*, const char*, const char*, const char*);

TEST(CoreObjects, ProvidersCreateObjectsAndSignatureTriples) {
    auto create = core_fn<Create>(12);
    auto add_sigid = core_fn<AddSigid>(11);
    ASSERT_NE(create, nullptr);
    ASSERT_NE(add_sigid, nullptr);
    EXPECT_EQ(create(nullptr, "1.3.6.1.4.1.99999.1", "tzSig", "tamzel test signature"), 1);
    int sig = OBJ_short_name_to_nid("tzSig");
    ASSERT_NE(sig, 0);
    EXPECT_EQ(create(nullptr, "1.3.6.1.4.1.99999.1", "other", "other"), 1);  // already known
    // A known identifier is accepted with 1 but gains no second name, so looking up "other" gives
    // 0.
    EXPECT_EQ(OBJ_short_name_to_nid("other"), 0);
    EXPECT_EQ(add_sigid(nullptr, "tzSig", "SHA256", "rsaEncryption"), 1);
    int dig = 0, key = 0;
    ASSERT_TRUE(OBJ_pair_for_signature(sig, &dig, &key));
    EXPECT_EQ(dig, OBJ_short_name_to_nid("SHA256"));
    EXPECT_EQ(key, OBJ_short_name_to_nid("rsaEncryption"));
    EXPECT_EQ(add_sigid(nullptr, "tzSig", "SHA1", "rsaEncryption"), 1);  // kept as it was
    ASSERT_TRUE(OBJ_pair_for_signature(sig, &dig, &key));
    EXPECT_EQ(dig, OBJ_short_name_to_nid("SHA256"));
    // A signature or digest name that cannot be found makes the call fail with 0.
    EXPECT_EQ(add_sigid(nullptr, "no-such-signature", "", "rsaEncryption"), 0);
    EXPECT_EQ(add_sigid(nullptr, "tzSig", "no-such-digest", "rsaEncryption"), 0);
    EXPECT_NE(core_fn<void (*)()>(40), nullptr);
}

}  // namespace
