#include <GL/glew.h>

#include "render3d/gl_object.h"

// The toolkit's canvases are GLX ones.
#include <GL/glx.h>

bool gl_context_current() { return glXGetCurrentContext() != nullptr; }
