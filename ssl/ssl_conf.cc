// Configuration commands: a name and a value looked up in one command
// table (file form "CipherString", compared without case; command-line
// form "-cipher", compared exactly) and applied to the bound context or
// connection. Switches set or clear option bits; value commands run a
// handler. Completion pairs remembered certificate files with their keys
// and installs the collected CA names.
#include <climits>
#include <cstring>
#include <iterator>

#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "internal/stack.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/decoder.h"
#include "varnel/evp.h"

// Turns named commands into changes on a bound SSL_CTX or SSL. Binding stores raw pointers to the
// owner's fields; SSL_CONF_cmd strips the prefix, finds a row in kCommands under the current
// flags, and then edits option bits through those pointers or calls the row's handler. Flags,
// prefix and binding should be set before the commands, since lookup and effect depend on them.
// Certificate file names and CA names gather in the SSL_CONF_CTX until SSL_CONF_CTX_complete acts
// on them. The bound owner is borrowed and must stay alive meanwhile.
struct ssl_conf_ctx_st {
    unsigned int flags;
    char* prefix;
    size_t prefixlen;
    SSL_CTX* ctx;
    SSL* ssl;
    // Points into the bound owner. Null means nothing is bound, and the switch and option code
    // then changes nothing.
    uint64_t* poptions;
    // One owned file name per certificate slot, filled only while the require-private flag is set
    // and used at completion to look for missing keys.
    char* cert_filename[SSL_CERT_SLOTS];
    ssl_cert_holder* pcerts;  // the bound owner's certificate set, whose flags the commands change
    uint32_t* pvfy_flags;
    int* min_version;
    int* max_version;
    // The option table the current list value is matched against. option_list sets it just before
    // parsing, because the parse callback receives nothing but this context.
    const struct ssl_conf_option_st* tbl;
    size_t ntbl;
    // Names collected so far, owned here until completion moves them to the bound owner or frees
    // them.
    VARNEL_PTR_STACK* canames;
};

namespace {

constexpr unsigned int kFlagCmdline = SSL_CONF_FLAG_CMDLINE, kFlagFile = SSL_CONF_FLAG_FILE,
                       kFlagClient = SSL_CONF_FLAG_CLIENT, kFlagServer = SSL_CONF_FLAG_SERVER,
                       kFlagShowErrors = SSL_CONF_FLAG_SHOW_ERRORS, kFlagCertificate = SSL_CONF_FLAG_CERTIFICATE,
                       kFlagRequirePrivate = SSL_CONF_FLAG_REQUIRE_PRIVATE;
// Option-row flags: inverted, side bits, target in bits 8-11.
constexpr unsigned int kOptInverse = 0x1, kOptClient = 0x4, kOptServer = 0x8, kOptSides = kOptClient | kOptServer;
// The target says which word a row edits: option bits, certificate flags or verify mode. Its value
// 0 means options, so rows that name no target edit those.
constexpr unsigned int kOptTargetMask = 0xF00, kOptTargetOptions = 0x000, kOptTargetCertFlags = 0x100,
                       kOptTargetVerify = 0x200;
constexpr int kFilePem = 1;

// Folds ASCII letters only, so the result does not depend on the locale: 'A' is 65 and becomes 97.
// A terminator met in both strings ends the comparison early as equal.
bool ascii_eq_nocase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}
bool str_eq_nocase(const char* a, const char* b) {
    const size_t la = std::strlen(a);
    // Equal lengths are required first, so a name never matches on a mere prefix.
    return la == std::strlen(b) && ascii_eq_nocase(a, b, la);
}

void free_name(X509_NAME* n) { X509_NAME_release(n); }

}  // namespace

// One name of a list value. The name length is stored because list items arrive as pointer and
// length, without a terminator of their own.
struct ssl_conf_option_st {
    const char* name;
    size_t namelen;
    unsigned int flags;
    uint64_t option_value;
};

