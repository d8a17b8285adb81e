// AEAD ciphers through the cipher front end: a message sealed or opened in
// one call or in pieces, the context parameters, and the TLS record form.
#ifndef TAMZEL_TESTS_PROVIDERS_AEAD_UTIL_H
#define TAMZEL_TESTS_PROVIDERS_AEAD_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal/bn_rand_source.h"
#include "internal/evp_impl.h"
#include "support/hex.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace aead_test {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// One fetched cipher and one context over it.
struct Ctx {
    EVP_CIPHER* cipher;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    explicit Ctx(const std::string& name) : cipher(EVP_CIPHER_obtain(nullptr, name.c_str(), nullptr)) {
        EXPECT_NE(cipher, nullptr) << name;
    }
    ~Ctx() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(cipher);
    }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;

    bool init(bool enc, const Bytes* key, const Bytes* iv, const VARL_PARAM* params = nullptr) {
        // The cipher only the first time: naming it again starts a fresh context.
        const EVP_CIPHER* c = EVP_CIPHER_CTX_cipher_of(ctx) ? nullptr : cipher;
        return EVP_CipherInitParams(ctx, c, key ? key->data() : nullptr, iv ? iv->data() : nullptr, enc ? 1 : 0,
                                    params) == 1;
    }
    int set(const VARL_PARAM* params) { return evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, params); }
    int get(VARL_PARAM* params) { return evp_cipher_ctx_query_generic(ctx->cipher, ctx->algctx, params); }

    int set_octets(const char* key, const Bytes& v) {
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string(key, const_cast<uint8_t*>(v.data()), v.size()),
                          VARL_PARAM_make_terminator()};
        return set(p);
    }
    // A tag length without a value ("tag" with no data).
    int set_tag_length(size_t n) {
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", nullptr, n), VARL_PARAM_make_terminator()};
        return set(p);
    }
    int set_size(const char* key, size_t v) {
        VARL_PARAM p[] = {VARL_PARAM_make_size(key, &v), VARL_PARAM_make_terminator()};
        return set(p);
    }
    std::optional<size_t> get_size(const char* key) {
        size_t v = 0;
        VARL_PARAM p[] = {VARL_PARAM_make_size(key, &v), VARL_PARAM_make_terminator()};
        if (get(p) != 1) return std::nullopt;
        return v;
    }
    std::optional<Bytes> get_octets(const char* key, size_t n) {
        Bytes v(n);
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string(key, v.data(), v.size()), VARL_PARAM_make_terminator()};
        if (get(p) != 1) return std::nullopt;
        return v;
    }
    // Updates in pieces of `chunk` bytes (0: one update); AAD when out is absent.
    bool update(const Bytes& in, Bytes* out, size_t chunk) {
        const size_t step = chunk ? chunk : (in.empty() ? 1 : in.size());
        size_t done = 0;
        for (size_t off = 0; off < in.size(); off += step) {
            const size_t n = std::min(step, in.size() - off);
            int outl = 0;
            unsigned char* dst = out ? out->data() + done : nullptr;
            if (EVP_CipherProcess(ctx, dst, &outl, in.data() + off, static_cast<int>(n)) != 1) return false;
            done += static_cast<size_t>(outl);
        }
        if (out) out->resize(done);
        return true;
    }
    bool final() {
        unsigned char tail[32];
        int outl = -1;
        return EVP_CipherFinish(ctx, tail, &outl) == 1 && outl == 0;
    }
    // The one-call form (a TLS record, in place).
    int oneshot(unsigned char* buf, size_t len) { return EVP_CipherRaw(ctx, buf, buf, static_cast<unsigned>(len)); }
};

// A GCM or ChaCha20-Poly1305 message through the streaming interface:
// ciphertext and tag, or nothing when a step fails.
struct Sealed {
    Bytes out, tag;
};
inline std::optional<Sealed> seal(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& aad,
                                  const Bytes& pt, size_t taglen, size_t chunk = 0) {
    Ctx c(name);
    if (!c.init(true, nullptr, nullptr) || c.set_size("ivlen", iv.size()) != 1 || !c.init(true, &key, &iv))
        return std::nullopt;
    Sealed s;
    s.out.resize(pt.size());
    if (!c.update(aad, nullptr, chunk) || !c.update(pt, &s.out, chunk) || !c.final()) return std::nullopt;
    auto tag = c.get_octets("tag", taglen);
    if (!tag) return std::nullopt;
    s.tag = *tag;
    return s;
}
inline std::optional<Bytes> open(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& aad,
                                 const Bytes& ct, const Bytes& tag, size_t chunk = 0) {
    Ctx c(name);
    if (!c.init(false, nullptr, nullptr) || c.set_size("ivlen", iv.size()) != 1 || !c.init(false, &key, &iv) ||
        c.set_octets("tag", tag) != 1)
        return std::nullopt;
    Bytes pt(ct.size());
    if (!c.update(aad, nullptr, chunk) || !c.update(ct, &pt, chunk) || !c.final()) return std::nullopt;
    return pt;
}

// A deterministic random source for IVs the providers make, installed for
// the life of the object.
struct CountingRandom {
    static int draw(int, unsigned char* buf, size_t n, unsigned int) {
        for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(0xA0 + i);
        return 1;
    }
    CountingRandom() { bn_test_only_install_rand_source(&draw); }
    ~CountingRandom() { bn_test_only_install_rand_source(nullptr); }
};

// The 13-byte TLS record AAD: sequence number, type 23, version, length.
inline Bytes tls_aad(uint64_t seq, size_t len, uint16_t version = 0x0303) {
    Bytes a(13);
    for (int i = 0; i < 8; ++i) a[i] = static_cast<uint8_t>(seq >> (56 - 8 * i));
    a[8] = 23;
    a[9] = static_cast<uint8_t>(version >> 8);
    a[10] = static_cast<uint8_t>(version);
    a[11] = static_cast<uint8_t>(len >> 8);
    a[12] = static_cast<uint8_t>(len);
    return a;
}

inline Bytes message(size_t n, unsigned seed = 1) {
    Bytes m(n);
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i * 31 + seed * 7 + 5);
    return m;
}

inline Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

}  // namespace aead_test

#endif
