// Stands in front of MinGW-w64's shellapi.h with the Windows SDK's rule: shellapi.h uses HWND,
// HINSTANCE and the other basic types without including windows.h itself.
#ifndef _WINDOWS_
#error "shellapi.h before windows.h: the Windows SDK's shellapi.h needs the basic types from windows.h"
#endif
#include_next <shellapi.h>
