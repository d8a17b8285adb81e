// The SCT record and its accessors. Every successful setter clears the
// validation status, so a changed SCT is evaluated afresh.
#include <cstring>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"

namespace {

// Takes (data, len) over as an owned byte field of the SCT.
void adopt_field(SCT* sct, unsigned char** field, size_t* field_len, unsigned char* data, size_t len) {
    // The old buffer is freed first, so `data` must not be the buffer the field already holds. It
    // must also be one that `VARL_free` can release.
    VARL_free(*field);
    *field = data;
    *field_len = len;
    sct->validation_status = SCT_VALIDATION_STATUS_NOT_SET;
}

// Replaces an owned byte field with a copy of (data, len); NULL or 0 leaves none.
int copy_field(SCT* sct, unsigned char** field, size_t* field_len, const unsigned char* data, size_t len) {
    unsigned char* copy = nullptr;
    // Copying before the old buffer is freed keeps the field intact when memory runs out, and lets
    // `data` point into the field's current value.
    if (data && len > 0 && !(copy = static_cast<unsigned char*>(VARL_memdup(data, len)))) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The length follows the copy, so a null `data` with a nonzero `len` still ends up as an empty
    // field of length 0.
    adopt_field(sct, field, field_len, copy, copy ? len : 0);
    return 1;
}

}  // namespace

