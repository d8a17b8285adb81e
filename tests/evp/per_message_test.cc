// What a context costs per message once it is set up: a re-initialised
// digest, cipher or MAC context allocates nothing, and the shortcuts that
// make it so (a context restarted or copied in place, the typed tag and IV
// entries, the method a built-in record was fetched for) give what the
// long way gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/hex.h"
#include "internal/evp_impl.h"
#include "internal/context.h"
#include "internal/core.h"
#include "support/hooked_opener.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/params.h"

using tamzel_test::Bytes;
using tamzel_test::to_hex;

namespace {

constexpr int kCtrlSetIvLength = 9, kCtrlGetTag = 16, kCtrlSetTag = 17;

int g_allocations = 0;
void* count_alloc(size_t n, const char*, int) {
    ++g_allocations;
    return std::malloc(n ? n : 1);
}
void* count_realloc(void* p, size_t n, const char*, int) {
    ++g_allocations;
    return std::realloc(p, n ? n : 1);
}
void release(void* p, const char*, int) { std::free(p); }

// FIPS 180-4 example: SHA-256("abc").
const char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIv[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
const unsigned char kAad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 3, 0, 0};

Bytes digest_of(EVP_MD_CTX* ctx) {
    Bytes out(64);
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, out.data(), &len) != 1) return {};
    out.resize(len);
    return out;
}

// One AEAD message on a context whose key is set: the IV, AAD, text, final
// and the tag; decryption checks `tag` and returns the plaintext.
struct Sealed {
    Bytes text;
    Bytes tag;
};
// One AEAD message with its own IV; `taglen` bytes of the tag are read
// (sealing) or checked (opening). Opening returns false on a refused tag.
bool seal_iv(EVP_CIPHER_CTX* ctx, const unsigned char* iv, const Bytes& pt, size_t taglen, Sealed* s) {
    int len = 0, fin = 0;
    s->text.assign(pt.size() + 16, 0);
    s->tag.assign(taglen, 0);
    if (!EVP_EncryptInitEngine(ctx, nullptr, nullptr, nullptr, iv) ||
        !EVP_EncryptUpdate(ctx, nullptr, &len, kAad, sizeof kAad) ||
        !EVP_EncryptUpdate(ctx, s->text.data(), &len, pt.data(), static_cast<int>(pt.size())) ||
        !EVP_EncryptFinal_ex(ctx, s->text.data() + len, &fin) ||
        EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetTag, static_cast<int>(taglen), s->tag.data()) != 1)
        return false;
    s->text.resize(static_cast<size_t>(len + fin));
    return true;
}
bool open_iv(EVP_CIPHER_CTX* ctx, const unsigned char* iv, const Sealed& s, Bytes* pt) {
    int len = 0, fin = 0;
    pt->assign(s.text.size() + 16, 0);
    if (!EVP_DecryptInitEngine(ctx, nullptr, nullptr, nullptr, iv) ||
        !EVP_DecryptUpdate(ctx, nullptr, &len, kAad, sizeof kAad) ||
        !EVP_DecryptUpdate(ctx, pt->data(), &len, s.text.data(), static_cast<int>(s.text.size())) ||
        EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetTag, static_cast<int>(s.tag.size()), const_cast<unsigned char*>(s.tag.data())) != 1 ||
        EVP_DecryptFinal_ex(ctx, pt->data() + len, &fin) != 1)
        return false;
    pt->resize(static_cast<size_t>(len + fin));
    return true;
}

bool seal(EVP_CIPHER_CTX* ctx, const Bytes& pt, Sealed* s) { return seal_iv(ctx, kIv, pt, 16, s); }
bool open(EVP_CIPHER_CTX* ctx, const Sealed& s, Bytes* pt) { return open_iv(ctx, kIv, s, pt); }

// A fetched AEAD with an encrypting and a decrypting context keyed with kKey.
struct AeadPair {
    EVP_CIPHER* c;
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_alloc();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_alloc();
    bool ok;
    explicit AeadPair(const char* name) : c(EVP_CIPHER_obtain(nullptr, name, nullptr)) {
        ok = c && enc && dec && EVP_EncryptInitEngine(enc, c, nullptr, kKey, kIv) == 1 &&
             EVP_DecryptInitEngine(dec, c, nullptr, kKey, kIv) == 1;
    }
    ~AeadPair() {
        EVP_CIPHER_CTX_dispose(dec);
        EVP_CIPHER_CTX_dispose(enc);
        EVP_CIPHER_release(c);
    }
    AeadPair(const AeadPair&) = delete;
    AeadPair& operator=(const AeadPair&) = delete;
};

