// Extensions whose value is one primitive or a small record: basic
// constraints, the named-bit strings (key usage, Netscape type), extended key
// usage, CRL reasons, key identifiers and the string extensions (RFC 5280
// 4.2.1 and 5.3.1).
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Defines the ASN.1 layouts, name tables and method records for a set of small certificate and CRL
// extensions, with the conversions between their decoded values and text. Each X509V3_EXT_METHOD
// record ties an item to thin untyped adapters, which cast and call the typed functions further
// down. Table-driven methods carry their name table in usr_data, and the shared bit-string and
// enumeration code reads it from there. Functions that parse text return a new object owned by the
// caller, or null after freeing what they had built.
constexpr auto kBconsFields = a::fields<BASIC_CONSTRAINTS>({
    TAMZEL_ASN1_FIELD(BASIC_CONSTRAINTS, ca, ASN1_FIELD_OPTIONAL, 0, ASN1_FBOOLEAN_item),
    TAMZEL_ASN1_FIELD(BASIC_CONSTRAINTS, pathlen, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kBcons = a::sequence<BASIC_CONSTRAINTS>("BASIC_CONSTRAINTS", kBconsFields);

// Gives the field table a member to refer to. The extended key usage functions below work on the
// bare stack, not on this struct.
struct ObjectList {
    VARNEL_PTR_STACK* objects;
};
constexpr auto kEkuFields = a::fields<ObjectList>(
    {TAMZEL_ASN1_FIELD(ObjectList, objects, ASN1_FIELD_SEQUENCE_OF, 0, ASN1_OBJECT_item)});
constexpr ASN1_ITEM_DEF kEku = a::wrapper("EXTENDED_KEY_USAGE", kEkuFields);

// Bit numbers follow ASN.1 order, where bit 0 is the top bit of the first byte. digitalSignature
// with keyCertSign sets bits 0 and 5, giving 0x80 | 0x04 = 0x84; decipherOnly, bit 8, needs a
// second byte. The loops stop at the null lname, not at the -1, so the last row must stay.
constexpr BIT_NAME_ROW kKeyUsageBits[] = {
    {0, "Digital Signature", "digitalSignature"},
    {1, "Non Repudiation", "nonRepudiation"},
    {2, "Key Encipherment", "keyEncipherment"},
    {3, "Data Encipherment", "dataEncipherment"},
    {4, "Key Agreement", "keyAgreement"},
    {5, "Certificate Sign", "keyCertSign"},
    {6, "CRL Sign", "cRLSign"},
    {7, "Encipher Only", "encipherOnly"},
    {8, "Decipher Only", "decipherOnly"},
    {-1, nullptr, nullptr},
};

constexpr BIT_NAME_ROW kNsCertTypeBits[] = {
    {0, "SSL Client", "client"},
    {1, "SSL Server", "server"},
    {2, "S/MIME", "email"},
    {3, "Object Signing", "objsign"},
    {4, "Unused", "reserved"},
    {5, "SSL CA", "sslCA"},
    {6, "S/MIME CA", "emailCA"},
    {7, "Object Signing CA", "objCA"},
    {-1, nullptr, nullptr},
};

// Value 7 has no row because RFC 5280 leaves it unused. ENUMERATED_to_text_by_table finds no match
// for it and uses the generic number text instead.
constexpr ENUM_NAME_ROW kCrlReasons[] = {
    {0, "Unspecified", "unspecified"},
    {1, "Key Compromise", "keyCompromise"},
    {2, "CA Compromise", "CACompromise"},
    {3, "Affiliation Changed", "affiliationChanged"},
    {4, "Superseded", "superseded"},
    {5, "Cessation Of Operation", "cessationOfOperation"},
    {6, "Certificate Hold", "certificateHold"},
    {8, "Remove From CRL", "removeFromCRL"},
    {9, "Privilege Withdrawn", "privilegeWithdrawn"},
    {10, "AA Compromise", "AACompromise"},
    {-1, nullptr, nullptr},
};

// Method slots take untyped values; these give each typed operation its slot.
VARNEL_PTR_STACK* bcons_i2v(const X509V3_EXT_METHOD* m, const void* v, VARNEL_PTR_STACK* l) {
    return BASIC_CONSTRAINTS_to_values(m, static_cast<const BASIC_CONSTRAINTS*>(v), l);
}
void* bcons_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_BASIC_CONSTRAINTS(m, c, l);
}
VARNEL_PTR_STACK* bits_i2v(const X509V3_EXT_METHOD* m, const void* v, VARNEL_PTR_STACK* l) {
    return BIT_STRING_to_values(m, static_cast<const ASN1_BIT_STRING*>(v), l);
}
void* bits_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_ASN1_BIT_STRING(m, c, l);
}
VARNEL_PTR_STACK* eku_i2v(const X509V3_EXT_METHOD* m, const void* v, VARNEL_PTR_STACK* l) {
    return EXTENDED_KEY_USAGE_to_values(m, static_cast<const EXTENDED_KEY_USAGE*>(v), l);
}
void* eku_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) {
    return v2i_EXTENDED_KEY_USAGE(m, c, l);
}
char* enum_i2s(const X509V3_EXT_METHOD* m, const void* v) {
    return ENUMERATED_to_text_by_table(m, static_cast<const ASN1_ENUMERATED*>(v));
}
char* hex_i2s(const X509V3_EXT_METHOD* m, const void* v) {
    return OCTET_STRING_to_hex_text(m, static_cast<const ASN1_OCTET_STRING*>(v));
}
// Reading accepts the words "hash" and "none" as well as hex, while printing through hex_i2s gives
// hex only.
void* skid_s2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const char* t) { return s2i_skey_id(m, c, t); }
char* ia5_i2s(const X509V3_EXT_METHOD* m, const void* v) {
    return i2s_ASN1_IA5STRING(m, static_cast<const ASN1_IA5STRING*>(v));
}
void* ia5_s2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const char* t) { return s2i_ASN1_IA5STRING(m, c, t); }
char* utf8_i2s(const X509V3_EXT_METHOD* m, const void* v) {
    return i2s_ASN1_UTF8STRING(m, static_cast<const ASN1_UTF8STRING*>(v));
}
void* utf8_s2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const char* t) { return s2i_ASN1_UTF8STRING(m, c, t); }

