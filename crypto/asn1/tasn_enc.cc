// The template encoder: DER (X.690 10), SET OF in DER order, and the
// indefinite forms for streaming. One code path measures and writes.
#include <algorithm>
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/stack.h"

namespace {

using tamzel::asn1::item_of;

// Turns a value into its encoding by walking its item description. ASN1_item_ex_i2d picks the rule
// by kind, asn1_template_ex_i2d handles one field with its tags and repeats, and
// asn1_primitive_encode handles the leaves; they recurse through ASN1_item_ex_i2d. A null out asks
// for the length alone, otherwise octets go to *out, which moves past them. Headers carry lengths,
// so sequences, lists and explicit tags measure their contents before writing them, and the value
// must not change between the two passes. The streaming flag travels down inside the class
// argument.
constexpr int kStream = ASN1_FIELD_STREAMED;
// Largest int; length sums are checked against it before the addition, since signed overflow is
// undefined.
constexpr int kMax = 0x7fffffff;

// Runs the item's encode hook and returns its answer. An item with no hooks, or with the chosen
// callback unset, gives 1 so that encoding goes on. The flag decides which callback member is
// read.
int event(int ev, const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    const auto* hooks = static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
    if (hooks == nullptr)
        return 1;
    if (hooks->flags & ASN1_HOOK_CONST_CALLBACK) {
        if (hooks->const_callback == nullptr)
            return 1;
        return tamzel::call(hooks->const_callback, ev, pval, it, static_cast<void*>(nullptr));
    }
    if (hooks->callback == nullptr)
        return 1;
    return tamzel::call(hooks->callback, ev, const_cast<ASN1_VALUE**>(pval), it, static_cast<void*>(nullptr));
}

int asn1_template_ex_i2d(const ASN1_VALUE** pval, unsigned char** out, const ASN1_FIELD_DEF* tt, int tag, int iclass);

// One encoded member of a SET OF during sorting. data points into the scratch buffer of
// asn1_set_seq_out and is not owned; field keeps the stack entry the octets came from, so the
// stack can be put in the same order.
struct Element {
    const unsigned char* data;
    int length;
    const ASN1_VALUE* field;
};

// Compares octets as unsigned values; if one encoding is a prefix of the other, the shorter goes
// first. So 02 01 05 comes before 02 01 07, and 04 01 61 before 04 02 61 61 because 01 is less
// than 02.
bool asn1_der_element_compare(const Element& a, const Element& b) {
    int cmplen = std::min(a.length, b.length);
    int i = std::memcmp(a.data, b.data, static_cast<size_t>(cmplen));
    if (i != 0)
        return i < 0;
    return a.length < b.length;
}

// Writes the elements; sort mode 0 keeps stack order, 1 sorts the output,
// 2 also stores the sorted order back into the stack.
bool asn1_set_seq_out(VARNEL_PTR_STACK* sk, unsigned char** out, int skcontlen, const ASN1_ITEM_DEF* item, int sortmode,
                      int iclass) {
    const int n = VARNEL_sk_count(sk);
    // Fewer than two elements need no ordering, so they go straight to out without scratch memory.
    if (sortmode == 0 || n < 2) {
        for (int i = 0; i < n; i++) {
            auto* skitem = static_cast<const ASN1_VALUE*>(VARNEL_sk_value(sk, i));
            if (ASN1_item_ex_i2d(&skitem, out, item, -1, iclass) < 0)
                return false;
        }
        return true;
    }
    auto* derlst = static_cast<Element*>(VARL_malloc(static_cast<size_t>(n) * sizeof(Element)));
    auto* tmpdat = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(skcontlen)));
    if (derlst == nullptr || tmpdat == nullptr) {
        VARL_free(derlst);
        VARL_free(tmpdat);
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return false;
    }
    unsigned char* p = tmpdat;
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        auto* skitem = static_cast<const ASN1_VALUE*>(VARNEL_sk_value(sk, i));
        // The start is taken before the call because encoding moves p. Elements of 3 and 5 octets
        // start at offsets 0 and 3.
        derlst[i].data = p;
        derlst[i].length = ASN1_item_ex_i2d(&skitem, &p, item, -1, iclass);
        derlst[i].field = skitem;
        // A failure ends the loop and leaves later records unset, so sorting and copying happen
        // only when ok holds.
        ok = derlst[i].length >= 0;
    }
    if (ok) {
        std::sort(derlst, derlst + n, asn1_der_element_compare);  // in place: no allocation
        p = *out;
        for (int i = 0; i < n; i++) {
            std::memcpy(p, derlst[i].data, static_cast<size_t>(derlst[i].length));
            p += derlst[i].length;
        }
        *out = p;
        if (sortmode == 2)
            for (int i = 0; i < n; i++)
                VARNEL_sk_set(sk, i, derlst[i].field);
    }
    VARL_free(derlst);
    VARL_free(tmpdat);
    return ok;
}

