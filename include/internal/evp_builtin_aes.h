// Method data of the built-in AES records and what their files share.
#ifndef TAMZEL_INTERNAL_EVP_BUILTIN_AES_H
#define TAMZEL_INTERNAL_EVP_BUILTIN_AES_H

#include <cstdint>

#include "internal/aes.h"
#include "internal/evp_builtin_aead.h"
#include "varnel/modes.h"

struct AES_RECORD_DATA {
    AES_SCHED ks;
    BLOCK128_FN block;
    CBC128_STREAM_FN cbc;  // CBC records
    CTR128_STREAM_FN ctr;  // CTR records, when the set has one
};

struct AES_GCM_RECORD_DATA : tamzel::evp::builtin::aead::GcmData<AES_SCHED> {
    uint64_t tls_enc_records;
    CTR128_STREAM_FN ctr;
};

using AES_CCM_RECORD_DATA = tamzel::evp::builtin::aead::CcmData<AES_SCHED>;

struct AES_XTS_RECORD_DATA {
    AES_SCHED ks1;  // data key
    AES_SCHED ks2;  // tweak key, always encrypting
    XTS128_STATE xts;
    XTS128_STREAM_FN stream;
};

struct AES_OCB_RECORD_DATA {
    AES_SCHED ksenc;
    AES_SCHED ksdec;
    int key_set;
    int iv_set;
    OCB128_STATE ocb;
    unsigned char* iv;
    unsigned char tag[16];
    unsigned char data_buf[16];
    unsigned char aad_buf[16];
    int data_buf_len;
    int aad_buf_len;
    int ivlen;
    int taglen;
};

struct AES_WRAP_RECORD_DATA {
    AES_SCHED ks;
    unsigned char* iv;  // the working IV when one was given, else NULL (the default)
};

namespace tamzel::evp::builtin {

// The schedule of the given direction for a key of 16, 24 or 32 bytes:
// 0, or negative for any other length.
int aes_prepare(const aes::Impl& impl, bool decrypt, const unsigned char* key, int key_bytes, AES_SCHED* ks);
void raise_aes_setup(const char* fn);

}  // namespace tamzel::evp::builtin

#endif