// A null method or one without a table yields null. Both bit-string loops treat that as an empty
// table: printing adds nothing and parsing rejects every name. The cast is unchecked, so a method
// using these functions must carry BIT_NAME_ROW rows.
const BIT_NAME_ROW* bit_table(const X509V3_EXT_METHOD* m) {
    return m != nullptr ? static_cast<const BIT_NAME_ROW*>(m->usr_data) : nullptr;
}

// ASN.1 strings carry a length and need not end in a zero byte, so one extra byte is allocated for
// the terminator. A zero byte inside the data is copied too, and C string functions will stop
// there. s must not be null.
char* copy_string(const ASN1_STRING* s) {
    char* out = static_cast<char*>(VARL_malloc(static_cast<size_t>(s->length) + 1));
    if (out == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    std::memcpy(out, s->data, static_cast<size_t>(s->length));
    out[s->length] = '\0';
    return out;
}

}  // namespace

X509_ASN1_ITEM(BASIC_CONSTRAINTS, BASIC_CONSTRAINTS, kBcons)
X509_ASN1_ITEM(EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE, kEku)

extern "C" {

const X509V3_EXT_METHOD varl_v3_basicConstraints =
    item_method(87, 0, BASIC_CONSTRAINTS_item, {.i2v = bcons_i2v, .v2i = bcons_v2i});
// Shares its adapters with varl_v3_nsCertType; only the name table tells the two apart.
const X509V3_EXT_METHOD varl_v3_keyUsage =
    item_method(83, 0, ASN1_BIT_STRING_item, {.i2v = bits_i2v, .v2i = bits_v2i}, kKeyUsageBits);
const X509V3_EXT_METHOD varl_v3_nsCertType =
    item_method(71, 0, ASN1_BIT_STRING_item, {.i2v = bits_i2v, .v2i = bits_v2i}, kNsCertTypeBits);
const X509V3_EXT_METHOD varl_v3_extendedKeyUsage =
    item_method(126, 0, EXTENDED_KEY_USAGE_item, {.i2v = eku_i2v, .v2i = eku_v2i});
// Uses the extended key usage item and adapters because its value is likewise a list of object
// identifiers.
const X509V3_EXT_METHOD varl_v3_acceptableResponses =
    item_method(368, 0, EXTENDED_KEY_USAGE_item, {.i2v = eku_i2v, .v2i = eku_v2i});
// Only printing is provided: there is no s2i or v2i here to build a reason from text. Its table
// holds ENUM_NAME_ROW rows, so it must not be paired with the bit-string adapters.
const X509V3_EXT_METHOD varl_v3_CRLReason = item_method(141, 0, ASN1_ENUMERATED_item, {.i2s = enum_i2s}, kCrlReasons);
const X509V3_EXT_METHOD varl_v3_subjectKeyIdentifier =
    item_method(82, 0, ASN1_OCTET_STRING_item, {.i2s = hex_i2s, .s2i = skid_s2i});

// One pair of conversions serves all the IA5String extensions below, which differ only in their
// numbers.
constexpr TextForms kIa5 = {.i2s = ia5_i2s, .s2i = ia5_s2i};
const X509V3_EXT_METHOD varl_v3_nsBaseUrl = item_method(72, 0, ASN1_IA5STRING_item, kIa5);
const X509V3_EXT_METHOD varl_v3_nsRevocationUrl = item_method(73, 0, ASN1_IA5STRING_item, kIa5);
const X509V3_EXT_METHOD varl_v3_nsCaRevocationUrl = item_method(74, 0, ASN1_IA5STRING_item, kIa5);
const X509V3_EXT_METHOD varl_v3_nsRenewalUrl = item_method(75, 0, ASN1_IA5STRING_item, kIa5);
const X509V3_EXT_METHOD varl_v3_nsCaPolicyUrl = item_method(76, 0, ASN1_IA5STRING_item, kIa5);
const X509V3_EXT_METHOD varl_v3_nsSslServerName = item_method(77, 0, ASN1_IA5STRING_item, kIa5);
const X509V3_EXT_METHOD varl_v3_nsComment = item_method(78, 0, ASN1_IA5STRING_item, kIa5);
const X509V3_EXT_METHOD varl_v3_subjectSignTool =
    item_method(1007, 0, ASN1_UTF8STRING_item, {.i2s = utf8_i2s, .s2i = utf8_s2i});

VARNEL_PTR_STACK* BASIC_CONSTRAINTS_to_values(const X509V3_EXT_METHOD*, const BASIC_CONSTRAINTS* bcons,
                                              VARNEL_PTR_STACK* list) {
    // The list is passed by address so that the helpers can replace it. Callers must go on with
    // the returned pointer, not the one they passed in.
    X509V3_append_bool("CA", bcons->ca, &list);
    X509V3_append_int("pathlen", bcons->pathlen, &list);
    return list;
}

// Accepts "CA" and "pathlen" in any order, matched exactly and with case. An empty list gives the
// default object, and any unknown name or bad value discards the whole result.
BASIC_CONSTRAINTS* v2i_BASIC_CONSTRAINTS(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* list) {
    BASIC_CONSTRAINTS* bcons = BASIC_CONSTRAINTS_create();
    if (bcons == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        const char* name = e->name != nullptr ? e->name : "";
        bool ok;
        if (std::strcmp(name, "CA") == 0) {
            int flag = 0;
            ok = X509V3_get_value_bool(e, &flag) != 0;
            bcons->ca = flag;
        } else if (std::strcmp(name, "pathlen") == 0) {
            // A repeated pathlen replaces the earlier one, which is freed first so that it does
            // not leak. Clearing the pointer keeps the release below from freeing it twice if the
            // new value fails to parse.
            ASN1_INTEGER_destroy(bcons->pathlen);
            bcons->pathlen = nullptr;
            ok = X509V3_value_to_integer(e, &bcons->pathlen) != 0;
        } else {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "name=%s, value=%s", name,
                            e->value != nullptr ? e->value : "(null)");
            ok = false;
        }
        if (!ok) {
            BASIC_CONSTRAINTS_release(bcons);
            return nullptr;
        }
    }
    return bcons;
}

