// Sessions: the record and its life cycle, session ids, the cache of a
// context (a hash table by version and id, and a list of the same sessions
// ordered by expiry for eviction and flushing), lookups, the connection's
// session, and the accessors and context callbacks kept with them.
//
// Times are 32-bit seconds. An expiry that wraps past 2^32 is flagged, and
// a flagged session expires after every session that is not.
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/ssl_sess_impl.h"
#include "internal/stack.h"
#include "internal/statem_impl.h"
#include "internal/wiped.h"
#include "varnel/rand.h"
#include "varnel/x509_vfy.h"

namespace {

// Replaces the system clock for ssl_session_now when set; null means real time.
TAMZEL_CELL(uint32_t (*)(void), session_clock, nullptr);

constexpr int kRandomIdAttempts = 10;
// Together with the 32 bytes of an id this fixes the size of the stack buffer in
// random_id_and_bytes, which refuses larger requests.
constexpr size_t kMaxIdExtra = 64;

// A random session id not in the cache, and `extralen` more random bytes
// from the same draw (one call of the generator instead of two); every
// attempt draws both afresh.
int random_id_and_bytes(SSL* s, unsigned char* id, unsigned int* id_len, unsigned char* extra, size_t extralen) {
    if (*id_len > SSL_MAX_SSL_SESSION_ID_LENGTH || extralen > kMaxIdExtra) return 0;
    tamzel::SecretBuffer<SSL_MAX_SSL_SESSION_ID_LENGTH + kMaxIdExtra> both;
    for (int i = 0; i < kRandomIdAttempts; i++) {
        // A generator failure ends the search at once; only an id already in the cache leads to
        // another attempt.
        if (RAND_bytes_ex(s->ctx->libctx, both, *id_len + extralen, 0) <= 0) return 0;
        if (SSL_session_id_is_cached(s, both, *id_len)) continue;
        std::memcpy(id, both, *id_len);
        if (extralen != 0) std::memcpy(extra, both + *id_len, extralen);
        return 1;
    }
    // Ten ids in a row were taken. The caller reports this in the same way as a failed id
    // callback.
    return 0;
}
constexpr uint32_t kVerifyPeer = 0x1;

using LookupCb = SSL_SESSION* (*)(SSL*, const unsigned char*, int, int*);
using RemoveCb = void (*)(SSL_CTX*, SSL_SESSION*);

// The list ends are marked by the addresses of two fields in the context. They are compared as
// pointers and must not be dereferenced as sessions, since no session lies there.
SSL_SESSION* head_marker(SSL_CTX* ctx) { return reinterpret_cast<SSL_SESSION*>(&ctx->session_list_ends[0]); }
SSL_SESSION* tail_marker(SSL_CTX* ctx) { return reinterpret_cast<SSL_SESSION*>(&ctx->session_list_ends[1]); }

// A listed session has both links set, the outermost ones to the markers, so null links mean that
// it is in no list.
bool in_list(const SSL_SESSION* s) { return s->prev != nullptr && s->next != nullptr; }

// The owner is read outside its lock by a re-timing session, and cleared by
// the task that evicts or flushes it.
SSL_CTX* owner_of(const SSL_SESSION* s) { return __atomic_load_n(&s->owner, __ATOMIC_ACQUIRE); }
void set_owner(SSL_SESSION* s, SSL_CTX* ctx) { __atomic_store_n(&s->owner, ctx, __ATOMIC_RELEASE); }

void count(SSL_CTX* ctx, int which) { ssl_stat_add(ctx, which, 1); }

// Needs the context's lock held exclusively. It does not drop the cache's reference; the caller
// does that after removing the session from the table. A session that is in no list is left as it
// is.
void list_unlink(SSL_CTX* ctx, SSL_SESSION* s) {
    if (!in_list(s)) return;
    SSL_SESSION* const head = head_marker(ctx);
    SSL_SESSION* const tail = tail_marker(ctx);
    // Neighbours are written only when they are real sessions; where a marker stands, the head or
    // tail pointer of the context changes instead.
    if (s->next == tail) {
        if (s->prev == head) {
            ctx->session_cache_head = nullptr;
            ctx->session_cache_tail = nullptr;
        } else {
            ctx->session_cache_tail = s->prev;
            s->prev->next = tail;
        }
    } else if (s->prev == head) {
        ctx->session_cache_head = s->next;
        s->next->prev = head;
    } else {
        s->next->prev = s->prev;
        s->prev->next = s->next;
    }
    s->prev = nullptr;
    s->next = nullptr;
    // Cleared with the links, so that retime sees that the session has left the cache.
    set_owner(s, nullptr);
}

// Head: the session that expires last; tail: the one that expires first.
void list_insert(SSL_CTX* ctx, SSL_SESSION* s) {
    if (in_list(s)) list_unlink(s->owner != nullptr ? s->owner : ctx, s);
    SSL_SESSION* const headm = head_marker(ctx);
    SSL_SESSION* const tailm = tail_marker(ctx);
    SSL_SESSION* head = ctx->session_cache_head;
    SSL_SESSION* tail = ctx->session_cache_tail;
    if (head == nullptr) {
        ctx->session_cache_head = ctx->session_cache_tail = s;
        s->prev = headm;
        s->next = tailm;
    } else if (!ssl_session_expires_before(s, head)) {
        s->next = head;
        s->prev = headm;
        head->prev = s;
        ctx->session_cache_head = s;
    } else if (ssl_session_expires_before(s, tail)) {
        s->prev = tail;
        s->next = tailm;
        tail->next = s;
        ctx->session_cache_tail = s;
    } else {
        // Before the first session it does not expire before; the tail is one.
        for (SSL_SESSION* next = head->next; next != tailm; next = next->next) {
            if (!ssl_session_expires_before(s, next)) {
                s->next = next;
                s->prev = next->prev;
                next->prev->next = s;
                next->prev = s;
                break;
            }
        }
    }
    set_owner(s, ctx);
}

// The two helpers let a certificate stack be copied by reference counting: the copy holds the same
// certificates, each with one more reference.
void free_cert(X509* x) { X509_release(x); }
X509* copy_cert(const X509* x) {
    X509* c = const_cast<X509*>(x);
    return X509_add_ref(c) ? c : nullptr;
}

// A copy of `len` bytes, NULL for none; false when the copy failed.
// An empty value that is present stays present (its field is encoded), so
// it gets a block of its own too.
bool copy_bytes(unsigned char** dst, const unsigned char* src, size_t len) {
    *dst = nullptr;
    if (src == nullptr) return true;
    *dst = static_cast<unsigned char*>(len > 0 ? VARL_memdup(src, len) : VARL_malloc(1));
    return *dst != nullptr;
}

bool copy_text(char** dst, const char* src) {
    *dst = nullptr;
    if (src == nullptr) return true;
    *dst = VARL_strdup(src);
    return *dst != nullptr;
}

// Replaces *dst by a copy of data when data and len are given, else clears.
int replace_bytes(unsigned char** dst, size_t* dst_len, const void* data, size_t len) {
    VARL_free(*dst);
    *dst = nullptr;
    *dst_len = 0;
    if (data == nullptr || len == 0) return 1;
    *dst = static_cast<unsigned char*>(VARL_memdup(data, len));
    if (*dst == nullptr) return 0;
    *dst_len = len;
    return 1;
}

// Changes a time field of the session; a cached session changes under its
// owner's lock and moves to its new place in the expiry list.
void retime(SSL_SESSION* ss, uint32_t SSL_SESSION::*field, uint32_t value) {
    // Read without the lock, because the owner is what tells which lock to take. It is compared
    // again once the lock is held.
    SSL_CTX* owner = owner_of(ss);
    if (owner != nullptr) {
        CRYPTO_lock_exclusive(owner->lock);
        if (ss->owner != owner) {  // left the cache meanwhile
            CRYPTO_lock_release(owner->lock);
            owner = nullptr;
        }
    }
    // The field and the expiry change before list_insert runs, as that places the session by its
    // expiry. Unlinking does not look at the expiry, so the old place is still found.
    ss->*field = value;
    ssl_session_update_expiry(ss);
    if (owner != nullptr) {
        list_insert(owner, ss);
        CRYPTO_lock_release(owner->lock);
    }
}

// Sets a 32-byte id field; a longer value raises `reason`. The field's own
// bytes given back are not copied over themselves.
static_assert(SSL_MAX_SID_CTX_LENGTH == SSL_MAX_SSL_SESSION_ID_LENGTH, "one limit for both id fields");
// A value that is too long leaves the field unchanged. With length 0 the field becomes empty and v
// is not read, so it may be null. The reason also selects the public function named in the error.
int set_id_field(unsigned char* field, size_t* field_len, const unsigned char* v, unsigned int len, int reason) {
    if (len > SSL_MAX_SSL_SESSION_ID_LENGTH) {
        VARL_RAISE_AS(reason == SSL_R_SSL_SESSION_ID_TOO_LONG ? "SSL_SESSION_set1_id" : "SSL_SESSION_set1_id_context",
                      ERR_LIB_SSL, reason);
        return 0;
    }
    *field_len = len;
    if (v != field && len > 0) std::memcpy(field, v, len);
    return 1;
}

}  // namespace

