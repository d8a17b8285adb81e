// Shared helpers of the BIO tests: owned chains and a throttled endpoint.
#ifndef TAMZEL_TESTS_BIO_FIXTURE_H
#define TAMZEL_TESTS_BIO_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "varnel/bio.h"

namespace bio_test {

constexpr int kRetryWrite = BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY;
constexpr int kRetryRead = BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY;
inline int retry_bits(BIO* b) { return BIO_check_flags(b, BIO_FLAGS_RETRY_MASK); }

struct ChainFree {
    void operator()(BIO* b) const { BIO_release_chain(b); }
};
using Chain = std::unique_ptr<BIO, ChainFree>;

// A source/sink whose transfers the test throttles: each write takes at
// most `write_quota` bytes (0: refuse with retry-write), each read gives
// at most `read_quota` of `input` (0: refuse with retry-read).
struct Throttle {
    std::string input;
    std::string output;
    int read_quota = 1 << 30;
    int write_quota = 1 << 30;
    int writes = 0;
    int reads = 0;
    std::vector<int> write_sizes;  // lengths asked for, in order
    std::vector<int> read_sizes;
    int ctrl_dup_result = 1;
};

// A new throttled BIO over `t` (which must outlive it).
BIO* throttled(Throttle* t);

// Everything a BIO gives until it returns <= 0.
std::string drain(BIO* b);

}  // namespace bio_test

#endif
