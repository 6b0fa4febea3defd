// SPDX-License-Identifier: MIT
#pragma once
// Unstable rest. A box that comes to rest on an edge or a corner, with its
// centre of mass exactly above that line or point, is balanced: the contact
// forces there have no lever against its weight, so nothing in the solver
// ever tips it, and it would fall asleep so. A real box never rests so; the
// smallest disturbance tips it over, and that is what happens here. After a
// body has been slow (below the sleep speeds) for kBalanceCheckTime, its
// support is checked: the contact points it touches others at, seen along
// the force on it (its weight), must surround its centre of mass by at
// least kBalanceMargin of its smallest half side. If they do not (all on a
// line or at one point, or the centre off them), it is kept awake and given
// a tip (kTipSpeed) that moves its centre away from the middle of its
// support; the same forces that then act on it lay it down. A body held so
// by something the check does not see (pressed from above, say) is tipped
// at most kMaxTips times in a row, and then left to sleep.

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace NewtonBullet {

inline constexpr btScalar kBalanceCheckTime = 0.5f;
inline constexpr btScalar kBalanceMargin = 0.02f;
inline constexpr btScalar kTipSpeed = 0.1f;
inline constexpr int kMaxTips = 3;
// A manifold point counts as support while its bodies are at most this far
// apart there (or in one another).
inline constexpr btScalar kSupportDistance = 0.01f;

struct TSupportPoint {
    btScalar U, V; // in the plane across the load, relative to the centre of mass
};

// Replaces Points by their convex hull, counter-clockwise, without
// repeated or collinear points (a segment keeps its two ends, a point one).
inline void ConvexHull(std::vector<TSupportPoint>& Points) {
    if (Points.size() < 2) return;
    std::sort(Points.begin(), Points.end(), [](const TSupportPoint& A, const TSupportPoint& B) {
        return A.U < B.U || (A.U == B.U && A.V < B.V);
    });
    const auto Cross = [](const TSupportPoint& O, const TSupportPoint& A, const TSupportPoint& B) {
        return (A.U - O.U) * (B.V - O.V) - (A.V - O.V) * (B.U - O.U);
    };
    // Andrew's monotone chain.
    std::vector<TSupportPoint> Hull(2 * Points.size());
    std::size_t K = 0;
    for (std::size_t I = 0; I < Points.size(); ++I) {
        while (K >= 2 && Cross(Hull[K - 2], Hull[K - 1], Points[I]) <= 0)
            --K;
        Hull[K++] = Points[I];
    }
    for (std::size_t I = Points.size() - 1, Lower = K + 1; I-- > 0;) {
        while (K >= Lower && Cross(Hull[K - 2], Hull[K - 1], Points[I]) <= 0)
            --K;
        Hull[K++] = Points[I];
    }
    Hull.resize(K - 1); // the last point repeats the first
    if (Hull.size() == 2 && Hull[0].U == Hull[1].U && Hull[0].V == Hull[1].V) Hull.resize(1);
    Points.swap(Hull);
}

// Whether the origin lies inside the convex hull of Points by at least
// Margin. Reorders Points.
inline bool SurroundsCentre(std::vector<TSupportPoint>& Points, btScalar Margin) {
    ConvexHull(Points);
    if (Points.size() < 3) return false; // a line or a point
    const TSupportPoint Centre{0, 0};
    for (std::size_t I = 0; I < Points.size(); ++I) {
        const TSupportPoint& A = Points[I];
        const TSupportPoint& B = Points[(I + 1) % Points.size()];
        const btScalar Cross = (B.U - A.U) * (Centre.V - A.V) - (B.V - A.V) * (Centre.U - A.U);
        if (!(Cross >= Margin * std::hypot(B.U - A.U, B.V - A.V))) return false;
    }
    return true;
}

// Finds the bodies balanced after a step and tips them (see above). The
// storage is kept between steps.
class TBalance {
  public:
    void Check(btDispatcher& Dispatcher, const btAlignedObjectArray<btRigidBody*>& Bodies,
               btScalar TimeStep) {
        FCandidates.clear();
        for (int I = 0; I < Bodies.size(); ++I) {
            btRigidBody& Body = *Bodies[I];
            const int State = Body.getActivationState();
            if (State != ACTIVE_TAG && State != WANTS_DEACTIVATION) continue;
            const btScalar Time = Body.getDeactivationTime();
            // Once per slow interval: when it passes the check time.
            if (!(Time >= kBalanceCheckTime && Time - TimeStep < kBalanceCheckTime)) continue;
            if (Body.getTotalForce().length2() == 0 || Body.getInvMass() == 0) continue;
            FCandidates.emplace(&Body, FCandidates.size());
        }
        if (FCandidates.empty()) return;
        FPoints.assign(FCandidates.size(), {});
        for (int I = 0; I < Dispatcher.getNumManifolds(); ++I) {
            const btPersistentManifold& M = *Dispatcher.getManifoldByIndexInternal(I);
            const auto A = FCandidates.find(M.getBody0()), B = FCandidates.find(M.getBody1());
            if ((A == FCandidates.end() && B == FCandidates.end()) || !TouchingRegion(M)) continue;
            if (A != FCandidates.end())
                FPoints[A->second].insert(FPoints[A->second].end(), FRegion.begin(), FRegion.end());
            if (B != FCandidates.end())
                FPoints[B->second].insert(FPoints[B->second].end(), FRegion.begin(), FRegion.end());
        }
        for (const auto& [Object, Index] : FCandidates)
            CheckBody(*const_cast<btRigidBody*>(static_cast<const btRigidBody*>(Object)), FPoints[Index]);
    }

  private:
    // The region where the two boxes of M touch, into FRegion (world
    // points): the touching face, edge or corner of one box clipped by that
    // of the other. The manifold's own points are not enough: it keeps at
    // most four of them, and only two (a diagonal) of a long box lying flat.
    // False when the boxes do not touch.
    bool TouchingRegion(const btPersistentManifold& M) {
        FRegion.clear();
        int Deepest = -1;
        for (int P = 0; P < M.getNumContacts(); ++P)
            if (M.getContactPoint(P).getDistance() <= kSupportDistance &&
                (Deepest < 0 ||
                 M.getContactPoint(P).getDistance() < M.getContactPoint(Deepest).getDistance()))
                Deepest = P;
        if (Deepest < 0) return false;
        const btManifoldPoint& Point = M.getContactPoint(Deepest);
        const btVector3 Normal = Point.m_normalWorldOnB, Origin = Point.getPositionWorldOnB();
        btVector3 U, V;
        btPlaneSpace1(Normal, U, V);
        const btScalar Reach = kSupportDistance - std::min<btScalar>(0, Point.getDistance());
        // Body 0 lies on the side the normal points to.
        Feature(*M.getBody0(), Origin, Normal, U, V, -Reach, Reach, FFeature0);
        Feature(*M.getBody1(), Origin, Normal, U, V, -Reach, Reach, FFeature1);
        std::vector<TSupportPoint>* Clipped = &FFeature0;
        if (Area(FFeature1))
            Clip(FFeature0, FFeature1);
        else if (Area(FFeature0)) {
            Clip(FFeature1, FFeature0);
            Clipped = &FFeature1;
        } else {
            // Edge across edge, or a corner: the manifold's points are the region.
            FFeature0.clear();
            for (int P = 0; P < M.getNumContacts(); ++P) {
                const btVector3 D = M.getContactPoint(P).getPositionWorldOnB() - Origin;
                FFeature0.push_back({D.dot(U), D.dot(V)});
            }
        }
        for (const TSupportPoint& P : *Clipped)
            FRegion.push_back(Origin + U * P.U + V * P.V);
        return !FRegion.empty();
    }

    // The corners of Object's box whose height above the plane (Origin,
    // Normal) lies within [Low, High], in the plane's coordinates, as a
    // convex polygon (counter-clockwise).
    static void Feature(const btCollisionObject& Object, const btVector3& Origin, const btVector3& Normal,
                        const btVector3& U, const btVector3& V, btScalar Low, btScalar High,
                        std::vector<TSupportPoint>& Out) {
        Out.clear();
        const btVector3 Half =
            static_cast<const btBoxShape*>(Object.getCollisionShape())->getHalfExtentsWithMargin();
        const btTransform& T = Object.getWorldTransform();
        // Of the far side of body 1 only the touching corners count: its
        // corners lie below the plane, those of body 0 above it.
        for (int C = 0; C < 8; ++C) {
            const btVector3 D = T(btVector3(C & 1 ? Half.x() : -Half.x(), C & 2 ? Half.y() : -Half.y(),
                                            C & 4 ? Half.z() : -Half.z())) -
                                Origin;
            const btScalar Height = D.dot(Normal);
            if (Height >= Low && Height <= High) Out.push_back({D.dot(U), D.dot(V)});
        }
        ConvexHull(Out);
    }

    static bool Area(const std::vector<TSupportPoint>& Polygon) { return Polygon.size() >= 3; }

    // Clips Polygon (any convex polygon, segment or point) by the convex,
    // counter-clockwise Clipper (Sutherland-Hodgman).
    void Clip(std::vector<TSupportPoint>& Polygon, const std::vector<TSupportPoint>& Clipper) {
        for (std::size_t E = 0; E < Clipper.size() && !Polygon.empty(); ++E) {
            const TSupportPoint& A = Clipper[E];
            const TSupportPoint& B = Clipper[(E + 1) % Clipper.size()];
            const auto Side = [&](const TSupportPoint& P) {
                return (B.U - A.U) * (P.V - A.V) - (B.V - A.V) * (P.U - A.U);
            };
            FClip.clear();
            for (std::size_t I = 0; I < Polygon.size(); ++I) {
                const TSupportPoint& P = Polygon[I];
                const TSupportPoint& Q = Polygon[(I + 1) % Polygon.size()];
                const btScalar SP = Side(P), SQ = Side(Q);
                if (SP >= 0) FClip.push_back(P);
                if ((SP >= 0) != (SQ >= 0)) {
                    const btScalar T = SP / (SP - SQ);
                    FClip.push_back({P.U + (Q.U - P.U) * T, P.V + (Q.V - P.V) * T});
                }
            }
            Polygon.swap(FClip);
        }
    }

    void CheckBody(btRigidBody& Body, const std::vector<btVector3>& Contacts) {
        if (Contacts.empty()) return; // in the air: nothing balanced
        const btVector3 Up = -Body.getTotalForce().normalized();
        btVector3 U, V;
        btPlaneSpace1(Up, U, V);
        const btVector3 Centre = Body.getCenterOfMassPosition();
        FPlane.clear();
        btVector3 Middle(0, 0, 0);
        for (const btVector3& C : Contacts) {
            FPlane.push_back({(C - Centre).dot(U), (C - Centre).dot(V)});
            Middle += C - Centre;
        }
        const btVector3 Half =
            static_cast<const btBoxShape*>(Body.getCollisionShape())->getHalfExtentsWithMargin();
        if (SurroundsCentre(FPlane, kBalanceMargin * Half[Half.minAxis()])) {
            Body.setUserIndex(0);
            return;
        }
        const int Tips = std::max(0, Body.getUserIndex());
        if (Tips >= kMaxTips) return; // held by something: left to sleep
        Body.setUserIndex(Tips + 1);
        // Away from the middle of the support, across the load; when the
        // centre lies right above it, across the support's longest extent
        // (off an edge, not along it).
        Middle /= static_cast<btScalar>(Contacts.size());
        btVector3 Away = -(Middle - Up * Middle.dot(Up));
        if (Away.length2() < 1e-8f * Half.length2()) {
            // FPlane holds the support's hull now: a segment or a point.
            btScalar Mu = 0, Mv = 0, Suu = 0, Suv = 0, Svv = 0;
            for (const TSupportPoint& P : FPlane) {
                Mu += P.U / static_cast<btScalar>(FPlane.size());
                Mv += P.V / static_cast<btScalar>(FPlane.size());
            }
            for (const TSupportPoint& P : FPlane) {
                Suu += (P.U - Mu) * (P.U - Mu);
                Suv += (P.U - Mu) * (P.V - Mv);
                Svv += (P.V - Mv) * (P.V - Mv);
            }
            const btScalar Across = 0.5f * std::atan2(2 * Suv, Suu - Svv) + SIMD_HALF_PI;
            Away = U * std::cos(Across) + V * std::sin(Across);
        }
        if (Away.length2() == 0) return;
        Body.setAngularVelocity(Body.getAngularVelocity() + Up.cross(Away).normalized() * kTipSpeed);
        Body.setActivationState(ACTIVE_TAG);
        Body.setDeactivationTime(0);
    }

    std::unordered_map<const btCollisionObject*, std::size_t> FCandidates;
    std::vector<std::vector<btVector3>> FPoints;
    std::vector<TSupportPoint> FPlane;
    std::vector<TSupportPoint> FFeature0, FFeature1, FClip;
    std::vector<btVector3> FRegion;
};

} // namespace NewtonBullet
