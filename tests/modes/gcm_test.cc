// GCM: the CAVP GCMVS files through every AES set, both GHASH forms and
// both counter paths; splitting; order, limit and tag rules.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "aes/aes_sets.h"
#include "internal/modes.h"
#include "internal/ghash_x86.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

constexpr uint32_t kTableGhash = 0, kClmulGhash = VARNEL_PPC_CRYPTO207;
constexpr uint32_t kPclmulGhash = VARNEL_X86_PCLMUL, kVpclmulGhash = VARNEL_X86_PCLMUL | VARNEL_X86_VAES;

// One configuration: an AES set, a GHASH form and the counter path.
struct Gcm {
    const tamzel::aes::Impl& impl;
    AES_SCHED key{};
    GCM128_STATE st{};
    uint8_t guard[64];  // stays 0x5a: nothing writes past the state
    bool ctr32;
    Gcm(const tamzel::aes::Impl& i, const Bytes& k, uint32_t ghash, bool use_ctr32) : impl(i), ctr32(use_ctr32) {
        EXPECT_EQ(impl.prepare_encrypt(k.data(), static_cast<int>(k.size() * 8), &key), 0);
        gcm128_setup_for(&st, &key, impl.encrypt, ghash);
        std::memset(guard, 0x5a, sizeof guard);
    }
    bool guard_intact() const {
        for (uint8_t b : guard)
            if (b != 0x5a) return false;
        return true;
    }
    int seal(const uint8_t* in, uint8_t* out, size_t n) {
        return ctr32 ? CRYPTO_gcm128_seal_ctr32(&st, in, out, n, impl.ctr32) : CRYPTO_gcm128_seal(&st, in, out, n);
    }
    int open(const uint8_t* in, uint8_t* out, size_t n) {
        return ctr32 ? CRYPTO_gcm128_open_ctr32(&st, in, out, n, impl.ctr32) : CRYPTO_gcm128_open(&st, in, out, n);
    }
};

struct Config {
    uint32_t set_word, ghash;
    bool ctr32;
};
std::vector<Config> all_configs() {
    std::vector<Config> out;
    for (uint32_t w : kSetWords)
        for (uint32_t g : runnable({kTableGhash, kClmulGhash, kPclmulGhash, kVpclmulGhash}))
            for (bool c : {false, true})
                if (!c || set_for(w).ctr32) out.push_back({w, g, c});
    return out;
}
const char* ghash_name(uint32_t g) {
    switch (g) {
        case kTableGhash: return "_table";
        case kClmulGhash: return "_clmul";
        case kPclmulGhash: return "_pclmul";
        default: return "_vpclmul";
    }
}
std::string config_name(const testing::TestParamInfo<Config>& info) {
    return std::string(set_for(info.param.set_word).name) +
           ghash_name(info.param.ghash) + (info.param.ctr32 ? "_ctr32" : "_block");
}

class GcmConfig : public testing::TestWithParam<Config> {
protected:
    Gcm make(const Bytes& key) {
        return Gcm(set_for(GetParam().set_word), key, GetParam().ghash, GetParam().ctr32);
    }
};

// NIST CAVP GCMVS: IVs of 8, 96 and 1024 bits, tags of 32 to 128 bits.
TEST_P(GcmConfig, CavpEncryptExtIV) {
    for (int bits : {128, 192, 256}) {
        const std::string file = "nist-gcm/gcmEncryptExtIV" + std::to_string(bits) + ".rsp";
        auto cases = load_vectors(file);
        ASSERT_FALSE(cases.empty());
        for (const auto& v : cases) {
            Gcm g = make(v.bytes("Key"));
            Bytes iv = v.bytes("IV"), pt = v.bytes("PT"), aad = v.bytes("AAD"), tag = v.bytes("Tag");
            CRYPTO_gcm128_set_nonce(&g.st, iv.data(), iv.size());
            ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), aad.size()), 0);
            Bytes ct(pt.size());
            ASSERT_EQ(g.seal(pt.data(), ct.data(), pt.size()), 0);
            EXPECT_EQ(to_hex(ct), v.str("CT")) << file << " line " << v.line;
            EXPECT_EQ(CRYPTO_gcm128_complete(&g.st, tag.data(), tag.size()), 0) << file << " line " << v.line;
        }
    }
}

