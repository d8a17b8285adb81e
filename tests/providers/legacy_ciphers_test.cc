// The legacy provider's ciphers: the table's rows in order, every name
// fetched from "legacy" only, published vectors through each family
// (the Blowfish author's vectors, RFC 2144, RFC 2268, the RC5 paper, RFC
// 6229, the NESSIE IDEA vectors, RFC 4269 and RFC 4196) and the families'
// own parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/prov_tables.h"
#include "internal/prov_ciphercommon.h"
#include "support/hooked_opener.h"
#include "support/providers.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/md5.h"
#include "varnel/params.h"
#include "varnel/provider.h"
#include "varnel/rc4.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::load_vectors;
using tamzel_test::split_names;
using tamzel_test::to_hex;

namespace {

// Each string is one table row: the names joined by colons, with the primary name first, then
// aliases and dotted object identifiers. Order matters, because one test compares the whole list
// with the provider's table. Other tests split a row and treat element 0 as the name that selects
// its implementation.
const char* const kRows[] = {
    "CAST5-ECB",
    "CAST5-CBC:CAST-CBC:CAST:1.2.840.113533.7.66.10",
    "CAST5-OFB",
    "CAST5-CFB",
    "BF-ECB",
    "BF-CBC:BF:BLOWFISH:1.3.6.1.4.1.3029.1.2",
    "BF-OFB",
    "BF-CFB",
    "IDEA-ECB",
    "IDEA-CBC:IDEA:1.3.6.1.4.1.188.7.1.1.2",
    "IDEA-OFB:IDEA-OFB64",
    "IDEA-CFB:IDEA-CFB64",
    "SEED-ECB:1.2.410.200004.1.3",
    "SEED-CBC:SEED:1.2.410.200004.1.4",
    "SEED-OFB:SEED-OFB128:1.2.410.200004.1.6",
    "SEED-CFB:SEED-CFB128:1.2.410.200004.1.5",
    "RC2-ECB",
    "RC2-CBC:RC2:RC2-128:1.2.840.113549.3.2",
    "RC2-40-CBC:RC2-40",
    "RC2-64-CBC:RC2-64",
    "RC2-CFB",
    "RC2-OFB",
    "RC4:1.2.840.113549.3.4",
    "RC4-40",
    "RC4-HMAC-MD5",
    "RC5-ECB",
    "RC5-CBC:RC5:1.2.840.113549.3.8",
    "RC5-OFB",
    "RC5-CFB",
    "DESX-CBC:DESX",
    "DES-ECB:1.3.14.3.2.6",
    "DES-CBC:DES:1.3.14.3.2.7",
    "DES-OFB:1.3.14.3.2.8",
    "DES-CFB:1.3.14.3.2.9",
    "DES-CFB1",
    "DES-CFB8",
};


// Packs a bare reason number with the provider library's number, the form ERR_peek_newest_code
// returns, so the tests can compare codes with one equality.
uint32_t prov_reason(int r) { return ERR_PACK_CODE(ERR_LIB_PROV, r); }

using NewFn = void* (*)(void*);
using InitFn = int (*)(void*, const unsigned char*, size_t, const unsigned char*, size_t, const VARL_PARAM*);
using UpdateFn = int (*)(void*, unsigned char*, size_t*, size_t, const unsigned char*, size_t);
using FinalFn = int (*)(void*, unsigned char*, size_t*, size_t);
using FreeFn = void (*)(void*);
using DupFn = void* (*)(void*);
using GetFn = int (*)(VARL_PARAM*);
using GetCtxFn = int (*)(void*, VARL_PARAM*);
using SetCtxFn = int (*)(void*, const VARL_PARAM*);

// Drives the ciphers through their raw dispatch tables instead of the EVP layer. Functions are
// picked by numeric id: 1 new, 2 encrypt init, 3 decrypt init, 4 update, 5 final, 7 free, 8
// duplicate, 9 algorithm parameters, 10 get and 11 set context parameters. The fixture holds at
// most one open context, and impl_ must be the table that created it.
class LegacyCiphers : public testing::Test {
protected:
    void SetUp() override {
        libctx_ = VARL_LIBRARY_CONTEXT_create();
        // The assignment sits inside the assertion, so a failed load stops here and gtest skips
        // the test body, though TearDown still runs.
        ASSERT_NE(legacy_ = VARL_PROVIDER_open(libctx_, "legacy"), nullptr);
        int no_cache = 0;
        rows_ = VARL_PROVIDER_algorithms(legacy_, VARL_OP_CIPHER, &no_cache);
        ASSERT_NE(rows_, nullptr);
    }
    void TearDown() override {
        // The context goes first, since its free function is reached through the provider's table;
        // the provider is closed next and the library context that loaded it last.
        if (ctx_) free_ctx();
        VARL_PROVIDER_close(legacy_);
        VARL_LIBRARY_CONTEXT_destroy(libctx_);
        // Tests provoke errors on purpose; emptying the queue keeps them from reaching the next
        // test.
        ERR_empty_queue();
    }

    // Looks a row up by its primary name only, with exact case. An alias such as "BF" records a
    // failure and gives null, although the provider lists it in the BF-CBC row. The table ends at
    // a row whose names are null.
    const VARL_DISPATCH_ENTRY* dispatch(const std::string& name) const {
        for (const VARL_ALGORITHM_ROW* r = rows_; r->algorithm_names; ++r)
            if (split_names(r->algorithm_names)[0] == name) return r->implementation;
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    }
    template <class F>
    F fn(int id) const {
        // Scans to the entry with id 0, which ends the table; a null impl_ or an absent id gives
        // null. The cast checks nothing, so F has to be the signature that belongs to the id.
        for (const VARL_DISPATCH_ENTRY* e = impl_; e && e->function_id; ++e)
            if (static_cast<int>(e->function_id) == id) return reinterpret_cast<F>(e->function);
        return nullptr;
    }

