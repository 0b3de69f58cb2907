// The handle scheme of the Linux layers: a handle carries its kind in bits 32 and up and
// a serial from 1 in bits 4 and up, so a handle cut to 32 bits, or one of another kind,
// names nothing. Each layer keeps its own records behind the serials.
#pragma once

#include <cstddef>
#include <cstdint>

enum HandleKind : uintptr_t {
    KIND_WINDOW = 1,
    KIND_DC = 2,
    KIND_GLRC = 3,
    KIND_MONITOR = 4,
    KIND_KEY = 5,
    KIND_STOCK = 6,
};

// The handle of record `index` (from 0) of this kind.
template <typename Handle> Handle make_handle(HandleKind kind, size_t index)
{
    return reinterpret_cast<Handle>((static_cast<uintptr_t>(kind) << 32) | ((static_cast<uintptr_t>(index) + 1) << 4));
}

// The index a handle of this kind carries, or SIZE_MAX for a handle of another kind or null.
template <typename Handle> size_t handle_index(Handle handle, HandleKind kind)
{
    const uintptr_t bits = reinterpret_cast<uintptr_t>(handle);
    if ((bits >> 32) != kind || (bits & 0xf) != 0 || ((bits & 0xffffffffu) >> 4) == 0)
        return SIZE_MAX;
    return static_cast<size_t>(((bits & 0xffffffffu) >> 4) - 1);
}

// The handle of the first record not destroyed, or null once every one is.
template <typename Handle, typename Records> Handle first_live_handle(const Records& records, HandleKind kind)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (!records[i].destroyed)
            return make_handle<Handle>(kind, i);
    return nullptr;
}
