// The round trip of a typed DER codec that fuzz targets check: what
// decodes encodes to DER that decodes again, to the end, and encodes to the
// same bytes; a failed decode consumes nothing. `read` then looks at the
// decoded value.
#ifndef TAMZEL_FUZZ_DER_ROUND_TRIP_H
#define TAMZEL_FUZZ_DER_ROUND_TRIP_H

#include <cstddef>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/asn1.h"
#include "varnel/err.h"

namespace tamzel_fuzz {

// Empties the error queue; true when it held "header too long". A value kept
// whole (an ANY of another class, a SEQUENCE held as bytes) writes back the
// header it was read with, and a long-form header needs a byte after its
// length octets within its enclosing contents even when its length is 0: a
// long-form zero length that ends its enclosing contents decodes where more
// bytes follow it and is refused there. That one refusal may end a round trip.
inline bool refused_header() {
    bool seen = false;
    unsigned long code;
    while ((code = ERR_take_oldest_code()) != 0)
        if (ERR_LIBRARY_ID(code) == ERR_LIB_ASN1 && ERR_REASON_ID(code) == ASN1_R_HEADER_TOO_LONG) seen = true;
    return seen;
}

template <class T>
struct Codec {
    T* (*decode)(T**, const unsigned char**, long);
    int (*encode)(const T*, unsigned char**);
    void (*release)(T*);
};

template <class T>
std::vector<unsigned char> der_of(const Codec<T>& c, const T* v) {
    unsigned char* out = nullptr;
    const int n = c.encode(v, &out);
    if (n <= 0) return {};
    std::vector<unsigned char> b(out, out + n);
    VARL_free(out);
    return b;
}

template <class T, class Read>
void round_trip(const Codec<T>& c, const unsigned char* in, size_t len, Read read) {
    const unsigned char* p = in;
    T* v = c.decode(nullptr, &p, static_cast<long>(len));
    if (v == nullptr) {
        FUZZ_CHECK(p == in);
        return;
    }
    FUZZ_CHECK(p > in && p <= in + len);
    const std::vector<unsigned char> enc = der_of(c, v);
    FUZZ_CHECK(!enc.empty());
    if (!enc.empty()) {
        const unsigned char* q = enc.data();
        T* again = c.decode(nullptr, &q, static_cast<long>(enc.size()));
        FUZZ_CHECK(again != nullptr || refused_header());
        if (again != nullptr) {
            FUZZ_CHECK(q == enc.data() + enc.size());
            FUZZ_CHECK(der_of(c, static_cast<const T*>(again)) == enc);
            c.release(again);
        }
    }
    if constexpr (!std::is_same_v<Read, std::nullptr_t>) read(v);
    c.release(v);
}

}  // namespace tamzel_fuzz

#endif
