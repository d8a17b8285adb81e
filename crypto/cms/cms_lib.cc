// The hub of CMS processing: objects with their library binding, the
// content slot and encapsulated type of every content type, the
// certificate and CRL sets, identifiers, digest filters, and the chain
// content goes through (CMS_dataInit) and the finishing of the object
// once it has passed (CMS_dataFinal).
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/bio.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"
#include "varnel/evp_filters.h"
#include "varnel/x509v3.h"

namespace {

using namespace tamzel::cms;

const ASN1_ITEM_DEF* item() { return CMS_ContentInfo_item(); }

// Copies the new query before freeing the old one, so a failed copy leaves the object unchanged,
// and passing the object's own string still works. A null propq clears the stored query.
bool store_propq(CMS_ContentInfo* cms, const char* propq) {
    char* copy = nullptr;
    if (propq != nullptr && (copy = VARL_strdup(propq)) == nullptr)
        return false;
    VARL_free(cms->ctx.propq);
    cms->ctx.propq = copy;
    return true;
}

// The encapsulated content info of the types that have one.
CMS_EncapsulatedContentInfo* encap_of(CMS_ContentInfo* cms) {
    switch (type_nid(cms)) {
    case kNidSignedData:
        return cms->d.signedData != nullptr ? cms->d.signedData->encapContentInfo : nullptr;
    case kNidDigestedData:
        return cms->d.digestedData != nullptr ? cms->d.digestedData->encapContentInfo : nullptr;
    case kNidAuthData:
        return cms->d.authenticatedData != nullptr ? cms->d.authenticatedData->encapContentInfo : nullptr;
    case kNidCompressedData:
        return cms->d.compressedData != nullptr ? cms->d.compressedData->encapContentInfo : nullptr;
    default:
        return nullptr;
    }
}

// The counterpart of encap_of for the types whose content is encrypted. Null means either a type
// outside this group or a record that is not there; content_slot tells the two apart by asking
// has_enc first.
CMS_EncryptedContentInfo* enc_of(CMS_ContentInfo* cms) {
    switch (type_nid(cms)) {
    case kNidEnvelopedData:
        return cms->d.envelopedData != nullptr ? cms->d.envelopedData->encryptedContentInfo : nullptr;
    case kNidAuthEnvelopedData:
        return cms->d.authEnvelopedData != nullptr ? cms->d.authEnvelopedData->authEncryptedContentInfo : nullptr;
    case kNidEncryptedData:
        return cms->d.encryptedData != nullptr ? cms->d.encryptedData->encryptedContentInfo : nullptr;
    default:
        return nullptr;
    }
}

// Must name the same types as encap_of. A type listed here but not there would come out of
// content_slot as a missing record, null with no error raised.
bool has_encap(int nid) {
    return nid == kNidSignedData || nid == kNidDigestedData || nid == kNidAuthData || nid == kNidCompressedData;
}
// Must stay in step with enc_of in the same way.
bool has_enc(int nid) {
    return nid == kNidEnvelopedData || nid == kNidAuthEnvelopedData || nid == kNidEncryptedData;
}

// The content slot; NULL (without an error) when its record is missing,
// NULL with "unsupported content type" for other types.
ASN1_OCTET_STRING** content_slot(CMS_ContentInfo* cms, bool report) {
    const int nid = type_nid(cms);
    if (nid == kNidData)
        return &cms->d.data;
    if (has_encap(nid)) {
        CMS_EncapsulatedContentInfo* eci = encap_of(cms);
        return eci != nullptr ? &eci->eContent : nullptr;
    }
    if (has_enc(nid)) {
        CMS_EncryptedContentInfo* ec = enc_of(cms);
        return ec != nullptr ? &ec->encryptedContent : nullptr;
    }
    // A type outside both groups still has a content slot if its body was held as a generic value
    // that is an octet string. Any other generic body counts as unsupported.
    if (cms->d.other != nullptr && cms->d.other->type == V_ASN1_OCTET_STRING)
        return &cms->d.other->value.octet_string;
    if (report)
        CMS_FAIL(CMS_R_UNSUPPORTED_CONTENT_TYPE);
    return nullptr;
}

// The encapsulated type's slot, as content_slot.
ASN1_OBJECT** econtent_type_slot(CMS_ContentInfo* cms) {
    const int nid = type_nid(cms);
    if (has_encap(nid)) {
        CMS_EncapsulatedContentInfo* eci = encap_of(cms);
        return eci != nullptr ? &eci->eContentType : nullptr;
    }
    if (has_enc(nid)) {
        CMS_EncryptedContentInfo* ec = enc_of(cms);
        return ec != nullptr ? &ec->contentType : nullptr;
    }
    CMS_FAIL(CMS_R_UNSUPPORTED_CONTENT_TYPE);
    return nullptr;
}

// The certificate or CRL set's slot; NULL without an error for
// (authenticated-)enveloped data without originator info.
VARNEL_PTR_STACK** set_slot(CMS_ContentInfo* cms, bool crls) {
    CMS_OriginatorInfo* oi = nullptr;
    switch (type_nid(cms)) {
    case kNidSignedData:
        if (cms->d.signedData == nullptr)
            return nullptr;
        return crls ? &cms->d.signedData->crls : &cms->d.signedData->certificates;
    case kNidEnvelopedData:
        oi = cms->d.envelopedData != nullptr ? cms->d.envelopedData->originatorInfo : nullptr;
        break;
    case kNidAuthEnvelopedData:
        oi = cms->d.authEnvelopedData != nullptr ? cms->d.authEnvelopedData->originatorInfo : nullptr;
        break;
    default:
        CMS_FAIL(CMS_R_UNSUPPORTED_CONTENT_TYPE);
        return nullptr;
    }
    if (oi == nullptr)
        return nullptr;
    return crls ? &oi->crls : &oi->certificates;
}

// Adds an empty entry to a certificate or CRL set and returns it for the caller to fill in. The
// set owns the entry, so callers set its type and value but do not release it. A null slot, as
// set_slot gives for a missing record, yields null.
template <class Choice>
Choice* choice_append(VARNEL_PTR_STACK** slot, const ASN1_ITEM_DEF* it) {
    if (slot == nullptr)
        return nullptr;
    // The set is created on first use. If a later step fails, the empty set stays in the object,
    // and the readers here treat it like a missing one.
    if (*slot == nullptr && (*slot = VARNEL_sk_create_empty()) == nullptr)
        return nullptr;
    auto* ch = reinterpret_cast<Choice*>(ASN1_item_create(it));
    if (ch == nullptr)
        return nullptr;
    if (!VARNEL_sk_append(*slot, ch)) {
        // The entry is not in the set yet, so nothing else would release it.
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(ch), it);
        return nullptr;
    }
    return ch;
}

