// Every digest row of the default and legacy providers, fetched by each of
// its names and run through the digest front end against published vectors;
// the table order, property strings, parameters and the extendable-output
// finals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/blake2.h"
#include "internal/err.h"
#include "internal/prov_tables.h"
#include "both_providers.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/provider.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Copies the characters without a terminator, so text("abc") is three bytes and an empty string
// gives an empty message.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Both fields are hex text: "616263" is the three bytes of "abc". An empty md is a real
// expectation, a digest of length zero as in the NULL row, whereas a null md makes the vector test
// pass over the entry.
struct Kat {
    const char* msg;
    const char* md;
};

// A row, its names, and where its known answers come from: a vector file
// (Len/Msg and an MD or Output field) or a few inline cases.
struct Row {
    // Colon-separated names, spelled and ordered exactly as in the provider's table, because the
    // table test compares this whole string. The first name is the one the other tests fetch by.
    const char* names;
    // Either "default" or "legacy". The table and property tests treat everything that is not
    // "default" as legacy, so a row for a third provider would need changes there.
    const char* provider;
    // Null when the row has no vector file; its answers then come from inline_kats, from the KMAC
    // sample, or from the size check alone.
    const char* file;
    std::vector<Kat> inline_kats;
};

// The list is built on the first call and shared by the tests after that. Within one provider the
// order of rows is part of the expectation: it has to follow the provider's own table, so a new
// row goes in at the matching place and not simply at the end.
const std::vector<Row>& rows() {
    static const std::vector<Row> kRows = {
        {"SHA1:SHA-1:SSL3-SHA1:1.3.14.3.2.26", "default", "nist-shavs/SHA1ShortMsg.rsp", {}},
        {"SHA2-224:SHA-224:SHA224:2.16.840.1.101.3.4.2.4", "default", "nist-shavs/SHA224ShortMsg.rsp", {}},
        {"SHA2-256:SHA-256:SHA256:2.16.840.1.101.3.4.2.1", "default", "nist-shavs/SHA256ShortMsg.rsp", {}},
        {"SHA2-384:SHA-384:SHA384:2.16.840.1.101.3.4.2.2", "default", "nist-shavs/SHA384ShortMsg.rsp", {}},
        {"SHA2-512:SHA-512:SHA512:2.16.840.1.101.3.4.2.3", "default", "nist-shavs/SHA512ShortMsg.rsp", {}},
        {"SHA2-512/224:SHA-512/224:SHA512-224:2.16.840.1.101.3.4.2.5", "default", "nist-shavs/SHA512_224ShortMsg.rsp",
         {}},
        {"SHA2-512/256:SHA-512/256:SHA512-256:2.16.840.1.101.3.4.2.6", "default", "nist-shavs/SHA512_256ShortMsg.rsp",
         {}},
        {"SHA3-224:2.16.840.1.101.3.4.2.7", "default", "nist-sha3vs/SHA3_224ShortMsg.rsp", {}},
        {"SHA3-256:2.16.840.1.101.3.4.2.8", "default", "nist-sha3vs/SHA3_256ShortMsg.rsp", {}},
        {"SHA3-384:2.16.840.1.101.3.4.2.9", "default", "nist-sha3vs/SHA3_384ShortMsg.rsp", {}},
        {"SHA3-512:2.16.840.1.101.3.4.2.10", "default", "nist-sha3vs/SHA3_512ShortMsg.rsp", {}},
        // Answer below: SP 800-185 KMAC128 sample 1 as this sponge's input.
        {"KECCAK-KMAC-128:KECCAK-KMAC128", "default", nullptr, {}},
        {"KECCAK-KMAC-256:KECCAK-KMAC256", "default", nullptr, {}},
        {"SHAKE-128:SHAKE128:2.16.840.1.101.3.4.2.11", "default", "nist-sha3vs/SHAKE128ShortMsg.rsp", {}},
        {"SHAKE-256:SHAKE256:2.16.840.1.101.3.4.2.12", "default", "nist-sha3vs/SHAKE256ShortMsg.rsp", {}},
        {"BLAKE2S-256:BLAKE2s256:1.3.6.1.4.1.1722.12.2.2.8", "default", "blake2/blake2s.txt", {}},
        {"BLAKE2B-512:BLAKE2b512:1.3.6.1.4.1.1722.12.2.1.16", "default", "blake2/blake2b.txt", {}},
        {"SM3:1.2.156.10197.1.401", "default", "SM3/oscca.txt", {}},
        {"MD5:SSL3-MD5:1.2.840.113549.2.5", "default", "rfc1321/rfc-1321.txt", {}},
        {"MD5-SHA1",
         "default",
         nullptr,
         {{"", "d41d8cd98f00b204e9800998ecf8427eda39a3ee5e6b4b0d3255bfef95601890afd80709"},
          {"616263", "900150983cd24fb0d6963f7d28e17f72a9993e364706816aba3e25717850c26c9cd0d89d"}}},
        {"NULL", "default", nullptr, {{"", ""}, {"616263", ""}}},
        {"MD2:1.2.840.113549.2.2", "legacy", "rfc1319/rfc-1319.txt", {}},
        {"MD4:1.2.840.113549.2.4", "legacy", "rfc1320/rfc-1320.txt", {}},
        {"MDC2:2.5.8.3.101",
         "legacy",
         nullptr,
         {{"", "52525252525252522525252525252525"},
          {"54686520717569636b2062726f776e20666f78206a756d7073206f76657220746865206c617a7920646f67",
           "000ed54e093d61679aefbeae05bfe33a"}}},
        {"WHIRLPOOL:1.0.10118.3.0.55",
         "legacy",
         nullptr,
         {{"", "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e03c4f0757ea8964e"
               "59b63d93708b138cc42a66eb3"},
          {"616263", "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cbd6"
                     "c797fc9d95d8b582d225292076d4eef5"}}},
        {"RIPEMD-160:RIPEMD160:RIPEMD:RMD160:1.3.36.3.2.1", "legacy", "ripemd160/ripevectors.txt", {}},
    };
    return kRows;
}

