// PKCS#7 in one call: signed data for a signer and content, further
// signers, verification against a certificate store, enveloped data for
// recipients and its decryption, with the flags of each.
#include <climits>

#include "internal/err.h"
#include "internal/mem.h"
#include "crypto/pkcs7/pk7_local.h"
#include "internal/pkcs7.h"
#include "internal/x509_attribute.h"
#include "varnel/evp_filters.h"
#include "varnel/objects.h"
#include "varnel/x509_vfy.h"

namespace {

// Runs whole PKCS#7 operations by joining message building with BIO chains that hash, encrypt or
// decrypt whatever passes through them. Signing and encrypting build the message first and then
// push the content through PKCS7_final, unless the flags put that off. Verification checks the
// signers' certificates, reads all content through the chain and compares signatures last, because
// the digests are complete only then. Decryption reads through a cipher chain and asks for its
// verdict at the end. BIOs passed in by the caller are never released here, while chains built
// here are released on each path.
constexpr int kPiece = 4096;

using tamzel::pkcs7::nid_of;

void release_algs(VARNEL_PTR_STACK* caps) {
    VARNEL_sk_release_all(caps, [](void* a) { X509_ALGOR_destroy(static_cast<X509_ALGOR*>(a)); });
}

// The S/MIME capabilities a signer announces, strongest first; each only
// when the library has the algorithm.
struct Capability {
    int nid;
    // Chooses the lookup: cipher names when true, digest names when false.
    bool cipher;
    // Key length in bits for the RC2 rows, -1 for the others.
    int arg;
};
// Rows are appended from top to bottom, so their order is the announced preference. RC2-CBC has
// three rows with nid 37 that differ only in arg.
constexpr Capability kCapabilities[] = {
    {427, true, -1},  // AES-256-CBC
    {982, false, -1}, // md_gost12_256
    {983, false, -1}, // md_gost12_512
    {809, false, -1}, // md_gost94
    {813, true, -1},  // gost89
    {423, true, -1},  // AES-192-CBC
    {419, true, -1},  // AES-128-CBC
    {44, true, -1},   // DES-EDE3-CBC
    {37, true, 128},  // RC2-CBC, 128 bits
    {37, true, 64},   // RC2-CBC, 64 bits
    {31, true, -1},   // DES-CBC
    {37, true, 40},   // RC2-CBC, 40 bits
};

bool add_default_capabilities(VARNEL_PTR_STACK* caps) {
    for (const Capability& c : kCapabilities) {
        // Asking about an algorithm the library lacks leaves no error.
        ERR_place_mark();
        const char* name = OBJ_nid2sn(c.nid);
        const bool known = name != nullptr && (c.cipher ? EVP_find_cipher_by_name(name) != nullptr
                                                        : EVP_find_digest_by_name(name) != nullptr);
        // The errors are unwound before the capability is added, so an error raised by a failed
        // PKCS7_simple_smimecap stays in the queue.
        ERR_unwind_to_mark();
        if (known && !PKCS7_simple_smimecap(caps, c.nid, c.arg))
            return false;
    }
    return true;
}

// The message digest of an earlier signer with the same digest algorithm.
bool reuse_digest(PKCS7* p7, PKCS7_SIGNER_INFO* si) {
    // The new signer is already in the list, so the walk stops on reaching it. With signers A
    // (SHA-1), B (SHA-256) and a new C (SHA-256), A is skipped and B's digest is copied to C.
    VARNEL_PTR_STACK* signers = PKCS7_signer_infos_of(p7);
    for (int i = 0; i < VARNEL_sk_count(signers); i++) {
        auto* earlier = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(signers, i));
        if (earlier == si)
            break;
        // A signer without authenticated attributes has no stored digest to copy.
        if (X509at_count(earlier->auth_attr) <= 0 ||
            OBJ_compare(earlier->digest_alg->algorithm, si->digest_alg->algorithm) != 0)
            continue;
        const ASN1_OCTET_STRING* md = PKCS7_digest_attr_value(earlier->auth_attr);
        if (md == nullptr)
            break;
        return PKCS7_add_digest_attr(si, md->data, md->length) != 0;
    }
    PKCS7_FAIL(PKCS7_R_NO_MATCHING_DIGEST_TYPE_FOUND);
    return false;
}

