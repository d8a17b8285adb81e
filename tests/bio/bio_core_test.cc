// The BIO object: cores, callbacks, references, chains and method tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bio_fixture.h"

namespace bio_test {
namespace {

// Each call of plain_cb adds one entry, in call order, so a test can tell the call before an
// operation from the call after it. The three results are read at call time, and a test may change
// them between operations.
struct CallbackLog {
    struct Call {
        int oper;
        int argi;
        long argl;
        long ret;
    };
    std::vector<Call> calls;
    long after_result = -1000;  // -1000: hand the result back unchanged
    long before_result = 1;
    long free_result = 1;
};

// The callback argument is a plain char pointer, so the log travels through it by cast. plain_cb
// uses the result without a null check, which means the argument must be set before the callback
// is installed.
CallbackLog* log_of(BIO* b) { return reinterpret_cast<CallbackLog*>(BIO_get_callback_argument(b)); }

// The free notification is tested first because its code has no BIO_CB_RETURN bit and would
// otherwise be answered with before_result. Of the rest, a code without that bit comes before the
// operation, where the answer decides whether it goes ahead. A code with it comes afterwards,
// where the answer replaces the result.
long plain_cb(BIO* b, int oper, const char*, int argi, long argl, long ret) {
    CallbackLog* log = log_of(b);
    log->calls.push_back({oper, argi, argl, ret});
    if (oper == BIO_CB_FREE) return log->free_result;
    if (!(oper & BIO_CB_RETURN)) return log->before_result;
    return log->after_result == -1000 ? ret : log->after_result;
}

// The bytes are written before the caller can install a callback, so loading the BIO never shows
// up in a log or consults one.
Chain mem_with(const std::string& s) {
    Chain b(BIO_create(BIO_sink_memory()));
    BIO_write_bytes(b.get(), s.data(), static_cast<int>(s.size()));
    return b;
}

// A length of zero or below is answered with 0 before the callback is asked, so the log stays
// empty. The counted form treats a zero-length write as a success that moved nothing, but still
// fails on a null BIO.
TEST(BioCore, LengthEdgesCallNothing) {
    CallbackLog log;  // outlives the BIO: the free notification reaches it
    Chain b = mem_with("hello");
    BIO_put_callback_argument(b.get(), reinterpret_cast<char*>(&log));
    BIO_put_plain_callback(b.get(), plain_cb);
    char buf[8];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, -1), 0);
    EXPECT_EQ(BIO_write_bytes(b.get(), "x", 0), 0);
    EXPECT_TRUE(log.calls.empty());
    // Starting from 99 shows that the zero-length write really stores 0 and does not just leave
    // the variable alone.
    size_t n = 99;
    EXPECT_EQ(BIO_write_counted(b.get(), "x", 0, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(BIO_write_counted(nullptr, "x", 0, &n), 0);
}

// The memory BIO holds 10 bytes and 16 are asked for. The after call is told 10, answers 5, and
// the caller sees 5. The running total still grows by 10, because it counts the bytes moved and
// not the callback's answer.
TEST(BioCore, PlainCallbackSeesLengthsAndSetsTheCount) {
    CallbackLog log;
    Chain b = mem_with("0123456789");
    BIO_put_callback_argument(b.get(), reinterpret_cast<char*>(&log));
    BIO_put_plain_callback(b.get(), plain_cb);
    log.after_result = 5;
    char buf[16];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 16), 5);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].oper, BIO_CB_READ);
    EXPECT_EQ(log.calls[0].argi, 16);  // the length replaces argi
    EXPECT_EQ(log.calls[1].oper, BIO_CB_READ | BIO_CB_RETURN);
    EXPECT_EQ(log.calls[1].ret, 10);  // the processed count, not the core's 1
    EXPECT_EQ(BIO_bytes_read_total(b.get()), 10u);
}

