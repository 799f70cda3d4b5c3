/* A stand-in for the C library's <stdlib.h> where none is installed (MSVC and
   Apple targets built on Linux): the functions the engine may use. For compile
   checks only. */
#ifndef SPLISE_STANDIN_STDLIB_H
#define SPLISE_STANDIN_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void *malloc(size_t n);
void *realloc(void *p, size_t n);
void free(void *p);
#ifdef _MSC_VER
__declspec(noreturn) void abort(void);
#else
__attribute__((noreturn)) void abort(void);
#endif
#ifdef __cplusplus
}
#endif
#endif
