// The default provider's RSA signatures: PKCS#1 v1.5 (DigestInfo), PSS with
// MGF1 (RFC 8017 section 8.1), ANSI X9.31 and raw RSA, over prepared
// digests or over data hashed here, for RSA and RSA-PSS keys.
#include <string.h>

#include "internal/der.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/rsa.h"
#include "internal/prov_der_algid.h"
#include "varnel/core_dispatch.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

namespace {

// Signs, verifies and recovers with the RSA key held in one context. An init call fixes key,
// operation, default padding and salt length and loads a PSS key's restrictions; parameters may
// then change padding, salt length and digests, checked against key and operation. The digest
// calls hash into mdctx and their finals hand the result to rsa_sign or rsa_verify, so both routes
// share the padding code. With no digest set, the input goes to the RSA primitive under the chosen
// padding. A min_saltlen other than -1 marks a restricted PSS key, and digest_open false bars a
// change of digest.
constexpr size_t kNameSize = 50;
constexpr size_t kPropsSize = 256;
// Used when write_algorithm_id fills in PSS parameters: the mask generator is always MGF1, and
// SHA-1 is its hash when no MGF1 digest has been recorded.
constexpr int kNidMgf1 = 911, kNidSha1 = 64;

// Owns a reference to rsa, to md and, unless mgf1_shared is set, to mgf1_md, and also owns propq,
// mdctx and tbuf. libctx is borrowed. A plain struct copy therefore duplicates pointers without
// references, which rsa_dupctx has to put right.
struct RSA_SIG_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    RSA* rsa;
    int operation;
    bool digest_open;    // no digest sign or verify is running
    bool mgf1_explicit;  // the MGF1 digest was set on its own
    bool md_named;       // a digest start names the digest: PSS takes no SHA-1 default meanwhile
    bool mgf1_shared;    // the MGF1 digest is the digest, on the digest's reference
    EVP_MD* md;
    // Null until the first digest init; update and the finals refuse to run without it. It is
    // dropped when the digest changes.
    EVP_MD_CTX* mdctx;
    // 0 while no digest is set, the only value rsa_check_padding accepts for raw RSA.
    int mdnid;
    char mdname[kNameSize];
    int pad_mode;
    EVP_MD* mgf1_md;
    int mgf1_mdnid;
    char mgf1_mdname[kNameSize];
    // Either a byte count or one of the negative RSA_PSS_SALTLEN values. Those are resolved only
    // when used, since the digest they depend on may still change.
    int saltlen;
    // -1 when the key sets no restrictions. Any other value is the least salt length allowed and
    // also makes rsa_check_padding hold both digests fixed.
    int min_saltlen;
    unsigned char* tbuf;  // modulus-sized scratch, wiped after use
};

struct PadName {
    int mode;
    const char* name;
};
// Read in both directions: rsa_set_ctx_params turns a name into a mode and pad_name a mode into a
// name.
constexpr PadName kPadNames[] = {{RSA_PKCS1_PADDING, "pkcs1"},
                                 {RSA_NO_PADDING, "none"},
                                 {RSA_X931_PADDING, "x931"},
                                 {RSA_PKCS1_PSS_PADDING, "pss"}};

void raise(int reason) { VARL_RAISE(ERR_LIB_PROV, reason); }

bool same_name_nocase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (tamzel::ascii::to_lower(*a) != tamzel::ascii::to_lower(*b)) return false;
    // The loop stops at the end of the shorter name, so equality here means both ended together:
    // "SHA1" against "sha1" is true, against "SHA12" it compares 0 with '2' and is false.
    return *a == *b;
}

// A signed decimal number: leading white space and a sign, then digits up
// to the first other character; 0 without digits.
int parse_decimal(const char* s) {
    while (tamzel::ascii::is_space(*s)) ++s;
    // "-7" is read as 7 and negated at the end. Whether the number makes sense as a salt length is
    // left to rsa_set_ctx_params.
    const bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long v = 0;
    for (; tamzel::ascii::is_digit(*s) && v < 0x7FFFFFFF; ++s) v = v * 10 + (*s - '0');
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    return static_cast<int>(neg ? -v : v);
}

