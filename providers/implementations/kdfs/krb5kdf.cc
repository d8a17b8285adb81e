// "KRB5KDF": the Kerberos derivation DR, the base key encrypting the
// n-folded usage constant block after block, with the triple-DES key made
// from its 21 random bytes.
#include "internal/constant_time.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/crypto.h"
#include "varnel/des.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::prov;

// Derives output by feeding a block cipher its own output, starting from the constant brought to
// one block. Parameters land in the context through the setter, which the derive entry also runs
// first on its own params, so values set earlier serve later derivations. Once cipher, key and
// constant are present, krb5kdf_run produces the blocks, restarting the cipher under the same key
// before each further one. Triple-DES output of full key size is then rebuilt in place into a
// parity-adjusted key.
constexpr size_t kHalf = 32;  // the largest block size

struct KRB5KDF_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    PROV_CIPHER_HOLDER cipher;
    KdfBytes key;
    KdfBytes constant;

    static constexpr const char* kNewName = "krb5kdf_new";
};

// Both buffers are released with the same true flag they are loaded with in
// krb5kdf_set_ctx_params.
void krb5kdf_release(KRB5KDF_CONTEXT* c) {
    varl_prov_cipher_holder_clear(&c->cipher);
    c->key.release(true);
    c->constant.release(true);
}

using Record = KdfRecord<KRB5KDF_CONTEXT, krb5kdf_release, no_defaults<KRB5KDF_CONTEXT>>;

// Null params succeed and change nothing. Items are taken one after another, so a failure at the
// constant leaves an already accepted cipher and key in place.
int krb5kdf_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<KRB5KDF_CONTEXT*>(vctx);
    if (!params) return 1;
    if (!varl_prov_cipher_holder_load(&c->cipher, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    if (!take_replace(params, "key", c->key, true)) return 0;
    if (!take_replace(params, "constant", c->constant, true)) return 0;
    return 1;
}

// in rotated right by r bits (bit 0 the top bit of byte 0), n bytes.
unsigned rotated_byte(const unsigned char* in, size_t n, size_t r, size_t byte) {
    const size_t bits = n * 8;
    unsigned v = 0;
    for (size_t k = 0; k < 8; k++) {
        // Bit p of the result is input bit p - r. Adding bits and reducing r first keeps the
        // unsigned difference from wrapping: for n = 8, r = 13, the first result bit comes from (0
        // + 64 - 13) % 64 = 51, which is bit 3 of byte 6.
        const size_t src = (byte * 8 + k + bits - r % bits) % bits;
        v = (v << 1) | ((in[src / 8] >> (7 - src % 8)) & 1u);
    }
    return v;
}

// n-fold: copies of the input, each rotated 13 bits further, up to the
// least common multiple of the lengths, added in ones' complement.
void n_fold(unsigned char* out, size_t outlen, const unsigned char* in, size_t inlen) {
    // Euclid's algorithm leaves the greatest common divisor in a. Both lengths must be nonzero,
    // and outlen at most kHalf, the size of sum.
    size_t a = outlen, b = inlen;
    while (b) {
        const size_t t = a % b;
        a = b;
        b = t;
    }
    const size_t lcm = outlen / a * inlen;
    unsigned sum[kHalf] = {};
    // Each column collects plain sums first. With inlen 5 and outlen 8 the lcm is 40, so eight
    // copies are laid end to end; i = 11 is byte 1 of copy 2, rotated by 26 bits, and goes to
    // column 3.
    for (size_t i = 0; i < lcm; i++) sum[i % outlen] += rotated_byte(in, inlen, 13 * (i / inlen), i % inlen);
    unsigned carry = 0;
    do {
        for (size_t i = outlen; i-- > 0;) {
            carry += sum[i];
            sum[i] = carry & 0xff;
            carry >>= 8;
        }
        sum[outlen - 1] += carry;
        carry = 0;
        for (size_t i = outlen; i-- > 0;) carry |= sum[i] >> 8;
    } while (carry);
    for (size_t i = 0; i < outlen; i++) out[i] = static_cast<unsigned char>(sum[i]);
}

// The cipher is bound first without a key, so that the key length can be adjusted before the key
// is read. Padding goes off because each call encrypts exactly one whole block.
int cipher_start(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, struct engine_st* engine, const KdfBytes& key) {
    if (!EVP_EncryptInitEngine(ctx, cipher, engine, nullptr, nullptr)) return 0;
    if (EVP_CIPHER_CTX_key_length_of(ctx) != static_cast<int>(key.len) &&
        !EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.len)))
        return 0;
    return EVP_CIPHER_CTX_choose_padding(ctx, 0) && EVP_EncryptInitEngine(ctx, nullptr, nullptr, key.data, nullptr);
}

// Seven random bytes to a DES key: the eighth byte gathers their low bits,
// then every byte gets odd parity.
void des_expand(const unsigned char* group, unsigned char* key) {
    unsigned char last = 0;
    // Runs from the top down because key may overlap group at a higher address, as in des3_fixup.
    // The low bit of byte j lands in bit j + 1, leaving bit 0 for parity: low bits set in bytes 0
    // and 6 give 0x82, which parity turns into 0x83.
    for (int j = 6; j >= 0; j--) {
        const unsigned char b = group[j];
        last = static_cast<unsigned char>(last | ((b & 1u) << (j + 1)));
        key[j] = b;
    }
    key[7] = last;
    DES_force_odd_parity(key);
}

