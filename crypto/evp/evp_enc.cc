// Cipher contexts: initialisation on the provider or the legacy path,
// updates with block buffering and PKCS#7 padding, the finishes, copy,
// reset, and fetching cipher methods.
#include <cstring>

#include "internal/evp_links.h"
#include "internal/evp_impl.h"
#include "method_record.h"
#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/services.h"
#include "internal/slots.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// Covers bits 0-2 and 16-19. The high part is needed because kWrap keeps 2 in its low bits:
// 0x10002 & 7 would read as kCbc, while 0x10002 & 0xF0007 stays 0x10002.
constexpr unsigned long kModeMask = 0xF0007;
constexpr unsigned long kStream = 0, kEcb = 1, kCbc = 2, kCfb = 3, kOfb = 4, kCtr = 5, kWrap = 0x10002;
// Bits of cipher->flags, all outside kModeMask, so load_constants can OR them onto a mode without
// changing it.
constexpr unsigned long kCustomIv = 0x10, kAlwaysCallInit = 0x20, kCtrlInit = 0x40, kCustomCopy = 0x400,
                        kCts = 0x4000, kCustomCipher = 0x100000, kAead = 0x200000, kMultiBlock = 0x400000,
                        kRandKey = 0x200, kAlgIdParam = 0x1000000;
// Bits of ctx->flags, a separate number space: 1 here is kCtxWrapAllow, while 1 in cipher->flags
// is kEcb. Testing one set against the other field compiles but gives wrong answers.
constexpr unsigned long kCtxWrapAllow = 1, kCtxNoPadding = 0x100, kCtxBitLengths = 0x2000;
constexpr int kIntMax = 0x7FFFFFFF;

// Takes the function name as an argument so that an error found in a shared helper is recorded
// under the entry point that was called.
void raise_as(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_EVP, reason); }

unsigned long mode_of(const EVP_CIPHER* c) { return c->flags & kModeMask; }

// A method without a ctrl answers 0, which a caller testing for <= 0 takes as failure.
int legacy_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    if (!ctx->cipher->ctrl) return 0;
    return tamzel::call(ctx->cipher->ctrl, ctx, type, arg, ptr);
}

bool partially_overlap(const void* out, const void* in, int len) {
    return varl_buffers_partially_overlap(out, in, len) != 0;
}

// Resets the record, keeping what the caller asks to keep.
void reset_keeping(EVP_CIPHER_CTX* ctx, int encrypt, unsigned long flags) {
    // The wipe clears the whole record and frees or releases what it holds, so a caller that wants
    // to keep algctx or fetched_cipher must take it out of ctx first and put it back afterwards.
    EVP_CIPHER_CTX_wipe(ctx);
    ctx->encrypt = encrypt;
    ctx->flags = flags;
}

// Length in bytes for the overlap checks. With kCtxBitLengths set, inl counts bits and is rounded
// up: 9 bits give (9 + 7) / 8 = 2 bytes.
int cmp_len(const EVP_CIPHER_CTX* ctx, int inl) {
    return (ctx->flags & kCtxBitLengths) ? (inl + 7) / 8 : inl;
}

// The meaning of the answer depends on the method: with kCustomCipher it is the number of bytes
// written, negative on failure; otherwise it is nonzero for success, and the caller works out the
// length itself.
int call_do_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    return tamzel::call(ctx->cipher->do_cipher, ctx, out, in, len);
}

