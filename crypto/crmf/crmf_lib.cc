// Filling and reading certificate request messages: templates, request
// identifiers, certificate identifiers, publication information, controls
// and registration information (RFC 4211 5, 6, 7).
#include <cstring>

#include "internal/crmf_impl.h"
#include "internal/err.h"
#include "internal/stack.h"
#include "varnel/objects.h"

namespace {

using tamzel::Stack;
using Atav = VARL_CRMF_ATTRIBUTETYPEANDVALUE;

// Builds and reads certificate request messages through the records that crmf_asn.cc describes.
// The set0 and push0 functions take over the object given, but only when they succeed; add1
// functions store a copy; get0 and find0 functions return a pointer that still belongs to the
// record. Controls and registration information share one path: ValueKind copies the value,
// add_atav wraps it with its object, and a push function appends it to the right list. Null
// arguments are reported under the name of the function passed in.
void null_argument(const char* func) { VARL_RAISE_AS(func, ERR_LIB_CRMF, CRMF_R_NULL_ARGUMENT); }

// Appends to a list, making the list when absent; a list made here is
// dropped again when the append fails.
template <class T>
bool push_creating(VARNEL_PTR_STACK** list, T* item) {
    // Remembers whether the list is new, because only a new one may be dropped below; an existing
    // list still holds earlier items.
    const bool made = *list == nullptr;
    if (made && (*list = Stack<T>::create()) == nullptr)
        return false;
    if (Stack<T>::append(*list, item) > 0)
        return true;
    // The item stays with the caller on failure. Setting the field back to null keeps it absent,
    // where an empty list would remain as a present field.
    if (made) {
        Stack<T>::release(*list);
        *list = nullptr;
    }
    return false;
}

// An attribute of the object `nid` holding `value` (taken), pushed with
// `push`; on failure both are freed.
int add_atav(VARL_CRMF_MSG* crm, int nid, void* value, void (*release_value)(void*),
             int (*push)(VARL_CRMF_MSG*, Atav*)) {
    Atav* atav = VARL_CRMF_ATTRIBUTETYPEANDVALUE_create();
    if (atav == nullptr) {
        release_value(value);
        return 0;
    }
    ASN1_OBJECT_destroy(atav->type);
    atav->type = OBJ_nid2obj(nid);
    if (atav->type == nullptr) {
        // The value is not in the record yet and has to be freed on its own. Once it is stored,
        // releasing the record frees it too, so the later failure branch releases the record
        // alone.
        release_value(value);
        VARL_CRMF_ATTRIBUTETYPEANDVALUE_release(atav);
        return 0;
    }
    // The value is a union of pointers. Writing through other suits each kind, because the
    // selector in crmf_asn.cc picks the real type from atav->type.
    atav->value.other = static_cast<ASN1_TYPE*>(value);
    if (!push(crm, atav)) {
        VARL_CRMF_ATTRIBUTETYPEANDVALUE_release(atav);
        return 0;
    }
    return 1;
}

// The value of the first attribute of the object `nid` in a list.
void* find_atav(const VARNEL_PTR_STACK* list, int nid) {
    // With two regToken controls in a list, the one pushed first is returned. Null means no such
    // attribute, or one without a value.
    for (int i = 0; i < Stack<Atav>::count(list); i++) {
        const Atav* atav = Stack<Atav>::value(list, i);
        if (atav != nullptr && OBJ_object_to_nid(atav->type) == nid)
            return atav->value.other;
    }
    return nullptr;
}

const VARNEL_PTR_STACK* controls_of(const VARL_CRMF_MSG* crm) {
    return crm != nullptr && crm->certReq != nullptr ? crm->certReq->controls : nullptr;
}
const VARNEL_PTR_STACK* reginfo_of(const VARL_CRMF_MSG* crm) { return crm != nullptr ? crm->regInfo : nullptr; }

// The copy and release of each kind of value an adder takes.
template <class T, T* (*Copy)(const T*), void (*Release)(T*)>
struct ValueKind {
    // Wraps the typed release in the void* form that add_atav takes; calling through a cast
    // function pointer would be undefined.
    static void release(void* v) { Release(static_cast<T*>(v)); }
    static int add(VARL_CRMF_MSG* crm, int nid, const T* v, int (*push)(VARL_CRMF_MSG*, Atav*), const char* func) {
        if (crm == nullptr || v == nullptr) {
            null_argument(func);
            return 0;
        }
        // add_atav takes the copy over and frees it when it fails, so there is nothing to release
        // here.
        T* copy = Copy(v);
        if (copy == nullptr)
            return 0;
        return add_atav(crm, nid, copy, &release, push);
    }
};
using Utf8Kind = ValueKind<ASN1_STRING, ASN1_STRING_clone, ASN1_STRING_destroy>;
using PubInfoKind =
    ValueKind<VARL_CRMF_PKIPUBLICATIONINFO, VARL_CRMF_PKIPUBLICATIONINFO_dup, VARL_CRMF_PKIPUBLICATIONINFO_release>;
using CertIdKind = ValueKind<VARL_CRMF_CERTID, VARL_CRMF_CERTID_dup, VARL_CRMF_CERTID_release>;
using PubkeyKind = ValueKind<X509_PUBKEY, X509_PUBKEY_dup, X509_PUBKEY_release>;
using CertReqKind = ValueKind<VARL_CRMF_CERTREQUEST, VARL_CRMF_CERTREQUEST_dup, VARL_CRMF_CERTREQUEST_release>;

}  // namespace

