// The name registry: built-in records under their names and aliases, found
// case-insensitively, through the name map's other names, and walked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "amiga/exec.h"
#include "internal/evp_names.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

using tamzel_test::call_slot;
using tamzel_test::main_interface;

TEST(Registry, DigestNamesAndAliases) {
    struct Row {
        const char* name;
        const EVP_MD* (*want)(void);
    };
    const Row rows[] = {
        {"SHA256", EVP_builtin_sha256},          {"sha256", EVP_builtin_sha256},
        {"Sha256", EVP_builtin_sha256},          {"RSA-SHA256", EVP_builtin_sha256},
        {"sha256WithRSAEncryption", EVP_builtin_sha256}, {"ssl3-sha1", EVP_builtin_sha1},
        {"ssl3-md5", EVP_builtin_md5},           {"RSA-SHA1-2", EVP_builtin_sha1},  // alias of an alias
        {"ripemd", EVP_builtin_ripemd160},       {"RMD160", EVP_builtin_ripemd160},
        {"RSA-MDC2", EVP_builtin_mdc2},          {"md4WithRSAEncryption", EVP_builtin_md4},
        {"RSA-SHA512/224", EVP_builtin_sha512_224}, {"sha512-256WithRSAEncryption", EVP_builtin_sha512_256},
        {"RSA-SM3", EVP_builtin_sm3},            {"id-rsassa-pkcs1-v1_5-with-sha3-384", EVP_builtin_sha3_384},
        {"RSA-SHA3-512", EVP_builtin_sha3_512},  {"MD5-SHA1", EVP_builtin_md5_sha1},
        {"whirlpool", EVP_builtin_whirlpool},    {"BLAKE2s256", EVP_builtin_blake2s256},
        {"shake128", EVP_builtin_shake128},
    };
    for (const Row& r : rows) EXPECT_EQ(EVP_find_digest_by_name(r.name), r.want()) << r.name;
    // Neither MD2 nor the null digest is registered.
    EXPECT_EQ(EVP_find_digest_by_name("MD2"), nullptr);
    EXPECT_EQ(EVP_find_digest_by_name("RSA-MD2"), nullptr);
    EXPECT_EQ(EVP_find_digest_by_name("UNDEF"), nullptr);
    EXPECT_EQ(EVP_find_digest_by_name("no-such-digest"), nullptr);
    EXPECT_EQ(EVP_find_digest_by_name(nullptr), nullptr);
    // Digests are not ciphers.
    EXPECT_EQ(EVP_find_cipher_by_name("SHA256"), nullptr);
    // The slot finds the same record.
    EXPECT_EQ(call_slot<const EVP_MD*>(main_interface(), tamzel::slot::EVP_find_digest_by_name, "RSA-SHA384"),
              EVP_builtin_sha384());
}

TEST(Registry, CipherNamesAndAliases) {
    struct Row {
        const char* name;
        const EVP_CIPHER* (*want)(void);
    };
    const Row rows[] = {
        {"aes128", EVP_builtin_aes_128_cbc},      {"AES-128-CBC", EVP_builtin_aes_128_cbc},
        {"aes-128-cbc", EVP_builtin_aes_128_cbc}, {"AES256", EVP_builtin_aes_256_cbc},
        {"DES-EDE-ECB", EVP_builtin_des_ede},     {"des-ede3-ecb", EVP_builtin_des_ede3},
        {"DES", EVP_builtin_des_cbc},             {"des3", EVP_builtin_des_ede3_cbc},
        {"DESX", EVP_builtin_desx_cbc},           {"des3-wrap", EVP_builtin_des_ede3_wrap},
        {"id-smime-alg-CMS3DESwrap", EVP_builtin_des_ede3_wrap},
        {"blowfish", EVP_builtin_bf_cbc},         {"BF-OFB", EVP_builtin_bf_ofb},
        {"rc2-40", EVP_builtin_rc2_40_cbc},       {"RC2-64-CBC", EVP_builtin_rc2_64_cbc},
        {"rc2-128", EVP_builtin_rc2_cbc},         {"RC5", EVP_builtin_rc5_cbc},
        {"idea", EVP_builtin_idea_cbc},           {"Seed", EVP_builtin_seed_cbc},
        {"SM4", EVP_builtin_sm4_cbc},             {"sm4-ctr", EVP_builtin_sm4_ctr},
        {"RC4", EVP_builtin_rc4},                 {"rc4-40", EVP_builtin_rc4_40},
        {"des-ede3-cfb1", EVP_builtin_des_ede3_cfb1}, {"AES-192-CTR", EVP_builtin_aes_192_ctr},
        {"id-aes128-GCM", EVP_builtin_aes_128_gcm}, {"aes-256-gcm", EVP_builtin_aes_256_gcm},
        {"aes192-wrap", EVP_builtin_aes_192_wrap}, {"id-aes256-wrap-pad", EVP_builtin_aes_256_wrap_pad},
        {"AES-128-XTS", EVP_builtin_aes_128_xts}, {"aes-192-ocb", EVP_builtin_aes_192_ocb},
        {"ChaCha20", EVP_builtin_chacha20},       {"chacha20-poly1305", EVP_builtin_chacha20_poly1305},
        {"RC4-HMAC-MD5", EVP_builtin_rc4_hmac_md5}, {"cast", EVP_builtin_cast5_cbc},
        {"camellia256", EVP_builtin_camellia_256_cbc}, {"ARIA128", EVP_builtin_aria_128_cbc},
    };
    for (const Row& r : rows) EXPECT_EQ(EVP_find_cipher_by_name(r.name), r.want()) << r.name;
    // The null cipher is not registered.
    EXPECT_EQ(EVP_find_cipher_by_name("UNDEF"), nullptr);
    EXPECT_EQ(EVP_find_cipher_by_name("NULL"), nullptr);
    EXPECT_EQ(call_slot<const EVP_CIPHER*>(main_interface(), tamzel::slot::EVP_find_cipher_by_name, "aes128"),
              EVP_builtin_aes_128_cbc());
}

