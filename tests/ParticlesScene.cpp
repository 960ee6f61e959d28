// Builds the demo's ground and car into a world from literal tables, in the fixed order that
// the demo's discovery pass and its walks over the world depend on.
#include "tests/ParticlesScene.h"

namespace
{
template <typename T, int N> constexpr int CountOf(const T (&)[N])
{
    return N;
}

constexpr uint16 k_groundMask = 0xFFFF;
// Leaves out category 0x0002, the particles, so they pass through the car.
constexpr uint16 k_carMask = 0xFFFD;

constexpr float k_dirtFriction = 0.25f;
constexpr float k_concreteFriction = 0.8f;

// clang-format off
// Dirt ground, body 0, local frame.
const ScenePolygon k_dirtPolygons[] = {
    {4, {{5.8115044f, 20.472961f}, {4.032586f, 20.500832f}, {-0.5177555f, 20.500872f},
         {-0.5177555f, 14.367212f}}}, // D1
    {3, {{5.8115044f, 20.472961f}, {4.832535f, 20.580408f}, {4.032586f, 20.500832f}}}, // D2
    {4, {{6.635273f, 20.496838f}, {6.0025253f, 20.56847f}, {5.8115044f, 20.472961f},
         {-0.5177555f, 14.367212f}}}, // D3
    {4, {{9.166271f, 20.413267f}, {7.900772f, 20.65204f}, {6.635273f, 20.496838f},
         {-0.5177555f, 14.367212f}}}, // D4
    {4, {{11.565941f, 20.472961f}, {10.324322f, 20.544592f}, {9.166271f, 20.413267f},
         {-0.5177555f, 14.367212f}}}, // D5
    {4, {{12.592667f, 20.4849f}, {11.82859f, 20.520716f}, {11.565941f, 20.472961f},
         {-0.5177555f, 14.367212f}}}, // D6
    {6, {{31.690739f, 14.366979f}, {16.322857f, 20.481104f}, {15.212734f, 20.686682f},
         {14.013367f, 20.616224f}, {12.592667f, 20.4849f}, {-0.5177555f, 14.367212f}}}, // D7
    {4, {{31.690739f, 14.366979f}, {18.42215f, 20.435667f}, {17.076885f, 20.516718f},
         {16.322857f, 20.481104f}}}, // D8
    {4, {{31.690739f, 14.366979f}, {20.145744f, 20.495102f}, {19.591026f, 20.574348f},
         {18.42215f, 20.435667f}}}, // D9
    {5, {{31.690739f, 14.366979f}, {25.732582f, 20.73284f}, {24.702385f, 20.772463f},
         {22.027836f, 20.772463f}, {20.145744f, 20.495102f}}}, // D10
    {3, {{22.027836f, 20.772463f}, {21.215569f, 20.911142f}, {20.145744f, 20.495102f}}}, // D11
    {3, {{24.702385f, 20.772463f}, {23.275959f, 20.970577f}, {22.027836f, 20.772463f}}}, // D12
    {6, {{31.690739f, 14.366979f}, {30.249603f, 20.772463f}, {29.199593f, 20.930954f},
         {28.367512f, 20.970577f}, {27.317497f, 20.89133f}, {25.732582f, 20.73284f}}}, // D13
    {3, {{27.317497f, 20.89133f}, {26.465607f, 21.069635f}, {25.732582f, 20.73284f}}}, // D14
    {6, {{35.024166f, 20.59416f}, {33.71661f, 20.831898f}, {32.76566f, 20.871521f},
         {31.18074f, 20.930954f}, {30.249603f, 20.772463f}, {31.690739f, 14.366979f}}}, // D15
    {3, {{32.76566f, 20.871521f}, {31.814709f, 21.049824f}, {31.18074f, 20.930954f}}}, // D16
    {3, {{35.024166f, 20.59416f}, {34.27133f, 20.950766f}, {33.71661f, 20.831898f}}}, // D17
    {5, {{59.319435f, 14.366777f}, {37.13806f, 20.661814f}, {35.717567f, 20.812086f},
         {35.024166f, 20.59416f}, {31.690739f, 14.366979f}}}, // D18
    {4, {{59.319435f, 14.366777f}, {40.504562f, 20.661814f}, {38.901466f, 20.886248f},
         {37.13806f, 20.661814f}}}, // D19
    {5, {{59.319435f, 14.366777f}, {48.29561f, 20.565628f}, {45.73065f, 20.758f},
         {43.678688f, 20.725937f}, {40.504562f, 20.661814f}}}, // D20
    {3, {{43.678688f, 20.725937f}, {42.10766f, 20.886248f}, {40.504562f, 20.661814f}}}, // D21
    {3, {{48.29561f, 20.565628f}, {46.788696f, 20.918308f}, {45.73065f, 20.758f}}}, // D22
    {6, {{59.319435f, 14.366777f}, {56.27903f, 20.469442f}, {53.297264f, 20.693876f},
         {51.79036f, 20.725937f}, {50.764374f, 20.725937f}, {48.29561f, 20.565628f}}}, // D23
    {3, {{50.764374f, 20.725937f}, {49.51396f, 20.822123f}, {48.29561f, 20.565628f}}}, // D24
    {3, {{56.27903f, 20.469442f}, {54.227066f, 20.886248f}, {53.297264f, 20.693876f}}}, // D25
    {4, {{59.319435f, 14.366777f}, {59.319435f, 20.500437f}, {58.330994f, 20.565628f},
         {56.27903f, 20.469442f}}}, // D26
    {3, {{58.330994f, 20.565628f}, {57.240883f, 20.725937f}, {56.27903f, 20.469442f}}}, // D27
};

// Concrete ground, body 1, local frame: both concrete stretches and their walls.
const ScenePolygon k_concretePolygons[] = {
    {4, {{-4.865343f, 20.5f}, {-57.751644f, 20.5f}, {-58.65258f, 14.366341f},
         {-6.320858f, 14.366341f}}}, // C1
    {4, {{-57.751644f, 20.5f}, {-57.751644f, 28.49147f}, {-58.65258f, 28.49147f},
         {-58.65258f, 14.366341f}}}, // C2
    {4, {{-4.865343f, 20.5f}, {-5.4393177f, 20.738659f}, {-7.352566f, 20.738659f},
         {-7.981205f, 20.5f}}}, // C3
    {4, {{11.340784f, 14.366341f}, {8.904533f, 20.5f}, {-4.865343f, 20.5f},
         {-6.320858f, 14.366341f}}}, // C4
    {5, {{11.349863f, 20.57275f}, {10.985622f, 20.838547f}, {9.597748f, 20.838547f},
         {8.904533f, 20.5f}, {11.340784f, 14.366341f}}}, // C5
    {5, {{13.595825f, 20.5f}, {12.918732f, 20.838547f}, {11.758402f, 20.838547f},
         {11.349863f, 20.57275f}, {11.340784f, 14.366341f}}}, // C6
    {4, {{26.301413f, 14.365469f}, {26.301413f, 20.499128f}, {13.595825f, 20.5f},
         {11.340784f, 14.366341f}}}, // C7
    {3, {{101.09146f, 20.57275f}, {100.68292f, 20.838547f}, {99.52259f, 20.838547f}}}, // C8
    {3, {{101.09146f, 20.57275f}, {99.52259f, 20.838547f}, {98.8455f, 20.5f}}}, // C9
    {3, {{102.843575f, 20.838547f}, {101.455696f, 20.838547f}, {101.09146f, 20.57275f}}}, // C10
    {3, {{103.53679f, 20.5f}, {102.843575f, 20.838547f}, {101.09146f, 20.57275f}}}, // C11
    {3, {{119.79389f, 20.738659f}, {117.88064f, 20.738659f}, {117.30666f, 20.5f}}}, // C12
    {3, {{127.05445f, 28.49147f}, {126.15351f, 28.49147f}, {126.15351f, 20.5f}}}, // C13
    {3, {{127.05445f, 14.366341f}, {127.05445f, 28.49147f}, {126.15351f, 20.5f}}}, // C14
    {3, {{127.05445f, 14.366341f}, {126.15351f, 20.5f}, {120.42252f, 20.5f}}}, // C15
    {3, {{127.05445f, 14.366341f}, {120.42252f, 20.5f}, {118.762184f, 14.366341f}}}, // C16
    {3, {{120.42252f, 20.5f}, {119.79389f, 20.738659f}, {118.762184f, 14.366341f}}}, // C17
    {3, {{119.79389f, 20.738659f}, {117.30666f, 20.5f}, {118.762184f, 14.366341f}}}, // C18
    {3, {{118.762184f, 14.366341f}, {117.30666f, 20.5f}, {103.53679f, 20.5f}}}, // C19
    {3, {{118.762184f, 14.366341f}, {103.53679f, 20.5f}, {101.10054f, 14.366341f}}}, // C20
    {3, {{103.53679f, 20.5f}, {101.09146f, 20.57275f}, {101.10054f, 14.366341f}}}, // C21
    {3, {{101.10054f, 14.366341f}, {101.09146f, 20.57275f}, {98.8455f, 20.5f}}}, // C22
    {3, {{101.10054f, 14.366341f}, {98.8455f, 20.5f}, {86.1386f, 14.365032f}}}, // C23
    {3, {{98.8455f, 20.5f}, {86.1386f, 20.498692f}, {86.1386f, 14.365032f}}}, // C24
};
// clang-format on

// The front (+x) end is the one whose top slopes; the rear end is squarer.
const ScenePolygon k_chassisPolygon[] = {
    {6, {{1.5f, -0.5f}, {1.5f, 0.0f}, {0.0f, 0.9f}, {-1.15f, 0.9f}, {-1.5f, 0.2f}, {-1.5f, -0.5f}}},
};

// clang-format off
// Type, position, angle, linear and angular velocity, friction, density, mask, circle radius,
// polygons. The car starts with the small velocities it had when the scene was captured.
const SceneBody k_bodies[] = {
    {b2_staticBody, {26.78408f, -20.580944f}, 0.0f, {0.0f, 0.0f}, 0.0f,
     k_dirtFriction, 1.0f, k_groundMask, 0.0f, k_dirtPolygons, CountOf(k_dirtPolygons)},
    {b2_staticBody, {-0.035087585f, -20.579199f}, 0.0f, {0.0f, 0.0f}, 0.0f,
     k_concreteFriction, 1.0f, k_groundMask, 0.0f, k_concretePolygons, CountOf(k_concretePolygons)},
    // Front wheel: heavier than the rear one.
    {b2_dynamicBody, {-51.578648f, 0.3655048f}, 10.187813f, {0.0437046f, 0.0f}, -0.10997757f,
     0.9f, 1.5f, k_carMask, 0.4f, nullptr, 0},
    // Chassis.
    {b2_dynamicBody, {-52.560413f, 0.8890351f}, 6.247134f, {0.18594174f, 0.4062659f}, -0.104570836f,
     0.5f, 1.0f, k_carMask, 0.0f, k_chassisPolygon, CountOf(k_chassisPolygon)},
    // Rear wheel.
    {b2_dynamicBody, {-53.579792f, 0.3696106f}, 6.526381f, {0.03949823f, 0.0f}, -0.09887694f,
     0.9f, 1.0f, k_carMask, 0.4f, nullptr, 0},
};
// clang-format on

constexpr int k_frontWheel = 2;
constexpr int k_chassis = 3;
constexpr int k_rearWheel = 4;

// The anchors are not mirror images; the rear one sits at -0.9999982 and lower.
const SceneWheelJoint k_joints[] = {
    {k_chassis, k_frontWheel, {1.0f, -0.6f}, {0.0f, 0.0f}, {0.0f, 1.0f}},
    {k_chassis, k_rearWheel, {-0.9999982f, -0.65f}, {0.0f, 0.0f}, {0.0f, 1.0f}},
};

constexpr int k_bodyCount = CountOf(k_bodies);
constexpr int k_jointCount = CountOf(k_joints);

constexpr float k_motorTorque = 20.0f;
constexpr float k_springHz = 3.8f;
constexpr float k_springDampingRatio = 0.7f;

const SceneTable k_table = {k_bodies, k_bodyCount, k_joints, k_jointCount};

b2Vec2 ToVec(const ScenePoint& p)
{
    return b2Vec2(p.x, p.y);
}

// Restitution, the sensor flag and user data keep their defaults.
b2FixtureDef MaterialOf(const SceneBody& record)
{
    b2FixtureDef fd;
    fd.friction = record.friction;
    fd.density = record.density;
    fd.filter.categoryBits = 0x0001;
    fd.filter.groupIndex = 0;
    fd.filter.maskBits = record.maskBits;
    return fd;
}

void AddPolygon(b2Body* body, const SceneBody& record, const ScenePolygon& polygon)
{
    b2Vec2 vertices[k_sceneMaxPolygonVertices];
    for (int i = 0; i < polygon.count; ++i)
        vertices[i] = ToVec(polygon.vertices[i]);
    b2PolygonShape shape;
    shape.Set(vertices, polygon.count);
    b2FixtureDef fd = MaterialOf(record);
    fd.shape = &shape;
    body->CreateFixture(&fd);
}

void AddCircle(b2Body* body, const SceneBody& record)
{
    b2CircleShape shape;
    shape.m_radius = record.circleRadius;
    shape.m_p.SetZero();
    b2FixtureDef fd = MaterialOf(record);
    fd.shape = &shape;
    body->CreateFixture(&fd);
}

// Damping, sleep, rotation, bullet, enabled, gravity scale and user data keep their defaults.
b2Body* CreateBody(b2World* world, const SceneBody& record)
{
    b2BodyDef bd;
    bd.type = record.type;
    bd.position = ToVec(record.position);
    bd.angle = record.angle;
    bd.linearVelocity = ToVec(record.linearVelocity);
    bd.angularVelocity = record.angularVelocity;
    b2Body* body = world->CreateBody(&bd);
    if (record.circleRadius > 0.0f)
        AddCircle(body, record);
    for (int i = 0; i < record.polygonCount; ++i)
        AddPolygon(body, record, record.polygons[i]);
    return body;
}

// The translation limit stays off; the spring comes from the bodies' masses, so the
// bodies must have their fixtures first.
b2Joint* CreateWheelJoint(b2World* world, b2Body* const* bodies, const SceneWheelJoint& record)
{
    b2WheelJointDef jd;
    jd.bodyA = bodies[record.bodyA];
    jd.bodyB = bodies[record.bodyB];
    jd.collideConnected = false;
    jd.localAnchorA = ToVec(record.localAnchorA);
    jd.localAnchorB = ToVec(record.localAnchorB);
    jd.localAxisA = ToVec(record.localAxisA);
    jd.enableMotor = true;
    jd.maxMotorTorque = k_motorTorque;
    jd.motorSpeed = 0.0f;
    b2LinearStiffness(jd.stiffness, jd.damping, k_springHz, k_springDampingRatio, jd.bodyA, jd.bodyB);
    return world->CreateJoint(&jd);
}
} // namespace

const SceneTable& ParticlesSceneTable()
{
    return k_table;
}

// Creation order matters: the discovery pass and every walk over the world's newest-first
// lists rely on it. No handle outlives this function.
void BuildParticlesScene(b2World* world)
{
    world->SetGravity(b2Vec2(0.0f, -10.0f));
    b2Body** bodies = static_cast<b2Body**>(b2Alloc(k_bodyCount * sizeof(b2Body*)));
    b2Joint** joints = static_cast<b2Joint**>(b2Alloc(k_jointCount * sizeof(b2Joint*)));
    for (int i = 0; i < k_bodyCount; ++i)
        bodies[i] = CreateBody(world, k_bodies[i]);
    for (int i = 0; i < k_jointCount; ++i)
        joints[i] = CreateWheelJoint(world, bodies, k_joints[i]);
    b2Free(joints);
    b2Free(bodies);
}
