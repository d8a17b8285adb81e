// The default provider's "TLS-GROUP" capability.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varnel/params.h"
#include "varnel/provider.h"

namespace {

// Checks the list of TLS groups that the default provider announces through a callback. The
// provider calls collect once for each group; it verifies the layout of the parameter array and
// appends a Group to the vector passed as the callback argument. The tests then compare count,
// order and sample rows, and use a second callback to see how stopping early, other capability
// names and other providers behave. The fixture gives each test its own library context and
// provider.
struct Group {
    std::string name, internal, alg;
    unsigned int id, bits;
    int mintls, maxtls, mindtls, maxdtls;
    // The defaulted comparison covers all nine fields, so one EXPECT_EQ on a row checks names, id,
    // strength and version limits together.
    bool operator==(const Group&) const = default;
};

// Returning 1 asks for the next group. The checks are EXPECT ones because a fatal gtest assertion
// cannot be used in a function that returns a value.
int collect(const VARL_PARAM* params, void* arg) {
    static const struct {
        const char* key;
        unsigned int type;
    } kShape[] = {
        {"tls-group-name", VARL_PARAM_UTF8_STRING},
        {"tls-group-name-internal", VARL_PARAM_UTF8_STRING},
        {"tls-group-alg", VARL_PARAM_UTF8_STRING},
        {"tls-group-id", VARL_PARAM_UNSIGNED_INTEGER},
        {"tls-group-sec-bits", VARL_PARAM_UNSIGNED_INTEGER},
        {"tls-min-tls", VARL_PARAM_INTEGER},
        {"tls-max-tls", VARL_PARAM_INTEGER},
        {"tls-min-dtls", VARL_PARAM_INTEGER},
        {"tls-max-dtls", VARL_PARAM_INTEGER},
    };
    for (int i = 0; i < 9; i++) {
        EXPECT_STREQ(params[i].key, kShape[i].key);
        EXPECT_EQ(params[i].data_type, kShape[i].type) << kShape[i].key;
        // A string's size includes its terminator, so "x448" must report 5. The numbers must be 4
        // bytes wide because they are read below through int pointers.
        if (i < 3)
            EXPECT_EQ(params[i].data_size, std::string(static_cast<const char*>(params[i].data)).size() + 1);
        else
            EXPECT_EQ(params[i].data_size, 4u) << kShape[i].key;
    }
    // Nine parameters fill indexes 0 to 8, and a null key at index 9 ends the array.
    EXPECT_EQ(params[9].key, nullptr);
    auto text = [&](int i) { return std::string(static_cast<const char*>(params[i].data)); };
    auto u = [&](int i) { return *static_cast<const unsigned int*>(params[i].data); };
    auto s = [&](int i) { return *static_cast<const int*>(params[i].data); };
    static_cast<std::vector<Group>*>(arg)->push_back({text(0), text(1), text(2), u(3), u(4), s(5), s(6), s(7), s(8)});
    return 1;
}

class TlsGroupTest : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        prov_ = VARL_PROVIDER_open(ctx_, "default");
        ASSERT_NE(prov_, nullptr);
    }
    // The provider is closed before the context it was opened in.
    void TearDown() override {
        VARL_PROVIDER_close(prov_);
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
    VARL_PROVIDER* prov_ = nullptr;
};

