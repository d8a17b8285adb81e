/* What the library uses of the user interface: queued prompts, run at once. */
#ifndef TAMZEL_INTERNAL_UI_H
#define TAMZEL_INTERNAL_UI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ui_st UI;

UI* UI_create(void);
int UI_queue_input_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize);
int UI_queue_verify_string(UI* ui, const char* prompt, int flags, char* result_buf, int minsize, int maxsize,
                           const char* test_buf);
int UI_process(UI* ui);
void UI_release(UI* ui);

#ifdef __cplusplus
}
#endif

#endif
