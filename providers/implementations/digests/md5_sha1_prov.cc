// MD5 and SHA-1 side by side (the TLS 1.0/1.1 handshake hash), with the
// SSLv3 master-secret step.
#include "digestcommon.h"
#include "internal/md5.h"
#include "internal/prov_tables.h"

namespace {
using Md5Sha1 = tamzel::prov::Digest<MD5_SHA1_STATE, varl_md5_sha1_begin, varl_md5_sha1_absorb, varl_md5_sha1_finish,
                                     64, VARL_MD5_SHA1_DIGEST_LENGTH, 0>;
using Md5Sha1Ssl3 = tamzel::prov::Ssl3MasterSecret<Md5Sha1, MD5_SHA1_STATE, varl_md5_sha1_ssl3_control>;
}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_md5_sha1_functions[] = {VARL_DIGEST_SSL3_ENTRIES(Md5Sha1, Md5Sha1Ssl3),
                                                                  {0, nullptr}};