extern "C" {

// ---- clock and expiry ----

uint32_t ssl_session_now(void) {
    if (*session_clock != nullptr) return tamzel::call(*session_clock);
    return static_cast<uint32_t>(tamzel::rt::time(nullptr));
}

void ssl_session_test_only_set_clock(uint32_t (*clock)(void)) { *session_clock = clock; }

void ssl_session_update_expiry(SSL_SESSION* ss) {
    // A session made at 4294967000 with a lifetime of 1000 gets 4294968000 - 4294967296 = 704.
    // That is below its start time, so the overflow flag is set.
    ss->calc_timeout = ss->time + ss->timeout;  // modulo 2^32
    // Must be run again after a change to time or timeout, since the list order and the expiry
    // checks read these two results and not the inputs.
    ss->timeout_ovf = ss->time != 0 && ss->calc_timeout < ss->time;
}

// A strict order: two sessions with equal expiry are not before each other. A flagged 704 does not
// come before an unflagged 4294967200, though the number is smaller, while the reverse holds.
int ssl_session_expires_before(const SSL_SESSION* a, const SSL_SESSION* b) {
    if (a->timeout_ovf) return b->timeout_ovf && a->calc_timeout < b->calc_timeout;
    return b->timeout_ovf || a->calc_timeout < b->calc_timeout;
}

// ---- life cycle ----

SSL_SESSION* SSL_SESSION_new(void) {
    if (!VARNEL_init_ssl(VARNEL_INIT_LOAD_SSL_STRINGS, nullptr)) return nullptr;
    auto* ss = ssl_alloc_shared<SSL_SESSION>();
    if (ss == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // ssl_get_new_session replaces this value by X509_V_OK for the session of a connection.
    ss->verify_result = 1;  // no verification yet
    ss->timeout = SESSION_NEW_LIFETIME;
    ss->time = ssl_session_now();
    ssl_session_update_expiry(ss);
    // On failure the lock and the block are freed by hand, since SSL_SESSION_release would also
    // release the ex data that was not set up.
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, ss, &ss->ex_data)) {
        CRYPTO_lock_destroy(ss->lock);
        VARL_free(ss);
        return nullptr;
    }
    return ss;
}

// Succeeds only when the count ends above 1, which means that somebody already held a reference.
// It cannot revive a session whose count had reached zero.
int SSL_SESSION_add_ref(SSL_SESSION* ss) {
    int now = 0;
    if (!CRYPTO_locked_add(&ss->references, 1, &now, ss->lock)) return 0;
    return now > 1;
}

int SSL_SESSION_retain(SSL_SESSION* ss) { return SSL_SESSION_add_ref(ss); }

