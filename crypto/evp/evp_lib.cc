// Accessors of digest and cipher methods and of digest contexts, and the
// methods applications make for themselves.
#include <cstring>

#include "internal/evp_impl.h"
#include "internal/evp_links.h"
#include "method_record.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// A set-once field of an application-made method.
template <class T>
int set_once(T& field, T value) {
    // A non-zero field counts as already set and is left alone: 64 then 128 for a block size
    // returns 1 then 0, and 64 stays. Storing zero or null returns 1 but leaves the field open, so
    // a later call can still fill it. The setters therefore depend on a new record starting with
    // these fields zero.
    if (field) return 0;
    field = value;
    return 1;
}

// The nid comes in as an argument because the two records keep it under different names, EVP_MD in
// type and EVP_CIPHER in nid. The string returned is borrowed: a type_name belongs to the record,
// so callers must not free it.
template <class Record>
const char* first_name_or_sn(const Record* r, int nid) {
    // The record's own name wins. The object table's short name is the fallback for records
    // without type_name.
    return r->type_name ? r->type_name : OBJ_nid2sn(nid);
}

}  // namespace

extern "C" {

// Digest methods.
int EVP_MD_nid_of(const EVP_MD* md) { return md->type; }
// The caller of EVP_MD_app_new supplies this value as its second argument, and no setter here
// changes it afterwards.
int EVP_MD_signature_nid_of(const EVP_MD* md) { return md->pkey_type; }
unsigned long EVP_MD_flags_of(const EVP_MD* md) { return md->flags; }
// The name functions below use this number only together with the record's provider; for a record
// without one they work from the name string.
int EVP_MD_name_number_of(const EVP_MD* md) { return md->name_id; }
// Null for a record that did not come from a provider. The name functions and EVP_MD_app_dup
// branch on this same field.
const VARL_PROVIDER* EVP_MD_provider_of(const EVP_MD* md) { return md->prov; }

// Unlike the one-line accessors above, this accepts a null md: it raises an error and returns -1.
// Callers have to check for a negative value before converting the result to size_t, where -1
// would become a huge length.
int EVP_MD_get_block_size(const EVP_MD* md) {
    if (!md) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL);
        return -1;
    }
    return md->block_size;
}

// Follows the same null rule as EVP_MD_get_block_size: an error is raised and -1 returned, so 0
// and -1 mean different things.
int EVP_MD_get_size(const EVP_MD* md) {
    if (!md) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL);
        return -1;
    }
    return md->md_size;
}

// A null md gives a null name and raises no error. EVP_CIPHER_name_of has no such check.
const char* EVP_MD_name_of(const EVP_MD* md) { return md ? first_name_or_sn(md, md->type) : nullptr; }

// Falls back to the object table's long name, where EVP_MD_name_of falls back to the short one.
// Here md must not be null.
const char* EVP_MD_description_of(const EVP_MD* md) {
    return md->description ? md->description : OBJ_nid2ln(md->type);
}

// Without a provider there is no name number to walk, so fn is never called and the result is
// still 1. A caller that needs at least one name has to notice that fn did not run.
int EVP_MD_each_name(const EVP_MD* md, void (*fn)(const char* name, void* data), void* data) {
    return md->prov ? evp_each_name(md->prov, md->name_id, fn, data) : 1;
}

// A null md matches nothing.
int EVP_MD_matches_name(const EVP_MD* md, const char* name) {
    if (!md) return 0;
    // A provider's method is compared through its name number, with no string passed, so the
    // provider's registered names decide.
    if (md->prov) return evp_name_matches(md->prov, md->name_id, nullptr, name);
    // Without a provider the number is 0 and unused as an identity; the single string from
    // first_name_or_sn is what gets compared.
    return evp_name_matches(nullptr, 0, first_name_or_sn(md, md->type), name);
}

// Digest contexts.
const EVP_MD* EVP_MD_CTX_md_of(const EVP_MD_CTX* ctx) { return ctx ? ctx->requested : nullptr; }
// Gives the same answer as EVP_MD_CTX_md_of: the digest last passed to an init. The context's
// digest field, whose functions actually run, can be a different record and is not reported by
// either.
const EVP_MD* EVP_MD_CTX_requested_md(const EVP_MD_CTX* ctx) { return ctx ? ctx->requested : nullptr; }

