// SPDX-License-Identifier: MIT
// The limits of libNewton's simulation that change what a world does without
// stopping it, and what NewtonWorldTakeLimitsReached tells of them: bodies
// of a crowd left out of collision, contact pairs refused. A pile, which
// reaches neither, steps bit for bit as the bare Bullet loop with the
// library's settings (bench/BarePile.h) does.

#include "bench/BarePile.h"
#include "platform/newton/Newton.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using TMatrix = std::array<NewtonFloat, 16>;

constexpr NewtonFloat kStep = 0.02f;
constexpr NewtonFloat kGravity = 9.8f;

TMatrix Pose(NewtonFloat X, NewtonFloat Y, NewtonFloat Z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, X, Y, Z, 1};
}

TMatrix MatrixOf(const NewtonBody* Body) {
    TMatrix M;
    NewtonBodyGetMatrix(Body, M.data());
    return M;
}

void Gravity(const NewtonBody* Body) {
    NewtonFloat Mass, Ixx, Iyy, Izz;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    const NewtonFloat Force[3] = {0, 0, Mass * -kGravity};
    NewtonBodyAddForce(Body, Force);
}

struct TLimits {
    int Reached;
    int MostLeftOut;
};

TLimits Take(const NewtonWorld* World) {
    TLimits L{0, -1};
    L.Reached = NewtonWorldTakeLimitsReached(World, &L.MostLeftOut);
    return L;
}

class NewtonLimits : public ::testing::Test {
  protected:
    void TearDown() override { NewtonDestroy(World); }

    // A box of the given sides and mass (inertia of a solid box) at At.
    NewtonBody* Box(std::array<NewtonFloat, 3> S, NewtonFloat Mass, const TMatrix& At,
                    NewtonApplyForceAndTorque Callback = Gravity) {
        NewtonCollision* Shape = NewtonCreateBox(World, S[0], S[1], S[2], nullptr);
        NewtonBody* Body = NewtonCreateBody(World, Shape);
        NewtonReleaseCollision(World, Shape);
        NewtonBodySetMassMatrix(Body, Mass, Mass * (S[1] * S[1] + S[2] * S[2]) / 12,
                                Mass * (S[0] * S[0] + S[2] * S[2]) / 12,
                                Mass * (S[0] * S[0] + S[1] * S[1]) / 12);
        NewtonBodySetMatrix(Body, At.data());
        NewtonBodySetForceAndTorqueCallback(Body, Callback);
        return Body;
    }
    // Count unit boxes of mass 1 at At.
    std::vector<NewtonBody*> AtOnePoint(int Count, const TMatrix& At,
                                        NewtonApplyForceAndTorque Callback = Gravity) {
        std::vector<NewtonBody*> Boxes;
        for (int I = 0; I < Count; ++I)
            Boxes.push_back(Box({1, 1, 1}, 1, At, Callback));
        return Boxes;
    }
    void Run(int Steps) {
        for (int I = 0; I < Steps; ++I)
            NewtonUpdate(World, kStep);
    }

    NewtonWorld* World = NewtonCreate(nullptr, nullptr);
};

TEST_F(NewtonLimits, ACrowdKeepsItsFirst32InCollisionAndComesApartBatchByBatch) {
    Box({40, 40, 1}, 0, Pose(0, 0, 0)); // its top face at z = 0.5
    const std::vector<NewtonBody*> Crowd = AtOnePoint(300, Pose(0, 0, 5));
    EXPECT_EQ(Take(World).Reached, 0); // nothing stepped yet
    NewtonUpdate(World, kStep);
    const TLimits First = Take(World);
    EXPECT_TRUE(First.Reached & NEWTON_LIMIT_CROWD);
    EXPECT_EQ(First.MostLeftOut, 300 - NEWTON_CROWD_KEPT);
    const TLimits Taken = Take(World);
    EXPECT_EQ(Taken.Reached, 0);
    EXPECT_EQ(Taken.MostLeftOut, 0);

    // The last box, left out while its place is crowded, touches nothing
    // and falls as a free body (FreeBodyFallsAsTheIntegratorPredicts).
    double Velocity = -kGravity * kStep, Z = 5 + Velocity * kStep;
    int LeftOut = 0;
    for (int I = 2; I <= 20; ++I) {
        NewtonUpdate(World, kStep);
        Velocity -= kGravity * kStep;
        Z += Velocity * kStep;
        const TMatrix M = MatrixOf(Crowd.back());
        ASSERT_NEAR(M[14], Z, 1e-3) << "step " << I;
        ASSERT_EQ(M[12], 0);
        ASSERT_EQ(M[13], 0);
        // The boxes kept push one another out of the place, and the next
        // ones there are kept.
        const TLimits L = Take(World);
        ASSERT_TRUE(L.Reached & NEWTON_LIMIT_CROWD) << "step " << I;
        LeftOut = L.MostLeftOut;
    }
    EXPECT_LT(LeftOut, 300 - 2 * NEWTON_CROWD_KEPT);
    // The crowd has come apart, and the boxes landed on the ground (a few
    // of the pairs of the heap, more than 20 a box, were refused: those
    // boxes may sink through).
    Run(200);
    Take(World);
    Run(10);
    EXPECT_EQ(Take(World).Reached & NEWTON_LIMIT_CROWD, 0);
    int OnTheGround = 0;
    for (NewtonBody* Body : Crowd) {
        const TMatrix M = MatrixOf(Body);
        for (const NewtonFloat V : M)
            ASSERT_TRUE(std::isfinite(V));
        OnTheGround += M[14] > 0.9f && M[14] < 10;
    }
    EXPECT_GT(OnTheGround, 290);
}

