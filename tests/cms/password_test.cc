// Password recipients: RFC 3211's known answer for the key derivation, its
// two wrapped keys unwrapped and the second one wrapped again byte for byte
// with the given salt, IV and padding, round trips through enveloped data,
// and the wrap's length rules and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "support/cms_fixtures.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/rand.h"

namespace {

using namespace cms_test;
using tamzel_test::hex;

const std::string kContent = "Content for a pass phrase.\n";
// Hex text for eight bytes. It stays text so that the same constant can be decoded for the
// derivation test and joined to the IV's hex in the scripted draw.
const std::string kSalt = "1234567878563412";

// The two encoded recipients of RFC 3211 section 3. The RFC's listing
// gives the outer [3] lengths as 68 and 96; the fields it lists add up to
// 83 and 111, the lengths written here.
const char* const kPwriDes =
    "a3530201 00a01a06 092a8648 86f70d01 050c300d 04081234 56787856 34120201 05302006 0b2a8648 86f70d01 09100309"
    "3011 06052b0e030207 0408efe598ef21b33d6d 0410b81b2565ee373ca6dedca26a178b0c10";
// In this one the count 02 01f4 is 500 and the wrapped key is 0x28 = 40 bytes: a length byte,
// three check bytes, the 32-byte key and four bytes of padding.
const char* const kPwriTripleDes =
    "a36f0201 00a01b06 092a8648 86f70d01 050c300e 04081234 56787856 34120202 01f43023 060b2a86 4886f70d 01091003"
    "09301406 082a8648 86f70d03 070408ba f1ca7931 213c4e04 28c03c51 4abdb9e2 c5aac038 572b5e24 553876b3 77aafb82"
    "eca5a9d7 3f8ab143 d9ec74e6 cad7db26 0c";
const char* const kPassLong = "All n-entities must communicate with other n-entities via n-1 entiteeheehees";
const char* const kCekLong = "8c637d887223a2f965b566eb014b0fa5d52300a3f7ea40fffc577203c71baf3b";

// The listings are grouped in uneven runs for reading, so the spaces are dropped before the text
// reaches hex().
Bytes unspaced(const char* h) {
    std::string s;
    for (const char* p = h; *p; p++)
        if (*p != ' ') s += *p;
    return hex(s);
}


// With out null on entry the encoder allocates the buffer, which is why it goes back through the
// library's own release. A failed encoding gives empty Bytes, which no expected DER here equals.
Bytes encode_ri(CMS_RecipientInfo* ri) {
    unsigned char* out = nullptr;
    const int n = ASN1_item_encode(reinterpret_cast<ASN1_VALUE*>(ri), &out, CMS_RecipientInfo_item());
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

// The decoder moves the pointer it is given, so it gets the local p. The recipient returned
// belongs to the caller until it is put in a message's list.
CMS_RecipientInfo* decode_ri(const Bytes& der) {
    const unsigned char* p = der.data();
    return reinterpret_cast<CMS_RecipientInfo*>(
        ASN1_item_decode(nullptr, &p, static_cast<long>(der.size()), CMS_RecipientInfo_item()));
}

// The random bytes the next draws give, in order; anything more fails.
struct ScriptedRandom {
    // The method table holds plain function pointers with no object behind them, so the script has
    // to be static. One ScriptedRandom may therefore live at a time: a second would replace the
    // first one's bytes.
    static std::deque<unsigned char>& queue() {
        static std::deque<unsigned char> q;
        return q;
    }
    // A request longer than the script returns 0 after using up what was left. A draw the test did
    // not foresee thus shows up as a failure of the call under test.
    static int bytes(unsigned char* buf, int num) {
        for (int i = 0; i < num; i++) {
            if (queue().empty()) return 0;
            buf[i] = queue().front();
            queue().pop_front();
        }
        return 1;
    }
    // Static because the library keeps the address given to RAND_install_method. Just the
    // byte-drawing entry is filled in.
    static constexpr RAND_FUNCTIONS kMethod = {nullptr, &ScriptedRandom::bytes, nullptr, nullptr, nullptr, nullptr};
    explicit ScriptedRandom(const Bytes& b) {
        queue().assign(b.begin(), b.end());
        RAND_install_method(&kMethod);
    }
    // Runs at the end of the enclosing block, so the braces around a ScriptedRandom decide which
    // library calls see the script.
    ~ScriptedRandom() {
        RAND_install_method(nullptr);
        queue().clear();
    }
};


TEST(Rfc3211, KeyDerivationKnownAnswer) {
    unsigned char key[32];
    const Bytes salt = hex(kSalt);
    // Password and salt are eight bytes each, with 5 iterations and an 8-byte key, the size DES
    // takes.
    ASSERT_EQ(PKCS5_PBKDF2_derive_sha1("password", 8, salt.data(), 8, 5, 8, key), 1);
    EXPECT_EQ(Bytes(key, key + 8), hex("d1daa78615f287e6"));
    // 24 bytes are asked for, a triple-DES key, and the first 16 compared. SHA-1 gives 20 bytes a
    // block, so the derivation runs into a second block while the compared part lies in the first.
    ASSERT_EQ(PKCS5_PBKDF2_derive_sha1(kPassLong, static_cast<int>(std::strlen(kPassLong)), salt.data(), 8, 500, 24,
                                       key),
              1);
    EXPECT_EQ(Bytes(key, key + 16), hex("6a8970bf68c92caea84a8df285108586"));
}

// Each encoded recipient decodes, encodes back to its bytes and unwraps to
// its content key with its pass phrase.
TEST(Rfc3211, EncodedRecipientsUnwrap) {
    // Each message below is made in lc.libctx, so lc is declared outside the loop and outlives
    // them.
    LegacyContext lc;
    ASSERT_NE(lc.legacy, nullptr);
    struct Row {
        const char* name;
        const char* der;
        const char* pass;
        Bytes cek;
    } rows[] = {{"DES", kPwriDes, "password", hex("8c966c4312b12355")},
                {"triple DES", kPwriTripleDes, kPassLong, hex(kCekLong)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes der = unspaced(r.der);
        CMS_RecipientInfo* ri = decode_ri(der);
        ASSERT_NE(ri, nullptr);
        EXPECT_EQ(encode_ri(ri), der);
        Cms cms(CMS_EnvelopedData_create_ex(EVP_builtin_aes_256_cbc(), lc.libctx, nullptr));
        ASSERT_NE(cms, nullptr);
        // Once appended, ri belongs to the message's recipient list and is not freed by the test.
        ASSERT_GT(VARNEL_sk_append(CMS_get0_recipient_list(cms.get()), ri), 0);
        // ri was decoded on its own, apart from the message and its library context, so the
        // binding follows the append and comes before the decryption.
        varl_cms_bind_libctx(cms.get());
        // The set0 call takes over the buffer, hence a copy from lib_string; -1 has the length
        // taken from the terminator.
        ASSERT_EQ(CMS_RecipientInfo_set0_password(ri, lib_string(r.pass), -1), 1);
        ERR_empty_queue();
        ASSERT_EQ(CMS_RecipientInfo_decrypt(cms.get(), ri), 1);
        const CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms.get());
        // The key's length comes from the wrap and not from the content cipher: the DES row gives
        // 8 bytes although AES-256 takes 32.
        EXPECT_EQ(Bytes(ec->key, ec->key + ec->keylen), r.cek);

        // A wrong pass phrase fails to unwrap and leaves the key in place.
        ASSERT_EQ(CMS_RecipientInfo_set0_password(ri, lib_string("not the pass phrase"), -1), 1);
        ERR_empty_queue();
        EXPECT_EQ(CMS_RecipientInfo_decrypt(cms.get(), ri), 0);
        EXPECT_EQ(newest_reason(), CMS_R_UNWRAP_FAILURE);
        EXPECT_EQ(Bytes(ec->key, ec->key + ec->keylen), r.cek);
    }
}

// The second example made again: its IV, salt and padding drawn in turn.
TEST(Rfc3211, TripleDesWrapIsReproduced) {
    Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_256_cbc()));
    ASSERT_NE(cms, nullptr);
    CMS_RecipientInfo* ri = nullptr;
    {
        // The order of the script is the order of the draws: eight bytes of IV for the KEK cipher,
        // then eight of salt. The other way round, both fields would differ from the RFC's.
        ScriptedRandom r(hex("baf1ca7931213c4e" + kSalt));
        ri = CMS_add0_recipient_password(cms.get(), 500, 0, 0, lib_string(kPassLong), -1,
                                         EVP_builtin_des_ede3_cbc());
    }
    ASSERT_NE(ri, nullptr);
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms.get());
    const Bytes cek = hex(kCekLong);
    // The RFC's content key is put in by hand, so the wrap below works on it. The message owns
    // this copy.
    ec->key = lib_copy(cek.data(), cek.size());
    ec->keylen = cek.size();
    {
        // Four bytes are enough: length byte, three check bytes and 32 key bytes make 36, and the
        // next multiple of the 8-byte block is 40.
        ScriptedRandom r(hex("fa060a45"));
        ASSERT_EQ(CMS_RecipientInfo_encrypt(cms.get(), ri), 1);
    }
    EXPECT_EQ(tamzel_test::to_hex(encode_ri(ri)), tamzel_test::to_hex(unspaced(kPwriTripleDes)));
}

