/* A stand-in for the C library's <string.h> where none is installed (MSVC and
   Apple targets built on Linux): the functions the engine may use, declared as
   the real C libraries declare them. For compile checks only. */
#ifndef SPLISE_STANDIN_STRING_H
#define SPLISE_STANDIN_STRING_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memset(void *s, int c, size_t n);
size_t strlen(const char *s);
#ifdef __cplusplus
}
/* As the C libraries of MSVC and glibc declare it for C++: constness is kept. */
extern "C" const void *memchr(const void *s, int c, size_t n);
extern "C++" inline void *memchr(void *s, int c, size_t n) {
    return const_cast<void *>(memchr(static_cast<const void *>(s), c, n));
}
#else
void *memchr(const void *s, int c, size_t n);
#endif
#endif
