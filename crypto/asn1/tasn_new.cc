// Construction of values: every mandatory field gets an empty value of its
// type, OPTIONAL fields start absent.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/objects.h"
#include "varnel/stack.h"

namespace {

using tamzel::asn1::item_of;
using tamzel::asn1::raise_event;

// Builds empty values from item descriptions. embed_new makes an item according to its kind and
// calls template_new for each field, which calls embed_new again for mandatory nested items;
// asn1_primitive_new makes the leaves, and asn1_item_clear puts a slot in its absent state. The
// exported functions are thin entries that choose the library context and whether the value is
// about to be decoded into. If a field fails, the release code undoes the whole record, which
// relies on new records starting as zero octets.
int new_record(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed) {
    if (embed) {
        std::memset(*pval, 0, static_cast<size_t>(it->value_size));
        return 1;
    }
    *pval = static_cast<ASN1_VALUE*>(VARL_zalloc(static_cast<size_t>(it->value_size)));
    return *pval != nullptr;
}

// Gives a slot its absent state. A list or a selected field becomes null; otherwise the item
// decides, since a BOOLEAN needs its default and not null.
void template_clear(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt) {
    if (tt->flags & (ASN1_FIELD_SELECT_MASK | ASN1_FIELD_SK_MASK))
        *pval = nullptr;
    else
        asn1_item_clear(pval, item_of(tt));
}

}  // namespace

// Shared by construction and release. A missing callback gives 1, meaning go on. Callers take 2 to
// mean that the hook did the work itself, and construction takes 0 as failure.
int tamzel::asn1::raise_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, void* arg) {
    const auto* hooks = static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
    if (hooks == nullptr || hooks->callback == nullptr)
        return 1;
    return tamzel::call(hooks->callback, event, pval, it, arg);
}

extern "C" {

// Overwrites the slot without freeing what it held, so a slot that still owns a value must be
// released first.
void asn1_item_clear(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    switch (it->kind) {
    case ASN1_KIND_EXTERN: {
        const auto* ef = static_cast<const ASN1_EXTERN_HOOKS*>(it->hooks);
        if (ef != nullptr && ef->clear != nullptr)
            tamzel::call(ef->clear, pval, it);
        else
            *pval = nullptr;
        break;
    }
    case ASN1_KIND_PRIMITIVE:
        if (it->fields != nullptr) {
            template_clear(pval, it->fields);
        } else if (it->hooks != nullptr) {
            const auto* pf = static_cast<const ASN1_PRIM_HOOKS*>(it->hooks);
            if (pf->clear != nullptr)
                tamzel::call(pf->clear, pval, it);
            else
                *pval = nullptr;
        } else if (it->tag == V_ASN1_BOOLEAN) {
            *reinterpret_cast<int*>(pval) = it->value_size;
        } else {
            *pval = nullptr;
        }
        break;
    default:
        *pval = nullptr;
        break;
    }
}

// Makes a leaf. Of the hooks, create serves separate values and clear serves embedded ones; if the
// one needed is null, the built-in types below are used.
int asn1_primitive_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed) {
    if (it->hooks != nullptr) {
        const auto* pf = static_cast<const ASN1_PRIM_HOOKS*>(it->hooks);
        if (embed) {
            if (pf->clear != nullptr) {
                tamzel::call(pf->clear, pval, it);
                return 1;
            }
        } else if (pf->create != nullptr) {
            return tamzel::call(pf->create, pval, it);
        }
    }
    // -1 leads to the default branch, where a multistring gets a string whose type is not chosen
    // yet.
    int utype = it->kind == ASN1_KIND_MULTISTRING ? -1 : it->tag;
    switch (utype) {
    case V_ASN1_OBJECT:
        *pval = reinterpret_cast<ASN1_VALUE*>(OBJ_nid2obj(NID_undef));
        return 1;
    case V_ASN1_BOOLEAN:
        *reinterpret_cast<int*>(pval) = it->value_size;
        return 1;
    // NULL has no contents, so 1 serves as a non-null marker; the encoder would take a null
    // pointer as an absent value.
    case V_ASN1_NULL:
        *pval = reinterpret_cast<ASN1_VALUE*>(1);
        return 1;
    case V_ASN1_ANY: {
        auto* typ = static_cast<ASN1_TYPE*>(VARL_malloc(sizeof(ASN1_TYPE)));
        if (typ == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // Type -1 marks an ANY that holds nothing, which the encoder omits. The memory comes unset
        // from the allocator, so both members must be written.
        typ->value.ptr = nullptr;
        typ->type = -1;
        *pval = reinterpret_cast<ASN1_VALUE*>(typ);
        return 1;
    }
    default:
        // The string's memory belongs to the parent, so it is only initialised, and the flag
        // records that.
        if (embed) {
            auto* str = reinterpret_cast<ASN1_STRING*>(*pval);
            std::memset(str, 0, sizeof *str);
            str->type = utype;
            str->flags = ASN1_STRING_FLAG_EMBED;
            return 1;
        }
        ASN1_STRING* str = ASN1_STRING_type_new(utype);
        if (str == nullptr)
            return 0;
        if (it->kind == ASN1_KIND_MULTISTRING)
            str->flags |= ASN1_STRING_FLAG_MSTRING;
        *pval = reinterpret_cast<ASN1_VALUE*>(str);
        return 1;
    }
}

}  // extern "C"

namespace {

int embed_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
              bool to_decode);

