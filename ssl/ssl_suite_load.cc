// The algorithms behind a context's suites, obtained once when the context
// is made: a cipher handle per encryption bit, a digest handle and MAC
// secret size per digest row, the MAC key types, and the masks of the bits
// the context cannot serve (the rule words and suite lists leave those out).
#include "internal/err.h"
#include "ssl/ssl_local.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"

namespace {

constexpr int kNidHmac = 855;
// MAC key type of each digest row: HMAC, or 0 for the GOST MAC rows and the
// rows that carry no record MAC.
constexpr int kMacKeyTypes[SSL_MD_NUM_IDX] = {kNidHmac, kNidHmac, kNidHmac, 0, kNidHmac, kNidHmac, kNidHmac,
                                              0,        kNidHmac, 0,        0, 0,        0,        0};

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

int key_type_id(const char* name) {
    const EVP_PKEY_ASN1_OPS* m = EVP_PKEY_asn1_lookup_by_name(nullptr, name, -1);
    int id = 0;
    if (m == nullptr || !EVP_PKEY_asn1_read_info(&id, nullptr, nullptr, nullptr, nullptr, m)) return 0;
    return id;
}

}  // namespace

extern "C" {

int ssl_load_suite_algorithms(SSL_CTX* ctx) {
    ctx->disabled_enc_mask = 0;
    for (int i = 0; i < SSL_ENC_NUM_IDX; i++) {
        const int nid = ssl_cipher_row_nid(i);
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
            if (size < 0) return 0;
            ctx->ssl_mac_secret_size[i] = static_cast<size_t>(size);
        } else {
            ctx->disabled_mac_mask |= ssl_digest_row_mac_bit(static_cast<uint32_t>(i));
        }
    }
    // Key-exchange and signature methods ("DH", "ECDH", "DSA", "ECDSA") are
    // not looked up yet: their bits stay enabled.
    ctx->disabled_mkey_mask = 0;
    ctx->disabled_auth_mask = 0;
    for (int i = 0; i < SSL_MD_NUM_IDX; i++) ctx->ssl_mac_pkey_id[i] = kMacKeyTypes[i];

    ERR_place_mark();
    for (const GostMac& g : kGostMacs) {
        const int id = key_type_id(g.name);
        if (id != 0) {
            ctx->ssl_mac_pkey_id[g.row] = id;
            ctx->ssl_mac_secret_size[g.row] = 32;
        } else {
            ctx->disabled_mac_mask |= g.mac_bit;
        }
    }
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
    idx &= 0xff;
    return idx < SSL_MD_NUM_IDX ? ctx->ssl_digest_methods[idx] : nullptr;
}

// The MD5+SHA-1 pair of a suite becomes SHA-256 where the version's PRF is
// SHA-256 (RFC 5246 section 5); a SHA-384 PSK suite (RFC 5487) falls back to
// MD5+SHA-1 below TLS 1.2.
long ssl_effective_digest_pair(const SSL* s) {
    const SSL_CIPHER* c = s->s3.new_cipher;
    if (c == nullptr) return -1;
    const uint32_t pair = c->digest_pair;
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SHA256_PRF) != 0) {
        if (pair == 0x0909) return 0x0404;
    } else if ((c->kx_mask & SSL_PSK) != 0 && pair == 0x0505) {
        return 0x0909;
    }
    return static_cast<long>(pair);
}

const EVP_MD* ssl_current_handshake_digest(const SSL* s) {
    const long pair = ssl_effective_digest_pair(s);
    return pair < 0 ? nullptr : ssl_digest_by_index(s->ctx, static_cast<int>(pair & 0xff));
}

const EVP_MD* ssl_current_prf_digest(const SSL* s) {
    const long pair = ssl_effective_digest_pair(s);
    return pair < 0 ? nullptr : ssl_digest_by_index(s->ctx, static_cast<int>((pair >> 8) & 0xff));
}

}  // extern "C"