// Each row goes the whole way: add the recipient, encrypt, encode, decode, give the pass phrase to
// the decoded recipient, unwrap the key and read the content back. An iteration count of 0 asks
// for the default, and a null kek for the content cipher.
TEST(PasswordRecipient, RoundTripsAndWritesItsDefaults) {
    const std::string pass = "correct horse battery staple";
    struct Row {
        const char* name;
        const EVP_CIPHER* content;
        const EVP_CIPHER* kek;
        int iter;
        // The count expected in the encoded parameters, which differs from iter where that is 0:
        // 2048 is written then.
        int written_iter;
    } rows[] = {{"the content cipher as KEK, default count", EVP_builtin_aes_128_cbc(), nullptr, 0, 2048},
                {"AES-256 content under a triple-DES KEK", EVP_builtin_aes_256_cbc(), EVP_builtin_des_ede3_cbc(), 1000,
                 1000},
                {"AES-GCM authenticated content", EVP_builtin_aes_256_gcm(), EVP_builtin_aes_256_cbc(), 10, 10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The mode tells which message type to build: GCM content goes into authenticated
        // enveloped data.
        const bool auth = EVP_CIPHER_mode_of(r.content) == EVP_CIPHER_mode_of(EVP_builtin_aes_256_gcm());
        Cms cms(auth ? CMS_AuthEnvelopedData_create_noctx(r.content) : CMS_EnvelopedData_create_noctx(r.content));
        ASSERT_NE(cms, nullptr);
        ASSERT_NE(CMS_add0_recipient_password(cms.get(), r.iter, 0, 0, lib_string(pass), -1, r.kek), nullptr);
        // The content has to be embedded, since the decoded message is later read with no separate
        // content.
        ASSERT_EQ(CMS_set_detached(cms.get(), 0), 1);
        ASSERT_TRUE(finish_with(cms.get(), kContent));
        const Bytes der = der_of(cms.get());
        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr);
        if (!auth) {
            // A password recipient raises enveloped data to version 3.
            EXPECT_EQ(back->d.envelopedData->version, 3);
        }
        CMS_RecipientInfo* ri = recipient_at(back.get(), 0);
        ASSERT_EQ(CMS_RecipientInfo_kind(ri), CMS_RECIPINFO_PASS);
        // The parameter is an untyped ASN.1 value, so the PBKDF2 fields have to be decoded from
        // it. The result is the test's to destroy.
        auto* kdf = static_cast<PBKDF2PARAM*>(
            ASN1_TYPE_decode_sequence(PBKDF2PARAM_item(), ri->d.pwri->keyDerivationAlgorithm->parameter));
        ASSERT_NE(kdf, nullptr);
        EXPECT_EQ(ASN1_INTEGER_value(kdf->iter), r.written_iter);
        PBKDF2PARAM_destroy(kdf);
        // The length is given outright here, where the sender's side passed -1; both must lead to
        // the same key.
        ASSERT_EQ(CMS_RecipientInfo_set0_password(ri, lib_string(pass), static_cast<long>(pass.size())), 1);
        ASSERT_EQ(CMS_RecipientInfo_decrypt(back.get(), ri), 1);
        // The decrypting chain needs the content key, so it is opened after the recipient has been
        // decrypted.
        BIO* chain = CMS_dataInit(back.get(), nullptr);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(drain(chain), kContent);
        EXPECT_EQ(CMS_dataFinal(back.get(), chain), 1);
        BIO_release_chain(chain);
    }
}

