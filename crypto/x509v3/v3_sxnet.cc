// Strong extranet ids: a version and per-zone user names.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Row order is encoding order, as an ASN.1 SEQUENCE is ordered: zone first, then user. Swapping
// the rows would change what is read and written.
constexpr auto kIdFields = a::fields<SXNETID>({
    TAMZEL_ASN1_FIELD(SXNETID, zone, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(SXNETID, user, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kId = a::sequence<SXNETID>("SXNETID", kIdFields);

// The ids row is a SEQUENCE OF with SXNETID_item elements, which is why the loops below cast the
// stack entries to SXNETID.
constexpr auto kSxFields = a::fields<SXNET>({
    TAMZEL_ASN1_FIELD(SXNET, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(SXNET, ids, ASN1_FIELD_SEQUENCE_OF, 0, SXNETID_item),
});
constexpr ASN1_ITEM_DEF kSx = a::sequence<SXNET>("SXNET", kSxFields);

// Longest user name in bytes, not counting a NUL: 64 passes, 65 is refused.
constexpr int kMaxUser = 64;

// Each id starts with its own newline, so the text ends without one. A zone that cannot be turned
// into text gives 0, with the earlier lines already written.
int strong_extranet_i2r(const X509V3_EXT_METHOD*, const void* v, BIO* out, int indent) {
    const auto* sx = static_cast<const SXNET*>(v);
    int64_t version = 0;
    // The stored version counts from zero, so version + 1 is shown beside the raw value: 0 prints
    // as "Version: 1 (0x0)". INT32_MAX is excluded because adding one would not fit a 32-bit long.
    if (!ASN1_INTEGER_read_int64(&version, sx->version) || version < INT32_MIN || version >= INT32_MAX)
        BIO_format(out, "%*sVersion: <unsupported>", indent, "");
    else
        BIO_format(out, "%*sVersion: %ld (0x%lX)", indent, "", static_cast<long>(version + 1),
                   static_cast<unsigned long>(version));
    for (int i = 0; i < VARNEL_sk_count(sx->ids); i++) {
        const auto* id = static_cast<const SXNETID*>(VARNEL_sk_value(sx->ids, i));
        char* zone = i2s_ASN1_INTEGER(nullptr, id->zone);
        if (zone == nullptr)
            return 0;
        BIO_format(out, "\n%*sZone: %s, User: ", indent, "", zone);
        VARL_free(zone);
        ASN1_STRING_print_bio(out, id->user);
    }
    return 1;
}

// The name of each pair is the zone number and its value the user; -1 asks for strlen. The first
// successful add allocates sx and later ones extend it, so an empty list returns null.
void* strong_extranet_v2i(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* values) {
    SXNET* sx = nullptr;
    for (int i = 0; i < VARNEL_sk_count(values); i++) {
        const auto* cnf = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, i));
        if (!SXNET_add_id_asc(&sx, cnf->name, cnf->value, -1)) {
            // One bad pair discards the ids gathered so far.
            SXNET_release(sx);
            return nullptr;
        }
    }
    return sx;
}

}  // namespace

X509_ASN1_ITEM(SXNETID, SXNETID, kId)
X509_ASN1_ITEM(SXNET, SXNET, kSx)

extern "C" {

const X509V3_EXT_METHOD varl_v3_SXNetID =
    item_method(143, X509V3_EXT_MULTILINE, SXNET_item, {.v2i = strong_extranet_v2i, .i2r = strong_extranet_i2r});

// Takes over zone on success only; after a 0 return the caller must still free it, as
// SXNET_add_id_asc and SXNET_add_id_ulong do. If *psx is null, a new SXNET is stored there once
// everything has worked.
int SXNET_add_id_INTEGER(SXNET** psx, ASN1_INTEGER* zone, const char* user, int userlen) {
    if (psx == nullptr || zone == nullptr || user == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT);
        return 0;
    }
    if (userlen == -1)
        userlen = static_cast<int>(std::strlen(user));
    if (userlen > kMaxUser || userlen < 0) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_USER_TOO_LONG);
        return 0;
    }
    SXNET* sx = *psx;
    // Decides the cleanup: an SXNET made here is freed on failure, while the caller's stays as it
    // was.
    const bool made = sx == nullptr;
    if (made) {
        if ((sx = SXNET_create()) == nullptr || !ASN1_INTEGER_assign_long(sx->version, 0)) {
            SXNET_release(sx);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    // Keeps added zones unique. The comparison is by number, so "16" and "0x10" collide.
    if (SXNET_find_user_by_zone(sx, zone) != nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_DUPLICATE_ZONE_ID);
        if (made)
            SXNET_release(sx);
        return 0;
    }
    SXNETID* id = SXNETID_create();
    if (id == nullptr || !ASN1_STRING_set(id->user, user, userlen) || !VARNEL_sk_append(sx->ids, id)) {
        SXNETID_release(id);
        if (made)
            SXNET_release(sx);
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Done last, when nothing can fail any more. Any earlier, SXNETID_release on the failure path
    // would free a zone that the caller frees again.
    ASN1_STRING_destroy(id->zone);
    id->zone = zone;
    *psx = sx;
    return 1;
}

int SXNET_add_id_asc(SXNET** psx, const char* zone, const char* user, int userlen) {
    ASN1_INTEGER* izone = zone != nullptr ? s2i_ASN1_INTEGER(nullptr, zone) : nullptr;
    if (izone == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_ERROR_CONVERTING_ZONE);
        return 0;
    }
    if (!SXNET_add_id_INTEGER(psx, izone, user, userlen)) {
        ASN1_STRING_destroy(izone);
        return 0;
    }
    return 1;
}

// Narrows lzone to 32 bits exactly as SXNET_get_id_ulong does, so a zone added here is found
// there.
int SXNET_add_id_ulong(SXNET** psx, unsigned long lzone, const char* user, int userlen) {
    ASN1_INTEGER* izone = ASN1_INTEGER_create();
    if (izone == nullptr || !ASN1_INTEGER_assign_long(izone, static_cast<long>(static_cast<int32_t>(lzone)))) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        ASN1_STRING_destroy(izone);
        return 0;
    }
    if (!SXNET_add_id_INTEGER(psx, izone, user, userlen)) {
        ASN1_STRING_destroy(izone);
        return 0;
    }
    return 1;
}

