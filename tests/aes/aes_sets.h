// The AES sets as tests reach them: picked through the capability word, one
// parameter per set, so every table of cases runs against every set.
#ifndef TAMZEL_TESTS_AES_SETS_H
#define TAMZEL_TESTS_AES_SETS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/aes.h"
#include "internal/aes_x86.h"
#include "internal/mem.h"
#include "internal/services.h"
#include "support/hex.h"
#include "support/x86_forms.h"

namespace tamzel_test {

// Every set this processor can run.
inline const std::vector<uint32_t> kSetWords = runnable({
    VARNEL_PPC_FPU,
    VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC,
    VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC | VARNEL_PPC_CRYPTO207,
    VARNEL_PPC_FPU | VARNEL_X86_SSSE3,
    VARNEL_PPC_FPU | VARNEL_X86_AESNI,
    VARNEL_PPC_FPU | VARNEL_X86_AESNI | VARNEL_X86_VAES,
});

// The set a caller picks with the opener's word set to `word`.
inline const tamzel::aes::Impl& set_for(uint32_t word) {
    CapWord w(word);
    return tamzel::aes::select_current();
}

inline std::string set_name(const testing::TestParamInfo<uint32_t>& info) {
    return set_for(info.param).name;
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

// Both table-set schedules of one key.
struct TableKeys {
    AES_SCHED enc{}, dec{};
    explicit TableKeys(const Bytes& key) {
        const int bits = static_cast<int>(key.size() * 8);
        EXPECT_EQ(AES_prepare_encrypt_schedule(key.data(), bits, &enc), 0);
        EXPECT_EQ(AES_prepare_decrypt_schedule(key.data(), bits, &dec), 0);
    }
};

}  // namespace tamzel_test

#endif
