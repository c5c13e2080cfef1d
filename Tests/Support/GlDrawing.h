#pragma once
// What the suites drawing with OpenGL ES 2 share: a framebuffer to draw into, and a quad over the
// whole viewport for a program whose attribute 0 is the position and attribute 1 the texture
// coordinate. Header only: the suites that include it link GL themselves.

#include "Platform/Graphics/GlContext.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace testing_support {

// A framebuffer with a colour renderbuffer of the size, bound; returns {framebuffer, renderbuffer}.
inline std::pair<GLuint, GLuint> boundFramebuffer(gfx::GlContext& context, int w, int h)
{
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    EXPECT_TRUE(context.renderbufferStorage(w, h));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    return {fb, rb};
}

// Draws the viewport as one triangle strip (bottom left, bottom right, top left, top right), with
// the texture coordinates of those corners.
inline void drawViewportQuad(const std::array<GLfloat, 8>& texCoords)
{
    const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords.data());
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace testing_support
