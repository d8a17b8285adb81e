// The algorithms behind a context's suites, obtained once when the context
// is made: a cipher handle per encryption bit, a digest handle and MAC
// secret size per digest row, the MAC key types, and the masks of the bits
// the context cannot serve (the rule words and suite lists leave those out).
#include "internal/err.h"
#include "internal/ssl_impl.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

namespace {

// Fills a context with the cipher and digest handles its suites need, and records in disabled
// masks what the providers cannot supply. ssl_load_suite_algorithms must run first, because the
// session lookup, the digest getters and the certificate slot check read the tables and masks it
// leaves in the context. For a session, the suite's cipher and MAC bits are turned into row
// numbers, and those rows yield handles with a reference taken for the caller. Record overhead is
// worked out from the suite alone, without a context. The handshake and PRF digests come from a
// pair of row numbers packed in the suite and adjusted for the protocol version.
constexpr int kNidHmac = 855;
// MAC key type of each digest row: HMAC, or 0 for the GOST MAC rows and the
// rows that carry no record MAC.
constexpr int kMacKeyTypes[SSL_MD_NUM_IDX] = {kNidHmac, kNidHmac, kNidHmac, 0, kNidHmac, kNidHmac, kNidHmac,
                                              0,        kNidHmac, 0,        0, 0,        0,        0};

// Ties a digest row to the key type name that must be registered for its MAC, and to the bit to
// disable when it is not.
struct GostMac {
    int row;
    const char* name;
    uint32_t mac_bit;
};
constexpr GostMac kGostMacs[] = {
    {3, "gost-mac", SSL_MAC_GOST89IMIT},
    {7, "gost-mac-12", SSL_MAC_GOST89IMIT12},
    {12, "magma-mac", SSL_MAC_MAGMAOMAC},
    {13, "kuznyechik-mac", SSL_MAC_KUZNYECHIKOMAC},
};

// Zero means that the key type is absent or its details could not be read, so callers treat it as
// unavailable. The length -1 marks the name as NUL-terminated.
int key_type_id(const char* name) {
    const EVP_PKEY_ASN1_OPS* m = EVP_PKEY_asn1_lookup_by_name(nullptr, name, -1);
    int id = 0;
    if (m == nullptr || !EVP_PKEY_asn1_read_info(&id, nullptr, nullptr, nullptr, nullptr, m)) return 0;
    return id;
}

// Probes for existence only: the method is released at once, and just whether one was found is
// reported.
bool has_signature(const SSL_CTX* ctx, const char* name) {
    EVP_SIGN_METHOD* m = EVP_SIGN_METHOD_obtain(ctx->libctx, name, ctx->propq);
    EVP_SIGN_METHOD_release(m);
    return m != nullptr;
}

bool has_exchange(const SSL_CTX* ctx, const char* name) {
    EVP_EXCHANGE_METHOD* m = EVP_EXCHANGE_METHOD_obtain(ctx->libctx, name, ctx->propq);
    EVP_EXCHANGE_METHOD_release(m);
    return m != nullptr;
}

// A flag bit, tested with a mask, unlike kCbcMode, which is compared with the whole mode value.
constexpr unsigned long kCipherAead = 0x200000;
constexpr unsigned long kCbcMode = 0x2;
constexpr uint32_t kEncAead24 = SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256 | SSL_ENC_ARIAGCM128 | SSL_ENC_ARIAGCM256 |
                                SSL_ENC_AESCCM128 | SSL_ENC_AESCCM256;
// Both kinds add 16 bytes: CCM8 has an 8-byte explicit nonce and an 8-byte tag, ChaCha20 a 16-byte
// tag and no explicit nonce.
constexpr uint32_t kEncAead16 = SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256 | SSL_ENC_CHACHA20;

// The digest row of a suite's MAC bit, or -1 (AEAD suites have none).
int mac_row(uint32_t mac_mask) {
    for (int i = 0; i < SSL_MD_NUM_IDX; i++)
        if (ssl_digest_row_mac_bit(static_cast<uint32_t>(i)) == mac_mask) return i;
    return -1;
}

// Row i owns bit i, so 1u << 3 gives 3. A mask that is empty or has several bits set matches no
// row and gives -1.
int enc_row(uint32_t enc_mask) {
    for (int i = 0; i < SSL_ENC_NUM_IDX; i++)
        if (enc_mask == (1u << i)) return i;
    return -1;
}

// Ciphers that do their MAC themselves, preferred for MAC-then-encrypt
// records when the provider has them.
struct Stitched {
    uint32_t enc;
    uint32_t mac;
    const char* name;
};
constexpr Stitched kStitched[] = {
    {SSL_ENC_RC4, SSL_MAC_MD5, "RC4-HMAC-MD5"},
    {SSL_ENC_AES128CBC, SSL_MAC_SHA1, "AES-128-CBC-HMAC-SHA1"},
    {SSL_ENC_AES256CBC, SSL_MAC_SHA1, "AES-256-CBC-HMAC-SHA1"},
    {SSL_ENC_AES128CBC, SSL_MAC_SHA256, "AES-128-CBC-HMAC-SHA256"},
    {SSL_ENC_AES256CBC, SSL_MAC_SHA256, "AES-256-CBC-HMAC-SHA256"},
};

}  // namespace