// Returns a reference the caller must give back, in contrast to EVP_MD_CTX_md_of, whose result is
// only borrowed from the context. Null covers a null context, a context with no digest, and a
// reference that could not be taken.
EVP_MD* EVP_MD_CTX_md_ref(EVP_MD_CTX* ctx) {
    if (!ctx || !ctx->requested) return nullptr;
    // The context stores the digest as const, but taking a reference changes its count, hence the
    // cast.
    auto* md = const_cast<EVP_MD*>(ctx->requested);
    return EVP_MD_add_ref(md) ? md : nullptr;
}

// Ownership does not move with the pointer; the context's keep flag still says who releases it.
struct evp_pkey_ctx_st* EVP_MD_CTX_pkey_ctx_of(const EVP_MD_CTX* ctx) { return ctx->pctx; }

// Swaps in the caller's key context. The caller keeps ownership of pctx and must keep it alive
// while it is attached. Passing null detaches the current one and returns the context to its
// default state, in which it owns whatever pctx it holds.
void EVP_MD_CTX_attach_pkey_ctx(EVP_MD_CTX* ctx, struct evp_pkey_ctx_st* pctx) {
    // This test has to come before the flag is rewritten below, because it asks who owns the old
    // pctx. With the flag set the old one belongs to a caller and is left alone; otherwise the
    // context owned it and releases it here.
    if (!(ctx->flags & EVP_MD_CTX_FLAG_KEEP_PKEY_CTX)) EVP_PKEY_CTX_release(ctx->pctx);
    ctx->pctx = pctx;
    // The flag now describes the new pointer: set for a caller's pctx, cleared for null. A stale
    // set flag would make a key context created later for this digest context look like someone
    // else's and never be released.
    if (pctx)
        ctx->flags |= EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    else
        ctx->flags &= ~EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
}

// This is the legacy path's state only. A provider's state is in algctx and is not reachable
// through here.
void* EVP_MD_CTX_method_data_of(const EVP_MD_CTX* ctx) { return ctx ? ctx->md_data : nullptr; }

// Returns a function pointer: the context's own update, which can differ from the one stored in
// its EVP_MD.
int (*EVP_MD_CTX_update_fn_of(EVP_MD_CTX* ctx))(EVP_MD_CTX*, const void*, size_t) { return ctx->update; }

// Replaces the pointer unconditionally, null included; the set-once rule of the method setters
// does not apply to contexts. Only this context is affected, not the shared EVP_MD.
void EVP_MD_CTX_assign_update_fn(EVP_MD_CTX* ctx, int (*update)(EVP_MD_CTX*, const void*, size_t)) {
    ctx->update = update;
}

// Returns the matching bits rather than 0 or 1: asking for 0x400 when it is set gives 1024. With
// several bits in flags, a non-zero result means at least one is set, not all of them.
int EVP_MD_CTX_has_flags(const EVP_MD_CTX* ctx, int flags) { return static_cast<int>(ctx->flags & flags); }
void EVP_MD_CTX_raise_flags(EVP_MD_CTX* ctx, int flags) { ctx->flags |= static_cast<uint32_t>(flags); }
// Clears just the bits named. Dropping EVP_MD_CTX_FLAG_KEEP_PKEY_CTX this way hands the attached
// pctx to the context, which will then release it on the next attach.
void EVP_MD_CTX_drop_flags(EVP_MD_CTX* ctx, int flags) { ctx->flags &= ~static_cast<uint32_t>(flags); }

// Application-made digest methods.
EVP_MD* EVP_MD_app_new(int md_type, int pkey_type) {
    // Null from the allocation is passed straight back to the caller.
    EVP_MD* md = evp_md_alloc();
    if (md) {
        md->type = md_type;
        md->pkey_type = pkey_type;
        // This mark is what lets EVP_MD_app_free free the record; without it that call would do
        // nothing.
        md->origin = EVP_ORIG_METH;
    }
    return md;
}

