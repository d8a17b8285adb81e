// Includes: the stack of inputs of a load, paths for relative includes.
#include <cstring>

#include "crypto/conf/conf_input.h"
#include "crypto/conf/conf_local.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "src/runtime.h"
#include "src/tamzel_base.h"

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

// dir + "/" + path for a relative path when there is a directory.
char* full_path(const CONF* conf, const char* path) {
    const char* env = rt::getenv("VARNEL_CONF_INCLUDE");
    char* dir = VARL_strdup(env ? env : conf->includedir ? conf->includedir : "");
    if (!dir) return nullptr;
    char* out;
    if (*dir && path[0] != '/') {
        size_t d = std::strlen(dir), n = std::strlen(path);
        bool slash = dir[d - 1] == '/';
        out = static_cast<char*>(VARL_malloc(d + n + 2));
        if (out) {
            std::memcpy(out, dir, d);
            if (!slash) out[d++] = '/';
            std::memcpy(out + d, path, n + 1);
        }
    } else {
        out = VARL_strdup(path);
    }
    VARL_free(dir);
    return out;
}

}  // namespace

void Inputs::start(BIO* in, const char* path) {
    top_ = Frame{in, nullptr, nullptr};
    first_path_ = path;
}

bool Inputs::active(const char* path) const {
    if (first_path_ && std::strcmp(first_path_, path) == 0) return true;
    for (const Frame* f = &top_; f; f = f->below)
        if (f->path && std::strcmp(f->path, path) == 0) return true;
    return false;
}

bool Inputs::include(CONF* conf, const char* path) {
    char* full = full_path(conf, path);
    if (!full) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return false;
    }
    if (conf->abspath && full[0] != '/') {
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
    if ((st.mode & rt::kS_IFMT) == rt::kS_IFDIR) {
        // The directory reader of this system gives no entries, so a
        // directory adds nothing and never stays in progress.
        VARL_free(full);
        return true;
    }
    // A file that is already being read would include itself without end.
    if (active(full)) {
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_RECURSIVE_DIRECTORY_INCLUDE, "include cycle at %s", full);
        VARL_free(full);
        return false;
    }
    BIO* b = conf_open_file(full, "r");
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
    top_ = Frame{b, full, below};
    return true;
}

int Inputs::finish_current(CONF*) {
    Frame* below = top_.below;
    if (!below) return 0;
    BIO_release(top_.bio);
    VARL_free(top_.path);
    top_ = *below;
    VARL_free(below);
    return 1;
}

void Inputs::release() {
    while (finish_current(nullptr) == 1) {
    }
}

}  // namespace tamzel::conf
