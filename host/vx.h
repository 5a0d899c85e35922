/* Array interface of the host: opaque arrays, their class tests, element access and
 * creation. Arrays taken from inputs, cells or fields belong to the host; arrays a
 * plug-in creates (or receives as outputs of a host call) are destroyed by it. */
#ifndef HOST_VX_H
#define HOST_VX_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vxArray_tag vxArray; /* opaque */
typedef unsigned char vxLogical;    /* 0 or 1 */
typedef enum { vxREAL = 0, vxCOMPLEX = 1 } vxComplexity;

bool vxIsChar(const vxArray *a);
bool vxIsCell(const vxArray *a);
bool vxIsStruct(const vxArray *a);
bool vxIsNumeric(const vxArray *a); /* double, single and the integer classes */
bool vxIsLogical(const vxArray *a);
bool vxIsDouble(const vxArray *a);
bool vxIsSparse(const vxArray *a);
bool vxIsEmpty(const vxArray *a);
bool vxIsLogicalScalarTrue(const vxArray *a);
bool vxIsNaN(double x);

size_t vxGetNumberOfElements(const vxArray *a);
double vxGetScalar(const vxArray *a);     /* first element as a real, any class */
double *vxGetPr(const vxArray *a);        /* full double data, column-major */
vxLogical *vxGetLogicals(const vxArray *a); /* full logical data, column-major */
size_t vxCalcSingleSubscript(const vxArray *a, size_t nsubs, const size_t *subs);
vxArray *vxGetCell(const vxArray *a, size_t i);
vxArray *vxGetField(const vxArray *a, size_t i, const char *name); /* NULL: no field */
char *vxArrayToString(const vxArray *a);                /* new text; release with vxFree */
int vxGetString(const vxArray *a, char *buf, size_t n); /* at most n-1 chars + NUL */
vxArray *vxCreateString(const char *text);
vxArray *vxCreateDoubleScalar(double x);
vxArray *vxCreateDoubleMatrix(size_t rows, size_t cols, vxComplexity c); /* zeros */
void vxDestroyArray(vxArray *a);
void vxFree(void *p);

#ifdef __cplusplus
}
#endif

#endif