TEST_P(GcmConfig, CavpDecryptWithFailingTags) {
    int failing = 0;
    for (int bits : {128, 192, 256}) {
        const std::string file = "nist-gcm/gcmDecrypt" + std::to_string(bits) + ".rsp";
        for (const auto& v : load_vectors(file)) {
            Gcm g = make(v.bytes("Key"));
            Bytes iv = v.bytes("IV"), ct = v.bytes("CT"), aad = v.bytes("AAD"), tag = v.bytes("Tag");
            CRYPTO_gcm128_set_nonce(&g.st, iv.data(), iv.size());
            ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), aad.size()), 0);
            Bytes pt(ct.size());
            ASSERT_EQ(g.open(ct.data(), pt.data(), ct.size()), 0);
            const int rc = CRYPTO_gcm128_complete(&g.st, tag.data(), tag.size());
            if (v.fail) {
                EXPECT_EQ(rc, 1) << file << " line " << v.line;
                ++failing;
            } else {
                EXPECT_EQ(rc, 0) << file << " line " << v.line;
                EXPECT_EQ(to_hex(pt), v.str("PT")) << file << " line " << v.line;
            }
        }
    }
    EXPECT_GT(failing, 0);
}

const Bytes kKey = hex("feffe9928665731c6d6a8f9467308308");
const Bytes kIv = hex("cafebabefacedbaddecaf888");

Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
    return b;
}

struct Sealed {
    Bytes ct, tag;
};

// Seals with AAD and message cut into the given pieces (cycled), the
// buffers starting at the given offset from an aligned address.
Sealed seal_pieces(Gcm& g, const Bytes& aad, const Bytes& pt, const std::vector<size_t>& aad_pieces,
                   const std::vector<size_t>& pt_pieces, size_t offset, bool in_place = false) {
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    std::vector<uint64_t> abuf(aad.size() / 8 + 2), ibuf(pt.size() / 8 + 2), obuf(pt.size() / 8 + 2);
    auto* a = reinterpret_cast<uint8_t*>(abuf.data()) + offset;
    auto* in = reinterpret_cast<uint8_t*>(ibuf.data()) + offset;
    auto* out = in_place ? in : reinterpret_cast<uint8_t*>(obuf.data()) + offset;
    if (!aad.empty()) std::memcpy(a, aad.data(), aad.size());
    if (!pt.empty()) std::memcpy(in, pt.data(), pt.size());
    for (size_t at = 0, i = 0; at < aad.size(); ++i) {
        const size_t n = std::min(aad_pieces[i % aad_pieces.size()], aad.size() - at);
        EXPECT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, a + at, n), 0);
        at += n;
    }
    for (size_t at = 0, i = 0; at < pt.size(); ++i) {
        const size_t n = std::min(pt_pieces[i % pt_pieces.size()], pt.size() - at);
        EXPECT_EQ(g.seal(in + at, out + at, n), 0);
        at += n;
    }
    Sealed s{Bytes(out, out + pt.size()), Bytes(16)};
    CRYPTO_gcm128_read_tag(&g.st, s.tag.data(), 16);
    return s;
}

TEST_P(GcmConfig, PiecesAndAlignmentGiveTheSameResult) {
    Gcm g = make(kKey);
    const Bytes aad = pattern(3150, 1), pt = pattern(6300, 2);
    const Sealed one = seal_pieces(g, aad, pt, {aad.size()}, {pt.size()}, 0);
    for (size_t offset : {0, 1, 3}) {
        const Sealed many = seal_pieces(g, aad, pt, {1, 15, 17, 3100}, {1, 15, 17, 3100}, offset);
        EXPECT_EQ(many.ct, one.ct) << offset;
        EXPECT_EQ(many.tag, one.tag) << offset;
        const Sealed in_place = seal_pieces(g, aad, pt, {17, 1}, {3100, 15, 1}, offset, true);
        EXPECT_EQ(in_place.ct, one.ct) << offset;
        EXPECT_EQ(in_place.tag, one.tag) << offset;
    }
    // Opening in pieces, in place, restores the message and checks the tag.
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), aad.size()), 0);
    Bytes buf = one.ct;
    for (size_t at = 0, i = 0; at < buf.size(); ++i) {
        const size_t n = std::min<size_t>(i % 2 ? 3100 : 17, buf.size() - at);
        ASSERT_EQ(g.open(buf.data() + at, buf.data() + at, n), 0);
        at += n;
    }
    EXPECT_EQ(buf, pt);
    EXPECT_EQ(CRYPTO_gcm128_complete(&g.st, one.tag.data(), 16), 0);
}

TEST_P(GcmConfig, SplitAtEveryOffset) {
    Gcm g = make(kKey);
    const Bytes aad = pattern(40, 3), pt = pattern(100, 4);
    const Sealed one = seal_pieces(g, aad, pt, {40}, {100}, 0);
    for (size_t a = 1; a < aad.size(); ++a) {
        const Sealed s = seal_pieces(g, aad, pt, {a, aad.size() - a}, {100}, 0);
        ASSERT_EQ(s.tag, one.tag) << "aad split " << a;
    }
    for (size_t m = 1; m < pt.size(); ++m) {
        const Sealed s = seal_pieces(g, aad, pt, {40}, {m, pt.size() - m}, 0);
        ASSERT_EQ(s.ct, one.ct) << "message split " << m;
        ASSERT_EQ(s.tag, one.tag) << "message split " << m;
    }
}