// With AES-128-CBC as KEK cipher (16-byte blocks) the wrapped length is the
// next whole number of blocks above the key and four bytes, two blocks at
// least; a key too short or too long cannot be wrapped.
TEST(PasswordRecipient, WrappedLengthsFollowTheBlockSize) {
    // Worked through: 28 + 4 = 32 fills two blocks, 29 + 4 = 33 needs three, 13 + 4 = 17 rounds up
    // to 32. 12 + 4 = 16 fits one block and is refused. With 8-byte blocks 5 + 4 = 9 gives 16. 256
    // does not fit the single length byte, whose limit is 255.
    struct Row {
        size_t keylen;
        const EVP_CIPHER* kek;
        int wrapped;  // 0: refused
    } rows[] = {{16, EVP_builtin_aes_128_cbc(), 32}, {28, EVP_builtin_aes_128_cbc(), 32},
                {29, EVP_builtin_aes_128_cbc(), 48}, {12, EVP_builtin_aes_128_cbc(), 0},
                {13, EVP_builtin_aes_128_cbc(), 32}, {5, EVP_builtin_des_ede3_cbc(), 16},
                {256, EVP_builtin_aes_128_cbc(), 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keylen);
        Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_128_cbc()));
        CMS_RecipientInfo* ri = CMS_add0_recipient_password(cms.get(), 1, 0, 0, lib_string("pw"), -1, r.kek);
        ASSERT_NE(ri, nullptr);
        CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms.get());
        const Bytes key(r.keylen, 0x5a);
        ec->key = lib_copy(key.data(), key.size());
        ec->keylen = key.size();
        const int ok = CMS_RecipientInfo_encrypt(cms.get(), ri);
        EXPECT_EQ(ok, r.wrapped > 0 ? 1 : 0);
        if (r.wrapped > 0) {
            EXPECT_EQ(ri->d.pwri->encryptedKey->length, r.wrapped);
            // And back.
            CRYPTO_mem_release(ec->key, __FILE__, __LINE__);
            // Cleared so that the message holds no released pointer, and so that the key compared
            // below can only come from the unwrap. The recipient still has the pass phrase it was
            // added with.
            ec->key = nullptr;
            ec->keylen = 0;
            ASSERT_EQ(CMS_RecipientInfo_decrypt(cms.get(), ri), 1);
            EXPECT_EQ(Bytes(ec->key, ec->key + ec->keylen), key);
        }
    }
}

