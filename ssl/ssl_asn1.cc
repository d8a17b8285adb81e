// The DER form of a session (a SEQUENCE of 25 fields, the later ones under
// context tags) and its PEM form "SSL SESSION PARAMETERS".
#include <cstddef>
#include <cstring>

#include "internal/asn1_codec.h"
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

// Moves the string's bytes into *dst (the string is left empty), or
// clears; a string over bytes it does not own, or with its bytes in its
// own record's block, is copied instead. False only when that copy cannot
// be made.
bool take_bytes(unsigned char** dst, size_t* dst_len, ASN1_OCTET_STRING* src, bool owned) {
    VARL_free(*dst);
    *dst = nullptr;
    *dst_len = 0;
    if (src == nullptr) return true;
    const size_t n = static_cast<size_t>(src->length);
    if (!owned || varl_asn1_string_bytes_in_room(src)) {
        // At least one byte, so an empty string stays a string.
        auto* copy = static_cast<unsigned char*>(VARL_malloc(n > 0 ? n : 1));
        if (copy == nullptr) return false;
        if (n > 0) std::memcpy(copy, src->data, n);
        *dst = copy;
        *dst_len = n;
        return true;
    }
    *dst = src->data;
    *dst_len = n;
    src->data = nullptr;
    src->length = 0;
    return true;
}

bool version_supported(int32_t v) { return (v >> 8) == 0x03 || (v >> 8) == 0xFE || v == DTLS1_BAD_VER; }

// The checks and copies of a decoded value into ret; false on failure (the
// reason raised where there is one). `owned`: the strings' bytes belong to
// the value and are taken over, else they are copied.
bool fill(SSL_SESSION* ret, SessionAsn1* as, bool owned) {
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
    if (as->master_key.length > 0 && !ssl_session_secret_room(ret, static_cast<size_t>(as->master_key.length)))
        return false;
    if (!take_id(&as->master_key, ret->master_key, &ret->master_key_length, SSL_MAX_MASTER_KEY_LENGTH)) return false;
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
    if (!take_bytes(&ret->ticket, &ret->ticket_len, as->tlsext_tick, owned)) return false;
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
    if (!take_bytes(&ret->ext.alpn_selected, &ret->ext.alpn_selected_len, as->alpn_selected, owned)) return false;
    ret->ext.max_fragment_len_mode = static_cast<uint8_t>(as->tlsext_max_fragment_len_mode);
    return take_bytes(&ret->ticket_appdata, &ret->ticket_appdata_len, as->ticket_appdata, owned);
}

// ---- The direct form ----
// The same DER written and read field by field, without the template walk,
// for every session without a peer certificate or a key argument (the
// server's sessions that go into tickets). The reader takes only the exact
// canonical form the writer makes and leaves everything else, untouched,
// to the template decoder, which then gives its own result and reasons.

enum class Num : uint8_t { kU32, kI32, kU64, kI64 };

// One field of the direct form: its context tag (-1: none), and either an
// integer (`num`, whether zero is left out) or an octet string (embedded,
// or a pointer that may be NULL).
struct DirectField {
    int8_t tag;
    bool integer;
    Num num;
    bool zero_omitted;
    bool embedded;
    size_t offset;
};

#define TAMZEL_SESS_INT(field, tag, num, z) \
    DirectField { tag, true, Num::num, z, true, offsetof(SessionAsn1, field) }
#define TAMZEL_SESS_OCTETS(field, tag, embedded) \
    DirectField { tag, false, Num::kU32, false, embedded, offsetof(SessionAsn1, field) }
