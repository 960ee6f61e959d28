// The kept picture of the panel strip: a texture of the strip's pixels, drawn back as one
// opaque, pixel-aligned, unfiltered quad, which reproduces every byte it holds.
#include "app/PanelPicture.h"

#include "app/Panel.h"
#include "framework/DebugDraw.h"
#include "framework/WindowPixels.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <backends/imgui_impl_opengl2.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <imgui.h>
#include <vector>

namespace
{
struct Picture
{
    GLXContext context = nullptr;
    GLuint texture = 0;
    int width = 0; // of the window it was taken in
    int height = 0;
    int strip = 0; // of the panel strip
    bool valid = false;
    std::vector<unsigned char> key; // the draw data it shows
};

Picture picture;
bool shownLast = false;

template <typename T> void Append(std::vector<unsigned char>& out, const T* data, size_t count)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

// Everything the back end draws from, in one byte string.
void KeyOf(const ImDrawData* data, int width, int height, std::vector<unsigned char>& key)
{
    key.clear();
    const int size[] = {width, height, data->CmdListsCount};
    Append(key, size, 3);
    Append(key, &data->DisplayPos, 1);
    Append(key, &data->DisplaySize, 1);
    Append(key, &data->FramebufferScale, 1);
    for (int n = 0; n < data->CmdListsCount; ++n)
    {
        const ImDrawList* list = data->CmdLists[n];
        const int counts[] = {list->VtxBuffer.Size, list->IdxBuffer.Size, list->CmdBuffer.Size};
        Append(key, counts, 3);
        Append(key, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size));
        Append(key, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer)
        {
            Append(key, &cmd.ClipRect, 1);
            Append(key, &cmd.TextureId, 1);
            Append(key, &cmd.VtxOffset, 1);
            Append(key, &cmd.IdxOffset, 1);
            Append(key, &cmd.ElemCount, 1);
            Append(key, &cmd.UserCallback, 1);
        }
    }
}

// Where the data draws left of the strip (the window border's fringe reaches a column into the
// world): from the left-most vertex of a command whose clip rectangle does not keep it in the
// strip. Those columns blend over the world, so they are drawn afresh every frame, with each
// command clipped to them; false when a clip rectangle's left edge is not a whole pixel, where
// such clipping could round otherwise than the back end's own.
bool LiveColumns(const ImDrawData* data, float left, float* liveLeft)
{
    *liveLeft = left;
    for (int n = 0; n < data->CmdListsCount; ++n)
    {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer)
        {
            if (cmd.ClipRect.x >= left)
                continue;
            if (cmd.ClipRect.x != std::floor(cmd.ClipRect.x))
                return false;
            const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
            const ImDrawVert* vtx = list->VtxBuffer.Data + cmd.VtxOffset;
            for (unsigned i = 0; i < cmd.ElemCount; ++i)
                *liveLeft = std::min(*liveLeft, vtx[idx[i]].pos.x);
        }
    }
    if (!(*liveLeft >= 0.0f))
        *liveLeft = 0.0f;
    *liveLeft = std::floor(*liveLeft);
    return true;
}

// The picture can stand for the strip only if the data's first draw is an opaque rectangle
// over the whole strip and no command is a callback.
bool StripOnly(const ImDrawData* data, int width, int height, float* liveLeft)
{
    const float left = float(width - PanelWidth());
    const float right = float(width);
    const float bottom = float(height);
    if (width < PanelWidth() || height <= 0 || data->CmdListsCount == 0 || data->DisplayPos.x != 0.0f ||
        data->DisplayPos.y != 0.0f || data->DisplaySize.x != right || data->DisplaySize.y != bottom ||
        data->FramebufferScale.x != 1.0f || data->FramebufferScale.y != 1.0f)
        return false;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            if (cmd.UserCallback != nullptr)
                return false;
    if (!LiveColumns(data, left, liveLeft))
        return false;

    // The background: two triangles a b c, a c d of one opaque colour, corners on the strip's.
    const ImDrawList* first = data->CmdLists[0];
    if (first->CmdBuffer.Size == 0 || first->CmdBuffer[0].ElemCount < 6 || first->IdxBuffer.Size < 6 ||
        first->VtxBuffer.Size < 4)
        return false;
    const ImDrawCmd& cmd = first->CmdBuffer[0];
    if (cmd.ClipRect.x > left || cmd.ClipRect.z < right || cmd.ClipRect.y > 0.0f || cmd.ClipRect.w < bottom)
        return false;
    const ImDrawIdx* idx = first->IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = first->VtxBuffer.Data + cmd.VtxOffset;
    const unsigned expected[] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        if (idx[i] != expected[i])
            return false;
    const ImVec2 corners[] = {{left, 0.0f}, {right, 0.0f}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i)
    {
        if (vtx[i].pos.x != corners[i].x || vtx[i].pos.y != corners[i].y || vtx[i].col != vtx[0].col ||
            (vtx[i].col & IM_COL32_A_MASK) != IM_COL32_A_MASK)
            return false;
    }
    return true;
}

