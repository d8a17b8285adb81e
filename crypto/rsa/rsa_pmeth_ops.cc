// The RSA and RSA-PSS legacy key-operation methods: per-context settings
// (padding, digests, salt length, OAEP label, generation settings), the
// controls and control strings that set them, and key generation, signing,
// verification, recovery, encryption and decryption over the RSA functions.
#include <string.h>

#include "internal/rsa_impl.h"

#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/rsa_pss_asn1.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"

namespace {

constexpr int kNidRsaPss = 912;
// MDC-2 has its own signing path in pkey_rsa_sign.
constexpr int kNidMdc2 = 95;

// Settings of one context, kept in ctx->data from init to cleanup. The struct owns pub_exp, tbuf
// and oaep_label; the digests are borrowed pointers and are never freed here.
struct RSA_PKEY_CTX_DATA {
    int32_t bits;
    BIGNUM* pub_exp;
    int32_t primes;
    // Progress numbers of key generation; ctx->keygen_info points straight at this array.
    int32_t gentmp[2];
    int32_t pad_mode;
    // Null means that no digest was chosen, and signing then works on the caller's bytes directly
    // with the padding mode.
    const EVP_MD* md;
    // Null means that the main digest is reported for MGF1 too.
    const EVP_MD* mgf1md;
    // Zero or more is an exact length in bytes; -1 is the digest length, -2 automatic, -3 the
    // maximum.
    int32_t saltlen;
    // -1 while the key sets no limits. Any other value comes from the key's PSS parameters, and
    // then also freezes both digests.
    int32_t min_saltlen;
    // Scratch block of one modulus length, allocated by setup_tbuf on first use and kept for later
    // calls.
    unsigned char* tbuf;
    unsigned char* oaep_label;
    int32_t oaep_labellen;
};

RSA_PKEY_CTX_DATA* data_of(EVP_PKEY_CTX* ctx) { return static_cast<RSA_PKEY_CTX_DATA*>(ctx->data); }
// Needs a context that has a key; key generation runs without one and does not call this.
RSA* rsa_of(EVP_PKEY_CTX* ctx) { return static_cast<RSA*>(ctx->pkey->pkey); }
bool is_pss(const EVP_PKEY_CTX* ctx) { return ctx->pmeth != nullptr && ctx->pmeth->pkey_id == kNidRsaPss; }
void raise(int reason) { VARL_RAISE(ERR_LIB_RSA, reason); }

// ANSI X9.31 hash identifiers.
int x931_hash_id(int nid) {
    switch (nid) {
    case 64: return 0x33;   // SHA-1
    case 672: return 0x34;  // SHA-256
    case 673: return 0x36;  // SHA-384
    case 674: return 0x35;  // SHA-512
    // A byte taken from a recovered block is 0 to 255, so -1 can never match it in x931_recover.
    default: return -1;
    }
}

// Run both when the digest is set and when the padding is set, so the pair is checked whichever
// comes first. A null digest passes, as there is nothing to compare yet.
int check_padding_md(const EVP_MD* md, int mode) {
    if (md == nullptr) return 1;
    // Without padding there is no place in the block to record or check a digest.
    if (mode == RSA_NO_PADDING) {
        raise(RSA_R_INVALID_PADDING_MODE);
        return 0;
    }
    const int nid = EVP_MD_nid_of(md);
    if (mode == RSA_X931_PADDING) {
        if (x931_hash_id(nid) == -1) {
            raise(RSA_R_INVALID_X931_DIGEST);
            return 0;
        }
        return 1;
    }
    // MD2, MD5, SHA-1, MDC-2, MD5-SHA1, RIPEMD-160, MD4, SHA-2, SHA-3.
    static constexpr int kAllowed[] = {3, 4, 64, 95, 114, 117, 257, 675, 672, 673, 674, 1094, 1095, 1096, 1097, 1098, 1099};
    for (int a : kAllowed)
        if (a == nid) return 1;
    raise(RSA_R_INVALID_DIGEST);
    return 0;
}

// Later calls reuse the buffer, so its contents last only until the next operation on this
// context.
int setup_tbuf(RSA_PKEY_CTX_DATA* d, EVP_PKEY_CTX* ctx) {
    if (d->tbuf != nullptr) return 1;
    d->tbuf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(RSA_query_modulus_bytes(rsa_of(ctx)))));
    if (d->tbuf == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int rsa_pmeth_init(EVP_PKEY_CTX* ctx) {
    // Zeroed memory gives null pointers for everything the struct owns, which cleanup relies on
    // after a partial setup.
    auto* d = static_cast<RSA_PKEY_CTX_DATA*>(VARL_zalloc(sizeof(RSA_PKEY_CTX_DATA)));
    if (d == nullptr) return 0;
    d->bits = 2048;
    d->primes = 2;
    // An RSA-PSS key starts in the only mode set_padding lets it have.
    d->pad_mode = is_pss(ctx) ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING;
    d->saltlen = -2;
    d->min_saltlen = -1;
    ctx->data = d;
    ctx->keygen_info = d->gentmp;
    ctx->keygen_info_count = 2;
    return 1;
}

void rsa_pmeth_cleanup(EVP_PKEY_CTX* ctx) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    // Nothing to do if init failed or cleanup already ran; clearing ctx->data at the end makes a
    // second call harmless.
    if (d == nullptr) return;
    BN_destroy(d->pub_exp);
    VARL_free(d->tbuf);
    VARL_free(d->oaep_label);
    VARL_free(d);
    ctx->data = nullptr;
}

