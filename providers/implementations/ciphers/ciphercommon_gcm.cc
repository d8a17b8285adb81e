// The GCM framework: init, the streaming and one-call operations, the IV
// rules (given, random, or a TLS fixed field with an invocation counter),
// the tag, and the TLS 1.2 record path.
#include "ciphercommon_gcm.h"

#include <cstring>

#include "internal/bn_rand_source.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/modes.h"
#include "varnel/crypto.h"

namespace {

using namespace tamzel::prov;

constexpr uint32_t kGcmTagMax = 16;
constexpr size_t kGcmIvMax = 128;
constexpr size_t kGcmIvMinRandom = 12;

GCM_CIPHER_STATE* as_state(void* v) { return static_cast<GCM_CIPHER_STATE*>(v); }

void raise_as(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

// A member's primitive: the shared one runs directly, any other through the
// member's table.
template <auto Shared, class Slot, class... A>
int run(Slot slot, A... a) {
    return slot == Shared ? Shared(a...) : tamzel::call(slot, a...);
}

// A piece of the message, after loading the IV at iv when given. A short
// first piece with the counter function also makes the tag, so a final
// straight after it only copies or compares.
int process(GCM_CIPHER_STATE* st, const unsigned char* iv, const unsigned char* in, size_t len, unsigned char* out) {
    st->tag_made = 0;
    if (st->ctr) {
        const int rv = iv ? gcm128_crypt_ctr32_first(&st->gcm, iv, st->ivlen, in, out, len, st->ctr, st->enc,
                                                     st->made_tag)
                          : gcm128_crypt_ctr32_tagged(&st->gcm, in, out, len, st->ctr, st->enc, st->made_tag);
        st->tag_made = rv == 1;
        return rv >= 0;
    }
    if (iv) CRYPTO_gcm128_set_nonce(&st->gcm, iv, st->ivlen);
    return (st->enc ? CRYPTO_gcm128_seal(&st->gcm, in, out, len) : CRYPTO_gcm128_open(&st->gcm, in, out, len)) == 0;
}

int gcm_init(GCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
             const VARL_PARAM* params, int enc) {
    if (!varl_prov_available()) return 0;
    st->enc = enc ? 1 : 0;
    if (iv) {
        if (ivlen == 0 || ivlen > sizeof(st->iv)) {
            raise_as("gcm_init", PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        st->ivlen = static_cast<uint32_t>(ivlen);
        if (ivlen == kGcmIvMinRandom)
            std::memcpy(st->iv, iv, kGcmIvMinRandom);  // the usual nonce, copied without a length loop
        else
            std::memcpy(st->iv, iv, ivlen);
        st->iv_state = kGcmIvBuffered;
        // A given IV replaces the TLS fixed and invocation fields.
        st->iv_gen = 0;
    }
    if (key) {
        if (keylen != st->keylen) {
            raise_as("gcm_init", PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        st->tag_made = 0;
        if (!tamzel::call(st->hw->load_key, st, key, st->keylen)) return 0;
        st->tls_enc_records = 0;
    }
    return params ? varl_gcm_set_ctx_params(st, params) : 1;
}

// The invocation field is the last 8 bytes of the IV, a big-endian counter.
void increment_invocation(unsigned char* iv, size_t ivlen) {
    unsigned char* p = iv + ivlen - kTlsExplicitIvLen;
    for (size_t i = kTlsExplicitIvLen; i-- > 0;)
        if (++p[i] != 0) break;
}

// Loads the current IV, hands out its last n bytes (the whole IV for 0 or
// more than its length) and moves the invocation field on.
int gcm_next_explicit_iv(GCM_CIPHER_STATE* st, unsigned char* out, size_t n) {
    if (!st->key_set || !st->iv_gen) return 0;
    run<&varl_gcm_load_iv>(st->hw->load_iv, st, static_cast<const unsigned char*>(st->iv), st->ivlen);
    if (n == 0 || n > st->ivlen) n = st->ivlen;
    std::memcpy(out, st->iv + st->ivlen - n, n);
    increment_invocation(st->iv, st->ivlen);
    st->iv_state = kGcmIvCopied;
    return 1;
}

int gcm_set_iv_fixed(GCM_CIPHER_STATE* st, const unsigned char* fixed, size_t k) {
    // At least 4 bytes of fixed field, at least 8 left for the invocation field.
    if (k < kTlsFixedIvLen || k > st->ivlen || st->ivlen - k < kTlsExplicitIvLen) return 0;
    std::memcpy(st->iv, fixed, k);
    if (st->enc && RAND_bytes_ex(st->libctx, st->iv + k, st->ivlen - k, 0) != 1) return 0;
    st->iv_gen = 1;
    st->iv_state = kGcmIvBuffered;
    return 1;
}

int gcm_set_iv_inv(GCM_CIPHER_STATE* st, const unsigned char* in, size_t len) {
    if (!st->iv_gen || !st->key_set || st->enc) return 0;
    if (len == 0 || len > st->ivlen) {
        raise_as("gcm_set_iv_inv", PROV_R_INVALID_IV_LENGTH);
        return 0;
    }
    std::memcpy(st->iv + st->ivlen - len, in, len);
    run<&varl_gcm_load_iv>(st->hw->load_iv, st, static_cast<const unsigned char*>(st->iv), st->ivlen);
    st->iv_state = kGcmIvCopied;
    return 1;
}

// The TLS record AAD: the record's length field is brought down to the
// payload; a refused AAD leaves no record armed.
size_t gcm_tls_init(GCM_CIPHER_STATE* st, const unsigned char* aad, size_t len) {
    if (!varl_prov_available() || len != kTlsAadLen) {
        st->tls_aad_len = kUnsetLen;
        return 0;
    }
    std::memcpy(st->buf, aad, len);
    size_t rlen = tls_aad_record_len(st->buf);
    bool ok = rlen >= kTlsExplicitIvLen;
    if (ok) rlen -= kTlsExplicitIvLen;
    if (ok && !st->enc) {
        ok = rlen >= kGcmTagMax;
        if (ok) rlen -= kGcmTagMax;
    }
    if (!ok) {
        st->tls_aad_len = kUnsetLen;
        return 0;
    }
    tls_aad_set_record_len(st->buf, rlen);
    st->tls_aad_len = static_cast<uint32_t>(len);
    st->tls_aad_pad_sz = kGcmTagMax;
    return kGcmTagMax;
}

// One whole TLS 1.2 record in place: explicit nonce, payload, tag. Out of
// line: the per-message step stays small.
[[gnu::noinline]] int gcm_tls_cipher(GCM_CIPHER_STATE* st, unsigned char* out, size_t* padlen, const unsigned char* in, size_t len) {
    int rv = 0;
    const size_t overhead = kTlsExplicitIvLen + kGcmTagMax;
    const size_t plen = len - overhead;
    if (!varl_prov_available() || !st->key_set || !in || out != in || len < overhead) goto done;
    if (st->enc) {
        if (++st->tls_enc_records == 0) {
            raise_as("gcm_tls_cipher", PROV_R_TOO_MANY_RECORDS);
            goto done;
        }
        if (!gcm_next_explicit_iv(st, out, kTlsExplicitIvLen)) goto done;
    } else {
        if (!st->iv_gen) goto done;
        std::memcpy(st->iv + st->ivlen - kTlsExplicitIvLen, in, kTlsExplicitIvLen);
        run<&varl_gcm_load_iv>(st->hw->load_iv, st, static_cast<const unsigned char*>(st->iv), st->ivlen);
        st->iv_state = kGcmIvCopied;
    }
    if (!run<&varl_gcm_oneshot>(st->hw->oneshot, st, static_cast<unsigned char*>(st->buf), st->tls_aad_len,
                      in + kTlsExplicitIvLen, plen, out + kTlsExplicitIvLen, out + len - kGcmTagMax, kGcmTagMax)) {
        if (!st->enc) VARNEL_wipe(out + kTlsExplicitIvLen, plen);
        goto done;
    }
    *padlen = st->enc ? len : plen;
    rv = 1;
done:
    st->iv_state = kGcmIvFinished;
    st->tls_aad_len = kUnsetLen;
    return rv;
}

// Only an encryption may make its own IV, and only a long enough one.
[[gnu::noinline]] bool gcm_random_iv(GCM_CIPHER_STATE* st) {
    if (!st->enc || st->ivlen < kGcmIvMinRandom) return false;
    if (RAND_bytes_ex(st->libctx, st->iv, st->ivlen, 0) != 1) return false;
    st->iv_state = kGcmIvBuffered;
    return true;
}

int gcm_cipher_step(GCM_CIPHER_STATE* st, unsigned char* out, size_t* padlen, const unsigned char* in, size_t len) {
    size_t olen = 0;
    int rv = 0;
    if (st->tls_aad_len != kUnsetLen) return gcm_tls_cipher(st, out, padlen, in, len);
    // The IV's state is read once: tested together with the flags beside
    // it, it would be one wide load across the two narrower stores an init
    // has just made, which the processor cannot forward.
    const unsigned iv_state = st->iv_state;
    if (!st->key_set || iv_state == kGcmIvFinished) goto err;
    // A TLS IV is used only through nonce production, which moves the
    // invocation field on; taken here, the next record would reuse it.
    if (st->iv_gen && iv_state == kGcmIvBuffered) goto err;
    if (iv_state == kGcmIvNone && !gcm_random_iv(st)) goto err;
    if (st->iv_state == kGcmIvBuffered) {
        if (in && out && st->hw->load_iv == &varl_gcm_load_iv && st->hw->process == &varl_gcm_process) {
            // The shared nonce load and the message's first piece in one step.
            st->iv_state = kGcmIvCopied;
            if (!process(st, st->iv, in, len, out)) goto err;
            olen = len;
            rv = 1;
            goto err;
        }
        if (!run<&varl_gcm_load_iv>(st->hw->load_iv, st, static_cast<const unsigned char*>(st->iv), st->ivlen))
            goto err;
        st->iv_state = kGcmIvCopied;
    }
    if (in) {
        if (!out) {
            if (!run<&varl_gcm_absorb_aad>(st->hw->absorb_aad, st, in, len)) goto err;
        } else if (!run<&varl_gcm_process>(st->hw->process, st, in, len, out)) {
            goto err;
        }
        olen = len;
    } else {
        if (!st->enc && st->taglen == kUnsetLen) goto err;
        // The IV is spent whatever the tag says: no second final.
        st->iv_state = kGcmIvFinished;
        if (!run<&varl_gcm_finish>(st->hw->finish, st, static_cast<unsigned char*>(st->buf))) goto err;
    }
    rv = 1;
err:
    *padlen = olen;
    return rv;
}

// The tag is read only after an encryption's final, in a length GCM allows.
bool gcm_tag_readable(const GCM_CIPHER_STATE* st, size_t n) {
    if (!gcm_tag_length_allowed(n) || !st->enc || st->taglen == kUnsetLen) {
        raise_as("varl_gcm_get_ctx_params", PROV_R_INVALID_TAG);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

size_t varl_gcm_iv_length(void* vctx) { return as_state(vctx)->ivlen; }

int varl_gcm_get_tag(void* vctx, unsigned char* out, size_t len) {
    GCM_CIPHER_STATE* st = as_state(vctx);
    if (!gcm_tag_readable(st, len)) return 0;
    if (out && len == kGcmTagMax)
        std::memcpy(out, st->buf, kGcmTagMax);  // the whole tag, without a length loop
    else if (out)
        std::memcpy(out, st->buf, len);
    return 1;
}

// The expected tag of a decryption, kept in the buffer the final checks.
int varl_gcm_set_tag(void* vctx, const unsigned char* in, size_t len) {
    constexpr const char* fn = "varl_gcm_set_ctx_params";
    GCM_CIPHER_STATE* st = as_state(vctx);
    if (!in || len > sizeof(st->buf)) {
        raise_as(fn, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    std::memcpy(st->buf, in, len);
    if (!gcm_tag_length_allowed(len) || st->enc) {
        raise_as(fn, PROV_R_INVALID_TAG);
        return 0;
    }
    st->taglen = static_cast<uint32_t>(len);
    return 1;
}

void varl_gcm_initctx(void* provctx, GCM_CIPHER_STATE* st, size_t keybits, const GCM_PRIMITIVES* hw) {
    st->mode = 6;
    st->keylen = static_cast<uint32_t>(keybits / 8);
    st->ivlen = kGcmIvMinRandom;
    st->taglen = kUnsetLen;
    st->tls_aad_len = kUnsetLen;
    st->hw = hw;
    if (provctx) st->libctx = varl_prov_ctx_library_context(static_cast<VARL_PROV_CONTEXT*>(provctx));
}

int varl_gcm_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params) {
    return gcm_init(as_state(vctx), key, keylen, iv, ivlen, params, 1);
}

int varl_gcm_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params) {
    return gcm_init(as_state(vctx), key, keylen, iv, ivlen, params, 0);
}

int varl_gcm_stream_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                           size_t inl) {
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    return aead_stream_update<gcm_cipher_step>(as_state(vctx), out, outl, outsize, in, inl, "varl_gcm_stream_update");
}

int varl_gcm_stream_final(void* vctx, unsigned char* out, size_t* outl, size_t) {
    return aead_stream_final<gcm_cipher_step>(as_state(vctx), out, outl);
}

int varl_gcm_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                    size_t inl) {
    return aead_cipher<gcm_cipher_step>(as_state(vctx), out, outl, outsize, in, inl, "varl_gcm_cipher");
}

int varl_gcm_get_ctx_params(void* vctx, VARL_PARAM* params) {
    constexpr const char* fn = "varl_gcm_get_ctx_params";
    GCM_CIPHER_STATE* st = as_state(vctx);
    VARL_PARAM* p;
    auto set_failed = [] {
        raise_as(fn, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find(params, "ivlen")) && !VARL_PARAM_write_size(p, st->ivlen)) return set_failed();
    if ((p = VARL_PARAM_find(params, "keylen")) && !VARL_PARAM_write_size(p, st->keylen)) return set_failed();
    if ((p = VARL_PARAM_find(params, "taglen")) &&
        !VARL_PARAM_write_size(p, st->taglen == kUnsetLen ? kGcmTagMax : st->taglen))
        return set_failed();
    for (const char* key : {"iv", "updated-iv"}) {
        if (!(p = VARL_PARAM_find(params, key))) continue;
        if (st->iv_state == kGcmIvNone || !write_iv_param(p, st->iv, st->ivlen, fn)) return 0;
    }
    if ((p = VARL_PARAM_find(params, "tlsaadpad")) && !VARL_PARAM_write_size(p, st->tls_aad_pad_sz))
        return set_failed();
    if ((p = VARL_PARAM_find(params, "tag"))) {
        if (!gcm_tag_readable(st, p->data_size)) return 0;
        if (!VARL_PARAM_write_octets(p, st->buf, p->data_size)) return set_failed();
    }
    if ((p = VARL_PARAM_find(params, "tlsivgen"))) {
        if (!p->data || p->data_type != VARL_PARAM_OCTET_STRING ||
            !gcm_next_explicit_iv(st, static_cast<unsigned char*>(p->data), p->data_size))
            return 0;
        p->return_size = p->data_size == 0 || p->data_size > st->ivlen ? st->ivlen : p->data_size;
    }
    return 1;
}

int varl_gcm_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    constexpr const char* fn = "varl_gcm_set_ctx_params";
    GCM_CIPHER_STATE* st = as_state(vctx);
    if (!params) return 1;
    const VARL_PARAM* p;
    auto get_failed = [] {
        raise_as(fn, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find_const(params, "tag"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) return get_failed();
        if (!varl_gcm_set_tag(st, static_cast<const unsigned char*>(p->data), p->data_size)) return 0;
    }
    if ((p = VARL_PARAM_find_const(params, "ivlen"))) {
        size_t sz = 0;
        if (!VARL_PARAM_read_size(p, &sz)) return get_failed();
        if (sz == 0 || sz > kGcmIvMax) {
            raise_as(fn, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        st->ivlen = static_cast<uint32_t>(sz);
    }
    if ((p = VARL_PARAM_find_const(params, "tlsaad"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data) {
            st->tls_aad_len = kUnsetLen;
            return get_failed();
        }
        if (gcm_tls_init(st, static_cast<const unsigned char*>(p->data), p->data_size) == 0) {
            raise_as(fn, PROV_R_INVALID_AAD);
            return 0;
        }
    }
    if ((p = VARL_PARAM_find_const(params, "tlsivfixed"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data ||
            !gcm_set_iv_fixed(st, static_cast<const unsigned char*>(p->data), p->data_size))
            return get_failed();
    }
    if ((p = VARL_PARAM_find_const(params, "tlsivinv"))) {
        if (!p->data || p->data_type != VARL_PARAM_OCTET_STRING ||
            !gcm_set_iv_inv(st, static_cast<const unsigned char*>(p->data), p->data_size))
            return 0;
    }
    return 1;
}

// Primitives shared by the members.

int varl_gcm_load_iv(GCM_CIPHER_STATE* st, const unsigned char* iv, size_t ivlen) {
    st->tag_made = 0;
    CRYPTO_gcm128_set_nonce(&st->gcm, iv, ivlen);
    return 1;
}

int varl_gcm_absorb_aad(GCM_CIPHER_STATE* st, const unsigned char* aad, size_t len) {
    st->tag_made = 0;
    return CRYPTO_gcm128_absorb_aad(&st->gcm, aad, len) == 0;
}

int varl_gcm_process(GCM_CIPHER_STATE* st, const unsigned char* in, size_t len, unsigned char* out) {
    return process(st, nullptr, in, len, out);
}

int varl_gcm_finish(GCM_CIPHER_STATE* st, unsigned char* tag) {
    const bool made = st->tag_made;
    st->tag_made = 0;
    if (st->enc) {
        if (made)
            gcm128_read_tag_tagged(&st->gcm, st->made_tag, tag, kGcmTagMax);
        else
            CRYPTO_gcm128_read_tag(&st->gcm, tag, kGcmTagMax);
        st->taglen = kGcmTagMax;
        return 1;
    }
    return (made ? gcm128_complete_tagged(&st->gcm, st->made_tag, tag, st->taglen)
                 : CRYPTO_gcm128_complete(&st->gcm, tag, st->taglen)) == 0;
}

int varl_gcm_oneshot(GCM_CIPHER_STATE* st, unsigned char* aad, size_t aad_len, const unsigned char* in, size_t len,
                     unsigned char* out, unsigned char* tag, size_t) {
    if (!run<&varl_gcm_absorb_aad>(st->hw->absorb_aad, st, static_cast<const unsigned char*>(aad), aad_len)) return 0;
    if (!run<&varl_gcm_process>(st->hw->process, st, in, len, out)) return 0;
    st->taglen = kGcmTagMax;
    return run<&varl_gcm_finish>(st->hw->finish, st, tag);
}

}  // extern "C"
