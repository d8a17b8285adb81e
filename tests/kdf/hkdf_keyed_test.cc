// One HKDF / TLS13-KDF context through many derivations: it keeps HMAC
// states keyed with its recent keys and restarts from them when a key comes
// back. Every result must equal that of a fresh context (and the RFC 5869
// and RFC 8448 values), whatever the order of keys, digests and failures.
#include <string>
#include <vector>

#include "internal/call.h"
#include "internal/direct_entries.h"
#include "internal/evp_mac_kdf.h"
#include "kdf_fixture.h"
#include "support/rfc8448_trace.h"

namespace {

using namespace kdftest;

class HkdfKeyed : public KdfTest {
protected:
    void TearDown() override {
        EVP_MD_release(sha256_);
        sha256_ = nullptr;
        KdfTest::TearDown();
    }
    // A new TLS13-KDF context, its typed steps and SHA-256 of the fixture's
    // library context for them (released at teardown).
    struct Typed {
        EVP_KDF_CTX* kept;
        const tamzel::direct::Tls13KdfEntries* steps;
        void* algctx;
        const EVP_MD* sha256;
    };
    Typed typed_steps() {
        Typed t{ctx("TLS13-KDF"), nullptr, nullptr, nullptr};
        t.steps = evp_kdf_ctx_tls13_entries(t.kept, &t.algctx);
        if (!sha256_) sha256_ = EVP_MD_obtain(libctx_, "SHA2-256", nullptr);
        t.sha256 = sha256_;
        return t;
    }
    EVP_MD* sha256_ = nullptr;
    // HKDF-Expand under prk with info, on `c` or on a fresh context.
    Bytes expand(EVP_KDF_CTX* c, const char* md, const Bytes& prk, const Bytes& info, size_t len, int* ok = nullptr) {
        Params p;
        p.str("digest", md).str("mode", "EXPAND_ONLY").oct("key", prk).oct("info", info);
        Bytes out(len ? len : 1);
        const int r = EVP_KDF_derive_key(c ? c : ctx("HKDF"), out.data(), len, p.get());
        if (ok) *ok = r;
        out.resize(len);
        return out;
    }
    Bytes extract(EVP_KDF_CTX* c, const char* md, const Bytes& salt, const Bytes& ikm, size_t len,
                  int* ok = nullptr) {
        Params p;
        p.str("digest", md).str("mode", "EXTRACT_ONLY").oct("key", ikm);
        if (!salt.empty()) p.oct("salt", salt);
        Bytes out(len ? len : 1);
        const int r = EVP_KDF_derive_key(c ? c : ctx("HKDF"), out.data(), len, p.get());
        if (ok) *ok = r;
        out.resize(len);
        return out;
    }
};

Bytes fill(size_t n, unsigned char first) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(first + i);
    return b;
}

Bytes flip(Bytes b, size_t at) {
    b[at] ^= 0x01;
    return b;
}

// Keys that come back, keys that differ in one byte (first or last), keys
// that are a prefix of another, the same key under another digest, keys
// longer than the kept copy and than the block, and the empty key, in an
// order that evicts and brings back each of them.
TEST_F(HkdfKeyed, EveryKeyOrderGivesTheFreshResult) {
    const Bytes a = hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");  // RFC 5869 A.1 PRK
    const Bytes info = hex("f0f1f2f3f4f5f6f7f8f9");
    const Bytes okm = hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    const Bytes b = fill(32, 0x40), longer = fill(100, 0x11), over_block = fill(131, 0x22);
    struct Step {
        const char* md;
        Bytes key;
        Bytes info;
        size_t len;
    };
    const std::vector<Step> steps = {
        {"SHA2-256", a, info, 42},
        {"SHA2-256", a, info, 42},
        {"SHA2-256", a, {}, 32},
        {"SHA2-256", flip(a, 31), info, 42},
        {"SHA2-256", a, info, 42},
        {"SHA2-256", flip(a, 0), info, 42},
        {"SHA2-256", Bytes(a.begin(), a.begin() + 20), info, 42},
        {"SHA2-384", a, info, 42},
        {"SHA2-256", a, info, 42},
        {"SHA2-256", b, info, 100},
        {"SHA2-384", a, info, 48},
        {"SHA2-256", b, info, 7},
        {"SHA2-256", longer, info, 40},
        {"SHA2-256", longer, info, 40},
        {"SHA2-512", over_block, info, 64},
        {"SHA2-512", over_block, info, 64},
        {"SHA2-256", {}, info, 32},
        {"SHA2-256", {}, info, 32},
        {"SHA1", a, info, 20},
        {"SHA2-256", a, info, 42},
    };
    EVP_KDF_CTX* kept = ctx("HKDF");
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " " + s.md + " key " + std::to_string(s.key.size()));
        const Bytes fresh = expand(nullptr, s.md, s.key, s.info, s.len);
        EXPECT_EQ(to_hex(expand(kept, s.md, s.key, s.info, s.len)), to_hex(fresh));
        if (s.md == std::string("SHA2-256") && s.key == a && s.info == info) {
            EXPECT_EQ(to_hex(fresh), to_hex(okm));
        }
    }
}

