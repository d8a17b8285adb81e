// The MAC and KDF front end (fetching, contexts, finishing, the one-shot)
// and the HMAC state, against RFC 2202, RFC 2286 and RFC 4231.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "both_providers.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "support/alloc_watch.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"
#include "varnel/params.h"
#include "varnel/provider.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One row pairs a vector file with the digest its MACs were made with. The props string goes to
// fetch() unchanged as the property query, and a null one asks for nothing in particular.
struct HmacFile {
    const char* file;
    const char* digest;
    const char* props;
};

// Only the RIPEMD160 row names a provider. A new row needs a file whose vectors carry the Key, Msg
// and MD fields, since the loop below reads just those.
const HmacFile kHmacFiles[] = {
    {"hmac/rfc-2202-md5.txt", "MD5", nullptr},
    {"hmac/rfc-2202-sha1.txt", "SHA1", nullptr},
    {"hmac/rfc-2286-ripemd160.txt", "RIPEMD160", "provider=legacy"},
    {"hmac/rfc-4231-sha224.txt", "SHA2-224", nullptr},
    {"hmac/rfc-4231-sha256.txt", "SHA2-256", nullptr},
    {"hmac/rfc-4231-sha384.txt", "SHA2-384", nullptr},
    {"hmac/rfc-4231-sha512.txt", "SHA2-512", nullptr},
};

// The fetch() used in these tests comes from the base fixture. Each digest it returns is released
// by the test itself with EVP_MD_release.
class HmacState : public BothProviders {};

TEST_F(HmacState, PublishedVectorsWholeAndRestarted) {
    for (const auto& f : kHmacFiles) {
        SCOPED_TRACE(f.file);
        EVP_MD* md = fetch(f.digest, f.props);
        ASSERT_NE(md, nullptr);
        HMAC_STATE* s = HMAC_STATE_alloc();
        ASSERT_NE(s, nullptr);
        // A single state serves the whole file, so each vector's begin also has to replace the key
        // and the finished message of the vector before it.
        for (const auto& c : tamzel_test::load_vectors(f.file)) {
            const Bytes key = c.bytes("Key"), msg = c.bytes("Msg"), want = c.bytes("MD");
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            ASSERT_EQ(HMAC_begin(s, key.data(), static_cast<int>(key.size()), md, nullptr), 1);
            ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
            ASSERT_EQ(HMAC_finish(s, out, &len), 1);
            EXPECT_EQ(to_hex(out, len), to_hex(want)) << "line " << c.line;
            // The same key again, restarted without a key, fed in two pieces.
            ASSERT_EQ(HMAC_begin(s, nullptr, 0, nullptr, nullptr), 1);
            ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size() / 2), 1);
            // The second piece is the length minus the first half rather than another half, so an
            // odd byte is not lost: a message of 7 bytes goes in as 3 and then 4. An empty message
            // becomes two feeds of zero bytes, which must succeed too.
            ASSERT_EQ(HMAC_feed(s, msg.data() + msg.size() / 2, msg.size() - msg.size() / 2), 1);
            ASSERT_EQ(HMAC_finish(s, out, &len), 1);
            EXPECT_EQ(to_hex(out, len), to_hex(want)) << "line " << c.line;
        }
        HMAC_STATE_dispose(s);
        EVP_MD_release(md);
    }
}

