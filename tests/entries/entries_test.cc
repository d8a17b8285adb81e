// The hand-written entries of interface "main": each one called through its
// slot and compared with the direct call it stands for.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "amiga/standin.h"
#include "internal/err.h"
#include "internal/http.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "support/opener.h"
#include "internal/runtime.h"
#include "support/exact_pool.h"
#include "support/vectors.h"
#include "tamzel/tamzel.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/http.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa.h"
#include "varnel/ssl.h"
#include "varnel/x509.h"

using tamzel_test::call_slot;
using tamzel_test::main_interface;

namespace {

// ---- extra-data classes ----

std::vector<long> g_new_calls;
// Logs just argl, the value given at registration, so the log tells which registration's callback
// has run.
void note_new(void*, void*, CRYPTO_EX_RECORD*, int, long argl, void*) { g_new_calls.push_back(argl); }

// Each slot fixes a class that the direct call takes as an argument. The test registers through
// the slot, then works directly on the expected class; a slot tied to another class would leave
// the callback log empty.
TEST(Entries, ExIndexSlotsUseTheirClass) {
    const struct {
        unsigned slot;
        int cls;
    } cases[] = {
        {slot::CRYPTO_alloc_ex_index_bio, CRYPTO_EX_INDEX_BIO},
        {slot::CRYPTO_alloc_ex_index_ssl, CRYPTO_EX_INDEX_SSL},
        {slot::CRYPTO_alloc_ex_index_ssl_session, CRYPTO_EX_INDEX_SSL_SESSION},
        {slot::CRYPTO_alloc_ex_index_ssl_ctx, CRYPTO_EX_INDEX_SSL_CTX},
        {slot::CRYPTO_alloc_ex_index_ui, CRYPTO_EX_INDEX_UI},
        {slot::CRYPTO_alloc_ex_index_x509, CRYPTO_EX_INDEX_X509},
        {slot::CRYPTO_alloc_ex_index_x509_store_ctx, CRYPTO_EX_INDEX_X509_STORE_CTX},
        {slot::CRYPTO_alloc_ex_index_dh, CRYPTO_EX_INDEX_DH},
        {slot::CRYPTO_alloc_ex_index_dsa, CRYPTO_EX_INDEX_DSA},
        {slot::CRYPTO_alloc_ex_index_rsa, CRYPTO_EX_INDEX_RSA},
        {slot::CRYPTO_alloc_ex_index_engine, CRYPTO_EX_INDEX_ENGINE},
    };
    for (const auto& c : cases) {
        // The mark carries the class number: class 5 would be logged as 7005, so a callback from
        // another case cannot pass for this one.
        const long mark = 7000 + c.cls;
        const int idx = call_slot<int>(main_interface(), c.slot, mark, static_cast<void*>(nullptr),
                                       static_cast<CRYPTO_EX_new_fn>(&note_new), static_cast<CRYPTO_EX_dup_fn>(nullptr),
                                       static_cast<CRYPTO_EX_free_fn>(nullptr));
        ASSERT_GE(idx, 0) << c.cls;
        // The next index of the class follows the slot's.
        const int next = CRYPTO_alloc_ex_index(c.cls, 0, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(next, idx + 1) << c.cls;
        // A new object of the class sees the slot's callback, exactly once.
        g_new_calls.clear();
        CRYPTO_EX_RECORD rec{};
        int object = 0;
        ASSERT_EQ(CRYPTO_init_ex_data(c.cls, &object, &rec), 1);
        EXPECT_EQ(g_new_calls, std::vector<long>{mark}) << c.cls;
        CRYPTO_release_ex_data(c.cls, &object, &rec);
        // Both indexes are given back, so that the callback registered in this round does not stay
        // behind in the class.
        CRYPTO_free_ex_index(c.cls, next);
        CRYPTO_free_ex_index(c.cls, idx);
    }
}

// ---- initialisation ----

TEST(Entries, InitSlotsSucceedAndRepeat) {
    // The slots take no arguments; options is the mask that gives the direct call the same effect,
    // and ssl picks the function that receives it. Masks combine by OR: the algorithms row is
    // ciphers 0x4 | digests 0x8 = 0xc, and its config variant adds 0x40 to make 0x4c.
    const struct {
        unsigned slot;
        uint64_t options;
        bool ssl;
    } cases[] = {
        {slot::VARNEL_init_crypto_no_config, 0x80, false},
        {slot::VARNEL_init_crypto_strings, 0x2, false},
        {slot::VARNEL_init_crypto_algorithms, 0xc, false},
        {slot::VARNEL_init_crypto_algorithms_config, 0x4c, false},
        {slot::VARNEL_init_crypto_ciphers, 0x4, false},
        {slot::VARNEL_init_crypto_digests, 0x8, false},
        {slot::VARNEL_init_crypto_engine_dynamic, 0x400, false},
        {slot::VARNEL_init_crypto_engine_1000, 0x1000, false},
        {slot::VARNEL_init_crypto_engine_builtin, 0x800, false},
        {slot::VARNEL_init_crypto_engine_4000, 0x4000, false},
        {slot::VARNEL_init_crypto_engine_2000, 0x2000, false},
        {slot::VARNEL_init_crypto_engine_200, 0x200, false},
        {slot::VARNEL_init_ssl_strings, 0x200002, true},
        {slot::VARNEL_init_ssl_default, 0, true},
    };
    for (const auto& c : cases) {
        const int direct = c.ssl ? VARNEL_init_ssl(c.options, nullptr) : VARNEL_init_crypto(c.options, nullptr);
        EXPECT_EQ(direct, 1) << std::hex << c.options;
        EXPECT_EQ(call_slot<int>(main_interface(), c.slot), 1) << std::hex << c.options;
        // The direct call has already asked for the same options, so even the first slot call
        // repeats finished work; a repeat must still report 1.
        EXPECT_EQ(call_slot<int>(main_interface(), c.slot), 1) << std::hex << c.options;
    }
}

// The strings option shows: the error texts are loaded.
TEST(Entries, InitStringsLoadsErrorTexts) {
    ASSERT_EQ(call_slot<int>(main_interface(), slot::VARNEL_init_crypto_strings), 1);
    // A reason of 0 leaves just the library in the packed code, which is enough to look up the
    // library's text.
    EXPECT_NE(ERR_library_text(ERR_PACK_CODE(ERR_LIB_HTTP, 0)), nullptr);
}

// ---- copies under the glue's source name ----

struct Seen {
    std::string file;
    int line = 0;
};
// Holds the latest allocation alone, so file and line must be checked before the next copy
// overwrites them.
Seen g_seen;
// The one hook that records its origin. A null file becomes an empty text, because a std::string
// must not be built from a null pointer.
void* hook_alloc(size_t n, const char* file, int line) {
    g_seen = {file ? file : "", line};
    return std::malloc(n);
}
void* hook_realloc(void* p, size_t n, const char*, int) { return std::realloc(p, n); }
// The three hooks belong together: a block that came from malloc has to be resized and released by
// the same C heap.
void hook_free(void* p, const char*, int) { std::free(p); }

TEST(Entries, CopiesCarryTheGlueSourceName) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* lib = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ASSERT_NE(lib, nullptr);
    amiga::Interface* iface = amiga::extended(lib)->IMain;
    void* saved = amiga::data_base_register();
    // The library calls made directly below, such as CRYPTO_mem_set_hooks and VARL_free, find this
    // opener's data through the register. The previous value is put back before the library is
    // closed, so the register does not keep pointing at a closed opener.
    amiga::set_data_base_register(iface->Data.EnvironmentVector);
    ASSERT_EQ(CRYPTO_mem_set_hooks(hook_alloc, hook_realloc, hook_free), 1);

    char* s = call_slot<char*>(iface, slot::CRYPTO_clone_string_glue, "abc");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc");
    // The slot is given no file or line; the entry supplies its own fixed pair, and that pair is
    // what reaches the allocation hook.
    EXPECT_EQ(g_seen.file, "src/tamzel_glue");
    EXPECT_EQ(g_seen.line, 2845);
    // The copy came from hook_alloc, so it is freed while the hooks and this opener's data base
    // are still in place.
    VARL_free(s);

    // The zero in the middle shows that the copy goes by length: a string copy would stop after
    // the first byte and lose the 2.
    const unsigned char bytes[3] = {1, 0, 2};
    auto* m = static_cast<unsigned char*>(
        call_slot<void*>(iface, slot::CRYPTO_memdup_glue, static_cast<const void*>(bytes), sizeof bytes));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::memcmp(m, bytes, sizeof bytes), 0);
    EXPECT_EQ(g_seen.file, "src/tamzel_glue");
    EXPECT_EQ(g_seen.line, 19764);
    VARL_free(m);