    // A fresh context of the named algorithm.
    void open(const std::string& name) {
        // The old context must be freed before impl_ changes, or it would be handed to another
        // family's free function.
        if (ctx_) free_ctx();
        impl_ = dispatch(name);
        // A fatal assertion needs a function returning void and leaves only that function, which
        // is why this helper returns nothing and reports through gtest.
        ASSERT_NE(impl_, nullptr);
        ctx_ = fn<NewFn>(1)(nullptr);
        ASSERT_NE(ctx_, nullptr);
    }
    void free_ctx() {
        fn<FreeFn>(7)(ctx_);
        // Cleared so that neither open nor TearDown frees the same context again.
        ctx_ = nullptr;
    }
    int init(bool enc, const Bytes& key, const Bytes& iv, const VARL_PARAM* params = nullptr) {
        // The direction is chosen by function id, not by a flag. An empty IV becomes a null
        // pointer with length 0, which is how the ECB and RC4 tests run without one.
        return fn<InitFn>(enc ? 2 : 3)(ctx_, key.data(), key.size(), iv.empty() ? nullptr : iv.data(), iv.size(),
                                       params);
    }
    int set(const VARL_PARAM* params) { return fn<SetCtxFn>(11)(ctx_, params); }
    int get(VARL_PARAM* params) { return fn<GetCtxFn>(10)(ctx_, params); }
    size_t get_size(const char* key) {
        // An unlikely starting value, so a getter that returns 1 without writing anything shows up
        // as a wrong size.
        size_t v = 12345;
        VARL_PARAM p[] = {VARL_PARAM_make_size(key, &v), VARL_PARAM_make_terminator()};
        EXPECT_EQ(get(p), 1) << key;
        return v;
    }
    int set_size(const char* key, size_t v) {
        VARL_PARAM p[] = {VARL_PARAM_make_size(key, &v), VARL_PARAM_make_terminator()};
        return set(p);
    }
    // Update then final; "failed" when either refuses.
    std::string process(const Bytes& in, size_t room_extra = 16) {
        // Sixteen spare bytes hold one padding block of the widest cipher here, SEED.
        Bytes out(in.size() + room_extra);
        size_t n = 0, m = 0;
        if (!fn<UpdateFn>(4)(ctx_, out.data(), &n, out.size(), in.data(), in.size())) return "failed";
        // Final appends after the n bytes that update wrote, and is told only the room that is
        // left. The word "failed" cannot be mistaken for a result, because it has letters that are
        // not hex digits.
        if (!fn<FinalFn>(5)(ctx_, out.data() + n, &m, out.size() - n)) return "failed";
        return to_hex(out.data(), n + m);
    }
    // One message with padding off; params are set before the key set-up.
    std::string crypt(const std::string& name, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in,
                      const VARL_PARAM* before = nullptr) {
        // The context stays open when crypt returns, so a caller can go on to query, duplicate or
        // continue it.
        open(name);
        unsigned int pad = 0;
        VARL_PARAM nopad[] = {VARL_PARAM_make_uint("padding", &pad), VARL_PARAM_make_terminator()};
        // The order counts: the caller's parameters go in before init, because RC2's effective key
        // bits shape the schedule that init builds. With padding off, output is as long as input,
        // so published blocks compare directly. The first refusal ends the chain.
        if ((before && !set(before)) || !set(nopad) || !init(enc, key, iv)) return "failed";
        return process(in);
    }

    VARL_LIBRARY_CONTEXT* libctx_ = nullptr;
    VARL_PROVIDER* legacy_ = nullptr;
    // Obtained from legacy_ and not freed here; it is used only while that provider is open.
    const VARL_ALGORITHM_ROW* rows_ = nullptr;
    // The table of the algorithm opened last. AlgorithmParameters sets it without creating a
    // context, as function 9 takes none.
    const VARL_DISPATCH_ENTRY* impl_ = nullptr;
    // Owned by the fixture. A test may swap in another context of the same implementation, as the
    // duplicate test does, and TearDown then frees that one.
    void* ctx_ = nullptr;
};

TEST_F(LegacyCiphers, TableRowsInOrder) {
    std::vector<std::string> got;
    for (const VARL_ALGORITHM_ROW* r = rows_; r->algorithm_names; ++r) {
        got.emplace_back(r->algorithm_names);
        EXPECT_STREQ(r->property_definition, "provider=legacy");
        EXPECT_EQ(r->algorithm_description, nullptr);
    }
    // Comparing whole vectors catches a missing, extra, renamed or moved row alike.
    EXPECT_EQ(got, std::vector<std::string>(std::begin(kRows), std::end(kRows)));
}

TEST_F(LegacyCiphers, EveryNameFetchesFromLegacyOnly) {
    // A second library context with only the default provider opened in it, so that the legacy
    // provider opened in libctx_ cannot answer its lookups.
    VARL_LIBRARY_CONTEXT* plain = VARL_LIBRARY_CONTEXT_create();
    VARL_PROVIDER* deflt = VARL_PROVIDER_open(plain, "default");
    ASSERT_NE(deflt, nullptr);
    for (const char* row : kRows) {
        for (const std::string& name : split_names(row)) {
            SCOPED_TRACE(name);
            std::string lower = name;
            // The parameter is unsigned char because tolower is undefined for negative values
            // other than EOF.
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            // Both spellings must resolve, so name lookup has to ignore case; a dotted identifier
            // is simply looked up twice.
            for (const std::string& n : {name, lower}) {
                EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, n.c_str(), "provider=legacy");
                ASSERT_NE(c, nullptr) << n;
                EXPECT_STREQ(VARL_PROVIDER_name_of(EVP_CIPHER_provider_of(c)), "legacy");
                // Whichever alias was used for the fetch, the result must also answer to the row's
                // primary name, which shows that the names belong to one algorithm.
                EXPECT_EQ(EVP_CIPHER_matches_name(c, split_names(row)[0].c_str()), 1);
                EVP_CIPHER_release(c);
            }
            // A property query the legacy rows do not satisfy must find nothing, even in the
            // context where the provider is open.
            EXPECT_EQ(EVP_CIPHER_obtain(libctx_, name.c_str(), "fips=yes"), nullptr);
            EXPECT_EQ(EVP_CIPHER_obtain(plain, name.c_str(), nullptr), nullptr);
        }
    }
    VARL_PROVIDER_close(deflt);
    VARL_LIBRARY_CONTEXT_destroy(plain);
}

