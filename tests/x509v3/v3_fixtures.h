// Certificates made in memory with a chosen subject and alternative names.
#ifndef TAMZEL_TESTS_X509V3_FIXTURES_H
#define TAMZEL_TESTS_X509V3_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/objects.h"
#include "internal/x509v3.h"
#include "support/conf_text.h"
#include "varnel/x509v3.h"

namespace v3_test {

// Releases through the library, so a certificate is freed even when a failed ASSERT leaves the
// test early.
struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;

struct NamesFree {
    void operator()(GENERAL_NAMES* g) const { GENERAL_NAMES_release(g); }
};
using Names = std::unique_ptr<GENERAL_NAMES, NamesFree>;

struct GenFree {
    void operator()(GENERAL_NAME* g) const { GENERAL_NAME_release(g); }
};
using Gen = std::unique_ptr<GENERAL_NAME, GenFree>;

inline ASN1_STRING* str(int type, const std::string& v) {
    ASN1_STRING* s = ASN1_STRING_type_new(type);
    ASN1_STRING_set(s, v.data(), static_cast<int>(v.size()));
    return s;
}

// A name of type 1, 2 or 6 from text, 7 from bytes given as text, 8 from an OID.
inline GENERAL_NAME* gen(int type, const std::string& v) {
    GENERAL_NAME* g = GENERAL_NAME_create();
    switch (type) {
    case GEN_IPADD:
        // The set0 form takes over the new value, so the caller has just the GENERAL_NAME to
        // release.
        GENERAL_NAME_set0_content(g, type, str(V_ASN1_OCTET_STRING, v));
        break;
    case GEN_RID:
        GENERAL_NAME_set0_content(g, type, OBJ_txt2obj(v.c_str(), 0));
        break;
    default:
        GENERAL_NAME_set0_content(g, type, str(V_ASN1_IA5STRING, v));
        break;
    }
    return g;
}

// An other name with a string value of the given type.
inline GENERAL_NAME* other(const std::string& oid, int vtype, const std::string& v) {
    GENERAL_NAME* g = GENERAL_NAME_create();
    ASN1_TYPE* t = ASN1_TYPE_create();
    // The type is given to both the string and the ASN1_TYPE around it; the two must agree, since
    // the outer one selects the encoding.
    ASN1_TYPE_assign(t, vtype, str(vtype, v));
    GENERAL_NAME_set0_othername_parts(g, OBJ_txt2obj(oid.c_str(), 0), t);
    return g;
}

// Position -1 appends and set 0 starts a new RDN, so the pairs keep their order and none is joined
// to another. The finished name passes to the returned GENERAL_NAME.
inline GENERAL_NAME* dirname(const std::vector<std::pair<std::string, std::string>>& rdns) {
    X509_NAME* n = X509_NAME_create();
    for (const auto& [f, v] : rdns)
        X509_NAME_append_by_txt(n, f.c_str(), V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(v.data()),
                                static_cast<int>(v.size()), -1, 0);
    GENERAL_NAME* g = GENERAL_NAME_create();
    GENERAL_NAME_set0_content(g, GEN_DIRNAME, n);
    return g;
}

// Adds an extension with the given DER value.
inline void add_ext(X509* x, int nid, const unsigned char* der, int len) {
    X509_EXTENSION* e = X509_EXTENSION_create();
    e->object = OBJ_nid2obj(nid);
    // The bytes are copied, which is why cert() can free its DER buffer right after the call.
    ASN1_STRING_set(&e->value, der, len);
    // A new certificate may have no extension list yet; the first extension creates it.
    if (x->cert_info.extensions == nullptr)
        x->cert_info.extensions = VARNEL_sk_create_empty();
    VARNEL_sk_append(x->cert_info.extensions, e);
}

// A certificate with the subject entries (field, value, string type) and,
// when names is not empty, a subjectAltName holding them (ownership passes).
inline Cert cert(const std::vector<std::pair<std::string, std::string>>& subject,
                 std::vector<GENERAL_NAME*> names = {}, int stype = V_ASN1_UTF8STRING) {
    Cert x(X509_create());
    X509_NAME* n = X509_NAME_create();
    for (const auto& [f, v] : subject)
        X509_NAME_append_by_txt(n, f.c_str(), stype, reinterpret_cast<const unsigned char*>(v.data()),
                                static_cast<int>(v.size()), -1, 0);
    X509_set1_subject(x.get(), n);
    // The set1 call stored its own copy, so this one is still ours to release.
    X509_NAME_release(n);
    if (!names.empty()) {
        // The new list takes the names in the given order. They are freed with it below, so a
        // caller must not release them or pass the same pointer twice.
        GENERAL_NAMES* gens = GENERAL_NAMES_create();
        for (GENERAL_NAME* g : names)
            VARNEL_sk_append(gens, g);
        // Starting from null makes the encoder allocate the buffer, which is freed once the
        // extension holds its copy.
        unsigned char* der = nullptr;
        const int len = GENERAL_NAMES_to_der(gens, &der);
        EXPECT_GT(len, 0);
        add_ext(x.get(), 85, der, len);
        VARL_free(der);
        GENERAL_NAMES_release(gens);
    }
    return x;
}

struct ExtFree {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_release(e); }
};
using Ext = std::unique_ptr<X509_EXTENSION, ExtFree>;

// The extension's DER value in hex.
inline std::string value_hex(const X509_EXTENSION* e) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < e->value.length; i++) {
        // High half first: the byte 0xa4 gives digits[10] and digits[4], written "a4".
        s.push_back(digits[e->value.data[i] >> 4]);
        s.push_back(digits[e->value.data[i] & 15]);
    }
    return s;
}

// Peeks without removing the entry, so it can be called again. An older error would be reported if
// the queue had not been emptied before the tested call.
inline int newest_reason() { return static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())); }

using tamzel_test::Conf;
using tamzel_test::conf_of;

}  // namespace v3_test

#endif
