// GL sequences of the debug drawer. Every vertex goes through glVertex2f.
#define GL_GLEXT_PROTOTYPES 1
#include "framework/DebugDraw.h"

#include "framework/BitmapText.h"

#include <GL/freeglut.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace
{
DrawingMode drawingMode = DrawingMode::fast;
int windowWidth = 0;
int windowHeight = 0;
int textScale = 1;
} // namespace

void DebugDraw::SetDrawingMode(DrawingMode mode) { drawingMode = mode; }

DrawingMode DebugDraw::Mode() { return drawingMode; }

void DebugDraw::BeginFlatShading()
{
    if (Fast())
        glShadeModel(GL_FLAT);
}

void DebugDraw::EndFlatShading()
{
    if (Fast())
        glShadeModel(GL_SMOOTH);
}

void DebugDraw::SetWindowSize(int width, int height)
{
    windowWidth = width;
    windowHeight = height;
}

void DebugDraw::SetTextScale(float uiScale)
{
    textScale = std::max(1, int(std::lround(uiScale)));
}

int DebugDraw::TextScale()
{
    return textScale;
}

void CircleVertices(const b2Vec2& center, float radius, b2Vec2 (&out)[k_circleSegments])
{
    // The angle is accumulated in single precision, as the picture has always been drawn.
    const float increment = 2.0f * b2_pi / k_circleSegments;
    float theta = 0.0f;
    for (b2Vec2& v : out)
    {
        v = center + radius * b2Vec2(cosf(theta), sinf(theta));
        theta += increment;
    }
}

b2Color WorldShapeColor(const b2Body& body)
{
    if (body.GetType() == b2_dynamicBody && body.GetMass() == 0.0f)
        return b2Color(1.0f, 0.0f, 0.0f);
    if (!body.IsEnabled())
        return b2Color(0.5f, 0.5f, 0.3f);
    if (body.GetType() == b2_staticBody)
        return b2Color(0.5f, 0.9f, 0.5f);
    if (body.GetType() == b2_kinematicBody)
        return b2Color(0.5f, 0.5f, 0.9f);
    if (!body.IsAwake())
        return b2Color(0.6f, 0.6f, 0.6f);
    return b2Color(0.9f, 0.7f, 0.7f);
}

namespace
{
void EmitVertices(const b2Vec2* vertices, int32 count)
{
    for (int32 i = 0; i < count; ++i)
        glVertex2f(vertices[i].x, vertices[i].y);
}

// Half-intensity translucent fill, then the outline in full colour. The reference leaves
// blending off; the fast drawing leaves it on, since an opaque colour blended with this
// function is the colour itself, and so needs no state change (and no flush) between shapes.
void FillAndOutline(const b2Vec2* vertices, int32 count, const b2Color& color)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.5f * color.r, 0.5f * color.g, 0.5f * color.b, 0.5f);
    glBegin(GL_TRIANGLE_FAN);
    EmitVertices(vertices, count);
    glEnd();
    if (!DebugDraw::Fast())
        glDisable(GL_BLEND);

    glColor4f(color.r, color.g, color.b, 1.0f);
    glBegin(GL_LINE_LOOP);
    EmitVertices(vertices, count);
    glEnd();
}

// vsnprintf never writes past the buffer; longer text is cut at k_textBufferSize - 1 bytes.
void FormatText(char (&buffer)[DebugDraw::k_textBufferSize], const char* format, va_list args)
{
    vsnprintf(buffer, sizeof(buffer), format, args);
}

void EmitCharacters(void* font, const char* text)
{
    for (const char* c = text; *c != '\0'; ++c)
        glutBitmapCharacter(font, static_cast<unsigned char>(*c));
}

// The text glyph by glyph into an off-screen copy of the window, copied into the window with
// each pixel a scale x scale block, about its top left corner; the raster position moves as the
// glyphs moved it. Without an off-screen buffer the text is drawn unmagnified.
void DrawMagnifiedCharacters(void* font, const char* text, int scale, int width, int height)
{
    GLint oldFramebuffer = 0, oldPack = 4, oldUnpack = 4;
    GLfloat oldClear[4], zoomX = 1.0f, zoomY = 1.0f;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldPack);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldUnpack);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClear);
    glGetFloatv(GL_ZOOM_X, &zoomX);
    glGetFloatv(GL_ZOOM_Y, &zoomY);

    GLuint framebuffer = 0, renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    std::vector<unsigned char> pixels;
    GLfloat after[4] = {};
    if (complete)
    {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EmitCharacters(font, text);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, oldPack);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    glClearColor(oldClear[0], oldClear[1], oldClear[2], oldClear[3]);
    if (!complete)
    {
        EmitCharacters(font, text);
        return;
    }

    const GLboolean alphaTest = glIsEnabled(GL_ALPHA_TEST);
    GLint alphaFunc = GL_ALWAYS;
    GLfloat alphaRef = 0.0f;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &alphaFunc);
    glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);
    // Only the lit pixels, which the glyphs left opaque, reach the window.
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_ALPHA_TEST);
    glPixelZoom(float(scale), float(scale));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glWindowPos2i(0, -(scale - 1) * height);
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldUnpack);
    glPixelZoom(zoomX, zoomY);
    glAlphaFunc(GLenum(alphaFunc), alphaRef);
    if (!alphaTest)
        glDisable(GL_ALPHA_TEST);
    glWindowPos2f(after[0], after[1]);
}

