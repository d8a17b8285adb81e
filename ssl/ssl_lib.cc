// TLS contexts and connections: construction with every default, reference
// counts, destruction, reset for another handshake, duplication, and moving
// a connection between contexts, methods and roles.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "internal/stack.h"
#include "internal/statem_impl.h"
#include "varnel/async.h"
#include "varnel/mac.h"
#include "varnel/objects.h"
#include "varnel/ocsp.h"
#include "varnel/rand.h"

namespace {

// Handed to SSL_CTX_set_tls13_suites before the general cipher list is built, because the list
// builder takes the resulting stack as an input.
constexpr const char* kDefaultTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
// In cipher rule syntax "!" removes suites for good: this starts from ALL, then strikes those
// outside the default set and those without encryption.
constexpr const char* kDefaultRules = "ALL:!COMPLEMENTOFDEFAULT:!eNULL";
// Two 32-byte halves, drawn separately in SSL_CTX_new_ex. Allocation and wiped release both use
// this constant and have to agree on the size.
constexpr size_t kTicketKeyBlock = 64;

// Adds `amount` under the lock; the new count.
int locked_add(int* count, int amount, CRYPTO_SHARED_LOCK* lock) {
    // The count is read back under the same lock as the change. Two threads releasing at once
    // therefore see different results, and just one of them sees zero and destroys the object.
    int now = 0;
    CRYPTO_locked_add(count, amount, &now, lock);
    return now;
}

void free_name(X509_NAME* n) { X509_NAME_release(n); }
void free_cert(X509* x) { X509_release(x); }

void release_names(VARNEL_PTR_STACK* names) { tamzel::Stack<X509_NAME>::release_all<free_name>(names); }

// Unless the digest is a built-in record, the provider's handle.
const EVP_MD* obtain_named_digest(SSL_CTX* ctx, int nid) {
    // The context owns the result and gives it back through ssl_digest_drop in SSL_CTX_release.
    return ssl_digest_obtain(ctx->libctx, nid, ctx->propq);
}

// At most 32 bytes of session id context.
int store_sid_ctx(const char* func, unsigned char* field, size_t* field_len, const unsigned char* sid_ctx,
                  unsigned int len) {
    // Checked before either field changes, so a refused context leaves the previous one whole.
    // `func` makes the error carry the public caller's name.
    if (len > SSL_MAX_SID_CTX_LENGTH) {
        VARL_RAISE_AS(func, ERR_LIB_SSL, SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG);
        return 0;
    }
    *field_len = len;
    // With a length of zero `sid_ctx` may be null. Old bytes then stay in the field, but the
    // stored length of zero makes them meaningless.
    if (len > 0) std::memcpy(field, sid_ctx, len);
    return 1;
}

// A fresh start in a role: its handshake function, no keys.
void take_role(SSL* s, bool server) {
    s->server = server ? 1 : 0;
    s->shutdown = 0;
    varl_statem_restart(s);
    s->handshake_func = server ? s->method->accept : s->method->connect;
    // Keys and digests from an earlier handshake do not fit the restarted state machine, so
    // records start out unprotected again.
    ssl_release_record_ciphers_and_hashes(s);
}

// Gives up the one reference a context under construction has, which runs the full teardown on
// whatever was built so far. Returning null lets the constructor fail in a single statement.
SSL_CTX* fail_ctx(SSL_CTX* ctx) {
    SSL_CTX_release(ctx);
    return nullptr;
}

// The calls that find, count and release a cipher or a digest, for the
// one way of obtaining either.
struct CipherKind {
    using Alg = EVP_CIPHER;
    // Both kinds offer the same static names, so the templates below are written once and the kind
    // picks the cipher or the digest calls at compile time.
    static ENGINE* find_engine(int nid) { return ENGINE_find_cipher_engine(nid); }
    static const Alg* from_engine(ENGINE* e, int nid) { return ENGINE_get_cipher(e, nid); }
    static const Alg* fetch(VARL_LIBRARY_CONTEXT* l, const char* n, const char* q) { return EVP_CIPHER_obtain(l, n, q); }
    static const VARL_PROVIDER* provider(const Alg* a) { return EVP_CIPHER_provider_of(a); }
    // Counting changes the object, while the library hands algorithms around as const; the cast is
    // confined to these two functions.
    static int add_ref(const Alg* a) { return EVP_CIPHER_add_ref(const_cast<Alg*>(a)); }
    static void release(const Alg* a) { EVP_CIPHER_release(const_cast<Alg*>(a)); }
};
struct DigestKind {
    using Alg = EVP_MD;
    static ENGINE* find_engine(int nid) { return ENGINE_find_digest_engine(nid); }
    static const Alg* from_engine(ENGINE* e, int nid) { return ENGINE_get_digest(e, nid); }
    static const Alg* fetch(VARL_LIBRARY_CONTEXT* l, const char* n, const char* q) { return EVP_MD_obtain(l, n, q); }
    static const VARL_PROVIDER* provider(const Alg* a) { return EVP_MD_provider_of(a); }
    static int add_ref(const Alg* a) { return EVP_MD_add_ref(const_cast<Alg*>(a)); }
    static void release(const Alg* a) { EVP_MD_release(const_cast<Alg*>(a)); }
};

// An engine registered as the algorithm's default goes first; then the
// providers, by short name, without leaving their errors behind.
template <class K>
const typename K::Alg* algorithm_obtain(VARL_LIBRARY_CONTEXT* libctx, int nid, const char* propq) {
    if (ENGINE* e = K::find_engine(nid)) {
        const typename K::Alg* a = K::from_engine(e, nid);
        // The lookup gave a functional reference to the engine, which is returned whether or not
        // the engine had the algorithm.
        ENGINE_finish(e);
        // An engine without an implementation for this nid falls through to the providers.
        if (a != nullptr) return a;
    }
    const char* sn = OBJ_nid2sn(nid);
    if (sn == nullptr) return nullptr;
    // A failed fetch is reported by the null result alone. Errors queued before the mark survive
    // the unwind.
    ERR_place_mark();
    const typename K::Alg* a = K::fetch(libctx, sn, propq);
    ERR_unwind_to_mark();
    return a;
}

// Only a provider's algorithm is counted; built-in records are not.
template <class K>
int algorithm_retain(const typename K::Alg* a) {
    // Null and built-in algorithms report success without counting, so callers need no test of
    // their own. A 0 can come only from a provider's algorithm that could not be counted.
    return a != nullptr && K::provider(a) != nullptr ? K::add_ref(a) : 1;
}
template <class K>
void algorithm_drop(const typename K::Alg* a) {
    // Uses the same test as algorithm_retain. The two must stay in step, or a built-in record
    // would be released or a provider's reference leaked.
    if (a != nullptr && K::provider(a) != nullptr) K::release(a);
}

}  // namespace

