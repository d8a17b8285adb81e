// Encrypted content: the cipher filter shared by encrypted, enveloped and
// authenticated-enveloped data, and the encrypted-data body under a key the
// caller gives. A decryption key of the wrong length is replaced by a random
// one unless debugging is asked for, so that a wrong key shows only in the
// content and not as an error the sender could tell apart.
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/evp_impl.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/evp_filters.h"
#include "varnel/rand.h"

namespace {

using namespace tamzel::cms;

// Sets up the cipher filter through which content is encrypted or decrypted, and keeps the key and
// cipher that drive it in the encrypted-content record. Whether ec->cipher is set decides the
// direction: set means encrypt with it, null means decrypt with the algorithm named in the record.
// Setting a key only stores a copy, and the filter is built later from what was stored. Building
// it uses the key up, except for a random key made for encryption, which stays so that it can be
// wrapped for the recipients.
constexpr unsigned long kAeadCipher = 0x200000;
constexpr int kCtrlAeadSetTag = 17;
constexpr int kMaxIv = 16;
constexpr int kMinTag = 12;
constexpr int kMaxTag = 16;

}  // namespace

extern "C" {

int varl_cms_EncryptedContent_init(CMS_EncryptedContentInfo* ec, const EVP_CIPHER* cipher, const unsigned char* key,
                                   size_t keylen, const CMS_LIB_BINDING*) {
    ec->cipher = cipher;
    if (key != nullptr) {
        auto* copy = static_cast<unsigned char*>(VARL_malloc(keylen));
        if (copy == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        std::memcpy(copy, key, keylen);
        // The copy is made first, so a failed allocation leaves the old key in place, and passing
        // ec->key itself still works.
        drop_key(ec->key, ec->keylen);
        ec->key = copy;
    }
    ec->keylen = keylen;
    if (cipher != nullptr) {
        ASN1_OBJECT_destroy(ec->contentType);
        ec->contentType = OBJ_nid2obj(kNidData);
    }
    return 1;
}

int CMS_EncryptedData_set1_key(CMS_ContentInfo* cms, const EVP_CIPHER* cipher, const unsigned char* key,
                               size_t keylen) {
    if (key == nullptr || keylen == 0) {
        CMS_FAIL(CMS_R_NO_KEY);
        return 0;
    }
    // With a cipher, a new encrypted-data body is installed for encryption. Without one, the
    // object must already hold such a body, and the key is meant for decrypting it.
    if (cipher != nullptr) {
        auto* ed = reinterpret_cast<CMS_EncryptedData*>(ASN1_item_create(CMS_EncryptedData_item()));
        if (ed == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        set_body(cms, kNidEncryptedData, ed);
        ed->version = 0;
    } else if (type_nid(cms) != kNidEncryptedData || cms->d.encryptedData == nullptr) {
        CMS_FAIL(CMS_R_NOT_ENCRYPTED_DATA);
        return 0;
    }
    return varl_cms_EncryptedContent_init(cms->d.encryptedData->encryptedContentInfo, cipher, key, keylen,
                                          varl_cms_ctx_of(cms));
}

BIO* varl_cms_EncryptedContent_init_bio(CMS_EncryptedContentInfo* ec, const CMS_LIB_BINDING* ctx) {
    BIO* b = BIO_create(BIO_filter_cipher());
    if (b == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    EVP_CIPHER_CTX* cctx = nullptr;
    BIO_ctrl(b, BIO_CTRL_GET_CIPHER_CTX, 0, &cctx);
    // Read before ec->cipher can be cleared below, since the direction is needed up to the end.
    // The locals all stand above the first goto because C++ forbids jumping past an
    // initialisation.
    const bool enc = ec->cipher != nullptr;
    const EVP_CIPHER* cipher = ec->cipher;
    EVP_CIPHER* fetched = nullptr;
    unsigned char* tkey = nullptr;
    size_t tkeylen = 0;
    bool keep_key = false;
    bool ok = false;
    EVP_AEAD_ASN1_PARAMS aparams{};
    unsigned char iv[kMaxIv];
    const unsigned char* piv = nullptr;
    int ivlen = 0;
    int ctx_keylen = 0;

    // Failed lookups may leave errors although another lookup succeeds. The mark lets them be
    // discarded once a cipher is found, and kept as detail when none is.
    ERR_place_mark();
    if (enc) {
        // A caller's key is used once: processing the object again decrypts.
        if (ec->key != nullptr)
            ec->cipher = nullptr;
    } else {
        cipher = EVP_find_cipher_by_name(
            OBJ_nid2sn(OBJ_object_to_nid(ec->contentEncryptionAlgorithm->algorithm)));
    }
    if (cipher != nullptr) {
        fetched = EVP_CIPHER_obtain(varl_cms_ctx_libctx(ctx), EVP_CIPHER_name_of(cipher), varl_cms_ctx_propq(ctx));
        if (fetched != nullptr)
            cipher = fetched;
    }
    if (cipher == nullptr) {
        ERR_drop_last_mark();
        CMS_FAIL(CMS_R_UNKNOWN_CIPHER);
        goto done;
    }
    ERR_unwind_to_mark();
    // Only the cipher and direction are set here. IV length, key length and tag are handled on the
    // context next, and the key and IV follow in a second initialisation.
    if (cctx == nullptr || EVP_CipherInitEngine(cctx, cipher, nullptr, nullptr, nullptr, enc ? 1 : 0) <= 0) {
        CMS_FAIL(CMS_R_CIPHER_INITIALISATION_ERROR);
        goto done;
    }
    if (enc) {
        ASN1_OBJECT_destroy(ec->contentEncryptionAlgorithm->algorithm);
        ec->contentEncryptionAlgorithm->algorithm = OBJ_nid2obj(EVP_CIPHER_base_nid_of(cipher));
        ivlen = EVP_CIPHER_CTX_iv_length_of(cctx);
        if (ivlen < 0 || ivlen > kMaxIv) {
            CMS_FAIL(ERR_R_EVP_LIB);
            goto done;
        }
        if (ivlen > 0) {
            if (RAND_bytes_ex(varl_cms_ctx_libctx(ctx), iv, static_cast<size_t>(ivlen), 0) <= 0)
                goto done;
            piv = iv;
        }
    } else {
        if (evp_cipher_asn1_to_param_ex(cctx, ec->contentEncryptionAlgorithm->parameter, &aparams) <= 0) {
            CMS_FAIL(CMS_R_CIPHER_PARAMETER_INITIALISATION_ERROR);
            goto done;
        }
        if (EVP_CIPHER_flags_of(cipher) & kAeadCipher) {
            piv = aparams.iv;
            // The received tag has exactly the length the parameters name
            // (12 to 16 bytes): a shorter one would be checked only in part.
            if (aparams.tag_len < kMinTag || aparams.tag_len > kMaxTag ||
                ec->taglen != static_cast<size_t>(aparams.tag_len) ||
                EVP_CIPHER_CTX_ctrl(cctx, kCtrlAeadSetTag, static_cast<int>(ec->taglen), ec->tag) <= 0) {
                CMS_FAIL(CMS_R_CIPHER_AEAD_SET_TAG_ERROR);
                goto done;
            }
        }
    }
    ctx_keylen = EVP_CIPHER_CTX_key_length_of(cctx);
    if (ctx_keylen <= 0)
        goto done;
    // When decrypting, a random key is made even if a key is present, so the replacement is ready
    // before the length of the real one is looked at.
    if (!enc || ec->key == nullptr) {
        tkeylen = static_cast<size_t>(ctx_keylen);
        if ((tkey = static_cast<unsigned char*>(VARL_malloc(tkeylen))) == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            goto done;
        }
        if (EVP_CIPHER_CTX_random_key(cctx, tkey) <= 0)
            goto done;
    }
    // Without a key, encryption adopts the random one as its content key and keeps it. Decryption
    // adopts it too and empties the error queue, so a failed key recovery does not show here.
    if (ec->key == nullptr) {
        ec->key = tkey;
        ec->keylen = tkeylen;
        tkey = nullptr;
        tkeylen = 0;
        if (enc)
            keep_key = true;
        else
            ERR_empty_queue();
    }
    // A cipher with variable key length can accept another length. One fixed at 16 bytes refuses a
    // 24-byte key, which is an error when encrypting or debugging and leads to the random key
    // otherwise.
    if (ec->keylen != static_cast<size_t>(ctx_keylen) &&
        (ec->keylen > INT_MAX || EVP_CIPHER_CTX_set_key_length(cctx, static_cast<int>(ec->keylen)) <= 0)) {
        if (enc || ec->debug) {
            CMS_FAIL(CMS_R_INVALID_KEY_LENGTH);
            goto done;
        }
        // The recipient's key does not fit: go on with the random one.
        drop_key(ec->key, ec->keylen);
        ec->key = tkey;
        ec->keylen = tkeylen;
        tkey = nullptr;
        tkeylen = 0;
        ERR_empty_queue();
    }
    if (EVP_CipherInitEngine(cctx, nullptr, nullptr, ec->key, piv, enc ? 1 : 0) <= 0) {
        CMS_FAIL(CMS_R_CIPHER_INITIALISATION_ERROR);
        goto done;
    }
    if (enc) {
        X509_ALGOR* alg = ec->contentEncryptionAlgorithm;
        if (alg->parameter == nullptr && (alg->parameter = ASN1_TYPE_create()) == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            goto done;
        }
        if (EVP_CIPHER_flags_of(cipher) & kAeadCipher) {
            std::memcpy(aparams.iv, piv, static_cast<size_t>(ivlen));
            aparams.iv_len = ivlen;
            aparams.tag_len = EVP_CIPHER_CTX_tag_length_of(cctx);
            if (aparams.tag_len <= 0)
                goto done;
        }
        if (evp_cipher_param_to_asn1_ex(cctx, alg->parameter, &aparams) <= 0) {
            CMS_FAIL(CMS_R_CIPHER_PARAMETER_INITIALISATION_ERROR);
            goto done;
        }
        // A cipher that wrote no parameters leaves the type undefined, and the field is then
        // removed instead of being encoded.
        if (alg->parameter->type == V_ASN1_UNDEF) {
            ASN1_TYPE_destroy(alg->parameter);
            alg->parameter = nullptr;
        }
    }
    ok = true;
done:
    EVP_CIPHER_release(fetched);
    // The key outlives this call only if it was generated here for encryption and everything
    // succeeded.
    if (!ok || !keep_key)
        drop_key(ec->key, ec->keylen);
    drop_key(tkey, tkeylen);
    if (!ok) {
        BIO_release(b);
        return nullptr;
    }
    return b;
}

BIO* varl_cms_encrypted_data_bio(CMS_ContentInfo* cms) {
    CMS_EncryptedData* ed = cms->d.encryptedData;
    // The cipher must be tested before the filter is built, because building it with a caller's
    // key clears ec->cipher.
    if (ed->encryptedContentInfo->cipher != nullptr && ed->unprotectedAttrs != nullptr)
        ed->version = 2;
    return varl_cms_EncryptedContent_init_bio(ed->encryptedContentInfo, varl_cms_ctx_of(cms));
}

}  // extern "C"