// An answer of 0 from the before call becomes the result of both the read and the control command,
// and the three bytes stay in the BIO. Once the callback agrees again, the pending count is 3. For
// control commands argi carries the command number.
TEST(BioCore, RefusingBeforeCallbackAbortsTheOperation) {
    CallbackLog log;
    Chain b = mem_with("abc");
    BIO_put_callback_argument(b.get(), reinterpret_cast<char*>(&log));
    BIO_put_plain_callback(b.get(), plain_cb);
    log.before_result = 0;
    char buf[4];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 3), 0);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_PENDING, 0, nullptr), 0);
    log.before_result = 1;
    EXPECT_EQ(BIO_pending_count(b.get()), 3);  // nothing was consumed
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back().oper, BIO_CB_CTRL | BIO_CB_RETURN);
    EXPECT_EQ(log.calls.back().argi, BIO_CTRL_PENDING);
}

// Holds only the latest call, since ext_cb overwrites it each time. After an operation it
// therefore shows the after call and not the before call.
struct ExtLog {
    int oper = 0;
    size_t len = 0;
    int ret = 0;
    size_t processed = 0;
};

// The count pointer can be null, and in that case the earlier count is kept. Handing ret back
// unchanged lets the operation run and leaves its result as it was.
long ext_cb(BIO* b, int oper, const char*, size_t len, int, long, int ret, size_t* processed) {
    auto* log = reinterpret_cast<ExtLog*>(BIO_get_callback_argument(b));
    log->oper = oper;
    log->len = len;
    log->ret = ret;
    if (processed) log->processed = *processed;
    return ret;
}

// Both callbacks are installed but the argument points to an ExtLog, so plain_cb would misread it
// if it ran. The extended form gets status and count apart: ret is 1 for success and processed is
// 4, where the plain form gets the count itself as ret.
TEST(BioCore, ExtendedCallbackTakesPrecedence) {
    ExtLog ext;
    Chain b(BIO_create(BIO_sink_memory()));
    BIO_put_callback_argument(b.get(), reinterpret_cast<char*>(&ext));
    BIO_put_plain_callback(b.get(), plain_cb);
    BIO_put_extended_callback(b.get(), ext_cb);
    EXPECT_EQ(BIO_write_bytes(b.get(), "abcd", 4), 4);
    EXPECT_EQ(ext.oper, BIO_CB_WRITE | BIO_CB_RETURN);
    EXPECT_EQ(ext.len, 4u);
    EXPECT_EQ(ext.ret, 1);
    EXPECT_EQ(ext.processed, 4u);
    EXPECT_EQ(BIO_bytes_written_total(b.get()), 4u);
}

// A raw pointer is used because the first release is expected to be refused. With free_result at 0
// the release returns 0 and the BIO lives on.
TEST(BioCore, FreeCallbackCanKeepTheBio) {
    BIO* b = BIO_create(BIO_sink_memory());
    CallbackLog log;
    log.free_result = 0;
    BIO_put_callback_argument(b, reinterpret_cast<char*>(&log));
    BIO_put_plain_callback(b, plain_cb);
    EXPECT_EQ(BIO_release(b), 0);
    EXPECT_EQ(BIO_get_type_code(b), BIO_TYPE_MEM);  // still allocated
    // Without removing the callback the next release would be refused as well, and the BIO would
    // never be freed.
    BIO_put_plain_callback(b, nullptr);
    EXPECT_EQ(BIO_release(b), 1);
}

// A new BIO has one reference and the retain makes two, so exactly two releases are due. Both
// return 1, whether they only drop a reference or free the BIO, so the result does not tell the
// caller if the object is gone.
TEST(BioCore, ReferencesCountUp) {
    BIO* b = BIO_create(BIO_sink_null());
    EXPECT_EQ(BIO_retain(b), 1);
    EXPECT_EQ(BIO_release(b), 1);
    EXPECT_EQ(BIO_release(b), 1);
    EXPECT_EQ(BIO_release(nullptr), 0);
}

