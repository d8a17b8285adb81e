// Session tickets: the ticket MAC state, opening a received ticket (the
// context's keys or the application's key callbacks, then its decrypt
// callback), sealing the connection's session into a new ticket, and the
// server's NewSessionTicket message (stateless, or in TLS 1.3 a stateful id
// of a cached session).
//
// Ticket: key name (16) | IV | encrypted DER session | MAC over all before.
#include <cstring>

#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "internal/ssl_sess_impl.h"
#include "internal/statem_impl.h"
#include "varnel/err.h"
#include "internal/wiped.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/rand.h"

namespace {

// The key name is fixed at 16 bytes in sealing and opening alike, so open_ticket can find the IV
// at offset 16 before it knows which cipher the keys use.
constexpr size_t kKeyNameLen = 16;
constexpr size_t kMaxIvLen = 16;
// Slack added to a buffer beyond the data length, because a block cipher may hold bytes back and
// write up to one more block when it finishes.
constexpr size_t kMaxBlock = 32;
// Sizes both the local MAC buffer in open_ticket and the space seal_ticket reserves in the packet.
constexpr size_t kMaxMac = 64;
// Keeps a sealed ticket within its 2-byte length field: 65280 bytes of session, plus name 16, IV
// 16, at most 32 of padding slack and 64 of MAC, make 65408, below 65535.
constexpr size_t kMaxEncodedSession = 0xFF00;
constexpr uint32_t kTls13MaxTicketLifetime = 604800;  // RFC 8446 4.6.1: one week
constexpr int kSecopTicket = 10;
// RFC 8446 8.3: a client's ticket age may run up to a second ahead of the
// server's (rounding) and ten seconds behind.
constexpr uint64_t kAgeRoundingMs = 1000, kAgeWindowMs = 10000;
constexpr size_t kSessionTicketIndex = 6;  // session_ticket in the extension table
// The spelling matters: ssl_ticket_hmac_init compares its digest argument with this string when
// the MAC state is the legacy one.
constexpr const char* kTicketDigest = "SHA256";

// The context's ticket cipher, MAC and digest, fetched once (the first
// ticket of the context takes its lock); false when a fetch failed.
bool ticket_algorithms(SSL_CTX* ctx, EVP_CIPHER** cipher, EVP_MAC** mac, const EVP_MD** md) {
    // Double-checked loading: the acquire loads pair with the release stores below, so a thread
    // that sees a pointer also sees the object behind it. Once all three are set, this path takes
    // no lock.
    EVP_CIPHER* c = __atomic_load_n(&ctx->ticket_cipher, __ATOMIC_ACQUIRE);
    EVP_MAC* m = __atomic_load_n(&ctx->ticket_mac, __ATOMIC_ACQUIRE);
    const EVP_MD* d = __atomic_load_n(&ctx->ticket_md, __ATOMIC_ACQUIRE);
    if (c == nullptr || m == nullptr || d == nullptr) {
        CRYPTO_lock_exclusive(ctx->lock);
        // Tested again under the lock, since another thread may have stored the pointer between
        // the loads above and the lock. A fetch that failed leaves its pointer NULL and is tried
        // again by the next call.
        if (ctx->ticket_cipher == nullptr)
            __atomic_store_n(&ctx->ticket_cipher, EVP_CIPHER_obtain(ctx->libctx, "AES-256-CBC", ctx->propq),
                             __ATOMIC_RELEASE);
        if (ctx->ticket_mac == nullptr)
            __atomic_store_n(&ctx->ticket_mac, EVP_MAC_obtain(ctx->libctx, "HMAC", ctx->propq), __ATOMIC_RELEASE);
        if (ctx->ticket_md == nullptr)
            __atomic_store_n(&ctx->ticket_md, static_cast<const EVP_MD*>(
                                                  EVP_MD_obtain(ctx->libctx, "SHA2-256", ctx->propq)),
                             __ATOMIC_RELEASE);
        c = ctx->ticket_cipher;
        m = ctx->ticket_mac;
        d = ctx->ticket_md;
        CRYPTO_lock_release(ctx->lock);
    }
    // The outputs are filled in even when the result is false, so a caller that needs one of the
    // three can ignore the result and test its own pointer for NULL.
    if (cipher != nullptr) *cipher = c;
    if (mac != nullptr) *mac = m;
    if (md != nullptr) *md = d;
    return c != nullptr && m != nullptr && d != nullptr;
}

bool is_tls13_method(const SSL* s) { return ssl_is_tls13(s); }

}  // namespace

// The context's default keys set up once: a cipher context keyed to seal,
// one keyed to open and a MAC context keyed with the HMAC key; each ticket
// works on copies. `serial` is the context's key serial they were made at.
struct ssl_ticket_bases_st {
    EVP_CIPHER_CTX* seal;
    EVP_CIPHER_CTX* open;
    EVP_MAC_CTX* mac;
    uint32_t serial;
};

