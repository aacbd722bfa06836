// What the show builds at start-up and takes down at the end, in fixed
// orders, and what the choreography finds ready between the two.
#pragma once

#include "effects/metaball.h"
#include "effects/particles.h"
#include "effects/video.h"
#include "platform/d3d9.h"
#include "scene/scene.h"

// Every picture the show loads at start-up, in loading order.
// One picture group a row.
// clang-format off
enum ImageId {
    IMG_WHITE, IMG_BLACK,
    IMG_ZUB_0, IMG_ZUB_1, IMG_ZUB_2, IMG_ZUB_3,
    IMG_JAMBOREE_0, IMG_JAMBOREE_1, IMG_JAMBOREE_2, IMG_JAMBOREE_3,
    IMG_BACK_ONCE_0, IMG_BACK_ONCE_1, IMG_BACK_ONCE_2,
    IMG_IN_YOUR_FACE_0, IMG_IN_YOUR_FACE_1, IMG_IN_YOUR_FACE_2, IMG_IN_YOUR_FACE_3,
    IMG_ZOVAD_0, IMG_ZOVAD_1, IMG_ZOVAD_2, IMG_ZOVAD_3,
    IMG_WERE_BACK,
    IMG_CRED_0, IMG_CRED_1, IMG_CRED_2, IMG_CRED_3,
    IMG_MAD_PROPS_0, IMG_MAD_PROPS_1, IMG_MAD_PROPS_2, IMG_MAD_PROPS_3,
    IMG_NOT_QOR_0, IMG_NOT_QOR_1, IMG_NOT_QOR_2, IMG_NOT_QOR_3,
    IMG_WORD_0, IMG_WORD_1, IMG_WORD_2, IMG_WORD_3, IMG_WORD_4, IMG_WORD_5,
    IMG_WORD_6, IMG_WORD_7, IMG_WORD_8, IMG_WORD_9, IMG_WORD_10,
    IMG_HARDCORE,
    IMG_EATYRCODE,
    IMG_CIRCLE_PARTICLE, IMG_REFMAP, IMG_REFMAP2, IMG_CODE_0, IMG_CODE_1, IMG_OVERLAYTEST,
    IMG_DILLDALL, IMG_DILLDALL2,
    IMG_METABALLS,
    IMG_COUNT
};
// clang-format on

struct StartupImage {
    const char* name;
    int screen_image;
    const char* failure;
};
extern const StartupImage startup_images[IMG_COUNT];

enum SceneId {
    SCENE_FYSIKKFJALL,
    SCENE_STARTBLOB,
    SCENE_INNI_ABSTRAKT,
    SCENE_KORRIDOR,
    SCENE_SKJERM_ROM,
    SCENE_BARE_PAA_LISSOM,
    SCENE_COUNT
};
extern const char* const startup_scenes[SCENE_COUNT];

// The particle sets and ball arrays the choreography moves (the counts every
// call on them passes).
constexpr int SWARM_PARTICLES = 500;   // particles_a, particles_b
constexpr int CLOUD_PARTICLES = 5000;  // particles_c
constexpr int FEW_BALLS = 5;           // the corridor's trail
constexpr int MANY_BALLS = 640;        // the finale

struct Show {
    int image[IMG_COUNT];  // texture ids
    int screen_target_id, small_target_id;
    IDirect3DTexture9* screen_target;
    IDirect3DSurface9* screen_surface;
    IDirect3DTexture9* small_target;
    IDirect3DSurface9* small_surface;
    Particle particles_a[SWARM_PARTICLES];
    Particle particles_b[SWARM_PARTICLES];
    Particle particles_c[CLOUD_PARTICLES];
    // The swarms and the random sequence as start-up left them, for going
    // back to a moment before the swarms or the tunnel moved them on.
    Particle swarm_a_start[SWARM_PARTICLES];
    Particle swarm_b_start[SWARM_PARTICLES];
    unsigned random_after_startup;
    Video* video;
    Scene* scenes[SCENE_COUNT];
    Metaball few_balls[FEW_BALLS];
    Metaball many_balls[MANY_BALLS];
};
extern Show show;

// Builds what the first frames draw with and starts loading the rest: the
// pictures, the video and the scenes come while the show plays (the frame
// loads what its part needs if they are late). Every failure, now or while
// loading, ends the program through fatal_error with its fixed message.
// `window` goes to the sound output. The streaming thread starts last,
// unless `start_music` is 0 (capture drives the clock).
void show_startup(IDirect3DDevice9* device, HWND window, float music_start, int start_music);
// Loads the next picture, the video or the next scene; a picture only once it
// is decoded. 0 when nothing could be loaded now (or nothing is left).
int show_load_step();
// Whether everything a frame of `part` draws with is loaded.
int show_loaded(int part);
// Loads it, waiting for what is still decoding.
void show_load_for(int part);
// Everything start-up left for later.
void show_load_all();
// Finishes the loading (so even a short run says which file is damaged),
// then releases everything exactly once, in the fixed order.
void show_shutdown();

// The show without a display, for recordings and pictures: the offscreen
// display and the whole start-up, with the virtual sound output so nothing
// plays and the music clock moves only when stepped. The streaming thread
// starts unless `start_music` is 0. Failures end in fatal_error.
IDirect3DDevice9* show_open_headless(float music_start, int start_music);
// show_shutdown, then the display closes.
void show_close_headless();