// The algorithm parameters each row reports: mode, key, block and IV bytes, aead.
TEST_F(LegacyCiphers, AlgorithmParameters) {
    // Covers the rows from CAST5-ECB to RC5-CFB. As the rows show, mode is 0 for the stream
    // ciphers, 1 for ECB, 2 for CBC, 3 for CFB and 4 for OFB. Feedback modes report a block size
    // of 1 but keep the underlying block as IV length: SEED-OFB has block 1 and IV 16.
    struct Case {
        const char* name;
        unsigned mode;
        size_t key, block, iv;
        int aead;
    } cases[] = {
        {"CAST5-ECB", 1, 16, 8, 0, 0},  {"CAST5-CBC", 2, 16, 8, 8, 0},  {"CAST5-OFB", 4, 16, 1, 8, 0},
        {"CAST5-CFB", 3, 16, 1, 8, 0},  {"BF-ECB", 1, 16, 8, 0, 0},     {"BF-CBC", 2, 16, 8, 8, 0},
        {"BF-OFB", 4, 16, 1, 8, 0},     {"BF-CFB", 3, 16, 1, 8, 0},     {"IDEA-ECB", 1, 16, 8, 0, 0},
        {"IDEA-CBC", 2, 16, 8, 8, 0},   {"IDEA-OFB", 4, 16, 1, 8, 0},   {"IDEA-CFB", 3, 16, 1, 8, 0},
        {"SEED-ECB", 1, 16, 16, 0, 0},  {"SEED-CBC", 2, 16, 16, 16, 0}, {"SEED-OFB", 4, 16, 1, 16, 0},
        {"SEED-CFB", 3, 16, 1, 16, 0},  {"RC2-ECB", 1, 16, 8, 0, 0},    {"RC2-CBC", 2, 16, 8, 8, 0},
        {"RC2-40-CBC", 2, 5, 8, 8, 0},  {"RC2-64-CBC", 2, 8, 8, 8, 0},  {"RC2-CFB", 3, 16, 1, 8, 0},
        {"RC2-OFB", 4, 16, 1, 8, 0},    {"RC4", 0, 16, 1, 0, 0},        {"RC4-40", 0, 5, 1, 0, 0},
        {"RC4-HMAC-MD5", 0, 16, 1, 0, 1}, {"RC5-ECB", 1, 16, 8, 0, 0},  {"RC5-CBC", 2, 16, 8, 8, 0},
        {"RC5-OFB", 4, 16, 1, 8, 0},    {"RC5-CFB", 3, 16, 1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        impl_ = dispatch(c.name);
        // Each starting value differs from what the table expects, so a parameter left unwritten
        // fails. Mode, IV length and aead start away from 0 because 0 is a real answer for them.
        unsigned mode = 99;
        size_t key = 0, block = 0, iv = 99;
        int aead = 9;
        VARL_PARAM p[] = {VARL_PARAM_make_uint("mode", &mode),       VARL_PARAM_make_size("keylen", &key),
                          VARL_PARAM_make_size("blocksize", &block), VARL_PARAM_make_size("ivlen", &iv),
                          VARL_PARAM_make_int("aead", &aead),        VARL_PARAM_make_terminator()};
        // Function 9 describes the algorithm itself and takes no context, so none is opened here.
        ASSERT_EQ(fn<GetFn>(9)(p), 1);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(iv, c.iv);
        EXPECT_EQ(aead, c.aead);
    }
}


TEST_F(LegacyCiphers, BlowfishAuthorsVectors) {
    for (const auto& v : load_vectors("Blowfish/bf-ecb.txt")) {
        SCOPED_TRACE(v.line);
        EXPECT_EQ(crypt("BF-ECB", true, v.bytes("KEY"), {}, v.bytes("PLAINTEXT")), to_hex(v.bytes("CIPHERTEXT")));
        EXPECT_EQ(crypt("BF-ECB", false, v.bytes("KEY"), {}, v.bytes("CIPHERTEXT")), to_hex(v.bytes("PLAINTEXT")));
    }
    for (const char* mode : {"cbc", "cfb", "ofb"}) {
        // Only the first record of each mode file is run; at(0) throws if the file yields no
        // records, so an empty file cannot pass unnoticed.
        const auto v = load_vectors(std::string("Blowfish/bf-") + mode + ".txt").at(0);
        std::string name = std::string("BF-") + mode;
        // Turns "BF-cbc" into "BF-CBC", since dispatch matches case exactly.
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        SCOPED_TRACE(name);
        EXPECT_EQ(crypt(name, true, v.bytes("KEY"), v.bytes("IV"), v.bytes("PLAINTEXT")), to_hex(v.bytes("CIPHERTEXT")));
        EXPECT_EQ(crypt(name, false, v.bytes("KEY"), v.bytes("IV"), v.bytes("CIPHERTEXT")), to_hex(v.bytes("PLAINTEXT")));
    }
}

TEST_F(LegacyCiphers, Cast5PublishedExamples) {
    for (const auto& v : load_vectors("CAST5/cast5-ecb.txt")) {
        SCOPED_TRACE(v.line);
        EXPECT_EQ(crypt("CAST5-ECB", true, v.bytes("key"), {}, v.bytes("plaintext")), to_hex(v.bytes("ciphertext")));
        EXPECT_EQ(crypt("CAST5-ECB", false, v.bytes("key"), {}, v.bytes("ciphertext")), to_hex(v.bytes("plaintext")));
        // The decrypting context from the line above is still open, so this reads the key length
        // that init took from the supplied key, not the row's default of 16.
        EXPECT_EQ(get_size("keylen"), v.bytes("key").size());
    }
}

TEST_F(LegacyCiphers, IdeaNessieVectors) {
    for (const auto& v : load_vectors("IDEA/idea-ecb.txt")) {
        SCOPED_TRACE(v.line);
        EXPECT_EQ(crypt("IDEA-ECB", true, v.bytes("KEY"), {}, v.bytes("PLAINTEXT")), to_hex(v.bytes("CIPHERTEXT")));
        // The decrypting init builds the inverted schedule.
        EXPECT_EQ(crypt("IDEA-ECB", false, v.bytes("KEY"), {}, v.bytes("CIPHERTEXT")), to_hex(v.bytes("PLAINTEXT")));
    }
}

TEST_F(LegacyCiphers, SeedRfcVectors) {
    for (const auto& v : load_vectors("SEED/rfc-4269.txt")) {
        SCOPED_TRACE(v.line);
        EXPECT_EQ(crypt("SEED-ECB", true, v.bytes("KEY"), {}, v.bytes("PLAINTEXT")), to_hex(v.bytes("CIPHERTEXT")));
        EXPECT_EQ(crypt("SEED-ECB", false, v.bytes("KEY"), {}, v.bytes("CIPHERTEXT")), to_hex(v.bytes("PLAINTEXT")));
    }
    // These vectors chain through an IV, so they exercise SEED's CBC path, while the loop above
    // covers single-key ECB use.
    for (const auto& v : load_vectors("SEED/rfc-4196.txt")) {
        SCOPED_TRACE(v.line);
        const Bytes key = v.bytes("KEY"), iv = v.bytes("IV");
        EXPECT_EQ(crypt("SEED-CBC", true, key, iv, v.bytes("PLAINTEXT")), to_hex(v.bytes("CIPHERTEXT")));
        EXPECT_EQ(crypt("SEED-CBC", false, key, iv, v.bytes("CIPHERTEXT")), to_hex(v.bytes("PLAINTEXT")));
    }
}

// RFC 2268 section 5, with the effective key bits set before the key.
TEST_F(LegacyCiphers, Rc2Rfc2268Vectors) {
    const auto cases = load_vectors("rfc2268/rc2-ecb.txt");
    // Pins the number of records, so a truncated vector file fails instead of quietly testing
    // less.
    ASSERT_EQ(cases.size(), 8u);
    for (const auto& v : cases) {
        SCOPED_TRACE(v.line);
        size_t bits = static_cast<size_t>(v.num("BITS"));
        // The effective key bits are separate from the key's byte length. The same array serves
        // both directions, because each crypt call opens a fresh context that has to be told
        // again.
        VARL_PARAM p[] = {VARL_PARAM_make_size("keybits", &bits), VARL_PARAM_make_terminator()};
        const Bytes key = v.bytes("KEY"), pt = v.bytes("PLAINTEXT"), ct = v.bytes("CIPHERTEXT");
        EXPECT_EQ(crypt("RC2-ECB", true, key, {}, pt, p), to_hex(ct));
        EXPECT_EQ(crypt("RC2-ECB", false, key, {}, ct, p), to_hex(pt));
    }
}

// The RC5-32/12/16 examples of the cipher's paper; 12 rounds is the default.
TEST_F(LegacyCiphers, Rc5PaperExamples) {
    const auto cases = load_vectors("rc5-paper/rc5-32-12-16.txt");
    // No rounds parameter is passed below, so the five examples also check the default round
    // count.
    ASSERT_EQ(cases.size(), 5u);
    for (const auto& v : cases) {
        SCOPED_TRACE(v.line);
        const Bytes key = v.bytes("KEY"), pt = v.bytes("PLAINTEXT"), ct = v.bytes("CIPHERTEXT");
        EXPECT_EQ(crypt("RC5-ECB", true, key, {}, pt), to_hex(ct));
        EXPECT_EQ(crypt("RC5-ECB", false, key, {}, ct), to_hex(pt));
    }
}

// RFC 6229: keystream bytes at each offset, for keys of 5 to 32 bytes; the
// 5-byte file runs on RC4-40 as well.
TEST_F(LegacyCiphers, Rc4Rfc6229Keystreams) {
    for (const char* bits : {"40", "56", "64", "80", "128", "192", "256"}) {
        const auto cases = load_vectors(std::string("RC4/rfc-6229-") + bits + ".txt");
        ASSERT_FALSE(cases.empty());
        for (const char* name : {"RC4", "RC4-40"}) {
            // RC4-40 has a 5-byte key, so it runs only the 40-bit file; plain RC4 takes every
            // length in the list.
            if (std::string(name) == "RC4-40" && std::string(bits) != "40") continue;
            for (const auto& v : cases) {
                SCOPED_TRACE(std::string(name) + " line " + std::to_string(v.line));
                const size_t off = static_cast<size_t>(v.num("OFFSET"));
                // Encrypting zeros exposes the keystream itself. The run must start at byte 0, as
                // RC4 cannot skip ahead, and covers the 16 bytes that begin at the offset.
                Bytes zeros(off + 16, 0);
                const std::string all = crypt(name, true, v.bytes("KEY"), {}, zeros);
                // Stops before substr if crypt returned the short string "failed", which could
                // otherwise throw for a start beyond its end.
                ASSERT_EQ(all.size(), 2 * zeros.size());
                // Two hex digits stand for a byte: at offset 16 the message is 32 bytes, the text
                // 64 digits, and the part compared starts at digit 32.
                EXPECT_EQ(all.substr(2 * off), to_hex(v.bytes("CIPHERTEXT")));
            }
        }
    }
}

// Every mode of every family through the cipher front end: encrypting
// then decrypting gives the message back, and feedback modes take pieces.
TEST_F(LegacyCiphers, FrontEndRoundTripsEveryRow) {
    // The init call below takes no key or IV length, so these buffers must be at least as long as
    // the largest any row reads: 24 key bytes and SEED's 16-byte IV.
    Bytes msg(48), key(24), iv(16);  // DESX takes 24 key bytes
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 13 + 1);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(i);
    for (const char* row : kRows) {
        const std::string name = split_names(row)[0];
        if (name == "RC4-HMAC-MD5") continue;  // carries its own record format, below
        SCOPED_TRACE(name);
        EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, name.c_str(), "provider=legacy");
        ASSERT_NE(c, nullptr);
        // The extra 32 bytes leave room for a padding block; 48 bytes of message can grow to 64
        // with SEED's 16-byte block.
        Bytes ct(msg.size() + 32), back(msg.size() + 32);
        int n = 0, m = 0, total = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        ASSERT_EQ(EVP_CipherInitParams(ctx, c, key.data(), iv.data(), 1, nullptr), 1);
        // Five bytes is less than any block here, so ECB and CBC must hold them back until more
        // arrive, while stream and feedback modes can emit them at once.
        ASSERT_EQ(EVP_CipherProcess(ctx, ct.data(), &n, msg.data(), 5), 1);
        // Writing at offset n works in both cases, whether the first call produced 0 or 5 bytes.
        ASSERT_EQ(EVP_CipherProcess(ctx, ct.data() + n, &m, msg.data() + 5, static_cast<int>(msg.size() - 5)), 1);
        total = n + m;
        ASSERT_EQ(EVP_CipherFinish(ctx, ct.data() + total, &n), 1);
        total += n;
        // The same context is initialised again for decryption, so nothing of the finished
        // encryption may linger in it.
        ASSERT_EQ(EVP_CipherInitParams(ctx, c, key.data(), iv.data(), 0, nullptr), 1);
        ASSERT_EQ(EVP_CipherProcess(ctx, back.data(), &n, ct.data(), total), 1);
        ASSERT_EQ(EVP_CipherFinish(ctx, back.data() + n, &m), 1);
        EXPECT_EQ(to_hex(back.data(), static_cast<size_t>(n + m)), to_hex(msg));
        // Without this, a cipher that merely copied its input would pass the round trip.
        EXPECT_NE(to_hex(ct.data(), msg.size()), to_hex(msg));
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
    }
}