// The result has at least one element, because the text after the last colon is pushed even when
// there is no colon. Callers rely on this when they take element 0 without a check.
std::vector<std::string> split_names(const char* names) {
    std::vector<std::string> out;
    std::string s(names);
    size_t at = 0;
    // For "MD5:SSL3-MD5" the colon is found at 3, "MD5" is pushed and at moves to 4; the next
    // search finds nothing, and the rest from 4 is pushed after the loop.
    for (size_t colon; (colon = s.find(':', at)) != std::string::npos; at = colon + 1) out.push_back(s.substr(at, colon - at));
    out.push_back(s.substr(at));
    return out;
}

// Changes ASCII letters only and ignores the locale, so digits, dots, dashes and slashes in names
// and object identifiers stay as they are. It also brings expected digests to the lower case in
// which computed ones are compared.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
}

// Digests msg through the front end; "final failed" when it refuses.
std::string run(EVP_MD* md, const Bytes& msg, size_t piece = 0) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    // This text survives only if the init is refused, so a failed comparison shows which stage
    // stopped.
    std::string r = "init failed";
    if (EVP_DigestInitEngine(ctx, md, nullptr)) {
        bool ok = true;
        // A piece of 0 means one update with the whole message, even an empty one. With any other
        // piece an empty message gets no update call at all, so comparing the two also checks that
        // a zero-length update changes nothing.
        if (piece == 0) {
            ok = EVP_DigestUpdate(ctx, msg.data(), msg.size());
        } else {
            // The last piece may be short: 431 bytes in pieces of 170 go in as 170, 170 and 91.
            // The loop ends at the first refused update.
            for (size_t at = 0; ok && at < msg.size(); at += piece)
                ok = EVP_DigestUpdate(ctx, msg.data() + at, std::min(piece, msg.size() - at));
        }
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // The conditional applies to the whole "ok && final" expression, so after a refused update
        // the final is not called and the result is "final failed" too.
        r = ok && EVP_DigestFinal_ex(ctx, out, &len) ? to_hex(out, len) : "final failed";
    }
    EVP_MD_CTX_dispose(ctx);
    return r;
}

// The KMAC128 input of SP 800-185 sample 1 (key 40..5F, data 00010203,
// no customisation, 256 output bits).
Bytes kmac128_sample1_input() {
    // The first part names the function and is zero-filled to 168 bytes, the block size of this
    // sponge (0xa8 is 168). The key part is filled the same way, so the data starts on a block
    // boundary.
    Bytes x = hex("01a801204b4d41430100");
    x.resize(168, 0);
    // The key is 32 bytes, 0x40 to 0x5f, behind its encoded length. Filling this part to 168 bytes
    // brings the total to 336 before the data.
    Bytes key = hex("01a8020100");
    for (int i = 0; i < 32; i++) key.push_back(uint8_t(0x40 + i));
    key.resize(168, 0);
    x.insert(x.end(), key.begin(), key.end());
    for (uint8_t b : hex("00010203")) x.push_back(b);
    // The output length is encoded at the end: 0x0100 is 256 bits, followed by the number of bytes
    // it took, 2. With the four data bytes the whole input is 168 + 168 + 4 + 3 = 343 bytes.
    for (uint8_t b : hex("010002")) x.push_back(b);
    return x;
}

using ProviderDigests = BothProviders;

// Each name, in either case, reaches the row's implementation in its
// provider, and every name hashes the row's vectors.
TEST_F(ProviderDigests, EveryRowByEveryNameAgainstItsVectors) {
    // The answers for a row are collected once and then run under every name in both spellings, so
    // an alias that led to a different implementation would fail on the digests as well as on the
    // name check.
    for (const Row& row : rows()) {
        std::vector<std::string> names = split_names(row.names);
        std::vector<std::pair<Bytes, std::string>> kats;
        if (row.file) {
            for (const auto& c : tamzel_test::load_vectors(row.file)) {
                // Records without a length and a message are not hash cases and are passed over.
                if (!c.has("Len") || !c.has("Msg")) continue;
                Bytes msg = c.bytes("Msg");
                // Len counts bits, so 24 becomes 3 bytes. Cutting to Len matters for a case with
                // Len = 0 whose Msg still holds a placeholder byte: it has to become the empty
                // message.
                msg.resize(static_cast<size_t>(c.num("Len") / 8));
                kats.emplace_back(msg, c.has("MD") ? c.str("MD") : c.str("Output"));
            }
        }
        for (const Kat& k : row.inline_kats)
            if (k.md) kats.emplace_back(hex(k.msg), k.md);
        // This input is assembled in code and cannot sit in the static table as a literal, so the
        // answer is added here by name.
        if (names[0] == "KECCAK-KMAC-128")
            kats.emplace_back(kmac128_sample1_input(),
                              "e5780b0d3ea6f7d3a429c5706aa43a00fadbd7d49628839e3187243f456ee14e");
        for (const std::string& name : names) {
            // A name with no letters, such as an object identifier, is the same in both spellings
            // and simply runs twice.
            for (const std::string& spelled : {name, lower(name)}) {
                SCOPED_TRACE(spelled);
                EVP_MD* md = fetch(spelled.c_str());
                ASSERT_NE(md, nullptr);
                EXPECT_STREQ(VARL_PROVIDER_name_of(EVP_MD_provider_of(md)), row.provider);
                // Whatever alias was used for the fetch, the method must also answer to the row's
                // first name.
                EXPECT_TRUE(EVP_MD_matches_name(md, names[0].c_str()));
                for (const auto& [msg, want] : kats) EXPECT_EQ(run(md, msg), lower(want)) << msg.size() << " bytes";
                EVP_MD_release(md);
            }
        }
        // The KMAC-256 row has neither a file nor inline cases and ends up here. The digest is
        // compared as hex, two characters a byte, so a size of 64 must give 128 characters.
        if (kats.empty()) {
            // No published answer: the row still hashes, to its stated size.
            EVP_MD* md = fetch(names[0].c_str());
            ASSERT_NE(md, nullptr);
            EXPECT_EQ(run(md, text("abc")).size(), 2u * size_t(EVP_MD_get_size(md))) << names[0];
            EVP_MD_release(md);
        }
    }
}

