// The filters: buffering, line buffering, prefixes, read-back and pass-through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bio_fixture.h"

namespace bio_test {
namespace {


// The chain owns the filter and the BIO behind it. A Throttle is only pointed to, so tests declare
// it before the chain and it is destroyed after it.
Chain over(const BIO_meth* filter, BIO* next) { return Chain(BIO_chain_append(BIO_create(filter), next)); }

// Nothing reaches the throttle until the flush. For this filter BIO_CTRL_INFO gives the same
// number as the count of bytes waiting to be written.
TEST(BufferFilter, HoldsOutputUntilFlushed) {
    Throttle t;
    Chain b = over(BIO_filter_buffer(), throttled(&t));
    std::string data(100, 'a');
    EXPECT_EQ(BIO_write_bytes(b.get(), data.data(), 100), 100);
    EXPECT_TRUE(t.output.empty());
    EXPECT_EQ(BIO_wpending_count(b.get()), 100);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_INFO, 0, nullptr), 100);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(t.output, data);
    EXPECT_EQ(BIO_wpending_count(b.get()), 0);
}

// The buffer holds 4096 bytes and 7 are taken by the greeting, so a write of 5000 gets 4096 - 7 =
// 4089 accepted while the layer below refuses. The caller has to offer only the remaining bytes
// later. The next attempt finds the buffer full and returns -1.
TEST(BufferFilter, PassesWriteRetryUpAndFlushesThroughLater) {
    Throttle t;
    Chain b = over(BIO_filter_buffer(), throttled(&t));
    EXPECT_EQ(BIO_puts(b.get(), "hello, "), 7);
    t.write_quota = 0;
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), -1);
    EXPECT_EQ(retry_bits(b.get()), kRetryWrite);
    // A write too big for the buffer fills it and tries to send: the buffered
    // part counts as accepted.
    std::string big(5000, 'w');
    int taken = BIO_write_bytes(b.get(), big.data(), 5000);
    EXPECT_EQ(taken, 4096 - 7);
    EXPECT_EQ(retry_bits(b.get()), kRetryWrite);
    EXPECT_EQ(BIO_write_bytes(b.get(), big.data(), 5000), -1);  // nothing more fits
    EXPECT_EQ(retry_bits(b.get()), kRetryWrite);
    // The flush must keep writing until the buffer is empty: 4096 bytes in steps of at most 333
    // take 13 writes, and a single short write must not end it.
    t.write_quota = 333;  // short writes from here on
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(retry_bits(b.get()), 0);
    EXPECT_EQ(t.output, "hello, " + big.substr(0, static_cast<size_t>(taken)));
}

// A refused read comes back as -1 with the retry bits of the layer below. The next good read
// clears them, so a caller who sees 0 afterwards knows that the data has ended and no retry is
// wanted.
TEST(BufferFilter, PassesReadRetryUp) {
    Throttle t;
    t.input = "data";
    t.read_quota = 0;
    Chain b = over(BIO_filter_buffer(), throttled(&t));
    char buf[8];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), -1);
    EXPECT_EQ(retry_bits(b.get()), kRetryRead);
    t.read_quota = 100;
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 4);
    EXPECT_EQ(retry_bits(b.get()), 0);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 0);
}

// A request larger than the buffer skips it, so the layer below sees a single read of 10000. The
// small read afterwards asks for a full 4096, gets the 2000 bytes that are left, hands out 10 and
// keeps 1990.
TEST(BufferFilter, LargeReadsGoStraightToTheCaller) {
    Throttle t;
    t.input = std::string(12000, 'r');
    Chain b = over(BIO_filter_buffer(), throttled(&t));
    std::string out(10000, '\0');
    EXPECT_EQ(BIO_read_bytes(b.get(), out.data(), 10000), 10000);
    ASSERT_EQ(t.read_sizes.size(), 1u);
    EXPECT_EQ(t.read_sizes[0], 10000);
    EXPECT_EQ(BIO_read_bytes(b.get(), out.data(), 10), 10);  // refills the 4096-byte buffer
    EXPECT_EQ(t.read_sizes.back(), 4096);
    EXPECT_EQ(BIO_pending_count(b.get()), 2000 - 10);
}