namespace {

// Empties the struct but does not free it, so current_bases can fill the same allocation again.
// The NULL in `seal` is what later marks the bases as not made.
void drop_bases(SSL_TICKET_BASES* b) {
    EVP_CIPHER_CTX_dispose(b->seal);
    EVP_CIPHER_CTX_dispose(b->open);
    EVP_MAC_CTX_dispose(b->mac);
    b->seal = b->open = nullptr;
    b->mac = nullptr;
}

// The bases for the context's keys of the moment, made when missing or made
// at an older key serial; NULL when they cannot be made. The caller holds
// the context's lock.
SSL_TICKET_BASES* current_bases(SSL_CTX* ctx) {
    // The serial is read before the key bytes are used. If it moves on during the setup, the older
    // value is stored and the next call sees a mismatch and builds the bases again.
    const uint32_t serial = __atomic_load_n(&ctx->ticket_keys_serial, __ATOMIC_ACQUIRE);
    SSL_TICKET_BASES* b = ctx->ticket_bases;
    // A struct whose last setup failed has a NULL `seal`, so it is not returned here even when its
    // serial matches.
    if (b != nullptr && b->seal != nullptr && b->serial == serial) return b;
    EVP_CIPHER* aes = nullptr;
    EVP_MAC* mac = nullptr;
    if (!ticket_algorithms(ctx, &aes, &mac, nullptr) || ctx->ext.secure == nullptr) return nullptr;
    if (b == nullptr && (b = ctx->ticket_bases = static_cast<SSL_TICKET_BASES*>(
                             VARL_zalloc(sizeof(SSL_TICKET_BASES)))) == nullptr)
        return nullptr;
    drop_bases(b);
    // ctx->ext.secure holds two 32-byte keys in a row: bytes 0 to 31 are the HMAC key and bytes 32
    // to 63 the AES-256 key. The cipher contexts get no IV here, as from_bases sets one for each
    // ticket.
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>(kTicketDigest), 0),
                            VARL_PARAM_make_terminator()};
    b->seal = EVP_CIPHER_CTX_alloc();
    b->open = EVP_CIPHER_CTX_alloc();
    b->mac = EVP_MAC_CTX_new(mac);
    if (b->seal == nullptr || b->open == nullptr || b->mac == nullptr ||
        !EVP_EncryptInitFresh(b->seal, aes, ctx->ext.secure + 32, nullptr) ||
        !EVP_DecryptInitFresh(b->open, aes, ctx->ext.secure + 32, nullptr) ||
        !EVP_MAC_start(b->mac, ctx->ext.secure, 32, params)) {
        // A partial setup is dropped as a whole, so the struct holds either three keyed contexts
        // or none.
        drop_bases(b);
        return nullptr;
    }
    b->serial = serial;
    return b;
}

// Sets `cctx` and a new MAC state up from the bases for the default keys,
// the cipher context given `iv`: the MAC state, or NULL.
SSL_TICKET_HMAC* from_bases(SSL_CTX* ctx, EVP_CIPHER_CTX* cctx, const unsigned char* iv, int enc) {
    // The new state belongs to the caller, who frees it with ssl_ticket_hmac_free. On failure it
    // is freed here, while `cctx` stays the caller's to dispose of.
    auto* h = static_cast<SSL_TICKET_HMAC*>(VARL_zalloc(sizeof(SSL_TICKET_HMAC)));
    if (h == nullptr) return nullptr;
    CRYPTO_lock_exclusive(ctx->lock);
    SSL_TICKET_BASES* b = current_bases(ctx);
    // Copying happens under the lock because another thread may replace the bases when the key
    // serial changes. After the copy, this ticket's contexts are private and the lock can go.
    const bool copied = b != nullptr && EVP_CIPHER_CTX_copy(cctx, enc ? b->seal : b->open) &&
                        (h->ctx = EVP_MAC_CTX_dup(b->mac)) != nullptr;
    CRYPTO_lock_release(ctx->lock);
    // Passing NULL for cipher and key keeps those copied from the base and sets just the IV and
    // the direction, which spares a key schedule for each ticket.
    if (!copied || !EVP_CipherInitEngine(cctx, nullptr, nullptr, nullptr, iv, enc)) {
        ssl_ticket_hmac_free(h);
        return nullptr;
    }
    return h;
}

// One callback of either form is enough to switch the default keys off. Sealing, opening and the
// early IV draw share this test, so they agree on where the keys come from.
bool key_callbacks(const SSL_CTX* ctx) {
    return ctx->ext.ticket_key_evp_cb != nullptr || ctx->ext.ticket_key_cb != nullptr;
}

// The IV length a stateless TLS 1.3 ticket sealed with the default keys
// takes, when its IV may be drawn from the connection's generator ahead of
// the sealing; else 0. The default keys' cipher is AES-256-CBC, whose IV
// is one block; nothing is fetched here (a fetch that fails is reported
// once, by the sealing), and the sealing takes the drawn IV only when the
// cipher it fetched wants that many bytes.
size_t default_key_iv_length(SSL* s) {
    SSL_CTX* tctx = s->session_ctx;
    // The same condition by which tls_construct_new_session_ticket picks a stateful ticket, which
    // is a bare session id and needs no IV. A change to one should be made to the other.
    const bool stateful = (s->options & SSL_OP_NO_TICKET) != 0 ||
                          (s->max_early_data > 0 && (s->options & SSL_OP_NO_ANTI_REPLAY) == 0);
    // With callbacks the application supplies the IV. With differing library contexts, seal_ticket
    // draws from the session context's own generator, so nothing is drawn ahead.
    if (stateful || key_callbacks(tctx) || tctx->libctx != s->ctx->libctx) return 0;
    return kMaxIvLen;
}

// The application's key callback, envelope form first: its answer.
int call_key_callback(SSL* s, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* ctx, SSL_TICKET_HMAC* hctx,
                      int enc) {
    SSL_CTX* tctx = s->session_ctx;
    if (tctx->ext.ticket_key_evp_cb != nullptr)
        return tamzel::call(reinterpret_cast<TicketKeyEnvelopeFn>(tctx->ext.ticket_key_evp_cb), s, key_name, iv, ctx,
                            ssl_ticket_hmac_mac_ctx(hctx), enc);
    return tamzel::call(reinterpret_cast<TicketKeyLegacyFn>(tctx->ext.ticket_key_cb), s, key_name, iv, ctx,
                        hctx->legacy, enc);
}

