/* Per-opener and process-wide state of the library.
 *
 * Every writable global of the toolkit is a cell of one data image (the
 * section "tamzel_cells"). Each opener gets its own copy of that image; an
 * exported entry installs its opener's copy in the data-base register for the
 * length of the call, and a cell resolves to its place in whatever copy is
 * installed. With no copy installed (load-time code, direct calls from tests)
 * cells resolve to the image itself.
 *
 * The few values shared by all openers live in "tamzel_shared" and are listed
 * in cmake/shared_cells.txt; the build refuses any other writable global. */
#ifndef TAMZEL_INTERNAL_CELLS_H
#define TAMZEL_INTERNAL_CELLS_H

#include <cstdint>
#include <type_traits>

#include "amiga/exec.h"

extern "C" char __start_tamzel_cells[];
extern "C" char __stop_tamzel_cells[];

namespace tamzel {

inline char* data_base() {
    void* p = amiga::data_base_register();
    return p ? static_cast<char*>(p) : __start_tamzel_cells;
}

template <class T>
struct Cell {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a cell is copied byte for byte with its image");
    T image;

    T& get() const noexcept {
        uintptr_t off = reinterpret_cast<uintptr_t>(&image) - reinterpret_cast<uintptr_t>(__start_tamzel_cells);
        return *reinterpret_cast<T*>(data_base() + off);
    }
    T& operator*() const noexcept { return get(); }
    T* operator->() const noexcept { return &get(); }
};

/* Runs a scope with `data` as the global data, restoring the caller's. */
class DataScope {
public:
    explicit DataScope(void* data) noexcept : saved_(amiga::data_base_register()) {
        amiga::set_data_base_register(data);
    }
    ~DataScope() { amiga::set_data_base_register(saved_); }
    DataScope(const DataScope&) = delete;
    DataScope& operator=(const DataScope&) = delete;

private:
    void* saved_;
};

}  // namespace tamzel

/* A per-opener global: TAMZEL_CELL(int, counter, 0); use *counter. */
#define TAMZEL_CELL(type, name, ...) \
    constinit ::tamzel::Cell<type> name __attribute__((section("tamzel_cells"), used)){__VA_ARGS__}

/* A process-wide global; only the names in cmake/shared_cells.txt may use it. */
#define TAMZEL_SHARED(type, name, ...) \
    constinit type name __attribute__((section("tamzel_shared"), used)){__VA_ARGS__}

#endif