// In the order of the template; key_arg ([0]) and peer ([3]) take the
// template's path and are not listed.
constexpr DirectField kDirectFields[] = {
    TAMZEL_SESS_INT(version, -1, kU32, false),
    TAMZEL_SESS_INT(ssl_version, -1, kI32, false),
    TAMZEL_SESS_OCTETS(cipher, -1, true),
    TAMZEL_SESS_OCTETS(session_id, -1, true),
    TAMZEL_SESS_OCTETS(master_key, -1, true),
    TAMZEL_SESS_INT(time, 1, kI64, true),
    TAMZEL_SESS_INT(timeout, 2, kI64, true),
    TAMZEL_SESS_OCTETS(session_id_context, 4, false),
    TAMZEL_SESS_INT(verify_result, 5, kI32, true),
    TAMZEL_SESS_OCTETS(tlsext_hostname, 6, false),
    TAMZEL_SESS_OCTETS(psk_identity_hint, 7, false),
    TAMZEL_SESS_OCTETS(psk_identity, 8, false),
    TAMZEL_SESS_INT(tlsext_tick_lifetime_hint, 9, kU64, true),
    TAMZEL_SESS_OCTETS(tlsext_tick, 10, false),
    TAMZEL_SESS_OCTETS(comp_id, 11, false),
    TAMZEL_SESS_OCTETS(srp_username, 12, false),
    TAMZEL_SESS_INT(flags, 13, kU64, true),
    TAMZEL_SESS_INT(tlsext_tick_age_add, 14, kU32, true),
    TAMZEL_SESS_INT(max_early_data, 15, kU32, true),
    TAMZEL_SESS_OCTETS(alpn_selected, 16, false),
    TAMZEL_SESS_INT(tlsext_max_fragment_len_mode, 17, kU32, true),
    TAMZEL_SESS_OCTETS(ticket_appdata, 18, false),
    TAMZEL_SESS_INT(kex_group, 19, kU32, false),
};
#undef TAMZEL_SESS_INT
#undef TAMZEL_SESS_OCTETS

constexpr unsigned char kDerInteger = 0x02, kDerOctets = 0x04, kDerSequence = 0x30, kDerContext = 0xA0;

