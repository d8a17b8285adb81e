// Random operation sequences on a pair and on the read-buffer filter,
// checked against a plain byte-queue model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>

#include "bio_fixture.h"

namespace bio_test {
namespace {


// One direction of a pair: what the writer half has queued for the reader.
struct Queue {
    std::deque<char> bytes;
    size_t capacity;
    bool closed = false;
};

class PairModel : public testing::TestWithParam<std::pair<size_t, size_t>> {};

TEST_P(PairModel, MatchesTwoBoundedQueues) {
    auto [size_a, size_b] = GetParam();
    BIO* half[2];
    ASSERT_EQ(BIO_new_pair(&half[0], size_a, &half[1], size_b), 1);
    Queue q[2] = {{{}, size_a}, {{}, size_b}};  // q[i]: written by half i
    std::mt19937 rng(0x5eed + static_cast<unsigned>(size_a * 3 + size_b));
    unsigned char next_byte[2] = {0, 128};
    std::string buf;
    for (int step = 0; step < 6000; ++step) {
        int side = static_cast<int>(rng() % 2);
        BIO* me = half[side];
        Queue& mine = q[side];
        Queue& theirs = q[1 - side];
        size_t k = rng() % 4 == 0 ? rng() % (2 * std::max(size_a, size_b) + 1) : rng() % 9;
        if (k == 0) k = 1;
        switch (rng() % 6) {
        case 0:
        case 1: {  // write
            buf.resize(k);
            for (auto& c : buf) c = static_cast<char>(next_byte[side]++);
            int w = BIO_write_bytes(me, buf.data(), static_cast<int>(k));
            if (mine.closed) {
                ASSERT_EQ(w, -1);
                ASSERT_EQ(retry_bits(me), 0);
                for (size_t i = 0; i < k; ++i) --next_byte[side];
            } else if (mine.bytes.size() == mine.capacity) {
                ASSERT_EQ(w, -1);
                ASSERT_EQ(retry_bits(me), kRetryWrite);
                for (size_t i = 0; i < k; ++i) --next_byte[side];
            } else {
                size_t take = std::min(k, mine.capacity - mine.bytes.size());
                ASSERT_EQ(w, static_cast<int>(take));
                ASSERT_EQ(retry_bits(me), 0);
                mine.bytes.insert(mine.bytes.end(), buf.begin(), buf.begin() + static_cast<long>(take));
                for (size_t i = take; i < k; ++i) --next_byte[side];
            }
            break;
        }
        case 2:
        case 3: {  // read
            buf.assign(k, '\0');
            int r = BIO_read_bytes(me, buf.data(), static_cast<int>(k));
            if (theirs.bytes.empty()) {
                ASSERT_EQ(r, theirs.closed ? 0 : -1);
                ASSERT_EQ(retry_bits(me), theirs.closed ? 0 : kRetryRead);
                if (!theirs.closed) {
                    ASSERT_EQ(BIO_pair_read_request(half[1 - side]), std::min(k, theirs.capacity));
                }
            } else {
                size_t take = std::min(k, theirs.bytes.size());
                ASSERT_EQ(r, static_cast<int>(take));
                ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<long>(take), theirs.bytes.begin()));
                theirs.bytes.erase(theirs.bytes.begin(), theirs.bytes.begin() + static_cast<long>(take));
            }
            break;
        }
        case 4: {  // zero-copy read of what is contiguous
            char* p = nullptr;
            int avail = BIO_nread0(me, &p);
            if (theirs.bytes.empty()) {
                ASSERT_EQ(avail, theirs.closed ? 0 : -1);
                break;
            }
            ASSERT_GT(avail, 0);
            ASSERT_LE(static_cast<size_t>(avail), theirs.bytes.size());
            int n = BIO_nread(me, &p, static_cast<int>(std::min<size_t>(k, static_cast<size_t>(avail))));
            ASSERT_TRUE(std::equal(p, p + n, theirs.bytes.begin()));
            theirs.bytes.erase(theirs.bytes.begin(), theirs.bytes.begin() + n);
            break;
        }
        default:  // rarely shut one side's writing down; otherwise check the counts
            if (rng() % 400 == 0 && !mine.closed) {
                ASSERT_EQ(BIO_ctrl(me, BIO_CTRL_SHUTDOWN_WR, 0, nullptr), 1);
                mine.closed = true;
            }
            break;
        }
        ASSERT_EQ(BIO_pending_count(me), static_cast<int>(theirs.bytes.size()));
        ASSERT_EQ(BIO_wpending_count(me), static_cast<int>(mine.bytes.size()));
        ASSERT_EQ(BIO_pair_write_guarantee(me), mine.closed ? 0 : mine.capacity - mine.bytes.size());
        ASSERT_EQ(BIO_ctrl(me, BIO_CTRL_EOF, 0, nullptr), theirs.bytes.empty() && theirs.closed);
    }
    BIO_release(half[0]);
    BIO_release(half[1]);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PairModel,
                         testing::Values(std::make_pair<size_t, size_t>(1, 1), std::make_pair<size_t, size_t>(7, 300),
                                         std::make_pair<size_t, size_t>(64, 64),
                                         std::make_pair<size_t, size_t>(17408, 5)));

