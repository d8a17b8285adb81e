// Signed and unsigned attribute lists of PKCS#7 signer infos, and the
// standard attributes (RFC 2315 section 9.2, RFC 2985, RFC 8551 2.5.2).
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_attribute.h"
#include "varnel/objects.h"
#include "varnel/pkcs7.h"
#include "varnel/x509_vfy.h"

namespace {

// These numbers are the keys for X509at_find_by_NID, so the adders and readers in this file must
// use the same one for an attribute.
constexpr int kNidContentType = 50;
constexpr int kNidMessageDigest = 51;
constexpr int kNidSigningTime = 52;
constexpr int kNidSmimeCaps = 167;

// The search starts before entry 0 (-1) and stops at the first attribute of this type, of which
// value 0 is given; a later duplicate or a second value is not looked at. The result still belongs
// to the list, so it must not be released and does not outlive a replaced attribute.
ASN1_TYPE* first_value(const VARNEL_PTR_STACK* list, int nid) {
    const int idx = X509at_find_by_NID(list, nid, -1);
    return idx < 0 ? nullptr : X509_ATTRIBUTE_value_at(X509at_entry_at(list, idx), 0);
}

void* clone_attr(const void* a) { return X509_ATTRIBUTE_clone(static_cast<const X509_ATTRIBUTE*>(a)); }
void release_attr(void* a) { X509_ATTRIBUTE_release(static_cast<X509_ATTRIBUTE*>(a)); }

// Copies first, so a failed copy leaves the current list as it was.
int replace_list(VARNEL_PTR_STACK** slot, const VARNEL_PTR_STACK* list) {
    VARNEL_PTR_STACK* copy = nullptr;
    // A null list is a valid request: copy stays null, the slot ends up empty and the result is 1.
    if (list != nullptr && (copy = VARNEL_sk_deep_copy(list, clone_attr, release_attr)) == nullptr)
        return 0;
    // The old list goes only after the copy exists, which also lets a caller pass the slot's own
    // list.
    VARNEL_sk_release_all(*slot, release_attr);
    *slot = copy;
    return 1;
}

}  // namespace

