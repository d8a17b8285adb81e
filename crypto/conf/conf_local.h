// Character classes of the two dialects and the helpers the parser reads
// them through.
#ifndef TAMZEL_CRYPTO_CONF_LOCAL_H
#define TAMZEL_CRYPTO_CONF_LOCAL_H

#include <cstdint>

#include "internal/conf.h"

namespace tamzel::conf {

enum Class : uint16_t {
    kNumber = 0x1, kUpper = 0x2, kLower = 0x4, kEof = 0x8, kBlank = 0x10, kEsc = 0x20, kQuote = 0x40,
    kComment = 0x80, kUnderscore = 0x100, kPunct = 0x200, kDQuote = 0x400, kFComment = 0x800, kDollar = 0x1000,
    kNameChars = kNumber | kUpper | kLower | kUnderscore | kPunct,
    kVarNameChars = kNumber | kUpper | kLower | kUnderscore,
};

inline uint16_t cls(const CONF* c, char ch) {
    auto u = static_cast<unsigned char>(ch);
    return u < 128 ? c->class_table[u] : 0;
}
inline bool is(const CONF* c, char ch, uint16_t mask) { return (cls(c, ch) & mask) != 0; }
inline bool is_eof(const CONF* c, char ch) { return is(c, ch, kEof); }
inline bool is_blank(const CONF* c, char ch) { return is(c, ch, kBlank); }
inline bool is_esc(const CONF* c, char ch) { return is(c, ch, kEsc); }
inline bool is_dollar(const CONF* c, char ch) { return is(c, ch, kDollar); }
inline bool is_name(const CONF* c, char ch) { return is(c, ch, kNameChars) || (c->dollarid && is_dollar(c, ch)); }
inline bool is_varname(const CONF* c, char ch) {
    return is(c, ch, kVarNameChars) || (c->dollarid && is_dollar(c, ch));
}

// Value processing of one text into *out (replacing and freeing it).
bool str_copy(CONF* conf, const char* section, char** out, char* from);
// def_load_bio with the name of the file read (for include cycles).
int load_bio_named(CONF* conf, BIO* in, const char* path, long* eline);

}  // namespace tamzel::conf

#endif
