// Declared values as indented text through a print context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/asn1_decl.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/asn1/codec_types.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/objects.h"
#include "varnel/stack.h"

namespace {

using asn1_test::MemOut;
using tamzel_test::Bytes;
using tamzel_test::hex;
namespace ct = codec_types;
namespace a = tamzel::asn1;

// Bits ::= SEQUENCE { bits BIT STRING, octets OCTET STRING, name IA5String }
struct Bits {
    ASN1_BIT_STRING* bits;
    ASN1_OCTET_STRING* octets;
    ASN1_IA5STRING* name;
};
// The order of this list is the order of the fields in the encoding and also in the printed text.
constexpr auto kBitsFields = a::fields<Bits>({
    TAMZEL_ASN1_FIELD(Bits, bits, 0, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(Bits, octets, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(Bits, name, 0, 0, ASN1_IA5STRING_item),
});
constexpr ASN1_ITEM_DEF kBits = a::sequence<Bits>("BITS", kBitsFields);
const ASN1_ITEM_DEF* Bits_item() { return &kBits; }

// A primitive whose print hook writes its own text, and an external type
// with and without a print hook.
int hook_result = 1;
// The text goes out before the answer is given, so it appears even when hook_result is 0 and the
// print fails. The line break is part of the hook's own text.
int custom_print(BIO* out, const ASN1_VALUE**, const ASN1_ITEM_DEF*, int, const ASN1_PCTX*) {
    BIO_puts(out, "<custom>\n");
    return hook_result;
}
// Only the print hook is set. That is enough because values of this type are only printed here and
// not decoded or released.
constexpr ASN1_PRIM_HOOKS kCustomHooks = {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, custom_print};
constexpr ASN1_ITEM_DEF kCustom = a::primitive("CUSTOM", V_ASN1_INTEGER, 0, &kCustomHooks);
const ASN1_ITEM_DEF* Custom_item() { return &kCustom; }

// Echoes what the printer passes in, so the test can check the indent, the name and the context's
// name flags. It writes no line break, which makes one added by the printer visible.
int extern_print(BIO* out, const ASN1_VALUE**, int indent, const char* fname, const ASN1_PCTX* pctx) {
    BIO_format(out, "ext indent=%d name=[%s] nm=%u", indent, fname, static_cast<unsigned>(pctx->nm_flags));
    return hook_result;
}
constexpr ASN1_EXTERN_HOOKS kExternHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, extern_print,
                                            nullptr, nullptr};
constexpr ASN1_ITEM_DEF kExtern = {ASN1_KIND_EXTERN, -1, nullptr, 0, &kExternHooks, 0, "EXTNAME"};
const ASN1_ITEM_DEF* Extern_item() { return &kExtern; }
// With no hook table at all, the printer has to fall back on text of its own.
constexpr ASN1_ITEM_DEF kBareExtern = {ASN1_KIND_EXTERN, -1, nullptr, 0, nullptr, 0, "BARE"};
const ASN1_ITEM_DEF* BareExtern_item() { return &kBareExtern; }

// The members may point at anything that is not null, because neither hook reads the value and the
// bare type has no hook to read it. A Holder is therefore filled by hand, and must not be released
// through its item.
struct Holder {
    ASN1_VALUE* custom;
    ASN1_VALUE* ext;
    ASN1_VALUE* bare;
};
constexpr auto kHolderFields = a::fields<Holder>({
    TAMZEL_ASN1_FIELD(Holder, custom, 0, 0, Custom_item),
    TAMZEL_ASN1_FIELD(Holder, ext, 0, 0, Extern_item),
    TAMZEL_ASN1_FIELD(Holder, bare, 0, 0, BareExtern_item),
});
constexpr ASN1_ITEM_DEF kHolder = a::sequence<Holder>("HOLDER", kHolderFields);

// A SEQUENCE whose print events answer `event_answer[event - 8]`.
int event_answer[2] = {1, 1};
// The answer for the event before the fields is in event_answer[0], the one for the event after
// them in event_answer[1]. Other events answer 1, so they go ahead as usual. The line with the
// indent marks in the output the point at which the first event came.
int answering_cb(int event, ASN1_VALUE**, const ASN1_ITEM_DEF*, void* arg) {
    auto* parg = static_cast<ASN1_PRINT_ARG*>(arg);
    if (event == ASN1_EVENT_PRINT_BEFORE)
        BIO_format(parg->out, "[before %d]\n", static_cast<int>(parg->indent));
    return event == ASN1_EVENT_PRINT_BEFORE || event == ASN1_EVENT_PRINT_AFTER ? event_answer[event - 8] : 1;
}
constexpr ASN1_SEQ_HOOKS kAnsweringHooks = a::seq_hooks<ct::Pair>(0, answering_cb);
constexpr auto kAnsweringFields = a::fields<ct::Pair>({
    TAMZEL_ASN1_FIELD(ct::Pair, a, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(ct::Pair, b, 0, 0, ASN1_INTEGER_item),
});
// Describes the same struct as the ordinary Pair item, so a pair decoded there can be printed
// through this one and then released through the ordinary item.
constexpr ASN1_ITEM_DEF kAnswering = a::sequence<ct::Pair>("ANSWERING", kAnsweringFields, &kAnsweringHooks);

// Decodes hex into a value that the caller releases with ASN1_item_release and the matching item.
// A failed decode is recorded as a test failure but does not stop the test, and the result is then
// null.
template <class T>
T* decode(const ASN1_ITEM_DEF* it, const char* der_hex) {
    Bytes der = hex(der_hex);
    const unsigned char* p = der.data();
    ASN1_VALUE* v = ASN1_item_decode(nullptr, &p, static_cast<long>(der.size()), it);
    EXPECT_NE(v, nullptr) << der_hex;
    return reinterpret_cast<T*>(v);
}

struct Printed {
    int ret;
    std::string text;
};

// Makes a fresh context for each call, so the flags passed in are the only ones set and nothing
// carries over between prints. The text is returned along with the result even when printing
// fails, which lets tests check how far it got.
Printed print(const void* v, const ASN1_ITEM_DEF* it, unsigned long flags, int indent = 0,
              unsigned long str_flags = 0) {
    ASN1_PCTX* ctx = ASN1_PCTX_new();
    ASN1_PCTX_assign_flags(ctx, flags);
    ASN1_PCTX_assign_str_flags(ctx, str_flags);
    MemOut out;
    int r = ASN1_item_print_bio(out.get(), static_cast<const ASN1_VALUE*>(v), indent, it, ctx);
    ASN1_PCTX_destroy(ctx);
    return {r, out.text()};
}

// A SEQUENCE of six bytes holding INTEGER 1 and INTEGER 2.
constexpr const char* kPairDer = "3006020101020102";

TEST(Asn1ItemPrint, SequenceUnderEveryContextFlag) {
    auto* pair = decode<ct::Pair>(ct::Pair_item(), kPairDer);
    const struct {
        unsigned long flags;
        const char* text;
    } cases[] = {
        {ASN1_PRINT_ABSENT, "PAIR: \n  a: 1\n  b: 2\n"},
        {ASN1_PRINT_BRACES, "PAIR:  {\n  a: 1\n  b: 2\n}\n"},
        {ASN1_PRINT_TYPE_NAMES, "PAIR: \n  a: INTEGER:1\n  b: INTEGER:2\n"},
        {ASN1_PRINT_FIELD_TYPE, "PAIR: \n  a (ASN1_INTEGER): 1\n  b (ASN1_INTEGER): 2\n"},
        {ASN1_PRINT_HIDE_FIELD_NAME, "PAIR: \n  1\n  2\n"},
        {ASN1_PRINT_HIDE_TYPE_NAME, "  a: 1\n  b: 2\n"},
        {ASN1_PRINT_HIDE_TYPE_NAME | ASN1_PRINT_FIELD_TYPE, "  a: 1\n  b: 2\n"},
        {ASN1_PRINT_HIDE_FIELD_NAME | ASN1_PRINT_FIELD_TYPE, "PAIR: \n  ASN1_INTEGER: 1\n  ASN1_INTEGER: 2\n"},
    };
    // The flags also act on each other. Hiding the type name drops the header line but leaves the
    // fields indented, and it also cancels the field types in the combined row. Hiding the field
    // name while asking for field types puts the type where the name was, without parentheses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Printed p = print(pair, ct::Pair_item(), c.flags);
        EXPECT_EQ(p.ret, 1);
        EXPECT_EQ(p.text, c.text);
    }
    // No context: the default one.
    MemOut out;
    // The starting indent of 4 applies to the header, and the fields go two deeper, to 6.
    EXPECT_EQ(ASN1_item_print_bio(out.get(), reinterpret_cast<ASN1_VALUE*>(pair), 4, ct::Pair_item(), nullptr), 1);
    EXPECT_EQ(out.text(), "    PAIR: \n      a: 1\n      b: 2\n");
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(pair), ct::Pair_item());
}

TEST(Asn1ItemPrint, IndentIsWrittenTwentyAtATime) {
    auto* pair = decode<ct::Pair>(ct::Pair_item(), kPairDer);
    MemOut out;
    asn1_test::WriteSizes w;
    w.watch(out.get());
    EXPECT_EQ(ASN1_item_print_bio(out.get(), reinterpret_cast<ASN1_VALUE*>(pair), 45, ct::Pair_item(), nullptr), 1);
    // 45 spaces go out as 20, 20 and 5. The writes that follow carry the header text and the
    // fields, so just the first three sizes are compared.
    ASSERT_GE(w.sizes.size(), 3u);
    EXPECT_EQ(std::vector<int>(w.sizes.begin(), w.sizes.begin() + 3), (std::vector<int>{20, 20, 5}));
    // The watch is lifted while both objects exist, as w was declared after out and is destroyed
    // before it.
    asn1_test::WriteSizes::stop(out.get());
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(pair), ct::Pair_item());
}