int rsa_pmeth_copy(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src) {
    // Init puts the new struct into dst->data at once, so when a later step fails, what was copied
    // so far can be released by rsa_pmeth_cleanup.
    if (!rsa_pmeth_init(dst)) return 0;
    const RSA_PKEY_CTX_DATA* s = static_cast<const RSA_PKEY_CTX_DATA*>(src->data);
    RSA_PKEY_CTX_DATA* d = data_of(dst);
    d->bits = s->bits;
    // The exponent and the label are duplicated because each context frees its own; the digest
    // pointers can be shared. The scratch buffer is not carried over, and setup_tbuf makes a new
    // one when needed.
    if (s->pub_exp != nullptr && (d->pub_exp = BN_duplicate(s->pub_exp)) == nullptr) return 0;
    d->pad_mode = s->pad_mode;
    d->md = s->md;
    d->mgf1md = s->mgf1md;
    d->saltlen = s->saltlen;
    if (s->oaep_label != nullptr) {
        d->oaep_label = static_cast<unsigned char*>(VARL_memdup(s->oaep_label, static_cast<size_t>(s->oaep_labellen)));
        if (d->oaep_label == nullptr) return 0;
        d->oaep_labellen = s->oaep_labellen;
    }
    return 1;
}

int set_padding(EVP_PKEY_CTX* ctx, RSA_PKEY_CTX_DATA* d, int mode) {
    if (mode < RSA_PKCS1_PADDING || mode > RSA_PKCS1_PSS_PADDING) {
        raise(RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
        return -2;
    }
    // A digest chosen earlier must also suit the new mode, for example X9.31 accepts only those
    // with a hash identifier.
    if (!check_padding_md(d->md, mode)) return 0;
    if (mode == RSA_PKCS1_PSS_PADDING) {
        // PSS only works for signing and verifying; recovery is not among them, since a PSS block
        // does not contain the digest itself.
        if ((ctx->operation & (EVP_PKEY_OP_SIGN | EVP_PKEY_OP_VERIFY)) == 0) {
            raise(RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
            return -2;
        }
    } else if (is_pss(ctx) || (mode == RSA_PKCS1_OAEP_PADDING && (ctx->operation & EVP_PKEY_OP_TYPE_CRYPT) == 0)) {
        // Reached by an RSA-PSS key asking for any other mode, and by OAEP outside encryption and
        // decryption.
        raise(RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
        return -2;
    }
    // OAEP and PSS cannot be computed without a digest, so SHA-1 fills in. A digest set before is
    // kept.
    if ((mode == RSA_PKCS1_OAEP_PADDING || mode == RSA_PKCS1_PSS_PADDING) && d->md == nullptr)
        d->md = EVP_find_digest_by_name("SHA1");
    // Stored last, so a refused call leaves the earlier mode in force.
    d->pad_mode = mode;
    return 1;
}

int set_saltlen(EVP_PKEY_CTX* ctx, RSA_PKEY_CTX_DATA* d, int s) {
    if (s < -3) return -2;
    // Only a key with PSS parameters has a lower limit to defend.
    if (d->min_saltlen != -1) {
        // Automatic length takes whatever salt the signature holds, so the limit would not be
        // enforced while verifying.
        if (s == -2 && ctx->operation == EVP_PKEY_OP_VERIFY) {
            raise(RSA_R_INVALID_PSS_SALTLEN);
            return -2;
        }
        // With a limit of 32, an exact length of 20 is refused, and so is "digest length" with a
        // 20-byte digest; 32 passes. Automatic (when signing) and maximum are not compared here.
        if ((s == -1 && EVP_MD_get_size(d->md) < d->min_saltlen) || (s >= 0 && s < d->min_saltlen)) {
            raise(RSA_R_PSS_SALTLEN_TOO_SMALL);
            return 0;
        }
    }
    d->saltlen = s;
    return 1;
}

// The single entry for numbered controls: 1 is success, 0 a refused value and -2 a control or
// state that does not fit. The label query returns a length instead. Many cases depend on
// pad_mode, so the padding has to be set before them.
int pkey_rsa_ctrl(EVP_PKEY_CTX* ctx, int type, int p1, void* p2) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    switch (type) {
    case 4097:
        return set_padding(ctx, d, p1);
    case 4102:
        *static_cast<int*>(p2) = d->pad_mode;
        return 1;
    case 4098:
    case 4103:
        // Both setting and reading the salt length need PSS padding.
        if (d->pad_mode != RSA_PKCS1_PSS_PADDING) {
            raise(RSA_R_INVALID_PSS_SALTLEN);
            return -2;
        }
        if (type == 4103) {
            *static_cast<int*>(p2) = d->saltlen;
            return 1;
        }
        return set_saltlen(ctx, d, p1);
    case 4099:
        if (p1 < 512) {
            raise(RSA_R_KEY_SIZE_TOO_SMALL);
            return -2;
        }
        d->bits = p1;
        return 1;
    case 4100: {
        auto* e = static_cast<BIGNUM*>(p2);
        // p - 1 is even for each odd prime, so an even exponent has no inverse, and an exponent of
        // 1 would leave the message unchanged.
        if (e == nullptr || !BN_parity_odd(e) || BN_equals_one(e)) {
            raise(RSA_R_BAD_E_VALUE);
            return -2;
        }
        // Ownership moves only here, after the checks. EVP_PKEY_CTX_copy_rsa_keygen_pubexp counts
        // on this when it frees its copy after a refusal.
        BN_destroy(d->pub_exp);
        d->pub_exp = e;
        return 1;
    }
    case 4109:
        // Two primes is ordinary RSA; three to five give a multi-prime key.
        if (p1 < 2 || p1 > 5) {
            raise(RSA_R_KEY_PRIME_NUM_INVALID);
            return -2;
        }
        d->primes = p1;
        return 1;
    case 4105:
    case 4107:
        // The OAEP digest shares d->md with signatures, so the mode check keeps this control from
        // changing a signature digest.
        if (d->pad_mode != RSA_PKCS1_OAEP_PADDING) {
            raise(RSA_R_INVALID_PADDING_MODE);
            return -2;
        }
        if (type == 4107)
            *static_cast<const EVP_MD**>(p2) = d->md;
        else
            d->md = static_cast<const EVP_MD*>(p2);
        return 1;
    case 4101:
    case 4104:
        if (d->pad_mode != RSA_PKCS1_PSS_PADDING && d->pad_mode != RSA_PKCS1_OAEP_PADDING) {
            raise(RSA_R_INVALID_MGF1_MD);
            return -2;
        }
        if (type == 4104) {
            *static_cast<const EVP_MD**>(p2) = d->mgf1md != nullptr ? d->mgf1md : d->md;
            return 1;
        }
        // A key with PSS parameters fixes its MGF1 digest: naming the same one again is accepted,
        // a different one is refused.
        if (d->min_saltlen != -1 &&
            (d->mgf1md == nullptr || EVP_MD_nid_of(static_cast<const EVP_MD*>(p2)) != EVP_MD_nid_of(d->mgf1md))) {
            raise(RSA_R_MGF1_DIGEST_NOT_ALLOWED);
            return 0;
        }
        d->mgf1md = static_cast<const EVP_MD*>(p2);
        return 1;
    case 4106:
        if (d->pad_mode != RSA_PKCS1_OAEP_PADDING) {
            raise(RSA_R_INVALID_PADDING_MODE);
            return -2;
        }
        // The old label goes first, then p2 is stored without a copy, so from here on the context
        // owns it. The mode check above returns before that, leaving p2 with the caller.
        VARL_free(d->oaep_label);
        if (p2 != nullptr && p1 > 0) {
            d->oaep_label = static_cast<unsigned char*>(p2);
            d->oaep_labellen = p1;
        } else {
            // A label of nothing: the caller's pointer, if any, is ours too.
            VARL_free(p2);
            // Without this the freed old label would stay in the struct and be freed again by
            // cleanup.
            d->oaep_label = nullptr;
            d->oaep_labellen = 0;
        }
        return 1;
    case 4108:
        if (d->pad_mode != RSA_PKCS1_OAEP_PADDING) {
            raise(RSA_R_INVALID_PADDING_MODE);
            return -2;
        }
        *static_cast<unsigned char**>(p2) = d->oaep_label;
        // The result is the length, so an empty label gives 0. The pointer written is still owned
        // by the context.
        return d->oaep_labellen;
    case 1: {
        const auto* md = static_cast<const EVP_MD*>(p2);
        if (!check_padding_md(md, d->pad_mode)) return 0;
        // For a restricted key only the digest named by its parameters is accepted again.
        if (d->min_saltlen != -1 && (d->md == nullptr || EVP_MD_nid_of(md) != EVP_MD_nid_of(d->md))) {
            raise(RSA_R_DIGEST_NOT_ALLOWED);
            return 0;
        }
        d->md = md;
        return 1;
    }
    case 13:
        *static_cast<const EVP_MD**>(p2) = d->md;
        return 1;
    case 2:
        raise(RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    case 3:
    case 4:
    case 9:
    case 10:
        // These controls store nothing: plain RSA accepts them and RSA-PSS refuses them.
        if (is_pss(ctx)) {
            raise(RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -2;
        }
        return 1;
    case 5:
    case 7:
    case 11:
        return 1;
    // An unknown control returns -2 without queuing an error.
    default:
        return -2;
    }
}

// A decimal int (optional sign); false for anything else.
bool decimal(const char* s, int* v) {
    // The sign is only remembered; the limit is tested on the magnitude.
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (*s == 0) return false;
    long long acc = 0;
    for (; *s != 0; ++s) {
        // Stopping above 214748364 before the multiplication keeps acc far from overflow.
        // "2147483648" passes this test at its last digit and is then refused by the limit below.
        if (*s < '0' || *s > '9' || acc > 214748364LL) return false;
        acc = acc * 10 + (*s - '0');
    }
    if (acc > 2147483647LL) return false;
    *v = static_cast<int>(neg ? -acc : acc);
    return true;
}

// Turns a name and a text value into the matching setter call, so the operation and key-type
// checks of those setters apply here too. A malformed number gives 0, an unknown name -2.
int pkey_rsa_ctrl_str(EVP_PKEY_CTX* ctx, const char* type, const char* value) {
    if (value == nullptr) {
        raise(RSA_R_VALUE_MISSING);
        return 0;
    }
    if (strcmp(type, "rsa_padding_mode") == 0) {
        // The spelling "oeap" is accepted as well and means the same mode as "oaep".
        static constexpr struct {
            const char* name;
            int mode;
        } kModes[] = {{"pkcs1", 1}, {"none", 3}, {"oeap", 4}, {"oaep", 4}, {"x931", 5}, {"pss", 6}};
        for (const auto& m : kModes)
            if (strcmp(value, m.name) == 0) return EVP_PKEY_CTX_choose_rsa_padding(ctx, m.mode);
        raise(RSA_R_UNKNOWN_PADDING_TYPE);
        return -2;
    }
    if (strcmp(type, "rsa_pss_saltlen") == 0) {
        int s;
        // The three words stand for the negative lengths; anything else must be a decimal number,
        // so "-1" works like "digest".
        if (strcmp(value, "digest") == 0) {
            s = -1;
        } else if (strcmp(value, "max") == 0) {
            s = -3;
        } else if (strcmp(value, "auto") == 0) {
            s = -2;
        } else if (!decimal(value, &s)) {
            return 0;
        }
        return EVP_PKEY_CTX_choose_rsa_pss_saltlen(ctx, s);
    }
    int n = 0;
    if (strcmp(type, "rsa_keygen_bits") == 0) return decimal(value, &n) ? EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, n) : 0;
    if (strcmp(type, "rsa_keygen_pubexp") == 0) {
        BIGNUM* e = nullptr;
        // "0x10001" is read as hexadecimal and "65537" as decimal, with the same result. value[1]
        // is read only after a leading '0', so an empty string is not overrun.
        const bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        if (!(hex ? BN_hex2bn(&e, value + 2) : BN_from_decimal(&e, value))) return 0;
        // The copying setter is used because e is freed here whatever the outcome.
        const int r = EVP_PKEY_CTX_copy_rsa_keygen_pubexp(ctx, e);
        BN_destroy(e);
        return r;
    }
    if (strcmp(type, "rsa_keygen_primes") == 0)
        return decimal(value, &n) ? EVP_PKEY_CTX_set_rsa_keygen_primes(ctx, n) : 0;
    if (strcmp(type, "rsa_mgf1_md") == 0) return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_TYPE_NOGEN, 4101, value);
    // These names exist for RSA-PSS only; with a plain RSA context they fall through to -2.
    if (is_pss(ctx)) {
        if (strcmp(type, "rsa_pss_keygen_mgf1_md") == 0) return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_KEYGEN, 4101, value);
        if (strcmp(type, "rsa_pss_keygen_md") == 0) return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_KEYGEN, 1, value);
        if (strcmp(type, "rsa_pss_keygen_saltlen") == 0)
            return decimal(value, &n) ? EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(ctx, n) : 0;
    }
    if (strcmp(type, "rsa_oaep_md") == 0) return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_TYPE_CRYPT, 4105, value);
    if (strcmp(type, "rsa_oaep_label") == 0) {
        long len = 0;
        // The label is given in hex. The setter takes over the decoded buffer only on success, so
        // it is freed here after a refusal.
        unsigned char* lab = VARNEL_hex_to_bytes(value, &len);
        if (lab == nullptr) return 0;
        const int r = EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, lab, static_cast<int>(len));
        if (r <= 0) VARL_free(lab);
        return r;
    }
    return -2;
}

