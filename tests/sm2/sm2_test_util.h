// Helpers of the SM2 tests: keys on the draft-shen-sm2 test curve and the
// SM2 curve, a private random source that hands out a chosen k, and SM3.
#ifndef TAMZEL_TESTS_SM2_UTIL_H
#define TAMZEL_TESTS_SM2_UTIL_H

#include <algorithm>
#include <deque>
#include <string>

#include "internal/bn_rand_source.h"
#include "internal/ec.h"
#include "internal/sm2.h"
#include "tests/ec_key/ec_key_util.h"

namespace sm2_test {

using namespace ec_key_test;
using tamzel_test::Bytes;
using tamzel_test::VectorCase;

constexpr int kSm2CurveNid = 1172;

struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_release(md); }
};
using Md = std::unique_ptr<EVP_MD, MdFree>;

inline Md sm3() { return Md(EVP_MD_obtain(nullptr, "SM3", nullptr)); }

inline const VectorCase& example(const std::string& section) {
    static const auto rows = tamzel_test::load_vectors("draft-shen-sm2/draft-shen-sm2-ecdsa.txt");
    for (const auto& r : rows)
        if (r.section == section) return r;
    ADD_FAILURE() << "no example " << section;
    return rows.front();
}

// The example's curve with the key (d, x, y) of the given names.
inline Key example_key(const VectorCase& c, const char* d, const char* x, const char* y) {
    Ctx ctx(BN_CTX_create());
    Group g = raw_group(EC_ARITH_prime_mont(), c.str("p"), c.str("a"), c.str("b"), c.str("xG"), c.str("yG"),
                        c.str("n"), "1", ctx.get());
    Key k(EC_KEY_create());
    EXPECT_TRUE(g && EC_KEY_put_group(k.get(), g.get()));
    EXPECT_TRUE(EC_KEY_put_private_scalar(k.get(), from_hex(c.str(d)).get()));
    EXPECT_TRUE(EC_KEY_set_public_key_affine_coordinates(k.get(), from_hex(c.str(x)).get(), from_hex(c.str(y)).get()));
    return k;
}

// A fresh key pair on the SM2 curve.
inline Key sm2_key() {
    Key k(EC_KEY_create_by_curve_name(kSm2CurveNid));
    EXPECT_TRUE(k && EC_KEY_generate_key(k.get()));
    return k;
}

// A signature and an encryption on the SM2 curve with chosen d, k and e;
// the points and r, s from the textbook affine formulas over Python's
// integers (tools/ec/nist_curves.py), not from this library.
struct Sm2CurveExample {
    const char* d = "0123456789ABCDEF0FEDCBA987654321A5A5A5A55A5A5A5AF00DF00D12345678";
    const char* qx = "EC64CEFC0FC8C0B18E72EDC859FABFBC1662283B32EC4B5A2803A943EF75AD54";
    const char* qy = "2E7860FE214D172565CB2DDEB98A630B5AB9B26ED581E8512BB95162094CA909";
    const char* k = "FEDCBA98765432100123456789ABCDEF5A5A5A5AA5A5A5A50FF00FF087654321";
    const char* e = "6D65737361676520646967657374000000000000000000000000000000000001";
    // k G, and r = e + x1 mod n, s = (1 + d)^-1 (k - r d) mod n.
    const char* x1 = "028ECA984D602ECC57B4881F8E44EC3C9F62372A15D5B19EBB6DF9584751AB56";
    const char* y1 = "34C2FEF8FE5B06DC163683DF8257749688B8A43BDB5C30EF3A7D4AE1CE662504";
    const char* r = "6FF43E0BAEC793ECBC1DEF8501B8EC3C9F62372A15D5B19EBB6DF9584751AB57";
    const char* s = "4F93042BA49CDAFEC195E3A4B9A26440FCB2C5907AAD6C9B7BF044E7806F4DF5";
    // x2 || y2 of k Q = d (k G): the shared point of encryption with k.
    const char* x2y2 =
        "538C196FEB6FDA082BE2E525236DD675EC1386459256340391E2C24BC63259C9"
        "B13F3FA455157C82D4A07DC6DACAEFEA7CB2E5CF69B1CF99794B17A2FBDC5DE9";
};
inline constexpr Sm2CurveExample kSm2Example{};

// The example's key on the named SM2 curve.
inline Key sm2_example_key() {
    Key k(EC_KEY_create_by_curve_name(kSm2CurveNid));
    EXPECT_TRUE(k && EC_KEY_put_private_scalar(k.get(), from_hex(kSm2Example.d).get()));
    EXPECT_TRUE(EC_KEY_set_public_key_affine_coordinates(k.get(), from_hex(kSm2Example.qx).get(),
                                                         from_hex(kSm2Example.qy).get()));
    return k;
}

// Private draws take the queued values (each left-padded to the length
// drawn); other draws (the point products' blinding) a fixed stream.
class ChosenNonce {
public:
    ChosenNonce() { bn_test_only_install_rand_source(&draw); }
    ~ChosenNonce() {
        bn_test_only_install_rand_source(nullptr);
        queue().clear();
    }
    ChosenNonce(const ChosenNonce&) = delete;
    ChosenNonce& operator=(const ChosenNonce&) = delete;
    void push(const Bytes& k) { queue().push_back(k); }
    size_t left() const { return queue().size(); }

private:
    static std::deque<Bytes>& queue() {
        static std::deque<Bytes> q;
        return q;
    }
    static int draw(int priv, unsigned char* buf, size_t num, unsigned) {
        if (!priv || queue().empty()) {
            for (size_t i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(i * 37 + 11);
            return 1;
        }
        const Bytes k = queue().front();
        queue().pop_front();
        if (k.size() > num) return 0;
        std::fill(buf, buf + num, 0);
        std::copy(k.begin(), k.end(), buf + (num - k.size()));
        return 1;
    }
};

}  // namespace sm2_test

#endif
