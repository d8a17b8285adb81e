// The RSA key of the CMP test server (tests/fixtures/cmp/server.p8, made by
// BouncyCastle), for which the seeds' encrypted certificates are
// encrypted: fuzz targets decrypt with it.
#ifndef TAMZEL_FUZZ_CMP_SERVER_KEY_H
#define TAMZEL_FUZZ_CMP_SERVER_KEY_H

#include <vector>

#include "varnel/evp.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

namespace tamzel_fuzz {

// Holds an RSA private key as hexadecimal text and builds a key object from it on request.
// cmp_server_key() turns each pair of digits into a byte, parses the bytes as a PKCS#8 structure
// and converts that into an EVP_PKEY. Nothing is cached, so each call repeats the work and the
// caller releases the key it gets. The adjacent literals join into one string, so the line breaks
// in the source add no characters.
inline const char kCmpServerKey[] =
    "308204bc020100300d06092a864886f70d0101010500048204a6308204a20201000282010100f479908e66a89140011fb715"
    "240055b467d266cce6d6612a11c78a5f9507cf7965346dccecb392ca81ef8a08704814e6b3f73ddd901dbedd720561c5b8ca"
    "613799f11b6167973b8db81666966d6b4056946751eb8d4cde770e8ee62c7d28ddf8d16467bbc98e86ba0316b194dcdecd96"
    "895ca5d3ad8027c6ed5ca611d9d9507604b4c5956e4d0083a32b1d78e9ed6d2c2c8c09af96f67edfb486f6170915e01b3a8e"
    "da25aa0b48e341fda6b3bd3857eb8c4af80b8792333389e20cd8c6a0050067fa12b47d8154045f364deebc9d907dbe95d9be"
    "be5aeed2f81e79a09b935ac8f75e8448acd1371825e6455f6f057e322984d1b9c1b0e4a20ca2b49c833c4611020301000102"
    "8201000e703183df773c20d2102bf1612f6de05a335863e88c27afe2ddec83a99b0cfb47e95944bd83fb7adf42a4ddcbb7ce"
    "1833efb9a520b24907ee087856438c1c42bae23cf23b3a78c76d645149b80b9a00a3021919f6bddff39b16006d0735472abf"
    "3f154b476395fc5d5b55408becd2aa7dd14d6fdb72d2a6927522cfb2147e0664c1b5f40dd87d574035509ac239308b49af76"
    "406c1cb18186a97c9e3de5103638a732d8f0b7536d87b1ad66eb0b3a2dcf8005c0629162a147d760f2e34585e77267b0e6f8"
    "93dddb182583fe8f579697917698437b6fd23fb2398b39a4d0c117060473f578d4e5ac64385d6952fc46f7abf93cb80ad92b"
    "60b8fe51548709f8b302818100fedc9c262ddb0f11cb1d780d469cd5bb87a58e9ea6155efd9a39305442d5b4718e1e905f00"
    "4886bd2d7fcfc2ba5bc1abbf9e3b8c7ab26b6341fe33d53fb6913453d6afde9e6932d9407a4e9fded80282fe2e724ab31507"
    "862528d9fac6fd8476ddf0f474d4c355c6e25896f803e85372b1f61c5019408e37395ebfea76c125ab02818100f591144078"
    "54e50f749b00a85580c200e218fbd9daae6b5e786c0bf469a1f415d2d6c62dbd7c81bc9399f9f4fbb57317b4be1d66425d56"
    "3474293e6c8303f6a07021b654011a04dccefe64d47b8ac262dab7a6cfc4cffe8c306f31d73c3c49c083e24d869ad0e5c34c"
    "6eb7ea7381d65267645517abdd396be45c3dcaba664f33028180276ac75bc04bd910cf714758064bcb62ada01566c4191a0f"
    "ef02594f2ee70e796199a88a88e8aeae239358f6ad0bf3f0343aaccb154ef2fceefff9d4497e5b06d4d0a772aedd6657e379"
    "072002bf35e43c9bc2617b410d60d9ee6f8831ae94062e5d4df1a3d67235c85c1b3d509d660a9f2b89457a2259dc80aafed3"
    "ac7a42f10281804e7552fe22342597618f208fa7f9e2823bbaf5c4ae2cea1b1de88f8d40aec0f8b40b70f82e41788612b6b0"
    "79086ef9ddca1eafeffb262d23c735623f7340b1eca2c6f2a53650e4dad3bbcde561af7cd9eebd9cab675b791dbb5fdb91c4"
    "2a12fa5268dc923426a83254da4f22b652f6720f9cabdf4b46fc50af7e95338f889ea702818010ab28f88f31b44ebe26046a"
    "ccd57e22287aaecf504b5cdca2a65a54addeed591a7b32fc1d6c2d298bb93813041ff41992272dcf71daa40a370c17d0be55"
    "c2b387666f4534fc2bb431fbc8cbdce7e7d3b413ab0dba6b03b2d6a35c193964949c5fe05d684140641d53d07ad6c558b690"
    "9b2c5ce594da77ee80688f626ee56c12";

// A new key object of it (NULL when it cannot be read).
inline EVP_PKEY* cmp_server_key() {
    std::vector<unsigned char> der;
    // Handles only 0-9 and lower-case a-f: 'c' gives 99 - 97 + 10 = 12. Other characters are not
    // detected; an upper-case 'C' would give -20 and spoil the byte, so the text has to stay lower
    // case.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    // Takes two digits a step, the high one first: "3a" gives 3 << 4 | 10 = 58. Testing the first
    // character before the second keeps the loop from reading past the terminator, and an odd last
    // digit would be dropped.
    for (size_t i = 0; kCmpServerKey[i] != 0 && kCmpServerKey[i + 1] != 0; i += 2)
        der.push_back(static_cast<unsigned char>(nibble(kCmpServerKey[i]) << 4 | nibble(kCmpServerKey[i + 1])));
    // The parser moves the pointer it is given, so it gets this copy; der itself must stay alive
    // until parsing is done.
    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(der.size()));
    // A failed parse skips the conversion and leaves the result null, so callers have to test for
    // it.
    EVP_PKEY* k = p8 != nullptr ? EVP_PKEY_from_PKCS8(p8) : nullptr;
    // Reached on success and failure alike. The parsed structure is only a step on the way and is
    // not handed to the caller, so it has to be released here.
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return k;
}

}  // namespace tamzel_fuzz

#endif
