// HMAC over any digest: the key is absorbed once into an inner and an
// outer context, and each message restarts from a copy of the inner one.
#include <cstdint>
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/evp_impl.h"
#include "internal/hmac_sized.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"

struct hmac_state_st {
    const EVP_MD* md;
    EVP_MD_CTX* work;
    EVP_MD_CTX* inner;
    EVP_MD_CTX* outer;
    // Set while the three contexts allow the per-message steps on their
    // algorithm contexts (work is NULL otherwise); renewed by every step
    // that sets the contexts up or changes them.
    EVP_HMAC_DIRECT direct;
    // The records work, inner and outer point to, in the state's own block.
    EVP_MD_CTX records[3];
};

namespace {

constexpr int kMaxBlock = HMAC_MAX_MD_CBLOCK;

struct OneShotOut {
    unsigned char bytes[EVP_MAX_MD_SIZE];
};
TAMZEL_CELL(OneShotOut, oneshot_out, {});

void reset_all(HMAC_STATE* s) {
    s->direct = EVP_HMAC_DIRECT{};
    EVP_MD_CTX_wipe(s->inner);
    EVP_MD_CTX_wipe(s->outer);
    EVP_MD_CTX_wipe(s->work);
    s->md = nullptr;
}

// Wipes what a context holds of the last key. A context of a fetched
// digest on the provider path (no legacy method data) with no flags raised
// restarts in place, which overwrites its whole state and keeps its
// algorithm context for the next key; any other is reset to nothing.
void scrub(EVP_MD_CTX* ctx) {
    if (!ctx) return;
    const EVP_MD* md = EVP_MD_CTX_md_of(ctx);
    if (md && EVP_MD_provider_of(md) && !EVP_MD_CTX_method_data_of(ctx) && !EVP_MD_CTX_has_flags(ctx, ~0) &&
        EVP_DigestInitEngine(ctx, nullptr, nullptr))
        return;
    EVP_MD_CTX_wipe(ctx);
}

void renew_direct(HMAC_STATE* s) {
    if (!s->md || !s->work || !s->inner || !s->outer || !evp_md_ctx_hmac_direct(s->work, s->inner, s->outer, &s->direct))
        s->direct = EVP_HMAC_DIRECT{};
}

// The contexts live in the state's block, so none is ever missing.
bool make_contexts(HMAC_STATE* s) {
    if (!s->inner) s->inner = &s->records[0];
    if (!s->outer) s->outer = &s->records[1];
    if (!s->work) s->work = &s->records[2];
    return true;
}

// One pad context: the key block XORed with `pad`, one block absorbed.
bool absorb_pad(EVP_MD_CTX* ctx, const EVP_MD* md, struct engine_st* engine, const unsigned char* key,
                unsigned char* pad, int block, unsigned char byte) {  // CT: key
    for (int i = 0; i < kMaxBlock; i++) pad[i] = key[i] ^ byte;
    return EVP_DigestInitEngine(ctx, md, engine) && EVP_DigestUpdate(ctx, pad, static_cast<size_t>(block));
}

}  // namespace

extern "C" {

int HMAC_STATE_clear(HMAC_STATE* s) {
    s->direct = EVP_HMAC_DIRECT{};
    scrub(s->inner);
    scrub(s->outer);
    scrub(s->work);
    s->md = nullptr;
    if (make_contexts(s)) return 1;
    reset_all(s);
    return 0;
}

HMAC_STATE* HMAC_STATE_alloc(void) {
    auto* s = static_cast<HMAC_STATE*>(VARL_zalloc(sizeof(HMAC_STATE)));
    if (s && !HMAC_STATE_clear(s)) {
        HMAC_STATE_dispose(s);
        return nullptr;
    }
    return s;
}

void HMAC_STATE_dispose(HMAC_STATE* s) {
    if (!s) return;
    // The reset freed what the contexts held; their records go with the
    // state's block.
    reset_all(s);
    VARL_free(s);
}

}  // extern "C"

