// Context and connection settings: the generic control commands, the
// option word, verification, callbacks, limits, the security level,
// temporary DH keys, extra data, PSK identity hints and the fragment
// limits the record layer uses. A context's values reach connections made
// after they are set; a connection's stay its own.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "internal/statem_impl.h"
#include "varnel/evp.h"

namespace {

// Both ends are allowed values: set_max_send accepts 512 and 16384 themselves. The upper bound
// also caps the padding block in set_padding.
constexpr size_t kMinSendFragment = 512, kMaxSendFragment = 16384;
// The operation code that both temporary DH setters hand to the security callback along with the
// key and its strength in bits.
constexpr int kSecOpTmpDh = 0x40007;

// Statistics counters in command order (21-31) as indexes of the
// context's counter array.
constexpr int kStatIndex[11] = {SSL_STAT_CONNECT, SSL_STAT_CONNECT_GOOD, SSL_STAT_CONNECT_RENEGOTIATE,
                                SSL_STAT_ACCEPT,  SSL_STAT_ACCEPT_GOOD,  SSL_STAT_ACCEPT_RENEGOTIATE,
                                SSL_STAT_HIT,     10,                    6,
                                7,                8};

// Takes an index into the counter array, not a command number; SSL_CTX_control does the
// translation through kStatIndex. The table's order must therefore follow the command values,
// because the lookup is a plain subtraction from CTRL_STAT_CONNECT.
int read_counter(SSL_CTX* ctx, int idx) { return ssl_stat_read(ctx, idx); }

// Commands 52 and 125 on a (maximum, split) pair.
long set_max_send(size_t* max_send, size_t* split, long larg) {
    // The comparison is done in signed long, so a negative request is refused here and never
    // reaches the cast to size_t, where it would turn into a huge value. On refusal both fields
    // keep their values.
    if (larg < static_cast<long>(kMinSendFragment) || larg > static_cast<long>(kMaxSendFragment)) return 0;
    *max_send = static_cast<size_t>(larg);
    // Keeps the invariant split <= maximum when the maximum shrinks. With both at 16384, a request
    // for 4096 lowers both to 4096; raising the maximum to 8192 afterwards leaves the split at
    // 4096, since nothing here raises it.
    if (*split > *max_send) *split = *max_send;
    return 1;
}
// The other half of the same invariant: a split above the current maximum is refused, not clamped.
// To raise both values the maximum has to be set first; with a maximum of 4096, a split of 8192
// returns 0 and changes nothing.
long set_split(size_t* split, size_t max_send, long larg) {
    if (larg <= 0 || static_cast<size_t>(larg) > max_send) return 0;
    *split = static_cast<size_t>(larg);
    return 1;
}

// Returns the previous value, not a success flag. A negative request returns 0 and leaves the
// field alone, which looks the same to the caller as a previous value of 0.
long set_nonnegative(size_t* field, long larg) {
    if (larg < 0) return 0;
    const long old = static_cast<long>(*field);
    *field = static_cast<size_t>(larg);
    return old;
}

// The maximum fragment length of RFC 6066 negotiated for the session, or 0.
size_t negotiated_fragment_length(const SSL* s) {
    // Before a session exists there is nothing negotiated, so the callers fall back to the
    // connection's own configured limits.
    if (s->session == nullptr) return 0;
    const uint8_t mode = s->session->ext.max_fragment_len_mode;
    // Each mode doubles the one before: mode 1 gives 512, mode 2 gives 1024, mode 3 gives 2048 and
    // mode 4 gives 512 << 3 = 4096. Mode 0 and anything above 4 count as not negotiated, and the
    // range check also keeps the shift count from going negative.
    return mode >= 1 && mode <= 4 ? size_t{512} << (mode - 1) : 0;
}

// Stores the block size that records are padded to, with 0 standing for no padding. The function
// returns 0 and keeps the old setting when the size is too large.
int set_padding(size_t* field, size_t block_size) {
    // Padding to a multiple of 1 adds nothing, so it is stored as 0, the same as a request for 0,
    // which passes the check below and is stored directly.
    if (block_size == 1) {
        *field = 0;
        return 1;
    }
    if (block_size > kMaxSendFragment) return 0;
    *field = block_size;
    return 1;
}

// Replaces or, with a null hint, removes the PSK identity hint in the holder's certificate set.
// The text is duplicated, so the caller keeps ownership of its string.
int set_hint(ssl_cert_holder* h, const char* hint) {
    // The limit is 256 characters without the terminator: 256 pass, 257 raise an error. The check
    // comes before ssl_cert_own, so an overlong hint neither forces a private copy of the set nor
    // disturbs the present hint.
    if (hint != nullptr && std::strlen(hint) > 256) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    // The set may be lent from elsewhere, so a version the holder owns is needed before anything
    // is freed or written; otherwise the change would show up at every other user of that set.
    SSL_CERT_SET* c = ssl_cert_own(h);
    if (c == nullptr) return 0;
    VARL_free(c->psk_identity_hint);
    // Cleared at once so that the set holds no dangling pointer on either way out. If the
    // duplication below fails, the set is left with no hint and the function returns 0; the former
    // hint is not restored.
    c->psk_identity_hint = nullptr;
    if (hint == nullptr) return 1;
    c->psk_identity_hint = VARL_strdup(hint);
    return c->psk_identity_hint != nullptr;
}

// One field of the holder's certificate set takes a value (in a copy of
// the holder's own when the set is lent and the value differs); nothing
// changes when that copy cannot be made.
template <class T>
void set_cert_field(ssl_cert_holder* h, T SSL_CERT_SET::*field, T value) {
    // Comparing first avoids a private copy for a write that changes nothing, so a holder that
    // borrows its set keeps borrowing it.
    if (h->set->*field == value) return;
    // A failed copy is silent here, and the setters built on this return void. Reading the value
    // back through the matching getter shows whether it took effect.
    if (SSL_CERT_SET* c = ssl_cert_own(h); c != nullptr) c->*field = value;
}

// The certificate-set flags with bits set or cleared; the flags after.
long change_cert_flags(ssl_cert_holder* h, long bits, bool set) {
    const uint32_t now = h->set->cert_flags;
    // Setting ORs the bits in and clearing masks them out: from 0x5, clearing 0x4 gives 0x1, and
    // setting 0x2 gives 0x7. The request is narrowed to 32 bits to match the field.
    set_cert_field(h, &SSL_CERT_SET::cert_flags, set ? now | static_cast<uint32_t>(bits) : now & ~static_cast<uint32_t>(bits));
    // Read again from the holder instead of returning the computed word, because set_cert_field
    // may have moved the holder to a new set or, on failure, left the old flags in place.
    return h->set->cert_flags;
}

// Takes the key when the security callback allowed it.
int install_tmp_dh(ssl_cert_holder* h, EVP_PKEY* dhpkey, int allowed) {
    if (!allowed) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DH_KEY_TOO_SMALL);
        return 0;
    }
    // Done after the security check so that a refused key does not cost the holder a private copy
    // of its set.
    SSL_CERT_SET* c = ssl_cert_own(h);
    if (c == nullptr) return 0;
    EVP_PKEY_release(c->dh_tmp);
    c->dh_tmp = dhpkey;
    return 1;
}

