// Points as hexadecimal text and as big numbers, over the octet encodings.
#include <cstring>

#include "internal/ec_impl.h"
#include "internal/mem.h"

extern "C" {

// Four conversions that all pass through the octet encoding of a point: the outward pair encodes
// with EC_POINT_point2buf and rewrites the octets, the inward pair rebuilds the octets and decodes
// them with EC_POINT_oct2point. Returned text and numbers belong to the caller. The inward pair
// fills the caller's point if one is given and otherwise makes one, which is released again if
// decoding fails.
char* EC_POINT_to_hex(const EC_GROUP* group, const EC_POINT* point, int form, BN_CTX* ctx) {
    unsigned char* buf = nullptr;
    const size_t n = EC_POINT_point2buf(group, point, form, &buf, ctx);
    if (n == 0) return nullptr;
    auto* text = static_cast<char*>(VARL_malloc(2 * n + 2));
    if (text != nullptr) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < n; ++i) {
            text[2 * i] = kDigits[buf[i] >> 4];
            text[2 * i + 1] = kDigits[buf[i] & 0xF];
        }
        text[2 * n] = '\0';
    }
    VARL_free(buf);
    return text;
}

EC_POINT* EC_POINT_from_hex(const EC_GROUP* group, const char* hex, EC_POINT* point, BN_CTX* ctx) {
    if (group == nullptr || hex == nullptr) return nullptr;
    EC_POINT* ret = point != nullptr ? point : EC_POINT_new(group);
    if (ret == nullptr) return nullptr;
    // Two digits make one octet. An empty string gives size 0, no buffer and so a null result.
    const size_t size = std::strlen(hex) / 2;
    auto* buf = static_cast<unsigned char*>(size > 0 ? VARL_malloc(size) : nullptr);
    size_t len = 0;
    const bool ok = buf != nullptr && VARNEL_hex_to_bytes_into(buf, size, &len, hex, 0) &&
                    EC_POINT_oct2point(group, ret, buf, len, ctx);
    VARL_clear_free(buf, size);
    if (ok) return ret;
    if (ret != point) EC_POINT_release_wiped(ret);
    return nullptr;
}

BIGNUM* EC_POINT_to_bignum(const EC_GROUP* group, const EC_POINT* point, int form, BIGNUM* bn, BN_CTX* ctx) {
    unsigned char* buf = nullptr;
    const size_t n = EC_POINT_point2buf(group, point, form, &buf, ctx);
    if (n == 0) return nullptr;
    BIGNUM* ret = BN_from_bytes_be(buf, static_cast<int>(n), bn);
    VARL_free(buf);
    return ret;
}

EC_POINT* EC_POINT_bn2point(const EC_GROUP* group, const BIGNUM* bn, EC_POINT* point, BN_CTX* ctx) {
    const int bits = BN_bit_length(bn);
    // A number drops leading zero octets. Infinity, encoded as the single octet 00, becomes the
    // number 0 and needs its one octet back here. An encoding that starts with 04 survives: 65
    // octets have 515 bits, and (515 + 7) / 8 is 65.
    const size_t len = bits == 0 ? 1 : (static_cast<size_t>(bits) + 7) / 8;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(len));
    if (buf == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    BN_to_bytes_be_padded(bn, buf, static_cast<int>(len));
    EC_POINT* ret = point != nullptr ? point : EC_POINT_new(group);
    if (ret != nullptr && !EC_POINT_oct2point(group, ret, buf, len, ctx)) {
        // Only a point made here is released; the caller's own stays with the caller.
        if (ret != point) EC_POINT_release_wiped(ret);
        ret = nullptr;
    }
    VARL_free(buf);
    return ret;
}

}  // extern "C"
