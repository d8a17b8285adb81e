// ChaCha20 and Poly1305 together: the one-time key from block 0 and the
// AEAD construction of RFC 8439 built from the two primitives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/chacha.h"
#include "internal/poly1305.h"
#include "support/hex.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Lays out the cipher's input as little-endian words: eight from the key, then the block number
// followed by three from the nonce. Key bytes 80 81 82 83 become 0x83828180. The sizes are not
// checked, so the key must have 32 bytes and the nonce 12.
void key_words(const Bytes& key, const Bytes& nonce, uint32_t k[8], uint32_t counter[4], uint32_t block) {
    // The top byte is widened to uint32_t before the shift; as a promoted int, a byte of 0x80 or
    // more would be shifted into the sign bit.
    auto word = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; };
    for (int i = 0; i < 8; ++i) k[i] = word(key.data() + 4 * i);
    counter[0] = block;
    for (int i = 0; i < 3; ++i) counter[1 + i] = word(nonce.data() + 4 * i);
}

// RFC 8439 2.6: the first 32 bytes of the block with counter 0.
Bytes one_time_key(const Bytes& key, const Bytes& nonce) {
    uint32_t k[8], c[4];
    key_words(key, nonce, k, c, 0);
    // XOR with zeros leaves the bare keystream, which is the key itself.
    Bytes zeros(32, 0), out(32);
    chacha20_keystream_xor(out.data(), zeros.data(), 32, k, c);
    return out;
}

TEST(OneTimeKey, PublishedVectors) {
    const struct {
        const char* source;
        const char* key;
        const char* nonce;
        const char* otk;
    } table[] = {
        {"RFC 8439 2.6.2", "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f",
         "000000000001020304050607", "8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646"},
        {"RFC 8439 A.4 #1", "0000000000000000000000000000000000000000000000000000000000000000",
         "000000000000000000000000", "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"},
        {"RFC 8439 A.4 #2", "0000000000000000000000000000000000000000000000000000000000000001",
         "000000000000000000000002", "ecfa254f845f647473d3cb140da9e87606cb33066c447b87bc2666dde3fbb739"},
        {"RFC 8439 A.4 #3", "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0",
         "000000000000000000000002", "965e3bc6f9ec7ed9560808f4d229f94b137ff275ca9b3fcbdd59deaad23310ae"},
    };
    for (const auto& row : table) EXPECT_EQ(to_hex(one_time_key(hex(row.key), hex(row.nonce))), row.otk) << row.source;
}

// RFC 8439 2.8.2, with the tag over aad | pad | ciphertext | pad | lengths.
TEST(Aead, SunscreenVector) {
    const Bytes key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const Bytes nonce = hex("070000004041424344454647");
    const Bytes aad = hex("50515253c0c1c2c3c4c5c6c7");
    const char* text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen would be it.";
    const Bytes plain(text, text + std::strlen(text));

    uint32_t k[8], c[4];
    // Encryption starts at block 1 because block 0 is spent on the one-time key. The text has 114
    // bytes, so it takes block 1 whole and 50 bytes of block 2.
    key_words(key, nonce, k, c, 1);
    Bytes ct(plain.size());
    chacha20_keystream_xor(ct.data(), plain.data(), ct.size(), k, c);
    EXPECT_EQ(to_hex(ct),
              "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
              "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
              "3ff4def08e4b7a9de576d26586cec64b6116");

    const Bytes otk = one_time_key(key, nonce);
    const uint8_t zeros[16] = {};
    uint8_t lengths[16] = {};
    // Both lengths are byte counts written as 64-bit little-endian numbers: 12 bytes of aad give
    // 0c and seven zeros, 114 bytes of ciphertext give 72 and seven zeros.
    for (int i = 0; i < 8; ++i) {
        lengths[i] = static_cast<uint8_t>(static_cast<uint64_t>(aad.size()) >> (8 * i));
        lengths[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(ct.size()) >> (8 * i));
    }
    // The tag must not depend on which routines the capability word picks. Each round sets up a
    // new state, since emitting a tag wipes the old one.
    for (uint32_t cap : {0u, 0x8u, 0x4u}) {
        POLY1305_STATE st;
        poly1305_setup_for(&st, otk.data(), cap);
        Poly1305_absorb(&st, aad.data(), aad.size());
        // Pads to a 16-byte boundary: 12 bytes of aad need 4 zeros, and the ciphertext below, with
        // 114 % 16 = 2, needs 14. The outer remainder turns 16 into 0 when the length is already a
        // multiple of 16.
        Poly1305_absorb(&st, zeros, (16 - aad.size() % 16) % 16);
        Poly1305_absorb(&st, ct.data(), ct.size());
        Poly1305_absorb(&st, zeros, (16 - ct.size() % 16) % 16);
        Poly1305_absorb(&st, lengths, 16);
        uint8_t tag[16];
        Poly1305_emit_tag(&st, tag);
        EXPECT_EQ(to_hex(tag, 16), "1ae10b594f09e26a7e902ecbd0600691") << "cap " << cap;
    }
}

}  // namespace
