// S/MIME messages carrying CMS: what the reader takes, written again as
// one base64 part, reads back to the same DER. Signed messages are then
// verified without a chain check (against their detached content part when
// they have one), and the verification that holds its output until the
// checks pass writes nothing when it fails.
#include <vector>

#include "fuzz/der_round_trip.h"
#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/cms.h"
#include "varnel/err.h"

namespace {

std::vector<unsigned char> der_of(const CMS_ContentInfo* cms) {
    unsigned char* der = nullptr;
    const int n = CMS_ContentInfo_encode(cms, &der);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

long held(BIO* mem) {
    char* p = nullptr;
    return BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
}

// Verifies with the content held until the checks pass: nothing may come
// out of a failed verification.
void verify_checked(CMS_ContentInfo* cms, BIO* content) {
    BIO* out = BIO_create(BIO_sink_memory());
    if (out == nullptr) return;
    const unsigned int flags = CMS_OPT_NO_SIGNER_CERT_VERIFY | CMS_OPT_WRITE_AFTER_CHECK;
    const int r = CMS_verify(cms, nullptr, nullptr, content, out, flags);
    FUZZ_CHECK(r == 1 || r <= 0);
    if (r != 1) FUZZ_CHECK(held(out) == 0);
    BIO_release(out);
}

}  // namespace

TAMZEL_FUZZ_TARGET(cms_smime) {
    if (size > 65536) return 0;
    BIO* in = BIO_new_mem_buf(data, static_cast<int>(size));
    if (in == nullptr) return 0;
    BIO* content = nullptr;
    CMS_ContentInfo* cms = CMS_read_smime(in, &content);
    BIO_release(in);
    if (cms == nullptr) {
        FUZZ_CHECK(content == nullptr);
        ERR_empty_queue();
        return 0;
    }
    const std::vector<unsigned char> der = der_of(cms);
    BIO* out = BIO_create(BIO_sink_memory());
    // Without content and without the detached flag the writer makes one
    // base64 part of the message as it stands.
    if (!der.empty() && out != nullptr && CMS_write_smime(out, cms, nullptr, 0) == 1) {
        char* text = nullptr;
        const long n = BIO_ctrl(out, BIO_CTRL_INFO, 0, &text);
        FUZZ_CHECK(n > 0);
        BIO* again_in = BIO_new_mem_buf(text, static_cast<int>(n));
        CMS_ContentInfo* again = CMS_read_smime(again_in, nullptr);
        FUZZ_CHECK(again != nullptr || tamzel_fuzz::refused_header());
        if (again != nullptr) FUZZ_CHECK(der_of(again) == der);
        CMS_ContentInfo_release(again);
        BIO_release(again_in);
    }
    BIO_release(out);
    if (!der.empty()) verify_checked(cms, content);
    CMS_ContentInfo_release(cms);
    BIO_release(content);
    ERR_empty_queue();
    return 0;
}