namespace {

using OptionRow = ssl_conf_option_st;
// The length must equal the name's real length: a wrong count would make the name impossible to
// match in a list.
constexpr OptionRow opt(const char* name, size_t len, unsigned int flags, uint64_t value) {
    return {name, len, flags, value};
}
constexpr unsigned int kBoth = kOptClient | kOptServer;

// The "Protocol" names: every row disables its versions when enabled is
// reversed (inverted), so "-TLSv1" sets the "no TLS 1.0" bit.
constexpr OptionRow kProtocolRows[] = {
    opt("ALL", 3, kBoth | kOptInverse,
        SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3),
    opt("SSLv2", 5, kBoth | kOptInverse, 0),
    opt("SSLv3", 5, kBoth | kOptInverse, SSL_OP_NO_SSLv3),
    opt("TLSv1", 5, kBoth | kOptInverse, SSL_OP_NO_TLSv1),
    opt("TLSv1.1", 7, kBoth | kOptInverse, SSL_OP_NO_TLSv1_1),
    opt("TLSv1.2", 7, kBoth | kOptInverse, SSL_OP_NO_TLSv1_2),
    opt("TLSv1.3", 7, kBoth | kOptInverse, SSL_OP_NO_TLSv1_3),
    opt("DTLSv1", 6, kBoth | kOptInverse, SSL_OP_NO_DTLSv1),
    opt("DTLSv1.2", 8, kBoth | kOptInverse, SSL_OP_NO_DTLSv1_2),
};

// A row with value 0, such as "DHSingle", keeps its name accepted but changes no bit. Inverted
// rows hold a "no" bit, so "Compression" clears SSL_OP_NO_COMPRESSION and "-Compression" sets it.
constexpr OptionRow kOptionRows[] = {
    opt("SessionTicket", 13, kBoth | kOptInverse, SSL_OP_NO_TICKET),
    opt("EmptyFragments", 14, kBoth | kOptInverse, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS),
    opt("Bugs", 4, kBoth, SSL_OP_ALL),
    opt("Compression", 11, kBoth | kOptInverse, SSL_OP_NO_COMPRESSION),
    opt("ServerPreference", 16, kOptServer, SSL_OP_CIPHER_SERVER_PREFERENCE),
    opt("NoResumptionOnRenegotiation", 27, kOptServer, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION),
    opt("DHSingle", 8, kOptServer, 0),
    opt("ECDHSingle", 10, kOptServer, 0),
    opt("UnsafeLegacyRenegotiation", 25, kBoth, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION),
    opt("UnsafeLegacyServerConnect", 25, kBoth, SSL_OP_LEGACY_SERVER_CONNECT),
    opt("ClientRenegotiation", 19, kBoth, SSL_OP_ALLOW_CLIENT_RENEGOTIATION),
    opt("EncryptThenMac", 14, kBoth | kOptInverse, SSL_OP_NO_ENCRYPT_THEN_MAC),
    opt("NoRenegotiation", 15, kBoth, SSL_OP_NO_RENEGOTIATION),
    opt("AllowNoDHEKEX", 13, kBoth, SSL_OP_ALLOW_NO_DHE_KEX),
    opt("PrioritizeChaCha", 16, kBoth, SSL_OP_PRIORITIZE_CHACHA),
    opt("MiddleboxCompat", 15, kBoth, SSL_OP_ENABLE_MIDDLEBOX_COMPAT),
    opt("AntiReplay", 10, kBoth | kOptInverse, SSL_OP_NO_ANTI_REPLAY),
    opt("ExtendedMasterSecret", 20, kBoth | kOptInverse, SSL_OP_NO_EXTENDED_MASTER_SECRET),
    opt("CANames", 7, kBoth | kOptInverse, SSL_OP_DISABLE_TLSEXT_CA_NAMES),
    opt("KTLS", 4, kBoth, SSL_OP_ENABLE_KTLS),
};

// The values overlap in bit 0x1, and disabling clears all bits of a row. "Request,-Once" therefore
// sets 0x1 and then clears 0x5, which leaves 0. "Peer" is the client's name for the bit that
// "Request" sets on a server.
constexpr OptionRow kVerifyRows[] = {
    opt("Peer", 4, kOptClient | kOptTargetVerify, 0x1),
    opt("Request", 7, kOptServer | kOptTargetVerify, 0x1),
    opt("Require", 7, kOptServer | kOptTargetVerify, 0x3),
    opt("Once", 4, kOptServer | kOptTargetVerify, 0x5),
    opt("RequestPostHandshake", 20, kOptServer | kOptTargetVerify, 0x9),
    opt("RequirePostHandshake", 20, kOptServer | kOptTargetVerify, 0xB),
};

// Applies one option row: enabling sets the bits, disabling clears them,
// each reversed for an inverted row.
// The flags of the bound owner's certificate set, to change (its own
// copy first); NULL when nothing is bound or the copy cannot be made.
uint32_t* cert_flags(SSL_CONF_CTX* cctx) {
    // The set may be shared, so the owner gets its own copy before the address of the flags is
    // handed out. Without this, a change could show up in other holders of the same set.
    SSL_CERT_SET* c = cctx->pcerts != nullptr ? ssl_cert_own(cctx->pcerts) : nullptr;
    return c != nullptr ? &c->cert_flags : nullptr;
}

// "-TLSv1.2" arrives with enable false; the row is inverted, so enable becomes true and the
// SSL_OP_NO_TLSv1_2 bit is set. Plain "TLSv1.2" clears it.
void apply_option(SSL_CONF_CTX* cctx, const OptionRow& row, bool enable) {
    // Binding sets poptions and pvfy_flags together, so this one test also covers the verify
    // pointer used below.
    if (cctx->poptions == nullptr) return;
    if (row.flags & kOptInverse) enable = !enable;
    switch (row.flags & kOptTargetMask) {
    case kOptTargetOptions:
        if (enable)
            *cctx->poptions |= row.option_value;
        else
            *cctx->poptions &= ~row.option_value;
        break;
    case kOptTargetCertFlags:
        if (uint32_t* flags = cert_flags(cctx); flags == nullptr)
            break;
        else if (enable)
            *flags |= static_cast<uint32_t>(row.option_value);
        else
            *flags &= ~static_cast<uint32_t>(row.option_value);
        break;
    case kOptTargetVerify:
        if (enable)
            *cctx->pvfy_flags |= static_cast<uint32_t>(row.option_value);
        else
            *cctx->pvfy_flags &= ~static_cast<uint32_t>(row.option_value);
        break;
    default: break;
    }
}

}  // namespace

// Called for each item of a list value, with the context in usr. Returns 1 once a row was applied
// and 0 for a null item, an unknown name or one that belongs to the other side.
extern "C" int ssl_conf_option_entry(const char* name, int len, void* usr) {
    auto* cctx = static_cast<SSL_CONF_CTX*>(usr);
    if (name == nullptr) return 0;
    bool enable = true;
    // A length of -1 marks a terminated string that is compared exactly and carries no sign.
    // Otherwise one leading '+' or '-' is removed and the length shrinks with it: "-TLSv1" goes
    // from 6 to 5.
    if (len != -1) {
        if (*name == '+') {
            name++;
            len--;
        } else if (*name == '-') {
            name++;
            len--;
            enable = false;
        }
    }
    for (size_t i = 0; i < cctx->ntbl; i++) {
        const OptionRow& row = cctx->tbl[i];
        // The row's side bits are tested directly against the context flags, so kOptClient and
        // kOptServer must keep the same values as SSL_CONF_FLAG_CLIENT and SSL_CONF_FLAG_SERVER.
        // With neither side flag set, no name matches.
        if ((row.flags & kOptSides & cctx->flags) == 0) continue;
        const bool match = len == -1 ? std::strcmp(row.name, name) == 0
                                     : len >= 0 && row.namelen == static_cast<size_t>(len) &&
                                           ascii_eq_nocase(row.name, name, row.namelen);
        if (!match) continue;
        apply_option(cctx, row, enable);
        return 1;
    }
    return 0;
}

