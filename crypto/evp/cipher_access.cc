// Accessors of cipher contexts; the provider-aware ones ask the provider
// through parameter records and fall back to the context's own fields for
// legacy ciphers.
#include <cstring>

#include "internal/call.h"
#include "internal/evp_impl.h"
#include "internal/slots.h"

namespace {

// Tested in the cipher's flags, while kBitLengths below is tested in the context's flags.
constexpr unsigned long kCustomIvLength = 0x800;
constexpr unsigned long kBitLengths = 0x2000;
constexpr int kCtrlGetIvLength = 37;

// The result has three outcomes that the callers tell apart: positive for success, 0 for failure,
// and -1, which the IV length accessor takes as not supported.
int query(const EVP_CIPHER_CTX* ctx, VARL_PARAM* params) {
    return evp_cipher_ctx_query_generic(ctx->cipher, ctx->algctx, params);
}

void apply_use_bits(EVP_CIPHER_CTX* ctx, unsigned int on) {
    VARL_PARAM params[] = {VARL_PARAM_make_uint("use-bits", &on), VARL_PARAM_make_terminator()};
    evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, params);
}

// A pointer parameter of 16 bytes ("iv", "updated-iv"), or the fallback.
const unsigned char* iv_ref(const EVP_CIPHER_CTX* ctx, const char* key, const unsigned char* fallback) {
    // v starts out as the fallback, so a query that leaves the parameter unanswered yields the
    // context's own buffer. Only a result of 0 gives null.
    void* v = const_cast<unsigned char*>(fallback);
    VARL_PARAM params[] = {VARL_PARAM_make_octet_ref(key, &v, 16), VARL_PARAM_make_terminator()};
    return query(ctx, params) == 0 ? nullptr : static_cast<const unsigned char*>(v);
}

// Unlike iv_ref there is no fallback to the context's fields: buf gets what the query writes, and
// the query's result is returned unchanged.
int iv_copy(const EVP_CIPHER_CTX* ctx, const char* key, unsigned char* buf, size_t len) {
    VARL_PARAM params[] = {VARL_PARAM_make_octet_string(key, buf, len), VARL_PARAM_make_terminator()};
    return query(ctx, params);
}

}  // namespace

extern "C" {

// This accessor, the next one and EVP_CIPHER_CTX_cipher_ref accept a null context; the others
// dereference it. The pointer is borrowed, with no reference taken.
const EVP_CIPHER* EVP_CIPHER_CTX_cipher_of(const EVP_CIPHER_CTX* ctx) { return ctx ? ctx->cipher : nullptr; }
const EVP_CIPHER* EVP_CIPHER_CTX_cipher_in_use(const EVP_CIPHER_CTX* ctx) { return ctx ? ctx->cipher : nullptr; }

// The caller owns the added reference and has to release it. Null means no context, no cipher, or
// a reference that could not be taken.
EVP_CIPHER* EVP_CIPHER_CTX_cipher_ref(const EVP_CIPHER_CTX* ctx) {
    if (!ctx || !ctx->cipher) return nullptr;
    auto* c = const_cast<EVP_CIPHER*>(ctx->cipher);
    return EVP_CIPHER_add_ref(c) ? c : nullptr;
}

// Needs a context with a cipher installed, as does the block size accessor below.
int EVP_CIPHER_CTX_nid_of(const EVP_CIPHER_CTX* ctx) { return ctx->cipher->nid; }
int EVP_CIPHER_CTX_direction_of(const EVP_CIPHER_CTX* ctx) { return ctx->encrypt; }
int EVP_CIPHER_CTX_block_size_of(const EVP_CIPHER_CTX* ctx) { return ctx->cipher->block_size; }
void* EVP_CIPHER_CTX_app_data_of(const EVP_CIPHER_CTX* ctx) { return ctx->app_data; }
void EVP_CIPHER_CTX_assign_app_data(EVP_CIPHER_CTX* ctx, void* data) { ctx->app_data = data; }
void* EVP_CIPHER_CTX_method_data_of(const EVP_CIPHER_CTX* ctx) { return ctx->cipher_data; }

// Nothing is freed or copied: the old pointer goes back to the caller, and the context uses data
// from here on.
void* EVP_CIPHER_CTX_swap_method_data(EVP_CIPHER_CTX* ctx, void* data) {
    void* old = ctx->cipher_data;
    ctx->cipher_data = data;
    return old;
}

unsigned char* EVP_CIPHER_CTX_block_buffer_of(EVP_CIPHER_CTX* ctx) { return ctx->buf; }
// Returns the matching bits themselves, not 0 or 1: testing 0x2000 on a context that has it gives
// 0x2000.
int EVP_CIPHER_CTX_has_flags(const EVP_CIPHER_CTX* ctx, int flags) { return static_cast<int>(ctx->flags & flags); }

// The provider keeps its own "use-bits" setting, so it is told when the flag goes from clear to
// set. Raising 0x2000 a second time, or raising other flags, sends nothing.
void EVP_CIPHER_CTX_raise_flags(EVP_CIPHER_CTX* ctx, int flags) {
    bool was = ctx->flags & kBitLengths;
    ctx->flags |= static_cast<unsigned long>(flags);
    if (!was && (ctx->flags & kBitLengths)) apply_use_bits(ctx, 1);
}

// The mirror of EVP_CIPHER_CTX_raise_flags: "use-bits" is switched off only if the flag was set
// before and is clear now.
void EVP_CIPHER_CTX_drop_flags(EVP_CIPHER_CTX* ctx, int flags) {
    bool was = ctx->flags & kBitLengths;
    ctx->flags &= ~static_cast<unsigned long>(flags);
    if (was && !(ctx->flags & kBitLengths)) apply_use_bits(ctx, 0);
}

int EVP_CIPHER_CTX_key_length_of(const EVP_CIPHER_CTX* ctx) {
    // Every key change of a built-in cipher asks this: its typed entry
    // answers what the "keylen" read would, without a parameter list.
    const EVP_CIPHER* c = ctx->cipher;
    // The typed entry works on the provider's context, so it is used only once algctx exists. In
    // any other case the parameter query below answers.
    if (c && c->prov && c->fns.direct && c->fns.direct->key_length && ctx->algctx)
        return static_cast<int>(tamzel::call(c->fns.direct->key_length, ctx->algctx));
    // Seeding v with the context's own key length makes that the answer when the query does not
    // write one; a result of 0 becomes -1.
    size_t v = static_cast<size_t>(ctx->key_len);
    VARL_PARAM params[] = {VARL_PARAM_make_size("keylen", &v), VARL_PARAM_make_terminator()};
    return query(ctx, params) == 0 ? -1 : static_cast<int>(v);
}

// Anything but a result of 1 reads as a tag length of 0, so callers cannot tell a failed query
// from a cipher without a tag.
int EVP_CIPHER_CTX_tag_length_of(const EVP_CIPHER_CTX* ctx) {
    size_t v = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_size("taglen", &v), VARL_PARAM_make_terminator()};
    return query(ctx, params) == 1 ? static_cast<int>(v) : 0;
}

