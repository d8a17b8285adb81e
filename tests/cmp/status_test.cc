// Status texts and printing, the log (the context's callback, queued errors
// handed over, the BIO writer, reading log lines back) and the small
// octet-string helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/cmp_impl.h"
#include "support/cmp_messages.h"
#include "varnel/err.h"

namespace {

using namespace cmp_test;
using Pkisi = Owned<VARL_CMP_PKISI, VARL_CMP_PKISI_release>;
using Ctx = Owned<VARL_CMP_CTX, VARL_CMP_CTX_free>;

// One printer case: status, bits and the first of texts go into VARL_CMP_PKISI_make, further texts
// are appended, and want is the whole output, so separators and the singular or plural label are
// pinned too.
struct PrintRow {
    int status;
    int bits;
    std::vector<const char*> texts;
    const char* want;
};

TEST(CmpStatus, PrintingStatusInformation) {
    // Failure bits count from the low end of the int: bits 0 and 9 give badAlg and badPOP, in that
    // order. Without bits the printer says so, except for status 0.
    const PrintRow rows[] = {
        {2, (1 << 0) | (1 << 9), {"no way"}, "PKIStatus: rejection; PKIFailureInfo: badAlg, badPOP; StatusString: \"no way\""},
        {2, 0, {}, "PKIStatus: rejection; <no failure info>"},
        {0, 0, {}, "PKIStatus: accepted"},
        {1, 1 << 26, {}, "PKIStatus: granted with modifications; PKIFailureInfo: duplicateCertReq"},
        {3, 0, {"a", "b"}, "PKIStatus: waiting; <no failure info>; StatusStrings: \"a\", \"b\""},
        {6, 0, {}, "PKIStatus: key update warning - update already done for the cert; <no failure info>"},
    };
    for (const PrintRow& r : rows) {
        Pkisi si(VARL_CMP_PKISI_make(r.status, r.bits, r.texts.empty() ? nullptr : r.texts[0]));
        ASSERT_NE(si, nullptr);
        // VARL_CMP_PKISI_make takes a single text, so the loop starts at the second one.
        for (size_t i = 1; i < r.texts.size(); i++)
            ASSERT_EQ(varl_cmp_utf8_list_add_text(si->statusString, r.texts[i], -1), 1);
        char buf[256];
        ASSERT_NE(VARL_CMP_snprint_PKIStatusInfo(si.get(), buf, sizeof buf), nullptr) << r.want;
        EXPECT_STREQ(buf, r.want);
        // Exactly fitting works, one byte less does not.
        const size_t need = std::strlen(r.want) + 1;
        // The size includes the terminating NUL: "PKIStatus: accepted" has 19 characters, so 20
        // bytes succeed and 19 give null.
        EXPECT_NE(VARL_CMP_snprint_PKIStatusInfo(si.get(), buf, need), nullptr) << r.want;
        EXPECT_EQ(VARL_CMP_snprint_PKIStatusInfo(si.get(), buf, need - 1), nullptr) << r.want;
    }
    ERR_empty_queue();
    char buf[64];
    // Status 7 has no text, so the call fails and puts the number into the error data. That data
    // is read while this error is still the newest; the null argument below queues another.
    EXPECT_EQ(varl_cmp_format_status(7, 0, nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_ERROR_PARSING_PKISTATUS);
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_with_data(&data, &flags);
    EXPECT_STREQ(data, "PKIStatus: invalid=7");
    EXPECT_EQ(VARL_CMP_snprint_PKIStatusInfo(nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_NULL_ARGUMENT);
    ERR_empty_queue();
}

// Failure 26 is 1 << 26 in the int, but a BIT STRING counts from the top of its first byte: 26 is
// byte 3 with mask 0x80 >> 2 = 0x20, and bits 27 to 31 are the 5 unused ones.
TEST(CmpStatus, MadeStatusInformation) {
    Pkisi si(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_rejection, 1 << 26, nullptr));
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(si->statusString, nullptr);
    EXPECT_EQ(varl_cmp_pkisi_failure_bits(si.get()), 1 << 26);
    EXPECT_EQ(varl_cmp_pkisi_check_pkifailureinfo(si.get(), 26), 1);
    EXPECT_EQ(varl_cmp_pkisi_check_pkifailureinfo(si.get(), 25), 0);
    EXPECT_EQ(varl_cmp_pkisi_read_status(si.get()), 2);
    // failInfo BIT STRING: 4 bytes, bit 26 set, 5 unused bits.
    EXPECT_EQ(encode(VARL_CMP_PKISI_encode, si.get()),
              seq({tamzel_test::hex("020102"), tamzel_test::hex("03050500000020")}));
    ERR_empty_queue();
    // 26 was accepted above and 27 is refused, so 26 is the last valid index.
    EXPECT_EQ(varl_cmp_pkisi_check_pkifailureinfo(si.get(), 27), -1);
    EXPECT_EQ(newest_reason(), CMP_R_INVALID_ARGS);
    Pkisi plain(VARL_CMP_PKISI_make(0, 0, "fine"));
    EXPECT_EQ(plain->failInfo, nullptr);
    EXPECT_EQ(varl_cmp_pkisi_failure_bits(plain.get()), 0);
    // Without failInfo the check gives -1, not 0, so callers have to compare with 1 rather than
    // test for non-zero. The bits of such an object are 0; -1 is kept for a null one.
    EXPECT_EQ(varl_cmp_pkisi_check_pkifailureinfo(plain.get(), 0), -1);
    EXPECT_EQ(varl_cmp_pkisi_failure_bits(nullptr), -1);
    ERR_empty_queue();
}

TEST(CmpStatus, LevelsOfLogText) {
    const struct {
        const char* text;
        int level;
    } rows[] = {{"CMP WARN: x", 4}, {"ERROR: y", 3}, {"DEBUG:", 7}, {"warn: z", -1},
                {"INFORM: z", -1},  {"no colon", -1}, {"CMP NOTE: n", 5}};
    // A level needs its exact upper-case name and a colon, with "CMP " allowed in front; lower
    // case, a longer word or no colon gives -1.
    for (const auto& r : rows)
        EXPECT_EQ(varl_cmp_level_from_text(r.text), r.level) << r.text;
}

TEST(CmpStatus, SplittingLogLines) {
    int level;
    char* func;
    char* file;
    int line;
    const char* text = "do_it:cmp.c:42:ERROR: went wrong";
    const char* msg = varl_cmp_log_split_metadata(text, &level, &func, &file, &line);
    EXPECT_STREQ(msg, "went wrong");
    EXPECT_EQ(level, 3);
    EXPECT_STREQ(func, "do_it");
    EXPECT_STREQ(file, "cmp.c");
    EXPECT_EQ(line, 42);
    // After a successful split the caller owns the copies of func and file.
    CRYPTO_mem_release(func, __FILE__, __LINE__);
    CRYPTO_mem_release(file, __FILE__, __LINE__);
    // A text without the complete func:file:line:level prefix comes back as the same pointer, with
    // func and file null, so there is nothing to release. "INFO: hello" still yields its level, 6.
    const char* plain[] = {"INFO: hello", "f:file:x1:ERROR: m", "f:file:7:LOUD: m", "nothing"};
    const int levels[] = {6, -1, -1, -1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(varl_cmp_log_split_metadata(plain[i], &level, &func, &file, &line), plain[i]);
        EXPECT_EQ(level, levels[i]) << plain[i];
        EXPECT_EQ(func, nullptr);
        EXPECT_EQ(file, nullptr);
    }
}

// The log callback has no user argument, so collect reaches its vector through this pointer. It
// refers to a local of the running test and must be set before anything is logged.
std::vector<std::string>* g_lines;
int g_result = 1;
int collect(const char* func, const char*, int, int level, const char* msg) {
    g_lines->push_back(std::string(func) + "|" + std::to_string(level) + "|" + msg);
    return g_result;
}

TEST(CmpStatus, ContextLogAndReportedErrors) {
    std::vector<std::string> lines;
    g_lines = &lines;
    g_result = 1;
    Ctx ctx(VARL_CMP_CTX_new(nullptr, nullptr));
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(varl_cmp_ctx_log(VARL_CMP_LOG_INFO, ctx.get(), "f", "x.c", 1, "no callback %d", 1), 1);
    ASSERT_EQ(VARL_CMP_CTX_set_log_cb(ctx.get(), collect), 1);
    // A message beyond the context's verbosity is dropped but counts as success, whereas an empty
    // or overlong one below returns 0. None of them reaches the callback, so only "n=5" is
    // recorded.
    EXPECT_EQ(varl_cmp_ctx_log(VARL_CMP_LOG_DEBUG, ctx.get(), "f", "x.c", 1, "too verbose"), 1);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(varl_cmp_ctx_log(VARL_CMP_LOG_INFO, ctx.get(), nullptr, nullptr, 1, "n=%d", 5), 1);
    EXPECT_EQ(varl_cmp_ctx_log(VARL_CMP_LOG_INFO, ctx.get(), "f", "x.c", 1, "%s", ""), 0);
    const std::string huge(3000, 'x');
    EXPECT_EQ(varl_cmp_ctx_log(VARL_CMP_LOG_INFO, ctx.get(), "f", "x.c", 1, "%s", huge.c_str()), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "(unset function name)|6|n=5");

    // A callback that says stop takes exactly one error.
    lines.clear();
    ERR_empty_queue();
    VARL_RAISE_AS("first_fn", ERR_LIB_CMP, CMP_R_INVALID_ARGS);
    // The empty function name makes the report fall back to the library's name, and the data
    // follows the reason after a colon.
    VARL_RAISE_DATA_AS("", ERR_LIB_CMP, CMP_R_NULL_ARGUMENT, "k=%d", 3);
    g_result = 0;
    // The error shown to the callback is consumed even though it returned 0, so the next report
    // starts with the second one.
    VARL_CMP_CTX_report_errors(ctx.get());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "first_fn|3|invalid args");
    EXPECT_NE(ERR_peek_oldest_code(), 0u);
    g_result = 1;
    VARL_CMP_report_errors(collect);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "CMP routines|3|null argument:k=3");
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);

    // Below ERROR verbosity the errors stay queued.
    ASSERT_EQ(VARL_CMP_CTX_set_option(ctx.get(), VARL_CMP_CTX_OPTION_LOG_LEVEL, 2), 1);
    VARL_RAISE(ERR_LIB_CMP, CMP_R_INVALID_ARGS);
    VARL_CMP_CTX_report_errors(ctx.get());
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_NE(ERR_peek_oldest_code(), 0u);
    // Without a callback the queue is emptied all the same.
    VARL_CMP_report_errors(nullptr);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST(CmpStatus, LogToBio) {
    Bio out = pkcs7_test::new_sink();
    EXPECT_EQ(VARL_CMP_log_to_bio(out.get(), "f", "x.c", 1, VARL_CMP_LOG_ERR, "bad"), 1);
    EXPECT_EQ(VARL_CMP_log_to_bio(out.get(), "f", "x.c", 1, 9, "odd"), 1);
    EXPECT_EQ(pkcs7_test::contents(out.get()), "CMP error: bad\nCMP (unknown level): odd\n");
    EXPECT_EQ(VARL_CMP_log_start(), 1);
    EXPECT_EQ(VARL_CMP_log_stop(), 0);
}

TEST(CmpStatus, OctetStringHelpers) {
    ASN1_OCTET_STRING* s = nullptr;
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(varl_cmp_asn1_octet_string_set1_bytes(&s, bytes, 3), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ASN1_STRING_get_length(s), 3);
    // Setting a string to itself must keep it intact: the next call still copies its three bytes.
    EXPECT_EQ(varl_cmp_asn1_octet_string_set1(&s, s), 1);
    ASN1_OCTET_STRING* t = nullptr;
    ASSERT_EQ(varl_cmp_asn1_octet_string_set1(&t, s), 1);
    EXPECT_NE(t, s);
    EXPECT_EQ(std::memcmp(ASN1_STRING_data_ptr(t), bytes, 3), 0);
    // A null source is no error: it clears the target to null, as null bytes of length 0 do below.
    // Only a null target address fails.
    EXPECT_EQ(varl_cmp_asn1_octet_string_set1(&t, nullptr), 1);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(varl_cmp_asn1_octet_string_set1_bytes(&s, nullptr, 0), 1);
    EXPECT_EQ(s, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(varl_cmp_asn1_octet_string_set1(nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CMP_R_NULL_ARGUMENT);
    ERR_empty_queue();
}

}  // namespace
