// Posing a scene for a time and drawing it through one of its cameras.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/d3dx.h"
#include "platform/screen.h"
#include "scene/mat4.h"
#include "scene/scene.h"

D3DCOLOR scene_pack_colour(const float bgr[3]) {
    DWORD bytes[3];
    for (int i = 0; i < 3; i++) {
        float c = bgr[i];
        // Written so that a NaN lands on 0 instead of an undefined conversion.
        if (!(c > 0.0f)) c = 0.0f;
        if (c > 1.0f) c = 1.0f;
        bytes[i] = (DWORD)(c * 255.0f);
    }
    return (bytes[2] << 16) | (bytes[1] << 8) | bytes[0];
}

static DWORD float_bits(float f) {
    DWORD bits;
    memcpy(&bits, &f, 4);
    return bits;
}

float scene_local_time(const Scene* scene, float time) {
    float span = scene->end_time - scene->start_time;
    // A scene without a time range has nothing to loop over: it holds its
    // start rather than taking the remainder of a division by zero.
    if (span == 0.0f) return scene->start_time;
    // fmod keeps the sign of time, so a negative time falls below the start;
    // the start is added after the remainder, not before.
    return std::fmod(time, span) + scene->start_time;
}

void scene_update(Scene* scene, float time) {
    if (!scene) return;
    float local = scene_local_time(scene, time);
    for (uint32_t i = 0; i < scene->track_count; i++) track_evaluate(scene->tracks[i], local);
    for (uint32_t i = 0; i < scene->object_count; i++)
        if (scene->objects[i]) object_update_world(scene->objects[i]);
}

void camera_apply(IDirect3DDevice9* device, const SceneCamera* camera) {
    Mat4 t, r, s, m, view, projection;
    mat4_translation(&t, camera->position[0], camera->position[1], camera->position[2]);
    mat4_rotation_quaternion(&r, camera->rotation[0], camera->rotation[1], camera->rotation[2], camera->rotation[3]);
    mat4_scaling(&s, camera->scale[0], camera->scale[1], camera->scale[2]);

    // Cameras are authored looking down their local -y with +z up; the view
    // wants +z forward and +y up, so rows y and z trade places (z negated).
    Vec3 r1, r2;
    mat4_get_row(&r1, &r, 1);
    mat4_get_row(&r2, &r, 2);
    mat4_set_row(&r, 1, r2.x, r2.y, r2.z);
    mat4_set_row(&r, 2, -r1.x, -r1.y, -r1.z);

    mat4_identity(&m);
    mat4_multiply(&m, &m, &t);
    mat4_multiply(&m, &m, &r);
    mat4_multiply(&m, &m, &s);
    // A camera scaled to nothing has no inverse; it gets the identity view
    // rather than whatever the stack held.
    mat4_identity(&view);
    D3DXMatrixInverse(&view, nullptr, &m);
    // The aspect is the show's 4:3 picture, whatever the camera says.
    mat4_perspective(&projection, camera->fov, SCREEN_ASPECT, camera->near_plane, camera->far_plane);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &view);

    if (camera->fog_enabled) {
        device->SetRenderState(D3DRS_FOGCOLOR, scene_pack_colour(camera->fog_colour));
        device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        device->SetRenderState(D3DRS_FOGSTART, float_bits(camera->fog_start));
        device->SetRenderState(D3DRS_FOGEND, float_bits(camera->fog_end));
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    } else {
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    }
}

void light_apply(IDirect3DDevice9* device, DWORD index, const SceneLight* light) {
    if (!light) {
        device->LightEnable(index, FALSE);
        return;
    }
    // Every light of every scene is the same strong point light; the file
    // only places it. The range is as far as the device can reach.
    D3DLIGHT9 l;
    memset(&l, 0, sizeof l);
    l.Type = D3DLIGHT_POINT;
    l.Diffuse = {400.0f, 400.0f, 400.0f, 0.0f};
    l.Specular = {1.0f, 1.0f, 1.0f, 0.0f};
    l.Ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    l.Position = {light->position[0], light->position[1], light->position[2]};
    l.Range = std::sqrt(FLT_MAX);
    l.Attenuation0 = 0.0f;
    l.Attenuation1 = 1.7f;
    l.Attenuation2 = 0.0f;
    device->SetLight(index, &l);
    device->LightEnable(index, TRUE);
}

void scene_draw(IDirect3DDevice9* device, Scene* scene, int camera_index, int clear) {
    if (!device || !scene || !scene->objects) return;
    if (camera_index >= 0 && (uint32_t)camera_index < scene->camera_count)
        camera_apply(device, &scene->cameras[camera_index]);
    device->SetRenderState(D3DRS_AMBIENT, scene_pack_colour(scene->ambient_colour));
    if (clear)
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, scene_pack_colour(scene->clear_colour), 1.0f, 0);
    if (scene->light_count == 0) device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // More lights than the device has: none are touched, and the eight
    // device lights keep whatever an earlier draw left in them.
    if (scene->light_count <= 8) {
        DWORD i = 0;
        for (; i < scene->light_count; i++) light_apply(device, i, &scene->lights[i]);
        for (; i < 8; i++) light_apply(device, i, nullptr);
    }
    // All opaque subsets of the scene before any additive one, so additive
    // surfaces blend over everything solid behind them.
    for (uint32_t i = 0; i < scene->object_count; i++) object_draw(device, scene->objects[i], 0);
    for (uint32_t i = 0; i < scene->object_count; i++) object_draw(device, scene->objects[i], 1);
    if (scene->light_count == 0) device->SetRenderState(D3DRS_LIGHTING, TRUE);
}
