// MIME headers of S/MIME messages, and the text/plain extractor.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_mime.h"
#include "internal/call.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/evp_filters.h"
#include "varnel/objects.h"
#include "varnel/rand.h"

namespace {

using tamzel::ascii::is_space;

constexpr int kLineBuf = 1024;

char* lower_copy(const char* s) {
    if (s == nullptr) return nullptr;
    char* c = VARL_strdup(s);
    if (c != nullptr)
        for (char* p = c; *p; ++p) *p = static_cast<char>(tamzel::ascii::to_lower(*p));
    return c;
}

// Leading blanks and one leading quote go; a quote as the last character
// leaves nothing.
char* strip_start(char* name) {
    for (char* p = name; *p; ++p) {
        if (*p == '"') return p[1] ? p + 1 : nullptr;
        if (!is_space(*p)) return p;
    }
    return nullptr;
}

// Trailing blanks and one trailing quote go; a quote just after the first
// character leaves nothing.
char* strip_end(char* name) {
    if (name == nullptr) return nullptr;
    for (char* p = name + std::strlen(name); p-- > name;) {
        if (*p == '"') {
            if (p - 1 == name) return nullptr;
            *p = '\0';
            return name;
        }
        if (!is_space(*p)) return name;
        *p = '\0';
    }
    return nullptr;
}

char* strip_ends(char* name) { return strip_end(strip_start(name)); }

void param_free(void* p) {
    auto* m = static_cast<MIME_PARAM*>(p);
    VARL_free(m->param_name);
    VARL_free(m->param_value);
    VARL_free(m);
}

void header_free(void* p) {
    auto* h = static_cast<MIME_HEADER*>(p);
    if (h == nullptr) return;
    VARL_free(h->name);
    VARL_free(h->value);
    VARNEL_sk_release_all(h->params, param_free);
    VARL_free(h);
}

MIME_HEADER* header_new(const char* name, const char* value) {
    auto* h = static_cast<MIME_HEADER*>(VARL_zalloc(sizeof(MIME_HEADER)));
    if (h == nullptr) return nullptr;
    h->name = lower_copy(name);
    h->value = lower_copy(value);
    h->params = VARNEL_sk_create_empty();
    if ((name && !h->name) || (value && !h->value) || !h->params) {
        header_free(h);
        return nullptr;
    }
    return h;
}

void param_add(MIME_HEADER* h, const char* name, const char* value) {
    if (h == nullptr) return;
    auto* m = static_cast<MIME_PARAM*>(VARL_zalloc(sizeof(MIME_PARAM)));
    if (m == nullptr) return;
    m->param_name = lower_copy(name);
    m->param_value = value ? VARL_strdup(value) : nullptr;
    if ((name && !m->param_name) || (value && !m->param_value) || VARNEL_sk_append(h->params, m) <= 0)
        param_free(m);
}

// One line of any length into *buf (grown as needed); its length, or 0 at
// the end of the input.
int read_line(BIO* in, char** buf, int* cap) {
    int len = 0;
    for (;;) {
        if (*cap - len < kLineBuf) {
            auto* b = static_cast<char*>(VARL_realloc(*buf, static_cast<size_t>(*cap) + kLineBuf));
            if (b == nullptr) return -1;
            *buf = b;
            *cap += kLineBuf;
        }
        int n = BIO_gets(in, *buf + len, kLineBuf);
        if (n <= 0) return len;
        len += n;
        if ((*buf)[len - 1] == '\n') return len;
    }
}


constexpr int kBinary = 0x80;
constexpr int kCrlfEol = 0x800;
constexpr int kAsciiCrlf = 0x80000;

// The line without its end (read backwards); *eol tells whether it had one.
int strip_eol(const char* line, int len, int flags, bool* eol) {
    bool e = false;
    if (flags & kBinary) {
        if (flags & kCrlfEol) {
            if (len >= 2 && line[len - 2] == '\r' && line[len - 1] == '\n') {
                len -= 2;
                e = true;
            }
        } else if (len >= 1 && line[len - 1] == '\n') {
            --len;
            e = true;
        }
        *eol = e;
        return len;
    }
    for (; len > 0; --len) {
        char c = line[len - 1];
        if (c == '\n') e = true;
        else if (c == '\r') continue;
        else if (!((flags & kAsciiCrlf) && e && c == ' ')) break;
    }
    *eol = e;
    return len;
}

void release_bio(void* b) { BIO_release(static_cast<BIO*>(b)); }

// The parts between "--boundary" lines up to "--boundary--", each in a
// memory BIO; 0 when the closing line is missing.
int mime_split_multipart(BIO* bio, int flags, const char* bound, VARNEL_PTR_STACK* parts) {
    size_t blen = std::strlen(bound);
    char line[kLineBuf];
    int len;
    int part = 0;
    bool first = false, eol = false;
    BIO* bpart = nullptr;
    while ((len = BIO_gets(bio, line, kLineBuf)) > 0) {
        if (static_cast<size_t>(len) >= blen + 2 && line[0] == '-' && line[1] == '-' &&
            std::strncmp(line + 2, bound, blen) == 0) {
            if (std::strncmp(line + 2 + blen, "--", 2) == 0) {
                if (bpart != nullptr && VARNEL_sk_append(parts, bpart) <= 0) {
                    BIO_release(bpart);
                    return 0;
                }
                return 1;
            }
            ++part;
            first = true;
        } else if (part > 0) {
            bool next_eol;
            len = strip_eol(line, len, flags, &next_eol);
            if (first) {
                first = false;
                if (bpart != nullptr && VARNEL_sk_append(parts, bpart) <= 0) {
                    BIO_release(bpart);
                    return 0;
                }
                bpart = BIO_create(BIO_sink_memory());
                if (bpart == nullptr) return 0;
                BIO_ctrl(bpart, BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr);
            } else if (eol) {
                const char* e = (!(flags & kBinary) || (flags & kCrlfEol)) ? "\r\n" : "\n";
                BIO_write_bytes(bpart, e, static_cast<int>(std::strlen(e)));
            }
            eol = next_eol;
            if (len > 0) BIO_write_bytes(bpart, line, len);
        }
    }
    BIO_release(bpart);
    return 0;
}

ASN1_VALUE* b64_read_asn1(BIO* bio, const ASN1_ITEM_DEF* it, ASN1_VALUE** x, VARL_LIBRARY_CONTEXT* libctx,
                          const char* propq) {
    BIO* b64 = BIO_create(BIO_filter_base64());
    if (b64 == nullptr) {
        ASN1_RAISE_AS("b64_read_asn1", ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    BIO* chain = BIO_chain_append(b64, bio);
    ASN1_VALUE* val = ASN1_item_decode_bio_ex(it, chain, x, libctx, propq);
    if (val == nullptr) ASN1_RAISE_AS("b64_read_asn1", ASN1_R_DECODE_ERROR);
    BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr);
    BIO_unlink(b64);
    BIO_release(b64);
    return val;
}

bool is_type(const char* v, const char* a, const char* b) { return std::strcmp(v, a) == 0 || std::strcmp(v, b) == 0; }

enum State { kName, kValue, kComment, kParamName, kParamValue, kQuote };

}  // namespace

extern "C" {

void mime_headers_free(VARNEL_PTR_STACK* headers) { VARNEL_sk_release_all(headers, header_free); }

VARNEL_PTR_STACK* mime_read_headers(BIO* in) {
    VARNEL_PTR_STACK* headers = VARNEL_sk_create_empty();
    if (headers == nullptr) return nullptr;
    char* line = nullptr;
    int cap = 0;
    MIME_HEADER* mhdr = nullptr;
    bool failed = false;
    int len;
    while ((len = read_line(in, &line, &cap)) > 0) {
        if (line[0] == '\0' || line[0] == '\n' || line[0] == '\r') break;
        State state = mhdr != nullptr && is_space(line[0]) ? kParamName : kName;
        State saved = state;
        char* ntmp = nullptr;
        char* q = line;
        char* p = line;
        for (; *p && *p != '\r' && *p != '\n'; ++p) {
            char c = *p;
            switch (state) {
            case kName:
                if (c == ':') {
                    *p = '\0';
                    ntmp = strip_ends(q);
                    q = p + 1;
                    state = kValue;
                }
                break;
            case kValue:
                if (c == ';') {
                    *p = '\0';
                    mhdr = header_new(ntmp, strip_ends(q));
                    if (mhdr == nullptr || VARNEL_sk_append(headers, mhdr) <= 0) {
                        header_free(mhdr);
                        failed = true;
                    }
                    ntmp = nullptr;
                    q = p + 1;
                    state = kParamName;
                } else if (c == '(') {
                    saved = state;
                    state = kComment;
                }
                break;
            case kComment:
                if (c == ')') state = saved;
                break;
            case kParamName:
                if (c == '=') {
                    *p = '\0';
                    ntmp = strip_ends(q);
                    q = p + 1;
                    state = kParamValue;
                }
                break;
            case kParamValue:
                if (c == ';') {
                    *p = '\0';
                    param_add(mhdr, ntmp, strip_ends(q));
                    ntmp = nullptr;
                    q = p + 1;
                    state = kParamName;
                } else if (c == '"') {
                    state = kQuote;
                } else if (c == '(') {
                    saved = state;
                    state = kComment;
                }
                break;
            case kQuote:
                if (c == '"') state = kParamValue;
                break;
            }
            if (failed) break;
        }
        if (failed) break;
        *p = '\0';
        if (state == kValue) {
            mhdr = header_new(ntmp, strip_ends(q));
            if (mhdr == nullptr || VARNEL_sk_append(headers, mhdr) <= 0) {
                header_free(mhdr);
                failed = true;
                break;
            }
        } else if (state == kParamValue) {
            param_add(mhdr, ntmp, strip_ends(q));
        }
    }
    VARL_free(line);
    if (failed || len < 0) {
        mime_headers_free(headers);
        return nullptr;
    }
    return headers;
}

const MIME_HEADER* mime_header_find(const VARNEL_PTR_STACK* headers, const char* name) {
    for (int i = 0; i < tamzel::Stack<MIME_HEADER>::count(headers); ++i) {
        const MIME_HEADER* h = tamzel::Stack<MIME_HEADER>::value(headers, i);
        if (h->name != nullptr && std::strcmp(h->name, name) == 0) return h;
    }
    return nullptr;
}

const MIME_PARAM* mime_param_find(const MIME_HEADER* header, const char* name) {
    for (int i = 0; i < tamzel::Stack<MIME_PARAM>::count(header->params); ++i) {
        const MIME_PARAM* m = tamzel::Stack<MIME_PARAM>::value(header->params, i);
        if (m->param_name != nullptr && std::strcmp(m->param_name, name) == 0) return m;
    }
    return nullptr;
}

ASN1_VALUE* SMIME_read_ASN1_ex(BIO* bio, int flags, BIO** bcont, const ASN1_ITEM_DEF* it, ASN1_VALUE** x,
                               VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    constexpr const char* kFunc = "SMIME_read_ASN1_ex";
    if (bcont != nullptr) *bcont = nullptr;
    VARNEL_PTR_STACK* headers = mime_read_headers(bio);
    if (headers == nullptr) {
        ASN1_RAISE_AS(kFunc, ASN1_R_MIME_PARSE_ERROR);
        return nullptr;
    }
    const MIME_HEADER* hdr = mime_header_find(headers, "content-type");
    if (hdr == nullptr || hdr->value == nullptr) {
        mime_headers_free(headers);
        ASN1_RAISE_AS(kFunc, ASN1_R_NO_CONTENT_TYPE);
        return nullptr;
    }
    if (std::strcmp(hdr->value, "multipart/signed") == 0) {
        const MIME_PARAM* prm = mime_param_find(hdr, "boundary");
        if (prm == nullptr || prm->param_value == nullptr) {
            mime_headers_free(headers);
            ASN1_RAISE_AS(kFunc, ASN1_R_NO_MULTIPART_BOUNDARY);
            return nullptr;
        }
        VARNEL_PTR_STACK* parts = VARNEL_sk_create_empty();
        int ok = parts != nullptr && mime_split_multipart(bio, flags, prm->param_value, parts);
        mime_headers_free(headers);
        if (!ok || VARNEL_sk_count(parts) != 2) {
            ASN1_RAISE_AS(kFunc, ASN1_R_NO_MULTIPART_BODY_FAILURE);
            VARNEL_sk_release_all(parts, release_bio);
            return nullptr;
        }
        BIO* asnin = static_cast<BIO*>(VARNEL_sk_value(parts, 1));
        headers = mime_read_headers(asnin);
        ASN1_VALUE* val = nullptr;
        if (headers == nullptr) {
            ASN1_RAISE_AS(kFunc, ASN1_R_MIME_SIG_PARSE_ERROR);
        } else if ((hdr = mime_header_find(headers, "content-type")) == nullptr || hdr->value == nullptr) {
            ASN1_RAISE_AS(kFunc, ASN1_R_NO_SIG_CONTENT_TYPE);
        } else if (!is_type(hdr->value, "application/x-pkcs7-signature", "application/pkcs7-signature")) {
            VARL_RAISE_DATA_AS(kFunc, ERR_LIB_ASN1, ASN1_R_SIG_INVALID_MIME_TYPE, "type: %s", hdr->value);
        } else if ((val = b64_read_asn1(asnin, it, x, libctx, propq)) == nullptr) {
            ASN1_RAISE_AS(kFunc, ASN1_R_ASN1_SIG_PARSE_ERROR);
        }
        mime_headers_free(headers);
        if (val != nullptr && bcont != nullptr) {
            *bcont = static_cast<BIO*>(VARNEL_sk_value(parts, 0));
            VARNEL_sk_delete(parts, 0);
        }
        VARNEL_sk_release_all(parts, release_bio);
        return val;
    }
    if (!is_type(hdr->value, "application/x-pkcs7-mime", "application/pkcs7-mime")) {
        VARL_RAISE_DATA_AS(kFunc, ERR_LIB_ASN1, ASN1_R_INVALID_MIME_TYPE, "type: %s", hdr->value);
        mime_headers_free(headers);
        return nullptr;
    }
    mime_headers_free(headers);
    ASN1_VALUE* val = b64_read_asn1(bio, it, x, libctx, propq);
    if (val == nullptr) ASN1_RAISE_AS(kFunc, ASN1_R_ASN1_PARSE_ERROR);
    return val;
}

ASN1_VALUE* SMIME_read_ASN1_default(BIO* bio, BIO** bcont, const ASN1_ITEM_DEF* it) {
    return SMIME_read_ASN1_ex(bio, 0, bcont, it, nullptr, nullptr, nullptr);
}

int SMIME_crlf_copy(BIO* in, BIO* out, int flags) {
    if (flags & kBinary) {
        // Bytes as they are: large pieces straight to the output.
        constexpr int kPiece = 16384;
        char* piece = static_cast<char*>(VARL_malloc(kPiece));
        if (piece == nullptr) {
            ASN1_RAISE_AS("SMIME_crlf_copy", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        int len;
        bool ok = true;
        while (ok && (len = BIO_read_bytes(in, piece, kPiece)) > 0) {
            for (int off = 0; ok && off < len;) {
                const int w = BIO_write_bytes(out, piece + off, len - off);
                ok = w > 0;
                off += ok ? w : 0;
            }
        }
        if (ok) BIO_ctrl(out, BIO_CTRL_FLUSH, 0, nullptr);
        VARL_free(piece);
        return ok ? 1 : 0;
    }
    BIO* bf = BIO_create(BIO_filter_buffer());
    if (bf == nullptr) {
        ASN1_RAISE_AS("SMIME_crlf_copy", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BIO* chain = BIO_chain_append(bf, out);
    char line[kLineBuf];
    int len;
    {
        int held = 0;  // empty lines not yet written
        if (flags & 0x1) BIO_puts(chain, "Content-Type: text/plain\r\n\r\n");
        while ((len = BIO_gets(in, line, kLineBuf)) > 0) {
            bool eol;
            len = strip_eol(line, len, flags, &eol);
            if (len > 0) {
                if (flags & kAsciiCrlf) {
                    for (; held > 0; --held) BIO_write_bytes(chain, "\r\n", 2);
                }
                BIO_write_bytes(chain, line, len);
                if (eol) BIO_write_bytes(chain, "\r\n", 2);
            } else if (flags & kAsciiCrlf) {
                ++held;
            } else if (eol) {
                BIO_write_bytes(chain, "\r\n", 2);
            }
        }
    }
    BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr);
    BIO_unlink(bf);
    BIO_release(bf);
    return 1;
}

int SMIME_text(BIO* in, BIO* out) {
    VARNEL_PTR_STACK* headers = mime_read_headers(in);
    if (headers == nullptr) {
        ASN1_RAISE_AS("SMIME_text", ASN1_R_MIME_PARSE_ERROR);
        return 0;
    }
    const MIME_HEADER* ct = mime_header_find(headers, "content-type");
    if (ct == nullptr || ct->value == nullptr) {
        ASN1_RAISE_AS("SMIME_text", ASN1_R_MIME_NO_CONTENT_TYPE);
        mime_headers_free(headers);
        return 0;
    }
    if (std::strcmp(ct->value, "text/plain") != 0) {
        VARL_RAISE_DATA_AS("SMIME_text", ERR_LIB_ASN1, ASN1_R_INVALID_MIME_TYPE, "type: %s", ct->value);
        mime_headers_free(headers);
        return 0;
    }
    mime_headers_free(headers);
    char buf[4096];
    int n;
    while ((n = BIO_read_bytes(in, buf, sizeof buf)) > 0)
        if (BIO_write_bytes(out, buf, n) != n) return 0;
    return n == 0;
}

}  // extern "C"

namespace {

// Writing flags.
constexpr int kDetached = 0x40;
constexpr int kOldMime = 0x400;
constexpr int kStream = 0x1000;
constexpr int kProcessed = 0x8000;

// Digests with their own micalg names, and the content types of one-part messages.
constexpr int kNidMd5 = 4;
constexpr int kNidSha1 = 64;
constexpr int kNidSha256 = 672;
constexpr int kNidSha384 = 673;
constexpr int kNidSha512 = 674;
constexpr int kNidGost94 = 809;
constexpr int kNidGost12_256 = 982;
constexpr int kNidGost12_512 = 983;
constexpr int kNidSigned = 22;
constexpr int kNidEnveloped = 23;
constexpr int kNidReceipt = 204;
constexpr int kNidCompressed = 786;

// Releases the BIOs from `b` down to, not including, `stop`.
void release_down_to(BIO* b, BIO* stop) {
    while (b != nullptr && b != stop) {
        BIO* next = BIO_unlink(b);
        BIO_release(b);
        b = next;
    }
}

// The micalg list of a multipart/signed header; 1 or 0.
int write_micalg(BIO* out, const VARNEL_PTR_STACK* mdalgs) {
    int have_unknown = 0;
    int write_comma = 0;
    for (int i = 0; i < VARNEL_sk_count(mdalgs); i++) {
        if (write_comma) BIO_write_bytes(out, ",", 1);
        write_comma = 1;
        const auto* alg = static_cast<const X509_ALGOR*>(VARNEL_sk_value(mdalgs, i));
        const EVP_MD* md = EVP_find_digest_by_name(OBJ_nid2sn(OBJ_object_to_nid(alg->algorithm)));
        auto ctrl = md != nullptr ? EVP_MD_app_get_ctrl(md) : nullptr;
        if (ctrl != nullptr) {
            char* micstr = nullptr;
            int rv = tamzel::call(ctrl, static_cast<EVP_MD_CTX*>(nullptr), 2, 0, static_cast<void*>(&micstr));
            if (rv > 0) {
                BIO_puts(out, micstr);
                VARL_free(micstr);
                continue;
            }
            if (rv != -2) return 1;
        }
        switch (md != nullptr ? EVP_MD_nid_of(md) : 0) {
        case kNidMd5: BIO_puts(out, "md5"); break;
        case kNidSha1: BIO_puts(out, "sha1"); break;
        case kNidSha256: BIO_puts(out, "sha-256"); break;
        case kNidSha384: BIO_puts(out, "sha-384"); break;
        case kNidSha512: BIO_puts(out, "sha-512"); break;
        case kNidGost94: BIO_puts(out, "gostr3411-94"); return 1;
        case kNidGost12_256: BIO_puts(out, "gostr3411-2012-256"); return 1;
        case kNidGost12_512: BIO_puts(out, "gostr3411-2012-512"); return 1;
        default:
            if (have_unknown) {
                write_comma = 0;
            } else {
                BIO_puts(out, "unknown");
                have_unknown = 1;
            }
            break;
        }
    }
    return 1;
}

// The content part of a multipart/signed message, through the item's
// detached-content events unless the content is processed already.
int asn1_output_data(BIO* out, BIO* data, ASN1_VALUE* val, int flags, const ASN1_ITEM_DEF* it) {
    if (flags & kProcessed) return SMIME_crlf_copy(data, out, flags);
    const auto* hooks = static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
    if (hooks == nullptr || hooks->callback == nullptr) {
        ASN1_RAISE_AS("asn1_output_data", ASN1_R_STREAMING_NOT_SUPPORTED);
        return 0;
    }
    ASN1_STREAMING_CTX sarg{out, nullptr, nullptr};
    if (tamzel::call(hooks->callback, ASN1_EVENT_DETACHED_BEFORE, &val, it, static_cast<void*>(&sarg)) <= 0) return 0;
    int rv = SMIME_crlf_copy(data, sarg.ndef_bio, flags);
    int ret = tamzel::call(hooks->callback, ASN1_EVENT_DETACHED_AFTER, &val, it, static_cast<void*>(&sarg));
    release_down_to(sarg.ndef_bio, out);
    return rv && ret > 0;
}

}  // namespace

extern "C" {

int i2d_ASN1_bio_stream(BIO* out, ASN1_VALUE* val, BIO* in, int flags, const ASN1_ITEM_DEF* it) {
    if (!(flags & kStream)) return ASN1_item_i2d_bio(it, out, val);
    BIO* bio = BIO_new_NDEF(out, val, it);
    if (bio == nullptr) {
        ASN1_RAISE_AS("i2d_ASN1_bio_stream", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int r = SMIME_crlf_copy(in, bio, flags);
    (void)BIO_ctrl(bio, BIO_CTRL_FLUSH, 0, nullptr);
    release_down_to(bio, out);
    return r;
}

int B64_write_ASN1(BIO* out, ASN1_VALUE* val, BIO* in, int flags, const ASN1_ITEM_DEF* it) {
    BIO* b64 = BIO_create(BIO_filter_base64());
    if (b64 == nullptr) {
        ASN1_RAISE_AS("B64_write_ASN1", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    out = BIO_chain_append(b64, out);
    int r = i2d_ASN1_bio_stream(out, val, in, flags, it);
    (void)BIO_ctrl(out, BIO_CTRL_FLUSH, 0, nullptr);
    BIO_unlink(out);
    BIO_release(b64);
    return r;
}

int PEM_armour_ASN1_stream(BIO* out, ASN1_VALUE* val, BIO* in, int flags, const char* hdr, const ASN1_ITEM_DEF* it) {
    BIO_format(out, "-----BEGIN %s-----\n", hdr);
    int r = B64_write_ASN1(out, val, in, flags, it);
    BIO_format(out, "-----END %s-----\n", hdr);
    return r;
}

int SMIME_output_ASN1_ex(BIO* bio, ASN1_VALUE* val, BIO* data, int flags, int ctype_nid, int econt_nid,
                         const VARNEL_PTR_STACK* mdalgs, const ASN1_ITEM_DEF* it, VARL_LIBRARY_CONTEXT* libctx) {
    const char* mime_eol = (flags & kCrlfEol) ? "\r\n" : "\n";
    const char* mime_prefix = (flags & kOldMime) ? "application/x-pkcs7-" : "application/pkcs7-";
    if ((flags & kDetached) && data != nullptr) {
        unsigned char rnd[32];
        char bound[33];
        if (RAND_bytes_ex(libctx, rnd, sizeof rnd, 0) <= 0) return 0;
        for (int i = 0; i < 32; i++) bound[i] = "0123456789ABCDEF"[rnd[i] & 0xf];
        bound[32] = 0;
        BIO_format(bio, "MIME-Version: 1.0%s", mime_eol);
        BIO_format(bio, "Content-Type: multipart/signed;");
        BIO_format(bio, " protocol=\"%ssignature\";", mime_prefix);
        BIO_puts(bio, " micalg=\"");
        write_micalg(bio, mdalgs);
        BIO_format(bio, "\"; boundary=\"----%s\"%s%s", bound, mime_eol, mime_eol);
        BIO_format(bio, "This is an S/MIME signed message%s%s", mime_eol, mime_eol);
        BIO_format(bio, "------%s%s", bound, mime_eol);
        if (!asn1_output_data(bio, data, val, flags, it)) return 0;
        BIO_format(bio, "%s------%s%s", mime_eol, bound, mime_eol);
        BIO_format(bio, "Content-Type: %ssignature;", mime_prefix);
        BIO_format(bio, " name=\"smime.p7s\"%s", mime_eol);
        BIO_format(bio, "Content-Transfer-Encoding: base64%s", mime_eol);
        BIO_format(bio, "Content-Disposition: attachment;");
        BIO_format(bio, " filename=\"smime.p7s\"%s%s", mime_eol, mime_eol);
        if (!B64_write_ASN1(bio, val, nullptr, 0, it)) return 0;
        BIO_format(bio, "%s------%s--%s%s", mime_eol, bound, mime_eol, mime_eol);
        return 1;
    }
    const char* msg_type = nullptr;
    const char* cname = "smime.p7m";
    if (ctype_nid == kNidEnveloped) {
        msg_type = "enveloped-data";
    } else if (ctype_nid == kNidSigned) {
        if (econt_nid == kNidReceipt)
            msg_type = "signed-receipt";
        else if (mdalgs != nullptr)
            msg_type = "signed-data";
        else
            msg_type = "certs-only";
    } else if (ctype_nid == kNidCompressed) {
        msg_type = "compressed-data";
        cname = "smime.p7z";
    }
    BIO_format(bio, "MIME-Version: 1.0%s", mime_eol);
    BIO_format(bio, "Content-Disposition: attachment;");
    BIO_format(bio, " filename=\"%s\"%s", cname, mime_eol);
    BIO_format(bio, "Content-Type: %smime;", mime_prefix);
    if (msg_type != nullptr) BIO_format(bio, " smime-type=%s;", msg_type);
    BIO_format(bio, " name=\"%s\"%s", cname, mime_eol);
    BIO_format(bio, "Content-Transfer-Encoding: base64%s%s", mime_eol, mime_eol);
    if (!B64_write_ASN1(bio, val, data, flags, it)) return 0;
    BIO_format(bio, "%s", mime_eol);
    return 1;
}

int SMIME_output_ASN1_default(BIO* bio, ASN1_VALUE* val, BIO* data, int flags, int ctype_nid, int econt_nid,
                              const VARNEL_PTR_STACK* mdalgs, const ASN1_ITEM_DEF* it) {
    return SMIME_output_ASN1_ex(bio, val, data, flags, ctype_nid, econt_nid, mdalgs, it, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(SMIME_text, SMIME_text);
TAMZEL_SLOT(SMIME_crlf_copy, SMIME_crlf_copy);
TAMZEL_SLOT(SMIME_read_ASN1_ex, SMIME_read_ASN1_ex);
TAMZEL_SLOT(SMIME_read_ASN1_default, SMIME_read_ASN1_default);
TAMZEL_SLOT(SMIME_output_ASN1_ex, SMIME_output_ASN1_ex);
TAMZEL_SLOT(SMIME_output_ASN1_default, SMIME_output_ASN1_default);
TAMZEL_SLOT(i2d_ASN1_bio_stream, i2d_ASN1_bio_stream);
TAMZEL_SLOT(PEM_armour_ASN1_stream, PEM_armour_ASN1_stream);
