// Any declared value as indented text, walking its item: one line per
// field, nested SEQUENCEs two columns deeper, lists element by element.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/x509_print.h"
#include "varnel/bio.h"
#include "varnel/core.h"
#include "varnel/objects.h"
#include "varnel/stack.h"

namespace {

// Stands in when the caller passes no context: absent values get a line of their own, and the
// other flag words are zero.
constexpr ASN1_PCTX kDefaultContext = {ASN1_PRINT_ABSENT, 0, 0, 0, 0};

// A short write counts as a failure, while an empty string succeeds without calling the BIO.
bool put(BIO* out, const char* s) {
    int n = static_cast<int>(std::strlen(s));
    return n == 0 || BIO_write_bytes(out, s, n) == n;
}

// Declared ahead because item_print_value and field_print call each other: an item prints its
// fields, and a field prints its item.
int field_print(BIO* out, const ASN1_VALUE** fld, int indent, const ASN1_FIELD_DEF* tt, const ASN1_PCTX* pctx);

// Writes the indent, then the names the flags leave, then a colon: both names give "serial
// (ASN1_INTEGER): ". With neither name only the indent goes out, which is what an unnamed list
// element needs.
int print_field_name(BIO* out, int indent, const char* fname, const char* sname, const ASN1_PCTX* pctx) {
    static constexpr char kSpaces[] = "                    ";
    // The terminator must not be written, hence the minus one. An indent wider than the string
    // goes out in several writes.
    constexpr int kChunk = sizeof kSpaces - 1;
    while (indent > 0) {
        int n = indent > kChunk ? kChunk : indent;
        if (BIO_write_bytes(out, kSpaces, n) != n)
            return 0;
        indent -= n;
    }
    if (pctx->flags & ASN1_PRINT_HIDE_TYPE_NAME)
        sname = nullptr;
    if (pctx->flags & ASN1_PRINT_HIDE_FIELD_NAME)
        fname = nullptr;
    if (sname == nullptr && fname == nullptr)
        return 1;
    if (fname != nullptr && !put(out, fname))
        return 0;
    if (sname != nullptr) {
        // The type name is put in parentheses only behind a field name; alone it stands bare.
        if (fname != nullptr ? BIO_format(out, " (%s)", sname) <= 0 : !put(out, sname))
            return 0;
    }
    return put(out, ": ");
}

// A value of -1 marks a boolean that was not set, and the item's value_size then replaces it. If
// that is -1 too, the text is BOOL ABSENT; otherwise zero prints FALSE and anything else TRUE.
bool print_boolean(BIO* out, int value, const ASN1_ITEM_DEF* it) {
    if (value == -1)
        value = it->value_size;
    const char* text = value == -1 ? "BOOL ABSENT" : value ? "TRUE" : "FALSE";
    return put(out, text);
}

// The text is allocated by i2s_ASN1_INTEGER, so it is freed here whether or not the write
// succeeded.
bool print_integer(BIO* out, const ASN1_INTEGER* v) {
    char* text = i2s_ASN1_INTEGER(nullptr, v);
    if (text == nullptr)
        return false;
    bool ok = put(out, text);
    VARL_free(text);
    return ok;
}

// An object without a known NID prints an empty name, and the parenthesised OID text still
// follows.
bool print_object(BIO* out, const ASN1_OBJECT* o) {
    const int nid = OBJ_object_to_nid(o);
    const char* ln = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    char oid[80];
    OBJ_object_to_text(oid, sizeof oid, o, 1);
    return BIO_format(out, "%s (%s)", ln != nullptr ? ln : "", oid) > 0;
}

// Writes nothing for an empty string and still succeeds, so callers end the heading line before
// they call it.
bool print_bytes(BIO* out, const ASN1_STRING* s, int indent) {
    return s->length <= 0 || BIO_hexdump_indented(out, s->data, s->length, indent) > 0;
}

// A primitive after its name part. `fld` is the value slot; for ANY the
// value inside the ASN1_TYPE is printed with the ANY's own type.
int primitive_print(BIO* out, const ASN1_VALUE** fld, const ASN1_ITEM_DEF* it, int indent, const ASN1_PCTX* pctx) {
    // Address of the value to print: the field slot, or for an ANY the value union inside the
    // ASN1_TYPE. A boolean is read from it as an int, the other types as a pointer.
    const void* slot = fld;
    int type;
    // A multistring may hold one of several string types, so the type comes from the value. With
    // V_ASN1_NEG left in, the type would miss its case in the switch.
    if (it->kind == ASN1_KIND_MULTISTRING)
        type = reinterpret_cast<const ASN1_STRING*>(*fld)->type & ~V_ASN1_NEG;
    else
        type = it->tag;
    const char* pname = nullptr;
    if (type == V_ASN1_ANY) {
        const auto* atype = reinterpret_cast<const ASN1_TYPE*>(*fld);
        type = atype->type;
        slot = &atype->value;
        // An ANY shows its tag name unless a flag hides it; other primitives show theirs only when
        // ASN1_PRINT_TYPE_NAMES is set.
        if (!(pctx->flags & ASN1_PRINT_HIDE_ANY_TYPE))
            pname = ASN1_tag_name(type);
        // An ANY with no type, or with a type but no value, holds nothing
        // to read.
        if (type == V_ASN1_UNDEF || (type != V_ASN1_BOOLEAN && type != V_ASN1_NULL && atype->value.ptr == nullptr))
            return put(out, "<ABSENT>\n");
    } else if (pctx->flags & ASN1_PRINT_TYPE_NAMES) {
        pname = ASN1_tag_name(type);
    }
    // Handled before the slot is read as a pointer: the test above lets an ANY of type NULL
    // through with a null value pointer. No tag name is put in front, as it would only repeat the
    // word.
    if (type == V_ASN1_NULL)
        return put(out, "NULL\n");
    if (pname != nullptr && (!put(out, pname) || !put(out, ":")))
        return 0;

    // A boolean slot holds an int, so loading it as a pointer would be wrong. The object case
    // ignores str and reads the slot again with its own type.
    const ASN1_STRING* str = type == V_ASN1_BOOLEAN ? nullptr : *static_cast<const ASN1_STRING* const*>(slot);
    bool ok;
    switch (type) {
    case V_ASN1_BOOLEAN:
        ok = print_boolean(out, *static_cast<const int*>(slot), it) && put(out, "\n");
        break;
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        ok = print_integer(out, str) && put(out, "\n");
        break;
    case V_ASN1_OBJECT:
        ok = print_object(out, *static_cast<const ASN1_OBJECT* const*>(slot)) && put(out, "\n");
        break;
    case V_ASN1_BIT_STRING:
        // The low three bits of flags give the unused bit count, so flags ending in binary 101
        // print 5.
        ok = BIO_format(out, " (%ld unused bits)\n", static_cast<long>(str->flags & 7)) > 0 &&
             print_bytes(out, str, indent + 2);
        break;
    case V_ASN1_OCTET_STRING:
        ok = put(out, "\n") && print_bytes(out, str, indent + 2);
        break;
    case V_ASN1_SEQUENCE:
    case V_ASN1_SET:
    case V_ASN1_OTHER: {
        if (!put(out, "\n"))
            return 0;
        // The dump is given the address of this local copy, so str->data itself cannot be moved.
        // An empty string passes without a look at the pointer.
        const unsigned char* p = str->data;
        ok = str->length <= 0 || (p != nullptr && ASN1_dump_elements(out, &p, str->length, indent, 0) > 0);
        break;
    }
    // Printing no characters is a valid result, so only a negative return is an error.
    default:
        // The times go through the string printer as well.
        ok = ASN1_STRING_print_flags(out, str, pctx->str_flags) >= 0 && put(out, "\n");
        break;
    }
    return ok ? 1 : 0;
}

// Returns 1 on success and 0 at the first failed write, hook or field lookup; text already written
// stays in the BIO. field_print sets nohdr for list elements, which have no name of their own.
int item_print_value(BIO* out, const ASN1_VALUE** fld, int indent, const ASN1_ITEM_DEF* it, const char* fname,
                     const char* sname, int nohdr, const ASN1_PCTX* pctx) {
    // The slot of a plain boolean holds an int, so a FALSE stored as 0 must not be taken for a
    // null pointer and reported as absent.
    const bool plain_boolean = it->kind == ASN1_KIND_PRIMITIVE && it->fields == nullptr && it->tag == V_ASN1_BOOLEAN;
    if (!plain_boolean && *fld == nullptr) {
        if (pctx->flags & ASN1_PRINT_ABSENT) {
            if (!nohdr && !print_field_name(out, indent, fname, sname, pctx))
                return 0;
            if (!put(out, "<ABSENT>\n"))
                return 0;
        }
        return 1;
    }
    switch (it->kind) {
    case ASN1_KIND_PRIMITIVE:
        // A primitive with a field is a wrapper around that one template, as in ASN1_SEQUENCE_ANY.
        // The slot goes on unchanged because the value is the list itself.
        if (it->fields != nullptr)
            return field_print(out, fld, indent, it->fields, pctx);
        [[fallthrough]];
    case ASN1_KIND_MULTISTRING: {
        // nohdr is not consulted here: a list element has null names, so this writes just the
        // indent its line needs.
        if (!print_field_name(out, indent, fname, sname, pctx))
            return 0;
        const auto* hooks = static_cast<const ASN1_PRIM_HOOKS*>(it->hooks);
        // The hook takes over everything after the name, including the line end, since no newline
        // is added here.
        if (hooks != nullptr && hooks->print != nullptr)
            return tamzel::call(hooks->print, out, fld, it, indent, pctx) != 0;
        return primitive_print(out, fld, it, indent, pctx);
    }
    case ASN1_KIND_EXTERN: {
        if (!nohdr && !print_field_name(out, indent, fname, sname, pctx))
            return 0;
        const auto* hooks = static_cast<const ASN1_EXTERN_HOOKS*>(it->hooks);
        if (hooks != nullptr && hooks->print != nullptr) {
            int i = tamzel::call(hooks->print, out, fld, indent, "", pctx);
            if (i == 0)
                return 0;
            // A result of 2 asks for the newline to be added; other nonzero results leave the
            // output as it is.
            if (i == 2 && !put(out, "\n"))
                return 0;
            return 1;
        }
        if (sname != nullptr && BIO_format(out, ":EXTERNAL TYPE %s\n", sname) <= 0)
            return 0;
        return 1;
    }
    case ASN1_KIND_CHOICE: {
        int i = varl_asn1_choice_get_const(fld, it);
        // A selector outside the field table, such as -1, gets an error line but counts as
        // printed, so the rest of an enclosing record still appears.
        if (i < 0 || i >= it->field_count)
            return BIO_format(out, "ERROR: selector [%d] invalid\n", i) > 0;
        const ASN1_FIELD_DEF* tt = it->fields + i;
        // The chosen alternative prints under its own field name at the same indent; the names
        // passed in for the choice are not used.
        return field_print(out, varl_asn1_field_address_const(fld, tt), indent, tt, pctx);
    }
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        if (!nohdr && !print_field_name(out, indent, fname, sname, pctx))
            return 0;
        // Without a name there is no heading line to finish, as with a record inside a list.
        if (fname != nullptr || sname != nullptr) {
            if (!put(out, (pctx->flags & ASN1_PRINT_BRACES) ? " {\n" : "\n"))
                return 0;
        }
        const auto* hooks = static_cast<const ASN1_SEQ_HOOKS*>(it->hooks);
        ASN1_PRINT_ARG parg = {out, indent, pctx};
        // Runs whichever callback the hook flags select. A record with no hooks or a null callback
        // answers 1, meaning carry on.
        auto event = [&](int ev) -> int {
            if (hooks == nullptr)
                return 1;
            if (hooks->flags & ASN1_HOOK_CONST_CALLBACK) {
                if (hooks->const_callback == nullptr)
                    return 1;
                return tamzel::call(hooks->const_callback, ev, fld, it, static_cast<void*>(&parg));
            }
            if (hooks->callback == nullptr)
                return 1;
            return tamzel::call(hooks->callback, ev, const_cast<ASN1_VALUE**>(fld), it, static_cast<void*>(&parg));
        };
        int i = event(ASN1_EVENT_PRINT_BEFORE);
        if (i == 0)
            return 0;
        // A result of 2 means the callback has printed the record itself, so the fields, the
        // closing brace and the after event are skipped.
        if (i == 2)
            return 1;
        for (int32_t k = 0; k < it->field_count; k++) {
            // A field whose type depends on another field is resolved against this record first;
            // other fields come back unchanged. An unresolved one raises an error and ends the
            // print.
            const ASN1_FIELD_DEF* seqtt = varl_asn1_do_adb(*fld, it->fields + k, 1);
            if (seqtt == nullptr)
                return 0;
            if (!field_print(out, varl_asn1_field_address_const(fld, seqtt), indent + 2, seqtt, pctx))
                return 0;
        }
        if ((pctx->flags & ASN1_PRINT_BRACES) && BIO_format(out, "%*s}\n", indent, "") < 0)
            return 0;
        return event(ASN1_EVENT_PRINT_AFTER) != 0;
    }
    default:
        BIO_format(out, "Unprocessed type %d\n", it->kind);
        return 0;
    }
}

