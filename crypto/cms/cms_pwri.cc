// Password recipients: the content key is wrapped under a key-encryption
// key derived from a pass phrase with PBKDF2. The wrapped block holds the
// key's length, the complements of its first three bytes, the key and
// random padding up to a whole number of cipher blocks (two at least), and
// is encrypted twice in a row in the cipher's chaining mode, so that every
// byte depends on every other.
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/constant_time.h"
#include "internal/evp_builtin_cipher.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "varnel/pkcs5.h"
#include "varnel/rand.h"

namespace {

using namespace tamzel::cms;

constexpr int kNidPwriKek = 893;
constexpr int kMaxBlock = 32;

// The wrapped length for a key of inlen bytes, the wrap written to out
// when out is given.
bool kek_wrap_and_pad(unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen, EVP_CIPHER_CTX* ctx,
                      const CMS_LIB_BINDING* binding) {
    const int b = EVP_CIPHER_CTX_block_size_of(ctx);
    if (b <= 0 || b > kMaxBlock)
        return false;
    const size_t blocklen = static_cast<size_t>(b);
    const size_t olen = ((inlen + blocklen + 3) / blocklen) * blocklen;
    // Fewer than three key bytes would leave the check bytes reading past
    // the key.
    if (olen < 2 * blocklen || inlen > 0xff || inlen < 3)
        return false;
    if (out == nullptr) {
        *outlen = olen;
        return true;
    }
    out[0] = static_cast<unsigned char>(inlen);
    out[1] = static_cast<unsigned char>(in[0] ^ 0xff);
    out[2] = static_cast<unsigned char>(in[1] ^ 0xff);
    out[3] = static_cast<unsigned char>(in[2] ^ 0xff);
    std::memcpy(out + 4, in, inlen);
    if (olen > inlen + 4 &&
        RAND_bytes_ex(varl_cms_ctx_libctx(binding), out + 4 + inlen, olen - 4 - inlen, 0) <= 0)
        return false;
    int n = 0;
    if (EVP_EncryptUpdate(ctx, out, &n, out, static_cast<int>(olen)) <= 0 ||
        EVP_EncryptUpdate(ctx, out, &n, out, static_cast<int>(olen)) <= 0)
        return false;
    *outlen = olen;
    return true;
}

// Undoes the wrap into out (inlen bytes of room): the key's length.
bool kek_unwrap_key(unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen, EVP_CIPHER_CTX* ctx) {
    const int b = EVP_CIPHER_CTX_block_size_of(ctx);
    const int ivlen = EVP_CIPHER_CTX_iv_length_of(ctx);
    if (b <= 0 || b > kMaxBlock || ivlen < 0 || ivlen > kMaxBlock || inlen > INT_MAX)
        return false;
    const size_t blocklen = static_cast<size_t>(b);
    if (inlen < 2 * blocklen || inlen % blocklen != 0)
        return false;
    unsigned char iv[kMaxBlock];
    if (ivlen > 0 && EVP_CIPHER_CTX_copy_working_iv(ctx, iv, static_cast<size_t>(ivlen)) <= 0)
        return false;
    auto* tmp = static_cast<unsigned char*>(VARL_malloc(inlen));
    if (tmp == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    const int n = static_cast<int>(inlen);
    const int bl = b;
    int outl = 0;
    bool ok = false;
    // The last two blocks first: the last comes out stripped of the outer
    // pass; decrypting it sets the chaining value for the rest.
    if (EVP_DecryptUpdate(ctx, tmp + inlen - 2 * blocklen, &outl, in + inlen - 2 * blocklen, 2 * bl) > 0 &&
        EVP_DecryptUpdate(ctx, tmp, &outl, tmp + inlen - blocklen, bl) > 0 &&
        EVP_DecryptUpdate(ctx, tmp, &outl, in, n - bl) > 0 &&
        EVP_DecryptInitEngine(ctx, nullptr, nullptr, nullptr, ivlen > 0 ? iv : nullptr) > 0 &&
        EVP_DecryptUpdate(ctx, tmp, &outl, tmp, n) > 0) {
        // Every check byte is looked at, whatever the first ones say, and
        // the verdict is reached without a branch; only it and the key's
        // length (public once the key is taken) are declassified.
        namespace ct = tamzel::ct;
        const uint32_t check = (tmp[1] ^ tmp[4]) & (tmp[2] ^ tmp[5]) & (tmp[3] ^ tmp[6]);
        size_t len = tmp[0];
        uint32_t good = ct::eq<uint32_t>(check, 0xff) & ct::ge<uint32_t>(static_cast<uint32_t>(len), 4) &
                        ct::ge<uint32_t>(static_cast<uint32_t>(inlen), static_cast<uint32_t>(len) + 4);
        varl_ffc_declassify_bytes(&good, sizeof good);
        if (good != 0) {
            varl_ffc_declassify_bytes(&len, sizeof len);
            std::memcpy(out, tmp + 4, len);
            *outlen = len;
            ok = true;
        }
    }
    VARL_clear_free(tmp, inlen);
    return ok;
}

}  // namespace

extern "C" {

CMS_RecipientInfo* CMS_add0_recipient_password(CMS_ContentInfo* cms, int iter, int wrap_nid, int, unsigned char* pass,
                                               long passlen, const EVP_CIPHER* kekciph) {
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    VARNEL_PTR_STACK* ris = ec != nullptr ? CMS_get0_recipient_list(cms) : nullptr;
    if (ris == nullptr)
        return nullptr;
    const CMS_LIB_BINDING* binding = varl_cms_ctx_of(cms);
    if (wrap_nid <= 0)
        wrap_nid = kNidPwriKek;
    if (kekciph == nullptr)
        kekciph = ec->cipher;
    if (kekciph == nullptr) {
        CMS_FAIL(CMS_R_NO_CIPHER);
        return nullptr;
    }
    if (wrap_nid != kNidPwriKek) {
        CMS_FAIL(CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);
        return nullptr;
    }
    CMS_RecipientInfo* ri = nullptr;
    CMS_PasswordRecipientInfo* pwri = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    ASN1_STRING* packed = nullptr;
    unsigned char iv[kMaxBlock];
    int ivlen = 0;
    X509_ALGOR* encalg = X509_ALGOR_create();
    if (encalg == nullptr || (ctx = EVP_CIPHER_CTX_alloc()) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto err;
    }
    if (EVP_EncryptInitEngine(ctx, kekciph, nullptr, nullptr, nullptr) <= 0 ||
        (ivlen = EVP_CIPHER_CTX_iv_length_of(ctx)) < 0 || ivlen > static_cast<int>(sizeof iv)) {
        CMS_FAIL(ERR_R_EVP_LIB);
        goto err;
    }
    // The wrap runs the cipher twice over its own output and the unwrap
    // undoes that block by block: only a chaining block cipher can be
    // opened again. Another mode (the default KEK of OFB, CTR or GCM
    // content) would make a recipient no pass phrase opens.
    if ((EVP_CIPHER_mode_of(EVP_CIPHER_CTX_cipher_of(ctx)) & EVP_CIPH_MODE) != tamzel::evp::builtin::kCbc) {
        CMS_FAIL(CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);
        goto err;
    }
    if (ivlen > 0) {
        if (RAND_bytes_ex(varl_cms_ctx_libctx(binding), iv, static_cast<size_t>(ivlen), 0) <= 0)
            goto err;
        if (EVP_EncryptInitEngine(ctx, nullptr, nullptr, nullptr, iv) <= 0) {
            CMS_FAIL(ERR_R_EVP_LIB);
            goto err;
        }
        if ((encalg->parameter = ASN1_TYPE_create()) == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            goto err;
        }
        if (EVP_CIPHER_write_asn1_params(ctx, encalg->parameter) <= 0) {
            CMS_FAIL(CMS_R_CIPHER_PARAMETER_INITIALISATION_ERROR);
            goto err;
        }
    }
    ASN1_OBJECT_destroy(encalg->algorithm);
    encalg->algorithm = OBJ_nid2obj(EVP_CIPHER_base_nid_of(EVP_CIPHER_CTX_cipher_of(ctx)));
    EVP_CIPHER_CTX_dispose(ctx);
    ctx = nullptr;

    ri = reinterpret_cast<CMS_RecipientInfo*>(ASN1_item_create(CMS_RecipientInfo_item()));
    if (ri != nullptr)
        ri->d.pwri = pwri =
            reinterpret_cast<CMS_PasswordRecipientInfo*>(ASN1_item_create(CMS_PasswordRecipientInfo_item()));
    if (pwri == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto err;
    }
    ri->type = CMS_RECIPINFO_PASS;
    pwri->cms_ctx = binding;
    if ((packed = ASN1_item_pack(encalg, X509_ALGOR_item(), nullptr)) == nullptr ||
        !X509_ALGOR_assign(pwri->keyEncryptionAlgorithm, OBJ_nid2obj(kNidPwriKek), V_ASN1_SEQUENCE, packed)) {
        ASN1_STRING_destroy(packed);
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto err;
    }
    X509_ALGOR_destroy(encalg);
    encalg = nullptr;
    X509_ALGOR_destroy(pwri->keyDerivationAlgorithm);
    if ((pwri->keyDerivationAlgorithm = PKCS5_pbkdf2_set_ex(iter, nullptr, 0, -1, -1, varl_cms_ctx_libctx(binding))) ==
        nullptr)
        goto err;
    pwri->pass = pass;
    pwri->passlen = pass != nullptr && passlen < 0 ? std::strlen(reinterpret_cast<const char*>(pass))
                                                   : static_cast<size_t>(passlen < 0 ? 0 : passlen);
    pwri->version = 0;
    if (VARNEL_sk_append(ris, ri) <= 0) {
        pwri->pass = nullptr;
        pwri->passlen = 0;
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto err;
    }
    return ri;
err:
    EVP_CIPHER_CTX_dispose(ctx);
    X509_ALGOR_destroy(encalg);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(ri), CMS_RecipientInfo_item());
    return nullptr;
}

int CMS_RecipientInfo_set0_password(CMS_RecipientInfo* ri, unsigned char* pass, long passlen) {
    if (ri->type != CMS_RECIPINFO_PASS) {
        CMS_FAIL(CMS_R_NOT_PWRI);
        return 0;
    }
    CMS_PasswordRecipientInfo* pwri = ri->d.pwri;
    // The recipient owns its pass phrase: one it held before is wiped.
    if (pwri->pass != pass)
        drop_key(pwri->pass, pwri->passlen);
    pwri->pass = pass;
    pwri->passlen = pass != nullptr && passlen < 0 ? std::strlen(reinterpret_cast<const char*>(pass))
                                                   : static_cast<size_t>(passlen < 0 ? 0 : passlen);
    return 1;
}

int varl_cms_RecipientInfo_pwri_crypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri, int encrypt) {
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr)
        return 0;
    CMS_PasswordRecipientInfo* pwri = ri->d.pwri;
    const CMS_LIB_BINDING* binding = varl_cms_ctx_of(cms);
    if (pwri->pass == nullptr) {
        CMS_FAIL(CMS_R_NO_PASSWORD);
        return 0;
    }
    const X509_ALGOR* algtmp = pwri->keyEncryptionAlgorithm;
    if (algtmp == nullptr || OBJ_object_to_nid(algtmp->algorithm) != kNidPwriKek) {
        CMS_FAIL(CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);
        return 0;
    }
    auto* kekalg = static_cast<X509_ALGOR*>(ASN1_TYPE_decode_sequence(X509_ALGOR_item(), algtmp->parameter));
    if (kekalg == nullptr) {
        CMS_FAIL(CMS_R_INVALID_KEY_ENCRYPTION_PARAMETER);
        return 0;
    }
    int ok = 0;
    unsigned char* key = nullptr;
    size_t keylen = 0;
    size_t cap = 0;
    EVP_CIPHER_CTX* kekctx = nullptr;
    EVP_CIPHER* kekcipher = nullptr;
    char name[kNameBuffer];
    if (OBJ_object_to_text(name, sizeof name, kekalg->algorithm, 0) <= 0 ||
        (kekcipher = EVP_CIPHER_obtain(varl_cms_ctx_libctx(binding), name, varl_cms_ctx_propq(binding))) ==
            nullptr) {
        CMS_FAIL(CMS_R_UNKNOWN_CIPHER);
        goto done;
    }
    if ((kekctx = EVP_CIPHER_CTX_alloc()) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (EVP_CipherInitEngine(kekctx, kekcipher, nullptr, nullptr, nullptr, encrypt) <= 0)
        goto done;
    if (EVP_CIPHER_read_asn1_params(kekctx, kekalg->parameter) <= 0) {
        CMS_FAIL(CMS_R_CIPHER_PARAMETER_INITIALISATION_ERROR);
        goto done;
    }
    // A received recipient without key derivation cannot be worked.
    if (pwri->keyDerivationAlgorithm == nullptr || pwri->passlen > INT_MAX) {
        CMS_FAIL(CMS_R_INVALID_KEY_ENCRYPTION_PARAMETER);
        goto done;
    }
    if (EVP_PBE_CipherInit_ex(pwri->keyDerivationAlgorithm->algorithm, reinterpret_cast<const char*>(pwri->pass),
                              static_cast<int>(pwri->passlen), pwri->keyDerivationAlgorithm->parameter, kekctx,
                              encrypt, varl_cms_ctx_libctx(binding), varl_cms_ctx_propq(binding)) <= 0) {
        CMS_FAIL(ERR_R_EVP_LIB);
        goto done;
    }
    // Whole blocks in and out: no padding (set once the key is in place,
    // which may set the context up afresh).
    EVP_CIPHER_CTX_choose_padding(kekctx, 0);
    if (encrypt) {
        if (!kek_wrap_and_pad(nullptr, &cap, ec->key, ec->keylen, kekctx, binding) || cap > INT_MAX)
            goto done;
        if ((key = static_cast<unsigned char*>(VARL_malloc(cap))) == nullptr)
            goto done;
        if (!kek_wrap_and_pad(key, &keylen, ec->key, ec->keylen, kekctx, binding))
            goto done;
        ASN1_STRING_adopt(pwri->encryptedKey, key, static_cast<int>(keylen));
        key = nullptr;
        ok = 1;
    } else {
        cap = static_cast<size_t>(pwri->encryptedKey->length);
        if ((key = static_cast<unsigned char*>(VARL_malloc(cap > 0 ? cap : 1))) == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            goto done;
        }
        if (!kek_unwrap_key(key, &keylen, pwri->encryptedKey->data, cap, kekctx)) {
            CMS_FAIL(CMS_R_UNWRAP_FAILURE);
            goto done;
        }
        drop_key(ec->key, ec->keylen);
        ec->key = key;
        ec->keylen = keylen;
        key = nullptr;
        ok = 1;
    }
done:
    EVP_CIPHER_release(kekcipher);
    EVP_CIPHER_CTX_dispose(kekctx);
    X509_ALGOR_destroy(kekalg);
    VARL_clear_free(key, cap);
    return ok;
}

}  // extern "C"
