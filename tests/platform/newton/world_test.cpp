// SPDX-License-Identifier: MIT
// libNewton as tumbler_b uses it: bodies under callback forces, static bodies,
// contacts, poses, mass changes, invalid calls and teardown. Only the C
// interface is used.

#include "platform/newton/Newton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace {

using TMatrix = std::array<NewtonFloat, 16>;

constexpr NewtonFloat kStep = 0.02f;
constexpr NewtonFloat kGravity = 9.8f;
constexpr NewtonFloat kNaN = std::numeric_limits<NewtonFloat>::quiet_NaN();
constexpr NewtonFloat kInf = std::numeric_limits<NewtonFloat>::infinity();

TMatrix Pose(NewtonFloat X, NewtonFloat Y, NewtonFloat Z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, X, Y, Z, 1};
}

// The rotation of a unit quaternion (x, y, z, w) in row-vector form, at P.
TMatrix Pose(std::array<float, 4> Q, std::array<float, 3> P) {
    const float X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    return {1 - 2 * (Y * Y + Z * Z),
            2 * (X * Y + Z * W),
            2 * (X * Z - Y * W),
            0,
            2 * (X * Y - Z * W),
            1 - 2 * (X * X + Z * Z),
            2 * (Y * Z + X * W),
            0,
            2 * (X * Z + Y * W),
            2 * (Y * Z - X * W),
            1 - 2 * (X * X + Y * Y),
            0,
            P[0],
            P[1],
            P[2],
            1};
}

TMatrix MatrixOf(const NewtonBody* Body) {
    TMatrix M;
    NewtonBodyGetMatrix(Body, M.data());
    return M;
}

void ExpectFinite(const TMatrix& M) {
    for (NewtonFloat V : M)
        EXPECT_TRUE(std::isfinite(V));
}

// The force-and-torque callback of tumbler_b: weight along -Z.
void Gravity(const NewtonBody* Body) {
    NewtonFloat Mass, Ixx, Iyy, Izz;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    const NewtonFloat Force[3] = {0, 0, Mass * -kGravity};
    NewtonBodyAddForce(Body, Force);
}

// Owns one world; bodies are boxes with tumbler_b's gravity callback.
class NewtonWorldTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(World, nullptr); }
    void TearDown() override { NewtonDestroy(World); }

    // A box of the given sides and mass (inertia of a solid box) at (X, Y, Z).
    NewtonBody* Box(NewtonFloat Sx, NewtonFloat Sy, NewtonFloat Sz, NewtonFloat Mass, const TMatrix& At) {
        NewtonCollision* Shape = NewtonCreateBox(World, Sx, Sy, Sz, nullptr);
        NewtonBody* Body = NewtonCreateBody(World, Shape);
        NewtonReleaseCollision(World, Shape);
        NewtonBodySetMassMatrix(Body, Mass, Mass * (Sy * Sy + Sz * Sz) / 12, Mass * (Sx * Sx + Sz * Sz) / 12,
                                Mass * (Sx * Sx + Sy * Sy) / 12);
        NewtonBodySetMatrix(Body, At.data());
        NewtonBodySetForceAndTorqueCallback(Body, Gravity);
        return Body;
    }
    NewtonBody* Ground() { return Box(40, 40, 1, 0, Pose(0, 0, 0)); }

    void Run(int Steps) {
        for (int I = 0; I < Steps; ++I)
            NewtonUpdate(World, kStep);
    }

    NewtonWorld* World = NewtonCreate(nullptr, nullptr);
};

// Semi-implicit Euler: each step the velocity gains a * dt, then the position
// moves by the new velocity * dt.
TEST_F(NewtonWorldTest, FreeBodyFallsAsTheIntegratorPredicts) {
    NewtonBody* Body = Box(1, 2, 3, 12, Pose(1, 2, 100));
    double Velocity = 0, Z = 100;
    for (int I = 1; I <= 100; ++I) {
        NewtonUpdate(World, kStep);
        Velocity -= kGravity * kStep;
        Z += Velocity * kStep;
        const TMatrix M = MatrixOf(Body);
        ASSERT_NEAR(M[14], Z, 1e-3) << "step " << I;
        ASSERT_EQ(M[12], 1);
        ASSERT_EQ(M[13], 2);
    }
    // Falling straight down does not turn it.
    const TMatrix M = MatrixOf(Body), Unrotated = Pose(0, 0, 0);
    EXPECT_TRUE(std::equal(M.begin(), M.begin() + 12, Unrotated.begin()));
}