// Reports success but does not mark the BIO ready, which is how a BIO that exists but refuses
// input and output is made.
int no_init_create(BIO*) { return 1; }
// A result of 0 makes BIO_create give up and return null.
int failing_create(BIO*) { return 0; }

// The result tells the causes apart: -2 means that the table has no such operation, -1 that the
// operation exists but the BIO is not ready. The one table is changed step by step, and a new
// create slot only matters for BIOs made after it.
TEST(BioCore, MissingOperationsAndReadiness) {
    BIO_meth* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "bare");
    ASSERT_NE(m, nullptr);
    Chain bare(BIO_create(m));
    ASSERT_TRUE(bare);
    EXPECT_EQ(BIO_is_ready(bare.get()), 1);  // no create: ready at once
    char buf[4];
    EXPECT_EQ(BIO_read_bytes(bare.get(), buf, 4), -2);
    EXPECT_EQ(BIO_write_bytes(bare.get(), "a", 1), -2);
    EXPECT_EQ(BIO_puts(bare.get(), "a"), -2);
    EXPECT_EQ(BIO_gets(bare.get(), buf, 4), -2);
    EXPECT_EQ(BIO_ctrl(bare.get(), BIO_CTRL_RESET, 0, nullptr), -2);
    EXPECT_EQ(BIO_callback_ctrl(bare.get(), BIO_CTRL_SET_CALLBACK, nullptr), -2);

    BIO_meth_put_create(m, no_init_create);
    // With a read slot in place, the -1 below can only come from the missing readiness. An empty
    // slot would give -2.
    BIO_meth_put_read(m, [](BIO*, char*, int) { return 1; });
    Chain unready(BIO_create(m));
    EXPECT_EQ(BIO_is_ready(unready.get()), 0);
    EXPECT_EQ(BIO_read_bytes(unready.get(), buf, 4), -1);

    BIO_meth_put_create(m, failing_create);
    EXPECT_EQ(BIO_create(m), nullptr);
    // Both BIOs still use the table, so they have to go before it is destroyed.
    bare.reset();
    unready.reset();
    BIO_meth_destroy(m);
    // The answers for a null BIO differ by call: -1 for read and ctrl, 0 for write, -2 for
    // callback_ctrl. Callers that compare against one fixed value depend on this.
    EXPECT_EQ(BIO_read_bytes(nullptr, buf, 4), -1);
    EXPECT_EQ(BIO_write_bytes(nullptr, "a", 1), 0);
    EXPECT_EQ(BIO_ctrl(nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(BIO_callback_ctrl(nullptr, 14, nullptr), -2);
}

// Takes at most 3 bytes, while ex_write below takes 1. The count alone then shows which slot
// served a write: six bytes offered give 3 through this one and 1 through the other.
int int_write(BIO*, const char*, int n) { return n > 3 ? 3 : n; }
int ex_write(BIO*, const char*, size_t, size_t* w) {
    *w = 1;
    return 1;
}

// Setting the int form also fills the size form with an adapter, so a counted write works through
// either. Setting the size form empties the int slot, so the two can never disagree about which
// function is current.
TEST(BioMeth, IntAndSizeSlotsReplaceEachOther) {
    BIO_meth* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x70, "kind");
    EXPECT_EQ(BIO_meth_put_write(m, int_write), 1);
    EXPECT_EQ(BIO_meth_query_write(m), int_write);
    EXPECT_NE(BIO_meth_query_write_ex(m), nullptr);  // the adapter
    BIO* b = BIO_create(m);
    EXPECT_EQ(std::string(BIO_get_kind_name(b)), "kind");
    size_t w = 0;
    EXPECT_EQ(BIO_write_counted(b, "abcdef", 6, &w), 1);
    EXPECT_EQ(w, 3u);
    // The BIO already exists at this point. That the next write returns 1 shows that it looks the
    // function up in the shared table at each call.
    EXPECT_EQ(BIO_meth_put_write_ex(m, ex_write), 1);
    EXPECT_EQ(BIO_meth_query_write(m), nullptr);
    EXPECT_EQ(BIO_write_bytes(b, "abcdef", 6), 1);
    BIO_release(b);
    BIO_meth_destroy(m);
    BIO_meth_destroy(nullptr);
}

