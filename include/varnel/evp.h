/* Digest and cipher methods and their contexts; key objects and key
 * managers. */
#ifndef VARNEL_EVP_H
#define VARNEL_EVP_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "varnel/core_dispatch.h"
#include "varnel/crypto.h"
#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque types: a method describes an algorithm and can be shared, while a context holds the state
   of one running operation. Two threads may use one method, but each needs a context of its own. */
typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
/* Named by forward declaration because engine.h includes this header; including it back would make
   the two headers depend on each other. */
struct engine_st;
struct evp_pkey_ctx_st;
struct asn1_type_st;

/* Enough for a 512-bit digest, 512 / 8 = 64 bytes, which covers SHA-512, SHA3-512, Whirlpool and
   BLAKE2b-512. It does not bound extendable output, where the caller picks the length. */
#define EVP_MAX_MD_SIZE 64

/* Method flags. */
#define EVP_MD_FLAG_XOF 0x2
/* Method flags and context flags are separate sets that reuse values. Bit 0x2 means extendable
   output on a method but CLEANED on a context, so a constant must be used with the accessor of its
   own set. */
#define EVP_MD_FLAG_DIGALGID_ABSENT 0x8

/* Digest context flags. */
#define EVP_MD_CTX_FLAG_ONESHOT 0x1
#define EVP_MD_CTX_FLAG_CLEANED 0x2
#define EVP_MD_CTX_FLAG_REUSE 0x4
/* The context flags jump from 0x4 to 0x100. They are independent bits, raised and dropped by mask:
   NO_INIT with FINALISE is 0x300. */
#define EVP_MD_CTX_FLAG_NO_INIT 0x100
#define EVP_MD_CTX_FLAG_FINALISE 0x200
#define EVP_MD_CTX_FLAG_KEEP_PKEY_CTX 0x400

/* Legacy digest controls. */
#define EVP_MD_CTRL_MICALG 2
/* These commands go into the cmd argument of EVP_MD_CTX_ctrl and reach a legacy method's ctrl
   callback. The meaning of p1 and p2 depends on the command. */
#define EVP_MD_CTRL_XOF_LEN 3
#define EVP_MD_CTRL_SET_MS 29

/* Digest contexts. */
EVP_MD_CTX* EVP_MD_CTX_alloc(void);
/* Wiping returns a status and keeps the object for reuse; disposing ends its life. A context that
   was wiped has no digest in progress and needs an init call before more data. */
int EVP_MD_CTX_wipe(EVP_MD_CTX* ctx);
void EVP_MD_CTX_dispose(EVP_MD_CTX* ctx);
/* The start functions differ in what they add to the method: an engine, a parameter array, or
   nothing. Whichever is used, the order is start, any number of updates, then one finish. */
int EVP_DigestInitEngine(EVP_MD_CTX* ctx, const EVP_MD* md, struct engine_st* engine);
int EVP_DigestInitParams(EVP_MD_CTX* ctx, const EVP_MD* md, const VARL_PARAM* params);
int EVP_DigestInitFresh(EVP_MD_CTX* ctx, const EVP_MD* md);
/* Input may be split anywhere: feeding "ab" and then "c" hashes the same message as feeding "abc"
   once. count is in bytes, and an update after the finish needs a new start. */
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count);
/* There is no argument for the capacity of md, so the caller must provide enough room. A buffer of
   EVP_MAX_MD_SIZE bytes holds any fixed-length digest of this library. */
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size);
int EVP_DigestFinalReset(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size);
/* size is an input here, not a result as in the other finishes: an extendable function such as
   SHAKE128 has no length of its own. Asking for 100 bytes needs a 100-byte buffer, beyond
   EVP_MAX_MD_SIZE. */
int EVP_DigestFinalXOF(EVP_MD_CTX* ctx, unsigned char* md, size_t size);
/* Copying a running context saves work when messages share a beginning: hash the common prefix
   once, copy the state, then continue each copy with its own tail. It also gives an intermediate
   digest without ending the original. */
int EVP_MD_CTX_copy_ex(EVP_MD_CTX* out, const EVP_MD_CTX* in);
int EVP_MD_CTX_copy_fresh(EVP_MD_CTX* out, const EVP_MD_CTX* in);
int EVP_MD_CTX_ctrl(EVP_MD_CTX* ctx, int cmd, int p1, void* p2);
int EVP_MD_CTX_apply_params(EVP_MD_CTX* ctx, const VARL_PARAM* params);
int EVP_MD_CTX_query_params(EVP_MD_CTX* ctx, VARL_PARAM* params);
const VARL_PARAM* EVP_MD_CTX_writable_params(EVP_MD_CTX* ctx);
const VARL_PARAM* EVP_MD_CTX_readable_params(EVP_MD_CTX* ctx);
int EVP_DigestOneShot(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                      struct engine_st* engine);
/* Reports the length through a size_t, where EVP_DigestOneShot uses an unsigned int. On 64-bit
   platforms these are 8 and 4 bytes, so a cast between the pointers would write past the smaller
   variable. */
int EVP_DigestQuick(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq, const void* data,
                    size_t datalen, unsigned char* md, size_t* mdlen);

/* Digest methods. */
EVP_MD* EVP_MD_obtain(VARL_LIBRARY_CONTEXT* ctx, const char* algorithm, const char* properties);
void EVP_MD_each_provided(VARL_LIBRARY_CONTEXT* ctx, void (*fn)(EVP_MD* md, void* arg), void* arg);
/* Count references on methods that were obtained from a provider. A stored second pointer needs
   its own add_ref, and each successful one needs a release. */
int EVP_MD_add_ref(EVP_MD* md);
void EVP_MD_release(EVP_MD* md);
int EVP_MD_query_params(const EVP_MD* md, VARL_PARAM* params);
/* Three descriptor lists exist because there are three questions: what the method reports, what a
   context accepts, and what a context reports. A parameter found in one list need not be in the
   others. */
const VARL_PARAM* EVP_MD_readable_params(const EVP_MD* md);
const VARL_PARAM* EVP_MD_writable_ctx_params(const EVP_MD* md);
const VARL_PARAM* EVP_MD_readable_ctx_params(const EVP_MD* md);

/* Digest method accessors. */
int EVP_MD_nid_of(const EVP_MD* md);
int EVP_MD_signature_nid_of(const EVP_MD* md);
unsigned long EVP_MD_flags_of(const EVP_MD* md);
int EVP_MD_name_number_of(const EVP_MD* md);
const VARL_PROVIDER* EVP_MD_provider_of(const EVP_MD* md);
/* Block size and output size are different quantities: SHA-256 consumes 64-byte blocks and
   produces 32 bytes. HMAC pads its key to the block size, so using the output size there gives a
   wrong result. */
int EVP_MD_get_block_size(const EVP_MD* md);
int EVP_MD_get_size(const EVP_MD* md);
const char* EVP_MD_name_of(const EVP_MD* md);
const char* EVP_MD_description_of(const EVP_MD* md);
int EVP_MD_each_name(const EVP_MD* md, void (*fn)(const char* name, void* data), void* data);
int EVP_MD_matches_name(const EVP_MD* md, const char* name);

/* Digest context accessors. */
const EVP_MD* EVP_MD_CTX_md_of(const EVP_MD_CTX* ctx);
const EVP_MD* EVP_MD_CTX_requested_md(const EVP_MD_CTX* ctx);
EVP_MD* EVP_MD_CTX_md_ref(EVP_MD_CTX* ctx);
struct evp_pkey_ctx_st* EVP_MD_CTX_pkey_ctx_of(const EVP_MD_CTX* ctx);
/* The key context shares the digest context's life from here on, with
   EVP_MD_CTX_FLAG_KEEP_PKEY_CTX bearing on who disposes of it. Settle ownership before replacing
   an attached context. */
void EVP_MD_CTX_attach_pkey_ctx(EVP_MD_CTX* ctx, struct evp_pkey_ctx_st* pctx);
/* The legacy method-data block of a digest context; NULL for a NULL
 * context or when the context has none. */
void* EVP_MD_CTX_method_data_of(const EVP_MD_CTX* ctx);
/* Read from the inside out: a function that takes a digest context and returns a pointer to an
   update function. The setter below takes a pointer of the same type. */
int (*EVP_MD_CTX_update_fn_of(EVP_MD_CTX* ctx))(EVP_MD_CTX* ctx, const void* data, size_t count);
void EVP_MD_CTX_assign_update_fn(EVP_MD_CTX* ctx, int (*update)(EVP_MD_CTX* ctx, const void* data, size_t count));
int EVP_MD_CTX_has_flags(const EVP_MD_CTX* ctx, int flags);
void EVP_MD_CTX_raise_flags(EVP_MD_CTX* ctx, int flags);
void EVP_MD_CTX_drop_flags(EVP_MD_CTX* ctx, int flags);

/* Application-made digest methods. */
EVP_MD* EVP_MD_app_new(int md_type, int pkey_type);
/* Duplicating gives a separate method to modify, which is the way to vary a built-in one, since
   those are handed out as const. */
EVP_MD* EVP_MD_app_dup(const EVP_MD* md);
void EVP_MD_app_free(EVP_MD* md);
int EVP_MD_app_set_block_size(EVP_MD* md, int blocksize);
int EVP_MD_app_set_output_size(EVP_MD* md, int resultsize);
/* The callbacks below receive a context but no private argument, so state kept between them lives
   in the context's method data. This is the size of that block; make it at least the size of the
   structure the callbacks use. */
int EVP_MD_app_set_data_size(EVP_MD* md, int datasize);
int EVP_MD_app_set_flags(EVP_MD* md, unsigned long flags);
int EVP_MD_app_set_init(EVP_MD* md, int (*init)(EVP_MD_CTX* ctx));
int EVP_MD_app_set_update(EVP_MD* md, int (*update)(EVP_MD_CTX* ctx, const void* data, size_t count));
/* The callback is given no length, so it has to write exactly the output size set on the method. A
   mismatch would leave bytes unset or overrun the caller's buffer. */
int EVP_MD_app_set_final(EVP_MD* md, int (*final)(EVP_MD_CTX* ctx, unsigned char* md));
/* Needed when the method data holds pointers: a plain byte copy would make two contexts share one
   allocation, and cleaning up both would release it twice. */
int EVP_MD_app_set_copy(EVP_MD* md, int (*copy)(EVP_MD_CTX* to, const EVP_MD_CTX* from));
int EVP_MD_app_set_cleanup(EVP_MD* md, int (*cleanup)(EVP_MD_CTX* ctx));
int EVP_MD_app_set_ctrl(EVP_MD* md, int (*ctrl)(EVP_MD_CTX* ctx, int cmd, int p1, void* p2));
int EVP_MD_app_get_block_size(const EVP_MD* md);
int EVP_MD_app_get_output_size(const EVP_MD* md);
int EVP_MD_app_get_data_size(const EVP_MD* md);
unsigned long EVP_MD_app_get_flags(const EVP_MD* md);
/* The readers return the installed callbacks, so a replacement can keep the old function and call
   it from within its own. */
