// The key log (NSS key-log lines to the context's callback) and the
// accessors for randoms, Finished data, master secrets, the transcript hash
// and the keying-material exporters.
#include <algorithm>
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "internal/ssl_cross_layer.h"
#include "internal/ssl_impl.h"

namespace {

// Lower-case hex without a table lookup on the secret's nibbles.
char hex_digit(unsigned v) { return static_cast<char>('0' + v + ((9u - v) >> 31) * 39u); }

// Writes exactly 2 * n characters without a terminator and returns the position after them, so
// calls can be chained. Digits are computed arithmetically: for nibble 10, 9 - 10 wraps to a value
// with the top bit set, the shift gives 1, and 48 + 10 + 39 is 97, 'a'. For nibble 7 the shift
// gives 0 and the result is '7'.
char* put_hex(char* out, const unsigned char* in, size_t n) {
    for (size_t i = 0; i < n; i++) {
        *out++ = hex_digit(in[i] >> 4);
        *out++ = hex_digit(in[i] & 15u);
    }
    return out;
}

// An outlen of zero is a size query that leaves `out` untouched, so it may be null. Otherwise the
// copy is cut to fit and the copied count returned: with 32 bytes held, outlen 0 gives 32, 16
// gives 16 and 64 gives 32.
size_t copy_out(unsigned char* out, size_t outlen, const unsigned char* from, size_t have) {
    if (outlen == 0) return have;
    const size_t n = std::min(outlen, have);
    std::memcpy(out, from, n);
    return n;
}

}  // namespace

