// Characteristic-two point decoding (X9.62 / SEC 1 octets). The first byte
// picks the curve, the rest is the encoding. A point that decodes lies on
// the curve and encodes back, in the form of its first octet, to the same
// octets (02 for a compressed x = 0, whose y-bit is ignored); its
// compressed form decodes to the same point.
#include <vector>

#include "fuzz/ec_point_owned.h"
#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/ec.h"
#include "varnel/err.h"

namespace {

struct Curve {
    const char *p, *a, *b;
};

// sect163k1, sect233r1, sect571r1 (SEC 2), c2tnb191v1 (X9.62), and
// y^2 + xy = x^3 + x^2 + 1 over x^127 + x^126 + 1, whose products take the
// big-number ladder.
const Curve kCurves[] = {
    {"800000000000000000000000000000000000000C9", "1", "1"},  // sect163k1
    {"20000000000000000000000000000000000000004000000000000000001", "1", "66647EDE6C332C7F8C0923BB58213B333B20E9CE4281FE115F7D8F90AD"},  // sect233r1
    {"80000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000425", "1", "2F40E7E2221F295DE297117B7F3D62F5C6A97FFCB8CEFF1CD6BA8CE4A9A18AD84FFABBD8EFA59332BE7AD6756A66E294AFD185A78FF12AA520E4DE739BACA0C7FFEFF7F2955727A"},  // sect571r1
    {"800000000000000000000000000000000000000000000201", "2866537B676752636A68F56554E12640276B649EF7526267", "2E45EF571F00786F67B0081B9495A3D95462F5DE0AA185EC"},  // c2tnb191v1
    {"C0000000000000000000000000000001", "01", "01"},
};

}  // namespace

TAMZEL_FUZZ_TARGET(ec2_point) {
    if (size < 1 || size > 300) return 0;
    const Curve& c = kCurves[data[0] % (sizeof kCurves / sizeof kCurves[0])];
    tamzel_fuzz::EcPointOwned o;
    FUZZ_CHECK(BN_hex2bn(&o.n[0], c.p) && BN_hex2bn(&o.n[1], c.a) && BN_hex2bn(&o.n[2], c.b));
    o.group = EC_GROUP_new_binary_curve(o.n[0], o.n[1], o.n[2], nullptr);
    FUZZ_CHECK(o.group != nullptr);
    if (o.group == nullptr) return 0;
    o.point = EC_POINT_new(o.group);
    o.again = EC_POINT_new(o.group);
    if (o.point == nullptr || o.again == nullptr) return 0;
    const uint8_t* in = data + 1;
    const size_t len = size - 1;
    if (EC_POINT_oct2point(o.group, o.point, in, len, nullptr)) {
        FUZZ_CHECK(EC_POINT_is_on_curve(o.group, o.point, nullptr) == 1);
        const int form = in[0] == 0 ? EC_POINT_FORM_UNCOMPRESSED : in[0] & ~1;
        std::vector<uint8_t> out(len + 1);
        const size_t n = EC_POINT_point2oct(o.group, o.point, form, out.data(), out.size(), nullptr);
        // Decompressing x = 0 ignores the y-bit: 03 || 0 comes back as 02 || 0.
        std::vector<uint8_t> want(in, in + len);
        bool x_zero = form == EC_POINT_FORM_COMPRESSED;
        for (size_t i = 1; i < len; ++i) x_zero = x_zero && in[i] == 0;
        if (x_zero) want[0] = EC_POINT_FORM_COMPRESSED;
        FUZZ_CHECK(n == len && std::vector<uint8_t>(out.begin(), out.begin() + n) == want);
        const size_t m = EC_POINT_point2oct(o.group, o.point, EC_POINT_FORM_COMPRESSED, out.data(), out.size(), nullptr);
        FUZZ_CHECK(m > 0 && EC_POINT_oct2point(o.group, o.again, out.data(), m, nullptr) == 1);
        FUZZ_CHECK(EC_POINT_cmp(o.group, o.point, o.again, nullptr) == 0);
    }
    ERR_empty_queue();
    return 0;
}
