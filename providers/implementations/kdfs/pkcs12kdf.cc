// "PKCS12KDF": the key derivation of PKCS#12 containers (key, IV or MAC key
// by the diversifier "id"), over the password bytes as given.
#include <cstring>

#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

// Hashes a block filled with the id byte, followed by salt and password each repeated to whole
// digest blocks, and iterates the digest to get one piece of output. When more is needed, that
// piece is added into the salt and password blocks and the hash starts over. The setter fills the
// context, and the derive entry runs it on its own params before checking password and salt.
// Working buffers live for one derivation and are freed through a single exit.
struct PKCS12KDF_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    PROV_DIGEST_HOLDER digest;
    KdfBytes pass, salt;
    uint64_t iter;
    int32_t id;
    static constexpr const char* kNewName = "kdf_pkcs12_new";
};

void release(PKCS12KDF_CONTEXT* c) {
    varl_prov_digest_holder_clear(&c->digest);
    c->salt.release(false);
    c->pass.release(true);
}

using Record = KdfRecord<PKCS12KDF_CONTEXT, release, no_defaults<PKCS12KDF_CONTEXT>>;

// Null params succeed and change nothing; otherwise items already taken stay when a later one
// fails.
int p12_set(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<PKCS12KDF_CONTEXT*>(vctx);
    if (!params) return 1;
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    if (!take_password(params, "pass", c->pass, true, "pkcs12kdf_set_membuf") ||
        !take_password(params, "salt", c->salt, false, "pkcs12kdf_set_membuf"))
        return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "id");
    if (p && !VARL_PARAM_read_int32(p, &c->id)) return 0;
    p = VARL_PARAM_find_const(params, "iter");
    return !p || VARL_PARAM_read_uint64(p, &c->iter);
}

// Fills n bytes by repeating src (empty for an empty source).
void repeat(unsigned char* dst, size_t n, const unsigned char* src, size_t srclen) {
    for (size_t i = 0; i < n; i++) dst[i] = src[i % srclen];
}

// out may be the same buffer as a, as the iteration loop uses it, because the input is absorbed
// before the final call writes. b may be null when blen is 0.
bool hash(EVP_MD_CTX* ctx, const EVP_MD* md, const unsigned char* a, size_t alen, const unsigned char* b,
          size_t blen, unsigned char* out) {
    return EVP_DigestInitEngine(ctx, md, nullptr) && EVP_DigestUpdate(ctx, a, alen) &&
           (!blen || EVP_DigestUpdate(ctx, b, blen)) && EVP_DigestFinal_ex(ctx, out, nullptr);
}

int p12_derive(void* vctx, unsigned char* out, size_t n, const VARL_PARAM* params) {
    auto* c = static_cast<PKCS12KDF_CONTEXT*>(vctx);
    if (!varl_prov_available() || !p12_set(c, params)) return 0;
    if (!c->pass.set()) {
        raise("kdf_pkcs12_derive", PROV_R_MISSING_PASS);
        return 0;
    }
    if (!c->salt.set()) {
        raise("kdf_pkcs12_derive", PROV_R_MISSING_SALT);
        return 0;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (!ctx) {
        raise("pkcs12kdf_derive", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    const int vi = md ? EVP_MD_get_block_size(md) : 0, ui = md ? EVP_MD_get_size(md) : 0;
    // Both sizes are divisors later, v in the rounding and u in repeat, so neither may be zero. A
    // missing digest ends here too.
    if (vi < 1 || ui < 1) {
        EVP_MD_CTX_dispose(ctx);
        raise("pkcs12kdf_derive", PROV_R_INVALID_DIGEST_SIZE);
        return 0;
    }
    const size_t v = static_cast<size_t>(vi), u = static_cast<size_t>(ui);
    // Rounds up to whole blocks of v: with v = 64 an 8-byte salt takes 64 bytes and a 70-byte
    // password 128, making ilen 192. Empty inputs take none.
    const size_t slen = c->salt.len ? v * ((c->salt.len + v - 1) / v) : 0;
    const size_t plen = c->pass.len ? v * ((c->pass.len + v - 1) / v) : 0;
    const size_t ilen = slen + plen;
    auto* d = static_cast<unsigned char*>(VARL_malloc(v));
    auto* a = static_cast<unsigned char*>(VARL_malloc(u));
    auto* b = static_cast<unsigned char*>(VARL_malloc(v + 1));
    // At least one byte is requested, so that a null result means failure even when salt and
    // password are both empty.
    auto* in = static_cast<unsigned char*>(VARL_malloc(ilen ? ilen : 1));
    int ok = 0;
    if (!d || !a || !b || !in) {
        raise("pkcs12kdf_derive", ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // Only the low byte of id is used, so 1 and 257 give the same block.
    std::memset(d, c->id & 0xff, v);
    if (slen) repeat(in, slen, c->salt.data, c->salt.len);
    if (plen) repeat(in + slen, plen, c->pass.data, c->pass.len);
    for (;;) {
        if (!hash(ctx, md, d, v, in, ilen, a)) goto done;
        // The hash over d and in is iteration one, leaving iter - 1 here; a count of 0 acts like
        // 1.
        for (uint64_t j = 1; j < c->iter; j++)
            if (!hash(ctx, md, a, u, nullptr, 0, a)) goto done;
        const size_t take = n < u ? n : u;
        std::memcpy(out, a, take);
        out += take;
        n -= take;
        // Leaves before in is updated, as no further piece will read it. With u = 20, a request
        // for 24 bytes takes 20, updates in, then takes 4. A request for 0 bytes still hashes once
        // and succeeds.
        if (n == 0) break;
        repeat(b, v, a, u);
        // Each v-byte block of I becomes (block + B + 1) mod 2^(8v), big-endian.
        for (size_t off = 0; off < ilen; off += v) {
            // Starting the carry at 1 supplies the + 1. It moves from the last byte to the first
            // and what is left at the front is dropped: a block ending in 0xff with 0x01 in b
            // gives 0x101, so 0x01 is stored and 1 carried.
            unsigned carry = 1;
            for (size_t k = v; k-- > 0;) {
                carry += in[off + k] + b[k];
                in[off + k] = static_cast<unsigned char>(carry);
                carry >>= 8;
            }
        }
    }
    ok = 1;
// Reached on success and on failure alike, so each buffer is tested for null, and each size must
// match its allocation above.
done:
    if (d) VARL_clear_free(d, v);
    if (a) VARL_clear_free(a, u);
    if (b) VARL_clear_free(b, v + 1);
    if (in) VARL_clear_free(in, ilen ? ilen : 1);
    EVP_MD_CTX_dispose(ctx);
    return ok;
}

int p12_get(void*, VARL_PARAM* params) { return write_size(params, kUnboundedSize); }

// Names what p12_set takes; properties and digest are not looked up there but go with the whole
// array to the digest holder.
constexpr VARL_PARAM kSettable[] = {
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"pass", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"salt", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"iter", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 8, static_cast<size_t>(-1)},
    {"id", VARL_PARAM_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* p12_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_pkcs12kdf_functions[] = {
    VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &p12_derive, &p12_settable, &p12_set, &p12_get)};
