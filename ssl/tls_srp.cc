// SRP in TLS (RFC 5054): the state every context and connection carries,
// its settings and queries, the client's checks of the server's N and g,
// both sides' public values and premaster secrets, and the server's
// parameters for a user.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/statem_impl.h"
#include "varnel/rand.h"
#include "varnel/srp.h"
#include "varnel/ssl_settings.h"
#include "varnel/ssl_srp.h"

namespace {

// Smallest size of N in bits that a client accepts unless told otherwise. It is also part of what
// is_empty takes for an untouched state, so every reset must write it back.
constexpr int kDefaultStrength = 1024;
constexpr int kAlertInsufficientSecurity = 71, kAlertUnknownPskIdentity = 115;
// 48 bytes give exponents of 384 bits.
constexpr size_t kSecretBytes = 48;  // a and b (RFC 5054 2.5.4 asks for 256 bits at least)

// One of a state's big numbers by index 0 to 7, as the address of its field, so callers can read,
// fill or replace it in place. The loops in release, is_empty and ssl_srp_ctx_init_intern carry
// their own bound of 8: a number added here needs all three changed, or it is not freed, not
// noticed or not copied.
BIGNUM** numbers(TLS_SRP_STATE* st, int i) {
    BIGNUM** all[] = {&st->N, &st->g, &st->s, &st->B, &st->A, &st->a, &st->b, &st->v};
    return all[i];
}

// Wipes the text up to its terminator before freeing it. The pointer comes by reference, so the
// owner's field ends up null and a second call does nothing.
void free_text(char*& t) {
    if (t != nullptr) VARL_clear_free(t, std::strlen(t));
    t = nullptr;
}

// Frees what the state owns but not the block itself, which for a context is embedded in SSL_CTX.
// Callbacks and cb_arg are forgotten, not freed.
void release(TLS_SRP_STATE* st) {
    free_text(st->login);
    free_text(st->info);
    for (int i = 0; i < 8; i++) {
        BN_wipe_and_destroy(*numbers(st, i));
    }
    *st = {};
    // Zeroing alone would leave a minimum of 0 bits and make is_empty report a used state.
    st->strength = kDefaultStrength;
}

// Stands in for the state of a connection that has none, so readers need no null test and no
// allocation.
constexpr TLS_SRP_STATE kEmpty = [] {
    TLS_SRP_STATE st{};
    st.strength = kDefaultStrength;
    return st;
}();

// True when copying the state to a connection would tell it nothing new. A changed strength alone
// counts as content: a context set to 2048 must pass that on, or its connections would fall back
// to 1024.
bool is_empty(const TLS_SRP_STATE& st) {
    for (int i = 0; i < 8; i++)
        if (*numbers(const_cast<TLS_SRP_STATE*>(&st), i) != nullptr) return false;
    return st.cb_arg == nullptr && st.username_cb == nullptr && st.verify_param_cb == nullptr &&
           st.client_pwd_cb == nullptr && st.login == nullptr && st.info == nullptr &&
           st.strength == kDefaultStrength && st.mask == 0;
}

// A connection's state goes with its block.
void drop_state(SSL* s) {
    if (s->srp == nullptr) return;
    release(s->srp);
    VARL_free(s->srp);
    s->srp = nullptr;
}

// Bits rounded up to whole bytes: 1024 bits give 128, 1025 give 129, and zero gives 0.
size_t byte_length(const BIGNUM* n) { return static_cast<size_t>(BN_bit_length(n) + 7) / 8; }

// A fresh secret exponent of 48 random bytes, in place of the old one.
bool secret_exponent(SSL* s, BIGNUM** out) {
    unsigned char rnd[kSecretBytes];
    // The number is built only once the random bytes have arrived, and the buffer is wiped on
    // either outcome.
    const bool ok = RAND_priv_bytes_ex(s->ctx->libctx, rnd, sizeof rnd, 0) > 0 &&
                    (*out = BN_from_bytes_be(rnd, sizeof rnd, *out)) != nullptr;
    VARNEL_wipe(rnd, sizeof rnd);
    return ok;
}

// K's bytes become the premaster secret, which the master-secret step frees.
int master_from_key(SSL* s, const BIGNUM* K) {
    const size_t len = byte_length(K);
    // A K of zero has length 0; asking for one byte then keeps a null result meaning failure and
    // nothing else.
    auto* pms = static_cast<unsigned char*>(VARL_malloc(len > 0 ? len : 1));
    if (pms == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BN_to_bytes_be(K, pms);
    return ssl_compute_master_secret(s, pms, len, 1);
}

}  // namespace

extern "C" {

// ---- life cycle ----

int ssl_ctx_srp_reset(SSL_CTX* ctx) {
    // Overwrites the pointers without freeing them, so it suits a context that holds no SRP data
    // yet; ssl_ctx_srp_clear is the call that frees.
    ctx->srp_ctx = {};
    ctx->srp_ctx.strength = kDefaultStrength;
    return 1;
}

void ssl_ctx_srp_clear(SSL_CTX* ctx) {
    if (ctx != nullptr) release(&ctx->srp_ctx);
}

void ssl_srp_clear(SSL* s) {
    if (s != nullptr) drop_state(s);
}

// Drops just the login and keeps the numbers and callbacks. SSL_get_srp_login then answers with
// the context's login.
void ssl_srp_release_login(SSL* s) {
    if (s->srp == nullptr) return;
    VARL_free(s->srp->login);
    s->srp->login = nullptr;
}

// For reading: the result is never null, but may be the shared constant, so nothing may be written
// through it. Code that stores a value goes through ssl_srp_state.
const TLS_SRP_STATE* ssl_srp_view(const SSL* s) { return s->srp != nullptr ? s->srp : &kEmpty; }

// For writing: allocates the block on first use and returns null, with an error raised, when that
// fails. The fresh memory is uninitialised until kEmpty is copied in.
TLS_SRP_STATE* ssl_srp_state(SSL* s) {
    if (s->srp == nullptr) {
        s->srp = static_cast<TLS_SRP_STATE*>(VARL_malloc(sizeof(TLS_SRP_STATE)));
        if (s->srp == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        *s->srp = kEmpty;
    }
    return s->srp;
}

// Replaces the connection's SRP state with a deep copy of its context's, so either side can later
// be cleared without touching the other's numbers and texts. Returns 1 on success and 0 on
// failure.
int ssl_srp_ctx_init_intern(SSL* s) {
    if (s == nullptr || s->ctx == nullptr) return 0;
    const TLS_SRP_STATE& from = s->ctx->srp_ctx;
    drop_state(s);
    // An unused context costs its connections no block: s->srp stays null and ssl_srp_view serves
    // the defaults.
    if (is_empty(from)) return 1;
    TLS_SRP_STATE* to = ssl_srp_state(s);
    if (to == nullptr) return 0;
    to->cb_arg = from.cb_arg;
    to->username_cb = from.username_cb;
    to->verify_param_cb = from.verify_param_cb;
    to->client_pwd_cb = from.client_pwd_cb;
    to->strength = from.strength;
    bool ok = true;
    for (int i = 0; i < 8 && ok; i++) {
        const BIGNUM* n = *numbers(const_cast<TLS_SRP_STATE*>(&from), i);
        // Fields that are null in the context stay null here and are no error; only a failed copy
        // is.
        if (n != nullptr && (*numbers(to, i) = BN_duplicate(n)) == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_BN_LIB);
            ok = false;
        }
    }
    if (ok && ((from.login != nullptr && (to->login = VARL_strdup(from.login)) == nullptr) ||
               (from.info != nullptr && (to->info = VARL_strdup(from.info)) == nullptr))) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        ok = false;
    }
    if (!ok) {
        // A half-filled copy is freed whole, so after a failure the connection has no state
        // instead of a partial one.
        drop_state(s);
        return 0;
    }
    to->mask = from.mask;
    return 1;
}

int SSL_srp_init_from_context(SSL* s) { return ssl_srp_ctx_init_intern(s); }
void SSL_srp_clear(SSL* s) { ssl_srp_clear(s); }
void SSL_CTX_srp_clear(SSL_CTX* ctx) { ssl_ctx_srp_clear(ctx); }
// The null test belongs here because ssl_ctx_srp_reset dereferences its argument at once.
void SSL_CTX_srp_reset(SSL_CTX* ctx) {
    if (ctx != nullptr) ssl_ctx_srp_reset(ctx);
}

// ---- client ----

int srp_verify_server_param(SSL* s) {
    // Checks run from cheap to costly, and each failure sends its own alert: values out of range
    // are an illegal parameter, while a small or unapproved group is insufficient security.
    const TLS_SRP_STATE* st = ssl_srp_view(s);
    if (BN_compare_magnitude(st->g, st->N) >= 0 || BN_compare_magnitude(st->B, st->N) >= 0 ||
        BN_equals_zero(st->B)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DATA);
        return 0;
    }
    // With the default of 1024, an N of 1023 bits is refused. This comes before the group check,
    // so even a well-known group fails when it is below the configured strength.
    if (BN_bit_length(st->N) < st->strength) {
        SSLfatal(s, kAlertInsufficientSecurity, SSL_R_INSUFFICIENT_SECURITY);
        return 0;
    }
    // An application callback replaces the table of known groups instead of adding to it; a result
    // of 0 or less refuses the parameters.
    if (st->verify_param_cb != nullptr) {
        if (tamzel::call(reinterpret_cast<SSL_srp_verify_param_cb_fn>(st->verify_param_cb), s, st->cb_arg) <= 0) {
            SSLfatal(s, kAlertInsufficientSecurity, SSL_R_CALLBACK_FAILED);
            return 0;
        }
    } else if (SRP_known_group_id(st->g, st->N) == nullptr) {
        // Only the groups of RFC 5054 appendix A are trusted unchecked.
        SSLfatal(s, kAlertInsufficientSecurity, SSL_R_INSUFFICIENT_SECURITY);
        return 0;
    }
    return 1;
}

