// Key decoder and encoder contexts over the toy providers: which steps a
// key type and selection select, construction by loading or across
// providers by export and import, and key round trips.
#include "tests/codec/toy_provider.h"
#include "internal/pkey_der.h"
#include "varnel/asn1.h"

namespace {

using toy::counters;

// Both names in the first column lead to the same row, which is why the tests may ask for "TOY" or
// "toy-alias". Each table ends with the all-null toy::kEnd row.
const VARL_ALGORITHM_ROW kKeymgmt[] = {{"TOY:toy-alias", "provider=toy", toy::kKeymgmt, nullptr}, toy::kEnd};
// The first column names what a decoder yields and the input property what it takes. The PEM row
// is therefore called "DER": it feeds the two key decoders above it. Those two share their names
// and differ in structure and in the tag byte they accept, 'T' or 'K'.
const VARL_ALGORITHM_ROW kDecoders[] = {
    {"TOY:toy-alias", "provider=toy,input=DER,structure=type-specific", toy::kDecTypeSpecific, nullptr},
    {"TOY:toy-alias", "provider=toy,input=DER,structure=PrivateKeyInfo", toy::kDecPkcs8, nullptr},
    {"DER", "provider=toy,input=PEM", toy::kDecPem, nullptr},
    toy::kEnd,
};
// PEM can be reached in two ways here: kEncPem turns DER from another encoder into text, while
// kEncPemKey writes a key straight to PEM.
const VARL_ALGORITHM_ROW kEncoders[] = {
    {"TOY:toy-alias", "provider=toy,output=DER,structure=type-specific", toy::kEncTypeSpecific, nullptr},
    {"TOY:toy-alias", "provider=toy,output=DER,structure=PrivateKeyInfo", toy::kEncPkcs8, nullptr},
    {"DER", "provider=toy,output=PEM", toy::kEncPem, nullptr},
    {"TOY:toy-alias", "provider=toy,output=PEM,structure=PrivateKeyInfo", toy::kEncPemKey, nullptr},
    toy::kEnd,
};
// The order is key manager, encoders, decoders. All three fields have the same pointer type, so a
// swap would still compile. The object needs static storage because toy::init takes it as a
// template argument.
const toy::Tables kToy = {kKeymgmt, kEncoders, kDecoders};

// Providers holding only one side each.
const VARL_ALGORITHM_ROW kKeymgmtOnly[] = {{"TOY", "provider=kmonly", toy::kKeymgmt, nullptr}, toy::kEnd};
// A null table makes toy::query return null for that operation, so this provider can hold keys but
// neither read nor write them.
const toy::Tables kKmOnly = {kKeymgmtOnly, nullptr, nullptr};
const VARL_ALGORITHM_ROW kDecodersOnly[] = {
    {"TOY", "provider=deconly,input=DER,structure=type-specific", toy::kDecTypeSpecific, nullptr}, toy::kEnd};
const toy::Tables kDecOnly = {nullptr, nullptr, kDecodersOnly};
// Both rows carry the same names and properties and differ in one point: the second has no
// import-object. It would also write the tag 'N', so its output could not be mistaken for the
// first one's.
const VARL_ALGORITHM_ROW kEncodersOnly[] = {
    {"TOY", "provider=enconly,output=DER,structure=type-specific", toy::kEncTypeSpecific, nullptr},
    {"TOY", "provider=enconly,output=DER,structure=type-specific", toy::kEncNoImport, nullptr},
    toy::kEnd,
};
const toy::Tables kEncOnly = {nullptr, kEncodersOnly, nullptr};

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Reads the provider's key data directly, so k must be non-null and belong to a key manager built
// on toy::Key. The string is built from the length, so a zero byte in a secret does not cut it
// short.
std::string secret_of(const EVP_PKEY* k) {
    const auto* key = static_cast<const toy::Key*>(k->keydata);
    return std::string(reinterpret_cast<const char*>(key->secret), key->len);
}

class KeyContexts : public toy::World {
protected:
    // Decodes `in` into a new key through a key context.
    Pkey decode(const std::string& in, const char* type, const char* structure, const char* keytype,
                int selection = EVP_KEY_PARTS_ALL) {
        // The context is given the address of k and stores the decoded key there during the run,
        // so k has to stay in place until the run is over.
        EVP_PKEY* k = nullptr;
        VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, type, structure, keytype, selection, lib_, nullptr);
        // EXPECT, not ASSERT: a fatal assertion needs a function returning void.
        EXPECT_NE(ctx, nullptr);
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        size_t n = in.size();
        // A failed run gives the caller a null Pkey, whatever the run left in k.
        if (VARL_DECODER_from_data(ctx, &p, &n) != 1) k = nullptr;
        VARL_DECODER_CTX_destroy(ctx);
        return Pkey(k);
    }
    // A provider key of the named key manager's provider.
    Pkey make_key(const char* props, const char* secret) {
        EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(lib_, "TOY", props);
        EXPECT_NE(km, nullptr);
        // The secret is measured with strlen, so it cannot contain a zero byte. toy::new_key
        // copies it, and the wrapped key takes over that copy.
        EVP_PKEY* k = evp_keymgmt_util_wrap_keydata(km, toy::new_key(reinterpret_cast<const unsigned char*>(secret),
                                                                     strlen(secret)));
        // Drops the reference the lookup gave. This comes after the wrap, which still needs the
        // key manager.
        EVP_KEYMGMT_release(km);
        return Pkey(k);
    }
    std::string encode(const EVP_PKEY* k, const char* type, const char* structure, int* ok,
                       int selection = EVP_KEY_PARTS_ALL) {
        // The selection is the second argument here, while the decoder's constructor takes it
        // fifth.
        VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new_for_pkey(k, selection, type, structure, nullptr);
        EXPECT_NE(ctx, nullptr);
        // A null out asks the encoder to allocate the buffer, which is why it is released below.
        unsigned char* out = nullptr;
        size_t len = 0;
        *ok = VARL_ENCODER_to_data(ctx, &out, &len);
        // When the run leaves out null, the length is forced to 0 and the caller gets an empty
        // string along with *ok.
        std::string s(reinterpret_cast<char*>(out), out != nullptr ? len : 0);
        CRYPTO_mem_release(out, __FILE__, __LINE__);
        VARL_ENCODER_CTX_destroy(ctx);
        return s;
    }
};

