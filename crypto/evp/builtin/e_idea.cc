// The built-in IDEA records. Decrypting ECB and CBC run on the decryption
// schedule; CFB and OFB always on the encryption schedule.
#include "e_glue.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/idea.h"

namespace {

using namespace tamzel::rec;

// The schedule set up at init decides the direction.
void idea_ecb(const unsigned char* in, unsigned char* out, const IDEA_SCHED* ks, int) { IDEA_ecb_block(in, out, ks); }

using Idea = Cores<IDEA_SCHED, 8, self<IDEA_SCHED>, idea_ecb, IDEA_cbc_run, IDEA_cfb64_run, IDEA_ofb64_run>;

int idea_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int enc) {
    auto* ks = data_of<IDEA_SCHED>(ctx);
    const unsigned long mode = mode_of(ctx);
    if (enc || mode == kOfb || mode == kCfb) {
        IDEA_prepare_encrypt_key(key, ks);
        return 1;
    }
    tamzel::Wiped<IDEA_SCHED> encrypt;
    IDEA_prepare_encrypt_key(key, &encrypt);
    IDEA_prepare_decrypt_key(&encrypt, ks);
    return 1;
}

TAMZEL_PLAIN_RECORD_FNS(idea, Idea);
constexpr PlainRecords<Idea> kIdea =
    plain_records<Idea>({36, 34, 35, 46}, idea_records, 16, 0, idea_setup_key, nullptr, EVP_CIPHER_write_asn1_iv,
                        EVP_CIPHER_read_asn1_iv);

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_idea_ecb(void) { return &kIdea.ecb; }
const EVP_CIPHER* EVP_builtin_idea_cbc(void) { return &kIdea.cbc; }
const EVP_CIPHER* EVP_builtin_idea_cfb(void) { return &kIdea.cfb; }
const EVP_CIPHER* EVP_builtin_idea_ofb(void) { return &kIdea.ofb; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_idea_ecb, EVP_builtin_idea_ecb);
TAMZEL_SLOT(EVP_builtin_idea_cfb, EVP_builtin_idea_cfb);
TAMZEL_SLOT(EVP_builtin_idea_ofb, EVP_builtin_idea_ofb);
TAMZEL_SLOT(EVP_builtin_idea_cbc, EVP_builtin_idea_cbc);
