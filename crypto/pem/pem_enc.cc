// Encrypted PEM (RFC 1421 and 1423): the Proc-Type and DEK-Info headers,
// the MD5 key derivation salted with the IV, and the pass-phrase callback.
#include <cstring>

#include "internal/call.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_impl.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"
#include "varnel/rand.h"

namespace {

// The two header line writers take a bare char* and assume this size, so each buffer handed to
// them must hold at least this many bytes. PEM_X509_INFO_write_bio declares its own with the
// literal 1024, which has to follow a change here.
constexpr int kHeaderBuffer = 1024;
// A longer name is refused as unsupported rather than cut, since a cut name could match another
// cipher.
constexpr int kMaxCipherName = 80;
constexpr char kDefaultPrompt[] = "Enter PEM pass phrase:";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// RFC 1423 1.1: the key is MD5 over pass phrase and the IV's first 8 bytes.
bool derive_key(const EVP_CIPHER* cipher, const unsigned char* iv, const char* pass, int len,
                unsigned char* key) {
    // One MD5 round count is part of the format; another value would make existing files
    // unreadable. No IV is requested, since it comes from the header or the random generator.
    return EVP_derive_key_and_iv(cipher, EVP_builtin_md5(), iv, reinterpret_cast<const unsigned char*>(pass), len,
                                 1, key, nullptr) > 0;
}

// Each digit is ORed in, so iv must be zero on entry; PEM_get_EVP_CIPHER_INFO clears it first. For
// "A3", the first digit gives 0xA0 and the second makes it 0xA3. Text that is too short stops at
// its terminating NUL, which is no hex digit, and n of 0 succeeds without reading.
bool load_iv(const char* p, unsigned char* iv, size_t n) {
    for (size_t i = 0; i < 2 * n; ++i) {
        int v = tamzel::ascii::hex_value(static_cast<unsigned char>(p[i]));
        if (v < 0) {
            VARL_RAISE_AS("PEM_get_EVP_CIPHER_INFO", ERR_LIB_PEM, PEM_R_BAD_IV_CHARS);
            return false;
        }
        iv[i / 2] = static_cast<unsigned char>(iv[i / 2] | (v << ((i & 1) ? 0 : 4)));
    }
    return true;
}

}  // namespace

// A callback may report more than the buffer holds, so the length is cut to size: 2000 for a
// 1024-byte buffer counts as 1024. Negative results pass through as failure.
int pem_get_passphrase(char* buf, int size, int rwflag, PEM_PASSPHRASE_CB* cb, void* u) {
    int n = cb ? tamzel::call(cb, buf, size, rwflag, u) : PEM_def_callback(buf, size, rwflag, u);
    return n > size ? size : n;
}

extern "C" {

int PEM_def_callback(char* buf, int size, int rwflag, void* userdata) {
    // Without a callback of the caller's, user data is itself the pass phrase, as a NUL-terminated
    // string. It is cut to size and copied without its NUL, so callers must go by the returned
    // length.
    if (userdata) {
        size_t n = std::strlen(static_cast<const char*>(userdata));
        if (size < 0) size = 0;
        if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
        std::memcpy(buf, userdata, n);
        return static_cast<int>(n);
    }
    if (size < 1) return -1;
    const char* prompt = EVP_password_prompt_of();
    if (!prompt) prompt = kDefaultPrompt;
    // One byte is kept for the NUL and the length is capped: size 1024 allows 1023 characters,
    // size 10000 allows 8191.
    int max = size - 1 > 8191 ? 8191 : size - 1;
    // Four characters are demanded only when writing, so data already encrypted under a shorter
    // pass phrase can still be read.
    if (EVP_read_password_min(buf, rwflag ? 4 : 0, max, prompt, rwflag) != 0) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_PROBLEMS_GETTING_PASSWORD);
        VARNEL_wipe(buf, static_cast<size_t>(size));
        return -1;
    }
    return static_cast<int>(std::strlen(buf));
}

