/* corvane: C interface of the climbing-rope formulas and the fall-simulation
 * world.
 *
 * Units: masses kg, lengths m, forces kN (N where a name says so), angles
 * degrees, temperatures degrees Celsius, diameters mm, percentages 0-100,
 * times s. Stiffness is length-normalised: kN per unit strain.
 *
 * Every formula function is pure and may be called from any thread. Bad input
 * never fails: it gives a sentinel, a clamped value or a default code. Table codes
 * are unsigned, so a negative code reads as a huge one and takes the default.
 * Every output pointer may be NULL: that output alone is skipped.
 * Knots: 0 figure_eight_retrace, 1 figure_eight_on_bight, 2 bowline,
 *   3 clove_hitch, 4 munter_hitch, 5 double_fishermans, 6 overhand_on_bight,
 *   7 alpine_butterfly.
 * Belay devices: 0 atc, 1 grigri, 2 tube, 3 reverso, 4 reverso_guide,
 *   5 megajul, 6 giga_jul, 7 click_up, 8 i_device, 9 sum, 10 munter.
 * Rocks: 0 granite, 1 limestone, 2 sandstone, 3 basalt, 4 ice.
 * Styles: 0 sport, 1 trad, 2 boulder.
 * Haul systems: 0 3:1, 1 5:1, 2 6:1, 3 9:1 (piggyback).
 * Sheath states: 0 NEW, 1 GOOD, 2 WORN, 3 CRITICAL.
 * Rope life states: 0 below 80 % of the rated falls, 1 from 80 %, 2 at or past them.
 */
#ifndef CORVANE_H
#define CORVANE_H

#include <stdint.h>

#if defined(CORVANE_BUILDING_LIBRARY)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface (3); a host checks it before relying on the signatures below. */
CORVANE_API int32_t corvane_abi_version(void);

/* Fall distance / rope out, in [0, 2]; -1.0 when rope_out <= 0 (also -0.0), NaN for a NaN rope_out. */
CORVANE_API double corvane_compute_fall_factor(double fall_distance, double rope_out);

/* Rope force (kN) per timestep (ms) of the catch into out[0..out_len); returns the count written, 0 when out is NULL or out_len <= 0. */
CORVANE_API int32_t corvane_compute_force_curve(double mass_kg, double fall_distance_m, double rope_out_m,
                                                double rope_stiffness_kn, double damping_coeff, double timestep_ms,
                                                double* out, int32_t out_len);

/* Peak impact force (kN), stiffness adjusted to temp_celsius, x1.12 when is_wet != 0; inputs clamped, no sentinel. */
CORVANE_API double corvane_compute_impact_force(double mass_kg, double fall_factor, double stiffness_kn,
                                                double belay_friction, int32_t is_wet, double temp_celsius);

/* Elongation (m) under a hanging load of load_kg, scaled from the 80 kg static test; no sentinel. */
CORVANE_API double corvane_static_elongation(double static_pct, double load_kg, double rope_length_m);

/* Actual mechanical advantage and hauler's effort (N); a system code >= 4 means 0 (3:1). */
CORVANE_API void corvane_haul_forces(uint32_t system, double load_kg, double friction_loss, double* out_ma,
                                     double* out_effort_n);

/* Anchor load (kN) of a steady rappel, device friction clamped to [0, 2]; no sentinel. */
CORVANE_API double corvane_rappel_load(double mass_kg, double device_friction);

/* Force (kN) on each of the two bolts of a sliding X, leg angle clamped to [0, 170] degrees. */
CORVANE_API void corvane_sliding_x_distribution(double load_kn, double angle_deg, double* out_a, double* out_b);

/* Force (kN) on each of the two bolts of a quad; extension_limiter != 0 caps the leg angle at 60 degrees, else 170. */
CORVANE_API void corvane_quad_distribution(double load_kn, double angle_deg, int32_t extension_limiter, double* out_a,
                                           double* out_b);

/* Forces (kN) on strands A and B of a twin-rope pair; friction clamped to [0, 1]. */
CORVANE_API void corvane_twin_rope_forces(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                          double fall_factor, double inter_rope_friction, double* out_a,
                                          double* out_b);

/* Forces (kN) on half-rope strands A and B; active_rope 1 means strand B arrests the fall, any other value strand A. */
CORVANE_API void corvane_half_rope_forces(double stiffness_a_kn, double stiffness_b_kn, double mass_kg,
                                          double fall_factor, int32_t active_rope, double* out_a, double* out_b);