// The decimal text of v into buf (12 bytes suffice).
void format_decimal(char* buf, int v) {
    // Digits come out lowest first and are then copied backwards: -20 leaves '0', '2' here and
    // becomes "-20". The longest result, "-2147483648", takes 11 characters and the terminator.
    char tmp[12];
    int n = 0;
    // Negating as unsigned is defined even for the smallest int, whose positive counterpart does
    // not fit an int.
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    // A do loop, so that 0 still yields one digit.
    do {
        tmp[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    char* o = buf;
    if (v < 0) *o++ = '-';
    while (n > 0) *o++ = tmp[--n];
    *o = 0;
}

bool is_pss_key(const RSA_SIG_CONTEXT* c) { return RSA_query_flag_bits(c->rsa, RSA_KIND_MASK) == RSA_KIND_PSS; }

// 0 without a digest, so salt limits worked out in that state leave no room for a hash.
int md_size(const RSA_SIG_CONTEXT* c) { return c->md != nullptr ? EVP_MD_get_size(c->md) : 0; }

int modulus_bytes(const RSA_SIG_CONTEXT* c) { return RSA_query_modulus_bytes(c->rsa); }

// Allocates on first use and keeps the buffer for later operations. Its size is that of the
// current key, so the buffer must go whenever the key is replaced.
bool alloc_tbuf(RSA_SIG_CONTEXT* c) {
    if (c->tbuf != nullptr) return true;
    c->tbuf = static_cast<unsigned char*>(VARL_zalloc(static_cast<size_t>(modulus_bytes(c))));
    if (c->tbuf == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// Wipes the contents but keeps the buffer, ready for the next operation.
void clean_tbuf(RSA_SIG_CONTEXT* c) {
    if (c->tbuf != nullptr) VARNEL_wipe(c->tbuf, static_cast<size_t>(modulus_bytes(c)));
}

// Takes the length from c->rsa, so it has to run while the key the buffer was made for is still
// held.
void free_tbuf(RSA_SIG_CONTEXT* c) {
    if (c->tbuf != nullptr) VARL_clear_free(c->tbuf, static_cast<size_t>(modulus_bytes(c)));
    c->tbuf = nullptr;
}

// The largest salt RFC 8017 section 9.1.1 leaves room for.
int max_saltlen(const RSA_SIG_CONTEXT* c, int mdsize) {
    int room = modulus_bytes(c) - mdsize - 2;
    // PSS encodes into one bit less than the modulus. With 2048 bits and SHA-256 the room is 256 -
    // 32 - 2 = 222. A 2049-bit modulus has 257 bytes, but its encoding fills only 256, so 223
    // drops to 222 as well.
    if (((RSA_query_bits(c->rsa) - 1) & 7) == 0) room--;
    return room;
}

// Called before a digest is taken into the context and again when parameters bring no new digest,
// so mode and digest agree whichever was set first. A null name means that this digest is not
// being changed.
bool rsa_check_padding(const RSA_SIG_CONTEXT* c, const char* mdname, const char* mgf1name, int mdnid) {
    switch (c->pad_mode) {
        case RSA_NO_PADDING:
            // Raw RSA works on a bare block and has no place for a digest.
            if (mdname != nullptr || mdnid != 0) {
                raise(PROV_R_INVALID_PADDING_MODE);
                return false;
            }
            return true;
        case RSA_X931_PADDING:
            // X9.31 appends a one-byte hash identifier to the digest, so a digest without such an
            // identifier cannot be used.
            if (RSA_X931_hash_code(mdnid) == -1) {
                raise(PROV_R_INVALID_X931_DIGEST);
                return false;
            }
            return true;
        case RSA_PKCS1_PSS_PADDING:
            // For a restricted PSS key the digests already loaded are the ones the key demands.
            // Another name passes only if it is an alias of the same digest; with none loaded, any
            // name is refused.
            if (c->min_saltlen != -1) {
                if ((mdname != nullptr && (c->md == nullptr || !EVP_MD_matches_name(c->md, mdname))) ||
                    (mgf1name != nullptr && (c->mgf1_md == nullptr || !EVP_MD_matches_name(c->mgf1_md, mgf1name)))) {
                    raise(PROV_R_DIGEST_NOT_ALLOWED);
                    return false;
                }
            }
            return true;
        default:
            return true;
    }
}

bool copy_name(char* dst, const char* src) {
    const size_t n = strlen(src);
    // With 50-byte buffers, 49 characters are the most that fit with the terminator. On failure
    // dst is left as it was.
    if (n >= kNameSize) return false;
    memcpy(dst, src, n + 1);
    return true;
}

// The caller owns the returned reference and must release it on every path that does not store it.
// Without properties of their own, fetches use the context's propq.
EVP_MD* fetch_digest(RSA_SIG_CONTEXT* c, const char* name, const char* props, int* nid) {
    EVP_MD* md = EVP_MD_obtain(c->libctx, name, props != nullptr ? props : c->propq);
    if (md == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched", name);
        return nullptr;
    }
    *nid = varl_rsa_sig_digest_nid(c->libctx, md);
    // A digest for which no positive NID comes back is refused even though it was fetched, because
    // padding checks and signatures work with the NID.
    if (*nid <= 0) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", name);
        EVP_MD_release(md);
        return nullptr;
    }
    return md;
}

// The MGF1 digest's own reference goes; one that follows the digest has none.
void release_mgf1_md(RSA_SIG_CONTEXT* c) {
    if (!c->mgf1_shared) EVP_MD_release(c->mgf1_md);
    c->mgf1_md = nullptr;
    c->mgf1_shared = false;
}

// All checks come before the first change to the context, so a failure leaves the former MGF1
// digest in place.
bool rsa_setup_mgf1_md(RSA_SIG_CONTEXT* c, const char* name, const char* props) {
    int nid = 0;
    EVP_MD* md = fetch_digest(c, name, props, &nid);
    if (md == nullptr) return false;
    if (!rsa_check_padding(c, nullptr, name, nid)) {
        EVP_MD_release(md);
        return false;
    }
    if (!copy_name(c->mgf1_mdname, name)) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", name);
        EVP_MD_release(md);
        return false;
    }
    release_mgf1_md(c);
    c->mgf1_md = md;
    c->mgf1_mdnid = nid;
    // From now on rsa_setup_md leaves the MGF1 digest alone when the main digest changes.
    c->mgf1_explicit = true;
    return true;
}

// Takes over the fetched reference as c->md, or releases it on every other path. A null name means
// no change and succeeds.
bool rsa_setup_md(RSA_SIG_CONTEXT* c, const char* name, const char* props) {
    if (name == nullptr) return true;
    int nid = 0;
    EVP_MD* md = fetch_digest(c, name, props, &nid);
    if (md == nullptr) return false;
    if (!rsa_check_padding(c, name, nullptr, nid)) {
        EVP_MD_release(md);
        return false;
    }
    // The length is tested before anything is modified, so the copy_name calls below cannot fail
    // and their results need no check.
    if (strlen(name) >= kNameSize) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", name);
        EVP_MD_release(md);
        return false;
    }
    if (!c->digest_open) {
        // A digest sign or verify is running: the digest cannot change.
        const bool same = c->mdname[0] == 0 || EVP_MD_matches_name(md, c->mdname);
        if (!same) VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest %s != %s", name, c->mdname);
        // md was fetched only for the comparison, so its reference goes either way. Naming the
        // running digest again succeeds without effect.
        EVP_MD_release(md);
        return same;
    }
    // Until an MGF1 digest is set on its own, it follows the main one, as PSS users usually
    // expect. The pointer is shared and counted once, through c->md, so release_mgf1_md must not
    // release it a second time.
    if (!c->mgf1_explicit) {
        release_mgf1_md(c);
        c->mgf1_md = md;
        c->mgf1_shared = true;
        c->mgf1_mdnid = nid;
        copy_name(c->mgf1_mdname, name);
    }
    // mdctx was set up for the former digest; the next digest init allocates a new one.
    EVP_MD_CTX_dispose(c->mdctx);
    c->mdctx = nullptr;
    EVP_MD_release(c->md);
    c->md = md;
    c->mdnid = nid;
    copy_name(c->mdname, name);
    return true;
}

// A UTF-8 value into a buffer of `size` with its terminator.
bool read_string(const VARL_PARAM* p, char* buf, size_t size) {
    if (p->data_type != VARL_PARAM_UTF8_STRING || p->data == nullptr) return false;
    // Pointing out at buf makes the reader copy into it, limited by size, instead of allocating a
    // string.
    char* out = buf;
    return VARL_PARAM_read_utf8_string(p, &out, size) == 1;
}

// Works in two stages: parameters are read and checked in locals, then padding and salt length are
// stored and the digests set up. Padding is read before the salt length and the MGF1 digest
// because both are judged by the new mode, so a single call can select PSS and set its salt
// length, in whatever order the array lists them.
int rsa_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    if (c == nullptr) return 0;
    if (params == nullptr) return 1;
    char mdname[kNameSize] = {0}, mdprops[kPropsSize] = {0};
    char mgf1name[kNameSize] = {0}, mgf1props[kPropsSize] = {0};
    bool have_md = false, have_mgf1 = false;
    // Starting from the current values lets an absent parameter keep its setting, and lets a salt
    // length be set alone once PSS is in force.
    int pad_mode = c->pad_mode;
    int saltlen = c->saltlen;

    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest")) {
        if (!read_string(p, mdname, sizeof mdname)) return 0;
        have_md = true;
        if (const VARL_PARAM* q = VARL_PARAM_find_const(params, "properties"))
            if (!read_string(q, mdprops, sizeof mdprops)) return 0;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "pad-mode")) {
        if (p->data_type == VARL_PARAM_INTEGER) {
            if (!VARL_PARAM_read_int(p, &pad_mode)) return 0;
        } else if (p->data_type == VARL_PARAM_UTF8_STRING) {
            if (p->data == nullptr) return 0;
            for (const PadName& n : kPadNames)
                if (strcmp(static_cast<const char*>(p->data), n.name) == 0) pad_mode = n.mode;
        } else {
            return 0;
        }
        const char* why = nullptr;
        bool ok = true;
        switch (pad_mode) {
            case RSA_PKCS1_OAEP_PADDING:
                ok = false;
                why = "OAEP padding not allowed for signing / verifying";
                break;
            case RSA_PKCS1_PSS_PADDING:
                // Verify-recover is left out, because PSS holds only a salted hash of the digest,
                // from which the digest cannot be read back.
                ok = (c->operation & (EVP_PKEY_OP_SIGN | EVP_PKEY_OP_VERIFY)) != 0;
                if (!ok) why = "PSS padding only allowed for sign and verify operations";
                break;
            case RSA_PKCS1_PADDING:
                // A key of the RSA-PSS type may be used with PSS alone, so this mode and the next
                // two are refused for it.
                ok = !is_pss_key(c);
                if (!ok) why = "PKCS#1 padding not allowed with RSA-PSS";
                break;
            case RSA_NO_PADDING:
                ok = !is_pss_key(c);
                if (!ok) why = "No padding not allowed with RSA-PSS";
                break;
            case RSA_X931_PADDING:
                ok = !is_pss_key(c);
                if (!ok) why = "X.931 padding not allowed with RSA-PSS";
                break;
            default:
                ok = false;
                break;
        }
        if (!ok) {
            if (why != nullptr) VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, "%s", why);
            else raise(PROV_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
            return 0;
        }
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "saltlen")) {
        if (pad_mode != RSA_PKCS1_PSS_PADDING) {
            VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_NOT_SUPPORTED,
                            "PSS saltlen can only be specified if PSS padding has been specified first");
            return 0;
        }
        if (p->data_type == VARL_PARAM_INTEGER) {
            if (!VARL_PARAM_read_int(p, &saltlen)) return 0;
        } else if (p->data_type == VARL_PARAM_UTF8_STRING && p->data != nullptr) {
            const char* s = static_cast<const char*>(p->data);
            if (strcmp(s, "digest") == 0) saltlen = RSA_PSS_SALTLEN_DIGEST;
            else if (strcmp(s, "max") == 0) saltlen = RSA_PSS_SALTLEN_MAX;
            else if (strcmp(s, "auto") == 0) saltlen = RSA_PSS_SALTLEN_AUTO;
            else saltlen = parse_decimal(s);
        } else {
            return 0;
        }
        // Byte counts and the named values all lie at or above RSA_PSS_SALTLEN_MAX; a number below
        // it means nothing.
        if (saltlen < RSA_PSS_SALTLEN_MAX) {
            raise(PROV_R_INVALID_SALT_LENGTH);
            return 0;
        }
        // With a restricted key no setting may lead below its minimum. If that is 32, a salt
        // length of 20 is refused and 32 accepted, and "digest" is refused while the digest has
        // fewer than 32 bytes.
        if (c->min_saltlen != -1) {
            // Autodetection would accept whatever salt length a signature carries, including one
            // shorter than the key's minimum.
            if (saltlen == RSA_PSS_SALTLEN_AUTO && c->operation == EVP_PKEY_OP_VERIFY) {
                VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, "Cannot use autodetected salt length");
                return 0;
            }
            if (saltlen == RSA_PSS_SALTLEN_DIGEST && md_size(c) < c->min_saltlen) {
                VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                "Should be more than %d, but would be set to match digest size (%d)", c->min_saltlen,
                                md_size(c));
                return 0;
            }
            if (saltlen >= 0 && saltlen < c->min_saltlen) {
                VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                "Should be more than %d, but would be set to %d", c->min_saltlen, saltlen);
                return 0;
            }
        }
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "mgf1-digest")) {
        if (!read_string(p, mgf1name, sizeof mgf1name)) return 0;
        have_mgf1 = true;
        if (const VARL_PARAM* q = VARL_PARAM_find_const(params, "mgf1-properties"))
            if (!read_string(q, mgf1props, sizeof mgf1props)) return 0;
        // MGF1 is part of PSS only, so naming its digest under another padding is an error.
        if (pad_mode != RSA_PKCS1_PSS_PADDING) {
            raise(PROV_R_INVALID_MGF1_MD);
            return 0;
        }
    }
    // Stored before the digests are set up, because rsa_check_padding reads the mode from the
    // context.
    c->pad_mode = pad_mode;
    c->saltlen = saltlen;
    // PSS cannot work without a digest, so SHA-1 is taken when neither the context nor this call
    // has one. md_named holds this back during a digest init, which sets up its own digest right
    // afterwards.
    if (c->md == nullptr && !have_md && !c->md_named && pad_mode == RSA_PKCS1_PSS_PADDING) {
        copy_name(mdname, "SHA1");
        have_md = true;
    }
    // The MGF1 digest goes first: it sets mgf1_explicit, and rsa_setup_md then does not replace it
    // with the main digest.
    if (have_mgf1 && !rsa_setup_mgf1_md(c, mgf1name, mgf1props[0] != 0 ? mgf1props : nullptr)) return 0;
    if (have_md) return rsa_setup_md(c, mdname, mdprops[0] != 0 ? mdprops : nullptr) ? 1 : 0;
    // Without a new digest the padding may still have changed, so the digest already set is
    // checked against it.
    return rsa_check_padding(c, nullptr, nullptr, c->mdnid) ? 1 : 0;
}

