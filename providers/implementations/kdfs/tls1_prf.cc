// "TLS1-PRF": P_hash of TLS 1.2 over one digest, or for "MD5-SHA1" the
// TLS 1.0/1.1 PRF that XORs P_MD5 and P_SHA1 over the two secret halves.
#include <cstring>

#include "internal/wiped.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/mac.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

constexpr size_t kSeedMax = 1024;

// A non-null sha1 doubles as the flag for the two-digest PRF, with primary then holding HMAC-MD5.
// Otherwise primary alone does the work. seed_len counts the bytes of seed in use.
struct TLS1_PRF_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    EVP_MAC_CTX* primary;
    EVP_MAC_CTX* sha1;
    KdfBytes secret;
    unsigned char seed[kSeedMax];
    uint32_t seed_len;
    static constexpr const char* kNewName = "kdf_tls1_prf_new";
};

void release(TLS1_PRF_CONTEXT* c) {
    EVP_MAC_CTX_dispose(c->primary);
    EVP_MAC_CTX_dispose(c->sha1);
    c->secret.release(true);
    VARNEL_wipe(c->seed, c->seed_len);
}

using Record = KdfRecord<TLS1_PRF_CONTEXT, release, no_defaults<TLS1_PRF_CONTEXT>>;

// Compares without regard to ASCII case. The loop stops at the end of either string and the last
// test demands that both ended: "md5-sha1" matches, while "MD5-SHA" and "MD5-SHA1x" do not.
bool is_md5_sha1(const char* s) {
    const char* want = "MD5-SHA1";
    for (; *s && *want; s++, want++) {
        const char x = (*s >= 'a' && *s <= 'z') ? static_cast<char>(*s - 32) : *s;
        if (x != *want) return false;
    }
    return *s == *want;
}

int prf_set(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<TLS1_PRF_CONTEXT*>(vctx);
    if (!params) return 1;
    VARL_LIBRARY_CONTEXT* libctx = varl_prov_ctx_library_context(c->provctx);
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest");
    if (p) {
        if (p->data_type != VARL_PARAM_UTF8_STRING) return 0;
        if (is_md5_sha1(static_cast<const char*>(p->data))) {
            if (!varl_prov_macctx_load(&c->primary, params, "HMAC", nullptr, "MD5", libctx) ||
                !varl_prov_macctx_load(&c->sha1, params, "HMAC", nullptr, "SHA1", libctx))
                return 0;
        } else {
            // A SHA-1 context left from an earlier "MD5-SHA1" would make prf_derive split the
            // secret, so it must go. Clearing the pointer also keeps release from disposing of it
            // twice.
            EVP_MAC_CTX_dispose(c->sha1);
            c->sha1 = nullptr;
            if (!varl_prov_macctx_load(&c->primary, params, "HMAC", nullptr, nullptr, libctx)) return 0;
        }
    }
    if (!take_replace(params, "secret", c->secret, true)) return 0;
    // The seed is collected in the fixed array, with kSeedMax passed as its capacity; prf_derive
    // treats a length of 0 as no seed.
    return take_concat(params, "seed", c->seed, kSeedMax, c->seed_len);
}

// P_hash(key, seed) of `len` bytes; the MAC is keyed once and restarted
// under that key for every block and every A(i).
int p_hash(EVP_MAC_CTX* m, const unsigned char* key, size_t keylen, const unsigned char* seed, size_t seedlen,
           unsigned char* out, size_t len) {
    if (!EVP_MAC_start(m, key, keylen, nullptr)) return 0;
    const size_t chunk = EVP_MAC_CTX_output_size(m);
    // a and block hold 64 bytes, so a longer MAC output cannot be handled, and a zero size would
    // keep the loop from advancing.
    if (chunk == 0 || chunk > 64) return 0;
    tamzel::SecretBuffer<64> a;
    tamzel::SecretBuffer<64> block;
    size_t n = 0;
    // A(1) is the MAC of the seed alone. From here on a holds the current A(i).
    if (!EVP_MAC_feed(m, seed, seedlen) || !EVP_MAC_finish(m, a, &n, 64)) return 0;
    for (;;) {
        // Each output block is the MAC of A(i) followed by the seed. The null key restarts the MAC
        // under the key given above.
        if (!EVP_MAC_start(m, nullptr, 0, nullptr) || !EVP_MAC_feed(m, a, chunk) || !EVP_MAC_feed(m, seed, seedlen))
            return 0;
        // The last block goes through block because the MAC may be longer than the room left. With
        // a 32-byte MAC and len = 48, 32 bytes are written directly and 16 are copied. Equality
        // ends here too, which saves computing an A(i) that nobody would use.
        if (len <= chunk) {
            if (!EVP_MAC_finish(m, block, &n, 64)) return 0;
            std::memcpy(out, block, len);
            return 1;
        }
        if (!EVP_MAC_finish(m, out, &n, len)) return 0;
        out += chunk;
        len -= chunk;
        // A(i+1) is the MAC of A(i). It can replace a in place because the old value is fed in
        // before the result is written.
        if (!EVP_MAC_start(m, nullptr, 0, nullptr) || !EVP_MAC_feed(m, a, chunk) || !EVP_MAC_finish(m, a, &n, 64))
            return 0;
    }
}

// The call's parameters are stored in the context before the checks, so secret, seed and digest
// may arrive here or through earlier prf_set calls.
int prf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    auto* c = static_cast<TLS1_PRF_CONTEXT*>(vctx);
    constexpr const char* fn = "kdf_tls1_prf_derive";
    if (!varl_prov_available() || !prf_set(c, params)) return 0;
    if (!c->primary) {
        raise(fn, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    if (!c->secret.set()) {
        raise(fn, PROV_R_MISSING_SECRET);
        return 0;
    }
    if (c->seed_len == 0) {
        raise(fn, PROV_R_MISSING_SEED);
        return 0;
    }
    if (len == 0) {
        raise(fn, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (!c->sha1) return p_hash(c->primary, c->secret.data, c->secret.len, c->seed, c->seed_len, out, len);
    // Halves overlap in the middle byte of an odd-length secret.
    const size_t half = (c->secret.len + 1) / 2;
    // The MD5 stream is written straight to out and the SHA-1 stream is XORed over it later. If a
    // later step fails, out holds the MD5 part alone, so its content is meaningless when 0 is
    // returned.
    if (!p_hash(c->primary, c->secret.data, half, c->seed, c->seed_len, out, len)) return 0;
    auto* tmp = static_cast<unsigned char*>(VARL_malloc(len));
    if (!tmp) {
        raise("tls1_prf_alg", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The second half is counted from the end: a 5-byte secret gives half = 3, so MD5 gets bytes 0
    // to 2 and SHA-1 bytes 2 to 4.
    const int ok =
        p_hash(c->sha1, c->secret.data + c->secret.len - half, half, c->seed, c->seed_len, tmp, len);
    if (ok)
        for (size_t i = 0; i < len; i++) out[i] ^= tmp[i];
    // tmp holds one of the two XORed streams, which together with the output would reveal the
    // other, so it is cleared before it is freed.
    VARL_clear_free(tmp, len);
    return ok;
}

int prf_get(void*, VARL_PARAM* params) { return write_size(params, kUnboundedSize); }

constexpr VARL_PARAM kSettable[] = {
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"secret", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"seed", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* prf_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_tls1_prf_functions[] = {
    VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &prf_derive, &prf_settable, &prf_set, &prf_get)};