// HMAC by its definition over the digest front end: H((K^opad) || H((K^ipad) || m)).
Bytes hmac_by_definition(const EVP_MD* md, Bytes key, const Bytes& msg) {
    // The block size, not the digest size, sets the width of both pads. With SHA2-256 each pad is
    // 64 bytes although the digest is 32.
    const size_t block = static_cast<size_t>(EVP_MD_get_block_size(md));
    unsigned char h[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Only a key longer than the block is hashed. With a block of 64, a key of 64 bytes is used as
    // it stands, while one of 65 becomes its 32-byte digest and is then padded like a short key.
    if (key.size() > block) {
        // EXPECT is used throughout this helper because the ASSERT macros return without a value
        // and so cannot stand in a function that returns Bytes.
        EXPECT_EQ(EVP_DigestOneShot(key.data(), key.size(), h, &n, md, nullptr), 1);
        key.assign(h, h + n);
    }
    // Zero padding brings every key to exactly one block, so an empty key turns into a block of
    // zeros and needs no case of its own.
    key.resize(block, 0);
    Bytes inner(key), outer(key);
    for (auto& b : inner) b ^= 0x36;
    for (auto& b : outer) b ^= 0x5c;
    inner.insert(inner.end(), msg.begin(), msg.end());
    EXPECT_EQ(EVP_DigestOneShot(inner.data(), inner.size(), h, &n, md, nullptr), 1);
    // The buffer h still holds the inner digest here. It has to be appended before the next call,
    // which writes the outer digest over it.
    outer.insert(outer.end(), h, h + n);
    EXPECT_EQ(EVP_DigestOneShot(outer.data(), outer.size(), h, &n, md, nullptr), 1);
    return Bytes(h, h + n);
}

// One key, restarted for every message length over the last two blocks of
// each size, fed whole and in two pieces: the outer step takes its one-block
// form while the inner last block has room for the count, and the general
// steps otherwise.
TEST_F(HmacState, RestartedAtEveryLengthAroundTheLastBlock) {
    // The first two digests have blocks of 64 bytes and the last one 128, so both widths of
    // padding and message count are covered.
    for (const char* name : {"SHA2-224", "SHA2-256", "SHA2-512"}) {
        SCOPED_TRACE(name);
        EVP_MD* md = fetch(name);
        ASSERT_NE(md, nullptr);
        HMAC_STATE* s = HMAC_STATE_alloc();
        ASSERT_NE(s, nullptr);
        const Bytes key = text("a key shorter than any block");
        // For a 64-byte block this gives 131 bytes, so the lengths run from 0 to 131. The key pad
        // fills a block of its own, so the message length alone decides how full the last inner
        // block is: 55 bytes leave room for the marker byte and the 8-byte count (55 + 1 + 8 =
        // 64), and 56 bytes spill into another block.
        Bytes msg(2 * static_cast<size_t>(EVP_MD_get_block_size(md)) + 3);
        // The step of 7 is odd, so the values run 1, 8, 15 and so on without repeating inside 256
        // bytes. A dropped, doubled or shifted byte therefore changes the input.
        for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i * 7 + 1);
        // The key is given once, before the loops. Every MAC below depends on the restart bringing
        // back the keyed starting point, however the previous message ended.
        ASSERT_EQ(HMAC_begin(s, key.data(), static_cast<int>(key.size()), md, nullptr), 1);
        for (size_t n = 0; n <= msg.size(); ++n) {
            const Bytes part(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(n));
            const std::string want = to_hex(hmac_by_definition(md, key, part));
            // A split of n feeds the whole message and then zero bytes; n / 3 cuts it unevenly,
            // for example 64 into 21 and 43. At n = 0 both splits are 0 and the same empty case
            // simply runs twice.
            for (size_t split : {n, n / 3}) {
                unsigned char out[EVP_MAX_MD_SIZE];
                unsigned int len = 0;
                ASSERT_EQ(HMAC_begin(s, nullptr, 0, nullptr, nullptr), 1);
                ASSERT_EQ(HMAC_feed(s, part.data(), split), 1);
                ASSERT_EQ(HMAC_feed(s, part.data() + split, n - split), 1);
                ASSERT_EQ(HMAC_finish(s, out, &len), 1);
                // The first wrong length ends the test, because one fault in the padding would
                // otherwise be reported again for many lengths.
                ASSERT_EQ(to_hex(out, len), want) << "length " << n << " split " << split;
            }
        }
        HMAC_STATE_dispose(s);
        EVP_MD_release(md);
    }
}