int (*EVP_MD_app_get_init(const EVP_MD* md))(EVP_MD_CTX* ctx);
int (*EVP_MD_app_get_update(const EVP_MD* md))(EVP_MD_CTX* ctx, const void* data, size_t count);
int (*EVP_MD_app_get_final(const EVP_MD* md))(EVP_MD_CTX* ctx, unsigned char* md);
int (*EVP_MD_app_get_copy(const EVP_MD* md))(EVP_MD_CTX* to, const EVP_MD_CTX* from);
int (*EVP_MD_app_get_cleanup(const EVP_MD* md))(EVP_MD_CTX* ctx);
int (*EVP_MD_app_get_ctrl(const EVP_MD* md))(EVP_MD_CTX* ctx, int cmd, int p1, void* p2);

/* Cipher methods. */
#define EVP_CIPH_MODE 0xF0007
int EVP_CIPHER_add_ref(EVP_CIPHER* cipher);
void EVP_CIPHER_release(EVP_CIPHER* cipher);
int EVP_CIPHER_nid_of(const EVP_CIPHER* cipher);
int EVP_CIPHER_block_size_of(const EVP_CIPHER* cipher);
int EVP_CIPHER_key_length_of(const EVP_CIPHER* cipher);
int EVP_CIPHER_iv_length_of(const EVP_CIPHER* cipher);
/* EVP_CIPH_MODE keeps bits 0 to 2 and 16 to 19 of such a word, so 0x1002 reduces to 0x2 while
   0x10001 stays as it is. Mode values are therefore not a contiguous range and should not index an
   array. */
unsigned long EVP_CIPHER_flags_of(const EVP_CIPHER* cipher);
unsigned long EVP_CIPHER_mode_of(const EVP_CIPHER* cipher);
/* Size of the private block a legacy cipher keeps in its context, the counterpart of
   EVP_MD_app_set_data_size. A context must have that much room before the method's init runs. */
int EVP_CIPHER_method_data_size_of(const EVP_CIPHER* cipher);
int EVP_CIPHER_name_number_of(const EVP_CIPHER* cipher);
const VARL_PROVIDER* EVP_CIPHER_provider_of(const EVP_CIPHER* cipher);
const char* EVP_CIPHER_name_of(const EVP_CIPHER* cipher);
const char* EVP_CIPHER_description_of(const EVP_CIPHER* cipher);
int EVP_CIPHER_each_name(const EVP_CIPHER* cipher, void (*fn)(const char* name, void* data), void* data);
int EVP_CIPHER_matches_name(const EVP_CIPHER* cipher, const char* name);
int EVP_CIPHER_base_nid_of(const EVP_CIPHER* cipher);

/* Cipher methods from providers, and cipher contexts. */
struct engine_st;
EVP_CIPHER* EVP_CIPHER_obtain(VARL_LIBRARY_CONTEXT* ctx, const char* algorithm, const char* properties);
void EVP_CIPHER_each_provided(VARL_LIBRARY_CONTEXT* ctx, void (*fn)(EVP_CIPHER* cipher, void* arg), void* arg);
EVP_CIPHER_CTX* EVP_CIPHER_CTX_alloc(void);
int EVP_CIPHER_CTX_wipe(EVP_CIPHER_CTX* ctx);
void EVP_CIPHER_CTX_dispose(EVP_CIPHER_CTX* ctx);
/* Duplicates a running operation. With a counter or stream mode, continuing both copies on
   different data uses the same keystream twice, which reveals the XOR of the two plaintexts. */
int EVP_CIPHER_CTX_copy(EVP_CIPHER_CTX* out, const EVP_CIPHER_CTX* in);
/* enc: 1 encrypts, 0 decrypts, -1 keeps the direction. */
int EVP_CipherInitEngine(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, struct engine_st* impl,
                         const unsigned char* key, const unsigned char* iv, int enc);
int EVP_CipherInitParams(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                         const unsigned char* iv, int enc, const VARL_PARAM* params);
int EVP_CipherInitFresh(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                        const unsigned char* iv, int enc);
/* The encrypt and decrypt forms carry no enc argument because the name fixes the direction. Use
   the generic forms when the direction is a run-time value. */
int EVP_EncryptInitEngine(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, struct engine_st* impl,
                          const unsigned char* key, const unsigned char* iv);
int EVP_DecryptInitEngine(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, struct engine_st* impl,
                          const unsigned char* key, const unsigned char* iv);
int EVP_EncryptInitParams(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                          const unsigned char* iv, const VARL_PARAM* params);
int EVP_DecryptInitParams(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                          const unsigned char* iv, const VARL_PARAM* params);
int EVP_EncryptInitFresh(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                         const unsigned char* iv);
int EVP_DecryptInitFresh(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                         const unsigned char* iv);
/* The output of an update holds inl plus one block; that of a finish one block. */
int EVP_EncryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
/* A decryptor that strips padding has to keep the last full block back, because it cannot tell
   whether more input follows. With 16-byte blocks, 32 bytes of ciphertext for a 20-byte message
   give 16 bytes here and 4 from the finish. */
