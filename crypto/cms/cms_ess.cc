// Receipts: receipt requests carried as a signed attribute, the receipt
// made for a signer that asked for one, the digest that binds a receipt to
// the requesting signature, and the check of a received receipt against the
// requesting message; and the check of a signer's signing-certificate
// attributes against its verified chain.
#include <cstring>

#include "cms_local.h"
#include "internal/mem.h"
#include "varnel/ess.h"
#include "varnel/rand.h"

namespace {

using namespace tamzel::cms;

// Length in bytes of the random content identifier made when the caller supplies none; a supplied
// identifier keeps its own length.
constexpr int kIdentifierLength = 32;

// The single value of a signed attribute of the given type, or NULL.
template <class T>
T* signed_value(const CMS_SignerInfo* si, int nid, int type) {
    // The cast is right only when T is the C type that goes with type: ASN1_OBJECT for
    // V_ASN1_OBJECT, ASN1_OCTET_STRING for V_ASN1_OCTET_STRING, and plain ASN1_STRING for
    // V_ASN1_SEQUENCE, whose bytes are still undecoded DER. The callers here treat the value as
    // part of si and do not release it.
    return static_cast<T*>(CMS_signed_attr_value_by_OBJ(si, OBJ_nid2obj(nid), -3, type));
}

// Turns the DER held in an attribute value into a new object, which the caller releases with the
// type's own release function. s must not be NULL; the result is NULL when the bytes do not
// decode.
template <class T>
T* decode_value(const ASN1_STRING* s, T* (*decode)(T**, const unsigned char**, long)) {
    // The decoder advances the pointer it is given, so it works on a local copy and s->data keeps
    // pointing at the start of the buffer.
    const unsigned char* p = s->data;
    return decode(nullptr, &p, s->length);
}

// Goes through the generic item decoder, so the result is cast from ASN1_VALUE and has to be given
// back through release_receipt, which uses the same item.
CMS_Receipt* decode_receipt(const ASN1_OCTET_STRING* os) {
    const unsigned char* p = os->data;
    return reinterpret_cast<CMS_Receipt*>(ASN1_item_decode(nullptr, &p, os->length, CMS_Receipt_item()));
}

void release_receipt(CMS_Receipt* r) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(r), CMS_Receipt_item()); }