// Encodes one field in one of three ways: a stack as SET OF or SEQUENCE OF, an EXPLICIT field as
// an outer header around the complete item, and the rest by handing the item a replacement tag.
// tag is -1 when the caller imposes none.
int asn1_template_ex_i2d(const ASN1_VALUE** pval, unsigned char** out, const ASN1_FIELD_DEF* tt, int tag, int iclass) {
    const uint32_t flags = tt->flags;
    const ASN1_VALUE* tval;
    // An embedded record lies inside its parent, so the field's address is the record's address;
    // tval adds the pointer level that the code below expects.
    if (flags & ASN1_FIELD_EMBEDDED) {
        tval = reinterpret_cast<const ASN1_VALUE*>(pval);
        pval = &tval;
    }
    int ttag, tclass;
    if (flags & ASN1_FIELD_TAG_MASK) {
        // A field with its own tag cannot take a second one from the caller.
        if (tag != -1)
            return -1;
        ttag = tt->tag;
        tclass = flags & ASN1_FIELD_CLASS_MASK;
    } else if (tag != -1) {
        ttag = tag;
        tclass = iclass & ASN1_FIELD_CLASS_MASK;
    } else {
        ttag = -1;
        tclass = 0;
    }
    // The class now sits in tclass. The bits left in iclass, such as streaming, go on to nested
    // items without disturbing their class.
    iclass &= ~ASN1_FIELD_CLASS_MASK;
    // 2 selects the indefinite form and 1 the definite one; the field and the caller must both ask
    // for streaming.
    const int ndef = ((flags & kStream) && (iclass & kStream)) ? 2 : 1;
    const bool optional = (flags & ASN1_FIELD_OPTIONAL) != 0;

    if (flags & ASN1_FIELD_SK_MASK) {
        auto* sk = reinterpret_cast<VARNEL_PTR_STACK*>(const_cast<ASN1_VALUE*>(*pval));
        // A null stack is an absent field, while an existing empty stack still gets a header with
        // zero contents.
        if (sk == nullptr)
            return 0;
        int isset = 0;
        // isset is also the sort mode: SET OF alone gives 1, SET OF with SEQUENCE OF gives 2, and
        // SEQUENCE OF alone gives 0.
        if (flags & ASN1_FIELD_SET_OF)
            isset = (flags & ASN1_FIELD_SEQUENCE_OF) ? 2 : 1;
        int sktag, skaclass;
        // An implicit tag replaces the SET or SEQUENCE tag. With EXPLICIT the inner header keeps
        // the universal tag and ttag goes on the outer one.
        if (ttag != -1 && !(flags & ASN1_FIELD_EXPLICIT)) {
            sktag = ttag;
            skaclass = tclass;
        } else {
            skaclass = V_ASN1_UNIVERSAL;
            sktag = isset ? V_ASN1_SET : V_ASN1_SEQUENCE;
        }
        const ASN1_ITEM_DEF* item = item_of(tt);
        int skcontlen = 0;
        for (int i = 0; i < VARNEL_sk_count(sk); i++) {
            auto* skitem = static_cast<const ASN1_VALUE*>(VARNEL_sk_value(sk, i));
            int len = ASN1_item_ex_i2d(&skitem, nullptr, item, -1, iclass);
            if (len == -1 || skcontlen > kMax - len)
                return -1;
            // An element that encodes to nothing would vanish from the list, so it is an error
            // unless the field is OPTIONAL.
            if (len == 0 && !optional) {
                VARL_RAISE(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT);
                return -1;
            }
            skcontlen += len;
        }
        int sklen = ASN1_total_length(ndef, skcontlen, sktag);
        if (sklen == -1)
            return -1;
        // With EXPLICIT the whole inner encoding becomes the outer contents: in DER with low tag
        // numbers, 6 octets of elements make 8 with the inner header and 10 with the outer.
        int ret = (flags & ASN1_FIELD_EXPLICIT) ? ASN1_total_length(ndef, sklen, ttag) : sklen;
        if (out == nullptr || ret == -1)
            return ret;
        if (flags & ASN1_FIELD_EXPLICIT)
            ASN1_write_header(out, ndef, sklen, ttag, tclass);
        ASN1_write_header(out, ndef, skcontlen, sktag, skaclass);
        if (!asn1_set_seq_out(sk, out, skcontlen, item, isset, iclass))
            return -1;
        // One end marker closes the list and, with EXPLICIT, another closes the outer tag.
        if (ndef == 2) {
            ASN1_write_end_of_contents(out);
            if (flags & ASN1_FIELD_EXPLICIT)
                ASN1_write_end_of_contents(out);
        }
        return ret;
    }

    if (flags & ASN1_FIELD_EXPLICIT) {
        int i = ASN1_item_ex_i2d(pval, nullptr, item_of(tt), -1, iclass);
        if (i == 0) {
            if (optional)
                return 0;
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT);
            return -1;
        }
        if (i < 0)
            return -1;
        int ret = ASN1_total_length(ndef, i, ttag);
        if (out != nullptr && ret != -1) {
            ASN1_write_header(out, ndef, i, ttag, tclass);
            if (ASN1_item_ex_i2d(pval, out, item_of(tt), -1, iclass) < 0)
                return -1;
            if (ndef == 2)
                ASN1_write_end_of_contents(out);
        }
        return ret;
    }

    // The item writes its own header, using ttag or, when that is -1, its natural tag. The class
    // rejoins the flag bits here.
    int i = ASN1_item_ex_i2d(pval, out, item_of(tt), ttag, tclass | iclass);
    if (i == 0 && !optional) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT);
        return -1;
    }
    return i;
}