TEST_F(HmacState, Sha3KeysAroundTheLargestBlock) {
    EVP_MD* md = fetch("SHA3-224");
    ASSERT_NE(md, nullptr);
    // The key lengths below are chosen around this number. If the block size differed, they would
    // no longer sit on the edge and the test would prove little.
    ASSERT_EQ(EVP_MD_get_block_size(md), 144);
    const Bytes msg = text("Sample message for keylen<=blocklen");
    // Keys of 28, 143 and 144 bytes are used directly, the first two with zero padding. Keys of
    // 145 and 172 bytes are hashed down to 28 first.
    for (size_t keylen : {28u, 143u, 144u, 145u, 172u}) {
        SCOPED_TRACE(keylen);
        Bytes key(keylen);
        for (size_t i = 0; i < keylen; i++) key[i] = static_cast<uint8_t>(i);
        // Each length gets a new state, so no part of a longer key can be left behind from the
        // round before.
        HMAC_STATE* s = HMAC_STATE_alloc();
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        ASSERT_EQ(HMAC_begin(s, key.data(), static_cast<int>(keylen), md, nullptr), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
        ASSERT_EQ(HMAC_finish(s, out, &len), 1);
        EXPECT_EQ(to_hex(out, len), to_hex(hmac_by_definition(md, key, msg)));
        HMAC_STATE_dispose(s);
    }
    EVP_MD_release(md);
}

TEST_F(HmacState, RefusalsAndTheFreshState) {
    HMAC_STATE* s = HMAC_STATE_alloc();
    ASSERT_NE(s, nullptr);
    // A state without a digest reports size 0 instead of failing in some other way, and the
    // cleared state further down loses its digest too.
    EXPECT_EQ(HMAC_output_size(s), 0u);
    EXPECT_EQ(HMAC_begin(s, nullptr, 0, nullptr, nullptr), 0);  // never keyed
    EVP_MD* shake = fetch("SHAKE-128");
    const unsigned char key[4] = {1, 2, 3, 4};
    // The key is valid here, so it is the extendable-output digest that causes the refusal. The
    // state is still usable afterwards, as the begin with SHA2-256 shows.
    EXPECT_EQ(HMAC_begin(s, key, 4, shake, nullptr), 0);
    EVP_MD* sha256 = fetch("SHA2-256");
    EVP_MD* sha1 = fetch("SHA1");
    ASSERT_EQ(HMAC_begin(s, key, 4, sha256, nullptr), 1);
    EXPECT_EQ(HMAC_output_size(s), 32u);
    // Another digest needs a key, and the state keeps its own.
    EXPECT_EQ(HMAC_begin(s, nullptr, 0, sha1, nullptr), 0);
    // The pointer is compared, not just the name: a refused begin must leave the very same method
    // in place.
    EXPECT_EQ(HMAC_STATE_digest_of(s), sha256);
    // Key and digest are both given, so the negative length alone is what is refused.
    EXPECT_EQ(HMAC_begin(s, key, -1, sha1, nullptr), 0);
    EXPECT_EQ(HMAC_STATE_clear(s), 1);
    EXPECT_EQ(HMAC_STATE_digest_of(s), nullptr);
    // Clearing takes away the digest and the key together, so neither feeding nor finishing may
    // succeed until the next keyed begin.
    EXPECT_EQ(HMAC_feed(s, key, 4), 0);
    unsigned char out[64];
    EXPECT_EQ(HMAC_finish(s, out, nullptr), 0);
    HMAC_STATE_dispose(s);
    HMAC_STATE_dispose(nullptr);
    EVP_MD_release(shake);
    EVP_MD_release(sha256);
    EVP_MD_release(sha1);
}

// A state copied in the middle of a message finishes as the original does,
// each restarts under the key, and flags raised on the contexts part way
// through (which end their per-message shortcut) leave the results alone;
// a second key replaces the first everywhere.
TEST_F(HmacState, CopiesAndFlagsInTheMiddleOfAMessage) {
    // The message is 49 bytes, less than one block of any digest listed below, so the pieces of 7
    // and 42 bytes meet inside a single block.
    const Bytes msg = text("Test With Truncation and a few more bytes to feed");
    for (const char* name : {"SHA2-256", "SHA1", "SHA2-512", "SHA3-256"}) {
        SCOPED_TRACE(name);
        EVP_MD* md = fetch(name);
        ASSERT_NE(md, nullptr);
        const Bytes key1(20, 0x0b), key2 = text("Jefe");
        // Both expected values come from the digest front end alone, before any HMAC state exists,
        // so they cannot share a mistake with the state being tested.
        const std::string want1 = to_hex(hmac_by_definition(md, key1, msg));
        const std::string want2 = to_hex(hmac_by_definition(md, key2, msg));
        HMAC_STATE* s = HMAC_STATE_alloc();
        HMAC_STATE* copy = HMAC_STATE_alloc();
        ASSERT_TRUE(s && copy);
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // The length is set back to 0 before each finish. Without that, a finish that forgot to
        // write it could pass on the value left by an earlier call.
        auto finish = [&](HMAC_STATE* st) {
            len = 0;
            EXPECT_EQ(HMAC_finish(st, out, &len), 1);
            return to_hex(out, len);
        };
        ASSERT_EQ(HMAC_begin(s, key1.data(), static_cast<int>(key1.size()), md, nullptr), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data(), 7), 1);
        // From here on each state takes the remaining 42 bytes by itself. If the copy shared a
        // running digest with the original, the second feed would add to a message that already
        // had them.
        ASSERT_EQ(HMAC_STATE_copy(copy, s), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data() + 7, msg.size() - 7), 1);
        ASSERT_EQ(HMAC_feed(copy, msg.data() + 7, msg.size() - 7), 1);
        EXPECT_EQ(finish(s), want1);
        EXPECT_EQ(finish(copy), want1);
        // Restarting both shows that the copy took over the stored key as well as the half-read
        // message, and that finishing one did not disturb the other.
        for (HMAC_STATE* st : {s, copy}) {
            ASSERT_EQ(HMAC_begin(st, nullptr, 0, nullptr, nullptr), 1);
            ASSERT_EQ(HMAC_feed(st, msg.data(), msg.size()), 1);
            EXPECT_EQ(finish(st), want1);
        }
        // Naming the digest already in use, with no key, counts as a plain restart. Only a
        // different digest demands a new key.
        ASSERT_EQ(HMAC_begin(s, nullptr, 0, md, nullptr), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data(), 3), 1);
        HMAC_STATE_set_flags(s, EVP_MD_CTX_FLAG_ONESHOT);
        ASSERT_EQ(HMAC_feed(s, msg.data() + 3, msg.size() - 3), 1);
        EXPECT_EQ(finish(s), want1);
        ASSERT_EQ(HMAC_begin(s, key2.data(), static_cast<int>(key2.size()), md, nullptr), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
        EXPECT_EQ(finish(s), want2);
        // This restart comes after the second key, so a saved starting point still built from the
        // first key would show up as want1 here.
        ASSERT_EQ(HMAC_begin(s, nullptr, 0, nullptr, nullptr), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
        EXPECT_EQ(finish(s), want2);
        EXPECT_EQ(HMAC_output_size(s), static_cast<size_t>(EVP_MD_get_size(md)));
        HMAC_STATE_dispose(s);
        HMAC_STATE_dispose(copy);
        EVP_MD_release(md);
    }
}