TEST_F(KeyContexts, DecodesThroughTheKeyManager) {
    open("toy", &toy::init<kToy>);
    // The literals are split after the length byte because a hex escape takes every hex digit that
    // follows: "\x03abc" would be one escape, not a 3 and three letters. In the PEM rows the hex
    // spells the DER: 4b 02 68 69 is 'K', length 2, "hi", and 54 in place of 4b is 'T'.
    struct Case {
        const char* name;
        std::string in;
        const char* type;
        const char* structure;
        const char* keytype;
        const char* secret;
    } cases[] = {
        {"der", std::string("T\x03" "abc"), "DER", nullptr, "TOY", "abc"},
        {"alias", std::string("T\x01" "z"), "DER", "type-specific", "toy-alias", "z"},
        {"any key type", std::string("K\x02" "pq"), nullptr, nullptr, nullptr, "pq"},
        {"pem", "P:4b026869\n", "PEM", "PrivateKeyInfo", "TOY", "hi"},
        {"pem, no input type", "P:54026869\n", nullptr, nullptr, "TOY", "hi"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the last check shows this run left no error behind, even
        // where a decoder for the other tag looked at the input and declined.
        ERR_empty_queue();
        Pkey k = decode(c.in, c.type, c.structure, c.keytype);
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(EVP_KEYMGMT_provider_of(k->keymgmt), provs_[0]) << c.name;
        EXPECT_EQ(secret_of(k.get()), c.secret) << c.name;
        EXPECT_EQ(ERR_peek_newest_code(), 0u) << c.name;
    }
}

TEST_F(KeyContexts, KeyTypeAndSelectionChooseTheSteps) {
    open("toy", &toy::init<kToy>);
    EVP_PKEY* k = nullptr;
    // Builds a context, counts its decoders and destroys it without running it, so k stays null
    // throughout.
    auto steps = [&](const char* keytype, int selection) {
        VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, keytype, selection, lib_, nullptr);
        const int n = VARL_DECODER_CTX_count_decoders(ctx);
        VARL_DECODER_CTX_destroy(ctx);
        return n;
    };
    EXPECT_EQ(steps("TOY", EVP_KEY_PARTS_ALL), 3);  // two key decoders, the PEM feeder
    EXPECT_EQ(steps(nullptr, EVP_KEY_PARTS_ALL), 3);
    // kDecTypeSpecific has no selection check in its dispatch table, so it stays, and with the PEM
    // feeder that makes 2.
    EXPECT_EQ(steps("TOY", EVP_KEY_PARTS_ALL_PARAMS), 2);  // PKCS#8 refuses parameters only
    // With no key decoder to feed, the PEM decoder is not added either, so the count is 0 and not
    // 1.
    EXPECT_EQ(steps("OTHER", EVP_KEY_PARTS_ALL), 0);
    // Each decoder context created for the counted steps has been freed again.
    EXPECT_EQ(counters.decoder_ctx_live, 0);
    // A key type nobody knows: the run says no decoders were found.
    EXPECT_EQ(decode(std::string("T\x01" "z"), "DER", nullptr, "OTHER"), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, 102));
}