// Returns 1 with a null cipher for a block that is not encrypted, and 1 with cipher and IV for one
// that is. The cipher is stored as the last step, so it stays null on each failure.
int PEM_get_EVP_CIPHER_INFO(const char* header, EVP_CIPHER_INFO* cipher) {
    cipher->cipher = nullptr;
    std::memset(cipher->iv, 0, sizeof cipher->iv);
    if (!header || !*header || *header == '\n') return 1;
    static const char kProc[] = "Proc-Type:";
    if (std::strncmp(header, kProc, sizeof kProc - 1) != 0) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_NOT_PROC_TYPE);
        return 0;
    }
    const char* p = skip_blanks(header + sizeof kProc - 1);
    if (p[0] != '4' || p[1] != ',') return 0;
    p = skip_blanks(p + 2);
    static const char kEnc[] = "ENCRYPTED";
    // The character after the word is checked too, so "ENCRYPTEDX" is refused. Blanks and a
    // carriage return may come before the newline.
    p = std::strncmp(p, kEnc, sizeof kEnc - 1) == 0 ? p + sizeof kEnc - 1 : nullptr;
    if (!p || !(is_blank(*p) || *p == '\r' || *p == '\n')) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_NOT_ENCRYPTED);
        return 0;
    }
    while (is_blank(*p) || *p == '\r') ++p;
    if (*p != '\n') {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_SHORT_HEADER);
        return 0;
    }
    ++p;
    static const char kDek[] = "DEK-Info:";
    if (std::strncmp(p, kDek, sizeof kDek - 1) != 0) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_NOT_DEK_INFO);
        return 0;
    }
    p = skip_blanks(p + sizeof kDek - 1);
    // For "AES-128-CBC,00FF" the scan stops at the comma with n = 11, and the name is copied out
    // so that it can be terminated for the lookup.
    size_t n = 0;
    while (p[n] && !is_blank(p[n]) && p[n] != ',') ++n;
    char name[kMaxCipherName + 1];
    const EVP_CIPHER* enc = nullptr;
    if (n <= kMaxCipherName) {
        std::memcpy(name, p, n);
        name[n] = '\0';
        enc = EVP_find_cipher_by_name(name);
    }
    if (!enc) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_UNSUPPORTED_ENCRYPTION);
        return 0;
    }
    p = skip_blanks(p + n);
    int ivlen = EVP_CIPHER_iv_length_of(enc);
    // The IV must be present exactly when the cipher uses one; either mismatch has its own error.
    if (ivlen > 0) {
        if (*p != ',') {
            VARL_RAISE(ERR_LIB_PEM, PEM_R_MISSING_DEK_IV);
            return 0;
        }
        ++p;
    } else if (*p == ',') {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_UNEXPECTED_DEK_IV);
        return 0;
    }
    // The size test comes first because load_iv writes as many bytes as it is told to.
    if (ivlen > static_cast<int>(sizeof cipher->iv) || !load_iv(p, cipher->iv, ivlen > 0 ? static_cast<size_t>(ivlen) : 0))
        return 0;
    cipher->cipher = enc;
    return 1;
}

// Decrypts in place and shortens *len by the padding. With 16-byte blocks, 32 bytes holding 27 of
// content give 16 from the update and 11 from the final step, so *len becomes 27.
int PEM_do_header(EVP_CIPHER_INFO* cipher, unsigned char* data, long* len, PEM_PASSPHRASE_CB* cb, void* u) {
    if (!cipher->cipher) return 1;
    tamzel::Wiped<char[kPemPassBuffer]> pass;
    int klen = pem_get_passphrase(pass.get(), kPemPassBuffer, 0, cb, u);
    if (klen < 0) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
        return 0;
    }
    tamzel::SecretBuffer<64> key;
    if (!derive_key(cipher->cipher, cipher->iv, pass.get(), klen, key.get())) return 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    if (!ctx) return 0;
    int i = 0, j = 0;
    // The EVP call takes an int, so the long is range-checked before the cast. The final step,
    // which checks the padding, writes right after the i bytes already produced.
    bool ok = *len >= 0 && *len <= 0x7fffffff &&
              EVP_DecryptInitEngine(ctx, cipher->cipher, nullptr, key.get(), cipher->iv) &&
              EVP_DecryptUpdate(ctx, data, &i, data, static_cast<int>(*len)) &&
              EVP_DecryptFinal_ex(ctx, data + i, &j);
    EVP_CIPHER_CTX_dispose(ctx);
    if (!ok) {
        // What was decrypted under a wrong pass phrase is not handed on.
        if (*len > 0) VARNEL_wipe(data, static_cast<size_t>(*len));
        VARL_RAISE(ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
        return 0;
    }
    *len = i + j;
    return 1;
}

// Appends at the terminating NUL, so buf must already hold a string, even an empty one. This line
// must come before DEK-Info, as the parser expects that order.
void PEM_add_proc_type_line(char* buf, int type) {
    const char* kind = type == PEM_TYPE_ENCRYPTED   ? "ENCRYPTED"
                       : type == PEM_TYPE_MIC_CLEAR ? "MIC-CLEAR"
                       : type == PEM_TYPE_MIC_ONLY  ? "MIC-ONLY"
                                                    : "BAD-TYPE";
    size_t used = std::strlen(buf);
    if (used + 1 >= static_cast<size_t>(kHeaderBuffer)) return;
    BIO_format_into(buf + used, kHeaderBuffer - used, "Proc-Type: 4,%s\n", kind);
}