// Nothing has been read yet, so the peek has to fetch the data from the next BIO into the buffer
// first. The result is the 5 bytes found and not the 8 that were asked for.
TEST(BufferFilter, PeekLeavesTheDataToRead) {
    Chain b = over(BIO_filter_buffer(), BIO_new_mem_buf("hello", 5));
    char peek[8] = {};
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_PEEK, 8, peek), 5);
    EXPECT_EQ(std::string(peek, 5), "hello");
    EXPECT_EQ(drain(b.get()), "hello");
}

// A size below the default is accepted but changes nothing, so waiting output survives it. A real
// change swaps the buffer and loses what it held, so callers should flush first.
TEST(BufferFilter, SetSizesOnlyGrowsPastTheDefault) {
    Throttle t;
    Chain b = over(BIO_filter_buffer(), throttled(&t));
    EXPECT_EQ(BIO_write_bytes(b.get(), "abc", 3), 3);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_BUFF_SIZE, 1024, nullptr), 1);
    EXPECT_EQ(BIO_wpending_count(b.get()), 3);  // unchanged
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_BUFF_SIZE, 8192, nullptr), 1);
    EXPECT_EQ(BIO_wpending_count(b.get()), 0);  // waiting bytes dropped
    // 8000 bytes fit in the new 8192 but would have overflowed the default 4096, so an empty
    // output proves the new size.
    std::string data(8000, 'b');
    EXPECT_EQ(BIO_write_bytes(b.get(), data.data(), 8000), 8000);
    EXPECT_TRUE(t.output.empty());
    // Only the input side.
    EXPECT_EQ(BIO_ctrl_int_arg(b.get(), BIO_CTRL_SET_BUFF_SIZE, 16384, 0), 1);
    EXPECT_EQ(BIO_wpending_count(b.get()), 8000);
}

// The size counts the terminator, so 4 gives "sec" and the rest of the line comes with the next
// call. The last text has no line end and is returned when the data runs out, after which the
// result is 0 with an empty string.
TEST(BufferFilter, GetsAcrossRefillsAndPreloadedLines) {
    Throttle t;
    t.input = "first line\nsecond\nlast";
    t.read_quota = 3;  // short reads force refills inside one line
    Chain b = over(BIO_filter_buffer(), throttled(&t));
    char buf[32];
    struct {
        int size;
        int result;
        const char* text;
    } const steps[] = {{32, 11, "first line\n"}, {4, 3, "sec"}, {32, 4, "ond\n"}, {32, 4, "last"}, {32, 0, ""}};
    for (const auto& s : steps) {
        EXPECT_EQ(BIO_gets(b.get(), buf, s.size), s.result) << s.text;
        EXPECT_STREQ(buf, s.text);
    }
    buf[0] = 'X';
    EXPECT_EQ(BIO_gets(b.get(), buf, 0), 0);
    EXPECT_EQ(buf[0], 'X');  // no room for a terminator: untouched

    const char pre[] = "a\nb\nc";
    // The length is 5 because the terminator of the array is not part of the data. Two line ends
    // are counted, and the "c" after them is not a whole line.
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_BUFF_READ_DATA, 5, const_cast<char*>(pre)), 1);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_GET_BUFF_NUM_LINES, 0, nullptr), 2);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_EOF, 0, nullptr), 0);
    std::string big(6000, 'p');
    // 6000 bytes exceed the 4096-byte buffer, which has to grow. The new data replaces the 5 bytes
    // loaded before, otherwise 6005 would be pending.
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_BUFF_READ_DATA, 6000, big.data()), 1);
    EXPECT_EQ(BIO_pending_count(b.get()), 6000);
    std::string out(6000, '\0');
    EXPECT_EQ(BIO_read_bytes(b.get(), out.data(), 6000), 6000);
    EXPECT_EQ(out, big);
}

// Output goes out up to the last line end and the rest waits: after "ab", the write "c\nd" sends
// "abc\n" and holds "d". Then "e\nf\ng" sends "de\nf\n" and holds "g", which has no line end and
// needs the flush.
TEST(LinebufferFilter, SendsWholeLines) {
    Throttle t;
    Chain b = over(BIO_filter_linebuffer(), throttled(&t));
    EXPECT_EQ(BIO_write_bytes(b.get(), "ab", 2), 2);
    EXPECT_TRUE(t.output.empty());
    EXPECT_EQ(BIO_write_bytes(b.get(), "c\nd", 3), 3);
    EXPECT_EQ(t.output, "abc\n");
    EXPECT_EQ(BIO_wpending_count(b.get()), 1);
    EXPECT_EQ(BIO_puts(b.get(), "e\nf\ng"), 5);
    EXPECT_EQ(t.output, "abc\nde\nf\n");
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(t.output, "abc\nde\nf\ng");
}