// With to_decode, a field of an external type is left for its decoder,
// which makes the value from what it reads (so nothing is made only to be
// replaced).
int template_new(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                 bool to_decode) {
    // An embedded field's address is the record itself; tval supplies the pointer level that the
    // callees expect.
    int embed = (tt->flags & ASN1_FIELD_EMBEDDED) != 0;
    ASN1_VALUE* tval;
    if (embed) {
        tval = reinterpret_cast<ASN1_VALUE*>(pval);
        pval = &tval;
    }
    // Tested first, so an optional list or record starts absent and not empty.
    if (tt->flags & ASN1_FIELD_OPTIONAL) {
        template_clear(pval, tt);
        return 1;
    }
    // The type of this field depends on a selector that has no final value yet, so nothing can be
    // made.
    if (tt->flags & ASN1_FIELD_SELECT_MASK) {
        *pval = nullptr;
        return 1;
    }
    // A mandatory list starts as an empty stack, which encodes as a list without elements; a null
    // one would be left out.
    if (tt->flags & ASN1_FIELD_SK_MASK) {
        VARNEL_PTR_STACK* sk = VARNEL_sk_create_empty();
        if (sk == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        *pval = reinterpret_cast<ASN1_VALUE*>(sk);
        return 1;
    }
    const ASN1_ITEM_DEF* item = item_of(tt);
    // An embedded value is still made here, because clearing it would only reset the local tval
    // and leave the record's memory without setup.
    if (to_decode && !embed && item->kind == ASN1_KIND_EXTERN) {
        asn1_item_clear(pval, item);
        return 1;
    }
    return embed_new(pval, item, embed, libctx, propq, to_decode);
}

// Makes an item by kind, returning 1 or 0. With embed set, *pval already points to memory inside
// the parent; otherwise the new pointer is stored there.
int embed_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
              bool to_decode) {
    switch (it->kind) {
    case ASN1_KIND_EXTERN: {
        const auto* ef = static_cast<const ASN1_EXTERN_HOOKS*>(it->hooks);
        // Starting at 1 lets an external type without a create hook succeed with *pval untouched.
        int ok = 1;
        if (ef != nullptr && ef->create_ex != nullptr)
            ok = tamzel::call(ef->create_ex, pval, it, libctx, propq);
        else if (ef != nullptr && ef->create != nullptr)
            ok = tamzel::call(ef->create, pval, it);
        if (!ok) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        return 1;
    }
    case ASN1_KIND_PRIMITIVE:
        if (it->fields != nullptr) {
            if (!template_new(pval, it->fields, libctx, propq, to_decode))
                return 0;
            return 1;
        }
        // A primitive without a field list is a plain leaf and shares the multistring code.
        [[fallthrough]];
    case ASN1_KIND_MULTISTRING:
        if (!asn1_primitive_new(pval, it, embed)) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        return 1;
    case ASN1_KIND_CHOICE:
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        int i = raise_event(ASN1_EVENT_NEW_BEFORE, pval, it, nullptr);
        if (i == 0) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_AUX_ERROR);
            return 0;
        }
        // The hook has built the value itself, so the remaining steps, the after event included,
        // are skipped.
        if (i == 2)
            return 1;
        if (!new_record(pval, it, embed)) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (it->kind == ASN1_KIND_CHOICE) {
            // -1 lies outside the range 0 to field_count - 1, so the encoder and the release code
            // find no chosen field.
            varl_asn1_choice_set(pval, -1, it);
        } else {
            // The reference count is set up before the fields, because the release code used on
            // later failures counts it down. If this step fails only the bare record exists, so it
            // is freed directly.
            if (varl_asn1_do_lock(pval, 0, it) < 0) {
                if (!embed) {
                    VARL_free(*pval);
                    *pval = nullptr;
                }
                return 0;
            }
            varl_asn1_saved_encoding_init(pval, it);
            for (int32_t f = 0; f < it->field_count; f++) {
                const ASN1_FIELD_DEF* tt = &it->fields[f];
                if (!template_new(varl_asn1_field_address(pval, tt), tt, libctx, propq, to_decode)) {
                    // Fields not reached yet are still zero from new_record, so the release code
                    // can walk the whole field table.
                    asn1_item_embed_release(pval, it, embed);
                    VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
                    return 0;
                }
            }
        }
        // The value is complete by now, so a refusal is undone by a full release.
        if (!raise_event(ASN1_EVENT_NEW_AFTER, pval, it, nullptr)) {
            asn1_item_embed_release(pval, it, embed);
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_AUX_ERROR);
            return 0;
        }
        return 1;
    }
    default:
        return 1;
    }
}

}  // namespace

extern "C" {

int asn1_template_new(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return template_new(pval, tt, libctx, propq, false);
}

int asn1_item_embed_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed, VARL_LIBRARY_CONTEXT* libctx,
                        const char* propq) {
    return embed_new(pval, it, embed, libctx, propq, false);
}

int varl_asn1_item_create_in_place_ex(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, VARL_LIBRARY_CONTEXT* libctx,
                                      const char* propq) {
    return asn1_item_embed_new(pval, it, 0, libctx, propq);
}

// For a caller about to decode into the value. Nested external fields are only cleared, but an
// external top item is still created, since the check sits in template_new.
int varl_asn1_item_create_to_decode(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, VARL_LIBRARY_CONTEXT* libctx,
                                    const char* propq) {
    return embed_new(pval, it, 0, libctx, propq, true);
}

int ASN1_item_create_in_place(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    return asn1_item_embed_new(pval, it, 0, nullptr, nullptr);
}

// Returns null on failure; otherwise the caller owns the value and gives it back through
// ASN1_item_release.
ASN1_VALUE* ASN1_item_create_ex(const ASN1_ITEM_DEF* it, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    ASN1_VALUE* ret = nullptr;
    if (!asn1_item_embed_new(&ret, it, 0, libctx, propq))
        return nullptr;
    return ret;
}

ASN1_VALUE* ASN1_item_create(const ASN1_ITEM_DEF* it) { return ASN1_item_create_ex(it, nullptr, nullptr); }

}  // extern "C"
