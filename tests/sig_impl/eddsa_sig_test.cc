// The Ed25519 and Ed448 signatures through their dispatch tables, with keys
// made by the ECX key managers: RFC 8032 7.1 and 7.4 (pure forms), the
// authors' sign.input subset, lengths, identifiers and references.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/ecx.h"
#include "internal/prov_signature.h"
#include "internal/prov_tables.h"
#include "support/vectors.h"
#include "tests/ecx_kmgmt/dispatch_util.h"
#include "varnel/provider.h"

using namespace dispatch_test;
namespace sig = tamzel::sig;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// What differs between the two algorithms. siglen is also the source of the private key length,
// which is half of it: 32 bytes for Ed25519 and 57 for Ed448. aid is the expected DER identifier
// in lower-case hex.
struct Ed {
    const char* name;
    const VARL_DISPATCH_ENTRY* sig;
    const VARL_DISPATCH_ENTRY* km;
    size_t siglen;
    const char* aid;
};
const Ed kEd25519 = {"Ed25519", varl_ed25519_signature_functions, varl_ed25519_keymgmt_functions, 64,
                     "300506032b6570"};
const Ed kEd448 = {"Ed448", varl_ed448_signature_functions, varl_ed448_keymgmt_functions, 114, "300506032b6571"};

// A key from the key manager, and a signature context over it.
struct Signer {
    // Held by reference, so the Ed passed in must outlive the Signer.
    const Ed& ed;
    ProvCtx prov;
    void* key = nullptr;
    void* ctx = nullptr;

    // Imports only the private bytes although a key pair is selected. The verify calls then depend
    // on the public half being derived from them.
    Signer(const Ed& e, const Bytes& secret) : ed(e) {
        key = fn<void* (*)(void*)>(ed.km, EVP_KM_NEW)(prov.ctx);
        VARL_PARAM params[] = {octets("priv", secret), end()};
        EXPECT_EQ(fn<int (*)(void*, int, const VARL_PARAM*)>(ed.km, EVP_KM_IMPORT)(key, EVP_KEY_PARTS_KEYPAIR, params),
                  1);
        ctx = fn<CtxNewFn>(ed.sig, sig::kNewCtx)(prov.ctx, nullptr);
    }
    // The context goes first, then the handle's own key reference. Tests that free ctx themselves
    // set it to null, so the free function is also called with null here.
    ~Signer() {
        fn<FreeFn>(ed.sig, sig::kFreeCtx)(ctx);
        fn<void (*)(void*)>(ed.km, EVP_KM_FREE)(key);
    }
    // A copy would free the same key and context a second time.
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // Starts a new operation on each call, so it may be mixed freely with verify on the one
    // context. The output is cut to the length reported back.
    Bytes sign(const Bytes& msg) {
        EXPECT_EQ(fn<CtxInitFn>(ed.sig, sig::kDigestSignInit)(ctx, nullptr, key, nullptr), 1);
        Bytes out(ed.siglen);
        size_t len = 0;
        EXPECT_EQ(fn<OneShotSignFn>(ed.sig, sig::kDigestSign)(ctx, out.data(), &len, out.size(), msg.data(), msg.size()), 1);
        out.resize(len);
        return out;
    }
    // Returns the raw result, so that callers can expect 0 as well as 1; only the init is checked
    // here.
    int verify(const Bytes& s, const Bytes& msg) {
        EXPECT_EQ(fn<CtxInitFn>(ed.sig, sig::kDigestVerifyInit)(ctx, "", key, nullptr), 1);
        return fn<OneShotVerifyFn>(ed.sig, sig::kDigestVerify)(ctx, s.data(), s.size(), msg.data(), msg.size());
    }
};

