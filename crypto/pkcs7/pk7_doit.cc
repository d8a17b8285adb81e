// Content processing of PKCS#7 messages: the chain of digest and cipher
// filters that content is written through (and the content key encrypted
// to every recipient), finishing a message once its content has passed
// (digests, signatures, the content itself), the chain that decrypts and
// digests received content, and the check of one signer after the
// content was read.
#include <climits>
#include <cstring>

#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "crypto/pkcs7/pk7_local.h"
#include "internal/pkcs7.h"
#include "internal/wiped.h"
#include "internal/x509_attribute.h"
#include "varnel/asn1t.h"
#include "varnel/buffer.h"
#include "varnel/evp_filters.h"
#include "varnel/objects.h"
#include "varnel/pkey_ops.h"
#include "varnel/rand.h"
#include "varnel/signature.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

// Must equal the number pk7_attr.cc adds the signing time under, or sign_signer would miss a time
// already present and replace it.
constexpr int kNidSigningTime = 52;
// Sizes of the buffers in start_content_cipher, which refuses a cipher with a longer key or IV
// before anything is written to them.
constexpr int kMaxKey = 64;
constexpr int kMaxIv = 16;

using tamzel::pkcs7::nid_of;

VARL_LIBRARY_CONTEXT* libctx_of(const PKCS7_LIB_BINDING* ctx) { return varl_pkcs7_ctx_libctx(ctx); }
const char* propq_of(const PKCS7_LIB_BINDING* ctx) { return varl_pkcs7_ctx_propq(ctx); }

// A method fetched by the name of an algorithm identifier, else the
// built-in record of that name; a fetched one is released with the holder.
template <class M, class Fetched>
struct Method {
    // Callers use method; fetched is set only when the fetch succeeded, and then both point to the
    // same object. A built-in record is not owned, so the destructor looks at fetched alone.
    const M* method = nullptr;
    Fetched* fetched = nullptr;
    Method() = default;
    // Two holders of one fetched method would each release it, so copying is barred.
    Method(const Method&) = delete;
    Method& operator=(const Method&) = delete;
    ~Method() { release(fetched); }
    static void release(EVP_MD* md) { EVP_MD_release(md); }
    static void release(EVP_CIPHER* c) { EVP_CIPHER_release(c); }
};
using Digest = Method<EVP_MD, EVP_MD>;
using Cipher = Method<EVP_CIPHER, EVP_CIPHER>;

// The fetch leaves no error behind when either way finds the method; when
// neither does, its errors stay and the reason follows them.
template <class Holder, class Obtain, class Builtin>
bool fetch_named(Holder* h, const ASN1_OBJECT* obj, const PKCS7_LIB_BINDING* ctx, int reason, Obtain obtain,
                 Builtin builtin) {
    char name[50];
    OBJ_object_to_text(name, sizeof name, obj, 0);
    ERR_place_mark();
    h->fetched = obtain(libctx_of(ctx), name, propq_of(ctx));
    h->method = h->fetched != nullptr ? h->fetched : builtin(name);
    if (h->method == nullptr) {
        // Dropping the mark keeps the errors queued since it was placed, while the unwind on the
        // success path removes them together with the mark.
        ERR_drop_last_mark();
        PKCS7_FAIL(reason);
        return false;
    }
    ERR_unwind_to_mark();
    return true;
}

bool fetch_digest(Digest* d, const ASN1_OBJECT* obj, const PKCS7_LIB_BINDING* ctx) {
    return fetch_named(d, obj, ctx, PKCS7_R_UNKNOWN_DIGEST_TYPE, EVP_MD_obtain, EVP_find_digest_by_name);
}

bool fetch_cipher(Cipher* c, const ASN1_OBJECT* obj, const PKCS7_LIB_BINDING* ctx) {
    return fetch_named(c, obj, ctx, PKCS7_R_UNSUPPORTED_CIPHER_TYPE, EVP_CIPHER_obtain, EVP_find_cipher_by_name);
}

// Returns the head in either case, so callers can store the result back as their chain.
BIO* append(BIO* chain, BIO* b) { return chain == nullptr ? b : BIO_chain_append(chain, b); }

// A message to process is given and has a body.
bool has_body(const PKCS7* p7) {
    if (p7 == nullptr) {
        PKCS7_FAIL(PKCS7_R_INVALID_NULL_POINTER);
        return false;
    }
    // d is a union, so this one test covers the body of whichever type the message has.
    if (p7->d.ptr == nullptr) {
        PKCS7_FAIL(PKCS7_R_NO_CONTENT);
        return false;
    }
    return true;
}

// A digest filter for each algorithm of the list, in order.
bool add_digests(BIO** chain, const VARNEL_PTR_STACK* md_algs, const PKCS7_LIB_BINDING* ctx) {
    // On failure the filters added so far stay in *chain, and the caller releases them with the
    // chain.
    for (int i = 0; i < VARNEL_sk_count(md_algs); i++)
        if (!pkcs7_bio_add_digest(chain, static_cast<X509_ALGOR*>(VARNEL_sk_value(md_algs, i)), ctx))
            return false;
    return true;
}

BIO* new_cipher_filter() {
    BIO* b = BIO_create(BIO_filter_cipher());
    if (b == nullptr)
        PKCS7_FAIL(ERR_R_BIO_LIB);
    return b;
}

