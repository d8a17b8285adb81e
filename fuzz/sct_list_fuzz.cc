// SCT lists in their TLS form and inside a DER OCTET STRING: what decodes
// encodes back to the same bytes, except where an item held spare bytes
// after its signature (those are dropped) — then the re-encoding decodes to
// the same re-encoding. The first byte picks the form.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/ct.h"
#include "varnel/err.h"
#include "varnel/stack.h"

namespace {

std::vector<unsigned char> tls_of(const VARNEL_PTR_STACK* list) {
    unsigned char* out = nullptr;
    const int n = i2o_SCT_LIST(list, &out);
    if (n <= 0) return {};
    std::vector<unsigned char> b(out, out + n);
    VARL_free(out);
    return b;
}

}  // namespace

TAMZEL_FUZZ_TARGET(sct_list) {
    if (size < 1 || size > 70000) return 0;
    const bool der = data[0] & 1;
    const unsigned char* in = data + 1;
    const size_t len = size - 1;
    const unsigned char* p = in;
    VARNEL_PTR_STACK* list = der ? SCT_LIST_from_der(nullptr, &p, static_cast<long>(len))
                                 : o2i_SCT_LIST(nullptr, &p, len);
    if (list) {
        FUZZ_CHECK(p == in + len);
        const int measured = i2o_SCT_LIST(list, nullptr);
        const std::vector<unsigned char> enc = tls_of(list);
        FUZZ_CHECK(measured < 0 || static_cast<size_t>(measured) == enc.size());
        if (!enc.empty()) {
            if (!der) FUZZ_CHECK(enc.size() <= len);
            const unsigned char* q = enc.data();
            VARNEL_PTR_STACK* again = o2i_SCT_LIST(nullptr, &q, enc.size());
            FUZZ_CHECK(again != nullptr);
            if (again) FUZZ_CHECK(tls_of(again) == enc);
            SCT_LIST_destroy(again);
        }
        for (int i = 0; i < VARNEL_sk_count(list); i++) {
            auto* sct = static_cast<SCT*>(VARNEL_sk_value(list, i));
            FUZZ_CHECK(SCT_status_of(sct) == SCT_VALIDATION_STATUS_NOT_SET);
        }
        SCT_LIST_destroy(list);
    } else {
        FUZZ_CHECK(p == in);
    }
    ERR_empty_queue();
    return 0;
}
