// DES and triple-DES feedback modes: 64-bit CFB and OFB with a resumable
// position, n-bit CFB and n-bit OFB.
#include <cstring>

#include "crypto/des/des_local.h"
#include "internal/slots.h"

namespace {

using namespace tamzel::des;

// iv does double duty: the bytes before position n already hold ciphertext for the next block,
// those from n on hold unused keystream. After 3 bytes from position 0, iv[0..2] is ciphertext,
// iv[3..7] is keystream and *num is 3, so the next call goes on at iv[3] without running the
// cipher. Both iv and *num must therefore be carried between calls.
template <class Cipher>
void cfb64(const Cipher& c, const unsigned char* in, unsigned char* out, size_t len, unsigned char iv[8],
           int* num, bool enc) {
    unsigned n = static_cast<unsigned>(*num) & 7;
    uint32_t w[2];
    for (size_t i = 0; i < len; ++i) {
        if (n == 0) {
            load_block(iv, w);
            c.encrypt(w);
            store_block(w, iv);
        }
        // The input byte is saved before the output is written, so decryption still has the
        // ciphertext for the register when in and out are the same buffer.
        unsigned char x = in[i];
        out[i] = static_cast<unsigned char>(x ^ iv[n]);
        iv[n] = enc ? out[i] : x;
        n = (n + 1) & 7;
    }
    *num = static_cast<int>(n);
}

// iv holds the current keystream block and *num the next unused byte in it. From position 5, a
// 10-byte call uses the last 3 bytes of iv, makes one new block, uses 7 bytes of that and leaves
// *num at 7. No data enters the register, so the same call encrypts and decrypts.
template <class Cipher>
void ofb64(const Cipher& c, const unsigned char* in, unsigned char* out, size_t len, unsigned char iv[8],
           int* num) {
    unsigned n = static_cast<unsigned>(*num) & 7;
    unsigned char ks[8];
    std::memcpy(ks, iv, 8);
    bool fresh = false;
    uint32_t w[2];
    for (size_t i = 0; i < len; ++i) {
        if (n == 0) {
            load_block(ks, w);
            c.encrypt(w);
            store_block(w, ks);
            fresh = true;
        }
        out[i] = static_cast<unsigned char>(in[i] ^ ks[n]);
        n = (n + 1) & 7;
    }
    // Without a new block, ks still equals iv and there is nothing to write back.
    if (fresh) std::memcpy(iv, ks, 8);
    *num = static_cast<int>(n);
}

using tamzel::word::load_be64;
using tamzel::word::store_be64;

/* The register moves on by `bits`: the new one is the 64 bits that start
 * at bit `bits` of register || ciphertext unit (zero padded to 8 bytes). */
template <class Cipher>
void cfb_nbit(const Cipher& c, const unsigned char* in, unsigned char* out, int bits, size_t len,
              unsigned char iv[8], bool enc) {
    // An unsupported width returns without touching out or iv, and the caller gets no sign of it.
    if (bits < 1 || bits > 64) return;
    // A unit takes up whole bytes: 12 bits use 2 bytes. A tail shorter than one unit is left
    // unprocessed by the loop below.
    size_t n = (static_cast<size_t>(bits) + 7) / 8;
    uint64_t reg = load_be64(iv);
    for (; len >= n; len -= n, in += n, out += n) {
        unsigned char ks[8], ct[8] = {};
        uint32_t w[2];
        store_be64(ks, reg);
        load_block(ks, w);
        c.encrypt(w);
        store_block(w, ks);
        for (size_t k = 0; k < n; ++k) {
            unsigned char x = in[k];
            out[k] = static_cast<unsigned char>(x ^ ks[k]);
            ct[k] = enc ? out[k] : x;
        }
        uint64_t cv = load_be64(ct);
        // The 64-bit case stands apart because shifting a 64-bit value by 64 is undefined. With 8
        // bits, the register loses its top byte and the ciphertext byte, at the top of cv, comes
        // in at the bottom.
        reg = bits == 64 ? cv : (reg << bits) | (cv >> (64 - bits));
    }
    store_be64(iv, reg);
}

}  // namespace

void DES_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                   unsigned char iv[8], int* num, int enc) {
    cfb64(Single{ks}, in, out, length, iv, num, enc != 0);
}

