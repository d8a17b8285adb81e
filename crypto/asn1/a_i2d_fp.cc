// A value's DER written to a BIO.
#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "varnel/bio.h"

namespace {

// Encodes a value to DER in a temporary buffer, then writes the whole buffer to a BIO. The
// encoding comes either from an encode function, by way of a shared helper that sizes, allocates
// and fills the buffer, or from an item definition. The buffer is freed whether or not the write
// succeeds, and the memory BIO variant hands the caller a new BIO holding the DER.
int write_all(BIO* out, const unsigned char* p, int n) {
    int off = 0;
    while (off < n) {
        // A BIO may take fewer bytes than offered, so the loop resumes at off until all n are
        // written.
        int r = BIO_write_bytes(out, p + off, n - off);
        if (r <= 0)
            return 0;
        off += r;
    }
    return 1;
}

}  // namespace

extern "C" {

// Calls the encoder twice, first with a null output to learn the size and then to fill a block of
// that size plus extra bytes. On a positive return the caller owns *der and must free it;
// otherwise *der is null.
int asn1_encode_with(ASN1_encode_fn* i2d, const void* x, size_t extra, unsigned char** der, const char* func) {
    *der = nullptr;
    int n = i2d != nullptr ? tamzel::call(i2d, x, static_cast<unsigned char**>(nullptr)) : 0;
    if (n <= 0)
        return n;
    *der = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(n) + extra));
    if (*der == nullptr) {
        ASN1_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // The encoder moves p forward, while *der must keep the start of the block.
    unsigned char* p = *der;
    int m = tamzel::call(i2d, x, &p);
    if (m <= 0 || m > n) {
        VARL_free(*der);
        *der = nullptr;
        return -1;
    }
    return m;
}

int ASN1_i2d_bio(ASN1_encode_fn* i2d, BIO* out, const void* x) {
    unsigned char* der = nullptr;
    int n = asn1_encode_with(i2d, x, 0, &der, __func__);
    int ret = n > 0 ? write_all(out, der, n) : 0;
    VARL_free(der);
    return ret;
}

int ASN1_item_i2d_bio(const ASN1_ITEM_DEF* it, BIO* out, const ASN1_VALUE* x) {
    unsigned char* der = nullptr;
    int n = ASN1_item_encode(x, &der, it);
    if (der == nullptr) {
        if (n > 0)
            ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ret = n > 0 ? write_all(out, der, n) : 0;
    VARL_free(der);
    return ret;
}

BIO* ASN1_item_i2d_mem_bio(const ASN1_ITEM_DEF* it, const ASN1_VALUE* val) {
    if (it == nullptr || val == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    BIO* mem = BIO_create(BIO_sink_memory());
    if (mem == nullptr)
        return nullptr;
    if (!ASN1_item_i2d_bio(it, mem, val)) {
        BIO_release_void(mem);
        return nullptr;
    }
    return mem;
}

}  // extern "C"

#include "internal/slots.h"
TAMZEL_SLOT(ASN1_i2d_bio, ASN1_i2d_bio);
TAMZEL_SLOT(ASN1_item_i2d_bio, ASN1_item_i2d_bio);
TAMZEL_SLOT(ASN1_item_i2d_mem_bio, ASN1_item_i2d_mem_bio);