// Null is ignored. The last release destroys the session. The cache holds a reference of its own,
// so a session has to be unlinked before that reference is dropped.
void SSL_SESSION_release(SSL_SESSION* ss) {
    if (ss == nullptr) return;
    int now = 0;
    CRYPTO_locked_add(&ss->references, -1, &now, ss->lock);
    if (now > 0) return;
    // Comes first, while the other fields of the session are still in place for any ex data
    // callback.
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, ss, &ss->ex_data);
    // Key material and the id are wiped before the memory goes back; the wide key buffer and the
    // record itself are cleared as they are freed.
    VARNEL_wipe(ss->master_key.in_place, sizeof(ss->master_key.in_place));
    VARL_clear_free(ss->master_key.wide, SSL_MAX_MASTER_KEY_LENGTH);
    VARNEL_wipe(ss->early_secret, sizeof(ss->early_secret));
    VARNEL_wipe(ss->session_id, sizeof(ss->session_id));
    X509_release(ss->peer);
    tamzel::Stack<X509>::release_all<free_cert>(ss->peer_chain);
    VARL_free(ss->hostname);
    VARL_free(ss->ticket);
    VARL_free(ss->psk_identity_hint);
    VARL_free(ss->psk_identity);
    VARL_free(ss->srp_username);
    VARL_free(ss->ext.alpn_selected);
    VARL_free(ss->ticket_appdata);
    CRYPTO_lock_destroy(ss->lock);
    VARL_clear_free(ss, sizeof(*ss));
}

// The copy starts with one reference, outside any cache, with its own lock and ex data.
// Certificates are shared by reference; strings and byte fields are duplicated.
SSL_SESSION* ssl_session_dup(const SSL_SESSION* src, int with_ticket) {
    auto* dest = static_cast<SSL_SESSION*>(VARL_malloc(sizeof(SSL_SESSION)));
    if (dest == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Brings over the plain values, including the lengths that belong to the byte fields copied
    // below. The pointers that came along still belong to the source and are cleared before
    // anything can fail.
    std::memcpy(dest, src, sizeof(*dest));
    // Nothing of the source's is owned twice: what fails below frees only
    // what the copy holds.
    dest->references = 1;
    // Null until the lock exists, so that the failure path can tell whether the copy may be
    // released in the normal way.
    dest->lock = nullptr;
    dest->ex_data = {};
    dest->prev = dest->next = nullptr;
    dest->owner = nullptr;
    dest->peer = nullptr;
    dest->peer_chain = nullptr;
    dest->psk_identity_hint = dest->psk_identity = dest->hostname = dest->srp_username = nullptr;
    dest->ext.alpn_selected = nullptr;
    dest->ticket = nullptr;
    dest->ticket_appdata = nullptr;
    dest->master_key.wide = nullptr;
    dest->lock = CRYPTO_lock_create();
    if (dest->lock == nullptr || !CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, dest, &dest->ex_data))
        goto fail;
    if (src->master_key.wide != nullptr) {
        // The in-place bytes came with the raw copy, but a long key lives in a separate block, so
        // the copy needs one of its own.
        if (!ssl_session_secret_room(dest, SSL_MAX_MASTER_KEY_LENGTH)) goto fail;
        std::memcpy(dest->master_key.wide, src->master_key.wide, SSL_MAX_MASTER_KEY_LENGTH);
    }
    if (src->peer != nullptr) {
        if (!X509_add_ref(src->peer)) goto fail;
        dest->peer = src->peer;
    }
    if (src->peer_chain != nullptr) {
        dest->peer_chain = tamzel::Stack<X509>::deep_copy<copy_cert, free_cert>(src->peer_chain);
        if (dest->peer_chain == nullptr) goto fail;
    }
    if (!copy_text(&dest->psk_identity_hint, src->psk_identity_hint) ||
        !copy_text(&dest->psk_identity, src->psk_identity) || !copy_text(&dest->hostname, src->hostname) ||
        !copy_text(&dest->srp_username, src->srp_username) ||
        !copy_bytes(&dest->ext.alpn_selected, src->ext.alpn_selected, src->ext.alpn_selected_len) ||
        !copy_bytes(&dest->ticket_appdata, src->ticket_appdata, src->ticket_appdata_len))
        goto fail;
    if (!CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_SSL_SESSION, &dest->ex_data, &src->ex_data)) goto fail;
    if (with_ticket) {
        if (!copy_bytes(&dest->ticket, src->ticket, src->ticket_len)) goto fail;
    } else {
        // The length is zeroed together with the missing ticket, or it would describe bytes that
        // the copy does not have.
        dest->ticket_len = 0;
        dest->ticket_lifetime_hint = 0;
    }
    return dest;
fail:
    VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    // Releasing counts down under the session's lock, so without a lock the block is freed
    // directly. At that point the copy owns nothing else. Later failures can use the release,
    // which copes with the fields that are still null.
    if (dest->lock == nullptr) {
        VARL_clear_free(dest, sizeof(*dest));
        return nullptr;
    }
    SSL_SESSION_release(dest);
    return nullptr;
}

SSL_SESSION* SSL_SESSION_clone(const SSL_SESSION* ss) { return ssl_session_dup(ss, 1); }

int SSL_SESSION_set1_id(SSL_SESSION* ss, const unsigned char* sid, unsigned int sid_len) {
    return set_id_field(ss->session_id, &ss->session_id_length, sid, sid_len, SSL_R_SSL_SESSION_ID_TOO_LONG);
}

int SSL_SESSION_set1_id_context(SSL_SESSION* ss, const unsigned char* sid_ctx, unsigned int sid_ctx_len) {
    return set_id_field(ss->sid_ctx, &ss->sid_ctx_length, sid_ctx, sid_ctx_len, SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG);
}

int SSL_SESSION_can_resume(const SSL_SESSION* ss) {
    // A session can be found again by its id in a cache or by its ticket, so one of them must be
    // present. Removal from the cache sets not_resumable and rules out both.
    return !ss->not_resumable && (ss->session_id_length != 0 || ss->ticket_len != 0);
}