// Content octets: the length, -1 to omit, -2 for streamed content.
int asn1_primitive_content_encode(const ASN1_VALUE** pval, unsigned char* cout, int* putype, const ASN1_ITEM_DEF* it) {
    if (it->hooks != nullptr) {
        const auto* pf = static_cast<const ASN1_PRIM_HOOKS*>(it->hooks);
        if (pf->content_encode != nullptr)
            return tamzel::call(pf->content_encode, pval, cout, putype, it);
    }
    // A BOOLEAN is an int stored in the pointer's place, so a null test would mistake FALSE for an
    // absent value.
    if (!(it->kind == ASN1_KIND_PRIMITIVE && it->tag == V_ASN1_BOOLEAN) && *pval == nullptr)
        return -1;
    int utype;
    if (it->kind == ASN1_KIND_MULTISTRING) {
        // The type of a multistring is known only from the value, so it is reported through putype
        // and becomes the tag in asn1_primitive_encode.
        utype = reinterpret_cast<const ASN1_STRING*>(*pval)->type;
        *putype = utype;
    } else if (it->tag == V_ASN1_ANY) {
        const auto* typ = reinterpret_cast<const ASN1_TYPE*>(*pval);
        utype = typ->type;
        *putype = utype;
        // An ANY that holds nothing yet has no encoding: omitted.
        if (utype == -1)
            return -1;
        // From here pval addresses the value inside the ANY, so the switch can treat it like an
        // ordinary field.
        pval = const_cast<const ASN1_VALUE**>(reinterpret_cast<ASN1_VALUE* const*>(&typ->value.ptr));
        if (utype != V_ASN1_BOOLEAN && utype != V_ASN1_NULL && *pval == nullptr)
            return -1;
    } else {
        utype = *putype;
    }
    const unsigned char* cont;
    int len;
    unsigned char c;
    switch (utype) {
    case V_ASN1_OBJECT: {
        const auto* otmp = reinterpret_cast<const ASN1_OBJECT*>(*pval);
        cont = otmp->data;
        len = otmp->length;
        if (cont == nullptr || len == 0)
            return -1;
        break;
    }
    // Length 0 still gets a header, unlike -1, which omits the value.
    case V_ASN1_NULL:
        cont = nullptr;
        len = 0;
        break;
    case V_ASN1_BOOLEAN: {
        int tbool = *reinterpret_cast<const int*>(pval);
        if (tbool == -1)
            return -1;
        // value_size holds the default: above 0 for TRUE, 0 for FALSE, negative for none. With
        // value_size 0, a tbool of 0 returns -1 and the field disappears, while 255 is written as
        // the octet ff. An ANY has no default, so both values are written.
        if (it->tag != V_ASN1_ANY) {
            // A value equal to the DEFAULT is not written.
            if (tbool && it->value_size > 0)
                return -1;
            if (!tbool && it->value_size == 0)
                return -1;
        }
        c = static_cast<unsigned char>(tbool);
        cont = &c;
        len = 1;
        break;
    }
    case V_ASN1_BIT_STRING: {
        unsigned char* p = cout;
        return asn1_bit_string_to_content(reinterpret_cast<const ASN1_BIT_STRING*>(*pval), cout ? &p : nullptr);
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        unsigned char* p = cout;
        return asn1_integer_to_content(reinterpret_cast<const ASN1_INTEGER*>(*pval), cout ? &p : nullptr);
    }
    default: {
        auto* strtmp = reinterpret_cast<ASN1_STRING*>(const_cast<ASN1_VALUE*>(*pval));
        // Nothing is copied for a streamed string. On the writing pass its data is pointed at the
        // place in the output where the contents belong, so it then refers to memory of the output
        // buffer. -2 asks the caller for the indefinite form.
        if (it->value_size == ASN1_OCTET_STRING_STREAMABLE && (strtmp->flags & ASN1_STRING_FLAG_NDEF)) {
            if (cout != nullptr) {
                strtmp->data = cout;
                strtmp->length = 0;
            }
            return -2;
        }
        cont = strtmp->data;
        len = strtmp->length;
        break;
    }
    }
    if (cout != nullptr && len > 0)
        std::memcpy(cout, cont, static_cast<size_t>(len));
    return len;
}

