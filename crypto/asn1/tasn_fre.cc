// Release of values: reference counts, embedded records, saved encodings,
// and fields freed in reverse order so a selector outlives its field.
#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "varnel/stack.h"

namespace {
using tamzel::asn1::item_of;
using tamzel::asn1::raise_event;
}  // namespace

extern "C" {

// Frees a value by following its item description. asn1_field_release deals with one field or
// list, asn1_item_embed_release with a whole item and asn1_primitive_release with leaves; the
// first two call each other down the tree. When embed is set, the contents are released but the
// record's memory stays with its parent. Records freed here have their pointer set to null.
void asn1_field_release(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt) {
    int embed = (tt->flags & ASN1_FIELD_EMBEDDED) != 0;
    ASN1_VALUE* tval;
    if (embed) {
        tval = reinterpret_cast<ASN1_VALUE*>(pval);
        pval = &tval;
    }
    if (tt->flags & ASN1_FIELD_SK_MASK) {
        auto* sk = reinterpret_cast<VARNEL_PTR_STACK*>(*pval);
        for (int i = 0; i < VARNEL_sk_count(sk); i++) {
            auto* vtmp = static_cast<ASN1_VALUE*>(VARNEL_sk_value(sk, i));
            asn1_item_embed_release(&vtmp, item_of(tt), embed);
        }
        VARNEL_sk_release(sk);
        *pval = nullptr;
    } else {
        asn1_item_embed_release(pval, item_of(tt), embed);
    }
}

// Releases a leaf. Hooks, when present, replace the built-in code entirely. A null item stands for
// the inside of an ANY, whose stored type then picks the case.
void asn1_primitive_release(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed) {
    if (it != nullptr && it->hooks != nullptr) {
        const auto* pf = static_cast<const ASN1_PRIM_HOOKS*>(it->hooks);
        if (embed) {
            if (pf->clear != nullptr)
                tamzel::call(pf->clear, pval, it);
        } else if (pf->release != nullptr) {
            tamzel::call(pf->release, pval, it);
        }
        return;
    }
    int utype;
    ASN1_TYPE* typ = nullptr;
    if (it == nullptr) {
        // The inside of an ANY: its own type decides.
        typ = reinterpret_cast<ASN1_TYPE*>(*pval);
        utype = typ->type;
        pval = reinterpret_cast<ASN1_VALUE**>(&typ->value.ptr);
        if (*pval == nullptr)
            return;
    } else if (it->kind == ASN1_KIND_MULTISTRING) {
        // -1 matches no case below, so a multistring reaches the string branch whatever its type.
        utype = -1;
        if (*pval == nullptr)
            return;
    } else {
        utype = it->tag;
        if (utype != V_ASN1_BOOLEAN && *pval == nullptr)
            return;
    }
    switch (utype) {
    case V_ASN1_OBJECT:
        ASN1_OBJECT_destroy(reinterpret_cast<ASN1_OBJECT*>(*pval));
        break;
    case V_ASN1_BOOLEAN:
        // The int owns no memory, so it is only reset: to the item's default, or to -1 inside an
        // ANY.
        if (it != nullptr)
            *reinterpret_cast<int*>(pval) = it->value_size;
        else
            *reinterpret_cast<int*>(pval) = -1;
        return;
    // The pointer is just the marker 1 set by asn1_primitive_new, so there is nothing to free.
    case V_ASN1_NULL:
        break;
    case V_ASN1_ANY:
        // The contents go first, because their type is read from the ANY that the next line frees.
        asn1_primitive_release(pval, nullptr, 0);
        VARL_free(*pval);
        break;
    default:
        ASN1_STRING_release_embedded(reinterpret_cast<ASN1_STRING*>(*pval), embed);
        break;
    }
    *pval = nullptr;
}

void asn1_item_embed_release(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed) {
    if (pval == nullptr)
        return;
    if (it->kind != ASN1_KIND_PRIMITIVE && *pval == nullptr)
        return;
    switch (it->kind) {
    case ASN1_KIND_PRIMITIVE:
        if (it->fields != nullptr) {
            asn1_field_release(pval, it->fields);
            return;
        }
        asn1_primitive_release(pval, it, embed);
        return;
    case ASN1_KIND_MULTISTRING:
        asn1_primitive_release(pval, it, embed);
        return;
    case ASN1_KIND_EXTERN: {
        const auto* ef = static_cast<const ASN1_EXTERN_HOOKS*>(it->hooks);
        if (ef != nullptr && ef->release != nullptr)
            tamzel::call(ef->release, pval, it);
        return;
    }
    case ASN1_KIND_CHOICE: {
        // An answer of 2 means the hook has dealt with the value itself.
        if (raise_event(ASN1_EVENT_FREE_BEFORE, pval, it, nullptr) == 2)
            return;
        int i = varl_asn1_choice_get(pval, it);
        if (i >= 0 && i < it->field_count) {
            const ASN1_FIELD_DEF* tt = &it->fields[i];
            asn1_field_release(varl_asn1_field_address(pval, tt), tt);
        }
        raise_event(ASN1_EVENT_FREE_AFTER, pval, it, nullptr);
        break;
    }
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        // Gives up one reference; a non-zero result leaves the record whole for its other holders.
        if (varl_asn1_do_lock(pval, -1, it) != 0)
            return;
        if (raise_event(ASN1_EVENT_FREE_BEFORE, pval, it, nullptr) == 2)
            return;
        varl_asn1_saved_encoding_drop(pval, it);
        // With 3 fields, f takes the values 2, 1, 0.
        for (int32_t f = it->field_count; f-- > 0;) {
            // No matching field just means there is nothing to free here.
            const ASN1_FIELD_DEF* seqtt = varl_asn1_do_adb(*pval, &it->fields[f], 0);
            if (seqtt == nullptr)
                continue;
            asn1_field_release(varl_asn1_field_address(pval, seqtt), seqtt);
        }
        raise_event(ASN1_EVENT_FREE_AFTER, pval, it, nullptr);
        break;
    }
    default:
        return;
    }
    // An embedded record is part of its parent's allocation and cannot be freed alone.
    if (!embed) {
        VARL_free(*pval);
        *pval = nullptr;
    }
}

// Works on a copy of the pointer, so the caller's own is unchanged and must not be used
// afterwards.
void ASN1_item_release(ASN1_VALUE* val, const ASN1_ITEM_DEF* it) { asn1_item_embed_release(&val, it, 0); }

void ASN1_item_release_in_place(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) { asn1_item_embed_release(pval, it, 0); }

}  // extern "C"