const unsigned char* EVP_CIPHER_CTX_initial_iv_of(const EVP_CIPHER_CTX* ctx) { return iv_ref(ctx, "iv", ctx->oiv); }
const unsigned char* EVP_CIPHER_CTX_working_iv_of(const EVP_CIPHER_CTX* ctx) {
    return iv_ref(ctx, "updated-iv", ctx->iv);
}
// The same pointer as EVP_CIPHER_CTX_working_iv_of, but writable: a write through it changes the
// IV in use.
unsigned char* EVP_CIPHER_CTX_working_iv_buffer(EVP_CIPHER_CTX* ctx) {
    return const_cast<unsigned char*>(iv_ref(ctx, "updated-iv", ctx->iv));
}
int EVP_CIPHER_CTX_copy_working_iv(const EVP_CIPHER_CTX* ctx, unsigned char* buf, size_t len) {
    return iv_copy(ctx, "updated-iv", buf, len);
}
int EVP_CIPHER_CTX_copy_initial_iv(const EVP_CIPHER_CTX* ctx, unsigned char* buf, size_t len) {
    return iv_copy(ctx, "iv", buf, len);
}

// ctx->num is the answer if the query leaves v alone. A result of 0 is reported as -1.
int EVP_CIPHER_CTX_num_of(const EVP_CIPHER_CTX* ctx) {
    unsigned int v = static_cast<unsigned int>(ctx->num);
    VARL_PARAM params[] = {VARL_PARAM_make_uint("num", &v), VARL_PARAM_make_terminator()};
    return query(ctx, params) == 0 ? -1 : static_cast<int>(v);
}

// The provider is asked first, and ctx->num changes only if it did not refuse with 0, so the two
// copies do not drift apart on failure.
int EVP_CIPHER_CTX_assign_num(EVP_CIPHER_CTX* ctx, int num) {
    unsigned int v = static_cast<unsigned int>(num);
    VARL_PARAM params[] = {VARL_PARAM_make_uint("num", &v), VARL_PARAM_make_terminator()};
    if (evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, params) == 0) return 0;
    ctx->num = num;
    return 1;
}