// A force acts in the update whose callback adds it, and only there.
TEST_F(NewtonWorldTest, ForcesActInTheirUpdateAndAreClearedAfterIt) {
    static int Calls;
    Calls = 0;
    NewtonBody* Body = Box(1, 1, 1, 2, Pose(0, 0, 50));
    NewtonBodySetForceAndTorqueCallback(Body, [](const NewtonBody* B) {
        if (Calls++ == 0) {
            const NewtonFloat Push[3] = {100, 0, 0}; // 50 units/s^2 on mass 2
            NewtonBodyAddForce(B, Push);
        }
    });
    NewtonUpdate(World, kStep);
    EXPECT_NEAR(MatrixOf(Body)[12], 50 * kStep * kStep, 1e-6);
    Run(9);
    // Constant velocity 50 * dt after the first update.
    EXPECT_NEAR(MatrixOf(Body)[12], 10 * 50 * kStep * kStep, 1e-5);
    EXPECT_EQ(MatrixOf(Body)[14], 50);
}

// A timestep outside [1e-4, 0.1] advances the world by the nearer end: a
// body falling from rest at the origin drops g * step^2 in its first update.
TEST_F(NewtonWorldTest, TimestepsAreTakenIntoTheirRange) {
    const struct {
        NewtonFloat Given, Taken;
    } Cases[] = {{1e-6f, 1e-4f}, {1e-4f, 1e-4f}, {0.05f, 0.05f}, {0.1f, 0.1f}, {0.5f, 0.1f}, {1e30f, 0.1f}};
    float X = 0;
    for (const auto& C : Cases) {
        NewtonBody* Body = Box(1, 1, 1, 1, Pose(X += 5, 0, 0));
        NewtonUpdate(World, C.Given);
        const double Drop = kGravity * double(C.Taken) * C.Taken;
        EXPECT_NEAR(MatrixOf(Body)[14], -Drop, Drop * 1e-3) << "step " << C.Given;
        NewtonBodySetMassMatrix(Body, 0, 0, 0, 0); // stays out of the next cases
    }
}

TEST_F(NewtonWorldTest, MassZeroBodyNeverMoves) {
    const TMatrix Start = Pose({0, 0, 0.3826834f, 0.9238795f}, {3, -4, 5}); // turned about z: top stays flat
    NewtonBody* Body = Box(1, 1, 1, 0, Start);
    NewtonBodySetForceAndTorqueCallback(Body, [](const NewtonBody* B) {
        const NewtonFloat Push[3] = {1e6f, -1e6f, 1e6f};
        NewtonBodyAddForce(B, Push);
    });
    // A dynamic box lands on it and rests there: the static box still stays.
    NewtonBody* Falling = Box(1, 1, 1, 1, Pose(3, -4, 8));
    Run(300);
    EXPECT_EQ(MatrixOf(Body), Start);
    EXPECT_GT(MatrixOf(Falling)[14], 5.5f);
    NewtonFloat Mass = -1, Ixx = -1, Iyy = -1, Izz = -1;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    EXPECT_EQ(Mass, 0);
    EXPECT_EQ(Ixx + Iyy + Izz, 0);
}

TEST_F(NewtonWorldTest, CallbackRunsOncePerBodyPerUpdateOnTheCallingThread) {
    static std::map<const NewtonBody*, int> Calls;
    static std::thread::id Thread;
    static bool OtherThread;
    Calls.clear();
    OtherThread = false;
    Thread = std::this_thread::get_id();
    const auto Count = [](const NewtonBody* Body) {
        ++Calls[Body];
        OtherThread |= std::this_thread::get_id() != Thread;
        Gravity(Body);
    };
    Ground();
    std::vector<NewtonBody*> Bodies = {Box(40, 40, 1, 0, Pose(0, 0, -100)), Box(1, 1, 1, 1, Pose(0, 0, 1.0f)),
                                       Box(1, 1, 1, 1, Pose(0, 0, 5)), Box(1, 1, 1, 1, Pose(2e6f, 0, 0))};
    for (NewtonBody* B : Bodies)
        NewtonBodySetForceAndTorqueCallback(B, Count);
    // Static, resting (soon asleep), falling and frozen far away: all called.
    Run(250);
    for (NewtonBody* B : Bodies)
        EXPECT_EQ(Calls[B], 250);
    EXPECT_EQ(Calls.size(), Bodies.size());
    EXPECT_FALSE(OtherThread);
    // Timesteps that advance nothing call nothing.
    for (NewtonFloat Bad : {0.0f, -0.02f, kNaN, kInf})
        NewtonUpdate(World, Bad);
    EXPECT_EQ(Calls[Bodies[0]], 250);
}