// Releases a chain this code made, but not the caller's BIO at its end.
void release_chain_keeping(BIO* chain, BIO* theirs) {
    // If the chain is just the caller's BIO, there is nothing to release. Otherwise that BIO is
    // unlinked first, because releasing a chain releases each BIO in it.
    if (chain == theirs)
        return;
    if (theirs != nullptr)
        BIO_unlink(theirs);
    BIO_release_chain(chain);
}

// The verdict of the cipher filter at the head of a decryption chain.
bool cipher_verdict_bad(BIO* chain) {
    // The status counts only after the content has been read to its end. A chain with another
    // filter at its head is never reported as bad.
    return BIO_get_type_code(chain) == BIO_TYPE_CIPHER && BIO_ctrl(chain, BIO_CTRL_GET_CIPHER_STATUS, 0, nullptr) <= 0;
}

}  // namespace

extern "C" {

PKCS7* PKCS7_sign_ex(X509* signcert, EVP_PKEY* pkey, VARNEL_PTR_STACK* certs, BIO* data, int flags,
                     VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    PKCS7* p7 = PKCS7_new_ex(libctx, propq);
    if (p7 == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!PKCS7_set_type(p7, NID_pkcs7_signed) || !PKCS7_make_inner_content(p7, NID_pkcs7_data))
        goto err;
    // Without a private key no signer is added, which gives a message that only carries
    // certificates. The signer's own certificate is added inside this call; certs holds the
    // further ones.
    if (pkey != nullptr && PKCS7_sign_add_signer(p7, signcert, pkey, nullptr, flags) == nullptr) {
        PKCS7_FAIL(PKCS7_R_PKCS7_ADD_SIGNER_ERROR);
        goto err;
    }
    if (!(flags & PKCS7_FLAG_NOCERTS))
        for (int i = 0; i < VARNEL_sk_count(certs); i++)
            if (!PKCS7_add_certificate(p7, static_cast<X509*>(VARNEL_sk_value(certs, i))))
                goto err;
    // This drops the empty content string made above, so it has to come before PKCS7_final.
    if (flags & PKCS7_FLAG_DETACHED)
        PKCS7_ctrl(p7, PKCS7_OP_SET_DETACHED, 1);
    // With the stream or partial flag the message is returned unsigned: data is not read here, and
    // the content has to be run through it later.
    if ((flags & (PKCS7_FLAG_STREAM | PKCS7_FLAG_PARTIAL)) || PKCS7_final(p7, data, flags))
        return p7;
err:
    PKCS7_destroy(p7);
    return nullptr;
}

PKCS7* PKCS7_sign_plain(X509* signcert, EVP_PKEY* pkey, VARNEL_PTR_STACK* certs, BIO* data, int flags) {
    return PKCS7_sign_ex(signcert, pkey, certs, data, flags, nullptr, nullptr);
}

PKCS7_SIGNER_INFO* PKCS7_sign_add_signer(PKCS7* p7, X509* signcert, EVP_PKEY* pkey, const EVP_MD* md, int flags) {
    if (!X509_check_private_key(signcert, pkey)) {
        PKCS7_FAIL(PKCS7_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
        return nullptr;
    }
    // From here on the message owns si. The failures below return null but leave si in the
    // message, so the caller should discard the message, as PKCS7_sign_ex does.
    PKCS7_SIGNER_INFO* si = PKCS7_add_signature(p7, signcert, pkey, md);
    if (si == nullptr) {
        PKCS7_FAIL(PKCS7_R_PKCS7_ADD_SIGNATURE_ERROR);
        return nullptr;
    }
    si->ctx = varl_pkcs7_ctx_of(p7);
    VARNEL_PTR_STACK* caps = nullptr;
    if (!(flags & PKCS7_FLAG_NOCERTS) && !PKCS7_add_certificate(p7, signcert))
        return nullptr;
    // The digest reuse below depends on attributes as well, so PKCS7_FLAG_REUSE_DIGEST has no
    // effect together with PKCS7_FLAG_NOATTR.
    if (!(flags & PKCS7_FLAG_NOATTR)) {
        if (!PKCS7_add_content_type_attr(si, nullptr))
            return nullptr;
        if (!(flags & PKCS7_FLAG_NOSMIMECAP)) {
            if ((caps = VARNEL_sk_create_empty()) == nullptr) {
                PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
                return nullptr;
            }
            const bool ok = add_default_capabilities(caps) && PKCS7_add_attrib_smimecap(si, caps);
            release_algs(caps);
            if (!ok)
                return nullptr;
        }
        if (flags & PKCS7_FLAG_REUSE_DIGEST) {
            if (!reuse_digest(p7, si))
                return nullptr;
            // With the digest copied, the signer can be signed without the content. The partial
            // flag holds this back so that the caller can add more attributes first, as they are
            // covered by the signature.
            if (!(flags & PKCS7_FLAG_PARTIAL) && !PKCS7_SIGNER_INFO_sign(si))
                return nullptr;
        }
    }
    return si;
}

// Serves signing and encryption alike, since the type of the message decides which filters the
// chain has.
int PKCS7_final(PKCS7* p7, BIO* data, int flags) {
    BIO* chain = PKCS7_dataInit(p7, nullptr);
    if (chain == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ret = 0;
    if (SMIME_crlf_copy(data, chain, flags)) {
        // Flushing makes a cipher filter write its last padded block, so it has to come before
        // PKCS7_dataFinal.
        BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr);
        if (PKCS7_dataFinal(p7, chain))
            ret = 1;
        else
            PKCS7_FAIL(PKCS7_R_PKCS7_DATASIGN);
    }
    BIO_release_chain(chain);
    return ret;
}

// The result has one certificate per signer info in the same order, and PKCS7_verify pairs them by
// index. One signer without a certificate fails the whole call. No references are taken: the
// caller releases the list but not the certificates.
VARNEL_PTR_STACK* PKCS7_get0_signers(PKCS7* p7, VARNEL_PTR_STACK* certs, int flags) {
    if (p7 == nullptr) {
        PKCS7_FAIL(PKCS7_R_INVALID_NULL_POINTER);
        return nullptr;
    }
    if (nid_of(p7) != NID_pkcs7_signed) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return nullptr;
    }
    VARNEL_PTR_STACK* infos = PKCS7_signer_infos_of(p7);
    if (VARNEL_sk_count(infos) <= 0) {
        PKCS7_FAIL(PKCS7_R_NO_SIGNERS);
        return nullptr;
    }
    VARNEL_PTR_STACK* signers = VARNEL_sk_create_empty();
    if (signers == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(infos); i++) {
        const PKCS7_ISSUER_AND_SERIAL* ias = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(infos, i))->issuer_and_serial;
        // The caller's certificates come first; those in the message are tried only when
        // PKCS7_FLAG_NOINTERN is clear.
        X509* signer = X509_find_by_issuer_serial(certs, ias->issuer, ias->serial);
        if (signer == nullptr && !(flags & PKCS7_FLAG_NOINTERN))
            signer = X509_find_by_issuer_serial(p7->d.sign->cert, ias->issuer, ias->serial);
        if (signer == nullptr) {
            PKCS7_FAIL(PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND);
            VARNEL_sk_release(signers);
            return nullptr;
        }
        if (!VARNEL_sk_append(signers, signer)) {
            VARNEL_sk_release(signers);
            return nullptr;
        }
    }
    return signers;
}