// RECORD { serial 5, items SET OF {1, 2}, extra OBJECT 1.2.3.4 }
constexpr const char* kRecordDer = "3010" "020105" "3106020101020102" "06032a0304";

TEST(Asn1ItemPrint, AbsentFieldsListsAndAny) {
    auto* rec = decode<ct::Record>(ct::Record_item(), kRecordDer);
    const std::string body = "  serial: 5\n";
    // The encoding has no ok, yet it prints as TRUE and not as <ABSENT>: the field has a value
    // even when it is left out of the bytes. Elements of the list go two deeper than its name,
    // with an empty line between them.
    Printed shown = print(rec, ct::Record_item(), ASN1_PRINT_ABSENT);
    EXPECT_EQ(shown.ret, 1);
    EXPECT_EQ(shown.text, "RECORD: \n"
                          "  version: <ABSENT>\n"
                          "  serial: 5\n"
                          "  ok: TRUE\n"
                          "  label: <ABSENT>\n"
                          "  items:\n"
                          "    1\n"
                          "\n"
                          "    2\n"
                          "  choice: <ABSENT>\n"
                          "  extra: OBJECT: (1.2.3.4)\n");
    // Without the absent flag, version, label and choice leave no line at all.
    Printed hidden = print(rec, ct::Record_item(), 0);
    EXPECT_EQ(hidden.text, "RECORD: \n  serial: 5\n  ok: TRUE\n  items:\n    1\n\n    2\n  extra: OBJECT: (1.2.3.4)\n");
    // The list header flag adds SET OF before the name, and braces then close the list as well as
    // the record. Hiding the ANY type removes OBJECT: but keeps the space before the parenthesis,
    // where the object's name would come first if it had one.
    Printed braces = print(rec, ct::Record_item(), ASN1_PRINT_BRACES | ASN1_PRINT_LIST_HEADER | ASN1_PRINT_HIDE_ANY_TYPE);
    EXPECT_EQ(braces.text, "RECORD:  {\n  serial: 5\n  ok: TRUE\n  SET OF items {\n    1\n\n    2\n  }\n"
                           "  extra:  (1.2.3.4)\n}\n");
    // An empty list and a missing one.
    VARNEL_PTR_STACK* items = rec->items;
    // The decoded list is set aside while others take its place. The empty one is released by
    // hand, and the decoded one has to go back before the record is released, or it would leak.
    rec->items = VARNEL_sk_create_empty();
    EXPECT_NE(print(rec, ct::Record_item(), 0).text.find("  items:\n    <EMPTY>\n  extra"), std::string::npos);
    VARNEL_sk_release(rec->items);
    rec->items = nullptr;
    // A missing list is reported even with no flags set, unlike the other missing fields above.
    EXPECT_NE(print(rec, ct::Record_item(), 0).text.find("  items:\n    <ABSENT>\n  extra"), std::string::npos);
    rec->items = items;
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(rec), ct::Record_item());
}