// Messages after the first: none allocates.
TEST(PerMessage, ReinitialisedContextsAllocateNothing) {
    tamzel_test::in_hooked_opener(&count_alloc, &count_realloc, &release, [] {
        const Bytes msg = {'a', 'b', 'c'};
        EVP_MD* sha = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
        EVP_CIPHER* gcm = EVP_CIPHER_obtain(nullptr, "AES-128-GCM", nullptr);
        EVP_CIPHER* cp = EVP_CIPHER_obtain(nullptr, "ChaCha20-Poly1305", nullptr);
        EVP_MAC* hmac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
        ASSERT_TRUE(sha && gcm && cp && hmac);
        EVP_MD_CTX* md = EVP_MD_CTX_alloc();
        EVP_MD_CTX* copy = EVP_MD_CTX_alloc();
        EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_alloc();
        EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_alloc();
        EVP_MAC_CTX* mac = EVP_MAC_CTX_new(hmac);
        ASSERT_TRUE(md && copy && enc && dec && mac);
        char name[] = "SHA2-256";
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", name, 0), VARL_PARAM_make_terminator()};
        ASSERT_EQ(EVP_MAC_start(mac, kKey, 32, p), 1);

        struct Step {
            const char* what;
            bool (*run)(EVP_MD_CTX*, EVP_MD_CTX*, EVP_CIPHER_CTX*, EVP_CIPHER_CTX*, EVP_MAC_CTX*, EVP_MD*,
                        EVP_CIPHER*);
        };
        static const Step kSteps[] = {
            {"fetched digest",
             [](EVP_MD_CTX* md, EVP_MD_CTX*, EVP_CIPHER_CTX*, EVP_CIPHER_CTX*, EVP_MAC_CTX*, EVP_MD* sha,
                EVP_CIPHER*) {
                 return EVP_DigestInitEngine(md, sha, nullptr) == 1 && EVP_DigestUpdate(md, "abc", 3) == 1 &&
                        to_hex(digest_of(md)) == kAbcSha256;
             }},
            {"built-in record",
             [](EVP_MD_CTX* md, EVP_MD_CTX*, EVP_CIPHER_CTX*, EVP_CIPHER_CTX*, EVP_MAC_CTX*, EVP_MD*, EVP_CIPHER*) {
                 return EVP_DigestInitEngine(md, EVP_builtin_sha256(), nullptr) == 1 &&
                        EVP_DigestUpdate(md, "abc", 3) == 1 && to_hex(digest_of(md)) == kAbcSha256;
             }},
            {"digest copy",
             [](EVP_MD_CTX* md, EVP_MD_CTX* copy, EVP_CIPHER_CTX*, EVP_CIPHER_CTX*, EVP_MAC_CTX*, EVP_MD* sha,
                EVP_CIPHER*) {
                 return EVP_DigestInitEngine(md, sha, nullptr) == 1 && EVP_DigestUpdate(md, "ab", 2) == 1 &&
                        EVP_MD_CTX_copy_ex(copy, md) == 1 && EVP_DigestUpdate(copy, "c", 1) == 1 &&
                        to_hex(digest_of(copy)) == kAbcSha256;
             }},
            {"HMAC, same key",
             [](EVP_MD_CTX*, EVP_MD_CTX*, EVP_CIPHER_CTX*, EVP_CIPHER_CTX*, EVP_MAC_CTX* mac, EVP_MD*, EVP_CIPHER*) {
                 unsigned char out[32];
                 size_t len = 0;
                 return EVP_MAC_start(mac, nullptr, 0, nullptr) == 1 &&
                        EVP_MAC_feed(mac, reinterpret_cast<const unsigned char*>("abc"), 3) == 1 &&
                        EVP_MAC_finish(mac, out, &len, sizeof out) == 1 && len == 32;
             }},
            {"AEAD, new IV",
             [](EVP_MD_CTX*, EVP_MD_CTX*, EVP_CIPHER_CTX* enc, EVP_CIPHER_CTX* dec, EVP_MAC_CTX*, EVP_MD*,
                EVP_CIPHER*) {
                 Sealed s;
                 Bytes back;
                 const Bytes pt(64, 0x42);
                 return seal(enc, pt, &s) && open(dec, s, &back) && back == pt;
             }},
            {"AEAD, same cipher and key",
             [](EVP_MD_CTX*, EVP_MD_CTX*, EVP_CIPHER_CTX* enc, EVP_CIPHER_CTX*, EVP_MAC_CTX*, EVP_MD*,
                EVP_CIPHER* c) {
                 Sealed s;
                 return EVP_EncryptInitEngine(enc, c, nullptr, kKey, kIv) == 1 && seal(enc, Bytes(64, 0x42), &s);
             }},
        };
        for (EVP_CIPHER* c : {gcm, cp}) {
            SCOPED_TRACE(EVP_CIPHER_name_of(c));
            ASSERT_EQ(EVP_EncryptInitEngine(enc, c, nullptr, kKey, kIv), 1);
            ASSERT_EQ(EVP_DecryptInitEngine(dec, c, nullptr, kKey, kIv), 1);
            for (const Step& step : kSteps) {
                SCOPED_TRACE(step.what);
                // The first message may fetch and set up.
                ASSERT_TRUE(step.run(md, copy, enc, dec, mac, sha, c));
                const int before = g_allocations;
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(step.run(md, copy, enc, dec, mac, sha, c));
                EXPECT_EQ(g_allocations - before, 0);
            }
        }
        EVP_MAC_CTX_dispose(mac);
        EVP_CIPHER_CTX_dispose(dec);
        EVP_CIPHER_CTX_dispose(enc);
        EVP_MD_CTX_dispose(copy);
        EVP_MD_CTX_dispose(md);
        EVP_MAC_release(hmac);
        EVP_CIPHER_release(cp);
        EVP_CIPHER_release(gcm);
        EVP_MD_release(sha);
    });
}

