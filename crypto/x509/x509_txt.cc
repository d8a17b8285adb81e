// Texts of the certificate verification codes.
#include "varnel/x509_vfy.h"

namespace {

// Turns a numeric verification result into a fixed English text. The table is indexed directly by
// the code, so a string's position is what ties it to its meaning: position 10 is expiry and
// position 23 revocation. Inserting or removing an entry in the middle would shift every later
// text onto the wrong code, so a new code takes the next position, 95, at the end. The trailing
// numbers are there to check positions against; the program doesn't use them. The bound is taken
// from the table itself, and the lookup answers codes outside it with a general text.
constexpr const char* kTexts[] = {
    "ok",  // 0
    "unspecified certificate verification error",  // 1
    "unable to get issuer certificate",  // 2
    "unable to get certificate CRL",  // 3
    "unable to decrypt certificate's signature",  // 4
    "unable to decrypt CRL's signature",  // 5
    "unable to decode issuer public key",  // 6
    "certificate signature failure",  // 7
    "CRL signature failure",  // 8
    "certificate is not yet valid",  // 9
    "certificate has expired",  // 10
    "CRL is not yet valid",  // 11
    "CRL has expired",  // 12
    "format error in certificate's notBefore field",  // 13
    "format error in certificate's notAfter field",  // 14
    "format error in CRL's lastUpdate field",  // 15
    "format error in CRL's nextUpdate field",  // 16
    "out of memory",  // 17
    "self-signed certificate",  // 18
    "self-signed certificate in certificate chain",  // 19
    "unable to get local issuer certificate",  // 20
    "unable to verify the first certificate",  // 21
    "certificate chain too long",  // 22
    "certificate revoked",  // 23
    "issuer certificate doesn't have a public key",  // 24
    "path length constraint exceeded",  // 25
    "unsupported certificate purpose",  // 26
    "certificate not trusted",  // 27
    "certificate rejected",  // 28
    "subject issuer mismatch",  // 29
    "authority and subject key identifier mismatch",  // 30
    "authority and issuer serial number mismatch",  // 31
    "key usage does not include certificate signing",  // 32
    "unable to get CRL issuer certificate",  // 33
    "unhandled critical extension",  // 34
    "key usage does not include CRL signing",  // 35
    "unhandled critical CRL extension",  // 36
    "invalid non-CA certificate (has CA markings)",  // 37
    "proxy path length constraint exceeded",  // 38
    "key usage does not include digital signature",  // 39
    "proxy certificates not allowed, please set the appropriate flag",  // 40
    "invalid or inconsistent certificate extension",  // 41
    "invalid or inconsistent certificate policy extension",  // 42
    "no explicit policy",  // 43
    "different CRL scope",  // 44
    "unsupported extension feature",  // 45
    "RFC 3779 resource not subset of parent's resources",  // 46
    "permitted subtree violation",  // 47
    "excluded subtree violation",  // 48
    "name constraints minimum and maximum not supported",  // 49
    "application verification failure",  // 50
    "unsupported name constraint type",  // 51
    "unsupported or invalid name constraint syntax",  // 52
    "unsupported or invalid name syntax",  // 53
    "CRL path validation error",  // 54
    "path loop",  // 55
    "Suite B: certificate version invalid",  // 56
    "Suite B: invalid public key algorithm",  // 57
    "Suite B: invalid ECC curve",  // 58
    "Suite B: invalid signature algorithm",  // 59
    "Suite B: curve not allowed for this LOS",  // 60
    "Suite B: cannot sign P-384 with P-256",  // 61
    "hostname mismatch",  // 62
    "email address mismatch",  // 63
    "IP address mismatch",  // 64
    "no matching DANE TLSA records",  // 65
    "EE certificate key too weak",  // 66
    "CA certificate key too weak",  // 67
    "CA signature digest algorithm too weak",  // 68
    "invalid certificate verification context",  // 69
    "issuer certificate lookup error",  // 70
    "Certificate Transparency required, but no valid SCTs found",  // 71
    "proxy subject name violation",  // 72
    "OCSP verification needed",  // 73
    "OCSP verification failed",  // 74
    "OCSP unknown cert",  // 75
    "Cannot find certificate signature algorithm",  // 76
    "subject signature algorithm and issuer public key algorithm mismatch",  // 77
    "cert info siganature and signature algorithm mismatch",  // 78
    "invalid CA certificate",  // 79
    "Path length invalid for non-CA cert",  // 80
    "Path length given without key usage keyCertSign",  // 81
    "Key usage keyCertSign invalid for non-CA cert",  // 82
    "Issuer name empty",  // 83
    "Subject name empty",  // 84
    "Missing Authority Key Identifier",  // 85
    "Missing Subject Key Identifier",  // 86
    "Empty Subject Alternative Name extension",  // 87
    "Subject empty and Subject Alt Name extension not critical",  // 88
    "Basic Constraints of CA cert not marked critical",  // 89
    "Authority Key Identifier marked critical",  // 90
    "Subject Key Identifier marked critical",  // 91
    "CA cert does not include key usage extension",  // 92
    "Using cert extension requires at least X509v3",  // 93
    "Certificate public key has explicit ECC parameters",  // 94
};

// Counts the entries by dividing the table's size by that of one pointer: 95 entries, for codes 0
// to 94. It follows the table when a text is added, so no second number needs changing. The cast
// gives it the same signed type as the code, which keeps the comparison in the lookup free of a
// signed-to-unsigned conversion.
constexpr long kCount = static_cast<long>(sizeof kTexts / sizeof kTexts[0]);

}  // namespace

// Checks both bounds before indexing: 0 gives "ok" and 94 the last text, while -1 and 95 both get
// the general one. The result is therefore never null as long as each table entry is a string; a
// null entry used to fill a gap would be returned as it is. The texts are string literals, so they
// stay valid for the whole run, and callers must neither free nor change them. No buffer is shared
// between calls.
extern "C" const char* X509_verify_error_text(long code) {
    return code >= 0 && code < kCount ? kTexts[code] : "unknown certificate verification error";
}