    // The limit of 2 cuts the text to "ab", and the copy still gets a terminator, which the string
    // comparison relies on.
    char* n = call_slot<char*>(iface, slot::CRYPTO_clone_string_n_glue, "abcdef", size_t{2});
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "ab");
    EXPECT_EQ(g_seen.file, "src/tamzel_glue");
    EXPECT_EQ(g_seen.line, 19799);
    VARL_free(n);

    // NULL in gives NULL out, as in the direct calls.
    EXPECT_EQ(call_slot<char*>(iface, slot::CRYPTO_clone_string_glue, static_cast<const char*>(nullptr)), nullptr);
    // The length of 4 does not matter when the source is null: nothing is read and no block is
    // handed out.
    EXPECT_EQ(call_slot<void*>(iface, slot::CRYPTO_memdup_glue, static_cast<const void*>(nullptr), size_t{4}), nullptr);

    amiga::set_data_base_register(saved);
    exec->CloseLibrary(lib);
}

// ---- the retired one-call error entry ----

TEST(Entries, RetiredErrorEntryRecordsOrigin) {
    // Starts from an empty queue, so that the oldest entry taken below is the one this call puts
    // there.
    ERR_empty_queue();
    // 123 is the function number of the old calling form. It shows up in none of the results: the
    // code is packed from library and reason 65 alone.
    call_slot<void>(main_interface(), slot::ERR_put_error_obsolete, ERR_LIB_HTTP, 123, 65, "peer.c", 42);
    const char *file = nullptr, *function = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    const uint32_t code = ERR_take_oldest_full(&file, &line, &function, &data, &flags);
    EXPECT_EQ(code, ERR_PACK_CODE(ERR_LIB_HTTP, 65));
    EXPECT_STREQ(file, "peer.c");
    EXPECT_EQ(line, 42);
    // The function name is a fixed text of the entry, since the caller can pass a number but no
    // name.
    EXPECT_STREQ(function, "LIB_OBSOLETE_ERR_put_error");
    // One entry was taken and nothing is left, so the call recorded exactly one error.
    EXPECT_EQ(ERR_take_oldest_code(), 0u);
}

