/* A stand-in watchdog library for the tests: appends each call with its arguments to the file
   that HALVOR_VANTREL_LOG names. Built without the terminate function as VantrelIncomplete. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define VANTREL_TIMER 0x5EEDu

__attribute__((format(printf, 1, 2))) static void Record(const char* format, ...) {
    const char* path = getenv("HALVOR_VANTREL_LOG");
    if (path == NULL)
        return;
    FILE* log = fopen(path, "a");
    if (log == NULL)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(log, format, args);
    va_end(args);
    fclose(log);
}

uint32_t Vantrel_OpenTimer(uint32_t processId, const char* name) {
    Record("OpenTimer %u %s\n", processId, name);
    return VANTREL_TIMER;
}

uint32_t Vantrel_SetTimer(uint32_t timer, uint32_t timeoutSeconds) {
    Record("SetTimer %u %u\n", timer, timeoutSeconds);
    return 1;
}

uint32_t Vantrel_CloseTimer(uint32_t timer) {
    Record("CloseTimer %u\n", timer);
    return 1;
}

void Vantrel_CreateProcess(void) { Record("CreateProcess\n"); }

#ifndef VANTREL_WITHOUT_TERMINATE
void Vantrel_TerminateProcess(void) { Record("TerminateProcess\n"); }
#endif
