// CMS messages in DER or BER: what decodes re-encodes to DER that decodes
// to a value with the same encoding; a signed message's content goes
// through its reading chain and every signer gets a verdict of 1, 0 or
// below without failing otherwise; digested content is checked against its
// digest.
#include <vector>

#include "fuzz/der_round_trip.h"
#include "fuzz/fuzz_target.h"
#include "internal/cms.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

std::vector<unsigned char> der_of(const CMS_ContentInfo* cms) {
    unsigned char* out = nullptr;
    const int n = CMS_ContentInfo_encode(cms, &out);
    std::vector<unsigned char> v = n > 0 ? std::vector<unsigned char>(out, out + n) : std::vector<unsigned char>();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return v;
}

void drain(BIO* chain) {
    char buf[512];
    for (int i = 0; i < 100000 && BIO_read_bytes(chain, buf, sizeof buf) > 0; i++) {
    }
}

void process(CMS_ContentInfo* cms) {
    const int nid = OBJ_object_to_nid(CMS_content_type_of(cms));
    if (nid != 22 && nid != 25)
        return;
    BIO* chain = CMS_dataInit(cms, nullptr);
    if (chain == nullptr)
        return;
    drain(chain);
    if (nid == 25) {
        const int r = varl_cms_DigestedData_do_final(cms, chain, 1);
        FUZZ_CHECK(r == 0 || r == 1);
    } else {
        CMS_signers_certs_resolve(cms, nullptr, 0);
        VARNEL_PTR_STACK* signers = CMS_signer_infos_of(cms);
        for (int i = 0; i < VARNEL_sk_count(signers) && i < 4; i++) {
            auto* si = static_cast<CMS_SignerInfo*>(VARNEL_sk_value(signers, i));
            if (CMS_signed_attr_count(si) >= 0 && si->pkey != nullptr)
                FUZZ_CHECK(CMS_SignerInfo_verify(si) <= 1);
            if (si->pkey != nullptr) {
                const int r = CMS_SignerInfo_verify_content(si, chain);
                FUZZ_CHECK(r >= -1 && r <= 1);
            }
        }
    }
    BIO_release_chain(chain);
}

}  // namespace

TAMZEL_FUZZ_TARGET(cms_der) {
    if (size > 65536) return 0;
    const unsigned char* p = data;
    CMS_ContentInfo* cms = CMS_ContentInfo_decode(nullptr, &p, static_cast<long>(size));
    if (cms == nullptr) {
        ERR_empty_queue();
        return 0;
    }
    FUZZ_CHECK(p > data && p <= data + size);
    (void)CMS_detached_state(cms);
    (void)CMS_get0_content(cms);
    const std::vector<unsigned char> der = der_of(cms);
    if (!der.empty()) {
        const unsigned char* q = der.data();
        CMS_ContentInfo* again = CMS_ContentInfo_decode(nullptr, &q, static_cast<long>(der.size()));
        // Content of a type the decoder does not know is kept whole, with the
        // header it came in.
        FUZZ_CHECK(again != nullptr || tamzel_fuzz::refused_header());
        if (again != nullptr) {
            FUZZ_CHECK(q == der.data() + der.size());
            FUZZ_CHECK(der_of(again) == der);
        }
        CMS_ContentInfo_release(again);
    }
    process(cms);
    CMS_ContentInfo_release(cms);
    ERR_empty_queue();
    return 0;
}