// With writes of at most 700 bytes, 30000 bytes need 43 of them, and the filter has to repeat them
// itself, since the caller is told that all was taken.
TEST(LinebufferFilter, LongLinesGoOutWholeThroughShortWrites) {
    Throttle t;
    t.write_quota = 700;
    Chain b = over(BIO_filter_linebuffer(), throttled(&t));
    std::string line(30000, 'L');
    // Too long for the empty buffer: written on until all of it is taken.
    EXPECT_EQ(BIO_write_bytes(b.get(), line.data(), 30000), 30000);
    EXPECT_EQ(BIO_wpending_count(b.get()), 0);
    EXPECT_TRUE(t.output == line);
    // Behind buffered bytes the line fills the buffer through short writes.
    t.output.clear();
    EXPECT_EQ(BIO_write_bytes(b.get(), "x", 1), 1);
    EXPECT_EQ(BIO_write_bytes(b.get(), line.data(), 30000), 30000);
    // How much stays behind depends on how the short writes fall, so only the upper bound is
    // checked, and the flush settles the full text.
    EXPECT_LE(BIO_wpending_count(b.get()), 10240);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_TRUE(t.output == "x" + line);
}

// The line is complete but the layer below refuses it, so it stays in the buffer. The result is
// still 2, because the filter now holds the bytes, and the caller must not send them again. The
// retry bits only say that a flush is still due.
TEST(LinebufferFilter, RefusedWriteKeepsAcceptedBytes) {
    Throttle t;
    Chain b = over(BIO_filter_linebuffer(), throttled(&t));
    EXPECT_EQ(BIO_write_bytes(b.get(), "ab", 2), 2);
    t.write_quota = 0;
    EXPECT_EQ(BIO_write_bytes(b.get(), "c\n", 2), 2);  // taken into the buffer
    EXPECT_EQ(retry_bits(b.get()), kRetryWrite);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), -1);
    EXPECT_EQ(retry_bits(b.get()), kRetryWrite);
    t.write_quota = 1;
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(t.output, "abc\n");
}

// Only output is held back by this filter. Reads and gets go directly to the next BIO, including
// its retry state.
TEST(LinebufferFilter, GetsPutsAndReadsPassThrough) {
    Throttle t;
    t.input = "line one\nline two\n";
    Chain b = over(BIO_filter_linebuffer(), throttled(&t));
    char buf[32];
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "line one\n");
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "line");
    t.read_quota = 0;
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 4), -1);
    EXPECT_EQ(retry_bits(b.get()), kRetryRead);
    EXPECT_EQ(BIO_puts(b.get(), "out\n"), 4);
    EXPECT_EQ(t.output, "out\n");
}

// Both settings are made before the first byte is written, so the first line already gets them.
// The cast is needed because control commands take a plain void pointer, and the prefix is not
// written to.
Chain prefixed(Throttle* t, const char* prefix, long indent) {
    Chain b = over(BIO_filter_prefix(), throttled(t));
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_PREFIX, 0, const_cast<char*>(prefix)), 1);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_INDENT, indent, nullptr), 1);
    return b;
}

// Each line starts with the prefix followed by the indent, here "> " and two more spaces. The
// results count only the caller's bytes: the first write returns 3 although 11 bytes went out. A
// negative indent is refused and the old value stays.
TEST(PrefixFilter, PrefixAndIndentStartEveryLine) {
    Throttle t;
    Chain b = prefixed(&t, "> ", 2);
    EXPECT_EQ(BIO_write_bytes(b.get(), "a\nb", 3), 3);
    EXPECT_EQ(t.output, ">   a\n>   b");
    EXPECT_EQ(BIO_write_bytes(b.get(), "c\n", 2), 2);  // the same line goes on
    EXPECT_EQ(t.output, ">   a\n>   bc\n");
    EXPECT_EQ(BIO_puts(b.get(), "d\n"), 2);  // puts gets the same treatment
    EXPECT_EQ(t.output, ">   a\n>   bc\n>   d\n");
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_GET_INDENT, 0, nullptr), 2);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_INDENT, -1, nullptr), 0);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_GET_INDENT, 0, nullptr), 2);
}

