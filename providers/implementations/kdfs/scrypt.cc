// "SCRYPT": PBKDF2-HMAC-SHA-256 around the memory-hard ROMix with the
// Salsa20/8 core, with limits that refuse overflowing or too costly
// parameters.
#include <cstring>

#include "internal/word_io.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "providers/implementations/kdfs/pbkdf2.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;
namespace word = tamzel::word;

constexpr uint64_t kDefaultN = 1u << 20, kDefaultR = 8, kDefaultP = 1;
// With N = 2^20 and r = 8 the big table alone takes 128 * 8 * 2^20 bytes, exactly 1 GiB, and the
// remaining buffers need 3072 bytes more. The limit of 1025 MiB therefore leaves the defaults just
// enough room; raising the default N or r without raising this makes a plain derive fail.
constexpr uint64_t kDefaultMaxMem = 1025ull * 1024 * 1024;

// The record starts zeroed, so a null propq means no property query and a null sha256 means the
// digest has not been obtained yet. The context owns propq, sha256, pass and salt, and scrypt_free
// gives them back.
struct SCRYPT_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    KdfBytes pass, salt;
    uint64_t N, r, p;
    uint64_t maxmem;
    EVP_MD* sha256;
};

void defaults(SCRYPT_CONTEXT* c) {
    c->N = kDefaultN;
    c->r = kDefaultR;
    c->p = kDefaultP;
    c->maxmem = kDefaultMaxMem;
}

// The old method is released first and the field is overwritten with the result, so after a
// failure sha256 is null, not stale. A later scrypt_derive sees the null and tries again with the
// same property query.
int set_digest(SCRYPT_CONTEXT* c) {
    EVP_MD_release(c->sha256);
    c->sha256 = EVP_MD_obtain(c->libctx, "sha256", c->propq);
    if (!c->sha256) {
        raise("set_digest", PROV_R_UNABLE_TO_LOAD_SHA256);
        return 0;
    }
    return 1;
}

void* scrypt_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<SCRYPT_CONTEXT*>(VARL_zalloc(sizeof(SCRYPT_CONTEXT)));
    if (!c) {
        raise("kdf_scrypt_new", ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    c->libctx = varl_prov_ctx_library_context(static_cast<VARL_PROV_CONTEXT*>(provctx));
    defaults(c);
    return c;
}

// The property query and the SHA-256 method stay.
void scrypt_reset(void* vctx) {
    auto* c = static_cast<SCRYPT_CONTEXT*>(vctx);
    c->salt.release(false);
    c->pass.release(true);
    // The cost parameters and maxmem go back to their defaults too, so a caller that had chosen
    // its own values must set them again after a reset.
    defaults(c);
}

void scrypt_free(void* vctx) {
    auto* c = static_cast<SCRYPT_CONTEXT*>(vctx);
    if (!c) return;
    VARL_free(c->propq);
    EVP_MD_release(c->sha256);
    c->salt.release(false);
    c->pass.release(true);
    VARL_free(c);
}

// An absent key counts as success and keeps the current field. A zero or unreadable value fails
// and also leaves the field alone. Zero has to be refused because memory_exceeded divides by r.
bool read_nonzero(const VARL_PARAM* params, const char* key, uint64_t& field) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (!p) return true;
    uint64_t v = 0;
    if (!VARL_PARAM_read_uint64(p, &v) || v == 0) return false;
    field = v;
    return true;
}

