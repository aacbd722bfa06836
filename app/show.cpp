/*
 * Holds the show's global state and brings it up and down. show_startup opens sound and music,
 * sets up the effect buffers and two render targets, scatters the particle swarms and starts
 * decoding every picture on helper threads; everything else loads later, piece by piece.
 * show_load_step does one unit of that work per call: a picture, then the video, then each scene.
 * show_loaded says whether a part can be drawn, and show_load_for blocks until it can.
 * show_shutdown finishes any pending loading, then releases everything; the headless pair wraps
 * start-up and shutdown around an offscreen display with silent sound.
 */
#include "app/show.h"

#include <algorithm>
#include <iterator>

#include "app/frame.h"
#include "app/shell.h"
#include "app/timeline.h"
#include "audio/music.h"
#include "audio/sound_stream.h"
#include "display/display.h"
#include "effects/layer2d.h"
#include "effects/warp_grid.h"
#include "platform/crt_rand.h"
#include "platform/screen.h"
#include "platform/window.h"
#include "resources/material.h"
#include "resources/texture_table.h"

Show show;

// Indexed by the IMG_ constants, in load order. Each entry gives the file, the flag passed on as
// the request's screen_image, and the message fatal_error shows when that picture fails.
const StartupImage startup_images[IMG_COUNT] = {
    {"white.png", 0, "shjit!"},
    {"black.png", 0, "shjit!"},
    {"zub_is_back_again_0.png", 0, "failed to load image"},
    {"zub_is_back_again_1.png", 0, "failed to load image"},
    {"zub_is_back_again_2.png", 0, "failed to load image"},
    {"zub_is_back_again_3.png", 0, "failed to load image"},
    {"at_the_jamboree_2003_0.png", 0, "failed to load image"},
    {"at_the_jamboree_2003_1.png", 0, "failed to load image"},
    {"at_the_jamboree_2003_2.png", 0, "failed to load image"},
    {"at_the_jamboree_2003_3.png", 0, "failed to load image"},
    {"back_once_again_0.png", 1, "failed to load image"},
    {"back_once_again_1.png", 1, "failed to load image"},
    {"back_once_again_2.png", 1, "failed to load image"},
    {"z_u_b_in_your_face_0.png", 1, "failed to load image"},
    {"z_u_b_in_your_face_1.png", 1, "failed to load image"},
    {"z_u_b_in_your_face_2.png", 1, "failed to load image"},
    {"z_u_b_in_your_face_3.png", 1, "failed to load image"},
    {"zovad_uzezuduzav_0.png", 1, "failed to load image"},
    {"zovad_uzezuduzav_1.png", 1, "failed to load image"},
    {"zovad_uzezuduzav_2.png", 1, "failed to load image"},
    {"zovad_uzezuduzav_3.png", 1, "failed to load image"},
    {"were_back.png", 1, "failed to load image"},
    {"cred_0.png", 1, "failed to load image"},
    {"cred_1.png", 1, "failed to load image"},
    {"cred_2.png", 1, "failed to load image"},
    {"cred_3.png", 1, "failed to load image"},
    {"mad_props_0.png", 1, "failed to load image"},
    {"mad_props_1.png", 1, "failed to load image"},
    {"mad_props_2.png", 1, "failed to load image"},
    {"mad_props_3.png", 1, "failed to load image"},
    {"not_qor_0.png", 1, "failed to load image"},
    {"not_qor_1.png", 1, "failed to load image"},
    {"not_qor_2.png", 1, "failed to load image"},
    {"not_qor_3.png", 1, "failed to load image"},
    {"piss_the_fuck_off_0.png", 1, "failed to load image"},
    {"piss_the_fuck_off_1.png", 1, "failed to load image"},
    {"piss_the_fuck_off_2.png", 1, "failed to load image"},
    {"piss_the_fuck_off_3.png", 1, "failed to load image"},
    {"piss_the_fuck_off_4.png", 1, "failed to load image"},
    {"piss_the_fuck_off_5.png", 1, "failed to load image"},
    {"piss_the_fuck_off_6.png", 1, "failed to load image"},
    {"piss_the_fuck_off_7.png", 1, "failed to load image"},
    {"piss_the_fuck_off_8.png", 1, "failed to load image"},
    {"piss_the_fuck_off_9.png", 1, "failed to load image"},
    {"piss_the_fuck_off_10.png", 1, "failed to load image"},
    {"hardcore.png", 1, "failed to load image"},
    {"eatyrcode.png", 1, "shjit!"},
    {"circle_particle.jpg", 0, "shjit!"},
    {"fysikkfjall/refmap.jpg", 0, "shjit!"},
    {"refmap2.jpg", 0, "shjit!"},
    {"code-0.jpg", 0, "shjit!"},
    {"code-1.jpg", 0, "shjit!"},
    {"overlaytest.jpg", 0, "shjit!"},
    {"dilldall.png", 0, "shjit!"},
    {"dilldall2.png", 0, "shjit!"},
    {"metaballs.png", 1, "shjit!"},
};

