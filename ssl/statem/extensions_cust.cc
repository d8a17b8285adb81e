// Custom extensions: registrations on a context's certificate set, their
// per-connection sent/received flags, writing them before the built-in
// extensions and handing received ones to their parse callbacks. The
// legacy per-role interface is adapted by three wrapper callbacks.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "internal/statem_impl.h"

namespace {

// What a legacy registration keeps as its add and parse arguments.
struct LegacyAddWrap {
    void* add_arg;
    SSL_legacy_ext_add_cb_fn add_cb;
    SSL_legacy_ext_free_cb_fn free_cb;
};
struct LegacyParseWrap {
    void* parse_arg;
    SSL_legacy_ext_parse_cb_fn parse_cb;
};

SSL_custom_ext_add_cb_fn add_of(const TLS_CUSTOM_EXT& m) {
    return reinterpret_cast<SSL_custom_ext_add_cb_fn>(m.add_cb);
}
SSL_custom_ext_free_cb_fn free_of(const TLS_CUSTOM_EXT& m) {
    return reinterpret_cast<SSL_custom_ext_free_cb_fn>(m.free_cb);
}
SSL_custom_ext_parse_cb_fn parse_of(const TLS_CUSTOM_EXT& m) {
    return reinterpret_cast<SSL_custom_ext_parse_cb_fn>(m.parse_cb);
}
bool is_legacy(const TLS_CUSTOM_EXT& m) {
    return m.add_cb == reinterpret_cast<void*>(&custom_ext_legacy_add_wrap);
}

TLS_CUSTOM_EXT* find(const TLS_CUSTOM_EXT_LIST* exts, int role, unsigned int ext_type, size_t* idx) {
    if (exts == nullptr) return nullptr;
    for (size_t i = 0; i < exts->meths_count; i++) {
        TLS_CUSTOM_EXT* m = &exts->meths[i];
        if (m->ext_type == ext_type &&
            (role == SSL_EXT_ROLE_BOTH || m->role == role || m->role == SSL_EXT_ROLE_BOTH)) {
            if (idx != nullptr) *idx = i;
            return m;
        }
    }
    return nullptr;
}

TLS_CUSTOM_EXT_LIST* list_of(const SSL* s) { return ssl_cert_custom_exts(s); }

// Extension types the built-in table handles (signed_certificate_timestamp
// may still be registered while certificate transparency is off).
constexpr unsigned int kBuiltinTypes[] = {0,  1,  5,  10, 11, 12, 13, 14, 16, 18, 21,     22,
                                          23, 35, 41, 42, 43, 44, 45, 47, 49, 51, 0x3374, 0xFF01};

// Messages that answer a request: a custom extension goes in only when it
// was received.
constexpr unsigned int kAnswerContexts = EXTCTX_TLS1_2_SERVER_HELLO | EXTCTX_TLS1_3_SERVER_HELLO |
                                         EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS | EXTCTX_TLS1_3_CERTIFICATE |
                                         EXTCTX_TLS1_3_HELLO_RETRY_REQUEST;
// Messages in which an extension must have been asked for.
constexpr unsigned int kSolicitedContexts =
    EXTCTX_TLS1_2_SERVER_HELLO | EXTCTX_TLS1_3_SERVER_HELLO | EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS;
// Messages whose extensions may be answered.
constexpr unsigned int kRequestContexts = EXTCTX_CLIENT_HELLO | EXTCTX_TLS1_3_CERTIFICATE_REQUEST;

}  // namespace

