// CMS in one call: signing, verification, encryption, decryption, digested
// and plain data, and signed receipts, each under a word of option flags;
// the copy of processed content to the caller's output.
//
// A reading call writes the content to the output as it comes out of the
// processing chain, unless CMS_OPT_WRITE_AFTER_CHECK asks it to hold the
// content in wiped memory until every check has passed.
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/evp_filters.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace tamzel::cms;

// Content is copied in pieces as large as the cipher filter reads, so
// decryption costs little beyond the cipher itself.
constexpr int kBlock = 16384;
constexpr unsigned long kAeadCipher = 0x200000;

void release_certs(VARNEL_PTR_STACK* certs) {
    VARNEL_sk_release_all(certs, [](void* x) { X509_release(static_cast<X509*>(x)); });
}
void release_crls(VARNEL_PTR_STACK* crls) {
    VARNEL_sk_release_all(crls, [](void* x) { X509_CRL_release(static_cast<X509_CRL*>(x)); });
}

// Releases a processing chain; a BIO of the caller's in it, and whatever
// follows that BIO, stay.
void release_chain(BIO* chain, BIO* keep) {
    // With nothing to keep, the whole chain goes. Otherwise each BIO is unlinked before its
    // release and the walk stops at keep: of digest, cipher, keep, file, the first two are
    // released and keep still leads to file.
    if (keep == nullptr) {
        BIO_release_chain(chain);
        return;
    }
    while (chain != nullptr && chain != keep) {
        BIO* next = BIO_unlink(chain);
        BIO_release(chain);
        chain = next;
    }
}

// A reading call needs content: detached content from the caller, or the
// object's own.
bool check_content(CMS_ContentInfo* cms) {
    ASN1_OCTET_STRING** slot = CMS_get0_content(cms);
    if (slot == nullptr || *slot == nullptr) {
        CMS_FAIL(CMS_R_NO_CONTENT);
        return false;
    }
    return true;
}

