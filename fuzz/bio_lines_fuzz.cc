// Line reads: a text read line by line from a memory BIO, through the
// buffer, read-buffer and line-buffer filters over memory, and over a BIO
// pair fed in pieces with steps that would block, gives back the whole text;
// the memory and filter reads cut it into the same lines. Input: a byte for
// the line buffer size, a seed for the pieces, then the text.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/bio.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

using Lines = std::vector<std::string>;

std::vector<char> line_buf;

Lines gets_all(BIO* b, int size) {
    Lines out;
    std::vector<char> buf(static_cast<size_t>(size));
    for (int guard = 0; guard < 100000; ++guard) {
        const int n = BIO_gets(b, buf.data(), size);
        if (n <= 0) break;
        FUZZ_CHECK(n < size && buf[static_cast<size_t>(n)] == '\0');
        out.emplace_back(buf.data(), static_cast<size_t>(n));
    }
    return out;
}

std::string joined(const Lines& lines) {
    std::string s;
    for (const auto& l : lines) s += l;
    return s;
}

// Each line ends at a line feed, fills the buffer, or is the last one.
void check_cuts(const Lines& lines, int size) {
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        FUZZ_CHECK(lines[i].back() == '\n' || static_cast<int>(lines[i].size()) == size - 1);
    for (const auto& l : lines) FUZZ_CHECK(l.find('\n') == std::string::npos || l.find('\n') == l.size() - 1);
}

Lines over_filter(const BIO_meth* filter, const std::string& text, int size) {
    BIO* mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    BIO* f = BIO_create(filter);
    Lines out;
    if (mem && f) {
        BIO* chain = BIO_chain_append(f, mem);
        mem = nullptr;
        out = gets_all(chain, size);
        BIO_release_chain(chain);
    } else {
        BIO_release(f);
    }
    BIO_release(mem);
    return out;
}

bool retry(BIO* b) { return BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY) != 0; }

// Feeds the text in drawn pieces into a pair and reads it from `reader` (the
// pair's near end, or a filter over it) with `read`, which stores a count of
// bytes in *stored even when it returns <= 0, until the far end is closed.
template <class Read>
std::string over_pair(const std::string& text, unsigned seed, const BIO_meth* filter, Read read) {
    BIO* client = nullptr;
    BIO* server = nullptr;
    if (BIO_new_pair(&client, 32, &server, 32 + seed % 32) != 1) return text;
    BIO* reader = client;
    if (filter) {
        BIO* f = BIO_create(filter);
        if (!f) {
            BIO_release(client);
            BIO_release(server);
            return text;
        }
        reader = BIO_chain_append(f, client);
    }
    std::string got;
    size_t sent = 0;
    bool closed = false;
    uint32_t x = seed * 2654435761u + 7;
    for (int guard = 0; guard < 200000; ++guard) {
        int stored = 0;
        const int n = read(reader, &stored);
        got.append(line_buf.data(), static_cast<size_t>(stored));
        if (n > 0) continue;
        if (!retry(reader)) break;
        x = x * 1103515245u + 12345u;
        const size_t piece = (x >> 16) % 11;  // 0: a step with nothing new
        if (sent < text.size()) {
            const int w = BIO_write_bytes(server, text.data() + sent, static_cast<int>(std::min(piece, text.size() - sent)));
            if (w > 0) sent += static_cast<size_t>(w);
        } else if (!closed) {
            BIO_ctrl(server, BIO_CTRL_SHUTDOWN_WR, 0, nullptr);
            closed = true;
        }
    }
    BIO_release_chain(reader);
    BIO_release(server);
    return got;
}

}  // namespace

TAMZEL_FUZZ_TARGET(bio_lines) {
    if (size < 2 || size > 8192) return 0;
    const int line_size = 2 + data[0] % 200;
    const unsigned seed = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    ERR_empty_queue();

    BIO* mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    const Lines plain = gets_all(mem, line_size);
    BIO_release(mem);
    FUZZ_CHECK(joined(plain) == text);
    check_cuts(plain, line_size);
    for (const BIO_meth* f : {BIO_filter_buffer(), BIO_filter_readbuffer(), BIO_filter_linebuffer()})
        FUZZ_CHECK(over_filter(f, text, line_size) == plain);

    line_buf.assign(static_cast<size_t>(line_size), 0);
    // Byte by byte, keeping what came before a would-block.
    FUZZ_CHECK(over_pair(text, seed, nullptr, [&](BIO* b, int* stored) {
                   return bio_get_line_counted(b, line_buf.data(), line_size, stored);
               }) == text);
    // Through the buffer and read-buffer filters: a short line before a
    // would-block comes as a line of its own.
    for (const BIO_meth* f : {BIO_filter_buffer(), BIO_filter_readbuffer()})
        FUZZ_CHECK(over_pair(text, seed, f, [&](BIO* b, int* stored) {
                       const int n = BIO_gets(b, line_buf.data(), line_size);
                       *stored = n > 0 ? n : 0;
                       return n;
                   }) == text);
    ERR_empty_queue();
    return 0;
}
