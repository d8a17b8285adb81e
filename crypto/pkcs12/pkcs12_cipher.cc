// The buffer cipher every encrypted part of a container goes through (the
// scheme an algorithm identifier names), objects encrypted and decrypted as
// DER, and PKCS#8 private keys sealed and opened (shrouded key bags).
#include <climits>

#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/mem.h"
#include "varnel/err.h"
#include "varnel/asn1t.h"
#include "varnel/evp.h"

namespace {

using tamzel::pkcs12::nid_of;

// Cipher flag that mac_length tests to tell whether a tag travels with the ciphertext.
constexpr unsigned long kCipherWithMac = 0x2000000;
// Control codes for EVP_CIPHER_CTX_ctrl: the length is asked for in mac_length, the expected tag
// is set before decrypting, and the computed tag is fetched after encrypting.
constexpr int kCtrlGetTag = 16, kCtrlSetTag = 17, kCtrlMacLength = 22;
// Caps the tag length in mac_length and, doubled, sets the headroom of 128 bytes that
// PKCS12_pbe_crypt_ex keeps below INT_MAX.
constexpr int kMaxBlock = 64;

// Ties the cipher context to a scope, so the many early returns of PKCS12_pbe_crypt_ex need no
// clean-up of their own. Copying is deleted because two owners would dispose of the same context
// twice. Allocation can fail, so ctx has to be checked before use.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ~CipherCtx() { EVP_CIPHER_CTX_dispose(ctx); }
    CipherCtx() = default;
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
};

// The iteration count an identifier read from a container asks for, when
// it has one: PBES1 and PKCS#12 parameters, or PBES2 with PBKDF2.
bool iterations_of(const X509_ALGOR* alg, long* iter) {
    if (alg == nullptr || alg->parameter == nullptr)
        return false;
    if (nid_of(alg->algorithm) != tamzel::pkcs12::kNidPbes2) {
        // The parameters of anything but PBES2 are simply tried as a PBEPARAM. The mark throws
        // away the errors of a failed try, which only means that no count was found. A missing
        // count is read as 1, the same value PKCS12_PBE_keyivgen_ex derives with.
        ERR_place_mark();
        auto* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_decode_sequence(PBEPARAM_item(), alg->parameter));
        ERR_unwind_to_mark();
        if (pbe == nullptr)
            return false;
        *iter = pbe->iter != nullptr ? ASN1_INTEGER_value(pbe->iter) : 1;
        PBEPARAM_destroy(pbe);
        return true;
    }
    ERR_place_mark();
    auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_decode_sequence(PBE2PARAM_item(), alg->parameter));
    PBKDF2PARAM* kdf = nullptr;
    // In PBES2 the count sits one level deeper: keyfunc is itself an algorithm identifier with its
    // own parameters. With another key function kdf stays NULL and no count is reported.
    if (pbe2 != nullptr && pbe2->keyfunc != nullptr && nid_of(pbe2->keyfunc->algorithm) == tamzel::pkcs12::kNidPbkdf2)
        kdf = static_cast<PBKDF2PARAM*>(ASN1_TYPE_decode_sequence(PBKDF2PARAM_item(), pbe2->keyfunc->parameter));
    ERR_unwind_to_mark();
    // The count has to be read before the destroy calls, since kdf->iter belongs to kdf.
    const bool found = kdf != nullptr && kdf->iter != nullptr;
    if (found)
        *iter = ASN1_INTEGER_value(kdf->iter);
    PBKDF2PARAM_destroy(kdf);
    PBE2PARAM_destroy(pbe2);
    return found;
}

// The output of a cipher that carries its own MAC grows by the tag when
// encrypting; decrypting, the tag is the input's tail.
bool mac_length(EVP_CIPHER_CTX* ctx, int* len) {
    *len = 0;
    // A cipher without the flag is a success with length 0, which callers take as no tag to
    // handle.
    const EVP_CIPHER* c = EVP_CIPHER_CTX_cipher_of(ctx);
    if (c == nullptr || !(EVP_CIPHER_flags_of(c) & kCipherWithMac))
        return true;
    // A longer tag would exceed the room that PKCS12_pbe_crypt_ex reserves when it limits its
    // input length, so it is refused rather than cut.
    if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlMacLength, 0, len) < 0 || *len < 0 || *len > kMaxBlock) {
        PKCS12_FAIL(ERR_R_INTERNAL_ERROR);
        return false;
    }
    return true;
}

}  // namespace

