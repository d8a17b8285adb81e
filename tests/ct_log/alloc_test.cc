// SCT decoding, encoding and construction under every failing allocation:
// each fails cleanly and leaves no block behind.
#include <gtest/gtest.h>

#include "support/alloc_watch.h"
#include "tests/ct_log/sct_fixtures.h"
#include "internal/mem.h"

namespace {

using namespace ct_test;
using tamzel_test::every_allocation_fails;

TEST(SctAlloc, ListDecodeAndEncode) {
    // The second entry starts with version byte 2 instead of v1's 0, so the list mixes a v1 SCT
    // with one of an unknown version.
    const Bytes wire = tls_list({v1_sct(1, tamzel_test::hex("0102"), {1, 2, 3}), tamzel_test::hex("0201")});
    // The callback returns true only if every step worked, and it frees what it obtained on both
    // outcomes, so a remaining block would be the library's.
    every_allocation_fails([&] {
        const unsigned char* p = wire.data();
        VARNEL_PTR_STACK* list = o2i_SCT_LIST(nullptr, &p, wire.size());
        if (!list) return false;
        unsigned char* out = nullptr;
        const int n = i2o_SCT_LIST(list, &out);
        VARL_free(out);
        unsigned char* der = nullptr;
        // The DER form wraps the TLS list in an OCTET STRING, so d must exceed n by the header.
        const int d = n > 0 ? SCT_LIST_to_der(list, &der) : -1;
        VARL_free(der);
        SCT_LIST_destroy(list);
        return n == static_cast<int>(wire.size()) && d > n;
    });
}

TEST(SctAlloc, FromBase64) {
    // The return value tells the harness whether this run got through construction; the SCT is
    // destroyed within the run.
    every_allocation_fails([] {
        SCT* s = SCT_new_from_base64(0, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", CT_LOG_ENTRY_TYPE_X509, 5, "AQI=",
                                     "BAMAAX8=");
        SCT_destroy(s);
        return s != nullptr;
    });
}

}  // namespace