// A context restarted in place forgets the message it was in, and one copied
// in place holds exactly the source's state; a copy between methods still
// takes the duplicate.
TEST(PerMessage, DigestRestartAndCopyInPlace) {
    EVP_MD* sha256 = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    EVP_MD* sha512 = EVP_MD_obtain(nullptr, "SHA2-512", nullptr);
    ASSERT_TRUE(sha256 && sha512);
    EVP_MD_CTX* a = EVP_MD_CTX_alloc();
    EVP_MD_CTX* b = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(a, sha256, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(a, "a long message left unfinished, more than one block of it: 0123456789abcdef", 76),
              1);
    ASSERT_EQ(EVP_DigestInitEngine(a, nullptr, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(a, "abc", 3), 1);
    EXPECT_EQ(to_hex(digest_of(a)), kAbcSha256);

    ASSERT_EQ(EVP_DigestInitEngine(a, sha256, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(a, "a", 1), 1);
    for (EVP_MD* into : {sha256, sha512}) {
        ASSERT_EQ(EVP_DigestInitEngine(b, into, nullptr), 1);
        ASSERT_EQ(EVP_DigestUpdate(b, "junk", 4), 1);
        ASSERT_EQ(EVP_MD_CTX_copy_ex(b, a), 1);
        EXPECT_EQ(b->digest, a->digest);
        ASSERT_EQ(EVP_DigestUpdate(b, "bc", 2), 1);
        EXPECT_EQ(to_hex(digest_of(b)), kAbcSha256);
    }
    // The source goes on from where it was.
    ASSERT_EQ(EVP_DigestUpdate(a, "bc", 2), 1);
    EXPECT_EQ(to_hex(digest_of(a)), kAbcSha256);
    EVP_MD_CTX_dispose(b);
    EVP_MD_CTX_dispose(a);
    EVP_MD_release(sha512);
    EVP_MD_release(sha256);
}

// Messages of mixed lengths on one kept context, each with a new IV, short
// ones after long ones: each seals as a fresh context does and opens on a
// kept decrypting context; a GCM tag read short is the full tag's prefix and
// opens at that length, and fails with one bit changed.
TEST(PerMessage, KeptContextsMatchFreshOnesAcrossLengthsAndIvs) {
    const size_t lengths[] = {1350, 16, 64, 0, 1, 100, 255, 1350, 13, 64, 1024, 15};
    for (const char* name : {"AES-128-GCM", "ChaCha20-Poly1305"}) {
        SCOPED_TRACE(name);
        const bool gcm = std::strcmp(name, "AES-128-GCM") == 0;
        AeadPair pair(name);
        ASSERT_TRUE(pair.ok);
        EVP_CIPHER* c = pair.c;
        EVP_CIPHER_CTX* enc = pair.enc;
        EVP_CIPHER_CTX* dec = pair.dec;
        for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) {
            const size_t n = lengths[i];
            SCOPED_TRACE(testing::Message() << "message " << i << ", " << n << " bytes");
            unsigned char iv[12];
            std::memcpy(iv, kIv, sizeof iv);
            iv[11] = static_cast<unsigned char>(i);
            iv[0] ^= static_cast<unsigned char>(n);
            Bytes pt(n);
            for (size_t j = 0; j < n; ++j) pt[j] = static_cast<unsigned char>(j * 7 + i);
            Sealed kept, fresh;
            ASSERT_TRUE(seal_iv(enc, iv, pt, 16, &kept));
            EVP_CIPHER_CTX* once = EVP_CIPHER_CTX_alloc();
            ASSERT_EQ(EVP_EncryptInitEngine(once, c, nullptr, kKey, iv), 1);
            ASSERT_TRUE(seal_iv(once, iv, pt, 16, &fresh));
            EVP_CIPHER_CTX_dispose(once);
            EXPECT_EQ(to_hex(kept.text), to_hex(fresh.text));
            EXPECT_EQ(to_hex(kept.tag), to_hex(fresh.tag));
            Bytes back;
            ASSERT_TRUE(open_iv(dec, iv, kept, &back));
            EXPECT_EQ(back, pt);
            if (!gcm) continue;
            for (size_t t : {4, 8, 12, 13, 14, 15, 16}) {
                SCOPED_TRACE(testing::Message() << "tag of " << t);
                Sealed cut;
                ASSERT_TRUE(seal_iv(enc, iv, pt, t, &cut));
                EXPECT_EQ(to_hex(cut.tag), to_hex(Bytes(kept.tag.begin(), kept.tag.begin() + static_cast<long>(t))));
                ASSERT_TRUE(open_iv(dec, iv, cut, &back));
                cut.tag[t - 1] ^= 0x80;
                EXPECT_FALSE(open_iv(dec, iv, cut, &back));
                ERR_empty_queue();
            }
        }
    }
}

// An init with only an IV works on the context as it stands: it may turn an
// encrypting context into a decrypting one and back, it takes the IV length
// set since the last init, and on a context without a key the message
// still fails.
TEST(PerMessage, InitWithOnlyAnIvFollowsTheContext) {
    AeadPair pair("AES-128-GCM");
    ASSERT_TRUE(pair.ok);
    const Bytes pt(40, 0x17);
    Sealed s;
    Bytes back;
    ASSERT_TRUE(seal(pair.enc, pt, &s));
    ASSERT_TRUE(open(pair.enc, s, &back));  // the encrypting context opens its own message
    EXPECT_EQ(back, pt);
    Sealed again;
    ASSERT_TRUE(seal(pair.enc, pt, &again));
    EXPECT_EQ(to_hex(again.text), to_hex(s.text));
    EXPECT_EQ(to_hex(again.tag), to_hex(s.tag));

    // A 16-byte IV after the length changed, against a fresh context.
    const unsigned char iv16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(pair.enc, kCtrlSetIvLength, 16, nullptr), 1);
    Sealed kept, fresh;
    ASSERT_TRUE(seal_iv(pair.enc, iv16, pt, 16, &kept));
    EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(pair.enc), 16);
    EVP_CIPHER_CTX* once = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_EncryptInitEngine(once, pair.c, nullptr, kKey, nullptr), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(once, kCtrlSetIvLength, 16, nullptr), 1);
    ASSERT_TRUE(seal_iv(once, iv16, pt, 16, &fresh));
    EVP_CIPHER_CTX_dispose(once);
    EXPECT_EQ(to_hex(kept.text), to_hex(fresh.text));
    EXPECT_EQ(to_hex(kept.tag), to_hex(fresh.tag));
    EXPECT_NE(to_hex(kept.tag), to_hex(s.tag));

    // No key: the IV is taken, the message is refused.
    EVP_CIPHER_CTX* keyless = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_EncryptInitEngine(keyless, pair.c, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(EVP_EncryptInitEngine(keyless, nullptr, nullptr, nullptr, kIv), 1);
    unsigned char out[40];
    int len = 0;
    EXPECT_EQ(EVP_EncryptUpdate(keyless, out, &len, pt.data(), static_cast<int>(pt.size())), 0);
    ERR_empty_queue();
    EVP_CIPHER_CTX_dispose(keyless);
}

