// The decoder framework over the test-only toy providers: fetching and the
// dispatch checks, steps, parameters, the extension with feeding decoders,
// and decoding runs (chains, declines, errors, rewinding, pass phrases).
#include <algorithm>

#include "support/opener.h"
#include "tests/codec/toy_provider.h"


namespace {

using toy::counters;
using toy::fn;

// The two TOY rows share both names (a colon separates them) and differ in structure, so a fetch
// has to give a structure to pick one. The DER rows yield what the TOY rows take in: the unwrap
// row goes from DER to DER, the other two start from PEM and SEALED.
const VARL_ALGORITHM_ROW kDecoders[] = {
    {"TOY:toy-alias", "provider=toy,input=DER,structure=type-specific", toy::kDecTypeSpecific, "toy key"},
    {"TOY:toy-alias", "provider=toy,input=DER,structure=PrivateKeyInfo", toy::kDecPkcs8, "toy PKCS#8"},
    {"DER", "provider=toy,input=DER", toy::kDecUnwrap, "toy unwrap"},
    {"DER", "provider=toy,input=PEM", toy::kDecPem, "toy PEM"},
    {"DER", "provider=toy,input=SEALED", toy::kDecSealed, "toy sealed"},
    toy::kEnd,
};
const VARL_ALGORITHM_ROW kKeymgmt[] = {{"TOY:toy-alias", "provider=toy", toy::kKeymgmt, "toy keys"}, toy::kEnd};
const toy::Tables kToy = {kKeymgmt, nullptr, kDecoders};

// Decoders whose tables the framework must refuse or read in a given way.
int decode_second(void*, VARL_SHARED_BIO*, int, VARL_OBJECT_CALLBACK*, void*, VARL_PASSPHRASE_CALLBACK*, void*) {
    // The two results differ so that a direct call tells which of two entries with the same
    // function id was kept: 5 for the first, 7 for the second.
    return 7;
}
int decode_first(void*, VARL_SHARED_BIO*, int, VARL_OBJECT_CALLBACK*, void*, VARL_PASSPHRASE_CALLBACK*, void*) {
    return 5;
}
const VARL_DISPATCH_ENTRY kTwice[] = {
    {VARL_FUNC_DECODER_DECODE, fn(&decode_first)}, {VARL_FUNC_DECODER_DECODE, fn(&decode_second)}, {0, nullptr}};
// Creates a decoder context but has no function to free it, so the pair is incomplete.
const VARL_DISPATCH_ENTRY kHalfCtx[] = {
    {VARL_FUNC_DECODER_NEWCTX, fn(&toy::dec_newctx)}, {VARL_FUNC_DECODER_DECODE, fn(&decode_first)}, {0, nullptr}};
// The context pair is complete here, but there is nothing to decode with.
const VARL_DISPATCH_ENTRY kNoDecode[] = {{VARL_FUNC_DECODER_NEWCTX, fn(&toy::dec_newctx)},
                                         {VARL_FUNC_DECODER_FREECTX, fn(&toy::dec_freectx)},
                                         {0, nullptr}};
// HALF and NODECODE are refused while the fetch builds them. TWICE and NOINPUT can be fetched:
// TWICE has a repeated entry, and NOINPUT fails later, when it is added to a context as a step.
const VARL_ALGORITHM_ROW kOdd[] = {
    {"TWICE", "provider=odd,input=DER", kTwice, nullptr},
    {"HALF", "provider=odd,input=DER", kHalfCtx, nullptr},
    {"NODECODE", "provider=odd,input=DER", kNoDecode, nullptr},
    {"NOINPUT", "provider=odd,structure=x", toy::kDecTypeSpecific, nullptr},
    toy::kEnd,
};
const toy::Tables kOddTables = {nullptr, nullptr, kOdd};

// Opens the toy provider before the test body runs, so provs_[0] is that provider even in tests
// that open more.
class Decoders : public toy::World {
protected:
    void SetUp() override {
        World::SetUp();
        open("toy", &toy::init<kToy>);
    }
    // The caller owns the returned reference and has to release it.
    VARL_DECODER* get(const char* name, const char* props = nullptr) { return VARL_DECODER_obtain(lib_, name, props); }
};

TEST_F(Decoders, FetchAndAccessors) {
    VARL_DECODER* d = get("toy-alias", "structure=type-specific");
    ASSERT_NE(d, nullptr);
    // The fetch went by the alias, yet the reported name is the first one in the row.
    EXPECT_STREQ(VARL_DECODER_name_of(d), "TOY");
    EXPECT_STREQ(VARL_DECODER_description_of(d), "toy key");
    EXPECT_STREQ(VARL_DECODER_get0_properties(d), "provider=toy,input=DER,structure=type-specific");
    EXPECT_EQ(VARL_DECODER_get0_provider(d), provs_[0]);
    EXPECT_EQ(VARL_DECODER_matches_name(d, "TOY"), 1);
    EXPECT_EQ(VARL_DECODER_matches_name(d, "toy-alias"), 1);
    EXPECT_EQ(VARL_DECODER_matches_name(d, "DER"), 0);
    EXPECT_EQ(VARL_DECODER_matches_name(d, "no-such-name"), 0);
    std::vector<std::string> names;
    EXPECT_EQ(VARL_DECODER_each_name(
                  d, [](const char* n, void* a) { static_cast<std::vector<std::string>*>(a)->push_back(n); }, &names),
              1);
    // Sorted first, so the check does not depend on the order in which names are visited.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TOY", "toy-alias"}));
    // The store's query cache hands the same record out again.
    VARL_DECODER* again = get("TOY", "structure=type-specific");
    // Both fetches return the same record, but each took its own reference, hence the two
    // releases.
    EXPECT_EQ(again, d);
    VARL_DECODER_release(again);
    VARL_DECODER_release(d);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST_F(Decoders, UnknownNameIsUnsupported) {
    EXPECT_EQ(get("NO-SUCH"), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_UNSUPPORTED));
    EXPECT_NE(toy::newest_data().find("Name (NO-SUCH : 0), Properties (<null>)"), std::string::npos)
        << toy::newest_data();
}

TEST_F(Decoders, DispatchTablesAreChecked) {
    open("odd", &toy::init<kOddTables>);
    // The first fetch builds every row of the provider: both bad tables
    // are refused, and the fetch reports that a construction failed.
    EXPECT_EQ(get("HALF"), nullptr);
    int refused = 0;
    uint32_t last = 0;
    // The loop's last step runs after a non-zero code, so last ends as the newest report and not
    // as the zero that stops the loop.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0; last = c)
        refused += c == toy::code(ERR_LIB_DECODER, ERR_R_INVALID_PROVIDER_FUNCTIONS);
    // One refusal for HALF and one for NODECODE, although the fetch asked for HALF alone.
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(last, toy::code(ERR_LIB_DECODER, ERR_R_FETCH_FAILED));
    EXPECT_EQ(get("NODECODE"), nullptr);
    VARL_DECODER* d = get("TWICE");
    ASSERT_NE(d, nullptr);
    // The function is called directly with null arguments, which works because decode_first
    // ignores them all.
    EXPECT_EQ(d->decode(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 5);  // the first entry wins
    VARL_DECODER_release(d);
}

TEST_F(Decoders, StepWithoutInputPropertyIsRefused) {
    open("odd", &toy::init<kOddTables>);
    // The fetch itself succeeds: the missing input property matters once a step needs to know what
    // it reads.
    VARL_DECODER* d = get("NOINPUT");
    ASSERT_NE(d, nullptr);
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    EXPECT_EQ(VARL_DECODER_CTX_add_decoder(ctx, d), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_INVALID_PROPERTY_DEFINITION));
    EXPECT_NE(toy::newest_data().find("'input' property is missing for decoder NOINPUT"), std::string::npos);
    // A refused decoder leaves no half-made step behind in the context.
    EXPECT_EQ(VARL_DECODER_CTX_count_decoders(ctx), 0);
    EXPECT_EQ(counters.decoder_ctx_live, 0);  // the decoder context went too
    EXPECT_EQ(VARL_DECODER_CTX_add_decoder(ctx, nullptr), 0);
    EXPECT_EQ(VARL_DECODER_CTX_add_decoder(nullptr, d), 0);
    VARL_DECODER_CTX_destroy(ctx);
    VARL_DECODER_release(d);
}

TEST_F(Decoders, StepAccessors) {
    VARL_DECODER* d = get("TOY", "structure=type-specific");
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    ASSERT_EQ(VARL_DECODER_CTX_add_decoder(ctx, d), 1);
    VARL_DECODER_STEP* step = ctx->steps.items[0];
    EXPECT_EQ(VARL_DECODER_STEP_decoder_of(step), d);
    EXPECT_NE(VARL_DECODER_STEP_decoder_ctx_of(step), nullptr);
    EXPECT_STRCASEEQ(VARL_DECODER_STEP_input_type_of(step), "DER");
    // The 7 marks the variable as untouched. The structure comes from the row's properties and not
    // from a caller, so the first call writes 0; the null step below returns before writing, so
    // the 7 stays.
    int was_set = 7;
    EXPECT_STREQ(VARL_DECODER_STEP_input_structure_of(step, &was_set), "type-specific");
    EXPECT_EQ(was_set, 0);
    was_set = 7;
    EXPECT_EQ(VARL_DECODER_STEP_input_structure_of(nullptr, &was_set), nullptr);
    EXPECT_EQ(was_set, 7);
    // The fetched reference can go before the context does, since the step holds its own.
    // Destroying the context then frees the decoder context that the step made, and the live count
    // returns to 0.
    VARL_DECODER_release(d);
    VARL_DECODER_CTX_destroy(ctx);
    EXPECT_EQ(counters.decoder_ctx_live, 0);
}

TEST_F(Decoders, ContextSettersCopyAndAccessors) {
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    char type[] = "DER";
    ASSERT_EQ(VARL_DECODER_CTX_set_input_type(ctx, type), 1);
    type[0] = 'X';  // the context holds its own copy
    EXPECT_STREQ(ctx->input_type, "DER");
    // Null is a valid value that clears the type, not an error.
    EXPECT_EQ(VARL_DECODER_CTX_set_input_type(ctx, nullptr), 1);
    EXPECT_EQ(ctx->input_type, nullptr);
    EXPECT_EQ(VARL_DECODER_CTX_set_selection(ctx, 0), 1);
    auto construct = [](VARL_DECODER_STEP*, const VARL_PARAM*, void*) { return 1; };
    auto cleanup = [](void* data) { ++*static_cast<int*>(data); };
    int cleaned = 0;
    // The unary plus turns the captureless lambda into a plain function pointer, so the accessor's
    // result can be compared with it below.
    EXPECT_EQ(VARL_DECODER_CTX_set_construct(ctx, +construct), 1);
    // The cleanup is handed this same construct data and counts in it. Destroying the context at
    // the end runs it once, so cleaned has to stay alive until then.
    EXPECT_EQ(VARL_DECODER_CTX_set_construct_data(ctx, &cleaned), 1);
    EXPECT_EQ(VARL_DECODER_CTX_set_cleanup(ctx, +cleanup), 1);
    EXPECT_EQ(VARL_DECODER_CTX_construct_of(ctx), +construct);
    EXPECT_EQ(VARL_DECODER_CTX_construct_data_of(ctx), &cleaned);
    EXPECT_EQ(VARL_DECODER_CTX_cleanup_of(ctx), +cleanup);
    EXPECT_EQ(VARL_DECODER_CTX_construct_of(nullptr), nullptr);
    // Through the interface: the two plain slots read the field without
    // switching to the opener's data.
    amiga::Interface* main = tamzel_test::main_interface();
    EXPECT_EQ(tamzel_test::call_slot<VARL_DECODER_CONSTRUCT*>(main, slot::VARL_DECODER_CTX_construct_of, ctx),
              +construct);
    EXPECT_EQ(tamzel_test::call_slot<VARL_DECODER_CLEANUP*>(main, slot::VARL_DECODER_CTX_cleanup_of, ctx), +cleanup);
    // The cast gives the template a typed null argument. The slot has to cope with null by itself,
    // just as the direct call does.
    EXPECT_EQ(tamzel_test::call_slot<VARL_DECODER_CLEANUP*>(main, slot::VARL_DECODER_CTX_cleanup_of,
                                                            static_cast<VARL_DECODER_CTX*>(nullptr)),
              nullptr);
    EXPECT_EQ(VARL_DECODER_CTX_cleanup_of(nullptr), nullptr);
    EXPECT_EQ(VARL_DECODER_CTX_count_decoders(nullptr), 0);
    EXPECT_EQ(VARL_DECODER_CTX_set_selection(nullptr, 1), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER));
    VARL_DECODER_CTX_destroy(ctx);
    EXPECT_EQ(cleaned, 1);
}