extern "C" {

// Builds a context with its defaults. Failures before the allocation return null directly; later
// ones go through fail_ctx, so each member has to be stored in `ret` as soon as it exists for the
// teardown to find it.
SSL_CTX* SSL_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const SSL_PROTOCOL_TABLE* method) {
    if (method == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NULL_SSL_METHOD_PASSED);
        return nullptr;
    }
    if (!VARNEL_init_ssl(VARNEL_INIT_LOAD_SSL_STRINGS, nullptr)) return nullptr;
    if (SSL_verify_ctx_ex_index() < 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_X509_VERIFICATION_SETUP_PROBLEMS);
        return nullptr;
    }
    auto* ret = ssl_alloc_shared<SSL_CTX>();
    if (ret == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ret->libctx = libctx;
    // The query string is duplicated and freed with the context. The library context is merely
    // pointed to, so it must outlive this one.
    if (propq != nullptr) {
        ret->propq = VARL_strdup(propq);
        if (ret->propq == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return fail_ctx(ret);
        }
    }
    ret->mode = SSL_MODE_AUTO_RETRY;
    // 20480 sessions may be cached, and max_cert_list below allows 102400 bytes of peer
    // certificates.
    ret->session_cache_size = 1024 * 20;
    ret->session_cache_mode = SSL_SESS_CACHE_SERVER;
    ret->method = method;
    ret->session_timeout = tamzel::call(method->default_timeout);
    ret->max_cert_list = 1024 * 100;
    ret->ext.status_type = -1;

    ret->cert.set = ssl_cert_new();
    // Marks this holder as one that lends its set. Connections borrow it through ssl_cert_lend and
    // take a set of their own through ssl_cert_own before writing to it.
    ret->cert.lender = true;
    ret->sessions = tamzel::LHash<SSL_SESSION>::create<ssl_session_id_hash, ssl_session_id_compare>();
    // Each allocation is tried only if the one before succeeded, so the single null test on
    // ctlog_store covers the certificate set, the session table and both stores.
    ret->cert_store = ret->cert != nullptr && ret->sessions != nullptr ? X509_STORE_new() : nullptr;
    ret->ctlog_store = ret->cert_store != nullptr ? CTLOG_STORE_new_ex(libctx, propq) : nullptr;
    if (ret->ctlog_store == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return fail_ctx(ret);
    }
    if (!ssl_load_suite_algorithms(ret) || !ssl_setup_sigalg_cache(ret) || !ssl_load_groups(ret)) return fail_ctx(ret);
    if (!SSL_CTX_set_tls13_suites(ret, kDefaultTls13Suites)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return fail_ctx(ret);
    }
    VARNEL_PTR_STACK* list = ssl_create_cipher_list(ret, ret->tls13_ciphersuites, &ret->cipher_list,
                                                    &ret->cipher_list_by_id, kDefaultRules, &ret->cert);
    // An empty list is refused as well as a null one: a context without ciphers could not complete
    // a handshake.
    if (list == nullptr || VARNEL_sk_count(list) <= 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_LIBRARY_HAS_NO_CIPHERS);
        return fail_ctx(ret);
    }
    ret->param = X509_VERIFY_PARAM_new();
    if (ret->param == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return fail_ctx(ret);
    }
    // MD5 and SHA-1 for the legacy transcript; a missing one is no error.
    ret->md5 = obtain_named_digest(ret, 4);
    ret->sha1 = obtain_named_digest(ret, 64);

    ret->ca_names = VARNEL_sk_create(nullptr);
    ret->client_ca_names = ret->ca_names != nullptr ? VARNEL_sk_create(nullptr) : nullptr;
    if (ret->client_ca_names == nullptr || !CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL_CTX, ret, &ret->ex_data)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return fail_ctx(ret);
    }
    // The ticket secrets live in the secure heap, outside the context structure. Bytes 0 to 31 and
    // 32 to 63 are two separate keys.
    ret->ext.secure = static_cast<unsigned char*>(CRYPTO_secmem_alloc_zeroed(kTicketKeyBlock, __FILE__, __LINE__));
    if (ret->ext.secure == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return fail_ctx(ret);
    }
    // Only stream protocols get compression methods. The list belongs to the library, which is why
    // SSL_CTX_release clears the pointer without freeing it.
    if ((method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0) ret->comp_methods = SSL_COMP_methods();
    // 16384 bytes, or 2^14, is the largest plaintext a TLS record may carry.
    ret->split_send_fragment = 16384;
    ret->max_send_fragment = 16384;

    // Ticket keys: a failed draw turns tickets off rather than failing.
    if (RAND_bytes_ex(libctx, ret->ext.tick_key_name, sizeof(ret->ext.tick_key_name), 0) != 1 ||
        RAND_priv_bytes_ex(libctx, ret->ext.secure, 32, 0) != 1 ||
        RAND_priv_bytes_ex(libctx, ret->ext.secure + 32, 32, 0) != 1)
        ret->options |= SSL_OP_NO_TICKET;
    // A failed draw is fatal here, in contrast to the ticket keys, which have an option to fall
    // back on.
    if (RAND_priv_bytes_ex(libctx, ret->ext.cookie_hmac_key, sizeof(ret->ext.cookie_hmac_key), 0) != 1) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return fail_ctx(ret);
    }
    if (!ssl_ctx_srp_reset(ret)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return fail_ctx(ret);
    }
    // The options are or-ed in, not assigned, because SSL_OP_NO_TICKET may have been set just
    // above.
    ret->options |= SSL_OP_NO_COMPRESSION | SSL_OP_ENABLE_MIDDLEBOX_COMPAT;
    ret->max_early_data = 0;
    // This limits the early data accepted, while max_early_data of zero means none is offered by
    // default. SSL_new copies both into the connection.
    ret->recv_max_early_data = 16384;
    // The last built-in default. The system configuration is applied after it so that it can
    // override these values, and its result is ignored, so a failure there does not cost the
    // caller the context.
    ret->num_tickets = 2;
    (void)ssl_ctx_apply_system_default(ret);
    return ret;
}

