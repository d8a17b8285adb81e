// Authority and subject information access (RFC 5280 4.2.2.1, 4.2.2.2).
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Converts the access description lists of two certificate extensions between their ASN.1 form and
// the name/value pairs used for display and configuration. The field tables describe the encoding,
// and two method records, differing only in their first argument, plug the same pair of converters
// into the extension registry. For output, each location is turned into a pair by the general name
// code and then relabelled with its access method. For input, an entry name is split at its first
// semicolon into method and location type. Either direction returns null on failure, after
// releasing whatever it had built itself.
constexpr auto kAdFields = a::fields<ACCESS_DESCRIPTION>({
    TAMZEL_ASN1_FIELD(ACCESS_DESCRIPTION, method, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(ACCESS_DESCRIPTION, location, 0, 0, GENERAL_NAME_item),
});
constexpr ASN1_ITEM_DEF kAd = a::sequence<ACCESS_DESCRIPTION>("ACCESS_DESCRIPTION", kAdFields);

// The decoded value is the pointer stack itself, as v2i_AUTHORITY_INFO_ACCESS shows by creating
// nothing else. This single-member struct gives the field macro a member to name.
struct AdList {
    VARNEL_PTR_STACK* list;
};
// SEQUENCE_OF makes the stack elements ACCESS_DESCRIPTION values, which is why the loops below may
// cast each void pointer to that type.
constexpr auto kAiaFields =
    a::fields<AdList>({TAMZEL_ASN1_FIELD(AdList, list, ASN1_FIELD_SEQUENCE_OF, 0, ACCESS_DESCRIPTION_item)});
constexpr ASN1_ITEM_DEF kAia = a::wrapper("AUTHORITY_INFO_ACCESS", kAiaFields);

// Has the void pointer signature that VARNEL_sk_release_all needs, so the error paths can release
// the list and its elements in one call.
void release_ad(void* p) { ACCESS_DESCRIPTION_release(static_cast<ACCESS_DESCRIPTION*>(p)); }

// The method record stores untyped function pointers; this adapter and the next restore the list
// type and pass everything else through.
VARNEL_PTR_STACK* aia_i2v(const X509V3_EXT_METHOD* m, const void* v, VARNEL_PTR_STACK* l) {
    return i2v_AUTHORITY_INFO_ACCESS(m, static_cast<const AUTHORITY_INFO_ACCESS*>(v), l);
}
void* aia_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_AUTHORITY_INFO_ACCESS(m, c, l);
}

// "method - old name" in place of the entry's name.
bool rename_entry(CONF_ENTRY* entry, const ASN1_OBJECT* method) {
    // The text form of the method has to fit in 80 bytes including its terminator. The length is
    // taken with strlen afterwards, so it describes what is really in the buffer.
    char objtmp[80];
    OBJ_object_to_text(objtmp, sizeof objtmp, method, 0);
    const char* old = entry->name != nullptr ? entry->name : "";
    const size_t lm = std::strlen(objtmp);
    const size_t lo = std::strlen(old);
    // Three bytes for the separator and one for the terminator. With "OCSP" and "URI" that is 4 +
    // 3 + 4 = 11 bytes for "OCSP - URI".
    auto* name = static_cast<char*>(VARL_malloc(lm + lo + 4));
    if (name == nullptr)
        return false;
    std::memcpy(name, objtmp, lm);
    std::memcpy(name + lm, " - ", 3);
    // Copying lo + 1 bytes brings the terminator of the old name along.
    std::memcpy(name + lm + 3, old, lo + 1);
    // The old name is released only after its text has been copied, since old points into it. When
    // the allocation fails the entry keeps its name untouched.
    VARL_free(entry->name);
    entry->name = name;
    return true;
}

}  // namespace

X509_ASN1_ITEM(ACCESS_DESCRIPTION, ACCESS_DESCRIPTION, kAd)
X509_ASN1_ITEM(AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS, kAia)

