// Certificates of the committed vector files, as DER: PKITS files, and the
// PEM blocks of the RFC 7468 and RFC 8410 example files; PKITS CRLs.
#ifndef TAMZEL_TESTS_X509_FIXTURES_H
#define TAMZEL_TESTS_X509_FIXTURES_H

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/x509.h"

namespace x509_test {

using tamzel_test::Bytes;

// The path is relative to the vectors directory. Binary mode keeps DER bytes unchanged, and a file
// that cannot be opened yields an empty result rather than an error.
inline Bytes read_file(const std::string& rel) {
    std::ifstream in(tamzel_test::vectors_dir() + "/" + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reason of the oldest queued error, which is taken off the queue.
inline int oldest_reason() {
    // Callers empty the queue before the call under test, or an older error would be reported
    // instead.
    const uint32_t code = ERR_take_oldest_code();
    return ERR_REASON_ID(code);
}

inline Bytes pkits(const std::string& name) { return read_file("pkits/certs/" + name + ".crt"); }

struct CrlFree {
    void operator()(X509_CRL* c) const { X509_CRL_release(c); }
};
using Crl = std::unique_ptr<X509_CRL, CrlFree>;

inline Bytes pkits_crl(const std::string& name) { return read_file("pkits/crls/" + name + ".crl"); }

inline Crl decode_crl(const Bytes& der) {
    // The decoder advances this pointer, so it gets a copy.
    const unsigned char* p = der.data();
    return Crl(X509_CRL_from_der(nullptr, &p, static_cast<long>(der.size())));
}

// The DER of every "-----BEGIN <label>-----" block of a text file.
inline std::vector<Bytes> pem_blocks(const std::string& rel, const std::string& label) {
    Bytes text = read_file(rel);
    std::istringstream lines(std::string(text.begin(), text.end()));
    std::vector<Bytes> out;
    std::string line, b64;
    bool in = false;
    while (std::getline(lines, line)) {
        // Markers must match the whole line. Text outside a block and blocks with other labels are
        // skipped.
        if (line == "-----BEGIN " + label + "-----") {
            in = true;
            b64.clear();
        } else if (in && line == "-----END " + label + "-----") {
            in = false;
            // Large enough, as four base64 characters decode to three bytes.
            Bytes der(b64.size());
            int n = EVP_Base64DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                                          static_cast<int>(b64.size()));
            // The decoder counts padding as decoded bytes, so it is subtracted: "TQ==" gives n = 3
            // and pad = 2, leaving one byte.
            size_t pad = 0;
            while (pad < b64.size() && b64[b64.size() - 1 - pad] == '=')
                pad++;
            // A block that fails to decode is still added, as an empty entry, so later blocks keep
            // their positions.
            der.resize(n > 0 ? static_cast<size_t>(n) - pad : 0);
            out.push_back(der);
        } else if (in) {
            b64 += line;
        }
    }
    return out;
}

inline const char* const kPkitsNames[] = {
    "TrustAnchorRootCertificate",
    "GoodCACert",
    "ValidCertificatePathTest1EE",
    "DSACACert",
    "ValidNameChainingWhitespaceTest3EE",
    "ValidNameChainingWhitespaceTest4EE",
    "ValidNameChainingCapitalizationTest5EE",
    "InvalidNameChainingTest1EE",
    "UIDCACert",
    "ValidNameUIDsTest6EE",
    "RolloverfromPrintableStringtoUTF8StringCACert",
    "ValidRolloverfromPrintableStringtoUTF8StringTest10EE",
    "UTF8StringCaseInsensitiveMatchCACert",
    "ValidUTF8StringCaseInsensitiveMatchTest11EE",
    "RFC3280OptionalAttributeTypesCACert",
    "ValidRFC3280OptionalAttributeTypesTest8EE",
    "ValidPolicyMappingTest12EE",
};

// The caller owns the result and frees it with X509_release.
inline X509* decode(const Bytes& der) {
    const unsigned char* p = der.data();
    X509* x = X509_from_der(nullptr, &p, static_cast<long>(der.size()));
    // The cursor must end exactly at the end of the input; a certificate followed by extra bytes
    // is released and reported as null.
    if (x != nullptr && p != der.data() + der.size()) {
        X509_release(x);
        return nullptr;
    }
    return x;
}

inline Bytes encode(const X509* x) {
    // Starting from null makes the encoder allocate the buffer, which is copied and then freed
    // here. A failed encoding returns empty bytes.
    unsigned char* out = nullptr;
    int n = X509_to_der(x, &out);
    Bytes b;
    if (n > 0)
        b.assign(out, out + n);
    VARL_free(out);
    return b;
}

}  // namespace x509_test

#endif