TEST_F(Decoders, SetParamsReachesEveryStep) {
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    int dummy = 0;
    VARL_PARAM p[2] = {VARL_PARAM_make_int("x", &dummy), VARL_PARAM_make_terminator()};
    EXPECT_EQ(VARL_DECODER_CTX_set_params(ctx, p), 1);  // no steps
    VARL_DECODER* d = get("TOY", "structure=type-specific");
    ASSERT_EQ(VARL_DECODER_CTX_add_decoder(ctx, d), 1);
    // The same decoder may be added twice: that makes two steps, each with a decoder context of
    // its own, so the flag set next affects the first one alone.
    ASSERT_EQ(VARL_DECODER_CTX_add_decoder(ctx, d), 1);
    *static_cast<int*>(ctx->steps.items[0]->decoderctx) = 1;  // the first refuses
    // One refusal makes the whole call fail, but the loop goes on: two calls are counted although
    // the first step refused.
    EXPECT_EQ(VARL_DECODER_CTX_set_params(ctx, p), 0);
    EXPECT_EQ(counters.set_params_calls, 2);
    VARL_DECODER_release(d);
    VARL_DECODER_CTX_destroy(ctx);
}

// A context of the toy key decoder extended with the decoders that feed it.
VARL_DECODER_CTX* extended(VARL_LIBRARY_CONTEXT* lib, const char* input_type) {
    // Ownership of the context passes to the caller. The checks here are EXPECT ones because
    // ASSERT cannot be used in a function that returns a value.
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    VARL_DECODER* d = VARL_DECODER_obtain(lib, "TOY", "structure=type-specific");
    EXPECT_EQ(VARL_DECODER_CTX_add_decoder(ctx, d), 1);
    VARL_DECODER_release(d);
    // This has to follow the first add: extension looks for decoders that feed the steps already
    // there, and an empty context gains none.
    EXPECT_EQ(VARL_DECODER_CTX_add_extra(ctx, lib, nullptr), 1);
    // With null, a run may start from PEM text as well as from DER. With "DER", the same PEM text
    // is refused although its decoder is among the steps.
    EXPECT_EQ(VARL_DECODER_CTX_set_input_type(ctx, input_type), 1);
    return ctx;
}

