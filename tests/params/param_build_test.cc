/*
 * Exercises parameter arrays through their whole life: pushed into a builder, turned into an
 * array, duplicated, merged, parsed from text, or set through helpers that take either a builder
 * or an array. VARL_PARAM_BLD_to_param hands over an array and leaves the builder empty, and the
 * caller must free the array with VARL_PARAM_destroy. Such an array ends with a null-key record
 * that also describes the block holding secret values, if there is one. Integers are stored in
 * host byte order, so they are turned around before being compared with hex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "amiga/standin.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_set.h"
#include "support/hex.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/param_build.h"
#include "support/exact_pool.h"

using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Values as stored in records (host order), written most significant first.
std::string native_hex(const void* p, size_t n) {
    std::vector<uint8_t> b(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    // Only the copy is reversed, so the record keeps its bytes. On a little-endian host the stored
    // ff 00 00 00 is shown as 000000ff.
    if constexpr (std::endian::native == std::endian::little) std::reverse(b.begin(), b.end());
    return to_hex(b);
}

// Owns the builder but not the arrays made from it; each array has to be destroyed by the test.
struct Bld {
    VARL_PARAM_BLD* b = VARL_PARAM_BLD_create();
    ~Bld() { VARL_PARAM_BLD_destroy(b); }
};

struct Bn {
    BIGNUM* n;
    // BN_hex2bn allocates a number when it finds a null pointer and otherwise writes into the
    // existing one, so n must be null before the call.
    explicit Bn(const char* hexdigits) : n(nullptr) { BN_hex2bn(&n, hexdigits); }
    ~Bn() { BN_destroy(n); }
};

TEST(ParamBuild, EmptyBuilderGivesOnlyTheEndRecord) {
    Bld bld;
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0].key, nullptr);
    // The end record carries this type even with no secret values; its data is then null and its
    // size 0.
    EXPECT_EQ(p[0].data_type, static_cast<unsigned>(VARL_PARAM_SECURE_BLOCK));
    EXPECT_EQ(p[0].data, nullptr);
    EXPECT_EQ(p[0].data_size, 0u);
    VARL_PARAM_destroy(p);
}

TEST(ParamBuild, LayoutOfRecordsAndData) {
    Bld bld;
    Bn num("0102030405060708090a0b0c0d0e0f1011121314");  // 20 bytes
    ASSERT_TRUE(VARL_PARAM_BLD_queue_int(bld.b, "i", -3));
    ASSERT_TRUE(VARL_PARAM_BLD_push_utf8_string(bld.b, "s", "hello", 0));
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld.b, "n", num.n));
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    // The data area begins after the three records and the end record, with their total size
    // rounded up to a multiple of 8.
    auto* area = reinterpret_cast<unsigned char*>(p) + (4 * sizeof(VARL_PARAM) + 7) / 8 * 8;
    EXPECT_EQ(p[0].data, area);
    // Each value starts on an 8-byte boundary. The int fills one unit, and "hello" with its NUL
    // takes 6 bytes and so another, which puts the number at offset 16.
    EXPECT_EQ(p[1].data, area + 8);
    EXPECT_EQ(p[2].data, area + 16);
    EXPECT_STREQ(static_cast<char*>(p[1].data), "hello");
    // The stored text is terminated, but the NUL is not part of data_size.
    EXPECT_EQ(p[1].data_size, 5u);
    EXPECT_EQ(p[2].data_size, 20u);
    EXPECT_EQ(native_hex(p[2].data, 20), "0102030405060708090a0b0c0d0e0f1011121314");
    int i = 0;
    ASSERT_TRUE(VARL_PARAM_read_int(&p[0], &i));
    EXPECT_EQ(i, -3);
    // A null pointer asks the reader to create the number, which the test then has to destroy.
    BIGNUM* back = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_bignum(&p[2], &back));
    EXPECT_EQ(BN_compare(back, num.n), 0);
    BN_destroy(back);
    EXPECT_EQ(p[3].key, nullptr);
    EXPECT_EQ(p[3].data_type, static_cast<unsigned>(VARL_PARAM_SECURE_BLOCK));
    VARL_PARAM_destroy(p);
    // The builder is empty again and can be reused.
    ASSERT_TRUE(VARL_PARAM_BLD_queue_uint64(bld.b, "u", 7));
    VARL_PARAM* q = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q[0].key, "u");
    EXPECT_EQ(q[1].key, nullptr);
    VARL_PARAM_destroy(q);
}

TEST(ParamBuild, PaddedBigNumbers) {
    Bld bld;
    Bn three("abcdef");
    // The value takes three bytes, so a width of 2 is refused and a width of 4 adds one leading
    // zero.
    EXPECT_FALSE(VARL_PARAM_BLD_push_BN_pad(bld.b, "n", three.n, 2));
    ASSERT_TRUE(VARL_PARAM_BLD_push_BN_pad(bld.b, "n", three.n, 4));
    // A null number is accepted and stored as zeros of the given width.
    ASSERT_TRUE(VARL_PARAM_BLD_push_BN_pad(bld.b, "z", nullptr, 3));
    Bn neg("-01");
    // Negative numbers are refused, because the padded form has no place for a sign.
    EXPECT_FALSE(VARL_PARAM_BLD_push_BN_pad(bld.b, "m", neg.n, 4));
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(native_hex(p[0].data, 4), "00abcdef");
    EXPECT_EQ(to_hex(static_cast<uint8_t*>(p[1].data), 3), "000000");
    EXPECT_EQ(p[2].key, nullptr);  // the refused items left nothing
    VARL_PARAM_destroy(p);
}

TEST(ParamBuild, SecureBigNumbersGoToTheSecretBlock) {
    Bld bld;
    Bn secret("1122334455");
    // The flag on the number decides where the value goes; the push call is the same one used for
    // ordinary numbers.
    BN_add_flags(secret.n, BN_FLAG_SECURE);
    ASSERT_TRUE(VARL_PARAM_BLD_queue_int(bld.b, "i", 1));
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld.b, "d", secret.n));
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[2].data_type, static_cast<unsigned>(VARL_PARAM_SECURE_BLOCK));
    // The end record points to the start of the secret block. With a single secret value that is
    // also the address of the value itself.
    EXPECT_EQ(p[2].data, p[1].data);
    // Five bytes of value are rounded up to one 8-byte unit.
    EXPECT_EQ(p[2].data_size, 8u);
    EXPECT_EQ(native_hex(p[1].data, 5), "1122334455");
    VARL_PARAM_destroy(p);
}

TEST(ParamBuild, PointersAndOctets) {
    Bld bld;
    char text[] = "pointed";
    unsigned char bytes[] = {1, 2, 3};
    // Pointer records keep the address and do not copy the text, so text and bytes must outlive
    // the array. A size of 0 means the string's own length, here 7.
    ASSERT_TRUE(VARL_PARAM_BLD_push_utf8_ptr(bld.b, "p", text, 0));
    ASSERT_TRUE(VARL_PARAM_BLD_push_octet_ptr(bld.b, "q", bytes, 3));
    // Unlike the pointer record before it, this one copies the three bytes into the array's data
    // area.
    ASSERT_TRUE(VARL_PARAM_BLD_push_octet_string(bld.b, "o", bytes, 3));
    ASSERT_TRUE(VARL_PARAM_BLD_queue_double(bld.b, "d", 1.5));
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    const char* s = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_utf8_ref(&p[0], &s));
    EXPECT_EQ(s, text);
    EXPECT_EQ(p[0].data_size, 7u);
    const void* v = nullptr;
    size_t len = 0;
    ASSERT_TRUE(VARL_PARAM_read_octet_ref(&p[1], &v, &len));
    EXPECT_EQ(v, bytes);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::memcmp(p[2].data, bytes, 3), 0);
    double d = 0;
    ASSERT_TRUE(VARL_PARAM_read_double(&p[3], &d));
    EXPECT_EQ(d, 1.5);

    // A duplicate has the same values in its own block.
    VARL_PARAM* dup = VARL_PARAM_duplicate(p);
    ASSERT_NE(dup, nullptr);
    ASSERT_TRUE(VARL_PARAM_read_utf8_ref(&dup[0], &s));
    EXPECT_EQ(s, text);
    EXPECT_NE(dup[2].data, p[2].data);
    EXPECT_EQ(std::memcmp(dup[2].data, bytes, 3), 0);
    ASSERT_TRUE(VARL_PARAM_read_double(&dup[3], &d));
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(dup[4].data_type, static_cast<unsigned>(VARL_PARAM_SECURE_BLOCK));
    VARL_PARAM_destroy(dup);
    VARL_PARAM_destroy(p);
    EXPECT_EQ(VARL_PARAM_duplicate(nullptr), nullptr);
}

TEST(ParamBuild, NullStringsAreEmptyOrZeroFilled) {
    Bld bld;
    // A null string with size 0 becomes an empty string that still has its NUL, so data can be
    // read as text.
    ASSERT_TRUE(VARL_PARAM_BLD_push_utf8_string(bld.b, "s", nullptr, 0));
    // With a size given, null stands for that many zero bytes. The comparison below covers four
    // bytes, the three zeros and the NUL after them.
    ASSERT_TRUE(VARL_PARAM_BLD_push_utf8_string(bld.b, "t", nullptr, 3));
    ASSERT_TRUE(VARL_PARAM_BLD_push_utf8_ptr(bld.b, "p", nullptr, 0));
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0].data_size, 0u);
    EXPECT_EQ(static_cast<const char*>(p[0].data)[0], '\0');
    EXPECT_EQ(p[1].data_size, 3u);
    EXPECT_EQ(std::memcmp(p[1].data, "\0\0\0", 4), 0);
    // Starts as non-null so that the check shows the reader really stored a null pointer and did
    // not just leave s alone.
    const char* s = "x";
    ASSERT_TRUE(VARL_PARAM_read_utf8_ref(&p[2], &s));
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(p[2].data_size, 0u);
    VARL_PARAM_destroy(p);
}

TEST(ParamBuild, DuplicateKeepsSecretValuesInItsSecretBlock) {
    Bld bld;
    Bn secret("0102030405060708090a");
    BN_add_flags(secret.n, BN_FLAG_SECURE);
    ASSERT_TRUE(VARL_PARAM_BLD_queue_int(bld.b, "i", 7));
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld.b, "k", secret.n));
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    VARL_PARAM* dup = VARL_PARAM_duplicate(p);
    ASSERT_NE(dup, nullptr);
    // Refers into dup, so it must not be used after dup is destroyed.
    const VARL_PARAM& end = dup[2];
    ASSERT_EQ(end.data_type, static_cast<unsigned>(VARL_PARAM_SECURE_BLOCK));
    ASSERT_NE(end.data, nullptr);
    // Ten bytes of value round up to two 8-byte units, 16 in all.
    EXPECT_EQ(end.data_size, 16u);
    auto* block = static_cast<const unsigned char*>(end.data);
    // The sole secret value sits at the start of the secret block, while the int is checked below
    // to be elsewhere.
    EXPECT_EQ(dup[1].data, block);
    EXPECT_EQ(native_hex(dup[1].data, 10), "0102030405060708090a");
    EXPECT_EQ(std::memcmp(dup[1].data, p[1].data, 10), 0);
    // Ordinary values stay in the record block.
    EXPECT_NE(dup[0].data, block);
    int i = 0;
    ASSERT_TRUE(VARL_PARAM_read_int(&dup[0], &i));
    EXPECT_EQ(i, 7);
    VARL_PARAM_destroy(dup);
    VARL_PARAM_destroy(p);
}

TEST(ParamBuild, AllocationFailuresNameTheirFunction) {
    tamzel_test::ExactPool exact;
    int v = 1;
    VARL_PARAM arr[] = {VARL_PARAM_make_int("v", &v), VARL_PARAM_make_terminator()};
    Bld bld;
    // Queued before any failure is armed, so the builder has content when the conversion is made
    // to fail.
    ASSERT_TRUE(VARL_PARAM_BLD_queue_int(bld.b, "a", 1));
    struct Case {
        const char* function;
        std::function<bool()> call;  // true when the call failed
    } cases[] = {
        {"param_push", [&] { return VARL_PARAM_BLD_queue_int(bld.b, "b", 2) == 0; }},
        {"VARL_PARAM_BLD_to_param", [&] { return VARL_PARAM_BLD_to_param(bld.b) == nullptr; }},
        {"varl_param_buf_alloc", [&] { return VARL_PARAM_duplicate(arr) == nullptr; }},
        {"VARL_PARAM_merge", [&] { return VARL_PARAM_merge(arr, arr) == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ERR_empty_queue();
        // Armed anew for each row and cleared straight after the call, so that reading the error
        // and the next row's setup are not affected.
        amiga::standin::fail("AllocPooled", 0, 1);
        EXPECT_TRUE(c.call());
        amiga::standin::clear_failures();
        const char* fn = nullptr;
        EXPECT_EQ(ERR_peek_newest_function(&fn), ERR_PACK_CODE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE));
        EXPECT_STREQ(fn, c.function);
    }
    ERR_empty_queue();
}

TEST(ParamBuild, DuplicateTerminatesStrings) {
    // There is no NUL after the three characters. The duplicate has to add one, or reading it as a
    // string below would run past the data.
    char s[] = {'a', 'b', 'c'};
    VARL_PARAM src[] = {VARL_PARAM_make_utf8_string("s", s, 3), VARL_PARAM_make_terminator()};
    VARL_PARAM* dup = VARL_PARAM_duplicate(src);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(static_cast<char*>(dup[0].data), "abc");
    VARL_PARAM_destroy(dup);
}

TEST(ParamBuild, MergeSortsWithoutCaseAndPrefersTheSecondArray) {
    int a = 1, b1 = 2, b2 = 3, g = 4;
    // "Beta" here and "beta" in the second array count as the same key. The merge keeps one record
    // for them, taken from the second array, so four inputs give three results.
    VARL_PARAM p1[] = {VARL_PARAM_make_int("alpha", &a), VARL_PARAM_make_int("Beta", &b1),
                       VARL_PARAM_make_terminator()};
    VARL_PARAM p2[] = {VARL_PARAM_make_int("gamma", &g), VARL_PARAM_make_int("beta", &b2),
                       VARL_PARAM_make_terminator()};
    VARL_PARAM* m = VARL_PARAM_merge(p1, p2);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m[0].key, "alpha");
    EXPECT_STREQ(m[1].key, "beta");
    EXPECT_EQ(m[1].data, &b2);  // data is shared, not copied
    EXPECT_STREQ(m[2].key, "gamma");
    EXPECT_EQ(m[3].key, nullptr);
    // Frees the merged records; the values are locals of this test and are not affected.
    VARL_PARAM_destroy(m);
    // Null is also the answer when there is nothing to merge, so a null result does not by itself
    // mean that memory ran out.
    EXPECT_EQ(VARL_PARAM_merge(nullptr, nullptr), nullptr);
    VARL_PARAM empty[] = {VARL_PARAM_make_terminator()};
    EXPECT_EQ(VARL_PARAM_merge(empty, empty), nullptr);
}

TEST(ParamBuild, MergeTakesAtMost128FromEach) {
    // The records borrow their keys through c_str. All names must be in place before the arrays
    // are built, because growing this vector could move the strings and leave the keys dangling.
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%03d", i);
        names.emplace_back(name);
    }
    std::vector<int> v(400);
    std::vector<VARL_PARAM> p1, p2;
    // Each array gets 200 distinct keys, so none are joined as duplicates and the result of 256
    // comes from the limit alone, 128 + 128.
    for (int i = 0; i < 200; ++i) {
        p1.push_back(VARL_PARAM_make_int(names[i].c_str(), &v[i]));
        p2.push_back(VARL_PARAM_make_int(names[200 + i].c_str(), &v[200 + i]));
    }
    p1.push_back(VARL_PARAM_make_terminator());
    p2.push_back(VARL_PARAM_make_terminator());
    VARL_PARAM* m = VARL_PARAM_merge(p1.data(), p2.data());
    ASSERT_NE(m, nullptr);
    size_t n = 0;
    while (m[n].key) ++n;
    EXPECT_EQ(n, 256u);
    VARL_PARAM_destroy(m);
}

// One text conversion: the type and size of the definition, the key and text given, and the
// expected outcome. A def_size of 0 lets the text choose the size, and a key of "hexn" looks up
// "n" but reads the text as hexadecimal.
struct TextCase {
    const char* what;
    unsigned type;
    size_t def_size;
    const char* key;
    const char* value;
    bool ok;
    const char* stored;  // most significant first for integers, else as bytes
    size_t size;
};

// Free-size signed values get the fewest bytes that keep their sign. 128 needs two, since 80 alone
// would read as -128, and -129 becomes ff7f for the same reason, while -1 fits in ff. Unsigned
// values need no sign bit, so 256 is 0100. A fixed size pads the value, as ff becomes 000000ff in
// four bytes, or refuses it, as 256 in one byte.
const TextCase kTexts[] = {
    {"hex into 4-byte unsigned", VARL_PARAM_UNSIGNED_INTEGER, 4, "hexn", "ff", true, "000000ff", 4},
    {"-1 signed, free size", VARL_PARAM_INTEGER, 0, "n", "-1", true, "ff", 1},
    {"256 unsigned, free size", VARL_PARAM_UNSIGNED_INTEGER, 0, "n", "256", true, "0100", 2},
    {"128 signed, free size", VARL_PARAM_INTEGER, 0, "n", "128", true, "0080", 2},
    {"-129 signed, free size", VARL_PARAM_INTEGER, 0, "n", "-129", true, "ff7f", 2},
    {"0x10 decimal form", VARL_PARAM_UNSIGNED_INTEGER, 0, "n", "0x10", true, "10", 1},
    {"negative unsigned", VARL_PARAM_UNSIGNED_INTEGER, 0, "n", "-5", false, nullptr, 0},
    {"too large for the definition", VARL_PARAM_UNSIGNED_INTEGER, 1, "n", "256", false, nullptr, 0},
    {"not a number", VARL_PARAM_INTEGER, 0, "n", "zz", false, nullptr, 0},
    {"second sign", VARL_PARAM_INTEGER, 0, "n", "--5", false, nullptr, 0},
    {"sign after 0x", VARL_PARAM_INTEGER, 0, "n", "0x-5", false, nullptr, 0},
    {"second sign in hex", VARL_PARAM_INTEGER, 0, "hexn", "--5", false, nullptr, 0},
    {"negative hex", VARL_PARAM_INTEGER, 0, "hexn", "-5", true, "fb", 1},
    {"text after the digits", VARL_PARAM_INTEGER, 0, "n", "12abc", false, nullptr, 0},
    {"text after hex digits", VARL_PARAM_UNSIGNED_INTEGER, 0, "hexn", "12g", false, nullptr, 0},
    {"sign alone", VARL_PARAM_INTEGER, 0, "n", "-", false, nullptr, 0},
};

TEST(ParamText, Integers) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.what);
        VARL_PARAM defs[] = {{"n", c.type, nullptr, c.def_size, VARL_PARAM_UNMODIFIED}, VARL_PARAM_make_terminator()};
        VARL_PARAM out{};
        int found = -1;
        int ok = VARL_PARAM_allocate_from_text(&out, defs, c.key, c.value, std::strlen(c.value), &found);
        // The key is found in every row, also where the text is refused. That lets a caller tell a
        // bad value from an unknown key.
        EXPECT_EQ(found, 1);
        ASSERT_EQ(ok, c.ok ? 1 : 0);
        // A refused row has no value to compare or free.
        if (!ok) continue;
        EXPECT_EQ(out.data_size, c.size);
        EXPECT_EQ(native_hex(out.data, out.data_size), c.stored);
        // The converted value is a separate block that belongs to the caller.
        VARL_free(out.data);
    }
}

TEST(ParamText, StringsOctetsAndUnknownKeys) {
    VARL_PARAM defs[] = {{"s", VARL_PARAM_UTF8_STRING, nullptr, 0, VARL_PARAM_UNMODIFIED},
                         {"o", VARL_PARAM_OCTET_STRING, nullptr, 0, VARL_PARAM_UNMODIFIED},
                         VARL_PARAM_make_terminator()};
    VARL_PARAM out{};
    ASSERT_TRUE(VARL_PARAM_allocate_from_text(&out, defs, "s", "abc", 3, nullptr));
    EXPECT_EQ(out.data_size, 3u);
    // Compares four bytes to include the NUL, which data_size does not count.
    EXPECT_EQ(std::memcmp(out.data, "abc", 4), 0);
    VARL_free(out.data);
    // The hex form of a key is not accepted for text records, even though "s" itself is defined.
    EXPECT_FALSE(VARL_PARAM_allocate_from_text(&out, defs, "hexs", "abc", 3, nullptr));
    // The length argument decides how much is taken, so two of the three characters are stored.
    ASSERT_TRUE(VARL_PARAM_allocate_from_text(&out, defs, "o", "xyz", 2, nullptr));
    EXPECT_EQ(out.data_size, 2u);
    EXPECT_EQ(std::memcmp(out.data, "xy", 2), 0);
    VARL_free(out.data);
    // Colons between the bytes are skipped: eight characters give three octets.
    ASSERT_TRUE(VARL_PARAM_allocate_from_text(&out, defs, "hexo", "01:02:03", 8, nullptr));
    EXPECT_EQ(to_hex(static_cast<uint8_t*>(out.data), out.data_size), "010203");
    VARL_free(out.data);
    EXPECT_FALSE(VARL_PARAM_allocate_from_text(&out, defs, "hexo", "0g", 2, nullptr));
    int found = -1;
    // An unknown key fails like a bad value, but found is set to 0.
    EXPECT_FALSE(VARL_PARAM_allocate_from_text(&out, defs, "missing", "1", 1, &found));
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(VARL_PARAM_allocate_from_text(nullptr, defs, "s", "1", 1, &found));
}

// Hexadecimal octets go through the hex reader whatever their length.
TEST(ParamText, HexOctets) {
    VARL_PARAM defs[] = {{"o", VARL_PARAM_OCTET_STRING, nullptr, 0, VARL_PARAM_UNMODIFIED}, VARL_PARAM_make_terminator()};
    // Digits must come in pairs, so one or three digits fail, and so does a half pair after a
    // colon. A lone colon is accepted and gives no bytes.
    struct {
        const char* value;
        bool ok;
        const char* bytes;
    } const rows[] = {{"z", false, nullptr},  {"a", false, nullptr},   {"abc", false, nullptr}, {"0g", false, nullptr},
                      {"", true, ""},        {"ab:c", false, nullptr}, {"ab:cd", true, "abcd"}, {":", true, ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        VARL_PARAM out{};
        int ok = VARL_PARAM_allocate_from_text(&out, defs, "hexo", r.value, std::strlen(r.value), nullptr);
        ASSERT_EQ(ok, r.ok ? 1 : 0);
        if (!ok) continue;
        EXPECT_EQ(to_hex(static_cast<uint8_t*>(out.data), out.data_size), r.bytes);
        VARL_free(out.data);
    }
    // Drops whatever the refused rows recorded, so that it cannot show up in a later test.
    ERR_empty_queue();
}

TEST(ParamSet, BuilderOrArray) {
    int v = 0;
    VARL_PARAM arr[] = {VARL_PARAM_make_int("a", &v), VARL_PARAM_make_terminator()};
    // The helper takes a builder or an array and the other argument is null. With an array it
    // writes into the record whose key matches.
    EXPECT_TRUE(varl_param_put_int(nullptr, arr, "a", 9));
    EXPECT_EQ(v, 9);
    // A key that the array does not hold counts as success, since the caller simply did not ask
    // for that value.
    EXPECT_TRUE(varl_param_put_int(nullptr, arr, "missing", 9));
    unsigned char nb[2];
    VARL_PARAM barr[] = {VARL_PARAM_make_bignum("n", nb, sizeof nb), VARL_PARAM_make_terminator()};
    Bn one("01");
    // Four padded bytes do not fit the two-byte buffer. With width 2 the same number is stored as
    // 0001.
    EXPECT_FALSE(varl_param_put_bignum_padded(nullptr, barr, "n", one.n, 4));
    EXPECT_TRUE(varl_param_put_bignum_padded(nullptr, barr, "n", one.n, 2));
    EXPECT_EQ(native_hex(nb, 2), "0001");
    Bld bld;
    // With a builder each value is appended, so "s" becomes the second record below.
    EXPECT_TRUE(varl_param_put_int(bld.b, nullptr, "a", 5));
    EXPECT_TRUE(varl_param_put_utf8_string(bld.b, nullptr, "s", "x"));
    VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld.b);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p[1].key, "s");
    VARL_PARAM_destroy(p);
}

TEST(ParamBn, WriteBignumPadsAndSizes) {
    Bn n("0102");
    unsigned char buf[4];
    VARL_PARAM p = VARL_PARAM_make_bignum("n", buf, sizeof buf);
    ASSERT_TRUE(VARL_PARAM_write_bignum(&p, n.n));
    // The number is padded to the whole buffer, so the size reported is 4 although the value needs
    // two bytes.
    EXPECT_EQ(p.return_size, 4u);
    EXPECT_EQ(native_hex(buf, 4), "00000102");
    VARL_PARAM small = VARL_PARAM_make_bignum("n", buf, 1);
    EXPECT_FALSE(VARL_PARAM_write_bignum(&small, n.n));
    // The refused write still reports the size required, so the caller can retry with a larger
    // buffer.
    EXPECT_EQ(small.return_size, 2u);
    // No data pointer turns the write into a size query, which succeeds and reports the smallest
    // size that holds the number.
    VARL_PARAM query = VARL_PARAM_make_bignum("n", nullptr, 0);
    EXPECT_TRUE(VARL_PARAM_write_bignum(&query, n.n));
    EXPECT_EQ(query.return_size, 2u);
    Bn neg("-5");
    EXPECT_FALSE(VARL_PARAM_write_bignum(&p, neg.n));
    int i;
    VARL_PARAM wrong = VARL_PARAM_make_int("i", &i);
    EXPECT_FALSE(VARL_PARAM_write_bignum(&wrong, n.n));
}

}  // namespace