int rsa_pmeth_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    if (d->pub_exp == nullptr) {
        // The default exponent is stored in the context, so later generations use it as well.
        if ((d->pub_exp = BN_new()) == nullptr || !BN_assign_word(d->pub_exp, 65537)) return 0;
    }
    RSA* rsa = RSA_create();
    if (rsa == nullptr) return 0;
    BN_GENCB* cb = nullptr;
    // The callback object is needed only when the application asked for progress reports.
    if (ctx->pkey_gencb != nullptr) {
        cb = BN_GENCB_new();
        if (cb == nullptr) {
            RSA_release(rsa);
            return 0;
        }
        evp_pkey_attach_bn_gencb(cb, ctx);
    }
    int ret = rsa_multiprime_keygen(rsa, d->bits, d->primes, d->pub_exp, cb);
    BN_GENCB_destroy(cb);
    // If digest, MGF1 digest and salt length were all left at their defaults, the key gets no PSS
    // parameters and pkey_pss_init later sets no limits. With a digest set but the salt length
    // still -2, the recorded minimum is 0.
    if (ret > 0 && is_pss(ctx) && !(d->md == nullptr && d->mgf1md == nullptr && d->saltlen == -2)) {
        rsa->pss_params = rsa_pss_params_build(d->md, d->mgf1md, d->saltlen == -2 ? 0 : d->saltlen);
        if (rsa->pss_params == nullptr) ret = 0;
    }
    // Once attached, the key belongs to pkey. Until then each failure has to release it here, and
    // a generator result of 0 or less is passed back as it is.
    if (ret <= 0 || !EVP_PKEY_attach_key(pkey, ctx->pmeth->pkey_id, rsa)) {
        RSA_release(rsa);
        return ret <= 0 ? ret : 0;
    }
    return 1;
}