// A context of the same cipher started over in place seals as a new one
// does, whatever the old context left behind: a failed open, a TLS fixed IV,
// a message cut short, another IV length.
TEST(PerMessage, CipherReinitWithSameMethodIsANewContext) {
    for (const char* name : {"AES-128-GCM", "ChaCha20-Poly1305"}) {
        SCOPED_TRACE(name);
        EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
        ASSERT_NE(c, nullptr);
        const size_t fixed = std::strcmp(name, "AES-128-GCM") == 0 ? 4 : 12;
        EVP_CIPHER_CTX* fresh = EVP_CIPHER_CTX_alloc();
        Sealed want;
        ASSERT_EQ(EVP_EncryptInitEngine(fresh, c, nullptr, kKey, kIv), 1);
        ASSERT_TRUE(seal(fresh, Bytes(40, 0x17), &want));

        using Leave = void (*)(EVP_CIPHER_CTX*, EVP_CIPHER*, size_t);
        const Leave leftovers[] = {
            [](EVP_CIPHER_CTX* ctx, EVP_CIPHER* c, size_t) {
                Bytes pt(40), wrong(16, 0);
                int len = 0;
                ASSERT_EQ(EVP_DecryptInitEngine(ctx, c, nullptr, kKey, kIv), 1);
                ASSERT_EQ(EVP_DecryptUpdate(ctx, pt.data(), &len, pt.data(), 40), 1);
                ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetTag, 16, wrong.data()), 1);
                EXPECT_NE(EVP_DecryptFinal_ex(ctx, pt.data(), &len), 1);
            },
            [](EVP_CIPHER_CTX* ctx, EVP_CIPHER* c, size_t fixed) {
                ASSERT_EQ(EVP_EncryptInitEngine(ctx, c, nullptr, kKey, nullptr), 1);
                VARL_PARAM p[] = {
                    VARL_PARAM_make_octet_string("tlsivfixed", const_cast<unsigned char*>(kKey), fixed),
                    VARL_PARAM_make_terminator()};
                ASSERT_EQ(EVP_CIPHER_CTX_apply_params(ctx, p), 1);
            },
            [](EVP_CIPHER_CTX* ctx, EVP_CIPHER* c, size_t) {
                int len = 0;
                ASSERT_EQ(EVP_EncryptInitEngine(ctx, c, nullptr, kKey, kIv), 1);
                ASSERT_EQ(EVP_EncryptUpdate(ctx, nullptr, &len, kAad, 5), 1);
            },
            [](EVP_CIPHER_CTX* ctx, EVP_CIPHER* c, size_t) {
                ASSERT_EQ(EVP_EncryptInitEngine(ctx, c, nullptr, kKey, nullptr), 1);
                ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetIvLength, 8, nullptr), 1);
            },
        };
        for (Leave leave : leftovers) {
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
            leave(ctx, c, fixed);
            ERR_empty_queue();
            Sealed got;
            ASSERT_EQ(EVP_EncryptInitEngine(ctx, c, nullptr, kKey, kIv), 1);
            ASSERT_TRUE(seal(ctx, Bytes(40, 0x17), &got));
            EXPECT_EQ(to_hex(got.text), to_hex(want.text));
            EXPECT_EQ(to_hex(got.tag), to_hex(want.tag));
            EVP_CIPHER_CTX_dispose(ctx);
        }
        EVP_CIPHER_CTX_dispose(fresh);
        EVP_CIPHER_release(c);
    }
}