// The second index is exactly one higher, which holds as long as nothing else in the process takes
// an index between the two calls.
TEST(BioMeth, NewIndexesFollowOneAnother) {
    int a = BIO_get_new_index();
    int b = BIO_get_new_index();
    EXPECT_GT(a, BIO_TYPE_START);
    EXPECT_EQ(b, a + 1);
}

// Command number and pointer argument of each control command sent to the watched BIO, in the
// order of arrival.
struct PushLog {
    std::vector<std::pair<int, void*>> cmds;
};

// Comparing for exact equality leaves out the after call, whose code also has the BIO_CB_RETURN
// bit, so each command is logged once. The answer 1 lets the command go ahead.
long push_cb(BIO* b, int oper, const char* argp, int argi, long, long ret) {
    if (oper == BIO_CB_CTRL)
        reinterpret_cast<PushLog*>(BIO_get_callback_argument(b))->cmds.push_back({argi, (void*)argp});
    return oper == BIO_CB_CTRL ? 1 : ret;
}

// Appending to a null chain just returns the new BIO and sends nothing, which leaves two commands
// for the two real appends. When the sink is added the chain is f1, f2, so the command to f1 names
// f2 as the old end. Unlinking f2 then returns what followed it and clears its own link.
TEST(BioChain, AppendNotifiesAndUnlinkJoinsTheNeighbours) {
    BIO* f1 = BIO_create(BIO_filter_null());
    BIO* f2 = BIO_create(BIO_filter_null());
    BIO* sink = BIO_create(BIO_sink_memory());
    PushLog log;
    BIO_put_callback_argument(f1, reinterpret_cast<char*>(&log));
    BIO_put_plain_callback(f1, push_cb);
    EXPECT_EQ(BIO_chain_append(nullptr, f1), f1);
    EXPECT_EQ(BIO_chain_append(f1, f2), f1);
    EXPECT_EQ(BIO_chain_append(f1, sink), f1);
    ASSERT_EQ(log.cmds.size(), 2u);
    EXPECT_EQ(log.cmds[1].first, BIO_CTRL_PUSH);
    EXPECT_EQ(log.cmds[1].second, f2);  // the former last BIO
    EXPECT_EQ(BIO_following(f1), f2);
    EXPECT_EQ(BIO_unlink(f2), sink);
    EXPECT_EQ(BIO_following(f1), sink);
    EXPECT_EQ(BIO_following(f2), nullptr);
    EXPECT_EQ(BIO_write_bytes(f1, "abc", 3), 3);
    EXPECT_EQ(BIO_pending_count(sink), 3);
    // After the unlink f2 belongs to no chain, so releasing the chain from f1 would not reach it.
    BIO_release(f2);
    BIO_release_chain(f1);
}

// The chain runs null filter, prefix, buffer, memory. A type with a kind number must match in
// full, while a bare class such as BIO_TYPE_FILTER matches the first member of that class. The
// head itself is part of the search.
TEST(BioChain, FindTypeByExactTypeOrClass) {
    Chain chain(BIO_chain_append(
        BIO_create(BIO_filter_null()),
        BIO_chain_append(BIO_create(BIO_filter_prefix()),
                         BIO_chain_append(BIO_create(BIO_filter_buffer()), BIO_create(BIO_sink_memory())))));
    BIO* head = chain.get();
    struct {
        int type;
        const char* name;
    } const cases[] = {
        {BIO_TYPE_BUFFER, "prefix"},     // the first of the kinds sharing 0x209
        {BIO_TYPE_SOURCE_SINK, "memory buffer"},
        {BIO_TYPE_FILTER, "NULL filter"},
        {BIO_TYPE_NULL_FILTER, "NULL filter"},
        {BIO_TYPE_MEM, "memory buffer"},
        {BIO_TYPE_LINEBUFFER, nullptr},
    };
    for (const auto& c : cases) {
        BIO* found = BIO_find_type(head, c.type);
        if (!c.name) {
            EXPECT_EQ(found, nullptr) << c.type;
        } else {
            ASSERT_NE(found, nullptr) << c.type;
            EXPECT_STREQ(BIO_get_kind_name(found), c.name) << c.type;
        }
    }
    EXPECT_EQ(BIO_find_type(nullptr, BIO_TYPE_MEM), nullptr);
}