/* Strength kept by a knot, in [0.4, 0.95]; a knot code >= 8 means 3 (clove_hitch). */
CORVANE_API double corvane_knot_strength_factor(uint32_t knot, double diameter_mm);

/* Strength (kN) of a knotted cord anchor; a knot code >= 8 means 6 (overhand_on_bight), num_strands < 2 counts as 1. */
CORVANE_API double corvane_cord_anchor_strength(double cord_mbs_kn, uint32_t knot, int32_t num_strands,
                                                double diameter_mm);

/* Factor in [0.55, 1] on the peak force of a dynamic belay; a device code >= 11 means 0 (atc). */
CORVANE_API double corvane_dynamic_belay_reduction(double climber_kg, double belayer_kg, uint32_t device,
                                                   int32_t belayer_standing, int32_t soft_catch);

/* Sheath-wear score in [0, 1] added by one rope-over-rock contact; a rock code >= 5 means 0 (granite). */
CORVANE_API double corvane_abrasion_increment(uint32_t rock, double contact_force_kn, double contact_duration_s,
                                              double rope_velocity_mps);

/* New wear score in [0, 1]; writes the sheath state (a NaN score is 3) and the retirement flag (1 or 0). */
CORVANE_API double corvane_accumulate_sheath_wear(double current_score, double increment, double sheath_pct,
                                                  int32_t* out_state, int32_t* out_retire);

/* Fall probability per attempt in [0.01, 0.95] and expected falls; a style code >= 3 means 0 (sport), attempts < 1 count as 0. */
CORVANE_API void corvane_fall_probability(double route_grade, double climber_grade, uint32_t style, int32_t attempts,
                                          double* out_p, double* out_expected_falls);

/* Expected falls, force (kN), life used (%) and further series (at most 2147483647); counts < 1 are 0, rated falls < 2 are 1. */
CORVANE_API void corvane_cumulative_risk(double fall_probability, int32_t num_attempts, double peak_force_kn,
                                         int32_t rope_rated_falls, int32_t falls_taken_so_far,
                                         double* out_expected_falls, double* out_expected_force_kn,
                                         double* out_life_used_pct, int32_t* out_climbs_remaining);

/* Aged stiffness (kN), its 80 kg test-fall impact force (kN) and life state; falls_taken < 1 is 0, rated_falls < 2 is 1. */
CORVANE_API void corvane_degrade_rope(double stiffness_kn, int32_t falls_taken, int32_t rated_falls,
                                      double* out_stiffness_kn, double* out_impact_kn, int32_t* out_state);

