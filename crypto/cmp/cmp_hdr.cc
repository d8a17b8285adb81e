// Filling a message header from the context (version, names, time,
// transaction id and nonces) and the small operations on header fields.
#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/stack.h"
#include "varnel/objects.h"
#include "varnel/rand.h"

namespace {

using tamzel::Stack;

// Fills and edits the header of a message. varl_cmp_hdr_setup does the whole job for a new
// message: it takes names, the nonce to echo and the transaction id from the context, and it
// writes a newly made transaction id and the new sender nonce back there, so that the context
// carries the state from one message to the next. The other functions are its steps, or work on
// one field of a header already built. In the add0 functions the header takes over the item only
// on success; after a failure it is still the caller's to release.
constexpr int kNonceLength = 16;

// A fresh random octet string of `len` bytes in place of *tgt.
bool set_random(ASN1_OCTET_STRING** tgt, const VARL_CMP_CTX* ctx, size_t len) {
    // The bytes are drawn into a scratch buffer first, so *tgt keeps its old value when the random
    // generator fails.
    auto* bytes = static_cast<unsigned char*>(VARL_malloc(len));
    if (bytes == nullptr)
        return false;
    bool ok = false;
    if (RAND_bytes_ex(ctx->libctx, bytes, len, 0) <= 0)
        VARL_RAISE_AS("set_random", ERR_LIB_CMP, CMP_R_FAILURE_OBTAINING_RANDOM);
    else
        ok = varl_cmp_asn1_octet_string_set1_bytes(tgt, bytes, static_cast<int>(len)) == 1;
    VARL_free(bytes);
    return ok;
}

const X509_NAME* subject_of(const X509* cert) { return cert != nullptr ? X509_get0_subject(cert) : nullptr; }
const X509_NAME* issuer_of(const X509* cert) { return cert != nullptr ? X509_get0_issuer(cert) : nullptr; }

}  // namespace