// Two bytes per write cut through both prefix and text, and neither may be lost or repeated. 14
// bytes arrive below, and the count reported is 12, without the two prefixes.
TEST(PrefixFilter, ShortDownstreamWritesDeliverEverything) {
    Throttle t;
    t.write_quota = 2;
    Chain b = prefixed(&t, "#", 0);
    size_t w = 0;
    EXPECT_EQ(BIO_write_counted(b.get(), "hello\nworld\n", 12, &w), 1);
    EXPECT_EQ(w, 12u);
    EXPECT_EQ(t.output, "#hello\n#world\n");
}

// The filter notes whether it stands at a line start even while no prefix is set. The first text
// ends inside a line, so " end" goes out bare and only "next" gets the new prefix.
TEST(PrefixFilter, WithoutPrefixItPassesThroughAndTracksLineStart) {
    Throttle t;
    Chain b = over(BIO_filter_prefix(), throttled(&t));
    EXPECT_EQ(BIO_write_bytes(b.get(), "no newline", 10), 10);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_PREFIX, 0, const_cast<char*>("* ")), 1);
    EXPECT_EQ(BIO_write_bytes(b.get(), " end\nnext", 9), 9);
    EXPECT_EQ(t.output, "no newline end\n* next");
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_PREFIX, 0, nullptr), 1);  // removed
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_RESET, 0, nullptr), 0);       // passed on: the throttle answers 0
    EXPECT_EQ(BIO_write_bytes(b.get(), "\nx", 2), 2);
    EXPECT_EQ(t.output, "no newline end\n* next\nx");
}

// Input is handed up without a prefix. On output the prefix is added first and the line buffer
// then holds "| y" back, since it has no line end yet.
TEST(PrefixFilter, GetsThroughLinebufferAndPrefix) {
    Throttle t;
    t.input = "in 1\nin 2\n";
    Chain b(BIO_chain_append(BIO_create(BIO_filter_prefix()),
                             BIO_chain_append(BIO_create(BIO_filter_linebuffer()), throttled(&t))));
    BIO_ctrl(b.get(), BIO_CTRL_SET_PREFIX, 0, const_cast<char*>("| "));
    char buf[16];
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "in 1\n");
    EXPECT_EQ(BIO_puts(b.get(), "x\ny"), 3);
    EXPECT_EQ(t.output, "| x\n");
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(t.output, "| x\n| y");
    Chain alone(BIO_create(BIO_filter_prefix()));
    EXPECT_EQ(BIO_gets(alone.get(), buf, sizeof buf), -1);  // no next BIO
}

// Everything read is kept, so the position may move anywhere within it. After 10 bytes a seek to
// 11 fails and a seek to 3 works, which leaves 9000 - 3 = 8997 bytes to read. The store has to
// grow past its first 4096 bytes without losing the start, as the final replay from 0 shows.
// Writing is refused with 0.
TEST(ReadbufferFilter, ResetAndSeekReplayWhatWasRead) {
    std::string src;
    for (int i = 0; i < 9000; ++i) src += static_cast<char>('0' + i % 10);
    Chain b = over(BIO_filter_readbuffer(), BIO_new_mem_buf(src.data(), static_cast<int>(src.size())));
    char buf[16];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 10), 10);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_RESET, 0, nullptr), 1);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), src.substr(0, 10));
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, 11, nullptr), 0);  // beyond everything read
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, 3, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_TELL, 0, nullptr), 3);
    std::string all(9000, '\0');
    EXPECT_EQ(BIO_read_bytes(b.get(), all.data(), 8997), 8997);  // grows past 4096
    EXPECT_EQ(all.substr(0, 8997), src.substr(3));
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_EOF, 0, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, 0, nullptr), 1);
    EXPECT_EQ(drain(b.get()), src);
    EXPECT_EQ(BIO_write_bytes(b.get(), "x", 1), 0);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_DUP, 0, nullptr), 1);
}