void* rsa_newctx(void* provctx, const char* propq) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<RSA_SIG_CONTEXT*>(VARL_zalloc(sizeof(RSA_SIG_CONTEXT)));
    if (c == nullptr) return nullptr;
    if (propq != nullptr && (c->propq = VARL_strdup(propq)) == nullptr) {
        VARL_free(c);
        return nullptr;
    }
    c->libctx = varl_prov_ctx_library_context(static_cast<const VARL_PROV_CONTEXT*>(provctx));
    // These three members need a non-zero start: a digest may be set, the salt length is automatic
    // and no restriction applies. The rest relies on VARL_zalloc.
    c->digest_open = true;
    c->saltlen = RSA_PSS_SALTLEN_AUTO;
    c->min_saltlen = -1;
    return c;
}

void rsa_freectx(void* vctx) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    if (c == nullptr) return;
    EVP_MD_CTX_dispose(c->mdctx);
    release_mgf1_md(c);
    EVP_MD_release(c->md);
    // Must come before RSA_release, since the length to wipe is read from the key.
    free_tbuf(c);
    RSA_release(c->rsa);
    VARL_free(c->propq);
    VARL_clear_free(c, sizeof *c);
}

// A restricted key's salt length must fit the modulus and the digest; it
// becomes the least salt length the context accepts.
bool rsa_check_parameters(RSA_SIG_CONTEXT* c, int saltlen) {
    // k - hLen, one less for a modulus of 8n + 1 bits.
    const int room = max_saltlen(c, md_size(c)) + 2;
    // With a 2048-bit key and SHA-256, room is 222 + 2 = 224. A negative length is refused too, so
    // the named values cannot become a minimum.
    if (saltlen < 0 || saltlen > room) {
        raise(PROV_R_INVALID_SALT_LENGTH);
        return false;
    }
    c->min_saltlen = saltlen;
    return true;
}