VARNEL_PTR_STACK* BIT_STRING_to_values(const X509V3_EXT_METHOD* method, const ASN1_BIT_STRING* bits,
                                       VARNEL_PTR_STACK* list) {
    // Names come out in table order, each as an entry with a null value. Set bits that have no row
    // are left out.
    for (const BIT_NAME_ROW* row = bit_table(method); row != nullptr && row->lname != nullptr; row++)
        if (ASN1_BIT_STRING_test_bit(bits, row->bitnum))
            X509V3_append_value(row->lname, nullptr, &list);
    return list;
}

// Sets one bit for each listed name and ignores the entries' values. Naming a bit twice has no
// further effect.
ASN1_BIT_STRING* v2i_ASN1_BIT_STRING(const X509V3_EXT_METHOD* method, X509V3_CTX*, const VARNEL_PTR_STACK* list) {
    ASN1_BIT_STRING* bs = ASN1_BIT_STRING_create();
    if (bs == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        const char* name = e->name != nullptr ? e->name : "";
        const BIT_NAME_ROW* row = bit_table(method);
        // Either the short or the long name matches, so "keyCertSign" and "Certificate Sign" both
        // select bit 5. Case matters.
        while (row != nullptr && row->lname != nullptr && std::strcmp(row->sname, name) != 0 &&
               std::strcmp(row->lname, name) != 0)
            row++;
        // The search ended at the closing row or had no table. One unknown name rejects the whole
        // list, so a misspelt usage is not silently dropped.
        if (row == nullptr || row->lname == nullptr) {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_UNKNOWN_BIT_STRING_ARGUMENT, "%s", name);
            ASN1_BIT_STRING_destroy(bs);
            return nullptr;
        }
        if (!ASN1_BIT_STRING_set_bit(bs, row->bitnum, 1)) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            ASN1_BIT_STRING_destroy(bs);
            return nullptr;
        }
    }
    return bs;
}

