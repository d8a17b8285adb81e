// The demonstration's TLS connection.
#ifndef TAMZEL_DEMO_DEMO_TLS_H
#define TAMZEL_DEMO_DEMO_TLS_H

#include "amiga/exec.h"

namespace demo {

// Makes a certificate chain, runs our server in a second task and our
// client in this one over 127.0.0.1, and prints what they agreed on.
// sockets: the socket library each task attaches with. True when both ends
// finished, the chain verified and each end read the other's message.
bool show_tls(amiga::Interface* main, amiga::Library* sockets);

}  // namespace demo

#endif