// Shared by the sign, verify and recover inits and by the digest inits. Each call resets padding
// and salt length to the key's defaults and applies the caller's parameters last, so these can
// override defaults but are still held to the key's restrictions.
int rsa_signverify_init(RSA_SIG_CONTEXT* c, void* keydata, const VARL_PARAM* params, int operation) {
    if (!varl_prov_available() || c == nullptr) return 0;
    // A null key means starting again with the key already held.
    if (keydata == nullptr && c->rsa == nullptr) return 0;
    if (keydata != nullptr) {
        auto* rsa = static_cast<RSA*>(keydata);
        // The new key is checked and retained before the old one is touched, so a refused key
        // leaves the old one usable, and passing the same key again does not free it.
        if (!varl_rsa_check_key(c->libctx, rsa, operation) || !RSA_retain(rsa)) return 0;
        // The scratch buffer is sized by the old key.
        free_tbuf(c);
        RSA_release(c->rsa);
        c->rsa = rsa;
    }
    c->operation = operation;
    c->saltlen = RSA_PSS_SALTLEN_AUTO;
    // Drops the limits of the former key. It also lets the digests of a restricted key be
    // installed below, as rsa_check_padding would otherwise compare them with the earlier ones.
    c->min_saltlen = -1;
    if (!is_pss_key(c)) {
        c->pad_mode = RSA_PKCS1_PADDING;
    } else {
        c->pad_mode = RSA_PKCS1_PSS_PADDING;
        const RSA_PSS_SETTINGS* pss = varl_rsa_peek_pss_settings(c->rsa);
        // A PSS key with empty settings is bound to PSS padding but leaves digests and salt length
        // free, so min_saltlen stays -1.
        if (pss != nullptr && !varl_rsa_pss_settings_empty(pss)) {
            const char* mdname = varl_rsa_scheme_digest_name(varl_rsa_pss_settings_hash(pss));
            const char* mgf1name = varl_rsa_scheme_digest_name(varl_rsa_pss_settings_mgf1_hash(pss));
            const int saltlen = varl_rsa_pss_settings_saltlen(pss);
            if (mdname == nullptr || mgf1name == nullptr || !copy_name(c->mdname, mdname) ||
                !copy_name(c->mgf1_mdname, mgf1name))
                return 0;
            c->saltlen = saltlen;
            // The restrictions are in force before the digest is checked
            // against them.
            c->digest_open = true;
            // MGF1 goes first, so that setting the main digest does not overwrite it; the key may
            // demand two different digests.
            if (!rsa_setup_mgf1_md(c, mgf1name, c->propq) || !rsa_setup_md(c, mdname, c->propq)) return 0;
            // Last, because it needs the digest's size and because storing min_saltlen is what
            // freezes the two digests. The parameters applied after this meet the full
            // restrictions.
            if (!rsa_check_parameters(c, saltlen)) return 0;
        }
    }
    return rsa_set_ctx_params(c, params);
}

int rsa_sign_init(void* c, void* k, const VARL_PARAM* p) {
    return rsa_signverify_init(static_cast<RSA_SIG_CONTEXT*>(c), k, p, EVP_PKEY_OP_SIGN);
}
int rsa_verify_init(void* c, void* k, const VARL_PARAM* p) {
    return rsa_signverify_init(static_cast<RSA_SIG_CONTEXT*>(c), k, p, EVP_PKEY_OP_VERIFY);
}
int rsa_verify_recover_init(void* c, void* k, const VARL_PARAM* p) {
    return rsa_signverify_init(static_cast<RSA_SIG_CONTEXT*>(c), k, p, EVP_PKEY_OP_VERIFYRECOVER);
}

// The context of an operation with a key while the provider runs, else NULL.
RSA_SIG_CONTEXT* keyed(void* vctx) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    return varl_prov_available() && c != nullptr && c->rsa != nullptr ? c : nullptr;
}

// Whether an output of `size` bytes holds `need`; raises when not.
bool output_holds(size_t size, size_t need) {
    if (size >= need) return true;
    VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "buffer size is %d, should be %d",
                    static_cast<int>(size), static_cast<int>(need));
    return false;
}

// MDC2 is singled out because its PKCS#1 signatures wrap the digest in a plain OCTET STRING rather
// than a DigestInfo.
bool is_mdc2(const RSA_SIG_CONTEXT* c) { return c->md != nullptr && EVP_MD_matches_name(c->md, "MDC2"); }

