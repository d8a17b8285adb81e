// The encoder framework over the toy providers: fetching, steps, the
// backward chain with output types and structures, and output into memory.
#include "tests/codec/toy_provider.h"

namespace {

using toy::counters;
using toy::fn;

// Runs encoder contexts over a small table in which two encoders turn a toy key into DER and a
// third turns DER into PEM. The fixture's context() adds all three as steps, run() points the
// construct callback at the fixture and collects the output, and done() detaches the fixture
// before the context is destroyed. Other tests fetch encoders directly or offer malformed tables
// and rows to see them refused. The global counters carry what the callbacks and toy encoders
// record back to the checks.
const VARL_ALGORITHM_ROW kEncoders[] = {
    {"TOY:toy-alias", "provider=toy,output=DER,structure=type-specific", toy::kEncTypeSpecific, "toy der"},
    {"TOY:toy-alias", "provider=toy,output=DER,structure=PrivateKeyInfo", toy::kEncPkcs8, "toy pkcs8"},
    {"DER", "provider=toy,output=PEM", toy::kEncPem, "toy pem"},
    {"NOOUTPUT", "provider=toy,structure=x", toy::kEncTypeSpecific, nullptr},
    toy::kEnd,
};
const toy::Tables kToy = {nullptr, kEncoders, nullptr};

// Gives kUnpaired an encode function, so that its missing partners are the only reason to refuse
// it.
int encode_stub(void*, VARL_SHARED_BIO*, const void*, const VARL_PARAM*, int, VARL_PASSPHRASE_CALLBACK*, void*) {
    return 1;
}
// The context functions are a proper pair here; only the encode function is absent.
const VARL_DISPATCH_ENTRY kNoEncode[] = {{VARL_FUNC_ENCODER_NEWCTX, fn(&toy::enc_newctx)},
                                         {VARL_FUNC_ENCODER_FREECTX, fn(&toy::enc_freectx)},
                                         {0, nullptr}};
// Unpaired context and object functions both.
const VARL_DISPATCH_ENTRY kUnpaired[] = {{VARL_FUNC_ENCODER_NEWCTX, fn(&toy::enc_newctx)},
                                         {VARL_FUNC_ENCODER_IMPORT_OBJECT, fn(&toy::enc_import)},
                                         {VARL_FUNC_ENCODER_ENCODE, fn(&encode_stub)},
                                         {0, nullptr}};
const VARL_ALGORITHM_ROW kOdd[] = {
    {"NOENCODE", "provider=odd,output=DER", kNoEncode, nullptr},
    {"UNPAIRED", "provider=odd,output=DER", kUnpaired, nullptr},
    toy::kEnd,
};
const toy::Tables kOddTables = {nullptr, kOdd, nullptr};

class Encoders : public toy::World {
protected:
    void SetUp() override {
        World::SetUp();
        // Opened first, so this provider is provs_[0], which FetchAndAccessors relies on.
        open("toy", &toy::init<kToy>);
    }
    // A context over the toy encoders with a construct callback handing
    // out `key_`.
    VARL_ENCODER_CTX* context(const char* type, const char* structure) {
        VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new();
        // The order matters: the chain is searched from the last step added, so with no structure
        // asked for, PrivateKeyInfo is found before type-specific.
        for (const char* props : {"structure=type-specific", "structure=PrivateKeyInfo"}) {
            VARL_ENCODER* e = VARL_ENCODER_obtain(lib_, "TOY", props);
            EXPECT_EQ(VARL_ENCODER_CTX_add_encoder(ctx, e), 1);
            // The context goes on using the encoder after this release, because adding it took a
            // reference of its own.
            VARL_ENCODER_release(e);
        }
        VARL_ENCODER* pem = VARL_ENCODER_obtain(lib_, "DER", "output=PEM");
        EXPECT_EQ(VARL_ENCODER_CTX_add_encoder(ctx, pem), 1);
        VARL_ENCODER_release(pem);
        EXPECT_EQ(VARL_ENCODER_CTX_set_output_type(ctx, type), 1);
        if (structure != nullptr) {
            EXPECT_EQ(VARL_ENCODER_CTX_set_output_structure(ctx, structure), 1);
        }
        EXPECT_EQ(VARL_ENCODER_CTX_set_selection(ctx, EVP_KEY_PARTS_ALL), 1);
        // key_ is read at encoding time, not when the context is built, so a test can set it to
        // null between two runs.
        VARL_ENCODER_CTX_set_construct(ctx, [](VARL_ENCODER_STEP*, void* data) -> const void* {
            return static_cast<Encoders*>(data)->key_;
        });
        // Stays null until run() or the test sets it; encoding before that would make the callback
        // dereference null.
        VARL_ENCODER_CTX_set_construct_data(ctx, nullptr);
        // Borrows the imports counter to count cleanup calls.
        VARL_ENCODER_CTX_set_cleanup(ctx, [](void*) { counters.imports++; });
        return ctx;
    }
    std::string run(VARL_ENCODER_CTX* ctx, int* ok) {
        // Set directly in the record and left in place after the run; done() has to clear it.
        ctx->construct_data = this;
        unsigned char* out = nullptr;
        size_t len = 0;
        *ok = VARL_ENCODER_to_data(ctx, &out, &len);
        // On failure out is still null, and the length is then forced to 0, giving an empty
        // string. The bytes are copied before the buffer is released.
        std::string s(reinterpret_cast<char*>(out), out != nullptr ? len : 0);
        CRYPTO_mem_release(out, __FILE__, __LINE__);
        return s;
    }
    // The context frees its construct data: the fixture is not its to free.
    static void done(VARL_ENCODER_CTX* ctx) {
        ctx->construct_data = nullptr;
        VARL_ENCODER_CTX_destroy(ctx);
    }
    // Two bytes of key data; the toy DER forms write them as a tag letter, the length 2 and then
    // "ab", four bytes in all.
    toy::Key k_{{'a', 'b'}, 2};
    const toy::Key* key_ = &k_;
};

TEST_F(Encoders, FetchAndAccessors) {
    VARL_ENCODER* e = VARL_ENCODER_obtain(lib_, "toy-alias", "structure=PrivateKeyInfo");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(VARL_ENCODER_name_of(e), "TOY");
    EXPECT_STREQ(VARL_ENCODER_description_of(e), "toy pkcs8");
    EXPECT_EQ(VARL_ENCODER_get0_provider(e), provs_[0]);
    EXPECT_EQ(VARL_ENCODER_matches_name(e, "TOY"), 1);
    EXPECT_EQ(VARL_ENCODER_matches_name(e, "DER"), 0);
    VARL_ENCODER_release(e);
    EXPECT_EQ(VARL_ENCODER_obtain(lib_, "NO-SUCH", "x=1"), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_ENCODER, ERR_R_UNSUPPORTED));
    EXPECT_NE(toy::newest_data().find("Name (NO-SUCH : 0), Properties (x=1)"), std::string::npos);
}

