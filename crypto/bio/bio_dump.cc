// Hex dumps of a block, line by line, and colon-separated hex strings.
#include "internal/call.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "varnel/core.h"

namespace {

constexpr int kLineBytes = 16;
constexpr int kLineBuffer = 289;

// Appends while the piece fits in the usable part of the line buffer.
struct Line {
    char buf[kLineBuffer];
    int n = 0;
    void put(const char* piece, int k) {
        if (k < 0 || n + k > kLineBuffer - 1) return;
        for (int i = 0; i < k; i++) buf[n++] = piece[i];
        buf[n] = '\0';
    }
    void add_char(char c) { put(&c, 1); }
};

int write_to_bio(const void* line, size_t len, void* arg) {
    return BIO_write_bytes(static_cast<BIO*>(arg), line, static_cast<int>(len));
}

}  // namespace

extern "C" {

int BIO_hexdump_indented_cb(BIO_dump_writer cb, void* arg, const void* data, int len, int indent) {
    auto* s = static_cast<const unsigned char*>(data);
    if (indent < 0) indent = 0;
    if (indent > 64) indent = 64;
    int per_line = indent <= 6 ? kLineBytes : kLineBytes - (indent - 3) / 4;
    if (len <= 0) return 0;
    int lines = (len + per_line - 1) / per_line;
    int total = 0;
    for (int i = 0; i < lines; i++) {
        Line l;
        l.buf[0] = '\0';
        char piece[96];
        l.put(piece, BIO_format_into(piece, sizeof piece, "%*s%04x - ", indent, "", i * per_line));
        for (int j = 0; j < per_line; j++) {
            int at = i * per_line + j;
            if (at >= len)
                l.put("   ", 3);
            else
                l.put(piece, BIO_format_into(piece, sizeof piece, "%02x%c", s[at], j == 7 ? '-' : ' '));
        }
        l.add_char(' ');
        l.add_char(' ');
        for (int j = 0; j < per_line && i * per_line + j < len; j++) {
            unsigned char ch = s[i * per_line + j];
            l.add_char(ch >= ' ' && ch <= '~' ? static_cast<char>(ch) : '.');
        }
        l.add_char('\n');
        int r = tamzel::call(cb, static_cast<const void*>(l.buf), static_cast<size_t>(l.n), arg);
        if (r < 0) return r;
        total += r;
    }
    return total;
}

int BIO_hexdump_cb(BIO_dump_writer cb, void* arg, const void* data, int len) {
    return BIO_hexdump_indented_cb(cb, arg, data, len, 0);
}

int BIO_hexdump_indented(BIO* b, const void* data, int len, int indent) {
    return BIO_hexdump_indented_cb(&write_to_bio, b, data, len, indent);
}

int BIO_hexdump_plain(BIO* b, const void* data, int len) { return BIO_hexdump_indented(b, data, len, 0); }

int BIO_write_hex_bytes(BIO* b, int indent, int width, const unsigned char* data, int len) {
    if (len < 1) return 1;
    int column = 0;
    for (int i = 0; i < len; i++) {
        if (i > 0 && column == 0) BIO_format(b, "%*s", indent, "");
        if (i == len - 1) {
            BIO_format(b, "%02X", data[i]);
            break;
        }
        BIO_format(b, "%02X:", data[i]);
        column = (column + 1) % width;
        if (column == 0) BIO_format(b, "\n");
    }
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BIO_hexdump_indented_cb, BIO_hexdump_indented_cb);
TAMZEL_SLOT(BIO_hexdump_cb, BIO_hexdump_cb);
TAMZEL_SLOT(BIO_hexdump_indented, BIO_hexdump_indented);
TAMZEL_SLOT(BIO_hexdump_plain, BIO_hexdump_plain);
TAMZEL_SLOT(BIO_write_hex_bytes, BIO_write_hex_bytes);