// Makes room for a key of len bytes and returns 0 when it is longer than the limit or memory runs
// out. The wide block is allocated at full size, so a session moves to it at most once.
int ssl_session_secret_room(SSL_SESSION* ss, size_t len) {
    if (len > SSL_MAX_MASTER_KEY_LENGTH) return 0;
    if (len <= sizeof(ss->master_key.in_place) || ss->master_key.wide != nullptr) return 1;
    auto* wide = static_cast<unsigned char*>(VARL_zalloc(SSL_MAX_MASTER_KEY_LENGTH));
    if (wide == nullptr) return 0;
    // The current key moves along before the in-place copy is wiped, so a caller that only asks
    // for room loses nothing.
    std::memcpy(wide, ss->master_key.in_place, sizeof(ss->master_key.in_place));
    VARNEL_wipe(ss->master_key.in_place, sizeof(ss->master_key.in_place));
    ss->master_key.wide = wide;
    return 1;
}

int SSL_SESSION_set1_master_key(SSL_SESSION* ss, const unsigned char* in, size_t len) {
    // On failure the former key and its length stay as they were.
    if (!ssl_session_secret_room(ss, len)) return 0;
    std::memcpy(ss->master_key, in, len);
    ss->master_key_length = len;
    return 1;
}

size_t SSL_SESSION_view_master_key(const SSL_SESSION* ss, unsigned char* out, size_t outlen) {
    // A zero outlen asks for the key's length and copies nothing. Otherwise at most outlen bytes
    // are copied and their number is returned, so a 48-byte key read with room for 20 gives 20.
    if (outlen == 0) return ss->master_key_length;
    if (outlen > ss->master_key_length) outlen = ss->master_key_length;
    std::memcpy(out, ss->master_key, outlen);
    return outlen;
}

// ---- new sessions and their ids ----

int ssl_get_new_session(SSL* s, int make_id) {
    SSL_SESSION* ss = SSL_SESSION_new();
    if (ss == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const long lifetime = s->session_ctx->session_timeout;
    // A context lifetime of 0 stands for the default of the connection's protocol. The expiry is
    // computed again because SSL_SESSION_new used a different lifetime.
    ss->timeout = static_cast<uint32_t>(lifetime != 0 ? lifetime : SSL_get_default_session_lifetime(s));
    ssl_session_update_expiry(ss);
    // The old session goes before the id is made, so any failure after this leaves the connection
    // with no session.
    SSL_SESSION_release(s->session);
    s->session = nullptr;
    if (make_id) {
        const int mv = s->method->version;
        // The version of the method decides, not the negotiated one. DTLS is tested by itself
        // because its version numbers run downwards from 0xFEFF and cannot be compared with those
        // of TLS.
        if (ssl_is_dtls(s) || mv < TLS1_3_VERSION || mv == TLS_ANY_VERSION) {
            if (!ssl_generate_session_id(s, ss)) {
                SSL_SESSION_release(ss);
                return 0;
            }
        }
    }
    // Checked before the copy, which writes into a fixed array of the session.
    if (s->sid_ctx_length > sizeof(ss->sid_ctx)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        SSL_SESSION_release(ss);
        return 0;
    }
    std::memcpy(ss->sid_ctx, s->sid_ctx, s->sid_ctx_length);
    ss->sid_ctx_length = s->sid_ctx_length;
    s->session = ss;
    ss->ssl_version = s->version;
    ss->verify_result = X509_V_OK;
    // Recorded so that ssl_get_prev_session can compare it with what the client offers when it
    // resumes.
    if (s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) ss->flags |= SSL_SESS_FLAG_EXTMS;
    return 1;
}

int ssl_generate_session_id(SSL* s, SSL_SESSION* ss) { return ssl_generate_session_id_and_bytes(s, ss, nullptr, 0); }

// Makes the id and, when asked, extralen more random bytes. Whichever way the id comes about,
// success means that extra has been filled; the default generator does both in one draw.
int ssl_generate_session_id_and_bytes(SSL* s, SSL_SESSION* ss, unsigned char* extra, size_t extralen) {
    // Bytes the default generator does not draw with the id.
    const auto draw_extra = [s, extra, extralen] {
        if (extralen == 0 || RAND_bytes_ex(s->ctx->libctx, extra, extralen, 0) > 0) return 1;
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    };
    switch (s->version) {
    case SSL3_VERSION:
    case TLS1_VERSION:
    case TLS1_1_VERSION:
    case TLS1_2_VERSION:
    case TLS1_3_VERSION:
    case DTLS1_BAD_VER:
    case DTLS1_VERSION:
    case DTLS1_2_VERSION:
        ss->session_id_length = SSL_MAX_SSL_SESSION_ID_LENGTH;
        break;
    default:
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_UNSUPPORTED_SSL_VERSION);
        return 0;
    }
    // With a ticket the client keeps the session itself, so the id stays empty and no generator
    // runs, but the extra bytes are still owed.
    if (s->ext.ticket_expected) {
        ss->session_id_length = 0;
        return draw_extra();
    }
    // The connection's lock is taken before the context's. Both are released before the callback
    // is called, so it may use the connection and its context. A callback set on the connection
    // wins over that of the context.
    CRYPTO_lock_shared(s->lock);
    CRYPTO_lock_shared(s->session_ctx->lock);
    SSL_session_id_generator_fn cb = s->generate_session_id;
    if (cb == nullptr) cb = s->session_ctx->generate_session_id;
    CRYPTO_lock_release(s->session_ctx->lock);
    CRYPTO_lock_release(s->lock);

    // Cleared because a callback may write fewer bytes than the field has.
    std::memset(ss->session_id, 0, ss->session_id_length);
    // Goes in as the room available and comes back as the length used. A callback may shorten it
    // to between 1 and 32.
    unsigned int len = static_cast<unsigned int>(ss->session_id_length);
    const int ok = cb != nullptr ? tamzel::call(cb, s, ss->session_id, &len)
                                 : random_id_and_bytes(s, ss->session_id, &len, extra, extralen);
    if (!ok) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_SSL_SESSION_ID_CALLBACK_FAILED);
        return 0;
    }
    if (len == 0 || len > ss->session_id_length) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_SSL_SESSION_ID_HAS_BAD_LENGTH);
        return 0;
    }
    ss->session_id_length = len;
    // Needed above all for ids from a callback, which were not looked up before; the default
    // generator has already tried for a free one.
    if (SSL_session_id_is_cached(s, ss->session_id, len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_SSL_SESSION_ID_CONFLICT);
        return 0;
    }
    return cb != nullptr ? draw_extra() : 1;
}

