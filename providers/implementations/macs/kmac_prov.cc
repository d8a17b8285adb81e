// The "KMAC-128" and "KMAC-256" MACs and their extendable-output forms over
// the KECCAK-KMAC digests, with the left/right encodings and byte padding.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "providers/implementations/macs/maccommon.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

// Builds KMAC from a Keccak digest by surrounding the message with encoded blocks. Setting a key
// or custom string stores it already encoded; init then absorbs the padded name and custom string
// followed by the padded key, update absorbs the message, and final appends the output length and
// squeezes out the result. The order of these pieces is part of the algorithm. The encoded key and
// custom string stay in the context, so init can be repeated without supplying them again.
constexpr size_t kMaxKeyEncoded = 336;
// Enough for encode_string of 256 bytes: 2048 bits need two length bytes, so 1 + 2 + 256 = 259.
// The scratch buffer in set_key relies on the same bound.
constexpr size_t kMaxCustomEncoded = 260;
constexpr size_t kMaxKey = 256;
constexpr size_t kMinKey = 4;
constexpr size_t kMaxCustom = 256;
// The largest output whose bit count fits the three length bytes in kmac_final: 8 * 0x1FFFFF =
// 0xFFFFF8.
constexpr size_t kMaxOutput = 0x1FFFFF;
// The result of encode_string for "KMAC", written out: one length byte, 0x20 = 32 bits, then the
// four letters.
constexpr unsigned char kKmacName[] = {0x01, 0x20, 'K', 'M', 'A', 'C'};

struct KmacCtx {
    VARL_PROV_CONTEXT* provctx;
    EVP_MD_CTX* md;
    PROV_DIGEST_HOLDER digest;
    size_t out_len;
    // Counts the padded, encoded bytes in key, not the caller's key length; 0 means no key has
    // been set.
    size_t key_len;
    size_t custom_len;
    // Nonzero makes final encode a length of 0 in place of the real one; out_len still decides how
    // many bytes are produced.
    int xof;
    unsigned char key[kMaxKeyEncoded];
    unsigned char custom[kMaxCustomEncoded];
};

// encode_string(S): left_encode(8 * len) then S.
int encode_string(unsigned char* out, size_t outsize, size_t* outl, const unsigned char* in, size_t len) {
    // A null string encodes to nothing at all, whereas a non-null empty one encodes to the two
    // bytes 01 00.
    if (!in) {
        *outl = 0;
        return 1;
    }
    const size_t bits = 8 * len;
    // Counts the bytes needed for the bit length, at least one. For 32 bytes, bits is 256 = 0x100,
    // so n is 2 and the output starts 02 01 00.
    size_t n = 1;
    while (n < sizeof(size_t) && (bits >> (8 * n)) != 0) n++;
    // Refuses lengths whose bit count would overflow size_t, and results that do not fit, before
    // out is written.
    if (len > (SIZE_MAX >> 3) || 1 + n + len > outsize) {
        VARL_RAISE_AS("encode_string", ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
        return 0;
    }
    out[0] = static_cast<unsigned char>(n);
    for (size_t i = 1; i <= n; i++) out[i] = static_cast<unsigned char>(bits >> (8 * (n - i)));
    if (len) std::memcpy(out + 1 + n, in, len);
    *outl = 1 + n + len;
    return 1;
}

// bytepad(X || Y, w): 0x01, w, the strings, zeros to a multiple of w.
int bytepad(unsigned char* out, size_t* outl, const unsigned char* x, size_t xlen, const unsigned char* y,
            size_t ylen, size_t w) {
    // Called with a null out it only measures, and with a null outl it only writes; one of the two
    // is required.
    if (!out && !outl) {
        VARL_RAISE_AS("bytepad", ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // w is stored in a single byte, hence the upper limit. It also catches a negative block size
    // that a caller has cast to size_t.
    if (w == 0 || w > 255) return 0;
    // Rounds up to a multiple of w: with w = 168 and 8 bytes of strings, (10 + 167) / 168 * 168 =
    // 168, which leaves 158 bytes of zeros.
    const size_t len = (2 + xlen + ylen + w - 1) / w * w;
    if (out) {
        out[0] = 1;
        out[1] = static_cast<unsigned char>(w);
        std::memcpy(out + 2, x, xlen);
        if (ylen) std::memcpy(out + 2 + xlen, y, ylen);
        std::memset(out + 2 + xlen + ylen, 0, len - 2 - xlen - ylen);
    }
    if (outl) *outl = len;
    return 1;
}

int block_size(const KmacCtx* c) { return EVP_MD_get_block_size(varl_prov_digest_holder_digest(&c->digest)); }

// Safe to use on a context whose digest was never loaded, as kmac_alloc does when it gets no md;
// the wipe covers the stored key.
void kmac_free(void* vctx) {
    auto* c = static_cast<KmacCtx*>(vctx);
    if (!c) return;
    EVP_MD_CTX_dispose(c->md);
    varl_prov_digest_holder_clear(&c->digest);
    VARL_clear_free(c, sizeof(*c));
}

// Shared by kmac_new, which then loads a digest by name, and kmac_dup, which copies the one in
// use.
KmacCtx* kmac_alloc(void* provctx) {
    auto* c = static_cast<KmacCtx*>(VARL_zalloc(sizeof(KmacCtx)));
    if (!c) return nullptr;
    c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    if (!(c->md = EVP_MD_CTX_alloc())) {
        kmac_free(c);
        return nullptr;
    }
    return c;
}

template <int Bits>
void* kmac_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    KmacCtx* c = kmac_alloc(provctx);
    if (!c) return nullptr;
    char name[] = "KECCAK-KMAC-128";
    // Offset 12 is just past "KECCAK-KMAC-", so only the three digits change and the terminating
    // zero stays.
    if (Bits == 256) std::memcpy(name + 12, "256", 3);
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("digest", name, 0), VARL_PARAM_make_terminator()};
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) {
        kmac_free(c);
        return nullptr;
    }
    // The default output length, used until "size" is set.
    c->out_len = static_cast<size_t>(EVP_MD_get_size(varl_prov_digest_holder_digest(&c->digest)));
    return c;
}