TEST(Asn1ItemPrint, AnyValuesByType) {
    const struct {
        const char* der;  // the ANY at the end of a RECORD
        const char* text;
    } cases[] = {
        {"0603550403", "  extra: OBJECT:commonName (2.5.4.3)\n"},
        {"0500", "  extra: NULL\n"},
        {"0101ff", "  extra: BOOLEAN:TRUE\n"},
        {"010100", "  extra: BOOLEAN:FALSE\n"},
        {"02020100", "  extra: INTEGER:256\n"},
        {"0201ff", "  extra: INTEGER:-1\n"},
        {"16026869", "  extra: IA5STRING:hi\n"},
        {"1e020041", "  extra: BMPSTRING:A\n"},
        // Kept whole and dumped, the tags indented by depth.
        {"3003020107", "  extra: SEQUENCE:\n    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
                       "    2:d=1  hl=2 l=   1 prim:  INTEGER           :07\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.der);
        const std::string tail = c.der;
        // Three bytes of serial, two of empty SET, then the ANY. For 0603550403 that is 3 + 2 + 5
        // = 10, so the record starts 300a. The length is written as one byte, so a row must keep
        // the total below 128.
        const size_t len = 3 + 2 + tail.size() / 2;
        const char lenhex[3] = {"0123456789abcdef"[len >> 4], "0123456789abcdef"[len & 15], 0};
        const std::string der = std::string("30") + lenhex + "020105" "3100" + tail;
        auto* rec = decode<ct::Record>(ct::Record_item(), der.c_str());
        ASSERT_NE(rec, nullptr);
        Printed p = print(rec, ct::Record_item(), 0);
        EXPECT_EQ(p.ret, 1);
        // The ANY is the last field, so everything from its name to the end of the text belongs to
        // it and can be compared exactly. In the SEQUENCE row the dump counts offsets from the
        // start of the kept bytes: the outer header is at 0, the INTEGER at 2.
        size_t at = p.text.find("  extra:");
        ASSERT_NE(at, std::string::npos) << p.text;
        EXPECT_EQ(p.text.substr(at), c.text);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(rec), ct::Record_item());
    }
}