VARNEL_PTR_STACK* EXTENDED_KEY_USAGE_to_values(const X509V3_EXT_METHOD*, const EXTENDED_KEY_USAGE* eku,
                                               VARNEL_PTR_STACK* list) {
    // The same buffer is used for every object, so its text is valid only until the next pass.
    char buf[80];
    for (int i = 0; i < VARNEL_sk_count(eku); i++) {
        OBJ_object_to_text(buf, sizeof buf, static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(eku, i)), 0);
        X509V3_append_value(nullptr, buf, &list);
    }
    return list;
}

EXTENDED_KEY_USAGE* v2i_EXTENDED_KEY_USAGE(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* list) {
    EXTENDED_KEY_USAGE* eku = VARNEL_sk_new_reserve(nullptr, VARNEL_sk_count(list));
    if (eku == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        // A bare item such as serverAuth arrives as a name with no value, so the name is used.
        // When an entry has both, the value is the identifier and the name is ignored.
        const char* text = e->value != nullptr ? e->value : e->name;
        ASN1_OBJECT* obj = text != nullptr ? OBJ_txt2obj(text, 0) : nullptr;
        // The list owns obj only after a successful append. Bad text and a failed append share
        // this path and the same error code.
        if (obj == nullptr || !VARNEL_sk_append(eku, obj)) {
            ASN1_OBJECT_destroy(obj);
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s",
                            text != nullptr ? text : "(null)");
            EXTENDED_KEY_USAGE_release(eku);
            return nullptr;
        }
    }
    return eku;
}

char* ENUMERATED_to_text_by_table(const X509V3_EXT_METHOD* method, const ASN1_ENUMERATED* e) {
    // Values wider than four bytes find no row.
    const long v = e->length > 4 ? -1 : ASN1_ENUMERATED_value(e);
    // The closing row also has value -1, but the loop tests lname first, so a value of -1 never
    // matches it.
    const auto* row = method != nullptr ? static_cast<const ENUM_NAME_ROW*>(method->usr_data) : nullptr;
    for (; row != nullptr && row->lname != nullptr; row++)
        if (row->value == v) {
            char* text = VARL_strdup(row->lname);
            if (text == nullptr)
                VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return text;
        }
    // Reached when no row matches, so an unknown reason still gets a printable form. The cast is
    // there because the fallback takes a method that is not const.
    return i2s_ASN1_ENUMERATED(const_cast<X509V3_EXT_METHOD*>(method), e);
}

// Hands over the newly made text, which the caller must free.
char* OCTET_STRING_to_hex_text(const X509V3_EXT_METHOD*, const ASN1_OCTET_STRING* oct) {
    char* text = VARNEL_bytes_to_hex(oct->data, oct->length);
    if (text == nullptr)
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    return text;
}

ASN1_OCTET_STRING* s2i_ASN1_OCTET_STRING(const X509V3_EXT_METHOD*, X509V3_CTX*, const char* text) {
    long len = 0;
    unsigned char* bytes = VARNEL_hex_to_bytes(text, &len);
    // Nothing is raised here, so any detail about bad hex has to come from the converter.
    if (bytes == nullptr)
        return nullptr;
    ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_create();
    if (oct == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        VARL_free(bytes);
        return nullptr;
    }
    const int ok = ASN1_STRING_set(oct, bytes, static_cast<int>(len));
    // The decoded bytes are only a source for the octet string and are freed on both outcomes,
    // before the result is tested.
    VARL_free(bytes);
    if (!ok) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        ASN1_OCTET_STRING_destroy(oct);
        return nullptr;
    }
    return oct;
}

