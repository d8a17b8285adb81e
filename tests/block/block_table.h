// The 16-byte block ciphers of this library (Camellia, SEED, ARIA, SM4)
// behind one shape, so that vector files and mode checks run as tables over
// them; the designers' "K/P/C No." text files; known-answer checks of one
// block in both directions and in place.
#ifndef TAMZEL_TESTS_BLOCK_TABLE_H
#define TAMZEL_TESTS_BLOCK_TABLE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "internal/aria.h"
#include "internal/sm4.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/camellia.h"
#include "varnel/seed.h"

namespace block_test {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Room for any of the key schedules.
struct Sched {
    alignas(16) unsigned char bytes[512];
};
static_assert(sizeof(CAMELLIA_SCHED) <= sizeof(Sched) && sizeof(SEED_SCHED) <= sizeof(Sched) &&
              sizeof(ARIA_SCHED) <= sizeof(Sched) && sizeof(SM4_SCHED) <= sizeof(Sched));

struct Cipher {
    const char* name;
    // Makes the schedule of the key for one direction; false when refused.
    bool (*prepare)(const Bytes& key, bool decrypt, void* sched);
    void (*block)(const unsigned char* in, unsigned char* out, const void* sched, bool decrypt);
};

inline const Cipher kCamellia = {
    "Camellia",
    [](const Bytes& key, bool, void* s) {
        return Camellia_prepare_key(key.data(), static_cast<uint32_t>(key.size() * 8), static_cast<CAMELLIA_SCHED*>(s)) ==
               0;
    },
    [](const unsigned char* in, unsigned char* out, const void* s, bool decrypt) {
        (decrypt ? Camellia_decrypt_block : Camellia_encrypt_block)(in, out, static_cast<const CAMELLIA_SCHED*>(s));
    },
};
inline const Cipher kSeed = {
    "SEED",
    [](const Bytes& key, bool, void* s) {
        if (key.size() != 16) return false;
        SEED_prepare_key(key.data(), static_cast<SEED_SCHED*>(s));
        return true;
    },
    [](const unsigned char* in, unsigned char* out, const void* s, bool decrypt) {
        (decrypt ? SEED_decrypt_block : SEED_encrypt_block)(in, out, static_cast<const SEED_SCHED*>(s));
    },
};
// ARIA's decryption runs the same block function over a schedule of its own.
inline const Cipher kAria = {
    "ARIA",
    [](const Bytes& key, bool decrypt, void* s) {
        const auto bits = static_cast<int32_t>(key.size() * 8);
        auto* sched = static_cast<ARIA_SCHED*>(s);
        return (decrypt ? aria_prepare_decrypt_schedule(key.data(), bits, sched)
                        : aria_prepare_encrypt_schedule(key.data(), bits, sched)) == 0;
    },
    [](const unsigned char* in, unsigned char* out, const void* s, bool) {
        aria_process_block(in, out, static_cast<const ARIA_SCHED*>(s));
    },
};
inline const Cipher kSm4 = {
    "SM4",
    [](const Bytes& key, bool, void* s) {
        return key.size() == 16 && sm4_prepare_key(key.data(), static_cast<SM4_SCHED*>(s)) == 1;
    },
    [](const unsigned char* in, unsigned char* out, const void* s, bool decrypt) {
        (decrypt ? sm4_decrypt_block : sm4_encrypt_block)(in, out, static_cast<const SM4_SCHED*>(s));
    },
};

// One key's schedules for both directions.
struct Keyed {
    Keyed(const Cipher& c, const Bytes& key) : cipher(&c) {
        std::memset(&enc, 0, sizeof enc);
        std::memset(&dec, 0, sizeof dec);
        ok = c.prepare(key, false, &enc) && c.prepare(key, true, &dec);
    }
    void encrypt(const unsigned char* in, unsigned char* out) const { cipher->block(in, out, &enc, false); }
    void decrypt(const unsigned char* in, unsigned char* out) const { cipher->block(in, out, &dec, true); }
    Bytes e(const Bytes& block) const {
        Bytes o(16);
        encrypt(block.data(), o.data());
        return o;
    }
    const Cipher* cipher;
    Sched enc, dec;
    bool ok;
};

struct Kat {
    Bytes key, pt, ct;  // pt and ct: one or more blocks
    size_t line;
};

// Reads "K No.n : hex" (key for the cases after it), "P No.n : hex" and
// "C No.n : hex" lines.
inline std::vector<Kat> load_kpc(const std::string& relative_path) {
    std::ifstream in(tamzel_test::vectors_dir() + "/" + relative_path);
    EXPECT_TRUE(in.good()) << relative_path;
    std::vector<Kat> out;
    Bytes key, pt;
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        auto colon = line.find(':');
        if (line.size() < 5 || line.compare(1, 4, " No.") != 0 || colon == std::string::npos) continue;
        Bytes v = hex(line.substr(colon + 1));
        if (line[0] == 'K') key = v;
        else if (line[0] == 'P') pt = v;
        else if (line[0] == 'C') out.push_back({key, pt, v, n});
    }
    return out;
}

// KEY, PLAINTEXT and CIPHERTEXT records of a vector file (IV where given).
inline std::vector<Kat> load_records(const std::string& relative_path) {
    std::vector<Kat> out;
    for (const auto& c : tamzel_test::load_vectors(relative_path))
        out.push_back({c.bytes("KEY"), c.bytes("PLAINTEXT"), c.bytes("CIPHERTEXT"), c.line});
    return out;
}

// Encrypts and decrypts one block out of place and in place.
inline void check_block(const Keyed& k, const unsigned char* pt, const unsigned char* ct) {
    unsigned char buf[16];
    k.encrypt(pt, buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(ct, 16));
    k.decrypt(ct, buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(pt, 16));
    std::memcpy(buf, pt, 16);
    k.encrypt(buf, buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(ct, 16));
    k.decrypt(buf, buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(pt, 16));
}

// Runs run(in, out, len) over msg in pieces of the given sizes (cycled).
template <class Run>
Bytes in_pieces(const Bytes& msg, const std::vector<size_t>& pieces, Run run) {
    Bytes out(msg.size());
    size_t at = 0, k = 0;
    while (at < msg.size()) {
        size_t n = std::min(pieces[k++ % pieces.size()], msg.size() - at);
        run(msg.data() + at, out.data() + at, n);
        at += n;
    }
    return out;
}

inline Bytes pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

inline Bytes xor16(Bytes a, const unsigned char* b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    return a;
}

}  // namespace block_test

#endif