namespace {

// ---- value handlers: above 0 success, -2 not recognised, else failure ----

bool bound(const SSL_CONF_CTX* cctx) { return cctx->ssl != nullptr || cctx->ctx != nullptr; }

// A connection is tried first, but the order decides nothing: binding one kind of owner clears the
// other, so at most one pointer is set.
long control(SSL_CONF_CTX* cctx, int cmd, const char* value) {
    if (cctx->ssl != nullptr) return SSL_control(cctx->ssl, cmd, 0, const_cast<char*>(value));
    // With nothing bound the list is only checked.
    return SSL_CTX_control(cctx->ctx, cmd, 0, const_cast<char*>(value));
}

int cmd_sigalgs(SSL_CONF_CTX* cctx, const char* v) { return control(cctx, CTRL_SET_SIGALGS_LIST, v) > 0; }
int cmd_client_sigalgs(SSL_CONF_CTX* cctx, const char* v) {
    return control(cctx, CTRL_SET_CLIENT_SIGALGS_LIST, v) > 0;
}
int cmd_groups(SSL_CONF_CTX* cctx, const char* v) { return control(cctx, CTRL_SET_GROUPS_LIST, v) > 0; }

// The automatic settings are accepted without any change: "automatic" or "+automatic" in file form
// regardless of case, and exactly "auto" on the command line. Other values must name a single
// group and replace the owner's group list.
int cmd_ecdh_parameters(SSL_CONF_CTX* cctx, const char* v) {
    if ((cctx->flags & kFlagFile) != 0 && (str_eq_nocase(v, "+automatic") || str_eq_nocase(v, "automatic")))
        return 1;
    if ((cctx->flags & kFlagCmdline) != 0 && std::strcmp(v, "auto") == 0) return 1;
    // One group only.
    if (std::strchr(v, ':') != nullptr) return 0;
    // With nothing bound the group name is accepted without being checked.
    if (!bound(cctx)) return 1;
    return control(cctx, CTRL_SET_GROUPS_LIST, v) > 0;
}

// With nothing bound the string is accepted unread, so success here does not prove that the cipher
// list is valid.
int cmd_cipher_string(SSL_CONF_CTX* cctx, const char* v) {
    if (cctx->ssl != nullptr) return SSL_set_cipher_list(cctx->ssl, v) > 0;
    if (cctx->ctx != nullptr) return SSL_CTX_set_cipher_list(cctx->ctx, v) > 0;
    return 1;
}

int cmd_ciphersuites(SSL_CONF_CTX* cctx, const char* v) {
    if (cctx->ssl != nullptr) return SSL_set_tls13_suites(cctx->ssl, v) > 0;
    if (cctx->ctx != nullptr) return SSL_CTX_set_tls13_suites(cctx->ctx, v) > 0;
    return 1;
}

// Points the context at one table and lets the parser call ssl_conf_option_entry for each
// comma-separated item. Items take effect as they are met: "-ALL,TLSv1.2" sets five "no" bits and
// then clears the one for TLS 1.2. If a later item fails, the earlier changes stay.
template <size_t N>
int option_list(SSL_CONF_CTX* cctx, const char* v, const OptionRow (&rows)[N]) {
    cctx->tbl = rows;
    cctx->ntbl = N;
    return CONF_parse_list(v, ',', 1, ssl_conf_option_entry, cctx);
}
int cmd_protocol(SSL_CONF_CTX* cctx, const char* v) { return option_list(cctx, v, kProtocolRows); }
int cmd_options(SSL_CONF_CTX* cctx, const char* v) { return option_list(cctx, v, kOptionRows); }
int cmd_verify_mode(SSL_CONF_CTX* cctx, const char* v) { return option_list(cctx, v, kVerifyRows); }

struct VersionName {
    const char* name;
    int version;
};
// These names are compared exactly, even in file form. "None" is the protocol number 0, and the
// DTLS numbers count downwards, so 0xFEFD is newer than 0xFEFF.
constexpr VersionName kVersionNames[] = {{"None", 0},          {"SSLv3", 0x0300},   {"TLSv1", 0x0301},
                                         {"TLSv1.1", 0x0302},  {"TLSv1.2", 0x0303}, {"TLSv1.3", 0x0304},
                                         {"DTLSv1", 0xFEFF},   {"DTLSv1.2", 0xFEFD}};

int version_bound(SSL_CONF_CTX* cctx, const char* v, int* bound_field) {
    // The field pointer is null exactly when nothing is bound. This test must come first, because
    // the owner is dereferenced below.
    if (bound_field == nullptr) return 0;
    const SSL_CTX* owner = cctx->ssl != nullptr ? cctx->ssl->ctx : cctx->ctx;
    // The owner's method version goes along with the wanted version, so ssl_apply_version_bound
    // can judge the two together before it writes the field.
    for (const VersionName& n : kVersionNames)
        if (std::strcmp(n.name, v) == 0) return ssl_apply_version_bound(owner->method->version, n.version, bound_field);
    return 0;
}
int cmd_min_protocol(SSL_CONF_CTX* cctx, const char* v) { return version_bound(cctx, v, cctx->min_version); }
int cmd_max_protocol(SSL_CONF_CTX* cctx, const char* v) { return version_bound(cctx, v, cctx->max_version); }

// Read-only view of the current set, which may be shared. Code that changes the set goes through
// own_cert_set instead.
const SSL_CERT_SET* bound_cert_set(const SSL_CONF_CTX* cctx) {
    if (cctx->ssl != nullptr) return cctx->ssl->cert;
    return cctx->ctx != nullptr ? cctx->ctx->cert.set : nullptr;
}

// The bound owner's certificate set to change; NULL when none is bound or
// its own copy cannot be made (raised).
SSL_CERT_SET* own_cert_set(const SSL_CONF_CTX* cctx) {
    if (cctx->ssl != nullptr) return ssl_cert_own(&cctx->ssl->cert);
    return cctx->ctx != nullptr ? ssl_cert_own(&cctx->ctx->cert) : nullptr;
}

// The slot a loaded certificate became current in.
size_t current_slot(const SSL_CERT_SET* c) { return static_cast<size_t>(c->key - c->pkeys); }

// Loads the chain into the bound owner and, when private keys are required, remembers the file so
// that completion can look for the key in it. With nothing bound rv stays 1 and the command
// succeeds.
int cmd_certificate(SSL_CONF_CTX* cctx, const char* v) {
    int rv = 1;
    if (cctx->ctx != nullptr) rv = SSL_CTX_use_certificate_chain_file(cctx->ctx, v);
    if (cctx->ssl != nullptr) rv = SSL_use_certificate_chain_file(cctx->ssl, v);
    // Read after the load, because the load decides which slot is current and may have given the
    // owner a different set.
    const SSL_CERT_SET* c = bound_cert_set(cctx);
    if (rv > 0 && c != nullptr && (cctx->flags & kFlagRequirePrivate) != 0) {
        char** slot = &cctx->cert_filename[current_slot(c)];
        char* copy = VARL_strdup(v);
        // The certificate is already loaded at this point; a failed copy reports failure but does
        // not undo the load.
        if (copy == nullptr) return 0;
        // A second certificate for the same slot replaces the remembered name, so the old string
        // is freed first.
        VARL_free(*slot);
        *slot = copy;
    }
    return rv > 0;
}

int cmd_private_key(SSL_CONF_CTX* cctx, const char* v) {
    if (cctx->ctx != nullptr) return SSL_CTX_use_PrivateKey_file(cctx->ctx, v, kFilePem) > 0;
    if (cctx->ssl != nullptr) return SSL_use_PrivateKey_file(cctx->ssl, v, kFilePem) > 0;
    return 1;
}

// Only a context takes this file. With a connection or nothing bound the value is accepted and has
// no effect.
int cmd_serverinfo_file(SSL_CONF_CTX* cctx, const char* v) {
    if (cctx->ctx != nullptr) return SSL_CTX_use_serverinfo_file(cctx->ctx, v) > 0;
    return 1;
}

enum class StoreOp { dir, file, uri };

// Adds trust material to one of two stores in the owner's certificate set: the one for building
// chains when chain is true, else the one for verifying the peer. Repeated commands add to the
// same store, which is created on first need.
int add_to_store(SSL_CONF_CTX* cctx, const char* v, bool chain, StoreOp op) {
    if (bound_cert_set(cctx) == nullptr) return 1;
    SSL_CERT_SET* c = own_cert_set(cctx);
    if (c == nullptr) return 0;
    SSL_CTX* owner = cctx->ssl != nullptr ? cctx->ssl->ctx : cctx->ctx;
    X509_STORE* store = nullptr;
    ssl_cert_get_store(c, &store, chain);
    if (store == nullptr) {
        store = X509_STORE_new();
        if (store == nullptr) return 0;
        // On success the set holds the new store and this function must not release it; on failure
        // it is still ours. The store stays in place even if the load below fails.
        if (!ssl_cert_set_store(c, store, chain, 0)) {
            X509_STORE_release(store);
            return 0;
        }
    }
    switch (op) {
    case StoreOp::dir: return X509_STORE_use_dir(store, v) > 0;
    // File and URI loads take the library context and property query from the owning context, also
    // when a connection is bound.
    case StoreOp::file: return X509_STORE_read_file_ex(store, v, owner->libctx, owner->propq) > 0;
    case StoreOp::uri: return X509_STORE_use_uri_ex(store, v, owner->libctx, owner->propq) > 0;
    }
    return 0;
}
int cmd_chain_ca_path(SSL_CONF_CTX* cctx, const char* v) { return add_to_store(cctx, v, true, StoreOp::dir); }
int cmd_chain_ca_file(SSL_CONF_CTX* cctx, const char* v) { return add_to_store(cctx, v, true, StoreOp::file); }
int cmd_chain_ca_store(SSL_CONF_CTX* cctx, const char* v) { return add_to_store(cctx, v, true, StoreOp::uri); }
int cmd_verify_ca_path(SSL_CONF_CTX* cctx, const char* v) { return add_to_store(cctx, v, false, StoreOp::dir); }
int cmd_verify_ca_file(SSL_CONF_CTX* cctx, const char* v) { return add_to_store(cctx, v, false, StoreOp::file); }
int cmd_verify_ca_store(SSL_CONF_CTX* cctx, const char* v) { return add_to_store(cctx, v, false, StoreOp::uri); }

// Creates the list on the first command and lets later ones append, so several files, directories
// and stores end up in one list. It works without a bound owner, since the names reach one only at
// completion.
int add_ca_names(SSL_CONF_CTX* cctx, const char* v, int (*add)(VARNEL_PTR_STACK*, const char*)) {
    if (cctx->canames == nullptr) cctx->canames = VARNEL_sk_create_empty();
    if (cctx->canames == nullptr) return 0;
    return add(cctx->canames, v) > 0;
}
int cmd_request_ca_file(SSL_CONF_CTX* cctx, const char* v) {
    return add_ca_names(cctx, v, SSL_add_file_cert_subjects_to_stack);
}
int cmd_request_ca_path(SSL_CONF_CTX* cctx, const char* v) {
    return add_ca_names(cctx, v, SSL_add_dir_cert_subjects_to_stack);
}
int cmd_request_ca_store(SSL_CONF_CTX* cctx, const char* v) {
    return add_ca_names(cctx, v, SSL_add_store_cert_subjects_to_stack);
}

// Reads DH parameters from a PEM file and gives them to the bound owner. With nothing bound it
// succeeds without opening the file.
int cmd_dh_parameters(SSL_CONF_CTX* cctx, const char* v) {
    if (!bound(cctx)) return 1;
    SSL_CTX* owner = cctx->ssl != nullptr ? cctx->ssl->ctx : cctx->ctx;
    BIO* in = BIO_new_file(v, "r");
    if (in == nullptr) return 0;
    EVP_PKEY* dhpkey = nullptr;
    VARL_DECODER_CTX* dctx = VARL_DECODER_CTX_new_for_pkey(&dhpkey, "PEM", nullptr, "DH", EVP_KEY_PARTS_DOMAIN,
                                                          owner->libctx, owner->propq);
    int rv = 0;
    if (dctx != nullptr) {
        // Tries that fail on other content may leave errors behind. The mark lets them be thrown
        // away if parameters are found in the end, and kept for the caller if not.
        ERR_place_mark();
        // Each try reads on; one that reads nothing ends the search.
        long at = BIO_ctrl(in, BIO_CTRL_TELL, 0, nullptr);
        // Going round again lets the search pass over other PEM blocks placed before the
        // parameters. The position check stops it when a try makes no progress, which would
        // otherwise loop forever short of the end of the file.
        while (dhpkey == nullptr && BIO_ctrl(in, BIO_CTRL_EOF, 0, nullptr) == 0) {
            VARL_DECODER_from_bio(dctx, in);
            const long now = BIO_ctrl(in, BIO_CTRL_TELL, 0, nullptr);
            if (now == at) break;
            at = now;
        }
        if (dhpkey != nullptr)
            ERR_unwind_to_mark();
        else
            ERR_drop_last_mark();
        VARL_DECODER_CTX_destroy(dctx);
    }
    BIO_release(in);
    if (dhpkey == nullptr) return 0;
    // On success the owner takes over the key, so it is released here only when the setter refuses
    // it.
    rv = cctx->ssl != nullptr ? SSL_set0_tmp_dh_pkey(cctx->ssl, dhpkey) : SSL_CTX_set0_tmp_dh_pkey(cctx->ctx, dhpkey);
    if (rv <= 0) EVP_PKEY_release(dhpkey);
    return rv > 0;
}

// A non-negative decimal number, all of the value.
bool read_decimal(const char* v, long* out) {
    if (*v == '\0') return false;
    long n = 0;
    for (const char* p = v; *p != '\0'; p++) {
        // The bound is tested before multiplying, so n * 10 + 9 cannot overflow. With a 32-bit
        // long the limit is 214748363, which makes 2147483639 the largest value accepted. Signs,
        // spaces and an empty value are refused, and *out is then left alone.
        if (*p < '0' || *p > '9' || n > (LONG_MAX - 9) / 10) return false;
        n = n * 10 + (*p - '0');
    }
    *out = n;
    return true;
}

// Unlike most value commands, this one fails when nothing is bound, even if the number is valid.
// cmd_num_tickets does the same.
int cmd_record_padding(SSL_CONF_CTX* cctx, const char* v) {
    long n = 0;
    if (!read_decimal(v, &n)) return 0;
    if (cctx->ctx != nullptr) return SSL_CTX_set_padding_block(cctx->ctx, static_cast<size_t>(n));
    if (cctx->ssl != nullptr) return SSL_set_padding_block(cctx->ssl, static_cast<size_t>(n));
    return 0;
}

int cmd_num_tickets(SSL_CONF_CTX* cctx, const char* v) {
    long n = 0;
    if (!read_decimal(v, &n)) return 0;
    if (cctx->ctx != nullptr) return SSL_CTX_set_ticket_count(cctx->ctx, static_cast<size_t>(n));
    if (cctx->ssl != nullptr) return SSL_set_ticket_count(cctx->ssl, static_cast<size_t>(n));
    return 0;
}

// ---- the command table ----

using Handler = int (*)(SSL_CONF_CTX* cctx, const char* value);
// Conditions a row puts on the context: the matching client, server or certificate flag must be
// set, or the row is treated as unknown.
constexpr uint16_t kCmdClient = 0x4, kCmdServer = 0x8, kCmdCert = 0x20;

// One command with its two spellings. A null file_name or cmd_name means the command does not
// exist in that form.
struct CommandRow {
    Handler handler;
    const char* file_name;
    const char* cmd_name;
    uint16_t flags;
    uint16_t value_type;
};

// A switch has no handler and no file name, so it can be found in command-line form only. Its type
// SSL_CONF_TYPE_NONE is what makes SSL_CONF_cmd take no value for it.
constexpr CommandRow sw(const char* cmd, uint16_t flags = 0) {
    return {nullptr, nullptr, cmd, flags, SSL_CONF_TYPE_NONE};
}
constexpr CommandRow val(Handler h, const char* file, const char* cmd, uint16_t flags, uint16_t type) {
    return {h, file, cmd, flags, type};
}

// The switches must stay first and in the same order as kSwitches, since a row's position here is
// used as the index there. A switch added or moved in one table needs the same change in the
// other; the size checks catch a different count but not a different order.
constexpr CommandRow kCommands[] = {
    sw("no_ssl3"),
    sw("no_tls1"),
    sw("no_tls1_1"),
    sw("no_tls1_2"),
    sw("no_tls1_3"),
    sw("bugs"),
    sw("no_comp"),
    sw("comp"),
    sw("ecdh_single", kCmdServer),
    sw("no_ticket"),
    sw("serverpref", kCmdServer),
    sw("legacy_renegotiation"),
    sw("client_renegotiation", kCmdServer),
    sw("legacy_server_connect", kCmdClient),
    sw("no_renegotiation"),
    sw("no_resumption_on_reneg", kCmdServer),
    sw("no_legacy_server_connect", kCmdClient),
    sw("allow_no_dhe_kex"),
    sw("prioritize_chacha", kCmdServer),
    sw("strict"),
    sw("no_middlebox"),
    sw("anti_replay", kCmdServer),
    sw("no_anti_replay", kCmdServer),
    sw("no_etm"),
    val(cmd_sigalgs, "SignatureAlgorithms", "sigalgs", 0, SSL_CONF_TYPE_STRING),
    val(cmd_client_sigalgs, "ClientSignatureAlgorithms", "client_sigalgs", 0, SSL_CONF_TYPE_STRING),
    val(cmd_groups, "Curves", "curves", 0, SSL_CONF_TYPE_STRING),
    val(cmd_groups, "Groups", "groups", 0, SSL_CONF_TYPE_STRING),
    val(cmd_ecdh_parameters, "ECDHParameters", "named_curve", kCmdServer, SSL_CONF_TYPE_STRING),
    val(cmd_cipher_string, "CipherString", "cipher", 0, SSL_CONF_TYPE_STRING),
    val(cmd_ciphersuites, "Ciphersuites", "ciphersuites", 0, SSL_CONF_TYPE_STRING),
    val(cmd_protocol, "Protocol", nullptr, 0, SSL_CONF_TYPE_STRING),
    val(cmd_min_protocol, "MinProtocol", "min_protocol", 0, SSL_CONF_TYPE_STRING),
    val(cmd_max_protocol, "MaxProtocol", "max_protocol", 0, SSL_CONF_TYPE_STRING),
    val(cmd_options, "Options", nullptr, 0, SSL_CONF_TYPE_STRING),
    val(cmd_verify_mode, "VerifyMode", nullptr, 0, SSL_CONF_TYPE_STRING),
    val(cmd_certificate, "Certificate", "cert", kCmdCert, SSL_CONF_TYPE_FILE),
    val(cmd_private_key, "PrivateKey", "key", kCmdCert, SSL_CONF_TYPE_FILE),
    val(cmd_serverinfo_file, "ServerInfoFile", nullptr, kCmdCert | kCmdServer, SSL_CONF_TYPE_FILE),
    val(cmd_chain_ca_path, "ChainCAPath", "chainCApath", kCmdCert, SSL_CONF_TYPE_DIR),
    val(cmd_chain_ca_file, "ChainCAFile", "chainCAfile", kCmdCert, SSL_CONF_TYPE_FILE),
    val(cmd_chain_ca_store, "ChainCAStore", "chainCAstore", kCmdCert, SSL_CONF_TYPE_STORE),
    val(cmd_verify_ca_path, "VerifyCAPath", "verifyCApath", kCmdCert, SSL_CONF_TYPE_DIR),
    val(cmd_verify_ca_file, "VerifyCAFile", "verifyCAfile", kCmdCert, SSL_CONF_TYPE_FILE),
    val(cmd_verify_ca_store, "VerifyCAStore", "verifyCAstore", kCmdCert, SSL_CONF_TYPE_STORE),
    val(cmd_request_ca_file, "RequestCAFile", "requestCAFile", kCmdCert, SSL_CONF_TYPE_FILE),
    val(cmd_request_ca_file, "ClientCAFile", nullptr, kCmdCert | kCmdServer, SSL_CONF_TYPE_FILE),
    val(cmd_request_ca_path, "RequestCAPath", nullptr, kCmdCert, SSL_CONF_TYPE_DIR),
    val(cmd_request_ca_path, "ClientCAPath", nullptr, kCmdCert | kCmdServer, SSL_CONF_TYPE_DIR),
    val(cmd_request_ca_store, "RequestCAStore", "requestCAStore", kCmdCert, SSL_CONF_TYPE_STORE),
    val(cmd_request_ca_store, "ClientCAStore", nullptr, kCmdCert | kCmdServer, SSL_CONF_TYPE_STORE),
    val(cmd_dh_parameters, "DHParameters", "dhparam", kCmdCert | kCmdServer, SSL_CONF_TYPE_FILE),
    val(cmd_record_padding, "RecordPadding", "record_padding", 0, SSL_CONF_TYPE_STRING),
    val(cmd_num_tickets, "NumTickets", "num_tickets", kCmdServer, SSL_CONF_TYPE_STRING),
};
// Fails the build when a row is added or lost without this count being looked at again.
static_assert(std::size(kCommands) == 54);

// What the 24 switches do: (target, bits, clear).
struct SwitchRow {
    unsigned int target;
    uint64_t bits;
    bool clear;
};
// Entry 6 belongs to "no_comp" and sets 0x00020000; entry 7 belongs to "comp" and clears the same
// bit. Entry 8, "ecdh_single", has no bits, so the switch is accepted and changes nothing.
constexpr SwitchRow kSwitches[] = {
    {kOptTargetOptions, 0x02000000, false}, {kOptTargetOptions, 0x04000000, false},
    {kOptTargetOptions, 0x10000000, false}, {kOptTargetOptions, 0x08000000, false},
    {kOptTargetOptions, 0x20000000, false}, {kOptTargetOptions, 0x80000850, false},
    {kOptTargetOptions, 0x00020000, false}, {kOptTargetOptions, 0x00020000, true},
    {kOptTargetOptions, 0, false},          {kOptTargetOptions, 0x00004000, false},
    {kOptTargetOptions, 0x00400000, false}, {kOptTargetOptions, 0x00040000, false},
    {kOptTargetOptions, 0x00000100, false}, {kOptTargetOptions, 0x00000004, false},
    {kOptTargetOptions, 0x40000000, false}, {kOptTargetOptions, 0x00010000, false},
    {kOptTargetOptions, 0x00000004, true},  {kOptTargetOptions, 0x00000400, false},
    {kOptTargetOptions, 0x00200000, false}, {kOptTargetCertFlags, 0x1, false},
    {kOptTargetOptions, 0x00100000, true},  {kOptTargetOptions, 0x01000000, true},
    {kOptTargetOptions, 0x01000000, false}, {kOptTargetOptions, 0x00080000, false},
};
static_assert(std::size(kSwitches) == 24);

// The command name with the prefix or "-" removed, or NULL when it cannot
// name a command.
const char* strip_command(const SSL_CONF_CTX* cctx, const char* cmd) {
    // A prefix replaces the "-" rule, so on the command line it has to include the dash itself:
    // prefix "-x_" turns "-x_cipher" into "cipher", while prefix "x_" rejects it.
    if (cctx->prefix != nullptr) {
        // The command must be longer than the prefix, so at least one character is left as the
        // name and the comparisons below stay inside the string.
        if (std::strlen(cmd) <= cctx->prefixlen) return nullptr;
        if ((cctx->flags & kFlagCmdline) != 0 && std::strncmp(cmd, cctx->prefix, cctx->prefixlen) != 0)
            return nullptr;
        if ((cctx->flags & kFlagFile) != 0 && !ascii_eq_nocase(cmd, cctx->prefix, cctx->prefixlen)) return nullptr;
        return cmd + cctx->prefixlen;
    }
    if ((cctx->flags & kFlagCmdline) != 0) {
        // A lone "-" names nothing and is rejected; "-cipher" becomes "cipher".
        if (cmd[0] != '-' || cmd[1] == '\0') return nullptr;
        return cmd + 1;
    }
    return cmd;
}

// Returns the first row that the flags permit and whose name matches. A row ruled out by a flag
// looks just like an unknown name to the caller. When both form flags are set the command-line
// form wins, and with neither set nothing is found.
const CommandRow* find_command(const SSL_CONF_CTX* cctx, const char* name) {
    for (const CommandRow& row : kCommands) {
        if ((row.flags & kCmdServer) != 0 && (cctx->flags & kFlagServer) == 0) continue;
        if ((row.flags & kCmdClient) != 0 && (cctx->flags & kFlagClient) == 0) continue;
        if ((row.flags & kCmdCert) != 0 && (cctx->flags & kFlagCertificate) == 0) continue;
        if ((cctx->flags & kFlagCmdline) != 0) {
            if (row.cmd_name != nullptr && std::strcmp(row.cmd_name, name) == 0) return &row;
        } else if ((cctx->flags & kFlagFile) != 0) {
            if (row.file_name != nullptr && str_eq_nocase(row.file_name, name)) return &row;
        }
    }
    return nullptr;
}

// The index is the row's position in kCommands and must be below 24, which holds for rows of type
// SSL_CONF_TYPE_NONE. With nothing bound the switch is accepted without effect.
void apply_switch(SSL_CONF_CTX* cctx, size_t idx) {
    if (cctx->poptions == nullptr) return;
    const SwitchRow& sw = kSwitches[idx];
    if (sw.target == kOptTargetCertFlags) {
        if (uint32_t* flags = cert_flags(cctx); flags == nullptr)
            return;
        else if (sw.clear)
            *flags &= ~static_cast<uint32_t>(sw.bits);
        else
            *flags |= static_cast<uint32_t>(sw.bits);
        return;
    }
    if (sw.clear)
        *cctx->poptions &= ~sw.bits;
    else
        *cctx->poptions |= sw.bits;
}

// Binds one object (or nothing): the field pointers are cleared here and
// set by the caller for the bound object.
void bind(SSL_CONF_CTX* cctx, SSL* s, SSL_CTX* ctx, ssl_cert_holder* c) {
    cctx->ssl = s;
    cctx->ctx = ctx;
    cctx->poptions = nullptr;
    cctx->min_version = cctx->max_version = nullptr;
    cctx->pvfy_flags = nullptr;
    cctx->pcerts = c;
}

}  // namespace