// Updates split into pieces of every size give the one-update digest, which
// crosses every buffering boundary of the 8- to 168-byte blocks.
TEST_F(ProviderDigests, PiecesOfEverySizeAgree) {
    // 431 bytes is more than two blocks of 168, the largest block size, so even there the data
    // covers whole blocks and a partial one.
    Bytes msg(431);
    // Since 151 is odd, the byte values do not repeat within 256 positions (7, 158, 53, ...), so a
    // block that is dropped, repeated or taken from the wrong offset changes the digest.
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 151 + 7);
    for (const Row& row : rows()) {
        std::string name = split_names(row.names)[0];
        SCOPED_TRACE(name);
        EVP_MD* md = fetch(name.c_str());
        ASSERT_NE(md, nullptr);
        // The lengths sit just below, on and just above 136, one of the sponge block sizes, and on
        // 168, the largest; 0 and 1 cover the nearly empty buffer.
        for (size_t len : {size_t(0), size_t(1), size_t(135), size_t(136), size_t(137), size_t(168), msg.size()}) {
            Bytes m(msg.begin(), msg.begin() + std::ptrdiff_t(len));
            std::string whole = run(md, m);
            // Pieces go two bytes past the largest block, so some updates carry more than a full
            // block while others only fill the buffer. The assertion stops at the first mismatch,
            // and its message gives length and piece.
            for (size_t piece = 1; piece <= 170; piece++) ASSERT_EQ(run(md, m, piece), whole) << len << "/" << piece;
        }
        EVP_MD_release(md);
    }
}

TEST_F(ProviderDigests, TablesInOrderWithTheirPropertyStrings) {
    std::vector<std::string> want_default, want_legacy;
    // strcmp returns nonzero for anything other than "default", which selects the legacy list.
    // Pushing in row order keeps each provider's relative order.
    for (const Row& row : rows()) (std::strcmp(row.provider, "default") ? want_legacy : want_default).push_back(row.names);
    for (auto [prov, want, props] : {std::make_tuple(deflt_, want_default, "provider=default"),
                                     std::make_tuple(legacy_, want_legacy, "provider=legacy")}) {
        int no_cache = 1;
        const VARL_ALGORITHM_ROW* r = VARL_PROVIDER_algorithms(prov, VARL_OP_DIGEST, &no_cache);
        ASSERT_NE(r, nullptr);
        std::vector<std::string> got;
        // The table ends with a row whose names pointer is null.
        for (; r->algorithm_names; r++) {
            got.push_back(r->algorithm_names);
            EXPECT_STREQ(r->property_definition, props);
            EXPECT_EQ(r->algorithm_description, nullptr);
        }
        // Comparing the whole lists makes a missing, extra, renamed or reordered algorithm fail,
        // not just an unknown one.
        EXPECT_EQ(got, want);
    }
}

// Each row is asked for three ways: with a property no row has, with its own provider, and with
// the other one. Only the second may find it, which also shows that no digest name is offered by
// both providers.
TEST_F(ProviderDigests, PropertyQueriesPickTheProvider) {
    for (const Row& row : rows()) {
        std::string name = split_names(row.names)[0];
        SCOPED_TRACE(name);
        EVP_MD* md = fetch(name.c_str(), "fips=yes");
        EXPECT_EQ(md, nullptr);
        // The result is released even though null is expected, so a fetch that wrongly succeeds is
        // reported without also leaking the method.
        EVP_MD_release(md);
        std::string own = std::string("provider=") + row.provider;
        std::string other = std::string("provider=") + (std::strcmp(row.provider, "default") ? "default" : "legacy");
        md = fetch(name.c_str(), own.c_str());
        EXPECT_NE(md, nullptr);
        EVP_MD_release(md);
        md = fetch(name.c_str(), other.c_str());
        EXPECT_EQ(md, nullptr);
        EVP_MD_release(md);
    }
    // Clears any errors the refused fetches left behind, so they cannot be picked up by a later
    // test that reads the queue.
    ERR_empty_queue();
}