int EVP_DecryptUpdate(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
int EVP_CipherProcess(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
/* Check the result before trusting the plaintext already delivered. Padding and, in authenticated
   modes, the tag can be judged only when the whole ciphertext is in, so a failure here applies to
   the earlier updates too. */
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
int EVP_EncryptFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
int EVP_DecryptFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
int EVP_CipherFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
/* The finish must write behind what the updates produced: with 16 bytes already out, pass out +
   16. The full length is the sum of the reported lengths. */
int EVP_CipherComplete(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);

/* Cipher controls and parameters. Controls: 0 initialise, 1 key length,
 * 2/3 RC2 key bits, 4/5 RC5 rounds, 6 random key, 8 copy, 9 IV length,
 * 16/17 get/set tag, 18 fixed IV, 19 generate IV, 20 CCM L, 22 TLS AAD,
 * 23 MAC key, 24 invocation IV, 25/26/28 TLS multi-block, 37 IV length,
 * 39 speed. */
typedef struct {
    /* Describes one multi-block TLS request passed through the ptr argument of a control. The
       buffers belong to the caller and have to stay valid during that call. */
    unsigned char* out;
    const unsigned char* inp;
    size_t len;
    unsigned int interleave;
} EVP_TLS_MULTIBLOCK_PARAM;
/* Order matters for authenticated modes: when decrypting, set the tag (17) before the finish,
   which compares it; when encrypting, get the tag (16) after the finish, when it exists. A changed
   IV length must be in place before the IV itself is given. */
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr);
/* Meant for ciphers whose key length varies. Set it before supplying the key, since the key
   argument of the start functions carries no length of its own. */
int EVP_CIPHER_CTX_set_key_length(EVP_CIPHER_CTX* ctx, int keylen);
/* With padding off, the total input must be a multiple of the block size: 32 bytes work with
   16-byte blocks, 20 do not. With it on, an exact multiple still grows by one block, so that the
   padding can be recognised. */
int EVP_CIPHER_CTX_choose_padding(EVP_CIPHER_CTX* ctx, int pad);
/* key has no length argument. The caller's buffer must hold the key length in force for the
   context, which may differ from the method's default. */
int EVP_CIPHER_CTX_random_key(EVP_CIPHER_CTX* ctx, unsigned char* key);
int EVP_CIPHER_CTX_apply_params(EVP_CIPHER_CTX* ctx, const VARL_PARAM* params);
int EVP_CIPHER_CTX_read_params(EVP_CIPHER_CTX* ctx, VARL_PARAM* params);
int EVP_CIPHER_query_params(EVP_CIPHER* cipher, VARL_PARAM* params);
const VARL_PARAM* EVP_CIPHER_readable_params(const EVP_CIPHER* cipher);
const VARL_PARAM* EVP_CIPHER_readable_ctx_params(const EVP_CIPHER* cipher);
const VARL_PARAM* EVP_CIPHER_writable_ctx_params(const EVP_CIPHER* cipher);
const VARL_PARAM* EVP_CIPHER_CTX_readable_params(EVP_CIPHER_CTX* ctx);
const VARL_PARAM* EVP_CIPHER_CTX_writable_params(EVP_CIPHER_CTX* ctx);

/* Cipher context accessors. */
const EVP_CIPHER* EVP_CIPHER_CTX_cipher_of(const EVP_CIPHER_CTX* ctx);
const EVP_CIPHER* EVP_CIPHER_CTX_cipher_in_use(const EVP_CIPHER_CTX* ctx);
EVP_CIPHER* EVP_CIPHER_CTX_cipher_ref(const EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_nid_of(const EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_direction_of(const EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_block_size_of(const EVP_CIPHER_CTX* ctx);
void* EVP_CIPHER_CTX_app_data_of(const EVP_CIPHER_CTX* ctx);
void EVP_CIPHER_CTX_assign_app_data(EVP_CIPHER_CTX* ctx, void* data);
void* EVP_CIPHER_CTX_method_data_of(const EVP_CIPHER_CTX* ctx);
/* Installs a new block and returns a pointer, so the previous block can be kept or released by the
   caller. Dropping the result may lose the last pointer to it. */
void* EVP_CIPHER_CTX_swap_method_data(EVP_CIPHER_CTX* ctx, void* data);
unsigned char* EVP_CIPHER_CTX_block_buffer_of(EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_has_flags(const EVP_CIPHER_CTX* ctx, int flags);
void EVP_CIPHER_CTX_raise_flags(EVP_CIPHER_CTX* ctx, int flags);
void EVP_CIPHER_CTX_drop_flags(EVP_CIPHER_CTX* ctx, int flags);
int EVP_CIPHER_CTX_key_length_of(const EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_tag_length_of(const EVP_CIPHER_CTX* ctx);
/* The initial IV is the one the operation started with; the working IV moves on with the data. In
   CBC mode the latter becomes the last ciphertext block, so storing it beside a message would make
   the first block undecryptable. */
const unsigned char* EVP_CIPHER_CTX_initial_iv_of(const EVP_CIPHER_CTX* ctx);
const unsigned char* EVP_CIPHER_CTX_working_iv_of(const EVP_CIPHER_CTX* ctx);
/* Gives write access to the live state. Changing it in the middle of a message alters how the
   following blocks are processed. */
unsigned char* EVP_CIPHER_CTX_working_iv_buffer(EVP_CIPHER_CTX* ctx);
/* Takes the buffer's length, so a too-small destination can be detected; the pointer accessors
   above leave the bounds to the caller. */
int EVP_CIPHER_CTX_copy_working_iv(const EVP_CIPHER_CTX* ctx, unsigned char* buf, size_t len);
int EVP_CIPHER_CTX_copy_initial_iv(const EVP_CIPHER_CTX* ctx, unsigned char* buf, size_t len);
/* In CFB, OFB and CTR modes this is the position inside the current keystream block: after 20
   bytes with 16-byte blocks it is 4. It belongs with the working IV and block buffer, and changing
   one without the others breaks the stream. */
int EVP_CIPHER_CTX_num_of(const EVP_CIPHER_CTX* ctx);
int EVP_CIPHER_CTX_assign_num(EVP_CIPHER_CTX* ctx, int num);
int EVP_CIPHER_CTX_iv_length_of(EVP_CIPHER_CTX* ctx);
/* Has no outl argument, unlike the updates, and takes an unsigned length. A caller moving from
   EVP_CipherProcess must take what it needs from the return value. */
int EVP_CipherRaw(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, unsigned int inl);

/* Cipher parameters of algorithm identifiers. */
typedef struct {
    /* Stored inline with a fixed capacity, so iv_len must stay between 0 and 16. A 12-byte GCM
       nonce leaves the last 4 bytes outside the value; read iv_len rather than sizeof. */
    unsigned char iv[16];
    int iv_len;
    int tag_len;
} EVP_AEAD_ASN1_PARAMS;
/* Writing and reading are the two ends of one exchange: the sender stores the parameters in the
   algorithm identifier, and the recipient loads them into its context before deciphering. */
int EVP_CIPHER_write_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);
int EVP_CIPHER_read_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);
int EVP_CIPHER_write_asn1_iv(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);
int EVP_CIPHER_read_asn1_iv(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);

/* The name registry: built-in (or application) records under their names
 * and aliases, case-insensitively. A walk passes (record, name, NULL, arg)
 * for a record and (NULL, alias, target, arg) for an alias. */
int EVP_register_cipher(const EVP_CIPHER* cipher);
int EVP_register_digest(const EVP_MD* md);
/* Lookups return const pointers to shared records, so there is nothing to release, in contrast to
   EVP_CIPHER_obtain. */
const EVP_CIPHER* EVP_find_cipher_by_name(const char* name);
const EVP_MD* EVP_find_digest_by_name(const char* name);
const EVP_CIPHER* EVP_find_cipher_by_name_ex(VARL_LIBRARY_CONTEXT* ctx, const char* name);
const EVP_MD* EVP_find_digest_by_name_ex(VARL_LIBRARY_CONTEXT* ctx, const char* name);
/* The callback must test its first argument: for an alias it is NULL and to names the target, so
   reading the cipher without a check would crash at the first alias. */
void EVP_CIPHER_each_registered(void (*fn)(const EVP_CIPHER* cipher, const char* from, const char* to, void* arg),
                                void* arg);
/* Gives the same entries in name order, for listings that must be stable. The callback has the
   same obligations as in the unsorted walk. */
void EVP_CIPHER_each_registered_sorted(void (*fn)(const EVP_CIPHER* cipher, const char* from, const char* to,
                                                  void* arg),
                                       void* arg);
void EVP_MD_each_registered(void (*fn)(const EVP_MD* md, const char* from, const char* to, void* arg), void* arg);
void EVP_MD_each_registered_sorted(void (*fn)(const EVP_MD* md, const char* from, const char* to, void* arg),
                                   void* arg);
void EVP_registry_noop(void);

/* The built-in records of the ciphers other than AES (constant; their legacy form). */
const EVP_CIPHER* EVP_builtin_null_cipher(void);
const EVP_CIPHER* EVP_builtin_des_ecb(void);
/* The two-key form of triple DES encrypts with K1, decrypts with K2 and encrypts with K1 again, so
   its key is 16 bytes. The ede3 form has three keys and takes 24 bytes. */
const EVP_CIPHER* EVP_builtin_des_ede(void);
const EVP_CIPHER* EVP_builtin_des_ede3(void);
const EVP_CIPHER* EVP_builtin_des_ede_ecb(void);
const EVP_CIPHER* EVP_builtin_des_ede3_ecb(void);
const EVP_CIPHER* EVP_builtin_des_cfb(void);
/* The number is the feedback width in bits. Each step costs one block encryption, so for 8 bytes
   of data DES runs 64 times with cfb1, 8 times with cfb8 and once with cfb. The variants do not
   decrypt one another's output. */
const EVP_CIPHER* EVP_builtin_des_cfb1(void);
const EVP_CIPHER* EVP_builtin_des_cfb8(void);
const EVP_CIPHER* EVP_builtin_des_ede_cfb(void);
const EVP_CIPHER* EVP_builtin_des_ede3_cfb(void);
const EVP_CIPHER* EVP_builtin_des_ede3_cfb1(void);
const EVP_CIPHER* EVP_builtin_des_ede3_cfb8(void);
const EVP_CIPHER* EVP_builtin_des_ofb(void);
const EVP_CIPHER* EVP_builtin_des_ede_ofb(void);
const EVP_CIPHER* EVP_builtin_des_ede3_ofb(void);
const EVP_CIPHER* EVP_builtin_des_cbc(void);
const EVP_CIPHER* EVP_builtin_des_ede_cbc(void);
const EVP_CIPHER* EVP_builtin_des_ede3_cbc(void);
const EVP_CIPHER* EVP_builtin_desx_cbc(void);
/* A stream cipher without an IV: the key alone fixes the keystream, so a second message under the
   same key is combined with the same bytes as the first. */
const EVP_CIPHER* EVP_builtin_rc4(void);
const EVP_CIPHER* EVP_builtin_rc4_40(void);
const EVP_CIPHER* EVP_builtin_idea_ecb(void);
const EVP_CIPHER* EVP_builtin_idea_cfb(void);
const EVP_CIPHER* EVP_builtin_idea_ofb(void);
const EVP_CIPHER* EVP_builtin_idea_cbc(void);
const EVP_CIPHER* EVP_builtin_rc2_ecb(void);
const EVP_CIPHER* EVP_builtin_rc2_cbc(void);
/* RC2 separates the length of the key from its effective strength in bits, which is why it has its
   own pair of controls (2 and 3). Both sides must agree on the two values. */
const EVP_CIPHER* EVP_builtin_rc2_40_cbc(void);
const EVP_CIPHER* EVP_builtin_rc2_64_cbc(void);
const EVP_CIPHER* EVP_builtin_rc2_cfb(void);
const EVP_CIPHER* EVP_builtin_rc2_ofb(void);
const EVP_CIPHER* EVP_builtin_bf_ecb(void);
const EVP_CIPHER* EVP_builtin_bf_cbc(void);
const EVP_CIPHER* EVP_builtin_bf_cfb(void);
const EVP_CIPHER* EVP_builtin_bf_ofb(void);
const EVP_CIPHER* EVP_builtin_cast5_ecb(void);
const EVP_CIPHER* EVP_builtin_cast5_cbc(void);
const EVP_CIPHER* EVP_builtin_cast5_cfb(void);
const EVP_CIPHER* EVP_builtin_cast5_ofb(void);
/* RC5 has a variable number of rounds, read and set by controls 4 and 5. The count is part of the
   algorithm: data made with 12 rounds cannot be read with 16. */
const EVP_CIPHER* EVP_builtin_rc5_cbc(void);
const EVP_CIPHER* EVP_builtin_rc5_ecb(void);
const EVP_CIPHER* EVP_builtin_rc5_cfb(void);
const EVP_CIPHER* EVP_builtin_rc5_ofb(void);
/* Camellia has a 16-byte block whatever the key size; the number in the name is the key length in
   bits, giving 16, 24 and 32 bytes. ARIA follows the same scheme. */
const EVP_CIPHER* EVP_builtin_camellia_128_cbc(void);
const EVP_CIPHER* EVP_builtin_camellia_128_cfb(void);
const EVP_CIPHER* EVP_builtin_camellia_128_cfb1(void);
const EVP_CIPHER* EVP_builtin_camellia_128_cfb8(void);
const EVP_CIPHER* EVP_builtin_camellia_128_ecb(void);
const EVP_CIPHER* EVP_builtin_camellia_128_ofb(void);
const EVP_CIPHER* EVP_builtin_camellia_192_cbc(void);
const EVP_CIPHER* EVP_builtin_camellia_192_cfb(void);
const EVP_CIPHER* EVP_builtin_camellia_192_cfb1(void);
const EVP_CIPHER* EVP_builtin_camellia_192_cfb8(void);
const EVP_CIPHER* EVP_builtin_camellia_192_ecb(void);
const EVP_CIPHER* EVP_builtin_camellia_192_ofb(void);
const EVP_CIPHER* EVP_builtin_camellia_256_cbc(void);
const EVP_CIPHER* EVP_builtin_camellia_256_cfb(void);
const EVP_CIPHER* EVP_builtin_camellia_256_cfb1(void);
const EVP_CIPHER* EVP_builtin_camellia_256_cfb8(void);
const EVP_CIPHER* EVP_builtin_camellia_256_ecb(void);
const EVP_CIPHER* EVP_builtin_camellia_256_ofb(void);
const EVP_CIPHER* EVP_builtin_seed_ofb(void);
const EVP_CIPHER* EVP_builtin_seed_cbc(void);
const EVP_CIPHER* EVP_builtin_seed_ecb(void);
const EVP_CIPHER* EVP_builtin_seed_cfb(void);
/* Combines encryption and authentication in one pass for TLS records, so it needs a MAC key
   besides the cipher key; the control list has an entry for each of the record header and that
   key. */
const EVP_CIPHER* EVP_builtin_rc4_hmac_md5(void);
/* Key wrapping adds an 8-byte checksum and an 8-byte IV: by RFC 3217, a 24-byte key becomes 40
   bytes. Size the output from that rule. */
const EVP_CIPHER* EVP_builtin_des_ede3_wrap(void);
const EVP_CIPHER* EVP_builtin_camellia_128_ctr(void);
const EVP_CIPHER* EVP_builtin_camellia_192_ctr(void);
const EVP_CIPHER* EVP_builtin_camellia_256_ctr(void);
const EVP_CIPHER* EVP_builtin_chacha20(void);
/* Adds a 16-byte Poly1305 tag to the stream cipher above. Its nonce must not repeat under one key,
   since a repeat exposes both the keystream and the one-time authentication key. */
const EVP_CIPHER* EVP_builtin_chacha20_poly1305(void);
/* The ARIA getters are in no order of key size or mode, so search by full name before adding or
   removing one. */
const EVP_CIPHER* EVP_builtin_aria_256_ofb(void);
const EVP_CIPHER* EVP_builtin_aria_256_cfb(void);
const EVP_CIPHER* EVP_builtin_aria_128_cfb1(void);
const EVP_CIPHER* EVP_builtin_aria_128_ecb(void);
const EVP_CIPHER* EVP_builtin_aria_128_cfb(void);
const EVP_CIPHER* EVP_builtin_aria_192_ecb(void);
const EVP_CIPHER* EVP_builtin_aria_128_cbc(void);
const EVP_CIPHER* EVP_builtin_aria_192_ofb(void);
const EVP_CIPHER* EVP_builtin_aria_192_cbc(void);
const EVP_CIPHER* EVP_builtin_aria_192_cfb1(void);
const EVP_CIPHER* EVP_builtin_aria_128_cfb8(void);
const EVP_CIPHER* EVP_builtin_aria_256_cfb1(void);
const EVP_CIPHER* EVP_builtin_aria_192_cfb8(void);
const EVP_CIPHER* EVP_builtin_aria_256_cfb8(void);
const EVP_CIPHER* EVP_builtin_aria_256_cbc(void);
const EVP_CIPHER* EVP_builtin_aria_128_ofb(void);
const EVP_CIPHER* EVP_builtin_aria_192_cfb(void);
const EVP_CIPHER* EVP_builtin_aria_256_ecb(void);
const EVP_CIPHER* EVP_builtin_aria_256_ctr(void);
const EVP_CIPHER* EVP_builtin_aria_128_ctr(void);
const EVP_CIPHER* EVP_builtin_aria_192_ctr(void);
/* CCM differs from GCM in needing the message length up front, because the length goes into the
   first block that is authenticated. A caller that streams data of unknown size cannot use it as
   it would GCM. */
const EVP_CIPHER* EVP_builtin_aria_192_ccm(void);
const EVP_CIPHER* EVP_builtin_aria_256_gcm(void);
const EVP_CIPHER* EVP_builtin_aria_256_ccm(void);
const EVP_CIPHER* EVP_builtin_aria_128_gcm(void);
const EVP_CIPHER* EVP_builtin_aria_128_ccm(void);
const EVP_CIPHER* EVP_builtin_aria_192_gcm(void);
const EVP_CIPHER* EVP_builtin_sm4_ctr(void);
const EVP_CIPHER* EVP_builtin_sm4_cbc(void);
const EVP_CIPHER* EVP_builtin_sm4_ofb(void);
const EVP_CIPHER* EVP_builtin_sm4_ecb(void);
const EVP_CIPHER* EVP_builtin_sm4_cfb(void);

/* Application-made cipher methods. */
EVP_CIPHER* EVP_CIPHER_app_new(int cipher_type, int block_size, int key_len);
/* Copy an existing method before changing it: the built-in getters return const records that other
   users share. The setters below act on the copy. */
EVP_CIPHER* EVP_CIPHER_app_dup(const EVP_CIPHER* cipher);
void EVP_CIPHER_app_free(EVP_CIPHER* cipher);
int EVP_CIPHER_app_set_iv_length(EVP_CIPHER* cipher, int iv_len);
int EVP_CIPHER_app_set_flags(EVP_CIPHER* cipher, unsigned long flags);
int EVP_CIPHER_app_set_data_size(EVP_CIPHER* cipher, int size);
/* enc tells the callback the direction. Many modes need a different key schedule for decryption,
   while counter and feedback modes run the block cipher forwards in both directions. */
int EVP_CIPHER_app_set_init(EVP_CIPHER* cipher, int (*init)(EVP_CIPHER_CTX* ctx, const unsigned char* key,
                                                            const unsigned char* iv, int enc));
/* The length is a size_t, but the public updates take an int, so a callback written for one should
   not narrow the value silently. */
int EVP_CIPHER_app_set_do_cipher(EVP_CIPHER* cipher, int (*do_cipher)(EVP_CIPHER_CTX* ctx, unsigned char* out,
                                                                      const unsigned char* in, size_t inl));
int EVP_CIPHER_app_set_cleanup(EVP_CIPHER* cipher, int (*cleanup)(EVP_CIPHER_CTX* ctx));
int EVP_CIPHER_app_set_param_writer(EVP_CIPHER* cipher,
                                    int (*writer)(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type));
/* The reader must accept what the writer produced. Install them as a pair when a cipher has
   parameters beyond a plain IV. */
int EVP_CIPHER_app_set_param_reader(EVP_CIPHER* cipher,
                                    int (*reader)(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type));
int EVP_CIPHER_app_set_ctrl(EVP_CIPHER* cipher, int (*ctrl)(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr));
/* Returns the installed init callback. With the other readers it lets a derived method wrap the
   original function instead of copying its logic. */
int (*EVP_CIPHER_app_get_init(const EVP_CIPHER* cipher))(EVP_CIPHER_CTX* ctx, const unsigned char* key,
                                                          const unsigned char* iv, int enc);
int (*EVP_CIPHER_app_get_do_cipher(const EVP_CIPHER* cipher))(EVP_CIPHER_CTX* ctx, unsigned char* out,
                                                               const unsigned char* in, size_t inl);
int (*EVP_CIPHER_app_get_cleanup(const EVP_CIPHER* cipher))(EVP_CIPHER_CTX* ctx);
int (*EVP_CIPHER_app_get_param_writer(const EVP_CIPHER* cipher))(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);
int (*EVP_CIPHER_app_get_param_reader(const EVP_CIPHER* cipher))(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);
int (*EVP_CIPHER_app_get_ctrl(const EVP_CIPHER* cipher))(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr);

/* The built-in cipher records (constant; their legacy form). The absent
 * getters return NULL: no record stands behind them. */
const EVP_CIPHER* EVP_builtin_aes_128_ecb(void);
/* CBC mixes the previous ciphertext block into the next plaintext block, so equal blocks encrypt
   differently. ECB lacks that step and shows repeated 16-byte blocks as repeats in the output. */
const EVP_CIPHER* EVP_builtin_aes_128_cbc(void);
const EVP_CIPHER* EVP_builtin_aes_128_ofb(void);
const EVP_CIPHER* EVP_builtin_aes_128_cfb(void);
const EVP_CIPHER* EVP_builtin_aes_128_cfb1(void);
const EVP_CIPHER* EVP_builtin_aes_128_cfb8(void);
/* CTR turns the block cipher into a keystream, so output is as long as input and no padding
   applies. A counter value used twice under one key repeats the keystream. */
const EVP_CIPHER* EVP_builtin_aes_128_ctr(void);
const EVP_CIPHER* EVP_builtin_aes_192_ecb(void);
const EVP_CIPHER* EVP_builtin_aes_192_cbc(void);
const EVP_CIPHER* EVP_builtin_aes_192_ofb(void);
const EVP_CIPHER* EVP_builtin_aes_192_cfb(void);
const EVP_CIPHER* EVP_builtin_aes_192_cfb1(void);
const EVP_CIPHER* EVP_builtin_aes_192_cfb8(void);
const EVP_CIPHER* EVP_builtin_aes_192_ctr(void);
const EVP_CIPHER* EVP_builtin_aes_256_ecb(void);
const EVP_CIPHER* EVP_builtin_aes_256_cbc(void);
const EVP_CIPHER* EVP_builtin_aes_256_ofb(void);
const EVP_CIPHER* EVP_builtin_aes_256_cfb(void);
const EVP_CIPHER* EVP_builtin_aes_256_cfb1(void);
const EVP_CIPHER* EVP_builtin_aes_256_cfb8(void);
const EVP_CIPHER* EVP_builtin_aes_256_ctr(void);
/* GCM encrypts in counter mode and adds a tag of up to 16 bytes. Its usual nonce is 12 bytes;
   reusing one under the same key breaks authentication as well as secrecy. */
const EVP_CIPHER* EVP_builtin_aes_128_gcm(void);
const EVP_CIPHER* EVP_builtin_aes_192_gcm(void);
const EVP_CIPHER* EVP_builtin_aes_256_gcm(void);
const EVP_CIPHER* EVP_builtin_aes_128_ccm(void);
const EVP_CIPHER* EVP_builtin_aes_192_ccm(void);
const EVP_CIPHER* EVP_builtin_aes_256_ccm(void);
/* XTS uses two AES keys, so the key is twice the size in the name: 32 bytes here and 64 for the
   256-bit form. The standard has no 192-bit variant, hence only two getters. */
const EVP_CIPHER* EVP_builtin_aes_128_xts(void);
const EVP_CIPHER* EVP_builtin_aes_256_xts(void);
/* Wraps keys by RFC 3394: the input is a multiple of 8 bytes, at least 16, and the output is 8
   bytes longer, so a 16-byte key gives 24. Unwrapping checks those extra bytes, which detects a
   wrong wrapping key. */
const EVP_CIPHER* EVP_builtin_aes_128_wrap(void);
const EVP_CIPHER* EVP_builtin_aes_192_wrap(void);
const EVP_CIPHER* EVP_builtin_aes_256_wrap(void);
/* The padded form of RFC 5649 accepts lengths that are not a multiple of 8: 20 bytes are padded to
   24 and come out as 32. The real length is stored in the header, so the two forms are not
   interchangeable. */
const EVP_CIPHER* EVP_builtin_aes_128_wrap_pad(void);
const EVP_CIPHER* EVP_builtin_aes_192_wrap_pad(void);
const EVP_CIPHER* EVP_builtin_aes_256_wrap_pad(void);
const EVP_CIPHER* EVP_builtin_aes_128_ocb(void);
const EVP_CIPHER* EVP_builtin_aes_192_ocb(void);
const EVP_CIPHER* EVP_builtin_aes_256_ocb(void);
/* These keep their place in the interface though they yield NULL. A caller must test the result
   before passing it on as a cipher. */
const EVP_CIPHER* EVP_builtin_aes_absent_1(void);
const EVP_CIPHER* EVP_builtin_aes_absent_2(void);
const EVP_CIPHER* EVP_builtin_aes_absent_3(void);
const EVP_CIPHER* EVP_builtin_aes_absent_4(void);

/* The built-in digest records (constant; their legacy form). */
const EVP_MD* EVP_builtin_null_md(void);
const EVP_MD* EVP_builtin_md2(void);
const EVP_MD* EVP_builtin_md4(void);
const EVP_MD* EVP_builtin_md5(void);
/* Joins the two digests of one message, 16 bytes of MD5 followed by 20 of SHA-1, for 36 in total.
   TLS before 1.2 signs this combination with RSA. */
const EVP_MD* EVP_builtin_md5_sha1(void);
const EVP_MD* EVP_builtin_sha1(void);
/* SHA-224 is SHA-256 with other starting values and the output cut to 28 bytes. Cutting a SHA-256
   result therefore does not give the SHA-224 digest. */
const EVP_MD* EVP_builtin_sha224(void);
const EVP_MD* EVP_builtin_sha256(void);
const EVP_MD* EVP_builtin_sha384(void);
const EVP_MD* EVP_builtin_sha512(void);
/* Works on 128-byte blocks like SHA-512 and has its own starting values, so the result is not a
   prefix of the SHA-512 digest. */
const EVP_MD* EVP_builtin_sha512_224(void);
const EVP_MD* EVP_builtin_sha512_256(void);
const EVP_MD* EVP_builtin_sha3_224(void);
const EVP_MD* EVP_builtin_sha3_256(void);
const EVP_MD* EVP_builtin_sha3_384(void);
const EVP_MD* EVP_builtin_sha3_512(void);
/* The number is a strength in bits, not an output size. Take the output with EVP_DigestFinalXOF
   and an explicit length; a shorter output is a prefix of a longer one from the same input. */
const EVP_MD* EVP_builtin_shake128(void);
const EVP_MD* EVP_builtin_shake256(void);
const EVP_MD* EVP_builtin_mdc2(void);
const EVP_MD* EVP_builtin_ripemd160(void);
const EVP_MD* EVP_builtin_whirlpool(void);
const EVP_MD* EVP_builtin_sm3(void);
const EVP_MD* EVP_builtin_blake2b512(void);
const EVP_MD* EVP_builtin_blake2s256(void);

/* Base64 (RFC 4648), incremental and in one call. */
typedef struct evp_base64_ctx_st EVP_BASE64_CTX;
#define EVP_BASE64_NO_NEWLINES 1
/* Two bits for the state of a Base64 context, so they combine to 3. Encoder and decoder must be
   given the same alphabet for the text to survive the round trip. */
#define EVP_BASE64_DIGIT_FIRST 2
EVP_BASE64_CTX* EVP_BASE64_CTX_alloc(void);
void EVP_BASE64_CTX_dispose(EVP_BASE64_CTX* ctx);
int EVP_BASE64_CTX_copy(EVP_BASE64_CTX* dst, const EVP_BASE64_CTX* src);
/* Three input bytes make four characters, so a context has to carry a remainder of one or two
   bytes between encoding calls. After 10 bytes, three groups are complete and one byte is left
   over. */
int EVP_BASE64_CTX_pending(const EVP_BASE64_CTX* ctx);
void EVP_EncodeStart(EVP_BASE64_CTX* ctx);
int EVP_EncodeFeed(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
/* Writes what the feeds held back, with padding: one leftover byte becomes two characters and
   "==", two become three and "=". Skipping this call truncates the text. */
void EVP_EncodeFinish(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl);
/* Works on the whole input at once. The length is 4 * ((inl + 2) / 3) in integer arithmetic, so 10
   bytes give 16 characters; leave room for a terminator as well. */
int EVP_Base64EncodeBlock(unsigned char* out, const unsigned char* in, int inl);
void EVP_DecodeStart(EVP_BASE64_CTX* ctx);
int EVP_DecodeFeed(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl);
/* Ends the stream and reports whether the text was complete. Characters come in groups of four, so
   a message of 15 is broken even if all its characters are valid. */
int EVP_DecodeFinish(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl);
int EVP_Base64DecodeBlock(unsigned char* out, const unsigned char* in, int inl);

/* Key objects and key managers. A key object holds a legacy key record of
 * its type or a provider's key data with its key manager; it is reference
 * counted. Results are 1 or 0 unless said otherwise. */
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_keymgmt_st EVP_KEY_MANAGER;
typedef struct rsa_st RSA;
typedef struct dsa_st DSA;
typedef struct dh_st DH;
typedef struct ec_key_st EC_KEY;

EVP_PKEY* EVP_PKEY_new(void);
/* Gives another owner to the same key, so a change made through one pointer is seen through the
   other. Use EVP_PKEY_dup for an independent object. */
int EVP_PKEY_add_ref(EVP_PKEY* pkey);
void EVP_PKEY_release(EVP_PKEY* pkey);
EVP_PKEY* EVP_PKEY_dup(const EVP_PKEY* pkey);
int EVP_PKEY_assign_type(EVP_PKEY* pkey, int type);
/* Takes a length with the name, so a type name can be read straight out of a longer string such as
   "RSA:2048" with len 3. */
int EVP_PKEY_assign_type_name(EVP_PKEY* pkey, const char* name, int len);
int EVP_PKEY_set_type_by_keymgmt(EVP_PKEY* pkey, EVP_KEY_MANAGER* keymgmt);
/* 0 empty, a NID, or -1 for a provider key without a legacy type name. */
int EVP_PKEY_query_id(const EVP_PKEY* pkey);
/* Several NIDs can stand for one kind of key. The base id folds such aliases together and is the
   better value to switch on. */
int EVP_PKEY_query_base_id(const EVP_PKEY* pkey);
int EVP_PKEY_base_type(int type);
/* Works for provider keys whose id is -1, where a comparison of NIDs cannot tell one type from
   another. Prefer it when the key may come from a provider. */
int EVP_PKEY_has_type_name(const EVP_PKEY* pkey, const char* name);
/* 1 when a signature method serves the key. */
int EVP_PKEY_supports_signing(const EVP_PKEY* pkey);
int EVP_PKEY_each_type_name(const EVP_PKEY* pkey, void (*fn)(const char* name, void* data), void* data);
const char* EVP_PKEY_description_of(const EVP_PKEY* pkey);
/* Takes over the caller's reference on key (the typed forms take their own). */
int EVP_PKEY_attach_key(EVP_PKEY* pkey, int type, void* key);
/* After this call the caller still owns its own reference and must release it. After a successful
   EVP_PKEY_attach_key it must not. Confusing the two leaks the key or frees it twice. */
int EVP_PKEY_attach_RSA(EVP_PKEY* pkey, RSA* key);
int EVP_PKEY_attach_DSA(EVP_PKEY* pkey, DSA* key);
int EVP_PKEY_attach_DH(EVP_PKEY* pkey, DH* key);
int EVP_PKEY_attach_EC_KEY(EVP_PKEY* pkey, EC_KEY* key);
void* EVP_PKEY_legacy_key_of(const EVP_PKEY* pkey);
/* borrow: owned by the key object (a provider key's legacy copy is made on
 * first use); acquire: a new reference. */
RSA* EVP_PKEY_borrow_RSA(const EVP_PKEY* pkey);
/* Release the result when done with it. A borrowed pointer must not be released and must not be
   used after the key object is gone. */
RSA* EVP_PKEY_acquire_RSA(const EVP_PKEY* pkey);
DSA* EVP_PKEY_borrow_DSA(const EVP_PKEY* pkey);
DSA* EVP_PKEY_acquire_DSA(const EVP_PKEY* pkey);
DH* EVP_PKEY_borrow_DH(const EVP_PKEY* pkey);
DH* EVP_PKEY_acquire_DH(const EVP_PKEY* pkey);
EC_KEY* EVP_PKEY_borrow_EC_KEY(const EVP_PKEY* pkey);
EC_KEY* EVP_PKEY_acquire_EC_KEY(const EVP_PKEY* pkey);
/* Returns raw bytes, with their count through len. A key may contain zero bytes, so string
   functions must not be used on it. */
const unsigned char* EVP_PKEY_get0_hmac(const EVP_PKEY* pkey, size_t* len);
const unsigned char* EVP_PKEY_get0_poly1305(const EVP_PKEY* pkey, size_t* len);
const unsigned char* EVP_PKEY_get0_siphash(const EVP_PKEY* pkey, size_t* len);
struct engine_st* EVP_PKEY_engine_of(const EVP_PKEY* pkey);
int EVP_PKEY_set1_engine(EVP_PKEY* pkey, struct engine_st* e);
int EVP_PKEY_keep_parameters(EVP_PKEY* pkey, int mode);
int EVP_PKEY_query_bits(const EVP_PKEY* pkey);
/* Strength differs from size in bits: a 2048-bit RSA key is rated at 112 and a 256-bit curve at
   128. Compare this value across algorithms, not the bit count. */
int EVP_PKEY_query_security_bits(const EVP_PKEY* pkey);
/* Use it to size output buffers. An RSA-2048 signature takes 256 bytes; an ECDSA signature on a
   256-bit curve is DER of varying length, at most 72 bytes, so the real length may be smaller. */
int EVP_PKEY_query_size(const EVP_PKEY* pkey);
int EVP_PKEY_lacks_parameters(const EVP_PKEY* pkey);
/* 1 equal, 0 different, -1 different key types, -2 cannot compare. */
int EVP_PKEY_compare_keys(const EVP_PKEY* a, const EVP_PKEY* b);
/* Shares the four-way result of the key comparison. Test for == 1: the values -1 and -2 count as
   true in C, so a plain if would take incomparable keys for equal ones. */
int EVP_PKEY_compare_parameters(const EVP_PKEY* a, const EVP_PKEY* b);
/* The destination comes first. DSA, DH and EC keys need domain parameters; a public key that
   arrived without them can take them over from another key of the same group. */
int EVP_PKEY_copy_parameters(EVP_PKEY* to, const EVP_PKEY* from);
int EVP_PKEY_store_ex_data(EVP_PKEY* pkey, int idx, void* arg);
void* EVP_PKEY_fetch_ex_data(const EVP_PKEY* pkey, int idx);
int EVP_PKEY_get_params(const EVP_PKEY* pkey, VARL_PARAM* params);
int EVP_PKEY_set_params(EVP_PKEY* pkey, const VARL_PARAM* params);
/* Key values by name: typed readers and writers of one parameter each. */
const VARL_PARAM* EVP_PKEY_gettable_list(const EVP_PKEY* pkey);
const VARL_PARAM* EVP_PKEY_settable_list(const EVP_PKEY* pkey);
int EVP_PKEY_query_int_param(const EVP_PKEY* pkey, const char* name, int* out);
int EVP_PKEY_query_size_param(const EVP_PKEY* pkey, const char* name, size_t* out);
int EVP_PKEY_query_bn_param(const EVP_PKEY* pkey, const char* name, struct bignum_st** bn);
/* size is the capacity of buf and len receives the length found. Keep the two apart, since the
   text needs a terminator that its length does not count. */
int EVP_PKEY_query_utf8_param(const EVP_PKEY* pkey, const char* name, char* buf, size_t size, size_t* len);
int EVP_PKEY_query_octet_param(const EVP_PKEY* pkey, const char* name, unsigned char* buf, size_t size,
                               size_t* len);
int EVP_PKEY_query_group_name(const EVP_PKEY* pkey, char* buf, size_t size, size_t* len);
/* Point conversion form (2, 4 or 6) and field-type NID (406, 407); 0 when unknown. */
int EVP_PKEY_query_point_form(const EVP_PKEY* pkey);
int EVP_PKEY_query_field_kind(const EVP_PKEY* pkey);
int EVP_PKEY_store_int_param(EVP_PKEY* pkey, const char* name, int in);
int EVP_PKEY_store_size_param(EVP_PKEY* pkey, const char* name, size_t in);
int EVP_PKEY_store_bn_param(EVP_PKEY* pkey, const char* name, const struct bignum_st* bn);
int EVP_PKEY_store_utf8_param(EVP_PKEY* pkey, const char* name, const char* str);
int EVP_PKEY_store_octet_param(EVP_PKEY* pkey, const char* name, const unsigned char* buf, size_t len);
/* 2 mandatory, 1 default, 0 failure, -2 not supported. */
int EVP_PKEY_query_default_digest_name(EVP_PKEY* pkey, char* mdname, size_t mdname_sz);
/* Shares the results of the name query, where failure is 0 but unsupported is -2. A mandatory
   digest (2) must not be overridden by the caller, a default (1) may be. */
int EVP_PKEY_query_default_digest_nid(EVP_PKEY* pkey, int* pnid);
int EVP_PKEY_can_digest_sign_with(EVP_PKEY* pkey, VARL_LIBRARY_CONTEXT* libctx, const char* name,
                                  const char* propq);
/* Key text through a "TEXT" encoder, else the key type's printer. */
struct bio_st;
struct asn1_pctx_st;
int EVP_PKEY_print_public_bio(struct bio_st* out, const EVP_PKEY* pkey, int indent, struct asn1_pctx_st* pctx);
int EVP_PKEY_print_private_bio(struct bio_st* out, const EVP_PKEY* pkey, int indent, struct asn1_pctx_st* pctx);
int EVP_PKEY_print_params_bio(struct bio_st* out, const EVP_PKEY* pkey, int indent, struct asn1_pctx_st* pctx);
/* A CMAC key of the cipher (its first name), NULL on failure. */
EVP_PKEY* EVP_PKEY_make_CMAC_key(struct engine_st* e, const unsigned char* priv, size_t len, const EVP_CIPHER* cipher);
/* Keys to and from PKCS#8 private key infos, and the key's attributes. */
struct pkcs8_priv_key_info_st;
struct asn1_object_st;
struct x509_attributes_st;
EVP_PKEY* EVP_PKEY_from_PKCS8_ex(const struct pkcs8_priv_key_info_st* p8, VARL_LIBRARY_CONTEXT* libctx,
                                 const char* propq);
/* The short form omits the library context and property query of the _ex form, leaving the choice
   of provider to the defaults. */
EVP_PKEY* EVP_PKEY_from_PKCS8(const struct pkcs8_priv_key_info_st* p8);
struct pkcs8_priv_key_info_st* EVP_PKEY2PKCS8(const EVP_PKEY* pkey);
const char* EVP_PKEY_type_name_of(const EVP_PKEY* pkey);
const VARL_PROVIDER* EVP_PKEY_provider_of(const EVP_PKEY* pkey);
/* -1 when the key has no attribute list. */
int EVP_PKEY_attr_count(const EVP_PKEY* key);
/* A list may hold more than one attribute of a type. lastpos lets a search resume from an earlier
   hit, so a loop can visit them in turn. */
int EVP_PKEY_attr_find_by_nid(const EVP_PKEY* key, int nid, int lastpos);
int EVP_PKEY_attr_find_by_object(const EVP_PKEY* key, const struct asn1_object_st* obj, int lastpos);
struct x509_attributes_st* EVP_PKEY_attr_at(const EVP_PKEY* key, int loc);
struct x509_attributes_st* EVP_PKEY_attr_remove_at(EVP_PKEY* key, int loc);
int EVP_PKEY_attr_add_copy(EVP_PKEY* key, const struct x509_attributes_st* attr);
int EVP_PKEY_attr_add_by_object(EVP_PKEY* key, const struct asn1_object_st* obj, int type, const unsigned char* bytes,
                                int len);
int EVP_PKEY_attr_add_by_nid(EVP_PKEY* key, int nid, int type, const unsigned char* bytes, int len);
int EVP_PKEY_attr_add_by_text(EVP_PKEY* key, const char* name, int type, const unsigned char* bytes, int len);
/* Signing and verifying what a digest context has accumulated; the old RSA
 * key encryption with PKCS#1 v1.5 padding. */
int EVP_SignFinal_ex(EVP_MD_CTX* ctx, unsigned char* sig, unsigned int* siglen, EVP_PKEY* pkey,
                     VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* Completes what EVP_DigestUpdate accumulated. sig has no capacity argument, so allocate
   EVP_PKEY_query_size bytes for this key and use siglen for the length actually written. */
int EVP_SignFinish(EVP_MD_CTX* ctx, unsigned char* sig, unsigned int* siglen, EVP_PKEY* pkey);
/* 1 valid, 0 invalid or digest failure, -1 when no key context could be set up. */
int EVP_VerifyFinal_ex(EVP_MD_CTX* ctx, const unsigned char* sig, unsigned int siglen, EVP_PKEY* pkey,
                       VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* Accept a signature on a result of exactly 1. The value -1 for a failed setup is true in C, so
   testing for nonzero would treat an error as a valid signature. */
int EVP_VerifyFinish(EVP_MD_CTX* ctx, const unsigned char* sig, unsigned int siglen, EVP_PKEY* pkey);
/* PKCS#1 v1.5 padding takes at least 11 bytes: with a 2048-bit key the output is 256 bytes and
   key_len can be at most 245. The random padding makes each result different for the same input. */
int EVP_PKEY_encrypt_old(unsigned char* out, const unsigned char* key, int key_len, EVP_PKEY* pkey);
int EVP_PKEY_decrypt_old(unsigned char* out, const unsigned char* in, int in_len, EVP_PKEY* pkey);
/* Envelopes. Sealing makes a random key and IV (into iv, the cipher's IV
 * length) and encrypts the key to each public key into ek[i] (room for
 * EVP_PKEY_query_size of that key), its length into ekl[i]; it returns
 * npubk, 1 with no keys, 0 on failure. Opening decrypts ek with priv and
 * keys the context; with no key it only sets the cipher. The finishes end
 * the message and leave the context ready for another with the same key. */
int EVP_SealInit(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, unsigned char** ek, int* ekl, unsigned char* iv,
                 EVP_PKEY** pubk, int npubk);
/* Between the init and this call the message goes through EVP_EncryptUpdate on the same context.
   Send ek, ekl and iv along with the ciphertext; the recipient cannot open it without them. */
int EVP_SealFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);
int EVP_OpenInit(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, const unsigned char* ek, int ekl,
                 const unsigned char* iv, EVP_PKEY* priv);
/* Check the result before using the message: a wrong content key or altered ciphertext may become
   visible only at this point. */
int EVP_OpenFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);

EVP_KEY_MANAGER* EVP_KEYMGMT_lookup(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* properties);
/* Keep a reference for as long as a pointer to the manager is stored, since key data made by a
   manager can be interpreted and released only by that manager's functions. */
int EVP_KEYMGMT_add_ref(EVP_KEY_MANAGER* keymgmt);
void EVP_KEYMGMT_release(EVP_KEY_MANAGER* keymgmt);
const VARL_PROVIDER* EVP_KEYMGMT_provider_of(const EVP_KEY_MANAGER* keymgmt);
const char* EVP_KEYMGMT_description_of(const EVP_KEY_MANAGER* keymgmt);
const char* EVP_KEYMGMT_name_of(const EVP_KEY_MANAGER* keymgmt);
int EVP_KEYMGMT_has_name(const EVP_KEY_MANAGER* keymgmt, const char* name);
void EVP_KEYMGMT_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_KEY_MANAGER* keymgmt, void* arg),
                               void* arg);
int EVP_KEYMGMT_each_name(const EVP_KEY_MANAGER* keymgmt, void (*fn)(const char* name, void* data), void* data);
const VARL_PARAM* EVP_KEYMGMT_gettable_list(const EVP_KEY_MANAGER* keymgmt);
const VARL_PARAM* EVP_KEYMGMT_settable_list(const EVP_KEY_MANAGER* keymgmt);
/* Lists what can be set before a key is generated, such as a size, while the list above it
   concerns values of a key that exists. */
const VARL_PARAM* EVP_KEYMGMT_gen_settable_list(const EVP_KEY_MANAGER* keymgmt);

/* Public-key operation contexts. */
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_pkey_method_st EVP_PKEY_METH_OPS;
/* A context starts from a type when a key is to be generated, and from a key when an existing one
   is to be used. The forms taking a library context also let the caller steer the choice of
   provider. */
EVP_PKEY_CTX* EVP_PKEY_CTX_create_for_id(int id, struct engine_st* e);
EVP_PKEY_CTX* EVP_PKEY_CTX_create(EVP_PKEY* pkey, struct engine_st* e);
EVP_PKEY_CTX* EVP_PKEY_CTX_create_for_key(VARL_LIBRARY_CONTEXT* libctx, EVP_PKEY* pkey, const char* propquery);
EVP_PKEY_CTX* EVP_PKEY_CTX_create_for_name(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propquery);
EVP_PKEY_CTX* EVP_PKEY_CTX_dup(const EVP_PKEY_CTX* ctx);
void EVP_PKEY_CTX_release(EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_operation_of(const EVP_PKEY_CTX* ctx);
EVP_PKEY* EVP_PKEY_CTX_key_of(const EVP_PKEY_CTX* ctx);
/* The peer's public key matters for key agreement, where the context's own key supplies the
   private half. */
EVP_PKEY* EVP_PKEY_CTX_peer_key_of(const EVP_PKEY_CTX* ctx);
VARL_LIBRARY_CONTEXT* EVP_PKEY_CTX_libctx_of(const EVP_PKEY_CTX* ctx);
const char* EVP_PKEY_CTX_properties_of(const EVP_PKEY_CTX* ctx);
const VARL_PROVIDER* EVP_PKEY_CTX_provider_of(const EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_has_type_name(const EVP_PKEY_CTX* ctx, const char* name);
void EVP_PKEY_CTX_attach_app_data(EVP_PKEY_CTX* ctx, void* data);
void* EVP_PKEY_CTX_app_data_of(EVP_PKEY_CTX* ctx);
/* Application data belongs to the user of the context and method data to the key-operation method.
   Storing into the wrong slot replaces a pointer that the other side relies on. */
void EVP_PKEY_CTX_attach_method_data(EVP_PKEY_CTX* ctx, void* data);
void* EVP_PKEY_CTX_method_data_of(const EVP_PKEY_CTX* ctx);
/* Attaches an array of progress numbers that a generation callback can read. dat is passed by
   pointer with its count, so it must stay valid while generation runs. */
void EVP_PKEY_CTX_attach_keygen_info(EVP_PKEY_CTX* ctx, int* dat, int datlen);
int EVP_PKEY_CTX_apply_params(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_CTX_query_params(EVP_PKEY_CTX* ctx, VARL_PARAM* params);
const VARL_PARAM* EVP_PKEY_CTX_applicable_params(const EVP_PKEY_CTX* ctx);
const VARL_PARAM* EVP_PKEY_CTX_queryable_params(const EVP_PKEY_CTX* ctx);
/* keytype and optype state which kind of key and operation the command is meant for, so a command
   sent to the wrong context can be refused instead of misread. Call the matching start function
   first. */
int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2);
int EVP_PKEY_CTX_ctrl_u64(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, uint64_t value);
int EVP_PKEY_CTX_md(EVP_PKEY_CTX* ctx, int optype, int cmd, const char* md);
int EVP_PKEY_CTX_ctrl_named(EVP_PKEY_CTX* ctx, const char* name, const char* value);
int EVP_PKEY_CTX_ctrl_text_value(EVP_PKEY_CTX* ctx, int cmd, const char* str);
/* Decodes hex before passing the value on: "0a0b" arrives as two bytes, whereas the text form
   would deliver four characters. Pick the one that fits the command. */
int EVP_PKEY_CTX_ctrl_hex_value(EVP_PKEY_CTX* ctx, int cmd, const char* hex);

/* Legacy key-operation methods. */
EVP_PKEY_METH_OPS* EVP_PKEY_meth_new(int id, int flags);
void EVP_PKEY_meth_release(EVP_PKEY_METH_OPS* pmeth);
/* The destination comes first, as in memcpy. It fills an existing method, so dst must have been
   created beforehand. */
void EVP_PKEY_meth_clone_into(EVP_PKEY_METH_OPS* dst, const EVP_PKEY_METH_OPS* src);
void EVP_PKEY_meth_query_info(int* ppkey_id, int* pflags, const EVP_PKEY_METH_OPS* pmeth);
int EVP_PKEY_meth_add0(const EVP_PKEY_METH_OPS* pmeth);
int EVP_PKEY_meth_withdraw(const EVP_PKEY_METH_OPS* pmeth);
const EVP_PKEY_METH_OPS* EVP_PKEY_meth_lookup(int type);
size_t EVP_PKEY_meth_count(void);
/* idx runs from 0 to EVP_PKEY_meth_count() - 1. Adding or withdrawing methods during such a loop
   can shift the entries. */
const EVP_PKEY_METH_OPS* EVP_PKEY_meth_at(size_t idx);
void EVP_PKEY_meth_install_init(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*));
/* The install and query functions come in pairs. A query returns its callbacks through pointers to
   function pointers, hence the double star, and the int (**p)(...) form repeats for the rest of
   the group. */
void EVP_PKEY_meth_query_init(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*));
void EVP_PKEY_meth_install_copy(EVP_PKEY_METH_OPS* pmeth, int (*copy)(EVP_PKEY_CTX*, const EVP_PKEY_CTX*));
void EVP_PKEY_meth_query_copy(const EVP_PKEY_METH_OPS* pmeth, int (**pcopy)(EVP_PKEY_CTX*, const EVP_PKEY_CTX*));
void EVP_PKEY_meth_install_cleanup(EVP_PKEY_METH_OPS* pmeth, void (*cleanup)(EVP_PKEY_CTX*));
void EVP_PKEY_meth_query_cleanup(const EVP_PKEY_METH_OPS* pmeth, void (**pcleanup)(EVP_PKEY_CTX*));
/* Operations have two callbacks: init prepares the context when the operation is started, the
   second does the work. Options are set between the two, so init should establish defaults and not
   read final values. */
void EVP_PKEY_meth_install_paramgen(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*paramgen)(EVP_PKEY_CTX*, EVP_PKEY*));
void EVP_PKEY_meth_query_paramgen(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**pparamgen)(EVP_PKEY_CTX*, EVP_PKEY*));
void EVP_PKEY_meth_install_keygen(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*keygen)(EVP_PKEY_CTX*, EVP_PKEY*));
void EVP_PKEY_meth_query_keygen(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**pkeygen)(EVP_PKEY_CTX*, EVP_PKEY*));
/* The lengths are asymmetric: siglen is a pointer because the signature's length is a result,
   while the input's length goes by value. The encrypt, decrypt and recover callbacks have the same
   shape. */
