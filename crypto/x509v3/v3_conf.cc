// Building extensions from configuration text: "critical,", "DER:" and
// "ASN1:" prefixes, "@section" lists and whole sections of extensions.
#include <cstring>

#include "internal/x509_crl.h"
#include "internal/x509_req.h"
#include "internal/x509v3_impl.h"

namespace {

using namespace tamzel::x509v3;

// A fixed set of six characters, unlike isspace, so the result does not depend on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Stops at the terminator too, since NUL is not in is_space's set; a value of blanks yields an
// empty string, not null.
const char* skip_space(const char* p) {
    while (is_space(*p))
        p++;
    return p;
}

// Strips "critical," and reports it.
const char* critical_prefix(const char* value, int* crit) {
    *crit = 0;
    // The comma must follow the word directly and no blank may come first: "critical, DER:0500"
    // sets crit to 1 and returns "DER:0500", while "critical" alone or " critical,x" comes back
    // unchanged with crit 0.
    if (std::strlen(value) >= 9 && std::strncmp(value, "critical,", 9) == 0) {
        *crit = 1;
        return skip_space(value + 9);
    }
    return value;
}

// 1 for "DER:", 2 for "ASN1:", 0 otherwise; the prefix is stripped.
int v3_value_prefix_kind(const char** value) {
    const size_t n = std::strlen(*value);
    // Matches from the first character and by exact case, so critical_prefix has to run first:
    // "critical,DER:0500" not yet stripped would give kind 0.
    if (n >= 4 && std::strncmp(*value, "DER:", 4) == 0) {
        *value = skip_space(*value + 4);
        return 1;
    }
    if (n >= 5 && std::strncmp(*value, "ASN1:", 5) == 0) {
        *value = skip_space(*value + 5);
        return 2;
    }
    return 0;
}

// Builds an extension from raw content without looking up a method, so it also serves objects for
// which do_ext_nconf finds none. kind 1 reads value as hex; any other kind is taken as a
// description for ASN1_generate_v3. Every failure returns null with a reason raised.
X509_EXTENSION* v3_generic_extension(const char* name, const char* value, int crit, int kind, X509V3_CTX* ctx) {
    ASN1_OBJECT* obj = OBJ_txt2obj(name, 0);
    if (obj == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_NAME_ERROR, "name=%s", name);
        return nullptr;
    }
    unsigned char* der = nullptr;
    long len = 0;
    if (kind == 1) {
        der = VARNEL_hex_to_bytes(value, &len);
    } else {
        ASN1_TYPE* t = ASN1_generate_v3(value, ctx);
        if (t != nullptr) {
            len = ASN1_TYPE_to_der(t, &der);
            ASN1_TYPE_destroy(t);
        }
    }
    // One check for both kinds: der is still null when ASN1_generate_v3 failed, and a length of 0
    // or below is refused even if a buffer exists.
    if (der == nullptr || len <= 0) {
        VARL_free(der);
        ASN1_OBJECT_destroy(obj);
        VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR, "value=%s", value);
        return nullptr;
    }
    // der is released whatever the outcome, but obj only on failure: after success it goes with
    // the extension.
    X509_EXTENSION* ext = make_extension(obj, crit, der, static_cast<int>(len));
    VARL_free(der);
    if (ext == nullptr) {
        ASN1_OBJECT_destroy(obj);
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    }
    return ext;
}

