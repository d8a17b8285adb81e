// A container read back: the password chosen by the MAC, every safe walked
// for the first key and the certificates, and the certificate that matches
// the key picked out of them.
#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/mem.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

// Opens a container and hands back its private key, the matching certificate and the remaining
// certificates. PKCS12_parse first settles the password through the MAC, because the walk decrypts
// with it. walk_safes then unpacks each safe and walk_bags its bags, both filling one shared Walk.
// Matching waits until the walk is over, since a certificate may come before its key. On failure,
// whatever was gathered is released.
constexpr int kReasonLeftAsIs = 156;

// What the walk needs and where its findings go. A null pkey or certs means the caller does not
// want that kind, and its bags are skipped.
struct Walk {
    const char* pass;
    EVP_PKEY** pkey;
    VARNEL_PTR_STACK* certs;
    VARL_LIBRARY_CONTEXT* libctx;
    const char* propq;
};

// -1 asks for the length of NUL-terminated text. An empty password thus stays a non-null pointer,
// distinct from the NULL password with length 0.
int pass_arg(const char* pass) { return pass != nullptr ? -1 : 0; }

// p8 stays with the caller; the new key belongs to whoever owns *w.pkey.
bool take_key(Walk& w, const PKCS8_PRIV_KEY_INFO* p8) {
    *w.pkey = EVP_PKEY_from_PKCS8_ex(p8, w.libctx, w.propq);
    return *w.pkey != nullptr;
}

// A certificate with the key id and alias its bag's attributes give.
bool take_cert(Walk& w, const PKCS12_SAFEBAG* bag) {
    X509* x = PKCS12_SAFEBAG_extract_cert(bag);
    if (x == nullptr)
        return false;
    const ASN1_TYPE* id = PKCS12_SAFEBAG_find_attr(bag, PKCS12_NID_LOCAL_KEY_ID);
    bool ok = true;
    if (id != nullptr && id->type == V_ASN1_OCTET_STRING && id->value.octet_string != nullptr)
        ok = X509_set1_keyid_bytes(x, id->value.octet_string->data, id->value.octet_string->length) == 1;
    char* name = ok ? PKCS12_SAFEBAG_friendly_name_utf8(bag) : nullptr;
    if (name != nullptr) {
        ok = X509_set1_alias_text(x, reinterpret_cast<const unsigned char*>(name), -1) == 1;
        VARL_free(name);
    }
    // A successful append passes the certificate to the list; on any failure it is still owned
    // here and released.
    if (ok && VARNEL_sk_append(w.certs, x) > 0)
        return true;
    X509_release(x);
    return false;
}

