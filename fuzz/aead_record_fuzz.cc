// TLS records of the AEAD ciphers through the one-call path: the input's
// payload sealed as a record must open to itself; with one byte changed, or
// the raw input taken as a record, opening fails and leaves the payload
// area zero. The first byte picks AES-128-GCM, AES-128-CCM (16- or 8-byte
// tag) or ChaCha20-Poly1305, the second the changed byte.
#include <cstdint>
#include <vector>

#include "internal/bn_rand_source.h"
#include "internal/evp_impl.h"
#include "fuzz/fuzz_target.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Kind {
    const char* name;
    size_t fixed, nonce, tag;
    bool ccm;
};
constexpr Kind kKinds[] = {{"AES-128-GCM", 4, 8, 16, false},
                           {"AES-128-CCM", 4, 8, 16, true},
                           {"AES-128-CCM", 4, 8, 8, true},
                           {"ChaCha20-Poly1305", 12, 0, 16, false}};

const uint8_t kKey[32] = {7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3, 6, 0, 2, 8, 7, 4, 7, 1, 3, 5, 2, 6, 6};
const uint8_t kIv[12] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8};

int fixed_random(int, unsigned char* buf, size_t n, unsigned int) {
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(0x51 * i + 3);
    return 1;
}

int set_octets(EVP_CIPHER_CTX* ctx, const char* key, const void* v, size_t n) {
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string(key, const_cast<void*>(v), n), VARL_PARAM_make_terminator()};
    return evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, p);
}

Bytes aad(uint64_t seq, size_t len) {
    Bytes a(13);
    for (int i = 0; i < 8; ++i) a[i] = static_cast<uint8_t>(seq >> (56 - 8 * i));
    a[8] = 23;
    a[9] = 3;
    a[10] = 3;
    a[11] = static_cast<uint8_t>(len >> 8);
    a[12] = static_cast<uint8_t>(len);
    return a;
}

// A context keyed for one direction with the record's fixed IV.
struct Side {
    EVP_CIPHER* cipher;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    Side(const Kind& k, int enc) : cipher(EVP_CIPHER_obtain(nullptr, k.name, nullptr)) {
        FUZZ_CHECK(cipher != nullptr);
        FUZZ_CHECK(EVP_CipherInitParams(ctx, cipher, nullptr, nullptr, enc, nullptr) == 1);
        if (k.ccm) {
            // Nonce and tag lengths before the key, which takes them in.
            size_t ivlen = 12;
            VARL_PARAM p[] = {VARL_PARAM_make_size("ivlen", &ivlen), VARL_PARAM_make_octet_string("tag", nullptr, k.tag),
                              VARL_PARAM_make_terminator()};
            FUZZ_CHECK(evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, p) == 1);
        }
        FUZZ_CHECK(EVP_CipherInitParams(ctx, nullptr, kKey, nullptr, enc, nullptr) == 1);
        FUZZ_CHECK(set_octets(ctx, "tlsivfixed", kIv, k.fixed) == 1);
    }
    ~Side() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(cipher);
    }
    int record(uint64_t seq, size_t field, Bytes& rec) {
        const Bytes a = aad(seq, field);
        if (set_octets(ctx, "tlsaad", a.data(), a.size()) != 1) return -2;
        return EVP_CipherRaw(ctx, rec.data(), rec.data(), static_cast<unsigned>(rec.size()));
    }
};

bool zero(const uint8_t* p, size_t n) {
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i) acc |= p[i];
    return acc == 0;
}

}  // namespace

TAMZEL_FUZZ_TARGET(aead_record) {
    if (size < 2 || size > 2048) return 0;
    tamzel_fuzz::Draw d{data, size};
    const Kind& k = kKinds[d.byte() % 4];
    const uint8_t pick = d.byte();
    const Bytes payload(data + 2, data + size);
    const uint64_t seq = 0x0001000200030004ull + pick;
    bn_test_only_install_rand_source(&fixed_random);
    {
        Side enc(k, 1), dec(k, 0);
        Bytes rec(k.nonce + payload.size() + k.tag);
        std::copy(payload.begin(), payload.end(), rec.begin() + static_cast<long>(k.nonce));
        FUZZ_CHECK(enc.record(seq, k.nonce + payload.size(), rec) >= 0);
        const Bytes sealed = rec;
        FUZZ_CHECK(dec.record(seq, rec.size(), rec) >= 0);
        FUZZ_CHECK(Bytes(rec.begin() + static_cast<long>(k.nonce), rec.end() - static_cast<long>(k.tag)) == payload);

        Bytes bad = sealed;
        bad[pick % bad.size()] ^= static_cast<uint8_t>(1 + (pick >> 3));
        FUZZ_CHECK(dec.record(seq, bad.size(), bad) < 0);
        FUZZ_CHECK(zero(bad.data() + k.nonce, payload.size()));

        // The raw input as a record; too short a record is refused at its AAD
        // or at the call.
        Bytes raw(data, data + size);
        const int r = dec.record(seq + 1, raw.size(), raw);
        if (r != -2 && raw.size() >= k.nonce + k.tag) {
            FUZZ_CHECK(r < 0);
            FUZZ_CHECK(zero(raw.data() + k.nonce, raw.size() - k.nonce - k.tag));
        }
    }
    bn_test_only_install_rand_source(nullptr);
    return 0;
}