// Key contexts of one key type share what they are made of until the
// providers change: a provider opened later adds its decoders to the next
// context, one closed takes its decoders away again, and a context made
// before keeps working.
TEST_F(KeyContexts, ProvidersChangingRebuildTheSteps) {
    open("toy", &toy::init<kToy>);
    EVP_PKEY* k = nullptr;
    auto steps = [&]() {
        VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, "TOY", EVP_KEY_PARTS_ALL, lib_, nullptr);
        const int n = VARL_DECODER_CTX_count_decoders(ctx);
        VARL_DECODER_CTX_destroy(ctx);
        return n;
    };
    EXPECT_EQ(steps(), 3);
    // The second context of the same kind must count the same as the first, whether its parts were
    // built anew or shared.
    EXPECT_EQ(steps(), 3);
    // Made while "toy" is the only open provider, and kept across the opening and closing below.
    VARL_DECODER_CTX* before =
        VARL_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, "TOY", EVP_KEY_PARTS_ALL, lib_, nullptr);
    // This provider brings one more TOY decoder for DER input, so the count goes from 3 to 4.
    open("deconly", &toy::init<kDecOnly>);
    EXPECT_EQ(steps(), 4);
    VARL_PROVIDER_close(provs_.back());
    // Taken off the list as well, because TearDown closes whatever is still in provs_ and would
    // close this provider a second time.
    provs_.pop_back();
    EXPECT_EQ(steps(), 3);
    Pkey got = decode(std::string("T\x02" "xy"), "DER", nullptr, "TOY");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(EVP_KEYMGMT_provider_of(got->keymgmt), provs_[0]);
    const unsigned char der[] = {'T', 1, 'q'};
    const unsigned char* p = der;
    size_t n = sizeof der;
    // The older context still runs after the set of providers has changed twice. It writes to k,
    // which has been null until now.
    ASSERT_EQ(VARL_DECODER_from_data(before, &p, &n), 1);
    Pkey old(k);
    EXPECT_EQ(secret_of(old.get()), "q");
    VARL_DECODER_CTX_destroy(before);
    EXPECT_EQ(counters.decoder_ctx_live, 0);
}

TEST_F(KeyContexts, AcrossProvidersTheKeyIsExportedAndImported) {
    // The order of opening fixes the indexes: provs_[0] can only decode and provs_[1] can only
    // hold keys.
    open("deconly", &toy::init<kDecOnly>);
    open("kmonly", &toy::init<kKmOnly>);
    Pkey k = decode(std::string("T\x02" "xy"), "DER", nullptr, "TOY");
    ASSERT_NE(k, nullptr);
    // The decoder's provider has no key manager, so the key has to end up in the other one.
    EXPECT_EQ(EVP_KEYMGMT_provider_of(k->keymgmt), provs_[1]);
    EXPECT_EQ(secret_of(k.get()), "xy");
    // One import shows the path taken: toy::dec_export hands out the secret and toy::km_import
    // copies it into a new key. Had the key been passed by reference through toy::km_load, the
    // counter would be 0.
    EXPECT_EQ(counters.imports, 1);
}