// A name only the providers know finds the record through another name of
// the same number in the name map.
TEST(Registry, NameMapFallback) {
    // Fetching makes the provider's names known to the map.
    for (const char* name : {"SHA2-256", "SHA2-512/224", "SHA3-256"}) EVP_MD_release(EVP_MD_obtain(nullptr, name, nullptr));
    EXPECT_EQ(OBJ_NAME_lookup("SHA2-256", OBJ_NAME_TYPE_MD_METH), nullptr);
    EXPECT_EQ(EVP_find_digest_by_name("SHA2-256"), EVP_builtin_sha256());
    EXPECT_EQ(EVP_find_digest_by_name_ex(nullptr, "sha2-512/224"), EVP_builtin_sha512_224());
    EXPECT_EQ(EVP_find_digest_by_name("SHA3-256"), EVP_builtin_sha3_256());
    // A dotted OID is one of the names of its number.
    EXPECT_EQ(EVP_find_digest_by_name("2.16.840.1.101.3.4.2.1"), EVP_builtin_sha256());
}

TEST(Registry, RegisteringNothingFails) {
    EXPECT_EQ(EVP_register_cipher(nullptr), 0);
    EXPECT_EQ(EVP_register_digest(nullptr), 0);
    EXPECT_EQ(call_slot<int>(main_interface(), tamzel::slot::EVP_register_cipher, static_cast<const EVP_CIPHER*>(nullptr)),
              0);
    // A record whose NID has no name registers nothing.
    EVP_CIPHER* c = EVP_CIPHER_app_new(118, 16, 16);  // an unassigned NID
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(EVP_register_cipher(c), 0);
    EVP_CIPHER_app_free(c);
}

// An application's record takes the names of its NID; a later one replaces it.
TEST(Registry, ApplicationRecords) {
    EVP_CIPHER* c = EVP_CIPHER_app_new(5, 1, 16);  // RC4
    ASSERT_NE(c, nullptr);
    const EVP_CIPHER* before = EVP_find_cipher_by_name("RC4");
    EXPECT_EQ(EVP_register_cipher(c), 1);
    EXPECT_EQ(EVP_find_cipher_by_name("rc4"), c);
    EXPECT_EQ(EVP_find_cipher_by_name("RC4"), c);
    // Put back what was there.
    if (before)
        EXPECT_EQ(EVP_register_cipher(before), 1);
    else
        OBJ_NAME_delete("rc4", OBJ_NAME_TYPE_CIPHER_METH);
    EVP_CIPHER_app_free(c);

    ASSERT_EQ(EVP_find_digest_by_name("SHA224"), EVP_builtin_sha224());  // fills the registry first
    EVP_MD* md = EVP_MD_app_dup(EVP_builtin_sha224());
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_register_digest(md), 1);
    EXPECT_EQ(EVP_find_digest_by_name("RSA-SHA224"), md);
    EXPECT_EQ(EVP_register_digest(EVP_builtin_sha224()), 1);
    EXPECT_EQ(EVP_find_digest_by_name("RSA-SHA224"), EVP_builtin_sha224());
    EVP_MD_app_free(md);
}

struct Seen {
    const void* record;
    std::string target;
};
using Walked = std::vector<std::pair<std::string, Seen>>;

template <class M>
void note(const M* record, const char* from, const char* to, void* arg) {
    static_cast<Walked*>(arg)->push_back({from, {record, to ? to : ""}});
}