// Returns false at the first bag that fails. Only the first key is taken: once *w.pkey is set,
// later key bags are not even decrypted.
bool walk_bags(Walk& w, const VARNEL_PTR_STACK* bags) {
    for (int i = 0; i < VARNEL_sk_count(bags); i++) {
        const auto* bag = static_cast<const PKCS12_SAFEBAG*>(VARNEL_sk_value(bags, i));
        switch (PKCS12_SAFEBAG_type_nid(bag)) {
        case PKCS12_NID_KEY_BAG:
            if (w.pkey != nullptr && *w.pkey == nullptr && !take_key(w, PKCS12_SAFEBAG_view_key_info(bag)))
                return false;
            break;
        case PKCS12_NID_SHROUDED_KEY_BAG:
            if (w.pkey != nullptr && *w.pkey == nullptr) {
                PKCS8_PRIV_KEY_INFO* p8 =
                    PKCS12_SAFEBAG_decrypt_key_ex(bag, w.pass, pass_arg(w.pass), w.libctx, w.propq);
                const bool ok = p8 != nullptr && take_key(w, p8);
                // The decrypted key info is owned here, unlike the one viewed inside a plain key
                // bag above, so it is destroyed once the key is made.
                PKCS8_PRIV_KEY_INFO_destroy(p8);
                if (!ok)
                    return false;
            }
            break;
        case PKCS12_NID_CERT_BAG:
            if (w.certs != nullptr && PKCS12_SAFEBAG_bag_nid(bag) == PKCS12_NID_X509_CERT && !take_cert(w, bag))
                return false;
            break;
        // Nested safe contents are walked with the same Walk, so a key found inside also counts as
        // the first.
        case PKCS12_NID_SAFE_CONTENTS_BAG:
            if (!walk_bags(w, PKCS12_SAFEBAG_view_safes(bag)))
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Content infos that are neither plain data nor password-encrypted are skipped without failing.
// Each bag list is released right after its walk, and the first failure ends the loop.
bool walk_safes(Walk& w, const PKCS12* p12) {
    VARNEL_PTR_STACK* safes = PKCS12_unpack_authsafes(p12);
    if (safes == nullptr)
        return false;
    bool ok = true;
    for (int i = 0; ok && i < VARNEL_sk_count(safes); i++) {
        auto* p7 = static_cast<PKCS7*>(VARNEL_sk_value(safes, i));
        VARNEL_PTR_STACK* bags = nullptr;
        const int nid = tamzel::pkcs12::nid_of(p7);
        if (nid == NID_pkcs7_data)
            bags = PKCS12_unpack_p7data(p7);
        else if (nid == NID_pkcs7_encrypted)
            bags = PKCS12_open_p7encdata(p7, w.pass, pass_arg(w.pass));
        else
            continue;
        ok = bags != nullptr && walk_bags(w, bags);
        tamzel::pkcs12::release_bags(bags);
    }
    tamzel::pkcs12::release_safes(safes);
    return ok;
}

// The password the MAC accepts: for a NULL or empty one, no MAC or the
// NULL password, else the empty string. Failed tries leave no errors when
// a later one succeeds.
bool choose_password(PKCS12* p12, const char** pass) {
    // A non-empty password has to pass the MAC, so a container without one is refused here.
    if (*pass != nullptr && **pass != '\0') {
        if (PKCS12_verify_mac(p12, *pass, -1))
            return true;
        PKCS12_FAIL(PKCS12_R_MAC_VERIFY_FAILURE);
        return false;
    }
    ERR_place_mark();
    if (!PKCS12_has_mac(p12) || PKCS12_verify_mac(p12, nullptr, 0)) {
        *pass = nullptr;
    } else if (PKCS12_verify_mac(p12, "", 0)) {
        *pass = "";
    } else {
        // Drops the mark but keeps the errors of both failed tries beneath the final one.
        ERR_drop_last_mark();
        PKCS12_FAIL(PKCS12_R_MAC_VERIFY_FAILURE);
        return false;
    }
    ERR_unwind_to_mark();
    return true;
}

void release_certs(VARNEL_PTR_STACK* certs) {
    VARNEL_sk_release_all(certs, [](void* x) { X509_release(static_cast<X509*>(x)); });
}

}  // namespace

extern "C" {

// Returns 1 with results the caller owns, or 0 with none. Any output may be null. If no
// certificate matches the key, or no key was asked for, *cert stays null and the call still
// succeeds.
int PKCS12_parse(PKCS12* p12, const char* pass, EVP_PKEY** pkey, X509** cert, VARNEL_PTR_STACK** ca) {
    if (pkey != nullptr)
        *pkey = nullptr;
    if (cert != nullptr)
        *cert = nullptr;
    if (p12 == nullptr) {
        PKCS12_FAIL(PKCS12_R_INVALID_NULL_PKCS12_POINTER);
        return 0;
    }
    if (!choose_password(p12, &pass))
        return 0;
    Walk w{pass, pkey, nullptr, tamzel::pkcs12::libctx_of(p12), tamzel::pkcs12::propq_of(p12)};
    if ((cert != nullptr || ca != nullptr) && (w.certs = VARNEL_sk_create_empty()) == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Remembers the state of the caller's list for the cleanup: if it held 2 certificates and 3
    // were added before a failure, popping stops at 2.
    const bool ca_made = ca != nullptr && *ca == nullptr;
    const int ca_before = ca != nullptr ? VARNEL_sk_count(*ca) : 0;
    bool ok = walk_safes(w, p12);
    if (!ok) {
        const uint32_t e = ERR_peek_newest_code();
        // An EVP error, or one with the reason kept in kReasonLeftAsIs, stays the newest; anything
        // else gets a parse error on top.
        if (ERR_LIBRARY_ID(e) != ERR_LIB_EVP && ERR_REASON_ID(e) != kReasonLeftAsIs)
            PKCS12_FAIL(PKCS12_R_PARSE_ERROR);
    }
    // Taking from the front keeps the container's order in *ca, and each certificate is owned by x
    // until placed.
    while (ok && VARNEL_sk_count(w.certs) > 0) {
        auto* x = static_cast<X509*>(VARNEL_sk_shift(w.certs));
        if (pkey != nullptr && *pkey != nullptr && cert != nullptr && *cert == nullptr) {
            // A certificate that does not match is expected here, so the errors of the check are
            // discarded.
            ERR_place_mark();
            if (X509_check_private_key(x, *pkey)) {
                *cert = x;
                // Clearing x marks the certificate as handed out, which keeps it from also going
                // into *ca.
                x = nullptr;
            }
            ERR_unwind_to_mark();
        }
        if (x == nullptr)
            continue;
        if (ca == nullptr) {
            X509_release(x);
        } else if ((*ca == nullptr && (*ca = VARNEL_sk_create_empty()) == nullptr) || VARNEL_sk_append(*ca, x) <= 0) {
            X509_release(x);
            PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
            ok = false;
        }
    }
    release_certs(w.certs);
    if (ok)
        return 1;
    // Nothing stays behind: the key, the certificate and what was added.
    if (pkey != nullptr) {
        EVP_PKEY_release(*pkey);
        *pkey = nullptr;
    }
    if (cert != nullptr) {
        X509_release(*cert);
        *cert = nullptr;
    }
    if (ca != nullptr && *ca != nullptr) {
        while (VARNEL_sk_count(*ca) > ca_before)
            X509_release(static_cast<X509*>(VARNEL_sk_pop(*ca)));
        // Only a list created by this call is freed; the caller's own list survives with its
        // earlier entries.
        if (ca_made) {
            VARNEL_sk_release(*ca);
            *ca = nullptr;
        }
    }
    return 0;
}

}  // extern "C"
