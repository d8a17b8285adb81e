// The built-in ChaCha20 and ChaCha20-Poly1305 records. ChaCha20 keeps the
// key and counter block as words and the partly used keystream block; the
// AEAD follows RFC 8439 (Poly1305 key from the block with counter 0, text
// from counter 1), with the one-call TLS record form.
#include <cstring>

#include "e_glue.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/poly1305.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "varnel/chacha.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::rec;
using tamzel::word::load_le32;
using tamzel::word::store_le64;

// Encrypts and decrypts through two records: plain ChaCha20 is a key setup and a stream function
// over this struct, and the AEAD embeds the struct and reuses both. AEAD data is allocated by
// kCtrlInitialise, so that control comes first, then key and nonce, additional data, text, and a
// call with null in to finish. For TLS, kCtrlTlsAad arms a payload length and a later call carries
// payload and tag together. While partial is nonzero, counter still names the block held in buf.
struct CHACHA_RECORD_DATA {
    uint32_t key[8];
    uint32_t counter[4];  // block counter, then the nonce
    unsigned char buf[64];
    unsigned int partial;  // bytes of buf already used
};

// Means that no TLS record is armed. A real length comes from two header bytes, so it is at most
// 65535 and cannot equal this.
constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

// chacha has to stay the first member, because chacha20_setup_key reads this same method data as a
// CHACHA_RECORD_DATA.
struct CHACHA_AEAD_RECORD_DATA {
    CHACHA_RECORD_DATA chacha;
    // The nonce words before a sequence number is mixed in, kept so that kCtrlTlsAad can derive
    // each record's nonce afresh.
    uint32_t nonce[3];
    // The computed tag when encrypting; the expected one, from kCtrlSetTag, when decrypting.
    unsigned char tag[16];
    // The 13 header bytes and three zeros, which make up one padded Poly1305 block.
    unsigned char tls_aad[16];
    uint64_t aad_len, text_len;
    int aad_pending;
    int mac_started;
    // Stays 0 until kCtrlSetTag supplies a tag, and a final decrypting call fails while it is 0.
    int tag_len;
    int nonce_len;
    uint32_t tls_payload_len;
    POLY1305_STATE poly;
};

// A null key or iv keeps the words already set. partial is cleared either way, so unused keystream
// from earlier calls is dropped.
int chacha20_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<CHACHA_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (key)
        for (int i = 0; i < 8; i++) d->key[i] = load_le32(key + 4 * i);
    if (iv)
        for (int i = 0; i < 4; i++) d->counter[i] = load_le32(iv + 4 * i);
    d->partial = 0;
    return 1;
}

void advance(CHACHA_RECORD_DATA* d, uint32_t blocks) {
    const uint32_t before = d->counter[0];
    d->counter[0] += blocks;
    // An unsigned wrap shows as a sum below the old value: 0xFFFFFFFF + 1 gives 0, so the next
    // word takes the carry.
    if (d->counter[0] < before) d->counter[1]++;
}

// Spends leftover keystream, then runs whole blocks, then makes one block for a short tail. The
// split of the input does not matter: 70 bytes at once, or 10 and then 60, both end with counter
// one further and partial at 6.
void chacha_stream(CHACHA_RECORD_DATA* d, unsigned char* out, const unsigned char* in, size_t len) {
    while (d->partial && len) {
        *out++ = static_cast<unsigned char>(*in++ ^ d->buf[d->partial++]);
        len--;
        if (d->partial == 64) {
            d->partial = 0;
            // The counter moves past a buffered block only once its last byte is used.
            advance(d, 1);
        }
    }
    size_t blocks = len / 64;
    while (blocks) {
        // The 32-bit block counter wraps into the first nonce word.
        const uint64_t room = uint64_t{1} << 32;
        // With counter[0] at 0xFFFFFFFE and five blocks to do, the first run takes 2, advance
        // carries into counter[1], and the second run takes 3.
        const uint64_t until_wrap = room - d->counter[0];
        const size_t n = blocks < until_wrap ? blocks : size_t(until_wrap);
        chacha20_keystream_xor(out, in, n * 64, d->key, d->counter);
        advance(d, uint32_t(n));
        in += n * 64;
        out += n * 64;
        len -= n * 64;
        blocks -= n;
    }
    if (len) {
        std::memset(d->buf, 0, sizeof d->buf);
        // XOR over zeros leaves the raw keystream in buf. The counter is not advanced, since the
        // rest of this block may serve the next call.
        chacha20_keystream_xor(d->buf, d->buf, 64, d->key, d->counter);
        for (size_t i = 0; i < len; i++) out[i] = static_cast<unsigned char>(in[i] ^ d->buf[i]);
        d->partial = static_cast<unsigned int>(len);
    }
}

