// The unencrypted PKCS#8 private key (RFC 5208, RFC 5958 OneAsymmetricKey
// with its optional [1] public key): its key octets are wiped before the
// value is freed.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/slots.h"
#include "internal/x509_attribute.h"
#include "varnel/crypto.h"
#include "varnel/pkcs5.h"

namespace {

namespace a = tamzel::asn1;

// Describes PKCS8_PRIV_KEY_INFO to the ASN.1 codec and gives C callers a way to fill, read and
// extend it. The field table and the hook below are joined in kP8, which the codec walks to build,
// read, write and free a value. The hook clears the key octets when the free event comes, while
// the octet string is still there. The functions after the table work on a value the caller
// already holds, and the read calls lend pointers into it.
int wipe_key(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    if (event == ASN1_EVENT_FREE_BEFORE && *pval != nullptr) {
        auto* p8 = reinterpret_cast<PKCS8_PRIV_KEY_INFO*>(*pval);
        // A decode that fails part way also releases its value, so the octet string or its bytes
        // may not be there yet.
        if (p8->pkey != nullptr && p8->pkey->data != nullptr)
            VARNEL_wipe(p8->pkey->data, static_cast<size_t>(p8->pkey->length));
    }
    // The decoder stops with an error when an event gives zero, so events that need no work here
    // must end in 1 too.
    return 1;
}

constexpr ASN1_SEQ_HOOKS kP8Hooks = a::seq_hooks<PKCS8_PRIV_KEY_INFO>(0, &wipe_key);
// The order is the order on the wire. The first three fields are required; attributes and
// public_key carry the context tags 0 and 1 in place of their own and may both be absent.
constexpr auto kP8Fields = a::fields<PKCS8_PRIV_KEY_INFO>({
    TAMZEL_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, pkeyalg, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, pkey, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, attributes,
                      ASN1_FIELD_SET_OF | ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 0,
                      X509_ATTRIBUTE_item),
    TAMZEL_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, public_key, ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL,
                      1, ASN1_BIT_STRING_item),
});
// The hook takes effect through this pointer; without it a freed value would leave its key octets
// in memory.
constexpr ASN1_ITEM_DEF kP8 = a::sequence<PKCS8_PRIV_KEY_INFO>("PKCS8_PRIV_KEY_INFO", kP8Fields, &kP8Hooks);

}  // namespace

TAMZEL_ASN1_ITEM(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO, kP8)

extern "C" {

// A failure can leave the value partly changed: a version already written stays when the algorithm
// step then fails.
int PKCS8_PRIV_KEY_INFO_assign(PKCS8_PRIV_KEY_INFO* priv, ASN1_OBJECT* aobj, int version, int ptype, void* pval,
                               unsigned char* penc, int penclen) {
    // A negative version means keep the stored one, while 0 is a real version and is written.
    if (version >= 0 && !ASN1_INTEGER_assign_long(priv->version, version))
        return 0;
    if (!X509_ALGOR_assign(priv->pkeyalg, aobj, ptype, pval))
        return 0;
    // Taking over penc comes last, after the steps that can fail, so a return of 0 means the
    // caller still owns the buffer.
    if (penc != nullptr)
        ASN1_STRING_adopt(priv->pkey, penc, penclen);
    return 1;
}

// Nothing is copied: the pointers handed out belong to p8 and end with it.
int PKCS8_PRIV_KEY_INFO_read(const ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen,
                             const X509_ALGOR** pa, const PKCS8_PRIV_KEY_INFO* p8) {
    if (ppkalg != nullptr)
        *ppkalg = p8->pkeyalg->algorithm;
    // ppklen is written without a test of its own, so a caller that asks for pk must pass it as
    // well.
    if (pk != nullptr) {
        *pk = p8->pkey->data;
        *ppklen = p8->pkey->length;
    }
    if (pa != nullptr)
        *pa = p8->pkeyalg;
    return 1;
}

const VARNEL_PTR_STACK* PKCS8_PRIV_KEY_INFO_attributes(const PKCS8_PRIV_KEY_INFO* p8) { return p8->attributes; }

// The helper gets the address of the field, not the stack, so it can store a stack there; its
// pointer result becomes 1 or 0.
int PKCS8_PRIV_KEY_INFO_add_attr_nid(PKCS8_PRIV_KEY_INFO* p8, int nid, int type, const unsigned char* bytes,
                                     int len) {
    return X509at_add1_attr_from_NID(&p8->attributes, nid, type, bytes, len) != nullptr;
}

int PKCS8_PRIV_KEY_INFO_add_attr_obj(PKCS8_PRIV_KEY_INFO* p8, const ASN1_OBJECT* obj, int type,
                                     const unsigned char* bytes, int len) {
    return X509at_add1_attr_from_OBJ(&p8->attributes, obj, type, bytes, len) != nullptr;
}

int PKCS8_PRIV_KEY_INFO_add_attr(PKCS8_PRIV_KEY_INFO* p8, X509_ATTRIBUTE* attr) {
    return X509at_add1_attr(&p8->attributes, attr) != nullptr;
}

}  // extern "C"

TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_create, PKCS8_PRIV_KEY_INFO_create);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_destroy, PKCS8_PRIV_KEY_INFO_destroy);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_from_der, PKCS8_PRIV_KEY_INFO_from_der);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_to_der, PKCS8_PRIV_KEY_INFO_to_der);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_item, PKCS8_PRIV_KEY_INFO_item);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_assign, PKCS8_PRIV_KEY_INFO_assign);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_read, PKCS8_PRIV_KEY_INFO_read);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_attributes, PKCS8_PRIV_KEY_INFO_attributes);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_add_attr_nid, PKCS8_PRIV_KEY_INFO_add_attr_nid);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_add_attr_obj, PKCS8_PRIV_KEY_INFO_add_attr_obj);
TAMZEL_SLOT(PKCS8_PRIV_KEY_INFO_add_attr, PKCS8_PRIV_KEY_INFO_add_attr);
