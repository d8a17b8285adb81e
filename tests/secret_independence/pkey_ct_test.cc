// Secret independence of moving a private RSA key between forms: the RSA
// key manager imports the private values from a parameter array and
// exports them again, and the export cache hands them to a second key data.
// The private exponent, the CRT exponents and the coefficient are secret;
// their lengths are public. The key is the first record of
// tests/vectors/rsa-keys/multiprime.rsp, as in rsa_ct_test.cc.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/evp_pkey.h"
#include "internal/rsa_impl.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/bn.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

struct Value {
    const char* key;
    const char* hex;
    bool secret;
};
const Value kValues[] = {
    {"n",
     "bd5de5c66a2bcc7b488f49de4ddc9349aee7a777f774cc5ecedf50cfbf2ad8d4acaea61065508091b19868e38bef325543eca12766f0"
     "9a87e1bd4f8f92a6c026795e1cca3e816d05ac3bcc9823ff69e48e9fbc90a032fe5285c55a47916ccec7bfe88da4f72b4ee24d77c039"
     "6f7b038547c65e52edb8f0dbe444459617bc4bb1",
     false},
    {"e", "010001", false},
    {"d",
     "2035775e9f3261ee5a321d0355c4fdbc5ba685428f716b4d78ec5ce7690195addecd39ebb1ffd64e71a195bd9650920414b08bdc92d2"
     "bbc5feec5f3af15bb174cec6b45a4f059d86ed37b47ae350dd217973bb1da7ccdaa0777dadb599a58c4d7da0001bbca2da539b7c521b"
     "6072d908b8cafe4ebc59428b4cdb2fedeabb134d",
     true},
    {"rsa-factor1",
     "ea432a2848c344aefff66732967bb9dfb2f892d1901d98370c28f48d1a3c0fc4ceacdb209f3fc984e908d4b10eea5d1c332308c3c0c1"
     "5a4a7d4b23288194f40f",
     false},
    {"rsa-factor2",
     "cef0405943b6a879b3a0ebfc59deb6bd7d658382c78bbb5f3e95ded7fdd009c98d6996d3833270b53dab2b336fd507faaa389055c4dc"
     "f925bab203a6c77c043f",
     false},
    {"rsa-exponent1",
     "a493cf1842163d389cc6a5359b170d3ca56590effd496d58af084ed69aa9bb824e988dd1db4f5aea2f356f077d2d1580ec441eb237c7"
     "1f01da086188e1909ded",
     true},
    {"rsa-exponent2",
     "9de37b05607fb60d9d3b33b2879340d4551fa5f69b6f8697c5f5ad6018fca8eb0a253cf9c6892eab6a10f65639864d9f384f0df912ca"
     "12a271ceaeb08a559a1b",
     true},
    {"rsa-coefficient1",
     "94021205ffbc4a612a2790b146b64f19b4e5f008795d1cca20cce81c8f98b9b3f4c923ce3fa4441d13d6f8718f18e89e58930c9794d7"
     "5ffdc6145ca83197763d",
     true},
};

// Every value as an unsigned integer in native order, the secret ones
// marked but for their leading byte: a value's length is public (its
// leading byte is not zero, and reading stops there).
struct Array {
    std::vector<Bytes> data;
    std::vector<VARL_PARAM> params;
};

Array make_array() {
    Array a;
    a.data.reserve(std::size(kValues));
    for (const Value& v : kValues) {
        Bytes be = hex(v.hex);
        BIGNUM* b = BN_from_bytes_be(be.data(), static_cast<int>(be.size()), nullptr);
        Bytes native(be.size());
        VARL_PARAM p = VARL_PARAM_make_bignum(v.key, native.data(), native.size());
        EXPECT_EQ(VARL_PARAM_write_bignum(&p, b), 1);
        BN_destroy(b);
        a.data.push_back(std::move(native));
    }
    for (size_t i = 0; i < std::size(kValues); i++) {
        a.params.push_back(VARL_PARAM_make_bignum(kValues[i].key, a.data[i].data(), a.data[i].size()));
        if (kValues[i].secret) {
            const bool big = std::endian::native == std::endian::big;
            secret(a.data[i].data() + (big ? 1 : 0), a.data[i].size() - 1);
        }
    }
    a.params.push_back(VARL_PARAM_make_terminator());
    return a;
}