TEST_F(Decoders, AddExtraOrdersSameKindFirst) {
    VARL_DECODER_CTX* ctx = extended(lib_, nullptr);
    // Descriptions are compared because three of the rows share the name DER. "toy PKCS#8" is not
    // expected: a feeder is found by a name that matches an input type, here DER, and that row is
    // named TOY.
    std::vector<std::string> got;
    for (int i = 0; i < ctx->steps.n; i++)
        got.push_back(std::string(VARL_DECODER_description_of(ctx->steps.items[i]->decoder)));
    // DER to DER before the other feeders; each row once.
    EXPECT_EQ(got, (std::vector<std::string>{"toy key", "toy unwrap", "toy PEM", "toy sealed"}));
    VARL_DECODER_CTX_destroy(ctx);
    VARL_DECODER_CTX* empty = VARL_DECODER_CTX_new();
    EXPECT_EQ(VARL_DECODER_CTX_add_extra(empty, lib_, nullptr), 1);
    EXPECT_EQ(VARL_DECODER_CTX_count_decoders(empty), 0);
    VARL_DECODER_CTX_destroy(empty);
    EXPECT_EQ(VARL_DECODER_CTX_add_extra(nullptr, lib_, nullptr), 0);
}

// A construct callback that records the secret of the key it is handed.
struct Taken {
    std::string secret;
    int calls = 0;
};
// The parameter carries the bytes of a pointer to the key, not the key itself, so its size has to
// be that of a pointer. The secret is copied out and the pointer not kept, so the record does not
// depend on how long the key lives.
int take_key(VARL_DECODER_STEP*, const VARL_PARAM* params, void* arg) {
    auto* t = static_cast<Taken*>(arg);
    // Counted before the checks, so a count of 0 means the callback was not reached at all, and
    // not that it turned its parameters down.
    t->calls++;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "reference");
    if (p == nullptr || p->data_size != sizeof(toy::Key*)) return 0;
    toy::Key* k = nullptr;
    std::memcpy(&k, p->data, sizeof k);
    t->secret.assign(reinterpret_cast<char*>(k->secret), k->len);
    return 1;
}

