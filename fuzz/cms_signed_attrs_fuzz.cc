// The signed-attribute checks over a received attribute set (a DER SET OF
// Attribute): the set written back in received order decodes to the same
// encoding, and the sorted form is as long and stable; the
// rule check, the receipt-request lookup and the signing-certificate check
// give their defined results, the same on a second run; and a list that
// passes the rules holds exactly one contentType and one messageDigest.
#include <cstring>
#include <vector>

#include "fuzz/der_round_trip.h"
#include "fuzz/fuzz_target.h"
#include "internal/cms.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/asn1t.h"
#include "varnel/err.h"

namespace {

int count_of(const CMS_SignerInfo* si, int nid) {
    int n = 0;
    for (int i = -1; (i = CMS_signed_attr_find_by_NID(si, nid, i)) >= 0;) n++;
    return n;
}

std::vector<unsigned char> encode(const VARNEL_PTR_STACK* list, const ASN1_ITEM_DEF* it) {
    unsigned char* out = nullptr;
    const int n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(list), &out, it);
    std::vector<unsigned char> v = n > 0 ? std::vector<unsigned char>(out, out + n) : std::vector<unsigned char>();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return v;
}

}  // namespace

TAMZEL_FUZZ_TARGET(cms_signed_attrs) {
    if (size > 16384) return 0;
    const unsigned char* p = data;
    auto* list = reinterpret_cast<VARNEL_PTR_STACK*>(
        ASN1_item_decode(nullptr, &p, static_cast<long>(size), CMS_Attributes_Verify_item()));
    if (list == nullptr) {
        ERR_empty_queue();
        return 0;
    }
    auto* si = reinterpret_cast<CMS_SignerInfo*>(ASN1_item_create(CMS_SignerInfo_item()));
    FUZZ_CHECK(si != nullptr);
    si->signedAttrs = list;
    const std::vector<unsigned char> received = encode(list, CMS_Attributes_Verify_item());
    FUZZ_CHECK(!received.empty());
    const unsigned char* q = received.data();
    auto* again = reinterpret_cast<VARNEL_PTR_STACK*>(
        ASN1_item_decode(nullptr, &q, static_cast<long>(received.size()), CMS_Attributes_Verify_item()));
    FUZZ_CHECK(again != nullptr || tamzel_fuzz::refused_header());
    if (again != nullptr) {
        FUZZ_CHECK(q == received.data() + received.size());
        FUZZ_CHECK(encode(again, CMS_Attributes_Verify_item()) == received);
    }
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(again), CMS_Attributes_Verify_item());

    const int rules = varl_cms_si_check_attributes(si);
    FUZZ_CHECK(rules == 0 || rules == 1);
    FUZZ_CHECK(varl_cms_si_check_attributes(si) == rules);
    if (rules == 1 && CMS_signed_attr_count(si) > 0) {
        FUZZ_CHECK(count_of(si, 50) == 1);
        FUZZ_CHECK(count_of(si, 51) == 1);
    }
    CMS_ReceiptRequest* rr = nullptr;
    const int req = CMS_ReceiptRequest_of_signer(si, &rr);
    FUZZ_CHECK(req >= -1 && req <= 1);
    FUZZ_CHECK((req == 1) == (rr != nullptr));
    CMS_ReceiptRequest_release(rr);
    const int certs = varl_cms_signing_certs_check(si, nullptr);
    FUZZ_CHECK(certs == 0 || certs == 1);
    // No chain holds a certificate, so nothing can be found.
    FUZZ_CHECK(certs == 0);
    // The signing form sorts the same attributes: as long, and stable.
    const std::vector<unsigned char> sorted = encode(list, CMS_Attributes_Sign_item());
    FUZZ_CHECK(sorted.size() == received.size());
    FUZZ_CHECK(encode(list, CMS_Attributes_Verify_item()) == sorted);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(si), CMS_SignerInfo_item());
    ERR_empty_queue();
    return 0;
}
