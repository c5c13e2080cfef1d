#pragma once
// The quad a GL test draws to fill its viewport: a triangle strip whose positions go on vertex
// attribute 0 and whose texture coordinates (bottom left, bottom right, top left, top right) go
// on attribute 1. The current program must read those two attributes.

#include <GLES2/gl2.h>

namespace testing_support {

inline void drawViewportQuad(const GLfloat (&texCoords)[8])
{
    const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace testing_support