// Runs before signing and verifying with an RSA-PSS key, and loads the limits stored in the key
// into the context.
int pkey_pss_init(EVP_PKEY_CTX* ctx) {
    if (!is_pss(ctx)) return 0;
    RSA* rsa = rsa_of(ctx);
    // A key without parameters may be used with any allowed digest and salt length.
    if (rsa->pss_params == nullptr) return 1;
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    int saltlen = 0;
    if (!rsa_pss_params_get_checked(rsa->pss_params, &md, &mgf1md, &saltlen)) return 0;
    // The encoded block must hold digest, salt and two more bytes. A 2048-bit key with SHA-256
    // leaves 256 - 32 - 2 = 222 bytes for the salt.
    int max = RSA_query_modulus_bytes(rsa) - EVP_MD_get_size(md) - 2;
    // The encoded message has one bit less than the modulus, so a bit length of 8n + 1 loses a
    // whole byte: 2049 bits give 257 - 32 - 2 - 1 = 222.
    if ((RSA_query_bits(rsa) & 7) == 1) max--;
    if (saltlen > max) {
        raise(RSA_R_INVALID_SALT_LENGTH);
        return 0;
    }
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    d->md = md;
    d->mgf1md = mgf1md;
    d->saltlen = saltlen;
    // From here on set_saltlen and the digest controls treat the key as restricted.
    d->min_saltlen = saltlen;
    return 1;
}

