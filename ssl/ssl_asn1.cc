// The DER form of a session (a SEQUENCE of 25 fields, the later ones under
// context tags) and its PEM form "SSL SESSION PARAMETERS".
#include <cstring>

#include "internal/asn1_decl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_sess_impl.h"
#include "varnel/asn1.h"
#include "varnel/pem.h"

namespace {

namespace a = tamzel::asn1;

constexpr uint32_t kFormatVersion = 1;
constexpr const char* kPemLabel = "SSL SESSION PARAMETERS";

// Field flags: embedded, optional, explicit context tag.
constexpr uint32_t kTagged = ASN1_FIELD_OPTIONAL | ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kTaggedInt = kTagged | ASN1_FIELD_EMBEDDED;

struct SessionAsn1 {
    uint32_t version;
    int32_t ssl_version;
    ASN1_OCTET_STRING cipher;
    ASN1_OCTET_STRING session_id;
    ASN1_OCTET_STRING master_key;
    ASN1_OCTET_STRING* key_arg;
    int64_t time;
    int64_t timeout;
    X509* peer;
    ASN1_OCTET_STRING* session_id_context;
    int32_t verify_result;
    ASN1_OCTET_STRING* tlsext_hostname;
    ASN1_OCTET_STRING* psk_identity_hint;
    ASN1_OCTET_STRING* psk_identity;
    uint64_t tlsext_tick_lifetime_hint;
    ASN1_OCTET_STRING* tlsext_tick;
    ASN1_OCTET_STRING* comp_id;
    ASN1_OCTET_STRING* srp_username;
    uint64_t flags;
    uint32_t tlsext_tick_age_add;
    uint32_t max_early_data;
    ASN1_OCTET_STRING* alpn_selected;
    uint32_t tlsext_max_fragment_len_mode;
    ASN1_OCTET_STRING* ticket_appdata;
    uint32_t kex_group;
};

constexpr auto kSessionFields = a::fields<SessionAsn1>({
    TAMZEL_ASN1_FIELD(SessionAsn1, version, ASN1_FIELD_EMBEDDED, 0, UINT32_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, ssl_version, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, cipher, ASN1_FIELD_EMBEDDED, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, session_id, ASN1_FIELD_EMBEDDED, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, master_key, ASN1_FIELD_EMBEDDED, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, key_arg, ASN1_FIELD_OPTIONAL | ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT, 0,
                      ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, time, kTaggedInt, 1, ZINT64_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, timeout, kTaggedInt, 2, ZINT64_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, peer, kTagged, 3, X509_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, session_id_context, kTagged, 4, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, verify_result, kTaggedInt, 5, ZINT32_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, tlsext_hostname, kTagged, 6, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, psk_identity_hint, kTagged, 7, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, psk_identity, kTagged, 8, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, tlsext_tick_lifetime_hint, kTaggedInt, 9, ZUINT64_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, tlsext_tick, kTagged, 10, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, comp_id, kTagged, 11, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, srp_username, kTagged, 12, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, flags, kTaggedInt, 13, ZUINT64_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, tlsext_tick_age_add, kTaggedInt, 14, ZUINT32_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, max_early_data, kTaggedInt, 15, ZUINT32_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, alpn_selected, kTagged, 16, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, tlsext_max_fragment_len_mode, kTaggedInt, 17, ZUINT32_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, ticket_appdata, kTagged, 18, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SessionAsn1, kex_group, kTaggedInt, 19, UINT32_item),
});
constexpr ASN1_ITEM_DEF kSessionItem = a::sequence<SessionAsn1>("SSL_SESSION_ASN1", kSessionFields);

// A string record over bytes it does not own.
void view(ASN1_OCTET_STRING* os, const void* data, size_t len) {
    os->length = static_cast<int32_t>(len);
    os->type = V_ASN1_OCTET_STRING;
    os->data = static_cast<unsigned char*>(const_cast<void*>(data));
    os->flags = 0;
}

// The field of a text when the session holds one.
ASN1_OCTET_STRING* view_text(ASN1_OCTET_STRING* os, const char* text) {
    if (text == nullptr) return nullptr;
    view(os, text, std::strlen(text));
    return os;
}

ASN1_OCTET_STRING* view_bytes(ASN1_OCTET_STRING* os, const unsigned char* data, size_t len) {
    if (data == nullptr) return nullptr;
    view(os, data, len);
    return os;
}

// Copies an id-like string of at most `max` bytes; false when longer.
bool take_id(const ASN1_OCTET_STRING* src, unsigned char* dst, size_t* dst_len, size_t max) {
    if (src == nullptr || src->length == 0) {
        *dst_len = 0;
        return true;
    }
    if (src->length < 0 || static_cast<size_t>(src->length) > max) return false;
    std::memcpy(dst, src->data, static_cast<size_t>(src->length));
    *dst_len = static_cast<size_t>(src->length);
    return true;
}

// Replaces *dst by a NUL-terminated copy of the string, or clears it.
bool take_text(char** dst, const ASN1_OCTET_STRING* src) {
    VARL_free(*dst);
    *dst = nullptr;
    if (src == nullptr) return true;
    const size_t n = static_cast<size_t>(src->length);
    auto* t = static_cast<char*>(VARL_malloc(n + 1));
    if (t == nullptr) return false;
    if (n > 0) std::memcpy(t, src->data, n);
    t[n] = '\0';
    *dst = t;
    return true;
}

// Moves the string's bytes into *dst (the string is left empty), or clears.
void take_bytes(unsigned char** dst, size_t* dst_len, ASN1_OCTET_STRING* src) {
    VARL_free(*dst);
    *dst = nullptr;
    *dst_len = 0;
    if (src == nullptr) return;
    *dst = src->data;
    *dst_len = static_cast<size_t>(src->length);
    src->data = nullptr;
    src->length = 0;
}

bool version_supported(int32_t v) { return (v >> 8) == 0x03 || (v >> 8) == 0xFE || v == DTLS1_BAD_VER; }

// The checks and copies of a decoded value into ret; false on failure (the
// reason raised where there is one).
bool fill(SSL_SESSION* ret, SessionAsn1* as) {
    if (as->version != kFormatVersion) {
        VARL_RAISE_AS("d2i_SSL_SESSION", ERR_LIB_SSL, SSL_R_UNKNOWN_SSL_VERSION);
        return false;
    }
    if (!version_supported(as->ssl_version)) {
        VARL_RAISE_AS("d2i_SSL_SESSION", ERR_LIB_SSL, SSL_R_UNSUPPORTED_SSL_VERSION);
        return false;
    }
    ret->ssl_version = as->ssl_version;
    ret->kex_group = as->kex_group;
    if (as->cipher.length != 2) {
        VARL_RAISE_AS("d2i_SSL_SESSION", ERR_LIB_SSL, SSL_R_CIPHER_CODE_WRONG_LENGTH);
        return false;
    }
    ret->cipher_id = 0x03000000u | static_cast<uint32_t>(as->cipher.data[0]) << 8 | as->cipher.data[1];
    ret->cipher = ssl3_cipher_by_id(ret->cipher_id);
    if (ret->cipher == nullptr) return false;
    if (!take_id(&as->session_id, ret->session_id, &ret->session_id_length, SSL_MAX_SSL_SESSION_ID_LENGTH))
        return false;
    if (!take_id(&as->master_key, ret->master_key, &ret->master_key_length, sizeof(ret->master_key))) return false;
    ret->time = as->time != 0 ? static_cast<uint32_t>(as->time) : ssl_session_now();
    ret->timeout = as->timeout != 0 ? static_cast<uint32_t>(as->timeout) : SESSION_DECODED_LIFETIME;
    ssl_session_update_expiry(ret);
    X509_release(ret->peer);
    ret->peer = as->peer;
    as->peer = nullptr;
    if (!take_id(as->session_id_context, ret->sid_ctx, &ret->sid_ctx_length, SSL_MAX_SID_CTX_LENGTH)) return false;
    ret->verify_result = as->verify_result;
    if (!take_text(&ret->hostname, as->tlsext_hostname) ||
        !take_text(&ret->psk_identity_hint, as->psk_identity_hint) ||
        !take_text(&ret->psk_identity, as->psk_identity))
        return false;
    ret->ticket_lifetime_hint = static_cast<uint32_t>(as->tlsext_tick_lifetime_hint);
    ret->ticket_age_add = as->tlsext_tick_age_add;
    take_bytes(&ret->ticket, &ret->ticket_len, as->tlsext_tick);
    if (as->comp_id != nullptr) {
        if (as->comp_id->length != 1) {
            VARL_RAISE_AS("d2i_SSL_SESSION", ERR_LIB_SSL, SSL_R_BAD_LENGTH);
            return false;
        }
        ret->compress_meth = as->comp_id->data[0];
    } else {
        ret->compress_meth = 0;
    }
    if (!take_text(&ret->srp_username, as->srp_username)) return false;
    ret->flags = static_cast<uint32_t>(as->flags);
    ret->ext.max_early_data = as->max_early_data;
    take_bytes(&ret->ext.alpn_selected, &ret->ext.alpn_selected_len, as->alpn_selected);
    ret->ext.max_fragment_len_mode = static_cast<uint8_t>(as->tlsext_max_fragment_len_mode);
    take_bytes(&ret->ticket_appdata, &ret->ticket_appdata_len, as->ticket_appdata);
    return true;
}

int write_der(const void* ss, unsigned char** out) { return i2d_SSL_SESSION(static_cast<const SSL_SESSION*>(ss), out); }
void* read_der(void** ss, const unsigned char** in, long len) {
    return d2i_SSL_SESSION(reinterpret_cast<SSL_SESSION**>(ss), in, len);
}

}  // namespace

