// IDEA: key schedules, the block function and its 64-bit modes.
#include <cstring>
#include <utility>

#include "internal/block64.h"
#include "internal/constant_time.h"
#include "internal/slots.h"
#include "varnel/idea.h"

namespace {

using namespace tamzel::block64;

// a (*) b modulo 65537 on 16-bit values, 0 standing for 65536.
inline uint32_t mul(uint32_t a, uint32_t b) {  // CT: no branch on the operands
    // Because 65536 is -1 modulo 65537, the product reduces to its low half minus its high half.
    // For 3 * 30000 = 90000 the halves are 24464 and 1, giving 24463, which is 90000 - 65537.
    uint32_t p = a * b;
    uint32_t r = (p & 0xffff) - (p >> 16);
    r -= r >> 16;  // a borrow wraps: adds 1 modulo 2^16
    // The product is 0 only when an operand is 0, that is 65536 or -1, and the answer is then
    // minus the other operand. mul(0, 5) gives 1 - 0 - 5 = 65532 in 16 bits, and mul(0, 0) gives
    // 1.
    uint32_t zero = (1 - a - b) & 0xffff;
    return tamzel::ct::select<uint32_t>(tamzel::ct::is_zero(p), zero, r) & 0xffff;
}

// Multiplicative inverse modulo 65537; 0 (65536) is its own inverse.
uint32_t inverse(uint32_t x) {  // CT: key schedule only, runs on subkeys
    if (x <= 1) return x;  // public: 0 and 1 are their own inverses
    // Extended Euclid, keeping t1 * x equal to r1 modulo 65537. As 65537 is prime, r0 ends at 1
    // and t0 is the inverse. For x = 2, t0 ends at -32768 and becomes 32769; 2 * 32769 = 65538,
    // which is 1.
    int32_t t0 = 0, t1 = 1, r0 = 65537, r1 = static_cast<int32_t>(x);
    while (r1 != 0) {
        int32_t q = r0 / r1, t = r0 - q * r1;
        r0 = r1;
        r1 = t;
        t = t0 - q * t1;
        t0 = t1;
        t1 = t;
    }
    if (t0 < 0) t0 += 65537;
    return static_cast<uint32_t>(t0);
}

// Decryption runs the same function under a decryption schedule.
using Idea = Words<IDEA_SCHED, IDEA_encrypt_words, IDEA_encrypt_words>;

}  // namespace

void IDEA_prepare_encrypt_key(const unsigned char key[16], IDEA_SCHED* ks) {
    uint32_t* k = &ks->data[0][0];
    for (int i = 0; i < 8; ++i) k[i] = uint32_t{key[2 * i]} << 8 | key[2 * i + 1];
    // Each further group of eight is the key rotated left by 25 bits.
    for (int i = 8; i < 54; ++i) {
        const uint32_t* g = k + (i / 8 - 1) * 8;
        int j = i % 8;
        // Rotating by 25 is one whole word plus 9 bits, so each word joins the low 7 bits of one
        // word to the top 9 of the next. With key words 1 to 8, k[8] is 2 << 9 | 3 >> 7 = 0x400.
        k[i] = ((g[(j + 1) % 8] << 9) | (g[(j + 2) % 8] >> 7)) & 0xffff;
    }
}

void IDEA_prepare_decrypt_key(const IDEA_SCHED* enc, IDEA_SCHED* dk) {
    // Working on a copy and storing the result last lets enc and dk be the same schedule.
    IDEA_SCHED e = *enc;
    IDEA_SCHED d{};
    for (int r = 0; r <= 8; ++r) {
        const int s = 8 - r;
        d.data[r][0] = inverse(e.data[s][0]);
        // Additive inverse modulo 65536; the mask keeps 0 at 0. Columns 1 and 2 trade places
        // because each round exchanges the middle sub-blocks.
        d.data[r][1] = (65536 - e.data[s][2]) & 0xffff;
        d.data[r][2] = (65536 - e.data[s][1]) & 0xffff;
        d.data[r][3] = inverse(e.data[s][3]);
        if (r < 8) {
            d.data[r][4] = e.data[s - 1][4];
            d.data[r][5] = e.data[s - 1][5];
        }
    }
    // The first and last rows meet sub-blocks that the output step has already put back in order,
    // so their exchange is undone.
    std::swap(d.data[0][1], d.data[0][2]);
    std::swap(d.data[8][1], d.data[8][2]);
    *dk = d;
}

