// Glyph capture and textured-quad text. Mesa places a bitmap at floor(raster + 0.0001 - origin),
// and freeglut's fonts have whole-pixel origins, so a glyph captured at a whole raster position
// keeps its pixel offsets from floor(raster + 0.0001) wherever it is drawn.
#define GL_GLEXT_PROTOTYPES 1
#include "framework/BitmapText.h"
#include "framework/WindowPixels.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <cmath>
#include <vector>

namespace
{
// Printable ASCII is captured; text with any other byte is drawn glyph by glyph.
constexpr int k_firstCode = 32;
constexpr int k_endCode = 127;
constexpr int k_codes = 256;
constexpr int k_columns = 16; // cells per atlas row
constexpr int k_rows = 6;     // (k_endCode - k_firstCode) / k_columns, rounded up
constexpr int k_cell = 32;    // pixels per cell side
constexpr int k_origin = 8;   // raster position inside a cell
constexpr int k_atlasWidth = k_columns * k_cell;
constexpr int k_atlasHeight = k_rows * k_cell;
constexpr float k_rasterEpsilon = 0.0001f; // as the GL rounds a bitmap's position
// A capture costs a few milliseconds and the first textured text a shader compile; the first
// strings of a font are drawn glyph by glyph, so that the first frames come no later.
constexpr int k_stringsBeforeCapture = 16;
static_assert(k_columns * k_rows >= k_endCode - k_firstCode, "every captured code has a cell");

struct Glyph
{
    int left = 0; // lit box, from floor(raster position)
    int bottom = 0;
    int width = 0; // 0: nothing lit
    int height = 0;
    int cellX = 0; // lit box's lower left corner in the atlas
    int cellY = 0;
    float advance = 0.0f;
};

int CellX(int code) { return ((code - k_firstCode) % k_columns) * k_cell; }
int CellY(int code)
{
    return ((code - k_firstCode) / k_columns) * k_cell;
}

// Every glyph drawn white on black into an off-screen buffer and read back, red channel only.
bool RenderGlyphs(void* font, std::vector<unsigned char>& pixels)
{
    GLint oldFramebuffer = 0, oldViewport[4];
    GLfloat oldClear[4], oldColor[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    glGetIntegerv(GL_VIEWPORT, oldViewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClear);
    glGetFloatv(GL_CURRENT_COLOR, oldColor);

    GLuint framebuffer = 0, renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, k_atlasWidth, k_atlasHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
    {
        glViewport(0, 0, k_atlasWidth, k_atlasHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        for (int code = k_firstCode; code < k_endCode; ++code)
        {
            glWindowPos2i(CellX(code) + k_origin, CellY(code) + k_origin);
            glutBitmapCharacter(font, code);
        }
        pixels.assign(size_t(k_atlasWidth) * k_atlasHeight, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, k_atlasWidth, k_atlasHeight, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    glViewport(oldViewport[0], oldViewport[1], oldViewport[2], oldViewport[3]);
    glClearColor(oldClear[0], oldClear[1], oldClear[2], oldClear[3]);
    glColor4fv(oldColor);
    return complete;
}

// The lit box of one cell; false when the glyph reaches the cell's edge and may be cut.
bool MeasureGlyph(const std::vector<unsigned char>& pixels, int code, Glyph& g)
{
    int minX = k_cell, minY = k_cell, maxX = -1, maxY = -1;
    for (int y = 0; y < k_cell; ++y)
        for (int x = 0; x < k_cell; ++x)
        {
            if (pixels[size_t(CellY(code) + y) * k_atlasWidth + size_t(CellX(code) + x)] == 0)
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    if (maxX < 0)
        return true;
    if (minX == 0 || minY == 0 || maxX == k_cell - 1 || maxY == k_cell - 1)
        return false;
    g.left = minX - k_origin;
    g.bottom = minY - k_origin;
    g.width = maxX - minX + 1;
    g.height = maxY - minY + 1;
    g.cellX = CellX(code) + minX;
    g.cellY = CellY(code) + minY;
    return true;
}

GLuint UploadAtlas(const std::vector<unsigned char>& pixels)
{
    GLint oldTexture = 0, oldAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlignment);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, k_atlasWidth, k_atlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlignment);
    glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
    return texture;
}
} // namespace

class BitmapText
{
public:
    void* font = nullptr;
    GLXContext context = nullptr;
    int strings = 0; // asked for since the context was new
    bool usable = false;
    GLuint texture = 0;
    Glyph glyphs[k_codes];
    bool captured[k_codes] = {};

    void Capture()
    {
        std::vector<unsigned char> pixels;
        usable = false;
        for (bool& c : captured)
            c = false;
        if (!RenderGlyphs(font, pixels))
            return;
        for (int code = k_firstCode; code < k_endCode; ++code)
        {
            Glyph& g = glyphs[code];
            g = Glyph{};
            if (!MeasureGlyph(pixels, code, g))
                return;
            g.advance = float(glutBitmapWidth(font, code));
            captured[code] = true;
        }
        texture = UploadAtlas(pixels);
        usable = true;
    }
};

BitmapText* BitmapTextFor(void* font, bool now)
{
    // The two fonts the drawer uses, and room for one more.
    static BitmapText fonts[3];
    const GLXContext context = glXGetCurrentContext();
    BitmapText* slot = nullptr;
    for (BitmapText& f : fonts)
        if (f.font == font || (slot == nullptr && f.font == nullptr))
            slot = &f;
    if (slot == nullptr)
        return nullptr;
    if (slot->font != font || slot->context != context)
    {
        slot->font = font;
        slot->context = context;
        slot->strings = 0;
        slot->usable = false;
    }
    if (now && slot->strings < k_stringsBeforeCapture)
        slot->strings = k_stringsBeforeCapture - 1;
    if (slot->strings < k_stringsBeforeCapture && ++slot->strings == k_stringsBeforeCapture)
        slot->Capture();
    return slot->usable ? slot : nullptr;
}

bool CanDrawBitmapText(const BitmapText& text, const char* characters)
{
    for (const char* c = characters; *c != '\0'; ++c)
        if (!text.captured[static_cast<unsigned char>(*c)])
            return false;
    return true;
}

void DrawBitmapText(const BitmapText& text, const char* characters, int width, int height, int scale)
{
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    if (!valid || *characters == '\0')
        return;
    GLfloat raster[4];
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    GLint oldTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);
    const GLboolean alphaTest = glIsEnabled(GL_ALPHA_TEST);
    GLint alphaFunc = GL_ALWAYS;
    GLfloat alphaRef = 0.0f;
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &alphaFunc);
    glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);

