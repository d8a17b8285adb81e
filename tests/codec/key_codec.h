// Keys to and from bytes through the encoder and decoder contexts, the
// structures a key of any type goes through, and the round trip over them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/evp_pkey.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"
#include "varnel/err.h"

namespace key_codec {

// k written as `type` in `structure` ("" when the encoders refuse).
inline std::string encode(const EVP_PKEY* k, int selection, const char* type, const char* structure,
                          const char* cipher = nullptr, const char* pass = nullptr) {
    VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new_for_pkey(k, selection, type, structure, nullptr);
    EXPECT_NE(ctx, nullptr);
    if (cipher != nullptr) {
        EXPECT_EQ(VARL_ENCODER_CTX_choose_cipher(ctx, cipher, nullptr), 1);
    }
    if (pass != nullptr)
        VARL_ENCODER_CTX_set_passphrase_bytes(ctx, reinterpret_cast<const unsigned char*>(pass), strlen(pass));
    unsigned char* out = nullptr;
    size_t len = 0;
    std::string s;
    if (VARL_ENCODER_to_data(ctx, &out, &len) == 1) s.assign(reinterpret_cast<char*>(out), len);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    VARL_ENCODER_CTX_destroy(ctx);
    return s;
}

// The key decoded from all of `in` in library context lib (nullptr: the
// default), or nullptr when decoding fails or leaves bytes over.
inline EVP_PKEY* decode(VARL_LIBRARY_CONTEXT* lib, const std::string& in, const char* type, const char* structure,
                        const char* keytype, int selection, const char* pass = nullptr) {
    EVP_PKEY* k = nullptr;
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, type, structure, keytype, selection, lib, nullptr);
    EXPECT_NE(ctx, nullptr);
    if (pass != nullptr)
        VARL_DECODER_CTX_set_passphrase_bytes(ctx, reinterpret_cast<const unsigned char*>(pass), strlen(pass));
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    if (VARL_DECODER_from_data(ctx, &p, &n) != 1 || n != 0) {
        EVP_PKEY_release(k);
        k = nullptr;
    }
    VARL_DECODER_CTX_destroy(ctx);
    return k;
}

// An output type and structure with the key parts it carries; a cipher
// seals it under a pass phrase.
struct Form {
    const char* type;
    const char* structure;
    int selection;
    const char* cipher;
};

inline constexpr Form kForms[] = {
    {"DER", "PrivateKeyInfo", EVP_KEY_PARTS_ALL, nullptr},
    {"PEM", "PrivateKeyInfo", EVP_KEY_PARTS_ALL, nullptr},
    {"DER", "SubjectPublicKeyInfo", EVP_KEY_PARTS_PUBLIC_KEY, nullptr},
    {"PEM", "SubjectPublicKeyInfo", EVP_KEY_PARTS_PUBLIC_KEY, nullptr},
    {"PEM", "EncryptedPrivateKeyInfo", EVP_KEY_PARTS_ALL, "AES-256-CBC"},
    {"DER", "EncryptedPrivateKeyInfo", EVP_KEY_PARTS_ALL, "AES-128-CBC"},
};

constexpr const char* kPass = "pass phrase";

// Writes k in form f and reads it back as `keytype` in lib; same(k, back)
// checks the key that came back. An open form re-encodes byte for byte, a
// sealed one is refused under a wrong pass phrase. With read_back false only
// the writing is checked.
template <class Same>
void round_trip(VARL_LIBRARY_CONTEXT* lib, const EVP_PKEY* k, const Form& f, const char* keytype, Same same,
                bool read_back = true) {
    SCOPED_TRACE(std::string(keytype) + " " + f.type + " " + f.structure);
    const std::string enc = encode(k, f.selection, f.type, f.structure, f.cipher, kPass);
    ASSERT_FALSE(enc.empty());
    if (!read_back) return;
    const bool sealed = f.cipher != nullptr;
    // Sealed DER is read as DER; a PEM label says what it is.
    const char* structure = sealed && std::string(f.type) == "DER" ? nullptr : f.structure;
    EVP_PKEY* back = decode(lib, enc, f.type, structure, keytype, f.selection, sealed ? kPass : nullptr);
    ASSERT_NE(back, nullptr);
    same(k, back);
    if (!sealed) {
        EXPECT_EQ(encode(back, f.selection, f.type, f.structure), enc);
    } else {
        EVP_PKEY* wrong = decode(lib, enc, f.type, structure, keytype, f.selection, "wrong");
        EXPECT_EQ(wrong, nullptr);
        EVP_PKEY_release(wrong);
    }
    EVP_PKEY_release(back);
    ERR_empty_queue();
}

}  // namespace key_codec