// Legacy update for both directions. Input is joined to what waits in ctx->buf, whole blocks go to
// the cipher, and the tail is kept. With 16-byte blocks, 5 bytes waiting and 30 new ones, 11
// complete the first block, 16 go straight through and 3 are kept: *outl is 32 and buf_len is 3.
int encrypt_decrypt_update(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    constexpr const char* fn = "evp_EncryptDecryptUpdate";
    const int bl = ctx->cipher->block_size;
    const int cmpl = cmp_len(ctx, inl);
    // Such a method does its own buffering, so ctx->buf is left alone and its return value becomes
    // the output length.
    if (ctx->cipher->flags & kCustomCipher) {
        if (bl == 1 && partially_overlap(out, in, cmpl)) {
            raise_as(fn, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
            return 0;
        }
        int i = call_do_cipher(ctx, out, in, static_cast<size_t>(inl));
        if (i < 0) return 0;
        *outl = i;
        return 1;
    }
    // Empty input succeeds with no output; a negative length fails. Everything below can count on
    // inl being positive.
    if (inl <= 0) {
        *outl = 0;
        return inl == 0;
    }
    // Waiting bytes come out first, so in[0] lands at out[buf_len]; that shifted address is the
    // one to compare. Working in place with bytes waiting is therefore refused once the input is
    // longer than buf_len.
    if (partially_overlap(out + ctx->buf_len, in, cmpl)) {
        raise_as(fn, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
        return 0;
    }
    // Nothing waiting and whole blocks only: the input goes through in one call without touching
    // ctx->buf. A block size of 1 has mask 0 and ends here each time, so the code below deals with
    // real blocks.
    if (ctx->buf_len == 0 && (inl & ctx->block_mask) == 0) {
        if (call_do_cipher(ctx, out, in, static_cast<size_t>(inl))) {
            *outl = inl;
            return 1;
        }
        *outl = 0;
        return 0;
    }
    int i = ctx->buf_len;
    if (bl > static_cast<int>(sizeof(ctx->buf))) VARL_FATAL("assertion failed: bl <= (int)sizeof(ctx->buf)");
    if (i != 0) {
        // The comparison is strict, so input that exactly fills the block is processed now. With
        // 10 of 16 bytes waiting, 5 more are only stored, while 6 more complete the block.
        if (bl - i > inl) {
            std::memcpy(ctx->buf + i, in, static_cast<size_t>(inl));
            ctx->buf_len += inl;
            *outl = 0;
            return 1;
        }
        const int j = bl - i;
        // The output will be the completed block plus the whole blocks left after it. The sum must
        // fit the int behind *outl, so it is tested by subtraction, before any state changes.
        if (((inl - j) & ~(bl - 1)) > kIntMax - bl) {
            raise_as(fn, EVP_R_OUTPUT_WOULD_OVERFLOW);
            return 0;
        }
        std::memcpy(ctx->buf + i, in, static_cast<size_t>(j));
        inl -= j;
        in += j;
        if (!call_do_cipher(ctx, out, ctx->buf, static_cast<size_t>(bl))) return 0;
        out += bl;
        *outl = bl;
    } else {
        *outl = 0;
    }
    // From here i is the length of the new tail, and inl is cut down to whole blocks. The mask
    // works because block sizes on this path are powers of two.
    i = inl & (bl - 1);
    inl -= i;
    if (inl > 0) {
        if (!call_do_cipher(ctx, out, in, static_cast<size_t>(inl))) return 0;
        *outl += inl;
    }
    // in still points at the start of the whole blocks, so the tail begins at in + inl.
    if (i != 0) std::memcpy(ctx->buf, in + inl, static_cast<size_t>(i));
    ctx->buf_len = i;
    return 1;
}

// Hands the update to the provider, which keeps its own buffer in algctx; ctx->buf takes no part.
// *outl is written only on success and otherwise stays at the 0 that check_entry stored.
int provider_update(EVP_CIPHER_CTX* ctx, const char* fn, unsigned char* out, int* outl, const unsigned char* in,
                    int inl) {
    const EVP_CIPHER* c = ctx->cipher;
    const int blocksize = c->block_size;
    if (!c->fns.update || blocksize < 1 || inl < 0) {
        raise_as(fn, EVP_R_UPDATE_ERROR);
        return 0;
    }
    size_t soutl = 0;
    // Tells the provider how much it may write. A block cipher may also release bytes held from
    // earlier calls, hence one extra block: 20 bytes with 16-byte blocks give 36. The caller's
    // buffer has to be that large, since its real size is not known here.
    const size_t room = static_cast<size_t>(inl) + static_cast<size_t>(blocksize == 1 ? 0 : blocksize);
    int ret = tamzel::call(c->fns.update, ctx->algctx, out, &soutl, room, in, static_cast<size_t>(inl));
    if (ret) {
        // The provider counts in size_t but the caller receives an int, so a larger count is
        // reported as an error instead of being truncated.
        if (soutl > static_cast<size_t>(kIntMax)) {
            raise_as(fn, EVP_R_UPDATE_ERROR);
            return 0;
        }
        *outl = static_cast<int>(soutl);
    }
    return ret;
}

// Same pattern as provider_update. The provider may write at most one block, and nothing at all
// when the block size is 1.
int provider_final(EVP_CIPHER_CTX* ctx, const char* fn, unsigned char* out, int* outl) {
    const EVP_CIPHER* c = ctx->cipher;
    const int blocksize = c->block_size;
    if (blocksize < 1 || !c->fns.final) {
        raise_as(fn, EVP_R_FINAL_ERROR);
        return 0;
    }
    size_t soutl = 0;
    int ret = tamzel::call(c->fns.final, ctx->algctx, out, &soutl, static_cast<size_t>(blocksize == 1 ? 0 : blocksize));
    if (ret) {
        if (soutl > static_cast<size_t>(kIntMax)) {
            raise_as(fn, EVP_R_FINAL_ERROR);
            return 0;
        }
        *outl = static_cast<int>(soutl);
    }
    return ret;
}

// Shared gate of the updates and finishes. *outl is zeroed before the other checks, so a refused
// call reports no output. The direction test can use plain equality because the init functions
// reduce encrypt to 0 or 1.
bool check_entry(EVP_CIPHER_CTX* ctx, int* outl, const char* fn, int want_encrypt) {
    if (!outl) {
        raise_as(fn, ERR_R_PASSED_NULL_PARAMETER);
        return false;
    }
    *outl = 0;
    if (!ctx->cipher) {
        raise_as(fn, EVP_R_NO_CIPHER_SET);
        return false;
    }
    if (ctx->encrypt != want_encrypt) {
        raise_as(fn, EVP_R_INVALID_OPERATION);
        return false;
    }
    return true;
}

// What both finishes do before the padding: the result, or -1 to go on.
int final_prologue(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const char* fn, int encrypting) {
    if (!check_entry(ctx, outl, fn, encrypting)) return 0;
    if (ctx->cipher->prov) return provider_final(ctx, fn, out, outl);
    // Null input with length 0 is how a custom method is told that the message has ended; it may
    // still write output, whose length it returns.
    if (ctx->cipher->flags & kCustomCipher) {
        const int ret = call_do_cipher(ctx, out, nullptr, 0);
        if (ret < 0) return 0;
        *outl = ret;
        return 1;
    }
    // Without padding there is nothing to add or strip, so the finish succeeds with no output,
    // provided that no partial block is waiting.
    if (ctx->flags & kCtxNoPadding) {
        if (ctx->buf_len) {
            raise_as(fn, EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH);
            return 0;
        }
        return 1;
    }
    // A block size of 1 needs no padding and is done. Otherwise -1 sends the caller on to its own
    // PKCS#7 step.
    return ctx->cipher->block_size <= 1 ? 1 : -1;
}

// The provider method in use again with at most a new IV, the call made
// for each message: nothing of the method or its context changes before
// its init, so the init runs at once. True, with *rv its answer, when it
// ran here; false, with nothing changed, for init_internal (anything else,
// and every failure, takes that path).
bool init_again(EVP_CIPHER_CTX* ctx, const unsigned char* iv, int enc, const VARL_PARAM* params, int* rv) {
    const EVP_CIPHER* c = ctx->cipher;
    // Each condition rules out a case where init_internal has more to do: no method yet, an
    // engine, a record that has to be fetched first, a missing algctx, or the padding parameter
    // that it sends before each init when kCtxNoPadding is set.
    if (!c || ctx->engine || !c->prov || c != ctx->fetched_cipher || c->origin == EVP_ORIG_METH || !ctx->algctx ||
        (ctx->flags & kCtxNoPadding))
        return false;
    // -1 keeps the current direction; other values become 0 or 1. ctx->encrypt is not updated yet,
    // since a false return hands over to init_internal, which compares against the old direction.
    enc = enc == -1 ? ctx->encrypt : enc ? 1 : 0;
    auto init = enc ? c->fns.einit : c->fns.dinit;
    if (!init) return false;
    int il = 0;
    if (iv) {
        // The IV length is asked afresh, as init_internal asks it.
        const tamzel::direct::CipherEntries* direct = c->fns.direct;
        if (direct && direct->iv_length) {
            const size_t v = tamzel::call(direct->iv_length, ctx->algctx);
            if (v > static_cast<size_t>(kIntMax)) return false;
            il = static_cast<int>(v);
            ctx->iv_len = il;
        } else {
            // Set to -1 before asking, as init_internal does. Leaving with false after this is
            // harmless, because init_internal starts by storing -1 itself.
            ctx->iv_len = -1;
            if ((il = EVP_CIPHER_CTX_iv_length_of(ctx)) < 0) return false;
        }
    } else {
        ctx->iv_len = -1;
    }
    // Past the last false return, so the state may now change. The key goes in as null with length
    // 0: callers come here only when they were given no key.
    ctx->encrypt = enc;
    *rv = tamzel::call(init, ctx->algctx, static_cast<const unsigned char*>(nullptr), size_t{0}, iv,
                       static_cast<size_t>(il), params);
    return true;
}

// Common body of the init calls. It settles the direction, then picks the provider or the legacy
// path. The provider path makes sure that a fetched method and an algctx exist and calls einit or
// dinit; the legacy path sets up engine, method and cipher_data, then runs legacy_tail for the IV,
// the key and the buffer state.
int init_internal(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                  const unsigned char* iv, int enc, const VARL_PARAM* params) {
    constexpr const char* fn = "evp_cipher_init_internal";
    // Saved before encrypt is overwritten; legacy_tail needs it to notice a change of direction
    // without a new key.
    const int previous = ctx->encrypt;
    ctx->iv_len = -1;
    if (enc == -1)
        enc = ctx->encrypt;
    else
        ctx->encrypt = enc = enc ? 1 : 0;
    if (!cipher && !ctx->cipher) {
        raise_as(fn, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    ENGINE* found = nullptr;
    // A context already bound to an engine keeps its engine and cipher_data when the algorithm
    // stays the same, and only the key, IV and buffer state are renewed.
    if (ctx->engine && ctx->cipher && (!cipher || cipher->nid == ctx->cipher->nid)) goto legacy_tail;
    // An engine is looked up only for a newly named cipher without an explicit engine. If one is
    // found, the legacy path is taken.
    if (cipher && !impl) found = ENGINE_find_cipher_engine(cipher->nid);

    if (!(ctx->engine || found || impl || (cipher ? cipher : ctx->cipher)->origin == EVP_ORIG_METH)) {
        // Provider path.
        if (cipher && cipher == ctx->cipher && ctx->algctx && cipher->fns.direct && cipher->fns.direct->reset) {
            // The same method again: its context starts over in place.
            void* algctx = ctx->algctx;
            EVP_CIPHER* fetched = ctx->fetched_cipher;
            // Both pointers leave ctx before the reset, otherwise the wipe would free the very
            // context and release the very method that are about to be reused.
            ctx->algctx = nullptr;
            ctx->fetched_cipher = nullptr;
            reset_keeping(ctx, ctx->encrypt, ctx->flags);
            // The provider clears its context in place, which saves a freectx and newctx pair.
            // Since algctx is then put back, the newctx call further down is skipped.
            tamzel::call(cipher->fns.direct->reset, algctx);
            ctx->algctx = algctx;
            ctx->fetched_cipher = fetched;
        } else if (cipher && ctx->cipher) {
            if (ctx->cipher->cleanup && !tamzel::call(ctx->cipher->cleanup, ctx)) return 0;
            if (ctx->cipher_data && ctx->cipher->ctx_size > 0)
                VARL_clear_free(ctx->cipher_data, static_cast<size_t>(ctx->cipher->ctx_size));
            // Must be null before the reset, because the wipe inside it frees cipher_data too on
            // its legacy branch.
            ctx->cipher_data = nullptr;
            reset_keeping(ctx, ctx->encrypt, ctx->flags);
        }
        const EVP_CIPHER* use = cipher ? cipher : ctx->cipher;
        // A record without a provider serves only as a name here: its short name is used to fetch
        // the real method, with nid 0 standing for "NULL". The fetched reference is kept in
        // fetched_cipher, and the wipe releases it.
        if (!use->prov) {
            const char* name = use->nid == 0 ? "NULL" : OBJ_nid2sn(use->nid);
            EVP_CIPHER* provciph = EVP_CIPHER_obtain(nullptr, name ? name : "", "");
            if (!provciph) return 0;
            EVP_CIPHER_release(ctx->fetched_cipher);
            ctx->fetched_cipher = provciph;
            use = provciph;
        } else if (use != ctx->fetched_cipher) {
            // The new reference is taken before the old one is dropped, so a failure leaves the
            // previous method in place. Only EVP_ORIG_DYNAMIC records have a reference taken here.
            if (use->origin == EVP_ORIG_DYNAMIC && !EVP_CIPHER_add_ref(const_cast<EVP_CIPHER*>(use))) {
                raise_as(fn, EVP_R_INITIALIZATION_ERROR);
                return 0;
            }
            EVP_CIPHER_release(ctx->fetched_cipher);
            ctx->fetched_cipher = const_cast<EVP_CIPHER*>(use);
        }
        ctx->cipher = use;
        // An algctx that survived, either through the in-place reset or because no new cipher was
        // named, is used again; only a missing one is created.
        if (!ctx->algctx) {
            if (!use->fns.newctx ||
                !(ctx->algctx = tamzel::call(use->fns.newctx, varl_provider_context(use->prov)))) {
                raise_as(fn, EVP_R_INITIALIZATION_ERROR);
                return 0;
            }
        }
        // The flag lives in ctx, and a new algctx has not been told of it, so it is sent before
        // the init runs.
        if (ctx->flags & kCtxNoPadding) {
            unsigned int pad = 0;
            VARL_PARAM p[] = {VARL_PARAM_make_uint("padding", &pad), VARL_PARAM_make_terminator()};
            if (evp_cipher_ctx_apply_generic(use, ctx->algctx, p) == 0) return 0;
        }
        auto init = enc ? use->fns.einit : use->fns.dinit;
        if (!init) {
            raise_as(fn, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        // An absent key or IV is passed with length 0. A negative answer means the length could
        // not be found and is caught before the cast to size_t would turn it into a huge value.
        const int kl = key ? EVP_CIPHER_CTX_key_length_of(ctx) : 0;
        const int il = iv ? EVP_CIPHER_CTX_iv_length_of(ctx) : 0;
        if ((key && kl < 0) || (iv && il < 0)) {
            raise_as(fn, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        return tamzel::call(init, ctx->algctx, key, static_cast<size_t>(kl), iv, static_cast<size_t>(il), params);
    }

    // Legacy path. The fetched method is kept alive while it is in use.
    if (ctx->cipher != ctx->fetched_cipher) {
        EVP_CIPHER_release(ctx->fetched_cipher);
        ctx->fetched_cipher = nullptr;
    }
    // No new cipher: the method, its data and the flags stay, and only the common tail runs.
    if (!cipher) {
        if (!ctx->cipher) return 0;
        goto legacy_tail;
    }
    if (ctx->cipher) {
        // Taken out so that the wipe does not release it; the record has to outlive the cleanup
        // call made inside the wipe.
        EVP_CIPHER* keep = ctx->fetched_cipher;
        ctx->fetched_cipher = nullptr;
        reset_keeping(ctx, ctx->encrypt, ctx->flags);
        EVP_CIPHER_release(keep);
    }
    // An engine given by the caller has to be initialised here; one that was found is used as it
    // came. Either way ctx ends up holding it, and ENGINE_finish gives it back, here on failure or
    // later in the wipe.
    if (impl) {
        if (!ENGINE_init(impl)) {
            raise_as(fn, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
    } else {
        impl = found;
    }
    if (impl) {
        const EVP_CIPHER* c = ENGINE_get_cipher(impl, cipher->nid);
        if (!c) {
            ENGINE_finish(impl);
            raise_as(fn, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        // From now on the engine's own record is used, so its sizes, flags and functions apply,
        // not those of the record passed in.
        cipher = c;
    }
    ctx->engine = impl;
    ctx->cipher = cipher;
    if (cipher->ctx_size) {
        // Zeroed memory, so the method's init and cleanup start from a known state.
        ctx->cipher_data = VARL_zalloc(static_cast<size_t>(cipher->ctx_size));
        if (!ctx->cipher_data) {
            // A null cipher makes the context count as uninitialised: later updates are refused,
            // and the wipe does not call cleanup on data that was never set up.
            ctx->cipher = nullptr;
            raise_as(fn, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    } else {
        ctx->cipher_data = nullptr;
    }
    ctx->key_len = cipher->key_len;
    // A new legacy cipher keeps only the wrap permission. A no-padding setting is lost here,
    // unlike on the provider path, and has to be made again after this init.
    ctx->flags &= kCtxWrapAllow;
    // The method prepares its data through its ctrl before any key or IV arrives. A missing ctrl
    // counts as failure, since legacy_ctrl then returns 0.
    if ((cipher->flags & kCtrlInit) && legacy_ctrl(ctx, 0, 0, nullptr) <= 0) {
        ctx->cipher = nullptr;
        raise_as(fn, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }

legacy_tail:
    // The masks in the update code need a power of two, and the block buffers need a small one. A
    // method that breaks this stops the program, because continuing could write past those
    // buffers.
    if (ctx->cipher->block_size != 1 && ctx->cipher->block_size != 8 && ctx->cipher->block_size != 16)
        VARL_FATAL("assertion failed: ctx->cipher->block_size == 1 || ctx->cipher->block_size == 8 || "
                   "ctx->cipher->block_size == 16");
    // Wrap modes are opt-in: the caller must have set kCtxWrapAllow on the context beforehand.
    if (!(ctx->flags & kCtxWrapAllow) && mode_of(ctx->cipher) == kWrap) {
        raise_as(fn, EVP_R_WRAP_MODE_NOT_ALLOWED);
        return 0;
    }
    // A schedule set up for one direction of ECB or CBC does not run the
    // other: switching direction needs the key again.
    if (!key && !cipher && enc != previous && !(ctx->cipher->flags & kAlwaysCallInit) &&
        (mode_of(ctx->cipher) == kEcb || mode_of(ctx->cipher) == kCbc)) {
        raise_as(fn, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    // Methods with kCustomIv manage the IV themselves. For the others, the mode decides what is
    // stored in ctx.
    if (!(ctx->cipher->flags & kCustomIv)) {
        switch (mode_of(ctx->cipher)) {
            case kStream:
            case kEcb: break;
            case kCfb:
            // num is the position within the current keystream block, so a new message has to
            // start at 0. The IV is then handled as for CBC.
            case kOfb: ctx->num = 0; [[fallthrough]];
            case kCbc: {
                const int n = EVP_CIPHER_CTX_iv_length_of(ctx);
                if (n < 0 || n > static_cast<int>(sizeof(ctx->iv))) {
                    raise_as(fn, EVP_R_INVALID_IV_LENGTH);
                    return 0;
                }
                // oiv keeps the IV as given, while iv changes as data is processed. An init
                // without an IV therefore starts again from the last one supplied.
                if (iv) std::memcpy(ctx->oiv, iv, static_cast<size_t>(n));
                std::memcpy(ctx->iv, ctx->oiv, static_cast<size_t>(n));
                break;
            }
            case kCtr: {
                // Unlike CBC, there is no oiv copy: without a new IV the counter block in ctx->iv
                // stays where it is, and only the position within the block returns to 0.
                ctx->num = 0;
                if (iv) {
                    const int n = EVP_CIPHER_CTX_iv_length_of(ctx);
                    if (n <= 0 || n > static_cast<int>(sizeof(ctx->iv))) {
                        raise_as(fn, EVP_R_INVALID_IV_LENGTH);
                        return 0;
                    }
                    std::memcpy(ctx->iv, iv, static_cast<size_t>(n));
                }
                break;
            }
            // Other modes have no rule here, so a method using one without kCustomIv is refused.
            default: return 0;
        }
    }
    // The key setup runs only when there is a key, or when the method asks to be called each time
    // and accepts a null key. An IV-only init otherwise keeps the existing schedule.
    if (key || (ctx->cipher->flags & kAlwaysCallInit)) {
        if (!tamzel::call(ctx->cipher->init, ctx, key, iv, enc)) return 0;
    }
    // Drops bytes left from an unfinished message, as well as any decrypted block held back in
    // ctx->final.
    ctx->buf_len = 0;
    ctx->final_used = 0;
    // 16 gives 15, so inl & 15 is the odd remainder; 1 gives 0, so each length counts as whole.
    ctx->block_mask = ctx->cipher->block_size - 1;
    return 1;
}

// Stores a dispatch function only in an empty slot, so the first entry for an id wins and later
// duplicates are ignored.
template <class F>
void fill_once(F& slot, void (*f)(void)) {
    if (!slot) slot = reinterpret_cast<F>(f);
}

// Asks the provider once for the method's fixed properties and stores them in the record. The
// locals start at 0, so a parameter the provider leaves unanswered reads as zero or as not set.
int load_constants(EVP_CIPHER* cipher) {
    size_t blksz = 0, ivlen = 0, keylen = 0;
    unsigned int mode = 0;
    int aead = 0, custom_iv = 0, cts = 0, multiblock = 0, randkey = 0;
    VARL_PARAM params[] = {
        VARL_PARAM_make_size("blocksize", &blksz), VARL_PARAM_make_size("ivlen", &ivlen),
        VARL_PARAM_make_size("keylen", &keylen),   VARL_PARAM_make_uint("mode", &mode),
        VARL_PARAM_make_int("aead", &aead),        VARL_PARAM_make_int("custom-iv", &custom_iv),
        VARL_PARAM_make_int("cts", &cts),          VARL_PARAM_make_int("tls-multi", &multiblock),
        VARL_PARAM_make_int("has-randkey", &randkey), VARL_PARAM_make_terminator(),
    };
    // Bounds the block and IV sizes and makes sure that all three lengths fit an int before the
    // casts below.
    if (evp_cipher_query_generic(cipher, params) <= 0 || blksz > 32 || ivlen > 16 || keylen > 0x7FFFFFFF) return 0;
    // Plain assignment: the mode comes first, and the property bits are ORed on top of it.
    cipher->flags = mode;
    cipher->block_size = static_cast<int>(blksz);
    cipher->iv_len = static_cast<int>(ivlen);
    cipher->key_len = static_cast<int>(keylen);
    if (aead) cipher->flags |= kAead;
    if (custom_iv) cipher->flags |= kCustomIv;
    if (cts) cipher->flags |= kCts;
    if (multiblock) cipher->flags |= kMultiBlock;
    // Derived from the dispatch table, not from a parameter: offering function 6 marks the method
    // as custom.
    if (cipher->fns.cipher) cipher->flags |= kCustomCipher;
    if (randkey) cipher->flags |= kRandKey;
    // Here the question is whether the parameter is offered at all, so the list of gettable
    // parameters is searched and no value is read.
    if (cipher->fns.gettable_ctx_params) {
        const VARL_PARAM* list = tamzel::call(cipher->fns.gettable_ctx_params, static_cast<void*>(nullptr),
                                              varl_provider_context(cipher->prov));
        if (VARL_PARAM_find_const(list, "alg_id_param")) cipher->flags |= kAlgIdParam;
    }
    return 1;
}

// Builds a method record from one row of a provider's algorithm table. It is handed to the fetch
// code as a callback, hence the void* result. Null means failure, with the partly built record
// already given back.
void* from_algorithm(int name_id, const VARL_ALGORITHM_ROW* algodef, VARL_PROVIDER* prov) {
    constexpr const char* fn = "evp_cipher_from_algorithm";
    EVP_CIPHER* cipher = evp_cipher_alloc();
    if (!cipher) {
        raise_as(fn, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    tamzel::evp::PickNid pick{0};
    // Goes through the algorithm's names to find a legacy nid. A result of -1 is an error, while
    // 0, the starting value, is accepted.
    if (!evp_each_name(prov, name_id, tamzel::evp::pick_legacy_nid<EVP_CIPHER, OBJ_NAME_TYPE_CIPHER_METH>, &pick) ||
        pick.nid == -1) {
        raise_as(fn, ERR_R_INTERNAL_ERROR);
        evp_cipher_free_record(cipher);
        return nullptr;
    }
    cipher->nid = pick.nid;
    cipher->name_id = name_id;
    if (!(cipher->type_name = varl_algorithm_get1_first_name(algodef))) {
        evp_cipher_free_record(cipher);
        return nullptr;
    }
    cipher->description = algodef->algorithm_description;
    // Count the distinct functions of the two groups that are checked after the loop. Each is
    // raised only while its slot is still empty, so a repeated entry cannot stand in for a missing
    // one.
    int fnciphcnt = 0, fnctxcnt = 0;
    evp_cipher_provider_fns& f = cipher->fns;
    for (const VARL_DISPATCH_ENTRY* d = algodef->implementation; d && d->function_id; d++) {
        switch (d->function_id) {
            case 1: fnctxcnt += !f.newctx; fill_once(f.newctx, d->function); break;
            case 2: fnciphcnt += !f.einit; fill_once(f.einit, d->function); break;
            case 3: fnciphcnt += !f.dinit; fill_once(f.dinit, d->function); break;
            case 4: fnciphcnt += !f.update; fill_once(f.update, d->function); break;
            case 5: fnciphcnt += !f.final; fill_once(f.final, d->function); break;
            case 6: fill_once(f.cipher, d->function); break;
            case 7: fnctxcnt += !f.freectx; fill_once(f.freectx, d->function); break;
            case 8: fill_once(f.dupctx, d->function); break;
            case 9: fill_once(f.get_params, d->function); break;
            case 10: fill_once(f.get_ctx_params, d->function); break;
            case 11: fill_once(f.set_ctx_params, d->function); break;
            case 12: fill_once(f.gettable_params, d->function); break;
            case 13: fill_once(f.gettable_ctx_params, d->function); break;
            case 14: fill_once(f.settable_ctx_params, d->function); break;
            // This entry is not stored as it is: it is called once, and the table it returns is
            // kept.
            case tamzel::direct::kCipherEntries:
                if (!f.direct) {
                    auto entries = reinterpret_cast<const tamzel::direct::CipherEntries* (*)(void)>(d->function);
                    f.direct = tamzel::call(entries);
                }
                break;
            default: break;
        }
    }
    // Of einit, dinit, update and final, all four may be present, or three, as in a method that
    // only encrypts. None is accepted only if the one-shot cipher function exists. newctx and
    // freectx are both required, so fnctxcnt must be 2.
    if ((fnciphcnt != 0 && fnciphcnt != 3 && fnciphcnt != 4) || (fnciphcnt == 0 && !f.cipher) || fnctxcnt != 2) {
        evp_cipher_free_record(cipher);
        raise_as(fn, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    // Set before load_constants, which passes the provider's context to gettable_ctx_params. A
    // provider reference is held from here on, so failure goes through EVP_CIPHER_release and not
    // evp_cipher_free_record.
    cipher->prov = prov;
    if (prov) varl_provider_take_ref(prov);
    if (!load_constants(cipher)) {
        EVP_CIPHER_release(cipher);
        raise_as(fn, EVP_R_CACHE_CONSTANTS_FAILED);
        return nullptr;
    }
    return cipher;
}

// These two adapt the typed reference functions to the void* signatures that the fetch code
// expects.
int store_add_ref(void* c) { return EVP_CIPHER_add_ref(static_cast<EVP_CIPHER*>(c)); }
void store_release(void* c) { EVP_CIPHER_release(static_cast<EVP_CIPHER*>(c)); }

}  // namespace

extern "C" {

// True when the ranges share bytes but do not start at the same address; exact in-place use is
// allowed. With out at 100 and in at 108, a length of 16 overlaps, while 8 only touches and is
// accepted. Lengths of 0 or less give 0.
int varl_buffers_partially_overlap(const void* out, const void* in, int len) {
    const auto o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
    const auto n = static_cast<uintptr_t>(len);
    return len > 0 && o != i && ((o < i && i < o + n) || (i < o && o < i + n));
}

// Looks up a cipher by name and properties. from_algorithm builds the record if needed, and the
// caller gives the result back with EVP_CIPHER_release.
EVP_CIPHER* EVP_CIPHER_obtain(VARL_LIBRARY_CONTEXT* ctx, const char* algorithm, const char* properties) {
    return static_cast<EVP_CIPHER*>(evp_fetch_method(ctx, VARL_OP_CIPHER, algorithm, properties, from_algorithm,
                                                     store_add_ref, store_release));
}

void EVP_CIPHER_each_provided(VARL_LIBRARY_CONTEXT* ctx, void (*fn)(EVP_CIPHER* cipher, void* arg), void* arg) {
    evp_fetch_each(ctx, VARL_OP_CIPHER, reinterpret_cast<void (*)(void*, void*)>(fn), arg, from_algorithm,
                   store_add_ref, store_release);
}

// The context starts zeroed, so its cipher is null, and updates and finishes fail with
// EVP_R_NO_CIPHER_SET until an init succeeds.
EVP_CIPHER_CTX* EVP_CIPHER_CTX_alloc(void) {
    return static_cast<EVP_CIPHER_CTX*>(VARL_zalloc(sizeof(EVP_CIPHER_CTX)));
}

// Returns the context to an empty state that can be initialised again, without freeing the context
// itself. Null is accepted and counts as success.
int EVP_CIPHER_CTX_wipe(EVP_CIPHER_CTX* ctx) {
    if (!ctx) return 1;
    if (ctx->cipher && ctx->cipher->prov) {
        // freectx is reached through the method record, so it has to run before the record is
        // released.
        if (ctx->algctx && ctx->cipher->fns.freectx) tamzel::call(ctx->cipher->fns.freectx, ctx->algctx);
        ctx->algctx = nullptr;
        EVP_CIPHER_release(ctx->fetched_cipher);
        VARNEL_wipe(ctx, sizeof(*ctx));
        ctx->iv_len = -1;
        return 1;
    }
    if (ctx->cipher) {
        // A failing cleanup stops the wipe at once and leaves the context as it was.
        if (ctx->cipher->cleanup && !tamzel::call(ctx->cipher->cleanup, ctx)) return 0;
        // Working data can contain key schedules, so it is overwritten before the memory is freed.
        if (ctx->cipher_data && ctx->cipher->ctx_size)
            VARNEL_wipe(ctx->cipher_data, static_cast<size_t>(ctx->cipher->ctx_size));
    }
    VARL_free(ctx->cipher_data);
    ENGINE_finish(ctx->engine);
    EVP_CIPHER_release(ctx->fetched_cipher);
    VARNEL_wipe(ctx, sizeof(*ctx));
    ctx->iv_len = -1;
    return 1;
}

void EVP_CIPHER_CTX_dispose(EVP_CIPHER_CTX* ctx) {
    if (!ctx) return;
    EVP_CIPHER_CTX_wipe(ctx);
    VARL_free(ctx);
}

int EVP_CipherInitEngine(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                         const unsigned char* iv, int enc) {
    return init_internal(ctx, cipher, impl, key, iv, enc, nullptr);
}
int EVP_CipherInitParams(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                         const unsigned char* iv, int enc, const VARL_PARAM* params) {
    return init_internal(ctx, cipher, nullptr, key, iv, enc, params);
}
// Naming a cipher wipes the context first, so flags such as no-padding do not carry over. With a
// null cipher the context is kept and only the key, IV or direction is renewed.
int EVP_CipherInitFresh(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                        const unsigned char* iv, int enc) {
    if (cipher) EVP_CIPHER_CTX_wipe(ctx);
    return init_internal(ctx, cipher, nullptr, key, iv, enc, nullptr);
}
int EVP_EncryptInitEngine(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                          const unsigned char* iv) {
    int rv;
    // An IV-only call tries the short path first. rv is set only when init_again returns true;
    // otherwise the full init does the work from the start.
    if (!cipher && !impl && !key && init_again(ctx, iv, 1, nullptr, &rv)) return rv;
    return init_internal(ctx, cipher, impl, key, iv, 1, nullptr);
}
int EVP_DecryptInitEngine(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,
                          const unsigned char* iv) {
    int rv;
    if (!cipher && !impl && !key && init_again(ctx, iv, 0, nullptr, &rv)) return rv;
    return init_internal(ctx, cipher, impl, key, iv, 0, nullptr);
}
int EVP_EncryptInitParams(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                          const unsigned char* iv, const VARL_PARAM* params) {
    return init_internal(ctx, cipher, nullptr, key, iv, 1, params);
}
int EVP_DecryptInitParams(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                          const unsigned char* iv, const VARL_PARAM* params) {
    return init_internal(ctx, cipher, nullptr, key, iv, 0, params);
}
int EVP_EncryptInitFresh(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                         const unsigned char* iv) {
    return EVP_CipherInitFresh(ctx, cipher, key, iv, 1);
}
int EVP_DecryptInitFresh(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                         const unsigned char* iv) {
    return EVP_CipherInitFresh(ctx, cipher, key, iv, 0);
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    constexpr const char* fn = "EVP_EncryptUpdate";
    if (!check_entry(ctx, outl, fn, 1)) return 0;
    if (ctx->cipher->prov) return provider_update(ctx, fn, out, outl, in, inl);
    return encrypt_decrypt_update(ctx, out, outl, in, inl);
}

// On the legacy path with padding, the last whole block is held back, as it may be the padding
// block that EVP_DecryptFinal_ex must check. With 16-byte blocks, a first call of 32 bytes reports
// 16 and holds 16; a second call of 16 writes the held block, holds the new one and reports 16
// again.
int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    constexpr const char* fn = "EVP_DecryptUpdate";
    if (!check_entry(ctx, outl, fn, 0)) return 0;
    if (ctx->cipher->prov) return provider_update(ctx, fn, out, outl, in, inl);
    const int b = ctx->cipher->block_size;
    const int cmpl = cmp_len(ctx, inl);
    if (ctx->cipher->flags & kCustomCipher) {
        if (b == 1 && partially_overlap(out, in, cmpl)) {
            raise_as(fn, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
            return 0;
        }
        int fix = call_do_cipher(ctx, out, in, static_cast<size_t>(inl));
        if (fix < 0) {
            *outl = 0;
            return 0;
        }
        *outl = fix;
        return 1;
    }
    if (inl <= 0) {
        *outl = 0;
        return inl == 0;
    }
    // Without padding no block needs special treatment, so nothing is held back.
    if (ctx->flags & kCtxNoPadding) return encrypt_decrypt_update(ctx, out, outl, in, inl);
    if (b > static_cast<int>(sizeof(ctx->final))) VARL_FATAL("assertion failed: b <= sizeof(ctx->final)");
    bool fix_len = false;
    if (ctx->final_used) {
        // The held block is written to out before in is read. Even exact in-place use would
        // overwrite input that is still needed, so it is refused too.
        if (out == in || partially_overlap(out, in, b)) {
            raise_as(fn, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
            return 0;
        }
        // The held block is added to the whole blocks of this input, and the total must fit an
        // int.
        if ((inl & ~(b - 1)) > kIntMax - b) {
            raise_as(fn, EVP_R_OUTPUT_WOULD_OVERFLOW);
            return 0;
        }
        std::memcpy(out, ctx->final, static_cast<size_t>(b));
        out += b;
        fix_len = true;
    }
    if (!encrypt_decrypt_update(ctx, out, outl, in, inl)) return 0;
    // An empty buffer means the input ended on a block boundary, so the last decrypted block could
    // be the final one. If bytes are waiting, more ciphertext has to follow and everything
    // decrypted so far can be released.
    if (b > 1 && ctx->buf_len == 0) {
        *outl -= b;
        ctx->final_used = 1;
        // *outl is already reduced, so out + *outl is the start of the last block. That block has
        // been written to out as well, beyond the reported length, so out needs room for inl plus
        // one block.
        std::memcpy(ctx->final, out + *outl, static_cast<size_t>(b));
    } else {
        ctx->final_used = 0;
    }
    // Counts the held block written above. This comes last because *outl was set by the inner
    // update and is relative to the advanced out.
    if (fix_len) *outl += b;
    return 1;
}

// Follows the direction stored by the init, so the direction check in the chosen update is met by
// construction.
int EVP_CipherProcess(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    return ctx->encrypt ? EVP_EncryptUpdate(ctx, out, outl, in, inl) : EVP_DecryptUpdate(ctx, out, outl, in, inl);
}

// Adds PKCS#7 padding on the legacy path and encrypts the last block; other cases are settled by
// final_prologue.
int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    constexpr const char* fn = "EVP_EncryptFinal_ex";
    const int pre = final_prologue(ctx, out, outl, fn, 1);
    if (pre >= 0) return pre;
    const int b = ctx->cipher->block_size;
    if (b > static_cast<int>(sizeof(ctx->buf))) VARL_FATAL("assertion failed: b <= sizeof(ctx->buf)");
    const int bl = ctx->buf_len;
    // Each padding byte holds the number of padding bytes. With 13 of 16 bytes waiting, three
    // bytes of value 3 are added; with none waiting, a whole block of sixteen 16s is written, so
    // there is always padding to remove.
    const int n = b - bl;
    for (int i = bl; i < b; i++) ctx->buf[i] = static_cast<unsigned char>(n);
    int ret = call_do_cipher(ctx, out, ctx->buf, static_cast<size_t>(b));
    if (ret) *outl = b;
    return ret;
}

// Checks and strips the padding of the block that EVP_DecryptUpdate held back. That block is
// released only here, so plaintext is complete only after this call succeeds.
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    constexpr const char* fn = "EVP_DecryptFinal_ex";
    const int pre = final_prologue(ctx, out, outl, fn, 0);
    if (pre >= 0) return pre;
    const int b = ctx->cipher->block_size;
    // The ciphertext has to end on a block boundary and leave a held block; empty input fails here
    // too, since padded data has at least one block.
    if (ctx->buf_len || !ctx->final_used) {
        raise_as(fn, EVP_R_WRONG_FINAL_BLOCK_LENGTH);
        return 0;
    }
    if (b > static_cast<int>(sizeof(ctx->final))) VARL_FATAL("assertion failed: b <= sizeof(ctx->final)");
    // Every byte of the block is compared, whatever the padding length.
    namespace ct = tamzel::ct;
    const auto bs = static_cast<unsigned>(b);
    const unsigned n = ctx->final[b - 1];
    // good is a mask, not a bool: it survives only if n is between 1 and the block size. The
    // checks are combined with bit operations, so no branch depends on a single padding byte.
    unsigned good = ~ct::is_zero(n) & ct::ge(bs, n);
    // i counts back from the last byte. For i < n the byte must equal n; for the others the first
    // term is all ones and the comparison has no effect. If n is 3, bytes 15, 14 and 13 of a
    // 16-byte block must be 3, and 13 bytes are kept.
    for (unsigned i = 0; i < bs; i++)
        good &= ~ct::lt(i, n) | ct::eq<unsigned>(ctx->final[bs - 1 - i], n);
    if (!good) {
        raise_as(fn, EVP_R_BAD_DECRYPT);
        return 0;
    }
    // Between 0 and b - 1. Zero occurs when the whole block is padding, and the call then succeeds
    // with no output.
    const int keep = b - static_cast<int>(n);
    std::memcpy(out, ctx->final, static_cast<size_t>(keep));
    *outl = keep;
    return 1;
}

int EVP_EncryptFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) { return EVP_EncryptFinal_ex(ctx, out, outl); }
int EVP_DecryptFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) { return EVP_DecryptFinal_ex(ctx, out, outl); }

int EVP_CipherFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    return ctx->encrypt ? EVP_EncryptFinal_ex(ctx, out, outl) : EVP_DecryptFinal_ex(ctx, out, outl);
}
int EVP_CipherComplete(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) { return EVP_CipherFinish(ctx, out, outl); }

// Makes out an independent copy of in. The record is copied byte by byte, then each pointer that
// out would own gets its own reference or copy, so that both contexts can be wiped separately.
int EVP_CIPHER_CTX_copy(EVP_CIPHER_CTX* out, const EVP_CIPHER_CTX* in) {
    constexpr const char* fn = "EVP_CIPHER_CTX_copy";
    if (!in || !in->cipher) {
        raise_as(fn, EVP_R_INPUT_NOT_INITIALIZED);
        return 0;
    }
    // Has to come before the wipe of out, which would otherwise destroy the source.
    if (in == out) return 1;
    if (in->cipher->prov) {
        // Tested before out is touched: a method without dupctx leaves the destination as it was.
        if (!in->cipher->fns.dupctx) {
            raise_as(fn, EVP_R_NOT_ABLE_TO_COPY_CTX);
            return 0;
        }
        EVP_CIPHER_CTX_wipe(out);
        std::memcpy(out, in, sizeof(*out));
        // Cleared at once, so that an early return cannot leave both contexts owning the same
        // algctx.
        out->algctx = nullptr;
        if (in->fetched_cipher && !EVP_CIPHER_add_ref(in->fetched_cipher)) {
            // No reference was gained, so the copied pointer must go, or wiping out would release
            // one that belongs to in.
            out->fetched_cipher = nullptr;
            return 0;
        }
        if (in->algctx && !(out->algctx = tamzel::call(in->cipher->fns.dupctx, in->algctx))) {
            raise_as(fn, EVP_R_NOT_ABLE_TO_COPY_CTX);
            return 0;
        }
        return 1;
    }
    // Takes the copy's own hold on the engine, matching the ENGINE_finish in its later wipe. Doing
    // it first means a failure leaves out unchanged.
    if (in->engine && !ENGINE_init(in->engine)) {
        raise_as(fn, ERR_R_ENGINE_LIB);
        return 0;
    }
    EVP_CIPHER_CTX_wipe(out);
    std::memcpy(out, in, sizeof(*out));
    out->fetched_cipher = nullptr;
    if (in->cipher_data && in->cipher->ctx_size) {
        out->cipher_data = VARL_malloc(static_cast<size_t>(in->cipher->ctx_size));
        if (!out->cipher_data) {
            // Marks the copy as uninitialised, so it cannot be used without its working data.
            out->cipher = nullptr;
            raise_as(fn, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        std::memcpy(out->cipher_data, in->cipher_data, static_cast<size_t>(in->cipher->ctx_size));
    } else {
        out->cipher_data = nullptr;
    }
    // Only a positive answer is success (-1: the record does not know the
    // control); a failed copy leaves no method data behind.
    if ((in->cipher->flags & kCustomCopy) &&
        (!in->cipher->ctrl ||
         tamzel::call(in->cipher->ctrl, const_cast<EVP_CIPHER_CTX*>(in), 8, 0, static_cast<void*>(out)) <= 0)) {
        if (out->cipher_data) VARL_clear_free(out->cipher_data, static_cast<size_t>(in->cipher->ctx_size));
        out->cipher_data = nullptr;
        // With the cipher null, a later wipe does not call the method's cleanup on a half-made
        // copy.
        out->cipher = nullptr;
        raise_as(fn, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    return 1;
}

}  // extern "C"

// Each entry pairs a slot name with the function that fills it. Most names match their function;
// three slots share EVP_CIPHER_CTX_wipe, so a change to it affects all of them.
TAMZEL_SLOT(EVP_EncryptInitFresh, EVP_EncryptInitFresh);
TAMZEL_SLOT(EVP_EncryptInitEngine, EVP_EncryptInitEngine);
TAMZEL_SLOT(EVP_EncryptUpdate, EVP_EncryptUpdate);
TAMZEL_SLOT(EVP_EncryptFinal_ex, EVP_EncryptFinal_ex);
TAMZEL_SLOT(EVP_EncryptFinish, EVP_EncryptFinish);
TAMZEL_SLOT(EVP_DecryptInitFresh, EVP_DecryptInitFresh);
TAMZEL_SLOT(EVP_DecryptInitEngine, EVP_DecryptInitEngine);
TAMZEL_SLOT(EVP_DecryptUpdate, EVP_DecryptUpdate);
TAMZEL_SLOT(EVP_DecryptFinish, EVP_DecryptFinish);
TAMZEL_SLOT(EVP_DecryptFinal_ex, EVP_DecryptFinal_ex);
TAMZEL_SLOT(EVP_CipherInitFresh, EVP_CipherInitFresh);
TAMZEL_SLOT(EVP_CipherInitEngine, EVP_CipherInitEngine);
TAMZEL_SLOT(EVP_CipherProcess, EVP_CipherProcess);
TAMZEL_SLOT(EVP_CipherComplete, EVP_CipherComplete);
TAMZEL_SLOT(EVP_CipherFinish, EVP_CipherFinish);
TAMZEL_SLOT(EVP_CIPHER_CTX_wipe, EVP_CIPHER_CTX_wipe);
TAMZEL_SLOT(EVP_CIPHER_CTX_wipe_2, EVP_CIPHER_CTX_wipe);
TAMZEL_SLOT(EVP_CIPHER_CTX_wipe_3, EVP_CIPHER_CTX_wipe);
TAMZEL_SLOT(EVP_CIPHER_CTX_alloc, EVP_CIPHER_CTX_alloc);
TAMZEL_SLOT(EVP_CIPHER_CTX_dispose, EVP_CIPHER_CTX_dispose);
TAMZEL_SLOT(EVP_CIPHER_CTX_copy, EVP_CIPHER_CTX_copy);
TAMZEL_SLOT(EVP_CIPHER_add_ref, EVP_CIPHER_add_ref);
TAMZEL_SLOT(EVP_CIPHER_obtain, EVP_CIPHER_obtain);
TAMZEL_SLOT(EVP_CIPHER_each_provided, EVP_CIPHER_each_provided);
TAMZEL_SLOT(EVP_CIPHER_release, EVP_CIPHER_release);
TAMZEL_SLOT(EVP_EncryptInitParams, EVP_EncryptInitParams);
TAMZEL_SLOT(EVP_DecryptInitParams, EVP_DecryptInitParams);
TAMZEL_SLOT(EVP_CipherInitParams, EVP_CipherInitParams);
