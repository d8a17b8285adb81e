// The seed file: its default name, and loading and writing through the
// toolkit's buffered files, which do not exist on this system.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/services.h"
#include "internal/slots.h"
#include "varnel/rand.h"

namespace {

// Works out the seed file's path from the environment, and gives the load and write calls their
// error results. The path comes from RANDFILE, or else from HOME with .rnd joined on. Writing
// checks the target and draws random bytes before trying to open the file, but no path through it
// stores them, and loading never adds seed data.
constexpr size_t kWriteBytes = 1024;

// Joins name to the directory the way dos.library does: no separator after
// a volume (':') or a directory ending in '/'.
void join_path(char* buf, size_t size, const char* name) {
    size_t len = std::strlen(buf);
    // "work:" becomes "work:.rnd", while "home" becomes "home/.rnd".
    if (len && buf[len - 1] != ':' && buf[len - 1] != '/' && len + 1 < size) buf[len++] = '/';
    size_t n = std::strlen(name);
    // Clips the name to leave a byte for the terminator; this relies on len being below size, or
    // the subtraction would wrap.
    if (len + n >= size) n = size - len - 1;
    std::memcpy(buf + len, name, n);
    buf[len + n] = '\0';
}

}  // namespace

extern "C" {

const char* RAND_file_name(char* buf, size_t size) {
    const char* value = varl_env_lookup("RANDFILE");
    // An empty RANDFILE counts as unset and falls through to HOME.
    if (value && *value) {
        size_t len = std::strlen(value);
        if (len + 1 >= size) return nullptr;
        std::memcpy(buf, value, len + 1);
        return buf;
    }
    value = varl_env_lookup("HOME");
    if (!value || !*value) return nullptr;
    size_t len = std::strlen(value);
    // The 6 covers the separator, the four characters of .rnd and the terminator, so join_path has
    // no need to clip the name.
    if (len + 6 >= size) return nullptr;
    std::memcpy(buf, value, len + 1);
    join_path(buf, size, ".rnd");
    return buf;
}

int RAND_write_file(const char* file) {
    tamzel::rt::FileStatus st;
    // A failed stat is let through, since the file may simply not exist yet; only an existing
    // target of another kind, such as a directory, is refused.
    if (tamzel::rt::stat(file, &st) == 0 && (st.mode & tamzel::rt::kS_IFMT) != tamzel::rt::kS_IFREG) {
        VARL_RAISE_DATA(ERR_LIB_RAND, RAND_R_NOT_A_REGULAR_FILE, "Filename=%s", file);
        return -1;
    }
    unsigned char buf[kWriteBytes];
    if (RAND_priv_bytes_default(buf, sizeof(buf)) != 1) return -1;
    void* out = VARNEL_file_open_unsupported(file, "wb");
    // Wiped before the result is tested, so the random bytes are cleared from the stack whether or
    // not the open worked.
    VARNEL_wipe(buf, sizeof(buf));
    if (!out) {
        VARL_RAISE_DATA(ERR_LIB_RAND, RAND_R_CANNOT_OPEN_FILE, "Filename=%s", file);
        return -1;
    }
    VARL_RAISE_DATA(ERR_LIB_RAND, RAND_R_INTERNAL_ERROR, "Filename=%s", file);
    return -1;
}

int RAND_load_file(const char* file, int32_t max_bytes) {
    // A request for zero bytes succeeds without touching the file or raising an error.
    if (max_bytes == 0) return 0;
    if (!VARNEL_file_open_unsupported(file, "rb")) {
        VARL_RAISE_DATA(ERR_LIB_RAND, RAND_R_CANNOT_OPEN_FILE, "Filename=%s", file);
        return -1;
    }
    VARL_RAISE_DATA(ERR_LIB_RAND, RAND_R_INTERNAL_ERROR, "Filename=%s", file);
    return -1;
}

}  // extern "C"

TAMZEL_SLOT(RAND_load_file, RAND_load_file);
TAMZEL_SLOT(RAND_write_file, RAND_write_file);
TAMZEL_SLOT(RAND_file_name, RAND_file_name);