// Gives each plain X.509 certificate in the set the object's library context and query. Entries of
// other kinds are passed over.
void bind_certificates(CMS_ContentInfo* cms) {
    // set_slot raises an error for types that have no certificate set. That is a normal case here,
    // so the mark lets the error be dropped again.
    ERR_place_mark();
    VARNEL_PTR_STACK** certs = set_slot(cms, false);
    ERR_unwind_to_mark();
    if (certs == nullptr)
        return;
    for (int i = 0; i < count(*certs); i++) {
        auto* ch = at<CMS_CertificateChoices>(*certs, i);
        if (ch->type == CMS_CERTCHOICE_CERT)
            varl_x509_attach_libctx(ch->d.certificate, cms->ctx.libctx, cms->ctx.propq);
    }
}

BIO* append(BIO* chain, BIO* b) { return chain == nullptr ? b : BIO_chain_append(chain, b); }

// Hands the bytes a writable memory BIO collected to the string.
bool take_collected(ASN1_OCTET_STRING* os, BIO* chain) {
    BIO* mem = BIO_find_type(chain, BIO_TYPE_MEM);
    if (mem == nullptr) {
        CMS_FAIL(CMS_R_CONTENT_NOT_FOUND);
        return false;
    }
    char* data = nullptr;
    int len = 0;
    // The buffer itself changes hands and its bytes are not copied: the string adopts what the
    // memory BIO gives up.
    if (!varl_mem_bio_hand_over(mem, &data, &len))
        return false;
    ASN1_STRING_adopt(os, data, len);
    // With the flag gone, a second CMS_dataFinal does not look for a memory BIO again, and
    // varl_cms_content_bio reads the string's own bytes.
    os->flags &= ~CMS_CONTENT_PLACEHOLDER;
    return true;
}