TEST_F(Encoders, DispatchTablesAreChecked) {
    open("odd", &toy::init<kOddTables>);
    EXPECT_EQ(VARL_ENCODER_obtain(lib_, "NOENCODE", nullptr), nullptr);
    // Asking for one name still has both rows of kOdd checked, and each bad table leaves its own
    // error, hence two. The loop drains the queue until it returns 0.
    int refused = 0;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        refused += c == toy::code(ERR_LIB_ENCODER, ERR_R_INVALID_PROVIDER_FUNCTIONS);
    EXPECT_EQ(refused, 2);
}

TEST_F(Encoders, StepWithoutOutputIsRefused) {
    VARL_ENCODER* e = VARL_ENCODER_obtain(lib_, "NOOUTPUT", nullptr);
    ASSERT_NE(e, nullptr);
    VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new();
    // The fetch succeeds without an output property; it is adding the encoder as a step that
    // fails, and the count stays 0.
    EXPECT_EQ(VARL_ENCODER_CTX_add_encoder(ctx, e), 0);
    EXPECT_NE(toy::newest_data().find("the mandatory 'output' property is missing for encoder NOOUTPUT"),
              std::string::npos);
    EXPECT_EQ(VARL_ENCODER_CTX_count_encoders(ctx), 0);
    VARL_ENCODER_release(e);
    VARL_ENCODER_CTX_destroy(ctx);
}