// A null library context selects the library's default one.
SSL_CTX* SSL_CTX_create(const SSL_PROTOCOL_TABLE* method) { return SSL_CTX_new_ex(nullptr, nullptr, method); }

// Succeeds if the object was already held: a count of 1 becomes 2, which is above 1. A result of 1
// would mean the count had been zero.
int SSL_CTX_retain(SSL_CTX* ctx) { return locked_add(&ctx->references, 1, ctx->lock) > 1; }

// Gives up one reference, and the thread that brings the count to zero tears the context down.
// Null is accepted, so error paths can call this without a test.
void SSL_CTX_release(SSL_CTX* a) {
    if (a == nullptr) return;
    if (locked_add(&a->references, -1, a->lock) > 0) return;
    X509_VERIFY_PARAM_release(a->param);
    VARL_free(a->dane.mdevp);
    VARL_free(a->dane.mdord);
    a->dane = {};
    // A time of zero flushes every session regardless of age. This runs while the table, the ex
    // data and the lock still exist, since removing a session may need them.
    if (a->sessions != nullptr) SSL_CTX_flush_expired_sessions(a, 0);
    ssl_ctx_ticket_algorithms_release(a);
    EVP_KDF_release(a->tls13_kdf);
    EVP_MAC_release(a->tls13_hmac);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL_CTX, a, &a->ex_data);
    lhash_destroy(a->sessions);
    X509_STORE_release(a->cert_store);
    CTLOG_STORE_destroy(a->ctlog_store);
    VARNEL_sk_release(a->cipher_list);
    VARNEL_sk_release(a->cipher_list_by_id);
    VARNEL_sk_release(a->tls13_ciphersuites);
    ssl_cert_drop(&a->cert);
    release_names(a->ca_names);
    release_names(a->client_ca_names);
    tamzel::Stack<X509>::release_all<free_cert>(a->extra_certs);
    a->comp_methods = nullptr;  // the library's list
    VARNEL_sk_release(a->srtp_profiles);
    ssl_ctx_srp_clear(a);
    if (a->client_cert_engine != nullptr) ENGINE_finish(a->client_cert_engine);
    VARL_free(a->ext.ecpointformats);
    VARL_free(a->ext.supportedgroups);
    VARL_free(a->ext.supported_groups_default);
    VARL_free(a->ext.alpn);
    // The ticket keys are wiped before the block goes back.
    if (a->ext.secure != nullptr) CRYPTO_secmem_release_wiped(a->ext.secure, kTicketKeyBlock, __FILE__, __LINE__);
    VARNEL_wipe(a->ext.cookie_hmac_key, sizeof(a->ext.cookie_hmac_key));
    ssl_digest_drop(a->md5);
    ssl_digest_drop(a->sha1);
    // Slots that were not filled hold null, which the drop functions skip, so a context that
    // failed while loading its algorithms is torn down the same way.
    for (const EVP_CIPHER* c : a->ssl_cipher_methods) ssl_cipher_drop(c);
    for (const EVP_MD* md : a->ssl_digest_methods) ssl_digest_drop(md);
    // Each group entry owns its three strings, so they go before the array that holds the
    // pointers.
    for (size_t i = 0; i < a->group_list_len; i++) {
        VARL_free(a->group_list[i].tlsname);
        VARL_free(a->group_list[i].realname);
        VARL_free(a->group_list[i].algorithm);
    }
    VARL_free(a->group_list);
    VARL_free(a->sigalg_lookup_cache);
    // The lock goes near the end because earlier steps, such as the session flush, may still take
    // it.
    CRYPTO_lock_destroy(a->lock);
    VARL_free(a->propq);
    VARL_free(a);
}