// Entry i becomes show.scenes[i], loaded in this order by show_load_step.
const char* const startup_scenes[SCENE_COUNT] = {
    "fysikkfjall/fysikkfjall.krs", "startblob/startblob.krs",   "inni_abstrakt/inni_abstrakt.krs",
    "korridor/korridor.krs",       "skjerm_rom/skjerm_rom.krs", "bare_paa_lissom/bare_paa_lissom.krs",
};

// A render-target texture in X8R8G8B8, else A8R8G8B8, registered under
// `name`; its level-0 surface kept for switching targets.
static void make_target(IDirect3DDevice9* device, UINT width, UINT height, const char* name, const char* failure,
                        IDirect3DTexture9** texture, IDirect3DSurface9** surface, int* id) {
    // Because of &&, A8R8G8B8 is tried only when X8R8G8B8 failed; both failing is fatal.
    if (FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, texture,
                                     nullptr)) &&
        FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture,
                                     nullptr)))
        fatal_error(failure);
    // The surface holds its own reference, which show_shutdown releases apart from the texture.
    if (FAILED((*texture)->GetSurfaceLevel(0, surface))) fatal_error("could not get kvasi-backbuffer-surface");
    *id = tex_register(device, name, *texture);
    if (*id == -1) fatal_error("fakk off!");
}

// What start-up leaves to load while the show already plays: the pictures
// (decoded on helper threads, made into textures on this one), then the
// video, then the scenes, in the order a start-up loading everything at once
// would take them, so a damaged file ends the show with the same message.
namespace {

// The opening (parts 1 to 39) draws only the first pictures, the greetings
// from part 21 the next ones; the first scene comes with part 40.
constexpr int GREETINGS_PART = 21, FIRST_SCENE_PART = 40;

// Progress of the deferred loading, shared by every function below. It is reset in show_startup.
// Its device is null before start-up and after shutdown, which turns the load functions into
// no-ops.
struct Loading {
    IDirect3DDevice9* device;
    TexRequest requests[IMG_COUNT];
    TexLoader* pictures;  // null once every picture is made
    // How many pictures are textures so far, counted in startup_images order.
    int images_made;
    int video_open;
    int scenes_loaded;
} loading;

void pictures_failed() {
    // The count made so far indexes the picture that failed, so that picture's own message is
    // shown; e.g. with 12 made, the message of startup_images[12].
    int loaded = tex_loader_finish(loading.pictures);
    loading.pictures = nullptr;
    fatal_error(startup_images[loaded].failure);
}

// Makes pictures up to `count`; waiting for their decoding, or only those
// decoded by now.
void make_pictures(int count, int wait) {
    // Nothing to do once the loader is gone or `count` pictures already exist.
    if (!loading.pictures || loading.images_made >= count) return;
    loading.images_made = tex_loader_make(loading.pictures, count, wait);
    if (tex_loader_failed(loading.pictures)) pictures_failed();
    // Finishing and dropping the loader once all pictures exist is what lets show_load_step move
    // on to the video.
    if (loading.images_made == IMG_COUNT) {
        tex_loader_finish(loading.pictures);
        loading.pictures = nullptr;
    }
}

int images_needed(int part) {
    // E.g. part 3 needs IMG_ZUB_0 + 3 pictures; parts 5 to 20 need those up to IMG_ZUB_3, parts 21
    // to 39 those up to IMG_JAMBOREE_3, and part 40 on needs every picture.
    if (part <= 0) return 0;
    if (part <= 4) return IMG_ZUB_0 + part;  // one picture a part
    if (part < GREETINGS_PART) return IMG_ZUB_3 + 1;
    return part < FIRST_SCENE_PART ? IMG_JAMBOREE_3 + 1 : IMG_COUNT;
}

}  // namespace