// Steps of the receipt check after the receipt decoded; 1 or 0.
int check_receipt(CMS_ContentInfo* cms, VARNEL_PTR_STACK* req_signers, const CMS_Receipt* rct) {
    // Index 0 relies on varl_cms_Receipt_verify having established that the receipt message has
    // exactly one signer.
    CMS_SignerInfo* rsi = at<CMS_SignerInfo>(CMS_signer_infos_of(cms), 0);
    CMS_SignerInfo* match = nullptr;
    // The receipt names the request it answers by repeating that signer's signature value, so the
    // requesting signer is found by comparing signatures. The first equal one ends the loop; an
    // empty list leaves match NULL.
    for (int i = 0; match == nullptr && i < count(req_signers); i++) {
        auto* si = at<CMS_SignerInfo>(req_signers, i);
        if (ASN1_STRING_compare(si->signature, rct->originatorSignatureValue) == 0)
            match = si;
    }
    if (match == nullptr) {
        CMS_FAIL(CMS_R_NO_MATCHING_SIGNATURE);
        return 0;
    }
    // The expected digest is read from the receipt's signer (rsi), while the digest to compare is
    // computed from the requesting signer (match). varl_cms_msgSigDigest_add1 is the side that
    // writes this attribute.
    const auto* msig = signed_value<ASN1_OCTET_STRING>(rsi, kNidMsgSigDigest, V_ASN1_OCTET_STRING);
    if (msig == nullptr) {
        CMS_FAIL(CMS_R_NO_MSGSIGDIGEST);
        return 0;
    }
    unsigned char dig[EVP_MAX_MD_SIZE];
    unsigned int diglen = 0;
    if (!cms_msg_sig_digest_compute(match, dig, &diglen)) {
        CMS_FAIL(CMS_R_MSGSIGDIGEST_ERROR);
        return 0;
    }
    // Lengths are compared before bytes so that memcmp stays inside msig->data: a computed digest
    // of 32 bytes against an attribute of 20 ends here.
    if (diglen != static_cast<unsigned int>(msig->length)) {
        CMS_FAIL(CMS_R_MSGSIGDIGEST_WRONG_LENGTH);
        return 0;
    }
    if (std::memcmp(dig, msig->data, diglen) != 0) {
        CMS_FAIL(CMS_R_MSGSIGDIGEST_VERIFICATION_FAILURE);
        return 0;
    }
    // The content type is taken from the requesting signer's signed attributes, the same source
    // varl_cms_encode_Receipt copies it from.
    const auto* ctype = signed_value<ASN1_OBJECT>(match, kNidContentType, V_ASN1_OBJECT);
    if (ctype == nullptr) {
        CMS_FAIL(CMS_R_NO_CONTENT_TYPE);
        return 0;
    }
    if (OBJ_compare(ctype, rct->contentType) != 0) {
        CMS_FAIL(CMS_R_CONTENT_TYPE_MISMATCH);
        return 0;
    }
    CMS_ReceiptRequest* rr = nullptr;
    // Anything but 1 is refused, so an absent request (0) and one that does not decode (-1) end
    // alike. In both cases rr is still NULL and there is nothing to release.
    if (CMS_ReceiptRequest_of_signer(match, &rr) != 1) {
        CMS_FAIL(CMS_R_NO_RECEIPT_REQUEST);
        return 0;
    }
    // The identifier belongs to rr, so the comparison is done first and its result kept; one
    // release then serves both outcomes.
    const int same = ASN1_STRING_compare(rr->signedContentIdentifier, rct->signedContentIdentifier);
    CMS_ReceiptRequest_release(rr);
    if (same != 0) {
        CMS_FAIL(CMS_R_CONTENTIDENTIFIER_MISMATCH);
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// Decodes whichever of the two signing-certificate attributes the signer carries and passes both
// to the ESS check, with NULL for an absent one. An attribute that is present but does not decode
// fails at once. Only a positive result becomes 1, so an error from the check counts as a failure
// and callers can test for plain truth.
int varl_cms_signing_certs_check(const CMS_SignerInfo* si, const VARNEL_PTR_STACK* chain) {
    ESS_SIGNING_CERT* ss = nullptr;
    ESS_SIGNING_CERT_V2* ssv2 = nullptr;
    if (const auto* v = signed_value<ASN1_STRING>(si, kNidSigningCertificate, V_ASN1_SEQUENCE)) {
        if ((ss = decode_value(v, ESS_SIGNING_CERT_decode)) == nullptr)
            return 0;
    }
    if (const auto* v = signed_value<ASN1_STRING>(si, kNidSigningCertificateV2, V_ASN1_SEQUENCE)) {
        if ((ssv2 = decode_value(v, ESS_SIGNING_CERT_V2_decode)) == nullptr) {
            // The first attribute may already have been decoded, so it is released before leaving
            // early.
            ESS_SIGNING_CERT_release(ss);
            return 0;
        }
    }
    const int r = VARL_ESS_check_signing_certs(ss, ssv2, chain, 1);
    ESS_SIGNING_CERT_release(ss);
    ESS_SIGNING_CERT_V2_release(ssv2);
    return r > 0 ? 1 : 0;
}

// On success the request takes over id, receiptList and receiptsTo, and the caller must no longer
// release them. On failure they are still the caller's: with an id given, the only failure comes
// before anything is attached, and without one the random identifier is made before the two lists
// are touched.
CMS_ReceiptRequest* CMS_ReceiptRequest_create0_ex(unsigned char* id, int idlen, int allorfirst,
                                                  VARNEL_PTR_STACK* receiptList, VARNEL_PTR_STACK* receiptsTo,
                                                  VARL_LIBRARY_CONTEXT* libctx) {
    CMS_ReceiptRequest* rr = CMS_ReceiptRequest_create();
    if (rr == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (id != nullptr) {
        ASN1_STRING_adopt(rr->signedContentIdentifier, id, idlen);
    } else {
        auto* buf = static_cast<unsigned char*>(VARL_malloc(kIdentifierLength));
        if (buf == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            CMS_ReceiptRequest_release(rr);
            return nullptr;
        }
        if (RAND_bytes_ex(libctx, buf, kIdentifierLength, 0) <= 0) {
            VARL_free(buf);
            CMS_ReceiptRequest_release(rr);
            return nullptr;
        }
        ASN1_STRING_adopt(rr->signedContentIdentifier, buf, kIdentifierLength);
    }
    // The list the new request came with is released with its entries before the pointer is
    // replaced; otherwise it would be lost.
    VARNEL_sk_release_all(rr->receiptsTo, [](void* g) { GENERAL_NAMES_release(static_cast<GENERAL_NAMES*>(g)); });
    rr->receiptsTo = receiptsTo;
    // A receiptList takes precedence, and allorfirst is then ignored. The type must agree with the
    // member of d that is filled, since CMS_ReceiptRequest_values_of picks the member by type.
    if (receiptList != nullptr) {
        rr->receiptsFrom->type = CMS_RECEIPTS_FROM_LIST;
        rr->receiptsFrom->d.receiptList = receiptList;
    } else {
        rr->receiptsFrom->type = CMS_RECEIPTS_FROM_ALL_OR_FIRST_TIER;
        rr->receiptsFrom->d.allOrFirstTier = allorfirst;
    }
    return rr;
}

CMS_ReceiptRequest* CMS_ReceiptRequest_create0_noctx(unsigned char* id, int idlen, int allorfirst,
                                                     VARNEL_PTR_STACK* receiptList, VARNEL_PTR_STACK* receiptsTo) {
    return CMS_ReceiptRequest_create0_ex(id, idlen, allorfirst, receiptList, receiptsTo, nullptr);
}

// Attaches an encoding of the request, so rr remains the caller's and later changes to it do not
// reach si. A failed encoding and a failed attach are reported with the same error.
int CMS_add1_ReceiptRequest(CMS_SignerInfo* si, CMS_ReceiptRequest* rr) {
    unsigned char* der = nullptr;
    const int len = CMS_ReceiptRequest_encode(rr, &der);
    const int r = len > 0 && CMS_signed_attr_add1_by_NID(si, kNidReceiptRequest, V_ASN1_SEQUENCE, der, len);
    VARL_free(der);
    if (!r)
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
    return r ? 1 : 0;
}

// Returns 1 when a request was found and decoded, 0 when there is none and -1 when it does not
// decode. The caller owns the object in *prr; with prr NULL the call only tests for a readable
// request.
int CMS_ReceiptRequest_of_signer(CMS_SignerInfo* si, CMS_ReceiptRequest** prr) {
    if (prr != nullptr)
        *prr = nullptr;
    const auto* v = signed_value<ASN1_STRING>(si, kNidReceiptRequest, V_ASN1_SEQUENCE);
    if (v == nullptr)
        return 0;
    CMS_ReceiptRequest* rr = decode_value(v, CMS_ReceiptRequest_decode);
    if (rr == nullptr)
        return -1;
    if (prr != nullptr)
        *prr = rr;
    else
        CMS_ReceiptRequest_release(rr);
    return 1;
}

// The pointers handed out still belong to rr and end with it. An explicit list gives -1 in
// *pallorfirst and the list in *plist; otherwise *plist is NULL.
void CMS_ReceiptRequest_values_of(CMS_ReceiptRequest* rr, ASN1_STRING** pcid, int* pallorfirst,
                                  VARNEL_PTR_STACK** plist, VARNEL_PTR_STACK** prto) {
    if (pcid != nullptr)
        *pcid = rr->signedContentIdentifier;
    const bool list = rr->receiptsFrom->type == CMS_RECEIPTS_FROM_LIST;
    if (pallorfirst != nullptr)
        *pallorfirst = list ? -1 : rr->receiptsFrom->d.allOrFirstTier;
    if (plist != nullptr)
        *plist = list ? rr->receiptsFrom->d.receiptList : nullptr;
    if (prto != nullptr)
        *prto = rr->receiptsTo;
}

// Hashes the signed attributes of si with that signer's own digest algorithm. Making and checking
// a receipt both come through here, which keeps the two digests comparable. dig needs room for
// EVP_MAX_MD_SIZE bytes, and an unknown digest algorithm gives 0.
int cms_msg_sig_digest_compute(CMS_SignerInfo* si, unsigned char* dig, unsigned int* diglen) {
    const EVP_MD* md = EVP_find_digest_by_name(OBJ_nid2sn(OBJ_object_to_nid(si->digestAlgorithm->algorithm)));
    if (md == nullptr)
        return 0;
    return ASN1_item_hash_ex(CMS_Attributes_Verify_item(), md, si->signedAttrs, dig, diglen,
                               varl_cms_ctx_libctx(si->cms_ctx), varl_cms_ctx_propq(si->cms_ctx)) > 0
               ? 1
               : 0;
}

// src is the signer that asked for the receipt, dest the one signing it; the digest algorithm is
// that of src.
int varl_cms_msgSigDigest_add1(CMS_SignerInfo* dest, CMS_SignerInfo* src) {
    unsigned char dig[EVP_MAX_MD_SIZE];
    unsigned int diglen = 0;
    if (!cms_msg_sig_digest_compute(src, dig, &diglen)) {
        CMS_FAIL(CMS_R_MSGSIGDIGEST_ERROR);
        return 0;
    }
    if (!CMS_signed_attr_add1_by_NID(dest, kNidMsgSigDigest, V_ASN1_OCTET_STRING, dig, static_cast<int>(diglen))) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

ASN1_OCTET_STRING* varl_cms_encode_Receipt(CMS_SignerInfo* si) {
    CMS_ReceiptRequest* rr = nullptr;
    if (CMS_ReceiptRequest_of_signer(si, &rr) != 1) {
        CMS_FAIL(CMS_R_NO_RECEIPT_REQUEST);
        return nullptr;
    }
    ASN1_OCTET_STRING* os = nullptr;
    auto* ctype = signed_value<ASN1_OBJECT>(si, kNidContentType, V_ASN1_OBJECT);
    if (ctype == nullptr) {
        CMS_FAIL(CMS_R_NO_CONTENT_TYPE);
    } else {
        // The receipt is a stack object that borrows its three pointers from si and rr, so it is
        // never passed to release_receipt, and rr must live until the packing is done.
        CMS_Receipt rct{1, ctype, rr->signedContentIdentifier, si->signature};
        os = ASN1_item_pack(&rct, CMS_Receipt_item(), nullptr);
    }
    CMS_ReceiptRequest_release(rr);
    return os;
}

// Settles the form of the receipt message (one signer, receipt content type, content present and
// decodable) before check_receipt compares it with the request. Returns 1 or 0, and neither
// message changes owner.
int varl_cms_Receipt_verify(CMS_ContentInfo* cms, CMS_ContentInfo* req_cms) {
    VARNEL_PTR_STACK* rsis = CMS_signer_infos_of(cms);
    VARNEL_PTR_STACK* req_signers = rsis != nullptr ? CMS_signer_infos_of(req_cms) : nullptr;
    if (rsis == nullptr || req_signers == nullptr)
        return 0;
    if (VARNEL_sk_count(rsis) != 1) {
        CMS_FAIL(CMS_R_NEED_ONE_SIGNER);
        return 0;
    }
    if (OBJ_object_to_nid(CMS_eContentType_of(cms)) != kNidReceipt) {
        CMS_FAIL(CMS_R_NOT_A_SIGNED_RECEIPT);
        return 0;
    }
    ASN1_OCTET_STRING** content = CMS_get0_content(cms);
    // Both levels are tested: there may be no place for content at all, or a place that holds
    // none.
    if (content == nullptr || *content == nullptr) {
        CMS_FAIL(CMS_R_NO_CONTENT);
        return 0;
    }
    CMS_Receipt* rct = decode_receipt(*content);
    if (rct == nullptr) {
        CMS_FAIL(CMS_R_RECEIPT_DECODE_ERROR);
        return 0;
    }
    const int r = check_receipt(cms, req_signers, rct);
    release_receipt(rct);
    return r;
}

}  // extern "C"
