/* Utility library of the host: allocator family, bounded formatter, native stack dump. */
#ifndef HOST_KZ_H
#define HOST_KZ_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *kzMalloc(size_t size);               /* NULL when exhausted */
void *kzCalloc(size_t count, size_t size); /* zeroed; NULL when exhausted */
void *kzRealloc(void *p, size_t size);     /* keeps contents; NULL when exhausted */
void kzFree(void *p);                      /* never given NULL */
int kzVsnprintf(char *buf, size_t size, const char *format, va_list args);
void kzStackDump(int a, int b, int c); /* native call stack on the console; called (-1, 0, 0) */

#ifdef __cplusplus
}
#endif

#endif