// Boxes dropped onto a static ground box land on it, stop and stay above
// its top face, whatever their starting rotation.
TEST_F(NewtonWorldTest, BoxesLandOnAStaticBoxAndComeToRest) {
    Ground();
    struct TDrop {
        std::array<float, 4> Q;
        std::array<float, 3> P;
    };
    const std::vector<TDrop> Drops = {
        {{0, 0, 0, 1}, {0, 0, 3}},
        {{0.2588190f, 0, 0, 0.9659258f}, {5, 0, 4}},    // 30 degrees about x: tips onto a face
        {{0.2f, 0.4f, 0.1f, 0.8888194f}, {-5, 5, 6}},   // corner first
        {{0, 0, 0.7071068f, 0.7071068f}, {0, 0, 4.5f}}, // lands on the first box
        {{0.1f, 0.1f, 0.1f, 0.9848858f}, {10, -10, 2.0f}},
    };
    std::vector<NewtonBody*> Bodies;
    for (const TDrop& D : Drops)
        Bodies.push_back(Box(1, 1, 1, 1, Pose(D.Q, D.P)));
    Run(500);
    std::vector<TMatrix> Before;
    for (NewtonBody* B : Bodies)
        Before.push_back(MatrixOf(B));
    Run(50);
    for (std::size_t I = 0; I < Bodies.size(); ++I) {
        const TMatrix M = MatrixOf(Bodies[I]);
        ExpectFinite(M);
        // At rest: a second of simulated time moves it by next to nothing.
        for (int K = 0; K < 16; ++K)
            EXPECT_NEAR(M[K], Before[I][K], 1e-3) << "box " << I << " element " << K;
        // On a face: one body axis is vertical.
        const float Up = std::max({std::fabs(M[2]), std::fabs(M[6]), std::fabs(M[10])});
        EXPECT_GT(Up, 0.999f) << "box " << I;
        // Above the ground's top face (0.5), within the contact slop.
        const float Expected = I == 3 ? 2.0f : 1.0f;
        EXPECT_NEAR(M[14], Expected, 0.05f) << "box " << I;
    }
}

// tumbler_b's demo scene: a 40 x 40 x 1 ground and 36 unit boxes falling a
// few units, in three staggered layers, so that they hit each other.
TEST_F(NewtonWorldTest, PileOfBoxesTumblesAndSettlesAboveTheGround) {
    Ground();
    std::vector<NewtonBody*> Bodies;
    for (int I = 0; I < 36; ++I) {
        const int Layer = I / 12, InLayer = I % 12;
        const float X = (InLayer % 4) * 1.6f - 2.4f + Layer * 0.5f,
                    Y = (InLayer / 4) * 1.6f - 1.6f + Layer * 0.5f;
        const float A = 0.05f * I;
        Bodies.push_back(Box(1, 1, 1, 1,
                             Pose({std::sin(A) * 0.3f, 0, std::sin(A) * 0.2f,
                                   std::sqrt(1 - std::sin(A) * std::sin(A) * 0.13f)},
                                  {X, Y, 3.0f + Layer * 2.0f})));
    }
    Run(1500); // 30 s of simulated time
    for (NewtonBody* B : Bodies) {
        const TMatrix M = MatrixOf(B);
        ExpectFinite(M);
        // Every point of a unit box's surface is at least half a unit from
        // its centre: touching the ground's top face (0.5), the centre is at
        // least at 1 (less the contact slop).
        EXPECT_GT(M[14], 0.95f);
        EXPECT_LT(std::fabs(M[12]), 20);
        EXPECT_LT(std::fabs(M[13]), 20);
    }
    std::vector<TMatrix> Before;
    for (NewtonBody* B : Bodies)
        Before.push_back(MatrixOf(B));
    Run(50);
    for (std::size_t I = 0; I < Bodies.size(); ++I)
        EXPECT_NEAR(MatrixOf(Bodies[I])[14], Before[I][14], 1e-3) << "box " << I << " still moves";
}

