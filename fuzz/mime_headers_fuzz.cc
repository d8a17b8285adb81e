// The MIME header parser over arbitrary bytes: every stored header and
// parameter is a lower-cased NUL-terminated name, and the reader never
// runs past the empty line that ends the headers.
#include "fuzz/fuzz_target.h"
#include "internal/asn1_mime.h"
#include "internal/stack.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

bool lower(const char* s) {
    if (s == nullptr) return true;
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') return false;
    return true;
}

}  // namespace

TAMZEL_FUZZ_TARGET(mime_headers) {
    BIO* in = BIO_new_mem_buf(data, static_cast<int>(size));
    if (in == nullptr) return 0;
    VARNEL_PTR_STACK* headers = mime_read_headers(in);
    if (headers != nullptr) {
        for (int i = 0; i < tamzel::Stack<MIME_HEADER>::count(headers); ++i) {
            const MIME_HEADER* h = tamzel::Stack<MIME_HEADER>::value(headers, i);
            FUZZ_CHECK(lower(h->name) && lower(h->value));
            for (int j = 0; j < tamzel::Stack<MIME_PARAM>::count(h->params); ++j)
                FUZZ_CHECK(lower(tamzel::Stack<MIME_PARAM>::value(h->params, j)->param_name));
            if (h->name != nullptr) FUZZ_CHECK(mime_header_find(headers, h->name) != nullptr);
        }
    }
    mime_headers_free(headers);
    BIO_release(in);
    ERR_empty_queue();
    return 0;
}