struct RunCase {
    const char* name;
    const char* input_type;
    std::string input;
    bool decodes;
    // Null for inputs that must not decode; it is read for successful cases only.
    const char* secret;
};

// A step whose input type no decoder answers to yet: a decoder of that name
// added to the context later feeds it.
const VARL_ALGORITHM_ROW kLateFirst[] = {
    {"TOY", "provider=latefirst,input=LATEWRAP,structure=type-specific", toy::kDecTypeSpecific, nullptr},
    {"DER", "provider=latefirst,input=PEM", toy::kDecPem, nullptr},
    toy::kEnd,
};
const toy::Tables kLateFirstTables = {nullptr, nullptr, kLateFirst};
// The same unwrap code as the toy provider's, under the name that the waiting TOY step gives as
// its input type.
const VARL_ALGORITHM_ROW kLateWrap[] = {{"LATEWRAP", "provider=latewrap,input=DER", toy::kDecUnwrap, nullptr},
                                        toy::kEnd};
const toy::Tables kLateWrapTables = {nullptr, nullptr, kLateWrap};

TEST_F(Decoders, AnInputNamedLaterIsFed) {
    open("latefirst", &toy::init<kLateFirstTables>);
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    // The provider is named in each query because the fixture's toy provider is open too and has
    // rows with the same names.
    const std::pair<const char*, const char*> steps[] = {{"TOY", "provider=latefirst"},
                                                         {"DER", "provider=latefirst,input=PEM"}};
    for (const auto& [name, props] : steps) {
        VARL_DECODER* d = get(name, props);
        ASSERT_NE(d, nullptr) << name;
        ASSERT_EQ(VARL_DECODER_CTX_add_decoder(ctx, d), 1);
        VARL_DECODER_release(d);
    }
    Taken t;
    VARL_DECODER_CTX_set_construct(ctx, &take_key);
    VARL_DECODER_CTX_set_construct_data(ctx, &t);
    auto run = [&](const std::string& in) {
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        size_t n = in.size();
        return VARL_DECODER_from_data(ctx, &p, &n);
    };
    // Nothing answers to "LATEWRAP": the PEM decoder's output feeds no step.
    EXPECT_EQ(run("P:54017a\n"), 0);
    open("latewrap", &toy::init<kLateWrapTables>);
    VARL_DECODER* wrap = get("LATEWRAP");
    ASSERT_NE(wrap, nullptr);
    // The TOY step was added before any decoder of this name was in the context, and a run has
    // already failed since. The link between the two must therefore not be settled for good at the
    // first add or the first run.
    ASSERT_EQ(VARL_DECODER_CTX_add_decoder(ctx, wrap), 1);
    VARL_DECODER_release(wrap);
    // The unwrap step strips the 'W' and passes 'T', length 1, 'z' on to the TOY step.
    EXPECT_EQ(run(std::string("WT\x01" "z")), 1);
    EXPECT_EQ(t.secret, "z");
    VARL_DECODER_CTX_destroy(ctx);
    ERR_empty_queue();
}

