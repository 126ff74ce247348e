// Hidden hairs across the host's rebuilds of particle edit data. The host's
// hidden state is EditPoint::flag_hidden in each edit point (brush/stroke_context.h);
// a saved copy lives in the edit flag of each hair's first key, where the host
// keeps it with the hair data (hair_root_hidden, hostdata/edit_cache.h). The
// drawing module saves the copy when it filters hidden strands (and then sets
// the draw cache's hidden-filter marker); these functions restore or forget it.
#pragma once

// on:  forgets every saved state: clears the saved bit in the first key of
//      each particle of the system's original (the system itself when it is
//      the original). Edit points are not touched.
// off: restores: every edit point whose particle (of the edit cache's own
//      system) has the saved bit gets EditPoint::flag_hidden. No bit is cleared.
//      Nothing without edit data (of the system or its original), without
//      an edit path cache or without the edit cache's own system.
// Particles without keys have no saved state and are skipped.
void edit_hair_set_hide_states(void* psys, bool on);
