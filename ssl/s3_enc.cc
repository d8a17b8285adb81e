// The SSLv3 key schedule (RFC 6101 6.1, 6.2.2, 5.6.9): the MD5/SHA-1
// master secret and key block constructions, the switch of one direction
// to new keys and the Finished hash. No protocol table offers SSLv3; the
// version table is complete for it.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

// Derives SSLv3 secrets by nesting SHA-1 inside MD5 and puts them to use on a connection. The
// master secret and the key block share one hashing helper, but take the two randoms in opposite
// order. A connection first fills its key block once, then each change of direction slices its MAC
// secret, key and IV from that block, so the switch fails while no block exists. The Finished hash
// works apart from the block: it needs the running handshake digest and the session's master key.
// Functions report failure as 0.
constexpr int kNidMd5 = 4, kNidSha1 = 64, kNidMd5Sha1 = 114;
// Three MD5 outputs of 16 bytes each, which is what the three salts below produce.
constexpr size_t kMasterSecretSize = 48;
constexpr size_t kMd5Size = 16, kSha1Size = 20;

// digest(parts...) into out; false on any failure.
bool hash_parts(EVP_MD_CTX* c, const EVP_MD* md, std::initializer_list<std::pair<const void*, size_t>> parts,
                unsigned char* out) {
    // Starting the digest afresh on every call lets one context serve SHA-1 and then MD5. The
    // caller's buffer must hold the full output of the digest it passes.
    if (EVP_DigestInitEngine(c, md, nullptr) <= 0) return false;
    for (const auto& p : parts)
        if (EVP_DigestUpdate(c, p.first, p.second) <= 0) return false;
    return EVP_DigestFinal_ex(c, out, nullptr) > 0;
}

// The key block: MD5(master, SHA-1("A"... , master, server random,
// client random)) blocks (RFC 6101 6.2.2).
int generate_key_block(SSL* s, unsigned char* km, size_t num) {
    const EVP_MD* md5 = ssl_digest_obtain(s->ctx->libctx, kNidMd5, s->ctx->propq);
    const EVP_MD* sha1 = ssl_digest_obtain(s->ctx->libctx, kNidSha1, s->ctx->propq);
    EVP_MD_CTX* m5 = EVP_MD_CTX_alloc();
    EVP_MD_CTX* s1 = EVP_MD_CTX_alloc();
    int ret = 0;
    // Declared ahead of the first goto, because C++ forbids jumping over an initialised variable
    // into its scope.
    unsigned char inner[kSha1Size], block[kMd5Size], pad[16];
    const SSL_SESSION* ss = s->session;
    if (md5 == nullptr || sha1 == nullptr || m5 == nullptr || s1 == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        goto end;
    }
    // k counts from 1 because it is both the letter's position and its repeat count, while done
    // counts the bytes delivered.
    for (size_t k = 1, done = 0; done < num; k++) {
        // The pad buffer caps the block at 16 rounds of 16 bytes, so a request above 256 bytes
        // fails here instead of overrunning the pad.
        if (k > sizeof(pad)) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        // The whole prefix is rewritten each round since the letter changes too: k = 1 gives "A",
        // k = 3 gives "CCC".
        std::memset(pad, 'A' + static_cast<int>(k) - 1, k);
        if (!hash_parts(s1, sha1,
                        {{pad, k},
                         {ss->master_key, ss->master_key_length},
                         {s->s3.server_random, 32},
                         {s->s3.client_random, 32}},
                        inner) ||
            !hash_parts(m5, md5, {{ss->master_key, ss->master_key_length}, {inner, sizeof(inner)}}, block)) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        // The last round may be cut short: for num = 104, six full blocks give 96 bytes and the
        // seventh gives 8.
        const size_t take = num - done < kMd5Size ? num - done : kMd5Size;
        std::memcpy(km + done, block, take);
        done += take;
    }
    ret = 1;
end:
    // Success and failure both pass through here, so no intermediate hash stays on the stack.
    VARNEL_wipe(inner, sizeof(inner));
    VARNEL_wipe(block, sizeof(block));
    EVP_MD_CTX_dispose(m5);
    EVP_MD_CTX_dispose(s1);
    ssl_digest_drop(md5);
    ssl_digest_drop(sha1);
    return ret;
}

}  // namespace