int ssl_random_session_id(SSL* s, unsigned char* id, unsigned int* id_len) {
    return random_id_and_bytes(s, id, id_len, nullptr, 0);
}

// ---- the cache ----

int SSL_CTX_cache_session(SSL_CTX* ctx, SSL_SESSION* c) {
    SSL_SESSION_add_ref(c);  // the cache's reference
    CRYPTO_lock_exclusive(ctx->lock);
    // Gives back the entry that was displaced, which may be c itself, or null. Null also results
    // when the table could not grow, so the failure count tells the two apart.
    SSL_SESSION* s = tamzel::LHash<SSL_SESSION>::store(ctx->sessions, c);
    bool failed = false;
    if (s != nullptr && s != c) {
        // An equal session was there: it leaves the cache.
        list_unlink(ctx, s);
        SSL_SESSION_release(s);
        // Null from here on means that c was added; the eviction and the return value depend on
        // it.
        s = nullptr;
    } else if (s == nullptr && lhash_failures(ctx->sessions) > 0) {
        // Not stored: treated as present, and kept out of the list.
        failed = true;
        s = c;
    }
    if (ctx->session_cache_mode & SESS_CACHE_UPDATE_TIME) {
        // Has to come before list_insert, which places c by its expiry.
        c->time = ssl_session_now();
        ssl_session_update_expiry(c);
    }
    if (s == nullptr && ctx->session_cache_size > 0) {
        // Runs while c is in the table but not yet in the list, so eviction from the tail cannot
        // pick the session being added. The lock is held already, hence the 0 passed on.
        while (lhash_count(ctx->sessions) >= ctx->session_cache_size) {
            SSL_SESSION* oldest = ctx->session_cache_tail;
            if (oldest == nullptr) break;
            if (!ssl_cache_remove_session(ctx, oldest, 0)) break;
            ssl_stat_add(ctx, SESS_STAT_CACHE_FULL, 1);
        }
    }
    if (!failed) list_insert(ctx, c);
    int ret = 1;
    if (s != nullptr) {
        // Gives back the reference taken at the top, since the cache either has one for c from
        // before or did not take c.
        SSL_SESSION_release(c);  // the caller's reference remains
        ret = 0;
    }
    CRYPTO_lock_release(ctx->lock);
    return ret;
}

// Returns 1 when an entry was removed. Pass lock as 0 only with the context's lock held
// exclusively; the remove callback then runs under that lock and must not take it again.
int ssl_cache_remove_session(SSL_CTX* ctx, SSL_SESSION* c, int lock) {
    if (c == nullptr || c->session_id_length == 0) return 0;
    if (lock) CRYPTO_lock_exclusive(ctx->lock);
    // The lookup goes by version and id, so the entry found can be another object than c. The list
    // link and the cache's reference belong to the entry, so these are undone on r.
    SSL_SESSION* r = tamzel::LHash<SSL_SESSION>::fetch(ctx->sessions, c);
    if (r != nullptr) {
        r = tamzel::LHash<SSL_SESSION>::remove(ctx->sessions, r);
        list_unlink(ctx, r);
    }
    // Set even when the cache had no such entry, so a dropped session cannot be offered again by
    // whoever still holds it.
    c->not_resumable = 1;
    if (lock) CRYPTO_lock_release(ctx->lock);
    if (r == nullptr) return 0;
    if (ctx->remove_session_cb != nullptr) tamzel::call(reinterpret_cast<RemoveCb>(ctx->remove_session_cb), ctx, c);
    // Comes after the callback, so that the callback does not see a session already freed by this
    // release.
    SSL_SESSION_release(r);
    return 1;
}

int SSL_CTX_drop_session(SSL_CTX* ctx, SSL_SESSION* c) { return ssl_cache_remove_session(ctx, c, 1); }

void SSL_CTX_flush_expired_sessions(SSL_CTX* ctx, long tm) {
    const uint32_t t = static_cast<uint32_t>(tm);
    CRYPTO_lock_exclusive(ctx->lock);
    VARNEL_PTR_STACK* removed = VARNEL_sk_create_empty();
    const unsigned long down_load = lhash_contract_load(ctx->sessions);
    // Keeps the table from shrinking again and again during a long run of removals; the former
    // value is put back after the loop.
    lhash_set_contract_load(ctx->sessions, 0);
    while (ctx->session_cache_tail != nullptr) {
        SSL_SESSION* s = ctx->session_cache_tail;
        // The tail expires first, so the first session still alive ends the loop. With t = 1000 an
        // expiry of 999 is removed and 1000 stays. A t of 0 empties the cache, flagged sessions
        // included.
        if (t != 0 && (s->timeout_ovf || s->calc_timeout >= t)) break;
        tamzel::LHash<SSL_SESSION>::remove(ctx->sessions, s);
        list_unlink(ctx, s);
        s->not_resumable = 1;
        if (ctx->remove_session_cb != nullptr)
            tamzel::call(reinterpret_cast<RemoveCb>(ctx->remove_session_cb), ctx, s);
        // The references are collected and dropped after the lock is released, so that freeing
        // sessions and their ex data does not happen under it. When collecting fails, the session
        // is released here instead.
        if (removed == nullptr || !VARNEL_sk_append(removed, s)) SSL_SESSION_release(s);
    }
    lhash_set_contract_load(ctx->sessions, down_load);
    CRYPTO_lock_release(ctx->lock);
    if (removed != nullptr) {
        for (int i = 0; i < VARNEL_sk_count(removed); i++)
            SSL_SESSION_release(static_cast<SSL_SESSION*>(VARNEL_sk_value(removed, i)));
        VARNEL_sk_release(removed);
    }
}