// ---- URL parts ----

TEST(Entries, ShortUrlParseMatchesFullParse) {
    for (const char* url : {"https://example.com:8443/a/b", "http://host/", "http://h", "ftp://x/", "https://[::1]/p",
                            "http://u@h:99/q?x#f"}) {
        char *h1 = nullptr, *p1 = nullptr, *path1 = nullptr;
        int ssl1 = -1;
        // The direct call passes null for the parts that the short slot has no argument for, which
        // leaves the same four outputs on both sides.
        const int r1 = VARL_HTTP_parse_url(url, &ssl1, nullptr, &h1, &p1, nullptr, &path1, nullptr, nullptr);
        char *h2 = nullptr, *p2 = nullptr, *path2 = nullptr;
        // Starting at -1 exposes a flag that was never written, because a successful direct parse
        // gives 0 or 1.
        int ssl2 = -1;
        // Drops errors from the direct call, so that the check for a refused URL sees those of the
        // slot alone.
        ERR_empty_queue();
        const int r2 = call_slot<int>(main_interface(), slot::VARL_HTTP_parse_url_short, url, &h2, &p2, &path2, &ssl2);
        EXPECT_EQ(r2, r1) << url;
        if (r1 == 1) {
            EXPECT_STREQ(h2, h1) << url;
            EXPECT_STREQ(p2, p1) << url;
            EXPECT_STREQ(path2, path1) << url;
            EXPECT_EQ(ssl2, ssl1) << url;
        } else {
            EXPECT_NE(ERR_peek_oldest_code(), 0u) << url;
        }
        VARL_free(h1);
        VARL_free(p1);
        VARL_free(path1);
        VARL_free(h2);
        VARL_free(p2);
        VARL_free(path2);
    }
    char *h = nullptr, *p = nullptr, *path = nullptr;
    int ssl = 0;
    // The loop compares two parsers that could be wrong in the same way, so one URL is also
    // checked against fixed texts.
    ASSERT_EQ(call_slot<int>(main_interface(), slot::VARL_HTTP_parse_url_short, "https://example.com:8443/a/b", &h, &p,
                             &path, &ssl),
              1);
    EXPECT_STREQ(h, "example.com");
    EXPECT_STREQ(p, "8443");
    EXPECT_STREQ(path, "/a/b");
    EXPECT_EQ(ssl, 1);
    VARL_free(h);
    VARL_free(p);
    VARL_free(path);
}

// ---- name hash and cipher flags ----

TEST(Entries, NameDirHashMatchesDirectCall) {
    X509_NAME* name = X509_NAME_create();
    ASSERT_NE(name, nullptr);
    const auto* cn = reinterpret_cast<const unsigned char*>("Entries Test");
    // The first -1 lets the call measure the text itself, the second appends the entry at the end
    // of the name, and 0 starts a new set for it.
    ASSERT_EQ(X509_NAME_add_entry_from_txt(name, "CN", ASN1_CHARS_BYTE, cn, -1, -1, 0), 1);
    // The slot takes just the name; the nulls stand for the default library context, no property
    // query and no success flag.
    const unsigned long direct = X509_NAME_dir_hash(name, nullptr, nullptr, nullptr);
    // 0 is also what a failed hash returns, so this rules out that the next check compares two
    // failures.
    EXPECT_NE(direct, 0ul);
    EXPECT_EQ(call_slot<unsigned long>(main_interface(), slot::X509_NAME_dir_hash_default,
                                       static_cast<const X509_NAME*>(name)),
              direct);
    X509_NAME_release(name);
}

TEST(Entries, ContextCipherFlags) {
    // CBC reads all 16 bytes of the iv, while GCM with its default length takes the first 12, so
    // one buffer serves both.
    const unsigned char key[16] = {}, iv[16] = {};
    for (const EVP_CIPHER* c : {EVP_builtin_aes_128_gcm(), EVP_builtin_aes_128_cbc()}) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        ASSERT_EQ(EVP_CipherInitEngine(ctx, c, nullptr, key, iv, 1), 1);
        // The slot does in one call what takes two here: get the cipher from the context, then
        // read its flags.
        const unsigned long direct = EVP_CIPHER_flags_of(EVP_CIPHER_CTX_cipher_of(ctx));
        EXPECT_EQ(call_slot<unsigned long>(main_interface(), slot::EVP_CIPHER_CTX_cipher_flags,
                                           static_cast<const EVP_CIPHER_CTX*>(ctx)),
                  direct);
        EVP_CIPHER_CTX_dispose(ctx);
    }
    // The authenticated bit tells GCM from CBC.
    EXPECT_NE(EVP_CIPHER_flags_of(EVP_builtin_aes_128_gcm()) & 0x200000, 0ul);
    // Together with the line above this proves that the two flag words differ, so a slot that
    // returned one constant could not pass the loop.
    EXPECT_EQ(EVP_CIPHER_flags_of(EVP_builtin_aes_128_cbc()) & 0x200000, 0ul);
}

