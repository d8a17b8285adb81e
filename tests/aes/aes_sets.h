// The AES sets as tests reach them: picked through the capability word, one
// parameter per set, so every table of cases runs against every set.
#ifndef TAMZEL_TESTS_AES_SETS_H
#define TAMZEL_TESTS_AES_SETS_H

#include <gtest/gtest.h>

#include <string>

#include "internal/aes.h"
#include "internal/mem.h"
#include "support/hex.h"

namespace tamzel_test {

inline constexpr uint32_t kSetWords[] = {
    VARNEL_PPC_FPU,
    VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC,
    VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC | VARNEL_PPC_CRYPTO207,
};

inline std::string set_name(const testing::TestParamInfo<uint32_t>& info) {
    return tamzel::aes::select(info.param).name;
}

// Both schedules of one key in one set.
struct SetKey {
    const tamzel::aes::Impl& impl;
    AES_SCHED enc{}, dec{};
    SetKey(const tamzel::aes::Impl& i, const Bytes& key) : impl(i) {
        const int bits = static_cast<int>(key.size() * 8);
        EXPECT_EQ(impl.prepare_encrypt(key.data(), bits, &enc), 0);
        EXPECT_EQ(impl.prepare_decrypt(key.data(), bits, &dec), 0);
    }
    void encrypt(const uint8_t* in, uint8_t* out) const { impl.encrypt(in, out, &enc); }
    void decrypt(const uint8_t* in, uint8_t* out) const { impl.decrypt(in, out, &dec); }
};

}  // namespace tamzel_test

#endif