TEST_F(LegacyCiphers, VariableKeyLengths) {
    const Bytes key20 = hex("00112233445566778899aabbccddeeff01234567");
    open("BF-CBC");
    // Blowfish accepts a 20-byte key where the row's default is 16, and init records the new
    // length in the context.
    EXPECT_EQ(init(true, key20, Bytes(8, 0)), 1);
    EXPECT_EQ(get_size("keylen"), 20u);
    // The length can also be set directly after init, and the getter must follow.
    ASSERT_EQ(set_size("keylen", 7), 1);
    EXPECT_EQ(get_size("keylen"), 7u);

    open("IDEA-CBC");
    // Emptied first, so the code read below can only come from this init.
    ERR_empty_queue();
    // IDEA has a fixed 16-byte key, so the 20 bytes that Blowfish took are refused.
    EXPECT_EQ(init(true, key20, Bytes(8, 0)), 0);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(105));  // invalid key length
}

TEST_F(LegacyCiphers, IdeaFeedbackModesUseTheEncryptionSchedule) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f"), iv = hex("0102030405060708");
    // Twenty bytes are two and a half 8-byte blocks, so the feedback modes also have to handle a
    // partial last block.
    Bytes msg(20, 0x5a);
    // OFB is its own inverse: the decrypting init must build the same schedule.
    const std::string ct = crypt("IDEA-OFB", true, key, iv, msg);
    EXPECT_EQ(crypt("IDEA-OFB", false, key, iv, msg), ct);
    // The first OFB keystream block is the ECB encryption of the IV.
    const std::string e_iv = crypt("IDEA-ECB", true, key, {}, iv);
    // Ciphertext XOR message gives back the keystream; only its first 8 bytes, one block, are
    // worked out and compared.
    Bytes ks = hex(ct);
    for (size_t i = 0; i < 8; ++i) ks[i] ^= msg[i];
    EXPECT_EQ(to_hex(ks.data(), 8), e_iv);
    // CFB runs the block cipher forwards in both directions, so a decrypting init that inverted
    // the schedule would break this. The inner crypt finishes before the outer one opens its own
    // context.
    EXPECT_EQ(crypt("IDEA-CFB", false, key, iv, hex(crypt("IDEA-CFB", true, key, iv, msg))), to_hex(msg));
}