// One state keyed again and again after clears: the digest contexts it
// keeps restart for each key (same or other digest, short or hashed key, a
// built-in record that takes the reset path), and a cleared state, or a
// copy of one, is unusable until keyed.
TEST_F(HmacState, ClearedStateIsRekeyedAcrossDigests) {
    EVP_MD* sha256 = fetch("SHA2-256");
    EVP_MD* sha384 = fetch("SHA2-384");
    EVP_MD* sha1 = fetch("SHA1");
    // The built-in record is not fetched, so it is missing from the releases at the end of this
    // test.
    const EVP_MD* builtin = EVP_builtin_sha256();
    // The key lengths are picked against the blocks: 200 exceeds the 128 bytes of SHA2-384 and 65
    // the 64 of SHA2-256, so both are hashed. The 64 for SHA1 fills a block exactly, and the
    // others are padded.
    struct Step {
        const EVP_MD* md;
        size_t keylen;
    } steps[] = {{sha256, 4}, {sha256, 20}, {sha384, 200}, {sha1, 64}, {builtin, 4}, {sha256, 65}, {sha384, 48}};
    const Bytes msg = text("what do ya want for nothing?");
    HMAC_STATE* s = HMAC_STATE_alloc();
    HMAC_STATE* copy = HMAC_STATE_alloc();
    ASSERT_NE(s, nullptr);
    int n = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(n++);
        Bytes key(st.keylen);
        // The counter has already moved on when the key is made, so the step traced as 0 has a key
        // starting 1, 8, 15. Each step starts from another value, and a key left over from an
        // earlier one cannot give the right MAC.
        for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(n));
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        ASSERT_EQ(HMAC_begin_fresh(s, key.data(), static_cast<int>(key.size()), st.md), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
        ASSERT_EQ(HMAC_finish(s, out, &len), 1);
        EXPECT_EQ(to_hex(out, len), to_hex(hmac_by_definition(st.md, key, msg)));
        // Restarted on the same key without one.
        ASSERT_EQ(HMAC_begin(s, nullptr, 0, nullptr, nullptr), 1);
        ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
        ASSERT_EQ(HMAC_finish(s, out, &len), 1);
        EXPECT_EQ(to_hex(out, len), to_hex(hmac_by_definition(st.md, key, msg)));
        ASSERT_EQ(HMAC_STATE_clear(s), 1);
        EXPECT_EQ(HMAC_STATE_digest_of(s), nullptr);
        EXPECT_EQ(HMAC_output_size(s), 0u);
        EXPECT_EQ(HMAC_begin(s, nullptr, 0, nullptr, nullptr), 0);
        // Giving the digest again is not enough after a clear, because the key is gone as well.
        // This is the opposite of the keyed state, where the same call restarts.
        EXPECT_EQ(HMAC_begin(s, nullptr, 0, st.md, nullptr), 0);
        EXPECT_EQ(HMAC_feed(s, msg.data(), msg.size()), 0);
        EXPECT_EQ(HMAC_finish(s, out, &len), 0);
        // Copying an unkeyed state succeeds and passes on its unkeyed condition. From the second
        // round the target has been a copy before, so this also covers copying into a used state.
        ASSERT_EQ(HMAC_STATE_copy(copy, s), 1);
        EXPECT_EQ(HMAC_feed(copy, msg.data(), msg.size()), 0);
        EXPECT_EQ(HMAC_begin(copy, nullptr, 0, nullptr, nullptr), 0);
    }
    HMAC_STATE_dispose(s);
    HMAC_STATE_dispose(copy);
    EVP_MD_release(sha256);
    EVP_MD_release(sha384);
    EVP_MD_release(sha1);
}

// One state given key after key with no clear between: keys of 0, 1,
// block - 1, block and block + 1 bytes and longer, with the digest given
// again or left out, a key given in the middle of a message, a refused
// length between two keys, and a built-in record after a fetched method.
// Each key's MAC, and the MAC after a restart without a key, is HMAC by its
// definition.
TEST_F(HmacState, NewKeysWithoutAClearAtTheEdgeLengths) {
    const Bytes msg = text("a message of a few words");
    for (const char* name : {"SHA2-256", "SHA1", "MD5", "SHA2-512", "SHA3-224"}) {
        SCOPED_TRACE(name);
        EVP_MD* md = fetch(name);
        ASSERT_NE(md, nullptr);
        const int block = EVP_MD_get_block_size(md);
        HMAC_STATE* s = HMAC_STATE_alloc();
        ASSERT_NE(s, nullptr);
        // The flag give_md decides whether the digest is passed or left null, and mid_message
        // feeds a few bytes before the new key arrives. The first step must give the digest, since
        // a new state has none to fall back on.
        struct Step {
            int keylen;
            bool give_md;
            bool mid_message;
        } steps[] = {{block, true, false},     {0, false, false},        {1, true, false},
                     {block - 1, false, true}, {block + 1, true, false}, {block, false, true},
                     {2 * block, false, false}, {-1, true, false},       {32, true, true},
                     {0, true, true}};
        int n = 0;
        for (const Step& st : steps) {
            SCOPED_TRACE(n++);
            if (st.keylen < 0) {
                const unsigned char k[1] = {0};
                // The refused step goes straight on to the next one, so the following key is set
                // on a state that has just turned down a begin, with no clear to tidy up.
                EXPECT_EQ(HMAC_begin(s, k, st.keylen, md, nullptr), 0);
                continue;
            }
            Bytes key(static_cast<size_t>(st.keylen));
            for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(i * 13 + static_cast<size_t>(n));
            const std::string want = to_hex(hmac_by_definition(md, key, msg));
            if (st.mid_message) {
                // These five bytes are not part of the expected MAC, which covers msg alone. The
                // begin that follows has to throw them away.
                ASSERT_EQ(HMAC_feed(s, msg.data(), 5), 1);
            }
            // An empty key still needs a pointer: NULL restarts under the old one.
            const unsigned char none = 0;
            // The data() of an empty vector may be null, so the empty key borrows the address of a
            // single unused byte. A null digest here means the one the state already has.
            ASSERT_EQ(HMAC_begin(s, st.keylen ? key.data() : &none, st.keylen, st.give_md ? md : nullptr, nullptr), 1);
            // The first pass finishes under the key just given and the second under the same key
            // after a restart, both against one expected value.
            for (int again = 0; again < 2; again++) {
                if (again) {
                    ASSERT_EQ(HMAC_begin(s, nullptr, 0, nullptr, nullptr), 1);
                }
                unsigned char out[EVP_MAX_MD_SIZE];
                unsigned int len = 0;
                ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
                ASSERT_EQ(HMAC_finish(s, out, &len), 1);
                EXPECT_EQ(to_hex(out, len), want) << "key of " << st.keylen << (again ? ", restarted" : "");
            }
        }
        // The built-in record is SHA-256, so only in this round can the fetched method serve as
        // the reference for what it produces.
        if (std::string(name) == "SHA2-256") {
            // The built-in record, then new keys under it.
            const EVP_MD* builtin = EVP_builtin_sha256();
            // The lengths go from 20 up to a full block of 64 and down to 3. Bytes of the 64-byte
            // key that were not cleared would spoil the last MAC.
            for (int keylen : {20, 64, 3}) {
                const Bytes key(static_cast<size_t>(keylen), 0x5a);
                unsigned char out[EVP_MAX_MD_SIZE];
                unsigned int len = 0;
                ASSERT_EQ(HMAC_begin(s, key.data(), keylen, builtin, nullptr), 1);
                ASSERT_EQ(HMAC_feed(s, msg.data(), msg.size()), 1);
                ASSERT_EQ(HMAC_finish(s, out, &len), 1);
                EXPECT_EQ(to_hex(out, len), to_hex(hmac_by_definition(md, key, msg))) << keylen;
            }
        }
        HMAC_STATE_dispose(s);
        EVP_MD_release(md);
    }
}