// Creates a connection from the context's settings. Plain values are copied and owned buffers
// duplicated, so later changes to those on the context do not reach existing connections; the
// certificate set is normally lent instead.
SSL* SSL_new(SSL_CTX* ctx) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NULL_SSL_CTX);
        return nullptr;
    }
    if (ctx->method == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_SSL_CTX_HAS_NO_DEFAULT_SSL_VERSION);
        return nullptr;
    }
    auto* s = ssl_alloc_shared<SSL>();
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Works at any stage of construction: SSL_release accepts null members and calls the protocol
    // teardown only once s->method is set.
    auto fail = [s]() -> SSL* {
        SSL_release(s);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    };
    RECORD_LAYER_attach(&s->rlayer, s);
    s->options = ctx->options;
    s->dane.flags = ctx->dane.flags;
    s->min_proto_version = ctx->min_proto_version;
    s->max_proto_version = ctx->max_proto_version;
    s->mode = ctx->mode;
    s->max_cert_list = ctx->max_cert_list;
    s->max_early_data = ctx->max_early_data;
    s->recv_max_early_data = ctx->recv_max_early_data;
    s->num_tickets = ctx->num_tickets;
    s->pha_enabled = ctx->pha_enabled;
    // Duplicated so that the connection can replace or free its suite stack without touching the
    // context's.
    s->tls13_ciphersuites = VARNEL_sk_dup(ctx->tls13_ciphersuites);
    if (s->tls13_ciphersuites == nullptr) return fail();
    ssl_cert_lend(&s->cert, &ctx->cert);
    // Custom extensions keep per-connection state in the set: a copy of its own.
    if (s->cert->custext.meths_count > 0 && ssl_cert_own(&s->cert) == nullptr) return fail();
    s->rlayer.read_ahead = ctx->read_ahead;
    s->msg_callback = ctx->msg_callback;
    s->msg_callback_arg = ctx->msg_callback_arg;
    s->verify_mode = ctx->verify_mode;
    s->block_padding = ctx->block_padding;
    s->not_resumable_session_cb = ctx->not_resumable_session_cb;
    s->record_padding_cb = ctx->record_padding_cb;
    s->record_padding_arg = ctx->record_padding_arg;
    // Keeps the recorded length within the field; the copy below moves the whole array and leaves
    // the length to say how much of it counts.
    if (ctx->sid_ctx_length > sizeof(s->sid_ctx)) return fail();
    s->sid_ctx_length = ctx->sid_ctx_length;
    std::memcpy(s->sid_ctx, ctx->sid_ctx, sizeof(s->sid_ctx));
    s->verify_callback = ctx->default_verify_callback;
    s->generate_session_id = ctx->generate_session_id;
    s->param = X509_VERIFY_PARAM_new();
    // The context's verification settings are merged into a fresh object, so changing them on the
    // connection leaves the context alone.
    if (s->param == nullptr || !X509_VERIFY_PARAM_merge(s->param, ctx->param)) return fail();
    s->quiet_shutdown = ctx->quiet_shutdown;
    s->ext.max_fragment_len_mode = ctx->ext.max_fragment_len_mode;
    s->split_send_fragment = ctx->split_send_fragment;
    s->max_send_fragment = ctx->max_send_fragment;
    s->max_pipelines = ctx->max_pipelines;
    // Pipelining works on several records at once, which requires reading beyond the current one,
    // so read-ahead is forced on whatever the context says.
    if (s->max_pipelines > 1) s->rlayer.read_ahead = 1;
    if (ctx->default_read_buf_len > 0) s->rlayer.default_read_buf_len = ctx->default_read_buf_len;
    // The connection takes two references, one for s->ctx and one for s->session_ctx: a context
    // count of 1 becomes 3. SSL_set_context may later replace s->ctx, while session_ctx stays with
    // the context whose session cache is used. SSL_release drops both.
    SSL_CTX_retain(ctx);
    s->ctx = ctx;
    s->ext.status_type = ctx->ext.status_type;
    SSL_CTX_retain(ctx);
    s->session_ctx = ctx;
    if (ctx->ext.ecpointformats != nullptr) {
        s->ext.ecpointformats =
            static_cast<unsigned char*>(VARL_memdup(ctx->ext.ecpointformats, ctx->ext.ecpointformats_len));
        if (s->ext.ecpointformats == nullptr) return fail();
        s->ext.ecpointformats_len = ctx->ext.ecpointformats_len;
    }
    if (ctx->ext.supportedgroups != nullptr) {
        // supportedgroups_len counts groups, not bytes, hence the factor: 5 groups take 10 bytes.
        s->ext.supportedgroups = static_cast<uint16_t*>(
            VARL_memdup(ctx->ext.supportedgroups, ctx->ext.supportedgroups_len * sizeof(uint16_t)));
        if (s->ext.supportedgroups == nullptr) return fail();
        s->ext.supportedgroups_len = ctx->ext.supportedgroups_len;
    }
    s->ext.npn = nullptr;
    if (ctx->ext.alpn != nullptr) {
        s->ext.alpn = static_cast<unsigned char*>(VARL_memdup(ctx->ext.alpn, ctx->ext.alpn_len));
        if (s->ext.alpn == nullptr) return fail();
        s->ext.alpn_len = ctx->ext.alpn_len;
    }
    s->verified_chain = nullptr;
    s->verify_result = 0;
    s->default_passwd_callback = ctx->default_passwd_callback;
    s->default_passwd_callback_userdata = ctx->default_passwd_callback_userdata;
    s->method = ctx->method;
    s->key_update = -1;
    s->allow_early_data_cb = ctx->allow_early_data_cb;
    s->allow_early_data_cb_data = ctx->allow_early_data_cb_data;
    // The protocol state must exist before SSL_clear, which resets it through conn_reset when the
    // method equals the context's.
    if (!tamzel::call(s->method->conn_init, s)) return fail();
    // A client-only method has ssl_undefined_function in its accept slot. Any other method starts
    // out marked as a server until a role is chosen.
    s->server = s->method->accept == ssl_undefined_function ? 0 : 1;
    // SSL_clear reads s->ctx->method and s->method, so both must be set by now. It also gives the
    // connection its starting version.
    if (!SSL_clear(s)) return fail();
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_SSL, s, &s->ex_data)) return fail();
    s->psk_client_callback = ctx->psk_client_callback;
    s->psk_server_callback = ctx->psk_server_callback;
    s->psk_find_session_cb = ctx->psk_find_session_cb;
    s->psk_use_session_cb = ctx->psk_use_session_cb;
    s->async_cb = ctx->async_cb;
    s->async_cb_arg = ctx->async_cb_arg;
    s->job = nullptr;
    // Goes through the setter because it can refuse the callback, unlike the plain assignments
    // above.
    if (!SSL_set_ct_validation_callback(s, ctx->ct_validation_callback, ctx->ct_validation_callback_arg))
        return fail();
    return s;
}

int SSL_retain(SSL* s) { return locked_add(&s->references, 1, s->lock) > 1; }

// The TLS 1.3 key schedule's KDF and Finished MAC contexts and the working
// copy of the transcript are made again at their next use (a key update, a
// ticket, post-handshake authentication). Without post-handshake
// authentication nothing more can enter a TLS 1.3 transcript, so the
// running transcript and its saved copy go too; an earlier version keeps
// its transcript, which a HelloRequest still enters.
void ssl_drop_handshake_only_state(SSL* s) {
    // Each pointer is cleared together with the nid that describes it, so the next use sees no
    // context and builds one instead of matching a stale digest.
    EVP_KDF_CTX_dispose(s->tls13_expand_kctx);
    s->tls13_expand_kctx = nullptr;
    s->tls13_expand_nid = 0;
    EVP_MAC_CTX_dispose(s->tls13_finish_mac);
    s->tls13_finish_mac = nullptr;
    s->tls13_finish_nid = 0;
    ssl3_drop_transcript_copy(s);
    if (ssl_is_tls13(s) && s->post_handshake_auth == PHA_NONE) {
        ssl3_drop_transcript(s);
        EVP_MD_CTX_dispose(s->pha_dgst);
        s->pha_dgst = nullptr;
    }
}

