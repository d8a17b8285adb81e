// The built-in RC4-HMAC-MD5 record: RC4 over each TLS record with its
// HMAC-MD5 tag, the MAC key set by control 23 and each record announced by
// control 22. The keystream runs on across records.
#include <cstring>

#include "e_glue.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/crypto.h"
#include "varnel/md5.h"
#include "varnel/rc4.h"

namespace {

using namespace tamzel::rec;

// An announced length comes from a two-byte field and is at most 0xFFFF, so it cannot collide with
// this marker.
constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
// RC4 reads at most 256 key bytes.
constexpr int kRc4MaxKey = 256;

// head and tail are MD5 states that have already absorbed the padded MAC key, so each record
// copies them instead of hashing the key again. Control 22 starts md from head, the crypt call
// finishes it, and outer continues from tail. ks moves forward with each byte, so records have to
// be processed in order.
struct RC4_HMAC_MD5_RECORD_DATA {
    RC4_STATE ks;
    MD5_STATE head;  // after the inner pad
    MD5_STATE tail;  // after the outer pad
    MD5_STATE md;    // the record's hash
    uint32_t payload_length;
};

int rc4_hmac_md5_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    auto* d = data_of<RC4_HMAC_MD5_RECORD_DATA>(ctx);
    int len = EVP_CIPHER_CTX_key_length_of(ctx);
    if (!d || len < 1) return 0;
    if (len > kRc4MaxKey) len = kRc4MaxKey;
    RC4_prepare_key(&d->ks, len, key);
    MD5_begin(&d->head);
    // All three hash states restart as plain MD5, which drops a MAC key set earlier. Control 23
    // therefore has to come after the cipher key.
    d->tail = d->head;
    d->md = d->head;
    d->payload_length = kNoRecord;
    return 1;
}

void xor_rc4(RC4_STATE* ks, unsigned char* out, const unsigned char* in, size_t len) {
    in_pieces<kCorePiece>(in, out, len, [&](const unsigned char* i, unsigned char* o, size_t n) {
        RC4_stream_xor(ks, static_cast<uint32_t>(n), i, o);
    });
}

// The outer hash over an inner digest: the HMAC-MD5 tag.
void outer(RC4_HMAC_MD5_RECORD_DATA* d, unsigned char mac[16]) {
    d->md = d->tail;
    MD5_absorb(&d->md, mac, 16);
    MD5_finish(mac, &d->md);
}

int rc4_hmac_md5_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<RC4_HMAC_MD5_RECORD_DATA>(ctx);
    if (!d) return 0;
    const uint32_t announced = d->payload_length;
    // An announcement serves a single call, even one that the length check below refuses.
    d->payload_length = kNoRecord;
    // With 256 payload bytes announced, len has to be 272, tag included. With nothing announced,
    // plen equals len and the data is ciphered and hashed without a tag.
    if (announced != kNoRecord && len != size_t(announced) + 16) return 0;
    const size_t plen = announced != kNoRecord ? announced : len;
    if (ctx->encrypt) {
        // The MAC covers the plaintext, so it is absorbed before RC4 can overwrite an in-place
        // buffer.
        MD5_absorb(&d->md, in, plen);
        if (plen != len) {
            if (in != out) std::memmove(out, in, plen);
            // The inner digest is written where the tag belongs and outer replaces it there, so
            // one RC4 pass then covers payload and tag together.
            MD5_finish(out + plen, &d->md);
            outer(d, out + plen);
            xor_rc4(&d->ks, out, out, len);
        } else {
            xor_rc4(&d->ks, out, in, len);
        }
        return 1;
    }
    // The tag is encrypted as well, so the whole record is decrypted before the payload can be
    // hashed and the tag compared.
    xor_rc4(&d->ks, out, in, len);
    if (plen == len) {
        MD5_absorb(&d->md, out, len);
        return 1;
    }
    MD5_absorb(&d->md, out, plen);
    tamzel::SecretBuffer<16> mac;
    MD5_finish(mac, &d->md);
    outer(d, mac);
    if (CRYPTO_compare_fixed_time(&mac, out + plen, 16) != 0) {
        // A record that fails its tag leaves no plaintext behind.
        VARNEL_wipe(out, len);
        return 0;
    }
    return 1;
}

int rc4_hmac_md5_control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<RC4_HMAC_MD5_RECORD_DATA>(ctx);
    if (!d) return -1;
    switch (type) {
        case kCtrlTlsAad: {
            d->payload_length = kNoRecord;  // a refused record leaves nothing armed
            if (arg != 13 || !ptr) return -1;
            auto* aad = static_cast<unsigned char*>(ptr);
            unsigned int l = unsigned(aad[11]) << 8 | aad[12];
            // On decryption the length field still counts the tag, while the MAC was computed over
            // the payload length. A field of 01 10 (272) becomes 01 00 (256), and it is rewritten
            // in the caller's buffer before the 13 bytes are absorbed.
            if (!ctx->encrypt) {
                if (l < 16) return -1;
                l -= 16;
                aad[11] = static_cast<unsigned char>(l >> 8);
                aad[12] = static_cast<unsigned char>(l);
            }
            d->payload_length = l;
            d->md = d->head;
            MD5_absorb(&d->md, aad, 13);
            // The number of tag bytes that the crypt call expects on top of the payload.
            return 16;
        }
        case kCtrlSetMacKey: {
            if (arg < 0 || (arg > 0 && !ptr)) return 0;
            tamzel::SecretBuffer<64> block;
            std::memset(&block, 0, 64);
            const auto* key = static_cast<const unsigned char*>(ptr);
            // HMAC needs a full 64-byte block: a longer key is replaced by its 16-byte digest, and
            // the zero fill pads whatever is left.
            if (arg > 64)
                MD5_oneshot(key, size_t(arg), block);
            else if (arg > 0)
                std::memcpy(&block, key, size_t(arg));
            unsigned char* b = block;
            for (int i = 0; i < 64; i++) b[i] ^= 0x36;
            MD5_begin(&d->head);
            MD5_absorb(&d->head, b, 64);
            // Takes the inner pad off and puts the outer pad on in one step: a zero key byte
            // stands at 0x36 here, and 0x36 ^ 0x36 ^ 0x5C is 0x5C.
            for (int i = 0; i < 64; i++) b[i] ^= 0x36 ^ 0x5C;
            MD5_begin(&d->tail);
            MD5_absorb(&d->tail, b, 64);
            return 1;
        }
        default: return -1;
    }
}

constexpr EVP_CIPHER kRc4HmacMd5 =
    record(915, 1, 16, 0, kVariableLength | kAeadCipher, int(sizeof(RC4_HMAC_MD5_RECORD_DATA)),
           {rc4_hmac_md5_setup_key, rc4_hmac_md5_crypt, nullptr, rc4_hmac_md5_control});

}  // namespace

extern "C" const EVP_CIPHER* EVP_builtin_rc4_hmac_md5(void) { return &kRc4HmacMd5; }

TAMZEL_SLOT(EVP_builtin_rc4_hmac_md5, EVP_builtin_rc4_hmac_md5);
