// Three small extensions: the issuer's signing tools, the private key usage
// period and the TLS feature list (RFC 7633).
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Converts three certificate extensions between their ASN.1 form, configuration entries and
// readable text. The field tables describe the values to the shared codec, and the method tables
// at the end tie each codec item to its hooks. A builder takes parsed name and value entries and
// returns a new value, or null after raising an error and freeing what it had built. Printers
// write to the BIO directly or, for TLS features, append to a value list. Small constant tables
// drive the sign tool and feature hooks in both directions, so a row added there reaches parsing
// and printing together.
constexpr auto kIstFields = a::fields<ISSUER_SIGN_TOOL>({
    TAMZEL_ASN1_FIELD(ISSUER_SIGN_TOOL, signTool, 0, 0, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(ISSUER_SIGN_TOOL, cATool, 0, 0, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(ISSUER_SIGN_TOOL, signToolCert, 0, 0, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(ISSUER_SIGN_TOOL, cAToolCert, 0, 0, ASN1_UTF8STRING_item),
});
constexpr ASN1_ITEM_DEF kIst = a::sequence<ISSUER_SIGN_TOOL>("ISSUER_SIGN_TOOL", kIstFields);

// Both dates have the same ASN.1 type and either may be missing, so the context tags 0 and 1 are
// what tells notBefore from notAfter.
constexpr uint32_t kImpOpt = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;
constexpr auto kPkuFields = a::fields<PKEY_USAGE_PERIOD>({
    TAMZEL_ASN1_FIELD(PKEY_USAGE_PERIOD, notBefore, kImpOpt, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(PKEY_USAGE_PERIOD, notAfter, kImpOpt, 1, ASN1_GENERALIZEDTIME_item),
});
constexpr ASN1_ITEM_DEF kPku = a::sequence<PKEY_USAGE_PERIOD>("PKEY_USAGE_PERIOD", kPkuFields);

// Gives the field macro a member to name. The value that the hooks receive is the stack itself,
// not a pointer to this struct.
struct IntList {
    VARNEL_PTR_STACK* list;
};
constexpr auto kTlsfFields =
    a::fields<IntList>({TAMZEL_ASN1_FIELD(IntList, list, ASN1_FIELD_SEQUENCE_OF, 0, ASN1_INTEGER_item)});
constexpr ASN1_ITEM_DEF kTlsf = a::wrapper("TLS_FEATURE", kTlsfFields);

// Issuer sign tool.
struct IstField {
    const char* key;
    const char* label;
    // A pointer to member lets one loop read or fill whichever string the row names.
    ASN1_UTF8STRING* ISSUER_SIGN_TOOL::*field;
};
// The labels are padded to 14 characters so that the values line up; a new row should keep that
// width.
constexpr IstField kIstRows[] = {
    {"signTool", "signTool    : ", &ISSUER_SIGN_TOOL::signTool},
    {"cATool", "cATool      : ", &ISSUER_SIGN_TOOL::cATool},
    {"signToolCert", "signToolCert: ", &ISSUER_SIGN_TOOL::signToolCert},
    {"cAToolCert", "cAToolCert  : ", &ISSUER_SIGN_TOOL::cAToolCert},
};

// Absent strings are skipped. The newline goes before each printed row but the first, so the text
// does not end in one.
int i2r_issuer_sign_tool(const X509V3_EXT_METHOD*, const void* v, BIO* out, int indent) {
    const auto* ist = static_cast<const ISSUER_SIGN_TOOL*>(v);
    if (ist == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    bool first = true;
    for (const IstField& row : kIstRows) {
        const ASN1_UTF8STRING* s = ist->*row.field;
        if (s == nullptr)
            continue;
        if (!first)
            BIO_puts(out, "\n");
        first = false;
        BIO_format(out, "%*s%s", indent, "", row.label);
        // Written by length, since an ASN.1 string may hold NUL bytes that would cut a %s short.
        BIO_write_bytes(out, s->data, s->length);
    }
    return 1;
}

// One unknown or nameless entry fails the whole extension. Keys are compared with their case, so
// "catool" does not match "cATool".
void* v2i_issuer_sign_tool(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* values) {
    ISSUER_SIGN_TOOL* ist = ISSUER_SIGN_TOOL_create();
    if (ist == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(values); i++) {
        const auto* cnf = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, i));
        if (cnf == nullptr)
            continue;
        const IstField* row = nullptr;
        for (const IstField& r : kIstRows)
            if (cnf->name != nullptr && std::strcmp(cnf->name, r.key) == 0)
                row = &r;
        if (row == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
            ISSUER_SIGN_TOOL_release(ist);
            return nullptr;
        }
        const char* value = cnf->value != nullptr ? cnf->value : "";
        ASN1_UTF8STRING* s = ASN1_UTF8STRING_create();
        if (s == nullptr || !ASN1_STRING_set(s, value, static_cast<int>(std::strlen(value)))) {
            ASN1_STRING_destroy(s);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            ISSUER_SIGN_TOOL_release(ist);
            return nullptr;
        }
        // Frees the string already in the field before replacing it, so a repeated key leaks
        // nothing and its last value wins.
        ASN1_STRING_destroy(ist->*row->field);
        ist->*row->field = s;
    }
    return ist;
}

// Private key usage period.
int pkey_usage_period_i2r(const X509V3_EXT_METHOD*, const void* v, BIO* out, int indent) {
    const auto* pku = static_cast<const PKEY_USAGE_PERIOD*>(v);
    // The indent is written once because both dates share a single line.
    BIO_format(out, "%*s", indent, "");
    if (pku->notBefore != nullptr) {
        BIO_puts(out, "Not Before: ");
        ASN1_GENERALIZEDTIME_print_bio(out, pku->notBefore);
        // The separator needs both dates; with notAfter alone the line starts at "Not After: ".
        if (pku->notAfter != nullptr)
            BIO_puts(out, ", ");
    }
    if (pku->notAfter != nullptr) {
        BIO_puts(out, "Not After: ");
        ASN1_GENERALIZEDTIME_print_bio(out, pku->notAfter);
    }
    return 1;
}

// TLS feature.
struct FeatureName {
    long num;
    const char* name;
};
// Read from number to name when printing and from name to number when building.
constexpr FeatureName kFeatures[] = {{5, "status_request"}, {17, "status_request_v2"}};

// A number found in the table is listed by name and another as an integer: 5 becomes
// status_request, while 18 stays a number. The local list pointer is passed by address and then
// returned, so the caller must go on with the returned list.
VARNEL_PTR_STACK* tls_feature_i2v(const X509V3_EXT_METHOD*, const void* v, VARNEL_PTR_STACK* list) {
    const auto* tlsf = static_cast<const TLS_FEATURE*>(v);
    for (int i = 0; i < VARNEL_sk_count(tlsf); i++) {
        const auto* ai = static_cast<const ASN1_INTEGER*>(VARNEL_sk_value(tlsf, i));
        const long n = ASN1_INTEGER_value(ai);
        const char* name = nullptr;
        for (const FeatureName& f : kFeatures)
            if (f.num == n)
                name = f.name;
        if (name != nullptr)
            X509V3_append_value(nullptr, name, &list);
        else
            X509V3_append_int(nullptr, ai, &list);
    }
    return list;
}

// Adapts the typed destructor to the void pointer callback that releasing a whole stack takes.
void release_int(void* p) { ASN1_STRING_destroy(static_cast<ASN1_INTEGER*>(p)); }

// Folds only A to Z, so the result does not depend on the locale. The loop stops at the shorter
// string, and the last comparison then rejects a mere prefix: "status_request" against
// "status_request_v2" ends with NUL against an underscore.
bool ascii_equal_nocase(const char* x, const char* y) {
    for (; *x != '\0' && *y != '\0'; x++, y++) {
        const char cx = *x >= 'A' && *x <= 'Z' ? static_cast<char>(*x - 'A' + 'a') : *x;
        const char cy = *y >= 'A' && *y <= 'Z' ? static_cast<char>(*y - 'A' + 'a') : *y;
        if (cx != cy)
            return false;
    }
    return *x == *y;
}

// A whole decimal number in [0, 65535], else -1.
long feature_number(const char* s) {
    // Without this test an empty string would skip the loop and come out as feature 0.
    if (*s == '\0')
        return -1;
    long v = 0;
    for (; *s != '\0'; s++) {
        if (*s < '0' || *s > '9')
            return -1;
        v = v * 10 + (*s - '0');
        // Testing after each digit keeps v small enough that the next multiplication cannot
        // overflow. "65536" reaches 6553, then 65536, and is refused.
        if (v > 65535)
            return -1;
    }
    return v;
}

void* v2i_TLS_FEATURE(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* values) {
    TLS_FEATURE* tlsf = VARNEL_sk_create_empty();
    if (tlsf == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(values); i++) {
        const auto* cnf = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, i));
        // An entry written as a bare word has only a name, so the name serves as the text when
        // there is no value.
        const char* text = cnf->value != nullptr ? cnf->value : cnf->name != nullptr ? cnf->name : "";
        long n = -1;
        for (const FeatureName& f : kFeatures)
            if (ascii_equal_nocase(text, f.name))
                n = f.num;
        // Known names are tried first and digits second, so "status_request" and "5" give the same
        // integer.
        if (n < 0 && (n = feature_number(text)) < 0) {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_SYNTAX, "name=%s, value=%s",
                            cnf->name != nullptr ? cnf->name : "", cnf->value != nullptr ? cnf->value : "");
            VARNEL_sk_release_all(tlsf, release_int);
            return nullptr;
        }
        ASN1_INTEGER* ai = ASN1_INTEGER_create();
        if (ai == nullptr || !ASN1_INTEGER_assign_long(ai, n) || !VARNEL_sk_append(tlsf, ai)) {
            // Append is the last step tried, so on failure the list does not hold this integer and
            // it must be freed apart from the list.
            ASN1_STRING_destroy(ai);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            // Frees the integers appended in earlier rounds together with the stack.
            VARNEL_sk_release_all(tlsf, release_int);
            return nullptr;
        }
    }
    return tlsf;
}

}  // namespace

