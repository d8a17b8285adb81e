// What the built-in key decoders and encoders share: reading one DER object
// from the core BIO, writing to it, handing a decoded key over by
// reference, and PEM armour around an encoder's DER.
#pragma once

#include <stddef.h>

#include "internal/prov.h"
#include "internal/prov_helpers.h"
#include "varnel/decoder.h"

namespace tamzel::prov::codec {

// One DER object (tag, definite length up to 64 KiB, contents) read from
// the input into a new buffer; NULL when the input holds none.
unsigned char* varl_read_der(VARL_SHARED_BIO* in, size_t* len);
void free_der(unsigned char* der, size_t len);

// True when the DER reads as a PrivateKeyInfo whose algorithm identifier
// names another type than nid's, from its headers alone (the private key
// is not read); false when it names nid's type or the headers do not tell,
// and the whole structure must be decoded.
bool pki_names_other_type(const unsigned char* der, size_t len, int nid);

bool write_out(VARL_SHARED_BIO* out, const void* data, size_t len);
// The DER as a PEM block with the label, or the DER itself.
bool write_maybe_pem(VARL_SHARED_BIO* out, bool pem, const char* label, const unsigned char* der, size_t len);

// Calls the object callback with a key object of the named type whose
// "reference" is the address of `*key`.
int hand_key(void** key, const char* type, const char* structure, VARL_OBJECT_CALLBACK* cb, void* cbarg);

// Through the dispatch table of the key manager of an encoder's or decoder's
// key type: key data from exported parameters (NULL on failure), freeing it,
// and exporting it.
void* varl_prov_import_key(const VARL_DISPATCH_ENTRY* km, void* provctx, int selection, const VARL_PARAM params[]);
void varl_prov_free_key(const VARL_DISPATCH_ENTRY* km, void* keydata);
int keymgmt_export(const VARL_DISPATCH_ENTRY* km, void* keydata, int selection, VARL_EXPORT_CALLBACK* cb,
                   void* cbarg);

// A PrivateKeyInfo DER encrypted under the named cipher with a pass phrase
// from the callback, as EncryptedPrivateKeyInfo DER into *out: its length,
// or -1.
int p8info_to_encp8(VARL_LIBRARY_CONTEXT* libctx, const char* cipher, const char* propq, const unsigned char* der,
                    int derlen, VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg, unsigned char** out);

// The encoders' "cipher" and "properties" settings (strings owned by the
// context) and their description.
int set_cipher_params(const VARL_PARAM params[], char** cipher, char** propq);

// The context of the key-type and ECX decoders and encoders: the provider
// context, the selection, and the cipher and property query of encrypted
// output ("cipher", "properties").
struct KEY2ANY_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    int selection;
    char* cipher;
    char* propq;
};
void* key_codec_newctx(void* provctx);
void key_codec_freectx(void* vctx);
int key_codec_set_params(void* vctx, const VARL_PARAM params[]);
inline VARL_LIBRARY_CONTEXT* libctx_of(const KEY2ANY_CONTEXT* c) { return tamzel::prov::libctx_of(c->provctx); }
const VARL_PARAM* settable_cipher_params(void*);

}  // namespace tamzel::prov::codec