extern "C" {

void SSL_CTX_set_key_log_callback(SSL_CTX* ctx, SSL_CTX_keylog_cb_func cb) {
    // The field is untyped, so each reader has to cast it back to this same function type before
    // calling it.
    ctx->keylog_callback = reinterpret_cast<void*>(cb);
}

SSL_CTX_keylog_cb_func SSL_CTX_get_key_log_callback(const SSL_CTX* ctx) {
    return reinterpret_cast<SSL_CTX_keylog_cb_func>(ctx->keylog_callback);
}

int nss_keylog_int(const char* label, SSL* s, const unsigned char* first, size_t firstlen,
                   const unsigned char* second, size_t secondlen) {
    auto cb = reinterpret_cast<SSL_CTX_keylog_cb_func>(s->ctx->keylog_callback);
    // Having no callback counts as success, so callers can log unconditionally and treat 0 as a
    // fatal error already recorded on the connection.
    if (cb == nullptr) return 1;
    const size_t llen = std::strlen(label);
    // The 3 covers two spaces and the terminator. An "RSA" line with 8 and 48 bytes takes 3 + 2 *
    // 56 + 3 = 118 characters.
    const size_t n = llen + 2 * (firstlen + secondlen) + 3;
    auto* line = static_cast<char*>(VARL_malloc(n));
    if (line == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    char* p = line;
    std::memcpy(p, label, llen);
    p += llen;
    *p++ = ' ';
    p = put_hex(p, first, firstlen);
    *p++ = ' ';
    p = put_hex(p, second, secondlen);
    *p = '\0';
    tamzel::call(cb, static_cast<const SSL*>(s), static_cast<const char*>(line));
    // The line spells out the secret, so all n bytes are wiped before release. A callback that
    // wants to keep the line must copy it during the call.
    VARL_clear_free(line, n);
    return 1;
}

int ssl_log_rsa_client_key_exchange(SSL* s, const unsigned char* encrypted, size_t encryptedlen,
                                    const unsigned char* premaster, size_t premasterlen) {
    // Eight bytes of the encrypted premaster identify the line; a shorter input would make put_hex
    // read past its end.
    if (encryptedlen < 8) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return nss_keylog_int("RSA", s, encrypted, 8, premaster, premasterlen);
}

int ssl_log_traffic_secret(SSL* s, const char* label, const unsigned char* secret, size_t secretlen) {
    return nss_keylog_int(label, s, s->s3.client_random, 32, secret, secretlen);
}

size_t SSL_copy_client_random(const SSL* s, unsigned char* out, size_t outlen) {
    return copy_out(out, outlen, s->s3.client_random, sizeof(s->s3.client_random));
}

size_t SSL_copy_server_random(const SSL* s, unsigned char* out, size_t outlen) {
    return copy_out(out, outlen, s->s3.server_random, sizeof(s->s3.server_random));
}

size_t SSL_SESSION_copy_master_secret(const SSL_SESSION* sess, unsigned char* out, size_t outlen) {
    // The bound is the stored length, not the array size, because master secrets differ in length.
    return copy_out(out, outlen, sess->master_key, sess->master_key_length);
}

// The record holds at most SSL_MAX_MASTER_KEY_LENGTH bytes; a longer secret
// is refused rather than written past it.
int SSL_SESSION_set_master_secret(SSL_SESSION* sess, const unsigned char* in, size_t len) {
    // The check comes before any write, so a refused secret leaves the session's old one in place.
    if (!ssl_session_secret_room(sess, len)) return 0;
    std::memcpy(sess->master_key, in, len);
    sess->master_key_length = len;
    return 1;
}

// Unlike the copy functions above, this returns the full length even when the copy was cut short.
// With 32 bytes held and a count of 12, it copies 12 and returns 32, which tells the caller about
// the truncation.
size_t SSL_get_own_finished(const SSL* s, void* buf, size_t count) {
    const size_t have = s->s3.finish_md_len;
    std::memcpy(buf, s->s3.finish_md, std::min(count, have));
    return have;
}

size_t SSL_get_peer_finished_bytes(const SSL* s, void* buf, size_t count) {
    const size_t have = s->s3.peer_finish_md_len;
    std::memcpy(buf, s->s3.peer_finish_md, std::min(count, have));
    return have;
}

// Yields the hash of the messages so far while the running digest stays open for more, because the
// finalising step is done on a copy.
int ssl_handshake_hash(SSL* s, unsigned char* out, size_t outlen, size_t* hashlen) {
    EVP_MD_CTX* hdgst = s->s3.handshake_dgst;
    // A missing transcript becomes -1 here, so it fails through the same branch as an unusable
    // digest or a short output buffer.
    const int size = hdgst != nullptr ? EVP_MD_get_size(EVP_MD_CTX_md_of(hdgst)) : -1;
    if (size < 0 || outlen < static_cast<size_t>(size)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TLS_TRANSCRIPT_COPY* tc = s->s3.transcript_copy;
    // Several keys and Finished values hash the same transcript: the last
    // hash stands until the next message enters it.
    if (tc != nullptr && tc->len != 0 && tc->len == static_cast<size_t>(size)) {
        std::memcpy(out, tc->hash, tc->len);
        *hashlen = tc->len;
        return 1;
    }
    // The copy is finished in a context the connection keeps: a copy into
    // it takes no new state.
    if (tc == nullptr) {
        tc = static_cast<TLS_TRANSCRIPT_COPY*>(VARL_zalloc(sizeof *tc));
        // The structure is kept only together with its digest context, so a stored transcript_copy
        // has a context to copy into.
        if (tc != nullptr && (tc->ctx = EVP_MD_CTX_alloc()) == nullptr) {
            VARL_free(tc);
            tc = nullptr;
        }
        s->s3.transcript_copy = tc;
    }
    const bool ok = tc != nullptr && EVP_MD_CTX_copy_ex(tc->ctx, hdgst) > 0 &&
                    EVP_DigestFinal_ex(tc->ctx, out, nullptr) > 0;
    if (!ok) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *hashlen = static_cast<size_t>(size);
    // A length of zero marks the saved hash as invalid. It is set first so that a digest too large
    // for the field leaves nothing stale to be returned later.
    tc->len = 0;
    if (static_cast<size_t>(size) <= sizeof tc->hash) {
        std::memcpy(tc->hash, out, static_cast<size_t>(size));
        tc->len = static_cast<unsigned char>(size);
    }
    return 1;
}

int SSL_export_keying_bytes(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                            const unsigned char* context, size_t contextlen, int use_context) {
    // DTLS1_BAD_VER compares below TLS1_VERSION although it can export, hence its own exception.
    // Here -1 means the connection has no usable session or version yet.
    if (s->session == nullptr || (s->version < TLS1_VERSION && s->version != DTLS1_BAD_VER)) return -1;
    return tamzel::call(s->method->ops->export_keying_material, s, out, olen, label, llen, context, contextlen,
                        use_context);
}

int SSL_export_early_keying_bytes(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                                  const unsigned char* context, size_t contextlen) {
    // Early secrets exist in TLS 1.3 alone; other versions get 0, not the -1 of the ordinary
    // exporter.
    if (s->version != TLS1_3_VERSION) return 0;
    return tls13_export_early_keys(s, out, olen, label, llen, context, contextlen);
}

}  // extern "C"