// A null sig only reports the modulus size, the length to allocate. Otherwise sigsize must cover
// the whole modulus, and *siglen is written only on success.
int rsa_sign(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* tbs,
             size_t tbslen) {
    RSA_SIG_CONTEXT* c = keyed(vctx);
    if (c == nullptr) return 0;
    const size_t k = static_cast<size_t>(modulus_bytes(c));
    if (sig == nullptr) {
        *siglen = k;
        return 1;
    }
    if (sigsize < k) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE, "is %zu, should be at least %zu", sigsize, k);
        return 0;
    }
    int ret = 0;
    if (c->md != nullptr) {
        const int mdlen = md_size(c);
        // With a digest set, tbs must be a finished digest of exactly its size: 32 bytes for
        // SHA-256, not a message.
        if (mdlen < 0 || tbslen != static_cast<size_t>(mdlen)) {
            raise(PROV_R_INVALID_DIGEST_LENGTH);
            return 0;
        }
        unsigned int sltmp = 0;
        if (is_mdc2(c)) {
            if (c->pad_mode != RSA_PKCS1_PADDING) {
                VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, "only PKCS#1 padding supported with MDC2");
                return 0;
            }
            ret = RSA_sign_ASN1_OCTET_STRING(0, tbs, static_cast<unsigned>(tbslen), sig, &sltmp, c->rsa);
            // RSA_sign_ASN1_OCTET_STRING reports success and puts the length in sltmp, whereas
            // RSA_encrypt_with_private returns the length. Moving sltmp into ret lets one check at
            // the end serve every branch.
            if (ret > 0) ret = static_cast<int>(sltmp);
        } else {
            switch (c->pad_mode) {
                case RSA_X931_PADDING:
                    // Keeps the copy below within tbuf, which has k bytes: the digest and its
                    // identifier byte must both fit.
                    if (k < tbslen + 1) {
                        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL,
                                        "RSA key size = %d, expected minimum = %d", static_cast<int>(k),
                                        static_cast<int>(tbslen + 1));
                        return 0;
                    }
                    if (!alloc_tbuf(c)) return 0;
                    memcpy(c->tbuf, tbs, tbslen);
                    // For a 32-byte digest the identifier goes to tbuf[32] and 33 bytes are
                    // signed. recover_x931 strips the same byte again.
                    c->tbuf[tbslen] = static_cast<unsigned char>(RSA_X931_hash_code(c->mdnid));
                    ret = RSA_encrypt_with_private(static_cast<int>(tbslen + 1), c->tbuf, sig, c->rsa,
                                                   RSA_X931_PADDING);
                    clean_tbuf(c);
                    break;
                case RSA_PKCS1_PSS_PADDING:
                    // Checked again at signing time, because the salt length in force need not
                    // have come through the saltlen parameter, and "digest" depends on the digest
                    // in use now. With a minimum of 32, a 20-byte digest fails here.
                    if (c->min_saltlen != -1) {
                        if (c->saltlen == RSA_PSS_SALTLEN_DIGEST && mdlen < c->min_saltlen) {
                            VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                            "minimum salt length set to %d, but the digest only gives %d",
                                            c->min_saltlen, mdlen);
                            return 0;
                        }
                        if (c->saltlen >= 0 && c->saltlen < c->min_saltlen) {
                            VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL,
                                            "minimum salt length set to %d, but the actual salt length is only set "
                                            "to %d",
                                            c->min_saltlen, c->saltlen);
                            return 0;
                        }
                    }
                    if (!alloc_tbuf(c)) return 0;
                    // PSS takes two steps: the encoded message is built in tbuf at full modulus
                    // size, then that block goes through RSA without further padding. In between,
                    // tbuf is wiped on the failure path as well.
                    if (!RSA_padding_add_PKCS1_PSS_mgf1(c->rsa, c->tbuf, tbs, c->md, c->mgf1_md, c->saltlen)) {
                        VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
                        clean_tbuf(c);
                        return 0;
                    }
                    ret = RSA_encrypt_with_private(static_cast<int>(k), c->tbuf, sig, c->rsa, RSA_NO_PADDING);
                    clean_tbuf(c);
                    break;
                case RSA_PKCS1_PADDING:
                    ret = RSA_sign(c->mdnid, tbs, static_cast<unsigned>(tbslen), sig, &sltmp, c->rsa);
                    if (ret > 0) ret = static_cast<int>(sltmp);
                    break;
                default:
                    VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                                    "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
                    return 0;
            }
        }
    } else {
        // Without a digest the caller's bytes are padded as they are, with no DigestInfo and no
        // hash identifier.
        ret = RSA_encrypt_with_private(static_cast<int>(tbslen), tbs, sig, c->rsa, c->pad_mode);
    }
    if (ret <= 0) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
        return 0;
    }
    *siglen = static_cast<size_t>(ret);
    return 1;
}

// X9.31 recovery into the scratch buffer: the digest without its trailing
// hash identifier; its length, or -1.
int recover_x931(RSA_SIG_CONTEXT* c, const unsigned char* sig, size_t siglen) {
    if (!alloc_tbuf(c)) return -1;
    int r = RSA_decrypt_with_public(static_cast<int>(siglen), sig, c->tbuf, c->rsa, RSA_X931_PADDING);
    if (r < 1) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
        return -1;
    }
    // r now is both the digest length and the index of the identifier byte: 33 recovered bytes
    // give 32, and tbuf[32] is compared.
    r--;
    // The code is compared as an int, so the -1 for a digest without an identifier never equals a
    // byte.
    if (c->tbuf[r] != RSA_X931_hash_code(c->mdnid)) {
        raise(PROV_R_ALGORITHM_MISMATCH);
        return -1;
    }
    // The identifier alone does not prove the length; a shorter or longer value in front of it is
    // rejected here.
    if (r != md_size(c)) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, "Should be %d, but got %d", md_size(c), r);
        return -1;
    }
    return r;
}

// Returns the digest a signature carries instead of comparing it. A null rout only reports the
// modulus size, an upper limit for the result. PSS falls through to the error, since its digest
// cannot be recovered.
int rsa_verify_recover(void* vctx, unsigned char* rout, size_t* routlen, size_t routsize, const unsigned char* sig,
                       size_t siglen) {
    RSA_SIG_CONTEXT* c = keyed(vctx);
    if (c == nullptr) return 0;
    const size_t k = static_cast<size_t>(modulus_bytes(c));
    if (rout == nullptr) {
        *routlen = k;
        return 1;
    }
    if (c->md != nullptr) {
        if (c->pad_mode == RSA_PKCS1_PADDING) {
            unsigned char out[64];
            size_t len = 0;
            // Without a digest to compare with, varl_rsa_verify writes the recovered one to out.
            // The caller's buffer is not touched until its size has been checked against the
            // actual length.
            if (varl_rsa_verify(c->mdnid, nullptr, 0, out, &len, sig, siglen, c->rsa) != 1) {
                VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
                return 0;
            }
            // The needed length is reported on this failure too, so the caller can come back with
            // a larger buffer.
            if (!output_holds(routsize, len)) {
                *routlen = len;
                return 0;
            }
            memcpy(rout, out, len);
            *routlen = len;
            return 1;
        }
        if (c->pad_mode == RSA_X931_PADDING) {
            const int r = recover_x931(c, sig, siglen);
            if (r < 0) return 0;
            *routlen = static_cast<size_t>(r);
            // If the caller passes the scratch buffer itself, the result is already in place.
            if (rout != c->tbuf) {
                if (!output_holds(routsize, static_cast<size_t>(r))) return 0;
                memcpy(rout, c->tbuf, static_cast<size_t>(r));
            }
            return 1;
        }
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE, "Only X.931 or PKCS#1 v1.5 padding allowed");
        return 0;
    }
    // The recovered block may fill the whole modulus, so rout must have that size before RSA
    // writes into it.
    if (!output_holds(routsize, k)) return 0;
    const int r = RSA_decrypt_with_public(static_cast<int>(siglen), sig, rout, c->rsa, c->pad_mode);
    if (r < 0) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
        return 0;
    }
    *routlen = static_cast<size_t>(r);
    return 1;
}