void* kmac_dup(void* vsrc) {
    if (!varl_prov_available()) return nullptr;
    auto* src = static_cast<KmacCtx*>(vsrc);
    KmacCtx* c = kmac_alloc(src->provctx);
    if (!c) return nullptr;
    if (!EVP_MD_CTX_copy_ex(c->md, src->md) || !varl_prov_digest_holder_copy(&c->digest, &src->digest)) {
        kmac_free(c);
        return nullptr;
    }
    c->out_len = src->out_len;
    c->key_len = src->key_len;
    c->custom_len = src->custom_len;
    c->xof = src->xof;
    // Copies only the used bytes; the rest of the new buffer is already zero from the allocation.
    std::memcpy(c->key, src->key, src->key_len);
    std::memcpy(c->custom, src->custom, src->custom_len);
    return c;
}

// Stores the key in its final absorbed form, so kmac_init need not encode it each time. The digest
// must be loaded, since its block size sets the padding.
int set_key(KmacCtx* c, const unsigned char* key, size_t len) {
    if (len < kMinKey || len > kMaxKey) {
        VARL_RAISE_AS("kmac_setkey", ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    const int w = block_size(c);
    if (w < 0) {
        VARL_RAISE_AS("kmac_setkey", ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH);
        return 0;
    }
    unsigned char enc[kMaxCustomEncoded];
    size_t enclen = 0, padded = 0;
    // Measures before writing, so a key that would not fit leaves the stored one intact. A
    // 256-byte key encodes to 259 bytes, plus 2 is 261, which pads to 336 at a block size of 168.
    int ok = encode_string(enc, sizeof enc, &enclen, key, len) &&
             bytepad(nullptr, &padded, enc, enclen, nullptr, 0, static_cast<size_t>(w)) && padded <= kMaxKeyEncoded &&
             bytepad(c->key, &c->key_len, enc, enclen, nullptr, 0, static_cast<size_t>(w));
    // Runs on failure too, because enc holds the plain key bytes.
    VARNEL_wipe(enc, sizeof enc);
    return ok;
}

int set_custom(KmacCtx* c, const unsigned char* custom, size_t len) {
    if (len > kMaxCustom) {
        VARL_RAISE_AS("kmac_set_ctx_params", ERR_LIB_PROV, PROV_R_INVALID_CUSTOM_LENGTH);
        return 0;
    }
    return encode_string(c->custom, sizeof c->custom, &c->custom_len, custom, len);
}

// Values take effect one by one, so a later failure does not undo earlier ones. A new key or
// custom string is only stored here and is absorbed at the next init.
int kmac_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<KmacCtx*>(vctx);
    if (!params) return 1;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "xof");
    if (p && !VARL_PARAM_read_int(p, &c->xof)) return 0;
    if ((p = VARL_PARAM_find_const(params, "size"))) {
        size_t size = 0;
        if (!VARL_PARAM_read_size(p, &size)) return 0;
        // Keeps the bit count within what kmac_final can encode.
        if (size > kMaxOutput) {
            VARL_RAISE_AS("kmac_set_ctx_params", ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH);
            return 0;
        }
        c->out_len = size;
    }
    if (!octets_param(params, "key", &p)) return 0;
    if (p && !set_key(c, static_cast<const unsigned char*>(p->data), p->data_size)) return 0;
    if (!octets_param(params, "custom", &p)) return 0;
    if (p && !set_custom(c, static_cast<const unsigned char*>(p->data), p->data_size)) return 0;
    return 1;
}

