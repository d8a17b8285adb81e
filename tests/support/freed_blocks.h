// The bytes of blocks a hooked opener frees, as they were when freed, so
// that a test shows a secret was wiped before its memory went back. A fresh
// opener has made no allocation yet, so its hooks see every block.
#ifndef TAMZEL_TESTS_FREED_BLOCKS_H
#define TAMZEL_TESTS_FREED_BLOCKS_H

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/hooked_opener.h"

namespace tamzel_test {

namespace freed_detail {
struct Watch {
    std::map<void*, size_t> sizes;           // every live block
    std::vector<std::string>* into = nullptr;  // where freed blocks go, when set
};
inline Watch*& current() {
    static Watch* w = nullptr;
    return w;
}
inline void keep(void* p) {
    Watch* w = current();
    auto it = w->sizes.find(p);
    if (it == w->sizes.end()) return;
    if (w->into != nullptr) w->into->emplace_back(static_cast<const char*>(p), it->second);
    w->sizes.erase(it);
}
inline void* allocate(size_t n, const char*, int) {
    void* p = std::malloc(n);
    if (p != nullptr) current()->sizes[p] = n;
    return p;
}
inline void* resize(void* p, size_t n, const char*, int) {
    keep(p);
    void* q = std::realloc(p, n);
    if (q != nullptr) current()->sizes[q] = n;
    return q;
}
inline void release(void* p, const char*, int) {
    keep(p);
    std::free(p);
}
}  // namespace freed_detail

// Runs body in a fresh opener whose blocks are watched.
template <class Body>
void in_freed_watch(Body body) {
    freed_detail::Watch w;
    freed_detail::current() = &w;
    // Collecting stops when the body ends, a failed assertion's return too.
    in_hooked_opener(&freed_detail::allocate, &freed_detail::resize, &freed_detail::release, [&body, &w] {
        body();
        w.into = nullptr;
    });
    freed_detail::current() = nullptr;
}

// From now on the blocks freed are copied into `into` (nullptr: no longer).
inline void collect_freed(std::vector<std::string>* into) { freed_detail::current()->into = into; }

// How many of the blocks hold the secret anywhere.
inline size_t holding(const std::vector<std::string>& blocks, const std::string& secret) {
    size_t n = 0;
    for (const std::string& b : blocks) n += b.find(secret) != std::string::npos;
    return n;
}
inline size_t holding(const std::vector<std::string>& blocks, const Bytes& secret) {
    return holding(blocks, std::string(secret.begin(), secret.end()));
}

}  // namespace tamzel_test

#endif
