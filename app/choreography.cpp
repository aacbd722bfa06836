/*
 * Draws each part of the show through small section functions. Each section is keyed to a range of
 * parts in the `sections` table and builds its picture from show_time, beat and the sync times,
 * using the scene, warp grid, metaball, particle and overlay drawers. One static warp_grid lattice
 * is shared: each section that uses it starts each frame by resetting or zeroing it. The three
 * sections whose picture depends on earlier frames (the corridor trail, the swarms and the tunnel
 * jitter) carry advance and restart hooks in the table. section_of_part searches the table from
 * its end, and video_preroll decodes the screen room's video ahead of time.
 */
#include "app/choreography.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/frame.h"
#include "app/show.h"
#include "app/timeline.h"
#include "effects/layer2d.h"
#include "effects/radial_blur.h"
#include "effects/warp_grid.h"
#include "platform/crt_rand.h"
#include "resources/texture_table.h"
#include "scene/mat4.h"

// The warp grid's lattice; every section that uses it resets it first.
static WarpVertex warp_grid[WARP_POINTS];

// Clamps 1 - x to [0, 1]. For example, x = -0.2 gives 1, x = 0.25 gives 0.75 and x = 1.5 gives 0.
float fade_down(float x) { return x < 0.0f ? 1.0f : x > 1.0f ? 0.0f : 1.0f - x; }
// Clamps x to [0, 1], the mirror of fade_down.
float fade_up(float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; }
// Integer division pairs the beats: beat 0 gives 0, beats 1 and 2 give 1, and beats 3 and 4 give
// 2.
int two_beat_step(int b) { return (b + 1) / 2; }

// Each ball's offset is a normalised direction made from sines of tau and its index, scaled by k.
void balls_orbit(Metaball* balls, int count, float tau) {
    for (int n = 0; n < count; n++) {
        float i = (float)n;
        float px = 0.35f * std::sin(tau + i - std::sin(0.1212111f * i));
        float py = 0.35f * std::cos(tau - 0.29342112f * i);
        float pz = 0.35f * std::sin(std::sin(i - tau) + 0.31121f * tau);
        // The radius swings between 0.14 and 0.16.
        balls[n].radius = 0.15f + 0.01f * std::sin(tau + i);
        float k = 0.2f * (std::sin(tau + std::sin(1.3f * tau - i)) + std::cos(0.11131f * i - 0.55311f * tau));
        // Because of the normalising, k alone sets the distance from the origin, and |k| is at
        // most 0.4. A negative k flips the ball through the origin.
        float length = std::sqrt(px * px + py * py + pz * pz);
        balls[n].x = px / length * k;
        balls[n].y = py / length * k;
        balls[n].z = pz / length * k;
    }
}

// sync_times[k] is where part k ends, so T(39) is the moment part 40 begins.
static float T(int k) { return sync_times[k]; }
static int img(ImageId id) { return show.image[id]; }
// This overload takes the int that enum arithmetic such as IMG_ZUB_0 + p - 1 produces.
static int img(int id) { return show.image[id]; }
// Alternates between 0 and 1 every four beats: beats 0 to 3 give 0 and beats 4 to 7 give 1.
static int camera_switch() { return (beat / 4) % 2; }

static void dilldall_overlays(IDirect3DDevice9* device) {
    float t = show_time;
    // The overlay positions jump every two beats, on top of a slow drift with show_time.
    float k2 = (float)two_beat_step(beat);
    overlay_draw(device, img(IMG_DILLDALL), std::sin(0.07f * std::sin(t) + 0.8f * k2),
                 std::sin(0.03337f * t + 0.14f * k2), 0.5f, 1);
    overlay_draw(device, img(IMG_DILLDALL2), std::sin(0.1f * t + 0.07f * std::sin(0.1f * t) + 0.8f * k2),
                 std::sin(0.01337f * t + 0.14f * k2), 0.5f, 1);
}

// ---------------------------------------------------------------- opening