// The value as the template's integer items see it: its magnitude and sign.
void number_of(const SessionAsn1& as, const DirectField& f, uint64_t* magnitude, bool* neg) {
    const auto* at = reinterpret_cast<const unsigned char*>(&as) + f.offset;
    int64_t v = 0;
    switch (f.num) {
    case Num::kU32: *magnitude = *reinterpret_cast<const uint32_t*>(at); *neg = false; return;
    case Num::kU64: *magnitude = *reinterpret_cast<const uint64_t*>(at); *neg = false; return;
    case Num::kI32: v = *reinterpret_cast<const int32_t*>(at); break;
    case Num::kI64: v = *reinterpret_cast<const int64_t*>(at); break;
    }
    *neg = v < 0;
    *magnitude = *neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

const ASN1_OCTET_STRING* octets_of(const SessionAsn1& as, const DirectField& f) {
    const auto* at = reinterpret_cast<const unsigned char*>(&as) + f.offset;
    if (f.embedded) return reinterpret_cast<const ASN1_OCTET_STRING*>(at);
    return *reinterpret_cast<ASN1_OCTET_STRING* const*>(at);
}

size_t length_size(size_t n) {
    size_t k = 1;
    if (n >= 0x80)
        for (size_t m = n; m != 0; m >>= 8) ++k;
    return k;
}

size_t tlv_size(size_t content) { return 1 + length_size(content) + content; }

unsigned char* put_head(unsigned char* p, unsigned char tag, size_t len) {
    *p++ = tag;
    if (len < 0x80) {
        *p++ = static_cast<unsigned char>(len);
        return p;
    }
    const size_t k = length_size(len) - 1;
    *p++ = static_cast<unsigned char>(0x80 | k);
    for (size_t i = k; i-- > 0;) *p++ = static_cast<unsigned char>(len >> (8 * i));
    return p;
}

// The content size of a field (its inner TLV under a tag), 0 when the
// field is left out.
size_t field_inner_size(const SessionAsn1& as, const DirectField& f) {
    if (f.integer) {
        uint64_t m = 0;
        bool neg = false;
        number_of(as, f, &m, &neg);
        if (f.zero_omitted && m == 0) return 0;
        return tlv_size(static_cast<size_t>(asn1_uint64_to_content(nullptr, m, neg ? 1 : 0)));
    }
    const ASN1_OCTET_STRING* os = octets_of(as, f);
    return os == nullptr ? 0 : tlv_size(static_cast<size_t>(os->length));
}

size_t field_size(const SessionAsn1& as, const DirectField& f) {
    const size_t inner = field_inner_size(as, f);
    if (inner == 0) return 0;
    return f.tag < 0 ? inner : tlv_size(inner);
}

unsigned char* put_field(unsigned char* p, const SessionAsn1& as, const DirectField& f) {
    const size_t inner = field_inner_size(as, f);
    if (inner == 0) return p;
    if (f.tag >= 0) p = put_head(p, static_cast<unsigned char>(kDerContext | f.tag), inner);
    if (f.integer) {
        uint64_t m = 0;
        bool neg = false;
        number_of(as, f, &m, &neg);
        const int n = asn1_uint64_to_content(nullptr, m, neg ? 1 : 0);
        p = put_head(p, kDerInteger, static_cast<size_t>(n));
        return p + asn1_uint64_to_content(p, m, neg ? 1 : 0);
    }
    const ASN1_OCTET_STRING* os = octets_of(as, f);
    p = put_head(p, kDerOctets, static_cast<size_t>(os->length));
    if (os->length > 0) std::memcpy(p, os->data, static_cast<size_t>(os->length));
    return p + os->length;
}

// The direct encoding's size, 0 when the value takes the template's path.
size_t direct_size(const SessionAsn1& as) {
    if (as.peer != nullptr || as.key_arg != nullptr) return 0;
    size_t content = 0;
    for (const DirectField& f : kDirectFields) content += field_size(as, f);
    const size_t total = tlv_size(content);
    return total <= 0x7fffffff ? total : 0;
}

void direct_write(const SessionAsn1& as, unsigned char* p, size_t total) {
    size_t content = 0;
    for (const DirectField& f : kDirectFields) content += field_size(as, f);
    unsigned char* q = put_head(p, kDerSequence, content);
    for (const DirectField& f : kDirectFields) q = put_field(q, as, f);
    (void)total;
}

// A reader over [p, end) that takes only minimal definite lengths.
struct DerReader {
    const unsigned char* p;
    const unsigned char* end;

    // The next element's content when its tag is `tag`; false (nothing
    // read) for another tag, a non-minimal length or one past the end.
    bool take(unsigned char tag, const unsigned char** content, size_t* len) {
        if (end - p < 2 || p[0] != tag) return false;
        const unsigned char* q = p + 1;
        size_t n = *q++;
        if (n >= 0x80) {
            const size_t k = n & 0x7f;
            if (k == 0 || k > 3 || static_cast<size_t>(end - q) < k || q[0] == 0) return false;
            n = 0;
            for (size_t i = 0; i < k; i++) n = n << 8 | *q++;
            if (n < 0x80 || length_size(n) != k + 1) return false;
        }
        if (static_cast<size_t>(end - q) < n) return false;
        *content = q;
        *len = n;
        p = q + n;
        return true;
    }
    bool next_is(unsigned char tag) const { return p < end && p[0] == tag; }
    bool done() const { return p == end; }
};

// A minimal INTEGER content as the field's type holds it; false for a form
// or value the direct reader leaves to the template.
bool read_number(const unsigned char* c, size_t n, const DirectField& f, SessionAsn1* as) {
    if (n == 0 || n > 9) return false;
    if (n > 1 && ((c[0] == 0x00 && (c[1] & 0x80) == 0) || (c[0] == 0xFF && (c[1] & 0x80) != 0))) return false;
    const bool neg = (c[0] & 0x80) != 0;
    const bool is_signed = f.num == Num::kI32 || f.num == Num::kI64;
    if (neg && !is_signed) return false;
    if (n == 9 && (is_signed || c[0] != 0)) return false;
    uint64_t v = neg ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < n; i++) v = v << 8 | c[i];
    auto* at = reinterpret_cast<unsigned char*>(as) + f.offset;
    switch (f.num) {
    case Num::kU32:
        if (v > 0xffffffffu) return false;
        *reinterpret_cast<uint32_t*>(at) = static_cast<uint32_t>(v);
        return true;
    case Num::kU64: *reinterpret_cast<uint64_t*>(at) = v; return true;
    case Num::kI32: {
        const auto sv = static_cast<int64_t>(v);
        if (sv < INT32_MIN || sv > INT32_MAX) return false;
        *reinterpret_cast<int32_t*>(at) = static_cast<int32_t>(sv);
        return true;
    }
    case Num::kI64: *reinterpret_cast<int64_t*>(at) = static_cast<int64_t>(v); return true;
    }
    return false;
}

