// What the configuration commands call in loaders not built yet: server
// information files and CA names from files, directories and store URIs.
// Each keeps its contract's signature and refuses (0).
#include "ssl/ssl_settings_local.h"

extern "C" {

int SSL_CTX_use_serverinfo_file(SSL_CTX*, const char*) { return 0; }
int SSL_add_file_cert_subjects_to_stack(VARNEL_PTR_STACK*, const char*) { return 0; }
int SSL_add_dir_cert_subjects_to_stack(VARNEL_PTR_STACK*, const char*) { return 0; }
int SSL_add_store_cert_subjects_to_stack(VARNEL_PTR_STACK*, const char*) { return 0; }

}  // extern "C"