// Needs the server's N and g in the state. Both a and A stay there, because
// srp_generate_client_master_secret uses the same pair.
int ssl_srp_make_client_public(SSL* s) {
    TLS_SRP_STATE* st = ssl_srp_state(s);
    if (st == nullptr) return 0;
    if (!secret_exponent(s, &st->a)) return 0;
    BN_destroy(st->A);
    st->A = SRP_compute_A(st->a, st->N, st->g);
    return st->A != nullptr ? 1 : 0;
}
int SSL_srp_make_client_public(SSL* s) { return ssl_srp_make_client_public(s); }

int srp_generate_client_master_secret(SSL* s) {
    const TLS_SRP_STATE* st = ssl_srp_view(s);
    VARL_LIBRARY_CONTEXT* libctx = s->ctx->libctx;
    const char* propq = s->ctx->propq;
    BIGNUM* u = nullptr;
    BIGNUM* x = nullptr;
    BIGNUM* K = nullptr;
    char* pass = nullptr;
    int ret = 0;
    // A B that is zero modulo N is turned away before any secret is derived from it. The password
    // callback is required, so its absence fails here too.
    if (!SRP_check_B_mod_N(st->B, st->N) || (u = SRP_compute_u_ex(st->A, st->B, st->N, libctx, propq)) == nullptr ||
        st->client_pwd_cb == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // The returned string becomes this function's property and is wiped and freed below, so the
    // callback must hand over a fresh allocation from the library's allocator.
    pass = tamzel::call(reinterpret_cast<SSL_srp_client_pwd_cb_fn>(st->client_pwd_cb), s, st->cb_arg);
    if (pass == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_CALLBACK_FAILED);
        goto done;
    }
    if ((x = SRP_compute_x_ex(st->s, st->login, pass, libctx, propq)) == nullptr ||
        (K = SRP_compute_client_secret_ex(st->N, st->B, st->g, x, st->a, u, libctx, propq)) == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    ret = master_from_key(s, K);
done:
    // An early jump leaves some of these null, which is why they are initialised at the top.
    BN_wipe_and_destroy(K);
    BN_wipe_and_destroy(x);
    BN_wipe_and_destroy(u);
    free_text(pass);
    return ret;
}

// ---- server ----

int ssl_srp_server_param_for_user(SSL* s, int* al) {
    *al = TLS_AD_INTERNAL_ERROR;
    // The alert already reads internal error here, which is what a failed allocation should
    // report. It changes to unknown identity just for the callback.
    TLS_SRP_STATE* st = ssl_srp_state(s);
    if (st == nullptr) return 2;
    *al = kAlertUnknownPskIdentity;
    if (st->username_cb != nullptr) {
        // A nonzero result goes straight back to the caller, with the alert the callback chose or,
        // if it chose none, unknown identity.
        const int r = tamzel::call(reinterpret_cast<SSL_srp_username_cb_fn>(st->username_cb), s, al, st->cb_arg);
        if (r != 0) return r;
    }
    *al = TLS_AD_INTERNAL_ERROR;
    // By now the group, salt and verifier must be present, set beforehand or by the callback, for
    // example through SSL_set_srp_server_params. Result 2 means failure, 0 means B is ready.
    if (st->N == nullptr || st->g == nullptr || st->s == nullptr || st->v == nullptr) return 2;
    // Each call draws a new b, and B must be computed from it afterwards; the pair is used again
    // in srp_generate_server_master_secret.
    if (!secret_exponent(s, &st->b)) return 2;
    BN_destroy(st->B);
    st->B = SRP_compute_B_ex(st->b, st->N, st->g, st->v, s->ctx->libctx, s->ctx->propq);
    return st->B != nullptr ? 0 : 2;
}
int SSL_srp_server_param_for_user(SSL* s, int* al) { return ssl_srp_server_param_for_user(s, al); }

int srp_generate_server_master_secret(SSL* s) {
    const TLS_SRP_STATE* st = ssl_srp_view(s);
    BIGNUM* u = nullptr;
    BIGNUM* K = nullptr;
    int ret = 0;
    // An A that is zero modulo N would make the shared secret zero whatever the verifier, so it is
    // rejected first.
    if (SRP_check_A_mod_N(st->A, st->N) &&
        (u = SRP_compute_u_ex(st->A, st->B, st->N, s->ctx->libctx, s->ctx->propq)) != nullptr &&
        (K = SRP_compute_server_secret(st->A, st->v, u, st->b, st->N)) != nullptr)
        ret = master_from_key(s, K);
    BN_wipe_and_destroy(K);
    BN_wipe_and_destroy(u);
    return ret;
}

// A null argument leaves the held value alone, so parameters can arrive over several calls. The
// result is 1 once N, g, salt and verifier are all held, otherwise -1: a first call with only N
// and g stores both and still returns -1.
int SSL_set_srp_server_params(SSL* s, const BIGNUM* N, const BIGNUM* g, BIGNUM* sa, BIGNUM* v, char* info) {
    TLS_SRP_STATE* st = ssl_srp_state(s);
    if (st == nullptr) return -1;
    const BIGNUM* given[] = {N, g, sa, v};
    BIGNUM** held[] = {&st->N, &st->g, &st->s, &st->v};
    for (int i = 0; i < 4; i++) {
        if (given[i] == nullptr) continue;
        if (*held[i] != nullptr) {
            if (BN_assign(*held[i], given[i]) == nullptr) {
                // A failed assignment drops the number, so the closing test finds it missing and
                // reports -1.
                BN_wipe_and_destroy(*held[i]);
                *held[i] = nullptr;
            }
        } else {
            *held[i] = BN_duplicate(given[i]);
        }
    }
    if (info != nullptr) {
        free_text(st->info);
        if ((st->info = VARL_strdup(info)) == nullptr) return -1;
    }
    return st->N != nullptr && st->g != nullptr && st->s != nullptr && st->v != nullptr ? 1 : -1;
}

int SSL_set_srp_server_param_password(SSL* s, const char* user, const char* pass, const char* grp) {
    // The lookup comes before any change, so an unknown group id leaves the connection as it was.
    const SRP_GROUP_ROW* row = SRP_known_group_by_id(grp);
    if (row == nullptr) return -1;
    TLS_SRP_STATE* st = ssl_srp_state(s);
    if (st == nullptr) return -1;
    BN_destroy(st->N);
    BN_destroy(st->g);
    // The row belongs to the group table, while release frees what the state holds, so the state
    // needs its own copies.
    st->N = BN_duplicate(row->N);
    st->g = BN_duplicate(row->g);
    BN_wipe_and_destroy(st->s);
    BN_wipe_and_destroy(st->v);
    // Salt and verifier depend on the group and password, so the old ones go and
    // SRP_make_verifier_ex starts from null outputs.
    st->s = nullptr;
    st->v = nullptr;
    if (st->N == nullptr || st->g == nullptr ||
        !SRP_make_verifier_ex(user, pass, &st->s, &st->v, st->N, st->g, s->ctx->libctx, s->ctx->propq))
        return -1;
    return 1;
}

// ---- queries and context settings ----

}  // extern "C"