// Reads the exact direct form into `as` (strings over the input, the
// optional ones in `store`); the byte after the session in *next. False
// when the input is anything else.
bool direct_read(const unsigned char* in, long length, SessionAsn1* as, ASN1_OCTET_STRING* store,
                 const unsigned char** next) {
    if (length <= 0) return false;
    DerReader outer{in, in + length};
    const unsigned char* body = nullptr;
    size_t body_len = 0;
    if (!outer.take(kDerSequence, &body, &body_len)) return false;
    DerReader r{body, body + body_len};
    size_t stored = 0;
    for (const DirectField& f : kDirectFields) {
        DerReader inner = r;
        if (f.tag >= 0) {
            const unsigned char* c = nullptr;
            size_t n = 0;
            if (!r.take(static_cast<unsigned char>(kDerContext | f.tag), &c, &n)) {
                // Absent; a field in a form of its own is the template's.
                if (r.next_is(static_cast<unsigned char>(kDerContext | f.tag))) return false;
                continue;
            }
            inner = DerReader{c, c + n};
        }
        const unsigned char* c = nullptr;
        size_t n = 0;
        if (!inner.take(f.integer ? kDerInteger : kDerOctets, &c, &n)) return false;
        if (f.integer) {
            if (!read_number(c, n, f, as)) return false;
        } else {
            auto* at = reinterpret_cast<unsigned char*>(as) + f.offset;
            ASN1_OCTET_STRING* os =
                f.embedded ? reinterpret_cast<ASN1_OCTET_STRING*>(at) : &store[stored++];
            view(os, c, n);
            if (!f.embedded) *reinterpret_cast<ASN1_OCTET_STRING**>(at) = os;
        }
        if (f.tag >= 0) {
            if (!inner.done()) return false;
        } else {
            r = inner;
        }
    }
    if (!r.done()) return false;
    *next = outer.p;
    return true;
}

constexpr size_t kDirectOptionalStrings = 10;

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

}  // extern "C"

namespace {

int encode_session(const SSL_SESSION* in, unsigned char** pp, bool force_template) {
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
    // The direct form when asked for the size or given room; the template
    // makes everything else (and allocates when asked to).
    if (!force_template && (pp == nullptr || *pp != nullptr)) {
        if (const size_t total = direct_size(as)) {
            if (pp != nullptr) {
                direct_write(as, *pp, total);
                *pp += total;
            }
            return static_cast<int>(total);
        }
    }
    const int n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(&as), pp, &kSessionItem);
    return n > 0 ? n : 0;
}

SSL_SESSION* decode_session(SSL_SESSION** a, const unsigned char** pp, long length, bool force_template) {
    const unsigned char* p = *pp;
    SessionAsn1 direct{};
    ASN1_OCTET_STRING store[kDirectOptionalStrings];
    const bool is_direct = !force_template && direct_read(p, length, &direct, store, &p);
    SessionAsn1* as = &direct;
    if (!is_direct) {
        p = *pp;
        as = reinterpret_cast<SessionAsn1*>(ASN1_item_decode(nullptr, &p, length, &kSessionItem));
        if (as == nullptr) return nullptr;
    }
    const auto release = [&] {
        if (!is_direct) ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(as), &kSessionItem);
    };
    const bool own = a == nullptr || *a == nullptr;
    SSL_SESSION* ret = own ? SSL_SESSION_new() : *a;
    if (ret == nullptr) {
        release();
        return nullptr;
    }
    const bool ok = fill(ret, as, !is_direct);
    release();
    if (!ok) {
        if (own) SSL_SESSION_release(ret);
        return nullptr;
    }
    if (a != nullptr && *a == nullptr) *a = ret;
    *pp = p;
    return ret;
}

}  // namespace

extern "C" {

int i2d_SSL_SESSION(const SSL_SESSION* in, unsigned char** pp) { return encode_session(in, pp, false); }

SSL_SESSION* d2i_SSL_SESSION(SSL_SESSION** a, const unsigned char** pp, long length) {
    return decode_session(a, pp, length, false);
}

int ssl_session_encode_by_template(const SSL_SESSION* in, unsigned char** pp) { return encode_session(in, pp, true); }

SSL_SESSION* ssl_session_decode_by_template(SSL_SESSION** a, const unsigned char** pp, long length) {
    return decode_session(a, pp, length, true);
}

int PEM_write_bio_session(BIO* bp, const SSL_SESSION* ss) {
    return PEM_ASN1_write_bio(&write_der, kPemLabel, bp, ss, nullptr, nullptr, 0, nullptr, nullptr);
}

SSL_SESSION* PEM_read_bio_session(BIO* bp, SSL_SESSION** x, int (*cb)(char*, int, int, void*), void* u) {
    return static_cast<SSL_SESSION*>(PEM_ASN1_read_bio(&read_der, kPemLabel, bp, reinterpret_cast<void**>(x), cb, u));
}

}  // extern "C"