// The exported values, revealed, as big-endian hex.
int collect(const VARL_PARAM* p, void* arg) {
    auto* out = static_cast<std::vector<std::string>*>(arg);
    for (; p->key != nullptr; p++) {
        Bytes native(static_cast<const uint8_t*>(p->data), static_cast<const uint8_t*>(p->data) + p->data_size);
        reveal(native.data(), native.size());
        VARL_PARAM q = VARL_PARAM_make_bignum(p->key, native.data(), native.size());
        BIGNUM* b = nullptr;
        if (!VARL_PARAM_read_bignum(&q, &b)) return 0;
        Bytes be(static_cast<size_t>((BN_bit_length(b) + 7) / 8));
        BN_to_bytes_be(b, be.data());
        BN_destroy(b);
        out->push_back(std::string(p->key) + "=" + to_hex(be));
    }
    return 1;
}

std::string revealed_hex(const BIGNUM* b) {
    reveal(b->limbs, static_cast<size_t>(b->used) * sizeof(BN_ULONG));
    Bytes be(static_cast<size_t>((BN_bit_length(b) + 7) / 8));
    BN_to_bytes_be(b, be.data());
    return to_hex(be);
}

TEST(KeyMoveSecrets, RsaKeyManagerImport) {
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, "RSA", nullptr);
    ASSERT_NE(km, nullptr);
    Array a = make_array();
    void* keydata = evp_keymgmt_op_new(km);
    ASSERT_NE(keydata, nullptr);
    ASSERT_EQ(evp_keymgmt_op_import(km, keydata, EVP_KEY_PARTS_ALL, a.params.data()), 1);
    const RSA* rsa = static_cast<const RSA*>(keydata);
    EXPECT_EQ(revealed_hex(rsa->d), kValues[2].hex);
    EXPECT_EQ(revealed_hex(rsa->dmp1), kValues[5].hex);
    EXPECT_EQ(revealed_hex(rsa->dmq1), kValues[6].hex);
    EXPECT_EQ(revealed_hex(rsa->iqmp), kValues[7].hex);
    evp_keymgmt_op_free(km, keydata);
    EVP_KEYMGMT_release(km);
}

// Export builds its array through the parameter builder, which sizes each
// number by its bit length (a secret's top limb holds marked bits): a plain
// run only.
TEST(KeyMoveSecrets, RsaKeyManagerExportToAnotherKeyData) {
    if (std::getenv("TAMZEL_CT_UNDER_MEMCHECK")) GTEST_SKIP() << "numbers sized by bit length";
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, "RSA", nullptr);
    ASSERT_NE(km, nullptr);
    Array a = make_array();
    void* keydata = evp_keymgmt_op_new(km);
    ASSERT_EQ(evp_keymgmt_op_import(km, keydata, EVP_KEY_PARTS_ALL, a.params.data()), 1);
    // A second key data through the import callback the export cache uses.
    KEY_IMPORT_STATE state{km, nullptr, EVP_KEY_PARTS_ALL};
    ASSERT_EQ(evp_keymgmt_op_export(km, keydata, EVP_KEY_PARTS_ALL, &evp_keymgmt_util_try_import, &state), 1);
    ASSERT_NE(state.keydata, nullptr);
    std::vector<std::string> got;
    ASSERT_EQ(evp_keymgmt_op_export(km, state.keydata, EVP_KEY_PARTS_ALL, &collect, &got), 1);
    std::vector<std::string> want;
    for (const Value& v : kValues) want.push_back(std::string(v.key) + "=" + v.hex);
    EXPECT_EQ(got, want);
    evp_keymgmt_op_free(km, state.keydata);
    evp_keymgmt_op_free(km, keydata);
    EVP_KEYMGMT_release(km);
}

}  // namespace