TEST(Asn1ItemPrint, EmptyAnyIsNeverRead) {
    auto* rec = decode<ct::Record>(ct::Record_item(), kRecordDer);
    // The decoded ANY is kept aside because rec->extra will point at a stack object for most of
    // this test.
    ASN1_TYPE* kept = rec->extra;
    // An ANY with no type, and one whose type says OCTET STRING but holds none.
    ASN1_TYPE empty{};
    empty.type = V_ASN1_UNDEF;
    rec->extra = &empty;
    Printed none = print(rec, ct::Record_item(), 0);
    EXPECT_EQ(none.ret, 1);
    EXPECT_NE(none.text.find("  extra: <ABSENT>\n"), std::string::npos);
    // Each of these types normally holds a pointer, here null, so the printer has to look at the
    // pointer before it trusts the type. The line appears although no flag asks for absent fields.
    for (int type : {V_ASN1_OCTET_STRING, V_ASN1_SEQUENCE, V_ASN1_OBJECT, V_ASN1_INTEGER, V_ASN1_IA5STRING}) {
        empty.type = type;
        empty.value.ptr = nullptr;
        Printed p = print(rec, ct::Record_item(), 0);
        EXPECT_EQ(p.ret, 1) << type;
        EXPECT_NE(p.text.find("  extra: <ABSENT>\n"), std::string::npos) << type;
    }
    // A SEQUENCE kept whole with no bytes prints only its line break.
    ASN1_STRING bare{};
    // This string has a type, but its data is null and its length zero, so there is nothing to
    // dump after the type name.
    bare.type = V_ASN1_SEQUENCE;
    empty.type = V_ASN1_SEQUENCE;
    empty.value.sequence = &bare;
    EXPECT_NE(print(rec, ct::Record_item(), 0).text.find("  extra: SEQUENCE:\n"), std::string::npos);
    // Put back before the release, which would otherwise try to free the stack object and lose the
    // decoded one.
    rec->extra = kept;
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(rec), ct::Record_item());
}