// Builds the DER form of RC2's parameters: a SEQUENCE of an INTEGER version and an OCTET STRING
// holding the IV. Every length is one byte, which suits content below 128 bytes.
Bytes rc2_param(long version, const Bytes& iv) {
    Bytes der = {0x30, 0, 0x02};
    // DER integers are signed, so from 128 upwards a leading zero byte keeps the value positive:
    // 160 becomes 02 02 00 a0, while 58 is 02 01 3a. The result holds for versions up to 255.
    if (version >= 128) {
        der.push_back(2);
        der.push_back(0);
    } else {
        der.push_back(1);
    }
    der.push_back(static_cast<uint8_t>(version));
    der.push_back(0x04);
    der.push_back(static_cast<uint8_t>(iv.size()));
    der.insert(der.end(), iv.begin(), iv.end());
    // The outer length is filled in once the contents are known, leaving out the two header bytes:
    // with version 160 and an 8-byte IV the whole is 16 bytes and this is 14.
    der[1] = static_cast<uint8_t>(der.size() - 2);
    return der;
}

TEST_F(LegacyCiphers, Rc2AlgorithmIdentifierParameter) {
    const Bytes key = hex("0011223344"), iv = hex("f0e1d2c3b4a59687");
    open("RC2-40-CBC");
    // Read before init, so the 40 bits come from the row itself and not from the key.
    EXPECT_EQ(get_size("keybits"), 40u);
    ASSERT_EQ(init(true, key, iv), 1);
    unsigned char buf[64];
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("alg_id_param", buf, sizeof buf), VARL_PARAM_make_terminator()};
    ASSERT_EQ(get(p), 1);
    // The version is a code, not a bit count: 160 is what 40 effective bits are written as. The IV
    // inside is the one given to init.
    EXPECT_EQ(to_hex(buf, p[0].return_size), to_hex(rc2_param(160, iv)));
    // Without a buffer only the length.
    VARL_PARAM q[] = {VARL_PARAM_make_octet_string("alg_id_param", nullptr, 0), VARL_PARAM_make_terminator()};
    ASSERT_EQ(get(q), 1);
    // A null buffer is a size query that succeeds and reports the 16 bytes needed.
    EXPECT_EQ(q[0].return_size, rc2_param(160, iv).size());
    // A buffer too small is refused.
    VARL_PARAM r[] = {VARL_PARAM_make_octet_string("alg_id_param", buf, 4), VARL_PARAM_make_terminator()};
    // Four bytes cannot hold those 16, so the call must fail and not truncate.
    EXPECT_EQ(get(r), 0);

    // Version 58 stands for 128 bits: keybits and key length follow, the IV is installed.
    const Bytes iv2 = hex("0102030405060708");
    Bytes der = rc2_param(58, iv2);
    VARL_PARAM s[] = {VARL_PARAM_make_octet_string("alg_id_param", der.data(), der.size()),
                      VARL_PARAM_make_terminator()};
    // Setting the parameter on a context opened as RC2-40-CBC moves it from a 5-byte to a 16-byte
    // key.
    ASSERT_EQ(set(s), 1);
    EXPECT_EQ(get_size("keybits"), 128u);
    EXPECT_EQ(get_size("keylen"), 16u);
    unsigned char got_iv[8];
    VARL_PARAM t[] = {VARL_PARAM_make_octet_string("iv", got_iv, 8), VARL_PARAM_make_terminator()};
    ASSERT_EQ(get(t), 1);
    EXPECT_EQ(to_hex(got_iv, 8), to_hex(iv2));

    // Three ways to be refused: a version with no matching key size, an IV of 4 bytes where RC2
    // needs 8, and a SEQUENCE that claims 5 bytes of content but has only 3.
    struct Bad {
        const char* why;
        Bytes der;
    } bad[] = {
        {"unknown version", rc2_param(100, iv2)},
        {"short iv", rc2_param(58, hex("01020304"))},
        {"not DER", hex("3005020102")},
    };
    for (auto& b : bad) {
        SCOPED_TRACE(b.why);
        ERR_empty_queue();
        VARL_PARAM u[] = {VARL_PARAM_make_octet_string("alg_id_param", b.der.data(), b.der.size()),
                          VARL_PARAM_make_terminator()};
        EXPECT_EQ(set(u), 0);
        EXPECT_EQ(ERR_peek_newest_code(), prov_reason(104));  // failed to set parameter
    }
}