// A memory BIO from which reading at the end gives 0, not a retry.
BIO* new_mem_sink() {
    BIO* b = BIO_create(BIO_sink_memory());
    if (b != nullptr)
        BIO_ctrl(b, BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr);
    return b;
}

// The next digest filter from b on, with its context.
BIO* next_digest(BIO* b, EVP_MD_CTX** mdc) {
    // b may be null here: callers walk on with BIO_following, which gives null after the last
    // filter, and that ends their search with this error.
    if (b == nullptr || (b = BIO_find_type(b, BIO_TYPE_MD)) == nullptr) {
        PKCS7_FAIL(PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
        return nullptr;
    }
    *mdc = nullptr;
    BIO_ctrl(b, BIO_CTRL_GET_MD_CTX, 0, mdc);
    if (*mdc == nullptr) {
        PKCS7_FAIL(ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return b;
}

// The list stays owned by the message. Types other than these two give null.
VARNEL_PTR_STACK* certs_of(PKCS7* p7) {
    switch (nid_of(p7)) {
    case NID_pkcs7_signed:
        return p7->d.sign->cert;
    case NID_pkcs7_signedAndEnveloped:
        return p7->d.signed_and_enveloped->cert;
    default:
        return nullptr;
    }
}

// The content key encrypted to one recipient's public key.
bool pkcs7_encode_rinfo(PKCS7_RECIP_INFO* ri, const unsigned char* key, size_t keylen) {
    // A recipient without a certificate has no public key to encrypt to, and this failure makes
    // start_content_cipher give up the whole message.
    EVP_PKEY* pkey = ri->cert != nullptr ? X509_get0_key(ri->cert) : nullptr;
    if (pkey == nullptr)
        return false;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(libctx_of(ri->ctx), pkey, propq_of(ri->ctx));
    size_t eklen = 0;
    unsigned char* ek = nullptr;
    // The first encrypt call has no output buffer and only asks for the size. The limit of INT_MAX
    // is there because the string that adopts the result takes an int length.
    bool ok = pctx != nullptr && EVP_PKEY_encrypt_start(pctx) > 0 &&
              EVP_PKEY_encrypt(pctx, nullptr, &eklen, key, keylen) > 0 && eklen <= INT_MAX;
    if (ok && (ek = static_cast<unsigned char*>(VARL_malloc(eklen))) == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    // eklen goes in as the buffer size and comes back as the number of bytes written, and that
    // second value is the length stored.
    ok = ok && EVP_PKEY_encrypt(pctx, ek, &eklen, key, keylen) > 0;
    if (ok)
        ASN1_STRING_adopt(ri->enc_key, ek, static_cast<int>(eklen));
    else
        VARL_free(ek);
    EVP_PKEY_CTX_release(pctx);
    return ok;
}

// The content key of a new message: a random key and IV for the cipher,
// the IV written into the algorithm identifier, the key encrypted to every
// recipient.
bool start_content_cipher(BIO* filter, const EVP_CIPHER* cipher, X509_ALGOR* alg, VARNEL_PTR_STACK* recipients,
                          const PKCS7_LIB_BINDING* ctx) {
    EVP_CIPHER_CTX* cctx = nullptr;
    // The context belongs to the filter and is set up in place, so the filter can encrypt as soon
    // as content is written to it.
    BIO_ctrl(filter, BIO_CTRL_GET_CIPHER_CTX, 0, &cctx);
    if (cctx == nullptr)
        return false;
    // The identifier is rewritten from the cipher really used, because a recipient picks the
    // decryption cipher by it (see PKCS7_dataDecode).
    ASN1_OBJECT_destroy(alg->algorithm);
    alg->algorithm = OBJ_nid2obj(EVP_CIPHER_base_nid_of(cipher));
    const int ivlen = EVP_CIPHER_iv_length_of(cipher);
    unsigned char iv[kMaxIv];
    if (ivlen < 0 || ivlen > kMaxIv || (ivlen > 0 && RAND_bytes_ex(libctx_of(ctx), iv, ivlen, 0) <= 0))
        return false;
    ERR_place_mark();
    // A failed fetch is no error here, since the cipher passed in serves instead; its errors are
    // therefore unwound.
    EVP_CIPHER* fetched = EVP_CIPHER_obtain(libctx_of(ctx), EVP_CIPHER_name_of(cipher), propq_of(ctx));
    ERR_unwind_to_mark();
    // This first call sets only the cipher and the direction (1 encrypts). The key length and the
    // random key are asked from the context, so they can come only after it.
    const bool init = EVP_CipherInitEngine(cctx, fetched != nullptr ? fetched : cipher, nullptr, nullptr, nullptr, 1);
    EVP_CIPHER_release(fetched);
    if (!init)
        return false;
    tamzel::SecretBuffer<kMaxKey> key;
    const int keylen = EVP_CIPHER_CTX_key_length_of(cctx);
    // The length is checked before the key is generated: 32 passes, while anything above 64 ends
    // here without touching the buffer. The second init then adds key and IV to the cipher already
    // set.
    if (keylen <= 0 || keylen > kMaxKey || EVP_CIPHER_CTX_random_key(cctx, key) <= 0 ||
        !EVP_CipherInitEngine(cctx, nullptr, nullptr, key, ivlen > 0 ? iv : nullptr, 1))
        return false;
    // The IV travels in the algorithm parameters, and without it a recipient could not set up the
    // cipher. A cipher without an IV leaves the parameter as it is.
    if (ivlen > 0) {
        if (alg->parameter == nullptr && (alg->parameter = ASN1_TYPE_create()) == nullptr)
            return false;
        if (EVP_CIPHER_write_asn1_params(cctx, alg->parameter) <= 0)
            return false;
    }
    // One failed recipient fails the message, as it would otherwise go out with a recipient who
    // has no usable key.
    for (int i = 0; i < VARNEL_sk_count(recipients); i++)
        if (!pkcs7_encode_rinfo(static_cast<PKCS7_RECIP_INFO*>(VARNEL_sk_value(recipients, i)), key,
                          static_cast<size_t>(keylen)))
            return false;
    return true;
}

// Hands what the content's memory BIO holds to os. Bytes a writable BIO
// owns are taken over (the BIO keeps reading them but no longer owns
// them); a read-only BIO shows bytes someone else owns, which are copied
// unless they already are os's own.
bool store_content(ASN1_OCTET_STRING* os, BIO* mem) {
    if (!BIO_check_flags(mem, BIO_FLAGS_MEM_RDONLY)) {
        char* data = nullptr;
        int len = 0;
        if (!varl_mem_bio_hand_over(mem, &data, &len))
            return false;
        ASN1_STRING_adopt(os, data, len);
        return true;
    }
    // Rewound first, so that the length reported next covers the whole content and not just what
    // is still unread.
    BIO_ctrl(mem, BIO_CTRL_RESET, 0, nullptr);
    char* data = nullptr;
    const long len = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &data);
    if (len < 0 || len > INT_MAX)
        return false;
    // PKCS7_dataInit wraps content already present in a read-only BIO over os's own bytes. Those
    // are in place already, and setting a string from its own buffer is avoided.
    if (reinterpret_cast<unsigned char*>(data) == os->data && len == os->length)
        return true;
    return ASN1_STRING_set(os, data, static_cast<int>(len)) != 0;
}

// The inner content string of signed or digested data; detached data has
// none (its string is dropped).
ASN1_OCTET_STRING* inner_content(PKCS7* p7, PKCS7* inner) {
    ASN1_OCTET_STRING* os = PKCS7_inner_octets(inner);
    if (os != nullptr && nid_of(inner) == NID_pkcs7_data && p7->detached) {
        ASN1_STRING_destroy(os);
        // Cleared along with the destroy, so the inner message keeps no pointer to the released
        // string.
        inner->d.data = nullptr;
        return nullptr;
    }
    return os;
}

// One signer of a finished content: signed attributes (signing time when
// absent, the message digest always) and their signature, or a plain
// signature over the content digest.
bool sign_signer(PKCS7_SIGNER_INFO* si, BIO* chain, EVP_MD_CTX* work) {
    EVP_MD_CTX* mdc = nullptr;
    // The digest is finished on a copy in work. Finishing the filter's own context would spoil it
    // for another signer that uses the same algorithm.
    if (PKCS7_find_digest(&mdc, chain, OBJ_object_to_nid(si->digest_alg->algorithm)) == nullptr ||
        !EVP_MD_CTX_copy_ex(work, mdc))
        return false;
    // The number of attributes decides the form, so an empty list is treated like no list and
    // leads to the plain signature.
    if (X509at_count(si->auth_attr) > 0) {
        // The time has to be in the list before signing, because the signature covers the encoded
        // attributes and a later change would break it.
        if (PKCS7_signed_attr_value(si, kNidSigningTime) == nullptr && !PKCS7_add0_attrib_signing_time(si, nullptr)) {
            PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
            return false;
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdlen = 0;
        if (!EVP_DigestFinal_ex(work, md, &mdlen)) {
            PKCS7_FAIL(ERR_R_EVP_LIB);
            return false;
        }
        // The signature below covers the attributes and not the content itself; this digest is
        // what ties the content to it, so it must be in place first.
        if (!PKCS7_add_digest_attr(si, md, static_cast<int>(mdlen))) {
            PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
            return false;
        }
        return PKCS7_SIGNER_INFO_sign(si) != 0;
    }
    // The key gives the largest signature size, used for the buffer. The real length comes back in
    // siglen and may be smaller, as with DER-encoded ECDSA signatures.
    const int size = EVP_PKEY_query_size(si->pkey);
    unsigned char* sig = size > 0 ? static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(size))) : nullptr;
    if (sig == nullptr)
        return false;
    unsigned int siglen = 0;
    if (!EVP_SignFinal_ex(work, sig, &siglen, si->pkey, libctx_of(si->ctx), propq_of(si->ctx))) {
        VARL_free(sig);
        PKCS7_FAIL(ERR_R_EVP_LIB);
        return false;
    }
    ASN1_STRING_adopt(si->enc_digest, sig, static_cast<int>(siglen));
    return true;
}

// Takes both by reference and resets them, so wiping a buffer twice or after its pointer was moved
// does not touch released memory.
void wipe_key(unsigned char*& key, size_t& len) {
    VARL_clear_free(key, len);
    key = nullptr;
    len = 0;
}

// The cipher filter of received content, keyed with the recipient's key
// when one decrypted, else with a random key: a wrong key shows only as
// wrong content (or a bad final block), and no error names a recipient.
bool start_content_decryption(BIO* filter, const EVP_CIPHER* cipher, const X509_ALGOR* alg,
                              VARNEL_PTR_STACK* recipients, EVP_PKEY* pkey, X509* pcert) {
    EVP_CIPHER_CTX* cctx = nullptr;
    BIO_ctrl(filter, BIO_CTRL_GET_CIPHER_CTX, 0, &cctx);
    if (cctx == nullptr)
        return false;
    unsigned char* ek = nullptr;
    size_t eklen = 0;
    unsigned char* tkey = nullptr;
    size_t tkeylen = 0;
    bool ok = true;
    // A mark is held through the whole recipient step. Each unwind consumes it along with the
    // errors, so a new one is placed at once, and the single drop after the branches closes the
    // last.
    ERR_place_mark();
    if (pcert == nullptr) {
        // Every recipient is tried, whichever decrypts.
        const size_t required = static_cast<size_t>(EVP_CIPHER_key_length_of(cipher));
        // Success does not end the loop, so the time taken does not tell which recipient matched.
        // If several decrypt, the last key wins; only a result of -1 stops the loop.
        for (int i = 0; ok && i < VARNEL_sk_count(recipients); i++) {
            auto* ri = static_cast<PKCS7_RECIP_INFO*>(VARNEL_sk_value(recipients, i));
            // The cipher's key length is demanded here because any recipient may be tried with a
            // key that is not theirs: a result of another length counts as not decrypted and
            // cannot replace a good key.
            ok = pkcs7_decrypt_rinfo(&ek, &eklen, ri, pkey, required) >= 0;
            ERR_unwind_to_mark();
            ERR_place_mark();
        }
    } else {
        PKCS7_RECIP_INFO* match = nullptr;
        for (int i = 0; match == nullptr && i < VARNEL_sk_count(recipients); i++) {
            auto* ri = static_cast<PKCS7_RECIP_INFO*>(VARNEL_sk_value(recipients, i));
            // Issuer and serial together identify a certificate, so both must match. The first
            // match is taken.
            if (X509_NAME_compare(ri->issuer_and_serial->issuer, X509_get0_issuer(pcert)) == 0 &&
                ASN1_INTEGER_compare(ri->issuer_and_serial->serial, X509_get0_serial(pcert)) == 0)
                match = ri;
        }
        // This outcome depends only on issuer and serial, not on a decryption, so it may be
        // reported. The mark is dropped first because the function leaves early.
        if (match == nullptr) {
            ERR_drop_last_mark();
            PKCS7_FAIL(PKCS7_R_NO_RECIPIENT_MATCHES_CERTIFICATE);
            return false;
        }
        // With 0 as the required length any non-empty key is accepted here; whether it fits the
        // cipher is settled further down.
        ok = pkcs7_decrypt_rinfo(&ek, &eklen, match, pkey, 0) >= 0;
        ERR_unwind_to_mark();
        ERR_place_mark();
    }
    ERR_drop_last_mark();
    // Cipher and parameters are set before the key, because both the expected key length and the
    // random key below come from the context.
    ok = ok && EVP_CipherInitEngine(cctx, cipher, nullptr, nullptr, nullptr, 0) &&
         EVP_CIPHER_read_asn1_params(cctx, alg->parameter) > 0;
    const int ctxkeylen = ok ? EVP_CIPHER_CTX_key_length_of(cctx) : 0;
    if (ok && ctxkeylen <= 0)
        ok = false;
    // The random key is made even when a recipient's key was decrypted, so both cases do the same
    // work and the replacement is ready for either use below.
    if (ok) {
        tkeylen = static_cast<size_t>(ctxkeylen);
        tkey = static_cast<unsigned char*>(VARL_malloc(tkeylen));
        ok = tkey != nullptr && EVP_CIPHER_CTX_random_key(cctx, tkey) > 0;
    }
    // No recipient decrypted, so the random key takes the place of the real one. It is moved, not
    // copied, which leaves each buffer with one pointer for the wipes at the end.
    if (ok && ek == nullptr) {
        ek = tkey;
        eklen = tkeylen;
        tkey = nullptr;
        tkeylen = 0;
    }
    // Say the context expects 16 bytes and ek has 24: the length is offered to the cipher, and if
    // it refuses, ek is wiped and the 16-byte random key is used. After the swap above both
    // lengths are equal, so this step is passed over.
    if (ok && eklen != static_cast<size_t>(ctxkeylen) &&
        (eklen > INT_MAX || EVP_CIPHER_CTX_set_key_length(cctx, static_cast<int>(eklen)) <= 0)) {
        wipe_key(ek, eklen);
        ek = tkey;
        eklen = tkeylen;
        tkey = nullptr;
        tkeylen = 0;
    }
    // Errors of this init are discarded, so a refused key shows only as a false result with no
    // reason queued.
    if (ok) {
        ERR_place_mark();
        ok = EVP_CipherInitEngine(cctx, nullptr, nullptr, ek, nullptr, 0) != 0;
        ERR_unwind_to_mark();
    }
    // Paths that failed above arrive here too, so neither key buffer is left behind with its
    // content.
    wipe_key(ek, eklen);
    wipe_key(tkey, tkeylen);
    return ok;
}

}  // namespace

extern "C" {

// *chain changes only in the last step. Until then the new filter is separate and is released here
// on failure, so a failed call leaves the chain as it was.
int pkcs7_bio_add_digest(BIO** chain, const X509_ALGOR* alg, const PKCS7_LIB_BINDING* ctx) {
    BIO* b = BIO_create(BIO_filter_digest());
    if (b == nullptr) {
        PKCS7_FAIL(ERR_R_BIO_LIB);
        return 0;
    }
    Digest d;
    if (!fetch_digest(&d, alg->algorithm, ctx)) {
        BIO_release(b);
        return 0;
    }
    if (BIO_ctrl(b, BIO_CTRL_SET_MD, 0, const_cast<EVP_MD*>(d.method)) <= 0) {
        BIO_release(b);
        PKCS7_FAIL(ERR_R_BIO_LIB);
        return 0;
    }
    *chain = append(*chain, b);
    return 1;
}

// Gives 1 with a new *key, 0 when the decryption fails or the length is wrong, and -1 when it
// could not be attempted. The caller goes on after 0 just as after 1, so a key that does not
// decrypt is not reported as a failure.
int pkcs7_decrypt_rinfo(unsigned char** key, size_t* keylen, PKCS7_RECIP_INFO* ri, EVP_PKEY* pkey,
                        size_t required) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(libctx_of(ri->ctx), pkey, propq_of(ri->ctx));
    size_t eklen = 0;
    int ret = -1;
    unsigned char* ek = nullptr;
    if (pctx == nullptr || EVP_PKEY_decrypt_start(pctx) <= 0 ||
        EVP_PKEY_decrypt(pctx, nullptr, &eklen, ri->enc_key->data, static_cast<size_t>(ri->enc_key->length)) <= 0)
        goto done;
    if ((ek = static_cast<unsigned char*>(VARL_malloc(eklen))) == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // With required 32, a decryption yielding 16 bytes ends here with 0, as does an empty result.
    // *key then keeps what an earlier recipient produced.
    if (EVP_PKEY_decrypt(pctx, ek, &eklen, ri->enc_key->data, static_cast<size_t>(ri->enc_key->length)) <= 0 ||
        eklen == 0 || (required > 0 && eklen != required)) {
        PKCS7_FAIL(ERR_R_EVP_LIB);
        VARL_clear_free(ek, eklen);
        ret = 0;
        goto done;
    }
    // *key may hold the result of an earlier recipient, which is wiped before it is replaced. The
    // caller owns the new buffer and has to wipe it.
    VARL_clear_free(*key, *keylen);
    *key = ek;
    *keylen = eklen;
    ret = 1;
done:
    EVP_PKEY_CTX_release(pctx);
    return ret;
}

// Builds digests, then cipher, then the sink, and returns the head. What is written there is
// digested as plaintext before it is encrypted. On failure the result is null and a bio passed in
// is not released, since it joins the chain only in the last step.
BIO* PKCS7_dataInit(PKCS7* p7, BIO* bio) {
    if (!has_body(p7))
        return nullptr;
    const int nid = nid_of(p7);
    tamzel::pkcs7::Envelope env;
    X509_ALGOR* digest_alg = nullptr;
    ASN1_OCTET_STRING* os = nullptr;
    if (tamzel::pkcs7::envelope_of(p7, &env)) {
        // A new envelope needs its cipher chosen beforehand, because the key, the IV and the
        // algorithm identifier are all derived from it.
        if (env.ec->cipher == nullptr) {
            PKCS7_FAIL(PKCS7_R_CIPHER_NOT_INITIALIZED);
            return nullptr;
        }
    } else if (nid == NID_pkcs7_signed) {
        // The digest list of signed data is put into env, so that the one add_digests call below
        // serves signed and enveloped types alike.
        env.md_algs = p7->d.sign->md_algs;
        os = PKCS7_inner_octets(p7->d.sign->contents);
    } else if (nid == NID_pkcs7_digest) {
        digest_alg = p7->d.digest->md;
        os = PKCS7_inner_octets(p7->d.digest->contents);
    } else if (nid != NID_pkcs7_data) {
        PKCS7_FAIL(PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        return nullptr;
    }
    BIO* chain = nullptr;
    if (!add_digests(&chain, env.md_algs, &p7->ctx) ||
        (digest_alg != nullptr && !pkcs7_bio_add_digest(&chain, digest_alg, &p7->ctx)))
        goto err;
    if (env.ec != nullptr) {
        BIO* filter = new_cipher_filter();
        if (filter == nullptr)
            goto err;
        if (!start_content_cipher(filter, env.ec->cipher, env.ec->algorithm, env.recipients, &p7->ctx)) {
            BIO_release(filter);
            goto err;
        }
        chain = append(chain, filter);
    }
    // Without a bio from the caller the end of the chain depends on the message: detached signed
    // data goes to a null sink, content already present is wrapped for reading, and otherwise a
    // memory BIO collects the output, from which PKCS7_dataFinal stores it.
    if (bio == nullptr) {
        if (nid == NID_pkcs7_signed && PKCS7_ctrl(p7, PKCS7_OP_GET_DETACHED, 0))
            bio = BIO_create(BIO_sink_null());
        else if (os != nullptr && os->length > 0)
            bio = BIO_new_mem_buf(os->data, os->length);
        else
            bio = new_mem_sink();
        if (bio == nullptr)
            goto err;
    }
    return append(chain, bio);
err:
    BIO_release_chain(chain);
    return nullptr;
}

// Takes the head of the chain from PKCS7_dataInit, after all content has gone through it. The
// digest filters and the memory BIO are both searched from there.
int PKCS7_dataFinal(PKCS7* p7, BIO* bio) {
    if (!has_body(p7))
        return 0;
    EVP_MD_CTX* work = EVP_MD_CTX_alloc();
    if (work == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const int nid = nid_of(p7);
    VARNEL_PTR_STACK* signers = PKCS7_signer_infos_of(p7);
    ASN1_OCTET_STRING* os = nullptr;
    tamzel::pkcs7::Envelope env;
    PKCS7_ENC_CONTENT* ec = tamzel::pkcs7::envelope_of(p7, &env) ? env.ec : nullptr;
    bool ok = true;
    // Envelopes are mapped to NID_undef so that they pass by the default case; their target string
    // is chosen after the switch.
    switch (ec != nullptr ? NID_undef : nid) {
    case NID_undef:
        break;
    case NID_pkcs7_data:
        os = p7->d.data;
        break;
    case NID_pkcs7_signed:
        os = inner_content(p7, p7->d.sign->contents);
        break;
    case NID_pkcs7_digest: {
        os = inner_content(p7, p7->d.digest->contents);
        EVP_MD_CTX* mdc = nullptr;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdlen = 0;
        // The filter's own context is finished here without a copy, as the digest of digested data
        // is needed just this once.
        ok = PKCS7_find_digest(&mdc, bio, OBJ_object_to_nid(p7->d.digest->md->algorithm)) != nullptr &&
             EVP_DigestFinal_ex(mdc, md, &mdlen) &&
             ASN1_STRING_set(p7->d.digest->digest, md, static_cast<int>(mdlen));
        break;
    }
    default:
        PKCS7_FAIL(PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        ok = false;
        break;
    }
    if (ok && ec != nullptr) {
        // The encrypted content string is created on first use; for an envelope it is the target
        // of the bytes in the memory BIO.
        if (ec->enc_data == nullptr && (ec->enc_data = ASN1_STRING_type_new(V_ASN1_OCTET_STRING)) == nullptr) {
            PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
            ok = false;
        }
        os = ec->enc_data;
    }
    // A signer without a private key is skipped and keeps the signature it has. work is one
    // scratch context shared by the signers, overwritten by the copy at the start of each.
    for (int i = 0; ok && i < VARNEL_sk_count(signers); i++) {
        auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(signers, i));
        if (si->pkey != nullptr)
            ok = sign_signer(si, bio, work);
    }
    // Detached signed data stores no content. In the other cases a target string must exist, and
    // one flagged NDEF is left as it is.
    if (ok && !(nid == NID_pkcs7_signed && PKCS7_ctrl(p7, PKCS7_OP_GET_DETACHED, 0))) {
        if (os == nullptr) {
            ok = false;
        } else if (!(os->flags & ASN1_STRING_FLAG_NDEF)) {
            // In an envelope the memory BIO comes after the cipher filter, so what it holds is the
            // ciphertext.
            BIO* mem = bio != nullptr ? BIO_find_type(bio, BIO_TYPE_MEM) : nullptr;
            if (mem == nullptr) {
                PKCS7_FAIL(PKCS7_R_UNABLE_TO_FIND_MEM_BIO);
                ok = false;
            } else {
                ok = store_content(os, mem);
            }
        }
    }
    EVP_MD_CTX_dispose(work);
    return ok ? 1 : 0;
}

// Signs the DER encoding of auth_attr and replaces enc_digest. The list must be complete by then,
// since an attribute added or changed later no longer matches the signature.
int PKCS7_SIGNER_INFO_sign(PKCS7_SIGNER_INFO* si) {
    const EVP_MD* md = EVP_find_digest_by_name(OBJ_nid2sn(OBJ_object_to_nid(si->digest_alg->algorithm)));
    if (md == nullptr)
        return 0;
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    if (mctx == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* attrs = nullptr;
    unsigned char* sig = nullptr;
    size_t siglen = 0;
    bool ok = EVP_DigestSignStart_ex(mctx, nullptr, EVP_MD_name_of(md), libctx_of(si->ctx), propq_of(si->ctx),
                                     si->pkey, nullptr) > 0;
    const int alen = ok ? ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(si->auth_attr), &attrs,
                                           PKCS7_ATTR_SIGN_item())
                        : 0;
    // The first final call has no buffer and only gives the largest size; the second, after the
    // allocation, writes the signature and sets its real length.
    ok = ok && alen > 0 && EVP_DigestSignUpdate(mctx, attrs, static_cast<size_t>(alen)) > 0 &&
         EVP_DigestSignFinal(mctx, nullptr, &siglen) > 0 && siglen <= INT_MAX;
    if (ok && (sig = static_cast<unsigned char*>(VARL_malloc(siglen))) == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    ok = ok && EVP_DigestSignFinal(mctx, sig, &siglen) > 0;
    if (ok)
        ASN1_STRING_adopt(si->enc_digest, sig, static_cast<int>(siglen));
    else
        VARL_free(sig);
    VARL_free(attrs);
    EVP_MD_CTX_dispose(mctx);
    return ok ? 1 : 0;
}

// Gives the first digest filter whose algorithm is nid and leaves its context, still owned by the
// filter, in *pmd. When the chain has no such filter the result is null, with an error queued by
// next_digest.
BIO* PKCS7_find_digest(EVP_MD_CTX** pmd, BIO* bio, int nid) {
    for (;;) {
        if ((bio = next_digest(bio, pmd)) == nullptr)
            return nullptr;
        if (EVP_MD_nid_of(EVP_MD_CTX_md_of(*pmd)) == nid)
            return bio;
        // The search goes on behind this filter, because starting from the filter itself would
        // find it again without end.
        bio = BIO_following(bio);
    }
}

// Reading from the returned head pulls data from the tail through the cipher and then the digests,
// so plaintext is digested. The digests are complete only when everything has been read, which has
// to happen before PKCS7_signatureVerify uses the chain.
BIO* PKCS7_dataDecode(PKCS7* p7, EVP_PKEY* pkey, BIO* in_bio, X509* pcert) {
    if (!has_body(p7))
        return nullptr;
    tamzel::pkcs7::Envelope env;
    ASN1_OCTET_STRING* body = nullptr;
    Cipher cipher;
    if (tamzel::pkcs7::envelope_of(p7, &env)) {
        body = env.ec->enc_data;
        if (!fetch_cipher(&cipher, env.ec->algorithm->algorithm, &p7->ctx))
            return nullptr;
    } else if (nid_of(p7) == NID_pkcs7_signed) {
        body = PKCS7_inner_octets(p7->d.sign->contents);
        // Signed data that is not detached must carry its content. Detached data passes with a
        // null body, and the check further down then demands in_bio.
        if (!PKCS7_ctrl(p7, PKCS7_OP_GET_DETACHED, 0) && body == nullptr) {
            PKCS7_FAIL(PKCS7_R_INVALID_SIGNED_DATA_TYPE);
            return nullptr;
        }
        env.md_algs = p7->d.sign->md_algs;
    } else {
        PKCS7_FAIL(PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        return nullptr;
    }
    if (in_bio == nullptr && body == nullptr) {
        PKCS7_FAIL(PKCS7_R_NO_CONTENT);
        return nullptr;
    }
    BIO* chain = nullptr;
    if (!add_digests(&chain, env.md_algs, &p7->ctx))
        goto err;
    // The method is set only in the envelope branch, so env.ec is valid in here.
    if (cipher.method != nullptr) {
        BIO* filter = new_cipher_filter();
        if (filter == nullptr)
            goto err;
        if (!start_content_decryption(filter, cipher.method, env.ec->algorithm, env.recipients, pkey, pcert)) {
            BIO_release(filter);
            goto err;
        }
        chain = append(chain, filter);
    }
    {
        // in_bio goes before content stored in the message. An empty stored body gets an empty
        // memory BIO, which reads as the end of data and not as a retry.
        BIO* tail = in_bio;
        if (tail == nullptr) {
            tail = body->length > 0 ? BIO_new_mem_buf(body->data, body->length) : new_mem_sink();
            if (tail == nullptr)
                goto err;
        }
        return append(chain, tail);
    }
err:
    // The tail has not been joined at this point, so in_bio stays with the caller.
    BIO_release_chain(chain);
    return nullptr;
}

// Only 1 means the signature holds. A missing digest attribute, or a digest that cannot be set up
// for the attributes, gives 0; the other failures, a digest mismatch included, give -1, so a test
// for non-zero would take them for success.
int PKCS7_signatureVerify(BIO* bio, PKCS7* p7, PKCS7_SIGNER_INFO* si, X509* signer) {
    EVP_MD_CTX* work = EVP_MD_CTX_alloc();
    if (work == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int ret = -1;
    const int nid = nid_of(p7);
    const int md_nid = OBJ_object_to_nid(si->digest_alg->algorithm);
    EVP_MD_CTX* mdc = nullptr;
    BIO* b = bio;
    int signed_digest = NID_undef;
    Digest attr_md;
    if (nid != NID_pkcs7_signed && nid != NID_pkcs7_signedAndEnveloped) {
        PKCS7_FAIL(PKCS7_R_WRONG_PKCS7_TYPE);
        goto done;
    }
    // A signer may name the signature algorithm where its digest belongs;
    // a fetched digest knows no signature algorithm, the pair table does.
    if (!OBJ_pair_for_signature(md_nid, &signed_digest, nullptr))
        signed_digest = NID_undef;
    for (;;) {
        if ((b = next_digest(b, &mdc)) == nullptr)
            goto done;
        const EVP_MD* md = EVP_MD_CTX_md_of(mdc);
        // The signer's identifier may match in three ways: as the digest itself, as the digest's
        // own signature type, or through the pair table. A signer that names
        // sha256WithRSAEncryption thus finds the SHA-256 filter by signed_digest.
        if (EVP_MD_nid_of(md) == md_nid || EVP_MD_signature_nid_of(md) == md_nid ||
            (signed_digest != NID_undef && EVP_MD_nid_of(md) == signed_digest))
            break;
        b = BIO_following(b);
    }
    // Working on a copy leaves the filter's digest running, so the same chain can serve the check
    // of further signers.
    if (!EVP_MD_CTX_copy_ex(work, mdc))
        goto done;
    // With attributes there are two links to check: the content digest against the attribute, then
    // the signature over the attributes. Without them work still holds the content digest and goes
    // straight to the signature check.
    if (X509at_count(si->auth_attr) > 0) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdlen = 0;
        if (!EVP_DigestFinal_ex(work, md, &mdlen))
            goto done;
        const ASN1_OCTET_STRING* digest = PKCS7_digest_attr_value(si->auth_attr);
        if (digest == nullptr) {
            PKCS7_FAIL(PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST);
            ret = 0;
            goto done;
        }
        // The length is compared first, so memcmp does not read past a shorter attribute: 20 bytes
        // against a 32-byte digest end here.
        if (static_cast<unsigned int>(digest->length) != mdlen || std::memcmp(digest->data, md, mdlen) != 0) {
            PKCS7_FAIL(PKCS7_R_DIGEST_FAILURE);
            goto done;
        }
        const char* name = OBJ_nid2sn(md_nid);
        ERR_place_mark();
        // Finishing the content digest used up work, so it is started again for the attributes. As
        // in fetch_named, a failed fetch falls back on the built-in digest, and its errors are
        // kept only when the setup fails.
        attr_md.fetched = EVP_MD_obtain(libctx_of(si->ctx), name, propq_of(si->ctx));
        attr_md.method = attr_md.fetched != nullptr ? attr_md.fetched : EVP_find_digest_by_name(name);
        if (attr_md.method == nullptr || !EVP_DigestInitEngine(work, attr_md.method, nullptr)) {
            ERR_drop_last_mark();
            ret = 0;
            goto done;
        }
        ERR_unwind_to_mark();
        unsigned char* attrs = nullptr;
        const int alen =
            ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(si->auth_attr), &attrs, PKCS7_ATTR_VERIFY_item());
        if (alen <= 0) {
            PKCS7_FAIL(ERR_R_ASN1_LIB);
            goto done;
        }
        // The encoding can go as soon as it is digested, so it is released before the result is
        // looked at.
        const bool fed = EVP_DigestUpdate(work, attrs, static_cast<size_t>(alen)) != 0;
        VARL_free(attrs);
        if (!fed)
            goto done;
    }
    {
        EVP_PKEY* pkey = signer != nullptr ? X509_get0_key(signer) : nullptr;
        if (pkey == nullptr)
            goto done;
        const ASN1_OCTET_STRING* sig = si->enc_digest;
        // work now stands for the encoded attributes or, without any, for the content itself, so
        // one call finishes both forms.
        if (EVP_VerifyFinal_ex(work, sig->data, static_cast<unsigned int>(sig->length), pkey, libctx_of(si->ctx),
                               propq_of(si->ctx)) <= 0) {
            PKCS7_FAIL(PKCS7_R_SIGNATURE_FAILURE);
            goto done;
        }
        ret = 1;
    }
done:
    EVP_MD_CTX_dispose(work);
    return ret;
}

// The signer's certificate is looked up in the message, then its chain is verified, and only then
// is the signature checked. The last result is passed on unchanged, so it can be -1 as well as 0,
// and only 1 is success.
int PKCS7_dataVerify(X509_STORE* store, X509_STORE_CTX* ctx, BIO* bio, PKCS7* p7, PKCS7_SIGNER_INFO* si) {
    if (!has_body(p7))
        return 0;
    const int nid = nid_of(p7);
    if (nid != NID_pkcs7_signed && nid != NID_pkcs7_signedAndEnveloped) {
        PKCS7_FAIL(PKCS7_R_WRONG_PKCS7_TYPE);
        return 0;
    }
    VARNEL_PTR_STACK* certs = certs_of(p7);
    X509* signer = X509_find_by_issuer_serial(certs, si->issuer_and_serial->issuer, si->issuer_and_serial->serial);
    if (signer == nullptr) {
        PKCS7_FAIL(PKCS7_R_UNABLE_TO_FIND_CERTIFICATE);
        return 0;
    }
    // The message's other certificates are offered for building the chain, while trust comes from
    // store. ctx is not cleaned up here, so the caller can still read the verification result from
    // it.
    if (!X509_STORE_CTX_init(ctx, store, signer, certs)) {
        PKCS7_FAIL(ERR_R_X509_LIB);
        return 0;
    }
    // Set before the verification, so that the chain is judged for S/MIME signing and not just for
    // being intact.
    X509_STORE_CTX_use_purpose(ctx, X509_PURPOSE_SMIME_SIGN);
    if (X509_verify_cert(ctx) <= 0) {
        PKCS7_FAIL(ERR_R_X509_LIB);
        return 0;
    }
    return PKCS7_signatureVerify(bio, p7, si, signer);
}

}  // extern "C"