TEST_F(HmacState, CopyCarriesTheKeyAndTheRunningMessage) {
    EVP_MD* md = fetch("SHA2-256");
    const Bytes key = hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    HMAC_STATE* a = HMAC_STATE_alloc();
    HMAC_STATE* b = HMAC_STATE_alloc();
    ASSERT_EQ(HMAC_begin_fresh(a, key.data(), static_cast<int>(key.size()), md), 1);
    ASSERT_EQ(HMAC_feed(a, reinterpret_cast<const unsigned char*>("Hi "), 3), 1);
    // The copy is made after three bytes, and only the copy receives the rest. The expected value
    // is the MAC of the full "Hi There", so the first three bytes must have come across.
    ASSERT_EQ(HMAC_STATE_copy(b, a), 1);
    ASSERT_EQ(HMAC_feed(b, reinterpret_cast<const unsigned char*>("There"), 5), 1);
    unsigned char out[32];
    unsigned int len = 0;
    ASSERT_EQ(HMAC_finish(b, out, &len), 1);
    EXPECT_EQ(to_hex(out, len), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    // The original is disposed in the middle of its message, which needs no finish first.
    HMAC_STATE_dispose(a);
    HMAC_STATE_dispose(b);
    EVP_MD_release(md);
}

TEST(HmacOneShot, OwnBufferAndTheSharedOne) {
    const Bytes key = text("Jefe"), msg = text("what do ya want for nothing?");
    const char* want = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    unsigned char out[32];
    unsigned int len = 0;
    // On success the function returns the caller's own buffer, so the pointer serves as the result
    // check as well.
    EXPECT_EQ(HMAC_oneshot(EVP_builtin_sha256(), key.data(), 4, msg.data(), msg.size(), out, &len), out);
    EXPECT_EQ(to_hex(out, len), want);
    // With no buffer given, the result lies in storage of the library. It is not freed here,
    // unlike the buffer EVP_Q_mac allocates in the same situation.
    unsigned char* shared = HMAC_oneshot(EVP_builtin_sha256(), key.data(), 4, msg.data(), msg.size(), nullptr, &len);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(to_hex(shared, len), want);
}

// ---- The MAC front end over the provider HMAC.

class MacFrontEnd : public testing::Test {
protected:
    // Many of these tests cause errors on purpose. Emptying the queue keeps them from being read
    // as the newest or oldest error of a later test.
    void TearDown() override { ERR_empty_queue(); }
    // Builds the one parameter that names the digest. The caller still has to end its array with
    // VARL_PARAM_make_terminator().
    static VARL_PARAM digest(const char* name) {
        return VARL_PARAM_make_utf8_string("digest", const_cast<char*>(name), 0);
    }
};

TEST_F(MacFrontEnd, FetchNamesAndReferences) {
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
    ASSERT_NE(mac, nullptr);
    EXPECT_STREQ(EVP_MAC_name_of(mac), "HMAC");
    // Names match without regard to case, and the null method two lines below simply matches
    // nothing.
    EXPECT_EQ(EVP_MAC_matches_name(mac, "hmac"), 1);
    EXPECT_EQ(EVP_MAC_matches_name(mac, "SHA2-256"), 0);
    EXPECT_EQ(EVP_MAC_matches_name(nullptr, "HMAC"), 0);
    EXPECT_STREQ(varl_provider_name(EVP_MAC_provider_of(mac)), "default");
    EXPECT_NE(VARL_PARAM_find_const(EVP_MAC_ctx_settable_list(mac), "digest"), nullptr);
    EXPECT_NE(VARL_PARAM_find_const(EVP_MAC_ctx_param_list(mac), "size"), nullptr);
    // The method itself has no readable parameters, although its contexts do. Reading with a null
    // list still counts as success.
    EXPECT_EQ(EVP_MAC_param_list(mac), nullptr);
    EXPECT_EQ(EVP_MAC_read_params(mac, nullptr), 1);
    std::vector<std::string> names;
    EVP_MAC_each_name(
        mac, [](const char* n, void* d) { static_cast<std::vector<std::string>*>(d)->push_back(n); }, &names);
    EXPECT_EQ(names, std::vector<std::string>{"HMAC"});
    // The fetch gave one reference and this adds a second, so exactly two releases follow. The
    // third call shows that a null method is accepted.
    EXPECT_EQ(EVP_MAC_add_ref(mac), 1);
    EVP_MAC_release(mac);
    EVP_MAC_release(mac);
    EVP_MAC_release(nullptr);
    EXPECT_EQ(EVP_MAC_obtain(nullptr, "NO-SUCH-MAC", nullptr), nullptr);
    int seen = 0;
    // Each visited method adds 1 if it answers to HMAC and 0 otherwise, so a total of 1 means it
    // was listed once, neither missed nor repeated.
    EVP_MAC_each_provided(
        nullptr, [](EVP_MAC* m, void* d) { *static_cast<int*>(d) += EVP_MAC_matches_name(m, "HMAC"); }, &seen);
    EXPECT_EQ(seen, 1);
}

TEST_F(MacFrontEnd, FinishSizesAndBuffers) {
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(EVP_MAC_CTX_method_of(ctx), mac);
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 0u);  // no digest yet
    const VARL_PARAM params[] = {digest("SHA1"), VARL_PARAM_make_terminator()};
    const Bytes key = hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    ASSERT_EQ(EVP_MAC_start(ctx, key.data(), key.size(), params), 1);
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 20u);
    EXPECT_EQ(EVP_MAC_CTX_block_size_of(ctx), 64u);
    ASSERT_EQ(EVP_MAC_feed(ctx, reinterpret_cast<const unsigned char*>("Hi There"), 8), 1);
    size_t len = 0;
    // A null buffer only asks for the size and leaves the running message alone. The real finish
    // further down still gives the right MAC, so callers can ask first and allocate afterwards.
    EXPECT_EQ(EVP_MAC_finish(ctx, nullptr, &len, 0), 1);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(EVP_MAC_finish(ctx, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER));
    unsigned char out[32];
    // The buffer is one byte short of the 20 needed. The call is refused before the message is
    // used up, and the same context can be finished with a larger buffer.
    EXPECT_EQ(EVP_MAC_finish(ctx, out, &len, 19), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 155);
    // The length reported is that of the MAC, 20, and not the 32 bytes offered.
    ASSERT_EQ(EVP_MAC_finish(ctx, out, &len, sizeof out), 1);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(to_hex(out, len), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(EVP_MAC_finish(nullptr, out, &len, sizeof out), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 218);
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_CTX_dispose(nullptr);
    EXPECT_EQ(EVP_MAC_CTX_new(nullptr), nullptr);
    EVP_MAC_release(mac);
}

