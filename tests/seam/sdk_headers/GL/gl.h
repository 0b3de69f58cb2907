// Stands in front of MinGW-w64's GL/gl.h with the Windows SDK's rule: gl.h does not include
// windows.h, it needs WINGDIAPI and APIENTRY defined already. MinGW's own gl.h pulls windows.h
// in when they are missing, so a seam that includes gl.h first compiles there and nowhere else.
#if !defined(WINGDIAPI) || !defined(APIENTRY)
#error "GL/gl.h before windows.h: the Windows SDK's gl.h needs WINGDIAPI and APIENTRY from windows.h"
#endif
#include_next <GL/gl.h>