void EVP_PKEY_meth_install_sign(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*sign)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
void EVP_PKEY_meth_query_sign(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**psign)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
/* Signature and signed data have identical types here, so exchanging the two pairs compiles
   without a warning. The signature comes first. */
void EVP_PKEY_meth_install_verify(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*verify)(EVP_PKEY_CTX*, const unsigned char*, size_t, const unsigned char*, size_t));
void EVP_PKEY_meth_query_verify(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**pverify)(EVP_PKEY_CTX*, const unsigned char*, size_t, const unsigned char*, size_t));
/* Recovery gives back the signed value instead of a yes or no. It suits RSA, whose public
   operation reveals the padded digest; DSA and ECDSA have no such step. */
void EVP_PKEY_meth_install_verify_recover(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*verify_recover)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
void EVP_PKEY_meth_query_verify_recover(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**pverify_recover)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
/* Signs from a digest context instead of a finished digest. Its init takes that context as a
   second argument, so it cannot share a function with the plain sign init. */
void EVP_PKEY_meth_install_digest_ctx_sign(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*, EVP_MD_CTX*), int (*signctx)(EVP_PKEY_CTX*, unsigned char*, size_t*, EVP_MD_CTX*));
void EVP_PKEY_meth_query_digest_ctx_sign(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*, EVP_MD_CTX*), int (**psignctx)(EVP_PKEY_CTX*, unsigned char*, size_t*, EVP_MD_CTX*));
/* The signature length is an int here but a size_t in the other verify callbacks, so a shared
   helper has to convert with care. */
