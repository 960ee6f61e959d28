// What the demo's checks share: a demo stepped the way the shell steps it, bodies of the checks'
// own built into its world away from the scene, and a view of the world to read pixels from.
#pragma once

#include "check/support/GlWindow.h"
#include "tests/PhysicsDrivenParticles.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

namespace demo_check
{
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr float k_driveSpeed = 27.925268f;

using Pixel = std::array<int, 3>;

inline std::string ToString(const Pixel& p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

inline bool Near(const Pixel& p, const Pixel& want, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - want[i]) > tolerance)
            return false;
    return true;
}

// The frame-buffer value of a colour channel drawn at `alpha` over the black clear colour.
inline Pixel OverBlack(const b2Color& c, float alpha)
{
    auto channel = [alpha](float v) { return int(std::lround(v * alpha * 255.0f)); };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

// A solid shape's fill: half the colour at alpha one half, over black.
inline Pixel FillOverBlack(const b2Color& c)
{
    return OverBlack(c, 0.25f);
}

class DemoTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        check::GlWindow(k_width, k_height);
        check::ResetGl(k_width, k_height);
        // Frames nobody looks at go into one pixel, which keeps the long runs quick.
        glViewport(0, 0, 1, 1);
        m_followCar = g_followCar;
    }

    void TearDown() override { g_followCar = m_followCar; }

    // One frame as the shell runs it: the text cursor starts below the title line.
    void Frame()
    {
        demo->m_textLine = 50;
        demo->Step(&settings);
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }

    // The whole window shows the world around `centre` at `pixelsPerMetre`, cleared to black.
    void LookAt(const b2Vec2& centre, float pixelsPerMetre)
    {
        m_viewCentre = centre;
        m_pixelsPerMetre = pixelsPerMetre;
        glViewport(0, 0, k_width, k_height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const float hw = 0.5f * k_width / pixelsPerMetre;
        const float hh = 0.5f * k_height / pixelsPerMetre;
        gluOrtho2D(centre.x - hw, centre.x + hw, centre.y - hh, centre.y + hh);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Window pixel (from the bottom left) that a world point falls into under LookAt's view.
    std::array<int, 2> PixelOf(const b2Vec2& p) const
    {
        const float x = (p.x - m_viewCentre.x) * m_pixelsPerMetre + 0.5f * k_width;
        const float y = (p.y - m_viewCentre.y) * m_pixelsPerMetre + 0.5f * k_height;
        return {int(std::floor(x)), int(std::floor(y))};
    }

    Pixel ColourAt(const b2Vec2& p) const
    {
        const std::array<int, 2> px = PixelOf(p);
        return check::ReadPixel(px[0], px[1]);
    }

    // Whether a pixel of that colour lies within `radius` pixels of the point.
    bool ColourNear(const b2Vec2& p, const Pixel& want, int tolerance, int radius) const
    {
        const std::array<int, 2> px = PixelOf(p);
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (Near(check::ReadPixel(px[0] + dx, px[1] + dy), want, tolerance))
                    return true;
        return false;
    }

    b2World* World() const { return demo->m_world; }

    // A box of the check's own; dynamic ones get the car's collision mask, so particles pass.
    b2Body* AddBox(b2BodyType type, const b2Vec2& centre, const b2Vec2& halfSize, float friction,
                   float density = 1.0f) const
    {
        b2BodyDef bd;
        bd.type = type;
        bd.position = centre;
        b2Body* body = World()->CreateBody(&bd);
        b2PolygonShape box;
        box.SetAsBox(halfSize.x, halfSize.y);
        b2FixtureDef fd;
        fd.shape = &box;
        fd.friction = friction;
        fd.density = density;
        if (type != b2_staticBody)
            fd.filter.maskBits = 0xFFFD;
        body->CreateFixture(&fd);
        return body;
    }

    // The world's contact between two fixtures, in either order, or null.
    b2Contact* ContactBetween(const b2Fixture* a, const b2Fixture* b) const
    {
        for (b2Contact* c = World()->GetContactList(); c; c = c->GetNext())
            if ((c->GetFixtureA() == a && c->GetFixtureB() == b) ||
                (c->GetFixtureA() == b && c->GetFixtureB() == a))
                return c;
        return nullptr;
    }

    std::unique_ptr<zandrel_PhysicsDrivenParticles> demo = std::make_unique<zandrel_PhysicsDrivenParticles>();
    Settings settings;

  private:
    bool m_followCar = true;
    b2Vec2 m_viewCentre{0.0f, 0.0f};
    float m_pixelsPerMetre = 1.0f;
};
} // namespace demo_check

// Readable failure messages for points.
inline void PrintTo(const b2Vec2& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ")";
}