// Uses a library context of its own, because a legacy provider loaded elsewhere would make the
// first half meaningless. The fetches that must fail come before the provider is opened, and MD4
// is then asked for again, so an earlier miss must not stick.
TEST(LegacyDigests, OnlyOnceTheLegacyProviderIsLoaded) {
    VARL_LIBRARY_CONTEXT* libctx = VARL_LIBRARY_CONTEXT_create();
    for (const char* name : {"MD2", "MD4", "MDC2", "WHIRLPOOL", "RIPEMD-160", "RMD160"}) {
        EVP_MD* md = EVP_MD_obtain(libctx, name, nullptr);
        EXPECT_EQ(md, nullptr) << name;
        EVP_MD_release(md);
    }
    EVP_MD* sha = EVP_MD_obtain(libctx, "SHA256", nullptr);  // the default provider loads by itself
    EXPECT_NE(sha, nullptr);
    EVP_MD_release(sha);
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(libctx, "legacy");
    ASSERT_NE(legacy, nullptr);
    EVP_MD* md4 = EVP_MD_obtain(libctx, "MD4", nullptr);
    ASSERT_NE(md4, nullptr);
    EXPECT_STREQ(VARL_PROVIDER_name_of(EVP_MD_provider_of(md4)), "legacy");
    EXPECT_EQ(run(md4, text("abc")), "a448017aaf21d8525fc10ae87aa6729d");
    EVP_MD_release(md4);
    // Teardown runs from the inside out: the method was released first, then the provider is
    // closed, and the context that holds them goes last.
    VARL_PROVIDER_close(legacy);
    VARL_LIBRARY_CONTEXT_destroy(libctx);
    ERR_empty_queue();
}

// Expected parameters of one digest, with block and size in bytes and the two flags as 0 or 1. The
// name is the row's first name.
struct Info {
    const char* name;
    size_t block, size;
    int xof, algid_absent;
};
// For the SHA3 rows the block is 200 minus twice the digest size: 200 - 2 * 28 = 144 for SHA3-224
// and 200 - 2 * 64 = 72 for SHA3-512. For the extendable-output rows size is only the default
// output length. MD5-SHA1 gives 16 + 20 = 36 bytes, and NULL has neither block nor output.
const Info kInfo[] = {
    {"SHA1", 64, 20, 0, 1},        {"SHA2-224", 64, 28, 0, 1},    {"SHA2-256", 64, 32, 0, 1},
    {"SHA2-384", 128, 48, 0, 1},   {"SHA2-512", 128, 64, 0, 1},   {"SHA2-512/224", 128, 28, 0, 1},
    {"SHA2-512/256", 128, 32, 0, 1}, {"SHA3-224", 144, 28, 0, 1}, {"SHA3-256", 136, 32, 0, 1},
    {"SHA3-384", 104, 48, 0, 1},   {"SHA3-512", 72, 64, 0, 1},    {"KECCAK-KMAC-128", 168, 32, 1, 0},
    {"KECCAK-KMAC-256", 136, 64, 1, 0}, {"SHAKE-128", 168, 16, 1, 0}, {"SHAKE-256", 136, 32, 1, 0},
    {"BLAKE2S-256", 64, 32, 0, 0}, {"BLAKE2B-512", 128, 64, 0, 0}, {"SM3", 64, 32, 0, 0},
    {"MD5", 64, 16, 0, 0},         {"MD5-SHA1", 64, 36, 0, 0},    {"NULL", 0, 0, 0, 0},
    {"MD2", 16, 16, 0, 0},         {"MD4", 64, 16, 0, 0},         {"MDC2", 8, 16, 0, 0},
    {"WHIRLPOOL", 64, 64, 0, 0},   {"RIPEMD-160", 64, 20, 0, 0},
};

TEST_F(ProviderDigests, ParametersOfEveryRow) {
    for (const Info& i : kInfo) {
        SCOPED_TRACE(i.name);
        EVP_MD* md = fetch(i.name);
        ASSERT_NE(md, nullptr);
        // The starting values 99 and 9 appear nowhere in kInfo, so a parameter the provider fails
        // to fill in cannot pass by accident. Zero would not do, since it is a correct answer for
        // several rows.
        size_t block = 99, size = 99;
        int xof = 9, absent = 9;
        VARL_PARAM p[] = {VARL_PARAM_make_size("blocksize", &block), VARL_PARAM_make_size("size", &size),
                          VARL_PARAM_make_int("xof", &xof), VARL_PARAM_make_int("algid-absent", &absent),
                          VARL_PARAM_make_terminator()};
        ASSERT_EQ(EVP_MD_query_params(md, p), 1);
        EXPECT_EQ(block, i.block);
        EXPECT_EQ(size, i.size);
        EXPECT_EQ(xof, i.xof);
        EXPECT_EQ(absent, i.algid_absent);
        // The getters must report the same numbers as the parameter query.
        EXPECT_EQ(EVP_MD_get_size(md), int(i.size));
        EXPECT_EQ(EVP_MD_get_block_size(md), int(i.block));
        EVP_MD_release(md);
    }
}

// A context copied mid-stream finishes like the original.
TEST_F(ProviderDigests, CopiesCarryTheRunningState) {
    // 137 bytes is not a multiple of any block size in kInfo: it is 2 * 64 + 9, 136 + 1, or less
    // than one block of 168. Each digest is therefore copied with bytes waiting in its buffer, and
    // the copy has to carry them along with the chaining state.
    const Bytes head(137, 0x5a), tail = text("tail");
    Bytes all(head);
    for (uint8_t b : tail) all.push_back(b);
    for (const Info& i : kInfo) {
        SCOPED_TRACE(i.name);
        EVP_MD* md = fetch(i.name);
        EVP_MD_CTX* a = EVP_MD_CTX_alloc();
        EVP_MD_CTX* b = EVP_MD_CTX_alloc();
        ASSERT_EQ(EVP_DigestInitEngine(a, md, nullptr), 1);
        ASSERT_EQ(EVP_DigestUpdate(a, head.data(), head.size()), 1);
        ASSERT_EQ(EVP_MD_CTX_copy_ex(b, a), 1);
        // The original is finished before the copy gets its tail, so a copy that shared state with
        // the original would give a wrong digest. Both are compared with a run over the joined 141
        // bytes in a fresh context.
        for (EVP_MD_CTX* c : {a, b}) {
            ASSERT_EQ(EVP_DigestUpdate(c, tail.data(), tail.size()), 1);
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            ASSERT_EQ(EVP_DigestFinal_ex(c, out, &len), 1);
            EXPECT_EQ(to_hex(out, len), run(md, all));
        }
        EVP_MD_CTX_dispose(a);
        EVP_MD_CTX_dispose(b);
        EVP_MD_release(md);
    }
}