// Glyph by glyph, or all at once from captured glyphs when there are any; magnified at a scale
// above 1.
void DrawText(const BitmapText* glyphs, void* font, const char* text, int scale, int width, int height)
{
    if (glyphs && CanDrawBitmapText(*glyphs, text))
        DrawBitmapText(*glyphs, text, width, height, scale);
    else if (scale > 1)
        DrawMagnifiedCharacters(font, text, scale, width, height);
    else
        EmitCharacters(font, text);
}

void WindowSize(int* width, int* height)
{
    if (DebugDraw::Fast() && windowWidth > 0 && windowHeight > 0)
    {
        *width = windowWidth;
        *height = windowHeight;
        return;
    }
    *width = glutGet(GLUT_WINDOW_WIDTH);
    *height = glutGet(GLUT_WINDOW_HEIGHT);
}
} // namespace

void DebugDraw::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    glColor3f(color.r, color.g, color.b);
    glBegin(GL_LINE_LOOP);
    EmitVertices(vertices, vertexCount);
    glEnd();
}

void DebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    FillAndOutline(vertices, vertexCount, color);
}

void DebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
{
    b2Vec2 vertices[k_circleSegments];
    CircleVertices(center, radius, vertices);
    glColor3f(color.r, color.g, color.b);
    glBegin(GL_LINE_LOOP);
    EmitVertices(vertices, k_circleSegments);
    glEnd();
}

void DebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color)
{
    b2Vec2 vertices[k_circleSegments];
    CircleVertices(center, radius, vertices);
    FillAndOutline(vertices, k_circleSegments, color);

    const b2Vec2 tip = center + radius * axis;
    glBegin(GL_LINES);
    glVertex2f(center.x, center.y);
    glVertex2f(tip.x, tip.y);
    glEnd();
}

void DebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
{
    glColor3f(color.r, color.g, color.b);
    glBegin(GL_LINES);
    glVertex2f(p1.x, p1.y);
    glVertex2f(p2.x, p2.y);
    glEnd();
}

void DebugDraw::DrawTransform(const b2Transform& xf)
{
    const float axisScale = 0.4f;
    const b2Vec2 p = xf.p;
    const b2Vec2 xTip = p + axisScale * xf.q.GetXAxis();
    const b2Vec2 yTip = p + axisScale * xf.q.GetYAxis();

    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(p.x, p.y);
    glVertex2f(xTip.x, xTip.y);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(p.x, p.y);
    glVertex2f(yTip.x, yTip.y);
    glEnd();
}

// The fast drawing leaves the point size as the point needed it: every point drawn sets its own
// size first, and a size set again unchanged costs nothing, where each change makes the driver
// draw what it holds.
void DebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& color)
{
    glPointSize(size);
    glBegin(GL_POINTS);
    glColor3f(color.r, color.g, color.b);
    glVertex2f(p.x, p.y);
    glEnd();
    if (!Fast())
        glPointSize(1.0f);
}

void DebugDraw::DrawString(int x, int y, const char* format, ...)
{
    char text[k_textBufferSize];
    va_list args;
    va_start(args, format);
    FormatText(text, format, args);
    va_end(args);

    int w = 0;
    int h = 0;
    WindowSize(&w, &h);
    // Magnified text has no glyph-by-glyph form as quick as the captured glyphs: they are
    // captured at its first string.
    const int scale = textScale;
    BitmapText* glyphs = Fast() ? BitmapTextFor(GLUT_BITMAP_HELVETICA_18, scale > 1) : nullptr;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, w, h, 0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glColor3f(0.9f, 0.6f, 0.6f);
    glRasterPos2i(x, y);
    DrawText(glyphs, GLUT_BITMAP_HELVETICA_18, text, scale, w, h);

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void DebugDraw::DrawString(const b2Vec2& p, const char* format, ...)
{
    char text[k_textBufferSize];
    va_list args;
    va_start(args, format);
    FormatText(text, format, args);
    va_end(args);

    BitmapText* glyphs = nullptr;
    int w = 0;
    int h = 0;
    if (Fast())
    {
        glyphs = BitmapTextFor(GLUT_BITMAP_8_BY_13);
        WindowSize(&w, &h);
    }
    glColor3f(0.5f, 0.9f, 0.5f);
    glRasterPos2f(p.x, p.y);
    DrawText(glyphs, GLUT_BITMAP_8_BY_13, text, 1, w, h);
}

void DebugDraw::DrawAABB(b2AABB* aabb, const b2Color& color)
{
    glColor3f(color.r, color.g, color.b);
    glBegin(GL_LINE_LOOP);
    glVertex2f(aabb->lowerBound.x, aabb->lowerBound.y);
    glVertex2f(aabb->upperBound.x, aabb->lowerBound.y);
    glVertex2f(aabb->upperBound.x, aabb->upperBound.y);
    glVertex2f(aabb->lowerBound.x, aabb->upperBound.y);
    glEnd();
}