int pkey_rsa_sign(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    RSA* rsa = rsa_of(ctx);
    int ret;
    if (d->md != nullptr) {
        // With a digest set, tbs must be the finished hash, not the message.
        if (tbslen != static_cast<size_t>(EVP_MD_get_size(d->md))) {
            raise(RSA_R_INVALID_DIGEST_LENGTH);
            return -1;
        }
        const int nid = EVP_MD_nid_of(d->md);
        unsigned int sltmp = 0;
        if (nid == kNidMdc2) {
            if (d->pad_mode != RSA_PKCS1_PADDING) return -1;
            // MDC-2 digests are signed as a bare OCTET STRING.
            ret = RSA_sign_ASN1_OCTET_STRING(0, tbs, static_cast<unsigned>(tbslen), sig, &sltmp, rsa);
            if (ret <= 0) return ret;
            ret = static_cast<int>(sltmp);
        } else if (d->pad_mode == RSA_X931_PADDING) {
            // The block must hold the digest and the identifier byte after it.
            if (static_cast<size_t>(RSA_query_modulus_bytes(rsa)) < tbslen + 1) {
                raise(RSA_R_KEY_SIZE_TOO_SMALL);
                return -1;
            }
            if (!setup_tbuf(d, ctx)) return -1;
            memcpy(d->tbuf, tbs, tbslen);
            // The byte that x931_recover later checks; for SHA-256 it is 0x34, placed after 32
            // digest bytes.
            d->tbuf[tbslen] = static_cast<unsigned char>(x931_hash_id(nid));
            ret = RSA_encrypt_with_private(static_cast<int>(tbslen + 1), d->tbuf, sig, rsa, RSA_X931_PADDING);
        } else if (d->pad_mode == RSA_PKCS1_PADDING) {
            ret = RSA_sign(nid, tbs, static_cast<unsigned>(tbslen), sig, &sltmp, rsa);
            if (ret <= 0) return ret;
            // RSA_sign reports success in its result and the length through sltmp, so ret changes
            // its meaning here to the signature length, as in the other branches.
            ret = static_cast<int>(sltmp);
        } else if (d->pad_mode == RSA_PKCS1_PSS_PADDING) {
            if (!setup_tbuf(d, ctx)) return -1;
            // The PSS block is built in tbuf first, so the private-key step below must add no
            // padding of its own.
            if (!RSA_padding_add_PKCS1_PSS_mgf1(rsa, d->tbuf, tbs, d->md, d->mgf1md, d->saltlen)) return -1;
            ret = RSA_encrypt_with_private(RSA_query_modulus_bytes(rsa), d->tbuf, sig, rsa, RSA_NO_PADDING);
        } else {
            return -1;
        }
    } else {
        // Without a digest the caller's bytes go straight into the chosen padding.
        ret = RSA_encrypt_with_private(static_cast<int>(tbslen), tbs, sig, rsa, d->pad_mode);
    }
    if (ret < 0) return ret;
    *siglen = static_cast<size_t>(ret);
    return 1;
}