void EVP_PKEY_meth_install_digest_ctx_verify(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*, EVP_MD_CTX*), int (*verifyctx)(EVP_PKEY_CTX*, const unsigned char*, int, EVP_MD_CTX*));
void EVP_PKEY_meth_query_digest_ctx_verify(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*, EVP_MD_CTX*), int (**pverifyctx)(EVP_PKEY_CTX*, const unsigned char*, int, EVP_MD_CTX*));
void EVP_PKEY_meth_install_encrypt(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*encrypt)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
void EVP_PKEY_meth_query_encrypt(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**pencrypt)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
void EVP_PKEY_meth_install_decrypt(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*decrypt)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
void EVP_PKEY_meth_query_decrypt(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**pdecrypt)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
/* Has no input buffer: the secret comes from the keys held by the context, its own and the peer's.
   Both must be set before the operation runs. */
void EVP_PKEY_meth_install_derive(EVP_PKEY_METH_OPS* pmeth, int (*init)(EVP_PKEY_CTX*), int (*derive)(EVP_PKEY_CTX*, unsigned char*, size_t*));
void EVP_PKEY_meth_query_derive(const EVP_PKEY_METH_OPS* pmeth, int (**pinit)(EVP_PKEY_CTX*), int (**pderive)(EVP_PKEY_CTX*, unsigned char*, size_t*));
/* Installs the numeric and the text control together. To change one and keep the other, read both
   with the query first and pass the unchanged one back. */