TEST_F(MacFrontEnd, DuplicateContinuesIndependently) {
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    const VARL_PARAM params[] = {digest("SHA2-256"), VARL_PARAM_make_terminator()};
    const Bytes key = text("Jefe");
    ASSERT_EQ(EVP_MAC_start(ctx, key.data(), key.size(), params), 1);
    ASSERT_EQ(EVP_MAC_feed(ctx, reinterpret_cast<const unsigned char*>("what do ya "), 11), 1);
    // The duplicate is made after 11 of the 28 bytes. The original is disposed before the other 17
    // are fed, so the duplicate must own everything it needs.
    EVP_MAC_CTX* dup = EVP_MAC_CTX_dup(ctx);
    ASSERT_NE(dup, nullptr);
    EVP_MAC_CTX_dispose(ctx);
    ASSERT_EQ(EVP_MAC_feed(dup, reinterpret_cast<const unsigned char*>("want for nothing?"), 17), 1);
    unsigned char out[64];
    size_t len = 0;
    ASSERT_EQ(EVP_MAC_finish(dup, out, &len, sizeof out), 1);
    EXPECT_EQ(to_hex(out, len), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EVP_MAC_CTX_dispose(dup);
    EXPECT_EQ(EVP_MAC_CTX_dup(nullptr), nullptr);
    EVP_MAC_release(mac);
}

TEST_F(MacFrontEnd, OneShotMac) {
    const Bytes msg = text("what do ya want for nothing?");
    unsigned char out[64];
    size_t len = 0;
    EXPECT_EQ(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, "Jefe", 4, msg.data(), msg.size(), out,
                        sizeof out, &len),
              out);
    EXPECT_EQ(to_hex(out, len), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // An allocated buffer of exactly the MAC's size.
    unsigned char* got = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, "Jefe", 4, msg.data(), msg.size(),
                                   nullptr, 0, &len);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(to_hex(got, len), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // A buffer allocated by the one-shot belongs to the caller and goes back through VARL_free.
    VARL_free(got);
    // No key at all is an empty key: HMAC-SHA256("", "") by definition.
    got = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &len);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(to_hex(got, len), to_hex(hmac_by_definition(EVP_builtin_sha256(), {}, {})));
    VARL_free(got);
    EXPECT_EQ(EVP_Q_mac(nullptr, "HMAC", nullptr, "NO-SUCH-DIGEST", nullptr, "k", 1, msg.data(), msg.size(), out,
                        sizeof out, &len),
              nullptr);
    // The length held 32 from the call before, so this shows that a failed call sets it to 0
    // rather than leaving an old size behind.
    EXPECT_EQ(len, 0u);
    // SHA256 needs 32 bytes, so 31 is the largest buffer that must be refused.
    EXPECT_EQ(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, "k", 1, msg.data(), msg.size(), out, 31, &len),
              nullptr);
}

