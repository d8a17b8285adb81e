// Point decoding (X9.62 / SEC 1 octets). The first byte picks the curve and
// method, and with its top bit set reads the rest as hexadecimal text; the
// rest is the encoding. A point that decodes lies on the curve and encodes
// back, in the form of its first octet, to the same octets (the same text,
// in upper case); its compressed form decodes to the same point.
#include <cctype>
#include <string>
#include <vector>

#include "fuzz/ec_point_owned.h"
#include "fuzz/fuzz_target.h"
#include "varnel/ec.h"
#include "internal/mem.h"
#include "varnel/err.h"

namespace {

struct Curve {
    const EC_ARITH_METHOD* (*method)();
    const char *p, *a, *b;
};

// P-256 and P-192 (FIPS 186-4 D.1.2), secp256k1 (SEC 2 2.4.1) and a small
// curve over GF(97) with a point of order two.
const Curve kCurves[] = {
    {EC_ARITH_prime_mont, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B"},
    {EC_ARITH_prime_nist, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFC", "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1"},
    {EC_ARITH_prime_simple, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F", "00", "07"},
    {EC_ARITH_prime_mont, "61", "01", "1D"},
};

}  // namespace

TAMZEL_FUZZ_TARGET(ec_point) {
    if (size < 1 || size > 300) return 0;
    const Curve& c = kCurves[data[0] % (sizeof kCurves / sizeof kCurves[0])];
    tamzel_fuzz::EcPointOwned o;
    o.group = EC_GROUP_create(c.method());
    FUZZ_CHECK(o.group != nullptr);
    if (o.group == nullptr || !BN_hex2bn(&o.n[0], c.p) || !BN_hex2bn(&o.n[1], c.a) || !BN_hex2bn(&o.n[2], c.b) ||
        !EC_GROUP_set_curve(o.group, o.n[0], o.n[1], o.n[2], nullptr))
        return 0;
    o.point = EC_POINT_new(o.group);
    o.again = EC_POINT_new(o.group);
    if (o.point == nullptr || o.again == nullptr) return 0;
    if (data[0] & 0x80) {
        std::string text = std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str();
        if (text.size() < 2 || EC_POINT_from_hex(o.group, text.c_str(), o.point, nullptr) == nullptr) {
            ERR_empty_queue();
            return 0;
        }
        const int form = text[0] == '0' && (text[1] == '0' || text[1] == '1') ? EC_POINT_FORM_UNCOMPRESSED
                                                                             : (std::stoi(text.substr(0, 2), nullptr, 16) & ~1);
        char* back = EC_POINT_to_hex(o.group, o.point, form, nullptr);
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        FUZZ_CHECK(back != nullptr && text == back);
        VARL_free(back);
        ERR_empty_queue();
        return 0;
    }
    const uint8_t* in = data + 1;
    const size_t len = size - 1;
    if (EC_POINT_oct2point(o.group, o.point, in, len, nullptr)) {
        FUZZ_CHECK(EC_POINT_is_on_curve(o.group, o.point, nullptr) == 1);
        const int form = in[0] == 0 ? EC_POINT_FORM_UNCOMPRESSED : in[0] & ~1;
        std::vector<uint8_t> out(len + 1);
        const size_t n = EC_POINT_point2oct(o.group, o.point, form, out.data(), out.size(), nullptr);
        FUZZ_CHECK(n == len && std::vector<uint8_t>(out.begin(), out.begin() + n) == std::vector<uint8_t>(in, in + len));
        const size_t m = EC_POINT_point2oct(o.group, o.point, EC_POINT_FORM_COMPRESSED, out.data(), out.size(), nullptr);
        FUZZ_CHECK(m > 0 && EC_POINT_oct2point(o.group, o.again, out.data(), m, nullptr) == 1);
        FUZZ_CHECK(EC_POINT_cmp(o.group, o.point, o.again, nullptr) == 0);
    }
    ERR_empty_queue();
    return 0;
}