namespace {

// A new key no longer than the block, for the digest the contexts already
// run without an engine: the pads go straight into the algorithm contexts
// and the direct steps stay as they were. -1 when the general steps must
// run (nothing changed then).
int begin_direct(HMAC_STATE* s, const void* key, int keylen, const EVP_MD* md) {  // CT: key
    if (md && md != s->md) return -1;
    md = s->md;
    const int block = EVP_MD_get_block_size(md);
    if (block <= 0 || block > kMaxBlock || keylen < 0 || keylen > block) return -1;
    // Both pads in one buffer, wiped whole on the way out. The key, padded
    // with zeros to the block, is XORed a word at a time (every block size
    // is a multiple of 8).
    struct Pads {
        uint64_t in[kMaxBlock / 8];
        uint64_t out[kMaxBlock / 8];
        ~Pads() { tamzel::wipe_in_pieces(this, sizeof *this); }
    } pads;
    static_assert(kMaxBlock % 8 == 0);
    if (block % 8 != 0) return -1;
    const size_t len = static_cast<size_t>(keylen), words = static_cast<size_t>(block) / 8;
    std::memset(pads.in, 0, static_cast<size_t>(block));
    if (len) std::memcpy(pads.in, key, len);
    constexpr uint64_t kIn = 0x3636363636363636u, kOut = 0x5c5c5c5c5c5c5c5cu;
    for (size_t i = 0; i < words; i++) {
        pads.out[i] = pads.in[i] ^ kOut;
        pads.in[i] ^= kIn;
    }
    const int r = evp_md_ctx_hmac_rekey(s->work, s->inner, s->outer, md, reinterpret_cast<const unsigned char*>(pads.in),
                                        reinterpret_cast<const unsigned char*>(pads.out), static_cast<size_t>(block));
    if (r == 0) s->direct = EVP_HMAC_DIRECT{};
    return r;
}

[[gnu::noinline]] int begin_general(HMAC_STATE* s, const void* key, int keylen, const EVP_MD* md,
                                    struct engine_st* engine) {
    // Direct steps exist only for a digest that passed the checks below.
    if (key && !engine && s->direct.work) {
        const int r = begin_direct(s, key, keylen, md);
        if (r >= 0) return r;
    }
    s->direct = EVP_HMAC_DIRECT{};
    if (md && md != s->md && (!key || keylen < 0)) return 0;
    if (md)
        s->md = md;
    else if (!(md = s->md))
        return 0;
    if (EVP_MD_flags_of(md) & EVP_MD_FLAG_XOF) return 0;
    if (key) {
        const int block = EVP_MD_get_block_size(md);
        if (block < 0 || block > kMaxBlock) return 0;
        tamzel::SecretBuffer<kMaxBlock> keybuf;
        tamzel::SecretBuffer<kMaxBlock> pad;
        size_t len = 0;
        if (block < keylen) {
            unsigned int hashed = 0;
            if (!EVP_DigestInitEngine(s->work, md, engine) ||
                !EVP_DigestUpdate(s->work, key, static_cast<size_t>(keylen)) ||
                !EVP_DigestFinal_ex(s->work, keybuf, &hashed))
                return 0;
            len = hashed;
        } else {
            if (static_cast<unsigned>(keylen) > static_cast<unsigned>(kMaxBlock)) return 0;
            len = static_cast<size_t>(keylen);
            if (len) std::memcpy(keybuf, key, len);
        }
        std::memset(&keybuf.get()[len], 0, kMaxBlock - len);
        if (!absorb_pad(s->inner, md, engine, keybuf, pad, block, 0x36) ||
            !absorb_pad(s->outer, md, engine, keybuf, pad, block, 0x5c))
            return 0;
    }
    if (!EVP_MD_CTX_copy_ex(s->work, s->inner)) return 0;
    renew_direct(s);
    return 1;
}

// The inner digest is a secret intermediate: it goes with the buffer.
[[gnu::noinline]] int finish_general(HMAC_STATE* s, unsigned char* out, unsigned int* outlen) {
    if (!s->md) return 0;
    const int direct = evp_md_ctx_hmac_tail(s->work, s->outer, out, outlen);
    if (direct >= 0) return direct;
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> inner;
    unsigned int len = 0;
    return EVP_DigestFinal_ex(s->work, inner, &len) && EVP_MD_CTX_copy_ex(s->work, s->outer) &&
           EVP_DigestUpdate(s->work, inner, len) && EVP_DigestFinal_ex(s->work, out, outlen);
}

}  // namespace

extern "C" {

int HMAC_begin(HMAC_STATE* s, const void* key, int keylen, const EVP_MD* md, struct engine_st* engine) {
    if (!key && (!md || md == s->md) && s->direct.work) {
        // A restart under the same key: the copy of the general path's last
        // step, on the algorithm contexts.
        tamzel::call(s->direct.copy_into, s->direct.work, s->direct.inner);
        return 1;
    }
    return begin_general(s, key, keylen, md, engine);
}

int HMAC_begin_fresh(HMAC_STATE* s, const void* key, int keylen, const EVP_MD* md) {
    if (key && md) HMAC_STATE_clear(s);
    return HMAC_begin(s, key, keylen, md, nullptr);
}

int HMAC_feed(HMAC_STATE* s, const unsigned char* data, size_t len) {
    if (s->direct.work) return len == 0 || tamzel::call(s->direct.update, s->direct.work, data, len);
    return s->md ? EVP_DigestUpdate(s->work, data, len) : 0;
}

int HMAC_finish(HMAC_STATE* s, unsigned char* out, unsigned int* outlen) {
    if (s->md && s->direct.work) {
        const int r = tamzel::call(s->direct.tail, s->direct.work, s->direct.outer, out);
        if (r && outlen) *outlen = s->direct.size;
        return r;
    }
    return finish_general(s, out, outlen);
}

}  // extern "C"

