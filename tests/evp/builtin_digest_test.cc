// The 24 built-in digest records on the legacy path (an application-made
// copy runs the record's own functions), against the providers' digests,
// which the provider tests hold to published vectors.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <string>

#include "both_providers.h"
#include "support/hex.h"
#include "support/opener.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::to_hex;

// Expected values of one record. provider_name fetches the matching provider digest for
// comparison, and slot is the index at which interface "main" offers the same getter.
struct Rec {
    const EVP_MD* (*get)(void);
    const char* provider_name;
    int nid, size, block;
    unsigned slot;
};
// Sizes are in bytes. MD5-SHA1 is 16 + 20 = 36, and the SHA-3 block sizes are 200 minus twice the
// output, such as 200 - 64 = 136 for SHA3-256. The SHAKE rows give the length of a plain final,
// since those functions have no fixed output length.
const Rec kRecs[] = {
    {EVP_builtin_blake2s256, "BLAKE2S-256", 1057, 32, 64, slot::EVP_builtin_blake2s256},
    {EVP_builtin_blake2b512, "BLAKE2B-512", 1056, 64, 128, slot::EVP_builtin_blake2b512},
    {EVP_builtin_md2, "MD2", 3, 16, 16, slot::EVP_builtin_md2},
    {EVP_builtin_md4, "MD4", 257, 16, 64, slot::EVP_builtin_md4},
    {EVP_builtin_md5, "MD5", 4, 16, 64, slot::EVP_builtin_md5},
    {EVP_builtin_md5_sha1, "MD5-SHA1", 114, 36, 64, slot::EVP_builtin_md5_sha1},
    {EVP_builtin_mdc2, "MDC2", 95, 16, 8, slot::EVP_builtin_mdc2},
    {EVP_builtin_ripemd160, "RIPEMD-160", 117, 20, 64, slot::EVP_builtin_ripemd160},
    {EVP_builtin_sha1, "SHA1", 64, 20, 64, slot::EVP_builtin_sha1},
    {EVP_builtin_sha224, "SHA2-224", 675, 28, 64, slot::EVP_builtin_sha224},
    {EVP_builtin_sha256, "SHA2-256", 672, 32, 64, slot::EVP_builtin_sha256},
    {EVP_builtin_sha384, "SHA2-384", 673, 48, 128, slot::EVP_builtin_sha384},
    {EVP_builtin_sha512, "SHA2-512", 674, 64, 128, slot::EVP_builtin_sha512},
    {EVP_builtin_sha512_224, "SHA2-512/224", 1094, 28, 128, slot::EVP_builtin_sha512_224},
    {EVP_builtin_sha512_256, "SHA2-512/256", 1095, 32, 128, slot::EVP_builtin_sha512_256},
    {EVP_builtin_sha3_224, "SHA3-224", 1096, 28, 144, slot::EVP_builtin_sha3_224},
    {EVP_builtin_sha3_256, "SHA3-256", 1097, 32, 136, slot::EVP_builtin_sha3_256},
    {EVP_builtin_sha3_384, "SHA3-384", 1098, 48, 104, slot::EVP_builtin_sha3_384},
    {EVP_builtin_sha3_512, "SHA3-512", 1099, 64, 72, slot::EVP_builtin_sha3_512},
    {EVP_builtin_shake128, "SHAKE-128", 1100, 16, 168, slot::EVP_builtin_shake128},
    {EVP_builtin_shake256, "SHAKE-256", 1101, 32, 136, slot::EVP_builtin_shake256},
    {EVP_builtin_whirlpool, "WHIRLPOOL", 804, 64, 64, slot::EVP_builtin_whirlpool},
    {EVP_builtin_sm3, "SM3", 1143, 32, 64, slot::EVP_builtin_sm3},
    {EVP_builtin_null_md, "NULL", 0, 0, 0, slot::EVP_builtin_null_md},
};

// Ends the digest and returns it as hex. A failure gives a text that is not hex and so matches no
// digest, while a successful final of length 0 gives an empty string. The context stays with the
// caller.
std::string finish(EVP_MD_CTX* ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    return EVP_DigestFinal_ex(ctx, out, &len) ? to_hex(out, len) : "final failed";
}