TEST_F(LegacyCiphers, Rc5RoundCounts) {
    open("RC5-CBC");
    unsigned rounds = 0;
    VARL_PARAM g[] = {VARL_PARAM_make_uint("rounds", &rounds), VARL_PARAM_make_terminator()};
    ASSERT_EQ(get(g), 1);
    EXPECT_EQ(rounds, 12u);
    // The accepted counts come first and 10, which is not supported, last; the error code is
    // checked only for that one.
    for (unsigned r : {8u, 12u, 16u, 10u}) {
        SCOPED_TRACE(r);
        ERR_empty_queue();
        VARL_PARAM s[] = {VARL_PARAM_make_uint("rounds", &r), VARL_PARAM_make_terminator()};
        EXPECT_EQ(set(s), r == 10 ? 0 : 1);
        if (r == 10) {
            EXPECT_EQ(ERR_peek_newest_code(), prov_reason(152));  // unsupported number of rounds
        }
    }
    // A key longer than 255 bytes fails the init.
    open("RC5-ECB");
    // The limit is tested from both sides on one context, so a refused key must also leave it
    // usable for the next init.
    EXPECT_EQ(init(true, Bytes(256, 1), {}), 0);
    EXPECT_EQ(init(true, Bytes(255, 1), {}), 1);
}

// RC4's key set-up reads at most 256 key bytes, whatever length it is given.
TEST_F(LegacyCiphers, Rc4LongKeysAreCut) {
    Bytes key(300);
    // Multiplying by 7 modulo 256 gives 256 different bytes before the pattern repeats, so a cut
    // in the wrong place would alter the keystream.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes first(key.begin(), key.begin() + 256), zeros(64, 0);
    const std::string want = crypt("RC4", true, first, {}, zeros);
    EXPECT_EQ(crypt("RC4", true, key, {}, zeros), want);
    for (const char* name : {"RC4", "RC4-HMAC-MD5"}) {
        SCOPED_TRACE(name);
        open(name);
        // A length past what an int holds must not wrap to a short or empty key.
        const size_t huge = (~size_t{0} >> 1) + 6;
        // With a 64-bit size_t the length is 2^63 + 5, whose low 32 bits are 5, so a plain
        // narrowing to int would silently use a 5-byte key. Only 256 bytes really lie behind the
        // pointer, so the set-up must not read further.
        ASSERT_EQ(fn<InitFn>(2)(ctx_, first.data(), huge, nullptr, 0, nullptr), 1);
        // With no TLS AAD set, RC4-HMAC-MD5 is expected to give the same bytes as plain RC4, so
        // one reference serves both names.
        EXPECT_EQ(process(zeros), want);
    }
}

TEST_F(LegacyCiphers, Rc4DuplicateContinuesTheKeystream) {
    const Bytes key = hex("0102030405060708090a0b0c0d0e0f10"), zeros(32, 0);
    const std::string whole = crypt("RC4", true, key, {}, zeros);
    // Run only to move the keystream on by 11 bytes; the output is not needed.
    crypt("RC4", true, key, {}, Bytes(zeros.begin(), zeros.begin() + 11));
    void* copy = fn<DupFn>(8)(ctx_);
    ASSERT_NE(copy, nullptr);
    // The original is freed before the copy is used, so a copy that still leaned on its memory
    // would be exposed.
    free_ctx();
    // Handing the copy to the fixture lets process and TearDown use it; impl_ still fits, as both
    // share one implementation.
    ctx_ = copy;
    // The remaining 21 bytes must continue where the first 11 stopped, which is hex digit 22 of
    // the uninterrupted run.
    EXPECT_EQ(process(Bytes(21, 0)), whole.substr(22));
}

// HMAC-MD5 of data under key, from the library's MD5.
Bytes hmac_md5(const Bytes& key, const Bytes& data) {
    // The key is zero-filled to MD5's 64-byte block. There is no hashing of longer keys here, so
    // the caller must pass at most 64 bytes; the test passes 20.
    unsigned char k[64] = {}, ipad[64], opad[64], inner[16];
    std::memcpy(k, key.data(), key.size());
    for (int i = 0; i < 64; ++i) ipad[i] = k[i] ^ 0x36, opad[i] = k[i] ^ 0x5c;
    MD5_STATE s;
    MD5_begin(&s);
    MD5_absorb(&s, ipad, 64);
    MD5_absorb(&s, data.data(), data.size());
    MD5_finish(inner, &s);
    // The state is started afresh for the outer hash, which covers opad and then the 16-byte inner
    // digest.
    MD5_begin(&s);
    MD5_absorb(&s, opad, 64);
    MD5_absorb(&s, inner, 16);
    Bytes out(16);
    MD5_finish(out.data(), &s);
    return out;
}

