#pragma once
// How a user adds a rock's pieces: in which order, each wound which way,
// cut into smaller meshes or folded into one. Every arrangement of a rock
// is the same rock (the same surface, triangle for triangle where a piece
// is not flat), so the world must give the same result for each.
#include "rock.hpp"

#include <string>
#include <vector>

namespace corvane::world::explore {

struct Arrangement {
    // In the scene's axes, in the order they are added.
    std::vector<Mesh> meshes;
    std::string about;
};

// The pieces as the generator lists them.
Arrangement as_listed(const Rock& rock);

// The pieces of `which`, as listed: a ledge's top alone.
Arrangement only(const Rock& rock, const std::vector<int>& which);

// The pieces in a drawn order, each wound either way, flat ones perhaps
// cut into strips or triangles, a fan cut into fans of parts of its rim,
// and pieces that make one folded polygon perhaps given as that polygon.
// A piece that is not flat is cut only along its fan's own diagonals.
Arrangement rearranged(const Rock& rock, Draw& draw);

// The same polygon wound the other way, its first vertex kept: a fan round
// it makes the same triangles.
Mesh wound_back(Mesh m);

}  // namespace corvane::world::explore