class BuiltinDigests : public BothProviders {
protected:
    // Computes the reference value in one update through the provider. The chain stops at the
    // first failing step and returns a text that cannot equal a digest; the context and the digest
    // are released on either path.
    std::string provider_digest(const char* name, const Bytes& msg) {
        EVP_MD* md = fetch(name);
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        std::string r = md && EVP_DigestInitEngine(ctx, md, nullptr) && EVP_DigestUpdate(ctx, msg.data(), msg.size())
                            ? finish(ctx)
                            : "no provider digest";
        EVP_MD_CTX_dispose(ctx);
        EVP_MD_release(md);
        return r;
    }
};

TEST_F(BuiltinDigests, RecordsStateTheirParameters) {
    for (const Rec& r : kRecs) {
        const EVP_MD* md = r.get();
        SCOPED_TRACE(r.provider_name);
        EXPECT_EQ(EVP_MD_nid_of(md), r.nid);
        EXPECT_EQ(EVP_MD_app_get_output_size(md), r.size);
        EXPECT_EQ(EVP_MD_app_get_block_size(md), r.block);
        EXPECT_GT(EVP_MD_app_get_data_size(md), 0);  // the legacy path gets a state
        // The record is one shared object, so a second call must return the same pointer.
        EXPECT_EQ(md, r.get());
        // The getter's slot of interface "main" hands out the same record.
        EXPECT_EQ(tamzel_test::call_slot<const EVP_MD*>(tamzel_test::main_interface(), r.slot), md);
    }
    EXPECT_EQ(EVP_MD_app_get_flags(EVP_builtin_sha256()), static_cast<unsigned long>(EVP_MD_FLAG_DIGALGID_ABSENT));
    EXPECT_EQ(EVP_MD_app_get_flags(EVP_builtin_shake256()), static_cast<unsigned long>(EVP_MD_FLAG_XOF));
    EXPECT_EQ(EVP_MD_app_get_flags(EVP_builtin_md5()), 0ul);
    EXPECT_EQ(EVP_MD_signature_nid_of(EVP_builtin_sha512_224()), 1145);
    // SHA-512/224 and SHA-512 share update and final, not init.
    EXPECT_EQ(EVP_MD_app_get_update(EVP_builtin_sha512_224()), EVP_MD_app_get_update(EVP_builtin_sha512()));
    // The same final function serves outputs of 28 and 64 bytes, so the output length cannot be a
    // constant inside it.
    EXPECT_EQ(EVP_MD_app_get_final(EVP_builtin_sha512_224()), EVP_MD_app_get_final(EVP_builtin_sha512()));
    // The init functions have to differ because SHA-512/224 starts from its own initial hash
    // values.
    EXPECT_NE(EVP_MD_app_get_init(EVP_builtin_sha512_224()), EVP_MD_app_get_init(EVP_builtin_sha512()));
}

// Every record, copied by the application, in pieces of every size 0..130.
TEST_F(BuiltinDigests, LegacyPathInPiecesOfEverySize) {
    // 300 bytes is longer than the largest block in the table, 168, so each digest with a block
    // size processes at least one full block before its final.
    Bytes msg(300);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 29 + 3);
    for (const Rec& r : kRecs) {
        SCOPED_TRACE(r.provider_name);
        std::string want = provider_digest(r.provider_name, msg);
        // Also catches a failed reference: the failure texts are 18 and 12 characters long, and no
        // record has a hex length of either.
        ASSERT_EQ(want.size(), size_t(2 * r.size));
        EVP_MD* copy = EVP_MD_app_dup(r.get());
        ASSERT_NE(copy, nullptr);
        // One context serves all 131 rounds, so each init must fully reset the state that the
        // previous final left behind.
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        for (size_t piece = 0; piece <= 130; piece++) {
            ASSERT_EQ(EVP_DigestInitEngine(ctx, copy, nullptr), 1);
            // Method data is present only when the record's own functions run. Without this check
            // the provider could answer instead and the comparison would prove nothing.
            ASSERT_NE(EVP_MD_CTX_method_data_of(ctx), nullptr);
            // Piece size 0 stands for an empty update followed by the whole message, which shows
            // that the empty call changes nothing.
            if (piece == 0) {
                ASSERT_EQ(EVP_DigestUpdate(ctx, msg.data(), 0), 1);
                ASSERT_EQ(EVP_DigestUpdate(ctx, msg.data(), msg.size()), 1);
            }
            // The test on piece skips the loop for size 0, where it would never advance. Size 130
            // gives updates of 130, 130 and 40 bytes.
            for (size_t at = 0; piece && at < msg.size(); at += piece)
                ASSERT_EQ(EVP_DigestUpdate(ctx, msg.data() + at, std::min(piece, msg.size() - at)), 1);
            ASSERT_EQ(finish(ctx), want) << "pieces of " << piece;
        }
        EVP_MD_CTX_dispose(ctx);
        EVP_MD_app_free(copy);
    }
}

