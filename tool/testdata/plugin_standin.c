/* Stand-in of the outside plug-in library: records each call in the file $STANDIN_OUT and answers
   1000 + the number of calls so far. $STANDIN_ARGS says what the call passes: one letter per value,
   's' a text, 'n' a number; only those values are read. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef STANDIN_ENTRY
#define STANDIN_ENTRY TELCALL
#endif

long STANDIN_ENTRY(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                   intptr_t a7, intptr_t a8, intptr_t a9) {
  static long calls = 0;
  const intptr_t values[9] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
  const char* kinds = getenv("STANDIN_ARGS");
  const char* out = getenv("STANDIN_OUT");
  size_t n = kinds != NULL ? strlen(kinds) : 0;
  ++calls;
  FILE* f = out != NULL ? fopen(out, "a") : NULL;
  if (f != NULL) {
    fprintf(f, "call %ld:", calls);
    for (size_t i = 0; i < n && i < 9; ++i) {
      if (kinds[i] == 's') {
        fprintf(f, " %s", (const char*)values[i]);
      } else {
        fprintf(f, " %ld", (long)values[i]);
      }
    }
    fprintf(f, "\n");
    fclose(f);
  }
  return 1000 + calls;
}