// EdDSA is deterministic, so the signature must equal the published one byte for byte. The
// published one must also verify, and fail once a bit is changed.
void check_vector(const Ed& ed, const Bytes& secret, const Bytes& msg, const Bytes& want, const std::string& label) {
    Signer s(ed, secret);
    EXPECT_EQ(to_hex(s.sign(msg)), to_hex(want)) << label;
    EXPECT_EQ(s.verify(want, msg), 1) << label;
    Bytes bad = want;
    // A third of the way in lies in the first half, R: byte 21 of 64 for Ed25519 and byte 38 of
    // 114 for Ed448.
    bad[bad.size() / 3] ^= 0x10;
    EXPECT_EQ(s.verify(bad, msg), 0) << label;
}

TEST(EdDsaSignature, Rfc8032Ed25519) {
    for (const auto& c : tamzel_test::load_vectors("rfc8032/ed25519.txt"))
        check_vector(kEd25519, c.bytes("SECRET"), c.bytes("MESSAGE"), c.bytes("SIGNATURE"), std::to_string(c.line));
}

TEST(EdDsaSignature, Rfc8032Ed448PureForm) {
    int n = 0;
    for (const auto& c : tamzel_test::load_vectors("Ed448/rfc8032.txt")) {
        if (c.has("CONTEXT") || c.has("PH")) continue;  // the pure form has neither
        check_vector(kEd448, c.bytes("SECRET"), c.bytes("MESSAGE"), c.bytes("SIGNATURE"), std::to_string(c.line));
        ++n;
    }
    // Fails if the filter above skipped all the vectors.
    EXPECT_GT(n, 0);
}

TEST(EdDsaSignature, SignInputSubset) {
    const auto lines = tamzel_test::load_ed25519_sign_input();
    for (size_t n = 0; n < lines.size(); ++n)
        check_vector(kEd25519, lines[n].secret, lines[n].msg, lines[n].sig, "entry " + std::to_string(n));
    // Pins the size of the subset, so a shortened input cannot pass unnoticed.
    EXPECT_EQ(lines.size(), 79u);
}

class EdDsaEach : public ::testing::TestWithParam<Ed> {};

// Walks one context through refused and accepted inits, the length query, a short buffer, a
// wrong-length signature and a duplicate. The order matters, as later steps rely on the key and
// state left by earlier ones.
TEST_P(EdDsaEach, LengthsDigestNamesAndIdentifier) {
    const Ed& ed = GetParam();
    Signer s(ed, Bytes(ed.siglen / 2, 0x42));
    auto init = fn<CtxInitFn>(ed.sig, sig::kDigestSignInit);
    auto sign = fn<OneShotSignFn>(ed.sig, sig::kDigestSign);
    ERR_empty_queue();
    EXPECT_EQ(init(s.ctx, "SHA512", s.key, nullptr), 0);
    EXPECT_EQ(newest_lib(), 57);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_INVALID_DIGEST));
    // No key yet on a fresh context.
    void* fresh = fn<CtxNewFn>(ed.sig, sig::kNewCtx)(s.prov.ctx, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(init(fresh, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_NO_KEY_SET));
    fn<FreeFn>(ed.sig, sig::kFreeCtx)(fresh);

    ASSERT_EQ(init(s.ctx, "", s.key, nullptr), 1);
    ASSERT_EQ(init(s.ctx, nullptr, nullptr, nullptr), 1);  // keeps the key
    const Bytes msg = {1, 2, 3};
    size_t len = 0;
    // A null output only asks for the length. It does not use up the operation, so the sign calls
    // below need no new init.
    EXPECT_EQ(sign(s.ctx, nullptr, &len, 0, msg.data(), msg.size()), 1);
    EXPECT_EQ(len, ed.siglen);
    Bytes out(ed.siglen);
    ERR_empty_queue();
    EXPECT_EQ(sign(s.ctx, out.data(), &len, ed.siglen - 1, msg.data(), msg.size()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_OUTPUT_BUFFER_TOO_SMALL));
    // The refusal for a short buffer leaves the context ready, and the same call succeeds with one
    // byte more.
    ASSERT_EQ(sign(s.ctx, out.data(), &len, out.size(), msg.data(), msg.size()), 1);
    // A signature of another length is just invalid.
    Bytes longer = out;
    longer.push_back(0);
    ERR_empty_queue();
    EXPECT_EQ(s.verify(longer, msg), 0);
    // A wrong length must return 0 without queuing an error, unlike the misuse cases above.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(s.verify(out, msg), 1);

    uint8_t aid[32];
    VARL_PARAM get[] = {VARL_PARAM_make_octet_string("algorithm-id", aid, sizeof aid), end()};
    ASSERT_EQ(fn<GetFn>(ed.sig, sig::kGetCtxParams)(s.ctx, get), 1);
    EXPECT_EQ(to_hex(aid, get[0].return_size), ed.aid);
    // A duplicate keeps its own identifier and key after the original goes.
    void* copy = fn<CtxDupFn>(ed.sig, sig::kDupCtx)(s.ctx);
    ASSERT_NE(copy, nullptr);
    // One reference each for the key manager's handle, the original context and the duplicate.
    EXPECT_EQ(static_cast<ECX_KEY*>(s.key)->references, 3);
    fn<FreeFn>(ed.sig, sig::kFreeCtx)(s.ctx);
    // Keeps the destructor from freeing the context again.
    s.ctx = nullptr;
    // Cleared so that the next check cannot pass on the size left by the first query.
    get[0].return_size = 0;
    ASSERT_EQ(fn<GetFn>(ed.sig, sig::kGetCtxParams)(copy, get), 1);
    EXPECT_EQ(to_hex(aid, get[0].return_size), ed.aid);
    Bytes again(ed.siglen);
    // The last init on the original was for verification, inside s.verify, yet its duplicate signs
    // without another init.
    ASSERT_EQ(sign(copy, again.data(), &len, again.size(), msg.data(), msg.size()), 1);
    EXPECT_EQ(again, out);  // EdDSA is deterministic
    fn<FreeFn>(ed.sig, sig::kFreeCtx)(copy);
    EXPECT_EQ(static_cast<ECX_KEY*>(s.key)->references, 1);
}

