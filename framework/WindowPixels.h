// Drawing in window pixels, origin at the bottom left, between the two calls; the viewport and
// both matrices are put back as they were found.
#pragma once

#include <GL/gl.h>

struct WindowPixels
{
    GLint viewport[4];
};

inline WindowPixels BeginWindowPixels(int width, int height)
{
    WindowPixels found;
    glGetIntegerv(GL_VIEWPORT, found.viewport);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    return found;
}

inline void EndWindowPixels(const WindowPixels& found)
{
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glViewport(found.viewport[0], found.viewport[1], found.viewport[2], found.viewport[3]);
}
