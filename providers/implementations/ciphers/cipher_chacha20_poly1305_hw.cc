// ChaCha20-Poly1305 over the ChaCha20 context and the Poly1305 core: the
// streaming AEAD and the one-call TLS record, whose nonce is the fixed IV
// with the record's sequence number XORed into its last 8 bytes.
#include <cstring>

#include "cipher_chacha20_poly1305.h"
#include "ciphercommon_aead.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "varnel/chacha.h"
#include "varnel/crypto.h"

namespace {

using tamzel::prov::kTlsAadLen;
using tamzel::prov::kUnsetLen;

// Also the amount by which a record exceeds its payload: 20 bytes of text make a 36-byte record.
constexpr size_t kTagLen = 16;
constexpr unsigned char kZeros[16] = {};

// The cast holds only while the generic context sits at the very start of VARL_CHACHA_POLY_CTX.
VARL_CHACHA_POLY_CTX* as_cp(VARL_CIPHER_GENERIC_CTX* ctx) { return reinterpret_cast<VARL_CHACHA_POLY_CTX*>(ctx); }

// A new key keeps a spent nonce spent: only a new nonce starts a message.
void reset_message(VARL_CHACHA_POLY_CTX* ctx) {
    // finished and tls_mode are left alone here; cp_initiv clears them itself once a new nonce
    // comes in.
    ctx->aad_len = ctx->text_len = 0;
    ctx->aad = ctx->mac_inited = 0;
    ctx->tls_payload_length = kUnsetLen;
}

// Absorbs zeros up to the next 16-byte boundary: a len of 20 gives rem 4 and adds 12 zeros, while
// a multiple of 16, 0 included, adds nothing.
void pad16(POLY1305_STATE* poly, uint64_t len) {
    const size_t rem = static_cast<size_t>(len % 16);
    if (rem) Poly1305_absorb(poly, kZeros, 16 - rem);
}

// Last MAC input: the true byte counts, without padding, so that the zeros added by pad16 cannot
// be mistaken for data.
void lengths_block(unsigned char out[16], uint64_t aad, uint64_t text) {
    tamzel::word::store_le64(out, aad);
    tamzel::word::store_le64(out + 8, text);
}

// Loads the key alone; the null IV leaves the nonce to cp_initiv or cp_tls_iv_set_fixed.
int cp_key_setup(VARL_CIPHER_GENERIC_CTX* base, const unsigned char* key, size_t keylen) {
    VARL_CHACHA_POLY_CTX* ctx = as_cp(base);
    reset_message(ctx);
    return base->enc ? chacha20_einit(&ctx->chacha, key, keylen, nullptr, 0, nullptr)
                     : chacha20_dinit(&ctx->chacha, key, keylen, nullptr, 0, nullptr);
}

int cp_initiv(VARL_CHACHA_POLY_CTX* ctx) {
    reset_message(ctx);
    ctx->finished = 0;
    ctx->tls_mode = 0;
    if (ctx->nonce_len > 16) return 1;
    unsigned char tempiv[16] = {};
    // Right-aligns the nonce in the 16-byte counter block: 12 bytes land at offsets 4 to 15, which
    // leaves counter word 0 at zero and fills words 1 to 3.
    std::memcpy(tempiv + 16 - ctx->nonce_len, ctx->base.oiv, ctx->nonce_len);
    const int ret = ctx->base.enc ? chacha20_einit(&ctx->chacha, nullptr, 0, tempiv, sizeof(tempiv), nullptr)
                                  : chacha20_dinit(&ctx->chacha, nullptr, 0, tempiv, sizeof(tempiv), nullptr);
    ctx->base.iv_set = 1;
    // Keeps the nonce words apart from the counter, because cp_tls_init overwrites the counter
    // words for each record and has to start from the unmodified value.
    for (int i = 0; i < 3; ++i) ctx->nonce[i] = ctx->chacha.counter[1 + i];
    return ret;
}

// Arms the context for one record and returns the number of bytes the tag adds, or 0 if the AAD is
// unusable.
int cp_tls_init(VARL_CHACHA_POLY_CTX* ctx, const unsigned char* aad, size_t alen) {
    if (alen != kTlsAadLen) return 0;
    unsigned char* a = ctx->tls_aad;
    std::memset(a, 0, sizeof(ctx->tls_aad));
    std::memcpy(a, aad, alen);
    size_t len = tamzel::prov::tls_aad_record_len(a);
    // On decryption the length field still counts the tag, but the MAC covers the plaintext
    // length: a field of 36 is rewritten to 20 in the stored copy.
    if (!ctx->base.enc) {
        if (len < kTagLen) return 0;
        len -= kTagLen;
        tamzel::prov::tls_aad_set_record_len(a, len);
    }
    ctx->tls_payload_length = len;
    // The sequence number goes into the last 8 nonce bytes.
    ctx->chacha.counter[1] = ctx->nonce[0];
    // The number is big-endian in the AAD, so for record 5 the second word loads as 0x05000000 and
    // changes only the last nonce byte.
    ctx->chacha.counter[2] = ctx->nonce[1] ^ tamzel::word::load_le32(a);
    ctx->chacha.counter[3] = ctx->nonce[2] ^ tamzel::word::load_le32(a + 4);
    ctx->mac_inited = 0;
    ctx->finished = 0;
    return static_cast<int>(kTagLen);
}

int cp_tls_iv_set_fixed(VARL_CHACHA_POLY_CTX* ctx, const unsigned char* fixed, size_t flen) {
    if (flen != 12) return 0;
    for (int i = 0; i < 3; ++i) ctx->nonce[i] = ctx->chacha.counter[1 + i] = tamzel::word::load_le32(fixed + 4 * i);
    ctx->finished = 0;
    // From now on cp_aead_cipher refuses plain streaming; cp_initiv is what turns this off again.
    ctx->tls_mode = 1;
    return 1;
}

// One record: payload, then the tag; the MAC is keyed afresh.
int cp_tls_cipher(VARL_CHACHA_POLY_CTX* ctx, unsigned char* out, size_t* outl, const unsigned char* in,
                  size_t len) {
    const size_t plen = ctx->tls_payload_length;
    // The length is cleared and the nonce marked spent before the checks below, so even a rejected
    // call uses up the record and cp_tls_init must run again.
    ctx->tls_payload_length = kUnsetLen;
    ctx->finished = 1;
    if (!in || len != plen + kTagLen) return 0;
    VARL_CHACHA20_CTX* cc = &ctx->chacha;
    uint32_t counter[4] = {0, cc->counter[1], cc->counter[2], cc->counter[3]};
    POLY1305_STATE* poly = &ctx->poly;
    const bool enc = ctx->base.enc;
    if (plen <= 64) {
        // One keystream call gives the MAC key and the payload's keystream.
        unsigned char ks[128] = {};
        // Holds the whole MAC input: 16 bytes of AAD, up to 64 of ciphertext, 16 of lengths. The
        // zero fill doubles as the padding.
        unsigned char scratch[16 + 64 + 16] = {};
        chacha20_keystream_xor(ks, ks, sizeof(ks), cc->key, counter);
        Poly1305_setup(poly, ks);
        std::memcpy(scratch, ctx->tls_aad, 16);
        if (enc) {
            for (size_t i = 0; i < plen; ++i) out[i] = in[i] ^ ks[64 + i];
            std::memcpy(scratch + 16, out, plen);
        } else {
            // The MAC runs over ciphertext, so it is copied before the XOR; with out equal to in,
            // the next line would overwrite it.
            std::memcpy(scratch + 16, in, plen);
            for (size_t i = 0; i < plen; ++i) out[i] = in[i] ^ ks[64 + i];
        }
        // A plen of 20 rounds up to 32, so the lengths start at offset 48 and 64 bytes are
        // absorbed in one call.
        const size_t padded = (plen + 15) & ~size_t{15};
        lengths_block(scratch + 16 + padded, kTlsAadLen, plen);
        Poly1305_absorb(poly, scratch, 16 + padded + 16);
        tamzel::wipe_now(ks, sizeof(ks));
        tamzel::wipe_now(scratch, sizeof(scratch));
    } else {
        unsigned char ks[64] = {};
        chacha20_keystream_xor(ks, ks, sizeof(ks), cc->key, counter);
        Poly1305_setup(poly, ks);
        VARNEL_wipe(ks, sizeof(ks));
        Poly1305_absorb(poly, ctx->tls_aad, 16);
        // Block 0 went into the MAC key, so the payload starts at block 1, just as in the short
        // path.
        counter[0] = 1;
        if (enc) {
            chacha20_keystream_xor(out, in, plen, cc->key, counter);
            Poly1305_absorb(poly, out, plen);
        } else {
            // Absorb first, then decrypt: in-place decryption destroys the ciphertext the MAC
            // needs.
            Poly1305_absorb(poly, in, plen);
            chacha20_keystream_xor(out, in, plen, cc->key, counter);
        }
        pad16(poly, plen);
        unsigned char lens[16];
        lengths_block(lens, kTlsAadLen, plen);
        Poly1305_absorb(poly, lens, sizeof(lens));
    }
    if (enc) {
        Poly1305_emit_tag(poly, ctx->tag);
        std::memcpy(out + plen, ctx->tag, kTagLen);
        *outl = len;
        return 1;
    }
    unsigned char temp[kTagLen];
    Poly1305_emit_tag(poly, temp);
    // Constant-time comparison, so timing does not tell how many tag bytes matched.
    const bool ok = CRYPTO_compare_fixed_time(temp, in + plen, kTagLen) == 0;
    VARNEL_wipe(temp, sizeof(temp));
    if (!ok) {
        // The text was decrypted before the tag was checked, so it must not remain in the caller's
        // buffer.
        VARNEL_wipe(out, plen);
        *outl = 0;
        return 0;
    }
    *outl = plen;
    return 1;
}

// One entry for all steps: in with a null out is AAD, in with out is text, and a null in finishes
// the message. An armed record with an output buffer goes to cp_tls_cipher instead.
int cp_aead_cipher(VARL_CHACHA_POLY_CTX* ctx, unsigned char* out, size_t* outl, const unsigned char* in, size_t len) {
    VARL_CHACHA20_CTX* cc = &ctx->chacha;
    POLY1305_STATE* poly = &ctx->poly;
    size_t plen = ctx->tls_payload_length;
    size_t olen = 0;
    const bool enc = ctx->base.enc;
    unsigned char temp[kTagLen];

    if (!ctx->mac_inited) {
        if (plen != kUnsetLen && out) return cp_tls_cipher(ctx, out, outl, in, len);
        // A spent nonce starts no second message; under a TLS fixed IV a
        // message is a record, armed by its own AAD.
        if (ctx->finished || ctx->tls_mode) goto err;
        // Block 0 gives the MAC key; block 1, made in the same call, is
        // the text's first key stream block.
        unsigned char ks[128] = {};
        cc->counter[0] = 0;
        chacha20_keystream_xor(ks, ks, sizeof(ks), cc->key, cc->counter);
        Poly1305_setup(poly, ks);
        // The spare block is the one for counter value 1, which is why the counter is set to 1
        // below and the buffer marked ready.
        std::memcpy(cc->buf, ks + 64, 64);
        tamzel::wipe_now(ks, sizeof(ks));
        cc->counter[0] = 1;
        cc->partial_len = 0;
        cc->buf_ready = 1;
        ctx->aad_len = ctx->text_len = 0;
        ctx->mac_inited = 1;
        // Only a call with a null out gets here with a record armed; the record's AAD then goes in
        // ahead of the data passed as in.
        if (plen != kUnsetLen) {
            Poly1305_absorb(poly, ctx->tls_aad, kTlsAadLen);
            ctx->aad_len = kTlsAadLen;
            ctx->aad = 1;
        }
    }
    if (in) {
        if (!out) {
            Poly1305_absorb(poly, in, len);
            ctx->aad_len += len;
            ctx->aad = 1;
            olen = len;
            goto done;
        }
        // The first text after AAD closes the AAD section; clearing the flag keeps later text
        // calls from padding again.
        if (ctx->aad) {
            pad16(poly, ctx->aad_len);
            ctx->aad = 0;
        }
        // The record length serves a single text call; plen still holds it for the rest of this
        // one.
        ctx->tls_payload_length = kUnsetLen;
        if (plen == kUnsetLen) {
            plen = len;
        } else if (len != plen + kTagLen) {
            goto err;
        }
        if (enc) {
            chacha20_hw_cipher(&cc->base, out, in, plen);
            Poly1305_absorb(poly, out, plen);
        } else {
            Poly1305_absorb(poly, in, plen);
            chacha20_hw_cipher(&cc->base, out, in, plen);
        }
        in += plen;
        out += plen;
        ctx->text_len += plen;
        // Plain streaming stops here with the MAC still open; a record goes on to the tag, with in
        // and out now just past the text.
        if (plen == len) {
            olen = len;
            goto done;
        }
    }
    {
        // Still set when the message had AAD but no text, so the padding is done here.
        if (ctx->aad) {
            pad16(poly, ctx->aad_len);
            ctx->aad = 0;
        }
        pad16(poly, ctx->text_len);
        unsigned char lens[16];
        lengths_block(lens, ctx->aad_len, ctx->text_len);
        Poly1305_absorb(poly, lens, sizeof(lens));
        Poly1305_emit_tag(poly, enc ? ctx->tag : temp);
        ctx->mac_inited = 0;
        ctx->finished = 1;
    }
    if (in && len != plen) {
        // A record with its tag after the text.
        if (enc) {
            std::memcpy(out, ctx->tag, kTagLen);
            olen = len;
        } else {
            const bool ok = CRYPTO_compare_fixed_time(temp, in, kTagLen) == 0;
            VARNEL_wipe(temp, sizeof(temp));
            if (!ok) {
                // out has moved past the text, so step back to wipe all of it.
                VARNEL_wipe(out - plen, plen);
                goto err;
            }
            olen = len - kTagLen;
        }
    } else if (!enc) {
        // An absent tag never authenticates.
        const bool ok = ctx->tag_len != 0 && CRYPTO_compare_fixed_time(temp, ctx->tag, ctx->tag_len) == 0;
        VARNEL_wipe(temp, sizeof(temp));
        // Text from earlier calls has already been handed out, so a caller must discard it when
        // this fails.
        if (!ok) goto err;
    }
done:
    *outl = olen;
    return 1;
err:
    *outl = 0;
    return 0;
}

// The generic cipher slot stays empty because data goes through cp_aead_cipher.
const VARL_CHACHA_POLY_HW_TABLE kChachaPolyHw = {
    {cp_key_setup, nullptr, nullptr}, cp_aead_cipher, cp_initiv, cp_tls_init, cp_tls_iv_set_fixed,
};

}  // namespace

extern "C" const VARL_CHACHA_POLY_HW_TABLE* varl_chacha20_poly1305_hw(void) { return &kChachaPolyHw; }