extern "C" {

int ssl_session_encoding_is_stable(const SSL_SESSION* ss) {
    // What the decoder reads back differently: a zero time or lifetime (it
    // takes now and the default), a suite known only by its code, a version
    // or a compression id it refuses or drops, an over-long id, and an empty
    // byte string, which may come back as none.
    const auto bytes_ok = [](const unsigned char* p, size_t n) { return p == nullptr || n > 0; };
    return ss->cipher != nullptr && version_supported(ss->ssl_version) && ss->time != 0 && ss->timeout != 0 &&
           ss->compress_meth <= 0xFF && ss->session_id_length <= SSL_MAX_SSL_SESSION_ID_LENGTH &&
           ss->sid_ctx_length <= SSL_MAX_SID_CTX_LENGTH && ss->master_key_length <= sizeof(ss->master_key) &&
           bytes_ok(ss->ticket, ss->ticket_len) && bytes_ok(ss->ext.alpn_selected, ss->ext.alpn_selected_len) &&
           bytes_ok(ss->ticket_appdata, ss->ticket_appdata_len);
}

int i2d_SSL_SESSION(const SSL_SESSION* in, unsigned char** pp) {
    if (in == nullptr || (in->cipher == nullptr && in->cipher_id == 0)) return 0;
    SessionAsn1 as{};
    as.version = kFormatVersion;
    as.ssl_version = in->ssl_version;
    as.kex_group = in->kex_group;
    const uint32_t id = in->cipher == nullptr ? in->cipher_id : in->cipher->id;
    const unsigned char cipher[2] = {static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id)};
    view(&as.cipher, cipher, 2);
    ASN1_OCTET_STRING comp_id{};
    const unsigned char comp = static_cast<unsigned char>(in->compress_meth);
    if (in->compress_meth != 0) {
        view(&comp_id, &comp, 1);
        as.comp_id = &comp_id;
    }
    view(&as.master_key, in->master_key, in->master_key_length);
    view(&as.session_id, in->session_id, in->session_id_length);
    ASN1_OCTET_STRING sid_ctx{};
    view(&sid_ctx, in->sid_ctx, in->sid_ctx_length);
    as.session_id_context = &sid_ctx;
    as.time = static_cast<int64_t>(in->time);
    as.timeout = static_cast<int64_t>(in->timeout);
    as.peer = in->peer;
    as.verify_result = static_cast<int32_t>(in->verify_result);
    ASN1_OCTET_STRING host{}, hint{}, ident{}, srp{}, tick{}, alpn{}, appdata{};
    as.tlsext_hostname = view_text(&host, in->hostname);
    as.psk_identity_hint = view_text(&hint, in->psk_identity_hint);
    as.psk_identity = view_text(&ident, in->psk_identity);
    as.srp_username = view_text(&srp, in->srp_username);
    as.tlsext_tick = view_bytes(&tick, in->ticket, in->ticket_len);
    as.tlsext_tick_lifetime_hint = in->ticket_lifetime_hint;
    as.tlsext_tick_age_add = in->ticket_age_add;
    as.max_early_data = in->ext.max_early_data;
    as.flags = in->flags;
    as.tlsext_max_fragment_len_mode = in->ext.max_fragment_len_mode;
    as.alpn_selected = view_bytes(&alpn, in->ext.alpn_selected, in->ext.alpn_selected_len);
    as.ticket_appdata = view_bytes(&appdata, in->ticket_appdata, in->ticket_appdata_len);
    const int n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(&as), pp, &kSessionItem);
    return n > 0 ? n : 0;
}