extern "C" {

SSL_CONF_CTX* SSL_CONF_CTX_create(void) {
    // Zeroed memory is a valid starting state: nothing bound, no prefix, no names and no flags. A
    // form flag must be set before SSL_CONF_cmd can find a command.
    auto* cctx = static_cast<SSL_CONF_CTX*>(VARL_zalloc(sizeof(SSL_CONF_CTX)));
    if (cctx == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    return cctx;
}

// Frees what the context owns: file names, prefix and any CA names not yet handed over. The bound
// SSL or SSL_CTX is not touched.
void SSL_CONF_CTX_release(SSL_CONF_CTX* cctx) {
    if (cctx == nullptr) return;
    for (char*& f : cctx->cert_filename) VARL_free(f);
    VARL_free(cctx->prefix);
    tamzel::Stack<X509_NAME>::release_all<free_name>(cctx->canames);
    VARL_free(cctx);
}

// SSL_CONF_CTX_set_flags behaves in the same way: both add bits to those present and return the
// result. Bits are taken away with SSL_CONF_CTX_remove_flags.
unsigned int SSL_CONF_CTX_add_flags(SSL_CONF_CTX* cctx, unsigned int flags) { return cctx->flags |= flags; }
unsigned int SSL_CONF_CTX_set_flags(SSL_CONF_CTX* cctx, unsigned int flags) { return cctx->flags |= flags; }
unsigned int SSL_CONF_CTX_remove_flags(SSL_CONF_CTX* cctx, unsigned int flags) { return cctx->flags &= ~flags; }

// A null prefix removes the current one. The copy is made before the old string is freed, so a
// failed allocation leaves the old prefix in force.
int SSL_CONF_CTX_set_prefix(SSL_CONF_CTX* cctx, const char* pre) {
    char* copy = nullptr;
    if (pre != nullptr) {
        copy = VARL_strdup(pre);
        if (copy == nullptr) return 0;
    }
    VARL_free(cctx->prefix);
    cctx->prefix = copy;
    cctx->prefixlen = copy != nullptr ? std::strlen(copy) : 0;
    return 1;
}

// The stored addresses lie inside the connection, so commands write straight into it. Bind null or
// another object before the connection is freed if the SSL_CONF_CTX is to be used further.
void SSL_CONF_CTX_bind_ssl(SSL_CONF_CTX* cctx, SSL* s) {
    if (s == nullptr) {
        bind(cctx, nullptr, nullptr, nullptr);
        return;
    }
    bind(cctx, s, nullptr, &s->cert);
    cctx->poptions = &s->options;
    cctx->min_version = &s->min_proto_version;
    cctx->max_version = &s->max_proto_version;
    cctx->pvfy_flags = &s->verify_mode;
}

// Works on the context's own fields and replaces any earlier binding to a connection.
void SSL_CONF_CTX_bind_ctx(SSL_CONF_CTX* cctx, SSL_CTX* ctx) {
    if (ctx == nullptr) {
        bind(cctx, nullptr, nullptr, nullptr);
        return;
    }
    bind(cctx, nullptr, ctx, &ctx->cert);
    cctx->poptions = &ctx->options;
    cctx->min_version = &ctx->min_proto_version;
    cctx->max_version = &ctx->max_proto_version;
    cctx->pvfy_flags = &ctx->verify_mode;
}

// Returns the number of arguments used when it succeeds: 1 for a switch, 2 for a command with a
// value. Otherwise 0 means a refused value, -2 an unknown command and -3 a missing value. A null
// command name also gives 0.
int SSL_CONF_cmd(SSL_CONF_CTX* cctx, const char* cmd, const char* value) {
    if (cmd == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_NULL_CMD_NAME);
        return 0;
    }
    const char* name = strip_command(cctx, cmd);
    const CommandRow* row = name != nullptr ? find_command(cctx, name) : nullptr;
    if (row == nullptr) {
        // An unknown name is often normal, as when a program tries its arguments here before its
        // own options, so an error is recorded only if the caller asked for it.
        if ((cctx->flags & kFlagShowErrors) != 0) VARL_RAISE_DATA(ERR_LIB_SSL, SSL_R_UNKNOWN_CMD_NAME, "cmd=%s", cmd);
        return -2;
    }
    if (row->value_type == SSL_CONF_TYPE_NONE) {
        // The distance from the start of kCommands is the switch index: "no_tls1" is row 1 and
        // uses kSwitches[1].
        apply_switch(cctx, static_cast<size_t>(row - kCommands));
        return 1;
    }
    if (value == nullptr) return -3;
    const int rv = row->handler(cctx, value);
    if (rv > 0) return 2;
    if (rv == -2) return -2;
    if ((cctx->flags & kFlagShowErrors) != 0)
        VARL_RAISE_DATA(ERR_LIB_SSL, SSL_R_BAD_VALUE, "cmd=%s, value=%s", cmd, value);
    return 0;
}

// Handles the argument at *pargv and moves past what was used. After "-cipher X" the pointer
// advances by 2 and the count drops by 2; after "-bugs" both change by 1. Returns 0 when the
// argument is not a command, so the caller can treat it itself, and a negative number on failure.
int SSL_CONF_cmd_args(SSL_CONF_CTX* cctx, int* pargc, char*** pargv) {
    if (pargc != nullptr && *pargc <= 0) return 0;
    const char* arg = **pargv;
    if (arg == nullptr) return 0;
    // Without a count the array must end in a null pointer, which then also serves as the missing
    // value. With a count of 1 the next element is not read.
    const char* value = (pargc == nullptr || *pargc >= 2) ? (*pargv)[1] : nullptr;
    // Switches the context to command-line form for good; later direct calls to SSL_CONF_cmd use
    // that form too unless the flags are changed back.
    cctx->flags = (cctx->flags | kFlagCmdline) & ~kFlagFile;
    const int rv = SSL_CONF_cmd(cctx, arg, value);
    if (rv > 0) {
        *pargv += rv;
        if (pargc != nullptr) *pargc -= rv;
        return rv;
    }
    // The codes are shifted here: unknown (-2) becomes 0 and a refused value (0) becomes -1, while
    // a missing value stays -3.
    if (rv == -2) return 0;
    if (rv == 0) return -1;
    return rv;
}

// Uses the same lookup as SSL_CONF_cmd, so the answer depends on prefix and flags: a server
// command is of unknown type while the server flag is not set.
int SSL_CONF_cmd_type(SSL_CONF_CTX* cctx, const char* cmd) {
    if (cmd == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_NULL_CMD_NAME);
        return SSL_CONF_TYPE_UNKNOWN;
    }
    const char* name = strip_command(cctx, cmd);
    const CommandRow* row = name != nullptr ? find_command(cctx, name) : nullptr;
    return row != nullptr ? row->value_type : SSL_CONF_TYPE_UNKNOWN;
}