// Frees the stack and its entries but leaves the field as it was. A caller that keeps the
// connection has to store a new value before the field is read again.
void ssl_free_ocsp_ids(SSL* s) {
    VARNEL_sk_release_all(s->ext.ocsp_ids, [](void* p) { OCSP_RESPID_release(static_cast<OCSP_RESPID*>(p)); });
}

void ssl_free_ocsp_exts(SSL* s) {
    VARNEL_sk_release_all(static_cast<VARNEL_PTR_STACK*>(s->ext.ocsp_exts),
                          [](void* p) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(p)); });
}

// Gives up one reference and destroys the connection with the last. Members holding references,
// such as sessions, contexts and the certificate set, are dropped by their own counted release and
// may live on elsewhere.
void SSL_release(SSL* s) {
    if (s == nullptr) return;
    if (locked_add(&s->references, -1, s->lock) > 0) return;
    X509_VERIFY_PARAM_release(s->param);
    ssl_dane_reset(&s->dane);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL, s, &s->ex_data);
    RECORD_LAYER_release(&s->rlayer);
    // The handshake buffer is taken off first, so that the chains released below hold just the
    // transport BIOs.
    ssl_remove_handshake_buffer_bio(s);
    // Each side holds its own reference, also when both are one BIO.
    BIO_release_chain(s->wbio);
    s->wbio = nullptr;
    BIO_release_chain(s->rbio);
    s->rbio = nullptr;
    BUF_MEM_destroy(s->init_buf);
    VARNEL_sk_release(s->peer_ciphers);
    VARNEL_sk_release(s->cipher_list);
    VARNEL_sk_release(s->cipher_list_by_id);
    VARNEL_sk_release(s->tls13_ciphersuites);
    if (s->session != nullptr) {
        // A session that ended badly has to leave the cache so that it is not resumed. The result
        // is ignored because the connection's reference is released either way.
        ssl_drop_bad_session(s);
        SSL_SESSION_release(s->session);
    }
    SSL_SESSION_release(s->psksession);
    VARL_free(s->psksession_id);
    ssl_release_record_ciphers_and_hashes(s);
    EVP_KDF_CTX_dispose(s->tls13_expand_kctx);
    EVP_MAC_CTX_dispose(s->tls13_finish_mac);
    ssl_cert_drop(&s->cert);
    VARL_free(s->shared_sigalgs);
    VARL_free(s->ext.hostname);
    SSL_CTX_release(s->session_ctx);
    VARL_free(s->ext.ecpointformats);
    VARL_free(s->ext.peer_ecpointformats);
    VARL_free(s->ext.supportedgroups);
    VARL_free(s->ext.peer_supportedgroups);
    ssl_free_ocsp_exts(s);
    ssl_free_ocsp_ids(s);
    SCT_LIST_destroy(s->scts);
    VARL_free(s->ext.scts);
    VARL_free(s->ext.ocsp_resp);
    VARL_free(s->ext.alpn);
    VARL_free(s->ext.tls13_cookie);
    // The parsed extensions hang off the ClientHello, so they are freed while that structure can
    // still be read.
    if (s->clienthello != nullptr) VARL_free(s->clienthello->pre_proc_exts);
    VARL_free(s->clienthello);
    VARL_free(s->pha_context);
    EVP_MD_CTX_dispose(s->pha_dgst);
    release_names(s->ca_names);
    release_names(s->client_ca_names);
    tamzel::Stack<X509>::release_all<free_cert>(s->verified_chain);
    // The protocol state is torn down while s->ctx is still held, so its release code can still
    // reach the context.
    if (s->method != nullptr) tamzel::call(s->method->conn_release, s);
    SSL_CTX_release(s->ctx);
    ASYNC_WAIT_CTX_destroy(static_cast<ASYNC_WAIT_CTX*>(s->waitctx));
    VARL_free(s->ext.npn);
    VARNEL_sk_release(s->srtp_profiles);
    CRYPTO_lock_destroy(s->lock);
    VARL_free(s);
}

// Prepares a connection for another handshake. Settings, BIOs and a good session stay, the session
// so that it can be resumed; keys, negotiated values, buffers and verification results go.
int SSL_clear(SSL* s) {
    if (s->method == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_METHOD_SPECIFIED);
        return 0;
    }
    // A nonzero result means the session was unfit for reuse and is given up here. Otherwise
    // s->session stays in place.
    if (ssl_drop_bad_session(s)) {
        SSL_SESSION_release(s->session);
        s->session = nullptr;
    }
    SSL_SESSION_release(s->psksession);
    s->psksession = nullptr;
    VARL_free(s->psksession_id);
    s->psksession_id = nullptr;
    s->psksession_id_len = 0;
    s->hello_retry_request = HRR_NONE;
    s->sent_tickets = 0;
    s->hit = 0;
    s->shutdown = 0;
    // A connection that is renegotiating is refused: its handshake state cannot simply be
    // restarted.
    if (s->renegotiate) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    varl_statem_restart(s);
    s->rwstate = RW_NOTHING;
    // Goes back from the negotiated version to the method's own, so that the next handshake
    // negotiates afresh.
    s->version = s->method->version;
    s->client_version = s->version;
    BUF_MEM_destroy(s->init_buf);
    s->init_buf = nullptr;
    ssl_release_record_ciphers_and_hashes(s);
    s->first_packet = 0;
    s->key_update = -1;
    EVP_MD_CTX_dispose(s->pha_dgst);
    s->pha_dgst = nullptr;
    // Depth 0 is a real position in the chain, so "no match" has to be -1.
    s->dane.mdpth = -1;
    s->dane.pdpth = -1;
    // mcert holds a counted reference and is released; mtlsa is only cleared, as nothing is freed
    // through it here.
    X509_release(s->dane.mcert);
    s->dane.mcert = nullptr;
    s->dane.mtlsa = nullptr;
    if (s->param != nullptr) X509_VERIFY_PARAM_take_peer_name(s->param, nullptr);
    VARL_free(s->shared_sigalgs);
    s->shared_sigalgs = nullptr;
    s->shared_sigalgslen = 0;
    // If the method was switched since creation, the old protocol state is released through the
    // old method before the pointer changes, then built anew by the context's method. If not, a
    // reset of the existing state is enough.
    if (s->method != s->ctx->method) {
        tamzel::call(s->method->conn_release, s);
        s->method = s->ctx->method;
        if (!tamzel::call(s->method->conn_init, s)) return 0;
    } else if (!tamzel::call(s->method->conn_reset, s)) {
        return 0;
    }
    RECORD_LAYER_reset(&s->rlayer);
    return 1;
}

