/* Library initialisation and clean-up. */
#ifndef VARNEL_CRYPTO_H
#define VARNEL_CRYPTO_H

#ifdef __cplusplus
extern "C" {
#endif

void VARNEL_shutdown(void);
void VARNEL_thread_finish(void);

#ifdef __cplusplus
}
#endif

#endif