int chacha20_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<CHACHA_RECORD_DATA>(ctx);
    if (!d) return 0;
    chacha_stream(d, out, in, len);
    return 1;
}

// ChaCha20-Poly1305.
CHACHA_AEAD_RECORD_DATA* aead_of(EVP_CIPHER_CTX* ctx) { return data_of<CHACHA_AEAD_RECORD_DATA>(ctx); }

const unsigned char kZeros[16] = {};

// Absorbs zeros up to the next 16-byte boundary: a length of 20 needs 12 of them, while 0 or 32
// needs none.
void pad16(CHACHA_AEAD_RECORD_DATA* d, uint64_t len) {
    if (len % 16) Poly1305_absorb(&d->poly, kZeros, 16 - size_t(len % 16));
}

void absorb_lengths(CHACHA_AEAD_RECORD_DATA* d) {
    unsigned char lengths[16];
    store_le64(lengths, d->aad_len);
    store_le64(lengths + 8, d->text_len);
    Poly1305_absorb(&d->poly, lengths, 16);
}

// With neither key nor nonce this leaves the state alone. Otherwise it drops any message or record
// in progress, and a key alone keeps the present nonce.
int chacha20_poly1305_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc) {
    CHACHA_AEAD_RECORD_DATA* d = aead_of(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    d->aad_len = d->text_len = 0;
    d->aad_pending = d->mac_started = 0;
    d->tls_payload_len = kNoRecord;
    if (!iv) return chacha20_setup_key(ctx, key, nullptr, enc);
    unsigned char block[16] = {};
    // The nonce is right-aligned behind zeros. Twelve bytes fill block[4] to block[15] and leave
    // the counter word 0; an 8-byte nonce also leaves block[4] to block[7] zero.
    std::memcpy(block + 16 - d->nonce_len, iv, size_t(d->nonce_len));
    chacha20_setup_key(ctx, key, block, enc);
    for (int i = 0; i < 3; i++) d->nonce[i] = d->chacha.counter[i + 1];
    return 1;
}

// One TLS record: payload and tag in one call, the payload length
// announced by control 22.
int tls_record(EVP_CIPHER_CTX* ctx, CHACHA_AEAD_RECORD_DATA* d, unsigned char* out, const unsigned char* in,
               size_t len) {
    const size_t plen = d->tls_payload_len;
    if (len != plen + 16) return -1;
    CHACHA_RECORD_DATA* c = &d->chacha;
    c->counter[0] = 0;
    const int enc = ctx->encrypt;
    // The length block counts the 13 header bytes, although 16 bytes are absorbed; the other three
    // are padding.
    d->aad_len = 13;
    d->text_len = plen;
    if (plen <= 64) {
        // Both keystream blocks at once, and the whole MAC input in one absorb.
        tamzel::SecretBuffer<128> ks;
        std::memset(&ks, 0, 128);
        // Bytes 0 to 63 belong to counter 0 and supply the Poly1305 key. The payload uses bytes 64
        // onwards, from counter 1, hence the limit of 64 bytes for this branch.
        chacha20_keystream_xor(ks, ks, 128, c->key, c->counter);
        Poly1305_setup(&d->poly, ks);
        unsigned char mac_input[16 + 64 + 16];
        std::memcpy(mac_input, d->tls_aad, 16);
        unsigned char* text = mac_input + 16;
        if (enc)
            for (size_t i = 0; i < plen; i++) out[i] = static_cast<unsigned char>(in[i] ^ ks.get()[64 + i]);
        // The MAC covers the ciphertext, which is the output when encrypting and the input when
        // decrypting. Decryption writes out only after the absorb, so out may equal in.
        std::memcpy(text, enc ? out : in, plen);
        // A payload of 20 is padded to 32, which makes the MAC input 16 + 32 + 16 = 64 bytes; the
        // largest case, 64, fills all 96.
        const size_t padded = (plen + 15) / 16 * 16;
        std::memset(text + plen, 0, padded - plen);
        store_le64(text + padded, d->aad_len);
        store_le64(text + padded + 8, d->text_len);
        Poly1305_absorb(&d->poly, mac_input, 16 + padded + 16);
        if (!enc)
            for (size_t i = 0; i < plen; i++) out[i] = static_cast<unsigned char>(in[i] ^ ks.get()[64 + i]);
    } else {
        tamzel::SecretBuffer<64> ks;
        std::memset(&ks, 0, 64);
        chacha20_keystream_xor(ks, ks, 64, c->key, c->counter);
        Poly1305_setup(&d->poly, ks);
        c->counter[0] = 1;
        c->partial = 0;
        Poly1305_absorb(&d->poly, d->tls_aad, 16);
        if (enc) {
            chacha20_keystream_xor(out, in, plen, c->key, c->counter);
            Poly1305_absorb(&d->poly, out, plen);
        } else {
            Poly1305_absorb(&d->poly, in, plen);
            chacha20_keystream_xor(out, in, plen, c->key, c->counter);
        }
        pad16(d, plen);
        absorb_lengths(d);
    }
    d->tls_payload_len = kNoRecord;
    if (enc) {
        Poly1305_emit_tag(&d->poly, d->tag);
        std::memcpy(out + plen, d->tag, 16);
        return int(len);
    }
    tamzel::SecretBuffer<16> tag;
    Poly1305_emit_tag(&d->poly, tag);
    if (CRYPTO_compare_fixed_time(&tag, in + plen, 16) != 0) {
        // The plaintext is already in out when the tag is checked, so a mismatch must erase it.
        VARNEL_wipe(out, plen);
        return -1;
    }
    return int(len);
}

// A null out marks additional data, both pointers mark text, and a null in finishes the message.
// Returns the input length, 0 for a successful finish, or -1 on failure.
int chacha20_poly1305_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    CHACHA_AEAD_RECORD_DATA* d = aead_of(ctx);
    if (!d) return -1;
    const int enc = ctx->encrypt;
    if (!d->mac_started && d->tls_payload_len != kNoRecord && out) return tls_record(ctx, d, out, in, len);
    CHACHA_RECORD_DATA* c = &d->chacha;
    if (!d->mac_started) {
        c->counter[0] = 0;
        std::memset(c->buf, 0, 64);
        // The block for counter 0 yields the one-time Poly1305 key and is wiped after use; text
        // then starts at counter 1.
        chacha20_keystream_xor(c->buf, c->buf, 64, c->key, c->counter);
        Poly1305_setup(&d->poly, c->buf);
        VARNEL_wipe(c->buf, 64);
        c->counter[0] = 1;
        c->partial = 0;
        d->aad_len = d->text_len = 0;
        d->mac_started = 1;
        // An armed record gets here only when out is null, since tls_record takes the call
        // otherwise. Its header becomes the first additional data.
        if (d->tls_payload_len != kNoRecord) {
            Poly1305_absorb(&d->poly, d->tls_aad, 13);
            d->aad_len = 13;
            d->aad_pending = 1;
        }
    }
    size_t text = len;
    if (in) {
        if (!out) {
            Poly1305_absorb(&d->poly, in, len);
            d->aad_len += len;
            d->aad_pending = 1;
            return int(len);
        }
        if (d->aad_pending) {
            pad16(d, d->aad_len);
            d->aad_pending = 0;
        }
        const uint32_t plen = d->tls_payload_len;
        // Disarmed before the length check, so a call refused for its size leaves no record
        // pending.
        d->tls_payload_len = kNoRecord;
        if (plen != kNoRecord) {
            if (len != size_t(plen) + 16) return -1;
            text = plen;
        }
        if (enc) {
            chacha_stream(c, out, in, text);
            Poly1305_absorb(&d->poly, out, text);
        } else {
            Poly1305_absorb(&d->poly, in, text);
            chacha_stream(c, out, in, text);
        }
        d->text_len += text;
    }
    // Finishes on a null in, or when in held a record whose last 16 bytes are the tag, which makes
    // text shorter than len.
    if (!in || text != len) {
        // Still pending when the message had no text, as the text path above clears it.
        if (d->aad_pending) {
            pad16(d, d->aad_len);
            d->aad_pending = 0;
        }
        pad16(d, d->text_len);
        absorb_lengths(d);
        d->mac_started = 0;
        tamzel::SecretBuffer<16> tag;
        // Encryption keeps the tag for kCtrlGetTag. Decryption uses a local buffer, so the
        // expected tag in d->tag is not overwritten before the comparison.
        Poly1305_emit_tag(&d->poly, enc ? d->tag : static_cast<unsigned char*>(tag));
        if (in) {
            if (enc) {
                std::memcpy(out + text, d->tag, 16);
            } else if (CRYPTO_compare_fixed_time(&tag, in + text, 16) != 0) {
                VARNEL_wipe(out, text);
                return -1;
            }
        } else if (!enc && (d->tag_len == 0 || CRYPTO_compare_fixed_time(&tag, d->tag, size_t(d->tag_len)) != 0)) {
            return -1;
        }
    }
    return in ? int(len) : 0;
}