// A short first piece (its counter blocks run with J0, its text may stay
// pending beside the AAD's partial block) followed by small pieces and a
// long one: the pending bytes never overflow and the results match one call.
TEST_P(GcmConfig, ShortFirstPieceThenSmallPieces) {
    Gcm g = make(kKey);
    const Bytes pt = pattern(300, 5);
    for (size_t aad_len : {0, 5, 16, 40}) {
        const Bytes aad = pattern(aad_len, 6);
        const Sealed one = seal_pieces(g, aad, pt, {aad_len + 1}, {pt.size()}, 0);
        for (size_t first = 1; first <= 120; ++first) {
            for (size_t next : {1, 5, 15, 16, 17}) {
                SCOPED_TRACE(testing::Message() << aad_len << " " << first << " " << next);
                const Sealed s = seal_pieces(g, aad, pt, {aad_len + 1}, {first, next, next, 3100}, 0);
                ASSERT_EQ(s.ct, one.ct);
                ASSERT_EQ(s.tag, one.tag);
                ASSERT_TRUE(g.guard_intact());
            }
        }
    }
}

// Every length up to past two eight-block groups, sealed and opened on one
// state after a long message, against the byte-oriented table form: each
// count of leftover counter blocks takes its own group.
TEST_P(GcmConfig, EveryShortLengthMatchesTheTableForm) {
    Gcm g = make(kKey);
    Gcm ref(tamzel::aes::kTableImpl, kKey, kTableGhash, false);
    const Bytes aad = pattern(13, 7), big = pattern(1350, 9);
    std::vector<size_t> lengths{1350};
    for (size_t n = 0; n <= 272; ++n) lengths.push_back(n);
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        const Bytes pt(big.begin(), big.begin() + static_cast<long>(n));
        const Sealed want = seal_pieces(ref, aad, pt, {13}, {n}, 0);
        const Sealed got = seal_pieces(g, aad, pt, {13}, {n}, 0);
        ASSERT_EQ(to_hex(got.ct), to_hex(want.ct));
        ASSERT_EQ(to_hex(got.tag), to_hex(want.tag));
        Bytes back(n);
        CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
        ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), aad.size()), 0);
        ASSERT_EQ(g.open(got.ct.data(), back.data(), n), 0);
        ASSERT_EQ(CRYPTO_gcm128_complete(&g.st, got.tag.data(), 16), 0);
        ASSERT_EQ(back, pt);
    }
}

// A message's first piece of every short length, beside AAD that leaves no
// partial block, a partial one or a whole one: sealed into a larger buffer
// and opened in place, against the table form; no byte past the piece is
// touched.
TEST_P(GcmConfig, ShortFirstPieceTouchesOnlyItsOwnBytes) {
    Gcm g = make(kKey);
    Gcm ref(tamzel::aes::kTableImpl, kKey, kTableGhash, false);
    constexpr size_t kSlack = 80;
    for (size_t aad_len : {0, 13, 16}) {
        const Bytes aad = pattern(aad_len, 11);
        for (size_t n = 1; n <= 120; ++n) {
            SCOPED_TRACE(testing::Message() << aad_len << " " << n);
            const Bytes pt = pattern(n, 12);
            const Sealed want = seal_pieces(ref, aad, pt, {aad_len}, {n}, 0);
            Bytes buf(n + kSlack, 0xa5);
            CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
            ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), aad.size()), 0);
            ASSERT_EQ(g.seal(pt.data(), buf.data(), n), 0);
            Bytes tag(16);
            CRYPTO_gcm128_read_tag(&g.st, tag.data(), 16);
            ASSERT_EQ(to_hex(Bytes(buf.begin(), buf.begin() + static_cast<long>(n))), to_hex(want.ct));
            ASSERT_EQ(to_hex(tag), to_hex(want.tag));
            ASSERT_EQ(Bytes(buf.begin() + static_cast<long>(n), buf.end()), Bytes(kSlack, 0xa5));
            CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
            ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), aad.size()), 0);
            ASSERT_EQ(g.open(buf.data(), buf.data(), n), 0);
            ASSERT_EQ(CRYPTO_gcm128_complete(&g.st, want.tag.data(), 16), 0);
            ASSERT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(n)), pt);
            ASSERT_EQ(Bytes(buf.begin() + static_cast<long>(n), buf.end()), Bytes(kSlack, 0xa5));
            ASSERT_TRUE(g.guard_intact());
        }
    }
}