TEST_F(TlsGroupTest, FiftyGroupsInOrder) {
    std::vector<Group> got;
    ASSERT_EQ(VARL_PROVIDER_capabilities(prov_, "TLS-GROUP", &collect, &got), 1);
    ASSERT_EQ(got.size(), 50u);
    const char* names[] = {
        "sect163k1", "K-163",     "sect163r1", "sect163r2",       "B-163",           "sect193r1",       "sect193r2",
        "sect233k1", "K-233",     "sect233r1", "B-233",           "sect239k1",       "sect283k1",       "K-283",
        "sect283r1", "B-283",     "sect409k1", "K-409",           "sect409r1",       "B-409",           "sect571k1",
        "K-571",     "sect571r1", "B-571",     "secp160k1",       "secp160r1",       "secp160r2",       "secp192k1",
        "secp192r1", "P-192",     "secp224k1", "secp224r1",       "P-224",           "secp256k1",       "secp256r1",
        "P-256",     "secp384r1", "P-384",     "secp521r1",       "P-521",           "brainpoolP256r1", "brainpoolP384r1",
        "brainpoolP512r1", "x25519", "x448", "ffdhe2048", "ffdhe3072", "ffdhe4096", "ffdhe6144", "ffdhe8192",
    };
    for (size_t i = 0; i < 50; i++) EXPECT_EQ(got[i].name, names[i]) << i;
    // The ids run 1..30 over the curves (second names repeat theirs), then 256..260.
    for (size_t i = 1; i < 50; i++) EXPECT_GE(got[i].id, got[i - 1].id) << i;
    // DTLS version numbers count downwards, which is why a minimum of 65279 stands beside a
    // maximum of 65277.
    const Group rows[] = {
        {"sect163k1", "sect163k1", "EC", 1, 80, 769, 771, 65279, 65277},
        {"K-571", "sect571k1", "EC", 13, 256, 769, 771, 65279, 65277},
        {"secp192r1", "prime192v1", "EC", 19, 80, 769, 771, 65279, 65277},
        {"P-256", "prime256v1", "EC", 23, 128, 769, 0, 65279, 0},
        {"P-521", "secp521r1", "EC", 25, 256, 769, 0, 65279, 0},
        {"brainpoolP512r1", "brainpoolP512r1", "EC", 28, 256, 769, 771, 65279, 65277},
        {"x25519", "X25519", "X25519", 29, 128, 769, 0, 65279, 0},
        {"x448", "X448", "X448", 30, 224, 769, 0, 65279, 0},
        {"ffdhe2048", "ffdhe2048", "DH", 256, 112, 772, 0, -1, -1},
        {"ffdhe8192", "ffdhe8192", "DH", 260, 192, 772, 0, -1, -1},
    };
    for (const Group& r : rows) {
        // Without this flag a name missing from the list would pass unnoticed, since the inner
        // loop would compare nothing.
        bool found = false;
        for (const Group& g : got)
            if (g.name == r.name) {
                EXPECT_EQ(g, r) << r.name;
                found = true;
            }
        EXPECT_TRUE(found) << r.name;
    }
}

// Returning 0 ends the walk, so the counter shows whether the provider went on after being told to
// stop.
int stop_at_first(const VARL_PARAM*, void* arg) {
    ++*static_cast<int*>(arg);
    return 0;
}

TEST_F(TlsGroupTest, NameCaseStopAndOtherCapabilities) {
    std::vector<Group> got;
    EXPECT_EQ(VARL_PROVIDER_capabilities(prov_, "tls-group", &collect, &got), 1);
    EXPECT_EQ(got.size(), 50u);
    int calls = 0;
    // The callback's 0 becomes the result of the whole call.
    EXPECT_EQ(VARL_PROVIDER_capabilities(prov_, "TLS-GROUP", &stop_at_first, &calls), 0);
    EXPECT_EQ(calls, 1);
    calls = 0;
    // An unknown capability also gives 0, so only the call count tells it apart from a walk that
    // was stopped.
    EXPECT_EQ(VARL_PROVIDER_capabilities(prov_, "TLS-SIGALG", &stop_at_first, &calls), 0);
    EXPECT_EQ(calls, 0);
    // The other built-in providers announce nothing.
    for (const char* name : {"legacy", "base", "null"}) {
        VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, name);
        ASSERT_NE(p, nullptr);
        // Reset for each provider so that one provider's calls are not charged to the next.
        calls = 0;
        VARL_PROVIDER_capabilities(p, "TLS-GROUP", &stop_at_first, &calls);
        EXPECT_EQ(calls, 0) << name;
        VARL_PROVIDER_close(p);
    }
}

}  // namespace