// The result points into sx, so the caller must not free it. No match and a null argument both
// give null, without an error being queued.
ASN1_OCTET_STRING* SXNET_find_user_by_zone(const SXNET* sx, const ASN1_INTEGER* zone) {
    if (sx == nullptr || zone == nullptr)
        return nullptr;
    for (int i = 0; i < VARNEL_sk_count(sx->ids); i++) {
        const auto* id = static_cast<const SXNETID*>(VARNEL_sk_value(sx->ids, i));
        if (ASN1_INTEGER_compare(id->zone, zone) == 0)
            return id->user;
    }
    return nullptr;
}

ASN1_OCTET_STRING* SXNET_get_id_asc(const SXNET* sx, const char* zone) {
    ASN1_INTEGER* izone = zone != nullptr ? s2i_ASN1_INTEGER(nullptr, zone) : nullptr;
    if (izone == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_ERROR_CONVERTING_ZONE);
        return nullptr;
    }
    ASN1_OCTET_STRING* user = SXNET_find_user_by_zone(sx, izone);
    // user belongs to sx, so it outlives the temporary search key.
    ASN1_STRING_destroy(izone);
    return user;
}

ASN1_OCTET_STRING* SXNET_get_id_ulong(const SXNET* sx, unsigned long lzone) {
    ASN1_INTEGER* izone = ASN1_INTEGER_create();
    if (izone == nullptr || !ASN1_INTEGER_assign_long(izone, static_cast<long>(static_cast<int32_t>(lzone)))) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        ASN1_STRING_destroy(izone);
        return nullptr;
    }
    ASN1_OCTET_STRING* user = SXNET_find_user_by_zone(sx, izone);
    ASN1_STRING_destroy(izone);
    return user;
}

}  // extern "C"