// Adds the TLS record helpers for the one row that joins encryption with a MAC. A record needs
// init, then the MAC key and the AAD, then a single update over payload and MAC together.
class Rc4HmacMd5 : public LegacyCiphers {
protected:
    // Takes a mutable reference on purpose: the provider may write back into the caller's bytes,
    // as TlsAadRules checks for the AAD.
    int set_octets(const char* key, Bytes& v) {
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string(key, v.data(), v.size()), VARL_PARAM_make_terminator()};
        return set(p);
    }
    // Makes the 13-byte TLS header that the MAC covers: 8 bytes of sequence number, a type, a
    // 2-byte version and a 2-byte length. The length is big-endian in bytes 11 and 12, so 100 is
    // stored as 00 64.
    static Bytes aad(size_t len) {
        Bytes a = hex("00000000000000011703010000");
        a[11] = static_cast<uint8_t>(len >> 8);
        a[12] = static_cast<uint8_t>(len);
        return a;
    }
    const Bytes key_ = hex("0f0e0d0c0b0a09080706050403020100");
    // Twenty bytes, below the 64-byte HMAC block, so it is used as it stands and not hashed first.
    const Bytes mac_key_ = hex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4");
};

TEST_F(Rc4HmacMd5, TlsAadRules) {
    open("RC4-HMAC-MD5");
    // Opened for decryption, because there the AAD's length still includes the MAC and has to be
    // checked and reduced.
    ASSERT_EQ(init(false, key_, {}), 1);
    // One byte short of the 13-byte header.
    Bytes twelve(12, 0);
    ERR_empty_queue();
    EXPECT_EQ(set_octets("tlsaad", twelve), 0);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(115));  // invalid data
    // A record of 15 bytes cannot even hold the 16-byte MAC, so its payload length would be
    // negative.
    Bytes short_record = aad(15);
    EXPECT_EQ(set_octets("tlsaad", short_record), 0);
    Bytes record = aad(100);
    ASSERT_EQ(set_octets("tlsaad", record), 1);
    EXPECT_EQ(record[11], 0);
    EXPECT_EQ(record[12], 84);  // the MAC's 16 bytes are taken off in the caller's AAD
    EXPECT_EQ(get_size("tlsaadpad"), 16u);
    // Unlike plain RC4, this row has a fixed key length, and only 16 is accepted.
    EXPECT_EQ(set_size("keylen", 5), 0);
    EXPECT_EQ(set_size("keylen", 16), 1);
    // An AAD or MAC key that is not an octet string is refused.
    for (const char* key : {"tlsaad", "mackey"}) {
        unsigned v = 13;
        VARL_PARAM p[] = {VARL_PARAM_make_uint(key, &v), VARL_PARAM_make_terminator()};
        ERR_empty_queue();
        EXPECT_EQ(set(p), 0) << key;
        EXPECT_EQ(ERR_peek_newest_code(), prov_reason(103)) << key;  // failed to get parameter
    }
}

TEST_F(Rc4HmacMd5, TlsRecordRoundTrip) {
    Bytes payload(100);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    // When encrypting, the AAD carries the payload length alone, 100 here; the decrypting side
    // below passes 116.
    Bytes mk = mac_key_, a = aad(payload.size());
    open("RC4-HMAC-MD5");
    ASSERT_EQ(init(true, key_, {}), 1);
    ASSERT_EQ(set_octets("mackey", mk), 1);
    ASSERT_EQ(set_octets("tlsaad", a), 1);
    Bytes buf = payload;
    // The payload is extended by 16 bytes so that update can put the MAC behind it in the same
    // buffer.
    buf.resize(116);
    size_t n = 0;
    // Input and output are the same buffer, and the length covers payload plus MAC.
    ASSERT_EQ(fn<UpdateFn>(4)(ctx_, buf.data(), &n, buf.size(), buf.data(), buf.size()), 1);
    ASSERT_EQ(n, 116u);
    // Under RC4: the payload, then HMAC-MD5(mac key, AAD || payload).
    RC4_STATE st;
    // A separate RC4 state, keyed from the start, undoes the encryption without using the
    // provider, so matching mistakes in its two directions cannot hide.
    RC4_prepare_key(&st, static_cast<int32_t>(key_.size()), key_.data());
    Bytes plain(116);
    RC4_stream_xor(&st, 116, buf.data(), plain.data());
    // The MAC input is the 13 header bytes followed by the 100 plaintext bytes, so the MAC is
    // computed before encryption.
    Bytes mac_input = a;
    mac_input.insert(mac_input.end(), payload.begin(), payload.end());
    EXPECT_EQ(to_hex(plain.data(), 100), to_hex(payload));
    EXPECT_EQ(to_hex(plain.data() + 100, 16), to_hex(hmac_md5(mac_key_, mac_input)));

    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        Bytes rec = buf;
        // In a stream cipher a flipped ciphertext bit flips the same plaintext bit, so decryption
        // alone would not notice; only the MAC can.
        if (flip) rec[50] ^= 0x01;
        // The AAD states the full 116 bytes. The provider lowers that to 100 before hashing, which
        // makes the header match the one used for encryption. It changes the caller's copy, so a
        // new one is made for each pass.
        Bytes mk2 = mac_key_, a2 = aad(116);
        unsigned version = 0x0301;
        open("RC4-HMAC-MD5");
        ASSERT_EQ(init(false, key_, {}), 1);
        VARL_PARAM v[] = {VARL_PARAM_make_uint("tls-version", &version), VARL_PARAM_make_terminator()};
        ASSERT_EQ(set(v), 1);
        ASSERT_EQ(set_octets("mackey", mk2), 1);
        ASSERT_EQ(set_octets("tlsaad", a2), 1);
        size_t got = 0;
        ERR_empty_queue();
        const int ok = fn<UpdateFn>(4)(ctx_, rec.data(), &got, rec.size(), rec.data(), rec.size());
        if (flip) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(ERR_peek_newest_code(), prov_reason(102));  // cipher operation failed
        } else {
            ASSERT_EQ(ok, 1);
            // The 16 MAC bytes are left out of the reported length.
            EXPECT_EQ(got, 100u);
            EXPECT_EQ(to_hex(rec.data(), 100), to_hex(payload));
        }
    }
}

