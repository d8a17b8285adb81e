// The RSA-2048 key the RSA and signature benchmarks share (made with
// Python integers; e = 65537), as hexadecimal text, and what they make
// keys and blinding factors with.
#ifndef TAMZEL_BENCH_RSA_BENCH_KEYS_H
#define TAMZEL_BENCH_RSA_BENCH_KEYS_H

#include <cstddef>
#include <cstdint>

#include "varnel/bn.h"

namespace {

// Supplies fixed RSA key material and a repeatable source of bytes. from_hex turns one field of a
// KeyText into a new number that belongs to the caller, so a benchmark builds a key by converting
// the fields it needs. The stream function has the shape of a random source callback and can be
// installed as one. Everything sits in an unnamed namespace, so each source file that includes
// this gets its own copy, the position of the stream included.
BIGNUM* from_hex(const char* h) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, h);
    return b;
}

// The blinding factors come from a fixed stream, as the benchmark opener
// has no entropy source.
int stream(int, unsigned char* buf, size_t num, unsigned) {
    // Static, so the sequence goes on from one call to the next: two draws of 16 bytes give the
    // same bytes as one draw of 32. It starts afresh only with the process.
    static uint64_t state = 0x243F6A8885A308D3ull;
    for (size_t i = 0; i < num; ++i) {
        // A linear congruential step; unsigned overflow reduces it modulo 2^64, which is intended.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is taken because the low bits of such a generator are weak: multiplier and
        // increment are both odd, so the lowest bit simply alternates between 0 and 1.
        buf[i] = static_cast<unsigned char>(state >> 56);
    }
    // Reports success to the library, which holds for any length; a length of 0 leaves the state
    // as it was.
    return 1;
}

// Hexadecimal text, most significant digit first. The last three fields are the CRT values: d mod
// (p - 1), d mod (q - 1) and the inverse of q modulo p. They must belong to the same p and q, in
// that order.
struct KeyText {
    const char* n;
    const char* d;
    const char* p;
    const char* q;
    const char* dmp1;
    const char* dmq1;
    const char* iqmp;
};

// The public exponent has no field; code that builds a key from this text must set 65537 itself,
// the value d was made for.
constexpr KeyText kKey2048 = {
    // n
        "c8f0f6852ec84129665b495e3d2d10ba5c6b1b3f8b640a176b17596fb6cc46f934dd6596f0a249953ac705e9cc8c422062a4"
        "20e8ae019f9ccb1305f964231dfe84cbe783715b4f9c28c27f7d590d3ae4bc2861a58b4b2321da2c342190d2bc8fdf76b5d6"
        "a8d72e8db05ab1be76662f155e5860b739a3bacb3c468fca644487c6fbd2026cdd6bd3024265be4493d8e41e8d776cd67f37"
        "3553b72a7b0e3a913ebb7d874e198265e5685d6f04c76216347cc081e932253101f2b80daa94f2e24a7e2e23c08a2ee49bfe"
        "005c058d16ef9221da40bd7d7ccd10a2c4d8876a9cc463a3fa094b3c9dc97674bac25d7906fb6dbe11d7f665580ef5ce3e4c"
        "f40955dcaf2f",
    // d
        "35aa5d3c7e9d0f021e8b1cd2256686c42ef0900b6d8fdf3e17e4d987037c152c7358f9cbd12296a25b5b5211fa062f96f4a1"
        "3f04c58c3b73a5acc3f8b22ccad2f1e67f43549ffd68085ec1abd97fb60de6cea61d8f5116e5f09dc3a27f4a38fff7bf7d9b"
        "01e6ce511b1b6dc31f5df50f30ee4b8e43bf9da0afcd6c93b229b7550d3fe199c23d8e04556a242937e221f9d6ae9f71cf4c"
        "777f7d16250e7bb3769d89cafcfac520806e4420afe2ccb4321b9ba7904dc191753678b10d7796d6baeb553cf1199f0e813a"
        "e384b4b15c12e19f3c6417a4a1b0849f6dcc234b9e4f220255ea287e107dcebd410e6101abb1f66bdc7af1acd0f85dec0c5c"
        "fcce6d0d1f89",
    // p
        "e3e320faf60fb6d5dc4b8849eb7a066242794b3827b0fd7aee61173c2c251e5ef4a5792a219408245e73adc7e24a6fb8d611"
        "13e1b9ca188d16880287972fba3f0cca017f10ccf7c51dbe98e7b2a21557ddea6d51f4bef3bb57c7f657147c6a04b4c8e65e"
        "f3b4e62b6f09ffbcf98bea37ec2ff237efb26035d6fe74223d10e26b",
    // q
        "e1badba1080026f816f7eb3fd2de685161a4481428998e8940fd317f687252bf8c13db32d50158d47a8edf6c3fff450da9f3"
        "b179c132032f0c4164f03bb4a4d6d45ade1619743c232b4ff9eed16c99fedbd54f8f4e3c7196f63fb84359c9dd50597162a7"
        "721f74e7c96c0465d9cf9af52190595cf29345d554e0950f82c0ff4d",
    // dmp1
        "18eda290f153bcbb5e32c100dd0a67225e85282e47613c093384596752a8e8ce985275939f42b3354f43b631d456322c74f6"
        "3f4784ec4f8d3776bf5817b8b7d5e7cf3d24aa30d1b5b5504127af49bdadf3ef8defd62701407014c6a4b5effa24f3a5ba55"
        "8eb12e3078200ee29c25ab045d08cda542ca2f6e144b97669b697a6b",
    // dmq1
        "c99a3db5e093623a8928fb2e918299e0b5382837f8dacc76c15860f0cdb3ed3bae3bbdb5f48fb36a71db50a839b01f5848c5"
        "a16880a7ce3822d5f4f4aa1e786a765681ab732860dd783d81974deb94ce0e40c141d83a1ba91c5d6490a28cabe0ab419d3e"
        "b7aa689aeb4651d73565399c5d51b2be54d83bb2808fe4116a523cb1",
    // iqmp
        "1d8e2544998dab05d63913a39e4cf7864620af92ccdbea69160e182af28395fde621936b2715d2220f7c466dd70197ae4300"
        "67381e830fa64e2df7bcf30e0831fa3a2e7b7f92fc254870727a83714d97ef296f9a837d7a5020526e146c0bfa67e6fa43f2"
        "1faf8b5535b7478e9186b50ad8057c59a44d95e165a92839147b784a",
};

}  // namespace

#endif
