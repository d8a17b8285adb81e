// Server information buffers: the first byte picks version 1 or 2, the
// rest is the buffer. It is taken exactly when its records fill it; then
// the slot holds version 2 records in which every record's type is found.
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/ssl_impl.h"
#include "varnel/ssl_settings.h"
#include "varnel/err.h"

namespace {

// The types of the records when they fill the buffer exactly (4-byte
// headers in version 1, 8-byte in version 2), else false.
bool walk(const unsigned char* p, size_t n, size_t header, std::vector<unsigned>* types) {
    size_t off = 0;
    while (off < n) {
        if (n - off < header) return false;
        const unsigned type = static_cast<unsigned>(p[off + header - 4]) << 8 | p[off + header - 3];
        const size_t len = static_cast<size_t>(p[off + header - 2]) << 8 | p[off + header - 1];
        if (n - off - header < len) return false;
        types->push_back(type);
        off += header + len;
    }
    return n > 0;
}

}  // namespace

TAMZEL_FUZZ_TARGET(serverinfo) {
    if (size < 1 || size > 8192) return 0;
    const unsigned version = (data[0] & 1) != 0 ? 2 : 1;
    const unsigned char* buf = data + 1;
    const size_t len = size - 1;
    std::vector<unsigned> types;
    const bool valid = walk(buf, len, version == 1 ? 4 : 8, &types);
    bool distinct = true;
    for (size_t i = 0; i < types.size(); i++)
        for (size_t j = 0; j < i; j++) distinct &= types[i] != types[j];
    // Types the library writes itself are refused, all but the SCT list.
    for (unsigned t : types) distinct &= t == 18 || !SSL_extension_is_builtin(t);
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    if (ctx == nullptr) return 0;
    const int ok = SSL_CTX_use_serverinfo_ex(ctx, version, len > 0 ? buf : nullptr, len);
    // A repeated or built-in type fails its registration.
    FUZZ_CHECK(ok == (valid && distinct ? 1 : 0));
    if (ok) {
        const unsigned char* info = nullptr;
        size_t info_len = 0;
        FUZZ_CHECK(ssl_cert_serverinfo(ctx->cert, ctx->cert->key, &info, &info_len) == 1);
        FUZZ_CHECK(info_len == len + (version == 1 ? 4 * types.size() : 0));
        for (unsigned t : types) {
            const unsigned char* ext = nullptr;
            size_t ext_len = 0;
            FUZZ_CHECK(ssl_serverinfo_find(info, info_len, t, &ext, &ext_len) == 1);
        }
    }
    SSL_CTX_release(ctx);
    ERR_empty_queue();
    return 0;
}
