// Streaming a value of an item in indefinite-length form: the "asn1" filter
// writes the encoding up to the streamed content, then the content in
// chunks, then the rest of the encoding.
#include "internal/asn1_codec.h"
#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"

namespace {

constexpr int kSetExArg = 153;

struct NDEF_CHAIN_STATE {
    ASN1_VALUE* val;
    const ASN1_ITEM_DEF* it;
    BIO* ndef_bio; /* where the content is written */
    BIO* out;      /* the head of the chain: the "asn1" filter */
    unsigned char** boundary;
    unsigned char* derbuf; /* the last encoding */
};

ASN1_EVENT_CB stream_callback(const ASN1_ITEM_DEF* it) {
    const auto* hooks = static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
    return hooks ? hooks->callback : nullptr;
}

// Encodes the value in indefinite-length form into a fresh buffer kept in
// the state: its length, or -1.
int encode_into_state(NDEF_CHAIN_STATE* st, const char* func) {
    int derlen = ASN1_item_encode_indefinite(st->val, nullptr, st->it);
    if (derlen < 0) return -1;
    auto* p = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(derlen) + 1));
    if (p == nullptr) {
        ASN1_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    st->derbuf = p;
    int written = ASN1_item_encode_indefinite(st->val, &p, st->it);
    if (written != derlen || *st->boundary == nullptr) return -1;
    return derlen;
}

int ndef_prefix(BIO*, unsigned char** pbuf, int* plen, void* parg) {
    if (parg == nullptr) return 0;
    auto* st = *static_cast<NDEF_CHAIN_STATE**>(parg);
    if (encode_into_state(st, "ndef_prefix") < 0) return 0;
    *pbuf = st->derbuf;
    *plen = static_cast<int>(*st->boundary - st->derbuf);
    return 1;
}

int ndef_prefix_free(BIO*, unsigned char** pbuf, int* plen, void* parg) {
    if (parg == nullptr) return 0;
    auto* st = *static_cast<NDEF_CHAIN_STATE**>(parg);
    if (st == nullptr) return 0;
    VARL_free(st->derbuf);
    st->derbuf = nullptr;
    *pbuf = nullptr;
    *plen = 0;
    return 1;
}

int ndef_suffix_free(BIO* b, unsigned char** pbuf, int* plen, void* parg) {
    if (!ndef_prefix_free(b, pbuf, plen, parg)) return 0;
    VARL_free(*static_cast<NDEF_CHAIN_STATE**>(parg));
    *static_cast<NDEF_CHAIN_STATE**>(parg) = nullptr;
    return 1;
}

int ndef_suffix(BIO*, unsigned char** pbuf, int* plen, void* parg) {
    if (parg == nullptr) return 0;
    auto* st = *static_cast<NDEF_CHAIN_STATE**>(parg);
    ASN1_STREAMING_CTX sarg{st->out, st->ndef_bio, st->boundary};
    ASN1_EVENT_CB cb = stream_callback(st->it);
    if (cb == nullptr || tamzel::call(cb, ASN1_EVENT_STREAM_AFTER, &st->val, st->it, &sarg) <= 0) return 0;
    // The buffer of the prefix is released already; a fresh encoding replaces it.
    VARL_free(st->derbuf);
    st->derbuf = nullptr;
    int derlen = encode_into_state(st, "ndef_suffix");
    if (derlen < 0) return 0;
    *pbuf = *st->boundary;
    *plen = derlen - static_cast<int>(*st->boundary - st->derbuf);
    return 1;
}

}  // namespace

extern "C" BIO* BIO_new_NDEF(BIO* out, ASN1_VALUE* val, const ASN1_ITEM_DEF* it) {
    ASN1_EVENT_CB cb = stream_callback(it);
    if (cb == nullptr) {
        ASN1_RAISE_AS("BIO_new_NDEF", ASN1_R_STREAMING_NOT_SUPPORTED);
        return nullptr;
    }
    auto* st = static_cast<NDEF_CHAIN_STATE*>(VARL_zalloc(sizeof(NDEF_CHAIN_STATE)));
    BIO* asn_bio = st ? BIO_create(BIO_filter_asn1()) : nullptr;
    if (asn_bio == nullptr) {
        VARL_free(st);
        return nullptr;
    }
    BIO* pop_bio = asn_bio;
    if (BIO_chain_append(asn_bio, out) == nullptr) goto err;
    BIO_asn1_put_prefix(asn_bio, ndef_prefix, ndef_prefix_free);
    BIO_asn1_put_suffix(asn_bio, ndef_suffix, ndef_suffix_free);
    {
        ASN1_STREAMING_CTX sarg{asn_bio, nullptr, nullptr};
        if (tamzel::call(cb, ASN1_EVENT_STREAM_BEFORE, &val, it, &sarg) <= 0) goto err;
        // The callback may have pushed filters in front of the "asn1" BIO.
        st->val = val;
        st->it = it;
        st->ndef_bio = sarg.ndef_bio;
        st->out = asn_bio;
        st->boundary = sarg.boundary;
        if (st->ndef_bio == nullptr || st->boundary == nullptr) goto err;
        BIO_ctrl(asn_bio, kSetExArg, 0, st);
        return sarg.ndef_bio;
    }
err:
    // Unhooks the output again and releases the filter; the release callbacks
    // see no state yet, so the record is freed here.
    BIO_unlink(pop_bio);
    BIO_release(asn_bio);
    VARL_free(st);
    return nullptr;
}

TAMZEL_SLOT(BIO_new_NDEF, BIO_new_NDEF);
