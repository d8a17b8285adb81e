// Shared by the files of the extension code, and what its tests read.
#ifndef TAMZEL_INTERNAL_X509V3_IMPL_H
#define TAMZEL_INTERNAL_X509V3_IMPL_H

#include <cstddef>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509v3.h"
#include "varnel/asn1t.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace tamzel::x509v3 {

// NIDs the extension code reads.
inline constexpr int kNidCommonName = 13;
inline constexpr int kNidEmailAddress = 48;
inline constexpr int kNidNetscapeCertType = 71;
inline constexpr int kNidSubjectKeyIdentifier = 82;
inline constexpr int kNidKeyUsage = 83;
inline constexpr int kNidSubjectAltName = 85;
inline constexpr int kNidIssuerAltName = 86;
inline constexpr int kNidBasicConstraints = 87;
inline constexpr int kNidAuthorityKeyIdentifier = 90;
inline constexpr int kNidCrlDistributionPoints = 103;
inline constexpr int kNidExtendedKeyUsage = 126;
inline constexpr int kNidAuthorityInfoAccess = 177;
inline constexpr int kNidOcsp = 178;
inline constexpr int kNidSbgpIpAddrBlock = 290;
inline constexpr int kNidSbgpAutonomousSysNum = 291;
inline constexpr int kNidProxyCertInfo = 663;
inline constexpr int kNidNameConstraints = 666;
inline constexpr int kNidFreshestCrl = 857;
inline constexpr int kNidRsassaPss = 912;
inline constexpr int kNidInfoAccess = 177;
inline constexpr int kNidAdOcsp = 178;
inline constexpr int kNidMsUpn = 649;
inline constexpr int kNidSmtpUtf8Mailbox = 1208;
inline constexpr int kNidXmppAddr = 1209;
inline constexpr int kNidDnsSrv = 1210;
inline constexpr int kNidNaiRealm = 1211;

// ASCII-only lower case.
constexpr unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Equal ignoring ASCII case over n bytes.
bool ascii_equal_nocase(const unsigned char* a, const unsigned char* b, size_t n);

// Whether a NUL byte occurs among the first n.
bool has_nul(const unsigned char* p, size_t n);

// Operations of a registry row whose value has an ASN.1 item.
struct TextForms {
    X509V3_EXT_I2S i2s = nullptr;
    X509V3_EXT_S2I s2i = nullptr;
    X509V3_EXT_I2V i2v = nullptr;
    X509V3_EXT_V2I v2i = nullptr;
    X509V3_EXT_I2R i2r = nullptr;
    X509V3_EXT_R2I r2i = nullptr;
};

constexpr X509V3_EXT_METHOD item_method(int nid, uint32_t flags, const struct ASN1_ITEM_st* (*it)(void),
                                        TextForms forms, const void* usr_data = nullptr) {
    return X509V3_EXT_METHOD{nid,       flags,     it,        nullptr,   nullptr,
                             nullptr,   nullptr,   forms.i2s, forms.s2i, forms.i2v,
                             forms.v2i, forms.i2r, forms.r2i, const_cast<void*>(usr_data)};
}

// A new extension over a copy of the DER value; it takes obj.
X509_EXTENSION* make_extension(ASN1_OBJECT* obj, int crit, const unsigned char* der, int len);
// Encodes a method's value into a new extension.
X509_EXTENSION* do_ext_i2d(const X509V3_EXT_METHOD* m, int nid, int crit, void* value);
// Frees a value made by a method.
void method_value_free(const X509V3_EXT_METHOD* m, void* value);

}  // namespace tamzel::x509v3

#endif