// A digest context started on an application-made copy, which puts it on the legacy path. The
// context is disposed of before the copy it points to is freed.
struct LegacyCtx {
    EVP_MD* copy;
    EVP_MD_CTX* ctx;
    explicit LegacyCtx(const EVP_MD* rec) : copy(EVP_MD_app_dup(rec)), ctx(EVP_MD_CTX_alloc()) {
        EVP_DigestInitEngine(ctx, copy, nullptr);
    }
    ~LegacyCtx() {
        EVP_MD_CTX_dispose(ctx);
        EVP_MD_app_free(copy);
    }
};

TEST_F(BuiltinDigests, Ssl3ControlOfSha1AndMd5Sha1) {
    // The SSL 3.0 master secret is 48 bytes long, and the control takes exactly that length.
    unsigned char secret[48];
    for (int i = 0; i < 48; i++) secret[i] = uint8_t(i + 1);
    struct Case {
        const EVP_MD* (*rec)(void);
        const char* name;
    };
    for (auto [rec, name] : {Case{EVP_builtin_sha1, "SHA1"}, Case{EVP_builtin_md5_sha1, "MD5-SHA1"}}) {
        SCOPED_TRACE(name);
        LegacyCtx a(rec());
        EVP_DigestUpdate(a.ctx, "messages", 8);
        // A length of 47 is refused. The same context is used further on, so the refusal must
        // leave the hashed messages as they were or the final comparison fails.
        EXPECT_EQ(EVP_MD_CTX_ctrl(a.ctx, EVP_MD_CTRL_SET_MS, 47, secret), 0);
        // The record's control itself: another command is -2, no context 0.
        EXPECT_EQ(EVP_MD_app_get_ctrl(rec())(a.ctx, 30, 48, secret), -2);
        EXPECT_EQ(EVP_MD_app_get_ctrl(rec())(nullptr, EVP_MD_CTRL_SET_MS, 48, secret), 0);
        // Has to come after the messages and right before the final, since the SSL 3.0 handshake
        // hash takes in the secret after the handshake messages.
        ASSERT_EQ(EVP_MD_CTX_ctrl(a.ctx, EVP_MD_CTRL_SET_MS, 48, secret), 1);
        std::string legacy = finish(a.ctx);
        // The provider's "ssl3-ms" step gives the same handshake hash.
        EVP_MD* md = EVP_MD_obtain(libctx_, name, nullptr);
        EVP_MD_CTX* p = EVP_MD_CTX_alloc();
        EVP_DigestInitEngine(p, md, nullptr);
        EVP_DigestUpdate(p, "messages", 8);
        VARL_PARAM params[] = {VARL_PARAM_make_octet_string("ssl3-ms", secret, 48), VARL_PARAM_make_terminator()};
        ASSERT_EQ(EVP_MD_CTX_apply_params(p, params), 1);
        EXPECT_EQ(legacy, finish(p));
        EVP_MD_CTX_dispose(p);
        EVP_MD_release(md);
    }
    // The refused calls may have queued errors, which are dropped here so that they do not reach a
    // later test.
    ERR_empty_queue();
}

TEST_F(BuiltinDigests, ShakeControlSetsTheNextOutputLength) {
    LegacyCtx a(EVP_builtin_shake128());
    EVP_DigestUpdate(a.ctx, "abc", 3);
    // The refused command must not disturb the absorbed "abc" or the output length. The comparison
    // with the provider below would show it.
    EXPECT_EQ(EVP_MD_CTX_ctrl(a.ctx, 4, 100, nullptr), 0);
    unsigned char out[101];
    // Guard byte just past the 100 requested, to show that the final writes no further.
    out[100] = 0xee;
    // Asks for 100 bytes where the plain size of SHAKE-128 is 16, so the length given here has to
    // win over the record's own.
    ASSERT_EQ(EVP_DigestFinalXOF(a.ctx, out, 100), 1);
    EXPECT_EQ(out[100], 0xee);
    EVP_MD* md = EVP_MD_obtain(libctx_, "SHAKE-128", nullptr);
    EVP_MD_CTX* p = EVP_MD_CTX_alloc();
    unsigned char want[100];
    EVP_DigestInitEngine(p, md, nullptr);
    EVP_DigestUpdate(p, "abc", 3);
    ASSERT_EQ(EVP_DigestFinalXOF(p, want, 100), 1);
    EXPECT_EQ(to_hex(out, 100), to_hex(want, 100));
    EVP_MD_CTX_dispose(p);
    EVP_MD_release(md);
    ERR_empty_queue();
}