int field_print(BIO* out, const ASN1_VALUE** fld, int indent, const ASN1_FIELD_DEF* tt, const ASN1_PCTX* pctx) {
    const ASN1_ITEM_DEF* item = tamzel::asn1::item_of(tt);
    // A field's type name appears only on request, unlike the top-level item's, which appears
    // unless hidden.
    const char* sname = (pctx->flags & ASN1_PRINT_FIELD_TYPE) ? item->name : nullptr;
    const char* fname = (pctx->flags & ASN1_PRINT_HIDE_FIELD_NAME) ? nullptr : tt->name;
    // An embedded field's slot is the record itself.
    const ASN1_VALUE* embedded;
    // item_print_value follows one pointer from the slot to the record, so a local pointer
    // supplies that step. It is declared outside this block because fld still points to it in the
    // calls below.
    if (tt->flags & ASN1_FIELD_EMBEDDED) {
        embedded = reinterpret_cast<const ASN1_VALUE*>(fld);
        fld = &embedded;
    }
    if (!(tt->flags & ASN1_FIELD_SK_MASK))
        return item_print_value(out, fld, indent, item, fname, sname, 0, pctx);

    const auto* stack = reinterpret_cast<const VARNEL_PTR_STACK*>(*fld);
    if (fname != nullptr) {
        int r = (pctx->flags & ASN1_PRINT_LIST_HEADER)
                    ? BIO_format(out, "%*s%s OF %s {\n", indent, "",
                                 (tt->flags & ASN1_FIELD_SK_MASK) == ASN1_FIELD_SET_OF ? "SET" : "SEQUENCE", fname)
                    : BIO_format(out, "%*s%s:\n", indent, "", fname);
        if (r <= 0)
            return 0;
    }
    const int n = VARNEL_sk_count(stack);
    for (int i = 0; i < n; i++) {
        // Goes between elements only: three elements get two separators.
        if (i > 0 && !put(out, "\n"))
            return 0;
        const ASN1_VALUE* element = static_cast<const ASN1_VALUE*>(VARNEL_sk_value(stack, i));
        // The element is passed by the address of a local pointer, since a slot is expected rather
        // than the value.
        if (!item_print_value(out, &element, indent + 2, item, nullptr, nullptr, 1, pctx))
            return 0;
    }
    // A null list and a list with no elements get different words, and both are shown even without
    // ASN1_PRINT_ABSENT.
    if (n <= 0 && BIO_format(out, "%*s<%s>\n", indent + 2, "", stack == nullptr ? "ABSENT" : "EMPTY") <= 0)
        return 0;
    if ((pctx->flags & ASN1_PRINT_BRACES) && BIO_format(out, "%*s}\n", indent, "") <= 0)
        return 0;
    return 1;
}

}  // namespace