namespace tamzel::pkcs12 {

// Tries a fetch by the NID's short name first, then the built-in table. *fetched is set only for a
// fetched cipher; the caller must release it, and not before the last use of the returned pointer.
// NULL is an ordinary answer, used by PKCS12_SAFEBAG_encrypt_key_ex to recognise a NID that names
// a password scheme, so the errors of the lookup are dropped.
const EVP_CIPHER* cipher_of_nid(int nid, VARL_LIBRARY_CONTEXT* libctx, const char* propq, EVP_CIPHER** fetched) {
    *fetched = nullptr;
    const char* sn = OBJ_nid2sn(nid);
    if (sn == nullptr)
        return nullptr;
    ERR_place_mark();
    *fetched = EVP_CIPHER_obtain(libctx, sn, propq);
    const EVP_CIPHER* c = *fetched != nullptr ? *fetched : EVP_find_cipher_by_name(sn);
    ERR_unwind_to_mark();
    return c;
}

}  // namespace tamzel::pkcs12

extern "C" {

// Runs the whole input through the cipher in one go, encrypting when en_de is nonzero, and returns
// a new buffer for the caller to free. *data receives the same pointer as the return value, so it
// must be freed only once. Both data and datalen may be NULL, and neither is written on failure.
unsigned char* PKCS12_pbe_crypt_ex(const X509_ALGOR* algor, const char* pass, int passlen, const unsigned char* in,
                                   int inlen, unsigned char** data, int* datalen, int en_de,
                                   VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    CipherCtx c;
    // The upper limit keeps the size computed below from overflowing an int: the largest input
    // still leaves 128 bytes for one cipher block and a tag of up to 64.
    if (c.ctx == nullptr || inlen < 0 || inlen > INT_MAX - 2 * kMaxBlock) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (algor == nullptr) {
        PKCS12_FAIL(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // Counts from outside are held to the limit before any derivation.
    long iter = 0;
    if (en_de == 0 && iterations_of(algor, &iter) && !tamzel::pkcs12::iterations_acceptable(iter, __func__))
        return nullptr;
    // Derives the key and sets up the context. It has to come before mac_length, which asks the
    // context for its cipher.
    if (!EVP_PBE_CipherInit_ex(algor->algorithm, pass, passlen, algor->parameter, c.ctx, en_de, libctx, propq))
        return nullptr;
    int maclen = 0;
    if (!mac_length(c.ctx, &maclen))
        return nullptr;
    if (en_de == 0 && maclen > 0) {
        // The tag is split off the end before decrypting. With 48 bytes of input and a 16-byte
        // tag, inlen drops to 32 and the tag is read from in + 32. Input shorter than the tag
        // would make inlen negative.
        if (inlen < maclen) {
            PKCS12_FAIL(PKCS12_R_UNSUPPORTED_PKCS12_MODE);
            return nullptr;
        }
        inlen -= maclen;
        // The expected tag must be in place before the final step, which is where a mismatch can
        // be reported.
        if (EVP_CIPHER_CTX_ctrl(c.ctx, kCtrlSetTag, maclen, const_cast<unsigned char*>(in + inlen)) < 0) {
            PKCS12_FAIL(ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
    }
    // One extra block covers the padding. Encrypting 20 bytes with a 16-byte block and no tag
    // reserves 36 and fills 32. The allocation is at least one byte, so a NULL result always means
    // failure and not an empty request.
    const int room = inlen + EVP_CIPHER_CTX_block_size_of(c.ctx) + (en_de ? maclen : 0);
    auto* out = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(room > 0 ? room : 1)));
    if (out == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    int n = 0, last = 0;
    if (!EVP_CipherProcess(c.ctx, out, &n, in, inlen)) {
        // Part of the plaintext may already be in the buffer when decrypting, so it is wiped over
        // its full size and not just freed.
        VARL_clear_free(out, static_cast<size_t>(room > 0 ? room : 1));
        PKCS12_FAIL(ERR_R_EVP_LIB);
        return nullptr;
    }
    // Padding is checked here when decrypting, so this is where a wrong password usually shows.
    // The hint in the error depends on passlen alone: 0 gives "empty password", any other length,
    // -1 included, the other text.
    if (!EVP_CipherComplete(c.ctx, out + n, &last)) {
        VARL_clear_free(out, static_cast<size_t>(room > 0 ? room : 1));
        VARL_RAISE_DATA(ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR, "%s",
                        passlen != 0 ? "maybe wrong password" : "empty password");
        return nullptr;
    }
    n += last;
    if (en_de && maclen > 0) {
        // The tag goes directly behind the ciphertext, where the decrypting branch above expects
        // it.
        if (EVP_CIPHER_CTX_ctrl(c.ctx, kCtrlGetTag, maclen, out + n) < 0) {
            VARL_clear_free(out, static_cast<size_t>(room));
            PKCS12_FAIL(ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        n += maclen;
    }
    if (datalen != nullptr)
        *datalen = n;
    if (data != nullptr)
        *data = out;
    return out;
}

unsigned char* PKCS12_pbe_crypt_default(const X509_ALGOR* algor, const char* pass, int passlen,
                                        const unsigned char* in, int inlen, unsigned char** data, int* datalen,
                                        int en_de) {
    return PKCS12_pbe_crypt_ex(algor, pass, passlen, in, inlen, data, datalen, en_de, nullptr, nullptr);
}

// Decrypts the octets and decodes them as the structure that the item describes, returned for the
// caller to release. A nonzero zbuf wipes the decrypted bytes before they are freed, for content
// such as private keys.
void* PKCS12_item_decrypt_d2i_ex(const X509_ALGOR* algor, const ASN1_ITEM_DEF* it, const char* pass, int passlen,
                                 const ASN1_OCTET_STRING* oct, int zbuf, VARL_LIBRARY_CONTEXT* libctx,
                                 const char* propq) {
    if (oct == nullptr) {
        PKCS12_FAIL(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    int outlen = 0;
    unsigned char* out = PKCS12_pbe_crypt_ex(algor, pass, passlen, oct->data, oct->length, nullptr, &outlen, 0,
                                             libctx, propq);
    if (out == nullptr)
        return nullptr;
    // Decoding moves p forward, so out is kept apart for the length comparison and for freeing.
    const unsigned char* p = out;
    ASN1_VALUE* ret = ASN1_item_decode_ex(nullptr, &p, outlen, it, libctx, propq);
    // Bytes after the structure mean a wrong key whose padding happened to
    // check out.
    if (ret != nullptr && p != out + outlen) {
        ASN1_item_release(ret, it);
        ret = nullptr;
    }
    // Reached both when decoding failed and when trailing bytes caused the structure to be
    // dropped, so both are reported as the same decode error.
    if (ret == nullptr)
        PKCS12_FAIL(PKCS12_R_DECODE_ERROR);
    if (zbuf)
        VARL_clear_free(out, static_cast<size_t>(outlen));
    else
        VARL_free(out);
    return ret;
}

void* PKCS12_item_decrypt_d2i_default(const X509_ALGOR* algor, const ASN1_ITEM_DEF* it, const char* pass,
                                      int passlen, const ASN1_OCTET_STRING* oct, int zbuf) {
    return PKCS12_item_decrypt_d2i_ex(algor, it, pass, passlen, oct, zbuf, nullptr, nullptr);
}

// Encodes the object as DER and encrypts it into a new octet string owned by the caller. The
// object itself is only read; zbuf concerns the temporary encoding.
ASN1_OCTET_STRING* PKCS12_item_i2d_encrypt_ex(X509_ALGOR* algor, const ASN1_ITEM_DEF* it, const char* pass,
                                              int passlen, void* obj, int zbuf, VARL_LIBRARY_CONTEXT* ctx,
                                              const char* propq) {
    ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_create();
    if (oct == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    unsigned char* in = nullptr;
    const int inlen = ASN1_item_encode(static_cast<const ASN1_VALUE*>(obj), &in, it);
    // An empty encoding is treated as a failure too, so nothing of length 0 is passed on for
    // encryption.
    if (inlen <= 0 || in == nullptr) {
        ASN1_STRING_destroy(oct);
        VARL_free(in);
        PKCS12_FAIL(PKCS12_R_ENCODE_ERROR);
        return nullptr;
    }
    unsigned char* data = nullptr;
    int len = 0;
    if (PKCS12_pbe_crypt_ex(algor, pass, passlen, in, inlen, &data, &len, 1, ctx, propq) == nullptr) {
        ASN1_STRING_destroy(oct);
        oct = nullptr;
        PKCS12_FAIL(PKCS12_R_ENCRYPT_ERROR);
    } else {
        // The octet string takes over data without copying it, so data must not be freed here.
        ASN1_STRING_adopt(oct, data, len);
    }
    // Runs after success and failure alike, because the unencrypted encoding exists in both cases.
    if (zbuf)
        VARL_clear_free(in, static_cast<size_t>(inlen));
    else
        VARL_free(in);
    return oct;
}

ASN1_OCTET_STRING* PKCS12_item_i2d_encrypt_default(X509_ALGOR* algor, const ASN1_ITEM_DEF* it, const char* pass,
                                                   int passlen, void* obj, int zbuf) {
    return PKCS12_item_i2d_encrypt_ex(algor, it, pass, passlen, obj, zbuf, nullptr, nullptr);
}

// Encrypts the key structure and wraps the result together with its algorithm identifier. On
// success the returned object owns pbe; on failure pbe is still the caller's, which
// PKCS8_encrypt_ex relies on when it frees it.
X509_SIG* PKCS8_set0_pbe_ex(const char* pass, int passlen, PKCS8_PRIV_KEY_INFO* p8inf, X509_ALGOR* pbe,
                            VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    if (p8inf == nullptr || pbe == nullptr) {
        PKCS12_FAIL(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    ASN1_OCTET_STRING* enckey =
        PKCS12_item_i2d_encrypt_ex(pbe, PKCS8_PRIV_KEY_INFO_item(), pass, passlen, p8inf, 1, ctx, propq);
    if (enckey == nullptr) {
        PKCS12_FAIL(PKCS12_R_ENCRYPT_ERROR);
        return nullptr;
    }
    X509_SIG* p8 = X509_SIG_create();
    if (p8 == nullptr) {
        ASN1_STRING_destroy(enckey);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // A new X509_SIG may bring its own algor and digest, which would leak if merely overwritten.
    // Nothing from here on can fail, so pbe changes owner only once success is certain.
    X509_ALGOR_destroy(p8->algor);
    p8->algor = pbe;
    ASN1_STRING_destroy(p8->digest);
    p8->digest = enckey;
    return p8;
}

X509_SIG* PKCS8_set0_pbe_default(const char* pass, int passlen, PKCS8_PRIV_KEY_INFO* p8inf, X509_ALGOR* pbe) {
    return PKCS8_set0_pbe_ex(pass, passlen, p8inf, pbe, nullptr, nullptr);
}

// pbe_nid selects the scheme. With -1 it is PBES2 around the given cipher, with the NID of a PRF
// it is PBES2 using that PRF, and with any other NID it is a scheme that fixes its own cipher. The
// first two therefore refuse a NULL cipher, while the last ignores the argument.
X509_SIG* PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER* cipher, const char* pass, int passlen, unsigned char* salt,
                           int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq) {
    X509_ALGOR* pbe = nullptr;
    if (pbe_nid == -1) {
        if (cipher == nullptr) {
            PKCS12_FAIL(ERR_R_PASSED_NULL_PARAMETER);
            return nullptr;
        }
        pbe = PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, -1, libctx);
    } else {
        // The lookup is only a question, so a miss must leave no error behind. Each branch has to
        // settle the mark: a hit drops it, a miss unwinds to it.
        ERR_place_mark();
        if (EVP_PBE_lookup(EVP_PBE_TYPE_PRF, pbe_nid, nullptr, nullptr, nullptr)) {
            ERR_drop_last_mark();
            if (cipher == nullptr) {
                PKCS12_FAIL(ERR_R_PASSED_NULL_PARAMETER);
                return nullptr;
            }
            pbe = PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, pbe_nid, libctx);
        } else {
            ERR_unwind_to_mark();
            pbe = PKCS5_pbe_set_ex(pbe_nid, iter, salt, saltlen, libctx);
        }
    }
    if (pbe == nullptr) {
        PKCS12_FAIL(ERR_R_ASN1_LIB);
        return nullptr;
    }
    X509_SIG* p8sig = PKCS8_set0_pbe_ex(pass, passlen, p8, pbe, libctx, propq);
    // The identifier was handed over only if the call succeeded; freeing it in the other case as
    // well would leave p8sig with a dangling algor.
    if (p8sig == nullptr)
        X509_ALGOR_destroy(pbe);
    return p8sig;
}

X509_SIG* PKCS8_encrypt_default(int pbe_nid, const EVP_CIPHER* cipher, const char* pass, int passlen,
                                unsigned char* salt, int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8) {
    return PKCS8_encrypt_ex(pbe_nid, cipher, pass, passlen, salt, saltlen, iter, p8, nullptr, nullptr);
}

// The digest field holds the encrypted key, not a hash. The wipe flag is passed as 1 because the
// decrypted bytes are a private key.
PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_sig_ex(const X509_SIG* p8, const char* pass, int passlen,
                                          VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    if (p8 == nullptr) {
        PKCS12_FAIL(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return static_cast<PKCS8_PRIV_KEY_INFO*>(
        PKCS12_item_decrypt_d2i_ex(p8->algor, PKCS8_PRIV_KEY_INFO_item(), pass, passlen, p8->digest, 1, ctx, propq));
}

PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_sig(const X509_SIG* p8, const char* pass, int passlen) {
    return PKCS8_decrypt_sig_ex(p8, pass, passlen, nullptr, nullptr);
}

// The shrouded key is borrowed from the bag and is not freed here. When the bag yields none, the
// result is NULL without a decryption attempt.
PKCS8_PRIV_KEY_INFO* PKCS12_SAFEBAG_decrypt_key_ex(const PKCS12_SAFEBAG* bag, const char* pass, int passlen,
                                                   VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    const X509_SIG* p8 = PKCS12_SAFEBAG_view_shrouded_key(bag);
    return p8 != nullptr ? PKCS8_decrypt_sig_ex(p8, pass, passlen, ctx, propq) : nullptr;
}

PKCS8_PRIV_KEY_INFO* PKCS12_SAFEBAG_decrypt_key(const PKCS12_SAFEBAG* bag, const char* pass, int passlen) {
    return PKCS12_SAFEBAG_decrypt_key_ex(bag, pass, passlen, nullptr, nullptr);
}

// The NID may name either a cipher or a complete password scheme. The AES-256-CBC default of
// PKCS12_create_ex resolves to a cipher and so becomes PBES2; a NID that has no cipher is handed
// on as the scheme itself.
PKCS12_SAFEBAG* PKCS12_SAFEBAG_encrypt_key_ex(int pbe_nid, const char* pass, int passlen, unsigned char* salt,
                                              int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8inf,
                                              VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    EVP_CIPHER* fetched = nullptr;
    const EVP_CIPHER* cipher = tamzel::pkcs12::cipher_of_nid(pbe_nid, ctx, propq, &fetched);
    X509_SIG* p8 = cipher != nullptr
                       ? PKCS8_encrypt_ex(-1, cipher, pass, passlen, salt, saltlen, iter, p8inf, ctx, propq)
                       : PKCS8_encrypt_ex(pbe_nid, nullptr, pass, passlen, salt, saltlen, iter, p8inf, ctx, propq);
    // Released only now because cipher can be this same pointer and is in use until the encryption
    // is done.
    EVP_CIPHER_release(fetched);
    if (p8 == nullptr)
        return nullptr;
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create0_pkcs8(p8);
    // The bag owns p8 once it exists, so p8 is freed here only when no bag was made.
    if (bag == nullptr)
        X509_SIG_destroy(p8);
    return bag;
}

PKCS12_SAFEBAG* PKCS12_SAFEBAG_encrypt_key(int pbe_nid, const char* pass, int passlen, unsigned char* salt,
                                           int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8inf) {
    return PKCS12_SAFEBAG_encrypt_key_ex(pbe_nid, pass, passlen, salt, saltlen, iter, p8inf, nullptr, nullptr);
}

}  // extern "C"
