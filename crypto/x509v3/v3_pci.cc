// Proxy certificate information (RFC 3820 3.8): types, printer and the
// builder from configuration text.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"
#include "varnel/crypto.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Describes, prints and builds the proxy certificate information extension. To build it, r2i_pci
// splits the configuration text into entries, expands each "@section" entry, and feeds the
// settings to process_pci_value. That fills three shared values, the language, the path length and
// the policy, which belong to r2i_pci until the end. Only when all settings are accepted and the
// language agrees with the policy do they move into a new structure; otherwise they are freed and
// null is returned.
constexpr auto kPolicyFields = a::fields<PROXY_POLICY>({
    TAMZEL_ASN1_FIELD(PROXY_POLICY, policyLanguage, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(PROXY_POLICY, policy, ASN1_FIELD_OPTIONAL, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kPolicy = a::sequence<PROXY_POLICY>("PROXY_POLICY", kPolicyFields);

// The path length is optional, and pci_i2r prints its absence as "infinite".
constexpr auto kPciFields = a::fields<PROXY_CERT_INFO_EXTENSION>({
    TAMZEL_ASN1_FIELD(PROXY_CERT_INFO_EXTENSION, pcPathLengthConstraint, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PROXY_CERT_INFO_EXTENSION, proxyPolicy, 0, 0, PROXY_POLICY_item),
});
constexpr ASN1_ITEM_DEF kPci = a::sequence<PROXY_CERT_INFO_EXTENSION>("PROXY_CERT_INFO_EXTENSION", kPciFields);

// These are compared with the result of OBJ_object_to_nid, so they must stay equal to the
// library's numbers for the two languages.
constexpr int kNidInheritAll = 665;
constexpr int kNidIndependent = 667;

int pci_i2r(const X509V3_EXT_METHOD*, const void* v, BIO* out, int indent) {
    const auto* pci = static_cast<const PROXY_CERT_INFO_EXTENSION*>(v);
    BIO_format(out, "%*sPath Length Constraint: ", indent, "");
    if (pci->pcPathLengthConstraint != nullptr)
        ASN1_INTEGER_print_hex(out, pci->pcPathLengthConstraint);
    else
        BIO_puts(out, "infinite");
    BIO_puts(out, "\n");
    BIO_format(out, "%*sPolicy Language: ", indent, "");
    i2a_ASN1_OBJECT(out, pci->proxyPolicy->policyLanguage);
    const ASN1_OCTET_STRING* policy = pci->proxyPolicy->policy;
    // The newline comes before the policy text, so the output does not end in one. The precision
    // limits the text to the policy's length.
    if (policy != nullptr && policy->data != nullptr)
        BIO_format(out, "\n%*sPolicy Text: %.*s", indent, "", policy->length, reinterpret_cast<char*>(policy->data));
    return 1;
}

// A reason with the entry it concerns.
void raise_pci(const char* func, int reason, const CONF_ENTRY* val) {
    // Configuration entries may lack any of these parts, and %s must not be given a null pointer.
    VARL_RAISE_DATA_AS(func, ERR_LIB_X509V3, reason, "section:%s,name:%s,value:%s", val->section ? val->section : "",
                       val->name ? val->name : "", val->value ? val->value : "");
}
void raise_value(int reason, const CONF_ENTRY* val) { raise_pci("process_pci_value", reason, val); }

// Appends n bytes to the policy, keeping a NUL after them; on failure the
// policy is left empty.
bool policy_append(ASN1_OCTET_STRING* policy, const unsigned char* bytes, size_t n) {
    const size_t old = static_cast<size_t>(policy->length);
    // Sizes count the closing NUL but length does not. Appending "de" to "abc" grows 4 bytes to 6,
    // copies at offset 3, puts the NUL at 5 and sets the length to 5.
    unsigned char* grown = varl_asn1_string_resize_bytes(policy, old + 1, old + n + 1, 0);
    if (grown == nullptr) {
        varl_asn1_string_drop_bytes(policy);
        policy->length = 0;
        return false;
    }
    std::memcpy(grown + old, bytes, n);
    grown[old + n] = '\0';
    policy->data = grown;
    policy->length = static_cast<int>(old + n);
    return true;
}

// Appends the file in pieces of up to 2048 bytes. A failed read can leave earlier pieces in the
// policy; the caller's failure path disposes of them.
bool policy_from_file(ASN1_OCTET_STRING* policy, const char* name, const CONF_ENTRY* val) {
    BIO* b = BIO_new_file(name, "r");
    if (b == nullptr) {
        raise_value(ERR_R_BIO_LIB, val);
        return false;
    }
    unsigned char buf[2048];
    bool any = false;
    int reason = 0;
    for (;;) {
        const int n = BIO_read_bytes(b, buf, sizeof buf);
        if (n > 0) {
            any = true;
            if (!policy_append(policy, buf, static_cast<size_t>(n))) {
                reason = ERR_R_MALLOC_FAILURE;
                break;
            }
            continue;
        }
        // Zero bytes with the retry flag set is not the end of the file, so the read is repeated.
        if (n == 0 && BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY))
            continue;
        if (n < 0)
            reason = ERR_R_BIO_LIB;
        else if (!any)
            reason = ERR_R_MALLOC_FAILURE;  // an empty file
        break;
    }
    BIO_release(b);
    if (reason != 0)
        raise_value(reason, val);
    return reason == 0;
}

// One setting; from_section says the entry was read from a section of the
// loaded configuration, the only place a policy may name a file.
bool process_pci_value(const CONF_ENTRY* val, ASN1_OBJECT** language, ASN1_INTEGER** pathlen,
                       ASN1_OCTET_STRING** policy, bool from_section) {
    const char* name = val->name != nullptr ? val->name : "";
    const char* value = val->value != nullptr ? val->value : "";
    if (std::strcmp(name, "language") == 0) {
        // Language and path length may each be set once, even when one setting is inline and the
        // other in a section, because all entries share the same pointers.
        if (*language != nullptr) {
            raise_value(X509V3_R_POLICY_LANGUAGE_ALREADY_DEFINED, val);
            return false;
        }
        if ((*language = OBJ_txt2obj(value, 0)) == nullptr) {
            raise_value(X509V3_R_INVALID_OBJECT_IDENTIFIER, val);
            return false;
        }
        return true;
    }
    if (std::strcmp(name, "pathlen") == 0) {
        if (*pathlen != nullptr) {
            raise_value(X509V3_R_POLICY_PATH_LENGTH_ALREADY_DEFINED, val);
            return false;
        }
        if (!X509V3_value_to_integer(val, pathlen)) {
            raise_value(X509V3_R_POLICY_PATH_LENGTH, val);
            return false;
        }
        return true;
    }
    // Other names are accepted and ignored, so they do not make the extension fail.
    if (std::strcmp(name, "policy") != 0)
        return true;
    // Remembers whether this call creates the policy. Repeated policy settings append to the same
    // string: "text:ab" followed by "hex:6364" gives "abcd".
    const bool fresh = *policy == nullptr;
    if (fresh && (*policy = ASN1_OCTET_STRING_create()) == nullptr) {
        raise_value(ERR_R_MALLOC_FAILURE, val);
        return false;
    }
    bool ok;
    if (std::strncmp(value, "hex:", 4) == 0) {
        long n = 0;
        unsigned char* bytes = VARNEL_hex_to_bytes(value + 4, &n);
        // Bad hex digits and a failed append end in the same error, since both leave ok false.
        ok = bytes != nullptr && policy_append(*policy, bytes, static_cast<size_t>(n));
        VARL_free(bytes);
        if (!ok)
            raise_value(ERR_R_MALLOC_FAILURE, val);
    } else if (std::strncmp(value, "file:", 5) == 0) {
        // The test of from_section comes first, so an inline "file:" setting is refused without
        // opening anything.
        ok = from_section && policy_from_file(*policy, value + 5, val);
        if (!from_section)
            raise_value(X509V3_R_INCORRECT_POLICY_SYNTAX_TAG, val);
    } else if (std::strncmp(value, "text:", 5) == 0) {
        ok = policy_append(*policy, reinterpret_cast<const unsigned char*>(value + 5), std::strlen(value + 5));
        if (!ok)
            raise_value(ERR_R_MALLOC_FAILURE, val);
    } else {
        raise_value(X509V3_R_INCORRECT_POLICY_SYNTAX_TAG, val);
        ok = false;
    }
    // Only a policy created in this call is freed here, and the pointer is cleared so that r2i_pci
    // does not free it again. An older one is left to r2i_pci.
    if (!ok && fresh) {
        ASN1_STRING_destroy(*policy);
        *policy = nullptr;
    }
    return ok;
}

void* r2i_pci(const X509V3_EXT_METHOD*, X509V3_CTX* ctx, const char* text) {
    ASN1_OBJECT* language = nullptr;
    ASN1_INTEGER* pathlen = nullptr;
    ASN1_OCTET_STRING* policy = nullptr;
    PROXY_CERT_INFO_EXTENSION* pci = nullptr;
    VARNEL_PTR_STACK* items = X509V3_parse_list(text);
    // A failed parse skips every step below and goes straight to the cleanup.
    bool ok = items != nullptr;
    for (int i = 0; ok && i < VARNEL_sk_count(items); i++) {
        const auto* cnf = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(items, i));
        // An entry such as "@proxy" has a name but no value; the text after the "@" names the
        // section to read.
        if (cnf->value == nullptr && cnf->name != nullptr && cnf->name[0] == '@') {
            VARNEL_PTR_STACK* sect = X509V3_get_section(ctx, cnf->name + 1);
            if (sect == nullptr) {
                raise_pci("r2i_pci", X509V3_R_INVALID_SECTION, cnf);
                ok = false;
                break;
            }
            for (int j = 0; ok && j < VARNEL_sk_count(sect); j++)
                ok = process_pci_value(static_cast<const CONF_ENTRY*>(VARNEL_sk_value(sect, j)), &language, &pathlen,
                                       &policy, true);
            // The inner loop ends on a failed setting instead of returning, so the section is
            // released in that case too.
            X509V3_release_section(ctx, sect);
        } else if (cnf->name != nullptr && cnf->value != nullptr) {
            ok = process_pci_value(cnf, &language, &pathlen, &policy, false);
        } else {
            raise_pci("r2i_pci", X509V3_R_INVALID_PROXY_POLICY_SETTING, cnf);
            ok = false;
        }
    }
    if (ok && language == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_PROXY_CERT_POLICY_LANGUAGE_DEFINED);
        ok = false;
    }
    // These two languages define the rights by themselves, so any policy given along with them is
    // an error, whatever its content. The check waits until all entries are read because they may
    // come in any order.
    if (ok && policy != nullptr) {
        const int nid = OBJ_object_to_nid(language);
        if (nid == kNidIndependent || nid == kNidInheritAll) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_POLICY_WHEN_PROXY_LANGUAGE_REQUIRES_NO_POLICY);
            ok = false;
        }
    }
    // Creation is the last step that can fail, so pci is still null whenever the cleanup branch
    // below runs.
    if (ok && (pci = PROXY_CERT_INFO_EXTENSION_create()) == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    if (ok) {
        // Frees the language object that the new structure already holds before its pointer is
        // overwritten.
        ASN1_OBJECT_destroy(pci->proxyPolicy->policyLanguage);
        // From here the structure owns the three values, so they must not be freed separately. A
        // null policy or path length simply leaves that optional field out.
        pci->proxyPolicy->policyLanguage = language;
        pci->proxyPolicy->policy = policy;
        pci->pcPathLengthConstraint = pathlen;
    } else {
        ASN1_OBJECT_destroy(language);
        ASN1_STRING_destroy(pathlen);
        ASN1_STRING_destroy(policy);
    }
    // The parsed entries are released on success as well, so the result must not point into them.
    X509V3_conf_values_release(items);
    return pci;
}

}  // namespace

X509_ASN1_ITEM(PROXY_POLICY, PROXY_POLICY, kPolicy)
X509_ASN1_ITEM(PROXY_CERT_INFO_EXTENSION, PROXY_CERT_INFO_EXTENSION, kPci)

extern "C" const X509V3_EXT_METHOD varl_v3_proxyCertInfo =
    item_method(663, 0, PROXY_CERT_INFO_EXTENSION_item, {.i2r = pci_i2r, .r2i = r2i_pci});