// Content reaches out before the signatures are checked, so what was written counts only if the
// result is 1. PKCS7_FLAG_NOVERIFY skips the certificate check and PKCS7_FLAG_NOSIGS the signature
// check, each independently of the other.
int PKCS7_verify(PKCS7* p7, VARNEL_PTR_STACK* certs, X509_STORE* store, BIO* indata, BIO* out, int flags) {
    if (p7 == nullptr) {
        PKCS7_FAIL(PKCS7_R_INVALID_NULL_POINTER);
        return 0;
    }
    if (nid_of(p7) != NID_pkcs7_signed) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    const bool detached = PKCS7_ctrl(p7, PKCS7_OP_GET_DETACHED, 0) != 0;
    if (detached && indata == nullptr) {
        PKCS7_FAIL(PKCS7_R_NO_CONTENT);
        return 0;
    }
    if ((flags & PKCS7_FLAG_NO_DUAL_CONTENT) && !detached && indata != nullptr) {
        PKCS7_FAIL(PKCS7_R_CONTENT_AND_DATA_PRESENT);
        return 0;
    }
    VARNEL_PTR_STACK* infos = PKCS7_signer_infos_of(p7);
    if (VARNEL_sk_count(infos) <= 0) {
        PKCS7_FAIL(PKCS7_R_NO_SIGNATURES_ON_DATA);
        return 0;
    }
    VARNEL_PTR_STACK* signers = PKCS7_get0_signers(p7, certs, flags);
    if (signers == nullptr)
        return 0;
    const PKCS7_LIB_BINDING* ctx = varl_pkcs7_ctx_of(p7);
    X509_STORE_CTX* cert_ctx = X509_STORE_CTX_new_ex(varl_pkcs7_ctx_libctx(ctx), varl_pkcs7_ctx_propq(ctx));
    int ret = 0;
    BIO* tmpin = indata;
    BIO* chain = nullptr;
    BIO* tmpout = nullptr;
    char* buf = nullptr;
    if (cert_ctx == nullptr)
        goto done;
    if (!(flags & PKCS7_FLAG_NOVERIFY)) {
        for (int i = 0; i < VARNEL_sk_count(signers); i++) {
            auto* signer = static_cast<X509*>(VARNEL_sk_value(signers, i));
            const bool chained = !(flags & PKCS7_FLAG_NOCHAIN);
            // The certificates in the message only help to build a path; the anchors come from
            // store. With PKCS7_FLAG_NOCHAIN they are withheld, and the S/MIME signing defaults
            // are not applied either.
            if (!X509_STORE_CTX_init(cert_ctx, store, signer, chained ? p7->d.sign->cert : nullptr)) {
                PKCS7_FAIL(ERR_R_X509_LIB);
                goto done;
            }
            if (chained && !X509_STORE_CTX_set_default(cert_ctx, "smime_sign"))
                goto done;
            if (!(flags & PKCS7_FLAG_NOCRL))
                X509_STORE_CTX_use_crl_list(cert_ctx, p7->d.sign->crl);
            if (X509_verify_cert(cert_ctx) <= 0) {
                VARL_RAISE_DATA(ERR_LIB_PKCS7, PKCS7_R_CERTIFICATE_VERIFY_ERROR, "Verify error: %s",
                                X509_verify_error_text(X509_STORE_CTX_last_error(cert_ctx)));
                goto done;
            }
            // One context serves all signers, so it is cleared before the next one is set up.
            X509_STORE_CTX_reset(cert_ctx);
        }
    }
    // Reading a caller's memory BIO through a read-only view leaves its
    // bytes where they are.
    if (indata != nullptr && BIO_get_type_code(indata) == BIO_TYPE_MEM) {
        char* bytes = nullptr;
        const long len = BIO_ctrl(indata, BIO_CTRL_INFO, 0, &bytes);
        // An empty buffer, or one too long for an int, gets no view, and indata itself is read.
        if (len > 0 && len <= INT_MAX && (tmpin = BIO_new_mem_buf(bytes, static_cast<int>(len))) == nullptr)
            goto done;
    }
    if ((chain = PKCS7_dataInit(p7, tmpin)) == nullptr)
        goto done;
    if (flags & PKCS7_FLAG_TEXT) {
        // Text content goes to memory first, because SMIME_text has to strip the MIME header
        // before anything reaches out.
        if ((tmpout = BIO_create(BIO_sink_memory())) == nullptr) {
            PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
            goto done;
        }
        // An empty memory BIO normally reports -1 with a retry; a return of 0 lets SMIME_text see
        // the end of the text.
        BIO_ctrl(tmpout, BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr);
    }
    if ((buf = static_cast<char*>(VARL_malloc(kPiece))) == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    {
        // The braces keep sink in a scope of its own, because C++ forbids the gotos above to jump
        // past an initialised variable into its scope.
        BIO* sink = tmpout != nullptr ? tmpout : out;
        int n;
        // The loop runs even without a sink, as reading is what feeds the digest filters.
        while ((n = BIO_read_bytes(chain, buf, kPiece)) > 0)
            if (sink != nullptr)
                BIO_write_bytes(sink, buf, n);
    }
    if ((flags & PKCS7_FLAG_TEXT) && !SMIME_text(tmpout, out)) {
        PKCS7_FAIL(PKCS7_R_SMIME_TEXT_ERROR);
        goto done;
    }
    if (!(flags & PKCS7_FLAG_NOSIGS)) {
        for (int i = 0; i < VARNEL_sk_count(infos); i++) {
            auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(infos, i));
            if (PKCS7_signatureVerify(chain, p7, si, static_cast<X509*>(VARNEL_sk_value(signers, i))) <= 0) {
                PKCS7_FAIL(PKCS7_R_SIGNATURE_FAILURE);
                goto done;
            }
        }
    }
    ret = 1;
done:
    X509_STORE_CTX_release(cert_ctx);
    VARL_free(buf);
    // Once the chain exists it includes the view, which goes with it. If building the chain
    // failed, the view stands alone and is released by itself.
    if (chain != nullptr)
        release_chain_keeping(chain, indata);
    else if (tmpin != indata)
        BIO_release(tmpin);
    BIO_release(tmpout);
    VARNEL_sk_release(signers);
    return ret;
}

