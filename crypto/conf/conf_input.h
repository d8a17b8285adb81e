// The inputs of one load: the caller's BIO and the files it includes.
#ifndef TAMZEL_CRYPTO_CONF_INPUT_H
#define TAMZEL_CRYPTO_CONF_INPUT_H

#include "internal/conf.h"

namespace tamzel::conf {

struct Frame {
    BIO* bio;
    char* path;  // NULL for the caller's BIO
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
    // The current input is at its end: 1 when another input resumes, 0
    // when the caller's input ended, -1 on failure.
    int finish_current(CONF* conf);
    // Frees every input the load opened; the caller's BIO stays.
    void release();

private:
    bool active(const char* path) const;
    Frame top_{nullptr, nullptr, nullptr};
    const char* first_path_ = nullptr;
};

char* int_text(long v, char (&buf)[24]);
int strcasecmp_ascii(const char* a, const char* b);

}  // namespace tamzel::conf

#endif