void Take(int width, int height)
{
    GLint oldTexture = 0, oldReadBuffer = GL_BACK;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    glGetIntegerv(GL_READ_BUFFER, &oldReadBuffer);
    const GLXContext context = glXGetCurrentContext();
    if (picture.context != context || picture.texture == 0)
    {
        picture = Picture{};
        picture.context = context;
        glGenTextures(1, &picture.texture);
    }
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    const int strip = PanelWidth();
    if (picture.height != height || picture.strip != strip)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, strip, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    // The frame being drawn, whatever buffer reads were last pointed at.
    glReadBuffer(GL_BACK);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width - strip, 0, strip, height);
    glReadBuffer(GLenum(oldReadBuffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
    picture.width = width;
    picture.height = height;
    picture.strip = strip;
    picture.valid = true;
}

// The strip's pixels as they were taken, every other state as it was found.
void Show(int width, int height)
{
    GLint oldTexture = 0, envMode = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean texturing = glIsEnabled(GL_TEXTURE_2D);

    const WindowPixels found = BeginWindowPixels(width, height);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, picture.texture);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    const float x0 = float(width - picture.strip), x1 = float(width), y1 = float(height);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x0, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(x1, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(x1, y1);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x0, y1);
    glEnd();

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    if (!texturing)
        glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
    if (blend)
        glEnable(GL_BLEND);
    EndWindowPixels(found);
}
// The data drawn into the columns [liveLeft, left) only: every command's clip rectangle is cut
// to them for the back end's pass, and put back after it.
void DrawLiveColumns(ImDrawData* data, float liveLeft, float left)
{
    if (liveLeft >= left)
        return;
    std::vector<ImVec4> clips;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
        {
            clips.push_back(cmd.ClipRect);
            if (cmd.ClipRect.x < left)
            {
                cmd.ClipRect.x = std::max(cmd.ClipRect.x, liveLeft);
                cmd.ClipRect.z = std::min(cmd.ClipRect.z, left);
            }
            else
                cmd.ClipRect.z = cmd.ClipRect.x;
        }
    ImGui_ImplOpenGL2_RenderDrawData(data);
    size_t i = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            cmd.ClipRect = clips[i++];
}
} // namespace

void DrawPanelData(ImDrawData* data, int width, int height)
{
    shownLast = false;
    // A picture stays true to its key whatever is drawn in between, so nothing here drops it.
    float liveLeft = 0.0f;
    if (!DebugDraw::Fast() || !StripOnly(data, width, height, &liveLeft))
    {
        ImGui_ImplOpenGL2_RenderDrawData(data);
        return;
    }
    // The picture is taken once the data has stayed the same for a frame: a panel that changes
    // from frame to frame costs no copies, and the window's buffers have caught up with a resize.
    static std::vector<unsigned char> key, lastKey;
    KeyOf(data, width, height, key);
    if (picture.valid && picture.context == glXGetCurrentContext() && picture.width == width &&
        picture.height == height && picture.strip == PanelWidth() && key == picture.key)
    {
        Show(width, height);
        DrawLiveColumns(data, liveLeft, float(width - PanelWidth()));
        shownLast = true;
        return;
    }
    ImGui_ImplOpenGL2_RenderDrawData(data);
    if (key == lastKey)
    {
        Take(width, height);
        picture.key = key;
    }
    lastKey.swap(key);
}

bool PanelPictureShown() { return shownLast; }
