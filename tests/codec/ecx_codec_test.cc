// The default provider's X25519, X448, Ed25519 and Ed448 codecs, with a
// test key manager holding ECX_KEY records (in another provider, so keys
// cross by export and import, and in the codecs' own, so they are loaded by
// reference): the RFC 8410 examples decode and re-encode byte for byte,
// generated keys of every type round-trip through every structure, and
// encrypted PKCS#8 needs the right pass phrase.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/prov_tables.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "tests/codec/codec_files.h"
#include "tests/codec/ecx_keymgmt.h"
#include "tests/codec/key_codec.h"
#include "tests/codec/toy_provider.h"
#include "varnel/encoder.h"
#include "varnel/objects.h"
#include "varnel/x509.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;


// Key managers with the Ed25519 codecs in the same provider.
const VARL_ALGORITHM_ROW kAllKm[] = {ECX_KM_ROWS("ecxall"), toy::kEnd};
const VARL_ALGORITHM_ROW kAllDec[] = {
    {"ED25519:1.3.101.112", "provider=ecxall,input=der,structure=PrivateKeyInfo", varl_ed25519_pki_der_decoder,
     nullptr},
    toy::kEnd,
};
const VARL_ALGORITHM_ROW kAllEnc[] = {
    {"ED25519:1.3.101.112", "provider=ecxall,output=der,structure=PrivateKeyInfo", varl_ed25519_pki_der_encoder,
     nullptr},
    toy::kEnd,
};
const toy::Tables kAllTables = {kAllKm, kAllEnc, kAllDec};

using codec_files::blocks;
using codec_files::read_file;
using key_codec::encode;

const ECX_KEY* ecx_of(const EVP_PKEY* k) { return static_cast<const ECX_KEY*>(k->keydata); }

class EcxCodecs : public toy::World {
protected:
    void SetUp() override {
        World::SetUp();
        provs_.push_back(VARL_PROVIDER_open(lib_, "default"));
        ASSERT_NE(provs_.back(), nullptr);
    }
    EVP_PKEY* decode(const std::string& in, const char* type, const char* structure, const char* keytype,
                     int selection, const char* pass = nullptr) {
        return key_codec::decode(lib_, in, type, structure, keytype, selection, pass);
    }
    // Generated keys of every type through every structure, by the codecs
    // of the providers open. The encrypted forms need a provider's ciphers,
    // and an Ed25519 or Ed448 private key decodes only with its digest
    // (its public key is derived from the private key).
    void round_trip_every_type(bool with_ciphers_and_digests) {
        open("ecxkm", &ecx_km::km_provider_init);
        for (const int nid : {VARL_NID_X25519, VARL_NID_X448, VARL_NID_ED25519, VARL_NID_ED448}) {
            ECX_KEY* raw = varl_ecx_key_op(nullptr, nullptr, 0, nid, ECX_KEY_OP_KEYGEN, nullptr, nullptr);
            ASSERT_NE(raw, nullptr) << nid;
            EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(lib_, OBJ_nid2sn(nid), "provider=ecxkm");
            ASSERT_NE(km, nullptr) << nid;
            EVP_PKEY* k = evp_keymgmt_util_wrap_keydata(km, raw);
            EVP_KEYMGMT_release(km);
            ASSERT_NE(k, nullptr);
            const bool edwards = nid == VARL_NID_ED25519 || nid == VARL_NID_ED448;
            for (const key_codec::Form& f : key_codec::kForms) {
                if (f.cipher != nullptr && !with_ciphers_and_digests) continue;
                const bool priv = (f.selection & EVP_KEY_PARTS_PRIVATE) != 0;
                auto same = [raw, priv](const EVP_PKEY*, const EVP_PKEY* back) {
                    EXPECT_EQ(to_hex(ecx_of(back)->pubkey, raw->keylen), to_hex(raw->pubkey, raw->keylen));
                    if (!priv) return;
                    ASSERT_NE(ecx_of(back)->privkey, nullptr);
                    EXPECT_EQ(to_hex(ecx_of(back)->privkey, raw->keylen), to_hex(raw->privkey, raw->keylen));
                };
                key_codec::round_trip(lib_, k, f, OBJ_nid2sn(nid), same, !(edwards && priv && !with_ciphers_and_digests));
            }
            EVP_PKEY_release(k);
        }
    }
};