// Values are stored as they are read, with no rollback: if "r" is refused, a password, salt or N
// accepted earlier in the same call stays in the context.
int scrypt_set(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<SCRYPT_CONTEXT*>(vctx);
    if (!params) return 1;
    if (!take_password(params, "pass", c->pass, true, "scrypt_set_membuf") ||
        !take_password(params, "salt", c->salt, false, "scrypt_set_membuf"))
        return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "n");
    if (p) {
        uint64_t n = 0;
        // Clearing the lowest set bit leaves zero just for powers of two: 16 & 15 is 0, while 12 &
        // 11 is 8 and is refused. romix depends on this when it reduces an index with N - 1 as a
        // mask. The n < 2 test is needed as well, since 0 and 1 would pass the bit test.
        if (!VARL_PARAM_read_uint64(p, &n) || n < 2 || (n & (n - 1)) != 0) return 0;
        c->N = n;
    }
    if (!read_nonzero(params, "r", c->r) || !read_nonzero(params, "p", c->p) ||
        !read_nonzero(params, "maxmem_bytes", c->maxmem))
        return 0;
    if ((p = VARL_PARAM_find_const(params, "properties"))) {
        if (p->data_type != VARL_PARAM_UTF8_STRING) return 0;
        VARL_free(c->propq);
        // The pointer is cleared before the copy is made, so a failed copy or a null value leaves
        // no dangling query for scrypt_free to free again.
        c->propq = nullptr;
        if (p->data && !(c->propq = VARL_strdup(static_cast<const char*>(p->data)))) {
            raise("set_property_query", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // The digest is obtained again at once because the query can select another
        // implementation, and a query that matches nothing is then reported here, not at derive
        // time.
        if (!set_digest(c)) return 0;
    }
    return 1;
}

// The count n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value. The
// callers use 7, 9, 13 and 18.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// B = B xor X, then Salsa20/8 of B in place.
void salsa_xor(uint32_t b[16], const uint32_t x[16]) {
    uint32_t w[16];
    // One pass both updates b with the XOR and copies it to w. The rounds work on w, so b still
    // holds their input for the final addition.
    for (int i = 0; i < 16; i++) w[i] = b[i] ^= x[i];
    // Each pass is a double round, four column quarter-rounds and then four row quarter-rounds, so
    // stepping i by 2 up to 8 gives the eight rounds. Every statement uses words changed just
    // before it, so the order within a quarter-round must not change.
    for (int i = 0; i < 8; i += 2) {
        w[4] ^= rotl(w[0] + w[12], 7);  w[8] ^= rotl(w[4] + w[0], 9);
        w[12] ^= rotl(w[8] + w[4], 13); w[0] ^= rotl(w[12] + w[8], 18);
        w[9] ^= rotl(w[5] + w[1], 7);   w[13] ^= rotl(w[9] + w[5], 9);
        w[1] ^= rotl(w[13] + w[9], 13); w[5] ^= rotl(w[1] + w[13], 18);
        w[14] ^= rotl(w[10] + w[6], 7); w[2] ^= rotl(w[14] + w[10], 9);
        w[6] ^= rotl(w[2] + w[14], 13); w[10] ^= rotl(w[6] + w[2], 18);
        w[3] ^= rotl(w[15] + w[11], 7); w[7] ^= rotl(w[3] + w[15], 9);
        w[11] ^= rotl(w[7] + w[3], 13); w[15] ^= rotl(w[11] + w[7], 18);
        w[1] ^= rotl(w[0] + w[3], 7);   w[2] ^= rotl(w[1] + w[0], 9);
        w[3] ^= rotl(w[2] + w[1], 13);  w[0] ^= rotl(w[3] + w[2], 18);
        w[6] ^= rotl(w[5] + w[4], 7);   w[7] ^= rotl(w[6] + w[5], 9);
        w[4] ^= rotl(w[7] + w[6], 13);  w[5] ^= rotl(w[4] + w[7], 18);
        w[11] ^= rotl(w[10] + w[9], 7); w[8] ^= rotl(w[11] + w[10], 9);
        w[9] ^= rotl(w[8] + w[11], 13); w[10] ^= rotl(w[9] + w[8], 18);
        w[12] ^= rotl(w[15] + w[14], 7); w[13] ^= rotl(w[12] + w[15], 9);
        w[14] ^= rotl(w[13] + w[12], 13); w[15] ^= rotl(w[14] + w[13], 18);
    }
    // Adding the input back is what makes the function hard to invert; the rounds alone could be
    // run backwards.
    for (int i = 0; i < 16; i++) b[i] += w[i];
}

// scryptBlockMix: 2r 64-byte blocks of in to out (even blocks first).
void block_mix(uint32_t* out, const uint32_t* in, uint64_t r) {
    uint32_t x[16];
    // The chain starts from the last 64-byte block of the input. With r = 8 that is block 15, at
    // word offset 240.
    std::memcpy(x, in + (2 * r - 1) * 16, 64);
    for (uint64_t i = 0; i < 2 * r; i++) {
        salsa_xor(x, in + i * 16);
        // Even blocks fill the first half and odd ones the second: with r = 8, block 6 goes to
        // place 3 and block 7 to place 11. Because out is written while later input blocks are
        // still unread, out and in must not overlap.
        std::memcpy(out + ((i & 1) ? r + i / 2 : i / 2) * 16, x, 64);
    }
}

// scryptROMix of one 128r-byte block; v holds N blocks, x and t one each.
void romix(unsigned char* b, uint64_t r, uint64_t N, uint32_t* x, uint32_t* t, uint32_t* v) {
    const uint64_t words = 32 * r;
    for (uint64_t i = 0; i < words; i++) x[i] = word::load_le32(b + 4 * i);
    // The state is saved before it is mixed, so entry i of v is the state after i mixes and entry
    // 0 is the input itself.
    for (uint64_t i = 0; i < N; i++) {
        std::memcpy(v + i * words, x, words * 4);
        block_mix(t, x, r);
        std::memcpy(x, t, words * 4);
    }
    for (uint64_t i = 0; i < N; i++) {
        // The index comes from the first word of the last 64-byte block. The memory limit in
        // memory_exceeded keeps N far below 2^32, so this one word holds all the bits the mask
        // needs, and j stays inside v.
        const uint64_t j = x[(2 * r - 1) * 16] & (N - 1);  // Integerify mod N (N <= 2^32 here)
        const uint32_t* vj = v + j * words;
        // The XOR goes to t so that block_mix can read t and write x without overlap, which also
        // saves the copy back that the first loop needs.
        for (uint64_t k = 0; k < words; k++) t[k] = x[k] ^ vj[k];
        block_mix(x, t, r);
    }
    for (uint64_t i = 0; i < words; i++) word::store_le32(b + 4 * i, x[i]);
}

// Returns true to refuse. The early exits leave blen and vlen unwritten, so they may be used only
// after false. r and p must not be zero here, and the larger products are tested by division
// before they are formed, so none wraps around.
bool memory_exceeded(const SCRYPT_CONTEXT* c, uint64_t* blen, uint64_t* vlen) {
    const uint64_t N = c->N, r = c->r, p = c->p;
    // This bounds r * p by 2^30 - 1 without multiplying: with r = 8, p may be at most 134217727.
    if (p > ((1ull << 30) - 1) / r) return true;
    // N must be below 2^(16r), which is 65536 for r = 1. For r of 4 or more the shift would be 64
    // or wider, which is undefined, and no 64-bit N could reach that bound anyway, so the test is
    // skipped.
    if (16 * r <= 63 && N >= (1ull << (16 * r))) return true;
    // Blen = 128 r p fits in 2^31 - 1: r p < 2^30 from the check above.
    *blen = 128 * r * p;
    // This is the tighter bound on r * p: 128 * r * p stays below 2^31 just when r * p is at most
    // 16777215.
    if (*blen > 0x7FFFFFFFull) return true;
    // The 2 stands for the work blocks x and t, which share this area with the N entries of v.
    if (N + 2 > (UINT64_MAX / 128) / r) return true;
    *vlen = 128 * r * (N + 2);
    if (*blen > UINT64_MAX - *vlen) return true;
    // A maxmem above 2^32 - 1 is cut to that value, so a larger setting does not lift the ceiling.
    // It also makes the total fit a 32-bit size_t.
    const uint64_t limit = c->maxmem > 0xFFFFFFFFull ? 0xFFFFFFFFull : c->maxmem;
    return *blen + *vlen > limit;
}

int scrypt_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    auto* c = static_cast<SCRYPT_CONTEXT*>(vctx);
    if (!varl_prov_available() || !scrypt_set(c, params)) return 0;
    if (!c->pass.set()) {
        raise("kdf_scrypt_derive", PROV_R_MISSING_PASS);
        return 0;
    }
    if (!c->salt.set()) {
        raise("kdf_scrypt_derive", PROV_R_MISSING_SALT);
        return 0;
    }
    if (!c->sha256 && !set_digest(c)) return 0;
    // memory_exceeded needs nonzero r and p for its divisions, and romix needs N to be a power of
    // two for its mask, so both must be settled before the calls below.
    if (c->r == 0 || c->p == 0 || c->N < 2 || (c->N & (c->N - 1)) != 0) return 0;
    uint64_t blen = 0, vlen = 0;
    if (memory_exceeded(c, &blen, &vlen)) {
        VARL_RAISE_AS("scrypt_alg", ERR_LIB_EVP, EVP_R_MEMORY_LIMIT_EXCEEDED);
        return 0;
    }
    // A null output makes this a check of the stored inputs and limits: it succeeds before
    // anything large is allocated.
    if (!out) return 1;
    const size_t total = static_cast<size_t>(blen + vlen);
    auto* mem = static_cast<unsigned char*>(VARL_malloc(total));
    if (!mem) {
        VARL_RAISE_AS("scrypt_alg", ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* b = mem;
    // One allocation holds B, then x, t and v. With N = 16 and r = p = 1, B takes 128 bytes, x
    // starts at 128, t at 256 and v at 384, and v ends at 2432, which equals blen + vlen. blen is
    // a multiple of 128, so the word pointers are aligned.
    auto* x = reinterpret_cast<uint32_t*>(mem + blen);
    uint32_t* t = x + 32 * c->r;
    uint32_t* v = t + 32 * c->r;
    // A single PBKDF2 iteration is enough here because the cost comes from romix, not from the
    // iteration count.
    int ok = varl_pbkdf2_hmac(c->sha256, c->pass.data, c->pass.len, c->salt.data, c->salt.len, 1, b,
                              static_cast<size_t>(blen));
    if (ok) {
        // The p blocks are mixed one after another, so x, t and v are reused and a larger p adds
        // time but only 128 * r bytes each.
        for (uint64_t i = 0; i < c->p; i++) romix(b + 128 * c->r * i, c->r, c->N, x, t, v);
        // The mixed B now takes the place of the salt, with the password as key once more.
        ok = varl_pbkdf2_hmac(c->sha256, c->pass.data, c->pass.len, b, static_cast<size_t>(blen), 1, out, len);
    }
    if (!ok) VARL_RAISE_AS("scrypt_alg", ERR_LIB_EVP, EVP_R_PBKDF2_ERROR);
    // Everything in this block derives from the password, so it is cleared on the failed path as
    // well as on success.
    VARL_clear_free(mem, total);
    return ok;
}

int scrypt_get(void*, VARL_PARAM* params) { return write_size(params, kUnboundedSize); }

// The names must match those that scrypt_set looks up, and the null entry ends the list.
constexpr VARL_PARAM kSettable[] = {
    {"pass", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"salt", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"n", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 8, static_cast<size_t>(-1)},
    {"r", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {"p", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {"maxmem_bytes", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 8, static_cast<size_t>(-1)},
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* scrypt_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_scrypt_functions[] = {VARL_KDF_ENTRIES(
    &scrypt_new, &scrypt_free, &scrypt_reset, &scrypt_derive, &scrypt_settable, &scrypt_set, &scrypt_get)};
