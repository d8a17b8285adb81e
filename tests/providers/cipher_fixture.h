// The default and legacy providers in a library context of their own, and
// one-call helpers that run a provider cipher through the cipher front end.
#ifndef TAMZEL_TESTS_PROVIDERS_CIPHER_FIXTURE_H
#define TAMZEL_TESTS_PROVIDERS_CIPHER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "internal/evp_impl.h"
#include "evp/both_providers.h"
#include "support/hex.h"
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/provider.h"

// Runs one whole message through a named cipher and returns the result as hex text, so a test
// compares strings and a failed step shows as a word that is not hex. Each crypt call obtains the
// cipher from libctx_, drives a new context through init, updates and finish, and frees both
// before it returns. Run picks how the message is driven. The get and set helpers go past the
// front end to the generic parameter handlers, so the context they receive must already hold a
// cipher and its algctx.
class ProviderCiphers : public BothProviders {
public:
    struct Run {
        bool use_bits = false;  // "use-bits" set at init
        bool pad = false;
        size_t chunk = 0;       // 0: one update
        // The output then overwrites the copy of the input, and out_room plays no part.
        bool in_place = false;
        // Padding a 16-byte message gives 32 bytes, which fits the 80 bytes allotted by default.
        size_t out_room = 64;   // room past the input's length
    };

    // One message through a fresh context: the output's hex, or "failed".
    std::string crypt(const char* name, bool enc, const tamzel_test::Bytes& key, const tamzel_test::Bytes& iv,
                      const tamzel_test::Bytes& in, const Run& r) {
        EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, name, nullptr);
        if (!c) return std::string("no cipher ") + name;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        unsigned int pad = r.pad ? 1 : 0, bits = r.use_bits ? 1 : 0;
        VARL_PARAM params[] = {VARL_PARAM_make_uint("padding", &pad), VARL_PARAM_make_uint("use-bits", &bits),
                               VARL_PARAM_make_terminator()};
        tamzel_test::Bytes buf = in, out(in.size() + r.out_room);
        unsigned char* dst = r.in_place ? buf.data() : out.data();
        int total = 0, n = 0;
        // An empty key or IV is passed as null, since data() on an empty vector need not be null.
        bool ok = EVP_CipherInitParams(ctx, c, key.empty() ? nullptr : key.data(), iv.empty() ? nullptr : iv.data(),
                                       enc ? 1 : 0, params);
        // With chunk 16, a 40-byte message goes in as 16, 16 and 8 bytes.
        const size_t step = r.chunk ? r.chunk : (in.empty() ? 1 : in.size());
        for (size_t off = 0; ok && off < in.size(); off += step) {
            const size_t len = std::min(step, in.size() - off);
            // Output is placed by total, not off, because a block cipher may hold bytes back until
            // a later call.
            ok = EVP_CipherProcess(ctx, dst + total, &n, buf.data() + off, static_cast<int>(len));
            total += n;
        }
        if (ok) {
            ok = EVP_CipherFinish(ctx, dst + total, &n);
            total += n;
        }
        std::string result = ok ? tamzel_test::to_hex(dst, static_cast<size_t>(total)) : "failed";
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
        return result;
    }
    std::string crypt(const char* name, bool enc, const tamzel_test::Bytes& key, const tamzel_test::Bytes& iv,
                      const tamzel_test::Bytes& in) {
        return crypt(name, enc, key, iv, in, Run{});
    }

    static int get(EVP_CIPHER_CTX* ctx, VARL_PARAM* params) {
        return evp_cipher_ctx_query_generic(ctx->cipher, ctx->algctx, params);
    }
    static int set(EVP_CIPHER_CTX* ctx, const VARL_PARAM* params) {
        return evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, params);
    }

};

// Gives the packed form that the error queue reports, for direct comparison.
inline uint32_t prov_reason(int r) { return ERR_PACK_CODE(ERR_LIB_PROV, r); }

#endif
