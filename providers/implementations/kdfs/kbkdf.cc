// "KBKDF": the key-based KDF in counter or feedback mode over HMAC or CMAC,
// the 32-bit counter placed before the fixed input.
#include "internal/word_io.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/crypto.h"
#include "varnel/mac.h"

namespace {

using namespace tamzel::prov;

// Holds one derivation's settings between calls. kbkdf_set_ctx_params fills the record, keying the
// MAC once both MAC and key are there, and kbkdf_derive builds each output block from a duplicate
// of that keyed MAC through kbkdf_block. The record owns the MAC context and the four byte fields
// until KdfRecord resets or disposes of it.
struct KBKDF_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    int32_t mode;  // 0 counter, 1 feedback
    EVP_MAC_CTX* mac;
    KdfBytes key, label, context, iv;
    int32_t use_l;
    int32_t use_separator;

    static constexpr const char* kNewName = "kbkdf_new";
};

// Leaves c->mac dangling, so it must be followed by the zeroing in KdfRecord::reset or the free in
// KdfRecord::dispose.
void kbkdf_release(KBKDF_CONTEXT* c) {
    EVP_MAC_CTX_dispose(c->mac);
    c->key.release(true);
    c->label.release(true);
    c->context.release(true);
    c->iv.release(true);
}

// Mode needs no line here: KdfRecord hands over a zeroed record, and 0 is counter mode.
void kbkdf_defaults(KBKDF_CONTEXT* c) {
    c->use_l = 1;
    c->use_separator = 1;
}

using Record = KdfRecord<KBKDF_CONTEXT, kbkdf_release, kbkdf_defaults>;

constexpr char kSet[] = "kbkdf_set_ctx_params";

// Absent parameters keep their earlier values, so settings may arrive over several calls.
int kbkdf_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<KBKDF_CONTEXT*>(vctx);
    if (!params) return 1;
    if (!varl_prov_macctx_load(&c->mac, params, nullptr, nullptr, nullptr,
                               varl_prov_ctx_library_context(c->provctx)))
        return 0;
    if (c->mac) {
        EVP_MAC* mac = EVP_MAC_CTX_method_of(c->mac);
        if (!EVP_MAC_matches_name(mac, "HMAC") && !EVP_MAC_matches_name(mac, "CMAC")) {
            VARL_RAISE_AS(kSet, ERR_LIB_PROV, PROV_R_INVALID_MAC);
            return 0;
        }
    }
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "mode");
    if (p) {
        const char* mode = nullptr;
        if (!utf8_value(p, &mode)) return 0;
        if (VARNEL_compare_nocase(mode, "counter") == 0) {
            c->mode = 0;
        } else if (VARNEL_compare_nocase(mode, "feedback") == 0) {
            c->mode = 1;
        } else {
            VARL_RAISE_AS(kSet, ERR_LIB_PROV, PROV_R_INVALID_MODE);
            return 0;
        }
    }
    // The public names differ from the fields: "salt" fills the label, "info" the context and
    // "seed" the feedback IV. An empty record keeps the old value, so only a reset unsets one.
    struct {
        const char* key;
        KdfBytes* field;
    } const bytes[] = {{"key", &c->key}, {"salt", &c->label}, {"info", &c->context}, {"seed", &c->iv}};
    for (const auto& b : bytes)
        if (!take_nonempty(params, b.key, *b.field, true)) return 0;
    if (!take_flag(params, "use-l", &c->use_l) || !take_flag(params, "use-separator", &c->use_separator)) return 0;
    // Runs on the held values, so MAC and key may come in either order or in separate calls.
    // kbkdf_block relies on this keying and never passes the key itself.
    if (c->mac && c->key.len != 0 && !EVP_MAC_start(c->mac, c->key.data, c->key.len, nullptr)) return 0;
    return 1;
}

