// Allocations counted in a hooked opener, failing at a chosen one, with the
// blocks still live kept track of.
#ifndef TAMZEL_TESTS_ALLOC_WATCH_H
#define TAMZEL_TESTS_ALLOC_WATCH_H

#include <cstdlib>
#include <cstring>
#include <map>

#include "support/hooked_opener.h"
#include "varnel/err.h"

namespace tamzel_test {

struct AllocWatch {
    std::map<void*, size_t> live;
    std::map<void*, const char*> made_in;  // the source file that asked for each live block
    int calls = 0;
    int fail_at = 0;  // the allocation that fails, counted from 1; 0 none
    size_t live_bytes = 0;
    size_t peak_bytes = 0;  // the most live_bytes has been
    void add(void* p, size_t n, const char* file) {
        live[p] = n;
        made_in[p] = file;
        live_bytes += n;
        if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    }
    void drop(void* p) {
        auto it = live.find(p);
        if (it == live.end()) return;
        live_bytes -= it->second;
        live.erase(it);
        made_in.erase(p);
    }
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
    if (p != nullptr) w->add(p, n, file);
    return p;
}
inline void* resize(void* p, size_t n, const char* file, int) {
    AllocWatch* w = current();
    w->drop(p);
    void* q = std::realloc(p, n);
    if (q != nullptr) w->add(q, n, file);
    return q;
}
inline void release(void* p, const char*, int) {
    current()->drop(p);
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

// Runs op (true on success) once to count its allocations, then with each
// of them failing in turn: every run fails and leaves no block behind.
template <class Op>
void every_allocation_fails(Op op) {
    AllocWatch count;
    int needed = 0;
    in_watched_opener(count, [&] {
        ASSERT_TRUE(op());
        ERR_empty_queue();
        const int before = count.calls;
        ASSERT_TRUE(op());
        needed = count.calls - before;
    });
    ASSERT_GT(needed, 0);
    for (int i = 1; i <= needed; i++) {
        SCOPED_TRACE(i);
        AllocWatch w;
        in_watched_opener(w, [&] {
            w.fail_at = w.calls + i;
            op();
            ERR_empty_queue();
            const size_t live_before = live_outside_error_queue(w);
            w.fail_at = w.calls + i;
            EXPECT_FALSE(op());
            w.fail_at = 0;
            ERR_empty_queue();
            EXPECT_EQ(live_outside_error_queue(w), live_before);
        });
    }
}

}  // namespace tamzel_test

#endif