// Two states alike in everything but the key they point at.
bool same_state(const GCM128_STATE& a, const GCM128_STATE& b) {
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    const size_t at = offsetof(GCM128_STATE, key), after = at + sizeof a.key;
    return std::memcmp(x, y, at) == 0 && std::memcmp(x + after, y + after, sizeof a - after) == 0;
}

// The piece that also makes the tag: sealed and opened at every short
// length beside AAD with no partial block, a partial one, a whole one and
// two, in place and not. The state it leaves is the plain call's byte for
// byte, so later pieces go on alike; a tag it makes is the one the finish
// would make, and the tagged ends report as the plain ones, a bad tag too.
TEST_P(GcmConfig, TaggedPieceMakesTheFinishedTagAndLeavesThePlainState) {
    if (!GetParam().ctr32) GTEST_SKIP() << "the tagged piece takes the counter function";
    Gcm g = make(kKey), plain = make(kKey), first = make(kKey);
    Gcm ref(tamzel::aes::kTableImpl, kKey, kTableGhash, false);
    // Only the VAES set with an x86 GHASH form makes the tag with the piece.
    const bool makes = (GetParam().set_word & VARNEL_X86_VAES) && GetParam().ghash != kTableGhash &&
                       GetParam().ghash != kClmulGhash;
    const Bytes long_iv = pattern(16, 24);
    for (size_t aad_len : {0, 5, 13, 16, 40}) {
        const Bytes aad = pattern(aad_len, 21);
        for (size_t n = 0; n <= 130; ++n) {
            for (bool enc : {true, false}) {
                for (bool in_place : {false, true}) {
                    SCOPED_TRACE(testing::Message() << aad_len << " " << n << " " << enc << " " << in_place);
                    const Bytes pt = pattern(n, 22);
                    const Sealed want = seal_pieces(ref, aad, pt, {aad_len}, {n}, 0);
                    const Bytes& in = enc ? pt : want.ct;
                    for (Gcm* x : {&g, &plain}) {
                        CRYPTO_gcm128_set_nonce(&x->st, kIv.data(), kIv.size());
                        ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&x->st, aad.data(), aad.size()), 0);
                    }
                    Bytes buf = in, out(n + 1, 0xa5), pbuf(n + 1, 0xa5);
                    buf.push_back(0xa5);
                    uint8_t made[16];
                    std::memset(made, 0x77, 16);
                    uint8_t* dst = in_place ? buf.data() : out.data();
                    const int rv = gcm128_crypt_ctr32_tagged(&g.st, buf.data(), dst, n, g.impl.ctr32, enc, made);
                    ASSERT_EQ(enc ? plain.seal(in.data(), pbuf.data(), n) : plain.open(in.data(), pbuf.data(), n), 0);
                    ASSERT_EQ(rv, makes && n >= 1 && n <= 112 ? 1 : 0);
                    ASSERT_EQ(Bytes(dst, dst + n), enc ? want.ct : pt);
                    ASSERT_EQ(dst[n], 0xa5);  // nothing written past the piece
                    ASSERT_TRUE(same_state(g.st, plain.st));
                    if (aad_len == 0) {
                        // The nonce and the piece in one call: the same answer,
                        // bytes, tag and state; for a 16-byte nonce too.
                        for (const Bytes* iv : {&kIv, &long_iv}) {
                            // Both from g's state, so the bytes a nonce leaves alike.
                            first.st = g.st;
                            first.st.key = &first.key;
                            plain.st = g.st;
                            plain.st.key = &plain.key;
                            Bytes fbuf = in, fout(n), pout(n);
                            fbuf.push_back(0xa5);
                            uint8_t fmade[16] = {}, pmade[16] = {};
                            uint8_t* fdst = in_place ? fbuf.data() : fout.data();
                            const int frv = gcm128_crypt_ctr32_first(&first.st, iv->data(), iv->size(), fbuf.data(),
                                                                     fdst, n, g.impl.ctr32, enc, fmade);
                            CRYPTO_gcm128_set_nonce(&plain.st, iv->data(), iv->size());
                            Bytes pin = in;
                            const int prv = gcm128_crypt_ctr32_tagged(&plain.st, pin.data(), pout.data(), n,
                                                                      g.impl.ctr32, enc, pmade);
                            ASSERT_EQ(frv, prv);
                            ASSERT_EQ(Bytes(fdst, fdst + n), pout);
                            ASSERT_EQ(fbuf[n], 0xa5);
                            if (frv == 1) {
                                ASSERT_EQ(to_hex(fmade, 16), to_hex(pmade, 16));
                            }
                            ASSERT_TRUE(same_state(first.st, plain.st));
                        }
                        plain.st = g.st;
                        plain.st.key = &plain.key;
                    }
                    if (rv == 1) {
                        ASSERT_EQ(to_hex(made, 16), to_hex(want.tag));
                        GCM128_STATE twin = g.st;
                        uint8_t tag[16];
                        gcm128_read_tag_tagged(&twin, made, tag, 16);
                        ASSERT_EQ(to_hex(tag, 16), to_hex(want.tag));
                        GCM128_STATE plain_twin = plain.st;
                        CRYPTO_gcm128_read_tag(&plain_twin, tag, 16);
                        ASSERT_TRUE(same_state(twin, plain_twin));
                        twin = g.st;
                        ASSERT_EQ(gcm128_complete_tagged(&twin, made, want.tag.data(), 16), 0);
                        twin = g.st;
                        Bytes bad = want.tag;
                        bad[15] ^= 1;
                        ASSERT_NE(gcm128_complete_tagged(&twin, made, bad.data(), 16), 0);
                        twin = g.st;
                        ASSERT_EQ(gcm128_complete_tagged(&twin, made, want.tag.data(), 0), -1);
                        twin = g.st;
                        ASSERT_EQ(gcm128_complete_tagged(&twin, made, want.tag.data(), 12), 0);
                    }
                    // A later piece goes on from the same state: the message
                    // with 17 more bytes, against the table form.
                    const Bytes more = pattern(17, 23);
                    Bytes whole = pt;
                    whole.insert(whole.end(), more.begin(), more.end());
                    const Sealed longer = seal_pieces(ref, aad, whole, {aad_len}, {whole.size()}, 0);
                    Bytes tail(17);
                    const Bytes tail_in = enc ? more : Bytes(longer.ct.begin() + static_cast<long>(n), longer.ct.end());
                    ASSERT_GE(gcm128_crypt_ctr32_tagged(&g.st, tail_in.data(), tail.data(), 17, g.impl.ctr32, enc, made), 0);
                    ASSERT_EQ(tail, enc ? Bytes(longer.ct.begin() + static_cast<long>(n), longer.ct.end()) : more);
                    ASSERT_EQ(enc ? plain.seal(tail_in.data(), tail.data(), 17) : plain.open(tail_in.data(), tail.data(), 17), 0);
                    ASSERT_TRUE(same_state(g.st, plain.st));
                    uint8_t tag[16];
                    CRYPTO_gcm128_read_tag(&g.st, tag, 16);
                    ASSERT_EQ(to_hex(tag, 16), to_hex(longer.tag));
                    CRYPTO_gcm128_read_tag(&plain.st, tag, 16);
                    ASSERT_TRUE(g.guard_intact());
                }
            }
        }
    }
}