extern "C" {

int SSL_CTX_ct_enabled(const SSL_CTX* ctx) { return ctx->ct_validation_callback != nullptr; }

int SSL_extension_is_builtin(unsigned int ext_type) {
    for (unsigned int t : kBuiltinTypes)
        if (t == ext_type) return 1;
    return 0;
}

const TLS_CUSTOM_EXT* custom_ext_lookup(TLS_CUSTOM_EXT_LIST* exts, int role, unsigned int ext_type, size_t* idx) {
    return find(exts, role, ext_type, idx);
}

void custom_ext_reset_flags(TLS_CUSTOM_EXT_LIST* exts) {
    if (exts == nullptr) return;
    for (size_t i = 0; i < exts->meths_count; i++) exts->meths[i].ext_flags = 0;
}

int custom_ext_register(SSL_CTX* ctx, int role, unsigned int ext_type, unsigned int context,
                        SSL_custom_ext_add_cb_fn add_cb, SSL_custom_ext_free_cb_fn free_cb, void* add_arg,
                        SSL_custom_ext_parse_cb_fn parse_cb, void* parse_arg) {
    if (ctx == nullptr || ctx->cert == nullptr) return 0;
    SSL_CERT_SET* own = ssl_cert_own(&ctx->cert);
    if (own == nullptr) return 0;
    TLS_CUSTOM_EXT_LIST* exts = &own->custext;
    if (add_cb == nullptr && free_cb != nullptr) return 0;
    // With certificate transparency on, the library writes this one itself.
    if (ext_type == TLSEXT_TYPE_signed_certificate_timestamp && (context & EXTCTX_CLIENT_HELLO) != 0 &&
        SSL_CTX_ct_enabled(ctx))
        return 0;
    if (SSL_extension_is_builtin(ext_type) && ext_type != TLSEXT_TYPE_signed_certificate_timestamp) return 0;
    if (ext_type > 0xFFFF) return 0;
    if (find(exts, role, ext_type, nullptr) != nullptr) return 0;
    auto* grown = static_cast<TLS_CUSTOM_EXT*>(
        VARL_realloc(exts->meths, (exts->meths_count + 1) * sizeof(TLS_CUSTOM_EXT)));
    if (grown == nullptr) return 0;
    exts->meths = grown;
    TLS_CUSTOM_EXT* m = &grown[exts->meths_count];
    *m = {};
    m->role = role;
    m->context = context;
    m->add_cb = reinterpret_cast<void*>(add_cb);
    m->free_cb = reinterpret_cast<void*>(free_cb);
    m->parse_cb = reinterpret_cast<void*>(parse_cb);
    m->ext_type = static_cast<uint16_t>(ext_type);
    m->add_arg = add_arg;
    m->parse_arg = parse_arg;
    exts->meths_count++;
    return 1;
}

int custom_ext_register_legacy(SSL_CTX* ctx, int role, unsigned int ext_type, unsigned int context,
                               SSL_legacy_ext_add_cb_fn add_cb, SSL_legacy_ext_free_cb_fn free_cb, void* add_arg,
                               SSL_legacy_ext_parse_cb_fn parse_cb, void* parse_arg) {
    auto* aw = static_cast<LegacyAddWrap*>(VARL_malloc(sizeof(LegacyAddWrap)));
    auto* pw = static_cast<LegacyParseWrap*>(VARL_malloc(sizeof(LegacyParseWrap)));
    if (aw == nullptr || pw == nullptr) {
        VARL_free(aw);
        VARL_free(pw);
        return 0;
    }
    *aw = {add_arg, add_cb, free_cb};
    *pw = {parse_arg, parse_cb};
    const int ret = custom_ext_register(ctx, role, ext_type, context, custom_ext_legacy_add_wrap,
                                        custom_ext_legacy_free_wrap, aw, custom_ext_legacy_parse_wrap, pw);
    if (!ret) {
        VARL_free(aw);
        VARL_free(pw);
    }
    return ret;
}

int SSL_CTX_register_custom_ext(SSL_CTX* ctx, unsigned int ext_type, unsigned int context,
                                SSL_custom_ext_add_cb_fn add_cb, SSL_custom_ext_free_cb_fn free_cb, void* add_arg,
                                SSL_custom_ext_parse_cb_fn parse_cb, void* parse_arg) {
    return custom_ext_register(ctx, SSL_EXT_ROLE_BOTH, ext_type, context, add_cb, free_cb, add_arg, parse_cb,
                               parse_arg);
}

int SSL_CTX_register_client_ext_legacy(SSL_CTX* ctx, unsigned int ext_type, SSL_legacy_ext_add_cb_fn add_cb,
                                       SSL_legacy_ext_free_cb_fn free_cb, void* add_arg,
                                       SSL_legacy_ext_parse_cb_fn parse_cb, void* parse_arg) {
    return custom_ext_register_legacy(ctx, SSL_EXT_ROLE_CLIENT, ext_type, SSL_EXT_LEGACY_CONTEXT, add_cb, free_cb,
                                      add_arg, parse_cb, parse_arg);
}

int SSL_CTX_register_server_ext_legacy(SSL_CTX* ctx, unsigned int ext_type, SSL_legacy_ext_add_cb_fn add_cb,
                                       SSL_legacy_ext_free_cb_fn free_cb, void* add_arg,
                                       SSL_legacy_ext_parse_cb_fn parse_cb, void* parse_arg) {
    return custom_ext_register_legacy(ctx, SSL_EXT_ROLE_SERVER, ext_type, SSL_EXT_LEGACY_CONTEXT, add_cb, free_cb,
                                      add_arg, parse_cb, parse_arg);
}

int SSL_CTX_has_client_ext_handler(const SSL_CTX* ctx, unsigned int ext_type) {
    if (ctx == nullptr || ctx->cert == nullptr) return 0;
    return find(&ctx->cert->custext, SSL_EXT_ROLE_CLIENT, ext_type, nullptr) != nullptr;
}

int custom_ext_add(SSL* s, unsigned int context, WPACKET* pkt, X509* x, size_t chainidx, int maxversion) {
    TLS_CUSTOM_EXT_LIST* exts = list_of(s);
    if (exts == nullptr) return 1;
    for (size_t i = 0; i < exts->meths_count; i++) {
        TLS_CUSTOM_EXT* m = &exts->meths[i];
        if (!tls_extension_wanted(s, m->context, context, maxversion)) continue;
        if ((context & kAnswerContexts) != 0 && (m->ext_flags & EXTFLAG_RECEIVED_BIT) == 0) continue;
        const unsigned char* out = nullptr;
        size_t outlen = 0;
        if (m->add_cb == nullptr) {
            // A ClientHello carries an empty extension for a parse-only
            // registration; answers are left out.
            if ((context & EXTCTX_CLIENT_HELLO) == 0) continue;
        } else {
            int al = TLS_AD_INTERNAL_ERROR;
            const int r = tamzel::call(add_of(*m), s, static_cast<unsigned int>(m->ext_type), context, &out, &outlen,
                                       x, chainidx, &al, m->add_arg);
            if (r < 0) {
                SSLfatal(s, al, SSL_R_CALLBACK_FAILED);
                return 0;
            }
            if (r == 0) continue;
        }
        bool ok = WPACKET_put_bytes_u16(pkt, m->ext_type) && WPACKET_start_sub_packet_len__(pkt, 2) &&
                  (outlen == 0 || WPACKET_append_bytes(pkt, out, outlen)) && WPACKET_end_sub(pkt);
        if (ok && (context & EXTCTX_CLIENT_HELLO) != 0) {
            // One registration is written once per ClientHello.
            if ((m->ext_flags & EXTFLAG_SENT_BIT) != 0)
                ok = false;
            else
                m->ext_flags |= EXTFLAG_SENT_BIT;
        }
        if (m->free_cb != nullptr) tamzel::call(free_of(*m), s, static_cast<unsigned int>(m->ext_type), context, out, m->add_arg);
        if (!ok) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    return 1;
}

int custom_ext_parse(SSL* s, unsigned int context, unsigned int ext_type, const unsigned char* ext_data,
                     size_t ext_size, X509* x, size_t chainidx) {
    const int role = (context & (EXTCTX_CLIENT_HELLO | EXTCTX_TLS1_2_SERVER_HELLO)) != 0
                         ? (s->server ? SSL_EXT_ROLE_SERVER : SSL_EXT_ROLE_CLIENT)
                         : SSL_EXT_ROLE_BOTH;
    TLS_CUSTOM_EXT* m = find(list_of(s), role, ext_type, nullptr);
    if (m == nullptr) return 1;
    if (!tls_extension_relevant(s, m->context, context)) return 1;
    // RFC 8446 section 4.2: an answer to an extension we did not send.
    if ((context & kSolicitedContexts) != 0 && (m->ext_flags & EXTFLAG_SENT_BIT) == 0) {
        SSLfatal(s, TLS_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    if ((context & kRequestContexts) != 0) m->ext_flags |= EXTFLAG_RECEIVED_BIT;
    if (m->parse_cb == nullptr) return 1;
    int al = TLS_AD_DECODE_ERROR;
    if (tamzel::call(parse_of(*m), s, ext_type, context, ext_data, ext_size, x, chainidx, &al, m->parse_arg) <= 0) {
        SSLfatal(s, al, SSL_R_BAD_EXTENSION);
        return 0;
    }
    return 1;
}

int custom_ext_legacy_add_wrap(SSL* s, unsigned int ext_type, unsigned int, const unsigned char** out,
                               size_t* outlen, X509*, size_t, int* al, void* add_arg) {
    auto* w = static_cast<LegacyAddWrap*>(add_arg);
    if (w->add_cb == nullptr) return 1;
    return tamzel::call(w->add_cb, s, ext_type, out, outlen, al, w->add_arg);
}

void custom_ext_legacy_free_wrap(SSL* s, unsigned int ext_type, unsigned int, const unsigned char* out,
                                 void* add_arg) {
    auto* w = static_cast<LegacyAddWrap*>(add_arg);
    if (w->free_cb != nullptr) tamzel::call(w->free_cb, s, ext_type, out, w->add_arg);
}

int custom_ext_legacy_parse_wrap(SSL* s, unsigned int ext_type, unsigned int, const unsigned char* in,
                                 size_t inlen, X509*, size_t, int* al, void* parse_arg) {
    auto* w = static_cast<LegacyParseWrap*>(parse_arg);
    if (w->parse_cb == nullptr) return 1;
    return tamzel::call(w->parse_cb, s, ext_type, in, inlen, al, w->parse_arg);
}

int custom_exts_copy_state(SSL_CERT_SET* dst, const SSL_CERT_SET* src) {
    if (dst == nullptr || src == nullptr) return 1;
    for (size_t i = 0; i < src->custext.meths_count; i++) {
        const TLS_CUSTOM_EXT& from = src->custext.meths[i];
        TLS_CUSTOM_EXT* to = find(&dst->custext, from.role, from.ext_type, nullptr);
        if (to != nullptr) to->ext_flags = from.ext_flags;
    }
    return 1;
}

int custom_exts_duplicate(TLS_CUSTOM_EXT_LIST* dst, const TLS_CUSTOM_EXT_LIST* src) {
    if (src->meths_count == 0) return 1;
    dst->meths = static_cast<TLS_CUSTOM_EXT*>(VARL_memdup(src->meths, src->meths_count * sizeof(TLS_CUSTOM_EXT)));
    if (dst->meths == nullptr) return 0;
    dst->meths_count = src->meths_count;
    bool ok = true;
    for (size_t i = 0; i < dst->meths_count; i++) {
        TLS_CUSTOM_EXT& m = dst->meths[i];
        if (!is_legacy(m)) continue;
        // After a failed copy the remaining legacy records own nothing, so
        // the release below frees only what was copied.
        if (!ok) {
            m.add_arg = nullptr;
            m.parse_arg = nullptr;
            continue;
        }
        m.add_arg = VARL_memdup(m.add_arg, sizeof(LegacyAddWrap));
        m.parse_arg = VARL_memdup(m.parse_arg, sizeof(LegacyParseWrap));
        if (m.add_arg == nullptr || m.parse_arg == nullptr) ok = false;
    }
    if (!ok) {
        custom_exts_release(dst);
        return 0;
    }
    return 1;
}

void custom_exts_release(TLS_CUSTOM_EXT_LIST* exts) {
    for (size_t i = 0; i < exts->meths_count; i++) {
        TLS_CUSTOM_EXT& m = exts->meths[i];
        if (!is_legacy(m)) continue;
        VARL_free(m.add_arg);
        VARL_free(m.parse_arg);
    }
    VARL_free(exts->meths);
    exts->meths = nullptr;
    exts->meths_count = 0;
}

}  // extern "C"