// Two kinds of branch: PKCS#1 and PSS decide and return inside the switch, while X9.31 and the
// case without a digest leave the recovered bytes in tbuf and their count in rslen for the
// comparison at the end.
int rsa_verify(void* vctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
    RSA_SIG_CONTEXT* c = keyed(vctx);
    if (c == nullptr) return 0;
    int rslen = 0;
    if (c->md != nullptr) {
        switch (c->pad_mode) {
            case RSA_PKCS1_PADDING:
                // Only exactly 1 is a valid signature.
                if (RSA_verify_signature(c->mdnid, tbs, static_cast<unsigned>(tbslen), sig,
                                         static_cast<unsigned>(siglen), c->rsa) != 1) {
                    VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
                    return 0;
                }
                return 1;
            case RSA_X931_PADDING:
                if ((rslen = recover_x931(c, sig, siglen)) < 0) return 0;
                break;
            case RSA_PKCS1_PSS_PADDING: {
                const int mdlen = md_size(c);
                // The PSS check is given no length for tbs, so a digest of another size has to be
                // stopped here.
                if (mdlen < 0 || tbslen != static_cast<size_t>(mdlen)) {
                    VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, "Should be %d, but got %d", mdlen,
                                    static_cast<int>(tbslen));
                    return 0;
                }
                // The encoded message comes from public values only: up to
                // 8192-bit moduli it stays on the stack.
                unsigned char em[1024];
                // A 2048-bit key needs 256 bytes and uses the stack, a 16384-bit key needs 2048
                // and goes to the heap through alloc_tbuf.
                const bool on_stack = modulus_bytes(c) <= static_cast<int>(sizeof em);
                if (!on_stack && !alloc_tbuf(c)) return 0;
                unsigned char* buf = on_stack ? em : c->tbuf;
                // Without padding removal the result is the full encoded message, which the PSS
                // check then takes apart, including the salt length when c->saltlen is automatic.
                if (RSA_decrypt_with_public(static_cast<int>(siglen), sig, buf, c->rsa, RSA_NO_PADDING) <= 0) {
                    VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
                    return 0;
                }
                const int ok = RSA_verify_PKCS1_PSS_mgf1(c->rsa, tbs, c->md, c->mgf1_md, buf, c->saltlen);
                if (!on_stack) clean_tbuf(c);
                if (ok != 1) {
                    VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
                    return 0;
                }
                return 1;
            }
            default:
                VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_PADDING_MODE,
                                "Only X.931, PKCS#1 v1.5 or PSS padding allowed");
                return 0;
        }
    } else {
        if (!alloc_tbuf(c)) return 0;
        rslen = RSA_decrypt_with_public(static_cast<int>(siglen), sig, c->tbuf, c->rsa, c->pad_mode);
        if (rslen == 0) {
            VARL_RAISE(ERR_LIB_PROV, ERR_R_RSA_LIB);
            return 0;
        }
    }
    // The sign is tested first, so a negative error result is not turned into a huge size_t. Equal
    // lengths come before memcmp, which would otherwise accept a matching prefix.
    const bool ok = rslen >= 0 && static_cast<size_t>(rslen) == tbslen && memcmp(tbs, c->tbuf, tbslen) == 0;
    clean_tbuf(c);
    return ok ? 1 : 0;
}

int rsa_digest_signverify_init(void* vctx, const char* mdname, void* keydata, const VARL_PARAM* params,
                               int operation) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available()) return 0;
    // A new digest operation: a final on a copy leaves this context's
    // digest running, and a restart may choose another digest.
    if (c != nullptr) c->digest_open = true;
    // The digest named here replaces any default the parameters would fetch.
    if (c != nullptr) c->md_named = mdname != nullptr && mdname[0] != 0;
    const bool init_ok = rsa_signverify_init(c, keydata, params, operation);
    // Cleared on failure as well, so that a later rsa_set_ctx_params gets its SHA-1 default back.
    if (c != nullptr) c->md_named = false;
    if (!init_ok) return 0;
    // The init may already have put the named digest in place, for instance from a restricted PSS
    // key, and it is then not fetched again. Any other name goes through rsa_setup_md, which
    // refuses it if the key forbids it.
    if (mdname != nullptr && (mdname[0] == 0 || !same_name_nocase(c->mdname, mdname)) &&
        !rsa_setup_md(c, mdname, c->propq))
        return 0;
    // Only now, since rsa_setup_md above would refuse a new digest while this is false.
    c->digest_open = false;
    if (c->mdctx == nullptr && (c->mdctx = EVP_MD_CTX_alloc()) == nullptr) return 0;
    // On failure the context is dropped, so that update and the finals stop at their null check
    // instead of using a half-started hash.
    if (!EVP_DigestInitParams(c->mdctx, c->md, params)) {
        EVP_MD_CTX_dispose(c->mdctx);
        c->mdctx = nullptr;
        return 0;
    }
    return 1;
}

int rsa_digest_sign_init(void* c, const char* md, void* k, const VARL_PARAM* p) {
    return rsa_digest_signverify_init(c, md, k, p, EVP_PKEY_OP_SIGN);
}
int rsa_digest_verify_init(void* c, const char* md, void* k, const VARL_PARAM* p) {
    return rsa_digest_signverify_init(c, md, k, p, EVP_PKEY_OP_VERIFY);
}

// Serves signing and verifying alike, as the direction matters only in the final.
int rsa_digest_update(void* vctx, const unsigned char* data, size_t len) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    if (c == nullptr || c->mdctx == nullptr) return 0;
    return EVP_DigestUpdate(c->mdctx, data, len);
}