namespace {
// The connection's own value of an SRP field, or its context's where the
// connection has none.
template <class T>
T* own_or_context(SSL* s, T* TLS_SRP_STATE::*field) {
    // The fallback works field by field: a connection may have its own N and still report the
    // context's info. The pointer returned is the stored one, not a copy, so the caller must not
    // free it.
    T* own = ssl_srp_view(s)->*field;
    return own != nullptr ? own : s->ctx->srp_ctx.*field;
}
}  // namespace

extern "C" {

BIGNUM* SSL_get_srp_prime(SSL* s) { return own_or_context(s, &TLS_SRP_STATE::N); }
BIGNUM* SSL_get_srp_generator(SSL* s) { return own_or_context(s, &TLS_SRP_STATE::g); }
char* SSL_get_srp_login(SSL* s) { return own_or_context(s, &TLS_SRP_STATE::login); }
char* SSL_get_srp_info(SSL* s) { return own_or_context(s, &TLS_SRP_STATE::info); }

// The setters below pass through the context's generic control call, with the value in the pointer
// argument, or in the numeric one for the strength.
int SSL_CTX_set_srp_login(SSL_CTX* ctx, char* name) {
    return static_cast<int>(SSL_CTX_control(ctx, CTRL_SET_SRP_USERNAME, 0, name));
}
int SSL_CTX_set_srp_pass(SSL_CTX* ctx, char* password) {
    return static_cast<int>(SSL_CTX_control(ctx, CTRL_SET_SRP_PASSWORD, 0, password));
}
int SSL_CTX_set_srp_min_strength(SSL_CTX* ctx, int bits) {
    return static_cast<int>(SSL_CTX_control(ctx, CTRL_SET_SRP_STRENGTH, bits, nullptr));
}
int SSL_CTX_set_srp_callback_arg(SSL_CTX* ctx, void* arg) {
    return static_cast<int>(SSL_CTX_control(ctx, CTRL_SET_SRP_ARG, 0, arg));
}
int SSL_CTX_set_srp_login_callback(SSL_CTX* ctx, SSL_srp_username_cb_fn cb) {
    // Function pointers take a separate control call, cast to a generic function type, since C++
    // does not promise that they fit in a void pointer.
    return static_cast<int>(
        SSL_CTX_callback_control(ctx, CB_CTRL_SET_SRP_USERNAME, reinterpret_cast<void (*)(void)>(cb)));
}
int SSL_CTX_set_srp_param_check_callback(SSL_CTX* ctx, SSL_srp_verify_param_cb_fn cb) {
    return static_cast<int>(
        SSL_CTX_callback_control(ctx, CB_CTRL_SET_SRP_VERIFY_PARAM, reinterpret_cast<void (*)(void)>(cb)));
}
int SSL_CTX_set_srp_password_callback(SSL_CTX* ctx, SSL_srp_client_pwd_cb_fn cb) {
    return static_cast<int>(
        SSL_CTX_callback_control(ctx, CB_CTRL_SET_SRP_CLIENT_PWD, reinterpret_cast<void (*)(void)>(cb)));
}

}  // extern "C"
