// The scan context: a record applications keep; the library fills only its
// callback.
#include "internal/asn1_codec.h"
#include "internal/mem.h"

extern "C" {

// The zeroed allocation makes the item, field, flags and application data read as null or zero
// until they are set. Returns null with an error raised if memory runs out.
ASN1_SCTX* ASN1_SCTX_new(int (*scan_cb)(ASN1_SCTX* ctx)) {
    auto* p = static_cast<ASN1_SCTX*>(VARL_zalloc(sizeof(ASN1_SCTX)));
    if (p == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    p->scan_cb = scan_cb;
    return p;
}

// Frees the record alone; whatever app_data points to remains the application's to release.
void ASN1_SCTX_destroy(ASN1_SCTX* p) { VARL_free(p); }

const ASN1_ITEM_DEF* ASN1_SCTX_query_item(const ASN1_SCTX* p) { return p->it; }

const ASN1_FIELD_DEF* ASN1_SCTX_query_field(const ASN1_SCTX* p) { return p->tt; }

unsigned long ASN1_SCTX_query_flags(const ASN1_SCTX* p) { return p->flags; }

void* ASN1_SCTX_query_app_data(const ASN1_SCTX* p) { return p->app_data; }

void ASN1_SCTX_assign_app_data(ASN1_SCTX* p, void* data) { p->app_data = data; }

}  // extern "C"
