// Waiting for a socket to become readable or writable before a deadline.
#include "internal/bio.h"
#include "internal/runtime.h"
#include "internal/slots.h"

// Waits in select until fd is readable or writable, as for_read chooses: positive when ready, 0
// once the deadline passes, -1 on a select error or an fd outside 0 to 255, and 1 immediately for
// a zero deadline.
extern "C" int BIO_socket_wait_ready(int fd, int for_read, time_t deadline) {
  if (fd < 0 || fd > 255)
    return -1;
  if (deadline == 0)
    return 1;
  auto now = static_cast<uint32_t>(tamzel::rt::time(nullptr));
  if (static_cast<uint32_t>(deadline) < now)
    return 0;
  amiga::bsd_fd_set set;
  amiga::bsd_fd_zero(&set);
  amiga::bsd_fd_add(fd, &set);
  amiga::bsd_timeval tv = {
      static_cast<int32_t>(static_cast<uint32_t>(deadline) - now), 0};
  return tamzel::rt::select(fd + 1, for_read ? &set : nullptr,
                            for_read ? nullptr : &set, nullptr, &tv);
}

TAMZEL_SLOT(BIO_socket_wait_ready, BIO_socket_wait_ready);
