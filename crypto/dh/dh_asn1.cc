// DER forms of DH parameters: PKCS#3 DHparams and the X9.42
// DomainParameters of RFC 3279 section 2.3.3 (with ValidationParms).
#include <cstddef>

#include "dh_local.h"
#include "internal/asn1_decl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"

namespace {

namespace a = tamzel::asn1;

// Creating a DHparams value makes a DH, freeing it releases the DH; a
// decoded value is a PKCS#3 key whose group is recognised.
int dh_asn1_callback(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    // Return 2 tells the ASN.1 engine that the callback did the whole step itself, 1 lets it carry
    // on, and 0 reports failure.
    switch (event) {
    case ASN1_EVENT_NEW_BEFORE:
        *pval = reinterpret_cast<ASN1_VALUE*>(DH_create());
        return *pval != nullptr ? 2 : 0;
    case ASN1_EVENT_FREE_BEFORE:
        DH_release(reinterpret_cast<DH*>(*pval));
        *pval = nullptr;
        return 2;
    case ASN1_EVENT_DECODE_AFTER: {
        DH* dh = reinterpret_cast<DH*>(*pval);
        // Drop any earlier type mark before the group is looked up; PKCS#3 data says nothing of
        // X9.42.
        dh->flags &= ~DH_FLAG_TYPE_MASK;
        varl_dh_recognise_named_group(dh);
        dh->dirty_cnt++;
        return 1;
    }
    default:
        return 1;
    }
}

// The order here is the order on the wire. length is embedded, so its value sits in the DH itself,
// not behind a pointer.
constexpr auto kDhParamsFields = a::fields<DH>({
    TAMZEL_ASN1_FIELD(DH, params.p, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DH, params.g, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DH, length, ASN1_FIELD_EMBEDDED | ASN1_FIELD_OPTIONAL, 0, ZINT32_item),
});
constexpr ASN1_SEQ_HOOKS kDhParamsHooks = a::seq_hooks<DH>(0, dh_asn1_callback);
constexpr ASN1_ITEM_DEF kDhParams = a::sequence<DH>("DHparams", kDhParamsFields, &kDhParamsHooks);

// ValidationParms ::= SEQUENCE { seed BIT STRING, pgenCounter INTEGER }
struct DhValidation {
    ASN1_BIT_STRING* seed;
    // Kept as a BIGNUM so that an oversized counter still decodes and can be refused in x942_into.
    BIGNUM* counter;
};
constexpr auto kValidationFields = a::fields<DhValidation>({
    TAMZEL_ASN1_FIELD(DhValidation, seed, 0, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(DhValidation, counter, 0, 0, BIGNUM_item),
});
constexpr ASN1_ITEM_DEF kValidation = a::sequence<DhValidation>("int_dhvparams", kValidationFields);
// A field names its type through a function returning the item, which is why this wrapper exists.
const ASN1_ITEM_DEF* validation_item() { return &kValidation; }

// DomainParameters ::= SEQUENCE { p, g, q INTEGER, j INTEGER OPTIONAL,
//                                 validationParms ValidationParms OPTIONAL }
struct DhX942 {
    // Members run p, q, g while kX942Fields puts p, g, q on the wire. DH_x942_params_encode_der
    // fills this struct by position, so a reordering here must be matched there.
    BIGNUM* p;
    BIGNUM* q;
    BIGNUM* g;
    BIGNUM* j;
    DhValidation* vparams;
};
constexpr auto kX942Fields = a::fields<DhX942>({
    TAMZEL_ASN1_FIELD(DhX942, p, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DhX942, g, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DhX942, q, 0, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DhX942, j, ASN1_FIELD_OPTIONAL, 0, BIGNUM_item),
    TAMZEL_ASN1_FIELD(DhX942, vparams, ASN1_FIELD_OPTIONAL, 0, validation_item),
});
constexpr ASN1_ITEM_DEF kX942 = a::sequence<DhX942>("int_dhx942_dh", kX942Fields);

// Frees whatever the record still points to. Fields moved into a DH must be null by then, or they
// would be freed twice.
void release_x942(DhX942* x) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(x), &kX942); }

// The fields of an X9.42 record move into dh; the record keeps nothing.
bool x942_into(DhX942* x, DH* dh) {
    // If this fails, the record still owns p, q and g and the caller's release_x942 frees them; if
    // it succeeds they belong to dh and are cleared here.
    if (!DH_attach_pqg(dh, x->p, x->q, x->g)) return false;
    x->p = x->q = x->g = nullptr;
    varl_ffc_params_take_cofactor(&dh->params, x->j);
    x->j = nullptr;
    if (x->vparams != nullptr) {
        // BN_read_word gives an all-ones word for a number that does not fit, so the range test
        // below refuses those along with any counter above the int range: 0x7fffffff passes,
        // 0x80000000 does not. Seed and counter stay in the record and are released with it.
        BN_ULONG counter = BN_read_word(x->vparams->counter);
        const ASN1_BIT_STRING* seed = x->vparams->seed;
        if (counter > 0x7fffffff ||
            !varl_ffc_params_store_generation_data(&dh->params, seed->data, static_cast<size_t>(seed->length),
                                                   static_cast<int>(counter)))
            return false;
    }
    return true;
}

}  // namespace

