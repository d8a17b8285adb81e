// The file store's own "obj" decoders, in no provider table: each reads one
// raw object (a DER value, a Microsoft key blob, a PVK file) off the input
// and hands its bytes on whole, for the store's result handling to decode.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/pvk.h"
#include "providers/implementations/storemgmt/file_store_local.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"
#include "varnel/decoder.h"
#include "varnel/err.h"

namespace {

constexpr size_t kBlobHeader = 16;
constexpr size_t kPvkHeader = 24;
// The largest key body the blob and PVK readers take.
constexpr uint64_t kMaxBody = 102400;

void* newctx(void* provctx) { return provctx; }
void freectx(void*) {}

// Hands data on as an object of the kind; a decline (1) when there is none.
int pass_on(int type, const void* data, size_t len, VARL_OBJECT_CALLBACK* cb, void* cbarg) {
    VARL_PARAM params[3];
    params[0] = VARL_PARAM_make_int("type", &type);
    params[1] = VARL_PARAM_make_octet_string("data", const_cast<void*>(data), len);
    params[2] = VARL_PARAM_make_terminator();
    return tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
}

// Reads exactly n more bytes after buf's first `have`: 1, 0 when the input
// is short, -1 when the buffer cannot grow.
int read_more(BIO* in, BUF_MEM* buf, size_t have, size_t n) {
    if (BUF_MEM_grow_clean(buf, have + n) == 0) return -1;
    size_t got = 0;
    return n == 0 || (BIO_read_counted(in, buf->data + have, n, &got) == 1 && got == n) ? 1 : 0;
}

int der_decode(void* provctx, VARL_SHARED_BIO* cin, int, VARL_OBJECT_CALLBACK* cb, void* cbarg,
               VARL_PASSPHRASE_CALLBACK*, void*) {
    BIO* in = varl_prov_bio_over_core(static_cast<VARL_PROV_CONTEXT*>(provctx), cin);
    if (in == nullptr) return 0;
    BUF_MEM* mem = nullptr;
    ERR_place_mark();
    const int n = asn1_d2i_read_bio(in, &mem);
    ERR_unwind_to_mark();
    BIO_release(in);
    int ok = 1;
    if (n > 0 && mem != nullptr) ok = pass_on(VARL_OBJECT_UNKNOWN, mem->data, static_cast<size_t>(n), cb, cbarg);
    BUF_MEM_destroy(mem);
    return ok;
}

// A blob or PVK file: the header, then the lengths it gives read whole.
template <size_t kHeader, class BodyLength>
int raw_decode(void* provctx, VARL_SHARED_BIO* cin, VARL_OBJECT_CALLBACK* cb, void* cbarg, BodyLength body_length) {
    BIO* in = varl_prov_bio_over_core(static_cast<VARL_PROV_CONTEXT*>(provctx), cin);
    if (in == nullptr) return 0;
    BUF_MEM* mem = BUF_MEM_new();
    int ok = 1;
    uint64_t body = 0;
    if (mem == nullptr) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        ok = 0;
    } else {
        ERR_place_mark();
        const int head = read_more(in, mem, 0, kHeader);
        const bool header = head == 1 && body_length(reinterpret_cast<const unsigned char*>(mem->data), &body);
        ERR_unwind_to_mark();
        // A body longer than any key is not one of ours.
        const int got = head < 0 ? -1 : header && body <= kMaxBody ? read_more(in, mem, kHeader, static_cast<size_t>(body)) : 0;
        if (got > 0) ok = pass_on(VARL_OBJECT_PKEY, mem->data, kHeader + static_cast<size_t>(body), cb, cbarg);
        if (got < 0) {
            VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
            ok = 0;
        }
    }
    BUF_MEM_destroy(mem);
    BIO_release(in);
    return ok;
}

int msblob2obj_decode(void* provctx, VARL_SHARED_BIO* cin, int, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                      VARL_PASSPHRASE_CALLBACK*, void*) {
    return raw_decode<kBlobHeader>(provctx, cin, cb, cbarg, [](const unsigned char* p, uint64_t* body) {
        uint32_t magic = 0, bitlen = 0;
        int isdss = -1, ispub = -1;
        if (varl_do_blob_header(&p, kBlobHeader, &magic, &bitlen, &isdss, &ispub) <= 0) return false;
        *body = msblob_body_length(bitlen, isdss, ispub);
        return true;
    });
}

int pvk2obj_decode(void* provctx, VARL_SHARED_BIO* cin, int, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                   VARL_PASSPHRASE_CALLBACK*, void*) {
    return raw_decode<kPvkHeader>(provctx, cin, cb, cbarg, [](const unsigned char* p, uint64_t* body) {
        uint32_t saltlen = 0, keylen = 0;
        if (varl_do_PVK_header(&p, kPvkHeader, 0, &saltlen, &keylen) <= 0) return false;
        *body = static_cast<uint64_t>(saltlen) + keylen;
        return true;
    });
}

#define OBJ_DECODER(fn)                                    \
    {VARL_FUNC_DECODER_NEWCTX, VARL_PROV_FN(&newctx)},     \
        {VARL_FUNC_DECODER_FREECTX, VARL_PROV_FN(&freectx)}, \
        {VARL_FUNC_DECODER_DECODE, VARL_PROV_FN(&fn)}, {0, nullptr}

const VARL_DISPATCH_ENTRY kDer[] = {OBJ_DECODER(der_decode)};
const VARL_DISPATCH_ENTRY kMsblob[] = {OBJ_DECODER(msblob2obj_decode)};
const VARL_DISPATCH_ENTRY kPvk[] = {OBJ_DECODER(pvk2obj_decode)};

}  // namespace

const VARL_ALGORITHM_ROW tamzel::prov::store::kObjDecoders[] = {
    {"obj", "input=DER", kDer, nullptr},
    {"obj", "input=MSBLOB", kMsblob, nullptr},
    {"obj", "input=PVK", kPvk, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