std::string xof(EVP_MD* md, const Bytes& msg, size_t outlen) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    // One byte more than asked for is allocated and filled with 0xee, so a final that writes past
    // outlen is caught.
    Bytes out(outlen + 1, 0xee);
    std::string r = "failed";
    if (EVP_DigestInitEngine(ctx, md, nullptr) && EVP_DigestUpdate(ctx, msg.data(), msg.size()) &&
        EVP_DigestFinalXOF(ctx, out.data(), outlen)) {
        r = to_hex(out.data(), outlen);
        if (out[outlen] != 0xee) r = "wrote past the end";
    }
    EVP_MD_CTX_dispose(ctx);
    return r;
}

TEST_F(ProviderDigests, ShakeVariableOutput) {
    // The vectors give lengths in bits; 1024 bits, for example, is an output of 128 bytes.
    for (auto [name, file] : {std::pair{"SHAKE-128", "nist-sha3vs/SHAKE128VariableOut.rsp"},
                              std::pair{"SHAKE-256", "nist-sha3vs/SHAKE256VariableOut.rsp"}}) {
        SCOPED_TRACE(name);
        EVP_MD* md = fetch(name);
        ASSERT_NE(md, nullptr);
        int n = 0;
        for (const auto& c : tamzel_test::load_vectors(file)) {
            if (!c.has("Outputlen") || !c.has("Output")) continue;
            size_t bits = size_t(c.num("Outputlen"));
            // The front end takes the output length in bytes, so cases that end inside a byte are
            // left out.
            if (bits % 8) continue;
            EXPECT_EQ(xof(md, c.bytes("Msg"), bits / 8), c.str("Output")) << "COUNT " << c.str("COUNT");
            n++;
        }
        // Without this check a file in which every record was skipped would pass without testing
        // anything.
        EXPECT_GT(n, 0);
        EVP_MD_release(md);
    }
}

// Sets "xoflen" on a context and finishes it through the provider's final
// with the given buffer size, as the front end's plain final does.
struct XofRun {
    // The return value of the final, or -1 when the init was refused and -2 when "xoflen" was
    // refused. The negative codes keep those stages apart from a final that returns 0.
    int ok;
    unsigned int len;
    Bytes out;
};
// The set flag decides whether "xoflen" is applied at all, and a nonzero reinit starts the context
// again after it, to see whether the setting lasts. The message is always "abc".
XofRun xof_final(EVP_MD* md, size_t xoflen, bool set, unsigned int reinit = 0) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    // The start values are markers: a length of 12345 means the final never stored one, and a byte
    // of 0xee counts as not written. The buffer of 1100 bytes leaves room to see writes beyond the
    // 16 bytes SHAKE-128 reports.
    XofRun r{-1, 12345, Bytes(1100, 0xee)};
    if (EVP_DigestInitEngine(ctx, md, nullptr)) {
        if (set) {
            VARL_PARAM p[] = {VARL_PARAM_make_size("xoflen", &xoflen), VARL_PARAM_make_terminator()};
            if (EVP_MD_CTX_apply_params(ctx, p) != 1) r.ok = -2;
        }
        if (reinit) EVP_DigestInitEngine(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, "abc", 3);
        // Skipped when the parameter was refused, so the -2 is kept.
        if (r.ok == -1) r.ok = EVP_DigestFinal_ex(ctx, r.out.data(), &r.len);
    }
    EVP_MD_CTX_dispose(ctx);
    return r;
}

// Gives the length of the buffer without its trailing 0xee fill: 28 bytes written into a filled
// buffer of 36 give 28, and an untouched buffer gives 0.
size_t untouched_from(const Bytes& b) {
    size_t n = b.size();
    while (n && b[n - 1] == 0xee) n--;
    return n;
}

TEST_F(ProviderDigests, XoflenZeroWritesNothing) {
    EVP_MD* md = fetch("SHAKE-128");
    XofRun r = xof_final(md, 0, true);
    EXPECT_EQ(r.ok, 1);
    // The start value was 12345, so a 0 here was really stored: an output of no bytes counts as
    // success with length 0.
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(untouched_from(r.out), 0u);
    EVP_MD_release(md);
}

// The plain final hands the provider a buffer of the reported size (16 for
// SHAKE-128): a longer "xoflen" is refused, nothing is written, no length.
TEST_F(ProviderDigests, XoflenLongerThanTheBufferIsRefused) {
    EVP_MD* md = fetch("SHAKE-128");
    XofRun r = xof_final(md, 100, true);
    EXPECT_EQ(r.ok, 0);
    // The refused final still stores a length of 0 through the front end. The provider's own final
    // differs: on refusal it leaves the caller's length as it was, as the KeccakFinal test checks.
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(untouched_from(r.out), 0u);
    EVP_MD_release(md);
}

// Searches a dispatch table up to the entry with id 0 and returns null when the id is absent. The
// table stores untyped function pointers, so F has to be the function's true signature; calling
// through a wrong one is undefined.
template <class F>
F entry(const VARL_DISPATCH_ENTRY* table, unsigned id) {
    for (; table->function_id; table++)
        if (table->function_id == id) return reinterpret_cast<F>(table->function);
    return nullptr;
}

