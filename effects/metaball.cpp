#include "effects/metaball.h"

#include <cmath>
#include <cstring>

#include "effects/metaball_internal.h"

MetaballField metaball_field;
IDirect3DVertexBuffer9* metaball_vertex_buffer;

// The corner offsets (di, dj, dk) in the order the marching-cubes tables use.
static const int corner_offset[8][3] = {
    {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
};

int metaball_init(IDirect3DDevice9* device) {
    for (int i = 0; i < FIELD_N; i++)
        for (int j = 0; j < FIELD_N; j++)
            for (int k = 0; k < FIELD_N; k++)
                metaball_field.grid_pos[grid_index(i, j, k)] = {(i - 16) * 0.03125f, (j - 16) * 0.03125f,
                                                                (k - 16) * 0.03125f};

    for (int i = 0; i < CELL_N; i++)
        for (int j = 0; j < CELL_N; j++)
            for (int k = 0; k < CELL_N; k++) {
                FieldCell& cell = metaball_field.cells[cell_index(i, j, k)];
                for (int c = 0; c < 8; c++) {
                    int g = grid_index(i + corner_offset[c][0], j + corner_offset[c][1], k + corner_offset[c][2]);
                    cell.corner_value[c] = &metaball_field.field_value[g];
                    cell.corner_pos[c] = &metaball_field.grid_pos[g];
                    cell.corner_dir[c] = &metaball_field.field_dir[g];
                }
            }

    // Room for every triangle the staging list can hold, so a dense field is
    // neither cut short on upload nor drawn past the end of the buffer.
    HRESULT hr = device->CreateVertexBuffer(SURFACE_MAX_TRIANGLES * sizeof(SurfaceTriangle),
                                            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, SURFACE_FVF, D3DPOOL_DEFAULT,
                                            &metaball_vertex_buffer, nullptr);
    return SUCCEEDED(hr) ? 1 : 0;
}

void metaball_release() {
    if (metaball_vertex_buffer) metaball_vertex_buffer->Release();
    metaball_vertex_buffer = nullptr;
}

// How the two fillers treat a box that leaves the grid on one axis.
enum class Clip { limit, end_call };

// Adds one ball. Returns 0 when an accumulation must end here.
static int add_ball(Metaball& ball, Clip clip) {
    ball.radius_sq = ball.radius * ball.radius;
    ball.inv_radius_sq = 1.0f / ball.radius_sq;
    float b = ball.radius * 0.707f * 32.0f;
    const float centre[3] = {ball.x, ball.y, ball.z};
    int lo[3], hi[3];
    for (int axis = 0; axis < 3; axis++) {
        float m = centre[axis] * 32.0f + 16.0f;
        lo[axis] = (int)std::ceil(m - b);
        hi[axis] = (int)std::floor(m + b);
        if (clip == Clip::end_call && (lo[axis] > FIELD_N || hi[axis] < 0)) return 0;
        if (lo[axis] < 0) lo[axis] = 0;
        if (hi[axis] > FIELD_N) hi[axis] = FIELD_N;
    }
    for (int z = lo[2]; z < hi[2]; z++)
        for (int y = lo[1]; y < hi[1]; y++)
            for (int x = lo[0]; x < hi[0]; x++) {
                int g = grid_index(x, y, z);
                const Vec3& p = metaball_field.grid_pos[g];
                float dx = ball.x - p.x, dy = ball.y - p.y, dz = ball.z - p.z;
                float t = (dx * dx + dy * dy + dz * dz) * ball.inv_radius_sq;
                if (t < 0.5f) {
                    float w = 2.0f * (1.0f - 4.0f * (t - t * t));
                    metaball_field.field_dir[g].x += w * dx;
                    metaball_field.field_dir[g].y += w * dy;
                    metaball_field.field_dir[g].z += w * dz;
                    metaball_field.field_value[g] += w;
                }
            }
    return 1;
}

void metaball_field_build(Metaball* balls, int count) {
    memset(metaball_field.field_value, 0, sizeof metaball_field.field_value);
    memset(metaball_field.field_dir, 0, sizeof metaball_field.field_dir);
    for (int n = 0; n < count; n++) add_ball(balls[n], Clip::limit);
}

void metaball_field_accumulate(Metaball* balls, int count, float decay) {
    for (int g = 0; g < FIELD_POINTS; g++) {
        metaball_field.field_value[g] *= decay;
        metaball_field.field_dir[g].x *= decay;
        metaball_field.field_dir[g].y *= decay;
        metaball_field.field_dir[g].z *= decay;
    }
    // Unlike the rebuild, a box wholly beyond the grid on one axis ends the
    // call: the balls after it add nothing this time (the decay is done).
    for (int n = 0; n < count; n++)
        if (!add_ball(balls[n], Clip::end_call)) return;
}

const float* metaball_field_values() { return metaball_field.field_value; }
const Vec3* metaball_field_dirs() { return metaball_field.field_dir; }
FieldCell* metaball_cells() { return metaball_field.cells; }
