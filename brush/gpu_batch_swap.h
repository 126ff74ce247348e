// Lends a mesh's cached surface batch to a host Python batch object and takes it
// back, so the add-on can draw the surface with its own shader.
#pragma once

// Puts the mesh's cached surface batch into the Python batch object and returns
// the batch the object held before. NULL, and the object unchanged, when the mesh
// has no runtime draw cache or the cache has no surface batch. The cache's dirty
// state is not consulted.
void* mesh_surface_batch_swap(void* pygpu_batch, void* mesh);

// Flags the batch the object wraps now for rebuild (dirty bit, no bound shader),
// then lets the object wrap `batch` again. A NULL `batch` is not stored, so the
// object never ends up wrapping nothing.
void gpu_batch_restore(void* pygpu_batch, void* batch);
