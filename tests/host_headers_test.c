/* The host headers compile as C, and a C program can use the host through them. */
#include <stdio.h>
#include <string.h>

#include "host/kz.h"
#include "host/vlx.h"
#include "host/vx.h"

int main(void) {
  vxArray *text = vxCreateString("abc");
  char buf[8];
  int ok = vxIsChar(text) && vxGetNumberOfElements(text) == 3 &&
           vxGetString(text, buf, sizeof buf) == 0 && strcmp(buf, "abc") == 0;
  vxDestroyArray(text);

  vxArray *m = vxCreateDoubleMatrix(2, 3, vxREAL);
  size_t subs[2] = {1, 2};
  ok = ok && vxIsDouble(m) && !vxIsSparse(m) && vxCalcSingleSubscript(m, 2, subs) == 5;
  vxDestroyArray(m);

  char *block = (char *)kzCalloc(4, 1);
  ok = ok && block != NULL && block[3] == 0;
  kzFree(block);

  vlxPrintf("host headers: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
