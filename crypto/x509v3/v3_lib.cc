// The extension method registry: built-in methods in NID order, methods
// registered at run time, and decoding, encoding and editing extensions
// through them.
#include <cstring>

#include "internal/cells.h"
#include "internal/x509v3_impl.h"

namespace {

using namespace tamzel::x509v3;

// Finds the method record for an extension type and uses it to decode, encode, add, replace or
// delete extensions. Lookup goes first to a constant table by binary search and then to a shared
// list of records registered at run time, so a built-in record wins over a registered one with the
// same NID. Decoding and encoding prefer a record's ASN.1 item and fall back on its d2i or i2d
// function. The registered list is created by the first registration and dropped by
// X509V3_EXT_release_all, after which pointers to registered records must no longer be used.
VARNEL_PTR_STACK* gens_i2v(const X509V3_EXT_METHOD* m, const void* v, VARNEL_PTR_STACK* l) {
    return GENERAL_NAMES_to_values(const_cast<X509V3_EXT_METHOD*>(m), static_cast<const GENERAL_NAMES*>(v), l);
}
// Subject and issuer alternative names share gens_i2v for output but are built from configuration
// by different functions, hence one adapter each.
void* san_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) { return v2i_subject_alt(m, c, l); }
void* ian_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) { return v2i_issuer_alt(m, c, l); }
void* nc_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_NAME_CONSTRAINTS(m, c, l);
}
int nc_i2r(const X509V3_EXT_METHOD* m, const void* v, BIO* out, int indent) {
    return name_constraints_print(m, static_cast<const NAME_CONSTRAINTS*>(v), out, indent);
}

// Compares instead of subtracting, so no pair of NIDs can overflow the int result. The registry's
// own lookup does not depend on this order, because it scans the registered list one by one.
int method_compare(const void* const* a, const void* const* b) {
    const int x = static_cast<const X509V3_EXT_METHOD*>(*a)->ext_nid;
    const int y = static_cast<const X509V3_EXT_METHOD*>(*b)->ext_nid;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Methods registered at run time, ordered by NID for lookups.
TAMZEL_CELL(VARNEL_PTR_STACK*, added_methods, nullptr);

}  // namespace

