// RC4-HMAC-MD5: RC4 stitched with the HMAC-MD5 of a TLS record. After
// "tlsaad" the record is payload then a 16-byte MAC, both under RC4.
#include <cstring>

#include "cipher_legacy.h"
#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/wiped.h"
#include "varnel/md5.h"
#include "varnel/rc4.h"

namespace {

using namespace tamzel::prov::legacy;

// Encrypts or decrypts a TLS record with RC4 and computes its HMAC-MD5 in the same call. The MAC
// key leaves two prepared MD5 states, head and tail, which are copied for each record and so serve
// many of them. For a record the order is RC4 key, MAC key, "tlsaad", then one cipher call over
// payload and MAC together; tls_init starts the running hash and notes the payload length that
// cipher then uses up. Without a noted length, cipher only runs RC4 and feeds the plaintext to the
// running hash.
constexpr size_t kNoPayload = static_cast<size_t>(-1);
constexpr size_t kAadLen = 13;

struct VARL_RC4_HMAC_MD5_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    RC4_STATE ks;
    MD5_STATE head;  // inner HMAC key absorbed
    MD5_STATE tail;  // outer HMAC key absorbed
    MD5_STATE md;    // the running MAC of the current record
    // Length announced by the last "tlsaad", or kNoPayload when none is pending. The marker cannot
    // be mistaken for a real length, as the AAD's two-byte field ends at 65535.
    size_t payload_length;
    size_t tls_aad_pad;
};
using Ctx = VARL_RC4_HMAC_MD5_CTX;

struct Rc4HmacMd5 : FamilyBase<VARL_RC4_HMAC_MD5_CTX, false> {};

// The generic three slots, then the record's AAD and the MAC key.
struct Rc4HmacHw {
    VARL_CIPHER_HW_TABLE base;
    int (*tls_init)(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* aad, size_t aad_len);
    void (*init_mackey)(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t len);
};

int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    Ctx* ctx = family<Ctx>(c);
    RC4_prepare_key(&ctx->ks, clamp_length(keylen, 256), key);
    // Setting an RC4 key puts all three hashes back to plain MD5 and so drops the MAC key, which
    // has to be given after it. Within one init call that order holds, as the parameters are
    // applied last.
    MD5_begin(&ctx->head);
    ctx->tail = ctx->head;
    ctx->md = ctx->head;
    ctx->payload_length = kNoPayload;
    c->removetlsfixed = MD5_DIGEST_LENGTH;
    return 1;
}

void rc4(Ctx* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    for (size_t n; len > 0; in += n, out += n, len -= n) {
        n = len < kChunk ? len : kChunk;
        RC4_stream_xor(&ctx->ks, static_cast<uint32_t>(n), in, out);
    }
}

// Finishes md into mac, then the outer hash over it into mac.
void finish_hmac(Ctx* ctx, unsigned char mac[MD5_DIGEST_LENGTH]) {
    // The inner digest passes through mac on its way into the outer hash, and is then overwritten
    // by the final value.
    MD5_finish(mac, &ctx->md);
    ctx->md = ctx->tail;
    MD5_absorb(&ctx->md, mac, MD5_DIGEST_LENGTH);
    MD5_finish(mac, &ctx->md);
}

int cipher(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    Ctx* ctx = family<Ctx>(c);
    size_t plen = ctx->payload_length;
    // Cleared before the length check, so an AAD counts for one call even if that call fails.
    ctx->payload_length = kNoPayload;
    // After an AAD the call must cover the whole record: a payload of 256 needs len 272. The first
    // test keeps the subtraction from wrapping.
    if (plen != kNoPayload && (len < MD5_DIGEST_LENGTH || len - MD5_DIGEST_LENGTH != plen)) return 0;
    if (c->enc) {
        if (plen == kNoPayload) plen = len;
        // The MAC covers plaintext, so it is taken before RC4 can overwrite the input in place.
        MD5_absorb(&ctx->md, in, plen);
        if (plen != len) {
            if (in != out) std::memcpy(out, in, plen);
            finish_hmac(ctx, out + plen);
            // Payload and MAC are laid out in out first, then encrypted in one run, so the
            // keystream passes from one to the other without a break.
            rc4(ctx, out, out, len);
        } else {
            rc4(ctx, out, in, len);
        }
        return 1;
    }
    // The MAC is encrypted too, so the whole record is decrypted before anything can be compared.
    rc4(ctx, out, in, len);
    if (plen == kNoPayload) {
        MD5_absorb(&ctx->md, out, len);
        return 1;
    }
    MD5_absorb(&ctx->md, out, plen);
    tamzel::SecretBuffer<MD5_DIGEST_LENGTH> mac;
    finish_hmac(ctx, mac);
    // The comparison takes the same time wherever the bytes differ. The plaintext is already in
    // out when this returns 0, so the result must be checked before out is used.
    return tamzel::ct::bytes_eq(mac, out + plen, MD5_DIGEST_LENGTH) ? 1 : 0;
}

