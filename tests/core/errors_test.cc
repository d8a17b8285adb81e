/*
 * Provokes one failure at a time and checks what the error queue recorded for it: library, reason,
 * function name and sometimes a data string. The cases form a table of small actions run by a
 * single loop, which empties the queue before each one. A second test covers the opposite, calls
 * whose negative or null result is an answer and must leave the queue empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/strings.h"
#include "varnel/err.h"
#include "varnel/stack.h"

namespace {

struct Case {
    const char* what;
    // The actions capture the test's stacks and buffers by reference, so they must run before
    // those are released.
    std::function<void()> act;
    int lib;
    int reason;
    // The name as recorded, which may be an inner helper: VARNEL_sk_reserve is reported as
    // "sk_reserve".
    const char* function;
    const char* data;  // nullptr: not checked
};

TEST(Errors, RecordedWithLibraryReasonAndFunction) {
    // One element makes index 0 the sole valid one, so 5, -1 and 9 are all out of range.
    VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
    VARNEL_sk_append(st, "a");
    VARNEL_PTR_STACK* empty = VARNEL_sk_create_empty();
    unsigned char buf[2];
    // Too small on purpose: three bytes with separators, "01:02:03", need 8 characters and a
    // terminator.
    char text[4];
    size_t n = 0;
    long len = 0;
    const unsigned char bytes[] = {1, 2, 3};
    const Case cases[] = {
        {"pop empty", [&] { VARNEL_sk_pop(empty); }, 11, ERR_R_PASSED_INVALID_ARGUMENT, "VARNEL_sk_pop", nullptr},
        {"shift null", [&] { VARNEL_sk_shift(nullptr); }, 11, ERR_R_PASSED_NULL_PARAMETER, "VARNEL_sk_shift",
         nullptr},
        {"value range", [&] { VARNEL_sk_value(st, 5); }, 11, ERR_R_PASSED_INVALID_ARGUMENT, "VARNEL_sk_value",
         "i=5"},
        {"set range", [&] { VARNEL_sk_set(st, -1, "b"); }, 11, ERR_R_PASSED_INVALID_ARGUMENT, "VARNEL_sk_set",
         "i=-1"},
        {"delete range", [&] { VARNEL_sk_delete(st, 9); }, 11, ERR_R_PASSED_INVALID_ARGUMENT, "VARNEL_sk_delete",
         "loc=9"},
        {"zero null", [&] { VARNEL_sk_zero(nullptr); }, 11, ERR_R_PASSED_NULL_PARAMETER, "VARNEL_sk_zero", nullptr},
        {"insert null", [&] { VARNEL_sk_insert(nullptr, "x", 0); }, 15, ERR_R_PASSED_NULL_PARAMETER,
         "VARNEL_sk_insert", nullptr},
        {"reserve limit", [&] { VARNEL_sk_reserve(st, 0x3fffffff); }, 15, CRYPTO_R_TOO_MANY_RECORDS, "sk_reserve",
         nullptr},
        {"hex too short", [&] { VARNEL_hex_to_bytes("1", &len); }, 15, CRYPTO_R_HEX_STRING_TOO_SHORT,
         "varl_hexstr2buf_sep", nullptr},
        {"hex illegal", [&] { VARNEL_hex_to_bytes("0g", &len); }, 15, CRYPTO_R_ILLEGAL_HEX_DIGIT,
         "varl_hexstr2buf_sep", nullptr},
        {"hex odd", [&] { VARNEL_hex_to_bytes_into(buf, 2, &n, "abc", '\0'); }, 15, CRYPTO_R_ODD_NUMBER_OF_DIGITS,
         "hexstr2buf_sep", nullptr},
        {"hex room", [&] { VARNEL_hex_to_bytes_into(buf, 1, &n, "abcd", '\0'); }, 15, CRYPTO_R_TOO_SMALL_BUFFER,
         "hexstr2buf_sep", nullptr},
        {"text room", [&] { VARNEL_bytes_to_hex_into(text, sizeof text, &n, bytes, 3, ':'); }, 15,
         CRYPTO_R_TOO_SMALL_BUFFER, "buf2hexstr_sep", nullptr},
        {"memdup zero", [&] { VARL_memdup(bytes, 0); }, 15, ERR_R_MALLOC_FAILURE, "CRYPTO_memdup", nullptr},
    };
    for (const Case& c : cases) {
        // Without this, an error left by the previous case could satisfy a case that recorded
        // nothing.
        ERR_empty_queue();
        c.act();
        const char *file = nullptr, *function = nullptr, *data = nullptr;
        int line = 0, flags = 0;
        uint32_t code = ERR_peek_newest_full(&file, &line, &function, &data, &flags);
        EXPECT_EQ(ERR_LIBRARY_ID(code), c.lib) << c.what;
        EXPECT_EQ(ERR_REASON_ID(code), c.reason) << c.what;
        EXPECT_STREQ(function, c.function) << c.what;
        if (c.data) {
            EXPECT_STREQ(data, c.data) << c.what;
        }
    }
    // Keeps the last case's error from reaching later tests in the same process.
    ERR_empty_queue();
    VARNEL_sk_release(st);
    VARNEL_sk_release(empty);
}

TEST(Errors, QuietPathsRecordNothing) {
    ERR_empty_queue();
    VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
    VARNEL_sk_append(st, "a");
    EXPECT_EQ(VARNEL_sk_count(nullptr), -1);
    EXPECT_EQ(VARNEL_sk_remove_item(st, "zz"), nullptr);
    EXPECT_EQ(VARNEL_sk_lookup(st, "zz"), -1);
    EXPECT_EQ(VARL_malloc(0), nullptr);  // the hubs themselves record nothing
    VARNEL_sk_release(st);
    // The queue is emptied just once, at the top, so this single check covers every call above.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

}  // namespace
