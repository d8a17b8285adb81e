// DOS variables as the environment, the per-opener error number, and the
// descriptor calls this system does not have.
#include <cstring>

#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

namespace tamzel::rt {

TAMZEL_CELL(int32_t, errno_word, 0);

const char* getenv(const char* name) {
    TaskRecord* rec = tamzel_task_record();
    if (!rec) return nullptr;
    // The buffer belongs to the record's opener, which need not be the one
    // this call came through: take its pool, which lives as long as the record.
    DataScope scope(rec->main->Data.EnvironmentVector);
    free(rec->env_buffer);
    rec->env_buffer = nullptr;
    if (!name) return nullptr;
    // Read into ever larger buffers until the value fits with room to spare:
    // a value that fills the buffer may have been cut.
    for (size_t size = 1024;; size += 1024) {
        auto* work = static_cast<char*>(malloc(size));
        if (!work) return nullptr;
        LONG n = IDOS->GetVar(name, work, static_cast<LONG>(size), GVF_BINARY_VAR);
        if (n >= 0 && static_cast<size_t>(n) + 1 >= size) {
            free(work);
            continue;
        }
        if (n >= 0) {
            auto* value = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
            if (value) {
                std::memcpy(value, work, static_cast<size_t>(n));
                value[n] = 0;
            }
            rec->env_buffer = value;
        }
        free(work);
        return rec->env_buffer;
    }
}

namespace {
int no_descriptors() {
    tamzel_set_errno(kEINVAL);
    return -1;
}
}  // namespace

int close(int) { return no_descriptors(); }
long lseek(int, long, int) { return no_descriptors(); }
long read(int, void*, size_t) { return no_descriptors(); }
long write(int, const void*, size_t) { return no_descriptors(); }

}  // namespace tamzel::rt