// More bodies than one update registers in the order they were made: they
// are registered in another order, each still with its own pose, kind and
// callback (and in time linear in their number: 100,000 took minutes).
TEST_F(NewtonWorldTest, ALargeBatchOfNewBodiesIsRegisteredWholeWithItsOwnPoses) {
    for (const int Count : {4097, 6000}) {
        SCOPED_TRACE(Count);
        NewtonDestroy(World);
        World = NewtonCreate(nullptr, nullptr);
        NewtonBody* const Floor = Ground();
        // A column along z, two units apart: nothing touches in the first
        // update but the lowest box, which lies on the ground.
        std::vector<NewtonBody*> Column;
        for (int I = 0; I < Count; ++I)
            Column.push_back(Box(1, 1, 1, 1, Pose(0, 0, 1 + 2.0f * static_cast<float>(I))));
        NewtonUpdate(World, kStep);
        EXPECT_EQ(MatrixOf(Floor)[14], 0);
        EXPECT_NEAR(MatrixOf(Column[0])[14], 1, 0.01);
        for (int I = 1; I < Count; ++I)
            ASSERT_NEAR(MatrixOf(Column[static_cast<size_t>(I)])[14],
                        1 + 2.0f * static_cast<float>(I) - kGravity * kStep * kStep, 1e-3)
                << "box " << I;
    }
}

TEST_F(NewtonWorldTest, PoseRoundTrips) {
    const std::vector<TMatrix> Poses = {
        Pose(0, 0, 0),
        Pose(1.5f, -2.25f, 1e4f),
        Pose({0, 0, 0.7071068f, 0.7071068f}, {0, 0, 0}),
        Pose({0.2f, 0.4f, 0.1f, 0.8888194f}, {-7, 3, 0.125f}),
        Pose({-0.5f, 0.5f, -0.5f, 0.5f}, {99999, -99999, 3}),
    };
    for (NewtonFloat Mass : {0.0f, 1.0f}) {
        for (const TMatrix& P : Poses) {
            NewtonBody* Body = Box(1, 1, 1, Mass, P);
            EXPECT_EQ(MatrixOf(Body), P) << "mass " << Mass;
        }
    }
    // A static body keeps its pose through updates.
    NewtonBody* Static = Box(2, 2, 2, 0, Poses[3]);
    Run(10);
    EXPECT_EQ(MatrixOf(Static), Poses[3]);
}

// Rows 0 to 2 of the pose matrix are the body's axes in world coordinates:
// with rows (0 1 0), (0 0 1), (1 0 0) a long box (x the long side) lies along
// world y (read as columns, it would stand upright), and a box dropped above
// it away from its middle lands on it rather than on the ground.
TEST_F(NewtonWorldTest, PoseRowsAreTheBodyAxesInWorldCoordinates) {
    Ground();
    const TMatrix AlongY = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    NewtonBody* Long = Box(6, 1, 1, 0, AlongY);
    NewtonBody* OnIt = Box(1, 1, 1, 1, Pose(0, 2, 3));
    NewtonBody* Beside = Box(1, 1, 1, 1, Pose(2, 0, 3));
    Run(200);
    EXPECT_EQ(MatrixOf(Long), AlongY);
    EXPECT_NEAR(MatrixOf(OnIt)[14], 2, 0.05f);
    EXPECT_NEAR(MatrixOf(Beside)[14], 1, 0.05f);
}