int SSL_set_session_id_context(SSL* s, const unsigned char* sid_ctx, unsigned int len) {
    return store_sid_ctx(__func__, s->sid_ctx, &s->sid_ctx_length, sid_ctx, len);
}

int SSL_CTX_set_session_id_context(SSL_CTX* ctx, const unsigned char* sid_ctx, unsigned int len) {
    return store_sid_ctx(__func__, ctx->sid_ctx, &ctx->sid_ctx_length, sid_ctx, len);
}

int SSL_CTX_set_session_id_generator(SSL_CTX* ctx, SSL_session_id_generator_fn cb) {
    // Taken exclusively so that code reading the callback under this lock sees either the old or
    // the new one.
    CRYPTO_lock_exclusive(ctx->lock);
    ctx->generate_session_id = cb;
    CRYPTO_lock_release(ctx->lock);
    return 1;
}

int SSL_set_session_id_generator(SSL* s, SSL_session_id_generator_fn cb) {
    CRYPTO_lock_exclusive(s->lock);
    s->generate_session_id = cb;
    CRYPTO_lock_release(s->lock);
    return 1;
}

// Reads the first four id bytes as a little-endian number: 01 02 03 04 gives 0x04030201. Shorter
// ids are padded with the zeros in `tmp`, so the single byte 05 gives 5.
uint32_t ssl_session_id_hash(const SSL_SESSION* a) {
    unsigned char tmp[4] = {0, 0, 0, 0};
    std::memcpy(tmp, a->session_id, a->session_id_length < 4 ? a->session_id_length : 4);
    return static_cast<uint32_t>(tmp[0]) | (static_cast<uint32_t>(tmp[1]) << 8) |
           (static_cast<uint32_t>(tmp[2]) << 16) | (static_cast<uint32_t>(tmp[3]) << 24);
}

// Returns 0 for equal and nonzero for different, as the hash table expects. The version is
// compared here but not hashed, which is allowed: equal sessions still hash alike, and the same id
// under two versions merely shares a bucket.
int ssl_session_id_compare(const SSL_SESSION* a, const SSL_SESSION* b) {
    if (a->ssl_version != b->ssl_version || a->session_id_length != b->session_id_length) return 1;
    return std::memcmp(a->session_id, b->session_id, a->session_id_length) != 0;
}

int SSL_session_id_is_cached(SSL* s, const unsigned char* id, unsigned int id_len) {
    // The probe's id array has this size, so a longer id could not be copied and cannot be in the
    // cache either.
    if (id_len > SSL_MAX_SSL_SESSION_ID_LENGTH) return 0;
    SSL_SESSION probe{};
    probe.ssl_version = s->version;
    probe.session_id_length = id_len;
    std::memcpy(probe.session_id, id, id_len);
    CRYPTO_lock_shared(s->session_ctx->lock);
    const void* found = lhash_fetch(s->session_ctx->sessions, &probe);
    CRYPTO_lock_release(s->session_ctx->lock);
    // Only tested against null, not followed: once the lock is released another thread may remove
    // and free the session.
    return found != nullptr;
}

// Each pointer is cleared after its release, so the function can be called repeatedly, as a role
// change followed by SSL_release does.
void ssl_release_record_ciphers(SSL* s) {
    EVP_CIPHER_CTX_dispose(s->enc_read_ctx);
    s->enc_read_ctx = nullptr;
    EVP_CIPHER_CTX_dispose(s->enc_write_ctx);
    s->enc_write_ctx = nullptr;
    COMP_CTX_release(s->expand);
    s->expand = nullptr;
    COMP_CTX_release(s->compress);
    s->compress = nullptr;
}

// Allocates the state at first use, so a connection that does not need it carries no such block.
// The result is null if the allocation fails, and callers have to check it.
TLS12_ONLY_STATE* ssl_tls12_state(SSL* s) {
    if (s->s3.tls12 == nullptr) s->s3.tls12 = static_cast<TLS12_ONLY_STATE*>(VARL_zalloc(sizeof(TLS12_ONLY_STATE)));
    return s->s3.tls12;
}

// For readers: a connection without the state gets one shared all-zero record, so the result is
// not null and nothing is allocated. The shared record is constant and must not be written through
// a cast.
const TLS12_ONLY_STATE* ssl_tls12_view(const SSL* s) {
    static constexpr TLS12_ONLY_STATE kNone{};
    return s->s3.tls12 != nullptr ? s->s3.tls12 : &kNone;
}

void ssl_tls12_drop(SSL* s) {
    // The block holds MAC secrets, so it is wiped over its full size before it is freed.
    if (s->s3.tls12 != nullptr) VARL_clear_free(s->s3.tls12, sizeof(TLS12_ONLY_STATE));
    s->s3.tls12 = nullptr;
}

// Returns a pointer into the connection's own state, valid until ssl_tls12_drop. On null the fatal
// alert has already been raised, so the caller just has to stop.
unsigned char* ssl_tls12_mac_secret(SSL* s, int sending) {
    TLS12_ONLY_STATE* t = ssl_tls12_state(s);
    if (t == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        varl_statem_abort_with_alert(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE, nullptr);
        return nullptr;
    }
    return sending ? t->write_mac_secret : t->read_mac_secret;
}

void ssl_release_record_ciphers_and_hashes(SSL* s) {
    ssl_release_record_ciphers(s);
    ssl_drop_digest_ctx(&s->read_hash);
    ssl_drop_digest_ctx(&s->write_hash);
}

