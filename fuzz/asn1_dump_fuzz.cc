// The element dump over arbitrary bytes. The dump amount and the indent
// flag change only the text: the result and where parsing stopped are the
// same for every choice, and the cursor stays inside the input.
#include "fuzz/fuzz_target.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

struct Run {
    int ret;
    const unsigned char* end;
};

Run run(const unsigned char* data, size_t size, int indent, int amount) {
    BIO* out = BIO_create(BIO_sink_memory());
    const unsigned char* p = data;
    int r = out != nullptr ? ASN1_dump_elements(out, &p, static_cast<long>(size), indent, amount) : -1;
    BIO_release(out);
    return {r, p};
}

}  // namespace

TAMZEL_FUZZ_TARGET(asn1_dump) {
    Run plain = run(data, size, 0, 0);
    if (plain.ret < 0)
        return 0;
    FUZZ_CHECK(plain.ret == 0 || plain.ret == 1);
    FUZZ_CHECK(plain.end >= data && plain.end <= data + size);
    Run full = run(data, size, 1, -1);
    FUZZ_CHECK(full.ret == plain.ret && full.end == plain.end);
    Run some = run(data, size, 0, 3);
    FUZZ_CHECK(some.ret == plain.ret && some.end == plain.end);
    ERR_empty_queue();
    return 0;
}