// Spreads the first 21 bytes of out over 24, so out must have room for 24. The last group goes
// first: writing bytes 8 to 15 earlier would overwrite bytes 14 and 15, which the last group still
// needs.
int des3_fixup(unsigned char* out) {
    des_expand(out + 14, out + 16);
    des_expand(out + 7, out + 8);
    des_expand(out, out);
    // Two equal neighbouring keys would cancel in encrypt-decrypt-encrypt and leave single DES.
    // Parity is already set, so keys differing only in parity bits count as equal.
    const uint32_t same = tamzel::ct::bytes_eq(out, out + 8, 8) | tamzel::ct::bytes_eq(out + 8, out + 16, 8);
    if (same) {
        VARL_RAISE_AS("fixup_des3_key", ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
        return 0;
    }
    return 1;
}

int krb5kdf_run(const KRB5KDF_CONTEXT* c, unsigned char* out, size_t len) {
    static constexpr char kFn[] = "KRB5KDF";
    const EVP_CIPHER* cipher = varl_prov_cipher_holder_cipher(&c->cipher);
    struct engine_st* engine = varl_prov_cipher_holder_engine(&c->cipher);
    const bool des3 = EVP_CIPHER_matches_name(cipher, "DES-EDE3-CBC");
    bool fixup = des3;
    // The output must be as long as the key. The one exception is triple-DES with a 24-byte key
    // and 21 bytes asked for, which returns the random bytes without the expansion.
    if (len != c->key.len) {
        if (des3 && c->key.len == 24 && len == 21) {
            fixup = false;
        } else {
            VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE);
            return 0;
        }
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    if (!ctx) return 0;
    unsigned char area[2 * kHalf] = {};
    unsigned char* in = area;
    unsigned char* blk = area + kHalf;
    int ok = cipher_start(ctx, cipher, engine, c->key);
    const int bs = ok ? EVP_CIPHER_CTX_block_size_of(ctx) : 0;
    const auto b = static_cast<size_t>(bs > 0 ? bs : 0);
    // Bounds the block to its half of area before anything is written there.
    if (ok && (b == 0 || b > kHalf)) ok = 0;
    if (ok && c->constant.len > b) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_INVALID_CONSTANT_LENGTH);
        ok = 0;
    }
    if (ok) {
        if (c->constant.len == b)
            std::memcpy(in, c->constant.data, b);
        else if (c->constant.len != 0)
            n_fold(in, b, c->constant.data, c->constant.len);
    }
    for (size_t done = 0; ok && done < len;) {
        int n = 0, m = 0;
        ok = EVP_EncryptUpdate(ctx, blk, &n, in, static_cast<int>(b)) && EVP_EncryptFinal_ex(ctx, blk + n, &m);
        if (!ok) break;
        // With padding off the update must yield the whole block and the final call nothing; other
        // counts mean the cipher does not work block by block.
        if (m != 0 || static_cast<size_t>(n) != b) {
            VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
            ok = 0;
            break;
        }
        const size_t take = len - done < b ? len - done : b;
        std::memcpy(out + done, blk, take);
        done += take;
        // The final call ended the operation, so the cipher is started again before the block just
        // made becomes the next input. For 24 bytes with 8-byte blocks this happens twice.
        if (done < len) {
            ok = cipher_start(ctx, cipher, engine, c->key);
            std::memcpy(in, blk, b);
        }
    }
    VARNEL_wipe(area, sizeof area);
    EVP_CIPHER_CTX_dispose(ctx);
    return ok && (!fixup || des3_fixup(out));
}

// The call's own params are applied before the checks, so they may supply whatever is still unset,
// and they stay in the context afterwards.
int krb5kdf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    auto* c = static_cast<KRB5KDF_CONTEXT*>(vctx);
    if (!varl_prov_available() || !krb5kdf_set_ctx_params(c, params)) return 0;
    int reason = 0;
    if (!varl_prov_cipher_holder_cipher(&c->cipher))
        reason = PROV_R_MISSING_CIPHER;
    else if (!c->key.set())
        reason = PROV_R_MISSING_KEY;
    else if (!c->constant.set())
        reason = PROV_R_MISSING_CONSTANT;
    if (reason) {
        VARL_RAISE_AS("krb5kdf_derive", ERR_LIB_PROV, reason);
        return 0;
    }
    return krb5kdf_run(c, out, len);
}

int krb5kdf_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* c = static_cast<KRB5KDF_CONTEXT*>(vctx);
    const EVP_CIPHER* cipher = varl_prov_cipher_holder_cipher(&c->cipher);
    // Without a cipher the reported size is 64; a key length that is not positive is reported as
    // 0.
    const int kl = cipher ? EVP_CIPHER_key_length_of(cipher) : 64;
    return write_size(params, kl > 0 ? static_cast<size_t>(kl) : 0);
}

constexpr VARL_PARAM kSettable[] = {
    VARL_KDF_UTF8("properties"), VARL_KDF_UTF8("cipher"), VARL_KDF_OCTETS("key"), VARL_KDF_OCTETS("constant"),
    VARL_KDF_END,
};
const VARL_PARAM* krb5kdf_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_krb5kdf_functions[] = {VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &krb5kdf_derive,
                                                                  &krb5kdf_settable, &krb5kdf_set_ctx_params, &krb5kdf_get_ctx_params)};
