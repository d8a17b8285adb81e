// OCSP decoding, reading and request building under every failing
// allocation: each fails cleanly and leaves no block behind.
#include "ocsp/ocsp_der.h"
#include "ct_log/sct_fixtures.h"
#include "support/alloc_watch.h"

namespace {

using namespace ocsp_der;

// The DER input is built before the watched part, so only the library's own work runs under
// failing allocations.
TEST(OcspAlloc, ResponseDecodeAndRead) {
    const tamzel_test::Bytes tls = ct_test::tls_list({ct_test::v1_sct(1, {}, {1})});
    const Der ext = extension(kCtSctsOid, octets(Der(tls.begin(), tls.end())));
    const Der der = response(0, kBasicOid, basic(respid_name(kName), single(cert_id(1, 5), kGood, ext) +
                                                                       single(cert_id(1, 6), revoked("20250101000000Z", 1))));
    tamzel_test::every_allocation_fails([&] {
        // Decoding moves this pointer, so each run needs a fresh one at the start of the data.
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        // From here each step runs only if the one before gave an object, and the releases below
        // are reached on every path, with null for whatever was not made.
        OCSP_RESPONSE* r = OCSP_RESPONSE_decode(nullptr, &p, static_cast<long>(der.size()));
        OCSP_BASICRESP* bs = r != nullptr ? OCSP_response_get1_basic(r) : nullptr;
        void* scts = bs != nullptr ? OCSP_single_get1_decoded_ext(OCSP_basic_entry_at(bs, 0), 954, nullptr, nullptr)
                                   : nullptr;
        ASN1_OCTET_STRING* key = nullptr;
        X509_NAME* name = nullptr;
        // The responder is given by name, so key stays null and only the name has to be released.
        const bool copied = bs != nullptr && OCSP_basic_responder_id_copy(bs, &key, &name) == 1;
        X509_NAME_release(name);
        const bool ok = scts != nullptr && copied;
        SCT_LIST_destroy(static_cast<VARNEL_PTR_STACK*>(scts));
        OCSP_BASICRESP_release(bs);
        OCSP_RESPONSE_release(r);
        return ok;
    });
}

TEST(OcspAlloc, RequestBuildAndEncode) {
    const Der id_der = cert_id(1, 5);
    tamzel_test::every_allocation_fails([&] {
        OCSP_REQUEST* req = OCSP_REQUEST_create();
        // Nothing else is held at this point, which is why an early return leaks nothing.
        if (req == nullptr) return false;
        const auto* p = reinterpret_cast<const unsigned char*>(id_der.data());
        OCSP_CERTID* id = OCSP_CERTID_decode(nullptr, &p, static_cast<long>(id_der.size()));
        OCSP_CERTID* copy = id != nullptr ? OCSP_certid_copy(id) : nullptr;
        bool ok = copy != nullptr;
        // On success the request takes over id, so it may be released here only when the call
        // failed.
        if (id != nullptr && OCSP_request_add_certid(req, id) == nullptr) {
            OCSP_CERTID_release(id);  // left to the caller
            ok = false;
        }
        OCSP_CERTID_release(copy);
        const auto* q = reinterpret_cast<const unsigned char*>(kName.data());
        X509_NAME* name = X509_NAME_from_der(nullptr, &q, static_cast<long>(kName.size()));
        ok = ok && name != nullptr && OCSP_request_set_requestor_name(req, name) == 1;
        // The name is released before the request is encoded, so the request must not rely on this
        // reference.
        X509_NAME_release(name);
        // A null out pointer makes the encoder allocate the buffer itself, which is one more
        // allocation that can fail.
        unsigned char* out = nullptr;
        ok = ok && OCSP_REQUEST_encode(req, &out) > 0;
        CRYPTO_mem_release(out, __FILE__, __LINE__);
        OCSP_REQUEST_release(req);
        return ok;
    });
}

}  // namespace