/* ---- Fall-simulation world ----
 *
 * A world is an opaque heap block that the host owns from corvane_world_create
 * until corvane_world_destroy. Its bodies are named by slots: small integers
 * handed out from 0 in creation order and never reused. A rope gets one slot,
 * that of its last link; its links are also numbered, across all ropes of the
 * world in creation order, by rope link index (for clipping). Ledges get none.
 * Positions are three consecutive doubles x, y, z (m); y points up.
 *
 * The rope is a chain of near-rigid links with no axial elasticity and no
 * axial damping: its stretch is the solver's (about 2 % of 4 m under 80 kg
 * with 0.1 m links, less with longer ones), a hanging climber may bob around
 * his weight, and a catch's peak force is that of an inextensible chain, set
 * by the link length rather than the fall and far above a real rope's; the
 * formula functions above give a real rope's impact force. Hard catches hold
 * on links of 0.25 m and 0.5 m and pull links of 0.1 m apart (docs/limits.md
 * says what else a simulation cannot tell). Rope links and pieces touch only
 * ledges and rock faces; climbers and belayers touch those and each other.
 * Each step runs in solver substeps of as near 1/6720 s as a whole number of
 * them allows, in groups of at most 1/480 s, so a step of k/480 s is k steps
 * of 1/480 s and the rope moves alike at any dt; its cost follows the
 * simulated time, the links and the contacts (docs/figures.md). A piece
 * fails when its clips carry more than its rating times its placement
 * quality over one group of substeps (1/480 s, down to 1/960 s for a dt that
 * is not a multiple of it), and reads 0 from then on. Stored and read by no
 * operation: the belayer, the belay device, the bolt type and a cam's
 * pull-out direction.
 *
 * No function fails other than by its sentinel (NULL from corvane_world_create,
 * -1, 0 or 0.0 from the others, nothing done by those without a result), and a
 * refused call changes nothing: a NULL handle or pointer, an unknown slot, a
 * number outside its range (below), a rope whose links would start bunched
 * (more pairs of links other than neighbours overlapping than 8 per link, or
 * 1,000 in all: lay the rope out over its length), a rope whose steps would
 * need more memory than the process can still have beside what the world
 * keeps for the ropes built before it (its address-space limit, its memory
 * cgroup and the machine's available memory all count, and what its links
 * will lie on once they land on the meshes beneath them), a ledge or rock
 * face whose contacts with the rope links above it would not fit, or more
 * slots than an int32_t can number. No function ends the process for want of
 * memory: a step that runs out of it is taken back, and the world is as it
 * was before the step (its contacts are found afresh by the next step, which
 * needs as much memory and succeeds only once the process has more free); a
 * builder that runs out of it part of the way returns -1 (a clip does
 * nothing) with the world and its slots as they were, never half built.
 * Calls on one world may come from several threads, and overlapping ones never
 * wait and never end the process: a call that changes the world (a step, an
 * add, a clip) made while another call is using it, or a read-out made while
 * a call is changing it, is refused at once with its sentinel and changes
 * nothing (call again once the other call has returned); read-outs may
 * overlap one another. corvane_world_destroy on a world that another call is
 * using does nothing (destroy it once that call has returned); a call made
 * during or after destroy is the host's error (below). A process forked
 * while another thread was in a call on a world gets a copy that refuses
 * every call, as in use for good. Different worlds are independent and may be
 * stepped from different threads at once.
 * A handle whose block does not hold a live world (already destroyed, or never
 * made by corvane_world_create) is refused like NULL in the common cases: the
 * block carries a mark that destroy clears. The check reads the block, so a
 * pointer to memory that was freed and handed out again may go undetected.
 *
 * Accepted ranges (both ends included; the world steps every scene built from
 * them with every read-out finite):
 *   gravity                             -1000 .. 1000 m/s2
 *   dt                                  1/480 (0.0020833) .. 1 s (shorter steps
 *                                       would cut shorter substeps, which change how
 *                                       stiff the rope is)
 *   positions, vertices (each of x, y, z) -10000 .. 10000 m
 *   pull-out direction (each component) -10000 .. 10000
 *   mass_kg (climber, belayer)          0, or 0.000001 .. 1000000 kg
 *   mass_per_meter                      0, or 0.000001 .. 1000000 kg/m
 *   link_length_m                       0.01 .. 10 m
 *   length_m                            -100000 .. 100000 m (0 and below: two links)
 *   stiffness, damping                  0 .. 10000
 *   friction                            0 .. 100
 *   mbs_kn                              -1000000000 .. 1000000000 kN
 *   placement_quality                   -1000000 .. 1000000
 * A negative strength or quality fails the piece at the first step. */
typedef struct corvane_world corvane_world;

/* New empty world under gravity g (m/s2, pulling towards -y); NULL when g is outside its range or memory is short. */
CORVANE_API corvane_world* corvane_world_create(double gravity);

/* Frees the world and everything in it; NULL, a world already destroyed, or one that another call is using, does
 * nothing. */
CORVANE_API void corvane_world_destroy(corvane_world* world);

/* Advances the world by dt (s) and checks every protection piece for failure; 0 when the step was taken, -1 when it
 * was refused (dt outside its range, a NULL or destroyed world, another call using the world) or ran out of memory
 * and was taken back. Either way a call returning -1 leaves the world as it was before the call. */
CORVANE_API int32_t corvane_world_step(corvane_world* world, double dt);

/* Rope of ceil(length_m / link_length_m) links (at least 2; a ratio a rounding above a whole number counts as that
 * number), fixed at start. Laid one link length apart
 * (end = start + (n - 1) link_length_m along the rope) the links lie evenly from start to end, each turned to point
 * from start to end, every joint closed. An end beyond that reach (end = start + length_m, say) gets links one link
 * length apart towards it, the last one short of it; a nearer end leaves the rope slack, folded across the line with
 * every joint closed (the first link, and the last with links between, along the line; the last within a link length
 * of end). Mass kg/m; stiffness and damping of the bends only. Slot of its last link, -1 when refused. */
CORVANE_API int32_t corvane_world_add_rope(corvane_world* world, const double* start, const double* end, double length_m,
                                           double mass_per_meter, double link_length_m, double stiffness,
                                           double damping);