// The template that set_body needs to release a body of the given type. Types without a case of
// their own are handled as a generic ASN.1 value, matching the d.other use in content_slot.
const ASN1_ITEM_DEF* body_item(int nid) {
    switch (nid) {
    case kNidData:
        return ASN1_OCTET_STRING_NDEF_item();
    case kNidSignedData:
        return CMS_SignedData_item();
    case kNidEnvelopedData:
        return CMS_EnvelopedData_item();
    case kNidDigestedData:
        return CMS_DigestedData_item();
    case kNidEncryptedData:
        return CMS_EncryptedData_item();
    case kNidAuthEnvelopedData:
        return CMS_AuthEnvelopedData_item();
    case kNidAuthData:
        return CMS_AuthenticatedData_item();
    case kNidCompressedData:
        return CMS_CompressedData_item();
    default:
        return ASN1_ANY_item();
    }
}

}  // namespace

// The query is copied because adopt_binding later frees the object's own string and installs the
// one it is handed. Without an object both outputs are null and the result is still true, so
// decoding goes on with no binding; false means only that the copy failed.
bool tamzel::cms::binding_of(CMS_ContentInfo** a, VARL_LIBRARY_CONTEXT** libctx, char** propq) {
    *libctx = nullptr;
    *propq = nullptr;
    if (a == nullptr || *a == nullptr)
        return true;
    *libctx = (*a)->ctx.libctx;
    if ((*a)->ctx.propq != nullptr && (*propq = VARL_strdup((*a)->ctx.propq)) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

void tamzel::cms::adopt_binding(CMS_ContentInfo* cms, VARL_LIBRARY_CONTEXT* libctx, char* propq) {
    // Decoding failed and there is no object to take the query, so it is freed here. A caller can
    // therefore pass its decode result straight in without checking it.
    if (cms == nullptr) {
        VARL_free(propq);
        return;
    }
    cms->ctx.libctx = libctx;
    VARL_free(cms->ctx.propq);
    cms->ctx.propq = propq;
    ERR_place_mark();
    varl_cms_bind_libctx(cms);
    ERR_unwind_to_mark();
}

void tamzel::cms::set_body(CMS_ContentInfo* cms, int nid, void* body) {
    // The old body has to be released before contentType changes, because type_nid picks the
    // template for it. With the order reversed, a signed body being replaced by plain data would
    // be released as an octet string.
    if (cms->d.ptr != nullptr)
        ASN1_item_release(static_cast<ASN1_VALUE*>(cms->d.ptr), body_item(type_nid(cms)));
    ASN1_OBJECT_destroy(cms->contentType);
    cms->contentType = OBJ_nid2obj(nid);
    cms->d.ptr = body;
}

extern "C" {

// Both the ASN.1 layer and the object's own binding receive the context and query. The object
// keeps its own copy of propq, so the caller's string need not outlive the call, while libctx is
// stored as a bare pointer and must outlive the object.
CMS_ContentInfo* CMS_ContentInfo_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* cms = reinterpret_cast<CMS_ContentInfo*>(ASN1_item_create_ex(item(), libctx, propq));
    if (cms == nullptr)
        return nullptr;
    cms->ctx.libctx = libctx;
    if (!store_propq(cms, propq)) {
        CMS_ContentInfo_release(cms);
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return cms;
}

CMS_ContentInfo* CMS_ContentInfo_create(void) { return CMS_ContentInfo_new_ex(nullptr, nullptr); }

void CMS_ContentInfo_release(CMS_ContentInfo* cms) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(cms), item());
}

int CMS_ContentInfo_encode(const CMS_ContentInfo* cms, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(cms), out, item());
}

