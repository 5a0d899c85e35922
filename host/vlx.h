/* Plug-in interface of the host: the exported entry point, the console, host errors
 * and host functions called by name. */
#ifndef HOST_VLX_H
#define HOST_VLX_H

#include "vx.h"

#ifdef __cplusplus
#define VLX_NORETURN [[noreturn]]
extern "C" {
#else
#define VLX_NORETURN
#endif

/* exported by the plug-in; the host calls it and takes over outputs[0] */
void vlxFunction(int nout, vxArray *outputs[], int nin, const vxArray *inputs[]);

int vlxPrintf(const char *format, ...);     /* host console */
void vlxWarnMsgTxt(const char *text);       /* host warning; returns */
VLX_NORETURN void vlxErrMsgTxt(const char *text); /* host error; never returns */
void vlxSetTrapFlag(int flag);              /* 1: failing calls return a status */
int vlxCallVORLAN(int nout, vxArray *outputs[], int nin, vxArray *inputs[],
                  const char *name); /* 0 on success; outputs are new arrays */

#ifdef __cplusplus
}
#endif

#endif
