// Blowfish key schedule, block transform and its 64-bit modes.
#include <cstring>

#include "crypto/bf/bf_pi.h"
#include "internal/block64.h"
#include "internal/slots.h"
#include "varnel/blowfish.h"

namespace {

// Runs the sixteen Blowfish rounds over two 32-bit halves and derives the tables they use from a
// key. One transform serves both directions: encryption walks the 18 P words upwards, decryption
// downwards. BF_prepare_key has to fill a schedule before either is used, and it runs the
// encryption on the very schedule it is still filling.
inline uint32_t f(const BF_SCHED* ks, uint32_t x) {  // CT: table-driven by design
    return ((ks->S[0][x >> 24] + ks->S[1][(x >> 16) & 0xff]) ^ ks->S[2][(x >> 8) & 0xff]) + ks->S[3][x & 0xff];
}

// Sixteen rounds keyed by P[first], P[first + step], ...; then the two
// remaining P words whiten the exchanged halves.
template <int First, int Step>
inline void transform(uint32_t d[2], const BF_SCHED* ks) {
    uint32_t l = d[0], r = d[1];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 2) {
        l ^= ks->P[First + Step * i];
        r ^= f(ks, l);
        r ^= ks->P[First + Step * (i + 1)];
        l ^= f(ks, r);
    }
    // With First 17 and Step -1 these two are P[0] and P[1], the words encryption used first. The
    // halves leave exchanged, so decryption can start on d[0] with the word applied last.
    d[0] = r ^ ks->P[First + Step * 17];
    d[1] = l ^ ks->P[First + Step * 16];
}

}  // namespace

void BF_encrypt_words(uint32_t data[2], const BF_SCHED* ks) { transform<0, 1>(data, ks); }
void BF_decrypt_words(uint32_t data[2], const BF_SCHED* ks) { transform<17, -1>(data, ks); }

void BF_prepare_key(BF_SCHED* ks, int length, const unsigned char* key) {
    std::memcpy(ks->P, tamzel::bf::kInitP, sizeof ks->P);
    std::memcpy(ks->S, tamzel::bf::kInitS, sizeof ks->S);
    const unsigned char zero = 0;
    if (length < 1) {  // no key bytes: one zero byte stands in
        key = &zero;
        length = 1;
    }
    size_t n = length > 72 ? 72 : static_cast<size_t>(length);
    size_t k = 0;
    // The key bytes repeat over all 18 words, first byte highest: the key 61 62 63 in hex gives
    // 61626361, then 62636162. The words take 72 bytes in all, which is where n is capped.
    for (uint32_t& p : ks->P) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b, k = (k + 1) % n) v = v << 8 | key[k];
        p ^= v;
    }
    // d carries over from call to call, and each result is stored before the next call, which
    // already uses it. The order of these 521 encryptions therefore fixes the schedule.
    uint32_t d[2] = {0, 0};
    for (int i = 0; i < 18; i += 2) {
        BF_encrypt_words(d, ks);
        ks->P[i] = d[0];
        ks->P[i + 1] = d[1];
    }
    for (auto& box : ks->S) {
        for (int i = 0; i < 256; i += 2) {
            BF_encrypt_words(d, ks);
            box[i] = d[0];
            box[i + 1] = d[1];
        }
    }
}

// BF_ecb_block, BF_cbc_run, BF_cfb64_run and BF_ofb64_run.
TAMZEL_BLOCK64_MODES(BF, BF_SCHED, big);

const char* BF_options_text(void) { return "blowfish(ptr)"; }

TAMZEL_SLOT(BF_prepare_key, BF_prepare_key);
TAMZEL_SLOT(BF_encrypt_words, BF_encrypt_words);
TAMZEL_SLOT(BF_decrypt_words, BF_decrypt_words);
TAMZEL_SLOT(BF_ecb_block, BF_ecb_block);
TAMZEL_SLOT(BF_cbc_run, BF_cbc_run);
TAMZEL_SLOT(BF_cfb64_run, BF_cfb64_run);
TAMZEL_SLOT(BF_ofb64_run, BF_ofb64_run);
TAMZEL_SLOT(BF_options_text, BF_options_text);
