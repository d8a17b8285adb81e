// Protocol-name lists (ALPN and NPN wire form): the first byte splits the
// input into a server list and a client list. The matcher never points
// outside either list, a match is a complete entry of both lists, and the
// fallback is the client's first complete entry; the ALPN setter accepts
// exactly the well-formed lists.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/ssl_impl.h"
#include "varnel/err.h"
#include "varnel/ssl_settings.h"

namespace {

// True when `name` (len bytes) is a complete entry of the list.
bool has_entry(const uint8_t* list, size_t n, const uint8_t* name, size_t len) {
    size_t i = 0;
    while (i < n) {
        const size_t l = list[i];
        if (l == 0 || i + 1 + l > n) return false;
        if (l == len && std::memcmp(list + i + 1, name, len) == 0) return true;
        i += 1 + l;
    }
    return false;
}

bool well_formed(const uint8_t* list, size_t n) {
    if (n < 2) return false;
    size_t i = 0;
    while (i < n) {
        if (list[i] == 0) return false;
        i += 1 + list[i];
    }
    return i == n;
}

}  // namespace

TAMZEL_FUZZ_TARGET(protocol_lists) {
    if (size < 1 || size > 4096) return 0;
    const size_t split = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t* server = data + 1;
    const size_t server_len = split;
    const uint8_t* client = data + 1 + split;
    const size_t client_len = size - 1 - split;

    unsigned char* out = nullptr;
    unsigned char outlen = 0;
    const int r = SSL_choose_next_protocol(&out, &outlen, server, static_cast<unsigned int>(server_len), client,
                                           static_cast<unsigned int>(client_len));
    FUZZ_CHECK(r == SSL_NPN_NEGOTIATED || r == SSL_NPN_NO_OVERLAP);
    if (r == SSL_NPN_NEGOTIATED) {
        FUZZ_CHECK(out > server && out + outlen <= server + server_len && out[-1] == outlen);
        FUZZ_CHECK(has_entry(client, client_len, out, outlen));
    } else if (out != nullptr) {
        FUZZ_CHECK(out == client + 1 && outlen == client[0] && outlen > 0 && 1u + outlen <= client_len);
    } else {
        FUZZ_CHECK(outlen == 0 && (client_len == 0 || client[0] == 0 || 1u + client[0] > client_len));
    }

    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    if (ctx != nullptr) {
        const int set = SSL_CTX_set_alpn_protos(ctx, client, static_cast<unsigned int>(client_len));
        if (client_len == 0) {
            FUZZ_CHECK(set == 0 && ctx->ext.alpn == nullptr);
        } else {
            FUZZ_CHECK((set == 0) == well_formed(client, client_len));
            if (set == 0) FUZZ_CHECK(ctx->ext.alpn_len == client_len);
        }
        SSL_CTX_release(ctx);
    }
    ERR_empty_queue();
    return 0;
}
