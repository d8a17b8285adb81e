// Allocations counted in a hooked opener, failing at a chosen one, with the
// blocks still live kept track of.
#ifndef TAMZEL_TESTS_ALLOC_WATCH_H
#define TAMZEL_TESTS_ALLOC_WATCH_H

#include <cstdlib>
#include <cstring>
#include <map>

#include "support/hooked_opener.h"

namespace tamzel_test {

struct AllocWatch {
    std::map<void*, size_t> live;
    std::map<void*, const char*> made_in;  // the source file that asked for each live block
    int calls = 0;
    int fail_at = 0;  // the allocation that fails, counted from 1; 0 none
};

namespace alloc_watch_detail {
inline AllocWatch*& current() {
    static AllocWatch* w = nullptr;
    return w;
}
inline void* allocate(size_t n, const char* file, int) {
    AllocWatch* w = current();
    if (++w->calls == w->fail_at) return nullptr;
    void* p = std::malloc(n);
    if (p != nullptr) {
        w->live[p] = n;
        w->made_in[p] = file;
    }
    return p;
}
inline void* resize(void* p, size_t n, const char* file, int) {
    AllocWatch* w = current();
    w->live.erase(p);
    w->made_in.erase(p);
    void* q = std::realloc(p, n);
    if (q != nullptr) {
        w->live[q] = n;
        w->made_in[q] = file;
    }
    return q;
}
inline void release(void* p, const char*, int) {
    current()->live.erase(p);
    current()->made_in.erase(p);
    std::free(p);
}
}  // namespace alloc_watch_detail

// Live blocks outside the error queue, whose records keep their data
// buffers for the next error raised in the same slot.
inline size_t live_outside_error_queue(const AllocWatch& w) {
    size_t n = 0;
    for (const auto& [p, file] : w.made_in)
        if (file == nullptr || std::strstr(file, "crypto/err/") == nullptr) ++n;
    return n;
}

// Runs body in a fresh opener whose allocations go through w.
template <class Body>
void in_watched_opener(AllocWatch& w, Body body) {
    alloc_watch_detail::current() = &w;
    in_hooked_opener(&alloc_watch_detail::allocate, &alloc_watch_detail::resize, &alloc_watch_detail::release, body);
    alloc_watch_detail::current() = nullptr;
}

}  // namespace tamzel_test

#endif