// The provider's own final: a buffer smaller than the output, or of size 0,
// gets nothing and no length; the whole output size succeeds.
TEST(KeccakFinal, ASmallerBufferGetsNothing) {
    using NewCtx = void* (*)(void*);
    using Init = int (*)(void*, const VARL_PARAM*);
    using Final = int (*)(void*, unsigned char*, size_t*, size_t);
    using Free = void (*)(void*);
    struct Case {
        const VARL_DISPATCH_ENTRY* table;
        size_t size;
    };
    // One digest of fixed size, one extendable-output function and one KMAC sponge, each with its
    // default output size in bytes.
    for (auto [table, size] : {Case{varl_sha3_224_functions, 28}, Case{varl_shake_128_functions, 16},
                               Case{varl_keccak_kmac_256_functions, 64}}) {
        // The calls go straight to the provider's functions, without the front end that would
        // choose the buffer size. The ids used here are 1 to create, 2 to init, 4 to finish and 6
        // to free.
        void* ctx = entry<NewCtx>(table, 1)(nullptr);
        ASSERT_NE(ctx, nullptr);
        // For SHA3-224 these are 0, 1, 27 and 28: only the last holds the whole digest, and a
        // buffer one byte short must be refused just like an empty one.
        for (size_t outsz : {size_t(0), size_t(1), size - 1, size}) {
            SCOPED_TRACE(testing::Message() << size << " " << outsz);
            // Each size starts from a fresh init, so the outcome of the previous final cannot
            // affect this one.
            ASSERT_EQ(entry<Init>(table, 2)(ctx, nullptr), 1);
            // Eight spare bytes show a write past the end, which untouched_from would count as
            // more than size.
            Bytes out(size + 8, 0xee);
            size_t outl = 777;
            int r = entry<Final>(table, 4)(ctx, out.data(), &outl, outsz);
            EXPECT_EQ(r, outsz == size ? 1 : 0);
            // On refusal the 777 must still be there: the provider reports no length when it
            // writes nothing.
            EXPECT_EQ(outl, outsz == size ? size : 777u);
            EXPECT_EQ(untouched_from(out), outsz == size ? size : 0u);
        }
        entry<Free>(table, 6)(ctx);
    }
}

TEST_F(ProviderDigests, XoflenSurvivesInitAndLongOutputsContinueTheStream) {
    EVP_MD* s256 = fetch("SHAKE-256");
    // The reference output comes from a separate context that never had "xoflen" set by the test.
    std::string s64 = xof(s256, text("abc"), 64);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(ctx, s256, nullptr), 1);
    size_t len = 64;
    VARL_PARAM p[] = {VARL_PARAM_make_size("xoflen", &len), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_MD_CTX_apply_params(ctx, p), 1);
    // A fresh init through the provider keeps the output size.
    ASSERT_EQ(EVP_DigestInitEngine(ctx, nullptr, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
    unsigned char out[64];
    ASSERT_EQ(EVP_DigestFinalXOF(ctx, out, 64), 1);
    EXPECT_EQ(to_hex(out, 64), s64);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(s256);

    EVP_MD* s128 = fetch("SHAKE-128");
    std::string long_out = xof(s128, text("abc"), 1000);
    // Two hex characters a byte: 1000 bytes are 2000 characters. At 168 bytes a block, this output
    // takes several rounds of squeezing.
    ASSERT_EQ(long_out.size(), 2000u);
    EXPECT_EQ(long_out.substr(0, 32), xof(s128, text("abc"), 16));
    // 2 * 168 + 10 = 346 characters are 173 bytes, five past the first block of output. The
    // shorter output has to be a prefix of the longer one across that boundary too.
    EXPECT_EQ(long_out.substr(0, 2 * 168 + 10), xof(s128, text("abc"), 173));
    EVP_MD_release(s128);
}

TEST_F(ProviderDigests, XoflenOfTheWrongTypeIsRefused) {
    EVP_MD* md = fetch("SHAKE-128");
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(ctx, md, nullptr), 1);
    char s[] = "16";
    // The key is right but the value is a string where a size is expected. It must not be
    // converted, even though the text reads as a valid number.
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("xoflen", s, 0), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_MD_CTX_apply_params(ctx, p), 0);
    EXPECT_EQ(ERR_take_oldest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 103));
    // A length the sponge's 32-bit count cannot hold is refused, not cut.
    if constexpr (sizeof(size_t) > 4) {
        // The smallest value that does not fit in 32 bits. Cut down to 32 bits it would become 0,
        // which is an accepted length, so only an explicit range check can refuse it.
        size_t huge = size_t(1) << 32;
        VARL_PARAM big[] = {VARL_PARAM_make_size("xoflen", &huge), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_MD_CTX_apply_params(ctx, big), 0);
        EXPECT_EQ(ERR_take_oldest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 103));
    }
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
    ERR_empty_queue();
}