// Adds a lookup at its default location; what loading reports is dropped,
// only a lookup that cannot be made fails.
int add_default_lookup(SSL_CTX* ctx, const X509_LOOKUP_METH* meth, int cmd, long argl) {
    X509_LOOKUP* lu = X509_STORE_add_lookup(ctx->cert_store, meth);
    if (lu == nullptr) return 0;
    // The mark brackets the load: errors raised between here and the unwind are discarded, while
    // those already queued before the call survive. A missing default file or directory is
    // therefore not an error to the caller.
    ERR_place_mark();
    X509_LOOKUP_control_ex(lu, cmd, nullptr, argl, nullptr, ctx->libctx, ctx->propq);
    ERR_unwind_to_mark();
    return 1;
}

// Compares the slot's certificate with its private key. The callers have already made sure that
// the slot has a certificate, so the missing key is the one absence left to report here.
int check_slot_key(const SSL_CERT_SLOT* slot) {
    if (slot->privatekey == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_PRIVATE_KEY_ASSIGNED);
        return 0;
    }
    return X509_check_private_key(slot->x509, slot->privatekey);
}

// Text that parses as an IPv4 or IPv6 literal.
bool is_ip_literal(const char* name) {
    X509_VERIFY_PARAM* probe = X509_VERIFY_PARAM_new();
    if (probe == nullptr) return false;
    const bool ip = X509_VERIFY_PARAM_set1_ip_text(probe, name) == 1;
    X509_VERIFY_PARAM_release(probe);
    return ip;
}

// The getter returns an allocated string, which has to be freed here even though only its presence
// matters.
bool has_ip(X509_VERIFY_PARAM* param) {
    char* text = int_X509_VERIFY_PARAM_get0_ip(param);
    const bool have = text != nullptr;
    VARL_free(text);
    return have;
}

}  // namespace

