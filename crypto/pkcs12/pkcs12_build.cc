// Containers assembled: empty ones, ones around a list of safes, bags and
// safes appended one at a time, and whole containers from a key, its
// certificate and further certificates.
#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/mem.h"
#include "internal/x509_attribute.h"
#include "varnel/evp.h"

namespace {

using tamzel::pkcs12::kNidAes256Cbc;

// PKCS12_init_ex writes this version into each container built here, since the other builders get
// their container through that function.
constexpr int kVersion = 3;

// Appends to *list, made when NULL and dropped again when the append fails;
// false when it did (the element is then the caller's).
bool append_to(VARNEL_PTR_STACK** list, void* element) {
    // Remembers whether this call made the stack. Only then may a failed append release it: a
    // stack the caller brought may already hold earlier elements and has to survive the failure.
    const bool made = *list == nullptr;
    if (made && (*list = VARNEL_sk_create_empty()) == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    // The element is not freed on failure because its type is unknown here; append_bag and
    // PKCS12_append_safe_ex each free theirs with the matching destroy function.
    if (VARNEL_sk_append(*list, element) <= 0) {
        if (made) {
            VARNEL_sk_release(*list);
            *list = nullptr;
        }
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// The bag into *pbags (kept by the caller when pbags is NULL); NULL after
// freeing it when that fails.
PKCS12_SAFEBAG* append_bag(VARNEL_PTR_STACK** pbags, PKCS12_SAFEBAG* bag) {
    // A NULL bag passes straight through, so callers can hand over a constructor's result
    // unchecked. With pbags NULL the bag belongs to the caller alone; otherwise the returned
    // pointer is the one the stack now holds, and freeing it apart from the stack would free it
    // twice.
    if (bag == nullptr || pbags == nullptr)
        return bag;
    if (!append_to(pbags, bag)) {
        PKCS12_SAFEBAG_destroy(bag);
        return nullptr;
    }
    return bag;
}

// Copies the key's attribute of the NID onto the bag; true when it has none.
bool copy_key_attr(PKCS12_SAFEBAG* bag, const EVP_PKEY* key, int nid) {
    // Starting at -1 makes the search begin with the first attribute. Only the first match is
    // copied, and a negative index counts as success because the attribute is optional.
    const int i = EVP_PKEY_attr_find_by_nid(key, nid, -1);
    return i < 0 || X509at_add1_attr(&bag->attrib, EVP_PKEY_attr_at(key, i)) != nullptr;
}

}  // namespace

extern "C" {

// Gives back a container with its version set and authsafes typed as data but not yet filled;
// PKCS12_build_from_safes_ex packs the safes in afterwards. NID_pkcs7_data is the only mode
// accepted, checked before anything is allocated. Each later failure destroys the half-built
// container, so the caller gets a complete one to own or NULL.
PKCS12* PKCS12_init_ex(int mode, VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    if (mode != NID_pkcs7_data) {
        PKCS12_FAIL(PKCS12_R_UNSUPPORTED_PKCS12_MODE);
        return nullptr;
    }
    PKCS12* p12 = PKCS12_create();
    if (p12 == nullptr)
        return nullptr;
    if (p12->version == nullptr || !ASN1_INTEGER_assign_long(p12->version, kVersion)) {
        PKCS12_destroy(p12);
        return nullptr;
    }
    // Made only when PKCS12_create left the field empty, so an authsafes that is already there is
    // neither replaced nor leaked.
    if (p12->authsafes == nullptr && (p12->authsafes = PKCS7_create()) == nullptr) {
        PKCS12_destroy(p12);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    varl_pkcs7_put_libctx(p12->authsafes, ctx);
    if (!varl_pkcs7_set1_propq(p12->authsafes, propq) || !PKCS7_set_type(p12->authsafes, NID_pkcs7_data)) {
        PKCS12_destroy(p12);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return p12;
}

PKCS12* PKCS12_init_default(int mode) { return PKCS12_init_ex(mode, nullptr, nullptr); }

PKCS12* PKCS12_build_from_safes_ex(VARNEL_PTR_STACK* safes, int p7_nid, VARL_LIBRARY_CONTEXT* ctx,
                                   const char* propq) {
    // A p7_nid below 1 stands for plain data, so 0 and -1 both work. A positive value goes on
    // unchanged, and PKCS12_init_ex refuses it unless it is NID_pkcs7_data.
    PKCS12* p12 = PKCS12_init_ex(p7_nid < 1 ? NID_pkcs7_data : p7_nid, ctx, propq);
    if (p12 == nullptr)
        return nullptr;
    // The safes are packed into the container but the stack stays the caller's: PKCS12_create_ex
    // releases its own after this call, whatever the outcome.
    if (!PKCS12_store_authsafes(p12, safes)) {
        PKCS12_destroy(p12);
        PKCS12_FAIL(PKCS12_R_CANT_PACK_STRUCTURE);
        return nullptr;
    }
    return p12;
}

PKCS12* PKCS12_build_from_safes(VARNEL_PTR_STACK* safes, int p7_nid) {
    return PKCS12_build_from_safes_ex(safes, p7_nid, nullptr, nullptr);
}

// Carries the alias and key id stored with the certificate over to the bag, as friendly name and
// local key id. Both are added before the bag reaches *pbags, so a failure in between can destroy
// the bag without leaving a dangling pointer in the stack.
PKCS12_SAFEBAG* PKCS12_append_cert_bag(VARNEL_PTR_STACK** pbags, X509* cert) {
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_make_cert(cert);
    if (bag == nullptr)
        return nullptr;
    int len = 0;
    const unsigned char* alias = X509_alias_text(cert, &len);
    if (alias != nullptr &&
        !PKCS12_SAFEBAG_add_friendly_name_utf8(bag, reinterpret_cast<const char*>(alias), len)) {
        PKCS12_SAFEBAG_destroy(bag);
        return nullptr;
    }
    const unsigned char* keyid = X509_keyid_bytes(cert, &len);
    if (keyid != nullptr && !PKCS12_SAFEBAG_add_local_key_id(bag, keyid, len)) {
        PKCS12_SAFEBAG_destroy(bag);
        return nullptr;
    }
    return append_bag(pbags, bag);
}

// Converts the key to PKCS#8 and wraps that in a bag: plain when key_nid is -1, otherwise
// encrypted under that NID with the password. The caller keeps its key.
PKCS12_SAFEBAG* PKCS12_append_key_bag_ex(VARNEL_PTR_STACK** pbags, EVP_PKEY* key, int key_usage, int iter,
                                         int key_nid, const char* pass, VARL_LIBRARY_CONTEXT* ctx,
                                         const char* propq) {
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    if (p8 == nullptr)
        return nullptr;
    // A usage of 0 means that no attribute is added at all, not one with an empty value.
    if (key_usage != 0 && !PKCS8_add_key_usage_attr(p8, static_cast<unsigned char>(key_usage))) {
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        return nullptr;
    }
    PKCS12_SAFEBAG* bag = nullptr;
    if (key_nid == -1) {
        // The plain bag takes over p8, so p8 is freed here only when no bag was made. Encryption
        // merely reads p8, which is why the other branch frees it on success and failure alike.
        if ((bag = PKCS12_SAFEBAG_create0_p8inf(p8)) == nullptr)
            PKCS8_PRIV_KEY_INFO_destroy(p8);
    } else {
        bag = PKCS12_SAFEBAG_encrypt_key_ex(key_nid, pass, -1, nullptr, 0, iter, p8, ctx, propq);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    }
    return append_bag(pbags, bag);
}

PKCS12_SAFEBAG* PKCS12_append_key_bag(VARNEL_PTR_STACK** pbags, EVP_PKEY* key, int key_usage, int iter,
                                      int key_nid, const char* pass) {
    return PKCS12_append_key_bag_ex(pbags, key, key_usage, iter, key_nid, pass, nullptr, nullptr);
}

PKCS12_SAFEBAG* PKCS12_append_secret_bag(VARNEL_PTR_STACK** pbags, int nid_type, const unsigned char* value,
                                         int len) {
    return append_bag(pbags, PKCS12_SAFEBAG_create_secret(nid_type, V_ASN1_OCTET_STRING, value, len));
}

// Packs the bags into one PKCS7 and appends it to *psafes, making that stack on first use. A
// safe_nid of -1 gives plain data, 0 is replaced by the 40-bit RC2 scheme, and other values
// encrypt under that NID. The bags stay with the caller, who may release them as soon as this
// returns.
int PKCS12_append_safe_ex(VARNEL_PTR_STACK** psafes, VARNEL_PTR_STACK* bags, int safe_nid, int iter,
                          const char* pass, VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    if (psafes == nullptr)
        return 0;
    if (safe_nid == 0)
        safe_nid = PKCS12_NID_PBE_SHA1_RC2_40;
    PKCS7* p7 = safe_nid == -1 ? PKCS12_pack_p7data(bags)
                               : PKCS12_pack_p7encdata_ex(safe_nid, pass, -1, nullptr, 0, iter, bags, ctx, propq);
    if (p7 == nullptr)
        return 0;
    if (!append_to(psafes, p7)) {
        PKCS7_destroy(p7);
        return 0;
    }
    return 1;
}

int PKCS12_append_safe(VARNEL_PTR_STACK** psafes, VARNEL_PTR_STACK* bags, int safe_nid, int iter,
                       const char* pass) {
    return PKCS12_append_safe_ex(psafes, bags, safe_nid, iter, pass, nullptr, nullptr);
}

// Builds up to two safes: certificates first, under nid_cert, then the key. Once the appending
// starts, ok carries the outcome, so a failure skips the remaining steps while the releases still
// run. A key, its certificate and two ca entries give a first safe of three bags and a second of
// one.
PKCS12* PKCS12_create_ex(const char* pass, const char* name, EVP_PKEY* pkey, X509* cert, VARNEL_PTR_STACK* ca,
                         int nid_key, int nid_cert, int iter, int mac_iter, int keytype, VARL_LIBRARY_CONTEXT* ctx,
                         const char* propq) {
    // Zero is replaced here, so the different default that PKCS12_append_safe_ex has for 0 is not
    // reached from this function.
    if (nid_cert == 0)
        nid_cert = kNidAes256Cbc;
    if (nid_key == 0)
        nid_key = kNidAes256Cbc;
    if (iter == 0)
        iter = PKCS12_ITERATIONS_DEFAULT;
    if (mac_iter == 0)
        mac_iter = PKCS12_ITERATIONS_DEFAULT;
    if (pkey == nullptr && cert == nullptr && ca == nullptr) {
        PKCS12_FAIL(PKCS12_R_INVALID_NULL_ARGUMENT);
        return nullptr;
    }
    unsigned char keyid[EVP_MAX_MD_SIZE];
    unsigned int keyidlen = 0;
    // The SHA-1 fingerprint of the certificate becomes the local key id on both bags, which lets a
    // reader pair them. With only one of the two present keyidlen stays 0 and no id is written.
    // Returning directly is fine here because nothing has been allocated yet.
    if (pkey != nullptr && cert != nullptr) {
        if (!X509_check_private_key(cert, pkey) || !X509_fingerprint(cert, EVP_builtin_sha1(), keyid, &keyidlen))
            return nullptr;
    }
    VARNEL_PTR_STACK* bags = nullptr;
    VARNEL_PTR_STACK* safes = nullptr;
    PKCS12* p12 = nullptr;
    bool ok = true;
    if (cert != nullptr) {
        PKCS12_SAFEBAG* bag = PKCS12_append_cert_bag(&bags, cert);
        // The bag is already in the stack, so a failure in these additions must not free it;
        // release_bags below does.
        ok = bag != nullptr && (name == nullptr || PKCS12_SAFEBAG_add_friendly_name_utf8(bag, name, -1)) &&
             (keyidlen == 0 || PKCS12_SAFEBAG_add_local_key_id(bag, keyid, static_cast<int>(keyidlen)));
    }
    for (int i = 0; ok && i < VARNEL_sk_count(ca); i++)
        ok = PKCS12_append_cert_bag(&bags, static_cast<X509*>(VARNEL_sk_value(ca, i))) != nullptr;
    if (ok && VARNEL_sk_count(bags) > 0)
        ok = PKCS12_append_safe_ex(&safes, bags, nid_cert, iter, pass, ctx, propq) == 1;
    tamzel::pkcs12::release_bags(bags);
    // The key needs a stack of its own. Without this reset append_to would add the key bag to the
    // stack just released.
    bags = nullptr;
    if (ok && pkey != nullptr) {
        PKCS12_SAFEBAG* bag = PKCS12_append_key_bag_ex(&bags, pkey, keytype, iter, nid_key, pass, ctx, propq);
        // The safe around the key is packed with -1, as plain data, because nid_key has already
        // decided the encryption of the bag inside it.
        ok = bag != nullptr && copy_key_attr(bag, pkey, PKCS12_NID_CSP_NAME) &&
             copy_key_attr(bag, pkey, PKCS12_NID_LOCAL_KEY_SET) &&
             (name == nullptr || PKCS12_SAFEBAG_add_friendly_name_utf8(bag, name, -1)) &&
             (keyidlen == 0 || PKCS12_SAFEBAG_add_local_key_id(bag, keyid, static_cast<int>(keyidlen))) &&
             PKCS12_append_safe_ex(&safes, bags, -1, iter, pass, ctx, propq) == 1;
        tamzel::pkcs12::release_bags(bags);
    }
    if (ok)
        ok = (p12 = PKCS12_build_from_safes_ex(safes, NID_pkcs7_data, ctx, propq)) != nullptr;
    tamzel::pkcs12::release_safes(safes);
    // The MAC is set last because it is computed over the finished authsafes. A mac_iter of -1
    // leaves the container without one.
    if (ok && mac_iter != -1)
        ok = PKCS12_set_mac(p12, pass, -1, nullptr, 0, mac_iter, nullptr) == 1;
    if (!ok) {
        PKCS12_destroy(p12);
        return nullptr;
    }
    return p12;
}

PKCS12* PKCS12_create_default(const char* pass, const char* name, EVP_PKEY* pkey, X509* cert,
                              VARNEL_PTR_STACK* ca, int nid_key, int nid_cert, int iter, int mac_iter, int keytype) {
    return PKCS12_create_ex(pass, name, pkey, cert, ca, nid_key, nid_cert, iter, mac_iter, keytype, nullptr,
                            nullptr);
}

}  // extern "C"