PKCS7* PKCS7_encrypt_ex(VARNEL_PTR_STACK* certs, BIO* in, const EVP_CIPHER* cipher, int flags,
                        VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    PKCS7* p7 = PKCS7_new_ex(libctx, propq);
    if (p7 == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!PKCS7_set_type(p7, NID_pkcs7_enveloped))
        goto err;
    // The cipher has to be set before PKCS7_final, which encrypts the content with it.
    if (!PKCS7_set_cipher(p7, cipher)) {
        PKCS7_FAIL(PKCS7_R_ERROR_SETTING_CIPHER);
        goto err;
    }
    for (int i = 0; i < VARNEL_sk_count(certs); i++) {
        if (PKCS7_add_recipient_cert(p7, static_cast<X509*>(VARNEL_sk_value(certs, i))) == nullptr) {
            PKCS7_FAIL(PKCS7_R_ERROR_ADDING_RECIPIENT);
            goto err;
        }
    }
    // With the stream flag the recipients and cipher are set, but in is not read and nothing is
    // encrypted yet.
    if ((flags & PKCS7_FLAG_STREAM) || PKCS7_final(p7, in, flags))
        return p7;
err:
    PKCS7_destroy(p7);
    return nullptr;
}

PKCS7* PKCS7_encrypt_plain(VARNEL_PTR_STACK* certs, BIO* in, const EVP_CIPHER* cipher, int flags) {
    return PKCS7_encrypt_ex(certs, in, cipher, flags, nullptr, nullptr);
}