// Bytes 0A 1B under AES-128-CBC give "DEK-Info: AES-128-CBC,0A1B" and a newline. The end is
// measured again before each append.
void PEM_add_dek_info_line(char* buf, const char* type, int len, const unsigned char* str) {
    size_t used = std::strlen(buf);
    if (used + 1 >= static_cast<size_t>(kHeaderBuffer) ||
        BIO_format_into(buf + used, kHeaderBuffer - used, "DEK-Info: %s,", type) < 0)
        return;
    for (int i = 0; i < len; ++i) {
        used = std::strlen(buf);
        if (BIO_format_into(buf + used, kHeaderBuffer - used, "%02X", str[i]) < 0) return;
    }
    used = std::strlen(buf);
    if (kHeaderBuffer - used >= 2) {
        buf[used] = '\n';
        buf[used + 1] = '\0';
    }
}

int PEM_ASN1_write_bio(PEM_der_writer* i2d, const char* name, BIO* bio, const void* x, const EVP_CIPHER* enc,
                       const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u) {
    const char* cipher_name = nullptr;
    int ivlen = 0;
    if (enc) {
        cipher_name = EVP_CIPHER_name_of(enc);
        ivlen = EVP_CIPHER_iv_length_of(enc);
        // The 36 is the fixed text: 23 characters for the Proc-Type line with its newline, 12 for
        // "DEK-Info: ", the comma and the newline, and 1 for the NUL. AES-128-CBC needs 11 + 32 +
        // 36 = 79. The limit of 16 matches the iv buffer below.
        if (!cipher_name || ivlen < 1 || ivlen > 16 ||
            std::strlen(cipher_name) + 2 * static_cast<size_t>(ivlen) + 36 > static_cast<size_t>(kHeaderBuffer)) {
            VARL_RAISE(ERR_LIB_PEM, PEM_R_UNSUPPORTED_CIPHER);
            return 0;
        }
    }
    int dsize = tamzel::call(i2d, x, static_cast<unsigned char**>(nullptr));
    if (dsize <= 0) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
        return 0;
    }
    // Encryption runs in place and padding can add up to a block, so 20 spare bytes are kept: 100
    // bytes of DER padded to 112 fit in 120.
    size_t room = static_cast<size_t>(dsize) + 20;
    auto* data = static_cast<unsigned char*>(VARL_malloc(room));
    if (!data) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* p = data;
    int ret = 0;
    dsize = tamzel::call(i2d, x, &p);
    // The second call's length is the one used, and it must still leave the spare bytes.
    if (dsize <= 0 || static_cast<size_t>(dsize) + 20 > room) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    } else if (!enc) {
        ret = PEM_write_bio(bio, name, "", data, dsize) > 0;
    } else {
        tamzel::Wiped<char[kPemPassBuffer]> pass;
        tamzel::SecretBuffer<64> key;
        tamzel::SecretBuffer<16> iv;
        tamzel::Wiped<char[kHeaderBuffer]> header;
        // Only a pass phrase held in the local buffer is wiped early; kstr from the caller is left
        // alone.
        bool from_cb = false;
        if (!kstr) {
            klen = pem_get_passphrase(pass.get(), kPemPassBuffer, 1, cb, u);
            // Unlike reading, writing refuses an empty pass phrase. This return bypasses the
            // common exit, so it frees the DER itself.
            if (klen <= 0) {
                VARL_RAISE(ERR_LIB_PEM, PEM_R_READ_KEY);
                VARL_clear_free(data, room);
                return 0;
            }
            kstr = reinterpret_cast<const unsigned char*>(pass.get());
            from_cb = true;
        }
        // The IV has to be drawn first because it also salts the key derivation.
        if (RAND_bytes_ex(nullptr, iv.get(), static_cast<size_t>(ivlen), 0) == 1 &&
            derive_key(enc, iv.get(), reinterpret_cast<const char*>(kstr), klen, key.get())) {
            if (from_cb) VARNEL_wipe(pass.get(), kPemPassBuffer);
            header.get()[0] = '\0';
            PEM_add_proc_type_line(header.get(), PEM_TYPE_ENCRYPTED);
            PEM_add_dek_info_line(header.get(), cipher_name, ivlen, iv.get());
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
            int j = 0, i = 0;
            if (ctx && EVP_EncryptInitEngine(ctx, enc, nullptr, key.get(), iv.get()) &&
                EVP_EncryptUpdate(ctx, data, &j, data, dsize) && EVP_EncryptFinal_ex(ctx, data + j, &i))
                ret = PEM_write_bio(bio, name, header.get(), data, i + j) > 0;
            EVP_CIPHER_CTX_dispose(ctx);
        }
    }
    // Clears all of room, since the buffer may still hold the plain DER if a step failed before
    // encryption.
    VARL_clear_free(data, room);
    return ret;
}

}  // extern "C"
