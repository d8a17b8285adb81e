// "SSKDF", the one-step KDF over a digest, HMAC or KMAC, and "X963KDF",
// its digest form with the counter behind the shared secret.
#include "internal/word_io.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/mac.h"

namespace {

using namespace tamzel::prov;

// Besides bounding the inputs, this keeps the 32-bit block counter from wrapping: even one-byte
// blocks would need no more than 2^30 rounds.
constexpr size_t kLimit = size_t{1} << 30;

// SSKDF and X963KDF share this context. A null mac selects the digest form, and a maclen of 0
// means that no length was set.
struct SSKDF_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    EVP_MAC_CTX* mac;
    PROV_DIGEST_HOLDER digest;
    KdfBytes secret, info, salt;
    uint32_t maclen;

    static constexpr const char* kNewName = "sskdf_new";
};

void sskdf_release(SSKDF_CONTEXT* c) {
    EVP_MAC_CTX_dispose(c->mac);
    varl_prov_digest_holder_clear(&c->digest);
    c->secret.release(true);
    c->info.release(true);
    c->salt.release(true);
}

using Record = KdfRecord<SSKDF_CONTEXT, sskdf_release, no_defaults<SSKDF_CONTEXT>>;

int sskdf_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<SSKDF_CONTEXT*>(vctx);
    if (!params) return 1;
    VARL_LIBRARY_CONTEXT* libctx = varl_prov_ctx_library_context(c->provctx);
    if (!varl_prov_digest_holder_load(&c->digest, params, libctx) ||
        !varl_prov_macctx_load(&c->mac, params, nullptr, nullptr, nullptr, libctx))
        return 0;
    // "secret" wins over "key": when both are given, "key" is ignored.
    const char* secret = VARL_PARAM_find_const(params, "secret") ? "secret" : "key";
    if (!take_nonempty(params, secret, c->secret, true)) return 0;
    if (!take_nonempty(params, "info", c->info, true)) return 0;
    if (!take_nonempty(params, "salt", c->salt, true)) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "maclen")) {
        size_t v = 0;
        // Zero is refused because the field uses it for "not set", and the upper bound keeps the
        // cast below from losing bits.
        if (!VARL_PARAM_read_size(p, &v) || v == 0 || v > UINT32_MAX) return 0;
        c->maclen = static_cast<uint32_t>(v);
    }
    return 1;
}

// A requested length of zero fails, so both forms may assume that at least one block is due. The
// salt is not covered here.
bool lengths_ok(const SSKDF_CONTEXT* c, size_t len) {
    return c->secret.len <= kLimit && c->info.len <= kLimit && len <= kLimit && len != 0;
}

// H(counter, Z, info) or H(Z, counter, info) per block, cut to len bytes.
int digest_form(const SSKDF_CONTEXT* c, const EVP_MD* md, unsigned char* out, size_t len, bool counter_first) {
    if (!lengths_ok(c, len)) return 0;
    // Supplies the input of one block, whose number i comes from digest_blocks. The counter is
    // hashed as four big-endian bytes, so block 1 gives 00 00 00 01. The flag just swaps counter
    // and secret, the sole difference between SSKDF and X963KDF here; info comes last in both.
    auto feed = [c, counter_first](EVP_MD_CTX* ctx, uint32_t i) {
        unsigned char cb[4];
        tamzel::word::store_be32(cb, i);
        return (counter_first ? EVP_DigestUpdate(ctx, cb, 4) && EVP_DigestUpdate(ctx, c->secret.data, c->secret.len)
                              : EVP_DigestUpdate(ctx, c->secret.data, c->secret.len) && EVP_DigestUpdate(ctx, cb, 4)) &&
               EVP_DigestUpdate(ctx, c->info.data, c->info.len);
    };
    return digest_blocks(md, varl_prov_digest_holder_engine(&c->digest), out, len, feed);
}