extern "C" {

// Returns -1 for a failure and also for a stored -1; only the failure raises an error. Reading 64
// bits lets the range be checked before the narrowing cast: 2147483647 is returned as it is,
// 2147483648 raises ASN1_R_TOO_LARGE.
int varl_crmf_asn1_get_int(const ASN1_INTEGER* a) {
    int64_t v = 0;
    if (ASN1_INTEGER_read_int64(&v, a) != 1) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_NUMBER);
        return -1;
    }
    if (v < INT32_MIN) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        return -1;
    }
    if (v > INT32_MAX) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
        return -1;
    }
    return static_cast<int>(v);
}

// The result is still part of the message. A request without a template gives null and raises
// nothing here, so callers test and report that themselves.
VARL_CRMF_CERTTEMPLATE* VARL_CRMF_MSG_get0_tmpl(const VARL_CRMF_MSG* crm) {
    if (crm == nullptr || crm->certReq == nullptr) {
        null_argument(__func__);
        return nullptr;
    }
    return crm->certReq->certTemplate;
}

// The new record is made before the old one is released, so a failed allocation leaves the
// template unchanged and both times with the caller. Either time may be null, as both fields are
// optional.
int VARL_CRMF_MSG_set0_validity(VARL_CRMF_MSG* crm, ASN1_TIME* notBefore, ASN1_TIME* notAfter) {
    VARL_CRMF_CERTTEMPLATE* tmpl = VARL_CRMF_MSG_get0_tmpl(crm);
    if (tmpl == nullptr) {
        null_argument(__func__);
        return 0;
    }
    VARL_CRMF_OPTIONALVALIDITY* v = VARL_CRMF_OPTIONALVALIDITY_create();
    if (v == nullptr)
        return 0;
    v->notBefore = notBefore;
    v->notAfter = notAfter;
    VARL_CRMF_OPTIONALVALIDITY_release(tmpl->validity);
    tmpl->validity = v;
    return 1;
}

