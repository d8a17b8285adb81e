// A deterministic source behind the big-number random entries for tests:
// a splitmix64 stream from a seed, installed for one scope.
#ifndef TAMZEL_TESTS_BN_TEST_RAND_H
#define TAMZEL_TESTS_BN_TEST_RAND_H

#include <cstddef>
#include <cstdint>

#include "internal/bn_rand_source.h"

namespace bn_test {

inline uint64_t& seeded_state() {
    static uint64_t s = 0;
    return s;
}

inline int seeded_source(int, unsigned char* buf, size_t num, unsigned) {
    for (size_t i = 0; i < num; ++i) {
        uint64_t z = (seeded_state() += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        buf[i] = static_cast<unsigned char>((z ^ (z >> 31)) >> 24);
    }
    return 1;
}

struct SeededRandom {
    explicit SeededRandom(uint64_t seed) {
        seeded_state() = seed;
        bn_test_only_install_rand_source(seeded_source);
    }
    ~SeededRandom() { bn_test_only_install_rand_source(nullptr); }
    SeededRandom(const SeededRandom&) = delete;
    SeededRandom& operator=(const SeededRandom&) = delete;
};

}  // namespace bn_test

#endif
