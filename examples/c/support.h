/* What the example hosts share (support.c). */
#ifndef FEELEDGER_EXAMPLE_SUPPORT_H
#define FEELEDGER_EXAMPLE_SUPPORT_H

#include <feeledger/com.h>

#include <stdio.h>

/* A BSTR of a UTF-8 text (decoded here without a library; invalid bytes become U+FFFD). */
BSTR bstrFromUtf8(const char *text);
/* Prints a BSTR as UTF-8. */
void printBstr(FILE *out, BSTR text);
/* Reports a failed step with its HRESULT and description; returns 1, the exit status. */
int fail(const char *step, HRESULT hr, BSTR description);
/* Fails with the description of this thread's error object. */
int failWithErrorInfo(const char *step, HRESULT hr);
/* Calls a method by name; arguments are given last first, as Invoke takes them. A failure
 * is reported with the EXCEPINFO description. */
int call(IDispatch *object, const char *step, const OLECHAR *name, VARIANT *arguments, uint32_t count);
/* Creates progId for IDispatch. */
int create(const OLECHAR *progId, const char *step, IDispatch **object);
/* Runs the component's DllRegisterServer, as a setup program does. The library stays loaded. */
int registerComponent(void);
/* Registers the component, opens the database named on the command line through
 * "ADODB.Connection", runs showFeeList on it and closes it; gives the exit status. */
int runHost(int argc, char **argv, int (*showFeeList)(IDispatch *connection));

#endif