// The application's decrypt callback may overrule the outcome.
int run_decrypt_callback(SSL* s, SSL_SESSION** sess, const unsigned char* etick, size_t eticklen, int ret) {
    SSL_CTX* sctx = s->session_ctx;
    if (sctx->decrypt_ticket_cb == nullptr ||
        !(ret == TICKET_EMPTY || ret == TICKET_NO_DECRYPT || ret == TICKET_SUCCESS || ret == TICKET_SUCCESS_RENEW))
        return ret;
    // The callback gets at most the key name, never bytes past the ticket: an empty ticket gives
    // length 0, a 5-byte one gives 5 and a 200-byte one gives 16.
    const size_t keyname_len = eticklen < kKeyNameLen ? eticklen : kKeyNameLen;
    const int answer = tamzel::call(reinterpret_cast<TicketDecryptFn>(sctx->decrypt_ticket_cb), s, *sess, etick,
                                    keyname_len, ret, sctx->ticket_cb_data);
    switch (answer) {
    case TICKET_RETURN_IGNORE_RENEW:
        SSL_SESSION_release(*sess);
        *sess = nullptr;
        // Turning a success into TICKET_NO_DECRYPT drops the session but makes tls_open_ticket ask
        // for a new ticket, which TICKET_NONE in the next case does not.
        return ret == TICKET_EMPTY || ret == TICKET_NO_DECRYPT ? ret : TICKET_NO_DECRYPT;
    case TICKET_RETURN_IGNORE:
        SSL_SESSION_release(*sess);
        *sess = nullptr;
        return TICKET_NONE;
    case TICKET_RETURN_USE:
    case TICKET_RETURN_USE_RENEW:
        // "Use" makes sense only when there is a session to use. After an empty or undecryptable
        // ticket the same answer falls through to the fatal result.
        if (ret == TICKET_SUCCESS || ret == TICKET_SUCCESS_RENEW)
            return answer == TICKET_RETURN_USE ? TICKET_SUCCESS : TICKET_SUCCESS_RENEW;
        [[fallthrough]];
    default:
        SSL_SESSION_release(*sess);
        *sess = nullptr;
        return TICKET_FATAL_ERR_OTHER;
    }
}

// Steps 3-11 of opening: the ticket status, *psess set on success.
int open_ticket(SSL* s, const unsigned char* etick, size_t eticklen, const unsigned char* sess_id, size_t sesslen,
                SSL_SESSION** psess) {
    SSL_CTX* tctx = s->session_ctx;
    int renew = 0;
    // The starting value makes a bare `goto end` a fatal outcome. Paths where the ticket is merely
    // unusable set TICKET_NO_DECRYPT first.
    int ret = TICKET_FATAL_ERR_OTHER;
    unsigned char* sdec = nullptr;
    size_t slen = 0;
    // With the default keys the MAC state comes from the context's bases.
    const bool callbacks = key_callbacks(tctx);
    SSL_TICKET_HMAC* hctx = callbacks ? ssl_ticket_hmac_new(tctx) : nullptr;
    // Allocated only if the MAC state exists or is not needed yet, so the one NULL test below
    // covers both allocations.
    EVP_CIPHER_CTX* ctx = hctx != nullptr || !callbacks ? EVP_CIPHER_CTX_alloc() : nullptr;
    if (ctx == nullptr) {
        ssl_ticket_hmac_free(hctx);
        return TICKET_FATAL_ERR_MALLOC;
    }
    // The callback takes writable pointers while the received ticket is const, so it works on
    // local copies of the name and the IV.
    unsigned char key_name[kKeyNameLen];
    std::memcpy(key_name, etick, kKeyNameLen);
    unsigned char iv[kMaxIvLen];
    std::memcpy(iv, etick + kKeyNameLen, kMaxIvLen);
    const unsigned char* p = nullptr;
    int mlen_i = 0;
    size_t mlen = 0;
    int ivlen = 0;
    if (callbacks) {
        const int rv = call_key_callback(s, key_name, iv, ctx, hctx, 0);
        if (rv < 0) goto end;
        if (rv == 0) {
            ret = TICKET_NO_DECRYPT;
            goto end;
        }
        if (rv == 2) renew = 1;
    } else {
        // A name that differs means that the ticket was sealed under other keys, for instance
        // before a key change. That is not an error, just a ticket these keys cannot open.
        if (tctx->ext.secure == nullptr ||
            !tamzel::ct::bytes_eq(etick, tctx->ext.tick_key_name, kKeyNameLen)) {
            ret = TICKET_NO_DECRYPT;
            goto end;
        }
        if ((hctx = from_bases(tctx, ctx, etick + kKeyNameLen, 0)) == nullptr) goto end;
        // In TLS 1.3 a ticket opened with the default keys is reported for renewal, so the client
        // gets a fresh one after use. With callbacks the answer 2 decides this.
        if (is_tls13_method(s)) renew = 1;
    }
    {
        // The sizes can be read only now, because the application's callback may have chosen the
        // cipher and the digest. A size of 0 means that the MAC state was not set up, which is
        // fatal.
        mlen = ssl_ticket_hmac_size(hctx);
        if (mlen == 0) goto end;
        ivlen = EVP_CIPHER_CTX_iv_length_of(ctx);
        if (ivlen < 0) goto end;
        // Key name, IV, at least one byte and the MAC.
        if (eticklen <= kKeyNameLen + static_cast<size_t>(ivlen) + mlen) {
            ret = TICKET_NO_DECRYPT;
            goto end;
        }
        const size_t body = eticklen - mlen;
        unsigned char tick_hmac[kMaxMac];
        size_t got = 0;
        // The MAC covers everything before it: name, IV and ciphertext. It is checked before
        // decryption, so unauthenticated bytes reach neither the cipher nor the session decoder.
        if (mlen > sizeof(tick_hmac) || ssl_ticket_hmac_update(hctx, etick, body) <= 0 ||
            ssl_ticket_hmac_final(hctx, tick_hmac, &got, sizeof(tick_hmac)) <= 0 || got != mlen)
            goto end;
        // Compared in constant time, so the timing does not tell how many leading bytes of a
        // forged MAC were right.
        if (!tamzel::ct::bytes_eq(tick_hmac, etick + body, mlen)) {
            ret = TICKET_NO_DECRYPT;
            goto end;
        }
        p = etick + kKeyNameLen + ivlen;
        const size_t enclen = body - kKeyNameLen - static_cast<size_t>(ivlen);
        sdec = static_cast<unsigned char*>(VARL_malloc(enclen + kMaxBlock));
        int outl = 0;
        if (sdec == nullptr || EVP_DecryptUpdate(ctx, sdec, &outl, p, static_cast<int>(enclen)) <= 0) goto end;
        slen = static_cast<size_t>(outl);
        // A failure here is bad padding, so the ticket counts as undecryptable, whereas a failed
        // update above stays fatal.
        if (EVP_DecryptFinal_ex(ctx, sdec + slen, &mlen_i) <= 0) {
            ret = TICKET_NO_DECRYPT;
            goto end;
        }
        slen += static_cast<size_t>(mlen_i);
        const unsigned char* q = sdec;
        SSL_SESSION* sess = d2i_SSL_SESSION(nullptr, &q, static_cast<long>(slen));
        if (sess == nullptr) {
            // The decoder's complaints are cleared, because an undecodable ticket is an ordinary
            // outcome and should not leave errors for an unrelated later call to find.
            ERR_empty_queue();
            ret = TICKET_NO_DECRYPT;
            goto end;
        }
        // Bytes left over after the encoded session mean that the plaintext is not exactly one
        // session, so it is refused.
        if (q != sdec + slen) {
            SSL_SESSION_release(sess);
            ret = TICKET_NO_DECRYPT;
            goto end;
        }
        // Up to TLS 1.2 a client that sends a ticket with a session id recognises resumption by
        // getting that id back, so the restored session takes on the id from the hello.
        if (sesslen > 0) {
            std::memcpy(sess->session_id, sess_id, sesslen);
            sess->session_id_length = sesslen;
        }
        *psess = sess;
        ret = renew ? TICKET_SUCCESS_RENEW : TICKET_SUCCESS;
    }
end:
    // The plaintext holds the session's secrets, so it is wiped before being freed. This exit
    // serves success as well as failure, and the session returned no longer depends on the buffer.
    if (sdec != nullptr) VARL_clear_free(sdec, slen + kMaxBlock);
    EVP_CIPHER_CTX_dispose(ctx);
    ssl_ticket_hmac_free(hctx);
    return ret;
}