int kmac_init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    auto* c = static_cast<KmacCtx*>(vctx);
    if (!varl_prov_available() || !kmac_set_ctx_params(c, params)) return 0;
    if (key) {
        if (!set_key(c, key, keylen)) return 0;
    } else if (c->key_len == 0) {
        VARL_RAISE_AS("kmac_init", ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    if (!EVP_DigestInitEngine(c->md, varl_prov_digest_holder_digest(&c->digest), nullptr)) return 0;
    static const unsigned char kEmpty[1] = {0};
    // The algorithm wants an encoded custom string even when there is none. The non-null kEmpty
    // gives 01 00, where a null pointer would add no bytes; custom_len is then 2, so later inits
    // skip this.
    if (c->custom_len == 0 && !set_custom(c, kEmpty, 0)) return 0;
    const size_t w = static_cast<size_t>(block_size(c));
    size_t len = 0;
    // First pass only measures the prefix, so the buffer can be allocated to size; the second pass
    // below fills it.
    if (!bytepad(nullptr, &len, kKmacName, sizeof kKmacName, c->custom, c->custom_len, w)) {
        VARL_RAISE_AS("kmac_init", ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    auto* prefix = static_cast<unsigned char*>(VARL_malloc(len));
    if (!prefix) {
        VARL_RAISE_AS("kmac_init", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The name and custom block has to be absorbed before the key block, and both before any
    // message data.
    int ok = bytepad(prefix, nullptr, kKmacName, sizeof kKmacName, c->custom, c->custom_len, w) &&
             EVP_DigestUpdate(c->md, prefix, len) && EVP_DigestUpdate(c->md, c->key, c->key_len);
    VARL_free(prefix);
    return ok;
}

int kmac_update(void* vctx, const unsigned char* data, size_t len) {
    return EVP_DigestUpdate(static_cast<KmacCtx*>(vctx)->md, data, len);
}

int kmac_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    auto* c = static_cast<KmacCtx*>(vctx);
    if (!varl_prov_available()) return 0;
    // right_encode(L), L = 0 for the extendable form.
    const size_t bits = c->xof ? 0 : 8 * c->out_len;
    // Up to three length bytes, followed by one that holds their count.
    unsigned char enc[4];
    size_t n = 1;
    while (n < 3 && (bits >> (8 * n)) != 0) n++;
    if ((bits >> (8 * n)) != 0) {
        VARL_RAISE_AS("right_encode", ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
        return 0;
    }
    // Most significant byte first, with the count at the end, unlike encode_string. An output of
    // 32 bytes is 256 bits and gives 01 00 02.
    for (size_t i = 0; i < n; i++) enc[i] = static_cast<unsigned char>(bits >> (8 * (n - 1 - i)));
    enc[n] = static_cast<unsigned char>(n);
    *outl = c->out_len;
    // outl has already been set, so a caller whose buffer is too small still learns the size
    // needed.
    if (!out_fits(outsize, c->out_len)) return 0;
    // The XOF form of final is used in both modes because it can produce out_len bytes instead of
    // the digest's fixed size.
    return EVP_DigestUpdate(c->md, enc, n + 1) && EVP_DigestFinalXOF(c->md, out, c->out_len);
}

int kmac_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* c = static_cast<KmacCtx*>(vctx);
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    if (p && !VARL_PARAM_write_size(p, c->out_len)) return 0;
    // An absent "block-size" entry counts as success.
    return !(p = VARL_PARAM_find(params, "block-size")) || VARL_PARAM_write_int(p, block_size(c));
}

constexpr VARL_PARAM kGettable[] = {
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"block-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// Mirrors the names that kmac_set_ctx_params looks up. The digest is not among them, as kmac_new
// fixes it.
constexpr VARL_PARAM kSettable[] = {
    {"xof", VARL_PARAM_INTEGER, nullptr, 0, 0},
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"custom", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* kmac_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* kmac_settable(void*, void*) { return kSettable; }

}  // namespace

// Only the constructor differs between the two tables; the other functions take the digest from
// the context.
#define VARL_KMAC_ENTRIES(newfn)                                                                          \
    {kMacNewCtx, VARL_MAC_FN(newfn)}, {kMacDupCtx, VARL_MAC_FN(&kmac_dup)},                             \
        {kMacFreeCtx, VARL_MAC_FN(&kmac_free)}, {kMacInit, VARL_MAC_FN(&kmac_init)},                    \
        {kMacUpdate, VARL_MAC_FN(&kmac_update)}, {kMacFinal, VARL_MAC_FN(&kmac_final)},                 \
        {kMacGetCtxParams, VARL_MAC_FN(&kmac_get_ctx_params)},                                          \
        {kMacSetCtxParams, VARL_MAC_FN(&kmac_set_ctx_params)},                                          \
        {kMacGettableCtxParams, VARL_MAC_FN(&kmac_gettable)},                                           \
        {kMacSettableCtxParams, VARL_MAC_FN(&kmac_settable)}, {0, nullptr}

extern "C" const VARL_DISPATCH_ENTRY varl_kmac128_functions[] = {VARL_KMAC_ENTRIES(&kmac_new<128>)};
extern "C" const VARL_DISPATCH_ENTRY varl_kmac256_functions[] = {VARL_KMAC_ENTRIES(&kmac_new<256>)};
