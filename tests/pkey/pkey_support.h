// What the key-object tests share: a library context with the default
// provider and "twin", a second provider carrying copies of the RSA and
// RSA-PSS key-manager tables; RSA parameter arrays from the fixtures; and
// owning handles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/evp_pkey.h"
#include "internal/pkey_asn1.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "tests/pkey/rsa_fixtures.h"
#include "varnel/bn.h"
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"
#include "varnel/stack.h"

// The twin's rows point straight at these tables, which are defined elsewhere with C linkage, so
// the declarations must keep extern "C" to name the same objects. TwoProviders opens that twin
// beside "default"; manager() picks one of the two, rsa_params() builds the values, and
// provider_key() imports them into a key that belongs to the chosen manager.
extern "C" const VARL_DISPATCH_ENTRY varl_rsa_keymgmt_functions[];
extern "C" const VARL_DISPATCH_ENTRY varl_rsapss_keymgmt_functions[];

namespace pkey_test {

// unique_ptr skips its deleter for null, so an empty handle is a valid way to report failure, as
// provider_key does.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
struct KmFree {
    void operator()(EVP_KEY_MANAGER* k) const { EVP_KEYMGMT_release(k); }
};
using Km = std::unique_ptr<EVP_KEY_MANAGER, KmFree>;
struct ParamsFree {
    void operator()(VARL_PARAM* p) const { VARL_PARAM_destroy(p); }
};
using Params = std::unique_ptr<VARL_PARAM, ParamsFree>;

// The first field lists aliases separated by colons, with the dotted object identifier last. The
// property "provider=twin" is what the query string built in manager() matches. An inline variable
// is one shared object, however many test files include this header.
inline const VARL_ALGORITHM_ROW kTwinKeymgmt[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=twin", varl_rsa_keymgmt_functions, "twin RSA"},
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=twin", varl_rsapss_keymgmt_functions, "twin RSA-PSS"},
    {nullptr, nullptr, nullptr, nullptr},
};

inline const VARL_ALGORITHM_ROW* twin_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    // Tables are offered for operation 10 only, the key managers, so a context gets nothing else
    // from the twin.
    return op == 10 ? kTwinKeymgmt : nullptr;
}
inline const VARL_DISPATCH_ENTRY kTwinProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&twin_query)},
    {0, nullptr},
};
// No provider context is set, since twin_query never reads the one it is given.
inline int twin_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out,
                     void** provctx) {
    *out = kTwinProvider;
    *provctx = nullptr;
    return 1;
}

// A fresh library context with "default" and "twin" open.
class TwoProviders : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        lib_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(lib_, nullptr);
        // The twin has to be registered under its name before the open below can find it.
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "twin", twin_init), 1);
        ASSERT_NE(deflt_ = VARL_PROVIDER_open(lib_, "default"), nullptr);
        ASSERT_NE(twin_ = VARL_PROVIDER_open(lib_, "twin"), nullptr);
    }
    void TearDown() override {
        // Providers are closed before the context that holds them is destroyed. Handles from
        // manager() are locals of the test body, so they are already gone by this point.
        VARL_PROVIDER_close(twin_);
        VARL_PROVIDER_close(deflt_);
        VARL_LIBRARY_CONTEXT_destroy(lib_);
        ERR_empty_queue();
    }
    Km manager(const char* name, const char* provider) const {
        // Both providers offer "RSA", so the name alone would leave open which manager comes back.
        // For "twin" the query becomes "provider=twin".
        const std::string q = std::string("provider=") + provider;
        return Km(EVP_KEYMGMT_lookup(lib_, name, q.c_str()));
    }
    VARL_LIBRARY_CONTEXT* lib_ = nullptr;
    VARL_PROVIDER* deflt_ = nullptr;
    VARL_PROVIDER* twin_ = nullptr;
};

inline BIGNUM* bn(const char* h) {
    // Starting from null makes BN_hex2bn allocate the number, which then belongs to the caller.
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, h);
    return b;
}

// The builder keeps references to the numbers until it makes the array, and
// the array keeps the names: numbers live in `keep`, names are constants.
struct Held {
    std::vector<BIGNUM*> keep;
    // The numbers may be private values of a key, so they are wiped as well as freed.
    ~Held() {
        for (BIGNUM* b : keep) BN_wipe_and_destroy(b);
    }
};

