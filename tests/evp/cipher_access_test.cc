// Cipher context accessors over legacy and provider ciphers, the raw cipher
// call and the parameter writer and reader of algorithm identifiers.
#include <gtest/gtest.h>

#include "internal/err.h"
#include "internal/evp_impl.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

// Declared by hand so the test can call the form that takes an AEAD parameter block, which it
// passes as null. The C linkage must match the definition or the link fails.
extern "C" int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* r);

namespace {

// Tells a cached IV length from one that was asked for again; the test zeroes it just before the
// first read.
int g_ctrl_calls = 0;
// Answers command 37 alone, by writing 12 through the pointer. The record itself says 16, so a
// result of 12 shows that the control was consulted.
int ctrl_iv12(EVP_CIPHER_CTX*, int cmd, int, void* ptr) {
    g_ctrl_calls++;
    if (cmd != 37) return 0;
    *static_cast<int*>(ptr) = 12;
    return 1;
}

TEST(CipherContext, LegacyCipherDefaultsComeFromTheContext) {
    EVP_CIPHER* c = EVP_CIPHER_app_new(895, 1, 16);  // an AEAD record: no tag length on the legacy path
    ASSERT_NE(c, nullptr);
    EVP_CIPHER_app_set_flags(c, 0x200000 | 0x800 | 6);
    EVP_CIPHER_app_set_iv_length(c, 16);
    EVP_CIPHER_app_set_ctrl(c, ctrl_iv12);
    // Filled by hand without an init call, so the getters can report just what is placed here. The
    // key length of 24 differs from the record's 16 to show which of the two wins.
    EVP_CIPHER_CTX ctx{};
    ctx.cipher = c;
    ctx.key_len = 24;
    ctx.num = 5;
    // -1 stands for a length not yet known, which makes the first read go to the control.
    ctx.iv_len = -1;
    ctx.oiv[0] = 0xAA;
    ctx.iv[0] = 0xBB;
    EXPECT_EQ(EVP_CIPHER_CTX_key_length_of(&ctx), 24);
    EXPECT_EQ(EVP_CIPHER_CTX_tag_length_of(&ctx), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_num_of(&ctx), 5);
    EXPECT_EQ(EVP_CIPHER_CTX_initial_iv_of(&ctx), ctx.oiv);
    EXPECT_EQ(EVP_CIPHER_CTX_working_iv_of(&ctx), ctx.iv);
    EXPECT_EQ(EVP_CIPHER_CTX_assign_num(&ctx, 9), 1);
    EXPECT_EQ(ctx.num, 9);
    g_ctrl_calls = 0;
    EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(&ctx), 12);  // from the control
    EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(&ctx), 12);  // then cached
    EXPECT_EQ(g_ctrl_calls, 1);
    EXPECT_EQ(EVP_CIPHER_CTX_nid_of(&ctx), 895);
    EXPECT_EQ(EVP_CIPHER_CTX_cipher_of(&ctx), c);
    EXPECT_EQ(EVP_CIPHER_CTX_cipher_of(nullptr), nullptr);
    int data = 0;
    // The swap hands back the previous pointer, null in a zeroed context. The context is not
    // disposed later, so nothing tries to free this stack variable.
    EXPECT_EQ(EVP_CIPHER_CTX_swap_method_data(&ctx, &data), nullptr);
    EXPECT_EQ(EVP_CIPHER_CTX_method_data_of(&ctx), &data);
    EVP_CIPHER_app_free(c);
}

// A provider cipher: the context parameters it was asked to set and the
// output sizes its functions saw.
unsigned int g_use_bits = 99;
size_t g_final_size = 0;
// A call without "use-bits" leaves the global alone, which is how the test sees that nothing was
// sent.
int set_ctx_params(void*, const VARL_PARAM* p) {
    const VARL_PARAM* q = VARL_PARAM_find_const(p, "use-bits");
    if (q) VARL_PARAM_read_uint(q, &g_use_bits);
    return 1;
}
int get_ctx_params(void*, VARL_PARAM* p) {
    VARL_PARAM* q;
    if ((q = VARL_PARAM_find(p, "taglen"))) VARL_PARAM_write_size(q, 16);
    if ((q = VARL_PARAM_find(p, "ivlen"))) VARL_PARAM_write_size(q, 12);
    return 1;
}
int final_fn(void*, unsigned char*, size_t* outl, size_t outsize) {
    g_final_size = outsize;
    *outl = 0;
    return 1;
}