// ---- scrypt: 32-bit N, r, p and the split form ----

// RFC 7914 section 12, the first vector: P = "", S = "", N = 16, r = 1, p = 1.
const unsigned char kScrypt16[64] = {
    0x77, 0xd6, 0x57, 0x62, 0x38, 0x65, 0x7b, 0x20, 0x3b, 0x19, 0xca, 0x42, 0xc1, 0x8a, 0x04, 0x97,
    0xf1, 0x6b, 0x48, 0x44, 0xe3, 0x07, 0x4a, 0xe8, 0xdf, 0xdf, 0xfa, 0x3f, 0xed, 0xe2, 0x14, 0x42,
    0xfc, 0xd0, 0x06, 0x9d, 0xed, 0x09, 0x48, 0xf8, 0x32, 0x6a, 0x75, 0x3a, 0x0f, 0xc8, 0x1f, 0x17,
    0xe8, 0xd3, 0xe0, 0xfb, 0x2e, 0x0d, 0x36, 0x28, 0xcf, 0x35, 0xe2, 0x0c, 0x38, 0xd1, 0x89, 0x06};

TEST(Entries, ScryptSlotWidensWords) {
    unsigned char direct[64] = {}, via[64] = {};
    const auto* salt = reinterpret_cast<const unsigned char*>("");
    // The direct call is checked against the published vector first; if the slot then differs, the
    // difference arose on the way through the slot. The 0 after p selects the default memory
    // limit.
    ASSERT_EQ(EVP_PBE_scrypt_default("", 0, salt, 0, 16, 1, 1, 0, direct, sizeof direct), 1);
    EXPECT_EQ(std::memcmp(direct, kScrypt16, 64), 0);
    // The braces fix the width of each argument: N, r and p go in as 32-bit words, the memory
    // limit as 64 bits. A bare 16 would be an int.
    ASSERT_EQ(call_slot<int>(main_interface(), slot::EVP_PBE_scrypt_default, "", size_t{0}, salt, size_t{0},
                             uint32_t{16}, uint32_t{1}, uint32_t{1}, uint64_t{0}, via, sizeof via),
              1);
    EXPECT_EQ(std::memcmp(via, kScrypt16, 64), 0);
    // N must be a power of two above 1, in the slot as in the direct call.
    EXPECT_EQ(call_slot<int>(main_interface(), slot::EVP_PBE_scrypt_default, "", size_t{0}, salt, size_t{0},
                             uint32_t{15}, uint32_t{1}, uint32_t{1}, uint64_t{0}, via, sizeof via),
              EVP_PBE_scrypt_default("", 0, salt, 0, 15, 1, 1, 0, direct, sizeof direct));
}

TEST(Entries, ScryptSplitPair) {
    auto* iface = main_interface();
    unsigned char key[64] = {};
    const auto* salt = reinterpret_cast<const unsigned char*>("");
    // The argument list is split in two. This half stores the salt length, the output buffer with
    // its size, the library context and the property string; the buffer must stay alive until the
    // second call writes to it.
    void* rec = call_slot<void*>(iface, slot::EVP_PBE_scrypt_ex_pack, size_t{0}, key, sizeof key,
                                 static_cast<VARL_LIBRARY_CONTEXT*>(nullptr), static_cast<const char*>(nullptr));
    ASSERT_NE(rec, nullptr);
    // Takes the remaining arguments and the record, and fills key through the pointer stored
    // there. The record is used up by this call and must not be passed on again or freed by the
    // caller.
    ASSERT_EQ(call_slot<int>(iface, slot::EVP_PBE_scrypt_ex_split, "", size_t{0}, salt, uint64_t{16}, uint64_t{1},
                             uint64_t{1}, uint64_t{0}, rec),
              1);
    EXPECT_EQ(std::memcmp(key, kScrypt16, 64), 0);
    // Without a record nothing is called.
    ERR_empty_queue();
    // N = 15 is not a power of two, so these arguments would not give a key even with a record.
    EXPECT_EQ(call_slot<int>(iface, slot::EVP_PBE_scrypt_ex_split, "", size_t{0}, salt, uint64_t{15}, uint64_t{1},
                             uint64_t{1}, uint64_t{0}, static_cast<void*>(nullptr)),
              0);
    // The empty queue shows that the 0 came from the missing record and not from a derivation that
    // looked at its parameters.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// The record with no consumer here: its three words, in order.
TEST(Entries, ThreeWordRecord) {
    // The arguments are 32-bit words, but the record is read as host-width words, so each one is
    // widened when it is stored.
    auto* w = static_cast<uintptr_t*>(
        call_slot<void*>(main_interface(), slot::VARNEL_pack_three_words, uint32_t{1}, uint32_t{0xFFFFFFFF}, uint32_t{3}));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 1u);
    // Checks widening without a sign: on a 64-bit host a sign-extended word would read
    // 0xFFFFFFFFFFFFFFFF.
    EXPECT_EQ(w[1], 0xFFFFFFFFu);
    EXPECT_EQ(w[2], 3u);
    tamzel::rt::free(w);  // the caller's to free, from the opener's pool
}