// Lines returned by gets are stored like other reads, so after the seek to 0 the first 8 bytes
// come back as "alpha\nbe". The next gets carries on inside the second line with "ta\n".
TEST(ReadbufferFilter, GetsKeepsLinesForRereading) {
    Throttle t;
    t.input = "alpha\nbeta\ngamma";
    t.read_quota = 1 << 20;
    Chain b = over(BIO_filter_readbuffer(), throttled(&t));
    char buf[32];
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "alpha\n");
    EXPECT_EQ(BIO_gets(b.get(), buf, 3), 2);
    EXPECT_STREQ(buf, "be");
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, 0, nullptr), 1);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "alpha\nbe");
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "ta\n");
    // The third line has not been fetched yet, so a refusal below comes through as -1 with the
    // retry bits. Trying again later loses nothing.
    t.read_quota = 0;
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), -1);
    EXPECT_EQ(retry_bits(b.get()), kRetryRead);
    t.read_quota = 1 << 20;
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "gamma");
}

// The filter limits each read to between 1 and 7 bytes or refuses it with a retry, so how many
// rounds are needed is not fixed. The loop runs until all 500 bytes have arrived, and the order
// must be kept.
TEST(NbioTestFilter, ShortReadsAndRetriedWriteLengths) {
    std::string src(500, 's');
    Chain r = over(BIO_filter_nbio_test(), BIO_new_mem_buf(src.data(), 500));
    std::string got;
    char buf[64];
    int retries = 0;
    while (got.size() < src.size()) {
        int n = BIO_read_bytes(r.get(), buf, sizeof buf);
        if (n < 0) {
            EXPECT_EQ(retry_bits(r.get()), kRetryRead);
            ++retries;
            continue;
        }
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 7);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, src);

    Throttle t;
    Chain w = over(BIO_filter_nbio_test(), throttled(&t));
    // With no quota every write fails. The loop goes on until one attempt gets past the filter and
    // the throttle has noted its length.
    t.write_quota = 0;
    while (t.write_sizes.empty()) EXPECT_EQ(BIO_write_bytes(w.get(), "0123456789", 10), -1);
    EXPECT_EQ(retry_bits(w.get()), kRetryWrite);
    int tried = t.write_sizes.back();
    t.write_quota = 100;
    // After a refused write the filter must offer the same length again and not choose a new one,
    // so both the result and the length seen below equal the earlier attempt.
    EXPECT_EQ(BIO_write_bytes(w.get(), "0123456789", 10), tried);
    EXPECT_EQ(t.write_sizes.back(), tried);
}

// The retry state always mirrors the last operation: the refused write sets the write bits, and
// the reads that follow clear them. With no next BIO a write returns 0 and not an error.
TEST(NullFilter, PassesDataAndRetryStateThrough) {
    Throttle t;
    t.input = "xyz";
    Chain b = over(BIO_filter_null(), throttled(&t));
    EXPECT_EQ(BIO_write_bytes(b.get(), "abc", 3), 3);
    EXPECT_EQ(BIO_puts(b.get(), "de"), 2);
    EXPECT_EQ(t.output, "abcde");
    t.write_quota = 0;
    EXPECT_EQ(BIO_write_bytes(b.get(), "f", 1), -1);
    EXPECT_EQ(retry_bits(b.get()), kRetryWrite);
    EXPECT_EQ(drain(b.get()), "xyz");
    EXPECT_EQ(retry_bits(b.get()), 0);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_PENDING, 0, nullptr), 0);
    Chain alone(BIO_create(BIO_filter_null()));
    EXPECT_EQ(BIO_write_bytes(alone.get(), "a", 1), 0);
}

// A filter with nothing behind it answers every command, the state-machine
// step included, without touching a next BIO.
TEST(Filters, CommandsWithoutANextBio) {
    for (const BIO_meth* kind :
         {BIO_filter_buffer(), BIO_filter_linebuffer(), BIO_filter_nbio_test(), BIO_filter_null()}) {
        Chain alone(BIO_create(kind));
        ASSERT_TRUE(alone);
        SCOPED_TRACE(BIO_get_kind_name(alone.get()));
        // The bits are set by hand so that the check below can show that the state-machine command
        // clears them even though there is nothing to pass it on to.
        BIO_add_flags(alone.get(), kRetryRead);
        EXPECT_EQ(BIO_ctrl(alone.get(), BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 0);
        EXPECT_EQ(retry_bits(alone.get()), 0);
        EXPECT_EQ(BIO_ctrl(alone.get(), BIO_CTRL_FLUSH, 0, nullptr), 0);
        EXPECT_EQ(BIO_ctrl(alone.get(), BIO_CTRL_WPENDING, 0, nullptr), 0);
    }
}

}  // namespace
}  // namespace bio_test