// Data may already hold decrypted bytes when the result is 0, because the cipher's verdict comes
// after the last block. Callers should use the output only on success.
int PKCS7_decrypt(PKCS7* p7, EVP_PKEY* pkey, X509* cert, BIO* data, int flags) {
    if (p7 == nullptr) {
        PKCS7_FAIL(PKCS7_R_INVALID_NULL_POINTER);
        return 0;
    }
    if (nid_of(p7) != NID_pkcs7_enveloped) {
        PKCS7_FAIL(PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    // The certificate is optional; when given, it must belong to the key and is passed on to help
    // find the recipient.
    if (cert != nullptr && !X509_check_private_key(cert, pkey)) {
        PKCS7_FAIL(PKCS7_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
        return 0;
    }
    BIO* chain = PKCS7_dataDecode(p7, pkey, nullptr, cert);
    if (chain == nullptr) {
        PKCS7_FAIL(PKCS7_R_DECRYPT_ERROR);
        return 0;
    }
    int ret = 0;
    if (flags & PKCS7_FLAG_TEXT) {
        // SMIME_text reads line by line, so a buffering filter is put in front of the cipher
        // filter.
        BIO* buffered = BIO_create(BIO_filter_buffer());
        if (buffered == nullptr) {
            PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
            BIO_release_chain(chain);
            return 0;
        }
        BIO* head = BIO_chain_append(buffered, chain);
        ret = SMIME_text(head, data);
        // The variable chain still points at the cipher filter below the buffer, so its verdict
        // can be asked for after the text has been read. Releasing head then releases both.
        if (ret > 0 && cipher_verdict_bad(chain))
            ret = 0;
        BIO_release_chain(head);
        return ret;
    }
    char* buf = static_cast<char*>(VARL_malloc(kPiece));
    if (buf == nullptr) {
        PKCS7_FAIL(ERR_R_MALLOC_FAILURE);
        BIO_release_chain(chain);
        return 0;
    }
    for (;;) {
        const int n = BIO_read_bytes(chain, buf, kPiece);
        if (n <= 0) {
            // A failed read is no end of the content, and a bad last block
            // means the key or the content is wrong.
            ret = n == 0 && !cipher_verdict_bad(chain) ? 1 : 0;
            break;
        }
        // A short write ends the loop with ret still 0, so truncated output counts as failure.
        if (BIO_write_bytes(data, buf, n) != n)
            break;
    }
    VARL_free(buf);
    BIO_release_chain(chain);
    return ret;
}

}  // extern "C"
