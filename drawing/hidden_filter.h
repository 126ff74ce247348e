// Removes the strands of hidden edit points from the host's edit-hair index
// buffer, once per particle draw cache, and keeps each point's hidden state in
// its particle's first hair key for the brush module.
#pragma once

void hair_hide_hidden_edit_paths(void* psys);