TEST_F(Decoders, ChainRuns) {
    // After "P:" comes hex: 54 02 68 69 is 'T', length 2, "hi", and 57 54 01 71 is 'W' around 'T',
    // length 1, "q", which takes three steps. Literals are split after an escape where the next
    // letter, such as 'a', would be read as a further hex digit.
    const RunCase cases[] = {
        {"plain", nullptr, std::string("T\x03" "abc"), true, "abc"},
        {"wrapped", nullptr, std::string("WT\x02" "xy"), true, "xy"},
        {"pem", nullptr, "P:5402" "6869\n", true, "hi"},
        {"pem of wrapped", nullptr, "P:57540171\n", true, "q"},
        {"pem refused for DER input", "DER", "P:54026869\n", false, nullptr},
        {"der with DER input", "DER", std::string("T\x01" "z"), true, "z"},
        {"garbage", nullptr, "??", false, nullptr},
    };
    for (const RunCase& c : cases) {
        // Reports of an earlier failing case would otherwise break the check for an empty queue in
        // a later one that decodes.
        ERR_empty_queue();
        VARL_DECODER_CTX* ctx = extended(lib_, c.input_type);
        Taken t;
        VARL_DECODER_CTX_set_construct(ctx, &take_key);
        VARL_DECODER_CTX_set_construct_data(ctx, &t);
        BIO* in = BIO_new_mem_buf(c.input.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(VARL_DECODER_from_bio(ctx, in), c.decodes ? 1 : 0) << c.name;
        if (c.decodes) {
            EXPECT_EQ(t.secret, c.secret) << c.name;
            EXPECT_EQ(ERR_peek_newest_code(), 0u) << c.name;  // declines leave nothing behind
        } else {
            EXPECT_EQ(t.calls, 0) << c.name;
            EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_UNSUPPORTED)) << c.name;
            // Searching backwards from position 0 tests for a prefix, since the text may go on
            // with the input type.
            EXPECT_EQ(toy::newest_data().rfind("No supported data to decode.", 0), 0u) << c.name;
        }
        BIO_release(in);
        VARL_DECODER_CTX_destroy(ctx);
    }
}