TEST_F(KeyContexts, EachRunReplacesTheKey) {
    open("toy", &toy::init<kToy>);
    EVP_PKEY* k = nullptr;
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, "TOY", EVP_KEY_PARTS_ALL, lib_, nullptr);
    // Two complete encodings back to back. The first run reads 3 of the 6 bytes and moves p and n
    // past them, so the second run starts at the second 'T'.
    const unsigned char two[] = {'T', 1, 'a', 'T', 1, 'b'};
    const unsigned char* p = two;
    size_t n = sizeof two;
    ASSERT_EQ(VARL_DECODER_from_data(ctx, &p, &n), 1);
    // Takes ownership before the next run stores another key in k; otherwise the first pointer
    // would be lost.
    Pkey first(k);
    ASSERT_EQ(VARL_DECODER_from_data(ctx, &p, &n), 1);
    Pkey second(k);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(secret_of(first.get()), "a");
    EXPECT_EQ(secret_of(second.get()), "b");
    VARL_DECODER_CTX_destroy(ctx);
}

TEST_F(KeyContexts, OwnProviderEncodesWithoutExport) {
    open("toy", &toy::init<kToy>);
    open("enconly", &toy::init<kEncOnly>);
    Pkey k = make_key("provider=toy", "ab");
    int ok = 0;
    EXPECT_EQ(encode(k.get(), "DER", "type-specific", &ok), std::string("T\x02" "ab"));
    EXPECT_EQ(ok, 1);
    // The 'T' encoder of "enconly" would have written the same bytes, so the export counter is
    // what tells that the key's own provider did the work.
    EXPECT_EQ(counters.exports, 0);
}

TEST_F(KeyContexts, OtherProviderEncodersImportEachRun) {
    open("kmonly", &toy::init<kKmOnly>);
    open("enconly", &toy::init<kEncOnly>);
    Pkey k = make_key("provider=kmonly", "cd");
    VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new_for_pkey(k.get(), EVP_KEY_PARTS_ALL, "DER", nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    // The encoder without import-object is not taken.
    EXPECT_EQ(VARL_ENCODER_CTX_count_encoders(ctx), 1);
    // One context is run twice. Each run takes the secret out through toy::km_export and into a
    // fresh object through toy::enc_import, so the export count equals the run number.
    for (int run = 1; run <= 2; run++) {
        unsigned char* out = nullptr;
        size_t len = 0;
        ASSERT_EQ(VARL_ENCODER_to_data(ctx, &out, &len), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), len), std::string("T\x02" "cd"));
        CRYPTO_mem_release(out, __FILE__, __LINE__);
        EXPECT_EQ(counters.exports, run);  // exported again on every run
    }
    VARL_ENCODER_CTX_destroy(ctx);
}

