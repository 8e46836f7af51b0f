#include "world/terrain/flat_fit.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace corvane::world {
namespace {

// Rounds of reweighting before a borderline set is called not flat: each
// brings the plane nearer the one the points lie nearest at worst.
constexpr int kReweightings = 64;

// The heights over a plane are measured along its normal, which the tilt of
// the best plane against it (below a degree wherever it matters) makes
// longer than the distances by less than this share.
constexpr double kTiltShare = 1e-3;

// How far rounding a point to single precision moves it at most, as a share
// of its largest coordinate: half a unit in the last place of each.
constexpr double kRounding = 0x1.0p-23;

// The points' centre, spread and the axes of their spread (the first the
// direction of least), about the first of them in coordinate order, so that
// the sums are the same whatever the order given.
struct Spread {
    Eigen::Vector3d origin;
    Eigen::Vector3d centre;
    Eigen::Matrix3d axes;
    bool ok = false;
};

Spread spread_of(std::span<const Vector3> given, std::vector<Vector3>& points) {
    points.assign(given.begin(), given.end());
    std::sort(points.begin(), points.end(), [](const Vector3& a, const Vector3& b) {
        return std::tuple(a.x(), a.y(), a.z()) < std::tuple(b.x(), b.y(), b.z());
    });
    Spread s;
    const Vector3& first = points.front();
    s.origin = Eigen::Vector3d(first.x(), first.y(), first.z());
    const auto offset = [&](const Vector3& p) {
        return Eigen::Vector3d(double(p.x()) - s.origin.x(), double(p.y()) - s.origin.y(), double(p.z()) - s.origin.z());
    };
    s.centre = Eigen::Vector3d::Zero();
    for (const Vector3& p : points) s.centre += offset(p);
    s.centre /= double(points.size());
    Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
    for (const Vector3& p : points) {
        const Eigen::Vector3d d = offset(p) - s.centre;
        spread += d * d.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(spread);
    s.ok = solver.info() == Eigen::Success;
    s.axes = solver.eigenvectors();
    return s;
}

}  // namespace

double FittedPlane::distance(const Vector3& p) const {
    double d = 0;
    for (int i = 0; i < 3; ++i) d += (double(p[i]) - point[i]) * normal[i];
    return std::abs(d);
}

FittedPlane least_squares_plane(std::span<const Vector3> given) {
    std::vector<Vector3> points;
    const Spread s = spread_of(given, points);
    FittedPlane plane;
    const Eigen::Vector3d at = s.origin + s.centre;
    const Eigen::Vector3d normal = s.axes.col(0);
    for (int i = 0; i < 3; ++i) {
        plane.point[i] = at[i];
        plane.normal[i] = s.ok ? normal[i] : 0;
    }
    return plane;
}

bool within_one_plane(std::span<const Vector3> given, double tolerance_given) {
    const std::size_t n = given.size();
    if (n < 4) return true;
    // Points given within the tolerance lie within it once rounded to
    // single precision, up to that rounding.
    double largest = 0;
    for (const Vector3& p : given) largest = std::max(largest, double(p.cwiseAbs().maxCoeff()));
    const double tolerance = tolerance_given + largest * kRounding;
    std::vector<Vector3> points;
    const Spread s = spread_of(given, points);
    if (!s.ok) return false;
    // The least-squares plane: its normal the direction of least spread.
    const Eigen::Vector3d normal = s.axes.col(0);
    const Eigen::Vector3d u_axis = s.axes.col(1);
    const Eigen::Vector3d v_axis = s.axes.col(2);
    const auto offset = [&](const Vector3& p) {
        return Eigen::Vector3d(double(p.x()) - s.origin.x(), double(p.y()) - s.origin.y(), double(p.z()) - s.origin.z());
    };
    const Eigen::Vector3d centre = s.centre;
    std::vector<std::array<double, 3>> uvh;
    uvh.reserve(n);
    for (const Vector3& p : points) {
        const Eigen::Vector3d d = offset(p) - centre;
        uvh.push_back({d.dot(u_axis), d.dot(v_axis), d.dot(normal)});
    }
    // The least-squares plane itself (points on one line lie on it).
    if (std::all_of(uvh.begin(), uvh.end(), [&](const auto& p) { return std::abs(p[2]) <= tolerance; })) return true;

    // Lawson's reweighting: each round fits the heights by weighted least
    // squares and weighs each point by how far it was off. The worst height
    // off a round's plane bounds the best plane's worst from above, and the
    // weighted mean square bounds it from below (no plane does better on
    // those weights), so a round that settles either ends it.
    std::vector<double> weights(n, 1.0 / double(n));
    std::vector<double> off(n);
    for (int round = 0; round <= kReweightings; ++round) {
        Eigen::Matrix3d lhs = Eigen::Matrix3d::Zero();
        Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
        for (std::size_t i = 0; i < n; ++i) {
            const Eigen::Vector3d row(1, uvh[i][0], uvh[i][1]);
            lhs += weights[i] * row * row.transpose();
            rhs += weights[i] * uvh[i][2] * row;
        }
        const Eigen::Vector3d plane = lhs.ldlt().solve(rhs);
        if (!plane.allFinite()) return false;
        double worst = 0;
        double mean_square = 0;
        double spread_off = 0;
        for (std::size_t i = 0; i < n; ++i) {
            off[i] = std::abs(uvh[i][2] - (plane[0] + plane[1] * uvh[i][0] + plane[2] * uvh[i][1]));
            worst = std::max(worst, off[i]);
            mean_square += weights[i] * off[i] * off[i];
            spread_off += weights[i] * off[i];
        }
        if (worst <= tolerance) return true;
        if (std::sqrt(mean_square) > tolerance * (1 + kTiltShare)) return false;
        if (!(spread_off > 0)) return false;
        for (std::size_t i = 0; i < n; ++i) weights[i] *= off[i] / spread_off;
    }
    return false;
}

}  // namespace corvane::world
