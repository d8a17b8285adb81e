// One fuzz target: TAMZEL_FUZZ_TARGET(name) { ... } defines the body run on
// each input and registers it under its name: the fuzzer program runs the
// target its own name gives (fuzz/fuzz_main.cc), the corpus replay test runs
// every registered target on its seeds. FUZZ_CHECK states an invariant.
#ifndef TAMZEL_FUZZ_TARGET_H
#define TAMZEL_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>

namespace tamzel_fuzz {

using Body = int (*)(const uint8_t* data, size_t size);

// Reports a broken invariant: the fuzzer build stops on it, the replay test
// records it as a failure.
void fail(const char* what, const char* file, int line);

struct Registered {
    const char* name;
    Body body;
    Registered* next;
    Registered(const char* n, Body b);
};
Registered* registered();

// Deterministic choices drawn from the input's own bytes.
struct Draw {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

}  // namespace tamzel_fuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : tamzel_fuzz::fail(#cond, __FILE__, __LINE__))

#define TAMZEL_FUZZ_TARGET(name)                                                          \
    static int fuzz_body_##name(const uint8_t* data, size_t size);                        \
    static const tamzel_fuzz::Registered fuzz_registered_##name(#name, fuzz_body_##name); \
    static int fuzz_body_##name(const uint8_t* data, size_t size)

#endif
