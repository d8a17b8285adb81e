// PKCS#7 messages in DER: what decodes re-encodes to DER that decodes to a
// value with the same encoding; the accessors of a decoded message hold;
// its content goes through the reading chains: signers are checked (a
// verdict of 1, 0 or -1), and enveloped content opened with a fixed
// recipient key (RFC 4134's Bob) leaves no error of the key's decryption.
#include <cstring>
#include <vector>

#include "fuzz/der_round_trip.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/pkcs7_fuzz.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/pkcs7.h"

namespace {

// Hex text in lower case without separators, the only form nibble() handles. The bytes must be a
// PKCS#8 private key in DER, because bob_key() passes them to that decoder.
const char kBobKey[] =
    "30820285020100300d06092a864886f70d0101010500048202603082025c02010002818100a9e167983f39d55ff2a093"
    "415ea6798985c8355d9a915bfb1d01da197026170fbda522d035856d7a986614415ccfb7b7083b09c991b81969376df9"
    "651e7bd9a93324a37f3bbbaf460186363432cb07035952fc858b3104b8cc18081448e64f1cfb5d60c4e05c1f53d37f53"
    "d86901f105f87a70d1be83c65f38cf1c2caa6aa7eb020301000102818067cd484c9a0d8f98c21b65ff22839c6df0a606"
    "1dbceda7038894f21c6b0f8b35de0e827830cbe7ba6a56ad77c6eb517970790aa0f4fe45e0a9b2f419da8798d6308474"
    "e4fc596cc1c677dca991d07c30a0a2c5085e217143fc0d073df0fa6d149e4e63f01758791c4b981c3d3db01bdffa253b"
    "a3c02c9805f61009d887db0319024100d0c322c6dea29918768f8dbca675d6663fd48d45528c76f572c4ebf0469af13e"
    "5caa550b9bdadd6b6df8fc3b3c084393b55bfeceeafd68842362aff331c2b9e5024100d051fc1e22b75bedb58e01c8d7"
    "abf258d4f78294f353a81945cb66ca28195fe2102bf38fec6a3074f84d11f4a7c420b54721dc4901f90a2029f0240884"
    "607d8f024034ba64c948285774d75550de6a48ef1b2a5a1c487b1e2159c3603b9b97a9c0ef1866a94e62523884cee509"
    "88489469c52014995a57fe236ce4a7237bd080b7850241009e2fb3379afb0b065d57e10906a45dd9909606055f240640"
    "729c3a88859c870f9d6212881668a8351a1b43e838c09869af030a4832044ee90f8f777d343025070240571867d60ad2"
    "b5abc2ba7ae754da9c054f81d4ef01891e323d69cb31c452c8545525003b1c2a7c2650d5e9a6d777cbcf15f5ee0bd58d"
    "eeb3af4ca17c634641f6a00d300b0603551d0f310403020010";

using pkcs7_fuzz::der_of;

// Does no checking: '7' gives 7 and 'c' gives 12, but an upper-case letter would come out
// negative.
int nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Builds a new key on each call, which the caller releases. The result is null if the bytes do not
// decode or hold no usable key.
EVP_PKEY* bob_key() {
    std::vector<unsigned char> der;
    // Two characters make one byte, so "30" becomes 0x30; the loop ends at the terminating NUL.
    for (size_t i = 0; kBobKey[i] != 0 && kBobKey[i + 1] != 0; i += 2)
        der.push_back(static_cast<unsigned char>(nibble(kBobKey[i]) << 4 | nibble(kBobKey[i + 1])));
    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(der.size()));
    EVP_PKEY* k = p8 != nullptr ? EVP_PKEY_from_PKCS8(p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return k;
}

// Reads a chain to its end; bounded by the content, which is in memory.
void drain(BIO* chain) {
    // The bytes are thrown away; the point is to pull the content through the filters of the
    // chain. Reading stops at the end or an error, and at the latest after 100000 reads of 512
    // bytes.
    char buf[512];
    for (int i = 0; i < 100000 && BIO_read_bytes(chain, buf, sizeof buf) > 0; i++) {
    }
}

// Runs the reading chain that fits the message type. Signed messages are verified, enveloped ones
// decrypted, and other types are left alone.
void process(PKCS7* p7) {
    // A message without a type gets 0, which matches neither branch.
    const int nid = p7->type != nullptr ? OBJ_object_to_nid(p7->type) : 0;
    if (nid == NID_pkcs7_signed) {
        BIO* chain = PKCS7_dataDecode(p7, nullptr, nullptr, nullptr);
        if (chain == nullptr) return;
        // Must come before the signature checks: the digests they use are gathered while the
        // content is read through the chain.
        drain(chain);
        VARNEL_PTR_STACK* signers = PKCS7_signer_infos_of(p7);
        // Only the first four signers are checked, which bounds the public-key work a single input
        // can cause.
        for (int i = 0; i < VARNEL_sk_count(signers) && i < 4; i++) {
            auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(signers, i));
            const int r = PKCS7_signatureVerify(chain, p7, si, PKCS7_find_signer_cert(p7, si));
            // The input decides whether a signature holds, so the verdict itself is not judged,
            // only that it is one of the three allowed values.
            FUZZ_CHECK(r >= -1 && r <= 1);
        }
        BIO_release_chain(chain);
    } else if (nid == NID_pkcs7_enveloped || nid == NID_pkcs7_signedAndEnveloped) {
        EVP_PKEY* key = bob_key();
        FUZZ_CHECK(key != nullptr);
        // Clears what parsing and loading the key may have left, so that the codes read below come
        // from the decoding alone.
        ERR_empty_queue();
        // The key is given without a certificate, so nothing in the call says which recipient
        // entry it belongs to.
        BIO* chain = PKCS7_dataDecode(p7, key, nullptr, nullptr);
        // The error codes are examined only when a chain was handed out. After an outright failure
        // they may come from any library, and the target clears them at its end.
        if (chain != nullptr) {
            // Which recipient failed, and why, stays unsaid.
            for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
                FUZZ_CHECK(ERR_LIBRARY_ID(code) != ERR_LIB_RSA);
            drain(chain);
            BIO_release_chain(chain);
        }
        EVP_PKEY_release(key);
    }
}

}  // namespace

