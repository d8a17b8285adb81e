// Library initialisation and clean-up.
#include "varnel/crypto.h"

// Nothing is initialised yet, so there is nothing to take down.
void VARNEL_shutdown(void) {}
void VARNEL_thread_finish(void) {}
