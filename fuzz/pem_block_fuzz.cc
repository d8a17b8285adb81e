// PEM block reading: every block read from the input with a well-formed
// header (or none), written back and read again, gives the same name,
// header and body. The first byte picks the
// read flags (plain, trimmed, base64-only, trimmed in secure memory); the
// matching reader then runs over the same input.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/pem_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/pem.h"

namespace {

constexpr unsigned kFlags[4] = {0, PEM_READ_TRIM_WHITESPACE, PEM_READ_BASE64_ONLY,
                                PEM_READ_TRIM_WHITESPACE | PEM_READ_SECURE_MEMORY};

struct Block {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long len = 0;
    bool secure = false;
    ~Block() { pem_block_release(name, header, body, len, secure); }
};

// Header lines of the form "name: value". The reader decides that a header
// begins from the raw line, a colon anywhere in it, while the text it keeps
// may be cut before that colon; only well-formed headers read back alike.
bool well_formed_header(const char* h) {
    for (const char* line = h; *line;) {
        const char* end = std::strchr(line, '\n');
        const char* colon = std::strchr(line, ':');
        if (!end || !colon || colon > end) return false;
        line = end + 1;
    }
    return true;
}

void check_round_trip(const Block& b, unsigned flags) {
    if (!well_formed_header(b.header)) return;
    BIO* out = BIO_create(BIO_sink_memory());
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(PEM_write_bio(out, b.name, b.header, b.body, b.len) > 0);
    Block again;
    again.secure = flags & PEM_READ_SECURE_MEMORY;
    FUZZ_CHECK(PEM_read_bio_ex(out, &again.name, &again.header, &again.body, &again.len, flags) == 1);
    FUZZ_CHECK(std::strcmp(again.name, b.name) == 0);
    FUZZ_CHECK(std::strcmp(again.header, b.header) == 0);
    FUZZ_CHECK(again.len == b.len && std::memcmp(again.body, b.body, static_cast<size_t>(b.len)) == 0);
    BIO_release(out);
}

}  // namespace

TAMZEL_FUZZ_TARGET(pem_block) {
    if (size < 1 || size > 65536) return 0;
    const unsigned flags = kFlags[data[0] & 3];
    BIO* in = BIO_new_mem_buf(data + 1, static_cast<int>(size - 1));
    FUZZ_CHECK(in != nullptr);
    for (int blocks = 0; blocks < 64; ++blocks) {
        Block b;
        b.secure = flags & PEM_READ_SECURE_MEMORY;
        if (!PEM_read_bio_ex(in, &b.name, &b.header, &b.body, &b.len, flags)) {
            FUZZ_CHECK(b.name == nullptr && b.body == nullptr && b.len == 0);
            break;
        }
        check_round_trip(b, flags);
    }
    BIO_release(in);
    ERR_empty_queue();

    BIO* again = BIO_new_mem_buf(data + 1, static_cast<int>(size - 1));
    unsigned char* body = nullptr;
    long len = 0;
    char* name = nullptr;
    // Encrypted blocks get the pass phrase from the user data.
    if (PEM_read_bio_matching(&body, &len, &name, "ANY PRIVATE KEY", again, nullptr, const_cast<char*>("pass")))
        pem_block_release(name, nullptr, body, len, false);
    BIO_release(again);
    ERR_empty_queue();
    return 0;
}