inline void push(Held& held, VARL_PARAM_BLD* bld, const char* key, const char* h) {
    // The number goes into `keep` before the builder sees it, so it has an owner for as long as
    // the builder refers to it. Growth of the vector moves only the pointers, not the numbers, so
    // earlier references stay good.
    held.keep.push_back(bn(h));
    VARL_PARAM_BLD_push_bignum(bld, key, held.keep.back());
}

// Entry i holds the name with number i + 1. Ten names set the upper limit for `primes` in
// rsa_params.
inline constexpr const char* kFactor[] = {"rsa-factor1", "rsa-factor2", "rsa-factor3", "rsa-factor4",
                                          "rsa-factor5", "rsa-factor6", "rsa-factor7", "rsa-factor8",
                                          "rsa-factor9", "rsa-factor10"};
inline constexpr const char* kExponent[] = {"rsa-exponent1", "rsa-exponent2", "rsa-exponent3", "rsa-exponent4",
                                            "rsa-exponent5", "rsa-exponent6", "rsa-exponent7", "rsa-exponent8",
                                            "rsa-exponent9", "rsa-exponent10"};
// One name fewer than the factors, because the first prime has no coefficient.
inline constexpr const char* kCoefficient[] = {"rsa-coefficient1", "rsa-coefficient2", "rsa-coefficient3",
                                               "rsa-coefficient4", "rsa-coefficient5", "rsa-coefficient6",
                                               "rsa-coefficient7", "rsa-coefficient8", "rsa-coefficient9"};

// Every value of a fixture key (private values when asked), and the PSS
// restrictions when a digest is named.
inline Params rsa_params(const RsaFixture& f, int primes, bool with_private, const char* pss_digest = nullptr,
                         int saltlen = 0) {
    // Lives until the function returns, and so outlasts the conversion to an array below, which
    // still reads the numbers.
    Held held;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    push(held, bld, "n", f.n);
    // Hexadecimal, so the public exponent is 65537, whatever the fixture.
    push(held, bld, "e", "10001");
    if (with_private) {
        push(held, bld, "d", f.d);
        for (int i = 0; i < primes; i++) {
            push(held, bld, kFactor[i], f.factors[i]);
            push(held, bld, kExponent[i], f.exponents[i]);
            // Coefficients start at the second prime and are stored from index 0. With three
            // primes the loop pushes factors 1 to 3, exponents 1 to 3, and coefficients 1 and 2.
            if (i > 0) push(held, bld, kCoefficient[i - 1], f.coefficients[i - 1]);
        }
    }
    // One digest serves for both the signature and the mask function. `saltlen` is ignored unless
    // a digest is named.
    if (pss_digest != nullptr) {
        VARL_PARAM_BLD_push_utf8_string(bld, "digest", pss_digest, 0);
        VARL_PARAM_BLD_push_utf8_string(bld, "mgf1-digest", pss_digest, 0);
        VARL_PARAM_BLD_queue_int(bld, "saltlen", saltlen);
    }
    Params p(VARL_PARAM_BLD_to_param(bld));
    VARL_PARAM_BLD_destroy(bld);
    return p;
}

inline Key provider_key(EVP_KEY_MANAGER* km, const VARL_PARAM* params, int selection = EVP_KEY_PARTS_ALL) {
    Key k(EVP_PKEY_new());
    // If the import fails, the half-made key is released by its handle on the way out and the
    // caller gets null.
    if (k == nullptr || evp_keymgmt_util_import_into(k.get(), km, selection, params) == nullptr) return nullptr;
    return k;
}

// Gives a form that can be compared as text: lower case with no leading zeros. "0A1F" becomes
// "a1f" and "00" becomes "0", while a null number gives "", so an absent value is never mistaken
// for zero.
inline std::string hex_of(const BIGNUM* b) {
    if (b == nullptr) return "";
    char* h = BN_bn2hex(b);
    // Copied first, because the buffer from BN_bn2hex belongs to the caller and is freed on the
    // next line.
    std::string s(h);
    VARL_free(h);
    for (auto& c : s) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    size_t z = s.find_first_not_of('0');
    return z == std::string::npos ? "0" : s.substr(z);
}

// A key may have no cache at all, which counts as 0 entries.
inline int cache_entries(const EVP_PKEY* k) { return k->operation_cache != nullptr ? VARNEL_sk_count(k->operation_cache) : 0; }

}  // namespace pkey_test
