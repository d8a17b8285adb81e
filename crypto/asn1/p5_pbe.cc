// PKCS#5 v2 and scrypt parameter types, the PKCS#5 v1.5 and PBKDF2
// algorithm-identifier builders (RFC 8018, RFC 7914).
#include "internal/asn1_codec.h"
#include "internal/bn_rand_source.h"
#include "internal/asn1_decl.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"

namespace {

namespace a = tamzel::asn1;

// Describes the PBE, PBES2, PBKDF2 and scrypt parameter structures to the ASN.1 code and builds
// algorithm identifiers for the PKCS#5 v1.5 schemes and PBKDF2. Both builders fill a parameter
// structure, with make_salt supplying the salt, encode it as a SEQUENCE and attach it to an
// X509_ALGOR. The _default variants pass a null library context to the _ex ones. Ownership moves
// inward step by step, from salt buffer to string to structure and from packed value to
// identifier, and the error paths free what has not yet moved.
constexpr int kNidPbkdf2 = 69;
constexpr int kNidHmacSha1 = 163;
constexpr int kDefaultIter = 2048;
constexpr int kDefaultSaltLen = 8;

// The entry order is the order of the encoded SEQUENCE, so it must not change: salt, then
// iteration count.
constexpr auto kPbeFields = a::fields<PBEPARAM>({
    TAMZEL_ASN1_FIELD(PBEPARAM, salt, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(PBEPARAM, iter, 0, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kPbe = a::sequence<PBEPARAM>("PBEPARAM", kPbeFields);

constexpr auto kPbe2Fields = a::fields<PBE2PARAM>({
    TAMZEL_ASN1_FIELD(PBE2PARAM, keyfunc, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PBE2PARAM, encryption, 0, 0, X509_ALGOR_item),
});
constexpr ASN1_ITEM_DEF kPbe2 = a::sequence<PBE2PARAM>("PBE2PARAM", kPbe2Fields);

// The salt is an ANY because the standard lets it be octets or an algorithm identifier;
// PKCS5_pbkdf2_set_ex writes octets. Optional fields left null are omitted from the encoding.
constexpr auto kPbkdf2Fields = a::fields<PBKDF2PARAM>({
    TAMZEL_ASN1_ANY_FIELD(PBKDF2PARAM, salt, 0, 0, ASN1_ANY_item),
    TAMZEL_ASN1_FIELD(PBKDF2PARAM, iter, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PBKDF2PARAM, keylength, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PBKDF2PARAM, prf, ASN1_FIELD_OPTIONAL, 0, X509_ALGOR_item),
});
constexpr ASN1_ITEM_DEF kPbkdf2 = a::sequence<PBKDF2PARAM>("PBKDF2PARAM", kPbkdf2Fields);

constexpr auto kScryptFields = a::fields<SCRYPT_PARAMS>({
    TAMZEL_ASN1_FIELD(SCRYPT_PARAMS, salt, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(SCRYPT_PARAMS, costParameter, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(SCRYPT_PARAMS, blockSize, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(SCRYPT_PARAMS, parallelizationParameter, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(SCRYPT_PARAMS, keyLength, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kScrypt = a::sequence<SCRYPT_PARAMS>("SCRYPT_PARAMS", kScryptFields);

// A salt of saltlen bytes (0: the default length), copied or drawn.
unsigned char* make_salt(const unsigned char* salt, int& saltlen, VARL_LIBRARY_CONTEXT* libctx) {
    if (saltlen < 0)
        return nullptr;
    // The length is a reference: 0 turns into 8 here, and the caller then stores 8 with the
    // buffer.
    if (saltlen == 0)
        saltlen = kDefaultSaltLen;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(saltlen)));
    if (buf == nullptr)
        return nullptr;
    // A null salt asks for random bytes. The buffer is freed here if drawing them fails, so the
    // caller gets a full salt or null.
    if (salt != nullptr) {
        __builtin_memcpy(buf, salt, static_cast<size_t>(saltlen));
    } else if (RAND_bytes_ex(libctx, buf, static_cast<size_t>(saltlen), 0) <= 0) {
        VARL_free(buf);
        return nullptr;
    }
    return buf;
}

}  // namespace

TAMZEL_ASN1_ITEM(PBEPARAM, PBEPARAM, kPbe)
TAMZEL_ASN1_ITEM(PBE2PARAM, PBE2PARAM, kPbe2)
TAMZEL_ASN1_ITEM(PBKDF2PARAM, PBKDF2PARAM, kPbkdf2)
TAMZEL_ASN1_ITEM(SCRYPT_PARAMS, SCRYPT_PARAMS, kScrypt)

extern "C" {

// Fills an identifier the caller owns and returns 1 or 0. Only the final assignment touches algor,
// so a failure before it leaves the identifier unchanged.
int PKCS5_pbe_set0_algor_ex(X509_ALGOR* algor, int alg, int iter, const unsigned char* salt, int saltlen,
                            VARL_LIBRARY_CONTEXT* libctx) {
    if (saltlen < 0)
        return 0;
    PBEPARAM* pbe = PBEPARAM_create();
    if (pbe == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ASN1_STRING* packed = nullptr;
    unsigned char* sbuf = nullptr;
    // Counts of 0 or less become 2048, while 1 is kept as given.
    if (!ASN1_INTEGER_assign_long(pbe->iter, iter < 1 ? kDefaultIter : iter)) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        goto err;
    }
    sbuf = make_salt(salt, saltlen, libctx);
    if (sbuf == nullptr) {
        // With a salt given and saltlen already checked, only allocation can have failed. Drawing
        // random bytes can fail for other reasons, so no allocation error is recorded in that
        // case.
        if (salt != nullptr)
            ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        goto err;
    }
    // make_salt may have raised saltlen from 0 to 8, so it must be read after that call. pbe->salt
    // owns sbuf from here on.
    ASN1_STRING_adopt(pbe->salt, sbuf, saltlen);
    packed = ASN1_item_pack(pbe, &kPbe, nullptr);
    if (packed == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        goto err;
    }
    // The packed string is a separate encoding, so the structure can go before the identifier is
    // filled.
    PBEPARAM_destroy(pbe);
    pbe = nullptr;
    if (X509_ALGOR_assign(algor, OBJ_nid2obj(alg), V_ASN1_SEQUENCE, packed))
        return 1;
    // The assignment takes packed only when it succeeds; after a failure it still has to be freed
    // here.
    ASN1_STRING_destroy(packed);
    return 0;
err:
    PBEPARAM_destroy(pbe);
    return 0;
}

int PKCS5_pbe_set0_algor_default(X509_ALGOR* algor, int alg, int iter, const unsigned char* salt, int saltlen) {
    return PKCS5_pbe_set0_algor_ex(algor, alg, iter, salt, saltlen, nullptr);
}

X509_ALGOR* PKCS5_pbe_set_ex(int alg, int iter, const unsigned char* salt, int saltlen,
                             VARL_LIBRARY_CONTEXT* libctx) {
    X509_ALGOR* ret = X509_ALGOR_create();
    if (ret == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (PKCS5_pbe_set0_algor_ex(ret, alg, iter, salt, saltlen, libctx))
        return ret;
    X509_ALGOR_destroy(ret);
    return nullptr;
}

X509_ALGOR* PKCS5_pbe_set_default(int alg, int iter, const unsigned char* salt, int saltlen) {
    return PKCS5_pbe_set_ex(alg, iter, salt, saltlen, nullptr);
}

X509_ALGOR* PKCS5_pbkdf2_set_ex(int iter, const unsigned char* salt, int saltlen, int prf_nid, int keylen,
                                VARL_LIBRARY_CONTEXT* libctx) {
    PBKDF2PARAM* kdf = PBKDF2PARAM_create();
    ASN1_OCTET_STRING* osalt = ASN1_OCTET_STRING_create();
    X509_ALGOR* ret = nullptr;
    unsigned char* sbuf = nullptr;
    if (kdf == nullptr || osalt == nullptr)
        goto err;
    // The new parameters already hold an empty salt value: it is filled,
    // not replaced.
    if (kdf->salt == nullptr && (kdf->salt = ASN1_TYPE_create()) == nullptr)
        goto err;
    // The octet string goes into kdf before its bytes exist, so on a later error destroying kdf
    // frees the string and any salt it has adopted.
    ASN1_TYPE_assign(kdf->salt, V_ASN1_OCTET_STRING, osalt);
    // kdf owns the string now; without this reset the error path would free it twice.
    osalt = nullptr;
    sbuf = make_salt(salt, saltlen, libctx);
    if (sbuf == nullptr)
        goto err;
    ASN1_STRING_adopt(kdf->salt->value.octet_string, sbuf, saltlen);
    if (!ASN1_INTEGER_assign_long(kdf->iter, iter < 1 ? kDefaultIter : iter))
        goto err;
    // A keylen of 0 or less, such as the -1 that PKCS5_pbe2_set_iv_ex passes for ciphers other
    // than RC2-CBC, leaves the field out.
    if (keylen > 0) {
        kdf->keylength = ASN1_INTEGER_create();
        if (kdf->keylength == nullptr || !ASN1_INTEGER_assign_long(kdf->keylength, keylen))
            goto err;
    }
    // hmacWithSHA1 is the default of an absent prf: never written.
    if (prf_nid > 0 && prf_nid != kNidHmacSha1) {
        // Reached for 799, for example; 163 and anything below 1 leave prf null.
        kdf->prf = X509_ALGOR_create();
        if (kdf->prf == nullptr || !X509_ALGOR_assign(kdf->prf, OBJ_nid2obj(prf_nid), V_ASN1_NULL, nullptr))
            goto err;
    }
    ret = X509_ALGOR_create();
    if (ret == nullptr)
        goto err;
    ret->algorithm = OBJ_nid2obj(kNidPbkdf2);
    if (ASN1_TYPE_encode_sequence(&kPbkdf2, kdf, &ret->parameter) == nullptr)
        goto err;
    PBKDF2PARAM_destroy(kdf);
    return ret;
// Shared by the failures above: pointers not yet made are null, and osalt is null once kdf has it.
err:
    ASN1_RAISE_AS(__func__, ERR_R_MALLOC_FAILURE);
    ASN1_OCTET_STRING_destroy(osalt);
    PBKDF2PARAM_destroy(kdf);
    X509_ALGOR_destroy(ret);
    return nullptr;
}

X509_ALGOR* PKCS5_pbkdf2_set_default(int iter, const unsigned char* salt, int saltlen, int prf_nid, int keylen) {
    return PKCS5_pbkdf2_set_ex(iter, salt, saltlen, prf_nid, keylen, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(PBEPARAM_create, PBEPARAM_create);
TAMZEL_SLOT(PBEPARAM_destroy, PBEPARAM_destroy);
TAMZEL_SLOT(PBEPARAM_from_der, PBEPARAM_from_der);
TAMZEL_SLOT(PBEPARAM_to_der, PBEPARAM_to_der);
TAMZEL_SLOT(PBEPARAM_item, PBEPARAM_item);
TAMZEL_SLOT(PBE2PARAM_create, PBE2PARAM_create);
TAMZEL_SLOT(PBE2PARAM_destroy, PBE2PARAM_destroy);
TAMZEL_SLOT(PBE2PARAM_from_der, PBE2PARAM_from_der);
TAMZEL_SLOT(PBE2PARAM_to_der, PBE2PARAM_to_der);
TAMZEL_SLOT(PBE2PARAM_item, PBE2PARAM_item);
TAMZEL_SLOT(PBKDF2PARAM_create, PBKDF2PARAM_create);
TAMZEL_SLOT(PBKDF2PARAM_destroy, PBKDF2PARAM_destroy);
TAMZEL_SLOT(PBKDF2PARAM_from_der, PBKDF2PARAM_from_der);
TAMZEL_SLOT(PBKDF2PARAM_to_der, PBKDF2PARAM_to_der);
TAMZEL_SLOT(PBKDF2PARAM_item, PBKDF2PARAM_item);
TAMZEL_SLOT(SCRYPT_PARAMS_create, SCRYPT_PARAMS_create);
TAMZEL_SLOT(SCRYPT_PARAMS_destroy, SCRYPT_PARAMS_destroy);
TAMZEL_SLOT(SCRYPT_PARAMS_from_der, SCRYPT_PARAMS_from_der);
TAMZEL_SLOT(SCRYPT_PARAMS_to_der, SCRYPT_PARAMS_to_der);
TAMZEL_SLOT(SCRYPT_PARAMS_item, SCRYPT_PARAMS_item);
TAMZEL_SLOT(PKCS5_pbe_set0_algor_ex, PKCS5_pbe_set0_algor_ex);
TAMZEL_SLOT(PKCS5_pbe_set0_algor_default, PKCS5_pbe_set0_algor_default);
TAMZEL_SLOT(PKCS5_pbe_set_ex, PKCS5_pbe_set_ex);
TAMZEL_SLOT(PKCS5_pbe_set_default, PKCS5_pbe_set_default);
TAMZEL_SLOT(PKCS5_pbkdf2_set_ex, PKCS5_pbkdf2_set_ex);
TAMZEL_SLOT(PKCS5_pbkdf2_set_default, PKCS5_pbkdf2_set_default);