extern "C" {

const ASN1_ITEM_DEF* DH_params_item(void) { return &kDhParams; }
const ASN1_ITEM_DEF* dh_validation_params_item(void) { return &kValidation; }

// Always decodes into a new object: a reused one may hold the named-group
// table's read-only numbers, which must not be written.
DH* DH_params_decode_der(DH** dh, const unsigned char** in, long length) {
    ASN1_VALUE* v = nullptr;
    // Decode through a copy of the input pointer, so that *in stays put on failure.
    const unsigned char* p = *in;
    if (ASN1_item_decode(&v, &p, length, &kDhParams) == nullptr) return nullptr;
    *in = p;
    DH* r = reinterpret_cast<DH*>(v);
    // The caller's old object is released only once the new one is ready. Afterwards *dh and the
    // result are the same object, not two references.
    if (dh != nullptr) {
        DH_release(*dh);
        *dh = r;
    }
    return r;
}

int DH_params_encode_der(const DH* dh, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(dh), out, &kDhParams);
}

// Yields the bare X9.42 record without turning it into a DH, so no type flag is set and no range
// check is made on the counter.
void* dh_x942_intermediate_decode_der(void** val, const unsigned char** in, long length) {
    return ASN1_item_decode(reinterpret_cast<ASN1_VALUE**>(val), in, length, &kX942);
}

int dh_x942_intermediate_encode_der(const void* val, unsigned char** out) {
    return ASN1_item_encode(static_cast<const ASN1_VALUE*>(val), out, &kX942);
}

DH* DH_x942_params_decode_der(DH** dh, const unsigned char** in, long length) {
    DH* r = DH_create();
    if (r == nullptr) return nullptr;
    ASN1_VALUE* v = nullptr;
    const unsigned char* p = *in;
    auto* x = reinterpret_cast<DhX942*>(ASN1_item_decode(&v, &p, length, &kX942));
    // x942_into can fail after p, q and g have moved, for example on a bad counter. Releasing both
    // objects is right at any stage, as each frees only what it still holds.
    if (x == nullptr || !x942_into(x, r)) {
        release_x942(x);
        DH_release(r);
        return nullptr;
    }
    // Needed on success too, for the record itself and its seed and counter.
    release_x942(x);
    *in = p;
    r->flags = (r->flags & ~DH_FLAG_TYPE_MASK) | DH_FLAG_TYPE_DHX;
    if (dh != nullptr) {
        DH_release(*dh);
        *dh = r;
    }
    return r;
}

int DH_x942_params_encode_der(const DH* dh, unsigned char** out) {
    if (dh == nullptr) return -1;
    const ffc_params& fp = dh->params;
    // The record borrows the numbers of dh, so it must never go to release_x942, which would free
    // them. vp and seed are declared at this level because x points to them until the encoding is
    // done.
    DhX942 x{fp.p, fp.q, fp.g, fp.j, nullptr};
    DhValidation vp{};
    ASN1_BIT_STRING seed{};
    BIGNUM* counter = nullptr;
    // Validation data is written only when it is complete; a pcounter of -1 means there is none.
    // Otherwise vparams stays null and the optional field is omitted.
    if (fp.pcounter != -1 && fp.seed != nullptr && fp.seedlen != 0) {
        seed.type = V_ASN1_BIT_STRING;
        seed.length = static_cast<int>(fp.seedlen);
        seed.data = fp.seed;
        // Without this flag the encoder would trim trailing zero bits, and a seed ending in a zero
        // byte would come out shorter.
        seed.flags = ASN1_STRING_FLAG_BITS_LEFT;  // no unused bits
        counter = BN_new();
        if (counter == nullptr || !BN_assign_word(counter, static_cast<BN_ULONG>(fp.pcounter))) {
            BN_destroy(counter);
            return -1;
        }
        vp.seed = &seed;
        vp.counter = counter;
        x.vparams = &vp;
    }
    const int n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(&x), out, &kX942);
    // counter is the only number allocated here; it is still null when there was no validation
    // data.
    BN_destroy(counter);
    return n;
}

// Copies the group and its type but neither key value.
DH* DH_params_duplicate(const DH* dh) {
    if (dh == nullptr) return nullptr;
    DH* d = varl_dh_create_in_context(dh->libctx);
    if (d == nullptr) return nullptr;
    if (!varl_ffc_params_duplicate_into(&d->params, &dh->params)) {
        DH_release(d);
        return nullptr;
    }
    // X9.42 parameters have no field for a private length, so it is carried over only for the
    // other type.
    if ((dh->flags & DH_FLAG_TYPE_MASK) != DH_FLAG_TYPE_DHX) d->length = dh->length;
    d->flags = (d->flags & ~DH_FLAG_TYPE_MASK) | (dh->flags & DH_FLAG_TYPE_MASK);
    d->dirty_cnt++;
    return d;
}

}  // extern "C"

TAMZEL_SLOT(DH_params_decode_der, DH_params_decode_der);
TAMZEL_SLOT(DH_params_encode_der, DH_params_encode_der);
TAMZEL_SLOT(DH_params_duplicate, DH_params_duplicate);
TAMZEL_SLOT(DH_x942_params_decode_der, DH_x942_params_decode_der);
TAMZEL_SLOT(DH_x942_params_encode_der, DH_x942_params_encode_der);
TAMZEL_SLOT(DH_params_item, DH_params_item);