int VARL_CRMF_MSG_set0_extensions(VARL_CRMF_MSG* crm, VARNEL_PTR_STACK* exts) {
    VARL_CRMF_CERTTEMPLATE* tmpl = VARL_CRMF_MSG_get0_tmpl(crm);
    if (tmpl == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // An empty list is stored as null, so the optional field is absent and not an empty SEQUENCE.
    // It has no elements, so releasing the list itself is enough.
    if (exts != nullptr && Stack<X509_EXTENSION>::count(exts) == 0) {
        Stack<X509_EXTENSION>::release(exts);
        exts = nullptr;
    }
    Stack<X509_EXTENSION>::release_all<X509_EXTENSION_release>(tmpl->extensions);
    tmpl->extensions = exts;
    return 1;
}

int VARL_CRMF_MSG_push0_extension(VARL_CRMF_MSG* crm, X509_EXTENSION* ext) {
    VARL_CRMF_CERTTEMPLATE* tmpl = VARL_CRMF_MSG_get0_tmpl(crm);
    if (tmpl == nullptr || ext == nullptr) {
        null_argument(__func__);
        return 0;
    }
    return push_creating(&tmpl->extensions, ext) ? 1 : 0;
}

int VARL_CRMF_MSG_set_certReqId(VARL_CRMF_MSG* crm, int rid) {
    if (crm == nullptr || crm->certReq == nullptr || crm->certReq->certReqId == nullptr) {
        null_argument(__func__);
        return 0;
    }
    return ASN1_INTEGER_assign_long(crm->certReq->certReqId, rid);
}

int VARL_CRMF_MSG_get_certReqId(const VARL_CRMF_MSG* crm) {
    if (crm == nullptr || crm->certReq == nullptr) {
        null_argument(__func__);
        return -1;
    }
    return varl_crmf_asn1_get_int(crm->certReq->certReqId);
}

// A null argument after tmpl leaves its field alone, so a template can be filled in several calls.
// The fields are set in turn: if the public key fails, the names and serial number set before it
// stay.
int VARL_CRMF_CERTTEMPLATE_fill(VARL_CRMF_CERTTEMPLATE* tmpl, EVP_PKEY* pubkey, const X509_NAME* subject,
                                const X509_NAME* issuer, const ASN1_INTEGER* serial) {
    if (tmpl == nullptr) {
        null_argument(__func__);
        return 0;
    }
    if (subject != nullptr && X509_NAME_replace(&tmpl->subject, subject) != 1)
        return 0;
    if (issuer != nullptr && X509_NAME_replace(&tmpl->issuer, issuer) != 1)
        return 0;
    if (serial != nullptr) {
        // Cloned before the old number is destroyed, so a failed copy leaves the old one in place.
        ASN1_INTEGER* copy = ASN1_INTEGER_clone(serial);
        if (copy == nullptr)
            return 0;
        ASN1_INTEGER_destroy(tmpl->serialNumber);
        tmpl->serialNumber = copy;
    }
    if (pubkey != nullptr && X509_PUBKEY_set(&tmpl->publicKey, pubkey) != 1)
        return 0;
    return 1;
}

const ASN1_INTEGER* VARL_CRMF_CERTTEMPLATE_get0_serial(const VARL_CRMF_CERTTEMPLATE* tmpl) {
    return tmpl != nullptr ? tmpl->serialNumber : nullptr;
}
const X509_NAME* VARL_CRMF_CERTTEMPLATE_get0_subjectName(const VARL_CRMF_CERTTEMPLATE* tmpl) {
    return tmpl != nullptr ? tmpl->subject : nullptr;
}
const X509_NAME* VARL_CRMF_CERTTEMPLATE_get0_issuerName(const VARL_CRMF_CERTTEMPLATE* tmpl) {
    return tmpl != nullptr ? tmpl->issuer : nullptr;
}
VARNEL_PTR_STACK* VARL_CRMF_CERTTEMPLATE_get0_exts(const VARL_CRMF_CERTTEMPLATE* tmpl) {
    return tmpl != nullptr ? tmpl->extensions : nullptr;
}

VARL_CRMF_CERTID* VARL_CRMF_CERTID_gen(const X509_NAME* issuer, const ASN1_INTEGER* serial) {
    if (issuer == nullptr || serial == nullptr) {
        null_argument(__func__);
        return nullptr;
    }
    VARL_CRMF_CERTID* cid = VARL_CRMF_CERTID_create();
    // Each step runs only if the one before it succeeded, so testing the last pointer covers all
    // three. If the name cannot be cloned, copy is null as well.
    X509_NAME* name = cid != nullptr ? X509_NAME_clone(issuer) : nullptr;
    ASN1_INTEGER* copy = name != nullptr ? ASN1_INTEGER_clone(serial) : nullptr;
    if (copy == nullptr) {
        X509_NAME_release(name);
        VARL_CRMF_CERTID_release(cid);
        return nullptr;
    }
    GENERAL_NAME_set0_content(cid->issuer, GEN_DIRNAME, name);
    ASN1_INTEGER_destroy(cid->serialNumber);
    cid->serialNumber = copy;
    return cid;
}

const X509_NAME* VARL_CRMF_CERTID_get0_issuerName(const VARL_CRMF_CERTID* cid) {
    // The content of a GeneralName is a union, so directoryName may be read only when the type is
    // GEN_DIRNAME.
    if (cid == nullptr || cid->issuer == nullptr || cid->issuer->type != GEN_DIRNAME)
        return nullptr;
    return cid->issuer->d.directoryName;
}

const ASN1_INTEGER* VARL_CRMF_CERTID_get0_serial(const VARL_CRMF_CERTID* cid) {
    return cid != nullptr ? cid->serialNumber : nullptr;
}

int VARL_CRMF_MSG_set_PKIPublicationInfo_action(VARL_CRMF_PKIPUBLICATIONINFO* pi, int action) {
    if (pi == nullptr || action < VARL_CRMF_PUB_ACTION_DONTPUBLISH || action > VARL_CRMF_PUB_ACTION_PLEASEPUBLISH) {
        VARL_RAISE(ERR_LIB_CRMF, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return ASN1_INTEGER_assign_long(pi->action, action);
}

int VARL_CRMF_MSG_set0_SinglePubInfo(VARL_CRMF_SINGLEPUBINFO* spi, int method, GENERAL_NAME* nm) {
    if (spi == nullptr || method < VARL_CRMF_PUB_METHOD_DONTCARE || method > VARL_CRMF_PUB_METHOD_LDAP) {
        VARL_RAISE(ERR_LIB_CRMF, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // The step that can fail comes first: until it succeeds, the old location stays and nm is
    // still the caller's.
    if (ASN1_INTEGER_assign_long(spi->pubMethod, method) != 1)
        return 0;
    GENERAL_NAME_release(spi->pubLocation);
    spi->pubLocation = nm;
    return 1;
}

int VARL_CRMF_MSG_PKIPublicationInfo_push0_SinglePubInfo(VARL_CRMF_PKIPUBLICATIONINFO* pi,
                                                          VARL_CRMF_SINGLEPUBINFO* spi) {
    if (pi == nullptr || spi == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // Success returns the length of the list, 1 after the first push and 2 after the second, so
    // callers should test for non-zero and not for 1.
    return push_creating(&pi->pubInfos, spi) ? Stack<VARL_CRMF_SINGLEPUBINFO>::count(pi->pubInfos) : 0;
}

// Also serves add_atav as its push step. A message without a request is caught here, and add_atav
// then releases the attribute.
int VARL_CRMF_MSG_push0_regCtrl(VARL_CRMF_MSG* crm, Atav* ctrl) {
    if (crm == nullptr || crm->certReq == nullptr || ctrl == nullptr) {
        null_argument(__func__);
        return 0;
    }
    return push_creating(&crm->certReq->controls, ctrl) ? 1 : 0;
}

int VARL_CRMF_MSG_push0_regInfo(VARL_CRMF_MSG* crm, Atav* ri) {
    if (crm == nullptr || ri == nullptr) {
        null_argument(__func__);
        return 0;
    }
    return push_creating(&crm->regInfo, ri) ? 1 : 0;
}

// Adding does not replace: a second token is appended, and the find function keeps returning the
// first.
int VARL_CRMF_MSG_add1_control_regToken(VARL_CRMF_MSG* crm, const ASN1_UTF8STRING* tok) {
    return Utf8Kind::add(crm, NID_id_regCtrl_regToken, tok, VARL_CRMF_MSG_push0_regCtrl, __func__);
}
// The cast holds because the selector row for this object in crmf_asn.cc names a UTF8String. Each
// add and find pair below must likewise agree on object, type and list.
ASN1_UTF8STRING* VARL_CRMF_MSG_find0_control_regToken(const VARL_CRMF_MSG* crm) {
    return static_cast<ASN1_UTF8STRING*>(find_atav(controls_of(crm), NID_id_regCtrl_regToken));
}
int VARL_CRMF_MSG_add1_control_authenticator(VARL_CRMF_MSG* crm, const ASN1_UTF8STRING* auth) {
    return Utf8Kind::add(crm, NID_id_regCtrl_authenticator, auth, VARL_CRMF_MSG_push0_regCtrl, __func__);
}
ASN1_UTF8STRING* VARL_CRMF_MSG_find0_control_authenticator(const VARL_CRMF_MSG* crm) {
    return static_cast<ASN1_UTF8STRING*>(find_atav(controls_of(crm), NID_id_regCtrl_authenticator));
}
int VARL_CRMF_MSG_add1_control_pkiPublicationInfo(VARL_CRMF_MSG* crm, const VARL_CRMF_PKIPUBLICATIONINFO* pi) {
    return PubInfoKind::add(crm, NID_id_regCtrl_pkiPublicationInfo, pi, VARL_CRMF_MSG_push0_regCtrl, __func__);
}
VARL_CRMF_PKIPUBLICATIONINFO* VARL_CRMF_MSG_find0_control_pkiPublicationInfo(const VARL_CRMF_MSG* crm) {
    return static_cast<VARL_CRMF_PKIPUBLICATIONINFO*>(find_atav(controls_of(crm), NID_id_regCtrl_pkiPublicationInfo));
}
int VARL_CRMF_MSG_add1_control_oldCertID(VARL_CRMF_MSG* crm, const VARL_CRMF_CERTID* cid) {
    return CertIdKind::add(crm, NID_id_regCtrl_oldCertID, cid, VARL_CRMF_MSG_push0_regCtrl, __func__);
}
VARL_CRMF_CERTID* VARL_CRMF_MSG_find0_control_oldCertID(const VARL_CRMF_MSG* crm) {
    return static_cast<VARL_CRMF_CERTID*>(find_atav(controls_of(crm), NID_id_regCtrl_oldCertID));
}
int VARL_CRMF_MSG_add1_control_protocolEncrKey(VARL_CRMF_MSG* crm, const X509_PUBKEY* pubkey) {
    return PubkeyKind::add(crm, NID_id_regCtrl_protocolEncrKey, pubkey, VARL_CRMF_MSG_push0_regCtrl, __func__);
}
X509_PUBKEY* VARL_CRMF_MSG_find0_control_protocolEncrKey(const VARL_CRMF_MSG* crm) {
    return static_cast<X509_PUBKEY*>(find_atav(controls_of(crm), NID_id_regCtrl_protocolEncrKey));
}
// Registration information hangs on the message itself and not on its request, so this works
// without a certReq.
int VARL_CRMF_MSG_add1_reginfo_utf8Pairs(VARL_CRMF_MSG* crm, const ASN1_UTF8STRING* pairs) {
    return Utf8Kind::add(crm, NID_id_regInfo_utf8Pairs, pairs, VARL_CRMF_MSG_push0_regInfo, __func__);
}
ASN1_UTF8STRING* VARL_CRMF_MSG_find0_reginfo_utf8Pairs(const VARL_CRMF_MSG* crm) {
    return static_cast<ASN1_UTF8STRING*>(find_atav(reginfo_of(crm), NID_id_regInfo_utf8Pairs));
}
// The request is copied whole, so cr stays with the caller and can be released or changed
// afterwards.
int VARL_CRMF_MSG_add1_reginfo_certReq(VARL_CRMF_MSG* crm, const VARL_CRMF_CERTREQUEST* cr) {
    return CertReqKind::add(crm, NID_id_regInfo_certReq, cr, VARL_CRMF_MSG_push0_regInfo, __func__);
}
VARL_CRMF_CERTREQUEST* VARL_CRMF_MSG_find0_reginfo_certReq(const VARL_CRMF_MSG* crm) {
    return static_cast<VARL_CRMF_CERTREQUEST*>(find_atav(reginfo_of(crm), NID_id_regInfo_certReq));
}

}  // extern "C"