extern "C" {

int varl_cmp_hdr_put_pvno(VARL_CMP_PKIHEADER* hdr, int pvno) {
    return hdr != nullptr && ASN1_INTEGER_assign_long(hdr->pvno, pvno) == 1;
}

int varl_cmp_hdr_read_pvno(const VARL_CMP_PKIHEADER* hdr) {
    int64_t v = 0;
    // Absent, unreadable, negative and too large values all come back as -1: a stored 2 gives 2,
    // while 2147483648 is above INT32_MAX and gives -1.
    if (hdr == nullptr || hdr->pvno == nullptr || ASN1_INTEGER_read_int64(&v, hdr->pvno) != 1 || v < 0 ||
        v > INT32_MAX)
        return -1;
    return static_cast<int>(v);
}

int varl_cmp_hdr_protection_nid(const VARL_CMP_PKIHEADER* hdr) {
    // The 0 returned here equals NID_undef, so a header without protection and one with an
    // unrecognised algorithm look alike to the caller.
    if (hdr == nullptr || hdr->protectionAlg == nullptr)
        return 0;
    return OBJ_object_to_nid(hdr->protectionAlg->algorithm);
}

ASN1_OCTET_STRING* VARL_CMP_HDR_get0_transactionID(const VARL_CMP_PKIHEADER* hdr) {
    if (hdr == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    // The string still belongs to the header. Null with no error raised means that the field is
    // absent.
    return hdr->transactionID;
}

ASN1_OCTET_STRING* VARL_CMP_HDR_get0_recipNonce(const VARL_CMP_PKIHEADER* hdr) {
    if (hdr == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    return hdr->recipNonce;
}

ASN1_OCTET_STRING* varl_cmp_hdr_peek_senderNonce(const VARL_CMP_PKIHEADER* hdr) {
    return hdr != nullptr ? hdr->senderNonce : nullptr;
}

int varl_cmp_general_name_from_dn(GENERAL_NAME** tgt, const X509_NAME* src) {
    if (tgt == nullptr)
        return 0;
    GENERAL_NAME* gn = GENERAL_NAME_create();
    // A null source becomes an empty name rather than a failure, so a header can be built even
    // when no name is known.
    X509_NAME* name = src != nullptr ? X509_NAME_clone(src) : X509_NAME_create();
    if (gn == nullptr || name == nullptr) {
        GENERAL_NAME_release(gn);
        X509_NAME_release(name);
        return 0;
    }
    GENERAL_NAME_set0_content(gn, GEN_DIRNAME, name);
    // The old name is released only once its replacement is complete, so a failed call leaves *tgt
    // as it was.
    GENERAL_NAME_release(*tgt);
    *tgt = gn;
    return 1;
}

int varl_cmp_hdr_put_sender(VARL_CMP_PKIHEADER* hdr, const X509_NAME* name) {
    return hdr != nullptr && varl_cmp_general_name_from_dn(&hdr->sender, name);
}

int varl_cmp_hdr_put_recipient(VARL_CMP_PKIHEADER* hdr, const X509_NAME* name) {
    return hdr != nullptr && varl_cmp_general_name_from_dn(&hdr->recipient, name);
}

int varl_cmp_name_is_empty_dn(const GENERAL_NAME* name) {
    // A missing name counts as empty, but a name of another type than GEN_DIRNAME never does,
    // whatever it holds.
    return name == nullptr ||
           (name->type == GEN_DIRNAME && X509_NAME_count_entries(name->d.directoryName) == 0);
}

int varl_cmp_hdr_stamp_messageTime(VARL_CMP_PKIHEADER* hdr) {
    if (hdr == nullptr)
        return 0;
    // An existing time object is reused, so stamping a header again overwrites the earlier time.
    if (hdr->messageTime == nullptr && (hdr->messageTime = ASN1_GENERALIZEDTIME_create()) == nullptr)
        return 0;
    return ASN1_GENERALIZEDTIME_from_epoch(hdr->messageTime, tamzel::rt::time64()) != nullptr;
}

int varl_cmp_hdr_put_senderKID(VARL_CMP_PKIHEADER* hdr, const ASN1_OCTET_STRING* kid) {
    return hdr != nullptr && varl_cmp_asn1_octet_string_set1(&hdr->senderKID, kid);
}

int varl_cmp_hdr_add0_freeText(VARL_CMP_PKIHEADER* hdr, ASN1_UTF8STRING* text) {
    if (hdr == nullptr || text == nullptr)
        return 0;
    if (hdr->freeText == nullptr && (hdr->freeText = Stack<ASN1_UTF8STRING>::create()) == nullptr)
        return 0;
    // The append yields the new element count, so 1 or more is success and is reduced to 1 here.
    return Stack<ASN1_UTF8STRING>::append(hdr->freeText, text) > 0 ? 1 : 0;
}

int varl_cmp_hdr_add1_freeText(VARL_CMP_PKIHEADER* hdr, const ASN1_UTF8STRING* text) {
    if (hdr == nullptr || text == nullptr)
        return 0;
    if (hdr->freeText == nullptr && (hdr->freeText = Stack<ASN1_UTF8STRING>::create()) == nullptr)
        return 0;
    // The length is passed along with the bytes, so the text need not end in a zero byte, and
    // `text` stays the caller's.
    return varl_cmp_utf8_list_add_text(hdr->freeText, reinterpret_cast<const char*>(ASN1_STRING_data_ptr(text)),
                                       ASN1_STRING_get_length(text));
}

int varl_cmp_hdr_add0_generalInfo(VARL_CMP_PKIHEADER* hdr, VARL_CMP_ITAV* itav) {
    if (hdr == nullptr || itav == nullptr)
        return 0;
    return VARL_CMP_ITAV_push0_stack_item(&hdr->generalInfo, itav);
}

int varl_cmp_hdr_add1_generalInfo_list(VARL_CMP_PKIHEADER* hdr, const VARNEL_PTR_STACK* itavs) {
    if (hdr == nullptr)
        return 0;
    for (int i = 0; i < Stack<VARL_CMP_ITAV>::count(itavs); i++) {
        // The add0 call gives the item away, so each one is duplicated first and the caller's list
        // stays intact. If a later item fails, the copies already added remain in the header and
        // go with it.
        VARL_CMP_ITAV* copy = VARL_CMP_ITAV_dup(Stack<VARL_CMP_ITAV>::value(itavs, i));
        if (copy == nullptr || !varl_cmp_hdr_add0_generalInfo(hdr, copy)) {
            VARL_CMP_ITAV_release(copy);
            return 0;
        }
    }
    return 1;
}

int varl_cmp_hdr_request_implicitConfirm(VARL_CMP_PKIHEADER* hdr) {
    if (hdr == nullptr)
        return 0;
    ASN1_NULL* value = ASN1_NULL_create();
    VARL_CMP_ITAV* itav = value != nullptr ? VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_implicitConfirm), value) : nullptr;
    if (itav == nullptr) {
        // Without an entry nothing has taken over the null value, so it is released on its own;
        // once the entry exists, releasing the entry is enough.
        ASN1_NULL_destroy(value);
        return 0;
    }
    if (!varl_cmp_hdr_add0_generalInfo(hdr, itav)) {
        VARL_CMP_ITAV_release(itav);
        return 0;
    }
    return 1;
}

int varl_cmp_hdr_wants_implicitConfirm(const VARL_CMP_PKIHEADER* hdr) {
    if (hdr == nullptr)
        return 0;
    for (int i = 0; i < Stack<VARL_CMP_ITAV>::count(hdr->generalInfo); i++) {
        const VARL_CMP_ITAV* itav = Stack<VARL_CMP_ITAV>::value(hdr->generalInfo, i);
        // Only the type of the entry is compared; its value is not looked at.
        if (itav != nullptr && OBJ_object_to_nid(itav->infoType) == NID_id_it_implicitConfirm)
            return 1;
    }
    return 0;
}

int varl_cmp_hdr_set_transactionID(VARL_CMP_CTX* ctx, VARL_CMP_PKIHEADER* hdr) {
    if (ctx == nullptr || hdr == nullptr)
        return 0;
    // An id is drawn only when the context has none, so later messages from the same context
    // repeat it and belong to one transaction.
    if (ctx->transactionID == nullptr) {
        if (!set_random(&ctx->transactionID, ctx, kNonceLength))
            return 0;
        char* hex = VARNEL_bytes_to_hex(ASN1_STRING_data_ptr(ctx->transactionID),
                                        ASN1_STRING_get_length(ctx->transactionID));
        // The hex form serves the log alone, so failing to make it does not fail the call.
        if (hex != nullptr)
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "Starting new transaction with ID=%s", hex);
        VARL_free(hex);
    }
    return varl_cmp_asn1_octet_string_set1(&hdr->transactionID, ctx->transactionID);
}