// Where processed content goes. The caller's output takes it directly,
// unless it is a MIME part whose text/plain body is wanted (CMS_OPT_TEXT)
// or it has to wait for the checks (CMS_OPT_WRITE_AFTER_CHECK): then a
// memory sink collects it and deliver() passes it on.
class Output {
public:
    // own_ records whether the sink was created here, and so whether the destructor releases it;
    // the caller's BIO is left alone. Without an output a null sink takes the content, because it
    // still has to be read through the chain for the digests and the cipher's final check. A
    // failed allocation leaves sink_ null, which users of the class test through sink() before
    // anything else.
    Output(BIO* out, unsigned int flags) : out_(out), flags_(flags) {
        if (out == nullptr) {
            sink_ = BIO_create(BIO_sink_null());
            own_ = true;
        } else if (flags & (CMS_OPT_TEXT | CMS_OPT_WRITE_AFTER_CHECK)) {
            // Held content may be plaintext: its storage is wiped.
            sink_ = BIO_create(holding() ? BIO_sink_secure_memory() : BIO_sink_memory());
            // An empty memory BIO answers a read with -1, meaning try again, by default. With 0
            // the reader in deliver() sees an ordinary end of content.
            if (sink_ != nullptr)
                BIO_ctrl(sink_, BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr);
            own_ = true;
        } else {
            sink_ = out;
        }
        if (sink_ == nullptr)
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
    }
    ~Output() {
        if (own_)
            BIO_release(sink_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    BIO* sink() const { return sink_; }
    // Without an output there is nothing to hold back, so the flag then has no effect. The
    // constructor already calls this, which works because it reads only out_ and flags_, both set
    // in the initializer list.
    bool holding() const { return (flags_ & CMS_OPT_WRITE_AFTER_CHECK) != 0 && out_ != nullptr; }

    // Passes collected content on to the caller's output, once.
    bool deliver() {
        // Content that went straight to the caller, or to the null sink, needs no delivery.
        // Callers may therefore end with an unconditional deliver(), even when cms_copy_content()
        // has already passed the text on. A repeated call returns true whatever the first one
        // gave, so a caller has to stop at the first false, as the && chains below do.
        if (!own_ || out_ == nullptr || delivered_)
            return true;
        delivered_ = true;
        if (flags_ & CMS_OPT_TEXT) {
            if (!SMIME_text(sink_, out_)) {
                CMS_FAIL(CMS_R_SMIME_TEXT_ERROR);
                return false;
            }
            return true;
        }
        char* data = nullptr;
        long left = BIO_ctrl(sink_, BIO_CTRL_INFO, 0, &data);
        while (left > 0) {
            // A BIO write takes its length as an int, so larger content goes out in several
            // writes. With a 64-bit long, 5000000000 bytes leave as 2147483647, 2147483647 and
            // 705032706.
            const int n = left > INT_MAX ? INT_MAX : static_cast<int>(left);
            if (BIO_write_bytes(out_, data, n) != n)
                return false;
            data += n;
            left -= n;
        }
        return true;
    }

    // Reads the whole chain into the sink: 1 when the content ended and a
    // cipher at the chain's head found its last block sound.
    bool pump(BIO* chain) {
        auto* buf = static_cast<char*>(VARL_malloc(kBlock));
        if (buf == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            return false;
        }
        bool ok;
        for (;;) {
            // Reading the head pulls the content through every filter of the chain. If each read
            // fills the buffer, 40000 bytes arrive as 16384, 16384 and 7232, and the next read
            // returns 0.
            const int n = BIO_read_bytes(chain, buf, kBlock);
            if (n <= 0) {
                // An end of content is not proof enough for a cipher filter, which can also stop
                // at a bad final block or tag, so its status is asked as well. A negative read is
                // a failure for any chain.
                ok = n == 0 && (BIO_get_type_code(chain) != BIO_TYPE_CIPHER ||
                                BIO_ctrl(chain, BIO_CTRL_GET_CIPHER_STATUS, 0, nullptr) > 0);
                break;
            }
            // A short write is not retried: the rest of the piece would be missing from the
            // output, so the whole copy fails.
            if (BIO_write_bytes(sink_, buf, n) != n) {
                ok = false;
                break;
            }
        }
        // The pieces may be plaintext.
        VARL_clear_free(buf, kBlock);
        return ok;
    }

private:
    BIO* out_;
    BIO* sink_ = nullptr;
    unsigned int flags_;
    bool own_ = false;
    bool delivered_ = false;
};

// The copy of processed content to the output. Held content stays held:
// the caller delivers it once its own checks have passed.
bool cms_copy_content(Output& o, BIO* chain) {
    if (o.sink() == nullptr || !o.pump(chain))
        return false;
    // For a direct sink deliver() has nothing to do. For text that is not held it strips the MIME
    // header and writes the body now, ahead of any check the caller still has to make.
    return o.holding() || o.deliver();
}

// A check of the object once its content has passed through the chain.
using ChainCheck = bool (*)(CMS_ContentInfo* cms, BIO* chain);

// Builds the reading chain, copies the content to the output (after the
// check, when one is given and the output is held) and releases the chain.
int copy_and_release(CMS_ContentInfo* cms, BIO* dcont, BIO* out, unsigned int flags, ChainCheck check = nullptr) {
    // The output is set up before the chain, so a failed sink returns with no chain to release.
    Output o(out, flags);
    if (o.sink() == nullptr)
        return 0;
    BIO* chain = CMS_dataInit(cms, dcont);
    if (chain == nullptr)
        return 0;
    // The order matters: the check needs a chain that the content has fully passed through, and
    // held content must not reach the caller before the check succeeds. If the output was not
    // held, the last deliver() finds its work done and returns true.
    const bool ok = cms_copy_content(o, chain) && (check == nullptr || check(cms, chain)) && o.deliver();
    release_chain(chain, dcont);
    return ok ? 1 : 0;
}

CMS_ContentInfo* finish_unless_streamed(CMS_ContentInfo* cms, BIO* in, unsigned int flags, unsigned int unfinished) {
    // With one of the unfinished flags set, the object goes back as it is and the input is not
    // read; the caller completes it later, for instance with CMS_final(). Otherwise it is finished
    // here. On failure the object is released, so callers give up their pointer and return this
    // result directly.
    if ((flags & unfinished) || CMS_final(cms, in, nullptr, flags))
        return cms;
    CMS_ContentInfo_release(cms);
    return nullptr;
}

bool install_placeholder(CMS_ContentInfo* cms, unsigned int flags) {
    // Detached objects are left without content. For the others the content is marked as carried
    // inside before any data is processed, also when the caller is going to stream it.
    return (flags & CMS_OPT_DETACHED) || CMS_set_detached(cms, 0);
}

// One signer's certificate checked against the store; with a chain list
// the built chain is kept in it.
bool cms_signerinfo_verify_cert(CMS_ContentInfo* cms, CMS_SignerInfo* si, X509_STORE* store, VARNEL_PTR_STACK* untrusted,
                        VARNEL_PTR_STACK* crls, VARNEL_PTR_STACK** chain) {
    const CMS_LIB_BINDING* ctx = varl_cms_ctx_of(cms);
    X509_STORE_CTX* vctx = X509_STORE_CTX_new_ex(varl_cms_ctx_libctx(ctx), varl_cms_ctx_propq(ctx));
    if (vctx == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    bool ok = false;
    // The signer's certificate must already be set on si. The certificates from the message serve
    // only as untrusted material for building the chain; trust comes from the store.
    if (!X509_STORE_CTX_init(vctx, store, si->signer, untrusted)) {
        CMS_FAIL(CMS_R_STORE_INIT_ERROR);
    } else if (X509_STORE_CTX_set_default(vctx, "smime_sign")) {
        if (crls != nullptr)
            X509_STORE_CTX_use_crl_list(vctx, crls);
        if (X509_verify_cert(vctx) <= 0) {
            // The reason for the failure lives in the store context, so it has to be read before
            // that is released below.
            VARL_RAISE_DATA(ERR_LIB_CMS, CMS_R_CERTIFICATE_VERIFY_ERROR, "Verify error: %s",
                            X509_verify_error_text(X509_STORE_CTX_last_error(vctx)));
        } else {
            // When a chain is asked for, failing to obtain it fails the check too. The caller then
            // owns the list and the references in it.
            ok = chain == nullptr || (*chain = X509_STORE_CTX_get1_built_chain(vctx)) != nullptr;
        }
    }
    X509_STORE_CTX_release(vctx);
    return ok;
}

// The verification of a signed message once its signers have certificates.
class Verification {
public:
    // The object borrows cms and signers, which must outlive it. Its steps run in the order
    // certificates(), signed_attributes(), content(): the second reads the chains stored by the
    // first, and the third needs the digests of content that has passed through the chain.
    Verification(CMS_ContentInfo* cms, VARNEL_PTR_STACK* signers, unsigned int flags)
        : cms_(cms), signers_(signers), flags_(flags) {}
    ~Verification() {
        release_certs(untrusted_);
        release_crls(crls_);
        // The array was allocated zeroed, so after a failure at signer i the entries behind it are
        // null rather than stray pointers.
        for (size_t i = 0; chains_ != nullptr && i < nchains_; i++)
            release_certs(chains_[i]);
        VARL_free(chains_);
    }
    Verification(const Verification&) = delete;
    Verification& operator=(const Verification&) = delete;

    bool certificates(X509_STORE* store) {
        const bool cades = (flags_ & CMS_OPT_CADES) != 0;
        // CAdES checks compare the signing certificates named in the attributes with the built
        // chain, so the chain is needed and the flag that skips certificate checks is overruled.
        if ((flags_ & CMS_OPT_NO_SIGNER_CERT_VERIFY) && !cades)
            return true;
        untrusted_ = CMS_certificates_copy(cms_);
        if (!(flags_ & CMS_OPT_NO_CRL))
            crls_ = CMS_crls_copy(cms_);
        const int n = count(signers_);
        if (cades) {
            // chains_[i] belongs to signer i. CMS_verify() has already turned away a message
            // without signers, so the array has at least one entry.
            nchains_ = static_cast<size_t>(n);
            chains_ = static_cast<VARNEL_PTR_STACK**>(VARL_zalloc(sizeof(VARNEL_PTR_STACK*) * nchains_));
            if (chains_ == nullptr) {
                CMS_FAIL(ERR_R_MALLOC_FAILURE);
                return false;
            }
        }
        for (int i = 0; i < n; i++) {
            if (!cms_signerinfo_verify_cert(cms_, at<CMS_SignerInfo>(signers_, i), store, untrusted_, crls_,
                                    cades ? &chains_[i] : nullptr))
                return false;
        }
        return true;
    }

    bool signed_attributes() {
        const bool cades = (flags_ & CMS_OPT_CADES) != 0;
        if ((flags_ & CMS_OPT_NO_ATTR_VERIFY) && !cades)
            return true;
        for (int i = 0; i < count(signers_); i++) {
            auto* si = at<CMS_SignerInfo>(signers_, i);
            // A signer without signed attributes signs the content itself. There is nothing to
            // verify yet, and content() covers this signer once the digests are known.
            if (CMS_signed_attr_count(si) < 0)
                continue;
            // This proves that the attributes are what the signer signed. The digest of the
            // content stated in them is compared with the real one only in content().
            if (CMS_SignerInfo_verify(si) <= 0)
                return false;
            if (cades && varl_cms_signing_certs_check(si, chains_[i]) <= 0)
                return false;
        }
        return true;
    }

    bool content(BIO* chain) {
        if (flags_ & CMS_OPT_NO_CONTENT_VERIFY)
            return true;
        for (int i = 0; i < count(signers_); i++) {
            // Every signer has to match: one failure rejects the message even if the others are
            // good. The chain must have been read or written to its end, because its digests are
            // taken as final.
            if (CMS_SignerInfo_verify_content(at<CMS_SignerInfo>(signers_, i), chain) <= 0) {
                CMS_FAIL(CMS_R_CONTENT_VERIFY_ERROR);
                return false;
            }
        }
        return true;
    }

private:
    CMS_ContentInfo* cms_;
    VARNEL_PTR_STACK* signers_;
    unsigned int flags_;
    VARNEL_PTR_STACK* untrusted_ = nullptr;
    VARNEL_PTR_STACK* crls_ = nullptr;
    VARNEL_PTR_STACK** chains_ = nullptr;
    size_t nchains_ = 0;
};

// A read-only view of the bytes of a caller's memory BIO, so that reading
// does not consume them; NULL when the BIO is something else or empty.
BIO* view_of(BIO* dcont, bool* failed) {
    *failed = false;
    if (dcont == nullptr || BIO_get_type_code(dcont) != BIO_TYPE_MEM)
        return nullptr;
    char* bytes = nullptr;
    const long len = BIO_ctrl(dcont, BIO_CTRL_INFO, 0, &bytes);
    // An empty or oversized buffer is not an error: the caller falls back to reading dcont itself.
    // The limit is there because the view's length is an int.
    if (len <= 0 || len > INT_MAX)
        return nullptr;
    // The view borrows the bytes, so dcont must stay unchanged and alive until the view is
    // released.
    BIO* view = BIO_new_mem_buf(bytes, static_cast<int>(len));
    if (view == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        *failed = true;
    }
    return view;
}

bool is_enveloped(CMS_ContentInfo* cms) {
    const int nid = type_nid(cms);
    return nid == kNidEnvelopedData || nid == kNidAuthEnvelopedData;
}

// Tries one key-transport (or other non-agreement) recipient with the key.
int try_recipient(CMS_ContentInfo* cms, CMS_RecipientInfo* ri, EVP_PKEY* pk) {
    // A successful set0 takes over a reference, so one is added for it first. If the call fails,
    // that reference is still ours and is dropped.
    EVP_PKEY_add_ref(pk);
    if (!CMS_RecipientInfo_set0_pkey(ri, pk)) {
        EVP_PKEY_release(pk);
        return 0;
    }
    const int r = CMS_RecipientInfo_decrypt(cms, ri);
    // The recipient keeps the caller's private key only for the one attempt; clearing it also
    // gives the added reference back.
    CMS_RecipientInfo_set0_pkey(ri, nullptr);
    return r;
}

// Tries the first encrypted key of a key-agreement recipient that names
// the certificate (any one without a certificate): 1 it gave the content
// key, 0 it failed, -1 none names the certificate.
int try_agreement(CMS_ContentInfo* cms, CMS_RecipientInfo* ri, EVP_PKEY* pk, X509* cert, X509* peer) {
    VARNEL_PTR_STACK* reks = CMS_RecipientInfo_kari_get0_reks(ri);
    for (int i = 0; i < count(reks); i++) {
        auto* rek = at<CMS_RecipientEncryptedKey>(reks, i);
        // The first entry that passes this test decides the outcome, as the loop returns after one
        // unwrap. With entries for A, B and C and the certificate of B, A is skipped and C is
        // never looked at; without a certificate only A is tried.
        if (cert != nullptr && CMS_RecipientEncryptedKey_cert_compare(rek, cert) != 0)
            continue;
        if (!CMS_RecipientInfo_kari_attach_keys(ri, pk, peer))
            return 0;
        const int r = CMS_RecipientInfo_kari_unwrap(cms, ri, rek);
        // The private key is detached whether or not the unwrap worked, so it does not stay in the
        // message.
        CMS_RecipientInfo_kari_attach_key(ri, nullptr);
        return r > 0 ? 1 : 0;
    }
    return -1;
}

}  // namespace

extern "C" {

int CMS_final(CMS_ContentInfo* cms, BIO* data, BIO* dcont, unsigned int flags) {
    BIO* chain = CMS_dataInit(cms, dcont);
    if (chain == nullptr) {
        CMS_FAIL(CMS_R_CMS_LIB);
        return 0;
    }
    // The data is written into the chain, which digests or encrypts it on the way to the object's
    // content or to dcont.
    int ok = SMIME_crlf_copy(data, chain, static_cast<int>(flags));
    if (ok) {
        // The flush pushes out what the filters still buffer, such as a cipher's last block. It
        // has to precede CMS_dataFinal(), which completes the object from the finished chain.
        BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr);
        if (!CMS_dataFinal(cms, chain)) {
            CMS_FAIL(CMS_R_CMS_DATAFINAL_ERROR);
            ok = 0;
        }
    }
    release_chain(chain, dcont);
    return ok ? 1 : 0;
}

CMS_ContentInfo* CMS_sign_ex(X509* signcert, EVP_PKEY* pkey, VARNEL_PTR_STACK* certs, BIO* data, unsigned int flags,
                             VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    CMS_ContentInfo* cms = CMS_ContentInfo_new_ex(libctx, propq);
    if (cms == nullptr || !CMS_SignedData_make(cms)) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    if ((flags & CMS_OPT_ASCII_CRLF) && !CMS_eContentType_replace(cms, OBJ_nid2obj(NID_id_ct_asciiTextWithCRLF)))
        goto err;
    // A null key is allowed and gives a message without a signer. CMS_sign_receipt() uses that,
    // and a caller passing CMS_OPT_PARTIAL can add signers afterwards.
    if (pkey != nullptr && CMS_add1_signer(cms, signcert, pkey, nullptr, flags) == nullptr) {
        CMS_FAIL(CMS_R_ADD_SIGNER_ERROR);
        goto err;
    }
    for (int i = 0; i < count(certs); i++) {
        if (!CMS_cert_add1(cms, at<X509>(certs, i))) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            goto err;
        }
    }
    if (!install_placeholder(cms, flags))
        goto err;
    // From here finish_unless_streamed() owns cms, also on failure, so this path must not reach
    // the release at err.
    return finish_unless_streamed(cms, data, flags, CMS_OPT_STREAM | CMS_OPT_PARTIAL);
err:
    CMS_ContentInfo_release(cms);
    return nullptr;
}

CMS_ContentInfo* CMS_sign_noctx(X509* signcert, EVP_PKEY* pkey, VARNEL_PTR_STACK* certs, BIO* data,
                                unsigned int flags) {
    return CMS_sign_ex(signcert, pkey, certs, data, flags, nullptr, nullptr);
}

CMS_ContentInfo* CMS_sign_receipt(CMS_SignerInfo* si, X509* signcert, EVP_PKEY* pkey, VARNEL_PTR_STACK* certs,
                                  unsigned int flags) {
    if (signcert == nullptr || pkey == nullptr) {
        CMS_FAIL(CMS_R_NO_KEY_OR_CERT);
        return nullptr;
    }
    // CMS_OPT_PARTIAL makes CMS_sign_ex() return before it reads the null data passed below,
    // leaving room to set the type, the signer and the attribute first. CMS_OPT_BINARY keeps the
    // encoded receipt from being changed by line-end conversion, which would alter its digest.
    flags &= ~(CMS_OPT_STREAM | CMS_OPT_TEXT);
    flags |= CMS_OPT_PARTIAL | CMS_OPT_BINARY | CMS_OPT_DETACHED;
    CMS_ContentInfo* cms = CMS_sign_ex(nullptr, nullptr, certs, nullptr, flags, varl_cms_ctx_libctx(si->cms_ctx),
                                       varl_cms_ctx_propq(si->cms_ctx));
    if (cms == nullptr)
        return nullptr;
    // These are declared before the first goto because C++ does not allow a jump past an
    // initialization into its scope.
    ASN1_OCTET_STRING* receipt = nullptr;
    BIO* rct = nullptr;
    CMS_SignerInfo* rsi = nullptr;
    bool ok = false;
    ASN1_OCTET_STRING** slot = nullptr;
    if (!CMS_eContentType_replace(cms, OBJ_nid2obj(NID_id_smime_ct_receipt)))
        goto done;
    if ((rsi = CMS_add1_signer(cms, signcert, pkey, nullptr, flags)) == nullptr) {
        CMS_FAIL(CMS_R_ADD_SIGNER_ERROR);
        goto done;
    }
    if ((receipt = varl_cms_encode_Receipt(si)) == nullptr)
        goto done;
    if ((rct = BIO_new_mem_buf(receipt->data, receipt->length)) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // The digest of the original message's signature is a signed attribute of the receipt, so it
    // has to be added before CMS_final() signs.
    if (!varl_cms_msgSigDigest_add1(rsi, si) || !CMS_final(cms, rct, nullptr, flags))
        goto done;
    // Processed as detached content, the receipt is carried inside.
    if ((slot = CMS_get0_content(cms)) == nullptr)
        goto done;
    // The slot's old string is freed and the object takes the receipt over. Setting receipt to
    // null afterwards keeps the cleanup below from destroying content that now belongs to cms.
    ASN1_STRING_destroy(*slot);
    *slot = receipt;
    receipt = nullptr;
    ok = true;
done:
    // The BIO only borrows the receipt's bytes, so it goes before the string that holds them.
    BIO_release(rct);
    ASN1_STRING_destroy(receipt);
    if (!ok) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    return cms;
}

int CMS_verify(CMS_ContentInfo* cms, VARNEL_PTR_STACK* certs, X509_STORE* store, BIO* dcont, BIO* out,
               unsigned int flags) {
    if (dcont != nullptr) {
        const ASN1_OBJECT* ect = CMS_eContentType_of(cms);
        // Content typed as ASCII text with CRLF is put into the matching canonical form before it
        // is digested, unless the caller declares it binary.
        if (!(flags & CMS_OPT_BINARY) && ect != nullptr && OBJ_object_to_nid(ect) == NID_id_ct_asciiTextWithCRLF)
            flags |= CMS_OPT_ASCII_CRLF;
    } else if (!check_content(cms)) {
        return 0;
    }
    VARNEL_PTR_STACK* signers = type_nid(cms) == kNidSignedData ? CMS_signer_infos_of(cms) : nullptr;
    const int n = count(signers);
    if (n == 0) {
        CMS_FAIL(CMS_R_NO_SIGNERS);
        return 0;
    }
    int have = 0;
    for (int i = 0; i < n; i++)
        if (at<CMS_SignerInfo>(signers, i)->signer != nullptr)
            have++;
    // Signers that already have a certificate are counted first and the resolver's result is
    // added. With three signers, one of them set, it has to return 2; any other sum means a signer
    // is left without a certificate and the message is refused.
    if (have != n)
        have += CMS_signers_certs_resolve(cms, certs, flags);
    if (have != n) {
        CMS_FAIL(CMS_R_SIGNER_CERTIFICATE_NOT_FOUND);
        return 0;
    }
    Verification v(cms, signers, flags);
    // Both steps come before any content is read, so a bad certificate or attribute signature
    // fails with nothing written to the output.
    if (!v.certificates(store) || !v.signed_attributes())
        return 0;
    bool failed = false;
    // Reading through a view lets the caller use its memory BIO again afterwards. Other kinds of
    // BIO are read directly and are consumed.
    BIO* view = view_of(dcont, &failed);
    if (failed)
        return 0;
    Output o(out, flags);
    if (o.sink() == nullptr) {
        BIO_release(view);
        return 0;
    }
    BIO* chain = nullptr;
    BIO* tail = nullptr;  // the BIO of the chain that is not this call's to release
    bool ok = false;
    // The two branches drive the chain in opposite directions. Here the content is written in at
    // the head and falls out into the sink at the tail; in the other branch the tail is the source
    // and the content is read out at the head.
    if (dcont != nullptr && !(flags & CMS_OPT_BINARY)) {
        // The caller's content goes through the digests in canonical form.
        tail = o.sink();
        // CMS_OPT_TEXT is masked out because it concerns only the output here, and deliver()
        // handles it; the copy into the digests must not react to it.
        if ((chain = CMS_dataInit(cms, tail)) != nullptr &&
            SMIME_crlf_copy(dcont, chain, static_cast<int>(flags & ~CMS_OPT_TEXT)))
            ok = o.holding() || o.deliver();
    } else {
        tail = view != nullptr ? view : dcont;
        if ((chain = CMS_dataInit(cms, tail)) != nullptr)
            ok = cms_copy_content(o, chain);
    }
    // Held content is released by this last deliver(), after the signers' content checks. Content
    // that was not held is already out by now, so the caller has to judge it by the result.
    ok = ok && v.content(chain) && o.deliver();
    // The chain is taken apart before the view is released and before the sink goes with o, as it
    // may still be linked to either of them.
    if (chain != nullptr)
        release_chain(chain, tail);
    BIO_release(view);
    return ok ? 1 : 0;
}

int CMS_check_receipt(CMS_ContentInfo* rcms, CMS_ContentInfo* ocms, VARNEL_PTR_STACK* certs, X509_STORE* store,
                      unsigned int flags) {
    // The receipt is verified first as an ordinary signed message with its content inside, hence
    // no detached flag and no output. Only a receipt with a good signature is compared with the
    // original message.
    const int r = CMS_verify(rcms, certs, store, nullptr, nullptr, flags & ~(CMS_OPT_DETACHED | CMS_OPT_TEXT));
    if (r <= 0)
        return r;
    return varl_cms_Receipt_verify(rcms, ocms);
}

CMS_ContentInfo* CMS_encrypt_ex(VARNEL_PTR_STACK* certs, BIO* in, const EVP_CIPHER* cipher, unsigned int flags,
                                VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // An AEAD cipher yields an authentication tag, which only the AuthEnvelopedData type can
    // carry. A null cipher takes the EnvelopedData path.
    CMS_ContentInfo* cms = cipher != nullptr && (EVP_CIPHER_flags_of(cipher) & kAeadCipher)
                               ? CMS_AuthEnvelopedData_create_ex(cipher, libctx, propq)
                               : CMS_EnvelopedData_create_ex(cipher, libctx, propq);
    if (cms == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < count(certs); i++) {
        if (CMS_add1_recipient_for_cert(cms, at<X509>(certs, i), flags) == nullptr) {
            CMS_FAIL(CMS_R_RECIPIENT_ERROR);
            CMS_ContentInfo_release(cms);
            return nullptr;
        }
    }
    if (!install_placeholder(cms, flags)) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    // With CMS_OPT_PARTIAL the caller can still add recipients before finishing, so an empty
    // certificate list is not refused here.
    return finish_unless_streamed(cms, in, flags, CMS_OPT_STREAM | CMS_OPT_PARTIAL);
}

CMS_ContentInfo* CMS_encrypt_noctx(VARNEL_PTR_STACK* certs, BIO* in, const EVP_CIPHER* cipher, unsigned int flags) {
    return CMS_encrypt_ex(certs, in, cipher, flags, nullptr, nullptr);
}

CMS_ContentInfo* CMS_EncryptedData_encrypt_ex(BIO* in, const EVP_CIPHER* cipher, const unsigned char* key,
                                              size_t keylen, unsigned int flags, VARL_LIBRARY_CONTEXT* libctx,
                                              const char* propq) {
    if (cipher == nullptr) {
        CMS_FAIL(CMS_R_NO_CIPHER);
        return nullptr;
    }
    CMS_ContentInfo* cms = CMS_ContentInfo_new_ex(libctx, propq);
    if (cms == nullptr)
        return nullptr;
    if (!CMS_EncryptedData_set1_key(cms, cipher, key, keylen) || !install_placeholder(cms, flags)) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    return finish_unless_streamed(cms, in, flags, CMS_OPT_STREAM | CMS_OPT_PARTIAL);
}

CMS_ContentInfo* CMS_EncryptedData_encrypt_noctx(BIO* in, const EVP_CIPHER* cipher, const unsigned char* key,
                                                 size_t keylen, unsigned int flags) {
    return CMS_EncryptedData_encrypt_ex(in, cipher, key, keylen, flags, nullptr, nullptr);
}

int CMS_EncryptedData_decrypt(CMS_ContentInfo* cms, const unsigned char* key, size_t keylen, BIO* dcont, BIO* out,
                              unsigned int flags) {
    if (type_nid(cms) != kNidEncryptedData) {
        CMS_FAIL(CMS_R_TYPE_NOT_ENCRYPTED_DATA);
        return 0;
    }
    if (dcont == nullptr && !check_content(cms))
        return 0;
    // The null cipher means that none is chosen here: on decryption the message names its own, and
    // only the key is supplied.
    if (CMS_EncryptedData_set1_key(cms, nullptr, key, keylen) < 1)
        return 0;
    return copy_and_release(cms, dcont, out, flags);
}

CMS_ContentInfo* CMS_make_digested_ex(BIO* in, const EVP_MD* md, unsigned int flags, VARL_LIBRARY_CONTEXT* libctx,
                                      const char* propq) {
    // Without a digest of the caller's choice SHA-1 is used.
    CMS_ContentInfo* cms = varl_cms_digested_data_create(md != nullptr ? md : EVP_builtin_sha1(), libctx, propq);
    if (cms == nullptr)
        return nullptr;
    if (!install_placeholder(cms, flags)) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    // Only CMS_OPT_STREAM postpones the finishing here; CMS_OPT_PARTIAL does not, unlike in
    // signing and encryption.
    return finish_unless_streamed(cms, in, flags, CMS_OPT_STREAM);
}

CMS_ContentInfo* CMS_make_digested(BIO* in, const EVP_MD* md, unsigned int flags) {
    return CMS_make_digested_ex(in, md, flags, nullptr, nullptr);
}

int CMS_digest_verify(CMS_ContentInfo* cms, BIO* dcont, BIO* out, unsigned int flags) {
    if (type_nid(cms) != kNidDigestedData) {
        CMS_FAIL(CMS_R_TYPE_NOT_DIGESTED_DATA);
        return 0;
    }
    if (dcont == nullptr && !check_content(cms))
        return 0;
    // The last argument 1 asks for a comparison with the stored digest instead of storing a new
    // one. The lambda captures nothing, which lets it convert to the plain function pointer
    // ChainCheck.
    return copy_and_release(cms, dcont, out, flags, [](CMS_ContentInfo* c, BIO* chain) {
        return varl_cms_DigestedData_do_final(c, chain, 1) > 0;
    });
}

CMS_ContentInfo* CMS_make_data_ex(BIO* in, unsigned int flags, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    CMS_ContentInfo* cms = varl_cms_data_create(libctx, propq);
    if (cms == nullptr)
        return nullptr;
    return finish_unless_streamed(cms, in, flags, CMS_OPT_STREAM);
}

CMS_ContentInfo* CMS_make_data(BIO* in, unsigned int flags) { return CMS_make_data_ex(in, flags, nullptr, nullptr); }

int CMS_data(CMS_ContentInfo* cms, BIO* out, unsigned int flags) {
    if (type_nid(cms) != kNidData) {
        CMS_FAIL(CMS_R_TYPE_NOT_DATA);
        return 0;
    }
    return copy_and_release(cms, nullptr, out, flags);
}

int CMS_decrypt(CMS_ContentInfo* cms, EVP_PKEY* pk, X509* cert, BIO* dcont, BIO* out, unsigned int flags) {
    if (!is_enveloped(cms)) {
        CMS_FAIL(CMS_R_TYPE_NOT_ENVELOPED_DATA);
        return 0;
    }
    if (dcont == nullptr && !check_content(cms))
        return 0;
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
    if (ec == nullptr)
        return 0;
    // Both marks are set before the early return below, so a call with no key, certificate,
    // content or output serves to prepare the object. CMS_decrypt_set1_pkey_and_peer() later reads
    // debug from here.
    ec->debug = (flags & CMS_OPT_DEBUG_DECRYPT) ? 1 : 0;
    ec->havenocert = cert == nullptr ? 1 : 0;
    if (dcont == nullptr && cert == nullptr && pk == nullptr && out == nullptr)
        return 1;
    // With a null key the recipient step is skipped, which suits a caller that has already
    // supplied the content key, for example through CMS_decrypt_set1_key() or
    // CMS_decrypt_set1_password().
    if (pk != nullptr && !CMS_decrypt_set1_pkey_and_peer(cms, pk, cert, nullptr))
        return 0;
    return copy_and_release(cms, dcont, out, flags);
}

int CMS_decrypt_set1_pkey_and_peer(CMS_ContentInfo* cms, EVP_PKEY* pk, X509* cert, X509* peer) {
    VARNEL_PTR_STACK* ris = CMS_get0_recipient_list(cms);
    bool debug = false;
    if (ris != nullptr) {
        CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms);
        debug = ec != nullptr && ec->debug != 0;
    }
    const int kind = varl_cms_pkey_ri_kind(pk);
    if (kind == -1) {
        CMS_FAIL(CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
        return 0;
    }
    bool seen = false;
    for (int i = 0; i < count(ris); i++) {
        auto* ri = at<CMS_RecipientInfo>(ris, i);
        const int ri_kind = CMS_RecipientInfo_kind(ri);
        // Recipients of a kind the key cannot serve are passed over and do not count as seen, so a
        // message made up of those alone ends in the no-match error.
        if (!varl_cms_pkey_accepts_ri_kind(pk, ri_kind))
            continue;
        seen = true;
        if (ri_kind == CMS_RECIPINFO_AGREE) {
            const int r = try_agreement(cms, ri, pk, cert, peer);
            if (r > 0)
                return 1;
            // With a certificate a failed unwrap is final, since the matching entry has been
            // found. Without one, or when no entry names the certificate (-1), the next recipient
            // gets its turn.
            if (r == 0 && cert != nullptr)
                return 0;
            continue;
        }
        if (cert != nullptr && CMS_RecipientInfo_ktri_cert_cmp(ri, cert) != 0)
            continue;
        const int r = try_recipient(cms, ri, pk);
        if (cert != nullptr) {
            // Outside debug mode the answer is 1 whether or not the key was unwrapped, and the
            // error queue is emptied, so neither tells the caller how the unwrapping went. Success
            // here therefore does not mean that the content key is right.
            if (!debug) {
                ERR_empty_queue();
                return 1;
            }
            if (r > 0)
                return 1;
            CMS_FAIL(CMS_R_DECRYPT_ERROR);
            return 0;
        }
        // Without a certificate every key-transport recipient is tried, so
        // that neither the result nor the time tells which one opened.
        if ((debug || kind != CMS_RECIPINFO_TRANS) && r > 0)
            return 1;
    }
    // Without a certificate the same rule holds for the list as a whole. With three key-transport
    // recipients all three are tried and the result is 1, even if none opened. In debug mode the
    // loop returns at the first that opens, and reaching this point is an error.
    if (cert == nullptr && kind == CMS_RECIPINFO_TRANS && seen && !debug) {
        ERR_empty_queue();
        return 1;
    }
    CMS_FAIL(CMS_R_NO_MATCHING_RECIPIENT);
    return 0;
}

int CMS_decrypt_set1_pkey_nopeer(CMS_ContentInfo* cms, EVP_PKEY* pk, X509* cert) {
    return CMS_decrypt_set1_pkey_and_peer(cms, pk, cert, nullptr);
}

int CMS_decrypt_set1_key(CMS_ContentInfo* cms, const unsigned char* key, size_t keylen, const unsigned char* id,
                         size_t idlen) {
    VARNEL_PTR_STACK* ris = CMS_get0_recipient_list(cms);
    for (int i = 0; i < count(ris); i++) {
        auto* ri = at<CMS_RecipientInfo>(ris, i);
        if (CMS_RecipientInfo_kind(ri) != CMS_RECIPINFO_KEK)
            continue;
        // Without an identifier every key-encryption-key recipient is tried in turn; with one,
        // those of another identifier are skipped.
        if (id != nullptr && CMS_RecipientInfo_kekri_id_cmp(ri, id, idlen) != 0)
            continue;
        // The recipient takes its key over and wipes it when it is cleared.
        auto* copy = static_cast<unsigned char*>(VARL_malloc(keylen > 0 ? keylen : 1));
        if (copy == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (keylen > 0)
            std::memcpy(copy, key, keylen);
        // The caller's key is copied because the recipient takes ownership of what it is given.
        // The copy is cleared right after the one attempt.
        CMS_RecipientInfo_set0_key(ri, copy, keylen);
        const int r = CMS_RecipientInfo_decrypt(cms, ri);
        CMS_RecipientInfo_set0_key(ri, nullptr, 0);
        if (r > 0)
            return 1;
        // A recipient named by its identifier settles the matter, so its failure is reported.
        // Otherwise the failed try is wiped from the error queue, so that a later success leaves
        // no stale errors behind.
        if (id != nullptr) {
            CMS_FAIL(CMS_R_DECRYPT_ERROR);
            return 0;
        }
        ERR_empty_queue();
    }
    CMS_FAIL(CMS_R_NO_MATCHING_RECIPIENT);
    return 0;
}

int CMS_decrypt_set1_password(CMS_ContentInfo* cms, const unsigned char* pass, long passlen) {
    // A negative length asks for the length of a zero-terminated string: "abc" with -1 becomes 3.
    // A null password has length 0 whatever was passed, and the recipient is then given a null
    // pointer.
    if (pass != nullptr && passlen < 0)
        passlen = static_cast<long>(std::strlen(reinterpret_cast<const char*>(pass)));
    if (pass == nullptr || passlen < 0)
        passlen = 0;
    VARNEL_PTR_STACK* ris = CMS_get0_recipient_list(cms);
    for (int i = 0; i < count(ris); i++) {
        auto* ri = at<CMS_RecipientInfo>(ris, i);
        if (CMS_RecipientInfo_kind(ri) != CMS_RECIPINFO_PASS)
            continue;
        unsigned char* copy = nullptr;
        if (pass != nullptr) {
            // The extra byte keeps the allocation from being empty for a zero-length password. It
            // is not filled in, so the length, not a terminator, marks the end.
            copy = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(passlen) + 1));
            if (copy == nullptr) {
                CMS_FAIL(ERR_R_MALLOC_FAILURE);
                return 0;
            }
            std::memcpy(copy, pass, static_cast<size_t>(passlen));
        }
        CMS_RecipientInfo_set0_password(ri, copy, passlen);
        const int r = CMS_RecipientInfo_decrypt(cms, ri);
        CMS_RecipientInfo_set0_password(ri, nullptr, 0);
        // Password recipients carry no identifier to select by, so a failure just moves on to the
        // next one, and the error below is raised when none has opened.
        if (r > 0)
            return 1;
    }
    CMS_FAIL(CMS_R_NO_MATCHING_RECIPIENT);
    return 0;
}

CMS_ContentInfo* CMS_compress(BIO*, int, unsigned int) {
    // Compression is not supported: this call and CMS_uncompress() fail without touching their
    // arguments.
    CMS_FAIL(CMS_R_UNSUPPORTED_COMPRESSION_ALGORITHM);
    return nullptr;
}

int CMS_uncompress(CMS_ContentInfo*, BIO*, BIO*, unsigned int) {
    CMS_FAIL(CMS_R_UNSUPPORTED_COMPRESSION_ALGORITHM);
    return 0;
}

}  // extern "C"
