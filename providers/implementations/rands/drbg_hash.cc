// HASH-DRBG: the hash mechanism over the digest named by "digest".
#include <cstring>
#include <initializer_list>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/word_io.h"
#include "providers/implementations/rands/drbg_local.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

namespace {

// Implements a deterministic random generator whose secret state is two big-endian numbers, V and
// C, stirred through a digest. Setting parameters loads the digest and derives the seed length,
// strength and minimum input lengths, so that has to succeed before seeding. Instantiate then
// builds V and C with hash_df, reseed folds new entropy into them, and generate hashes successive
// values of a copy of V before moving V on. These steps share one HashState, which hangs from the
// instance's data pointer between hash_setup and hash_data_free.
constexpr unsigned long kMdFlagXof = 0x2;
// Largest seed length in bytes (888 bits). It sizes the state buffers, so neither seedlen nor the
// digest size may exceed it.
constexpr size_t kMaxSeed = 111;

struct HashState {
    PROV_DIGEST_HOLDER digest;
    // Made afresh by each instantiate; while it is null, reseed and generate return 0.
    EVP_MD_CTX* ctx;
    // Output size of the digest in bytes, not its internal input block.
    size_t blocklen;
    // Only the first seedlen bytes of V and C enter the arithmetic, 55 of the 111 with a 32-byte
    // digest.
    unsigned char V[kMaxSeed];
    unsigned char C[kMaxSeed];
    // Takes digests that are needed only in part or are about to be added to V. It can hold output
    // or state material, so it is wiped and checked along with V and C.
    unsigned char scratch[kMaxSeed];
};

HashState* state_of(VARL_DRBG_INSTANCE* drbg) { return static_cast<HashState*>(drbg->data); }

// A borrowed byte range that must stay valid during the hash call.
struct Piece {
    const unsigned char* p;
    size_t n;
};

// One digest over the pieces (absent ones skipped) into out.
bool hash(HashState* h, unsigned char* out, std::initializer_list<Piece> pieces) {
    const EVP_MD* md = varl_prov_digest_holder_digest(&h->digest);
    // Starting again discards what an earlier call left in the context, so one context can serve
    // block after block.
    if (!EVP_DigestInitEngine(h->ctx, md, varl_prov_digest_holder_engine(&h->digest))) return false;
    for (const Piece& pc : pieces)
        if (pc.p && pc.n && !EVP_DigestUpdate(h->ctx, pc.p, pc.n)) return false;
    return EVP_DigestFinal_ex(h->ctx, out, nullptr) != 0;
}

// Hash_df into out (seed length bytes); b < 0 means no leading byte.
bool hash_df(VARL_DRBG_INSTANCE* drbg, unsigned char* out, int b, const unsigned char* in1, size_t in1len,
             const unsigned char* in2, size_t in2len, const unsigned char* in3, size_t in3len) {
    HashState* h = state_of(drbg);
    size_t seedlen = drbg->seedlen;
    // Prefix of each block: a counter starting at 1, the output length in bits, then the optional
    // byte b. For seedlen 55 the length is 440, stored as 00 00 01 B8.
    unsigned char head[6];
    head[0] = 1;
    tamzel::word::store_be32(head + 1, static_cast<uint32_t>(seedlen * 8));
    head[5] = static_cast<unsigned char>(b);
    size_t headlen = b < 0 ? 5 : 6;
    for (size_t off = 0; off < seedlen; off += h->blocklen, head[0]++) {
        size_t left = seedlen - off;
        // A whole digest goes straight to out only where it fits. With a 32-byte digest and
        // seedlen 55, the second pass has 23 bytes left, so it goes through scratch and cannot run
        // past the end.
        unsigned char* dst = left >= h->blocklen ? out + off : h->scratch;
        if (!hash(h, dst, {{head, headlen}, {in1, in1len}, {in2, in2len}, {in3, in3len}})) return false;
        if (dst == h->scratch) {
            std::memcpy(out + off, h->scratch, left);
            VARNEL_wipe(h->scratch, sizeof(h->scratch));
        }
    }
    return true;
}

// dst += src (src_len bytes, right-aligned), modulo 2^(len*8), big-endian.
void add_be(unsigned char* dst, size_t len, const unsigned char* src, size_t src_len) {
    // Works from the last byte to the first. Adding 01 to 01 FF gives 0x100 in the last byte, kept
    // as 00 with carry 1, then 01 + 1 = 02, so the result is 02 00. A carry out of the first byte
    // is dropped.
    unsigned carry = 0;
    for (size_t i = 0; i < len; i++) {
        size_t d = len - 1 - i;
        unsigned sum = dst[d] + carry + (i < src_len ? src[src_len - 1 - i] : 0);
        dst[d] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
    }
}

int hash_instantiate(VARL_DRBG_INSTANCE* drbg, const unsigned char* ent, size_t entlen, const unsigned char* nonce,
                     size_t noncelen, const unsigned char* pers, size_t perslen) {
    HashState* h = state_of(drbg);
    EVP_MD_CTX_dispose(h->ctx);
    h->ctx = EVP_MD_CTX_alloc();
    if (!h->ctx) return 0;
    // C is derived from V, so V must be complete first.
    return hash_df(drbg, h->V, -1, ent, entlen, nonce, noncelen, pers, perslen) &&
           hash_df(drbg, h->C, 0x00, h->V, drbg->seedlen, nullptr, 0, nullptr, 0);
}

int hash_reseed(VARL_DRBG_INSTANCE* drbg, const unsigned char* ent, size_t entlen, const unsigned char* adin,
                size_t adinlen) {
    HashState* h = state_of(drbg);
    if (!h->ctx) return 0;
    // hash_df reads V again for each output block, so writing into V directly would alter the
    // input of the second block. The result is built aside and copied only on success.
    unsigned char v[kMaxSeed];
    bool ok = hash_df(drbg, v, 0x01, h->V, drbg->seedlen, ent, entlen, adin, adinlen);
    if (ok) std::memcpy(h->V, v, drbg->seedlen);
    VARNEL_wipe(v, sizeof(v));
    return ok && hash_df(drbg, h->C, 0x00, h->V, drbg->seedlen, nullptr, 0, nullptr, 0);
}

int hash_generate(VARL_DRBG_INSTANCE* drbg, unsigned char* out, size_t outlen, const unsigned char* adin,
                  size_t adinlen) {
    HashState* h = state_of(drbg);
    size_t seedlen = drbg->seedlen;
    if (!h->ctx) return 0;
    static constexpr unsigned char k02 = 0x02, k03 = 0x03;
    if (adin && adinlen) {
        if (!hash(h, h->scratch, {{&k02, 1}, {h->V, seedlen}, {adin, adinlen}})) return 0;
        add_be(h->V, seedlen, h->scratch, h->blocklen);
    }
    unsigned char data[kMaxSeed];
    // Output is the digest of data, data + 1, data + 2 and so on. V itself must stay unchanged for
    // the closing hash.
    std::memcpy(data, h->V, seedlen);
    bool ok = true;
    static constexpr unsigned char kOne = 1;
    while (ok && outlen) {
        unsigned char* dst = outlen >= h->blocklen ? out : h->scratch;
        ok = hash(h, dst, {{data, seedlen}});
        // With a 32-byte digest, a request for 70 bytes is served as 32, 32 and 6.
        size_t take = outlen >= h->blocklen ? h->blocklen : outlen;
        if (ok && dst == h->scratch) std::memcpy(out, h->scratch, take);
        out += take;
        outlen -= take;
        add_be(data, seedlen, &kOne, 1);
    }
    VARNEL_wipe(data, sizeof(data));
    // V becomes V + H(03 || V) + C + counter, so the next request starts from a different value.
    // The hash covers the old V and must run before the first addition.
    if (!ok || !hash(h, h->scratch, {{&k03, 1}, {h->V, seedlen}})) return 0;
    add_be(h->V, seedlen, h->scratch, h->blocklen);
    add_be(h->V, seedlen, h->C, seedlen);
    unsigned char counter[4];
    tamzel::word::store_be32(counter, drbg->generate_counter);
    add_be(h->V, seedlen, counter, 4);
    VARNEL_wipe(h->scratch, sizeof(h->scratch));
    return 1;
}

int hash_uninstantiate(VARL_DRBG_INSTANCE* drbg) {
    HashState* h = state_of(drbg);
    VARNEL_wipe(h->V, sizeof(h->V));
    VARNEL_wipe(h->C, sizeof(h->C));
    VARNEL_wipe(h->scratch, sizeof(h->scratch));
    return varl_prov_drbg_mark_uninstantiated(drbg);
}

int drbg_hash_set_ctx_params(void* vdrbg, const VARL_PARAM params[]) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    HashState* h = state_of(drbg);
    if (!varl_prov_digest_holder_load(&h->digest, params, varl_prov_ctx_library_context(drbg->provctx))) return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&h->digest);
    if (md) {
        // The sizes below rest on a fixed output length, which an extendable-output digest does
        // not have.
        if (EVP_MD_flags_of(md) & kMdFlagXof) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
            return 0;
        }
        int size = EVP_MD_get_size(md);
        // V, C and the scratch area hold at most 111 bytes.
        if (size <= 0 || static_cast<size_t>(size) > kMaxSeed) return 0;
        h->blocklen = static_cast<size_t>(size);
        // Rounded down to a multiple of 64 bits and capped at 256: a 20-byte digest gives 160,
        // then 128; a 64-byte one gives 512, then 256.
        uint32_t strength = static_cast<uint32_t>(h->blocklen * 8) & ~63u;
        drbg->strength = strength > 256 ? 256 : strength;
        drbg->seedlen = h->blocklen <= 32 ? 55 : 111;
        drbg->min_entropylen = drbg->strength / 8;
        drbg->min_noncelen = drbg->strength / 16;
    }
    return varl_drbg_set_ctx_params_common(drbg, params);
}

