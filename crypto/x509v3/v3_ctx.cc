// The extension-building context and its configuration callbacks.
#include "internal/x509v3_impl.h"
#include "internal/x509v3_ctx_conf.h"

namespace {

// Binds an extension-building context to certificates, a request, a revocation list and a source
// of configuration text. The source is a table of callbacks plus an untyped database pointer, set
// together so that each callback can cast the pointer back to the type it was stored as. Lookups
// and releases go through the bound table without knowing which source is behind it.
// X509V3_set_ctx has to run first, because it clears the source and the issuer key that the other
// setters install.
char* nconf_string(void* db, const char* section, const char* name) {
    return NCONF_get_string(static_cast<const CONF*>(db), section, name);
}
VARNEL_PTR_STACK* nconf_section(void* db, const char* section) {
    return NCONF_get_section(static_cast<const CONF*>(db), section);
}
char* hash_string(void* db, const char* section, const char* name) {
    return CONF_string_of_hash(static_cast<LHASH_TABLE*>(db), section, name);
}
VARNEL_PTR_STACK* hash_section(void* db, const char* section) {
    return CONF_section_of_hash(static_cast<LHASH_TABLE*>(db), section);
}

// The last two slots hold no release callbacks, so X509V3_release_string and
// X509V3_release_section do nothing for either source.
constexpr X509V3_DB_OPS kNconfOps = {nconf_string, nconf_section, nullptr, nullptr};
constexpr X509V3_DB_OPS kHashOps = {hash_string, hash_section, nullptr, nullptr};

}  // namespace

extern "C" {

void X509V3_set_ctx(X509V3_CTX* ctx, X509* issuer, X509* subject, struct X509_req_st* req, struct X509_crl_st* crl,
                    int flags) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    ctx->flags = static_cast<uint32_t>(flags);
    ctx->issuer_cert = issuer;
    ctx->subject_cert = subject;
    ctx->subject_req = req;
    ctx->crl = crl;
    // Drops any source or key left from earlier use. Until a setter binds a source, lookups raise
    // X509V3_R_OPERATION_NOT_DEFINED and return null.
    ctx->db_meth = nullptr;
    ctx->db = nullptr;
    ctx->issuer_pkey = nullptr;
}

void X509V3_set_nconf(X509V3_CTX* ctx, CONF* conf) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    ctx->db_meth = &kNconfOps;
    // Only the pointer is stored, so the configuration has to outlive the lookups made through
    // this context. A null conf makes those lookups fail.
    ctx->db = conf;
}

void X509V3_set_conf_lhash(X509V3_CTX* ctx, LHASH_TABLE* hash) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    ctx->db_meth = &kHashOps;
    ctx->db = hash;
}

int X509V3_set_issuer_pkey(X509V3_CTX* ctx, struct evp_pkey_st* pkey) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A key is accepted only once a subject certificate is set, whereas a null key passes this
    // test and clears the stored one.
    if (pkey != nullptr && ctx->subject_cert == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    ctx->issuer_pkey = pkey;
    return 1;
}

char* X509V3_get_string(X509V3_CTX* ctx, const char* section, const char* name) {
    if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr || ctx->db_meth->get_string == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_OPERATION_NOT_DEFINED);
        return nullptr;
    }
    return tamzel::call(ctx->db_meth->get_string, ctx->db, section, name);
}

VARNEL_PTR_STACK* X509V3_get_section(X509V3_CTX* ctx, const char* section) {
    if (ctx == nullptr || ctx->db == nullptr || ctx->db_meth == nullptr || ctx->db_meth->get_section == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_OPERATION_NOT_DEFINED);
        return nullptr;
    }
    return tamzel::call(ctx->db_meth->get_section, ctx->db, section);
}

void X509V3_release_string(X509V3_CTX* ctx, char* text) {
    if (text != nullptr && ctx != nullptr && ctx->db_meth != nullptr && ctx->db_meth->free_string != nullptr)
        tamzel::call(ctx->db_meth->free_string, ctx->db, text);
}

void X509V3_release_section(X509V3_CTX* ctx, VARNEL_PTR_STACK* section) {
    if (section != nullptr && ctx != nullptr && ctx->db_meth != nullptr && ctx->db_meth->free_section != nullptr)
        tamzel::call(ctx->db_meth->free_section, ctx->db, section);
}

// The generator reads nested sections from a context over a configuration.
const CONF* x509v3_ctx_conf(const X509V3_CTX* ctx) {
    // The table address tells which type the untyped pointer has. A context over a hash yields
    // null, since an LHASH_TABLE must not be read as a CONF.
    return ctx != nullptr && ctx->db_meth == &kNconfOps ? static_cast<const CONF*>(ctx->db) : nullptr;
}

}  // extern "C"
