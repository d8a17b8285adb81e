// The "HMAC" MAC over any fetchable digest, with the TLS record mode that
// MACs a CBC-decrypted record without a timing signal from its padding.
#include <cstring>

#include "internal/direct_entries.h"
#include "internal/hmac_sized.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/ssl_record_mac.h"
#include "providers/implementations/macs/maccommon.h"
#include "varnel/hmac.h"

namespace {

using namespace tamzel::prov;

// Computes HMAC in one of two ways, chosen by tls_data_size. At zero, init, update and final pass
// straight through to an HMAC_STATE. Otherwise the first update supplies a record header and the
// next one the record, whose MAC is computed in that call by varl_tls_cbc_record_mac and held
// until final copies it out. The context keeps its own copy of the key for this second way, as the
// record MAC takes the raw key and not the HMAC state.
constexpr size_t kTlsHeader = 13;

struct HmacCtx {
    VARL_PROV_CONTEXT* provctx;
    HMAC_STATE* state;
    PROV_DIGEST_HOLDER digest;
    // Held in secure memory. It is non-null even for an empty key, so null means that no key was
    // set.
    unsigned char* key;
    size_t keylen;
    size_t tls_data_size;
    unsigned char tls_header[kTlsHeader];
    // Nonzero once the header has been taken, which makes the next update the record itself.
    int tls_header_set;
    unsigned char tls_mac_out[64];
    // Stays 0 until a record has been processed; hmac_final uses that to tell whether there is a
    // MAC to return.
    size_t tls_mac_out_size;
};

void free_key(HmacCtx* c) {
    // The size must match the one allocated. Empty keys get one byte, hence the 1; keylen may be
    // reset only after this call.
    if (c->key) CRYPTO_secmem_release_wiped(c->key, c->keylen ? c->keylen : 1, __FILE__, __LINE__);
    c->key = nullptr;
    c->keylen = 0;
}

void* hmac_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<HmacCtx*>(VARL_zalloc(sizeof(HmacCtx)));
    if (!c) return nullptr;
    if (!(c->state = HMAC_STATE_alloc())) {
        VARL_free(c);
        return nullptr;
    }
    c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}

void hmac_free(void* vctx) {
    auto* c = static_cast<HmacCtx*>(vctx);
    if (!c) return;
    HMAC_STATE_dispose(c->state);
    varl_prov_digest_holder_clear(&c->digest);
    free_key(c);
    // Wiped because the context also holds a record MAC and header.
    VARL_clear_free(c, sizeof(*c));
}

void* hmac_dup(void* vsrc) {
    if (!varl_prov_available()) return nullptr;
    auto* src = static_cast<HmacCtx*>(vsrc);
    auto* dst = static_cast<HmacCtx*>(hmac_new(src->provctx));
    if (!dst) return nullptr;
    // The assignment below overwrites all of dst, so the state it already owns is saved here and
    // put back afterwards.
    HMAC_STATE* state = dst->state;
    *dst = *src;
    dst->state = state;
    // The holder and key copied from src still belong to src. They are reset before the first step
    // that can fail, or hmac_free(dst) would release them under src.
    dst->digest = PROV_DIGEST_HOLDER{};
    dst->key = nullptr;
    dst->keylen = 0;
    if (!HMAC_STATE_copy(dst->state, src->state) || !varl_prov_digest_holder_copy(&dst->digest, &src->digest)) {
        hmac_free(dst);
        return nullptr;
    }
    if (src->key) {
        const size_t n = src->keylen ? src->keylen : 1;
        if (!(dst->key = static_cast<unsigned char*>(CRYPTO_secmem_alloc(n, __FILE__, __LINE__)))) {
            hmac_free(dst);
            return nullptr;
        }
        std::memcpy(dst->key, src->key, n);
        dst->keylen = src->keylen;
    }
    return dst;
}

// Drops the old key first, so a failure leaves the context with none, and key must not point into
// c->key.
int set_key(HmacCtx* c, const unsigned char* key, size_t keylen) {
    free_key(c);
    // HMAC_begin takes the key length as an int.
    if (keylen > 0x7fffffff) return 0;
    c->key = static_cast<unsigned char*>(CRYPTO_secmem_alloc(keylen ? keylen : 1, __FILE__, __LINE__));
    if (!c->key) return 0;
    if (keylen) std::memcpy(c->key, key, keylen);
    c->keylen = keylen;
    // Without a digest the key is only stored (the record MAC reads it).
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    // With a digest the HMAC starts at once, so naming the digest has to come before setting the
    // key.
    if (md)
        return HMAC_begin(c->state, c->key, static_cast<int>(c->keylen), md,
                          varl_prov_digest_holder_engine(&c->digest));
    return 1;
}