// The "ssl3-ms" step turns the running hash into the SSLv3 handshake hash:
// H(secret, pad2, H(messages, secret, pad1)), checked by composing it from
// the plain digests.
TEST_F(ProviderDigests, Ssl3MasterSecretStep) {
    Bytes secret(48), msgs = text("handshake messages");
    for (size_t i = 0; i < secret.size(); i++) secret[i] = uint8_t(0xa0 + i);
    // Builds the expected value from plain digests only. The order of the parts matters: the inner
    // hash takes messages, secret and padding, the outer one secret, padding and the inner digest.
    auto compose = [&](const char* name, size_t padlen) {
        EVP_MD* md = fetch(name);
        Bytes inner = msgs;
        inner.insert(inner.end(), secret.begin(), secret.end());
        inner.insert(inner.end(), padlen, 0x36);
        Bytes outer = secret;
        outer.insert(outer.end(), padlen, 0x5c);
        // run returns hex, so the inner digest is turned back into raw bytes (20 for SHA1) before
        // it goes into the outer message.
        Bytes ih = hex(run(md, inner));
        outer.insert(outer.end(), ih.begin(), ih.end());
        std::string r = run(md, outer);
        EVP_MD_release(md);
        return r;
    };
    // The secret is applied after the messages and before the final, because the step continues
    // the hash that is already running. A parameter that is not accepted gives "refused" without
    // calling the final.
    auto stepped = [&](const char* name, Bytes sec) {
        EVP_MD* md = fetch(name);
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        EVP_DigestInitEngine(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, msgs.data(), msgs.size());
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("ssl3-ms", sec.data(), sec.size()), VARL_PARAM_make_terminator()};
        std::string r = "refused";
        if (EVP_MD_CTX_apply_params(ctx, p) == 1) {
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            r = EVP_DigestFinal_ex(ctx, out, &len) ? to_hex(out, len) : "final failed";
        }
        EVP_MD_CTX_dispose(ctx);
        EVP_MD_release(md);
        return r;
    };
    EXPECT_EQ(stepped("SHA1", secret), compose("SHA1", 40));
    // The combined digest does the step for each half with that half's own padding, 48 bytes for
    // MD5 and 40 for SHA1, and puts the results one after the other: 32 + 40 = 72 hex characters.
    EXPECT_EQ(stepped("MD5-SHA1", secret), compose("MD5", 48) + compose("SHA1", 40));
    // 47 bytes, one short of the 48 that the step takes; both digests must refuse it.
    Bytes short_secret(secret.begin(), secret.end() - 1);
    EXPECT_EQ(stepped("SHA1", short_secret), "refused");
    EXPECT_EQ(stepped("MD5-SHA1", short_secret), "refused");
    ERR_empty_queue();
}

TEST_F(ProviderDigests, Mdc2PadType) {
    EVP_MD* md = fetch("MDC2");
    // The pad type is set after the init, since an init puts it back to 1, and before the data.
    auto with_pad = [&](unsigned int pad, const Bytes& msg) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        EVP_DigestInitEngine(ctx, md, nullptr);
        VARL_PARAM p[] = {VARL_PARAM_make_uint("pad-type", &pad), VARL_PARAM_make_terminator()};
        std::string r = "refused";
        if (EVP_MD_CTX_apply_params(ctx, p) == 1) {
            EVP_DigestUpdate(ctx, msg.data(), msg.size());
            unsigned char out[16];
            unsigned int len = 0;
            r = EVP_DigestFinal_ex(ctx, out, &len) ? to_hex(out, len) : "final failed";
        }
        EVP_MD_CTX_dispose(ctx);
        return r;
    };
    // Pad type 2 appends 0x80 and zeros to a whole block.
    EXPECT_EQ(with_pad(2, text("ABCDE")), run(md, hex("414243444580")));
    // A message of exactly one 8-byte block still gets 0x80, which opens a second block. The
    // reference has nine bytes and relies on the zero fill of type 1 for the other seven, so both
    // hash the same 16 bytes.
    EXPECT_EQ(with_pad(2, text("ABCDEFGH")), run(md, text("ABCDEFGH\x80")));
    // Setting type 1 explicitly must match run, which sets nothing. Type 1 only fills up the last
    // partial block with zeros, so five bytes gain three.
    EXPECT_EQ(with_pad(1, text("ABCDE")), run(md, text("ABCDE")));
    // A new init goes back to pad type 1.
    EXPECT_EQ(run(md, text("ABCDE")), run(md, hex("4142434445000000")));
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EVP_DigestInitEngine(ctx, md, nullptr);
    char s[] = "2";
    VARL_PARAM bad[] = {VARL_PARAM_make_utf8_string("pad-type", s, 0), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_MD_CTX_apply_params(ctx, bad), 0);
    EXPECT_EQ(ERR_take_oldest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 103));
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
    ERR_empty_queue();
}

// RFC 7693 appendix E: one BLAKE2 hash over the digests of every output
// length, unkeyed and keyed, of inputs around the block size.
uint32_t seq_seed(uint8_t* out, size_t len, uint32_t seed) {
    // A Fibonacci-style sequence modulo 2^32 that outputs the top byte of each term. For seed 3
    // the first word is 0x9c07e307, and the bytes begin 9c, 9c, 38. A length of 0 writes nothing.
    uint32_t a = 0xDEAD4BADu * seed, b = 1;
    for (size_t i = 0; i < len; i++) {
        uint32_t t = a + b;
        a = b;
        b = t;
        out[i] = uint8_t(t >> 24);
    }
    return 0;
}