// The 13-byte AAD of a record; decrypting, its length loses the MAC's 16
// bytes, written back into the caller's AAD. 16 on success, else 0.
int tls_init(VARL_CIPHER_GENERIC_CTX* c, unsigned char* aad, size_t aad_len) {
    Ctx* ctx = family<Ctx>(c);
    if (aad_len != kAadLen) return 0;
    // The last two AAD bytes hold the length, high byte first: 0x01 0x10 is 272. Decrypting, that
    // becomes 256 and is written back as 0x01 0x00, because the sender's MAC was computed over the
    // payload length.
    size_t len = size_t{aad[kAadLen - 2]} << 8 | aad[kAadLen - 1];
    if (!c->enc) {
        if (len < MD5_DIGEST_LENGTH) return 0;
        len -= MD5_DIGEST_LENGTH;
        aad[kAadLen - 2] = static_cast<unsigned char>(len >> 8);
        aad[kAadLen - 1] = static_cast<unsigned char>(len);
    }
    ctx->payload_length = len;
    // Starts from the keyed inner state, so the MAC key must be in place before the AAD arrives.
    ctx->md = ctx->head;
    MD5_absorb(&ctx->md, aad, kAadLen);
    return MD5_DIGEST_LENGTH;
}

void init_mackey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t len) {
    Ctx* ctx = family<Ctx>(c);
    tamzel::SecretBuffer<64> pad;
    // The zeros pad a short key to MD5's 64-byte block; a key over 64 bytes is replaced by its
    // 16-byte digest, with zeros after it.
    std::memset(pad, 0, 64);
    if (len > 64) {
        MD5_oneshot(key, len, pad);
    } else if (len > 0) {
        std::memcpy(pad, key, len);
    }
    for (unsigned char& b : pad.get()) b ^= 0x36;
    MD5_begin(&ctx->head);
    MD5_absorb(&ctx->head, pad, 64);
    // Takes the inner pad off and puts the outer one on in a single step: a key byte 0x00, now
    // 0x36, becomes 0x5c.
    for (unsigned char& b : pad.get()) b ^= 0x36 ^ 0x5c;
    MD5_begin(&ctx->tail);
    MD5_absorb(&ctx->tail, pad, 64);
}

constexpr Rc4HmacHw kHw = {{initkey, cipher, nullptr}, tls_init, init_mackey};

// The cast holds because newctx installs the address of kHw's base, which is the first member of
// the longer table.
const Rc4HmacHw* hw_of(const VARL_CIPHER_GENERIC_CTX* c) { return reinterpret_cast<const Rc4HmacHw*>(c->hw); }

int failed(int reason) {
    VARL_RAISE_AS("rc4_hmac_md5_set_ctx_params", ERR_LIB_PROV, reason);
    return 0;
}

// An octet string whose bytes are there to read.
bool octets(const VARL_PARAM* p) { return p->data_type == VARL_PARAM_OCTET_STRING && (p->data || !p->data_size); }

int set_ctx_params(void* vctx, const VARL_PARAM* params) {
    if (!params) return 1;
    Ctx* ctx = static_cast<Ctx*>(vctx);
    VARL_CIPHER_GENERIC_CTX* c = &ctx->base;
    const VARL_PARAM* p;
    size_t sz = 0;
    if ((p = VARL_PARAM_find_const(params, "keylen"))) {
        if (!VARL_PARAM_read_size(p, &sz)) return failed(PROV_R_FAILED_TO_GET_PARAMETER);
        // A length is accepted only if it equals the present one; this setter cannot change the
        // key or IV length.
        if (sz != c->keylen) return failed(PROV_R_INVALID_KEY_LENGTH);
    }
    if ((p = VARL_PARAM_find_const(params, "ivlen"))) {
        if (!VARL_PARAM_read_size(p, &sz)) return failed(PROV_R_FAILED_TO_GET_PARAMETER);
        if (sz != c->ivlen) return failed(PROV_R_INVALID_IV_LENGTH);
    }
    if ((p = VARL_PARAM_find_const(params, "tlsaad"))) {
        if (!octets(p)) return failed(PROV_R_FAILED_TO_GET_PARAMETER);
        // The record length is rewritten in the caller's AAD.
        const int pad = tamzel::call(hw_of(c)->tls_init, c, static_cast<unsigned char*>(p->data), p->data_size);
        if (pad == 0) return failed(PROV_R_INVALID_DATA);
        ctx->tls_aad_pad = static_cast<size_t>(pad);
    }
    // Handled after "tlsaad", so a MAC key given in the same call first counts for the next
    // record's AAD.
    if ((p = VARL_PARAM_find_const(params, "mackey"))) {
        if (!octets(p)) return failed(PROV_R_FAILED_TO_GET_PARAMETER);
        tamzel::call(hw_of(c)->init_mackey, c, static_cast<const unsigned char*>(p->data), p->data_size);
    }
    if ((p = VARL_PARAM_find_const(params, "tls-version")) && !VARL_PARAM_read_uint(p, &c->tlsversion))
        return failed(PROV_R_FAILED_TO_GET_PARAMETER);
    return 1;
}

