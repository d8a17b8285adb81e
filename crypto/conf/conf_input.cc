// Includes: the stack of inputs of a load, paths for relative includes.
#include <cstring>

#include "crypto/conf/conf_input.h"
#include "crypto/conf/conf_local.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "varnel/bio.h"
#include "internal/mem.h"
#include "internal/runtime.h"

namespace tamzel::conf {

char* int_text(long v, char (&buf)[24]) {
    char* p = buf + sizeof buf;
    *--p = '\0';
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do *--p = static_cast<char>('0' + u % 10);
    while (u /= 10);
    if (v < 0) *--p = '-';
    return p;
}

int strcasecmp_ascii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = varl_fold_lower(static_cast<unsigned char>(*a)), y = varl_fold_lower(static_cast<unsigned char>(*b));
        if (x != y || !x) return x - y;
    }
}

namespace {

// A path with a volume or device part ("Tamzel:x") or a leading '/' does
// not take the include directory.
bool is_absolute(const char* path) {
    if (path[0] == '/') return true;
    for (const char* p = path; *p && *p != '/'; ++p)
        if (*p == ':') return true;
    return false;
}

// dir + "/" + name; no '/' after a directory that ends with '/' or ':'.
char* join(const char* dir, const char* name) {
    size_t d = std::strlen(dir), n = std::strlen(name);
    auto* out = static_cast<char*>(VARL_malloc(d + n + 2));
    if (!out) return nullptr;
    std::memcpy(out, dir, d);
    if (d && dir[d - 1] != '/' && dir[d - 1] != ':') out[d++] = '/';
    std::memcpy(out + d, name, n + 1);
    return out;
}

// The path joined with the include directory when it is relative.
char* full_path(const CONF* conf, const char* path) {
    const char* env = rt::getenv("VARNEL_CONF_INCLUDE");
    const char* dir = env ? env : conf->includedir;
    if (dir && *dir && !is_absolute(path)) return join(dir, path);
    return VARL_strdup(path);
}

bool has_suffix(const char* name, const char* suffix) {
    size_t n = std::strlen(name), s = std::strlen(suffix);
    return n > s && strcasecmp_ascii(name + n - s, suffix) == 0;
}

// Opens the next ".conf" or ".cnf" file of the listing; NULL when none is
// left. Files that cannot be opened are skipped with their error recorded.
BIO* get_next_file(const char* dir_path, rt::Dir* dir, char** path) {
    while (const char* name = rt::dir_next(dir)) {
        if (!has_suffix(name, ".conf") && !has_suffix(name, ".cnf")) continue;
        char* p = join(dir_path, name);
        if (!p) {
            VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        if (BIO* b = BIO_new_file(p, "r")) {
            *path = p;
            return b;
        }
        VARL_free(p);
    }
    return nullptr;
}

void close_directory(Frame& f) {
    rt::dir_close(f.dir);
    VARL_free(f.dir_path);
    f.dir = nullptr;
    f.dir_path = nullptr;
}

}  // namespace

void Inputs::start(BIO* in, const char* path) {
    top_ = Frame{in, nullptr, nullptr, nullptr, nullptr};
    first_path_ = path;
}

bool Inputs::active(const char* path) const {
    if (first_path_ && std::strcmp(first_path_, path) == 0) return true;
    for (const Frame* f = &top_; f; f = f->below)
        if (f->path && std::strcmp(f->path, path) == 0) return true;
    return false;
}

bool Inputs::directory_in_progress() const {
    for (const Frame* f = &top_; f; f = f->below)
        if (f->dir) return true;
    return false;
}

bool Inputs::include(CONF* conf, const char* path) {
    char* full = full_path(conf, path);
    if (!full) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return false;
    }
    if (conf->abspath && !is_absolute(full)) {
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_RELATIVE_PATH, "%s", full);
        VARL_free(full);
        return false;
    }
    rt::FileStatus st;
    if (rt::stat(full, &st) < 0) {
        VARL_RAISE_DATA(ERR_LIB_SYS, tamzel_get_errno(), "calling stat(%s)", full);
        VARL_free(full);
        return true;
    }
    if ((st.mode & rt::kS_IFMT) == rt::kS_IFDIR) return include_directory(full);
    // A file that is already being read would include itself without end.
    if (active(full)) {
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_RECURSIVE_DIRECTORY_INCLUDE, "include cycle at %s", full);
        VARL_free(full);
        return false;
    }
    BIO* b = BIO_new_file(full, "r");
    if (!b) {
        VARL_free(full);
        return true;
    }
    auto* below = static_cast<Frame*>(VARL_malloc(sizeof(Frame)));
    if (!below) {
        BIO_release(b);
        VARL_free(full);
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return false;
    }
    *below = top_;
    top_ = Frame{b, full, nullptr, nullptr, below};
    return true;
}

// Takes over full, the directory's name.
bool Inputs::include_directory(char* full) {
    if (directory_in_progress()) {
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_RECURSIVE_DIRECTORY_INCLUDE, "%s", full);
        VARL_free(full);
        return true;
    }
    rt::Dir* dir = rt::dir_open(full);
    if (!dir) {
        VARL_RAISE_DATA(ERR_LIB_SYS, tamzel_get_errno(), "calling opendir(%s)", full);
        VARL_free(full);
        return true;
    }
    auto* below = static_cast<Frame*>(VARL_malloc(sizeof(Frame)));
    char* path = nullptr;
    BIO* b = below ? get_next_file(full, dir, &path) : nullptr;
    if (!b) {
        if (!below) VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        VARL_free(below);
        rt::dir_close(dir);
        VARL_free(full);
        return below != nullptr;
    }
    *below = top_;
    top_ = Frame{b, path, dir, full, below};
    return true;
}

int Inputs::finish_current() {
    Frame* below = top_.below;
    if (!below) return 0;
    BIO_release(top_.bio);
    VARL_free(top_.path);
    top_.bio = nullptr;
    top_.path = nullptr;
    if (top_.dir) {
        if (BIO* b = get_next_file(top_.dir_path, top_.dir, &top_.path)) {
            top_.bio = b;
            return 1;
        }
        close_directory(top_);
    }
    top_ = *below;
    VARL_free(below);
    return 1;
}

void Inputs::release() {
    while (Frame* below = top_.below) {
        BIO_release(top_.bio);
        VARL_free(top_.path);
        close_directory(top_);
        top_ = *below;
        VARL_free(below);
    }
}

}  // namespace tamzel::conf