// Mode 5 recovery: the digest and its hash identifier byte.
int x931_recover(EVP_PKEY_CTX* ctx, RSA_PKEY_CTX_DATA* d, const unsigned char* sig, size_t siglen, unsigned char* out) {
    if (!setup_tbuf(d, ctx)) return -1;
    int ret = RSA_decrypt_with_public(static_cast<int>(siglen), sig, d->tbuf, rsa_of(ctx), RSA_X931_PADDING);
    if (ret <= 0) return 0;
    // Drops the identifier, so ret is now both the digest length and the index of that byte. For
    // SHA-256, 33 bytes are recovered, tbuf[32] must be 0x34 and ret is 32.
    ret--;
    if (d->tbuf[ret] != x931_hash_id(EVP_MD_nid_of(d->md))) {
        raise(RSA_R_ALGORITHM_MISMATCH);
        return 0;
    }
    if (ret != EVP_MD_get_size(d->md)) {
        raise(RSA_R_INVALID_DIGEST_LENGTH);
        return 0;
    }
    // pkey_rsa_verify passes null and compares against tbuf, where the digest stays.
    if (out != nullptr) memcpy(out, d->tbuf, static_cast<size_t>(ret));
    return ret;
}

int pkey_rsa_verifyrecover(EVP_PKEY_CTX* ctx, unsigned char* rout, size_t* routlen, const unsigned char* sig,
                           size_t siglen) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    int ret;
    if (d->md != nullptr && d->pad_mode == RSA_X931_PADDING) {
        ret = x931_recover(ctx, d, sig, siglen, rout);
        if (ret <= 0) return ret;
    } else if (d->md != nullptr && d->pad_mode == RSA_PKCS1_PADDING) {
        size_t sltmp = 0;
        // No expected digest is given; the one found in the signature is written to rout and its
        // length to sltmp.
        if (varl_rsa_verify(EVP_MD_nid_of(d->md), nullptr, 0, rout, &sltmp, sig, siglen, rsa_of(ctx)) < 1) return 0;
        ret = static_cast<int>(sltmp);
    } else if (d->md != nullptr) {
        // With a digest set, only X9.31 and PKCS#1 v1.5 signatures can give it back.
        return -1;
    } else {
        ret = RSA_decrypt_with_public(static_cast<int>(siglen), sig, rout, rsa_of(ctx), d->pad_mode);
    }
    if (ret < 0) return ret;
    *routlen = static_cast<size_t>(ret);
    return 1;
}