TEST_F(EcxCodecs, Rfc8410ExamplesDecodeAndReencode) {
    open("ecxkm", &ecx_km::km_provider_init);
    const std::string text = read_file("rfc8410/examples.txt");
    const std::string pub = blocks(text, "PUBLIC KEY").at(0);
    EVP_PKEY* k = decode(pub, "PEM", nullptr, nullptr, EVP_KEY_PARTS_PUBLIC_KEY);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(EVP_KEYMGMT_name_of(k->keymgmt), "ED25519");
    EXPECT_EQ(encode(k, EVP_KEY_PARTS_PUBLIC_KEY, "PEM", "SubjectPublicKeyInfo"), pub);
    EVP_PKEY_release(k);

    // 10.3, version 0: the private key value printed in the RFC, and the
    // public key its version 1 example carries.
    const std::string priv = blocks(text, "PRIVATE KEY").at(0);
    k = decode(priv, "PEM", nullptr, "ED25519", EVP_KEY_PARTS_ALL);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(ecx_of(k)->privkey, nullptr);
    EXPECT_EQ(to_hex(ecx_of(k)->privkey, 32), "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842");
    EXPECT_EQ(to_hex(ecx_of(k)->pubkey, 32), "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
    EXPECT_EQ(encode(k, EVP_KEY_PARTS_ALL, "PEM", "PrivateKeyInfo"), priv);
    EVP_PKEY_release(k);

    // 10.2: the certificate's X25519 public key as a SubjectPublicKeyInfo.
    const Bytes spki = hex("302a300506032b656e032100"
                           "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const std::string der(spki.begin(), spki.end());
    k = decode(der, "DER", "SubjectPublicKeyInfo", "X25519", EVP_KEY_PARTS_PUBLIC_KEY);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(encode(k, EVP_KEY_PARTS_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo"), der);
    EVP_PKEY_release(k);
}

// RFC 8410 10.3, the version 1 example (RFC 5958 OneAsymmetricKey): an
// attribute and the [1] public key. The PKCS#8 record reads and writes it
// byte for byte; the key decoded from it is the version 0 example's key and
// encodes as that example (the encoders write version 0).
const char kV1Hex[] =
    "3072020101300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842"
    "a01f301d060a2a864886f70d01090914310f0c0d437572646c6520436861697273"
    "81210019bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1";

TEST_F(EcxCodecs, Rfc8410VersionOneKeyWithPublicKey) {
    open("ecxkm", &ecx_km::km_provider_init);
    const std::string text = read_file("rfc8410/examples.txt");
    const std::string v0 = blocks(text, "PRIVATE KEY").at(0);
    const std::string v1 = blocks(text, "PRIVATE KEY").at(1);

    const Bytes der = hex(kV1Hex);
    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(p8, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    ASSERT_NE(p8->public_key, nullptr);
    EXPECT_EQ(to_hex(p8->public_key->data, static_cast<size_t>(p8->public_key->length)),
              "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
    EXPECT_EQ(VARNEL_sk_count(PKCS8_PRIV_KEY_INFO_attributes(p8)), 1);
    unsigned char* out = nullptr;
    const int n = PKCS8_PRIV_KEY_INFO_to_der(p8, &out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(to_hex(out, static_cast<size_t>(n)), to_hex(der.data(), der.size()));
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    PKCS8_PRIV_KEY_INFO_destroy(p8);

    for (const std::string& in : {v1, std::string(der.begin(), der.end())}) {
        const bool pem = in[0] == '-';
        EVP_PKEY* k = decode(in, pem ? "PEM" : "DER", pem ? nullptr : "PrivateKeyInfo", "ED25519", EVP_KEY_PARTS_ALL);
        ASSERT_NE(k, nullptr) << pem;
        ASSERT_NE(ecx_of(k)->privkey, nullptr);
        EXPECT_EQ(to_hex(ecx_of(k)->privkey, 32), "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842");
        EXPECT_EQ(to_hex(ecx_of(k)->pubkey, 32), "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
        EXPECT_EQ(encode(k, EVP_KEY_PARTS_ALL, "PEM", "PrivateKeyInfo"), v0);
        EVP_PKEY_release(k);
    }
}

// Variants of the version 1 key: what RFC 5958 allows decodes, a public key
// that is not the private key's, or one a version 0 key carries, does not.
TEST_F(EcxCodecs, VersionAndPublicKeyChecks) {
    open("ecxkm", &ecx_km::km_provider_init);
    const std::string body = std::string(kV1Hex).substr(4);  // after the outer header
    const std::string head = body.substr(0, 6);              // version 1
    const std::string alg_key = body.substr(6, 14 + 72);
    const std::string attrs = body.substr(6 + 14 + 72, 66);
    const std::string pub = body.substr(6 + 14 + 72 + 66);
    auto seq = [](const std::string& content) {
        const unsigned char len = static_cast<unsigned char>(content.size() / 2);
        return "30" + to_hex(&len, 1) + content;
    };
    std::string wrong_pub = pub;
    wrong_pub.back() = wrong_pub.back() == '1' ? '2' : '1';
    const struct {
        const char* what;
        std::string der;
        bool ok;
    } cases[] = {
        {"as published", seq(head + alg_key + attrs + pub), true},
        {"version 1 without the public key", seq(head + alg_key + attrs), true},
        {"version 1, public key only", seq(head + alg_key + pub), true},
        {"another public key", seq(head + alg_key + attrs + wrong_pub), false},
        {"version 0 with a public key", seq("020100" + alg_key + pub), false},
        {"version 2", seq("020102" + alg_key), false},
        {"public key with an unused bit", seq(head + alg_key + "812101" + pub.substr(6)), false},
        {"short public key", seq(head + alg_key + "812000" + pub.substr(6, 62)), false},
    };
    for (const auto& c : cases) {
        const Bytes der = hex(c.der);
        EVP_PKEY* k = decode(std::string(der.begin(), der.end()), "DER", "PrivateKeyInfo", "ED25519",
                             EVP_KEY_PARTS_ALL);
        EXPECT_EQ(k != nullptr, c.ok) << c.what;
        EVP_PKEY_release(k);
        // The key-type method's PKCS#8 reader gives the same verdicts.
        const unsigned char* p = der.data();
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(der.size()));
        ECX_KEY* legacy = p8 != nullptr ? varl_ecx_key_decode_pkcs8(p8, nullptr, nullptr) : nullptr;
        EXPECT_EQ(legacy != nullptr, c.ok) << c.what << " (key-type method)";
        varl_ecx_key_release(legacy);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        ERR_empty_queue();
    }
}

TEST_F(EcxCodecs, EveryTypeRoundTripsThroughEveryStructure) { round_trip_every_type(true); }

// The base provider offers the same codecs: with it alone (and the test key
// manager) every type goes through the unencrypted structures.
class BaseProviderEcxCodecs : public EcxCodecs {
protected:
    void SetUp() override {
        World::SetUp();
        provs_.push_back(VARL_PROVIDER_open(lib_, "base"));
        ASSERT_NE(provs_.back(), nullptr);
    }
};

TEST_F(BaseProviderEcxCodecs, EveryTypeRoundTripsThroughEveryStructure) { round_trip_every_type(false); }

TEST_F(EcxCodecs, KeysOfTheCodecsOwnProviderAreLoadedByReference) {
    open("ecxall", &toy::init<kAllTables>);
    const std::string priv = blocks(read_file("rfc8410/examples.txt"), "PRIVATE KEY").at(0);
    EVP_PKEY* k = decode(priv, "PEM", nullptr, "ED25519", EVP_KEY_PARTS_ALL);
    ASSERT_NE(k, nullptr);
    // The PEM decoder is the default provider's; the key decoder and key
    // manager are both of "ecxall".
    EXPECT_EQ(EVP_KEYMGMT_provider_of(k->keymgmt), provs_.back());
    const std::string der = encode(k, EVP_KEY_PARTS_ALL, "DER", "PrivateKeyInfo");
    EXPECT_EQ(to_hex(reinterpret_cast<const uint8_t*>(der.data()), der.size()),
              "302e020100300506032b657004220420d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842");
    EVP_PKEY_release(k);
}

TEST_F(EcxCodecs, MismatchedInputIsNotTaken) {
    open("ecxkm", &ecx_km::km_provider_init);
    const std::string priv = blocks(read_file("rfc8410/examples.txt"), "PRIVATE KEY").at(0);
    // A private key asked for as an X25519 key, and a public key given to
    // private decoders only.
    EXPECT_EQ(decode(priv, "PEM", nullptr, "X25519", EVP_KEY_PARTS_ALL), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), toy::code(ERR_LIB_DECODER, ERR_R_UNSUPPORTED));
    const Bytes truncated = hex("302a300506032b656e032100" "8520f0");
    EXPECT_EQ(decode(std::string(truncated.begin(), truncated.end()), "DER", nullptr, "X25519",
                     EVP_KEY_PARTS_PUBLIC_KEY),
              nullptr);
    ERR_empty_queue();
}

TEST_F(EcxCodecs, PublicKeyInfosGoThroughTheCodecs) {
    open("ecxkm", &ecx_km::km_provider_init);
    const Bytes spki = hex("302a300506032b656e032100"
                           "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const unsigned char* p = spki.data();
    EVP_PKEY* k = d2i_PUBKEY_in_ctx(nullptr, &p, static_cast<long>(spki.size()), lib_, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(p, spki.data() + spki.size());
    ASSERT_NE(k->keymgmt, nullptr);  // a provider key, made by the decoders
    EXPECT_EQ(to_hex(ecx_of(k)->pubkey, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    X509_PUBKEY* pub = nullptr;
    ASSERT_EQ(X509_PUBKEY_set(&pub, k), 1);  // through the encoders
    unsigned char* der = nullptr;
    const int n = X509_PUBKEY_to_der(pub, &der);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(der, der + n), spki);
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    X509_PUBKEY_release(pub);
    EVP_PKEY_release(k);
}

}  // namespace