// Names that differ only in letter case are one entry, under the last
// registered (the long name); aliases are walked with their targets.
TEST(Registry, DigestWalks) {
    Walked plain, sorted;
    EVP_MD_each_registered(note<EVP_MD>, &plain);
    EVP_MD_each_registered_sorted(note<EVP_MD>, &sorted);
    ASSERT_EQ(plain.size(), sorted.size());
    for (size_t i = 1; i < sorted.size(); i++) EXPECT_LT(sorted[i - 1].first, sorted[i].first);
    std::map<std::string, Seen> by_name(plain.begin(), plain.end());
    EXPECT_EQ(by_name.size(), plain.size());
    int records = 0, aliases = 0;
    for (const auto& [name, seen] : plain) {
        if (seen.record) {
            records++;
            EXPECT_TRUE(seen.target.empty()) << name;
        } else {
            aliases++;
            EXPECT_FALSE(seen.target.empty()) << name;
        }
    }
    EXPECT_EQ(records, 22);
    EXPECT_EQ(aliases, 37);
    ASSERT_TRUE(by_name.count("sha256"));
    EXPECT_EQ(by_name["sha256"].record, EVP_builtin_sha256());
    EXPECT_FALSE(by_name.count("SHA256"));
    ASSERT_TRUE(by_name.count("RSA-SHA256"));
    EXPECT_EQ(by_name["RSA-SHA256"].record, nullptr);
    EXPECT_EQ(by_name["RSA-SHA256"].target, "SHA256");
    EXPECT_EQ(by_name["RSA-SHA1-2"].target, "RSA-SHA1");
    EXPECT_EQ(by_name["ssl3-md5"].target, "MD5");
    EXPECT_FALSE(by_name.count("md2"));
    // The slots walk the same entries.
    Walked through_slot;
    call_slot<void>(main_interface(), tamzel::slot::EVP_MD_each_registered_sorted,
                    &note<EVP_MD>, static_cast<void*>(&through_slot));
    EXPECT_EQ(through_slot.size(), sorted.size());
}

// A record whose short and long names differ only in case is one entry
// (the long name); "des" replaced "DES" with the same target.
TEST(Registry, CipherWalk) {
    Walked plain, sorted;
    EVP_CIPHER_each_registered(note<EVP_CIPHER>, &plain);
    EVP_CIPHER_each_registered_sorted(note<EVP_CIPHER>, &sorted);
    ASSERT_EQ(plain.size(), sorted.size());
    for (size_t i = 1; i < sorted.size(); i++) EXPECT_LT(sorted[i - 1].first, sorted[i].first);
    std::map<std::string, Seen> by_name(plain.begin(), plain.end());
    ASSERT_TRUE(by_name.count("aes-128-cbc"));
    EXPECT_EQ(by_name["aes-128-cbc"].record, EVP_builtin_aes_128_cbc());
    EXPECT_FALSE(by_name.count("AES-128-CBC"));
    ASSERT_TRUE(by_name.count("des"));
    EXPECT_EQ(by_name["des"].target, "DES-CBC");
    EXPECT_FALSE(by_name.count("DES"));
    // Names that really differ are two entries of one record.
    EXPECT_EQ(by_name["id-aes128-GCM"].record, EVP_builtin_aes_128_gcm());
    EXPECT_EQ(by_name["aes-128-gcm"].record, EVP_builtin_aes_128_gcm());
    // Short and long name of the key wrap are one name.
    EXPECT_EQ(by_name["id-smime-alg-CMS3DESwrap"].record, EVP_builtin_des_ede3_wrap());
    for (const auto& [name, seen] : plain)
        if (!seen.record) {
            EXPECT_NE(EVP_find_cipher_by_name(seen.target.c_str()), nullptr) << name;
        }
    Walked through_slot;
    call_slot<void>(main_interface(), tamzel::slot::EVP_CIPHER_each_registered_sorted, &note<EVP_CIPHER>,
                    static_cast<void*>(&through_slot));
    EXPECT_EQ(through_slot.size(), sorted.size());
}

// A fresh opener fills its own registry on first use; its clean-up at close
// empties it.
TEST(Registry, PerOpenerAndCleanup) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* lib = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ASSERT_NE(lib, nullptr);
    void* saved = amiga::data_base_register();
    amiga::set_data_base_register(amiga::extended(lib)->IMain->Data.EnvironmentVector);
    EXPECT_EQ(EVP_find_digest_by_name("RSA-SHA512"), EVP_builtin_sha512());
    EXPECT_NE(OBJ_NAME_lookup("sha512", OBJ_NAME_TYPE_MD_METH), nullptr);
    evp_registry_cleanup();
    EXPECT_EQ(OBJ_NAME_lookup("sha512", OBJ_NAME_TYPE_MD_METH), nullptr);
    EXPECT_EQ(OBJ_NAME_lookup("RSA-SHA512", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS), nullptr);
    amiga::set_data_base_register(saved);
    exec->CloseLibrary(lib);
    // This opener's registry is untouched.
    EXPECT_EQ(EVP_find_digest_by_name("RSA-SHA512"), EVP_builtin_sha512());
}

}  // namespace