// Chooses among three forms: "none" gives an empty octet string, "hash" derives the identifier
// from the subject's public key, and other text is read as hex. Null is kept for failure, which is
// why "none" still returns an object.
ASN1_OCTET_STRING* s2i_skey_id(const X509V3_EXT_METHOD* method, X509V3_CTX* ctx, const char* text) {
    if (text != nullptr && std::strcmp(text, "none") == 0) {
        ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_create();
        if (oct == nullptr)
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return oct;
    }
    if (text == nullptr || std::strcmp(text, "hash") != 0)
        return s2i_ASN1_OCTET_STRING(method, ctx, text != nullptr ? text : "");
    // A test context may have no key to hash, so an empty string stands in for the result.
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST)) {
        ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_create();
        if (oct == nullptr)
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return oct;
    }
    // The certificate is preferred over the request when the context holds both. With neither, or
    // with no context, the error at the end is raised.
    if (ctx != nullptr && ctx->subject_cert != nullptr)
        return varl_x509_pubkey_hash(X509_get0_pubkey_info(ctx->subject_cert));
    if (ctx != nullptr && ctx->subject_req != nullptr)
        return varl_x509_pubkey_hash(X509_REQ_get0_pubkey_info(ctx->subject_req));
    VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS);
    return nullptr;
}

// Hashes only the contents of the key's BIT STRING, without the algorithm identifier or the tag
// and length. This is the SHA-1 key identifier method of RFC 5280, so the result is 20 bytes long.
ASN1_OCTET_STRING* varl_x509_pubkey_hash(const X509_PUBKEY* pubkey) {
    if (pubkey == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_PUBLIC_KEY);
        return nullptr;
    }
    VARL_LIBRARY_CONTEXT* libctx = nullptr;
    const char* propq = nullptr;
    // The digest is fetched with the library context and property query that belong to the key, so
    // both are served by the same configuration.
    if (!X509_PUBKEY_peek_libctx(&libctx, &propq, pubkey))
        return nullptr;
    EVP_MD* md = EVP_MD_obtain(libctx, "SHA1", propq);
    if (md == nullptr)
        return nullptr;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const ASN1_BIT_STRING* bits = pubkey->public_key;
    // A key without a bit string leaves ok at 0 and skips the digest call.
    const int ok = bits != nullptr && EVP_DigestOneShot(bits->data, static_cast<size_t>(bits->length), digest, &n,
                                                        md, nullptr);
    // Released before ok is tested, so neither path leaks the fetched digest.
    EVP_MD_release(md);
    if (!ok)
        return nullptr;
    ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_create();
    if (oct == nullptr || !ASN1_OCTET_STRING_assign(oct, digest, static_cast<int>(n))) {
        ASN1_OCTET_STRING_destroy(oct);
        return nullptr;
    }
    return oct;
}

char* i2s_ASN1_IA5STRING(const X509V3_EXT_METHOD*, const ASN1_IA5STRING* s) {
    // Null or empty strings give null with no error raised, unlike i2s_ASN1_UTF8STRING, which
    // raises one for the same input.
    if (s == nullptr || s->length == 0)
        return nullptr;
    return copy_string(s);
}

// Stores the text as given and does not check that its characters belong to the IA5 set.
ASN1_IA5STRING* s2i_ASN1_IA5STRING(const X509V3_EXT_METHOD*, X509V3_CTX*, const char* text) {
    if (text == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT);
        return nullptr;
    }
    ASN1_IA5STRING* s = ASN1_IA5STRING_create();
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!ASN1_STRING_set(s, text, static_cast<int>(std::strlen(text)))) {
        ASN1_IA5STRING_destroy(s);
        return nullptr;
    }
    return s;
}

char* i2s_ASN1_UTF8STRING(const X509V3_EXT_METHOD*, const ASN1_UTF8STRING* s) {
    // An empty string is treated as a failure like a null one, so a null result from this function
    // comes with an error raised.
    if (s == nullptr || s->length == 0) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return copy_string(s);
}

ASN1_UTF8STRING* s2i_ASN1_UTF8STRING(const X509V3_EXT_METHOD*, X509V3_CTX*, const char* text) {
    if (text == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT);
        return nullptr;
    }
    ASN1_UTF8STRING* s = ASN1_UTF8STRING_create();
    // Failure to create and failure to fill are handled together, so the destroy call may be given
    // null.
    if (s == nullptr || !ASN1_STRING_set(s, text, static_cast<int>(std::strlen(text)))) {
        ASN1_UTF8STRING_destroy(s);
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return s;
}

}  // extern "C"