TEST_F(Decoders, NothingDecodedTextNamesTypeAndStructure) {
    VARL_DECODER_CTX* ctx = extended(lib_, "DER");
    VARL_DECODER_CTX_set_input_structure(ctx, "type-specific");
    BIO* in = BIO_new_mem_buf("??", 2);
    EXPECT_EQ(VARL_DECODER_from_bio(ctx, in), 0);
    EXPECT_EQ(toy::newest_data(), "No supported data to decode.  Input type: DER, Input structure: type-specific");
    BIO_release(in);
    VARL_DECODER_CTX_destroy(ctx);
}

TEST_F(Decoders, EmptyContextAndNullArguments) {
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    // The bytes are a well-formed toy key, so the failure comes from the lack of steps and not
    // from the input.
    BIO* in = BIO_new_mem_buf("T\x01z", 3);
    EXPECT_EQ(VARL_DECODER_from_bio(ctx, in), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, 102));
    EXPECT_NE(toy::newest_data().find("No decoders were found"), std::string::npos);
    EXPECT_EQ(VARL_DECODER_from_bio(ctx, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER));
    // Both forms of missing data are refused: a pointer that holds null, and no pointer at all.
    const unsigned char* p = nullptr;
    size_t n = 0;
    EXPECT_EQ(VARL_DECODER_from_data(ctx, &p, &n), 0);
    EXPECT_EQ(VARL_DECODER_from_data(ctx, nullptr, &n), 0);
    BIO_release(in);
    VARL_DECODER_CTX_destroy(ctx);
}