extern "C" {

SCT* SCT_new(void) {
    auto* sct = static_cast<SCT*>(VARL_zalloc(sizeof(SCT)));
    if (!sct) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Zero is a real version, v1, so the zeroed memory would otherwise pass for a v1 SCT.
    sct->version = SCT_VERSION_NOT_SET;
    sct->entry_type = CT_LOG_ENTRY_TYPE_NOT_SET;
    return sct;
}

// Frees the four byte buffers the SCT owns, whether they were copied or adopted. Null is accepted,
// which lets callers clean up without a test.
void SCT_destroy(SCT* sct) {
    if (!sct) return;
    VARL_free(sct->log_id);
    VARL_free(sct->ext);
    VARL_free(sct->sig);
    VARL_free(sct->sct);
    VARL_free(sct);
}

void SCT_LIST_destroy(VARNEL_PTR_STACK* list) { tamzel::Stack<SCT>::release_all<SCT_destroy>(list); }

// Only v1 can be chosen here; `o2i_SCT` stores other versions itself. On failure the SCT is
// unchanged.
int SCT_set_version(SCT* sct, sct_version_t version) {
    if (version != SCT_VERSION_V1) {
        VARL_RAISE(ERR_LIB_CT, CT_R_UNSUPPORTED_VERSION);
        return 0;
    }
    // An id set before the version must fit v1 too: it is written as 32 bytes.
    if (sct->log_id && sct->log_id_len != CT_V1_HASHLEN) {
        VARL_RAISE(ERR_LIB_CT, CT_R_INVALID_LOG_ID_LENGTH);
        return 0;
    }
    sct->version = version;
    sct->validation_status = SCT_VALIDATION_STATUS_NOT_SET;
    return 1;
}

sct_version_t SCT_version_of(const SCT* sct) { return sct->version; }

int SCT_set_log_entry_type(SCT* sct, ct_log_entry_type_t entry_type) {
    // Cleared before the check, so even a rejected type resets the status, while the entry type
    // itself stays as it was.
    sct->validation_status = SCT_VALIDATION_STATUS_NOT_SET;
    // The unsigned cast turns a negative value into a very large one, so a single comparison
    // rejects both ends of the range.
    if (static_cast<unsigned>(entry_type) > CT_LOG_ENTRY_TYPE_PRECERT) {
        VARL_RAISE(ERR_LIB_CT, CT_R_UNSUPPORTED_ENTRY_TYPE);
        return 0;
    }
    sct->entry_type = entry_type;
    return 1;
}

ct_log_entry_type_t SCT_entry_type_of(const SCT* sct) { return sct->entry_type; }

// Takes ownership of `log_id` on success only; after a return of 0 the caller must still free it.
int SCT_set0_log_id(SCT* sct, unsigned char* log_id, size_t log_id_len) {
    // Before a version is set any length is accepted, and `SCT_set_version` checks it later.
    if (sct->version == SCT_VERSION_V1 && log_id_len != CT_V1_HASHLEN) {
        VARL_RAISE(ERR_LIB_CT, CT_R_INVALID_LOG_ID_LENGTH);
        return 0;
    }
    adopt_field(sct, &sct->log_id, &sct->log_id_len, log_id, log_id_len);
    return 1;
}

int SCT_set1_log_id(SCT* sct, const unsigned char* log_id, size_t log_id_len) {
    if (sct->version == SCT_VERSION_V1 && log_id_len != CT_V1_HASHLEN) {
        VARL_RAISE(ERR_LIB_CT, CT_R_INVALID_LOG_ID_LENGTH);
        return 0;
    }
    return copy_field(sct, &sct->log_id, &sct->log_id_len, log_id, log_id_len);
}

// Lends the SCT's own buffer. The pointer is valid until the log id is replaced or the SCT is
// destroyed, and the caller must not free it. The other view functions work the same way.
size_t SCT_log_id_view(const SCT* sct, unsigned char** log_id) {
    *log_id = sct->log_id;
    return sct->log_id_len;
}

void SCT_assign_timestamp(SCT* sct, uint64_t timestamp) {
    sct->timestamp = timestamp;
    sct->validation_status = SCT_VALIDATION_STATUS_NOT_SET;
}

uint64_t SCT_timestamp_of(const SCT* sct) { return sct->timestamp; }

int SCT_set_signature_nid(SCT* sct, int nid) {
    switch (nid) {
    case kNidSha256WithRsa: sct->sig_alg = TLSEXT_signature_rsa; break;
    case kNidEcdsaWithSha256: sct->sig_alg = TLSEXT_signature_ecdsa; break;
    // Returns before anything is stored, so an unsupported NID leaves both algorithm bytes and the
    // status alone.
    default: VARL_RAISE(ERR_LIB_CT, CT_R_UNRECOGNIZED_SIGNATURE_NID); return 0;
    }
    // Both supported algorithms use SHA-256, so the hash byte is the same for either.
    sct->hash_alg = TLSEXT_hash_sha256;
    sct->validation_status = SCT_VALIDATION_STATUS_NOT_SET;
    return 1;
}

int SCT_signature_nid_of(const SCT* sct) {
    // The algorithm bytes have meaning only for v1; for other versions the signature is somewhere
    // inside the raw bytes.
    if (sct->version != SCT_VERSION_V1 || sct->hash_alg != TLSEXT_hash_sha256) return NID_undef;
    switch (sct->sig_alg) {
    case TLSEXT_signature_rsa: return kNidSha256WithRsa;
    case TLSEXT_signature_ecdsa: return kNidEcdsaWithSha256;
    default: return NID_undef;
    }
}

// The SCT owns `ext` from here on, whereas `SCT_set1_extensions` copies and leaves the caller's
// buffer alone.
void SCT_adopt_extensions(SCT* sct, unsigned char* ext, size_t ext_len) {
    adopt_field(sct, &sct->ext, &sct->ext_len, ext, ext_len);
}

int SCT_set1_extensions(SCT* sct, const unsigned char* ext, size_t ext_len) {
    return copy_field(sct, &sct->ext, &sct->ext_len, ext, ext_len);
}

size_t SCT_extensions_view(const SCT* sct, unsigned char** ext) {
    *ext = sct->ext;
    return sct->ext_len;
}

void SCT_adopt_signature(SCT* sct, unsigned char* sig, size_t sig_len) {
    adopt_field(sct, &sct->sig, &sct->sig_len, sig, sig_len);
}

int SCT_set1_signature(SCT* sct, const unsigned char* sig, size_t sig_len) {
    return copy_field(sct, &sct->sig, &sct->sig_len, sig, sig_len);
}

size_t SCT_signature_view(const SCT* sct, unsigned char** sig) {
    *sig = sct->sig;
    return sct->sig_len;
}

// Where an SCT was delivered decides what its log signed. TLS and OCSP delivery go with the final
// certificate. An SCT embedded in a certificate had to be issued before that certificate existed,
// so it covers the precertificate.
int SCT_assign_source(SCT* sct, sct_source_t source) {
    sct->source = source;
    sct->validation_status = SCT_VALIDATION_STATUS_NOT_SET;
    switch (source) {
    case SCT_SOURCE_TLS_EXTENSION:
    case SCT_SOURCE_OCSP_STAPLED_RESPONSE: sct->entry_type = CT_LOG_ENTRY_TYPE_X509; break;
    case SCT_SOURCE_X509V3_EXTENSION: sct->entry_type = CT_LOG_ENTRY_TYPE_PRECERT; break;
    // Other sources say nothing about the entry, so a type set earlier is kept.
    default: break;
    }
    return 1;
}

sct_source_t SCT_source_of(const SCT* sct) { return sct->source; }

sct_validation_status_t SCT_status_of(const SCT* sct) {
    return sct->validation_status;
}

const char* SCT_status_text(const SCT* sct) {
    switch (sct->validation_status) {
    case SCT_VALIDATION_STATUS_NOT_SET: return "not set";
    case SCT_VALIDATION_STATUS_UNKNOWN_LOG: return "unknown log";
    case SCT_VALIDATION_STATUS_VALID: return "valid";
    case SCT_VALIDATION_STATUS_INVALID: return "invalid";
    case SCT_VALIDATION_STATUS_UNVERIFIED: return "unverified";
    case SCT_VALIDATION_STATUS_UNKNOWN_VERSION: return "unknown version";
    default: return "unknown status";
    }
}

// Needs a recognised algorithm pair as well as signature bytes. An SCT whose version is not v1
// therefore never counts as complete here.
int SCT_signature_is_complete(const SCT* sct) {
    return SCT_signature_nid_of(sct) != NID_undef && sct->sig && sct->sig_len > 0;
}

int SCT_has_all_fields(const SCT* sct) {
    switch (sct->version) {
    case SCT_VERSION_NOT_SET: return 0;
    // The id length is checked again because the encoder copies a fixed `CT_V1_HASHLEN` bytes from
    // it. Extensions are optional and not required here.
    case SCT_VERSION_V1: return sct->log_id && sct->log_id_len == CT_V1_HASHLEN && SCT_signature_is_complete(sct);
    // Other versions need just the raw bytes, which the encoder writes back unchanged.
    default: return sct->sct != nullptr;
    }
}

}  // extern "C"
