// Pass phrases through the user interface, and the MD-based key and IV
// derivation of PEM encryption.
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/services.h"
#include "internal/slots.h"
#include "internal/ui.h"
#include "internal/wiped.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

namespace {

// Two separate jobs share this code. The prompt functions keep one process-wide default prompt,
// which password reading falls back on when the caller gives none; reading goes through a
// user-interface object created and released within the call. The derivation is independent of
// both: it chains digests over the data and salt until the cipher's key and IV lengths are filled.
constexpr int kPromptSize = 80;
constexpr int kMaxPassword = 8191;

struct Prompt {
    char text[kPromptSize];
};
TAMZEL_CELL(Prompt, default_prompt, {});

}  // namespace

extern "C" {

// Copies at most 79 characters and cuts longer prompts. NULL or an empty string clears the
// default, since an empty text counts as unset in the readers below.
int EVP_set_password_prompt(const char* prompt) {
    char* t = default_prompt->text;
    size_t n = 0;
    if (prompt)
        while (n < kPromptSize - 1 && prompt[n]) {
            t[n] = prompt[n];
            ++n;
        }
    t[n] = '\0';
    return 1;
}

const char* EVP_password_prompt_of(void) { return default_prompt->text[0] ? default_prompt->text : nullptr; }

// Returns -1 if the interface cannot be created or a string cannot be queued, otherwise what
// UI_process returns. With verify set, the pass phrase is asked for twice and the second entry is
// compared with buf.
int EVP_read_password_min(char* buf, int minlen, int maxlen, const char* prompt, int verify) {
    if (!prompt && default_prompt->text[0]) prompt = default_prompt->text;
    UI* ui = UI_create();
    if (!ui) return -1;
    // The cap keeps the second entry within check, which has one more byte for the terminator.
    if (maxlen > kMaxPassword) maxlen = kMaxPassword;
    int ret = -1;
    tamzel::SecretBuffer<kMaxPassword + 1> check;
    if (UI_queue_input_string(ui, prompt, 0, buf, minlen, maxlen) >= 0 &&
        (!verify || UI_queue_verify_string(ui, prompt, 0, reinterpret_cast<char*>(check.get()), minlen, maxlen, buf) >= 0))
        ret = UI_process(ui);
    UI_release(ui);
    return ret;
}

int EVP_read_password(char* buf, int length, const char* prompt, int verify) {
    return EVP_read_password_min(buf, 0, length, prompt, verify);
}

// Each pass hashes the previous block, the data and the salt, then rehashes the result rounds - 1
// times. With a 20-byte digest, a 24-byte key and an 8-byte IV, pass one gives 20 key bytes; pass
// two gives the last 4, then the IV, and its other 8 bytes are unused. Returns the key length, or
// 0 on failure.
int EVP_derive_key_and_iv(const EVP_CIPHER* type, const EVP_MD* md, const unsigned char* salt,
                          const unsigned char* data, int datal, int count, unsigned char* key, unsigned char* iv) {
    int nkey = EVP_CIPHER_key_length_of(type);
    int niv = EVP_CIPHER_iv_length_of(type);
    if (nkey > 64) VARL_FATAL("assertion failed: nkey <= EVP_MAX_KEY_LENGTH");
    if (niv > 16) VARL_FATAL("assertion failed: niv <= EVP_MAX_IV_LENGTH");
    // Without data this is only a query for the key length; key and iv are not written.
    if (!data) return nkey;
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    if (!c) return 0;
    // A count below 1 is one hash per pass, like 0 and 1.
    unsigned rounds = count > 1 ? static_cast<unsigned>(count) : 1;
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> block;
    unsigned mds = 0;
    int ret = 0;
    size_t dlen = datal > 0 ? static_cast<size_t>(datal) : 0;
    for (bool first = true; nkey > 0 || niv > 0; first = false) {
        if (!EVP_DigestInitEngine(c, md, nullptr)) goto done;
        if (!first && !EVP_DigestUpdate(c, block.get(), mds)) goto done;
        if (!EVP_DigestUpdate(c, data, dlen)) goto done;
        // A salt is read as exactly 8 bytes, so a caller must supply that many or pass NULL.
        if (salt && !EVP_DigestUpdate(c, salt, 8)) goto done;
        if (!EVP_DigestFinal_ex(c, block.get(), &mds)) goto done;
        for (unsigned i = 1; i < rounds; ++i) {
            if (!EVP_DigestInitEngine(c, md, nullptr) || !EVP_DigestUpdate(c, block.get(), mds) ||
                !EVP_DigestFinal_ex(c, block.get(), &mds))
                goto done;
        }
        // An empty digest would shrink neither count, and the outer loop would never end.
        if (mds == 0) goto done;
        unsigned i = 0;
        // The counts go down even when key or iv is NULL, so leaving one output out does not
        // change the bytes of the other.
        for (; nkey > 0 && i < mds; ++i, --nkey)
            if (key) *key++ = block.get()[i];
        for (; niv > 0 && i < mds; ++i, --niv)
            if (iv) *iv++ = block.get()[i];
    }
    ret = EVP_CIPHER_key_length_of(type);
done:
    EVP_MD_CTX_dispose(c);
    return ret;
}

}  // extern "C"

TAMZEL_SLOT(EVP_set_password_prompt, EVP_set_password_prompt);
TAMZEL_SLOT(EVP_password_prompt_of, EVP_password_prompt_of);
TAMZEL_SLOT(EVP_read_password_min, EVP_read_password_min);
TAMZEL_SLOT(EVP_read_password, EVP_read_password);
TAMZEL_SLOT(EVP_derive_key_and_iv, EVP_derive_key_and_iv);