// The session copy a ticket carries: encoded, decoded and encoded again, or
// encoded once when decoding would give back the same bytes.
// The encoding in a new buffer, or NULL after a fatal report.
unsigned char* encode_session_copy(SSL* s, size_t* outlen, size_t* alloc_len) {
    const int slen_full = i2d_SSL_SESSION(s->session, nullptr);
    if (slen_full <= 0 || static_cast<size_t>(slen_full) > kMaxEncodedSession) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    auto* senc = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(slen_full)));
    if (senc == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    unsigned char* p = senc;
    // A copy decoded from the encoding would encode to the same bytes: the
    // first encoding is what is sealed.
    if (ssl_session_encoding_is_stable(s->session)) {
        if (i2d_SSL_SESSION(s->session, &p) != slen_full) {
            VARL_clear_free(senc, static_cast<size_t>(slen_full));
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        *alloc_len = *outlen = static_cast<size_t>(slen_full);
        return senc;
    }
    const unsigned char* cp = senc;
    SSL_SESSION* copy = nullptr;
    int slen = 0;
    // The checks run in order: encode, decode the copy, then measure it. A copy that encodes
    // longer than the original is refused, because its encoding has to fit in the same buffer.
    if (i2d_SSL_SESSION(s->session, &p) != slen_full ||
        (copy = d2i_SSL_SESSION(nullptr, &cp, slen_full)) == nullptr ||
        (slen = i2d_SSL_SESSION(copy, nullptr)) <= 0 || slen > slen_full) {
        SSL_SESSION_release(copy);
        VARL_clear_free(senc, static_cast<size_t>(slen_full));
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    // Overwrites the first encoding in place. If that took 300 bytes and the copy takes 280,
    // *outlen becomes 280 and *alloc_len stays 300, so the 20 old bytes at the tail are wiped
    // later too.
    p = senc;
    const int again = i2d_SSL_SESSION(copy, &p);
    SSL_SESSION_release(copy);
    if (again != slen) {
        VARL_clear_free(senc, static_cast<size_t>(slen_full));
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    *alloc_len = static_cast<size_t>(slen_full);
    *outlen = static_cast<size_t>(slen);
    return senc;
}

// Writes the ticket's head: lifetime hint, TLS 1.3 age add and nonce, and
// opens the 2-byte ticket field.
int create_ticket_prequel_impl(SSL* s, WPACKET* pkt, uint32_t age_add, const unsigned char* tick_nonce) {
    uint32_t lifetime = s->session->timeout;
    if (ssl_is_tls13(s)) {
        // A session timeout of 1000000 seconds is sent as 604800 in TLS 1.3. Up to TLS 1.2 the
        // value is only a hint, and a resumed session sends 0, meaning unspecified.
        if (lifetime > kTls13MaxTicketLifetime) lifetime = kTls13MaxTicketLifetime;
    } else if (s->hit) {
        lifetime = 0;
    }
    if (!WPACKET_put_bytes_u32(pkt, lifetime)) goto fail;
    if (ssl_is_tls13(s)) {
        // The nonce is always 8 bytes, written after a 1-byte length.
        if (!WPACKET_put_bytes_u32(pkt, age_add) || !WPACKET_sub_append_bytes(pkt, tick_nonce, 8, 1)) goto fail;
    }
    if (!WPACKET_start_sub_packet_len__(pkt, 2)) goto fail;
    return 1;
fail:
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 0;
}

}  // namespace

extern "C" {

// The digest stays the context's: no reference is taken, so the caller must not release it. The
// result of the fetch is ignored because a digest that was obtained is useful even if the cipher
// or MAC failed.
const EVP_MD* ssl_ctx_ticket_digest(SSL_CTX* ctx) {
    const EVP_MD* md = nullptr;
    ticket_algorithms(ctx, nullptr, nullptr, &md);
    return md;
}

// ---- the ticket MAC state ----

SSL_TICKET_HMAC* ssl_ticket_hmac_new(SSL_CTX* ctx) {
    auto* ret = static_cast<SSL_TICKET_HMAC*>(VARL_zalloc(sizeof(SSL_TICKET_HMAC)));
    if (ret == nullptr) return nullptr;
    if (ctx->ext.ticket_key_evp_cb == nullptr && ctx->ext.ticket_key_cb != nullptr) {
        ret->legacy = HMAC_STATE_alloc();
        if (ret->legacy == nullptr || !ticket_algorithms(ctx, nullptr, nullptr, &ret->md)) goto fail;
        return ret;
    }
    {
        EVP_MAC* mac = nullptr;
        // Only the MAC matters here, since an application callback brings its own cipher. The
        // result is therefore ignored and the pointer tested instead.
        ticket_algorithms(ctx, nullptr, &mac, nullptr);
        if (mac == nullptr) goto fail;
        ret->ctx = EVP_MAC_CTX_new(mac);
        if (ret->ctx == nullptr) goto fail;
    }
    return ret;
fail:
    ssl_ticket_hmac_free(ret);
    return nullptr;
}

void ssl_ticket_hmac_free(SSL_TICKET_HMAC* h) {
    if (h == nullptr) return;
    EVP_MAC_CTX_dispose(h->ctx);
    HMAC_STATE_dispose(h->legacy);
    VARL_free(h);
}

// Returns 0 for a state with neither member set. The legacy form also returns 0 for a digest name
// other than the one tickets use, while the other form hands the name on to the MAC.
int ssl_ticket_hmac_init(SSL_TICKET_HMAC* h, void* key, size_t len, const char* md) {
    if (h->ctx != nullptr) {
        VARL_PARAM params[2];
        params[0] = VARL_PARAM_make_utf8_string("digest", const_cast<char*>(md), 0);
        params[1] = VARL_PARAM_make_terminator();
        return EVP_MAC_start(h->ctx, static_cast<const unsigned char*>(key), len, params);
    }
    if (h->legacy != nullptr) {
        // The context's SHA2-256 stands for the one digest tickets use.
        return std::strcmp(md, kTicketDigest) == 0 &&
               HMAC_begin(h->legacy, key, static_cast<int>(len), h->md, nullptr);
    }
    return 0;
}

int ssl_ticket_hmac_update(SSL_TICKET_HMAC* h, const unsigned char* data, size_t len) {
    if (h->ctx != nullptr) return EVP_MAC_feed(h->ctx, data, len);
    if (h->legacy != nullptr) return HMAC_feed(h->legacy, data, len);
    return 0;
}

int ssl_ticket_hmac_final(SSL_TICKET_HMAC* h, unsigned char* out, size_t* outlen, size_t outsize) {
    if (h->ctx != nullptr) return EVP_MAC_finish(h->ctx, out, outlen, outsize);
    if (h->legacy != nullptr) {
        unsigned int n = 0;
        // HMAC_finish is given no buffer size, so the output size is compared with `outsize`
        // before anything is written.
        if (outsize < HMAC_output_size(h->legacy) || !HMAC_finish(h->legacy, out, &n)) return 0;
        if (outlen != nullptr) *outlen = n;
        return 1;
    }
    return 0;
}

// Returns 0 for a NULL or empty state, which open_ticket treats as a failure.
size_t ssl_ticket_hmac_size(SSL_TICKET_HMAC* h) {
    if (h == nullptr) return 0;
    if (h->ctx != nullptr) return EVP_MAC_CTX_output_size(h->ctx);
    if (h->legacy != nullptr) return HMAC_output_size(h->legacy);
    return 0;
}

// NULL for a legacy state; call_key_callback asks for it only when the envelope callback is set,
// for which ssl_ticket_hmac_new makes this form.
EVP_MAC_CTX* ssl_ticket_hmac_mac_ctx(SSL_TICKET_HMAC* h) { return h->ctx; }

EVP_MAC* ssl_ctx_hmac(SSL_CTX* ctx) {
    EVP_MAC* mac = nullptr;
    ticket_algorithms(ctx, nullptr, &mac, nullptr);
    return mac;
}

// Takes no lock, so nobody else may be working with the context's tickets by now. The pointers are
// cleared afterwards, so a later ticket_algorithms call would fetch again instead of using
// released objects.
void ssl_ctx_ticket_algorithms_release(SSL_CTX* ctx) {
    if (ctx->ticket_bases != nullptr) drop_bases(ctx->ticket_bases);
    VARL_free(ctx->ticket_bases);
    ctx->ticket_bases = nullptr;
    EVP_CIPHER_release(ctx->ticket_cipher);
    EVP_MAC_release(ctx->ticket_mac);
    ssl_digest_drop(ctx->ticket_md);
    ctx->ticket_cipher = nullptr;
    ctx->ticket_mac = nullptr;
    ctx->ticket_md = nullptr;
}

// ---- opening ----

int tls_tickets_allowed(SSL* s) {
    if (s->options & SSL_OP_NO_TICKET) return 0;
    return ssl_run_security_callback(s, kSecopTicket, 0, 0, nullptr);
}

int tls_open_ticket(SSL* s, const unsigned char* etick, size_t eticklen, const unsigned char* sess_id,
                    size_t sesslen, SSL_SESSION** psess) {
    SSL_SESSION* sess = nullptr;
    int ret;
    // An empty ticket is how a client says that it supports tickets but has none to offer.
    if (eticklen == 0) {
        ret = TICKET_EMPTY;
    } else if ((!is_tls13_method(s) && s->ext.session_secret_cb != nullptr) || eticklen < kKeyNameLen + 16) {
        ret = TICKET_NO_DECRYPT;
    } else {
        ret = open_ticket(s, etick, eticklen, sess_id, sesslen, &sess);
    }
    ret = run_decrypt_callback(s, &sess, etick, eticklen, ret);
    // Decided after the decrypt callback, so its overruled outcome counts. A plain TICKET_SUCCESS
    // leaves the flag as it was, since the client can go on using the ticket it has.
    if (s->ext.session_secret_cb == nullptr || is_tls13_method(s)) {
        if (ret == TICKET_EMPTY || ret == TICKET_NO_DECRYPT || ret == TICKET_SUCCESS_RENEW)
            s->ext.ticket_expected = 1;
    }
    *psess = sess;
    return ret;
}

int tls_ticket_from_client_hello(SSL* s, struct tls_hello_info_st* hello, SSL_SESSION** ret) {
    // Reset for every hello, so an expectation from an earlier one cannot survive the early return
    // below.
    s->ext.ticket_expected = 0;
    *ret = nullptr;
    auto* exts = static_cast<TLS_RAW_EXTENSION*>(hello->pre_proc_exts);
    if (s->version <= SSL3_VERSION || !tls_tickets_allowed(s) || exts == nullptr ||
        !exts[kSessionTicketIndex].present)
        return TICKET_NONE;
    const RPACKET* data = &exts[kSessionTicketIndex].data;
    const unsigned char* id = nullptr;
    size_t idlen = 0;
    ssl_hello_session_id(hello, &id, &idlen);
    return tls_open_ticket(s, rpacket_data(data), rpacket_remaining(data), id, idlen, ret);
}

int tls_find_stateful_ticket(SSL* s, const unsigned char* tick, size_t ticklen, SSL_SESSION** sess) {
    // Set before any check, so a replacement ticket is expected whatever the lookup finds.
    s->ext.ticket_expected = 1;
    *sess = nullptr;
    if (ticklen == 0) return TICKET_EMPTY;
    // A stateful ticket is the session id itself, as written by construct_stateful_ticket, so any
    // length but the full id length cannot be one.
    if (ticklen != SSL_MAX_SSL_SESSION_ID_LENGTH) return TICKET_NO_DECRYPT;
    *sess = ssl_lookup_cached_session(s, tick, ticklen);
    return *sess != nullptr ? TICKET_SUCCESS : TICKET_NO_DECRYPT;
}

// Returns 1 if the session may be used for early data. With replay protection on, a second attempt
// with the same session finds no cache entry to remove and gets 0.
int tls_claim_early_data_session(SSL* s, SSL_SESSION* sess) {
    if (s->max_early_data == 0 || (s->options & SSL_OP_NO_ANTI_REPLAY)) return 1;
    // Whoever removes the cached entry first holds the only use of it.
    return SSL_CTX_drop_session(s->session_ctx, sess);
}

int tls_ticket_age_acceptable(const SSL_SESSION* sess, uint32_t obfuscated_age, uint32_t now) {
    // If the clock reads earlier than the session's time, the subtraction wraps: one second early
    // gives 4294967295, which the next line refuses. That line's second limit, 4294967 seconds,
    // keeps the age in milliseconds within the 32 bits the client's value has.
    const uint32_t age_secs = now - sess->time;
    if (age_secs > sess->timeout || age_secs > UINT32_MAX / 1000) return 0;
    const uint64_t server_ms = static_cast<uint64_t>(age_secs) * 1000 + kAgeRoundingMs;
    const uint32_t client_ms = obfuscated_age - sess->ticket_age_add;
    // For a ticket 20 seconds old server_ms is 21000, so client ages from 11000 to 21000 ms pass.
    // The window is added to the client's side, as subtracting it from a small server_ms would
    // wrap.
    return client_ms <= server_ms && client_ms + kAgeWindowMs >= server_ms;
}

// ---- sealing ----

}  // extern "C"

namespace {

// A ticket sealed with an IV already drawn when the default keys take one
// of that length (drawn_iv NULL: drawn here).
int seal_ticket(SSL* s, WPACKET* pkt, const unsigned char* drawn_iv, size_t drawn_ivlen) {
    SSL_CTX* tctx = s->session_ctx;
    size_t slen = 0, senc_size = 0;
    unsigned char* senc = encode_session_copy(s, &slen, &senc_size);
    if (senc == nullptr) return -1;
    int ret = -1;
    // With the default keys the MAC state comes from the context's bases.
    const bool callbacks = key_callbacks(tctx);
    SSL_TICKET_HMAC* hctx = callbacks ? ssl_ticket_hmac_new(tctx) : nullptr;
    EVP_CIPHER_CTX* ctx = hctx != nullptr || !callbacks ? EVP_CIPHER_CTX_alloc() : nullptr;
    unsigned char key_name[kKeyNameLen];
    unsigned char iv[kMaxIvLen];
    int ivlen = 0;
    size_t macoffset = 0, macendoffset = 0, hlen = 0;
    unsigned char* macstart = nullptr;
    unsigned char* encdata1 = nullptr;
    unsigned char* encdata2 = nullptr;
    unsigned char* hmac = nullptr;
    int len = 0, lenfinal = 0;
    if (ctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        goto end;
    }
    if (callbacks) {
        const int rv = call_key_callback(s, key_name, iv, ctx, hctx, 1);
        if (rv == 0) {
            ret = 0;
            goto end;
        }
        if (rv < 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_CALLBACK_FAILED);
            goto end;
        }
        // Known only after the callback has set up the cipher. It decides how many bytes of `iv`
        // go into the ticket, so it must not exceed the buffer.
        ivlen = EVP_CIPHER_CTX_iv_length_of(ctx);
        if (ivlen < 0 || static_cast<size_t>(ivlen) > sizeof(iv)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
    } else {
        EVP_CIPHER* aes = nullptr;
        if (!ticket_algorithms(tctx, &aes, nullptr, nullptr) || aes == nullptr) {
            varl_statem_fail_with_alert(s, TLS_AD_INTERNAL_ERROR);
            goto end;
        }
        ivlen = EVP_CIPHER_iv_length_of(aes);
        // A drawn IV of another length is ignored and a new one drawn below. A caller without one
        // can thus pass length 0, even with a pointer that is not NULL.
        const bool drawn = drawn_iv != nullptr && ivlen > 0 && drawn_ivlen == static_cast<size_t>(ivlen) &&
                           drawn_ivlen <= sizeof(iv);
        if (drawn) std::memcpy(iv, drawn_iv, drawn_ivlen);
        if (ivlen < 0 || static_cast<size_t>(ivlen) > sizeof(iv) || tctx->ext.secure == nullptr ||
            (!drawn && RAND_bytes_ex(tctx->libctx, iv, static_cast<size_t>(ivlen), 0) <= 0) ||
            (hctx = from_bases(tctx, ctx, iv, 1)) == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        std::memcpy(key_name, tctx->ext.tick_key_name, sizeof(key_name));
    }
    // The session is encrypted straight into the packet's reserved space. Each claim must return
    // the address just written to, which proves that the buffer did not move. With AES-CBC, 100
    // session bytes give 96 from the update and 16 from the final call, 112 in all; with name, IV
    // and a 32-byte MAC the ticket is 176 bytes.
    if (!WPACKET_bytes_written(pkt, &macoffset) || !WPACKET_append_bytes(pkt, key_name, sizeof(key_name)) ||
        !WPACKET_append_bytes(pkt, iv, static_cast<size_t>(ivlen)) ||
        !WPACKET_reserve(pkt, slen + kMaxBlock, &encdata1) ||
        !EVP_EncryptUpdate(ctx, encdata1, &len, senc, static_cast<int>(slen)) ||
        !WPACKET_claim_bytes(pkt, static_cast<size_t>(len), &encdata2) || encdata1 != encdata2 ||
        !EVP_EncryptFinal_ex(ctx, encdata1 + len, &lenfinal) ||
        !WPACKET_claim_bytes(pkt, static_cast<size_t>(lenfinal), &encdata2) || encdata1 + len != encdata2 ||
        static_cast<size_t>(len + lenfinal) > slen + kMaxBlock || !WPACKET_bytes_written(pkt, &macendoffset)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    // Found by counting back from the current position, because a pointer taken at the start could
    // be stale if the packet's buffer moved as it grew.
    macstart = WPACKET_current_position(pkt) - (macendoffset - macoffset);
    // The MAC must read its input before the reserve, which may grow and move the buffer and leave
    // macstart pointing at freed memory.
    if (!ssl_ticket_hmac_update(hctx, macstart, macendoffset - macoffset) ||
        !WPACKET_reserve(pkt, kMaxMac, &hmac) || !ssl_ticket_hmac_final(hctx, hmac, &hlen, kMaxMac) ||
        hlen > kMaxMac || !WPACKET_claim_bytes(pkt, hlen, &macstart) || hmac != macstart) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    ret = 1;
end:
    // The encoding contains the session's secrets, so the whole allocation is wiped, not just the
    // part that was sealed.
    VARL_clear_free(senc, senc_size);
    EVP_CIPHER_CTX_dispose(ctx);
    ssl_ticket_hmac_free(hctx);
    return ret;
}

}  // namespace

extern "C" {

int tls_seal_ticket(SSL* s, WPACKET* pkt) { return seal_ticket(s, pkt, nullptr, 0); }

// ---- NewSessionTicket ----

int create_ticket_prequel(SSL* s, WPACKET* pkt, uint32_t age_add, unsigned char* tick_nonce) {
    return create_ticket_prequel_impl(s, pkt, age_add, tick_nonce);
}

// Moving the nonce counter on is what gives the next ticket of this connection a different nonce,
// and with it a different resumption secret.
void tls_count_sent_ticket(SSL* s) {
    s->sent_tickets++;
    s->next_ticket_nonce++;
    if (s->ext.extra_tickets_expected > 0) s->ext.extra_tickets_expected--;
}

}  // extern "C"

namespace {

int construct_stateless(SSL* s, WPACKET* pkt, uint32_t age_add, unsigned char* tick_nonce,
                        const unsigned char* drawn_iv, size_t drawn_ivlen) {
    // A declining key callback is known only once the keys are asked for, so
    // the ticket goes to a scratch packet first.
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET tick;
    if (buf == nullptr || !WPACKET_init_grow(&tick, buf)) {
        BUF_MEM_destroy(buf);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return CONSTRUCT_FAILED;
    }
    // The result has three cases, handled below: negative has already been reported, 0 means
    // declined, and 1 means that the scratch packet holds a finished ticket.
    const int sealed = seal_ticket(s, &tick, drawn_iv, drawn_ivlen);
    size_t n = 0;
    int ret = CONSTRUCT_FAILED;
    // The length is read before the scratch packet is completed, and `n` is later used to copy the
    // ticket out of `buf`.
    if (sealed < 0 || !WPACKET_bytes_written(&tick, &n) || !WPACKET_complete(&tick)) {
        if (sealed >= 0) SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        WPACKET_release(&tick);
    } else if (sealed == 0) {
        // TLS 1.3 can leave the message out altogether. Earlier versions have already promised a
        // ticket, so a message must follow: 4 zero bytes of lifetime and 2 of length.
        if (ssl_is_tls13(s)) {
            ret = CONSTRUCT_SKIPPED;
        } else if (WPACKET_put_bytes_u32(pkt, 0) && WPACKET_put_bytes_u16(pkt, 0)) {
            ret = CONSTRUCT_DONE;  // lifetime 0 and an empty ticket
        } else {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        }
    } else if (create_ticket_prequel_impl(s, pkt, age_add, tick_nonce)) {
        if (WPACKET_append_bytes(pkt, buf->data, n) && WPACKET_end_sub(pkt))
            ret = CONSTRUCT_DONE;
        else
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    BUF_MEM_destroy(buf);
    return ret;
}

}  // namespace

extern "C" {

int construct_stateless_ticket(SSL* s, WPACKET* pkt, uint32_t age_add, unsigned char* tick_nonce) {
    return construct_stateless(s, pkt, age_add, tick_nonce, nullptr, 0);
}

// The client gets just the session id, so the ticket works only while the server's cache holds the
// session; tls_construct_new_session_ticket stores it there afterwards.
int construct_stateful_ticket(SSL* s, WPACKET* pkt, uint32_t age_add, unsigned char* tick_nonce) {
    if (!create_ticket_prequel_impl(s, pkt, age_add, tick_nonce)) return 0;
    if (!WPACKET_append_bytes(pkt, s->session->session_id, s->session->session_id_length) || !WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// In TLS 1.3 the session is first given its own id, secret, time and age add, and only then sealed
// or referred to, since the ticket carries those fields. Up to TLS 1.2 that setup is skipped and
// the session is sealed as it stands.
int tls_construct_new_session_ticket(SSL* s, WPACKET* pkt) {
    SSL_CTX* tctx = s->session_ctx;
    tamzel::SecretBuffer<4 + kMaxIvLen> drawn;
    size_t drawn_ivlen = 0;
    unsigned char tick_nonce[8];
    uint32_t age_add = 0;
    const bool tls13 = ssl_is_tls13(s);
    if (tls13) {
        const EVP_MD* md = ssl_current_handshake_digest(s);
        const int hashleni = md != nullptr ? EVP_MD_get_size(md) : -1;
        if (hashleni < 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return CONSTRUCT_FAILED;
        }
        const size_t hashlen = static_cast<size_t>(hashleni);
        // A session already handed out (or resumed) may sit in a cache: the
        // new ticket gets its own copy.
        if (s->sent_tickets != 0 || s->hit) {
            // Without the copy, the changes below would overwrite the id and secret of a session
            // that an earlier ticket still refers to. The connection's reference moves from the
            // old session to the copy.
            SSL_SESSION* copy = ssl_session_dup(s->session, 0);
            if (copy == nullptr) return CONSTRUCT_FAILED;
            SSL_SESSION_release(s->session);
            s->session = copy;
        }
        // The age offset, and the IV a ticket sealed with the default keys
        // will take, come with the session id (one draw of the generator).
        drawn_ivlen = default_key_iv_length(s);
        // The first 4 bytes drawn become the age add and the rest, 16 or none, the IV that is
        // passed on to construct_stateless.
        if (!ssl_generate_session_id_and_bytes(s, s->session, drawn, 4 + drawn_ivlen)) return CONSTRUCT_FAILED;
        const unsigned char* add = drawn;
        // Read as big-endian: bytes 01 02 03 04 give 0x01020304. The same value goes into the
        // session and into the message, so tls_ticket_age_acceptable can take it off again later.
        age_add = static_cast<uint32_t>(add[0]) << 24 | static_cast<uint32_t>(add[1]) << 16 |
                  static_cast<uint32_t>(add[2]) << 8 | add[3];
        s->session->ticket_age_add = age_add;
        uint64_t nonce = s->next_ticket_nonce;
        // Writes the counter as 8 big-endian bytes: ticket number 258 becomes six zero bytes, then
        // 01 02.
        for (int i = 7; i >= 0; i--) {
            tick_nonce[i] = static_cast<unsigned char>(nonce & 0xff);
            nonce >>= 8;
        }
        static const unsigned char kResumption[] = "resumption";
        // Derives the ticket's own secret from the resumption master secret and the nonce, and
        // stores it as the session's master key. The client repeats this with the nonce from the
        // message. The length passed leaves out the label's closing NUL.
        if (!tls13_hkdf_expand(s, md, s->tls13_secrets[TLS13_RESUMPTION_MASTER_SECRET], kResumption,
                               sizeof(kResumption) - 1, tick_nonce, sizeof(tick_nonce), s->session->master_key,
                               hashlen, 1))
            return CONSTRUCT_FAILED;
        s->session->master_key_length = hashlen;
        // The ticket's age counts from here, so the time is reset for each ticket rather than kept
        // from the handshake or the resumed session.
        s->session->time = ssl_session_now();
        ssl_session_update_expiry(s->session);
        if (s->s3.alpn_selected != nullptr) {
            if (!SSL_SESSION_set_alpn(s->session, s->s3.alpn_selected, s->s3.alpn_selected_len)) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
                return CONSTRUCT_FAILED;
            }
        }
        s->session->ext.max_early_data = s->max_early_data;
    }
    // Runs after the session is filled in and before it is encoded, so session data the
    // application sets here ends up in the ticket.
    if (tctx->generate_ticket_cb != nullptr &&
        !tamzel::call(reinterpret_cast<TicketGenerateFn>(tctx->generate_ticket_cb), s, tctx->ticket_cb_data)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    const bool anti_replay = s->max_early_data > 0 && !(s->options & SSL_OP_NO_ANTI_REPLAY);
    // Replay protection for early data needs a cache entry that can be removed on first use, so it
    // forces a stateful ticket even when stateless ones are allowed.
    if (tls13 && ((s->options & SSL_OP_NO_TICKET) || anti_replay)) {
        if (!construct_stateful_ticket(s, pkt, age_add, tick_nonce)) return CONSTRUCT_FAILED;
    } else {
        // Up to TLS 1.2 nothing was drawn and drawn_ivlen is still 0, so seal_ticket ignores the
        // pointer and draws its own IV.
        const int r = construct_stateless(s, pkt, age_add, tick_nonce, drawn + 4, drawn_ivlen);
        if (r == CONSTRUCT_SKIPPED) {
            // A skipped ticket still counts as sent, so the number of tickets owed goes down and
            // the server does not keep trying for a callback that declines.
            tls_count_sent_ticket(s);
            return CONSTRUCT_SKIPPED;
        }
        if (r != CONSTRUCT_DONE) return r;
    }
    if (tls13) {
        // The extensions follow the ticket field in the TLS 1.3 message. Counting and caching wait
        // until they are written, so a failed message leaves both untouched.
        if (!tls_construct_extensions(s, pkt, EXTCTX_TLS1_3_NEW_SESSION_TICKET, nullptr, 0)) return CONSTRUCT_FAILED;
        tls_count_sent_ticket(s);
        // For a stateful ticket this entry is what tls_find_stateful_ticket looks up when the
        // client returns.
        ssl_update_session_cache(s, SSL_SESS_CACHE_SERVER);
    }
    return CONSTRUCT_DONE;
}

}  // extern "C"