// Carries the binding across decoding: binding_of reads it from the object at *a, the decoder uses
// it, and adopt_binding puts it on the result and its parts. With a or *a null, the result has a
// null context and query.
CMS_ContentInfo* CMS_ContentInfo_decode(CMS_ContentInfo** a, const unsigned char** in, long len) {
    VARL_LIBRARY_CONTEXT* libctx = nullptr;
    char* propq = nullptr;
    if (!binding_of(a, &libctx, &propq))
        return nullptr;
    auto* cms = reinterpret_cast<CMS_ContentInfo*>(
        ASN1_item_decode_ex(reinterpret_cast<ASN1_VALUE**>(a), in, len, item(), libctx, propq));
    adopt_binding(cms, libctx, propq);
    return cms;
}

int CMS_ContentInfo_print(BIO* out, const CMS_ContentInfo* cms, int indent, const ASN1_PCTX* pctx) {
    return ASN1_item_print_bio(out, reinterpret_cast<const ASN1_VALUE*>(cms), indent, item(), pctx);
}

// Steps back from the binding to the object around it by subtracting the member's offset. The
// pointer must therefore be the ctx member inside a CMS_ContentInfo; the address of a separate
// copy of the binding would give a meaningless object.
CMS_ContentInfo* varl_cms_object_of(const CMS_LIB_BINDING* ctx) {
    if (ctx == nullptr)
        return nullptr;
    return reinterpret_cast<CMS_ContentInfo*>(const_cast<char*>(reinterpret_cast<const char*>(ctx)) -
                                              offsetof(CMS_ContentInfo, ctx));
}

const CMS_LIB_BINDING* varl_cms_ctx_of(const CMS_ContentInfo* cms) { return cms != nullptr ? &cms->ctx : nullptr; }
VARL_LIBRARY_CONTEXT* varl_cms_ctx_libctx(const CMS_LIB_BINDING* ctx) { return ctx != nullptr ? ctx->libctx : nullptr; }
const char* varl_cms_ctx_propq(const CMS_LIB_BINDING* ctx) { return ctx != nullptr ? ctx->propq : nullptr; }

// Passes the object's binding on to its signer infos, recipients and certificates. It has to run
// again when the object's context or query is replaced, as adopt_binding does.
void varl_cms_bind_libctx(CMS_ContentInfo* cms) {
    varl_cms_signer_infos_bind(cms);
    varl_cms_recipients_bind(cms);
    bind_certificates(cms);
}

// Makes an object of plain data with an empty string marked as a placeholder, ready for
// CMS_dataInit to supply a memory BIO and CMS_dataFinal to collect what was written.
CMS_ContentInfo* varl_cms_data_create(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    CMS_ContentInfo* cms = CMS_ContentInfo_new_ex(libctx, propq);
    if (cms == nullptr)
        return nullptr;
    // The type must be set first, because CMS_set_detached finds the content slot through it.
    set_body(cms, kNidData, nullptr);
    if (!CMS_set_detached(cms, 0)) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    return cms;
}

const ASN1_OBJECT* CMS_content_type_of(const CMS_ContentInfo* cms) { return cms->contentType; }

// Returns the address of the slot, not the string, so a caller can replace the content. The slot
// may hold null, which means detached content; a null return means there is no slot at all.
ASN1_OCTET_STRING** CMS_get0_content(CMS_ContentInfo* cms) { return content_slot(cms, true); }

const ASN1_OBJECT* CMS_eContentType_of(CMS_ContentInfo* cms) {
    ASN1_OBJECT** slot = econtent_type_slot(cms);
    return slot != nullptr ? *slot : nullptr;
}

int CMS_eContentType_replace(CMS_ContentInfo* cms, const ASN1_OBJECT* oid) {
    ASN1_OBJECT** slot = econtent_type_slot(cms);
    if (slot == nullptr)
        return 0;
    // A null type changes nothing and succeeds, so such a call only tests whether this content
    // type has an encapsulated type.
    if (oid == nullptr)
        return 1;
    ASN1_OBJECT* copy = OBJ_dup(oid);
    if (copy == nullptr)
        return 0;
    // The old identifier goes only once the copy exists, so a failure keeps the previous type.
    // Copying first also allows oid to be the very object in the slot.
    ASN1_OBJECT_destroy(*slot);
    *slot = copy;
    return 1;
}

