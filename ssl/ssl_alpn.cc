// Application protocol negotiation: the client's ALPN list (RFC 7301), the
// selection callbacks of both ends, the results, and the NPN matcher that
// callbacks share.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "varnel/ssl_settings.h"

namespace {

// A protocol list is valid when every entry has a non-zero length byte and
// the last entry ends exactly at `len`.
bool alpn_list_valid(const unsigned char* protos, size_t len) {
    if (len < 2) return false;
    size_t idx = 0;
    while (idx < len) {
        if (protos[idx] == 0) return false;
        idx += protos[idx] + 1;
    }
    return idx == len;
}

// 0 stored (or cleared), 1 refused: the setters' inverted convention.
int store_alpn(unsigned char** slot, size_t* slot_len, const unsigned char* protos, unsigned int len) {
    if (protos == nullptr || len == 0) {
        VARL_free(*slot);
        *slot = nullptr;
        *slot_len = 0;
        return 0;
    }
    if (!alpn_list_valid(protos, len)) return 1;
    auto* copy = static_cast<unsigned char*>(VARL_memdup(protos, len));
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 1;
    }
    VARL_free(*slot);
    *slot = copy;
    *slot_len = len;
    return 0;
}

// One walk over a wire-form list that never reads past its end: `next`
// yields complete entries only and reports whether the list was well formed.
struct ProtoCursor {
    const unsigned char* p;
    size_t left;
    bool malformed = false;
    bool next(const unsigned char** name, unsigned int* name_len) {
        if (left == 0) return false;
        const size_t n = p[0];
        if (n == 0 || n + 1 > left) {
            malformed = true;
            left = 0;
            return false;
        }
        *name = p + 1;
        *name_len = static_cast<unsigned int>(n);
        p += n + 1;
        left -= n + 1;
        return true;
    }
};

}  // namespace

extern "C" {

int SSL_CTX_set_alpn_protos(SSL_CTX* ctx, const unsigned char* protos, unsigned int protos_len) {
    return store_alpn(&ctx->ext.alpn, &ctx->ext.alpn_len, protos, protos_len);
}

int SSL_set_alpn_protos(SSL* s, const unsigned char* protos, unsigned int protos_len) {
    return store_alpn(&s->ext.alpn, &s->ext.alpn_len, protos, protos_len);
}

void SSL_CTX_set_alpn_choose_callback(SSL_CTX* ctx, SSL_alpn_choose_callback_fn cb, void* arg) {
    ctx->ext.alpn_select_cb = reinterpret_cast<void*>(cb);
    ctx->ext.alpn_select_cb_arg = arg;
}

void SSL_CTX_set_npn_advertise_callback(SSL_CTX* ctx, SSL_npn_advertise_callback_fn cb, void* arg) {
    ctx->ext.npn_advertised_cb = reinterpret_cast<void*>(cb);
    ctx->ext.npn_advertised_cb_arg = arg;
}

void SSL_CTX_set_npn_choose_callback(SSL_CTX* ctx, SSL_npn_choose_callback_fn cb, void* arg) {
    ctx->ext.npn_select_cb = reinterpret_cast<void*>(cb);
    ctx->ext.npn_select_cb_arg = arg;
}

void SSL_get0_alpn_result(const SSL* s, const unsigned char** data, unsigned int* len) {
    *data = s->s3.alpn_selected;
    *len = *data == nullptr ? 0 : static_cast<unsigned int>(s->s3.alpn_selected_len);
}

void SSL_get0_npn_result(const SSL* s, const unsigned char** data, unsigned int* len) {
    *data = s->ext.npn;
    *len = *data == nullptr ? 0 : static_cast<unsigned int>(s->ext.npn_len);
}

int SSL_choose_next_protocol(unsigned char** out, unsigned char* outlen, const unsigned char* server,
                             unsigned int server_len, const unsigned char* client, unsigned int client_len) {
    // The fallback is the client's first entry, when it has a complete one.
    ProtoCursor first{client, client == nullptr ? 0 : client_len};
    const unsigned char* fallback = nullptr;
    unsigned int fallback_len = 0;
    if (!first.next(&fallback, &fallback_len)) fallback = nullptr;

    ProtoCursor sv{server, server == nullptr ? 0 : server_len};
    const unsigned char* sname;
    unsigned int slen;
    while (sv.next(&sname, &slen)) {
        ProtoCursor cl{client, client == nullptr ? 0 : client_len};
        const unsigned char* cname;
        unsigned int clen;
        while (cl.next(&cname, &clen)) {
            if (clen == slen && std::memcmp(cname, sname, slen) == 0) {
                *out = const_cast<unsigned char*>(sname);
                *outlen = static_cast<unsigned char>(slen);
                return SSL_NPN_NEGOTIATED;
            }
        }
    }
    *out = const_cast<unsigned char*>(fallback);
    *outlen = static_cast<unsigned char>(fallback_len);
    return SSL_NPN_NO_OVERLAP;
}

}  // extern "C"