// Calls the content encoder with no buffer to learn length and type, then again to write after the
// header. A first answer of -1 becomes 0, an omitted value, whereas empty contents still get a
// header.
int asn1_primitive_encode(const ASN1_VALUE** pval, unsigned char** out, const ASN1_ITEM_DEF* it, int tag, int aclass) {
    int utype = it->tag;
    int len = asn1_primitive_content_encode(pval, nullptr, &utype, it);
    // These hold their whole encoding: no header of ours.
    const bool whole = utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET || utype == V_ASN1_OTHER;
    if (len == -1)
        return 0;
    int ndef = 0;
    if (len == -2) {
        ndef = 2;
        len = 0;
    }
    // Without a tag from the caller the type just found is used; for an ANY or a multistring it is
    // not known before the first content call.
    if (tag == -1)
        tag = utype;
    if (out != nullptr) {
        if (!whole)
            ASN1_write_header(out, ndef, len, tag, aclass);
        // *out is past the header by now. It is passed by value, so the branches below must move
        // it.
        asn1_primitive_content_encode(pval, *out, &utype, it);
        if (ndef)
            ASN1_write_end_of_contents(out);
        else
            *out += len;
    }
    if (whole)
        return len;
    return ASN1_total_length(ndef, len, tag);
}

// With a null *out the value is measured and encoded into new memory, which the caller must free,
// and *out points to its start. With a buffer supplied, *out ends up after the last octet instead.
int asn1_item_flags_i2d(const ASN1_VALUE* val, unsigned char** out, const ASN1_ITEM_DEF* it, int flags) {
    if (out != nullptr && *out == nullptr) {
        int len = ASN1_item_ex_i2d(&val, nullptr, it, -1, flags);
        if (len <= 0)
            return len;
        auto* buf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len)));
        if (buf == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        unsigned char* p = buf;
        // The buffer was sized by the first pass, so a different length now counts as failure and
        // *out stays null.
        if (ASN1_item_ex_i2d(&val, &p, it, -1, flags) != len) {
            VARL_free(buf);
            return -1;
        }
        *out = buf;
        return len;
    }
    return ASN1_item_ex_i2d(&val, out, it, -1, flags);
}

}  // namespace