void ssl_drop_digest_ctx(EVP_MD_CTX** hash) {
    EVP_MD_CTX_dispose(*hash);
    *hash = nullptr;
}

// Replaces the context behind `hash`; the old one goes even if the new one fails. With a null `md`
// the result is allocated but not initialised, and the caller must do that before use.
EVP_MD_CTX* ssl_reset_digest_ctx(EVP_MD_CTX** hash, const EVP_MD* md) {
    ssl_drop_digest_ctx(hash);
    *hash = EVP_MD_CTX_alloc();
    // A context whose initialisation failed is dropped, so a non-null result with an `md` given is
    // ready for data.
    if (*hash != nullptr && md != nullptr && EVP_DigestInitEngine(*hash, md, nullptr) <= 0) ssl_drop_digest_ctx(hash);
    return *hash;
}

// The caller holds what this returns and gives it back with ssl_cipher_drop, which works out
// whether the cipher is counted at all.
const EVP_CIPHER* ssl_cipher_obtain(VARL_LIBRARY_CONTEXT* libctx, int nid, const char* propq) {
    return algorithm_obtain<CipherKind>(libctx, nid, propq);
}

int ssl_cipher_retain(const EVP_CIPHER* cipher) { return algorithm_retain<CipherKind>(cipher); }
void ssl_cipher_drop(const EVP_CIPHER* cipher) { algorithm_drop<CipherKind>(cipher); }

const EVP_MD* ssl_digest_obtain(VARL_LIBRARY_CONTEXT* libctx, int nid, const char* propq) {
    return algorithm_obtain<DigestKind>(libctx, nid, propq);
}

int ssl_digest_retain(const EVP_MD* md) { return algorithm_retain<DigestKind>(md); }
void ssl_digest_drop(const EVP_MD* md) { algorithm_drop<DigestKind>(md); }

// Makes `t` continue with f's session, method, certificate set and session id context. Zero means
// failure, possibly after some of these have already changed.
int SSL_copy_session_and_id(SSL* t, const SSL* f) {
    if (!SSL_use_session(t, f->session)) return 0;
    if (t->method != f->method) {
        // The old method must release its state before the pointer moves, since the new one may
        // lay out that state differently.
        tamzel::call(t->method->conn_release, t);
        t->method = f->method;
        if (!tamzel::call(t->method->conn_init, t)) return 0;
    }
    // The two connections share one set from here: a change by either
    // shows through both, so the set is f's own, not one lent to it.
    SSL_CERT_SET* shared = ssl_cert_own(&const_cast<SSL*>(f)->cert);
    if (shared == nullptr) return 0;
    // Counted before `t` gives up its old set, so the count cannot touch zero in between if both
    // are the same set.
    locked_add(&shared->references, 1, shared->lock);
    ssl_cert_drop(&t->cert);
    t->cert.set = shared;
    return SSL_set_session_id_context(t, f->sid_ctx, static_cast<unsigned int>(f->sid_ctx_length));
}

// The caller receives a reference to release in either case, but it may be to `s` itself: a
// connection that has begun its handshake is returned with its count raised.
SSL* SSL_duplicate(SSL* s) {
    // Past the initial state the connection is shared, not copied.
    if (!SSL_is_unstarted(s) || !SSL_is_handshaking(s)) {
        SSL_retain(s);
        return s;
    }
    // SSL_new applies the context's settings, so whatever was changed on the connection itself has
    // to be carried over by the steps below.
    SSL* ret = SSL_new(SSL_get_context(s));
    if (ret == nullptr) return nullptr;
    auto fail = [ret]() -> SSL* {
        SSL_release(ret);
        return nullptr;
    };
    if (s->session != nullptr) {
        // With a session the two connections share one certificate set; without one, the branch
        // below gives the new connection an independent copy.
        if (!SSL_copy_session_and_id(ret, s)) return fail();
    } else {
        if (!SSL_switch_method(ret, s->method)) return fail();
        if (s->cert != nullptr) {
            SSL_CERT_SET* copy = ssl_cert_dup(s->cert);
            if (copy == nullptr) return fail();
            ssl_cert_drop(&ret->cert);
            ret->cert.set = copy;
        }
        if (!SSL_set_session_id_context(ret, s->sid_ctx, static_cast<unsigned int>(s->sid_ctx_length)))
            return fail();
    }
    // The count is not positive for a missing stack too, so a connection without DANE skips this
    // block.
    if (VARNEL_sk_count(s->dane.trecs) > 0) {
        // The TLSA records move with the connection once DANE exists.
        ret->dane.flags = s->dane.flags;
        ret->dane.dctx = &ret->ctx->dane;
        ret->dane.trecs = VARNEL_sk_create(nullptr);
        if (ret->dane.trecs == nullptr) {
            VARL_RAISE_AS("ssl_dane_dup", ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return fail();
        }
        // Records are added again through dane_tlsa_add, which gives the new connection its own
        // copies and can refuse one with a result of zero or less.
        for (int i = 0; i < VARNEL_sk_count(s->dane.trecs); i++) {
            const auto* t = static_cast<const TLSA_RECORD*>(VARNEL_sk_value(s->dane.trecs, i));
            if (dane_tlsa_add(&ret->dane, t->usage, t->selector, t->mtype, t->data, t->dlen) <= 0) return fail();
        }
    }
    ret->version = s->version;
    ret->options = s->options;
    ret->min_proto_version = s->min_proto_version;
    ret->max_proto_version = s->max_proto_version;
    ret->mode = s->mode;
    ret->max_cert_list = s->max_cert_list;
    ret->rlayer.read_ahead = s->rlayer.read_ahead;
    ret->msg_callback = s->msg_callback;
    ret->msg_callback_arg = s->msg_callback_arg;
    ret->verify_mode = s->verify_mode;
    // Copied only if set, so that a null does not erase the context's default callback that
    // SSL_new installed.
    if (s->verify_callback != nullptr) ret->verify_callback = s->verify_callback;
    X509_VERIFY_PARAM_set_max_depth(ret->param, X509_VERIFY_PARAM_max_depth(s->param));
    ret->info_callback = s->info_callback;
    ret->generate_session_id = s->generate_session_id;
    if (!CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_SSL, &ret->ex_data, &s->ex_data)) return fail();
    // The role is chosen afresh instead of copying the function pointer, so the new connection
    // gets its own method's function. No role on `s` means none on the copy.
    if (s->handshake_func != nullptr) {
        if (s->server)
            SSL_become_server(ret);
        else
            SSL_become_client(ret);
    }
    // Must follow the role selection, which sets shutdown back to zero.
    ret->shutdown = s->shutdown;
    ret->hit = s->hit;
    ret->default_passwd_callback = s->default_passwd_callback;
    ret->default_passwd_callback_userdata = s->default_passwd_callback_userdata;
    if (!X509_VERIFY_PARAM_merge(ret->param, s->param)) return fail();
    // Copied only where `s` has lists of its own; otherwise the new connection keeps none either.
    if (s->cipher_list != nullptr && (ret->cipher_list = VARNEL_sk_dup(s->cipher_list)) == nullptr) return fail();
    if (s->cipher_list_by_id != nullptr &&
        (ret->cipher_list_by_id = VARNEL_sk_dup(s->cipher_list_by_id)) == nullptr)
        return fail();
    release_names(ret->ca_names);
    // Cleared at once, because a failure further down runs SSL_release, which would free the stack
    // a second time.
    ret->ca_names = nullptr;
    release_names(ret->client_ca_names);
    ret->client_ca_names = nullptr;
    if (s->ca_names != nullptr && (ret->ca_names = ssl_dup_name_stack(s->ca_names)) == nullptr) return fail();
    if (s->client_ca_names != nullptr &&
        (ret->client_ca_names = ssl_dup_name_stack(s->client_ca_names)) == nullptr)
        return fail();
    return ret;
}