// A MAC key above 64 bytes is replaced by its MD5 digest.
TEST_F(Rc4HmacMd5, LongMacKeyIsHashed) {
    Bytes long_key(80, 0x42), digest(16);
    MD5_oneshot(long_key.data(), long_key.size(), digest.data());
    // Makes one record with the given MAC key and returns it as hex. Everything else is the same
    // on each call, so two results differ only through that key. It is taken by value because
    // set_octets needs a mutable buffer.
    auto record = [&](Bytes mk) {
        // Ten payload bytes and 16 for the MAC make the 26-byte buffer.
        Bytes a = aad(10), buf(26, 0x33);
        open("RC4-HMAC-MD5");
        EXPECT_EQ(init(true, key_, {}), 1);
        EXPECT_EQ(set_octets("mackey", mk), 1);
        EXPECT_EQ(set_octets("tlsaad", a), 1);
        size_t n = 0;
        EXPECT_EQ(fn<UpdateFn>(4)(ctx_, buf.data(), &n, buf.size(), buf.data(), buf.size()), 1);
        return to_hex(buf);
    };
    EXPECT_EQ(record(long_key), record(digest));
    // Cutting the 80-byte key to 64 bytes would give exactly this second key, so the inequality
    // tells hashing from truncation.
    EXPECT_NE(record(long_key), record(Bytes(64, 0x42)));
}

// Allocation hooks that can refuse blocks the size of a cipher context and
// look at every block as it is freed.
bool g_refuse = false;
// Live blocks and their sizes, needed because free is not told a length. While this is null the
// hooks pass blocks on without tracking them.
std::map<void*, size_t>* g_blocks = nullptr;
size_t g_dirty_frees = 0;
void* watch_alloc(size_t n, const char*, int) {
    // The limit lets smaller requests succeed while refusal is on. A family context, which adds a
    // key schedule to the generic part, is above it.
    if (g_refuse && n > sizeof(VARL_CIPHER_GENERIC_CTX)) return nullptr;
    void* p = std::malloc(n);
    if (p && g_blocks) (*g_blocks)[p] = n;
    return p;
}
void* watch_realloc(void* p, size_t n, const char*, int) {
    if (g_refuse && n > sizeof(VARL_CIPHER_GENERIC_CTX)) return nullptr;
    // The block may move, so the old address is dropped before realloc and the new one recorded
    // after. A refused request returns earlier and leaves its entry in place.
    if (g_blocks) g_blocks->erase(p);
    void* q = std::realloc(p, n);
    if (q && g_blocks) (*g_blocks)[q] = n;
    return q;
}
void watch_free(void* p, const char*, int) {
    if (p && g_blocks) {
        auto it = g_blocks->find(p);
        // Only blocks recorded by these hooks can be inspected; one allocated while tracking was
        // off has no known size and is simply freed.
        if (it != g_blocks->end()) {
            const auto* b = static_cast<const unsigned char*>(p);
            // The contents have to be read before the block is released. One nonzero byte is
            // enough to count it as not wiped.
            if (std::any_of(b, b + it->second, [](unsigned char c) { return c != 0; })) ++g_dirty_frees;
            g_blocks->erase(it);
        }
    }
    std::free(p);
}

// A failed duplicate names the family's function and source file; a freed
// context, key schedule included, is wiped first.
TEST(LegacyCipherContexts, DuplicateFailureAndWipedFree) {
    // Names each family's CBC dispatch table, or RC4's only one, directly, so no provider or
    // fixture is involved. The strings are what the error record must show for a failed duplicate;
    // an ivlen of 0 means init gets no IV.
    struct Case {
        const VARL_DISPATCH_ENTRY* d;
        const char* function;
        const char* file;
        size_t ivlen;
    } cases[] = {
        {varl_bf128cbc_functions, "blowfish_dupctx", "cipher_blowfish.cc", 8},
        {varl_cast5128cbc_functions, "cast5_dupctx", "cipher_cast5.cc", 8},
        {varl_idea128cbc_functions, "idea_dupctx", "cipher_idea.cc", 8},
        {varl_seed128cbc_functions, "seed_dupctx", "cipher_seed.cc", 16},
        {varl_rc2128cbc_functions, "rc2_dupctx", "cipher_rc2.cc", 8},
        {varl_rc4128_functions, "rc4_dupctx", "cipher_rc4.cc", 0},
        {varl_rc5128cbc_functions, "rc5_dupctx", "cipher_rc5.cc", 8},
    };
    std::map<void*, size_t> blocks;
    // Tracking must be on before the first context is created, or its size would be unknown when
    // it is freed.
    g_blocks = &blocks;
    tamzel_test::in_hooked_opener(&watch_alloc, &watch_realloc, &watch_free, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.function);
            auto find = [&](int id) {
                for (const VARL_DISPATCH_ENTRY* e = c.d; e->function_id; ++e)
                    if (static_cast<int>(e->function_id) == id) return e->function;
                // The cast gives both return statements the same type, which a lambda without a
                // declared return type requires.
                return static_cast<void (*)(void)>(nullptr);
            };
            void* ctx = reinterpret_cast<NewFn>(find(1))(nullptr);
            ASSERT_NE(ctx, nullptr);
            // The key bytes are nonzero, so a context that was not wiped would be seen by the free
            // hook.
            const Bytes key(16, 0x77), iv(16, 0x01);
            ASSERT_EQ(reinterpret_cast<InitFn>(find(2))(ctx, key.data(), key.size(), c.ivlen ? iv.data() : nullptr,
                                                        c.ivlen, nullptr),
                      1);
            ERR_empty_queue();
            // Refusal covers the duplicate call alone; init has already run, and the checks that
            // follow may allocate again.
            g_refuse = true;
            void* copy = reinterpret_cast<DupFn>(find(8))(ctx);
            g_refuse = false;
            EXPECT_EQ(copy, nullptr);
            const char *file = nullptr, *function = nullptr;
            int line = 0;
            EXPECT_EQ(ERR_peek_newest_full(&file, &line, &function, nullptr, nullptr),
                      ERR_PACK_CODE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE));
            ASSERT_NE(file, nullptr);
            // Only the tail of the path is matched, because the directory in front depends on
            // where the build runs.
            EXPECT_NE(std::string(file).find(std::string("providers/implementations/ciphers/") + c.file),
                      std::string::npos)
                << file;
            EXPECT_STREQ(function, c.function);
            // Reset here so that only blocks released by the context's own free function are
            // counted.
            g_dirty_frees = 0;
            reinterpret_cast<FreeFn>(find(7))(ctx);
            EXPECT_EQ(g_dirty_frees, 0u);
        }
    });
    ERR_empty_queue();
    // The map is a local of this test, so the hooks must not be left pointing at it.
    g_blocks = nullptr;
}

}  // namespace