int rsa_digest_sign_final(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || c == nullptr) return 0;
    // Reopened before the signature is made, so the digest may be changed after this call even if
    // signing fails.
    c->digest_open = true;
    if (c->mdctx == nullptr) return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    // A null sig is a size query: the hash is left running and can take more data, and rsa_sign
    // returns the modulus size before it looks at digest or dlen.
    if (sig != nullptr && !EVP_DigestFinal_ex(c->mdctx, digest, &dlen)) return 0;
    return rsa_sign(c, sig, siglen, sigsize, digest, dlen);
}

int rsa_digest_verify_final(void* vctx, const unsigned char* sig, size_t siglen) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || c == nullptr) return 0;
    c->digest_open = true;
    if (c->mdctx == nullptr) return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    // Unlike the sign final there is no size query, so the hash is always finished here, and dlen
    // gives rsa_verify the length it checks.
    if (!EVP_DigestFinal_ex(c->mdctx, digest, &dlen)) return 0;
    return rsa_verify(c, sig, siglen, digest, dlen);
}

void* rsa_dupctx(void* vctx) {
    const auto* src = static_cast<const RSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* d = static_cast<RSA_SIG_CONTEXT*>(VARL_zalloc(sizeof(RSA_SIG_CONTEXT)));
    if (d == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    *d = *src;
    // The struct copy has also copied pointers the new context holds no reference to. They are
    // cleared here and set again one by one as each reference is taken, so rsa_freectx can undo a
    // partial copy. tbuf stays null and is allocated when first needed.
    d->rsa = nullptr;
    d->md = d->mgf1_md = nullptr;
    d->mdctx = nullptr;
    d->tbuf = nullptr;
    d->propq = nullptr;
    // Each comma expression stores a pointer only after the step before it has succeeded. A shared
    // MGF1 digest takes no reference of its own, matching the mgf1_shared flag that came with the
    // struct copy.
    bool ok = (src->rsa == nullptr || RSA_retain(src->rsa)) &&
              ((d->rsa = src->rsa), src->md == nullptr || EVP_MD_add_ref(src->md)) &&
              ((d->md = src->md), src->mgf1_md == nullptr || src->mgf1_shared || EVP_MD_add_ref(src->mgf1_md));
    if (ok) {
        d->mgf1_md = src->mgf1_md;
        // Copies the state of a running hash, so the original and the copy can be finished
        // separately, for instance to sign a prefix and carry on.
        if (src->mdctx != nullptr)
            ok = (d->mdctx = EVP_MD_CTX_alloc()) != nullptr && EVP_MD_CTX_copy_ex(d->mdctx, src->mdctx);
        if (ok && src->propq != nullptr) ok = (d->propq = VARL_strdup(src->propq)) != nullptr;
    }
    if (!ok) {
        rsa_freectx(d);
        return nullptr;
    }
    return d;
}

// The salt length an AlgorithmIdentifier reports.
int rsa_pss_compute_saltlen(const RSA_SIG_CONTEXT* c) {
    // Turns a named setting into a number. With a 2048-bit key and SHA-256, "digest" gives 32,
    // while "auto" and "max" give 222.
    int s = c->saltlen;
    if (s == RSA_PSS_SALTLEN_DIGEST) s = md_size(c);
    else if (s == RSA_PSS_SALTLEN_AUTO || s == RSA_PSS_SALTLEN_MAX) s = max_saltlen(c, md_size(c));
    // Happens when the key is too small for the digest: 512 bits with SHA-512 leave 64 - 64 - 2 =
    // -2.
    if (s < 0) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    if (c->min_saltlen != -1 && s < c->min_saltlen) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_PSS_SALTLEN_TOO_SMALL, "minimum salt length: %d, actual salt length: %d",
                        c->min_saltlen, s);
        return -1;
    }
    return s;
}

// Encodes the algorithm with its parameters as DER, so that a verifier can learn the padding and
// digests. Only PKCS#1 and PSS have an encoding here, and every exit after the packet is opened
// must release it.
bool write_algorithm_id(const RSA_SIG_CONTEXT* c, VARL_PARAM* p) {
    unsigned char buf[128];
    WPACKET pkt{};
    if (!WPACKET_init_fixed_der(&pkt, buf, sizeof buf)) return false;
    int r = 0;
    if (c->pad_mode == RSA_PKCS1_PADDING) {
        r = varl_DER_w_rsa_sig_algid(&pkt, -1, c->mdnid);
        if (r < 0) {
            VARL_RAISE_DATA(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - md NID: %d", c->mdnid);
            WPACKET_release(&pkt);
            return false;
        }
    } else if (c->pad_mode == RSA_PKCS1_PSS_PADDING) {
        const int saltlen = rsa_pss_compute_saltlen(c);
        if (saltlen < 0) {
            WPACKET_release(&pkt);
            return false;
        }
        RSA_PSS_SETTINGS s{};
        // Each step runs only if the one before succeeded, so r is 1 only for a complete encoding.
        // The MGF1 hash is set separately, as it may differ from the main digest.
        r = varl_rsa_pss_settings_init_default(&s) && varl_rsa_pss_settings_set_hash(&s, c->mdnid) &&
            varl_rsa_pss_settings_set_maskgen(&s, kNidMgf1) &&
            varl_rsa_pss_settings_set_mgf1_hash(&s, c->mgf1_mdnid != 0 ? c->mgf1_mdnid : kNidSha1) &&
            varl_rsa_pss_settings_set_saltlen(&s, saltlen) &&
            varl_DER_w_rsa_type_algid(&pkt, -1, RSA_KIND_PSS, &s);
    } else {
        VARL_RAISE_DATA(ERR_LIB_PROV, ERR_R_UNSUPPORTED, "Algorithm ID generation - pad mode: %d", c->pad_mode);
        WPACKET_release(&pkt);
        return false;
    }
    size_t len = 0;
    if (r != 1 || !WPACKET_complete(&pkt) || !WPACKET_bytes_written(&pkt, &len)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        WPACKET_release(&pkt);
        return false;
    }
    // The encoding is taken from the packet's current position rather than from the start of buf,
    // and copied out before the packet is released.
    const unsigned char* der = WPACKET_current_position(&pkt);
    const bool ok = VARL_PARAM_write_octets(p, der, len) != 0;
    WPACKET_release(&pkt);
    return ok;
}

// Null for a mode without a name, such as the zero of a context that has not been through an init.
const char* pad_name(int mode) {
    for (const PadName& n : kPadNames)
        if (n.mode == mode) return n.name;
    return nullptr;
}

int rsa_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    if (c == nullptr) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "algorithm-id");
    if (p != nullptr && !write_algorithm_id(c, p)) return 0;
    if ((p = VARL_PARAM_find(params, "pad-mode")) != nullptr) {
        // The caller's data type picks the form: the mode's number or its name from kPadNames.
        if (p->data_type == VARL_PARAM_INTEGER) {
            if (!VARL_PARAM_write_int(p, c->pad_mode)) return 0;
        } else if (p->data_type == VARL_PARAM_UTF8_STRING) {
            const char* n = pad_name(c->pad_mode);
            if (n == nullptr) VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
            else if (!VARL_PARAM_write_utf8_string(p, n)) return 0;
        } else {
            return 0;
        }
    }
    if ((p = VARL_PARAM_find(params, "digest")) != nullptr && !VARL_PARAM_write_utf8_string(p, c->mdname)) return 0;
    if ((p = VARL_PARAM_find(params, "mgf1-digest")) != nullptr && !VARL_PARAM_write_utf8_string(p, c->mgf1_mdname))
        return 0;
    if ((p = VARL_PARAM_find(params, "saltlen")) != nullptr) {
        if (p->data_type == VARL_PARAM_INTEGER) {
            if (!VARL_PARAM_write_int(p, c->saltlen)) return 0;
        } else if (p->data_type == VARL_PARAM_UTF8_STRING) {
            char num[16];
            // Text form uses the same words rsa_set_ctx_params accepts, so a value read here can
            // be set again; a plain length such as 32 becomes "32". The integer form returns the
            // stored value, which is negative for the named settings.
            const char* v = c->saltlen == RSA_PSS_SALTLEN_AUTO     ? "auto"
                            : c->saltlen == RSA_PSS_SALTLEN_DIGEST ? "digest"
                            : c->saltlen == RSA_PSS_SALTLEN_MAX    ? "max"
                                                                   : nullptr;
            if (v == nullptr) {
                format_decimal(num, c->saltlen);
                v = num;
            }
            if (!VARL_PARAM_write_utf8_string(p, v)) return 0;
        }
    }
    return 1;
}