TEST_F(Decoders, FromDataAdvancesPastEachObject) {
    VARL_DECODER_CTX* ctx = extended(lib_, "DER");
    Taken t;
    VARL_DECODER_CTX_set_construct(ctx, &take_key);
    VARL_DECODER_CTX_set_construct_data(ctx, &t);
    const unsigned char two[] = {'T', 2, 'a', 'b', 'T', 1, 'c'};
    const unsigned char* p = two;
    size_t n = sizeof two;
    ASSERT_EQ(VARL_DECODER_from_data(ctx, &p, &n), 1);
    EXPECT_EQ(t.secret, "ab");
    // The first object is 'T', length 2, 'a', 'b', four bytes in all, which leaves three. The
    // second run continues from there on the same context.
    EXPECT_EQ(p, two + 4);
    EXPECT_EQ(n, 3u);
    ASSERT_EQ(VARL_DECODER_from_data(ctx, &p, &n), 1);
    EXPECT_EQ(t.secret, "c");
    EXPECT_EQ(n, 0u);
    // A failed run leaves pointer and length alone.
    const unsigned char bad[] = {'?', '?'};
    p = bad;
    n = sizeof bad;
    EXPECT_EQ(VARL_DECODER_from_data(ctx, &p, &n), 0);
    EXPECT_EQ(p, bad);
    EXPECT_EQ(n, 2u);
    VARL_DECODER_CTX_destroy(ctx);
}

// A source that cannot tell its position, like a socket.
struct Stream {
    std::string data;
    size_t pos = 0;
};
// Reads are cut to what is left, so pos does not pass the end. Once nothing is left, the count is
// 0 and so is the result, which ends the input.
int stream_read(BIO* b, char* out, size_t len, size_t* got) {
    auto* s = static_cast<Stream*>(BIO_get_impl_data(b));
    *got = std::min(len, s->data.size() - s->pos);
    std::memcpy(out, s->data.data() + s->pos, *got);
    s->pos += *got;
    return *got > 0 ? 1 : 0;
}
// Answering -1 to both tell and seek is what makes the source unseekable.
long stream_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_TELL || cmd == BIO_CTRL_SEEK ? -1 : 0; }

TEST_F(Decoders, UnseekableInputIsBuffered) {
    BIO_meth* m = BIO_meth_new(BIO_get_new_index() | 0x0400, "stream");
    BIO_meth_put_read_ex(m, &stream_read);
    BIO_meth_put_ctrl(m, &stream_ctrl);
    BIO_meth_put_create(m, [](BIO* b) {
        BIO_set_ready(b, 1);
        return 1;
    });
    Stream s{"P:57540171\n"};
    BIO* in = BIO_create(m);
    ASSERT_NE(in, nullptr);
    // The BIO points at a local object, which therefore has to outlive it.
    BIO_set_impl_data(in, &s);
    VARL_DECODER_CTX* ctx = extended(lib_, nullptr);
    Taken t;
    VARL_DECODER_CTX_set_construct(ctx, &take_key);
    VARL_DECODER_CTX_set_construct_data(ctx, &t);
    // Several decoders may have to look at the same first bytes. The source cannot go back, so a
    // run depends on buffering to offer them again.
    EXPECT_EQ(VARL_DECODER_from_bio(ctx, in), 1);
    EXPECT_EQ(t.secret, "q");
    EXPECT_EQ(BIO_following(in), nullptr);  // the buffer was taken out again
    VARL_DECODER_CTX_destroy(ctx);
    // The BIO goes before the method table it was made from.
    BIO_release(in);
    BIO_meth_destroy(m);
}

// Returns the length of the pass phrase, here 1, and writes no terminating zero. With no room it
// returns -1, but the call is counted all the same.
int count_pass(char* buf, int size, int, void* arg) {
    ++*static_cast<int*>(arg);
    const char pass[] = "k";
    if (size < 1) return -1;
    buf[0] = pass[0];
    return 1;
}