extern "C" {

// The parameter ifld itself serves as the slot, so the caller passes the value and not its
// address.
int ASN1_item_print_bio(BIO* out, const ASN1_VALUE* ifld, int indent, const ASN1_ITEM_DEF* it, const ASN1_PCTX* pctx) {
    if (pctx == nullptr)
        pctx = &kDefaultContext;
    const char* sname = (pctx->flags & ASN1_PRINT_HIDE_TYPE_NAME) ? nullptr : it->name;
    return item_print_value(out, &ifld, indent, it, nullptr, sname, 0, pctx);
}

// All flag words start at zero, so unlike the default context a new one skips absent values until
// ASN1_PRINT_ABSENT is assigned. The caller releases it with ASN1_PCTX_destroy.
ASN1_PCTX* ASN1_PCTX_new(void) {
    auto* p = static_cast<ASN1_PCTX*>(VARL_zalloc(sizeof(ASN1_PCTX)));
    if (p == nullptr)
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
    return p;
}

void ASN1_PCTX_destroy(ASN1_PCTX* p) { VARL_free(p); }

unsigned long ASN1_PCTX_query_flags(const ASN1_PCTX* p) { return p->flags; }
// Each flag word is cut to 32 bits on assignment: where unsigned long is wider, 0x100000001 is
// kept as 1.
void ASN1_PCTX_assign_flags(ASN1_PCTX* p, unsigned long flags) { p->flags = static_cast<uint32_t>(flags); }
unsigned long ASN1_PCTX_query_name_flags(const ASN1_PCTX* p) { return p->nm_flags; }
void ASN1_PCTX_assign_name_flags(ASN1_PCTX* p, unsigned long flags) { p->nm_flags = static_cast<uint32_t>(flags); }
unsigned long ASN1_PCTX_query_cert_flags(const ASN1_PCTX* p) { return p->cert_flags; }
void ASN1_PCTX_assign_cert_flags(ASN1_PCTX* p, unsigned long flags) { p->cert_flags = static_cast<uint32_t>(flags); }
unsigned long ASN1_PCTX_query_oid_flags(const ASN1_PCTX* p) { return p->oid_flags; }
void ASN1_PCTX_assign_oid_flags(ASN1_PCTX* p, unsigned long flags) { p->oid_flags = static_cast<uint32_t>(flags); }
unsigned long ASN1_PCTX_query_str_flags(const ASN1_PCTX* p) { return p->str_flags; }
void ASN1_PCTX_assign_str_flags(ASN1_PCTX* p, unsigned long flags) { p->str_flags = static_cast<uint32_t>(flags); }

}  // extern "C"
