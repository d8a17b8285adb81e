// What the TLS handshake fuzz targets share: the peer's stream written as
// handshake records (and, through tls_records.h, the alerts written back).
#ifndef TAMZEL_FUZZ_TLS_STREAM_H
#define TAMZEL_FUZZ_TLS_STREAM_H

#include <cstddef>
#include <cstdint>

#include "fuzz/tls_records.h"
#include "varnel/bio.h"

namespace tamzel_fuzz {

// data[at..size) into handshake records of up to 200 bytes.
inline void feed_handshake_records(BIO* far, const uint8_t* data, size_t size, size_t at) {
    while (at < size) {
        const size_t n = size - at < 200 ? size - at : 200;
        const unsigned char header[5] = {22, 3, 3, 0, static_cast<unsigned char>(n)};
        BIO_write_bytes(far, header, 5);
        BIO_write_bytes(far, data + at, static_cast<int>(n));
        at += n;
    }
}

}  // namespace tamzel_fuzz

#endif
