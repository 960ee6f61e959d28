// The kept picture of the panel strip: a texture of the strip's pixels, drawn back as one
// opaque, pixel-aligned, unfiltered quad, which reproduces every byte it holds.
#include "app/PanelPicture.h"

#include "framework/DebugDraw.h"
#include "framework/WindowPixels.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <algorithm>
#include <backends/imgui_impl_opengl2.h>
#include <cmath>
#include <cstring>
#include <imgui.h>
#include <memory>
#include <vector>

namespace
{
// A point in the draw data: how many of its index elements come before it, counted through the
// lists and their commands in drawing order.
using Elements = size_t;

struct Picture
{
    GLXContext context = nullptr;
    GLuint texture = 0;
    int width = 0; // of the window it was taken in
    int height = 0;
    int strip = 0; // of the panel strip
    bool valid = false;
    // The strip as it stood once the data's first `upTo` elements were drawn. Those elements are
    // the same in every frame since, up to the last one drawn.
    Elements upTo = 0;
};

// The draw data of the frame before, as far as the back end draws from it.
struct DrawnData
{
    struct List
    {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<ImDrawCmd> commands;
    };
    int width = 0;
    int height = 0;
    int strip = 0;
    std::vector<List> lists;
    bool sameAsBefore = false; // the whole of it was the same as the frame before's
};

// The strip's background is two triangles; a picture must hold them, since only once they are
// drawn does the strip no longer show the world behind it.
constexpr Elements k_background = 6;

Elements ElementCount(const ImDrawData* data)
{
    Elements count = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            count += cmd.ElemCount;
    return count;
}

// How many leading items of the two are the same, byte for byte: compared in blocks, then item
// by item within the first block that differs.
template <typename T> size_t SamePrefix(const std::vector<T>& a, const ImVector<T>& b)
{
    const size_t n = std::min(a.size(), size_t(b.Size));
    constexpr size_t block = 256;
    size_t i = 0;
    while (i + block <= n && std::memcmp(&a[i], &b.Data[i], block * sizeof(T)) == 0)
        i += block;
    while (i < n && std::memcmp(&a[i], &b.Data[i], sizeof(T)) == 0)
        ++i;
    return i;
}

bool SameCommandState(const ImDrawCmd& a, const ImDrawCmd& b)
{
    return std::memcmp(&a.ClipRect, &b.ClipRect, sizeof(a.ClipRect)) == 0 && a.TextureId == b.TextureId &&
           a.VtxOffset == b.VtxOffset && a.IdxOffset == b.IdxOffset && a.UserCallback == b.UserCallback;
}

// How many leading elements draw the same triangles in the same state as the frame before's,
// in whole triangles; sets `whole` when everything the data draws is the same.
Elements SameLeadingElements(const DrawnData& old, const ImDrawData* data, int width, int height, int strip,
                             bool* whole)
{
    *whole = false;
    if (old.width != width || old.height != height || old.strip != strip)
        return 0;
    Elements same = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
    {
        if (size_t(n) >= old.lists.size())
            return same;
        const DrawnData::List& was = old.lists[size_t(n)];
        const ImDrawList* list = data->CmdLists[n];
        const size_t sameVertices = SamePrefix(was.vertices, list->VtxBuffer);
        const size_t sameIndices = SamePrefix(was.indices, list->IdxBuffer);
        for (int c = 0; c < list->CmdBuffer.Size; ++c)
        {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (size_t(c) >= was.commands.size() || !SameCommandState(was.commands[size_t(c)], cmd))
                return same;
            const unsigned common = std::min(cmd.ElemCount, was.commands[size_t(c)].ElemCount);
            unsigned e = 0;
            while (e < common && cmd.IdxOffset + e < sameIndices &&
                   cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + e)] < sameVertices)
                ++e;
            same += e - e % 3;
            if (e != cmd.ElemCount || cmd.ElemCount != was.commands[size_t(c)].ElemCount)
                return same;
        }
        if (size_t(list->CmdBuffer.Size) != was.commands.size())
            return same;
    }
    *whole = size_t(data->CmdListsCount) == old.lists.size();
    return same;
}