extern "C" {

// Dispatches on the item kind. Null means absent for the other kinds, but a PRIMITIVE slot may
// hold a BOOLEAN int, so that test is left to the primitive code.
int ASN1_item_ex_i2d(const ASN1_VALUE** pval, unsigned char** out, const ASN1_ITEM_DEF* it, int tag, int aclass) {
    if (it->kind != ASN1_KIND_PRIMITIVE && *pval == nullptr)
        return 0;
    switch (it->kind) {
    case ASN1_KIND_PRIMITIVE:
        if (it->fields != nullptr)
            return asn1_template_ex_i2d(pval, out, it->fields, tag, aclass);
        return asn1_primitive_encode(pval, out, it, tag, aclass);
    case ASN1_KIND_MULTISTRING:
        // The tag tells which of several types a multistring holds, so it cannot be replaced by an
        // implicit one.
        if (tag != -1) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE);
            return -1;
        }
        return asn1_primitive_encode(pval, out, it, -1, aclass);
    case ASN1_KIND_EXTERN: {
        const auto* ef = static_cast<const ASN1_EXTERN_HOOKS*>(it->hooks);
        return tamzel::call(ef->encode, pval, out, it, tag, aclass);
    }
    case ASN1_KIND_CHOICE: {
        // A CHOICE has no tag of its own to replace; the tag of the chosen alternative is what
        // identifies it.
        if (tag != -1) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE);
            return -1;
        }
        if (!event(ASN1_EVENT_ENCODE_BEFORE, pval, it))
            return 0;
        int i = varl_asn1_choice_get_const(pval, it);
        if (i >= 0 && i < it->field_count) {
            const ASN1_FIELD_DEF* chtt = &it->fields[i];
            const ASN1_VALUE** pchval = varl_asn1_field_address_const(pval, chtt);
            return asn1_template_ex_i2d(pchval, out, chtt, -1, aclass);
        }
        event(ASN1_EVENT_ENCODE_AFTER, pval, it);
        return 0;
    }
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        int seqcontlen;
        // When a saved encoding is used, seqcontlen already holds its length, and the fields and
        // hooks are skipped.
        if (varl_asn1_saved_encoding_reuse(&seqcontlen, out, pval, it))
            return seqcontlen;
        const int ndef = (it->kind == ASN1_KIND_NDEF_SEQUENCE && (aclass & kStream)) ? 2 : 1;
        // The class becomes universal, but the flag bits stay because streaming must still reach
        // the fields.
        if (tag == -1) {
            tag = V_ASN1_SEQUENCE;
            aclass = (aclass & ~ASN1_FIELD_CLASS_MASK) | V_ASN1_UNIVERSAL;
        }
        if (!event(ASN1_EVENT_ENCODE_BEFORE, pval, it))
            return 0;
        seqcontlen = 0;
        for (int32_t f = 0; f < it->field_count; f++) {
            // The field description can depend on another member of the record, so it is looked up
            // against *pval in both loops.
            const ASN1_FIELD_DEF* seqtt = varl_asn1_do_adb(*pval, &it->fields[f], 1);
            if (seqtt == nullptr)
                return 0;
            const ASN1_VALUE** pseqval = varl_asn1_field_address_const(pval, seqtt);
            int tmplen = asn1_template_ex_i2d(pseqval, nullptr, seqtt, -1, aclass);
            if (tmplen == -1 || tmplen > kMax - seqcontlen)
                return -1;
            seqcontlen += tmplen;
        }
        int seqlen = ASN1_total_length(ndef, seqcontlen, tag);
        if (out == nullptr || seqlen == -1)
            return seqlen;
        ASN1_write_header(out, ndef, seqcontlen, tag, aclass);
        // The header already states seqcontlen, so this loop must visit the same fields in the
        // same order as the measuring loop.
        for (int32_t f = 0; f < it->field_count; f++) {
            const ASN1_FIELD_DEF* seqtt = varl_asn1_do_adb(*pval, &it->fields[f], 1);
            if (seqtt == nullptr)
                return -1;
            const ASN1_VALUE** pseqval = varl_asn1_field_address_const(pval, seqtt);
            if (asn1_template_ex_i2d(pseqval, out, seqtt, -1, aclass) < 0)
                return -1;
        }
        if (ndef == 2)
            ASN1_write_end_of_contents(out);
        if (!event(ASN1_EVENT_ENCODE_AFTER, pval, it))
            return 0;
        return seqlen;
    }
    default:
        return 0;
    }
}

int ASN1_item_encode(const ASN1_VALUE* val, unsigned char** out, const ASN1_ITEM_DEF* it) {
    return asn1_item_flags_i2d(val, out, it, 0);
}

// Streaming takes effect only at sequences and fields marked for it; the others keep definite
// lengths.
int ASN1_item_encode_indefinite(const ASN1_VALUE* val, unsigned char** out, const ASN1_ITEM_DEF* it) {
    return asn1_item_flags_i2d(val, out, it, kStream);
}

}  // extern "C"