// Before the read no member wants a retry, so the walk stays at the head. The failed read marks
// all three members, and the walk then ends at the memory BIO.
TEST(BioChain, FindRetryBioWalksToTheLastRetryingMember) {
    Chain chain(BIO_chain_append(BIO_create(BIO_filter_null()),
                                 BIO_chain_append(BIO_create(BIO_filter_null()), BIO_create(BIO_sink_memory()))));
    BIO* a = chain.get();
    BIO* b = BIO_following(a);
    int reason = -1;
    EXPECT_EQ(BIO_find_retry_bio(a, &reason), a);
    char buf[4];
    EXPECT_EQ(BIO_read_bytes(a, buf, 4), -1);  // the empty memory BIO wants a retry
    // The code is set on the last member only, so the 7 reported below must come from the BIO that
    // was found and not from the head.
    BIO_set_retry_code(BIO_following(b), 7);
    EXPECT_EQ(BIO_find_retry_bio(a, &reason), BIO_following(b));
    EXPECT_EQ(reason, 7);
}

// The extra reference gives mid a count of 2. Releasing from head frees head, takes mid down to 1
// and stops there, so tail is not touched. The second call then owns the last references and frees
// both mid and tail.
TEST(BioChain, ReleaseChainStopsAtASharedMember) {
    BIO* head = BIO_create(BIO_filter_null());
    BIO* mid = BIO_create(BIO_filter_null());
    BIO* tail = BIO_create(BIO_sink_memory());
    BIO_chain_append(head, BIO_chain_append(mid, tail));
    BIO_retain(mid);
    BIO_release_chain(head);  // frees head, drops one reference of mid
    EXPECT_EQ(BIO_following(mid), tail);
    BIO_release_chain(mid);
}

// Values other than the defaults are set on purpose: buffer size 8192, close flag 0 and an extra
// flag. A copy made with fresh defaults would fail these checks.
TEST(BioChain, DuplicateCopiesKindsAndState) {
    Chain chain(BIO_chain_append(BIO_create(BIO_filter_buffer()), BIO_create(BIO_sink_memory())));
    ASSERT_EQ(BIO_ctrl(chain.get(), BIO_CTRL_SET_BUFF_SIZE, 8192, nullptr), 1);
    BIO_set_close_on_free(BIO_following(chain.get()), 0);
    BIO_add_flags(BIO_following(chain.get()), BIO_FLAGS_NONCLEAR_RST);
    Chain copy(BIO_duplicate_chain(chain.get()));
    ASSERT_TRUE(copy);
    BIO* sink = BIO_following(copy.get());
    ASSERT_NE(sink, nullptr);
    EXPECT_STREQ(BIO_get_kind_name(copy.get()), "buffer");
    EXPECT_STREQ(BIO_get_kind_name(sink), "memory buffer");
    EXPECT_EQ(BIO_get_close_on_free(sink), 0);
    EXPECT_EQ(BIO_check_flags(sink, BIO_FLAGS_NONCLEAR_RST), BIO_FLAGS_NONCLEAR_RST);
    // Both sinks get the close flag back before the chains are released, so that each one frees
    // its own storage.
    BIO_set_close_on_free(sink, 1);
    BIO_set_close_on_free(BIO_following(chain.get()), 1);
    // The copy's output buffer holds 8192 bytes too.
    std::string data(6000, 'q');
    EXPECT_EQ(BIO_write_bytes(copy.get(), data.data(), 6000), 6000);
    EXPECT_EQ(BIO_wpending_count(copy.get()), 6000);
    EXPECT_EQ(BIO_pending_count(sink), 0);
}

