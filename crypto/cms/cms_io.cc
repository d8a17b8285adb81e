// CMS objects as DER, as PEM blocks named "CMS" and as S/MIME, each also
// streamed: an unfinished object (CMS_OPT_STREAM) is finished while it is
// written, its content processed on the way in indefinite-length form.
#include "cms_local.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"
#include "varnel/pem.h"

namespace {

using namespace tamzel::cms;

// Shared by the PEM writers and the reader, which have to agree on the block name.
constexpr const char* kPemName = "CMS";

// The generic ASN.1 functions take an ASN1_VALUE pointer; the cast holds only together with
// CMS_ContentInfo_item, which tells them the real layout.
ASN1_VALUE* value_of(CMS_ContentInfo* cms) { return reinterpret_cast<ASN1_VALUE*>(cms); }

// Adapts the typed encoder to the void pointer signature that the PEM writer calls back; read_der
// does the same for the reader.
int write_der(const void* x, unsigned char** out) {
    return CMS_ContentInfo_encode(static_cast<const CMS_ContentInfo*>(x), out);
}
void* read_der(void** x, const unsigned char** in, long len) {
    return CMS_ContentInfo_decode(reinterpret_cast<CMS_ContentInfo**>(x), in, len);
}

}  // namespace

extern "C" {

// Content written to the returned BIO comes out at out wrapped in the encoding of cms, so both
// must outlive it.
BIO* CMS_open_stream_bio(BIO* out, CMS_ContentInfo* cms) {
    return BIO_new_NDEF(out, value_of(cms), CMS_ContentInfo_item());
}

int CMS_write_der_bio_streamed(BIO* out, CMS_ContentInfo* cms, BIO* in, int flags) {
    return i2d_ASN1_bio_stream(out, value_of(cms), in, flags, CMS_ContentInfo_item());
}

int CMS_write_pem_bio_streamed(BIO* out, CMS_ContentInfo* cms, BIO* in, int flags) {
    return PEM_armour_ASN1_stream(out, value_of(cms), in, flags, kPemName, CMS_ContentInfo_item());
}

// Takes neither content nor flags, so the object has to be complete already, unlike with the
// streamed writers.
int CMS_write_der_bio(BIO* bio, CMS_ContentInfo* cms) {
    return ASN1_item_i2d_bio(CMS_ContentInfo_item(), bio, value_of(cms));
}

// Collects one whole encoding in memory before decoding it. A negative length means the read
// failed and leaves the result NULL; the buffer is released on either path, after the decoder has
// finished with it.
CMS_ContentInfo* CMS_read_der_bio(BIO* bio, CMS_ContentInfo** cms) {
    BUF_MEM* buf = nullptr;
    const int len = asn1_d2i_read_bio(bio, &buf);
    CMS_ContentInfo* ret = nullptr;
    if (len >= 0) {
        const auto* p = reinterpret_cast<const unsigned char*>(buf->data);
        ret = CMS_ContentInfo_decode(cms, &p, len);
    }
    BUF_MEM_destroy(buf);
    return ret;
}

int CMS_write_pem_bio(BIO* bio, CMS_ContentInfo* cms) {
    // The NULL cipher and passphrase arguments mean that the block is written unencrypted.
    return PEM_ASN1_write_bio(write_der, kPemName, bio, cms, nullptr, nullptr, 0, nullptr, nullptr);
}

CMS_ContentInfo* CMS_read_pem_bio(BIO* bio, CMS_ContentInfo** cms, PEM_PASSPHRASE_CB* cb, void* u) {
    return static_cast<CMS_ContentInfo*>(
        PEM_ASN1_read_bio(read_der, kPemName, bio, reinterpret_cast<void**>(cms), cb, u));
}

int CMS_write_smime(BIO* bio, CMS_ContentInfo* cms, BIO* data, int flags) {
    const int ctype = type_nid(cms);
    const ASN1_OBJECT* econt = CMS_eContentType_of(cms);
    // Signed data without digests carries certificates only.
    const VARNEL_PTR_STACK* mdalgs =
        ctype == kNidSignedData && cms->d.signedData != nullptr ? cms->d.signedData->digestAlgorithms : nullptr;
    // An empty list is turned into NULL, so that the writer sees one form for "no digests".
    if (count(mdalgs) == 0)
        mdalgs = nullptr;
    return SMIME_output_ASN1_ex(bio, value_of(cms), data, flags, ctype,
                                econt != nullptr ? OBJ_object_to_nid(econt) : NID_undef, mdalgs,
                                CMS_ContentInfo_item(), varl_cms_ctx_libctx(varl_cms_ctx_of(cms)));
}

// The library context and property query are taken from the caller's object before parsing and
// bound to the result afterwards. A failed parse also reaches adopt_binding, with ret NULL.
CMS_ContentInfo* CMS_read_smime_ex(BIO* bio, int flags, BIO** bcont, CMS_ContentInfo** cms) {
    VARL_LIBRARY_CONTEXT* libctx = nullptr;
    char* propq = nullptr;
    if (!binding_of(cms, &libctx, &propq))
        return nullptr;
    auto* ret = reinterpret_cast<CMS_ContentInfo*>(SMIME_read_ASN1_ex(
        bio, flags, bcont, CMS_ContentInfo_item(), reinterpret_cast<ASN1_VALUE**>(cms), libctx, propq));
    adopt_binding(ret, libctx, propq);
    return ret;
}

CMS_ContentInfo* CMS_read_smime(BIO* bio, BIO** bcont) { return CMS_read_smime_ex(bio, 0, bcont, nullptr); }

}  // extern "C"
