// Certificate request messages and the values beside them: what decodes
// encodes to DER that decodes again and encodes to the same bytes; the
// readers, the proof-of-possession check, the password-based MAC under
// decoded parameters and the decryption of an encrypted certificate with
// the server's key finish with a sound result. The first byte picks the type.
#include "fuzz/cmp_server_key.h"
#include "fuzz/der_round_trip.h"
#include "internal/crmf_impl.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

using tamzel_fuzz::Codec;
using tamzel_fuzz::round_trip;

// Reads one decoded message through its accessors; round_trip calls it directly for a single
// message, and read_msgs calls it for list entries. Most results are dropped, since finishing the
// call is the test; only the template and the copy must be non-null.
void read_msg(const VARL_CRMF_MSG* crm) {
    const int rid = VARL_CRMF_MSG_get_certReqId(crm);
    (void)rid;
    const VARL_CRMF_CERTTEMPLATE* tmpl = VARL_CRMF_MSG_get0_tmpl(crm);
    FUZZ_CHECK(tmpl != nullptr);
    (void)VARL_CRMF_CERTTEMPLATE_get0_subjectName(tmpl);
    (void)VARL_CRMF_MSG_find0_control_regToken(crm);
    (void)VARL_CRMF_MSG_find0_control_authenticator(crm);
    (void)VARL_CRMF_MSG_find0_control_pkiPublicationInfo(crm);
    // The control is optional, so its issuer name is read only when the lookup finds one.
    const VARL_CRMF_CERTID* old = VARL_CRMF_MSG_find0_control_oldCertID(crm);
    if (old != nullptr) (void)VARL_CRMF_CERTID_get0_issuerName(old);
    (void)VARL_CRMF_MSG_find0_control_protocolEncrKey(crm);
    (void)VARL_CRMF_MSG_find0_reginfo_utf8Pairs(crm);
    (void)VARL_CRMF_MSG_find0_reginfo_certReq(crm);
    // Unlike the get0 and find0 results, which stay part of crm, the copy belongs to this function
    // and has to be released here.
    VARL_CRMF_MSG* copy = VARL_CRMF_MSG_dup(crm);
    FUZZ_CHECK(copy != nullptr);
    VARL_CRMF_MSG_release(copy);
}

void read_msgs(const VARL_CRMF_MSGS* msgs) {
    const int n = VARNEL_sk_count(msgs);
    // At most the first four messages are read, which bounds the proof checks one input can cost;
    // a list of 9 stops after index 3.
    for (int i = 0; i < n && i < 4; i++) {
        const auto* crm = static_cast<const VARL_CRMF_MSG*>(VARNEL_sk_value(msgs, i));
        read_msg(crm);
        const int ok = VARL_CRMF_MSGS_verify_popo(msgs, i, 1, nullptr, nullptr);
        FUZZ_CHECK(ok == 0 || ok == 1);
        // Only a proof the check knows can pass it.
        if (ok == 1)
            FUZZ_CHECK(crm->popo != nullptr && (crm->popo->type == VARL_CRMF_POPO_RAVERIFIED ||
                                                crm->popo->type == VARL_CRMF_POPO_SIGNATURE));
    }
    // Index n is one past the last message and has to be refused: index 3 for a list of three,
    // index 0 for an empty one. It uses the full count, not the cap of four.
    FUZZ_CHECK(VARL_CRMF_MSGS_verify_popo(msgs, n, 1, nullptr, nullptr) == 0);
}