int pkey_rsa_verify(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                    size_t tbslen) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    RSA* rsa = rsa_of(ctx);
    int rslen;
    if (d->md != nullptr) {
        // This path returns at once, before the length test below; the length of tbs is passed
        // along to the verification.
        if (d->pad_mode == RSA_PKCS1_PADDING)
            return RSA_verify_signature(EVP_MD_nid_of(d->md), tbs, static_cast<unsigned>(tbslen), sig,
                                        static_cast<unsigned>(siglen), rsa);
        if (tbslen != static_cast<size_t>(EVP_MD_get_size(d->md))) {
            raise(RSA_R_INVALID_DIGEST_LENGTH);
            return -1;
        }
        if (d->pad_mode == RSA_X931_PADDING) {
            rslen = x931_recover(ctx, d, sig, siglen, nullptr);
            if (rslen <= 0) return 0;
        } else if (d->pad_mode == RSA_PKCS1_PSS_PADDING) {
            if (!setup_tbuf(d, ctx)) return -1;
            // Only the raw public-key step is done here; the whole block goes to tbuf for the PSS
            // check that follows.
            if (RSA_decrypt_with_public(static_cast<int>(siglen), sig, d->tbuf, rsa, RSA_NO_PADDING) <= 0) return 0;
            return RSA_verify_PKCS1_PSS_mgf1(rsa, tbs, d->md, d->mgf1md, d->tbuf, d->saltlen) < 1 ? 0 : 1;
        } else {
            return -1;
        }
    } else {
        if (!setup_tbuf(d, ctx)) return -1;
        rslen = RSA_decrypt_with_public(static_cast<int>(siglen), sig, d->tbuf, rsa, d->pad_mode);
        if (rslen <= 0) return 0;
    }
    // The lengths must agree first, so the comparison never reads beyond the rslen bytes recovered
    // into tbuf. The comparison itself takes the same time wherever the bytes differ.
    return static_cast<size_t>(rslen) == tbslen && CRYPTO_compare_fixed_time(tbs, d->tbuf, tbslen) == 0 ? 1 : 0;
}

