// CCM (RFC 3610, NIST SP 800-38C): CBC-MAC over B0, the AAD and the
// plaintext, counter-mode encryption with a 64-bit counter in the last L
// bytes, the MAC masked with the encryption of counter block 0.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

namespace {

// Ceiling for blocks_used, which counts block cipher calls under one key: only CRYPTO_ccm128_setup
// sets it back to 0, so the total runs on across nonces.
constexpr uint64_t kMaxBlocks = uint64_t{1} << 61;
// The AAD bit of B0's flags byte. It also records that CRYPTO_ccm128_absorb_aad has encrypted B0
// already, so start_payload must not do so again.
constexpr unsigned char kAadFlag = 0x40;

inline unsigned length_size(const CCM128_STATE* s) { return (s->nonce_block[0] & 7u) + 1; }

// Turns nonce_block into counter block 1; false when the stored message
// length is not len. The caller restores the flags byte on success.
bool start_payload(CCM128_STATE* s, size_t len, bool seal) {
    const unsigned l = length_size(s);
    if (!(s->nonce_block[0] & kAadFlag)) {
        run(s->block, s->nonce_block, s->mac_block, s->key);  // B0
        if (seal) ++s->blocks_used;
    }
    // A counter block carries only L - 1 in its flags byte, so B0 has to be encrypted before this.
    // The tag length and AAD bits are lost here; ccm_crypt keeps a copy for finish to put back.
    s->nonce_block[0] = static_cast<unsigned char>(l - 1);
    uint64_t stored = 0;
    // One pass reads the big-endian length and clears the field for the counter. With L = 2 and
    // 70000 bytes announced, the field holds 4464, so the comparison with len fails.
    for (unsigned i = 16 - l; i < 16; ++i) {
        stored = (stored << 8) | s->nonce_block[i];
        s->nonce_block[i] = 0;
    }
    s->nonce_block[15] = 1;
    return stored == len;
}

void add_counter(unsigned char* nb, uint64_t n) { store_be64(nb + 8, load_be64(nb + 8) + n); }

void seal_blocks(CCM128_STATE* s, const unsigned char*& in, unsigned char*& out, size_t& len) {
    tamzel::SecretBuffer<16> ks;
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        // The MAC takes the plaintext first: when out is in, the XOR below overwrites it.
        xor_bytes(s->mac_block, s->mac_block, in, 16);
        run(s->block, s->mac_block, s->mac_block, s->key);
        run(s->block, s->nonce_block, ks, s->key);
        increment_be(s->nonce_block + 8, 8);
        xor_bytes(out, in, ks, 16);
    }
}

void open_blocks(CCM128_STATE* s, const unsigned char*& in, unsigned char*& out, size_t& len) {
    tamzel::SecretBuffer<16> ks;
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        run(s->block, s->nonce_block, ks, s->key);
        increment_be(s->nonce_block + 8, 8);
        xor_bytes(out, in, ks, 16);
        xor_bytes(s->mac_block, s->mac_block, out, 16);
        run(s->block, s->mac_block, s->mac_block, s->key);
    }
}

// The partial last block, then the MAC masked with counter block 0.
void finish(CCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len, bool seal,
            unsigned char flags) {
    tamzel::SecretBuffer<16> ks;
    if (len) {
        run(s->block, s->nonce_block, ks, s->key);
        for (size_t i = 0; i < len; ++i) {
            // Read before out[i] is written, as out may be in. MAC bytes past len stay unchanged,
            // which amounts to zero padding.
            const unsigned char c = in[i];
            out[i] = c ^ ks[i];
            s->mac_block[i] ^= seal ? c : out[i];
        }
        run(s->block, s->mac_block, s->mac_block, s->key);
    }
    // The flags byte still holds just L - 1, as counter block 0 needs. The full flags return last,
    // because CRYPTO_ccm128_read_tag takes the tag length from them.
    for (unsigned i = 16 - length_size(s); i < 16; ++i) s->nonce_block[i] = 0;
    run(s->block, s->nonce_block, ks, s->key);
    xor_bytes(s->mac_block, s->mac_block, ks, 16);
    s->nonce_block[0] = flags;
}

// Handles a whole message in one call: len must equal the length given to CRYPTO_ccm128_set_nonce,
// or the result is -1 with nothing written to out. A 0 from opening says nothing about the tag;
// the caller has to read it and compare.
int ccm_crypt(CCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len, CCM128_STREAM_FN stream,
              bool seal) {
    const unsigned char flags = s->nonce_block[0];
    if (!start_payload(s, len, seal)) return -1;
    if (seal) {
        // Two calls per block, full or partial, and one for the mask: 20 bytes give 35 >> 3 = 4,
        // made 5 by the | 1, and 16 bytes give 3.
        s->blocks_used += ((uint64_t{len} + 15) >> 3) | 1;
        if (s->blocks_used > kMaxBlocks) return -2;
    }
    if (stream && len >= 16) {
        const size_t blocks = len / 16;
        tamzel::call(stream, in, out, blocks, s->key, static_cast<const unsigned char*>(s->nonce_block),
                     static_cast<unsigned char*>(s->mac_block));
        in += 16 * blocks;
        out += 16 * blocks;
        len -= 16 * blocks;
        // Only a partial block still needs the counter; finish sets it to 0 in any case.
        if (len) add_counter(s->nonce_block, blocks);
    } else {
        seal ? seal_blocks(s, in, out, len) : open_blocks(s, in, out, len);
    }
    finish(s, in, out, len, seal, flags);
    return 0;
}

}  // namespace

