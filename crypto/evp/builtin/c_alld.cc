// The built-in digest records in the registry, with their explicit aliases.
#include "internal/evp_names.h"
#include "varnel/objects.h"

namespace {

// Enters digest records in the name table in a fixed order and gives some of them further names.
// alias stores a link from name to name, so its target is a string; the digests themselves go in
// through their records.
void alias(const char* name, const char* target) {
    OBJ_NAME_insert(name, OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, target);
}

}  // namespace

extern "C" void varl_register_all_digests(void) {
    // The built-in MD2 and null digests have no line here, so this function does not make them
    // available by name.
    EVP_register_digest(EVP_builtin_md4());
    EVP_register_digest(EVP_builtin_md5());
    alias("ssl3-md5", "MD5");
    EVP_register_digest(EVP_builtin_md5_sha1());
    EVP_register_digest(EVP_builtin_sha1());
    alias("ssl3-sha1", "SHA1");
    // Unlike the other targets, RSA-SHA1 names a signature algorithm, not a digest.
    alias("RSA-SHA1-2", "RSA-SHA1");
    EVP_register_digest(EVP_builtin_mdc2());
    EVP_register_digest(EVP_builtin_ripemd160());
    alias("ripemd", "RIPEMD160");
    alias("rmd160", "RIPEMD160");
    EVP_register_digest(EVP_builtin_sha224());
    EVP_register_digest(EVP_builtin_sha256());
    EVP_register_digest(EVP_builtin_sha384());
    EVP_register_digest(EVP_builtin_sha512());
    EVP_register_digest(EVP_builtin_sha512_224());
    EVP_register_digest(EVP_builtin_sha512_256());
    EVP_register_digest(EVP_builtin_whirlpool());
    EVP_register_digest(EVP_builtin_sm3());
    EVP_register_digest(EVP_builtin_blake2b512());
    EVP_register_digest(EVP_builtin_blake2s256());
    EVP_register_digest(EVP_builtin_sha3_224());
    EVP_register_digest(EVP_builtin_sha3_256());
    EVP_register_digest(EVP_builtin_sha3_384());
    EVP_register_digest(EVP_builtin_sha3_512());
    EVP_register_digest(EVP_builtin_shake128());
    EVP_register_digest(EVP_builtin_shake256());
}
