// The field forms the Curve25519 tests run in: the portable limbs, the
// x86-64 form where the processor has MULX/ADX (with AVX2 too, the base
// table read by vector), and with AVX-512 IFMA the four-lane X25519 ladder
// and the eight-lane base multiplication, chosen by the opener's capability
// word for each case.
#ifndef TAMZEL_TESTS_CURVE25519_FORMS_H
#define TAMZEL_TESTS_CURVE25519_FORMS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/x86_forms.h"
#include "varnel/crypto.h"

namespace curve25519_test {

inline constexpr uint32_t kIfmaWord =
    VARNEL_PPC_FPU | VARNEL_X86_ADX | VARNEL_X86_AVX2 | VARNEL_X86_AVX512 | VARNEL_X86_IFMA;

inline std::vector<uint32_t> forms() {
    return tamzel_test::runnable({VARNEL_PPC_FPU, VARNEL_PPC_FPU | VARNEL_X86_ADX,
                                  VARNEL_PPC_FPU | VARNEL_X86_ADX | VARNEL_X86_AVX2, kIfmaWord});
}

inline std::string form_name(const ::testing::TestParamInfo<uint32_t>& i) {
    if (i.param & VARNEL_X86_IFMA) return "ifma";
    if (i.param & VARNEL_X86_ADX) return (i.param & VARNEL_X86_AVX2) ? "adx_avx2" : "adx";
    return "portable";
}

// Sets the word for the case; the base step runs first so that it cannot
// set the word again inside the case.
class FormTest : public ::testing::TestWithParam<uint32_t> {
protected:
    static uint32_t after_init(uint32_t w) {
        VARNEL_init_crypto(0, nullptr);
        return w;
    }
    tamzel_test::CapWord word_{after_init(GetParam())};
};

}  // namespace curve25519_test

#define TAMZEL_CURVE25519_FORMS(suite) \
    INSTANTIATE_TEST_SUITE_P(Forms, suite, ::testing::ValuesIn(curve25519_test::forms()), curve25519_test::form_name)

#endif