TEST(CipherContext, ProviderCipherIsAskedThroughParameters) {
    VARL_LIBRARY_CONTEXT* lib = VARL_LIBRARY_CONTEXT_create();
    VARL_PROVIDER* prov = VARL_PROVIDER_open(lib, "null");
    ASSERT_NE(prov, nullptr);
    EVP_CIPHER* c = evp_cipher_alloc();
    ASSERT_NE(c, nullptr);
    c->block_size = 16;
    // Deliberately unlike the 12 that get_ctx_params answers, so the IV length read below must
    // have come from the provider.
    c->iv_len = 16;
    c->flags = 2;
    c->prov = prov;  // borrowed for the test
    c->fns.set_ctx_params = set_ctx_params;
    c->fns.get_ctx_params = get_ctx_params;
    c->fns.final = final_fn;
    EVP_CIPHER_CTX ctx{};
    ctx.cipher = c;
    ctx.iv_len = -1;
    EXPECT_EQ(EVP_CIPHER_CTX_tag_length_of(&ctx), 16);
    EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(&ctx), 12);
    // 99 is neither of the values a flag change sends, so a 1 or 0 afterwards was really received.
    g_use_bits = 99;
    EVP_CIPHER_CTX_raise_flags(&ctx, 0x2000);
    EXPECT_EQ(g_use_bits, 1u);
    g_use_bits = 99;
    EVP_CIPHER_CTX_raise_flags(&ctx, 0x2000);  // already set: nothing sent
    EXPECT_EQ(g_use_bits, 99u);
    EVP_CIPHER_CTX_drop_flags(&ctx, 0x2000);
    EXPECT_EQ(g_use_bits, 0u);
    EXPECT_EQ(EVP_CIPHER_CTX_has_flags(&ctx, 0x2000), 0);
    unsigned char out[32];
    // Null input of length 0 goes to the final function, which is offered room for one block:
    // block_size 16 gives an outsize of 16.
    EXPECT_EQ(EVP_CipherRaw(&ctx, out, nullptr, 0), 1);
    EXPECT_EQ(g_final_size, 16u);  // the padding block
    // Without a getter the generic call records "cannot get parameters".
    c->fns.get_ctx_params = nullptr;
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_CTX_num_of(&ctx), -1);
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 197)));
    ERR_empty_queue();
    // The record took no reference to the provider, so it is detached before the record is freed;
    // the test closes prov itself.
    c->prov = nullptr;
    evp_cipher_free_record(c);
    VARL_PROVIDER_close(prov);
    VARL_LIBRARY_CONTEXT_destroy(lib);
}

int writer_result = 1;
// Ignores both arguments, so the tests can pass a null type and steer the outcome through
// writer_result.
int writer(EVP_CIPHER_CTX*, struct asn1_type_st*) { return writer_result; }

TEST(CipherParameters, WriterResultsAndUnsupportedCiphers) {
    EVP_CIPHER* c = EVP_CIPHER_app_new(0, 16, 16);
    EVP_CIPHER_CTX ctx{};
    ctx.cipher = c;
    // Without a writer a stream cipher writes its IV (no type: nothing
    // written); CCM, XTS and OCB ciphers carry no parameters.
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_write_asn1_params(&ctx, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 122)));
    // These modes give -1 with reason 107, where the failed write above gave 0 with 122, so a
    // caller can tell the two apart.
    for (unsigned long mode : {0x7ul, 0x10001ul, 0x10003ul}) {
        c->flags = mode;
        ERR_empty_queue();
        EXPECT_EQ(EVP_CIPHER_write_asn1_params(&ctx, nullptr), -1) << mode;
        EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 107))) << mode;
        EXPECT_EQ(EVP_CIPHER_read_asn1_params(&ctx, nullptr), -1) << mode;
    }
    // Clears the last refused mode; otherwise the loop's flags would still be in force when the
    // writer is tried.
    c->flags = 0;
    EVP_CIPHER_app_set_param_writer(c, writer);
    writer_result = 1;
    EXPECT_EQ(EVP_CIPHER_write_asn1_params(&ctx, nullptr), 1);
    writer_result = 0;
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_write_asn1_params(&ctx, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 122)));
    writer_result = -7;
    // A writer's -7 is not passed through: the caller sees -1.
    EXPECT_EQ(evp_cipher_param_to_asn1_ex(&ctx, nullptr, nullptr), -1);
    EXPECT_EQ(EVP_CIPHER_write_asn1_iv(&ctx, nullptr), 0);
    EXPECT_EQ(EVP_CIPHER_read_asn1_iv(&ctx, nullptr), 0);
    ERR_empty_queue();
    EVP_CIPHER_app_free(c);
}

}  // namespace
