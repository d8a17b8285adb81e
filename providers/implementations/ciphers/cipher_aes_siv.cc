// AES-SIV (RFC 5297): every update without an output buffer is one string
// of associated data, the update with one is the message, the synthetic IV
// is the tag. The CMAC runs over AES-CBC and the encryption over AES-CTR,
// both fetched from the library context.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_ciphercommon.h"
#include "internal/prov_tables.h"
#include "internal/siv.h"

namespace {

using namespace tamzel::prov;

// Encrypts or decrypts one message per init with AES-SIV. Init sets the direction and key, updates
// without output feed strings of associated data, an update with output seals or opens the
// message, and the final call reports the outcome. That order matters because the synthetic IV
// covers the associated data and the plaintext, so nothing can be added once the message has been
// processed. The cipher context inside the SIV state is null until a key is loaded, and the update
// and final calls use that as their test.
constexpr unsigned int kSivMode = 0x10004;
constexpr uint64_t kFlags = VARL_CIPHER_FLAG_AEAD | VARL_CIPHER_FLAG_CUSTOM_IV;

// The key length counts both halves, so it is 32 bytes for aes128siv. The two fetched ciphers are
// references this state owns and must release, while the library context belongs to the provider.
struct SIV_CIPHER_STATE {
    unsigned int mode;
    unsigned int enc : 1;
    unsigned int message_done : 1;  // a seal or open ran since the last init
    uint32_t keylen;
    uint32_t taglen;
    SIV128_STATE siv;
    EVP_CIPHER* ctr;
    EVP_CIPHER* cbc;
    VARL_LIBRARY_CONTEXT* libctx;
};

SIV_CIPHER_STATE* as_siv(void* v) { return static_cast<SIV_CIPHER_STATE*>(v); }
void raise(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

// The pointers are nulled so that a key load that fails halfway, or a later free, does not release
// the same reference twice.
void release_ciphers(SIV_CIPHER_STATE* c) {
    EVP_CIPHER_release(c->ctr);
    EVP_CIPHER_release(c->cbc);
    c->ctr = c->cbc = nullptr;
}

// SIV splits its key in two, one half for the CMAC and one for the counter mode. A 48-byte key
// gives halves of 24 bytes and so AES-192 for both. The two names are null for the same sizes, so
// testing one covers the other. If only one fetch succeeds, its reference stays in the context for
// the next load or the free to release.
int load_key(SIV_CIPHER_STATE* c, const unsigned char* key, size_t keylen) {
    release_ciphers(c);
    const size_t half = keylen / 2;
    const char* cbc = half == 16 ? "AES-128-CBC" : half == 24 ? "AES-192-CBC" : half == 32 ? "AES-256-CBC" : nullptr;
    const char* ctr = half == 16 ? "AES-128-CTR" : half == 24 ? "AES-192-CTR" : half == 32 ? "AES-256-CTR" : nullptr;
    if (!cbc) return 0;
    c->cbc = EVP_CIPHER_obtain(c->libctx, cbc, nullptr);
    c->ctr = EVP_CIPHER_obtain(c->libctx, ctr, nullptr);
    if (!c->cbc || !c->ctr) return 0;
    return varl_siv128_setup(&c->siv, key, static_cast<int>(half), c->cbc, c->ctr, c->libctx, nullptr);
}

// Data (in and out), a string of associated data (in only), or the status.
bool run(SIV_CIPHER_STATE* c, unsigned char* out, const unsigned char* in, size_t len) {
    if (in && out) {
        // Set before the outcome is known, so that after a failed open siv_final asks for that
        // status instead of processing an empty message.
        c->message_done = 1;
        return (c->enc ? varl_siv128_seal(&c->siv, in, out, len) : varl_siv128_open(&c->siv, in, out, len)) == 1;
    }
    if (in) return varl_siv128_absorb_aad(&c->siv, in, len) == 1;
    // Success is 0 here, while the calls above report it as 1.
    return varl_siv128_final_status(&c->siv) == 0;
}

int aes_siv_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    SIV_CIPHER_STATE* c = as_siv(vctx);
    if (!params) return 1;
    const VARL_PARAM* p;
    // When decrypting, the expected tag has to be in place before the update that carries the
    // ciphertext, since the whole message is opened in that one call.
    if ((p = VARL_PARAM_find_const(params, "tag"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) {
            raise("aes_siv_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // While encrypting the tag is made here, not taken: the record is passed over.
        if (!c->enc && !varl_siv128_put_tag(&c->siv, static_cast<const unsigned char*>(p->data), p->data_size)) {
            raise("aes_siv_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
    }
    if ((p = VARL_PARAM_find_const(params, "speed"))) {
        int speed = 0;
        if (!VARL_PARAM_read_int(p, &speed)) {
            raise("aes_siv_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        varl_siv128_set_reuse_mode(&c->siv, speed);
    }
    if ((p = VARL_PARAM_find_const(params, "keylen"))) {
        size_t keylen = 0;
        if (!VARL_PARAM_read_size(p, &keylen)) {
            raise("aes_siv_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // The size is fixed by the cipher; a record may only repeat it.
        if (keylen != c->keylen) return 0;
    }
    return 1;
}

// Without a key the loaded one stays in use, and only the direction, the message mark and the
// parameters change. The direction is set before the parameters are read because a tag record
// counts only when decrypting.
int siv_init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params, int enc) {
    SIV_CIPHER_STATE* c = as_siv(vctx);
    if (!varl_prov_available()) return 0;
    c->enc = enc ? 1 : 0;
    c->message_done = 0;
    if (key) {
        if (keylen != c->keylen) {
            raise("siv_init", PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!load_key(c, key, keylen)) return 0;
    }
    return aes_siv_set_ctx_params(c, params);
}

// The iv arguments are ignored: SIV derives its IV from the key and the input, which is why
// get_params reports an IV of 0 bits.
int siv_einit(void* v, const unsigned char* key, size_t keylen, const unsigned char*, size_t,
              const VARL_PARAM* params) {
    return siv_init(v, key, keylen, params, 1);
}
int siv_dinit(void* v, const unsigned char* key, size_t keylen, const unsigned char*, size_t,
              const VARL_PARAM* params) {
    return siv_init(v, key, keylen, params, 0);
}

// Each call carries one complete string. No buffer joins pieces, so associated data split over two
// updates counts as two strings and gives another tag than the same bytes in one update.
int siv_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in, size_t inl) {
    SIV_CIPHER_STATE* c = as_siv(vctx);
    if (!varl_prov_available()) return 0;
    // An empty message is not sealed at this point; siv_final does it when no message has been
    // seen.
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (outsize < inl) {
        raise("siv_cipher", PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!c->siv.cipher_ctx || !run(c, out, in, inl)) return 0;
    *outl = inl;
    return 1;
}

// With no message since the init, the message is empty: it is sealed (or
// its tag checked) here, so an empty message still gets its tag.
int siv_final(void* vctx, unsigned char*, size_t* outl, size_t) {
    SIV_CIPHER_STATE* c = as_siv(vctx);
    if (!varl_prov_available() || !c->siv.cipher_ctx) return 0;
    if (!c->message_done) {
        // run tells a message from a status request by its non-null pointers, so even an empty
        // message needs a real address. One byte is enough because the length passed is 0.
        unsigned char none[1] = {0};
        if (!run(c, none, none, 0)) return 0;
    }
    if (!run(c, nullptr, nullptr, 0)) return 0;
    *outl = 0;
    return 1;
}

int aes_siv_get_ctx_params(void* vctx, VARL_PARAM* params) {
    SIV_CIPHER_STATE* c = as_siv(vctx);
    VARL_PARAM* p;
    auto fail = [] {
        raise("aes_siv_get_ctx_params", PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find(params, "tag")) && p->data_type == VARL_PARAM_OCTET_STRING) {
        // The tag can be read only while encrypting and into a record of exactly the tag length,
        // 16 bytes. It is written straight into the record's data, so the returned size has to be
        // filled in by hand afterwards.
        if (!c->enc || p->data_size != c->taglen ||
            !varl_siv128_get_tag(&c->siv, static_cast<unsigned char*>(p->data), p->data_size))
            return fail();
        p->return_size = c->taglen;
    }
    if ((p = VARL_PARAM_find(params, "taglen")) && !VARL_PARAM_write_size(p, c->taglen)) return fail();
    if ((p = VARL_PARAM_find(params, "keylen")) && !VARL_PARAM_write_size(p, c->keylen)) return fail();
    return 1;
}

void siv_freectx(void* vctx) {
    if (!vctx) return;
    SIV_CIPHER_STATE* c = as_siv(vctx);
    varl_siv128_wipe(&c->siv);
    release_ciphers(c);
    VARL_clear_free(vctx, sizeof(SIV_CIPHER_STATE));
}

void* siv_dupctx(void* vctx) {
    if (!varl_prov_available()) return nullptr;
    SIV_CIPHER_STATE* src = as_siv(vctx);
    auto* dst = static_cast<SIV_CIPHER_STATE*>(VARL_malloc(sizeof(SIV_CIPHER_STATE)));
    if (!dst) {
        VARL_RAISE_AS("siv_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    std::memcpy(dst, src, sizeof(*dst));
    // Pointers copied from the source are nulled before anything can fail, otherwise siv_freectx
    // on the half-built copy would release objects the source still uses.
    dst->siv.cipher_ctx = nullptr;
    dst->siv.mac = nullptr;
    dst->siv.mac_ctx_init = nullptr;
    dst->ctr = dst->cbc = nullptr;
    // A source that was never keyed has no cipher context, so there is nothing further to
    // duplicate.
    if (src->siv.cipher_ctx && !varl_siv128_duplicate_into(&dst->siv, &src->siv)) {
        siv_freectx(dst);
        return nullptr;
    }
    // The copy takes a reference of its own before it stores the pointer, because both contexts
    // will release it.
    if (src->ctr && EVP_CIPHER_add_ref(src->ctr)) dst->ctr = src->ctr;
    if (src->cbc && EVP_CIPHER_add_ref(src->cbc)) dst->cbc = src->cbc;
    return dst;
}

const VARL_PARAM kSivGettable[] = {
    {"keylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"taglen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"tag", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM kSivSettable[] = {
    {"keylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"speed", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"tag", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* siv_gettable(void*, void*) { return kSivGettable; }
const VARL_PARAM* siv_settable(void*, void*) { return kSivSettable; }

template <size_t KBits>
struct Siv {
    static void* newctx(void* provctx) {
        if (!varl_prov_available()) return nullptr;
        auto* c = static_cast<SIV_CIPHER_STATE*>(VARL_zalloc(sizeof(SIV_CIPHER_STATE)));
        if (!c) return nullptr;
        c->mode = kSivMode;
        c->taglen = 16;
        c->keylen = KBits / 8;
        // A status of 0 means success, so a merely zeroed context would report success before any
        // message had run.
        c->siv.final_ret = -1;
        c->siv.crypto_ok = 1;
        if (provctx) c->libctx = varl_prov_ctx_library_context(static_cast<VARL_PROV_CONTEXT*>(provctx));
        return c;
    }
    static int get_params(VARL_PARAM* params) {
        // The block size is 8 bits, one byte, because a message may have any length.
        return varl_cipher_generic_get_params(params, kSivMode, kFlags, KBits, 8, 0);
    }
};

}  // namespace

#define FN(f) reinterpret_cast<void (*)(void)>(f)
// Update and one-shot share siv_cipher, since a message is taken in a single call either way.
#define VARL_DEFINE_SIV(id, kbits)                                         \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                  \
        {kCipherNewCtx, FN(&Siv<kbits>::newctx)},                          \
        {kCipherFreeCtx, FN(&siv_freectx)},                                \
        {kCipherDupCtx, FN(&siv_dupctx)},                                  \
        {kCipherEncryptInit, FN(&siv_einit)},                              \
        {kCipherDecryptInit, FN(&siv_dinit)},                              \
        {kCipherUpdate, FN(&siv_cipher)},                                  \
        {kCipherFinal, FN(&siv_final)},                                    \
        {kCipherOneShot, FN(&siv_cipher)},                                 \
        {kCipherGetParams, FN(&Siv<kbits>::get_params)},                   \
        {kCipherGetCtxParams, FN(&aes_siv_get_ctx_params)},                \
        {kCipherSetCtxParams, FN(&aes_siv_set_ctx_params)},                \
        {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},      \
        {kCipherGettableCtxParams, FN(&siv_gettable)},                     \
        {kCipherSettableCtxParams, FN(&siv_settable)},                     \
        {0, nullptr},                                                      \
    };

extern "C" {
// The names count one half of the key: aes128siv takes 256 bits, 128 for the CMAC and 128 for the
// counter mode.
VARL_DEFINE_SIV(aes128siv, 256)
VARL_DEFINE_SIV(aes192siv, 384)
VARL_DEFINE_SIV(aes256siv, 512)
}