int rsa_pmeth_encrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    RSA* rsa = rsa_of(ctx);
    int ret;
    if (d->pad_mode == RSA_PKCS1_OAEP_PADDING) {
        const int k = RSA_query_modulus_bytes(rsa);
        if (!setup_tbuf(d, ctx)) return 0;
        // Builds a full block of k bytes in tbuf, which is why the encryption after it uses no
        // padding.
        if (!RSA_pad_OAEP_mgf1(d->tbuf, k, in, static_cast<int>(inlen), d->oaep_label, d->oaep_labellen, d->md,
                               d->mgf1md))
            return 0;
        ret = RSA_encrypt_with_public(k, d->tbuf, out, rsa, RSA_NO_PADDING);
    } else {
        ret = RSA_encrypt_with_public(static_cast<int>(inlen), in, out, rsa, d->pad_mode);
    }
    // A failure is 0: -1 would read as "not started" to EVP_PKEY_encrypt's callers.
    if (ret < 0) return 0;
    *outlen = static_cast<size_t>(ret);
    return 1;
}

int rsa_pmeth_decrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    RSA_PKEY_CTX_DATA* d = data_of(ctx);
    RSA* rsa = rsa_of(ctx);
    int ret;
    if (d->pad_mode == RSA_PKCS1_OAEP_PADDING) {
        if (!setup_tbuf(d, ctx)) return -1;
        // The raw block stays in tbuf and only the unpadded message reaches out.
        ret = RSA_decrypt_with_private(static_cast<int>(inlen), in, d->tbuf, rsa, RSA_NO_PADDING);
        // This tests the raw private-key step, before any padding has been looked at.
        if (ret <= 0) return ret;
        // ret is the block length and is also given as the room in out, so out must be able to
        // hold a full modulus length.
        ret = RSA_padding_check_PKCS1_OAEP_mgf1(out, ret, d->tbuf, ret, ret, d->oaep_label, d->oaep_labellen, d->md,
                                                d->mgf1md);
    } else {
        ret = RSA_decrypt_with_private(static_cast<int>(inlen), in, out, rsa, d->pad_mode);
    }
    // The length is written only for a success, chosen without a branch on
    // the padding check's result.
    namespace ct = tamzel::ct;
    const uint32_t r = static_cast<uint32_t>(ret);
    // An all-ones mask for success. A ret of 0 is a valid empty message: *outlen becomes 0 and the
    // result is 1. A ret of -1 leaves *outlen alone and is returned as -1.
    const uint32_t good = ~ct::msb_mask(r);  // ret >= 0
    *outlen = ct::select<size_t>(static_cast<size_t>(0) - (good & 1), static_cast<size_t>(r), *outlen);
    return static_cast<int>(ct::select<uint32_t>(good, 1u, r));
}

// Builds both method tables from one list, so they differ only where pss says so. An RSA-PSS key
// gets no recovery, encryption or decryption, and has pkey_pss_init run before signing and
// verifying.
constexpr EVP_PKEY_METH_OPS make(int id, bool pss) {
    EVP_PKEY_METH_OPS m{};
    m.pkey_id = id;
    m.flags = EVP_PKEY_FLAG_AUTOARGLEN;
    m.init = &rsa_pmeth_init;
    m.copy = &rsa_pmeth_copy;
    m.cleanup = &rsa_pmeth_cleanup;
    m.keygen = &rsa_pmeth_keygen;
    m.sign_init = pss ? &pkey_pss_init : nullptr;
    m.sign = &pkey_rsa_sign;
    m.verify_init = pss ? &pkey_pss_init : nullptr;
    m.verify = &pkey_rsa_verify;
    m.verify_recover = pss ? nullptr : &pkey_rsa_verifyrecover;
    m.encrypt = pss ? nullptr : &rsa_pmeth_encrypt;
    m.decrypt = pss ? nullptr : &rsa_pmeth_decrypt;
    m.ctrl = &pkey_rsa_ctrl;
    m.ctrl_str = &pkey_rsa_ctrl_str;
    return m;
}

// Constant objects with static lifetime, so the pointers returned below stay valid and must not be
// freed.
constexpr EVP_PKEY_METH_OPS kRsaMethod = make(6, false);
constexpr EVP_PKEY_METH_OPS kRsaPssMethod = make(kNidRsaPss, true);

}  // namespace

extern "C" {

const EVP_PKEY_METH_OPS* rsa_pmeth_record(void) { return &kRsaMethod; }
const EVP_PKEY_METH_OPS* rsa_pss_pmeth_record(void) { return &kRsaPssMethod; }

}  // extern "C"