TEST(Asn1ItemPrint, BitAndOctetStrings) {
    // bits: 3 unused bits of 0xA8; octets 01 02; name "ok".
    auto* v = decode<Bits>(Bits_item(), "300c" "030203a8" "04020102" "16026f6b");
    // The first content byte of a BIT STRING, here 03, counts the unused bits and is not data. It
    // is printed in the parentheses, and the dump shows a8 alone.
    Printed p = print(v, Bits_item(), 0);
    EXPECT_EQ(p.ret, 1);
    // A dump row has 16 columns of three characters. Two octets leave 14 columns empty, 42 spaces;
    // the row with the single byte a8 leaves 15, hence the three extra spaces there. Bytes that
    // are not printable characters appear as dots on the right.
    const std::string pad(14 * 3, ' ');
    EXPECT_EQ(p.text, "BITS: \n"
                      "  bits:  (3 unused bits)\n"
                      "    0000 - a8 " + pad + "   " + "  .\n"
                      "  octets: \n"
                      "    0000 - 01 02 " + pad + "  ..\n"
                      "  name: ok\n");
    // The string flags reach the string printer.
    EXPECT_NE(print(v, Bits_item(), 0, 0, ASN1_PRINT_SHOW_TYPE).text.find("  name: IA5STRING:ok\n"),
              std::string::npos);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(v), Bits_item());
}

TEST(Asn1ItemPrint, ChoiceAndSelectedFields) {
    auto* e = decode<ct::Either>(ct::Either_item(), "810107");
    // A CHOICE gets no header line of its own: the chosen member is printed directly at the
    // starting indent, under its dotted name.
    EXPECT_EQ(print(e, ct::Either_item(), ASN1_PRINT_ABSENT).text, "d.number: 7\n");
    e->selector = -1;
    Printed bad = print(e, ct::Either_item(), ASN1_PRINT_ABSENT);
    // A selector that picks no member is reported in the text only, and the call still returns
    // success. A caller cannot detect it from the result.
    EXPECT_EQ(bad.ret, 1);
    EXPECT_EQ(bad.text, "ERROR: selector [-1] invalid\n");
    // Releasing a CHOICE relies on the selector to find the member to free, so a valid index has
    // to be back in place first.
    e->selector = 1;
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(e), ct::Either_item());

    // TYPED { sha1, value INTEGER 9 }: the row chosen by the object.
    auto* t = decode<ct::Typed>(ct::Typed_item(), "300a06052b0e03021a" "020109");
    if (t != nullptr) {
        EXPECT_EQ(print(t, ct::Typed_item(), 0).text, "TYPED: \n  type: sha1 (1.3.14.3.2.26)\n  value.sha1: 9\n");
        // An object no row takes and no default: the printer gives up.
        ASN1_OBJECT* sha1 = t->type;
        // The value is still the INTEGER that was decoded for sha1. Only the object that picks the
        // row changes, and the old one is kept in sha1.
        t->type = OBJ_nid2obj(OBJ_short_name_to_nid("CN"));
        Printed none = print(t, ct::Typed_item(), 0);
        // Text written before the failure is not taken back: the header and the type line are
        // already out when no row is found for the value.
        EXPECT_EQ(none.ret, 0);
        EXPECT_EQ(none.text, "TYPED: \n  type: commonName (2.5.4.3)\n");
        // The release has to pick the same row as the decoder did, so the original object goes
        // back first.
        t->type = sha1;
        ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(t), ct::Typed_item());
    }
}