int varl_cmp_hdr_setup(VARL_CMP_CTX* ctx, VARL_CMP_PKIHEADER* hdr) {
    if (ctx == nullptr || hdr == nullptr)
        return 0;
    if (!varl_cmp_hdr_put_pvno(hdr, VARL_CMP_PVNO))
        return 0;
    // The sender is the first name found among the subject of the own certificate, the subject of
    // the old certificate and the configured subject. With none of them the header gets an empty
    // name.
    const X509_NAME* sender = subject_of(ctx->cert);
    if (sender == nullptr)
        sender = subject_of(ctx->oldCert);
    if (sender == nullptr)
        sender = ctx->subjectName;
    if (!varl_cmp_hdr_put_sender(hdr, sender))
        return 0;
    // An explicit recipient wins, then the server certificate's subject, the configured issuer,
    // and the issuers of the old and the own certificate. A client that only has its own
    // certificate thus addresses the CA that issued it.
    const X509_NAME* rcp = ctx->recipient;
    if (rcp == nullptr)
        rcp = subject_of(ctx->srvCert);
    if (rcp == nullptr)
        rcp = ctx->issuer;
    if (rcp == nullptr)
        rcp = issuer_of(ctx->oldCert);
    if (rcp == nullptr)
        rcp = issuer_of(ctx->cert);
    if (!varl_cmp_hdr_put_recipient(hdr, rcp))
        return 0;
    if (!varl_cmp_hdr_stamp_messageTime(hdr))
        return 0;
    // The nonce to echo exists only once the context has stored one, so the field may be left out.
    if (ctx->recipNonce != nullptr && !varl_cmp_asn1_octet_string_set1(&hdr->recipNonce, ctx->recipNonce))
        return 0;
    if (!varl_cmp_hdr_set_transactionID(ctx, hdr))
        return 0;
    // Every header gets a new sender nonce, unlike the transaction id. Storing it in the context
    // comes last, so the context's nonce is not replaced by that of a header that failed earlier.
    if (!set_random(&hdr->senderNonce, ctx, kNonceLength))
        return 0;
    return VARL_CMP_CTX_set1_senderNonce(ctx, hdr->senderNonce);
}

}  // extern "C"