TEST_P(GcmConfig, CounterWrapsInTheLastWordOnly) {
    Gcm g = make(kKey);
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    std::memset(g.st.counter_block + 12, 0xff, 4);
    Bytes zero(40), out(40);
    ASSERT_EQ(g.seal(zero.data(), out.data(), 40), 0);
    const char* counters[] = {"cafebabefacedbaddecaf888ffffffff", "cafebabefacedbaddecaf88800000000",
                              "cafebabefacedbaddecaf88800000001"};
    for (int i = 0; i < 3; ++i) {
        uint8_t e[16];
        g.impl.encrypt(hex(counters[i]).data(), e, &g.key);
        EXPECT_EQ(to_hex(e, i == 2 ? 8 : 16), to_hex(out.data() + 16 * i, i == 2 ? 8 : 16)) << i;
    }
}

// Opens ct cut into the given pieces (cycled) at the given offset from an
// aligned address, in place or not; the text, and whether the tag held.
std::pair<Bytes, bool> open_pieces(Gcm& g, const Bytes& aad, const Bytes& ct, const Bytes& tag,
                                   const std::vector<size_t>& pieces, size_t offset, bool in_place) {
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    EXPECT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), aad.size()), 0);
    std::vector<uint64_t> ibuf(ct.size() / 8 + 2), obuf(ct.size() / 8 + 2);
    auto* in = reinterpret_cast<uint8_t*>(ibuf.data()) + offset;
    auto* out = in_place ? in : reinterpret_cast<uint8_t*>(obuf.data()) + offset;
    if (!ct.empty()) std::memcpy(in, ct.data(), ct.size());
    for (size_t at = 0, i = 0; at < ct.size(); ++i) {
        const size_t n = std::min(pieces[i % pieces.size()], ct.size() - at);
        EXPECT_EQ(g.open(in + at, out + at, n), 0);
        at += n;
    }
    return {Bytes(out, out + ct.size()), CRYPTO_gcm128_complete(&g.st, tag.data(), 16) == 0};
}