void show_startup(IDirect3DDevice9* device, HWND window, float music_start, int start_music) {
    if (!sound_init(window)) fatal_error("failed to initialize DirectSond");
    if (!music_open("zovaduzezuduzav.ogg", music_start)) fatal_error("failed to load music-file");
    dot_plane_init();
    video_init();
    if (!particle_buffers_init(device)) fatal_error("failed to initialize");
    if (!layer2d_init(device)) fatal_error("fuck a duck");
    if (!metaball_init(device)) fatal_error("screw a kangaroo");
    make_target(device, SCREEN_WIDTH, SCREEN_HEIGHT, "rendertexture.jpg",
                "failed to create non-pow2-workaround-rendertarget-texture", &show.screen_target, &show.screen_surface,
                &show.screen_target_id);
    make_target(device, 16, 16, "rendertexture2.jpg", "failed to create rendertarget-texture", &show.small_target,
                &show.small_surface, &show.small_target_id);

    particles_scatter(show.particles_a, SWARM_PARTICLES, 0, -180, 0, 500);
    particles_scatter(show.particles_b, SWARM_PARTICLES, 0, -180, 0, 500);
    particles_scatter(show.particles_c, CLOUD_PARTICLES, 0, 0, 0, 800);
    // The scattered swarms are also kept as copies in swarm_a_start and swarm_b_start.
    std::copy(std::begin(show.particles_a), std::end(show.particles_a), show.swarm_a_start);
    std::copy(std::begin(show.particles_b), std::end(show.particles_b), show.swarm_b_start);
    // Nothing loaded later draws on the random sequence.
    show.random_after_startup = crt_rand_state();

    frame_setup(device);

    // Reset before the loader starts, so a second start-up begins with nothing counted as made.
    loading = Loading{};
    loading.device = device;
    for (int i = 0; i < IMG_COUNT; i++) loading.requests[i] = {startup_images[i].name, startup_images[i].screen_image};
    // From here pictures decode while the show plays; the loader puts the textures into
    // show.image.
    loading.pictures = tex_loader_start(device, loading.requests, IMG_COUNT, show.image);
    frame_rehearse_begin();
    // The music stream starts only when asked, after all the loading above has begun.
    if (start_music) stream_start();
}

int show_load_step() {
    if (loading.pictures) {
        int before = loading.images_made;
        // Asks for one more picture without waiting and returns 1 only when something new was
        // made. A 0 here means only that decoding has not caught up, not that loading is done.
        make_pictures(loading.images_made + 1, 0);
        return loading.images_made > before;
    }
    // No device: either start-up has not run or shutdown has, so there is nothing to load.
    if (!loading.device) return 0;
    if (!loading.video_open) {
        show.video = video_open(loading.device, "test.kpg");
        if (!show.video) fatal_error("fæck!");
        // Before the scenes load, so the room's screen material finds the video.
        tex_register(loading.device, "skjerm_rom/skjerm_tom.jpg", show.video->texture);
        loading.video_open = 1;
        return 1;
    }
    // One scene per call, in startup_scenes order; a failure is fatal.
    if (loading.scenes_loaded < SCENE_COUNT) {
        int i = loading.scenes_loaded;
        show.scenes[i] = scene_load(loading.device, startup_scenes[i]);
        if (!show.scenes[i]) fatal_error("failed to load 3d scene");
        loading.scenes_loaded++;
        return 1;
    }
    // 0 once the pictures, the video and every scene are loaded.
    return 0;
}

int show_loaded(int part) {
    // Without a device nothing is pending, so every part counts as ready.
    if (!loading.device) return 1;
    // A null loader means every picture is made, so the count is tested only while the loader
    // still runs.
    if (loading.images_made < images_needed(part) && loading.pictures) return 0;
    // From FIRST_SCENE_PART on, a part waits for all the scenes together, not only the one it
    // draws.
    return part < FIRST_SCENE_PART || loading.scenes_loaded == SCENE_COUNT;
}

void show_load_for(int part) {
    if (show_loaded(part)) return;
    // Blocks until the part's pictures are made. For scene parts that means every picture, which
    // drops the loader, so the loop below goes on to the video and then the scenes until
    // show_load_step returns 0.
    make_pictures(images_needed(part), 1);
    if (part >= FIRST_SCENE_PART)
        while (show_load_step()) {}
}

// Passes SYNC_COUNT as the part, so it loads whatever that part needs.
void show_load_all() { show_load_for(SYNC_COUNT); }

void show_shutdown() {
    // A short run still says when a file of the show is damaged.
    show_load_all();
    // A null device makes later load calls no-ops and makes show_loaded answer 1.
    loading.device = nullptr;
    metaball_release();
    layer2d_release();
    particle_buffers_release();
    for (Scene*& scene : show.scenes) {
        scene_free(scene);
        scene = nullptr;
    }
    materials_release_all();
    tex_release_all();  // the targets and the video's texture go with the images
    video_close(show.video);
    show.video = nullptr;
    // Surfaces from GetSurfaceLevel carry their own reference, so they are released apart from
    // their textures.
    if (show.screen_surface) show.screen_surface->Release();
    if (show.small_surface) show.small_surface->Release();
    show.screen_surface = show.small_surface = nullptr;
    // The target textures were freed by tex_release_all; only the pointers are cleared here.
    show.screen_target = show.small_target = nullptr;
    timeline_release();
    sound_shutdown();
}

IDirect3DDevice9* show_open_headless(float music_start, int start_music) {
    platform_video_init(1);
    // Silent sound output and the offscreen video are set before the display opens, and the
    // display opens windowed.
    sound_use_silent_output(1);
    IDirect3DDevice9* device = shell_open_display(0);
    // The display's window is what sound_init receives.
    show_startup(device, display_window, music_start, start_music);
    return device;
}

void show_close_headless() {
    show_shutdown();
    // The show shuts down before display_close, while the device still exists.
    display_close();
}
