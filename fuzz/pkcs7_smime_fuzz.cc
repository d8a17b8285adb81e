// S/MIME messages carrying PKCS#7: what the reader takes is a message
// that, written again as S/MIME (one base64 part), reads back to the same
// DER; a detached content part comes with a content BIO.
#include "fuzz/der_round_trip.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/pkcs7_fuzz.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/pkcs7.h"

using pkcs7_fuzz::der_of;

TAMZEL_FUZZ_TARGET(pkcs7_smime) {
    if (size > 65536) return 0;
    BIO* in = BIO_new_mem_buf(data, static_cast<int>(size));
    if (in == nullptr) return 0;
    BIO* content = nullptr;
    PKCS7* p7 = PKCS7_read_smime(in, &content);
    BIO_release(in);
    if (p7 != nullptr) {
        const std::vector<unsigned char> der = der_of(p7);
        BIO* out = BIO_create(BIO_sink_memory());
        // Without content and without the detached flag the writer makes
        // one base64 part of the message as it stands.
        if (!der.empty() && out != nullptr && PKCS7_write_smime(out, p7, nullptr, 0) == 1) {
            char* text = nullptr;
            const long n = BIO_ctrl(out, BIO_CTRL_INFO, 0, &text);
            FUZZ_CHECK(n > 0);
            BIO* again_in = BIO_new_mem_buf(text, static_cast<int>(n));
            PKCS7* again = PKCS7_read_smime(again_in, nullptr);
            FUZZ_CHECK(again != nullptr || tamzel_fuzz::refused_header());
            if (again != nullptr) FUZZ_CHECK(der_of(again) == der);
            PKCS7_destroy(again);
            BIO_release(again_in);
        }
        BIO_release(out);
        PKCS7_destroy(p7);
    } else {
        FUZZ_CHECK(content == nullptr);
    }
    BIO_release(content);
    ERR_empty_queue();
    return 0;
}