// The tag control and the "tag" parameter agree, refusals and their reasons
// included.
TEST(PerMessage, TagControlAgreesWithTheParameter) {
    for (const char* name : {"AES-128-GCM", "ChaCha20-Poly1305"}) {
        SCOPED_TRACE(name);
        AeadPair pair(name);
        ASSERT_TRUE(pair.ok);
        EVP_CIPHER_CTX* enc = pair.enc;
        EVP_CIPHER_CTX* dec = pair.dec;
        Sealed s;
        ASSERT_TRUE(seal(enc, Bytes(20, 1), &s));
        struct Case {
            bool get;
            bool encrypting;
            size_t len;
        } cases[] = {
            {true, true, 16}, {true, true, 12}, {true, true, 0}, {true, true, 17}, {true, false, 16},
            {false, false, 16}, {false, false, 5}, {false, false, 0}, {false, false, 17}, {false, true, 16},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << (k.get ? "get " : "set ") << k.len << (k.encrypting ? " enc" : " dec"));
            EVP_CIPHER_CTX* ctx = k.encrypting ? enc : dec;
            unsigned char a[17] = {}, b[17] = {};
            std::memcpy(a, s.tag.data(), 16);
            std::memcpy(b, s.tag.data(), 16);
            ERR_empty_queue();
            const int by_ctrl = EVP_CIPHER_CTX_ctrl(ctx, k.get ? kCtrlGetTag : kCtrlSetTag, static_cast<int>(k.len), a);
            const uint32_t ctrl_err = ERR_peek_oldest_code();
            ERR_empty_queue();
            VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", b, k.len), VARL_PARAM_make_terminator()};
            const int by_param = k.get ? EVP_CIPHER_CTX_read_params(ctx, p) : EVP_CIPHER_CTX_apply_params(ctx, p);
            const uint32_t param_err = ERR_peek_oldest_code();
            ERR_empty_queue();
            EXPECT_EQ(by_ctrl == 1, by_param == 1);
            EXPECT_EQ(ctrl_err, param_err);
            EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
        }
    }
}

