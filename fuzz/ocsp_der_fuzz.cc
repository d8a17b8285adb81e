// OCSP responses, requests, basic responses and responder ids: what decodes
// encodes to DER that decodes again and encodes to the same bytes; the
// readers, the freshness check and the printers over a decoded message stay
// inside it and finish. The first byte picks the type.
#include "fuzz/der_round_trip.h"
#include "varnel/bio.h"
#include "varnel/ct.h"
#include "varnel/err.h"
#include "varnel/ocsp.h"

namespace {

using tamzel_fuzz::Codec;
using tamzel_fuzz::round_trip;

// Serves both as the reader for a basic response alone and as a helper of read_response; the
// message stays with the caller.
void read_basic(const OCSP_BASICRESP* bs) {
    const int n = OCSP_basic_count(bs);
    FUZZ_CHECK(n >= 0);
    for (int i = 0; i < n; i++) {
        const OCSP_SINGLERESP* s = OCSP_basic_entry_at(bs, i);
        FUZZ_CHECK(s != nullptr);
        int reason = 0;
        const ASN1_GENERALIZEDTIME *rev = nullptr, *thisupd = nullptr, *nextupd = nullptr;
        const int st = OCSP_single_status_of(s, &reason, &rev, &thisupd, &nextupd);
        // The three certificate states: good, revoked and unknown.
        FUZZ_CHECK(st >= 0 && st <= 2);
        FUZZ_CHECK(thisupd != nullptr);
        // The search starts before the first entry and gives the first match, so for ids A, B, A
        // the third entry is found at 0.
        FUZZ_CHECK(OCSP_basic_find_response(bs, OCSP_single_certid_of(s), -1) <= i);
        // The decoded value belongs to the caller and is released as an SCT list.
        void* scts = OCSP_single_get1_decoded_ext(s, 954, nullptr, nullptr);
        SCT_LIST_destroy(static_cast<VARNEL_PTR_STACK*>(scts));
        // The answer depends on the clock, so either result is accepted. The limits are 300
        // seconds of clock skew and an age of 3600 seconds.
        const int fresh = OCSP_check_validity(thisupd, nextupd, 300, 3600);
        FUZZ_CHECK(fresh == 0 || fresh == 1);
    }
    // One past the end must give null; with no entries this tests index 0.
    FUZZ_CHECK(OCSP_basic_entry_at(bs, n) == nullptr);
    const ASN1_OCTET_STRING* key = nullptr;
    const X509_NAME* name = nullptr;
    // A responder is named either by key hash or by name, so exactly one pointer is set.
    if (OCSP_basic_responder_id(bs, &key, &name)) FUZZ_CHECK((key == nullptr) != (name == nullptr));
}

void read_response(const OCSP_RESPONSE* r) {
    (void)OCSP_response_status_of(r);
    // Null if there are no response bytes, as with a bare error status, or if they don't decode.
    // The printer check tells these apart, so bs is kept until after it.
    OCSP_BASICRESP* bs = OCSP_response_get1_basic(r);
    if (bs != nullptr) read_basic(bs);
    BIO* sink = BIO_create(BIO_sink_memory());
    const int printed = OCSP_response_print(sink, r, 0);
    // Only a basic response that does not decode stops the printer.
    FUZZ_CHECK(printed == 1 || (r->responseBytes != nullptr && bs == nullptr));
    BIO_release(sink);
    OCSP_BASICRESP_release(bs);
}

void read_request(const OCSP_REQUEST* req) {
    const int n = OCSP_request_entry_count(req);
    for (int i = 0; i < n; i++) FUZZ_CHECK(OCSP_onereq_certid_of(OCSP_request_entry_at(req, i)) != nullptr);
    FUZZ_CHECK(OCSP_request_entry_at(req, n) == nullptr);
    // The text is thrown away; what counts is that printing succeeds.
    BIO* sink = BIO_create(BIO_sink_memory());
    FUZZ_CHECK(OCSP_request_print(sink, req, 0) == 1);
    BIO_release(sink);
    // The decoded nonce is the caller's own and is released here.
    void* nonce = OCSP_REQUEST_ext_decoded(req, NID_id_pkix_OCSP_Nonce, nullptr, nullptr);
    ASN1_OCTET_STRING_destroy(static_cast<ASN1_OCTET_STRING*>(nonce));
}

}  // namespace

TAMZEL_FUZZ_TARGET(ocsp_der) {
    if (size < 1 || size > 70000) return 0;
    const unsigned char* in = data + 1;
    const size_t len = size - 1;
    // Only the low two bits count, so 0x07 picks the responder id.
    switch (data[0] & 3) {
        case 0:
            round_trip(Codec<OCSP_RESPONSE>{OCSP_RESPONSE_decode, OCSP_RESPONSE_encode, OCSP_RESPONSE_release}, in,
                       len, read_response);
            break;
        case 1:
            round_trip(Codec<OCSP_REQUEST>{OCSP_REQUEST_decode, OCSP_REQUEST_encode, OCSP_REQUEST_release}, in, len,
                       read_request);
            break;
        case 2:
            round_trip(Codec<OCSP_BASICRESP>{OCSP_BASICRESP_decode, OCSP_BASICRESP_encode, OCSP_BASICRESP_release},
                       in, len, read_basic);
            break;
        default:
            // A responder id has no reader, so only the round trip is tested.
            round_trip(Codec<OCSP_RESPID>{OCSP_RESPID_decode, OCSP_RESPID_encode, OCSP_RESPID_release}, in, len,
                       nullptr);
            break;
    }
    // Input that fails to decode can leave errors behind, which must not reach the next run.
    ERR_empty_queue();
    return 0;
}