extern "C" {

// Each round writes MD5(p, SHA-1(salt, p, client random, server random)) to the next 16 bytes of
// out, which must have room for 48. On failure out may be partly written and *secret_size is left
// untouched.
int ssl3_generate_master_secret(SSL* s, unsigned char* out, unsigned char* p, size_t len, size_t* secret_size) {
    static const char* const kSalts[] = {"A", "BB", "CCC"};
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char inner[kSha1Size];
    int ret = 1;
    for (size_t i = 0; i < 3 && ret; i++) {
        // The length i + 1 matches each salt without its terminating NUL. These digests are
        // borrowed from the context, so nothing is dropped afterwards.
        if (!hash_parts(ctx, s->ctx->sha1,
                        {{kSalts[i], i + 1}, {p, len}, {s->s3.client_random, 32}, {s->s3.server_random, 32}},
                        inner) ||
            !hash_parts(ctx, s->ctx->md5, {{p, len}, {inner, sizeof(inner)}}, out + i * kMd5Size)) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            ret = 0;
        }
    }
    VARNEL_wipe(inner, sizeof(inner));
    EVP_MD_CTX_dispose(ctx);
    if (ret) *secret_size = kMasterSecretSize;
    return ret;
}

int ssl3_setup_key_block(SSL* s) {
    // A non-zero length means the block was already made, so a repeated call succeeds without
    // deriving it again.
    if (s->s3.key_block_length != 0) return 1;
    const EVP_CIPHER* c = nullptr;
    const EVP_MD* hash = nullptr;
    void* comp = nullptr;
    if (s->session == nullptr ||
        !ssl_session_algorithms(s->ctx, s->session, &c, &hash, nullptr, nullptr, &comp, 0)) {
        varl_statem_fail_with_alert(s, TLS_AD_INTERNAL_ERROR);
        return 0;
    }
    ssl_install_pending_algorithms(s, c, hash);
    // A missing hash becomes -1 and leaves by the same exit as a failed size query, so no negative
    // size reaches the unsigned sum.
    const int mdsize = hash != nullptr ? EVP_MD_get_size(hash) : -1;
    if (mdsize < 0) return 0;
    // Both directions need a MAC secret, a key and an IV. With a 20-byte hash, a 16-byte key and a
    // 16-byte IV that is 2 * (20 + 16 + 16) = 104 bytes.
    const size_t num = 2 * (static_cast<size_t>(mdsize) + static_cast<size_t>(EVP_CIPHER_key_length_of(c)) +
                            static_cast<size_t>(EVP_CIPHER_iv_length_of(c)));
    unsigned char* p = ssl_new_key_block(s, num);
    if (p == nullptr) return 0;
    if (!generate_key_block(s, p, num)) return 0;
    ssl_set_empty_fragments(s, 1);
    return 1;
}