// Long messages (where the counter function and hashing may run as one
// pass over 256-byte chunks) against the table form: every length to 600
// and those about the chunk sizes, in one call and in pieces that leave
// AAD, a short first piece or a partial block pending before a long one,
// unaligned, in place and not.
TEST_P(GcmConfig, LongMessagesMatchTheTableForm) {
    Gcm g = make(kKey);
    Gcm ref(tamzel::aes::kTableImpl, kKey, kTableGhash, false);
    const Bytes big = pattern(16384 + 300, 11);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
    for (size_t c : {768, 1024, 1280, 3072, 4096})
        for (size_t d : {0, 1, 15, 16, 17, 255, 256, 257}) lengths.insert(lengths.end(), {c - d, c + d});
    lengths.insert(lengths.end(), {16383, 16384, 16385, 16384 + 17});
    const std::vector<std::vector<size_t>> splits = {{16384 + 300}, {7, 16384 + 300}, {13, 256, 16384 + 300},
                                                     {255, 1, 3100}};
    for (size_t aad_len : {0, 13, 32}) {
        const Bytes aad = pattern(aad_len, 12);
        for (size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << "aad " << aad_len << " length " << n);
            const Bytes pt(big.begin(), big.begin() + static_cast<long>(n));
            // The table form's results, the same for every configuration.
            static std::map<std::pair<size_t, size_t>, Sealed> table_form;
            auto [it, fresh] = table_form.try_emplace({aad_len, n});
            if (fresh) it->second = seal_pieces(ref, aad, pt, {aad_len + 1}, {n + 1}, 0);
            const Sealed& want = it->second;
            const bool many = n <= 600 ? n % 7 == 0 : true;  // the pieces for a sample of the short ones
            for (size_t k = 0; k < (many ? splits.size() : 1); ++k) {
                SCOPED_TRACE(k);
                const size_t offset = k % 4;
                const Sealed got = seal_pieces(g, aad, pt, {aad_len + 1}, splits[k], offset, k % 2 == 1);
                ASSERT_EQ(got.ct, want.ct);  // bytes, not hex: some are 16 KiB
                ASSERT_EQ(got.tag, want.tag);
                const auto [back, ok] = open_pieces(g, aad, want.ct, want.tag, splits[k], offset, k % 2 == 0);
                ASSERT_TRUE(ok);
                ASSERT_EQ(back, pt);
                ASSERT_TRUE(g.guard_intact());
            }
        }
    }
    // A changed ciphertext bit in a long message fails the tag.
    const Bytes pt(big.begin(), big.begin() + 4096);
    const Sealed s = seal_pieces(g, {}, pt, {1}, {4096}, 0);
    for (size_t bit : {0, 8 * 255 + 7, 8 * 256, 8 * 4095 + 7}) {
        Bytes bad = s.ct;
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(open_pieces(g, {}, bad, s.tag, {4096}, 0, false).second) << bit;
    }
}

// The long path's rounds past the ones the hashing is worked in among,
// for each key size: 256-byte chunks alone (below eight of them) and
// 512-byte units, with and without a last chunk and a tail, sealed and
// opened in place.
TEST_P(GcmConfig, LongMessagesWithEveryKeySizeMatchTheTableForm) {
    const Bytes big = pattern(4096 + 300, 21), aad = pattern(13, 22);
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key = pattern(key_len, 23);
        Gcm g = make(key);
        Gcm ref(tamzel::aes::kTableImpl, key, kTableGhash, false);
        for (size_t n : {256, 512, 768, 1024 + 16, 1536 + 5, 1792 + 16, 2048, 2304 + 5, 4096 + 300}) {
            SCOPED_TRACE(testing::Message() << "key " << key_len << " length " << n);
            const Bytes pt(big.begin(), big.begin() + static_cast<long>(n));
            const Sealed want = seal_pieces(ref, aad, pt, {aad.size()}, {n}, 0);
            const Sealed got = seal_pieces(g, aad, pt, {aad.size()}, {n}, 1);
            ASSERT_EQ(got.ct, want.ct);
            ASSERT_EQ(got.tag, want.tag);
            const auto [back, ok] = open_pieces(g, aad, want.ct, want.tag, {n}, 0, true);
            ASSERT_TRUE(ok);
            ASSERT_EQ(back, pt);
        }
    }
}

