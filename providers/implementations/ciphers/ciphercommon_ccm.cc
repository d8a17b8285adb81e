// The CCM framework: the one-data-call message order (nonce, length, AAD,
// data, tag), the tag rules and the TLS 1.2 record path.
#include "ciphercommon_ccm.h"

#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "varnel/crypto.h"

namespace {

using namespace tamzel::prov;

// Keeps a CCM message's state across separate calls and leaves the cipher work to the primitives
// in st->hw. Init stores nonce and key, then applies parameters; the update and one-call entry
// points both reach ccm_cipher_step, which tells its cases apart by which of in and out is NULL.
// Flags enforce the order: iv_set opens a message, len_set marks nonce and length as loaded,
// tag_set means a tag was produced (encrypting) or supplied (decrypting). A TLS AAD parameter
// moves the context to ccm_tls_cipher, which handles one whole record in place per AAD.
CCM_CIPHER_STATE* as_state(void* v) { return static_cast<CCM_CIPHER_STATE*>(v); }

void raise_as(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

// CCM splits 15 bytes between the nonce and the length field: l = 8 leaves a 7-byte nonce, l = 3 a
// 12-byte one.
size_t ccm_nonce_len(const CCM_CIPHER_STATE* st) { return 15 - st->l; }

// A NULL key or iv leaves the stored one alone, so the two can arrive in separate init calls.
int ccm_init(CCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
             const VARL_PARAM* params, int enc) {
    if (!varl_prov_available()) return 0;
    st->enc = enc ? 1 : 0;
    if (iv) {
        // A fresh context has l = 8 and takes 7 bytes, so a 12-byte nonce is refused until "ivlen"
        // has been set to 12.
        if (ivlen != ccm_nonce_len(st)) {
            raise_as("ccm_init", PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        std::memcpy(st->iv, iv, ivlen);
        st->iv_set = 1;
    }
    if (key) {
        if (keylen != st->keylen) {
            raise_as("ccm_init", PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // The framework does not set key_set itself, and ccm_cipher_step refuses to run without
        // it, so that falls to load_key.
        if (!tamzel::call(st->hw->load_key, st, key, keylen)) return 0;
    }
    // Parameters come last: they see the new st->enc, which decides whether tag bytes are
    // accepted, but an "ivlen" among them is too late for the iv checked above.
    return varl_ccm_set_ctx_params(st, params);
}

// A message is over: a new one needs a new nonce.
void ccm_end_message(CCM_CIPHER_STATE* st) { st->iv_set = st->tag_set = st->len_set = 0; }

// Returns the tag size, or 0 on failure. The two cannot be confused, since m is 12 by default and
// at least 4 once set.
size_t ccm_tls_init(CCM_CIPHER_STATE* st, const unsigned char* aad, size_t alen) {
    // Disarmed first, so a rejected AAD cannot leave an earlier one waiting for the next record.
    st->tls_armed = 0;
    if (!varl_prov_available() || alen != kTlsAadLen) return 0;
    std::memcpy(st->buf, aad, alen);
    st->tls_aad_len = alen;
    // With m = 16 and 100 bytes of plaintext, the field reads 108 when encrypting (8 + 100) and
    // 124 when decrypting (8 + 100 + 16); both end as 100.
    size_t len = tls_aad_record_len(st->buf);
    if (len < kTlsExplicitIvLen) return 0;
    len -= kTlsExplicitIvLen;
    if (!st->enc) {
        if (len < st->m) return 0;
        len -= st->m;
    }
    // The AAD must carry the plaintext length, as both sides authenticate that value.
    tls_aad_set_record_len(st->buf, len);
    st->tls_aad_pad_sz = st->m;
    st->tls_armed = 1;
    return st->tls_aad_pad_sz;
}

// Here len spans the whole record, explicit nonce and tag room included, in both directions. On
// success *padlen is the full record when encrypting and the plaintext alone when decrypting; on
// failure it is 0.
int ccm_tls_cipher(CCM_CIPHER_STATE* st, unsigned char* out, size_t* padlen, const unsigned char* in, size_t len) {
    int rv = 0;
    size_t olen = 0;
    const bool armed = st->tls_armed;
    // Each record takes its own AAD, whatever becomes of it.
    st->tls_armed = 0;
    if (!varl_prov_available() || !armed || !in || out != in || len < kTlsExplicitIvLen + st->m) goto err;
    // The explicit nonce is the record's sequence number.
    if (st->enc) std::memcpy(out, st->buf, kTlsExplicitIvLen);
    // As in equals out, this reads the sequence number just copied when encrypting and the
    // received nonce when decrypting. It lands behind the 4 fixed bytes set by "tlsivfixed".
    std::memcpy(st->iv + kTlsFixedIvLen, in, kTlsExplicitIvLen);
    len -= kTlsExplicitIvLen + st->m;
    // The nonce call comes before the AAD because CCM's first authenticated block holds the
    // message length.
    if (!tamzel::call(st->hw->set_nonce, st, static_cast<const unsigned char*>(st->iv), ccm_nonce_len(st), len))
        goto err;
    if (!tamzel::call(st->hw->absorb_aad, st, static_cast<const unsigned char*>(st->buf), st->tls_aad_len)) goto err;
    in += kTlsExplicitIvLen;
    out += kTlsExplicitIvLen;
    if (st->enc) {
        // For len = 100 and m = 16 the data sits at bytes 8 to 107 of the record and the tag at
        // 108 to 123, 124 bytes in all.
        if (!tamzel::call(st->hw->seal, st, in, out, len, out + len, st->m)) goto err;
        olen = len + kTlsExplicitIvLen + st->m;
    } else {
        if (!tamzel::call(st->hw->open, st, in, out, len, in + len, st->m)) goto err;
        olen = len;
    }
    rv = 1;
err:
    *padlen = olen;
    return rv;
}

int ccm_cipher_step(CCM_CIPHER_STATE* st, unsigned char* out, size_t* padlen, const unsigned char* in, size_t len) {
    int rv = 0;
    size_t olen = 0;
    if (!st->key_set) return 0;
    // A stored AAD length selects the record path, even if that AAD was then rejected; the unarmed
    // record fails there.
    if (st->tls_aad_len != kUnsetLen) return ccm_tls_cipher(st, out, padlen, in, len);
    // The final call has nothing left to produce, since the data call already finished the
    // message.
    if (!in && out) {
        *padlen = 0;
        return 1;
    }
    if (!st->iv_set) goto err;
    if (!out) {
        if (!in) {
            // The message length, ahead of the AAD.
            if (!tamzel::call(st->hw->set_nonce, st, static_cast<const unsigned char*>(st->iv), ccm_nonce_len(st),
                              len))
                goto err;
            st->len_set = 1;
        } else {
            // Non-empty AAD needs the length announced first (in and out both NULL), because the
            // length is authenticated ahead of it. Empty AAD passes without it.
            if (!st->len_set && len) goto err;
            if (!tamzel::call(st->hw->absorb_aad, st, in, len)) goto err;
        }
    } else {
        // One data call per message: a second would run the counter again.
        if (st->enc && st->tag_set) goto err;
        // Without AAD the length need not be announced: this call holds the whole message, so its
        // own len serves.
        if (!st->len_set) {
            if (!tamzel::call(st->hw->set_nonce, st, static_cast<const unsigned char*>(st->iv), ccm_nonce_len(st),
                              len))
                goto err;
            st->len_set = 1;
        }
        if (st->enc) {
            // No tag is written here; it stays in the CCM state until varl_ccm_get_ctx_params
            // reads it.
            if (!tamzel::call(st->hw->seal, st, in, out, len, static_cast<unsigned char*>(nullptr), size_t{0}))
                goto err;
            st->tag_set = 1;
        } else {
            // The expected tag must be set before the ciphertext, because verification happens
            // within this same call.
            if (!st->tag_set) goto err;
            const bool ok = tamzel::call(st->hw->open, st, in, out, len, static_cast<const unsigned char*>(st->buf),
                                         st->m);
            // Verified or not, the message is over.
            ccm_end_message(st);
            if (!ok) goto err;
        }
    }
    olen = len;
    rv = 1;
err:
    *padlen = olen;
    return rv;
}

}  // namespace

extern "C" {

// Defaults are a 7-byte nonce (l = 8) and a 12-byte tag. Fields not assigned here, such as
// tls_armed and str, rely on the zeroed allocation in CcmAlg::newctx.
void varl_ccm_initctx(CCM_CIPHER_STATE* st, size_t keybits, const CCM_PRIMITIVES* hw) {
    st->enc = st->key_set = st->iv_set = st->tag_set = st->len_set = 0;
    st->l = 8;
    st->m = 12;
    st->keylen = keybits / 8;
    st->tls_aad_len = kUnsetLen;
    st->hw = hw;
}

int varl_ccm_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params) {
    return ccm_init(as_state(vctx), key, keylen, iv, ivlen, params, 1);
}

int varl_ccm_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params) {
    return ccm_init(as_state(vctx), key, keylen, iv, ivlen, params, 0);
}

int varl_ccm_stream_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                           size_t inl) {
    return aead_stream_update<ccm_cipher_step>(as_state(vctx), out, outl, outsize, in, inl, "varl_ccm_stream_update");
}

int varl_ccm_stream_final(void* vctx, unsigned char* out, size_t* outl, size_t) {
    return aead_stream_final<ccm_cipher_step>(as_state(vctx), out, outl);
}

int varl_ccm_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                    size_t inl) {
    return aead_cipher<ccm_cipher_step>(as_state(vctx), out, outl, outsize, in, inl, "varl_ccm_cipher");
}

int varl_ccm_get_ctx_params(void* vctx, VARL_PARAM* params) {
    constexpr const char* fn = "varl_ccm_get_ctx_params";
    CCM_CIPHER_STATE* st = as_state(vctx);
    VARL_PARAM* p;
    // fn is constexpr and used just for its value, so the lambda needs no capture.
    auto set_failed = [] {
        raise_as(fn, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find(params, "ivlen")) && !VARL_PARAM_write_size(p, ccm_nonce_len(st))) return set_failed();
    if ((p = VARL_PARAM_find(params, "taglen")) && !VARL_PARAM_write_size(p, st->m)) return set_failed();
    // Both names give the same bytes, as CCM does not advance the stored nonce between messages.
    // After a TLS record they include that record's explicit part.
    for (const char* key : {"iv", "updated-iv"}) {
        if ((p = VARL_PARAM_find(params, key)) && !write_iv_param(p, st->iv, ccm_nonce_len(st), fn)) return 0;
    }
    if ((p = VARL_PARAM_find(params, "keylen")) && !VARL_PARAM_write_size(p, st->keylen)) return set_failed();
    if ((p = VARL_PARAM_find(params, "tlsaadpad")) && !VARL_PARAM_write_size(p, st->tls_aad_pad_sz))
        return set_failed();
    if ((p = VARL_PARAM_find(params, "tag"))) {
        // A tag can be read after an encrypting data call and before the message is ended.
        if (!st->enc || !st->tag_set) {
            raise_as(fn, PROV_R_TAG_NOT_SET);
            return 0;
        }
        if (p->data_type != VARL_PARAM_OCTET_STRING) return set_failed();
        if (!p->data ||
            !tamzel::call(st->hw->read_tag, st, static_cast<unsigned char*>(p->data), p->data_size))
            return 0;
        p->return_size = p->data_size;
        // Reading the tag closes the message, so a second read fails and the next encryption needs
        // a new iv.
        ccm_end_message(st);
    }
    return 1;
}

int varl_ccm_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    constexpr const char* fn = "varl_ccm_set_ctx_params";
    CCM_CIPHER_STATE* st = as_state(vctx);
    if (!params) return 1;
    const VARL_PARAM* p;
    auto get_failed = [] {
        raise_as(fn, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find_const(params, "tag"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) return get_failed();
        const size_t sz = p->data_size;
        // Tag lengths are even, from 4 to 16: 14 passes, 13 and 18 do not. The upper bound also
        // keeps the copy below inside st->buf.
        if ((sz & 1) || sz < 4 || sz > 16) {
            raise_as(fn, PROV_R_INVALID_TAG_LENGTH);
            return 0;
        }
        // Without data the parameter just sets the tag length, which is how an encrypting caller
        // chooses it.
        if (p->data) {
            if (st->enc) {
                raise_as(fn, PROV_R_TAG_NOT_NEEDED);
                return 0;
            }
            std::memcpy(st->buf, p->data, sz);
            st->tag_set = 1;
        }
        st->m = sz;
    }
    if ((p = VARL_PARAM_find_const(params, "ivlen"))) {
        size_t sz = 0;
        if (!VARL_PARAM_read_size(p, &sz)) return get_failed();
        if (sz < 7 || sz > 13) {
            raise_as(fn, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        // Nonces of 7 to 13 bytes give l from 8 down to 2.
        st->l = 15 - sz;
    }
    // Handled after "tag" because ccm_tls_init uses st->m, and because its AAD overwrites the
    // expected tag in st->buf.
    if ((p = VARL_PARAM_find_const(params, "tlsaad"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data) {
            st->tls_armed = 0;
            return get_failed();
        }
        if (ccm_tls_init(st, static_cast<const unsigned char*>(p->data), p->data_size) == 0) {
            raise_as(fn, PROV_R_INVALID_DATA);
            return 0;
        }
    }
    if ((p = VARL_PARAM_find_const(params, "tlsivfixed"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data) return get_failed();
        if (p->data_size != kTlsFixedIvLen) {
            raise_as(fn, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        std::memcpy(st->iv, p->data, kTlsFixedIvLen);
    }
    return 1;
}

// Primitives shared by the members.

int varl_ccm_set_nonce(CCM_CIPHER_STATE* st, const unsigned char* nonce, size_t nlen, size_t mlen) {
    // The library reports success as 0, the primitives as nonzero, hence the comparison.
    return CRYPTO_ccm128_set_nonce(&st->ccm, nonce, nlen, mlen) == 0;
}

int varl_ccm_absorb_aad(CCM_CIPHER_STATE* st, const unsigned char* aad, size_t len) {
    CRYPTO_ccm128_absorb_aad(&st->ccm, aad, len);
    return 1;
}

int varl_ccm_seal(CCM_CIPHER_STATE* st, const unsigned char* in, unsigned char* out, size_t len, unsigned char* tag,
                  size_t taglen) {
    // A stream function, where one is set, processes the data in bulk; otherwise the library's
    // plain routine runs.
    const int r = st->str ? CRYPTO_ccm128_seal_ctr64(&st->ccm, in, out, len, st->str)
                          : CRYPTO_ccm128_seal(&st->ccm, in, out, len);
    if (r != 0) return 0;
    // A NULL tag means the caller will fetch it later through read_tag.
    return !tag || CRYPTO_ccm128_read_tag(&st->ccm, tag, taglen) == taglen;
}

int varl_ccm_open(CCM_CIPHER_STATE* st, const unsigned char* in, unsigned char* out, size_t len,
                  const unsigned char* expected, size_t taglen) {
    unsigned char tag[16];
    bool ok = (st->str ? CRYPTO_ccm128_open_ctr64(&st->ccm, in, out, len, st->str)
                       : CRYPTO_ccm128_open(&st->ccm, in, out, len)) == 0;
    // The range check keeps the read inside tag[16] and stops a zero-length tag from matching
    // anything.
    ok = ok && taglen >= 1 && taglen <= sizeof(tag) && CRYPTO_ccm128_read_tag(&st->ccm, tag, taglen) == taglen;
    // Constant time, so the duration does not show how many leading bytes matched.
    ok = ok && CRYPTO_compare_fixed_time(tag, expected, taglen) == 0;
    VARNEL_wipe(tag, sizeof(tag));
    // Unverified plaintext must not reach the caller. When working in place this destroys the
    // ciphertext too.
    if (!ok) VARNEL_wipe(out, len);
    return ok;
}

int varl_ccm_read_tag(CCM_CIPHER_STATE* st, unsigned char* tag, size_t taglen) {
    // Zero is refused up front, since a failed read returning 0 would otherwise equal taglen.
    return taglen >= 1 && CRYPTO_ccm128_read_tag(&st->ccm, tag, taglen) == taglen;
}

}  // extern "C"