TEST_F(NewtonLimits, BoxesLeftOutComeBackOnceTheyAreNoLongerCrowded) {
    Box({40, 40, 1}, 0, Pose(0, 0, 0));
    // Weightless, high above the ground: the crowd floats apart slowly.
    const std::vector<NewtonBody*> Crowd = AtOnePoint(40, Pose(0, 0, 50), nullptr);
    NewtonUpdate(World, kStep);
    EXPECT_EQ(Take(World).MostLeftOut, 40 - NEWTON_CROWD_KEPT);
    // Those left out are set down apart on the ground, and fall under
    // gravity from just above it: they land and rest there, not fall
    // through.
    for (int K = NEWTON_CROWD_KEPT; K < 40; ++K) {
        NewtonBody* Body = Crowd[static_cast<size_t>(K)];
        NewtonBodySetForceAndTorqueCallback(Body, Gravity);
        const TMatrix At = Pose(-14 + 4 * static_cast<NewtonFloat>(K - NEWTON_CROWD_KEPT), 15, 1.2f);
        NewtonBodySetMatrix(Body, At.data());
    }
    Run(150);
    EXPECT_EQ(Take(World).Reached & NEWTON_LIMIT_CROWD, 0);
    for (int K = NEWTON_CROWD_KEPT; K < 40; ++K)
        EXPECT_NEAR(MatrixOf(Crowd[static_cast<size_t>(K)])[14], 1, 0.05) << "box " << K;
}

TEST_F(NewtonLimits, PairsRefusedAtTheLimitAreTold) {
    // 30 boxes in one another: not a crowd, but each overlaps 29 others.
    Box({40, 40, 1}, 0, Pose(0, 0, 0));
    AtOnePoint(30, Pose(0, 0, 5));
    NewtonUpdate(World, kStep);
    const TLimits L = Take(World);
    EXPECT_EQ(L.Reached, NEWTON_LIMIT_PAIRS);
    EXPECT_EQ(L.MostLeftOut, 0);

    int Most = -1;
    EXPECT_EQ(NewtonWorldTakeLimitsReached(nullptr, &Most), 0);
    EXPECT_EQ(Most, 0);
    EXPECT_EQ(NewtonWorldTakeLimitsReached(World, nullptr), 0);
}

TEST_F(NewtonLimits, APileReachesNoLimitAndStepsBitForBitAsBareBullet) {
    const std::vector<TBulletPileBox> Pile = GeneratedBulletPile(400);
    std::vector<NewtonBody*> Bodies;
    for (const TBulletPileBox& B : Pile) {
        NewtonCollision* Shape = NewtonCreateBox(World, B.Size[0], B.Size[1], B.Size[2], nullptr);
        NewtonBody* Body = NewtonCreateBody(World, Shape);
        NewtonReleaseCollision(World, Shape);
        const auto I = BulletPileInertia(B.Mass, B.Size);
        NewtonBodySetMassMatrix(Body, B.Mass, I[0], I[1], I[2]);
        const TMatrix At = Pose(B.Centre[0], B.Centre[1], B.Centre[2]);
        NewtonBodySetMatrix(Body, At.data());
        NewtonBodySetForceAndTorqueCallback(Body, Gravity);
        Bodies.push_back(Body);
    }
    TBareBulletPile Bare(Pile);
    // Falling, landing and settling.
    for (int Step = 1; Step <= 400; ++Step) {
        NewtonUpdate(World, kStep);
        Bare.Step();
        if (Step % 50 != 0) continue;
        for (size_t I = 0; I < Bodies.size(); ++I) {
            const TMatrix M = MatrixOf(Bodies[I]);
            ASSERT_EQ((std::array<float, 3>{M[12], M[13], M[14]}), Bare.Position(I))
                << "box " << I << ", step " << Step;
        }
    }
    const TLimits L = Take(World);
    EXPECT_EQ(L.Reached, 0);
    EXPECT_EQ(L.MostLeftOut, 0);
}

} // namespace
