// A library context of its own with the default and legacy providers
// loaded, for the digest tests that fetch from both.
#ifndef TAMZEL_TESTS_EVP_BOTH_PROVIDERS_H
#define TAMZEL_TESTS_EVP_BOTH_PROVIDERS_H

#include <gtest/gtest.h>

#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

class BothProviders : public testing::Test {
protected:
    void SetUp() override {
        libctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(deflt_ = VARL_PROVIDER_open(libctx_, "default"), nullptr);
        ASSERT_NE(legacy_ = VARL_PROVIDER_open(libctx_, "legacy"), nullptr);
    }
    void TearDown() override {
        VARL_PROVIDER_close(legacy_);
        VARL_PROVIDER_close(deflt_);
        VARL_LIBRARY_CONTEXT_destroy(libctx_);
        ERR_empty_queue();
    }
    EVP_MD* fetch(const char* name, const char* props = nullptr) { return EVP_MD_obtain(libctx_, name, props); }

    VARL_LIBRARY_CONTEXT* libctx_ = nullptr;
    VARL_PROVIDER* deflt_ = nullptr;
    VARL_PROVIDER* legacy_ = nullptr;
};

#endif