extern "C" {

void CRYPTO_ccm128_setup(CCM128_STATE* s, unsigned int m, unsigned int l, const void* key, BLOCK128_FN block) {
    std::memset(s->nonce_block, 0, 16);
    std::memset(s->mac_block, 0, 16);
    // The tag field sits in bits 3 to 5 as (m - 2) / 2: m = 16 and l = 2 give 0x38 | 0x01 = 0x39.
    s->nonce_block[0] = static_cast<unsigned char>(((l - 1) & 7) | (((m - 2) << 2) & 0x38));
    s->blocks_used = 0;
    s->block = block;
    s->key = key;
}

int CRYPTO_ccm128_set_nonce(CCM128_STATE* s, const unsigned char* nonce, size_t nonce_len, size_t message_len) {
    const unsigned l = length_size(s);
    if (nonce_len < 15 - l) return -1;
    // The length in the host's width; the nonce then covers all but its last
    // L bytes, leaving the length modulo 2^(8L).
    store_be64(s->nonce_block + 8, uint64_t{message_len});
    s->nonce_block[0] &= static_cast<unsigned char>(~kAadFlag);
    std::memcpy(s->nonce_block + 1, nonce, 15 - l);
    return 0;
}

// RFC 3610 section 2.2: the AAD length as 2 bytes below 2^16 - 2^8, as
// FF FE and 4 bytes below 2^32, else as FF FF and 8 bytes.
void CRYPTO_ccm128_absorb_aad(CCM128_STATE* s, const unsigned char* aad, size_t len) {
    // The whole AAD goes in one call, after the nonce is set, since a second call would start the
    // MAC again from B0. Empty AAD leaves the flag clear, and start_payload then encrypts B0.
    if (!len) return;
    s->nonce_block[0] |= kAadFlag;
    run(s->block, s->nonce_block, s->mac_block, s->key);
    ++s->blocks_used;
    unsigned char* m = s->mac_block;
    const uint64_t alen = len;
    unsigned i;
    if (alen < 0xff00) {
        m[0] ^= static_cast<unsigned char>(alen >> 8);
        m[1] ^= static_cast<unsigned char>(alen);
        i = 2;
    } else if (alen <= 0xffffffffu) {
        m[0] ^= 0xff;
        m[1] ^= 0xfe;
        for (int k = 0; k < 4; ++k) m[2 + k] ^= static_cast<unsigned char>(alen >> (24 - 8 * k));
        i = 6;
    } else {
        m[0] ^= 0xff;
        m[1] ^= 0xff;
        for (int k = 0; k < 8; ++k) m[2 + k] ^= static_cast<unsigned char>(alen >> (56 - 8 * k));
        i = 10;
    }
    // The encoded length takes the block's first bytes: 30 bytes of AAD put 14 in the first block
    // and 16 in a second.
    do {
        for (; i < 16 && len; ++i, --len) m[i] ^= *aad++;
        run(s->block, m, m, s->key);
        ++s->blocks_used;
        i = 0;
    } while (len);
}

int CRYPTO_ccm128_seal(CCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    return ccm_crypt(s, in, out, len, nullptr, true);
}
int CRYPTO_ccm128_open(CCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    return ccm_crypt(s, in, out, len, nullptr, false);
}
int CRYPTO_ccm128_seal_ctr64(CCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len,
                             CCM128_STREAM_FN stream) {
    return ccm_crypt(s, in, out, len, stream, true);
}
int CRYPTO_ccm128_open_ctr64(CCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len,
                             CCM128_STREAM_FN stream) {
    return ccm_crypt(s, in, out, len, stream, false);
}

size_t CRYPTO_ccm128_read_tag(CCM128_STATE* s, unsigned char* tag, size_t len) {
    // The mask drops the AAD bit: 0x79 >> 2 is 0x1e, & 0x0e leaves 14, so the tag has 16 bytes.
    const size_t m = ((s->nonce_block[0] >> 2) & 0x0eu) + 2;
    if (len != m) return 0;
    std::memcpy(tag, s->mac_block, m);
    return m;
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_ccm128_setup, CRYPTO_ccm128_setup);
TAMZEL_SLOT(CRYPTO_ccm128_set_nonce, CRYPTO_ccm128_set_nonce);
TAMZEL_SLOT(CRYPTO_ccm128_absorb_aad, CRYPTO_ccm128_absorb_aad);
TAMZEL_SLOT(CRYPTO_ccm128_seal, CRYPTO_ccm128_seal);
TAMZEL_SLOT(CRYPTO_ccm128_open, CRYPTO_ccm128_open);
TAMZEL_SLOT(CRYPTO_ccm128_seal_ctr64, CRYPTO_ccm128_seal_ctr64);
TAMZEL_SLOT(CRYPTO_ccm128_open_ctr64, CRYPTO_ccm128_open_ctr64);
TAMZEL_SLOT(CRYPTO_ccm128_read_tag, CRYPTO_ccm128_read_tag);