// The read-buffer filter over a source that gives short reads and retries:
// every byte ever read stays reachable by seeking.
TEST(ReadbufferModel, MatchesAPositionOverEverythingRead) {
    std::mt19937 rng(0xb10c);
    std::string data(20000, '\0');
    for (auto& c : data) c = rng() % 13 == 0 ? '\n' : static_cast<char>('a' + rng() % 26);
    Throttle t;
    t.input = data;
    Chain b(BIO_chain_append(BIO_create(BIO_filter_readbuffer()), throttled(&t)));
    size_t pos = 0;      // the reader's position in data
    size_t reached = 0;  // everything pulled from the source so far
    std::string buf;
    for (int step = 0; step < 4000; ++step) {
        t.read_quota = rng() % 5 == 0 ? 0 : static_cast<int>(rng() % 600 + 1);
        size_t k = rng() % 3 == 0 ? rng() % 5000 + 1 : rng() % 40 + 1;
        switch (rng() % 4) {
        case 0:
        case 1: {
            buf.assign(k, '\0');
            int r = BIO_read_bytes(b.get(), buf.data(), static_cast<int>(k));
            size_t buffered = reached - pos;
            if (r < 0) {
                ASSERT_LT(buffered, k);
                ASSERT_EQ(buffered, 0u);  // buffered bytes would have been returned
                ASSERT_EQ(retry_bits(b.get()), kRetryRead);
                break;
            }
            if (k <= buffered) {
                ASSERT_EQ(static_cast<size_t>(r), k);
            }
            ASSERT_LE(static_cast<size_t>(r), k);
            ASSERT_EQ(buf.substr(0, static_cast<size_t>(r)), data.substr(pos, static_cast<size_t>(r)));
            pos += static_cast<size_t>(r);
            reached = std::max(reached, pos);
            break;
        }
        case 2: {
            int size = static_cast<int>(k % 90 + 1);
            buf.assign(static_cast<size_t>(size), 'X');
            int r = BIO_gets(b.get(), buf.data(), size);
            if (r < 0) {
                ASSERT_EQ(retry_bits(b.get()), kRetryRead);
                break;
            }
            std::string line(buf.c_str());
            ASSERT_EQ(line.size(), static_cast<size_t>(r));
            ASSERT_EQ(line, data.substr(pos, line.size()));
            bool complete = (!line.empty() && line.back() == '\n') || r == size - 1 || pos + line.size() == data.size();
            if (t.read_quota > 0) {
                ASSERT_TRUE(complete);
            }
            pos += line.size();
            reached = std::max(reached, pos);
            break;
        }
        default: {
            long target = static_cast<long>(rng() % (reached + 20));
            long ok = BIO_ctrl(b.get(), BIO_CTRL_SEEK, target, nullptr);
            ASSERT_EQ(ok, target <= static_cast<long>(reached) ? 1 : 0);
            if (ok) pos = static_cast<size_t>(target);
            break;
        }
        }
        ASSERT_EQ(BIO_ctrl(b.get(), BIO_CTRL_TELL, 0, nullptr), static_cast<long>(pos));
        ASSERT_EQ(BIO_pending_count(b.get()), static_cast<int>(reached - pos != 0 ? reached - pos : data.size() - reached));
    }
}

}  // namespace
}  // namespace bio_test
