// The user interface and the PKCS#12 key generation do not exist yet: no
// interface object can be made, and the PKCS#12 schemes derive nothing.
#include "internal/ui.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

extern "C" {

UI* UI_create(void) { return nullptr; }
int UI_queue_input_string(UI*, const char*, int, char*, int, int) { return -1; }
int UI_queue_verify_string(UI*, const char*, int, char*, int, int, const char*) { return -1; }
int UI_process(UI*) { return -1; }
void UI_release(UI*) {}

int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX*, const char*, int, ASN1_TYPE*, const EVP_CIPHER*, const EVP_MD*, int,
                           VARL_LIBRARY_CONTEXT*, const char*) {
    return 0;
}
int PKCS12_PBE_keyivgen_default(EVP_CIPHER_CTX*, const char*, int, ASN1_TYPE*, const EVP_CIPHER*, const EVP_MD*,
                                int) {
    return 0;
}

}  // extern "C"
