// The demo's fixed scene: concrete and dirt ground and a two-wheeled car on motorised wheel
// joints, every value a literal, built in a fixed order that the demo's discovery relies on.
#pragma once

#include <box2d/box2d.h>

void BuildParticlesScene(b2World* world);

// The scene as data, so checks can compare the built world against the very literals used.
struct ScenePoint
{
    float x;
    float y;
};

constexpr int k_sceneMaxPolygonVertices = 6;

// A convex counter-clockwise vertex list in its body's frame, starting at the right-most vertex.
struct ScenePolygon
{
    int count;
    ScenePoint vertices[k_sceneMaxPolygonVertices];
};

// One body and its fixtures: a list of polygons, or one circle at the body origin when
// circleRadius is above 0. All fixtures of a body share their material and filter.
struct SceneBody
{
    b2BodyType type;
    ScenePoint position;
    float angle;
    ScenePoint linearVelocity;
    float angularVelocity;
    float friction;
    float density;
    uint16 maskBits;
    float circleRadius;
    const ScenePolygon* polygons;
    int polygonCount;
};

// A motorised wheel joint between two bodies given by their index in the body table.
struct SceneWheelJoint
{
    int bodyA;
    int bodyB;
    ScenePoint localAnchorA;
    ScenePoint localAnchorB;
    ScenePoint localAxisA;
};

struct SceneTable
{
    const SceneBody* bodies;
    int bodyCount;
    const SceneWheelJoint* joints;
    int jointCount;
};

// Bodies and joints in creation order.
const SceneTable& ParticlesSceneTable();
