// SPDX-License-Identifier: MIT
#pragma once
// Bodies carrying much more than their own mass. The sequential-impulse
// solver passes a weight down a stack one contact at a time, and a light
// body under a heavy load passes on only about its own share of it per
// iteration: under 1,000 times its mass it cannot hold the load within a
// step's iterations, and the heavy box sinks through it to the ground. So,
// for the solver only, a body carrying more than kCarryRatio times its own
// mass (the bodies resting on it, and theirs, shared among their supports)
// is given 1 / kCarryRatio of the mass it carries, its moments of inertia
// scaled alike and the forces on it too (so that they accelerate it as
// before): a stack then looks no steeper than kCarryRatio to 1 to the
// solver, which holds that. Islands whose dynamic masses lie within
// kCarryRatio of one another are left as they are (a pile of equal boxes
// costs nothing more).

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace NewtonBullet {

inline constexpr btScalar kCarryRatio = 10;
// A contact normal within 60 degrees of the load's direction: the body
// above rests on the one below.
inline constexpr btScalar kRestingCosine = 0.5f;

class TCarrySolver : public btSequentialImpulseConstraintSolver {
  public:
    btScalar solveGroup(btCollisionObject** Bodies, int NumBodies, btPersistentManifold** Manifolds,
                        int NumManifolds, btTypedConstraint** Constraints, int NumConstraints,
                        const btContactSolverInfo& Info, btIDebugDraw* Draw,
                        btDispatcher* Dispatcher) override {
        const bool Scaled = Scale(Bodies, NumBodies, Manifolds, NumManifolds);
        const btScalar Result = btSequentialImpulseConstraintSolver::solveGroup(
            Bodies, NumBodies, Manifolds, NumManifolds, Constraints, NumConstraints, Info, Draw, Dispatcher);
        if (Scaled) Restore();
        return Result;
    }

  private:
    struct TNode {
        btRigidBody* Body;
        btScalar Height, Carried;
        std::vector<int> Supports; // indices of the nodes it rests on
    };
    struct TSaved {
        btRigidBody* Body;
        btScalar Mass;
        btVector3 Inertia, Force, Torque;
    };

    static btScalar MassOf(const btRigidBody& Body) {
        return Body.getInvMass() > 0 ? 1 / Body.getInvMass() : 0;
    }

    bool Scale(btCollisionObject** Bodies, int NumBodies, btPersistentManifold** Manifolds,
               int NumManifolds) {
        btScalar Least = 0, Most = 0;
        btVector3 Load(0, 0, 0);
        for (int I = 0; I < NumBodies; ++I) {
            const btRigidBody* Body = btRigidBody::upcast(Bodies[I]);
            const btScalar Mass = Body ? MassOf(*Body) : 0;
            if (Mass <= 0) continue;
            Least = Least > 0 ? std::min(Least, Mass) : Mass;
            Most = std::max(Most, Mass);
            Load += Body->getTotalForce();
        }
        if (!(Most > kCarryRatio * Least) || Load.length2() == 0) return false;
        const btVector3 Up = -Load.normalized();
        FNodes.clear();
        FIndex.clear();
        for (int I = 0; I < NumBodies; ++I) {
            btRigidBody* Body = btRigidBody::upcast(Bodies[I]);
            if (!Body || MassOf(*Body) <= 0) continue;
            FIndex.emplace(Body, static_cast<int>(FNodes.size()));
            FNodes.push_back({Body, Body->getCenterOfMassPosition().dot(Up), MassOf(*Body), {}});
        }
        for (int I = 0; I < NumManifolds; ++I) {
            const btPersistentManifold& M = *Manifolds[I];
            if (M.getNumContacts() == 0) continue;
            const auto A = FIndex.find(M.getBody0()), B = FIndex.find(M.getBody1());
            if (A == FIndex.end() || B == FIndex.end()) continue; // the weight on a static body ends there
            // The normal points from body 1 to body 0.
            const btScalar Along = M.getContactPoint(0).m_normalWorldOnB.dot(Up);
            if (Along > kRestingCosine)
                FNodes[static_cast<size_t>(A->second)].Supports.push_back(B->second);
            else if (Along < -kRestingCosine)
                FNodes[static_cast<size_t>(B->second)].Supports.push_back(A->second);
        }
        // From the top down, each body hands what it carries to its supports.
        FOrder.resize(FNodes.size());
        for (std::size_t I = 0; I < FOrder.size(); ++I)
            FOrder[I] = static_cast<int>(I);
        std::sort(FOrder.begin(), FOrder.end(), [this](int A, int B) {
            return FNodes[static_cast<size_t>(A)].Height > FNodes[static_cast<size_t>(B)].Height;
        });
        for (const int I : FOrder) {
            const TNode& Node = FNodes[static_cast<size_t>(I)];
            for (const int S : Node.Supports)
                if (FNodes[static_cast<size_t>(S)].Height < Node.Height)
                    FNodes[static_cast<size_t>(S)].Carried +=
                        Node.Carried / static_cast<btScalar>(Node.Supports.size());
        }
        FSaved.clear();
        for (const TNode& Node : FNodes) {
            btRigidBody& Body = *Node.Body;
            const btScalar Mass = MassOf(Body);
            if (!(Node.Carried > kCarryRatio * Mass)) continue;
            const btScalar Factor = Node.Carried / (kCarryRatio * Mass);
            const btVector3 Inverse = Body.getInvInertiaDiagLocal();
            const btVector3 Inertia(Inverse.x() > 0 ? 1 / Inverse.x() : 0,
                                    Inverse.y() > 0 ? 1 / Inverse.y() : 0,
                                    Inverse.z() > 0 ? 1 / Inverse.z() : 0);
            FSaved.push_back({&Body, Mass, Inertia, Body.getTotalForce(), Body.getTotalTorque()});
            Body.setMassProps(Mass * Factor, Inertia * Factor);
            Body.updateInertiaTensor();
            Body.applyCentralForce(Body.getTotalForce() * (Factor - 1));
            Body.applyTorque(Body.getTotalTorque() * (Factor - 1));
        }
        return !FSaved.empty();
    }

    void Restore() {
        for (const TSaved& S : FSaved) {
            S.Body->setMassProps(S.Mass, S.Inertia);
            S.Body->updateInertiaTensor();
            S.Body->clearForces();
            S.Body->applyCentralForce(S.Force);
            S.Body->applyTorque(S.Torque);
        }
    }

    std::vector<TNode> FNodes;
    std::unordered_map<const btCollisionObject*, int> FIndex;
    std::vector<int> FOrder;
    std::vector<TSaved> FSaved;
};

} // namespace NewtonBullet