namespace {

[[gnu::noinline]] int finish_sized_general(HMAC_STATE* s, unsigned char* out, size_t outsize, size_t* outl) {
    const size_t size = HMAC_output_size(s);
    if (size == 0 || outsize < size) return 0;
    unsigned int len = 0;
    if (!HMAC_finish(s, out, &len)) return 0;
    if (outl) *outl = len;
    return 1;
}

}  // namespace

extern "C" {

int varl_hmac_finish_sized(HMAC_STATE* s, unsigned char* out, size_t outsize, size_t* outl) {
    if (s->md && s->direct.work) {
        if (outsize < s->direct.size) return 0;
        const int r = tamzel::call(s->direct.tail, s->direct.work, s->direct.outer, out);
        if (r && outl) *outl = s->direct.size;
        return r;
    }
    return finish_sized_general(s, out, outsize, outl);
}

size_t HMAC_output_size(const HMAC_STATE* s) {
    if (s->direct.work) return s->direct.size;
    const int size = s->md ? EVP_MD_get_size(s->md) : -1;
    return size < 0 ? 0 : static_cast<size_t>(size);
}

int HMAC_STATE_copy(HMAC_STATE* dst, HMAC_STATE* src) {
    if (make_contexts(dst) && EVP_MD_CTX_copy_ex(dst->inner, src->inner) &&
        EVP_MD_CTX_copy_ex(dst->outer, src->outer) && EVP_MD_CTX_copy_ex(dst->work, src->work)) {
        dst->md = src->md;
        renew_direct(dst);
        return 1;
    }
    reset_all(dst);
    return 0;
}

void HMAC_STATE_set_flags(HMAC_STATE* s, unsigned long flags) {
    const int f = static_cast<int>(flags);
    if (s->inner) EVP_MD_CTX_raise_flags(s->inner, f);
    if (s->outer) EVP_MD_CTX_raise_flags(s->outer, f);
    if (s->work) EVP_MD_CTX_raise_flags(s->work, f);
    renew_direct(s);
}

const EVP_MD* HMAC_STATE_digest_of(const HMAC_STATE* s) { return s->md; }

// Without an out buffer the MAC lands in one buffer per opener, overwritten
// by the next such call; library code always passes its own.
unsigned char* HMAC_oneshot(const EVP_MD* md, const void* key, int keylen, const unsigned char* data, size_t len,
                            unsigned char* out, unsigned int* outlen) {
    if (outlen) *outlen = 0;
    const int size = EVP_MD_get_size(md);
    if (size < 0 || keylen < 0) return nullptr;
    if (!out) out = oneshot_out->bytes;
    size_t got = 0;
    unsigned char* r = EVP_Q_mac(nullptr, "HMAC", nullptr, EVP_MD_name_of(md), nullptr, key,
                                 static_cast<size_t>(keylen), data, len, out, static_cast<size_t>(size), &got);
    if (outlen) *outlen = static_cast<unsigned int>(got);
    return r;
}

}  // extern "C"

TAMZEL_SLOT(HMAC_STATE_alloc, HMAC_STATE_alloc);
TAMZEL_SLOT(HMAC_STATE_dispose, HMAC_STATE_dispose);
TAMZEL_SLOT(HMAC_STATE_clear, HMAC_STATE_clear);
TAMZEL_SLOT(HMAC_begin, HMAC_begin);
TAMZEL_SLOT(HMAC_begin_fresh, HMAC_begin_fresh);
TAMZEL_SLOT(HMAC_feed, HMAC_feed);
TAMZEL_SLOT(HMAC_finish, HMAC_finish);
TAMZEL_SLOT(HMAC_output_size, HMAC_output_size);
TAMZEL_SLOT(HMAC_STATE_copy, HMAC_STATE_copy);
TAMZEL_SLOT(HMAC_STATE_set_flags, HMAC_STATE_set_flags);
TAMZEL_SLOT(HMAC_STATE_digest_of, HMAC_STATE_digest_of);
TAMZEL_SLOT(HMAC_oneshot, HMAC_oneshot);
