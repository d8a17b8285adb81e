/*
 * Runs the hex dump, hex byte and trace writers against memory BIOs or counting callbacks and
 * compares the exact text, line count or return value. Reading a memory BIO back also empties it,
 * so one BIO can serve several checks in a row. The dump hands its callback one finished line per
 * call, which is how the tests count lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "varnel/core.h"

namespace {

std::string drain(BIO* b) {
    std::string out;
    char buf[512];
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

struct MemBio {
    BIO* b = BIO_new_ex(nullptr, BIO_sink_memory());
    ~MemBio() { BIO_release(b); }
};

TEST(HexDump, TwoLinesForTwentyBytes) {
    MemBio m;
    std::vector<unsigned char> data;
    for (int i = 0; i < 20; i++) data.push_back(static_cast<unsigned char>(0x30 + i));
    // Two bytes that cannot be printed replace 0x31 and 0x32 and must show as dots in the text
    // column.
    data[1] = 0x00;
    data[2] = 0x7f;
    int r = BIO_hexdump_plain(m.b, data.data(), 20);
    std::string out = drain(m.b);
    EXPECT_EQ(r, static_cast<int>(out.size()));
    EXPECT_EQ(out,
              "0000 - 30 00 7f 33 34 35 36 37-38 39 3a 3b 3c 3d 3e 3f   0..3456789:;<=>?\n"
              "0010 - 40 41 42 43" +
                  std::string(12 * 3, ' ') + "   @ABC\n");
}

TEST(HexDump, IndentSetsBytesPerLine) {
    // Indent, bytes on a full line.
    const std::pair<int, int> rows[] = {{-3, 16}, {6, 16}, {7, 15}, {10, 14}, {64, 1}, {100, 1}};
    unsigned char data[32] = {};
    for (auto [indent, per_line] : rows) {
        std::vector<size_t> lengths;
        BIO_hexdump_indented_cb(
            [](const void*, size_t len, void* arg) {
                static_cast<std::vector<size_t>*>(arg)->push_back(len);
                return 1;
            },
            &lengths, data, 32, indent);
        EXPECT_EQ(lengths.size(), static_cast<size_t>((32 + per_line - 1) / per_line)) << indent;
    }
    MemBio m;
    BIO_hexdump_indented(m.b, data, 14, 10);
    std::string out = drain(m.b);
    EXPECT_EQ(out.substr(0, 17), std::string(10, ' ') + "0000 - ");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(BIO_hexdump_plain(m.b, data, 0), 0);
}

TEST(HexDump, WriterErrorStops) {
    unsigned char data[40] = {};
    int calls = 0;
    // 40 bytes would need three lines, but the negative result of the first call ends the dump and
    // is returned unchanged.
    int r = BIO_hexdump_cb(
        [](const void*, size_t, void* arg) {
            ++*static_cast<int*>(arg);
            return -7;
        },
        &calls, data, 40);
    EXPECT_EQ(r, -7);
    EXPECT_EQ(calls, 1);
}

TEST(HexBytes, ColonsWidthAndIndent) {
    MemBio m;
    const unsigned char three[] = {0x01, 0x02, 0x03};
    // A line break follows every second byte and the next line starts with four spaces; the first
    // line gets no indent and the last byte no colon.
    EXPECT_EQ(BIO_write_hex_bytes(m.b, 4, 2, three, 3), 1);
    EXPECT_EQ(drain(m.b), "01:02:\n    03");
    const unsigned char one[] = {0xAB};
    EXPECT_EQ(BIO_write_hex_bytes(m.b, 4, 2, one, 1), 1);
    EXPECT_EQ(drain(m.b), "AB");
    EXPECT_EQ(BIO_write_hex_bytes(m.b, 4, 2, one, 0), 1);
    EXPECT_EQ(drain(m.b), "");
}

}  // namespace

namespace {

TEST(Trace, WriteOnAMemoryBio) {
    MemBio traced, out;
    BIO_put_extended_callback(traced.b, &BIO_trace_callback_ex);
    BIO_put_callback_argument(traced.b, reinterpret_cast<char*>(out.b));
    EXPECT_EQ(BIO_write_bytes(traced.b, "abcde", 5), 5);
    char prefix[64];
    snprintf(prefix, sizeof prefix, "BIO[%p]: ", static_cast<void*>(traced.b));
    std::string p = prefix;
    EXPECT_EQ(drain(out.b), p + "write(-1,5) - memory buffer\n" + p + "write return 1 processed: 5\n");
    // The callback writes to out, which is destroyed before traced because it was declared later.
    // Left in place, it would trace the release of traced into a freed BIO.
    BIO_put_extended_callback(traced.b, nullptr);
}

}  // namespace