// Call this after the last command. It loads missing private keys and then installs the CA names;
// if a key fails to load it returns 0 at once and the names stay in the SSL_CONF_CTX.
int SSL_CONF_CTX_complete(SSL_CONF_CTX* cctx) {
    const SSL_CERT_SET* c = bound_cert_set(cctx);
    if ((cctx->flags & kFlagRequirePrivate) != 0 && c != nullptr && (cctx->flags & kFlagCertificate) != 0) {
        // A slot without its key reads it from the certificate's own file.
        for (size_t i = 0; i < SSL_CERT_SLOTS; i++) {
            const char* file = cctx->cert_filename[i];
            // Only slots that had a certificate file named and still lack a key are handled, so a
            // key loaded by its own command is kept.
            if (file == nullptr || c->pkeys[i].privatekey != nullptr) continue;
            if (cmd_private_key(cctx, file) <= 0) return 0;
        }
    }
    if (cctx->canames != nullptr) {
        VARNEL_PTR_STACK** target = cctx->ssl != nullptr ? &cctx->ssl->ca_names
                                    : cctx->ctx != nullptr ? &cctx->ctx->ca_names
                                                           : nullptr;
        if (target != nullptr) {
            // The owner's old list is freed and replaced as a whole, not extended.
            tamzel::Stack<X509_NAME>::release_all<free_name>(*target);
            *target = cctx->canames;
        } else {
            tamzel::Stack<X509_NAME>::release_all<free_name>(cctx->canames);
        }
        // The list now belongs to the owner or is freed, so the pointer is cleared to keep
        // SSL_CONF_CTX_release from freeing it again. A second completion without new names leaves
        // the owner's list alone.
        cctx->canames = nullptr;
    }
    return 1;
}

}  // extern "C"