// A plain final writes the digest's size even after the control asked for
// more: the caller's buffer holds only that much.
TEST_F(BuiltinDigests, PlainFinalOfShakeWritesTheDigestSize) {
    struct Case {
        const EVP_MD* (*rec)(void);
        int size;
    };
    for (auto [rec, size] : {Case{EVP_builtin_shake128, 16}, Case{EVP_builtin_shake256, 32}}) {
        LegacyCtx a(rec());
        EVP_DigestUpdate(a.ctx, "abc", 3);
        // 200 bytes is far more than the 16 or 32 that a plain final may write.
        ASSERT_EQ(EVP_MD_CTX_ctrl(a.ctx, EVP_MD_CTRL_XOF_LEN, 200, nullptr), 1);
        // The 8 bytes beyond the largest digest size are there to be checked, not used. The whole
        // array is filled with 0xee first.
        unsigned char out[EVP_MAX_MD_SIZE + 8];
        std::memset(out, 0xee, sizeof out);
        unsigned int len = 0;
        ASSERT_EQ(EVP_DigestFinal_ex(a.ctx, out, &len), 1);
        EXPECT_EQ(len, static_cast<unsigned int>(size));
        // Everything from the digest size to the end must still hold the fill value, starting at
        // out[16] for SHAKE-128 and out[32] for SHAKE-256.
        for (size_t i = static_cast<size_t>(size); i < sizeof out; i++) EXPECT_EQ(out[i], 0xee) << i;
        // A second context gives the expected bytes, since the first one is already finalised. Its
        // output length is set in the final call itself and the control is not used.
        LegacyCtx b(rec());
        EVP_DigestUpdate(b.ctx, "abc", 3);
        unsigned char want[32];
        ASSERT_EQ(EVP_DigestFinalXOF(b.ctx, want, static_cast<size_t>(size)), 1);
        EXPECT_EQ(to_hex(out, static_cast<size_t>(size)), to_hex(want, static_cast<size_t>(size)));
    }
    ERR_empty_queue();
}

// Without an engine or a copy a record is a descriptor: the default
// provider's digest of its NID runs.
TEST_F(BuiltinDigests, RecordsThemselvesFetchTheProviderDigest) {
    for (const Rec& r : kRecs) {
        // Four records stand in for the table: MD5 (4), SHA3-256 (1097), SM3 (1143) and
        // SHA2-512/224 (1094).
        if (r.nid != 4 && r.nid != 1097 && r.nid != 1143 && r.nid != 1094) continue;
        const char* name = r.provider_name;
        auto rec = r.get;
        SCOPED_TRACE(name);
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        // Passes the record itself and not a copy, which is the one difference from LegacyCtx and
        // what leads to the provider.
        ASSERT_EQ(EVP_DigestInitEngine(ctx, rec(), nullptr), 1);
        // No method data means that the record's own functions are not in use, the reverse of the
        // check in the piecewise test.
        EXPECT_EQ(EVP_MD_CTX_method_data_of(ctx), nullptr);
        EVP_DigestUpdate(ctx, "abc", 3);
        EXPECT_EQ(finish(ctx), provider_digest(name, Bytes{'a', 'b', 'c'}));
        EVP_MD_CTX_dispose(ctx);
    }
}

TEST_F(BuiltinDigests, NullDigestProducesNothing) {
    LegacyCtx a(EVP_builtin_null_md());
    EXPECT_EQ(EVP_DigestUpdate(a.ctx, "abc", 3), 1);
    // An empty string means that the final succeeded with length 0; a failing final would give
    // "final failed".
    EXPECT_EQ(finish(a.ctx), "");
}

}  // namespace
