// Run-time support of the type descriptors: CHOICE selectors, field slots,
// reference counts, saved encodings and fields chosen by another field.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"

namespace {

// Follows the slot to the record so that byte offsets can be added; *pval must already point to a
// record.
unsigned char* record_of(ASN1_VALUE** pval) { return reinterpret_cast<unsigned char*>(*pval); }

// The hooks pointer has a different type for each kind of item, so it is cast only after the kind
// is known to be a sequence.
const ASN1_SEQ_HOOKS* seq_hooks(const ASN1_ITEM_DEF* it) {
    if (it->kind != ASN1_KIND_SEQUENCE && it->kind != ASN1_KIND_NDEF_SEQUENCE)
        return nullptr;
    return static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
}

// Returns null when there is no record yet or when the item does not keep its encoding. The save,
// reuse, init and drop functions all rely on this to do nothing for other types.
ASN1_SAVED_ENCODING* saved_encoding(const ASN1_VALUE* const* pval, const ASN1_ITEM_DEF* it) {
    const ASN1_SEQ_HOOKS* hooks = seq_hooks(it);
    if (pval == nullptr || *pval == nullptr || hooks == nullptr || !(hooks->flags & ASN1_HOOK_KEEP_ENCODING))
        return nullptr;
    auto* rec = reinterpret_cast<unsigned char*>(const_cast<ASN1_VALUE*>(*pval));
    return reinterpret_cast<ASN1_SAVED_ENCODING*>(rec + hooks->enc_offset);
}

}  // namespace