// A provider's method is refused with null and no error raised here. For the rest, the copy goes
// into a newly allocated record, so the source is left as it was.
EVP_MD* EVP_MD_app_dup(const EVP_MD* md) {
    return md->prov ? nullptr : tamzel::evp::record_dup_into(evp_md_alloc(), md);
}

void EVP_MD_app_free(EVP_MD* md) {
    // Records of another origin, and null, are ignored, so passing a library digest here does not
    // destroy a record that others share.
    if (md && md->origin == EVP_ORIG_METH) evp_md_free_record(md);
}

// Sizes, flags and functions are filled in after EVP_MD_app_new through these setters, each
// returning 1 when stored and 0 when the field already had a value. Callers should check the
// result, since a refused value is dropped without an error being raised.
int EVP_MD_app_set_block_size(EVP_MD* md, int blocksize) { return set_once(md->block_size, blocksize); }
int EVP_MD_app_set_output_size(EVP_MD* md, int resultsize) { return set_once(md->md_size, resultsize); }
int EVP_MD_app_set_data_size(EVP_MD* md, int datasize) { return set_once(md->ctx_size, datasize); }
// All flags have to be given in one call. After a first call with 0x1, a second with 0x8 returns 0
// and the flags stay 0x1.
int EVP_MD_app_set_flags(EVP_MD* md, unsigned long flags) { return set_once(md->flags, flags); }
int EVP_MD_app_set_init(EVP_MD* md, int (*init)(EVP_MD_CTX*)) { return set_once(md->init, init); }
int EVP_MD_app_set_update(EVP_MD* md, int (*update)(EVP_MD_CTX*, const void*, size_t)) {
    return set_once(md->update, update);
}
int EVP_MD_app_set_final(EVP_MD* md, int (*final)(EVP_MD_CTX*, unsigned char*)) { return set_once(md->final, final); }
int EVP_MD_app_set_copy(EVP_MD* md, int (*copy)(EVP_MD_CTX*, const EVP_MD_CTX*)) { return set_once(md->copy, copy); }
int EVP_MD_app_set_cleanup(EVP_MD* md, int (*cleanup)(EVP_MD_CTX*)) { return set_once(md->cleanup, cleanup); }
int EVP_MD_app_set_ctrl(EVP_MD* md, int (*ctrl)(EVP_MD_CTX*, int, int, void*)) { return set_once(md->md_ctrl, ctrl); }

// These getters read the fields the setters write. A zero or null result means the matching setter
// would still accept a value. Unlike EVP_MD_get_block_size, none of them checks md for null.
int EVP_MD_app_get_block_size(const EVP_MD* md) { return md->block_size; }
int EVP_MD_app_get_output_size(const EVP_MD* md) { return md->md_size; }
int EVP_MD_app_get_data_size(const EVP_MD* md) { return md->ctx_size; }
unsigned long EVP_MD_app_get_flags(const EVP_MD* md) { return md->flags; }
int (*EVP_MD_app_get_init(const EVP_MD* md))(EVP_MD_CTX*) { return md->init; }
int (*EVP_MD_app_get_update(const EVP_MD* md))(EVP_MD_CTX*, const void*, size_t) { return md->update; }
int (*EVP_MD_app_get_final(const EVP_MD* md))(EVP_MD_CTX*, unsigned char*) { return md->final; }
int (*EVP_MD_app_get_copy(const EVP_MD* md))(EVP_MD_CTX*, const EVP_MD_CTX*) { return md->copy; }
int (*EVP_MD_app_get_cleanup(const EVP_MD* md))(EVP_MD_CTX*) { return md->cleanup; }
int (*EVP_MD_app_get_ctrl(const EVP_MD* md))(EVP_MD_CTX*, int, int, void*) { return md->md_ctrl; }

// Cipher method records.
EVP_CIPHER* evp_cipher_alloc(void) { return tamzel::evp::record_alloc<EVP_CIPHER>(); }
// Makes no check of origin; EVP_CIPHER_app_free does that before coming here. Holders of a counted
// reference use EVP_CIPHER_release instead.
void evp_cipher_free_record(EVP_CIPHER* c) { tamzel::evp::method_free(c); }
int EVP_CIPHER_add_ref(EVP_CIPHER* c) { return tamzel::evp::record_add_ref(c); }
void EVP_CIPHER_release(EVP_CIPHER* c) { tamzel::evp::record_release(c); }