// Returns a session with a reference for the caller, or null. It does not look at expiry or id
// context; ssl_get_prev_session does.
SSL_SESSION* ssl_lookup_cached_session(SSL* s, const unsigned char* sess_id, size_t sess_id_len) {
    SSL_CTX* ctx = s->session_ctx;
    SSL_SESSION* ret = nullptr;
    if (!(ctx->session_cache_mode & SESS_CACHE_NO_INTERNAL_LOOKUP)) {
        if (sess_id_len > SSL_MAX_SSL_SESSION_ID_LENGTH) return nullptr;
        SSL_SESSION probe{};
        probe.ssl_version = s->version;
        probe.session_id_length = sess_id_len;
        if (sess_id_len > 0) std::memcpy(probe.session_id, sess_id, sess_id_len);
        CRYPTO_lock_shared(ctx->lock);
        ret = tamzel::LHash<SSL_SESSION>::fetch(ctx->sessions, &probe);
        // Taken while the lock is held, as another task could otherwise remove the session and
        // drop its last reference in between.
        if (ret != nullptr) SSL_SESSION_add_ref(ret);
        CRYPTO_lock_release(ctx->lock);
        if (ret != nullptr) return ret;
        count(ctx, SESS_STAT_MISSES);
    }
    if (ctx->get_session_cb != nullptr) {
        // Starts at 1, meaning that the application keeps its own reference and one is added here
        // for the caller. A callback that hands over its reference sets it to 0.
        int copy = 1;
        ret = tamzel::call(reinterpret_cast<LookupCb>(ctx->get_session_cb), s, sess_id, static_cast<int>(sess_id_len),
                           &copy);
        if (ret == nullptr) return nullptr;
        count(ctx, SESS_STAT_CB_HITS);
        if (copy) SSL_SESSION_add_ref(ret);
        // The cache adds a reference of its own, so the caller's is not used up.
        if (!(ctx->session_cache_mode & SESS_CACHE_NO_INTERNAL_STORE)) SSL_CTX_cache_session(ctx, ret);
    }
    return ret;
}

// ---- resumption on a server ----

void ssl_hello_session_id(const struct tls_hello_info_st* hello, const unsigned char** id, size_t* len) {
    *id = hello->session_id;
    *len = hello->session_id_len;
}

// Returns 1 when a session is resumed, 0 when a full handshake should follow and -1 after a fatal
// error. Before TLS 1.3 a ticket is tried first and the id only when there is none; in TLS 1.3 the
// session comes from the PSK extension.
int ssl_get_prev_session(SSL* s, struct tls_hello_info_st* hello) {
    SSL_SESSION* ret = nullptr;
    int fatal = 0;
    bool try_cache = false;
    auto* exts = static_cast<TLS_RAW_EXTENSION*>(hello->pre_proc_exts);
    if (ssl_is_dtls(s) || !ssl_is_tls13(s)) {
        const int r = tls_ticket_from_client_hello(s, hello, &ret);
        switch (r) {
        case TICKET_FATAL_ERR_MALLOC:
        case TICKET_FATAL_ERR_OTHER:
            fatal = 1;
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto err;
        case TICKET_NONE:
        case TICKET_EMPTY: {
            const unsigned char* id = nullptr;
            size_t idlen = 0;
            ssl_hello_session_id(hello, &id, &idlen);
            if (idlen > 0) {
                try_cache = true;
                ret = ssl_lookup_cached_session(s, id, idlen);
            }
            break;
        }
        default:
            break;  // the ticket's session, if any
        }
    } else {
        s->ext.ticket_expected = 1;
        // The key exchange modes are parsed before the PSK extension, whose handling depends on
        // them.
        if (!tls_parse_one_extension(s, TLSEXT_IDX_psk_kex_modes, EXTCTX_CLIENT_HELLO, exts, nullptr, 0) ||
            !tls_parse_one_extension(s, TLSEXT_IDX_psk, EXTCTX_CLIENT_HELLO, exts, nullptr, 0))
            return -1;
        // Here ret is the connection's own session and not a further reference, so the error path
        // has to clear s->session after releasing it.
        ret = s->session;
    }
    if (ret == nullptr) goto err;
    if (ret->ssl_version != s->version) goto err;
    // Resumption is limited to the id context the session was made in; the lengths are compared
    // first so that memcmp stays within both values.
    if (ret->sid_ctx_length != s->sid_ctx_length || std::memcmp(ret->sid_ctx, s->sid_ctx, ret->sid_ctx_length) != 0)
        goto err;
    if ((s->verify_mode & kVerifyPeer) && s->sid_ctx_length == 0) {
        // Without an id context a session could be resumed in another
        // application's context.
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_SESSION_ID_CONTEXT_UNINITIALIZED);
        fatal = 1;
        goto err;
    }
    // A session that expires at 1000 is still accepted at 1000 and refused at 1001. A flagged
    // session skips this test, because its wrapped expiry cannot be compared with the clock.
    if (!ret->timeout_ovf && ssl_session_now() > ret->calc_timeout) {
        count(s->session_ctx, SESS_STAT_TIMEOUTS);
        // Only a session looked up by its id is removed; one from a ticket need not be in the
        // cache.
        if (try_cache) SSL_CTX_drop_session(s->session_ctx, ret);
        goto err;
    }
    {
        // What the extension's parser recorded: never in TLS 1.3, where the
        // extension means nothing, nor with extended master secrets off.
        const bool ems_offered = (s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) != 0;
        if (ret->flags & SSL_SESS_FLAG_EXTMS) {
            if (!ems_offered) {
                SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_INCONSISTENT_EXTMS);
                fatal = 1;
                goto err;
            }
        } else if (ems_offered) {
            goto err;  // a full handshake with the extension instead
        }
    }
    if (!ssl_is_tls13(s)) {
        // Hands the reference from the lookup over to the connection. In TLS 1.3 the parser has
        // already put the session in place.
        SSL_SESSION_release(s->session);
        s->session = ret;
    }
    count(s->session_ctx, SESS_STAT_HITS);
    // A resumed handshake does not verify the peer's certificate again, so the earlier result is
    // carried over.
    s->verify_result = s->session->verify_result;
    return 1;
err:
    if (ret != nullptr) {
        SSL_SESSION_release(ret);
        if (ssl_is_tls13(s)) s->session = nullptr;
        if (!try_cache) s->ext.ticket_expected = 1;  // the client gets a new ticket
    }
    return fatal ? -1 : 0;
}