// A built-in record's method is fetched again once the answer may have
// changed: a default query no provider meets makes the next init fail, and
// the default context in force is the one asked.
TEST(PerMessage, BuiltinRecordFollowsTheStore) {
    tamzel_test::in_hooked_opener(&count_alloc, &count_realloc, &release, [] {
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        ASSERT_EQ(EVP_DigestInitEngine(ctx, EVP_builtin_sha256(), nullptr), 1);
        const EVP_MD* first = ctx->digest;
        ASSERT_NE(first, EVP_builtin_sha256());
        ASSERT_EQ(EVP_DigestInitEngine(ctx, EVP_builtin_sha256(), nullptr), 1);
        EXPECT_EQ(ctx->digest, first);
        EXPECT_EQ(EVP_MD_CTX_requested_md(ctx), EVP_builtin_sha256());

        ASSERT_EQ(EVP_install_default_properties(nullptr, "provider=nonesuch"), 1);
        EXPECT_EQ(EVP_DigestInitEngine(ctx, EVP_builtin_sha256(), nullptr), 0);
        ERR_empty_queue();
        ASSERT_EQ(EVP_install_default_properties(nullptr, ""), 1);
        ASSERT_EQ(EVP_DigestInitEngine(ctx, EVP_builtin_sha256(), nullptr), 1);
        ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
        EXPECT_EQ(to_hex(digest_of(ctx)), kAbcSha256);

        VARL_LIBRARY_CONTEXT* other = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(other, nullptr);
        VARL_LIBRARY_CONTEXT* was = VARL_LIBRARY_CONTEXT_swap_default(other);
        ASSERT_EQ(varl_lib_ctx_effective(nullptr), other);
        ASSERT_EQ(EVP_DigestInitEngine(ctx, EVP_builtin_sha256(), nullptr), 1);
        EXPECT_NE(ctx->digest, first);
        ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
        EXPECT_EQ(to_hex(digest_of(ctx)), kAbcSha256);
        VARL_LIBRARY_CONTEXT_swap_default(was);
        EVP_MD_CTX_dispose(ctx);
        VARL_LIBRARY_CONTEXT_destroy(other);
    });
}

}  // namespace

namespace {

// The output size the front end reads directly is what "size" answers,
// before a digest is set and after.
TEST(PerMessage, MacOutputSizeAgreesWithTheParameter) {
    EVP_MAC* hmac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
    ASSERT_NE(hmac, nullptr);
    EVP_MAC_CTX* mac = EVP_MAC_CTX_new(hmac);
    auto by_param = [&] {
        size_t v = 12345;
        VARL_PARAM p[] = {VARL_PARAM_make_size("size", &v), VARL_PARAM_make_terminator()};
        return EVP_MAC_CTX_read_params(mac, p) == 1 ? v : size_t{12345};
    };
    EXPECT_EQ(EVP_MAC_CTX_output_size(mac), by_param());
    for (const char* digest : {"SHA2-256", "SHA2-512", "SHA1"}) {
        SCOPED_TRACE(digest);
        char name[16];
        std::strcpy(name, digest);
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", name, 0), VARL_PARAM_make_terminator()};
        ASSERT_EQ(EVP_MAC_start(mac, kKey, 32, p), 1);
        EXPECT_EQ(EVP_MAC_CTX_output_size(mac), by_param());
    }
    EXPECT_EQ(EVP_MAC_CTX_output_size(mac), 20u);
    EVP_MAC_CTX_dispose(mac);
    EVP_MAC_release(hmac);
}

}  // namespace