void IDEA_encrypt_words(uint32_t data[2], const IDEA_SCHED* ks) {
    uint32_t x1 = data[0] >> 16, x2 = data[0] & 0xffff, x3 = data[1] >> 16, x4 = data[1] & 0xffff;
    for (int r = 0; r < 8; ++r) {
        const uint32_t* z = ks->data[r];
        x1 = mul(x1, z[0]);
        x2 = (x2 + z[1]) & 0xffff;
        x3 = (x3 + z[2]) & 0xffff;
        x4 = mul(x4, z[3]);
        uint32_t t0 = mul(x1 ^ x3, z[4]);
        uint32_t t1 = mul(((x2 ^ x4) + t0) & 0xffff, z[5]);
        t0 = (t0 + t1) & 0xffff;
        // t1 goes into x1 and x3, t0 into x2 and x4, so x1 ^ x3 and x2 ^ x4 are unchanged. A
        // decryption round can therefore derive the same t0 and t1 and cancel them.
        x1 ^= t1;
        x4 ^= t0;
        uint32_t t = x2 ^ t0;  // middle sub-blocks exchange places
        x2 = x3 ^ t1;
        x3 = t;
    }
    const uint32_t* z = ks->data[8];
    // Taking x3 before x2 undoes the exchange made by the last round.
    uint32_t y1 = mul(x1, z[0]), y2 = (x3 + z[1]) & 0xffff, y3 = (x2 + z[2]) & 0xffff, y4 = mul(x4, z[3]);
    data[0] = y1 << 16 | y2;
    data[1] = y3 << 16 | y4;
}

void IDEA_ecb_block(const unsigned char in[8], unsigned char out[8], const IDEA_SCHED* ks) {
    ecb<Order::big>(in, out, Idea{ks}, 1);
}

void IDEA_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const IDEA_SCHED* ks,
                  unsigned char iv[8], int enc) {
    // Both directions run the same block function, so ks must be a decryption schedule when enc is
    // 0.
    cbc<Order::big>(in, out, length, Idea{ks}, iv, enc);
}

void IDEA_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const IDEA_SCHED* ks,
                    unsigned char iv[8], int* num, int enc) {
    // A negative position processes no data, and any such value is stored back as -1.
    if (*num < 0) {
        *num = -1;
        return;
    }
    cfb64<Order::big>(in, out, length, Idea{ks}, iv, num, enc);
}

void IDEA_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const IDEA_SCHED* ks,
                    unsigned char iv[8], int* num) {
    if (*num < 0) {
        *num = -1;
        return;
    }
    ofb64<Order::big>(in, out, length, Idea{ks}, iv, num);
}

const char* IDEA_options_text(void) { return "idea(int)"; }

TAMZEL_SLOT(IDEA_options_text, IDEA_options_text);
TAMZEL_SLOT(IDEA_ecb_block, IDEA_ecb_block);
TAMZEL_SLOT(IDEA_prepare_encrypt_key, IDEA_prepare_encrypt_key);
TAMZEL_SLOT(IDEA_prepare_decrypt_key, IDEA_prepare_decrypt_key);
TAMZEL_SLOT(IDEA_cbc_run, IDEA_cbc_run);
TAMZEL_SLOT(IDEA_cfb64_run, IDEA_cfb64_run);
TAMZEL_SLOT(IDEA_ofb64_run, IDEA_ofb64_run);
TAMZEL_SLOT(IDEA_encrypt_words, IDEA_encrypt_words);