/* Fixed bolt rated mbs_kn (kN) at position; bolt_type has no effect; slot of the bolt, -1 when refused. */
CORVANE_API int32_t corvane_world_add_bolt(corvane_world* world, const double* position, double mbs_kn,
                                           int32_t bolt_type);

/* Fixed cam rated mbs_kn (kN) at position, failing above placement_quality x mbs_kn; pull_out_direction is stored and
 * has no effect; slot of the cam, -1 when refused. */
CORVANE_API int32_t corvane_world_add_cam(corvane_world* world, const double* position, double mbs_kn,
                                          double placement_quality, const double* pull_out_direction);

/* Climber of mass_kg (kg) hung from the body at rope_slot where his joint holds him (0.9 m below a hanging link, on
 * the line of a rope laid any other way), now the world's climber; slot of the climber, -1 when refused. The last
 * call wins: the anchor force and climber position read out the newest climber, and an earlier one stays in the
 * world as an ordinary body, still hanging on his rope, read out no more. */
CORVANE_API int32_t corvane_world_add_climber(corvane_world* world, int32_t rope_slot, double mass_kg);

/* Belayer of mass_kg (kg) at position, moving only up and down when dynamic != 0, else fixed; device code as in the
 * table above (>= 11 means atc); joined to nothing, and the device is stored and has no effect; slot, -1 when refused. */
CORVANE_API int32_t corvane_world_add_belayer(corvane_world* world, const double* position, double mass_kg,
                                              uint32_t device, int32_t dynamic);

/* Static ledge or rock face, the one terrain call (there is no rock-face function): one polygon of n vertices (n x 3
 * doubles, m), convex or star-shaped around its first vertex, flat or not, a sheet of rock on the side a body meets it
 * from. It is fanned around its first vertex into the triangles (0, j, j + 1), each the rock between its corners; one
 * of 64 vertices or more, all within 0.1 mm of one plane, is cut into triangles graded from its outline inwards over
 * the fan's region. Flat meshes of one friction welded edge to edge in one plane (edges whose ends lie within 1 mm)
 * are held from the next step as their union cut into a few triangles, where that union is one polygon without holes.
 * A polygon within 45 degrees of level is the top of rock, each of its free edges (shared with no other mesh) rounded
 * by a nose 5 cm in radius under it; a steeper one, a "ledge" or not, is a face without noses. friction is the rock's:
 * a body slides on it with the mean of that and its own (a rope link's 0.4, the climber's 0.3). 0 on success, -1 when
 * refused (n < 3, a polygon whose triangles lie on each other, rock already there, a polygon through a body: see
 * docs/terrain.md). */
CORVANE_API int32_t corvane_world_add_ledge(corvane_world* world, const double* vertices, int32_t n, double friction);

/* Clips rope link rope_link_index to the body at gear_slot, holding the link at the point of its axis nearest the
 * body: 0 when clipped; -1, with nothing done, when refused (NULL, a negative or unknown index or slot, or a body more
 * than 0.05 m from the link's axis: pieces belong on the rope's line). rope_link_index counts rope links, not slots:
 * every rope's links from start to end, ropes in the order added. With a bolt added first (slot 0), a rope of four
 * links returns slot 1 for its last link, which is rope link index 3. */
CORVANE_API int32_t corvane_world_clip_rope(corvane_world* world, int32_t rope_link_index, int32_t gear_slot);

/* Force (kN) other than gravity on the climber over the last step (his weight while he hangs still, about 0 in free
 * fall, and his blows where he hits rock, which no piece reads); 0.0 when refused. */
CORVANE_API double corvane_world_get_anchor_force(corvane_world* world);

/* Writes the climber's position (m) to out[0..3); zeros without a climber or for a refused world; NULL out writes nothing. */
CORVANE_API void corvane_world_get_climber_position(corvane_world* world, double* out);

/* Force (kN) on the protection piece at gear_slot: what its clips to rope links carried over the last step (their
 * summed impulse on it over dt; a bolt holding a hanging climber reads about his weight); the piece fails above its
 * rating, and reads 0.0 from the step it fails in on (freed, it hangs on the rope and holds nothing); 0.0 when
 * refused or no piece. */
CORVANE_API double corvane_world_get_force_at_gear(corvane_world* world, int32_t gear_slot);

/* Rope link positions (m) x, y, z, link after link, into out[0..capacity); count of doubles written, 0 when refused. */
CORVANE_API int32_t corvane_world_get_rope_positions(corvane_world* world, double* out, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_H */