TEST_F(Decoders, PassPhraseAskedOncePerRun) {
    VARL_DECODER_CTX* ctx = extended(lib_, "SEALED");
    Taken t;
    VARL_DECODER_CTX_set_construct(ctx, &take_key);
    VARL_DECODER_CTX_set_construct_data(ctx, &t);
    int asked = 0;
    ASSERT_EQ(VARL_DECODER_CTX_set_pem_callback(ctx, &count_pass, &asked), 1);
    // 'S' then "T\x02" and "hi" xor "k".
    const std::string sealed = std::string("ST\x02") + static_cast<char>('h' ^ 'k') + static_cast<char>('i' ^ 'k');
    // The sealed bytes after 'S' are 54 02 03 02; xor of the last two with 'k' (6b) gives 68 69,
    // "hi". The context is used twice so that a phrase kept beyond its run would show as asked
    // staying at 1.
    for (int run = 1; run <= 2; run++) {
        BIO* in = BIO_new_mem_buf(sealed.data(), static_cast<int>(sealed.size()));
        EXPECT_EQ(VARL_DECODER_from_bio(ctx, in), 1);
        EXPECT_EQ(t.secret, "hi");
        EXPECT_EQ(asked, run);  // once per run, though the decoder asked twice
        EXPECT_EQ(ctx->pwdata.cached, nullptr);  // dropped when the run ended
        BIO_release(in);
    }
    VARL_DECODER_CTX_destroy(ctx);
}

TEST_F(Decoders, MissingPassPhraseSourceStopsTheRun) {
    VARL_DECODER_CTX* ctx = extended(lib_, "SEALED");
    Taken t;
    VARL_DECODER_CTX_set_construct(ctx, &take_key);
    VARL_DECODER_CTX_set_construct_data(ctx, &t);
    BIO* in = BIO_new_mem_buf("ST\x01z", 4);
    // A decoder that declines lets the run go on and end as unsupported. One that fails for want
    // of a pass phrase ends the run with its own error.
    EXPECT_EQ(VARL_DECODER_from_bio(ctx, in), 0);
    // The decoder's own failure stands; no "no supported data" on top.
    EXPECT_NE(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_UNSUPPORTED));
    // Needed beside the check above, which an empty queue would also pass.
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    BIO_release(in);
    VARL_DECODER_CTX_destroy(ctx);
}

TEST_F(Decoders, ExportNeedsItsArguments) {
    VARL_DECODER_CTX* ctx = extended(lib_, nullptr);
    toy::Key k{{'s'}, 1};
    // The object reference is the pointer's own bytes, the same form that take_key reads, so the
    // export gets the address and size of kp and not those of the key.
    toy::Key* kp = &k;
    int seen = 0;
    // Succeeds only if the exported parameters include the secret, so a result of 1 shows that the
    // key's content came through.
    auto cb = [](const VARL_PARAM* p, void* arg) {
        ++*static_cast<int*>(arg);
        return VARL_PARAM_find_const(p, "secret") != nullptr ? 1 : 0;
    };
    EXPECT_EQ(VARL_DECODER_export(ctx->steps.items[0], &kp, sizeof kp, +cb, &seen), 1);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(VARL_DECODER_export(ctx->steps.items[0], nullptr, 0, +cb, &seen), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER));
    EXPECT_EQ(VARL_DECODER_export(nullptr, &kp, sizeof kp, +cb, &seen), 0);
    VARL_DECODER_CTX_destroy(ctx);
}

TEST_F(Decoders, ProviderFlushAndForget) {
    VARL_DECODER* d = get("TOY", "structure=type-specific");
    ASSERT_NE(d, nullptr);
    // Released before the flush, so this test holds no reference that could keep the decoder alive
    // while the store is emptied.
    VARL_DECODER_release(d);
    EXPECT_EQ(varl_decoder_store_flush_cache(lib_), 1);
    d = get("TOY", "structure=type-specific");  // still in the store
    ASSERT_NE(d, nullptr);
    VARL_DECODER_release(d);
    // The provider core's flush reaches this store too; forgetting the
    // provider removes its decoders.
    EXPECT_EQ(varl_provider_flush_method_caches(lib_), 1);
    EXPECT_EQ(varl_provider_forget_in_stores(lib_, provs_[0]), 1);
    // The query that still worked after the first flush now finds nothing: flushing drops cached
    // answers, while forgetting drops the decoders themselves.
    EXPECT_EQ(get("TOY", "structure=type-specific"), nullptr);
}

}  // namespace
