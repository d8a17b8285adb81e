// Shared by the store's lookup methods.
#ifndef TAMZEL_CRYPTO_X509_STORE_LOCAL_H
#define TAMZEL_CRYPTO_X509_STORE_LOCAL_H

#include "internal/mem.h"
#include "internal/services.h"
#include "varnel/x509_vfy.h"

namespace tamzel::x509 {

// A default location: a copy of the environment variable's value (taken at
// once, since the next lookup of the task reuses the value's buffer), else
// the built-in text. get() is NULL only when the copy failed.
class DefaultLocation {
public:
    DefaultLocation(const char* env_name, const char* builtin) {
        const char* v = varl_env_lookup(env_name);
        copy_ = VARL_strdup(v != nullptr ? v : builtin);
    }
    ~DefaultLocation() { VARL_free(copy_); }
    DefaultLocation(const DefaultLocation&) = delete;
    DefaultLocation& operator=(const DefaultLocation&) = delete;
    const char* get() const { return copy_; }

private:
    char* copy_;
};

}  // namespace tamzel::x509

#endif