void DES_ede3_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks1,
                        const DES_SCHED* ks2, const DES_SCHED* ks3, unsigned char iv[8], int* num, int enc) {
    cfb64(Ede3{ks1, ks2, ks3}, in, out, length, iv, num, enc != 0);
}

void DES_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                   unsigned char iv[8], int* num) {
    ofb64(Single{ks}, in, out, length, iv, num);
}

void DES_ede3_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks1,
                        const DES_SCHED* ks2, const DES_SCHED* ks3, unsigned char iv[8], int* num) {
    ofb64(Ede3{ks1, ks2, ks3}, in, out, length, iv, num);
}

void DES_cfb_nbit_run(const unsigned char* in, unsigned char* out, int bits, size_t length, const DES_SCHED* ks,
                      unsigned char iv[8], int enc) {
    cfb_nbit(Single{ks}, in, out, bits, length, iv, enc != 0);
}

void DES_ede3_cfb_nbit_run(const unsigned char* in, unsigned char* out, int bits, size_t length,
                           const DES_SCHED* ks1, const DES_SCHED* ks2, const DES_SCHED* ks3,
                           unsigned char iv[8], int enc) {
    cfb_nbit(Ede3{ks1, ks2, ks3}, in, out, bits, length, iv, enc != 0);
}

/* n-bit OFB on the register words (R0, R1); the keystream is masked to
 * the low `bits` bits of the little-endian value (K1, K0). */
void DES_ofb_nbit_run(const unsigned char* in, unsigned char* out, int bits, size_t units, const DES_SCHED* ks,
                      unsigned char iv[8]) {
    if (bits < 1 || bits > 64) return;
    const size_t n = (static_cast<size_t>(bits) + 7) / 8;
    const unsigned b = static_cast<unsigned>(bits);
    // A shift by 64 would be undefined, so the full mask is spelled out; 12 bits give 0xfff.
    const uint64_t mask = b == 64 ? ~uint64_t{0} : (uint64_t{1} << b) - 1;
    uint32_t r[2];
    load_block(iv, r);
    // The count is in units, not bytes: 10 units of 12 bits read and write 20 bytes.
    for (; units > 0; --units, in += n, out += n) {
        uint32_t k[2] = {r[0], r[1]};
        DES_process_block(k, ks, 1);
        // Only the copy used on the data is masked; the register update below takes k unmasked.
        uint64_t v = (uint64_t{k[1]} << 32 | k[0]) & mask;
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] ^ (v >> (8 * i)));
        // The four cases compute one thing: the low 64 bits of the 128-bit value (k[1], k[0],
        // r[1], r[0]), highest word first, shifted right by b. Widths 32 and 64 are separate
        // because the general forms would shift a 32-bit word by 32, which is undefined.
        if (b == 32) {
            r[0] = r[1];
            r[1] = k[0];
        } else if (b == 64) {
            r[0] = k[0];
            r[1] = k[1];
        } else if (b < 32) {
            // r[0] has to be set first, as it needs the old r[1]. With 8 bits, the low byte of
            // k[0] becomes the top byte of r[1].
            r[0] = (r[0] >> b) | (r[1] << (32 - b));
            r[1] = (r[1] >> b) | (k[0] << (32 - b));
        } else {
            r[0] = (r[1] >> (b - 32)) | (k[0] << (64 - b));
            r[1] = (k[0] >> (b - 32)) | (k[1] << (64 - b));
        }
    }
    store_block(r, iv);
}

TAMZEL_SLOT(DES_cfb_nbit_run, DES_cfb_nbit_run);
TAMZEL_SLOT(DES_ede3_cfb64_run, DES_ede3_cfb64_run);
TAMZEL_SLOT(DES_ede3_cfb_nbit_run, DES_ede3_cfb_nbit_run);
TAMZEL_SLOT(DES_ede3_ofb64_run, DES_ede3_ofb64_run);
TAMZEL_SLOT(DES_ofb_nbit_run, DES_ofb_nbit_run);
TAMZEL_SLOT(DES_cfb64_run, DES_cfb64_run);
TAMZEL_SLOT(DES_ofb64_run, DES_ofb64_run);