extern "C" {

// For a CHOICE, the item's tag member is the byte offset of the selector inside the record and not
// a tag. The selector is copied out as 32 bits.
int varl_asn1_choice_get(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    int32_t sel;
    std::memcpy(&sel, record_of(pval) + it->tag, sizeof sel);
    return sel;
}

int varl_asn1_choice_get_const(const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    return varl_asn1_choice_get(const_cast<ASN1_VALUE**>(pval), it);
}

// Hands back the previous selector, so a caller can still tell which alternative was in use.
int varl_asn1_choice_set(ASN1_VALUE** pval, int value, const ASN1_ITEM_DEF* it) {
    int32_t old;
    int32_t v = value;
    unsigned char* at = record_of(pval) + it->tag;
    std::memcpy(&old, at, sizeof old);
    std::memcpy(at, &v, sizeof v);
    return old;
}

// Gives the address of the field inside the record, not its content. For an embedded field that
// address is the nested record itself.
ASN1_VALUE** varl_asn1_field_address(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt) {
    return reinterpret_cast<ASN1_VALUE**>(record_of(pval) + tt->offset);
}

const ASN1_VALUE** varl_asn1_field_address_const(const ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt) {
    return const_cast<const ASN1_VALUE**>(varl_asn1_field_address(const_cast<ASN1_VALUE**>(pval), tt));
}

// An op of 0 sets the count to 1 and creates the lock; 1 and -1 change the count and return its
// new value. A result of 0 means either that the type keeps no count or that the last reference is
// gone, and -1 means failure.
int varl_asn1_do_lock(ASN1_VALUE** pval, int op, const ASN1_ITEM_DEF* it) {
    const ASN1_SEQ_HOOKS* hooks = seq_hooks(it);
    if (hooks == nullptr || !(hooks->flags & ASN1_HOOK_REFCOUNT))
        return 0;
    unsigned char* rec = record_of(pval);
    auto* count = reinterpret_cast<int*>(rec + hooks->refcount_offset);
    auto** lock = reinterpret_cast<CRYPTO_SHARED_LOCK**>(rec + hooks->lock_offset);
    if (op == 0) {
        *count = 1;
        *lock = CRYPTO_lock_create();
        if (*lock == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        return 1;
    }
    if (op != 1 && op != -1)
        return -1;
    int ret = 0;
    if (*lock == nullptr || !CRYPTO_locked_add(count, op, &ret, *lock))
        return -1;
    // The lock lives only as long as the count, so the drop from 1 to 0 destroys it. The record
    // itself is left to the caller.
    if (ret == 0) {
        CRYPTO_lock_destroy(*lock);
        *lock = nullptr;
    }
    return ret;
}

// Replaces the saved copy. The old buffer is freed before the new bytes are read, so in must not
// point into it. Types that keep no encoding report success.
int varl_asn1_enc_save(ASN1_VALUE** pval, const unsigned char* in, int inlen, const ASN1_ITEM_DEF* it) {
    ASN1_SAVED_ENCODING* enc = saved_encoding(pval, it);
    if (enc == nullptr)
        return 1;
    VARL_free(enc->enc);
    enc->enc = nullptr;
    enc->len = 0;
    // Marked modified until the copy is complete, so a failure below leaves a state that
    // varl_asn1_saved_encoding_reuse refuses to use.
    enc->modified = 1;
    if (inlen <= 0)
        return 0;
    enc->enc = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(inlen)));
    if (enc->enc == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memcpy(enc->enc, in, static_cast<size_t>(inlen));
    enc->len = inlen;
    enc->modified = 0;
    return 1;
}

// Returns 0 when there is nothing usable, and the caller must then encode afresh. With a null out
// only the length is reported; otherwise *out must have room for it and is moved past the copied
// bytes.
int varl_asn1_saved_encoding_reuse(int* len, unsigned char** out, const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    const ASN1_SAVED_ENCODING* enc = saved_encoding(pval, it);
    if (enc == nullptr || enc->modified != 0)
        return 0;
    if (out != nullptr) {
        std::memcpy(*out, enc->enc, static_cast<size_t>(enc->len));
        *out += enc->len;
    }
    if (len != nullptr)
        *len = enc->len;
    return 1;
}

// For a fresh record whose members are not yet meaningful: the pointer is overwritten without
// being freed, so a record that already holds a copy needs varl_asn1_saved_encoding_drop instead.
void varl_asn1_saved_encoding_init(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    ASN1_SAVED_ENCODING* enc = saved_encoding(pval, it);
    if (enc == nullptr)
        return;
    enc->enc = nullptr;
    enc->len = 0;
    enc->modified = 1;
}

void varl_asn1_saved_encoding_drop(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    ASN1_SAVED_ENCODING* enc = saved_encoding(pval, it);
    if (enc == nullptr)
        return;
    VARL_free(enc->enc);
    enc->enc = nullptr;
    enc->len = 0;
    enc->modified = 1;
}

// Finds the real field for one whose type depends on another member. The selector member must
// already be filled in, because its value decides the row; a field without select flags is
// returned as it is.
const ASN1_FIELD_DEF* varl_asn1_do_adb(const ASN1_VALUE* val, const ASN1_FIELD_DEF* tt, int nullerr) {
    if (!(tt->flags & ASN1_FIELD_SELECT_MASK))
        return tt;
    const ASN1_SELECTOR_DEF* adb = tamzel::call(tt->type.selector);
    const auto* rec = reinterpret_cast<const unsigned char*>(val);
    const void* sfld;
    std::memcpy(&sfld, rec + adb->selector_offset, sizeof sfld);
    if (sfld == nullptr) {
        if (adb->absent_field != nullptr)
            return adb->absent_field;
    } else {
        long selector;
        if (tt->flags & ASN1_FIELD_SELECT_BY_OBJECT)
            selector = OBJ_object_to_nid(static_cast<const ASN1_OBJECT*>(sfld));
        else
            selector = ASN1_INTEGER_value(static_cast<const ASN1_INTEGER*>(sfld));
        // The callback receives the selector by address and may change it before the rows are
        // searched. Its refusal raises an error even when nullerr is 0.
        if (adb->callback != nullptr && !tamzel::call(adb->callback, &selector)) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
            return nullptr;
        }
        // The first matching row wins, so a later row with the same value is never reached.
        for (int32_t i = 0; i < adb->row_count; i++)
            if (adb->rows[i].value == selector)
                return &adb->rows[i].field;
        if (adb->default_field != nullptr)
            return adb->default_field;
    }
    // An absent selector without an absent field, or no row and no default.
    if (nullerr)
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
    return nullptr;
}

// The tag number is the index: 3 gives 0x400 and 4 gives 0x200. Several tags share a bit, such as
// 7, 8 and 9 with 0x1000, so a bit cannot be turned back into a tag. Zero is returned both for
// tags outside 0 to 30 and for those without a bit.
unsigned long ASN1_tag_to_bit(int tag) {
    static constexpr unsigned long kBits[31] = {
        0,      0,      0,      0x400,  0x200, 0,      0,     0x1000, 0x1000, 0x1000, 0,
        0x1000, 0x2000, 0x1000, 0x1000, 0x1000, 0x10000, 0,   0x1,    0x2,    0x4,    0x8,
        0x10,   0x4000, 0x8000, 0x20,   0x40,   0x80,  0x100, 0x1000, 0x800};
    if (tag < 0 || tag > 30)
        return 0;
    return kBits[tag];
}

}  // extern "C"