// The counter's last word wraps to 0 inside a long run (the nonce's words
// stay), the same in every configuration.
TEST_P(GcmConfig, CounterWrapsInsideALongRun) {
    Gcm g = make(kKey);
    Gcm ref(tamzel::aes::kTableImpl, kKey, kTableGhash, false);
    const Bytes pt = pattern(1024 + 40, 13);
    for (uint32_t start : {0xfffffff0u, 0xfffffffdu, 0xffffffffu}) {
        SCOPED_TRACE(start);
        Bytes want(pt.size()), got(pt.size());
        uint8_t want_tag[16], got_tag[16];
        for (auto [x, out, tag] : {std::tuple{&ref, &want, want_tag}, std::tuple{&g, &got, got_tag}}) {
            CRYPTO_gcm128_set_nonce(&x->st, kIv.data(), kIv.size());
            for (int i = 0; i < 4; ++i) x->st.counter_block[12 + i] = static_cast<uint8_t>(start >> (24 - 8 * i));
            ASSERT_EQ(x->seal(pt.data(), out->data(), pt.size()), 0);
            CRYPTO_gcm128_read_tag(&x->st, tag, 16);
        }
        EXPECT_EQ(to_hex(got), to_hex(want));
        EXPECT_EQ(to_hex(got_tag, 16), to_hex(want_tag, 16));
    }
}

INSTANTIATE_TEST_SUITE_P(Configs, GcmConfig, testing::ValuesIn(all_configs()), config_name);

struct TableGcm : Gcm {
    TableGcm() : Gcm(tamzel::aes::kTableImpl, kKey, kTableGhash, false) {}
};

TEST(Gcm, EmptyMessageTagIsTheMaskedInitialCounter) {
    TableGcm g;
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    uint8_t tag[16], j0[16];
    CRYPTO_gcm128_read_tag(&g.st, tag, 16);
    AES_encrypt_block(hex("cafebabefacedbaddecaf88800000001").data(), j0, &g.key);
    EXPECT_EQ(to_hex(tag, 16), to_hex(j0, 16));
}

TEST(Gcm, AadOnlyBeforeMessageData) {
    TableGcm g;
    uint8_t b[2] = {1, 2};
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, b, 1), 0);
    ASSERT_EQ(g.seal(b, b, 0), 0);
    EXPECT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, b, 1), 0);
    ASSERT_EQ(g.seal(b, b, 1), 0);
    EXPECT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, b, 1), -2);
    EXPECT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, b, 0), -2);
}

// A seal of no data between two AAD pieces of a partial block leaves the
// AAD whole: the tag is that of the AAD in one call.
TEST(Gcm, EmptySealBetweenAadPiecesKeepsTheAadWhole) {
    TableGcm g;
    const Bytes aad = pattern(21, 5), pt = pattern(30, 6);
    const Sealed one = seal_pieces(g, aad, pt, {21}, {30}, 0);
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data(), 5), 0);
    ASSERT_EQ(CRYPTO_gcm128_seal(&g.st, nullptr, nullptr, 0), 0);
    ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, aad.data() + 5, 16), 0);
    Bytes ct(30);
    ASSERT_EQ(CRYPTO_gcm128_seal(&g.st, pt.data(), ct.data(), 30), 0);
    EXPECT_EQ(ct, one.ct);
    EXPECT_EQ(CRYPTO_gcm128_complete(&g.st, one.tag.data(), 16), 0);
}

TEST(Gcm, MessageLimitIsTwoToThe36MinusThirtyTwo) {
    TableGcm g;
    uint8_t b[1] = {};
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    ASSERT_EQ(CRYPTO_gcm128_seal(&g.st, b, b, 1), 0);
    g.st.message_length = (uint64_t{1} << 36) - 33;
    EXPECT_EQ(CRYPTO_gcm128_seal(&g.st, b, b, 1), 0);
    EXPECT_EQ(g.st.message_length, (uint64_t{1} << 36) - 32);
    EXPECT_EQ(CRYPTO_gcm128_seal(&g.st, b, b, 1), -1);
    EXPECT_EQ(CRYPTO_gcm128_open(&g.st, b, b, 1), -1);
    EXPECT_EQ(g.st.message_length, (uint64_t{1} << 36) - 32);
}

TEST(Gcm, AadLimitKeepsTheBitLengthInSixtyFourBits) {
    TableGcm g;
    uint8_t b[1] = {};
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    g.st.aad_length = (uint64_t{1} << 61) - 2;
    EXPECT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, b, 1), 0);
    EXPECT_EQ(CRYPTO_gcm128_absorb_aad(&g.st, b, 1), -1);
    EXPECT_EQ(g.st.aad_length, (uint64_t{1} << 61) - 1);
}