#define STR_PARAM(name) {name, VARL_PARAM_UTF8_STRING, nullptr, 0, VARL_PARAM_UNMODIFIED}
constexpr VARL_PARAM kGettable[] = {{"algorithm-id", VARL_PARAM_OCTET_STRING, nullptr, 0, VARL_PARAM_UNMODIFIED},
                                    STR_PARAM("pad-mode"),
                                    STR_PARAM("digest"),
                                    STR_PARAM("mgf1-digest"),
                                    STR_PARAM("saltlen"),
                                    {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kSettable[] = {STR_PARAM("digest"),      STR_PARAM("properties"),      STR_PARAM("pad-mode"),
                                    STR_PARAM("mgf1-digest"), STR_PARAM("mgf1-properties"), STR_PARAM("saltlen"),
                                    {nullptr, 0, nullptr, 0, 0}};
// Leaves out the digest and its properties, since rsa_setup_md refuses another digest while a
// digest operation runs.
constexpr VARL_PARAM kSettableRunning[] = {STR_PARAM("pad-mode"), STR_PARAM("mgf1-digest"),
                                           STR_PARAM("mgf1-properties"), STR_PARAM("saltlen"),
                                           {nullptr, 0, nullptr, 0, 0}};
#undef STR_PARAM

const VARL_PARAM* rsa_gettable_ctx_params(void*, void*) { return kGettable; }

// Without a context the full list is returned, as no digest operation can be running.
const VARL_PARAM* rsa_settable_ctx_params(void* vctx, void*) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    return c != nullptr && !c->digest_open ? kSettableRunning : kSettable;
}

// This and the setter below pass straight through to the running hash, so they fail until a digest
// init has created mdctx.
int rsa_get_ctx_md_params(void* vctx, VARL_PARAM* params) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    return c != nullptr && c->mdctx != nullptr ? EVP_MD_CTX_query_params(c->mdctx, params) : 0;
}
// Needs only the digest, not a running hash, so the list can be available before the values are.
const VARL_PARAM* rsa_gettable_ctx_md_params(void* vctx) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    return c != nullptr && c->md != nullptr ? EVP_MD_readable_ctx_params(c->md) : nullptr;
}
int rsa_set_ctx_md_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    return c != nullptr && c->mdctx != nullptr ? EVP_MD_CTX_apply_params(c->mdctx, params) : 0;
}
const VARL_PARAM* rsa_settable_ctx_md_params(void* vctx) {
    auto* c = static_cast<RSA_SIG_CONTEXT*>(vctx);
    return c != nullptr && c->md != nullptr ? EVP_MD_writable_ctx_params(c->md) : nullptr;
}

}  // namespace

// Maps function numbers to the functions above, ending at the zero entry. Numbers 9 and 13, the
// updates for signing and verifying, share rsa_digest_update.
extern "C" const VARL_DISPATCH_ENTRY varl_rsa_signature_functions[] = {
    {1, VARL_PROV_FN(&rsa_newctx)},
    {2, VARL_PROV_FN(&rsa_sign_init)},
    {3, VARL_PROV_FN(&rsa_sign)},
    {4, VARL_PROV_FN(&rsa_verify_init)},
    {5, VARL_PROV_FN(&rsa_verify)},
    {6, VARL_PROV_FN(&rsa_verify_recover_init)},
    {7, VARL_PROV_FN(&rsa_verify_recover)},
    {8, VARL_PROV_FN(&rsa_digest_sign_init)},
    {9, VARL_PROV_FN(&rsa_digest_update)},
    {10, VARL_PROV_FN(&rsa_digest_sign_final)},
    {12, VARL_PROV_FN(&rsa_digest_verify_init)},
    {13, VARL_PROV_FN(&rsa_digest_update)},
    {14, VARL_PROV_FN(&rsa_digest_verify_final)},
    {16, VARL_PROV_FN(&rsa_freectx)},
    {17, VARL_PROV_FN(&rsa_dupctx)},
    {18, VARL_PROV_FN(&rsa_get_ctx_params)},
    {19, VARL_PROV_FN(&rsa_gettable_ctx_params)},
    {20, VARL_PROV_FN(&rsa_set_ctx_params)},
    {21, VARL_PROV_FN(&rsa_settable_ctx_params)},
    {22, VARL_PROV_FN(&rsa_get_ctx_md_params)},
    {23, VARL_PROV_FN(&rsa_gettable_ctx_md_params)},
    {24, VARL_PROV_FN(&rsa_set_ctx_md_params)},
    {25, VARL_PROV_FN(&rsa_settable_ctx_md_params)},
    {0, nullptr},
};
