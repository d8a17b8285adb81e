// What the TLS fuzz targets read back from the bytes a connection wrote.
#ifndef TAMZEL_FUZZ_TLS_RECORDS_H
#define TAMZEL_FUZZ_TLS_RECORDS_H

#include <cstddef>

namespace tamzel_fuzz {

// Counts the alert records among the bytes the connection wrote.
inline int alerts_in(const unsigned char* w, size_t n) {
    int alerts = 0;
    for (size_t i = 0; i + 5 <= n;) {
        const size_t len = static_cast<size_t>(w[i + 3]) << 8 | w[i + 4];
        if (w[i] == 21) alerts++;
        i += 5 + len;
    }
    return alerts;
}

}  // namespace tamzel_fuzz

#endif
