// "Physics driven particles": a small car driven over concrete and dirt that throws sparks,
// smoke and dirt, each a physics body of its own.
#pragma once

#include "framework/Test.h"
#include "tests/ParticleTuning.h"

// A particle's record, in the test's memory like the rest of the demo.
struct simpleParticle
{
    static void* operator new(size_t size) { return TestMemory::Process().AllocateOrThrow(size); }
    static void operator delete(void* p) { TestMemory::Process().Free(p); }

    b2Body* body;
    float life;
};

extern bool g_followCar;
// The key that turns the camera's following of the car on and off.
constexpr unsigned char k_followCarKey = 'f';
// In a replay, where g_followCar is the recording's and the state hash covers it, the camera's
// own choice of the person watching: -1 while they made none (the camera does as the recording
// says), else 0 or 1. It changes only the view, so nothing hashes or keeps it.
extern int g_replayFollowCar;
// Whether the camera follows the car now: the person's choice in a replay, else g_followCar.
bool CameraFollowsCar();
extern const b2Color carColor;
extern const b2Color wheelColor;
extern const b2Color concreteColor;
extern const b2Color dirtColor;
extern const b2Color sparkColor;

class zandrel_PhysicsDrivenParticles : public Test
{
public:
    zandrel_PhysicsDrivenParticles();
    ~zandrel_PhysicsDrivenParticles() override;

    static Test* Create();

    // The containers take their memory from the test's, as everything else the demo owns.
    using ContactSet = RegionSet<b2Contact*>;
    using ParticleSet = RegionSet<simpleParticle*>;

    void Advance(Settings* settings) override;
    void Draw(const Settings& settings) override;
    // Adds the particle records in pool order, the four contact sets' sizes and the controls.
    void AddStateTo(StateHash& hash) const override;
    // "car", "front wheel", "rear wheel", "concrete", "dirt", and "particle N (KIND, life L)", N
    // the index of its record in the pool.
    void DescribeBody(const b2Body* body, char* text, size_t size) const override;
    // Adds the keys held, the drive mode, the follow camera, the contact sets' sizes and the pool.
    void DumpState(FILE* out) const override;
    // Adds the pool's bound, one kind set a record, and the four contact sets holding exactly
    // the world's touching contacts of their class, the classes told apart anew.
    std::string CheckInvariants() const override;
    void Keyboard(unsigned char key) override;
    void KeyboardUp(unsigned char key) override;
    // The follow key: the camera of the person watching a replay.
    bool WatcherKeyboard(unsigned char key) override;
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void DescribeSection(TestSection* section) override;
    const char* PanelNote() const override;
    const char* LongestPanelNote() const override;
    // On the car while the camera follows it.
    void AimCamera(Settings* settings) const override;

    // Drive speed of a wheel motor, rad/s; positive turns a wheel counter-clockwise.
    static constexpr float k_driveSpeed = 27.925268f;
    static constexpr size_t k_maxParticles = 100;

    b2Body* m_carBody = nullptr;
    b2Fixture* m_carFixture = nullptr;
    b2WheelJoint* m_frontWheelJoint = nullptr;
    b2WheelJoint* m_rearWheelJoint = nullptr;
    RegionVector<b2Fixture*> m_wheelFixtures;
    RegionVector<b2Fixture*> m_groundFixtures;
    int32 m_controlState = 0;
    int32 m_fourWheelDrive = 0;
    ContactSet m_carConcreteContacts;
    ContactSet m_wheelConcreteContacts;
    ContactSet m_carDirtContacts;
    ContactSet m_wheelDirtContacts;
    RegionVector<simpleParticle*> m_particlePool;
    int32 m_nextParticle = 0;
    ParticleSet m_smokeParticles;
    ParticleSet m_sparkParticles;
    ParticleSet m_dirtParticles;
    // Read afresh by every spawn, ageing and drawing pass.
    ParticleTuning m_tuning;

private:
    // Finding the car, its wheel joints and the ground in the world just built.
    void DiscoverScene();
    // Out of line, so the benchmark's instruction counts find it by name.
    [[gnu::noinline]] void DriveCar();
    void DrawWithoutWorldShapes(const Settings& settings);
    void DrawShapes();
    void DrawShape(b2Fixture* fixture, const b2Color& color);
    // Bodies a test adds (the bomb, say) in the colours the world's drawing gives their state.
    void DrawOtherBodies();
    // What the world's drawer adds over the shapes: joints, bounding boxes, centres of mass.
    void DrawWorldOverlays();
    void DrawHelp();

    // The contact sets a contact of these two fixtures belongs to, in class order.
    template <typename Visit> void ForEachContactClass(b2Contact* contact, Visit visit);
    bool IsCarFixture(const b2Fixture* fixture) const;
    bool IsWheelClassFixture(const b2Fixture* fixture) const;

    void AgeParticles();
    void SpawnParticles();
    void SpawnFromContact(b2Contact* contact, int kind);
    // Index of the kind whose set holds the record, or -1 before its first spawn.
    int KindOf(const simpleParticle* particle) const;
    simpleParticle* TakeParticleRecord();
    simpleParticle* MakeParticle();
    void DrawParticles();
    // Speed of the two bodies against each other at the contact's first point, 0 without one.
    static float SlidingSpeed(b2Contact* contact);
    // The largest sliding speed over the touching ground contacts of one wheel, or -1 when
    // it touches no ground.
    float WheelSlidingSpeed(const b2Fixture* wheel) const;

    // The bodies of ground, wheels and car, which are drawn in material colours, and those of
    // the particles, drawn as points; neither is drawn by DrawOtherBodies.
    RegionVector<const b2Body*> m_materialBodies;
    RegionUnorderedSet<const b2Body*> m_particleBodies;
};
