// Logs named by their public keys, the store of trusted logs and the
// log-list file that fills it.
#include <cstring>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/services.h"
#include "internal/stack.h"
#include "internal/x509_holders.h"
#include "varnel/conf.h"
#include "varnel/evp.h"
#include "varnel/pkey_asn1.h"
#include "varnel/x509.h"

namespace {

using LogStack = tamzel::Stack<CTLOG>;

// Builds log objects from public keys, keeps them in a store and finds them by id. Loading runs
// from CTLOG_STORE_load_file through ctlog_store_load_conf, which calls ctlog_store_load_log for
// each name in enabled_logs; that reads the section of this name and appends a log made from its
// base64 key. A log owns its key, name and property query, and the store owns its logs, while the
// library context is borrowed and must outlive both.
constexpr const char* kDefaultLogList = "Tamzel:ct_log_list.cnf";

// Passed through the list parser to each callback. invalid counts the entries that gave no log, so
// that one bad entry does not hide the ones after it.
struct LoadState {
    CTLOG_STORE* store;
    CONF* conf;
    size_t invalid;
};

// The log id: SHA-256 of the key's DER SubjectPublicKeyInfo (RFC 6962 3.2).
bool ct_v1_log_id_from_pkey(CTLOG* log, EVP_PKEY* pkey) {
    unsigned char* der = nullptr;
    // The encoder allocates der, which is freed on both paths.
    const int len = EVP_PKEY_to_spki_der(pkey, &der);
    if (len <= 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_LOG_KEY_INVALID);
        VARL_free(der);
        return false;
    }
    const bool ok = ct_sha256(log->libctx, log->propq, der, static_cast<size_t>(len), log->log_id);
    VARL_free(der);
    return ok;
}

// Returns 1 to go on with the list and -1 to stop it. A faulty entry is counted and passed over,
// while running out of memory for the section name or the append stops the parse.
int ctlog_store_load_log(const char* item, int len, void* arg) {
    auto* st = static_cast<LoadState*>(arg);
    // An empty element, as between the commas of "a,,b", arrives as null and is skipped without
    // being counted as invalid.
    if (!item || len <= 0) return 1;
    // The item points into the list text and is not terminated at len, so a terminated copy is
    // needed as section name.
    char* section = VARL_strndup(item, static_cast<size_t>(len));
    if (!section) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    CTLOG* log = nullptr;
    const char* description = NCONF_get_string(st->conf, section, "description");
    const char* key = description ? NCONF_get_string(st->conf, section, "key") : nullptr;
    if (!description) {
        VARL_RAISE(ERR_LIB_CT, CT_R_LOG_CONF_MISSING_DESCRIPTION);
    } else if (!key) {
        VARL_RAISE(ERR_LIB_CT, CT_R_LOG_CONF_MISSING_KEY);
    } else {
        // The result is not tested here: on failure log stays null, which the check below counts.
        CTLOG_new_from_base64_ex(&log, key, description, st->store->libctx, st->store->propq);
    }
    VARL_free(section);
    if (!log) {
        st->invalid++;
        return 1;
    }
    if (!LogStack::append(st->store->logs, log)) {
        CTLOG_destroy(log);
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    return 1;
}

}  // namespace

extern "C" {

int ct_sha256(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const unsigned char* der, size_t len,
              unsigned char out[CT_V1_HASHLEN]) {
    EVP_MD* sha256 = EVP_MD_obtain(libctx, "SHA2-256", propq);
    if (!sha256) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_EVP_LIB);
        return 0;
    }
    unsigned int n = 0;
    // The digest must fill the id exactly, as lookups compare these bytes.
    const int ok = EVP_DigestOneShot(der, len, out, &n, sha256, nullptr) && n == CT_V1_HASHLEN;
    EVP_MD_release(sha256);
    return ok;
}

// Takes over public_key on success. On failure the key still belongs to the caller. A null name is
// stored as an empty string.
CTLOG* CTLOG_new_ex(EVP_PKEY* public_key, const char* name, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* log = static_cast<CTLOG*>(VARL_zalloc(sizeof(CTLOG)));
    if (!log) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    log->libctx = libctx;
    if ((propq && !(log->propq = VARL_strdup(propq))) || !(log->name = VARL_strdup(name ? name : ""))) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        CTLOG_destroy(log);
        return nullptr;
    }
    if (!ct_v1_log_id_from_pkey(log, public_key)) {
        CTLOG_destroy(log);
        return nullptr;
    }
    // Set last on purpose: the zeroed struct holds a null key until here, so CTLOG_destroy on the
    // paths above does not release the caller's key.
    log->public_key = public_key;
    return log;
}

CTLOG* CTLOG_create(EVP_PKEY* public_key, const char* name) { return CTLOG_new_ex(public_key, name, nullptr, nullptr); }