// Returns t itself, so setting a time of 0 looks the same as a null session.
long SSL_SESSION_set_created(SSL_SESSION* ss, long t) {
    if (ss == nullptr) return 0;
    retime(ss, &SSL_SESSION::time, static_cast<uint32_t>(t));
    return t;
}

// A negative lifetime is refused; otherwise the result is 1, not the lifetime.
long SSL_SESSION_set_lifetime(SSL_SESSION* ss, long t) {
    if (ss == nullptr || t < 0) return 0;
    retime(ss, &SSL_SESSION::timeout, static_cast<uint32_t>(t));
    return 1;
}

long SSL_SESSION_lifetime(const SSL_SESSION* ss) { return ss == nullptr ? 0 : static_cast<long>(ss->timeout); }
long SSL_SESSION_created(const SSL_SESSION* ss) { return ss == nullptr ? 0 : static_cast<long>(ss->time); }

long SSL_CTX_session_stat(const SSL_CTX* ctx, int which) {
    // There are 11 counters, 0 to 10; other indexes read as 0.
    if (which < 0 || which >= 11) return 0;
    return ssl_stat_read(ctx, which);
}

unsigned long SSL_CTX_session_count(const SSL_CTX* ctx) {
    CRYPTO_lock_shared(ctx->lock);
    const unsigned long n = lhash_count(ctx->sessions);
    CRYPTO_lock_release(ctx->lock);
    return n;
}

// ---- the connection's session ----

SSL_SESSION* SSL_get0_session(const SSL* s) { return s->session; }

SSL_SESSION* SSL_get1_current_session(SSL* s) {
    // The lock keeps the session from being replaced between reading the pointer and counting the
    // new reference, which the caller must release.
    if (!CRYPTO_lock_shared(s->lock)) return nullptr;
    SSL_SESSION* ss = s->session;
    if (ss != nullptr) SSL_SESSION_add_ref(ss);
    CRYPTO_lock_release(s->lock);
    return ss;
}

// Removes the session from the cache when an established connection is given up without having
// sent its shutdown. Returns 1 if that applied, whether or not the cache had the session.
int ssl_drop_bad_session(SSL* s) {
    if (s->session != nullptr && !(s->shutdown & SSL_SENT_SHUTDOWN) && !SSL_is_handshaking(s) &&
        !SSL_is_unstarted(s)) {
        SSL_CTX_drop_session(s->session_ctx, s->session);
        return 1;
    }
    return 0;
}

int SSL_use_session(SSL* s, SSL_SESSION* session) {
    ssl_drop_bad_session(s);
    // Goes back to the context's method, in case the connection had switched to another one.
    if (s->ctx->method != s->method && !SSL_switch_method(s, s->ctx->method)) return 0;
    if (session != nullptr) {
        // Counted before the old session is released, so passing the session already in use does
        // not free it. A null session leaves the connection without one.
        SSL_SESSION_add_ref(session);
        s->verify_result = session->verify_result;
    }
    SSL_SESSION_release(s->session);
    s->session = session;
    return 1;
}