TEST(Gcm, TagChecks) {
    TableGcm g;
    const Bytes pt = pattern(37, 7);
    const Sealed s = seal_pieces(g, {}, pt, {1}, {37}, 0);
    auto check = [&](const uint8_t* tag, size_t n) {
        CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
        Bytes out(pt.size());
        EXPECT_EQ(CRYPTO_gcm128_open(&g.st, s.ct.data(), out.data(), out.size()), 0);
        return CRYPTO_gcm128_complete(&g.st, tag, n);
    };
    EXPECT_EQ(check(s.tag.data(), 16), 0);
    EXPECT_EQ(check(s.tag.data(), 12), 0);
    uint8_t long_tag[17] = {};
    std::memcpy(long_tag, s.tag.data(), 16);
    EXPECT_EQ(check(long_tag, 17), -1);
    EXPECT_EQ(check(nullptr, 16), -1);
    // An empty tag proves nothing; one byte is the shortest that is checked.
    EXPECT_EQ(check(s.tag.data(), 0), -1);
    EXPECT_EQ(check(s.tag.data(), 1), 0);
    const uint8_t wrong_first = static_cast<uint8_t>(s.tag[0] ^ 0x80);
    EXPECT_EQ(check(&wrong_first, 1), 1);
    for (size_t bit = 0; bit < 128; ++bit) {
        Bytes bad = s.tag;
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_EQ(check(bad.data(), 16), 1) << bit;
    }
    // Completing again hashes the length block again.
    uint8_t again[16];
    CRYPTO_gcm128_read_tag(&g.st, again, 16);
    EXPECT_NE(to_hex(again, 16), to_hex(s.tag));
    // read_tag copies at most 16 bytes.
    uint8_t out[20];
    std::memset(out, 0xee, sizeof(out));
    check(s.tag.data(), 16);
    CRYPTO_gcm128_set_nonce(&g.st, kIv.data(), kIv.size());
    Bytes tmp(pt.size());
    CRYPTO_gcm128_open(&g.st, s.ct.data(), tmp.data(), tmp.size());
    CRYPTO_gcm128_read_tag(&g.st, out, 20);
    EXPECT_EQ(to_hex(out, 16), to_hex(s.tag));
    EXPECT_EQ(out[16], 0xee);
}

TEST(Gcm, CreateSetsUpLikeSetup) {
    AES_SCHED k;
    ASSERT_EQ(AES_prepare_encrypt_schedule(kKey.data(), 128, &k), 0);
    GCM128_STATE* s = CRYPTO_gcm128_create(&k, tamzel::aes::kTableImpl.encrypt);
    ASSERT_NE(s, nullptr);
    GCM128_STATE t;
    CRYPTO_gcm128_setup(&t, &k, tamzel::aes::kTableImpl.encrypt);
    EXPECT_EQ(std::memcmp(s, &t, sizeof(t)), 0);
    // H = E(K, 0^128) in the two halves.
    EXPECT_EQ(s->hash_key.hi, 0xb83b533708bf535dull);
    EXPECT_EQ(s->hash_key.lo, 0x0aa6e52980d53b78ull);
    CRYPTO_gcm128_destroy(s);
    CRYPTO_gcm128_destroy(nullptr);
}

}  // namespace

namespace {

// The set-up takes its GHASH form from the opener's word.
TEST(Gcm, SetupFollowsTheCapabilityWord) {
    AES_SCHED k;
    ASSERT_EQ(AES_prepare_encrypt_schedule(kKey.data(), 128, &k), 0);
    GCM128_STATE a, b;
    {
        CapWord w(VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC);
        CRYPTO_gcm128_setup(&a, &k, tamzel::aes::kTableImpl.encrypt);
    }
    {
        CapWord w(VARNEL_PPC_FPU | VARNEL_PPC_CRYPTO207);
        CRYPTO_gcm128_setup(&b, &k, tamzel::aes::kTableImpl.encrypt);
    }
    EXPECT_EQ(a.gmult, gcm128_table_multiply);
    EXPECT_EQ(a.ghash, gcm128_table_hash);
    EXPECT_EQ(b.gmult, gcm128_power8_multiply);
    EXPECT_EQ(b.ghash, gcm128_power8_hash);
    // Both forms give the same tag.
    uint8_t ta[16], tb[16], m[40] = {1};
    for (GCM128_STATE* s : {&a, &b}) {
        CRYPTO_gcm128_set_nonce(s, kIv.data(), kIv.size());
        CRYPTO_gcm128_absorb_aad(s, m, 7);
    }
    Bytes ca(40), cb(40);
    CRYPTO_gcm128_seal(&a, m, ca.data(), 40);
    CRYPTO_gcm128_seal(&b, m, cb.data(), 40);
    CRYPTO_gcm128_read_tag(&a, ta, 16);
    CRYPTO_gcm128_read_tag(&b, tb, 16);
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(to_hex(ta, 16), to_hex(tb, 16));
}

}  // namespace