TEST(Asn1ItemPrint, HooksAndEvents) {
    int dummy = 0;
    // All three members share one address, which just has to be non-null so that the fields do not
    // count as absent.
    Holder h = {reinterpret_cast<ASN1_VALUE*>(&dummy), reinterpret_cast<ASN1_VALUE*>(&dummy),
                reinterpret_cast<ASN1_VALUE*>(&dummy)};
    ASN1_PCTX* ctx = ASN1_PCTX_new();
    ASN1_PCTX_assign_name_flags(ctx, 0x10000);
    // For the external hook, 1 means printed, 2 means printed and in need of a line break, and 0
    // stops the whole print. The primitive hook gets the same answers, but a 2 from it adds no
    // line break.
    for (int answer : {1, 2, 0}) {
        SCOPED_TRACE(answer);
        hook_result = answer;
        MemOut out;
        int r = ASN1_item_print_bio(out.get(), reinterpret_cast<ASN1_VALUE*>(&h), 0, &kHolder, ctx);
        if (answer == 0) {
            EXPECT_EQ(r, 0);
            // The custom field comes first and its hook already answers 0, so the other two fields
            // are not reached.
            EXPECT_EQ(out.text(), "HOLDER: \n  custom: <custom>\n");
        } else {
            EXPECT_EQ(r, 1);
            // 65536 is the 0x10000 set on the context, which shows that the hook receives the
            // caller's context. After an answer of 1 the next field follows on the same line,
            // since the hook ended without a line break.
            EXPECT_EQ(out.text(), std::string("HOLDER: \n  custom: <custom>\n  ext: ext indent=2 name=[] nm=65536") +
                                      (answer == 2 ? "\n" : "") + "  bare: ");
        }
    }
    // The answer is a global that every print with these hooks reads, so it must be 1 again before
    // the next print and for later tests.
    hook_result = 1;
    // Without a type name the bare external type prints only its name part
    // (above); with one it names the type.
    ASN1_PCTX_assign_flags(ctx, ASN1_PRINT_FIELD_TYPE);
    MemOut typed;
    EXPECT_EQ(ASN1_item_print_bio(typed.get(), reinterpret_cast<ASN1_VALUE*>(&h), 0, &kHolder, ctx), 1);
    EXPECT_NE(typed.text().find("  bare (BARE): :EXTERNAL TYPE BARE\n"), std::string::npos);
    ASN1_PCTX_destroy(ctx);

    auto* pair = decode<ct::Pair>(ct::Pair_item(), kPairDer);
    // The first event comes after the header is written. An answer of 2 ends the print there as a
    // success, without fields, and 0 ends it as a failure. A 0 from the second event also fails
    // the call, but by then both fields are out.
    const struct {
        int before, after, ret;
        const char* text;
    } events[] = {
        {1, 1, 1, "ANSWERING: \n[before 0]\n  a: 1\n  b: 2\n"},
        {2, 1, 1, "ANSWERING: \n[before 0]\n"},
        {0, 1, 0, "ANSWERING: \n[before 0]\n"},
        {1, 0, 0, "ANSWERING: \n[before 0]\n  a: 1\n  b: 2\n"},
    };
    for (const auto& e : events) {
        event_answer[0] = e.before;
        event_answer[1] = e.after;
        // The pair was decoded through the ordinary item. Only the description used for printing
        // differs, and that is where the callback comes from.
        Printed p = print(pair, &kAnswering, ASN1_PRINT_ABSENT);
        EXPECT_EQ(p.ret, e.ret);
        EXPECT_EQ(p.text, e.text);
    }
    // Both answers go back to 1, as the array outlives this test.
    event_answer[0] = event_answer[1] = 1;
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(pair), ct::Pair_item());
}