// Erases the key, keystream and MAC state; the memory itself is not freed here.
int chacha20_poly1305_release(EVP_CIPHER_CTX* ctx) {
    if (CHACHA_AEAD_RECORD_DATA* d = aead_of(ctx)) VARNEL_wipe(d, sizeof(*d));
    return 1;
}

int chacha20_poly1305_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    CHACHA_AEAD_RECORD_DATA* d = aead_of(ctx);
    // These two controls must work before any data exists; the ones in the second switch return -1
    // without it.
    switch (type) {
        case kCtrlInitialise:
            if (!d) {
                d = static_cast<CHACHA_AEAD_RECORD_DATA*>(VARL_zalloc(sizeof(CHACHA_AEAD_RECORD_DATA)));
                if (!d) {
                    VARL_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
                    return 0;
                }
                ctx->cipher_data = d;
            }
            d->aad_len = d->text_len = 0;
            d->aad_pending = d->mac_started = 0;
            d->tag_len = 0;
            // A custom nonce length has to be set after this control, which puts it back to 12.
            d->nonce_len = 12;
            d->tls_payload_len = kNoRecord;
            std::memset(d->tls_aad, 0, sizeof d->tls_aad);
            return 1;
        case kCtrlCopy:
            if (d) {
                auto* to = static_cast<EVP_CIPHER_CTX*>(ptr);
                // The target context needs an allocation of its own, or both contexts would
                // advance one counter and one MAC.
                auto* copy = static_cast<CHACHA_AEAD_RECORD_DATA*>(VARL_malloc(sizeof(CHACHA_AEAD_RECORD_DATA)));
                if (!copy) {
                    VARL_RAISE(ERR_LIB_EVP, EVP_R_COPY_ERROR);
                    return 0;
                }
                std::memcpy(copy, d, sizeof(*d));
                to->cipher_data = copy;
            }
            return 1;
        default: break;
    }
    if (!d) return -1;
    switch (type) {
        case kCtrlSetIvLength:
            if (arg < 1 || arg > 12) return 0;
            d->nonce_len = arg;
            return 1;
        case kCtrlGetTag:
            if (arg < 1 || arg > 16 || !ctx->encrypt) return 0;
            std::memcpy(ptr, d->tag, size_t(arg));
            return 1;
        case kCtrlSetTag:
            if (arg < 1 || arg > 16) return 0;
            // With a null ptr only the length is checked, and the stored tag stays as it was.
            if (ptr) {
                std::memcpy(d->tag, ptr, size_t(arg));
                d->tag_len = arg;
            }
            return 1;
        case kCtrlSetFixedIv: {
            if (arg != 12) return 0;
            const auto* p = static_cast<const unsigned char*>(ptr);
            for (int i = 0; i < 3; i++) d->nonce[i] = d->chacha.counter[i + 1] = load_le32(p + 4 * i);
            return 1;
        }
        case kCtrlTlsAad: {
            d->tls_payload_len = kNoRecord;  // a refused record leaves nothing armed
            if (arg != 13 || !ptr) return 0;
            auto* aad = d->tls_aad;
            std::memcpy(aad, ptr, 13);
            std::memset(aad + 13, 0, 3);
            // The header ends in a big-endian length. When decrypting it includes the tag, so
            // 0x0030 (48) becomes 32 and is written back, because the sender authenticated the
            // header with the payload length alone.
            unsigned int l = unsigned(aad[11]) << 8 | aad[12];
            if (!ctx->encrypt) {
                if (l < 16) return 0;
                l -= 16;
                aad[11] = static_cast<unsigned char>(l >> 8);
                aad[12] = static_cast<unsigned char>(l);
            }
            d->tls_payload_len = l;
            d->chacha.counter[1] = d->nonce[0];
            // The first 8 header bytes, the record's sequence number, are XORed into the last two
            // nonce words, which gives each record its own nonce.
            d->chacha.counter[2] = d->nonce[1] ^ load_le32(aad);
            d->chacha.counter[3] = d->nonce[2] ^ load_le32(aad + 4);
            d->mac_started = 0;
            // Tells the caller how many bytes the tag adds to the payload.
            return 16;
        }
        case kCtrlSetMacKey: return 1;
        case kCtrlGetIvLength: *static_cast<int*>(ptr) = d->nonce_len; return 1;
        default: return -1;
    }
}

constexpr EVP_CIPHER kChacha20 = record(1019, 1, 32, 16, kCustomIv | kAlwaysCallInit, int(sizeof(CHACHA_RECORD_DATA)),
                                        {chacha20_setup_key, chacha20_crypt});
// The data size is 0 because kCtrlInitialise allocates the state itself.
constexpr EVP_CIPHER kChacha20Poly1305 =
    record(1018, 1, 32, 12,
           kAeadCipher | kCustomCipher | kCustomIvLength | kCustomCopy | kCtrlInit | kAlwaysCallInit | kCustomIv, 0,
           {chacha20_poly1305_setup_key, chacha20_poly1305_crypt, chacha20_poly1305_release, chacha20_poly1305_ctrl});

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_chacha20(void) { return &kChacha20; }
const EVP_CIPHER* EVP_builtin_chacha20_poly1305(void) { return &kChacha20Poly1305; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_chacha20, EVP_builtin_chacha20);
TAMZEL_SLOT(EVP_builtin_chacha20_poly1305, EVP_builtin_chacha20_poly1305);
