// Microsoft key blobs and PVK files: the memory reader and the BIO reader
// agree on every input; a blob that reads writes back to the bytes read
// (the DSA seed structure aside) when its bit length is the key's, and a
// PVK file written from a key read reads back. The first byte picks the reader.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/pvk.h"
#include "varnel/bio.h"
#include "varnel/dsa.h"
#include "varnel/err.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stand-in key record does not free what it holds.
void release(EVP_PKEY* k) {
    if (!k) return;
    if (k->type == 6) RSA_release(static_cast<RSA*>(k->pkey));
    if (k->type == 116) DSA_release(static_cast<DSA*>(k->pkey));
    k->pkey = nullptr;
    EVP_PKEY_release(k);
}

Bytes drain(BIO* b) {
    int n = BIO_pending_count(b);
    Bytes out(static_cast<size_t>(n > 0 ? n : 0));
    if (n > 0) BIO_read_bytes(b, out.data(), n);
    return out;
}

int no_pass(char*, int, int, void*) { return -1; }

}  // namespace

TAMZEL_FUZZ_TARGET(pvk_blob) {
    if (size < 1 || size > 8192) return 0;
    const uint8_t pick = data[0];
    const uint8_t* in = data + 1;
    const size_t len = size - 1;
    if (pick & 1) {
        BIO* bio = BIO_new_mem_buf(in, static_cast<int>(len));
        EVP_PKEY* key = PVK_read_bio(bio, no_pass, nullptr);
        BIO_release(bio);
        if (key) {
            BIO* out = BIO_create(BIO_sink_memory());
            // Keys whose numbers the format cannot carry are not written.
            if (PVK_write_bio(out, key, 0, nullptr, nullptr) > 0) {
                EVP_PKEY* again = PVK_read_bio(out, nullptr, nullptr);
                FUZZ_CHECK(again != nullptr);
                release(again);
            }
            BIO_release(out);
        }
        release(key);
        ERR_empty_queue();
        return 0;
    }
    int ispub = (pick & 2) ? 1 : (pick & 4) ? 0 : -1;
    int ispub_mem = ispub;
    EVP_PKEY* mem = MSBLOB_read_mem_any(in, static_cast<long>(len), &ispub_mem);
    BIO* bio = BIO_new_mem_buf(in, static_cast<int>(len));
    EVP_PKEY* viabio = ispub == -1 ? nullptr : varl_b2i_bio(bio, ispub);
    BIO_release(bio);
    if (ispub != -1) FUZZ_CHECK((mem == nullptr) == (viabio == nullptr));
    if (mem) {
        BIO* out = BIO_create(BIO_sink_memory());
        int n = ispub_mem ? MSBLOB_write_public_bio(out, mem) : MSBLOB_write_private_bio(out, mem);
        Bytes w = n > 0 ? drain(out) : Bytes();
        // The bit length written is the key's own: compared only when it is
        // the one read.
        if (n > 0 && std::memcmp(w.data() + 12, in + 12, 4) == 0) {
            FUZZ_CHECK(w.size() <= len);
            // The DSA seed structure is written as all 0xFF, not as read.
            size_t cmp = mem->type == 116 ? w.size() - 24 : w.size();
            // Header bytes 2 to 7 (reserved, algorithm id) are not read back.
            FUZZ_CHECK(std::memcmp(w.data(), in, 2) == 0);
            FUZZ_CHECK(std::memcmp(w.data() + 8, in + 8, cmp - 8) == 0);
        }
        BIO_release(out);
    }
    release(mem);
    release(viabio);
    ERR_empty_queue();
    return 0;
}