extern "C" {

// On success the caller owns a reference to the cipher. A mask without a row also returns 1 but
// leaves the output null, so success alone does not prove there is a cipher.
int ssl_suite_cipher(SSL_CTX* ctx, const SSL_CIPHER* c, const EVP_CIPHER** enc) {
    *enc = nullptr;
    const int row = enc_row(c->enc_mask);
    if (row < 0) return 1;
    // The null cipher is obtained by name, so it does not depend on its slot in the context's
    // table being filled.
    if (c->enc_mask == SSL_ENC_eNULL) {
        *enc = EVP_CIPHER_obtain(ctx->libctx, "NULL", ctx->propq);
        return *enc != nullptr ? 1 : 0;
    }
    const EVP_CIPHER* cipher = ctx->ssl_cipher_methods[row];
    // The table keeps its own reference; a further one is taken so the caller can drop its handle
    // independently.
    if (cipher == nullptr || !ssl_cipher_retain(cipher)) return 0;
    *enc = cipher;
    return 1;
}

// Hands the caller its own references to the session's cipher and digest. A digest left null on
// success means the cipher authenticates records itself, either as AEAD or as a stitched cipher.
int ssl_session_algorithms(SSL_CTX* ctx, const SSL_SESSION* s, const EVP_CIPHER** enc, const EVP_MD** md,
                           int* mac_pkey_type, size_t* mac_secret_size, void** comp, int use_etm) {
    const SSL_CIPHER* c = s->cipher;
    if (c == nullptr) return 0;
    if (comp != nullptr) *comp = ssl_comp_find_by_id(SSL_COMP_methods(), static_cast<int>(s->compress_meth));
    // Null for both handles asks for the compression method only; null for just one of them is
    // refused.
    if (enc == nullptr && md == nullptr) return 1;
    if (enc == nullptr || md == nullptr) return 0;
    if (!ssl_suite_cipher(ctx, c, enc)) return 0;
    const int row = mac_row(c->mac_mask);
    *md = nullptr;
    int type = 0;
    size_t size = 0;
    if (row >= 0) {
        const EVP_MD* d = ctx->ssl_digest_methods[row];
        if (d == nullptr || !ssl_digest_retain(d)) {
            // The cipher reference was already taken, so it must be given back before failing.
            ssl_cipher_drop(*enc);
            *enc = nullptr;
            return 0;
        }
        *md = d;
        type = ctx->ssl_mac_pkey_id[row];
        size = ctx->ssl_mac_secret_size[row];
    }
    if (mac_pkey_type != nullptr) *mac_pkey_type = type;
    if (mac_secret_size != nullptr) *mac_secret_size = size;
    const bool aead = *enc != nullptr && (EVP_CIPHER_flags_of(*enc) & kCipherAead) != 0;
    // Three results are unusable: no cipher, no digest with a cipher that is not AEAD, and a
    // digest whose MAC key type is 0 when the caller asked for that type.
    if (*enc == nullptr || (*md == nullptr && !aead) || (mac_pkey_type != nullptr && *md != nullptr && type == 0)) {
        ssl_cipher_drop(*enc);
        ssl_digest_drop(*md);
        *enc = nullptr;
        *md = nullptr;
        return 0;
    }
    // Stitched ciphers compute the MAC before encrypting, so encrypt-then-MAC rules them out. The
    // version test admits TLS only: 0x0303 has high byte 3, DTLS has 0xfe, and SSL 3.0 is cut off
    // by the second comparison.
    if (use_etm || (s->ssl_version >> 8) != 3 || s->ssl_version <= SSL3_VERSION) return 1;
    for (const Stitched& st : kStitched) {
        if (c->enc_mask != st.enc || c->mac_mask != st.mac) continue;
        const int nid = OBJ_short_name_to_nid(st.name);
        // A missing stitched cipher is no error; the separate cipher and digest already chosen
        // stay in place.
        const EVP_CIPHER* stitched = nid != 0 ? ssl_cipher_obtain(ctx->libctx, nid, ctx->propq) : nullptr;
        if (stitched != nullptr) {
            ssl_cipher_drop(*enc);
            *enc = stitched;
            // The stitched cipher does the MAC, so the digest is given up. The key type and secret
            // size written earlier remain, since the MAC secret is still needed.
            ssl_digest_drop(*md);
            *md = nullptr;
        }
        // Each cipher and MAC pair occurs once in the table, so no later row can match.
        break;
    }
    return 1;
}

// The outputs are written only on success. AES-128-CBC with SHA-1 gives a MAC of 20, 1 internal
// byte, a block size of 16 and 16 external bytes for the IV; the null cipher with SHA-1 gives 20
// and zeros.
int ssl_suite_record_overhead(const SSL_CIPHER* c, size_t* mac_overhead, size_t* int_overhead, size_t* blocksize,
                              size_t* ext_overhead) {
    size_t mac = 0, in = 0, blk = 0, out = 0;
    if (c->enc_mask & kEncAead24) {
        out = 24;  // 8-byte explicit nonce and 16-byte tag (RFC 5288 3)
    } else if (c->enc_mask & kEncAead16) {
        out = 16;
    } else {
        if (c->mac_mask & SSL_MAC_AEAD) return 0;
        const int row = mac_row(c->mac_mask);
        const EVP_MD* md = row >= 0 ? EVP_find_digest_by_name(OBJ_nid2sn(ssl_digest_row_nid(row))) : nullptr;
        if (md == nullptr) return 0;
        mac = static_cast<size_t>(EVP_MD_get_size(md));
        if (c->enc_mask != SSL_ENC_eNULL) {
            const int erow = enc_row(c->enc_mask);
            const int nid = erow >= 0 ? ssl_cipher_row_nid(erow) : 0;
            const EVP_CIPHER* e = nid != 0 ? EVP_find_cipher_by_name(OBJ_nid2sn(nid)) : nullptr;
            // Only CBC suites are handled here; a cipher in another mode makes the call fail.
            if (e == nullptr || EVP_CIPHER_mode_of(e) != kCbcMode) return 0;
            in = 1;  // the padding length byte
            out = static_cast<size_t>(EVP_CIPHER_iv_length_of(e));
            blk = static_cast<size_t>(EVP_CIPHER_block_size_of(e));
        }
    }
    *mac_overhead = mac;
    *int_overhead = in;
    *blocksize = blk;
    *ext_overhead = out;
    return 1;
}

// An index without slot information counts as disabled, as does a slot whose authentication bits
// overlap the disabled mask.
int ssl_cert_slot_disabled(const SSL_CTX* ctx, size_t idx) {
    const SSL_CERT_SLOT_INFO* info = ssl_cert_slot_info(idx);
    return info == nullptr || (info->amask & ctx->disabled_auth_mask) != 0;
}

int ssl_load_suite_algorithms(SSL_CTX* ctx) {
    // Loading again replaces the handles held from before.
    for (const EVP_CIPHER*& c : ctx->ssl_cipher_methods) {
        ssl_cipher_drop(c);
        c = nullptr;
    }
    for (const EVP_MD*& md : ctx->ssl_digest_methods) {
        ssl_digest_drop(md);
        md = nullptr;
    }
    ctx->disabled_enc_mask = 0;
    for (int i = 0; i < SSL_ENC_NUM_IDX; i++) {
        const int nid = ssl_cipher_row_nid(i);
        // Rows without an identifier are skipped and not marked as disabled.
        if (nid == 0) continue;
        ssl_cipher_drop(ctx->ssl_cipher_methods[i]);  // loading again replaces
        ctx->ssl_cipher_methods[i] = ssl_cipher_obtain(ctx->libctx, nid, ctx->propq);
        if (ctx->ssl_cipher_methods[i] == nullptr) ctx->disabled_enc_mask |= 1u << i;
    }
    ctx->disabled_mac_mask = 0;
    for (int i = 0; i < SSL_MD_NUM_IDX; i++) {
        const int nid = ssl_digest_row_nid(i);
        ssl_digest_drop(ctx->ssl_digest_methods[i]);
        ctx->ssl_digest_methods[i] = nid != 0 ? ssl_digest_obtain(ctx->libctx, nid, ctx->propq) : nullptr;
        if (ctx->ssl_digest_methods[i] != nullptr) {
            const int size = EVP_MD_get_size(ctx->ssl_digest_methods[i]);
            // Stops at once, leaving the handles loaded so far in the context and the later masks
            // not yet rebuilt.
            if (size < 0) return 0;
            ctx->ssl_mac_secret_size[i] = static_cast<size_t>(size);
        } else {
            ctx->disabled_mac_mask |= ssl_digest_row_mac_bit(static_cast<uint32_t>(i));
        }
    }
    // The suites' key exchanges and signatures need their provider methods.
    ctx->disabled_mkey_mask = 0;
    ctx->disabled_auth_mask = 0;
    // Failed probes may queue errors, but a missing algorithm is an expected outcome here;
    // unwinding to the mark keeps them from reaching the caller.
    ERR_place_mark();
    if (!has_signature(ctx, "DSA")) ctx->disabled_auth_mask |= SSL_aDSS;
    if (!has_exchange(ctx, "DH")) ctx->disabled_mkey_mask |= SSL_kDHE | SSL_kDHEPSK;
    if (!has_exchange(ctx, "ECDH")) ctx->disabled_mkey_mask |= SSL_kECDHE | SSL_kECDHEPSK;
    if (!has_signature(ctx, "ECDSA")) ctx->disabled_auth_mask |= SSL_aECDSA;
    ERR_unwind_to_mark();
    // Must come before the GOST loop, which replaces the zeros of its rows with the key types it
    // finds.
    for (int i = 0; i < SSL_MD_NUM_IDX; i++) ctx->ssl_mac_pkey_id[i] = kMacKeyTypes[i];

    ERR_place_mark();
    for (const GostMac& g : kGostMacs) {
        const int id = key_type_id(g.name);
        if (id != 0) {
            ctx->ssl_mac_pkey_id[g.row] = id;
            // Overrides the size taken from the digest in the earlier loop.
            ctx->ssl_mac_secret_size[g.row] = 32;
        } else {
            ctx->disabled_mac_mask |= g.mac_bit;
        }
    }
    // Without this key type both GOST authentication bits go, and with them both key exchanges
    // below. If only a 2012 type is missing, SSL_aGOST01 survives, so SSL_kGOST stays available
    // while SSL_kGOST18 is disabled.
    if (key_type_id("gost2001") == 0) ctx->disabled_auth_mask |= SSL_aGOST01 | SSL_aGOST12;
    if (key_type_id("gost2012_256") == 0) ctx->disabled_auth_mask |= SSL_aGOST12;
    if (key_type_id("gost2012_512") == 0) ctx->disabled_auth_mask |= SSL_aGOST12;
    if ((ctx->disabled_auth_mask & (SSL_aGOST01 | SSL_aGOST12)) == (SSL_aGOST01 | SSL_aGOST12))
        ctx->disabled_mkey_mask |= SSL_kGOST;
    if ((ctx->disabled_auth_mask & SSL_aGOST12) != 0) ctx->disabled_mkey_mask |= SSL_kGOST18;
    ERR_unwind_to_mark();
    return 1;
}

const EVP_MD* ssl_digest_by_index(const SSL_CTX* ctx, int idx) {
    // Keeps the low byte, so the index cannot be negative and only the upper bound needs a check.
    // The handle is borrowed from the context, with no reference added.
    idx &= 0xff;
    return idx < SSL_MD_NUM_IDX ? ctx->ssl_digest_methods[idx] : nullptr;
}

// The MD5+SHA-1 pair of a suite becomes SHA-256 where the version's PRF is
// SHA-256 (RFC 5246 section 5); a SHA-384 PSK suite (RFC 5487) falls back to
// MD5+SHA-1 below TLS 1.2.
long ssl_effective_digest_pair(const SSL* s) {
    const SSL_CIPHER* c = s->s3.new_cipher;
    // With no cipher chosen yet there is no pair; the two getters below turn this negative value
    // into null.
    if (c == nullptr) return -1;
    const uint32_t pair = c->digest_pair;
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SHA256_PRF) != 0) {
        // Both bytes change together: row 9 becomes row 4 for the handshake digest and the PRF
        // alike.
        if (pair == 0x0909) return 0x0404;
    } else if ((c->kx_mask & SSL_PSK) != 0 && pair == 0x0505) {
        return 0x0909;
    }
    return static_cast<long>(pair);
}

const EVP_MD* ssl_current_handshake_digest(const SSL* s) {
    const long pair = ssl_effective_digest_pair(s);
    // The low byte of the pair selects the handshake digest.
    return pair < 0 ? nullptr : ssl_digest_by_index(s->ctx, static_cast<int>(pair & 0xff));
}

const EVP_MD* ssl_current_prf_digest(const SSL* s) {
    const long pair = ssl_effective_digest_pair(s);
    // The high byte selects the PRF digest, so a pair such as 0x0504 would give row 5 here and row
    // 4 for the handshake.
    return pair < 0 ? nullptr : ssl_digest_by_index(s->ctx, static_cast<int>((pair >> 8) & 0xff));
}

}  // extern "C"