extern "C" {

const X509V3_EXT_METHOD varl_v3_authorityInfoAccess =
    item_method(177, X509V3_EXT_MULTILINE, AUTHORITY_INFO_ACCESS_item, {.i2v = aia_i2v, .v2i = aia_v2i});
const X509V3_EXT_METHOD varl_v3_subjectInfoAccess =
    item_method(398, X509V3_EXT_MULTILINE, AUTHORITY_INFO_ACCESS_item, {.i2v = aia_i2v, .v2i = aia_v2i});

// Writes just the access method, not the location, and returns the constant 2 rather than a count
// of characters written.
int ACCESS_DESCRIPTION_print_method(BIO* out, const ACCESS_DESCRIPTION* a) {
    i2a_ASN1_OBJECT(out, a->method);
    return 2;
}

// Each location's pair, renamed "method - label". The pair renamed is the
// one just appended, so a caller's list that already holds entries keeps
// them as they were.
VARNEL_PTR_STACK* i2v_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD* method, const AUTHORITY_INFO_ACCESS* ainfo,
                                           VARNEL_PTR_STACK* list) {
    // ret follows the list as it grows, while list keeps what the caller passed. Comparing list
    // with null later tells whether this function owns the result.
    VARNEL_PTR_STACK* ret = list;
    for (int i = 0; i < VARNEL_sk_count(ainfo); i++) {
        const auto* desc = static_cast<const ACCESS_DESCRIPTION*>(VARNEL_sk_value(ainfo, i));
        VARNEL_PTR_STACK* grown =
            GENERAL_NAME_to_values(const_cast<X509V3_EXT_METHOD*>(method), desc->location, ret);
        // GENERAL_NAME_to_values appends at the end, so the last index is the pair belonging to
        // this description.
        const int at = VARNEL_sk_count(grown) - 1;
        if (grown == nullptr || at < 0 || !rename_entry(static_cast<CONF_ENTRY*>(VARNEL_sk_value(grown, at)),
                                                        desc->method)) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            // A list supplied by the caller stays the caller's, including pairs added before the
            // failure. Only a list started here is released, through grown if there is one and
            // otherwise through the last good ret.
            if (list == nullptr)
                X509V3_conf_values_release(grown != nullptr ? grown : ret);
            return nullptr;
        }
        ret = grown;
    }
    // With no descriptions and no caller list the result is an empty list, so that null can mean
    // failure alone.
    if (ret == nullptr && (ret = VARNEL_sk_create_empty()) == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return ret;
}

AUTHORITY_INFO_ACCESS* v2i_AUTHORITY_INFO_ACCESS(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx,
                                                 const VARNEL_PTR_STACK* values) {
    AUTHORITY_INFO_ACCESS* ainfo = VARNEL_sk_create_empty();
    // Room for every value is reserved up front, one description per configuration entry.
    if (ainfo == nullptr || !VARNEL_sk_reserve(ainfo, VARNEL_sk_count(values))) {
        VARNEL_sk_release(ainfo);
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(values); i++) {
        const auto* cnf = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, i));
        ACCESS_DESCRIPTION* acc = ACCESS_DESCRIPTION_create();
        // The description joins the list before it is filled in, so from here on releasing ainfo
        // also releases a half-built element. Only when the append fails must acc be released
        // separately.
        if (acc == nullptr || !VARNEL_sk_append(ainfo, acc)) {
            ACCESS_DESCRIPTION_release(acc);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            VARNEL_sk_release_all(ainfo, release_ad);
            return nullptr;
        }
        const char* name = cnf->name != nullptr ? cnf->name : "";
        // For an entry named "OCSP;URI" the semicolon is at offset 4: "OCSP" becomes the method
        // and "URI" the location type. An entry without a semicolon fails the whole conversion.
        const char* semi = std::strchr(name, ';');
        if (semi == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX);
            VARNEL_sk_release_all(ainfo, release_ad);
            return nullptr;
        }
        // A temporary entry that borrows the tail of the name and the original value. It owns
        // nothing and must not be released.
        CONF_ENTRY location{};
        location.name = const_cast<char*>(semi + 1);
        location.value = cnf->value;
        if (v2i_GENERAL_NAME_ex(acc->location, method, ctx, &location, 0) == nullptr) {
            VARNEL_sk_release_all(ainfo, release_ad);
            return nullptr;
        }
        // The method part is not terminated in place, and the entry is const, so it is copied out
        // before the object lookup.
        char* text = VARL_strndup(name, static_cast<size_t>(semi - name));
        if (text == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            VARNEL_sk_release_all(ainfo, release_ad);
            return nullptr;
        }
        // The object that came with the new description is dropped before being replaced. If the
        // lookup fails, method is null when the list is released, not a stale pointer.
        ASN1_OBJECT_destroy(acc->method);
        acc->method = OBJ_txt2obj(text, 0);
        if (acc->method == nullptr) {
            // The error text includes the method string, so text is freed after the error is
            // raised.
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_BAD_OBJECT, "value=%s", text);
            VARL_free(text);
            VARNEL_sk_release_all(ainfo, release_ad);
            return nullptr;
        }
        VARL_free(text);
    }
    return ainfo;
}

}  // extern "C"