// One member that answers the duplicate command with 0 makes the whole copy fail, even though the
// buffer before it was already copied. The nbio test filter refuses in the same way. Appending
// null leaves a chain of one, which copies normally, and a null chain gives null.
TEST(BioChain, DuplicateFailsCleanlyWhenAMemberRefuses) {
    Throttle t;
    t.ctrl_dup_result = 0;
    Chain chain(BIO_chain_append(BIO_create(BIO_filter_buffer()), throttled(&t)));
    EXPECT_EQ(BIO_duplicate_chain(chain.get()), nullptr);  // the sanitizer lane checks nothing leaks
    Chain with_nbio(BIO_chain_append(BIO_create(BIO_filter_nbio_test()), BIO_create(BIO_sink_memory())));
    EXPECT_EQ(BIO_duplicate_chain(with_nbio.get()), nullptr);
    Chain with_null(BIO_chain_append(BIO_create(BIO_sink_memory()), nullptr));
    Chain copy(BIO_duplicate_chain(with_null.get()));
    EXPECT_TRUE(copy);
    EXPECT_EQ(BIO_duplicate_chain(nullptr), nullptr);
}

// The size includes the terminator, so a size of 1 yields an empty string and consumes nothing:
// the next call still returns the whole first line. A size of 0 or a null buffer leaves no room
// even for the terminator and is an error.
TEST(BioLine, GetLineStopsAtLineEndsAndReportsTheEnd) {
    Chain b(BIO_new_mem_buf("ab\ncd", -1));
    char buf[8];
    EXPECT_EQ(BIO_get_line(b.get(), buf, 1), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(BIO_get_line(b.get(), buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "ab\n");
    EXPECT_EQ(BIO_get_line(b.get(), buf, sizeof buf), 2);  // end of data after "cd"
    EXPECT_STREQ(buf, "cd");
    EXPECT_EQ(BIO_get_line(b.get(), buf, sizeof buf), 0);
    EXPECT_EQ(BIO_get_line(b.get(), buf, 0), -1);
    EXPECT_EQ(BIO_get_line(b.get(), nullptr, 4), -1);

    Chain w(BIO_create(BIO_sink_memory()));
    BIO_write_bytes(w.get(), "xy", 2);
    // Three bytes hold "xy" and the terminator, so the call stops because the buffer is full and
    // not because of a line end.
    EXPECT_EQ(BIO_get_line(w.get(), buf, 3), 2);  // full buffer
    EXPECT_EQ(BIO_get_line(w.get(), buf, 3), 0);   // empty memory answers end of data

    Throttle t;  // data waiting but not deliverable yet: the read's result
    t.input = "zz";
    t.read_quota = 0;
    Chain r(throttled(&t));
    EXPECT_EQ(BIO_get_line(r.get(), buf, 3), -1);
    EXPECT_EQ(BIO_check_flags(r.get(), BIO_FLAGS_SHOULD_RETRY), BIO_FLAGS_SHOULD_RETRY);
}

// The number of spaces is the smaller of indent and max, and a negative value on either side
// counts as 0: 10 with max 4 gives 4, and 5 with max -1 gives none. Writing no spaces still counts
// as success.
TEST(BioLine, PadSpaces) {
    struct {
        int indent, max;
        size_t spaces;
    } const cases[] = {{10, 4, 4}, {3, 4, 3}, {-2, 4, 0}, {5, -1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        Chain b(BIO_create(BIO_sink_memory()));
        EXPECT_EQ(BIO_pad_spaces(b.get(), c.indent, c.max), 1);
        EXPECT_EQ(drain(b.get()), std::string(c.spaces, ' ')) << c.indent << " " << c.max;
    }
}

// A text of 3000 characters must reach the next layer as one write and not in pieces. The second
// text has 1 + 5 + 1 + 3 + 1 = 11 characters, with the number padded on the left and the string on
// the right.
TEST(BioFormat, WritesTheFormattedTextInOneWrite) {
    Throttle t;
    Chain b(throttled(&t));
    std::string big(3000, 'z');
    EXPECT_EQ(BIO_format(b.get(), "%s", big.c_str()), 3000);
    EXPECT_EQ(t.writes, 1);
    EXPECT_EQ(BIO_format(b.get(), "[%5d|%-3s]", 42, "a"), 11);
    EXPECT_EQ(t.output.substr(3000), "[   42|a  ]");
}

}  // namespace
}  // namespace bio_test

namespace bio_test {
namespace {

// A method slot holds a plain function pointer that can capture nothing, so the callback that
// arrives is kept in a global.
BIO_info_callback seen_fp = nullptr;
// Returning the command number lets the test see that the answer travelled back from the sink and
// was not made up by a filter.
long record_fp(BIO*, int cmd, BIO_info_callback fp) {
    seen_fp = fp;
    return cmd;
}
int info_cb(BIO*, int, int) { return 1; }

TEST(BioCallbackCtrl, FiltersHandTheInfoCallbackOn) {
    BIO_meth* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x73, "info");
    BIO_meth_put_callback_ctrl(m, record_fp);
    EXPECT_EQ(BIO_meth_query_callback_ctrl(m), record_fp);
    {
        // The inner scope releases the chain before the method table is destroyed below, as the
        // last member uses that table.
        Chain chain(BIO_chain_append(BIO_create(BIO_filter_buffer()),
                                     BIO_chain_append(BIO_create(BIO_filter_linebuffer()), BIO_create(m))));
        EXPECT_EQ(BIO_callback_ctrl(chain.get(), BIO_CTRL_SET_CALLBACK, info_cb), BIO_CTRL_SET_CALLBACK);
        EXPECT_EQ(seen_fp, info_cb);
        EXPECT_EQ(BIO_callback_ctrl(chain.get(), BIO_CTRL_FLUSH, info_cb), -2);  // only command 14
    }
    BIO_meth_destroy(m);
}

// Each operation logs a before and an after entry, so entries 0 and 1 belong to the puts and entry
// 2 opens the gets. For gets argi is the buffer size, and the callback's answer replaces the
// count.
TEST(BioCallbackCtrl, PutsAndGetsReportCountsToTheCallback) {
    CallbackLog log;
    Chain b(BIO_create(BIO_sink_memory()));
    BIO_put_callback_argument(b.get(), reinterpret_cast<char*>(&log));
    BIO_put_plain_callback(b.get(), plain_cb);
    EXPECT_EQ(BIO_puts(b.get(), "line\n"), 5);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1].oper, BIO_CB_PUTS | BIO_CB_RETURN);
    EXPECT_EQ(log.calls[1].ret, 5);
    char buf[16];
    log.after_result = 2;  // the count the caller sees
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), 2);
    EXPECT_EQ(log.calls[2].oper, BIO_CB_GETS);
    EXPECT_EQ(log.calls[2].argi, 16);
    log.after_result = 17;  // more than the buffer holds: refused
    // A puts has no buffer to overrun, so the callback's 17 is passed on as it is. The gets below
    // has 16 bytes of room, and there the same answer turns into -1.
    EXPECT_EQ(BIO_puts(b.get(), "x"), 17);
    BIO_write_bytes(b.get(), "abc\n", 4);
    EXPECT_EQ(BIO_gets(b.get(), buf, sizeof buf), -1);
    BIO_put_plain_callback(b.get(), nullptr);
}

}  // namespace
}  // namespace bio_test