// ---- argument arrays against variable argument lists ----

// The array form: 4 bytes an int, a pointer in its host width, no padding.
struct Words {
    // Arguments lie back to back: i(42).p("x") on a 64-bit host gives 4 + 8 = 12 bytes, with the
    // pointer starting at offset 4. It may be unaligned there, so a reader has to copy it out.
    std::vector<unsigned char> b;
    Words& i(int v) { return put(&v, sizeof v); }
    Words& p(const void* v) { return put(&v, sizeof v); }
    // Appends raw bytes. For a pointer that is the address, not the text behind it, so the text
    // must outlive the slot call.
    Words& put(const void* v, size_t n) {
        const auto* c = static_cast<const unsigned char*>(v);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    // Valid until the next argument is added, which may move the buffer. Without any arguments the
    // address may be null and must not be read.
    const void* data() const { return b.data(); }
};

std::string mem_text(BIO* mem) {
    char* p = nullptr;
    // Points p at the sink's own bytes and returns their count, without consuming them. The bytes
    // have no terminator, so the string is built from the count; a count of 0 or less gives an
    // empty string.
    long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

// Turns a raw vector into a variadic function type. A must list the fixed parameters of the slot
// and nothing more, because on some platforms variable arguments travel differently from fixed
// ones.
template <class R, class... A>
auto vslot(unsigned s) {
    return reinterpret_cast<R (*)(amiga::Interface*, A..., ...)>(main_interface()->Vectors[s]);
}

TEST(Entries, FormatArrayMatchesVariableArguments) {
    auto* iface = main_interface();
    const Words w = Words().i(42).p("x");
    BIO* a = BIO_create(BIO_sink_memory());
    BIO* b = BIO_create(BIO_sink_memory());
    // The result is the number of characters written: "42-x" has 4.
    EXPECT_EQ(call_slot<int>(iface, slot::BIO_vformat, a, "%d-%s", w.data()), 4);
    EXPECT_EQ((vslot<int, BIO*, const char*>(slot::BIO_format)(iface, b, "%d-%s", 42, "x")), 4);
    EXPECT_EQ(mem_text(a), "42-x");
    EXPECT_EQ(mem_text(b), "42-x");
    BIO_release(a);
    BIO_release(b);

    char buf1[16], buf2[16];
    // The count leaves out the terminator, so a result of 4 means that 5 of the 16 bytes are used.
    EXPECT_EQ(call_slot<int>(iface, slot::BIO_vformat_into, buf1, sizeof buf1, "%d-%s", w.data()), 4);
    EXPECT_EQ((vslot<int, char*, size_t, const char*>(slot::BIO_format_into)(iface, buf2, sizeof buf2, "%d-%s", 42,
                                                                             "x")),
              4);
    EXPECT_STREQ(buf1, "42-x");
    EXPECT_STREQ(buf2, "42-x");
    // Too small a buffer fails the same way in both forms.
    EXPECT_EQ(call_slot<int>(iface, slot::BIO_vformat_into, buf1, size_t{3}, "%d-%s", w.data()), -1);
    // Three bytes cannot hold four characters and a terminator. The result is -1 and not the
    // length needed, which is where this differs from the C library's snprintf.
    EXPECT_EQ((vslot<int, char*, size_t, const char*>(slot::BIO_format_into)(iface, buf2, size_t{3}, "%d-%s", 42, "x")),
              -1);
}

// Peeks, so the entry stays in the queue for the checks that follow. The text belongs to the
// queue, hence the copy; an entry without text gives an empty string.
std::string newest_data() {
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_line_data(nullptr, nullptr, &data, &flags);
    return data ? data : "";
}

TEST(Entries, ErrorTextArrayMatchesVariableArguments) {
    auto* iface = main_interface();
    const Words w = Words().i(42).p("x");
    ERR_empty_queue();
    // Opens the entry that the next call fills in; filling without opening would write into
    // whatever entry is newest.
    ERR_open_entry();
    call_slot<void>(iface, slot::ERR_fill_entry_v, ERR_LIB_HTTP, 65, "%d-%s", w.data());
    EXPECT_EQ(newest_data(), "42-x");
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_HTTP, 65));
    ERR_open_entry();
    // Library, reason and format are the fixed parameters; 42 and "x" go through the variable
    // part. Reason 66 instead of 65 lets the newest code prove that this call filled the second
    // entry.
    vslot<void, int, int, const char*>(slot::ERR_fill_entry)(iface, ERR_LIB_HTTP, 66, "%d-%s", 42, "x");
    EXPECT_EQ(newest_data(), "42-x");
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_HTTP, 66));

    const Words texts = Words().p("a").p("bc");
    // 2 is the number of strings in the array. They are joined to the text already in the entry:
    // "42-x" + "a" + "bc" gives "42-xabc".
    call_slot<void>(iface, slot::ERR_append_data_v, 2, texts.data());
    const std::string once = newest_data();
    EXPECT_EQ(once, "42-xabc");
    vslot<void, int>(slot::ERR_append_data)(iface, 2, "a", "bc");
    // The second call adds to the same entry again, so the expected text is "42-xabcabc".
    EXPECT_EQ(newest_data(), once + "abc");
    ERR_empty_queue();
}