// Cipher method accessors.
int EVP_CIPHER_nid_of(const EVP_CIPHER* c) { return c->nid; }
int EVP_CIPHER_block_size_of(const EVP_CIPHER* c) { return c->block_size; }
int EVP_CIPHER_key_length_of(const EVP_CIPHER* c) { return c->key_len; }
int EVP_CIPHER_iv_length_of(const EVP_CIPHER* c) { return c->iv_len; }
unsigned long EVP_CIPHER_flags_of(const EVP_CIPHER* c) { return c->flags; }
// The mode is not a field of its own but a group of bits inside flags, so an application-made
// cipher has to include its mode in the value given to EVP_CIPHER_app_set_flags.
unsigned long EVP_CIPHER_mode_of(const EVP_CIPHER* c) { return c->flags & EVP_CIPH_MODE; }
int EVP_CIPHER_method_data_size_of(const EVP_CIPHER* c) { return c->ctx_size; }
int EVP_CIPHER_name_number_of(const EVP_CIPHER* c) { return c->name_id; }
const VARL_PROVIDER* EVP_CIPHER_provider_of(const EVP_CIPHER* c) { return c->prov; }
// Here c must not be null, while EVP_CIPHER_matches_name below accepts null.
const char* EVP_CIPHER_name_of(const EVP_CIPHER* c) { return first_name_or_sn(c, c->nid); }
const char* EVP_CIPHER_description_of(const EVP_CIPHER* c) {
    return c->description ? c->description : OBJ_nid2ln(c->nid);
}

// Same contract as EVP_MD_each_name: 1 without any call of fn when there is no provider.
int EVP_CIPHER_each_name(const EVP_CIPHER* c, void (*fn)(const char* name, void* data), void* data) {
    return c->prov ? evp_each_name(c->prov, c->name_id, fn, data) : 1;
}

int EVP_CIPHER_matches_name(const EVP_CIPHER* c, const char* name) {
    if (!c) return 0;
    // As for digests, the name number decides for a provider's cipher and the single name string
    // for any other.
    if (c->prov) return evp_name_matches(c->prov, c->name_id, nullptr, name);
    return evp_name_matches(nullptr, 0, first_name_or_sn(c, c->nid), name);
}

// Maps a cipher's nid to the one that stands for its family, or to 0 when there is no usable
// object identifier. For example 98 and 166 both give 37, and 650 gives 421.
int EVP_CIPHER_base_nid_of(const EVP_CIPHER* c) {
    struct Family {
        int nid, base;
    };
    // RC2, RC4 and the CFB variants name their family; each DES CFB width
    // names the CFB of its own cipher (single or triple DES).
    static constexpr Family kFamilies[] = {
        {37, 37},   {98, 37},   {166, 37},  {5, 5},     {97, 5},    {421, 421}, {650, 421},
        {653, 421}, {425, 425}, {651, 425}, {654, 425}, {429, 429}, {652, 429}, {655, 429},
        {30, 30},   {656, 30},  {657, 30},  {61, 61},   {658, 61},  {659, 61},
    };
    // The table is searched first, so a listed nid gets its family's value even if it has an
    // object identifier of its own. Rows such as {37, 37} answer for the family's head without an
    // object lookup.
    int nid = c->nid;
    for (const Family& f : kFamilies)
        if (f.nid == nid) return f.base;
    // A nid outside the table stands for itself, provided its object exists and has encoded
    // content. An unknown nid gives 0.
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    if (!obj) return 0;
    // The length has to be read before the object is destroyed on the next line.
    int has_oid = OBJ_content_length(obj) > 0;
    ASN1_OBJECT_destroy(obj);
    return has_oid ? nid : 0;
}

// Application-made cipher methods.
EVP_CIPHER* EVP_CIPHER_app_new(int cipher_type, int block_size, int key_len) {
    // Type, block size and key length are fixed here, as no setter below covers them; the IV
    // length, flags, data size and functions come later through the set-once setters.
    EVP_CIPHER* c = evp_cipher_alloc();
    if (c) {
        c->nid = cipher_type;
        c->block_size = block_size;
        c->key_len = key_len;
        c->origin = EVP_ORIG_METH;
    }
    return c;
}