extern "C" {

// The initialisers are positional: NID first, flags second, the ASN.1 item third. Since the item
// is set, X509V3_EXT_decode and do_ext_i2d use it and the null function slots are not reached.
const X509V3_EXT_METHOD varl_v3_subjectAltName = {85, 0, GENERAL_NAMES_item, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, gens_i2v, san_v2i, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD varl_v3_issuerAltName = {86, 0, GENERAL_NAMES_item, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, gens_i2v, ian_v2i, nullptr, nullptr, nullptr};
// Has an i2v converter but a null v2i slot, so the record offers no way to build this extension
// from configuration values.
const X509V3_EXT_METHOD varl_v3_certificateIssuer = {771, 0, GENERAL_NAMES_item, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, gens_i2v, nullptr, nullptr, nullptr, nullptr};
// Fills the i2r slot instead of i2v: name constraints are printed straight to a BIO rather than
// turned into pairs.
const X509V3_EXT_METHOD varl_v3_nameConstraints = {666, 0, NAME_CONSTRAINTS_item, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nc_v2i, nc_i2r, nullptr, nullptr};

}  // extern "C"

namespace {

// Must stay in ascending ext_nid order, because X509V3_EXT_find_by_NID halves this table. An entry
// out of place can become unreachable even though it is listed.
const X509V3_EXT_METHOD* const kStandard[] = {
    &varl_v3_nsCertType,
    &varl_v3_nsBaseUrl,
    &varl_v3_nsRevocationUrl,
    &varl_v3_nsCaRevocationUrl,
    &varl_v3_nsRenewalUrl,
    &varl_v3_nsCaPolicyUrl,
    &varl_v3_nsSslServerName,
    &varl_v3_nsComment,
    &varl_v3_subjectKeyIdentifier,
    &varl_v3_keyUsage,
    &varl_v3_privateKeyUsagePeriod,
    &varl_v3_subjectAltName,
    &varl_v3_issuerAltName,
    &varl_v3_basicConstraints,
    &varl_v3_crlNumber,
    &varl_v3_certificatePolicies,
    &varl_v3_authorityKeyIdentifier,
    &varl_v3_crlDistributionPoints,
    &varl_v3_extendedKeyUsage,
    &varl_v3_deltaCRL,
    &varl_v3_CRLReason,
    &varl_v3_invalidityDate,
    &varl_v3_SXNetID,
    &varl_v3_authorityInfoAccess,
    &varl_v3_sbgp_ipAddrBlock,
    &varl_v3_sbgp_autonomousSysNum,
    &varl_v3_Nonce,
    &varl_v3_CrlID,
    &varl_v3_acceptableResponses,
    &varl_v3_noCheck,
    &varl_v3_archiveCutoff,
    &varl_v3_serviceLocator,
    &varl_v3_subjectInfoAccess,
    &varl_v3_policyConstraints,
    &varl_v3_holdInstructionCode,
    &varl_v3_proxyCertInfo,
    &varl_v3_nameConstraints,
    &varl_v3_policyMappings,
    &varl_v3_inhibitAnyPolicy,
    &varl_v3_issuingDistributionPoint,
    &varl_v3_certificateIssuer,
    &varl_v3_freshestCRL,
    &varl_v3_ct_precert_scts,
    &varl_v3_ct_precert_poison,
    &varl_v3_ct_cert_scts,
    &varl_v3_subjectSignTool,
    &varl_v3_issuerSignTool,
    &varl_v3_tlsfeature,
    &varl_v3_x509ExtAdmission,
};

}  // namespace

extern "C" {

// The list keeps the caller's pointer, not a copy, so the record has to outlive its registration.
// A NID that is already known is accepted, but lookups go on returning the earlier record.
int X509V3_EXT_add(X509V3_EXT_METHOD* method) {
    if (*added_methods == nullptr && (*added_methods = VARNEL_sk_create(method_compare)) == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!VARNEL_sk_append(*added_methods, method)) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// The array ends at a record whose ext_nid is -1. When one registration fails, the records before
// it remain registered.
int X509V3_EXT_add_array(X509V3_EXT_METHOD* methods) {
    for (; methods->ext_nid != -1; methods++)
        if (!X509V3_EXT_add(methods))
            return 0;
    return 1;
}

const X509V3_EXT_METHOD* X509V3_EXT_find_by_NID(int nid) {
    if (nid < 0)
        return nullptr;
    // Searches the half-open range from lo to hi. With 49 entries, NID 86 is found in two probes:
    // index 24 holds a larger NID, so hi becomes 24, and index 12 is the issuer alternative name.
    size_t lo = 0, hi = sizeof(kStandard) / sizeof(kStandard[0]);
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int m = kStandard[mid]->ext_nid;
        if (m == nid)
            return kStandard[mid];
        if (m < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Nothing has been registered yet, or the list was released.
    if (*added_methods == nullptr)
        return nullptr;
    X509V3_EXT_METHOD key{};
    key.ext_nid = nid;
    // The first registered record with the NID wins: the list is kept in
    // registration order and searched from the start.
    for (int i = 0; i < VARNEL_sk_count(*added_methods); i++) {
        auto* m = static_cast<const X509V3_EXT_METHOD*>(VARNEL_sk_value(*added_methods, i));
        if (m->ext_nid == key.ext_nid)
            return m;
    }
    return nullptr;
}

const X509V3_EXT_METHOD* X509V3_EXT_find_for(const X509_EXTENSION* ext) {
    // NID 0 means the object identifier is not known, so such an extension has no method to look
    // up.
    const int nid = OBJ_object_to_nid(ext->object);
    return nid == 0 ? nullptr : X509V3_EXT_find_by_NID(nid);
}

// Registers a copy of an existing record under another NID, so nid_to is handled by the same
// functions as nid_from. The source may be built in or registered.
int X509V3_EXT_add_alias(int nid_to, int nid_from) {
    const X509V3_EXT_METHOD* from = X509V3_EXT_find_by_NID(nid_from);
    if (from == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_EXTENSION_NOT_FOUND);
        return 0;
    }
    auto* m = static_cast<X509V3_EXT_METHOD*>(VARL_malloc(sizeof(X509V3_EXT_METHOD)));
    if (m == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    *m = *from;
    m->ext_nid = nid_to;
    // Marks the copy as heap memory, which tells X509V3_EXT_release_all to free it. Records passed
    // in by callers without this flag are left alone.
    m->ext_flags |= X509V3_EXT_DYNAMIC;
    if (!X509V3_EXT_add(m)) {
        // The list did not take the record, so it is still owned here.
        VARL_free(m);
        return 0;
    }
    return 1;
}

// The built-in table is constant data and needs no setup, so this succeeds without doing anything.
int X509V3_EXT_add_builtin(void) { return 1; }

// Drops all registrations but frees just the records flagged as dynamic. Setting the cell to null
// lets a later X509V3_EXT_add start a new list.
void X509V3_EXT_release_all(void) {
    VARNEL_sk_release_all(*added_methods, [](void* p) {
        auto* m = static_cast<X509V3_EXT_METHOD*>(p);
        if (m->ext_flags & X509V3_EXT_DYNAMIC)
            VARL_free(m);
    });
    *added_methods = nullptr;
}

void* X509V3_EXT_decode(const X509_EXTENSION* ext) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_for(ext);
    if (m == nullptr)
        return nullptr;
    // The decoders advance the pointer they are given, so they get a local copy and the
    // extension's own data pointer stays put.
    const unsigned char* p = ext->value.data;
    if (m->it != nullptr)
        return ASN1_item_decode(nullptr, &p, ext->value.length, tamzel::call(m->it));
    // Null is returned for an unknown type, for a method without a decoder and for a failed decode
    // alike.
    if (m->d2i == nullptr)
        return nullptr;
    return tamzel::call(m->d2i, nullptr, &p, static_cast<long>(ext->value.length));
}

// Works in two modes. Without idx the extension must occur at most once; with idx the call returns
// the next occurrence after *idx, so a caller can walk through duplicates. crit receives 1 or 0
// for a found extension, -1 when there is none and -2 for a duplicate. A null result with crit at
// 0 or 1 therefore means the extension was found but could not be decoded.
void* X509V3_get_decoded(const VARNEL_PTR_STACK* list, int nid, int* crit, int* idx) {
    const X509_EXTENSION* found = nullptr;
    if (list != nullptr) {
        int start = 0;
        // Starting with *idx at -1 searches from 0. If the match is at 2, *idx becomes 2 and the
        // next call starts at 3. Values below -1 are treated as the beginning.
        if (idx != nullptr)
            start = *idx + 1 < 0 ? 0 : *idx + 1;
        for (int i = start; i < VARNEL_sk_count(list); i++) {
            const auto* e = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(list, i));
            if (OBJ_object_to_nid(e->object) != nid)
                continue;
            if (idx != nullptr) {
                *idx = i;
                found = e;
                break;
            }
            // Reached only without idx: a second occurrence makes the request ambiguous, so
            // neither is decoded.
            if (found != nullptr) {
                if (crit != nullptr)
                    *crit = -2;
                return nullptr;
            }
            found = e;
        }
    }
    if (found != nullptr) {
        if (crit != nullptr)
            *crit = found->critical > 0 ? 1 : 0;
        return X509V3_EXT_decode(found);
    }
    // Resetting *idx to -1 tells a walking caller that the occurrences are used up.
    if (idx != nullptr)
        *idx = -1;
    if (crit != nullptr)
        *crit = -1;
    return nullptr;
}

}  // extern "C"

namespace tamzel::x509v3 {

X509_EXTENSION* make_extension(ASN1_OBJECT* obj, int crit, const unsigned char* der, int len) {
    X509_EXTENSION* ext = X509_EXTENSION_create();
    if (ext == nullptr)
        return nullptr;
    ext->object = obj;
    // True is stored as 0xff and false as -1. Readers here test for a value above zero, so -1
    // counts as not critical.
    ext->critical = crit ? 0xff : -1;
    // The bytes are copied into the extension, which is why do_ext_i2d can free its buffer right
    // after this call.
    if (!ASN1_STRING_set(&ext->value, der, len)) {
        X509_EXTENSION_release(ext);
        return nullptr;
    }
    return ext;
}

X509_EXTENSION* do_ext_i2d(const X509V3_EXT_METHOD* m, int nid, int crit, void* value) {
    // Starts as null so that the shared failure path can free it whichever step failed.
    unsigned char* der = nullptr;
    int len;
    if (m->it != nullptr) {
        len = ASN1_item_encode(static_cast<const ASN1_VALUE*>(value), &der, tamzel::call(m->it));
        if (len < 0)
            goto fail;
    } else {
        // The i2d function runs twice: a call with a null output gives the length, a second one
        // fills the buffer. A length below 1 counts as failure.
        if (m->i2d == nullptr || (len = tamzel::call(m->i2d, value, nullptr)) < 1)
            goto fail;
        if ((der = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len)))) == nullptr)
            goto fail;
        // i2d moves p past what it writes, so der keeps the start of the buffer. A second length
        // that differs from the first is rejected.
        unsigned char* p = der;
        if (tamzel::call(m->i2d, value, &p) != len)
            goto fail;
    }
    {
        X509_EXTENSION* ext = make_extension(OBJ_nid2obj(nid), crit, der, len);
        VARL_free(der);
        if (ext == nullptr)
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return ext;
    }
