#pragma once
// Rock as users build it, in the scene's own axes (y up): the meshes they
// add, the solid those meshes stand for, and where bodies go on it. Every
// generator knows its solid, so that a check can tell how deep a point lies
// in the rock, and its sheets, so that a check can tell where a rope passed
// through one: a sheet over air (a lone face, a top with nothing under it)
// has no solid but can still be passed through.
//
// The edge a rope crosses (a ledge's lip, a ridge's apex, a face's free top
// edge) runs along z through (0, 10, 0) in every fold.
#include "space.hpp"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::world::explore {

// A link resting on rock lies this far off it (the world's link radius, and
// half a millimetre).
inline constexpr double kRestingLift = 0.0055;

// One polygon of rock as a user lists it: fanned round its first vertex.
// A flat piece may be cut in other ways and still be the same rock.
struct Piece {
    Mesh points;
    bool flat = true;
    // A fan round a point inside it whose last vertex closes the rim (the
    // second again): it may be cut into fans of parts of the rim.
    bool centre_fan = false;
};

// A flat polygon of rock, for telling where a rope passed through it.
struct Sheet {
    std::string name;
    // The rim, in order, without a fan's centre.
    Mesh rim;
    Point3 origin{0, 0, 0};
    // Two unit axes in its plane and its normal.
    Point3 e1{1, 0, 0}, e2{0, 0, 1}, normal{0, 1, 0};
    // How far its points may stand off the plane (the noise it was
    // measured with), m.
    double thickness = 0;
};

// The sheet of the rim `rim`, its plane through `origin` with unit normal
// `normal`.
Sheet sheet_of(std::string name, Mesh rim, const Point3& origin, const Point3& normal, double thickness = 0);

// Where a rope is laid: from a point on the surface `back` (unit, along the
// surface) from the edge, towards the edge and on past it.
struct LayLine {
    Point3 edge{0, 10, 0};
    Point3 back{-1, 0, 0};
    // The air side of the surface the rope starts on.
    Point3 up{0, 1, 0};
    // How far a resting link's centre stands off that surface (more than a
    // link's radius where it rests in a corner), m.
    double lift = kRestingLift;
    // How far back from the edge the surface reaches, m.
    double reach = 3;
};

// A place on a top's rim where a climber may be laid across it.
struct RimPlace {
    Point3 at{0, 10, 0};
    // Into the top, in its plane.
    Point3 inward{-1, 0, 0};
    Point3 up{0, 1, 0};
    // A straight rim: he may be laid anywhere up to `span` either way
    // along it.
    Point3 along{0, 0, 1};
    double span = 0;
    // How far into the top from `at` along `inward` it reaches before its
    // rim again (across a star's notch, the next tip), m.
    double reach = 6;
};

struct Rock {
    // The generator ("lip", "ridge", ...) and the parameters it drew.
    std::string kind;
    std::string about;
    std::vector<Piece> pieces;
    // The pieces that also come as one polygon folded over their shared
    // edge (the same triangles), and that polygon.
    std::vector<int> whole_of;
    Mesh whole;
    // The pieces of a ledge's top alone, without what is under its lip.
    std::vector<int> top_alone;
    // An outline listed from its centre, however it was listed: a listing
    // the world must lay if it lays that one.
    Mesh centre_listing;
    std::vector<Sheet> sheets;
    // How deep a point lies in the solid (negative outside); null where the
    // rock is sheets over air.
    std::function<double(const Point3&)> depth;
    LayLine lay;
    // The edge is an inside corner: nothing is laid past it.
    bool corner = false;
    std::vector<RimPlace> rims;
    // The most any point stands off its plane by noise, m: ropes are laid
    // this much higher.
    double noise = 0;
};

// --- Folds (folds.cpp) ---

// A ledge's top (y = 10, -top_m < x < 0, |z| < half_m) and a face from its
// lip at `fold_deg` to the top, measured through the rock, `face_m` long:
// under 90 it overhangs (a flake where short), 90 plumb, over 90 a slab
// below the lip, over 180 a wall rising above it (an inside corner).
Rock fold(double fold_deg, double top_m, double face_m, double half_m);
// Two faces `face_m` long meeting at a level ridge through (0, 10) at
// `apex_deg`.
Rock ridge(double apex_deg, double face_m, double half_m);
// Two faces `width_m` wide hinged on a line from (0, 10, 0) down a slab
// towards (foot_x, 0, 0), opening at `opening_deg` (under 180 an inside
// corner, 180 the flat slab, over 180 a rib), reaching `faces_m` down it.
Rock groove(double opening_deg, double foot_x, double faces_m, double width_m);
// A level roof (y = 10, 0 < x < out_m) with rock above it, over a back
// wall from its inner edge down `wall_m`, at `wall_deg` to the roof
// through the air.
Rock roof(double out_m, double wall_deg, double wall_m, double half_m);
// A face with no top from its free top edge (0, 10) down `face_m`, leaning
// `lean_deg` (positive away from the rope's start); with `top_short_m` > 0,
// a top behind it ending that far short of its edge.
Rock lone_face(double lean_deg, double face_m, double half_m, double top_short_m);

// --- Outlines (outlines.cpp) ---

enum class Shape { Disc, Star, Wavy, RoundedRectangle, L };
struct OutlineDraw {
    Shape shape = Shape::Disc;
    int points = 200;
    // Noise in the plane (moving rim points along their rays) and out of
    // it, m.
    double noise_in = 0, noise_out = 0;
    // Listed from a point inside it (the fan's centre) or from the rim
    // vertex `start` (no centre).
    bool from_centre = true;
    int start = 0;
};
// A level top at y = 10 of the drawn outline, some 3 to 4 m across its
// narrowest; its rim places are its rim points.
Rock outline(const OutlineDraw& o, Draw& draw);
// The parameters of an outline drawn for a scene of `most_points`.
OutlineDraw draw_outline(Draw& draw, int most_points);
std::string shape_name(Shape s);

// --- Grids (grids.cpp) ---

struct GridDraw {
    double cell_m = 0.1;
    int across = 10, along = 10;
    // Every lattice point moved up to this much in the plane and out of it,
    // and each mesh's own copy of its corners by up to `apart_m` more.
    double jitter_in = 0, jitter_out = 0, apart_m = 0;
    bool split = false;
    // The share of cells left out, each by chance (a patch's).
    double missing = 0;
};
// A level top at y = 10 of cells, each a mesh, or two triangles cut along
// a diagonal `draw` picks for each; its rim places are on its long edges.
Rock grid(const GridDraw& g, Draw& draw);
// With `patch`, a generator of its own, a third of the grids are patches
// of a few cells of 1 to 10 cm, their corners moved a few millimetres:
// joined on the first step whatever lies on them. (Drawn apart, so that
// the other grids are those drawn before patches were.)
GridDraw draw_grid(Draw& draw, int most_cells, double least_side_m, Draw* patch);

}  // namespace corvane::world::explore