// Follows EVP_MD_app_dup: null for a provider's cipher, otherwise a copy in a new record.
EVP_CIPHER* EVP_CIPHER_app_dup(const EVP_CIPHER* c) {
    return c->prov ? nullptr : tamzel::evp::record_dup_into(evp_cipher_alloc(), c);
}

void EVP_CIPHER_app_free(EVP_CIPHER* c) {
    // The origin test protects ciphers not made by EVP_CIPHER_app_new from being freed through
    // this call.
    if (c && c->origin == EVP_ORIG_METH) evp_cipher_free_record(c);
}

// An IV length of 0 is accepted but does not close the field, so a later call with 16 still
// succeeds.
int EVP_CIPHER_app_set_iv_length(EVP_CIPHER* c, int iv_len) { return set_once(c->iv_len, iv_len); }
// Mode bits and other flags share this field and must arrive together; a second call is refused
// once any bit is set.
int EVP_CIPHER_app_set_flags(EVP_CIPHER* c, unsigned long flags) { return set_once(c->flags, flags); }
int EVP_CIPHER_app_set_data_size(EVP_CIPHER* c, int size) { return set_once(c->ctx_size, size); }
int EVP_CIPHER_app_set_init(EVP_CIPHER* c,
                            int (*init)(EVP_CIPHER_CTX*, const unsigned char*, const unsigned char*, int)) {
    return set_once(c->init, init);
}
int EVP_CIPHER_app_set_do_cipher(EVP_CIPHER* c,
                                 int (*do_cipher)(EVP_CIPHER_CTX*, unsigned char*, const unsigned char*, size_t)) {
    return set_once(c->do_cipher, do_cipher);
}
int EVP_CIPHER_app_set_cleanup(EVP_CIPHER* c, int (*cleanup)(EVP_CIPHER_CTX*)) {
    return set_once(c->cleanup, cleanup);
}
// The writer is kept in set_asn1_parameters and the reader in get_asn1_parameters; the names of
// the fields and of these functions differ, so take care not to cross them.
int EVP_CIPHER_app_set_param_writer(EVP_CIPHER* c, int (*writer)(EVP_CIPHER_CTX*, struct asn1_type_st*)) {
    return set_once(c->set_asn1_parameters, writer);
}
int EVP_CIPHER_app_set_param_reader(EVP_CIPHER* c, int (*reader)(EVP_CIPHER_CTX*, struct asn1_type_st*)) {
    return set_once(c->get_asn1_parameters, reader);
}
int EVP_CIPHER_app_set_ctrl(EVP_CIPHER* c, int (*ctrl)(EVP_CIPHER_CTX*, int, int, void*)) {
    return set_once(c->ctrl, ctrl);
}

// As with the digest getters, a null result means the function has not been supplied and its
// setter is still open.
int (*EVP_CIPHER_app_get_init(const EVP_CIPHER* c))(EVP_CIPHER_CTX*, const unsigned char*, const unsigned char*,
                                                     int) {
    return c->init;
}
int (*EVP_CIPHER_app_get_do_cipher(const EVP_CIPHER* c))(EVP_CIPHER_CTX*, unsigned char*, const unsigned char*,
                                                          size_t) {
    return c->do_cipher;
}
int (*EVP_CIPHER_app_get_cleanup(const EVP_CIPHER* c))(EVP_CIPHER_CTX*) { return c->cleanup; }
int (*EVP_CIPHER_app_get_param_writer(const EVP_CIPHER* c))(EVP_CIPHER_CTX*, struct asn1_type_st*) {
    return c->set_asn1_parameters;
}
int (*EVP_CIPHER_app_get_param_reader(const EVP_CIPHER* c))(EVP_CIPHER_CTX*, struct asn1_type_st*) {
    return c->get_asn1_parameters;
}
int (*EVP_CIPHER_app_get_ctrl(const EVP_CIPHER* c))(EVP_CIPHER_CTX*, int, int, void*) { return c->ctrl; }

}  // extern "C"