// Turns text into a value through the method registered for nid, then encodes it. The first
// converter the method has decides what it receives: v2i a list of entries, s2i the plain string,
// r2i the plain string plus a database in ctx.
X509_EXTENSION* do_ext_nconf(CONF* conf, X509V3_CTX* ctx, int nid, int crit, const char* value) {
    // X509V3_EXT_nconf_int passes its name lookup on unchecked, so an unknown name ends here as
    // nid 0.
    if (nid == 0) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION_NAME);
        return nullptr;
    }
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
    if (m == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION);
        return nullptr;
    }
    void* v;
    if (m->v2i != nullptr) {
        VARNEL_PTR_STACK* parsed = nullptr;
        const VARNEL_PTR_STACK* list;
        // "@alt" reads section alt from conf, not from ctx, and fails without a conf; other text
        // is parsed in place. parsed stays null for a section, so the releases below leave conf's
        // own list alone.
        if (*value == '@')
            list = conf != nullptr ? NCONF_get_section(conf, value + 1) : nullptr;
        else
            list = parsed = X509V3_parse_list(value);
        // A section without entries is refused like a missing one, so v2i gets at least one entry.
        if (list == nullptr || VARNEL_sk_count(list) <= 0) {
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_EXTENSION_STRING, "name=%s,section=%s",
                            OBJ_nid2sn(nid), value);
            X509V3_conf_values_release(parsed);
            return nullptr;
        }
        v = tamzel::call(m->v2i, m, ctx, list);
        X509V3_conf_values_release(parsed);
    } else if (m->s2i != nullptr) {
        v = tamzel::call(m->s2i, m, ctx, value);
    } else if (m->r2i != nullptr) {
        // The database is demanded up front, even when value refers to no section.
        if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NO_CONFIG_DATABASE);
            return nullptr;
        }
        v = tamzel::call(m->r2i, m, ctx, value);
    } else {
        VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_EXTENSION_SETTING_NOT_SUPPORTED, "name=%s", OBJ_nid2sn(nid));
        return nullptr;
    }
    if (v == nullptr)
        return nullptr;
    // The value is needed for the encoding alone, so it is released even when do_ext_i2d returns
    // null.
    X509_EXTENSION* ext = do_ext_i2d(m, nid, crit, v);
    method_value_free(m, v);
    return ext;
}

X509_EXTENSION* ext_copy(const X509_EXTENSION* e) {
    return static_cast<X509_EXTENSION*>(ASN1_item_dup(X509_EXTENSION_item(), e));
}

}  // namespace

extern "C" {

// Strips the prefixes, then picks the route: "DER:" and "ASN1:" text goes to the generic builder,
// the rest to the method for name. section serves the error text alone and may be null.
X509_EXTENSION* X509V3_EXT_nconf_int(CONF* conf, X509V3_CTX* ctx, const char* section, const char* name,
                                     const char* value) {
    int crit;
    const char* v = critical_prefix(value, &crit);
    const int kind = v3_value_prefix_kind(&v);
    if (kind != 0)
        return v3_generic_extension(name, v, crit, kind, ctx);
    X509_EXTENSION* ext = do_ext_nconf(conf, ctx, OBJ_short_name_to_nid(name), crit, v);
    // Adds name and value to whatever was raised further down. The text shown is v, so a
    // "critical," prefix is missing from it.
    if (ext == nullptr) {
        if (section != nullptr)
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_ERROR_IN_EXTENSION, "section=%s, name=%s, value=%s", section,
                            name, v);
        else
            VARL_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_ERROR_IN_EXTENSION, "name=%s, value=%s", name, v);
    }
    return ext;
}

X509_EXTENSION* X509V3_EXT_from_conf(CONF* conf, X509V3_CTX* ctx, const char* name, const char* value) {
    return X509V3_EXT_nconf_int(conf, ctx, nullptr, name, value);
}

// Parses like X509V3_EXT_nconf_int, but a failure is not wrapped with name and value.
X509_EXTENSION* X509V3_EXT_from_conf_nid(CONF* conf, X509V3_CTX* ctx, int nid, const char* value) {
    int crit;
    const char* v = critical_prefix(value, &crit);
    const int kind = v3_value_prefix_kind(&v);
    if (kind != 0) {
        // The generic builder takes a name, so nid becomes its short name here and is resolved
        // back to an object there.
        const char* sn = OBJ_nid2sn(nid);
        if (sn == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION_NAME);
            return nullptr;
        }
        return v3_generic_extension(sn, v, crit, kind, ctx);
    }
    return do_ext_nconf(conf, ctx, nid, crit, v);
}