SSL_SESSION* d2i_SSL_SESSION(SSL_SESSION** a, const unsigned char** pp, long length) {
    const unsigned char* p = *pp;
    auto* as = reinterpret_cast<SessionAsn1*>(ASN1_item_decode(nullptr, &p, length, &kSessionItem));
    if (as == nullptr) return nullptr;
    const bool own = a == nullptr || *a == nullptr;
    SSL_SESSION* ret = own ? SSL_SESSION_new() : *a;
    if (ret == nullptr) {
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(as), &kSessionItem);
        return nullptr;
    }
    const bool ok = fill(ret, as);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(as), &kSessionItem);
    if (!ok) {
        if (own) SSL_SESSION_release(ret);
        return nullptr;
    }
    if (a != nullptr && *a == nullptr) *a = ret;
    *pp = p;
    return ret;
}

int PEM_write_bio_session(BIO* bp, const SSL_SESSION* ss) {
    return PEM_ASN1_write_bio(&write_der, kPemLabel, bp, ss, nullptr, nullptr, 0, nullptr, nullptr);
}

SSL_SESSION* PEM_read_bio_session(BIO* bp, SSL_SESSION** x, int (*cb)(char*, int, int, void*), void* u) {
    return static_cast<SSL_SESSION*>(PEM_ASN1_read_bio(&read_der, kPemLabel, bp, reinterpret_cast<void**>(x), cb, u));
}

}  // extern "C"
