// Removing the padding and the MAC of a decrypted CBC record without timing
// or memory accesses that depend on the padding length.
#include <cstring>

#include "internal/bn_rand_source.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/ssl_record.h"
#include "internal/wiped.h"

namespace ct = tamzel::ct;

namespace {

constexpr size_t kMaxMac = 64;
constexpr size_t kMaxPad = 256;

}  // namespace

extern "C" {

int ssl3_record_strip_padding_and_mac(size_t* reclen, size_t origreclen, unsigned char* recdata,
                                      unsigned char** mac, int* alloced, size_t block_size, size_t mac_size,
                                      VARL_LIBRARY_CONTEXT* libctx) {
    if (origreclen < mac_size + 1) return 0;
    const size_t padding_length = recdata[origreclen - 1];
    const size_t good = ct::ge<size_t>(origreclen, padding_length + 1 + mac_size) &
                        ct::ge<size_t>(block_size, padding_length + 1);
    *reclen -= good & (padding_length + 1);
    return tls_record_copy_mac(reclen, origreclen, recdata, mac, alloced, block_size, mac_size, good, libctx);
}

int tls_record_strip_padding_and_mac(size_t* reclen, size_t origreclen, unsigned char* recdata,
                                     unsigned char** mac, int* alloced, size_t block_size, size_t mac_size,
                                     int aead, VARL_LIBRARY_CONTEXT* libctx) {
    if ((block_size == 1 && origreclen < mac_size) || (block_size > 1 && origreclen < mac_size + 1)) return 0;
    size_t good = ~size_t{0};
    if (block_size != 1) {
        const size_t padding_length = recdata[origreclen - 1];
        if (aead) {
            *reclen -= padding_length + 1 + mac_size;
            *mac = nullptr;
            *alloced = 0;
            return 1;
        }
        good = ct::ge<size_t>(origreclen, padding_length + 1 + mac_size);
        // The last 256 bytes (or the whole record when shorter) are all
        // looked at, whatever the padding length says.
        const size_t to_check = origreclen < kMaxPad ? origreclen : kMaxPad;
        for (size_t i = 0; i < to_check; i++) {
            const size_t pos = ct::barrier(i);  // kept apart from the secret length
            const size_t in_pad = ct::ge<size_t>(padding_length, pos);
            const unsigned char b = recdata[origreclen - 1 - pos];
            good &= ~(in_pad & (static_cast<size_t>(b) ^ padding_length));
        }
        // Every bit of the low byte must have survived.
        good = ct::eq<size_t>(good & 0xFF, 0xFF);
        *reclen -= good & (padding_length + 1);
    }
    return tls_record_copy_mac(reclen, origreclen, recdata, mac, alloced, block_size, mac_size, good, libctx);
}

int tls_record_copy_mac(size_t* reclen, size_t origreclen, unsigned char* recdata, unsigned char** mac,
                        int* alloced, size_t block_size, size_t mac_size, size_t good,
                        VARL_LIBRARY_CONTEXT* libctx) {
    if (origreclen < mac_size || mac_size > kMaxMac) return 0;
    if (mac_size == 0) return good != 0;
    *reclen -= mac_size;
    if (block_size == 1) {
        *mac = recdata + *reclen;
        *alloced = 0;
        return 1;
    }
    // The MAC ends where the padding starts: rotated into place through an
    // aligned window, each window byte read at every step.
    alignas(64) tamzel::SecretBuffer<kMaxMac> rotated;
    tamzel::SecretBuffer<kMaxMac> randmac;
    auto* out = static_cast<unsigned char*>(VARL_malloc(mac_size));
    if (!out) return 0;
    // Random bytes stand in for the MAC of a badly padded record; without a
    // random source their complement does (still unpredictable to a sender
    // that does not know the decrypted bytes).
    const bool have_random = RAND_bytes_ex(libctx, randmac, mac_size, 0) == 1;

    const size_t mac_end = *reclen + mac_size;
    const size_t mac_start = mac_end - mac_size;
    const size_t scan_start = origreclen > mac_size + kMaxPad ? origreclen - (mac_size + kMaxPad) : 0;
    size_t in_mac = 0;
    size_t rotate_offset = 0;
    std::memset(rotated, 0, mac_size);
    for (size_t i = scan_start, j = 0; i < origreclen; i++) {
        const size_t pos = ct::barrier(i);  // kept apart from the secret bounds
        const size_t mac_started = ct::eq<size_t>(pos, mac_start);
        const size_t mac_ended = ct::lt<size_t>(pos, mac_end);
        const unsigned char b = recdata[pos];
        in_mac |= mac_started;
        in_mac &= mac_ended;
        rotate_offset |= j & mac_started;
        rotated.get()[j++] |= static_cast<unsigned char>(b & in_mac);
        j &= ct::lt<size_t>(j, mac_size);
    }
    // out[j] = rotated[(j + rotate_offset) % mac_size], reading every byte.
    for (size_t jj = 0; jj < mac_size; jj++) {
        const size_t j = ct::barrier(jj);
        size_t want = rotate_offset + j;  // below 2 * mac_size
        want -= mac_size & ct::ge<size_t>(want, mac_size);
        unsigned char v = 0;
        for (size_t kk = 0; kk < mac_size; kk++) {
            const size_t k = ct::barrier(kk);
            v |= static_cast<unsigned char>(rotated.get()[k] & static_cast<unsigned char>(ct::eq<size_t>(k, want)));
        }
        const unsigned char fallback = have_random ? randmac.get()[j] : static_cast<unsigned char>(~v);
        out[j] = ct::select<unsigned char>(static_cast<unsigned char>(good), v, fallback);
    }
    *mac = out;
    *alloced = 1;
    return 1;
}

}  // extern "C"