static void rippling(IDirect3DDevice9* device, int ripples, int picture, int additive) {
    float t = show_time;
    // On odd parts s is 1. On even parts it is 0, which zeroes every ripple amplitude, so the
    // picture lies flat and the ripples flicker on and off part by part.
    float s = (float)(current_part % 2);
    warp_grid_reset(warp_grid, 0, 0);
    for (int n = 0; n < ripples; n++) {
        float i = (float)n;
        warp_grid_ripple(warp_grid, 0.3f * s * std::sin(std::sin(i - 10 * t) + 10 * t - i),
                         0.3f * s * std::cos(0.733f * i + 6.9f * t), 7, 0.5f * s * std::sin(0.1f * i + 10 * t));
    }
    warp_grid_draw(device, warp_grid, picture, additive);
}

static void tearing(IDirect3DDevice9* device, float since, int ripples, int picture, int additive) {
    float t = show_time;
    // The tear deepens with the square of the time since `since`: 2 s in, z is 1, and 4 s in, z is
    // 4.
    float z = (t - since) * 0.5f;
    z *= z;
    warp_grid_reset(warp_grid, 0, 0);
    for (int n = 0; n < ripples; n++) {
        float i = (float)n;
        warp_grid_ripple(warp_grid, 0.3f * std::sin(std::sin(i - t) + t - i), 0.3f * std::cos(0.733f * i + 0.69f * t),
                         7, z);
    }
    warp_grid_draw(device, warp_grid, picture, additive);
}

static void opening(IDirect3DDevice9* device) {
    int p = current_part;
    // Parts 1 to 4 show the stills ZUB_0 to ZUB_3. Parts 5 to 18 ripple the last still, and parts
    // 19 to 39 tear it apart from the start of part 19.
    if (p >= 1 && p <= 4) overlay_draw(device, img(IMG_ZUB_0 + p - 1), 0, 0, 1, 0);
    if (p >= 5 && p <= 18) rippling(device, 7, img(IMG_ZUB_3), 0);
    if (p >= 19 && p <= 39) tearing(device, T(18), 7, img(IMG_ZUB_3), 0);
}

static void greetings(IDirect3DDevice9* device) {
    int p = current_part;
    // This follows the same pattern as opening, with 10 ripples and additive drawing. Its parts
    // overlap opening's, and the table runs opening first, so greetings lands on top.
    if (p >= 21 && p <= 24) overlay_draw(device, img(IMG_JAMBOREE_0 + p - 21), 0, 0, 1, 1);
    if (p >= 25 && p <= 37) rippling(device, 10, img(IMG_JAMBOREE_3), 1);
    if (p >= 38 && p <= 39) tearing(device, T(37), 10, img(IMG_JAMBOREE_3), 1);
}

// ---------------------------------------------------------------- scenes 1

static void abstract_scene(IDirect3DDevice9* device) {
    float t = show_time;
    int p = current_part;
    Scene* scene = show.scenes[SCENE_INNI_ABSTRAKT];
    // The scene clock starts at zero when part 40 begins.
    scene_update(scene, t - T(39));
    scene_draw(device, scene, 0, 1);
    overlay_fade(device, img(IMG_WHITE), t, T(39), 1);
    // Parts 40 to 42, 43 to 46 and 47 to 50 each step through their own picture series, one still
    // per part.
    if (p <= 42) overlay_draw(device, img(IMG_BACK_ONCE_0 + p - 40), 0, 0, 1, 0);
    else if (p <= 46) overlay_draw(device, img(IMG_IN_YOUR_FACE_0 + p - 43), 0, 0, 1, 0);
    else if (p <= 50) overlay_draw(device, img(IMG_ZOVAD_0 + p - 47), 0, 0, 1, 0);
    else {
        // Part 51 leads into the blob section's first picture: "were_back"
        // builds up over the part's last half second, so it is already on
        // screen when that section takes it over at full strength.
        overlay_draw(device, img(IMG_WERE_BACK), 0, 0, fade_up((t - (T(51) - 0.5f)) * 2.0f), 0);
    }
    dilldall_overlays(device);
}