// Loads the digest first and handles the key after the flags, because set_key may start the HMAC
// and needs both in place.
int hmac_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<HmacCtx*>(vctx);
    if (!params) return 1;
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    int flags = 0, v = 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest-noinit");
    if (p) {
        if (!VARL_PARAM_read_int(p, &v)) return 0;
        if (v) flags |= EVP_MD_CTX_FLAG_NO_INIT;
    }
    if ((p = VARL_PARAM_find_const(params, "digest-oneshot"))) {
        if (!VARL_PARAM_read_int(p, &v)) return 0;
        flags = v ? flags | EVP_MD_CTX_FLAG_ONESHOT : flags & ~EVP_MD_CTX_FLAG_ONESHOT;
    }
    // Only flags asked for in this call are passed on; with none, the state's flags stay as they
    // are.
    if (flags) HMAC_STATE_set_flags(c->state, static_cast<unsigned long>(flags));
    if (!octets_param(params, "key", &p)) return 0;
    if (p && !set_key(c, static_cast<const unsigned char*>(p->data), p->data_size)) return 0;
    if ((p = VARL_PARAM_find_const(params, "tls-data-size")) && !VARL_PARAM_read_size(p, &c->tls_data_size))
        return 0;
    return 1;
}

// Handles starts that bring a key or parameters; a key argument comes last and so replaces one
// from the parameters. Being noinline keeps this code out of hmac_init's short path.
[[gnu::noinline]] int init_general(HmacCtx* c, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    if (!hmac_set_ctx_params(c, params)) return 0;
    if (key) return set_key(c, key, keylen);
    return HMAC_begin(c->state, nullptr, 0, nullptr, nullptr);
}

// A restart under the same key with no parameters goes straight to the state.
int hmac_init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    auto* c = static_cast<HmacCtx*>(vctx);
    if (!varl_prov_available()) return 0;
    if (!key && !params) return HMAC_begin(c->state, nullptr, 0, nullptr, nullptr);
    return init_general(c, key, keylen, params);
}

// In record mode the calls have a fixed shape: exactly 13 bytes of header first, then the record
// in one piece. A first call of any other length fails and stores nothing.
int hmac_update(void* vctx, const unsigned char* data, size_t len) {
    auto* c = static_cast<HmacCtx*>(vctx);
    if (c->tls_data_size == 0) return HMAC_feed(c->state, data, len);
    if (!c->tls_header_set) {
        if (len != kTlsHeader) return 0;
        std::memcpy(c->tls_header, data, kTlsHeader);
        c->tls_header_set = 1;
        return 1;
    }
    // The record data may not be longer than the total announced in "tls-data-size"; both lengths
    // go to the record MAC.
    if (len > c->tls_data_size) return 0;
    return varl_tls_cbc_record_mac(varl_prov_digest_holder_digest(&c->digest), c->tls_mac_out,
                                   &c->tls_mac_out_size, c->tls_header, data, len, c->tls_data_size, c->key,
                                   c->keylen, 0);
}

int hmac_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    auto* c = static_cast<HmacCtx*>(vctx);
    if (!varl_prov_available()) return 0;
    if (c->tls_data_size > 0) {
        // Fails if no record has been processed since there is then no MAC to copy.
        if (c->tls_mac_out_size == 0 || !out_fits(outsize, c->tls_mac_out_size)) return 0;
        if (outl) *outl = c->tls_mac_out_size;
        std::memcpy(out, c->tls_mac_out, c->tls_mac_out_size);
        return 1;
    }
    return varl_hmac_finish_sized(c->state, out, outsize, outl);
}

// Has its own slot in the dispatch table, so a caller can get the size without building a
// parameter list; hmac_get_ctx_params uses it too.
size_t hmac_output_size(void* vctx) { return HMAC_output_size(static_cast<HmacCtx*>(vctx)->state); }

int hmac_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* c = static_cast<HmacCtx*>(vctx);
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    if (p && !VARL_PARAM_write_size(p, hmac_output_size(c))) return 0;
    if ((p = VARL_PARAM_find(params, "block-size"))) {
        // Before a digest is set the block size is reported as 0 and the call still succeeds.
        const EVP_MD* md = HMAC_STATE_digest_of(c->state);
        if (!VARL_PARAM_write_int(p, md ? EVP_MD_get_block_size(md) : 0)) return 0;
    }
    return 1;
}

constexpr VARL_PARAM kGettable[] = {
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"block-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// Keep in step with hmac_set_ctx_params; "digest" and "properties" are for the holder's load
// function, which gets the whole list.
constexpr VARL_PARAM kSettable[] = {
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"digest-noinit", VARL_PARAM_INTEGER, nullptr, 0, 0},
    {"digest-oneshot", VARL_PARAM_INTEGER, nullptr, 0, 0},
    {"tls-data-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* hmac_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* hmac_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_hmac_functions[] = {
    {kMacNewCtx, VARL_MAC_FN(&hmac_new)},
    {kMacDupCtx, VARL_MAC_FN(&hmac_dup)},
    {kMacFreeCtx, VARL_MAC_FN(&hmac_free)},
    {kMacInit, VARL_MAC_FN(&hmac_init)},
    {kMacUpdate, VARL_MAC_FN(&hmac_update)},
    {kMacFinal, VARL_MAC_FN(&hmac_final)},
    {kMacGetCtxParams, VARL_MAC_FN(&hmac_get_ctx_params)},
    {kMacSetCtxParams, VARL_MAC_FN(&hmac_set_ctx_params)},
    {kMacGettableCtxParams, VARL_MAC_FN(&hmac_gettable)},
    {kMacSettableCtxParams, VARL_MAC_FN(&hmac_settable)},
    {tamzel::direct::kMacOutputSize, VARL_MAC_FN(&hmac_output_size)},
    {0, nullptr},
};
