// State blocks of the OpenGL device: what they hold, capture and apply is the
// shared state model's; this is the object around it and its life.
#include <new>

#include "platform/gl_internal.h"

ULONG GlStateBlock::AddRef() { return ++refs; }

// The count is read before the object can delete itself.
ULONG GlStateBlock::Release() {
    ULONG n = --refs;
    if (n == 0) delete this;
    return n;
}

// Unlinks from the device before releasing the recorded set.
GlStateBlock::~GlStateBlock() {
    gl_unlink(this);
    d3d_state_block_release(&set);
}

HRESULT GlStateBlock::Capture() {
    if (!device) return D3DERR_INVALIDCALL;
    d3d_state_capture(&device->state, &set);
    return D3D_OK;
}

HRESULT GlStateBlock::Apply() {
    if (!device) return D3DERR_INVALIDCALL;
    d3d_state_apply(&set, device);
    return D3D_OK;
}

// Checked first, so a refused begin allocates nothing. The new block is linked and stays the
// recording target until EndStateBlock.
HRESULT GlDevice::BeginStateBlock() {
    HRESULT hr = d3d_state_check_begin(&state);
    if (FAILED(hr)) return hr;
    auto* b = new (std::nothrow) GlStateBlock;
    if (!b) return E_OUTOFMEMORY;
    gl_link(this, b);
    recording = b;
    d3d_state_begin(&state, &b->set);
    return D3D_OK;
}

// The recording block passes to the caller. With no recording open the call fails and *block stays
// null.
HRESULT GlDevice::EndStateBlock(IDirect3DStateBlock9** block) {
    if (!block) return D3DERR_INVALIDCALL;
    *block = nullptr;
    if (!d3d_state_end(&state)) return D3DERR_INVALIDCALL;
    *block = recording;
    recording = nullptr;
    return D3D_OK;
}

// The type is checked before allocation, and the new block is filled at once from the current
// state.
HRESULT GlDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
    if (!block) return D3DERR_INVALIDCALL;
    *block = nullptr;
    HRESULT hr = d3d_state_check_create(&state, type);
    if (FAILED(hr)) return hr;
    auto* b = new (std::nothrow) GlStateBlock;
    if (!b) return E_OUTOFMEMORY;
    gl_link(this, b);
    d3d_state_create_all(&state, &b->set);
    *block = b;
    return D3D_OK;
}