// Counts references directly: a context must drop the old key when it takes a new one, and a
// refused key must gain none.
TEST_P(EdDsaEach, ReinitialisingWithAnotherKeyHoldsOneReferenceEach) {
    const Ed& ed = GetParam();
    Signer a(ed, Bytes(ed.siglen / 2, 0x01));
    Signer b(ed, Bytes(ed.siglen / 2, 0x02));
    auto init = fn<CtxInitFn>(ed.sig, sig::kDigestSignInit);
    ASSERT_EQ(init(a.ctx, nullptr, a.key, nullptr), 1);
    ASSERT_EQ(init(a.ctx, nullptr, b.key, nullptr), 1);
    // a.key is back to its handle alone, while b.key is held by its own handle and by the context
    // of a.
    EXPECT_EQ(static_cast<ECX_KEY*>(a.key)->references, 1);
    EXPECT_EQ(static_cast<ECX_KEY*>(b.key)->references, 2);
    // An X25519 key is not a signing key.
    void* x = fn<void* (*)(void*)>(varl_x25519_keymgmt_functions, EVP_KM_NEW)(a.prov.ctx);
    ERR_empty_queue();
    EXPECT_EQ(init(a.ctx, nullptr, x, nullptr), 0);
    EXPECT_EQ(newest_reason(), reason(ERR_R_INTERNAL_ERROR));
    // Still only the handle's reference, so the free below really releases the key.
    EXPECT_EQ(static_cast<ECX_KEY*>(x)->references, 1);
    fn<void (*)(void*)>(varl_x25519_keymgmt_functions, EVP_KM_FREE)(x);
    fn<FreeFn>(ed.sig, sig::kFreeCtx)(a.ctx);
    a.ctx = nullptr;
    // Freeing the context leaves b.key with its handle alone, whatever the refused init did to the
    // key held before.
    EXPECT_EQ(static_cast<ECX_KEY*>(b.key)->references, 1);
}

// The name becomes the suffix of each test, so it has to be unique and made of characters that
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Ed, EdDsaEach, ::testing::Values(kEd25519, kEd448),
                         [](const ::testing::TestParamInfo<Ed>& i) { return std::string(i.param.name); });

}  // namespace