// The salt is the MAC key and the hashed message is counter, secret, info. The caller must have
// put a salt in the context first, as sskdf_derive does.
int mac_form(SSKDF_CONTEXT* c, bool kmac, unsigned char* out, size_t len) {
    if (!lengths_ok(c, len)) return 0;
    unsigned char block[kKdfBlockMax];
    unsigned char* wide = nullptr;
    size_t widelen = 0;
    unsigned char* work = block;
    size_t worklen = sizeof block;
    EVP_MAC_CTX* m = nullptr;
    int ok = 1;
    if (kmac) {
        // KMAC mixes its output length into the computation, so this size changes the bytes
        // themselves and not just how many there are. Without maclen the whole result is asked for
        // as one block of len bytes.
        size_t s = c->maclen ? c->maclen : len;
        // A maclen equal to len is accepted whatever it is; otherwise it must be one of the listed
        // sizes. So maclen 32 with len 100 runs in blocks of 32, while maclen 40 with len 100
        // fails.
        if (c->maclen && c->maclen != len) {
            static constexpr uint32_t kSizes[] = {20, 28, 32, 48, 64};
            ok = 0;
            for (uint32_t v : kSizes) ok |= c->maclen == v;
        }
        char custom[] = "KDF";
        // The custom string is passed with length 3, so its terminating zero is not part of the
        // MAC input.
        VARL_PARAM mp[] = {VARL_PARAM_make_octet_string("custom", custom, 3), VARL_PARAM_make_size("size", &s),
                           VARL_PARAM_make_terminator()};
        ok = ok && EVP_MAC_CTX_apply_params(c->mac, mp);
        // work must be able to hold one full MAC output, so a size beyond the stack block gets a
        // heap buffer, and worklen follows it for the check on h.
        if (ok && s > sizeof block) {
            ok = (wide = static_cast<unsigned char*>(VARL_zalloc(s))) != nullptr;
            widelen = s;
            work = wide;
            worklen = s;
        }
    }
    // The key is processed once here. The loop works on copies, so c->mac stays in its freshly
    // keyed state for each block.
    ok = ok && EVP_MAC_start(c->mac, c->salt.data, c->salt.len, nullptr);
    const size_t h = ok ? EVP_MAC_CTX_output_size(c->mac) : 0;
    // An output size of zero would never reduce len, and one above worklen would overrun the
    // scratch buffer in the last round.
    ok = ok && h != 0 && h <= worklen;
    // With h = 32 and len = 70, two blocks go straight to out, leaving 38 and then 6 bytes, and
    // the third goes through work. The counter starts at 1, not 0.
    for (uint32_t i = 1; ok && len > 0; i++) {
        unsigned char cb[4];
        tamzel::word::store_be32(cb, i);
        // The copy from the previous round is dropped before m is overwritten; the last one is
        // dropped after the loop, also when a round fails.
        EVP_MAC_CTX_dispose(m);
        ok = (m = EVP_MAC_CTX_dup(c->mac)) && EVP_MAC_feed(m, cb, 4) &&
             EVP_MAC_feed(m, c->secret.data, c->secret.len) && EVP_MAC_feed(m, c->info.data, c->info.len);
        if (!ok) break;
        size_t got = 0;
        // The MAC writes h bytes, so a short tail is made in work and then cut, while full blocks
        // can be written in place.
        if (len < h) {
            ok = EVP_MAC_finish(m, work, &got, h);
            if (ok) std::memcpy(out, work, len);
            len = 0;
        } else {
            ok = EVP_MAC_finish(m, out, &got, h);
            out += h;
            len -= h;
        }
    }
    // Both scratch buffers may hold key bytes that were cut off, so they are cleared on each way
    // out of the loop.
    VARNEL_wipe(block, sizeof block);
    if (wide) VARL_clear_free(wide, widelen);
    EVP_MAC_CTX_dispose(m);
    return ok;
}