// The first part spoils one good recipient in one way at a time and restores it in between, so
// each reason comes from the change just made. The later part checks refusals when adding.
TEST(PasswordRecipient, FailuresNameTheirReason) {
    Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_128_cbc()));
    CMS_RecipientInfo* ri = CMS_add0_recipient_password(cms.get(), 1, 0, 0, lib_string("pw"), -1, nullptr);
    ASSERT_NE(ri, nullptr);
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(cms.get());
    const Bytes key(16, 0x33);
    ec->key = lib_copy(key.data(), key.size());
    ec->keylen = key.size();
    ASSERT_EQ(CMS_RecipientInfo_encrypt(cms.get(), ri), 1);
    ASN1_OCTET_STRING* ek = ri->d.pwri->encryptedKey;
    // A copy, because the rows overwrite the string. A 16-byte key wraps to 32 bytes, so 24 is one
    // and a half blocks and 16 a single one.
    const Bytes good(ek->data, ek->data + ek->length);

    struct Row {
        const char* name;
        Bytes wrapped;
    } rows[] = {{"not a whole number of blocks", Bytes(good.begin(), good.begin() + 24)},
                {"below two blocks", Bytes(good.begin(), good.begin() + 16)}};
    for (const Row& r : rows) {
        ASN1_STRING_set(ek, r.wrapped.data(), static_cast<int>(r.wrapped.size()));
        // newest_reason reads the error queue, so it is emptied first to keep an earlier failure
        // from answering for this call.
        ERR_empty_queue();
        EXPECT_EQ(CMS_RecipientInfo_decrypt(cms.get(), ri), 0) << r.name;
        EXPECT_EQ(newest_reason(), CMS_R_UNWRAP_FAILURE) << r.name;
    }
    // The good bytes go back before the pass phrase is taken away; otherwise two things would be
    // wrong at once.
    ASN1_STRING_set(ek, good.data(), static_cast<int>(good.size()));

    ASSERT_EQ(CMS_RecipientInfo_set0_password(ri, nullptr, 0), 1);
    ERR_empty_queue();
    EXPECT_EQ(CMS_RecipientInfo_decrypt(cms.get(), ri), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NO_PASSWORD);
    ASSERT_EQ(CMS_RecipientInfo_set0_password(ri, lib_string("pw"), -1), 1);
    // The success shows that the failures above left the recipient usable.
    EXPECT_EQ(CMS_RecipientInfo_decrypt(cms.get(), ri), 1);

    // Another key-encryption algorithm, before any cipher is looked for.
    ASN1_OBJECT_destroy(ri->d.pwri->keyEncryptionAlgorithm->algorithm);
    // This is not undone, so ri is not decrypted again with success expected; cms serves below
    // just for adding recipients.
    ri->d.pwri->keyEncryptionAlgorithm->algorithm = OBJ_nid2obj(788);
    ERR_empty_queue();
    EXPECT_EQ(CMS_RecipientInfo_decrypt(cms.get(), ri), 0);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);

    // Adding: no cipher to take the KEK cipher from, a wrap other than the
    // password one, an accessor of another kind.
    ERR_empty_queue();
    Cms plain(CMS_EnvelopedData_create_noctx(nullptr));
    ASSERT_NE(plain, nullptr);
    // One buffer serves all the refused calls. A refused add leaves it with the caller, so it is
    // released once, after the last of them.
    unsigned char* pw = lib_string("pw");
    EXPECT_EQ(CMS_add0_recipient_password(plain.get(), 1, 0, 0, pw, -1, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_NO_CIPHER);
    // cms has a content cipher, so the refusal comes from the wrap number and not from a missing
    // cipher.
    EXPECT_EQ(CMS_add0_recipient_password(cms.get(), 1, 788, 0, pw, -1, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);
    // A KEK cipher that is no chaining block cipher (given, or the content
    // cipher by default) would wrap a key no pass phrase could unwrap.
    for (const EVP_CIPHER* content : {EVP_builtin_aes_128_ofb(), EVP_builtin_aes_128_ctr()}) {
        Cms other(CMS_EnvelopedData_create_noctx(content));
        ASSERT_NE(other, nullptr);
        ERR_empty_queue();
        EXPECT_EQ(CMS_add0_recipient_password(other.get(), 1, 0, 0, pw, -1, nullptr), nullptr);
        EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);
        // The same cipher given outright, to a message whose own AES-128-CBC would have been
        // accepted.
        EXPECT_EQ(CMS_add0_recipient_password(cms.get(), 1, 0, 0, pw, -1, content), nullptr);
        EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);
    }
    Cms sealed(CMS_AuthEnvelopedData_create_noctx(EVP_builtin_aes_128_gcm()));
    ASSERT_NE(sealed, nullptr);
    // GCM content with no KEK cipher named would make GCM the default. The round trip's GCM row
    // names a CBC cipher for this reason.
    EXPECT_EQ(CMS_add0_recipient_password(sealed.get(), 1, 0, 0, pw, -1, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM);
    CRYPTO_mem_release(pw, __FILE__, __LINE__);
    unsigned char kek[16] = {};
    // The added recipient takes over the key and its identifier, so both are passed as library
    // copies.
    CMS_RecipientInfo* kri = CMS_add0_recipient_key(cms.get(), 0, lib_copy(kek, 16), 16, lib_string("k"), 1, nullptr,
                                                    nullptr, nullptr);
    ASSERT_NE(kri, nullptr);
    ERR_empty_queue();
    // The kind of recipient is checked even when the pass phrase is null, which a password
    // recipient accepts.
    EXPECT_EQ(CMS_RecipientInfo_set0_password(kri, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_PWRI);
}

}  // namespace
