// Policy mappings (RFC 5280 4.2.1.5) and policy constraints (4.2.1.11):
// types, name/value printers and builders.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Describes policy mappings and policy constraints to the ASN.1 codec, prints decoded values as
// name/value pairs and builds new ones from configuration entries. The field descriptors feed the
// item functions, and the two method tables near the end join those items to an i2v printer and a
// v2i builder. A printer appends to the list it is given and returns it. A builder hands its
// caller a new object, or null with an error raised and everything half built released.
constexpr uint32_t kImpOpt = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;

constexpr auto kMapFields = a::fields<POLICY_MAPPING>({
    TAMZEL_ASN1_FIELD(POLICY_MAPPING, issuerDomainPolicy, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(POLICY_MAPPING, subjectDomainPolicy, 0, 0, ASN1_OBJECT_item),
});
constexpr ASN1_ITEM_DEF kMap = a::sequence<POLICY_MAPPING>("POLICY_MAPPING", kMapFields);

// Gives the field macro a member to describe. A POLICY_MAPPINGS value is the stack itself, as
// pmaps_i2v uses it, and not a pointer to this struct.
struct MapList {
    VARNEL_PTR_STACK* mappings;
};
constexpr auto kMapsFields = a::fields<MapList>(
    {TAMZEL_ASN1_FIELD(MapList, mappings, ASN1_FIELD_SEQUENCE_OF, 0, POLICY_MAPPING_item)});
constexpr ASN1_ITEM_DEF kMaps = a::wrapper("POLICY_MAPPINGS", kMapsFields);

// Both limits are integers with implicit context tags 0 and 1, so the tag alone tells them apart
// when one is missing: a requireExplicitPolicy of 0 is encoded as 80 01 00.
constexpr auto kPconsFields = a::fields<POLICY_CONSTRAINTS>({
    TAMZEL_ASN1_FIELD(POLICY_CONSTRAINTS, requireExplicitPolicy, kImpOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(POLICY_CONSTRAINTS, inhibitPolicyMapping, kImpOpt, 1, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kPcons = a::sequence<POLICY_CONSTRAINTS>("POLICY_CONSTRAINTS", kPconsFields);

// The list may arrive null, as X509V3_print_extension passes it, so its address goes to the append
// call and the updated pointer is returned. With no mappings the list comes back unchanged.
VARNEL_PTR_STACK* pmaps_i2v(const X509V3_EXT_METHOD*, const void* v, VARNEL_PTR_STACK* list) {
    const auto* maps = static_cast<const POLICY_MAPPINGS*>(v);
    for (int i = 0; i < VARNEL_sk_count(maps); i++) {
        const auto* m = static_cast<const POLICY_MAPPING*>(VARNEL_sk_value(maps, i));
        // Object text that does not fit in 80 bytes with its terminator is cut, which affects the
        // printed form only.
        char issuer[80];
        char subject[80];
        OBJ_object_to_text(issuer, sizeof issuer, m->issuerDomainPolicy, 0);
        OBJ_object_to_text(subject, sizeof subject, m->subjectDomainPolicy, 0);
        X509V3_append_value(issuer, subject, &list);
    }
    return list;
}

// The method table wants a builder returning void*, so this adapts the typed public function
// without casting a function pointer.
void* pmaps_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_POLICY_MAPPINGS(m, c, l);
}

// The labels are for readers; v2i_POLICY_CONSTRAINTS accepts different spellings, so printed
// output cannot be fed back as configuration.
VARNEL_PTR_STACK* pcons_i2v(const X509V3_EXT_METHOD*, const void* v, VARNEL_PTR_STACK* list) {
    const auto* pcons = static_cast<const POLICY_CONSTRAINTS*>(v);
    X509V3_append_int("Require Explicit Policy", pcons->requireExplicitPolicy, &list);
    X509V3_append_int("Inhibit Policy Mapping", pcons->inhibitPolicyMapping, &list);
    return list;
}

void* pcons_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_POLICY_CONSTRAINTS(m, c, l);
}

}  // namespace

X509_ASN1_ITEM(POLICY_MAPPING, POLICY_MAPPING, kMap)
X509_ASN1_ITEM(POLICY_MAPPINGS, POLICY_MAPPINGS, kMaps)
X509_ASN1_ITEM(POLICY_CONSTRAINTS, POLICY_CONSTRAINTS, kPcons)

extern "C" {

// With i2v supplied and no i2s, X509V3_print_extension shows these values through
// X509V3_print_value_list, a mapping appearing as issuer:subject.
const X509V3_EXT_METHOD varl_v3_policyMappings =
    item_method(747, 0, POLICY_MAPPINGS_item, {.i2v = pmaps_i2v, .v2i = pmaps_v2i});
const X509V3_EXT_METHOD varl_v3_policyConstraints =
    item_method(401, 0, POLICY_CONSTRAINTS_item, {.i2v = pcons_i2v, .v2i = pcons_v2i});

POLICY_MAPPINGS* v2i_POLICY_MAPPINGS(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* list) {
    POLICY_MAPPINGS* maps = VARNEL_sk_new_reserve(nullptr, VARNEL_sk_count(list));
    if (maps == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        // The subject is parsed only once the issuer has succeeded, so a null subject below covers
        // a missing half and a failure in either one.
        ASN1_OBJECT* issuer = e->name != nullptr && e->value != nullptr ? OBJ_txt2obj(e->name, 0) : nullptr;
        ASN1_OBJECT* subject = issuer != nullptr ? OBJ_txt2obj(e->value, 0) : nullptr;
        if (subject == nullptr) {
            ASN1_OBJECT_destroy(issuer);
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s",
                            e->name != nullptr ? e->name : "(null)");
            POLICY_MAPPINGS_release(maps);
            return nullptr;
        }
        POLICY_MAPPING* m = POLICY_MAPPING_create();
        // Until the append succeeds, m and both objects belong to this function and must be freed
        // one by one; afterwards m is released along with maps.
        if (m == nullptr || !VARNEL_sk_append(maps, m)) {
            POLICY_MAPPING_release(m);
            ASN1_OBJECT_destroy(issuer);
            ASN1_OBJECT_destroy(subject);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            POLICY_MAPPINGS_release(maps);
            return nullptr;
        }
        // The new mapping's own objects are freed before the parsed ones take their place, and
        // from here m owns issuer and subject.
        ASN1_OBJECT_destroy(m->issuerDomainPolicy);
        ASN1_OBJECT_destroy(m->subjectDomainPolicy);
        m->issuerDomainPolicy = issuer;
        m->subjectDomainPolicy = subject;
    }
    return maps;
}

POLICY_CONSTRAINTS* v2i_POLICY_CONSTRAINTS(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* list) {
    POLICY_CONSTRAINTS* pcons = POLICY_CONSTRAINTS_create();
    if (pcons == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        // A null name is replaced so that strcmp and the error text both get a real string.
        const char* name = e->name != nullptr ? e->name : "";
        ASN1_INTEGER** slot = nullptr;
        if (std::strcmp(name, "requireExplicitPolicy") == 0)
            slot = &pcons->requireExplicitPolicy;
        else if (std::strcmp(name, "inhibitPolicyMapping") == 0)
            slot = &pcons->inhibitPolicyMapping;
        if (slot == nullptr) {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "%s", name);
            POLICY_CONSTRAINTS_release(pcons);
            return nullptr;
        }
        // A repeated name replaces the earlier value. Clearing the slot after the free keeps the
        // release on the failure path from freeing the same integer twice.
        ASN1_INTEGER_destroy(*slot);
        *slot = nullptr;
        if (!X509V3_value_to_integer(e, slot)) {
            POLICY_CONSTRAINTS_release(pcons);
            return nullptr;
        }
    }
    // Each limit is optional, but a value with neither is refused, which also covers an empty
    // configuration list.
    if (pcons->requireExplicitPolicy == nullptr && pcons->inhibitPolicyMapping == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_ILLEGAL_EMPTY_EXTENSION);
        POLICY_CONSTRAINTS_release(pcons);
        return nullptr;
    }
    return pcons;
}

}  // extern "C"