int sskdf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    static constexpr char kFn[] = "sskdf_derive";
    auto* c = static_cast<SSKDF_CONTEXT*>(vctx);
    if (!varl_prov_available() || !sskdf_set_ctx_params(c, params)) return 0;
    if (!c->secret.set()) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_MISSING_SECRET);
        return 0;
    }
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    // Without a MAC the digest is the auxiliary function and the salt plays no part. With one, its
    // name decides below whether it is usable and how long a default salt must be.
    if (!c->mac) {
        if (!md) {
            VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
            return 0;
        }
        return digest_form(c, md, out, len, true);
    }
    EVP_MAC* mac = EVP_MAC_CTX_method_of(c->mac);
    size_t default_salt = 0;
    bool kmac = false;
    if (EVP_MAC_matches_name(mac, "HMAC")) {
        if (!md) {
            VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
            return 0;
        }
        // The digest is needed here just for the length of the default salt; the MAC context
        // computes the blocks. With SHA-256 the length is 32.
        const int hs = EVP_MD_get_size(md);
        if (hs <= 0) return 0;
        default_salt = static_cast<size_t>(hs);
    } else if (EVP_MAC_matches_name(mac, "KMAC128") || EVP_MAC_matches_name(mac, "KMAC256")) {
        kmac = true;
        default_salt = EVP_MAC_matches_name(mac, "KMAC128") ? 164 : 132;
    } else {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_UNSUPPORTED_MAC_TYPE);
        return 0;
    }
    if (!c->salt.set()) {
        auto* zeros = static_cast<unsigned char*>(VARL_zalloc(default_salt));
        if (!zeros) {
            VARL_RAISE_AS(kFn, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // The context takes over the buffer, so it is released like a salt set by the caller, and
        // later derives on this context find it already set.
        c->salt.data = zeros;
        c->salt.len = static_cast<uint32_t>(default_salt);
    }
    return mac_form(c, kmac, out, len);
}

int x963kdf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    static constexpr char kFn[] = "x963kdf_derive";
    auto* c = static_cast<SSKDF_CONTEXT*>(vctx);
    if (!varl_prov_available() || !sskdf_set_ctx_params(c, params)) return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    int reason = 0;
    // The setter is shared with SSKDF and accepts a MAC, so it has to be refused here, where just
    // the digest form exists.
    if (!c->secret.set())
        reason = PROV_R_MISSING_SECRET;
    else if (c->mac)
        reason = PROV_R_NOT_SUPPORTED;
    else if (!md)
        reason = PROV_R_MISSING_MESSAGE_DIGEST;
    if (reason) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, reason);
        return 0;
    }
    return digest_form(c, md, out, len, false);
}

// The size is worked out from the chosen digest, even when a MAC is set.
int sskdf_get_ctx_params(void* vctx, VARL_PARAM* params) {
    return write_digest_size(params, &static_cast<SSKDF_CONTEXT*>(vctx)->digest, "sskdf_size");
}

constexpr VARL_PARAM kSettable[] = {
    VARL_KDF_OCTETS("secret"),     VARL_KDF_OCTETS("key"),  VARL_KDF_OCTETS("info"),
    VARL_KDF_UTF8("properties"),   VARL_KDF_UTF8("digest"), VARL_KDF_UTF8("mac"),
    VARL_KDF_OCTETS("salt"),       VARL_KDF_PARAM("maclen", VARL_PARAM_UNSIGNED_INTEGER, 4),
    VARL_KDF_END,
};
const VARL_PARAM* sskdf_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_sskdf_functions[] = {VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &sskdf_derive,
                                                                  &sskdf_settable, &sskdf_set_ctx_params, &sskdf_get_ctx_params)};
// Both tables share everything but the derive function, so a change to the setter or the settable
// list affects both KDFs.
extern "C" const VARL_DISPATCH_ENTRY varl_x963kdf_functions[] = {VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &x963kdf_derive,
                                                                  &sskdf_settable, &sskdf_set_ctx_params, &sskdf_get_ctx_params)};
