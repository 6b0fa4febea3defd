// SPDX-License-Identifier: MIT
#include "bench/BarePile.h"

#include "platform/newton/NewtonSettings.h"

#include <algorithm>
#include <cmath>

using namespace NewtonBullet;

// Sums in long double and rounds each moment to float only at the end; a unit box of mass 1 gives
// (1 + 1) / 12 ≈ 0.1667 on every axis, and mass 0 gives all zeros.
std::array<float, 3> BulletPileInertia(float Mass, const std::array<float, 3>& Size) {
    const long double M = Mass, X = Size[0], Y = Size[1], Z = Size[2];
    return {static_cast<float>(M * (Y * Y + Z * Z) / 12), static_cast<float>(M * (X * X + Z * Z) / 12),
            static_cast<float>(M * (X * X + Y * Y) / 12)};
}

std::vector<TBulletPileBox> GeneratedBulletPile(int N) {
    // Box 0 is the ground with mass 0, so later code treats it as static.
    std::vector<TBulletPileBox> Boxes = {{{0, 0, 0}, {40, 40, 1}, 0}};
    // The side of a square layer, chosen so that about ten layers result: N = 1000 gives
    // ceil(sqrt(100)) = 10, so 100 boxes a layer; N = 1 or 0 still gives 1.
    const int Side = std::max(1, static_cast<int>(std::ceil(std::sqrt(N / 10.0))));
    for (int I = 0; I < N; ++I) {
        const int Layer = I / (Side * Side), InLayer = I % (Side * Side);
        // Odd layers move half a unit in x and y, so each box rests across the joints below it.
        const float Shift = (Layer % 2) * 0.5f;
        // A spacing of 1.02 leaves a small gap between neighbours, and a z step of 1.05 leaves
        // 0.05 between layers. For example, N = 1000 and I = 150 give layer 1, slot 50, centre
        // (-4.59, 0.51, 2.1).
        Boxes.push_back({{(InLayer % Side - Side / 2.0f + Shift) * 1.02f,
                          (InLayer / Side - Side / 2.0f + Shift) * 1.02f, 1.05f + Layer * 1.05f},
                         {1, 1, 1},
                         1});
    }
    return Boxes;
}

struct TBareBulletPile::TImpl {
    // Declared so that the world goes before the bodies and shapes it uses.
    std::vector<std::unique_ptr<btBoxShape>> Shapes;
    std::vector<std::unique_ptr<btRigidBody>> Bodies;
    TBulletWorld World;
    struct TDynamic {
        btRigidBody* Body; // not owned
        float Mass;
    };
    // Raw pointers into Bodies, kept with each mass, so Step can apply weights without walking the
    // static ground.
    std::vector<TDynamic> Dynamic;
    std::vector<std::array<float, 16>> Poses; // one per dynamic body, as a visual copy's matrix
};

TBareBulletPile::TBareBulletPile(const std::vector<TBulletPileBox>& Boxes)
    : FImpl(std::make_unique<TImpl>()) {
    for (const TBulletPileBox& B : Boxes) {
        const auto I = BulletPileInertia(B.Mass, B.Size);
        // The shape is stored first because Info takes Shapes.back(); a unique_ptr keeps that
        // address fixed as the vector grows.
        FImpl->Shapes.push_back(
            std::make_unique<btBoxShape>(BoxHalfExtents(B.Size[0], B.Size[1], B.Size[2])));
        // With no motion state, the body's world transform starts from m_startWorldTransform and
        // is read directly in Step.
        btRigidBody::btRigidBodyConstructionInfo Info(B.Mass, nullptr, FImpl->Shapes.back().get(),
                                                      btVector3(I[0], I[1], I[2]));
        Info.m_startWorldTransform.setOrigin(btVector3(B.Centre[0], B.Centre[1], B.Centre[2]));
        FImpl->Bodies.push_back(std::make_unique<btRigidBody>(Info));
        btRigidBody& Body = *FImpl->Bodies.back();
        ApplyBodySettings(Body);
        FImpl->World.FWorld.addRigidBody(&Body);
        // Only boxes with positive mass get gravity and a pose slot.
        if (B.Mass > 0) FImpl->Dynamic.push_back({&Body, B.Mass});
    }
    // Rotation and translation are overwritten on every Step; only the final 1 stays as set here.
    FImpl->Poses.assign(FImpl->Dynamic.size(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
}

TBareBulletPile::~TBareBulletPile() = default;

void TBareBulletPile::Step() {
    for (const TImpl::TDynamic& D : FImpl->Dynamic) {
        // Weight is applied before each World.Step, as mass times -9.8 along Z; a unit box gets
        // -9.8.
        const float Weight = D.Mass * -kBulletPileGravity;
        D.Body->applyCentralForce(btVector3(0, 0, Weight));
    }
    FImpl->World.Step(kBulletPileTimestep);
    for (std::size_t I = 0; I < FImpl->Dynamic.size(); ++I) {
        const btTransform& T = FImpl->Dynamic[I].Body->getWorldTransform();
        std::array<float, 16>& M = FImpl->Poses[I];
        for (int Row = 0; Row < 3; ++Row)
            for (int Col = 0; Col < 3; ++Col)
                M[Row * 4 + Col] = T.getBasis()[Col][Row];
        M[12] = T.getOrigin().x();
        M[13] = T.getOrigin().y();
        M[14] = T.getOrigin().z();
    }
}

std::array<float, 3> TBareBulletPile::Position(std::size_t I) const {
    const btVector3& P = FImpl->Bodies[I]->getWorldTransform().getOrigin();
    return {P.x(), P.y(), P.z()};
}