int get_ctx_params(void* vctx, VARL_PARAM* params) {
    Ctx* ctx = static_cast<Ctx*>(vctx);
    VARL_PARAM* p;
    bool ok = true;
    if ((p = VARL_PARAM_find(params, "keylen"))) ok = VARL_PARAM_write_size(p, ctx->base.keylen);
    if (ok && (p = VARL_PARAM_find(params, "ivlen"))) ok = VARL_PARAM_write_size(p, ctx->base.ivlen);
    // The 16 that tls_init returned for the last accepted AAD, the number of bytes the MAC adds to
    // a record.
    if (ok && (p = VARL_PARAM_find(params, "tlsaadpad"))) ok = VARL_PARAM_write_size(p, ctx->tls_aad_pad);
    if (!ok) {
        VARL_RAISE_AS("rc4_hmac_md5_get_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

const VARL_PARAM kReadable[] = {VARL_LEGACY_P_UINT("keylen"), VARL_LEGACY_P_UINT("ivlen"), VARL_LEGACY_P_UINT("tlsaadpad"), VARL_LEGACY_P_END};
const VARL_PARAM kWritable[] = {VARL_LEGACY_P_UINT("keylen"), VARL_LEGACY_P_UINT("ivlen"), VARL_LEGACY_P_OCT("tlsaad"), VARL_LEGACY_P_END};
const VARL_PARAM* readable(void*, void*) { return kReadable; }
const VARL_PARAM* writable(void*, void*) { return kWritable; }

using A = Alg<Rc4HmacMd5, Shape{128, 8, 0, VARL_CIPHER_MODE_STREAM, kVarKey | VARL_CIPHER_FLAG_AEAD}, &kHw>;

}  // namespace

// There is no kCipherDupCtx entry, so the dupctx template is not instantiated for this family,
// which defines no dup_failed.
extern "C" const VARL_DISPATCH_ENTRY varl_rc4_hmac_md5_functions[] = {
    {tamzel::prov::kCipherNewCtx, VARL_LEGACY_FN(&A::newctx)},
    {tamzel::prov::kCipherEncryptInit, VARL_LEGACY_FN(&encrypt_init<set_ctx_params>)},
    {tamzel::prov::kCipherDecryptInit, VARL_LEGACY_FN(&decrypt_init<set_ctx_params>)},
    {tamzel::prov::kCipherUpdate, VARL_LEGACY_FN(&varl_cipher_generic_stream_update)},
    {tamzel::prov::kCipherFinal, VARL_LEGACY_FN(&varl_cipher_generic_stream_final)},
    {tamzel::prov::kCipherOneShot, VARL_LEGACY_FN(&varl_cipher_generic_cipher)},
    {tamzel::prov::kCipherFreeCtx, VARL_LEGACY_FN(&freectx<Rc4HmacMd5>)},
    {tamzel::prov::kCipherGetParams, VARL_LEGACY_FN(&A::get_params)},
    {tamzel::prov::kCipherGetCtxParams, VARL_LEGACY_FN(&get_ctx_params)},
    {tamzel::prov::kCipherSetCtxParams, VARL_LEGACY_FN(&set_ctx_params)},
    {tamzel::prov::kCipherGettableParams, VARL_LEGACY_FN(&varl_cipher_generic_param_list)},
    {tamzel::prov::kCipherGettableCtxParams, VARL_LEGACY_FN(&readable)},
    {tamzel::prov::kCipherSettableCtxParams, VARL_LEGACY_FN(&writable)},
    {0, nullptr},
};
