// One whole DER or BER element read from a BIO, and decoding what was read.
#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"

namespace {

constexpr size_t kFirstChunk = 16384;
constexpr size_t kMaxChunk = 0x3FFFFFFE;
constexpr size_t kMaxElement = 0x7FFFFFFF;
// Identifier continuation bytes and length bytes taken before the header
// reader is left to refuse what it sees.
constexpr int kMaxTagBytes = 6;
constexpr int kMaxLengthBytes = 8;

class Reader {
public:
    Reader(BIO* in, BUF_MEM* buf) : in_(in), buf_(buf) {}

    // Appends exactly n bytes from the BIO: 1, 0 at a clean end of input
    // before the first byte of the element, -1 otherwise (recorded).
    int take(size_t n, bool at_element_start) {
        if (n > kMaxElement - buf_->length) {
            ASN1_RAISE_AS("asn1_d2i_read_bio", ASN1_R_TOO_LONG);
            return -1;
        }
        size_t want = buf_->length + n;
        if (buf_->max < want && BUF_MEM_grow_clean(buf_, want) == 0) {
            ASN1_RAISE_AS("asn1_d2i_read_bio", ERR_R_MALLOC_FAILURE);
            return -1;
        }
        buf_->length = want - n;
        while (n > 0) {
            int chunk = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
            int r = BIO_read_bytes(in_, buf_->data + buf_->length, chunk);
            if (r <= 0) {
                if (r == 0 && at_element_start && buf_->length == 0)
                    return 0;
                ASN1_RAISE_AS("asn1_d2i_read_bio", ASN1_R_NOT_ENOUGH_DATA);
                return -1;
            }
            buf_->length += static_cast<size_t>(r);
            n -= static_cast<size_t>(r);
        }
        return 1;
    }

    // Content of a definite length, read in growing chunks so that a large
    // declared length costs memory only as its bytes arrive.
    int take_content(size_t len) {
        size_t chunk = kFirstChunk;
        while (len > 0) {
            size_t n = len < chunk ? len : chunk;
            int r = take(n, false);
            if (r <= 0)
                return -1;
            len -= n;
            if (chunk <= kMaxChunk / 2)
                chunk *= 2;
        }
        return 1;
    }

    // Reads one header, never a byte beyond it. Returns 1 and fills the
    // fields, 0 at the end of input before the element, -1 on failure.
    int header(long& len, int& tag, int& xclass, int& ret, bool at_element_start) {
        size_t start = buf_->length;
        int r = take(1, at_element_start);
        if (r <= 0)
            return r;
        if ((static_cast<unsigned char>(buf_->data[start]) & 0x1f) == 0x1f) {
            for (int i = 0; i < kMaxTagBytes; i++) {
                if (take(1, false) < 0)
                    return -1;
                if (!(static_cast<unsigned char>(buf_->data[buf_->length - 1]) & 0x80))
                    break;
            }
        }
        if (take(1, false) < 0)
            return -1;
        unsigned char first = static_cast<unsigned char>(buf_->data[buf_->length - 1]);
        if (first > 0x80) {
            int extra = first & 0x7f;
            if (extra <= kMaxLengthBytes && take(static_cast<size_t>(extra), false) < 0)
                return -1;
        }
        // The header reader wants to see a byte past the length octets: a
        // zero byte beyond the held bytes stands in for the content.
        if (BUF_MEM_grow_clean(buf_, buf_->length + 1) == 0) {
            ASN1_RAISE_AS("asn1_d2i_read_bio", ERR_R_MALLOC_FAILURE);
            return -1;
        }
        buf_->length--;
        buf_->data[buf_->length] = 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_->data + start);
        long hlen = static_cast<long>(buf_->length - start) + 1;
        // The content is still in the BIO: the header reader's complaint
        // that it is missing is expected and dropped.
        ERR_place_mark();
        ret = ASN1_get_object(&p, &len, &tag, &xclass, hlen);
        if ((ret & ASN1_HEADER_ERROR) && ERR_peek_newest_code() != ERR_PACK_CODE(ERR_LIB_ASN1, ASN1_R_TOO_LONG)) {
            ERR_drop_last_mark();
            return -1;
        }
        ERR_unwind_to_mark();
        ret &= ~ASN1_HEADER_ERROR;
        return 1;
    }

private:
    BIO* in_;
    BUF_MEM* buf_;
};

}  // namespace

extern "C" {

int asn1_d2i_read_bio(BIO* in, BUF_MEM** pb) {
    BUF_MEM* b = BUF_MEM_new();
    if (b == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    Reader reader(in, b);
    uint32_t open = 0;
    bool first = true;
    for (;;) {
        long len = 0;
        int tag = 0, xclass = 0, ret = 0;
        int r = reader.header(len, tag, xclass, ret, first);
        first = false;
        if (r <= 0)
            break;
        if (ret & ASN1_HEADER_INDEFINITE) {
            if (open == UINT32_MAX) {
                ASN1_RAISE_AS(__func__, ASN1_R_HEADER_TOO_LONG);
                break;
            }
            open++;
            continue;
        }
        if (open > 0 && len == 0 && tag == V_ASN1_EOC && xclass == 0) {
            if (--open == 0) {
                *pb = b;
                return static_cast<int>(b->length);
            }
            continue;
        }
        if (len < 0 || reader.take_content(static_cast<size_t>(len)) < 0) {
            if (len < 0)
                ASN1_RAISE_AS(__func__, ASN1_R_TOO_LONG);
            break;
        }
        if (open == 0) {
            *pb = b;
            return static_cast<int>(b->length);
        }
    }
    BUF_MEM_destroy(b);
    return -1;
}

}  // extern "C"

namespace {

// Reads one element from `in` and hands it to `decode`; NULL on failure.
template <class Decode>
auto read_then(BIO* in, Decode decode) -> decltype(decode(nullptr, 0L)) {
    if (in == nullptr)
        return nullptr;
    BUF_MEM* b = nullptr;
    int len = asn1_d2i_read_bio(in, &b);
    if (len < 0)
        return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b->data);
    auto ret = decode(&p, static_cast<long>(len));
    BUF_MEM_destroy(b);
    return ret;
}

}  // namespace

extern "C" {

ASN1_VALUE* ASN1_item_decode_bio_ex(const ASN1_ITEM_DEF* it, BIO* in, ASN1_VALUE** x, VARL_LIBRARY_CONTEXT* libctx,
                                    const char* propq) {
    return read_then(in, [&](const unsigned char** p, long len) {
        return ASN1_item_decode_ex(x, p, len, it, libctx, propq);
    });
}

ASN1_VALUE* ASN1_item_decode_bio(const ASN1_ITEM_DEF* it, BIO* in, ASN1_VALUE** x) {
    return ASN1_item_decode_bio_ex(it, in, x, nullptr, nullptr);
}

void* ASN1_decode_bio(void* (*xnew)(void), ASN1_decode_fn* d2i, BIO* in, void** x) {
    (void)xnew;
    if (d2i == nullptr)
        return nullptr;
    return read_then(in, [&](const unsigned char** p, long len) { return tamzel::call(d2i, x, p, len); });
}

}  // extern "C"

#include "internal/slots.h"
TAMZEL_SLOT(ASN1_decode_bio, ASN1_decode_bio);
TAMZEL_SLOT(ASN1_item_decode_bio, ASN1_item_decode_bio);
TAMZEL_SLOT(ASN1_item_decode_bio_ex, ASN1_item_decode_bio_ex);