int ssl3_change_cipher_state(SSL* s, int which) {
    const EVP_CIPHER* c = s->s3.new_sym_enc;
    const EVP_MD* m = s->s3.new_hash;
    if (m == nullptr || c == nullptr || s->s3.key_block == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Either branch below sets these three, and the shared tail then keys whichever direction was
    // chosen.
    EVP_CIPHER_CTX* dd;
    unsigned char* mac_secret;
    size_t* mac_secret_size;
    if ((which & SSL3_CC_READ) != 0) {
        if ((dd = ssl_rekey_cipher_ctx(s, &s->enc_read_ctx, 0)) == nullptr) return 0;
        if (ssl_reset_digest_ctx(&s->read_hash, m) == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // Clearing the pointer after the release keeps a later switch from releasing the same
        // context twice.
        COMP_CTX_release(s->expand);
        s->expand = nullptr;
        // Record sequence numbers enter the SSLv3 MAC and restart from zero under new keys, so
        // both peers must reset at the same point.
        RECORD_LAYER_zero_read_seq(&s->rlayer);
        if ((mac_secret = ssl_tls12_mac_secret(s, 0)) == nullptr) return 0;
        mac_secret_size = &s->s3.read_mac_secret_size;
    } else {
        // Marked invalid before the write context is touched; any early return from here on leaves
        // it so, and only a completed switch makes it valid again.
        s->statem.enc_write_state = ENC_WRITE_INVALID;
        if ((dd = ssl_rekey_cipher_ctx(s, &s->enc_write_ctx, 0)) == nullptr) return 0;
        if (ssl_reset_digest_ctx(&s->write_hash, m) == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        COMP_CTX_release(s->compress);
        s->compress = nullptr;
        RECORD_LAYER_zero_write_seq(&s->rlayer);
        if ((mac_secret = ssl_tls12_mac_secret(s, 1)) == nullptr) return 0;
        mac_secret_size = &s->s3.write_mac_secret_size;
    }

    const int mdi = EVP_MD_get_size(m);
    if (mdi < 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const unsigned char *key, *iv;
    // The lengths must agree with those used to size the key block, or the slices would fall at
    // the wrong offsets.
    if (!ssl_key_block_slice(s, which, static_cast<size_t>(mdi), static_cast<size_t>(EVP_CIPHER_key_length_of(c)),
                             static_cast<size_t>(EVP_CIPHER_iv_length_of(c)), mac_secret, mac_secret_size, &key,
                             &iv))
        return 0;
    // The last argument selects encryption for the write direction and decryption for read.
    if (EVP_CipherInitEngine(dd, c, nullptr, key, iv, (which & SSL3_CC_WRITE) != 0 ? 1 : 0) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (EVP_CIPHER_provider_of(c) != nullptr && !tls_provider_set_tls_params(s, dd, c, m)) return 0;
    s->statem.enc_write_state = ENC_WRITE_VALID;
    return 1;
}

// Returns the hash size, 36 bytes for MD5 and SHA-1 joined, or 0 on failure. With a null sender it
// reports the size alone and leaves p unwritten.
size_t ssl3_final_finish_mac(SSL* s, const char* sender, size_t len, unsigned char* p) {
    if (!ssl3_digest_cached_records(s, 0)) return 0;
    if (EVP_MD_nid_of(EVP_MD_CTX_md_of(s->s3.handshake_dgst)) != kNidMd5Sha1) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_REQUIRED_DIGEST);
        return 0;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    size_t ret = 0;
    // Finishing a digest ends it, so the work is done on a copy and the running handshake hash can
    // go on absorbing later messages.
    if (EVP_MD_CTX_copy_ex(ctx, s->s3.handshake_dgst) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else {
        const int size = EVP_MD_get_size(EVP_MD_CTX_md_of(ctx));
        if (size < 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        } else if (sender == nullptr) {
            ret = static_cast<size_t>(size);
        } else {
            VARL_PARAM params[2];
            ssl3_master_key_param(s->session, params);
            // The order matters: SSLv3 hashes the handshake messages, then the sender label, then
            // the master secret, so the label must go in before the parameter is applied.
            if (EVP_DigestUpdate(ctx, sender, len) <= 0 || EVP_MD_CTX_apply_params(ctx, params) <= 0 ||
                EVP_DigestFinal_ex(ctx, p, nullptr) <= 0) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            } else {
                ret = static_cast<size_t>(size);
            }
        }
    }
    EVP_MD_CTX_dispose(ctx);
    return ret;
}

// The session must not be null, and the array needs two entries, the second ending the list. The
// result is 1 on every call, so callers may ignore it.
int ssl3_master_key_param(const SSL_SESSION* session, VARL_PARAM params[2]) {
    params[0] = VARL_PARAM_make_octet_string("ssl3-ms", const_cast<unsigned char*>(static_cast<const unsigned char*>(session->master_key)),
                                             session->master_key_length);
    params[1] = VARL_PARAM_make_terminator();
    return 1;
}

}  // extern "C"