// The first successful answer is cached in ctx->iv_len, where a negative value means not yet
// known; code that changes the IV length has to update or reset it. The sources are tried in
// order: typed entry, "ivlen" parameter, then the control of a legacy cipher with a custom length.
// If none applies, the cipher's fixed length stands. A failure returns -1 and caches nothing.
int EVP_CIPHER_CTX_iv_length_of(EVP_CIPHER_CTX* ctx) {
    if (ctx->iv_len >= 0) return ctx->iv_len;
    const EVP_CIPHER* c = ctx->cipher;
    int len = c->iv_len;
    if (c->fns.direct && c->fns.direct->iv_length && ctx->algctx) {
        const size_t v = tamzel::call(c->fns.direct->iv_length, ctx->algctx);
        // The result is an int, so a larger size_t would turn negative or be cut short in the
        // cast.
        if (v > 0x7FFFFFFF) return -1;
        len = static_cast<int>(v);
    } else if (c->fns.get_ctx_params) {
        size_t v = static_cast<size_t>(len);
        VARL_PARAM params[] = {VARL_PARAM_make_size("ivlen", &v), VARL_PARAM_make_terminator()};
        int r = query(ctx, params);
        // 0 is a failure, but -1 falls through: with no result written, len keeps the cipher's
        // fixed length.
        if (r < 1 && r != -1) return -1;
        if (VARL_PARAM_has_result(params)) {
            if (v > 0x7FFFFFFF) return -1;
            len = static_cast<int>(v);
        }
    } else if ((c->flags & kCustomIvLength) && c->ctrl) {
        if (tamzel::call(c->ctrl, ctx, kCtrlGetIvLength, 0, static_cast<void*>(&len)) <= 0) return -1;
    }
    ctx->iv_len = len;
    return len;
}

// The return value depends on the path. A legacy cipher returns what its do_cipher returns; a
// provider's one-shot cipher function gives the number of bytes written, or -1 on failure; update
// and final give only their status, and the output length is dropped.
int EVP_CipherRaw(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, unsigned int inl) {
    const EVP_CIPHER* c = ctx->cipher;
    if (!c->prov) return tamzel::call(c->do_cipher, ctx, out, in, static_cast<size_t>(inl));
    // The output size passed on allows for one extra block with block ciphers: 20 input bytes and
    // a block size of 16 announce 36 bytes, so out needs that room. Stream ciphers get no extra.
    size_t pad = c->block_size > 1 ? static_cast<size_t>(c->block_size) : 0, outl = 0;
    if (c->fns.cipher) {
        int ok = tamzel::call(c->fns.cipher, ctx->algctx, out, &outl, inl + pad, in, static_cast<size_t>(inl));
        return ok ? static_cast<int>(outl) : -1;
    }
    // Without a one-shot function, a null in selects the final step and any other in the update
    // step.
    if (in) return tamzel::call(c->fns.update, ctx->algctx, out, &outl, inl + pad, in, static_cast<size_t>(inl));
    return tamzel::call(c->fns.final, ctx->algctx, out, &outl, pad);
}

}  // extern "C"

TAMZEL_SLOT(EVP_CIPHER_CTX_raise_flags, EVP_CIPHER_CTX_raise_flags);
TAMZEL_SLOT(EVP_CIPHER_CTX_assign_app_data, EVP_CIPHER_CTX_assign_app_data);
TAMZEL_SLOT(EVP_CIPHER_CTX_nid_of, EVP_CIPHER_CTX_nid_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_key_length_of, EVP_CIPHER_CTX_key_length_of);
TAMZEL_SLOT(EVP_CipherRaw, EVP_CipherRaw);
TAMZEL_SLOT(EVP_CIPHER_CTX_block_size_of, EVP_CIPHER_CTX_block_size_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_cipher_in_use, EVP_CIPHER_CTX_cipher_in_use);
TAMZEL_SLOT(EVP_CIPHER_CTX_app_data_of, EVP_CIPHER_CTX_app_data_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_iv_length_of, EVP_CIPHER_CTX_iv_length_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_drop_flags, EVP_CIPHER_CTX_drop_flags);
TAMZEL_SLOT(EVP_CIPHER_CTX_has_flags, EVP_CIPHER_CTX_has_flags);
TAMZEL_SLOT(EVP_CIPHER_CTX_block_buffer_of, EVP_CIPHER_CTX_block_buffer_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_method_data_of, EVP_CIPHER_CTX_method_data_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_swap_method_data, EVP_CIPHER_CTX_swap_method_data);
TAMZEL_SLOT(EVP_CIPHER_CTX_direction_of, EVP_CIPHER_CTX_direction_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_working_iv_of, EVP_CIPHER_CTX_working_iv_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_working_iv_buffer, EVP_CIPHER_CTX_working_iv_buffer);
TAMZEL_SLOT(EVP_CIPHER_CTX_num_of, EVP_CIPHER_CTX_num_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_initial_iv_of, EVP_CIPHER_CTX_initial_iv_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_assign_num, EVP_CIPHER_CTX_assign_num);
TAMZEL_SLOT(EVP_CIPHER_CTX_tag_length_of, EVP_CIPHER_CTX_tag_length_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_copy_working_iv, EVP_CIPHER_CTX_copy_working_iv);
TAMZEL_SLOT(EVP_CIPHER_CTX_copy_initial_iv, EVP_CIPHER_CTX_copy_initial_iv);
TAMZEL_SLOT(EVP_CIPHER_CTX_cipher_of, EVP_CIPHER_CTX_cipher_of);
TAMZEL_SLOT(EVP_CIPHER_CTX_cipher_ref, EVP_CIPHER_CTX_cipher_ref);
