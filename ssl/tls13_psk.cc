// TLS 1.3 PSK binders (RFC 8446 4.2.11.2): HMAC under the finished key of
// the binder key over the transcript up to the binder list; and the limit
// on early data a connection sends or receives.
#include <cstring>

#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_sess_impl.h"
#include "internal/statem_impl.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

constexpr unsigned char kResumptionLabel[] = "res binder";
constexpr unsigned char kExternalLabel[] = "ext binder";
constexpr size_t kLabelLen = sizeof(kResumptionLabel) - 1;
constexpr size_t kHandshakeHeader = 4;

// Length of a handshake message starting at p (header included), 0 when
// `avail` bytes do not hold it.
size_t message_length(const unsigned char* p, size_t avail) {
    if (avail < kHandshakeHeader) return 0;
    const size_t body = static_cast<size_t>(p[1]) << 16 | static_cast<size_t>(p[2]) << 8 | p[3];
    return body + kHandshakeHeader <= avail ? body + kHandshakeHeader : 0;
}

// HMAC with the digest under `key` over `data`; false on failure. The
// binder names no property query for the digest: without one in the
// context this is the connection's own MAC context, else a fresh one.
bool hmac(SSL* s, const EVP_MD* md, const unsigned char* key, size_t keylen, const unsigned char* data, size_t len,
          unsigned char* out, size_t outsize, size_t* outlen) {
    if (s->ctx->propq == nullptr) return tls13_connection_hmac(s, md, key, keylen, data, len, out, outsize, outlen);
    EVP_MAC* mac = ssl_ctx_hmac(s->ctx);
    EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0),
                            VARL_PARAM_make_terminator()};
    const bool ok = ctx != nullptr && EVP_MAC_start(ctx, key, keylen, params) && EVP_MAC_feed(ctx, data, len) &&
                    EVP_MAC_finish(ctx, out, outlen, outsize);
    EVP_MAC_CTX_dispose(ctx);
    return ok;
}

}  // namespace

extern "C" {

int tls_psk_do_binder(SSL* s, const EVP_MD* md, const unsigned char* msgstart, size_t binderoffset,
                      const unsigned char* binderin, unsigned char* binderout, SSL_SESSION* sess, int sign,
                      int external) {
    const int hashsizei = EVP_MD_get_size(md);
    if (hashsizei < 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    const size_t hashsize = static_cast<size_t>(hashsizei);
    const unsigned char* label = external ? kExternalLabel : kResumptionLabel;
    // An external PSK used for early data keeps its early secret on the
    // connection, as do servers and resumption PSKs.
    const bool usepskfored = external && s->early_data_state == EARLY_CONNECTING && s->session != nullptr &&
                             s->session->ext.max_early_data == 0 && sess->ext.max_early_data > 0;
    unsigned char* early_secret = (s->server || !external || usepskfored)
                                      ? s->tls13_secrets[TLS13_EARLY_SECRET]
                                      : sess->early_secret;
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned char binderkey[64], finishedkey[64], tmpbinder[EVP_MAX_MD_SIZE];
    size_t bindersize = 0;
    int ret = -1;
    EVP_MD_CTX* mctx = nullptr;
    if (!tls13_generate_secret(s, md, nullptr, sess->master_key, sess->master_key_length, early_secret)) goto err;
    mctx = EVP_MD_CTX_alloc();
    if (mctx == nullptr || EVP_DigestInitEngine(mctx, md, nullptr) <= 0 || EVP_DigestFinal_ex(mctx, hash, nullptr) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto err;
    }
    if (!tls13_hkdf_expand(s, md, early_secret, label, kLabelLen, hash, hashsize, binderkey, hashsize, 1) ||
        !tls13_expand_finished_key(s, md, binderkey, finishedkey, hashsize))
        goto err;
    if (EVP_DigestInitEngine(mctx, md, nullptr) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto err;
    }
    // After a HelloRetryRequest the transcript so far comes first: for a
    // server the first ClientHello and the HelloRetryRequest only.
    if (s->hello_retry_request == HRR_PENDING) {
        void* hdata = nullptr;
        long hdatalen_l =
            s->s3.handshake_buffer != nullptr ? BIO_ctrl(s->s3.handshake_buffer, BIO_CTRL_INFO, 0, &hdata) : 0;
        if (hdatalen_l <= 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_LENGTH);
            goto err;
        }
        size_t hdatalen = static_cast<size_t>(hdatalen_l);
        const auto* hp = static_cast<const unsigned char*>(hdata);
        if (s->server) {
            const size_t first = message_length(hp, hdatalen);
            const size_t second = first != 0 ? message_length(hp + first, hdatalen - first) : 0;
            if (second == 0) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                goto err;
            }
            hdatalen = first + second;
        }
        if (EVP_DigestUpdate(mctx, hp, hdatalen) <= 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto err;
        }
    }
    if (EVP_DigestUpdate(mctx, msgstart, binderoffset) <= 0 || EVP_DigestFinal_ex(mctx, hash, nullptr) <= 0 ||
        !hmac(s, md, finishedkey, hashsize, hash, hashsize, sign ? binderout : tmpbinder, EVP_MAX_MD_SIZE,
              &bindersize) ||
        bindersize != hashsize) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto err;
    }
    if (sign) {
        ret = 1;
    } else if (tamzel::ct::bytes_eq(binderin, tmpbinder, hashsize)) {
        ret = 1;
    } else {
        // RFC 8446 6.2: a binder that does not validate is decrypt_error.
        SSLfatal(s, TLS_AD_DECRYPT_ERROR, SSL_R_BINDER_DOES_NOT_VERIFY);
        ret = 0;
    }
err:
    VARNEL_wipe(binderkey, sizeof(binderkey));
    VARNEL_wipe(finishedkey, sizeof(finishedkey));
    VARNEL_wipe(tmpbinder, sizeof(tmpbinder));
    EVP_MD_CTX_dispose(mctx);
    return ret;
}

int early_data_count_ok(SSL* s, size_t length, size_t overhead, int send) {
    SSL_SESSION* sess = s->session;
    uint64_t limit;
    if (!s->server) {
        // An external PSK offered for early data carries the limit.
        if (sess == nullptr || sess->ext.max_early_data == 0) {
            sess = s->psksession;
            if (sess == nullptr || sess->ext.max_early_data == 0) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        }
        limit = sess->ext.max_early_data;
    } else if (s->ext.early_data != EARLY_DATA_ACCEPTED || sess == nullptr) {
        limit = s->recv_max_early_data;
    } else {
        limit = s->recv_max_early_data < sess->ext.max_early_data ? s->recv_max_early_data : sess->ext.max_early_data;
    }
    if (limit == 0 || static_cast<uint64_t>(s->early_data_count) + length > limit + overhead) {
        SSLfatal(s, send ? TLS_AD_INTERNAL_ERROR : TLS_AD_UNEXPECTED_MESSAGE, SSL_R_TOO_MUCH_EARLY_DATA);
        return 0;
    }
    s->early_data_count += static_cast<uint32_t>(length);
    return 1;
}

}  // extern "C"
