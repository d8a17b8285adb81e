// This system's default certificate locations on the "Tamzel:" volume, the
// environment variables that override them, and the store functions that
// attach the lookups with those or the caller's locations.
#include "internal/x509_impl.h"
#include "internal/x509_store.h"

extern "C" {

// Returns fixed names for the default locations and connects a store to files, hashed directories
// and store URIs. Each loading function first gets the store's lookup for its kind of source, made
// on first use and reused later, then sends it a control command naming the location. The forms
// ending in _ex carry a library context and property query, for which their short forms pass null.
// Explicit files and directories report a failed command to the caller, while the default
// locations do not.
const char* X509_default_private_dir_name(void) { return "Tamzel:private"; }
const char* X509_default_area_name(void) { return "Tamzel:"; }
const char* X509_default_cert_dir_name(void) { return "Tamzel:certs"; }
const char* X509_default_cert_file_name(void) { return "Tamzel:cert.pem"; }
const char* X509_cert_dir_env_name(void) { return "SSL_CERT_DIR"; }
const char* X509_cert_file_env_name(void) { return "SSL_CERT_FILE"; }

int X509_STORE_use_default_locations_ex(X509_STORE* store, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // Missing default files are no failure: the errors the three commands
    // raise are dropped, those queued before stay.
    ERR_place_mark();
    // Only a lookup that cannot be made counts as failure here; what the commands return is
    // ignored, so 1 does not mean that a certificate was loaded.
    X509_LOOKUP* lu = X509_STORE_add_lookup(store, X509_LOOKUP_file_meth());
    if (lu != nullptr) {
        X509_LOOKUP_control_ex(lu, X509_CTRL_LOAD_FILE, nullptr, X509_FILE_DEFAULT, nullptr, libctx, propq);
        lu = X509_STORE_add_lookup(store, X509_LOOKUP_hashed_dir_meth());
    }
    if (lu != nullptr) {
        X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, nullptr, X509_FILE_DEFAULT, nullptr);
        lu = X509_STORE_add_lookup(store, X509_LOOKUP_store_meth());
    }
    if (lu == nullptr) {
        // Dropping only the mark keeps the errors that explain the failure, while the success path
        // below discards everything raised since the mark.
        ERR_drop_last_mark();
        return 0;
    }
    X509_LOOKUP_control_ex(lu, X509_CTRL_ADD_STORE, nullptr, 0, nullptr, libctx, propq);
    ERR_unwind_to_mark();
    return 1;
}

int X509_STORE_use_default_locations(X509_STORE* store) {
    return X509_STORE_use_default_locations_ex(store, nullptr, nullptr);
}

int X509_STORE_read_file_ex(X509_STORE* store, const char* file, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (file == nullptr)
        return 0;
    X509_LOOKUP* lu = X509_STORE_add_lookup(store, X509_LOOKUP_file_meth());
    // A result of 0 or below is failure, including the -1 given for a lookup without a method.
    return lu != nullptr &&
                   X509_LOOKUP_control_ex(lu, X509_CTRL_LOAD_FILE, file, X509_FILE_PEM, nullptr, libctx, propq) > 0
               ? 1
               : 0;
}

int X509_STORE_read_file(X509_STORE* store, const char* file) {
    return X509_STORE_read_file_ex(store, file, nullptr, nullptr);
}

int X509_STORE_use_dir(X509_STORE* store, const char* dirs) {
    if (dirs == nullptr)
        return 0;
    X509_LOOKUP* lu = X509_STORE_add_lookup(store, X509_LOOKUP_hashed_dir_meth());
    return lu != nullptr && X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, dirs, X509_FILE_PEM, nullptr) > 0 ? 1 : 0;
}

int X509_STORE_use_uri_ex(X509_STORE* store, const char* uri, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (uri == nullptr)
        return 0;
    X509_LOOKUP* lu = X509_STORE_add_lookup(store, X509_LOOKUP_store_meth());
    return lu != nullptr && X509_LOOKUP_control_ex(lu, X509_CTRL_ADD_STORE, uri, 0, nullptr, libctx, propq) != 0
               ? 1
               : 0;
}

int X509_STORE_use_uri(X509_STORE* store, const char* uri) { return X509_STORE_use_uri_ex(store, uri, nullptr, nullptr); }

int X509_STORE_read_locations_ex(X509_STORE* store, const char* file, const char* dirs,
                                 VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (file == nullptr && dirs == nullptr)
        return 0;
    if (file != nullptr && !X509_STORE_read_file_ex(store, file, libctx, propq))
        return 0;
    // The file is read first, and nothing it added is taken back when the directories then fail.
    // The directory call has no place for the library context and property query.
    if (dirs != nullptr && !X509_STORE_use_dir(store, dirs))
        return 0;
    return 1;
}

int X509_STORE_read_locations(X509_STORE* store, const char* file, const char* dirs) {
    return X509_STORE_read_locations_ex(store, file, dirs, nullptr, nullptr);
}

}  // extern "C"