void EVP_PKEY_meth_install_ctrl(EVP_PKEY_METH_OPS* pmeth, int (*ctrl)(EVP_PKEY_CTX*, int, int, void*), int (*ctrl_str)(EVP_PKEY_CTX*, const char*, const char*));
void EVP_PKEY_meth_query_ctrl(const EVP_PKEY_METH_OPS* pmeth, int (**pctrl)(EVP_PKEY_CTX*, int, int, void*), int (**pctrl_str)(EVP_PKEY_CTX*, const char*, const char*));
/* For schemes that need the whole message in a single call. Ed25519 hashes the message twice when
   signing, the second time with a value derived from the first, so it cannot be fed in pieces. */
void EVP_PKEY_meth_install_oneshot_sign(EVP_PKEY_METH_OPS* pmeth, int (*digestsign)(EVP_MD_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
void EVP_PKEY_meth_query_oneshot_sign(const EVP_PKEY_METH_OPS* pmeth, int (**pdigestsign)(EVP_MD_CTX*, unsigned char*, size_t*, const unsigned char*, size_t));
void EVP_PKEY_meth_install_oneshot_verify(EVP_PKEY_METH_OPS* pmeth, int (*digestverify)(EVP_MD_CTX*, const unsigned char*, size_t, const unsigned char*, size_t));
void EVP_PKEY_meth_query_oneshot_verify(const EVP_PKEY_METH_OPS* pmeth, int (**pdigestverify)(EVP_MD_CTX*, const unsigned char*, size_t, const unsigned char*, size_t));
/* The check callbacks take the key itself, not an operation context, so they cannot depend on
   options set for a particular operation. */
void EVP_PKEY_meth_install_pairwise_check(EVP_PKEY_METH_OPS* pmeth, int (*check)(EVP_PKEY*));
void EVP_PKEY_meth_query_pairwise_check(const EVP_PKEY_METH_OPS* pmeth, int (**pcheck)(EVP_PKEY*));
void EVP_PKEY_meth_install_public_check(EVP_PKEY_METH_OPS* pmeth, int (*check)(EVP_PKEY*));
void EVP_PKEY_meth_query_public_check(const EVP_PKEY_METH_OPS* pmeth, int (**pcheck)(EVP_PKEY*));
void EVP_PKEY_meth_install_param_check(EVP_PKEY_METH_OPS* pmeth, int (*check)(EVP_PKEY*));
void EVP_PKEY_meth_query_param_check(const EVP_PKEY_METH_OPS* pmeth, int (**pcheck)(EVP_PKEY*));
/* Receives both contexts so that data can enter the digest ahead of the message. SM2 needs this: a
   hash of the signer's identity and public key precedes the message. */
void EVP_PKEY_meth_install_pre_digest(EVP_PKEY_METH_OPS* pmeth, int (*digest_custom)(EVP_PKEY_CTX*, EVP_MD_CTX*));
void EVP_PKEY_meth_query_pre_digest(const EVP_PKEY_METH_OPS* pmeth, int (**pdigest_custom)(EVP_PKEY_CTX*, EVP_MD_CTX*));

/* Generation, keys from parameter arrays, export and checks. */
typedef int EVP_PKEY_gen_cb(EVP_PKEY_CTX* ctx);
int EVP_PKEY_paramgen_start(EVP_PKEY_CTX* ctx);
/* Generation runs in a fixed order: create a context, start it, set options such as the size, then
   generate. Options belong to the started operation, so setting them before the start is too
   early. */
int EVP_PKEY_keygen_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_paramgen(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey);
int EVP_PKEY_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey);
/* Serves parameters and keys alike; the start function used decides which is made. The two
   functions above it name the expected kind. */
int EVP_PKEY_generate(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey);
/* One-shot generation by type name: "RSA" takes a size_t bit count, "EC" a
 * group name; ED25519, X25519, ED448 and X448 take nothing. */
EVP_PKEY* EVP_PKEY_Q_vkeygen(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* type, va_list ap);
/* A MAC key of the type made from the bytes in one call. */
EVP_PKEY* EVP_PKEY_keygen_oneshot(int type, struct engine_st* e, const unsigned char* key, int keylen);
/* The callback is given just the context. It can read progress with EVP_PKEY_CTX_query_keygen_info
   and reach its own state through EVP_PKEY_CTX_app_data_of. */
void EVP_PKEY_CTX_set_gen_callback(EVP_PKEY_CTX* ctx, EVP_PKEY_gen_cb* cb);
EVP_PKEY_gen_cb* EVP_PKEY_CTX_gen_callback_of(EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_query_keygen_info(EVP_PKEY_CTX* ctx, int idx);
int EVP_PKEY_fromdata_start(EVP_PKEY_CTX* ctx);
const VARL_PARAM* EVP_PKEY_fromdata_settable_list(EVP_PKEY_CTX* ctx, int selection);
/* Builds a key from values instead of generating one. selection says which parts the array is
   meant to supply, such as the public half alone, and EVP_PKEY_fromdata_settable_list names the
   parameters for that selection. */
int EVP_PKEY_fromdata(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey, int selection, const VARL_PARAM* params);
int EVP_PKEY_export(const EVP_PKEY* pkey, int selection, int (*cb)(const VARL_PARAM* params, void* arg), void* arg);
/* Returns the exported array to the caller through params, while the form above hands it to a
   callback. The callback suits one-time use; this form suits values needed later, and private
   parts in it call for careful disposal. */
int EVP_PKEY_export_to_params(const EVP_PKEY* pkey, int selection, VARL_PARAM** params);
int EVP_PKEY_pairwise_check(EVP_PKEY_CTX* ctx);
int EVP_PKEY_check_key(EVP_PKEY_CTX* ctx);
int EVP_PKEY_full_public_check(EVP_PKEY_CTX* ctx);
/* The quick form leaves out the costly part. For an elliptic curve a full check also multiplies
   the point by the group order, which the quick one avoids; use the full form for keys from
   another party when the subgroup matters. */
int EVP_PKEY_quick_public_check(EVP_PKEY_CTX* ctx);
int EVP_PKEY_full_param_check(EVP_PKEY_CTX* ctx);
int EVP_PKEY_quick_param_check(EVP_PKEY_CTX* ctx);
/* Looks at the private part alone, for instance whether it is in range. That it belongs to the
   public key is a separate question, answered by the pairwise check. */
int EVP_PKEY_private_check(EVP_PKEY_CTX* ctx);

/* Reasons of the EVP error library (6). */
#define EVP_R_BAD_DECRYPT 100
/* Packed with library 6, this reason becomes (6 << 23) | 101 = 0x03000065. Reason numbers repeat
   between libraries, so compare the library part as well before interpreting one. */
#define EVP_R_DIFFERENT_KEY_TYPES 101
#define EVP_R_MISSING_PARAMETERS 103
#define EVP_R_PUBLIC_KEY_NOT_RSA 106
#define EVP_R_UNSUPPORTED_CIPHER 107
#define EVP_R_UNSUPPORTED_KEY_SIZE 108
/* Block ciphertext must be a whole number of blocks. With 16-byte blocks, 20 bytes leave 4 over,
   which no padding scheme can explain. */
#define EVP_R_WRONG_FINAL_BLOCK_LENGTH 109
#define EVP_R_INPUT_NOT_INITIALIZED 111
#define EVP_R_DECODE_ERROR 114
#define EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM 118
#define EVP_R_UNKNOWN_PBE_ALGORITHM 121
#define EVP_R_CIPHER_PARAMETER_ERROR 122
#define EVP_R_UNSUPPORTED_KEYLENGTH 123
#define EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION 124
#define EVP_R_UNSUPPORTED_PRF 125
#define EVP_R_UNSUPPORTED_SALT_TYPE 126
#define EVP_R_EXPECTING_AN_RSA_KEY 127
#define EVP_R_EXPECTING_A_DH_KEY 128
#define EVP_R_EXPECTING_A_DSA_KEY 129
#define EVP_R_INVALID_KEY_LENGTH 130
#define EVP_R_NO_CIPHER_SET 131
#define EVP_R_CTRL_NOT_IMPLEMENTED 132
#define EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED 133
#define EVP_R_INITIALIZATION_ERROR 134
#define EVP_R_UNSUPPORTED_NUMBER_OF_ROUNDS 135
/* The counterpart for unpadded data, where the caller has to supply full blocks. Turning padding
   on removes the requirement when encrypting. */
#define EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH 138
#define EVP_R_NO_DIGEST_SET 139
#define EVP_R_EXPECTING_AN_EC_KEY 142
#define EVP_R_AES_KEY_SETUP_FAILED 143
#define EVP_R_METHOD_NOT_SUPPORTED 144
#define EVP_R_PRIVATE_KEY_DECODE_ERROR 145
#define EVP_R_PRIVATE_KEY_ENCODE_ERROR 146
#define EVP_R_COMMAND_NOT_SUPPORTED 147
#define EVP_R_INVALID_OPERATION 148
#define EVP_R_NO_OPERATION_SET 149
#define EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE 150
#define EVP_R_OPERATION_NOT_INITIALIZED 151
#define EVP_R_INVALID_DIGEST 152
#define EVP_R_DIFFERENT_PARAMETERS 153
#define EVP_R_NO_KEY_SET 154
#define EVP_R_BUFFER_TOO_SMALL 155
#define EVP_R_UNSUPPORTED_ALGORITHM 156
#define EVP_R_CAMELLIA_KEY_SETUP_FAILED 157
#define EVP_R_NO_DEFAULT_DIGEST 158
#define EVP_R_MESSAGE_DIGEST_IS_NULL 159
#define EVP_R_UNKNOWN_CIPHER 160
#define EVP_R_UNKNOWN_DIGEST 161
#define EVP_R_PARTIALLY_OVERLAPPING_BUFFERS 162
#define EVP_R_INVALID_KEY 163
#define EVP_R_EXPECTING_A_POLY1305_KEY 164
#define EVP_R_ERROR_LOADING_SECTION 165
#define EVP_R_UNKNOWN_OPTION 169
#define EVP_R_WRAP_MODE_NOT_ALLOWED 170
#define EVP_R_ILLEGAL_SCRYPT_PARAMETERS 171
/* scrypt needs about 128 * N * r bytes: N = 16384 and r = 8 take 16 MiB. Valid parameters can
   therefore still exceed a limit, which is why this is separate from the reason above. */
#define EVP_R_MEMORY_LIMIT_EXCEEDED 172
#define EVP_R_COPY_ERROR 173
#define EVP_R_EXPECTING_AN_HMAC_KEY 174
#define EVP_R_EXPECTING_A_SIPHASH_KEY 175
#define EVP_R_ARIA_KEY_SETUP_FAILED 176
#define EVP_R_ONLY_ONESHOT_SUPPORTED 177
#define EVP_R_NOT_XOF_OR_INVALID_LENGTH 178
#define EVP_R_PKEY_APPLICATION_ASN1_METHOD_ALREADY_REGISTERED 179
#define EVP_R_KEY_SETUP_FAILED 180
#define EVP_R_PBKDF2_ERROR 181
#define EVP_R_GET_RAW_KEY_FAILED 182
#define EVP_R_TOO_MANY_RECORDS 183
#define EVP_R_CIPHER_NOT_GCM_MODE 184
#define EVP_R_INVALID_CUSTOM_LENGTH 185
#define EVP_R_INVALID_SALT_LENGTH 186
#define EVP_R_PARAMETER_TOO_LARGE 187
#define EVP_R_FINAL_ERROR 188
#define EVP_R_UPDATE_ERROR 189
#define EVP_R_NOT_ABLE_TO_COPY_CTX 190
/* The XTS standard limits a data unit to 2^20 blocks of 16 bytes, 16 MiB. Larger data must be
   divided into units, each with its own tweak. */
#define EVP_R_XTS_DATA_UNIT_IS_TOO_LARGE 191
/* The two halves of an XTS key must differ. In a 64-byte key, bytes 0 to 31 may not equal bytes 32
   to 63; filling both from one 32-byte secret runs into this. */
#define EVP_R_XTS_DUPLICATED_KEYS 192
#define EVP_R_INVALID_PROVIDER_FUNCTIONS 193
#define EVP_R_INVALID_IV_LENGTH 194
#define EVP_R_BAD_KEY_LENGTH 195
#define EVP_R_NO_KEYMGMT_PRESENT 196
#define EVP_R_CANNOT_GET_PARAMETERS 197
#define EVP_R_CANNOT_SET_PARAMETERS 198
#define EVP_R_NO_KEYMGMT_AVAILABLE 199
#define EVP_R_BAD_ALGORITHM_NAME 200
#define EVP_R_CONFLICTING_ALGORITHM_NAME 201
#define EVP_R_OUTPUT_WOULD_OVERFLOW 202
#define EVP_R_INACCESSIBLE_KEY 203
#define EVP_R_INACCESSIBLE_DOMAIN_PARAMETERS 204
#define EVP_R_KEYMGMT_EXPORT_FAILURE 205
#define EVP_R_NO_IMPORT_FUNCTION 206
#define EVP_R_UNKNOWN_KEY_TYPE 207
#define EVP_R_NULL_MAC_PKEY_CTX 208
#define EVP_R_SET_DEFAULT_PROPERTY_FAILURE 209
#define EVP_R_DEFAULT_QUERY_PARSE_ERROR 210
#define EVP_R_UNABLE_TO_LOCK_CONTEXT 211
#define EVP_R_UNABLE_TO_ENABLE_LOCKING 212
#define EVP_R_LOCKING_NOT_SUPPORTED 213
#define EVP_R_GENERATE_ERROR 214
#define EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE 215
#define EVP_R_UNABLE_TO_GET_RANDOM_STRENGTH 216
#define EVP_R_UNABLE_TO_SET_CALLBACKS 217
#define EVP_R_INVALID_NULL_ALGORITHM 218
#define EVP_R_EXPECTING_AN_ECX_KEY 219
#define EVP_R_INVALID_SEED_LENGTH 220
#define EVP_R_INVALID_LENGTH 221
#define EVP_R_INVALID_VALUE 222
#define EVP_R_INVALID_SECRET_LENGTH 223
#define EVP_R_UNSUPPORTED_KEY_TYPE 224
#define EVP_R_CACHE_CONSTANTS_FAILED 225
/* The numbering skips 226. When adding a reason, choose a value that is unused in this list and
   give it a text under the same packed code. */
#define EVP_R_SETTING_XOF_FAILED 227

#ifdef __cplusplus
}
#endif

#endif