TEST(Asn1ItemPrint, UnknownKindAndWriteFailure) {
    int dummy = 0;
    // The printer handles no kind 3, and the definition carries no fields or hooks, so the case
    // has to be caught from the kind alone. It reports the number and fails.
    const ASN1_ITEM_DEF odd = {3, -1, nullptr, 0, nullptr, 0, "ODD"};
    Printed p = print(&dummy, &odd, 0);
    EXPECT_EQ(p.ret, 0);
    EXPECT_EQ(p.text, "Unprocessed type 3\n");
    auto* pair = decode<ct::Pair>(ct::Pair_item(), kPairDer);
    // A BIO over fixed memory can only be read, so writing to it fails, and the printer has to
    // pass that on as 0.
    BIO* ro = BIO_new_mem_buf("", 0);
    EXPECT_EQ(ASN1_item_print_bio(ro, reinterpret_cast<ASN1_VALUE*>(pair), 0, ct::Pair_item(), nullptr), 0);
    BIO_release(ro);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(pair), ct::Pair_item());
}

TEST(Asn1ItemPrint, ContextsKeepTheirWords) {
    ASN1_PCTX* p = ASN1_PCTX_new();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ASN1_PCTX_query_flags(p), 0u);
    EXPECT_EQ(ASN1_PCTX_query_str_flags(p), 0u);
    // The five words get five different numbers, so a setter or getter that touched a neighbour's
    // word would show up below.
    ASN1_PCTX_assign_flags(p, 1);
    ASN1_PCTX_assign_name_flags(p, 2);
    ASN1_PCTX_assign_cert_flags(p, 3);
    ASN1_PCTX_assign_oid_flags(p, 4);
    ASN1_PCTX_assign_str_flags(p, 5);
    EXPECT_EQ(ASN1_PCTX_query_flags(p), 1u);
    EXPECT_EQ(ASN1_PCTX_query_name_flags(p), 2u);
    EXPECT_EQ(ASN1_PCTX_query_cert_flags(p), 3u);
    EXPECT_EQ(ASN1_PCTX_query_oid_flags(p), 4u);
    EXPECT_EQ(ASN1_PCTX_query_str_flags(p), 5u);
    ASN1_PCTX_destroy(p);

    // The lambda captures nothing and so converts to a plain function pointer, which is what the
    // context stores and the comparison below casts to.
    auto cb = [](ASN1_SCTX*) { return 1; };
    ASN1_SCTX* s = ASN1_SCTX_new(cb);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->scan_cb, static_cast<int (*)(ASN1_SCTX*)>(cb));
    EXPECT_EQ(ASN1_SCTX_query_item(s), nullptr);
    EXPECT_EQ(ASN1_SCTX_query_field(s), nullptr);
    EXPECT_EQ(ASN1_SCTX_query_flags(s), 0u);
    int data = 0;
    // The pointer refers to a local variable, so the context must only hand it back and not free
    // it when destroyed.
    ASN1_SCTX_assign_app_data(s, &data);
    EXPECT_EQ(ASN1_SCTX_query_app_data(s), &data);
    ASN1_SCTX_destroy(s);
}

}  // namespace