// Writes *ct_log on success alone. The base64 text holds the DER of a SubjectPublicKeyInfo; null,
// empty or undecodable text is reported as an invalid key.
int CTLOG_new_from_base64_ex(CTLOG** ct_log, const char* pkey_base64, const char* name, VARL_LIBRARY_CONTEXT* libctx,
                             const char* propq) {
    if (!ct_log) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    unsigned char* der = nullptr;
    const int len = pkey_base64 ? ct_base64_decode(pkey_base64, &der) : -1;
    if (len < 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_LOG_CONF_INVALID_KEY);
        return 0;
    }
    const unsigned char* p = der;
    EVP_PKEY* pkey = len > 0 ? d2i_PUBKEY_in_ctx(nullptr, &p, len, libctx, propq) : nullptr;
    VARL_free(der);
    if (!pkey) {
        VARL_RAISE(ERR_LIB_CT, CT_R_LOG_CONF_INVALID_KEY);
        return 0;
    }
    CTLOG* log = CTLOG_new_ex(pkey, name, libctx, propq);
    if (!log) {
        // The log was not made, so the key is still owned here.
        EVP_PKEY_release(pkey);
        return 0;
    }
    *ct_log = log;
    return 1;
}

int CTLOG_create_from_base64(CTLOG** ct_log, const char* pkey_base64, const char* name) {
    return CTLOG_new_from_base64_ex(ct_log, pkey_base64, name, nullptr, nullptr);
}

void CTLOG_destroy(CTLOG* log) {
    if (!log) return;
    VARL_free(log->name);
    EVP_PKEY_release(log->public_key);
    VARL_free(log->propq);
    VARL_free(log);
}

const char* CTLOG_name_of(const CTLOG* log) { return log->name; }

// The id is a view into the log and lasts as long as the log does.
void CTLOG_log_id_view(const CTLOG* log, const uint8_t** log_id, size_t* log_id_len) {
    *log_id = log->log_id;
    *log_id_len = CT_V1_HASHLEN;
}

// Hands out the log's own key without a new reference, so the caller must not release it.
EVP_PKEY* CTLOG_public_key_of(const CTLOG* log) { return log->public_key; }

CTLOG_STORE* CTLOG_STORE_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* store = static_cast<CTLOG_STORE*>(VARL_zalloc(sizeof(CTLOG_STORE)));
    if (!store) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    store->libctx = libctx;
    // The struct starts zeroed, so CTLOG_STORE_destroy can run on a store that is only partly set
    // up.
    if ((propq && !(store->propq = VARL_strdup(propq))) || !(store->logs = LogStack::create())) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        CTLOG_STORE_destroy(store);
        return nullptr;
    }
    return store;
}

CTLOG_STORE* CTLOG_STORE_create(void) { return CTLOG_STORE_new_ex(nullptr, nullptr); }

void CTLOG_STORE_destroy(CTLOG_STORE* store) {
    if (!store) return;
    VARL_free(store->propq);
    LogStack::release_all<CTLOG_destroy>(store->logs);
    VARL_free(store);
}

// Callers pass at most the 32 bytes of an id; longer ids match nothing.
const CTLOG* CTLOG_STORE_find_by_id(const CTLOG_STORE* store, const uint8_t* log_id, size_t log_id_len) {
    if (!store || !log_id || log_id_len > CT_V1_HASHLEN) return nullptr;
    const int n = LogStack::count(store->logs);
    for (int i = 0; i < n; i++) {
        const CTLOG* log = LogStack::value(store->logs, i);
        // The scan follows load order, so the first of several matches wins. The result still
        // belongs to the store and ends with it.
        if (std::memcmp(log->log_id, log_id, log_id_len) == 0) return log;
    }
    return nullptr;
}

// Returns 1 if every listed entry loaded. With "a, b, c" where b has no key, a and c are appended,
// invalid becomes 1 and the result is 0; the logs already appended stay in the store.
int ctlog_store_load_conf(CTLOG_STORE* store, CONF* conf) {
    LoadState st{store, conf, 0};
    const char* enabled = NCONF_get_string(conf, nullptr, "enabled_logs");
    // The flag 1 strips blanks around each name. The parser's result covers a stopped list, and
    // st.invalid covers entries that were passed over.
    if (!enabled || CONF_parse_list(enabled, ',', 1, &ctlog_store_load_log, &st) <= 0 || st.invalid > 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_LOG_CONF_INVALID);
        return 0;
    }
    return 1;
}

int CTLOG_STORE_load_file(CTLOG_STORE* store, const char* file) {
    CONF* conf = NCONF_create(nullptr);
    if (!conf) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ret = 0;
    if (NCONF_load(conf, file, nullptr) <= 0) {
        VARL_RAISE(ERR_LIB_CT, CT_R_LOG_CONF_INVALID);
    } else {
        ret = ctlog_store_load_conf(store, conf);
    }
    // The logs hold their own copies of the strings, so the configuration can go as soon as
    // loading ends.
    NCONF_destroy(conf);
    return ret;
}

int CTLOG_STORE_load_default(CTLOG_STORE* store) {
    // The CTLOG_FILE environment variable takes precedence over the built-in path.
    const char* file = varl_env_lookup("CTLOG_FILE");
    return CTLOG_STORE_load_file(store, file ? file : kDefaultLogList);
}

}  // extern "C"