void Remember(const ImDrawData* data, int width, int height, int strip, bool whole, DrawnData& into)
{
    into.sameAsBefore = whole;
    // The same as the frame before's in everything the back end draws from, so nothing to copy.
    if (whole)
        return;
    into.width = width;
    into.height = height;
    into.strip = strip;
    into.lists.resize(size_t(data->CmdListsCount));
    for (int n = 0; n < data->CmdListsCount; ++n)
    {
        const ImDrawList* list = data->CmdLists[n];
        DrawnData::List& kept = into.lists[size_t(n)];
        kept.vertices.assign(list->VtxBuffer.begin(), list->VtxBuffer.end());
        kept.indices.assign(list->IdxBuffer.begin(), list->IdxBuffer.end());
        kept.commands.assign(list->CmdBuffer.begin(), list->CmdBuffer.end());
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
bool StripOnly(const ImDrawData* data, int width, int height, int strip, float* liveLeft)
{
    const float left = float(width - strip);
    const float right = float(width);
    const float bottom = float(height);
    if (width < strip || height <= 0 || data->CmdListsCount == 0 || data->DisplayPos.x != 0.0f ||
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

void Take(Picture& picture, int width, int height, int strip)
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
void Show(const Picture& picture, int width, int height)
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
// The back end's pass over the elements [from, to) only, each command cut to them; with
// `columns`, every command is also clipped to the columns [liveLeft, left). Everything is put
// back after the pass. Split at whole triangles, the passes together draw what one pass would.
void DrawElements(ImDrawData* data, Elements from, Elements to, bool columns = false, float liveLeft = 0.0f,
                  float left = 0.0f)
{
    if (from >= to || (columns && liveLeft >= left))
        return;
    struct Kept
    {
        ImVec4 clip;
        unsigned offset;
        unsigned count;
    };
    std::vector<Kept> kept;
    Elements at = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
        {
            kept.push_back({cmd.ClipRect, cmd.IdxOffset, cmd.ElemCount});
            const Elements begin = std::clamp(from, at, at + cmd.ElemCount);
            const Elements end = std::clamp(to, at, at + cmd.ElemCount);
            at += cmd.ElemCount;
            cmd.IdxOffset += unsigned(begin - (at - cmd.ElemCount));
            cmd.ElemCount = unsigned(end - begin);
            if (!columns)
                continue;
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
        {
            cmd.ClipRect = kept[i].clip;
            cmd.IdxOffset = kept[i].offset;
            cmd.ElemCount = kept[i].count;
            ++i;
        }
}

bool PictureHolds(const Picture& picture, Elements same, int width, int height, int strip)
{
    return picture.valid && picture.context == glXGetCurrentContext() && picture.width == width &&
           picture.height == height && picture.strip == strip && picture.upTo <= same;
}
} // namespace

struct PanelPicture::Kept
{
    Picture picture;
    DrawnData before;
};

PanelPicture::PanelPicture() : m_kept(std::make_unique<Kept>()) {}

PanelPicture::~PanelPicture()
{
    const Picture& picture = m_kept->picture;
    if (picture.texture != 0 && picture.context == glXGetCurrentContext())
        glDeleteTextures(1, &picture.texture);
}

void PanelPicture::DrawPanelData(ImDrawData* data, int width, int height, int strip)
{
    Picture& picture = m_kept->picture;
    DrawnData& before = m_kept->before;
    m_shownLast = false;
    m_shownShare = 0.0;
    // A frame drawn without a picture leaves everything as it was: the next frame is compared with
    // the one before it, which the picture was checked against.
    float liveLeft = 0.0f;
    if (!DebugDraw::Fast() || !StripOnly(data, width, height, strip, &liveLeft))
    {
        ImGui_ImplOpenGL2_RenderDrawData(data);
        return;
    }
    const float left = float(width - strip);
    const Elements total = ElementCount(data);
    bool whole = false;
    const Elements same = SameLeadingElements(before, data, width, height, strip, &whole);
    if (!PictureHolds(picture, same, width, height, strip))
        picture.valid = false;

    // A picture is taken where the data has stayed the same since the frame before: at its end
    // when nothing changed, else before the first triangle that did. A data that changes from its
    // start costs no copies, and a resize is drawn once before the window's buffers are read.
    // A picture of part of the data is only replaced by one of all of it once the data stayed the
    // same for two frames, so that a figure that changes every other frame costs no copy a frame.
    Elements drawnFrom = 0;
    if (picture.valid)
    {
        Show(picture, width, height);
        DrawElements(data, 0, picture.upTo, true, liveLeft, left);
        drawnFrom = picture.upTo;
        m_shownShare = double(picture.upTo) / double(total);
        m_shownLast = picture.upTo == total;
    }
    const bool takeAll = whole && (before.sameAsBefore || !picture.valid);
    const Elements takeAt = takeAll ? total : (!picture.valid && same >= k_background ? same : 0);
    if (takeAt > drawnFrom)
    {
        DrawElements(data, drawnFrom, takeAt);
        Take(picture, width, height, strip);
        picture.upTo = takeAt;
        drawnFrom = takeAt;
    }
    DrawElements(data, drawnFrom, total);
    Remember(data, width, height, strip, whole, before);
}
