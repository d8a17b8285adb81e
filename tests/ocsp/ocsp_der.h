// OCSP messages written field by field from the ASN.1 of RFC 6960 4.1.1
// and 4.2.1, with owning handles for the decoded forms.
#ifndef TAMZEL_TESTS_OCSP_OCSP_DER_H
#define TAMZEL_TESTS_OCSP_OCSP_DER_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/ocsp.h"

namespace ocsp_der {

using Der = std::string;

// Takes ints because a value such as 0x81 in a braced list of char would be a narrowing error
// where char is signed.
inline Der raw(std::initializer_list<int> v) {
    Der s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// Tag, definite length (short or long form), content.
inline Der tlv(int tag, const Der& body) {
    // 5 bytes of content get the length 05, 200 get 81 C8, and 291 get 82 01 23. Two length bytes
    // are the longest form here, so content must not exceed 65535 bytes.
    Der s(1, static_cast<char>(tag));
    const size_t n = body.size();
    if (n < 0x80) {
        s += static_cast<char>(n);
    } else if (n < 0x100) {
        s += raw({0x81, static_cast<int>(n)});
    } else {
        s += raw({0x82, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)});
    }
    return s + body;
}
inline Der seq(const Der& body) { return tlv(0x30, body); }
inline Der octets(const Der& body) { return tlv(0x04, body); }
inline Der gtime(const char* text) { return tlv(0x18, text); }
// One content byte, so v must be 0 to 127; 128 would be encoded as 80, which DER reads as -128.
inline Der integer(int v) { return tlv(0x02, raw({v})); }
inline Der enumerated(int v) { return tlv(0x0A, raw({v})); }

// Each source file that includes this header has its own copy of these strings, built at start-up.
const Der kSha1Alg = seq(raw({0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00}));
const Der kSha256RsaAlg =
    seq(raw({0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00}));
const Der kBasicOid = raw({0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01});
const Der kNonceOid = raw({0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x02});
const Der kCtSctsOid = raw({0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0xD6, 0x79, 0x02, 0x04, 0x05});
// Name: CN=test (UTF8String).
const Der kName = seq(tlv(0x31, seq(raw({0x06, 0x03, 0x55, 0x04, 0x03}) + tlv(0x0C, "test"))));

// CertID with SHA-1 and hashes of 20 bytes filled with `fill`.
inline Der cert_id(int fill, int serial) {
    // cert_id(0x10, 7) has a name hash of 0x10 bytes, a key hash of 0x11 bytes and serial 7. Its
    // content is 11 + 22 + 22 + 3 = 58 bytes, so it starts with 30 3A.
    return seq(kSha1Alg + octets(Der(20, static_cast<char>(fill))) + octets(Der(20, static_cast<char>(fill + 1))) +
               integer(serial));
}

// ResponderID choices.
inline Der respid_key(const Der& hash) { return tlv(0xA2, octets(hash)); }
// The tag wraps the name and does not replace its own, so name must be a complete Name such as
// kName.
inline Der respid_name(const Der& name) { return tlv(0xA1, name); }

// CertStatus choices.
const Der kGood = raw({0x80, 0x00});
const Der kUnknown = raw({0x82, 0x00});
// A negative reason leaves the field out; reason 1 adds A0 03 0A 01 01 after the time.
inline Der revoked(const char* when, int reason = -1) {
    return tlv(0xA1, gtime(when) + (reason >= 0 ? tlv(0xA0, enumerated(reason)) : Der()));
}

// There is no critical field, which in DER means not critical. The value is the extension's own
// DER.
inline Der extension(const Der& oid, const Der& value) { return seq(oid + octets(value)); }

// The dates are fixed, a week apart. exts is a run of extension() results; when empty, the whole
// field is omitted.
inline Der single(const Der& id, const Der& status, const Der& exts = Der()) {
    return seq(id + status + gtime("20260101000000Z") + tlv(0xA0, gtime("20260108000000Z")) +
               (exts.empty() ? Der() : tlv(0xA1, seq(exts))));
}

// The signature is a single filler byte, so the result is for decoding and cannot be verified.
inline Der basic(const Der& respid, const Der& singles) {
    return seq(seq(respid + gtime("20260101000000Z") + seq(singles)) + kSha256RsaAlg + tlv(0x03, raw({0x00, 0x5A})));
}

inline Der response(int status, const Der& type_oid, const Der& body) {
    return seq(enumerated(status) + tlv(0xA0, seq(type_oid + octets(body))));
}

// The release function is part of the type, so the deleter holds no state; unique_ptr does not
// call it for NULL.
template <class T, void (*Release)(T*)>
struct Releaser {
    void operator()(T* p) const { Release(p); }
};
using Response = std::unique_ptr<OCSP_RESPONSE, Releaser<OCSP_RESPONSE, OCSP_RESPONSE_release>>;
using Basic = std::unique_ptr<OCSP_BASICRESP, Releaser<OCSP_BASICRESP, OCSP_BASICRESP_release>>;
using Request = std::unique_ptr<OCSP_REQUEST, Releaser<OCSP_REQUEST, OCSP_REQUEST_release>>;
using CertId = std::unique_ptr<OCSP_CERTID, Releaser<OCSP_CERTID, OCSP_CERTID_release>>;
using RespId = std::unique_ptr<OCSP_RESPID, Releaser<OCSP_RESPID, OCSP_RESPID_release>>;

// Decodes all of der with a typed decoder; NULL when it fails or stops short.
template <class T>
T* decode_all(T* (*fn)(T**, const unsigned char**, long), const Der& der) {
    // The decoder moves p past what it read. Bytes left over record a test failure, but the object
    // is still returned and the caller owns it.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    T* v = fn(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_TRUE(v == nullptr || p == reinterpret_cast<const unsigned char*>(der.data()) + der.size());
    return v;
}

template <class T>
Der encode(int (*fn)(const T*, unsigned char**), const T* v) {
    // A NULL out makes the encoder allocate the buffer, which is freed here after the copy. A
    // failed encoding gives an empty string.
    unsigned char* out = nullptr;
    const int n = fn(v, &out);
    Der d = n > 0 ? Der(reinterpret_cast<const char*>(out), static_cast<size_t>(n)) : Der();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return d;
}

}  // namespace ocsp_der

#endif