TAMZEL_FUZZ_TARGET(pkcs7_der) {
    if (size > 65536) return 0;
    const unsigned char* p = data;
    PKCS7* p7 = PKCS7_from_der(nullptr, &p, static_cast<long>(size));
    if (p7 == nullptr) {
        // A failed decode must leave the read pointer where it was.
        FUZZ_CHECK(p == data);
        ERR_empty_queue();
        return 0;
    }
    // A successful one must have consumed at least a byte and stayed inside the input. Bytes after
    // the message are allowed.
    FUZZ_CHECK(p > data && p <= data + size);
    (void)PKCS7_is_other_type(p7);
    (void)PKCS7_inner_octets(p7);
    PKCS7_resolve_libctx(p7);
    const std::vector<unsigned char> der = der_of(p7);
    // Only a value the encoder writes is decoded again.
    if (!der.empty()) {
        const unsigned char* q = der.data();
        PKCS7* again = PKCS7_from_der(nullptr, &q, static_cast<long>(der.size()));
        // The library's own output may be refused only in the case that refused_header() reports;
        // any other refusal counts as a failure.
        FUZZ_CHECK(again != nullptr || tamzel_fuzz::refused_header());
        if (again != nullptr) {
            FUZZ_CHECK(q == der.data() + der.size());
            // The comparison is between the first and second encoding, not with the input, which
            // may use forms the encoder would not write.
            FUZZ_CHECK(der_of(again) == der);
        }
        PKCS7_destroy(again);
    }
    // Works on the message decoded from the input, whether or not it could be encoded again.
    process(p7);
    PKCS7_destroy(p7);
    ERR_empty_queue();
    return 0;
}