int SSL_set_session_ticket_ext(SSL* s, const void* ext_data, int ext_len) {
    // The length has to fit the 16-bit field of the extension.
    if (s->version < TLS1_VERSION || ext_len < 0 || ext_len > 0xFFFF) return 0;
    VARL_free(s->ext.session_ticket);
    s->ext.session_ticket = nullptr;
    const size_t n = static_cast<size_t>(ext_len);
    // One block holds the header and the bytes, and data points just behind the header, so a
    // single free is enough. The old ticket is gone by now, so a failure leaves none set.
    auto* t = static_cast<SSL_SESSION_TICKET_EXT*>(VARL_malloc(sizeof(SSL_SESSION_TICKET_EXT) + n));
    if (t == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (ext_data != nullptr) {
        t->length = static_cast<uint16_t>(n);
        t->data = t + 1;
        std::memcpy(t->data, ext_data, n);
    } else {
        // Null data gives an entry that is present but empty, whatever ext_len says.
        t->length = 0;
        t->data = nullptr;
    }
    s->ext.session_ticket = t;
    return 1;
}

int SSL_set_session_secret_callback(SSL* s, SSL_session_secret_fn cb, void* arg) {
    if (s == nullptr) return 0;
    s->ext.session_secret_cb = reinterpret_cast<void*>(cb);
    s->ext.session_secret_cb_arg = arg;
    return 1;
}

int SSL_set_ticket_ext_callback(SSL* s, SSL_ticket_ext_fn cb, void* arg) {
    if (s == nullptr) return 0;
    s->ext.session_ticket_cb = reinterpret_cast<void*>(cb);
    s->ext.session_ticket_cb_arg = arg;
    return 1;
}

// ---- accessors ----

int SSL_SESSION_protocol(const SSL_SESSION* ss) { return ss->ssl_version; }
int SSL_SESSION_set_protocol(SSL_SESSION* ss, int version) {
    ss->ssl_version = version;
    return 1;
}
const SSL_CIPHER* SSL_SESSION_cipher(const SSL_SESSION* ss) { return ss->cipher; }
int SSL_SESSION_set_cipher_suite(SSL_SESSION* ss, const SSL_CIPHER* cipher) {
    ss->cipher = cipher;
    return 1;
}
// Gives the session's own storage, not a copy; len may be null when the caller does not need it.
const unsigned char* SSL_SESSION_view_id(const SSL_SESSION* ss, unsigned int* len) {
    if (len != nullptr) *len = static_cast<unsigned int>(ss->session_id_length);
    return ss->session_id;
}
const unsigned char* SSL_SESSION_view_id_context(const SSL_SESSION* ss, unsigned int* len) {
    if (len != nullptr) *len = static_cast<unsigned int>(ss->sid_ctx_length);
    return ss->sid_ctx;
}
unsigned int SSL_SESSION_compression_id(const SSL_SESSION* ss) { return ss->compress_meth; }
const char* SSL_SESSION_host_name(const SSL_SESSION* ss) { return ss->hostname; }
// Null clears the name. The old one is freed first, so hostname must not be the session's own
// string, and a failed copy leaves no name.
int SSL_SESSION_set_host_name(SSL_SESSION* ss, const char* hostname) {
    VARL_free(ss->hostname);
    ss->hostname = nullptr;
    if (hostname == nullptr) return 1;
    ss->hostname = VARL_strdup(hostname);
    return ss->hostname != nullptr;
}
int SSL_SESSION_has_ticket_data(const SSL_SESSION* ss) { return ss->ticket_len != 0; }
unsigned long SSL_SESSION_ticket_lifetime(const SSL_SESSION* ss) { return ss->ticket_lifetime_hint; }
void SSL_SESSION_view_ticket(const SSL_SESSION* ss, const unsigned char** tick, size_t* len) {
    *len = ss->ticket_len;
    // tick may be null to ask for the length alone, but len is written in any case. The ticket
    // still belongs to the session.
    if (tick != nullptr) *tick = ss->ticket;
}
uint32_t SSL_SESSION_early_data_limit(const SSL_SESSION* ss) { return ss->ext.max_early_data; }
int SSL_SESSION_set_early_data_limit(SSL_SESSION* ss, uint32_t max_early_data) {
    ss->ext.max_early_data = max_early_data;
    return 1;
}
void SSL_SESSION_view_alpn(const SSL_SESSION* ss, const unsigned char** alpn, size_t* len) {
    *alpn = ss->ext.alpn_selected;
    *len = ss->ext.alpn_selected_len;
}
int SSL_SESSION_set_alpn(SSL_SESSION* ss, const unsigned char* alpn, size_t len) {
    // Null or zero length clears the value and counts as success.
    return replace_bytes(&ss->ext.alpn_selected, &ss->ext.alpn_selected_len, alpn, len);
}
int SSL_SESSION_set_ticket_appdata(SSL_SESSION* ss, const void* data, size_t len) {
    return replace_bytes(&ss->ticket_appdata, &ss->ticket_appdata_len, data, len);
}
int SSL_SESSION_view_ticket_appdata(const SSL_SESSION* ss, void** data, size_t* len) {
    *data = ss->ticket_appdata;
    *len = ss->ticket_appdata_len;
    return 1;
}
// No reference is added; a caller that keeps the certificate longer than the session needs its
// own.
X509* SSL_SESSION_peer_cert(const SSL_SESSION* ss) { return ss->peer; }
int SSL_SESSION_store_ex_data(SSL_SESSION* ss, int idx, void* arg) { return CRYPTO_set_ex_data(&ss->ex_data, idx, arg); }
void* SSL_SESSION_fetch_ex_data(const SSL_SESSION* ss, int idx) { return CRYPTO_fetch_ex_data(&ss->ex_data, idx); }

// ---- context settings kept with the cache ----

long SSL_CTX_set_session_lifetime(SSL_CTX* ctx, long t) {
    if (ctx == nullptr) return 0;
    const long old = ctx->session_timeout;
    ctx->session_timeout = t;
    return old;
}
long SSL_CTX_session_lifetime(const SSL_CTX* ctx) { return ctx == nullptr ? 0 : ctx->session_timeout; }

// The callbacks here are kept as untyped pointers, so a setter and its getter, or the place that
// calls it, must cast to the same function type.
void SSL_CTX_set_new_session_callback(SSL_CTX* ctx, SSL_new_session_fn cb) {
    ctx->new_session_cb = reinterpret_cast<void*>(cb);
}
SSL_new_session_fn SSL_CTX_new_session_callback(const SSL_CTX* ctx) {
    return reinterpret_cast<SSL_new_session_fn>(ctx->new_session_cb);
}
// Called for removals one by one and for flushing; during a flush the context's lock is held
// exclusively, so the callback must not call functions that take it.
void SSL_CTX_set_remove_session_callback(SSL_CTX* ctx, SSL_remove_session_fn cb) {
    ctx->remove_session_cb = reinterpret_cast<void*>(cb);
}
SSL_remove_session_fn SSL_CTX_remove_session_callback(const SSL_CTX* ctx) {
    return reinterpret_cast<SSL_remove_session_fn>(ctx->remove_session_cb);
}
// Asked when the internal cache has no match or is not consulted. It receives the id and a flag
// that says who owns the reference it returns.
void SSL_CTX_set_lookup_session_callback(SSL_CTX* ctx, SSL_lookup_session_fn cb) {
    ctx->get_session_cb = reinterpret_cast<void*>(cb);
}
SSL_lookup_session_fn SSL_CTX_lookup_session_callback(const SSL_CTX* ctx) {
    return reinterpret_cast<SSL_lookup_session_fn>(ctx->get_session_cb);
}
void SSL_CTX_set_state_callback(SSL_CTX* ctx, SSL_state_fn cb) { ctx->info_callback = reinterpret_cast<void*>(cb); }
SSL_state_fn SSL_CTX_state_callback(const SSL_CTX* ctx) { return reinterpret_cast<SSL_state_fn>(ctx->info_callback); }
void SSL_CTX_set_client_cert_callback(SSL_CTX* ctx, SSL_client_cert_fn cb) {
    ctx->client_cert_cb = reinterpret_cast<void*>(cb);
}
SSL_client_cert_fn SSL_CTX_client_cert_callback(const SSL_CTX* ctx) {
    return reinterpret_cast<SSL_client_cert_fn>(ctx->client_cert_cb);
}
void SSL_CTX_set_cookie_make_callback(SSL_CTX* ctx, SSL_cookie_make_fn cb) {
    ctx->app_gen_cookie_cb = reinterpret_cast<void*>(cb);
}
void SSL_CTX_set_cookie_check_callback(SSL_CTX* ctx, SSL_cookie_check_fn cb) {
    ctx->app_verify_cookie_cb = reinterpret_cast<void*>(cb);
}
void SSL_CTX_set_stateless_cookie_make_callback(SSL_CTX* ctx, SSL_stateless_cookie_make_fn cb) {
    ctx->gen_stateless_cookie_cb = reinterpret_cast<void*>(cb);
}
void SSL_CTX_set_stateless_cookie_check_callback(SSL_CTX* ctx, SSL_stateless_cookie_check_fn cb) {
    ctx->verify_stateless_cookie_cb = reinterpret_cast<void*>(cb);
}

}  // extern "C"