void hash_data_free(VARL_DRBG_INSTANCE* drbg) {
    HashState* h = state_of(drbg);
    // The pointer is cleared at the end, so a second call finds nothing to do.
    if (!h) return;
    EVP_MD_CTX_dispose(h->ctx);
    varl_prov_digest_holder_clear(&h->digest);
    CRYPTO_secmem_release_wiped(h, sizeof(HashState), __FILE__, __LINE__);
    drbg->data = nullptr;
}

int hash_setup(VARL_DRBG_INSTANCE* drbg) {
    auto* h = static_cast<HashState*>(CRYPTO_secmem_alloc_zeroed(sizeof(HashState), __FILE__, __LINE__));
    if (!h) {
        VARL_RAISE_AS("drbg_hash_new", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    drbg->data = h;
    drbg->data_free = hash_data_free;
    drbg->max_request = 1 << 16;
    // Holds until a digest is loaded, which sets 55 or 111.
    drbg->seedlen = kMaxSeed;
    return 1;
}

using Mechanism = tamzel::prov::DrbgMechanism<hash_setup, hash_instantiate, hash_uninstantiate,
                                                hash_reseed, hash_generate, hash_data_free, drbg_hash_set_ctx_params>;

const VARL_PARAM kGettable[] = {
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    VARL_DRBG_GETTABLE_COMMON,
};
const VARL_PARAM kSettable[] = {
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    VARL_DRBG_SETTABLE_COMMON,
};

const VARL_PARAM* hash_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* hash_settable(void*, void*) { return kSettable; }

int hash_get_ctx_params(void* vdrbg, VARL_PARAM params[]) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    const EVP_MD* md = varl_prov_digest_holder_digest(&state_of(drbg)->digest);
    VARL_PARAM* p = VARL_PARAM_find(params, "digest");
    if (p && (!md || !VARL_PARAM_write_utf8_string(p, EVP_MD_name_of(md)))) return 0;
    return varl_drbg_get_ctx_params_common(drbg, params);
}

int hash_verify_zeroization(void* vdrbg) {
    HashState* h = state_of(static_cast<VARL_DRBG_INSTANCE*>(vdrbg));
    unsigned char acc = 0;
    // Covers the full arrays, not just seedlen bytes; a single set bit anywhere leaves acc
    // nonzero.
    for (size_t i = 0; i < kMaxSeed; i++) acc |= h->V[i] | h->C[i] | h->scratch[i];
    return acc == 0;
}

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_drbg_hash_functions[] = {
    VARL_DRBG_MECHANISM_ENTRIES(Mechanism),
    VARL_DRBG_COMMON_ENTRIES,
    {VARL_FUNC_RAND_GETTABLE_CTX_PARAMS, VARL_PROV_FN(&hash_gettable)},
    {VARL_FUNC_RAND_SETTABLE_CTX_PARAMS, VARL_PROV_FN(&hash_settable)},
    {VARL_FUNC_RAND_GET_CTX_PARAMS, VARL_PROV_FN(&hash_get_ctx_params)},
    {VARL_FUNC_RAND_SET_CTX_PARAMS, VARL_PROV_FN(&drbg_hash_set_ctx_params)},
    {VARL_FUNC_RAND_VERIFY_ZEROIZATION, VARL_PROV_FN(&hash_verify_zeroization)},
    {0, nullptr},
};

}  // extern "C"