// Each slot line gives the same name for both arguments, so renaming a function means changing
// both places.
TAMZEL_SLOT(EVP_CIPHER_base_nid_of, EVP_CIPHER_base_nid_of);
TAMZEL_SLOT(EVP_CIPHER_nid_of, EVP_CIPHER_nid_of);
TAMZEL_SLOT(EVP_MD_nid_of, EVP_MD_nid_of);
TAMZEL_SLOT(EVP_MD_CTX_raise_flags, EVP_MD_CTX_raise_flags);
TAMZEL_SLOT(EVP_CIPHER_iv_length_of, EVP_CIPHER_iv_length_of);
TAMZEL_SLOT(EVP_CIPHER_block_size_of, EVP_CIPHER_block_size_of);
TAMZEL_SLOT(EVP_MD_get_size, EVP_MD_get_size);
TAMZEL_SLOT(EVP_MD_CTX_has_flags, EVP_MD_CTX_has_flags);
TAMZEL_SLOT(EVP_MD_signature_nid_of, EVP_MD_signature_nid_of);
TAMZEL_SLOT(EVP_MD_CTX_drop_flags, EVP_MD_CTX_drop_flags);
TAMZEL_SLOT(EVP_CIPHER_flags_of, EVP_CIPHER_flags_of);
TAMZEL_SLOT(EVP_CIPHER_key_length_of, EVP_CIPHER_key_length_of);
TAMZEL_SLOT(EVP_MD_get_block_size, EVP_MD_get_block_size);
TAMZEL_SLOT(EVP_MD_CTX_requested_md, EVP_MD_CTX_requested_md);
TAMZEL_SLOT(EVP_MD_flags_of, EVP_MD_flags_of);
TAMZEL_SLOT(EVP_CIPHER_method_data_size_of, EVP_CIPHER_method_data_size_of);
TAMZEL_SLOT(EVP_CIPHER_app_dup, EVP_CIPHER_app_dup);
TAMZEL_SLOT(EVP_CIPHER_app_free, EVP_CIPHER_app_free);
TAMZEL_SLOT(EVP_CIPHER_app_get_cleanup, EVP_CIPHER_app_get_cleanup);
TAMZEL_SLOT(EVP_CIPHER_app_get_ctrl, EVP_CIPHER_app_get_ctrl);
TAMZEL_SLOT(EVP_CIPHER_app_get_do_cipher, EVP_CIPHER_app_get_do_cipher);
TAMZEL_SLOT(EVP_CIPHER_app_get_param_reader, EVP_CIPHER_app_get_param_reader);
TAMZEL_SLOT(EVP_CIPHER_app_get_init, EVP_CIPHER_app_get_init);
TAMZEL_SLOT(EVP_CIPHER_app_get_param_writer, EVP_CIPHER_app_get_param_writer);
TAMZEL_SLOT(EVP_CIPHER_app_new, EVP_CIPHER_app_new);
TAMZEL_SLOT(EVP_CIPHER_app_set_cleanup, EVP_CIPHER_app_set_cleanup);
TAMZEL_SLOT(EVP_CIPHER_app_set_ctrl, EVP_CIPHER_app_set_ctrl);
TAMZEL_SLOT(EVP_CIPHER_app_set_do_cipher, EVP_CIPHER_app_set_do_cipher);
TAMZEL_SLOT(EVP_CIPHER_app_set_flags, EVP_CIPHER_app_set_flags);
TAMZEL_SLOT(EVP_CIPHER_app_set_param_reader, EVP_CIPHER_app_set_param_reader);
TAMZEL_SLOT(EVP_CIPHER_app_set_data_size, EVP_CIPHER_app_set_data_size);
TAMZEL_SLOT(EVP_CIPHER_app_set_init, EVP_CIPHER_app_set_init);
TAMZEL_SLOT(EVP_CIPHER_app_set_iv_length, EVP_CIPHER_app_set_iv_length);
TAMZEL_SLOT(EVP_CIPHER_app_set_param_writer, EVP_CIPHER_app_set_param_writer);
TAMZEL_SLOT(EVP_MD_CTX_method_data_of, EVP_MD_CTX_method_data_of);
TAMZEL_SLOT(EVP_MD_CTX_pkey_ctx_of, EVP_MD_CTX_pkey_ctx_of);
TAMZEL_SLOT(EVP_MD_CTX_assign_update_fn, EVP_MD_CTX_assign_update_fn);
TAMZEL_SLOT(EVP_MD_CTX_update_fn_of, EVP_MD_CTX_update_fn_of);
TAMZEL_SLOT(EVP_MD_app_dup, EVP_MD_app_dup);
TAMZEL_SLOT(EVP_MD_app_free, EVP_MD_app_free);
TAMZEL_SLOT(EVP_MD_app_get_data_size, EVP_MD_app_get_data_size);
TAMZEL_SLOT(EVP_MD_app_get_cleanup, EVP_MD_app_get_cleanup);
TAMZEL_SLOT(EVP_MD_app_get_copy, EVP_MD_app_get_copy);
TAMZEL_SLOT(EVP_MD_app_get_ctrl, EVP_MD_app_get_ctrl);
TAMZEL_SLOT(EVP_MD_app_get_final, EVP_MD_app_get_final);
TAMZEL_SLOT(EVP_MD_app_get_flags, EVP_MD_app_get_flags);
TAMZEL_SLOT(EVP_MD_app_get_init, EVP_MD_app_get_init);
TAMZEL_SLOT(EVP_MD_app_get_block_size, EVP_MD_app_get_block_size);
TAMZEL_SLOT(EVP_MD_app_get_output_size, EVP_MD_app_get_output_size);
TAMZEL_SLOT(EVP_MD_app_get_update, EVP_MD_app_get_update);
TAMZEL_SLOT(EVP_MD_app_new, EVP_MD_app_new);
TAMZEL_SLOT(EVP_MD_app_set_data_size, EVP_MD_app_set_data_size);
TAMZEL_SLOT(EVP_MD_app_set_cleanup, EVP_MD_app_set_cleanup);
TAMZEL_SLOT(EVP_MD_app_set_copy, EVP_MD_app_set_copy);
TAMZEL_SLOT(EVP_MD_app_set_ctrl, EVP_MD_app_set_ctrl);
TAMZEL_SLOT(EVP_MD_app_set_final, EVP_MD_app_set_final);
TAMZEL_SLOT(EVP_MD_app_set_flags, EVP_MD_app_set_flags);
TAMZEL_SLOT(EVP_MD_app_set_init, EVP_MD_app_set_init);
TAMZEL_SLOT(EVP_MD_app_set_block_size, EVP_MD_app_set_block_size);
TAMZEL_SLOT(EVP_MD_app_set_output_size, EVP_MD_app_set_output_size);
TAMZEL_SLOT(EVP_MD_app_set_update, EVP_MD_app_set_update);
TAMZEL_SLOT(EVP_MD_CTX_attach_pkey_ctx, EVP_MD_CTX_attach_pkey_ctx);
TAMZEL_SLOT(EVP_CIPHER_mode_of, EVP_CIPHER_mode_of);
TAMZEL_SLOT(EVP_MD_name_of, EVP_MD_name_of);
TAMZEL_SLOT(EVP_CIPHER_name_of, EVP_CIPHER_name_of);
TAMZEL_SLOT(EVP_MD_provider_of, EVP_MD_provider_of);
TAMZEL_SLOT(EVP_CIPHER_provider_of, EVP_CIPHER_provider_of);
TAMZEL_SLOT(EVP_CIPHER_matches_name, EVP_CIPHER_matches_name);
TAMZEL_SLOT(EVP_MD_matches_name, EVP_MD_matches_name);
TAMZEL_SLOT(EVP_MD_each_name, EVP_MD_each_name);
TAMZEL_SLOT(EVP_CIPHER_each_name, EVP_CIPHER_each_name);
TAMZEL_SLOT(EVP_MD_description_of, EVP_MD_description_of);
TAMZEL_SLOT(EVP_CIPHER_description_of, EVP_CIPHER_description_of);
TAMZEL_SLOT(EVP_MD_CTX_md_of, EVP_MD_CTX_md_of);
TAMZEL_SLOT(EVP_MD_CTX_md_ref, EVP_MD_CTX_md_ref);