extern "C" {

// Keeps one attribute per type: a present one is replaced at its position, a new one goes to the
// end. With types 50, 52, 51 in the list, putting 52 finds index 1 and swaps that entry, so the
// count stays 3 and the order is kept.
int varl_pkcs7_put_attribute(VARNEL_PTR_STACK** list, int nid, int type, void* value) {
    bool created = false;
    if (*list == nullptr) {
        if ((*list = VARNEL_sk_create_empty()) == nullptr)
            return 0;
        created = true;
    }
    X509_ATTRIBUTE* attr = X509_ATTRIBUTE_build(nid, type, value);
    const int idx = attr != nullptr ? X509at_find_by_NID(*list, nid, -1) : -1;
    if (attr != nullptr && idx >= 0) {
        // The old entry is read before the slot is overwritten, since afterwards nothing would
        // point to it for the release.
        auto* old = static_cast<X509_ATTRIBUTE*>(VARNEL_sk_value(*list, idx));
        VARNEL_sk_set(*list, idx, attr);
        X509_ATTRIBUTE_release(old);
        return 1;
    }
    if (attr != nullptr && VARNEL_sk_append(*list, attr))
        return 1;
    X509_ATTRIBUTE_release(attr);
    // A list made by this call is taken away again, so a failed first add leaves *list null as it
    // was found. A list the caller already had stays.
    if (created) {
        VARNEL_sk_release(*list);
        *list = nullptr;
    }
    return 0;
}

// The field's address is passed because the first attribute creates the list and stores it there.
int PKCS7_add_signed_attr(PKCS7_SIGNER_INFO* si, int nid, int type, void* value) {
    return varl_pkcs7_put_attribute(&si->auth_attr, nid, type, value);
}

int PKCS7_add_unsigned_attr(PKCS7_SIGNER_INFO* si, int nid, int type, void* value) {
    return varl_pkcs7_put_attribute(&si->unauth_attr, nid, type, value);
}

ASN1_TYPE* PKCS7_signed_attr_value(const PKCS7_SIGNER_INFO* si, int nid) { return first_value(si->auth_attr, nid); }

ASN1_TYPE* PKCS7_unsigned_attr_value(const PKCS7_SIGNER_INFO* si, int nid) {
    return first_value(si->unauth_attr, nid);
}

// Only an OCTET STRING value is a digest: any other type holds no string.
ASN1_OCTET_STRING* PKCS7_digest_attr_value(const VARNEL_PTR_STACK* list) {
    ASN1_TYPE* v = first_value(list, kNidMessageDigest);
    return v != nullptr && v->type == V_ASN1_OCTET_STRING ? v->value.octet_string : nullptr;
}

int PKCS7_replace_signed_attrs(PKCS7_SIGNER_INFO* si, const VARNEL_PTR_STACK* list) {
    return replace_list(&si->auth_attr, list);
}

int PKCS7_replace_unsigned_attrs(PKCS7_SIGNER_INFO* si, const VARNEL_PTR_STACK* list) {
    return replace_list(&si->unauth_attr, list);
}

// Only signedAndEnveloped messages are served; every other type, like an index outside 0 to count
// - 1, gives null. The result stays owned by the recipient info.
PKCS7_ISSUER_AND_SERIAL* PKCS7_recipient_id_at(const PKCS7* p7, int idx) {
    if (p7 == nullptr || p7->type == nullptr || OBJ_object_to_nid(p7->type) != NID_pkcs7_signedAndEnveloped ||
        p7->d.signed_and_enveloped == nullptr)
        return nullptr;
    VARNEL_PTR_STACK* ris = p7->d.signed_and_enveloped->recipientinfo;
    if (idx < 0 || idx >= VARNEL_sk_count(ris))
        return nullptr;
    return static_cast<PKCS7_RECIP_INFO*>(VARNEL_sk_value(ris, idx))->issuer_and_serial;
}

// Unlike the other adders this one does not replace: a content type already present stays and the
// result is 0. A null coid stands for plain data.
int PKCS7_add_content_type_attr(PKCS7_SIGNER_INFO* si, ASN1_OBJECT* coid) {
    if (PKCS7_signed_attr_value(si, kNidContentType) != nullptr)
        return 0;
    if (coid == nullptr)
        coid = OBJ_nid2obj(NID_pkcs7_data);
    return PKCS7_add_signed_attr(si, kNidContentType, V_ASN1_OBJECT, coid);
}

// A time from 2050 on is a GeneralizedTime (RFC 5652 11.3) and is tagged so.
int PKCS7_add0_attrib_signing_time(PKCS7_SIGNER_INFO* si, ASN1_TIME* t) {
    ASN1_TIME* made = nullptr;
    if (t == nullptr && (t = made = X509_time_now_plus(nullptr, 0)) == nullptr) {
        VARL_RAISE(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const int type = t->type == V_ASN1_GENERALIZEDTIME ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME;
    if (!PKCS7_add_signed_attr(si, kNidSigningTime, type, t)) {
        // made is null when the caller passed a time, so this destroy concerns only a time created
        // here.
        ASN1_TIME_destroy(made);
        return 0;
    }
    return 1;
}

// md is copied into a new string, so the caller keeps its buffer. As the put replaces by type,
// finishing a message again swaps the old digest for the new one.
int PKCS7_add_digest_attr(PKCS7_SIGNER_INFO* si, const unsigned char* md, int len) {
    ASN1_OCTET_STRING* os = ASN1_STRING_type_new(V_ASN1_OCTET_STRING);
    if (os == nullptr || !ASN1_STRING_set(os, md, len) ||
        !PKCS7_add_signed_attr(si, kNidMessageDigest, V_ASN1_OCTET_STRING, os)) {
        ASN1_STRING_destroy(os);
        return 0;
    }
    return 1;
}

// The list is encoded here and its DER kept whole as the SEQUENCE value, the form
// PKCS7_smimecap_list_of decodes again.
int PKCS7_add_attrib_smimecap(PKCS7_SIGNER_INFO* si, const VARNEL_PTR_STACK* caps) {
    ASN1_STRING* seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    if (seq == nullptr) {
        VARL_RAISE(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* der = nullptr;
    const int n = X509_ALGORS_to_der(caps, &der);
    if (n <= 0) {
        ASN1_STRING_destroy(seq);
        return 0;
    }
    // From here seq owns der, so the failure path below destroys only seq.
    ASN1_STRING_adopt(seq, der, n);
    if (!PKCS7_add_signed_attr(si, kNidSmimeCaps, V_ASN1_SEQUENCE, seq)) {
        ASN1_STRING_destroy(seq);
        return 0;
    }
    return 1;
}

VARNEL_PTR_STACK* PKCS7_smimecap_list_of(const PKCS7_SIGNER_INFO* si) {
    ASN1_TYPE* cap = PKCS7_signed_attr_value(si, kNidSmimeCaps);
    // The tag is tested before the union is read, since value.sequence has a meaning only under
    // V_ASN1_SEQUENCE.
    if (cap == nullptr || cap->type != V_ASN1_SEQUENCE || cap->value.sequence == nullptr)
        return nullptr;
    // The decoder advances the pointer it is given, so it gets a local copy and the string's own
    // data pointer stays put.
    const unsigned char* p = cap->value.sequence->data;
    return X509_ALGORS_from_der(nullptr, &p, cap->value.sequence->length);
}

// A positive arg becomes an INTEGER parameter, so 128 is stored as INTEGER 128; with 0 or a
// negative arg the identifier has no parameter. On success caps owns the new entry.
int PKCS7_simple_smimecap(VARNEL_PTR_STACK* caps, int nid, int arg) {
    X509_ALGOR* alg = X509_ALGOR_create();
    ASN1_INTEGER* bits = nullptr;
    bool ok = alg != nullptr;
    if (ok && arg > 0) {
        bits = ASN1_STRING_type_new(V_ASN1_INTEGER);
        ok = bits != nullptr && ASN1_INTEGER_assign_long(bits, arg);
        // Once assigned, bits belongs to alg. It is then set to null so that the cleanup below
        // does not destroy it a second time.
        ok = ok && X509_ALGOR_assign(alg, OBJ_nid2obj(nid), V_ASN1_INTEGER, bits);
        if (ok)
            bits = nullptr;
    } else if (ok) {
        ok = X509_ALGOR_assign(alg, OBJ_nid2obj(nid), V_ASN1_UNDEF, nullptr);
    }
    // An identifier without an algorithm object, as for a nid the object table lacks, is refused
    // here instead of being added to the list.
    if (ok && alg->algorithm != nullptr && VARNEL_sk_append(caps, alg))
        return 1;
    ASN1_STRING_destroy(bits);
    X509_ALGOR_destroy(alg);
    VARL_RAISE(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
    return 0;
}

}  // extern "C"
