// Private keys written as PKCS#8, plain or encrypted, in DER or PEM.
#include <cstring>

#include "internal/pem_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_keys.h"
#include "varnel/pkcs12.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/pkcs5.h"

namespace {


// Writes a private key as PKCS#8, in DER or PEM. The four public functions only fix the format and
// the way the encryption is named, by cipher or by algorithm number, and pass on to do_pk8pkey.
// That one settles where the pass phrase comes from, then uses the encoder chain if it has
// encoders and no algorithm number was given. Otherwise it builds the PKCS#8 structure itself,
// encrypts it if asked, and sends it out through write_der or the PEM writer.
template <class T, int (*to_der)(const T*, unsigned char**)>
int write_der(BIO* bio, const T* x) {
    unsigned char* der = nullptr;
    // With a null pointer passed in, the encoder allocates the buffer, which is then ours to free.
    int n = to_der(x, &der);
    if (n <= 0) return 0;
    int ok = BIO_write_bytes(bio, der, n) == n;
    // In the unencrypted case this buffer holds the bare private key, so it is wiped.
    VARL_clear_free(der, static_cast<size_t>(n));
    return ok;
}

// Gives a typed encoder the untyped signature the PEM writer takes. Calling it through a cast
// function pointer instead would be undefined behaviour.
template <class T, int (*to_der)(const T*, unsigned char**)>
int thunk(const void* x, unsigned char** out) {
    return to_der(static_cast<const T*>(x), out);
}

// An nid of -1 means no algorithm number, so enc decides, and a null enc then writes the key
// unencrypted.
int do_pk8pkey(BIO* bio, const EVP_PKEY* x, bool der, int nid, const EVP_CIPHER* enc, const char* kstr, int klen,
               PEM_PASSPHRASE_CB* cb, void* u, const char* propq) {
    EncoderChain chain;
    chain.ctx = VARL_ENCODER_CTX_new_for_pkey(x, 0x87, der ? "DER" : "PEM", "PrivateKeyInfo", propq);
    if (!chain.ctx) return 0;
    // With neither pass phrase nor callback, u is taken as a NUL-terminated pass phrase; without u
    // the default callback is used. Done first because both routes below need the result.
    if (!kstr && !cb) {
        if (u) {
            kstr = static_cast<const char*>(u);
            klen = static_cast<int>(std::strlen(kstr));
        } else {
            cb = PEM_def_callback;
        }
    }
    // The chain is given a cipher by name and has no setting here for an algorithm number, so any
    // nid other than -1 takes the longer route.
    if (nid == -1 && VARL_ENCODER_CTX_get_num_encoders(chain.ctx) > 0) {
        if (enc && !VARL_ENCODER_CTX_set_cipher(chain.ctx, EVP_CIPHER_name_of(enc), propq)) return 0;
        if (kstr && !VARL_ENCODER_CTX_set_passphrase(chain.ctx, reinterpret_cast<const unsigned char*>(kstr),
                                                     static_cast<size_t>(klen)))
            return 0;
        if (cb && !VARL_ENCODER_CTX_set_pem_password_cb(chain.ctx, cb, u)) return 0;
        return VARL_ENCODER_to_bio(chain.ctx, bio);
    }
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(x);
    if (!p8) {
        VARL_RAISE_AS("do_pk8pkey", ERR_LIB_PEM, PEM_R_ERROR_CONVERTING_PRIVATE_KEY);
        return 0;
    }
    int ret = 0;
    if (enc || nid != -1) {
        // kstr may come to point into this buffer, so encryption has to finish inside this block.
        tamzel::Wiped<char[kPemPassBuffer]> buf;
        if (!kstr) {
            klen = pem_get_passphrase(buf.get(), kPemPassBuffer, 1, cb, u);
            // Only a negative length is a failure; an empty pass phrase is accepted.
            if (klen < 0) {
                VARL_RAISE_AS("do_pk8pkey", ERR_LIB_PEM, PEM_R_READ_KEY);
                PKCS8_PRIV_KEY_INFO_destroy(p8);
                return 0;
            }
            kstr = buf.get();
        }
        // The null salt and zero iteration count leave both choices to the library.
        X509_SIG* sig = PKCS8_encrypt_ex(nid, enc, kstr, klen, nullptr, 0, 0, p8, nullptr, propq);
        if (sig) {
            // The PEM writer gets no cipher, since the encryption is already inside the PKCS#8
            // structure and a second layer in the PEM header is not wanted.
            ret = der ? write_der<X509_SIG, X509_SIG_to_der>(bio, sig)
                      : PEM_ASN1_write_bio(thunk<X509_SIG, X509_SIG_to_der>, PEM_NAME_PKCS8, bio, sig, nullptr,
                                           nullptr, 0, nullptr, nullptr);
            X509_SIG_destroy(sig);
        }
    } else {
        ret = der ? write_der<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_to_der>(bio, p8)
                  : PEM_ASN1_write_bio(thunk<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_to_der>, PEM_NAME_PKCS8INF, bio,
                                       p8, nullptr, nullptr, 0, nullptr, nullptr);
    }
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return ret;
}

}  // namespace

extern "C" {

int PEM_key_to_pkcs8_pem(BIO* bio, const EVP_PKEY* x, const EVP_CIPHER* enc, const char* kstr, int klen,
                         PEM_PASSPHRASE_CB* cb, void* u) {
    return do_pk8pkey(bio, x, false, -1, enc, kstr, klen, cb, u, nullptr);
}

int PEM_key_to_pkcs8_der(BIO* bio, const EVP_PKEY* x, const EVP_CIPHER* enc, const char* kstr, int klen,
                         PEM_PASSPHRASE_CB* cb, void* u) {
    return do_pk8pkey(bio, x, true, -1, enc, kstr, klen, cb, u, nullptr);
}

// The algorithm number takes the place of a cipher. Passing -1 here leaves both unset and writes
// an unencrypted key.
int PEM_key_to_pkcs8_der_nid(BIO* bio, const EVP_PKEY* x, int nid, const char* kstr, int klen, PEM_PASSPHRASE_CB* cb,
                             void* u) {
    return do_pk8pkey(bio, x, true, nid, nullptr, kstr, klen, cb, u, nullptr);
}

int PEM_key_to_pkcs8_pem_nid(BIO* bio, const EVP_PKEY* x, int nid, const char* kstr, int klen, PEM_PASSPHRASE_CB* cb,
                             void* u) {
    return do_pk8pkey(bio, x, false, nid, nullptr, kstr, klen, cb, u, nullptr);
}

}  // extern "C"