// One PRF block: [K(i-1)] || i || label || [0] || context || [L].
int kbkdf_block(const KBKDF_CONTEXT* c, const unsigned char* prev, size_t prevlen, uint32_t i, uint32_t lbits,
                unsigned char* out, size_t h) {
    // Working on a duplicate leaves the keyed state in c->mac unconsumed for the next block and
    // the next derive.
    EVP_MAC_CTX* m = EVP_MAC_CTX_dup(c->mac);
    if (!m) return 0;
    unsigned char counter[4], lbe[4];
    tamzel::word::store_be32(counter, i);
    tamzel::word::store_be32(lbe, lbits);
    const unsigned char zero = 0;
    size_t got = 0;
    // The feeding order is the PRF input order. prev and out may be the same buffer, since prev is
    // absorbed before the finish writes out.
    const int ok = (prevlen == 0 || EVP_MAC_feed(m, prev, prevlen)) && EVP_MAC_feed(m, counter, 4) &&
                   EVP_MAC_feed(m, c->label.data, c->label.len) &&
                   (!c->use_separator || EVP_MAC_feed(m, &zero, 1)) &&
                   EVP_MAC_feed(m, c->context.data, c->context.len) && (!c->use_l || EVP_MAC_feed(m, lbe, 4)) &&
                   EVP_MAC_finish(m, out, &got, h) && got == h;
    EVP_MAC_CTX_dispose(m);
    return ok;
}

int kbkdf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    static constexpr char kFn[] = "kbkdf_derive";
    auto* c = static_cast<KBKDF_CONTEXT*>(vctx);
    // Parameters given here stay in the context for later derives.
    if (!varl_prov_available() || !kbkdf_set_ctx_params(c, params)) return 0;
    if (!c->mac) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, c->key.len == 0 ? PROV_R_NO_KEY_SET : PROV_R_MISSING_MAC);
        return 0;
    }
    if (len == 0) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    const size_t h = EVP_MAC_CTX_output_size(c->mac);
    if (h == 0) {
        VARNEL_wipe(out, len);
        return 0;
    }
    // An IV must be exactly one MAC block, in counter mode too: with h = 32, a 16-byte seed is
    // refused. This also keeps the copy into k within its h bytes.
    if (c->iv.len != 0 && c->iv.len != h) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
        VARNEL_wipe(out, len);
        return 0;
    }
    auto* k = static_cast<unsigned char*>(VARL_zalloc(h));
    if (!k) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        VARNEL_wipe(out, len);
        return 0;
    }
    // Without an IV, the first feedback block has no chaining input.
    size_t prevlen = c->iv.len;
    if (prevlen) std::memcpy(k, c->iv.data, prevlen);
    // L in bits as 32 bits; lengths past 2^29 bytes keep the low bits.
    const auto lbits = static_cast<uint32_t>(len * 8);
    int ok = 1;
    size_t done = 0;
    // For len = 48 and h = 32, block 1 gives 32 bytes and block 2 its first 16.
    for (uint32_t i = 1; done < len; i++) {
        if (!kbkdf_block(c, k, c->mode == 1 ? prevlen : 0, i, lbits, k, h)) {
            ok = 0;
            break;
        }
        const size_t n = len - done < h ? len - done : h;
        std::memcpy(out + done, k, n);
        done += n;
        prevlen = h;
    }
    VARL_clear_free(k, h);
    // Blocks copied out before a failure are erased, so no partial key is left.
    if (!ok) VARNEL_wipe(out, len);
    return ok;
}

constexpr VARL_PARAM kSettable[] = {
    VARL_KDF_OCTETS("info"),  VARL_KDF_OCTETS("salt"),  VARL_KDF_OCTETS("key"), VARL_KDF_OCTETS("seed"),
    VARL_KDF_UTF8("digest"),  VARL_KDF_UTF8("cipher"),  VARL_KDF_UTF8("mac"),   VARL_KDF_UTF8("mode"),
    VARL_KDF_UTF8("properties"), VARL_KDF_INT("use-l"), VARL_KDF_INT("use-separator"), VARL_KDF_END,
};
const VARL_PARAM* kbkdf_settable(void*, void*) { return kSettable; }
// The reported size is a constant, independent of the MAC and of whether one is set.
int kbkdf_get_ctx_params(void*, VARL_PARAM* params) { return write_size(params, kUnboundedSize); }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_kbkdf_functions[] = {VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &kbkdf_derive,
                                                                  &kbkdf_settable, &kbkdf_set_ctx_params, &kbkdf_get_ctx_params)};
