// The one record of view, rate, solver and drawing switches that the shell owns and hands to
// every Test::Step. Switches are int32: 0 is off.
#pragma once

#include <box2d/box2d.h>

struct Settings
{
    b2Vec2 viewCenter{0.0f, 20.0f};
    float hz = 60.0f;
    int32 velocityIterations = 8;
    int32 positionIterations = 3;
    int32 drawShapes = 1;
    int32 drawJoints = 1;
    int32 drawAABBs = 0;
    int32 drawContactPoints = 0;
    int32 drawContactNormals = 0;
    int32 drawContactImpulse = 0;
    int32 drawFrictionImpulse = 0;
    int32 drawCOMs = 0;
    int32 drawStats = 0;
    int32 drawProfile = 0;
    int32 enableWarmStarting = 1;
    int32 enableContinuous = 1;
    int32 enableSubStepping = 0;
    int32 enableSleep = 1;
    int32 pause = 0;
    int32 singleStep = 0;
};