// ---- HTTP request context entries ----

struct Rctx {
    // One memory sink serves as both the write and the read side. It has to be declared before
    // rctx, because members are initialised in the order of their declaration and rctx is built
    // from it.
    BIO* out = BIO_create(BIO_sink_memory());
    VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(out, out, 0);
    // The request context goes first, since it was built on the sink; the sink is released after
    // it.
    ~Rctx() {
        VARL_HTTP_REQ_CTX_destroy(rctx);
        BIO_release(out);
    }
};

TEST(Entries, AsnPostRequestLine) {
    for (const char* method : {"POST", "GET", "post"}) {
        Rctx x;
        ASSERT_NE(x.rctx, nullptr);
        ASSERT_EQ(call_slot<int>(main_interface(), slot::VARL_HTTP_REQ_CTX_set_asn1_post, x.rctx, method, "/ocsp"), 1);
        // The comparison is exact: "post" in lower case counts as not POST, and the request line
        // then starts with GET.
        const bool post = std::strcmp(method, "POST") == 0;
        EXPECT_EQ(x.rctx->method_POST, post ? 1 : 0) << method;
        EXPECT_EQ(x.rctx->expect_asn1, 1);
        EXPECT_EQ(x.rctx->expected_ct, nullptr);
        EXPECT_EQ(x.rctx->keep_alive, 0);
        EXPECT_EQ(mem_text(x.rctx->mem), std::string(post ? "POST" : "GET") + " /ocsp HTTP/1.0\r\n") << method;
    }
    // A path that would end the request line is refused after the first step.
    Rctx x;
    ERR_empty_queue();
    // The space in "/a b" would end the path early in the request line, so the call returns 0.
    EXPECT_EQ(call_slot<int>(main_interface(), slot::VARL_HTTP_REQ_CTX_set_asn1_post, x.rctx, "POST", "/a b"), 0);
    // The ASN.1 expectation is set before the path is looked at and is not undone, so a refused
    // call leaves the context changed.
    EXPECT_EQ(x.rctx->expect_asn1, 1);
    EXPECT_EQ(call_slot<int>(main_interface(), slot::VARL_HTTP_REQ_CTX_set_asn1_post,
                             static_cast<VARL_HTTP_REQ_CTX*>(nullptr), "POST", "/"),
              0);
}

// A fresh context has sent nothing: decoding fails as in the direct call.
TEST(Entries, StepDecodeSlotsOnFreshContext) {
    for (unsigned s : {slot::VARL_HTTP_REQ_CTX_step_decode_crl, slot::VARL_HTTP_REQ_CTX_step_decode_x509}) {
        // Two contexts, so that the direct call cannot alter the state in which the slot finds its
        // own.
        Rctx a, b;
        void* direct_out = nullptr;
        void* via_out = nullptr;
        ERR_empty_queue();
        // The slots have their item built in, while the direct call needs it as an argument: the
        // CRL item for the CRL slot, the certificate item for the other.
        const int direct = VARL_HTTP_REQ_CTX_step_decode(a.rctx, reinterpret_cast<ASN1_VALUE**>(&direct_out),
                                                         s == slot::VARL_HTTP_REQ_CTX_step_decode_crl ? X509_CRL_item()
                                                                                                      : X509_item());
        const uint32_t direct_code = ERR_peek_newest_code();
        ERR_empty_queue();
        EXPECT_EQ(call_slot<int>(main_interface(), s, b.rctx, &via_out), direct) << s;
        // Equal results alone would not show that both failed at the same point, so the newest
        // error codes are compared too.
        EXPECT_EQ(ERR_peek_newest_code(), direct_code) << s;
        EXPECT_EQ(via_out, nullptr);
        EXPECT_EQ(direct_out, nullptr);
    }
}

// ---- argument lists split over a record ----

BIGNUM* hexbn(const std::string& s) {
    // Starting from null makes BN_hex2bn create the number, which the caller then owns and must
    // destroy.
    BIGNUM* b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, s.c_str()), 0);
    return b;
}