// A MAC row of a test provider: without update it is refused at fetch
// time; with every function it runs, and it takes neither "digest" nor
// "cipher".
struct Toy {
    // The four bytes are never read. They only give the front end a non-null context that freectx
    // can release.
    static void* newctx(void*) { return VARL_zalloc(4); }
    static void freectx(void* c) { VARL_free(c); }
    static int init(void*, const unsigned char*, size_t, const VARL_PARAM*) { return 1; }
    static int update(void*, const unsigned char*, size_t) { return 1; }
    // Writes a single fixed byte, which agrees with the size of 1 that get_params reports.
    static int final(void*, unsigned char* out, size_t* outl, size_t) {
        out[0] = 0x5a;
        *outl = 1;
        return 1;
    }
    // A list that does not ask for the size is still a success. Failure is left for a size that
    // cannot be written.
    static int get_params(VARL_PARAM* p) {
        VARL_PARAM* s = VARL_PARAM_find(p, "size");
        return !s || VARL_PARAM_write_size(s, 1);
    }
    // Fails for every request, so a caller that wants the size must go on to get_params.
    static int get_ctx_params(void*, VARL_PARAM*) { return 0; }
    // Fills the whole requested length, so a test can look at the last byte to see that the full
    // length was passed down.
    static int derive(void*, unsigned char* key, size_t keylen, const VARL_PARAM*) {
        std::memset(key, 7, keylen);
        return 1;
    }
};

// The tables hold every function under one general pointer type. Each pointer must be cast back to
// its true signature before it is called, so the number beside it has to match the function.
#define FN(f) reinterpret_cast<void (*)(void)>(f)
// The pair with 0 and a null pointer ends the table. It has no function for duplicating a context
// and none for context parameters, and the size test below relies on both being absent.
const VARL_DISPATCH_ENTRY kToyMac[] = {
    {1, FN(&Toy::newctx)}, {3, FN(&Toy::freectx)}, {4, FN(&Toy::init)}, {5, FN(&Toy::update)},
    {6, FN(&Toy::final)},  {7, FN(&Toy::get_params)}, {0, nullptr},
};
const VARL_DISPATCH_ENTRY kToyMacNoUpdate[] = {
    {1, FN(&Toy::newctx)}, {3, FN(&Toy::freectx)}, {4, FN(&Toy::init)}, {6, FN(&Toy::final)}, {0, nullptr},
};
// The numbers are counted separately for each kind of operation: 5 stands beside derive here, but
// beside update in the MAC table.
const VARL_DISPATCH_ENTRY kToyKdf[] = {
    {1, FN(&Toy::newctx)}, {3, FN(&Toy::freectx)}, {5, FN(&Toy::derive)}, {9, FN(&Toy::get_params)},
    {10, FN(&Toy::get_ctx_params)}, {0, nullptr},
};
const VARL_DISPATCH_ENTRY kToyKdfNoDerive[] = {
    {1, FN(&Toy::newctx)}, {3, FN(&Toy::freectx)}, {0, nullptr},
};
#undef FN

// Each list ends with a row of nulls. The broken row sits beside the good one, so it must be
// refused without making the other unusable.
const VARL_ALGORITHM_ROW kToyMacs[] = {
    {"TOY-MAC", "provider=toy", kToyMac, nullptr},
    {"TOY-BROKEN-MAC", "provider=toy", kToyMacNoUpdate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const VARL_ALGORITHM_ROW kToyKdfs[] = {
    {"TOY-KDF", "provider=toy", kToyKdf, nullptr},
    {"TOY-BROKEN-KDF", "provider=toy", kToyKdfNoDerive, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Answers for MACs and KDFs and returns null for any other operation, meaning the provider offers
// nothing there.
const VARL_ALGORITHM_ROW* toy_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_MAC ? kToyMacs : op == VARL_OP_KDF ? kToyKdfs : nullptr;
}
const VARL_DISPATCH_ENTRY kToyProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&toy_query)},
    {0, nullptr},
};
// The provider keeps no state of its own, so its context is null, and newctx accordingly ignores
// the argument it is given.
int toy_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kToyProvider;
    *provctx = nullptr;
    return 1;
}

// Every test gets a library context of its own, so the toy algorithms are not registered in the
// default one used by the other tests.
class ToyProvider : public testing::Test {
protected:
    void SetUp() override {
        libctx_ = VARL_LIBRARY_CONTEXT_create();
        // The name has to be registered with its init function before it can be opened on the next
        // lines.
        ASSERT_EQ(VARL_PROVIDER_add_builtin(libctx_, "toy", toy_init), 1);
        ASSERT_NE(toy_ = VARL_PROVIDER_open(libctx_, "toy"), nullptr);
    }
    void TearDown() override {
        // The provider is closed before the library context it was opened in is destroyed.
        VARL_PROVIDER_close(toy_);
        VARL_LIBRARY_CONTEXT_destroy(libctx_);
        ERR_empty_queue();
    }
    VARL_LIBRARY_CONTEXT* libctx_ = nullptr;
    VARL_PROVIDER* toy_ = nullptr;
};

