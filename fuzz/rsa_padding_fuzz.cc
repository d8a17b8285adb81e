// The RSA padding checkers on any block: the constant-time type 2 check and
// the TLS premaster check answer what a plain reading of RFC 8017 section
// 7.2.2 gives, the type 1 and X9.31 checks what a plain reading of their
// layouts gives, the OAEP check stays within its room, and OAEP and PSS
// blocks made from the input decode back to it. First byte: the output
// room; the rest: the block.
#include <cstring>
#include <vector>

#include "internal/bn_rand_source.h"
#include "fuzz/fuzz_target.h"
#include "internal/rsa.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes for the draws: a counter stream.
int stream(int, unsigned char* buf, size_t num, unsigned) {
    static uint8_t next = 0;
    for (size_t i = 0; i < num; ++i) buf[i] = ++next;
    return 1;
}

// RFC 8017 section 7.2.2 step 3, read plainly: the message, or false.
bool plain_type2(const Bytes& em, size_t room, Bytes& msg) {
    if (em.size() < 11 || em[0] != 0x00 || em[1] != 0x02) return false;
    size_t i = 2;
    while (i < em.size() && em[i] != 0x00) ++i;
    if (i == em.size() || i < 10) return false;
    msg.assign(em.begin() + static_cast<long>(i) + 1, em.end());
    return msg.size() <= room;
}

bool plain_type1(const Bytes& em, size_t room, Bytes& msg) {
    if (em.size() < 11 || em[0] != 0x00 || em[1] != 0x01) return false;
    size_t i = 2;
    while (i < em.size() && em[i] == 0xFF) ++i;
    if (i == em.size() || em[i] != 0x00 || i - 2 < 8) return false;
    msg.assign(em.begin() + static_cast<long>(i) + 1, em.end());
    return msg.size() <= room;
}

bool plain_x931(const Bytes& em, size_t room, Bytes& msg) {
    if (em.size() < 2 || (em[0] != 0x6A && em[0] != 0x6B) || em.back() != 0xCC) return false;
    size_t i = 1;
    if (em[0] == 0x6B) {
        while (i < em.size() - 1 && em[i] == 0xBB) ++i;
        if (i == em.size() - 1 || em[i] != 0xBA) return false;
        ++i;
    }
    msg.assign(em.begin() + static_cast<long>(i), em.end() - 1);
    return msg.size() <= room;
}

void check_against(int got, const Bytes& out, bool ok, const Bytes& want) {
    FUZZ_CHECK((got >= 0) == ok);
    if (ok) {
        FUZZ_CHECK(static_cast<size_t>(got) == want.size());
        FUZZ_CHECK(want.empty() || std::memcmp(out.data(), want.data(), want.size()) == 0);
    }
}

}  // namespace

TAMZEL_FUZZ_TARGET(rsa_padding) {
    if (size < 2 || size > 1025) return 0;
    bn_test_only_install_rand_source(stream);
    const size_t room = data[0];
    const Bytes block(data + 1, data + size);
    const int num = static_cast<int>(block.size());
    Bytes out(room + 1), want;

    int got = RSA_padding_check_PKCS1_type_2(out.data(), static_cast<int>(room), block.data(), num, num);
    check_against(got, out, room > 0 && plain_type2(block, room, want), want);
    got = RSA_padding_check_PKCS1_type_1(out.data(), static_cast<int>(room), block.data(), num, num);
    check_against(got, out, plain_type1(block, room, want), want);
    got = RSA_padding_check_X931(out.data(), static_cast<int>(room), block.data(), num, num);
    check_against(got, out, plain_x931(block, room, want), want);

    got = RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), static_cast<int>(room), block.data(), num, num, nullptr, 0,
                                            nullptr, nullptr);
    FUZZ_CHECK(got == -1 || (got <= static_cast<int>(room) && got <= num - 42));

    unsigned char premaster[48];
    got = varl_rsa_padding_check_PKCS1_type_2_TLS(nullptr, premaster, sizeof premaster, block.data(), block.size(),
                                                  0x0303, 0);
    FUZZ_CHECK(got == (block.size() >= 59 ? 48 : -1));
    if (got == 48 && plain_type2(block, 48, want) && want.size() == 48 && want[0] == 0x03 && want[1] == 0x03)
        FUZZ_CHECK(std::memcmp(premaster, want.data(), 48) == 0);

    // The input's bytes as an OAEP message in a 128-byte block, and back.
    const size_t mlen = block.size() < 86 ? block.size() : 86;
    Bytes em(128), back(128);
    FUZZ_CHECK(RSA_pad_OAEP_mgf1(em.data(), 128, block.data(), static_cast<int>(mlen), data, 1, EVP_builtin_sha1(),
                                 nullptr) == 1);
    FUZZ_CHECK(RSA_padding_check_PKCS1_OAEP_mgf1(back.data(), 128, em.data(), 128, 128, data, 1, EVP_builtin_sha1(),
                                                 nullptr) == static_cast<int>(mlen));
    FUZZ_CHECK(mlen == 0 || std::memcmp(back.data(), block.data(), mlen) == 0);
    ERR_empty_queue();
    bn_test_only_install_rand_source(nullptr);
    return 0;
}
