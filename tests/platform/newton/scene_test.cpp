// SPDX-License-Identifier: MIT
// Small scenes a physics engineer would try on libNewton at tumbler_b's fixed
// 0.02 s step, each with the figure the library gave before it was made
// sound: towers, mass ratios, heavy, light and tiny boxes, slopes, fast
// bodies and wake-up. Only the C interface is used.

#include "platform/newton/Newton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using TMatrix = std::array<NewtonFloat, 16>;

constexpr NewtonFloat kStep = 0.02f;
constexpr NewtonFloat kGravity = 9.8f;
constexpr NewtonFloat kGroundTop = 0.5f; // of the 40 x 40 x 1 ground slab at the origin

TMatrix Pose(NewtonFloat X, NewtonFloat Y, NewtonFloat Z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, X, Y, Z, 1};
}

// Turned by Angle (radians) about the y axis, centred at (X, Y, Z).
TMatrix TiltedAboutY(NewtonFloat Angle, NewtonFloat X, NewtonFloat Y, NewtonFloat Z) {
    const NewtonFloat C = std::cos(Angle), S = std::sin(Angle);
    return {C, 0, -S, 0, 0, 1, 0, 0, S, 0, C, 0, X, Y, Z, 1};
}

// Turned by Angle (radians) about the unit axis (X, Y, Z), centred at P.
TMatrix Turned(std::array<NewtonFloat, 3> Axis, NewtonFloat Angle, std::array<NewtonFloat, 3> P) {
    const NewtonFloat S = std::sin(Angle / 2), X = Axis[0] * S, Y = Axis[1] * S, Z = Axis[2] * S,
                      W = std::cos(Angle / 2);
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

// The angle (degrees) between the world's z axis and the body axis nearest
// to it: 0 for a box lying on a face.
double TiltDegrees(const TMatrix& M) {
    const double Up = std::max({std::fabs(M[2]), std::fabs(M[6]), std::fabs(M[10])});
    return std::acos(std::min(1.0, Up)) * 180 / 3.14159265358979;
}

TMatrix MatrixOf(const NewtonBody* Body) {
    TMatrix M;
    NewtonBodyGetMatrix(Body, M.data());
    return M;
}

double Distance(const TMatrix& A, const TMatrix& B) {
    return std::hypot(A[12] - B[12], A[13] - B[13], A[14] - B[14]);
}

// The force-and-torque callback of tumbler_b: weight along -Z.
void Gravity(const NewtonBody* Body) {
    NewtonFloat Mass, Ixx, Iyy, Izz;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    const NewtonFloat Force[3] = {0, 0, Mass * -kGravity};
    NewtonBodyAddForce(Body, Force);
}

// One world, its boxes made as tumbler_b makes them (moments of inertia of a
// solid box of the given sides).
class TScene {
  public:
    TScene() : FWorld(NewtonCreate(nullptr, nullptr)) {}
    ~TScene() { NewtonDestroy(FWorld); }
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;

    NewtonBody* Box(std::array<NewtonFloat, 3> S, NewtonFloat Mass, const TMatrix& At,
                    NewtonApplyForceAndTorque Callback = Gravity) {
        NewtonCollision* Shape = NewtonCreateBox(FWorld, S[0], S[1], S[2], nullptr);
        NewtonBody* Body = NewtonCreateBody(FWorld, Shape);
        NewtonReleaseCollision(FWorld, Shape);
        NewtonBodySetMassMatrix(Body, Mass, Mass * (S[1] * S[1] + S[2] * S[2]) / 12,
                                Mass * (S[0] * S[0] + S[2] * S[2]) / 12,
                                Mass * (S[0] * S[0] + S[1] * S[1]) / 12);
        NewtonBodySetMatrix(Body, At.data());
        NewtonBodySetForceAndTorqueCallback(Body, Callback);
        return Body;
    }
    NewtonBody* Cube(NewtonFloat Side, NewtonFloat Mass, const TMatrix& At,
                     NewtonApplyForceAndTorque Callback = Gravity) {
        return Box({Side, Side, Side}, Mass, At, Callback);
    }
    NewtonBody* Ground() { return Box({40, 40, 1}, 0, Pose(0, 0, 0)); }

    void Run(int Steps) {
        for (int I = 0; I < Steps; ++I)
            NewtonUpdate(FWorld, kStep);
    }
    NewtonWorld* World() const { return FWorld; }

  private:
    NewtonWorld* FWorld;
};

struct TSceneCase {
    const char* Name;
    // What the library did with the scene before: the figure showing the
    // fault this case guards against.
    const char* Before;
    std::function<void(TScene&)> Run;
};

// A tower of N unit boxes standing exactly on one another on the ground.
std::vector<NewtonBody*> Tower(TScene& S, int N, NewtonFloat X = 0) {
    std::vector<NewtonBody*> Boxes;
    for (int I = 0; I < N; ++I)
        Boxes.push_back(S.Cube(1, 1, Pose(X, 0, kGroundTop + 0.5f + I)));
    return Boxes;
}

// Adds, in the body's first update only, the force that gives it Velocity
// (the callbacks below mark the first update by the body's user data).
void Launch(const NewtonBody* Body, std::array<NewtonFloat, 3> Velocity) {
    if (NewtonBodyGetUserData(Body)) return;
    NewtonBodySetUserData(Body, const_cast<NewtonBody*>(Body));
    NewtonFloat Mass, Ixx, Iyy, Izz;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    const NewtonFloat Force[3] = {Mass * Velocity[0] / kStep, Mass * Velocity[1] / kStep,
                                  Mass * Velocity[2] / kStep};
    NewtonBodyAddForce(Body, Force);
}

// Thrown along +x just below the speed limit; no gravity.
void ThrownAlongX(const NewtonBody* Body) {
    Launch(Body, {0.99e5f, 0, 0});
}

// Pushed along +x at 10 units/s, under gravity.
void PushedAlongX(const NewtonBody* Body) {
    Gravity(Body);
    Launch(Body, {10, 0, 0});
}

// Thrown down at 30 units/s (0.6 units a step), under gravity.
void ThrownDown(const NewtonBody* Body) {
    Gravity(Body);
    Launch(Body, {0, 0, -30});
}

// Pushed along +y at 0.01 units/s; no gravity.
void DriftingAlongY(const NewtonBody* Body) {
    Launch(Body, {0, 0.01f, 0});
}

// Count unit boxes in a block Nx x Ny x Nz, face to face (Gap 0) or apart.
std::vector<NewtonBody*> Block(TScene& S, int Nx, int Ny, int Nz, NewtonFloat Gap = 0) {
    std::vector<NewtonBody*> Boxes;
    for (int K = 0; K < Nz; ++K)
        for (int J = 0; J < Ny; ++J)
            for (int I = 0; I < Nx; ++I)
                Boxes.push_back(S.Cube(1, 1,
                                       Pose((1 + Gap) * static_cast<float>(I - Nx / 2),
                                            (1 + Gap) * static_cast<float>(J - Ny / 2),
                                            kGroundTop + 0.5f + (1 + Gap) * static_cast<float>(K))));
    return Boxes;
}

std::vector<TMatrix> Poses(const std::vector<NewtonBody*>& Boxes) {
    std::vector<TMatrix> Out;
    for (const NewtonBody* B : Boxes)
        Out.push_back(MatrixOf(B));
    return Out;
}

const TSceneCase kCases[] = {
    {"BoxOnAnEdgeOrACornerFallsFlat",
     "stayed balanced for 2,000 steps: on its edge at z 1.207, on a corner at z 1.366, dropped or placed "
     "there",
     [](TScene& S) {
         S.Ground();
         const NewtonFloat Quarter = 3.14159265f / 4, Diagonal = std::atan(std::sqrt(2.0f));
         // The cube's diagonal (1, 1, 1) turned onto the z axis.
         const std::array<NewtonFloat, 3> OntoCorner = {1 / std::sqrt(2.0f), -1 / std::sqrt(2.0f), 0};
         const NewtonFloat OnEdge = kGroundTop + std::sqrt(0.5f), OnCorner = kGroundTop + std::sqrt(0.75f);
         const std::vector<NewtonBody*> Boxes = {
             S.Cube(1, 1, Turned({1, 0, 0}, Quarter, {-6, 0, 3})),         // dropped onto an edge
             S.Cube(1, 1, Turned(OntoCorner, Diagonal, {-2, 0, 3})),       // dropped onto a corner
             S.Cube(1, 1, Turned({0, 1, 0}, Quarter, {2, 0, OnEdge})),     // placed on an edge
             S.Cube(1, 1, Turned(OntoCorner, Diagonal, {6, 0, OnCorner})), // placed on a corner
         };
         S.Run(1000);
         for (std::size_t I = 0; I < Boxes.size(); ++I) {
             const TMatrix M = MatrixOf(Boxes[I]);
             EXPECT_NEAR(M[14], 1, 0.02) << "box " << I;
             EXPECT_LT(TiltDegrees(M), 1) << "box " << I;
         }
     }},
    {"DenseBlockMeetsNoPairLimit",
     "a 5 x 5 x 8 block of touching cubes reached the 20-pair limit (each box's bounds overlap 26 others) "
     "and lost pairs",
     [](TScene& S) {
         S.Ground();
         Block(S, 5, 5, 8);
         S.Run(50);
         EXPECT_EQ(NewtonWorldTakeLimitsReached(S.World(), nullptr), 0);
     }},
    {"ThinRodsLieStill",
     "a 100 x 0.1 x 0.1 rod rolled 45 degrees off its face spinning at 9 rad/s; a box dropped onto a "
     "1000 x 1 x 1 rod rocked it 6 degrees and fell off",
     [](TScene& S) {
         S.Box({2200, 2200, 1}, 0, Pose(0, 0, 0));
         NewtonBody* Thin = S.Box({100, 0.1f, 0.1f}, 1, Pose(0, -20, kGroundTop + 0.05f));
         NewtonBody* Long = S.Box({1000, 1, 1}, 1, Pose(0, 0, 1));
         NewtonBody* Rider = S.Cube(1, 1, Pose(200, 0, 2.5f));
         double MostTilt = 0;
         for (int Step = 0; Step < 2000; ++Step) {
             S.Run(1);
             MostTilt = std::max({MostTilt, TiltDegrees(MatrixOf(Thin)), TiltDegrees(MatrixOf(Long))});
         }
         EXPECT_LT(MostTilt, 0.5);
         EXPECT_LT(Distance(MatrixOf(Rider), Pose(200, 0, 2)), 0.05);
     }},
    {"PileSettlesAndStaysAsleep",
     "a pile of 100 boxes never fell asleep: 96 still moved after 2,000 steps and after 5,000 (the jitter "
     "of settling boxes counted as speeding up)",
     [](TScene& S) {
         S.Ground();
         std::vector<NewtonBody*> Boxes;
         for (int I = 0; I < 100; ++I) {
             const int Layer = I / 25, InLayer = I % 25;
             const NewtonFloat A = 0.37f * static_cast<float>(I);
             const NewtonFloat X = static_cast<float>(InLayer % 5) * 1.3f - 2.6f +
                                   static_cast<float>(Layer) * 0.3f,
                               Y = static_cast<float>(InLayer / 5) * 1.3f - 2.6f +
                                   static_cast<float>(Layer) * 0.2f;
             const std::array<NewtonFloat, 3> Axis = {std::sin(A), std::cos(A * 1.3f), 0.5f};
             const NewtonFloat Length = std::hypot(Axis[0], Axis[1], Axis[2]);
             Boxes.push_back(S.Cube(1, 1,
                                    Turned({Axis[0] / Length, Axis[1] / Length, Axis[2] / Length}, 0.6f,
                                           {X, Y, 2 + 1.5f * static_cast<float>(Layer)})));
         }
         // Asleep, a box keeps its pose bit for bit.
         const auto Moved = [&](const std::vector<TMatrix>& Before) {
             int Count = 0;
             for (std::size_t I = 0; I < Boxes.size(); ++I)
                 Count += MatrixOf(Boxes[I]) != Before[I];
             return Count;
         };
         S.Run(2000);
         const std::vector<TMatrix> Settled = Poses(Boxes);
         S.Run(1);
         EXPECT_EQ(Moved(Settled), 0) << "boxes still moving after 2,000 steps";
         S.Run(3000);
         EXPECT_EQ(Moved(Settled), 0) << "boxes moved between steps 2,000 and 5,000";
     }},

    {"TowerOfTwentyStands", "collapsed within 400 steps: the top box ended 29 units from its start",
     [](TScene& S) {
         S.Ground();
         const std::vector<NewtonBody*> Boxes = Tower(S, 20);
         const TMatrix Start = MatrixOf(Boxes.back());
         S.Run(5000);
         EXPECT_LT(Distance(MatrixOf(Boxes.back()), Start), 0.5)
             << "top box at z " << MatrixOf(Boxes.back())[14];
     }},
    {"TowerOfTenStaysUpright", "leaned: the top box 0.09 units aside",
     [](TScene& S) {
         S.Ground();
         const std::vector<NewtonBody*> Boxes = Tower(S, 10);
         S.Run(5000);
         const TMatrix Top = MatrixOf(Boxes.back());
         EXPECT_LT(std::hypot(Top[12], Top[13]), 0.02) << "top box aside by";
     }},
    {"HeavyBoxStaysOnALightOne",
     "the box of mass 1 was squeezed 1.16 units out and the one of mass 100 ended on the ground",
     [](TScene& S) {
         S.Ground();
         NewtonBody* Light = S.Cube(1, 1, Pose(0, 0, 1));
         NewtonBody* Heavy = S.Cube(1, 100, Pose(0, 0, 2));
         S.Run(2000);
         EXPECT_NEAR(MatrixOf(Heavy)[14], 2, 0.05);
         EXPECT_LT(Distance(MatrixOf(Light), Pose(0, 0, 1)), 0.05);
     }},
    {"ThousandToOneStacksHold",
     "a box of mass 1,000 pushed one of mass 1 out from under it, and a tower of masses 1, 10, 100 and "
     "1,000 from the ground up collapsed to the ground (tops at z 1.0 instead of 2.0 and 4.0)",
     [](TScene& S) {
         S.Ground();
         S.Cube(1, 1, Pose(0, 0, 1));
         NewtonBody* Heavy = S.Cube(1, 1000, Pose(0, 0, 2));
         std::vector<NewtonBody*> Tower;
         for (int I = 0; I < 4; ++I)
             Tower.push_back(S.Cube(1, std::pow(10.0f, static_cast<float>(I)), Pose(5, 0, 1.0f + I)));
         S.Run(2000);
         EXPECT_NEAR(MatrixOf(Heavy)[14], 2, 0.02);
         for (int I = 0; I < 4; ++I)
             EXPECT_NEAR(MatrixOf(Tower[static_cast<size_t>(I)])[14], 1 + I, 0.02) << "box " << I;
     }},
    {"EveryMassRestsOnTheGround",
     "unit boxes of mass 1.5e7, 1e9 and 1e12 fell through the ground (1.4e7 rested)",
     [](TScene& S) {
         S.Ground();
         const NewtonFloat Masses[] = {1e-6f, 1e-3f, 1, 1e3f, 1.4e7f, 1.5e7f, 1e9f, 1e12f};
         std::vector<NewtonBody*> Boxes;
         for (NewtonFloat M : Masses)
             Boxes.push_back(S.Cube(1, M, Pose(-14 + 4 * static_cast<float>(Boxes.size()), 0, 1)));
         S.Run(500);
         for (std::size_t I = 0; I < Boxes.size(); ++I)
             EXPECT_NEAR(MatrixOf(Boxes[I])[14], 1, 0.02) << "mass " << Masses[I];
     }},
    {"ExtremeMassesFallUnderTheirWeight",
     "masses of 1e36, 1e-30 and 1.4e-45 hung in the air; 1e-13 fell a tenth as far as it should",
     [](TScene& S) {
         const NewtonFloat Masses[] = {1.4e-45f, 1e-30f, 1e-13f, 1, 1e36f};
         std::vector<NewtonBody*> Boxes;
         for (NewtonFloat M : Masses)
             Boxes.push_back(S.Cube(1, M, Pose(5 * static_cast<float>(Boxes.size()), 0, 100)));
         S.Run(50);
         const double Fallen = kGravity * kStep * kStep * 50 * 51 / 2; // semi-implicit Euler
         for (std::size_t I = 0; I < Boxes.size(); ++I)
             EXPECT_NEAR(MatrixOf(Boxes[I])[14], 100 - Fallen, Fallen * (I == 0 ? 0.05 : 1e-4))
                 << "mass " << Masses[I];
     }},
    {"HeavyBoxLandsOnALightOne",
     "a box of mass 1e12 dropped on one of mass 1 went through the ground (z -173)",
     [](TScene& S) {
         S.Ground();
         for (NewtonFloat M : {1e3f, 1e6f, 1e12f}) {
             const NewtonFloat X = std::log10(M) * 2 - 12;
             NewtonBody* Light = S.Cube(1, 1, Pose(X, 0, 1));
             NewtonBody* Heavy = S.Cube(1, M, Pose(X, 0, 4));
             S.Run(300);
             EXPECT_GT(MatrixOf(Light)[14], 0.99) << "mass " << M;
             EXPECT_GT(MatrixOf(Heavy)[14], 0.99) << "mass " << M;
         }
     }},
    {"TinyBoxesRestOnTheGround", "boxes of side 1e-4 and below of mass 1 fell through the ground (z -490)",
     [](TScene& S) {
         S.Ground();
         const NewtonFloat Sides[] = {1e-6f, 1e-5f, 1e-4f, 1e-3f, 1e-2f};
         std::vector<NewtonBody*> Boxes;
         for (NewtonFloat Side : Sides)
             for (NewtonFloat Mass : {1.0f, Side * Side * Side * 1000}) {
                 const NewtonFloat X = static_cast<float>(Boxes.size()) - 5;
                 Boxes.push_back(S.Cube(Side, Mass, Pose(X, 0, kGroundTop + Side / 2)));
             }
         S.Run(500);
         for (std::size_t I = 0; I < Boxes.size(); ++I) {
             const TMatrix M = MatrixOf(Boxes[I]);
             SCOPED_TRACE("side " + std::to_string(Sides[I / 2]) + (I % 2 ? ", density 1000" : ", mass 1"));
             EXPECT_GE(M[14], kGroundTop);
             EXPECT_LT(M[14], kGroundTop + 0.01);
             EXPECT_NEAR(M[12], static_cast<float>(I) - 5, 0.01);
         }
     }},
    {"TinyBoxesStackAndCollide",
     "boxes of side 1e-6 and 1e-4 fell through the ground and drifted through one another; one of 0.01 "
     "tipped off another",
     [](TScene& S) {
         S.Ground();
         for (NewtonFloat Side : {1e-6f, 1e-4f, 1e-2f}) {
             // Boxes below the smallest side collide as boxes of that side.
             const NewtonFloat X = std::log10(Side), Colliding = std::max(Side, 1e-3f);
             NewtonBody* Below = S.Cube(Side, 1, Pose(X, 0, kGroundTop + Side / 2));
             NewtonBody* Above = S.Cube(Side, 1, Pose(X, 0, kGroundTop + Side / 2 + Colliding));
             // In the air, without gravity: one drifts into another.
             NewtonBody* Target = S.Cube(Side, 1, Pose(X, 0, 10), nullptr);
             NewtonBody* Drifting = S.Cube(Side, 1, Pose(X, -2 * Colliding, 10), DriftingAlongY);
             S.Run(300);
             SCOPED_TRACE("side " + std::to_string(Side));
             const TMatrix B = MatrixOf(Below), A = MatrixOf(Above);
             EXPECT_GE(B[14], kGroundTop);
             EXPECT_GE(A[14], kGroundTop);
             // Smaller boxes fall further than their side in a step: they
             // may slide off one another, but not through.
             if (Side >= 1e-2f) {
                 EXPECT_GT(A[14], B[14] + Colliding * 0.9f);
             }
             EXPECT_LT(MatrixOf(Drifting)[13], MatrixOf(Target)[13] - Colliding * 0.9f);
             EXPECT_GT(MatrixOf(Target)[13], 0);
         }
     }},
    {"BoxSlidesDownASlopeSteeperThanFriction", "fell asleep after 2 s and stopped for good after 0.33 units",
     [](TScene& S) {
         // tan 33.5 degrees = 0.66 > the contact friction 0.64: it slides
         // down at about 0.18 units/s^2. On 30 degrees (0.58) it stays.
         const NewtonFloat Steep = 33.5f * 3.14159265f / 180, Gentle = 30 * 3.14159265f / 180;
         struct TSlope {
             NewtonFloat Angle, Y;
             NewtonBody* Box;
             TMatrix Start;
         } Slopes[] = {{Steep, 0, nullptr, {}}, {Gentle, 10, nullptr, {}}};
         for (TSlope& L : Slopes) {
             S.Box({60, 4, 1}, 0, TiltedAboutY(L.Angle, 0, L.Y, 0));
             // On the slab's top face, 20 units up the slope from its middle.
             const NewtonFloat Up = -20, Off = 1;
             const NewtonFloat C = std::cos(L.Angle), Sn = std::sin(L.Angle);
             L.Start = TiltedAboutY(L.Angle, Up * C + Off * Sn, L.Y, -Up * Sn + Off * C);
             L.Box = S.Cube(1, 1, L.Start);
         }
         S.Run(1000);
         EXPECT_GT(Distance(MatrixOf(Slopes[0].Box), Slopes[0].Start), 15);
         EXPECT_LT(Distance(MatrixOf(Slopes[1].Box), Slopes[1].Start), 0.05);
     }},
    {"BoxDroppedFromFarAboveLandsOnTheGround", "passed through the ground (z -1354 after 1,800 steps)",
     [](TScene& S) {
         S.Ground();
         NewtonBody* Box = S.Cube(1, 1, Pose(0, 0, 5000));
         S.Run(1800); // it lands after about 1,600 steps, at 313 units/s
         const TMatrix M = MatrixOf(Box);
         EXPECT_GT(M[14], 0.95);
         EXPECT_LT(M[14], 10);
     }},
    {"SmallBoxThrownAtTheSpeedLimitStopsAtAWall", "passed through the wall (x 39,600 after 20 steps)",
     [](TScene& S) {
         S.Box({1, 40, 40}, 0, Pose(1000, 0, 0));
         NewtonBody* Box = S.Cube(0.05f, 1, Pose(0, 0, 0), ThrownAlongX);
         S.Run(20);
         EXPECT_LT(MatrixOf(Box)[12], 1000 - 0.5f);
     }},
    {"ThinPlateThrownFlatStopsOnAThinSlab",
     "held since the sweep was made (a plate's sweep sized from its largest half side would let it "
     "through: every other case throws cubes)",
     [](TScene& S) {
         // Only the plate's smallest side, 0.05, along its motion: a sweep
         // from any other (0.5 or 1) would not start at 0.6 units a step,
         // and plate and slab, 0.1 thick together, would pass.
         S.Box({40, 40, 0.05f}, 0, Pose(0, 0, 0));
         NewtonBody* Plate = S.Box({2, 1, 0.05f}, 1, Pose(0, 0, 5), ThrownDown);
         S.Run(200);
         EXPECT_NEAR(MatrixOf(Plate)[14], 0.05, 0.02);
     }},
    {"ManyBoxesAtOnePoint",
     "one step of 1,000 took 9 s and 1.4 GB (a contact pair for every two boxes); 10,000 crashed",
     [](TScene& S) {
         S.Ground();
         std::vector<NewtonBody*> Boxes;
         for (int I = 0; I < 1000; ++I)
             Boxes.push_back(S.Cube(1, 1, Pose(0, 0, 5)));
         S.Run(2);
         for (NewtonBody* B : Boxes) {
             const TMatrix M = MatrixOf(B);
             for (NewtonFloat V : M)
                 ASSERT_TRUE(std::isfinite(V));
         }
     }},
    {"SleepingBoxWakesWhenHit", "held; kept with the change to sleeping",
     [](TScene& S) {
         S.Ground();
         NewtonBody* Resting = S.Cube(1, 1, Pose(0, 0, 1));
         S.Run(300); // asleep after 2 s
         NewtonBody* Slider = S.Cube(1, 1, Pose(-6, 0, 1), PushedAlongX);
         S.Run(200);
         EXPECT_GT(MatrixOf(Resting)[12], 0.5);
         EXPECT_GT(MatrixOf(Slider)[12], -1.5);
     }},
};

class NewtonScene : public ::testing::TestWithParam<TSceneCase> {};

TEST_P(NewtonScene, Holds) {
    SCOPED_TRACE(std::string("before: ") + GetParam().Before);
    TScene S;
    GetParam().Run(S);
}

void PrintTo(const TSceneCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, NewtonScene, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TSceneCase>& Info) { return Info.param.Name; });

} // namespace
