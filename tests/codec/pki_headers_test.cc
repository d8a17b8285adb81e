// The PrivateKeyInfo header check the built-in PKCS#8 decoders run before
// decoding a whole structure: only a readable algorithm identifier of
// another type declines; anything the headers do not tell is left to the
// full decode.
#include <gtest/gtest.h>

#include <string>

#include "internal/prov_codec_common.h"
#include "support/hex.h"
#include "internal/ecx.h"
#include "varnel/objects.h"

namespace {

using tamzel::prov::codec::pki_names_other_type;
using tamzel_test::Bytes;
using tamzel_test::hex;

// RFC 8410 section 10.3, the version 0 Ed25519 key.
const std::string kEd25519 =
    "302e020100300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842";

TEST(PkiHeaders, OnlyAReadableOtherAlgorithmDeclines) {
    const std::string key = kEd25519.substr(4);  // after the outer header
    const struct {
        const char* what;
        std::string der;
        int nid;
        bool other;
    } cases[] = {
        {"its own type", kEd25519, VARL_NID_ED25519, false},
        {"another type", kEd25519, VARL_NID_X25519, true},
        {"RSA", kEd25519, 6 /* rsaEncryption */, true},
        {"long-form outer length", "30812e" + key, VARL_NID_X25519, true},
        {"long-form outer length, own type", "30812e" + key, VARL_NID_ED25519, false},
        {"not a SEQUENCE", "312e" + key, VARL_NID_X25519, false},
        {"outer length past the end", "302f" + key, VARL_NID_X25519, false},
        {"no version", "3007300506032b6570", VARL_NID_X25519, false},
        {"algorithm not a SEQUENCE", "3009020100310506032b6570", VARL_NID_X25519, false},
        {"OID cut short", "3009020100300506042b6570", VARL_NID_X25519, false},
        {"longer OID of the same start", "300b020100300606042b657000", VARL_NID_ED25519, true},
        {"empty", "", VARL_NID_X25519, false},
        {"indefinite length", "3080" + key, VARL_NID_X25519, false},
    };
    for (const auto& c : cases) {
        const Bytes der = hex(c.der);
        EXPECT_EQ(pki_names_other_type(der.data(), der.size(), c.nid), c.other) << c.what;
    }
}

}  // namespace