fail:
    VARL_free(der);
    VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// Releases a decoded value by the same preference as decoding: through the item if there is one,
// otherwise through ext_free. With neither, the value is left as it is.
void method_value_free(const X509V3_EXT_METHOD* m, void* value) {
    if (m->it != nullptr)
        ASN1_item_release(static_cast<ASN1_VALUE*>(value), tamzel::call(m->it));
    else if (m->ext_free != nullptr)
        tamzel::call(m->ext_free, value);
}

}  // namespace tamzel::x509v3

extern "C" {

X509_EXTENSION* X509V3_EXT_i2d(int nid, int crit, void* value) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
    if (m == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION);
        return nullptr;
    }
    return do_ext_i2d(m, nid, crit, value);
}

// Returns 1 on success, 0 when the operation is refused or encoding fails, and -1 when changing
// the list fails. The value is only encoded, not stored, so it stays with the caller.
int X509V3_add1_i2d(VARNEL_PTR_STACK** list, int nid, void* value, int crit, unsigned long flags) {
    const unsigned long op = flags & X509V3_ADD_OP_MASK;
    int reason = 0;
    int pos = -1;
    // Appending skips the search and may thus create duplicates. Other operations act on the first
    // extension with this NID.
    if (op != X509V3_ADD_APPEND && *list != nullptr)
        for (int i = 0; i < VARNEL_sk_count(*list); i++)
            if (OBJ_object_to_nid(static_cast<const X509_EXTENSION*>(VARNEL_sk_value(*list, i))->object) == nid) {
                pos = i;
                break;
            }
    if (pos >= 0) {
        if (op == X509V3_ADD_DEFAULT) {
            reason = X509V3_R_EXTENSION_EXISTS;
            goto err;
        }
        if (op == X509V3_ADD_KEEP_EXISTING)
            return 1;
        if (op == X509V3_ADD_DELETE) {
            auto* old = static_cast<X509_EXTENSION*>(VARNEL_sk_delete(*list, pos));
            if (old == nullptr)
                return -1;
            X509_EXTENSION_release(old);
            return 1;
        }
    } else if (op == X509V3_ADD_REPLACE_EXISTING || op == X509V3_ADD_DELETE) {
        reason = X509V3_R_EXTENSION_NOT_FOUND;
        goto err;
    }
    {
        // Encoding comes before any change to the list, so a value that cannot be encoded leaves
        // the list as it was.
        X509_EXTENSION* ext = X509V3_EXT_i2d(nid, crit, value);
        if (ext == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_ERROR_CREATING_EXTENSION);
            return 0;
        }
        if (pos >= 0) {
            auto* old = static_cast<X509_EXTENSION*>(VARNEL_sk_value(*list, pos));
            // The new extension takes over the old position, and the old one is released only once
            // the list no longer refers to it.
            if (VARNEL_sk_set(*list, pos, ext) == nullptr) {
                X509_EXTENSION_release(ext);
                return -1;
            }
            X509_EXTENSION_release(old);
            return 1;
        }
        const bool created = *list == nullptr;
        if (created && (*list = VARNEL_sk_create_empty()) == nullptr) {
            X509_EXTENSION_release(ext);
            return -1;
        }
        if (!VARNEL_sk_append(*list, ext)) {
            X509_EXTENSION_release(ext);
            // A list created by this call is removed again and *list returns to null; a list the
            // caller already had is kept.
            if (created) {
                VARNEL_sk_release(*list);
                *list = nullptr;
            }
            return -1;
        }
        return 1;
    }
err:
    // The silent flag suppresses just the "exists" and "not found" errors set above. Encoding
    // errors are raised regardless.
    if (!(flags & X509V3_ADD_SILENT))
        VARL_RAISE(ERR_LIB_X509V3, reason);
    return 0;
}

}  // extern "C"