TEST_F(ToyProvider, IncompleteTablesAreRefusedAtFetch) {
    ERR_empty_queue();
    EXPECT_EQ(EVP_MAC_obtain(libctx_, "TOY-BROKEN-MAC", nullptr), nullptr);
    // The oldest error is checked, not the newest, so the queue has to be empty before each fetch.
    // That is why it is cleared again between the two.
    EXPECT_EQ(ERR_peek_oldest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 193)));
    ERR_empty_queue();
    EXPECT_EQ(EVP_KDF_obtain(libctx_, "TOY-BROKEN-KDF", nullptr), nullptr);
    EXPECT_EQ(ERR_peek_oldest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 193)));
}

TEST_F(ToyProvider, SizesWithoutContextGettersAndWithoutDuplicates) {
    EVP_MAC* mac = EVP_MAC_obtain(libctx_, "TOY-MAC", nullptr);
    ASSERT_NE(mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 1u);  // from the method getter
    ERR_empty_queue();
    EXPECT_EQ(EVP_MAC_CTX_dup(ctx), nullptr);
    // A MAC that cannot be duplicated yields null without raising an error, so callers must test
    // the pointer and not the queue.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // Having no parameters to set is a success even though the toy MAC has no setter at all.
    EXPECT_EQ(EVP_MAC_CTX_apply_params(ctx, nullptr), 1);
    EXPECT_EQ(EVP_MAC_CTX_settable_list(ctx), nullptr);
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);

    unsigned char out[4];
    // Starts at a value the toy MAC never reports, so the 1 seen at the end must have been written
    // by the call.
    size_t len = 9;
    // Naming a digest for a MAC that cannot take one is an error and is not quietly ignored. The
    // same call with a null digest succeeds below.
    EXPECT_EQ(EVP_Q_mac(libctx_, "TOY-MAC", nullptr, "SHA256", nullptr, "k", 1, out, 0, out, sizeof out, &len),
              nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(EVP_Q_mac(libctx_, "TOY-MAC", nullptr, nullptr, nullptr, "k", 1, out, 0, out, sizeof out, &len), out);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(out[0], 0x5a);
}

TEST_F(ToyProvider, KdfSizeFallsThroughAFailingContextGetter) {
    EVP_KDF* kdf = EVP_KDF_obtain(libctx_, "TOY-KDF", nullptr);
    ASSERT_NE(kdf, nullptr);
    EXPECT_STREQ(EVP_KDF_name_of(kdf), "TOY-KDF");
    EXPECT_EQ(EVP_KDF_matches_name(kdf, "toy-kdf"), 1);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(EVP_KDF_CTX_method_of(ctx), kdf);
    // The context getter is present but returns 0, so the 1 can only come from the method getter.
    EXPECT_EQ(EVP_KDF_CTX_output_size(ctx), 1u);
    EXPECT_EQ(EVP_KDF_CTX_output_size(nullptr), 0u);
    unsigned char key[3] = {};
    EXPECT_EQ(EVP_KDF_derive_key(ctx, key, sizeof key, nullptr), 1);
    EXPECT_EQ(key[2], 7);
    EXPECT_EQ(EVP_KDF_derive_key(nullptr, key, sizeof key, nullptr), 0);
    EVP_KDF_CTX_restart(ctx);  // no reset function: nothing happens
    EVP_KDF_CTX_restart(nullptr);
    EXPECT_EQ(EVP_KDF_CTX_dup(ctx), nullptr);
    EVP_KDF_CTX_dispose(ctx);
    EVP_KDF_release(kdf);
}

// An HMAC state keeps its three digest contexts in its own block: keying a
// SHA-256 state takes that block and one algorithm context for each of
// them; under every failing allocation the state or its keying fails and
// leaves nothing behind.
bool keyed_sha256_state() {
    static const unsigned char kAbc[3] = {'a', 'b', 'c'};
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    HMAC_STATE* s = md ? HMAC_STATE_alloc() : nullptr;
    unsigned char out[32];
    unsigned int len = 0;
    // The chain stops at the first step that fails, so a failed allocation anywhere makes the
    // result false and no later call sees a null state.
    const bool ok = s && HMAC_begin(s, "key", 3, md, nullptr) == 1 && HMAC_feed(s, kAbc, 3) == 1 &&
                    HMAC_finish(s, out, &len) == 1 && len == 32;
    // Both releases run on every path, including those where the digest or the state was never
    // obtained.
    HMAC_STATE_dispose(s);
    EVP_MD_release(md);
    return ok;
}

TEST(HmacStateBlocks, KeyedStateTakesItsBlockAndOneForEachContext) {
    tamzel_test::AllocWatch w;
    // These starting values fail the checks at the end. An ASSERT inside the lambda leaves only
    // the lambda, so the checks still run and must not pass by accident.
    int blocks = -1;
    size_t left = 1;
    tamzel_test::in_watched_opener(w, [&] {
        EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
        ASSERT_NE(md, nullptr);
        // The counts are taken after the digest has been fetched, so the fetch's own allocations
        // stay out of the result.
        const int before = w.calls;
        const size_t live = w.live.size();
        HMAC_STATE* s = HMAC_STATE_alloc();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(HMAC_begin(s, "key", 3, md, nullptr), 1);
        blocks = w.calls - before;
        HMAC_STATE_dispose(s);
        // The digest is still held at this point, as it was when live was taken, so any difference
        // comes from the state alone.
        left = w.live.size() - live;
        EVP_MD_release(md);
    });
    // One block for the state and one for each of its three digest contexts make 1 + 3 = 4.
    EXPECT_EQ(blocks, 4);
    EXPECT_EQ(left, 0u);
    tamzel_test::every_allocation_fails(keyed_sha256_state);
}

}  // namespace