TEST(Entries, X931SplitPairDerivesTheCavpKey) {
    const tamzel_test::VectorCase* found = nullptr;
    const auto cases = tamzel_test::load_vectors("nist-rsa/KeyGenRSA.rsp");
    for (const auto& c : cases)
        if (c.has("Xp") && c.section == "mod = 1024") {
            // Points into cases, which therefore has to stay alive and unchanged for the rest of
            // the test.
            found = &c;
            break;
        }
    ASSERT_NE(found, nullptr);
    const auto& c = *found;
    BIGNUM *xp1 = hexbn(c.str("xp1")), *xp2 = hexbn(c.str("xp2")), *xp = hexbn(c.str("Xp"));
    BIGNUM *xq1 = hexbn(c.str("xq1")), *xq2 = hexbn(c.str("xq2")), *xq = hexbn(c.str("Xq")), *e = hexbn(c.str("e"));
    BIGNUM *p = hexbn(c.str("p")), *q = hexbn(c.str("q"));
    auto* iface = main_interface();
    using B = const BIGNUM*;
    // xp1 is missing here because it is passed directly to the second call. B() makes each pointer
    // const, so that the argument types match those of the slot.
    void* rec = call_slot<void*>(iface, slot::RSA_X931_derive_key_pack, B(xp2), B(xp), B(xq1), B(xq2), B(xq), B(e),
                                 static_cast<BN_GENCB*>(nullptr));
    ASSERT_NE(rec, nullptr);
    RSA* key = RSA_create();
    BIGNUM* none = nullptr;
    // The four nulls are the places for the auxiliary primes, which the caller may leave out. The
    // record is used up here.
    ASSERT_EQ(call_slot<int>(iface, slot::RSA_X931_derive_key_split, key, none, none, none, none, B(xp1), rec), 1);
    // The derivation has no random part: the same starting values must lead to exactly the primes
    // of the vector.
    EXPECT_EQ(BN_compare(RSA_peek_p(key), p), 0);
    EXPECT_EQ(BN_compare(RSA_peek_q(key), q), 0);
    RSA_release(key);
    // No record: 0, and the key is untouched.
    RSA* other = RSA_create();
    EXPECT_EQ(call_slot<int>(iface, slot::RSA_X931_derive_key_split, other, none, none, none, none, B(xp1),
                             static_cast<void*>(nullptr)),
              0);
    EXPECT_EQ(RSA_peek_p(other), nullptr);
    RSA_release(other);
    for (BIGNUM* b : {xp1, xp2, xp, xq1, xq2, xq, e, p, q}) BN_destroy(b);
}

using HttpCb = VARL_HTTP_bio_cb_t;

