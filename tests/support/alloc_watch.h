// Allocations counted in a hooked opener, failing at a chosen one, with the
// blocks still live kept track of.
#ifndef TAMZEL_TESTS_ALLOC_WATCH_H
#define TAMZEL_TESTS_ALLOC_WATCH_H

#include <cstdlib>
#include <map>

#include "support/hooked_opener.h"

namespace tamzel_test {

struct AllocWatch {
    std::map<void*, size_t> live;
    int calls = 0;
    int fail_at = 0;  // the allocation that fails, counted from 1; 0 none
};

namespace alloc_watch_detail {
inline AllocWatch*& current() {
    static AllocWatch* w = nullptr;
    return w;
}
inline void* allocate(size_t n, const char*, int) {
    AllocWatch* w = current();
    if (++w->calls == w->fail_at) return nullptr;
    void* p = std::malloc(n);
    if (p != nullptr) w->live[p] = n;
    return p;
}
inline void* resize(void* p, size_t n, const char*, int) {
    current()->live.erase(p);
    void* q = std::realloc(p, n);
    if (q != nullptr) current()->live[q] = n;
    return q;
}
inline void release(void* p, const char*, int) {
    current()->live.erase(p);
    std::free(p);
}
}  // namespace alloc_watch_detail

// Runs body in a fresh opener whose allocations go through w.
template <class Body>
void in_watched_opener(AllocWatch& w, Body body) {
    alloc_watch_detail::current() = &w;
    in_hooked_opener(&alloc_watch_detail::allocate, &alloc_watch_detail::resize, &alloc_watch_detail::release, body);
    alloc_watch_detail::current() = nullptr;
}

}  // namespace tamzel_test

#endif
