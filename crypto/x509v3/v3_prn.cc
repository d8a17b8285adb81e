// Extension values as text: one extension through its method, a list of
// extensions under a title, and name/value lists.
#include <cstring>

#include "internal/call.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"
#include "varnel/core.h"

namespace {

using namespace tamzel::x509v3;

// Writes certificate extensions to a BIO as indented text. X509V3_print_extensions prints each
// object name and critical mark, then hands the value to X509V3_print_extension, which finds the
// method, decodes the value and prints it through i2s, i2v or i2r, in that order of preference.
// With no method or a failed decode, the four flag bits under this mask choose the outcome in
// unknown_ext_print. A result of 0 makes the list printer fall back to the raw value.
constexpr unsigned long kUnknownMask = 0xF0000UL;
constexpr int kNidSubjectKeyId = 82;
constexpr int kNidAuthorityKeyId = 90;

int unknown_ext_print(BIO* out, const unsigned char* der, int len, unsigned long flags, int indent,
                      bool supported) {
    switch (flags & kUnknownMask) {
    // Nothing is written here; the 0 asks the caller to print the raw bytes.
    case X509V3_UNKNOWN_DEFAULT:
        return 0;
    case X509V3_UNKNOWN_ERROR:
        BIO_format(out, "%*s%s", indent, "", supported ? "<Parse Error>" : "<Not Supported>");
        return 1;
    case X509V3_UNKNOWN_PARSE: {
        // The parser advances the pointer it is given, so it works on a copy.
        const unsigned char* p = der;
        return ASN1_dump_elements(out, &p, len, indent, -1);
    }
    case X509V3_UNKNOWN_DUMP:
        return BIO_hexdump_indented(out, der, len, indent);
    default:
        return 1;
    }
}

}  // namespace

extern "C" {

void X509V3_print_value_list(BIO* out, const VARNEL_PTR_STACK* list, int indent, int multiline) {
    if (list == nullptr)
        return;
    // On one line the indent is written once, here. In multiline form each entry writes its own,
    // so only an empty list needs it now.
    if (!multiline || VARNEL_sk_count(list) == 0) {
        BIO_format(out, "%*s", indent, "");
        if (VARNEL_sk_count(list) == 0)
            BIO_puts(out, "<EMPTY>\n");
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* nval = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        if (multiline) {
            if (i > 0)
                BIO_puts(out, "\n");
            BIO_format(out, "%*s", indent, "");
        } else if (i > 0) {
            BIO_puts(out, ", ");
        }
        // Either half of an entry may be null, and the colon appears only when both are present.
        if (nval->name == nullptr)
            BIO_puts(out, nval->value != nullptr ? nval->value : "");
        else if (nval->value == nullptr)
            BIO_puts(out, nval->name);
        else
            BIO_format(out, "%s:%s", nval->name, nval->value);
    }
}

int X509V3_print_extension(BIO* out, const X509_EXTENSION* ext, unsigned long flags, int indent) {
    const unsigned char* der = ext->value.data;
    const int len = ext->value.length;
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_for(ext);
    if (m == nullptr)
        return unknown_ext_print(out, der, len, flags, indent, false);
    void* value = X509V3_EXT_decode(ext);
    if (value == nullptr)
        return unknown_ext_print(out, der, len, flags, indent, true);
    int ok = 1;
    if (m->i2s != nullptr) {
        char* text = tamzel::call(m->i2s, m, static_cast<const void*>(value));
        if (text == nullptr)
            ok = 0;
        else
            BIO_format(out, "%*s%s", indent, "", text);
        VARL_free(text);
    } else if (m->i2v != nullptr) {
        VARNEL_PTR_STACK* list = tamzel::call(m->i2v, m, static_cast<const void*>(value), nullptr);
        // The method starts from a null list, so one that appends nothing, such as pmaps_i2v on an
        // empty value, counts as a failure.
        if (list == nullptr)
            ok = 0;
        else
            X509V3_print_value_list(out, list, indent, (m->ext_flags & X509V3_EXT_MULTILINE) != 0);
        X509V3_conf_values_release(list);
    } else if (m->i2r != nullptr) {
        if (!tamzel::call(m->i2r, m, static_cast<const void*>(value), out, indent))
            ok = 0;
    } else {
        ok = 0;
    }
    method_value_free(m, value);
    return ok;
}

int X509V3_print_extensions(BIO* out, const char* title, const VARNEL_PTR_STACK* exts, unsigned long flags,
                            int indent) {
    if (VARNEL_sk_count(exts) <= 0)
        return 1;
    if (title != nullptr) {
        BIO_format(out, "%*s%s:\n", indent, "", title);
        // Under a title everything moves in by 4: with indent 8 the title starts at 8, names at 12
        // and values at 16.
        indent += 4;
    }
    for (int i = 0; i < VARNEL_sk_count(exts); i++) {
        const auto* ex = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(exts, i));
        if (flags & X509_PRINT_ONLY_KEY_IDS) {
            const int nid = OBJ_object_to_nid(ex->object);
            if (nid != kNidSubjectKeyId && nid != kNidAuthorityKeyId)
                continue;
        }
        // A zero indent is skipped because formatting an empty string at width 0 writes 0 bytes,
        // which this test would take for a write failure.
        if (indent != 0 && BIO_format(out, "%*s", indent, "") <= 0)
            return 0;
        i2a_ASN1_OBJECT(out, ex->object);
        if (BIO_format(out, ": %s\n", ex->critical > 0 ? "critical" : "") <= 0)
            return 0;
        // A value that could not be shown is written as a plain string, so the extension still
        // appears.
        if (!X509V3_print_extension(out, ex, flags, indent + 4)) {
            BIO_format(out, "%*s", indent + 4, "");
            ASN1_STRING_print_bio(out, &ex->value);
        }
        if (BIO_write_bytes(out, "\n", 1) <= 0)
            return 0;
    }
    return 1;
}

}  // extern "C"
