// The kept picture of the panel: a texture for each rectangle the data fills with an opaque
// quad, each drawn back as one opaque, pixel-aligned, unfiltered quad, which reproduces every
// byte it holds. What the kept triangles draw beside those rectangles (window borders' fringes,
// translucent windows and messages over the world) is drawn again in every frame before them:
// the rectangles then cover whatever those triangles drew inside them.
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
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// A point in the draw data: how many of its index elements come before it, counted through the
// lists and their commands in drawing order.
using Elements = size_t;

// Window pixels [x0, x1) x [y0, y1), x right and y down from the top left, as ImGui has them.
struct Box
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

Box Intersection(const Box& a, const Box& b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The smallest box that holds both; an empty box adds nothing.
Box Hull(const Box& a, const Box& b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool Within(const Box& inner, const Box& outer)
{
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Far beyond any window: coordinates are held to it before they become ints, whatever the data.
constexpr float k_farPixel = 1.0e6f;

int PixelFloor(float v)
{
    return v == v ? int(std::floor(std::clamp(v, -k_farPixel, k_farPixel))) : -int(k_farPixel);
}

int PixelCeil(float v)
{
    return v == v ? int(std::ceil(std::clamp(v, -k_farPixel, k_farPixel))) : int(k_farPixel);
}

bool WholePixel(float v)
{
    return std::fabs(v) < k_farPixel && v == std::floor(v);
}

// The pixels a command may draw to: its clip rectangle as the back end turns it into a scissor
// box (the display at the origin, scale 1), truncations included; empty where it skips it.
Box ScissorOf(const ImVec4& clip, int height)
{
    if (clip.z <= clip.x || clip.w <= clip.y)
        return {};
    auto whole = [](float v) { return int(std::clamp(v, -k_farPixel, k_farPixel)); };
    const int x = whole(clip.x);
    const int w = whole(clip.z - clip.x);
    const int glY = whole(float(height) - clip.w);
    const int h = whole(clip.w - clip.y);
    return {x, height - (glY + h), x + w, height - glY};
}

// The pixels a triangle can touch: those whose centres lie within its vertices' bounds.
Box TriangleReach(const ImDrawVert* vtx, const ImDrawIdx* idx)
{
    const ImVec2& a = vtx[idx[0]].pos;
    const ImVec2& b = vtx[idx[1]].pos;
    const ImVec2& c = vtx[idx[2]].pos;
    return {PixelFloor(std::min({a.x, b.x, c.x})), PixelFloor(std::min({a.y, b.y, c.y})),
            PixelCeil(std::max({a.x, b.x, c.x})), PixelCeil(std::max({a.y, b.y, c.y}))};
}

Elements ElementCount(const ImDrawData* data)
{
    Elements count = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            count += cmd.ElemCount;
    return count;
}

// Calls `visit(command, at, list, cmd)` for each command in drawing order, `command` counting
// them through the lists and `at` the elements before it, until `visit` returns false.
template <typename Visit> void EachCommand(const ImDrawData* data, Visit visit)
{
    size_t command = 0;
    Elements at = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
    {
        const ImDrawList& list = *data->CmdLists[n];
        for (const ImDrawCmd& cmd : list.CmdBuffer)
        {
            if (!visit(command++, at, list, cmd))
                return;
            at += cmd.ElemCount;
        }
    }
}

// Whether the command's elements [e, e + 6) are ImGui's filled rectangle: two triangles a b c,
// a c d of one opaque colour from the font's white texel, corners on whole pixels. Blended over
// anything, it leaves its own colour in every pixel it covers: `box`, within the scissor.
bool OpaqueQuad(const ImDrawList& list, const ImDrawCmd& cmd, unsigned e, const Box& scissor, Box* box)
{
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset + e;
    const unsigned a = idx[0];
    if (unsigned(idx[1]) != a + 1 || unsigned(idx[2]) != a + 2 || unsigned(idx[3]) != a ||
        unsigned(idx[4]) != a + 2 || unsigned(idx[5]) != a + 3 ||
        size_t(cmd.VtxOffset) + a + 3 >= size_t(list.VtxBuffer.Size))
        return false;
    const ImDrawVert* v = list.VtxBuffer.Data + cmd.VtxOffset + a;
    const ImVec2 lo = v[0].pos;
    const ImVec2 hi = v[2].pos;
    if (!WholePixel(lo.x) || !WholePixel(lo.y) || !WholePixel(hi.x) || !WholePixel(hi.y) ||
        v[1].pos.x != hi.x || v[1].pos.y != lo.y || v[3].pos.x != lo.x || v[3].pos.y != hi.y)
        return false;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (int i = 0; i < 4; ++i)
        if (v[i].col != v[0].col || v[i].uv.x != white.x || v[i].uv.y != white.y)
            return false;
    if ((v[0].col & IM_COL32_A_MASK) != IM_COL32_A_MASK)
        return false;
    *box = Intersection(Box{int(lo.x), int(lo.y), int(hi.x), int(hi.y)}, scissor);
    return !box->Empty();
}

// Two covers make one where together they fill a rectangle; a cover within another adds nothing.
bool Joined(const Box& a, const Box& b, Box* joined)
{
    const bool sameColumns = a.x0 == b.x0 && a.x1 == b.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
    const bool sameRows = a.y0 == b.y0 && a.y1 == b.y1 && a.x0 <= b.x1 && b.x0 <= a.x1;
    if (!sameColumns && !sameRows && !Within(a, b) && !Within(b, a))
        return false;
    *joined = Hull(a, b);
    return true;
}

void JoinCovers(std::vector<Box>& covers)
{
    for (bool joined = true; joined;)
    {
        joined = false;
        for (size_t i = 0; i < covers.size() && !joined; ++i)
            for (size_t j = i + 1; j < covers.size() && !joined; ++j)
            {
                Box both;
                if (!Joined(covers[i], covers[j], &both))
                    continue;
                covers[i] = both;
                covers.erase(covers.begin() + long(j));
                joined = true;
            }
    }
}

// The rectangles the data's first `limit` elements fill with an opaque quad, each cut to the
// quad's scissor and the window. What any of them shows once those elements are drawn depends
// on the elements alone, whatever lay there before.
std::vector<Box> Covers(const ImDrawData* data, Elements limit, int width, int height)
{
    std::vector<Box> covers;
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    const Box window{0, 0, width, height};
    EachCommand(data,
                [&](size_t, Elements at, const ImDrawList& list, const ImDrawCmd& cmd)
                {
                    if (at >= limit)
                        return false;
                    const Box scissor = Intersection(ScissorOf(cmd.ClipRect, height), window);
                    const unsigned count = unsigned(std::min<Elements>(cmd.ElemCount, limit - at));
                    Box box;
                    for (unsigned e = 0; cmd.TextureId == font && !scissor.Empty() && e + 6 <= count; e += 3)
                        if (OpaqueQuad(list, cmd, e, scissor, &box))
                            covers.push_back(box);
                    return true;
                });
    JoinCovers(covers);
    return covers;
}

bool InsideACover(const Box& box, const std::vector<Box>& covers)
{
    for (const Box& cover : covers)
        if (Within(box, cover))
            return true;
    return false;
}

// The smallest box that holds every pixel of `box` outside the covers: the box cut into columns
// at the covers' sides, and in each column the rows that no cover takes.
Box OutsideCovers(const Box& box, const std::vector<Box>& covers)
{
    std::vector<int> cuts{box.x0, box.x1};
    for (const Box& c : covers)
        for (int x : {c.x0, c.x1})
            if (x > box.x0 && x < box.x1)
                cuts.push_back(x);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    Box outside;
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
    {
        // Every cover spans a column whole or stays clear of it.
        std::vector<std::pair<int, int>> taken;
        for (const Box& c : covers)
            if (c.x0 <= cuts[i] && c.x1 >= cuts[i + 1])
                taken.push_back({c.y0, c.y1});
        std::sort(taken.begin(), taken.end());
        int y = box.y0;
        for (const auto& [top, bottom] : taken)
        {
            if (top > y)
                outside = Hull(outside, {cuts[i], y, cuts[i + 1], std::min(top, box.y1)});
            y = std::max(y, bottom);
        }
        if (y < box.y1)
            outside = Hull(outside, {cuts[i], y, cuts[i + 1], box.y1});
    }
    return outside;
}

// A clip rectangle the back end turns into exactly this scissor box.
ImVec4 ClipOf(const Box& box)
{
    return {float(box.x0), float(box.y0), float(box.x1), float(box.y1)};
}

// One command's triangles among the kept elements that may draw beside the covers: the run of
// its elements from the first to the last of them, and the box that holds all they draw there.
struct LiveRun
{
    size_t command; // counted through the lists in drawing order
    unsigned first; // elements from the command's own start
    unsigned count;
    Box clip; // within the command's scissor
};

std::vector<LiveRun> LiveRuns(const ImDrawData* data, Elements limit, const std::vector<Box>& covers,
                              int width, int height)
{
    std::vector<LiveRun> runs;
    const Box window{0, 0, width, height};
    EachCommand(data,
                [&](size_t command, Elements at, const ImDrawList& list, const ImDrawCmd& cmd)
                {
                    if (at >= limit)
                        return false;
                    const Box scissor = Intersection(ScissorOf(cmd.ClipRect, height), window);
                    const unsigned count = unsigned(std::min<Elements>(cmd.ElemCount, limit - at));
                    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
                    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
                    LiveRun run{command, count, 0, {}};
                    for (unsigned e = 0; !scissor.Empty() && e + 3 <= count; e += 3)
                    {
                        const Box reach = Intersection(TriangleReach(vtx, idx + e), scissor);
                        if (reach.Empty() || InsideACover(reach, covers))
                            continue;
                        run.first = std::min(run.first, e);
                        run.count = e + 3 - run.first;
                        run.clip = Hull(run.clip, OutsideCovers(reach, covers));
                    }
                    if (run.count > 0)
                        runs.push_back(run);
                    return true;
                });
    return runs;
}

struct Picture
{
    // A texture of the context it was made in, and the size it was last given.
    struct Pane
    {
        GLuint texture = 0;
        int width = 0;
        int height = 0;
    };

    GLXContext context = nullptr;
    std::vector<Pane> panes; // one for each cover, and spares from pictures with more
    std::vector<Box> covers;
    std::vector<LiveRun> live; // what the kept elements draw beside the covers
    int width = 0;             // of the window it was taken in
    int height = 0;
    int strip = 0; // of the panel strip
    bool valid = false;
    // The covers as they stood once the data's first `upTo` elements were drawn. Those elements
    // are the same in every frame since, up to the last one drawn.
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
    Elements same = 0; // its leading elements that were the same as the frame before's
};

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

// Whether the command's element `e` draws from a vertex of the same bytes as the frame before's:
// the same index into the leading vertices that stayed the same, or else any pair of indices.
// Where vertices are made in another order than their triangles are drawn (ImGui's channels), a
// vertex that changed may come before triangles that did not.
bool SameCorner(const DrawnData::List& was, const ImDrawCmd& before, const ImDrawList& list,
                const ImDrawCmd& cmd, unsigned e, size_t sameIndices, size_t sameVertices)
{
    const size_t at = size_t(cmd.IdxOffset) + e;
    const size_t vertex = size_t(cmd.VtxOffset) + list.IdxBuffer[int(at)];
    if (at < sameIndices && vertex < sameVertices)
        return true;
    if (at >= was.indices.size())
        return false;
    const size_t wasVertex = size_t(before.VtxOffset) + was.indices[at];
    return wasVertex < was.vertices.size() && vertex < size_t(list.VtxBuffer.Size) &&
           std::memcmp(&was.vertices[wasVertex], &list.VtxBuffer[int(vertex)], sizeof(ImDrawVert)) == 0;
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
            const ImDrawCmd& before = was.commands[size_t(c)];
            const unsigned common = std::min(cmd.ElemCount, before.ElemCount);
            unsigned e = 0;
            while (e < common && SameCorner(was, before, *list, cmd, e, sameIndices, sameVertices))
                ++e;
            same += e - e % 3;
            if (e != cmd.ElemCount || cmd.ElemCount != before.ElemCount)
                return same;
        }
        if (size_t(list->CmdBuffer.Size) != was.commands.size())
            return same;
    }
    *whole = size_t(data->CmdListsCount) == old.lists.size();
    return same;
}

void Remember(const ImDrawData* data, int width, int height, int strip, Elements same, bool whole,
              DrawnData& into)
{
    into.same = same;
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

// A picture can stand for part of the data only where the back end draws it in window pixels as
// they are, and no command is a callback.
bool Keepable(const ImDrawData* data, int width, int height)
{
    if (width <= 0 || height <= 0 || data->CmdListsCount == 0 || data->DisplayPos.x != 0.0f ||
        data->DisplayPos.y != 0.0f || data->DisplaySize.x != float(width) ||
        data->DisplaySize.y != float(height) || data->FramebufferScale.x != 1.0f ||
        data->FramebufferScale.y != 1.0f)
        return false;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            if (cmd.UserCallback != nullptr)
                return false;
    return true;
}

void Take(Picture& picture, const std::vector<Box>& covers, int height)
{
    GLint oldTexture = 0, oldReadBuffer = GL_BACK;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    glGetIntegerv(GL_READ_BUFFER, &oldReadBuffer);
    const GLXContext context = glXGetCurrentContext();
    // Another context's textures went with it.
    if (picture.context != context)
        picture.panes.clear();
    picture.context = context;
    while (picture.panes.size() < covers.size())
    {
        Picture::Pane pane;
        glGenTextures(1, &pane.texture);
        glBindTexture(GL_TEXTURE_2D, pane.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        picture.panes.push_back(pane);
    }
    // The frame being drawn, whatever buffer reads were last pointed at.
    glReadBuffer(GL_BACK);
    for (size_t i = 0; i < covers.size(); ++i)
    {
        const Box& box = covers[i];
        Picture::Pane& pane = picture.panes[i];
        const int w = box.x1 - box.x0, h = box.y1 - box.y0;
        glBindTexture(GL_TEXTURE_2D, pane.texture);
        if (pane.width != w || pane.height != h)
        {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            pane.width = w;
            pane.height = h;
        }
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, box.x0, height - box.y1, w, h);
    }
    glReadBuffer(GLenum(oldReadBuffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
}

// The covers' pixels as they were taken, every other state as it was found. Each pixel of a
// cover becomes its texel whatever the frame's drawing left switched on, since what the live runs
// drew inside the covers must be gone.
void Show(const Picture& picture, int width, int height)
{
    GLint oldTexture = 0, envMode = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT);

    const WindowPixels found = BeginWindowPixels(width, height);
    for (GLenum test : {GL_BLEND, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST,
                        GL_CULL_FACE, GL_LIGHTING, GL_FOG, GL_COLOR_LOGIC_OP})
        glDisable(test);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    for (size_t i = 0; i < picture.covers.size(); ++i)
    {
        const Box& box = picture.covers[i];
        const float x0 = float(box.x0), x1 = float(box.x1);
        const float y0 = float(height - box.y1), y1 = float(height - box.y0);
        glBindTexture(GL_TEXTURE_2D, picture.panes[i].texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(x0, y0);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(x1, y0);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(x1, y1);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(x0, y1);
        glEnd();
    }

    EndWindowPixels(found);
    glPopAttrib();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
}

// The back end's one pass over the data with each command cut as `cut(command, at, cmd)` says,
// then every command as it was. Split at whole triangles, passes together draw what one pass
// would.
template <typename Cut> void DrawCut(ImDrawData* data, Cut cut)
{
    std::vector<ImDrawCmd> kept;
    size_t command = 0;
    Elements at = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
        {
            kept.push_back(cmd);
            at += cmd.ElemCount;
            cut(command++, at - cmd.ElemCount, cmd);
            // An empty clip rectangle: the back end skips the command instead of drawing nothing.
            if (cmd.ElemCount == 0)
                cmd.ClipRect.z = cmd.ClipRect.x;
        }
    ImGui_ImplOpenGL2_RenderDrawData(data);
    size_t i = 0;
    for (int n = 0; n < data->CmdListsCount; ++n)
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
            cmd = kept[i++];
}

// The elements [from, to) only.
void DrawElements(ImDrawData* data, Elements from, Elements to)
{
    if (from >= to)
        return;
    DrawCut(data,
            [from, to](size_t, Elements at, ImDrawCmd& cmd)
            {
                const Elements begin = std::clamp(from, at, at + cmd.ElemCount);
                const Elements end = std::clamp(to, at, at + cmd.ElemCount);
                cmd.IdxOffset += unsigned(begin - at);
                cmd.ElemCount = unsigned(end - begin);
            });
}

// The live runs only, each clipped to what it draws beside the covers. Drawn before the covers,
// they leave beside them what the kept elements draw there, in the same order: every other
// triangle among those elements lies inside a cover.
void DrawLive(ImDrawData* data, const std::vector<LiveRun>& live)
{
    if (live.empty())
        return;
    size_t next = 0;
    DrawCut(data,
            [&](size_t command, Elements, ImDrawCmd& cmd)
            {
                if (next < live.size() && live[next].command == command)
                {
                    cmd.IdxOffset += live[next].first;
                    cmd.ElemCount = live[next].count;
                    cmd.ClipRect = ClipOf(live[next].clip);
                    ++next;
                }
                else
                    cmd.ElemCount = 0;
            });
}

bool PictureHolds(const Picture& picture, Elements same, int width, int height, int strip)
{
    return picture.valid && picture.context == glXGetCurrentContext() && picture.width == width &&
           picture.height == height && picture.strip == strip && picture.upTo <= same;
}

std::vector<PixelRect> RectsOf(const std::vector<Box>& boxes)
{
    std::vector<PixelRect> rects;
    for (const Box& b : boxes)
        rects.push_back({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
    return rects;
}
// Draws the elements [drawnFrom, takeAt) and keeps the covers as they then stand, with the runs
// of those elements that draw beside them; false, drawing nothing and keeping the picture as it
// was, where the elements fill no rectangle with an opaque quad.
bool TakePicture(Picture& picture, ImDrawData* data, Elements drawnFrom, Elements takeAt, int width,
                 int height, int strip)
{
    std::vector<Box> covers = Covers(data, takeAt, width, height);
    if (covers.empty())
        return false;
    DrawElements(data, drawnFrom, takeAt);
    Take(picture, covers, height);
    picture.live = LiveRuns(data, takeAt, covers, width, height);
    picture.covers = std::move(covers);
    picture.width = width;
    picture.height = height;
    picture.strip = strip;
    picture.valid = true;
    picture.upTo = takeAt;
    return true;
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
    if (picture.context != glXGetCurrentContext())
        return;
    for (const Picture::Pane& pane : picture.panes)
        glDeleteTextures(1, &pane.texture);
}

void PanelPicture::DrawPanelData(ImDrawData* data, int width, int height, int strip)
{
    Picture& picture = m_kept->picture;
    DrawnData& before = m_kept->before;
    m_shownLast = false;
    m_shownShare = 0.0;
    m_shownRects.clear();
    // A frame drawn without a picture leaves everything as it was: the next frame is compared with
    // the one before it, which the picture was checked against.
    if (!DebugDraw::Fast() || !Keepable(data, width, height))
    {
        ImGui_ImplOpenGL2_RenderDrawData(data);
        return;
    }
    const Elements total = ElementCount(data);
    bool whole = false;
    const Elements same = SameLeadingElements(before, data, width, height, strip, &whole);
    if (!PictureHolds(picture, same, width, height, strip))
        picture.valid = false;

    // A picture is taken where the data has stayed the same since the frame before: at its end
    // when nothing changed, else before the first triangle that did. A data that changes from its
    // start costs no copies, and a resize is drawn once before the window's buffers are read.
    // A picture is only replaced by one of more of the data once that much stayed the same for two
    // frames, so that a figure that changes every other frame costs no copy a frame, and only for a
    // quarter or more of what it leaves to draw, so that a change that moves on costs few.
    Elements drawnFrom = 0;
    if (picture.valid)
    {
        DrawLive(data, picture.live);
        Show(picture, width, height);
        drawnFrom = picture.upTo;
        m_shownShare = double(picture.upTo) / double(total);
        m_shownLast = picture.upTo == total;
        m_shownRects = RectsOf(picture.covers);
    }
    const Elements steady = std::min(same, before.same);
    Elements takeAt = 0;
    if (!picture.valid)
        takeAt = same;
    else if (steady > picture.upTo && 4 * (steady - picture.upTo) >= total - picture.upTo)
        takeAt = steady;
    if (takeAt > drawnFrom && TakePicture(picture, data, drawnFrom, takeAt, width, height, strip))
        drawnFrom = takeAt;
    DrawElements(data, drawnFrom, total);
    Remember(data, width, height, strip, same, whole, before);
}