extern "C" {

// ---- generic control ----

long SSL_CTX_control(SSL_CTX* ctx, int cmd, long larg, void* parg) {
    if (ctx == nullptr) {
        // Syntax checks without a context.
        switch (cmd) {
        // Here the scratch context takes the groups and is released again whatever the parse says,
        // so the caller learns whether the list is valid and nothing else changes.
        case CTRL_SET_GROUPS_LIST: {
            // The names a new context would know, checked against a
            // scratch one.
            SSL_CTX* scratch = SSL_CTX_create(TLS_any_version_method());
            if (scratch == nullptr) return 0;
            const int ok = tls1_set_groups_text(scratch, nullptr, nullptr, static_cast<const char*>(parg));
            SSL_CTX_release(scratch);
            return ok;
        }
        case CTRL_SET_SIGALGS_LIST:
        case CTRL_SET_CLIENT_SIGALGS_LIST:
            // Passing a null certificate set asks for the parse alone; there is nowhere to store
            // the algorithms.
            return tls1_set_sigalgs_text(nullptr, static_cast<const char*>(parg), 0);
        default: return 0;
        }
    }
    switch (cmd) {
    case CTRL_SET_MSG_CB_ARG: ctx->msg_callback_arg = parg; return 1;
    case CTRL_SESSION_COUNT: return ctx->sessions != nullptr ? static_cast<long>(lhash_count(ctx->sessions)) : 0;
    case CTRL_STAT_CONNECT:
    case CTRL_STAT_CONNECT_GOOD:
    case CTRL_STAT_CONNECT_RENEG:
    case CTRL_STAT_ACCEPT:
    case CTRL_STAT_ACCEPT_GOOD:
    case CTRL_STAT_ACCEPT_RENEG:
    case CTRL_STAT_HITS:
    case CTRL_STAT_CB_HITS:
    case CTRL_STAT_MISSES:
    case CTRL_STAT_TIMEOUTS:
    // The case labels above are what keep the index within the table's eleven entries. A command
    // added to this group needs an entry at the matching position in kStatIndex.
    case CTRL_STAT_CACHE_FULL: return read_counter(ctx, kStatIndex[cmd - CTRL_STAT_CONNECT]);
    // The mode commands return the whole word after the change, unlike the read-ahead and cache
    // commands below, which return the value before it. Passing 0 to either one just reads the
    // word.
    case CTRL_ADD_MODE: return ctx->mode |= static_cast<uint32_t>(larg);
    case CTRL_CLEAR_MODE: return ctx->mode &= ~static_cast<uint32_t>(larg);
    case CTRL_GET_READ_AHEAD: return ctx->read_ahead;
    case CTRL_SET_READ_AHEAD: {
        const long old = ctx->read_ahead;
        ctx->read_ahead = static_cast<int>(larg);
        return old;
    }
    case CTRL_SET_CACHE_SIZE: return set_nonnegative(&ctx->session_cache_size, larg);
    case CTRL_GET_CACHE_SIZE: return static_cast<long>(ctx->session_cache_size);
    case CTRL_SET_CACHE_MODE: {
        const long old = ctx->session_cache_mode;
        ctx->session_cache_mode = static_cast<uint32_t>(larg);
        return old;
    }
    case CTRL_GET_CACHE_MODE: return ctx->session_cache_mode;
    case CTRL_GET_MAX_CERT_LIST: return static_cast<long>(ctx->max_cert_list);
    case CTRL_SET_MAX_CERT_LIST: return set_nonnegative(&ctx->max_cert_list, larg);
    case CTRL_SET_MAX_SEND_FRAGMENT: return set_max_send(&ctx->max_send_fragment, &ctx->split_send_fragment, larg);
    case CTRL_SET_SPLIT_FRAGMENT: return set_split(&ctx->split_send_fragment, ctx->max_send_fragment, larg);
    // Out-of-range counts return 0 and keep the old value. Unlike the connection version of this
    // command, this one leaves read-ahead as it is.
    case CTRL_SET_MAX_PIPELINES:
        if (larg < 1 || larg > static_cast<long>(SSL_MAX_PIPELINES)) return 0;
        ctx->max_pipelines = static_cast<size_t>(larg);
        return 1;
    case CTRL_ADD_CERT_FLAGS: return change_cert_flags(&ctx->cert, larg, true);
    case CTRL_CLEAR_CERT_FLAGS: return change_cert_flags(&ctx->cert, larg, false);
    case CTRL_SET_MIN_VERSION:
    case CTRL_SET_MAX_VERSION:
        // One call serves both commands; the boolean picks which of the two bounds is being set.
        // Both current bounds are passed so that the new one can be judged against the other.
        return ssl_check_and_set_bound(ctx->method->version, &ctx->min_proto_version, &ctx->max_proto_version,
                                       cmd == CTRL_SET_MAX_VERSION, static_cast<int>(larg));
    case CTRL_GET_MIN_VERSION: return ctx->min_proto_version;
    case CTRL_GET_MAX_VERSION: return ctx->max_proto_version;
    default: return tamzel::call(ctx->method->ssl_ctx_ctrl, ctx, cmd, larg, parg);
    }
}

// The connection counterpart of SSL_CTX_control, with the same helpers working on the connection's
// own fields. It has no null mode: s must be valid.
long SSL_control(SSL* s, int cmd, long larg, void* parg) {
    switch (cmd) {
    case CTRL_SET_MSG_CB_ARG: s->msg_callback_arg = parg; return 1;
    case CTRL_ADD_MODE: return s->mode |= static_cast<uint32_t>(larg);
    case CTRL_CLEAR_MODE: return s->mode &= ~static_cast<uint32_t>(larg);
    case CTRL_GET_READ_AHEAD: return s->rlayer.read_ahead;
    case CTRL_SET_READ_AHEAD: {
        const long old = s->rlayer.read_ahead;
        s->rlayer.read_ahead = static_cast<int>(larg);
        return old;
    }
    case CTRL_GET_MAX_CERT_LIST: return static_cast<long>(s->max_cert_list);
    case CTRL_SET_MAX_CERT_LIST: return set_nonnegative(&s->max_cert_list, larg);
    case CTRL_SET_MAX_SEND_FRAGMENT: return set_max_send(&s->max_send_fragment, &s->split_send_fragment, larg);
    case CTRL_SET_SPLIT_FRAGMENT: return set_split(&s->split_send_fragment, s->max_send_fragment, larg);
    case CTRL_SET_MAX_PIPELINES:
        if (larg < 1 || larg > static_cast<long>(SSL_MAX_PIPELINES)) return 0;
        s->max_pipelines = static_cast<size_t>(larg);
        // Several pipelines can be filled from one read only when more than one record is fetched
        // at a time, so read-ahead is switched on. Going back to 1 pipeline does not switch it off
        // again.
        if (larg > 1) s->rlayer.read_ahead = 1;
        return 1;
    case CTRL_GET_SECURE_RENEG_SUPPORT: return s->s3.send_connection_binding;
    case CTRL_ADD_CERT_FLAGS: return change_cert_flags(&s->cert, larg, true);
    case CTRL_CLEAR_CERT_FLAGS: return change_cert_flags(&s->cert, larg, false);
    case CTRL_GET_RAW_CIPHERS:
        // A null parg is a query that answers the constant 2 without looking at the connection.
        if (parg == nullptr) return 2;
        // With no raw list the caller's pointer is left unwritten, so the result must be checked
        // before it is used. Otherwise it receives the connection's own buffer, not a copy, and
        // the result is its length in bytes; the caller must not free it.
        if (s->s3.ciphers_raw == nullptr) return 0;
        *static_cast<unsigned char**>(parg) = s->s3.ciphers_raw;
        return static_cast<long>(s->s3.ciphers_rawlen);
    case CTRL_GET_EMS_SUPPORT:
        // The answer has three values: -1 means it is not settled yet, because there is no session
        // or a handshake is under way, while 1 and 0 tell whether the session uses the extended
        // master secret. Testing the result as a plain boolean would take -1 for yes.
        if (s->session == nullptr || s->statem.in_init || s->statem.in_handshake > 0) return -1;
        return (s->session->flags & SSL_SESS_FLAG_EXTMS) != 0 ? 1 : 0;
    case CTRL_SET_MIN_VERSION:
    case CTRL_SET_MAX_VERSION:
        // A connection's bounds are judged by its context's table.
        return ssl_check_and_set_bound(s->ctx->method->version, &s->min_proto_version, &s->max_proto_version,
                                       cmd == CTRL_SET_MAX_VERSION, static_cast<int>(larg));
    case CTRL_GET_MIN_VERSION: return s->min_proto_version;
    case CTRL_GET_MAX_VERSION: return s->max_proto_version;
    // Puts the connection in the state that tells the application to retry the certificate
    // verification; nothing is retried here.
    case CTRL_SET_RETRY_VERIFY: s->rwstate = RW_RETRY_VERIFY; return 1;
    default: return tamzel::call(s->method->ssl_ctrl, s, cmd, larg, parg);
    }
}

// Stores the message callback itself and leaves other commands to the method. Function pointers
// travel as void (*)(void) and must be cast back to their exact type before being called.
long SSL_callback_control(SSL* s, int cmd, void (*fp)(void)) {
    if (cmd == CBCTRL_SET_MSG_CB) {
        s->msg_callback = reinterpret_cast<void*>(fp);
        return 1;
    }
    return tamzel::call(s->method->callback_ctrl, s, cmd, fp);
}

long SSL_CTX_callback_control(SSL_CTX* ctx, int cmd, void (*fp)(void)) {
    if (cmd == CBCTRL_SET_MSG_CB) {
        ctx->msg_callback = reinterpret_cast<void*>(fp);
        return 1;
    }
    return tamzel::call(ctx->method->ctx_callback_ctrl, ctx, cmd, fp);
}

void SSL_set_message_callback(SSL* s, SSL_message_callback_fn cb) { s->msg_callback = reinterpret_cast<void*>(cb); }
void SSL_CTX_set_message_callback(SSL_CTX* ctx, SSL_message_callback_fn cb) {
    ctx->msg_callback = reinterpret_cast<void*>(cb);
}
// This callback and the temporary DH ones below have no field set here: they go through the
// callback control to the method's handler, and its result is dropped.
void SSL_set_no_resume_callback(SSL* s, SSL_no_resume_callback_fn cb) {
    SSL_callback_control(s, CB_CTRL_SET_NOT_RESUMABLE_SESSION, reinterpret_cast<void (*)(void)>(cb));
}
void SSL_CTX_set_no_resume_callback(SSL_CTX* ctx, SSL_no_resume_callback_fn cb) {
    SSL_CTX_callback_control(ctx, CB_CTRL_SET_NOT_RESUMABLE_SESSION, reinterpret_cast<void (*)(void)>(cb));
}
void SSL_CTX_set_temp_dh_callback(SSL_CTX* ctx, SSL_temp_dh_callback_fn cb) {
    SSL_CTX_callback_control(ctx, CB_CTRL_SET_TMP_DH, reinterpret_cast<void (*)(void)>(cb));
}
void SSL_set_temp_dh_callback(SSL* s, SSL_temp_dh_callback_fn cb) {
    SSL_callback_control(s, CB_CTRL_SET_TMP_DH, reinterpret_cast<void (*)(void)>(cb));
}
void SSL_noop_entry(void*) {}

// ---- option word ----

uint64_t SSL_CTX_get_option_bits(const SSL_CTX* ctx) { return ctx->options; }
uint64_t SSL_get_option_bits(const SSL* s) { return s->options; }
// The add and remove calls return the full option word after the change, so a caller can see which
// bits are in force without a second call.
uint64_t SSL_CTX_add_option_bits(SSL_CTX* ctx, uint64_t op) { return ctx->options |= op; }
uint64_t SSL_add_option_bits(SSL* s, uint64_t op) { return s->options |= op; }
uint64_t SSL_CTX_remove_option_bits(SSL_CTX* ctx, uint64_t op) { return ctx->options &= ~op; }
uint64_t SSL_remove_option_bits(SSL* s, uint64_t op) { return s->options &= ~op; }

// ---- verification ----

void SSL_CTX_set_verify_mode_and_callback(SSL_CTX* ctx, int mode, SSL_verify_callback_fn cb) {
    ctx->verify_mode = static_cast<uint32_t>(mode);
    ctx->default_verify_callback = reinterpret_cast<void*>(cb);
}
void SSL_set_verify_mode_and_callback(SSL* s, int mode, SSL_verify_callback_fn cb) {
    s->verify_mode = static_cast<uint32_t>(mode);
    // A null callback means keep the present one, which lets a caller change the mode without
    // losing a callback taken over from the context. It follows that a callback cannot be removed
    // through this function.
    if (cb != nullptr) s->verify_callback = reinterpret_cast<void*>(cb);
}
int SSL_CTX_get_verify_mode_bits(const SSL_CTX* ctx) { return static_cast<int>(ctx->verify_mode); }
int SSL_get_verify_mode_bits(const SSL* s) { return static_cast<int>(s->verify_mode); }
SSL_verify_callback_fn SSL_CTX_get_verify_callback(const SSL_CTX* ctx) {
    return reinterpret_cast<SSL_verify_callback_fn>(ctx->default_verify_callback);
}
SSL_verify_callback_fn SSL_get_verify_callback(const SSL* s) {
    return reinterpret_cast<SSL_verify_callback_fn>(s->verify_callback);
}
void SSL_CTX_set_max_verify_depth(SSL_CTX* ctx, int depth) { X509_VERIFY_PARAM_set_max_depth(ctx->param, depth); }
void SSL_set_max_verify_depth(SSL* s, int depth) { X509_VERIFY_PARAM_set_max_depth(s->param, depth); }
int SSL_CTX_get_max_verify_depth(const SSL_CTX* ctx) { return X509_VERIFY_PARAM_max_depth(ctx->param); }
int SSL_get_max_verify_depth(const SSL* s) { return X509_VERIFY_PARAM_max_depth(s->param); }
int SSL_CTX_set_verify_purpose(SSL_CTX* ctx, int purpose) {
    return X509_VERIFY_PARAM_set_purpose_id(ctx->param, purpose);
}
int SSL_set_verify_purpose(SSL* s, int purpose) { return X509_VERIFY_PARAM_set_purpose_id(s->param, purpose); }
int SSL_CTX_set_verify_trust(SSL_CTX* ctx, int trust) { return X509_VERIFY_PARAM_set_trust_id(ctx->param, trust); }
int SSL_set_verify_trust(SSL* s, int trust) { return X509_VERIFY_PARAM_set_trust_id(s->param, trust); }
// This and the connection version hand out the live object, not a copy: changes made through it
// act on the owner directly, and the caller must not release it.
X509_VERIFY_PARAM* SSL_CTX_get0_verify_params(SSL_CTX* ctx) { return ctx->param; }
X509_VERIFY_PARAM* SSL_get0_verify_params(SSL* s) { return s->param; }
int SSL_CTX_set1_verify_params(SSL_CTX* ctx, const X509_VERIFY_PARAM* vpm) {
    return X509_VERIFY_PARAM_set1(ctx->param, vpm);
}
int SSL_set1_verify_params(SSL* s, const X509_VERIFY_PARAM* vpm) { return X509_VERIFY_PARAM_set1(s->param, vpm); }

int SSL_set1_expected_host(SSL* s, const char* hostname) {
    if (hostname != nullptr && is_ip_literal(hostname)) return X509_VERIFY_PARAM_set1_ip_text(s->param, hostname);
    return X509_VERIFY_PARAM_set1_host_name(s->param, hostname, 0);
}

// Host names accumulate, so a peer matching any one of them is accepted. A second address returns
// 0 and leaves the first one in place.
int SSL_add1_expected_host(SSL* s, const char* hostname) {
    if (hostname != nullptr && is_ip_literal(hostname)) {
        // Only one expected address.
        if (has_ip(s->param)) return 0;
        return X509_VERIFY_PARAM_set1_ip_text(s->param, hostname);
    }
    return X509_VERIFY_PARAM_add1_host_name(s->param, hostname, 0);
}

void SSL_set_expected_host_flags(SSL* s, unsigned int flags) { X509_VERIFY_PARAM_set_host_flags(s->param, flags); }
const char* SSL_get0_matched_peer_name(SSL* s) { return X509_VERIFY_PARAM_peer_name(s->param); }
void SSL_CTX_set_chain_verify_callback(SSL_CTX* ctx, SSL_chain_verify_callback_fn cb, void* arg) {
    ctx->app_verify_callback = reinterpret_cast<void*>(cb);
    ctx->app_verify_arg = arg;
}
// Overwrites the recorded result, so SSL_get_verify_outcome afterwards reports this value and not
// what verification found.
void SSL_set_verify_outcome(SSL* s, long result) { s->verify_result = result; }
long SSL_get_verify_outcome(const SSL* s) { return s->verify_result; }

// ---- trust store ----

X509_STORE* SSL_CTX_get0_trust_store(const SSL_CTX* ctx) { return ctx->cert_store; }
// Takes over the caller's reference to the store and drops the context's reference to the previous
// one.
void SSL_CTX_set0_trust_store(SSL_CTX* ctx, X509_STORE* store) {
    X509_STORE_release(ctx->cert_store);
    ctx->cert_store = store;
}
void SSL_CTX_set1_trust_store(SSL_CTX* ctx, X509_STORE* store) {
    // The reference is taken before the old store is released, so passing the store that is
    // already installed is fine: its count goes up by one and then down by one. The caller keeps
    // its own reference.
    if (store != nullptr) X509_STORE_add_ref(store);
    SSL_CTX_set0_trust_store(ctx, store);
}

int SSL_CTX_load_trust_file(SSL_CTX* ctx, const char* file) {
    return X509_STORE_read_file_ex(ctx->cert_store, file, ctx->libctx, ctx->propq);
}
int SSL_CTX_load_trust_dir(SSL_CTX* ctx, const char* dir) { return X509_STORE_use_dir(ctx->cert_store, dir); }
int SSL_CTX_load_trust_store(SSL_CTX* ctx, const char* uri) {
    return X509_STORE_use_uri_ex(ctx->cert_store, uri, ctx->libctx, ctx->propq);
}
// Naming neither location is a failure. The file is loaded first, and if the directory then fails
// the result is 0 although what the file added is not taken back.
int SSL_CTX_load_trust_locations(SSL_CTX* ctx, const char* file, const char* dir) {
    if (file == nullptr && dir == nullptr) return 0;
    if (file != nullptr && SSL_CTX_load_trust_file(ctx, file) <= 0) return 0;
    if (dir != nullptr && SSL_CTX_load_trust_dir(ctx, dir) <= 0) return 0;
    return 1;
}
// Covers the default locations in one call to the store, whereas the three functions below each
// add a single kind of lookup.
int SSL_CTX_use_default_verify_locations(SSL_CTX* ctx) {
    return X509_STORE_use_default_locations_ex(ctx->cert_store, ctx->libctx, ctx->propq);
}
int SSL_CTX_use_default_verify_dir(SSL_CTX* ctx) {
    return add_default_lookup(ctx, X509_LOOKUP_hashed_dir_meth(), X509_CTRL_ADD_DIR, X509_FILE_DEFAULT);
}
int SSL_CTX_use_default_verify_file(SSL_CTX* ctx) {
    return add_default_lookup(ctx, X509_LOOKUP_file_meth(), X509_CTRL_LOAD_FILE, X509_FILE_DEFAULT);
}
int SSL_CTX_use_default_verify_store(SSL_CTX* ctx) {
    return add_default_lookup(ctx, X509_LOOKUP_store_meth(), X509_CTRL_ADD_STORE, 0);
}

// ---- callbacks ----

void SSL_set_state_callback(SSL* s, SSL_state_callback_fn cb) { s->info_callback = reinterpret_cast<void*>(cb); }
SSL_state_callback_fn SSL_get_state_callback(const SSL* s) {
    return reinterpret_cast<SSL_state_callback_fn>(s->info_callback);
}
void SSL_CTX_set_passphrase_callback(SSL_CTX* ctx, SSL_passphrase_callback_fn cb) {
    ctx->default_passwd_callback = reinterpret_cast<void*>(cb);
}
void SSL_CTX_set_passphrase_callback_arg(SSL_CTX* ctx, void* arg) { ctx->default_passwd_callback_userdata = arg; }
SSL_passphrase_callback_fn SSL_CTX_get_passphrase_callback(const SSL_CTX* ctx) {
    return reinterpret_cast<SSL_passphrase_callback_fn>(ctx->default_passwd_callback);
}
void* SSL_CTX_get_passphrase_callback_arg(const SSL_CTX* ctx) { return ctx->default_passwd_callback_userdata; }
void SSL_set_passphrase_callback(SSL* s, SSL_passphrase_callback_fn cb) {
    s->default_passwd_callback = reinterpret_cast<void*>(cb);
}
void SSL_set_passphrase_callback_arg(SSL* s, void* arg) { s->default_passwd_callback_userdata = arg; }
SSL_passphrase_callback_fn SSL_get_passphrase_callback(const SSL* s) {
    return reinterpret_cast<SSL_passphrase_callback_fn>(s->default_passwd_callback);
}
void* SSL_get_passphrase_callback_arg(const SSL* s) { return s->default_passwd_callback_userdata; }

void SSL_CTX_set_psk_client_callback(SSL_CTX* ctx, SSL_psk_client_callback_fn cb) {
    ctx->psk_client_callback = reinterpret_cast<void*>(cb);
}
void SSL_set_psk_client_callback(SSL* s, SSL_psk_client_callback_fn cb) {
    s->psk_client_callback = reinterpret_cast<void*>(cb);
}
void SSL_CTX_set_psk_server_callback(SSL_CTX* ctx, SSL_psk_server_callback_fn cb) {
    ctx->psk_server_callback = reinterpret_cast<void*>(cb);
}
void SSL_set_psk_server_callback(SSL* s, SSL_psk_server_callback_fn cb) {
    s->psk_server_callback = reinterpret_cast<void*>(cb);
}
void SSL_CTX_set_psk_lookup_session_callback(SSL_CTX* ctx, SSL_psk_lookup_session_callback_fn cb) {
    ctx->psk_find_session_cb = reinterpret_cast<void*>(cb);
}
void SSL_set_psk_lookup_session_callback(SSL* s, SSL_psk_lookup_session_callback_fn cb) {
    s->psk_find_session_cb = reinterpret_cast<void*>(cb);
}
void SSL_CTX_set_psk_offer_session_callback(SSL_CTX* ctx, SSL_psk_offer_session_callback_fn cb) {
    ctx->psk_use_session_cb = reinterpret_cast<void*>(cb);
}
void SSL_set_psk_offer_session_callback(SSL* s, SSL_psk_offer_session_callback_fn cb) {
    s->psk_use_session_cb = reinterpret_cast<void*>(cb);
}

void SSL_CTX_set_padding_callback(SSL_CTX* ctx, SSL_padding_callback_fn cb) {
    ctx->record_padding_cb = reinterpret_cast<void*>(cb);
}
int SSL_set_padding_callback(SSL* s, SSL_padding_callback_fn cb) {
    s->record_padding_cb = reinterpret_cast<void*>(cb);
    return 1;
}
void SSL_CTX_set_padding_callback_arg(SSL_CTX* ctx, void* arg) { ctx->record_padding_arg = arg; }
void* SSL_CTX_get_padding_callback_arg(const SSL_CTX* ctx) { return ctx->record_padding_arg; }
void SSL_set_padding_callback_arg(SSL* s, void* arg) { s->record_padding_arg = arg; }
void* SSL_get_padding_callback_arg(const SSL* s) { return s->record_padding_arg; }

// Both hooks and their shared argument are replaced together; passing null for one of them clears
// it and does not keep the earlier hook.
int SSL_CTX_set_ticket_hooks(SSL_CTX* ctx, SSL_ticket_generate_callback_fn gen_cb,
                             SSL_ticket_decrypt_callback_fn dec_cb, void* arg) {
    ctx->generate_ticket_cb = reinterpret_cast<void*>(gen_cb);
    ctx->decrypt_ticket_cb = reinterpret_cast<void*>(dec_cb);
    ctx->ticket_cb_data = arg;
    return 1;
}

void SSL_CTX_set_early_data_gate_callback(SSL_CTX* ctx, SSL_early_data_gate_callback_fn cb, void* arg) {
    ctx->allow_early_data_cb = reinterpret_cast<void*>(cb);
    ctx->allow_early_data_cb_data = arg;
}
void SSL_set_early_data_gate_callback(SSL* s, SSL_early_data_gate_callback_fn cb, void* arg) {
    s->allow_early_data_cb = reinterpret_cast<void*>(cb);
    s->allow_early_data_cb_data = arg;
}

int SSL_CTX_set_async_callback(SSL_CTX* ctx, SSL_async_callback_fn cb) {
    ctx->async_cb = reinterpret_cast<void*>(cb);
    return 1;
}
int SSL_CTX_set_async_callback_arg(SSL_CTX* ctx, void* arg) {
    ctx->async_cb_arg = arg;
    return 1;
}
int SSL_set_async_callback(SSL* s, SSL_async_callback_fn cb) {
    s->async_cb = reinterpret_cast<void*>(cb);
    return 1;
}
int SSL_set_async_callback_arg(SSL* s, void* arg) {
    s->async_cb_arg = arg;
    return 1;
}

// ---- limits and flags ----

int SSL_CTX_set_early_data_limit(SSL_CTX* ctx, uint32_t v) {
    ctx->max_early_data = v;
    return 1;
}
uint32_t SSL_CTX_get_early_data_limit(const SSL_CTX* ctx) { return ctx->max_early_data; }
int SSL_set_early_data_limit(SSL* s, uint32_t v) {
    s->max_early_data = v;
    return 1;
}
uint32_t SSL_get_early_data_limit(const SSL* s) { return s->max_early_data; }
int SSL_CTX_set_early_data_recv_limit(SSL_CTX* ctx, uint32_t v) {
    ctx->recv_max_early_data = v;
    return 1;
}
uint32_t SSL_CTX_get_early_data_recv_limit(const SSL_CTX* ctx) { return ctx->recv_max_early_data; }
int SSL_set_early_data_recv_limit(SSL* s, uint32_t v) {
    s->recv_max_early_data = v;
    return 1;
}
uint32_t SSL_get_early_data_recv_limit(const SSL* s) { return s->recv_max_early_data; }
int SSL_CTX_set_ticket_count(SSL_CTX* ctx, size_t n) {
    ctx->num_tickets = n;
    return 1;
}
size_t SSL_CTX_get_ticket_count(const SSL_CTX* ctx) { return ctx->num_tickets; }
int SSL_set_ticket_count(SSL* s, size_t n) {
    s->num_tickets = n;
    return 1;
}
size_t SSL_get_ticket_count(const SSL* s) { return s->num_tickets; }
void SSL_CTX_enable_post_handshake_auth(SSL_CTX* ctx, int val) { ctx->pha_enabled = val; }
void SSL_enable_post_handshake_auth(SSL* s, int val) { s->pha_enabled = val; }
int SSL_CTX_set_padding_block(SSL_CTX* ctx, size_t block_size) { return set_padding(&ctx->block_padding, block_size); }
int SSL_set_padding_block(SSL* s, size_t block_size) { return set_padding(&s->block_padding, block_size); }
void SSL_CTX_set_silent_shutdown(SSL_CTX* ctx, int mode) { ctx->quiet_shutdown = mode; }
int SSL_CTX_get_silent_shutdown(const SSL_CTX* ctx) { return ctx->quiet_shutdown; }
void SSL_set_silent_shutdown(SSL* s, int mode) { s->quiet_shutdown = mode; }
int SSL_get_silent_shutdown(const SSL* s) { return s->quiet_shutdown; }
// Replaces the whole mask instead of adding to it; to keep bits already recorded, combine them
// with the result of SSL_get_shutdown_bits. This records state and sends nothing.
void SSL_set_shutdown_bits(SSL* s, int mode) { s->shutdown = mode; }
int SSL_get_shutdown_bits(const SSL* s) { return s->shutdown; }
// Writes the same field as CTRL_SET_READ_AHEAD, and setting more than one pipeline turns it on as
// well, so the later call wins.
void SSL_set_read_ahead_flag(SSL* s, int yes) { s->rlayer.read_ahead = yes; }
int SSL_get_read_ahead_flag(const SSL* s) { return s->rlayer.read_ahead; }

// ---- security level ----

void SSL_CTX_set_sec_level(SSL_CTX* ctx, int level) { set_cert_field(&ctx->cert, &SSL_CERT_SET::sec_level, level); }
int SSL_CTX_get_sec_level(const SSL_CTX* ctx) { return ctx->cert->sec_level; }
void SSL_set_sec_level(SSL* s, int level) { set_cert_field(&s->cert, &SSL_CERT_SET::sec_level, level); }
int SSL_get_sec_level(const SSL* s) { return s->cert->sec_level; }

void SSL_CTX_set_sec_callback(SSL_CTX* ctx, SSL_sec_callback_fn cb) {
    set_cert_field(&ctx->cert, &SSL_CERT_SET::sec_cb, static_cast<SSL_SECURITY_CALLBACK>(cb));
}
SSL_sec_callback_fn SSL_CTX_get_sec_callback(const SSL_CTX* ctx) { return ctx->cert->sec_cb; }
void SSL_set_sec_callback(SSL* s, SSL_sec_callback_fn cb) {
    set_cert_field(&s->cert, &SSL_CERT_SET::sec_cb, static_cast<SSL_SECURITY_CALLBACK>(cb));
}
SSL_sec_callback_fn SSL_get_sec_callback(const SSL* s) { return s->cert->sec_cb; }
// The pointer is stored as it is and nothing here frees it, so what it points to must outlive its
// use by the security callback.
void SSL_CTX_set0_sec_callback_arg(SSL_CTX* ctx, void* arg) { set_cert_field(&ctx->cert, &SSL_CERT_SET::sec_ex, arg); }
void* SSL_CTX_get0_sec_callback_arg(const SSL_CTX* ctx) { return ctx->cert->sec_ex; }
void SSL_set0_sec_callback_arg(SSL* s, void* arg) { set_cert_field(&s->cert, &SSL_CERT_SET::sec_ex, arg); }
void* SSL_get0_sec_callback_arg(const SSL* s) { return s->cert->sec_ex; }

// ---- certificate selection ----

void SSL_CTX_set_certificate_callback(SSL_CTX* ctx, SSL_certificate_callback_fn cb, void* arg) {
    // The callback and its argument are set together on a set the context owns. If no such set can
    // be obtained, the earlier pair stays and the caller is not told.
    if (SSL_CERT_SET* c = ssl_cert_own(&ctx->cert); c != nullptr) ssl_cert_set_cert_callback(c, cb, arg);
}
void SSL_set_certificate_callback(SSL* s, SSL_certificate_callback_fn cb, void* arg) {
    if (SSL_CERT_SET* c = ssl_cert_own(&s->cert); c != nullptr) ssl_cert_set_cert_callback(c, cb, arg);
}

// ---- temporary DH keys ----

int SSL_set0_tmp_dh_pkey(SSL* s, EVP_PKEY* dhpkey) {
    // The security check is an argument of the call, so it has finished before install_tmp_dh
    // touches the certificate set. It judges the key by its security bits, not by its length in
    // bits of the prime.
    return install_tmp_dh(&s->cert, dhpkey,
                          ssl_run_security_callback(s, kSecOpTmpDh, EVP_PKEY_query_security_bits(dhpkey), 0, dhpkey));
}

// Same ownership rule as the connection version, but judged by the context's security callback,
// since there is no connection to ask yet.
int SSL_CTX_set0_tmp_dh_pkey(SSL_CTX* ctx, EVP_PKEY* dhpkey) {
    return install_tmp_dh(&ctx->cert, dhpkey,
                          ssl_ctx_run_security_callback(ctx, kSecOpTmpDh, EVP_PKEY_query_security_bits(dhpkey), 0,
                                                        dhpkey));
}

// ---- own certificate and key ----

X509* SSL_CTX_get_own_certificate(const SSL_CTX* ctx) { return ctx->cert != nullptr ? ctx->cert->key->x509 : nullptr; }
X509* SSL_get_own_certificate(const SSL* s) { return s->cert != nullptr ? s->cert->key->x509 : nullptr; }
EVP_PKEY* SSL_CTX_get_own_private_key(const SSL_CTX* ctx) {
    return ctx->cert != nullptr ? ctx->cert->key->privatekey : nullptr;
}
EVP_PKEY* SSL_get_own_private_key(const SSL* s) { return s->cert != nullptr ? s->cert->key->privatekey : nullptr; }

int SSL_CTX_check_private_key(const SSL_CTX* ctx) {
    // A null context is reported as a missing certificate, while the connection version below has
    // a separate error for a null argument. The certificate is tested before the key, so an empty
    // slot reports the certificate first.
    if (ctx == nullptr || ctx->cert == nullptr || ctx->cert->key->x509 == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_CERTIFICATE_ASSIGNED);
        return 0;
    }
    return check_slot_key(ctx->cert->key);
}