void read_pbm(const VARL_CRMF_PBMPARAMETER* pbm) {
    // The early return needs both a successful read and a value above 1000: 1000 still runs, 1001
    // returns, and a count that does not fit an int64 goes on to the MAC call.
    int64_t n = 0;
    // Long counts cost the fuzzer time and no new paths.
    if (ASN1_INTEGER_read_int64(&n, pbm->iterationCount) == 1 && n > 1000) return;
    // Both arrays are passed with sizeof, so the terminating NUL counts: 8 bytes of message and 7
    // of secret.
    static const unsigned char kMsg[] = "message";
    static const unsigned char kSecret[] = "secret";
    // Starts null so that the check below can tie the result to the output: a buffer exists
    // exactly when the call returned 1.
    unsigned char* mac = nullptr;
    size_t len = 0;
    const int ok = VARL_CRMF_pbm_new(nullptr, nullptr, pbm, kMsg, sizeof kMsg, kSecret, sizeof kSecret, &mac, &len);
    FUZZ_CHECK(ok == 0 || ok == 1);
    FUZZ_CHECK((ok == 1) == (mac != nullptr));
    if (ok == 1) FUZZ_CHECK(len > 0 && len <= VARL_CRMF_PBM_MAC_BUFFER && n >= VARL_CRMF_PBM_MIN_ITERATIONS);
    CRYPTO_mem_release(mac, __FILE__, __LINE__);
}

// A null certificate is an accepted outcome, so nothing is checked on it. The key is obtained for
// each call and released here together with the certificate.
void read_encrypted(const VARL_CRMF_ENCRYPTEDVALUE* ev) {
    EVP_PKEY* key = tamzel_fuzz::cmp_server_key();
    X509* cert = VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(ev, nullptr, nullptr, key);
    X509_release(cert);
    EVP_PKEY_release(key);
}

}  // namespace

// The type is the first byte modulo 7, so a byte of 9 picks case 2 and only remainder 6 reaches
// the default. An input of one byte is still used: the decoder then gets a length of 0.
TAMZEL_FUZZ_TARGET(crmf_der) {
    if (size < 1 || size > 70000) return 0;
    const unsigned char* in = data + 1;
    const size_t len = size - 1;
    switch (data[0] % 7) {
        case 0:
            round_trip(Codec<VARL_CRMF_MSGS>{VARL_CRMF_MSGS_decode, VARL_CRMF_MSGS_encode, VARL_CRMF_MSGS_release}, in,
                       len, read_msgs);
            break;
        case 1:
            round_trip(Codec<VARL_CRMF_MSG>{VARL_CRMF_MSG_decode, VARL_CRMF_MSG_encode, VARL_CRMF_MSG_release}, in, len,
                       read_msg);
            break;
        case 2:
            round_trip(Codec<VARL_CRMF_PBMPARAMETER>{VARL_CRMF_PBMPARAMETER_decode, VARL_CRMF_PBMPARAMETER_encode,
                                                     VARL_CRMF_PBMPARAMETER_release},
                       in, len, read_pbm);
            break;
        case 3:
            round_trip(Codec<VARL_CRMF_ENCRYPTEDVALUE>{VARL_CRMF_ENCRYPTEDVALUE_decode, VARL_CRMF_ENCRYPTEDVALUE_encode,
                                                       VARL_CRMF_ENCRYPTEDVALUE_release},
                       in, len, read_encrypted);
            break;
        case 4:
            // A nullptr reader makes round_trip leave out the read step at compile time, so this
            // type gets the encoding checks alone.
            round_trip(Codec<VARL_CRMF_CERTTEMPLATE>{VARL_CRMF_CERTTEMPLATE_decode, VARL_CRMF_CERTTEMPLATE_encode,
                                                     VARL_CRMF_CERTTEMPLATE_release},
                       in, len, nullptr);
            break;
        case 5:
            round_trip(Codec<VARL_CRMF_POPO>{VARL_CRMF_POPO_decode, VARL_CRMF_POPO_encode, VARL_CRMF_POPO_release}, in,
                       len, nullptr);
            break;
        default:
            round_trip(Codec<VARL_CRMF_PKIPUBLICATIONINFO>{VARL_CRMF_PKIPUBLICATIONINFO_decode,
                                                           VARL_CRMF_PKIPUBLICATIONINFO_encode,
                                                           VARL_CRMF_PKIPUBLICATIONINFO_release},
                       in, len, nullptr);
            break;
    }
    // Refused inputs leave errors behind. refused_header looks through the whole queue, so a stale
    // "header too long" could excuse a failed second decode in a later run.
    ERR_empty_queue();
    return 0;
}