    const WindowPixels found = BeginWindowPixels(width, height);
    glBindTexture(GL_TEXTURE_2D, text.texture);
    glEnable(GL_TEXTURE_2D);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_ALPHA_TEST);

    const float texelS = 1.0f / float(k_atlasWidth);
    const float texelT = 1.0f / float(k_atlasHeight);
    const int y = int(std::floor(raster[1] + k_rasterEpsilon));
    float x = raster[0];
    glBegin(GL_QUADS);
    for (const char* c = characters; *c != '\0'; ++c)
    {
        const Glyph& g = text.glyphs[static_cast<unsigned char>(*c)];
        if (g.width > 0)
        {
            // Magnified about the top left corner: column c goes to scale * c, and row r from the
            // bottom to scale * r - (scale - 1) * height, so row h - 1 - t from the top goes to
            // the rows scale * t ... scale * t + scale - 1 from the top.
            const int column = int(std::floor(x + k_rasterEpsilon)) + g.left;
            const float x0 = float(scale * column);
            const float y0 = float(scale * (y + g.bottom) - (scale - 1) * height);
            const float x1 = x0 + float(scale * g.width), y1 = y0 + float(scale * g.height);
            const float s0 = float(g.cellX) * texelS, t0 = float(g.cellY) * texelT;
            const float s1 = float(g.cellX + g.width) * texelS, t1 = float(g.cellY + g.height) * texelT;
            glTexCoord2f(s0, t0);
            glVertex2f(x0, y0);
            glTexCoord2f(s1, t0);
            glVertex2f(x1, y0);
            glTexCoord2f(s1, t1);
            glVertex2f(x1, y1);
            glTexCoord2f(s0, t1);
            glVertex2f(x0, y1);
        }
        x += g.advance;
    }
    glEnd();

    glAlphaFunc(GLenum(alphaFunc), alphaRef);
    if (!alphaTest)
        glDisable(GL_ALPHA_TEST);
    if (!texturing)
        glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
    EndWindowPixels(found);

    // The raster position moves as each glyph's glBitmap would have moved it.
    for (const char* c = characters; *c != '\0'; ++c)
        glBitmap(0, 0, 0.0f, 0.0f, text.glyphs[static_cast<unsigned char>(*c)].advance, 0.0f, nullptr);
}
