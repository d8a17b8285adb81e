/*
 * Builds a context from the core's own dispatch table with a null core handle, and checks that
 * loading a config file that cannot be found returns 0 while the context can still be destroyed
 * normally.
 */
#include <gtest/gtest.h>

#include "internal/provider.h"
#include "varnel/crypto.h"

extern "C" VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_create_from_dispatch(const VARL_CORE_HANDLE* handle,
                                                                           const VARL_DISPATCH_ENTRY* in);

namespace {

TEST(ContextFrom, DispatchTableAndMissingConfigFile) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create_from_dispatch(nullptr, varl_core_dispatch);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(VARL_LIBRARY_CONTEXT_load_config(ctx, "NOVOLUME:missing.cnf"), 0);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

}  // namespace