TEST_F(KeyContexts, EncoderContextRefusals) {
    open("toy", &toy::init<kToy>);
    EXPECT_EQ(VARL_ENCODER_CTX_new_for_pkey(nullptr, EVP_KEY_PARTS_ALL, "DER", nullptr, nullptr), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER));
    // A key object with nothing assigned is a different refusal from a null pointer, and is told
    // apart by its error text.
    Pkey empty(EVP_PKEY_new());
    EXPECT_EQ(VARL_ENCODER_CTX_new_for_pkey(empty.get(), EVP_KEY_PARTS_ALL, "DER", nullptr, nullptr), nullptr);
    EXPECT_EQ(toy::newest_data(), "The passed EVP_PKEY must be assigned a key");
    // A usable key, so that the two refusals below can come from nothing but the empty selection
    // and the missing output type.
    Pkey k = make_key("provider=toy", "ab");
    EXPECT_EQ(VARL_ENCODER_CTX_new_for_pkey(k.get(), 0, "DER", nullptr, nullptr), nullptr);
    EXPECT_EQ(VARL_ENCODER_CTX_new_for_pkey(k.get(), EVP_KEY_PARTS_ALL, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(KeyContexts, RoundTrips) {
    open("toy", &toy::init<kToy>);
    Pkey k = make_key("provider=toy", "secret!");
    // The structure given for encoding is also used for decoding. In the last case it is left open
    // on both sides, and toy::dec_pem works it out from the first DER byte.
    struct Case {
        const char* type;
        const char* structure;
    } cases[] = {{"DER", "type-specific"}, {"DER", "PrivateKeyInfo"}, {"PEM", "PrivateKeyInfo"}, {"PEM", nullptr}};
    for (const Case& c : cases) {
        int ok = 0;
        const std::string enc = encode(k.get(), c.type, c.structure, &ok);
        ASSERT_EQ(ok, 1) << c.type;
        Pkey back = decode(enc, c.type, c.structure, "TOY");
        ASSERT_NE(back, nullptr) << c.type;
        EXPECT_EQ(secret_of(back.get()), "secret!");
        int ok2 = 0;
        // Encoding the decoded key must give the same text again, which checks the length and the
        // layout as well as the secret.
        EXPECT_EQ(encode(back.get(), c.type, c.structure, &ok2), enc);
    }
}

// An encoder whose output grows by a byte each time it runs, as a faulty
// provider's might: a key's DER written into the caller's buffer never goes
// past the length the first run reported.
int g_grow = 0;
// The length byte grows along with the padding, so each output is well formed by itself. For the
// secret "abc" the first run writes 'T' 3 abc, 5 bytes, and the second 'T' 4 abc ee, 6 bytes.
int enc_growing(void*, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM*, int, VARL_PASSPHRASE_CALLBACK*,
                void*) {
    const auto* k = static_cast<const toy::Key*>(obj);
    if (k == nullptr) return 0;
    std::string der = "T";
    der += static_cast<char>(k->len + static_cast<size_t>(g_grow));
    der.append(reinterpret_cast<const char*>(k->secret), k->len);
    der.append(static_cast<size_t>(g_grow), '\xee');
    ++g_grow;
    return toy::write_all(out, der.data(), der.size());
}
const VARL_DISPATCH_ENTRY kEncGrowing[] = TOY_ENCODER(&enc_growing);
const VARL_ALGORITHM_ROW kGrowingEncoders[] = {
    {"TOY", "provider=grow,output=DER,structure=type-specific", kEncGrowing, nullptr}, toy::kEnd};
const VARL_ALGORITHM_ROW kGrowingKeymgmt[] = {{"TOY", "provider=grow", toy::kKeymgmt, nullptr}, toy::kEnd};
// Has its own key manager, so the key and the growing encoder belong to one provider and no export
// is needed.
const toy::Tables kGrowing = {kGrowingKeymgmt, kGrowingEncoders, nullptr};

TEST_F(KeyContexts, KeyDerNeverPassesTheRoomItReported) {
    open("grow", &toy::init<kGrowing>);
    Pkey k = make_key("provider=grow", "abc");
    ASSERT_NE(k, nullptr);
    // The counter is a global that outlives the test, so it is reset to make the first length
    // predictable.
    g_grow = 0;
    // With a null output pointer the call reports the length alone: tag, length byte and 3 secret
    // bytes make 5. This already runs the encoder, so g_grow is no longer 0 afterwards.
    const int n = i2d_PrivateKey(k.get(), nullptr);
    ASSERT_EQ(n, 5);
    // Four spare bytes follow the reported length. An output of 6 bytes would overwrite the first
    // of them, and the comparison below would show it.
    std::string buf(static_cast<size_t>(n) + 4, '\xcc');
    auto* out = reinterpret_cast<unsigned char*>(buf.data());
    ERR_empty_queue();
    EXPECT_EQ(i2d_PrivateKey(k.get(), &out), -1);
    // On failure the caller's pointer is not moved on, and the buffer is untouched, including the
    // 5 bytes that would have fitted.
    EXPECT_EQ(out, reinterpret_cast<unsigned char*>(buf.data()));
    EXPECT_EQ(buf, std::string(static_cast<size_t>(n) + 4, '\xcc'));
    EXPECT_EQ(static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())), ASN1_R_UNSUPPORTED_TYPE);
    // A new buffer takes whatever length this run gives.
    unsigned char* fresh = nullptr;
    // The encoder has run before, so g_grow is at least 1 and the output at least 6 bytes long.
    // That is accepted here because the buffer is allocated to fit.
    EXPECT_GT(i2d_PrivateKey(k.get(), &fresh), n);
    EXPECT_NE(fresh, nullptr);
    CRYPTO_mem_release(fresh, __FILE__, __LINE__);
}

}  // namespace