// Builds an extension from each entry and appends it to *list, which is created on first use. With
// a null list the entries are built and dropped, which checks the section without storing
// anything. Returns 0 at the first failing entry; extensions appended before it stay in *list.
int X509V3_EXT_section_to_list(CONF* conf, X509V3_CTX* ctx, const char* section, VARNEL_PTR_STACK** list) {
    VARNEL_PTR_STACK* entries = NCONF_get_section(conf, section);
    if (entries == nullptr)
        return 0;
    for (int i = 0; i < VARNEL_sk_count(entries); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(entries, i));
        X509_EXTENSION* ext = X509V3_EXT_nconf_int(conf, ctx, e->section, e->name, e->value);
        if (ext == nullptr)
            return 0;
        if (list != nullptr) {
            // Replace mode drops extensions with the same object first, including one added
            // earlier from this section, so the last entry wins. The walk runs from the end
            // because a deletion at j shifts the later indexes down.
            if (ctx != nullptr && ctx->flags == X509V3_CTX_REPLACE && *list != nullptr)
                for (int j = VARNEL_sk_count(*list) - 1; j >= 0; j--) {
                    auto* old = static_cast<X509_EXTENSION*>(VARNEL_sk_value(*list, j));
                    if (OBJ_compare(old->object, ext->object) == 0)
                        X509_EXTENSION_release(static_cast<X509_EXTENSION*>(VARNEL_sk_delete(*list, j)));
                }
            X509_EXTENSION* copy = ext_copy(ext);
            if (copy == nullptr || (*list == nullptr && (*list = VARNEL_sk_create_empty()) == nullptr) ||
                !VARNEL_sk_append(*list, copy)) {
                X509_EXTENSION_release(copy);
                X509_EXTENSION_release(ext);
                return 0;
            }
        }
        X509_EXTENSION_release(ext);
    }
    return 1;
}

int X509V3_EXT_section_to_cert(CONF* conf, X509V3_CTX* ctx, const char* section, X509* cert) {
    if (cert == nullptr)
        return X509V3_EXT_section_to_list(conf, ctx, section, nullptr);
    // Marked before the list is touched, because a section that fails halfway can already have
    // added extensions.
    cert->cert_info.enc.modified = 1;
    return X509V3_EXT_section_to_list(conf, ctx, section, &cert->cert_info.extensions);
}

int X509V3_EXT_section_to_crl(CONF* conf, X509V3_CTX* ctx, const char* section, X509_CRL* crl) {
    if (crl == nullptr)
        return X509V3_EXT_section_to_list(conf, ctx, section, nullptr);
    crl->crl.enc.modified = 1;
    return X509V3_EXT_section_to_list(conf, ctx, section, &crl->crl.extensions);
}

// Built into a fresh list, stored as the request's extension request.
int X509V3_EXT_section_to_req(CONF* conf, X509V3_CTX* ctx, const char* section, X509_REQ* req) {
    VARNEL_PTR_STACK* list = nullptr;
    // The list starts out empty, so replace mode compares entries of this section with each other,
    // not with what the request already holds.
    int ok = X509V3_EXT_section_to_list(conf, ctx, section, &list);
    // An empty section leaves ok at 1 and the request untouched.
    if (ok && req != nullptr && VARNEL_sk_count(list) > 0)
        ok = X509_REQ_add_extension_list(req, list);
    // Runs on success as well, so X509_REQ_add_extension_list must not keep this list.
    VARNEL_sk_release_all(list, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    return ok;
}

}  // extern "C"

namespace {

// A temporary configuration object over a section/value hash.
bool over_hash(CONF* conf, LHASH_TABLE* hash) { return hash != nullptr && CONF_attach_hash(conf, hash) != 0; }

}  // namespace

extern "C" {

// conf lives on the stack for this one call, and a null hash or failed attach gives null. ctx is
// passed on as it is, so a lookup made through ctx uses its own database and not hash.
X509_EXTENSION* X509V3_EXT_from_hash(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* name, const char* value) {
    CONF conf;
    return over_hash(&conf, hash) ? X509V3_EXT_from_conf(&conf, ctx, name, value) : nullptr;
}

X509_EXTENSION* X509V3_EXT_from_hash_nid(LHASH_TABLE* hash, X509V3_CTX* ctx, int nid, const char* value) {
    CONF conf;
    return over_hash(&conf, hash) ? X509V3_EXT_from_conf_nid(&conf, ctx, nid, value) : nullptr;
}

int X509V3_EXT_hash_section_to_cert(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* section, X509* cert) {
    CONF conf;
    return over_hash(&conf, hash) ? X509V3_EXT_section_to_cert(&conf, ctx, section, cert) : 0;
}

int X509V3_EXT_hash_section_to_crl(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* section, X509_CRL* crl) {
    CONF conf;
    return over_hash(&conf, hash) ? X509V3_EXT_section_to_crl(&conf, ctx, section, crl) : 0;
}

int X509V3_EXT_hash_section_to_req(LHASH_TABLE* hash, X509V3_CTX* ctx, const char* section, X509_REQ* req) {
    CONF conf;
    return over_hash(&conf, hash) ? X509V3_EXT_section_to_req(&conf, ctx, section, req) : 0;
}

}  // extern "C"