// Moves the connection to another context, replacing its certificate set and, where inherited, its
// session id context. Other settings taken from the old context stay, as does session_ctx. The
// result is a borrowed pointer, null on failure.
SSL_CTX* SSL_set_context(SSL* s, SSL_CTX* ctx) {
    if (s->ctx == ctx) return s->ctx;
    // A null context means going back to the one the connection was created from.
    if (ctx == nullptr) ctx = s->session_ctx;
    // The new context's set is lent, unless the connection's custom
    // extensions carry state over: that is written into a copy.
    ssl_cert_holder next{};
    ssl_cert_lend(&next, &ctx->cert);
    if (next->custext.meths_count > 0) {
        SSL_CERT_SET* own = ssl_cert_own(&next);
        // The extension state is read from s->cert, so the old set has to stay alive until this is
        // done. A failure up to here leaves the connection with its old certificates.
        if (own == nullptr || !custom_exts_copy_state(own, s->cert)) {
            ssl_cert_drop(&next);
            return nullptr;
        }
    }
    ssl_cert_drop(&s->cert);
    // The holder's reference moves to the connection with this assignment, so `next` must not be
    // dropped afterwards.
    s->cert = next;
    if (ctx->sid_ctx_length > sizeof(s->sid_ctx)) return nullptr;
    // A session id context the old context gave follows the new one.
    if (s->ctx != nullptr && s->sid_ctx_length == s->ctx->sid_ctx_length &&
        std::memcmp(s->sid_ctx, s->ctx->sid_ctx, s->sid_ctx_length) == 0) {
        // Reached when the value matched the old context's. One set separately on the connection
        // normally differs and is kept.
        s->sid_ctx_length = ctx->sid_ctx_length;
        std::memcpy(s->sid_ctx, ctx->sid_ctx, sizeof(s->sid_ctx));
    }
    // The new context is counted before the old one is released, so s->ctx does not point at a
    // freed context. The reference behind session_ctx is a separate one.
    SSL_CTX_retain(ctx);
    SSL_CTX_release(s->ctx);
    s->ctx = ctx;
    return s->ctx;
}

SSL_CTX* SSL_get_context(const SSL* s) { return s->ctx; }

// Changes the protocol method while keeping the chosen role. Returns 1 when nothing needs
// changing, otherwise the result of initialising the new state.
int SSL_switch_method(SSL* s, const SSL_PROTOCOL_TABLE* meth) {
    if (s->method == meth) return 1;
    int ret = 1;
    const SSL_PROTOCOL_TABLE* old = s->method;
    // Worked out before the method changes, since the role can be recognised only by comparing
    // with the old table's functions.
    const bool was_connect = s->handshake_func == old->connect;
    const bool was_accept = s->handshake_func == old->accept;
    // Two tables of the same version share their state layout, as with a general and a client-only
    // table, so the existing state carries on under the new pointer.
    if (old->version == meth->version) {
        s->method = meth;
    } else {
        tamzel::call(old->conn_release, s);
        s->method = meth;
        ret = tamzel::call(s->method->conn_init, s);
    }
    // A connection without a role matches neither function, so its handshake function stays null
    // and can still be chosen later.
    if (was_connect)
        s->handshake_func = meth->connect;
    else if (was_accept)
        s->handshake_func = meth->accept;
    return ret;
}

// Choosing a role restarts the state machine and drops the record keys, so on a connection in use
// it discards the progress made.
void SSL_become_client(SSL* s) { take_role(s, false); }
void SSL_become_server(SSL* s) { take_role(s, true); }

int SSL_client_handshake(SSL* s) {
    // The role is set just once. A repeated call after a non-blocking pause must resume the
    // handshake, and choosing the role again would restart it.
    if (s->handshake_func == nullptr) SSL_become_client(s);
    return SSL_do_handshake(s);
}

int SSL_server_handshake(SSL* s) {
    // A connection already given a role keeps it, even the client's; the name of the call decides
    // only when none was chosen.
    if (s->handshake_func == nullptr) SSL_become_server(s);
    return SSL_do_handshake(s);
}

uint64_t SSL_CTX_get_options(const SSL_CTX* ctx) { return ctx->options; }
// The connection has its own copy, taken in SSL_new, so this can differ from the context's value
// once either is changed.
uint64_t SSL_get_options(const SSL* s) { return s->options; }

}  // extern "C"