// A rotation part that is not a rotation (scaled, sheared, mirrored, zero)
// becomes one: the body's axes stay unit length and perpendicular.
TEST_F(NewtonWorldTest, NonRotationMatrixBecomesARotation) {
    const std::vector<TMatrix> Bad = {
        {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1},
        {1, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
        {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1},
    };
    for (const TMatrix& M : Bad) {
        NewtonBody* Body = Box(1, 1, 1, 1, M);
        const TMatrix R = MatrixOf(Body);
        for (int A = 0; A < 3; ++A)
            for (int B = 0; B < 3; ++B) {
                const float Dot =
                    R[A * 4] * R[B * 4] + R[A * 4 + 1] * R[B * 4 + 1] + R[A * 4 + 2] * R[B * 4 + 2];
                EXPECT_NEAR(Dot, A == B ? 1 : 0, 1e-5);
            }
        EXPECT_EQ(R[12], 1);
        EXPECT_EQ(R[14], 3);
    }
}

TEST_F(NewtonWorldTest, MassChangesBetweenZeroAndPositive) {
    Ground();
    NewtonBody* Body = Box(1, 1, 1, 0, Pose(0, 0, 10));
    Run(20);
    EXPECT_EQ(MatrixOf(Body)[14], 10);

    NewtonBodySetMassMatrix(Body, 2, 1, 1, 1);
    Run(20);
    const float Fallen = MatrixOf(Body)[14];
    EXPECT_LT(Fallen, 9.5f);

    // Made static in mid-air: it stops there and later bodies land on it.
    NewtonBodySetMassMatrix(Body, 0, 1, 1, 1);
    NewtonFloat Mass, Ixx, Iyy, Izz;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    EXPECT_EQ(Mass + Ixx + Iyy + Izz, 0);
    NewtonBody* Dropped = Box(1, 1, 1, 1, Pose(0, 0, Fallen + 3));
    Run(200);
    EXPECT_EQ(MatrixOf(Body)[14], Fallen);
    EXPECT_NEAR(MatrixOf(Dropped)[14], Fallen + 1, 0.05f);

    // Dynamic again: it starts from rest and both fall to the ground.
    NewtonBodySetMassMatrix(Body, 2, 1, 1, 1);
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    EXPECT_EQ(Mass, 2);
    EXPECT_EQ(Ixx, 1);
    NewtonUpdate(World, kStep);
    EXPECT_NEAR(MatrixOf(Body)[14], Fallen - kGravity * kStep * kStep, 5e-4);
    Run(400);
    EXPECT_NEAR(MatrixOf(Body)[14], 1, 0.05f);
    EXPECT_NEAR(MatrixOf(Dropped)[14], 2, 0.05f);
}

TEST_F(NewtonWorldTest, UserDataIsKept) {
    int Copy = 0;
    NewtonBody* Body = Box(1, 1, 1, 1, Pose(0, 0, 0));
    EXPECT_EQ(NewtonBodyGetUserData(Body), nullptr);
    NewtonBodySetUserData(Body, &Copy);
    Run(3);
    EXPECT_EQ(NewtonBodyGetUserData(Body), &Copy);
}

// Calls with null handles, null pointers or unusable numbers do nothing (or
// take the documented safe value) and never put a non-finite number into the
// world: a neighbour still falls exactly as without them.
TEST_F(NewtonWorldTest, InvalidCallsAreHarmless) {
    NewtonBody* Witness = Box(1, 1, 1, 1, Pose(50, 50, 100));
    NewtonBody* Body = Box(1, 1, 1, 1, Pose(0, 0, 100));
    const TMatrix Start = MatrixOf(Body);

    // Null handles and pointers.
    NewtonDestroy(nullptr);
    NewtonUpdate(nullptr, kStep);
    EXPECT_EQ(NewtonCreateBox(nullptr, 1, 1, 1, nullptr), nullptr);
    EXPECT_EQ(NewtonCreateBody(nullptr, nullptr), nullptr);
    EXPECT_EQ(NewtonCreateBody(World, nullptr), nullptr);
    NewtonReleaseCollision(nullptr, nullptr);
    NewtonReleaseCollision(World, nullptr);
    NewtonBodySetMassMatrix(nullptr, 1, 1, 1, 1);
    NewtonBodySetMatrix(nullptr, Start.data());
    NewtonBodySetMatrix(Body, nullptr);
    NewtonBodySetForceAndTorqueCallback(nullptr, Gravity);
    NewtonBodySetUserData(nullptr, Body);
    NewtonBodyAddForce(nullptr, Start.data());
    NewtonBodyAddForce(Body, nullptr);
    NewtonBodyGetMassMatrix(Body, nullptr, nullptr, nullptr, nullptr);
    NewtonBodyGetMatrix(Body, nullptr);
    EXPECT_EQ(NewtonBodyGetUserData(nullptr), nullptr);
    NewtonFloat Mass = 7, Ixx = 7, Iyy = 7, Izz = 7;
    NewtonBodyGetMassMatrix(nullptr, &Mass, &Ixx, &Iyy, &Izz);
    EXPECT_EQ(Mass + Ixx + Iyy + Izz, 0);
    TMatrix Zeros;
    Zeros.fill(7);
    NewtonBodyGetMatrix(nullptr, Zeros.data());
    EXPECT_EQ(Zeros, TMatrix{});

    // Memory callbacks are not supported.
    EXPECT_EQ(NewtonCreate([](int) -> void* { return nullptr; }, nullptr), nullptr);

    // Unusable mass matrices are ignored.
    const std::vector<std::array<NewtonFloat, 4>> BadMasses = {
        {kNaN, 1, 1, 1}, {kInf, 1, 1, 1}, {-1, 1, 1, 1}, {1, kNaN, 1, 1}, {1, 1, -kInf, 1}, {1, 1, 1, -0.5f}};
    for (const auto& M : BadMasses) {
        NewtonBodySetMassMatrix(Body, M[0], M[1], M[2], M[3]);
        NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
        EXPECT_EQ(Mass, 1);
        EXPECT_NEAR(Ixx, 1.0f / 6, 1e-7);
    }
    // Matrices with a non-finite element are ignored.
    for (int K = 0; K < 16; ++K)
        for (NewtonFloat Bad : {kNaN, kInf, -kInf}) {
            TMatrix M = Start;
            M[K] = Bad;
            NewtonBodySetMatrix(Body, M.data());
            ASSERT_EQ(MatrixOf(Body), Start) << "element " << K;
        }
    // Forces that are not finite, or whose sum would overflow, are ignored.
    NewtonBodySetForceAndTorqueCallback(Body, [](const NewtonBody* B) {
        for (const std::array<NewtonFloat, 3>& F : std::vector<std::array<NewtonFloat, 3>>{
                 {kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}, {3e38f, 0, 0}, {3e38f, 0, 0}, {-3e38f, 0, 0}})
            NewtonBodyAddForce(B, F.data());
        Gravity(B);
    });

    // Any shape sides give a working box (taken into the supported range).
    // Placed in a row far from the two falling boxes (some are 1e5 long).
    float RowY = -100;
    for (const std::array<NewtonFloat, 3>& Sides : std::vector<std::array<NewtonFloat, 3>>{
             {0, 1, 1}, {-1, -1, -1}, {kNaN, 1, kInf}, {1e30f, 1, 1}, {1e-30f, 1e-30f, 1e-30f}}) {
        NewtonCollision* Shape = NewtonCreateBox(World, Sides[0], Sides[1], Sides[2], nullptr);
        ASSERT_NE(Shape, nullptr);
        NewtonBody* Odd = NewtonCreateBody(World, Shape);
        ASSERT_NE(Odd, nullptr);
        NewtonReleaseCollision(World, Shape);
        NewtonReleaseCollision(World, Shape); // released twice: nothing happens
        NewtonBodySetMassMatrix(Odd, 1, 1, 1, 1);
        const TMatrix At = Pose(-50, RowY -= 10, 100);
        NewtonBodySetMatrix(Odd, At.data());
        NewtonBodySetForceAndTorqueCallback(Odd, Gravity);
    }

    Run(50);
    // Both fell as free bodies do: the ignored calls changed nothing.
    const TMatrix W = MatrixOf(Witness), B = MatrixOf(Body);
    EXPECT_EQ(W[14], B[14]);
    EXPECT_NEAR(B[14], 100 - kGravity * kStep * kStep * 50 * 51 / 2, 1e-3);
    EXPECT_EQ(B[12], 0);
}

// A shape belongs to the world that made it.
TEST_F(NewtonWorldTest, ShapeOfAnotherWorldIsRefused) {
    NewtonWorld* Other = NewtonCreate(nullptr, nullptr);
    NewtonCollision* Foreign = NewtonCreateBox(Other, 1, 1, 1, nullptr);
    EXPECT_EQ(NewtonCreateBody(World, Foreign), nullptr);
    NewtonReleaseCollision(World, Foreign); // not this world's: ignored
    NewtonBody* Body = NewtonCreateBody(Other, Foreign);
    EXPECT_NE(Body, nullptr);
    NewtonReleaseCollision(Other, Foreign);
    NewtonDestroy(Other);
}

// Far away, flung away or pushed absurdly: no non-finite number, and bodies
// elsewhere are not disturbed.
TEST_F(NewtonWorldTest, BodiesFarOutsideTheWorldHarmNothing) {
    Ground();
    NewtonBody* Resting = Box(1, 1, 1, 1, Pose(0, 0, 1));
    NewtonBody* Far = Box(1, 1, 1, 1, Pose(3e6f, -2e7f, 1e9f));
    NewtonBody* FarStatic = Box(1e5f, 1e5f, 1e5f, 0, Pose(-1e30f, 0, 0));
    // A push on a tiny mass that would give it an infinite speed, on a body
    // overlapping the resting box.
    NewtonBody* Flung = Box(1, 1, 1, 1e-20f, Pose(1.2f, 0, 1));
    NewtonBodySetForceAndTorqueCallback(Flung, [](const NewtonBody* B) {
        const NewtonFloat Push[3] = {3e38f, 3e38f, 3e38f};
        NewtonBodyAddForce(B, Push);
    });
    // Driven out of the world bounds at the highest speed allowed.
    NewtonBody* Rocket = Box(1, 1, 1, 1, Pose(0, 10, 3));
    NewtonBodySetForceAndTorqueCallback(Rocket, [](const NewtonBody* B) {
        const NewtonFloat Push[3] = {1e6f, 0, 0};
        NewtonBodyAddForce(B, Push);
    });
    // Heavy but finite: its weight is out of float range and is ignored.
    NewtonBody* Heavy = Box(1, 1, 1, 3e38f, Pose(10, 0, 1.001f));
    Run(300);
    for (NewtonBody* B : {Resting, Far, FarStatic, Flung, Rocket, Heavy})
        ExpectFinite(MatrixOf(B));
    EXPECT_GT(MatrixOf(Rocket)[12], 1e5f);
    EXPECT_LT(MatrixOf(Rocket)[12], 1e5f + 1e5f * kStep * 2);
    EXPECT_NEAR(MatrixOf(Resting)[14], 1, 0.05f);
    EXPECT_NEAR(MatrixOf(Resting)[12], 0, 0.05f);
    EXPECT_EQ(MatrixOf(Far)[14], 1e9f); // frozen where it was put
    EXPECT_EQ(MatrixOf(FarStatic)[12], -1e30f);

    // A frozen body set back inside the world takes part again, from rest.
    const TMatrix Back = Pose(5, 5, 3);
    NewtonBodySetMatrix(Far, Back.data());
    Run(200);
    EXPECT_NEAR(MatrixOf(Far)[14], 1, 0.05f);
    EXPECT_NEAR(MatrixOf(Far)[12], 5, 0.05f);
}

// A callback may not destroy or update its own world; it may make bodies.
TEST_F(NewtonWorldTest, CallbacksCannotPullTheWorldAway) {
    static NewtonWorld* Current;
    static NewtonBody* Made;
    Current = World;
    Made = nullptr;
    NewtonBody* Body = Box(1, 1, 1, 1, Pose(0, 0, 10));
    NewtonBodySetForceAndTorqueCallback(Body, [](const NewtonBody* B) {
        NewtonDestroy(Current);
        NewtonUpdate(Current, kStep);
        if (!Made) {
            NewtonCollision* Shape = NewtonCreateBox(Current, 1, 1, 1, nullptr);
            Made = NewtonCreateBody(Current, Shape);
            NewtonReleaseCollision(Current, Shape);
        }
        Gravity(B);
    });
    Run(5);
    EXPECT_NE(Made, nullptr);
    EXPECT_NEAR(MatrixOf(Body)[14], 10 - kGravity * kStep * kStep * 15, 1e-4);
}

// Pushing from outside the update, as a program pulls a box the user drags:
// a force and a torque added between updates act in the next one only; the
// torque turns the body by its own moments (not about an axis of moment 0);
// what cannot act is ignored.
TEST_F(NewtonWorldTest, ForceAndTorqueAddedBetweenUpdatesActInTheNextOnly) {
    const auto TurnAboutZ = [](const TMatrix& M) { return std::atan2(M[1], M[0]); };
    // Mass 3 with Izz 2 (no callback: nothing else acts).
    NewtonBody* Body = Box(1, 1, 1, 3, Pose(0, 0, 10));
    NewtonBodySetMassMatrix(Body, 3, 1, 1, 2);
    NewtonBodySetForceAndTorqueCallback(Body, nullptr);
    const NewtonFloat Push[3] = {6, 0, 0}, Twist[3] = {0, 0, 4};
    NewtonBodyAddForce(Body, Push);
    NewtonBodyAddTorque(Body, Twist);
    NewtonUpdate(World, kStep);
    // Semi-implicit Euler: the velocity first, then the pose with it.
    EXPECT_NEAR(MatrixOf(Body)[12], 2 * kStep * kStep, 1e-6);
    EXPECT_NEAR(TurnAboutZ(MatrixOf(Body)), 2 * kStep * kStep, 1e-5);
    Run(9);
    // Cleared after their update: constant speeds from then on (less the
    // rotation's damping of 5 % per second).
    EXPECT_NEAR(MatrixOf(Body)[12], 10 * 2 * kStep * kStep, 1e-5);
    EXPECT_NEAR(TurnAboutZ(MatrixOf(Body)), 10 * 2 * kStep * kStep, 2e-4);

    struct TCase {
        const char* Name;
        NewtonFloat Mass, Izz;
        std::array<NewtonFloat, 3> Torque;
    };
    const TCase Ignored[] = {
        {"moment 0 about the axis", 1, 0, {0, 0, 5}}, {"static body", 0, 0, {0, 0, 5}},
        {"not finite", 1, 1, {0, 0, kNaN}},           {"infinite", 1, 1, {kInf, 0, 0}},
        {"past the speed limit", 1, 1, {0, 0, 1e9f}},
    };
    float X = 20; // each body apart from the others
    for (const TCase& C : Ignored) {
        X += 5;
        NewtonBody* B = Box(1, 1, 1, 1, Pose(X, 0, 10));
        NewtonBodySetMassMatrix(B, C.Mass, 1, 1, C.Izz);
        NewtonBodySetForceAndTorqueCallback(B, nullptr);
        NewtonBodyAddTorque(B, C.Torque.data());
        Run(2);
        const TMatrix M = MatrixOf(B);
        ExpectFinite(M);
        EXPECT_EQ(TurnAboutZ(M), 0) << C.Name;
        EXPECT_EQ(M[12], X) << C.Name;
    }
    NewtonBodyAddTorque(nullptr, Twist);
    NewtonBodyAddTorque(Body, nullptr);
}

// Forces never wake a body asleep on the ground (its weight comes every
// update); NewtonWorldUnfreezeBody does, so that the next push moves it.
TEST_F(NewtonWorldTest, UnfreezingLetsAPushMoveASleepingBody) {
    Ground();
    NewtonBody* Body = Box(1, 1, 1, 1, Pose(0, 0, 1));
    Run(300);                             // settled and asleep
    const NewtonFloat Up[3] = {0, 0, 30}; // three times its weight
    const TMatrix Resting = MatrixOf(Body);
    NewtonBodyAddForce(Body, Up);
    NewtonUpdate(World, kStep);
    EXPECT_EQ(MatrixOf(Body)[14], Resting[14]);

    NewtonWorld* Other = NewtonCreate(nullptr, nullptr);
    NewtonWorldUnfreezeBody(Other, Body); // of another world: left alone
    NewtonDestroy(Other);
    NewtonBodyAddForce(Body, Up);
    NewtonUpdate(World, kStep);
    EXPECT_EQ(MatrixOf(Body)[14], Resting[14]);

    NewtonWorldUnfreezeBody(World, Body);
    NewtonBodyAddForce(Body, Up);
    NewtonUpdate(World, kStep);
    EXPECT_GT(MatrixOf(Body)[14], Resting[14]);
    NewtonWorldUnfreezeBody(World, nullptr);
    NewtonWorldUnfreezeBody(nullptr, Body);
}

// Destroying a world frees its bodies and shapes, those the caller never
// released too; the sanitizer build reports anything left behind.
TEST(NewtonDestroy, FreesEverything) {
    for (int Round = 0; Round < 3; ++Round) {
        NewtonWorld* World = NewtonCreate(nullptr, nullptr);
        ASSERT_NE(World, nullptr);
        NewtonCollision* Kept = NewtonCreateBox(World, 1, 1, 1, nullptr); // never released
        NewtonCreateBox(World, 2, 2, 2, nullptr);                         // never used
        for (int I = 0; I < 20; ++I) {
            NewtonBody* Body = NewtonCreateBody(World, Kept);
            NewtonBodySetMassMatrix(Body, I % 3 ? 1 : 0, 1, 1, 1);
            const TMatrix At = Pose(I * 0.5f, 0, I * 1.1f);
            NewtonBodySetMatrix(Body, At.data());
            NewtonBodySetForceAndTorqueCallback(Body, Gravity);
        }
        for (int I = 0; I < 20; ++I)
            NewtonUpdate(World, kStep);
        NewtonDestroy(World);
    }
}

} // namespace