// One body serves both BLAKE2 variants, with their functions passed as pointers. With four output
// lengths and six input lengths, each hashed without and with a key, 48 digests go into the outer
// hash, so a single wrong one changes the final answer.
template <class State, class Param>
std::string selftest(void (*defaults)(Param*), void (*set_len)(Param*, uint8_t), void (*set_key)(Param*, uint8_t),
                     int (*init)(State*, const Param*), int (*init_key)(State*, const Param*, const void*),
                     int (*update)(State*, const void*, size_t), int (*final)(unsigned char*, State*),
                     std::vector<size_t> outlens, std::vector<size_t> inlens) {
    auto hash = [&](size_t outlen, const uint8_t* key, size_t keylen, const uint8_t* in, size_t inlen, uint8_t* md) {
        Param P;
        defaults(&P);
        set_len(&P, uint8_t(outlen));
        State s;
        if (keylen) {
            // The key length has to be in the parameter block before init_key reads it, as it is
            // part of what the hash starts from.
            set_key(&P, uint8_t(keylen));
            init_key(&s, &P, key);
        } else {
            init(&s, &P);
        }
        update(&s, in, inlen);
        final(md, &s);
    };
    Param P;
    defaults(&P);
    // The outer hash is unkeyed and gives 32 bytes for both variants, which is why 32 bytes are
    // converted at the end even though md holds 64.
    set_len(&P, 32);
    State ctx;
    init(&ctx, &P);
    // Sized for the longest cases the callers pass: inputs of 1024 bytes, and digests and keys of
    // 64.
    uint8_t in[1024], md[64], key[64];
    for (size_t outlen : outlens) {
        for (size_t inlen : inlens) {
            // The seed is the length itself, so inputs of different lengths do not merely extend
            // one another.
            seq_seed(in, inlen, uint32_t(inlen));
            hash(outlen, nullptr, 0, in, inlen, md);
            // Digests are absorbed as they are produced, the unkeyed one before the keyed one. The
            // expected value depends on this order and on the order of both loops.
            update(&ctx, md, outlen);
            // The key is as long as the output and is seeded with that length.
            seq_seed(key, outlen, uint32_t(outlen));
            hash(outlen, key, outlen, in, inlen, md);
            update(&ctx, md, outlen);
        }
    }
    final(md, &ctx);
    return to_hex(md, 32);
}

TEST(Blake2Cores, Rfc7693SelfTest) {
    // The extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments. The input lengths include exactly one block and one byte more, 128 and 129 here
    // and 64 and 65 for BLAKE2s.
    EXPECT_EQ((selftest<BLAKE2B_STATE, BLAKE2B_PARAM>(
                  BLAKE2b_param_defaults, BLAKE2b_param_set_digest_length, BLAKE2b_param_set_key_length, BLAKE2b_init,
                  BLAKE2b_init_key, BLAKE2b_update, BLAKE2b_final, {20, 32, 48, 64}, {0, 3, 128, 129, 255, 1024})),
              "c23a7800d98123bd10f506c61e29da5603d763b8bbad2e737f5e765a7bccd475");
    EXPECT_EQ((selftest<BLAKE2S_STATE, BLAKE2S_PARAM>(
                  BLAKE2s_param_defaults, BLAKE2s_param_set_digest_length, BLAKE2s_param_set_key_length, BLAKE2s_init,
                  BLAKE2s_init_key, BLAKE2s_update, BLAKE2s_final, {16, 20, 28, 32}, {0, 3, 64, 65, 255, 1024})),
              "6a411f08ce25adcdfb02aba641451cec53c598b24f4fc787fbdc88797f4c1dfe");
}

// Salt and personalisation change the hash and fill their whole field; a
// shorter value is the same as one padded with zeros.
TEST(Blake2Cores, SaltAndPersonalisationFields) {
    auto b2s = [](const Bytes& salt, const Bytes& pers) {
        BLAKE2S_PARAM P;
        BLAKE2s_param_defaults(&P);
        // The salt field starts out full of 0xff, so the setter has to clear what the given value
        // does not cover. If it copied only the given bytes, the empty salt would not give the
        // plain digest.
        std::memset(P.salt, 0xff, sizeof P.salt);
        BLAKE2s_param_set_salt(&P, salt.data(), salt.size());
        BLAKE2s_param_set_personal(&P, pers.data(), pers.size());
        BLAKE2S_STATE s;
        BLAKE2s_init(&s, &P);
        BLAKE2s_update(&s, "abc", 3);
        unsigned char md[32];
        BLAKE2s_final(md, &s);
        return to_hex(md, 32);
    };
    const std::string plain = "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982";  // RFC 7693 B
    EXPECT_EQ(b2s({}, {}), plain);
    EXPECT_NE(b2s(hex("01"), {}), plain);
    // The salt field of BLAKE2s is 8 bytes, so 01 alone must equal 01 followed by seven zeros.
    EXPECT_EQ(b2s(hex("01"), {}), b2s(hex("0100000000000000"), {}));
    // The same byte in the other field must give another hash, which shows that the two setters
    // write to different places.
    EXPECT_NE(b2s({}, hex("01")), b2s(hex("01"), {}));
}

// An update of exactly one block stays buffered; final compresses it as the
// last block (the answer is the one-update digest of the same bytes).
TEST(Blake2Cores, AWholeBlockStaysBufferedForFinal) {
    BLAKE2B_STATE s;
    ASSERT_EQ(varl_blake2b512_begin(&s), 1);
    Bytes block(128, 0x61);
    BLAKE2b_update(&s, block.data(), block.size());
    // BLAKE2 marks its last block when compressing it, so a full buffer cannot be processed until
    // it is known whether more data follows. The byte counter t[0] is still 0 because it moves
    // only when a block is compressed.
    EXPECT_EQ(s.buflen, 128u);
    EXPECT_EQ(s.t[0], 0u);
    unsigned char md[64];
    BLAKE2b_final(md, &s);
    BLAKE2B_STATE t;
    varl_blake2b512_begin(&t);
    // The same 128 bytes one at a time fill the buffer by another route and must arrive at the
    // same last block.
    for (uint8_t b : block) BLAKE2b_update(&t, &b, 1);
    unsigned char md2[64];
    BLAKE2b_final(md2, &t);
    EXPECT_EQ(to_hex(md, 64), to_hex(md2, 64));
}

}  // namespace
