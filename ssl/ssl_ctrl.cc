// The protocol tables' control slots: connection and context commands
// (larg, parg) and the two callback-control slots (a function pointer).
// A command a slot does not know returns 0; refusals leave the previous
// value in place.
#include <climits>
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "internal/stack.h"
#include "internal/statem_impl.h"
#include "varnel/ec.h"
#include "varnel/evp.h"

namespace {

// The sum of the three parts of a ticket key block: 16 + 32 + 32.
constexpr long kTicketKeysLength = 80;
// Inclusive limits: a length of 255 passes, 256 is refused.
constexpr size_t kMaxHostName = 255, kMaxSrpUsername = 255, kMaxCertTypes = 255;

// Gives the typed stack's release_all a function to apply to each certificate.
void free_cert(X509* x) { X509_release(x); }

// Command 3: DH parameters become the temporary DH key.
long set_tmp_dh(SSL* s, SSL_CTX* ctx, void* parg) {
    if (parg == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    EVP_PKEY* pkey = EVP_PKEY_new();
    // A single branch serves both failures, so pkey may be null when it is released here.
    if (pkey == nullptr || !EVP_PKEY_attach_DH(pkey, static_cast<DH*>(parg))) {
        EVP_PKEY_release(pkey);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // On success the key belongs to the connection or context; only a refusal leaves it with this
    // function, which then has to release it.
    const int ok = s != nullptr ? SSL_set0_tmp_dh_pkey(s, pkey) : SSL_CTX_set0_tmp_dh_pkey(ctx, pkey);
    if (!ok) EVP_PKEY_release(pkey);
    return ok;
}

// Command 4: the group list becomes the EC key's curve alone.
long set_tmp_ecdh(uint16_t** groups, size_t* groups_len, void* parg) {
    if (parg == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* group = EC_KEY_peek_group(static_cast<const EC_KEY*>(parg));
    if (group == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_MISSING_PARAMETERS);
        return 0;
    }
    // A group with explicit parameters may have no curve NID, and a group list can only name known
    // curves, so this ends in 0 without raising an error.
    const int nid = EC_GROUP_query_curve_nid(group);
    if (nid == 0) return 0;
    return tls1_set_groups(groups, groups_len, &nid, 1);
}

// A null pointer or a zero length clears the list. Otherwise the bytes are copied before the old
// list is freed, so a bad length or a failed allocation leaves the old list intact. The upper
// limit matches the one-byte count that precedes the types in a CertificateRequest.
long set_client_cert_types(SSL_CERT_SET* c, long larg, void* parg) {
    unsigned char* copy = nullptr;
    if (parg != nullptr && larg != 0) {
        if (larg < 0 || static_cast<size_t>(larg) > kMaxCertTypes) return 0;
        copy = static_cast<unsigned char*>(VARL_memdup(parg, static_cast<size_t>(larg)));
        if (copy == nullptr) return 0;
    }
    VARL_free(c->ctype);
    c->ctype = copy;
    // The length follows the copy and not larg, so a null parg with a nonzero larg still stores 0
    // and the pair stays consistent.
    c->ctype_len = copy != nullptr ? static_cast<size_t>(larg) : 0;
    return 1;
}

// The commands connections and contexts share, on a certificate set, its
// group list and the owner (exactly one of s and ctx is set).
long shared_cert_ctrl(SSL* s, SSL_CTX* ctx, int cmd, long larg, void* parg, bool* handled) {
    // From here on s decides which owner's fields are used; ctx is dereferenced only when s is
    // null. c is the set as it stands now, good for reading; commands that change the set must
    // write through the pointer that own() returns.
    ssl_cert_holder* holder = s != nullptr ? &s->cert : &ctx->cert;
    const SSL_CERT_SET* c = holder->set;
    // The set to change: the owner's own copy (NULL, raised, when it cannot be made).
    auto own = [holder] { return ssl_cert_own(holder); };
    uint16_t** groups = s != nullptr ? &s->ext.supportedgroups : &ctx->ext.supportedgroups;
    size_t* groups_len = s != nullptr ? &s->ext.supportedgroups_len : &ctx->ext.supportedgroups_len;
    // A connection resolves group names through its context.
    SSL_CTX* group_ctx = s != nullptr ? s->ctx : ctx;
    *handled = true;
    // handled is what tells "not a shared command" apart from a shared command that failed, since
    // both return 0. The default case clears it, and ssl3_ctrl and ssl3_ctx_ctrl then try their
    // own commands.
    switch (cmd) {
    case CTRL_SET_TMP_DH: return set_tmp_dh(s, ctx, parg);
    case CTRL_SET_TMP_ECDH: return set_tmp_ecdh(groups, groups_len, parg);
    // A callback cannot travel through the data slot; it is installed with CB_CTRL_SET_TMP_DH in
    // the callback-control functions.
    case CTRL_SET_TMP_DH_CB: VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED); return 0;
    // A nonzero larg selects the set1 or add1 form and zero the set0 or add0 form, where the
    // caller's reference is handed over.
    case CTRL_CHAIN:
        return larg != 0 ? ssl_cert_set1_chain(s, ctx, static_cast<VARNEL_PTR_STACK*>(parg))
                         : ssl_cert_set0_chain(s, ctx, static_cast<VARNEL_PTR_STACK*>(parg));
    case CTRL_CHAIN_CERT:
        return larg != 0 ? ssl_cert_add1_chain_cert(s, ctx, static_cast<X509*>(parg))
                         : ssl_cert_add0_chain_cert(s, ctx, static_cast<X509*>(parg));
    case CTRL_SET_GROUPS:
        return tls1_set_groups(groups, groups_len, static_cast<const int*>(parg), static_cast<size_t>(larg));
    case CTRL_SET_GROUPS_LIST:
        return tls1_set_groups_text(group_ctx, groups, groups_len, static_cast<const char*>(parg));
    case CTRL_SET_SIGALGS:
    case CTRL_SET_CLIENT_SIGALGS:
        if (SSL_CERT_SET* w = own(); w != nullptr)
            return tls1_set_sigalgs(w, static_cast<const int*>(parg), static_cast<size_t>(larg),
                                    cmd == CTRL_SET_CLIENT_SIGALGS);
        return 0;
    case CTRL_SET_SIGALGS_LIST:
    case CTRL_SET_CLIENT_SIGALGS_LIST:
        if (SSL_CERT_SET* w = own(); w != nullptr)
            return tls1_set_sigalgs_text(w, static_cast<const char*>(parg), cmd == CTRL_SET_CLIENT_SIGALGS_LIST);
        return 0;
    case CTRL_BUILD_CERT_CHAIN: return ssl_build_cert_chain(s, ctx, static_cast<int>(larg));
    case CTRL_SET_VERIFY_CERT_STORE:
    case CTRL_SET_CHAIN_CERT_STORE:
        if (SSL_CERT_SET* w = own(); w != nullptr)
            return ssl_cert_set_store(w, static_cast<X509_STORE*>(parg), cmd == CTRL_SET_CHAIN_CERT_STORE,
                                      static_cast<int>(larg));
        return 0;
    case CTRL_GET_VERIFY_CERT_STORE:
    case CTRL_GET_CHAIN_CERT_STORE:
        return ssl_cert_get_store(c, static_cast<X509_STORE**>(parg), cmd == CTRL_GET_CHAIN_CERT_STORE);
    // The chain is lent, not copied: the caller must not free it.
    case CTRL_GET_CHAIN_CERTS: *static_cast<VARNEL_PTR_STACK**>(parg) = c->key->chain; return 1;
    case CTRL_SELECT_CURRENT_CERT: return ssl_cert_select_by_cert(holder, static_cast<X509*>(parg));
    case CTRL_SET_DH_AUTO:
        // An unchanged value returns before own(), so no private copy of the set is made for
        // nothing.
        if (c->dh_tmp_auto == static_cast<int>(larg)) return 1;
        if (SSL_CERT_SET* w = own(); w != nullptr) {
            w->dh_tmp_auto = static_cast<int>(larg);
            return 1;
        }
        return 0;
    case CTRL_SET_CLIENT_CERT_TYPES:
        // Certificate types are sent by a server in its request, so a client connection is
        // refused. A context has no role yet and is let through.
        if (s != nullptr && !s->server) return 0;
        if (SSL_CERT_SET* w = own(); w != nullptr) return set_client_cert_types(w, larg, parg);
        return 0;
    default: *handled = false; return 0;
    }
}

// Maps a TLS group id to a NID, with 0 staying 0. An id without a table entry keeps its value in
// the low bits: 0x0a0a becomes TLSEXT_nid_unknown | 0x0a0a, so a caller can still recover it.
int group_nid(SSL_CTX* ctx, uint16_t id) {
    if (id == 0) return 0;
    if (tls_group_entry_by_id(ctx, id) == nullptr) return TLSEXT_nid_unknown | id;
    return tls_group_id_to_nid(id, 1);
}

// Meant to be called twice: a null parg returns the count, and a second call fills an array. No
// array size is passed, so the caller must provide room for that many ints.
long get_peer_groups(SSL* s, void* parg) {
    if (s->session == nullptr) return 0;
    const size_t n = s->ext.peer_supportedgroups_len;
    if (parg != nullptr) {
        int* out = static_cast<int*>(parg);
        for (size_t i = 0; i < n; i++) out[i] = group_nid(s->ctx, s->ext.peer_supportedgroups[i]);
    }
    return static_cast<long>(n);
}

// Replaces an owned name: NULL clears it (1); an empty name or one longer
// than `max` is refused with `reason` and the old name stays.
long replace_name(char** slot, const void* parg, size_t max, int reason) {
    // The old name is freed only once the new copy exists, so every refusal leaves *slot
    // untouched. A null parg skips the block and stores null.
    char* copy = nullptr;
    if (parg != nullptr) {
        const size_t len = std::strlen(static_cast<const char*>(parg));
        if (len == 0 || len > max) {
            VARL_RAISE(ERR_LIB_SSL, reason);
            return 0;
        }
        copy = VARL_strdup(static_cast<const char*>(parg));
        if (copy == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    VARL_free(*slot);
    *slot = copy;
    return 1;
}

long set_hostname(SSL* s, long larg, void* parg) {
    // larg carries the name type, and host_name, type 0, is the only one accepted.
    if (larg != 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_SSL3_EXT_INVALID_SERVERNAME_TYPE);
        return 0;
    }
    return replace_name(&s->ext.hostname, parg, kMaxHostName, SSL_R_SSL3_EXT_INVALID_SERVERNAME);
}

// Commands 58 and 59: key name (16), HMAC key (32), cipher key (32).
long ticket_keys(SSL_CTX* ctx, long larg, void* parg, bool set) {
    // A null buffer asks for the size, in both directions; otherwise larg must be exactly that
    // size.
    if (parg == nullptr) return kTicketKeysLength;
    if (larg != kTicketKeysLength) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_TICKET_KEYS_LENGTH);
        return 0;
    }
    auto* keys = static_cast<unsigned char*>(parg);
    if (set) {
        // Bytes 0 to 15 are the name; bytes 16 to 79 hold the HMAC key and then the cipher key,
        // which lie together in ext.secure and are copied as one block of 64.
        std::memcpy(ctx->ext.tick_key_name, keys, 16);
        std::memcpy(ctx->ext.secure, keys + 16, 64);
        // Raised after the copies with release ordering, so code that reads the new serial with
        // acquire ordering also sees the key bytes written before it. Reading the keys out leaves
        // the serial alone.
        __atomic_add_fetch(&ctx->ticket_keys_serial, 1, __ATOMIC_RELEASE);
    } else {
        std::memcpy(keys, ctx->ext.tick_key_name, 16);
        std::memcpy(keys + 16, ctx->ext.secure, 64);
    }
    return 1;
}

long set_srp_username(SSL_CTX* ctx, void* parg) {
    // Set before the name is examined, so SRP is enabled on the context even when the name is
    // cleared or refused.
    ctx->srp_ctx.mask |= SSL_kSRP;
    return replace_name(&ctx->srp_ctx.login, parg, kMaxSrpUsername, SSL_R_INVALID_SRP_USERNAME);
}

// The built-in password callback answers the stored password (kept in the
// info field, wiped when replaced).
long set_srp_password(SSL_CTX* ctx, void* parg) {
    // Replaces any callback set through CB_CTRL_SET_SRP_CLIENT_PWD, so of the two settings the
    // later one wins.
    ctx->srp_ctx.client_pwd_cb = reinterpret_cast<void*>(&ssl_srp_stored_password_cb);
    if (ctx->srp_ctx.info != nullptr) VARL_clear_free(ctx->srp_ctx.info, std::strlen(ctx->srp_ctx.info));
    // Cleared at once, so a null parg or a failed copy leaves no pointer to the wiped buffer.
    // Unlike the user name, the old password is therefore gone even when the new one cannot be
    // stored.
    ctx->srp_ctx.info = nullptr;
    if (parg == nullptr) return 1;
    ctx->srp_ctx.info = VARL_strdup(static_cast<const char*>(parg));
    if (ctx->srp_ctx.info == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// The stack is created on first use. On success it keeps the caller's pointer without taking a
// reference, and CTRL_CLEAR_EXTRA_CHAIN_CERTS later releases it; on failure the certificate stays
// with the caller.
long add_extra_chain_cert(SSL_CTX* ctx, void* parg) {
    if (ctx->extra_certs == nullptr) {
        ctx->extra_certs = VARNEL_sk_create_empty();
        if (ctx->extra_certs == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if (!VARNEL_sk_append(ctx->extra_certs, parg)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Command 117 with mode 3: the slot the server chose for the handshake.
long set_server_current_cert(SSL* s) {
    // The choice exists only on a server and only once a cipher has been picked.
    if (!s->server || s->s3.new_cipher == nullptr) return 0;
    // Anonymous and PSK ciphers use no certificate; 2 lets the caller tell that apart from failure
    // (0) and from a switched slot.
    if ((s->s3.new_cipher->auth_mask & (SSL_aNULL | SSL_aPSK)) != 0) return 2;
    // Checked before the cast to size_t, which would turn a negative slot into a huge index.
    if (s->s3.cert_slot < 0 || s->s3.cert_slot >= SSL_CERT_SLOTS) return 0;
    return ssl_cert_make_current(&s->cert, static_cast<size_t>(s->s3.cert_slot));
}

// Shared by the context and connection setters. Modes 0 to 4 are stored; 5 raises an error and the
// field keeps its old value.
int set_fragment_mode(uint8_t* field, uint8_t mode) {
    if (mode > 4) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_SSL3_EXT_INVALID_MAX_FRAGMENT_LENGTH);
        return 0;
    }
    *field = mode;
    return 1;
}

}  // namespace

extern "C" {

// Shared certificate commands are tried first; whatever they do not handle falls through to the
// connection's own switch. Commands that write through parg without a null test need a valid
// pointer of the type they cast to.
long ssl3_ctrl(SSL* s, int cmd, long larg, void* parg) {
    bool handled = false;
    const long shared = shared_cert_ctrl(s, nullptr, cmd, larg, parg, &handled);
    if (handled) return shared;
    switch (cmd) {
    case CTRL_GET_NUM_RENEGOTIATIONS: return s->s3.num_renegotiations;
    // Returns the count as it was before the reset, so reading and clearing take a single command.
    case CTRL_CLEAR_NUM_RENEGOTIATIONS: {
        const long n = s->s3.num_renegotiations;
        s->s3.num_renegotiations = 0;
        return n;
    }
    case CTRL_GET_TOTAL_RENEGOTIATIONS: return s->s3.total_renegotiations;
    case CTRL_GET_FLAGS: return static_cast<long>(s->s3.flags);
    case CTRL_SET_TLSEXT_HOSTNAME: return set_hostname(s, larg, parg);
    case CTRL_SET_TLSEXT_DEBUG_ARG: s->ext.debug_arg = parg; return 1;
    case CTRL_SET_TLSEXT_STATUS_TYPE: s->ext.status_type = static_cast<int>(larg); return 1;
    case CTRL_GET_TLSEXT_STATUS_TYPE: return s->ext.status_type;
    case CTRL_GET_TLSEXT_STATUS_EXTS: *static_cast<void**>(parg) = s->ext.ocsp_exts; return 1;
    case CTRL_SET_TLSEXT_STATUS_EXTS: s->ext.ocsp_exts = parg; return 1;
    // The getter lends the stored stack and the setter below stores the caller's pointer as it is,
    // without a copy.
    case CTRL_GET_TLSEXT_STATUS_IDS: *static_cast<VARNEL_PTR_STACK**>(parg) = s->ext.ocsp_ids; return 1;
    case CTRL_SET_TLSEXT_STATUS_IDS: s->ext.ocsp_ids = static_cast<VARNEL_PTR_STACK*>(parg); return 1;
    case CTRL_GET_TLSEXT_STATUS_RESP:
        *static_cast<unsigned char**>(parg) = s->ext.ocsp_resp;
        // The pointer has already been written when -1 is returned, so callers must go by the
        // result and not by the pointer.
        if (s->ext.ocsp_resp_len == 0 || s->ext.ocsp_resp_len > static_cast<size_t>(LONG_MAX)) return -1;
        return static_cast<long>(s->ext.ocsp_resp_len);
    case CTRL_SET_TLSEXT_STATUS_RESP:
        // Takes over the buffer in parg, which must come from the library's allocator because the
        // next call frees it here. A negative larg is stored as length 0, which the getter reports
        // as -1.
        VARL_free(s->ext.ocsp_resp);
        s->ext.ocsp_resp = static_cast<unsigned char*>(parg);
        s->ext.ocsp_resp_len = larg < 0 ? 0 : static_cast<size_t>(larg);
        return 1;
    case CTRL_GET_GROUPS: return get_peer_groups(s, parg);
    case CTRL_GET_SHARED_GROUP: {
        const uint16_t id = tls1_shared_group_at(s, static_cast<int>(larg));
        // For larg -1 the helper's number is passed back as it is; for any other index it is a
        // group id and is translated, with 0 staying 0.
        return larg == -1 ? id : group_nid(s->ctx, id);
    }
    case CTRL_GET_CLIENT_CERT_TYPES:
        // Only a client that has received a certificate request has types to report. The list is
        // lent, and a null parg asks for the length alone.
        if (s->server || !s->s3.cert_request) return 0;
        if (parg != nullptr) *static_cast<const unsigned char**>(parg) = s->s3.ctype;
        return static_cast<long>(s->s3.ctype_len);
    case CTRL_GET_PEER_SIGNATURE_NID:
    case CTRL_GET_SIGNATURE_NID: {
        // The peer's algorithm and our own share this path; what is reported is the hash entry of
        // the row, not the whole signature scheme.
        const TLS_SIGALG_ROW* row = cmd == CTRL_GET_PEER_SIGNATURE_NID ? s->s3.peer_sigalg : s->s3.sigalg;
        if (row == nullptr) return 0;
        *static_cast<int*>(parg) = row->hash;
        return 1;
    }
    case CTRL_GET_PEER_TMP_KEY:
    case CTRL_GET_TMP_KEY: {
        EVP_PKEY* key = cmd == CTRL_GET_PEER_TMP_KEY ? s->s3.peer_tmp : s->s3.tmp_pkey;
        // The reference is taken before the key is handed out, so the caller owns it and must
        // release it. When 0 is returned, parg has not been written.
        if (s->session == nullptr || key == nullptr || !EVP_PKEY_add_ref(key)) return 0;
        *static_cast<EVP_PKEY**>(parg) = key;
        return 1;
    }
    case CTRL_GET_EC_POINT_FORMATS:
        if (s->ext.peer_ecpointformats == nullptr) return 0;
        *static_cast<const unsigned char**>(parg) = s->ext.peer_ecpointformats;
        return static_cast<long>(s->ext.peer_ecpointformats_len);
    case CTRL_SET_CURRENT_CERT:
        // This value picks the slot chosen in the handshake; other values of larg go to the
        // stepping helper.
        if (larg == SSL_CERT_SET_SERVER) return set_server_current_cert(s);
        return ssl_cert_step_current(&s->cert, larg);
    case CTRL_GET_NEGOTIATED_GROUP: return group_nid(s->ctx, s->s3.group_id);
    default: return 0;
    }
}

// Mirrors ssl3_ctrl for a context: shared commands first, then those that only a context knows.
long ssl3_ctx_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg) {
    bool handled = false;
    const long shared = shared_cert_ctrl(nullptr, ctx, cmd, larg, parg, &handled);
    if (handled) return shared;
    switch (cmd) {
    case CTRL_EXTRA_CHAIN_CERT: return add_extra_chain_cert(ctx, parg);
    case CTRL_SET_TLSEXT_SERVERNAME_ARG: ctx->ext.servername_arg = parg; return 1;
    case CTRL_GET_TLSEXT_TICKET_KEYS: return ticket_keys(ctx, larg, parg, false);
    case CTRL_SET_TLSEXT_TICKET_KEYS: return ticket_keys(ctx, larg, parg, true);
    case CTRL_SET_TLSEXT_STATUS_ARG: ctx->ext.status_arg = parg; return 1;
    case CTRL_SET_TLSEXT_STATUS_TYPE: ctx->ext.status_type = static_cast<int>(larg); return 1;
    case CTRL_GET_TLSEXT_STATUS_TYPE: return ctx->ext.status_type;
    case CTRL_GET_TLSEXT_STATUS_CB: *static_cast<void**>(parg) = ctx->ext.status_cb; return 1;
    case CTRL_GET_TLSEXT_STATUS_ARG: *static_cast<void**>(parg) = ctx->ext.status_arg; return 1;
    case CTRL_SET_SRP_ARG:
        // Each SRP setter that supplies an argument, a user name or a callback also switches SRP
        // on; strength and password do not touch the mask.
        ctx->srp_ctx.mask |= SSL_kSRP;
        ctx->srp_ctx.cb_arg = parg;
        return 1;
    case CTRL_SET_SRP_USERNAME: return set_srp_username(ctx, parg);
    case CTRL_SET_SRP_STRENGTH: ctx->srp_ctx.strength = static_cast<int>(larg); return 1;
    case CTRL_SET_SRP_PASSWORD: return set_srp_password(ctx, parg);
    case CTRL_GET_EXTRA_CHAIN_CERTS:
        // Without extra certificates (and larg 0) the current slot's chain.
        if (ctx->extra_certs == nullptr && larg == 0) {
            *static_cast<VARNEL_PTR_STACK**>(parg) = ctx->cert->key->chain;
            return 1;
        }
        *static_cast<VARNEL_PTR_STACK**>(parg) = ctx->extra_certs;
        return 1;
    case CTRL_CLEAR_EXTRA_CHAIN_CERTS:
        // The stack owns its certificates, so they go with it. The null below makes
        // add_extra_chain_cert start a new stack and lets the getter fall back to the current
        // slot's chain.
        tamzel::Stack<X509>::release_all<free_cert>(ctx->extra_certs);
        ctx->extra_certs = nullptr;
        return 1;
    case CTRL_SET_CURRENT_CERT: return ssl_cert_step_current(&ctx->cert, larg);
    default: return 0;
    }
}

// The pointers are stored untyped and without any check of their signature, so whoever calls them
// must cast back to the type that belongs to the command.
long ssl3_conn_install_callback(SSL* s, int cmd, void (*fp)(void)) {
    switch (cmd) {
    case CB_CTRL_SET_TMP_DH:
        // The DH callback lives in the certificate set, so the connection needs its own copy
        // first; writing into a shared set would change other holders too.
        if (SSL_CERT_SET* c = ssl_cert_own(&s->cert); c != nullptr) {
            c->dh_tmp_cb = reinterpret_cast<void*>(fp);
            return 1;
        }
        return 0;
    case CB_CTRL_SET_TLSEXT_DEBUG: s->ext.debug_cb = reinterpret_cast<void*>(fp); return 1;
    case CB_CTRL_SET_NOT_RESUMABLE_SESSION: s->not_resumable_session_cb = reinterpret_cast<void*>(fp); return 1;
    default: return 0;
    }
}

// Context counterpart of ssl3_conn_install_callback. A null pointer is stored like any other,
// which removes a callback, but the SRP commands set the mask bit even then.
long ssl3_ctx_install_callback(SSL_CTX* ctx, int cmd, void (*fp)(void)) {
    void* f = reinterpret_cast<void*>(fp);
    switch (cmd) {
    case CB_CTRL_SET_TMP_DH:
        if (SSL_CERT_SET* c = ssl_cert_own(&ctx->cert); c != nullptr) {
            c->dh_tmp_cb = f;
            return 1;
        }
        return 0;
    case CB_CTRL_SET_TLSEXT_SERVERNAME: ctx->ext.servername_cb = f; return 1;
    case CB_CTRL_SET_TLSEXT_STATUS: ctx->ext.status_cb = f; return 1;
    case CB_CTRL_SET_TLSEXT_TICKET_KEY: ctx->ext.ticket_key_cb = f; return 1;
    case CB_CTRL_SET_SRP_USERNAME:
        ctx->srp_ctx.mask |= SSL_kSRP;
        ctx->srp_ctx.username_cb = f;
        return 1;
    case CB_CTRL_SET_SRP_VERIFY_PARAM:
        ctx->srp_ctx.mask |= SSL_kSRP;
        ctx->srp_ctx.verify_param_cb = f;
        return 1;
    case CB_CTRL_SET_SRP_CLIENT_PWD:
        ctx->srp_ctx.mask |= SSL_kSRP;
        ctx->srp_ctx.client_pwd_cb = f;
        return 1;
    case CB_CTRL_SET_NOT_RESUMABLE_SESSION: ctx->not_resumable_session_cb = f; return 1;
    default: return 0;
    }
}

// Kept in a field separate from the one CB_CTRL_SET_TLSEXT_TICKET_KEY fills, so setting one
// callback does not clear the other.
int SSL_CTX_set_ticket_key_envelope_cb(SSL_CTX* ctx, SSL_ticket_key_envelope_cb_fn cb) {
    ctx->ext.ticket_key_evp_cb = reinterpret_cast<void*>(cb);
    return 1;
}

// Returns a fresh copy that the caller must free, so the stored password can be wiped or replaced
// independently. Null means that no password is stored or that the copy failed.
char* ssl_srp_stored_password_cb(SSL* s, void*) {
    const char* info = ssl_srp_view(s)->info;
    return info != nullptr ? VARL_strdup(info) : nullptr;
}

int SSL_CTX_set_tlsext_max_fragment_length(SSL_CTX* ctx, uint8_t mode) {
    return set_fragment_mode(&ctx->ext.max_fragment_len_mode, mode);
}
int SSL_set_tlsext_max_fragment_length(SSL* s, uint8_t mode) {
    return set_fragment_mode(&s->ext.max_fragment_len_mode, mode);
}
uint8_t SSL_SESSION_max_fragment_length_mode(const SSL_SESSION* session) {
    return session->ext.max_fragment_len_mode;
}

}  // extern "C"