TEST_F(Encoders, SettersAndAccessors) {
    VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new();
    EXPECT_EQ(VARL_ENCODER_CTX_set_selection(ctx, 0), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(VARL_ENCODER_CTX_set_output_type(ctx, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER));
    // Extending an empty chain counts as success and adds nothing.
    EXPECT_EQ(VARL_ENCODER_CTX_extend_chain(ctx), 1);
    EXPECT_EQ(VARL_ENCODER_CTX_count_encoders(ctx), 0);
    VARL_ENCODER* e = VARL_ENCODER_obtain(lib_, "DER", nullptr);
    ASSERT_EQ(VARL_ENCODER_CTX_add_encoder(ctx, e), 1);
    // Borrowed from the context, so it must not be used after the context is destroyed.
    VARL_ENCODER_STEP* step = ctx->steps.items[0];
    EXPECT_EQ(VARL_ENCODER_STEP_encoder_of(step), e);
    EXPECT_NE(VARL_ENCODER_STEP_encoder_ctx_of(step), nullptr);
    EXPECT_STRCASEEQ(VARL_ENCODER_STEP_output_type_of(step), "PEM");
    EXPECT_EQ(VARL_ENCODER_STEP_output_structure_of(step), nullptr);
    EXPECT_EQ(VARL_ENCODER_STEP_output_type_of(nullptr), nullptr);
    // Comes after the encoder was added: the cipher name is passed on to the steps already
    // present, and the toy encoder records it in the counters.
    EXPECT_EQ(VARL_ENCODER_CTX_choose_cipher(ctx, "AES-256-CBC", nullptr), 1);
    EXPECT_EQ(counters.last_cipher, "AES-256-CBC");
    VARL_ENCODER_release(e);
    VARL_ENCODER_CTX_destroy(ctx);
}

struct ChainCase {
    const char* name;
    const char* type;
    const char* structure;
    int ok;
    const char* out;
};

TEST_F(Encoders, ChainPicksTypeAndStructure) {
    const ChainCase cases[] = {
        {"der, last step first", "DER", nullptr, 1, "K\x02" "ab"},
        {"der type-specific", "DER", "type-specific", 1, "T\x02" "ab"},
        {"der pkcs8", "der", "privatekeyinfo", 1, "K\x02" "ab"},
        {"pem over pkcs8", "PEM", "PrivateKeyInfo", 1, "P:4b026162\n"},
        {"pem over type-specific", "PEM", "type-specific", 1, "P:54026162\n"},
        {"no such structure", "DER", "EncryptedPrivateKeyInfo", 0, ""},
        {"no such type", "TEXT", nullptr, 0, ""},
    };
    for (const ChainCase& c : cases) {
        // Starts each case with an empty error queue, so the check after a failure sees only what
        // this run reported.
        ERR_empty_queue();
        VARL_ENCODER_CTX* ctx = context(c.type, c.structure);
        int ok = -1;
        EXPECT_EQ(run(ctx, &ok), c.out) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(ERR_peek_newest_code(), 0u) << c.name;  // no report of its own
        }
        done(ctx);
    }
}

TEST_F(Encoders, CleanupRunsAfterTheObjectWasEncoded) {
    VARL_ENCODER_CTX* ctx = context("PEM", nullptr);
    int ok = 0;
    run(ctx, &ok);
    EXPECT_EQ(ok, 1);
    // Two encoders ran, DER and then PEM, but the object was constructed once and so is cleaned up
    // once.
    EXPECT_EQ(counters.imports, 1);  // the cleanup counter of the fixture
    key_ = nullptr;                  // nothing to encode: no output, no cleanup
    EXPECT_EQ(run(ctx, &ok), "");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(counters.imports, 1);
    done(ctx);
}

TEST_F(Encoders, ToDataBuffers) {
    VARL_ENCODER_CTX* ctx = context("DER", "type-specific");
    // This test calls the encoder without run(), so it has to supply the construct data itself.
    ctx->construct_data = this;
    size_t len = 0;
    ASSERT_EQ(VARL_ENCODER_to_data(ctx, nullptr, &len), 1);  // only the length
    EXPECT_EQ(len, 4u);
    unsigned char buf[8] = {};
    unsigned char* p = buf;
    len = 3;  // one byte short: nothing written, nothing moved
    EXPECT_EQ(VARL_ENCODER_to_data(ctx, &p, &len), 0);
    EXPECT_EQ(p, buf);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(buf[0], 0);
    len = sizeof buf;
    ASSERT_EQ(VARL_ENCODER_to_data(ctx, &p, &len), 1);
    // With a caller's buffer the pointer moves past the output and the length becomes the space
    // left: 8 - 4 = 4.
    EXPECT_EQ(p, buf + 4);
    EXPECT_EQ(len, sizeof buf - 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("T\x02" "ab", 4));
    EXPECT_EQ(VARL_ENCODER_to_data(ctx, &p, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER));
    done(ctx);
}

TEST_F(Encoders, EmptyContextReportsNoEncoders) {
    VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new();
    BIO* out = BIO_create(BIO_sink_memory());
    // Creating an empty context is no error; the lack of encoders is reported only when encoding
    // is tried.
    EXPECT_EQ(VARL_ENCODER_to_bio(ctx, out), 0);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_ENCODER, 101));
    EXPECT_NE(toy::newest_data().find("No encoders were found"), std::string::npos);
    BIO_release(out);
    VARL_ENCODER_CTX_destroy(ctx);
}

}  // namespace
