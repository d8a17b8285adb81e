// A BIO that plays a server: each complete request written to it (head and
// Content-Length body) is answered by the script, and the answer is read back.
#ifndef TAMZEL_TESTS_HTTP_SCRIPTED_BIO_H
#define TAMZEL_TESTS_HTTP_SCRIPTED_BIO_H

#include <functional>
#include <string>
#include <vector>

#include "varnel/bio.h"

namespace http_test {

struct Script {
    std::function<std::string(const std::string& request, int index)> respond;
    std::vector<std::string> requests;
    std::string pending;
    std::string out;
    size_t out_pos = 0;
    int connects = 0;
    int resets = 0;
};

// A new BIO over the script, which must outlive it.
BIO* scripted_bio(Script* s);

}  // namespace http_test

#endif