// Returns 1 when the content is detached, 0 when a string is present and -1 when there is no slot.
// An empty string, such as a fresh placeholder, counts as present.
int CMS_detached_state(CMS_ContentInfo* cms) {
    ASN1_OCTET_STRING** slot = content_slot(cms, true);
    if (slot == nullptr)
        return -1;
    return *slot == nullptr ? 1 : 0;
}

int CMS_set_detached(CMS_ContentInfo* cms, int detached) {
    ASN1_OCTET_STRING** slot = content_slot(cms, true);
    if (slot == nullptr)
        return 0;
    // Detaching discards any content the object already held.
    if (detached) {
        ASN1_STRING_destroy(*slot);
        *slot = nullptr;
        return 1;
    }
    // An existing string is kept and only marked. Once marked, its bytes are replaced by the
    // collected ones when CMS_dataFinal runs.
    if (*slot == nullptr && (*slot = ASN1_STRING_type_new(V_ASN1_OCTET_STRING)) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    (*slot)->flags |= CMS_CONTENT_PLACEHOLDER;
    return 1;
}

// Prepares the content for indefinite-length output and hands back the address of the string's
// data pointer. That address lies inside the string, so it is valid only as long as the string
// stays in the slot.
int CMS_stream(unsigned char*** boundary, CMS_ContentInfo* cms) {
    ASN1_OCTET_STRING** slot = content_slot(cms, true);
    if (slot == nullptr)
        return 0;
    if (*slot == nullptr && (*slot = ASN1_STRING_type_new(V_ASN1_OCTET_STRING)) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    (*slot)->flags &= ~CMS_CONTENT_PLACEHOLDER;
    (*slot)->flags |= ASN1_STRING_FLAG_NDEF;
    *boundary = &(*slot)->data;
    return 1;
}

// Returns a new list of the X.509 certificates, each with a reference of its own, so the caller
// releases both list and entries. The result is null on failure and also when the set has no such
// certificate; a set of one certificate and one entry of another kind gives a list of one.
VARNEL_PTR_STACK* CMS_certificates_copy(CMS_ContentInfo* cms) {
    VARNEL_PTR_STACK** slot = set_slot(cms, false);
    if (slot == nullptr)
        return nullptr;
    VARNEL_PTR_STACK* out = nullptr;
    for (int i = 0; i < count(*slot); i++) {
        auto* ch = at<CMS_CertificateChoices>(*slot, i);
        if (ch->type != CMS_CERTCHOICE_CERT)
            continue;
        if ((out == nullptr && (out = VARNEL_sk_create_empty()) == nullptr) ||
            !VARNEL_sk_append(out, ch->d.certificate)) {
            VARNEL_sk_release_all(out, [](void* x) { X509_release(static_cast<X509*>(x)); });
            return nullptr;
        }
        // The reference is taken only after the append succeeds. If the append fails, the list
        // holds just the entries already counted, and releasing them drops exactly the references
        // taken here.
        X509_add_ref(ch->d.certificate);
    }
    return out;
}

// Works as CMS_certificates_copy does, over the CRL set: null can mean no CRLs as well as failure,
// and each listed CRL carries its own reference.
VARNEL_PTR_STACK* CMS_crls_copy(CMS_ContentInfo* cms) {
    VARNEL_PTR_STACK** slot = set_slot(cms, true);
    if (slot == nullptr)
        return nullptr;
    VARNEL_PTR_STACK* out = nullptr;
    for (int i = 0; i < count(*slot); i++) {
        auto* ch = at<CMS_RevocationInfoChoice>(*slot, i);
        if (ch->type != CMS_REVCHOICE_CRL)
            continue;
        if ((out == nullptr && (out = VARNEL_sk_create_empty()) == nullptr) || !VARNEL_sk_append(out, ch->d.crl)) {
            VARNEL_sk_release_all(out, [](void* x) { X509_CRL_release(static_cast<X509_CRL*>(x)); });
            return nullptr;
        }
        X509_CRL_add_ref(ch->d.crl);
    }
    return out;
}

CMS_CertificateChoices* CMS_certificate_choice_append(CMS_ContentInfo* cms) {
    return choice_append<CMS_CertificateChoices>(set_slot(cms, false), CMS_CertificateChoices_item());
}

CMS_RevocationInfoChoice* CMS_revocation_choice_append(CMS_ContentInfo* cms) {
    return choice_append<CMS_RevocationInfoChoice>(set_slot(cms, true), CMS_RevocationInfoChoice_item());
}

// On success the object takes over the caller's reference; on 0 the caller still owns it. A
// certificate equal to one already in the set is refused with an error, so a caller that may add
// the same one twice has to expect 0.
int CMS_add0_cert(CMS_ContentInfo* cms, X509* cert) {
    VARNEL_PTR_STACK** slot = set_slot(cms, false);
    if (slot == nullptr)
        return 0;
    for (int i = 0; i < count(*slot); i++) {
        auto* ch = at<CMS_CertificateChoices>(*slot, i);
        if (ch->type == CMS_CERTCHOICE_CERT && X509_compare(ch->d.certificate, cert) == 0) {
            CMS_FAIL(CMS_R_CERTIFICATE_ALREADY_PRESENT);
            return 0;
        }
    }
    CMS_CertificateChoices* ch = CMS_certificate_choice_append(cms);
    if (ch == nullptr)
        return 0;
    ch->type = CMS_CERTCHOICE_CERT;
    ch->d.certificate = cert;
    return 1;
}

// The caller keeps its own reference: the extra one is taken only after CMS_add0_cert has
// succeeded, so a refused duplicate leaves the count as it was.
int CMS_cert_add1(CMS_ContentInfo* cms, X509* cert) {
    const int r = CMS_add0_cert(cms, cert);
    if (r > 0)
        X509_add_ref(cert);
    return r;
}

// Takes over the caller's reference on success only. Unlike CMS_add0_cert it does not look for
// duplicates, so adding the same CRL twice yields two entries.
int CMS_crl_add0(CMS_ContentInfo* cms, X509_CRL* crl) {
    CMS_RevocationInfoChoice* ch = CMS_revocation_choice_append(cms);
    if (ch == nullptr)
        return 0;
    ch->type = CMS_REVCHOICE_CRL;
    ch->d.crl = crl;
    return 1;
}

int CMS_crl_add1(CMS_ContentInfo* cms, X509_CRL* crl) {
    const int r = CMS_crl_add0(cms, crl);
    if (r > 0)
        X509_CRL_add_ref(crl);
    return r;
}

// Replaces *pias with a record naming the certificate by copies of its issuer and serial number.
// The new record is completed before the old one is released, so a failure leaves *pias as it was.
int varl_cms_set1_ias(CMS_IssuerAndSerialNumber** pias, X509* cert) {
    auto* ias = reinterpret_cast<CMS_IssuerAndSerialNumber*>(ASN1_item_create(CMS_IssuerAndSerialNumber_item()));
    X509_NAME* issuer = ias != nullptr ? X509_NAME_clone(X509_get0_issuer(cert)) : nullptr;
    ASN1_INTEGER* serial = issuer != nullptr ? ASN1_INTEGER_clone(X509_get0_serial(cert)) : nullptr;
    // Each step runs only if the one before succeeded, so a non-null serial proves that all three
    // allocations worked. A null one may leave the first or the first two behind, and they are
    // released here.
    if (serial == nullptr) {
        X509_NAME_release(issuer);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(ias), CMS_IssuerAndSerialNumber_item());
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The new record may come with fields of its own from its template; they are released before
    // the copies take their place.
    X509_NAME_release(ias->issuer);
    ias->issuer = issuer;
    ASN1_INTEGER_destroy(ias->serialNumber);
    ias->serialNumber = serial;
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(*pias), CMS_IssuerAndSerialNumber_item());
    *pias = ias;
    return 1;
}

// Stores a copy of the certificate's subject key identifier. A certificate without that extension
// cannot be identified this way and fails with its own error; in both failure cases the old value
// of *pkeyid stays.
int varl_cms_set1_keyid(ASN1_OCTET_STRING** pkeyid, X509* cert) {
    const ASN1_OCTET_STRING* skid = X509_get0_skid(cert);
    if (skid == nullptr) {
        CMS_FAIL(CMS_R_CERTIFICATE_HAS_NO_KEYID);
        return 0;
    }
    ASN1_OCTET_STRING* copy = ASN1_OCTET_STRING_clone(skid);
    if (copy == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ASN1_STRING_destroy(*pkeyid);
    *pkeyid = copy;
    return 1;
}

// Returns 0 for a match. Serial numbers are unique only within one issuer, so they are compared
// only when the issuers are equal.
int varl_cms_ias_cert_compare(const CMS_IssuerAndSerialNumber* ias, X509* cert) {
    const int r = X509_NAME_compare(ias->issuer, X509_get0_issuer(cert));
    if (r != 0)
        return r;
    return ASN1_INTEGER_compare(ias->serialNumber, X509_get0_serial(cert));
}

int varl_cms_keyid_cert_compare(const ASN1_OCTET_STRING* keyid, X509* cert) {
    const ASN1_OCTET_STRING* skid = X509_get0_skid(cert);
    // A certificate without a key identifier can never match. The -1 says only that they differ
    // and carries no ordering.
    if (skid == nullptr)
        return -1;
    return ASN1_OCTET_STRING_compare(keyid, skid);
}

// Builds a digest filter for the algorithm. It tries the library context and query first and falls
// back to the built-in table of digests; the caller owns the returned BIO.
BIO* varl_cms_DigestAlgorithm_init_bio(const X509_ALGOR* alg, const CMS_LIB_BINDING* ctx) {
    char name[kNameBuffer];
    OBJ_object_to_text(name, sizeof name, alg->algorithm, 0);
    // A failed lookup leaves errors that no longer matter if the fallback finds the digest. The
    // mark lets them be removed in that case and kept when both lookups fail.
    ERR_place_mark();
    EVP_MD* fetched = EVP_MD_obtain(varl_cms_ctx_libctx(ctx), name, varl_cms_ctx_propq(ctx));
    const EVP_MD* md = fetched;
    if (md == nullptr)
        md = EVP_find_digest_by_name(OBJ_nid2sn(OBJ_object_to_nid(alg->algorithm)));
    if (md == nullptr) {
        // Drops only the mark, so the lookup's errors stay in the queue beneath the one raised
        // next.
        ERR_drop_last_mark();
        CMS_FAIL(CMS_R_UNKNOWN_DIGEST_ALGORITHM);
        return nullptr;
    }
    ERR_unwind_to_mark();
    BIO* b = BIO_create(BIO_filter_digest());
    if (b == nullptr || BIO_ctrl(b, BIO_CTRL_SET_MD, 0, const_cast<EVP_MD*>(md)) <= 0) {
        BIO_release(b);
        // Only an obtained digest is released. One found in the table is held by md alone, and
        // fetched is then null.
        EVP_MD_release(fetched);
        CMS_FAIL(CMS_R_MD_BIO_INIT_ERROR);
        return nullptr;
    }
    EVP_MD_release(fetched);
    return b;
}

// Walks the digest filters of the chain and copies the first matching running state into target.
// Working on a copy lets the caller finish the digest while the filter's own state stays as it
// was, for instance when several signers share one digest.
int varl_cms_DigestAlgorithm_find_ctx(EVP_MD_CTX* target, BIO* chain, const X509_ALGOR* alg) {
    const int nid = OBJ_object_to_nid(alg->algorithm);
    for (BIO* b = chain; (b = BIO_find_type(b, BIO_TYPE_MD)) != nullptr; b = BIO_following(b)) {
        EVP_MD_CTX* mctx = nullptr;
        BIO_ctrl(b, BIO_CTRL_GET_MD_CTX, 0, &mctx);
        if (mctx == nullptr)
            continue;
        const EVP_MD* md = EVP_MD_CTX_md_of(mctx);
        // The second test accepts an algorithm field that names a signature algorithm, matching
        // the digest that is paired with it.
        if (EVP_MD_nid_of(md) == nid || EVP_MD_signature_nid_of(md) == nid)
            return EVP_MD_CTX_copy_ex(target, mctx);
    }
    CMS_FAIL(CMS_R_NO_MATCHING_DIGEST);
    return 0;
}

// Chooses the end of the chain by the state of the content: detached content gets a sink that
// discards, a placeholder gets a memory BIO that collects, and existing content is read from its
// own bytes.
BIO* varl_cms_content_bio(CMS_ContentInfo* cms) {
    ASN1_OCTET_STRING** slot = content_slot(cms, true);
    if (slot == nullptr)
        return nullptr;
    if (*slot == nullptr)
        return BIO_create(BIO_sink_null());
    // The placeholder must be the only flag set. A string that carries any other flag as well is
    // read as existing content.
    if ((*slot)->flags == CMS_CONTENT_PLACEHOLDER)
        return BIO_create(BIO_sink_memory());
    // The BIO reads directly from the string's buffer, so the string must not be replaced or
    // released while the chain is in use.
    return BIO_new_mem_buf((*slot)->data, (*slot)->length);
}

// Builds the chain with the type's filters in front and the content BIO last. Signed data with a
// placeholder and no icont, for example, gives digest filters followed by a memory BIO, so bytes
// written to the head are digested and then collected. Given an icont, that BIO is used in place
// of the object's own content.
BIO* CMS_dataInit(CMS_ContentInfo* cms, BIO* icont) {
    BIO* cont = icont;
    if (cont == nullptr && (cont = varl_cms_content_bio(cms)) == nullptr) {
        CMS_FAIL(CMS_R_NO_CONTENT);
        return nullptr;
    }
    BIO* chain = nullptr;
    switch (type_nid(cms)) {
    case kNidData:
        // Plain data needs no filter, so the returned BIO may be icont itself.
        return cont;
    case kNidSignedData:
        chain = varl_cms_signed_data_bio(cms);
        // A message of certificates only has no digest to compute: the
        // content passes as it is.
        if (chain == nullptr && cms->d.signedData != nullptr && count(cms->d.signedData->digestAlgorithms) == 0)
            return cont;
        break;
    case kNidDigestedData:
        chain = varl_cms_digested_data_bio(cms);
        break;
    case kNidEncryptedData:
        chain = varl_cms_encrypted_data_bio(cms);
        break;
    case kNidEnvelopedData:
        chain = varl_cms_enveloped_data_bio(cms);
        break;
    case kNidAuthEnvelopedData:
        chain = varl_cms_AuthEnvelopedData_init_bio(cms);
        break;
    default:
        CMS_FAIL(CMS_R_UNSUPPORTED_TYPE);
        // Only a content BIO made here is released on failure; icont remains the caller's. The
        // failure path below follows the same rule.
        if (icont == nullptr)
            BIO_release(cont);
        return nullptr;
    }
    if (chain == nullptr) {
        if (icont == nullptr)
            BIO_release(cont);
        return nullptr;
    }
    return append(chain, cont);
}

// Call it once all content has passed through the chain from CMS_dataInit, with any buffered
// output flushed, and before the chain is released, since the collected bytes and digest states
// still live in it.
int CMS_dataFinal(CMS_ContentInfo* cms, BIO* chain) {
    ASN1_OCTET_STRING** slot = content_slot(cms, true);
    if (slot == nullptr)
        return 0;
    // Collected content is moved into the object before the type's own finishing step, so that
    // step finds the content in place. Detached content has no string, and streamed content has
    // lost the placeholder flag in CMS_stream, so neither needs a memory BIO in the chain.
    if (*slot != nullptr && ((*slot)->flags & CMS_CONTENT_PLACEHOLDER) && !take_collected(*slot, chain))
        return 0;
    switch (type_nid(cms)) {
    // These types keep no digest, signature or tag to fill in here, so storing the content
    // completes them.
    case kNidData:
    case kNidEncryptedData:
    case kNidCompressedData:
        return 1;
    case kNidSignedData:
        return varl_cms_signed_data_finish(cms, chain);
    case kNidEnvelopedData:
        return varl_cms_EnvelopedData_final(cms, chain);
    case kNidAuthEnvelopedData:
        return varl_cms_AuthEnvelopedData_final(cms, chain);
    case kNidDigestedData:
        return varl_cms_DigestedData_do_final(cms, chain, 0);
    default:
        CMS_FAIL(CMS_R_UNSUPPORTED_TYPE);
        return 0;
    }
}

}  // extern "C"