// No network: an unusable URL fails before any connection, in the split
// form as in the direct call.
TEST(Entries, HttpGetSplitPair) {
    auto* iface = main_interface();
    // The scheme is not one the HTTP client accepts, and names under .invalid never resolve, so no
    // host could be reached in any case.
    const char* url = "ftp://example.invalid/x";
    ERR_empty_queue();
    BIO* direct = VARL_HTTP_get(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                0, 0);
    const uint32_t direct_code = ERR_peek_newest_code();
    EXPECT_EQ(direct, nullptr);
    EXPECT_NE(direct_code, 0u);
    ERR_empty_queue();
    // These values repeat the nulls and zeros of the direct call, so both forms fail for the same
    // reason.
    void* rec = call_slot<void*>(iface, slot::VARL_HTTP_get_pack, static_cast<void*>(nullptr), 0,
                                 static_cast<const VARNEL_PTR_STACK*>(nullptr), static_cast<const char*>(nullptr), 0,
                                 size_t{0}, 0);
    ASSERT_NE(rec, nullptr);
    const char* none = nullptr;
    BIO* nobio = nullptr;
    EXPECT_EQ(call_slot<BIO*>(iface, slot::VARL_HTTP_get_split, url, none, none, nobio, nobio, HttpCb{}, rec), nullptr);
    // The same code as from the direct call shows that the URL reached the same check through the
    // record.
    EXPECT_EQ(ERR_peek_newest_code(), direct_code);
    ERR_empty_queue();
    EXPECT_EQ(call_slot<BIO*>(iface, slot::VARL_HTTP_get_split, url, none, none, nobio, nobio, HttpCb{},
                              static_cast<void*>(nullptr)),
              nullptr);
    // The URL is the same bad one, yet no error is queued: without a record the slot returns
    // before the URL is parsed.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST(Entries, HttpTransferSplitPair) {
    auto* iface = main_interface();
    // Nulls with a type: a bare nullptr as a slot argument would carry its own type instead of
    // that of the pointer expected.
    const char* none = nullptr;
    BIO* nobio = nullptr;
    VARL_HTTP_REQ_CTX** noctx = nullptr;
    // No server and no BIO: refused before any connection.
    ERR_empty_queue();
    BIO* direct = VARL_HTTP_do_transfer(nullptr, nullptr, nullptr, "/", 0, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    const uint32_t direct_code = ERR_peek_newest_code();
    EXPECT_EQ(direct, nullptr);
    EXPECT_NE(direct_code, 0u);
    ERR_empty_queue();
    void* rec = call_slot<void*>(iface, slot::VARL_HTTP_do_transfer_pack, static_cast<void*>(nullptr), 0,
                                 static_cast<const VARNEL_PTR_STACK*>(nullptr), none, nobio, none, 0, size_t{0}, 0, 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(call_slot<BIO*>(iface, slot::VARL_HTTP_do_transfer_split, noctx, none, none, "/", 0, none, none, nobio,
                              nobio, HttpCb{}, rec),
              nullptr);
    // The matching code shows that the split call got as far as the check that refused the direct
    // one.
    EXPECT_EQ(ERR_peek_newest_code(), direct_code);
    ERR_empty_queue();
    EXPECT_EQ(call_slot<BIO*>(iface, slot::VARL_HTTP_do_transfer_split, noctx, none, none, "/", 0, none, none, nobio,
                              nobio, HttpCb{}, static_cast<void*>(nullptr)),
              nullptr);
    // The same arguments queued an error above; none now, so the missing record alone stopped the
    // call.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

}  // namespace

namespace {

// ---- one-shot key generation: array form against variable arguments ----

TEST(Entries, QuickKeygenArrayMatchesVariableArguments) {
    auto* iface = main_interface();
    using Ctx = VARL_LIBRARY_CONTEXT*;
    const char* noq = nullptr;
    // Context, property query and type are fixed parameters; what follows them depends on the
    // type, so it goes in the variable part.
    auto va = vslot<EVP_PKEY*, Ctx, const char*, const char*>(slot::EVP_PKEY_Q_keygen);
    // These two types need no further arguments, so an empty array is enough for the array form.
    const Words none;
    for (const char* type : {"ED25519", "x25519"}) {
        EVP_PKEY* a = call_slot<EVP_PKEY*>(iface, slot::EVP_PKEY_Q_vkeygen, Ctx{}, noq, type, none.data());
        EVP_PKEY* b = va(iface, Ctx{}, noq, type);
        ASSERT_NE(a, nullptr) << type;
        ASSERT_NE(b, nullptr) << type;
        // The two keys are generated independently and differ, so their sizes are what can be
        // compared.
        EXPECT_EQ(EVP_PKEY_query_bits(a), EVP_PKEY_query_bits(b)) << type;
        EVP_PKEY_release(a);
        EVP_PKEY_release(b);
    }
    // EC takes its group name from the list.
    const Words group = Words().p("P-256");
    EVP_PKEY* a = call_slot<EVP_PKEY*>(iface, slot::EVP_PKEY_Q_vkeygen, Ctx{}, noq, "EC", group.data());
    // The forms get different groups on purpose: 256 and 384 bits show that each read the name
    // from its own list and did not fall back on a default.
    EVP_PKEY* b = va(iface, Ctx{}, noq, "ec", "P-384");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(EVP_PKEY_query_bits(a), 256);
    EXPECT_EQ(EVP_PKEY_query_bits(b), 384);
    EVP_PKEY_release(a);
    EVP_PKEY_release(b);
    // A type without a rule is refused in both forms.
    for (int form = 0; form < 2; ++form) {
        // Cleared in each round, so that the oldest error comes from the form being tried.
        ERR_empty_queue();
        EVP_PKEY* k = form == 0 ? call_slot<EVP_PKEY*>(iface, slot::EVP_PKEY_Q_vkeygen, Ctx{}, noq, "DSA", none.data())
                                : va(iface, Ctx{}, noq, "DSA");
        EXPECT_EQ(k, nullptr);
        EXPECT_EQ(ERR_peek_oldest_code(), ERR_PACK_CODE(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT));
    }
    ERR_empty_queue();
}

// RSA takes a size_t bit count (lower-case type names are accepted).
constexpr size_t kRsaBits = 1024;
TEST(Entries, QuickKeygenRsaBits) {
    // Uses put and not i, because i stores an int: on a 64-bit host that is 4 bytes where a size_t
    // takes 8.
    const Words bits = Words().put(&kRsaBits, sizeof kRsaBits);
    EVP_PKEY* k = call_slot<EVP_PKEY*>(main_interface(), slot::EVP_PKEY_Q_vkeygen, static_cast<VARL_LIBRARY_CONTEXT*>(nullptr),
                                       static_cast<const char*>(nullptr), "rsa", bits.data());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_query_bits(k), 1024);
    EVP_PKEY_release(k);
}

}  // namespace

namespace {

// The consumer frees the record it is given (one pool block back); a pack
// that cannot get its block returns NULL.
TEST(Entries, SplitRecordIsFreedByItsConsumer) {
    tamzel_test::ExactPool exact;
    auto* iface = main_interface();
    unsigned char key[64] = {};
    const auto* salt = reinterpret_cast<const unsigned char*>("");
    // The first derivation loads what later ones reuse: count after it.
    EXPECT_EQ(EVP_PBE_scrypt_ex("", 0, salt, 0, 15, 1, 1, 0, key, sizeof key, nullptr, nullptr), 0);
    ERR_empty_queue();
    // The baseline for the later counts: the pack must raise it by one, and the split call must
    // bring it back.
    const long before = amiga::standin::live_pooled_blocks();
    void* rec = call_slot<void*>(iface, slot::EVP_PBE_scrypt_ex_pack, size_t{0}, key, sizeof key,
                                 static_cast<VARL_LIBRARY_CONTEXT*>(nullptr), static_cast<const char*>(nullptr));
    ASSERT_NE(rec, nullptr);
    // The record is a single block, so nothing besides it has to be freed when it is used up.
    EXPECT_EQ(amiga::standin::live_pooled_blocks(), before + 1);
    // A refused derivation (N not a power of two) still frees the record.
    EXPECT_EQ(call_slot<int>(iface, slot::EVP_PBE_scrypt_ex_split, "", size_t{0}, salt, uint64_t{15}, uint64_t{1},
                             uint64_t{1}, uint64_t{0}, rec),
              0);
    EXPECT_EQ(amiga::standin::live_pooled_blocks(), before);
    ERR_empty_queue();

    amiga::standin::fail("AllocPooled", 0, 1);
    EXPECT_EQ(call_slot<void*>(iface, slot::VARNEL_pack_three_words, uint32_t{1}, uint32_t{2}, uint32_t{3}), nullptr);
    // The failure is lifted before anything else runs, so that later allocations do not meet it.
    amiga::standin::clear_failures();
    // A failed pack leaves the count where it was, so no block stays behind without an owner.
    EXPECT_EQ(amiga::standin::live_pooled_blocks(), before);
}

}  // namespace