// Extract and expand share the kept states: the salt of one is the key of
// the other (RFC 5869 A.1); the empty salt is a key too (A.3). An absent
// salt keeps the one set before, so A.3 runs first.
TEST_F(HkdfKeyed, ExtractAndExpandUnderOneKey) {
    EVP_KDF_CTX* kept = ctx("HKDF");
    const Bytes ikm(22, 0x0b), salt = hex("000102030405060708090a0b0c");
    const Bytes prk = hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(to_hex(extract(kept, "SHA2-256", {}, ikm, 32)),
                  "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
    }
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(to_hex(extract(kept, "SHA2-256", salt, ikm, 32)), to_hex(prk));
        EXPECT_EQ(to_hex(expand(kept, "SHA2-256", salt, ikm, 32)), to_hex(expand(nullptr, "SHA2-256", salt, ikm, 32)));
    }
}

// A failing derivation (too long an output, a wrong extract size, an
// unknown digest) leaves a context whose next derivation under the same or
// another key is right.
TEST_F(HkdfKeyed, KeysSetAfterAFailure) {
    EVP_KDF_CTX* kept = ctx("HKDF");
    const Bytes k1 = fill(32, 1), k2 = fill(32, 2), info = {1, 2, 3};
    const Bytes want1 = expand(nullptr, "SHA2-256", k1, info, 50), want2 = expand(nullptr, "SHA2-256", k2, info, 50);
    int ok = 1;
    expand(kept, "SHA2-256", k1, info, 255 * 32 + 1, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(to_hex(expand(kept, "SHA2-256", k1, info, 50)), to_hex(want1));
    extract(kept, "SHA2-256", k2, info, 31, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(to_hex(expand(kept, "SHA2-256", k2, info, 50)), to_hex(want2));
    expand(kept, "NO-SUCH-DIGEST", k1, info, 50, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(to_hex(expand(kept, "SHA2-256", k1, info, 50)), to_hex(want1));
    // After a reset the context names its digest again and still agrees.
    EVP_KDF_CTX_restart(kept);
    EXPECT_EQ(to_hex(expand(kept, "SHA2-256", k2, info, 50)), to_hex(want2));
    ERR_empty_queue();
}

// The TLS 1.3 schedule of RFC 8448 section 3 (server side) on one
// TLS13-KDF context, in the order a connection runs it: each secret is
// expanded two to four times, with other keys in between. Every step by
// parameters, every step by the typed entries, and the two taking turns on
// the context (a typed step leaves the parameters set before it alone).
enum class Form { kParams, kTyped, kTurns };

class Rfc8448Schedule : public HkdfKeyed, public ::testing::WithParamInterface<Form> {};

TEST_P(Rfc8448Schedule, OnOneContext) {
    const auto& lines = tamzel_test::rfc8448_lines();
    size_t from = 0;
    while (from < lines.size() && lines[from].rfind("3.  ", 0) != 0) from++;
    auto value = [&](const std::string& marker, const std::string& label) {
        return tamzel_test::rfc8448_value(from, marker, 0, label);
    };
    const Typed t = typed_steps();
    ASSERT_NE(t.steps, nullptr);
    ASSERT_NE(t.sha256, nullptr);
    EVP_KDF_CTX* kept = t.kept;
    const tamzel::direct::Tls13KdfEntries* steps = t.steps;
    void* algctx = t.algctx;
    const EVP_MD* sha256 = t.sha256;
    const Bytes prefix = text("tls13 ");
    int turn = 0;
    auto typed = [&] { return GetParam() == Form::kTyped || (GetParam() == Form::kTurns && turn++ % 2 == 1); };
    auto label_step = [&](const Bytes& secret, const std::string& label, const Bytes& hash, size_t len) {
        Bytes out(len);
        const Bytes l = text(label);
        if (typed()) {
            const tamzel::direct::Tls13KdfInputs in = {sha256,        secret.data(), secret.size(), nullptr,
                                                       0,             prefix.data(), prefix.size(), l.data(),
                                                       l.size(),      hash.empty() ? nullptr : hash.data(),
                                                       hash.size()};
            EXPECT_EQ(tamzel::call(steps->expand_label, algctx, &in, out.data(), len), 1) << label;
            return out;
        }
        Params p;
        p.str("digest", "SHA2-256").str("mode", "EXPAND_ONLY").oct("key", secret).oct("prefix", prefix);
        p.oct("label", l);
        if (!hash.empty()) p.oct("data", hash);
        EXPECT_EQ(EVP_KDF_derive_key(kept, out.data(), len, p.get()), 1) << label;
        return out;
    };
    auto extract_step = [&](const Bytes& prev, const Bytes& ikm) {
        Bytes out(32);
        const Bytes l = text("derived");
        if (typed()) {
            const tamzel::direct::Tls13KdfInputs in = {sha256,
                                                       ikm.empty() ? nullptr : ikm.data(),
                                                       ikm.size(),
                                                       prev.empty() ? nullptr : prev.data(),
                                                       prev.size(),
                                                       prefix.data(),
                                                       prefix.size(),
                                                       l.data(),
                                                       l.size(),
                                                       nullptr,
                                                       0};
            EXPECT_EQ(tamzel::call(steps->extract, algctx, &in, out.data(), out.size()), 1);
            return out;
        }
        // The parameter form names only what the step has: the schedule's
        // first extract has neither salt nor key and runs first.
        Params p;
        p.str("digest", "SHA2-256").str("mode", "EXTRACT_ONLY").oct("prefix", prefix);
        p.oct("label", l);
        if (!prev.empty()) p.oct("salt", prev);
        if (!ikm.empty()) p.oct("key", ikm);
        EXPECT_EQ(EVP_KDF_derive_key(kept, out.data(), out.size(), p.get()), 1);
        return out;
    };
    const Bytes early = value("extract secret \"early\"", "secret");
    EXPECT_EQ(to_hex(extract_step({}, {})), to_hex(early));
    const Bytes hs = value("extract secret \"handshake\"", "secret");
    EXPECT_EQ(to_hex(extract_step(early, value("extract secret \"handshake\"", "IKM"))), to_hex(hs));
    struct Derive {
        const char* marker;
        const char* label;
    };
    for (const Derive& d : {Derive{"derive secret \"tls13 c hs traffic\"", "c hs traffic"},
                            Derive{"derive secret \"tls13 s hs traffic\"", "s hs traffic"}}) {
        SCOPED_TRACE(d.label);
        EXPECT_EQ(to_hex(label_step(value(d.marker, "PRK"), d.label, value(d.marker, "hash"), 32)),
                  to_hex(value(d.marker, "expanded")));
    }
    const Bytes master = value("extract secret \"master\"", "secret");
    EXPECT_EQ(to_hex(extract_step(hs, value("extract secret \"master\"", "IKM"))), to_hex(master));
    for (const char* keys : {"derive write traffic keys for handshake data", "derive read traffic keys for handshake data"}) {
        SCOPED_TRACE(keys);
        const Bytes prk = value(keys, "PRK");
        EXPECT_EQ(to_hex(label_step(prk, "key", {}, 16)), to_hex(value(keys, "key expanded")));
        EXPECT_EQ(to_hex(label_step(prk, "iv", {}, 12)), to_hex(value(keys, "iv expanded")));
    }
    EXPECT_EQ(to_hex(label_step(value("calculate finished \"tls13 finished\"", "PRK"), "finished", {}, 32)),
              to_hex(value("calculate finished \"tls13 finished\"", "expanded")));
    for (const Derive& d : {Derive{"derive secret \"tls13 c ap traffic\"", "c ap traffic"},
                            Derive{"derive secret \"tls13 s ap traffic\"", "s ap traffic"},
                            Derive{"derive secret \"tls13 exp master\"", "exp master"}}) {
        SCOPED_TRACE(d.label);
        EXPECT_EQ(to_hex(label_step(value(d.marker, "PRK"), d.label, value(d.marker, "hash"), 32)),
                  to_hex(value(d.marker, "expanded")));
    }
    const char* app = "derive write traffic keys for application data";
    EXPECT_EQ(to_hex(label_step(value(app, "PRK"), "key", {}, 16)), to_hex(value(app, "key expanded")));
    EXPECT_EQ(to_hex(label_step(value(app, "PRK"), "iv", {}, 12)), to_hex(value(app, "iv expanded")));
    // The "derived" expansion of the handshake secret (the master step's salt).
    EXPECT_EQ(to_hex(label_step(hs, "derived", digest("SHA2-256", {}), 32)),
              to_hex(value("derive secret for master \"tls13 derived\"", "expanded")));
}

INSTANTIATE_TEST_SUITE_P(Forms, Rfc8448Schedule, ::testing::Values(Form::kParams, Form::kTyped, Form::kTurns));

// A typed step refuses what derive refuses: no digest, no secret to expand,
// a label too long for its length byte, a salt shorter than the digest.
TEST_F(HkdfKeyed, TypedStepsRefuseWhatDeriveRefuses) {
    const Typed t = typed_steps();
    ASSERT_NE(t.steps, nullptr);
    ASSERT_NE(t.sha256, nullptr);
    const Bytes secret = fill(32, 5), longlabel = fill(250, 'a'), prefix = text("tls13 ");
    Bytes out(32);
    tamzel::direct::Tls13KdfInputs in = {nullptr, secret.data(), secret.size(), nullptr, 0, prefix.data(),
                                         prefix.size(), longlabel.data(), 3, nullptr, 0};
    EXPECT_EQ(tamzel::call(t.steps->expand_label, t.algctx, &in, out.data(), out.size()), 0);
    EXPECT_EQ(tamzel::call(t.steps->extract, t.algctx, &in, out.data(), out.size()), 0);
    in.digest = t.sha256;
    in.key = nullptr;
    EXPECT_EQ(tamzel::call(t.steps->expand_label, t.algctx, &in, out.data(), out.size()), 0);
    in.key = secret.data();
    in.labellen = longlabel.size();
    EXPECT_EQ(tamzel::call(t.steps->expand_label, t.algctx, &in, out.data(), out.size()), 0);
    // A salt shorter than the digest.
    in.labellen = 3;
    in.salt = secret.data();
    in.saltlen = 16;
    EXPECT_EQ(tamzel::call(t.steps->extract, t.algctx, &in, out.data(), out.size()), 0);
    // Expansion reads no salt: these inputs expand.
    EXPECT_EQ(tamzel::call(t.steps->expand_label, t.algctx, &in, out.data(), out.size()), 1);
}

// The empty-message hash the extract step keeps follows the digest.
TEST_F(HkdfKeyed, ExtractStepAcrossDigests) {
    EVP_KDF_CTX* kept = ctx("TLS13-KDF");
    const Bytes prev48 = fill(48, 7), prev32 = fill(32, 9), ikm = fill(32, 3);
    for (int round = 0; round < 2; round++) {
        for (const auto& [md, prev] : {std::pair<const char*, Bytes>{"SHA2-384", prev48}, {"SHA2-256", prev32}}) {
            SCOPED_TRACE(md);
            const size_t h = prev.size();
            Params p;
            p.str("digest", md).str("mode", "EXTRACT_ONLY").oct("key", ikm).oct("salt", prev);
            p.oct("prefix", text("tls13 ")).oct("label", text("derived"));
            Bytes out(h);
            ASSERT_EQ(EVP_KDF_derive_key(kept, out.data(), h, p.get()), 1);
            // Extract(Expand-Label(prev, "derived", Hash(""), h), ikm) by HMAC.
            const std::string full = "tls13 derived";
            Bytes label = {0, static_cast<unsigned char>(h), static_cast<unsigned char>(full.size())};
            label = cat(cat(label, text(full)), Bytes{static_cast<unsigned char>(h)});
            label = cat(cat(label, digest(md, {})), Bytes{1});
            const Bytes derived = hmac(md, prev, label);
            EXPECT_EQ(to_hex(out), to_hex(hmac(md, derived, ikm)));
        }
    }
}

}  // namespace

namespace {

// The info of plain HKDF lasts from the call that gives it to the next that
// does (a later call without info expands over it again), is replaced, not
// appended, and goes with a restart; a context that never had info expands
// over none.
TEST_F(HkdfKeyed, InfoLastsUntilReplacedAndGoesWithARestart) {
    const Bytes prk = fill(32, 0x40), a = fill(10, 0xF0), b = fill(3, 0x01);
    const Bytes with_a = expand(nullptr, "SHA2-256", prk, a, 42);
    const Bytes with_b = expand(nullptr, "SHA2-256", prk, b, 42);
    const Bytes with_none = expand(nullptr, "SHA2-256", prk, {}, 42);
    ASSERT_NE(with_a, with_b);
    ASSERT_NE(with_a, with_none);
    const auto expand_keeping_info = [&](EVP_KDF_CTX* c) {
        Params p;
        p.str("digest", "SHA2-256").str("mode", "EXPAND_ONLY").oct("key", prk);
        Bytes out(42);
        EXPECT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), p.get()), 1);
        return out;
    };
    EVP_KDF_CTX* c = ctx("HKDF");
    EXPECT_EQ(expand_keeping_info(c), with_none);
    EXPECT_EQ(expand(c, "SHA2-256", prk, a, 42), with_a);
    EXPECT_EQ(expand_keeping_info(c), with_a);
    EXPECT_EQ(expand(c, "SHA2-256", prk, b, 42), with_b);
    EXPECT_EQ(expand_keeping_info(c), with_b);
    EXPECT_EQ(expand(c, "SHA2-256", prk, {}, 42), with_none);
    EXPECT_EQ(expand(c, "SHA2-256", prk, a, 42), with_a);
    EVP_KDF_CTX_restart(c);
    EXPECT_EQ(expand_keeping_info(c), with_none);
}

}  // namespace