static void blob_scene(IDirect3DDevice9* device) {
    float t = show_time;
    int p = current_part;
    Scene* scene = show.scenes[SCENE_STARTBLOB];
    // (beat + 1) & 2 is either 0 or 2. It is 2 on beats 1, 2, 5, 6 and so on, so the animation
    // jumps 2 s ahead and back every two beats.
    float m = (float)((beat + 1) & 2);
    scene_update(scene, (t - T(39) - 0.27f + m) * 0.74948f);
    // Fog is set again on every frame, and only when the scene has a camera.
    if (scene->camera_count > 0) {
        SceneCamera& camera = scene->cameras[0];
        camera.fog_enabled = 1;
        camera.fog_start = 100.0f;
        camera.fog_end = 700.0f;
    }
    // Only the odd parts from 53 to 65 get the blurred look.
    bool blurred = p >= 53 && p <= 65 && p % 2 == 1;
    if (blurred) {
        // The blur fades over 2 s. At the part's start blur is 2 * 0.5² = 0.5, at 1 s it is 2 *
        // 0.25² = 0.125, and from 2 s on it is 0.
        float x = (t - part_start()) * 0.5f;
        float y = 0.5f * fade_down(x);
        float blur = 2.0f * y * y;
        // While the blur lasts, the scene goes to screen_surface and radial_blur_draw brings it
        // back blurred. Once the blur is 0, the scene is drawn straight to the back buffer.
        if (blur > 0) device->SetRenderTarget(0, show.screen_surface);
        scene_draw(device, scene, 0, 1);
        particles_draw(device, show.particles_c, CLOUD_PARTICLES, img(IMG_CODE_0));
        if (blur > 0) {
            device->SetRenderTarget(0, back_surface);
            radial_blur_draw(device, 0, 0, blur, 0, show.screen_target_id, 0);
        }
        // The credit cycles with the part: 53 gives CRED_0, 55 gives CRED_1, 57 gives CRED_2 and
        // 59 gives CRED_3. Its alpha follows the blur, which is 3 * 0.5 = 1.5 at the start.
        if (p < 61) overlay_draw(device, img(IMG_CRED_0 + (p / 2 - 2) % 4), 0, 0, 3 * blur, 0);
    } else {
        scene_draw(device, scene, 0, 1);
        particles_draw(device, show.particles_c, CLOUD_PARTICLES, img(IMG_CIRCLE_PARTICLE));
    }
    // On the even parts from 54 to 68, a low-resolution copy of the scene is laid over the frame.
    // The copy's alpha falls from 0.8 to 0 over 1.8 s, since 0.5555556 is 1 / 1.8.
    if (p >= 54 && p <= 68 && p % 2 == 0) {
        float a = 0.8f * fade_down((t - part_start()) * 0.5555556f);
        device->SetRenderTarget(0, show.small_surface);
        scene_draw(device, scene, 0, 1);
        particles_draw(device, show.particles_c, CLOUD_PARTICLES, img(IMG_CODE_0));
        device->SetRenderTarget(0, back_surface);
        // Point magnification blows the 16 x 16 picture up into blocks.
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        overlay_draw(device, show.small_target_id, 0, 0, a, 1);
        overlay_draw(device, show.small_target_id, 0, 0, a, 1);
        // Sampler state persists, so linear filtering must be restored for the overlays drawn
        // after this one.
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    overlay_fade(device, img(IMG_WERE_BACK), t, T(51), 2);
    overlay_fade(device, img(IMG_WHITE), t, T(51), 1);
}

// ---------------------------------------------------------------- scenes 2

static void set_reflection_stage(IDirect3DDevice9* device, int reflection_map) {
    // Culling is off, and stage 0 takes its coordinates from the camera-space reflection vector.
    // The reflection map's colour is added to the lit colour.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    tex_bind(device, 0, reflection_map);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
}

// The blob is carried by the scene's last object: scaled by 120 in front of
// that object's own transform.
static Mat4 anchored_world(const Scene* scene) {
    Mat4 w, s, m;
    // With no objects, the blob is scaled about the world origin instead.
    if (scene->object_count > 0) w = scene->objects[scene->object_count - 1]->world;
    else mat4_identity(&w);
    mat4_scaling(&s, 120, 120, 120);
    mat4_multiply(&m, &w, &s);
    return m;
}

// The balls leave a trail: the field decays and takes them in once a frame.
static void corridor_trail() {
    // The trail runs both as the section's advance hook and inside its draw, so a frame that is
    // skipped still ages the field by 0.98.
    balls_orbit(show.few_balls, FEW_BALLS, show_time);
    metaball_field_accumulate(show.few_balls, FEW_BALLS, 0.98f);
}
// Rebuilds the field from zero balls, so the trail starts over.
static void corridor_restart() { metaball_field_build(show.few_balls, 0); }

static void corridor_metaballs(IDirect3DDevice9* device) {
    float t = show_time;
    int p = current_part;
    Scene* scene = show.scenes[SCENE_KORRIDOR];
    corridor_trail();
    // Scene time starts when part 69 begins and runs at 0.65 speed.
    scene_update(scene, (t - T(68)) * 0.65f);
    scene_draw(device, scene, camera_switch(), 1);
    // The blob tumbles: its rotation follows the anchor transform and changes with t on all three
    // axes.
    Mat4 m = anchored_world(scene), r;
    mat4_rotation_euler(&r, t, -t, std::sin(t));
    mat4_multiply(&m, &m, &r);
    device->SetTransform(D3DTS_WORLD, &m);
    metaball_polygonize(show.few_balls, FEW_BALLS, 0.9f);
    set_reflection_stage(device, img(IMG_REFMAP2));
    metaball_draw(device);
    overlay_fade(device, img(IMG_WHITE), t, T(68), 1);
    // (p + 2) % 4 maps part 70 to picture 0 and part 73 to picture 3. It maps parts 74 to 76 to
    // pictures 0 to 2, and part 77 fades the last picture out over 2.5 s.
    if (p >= 70 && p <= 73) overlay_draw(device, img(IMG_MAD_PROPS_0 + (p + 2) % 4), 0, 0, 1, 0);
    else if (p >= 74 && p <= 76) overlay_draw(device, img(IMG_NOT_QOR_0 + (p + 2) % 4), 0, 0, 1, 0);
    else if (p == 77) overlay_draw(device, img(IMG_NOT_QOR_3), 0, 0, fade_down((t - T(76)) * 0.4f), 0);
}

// The swarms wait where start-up scattered them, then each frame pulls them
// on by an amount that grows with the frame's time step.
static int swarms_moving() { return show_time > 109.5f; }
static void swarms_attract() {
    // The pull is scaled by the frame's time step. Swarm a pulls a little harder than swarm b.
    particles_attract(show.particles_a, SWARM_PARTICLES, frame_delta * 30);
    particles_attract(show.particles_b, SWARM_PARTICLES, frame_delta * 28);
}
static void swarms_advance() {
    // Before 109.5 s the swarms are not moved, matching code_swarms, which neither moves nor draws
    // them until then.
    if (swarms_moving()) swarms_attract();
}
static void swarms_restart() {
    // Restores the positions start-up saved, so a seek back replays the swarms from where they
    // first stood.
    std::copy(std::begin(show.swarm_a_start), std::end(show.swarm_a_start), show.particles_a);
    std::copy(std::begin(show.swarm_b_start), std::end(show.swarm_b_start), show.particles_b);
}

static void code_swarms(IDirect3DDevice9* device) {
    float t = show_time;
    int p = current_part;
    float span = T(78) - T(77);
    // Guards against a zero or negative span, which would otherwise divide by zero. The picture
    // fades in across part 78.
    float a = span <= 0 ? 0.0f : fade_up((t - T(77)) / span);
    overlay_draw(device, img(IMG_EATYRCODE), 0, 0, a, 0);
    if (swarms_moving()) {
        timeline_apply_defaults();
        swarms_attract();
        particles_draw(device, show.particles_a, SWARM_PARTICLES, img(IMG_CODE_0));
        particles_draw(device, show.particles_b, SWARM_PARTICLES, img(IMG_CODE_1));
    }
    // Parts 80 to 89 show WORD_0 to WORD_9. Parts 90 and 91 each fade their picture out over 2 s.
    if (p >= 80 && p <= 89) overlay_draw(device, img(IMG_WORD_0 + p - 80), 0, 0, 1, 0);
    else if (p == 90) overlay_draw(device, img(IMG_WORD_10), 0, 0, fade_down((t - T(89)) * 0.5f), 0);
    else if (p == 91) overlay_draw(device, img(IMG_HARDCORE), 0, 0, fade_down((t - T(90)) * 0.5f), 0);
}

// ---------------------------------------------------------------- scenes 3

static void screen_room(IDirect3DDevice9* device) {
    float t = show_time;
    int p = current_part;
    Scene* scene = show.scenes[SCENE_SKJERM_ROM];
    // This scene runs on the absolute show time, not on time since its part began.
    scene_update(scene, t);
    // The video only decodes forward: a rehearsal ahead of time would leave
    // it past the frames the show is still to play.
    if (!frame_rehearsing()) video_update(show.video, t);
    scene_draw(device, scene, camera_switch(), 1);
    dilldall_overlays(device);
    // Parts 93 to 96 step through ZOVAD_0 to ZOVAD_3.
    if (p >= 93) overlay_draw(device, img(IMG_ZOVAD_0 + p - 93), 0, 0, 1, 0);
}

int video_preroll(int frames) {
    Video* v = show.video;
    int room = -1;
    // The room's first part is found by matching the draw function in the table, so changing the
    // table's parts also moves the preroll target.
    for (const Section& s : sections)
        if (s.draw == screen_room) room = s.first;
    // Returns 0 when there is no video, no room in the table, or the show has reached the room.
    if (!v || room < 0 || current_part >= room) return 0;
    // The room's first frame shows the video's frame at the part's start or
    // one after it: decoded up to the one before, that frame still decodes
    // and uploads its picture itself.
    float period = (float)v->frame_count / v->fps;
    // The video loops, so the room's start time is wrapped by the clip's length. For example, with
    // 250 frames at 25 fps and T(91) = 123.4, the wrapped time is 3.4 s, frame 85, so the goal is
    // 84.
    int goal = (int)(std::fmod(T(room - 1), period) * v->fps) - 1;
    if (goal < 0 || v->current >= goal) return 0;
    // Each call advances at most `frames` frames and never passes the goal.
    int next = v->current + frames < goal ? v->current + frames : goal;
    // Decoding to the middle of the frame, at (84 + 0.5) / 25 = 3.38 s for example, avoids landing
    // on a frame boundary.
    video_decode_to(v, v->bitmap, ((float)next + 0.5f) / v->fps);
    return 1;
}

// The grid's random jitter draws on the one random sequence, so every frame
// of the tunnel moves it on; start-up was the last to use it before.
static void tunnel_jitter() { warp_grid_jitter(warp_grid, 0.1f * std::sin(show_time)); }
// Every tunnel frame builds its grid afresh, so a frame that is not drawn
// leaves only the sequence moved on: skipped in a few steps instead of ten
// thousand values a frame, which kept a seek late in the tunnel over 100 ms.
static void tunnel_advance() { warp_grid_jitter_skip(1); }
// Reseeds the random sequence with the state start-up left, so a replay of the tunnel draws the
// same jitter.
static void tunnel_restart() { crt_srand(show.random_after_startup); }

static void tunnel(IDirect3DDevice9* device) {
    float t = show_time;
    int p = current_part;
    const float pi = 3.1415927f;
    // The grid is zeroed rather than reset because the three tunnel passes below build it up from
    // nothing.
    warp_grid_zero(warp_grid);
    Mat4 m, r;
    // The camera circles at radius 1.5 and flies 10 units forward per second, rolling by t.
    mat4_translation(&m, 1.5f * std::cos(t), 1.5f * std::sin(t), 10 * t);
    mat4_rotation_euler(&r, 0.2f * std::sin(0.8111f * t), 0.2f * std::sin(1.2f * t), t);
    mat4_multiply(&m, &m, &r);
    warp_grid_tunnel(warp_grid, &m);
    // Both later passes turn the same matrix half a turn, first about y and then about x, on top
    // of the camera transform.
    mat4_rotation_euler(&r, 0, pi, 0);
    mat4_multiply(&m, &m, &r);
    warp_grid_tunnel(warp_grid, &m);
    mat4_rotation_euler(&r, pi, 0, 0);
    mat4_multiply(&m, &m, &r);
    warp_grid_tunnel(warp_grid, &m);
    tunnel_jitter();
    warp_grid_draw(device, warp_grid, img(IMG_CIRCLE_PARTICLE), 0);
    if (p >= 98 && p <= 101) {
        float alpha = p == 101 ? fade_down((t - T(100)) * 0.33333334f) : 1.0f;
        // (p - 42) % 4 maps part 98 to IN_YOUR_FACE_0 and part 101 to IN_YOUR_FACE_3. The last of
        // these fades out over 3 s.
        overlay_draw(device, img(IMG_IN_YOUR_FACE_0 + (p - 42) % 4), 0, 0, alpha, 0);
    }
}

static void metaball_finale(IDirect3DDevice9* device) {
    float t = show_time;
    float d = t - T(101);
    // Measured from the start of part 102, the black darkens the tunnel still drawn beneath over 4
    // s. The metaball picture glows in over 8 s.
    float glow = fade_up(0.125f * d), shade = fade_up(0.25f * d);
    overlay_draw(device, img(IMG_BLACK), 0, 0, shade, 0);
    device->SetRenderTarget(0, show.screen_surface);
    // The finale renders into a cleared screen_surface and is then laid over the back buffer with
    // alpha `glow`.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    timeline_apply_defaults();
    Scene* scene = show.scenes[SCENE_BARE_PAA_LISSOM];
    scene_update(scene, d);
    scene_draw(device, scene, 0, 1);
    balls_orbit(show.many_balls, MANY_BALLS, t / 2);
    Mat4 m = anchored_world(scene);
    device->SetTransform(D3DTS_WORLD, &m);
    // The field is built afresh each frame from the current ball positions, so this section has no
    // advance hook.
    metaball_field_build(show.many_balls, MANY_BALLS);
    metaball_polygonize(show.many_balls, MANY_BALLS, 0.9f);
    set_reflection_stage(device, img(IMG_REFMAP));
    metaball_draw(device);
    device->SetRenderTarget(0, back_surface);
    overlay_draw(device, show.screen_target_id, 0, 0, glow, 1);
    if (current_part == 103) {
        // In part 103 the title fades out over 5 s.
        overlay_draw(device, img(IMG_METABALLS), 0, 0, fade_down((t - T(102)) * 0.2f), 0);
        overlay_fade(device, img(IMG_WHITE), t, T(102), 1);
    }
}

static void corridor_backwards(IDirect3DDevice9* device) {
    float t = show_time;
    float span = T(104) - T(103);
    float a = span <= 0 ? 0.0f : fade_up((t - T(103)) / span);
    Scene* scene = show.scenes[SCENE_KORRIDOR];
    // The corridor plays backwards from scene time 180 at 0.8 speed.
    scene_update(scene, 180 - (t - T(103)) * 0.8f);
    scene_draw(device, scene, camera_switch(), 1);
    // The black fades up across part 104, so the part ends in black.
    overlay_draw(device, img(IMG_BLACK), 0, 0, a, 0);
}

static void closing_scene(IDirect3DDevice9* device) {
    float t = show_time;
    float span = T(105) - T(104);
    float a = span <= 0 ? 0.0f : fade_up((t - T(104)) / span);
    Scene* scene = show.scenes[SCENE_FYSIKKFJALL];
    // Scene time starts at 2.2 and runs at 0.6 speed, and the black fades up across part 105.
    scene_update(scene, (t - T(104)) * 0.6f + 2.2f);
    scene_draw(device, scene, 0, 1);
    overlay_draw(device, img(IMG_BLACK), 0, 0, a, 0);
}

// ---------------------------------------------------------------- table

const Section sections[SECTION_COUNT] = {
    {"opening", 1, 39, opening, nullptr, nullptr},
    {"greetings", 21, 39, greetings, nullptr, nullptr},
    {"abstract", 40, 51, abstract_scene, nullptr, nullptr},
    {"blob", 52, 68, blob_scene, nullptr, nullptr},
    {"corridor", 69, 78, corridor_metaballs, corridor_trail, corridor_restart},
    {"code swarms", 78, 91, code_swarms, swarms_advance, swarms_restart},
    // The video decodes forward to whatever time it is given, so its picture
    // needs no earlier frames.
    {"screen room", 92, 96, screen_room, nullptr, nullptr},
    {"tunnel", 97, 103, tunnel, tunnel_advance, tunnel_restart},
    {"finale", 102, 103, metaball_finale, nullptr, nullptr},
    {"corridor back", 104, 104, corridor_backwards, nullptr, nullptr},
    {"closing", 105, 105, closing_scene, nullptr, nullptr},
};

int section_of_part(int part) {
    // Searching from the end makes overlapping ranges count toward the later entry. Part 78 gives
    // "code swarms", part 102 gives "finale", and part 0 gives -1.
    for (int i = SECTION_COUNT - 1; i >= 0; i--)
        if (part >= sections[i].first && part <= sections[i].last) return i;
    return -1;
}
