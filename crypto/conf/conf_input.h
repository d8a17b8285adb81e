// The inputs of one load: the caller's BIO, the files it includes and the
// directories whose files it includes one after the other.
#ifndef TAMZEL_CRYPTO_CONF_INPUT_H
#define TAMZEL_CRYPTO_CONF_INPUT_H

#include "internal/conf.h"
#include "internal/runtime.h"

namespace tamzel::conf {

struct Frame {
    BIO* bio;
    char* path;      // NULL for the caller's BIO
    rt::Dir* dir;    // the directory this file came from, or NULL
    char* dir_path;  // its name
    Frame* below;
};

class Inputs {
public:
    // path: the name of the caller's file when known (for include cycles).
    void start(BIO* in, const char* path = nullptr);
    BIO* current() const { return top_.bio; }
    // An ".include" of path; false fails the load, true goes on (the
    // include may have been skipped with its error recorded).
    bool include(CONF* conf, const char* path);
    // The current input is at its end: 1 when another input follows (the
    // next file of its directory or the input it was included from), 0
    // when the caller's input ended.
    int finish_current();
    // Frees every input the load opened; the caller's BIO stays.
    void release();

private:
    bool active(const char* path) const;
    bool directory_in_progress() const;
    bool include_directory(char* full);
    Frame top_{nullptr, nullptr, nullptr, nullptr, nullptr};
    const char* first_path_ = nullptr;
};

char* int_text(long v, char (&buf)[24]);
int strcasecmp_ascii(const char* a, const char* b);

}  // namespace tamzel::conf

#endif