int SSL_check_private_key(const SSL* s) {
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (s->cert == nullptr || s->cert->key->x509 == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_CERTIFICATE_ASSIGNED);
        return 0;
    }
    return check_slot_key(s->cert->key);
}

void SSL_drop_own_certificates(SSL* s) {
    // Clearing happens on a set the connection owns, so slots that are still lent from its context
    // keep their certificates and keys.
    if (SSL_CERT_SET* c = ssl_cert_own(&s->cert); c != nullptr) ssl_cert_clear_slots(c);
}

// ---- fragment limits ----

size_t ssl_send_fragment_limit(const SSL* s) {
    const size_t negotiated = negotiated_fragment_length(s);
    return negotiated != 0 ? negotiated : s->max_send_fragment;
}

size_t ssl_split_fragment_limit(const SSL* s) {
    const size_t negotiated = negotiated_fragment_length(s);
    // A negotiated length lowers the split but does not raise it. With 2048 negotiated, a split of
    // 16384 becomes 2048, while a split of 1024 falls through to the line below.
    if (negotiated != 0 && negotiated < s->split_send_fragment) return negotiated;
    // Takes the smaller of split and maximum once more at the point of use, so the result stays
    // within the maximum even if the two fields were filled by some path other than the setters
    // above.
    return s->split_send_fragment < s->max_send_fragment ? s->split_send_fragment : s->max_send_fragment;
}

// ---- extra data, PSK identity hints ----

int SSL_set_extra_data(SSL* s, int idx, void* data) { return CRYPTO_set_ex_data(&s->ex_data, idx, data); }
void* SSL_get_extra_data(const SSL* s, int idx) { return CRYPTO_fetch_ex_data(&s->ex_data, idx); }
int SSL_CTX_set_extra_data(SSL_CTX* ctx, int idx, void* data) { return CRYPTO_set_ex_data(&ctx->ex_data, idx, data); }
void* SSL_CTX_get_extra_data(const SSL_CTX* ctx, int idx) { return CRYPTO_fetch_ex_data(&ctx->ex_data, idx); }

int SSL_CTX_use_psk_identity_hint(SSL_CTX* ctx, const char* hint) { return set_hint(&ctx->cert, hint); }
// A null connection returns 0 without raising an error; the context version has no such check and
// needs a valid context.
int SSL_use_psk_identity_hint(SSL* s, const char* hint) { return s == nullptr ? 0 : set_hint(&s->cert, hint); }

}  // extern "C"