X509_ASN1_ITEM(ISSUER_SIGN_TOOL, ISSUER_SIGN_TOOL, kIst)
X509_ASN1_ITEM(PKEY_USAGE_PERIOD, PKEY_USAGE_PERIOD, kPku)

extern "C" {

// The casts work because the decoded value is the stack itself; create and release must use the
// same item.
const ASN1_ITEM_DEF* TLS_FEATURE_item(void) { return &kTlsf; }
TLS_FEATURE* TLS_FEATURE_create(void) { return reinterpret_cast<TLS_FEATURE*>(ASN1_item_create(&kTlsf)); }
void TLS_FEATURE_release(TLS_FEATURE* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &kTlsf); }

const X509V3_EXT_METHOD varl_v3_issuerSignTool = item_method(
    1008, X509V3_EXT_MULTILINE, ISSUER_SIGN_TOOL_item, {.v2i = v2i_issuer_sign_tool, .i2r = i2r_issuer_sign_tool});
// Only a printer is set here, so this table offers no way to build the extension from
// configuration text.
const X509V3_EXT_METHOD varl_v3_privateKeyUsagePeriod =
    item_method(84, 0, PKEY_USAGE_PERIOD_item, {.i2r = pkey_usage_period_i2r});
const X509V3_EXT_METHOD varl_v3_tlsfeature =
    item_method(1020, 0, TLS_FEATURE_item, {.i2v = tls_feature_i2v, .v2i = v2i_TLS_FEATURE});

}  // extern "C"
