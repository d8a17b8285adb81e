// Base64: input without an end of data ('=' or '-', after which a caller
// stops feeding) decodes in one piece and in pieces drawn from it to the
// same bytes and the same verdict; the input's bytes encoded, in one call
// and incrementally, decode back to themselves.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "varnel/evp.h"

namespace {

// Decodes `in` fed in pieces of the given sizes (cycled); false on refusal.
bool decode(const uint8_t* in, size_t n, const std::vector<size_t>& pieces, std::vector<uint8_t>& out) {
    EVP_BASE64_CTX* ctx = EVP_BASE64_CTX_alloc();
    if (!ctx) return false;
    EVP_DecodeStart(ctx);
    out.assign(n / 4 * 3 + 64, 0);
    size_t at = 0, got = 0, k = 0;
    bool ok = true;
    while (at < n) {
        size_t p = pieces.empty() ? n : pieces[k++ % pieces.size()];
        if (p == 0 || p > n - at) p = n - at;
        int outl = 0;
        if (EVP_DecodeFeed(ctx, out.data() + got, &outl, in + at, static_cast<int>(p)) < 0) {
            ok = false;
            break;
        }
        FUZZ_CHECK(outl >= 0 && got + static_cast<size_t>(outl) <= out.size());
        got += static_cast<size_t>(outl);
        at += p;
    }
    if (ok) {
        int outl = 0;
        ok = EVP_DecodeFinish(ctx, out.data() + got, &outl) == 1;
        if (ok) got += static_cast<size_t>(outl);
    }
    EVP_BASE64_CTX_dispose(ctx);
    out.resize(got);
    return ok;
}

}  // namespace

TAMZEL_FUZZ_TARGET(base64) {
    if (size > 4096) return 0;
    tamzel_fuzz::Draw draw{data, size};
    std::vector<size_t> pieces;
    for (int i = 0; i < 4; i++) pieces.push_back(draw.byte() % 17);

    std::vector<uint8_t> whole, split;
    const bool a = decode(data, size, {}, whole);
    const bool b = decode(data, size, pieces, split);
    if (!std::memchr(data, '=', size) && !std::memchr(data, '-', size)) {
        FUZZ_CHECK(a == b);
        if (a) FUZZ_CHECK(whole == split);
    }

    // The bytes themselves, encoded and decoded back.
    std::vector<uint8_t> enc(size / 3 * 4 + 8), back(size + 8);
    const int n = EVP_Base64EncodeBlock(enc.data(), data, static_cast<int>(size));
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= enc.size() - 1);
    const int m = EVP_Base64DecodeBlock(back.data(), enc.data(), n);
    FUZZ_CHECK(m >= static_cast<int>(size) && m <= static_cast<int>(size) + 2);
    FUZZ_CHECK(std::memcmp(back.data(), data, size) == 0);

    EVP_BASE64_CTX* ctx = EVP_BASE64_CTX_alloc();
    if (!ctx) return 0;
    std::vector<uint8_t> text(size / 48 * 65 + 80);
    int outl = 0, total = 0;
    EVP_EncodeStart(ctx);
    FUZZ_CHECK(EVP_EncodeFeed(ctx, text.data(), &outl, data, static_cast<int>(size)) == 1 || size == 0);
    total = outl;
    EVP_EncodeFinish(ctx, text.data() + total, &outl);
    total += outl;
    EVP_BASE64_CTX_dispose(ctx);
    FUZZ_CHECK(static_cast<size_t>(total) <= text.size());
    std::vector<uint8_t> again;
    FUZZ_CHECK(decode(text.data(), static_cast<size_t>(total), pieces, again));
    FUZZ_CHECK(again == std::vector<uint8_t>(data, data + size));
    return 0;
}
